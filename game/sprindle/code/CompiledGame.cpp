// The game's side of the compiled-code contract: the script and event table, the
// variable and function references the runner patches at load, and the descriptor.
#include "GameEvents.h"
#include "Kzl.h"

#include <cstdint>

namespace kzl {

// The game's own variables come first, each with its v_ constant as slot, followed by the built-in
// ones, which start at -1 because their number is not known here. A list entry called cam turns
// into {"cam", v_cam}. The scope argument is dropped, so globals and instance variables share one
// numbering. The array size is given separately: more names than kVariableRefCount fail to
// compile, while fewer would leave zeroed entries at the end.
CompiledVariableRef VariableRefs[kVariableRefCount] = {
#define KZL_GAME_VAR_REF(name, scope) {#name, v_##name},
    SPRINDLE_GAME_VARIABLES(KZL_GAME_VAR_REF)
#undef KZL_GAME_VAR_REF
#define KZL_BUILTIN_VAR_REF(name) {#name, -1},
    SPRINDLE_BUILTIN_VARIABLES(KZL_BUILTIN_VAR_REF)
#undef KZL_BUILTIN_VAR_REF
};

// Each name is turned into text from the same token the list holds, so a misspelt entry still
// compiles here and can only show when the name is looked up. The 0 is a starting value, not a
// usable function number.
CompiledFunctionRef FunctionRefs[kFunctionRefCount] = {
#define KZL_FUNCTION_REF(name) {#name, 0},
    SPRINDLE_FUNCTIONS(KZL_FUNCTION_REF)
#undef KZL_FUNCTION_REF
};

} // namespace kzl

namespace {

constexpr int32_t kBuildWord = 4383518;
// Serves as both the global and the instance count in the descriptor, since the slots of both
// kinds come from one numbering.
constexpr int32_t kGameSlotCount = kzl::kGameVariableCount;

// Makes a table entry for a function with the script signature, which takes a result and arguments
// as well as self and other. The typed parameter makes the compiler refuse an event handler here.
// The empty braces zero whatever is not set below.
CompiledCodeEntry Script(const char* name, CompiledScriptFn function)
{
    CompiledCodeEntry entry{};
    entry.name = name;
    entry.script = function;
    return entry;
}

// The counterpart for handlers that take just self and other, such as the camera's Create, Alarm
// and Step. The pointer goes into the event member instead of script.
CompiledCodeEntry Event(const char* name, CompiledEventFn function)
{
    CompiledCodeEntry entry{};
    entry.name = name;
    entry.event = function;
    return entry;
}

// The runner stops at the entry with no name (its function is -1).
CompiledCodeEntry End()
{
    CompiledCodeEntry entry{};
    // The name stays null from the braces above. Going through intptr_t widens -1 to the size of a
    // pointer first, so all its bits are set on 32-bit and 64-bit builds alike.
    entry.event = reinterpret_cast<CompiledEventFn>(static_cast<intptr_t>(-1));
    return entry;
}

// Code index i binds to entry i.
CompiledCodeEntry CodeTable[kzl::kCodeEntryCount + 1] = {
    Script("kzl_Script_savegame_file_write", kzl_Script_savegame_file_write),
    Script("kzl_Script_savegame_file_load", kzl_Script_savegame_file_load),
    Script("kzl_Script_savegame_file_load_special", kzl_Script_savegame_file_load_special),
    Script("kzl_Script_extract_texture_font", kzl_Script_extract_texture_font),
    Script("kzl_Script_sprite_replace_color", kzl_Script_sprite_replace_color),
    Script("kzl_Script_seconds", kzl_Script_seconds),
    Script("kzl_Script_draw_set_text", kzl_Script_draw_set_text),
    Script("kzl_Script_slide_transitions", kzl_Script_slide_transitions),
    Script("kzl_Script_move_player", kzl_Script_move_player),
    Script("kzl_Script_fill_list", kzl_Script_fill_list),
    Event("kzl_Object_oVariableControl_Create_0", kzl_Object_oVariableControl_Create_0),
    Event("kzl_Object_oVariableControl_Alarm_0", kzl_Object_oVariableControl_Alarm_0),
    Event("kzl_Object_oVariableControl_Alarm_1", kzl_Object_oVariableControl_Alarm_1),
    Event("kzl_Object_oVariableControl_Step_0", kzl_Object_oVariableControl_Step_0),
    Event("kzl_Object_oVariableControl_Other_4", kzl_Object_oVariableControl_Other_4),
    Event("kzl_Object_oVariableControl_Draw_72", kzl_Object_oVariableControl_Draw_72),
    Event("kzl_Object_oVariableControl_Draw_77", kzl_Object_oVariableControl_Draw_77),
    Event("kzl_Object_oVariableControl_Draw_64", kzl_Object_oVariableControl_Draw_64),
    Event("kzl_Object_oVariableControl_CleanUp_0", kzl_Object_oVariableControl_CleanUp_0),
    Event("kzl_Object_oVariableControl_PreCreate_0", kzl_Object_oVariableControl_PreCreate_0),
    Event("kzl_Object_oTransitions_Create_0", kzl_Object_oTransitions_Create_0),
    Event("kzl_Object_oTransitions_Step_0", kzl_Object_oTransitions_Step_0),
    Event("kzl_Object_oTransitions_Draw_64", kzl_Object_oTransitions_Draw_64),
    Event("kzl_Object_oTransitions_PreCreate_0", kzl_Object_oTransitions_PreCreate_0),
    Event("kzl_Object_oCamera_Create_0", kzl_Object_oCamera_Create_0),
    Event("kzl_Object_oCamera_Alarm_0", kzl_Object_oCamera_Alarm_0),
    Event("kzl_Object_oCamera_Step_0", kzl_Object_oCamera_Step_0),
    Event("kzl_Object_oCamera_PreCreate_0", kzl_Object_oCamera_PreCreate_0),
    Event("kzl_Object_oMenuMain_Create_0", kzl_Object_oMenuMain_Create_0),
    Event("kzl_Object_oMenuMain_Alarm_0", kzl_Object_oMenuMain_Alarm_0),
    Event("kzl_Object_oMenuMain_Alarm_1", kzl_Object_oMenuMain_Alarm_1),
    Event("kzl_Object_oMenuMain_Step_0", kzl_Object_oMenuMain_Step_0),
    Event("kzl_Object_oMenuMain_Draw_64", kzl_Object_oMenuMain_Draw_64),
    Event("kzl_Object_oMenuMain_PreCreate_0", kzl_Object_oMenuMain_PreCreate_0),
    Event("kzl_Object_oScore_Create_0", kzl_Object_oScore_Create_0),
    Event("kzl_Object_oScore_Step_0", kzl_Object_oScore_Step_0),
    Event("kzl_Object_oScore_Draw_64", kzl_Object_oScore_Draw_64),
    Event("kzl_Object_oScore_PreCreate_0", kzl_Object_oScore_PreCreate_0),
    Event("kzl_Object_pEnemy_PreCreate_0", kzl_Object_pEnemy_PreCreate_0),
    Event("kzl_Object_oMenuwin_Create_0", kzl_Object_oMenuwin_Create_0),
    Event("kzl_Object_oMenuwin_PreCreate_0", kzl_Object_oMenuwin_PreCreate_0),
    Event("kzl_Object_oPlayer_Create_0", kzl_Object_oPlayer_Create_0),
    Event("kzl_Object_oPlayer_Step_0", kzl_Object_oPlayer_Step_0),
    Event("kzl_Object_oPlayer_Other_0", kzl_Object_oPlayer_Other_0),
    Event("kzl_Object_oPlayer_Other_4", kzl_Object_oPlayer_Other_4),
    Event("kzl_Object_oPlayer_PreCreate_0", kzl_Object_oPlayer_PreCreate_0),
    Event("kzl_Object_oWall_PreCreate_0", kzl_Object_oWall_PreCreate_0),
    Event("kzl_Object_oSeed_PreCreate_0", kzl_Object_oSeed_PreCreate_0),
    Event("kzl_Object_oRandGrass_Create_0", kzl_Object_oRandGrass_Create_0),
    Event("kzl_Object_oRandGrass_PreCreate_0", kzl_Object_oRandGrass_PreCreate_0),
    Event("kzl_Object_oPlaceSeed_Create_0", kzl_Object_oPlaceSeed_Create_0),
    Event("kzl_Object_oPlaceSeed_PreCreate_0", kzl_Object_oPlaceSeed_PreCreate_0),
    Event("kzl_Object_oSprout_Create_0", kzl_Object_oSprout_Create_0),
    Event("kzl_Object_oSprout_Alarm_0", kzl_Object_oSprout_Alarm_0),
    Event("kzl_Object_oSprout_PreCreate_0", kzl_Object_oSprout_PreCreate_0),
    Event("kzl_Object_oVine_PreCreate_0", kzl_Object_oVine_PreCreate_0),
    Event("kzl_Object_oVineRot_PreCreate_0", kzl_Object_oVineRot_PreCreate_0),
    Event("kzl_Object_oDoor_Create_0", kzl_Object_oDoor_Create_0),
    Event("kzl_Object_oDoor_PreCreate_0", kzl_Object_oDoor_PreCreate_0),
    Event("kzl_Object_oAnt_Create_0", kzl_Object_oAnt_Create_0),
    Event("kzl_Object_oAnt_Step_0", kzl_Object_oAnt_Step_0),
    Event("kzl_Object_oAnt_PreCreate_0", kzl_Object_oAnt_PreCreate_0),
    Event("kzl_Object_oPepper_Create_0", kzl_Object_oPepper_Create_0),
    Event("kzl_Object_oPepper_Alarm_0", kzl_Object_oPepper_Alarm_0),
    Event("kzl_Object_oPepper_PreCreate_0", kzl_Object_oPepper_PreCreate_0),
    Event("kzl_Object_oLocus_Create_0", kzl_Object_oLocus_Create_0),
    Event("kzl_Object_oLocus_Step_0", kzl_Object_oLocus_Step_0),
    Event("kzl_Object_oLocus_PreCreate_0", kzl_Object_oLocus_PreCreate_0),
    Event("kzl_Object_oProjectile_Create_0", kzl_Object_oProjectile_Create_0),
    Event("kzl_Object_oProjectile_Step_0", kzl_Object_oProjectile_Step_0),
    Event("kzl_Object_oProjectile_PreCreate_0", kzl_Object_oProjectile_PreCreate_0),
    Event("kzl_Object_oBush_PreCreate_0", kzl_Object_oBush_PreCreate_0),
    Event("kzl_Object_oUltraseed_Create_0", kzl_Object_oUltraseed_Create_0),
    Event("kzl_Object_oUltraseed_Step_0", kzl_Object_oUltraseed_Step_0),
    Event("kzl_Object_oUltraseed_Draw_64", kzl_Object_oUltraseed_Draw_64),
    Event("kzl_Object_oUltraseed_PreCreate_0", kzl_Object_oUltraseed_PreCreate_0),
    Event("kzl_Object_oWin_Create_0", kzl_Object_oWin_Create_0),
    Event("kzl_Object_oWin_Step_0", kzl_Object_oWin_Step_0),
    Event("kzl_Object_oWin_Draw_64", kzl_Object_oWin_Draw_64),
    Event("kzl_Object_oWin_PreCreate_0", kzl_Object_oWin_PreCreate_0),
    Event("kzl_RoomCC_rLevel_3_0_Create", kzl_RoomCC_rLevel_3_0_Create),
    End(),
};

// Turns an array of N references into a list of N + 1 pointers whose last one is null, so a reader
// can walk it without being told the count. With N = 3, pointers 0 to 2 point at the references
// and pointer 3 is null.
template <class Ref, int32_t N>
struct NullTerminated {
    Ref* pointers[N + 1];
    // Taking the array by reference keeps its length in the type, so a list declared with the
    // wrong N does not compile.
    explicit NullTerminated(Ref (&refs)[N])
    {
        // The addresses of the originals are stored, not copies: a number written through the list
        // shows up in VariableRefs or FunctionRefs, where the game's code can read it.
        for (int32_t i = 0; i < N; ++i)
            pointers[i] = &refs[i];
        pointers[N] = nullptr;
    }
};

// Both lists are static and need only the addresses of the arrays, so the contents of those may
// change later without rebuilding anything here.
NullTerminated<CompiledVariableRef, kzl::kVariableRefCount> VariableList(kzl::VariableRefs);
NullTerminated<CompiledFunctionRef, kzl::kFunctionRefCount> FunctionList(kzl::FunctionRefs);

} // namespace

// Fills the caller's descriptor with pointers to this file's static tables, which live as long as
// the program; the caller must not free them. The tables are filled by constructors and helper
// functions, so call this once static initialisation is done, not from another file's static
// initialiser.
void FillCompiledCodeDescriptor(CompiledCodeDescriptor* descriptor)
{
    // Comes before the tables are handed over, so the direct-call state is reset each time a
    // descriptor is filled.
    kzl::ResetDirect();
    descriptor->dataImage = nullptr;
    // No data image is supplied, so this field carries the build word rather than the length of
    // anything.
    descriptor->dataSize = kBuildWord;
    descriptor->globalCount = kGameSlotCount;
    descriptor->instanceCount = kGameSlotCount;
    // Leaves out the closing End entry, which is why CodeTable has one element more than this. The
    // count has to match the entries listed: with one too few in the table, End would sit at an
    // index that still counts as code.
    descriptor->codeCount = kzl::kCodeEntryCount;
    descriptor->variables = VariableList.pointers;
    descriptor->functions = FunctionList.pointers;
    // Position is what ties a code index to its function: the ten scripts take 0 to 9, with
    // seconds at 5, and the events start at 10. Inserting or moving an entry shifts the index of
    // those after it.
    descriptor->code = CodeTable;
    // Passes the address of the head, not its present value, so whoever holds the descriptor sees
    // the stack as it is at the time of reading.
    descriptor->stackTraceHead = &kzl::StackHead;
}
