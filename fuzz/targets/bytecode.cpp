// Bytecode units through the interpreter's load-time check and, when accepted,
// run in a small collector game (fixtures/bytecode): unit 0 runs with the game's
// instance as self; units 1 to 6 replace the code of its object's Pre-Create,
// Create, Destroy, Clean Up, User 0 and User 1 events for the input, units 7 and 8
// the code of its scripts a and b, which calls run as levels of the calling run.
// Unit 9, when there is one, is the pump's word: its low byte 1 asks for a quit,
// 2 for a stop (a run-time error raised in the pump), at the message pump of the
// branch its next 12 bits count (1 to 4096) from the run's start, and for a quit
// at every pump after; 3 and 4 ask the same at a branch the input's own code
// reaches: the input runs first as without the unit, and the 12 bits pick among
// the branches that run took (so a throw's jump to its catch in a loop is met at
// either parity); else (and without the unit) the run ends at the first message
// pump after 4096 branches, as on a quit. Unit 0 may start nested runs that loop
// (script_execute of a script, event_user, a creation's events): once a pump took
// the quit, no code may run on (no branch is counted) until the game's end, whose
// events unit 10 replaces: they then run with the quit still asked, and no pump
// stops them (a budget of pumps stands for the second signal that would). Unit
// 11's words arm breakpoints in unit 0 as the debugger's table does, each at the
// instruction its value picks: with the top bit set before the handler list is
// made, else into the made list (no debugger: each break runs its instruction, so
// the list is checked against the armed words after arming, at each break and
// after the run).
//
// Input: units, each a 16-bit little-endian word count and its words. A call's
// function operand is an index into the list of built-ins below (the event units'
// into its first part only, so that no event creates instances and nesting stays
// bounded), or with its top bit set one of the scripts the unit may call (unit 0
// and the events both, script a only b, b none: levels nest, never recurse); the custom mutator works
// on whole instructions, and inserts whole shapes of exception handling (try
// hooks, unset values, value rotations, numbers sunk under values, popz, calls of
// the scripts) that single instructions rarely line up into, and whole stages of
// a try around a call of a level that throws, with a quit or a stop at one of
// the branches the input reaches, and of a nested run that loops, started from
// unit 0, with a quit at one of those branches; and stacks deeper than a block
// holds, on a path the run mostly skips, in one unit or in a script level under a
// caller that holds values (the fuzz build's engine aborts where a block grows
// while more room is left than the instruction at hand needs).
#include "Builtins.h"
#include "FuzzSupport.h"

#include "BuiltinVariables.h"
#include "CCode.h"
#include "CInstance.h"
#include "CRoom.h"
#include "Camera.h"
#include "CodeFunction.h"
#include "Commands.h"
#include "DebugLink.h"
#include "DeferredLists.h"
#include "GameHeader.h"
#include "GarbageCollector.h"
#include "InstanceList.h"
#include "JSException.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "SpriteRegistry.h"
#include "RuntimeError.h"
#include "VMBuffer.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VMOpcodes.h"
#include "VMRun.h"
#include "VMSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef ENGINE_COUNT_STRINGS
// The string holders alive (RefString.cpp counts them in the fuzz build).
int64_t RefString_LiveCount();
#endif

namespace {

using Words = std::vector<uint32_t>;

// Built-ins any unit may call, then those only unit 0 may.
const char* const kCallable[] = {
    "@@throw@@", "@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@", "@@finish_finally@@", "@@NewObject@@",
    "@@NewArray@@", "@@This@@", "@@Other@@", "@@GlobalScope@@", "@@Null@@", "@@typeof@@", "@@instanceof@@",
    "@@delete@@", "@@NewProperty@@", "string", "real", "is_undefined", "typeof", "array_length", "string_length",
    "variable_instance_get", "variable_instance_set", "instance_exists", "instance_number",
};
const char* const kMainCallable[] = {"instance_create_depth", "instance_destroy", "event_user", "instance_change",
                                     "script_execute"};
// Collision queries by object and what makes an instance wait in the object-change
// or activation list (instance_change above; x, y and depth through
// variable_instance_set): only unit 0 calls them. The fuzz build's engine checks each
// query against the with() selection (Commands.cpp), and the deferred lists, brought
// up to date after each input.
const char* const kCollisionCallable[] = {"collision_rectangle", "instance_place", "place_meeting",
                                          "collision_point", "instance_position", "instance_activate_object",
                                          "instance_deactivate_object"};
// Unit 0's changes of the sprite registry, and a built-in that asks for the
// caller's skeleton: the fixture's second sprite is a skeleton sprite, shown by
// obj_fuzz_bones (a child of obj_fuzz, so destroyed with it), which
// instance_change makes of the unit's instance. The engine checks each skeleton
// mark it reads against a look-up.
const char* const kSpriteCallable[] = {"sprite_delete", "sprite_duplicate", "sprite_assign",
                                       "skeleton_animation_get"};
// The selection built-ins' stage (SelectionStage, at the end of this file), and the
// find stage's instance_find, which keeps an object's selection between calls: the
// engine checks each answer it gives from the kept selection against a walk.
const char* const kSelectionCallable[] = {"instance_nearest", "instance_furthest", "instance_find",
                                          "distance_to_object", "instance_id_get", "collision_ellipse"};
// Unit 0's change of its skeleton's pose, numbers only (the pose stage below).
const char* const kPoseCallable[] = {"skeleton_animation_set_frame"};
// The pose stage's changes of what the skeleton poses from without a frame: another
// track's animation set or cleared, a bone's setup values (from g_boneData).
const char* const kPoseSourceCallable[] = {"skeleton_animation_set_ext", "skeleton_animation_clear",
                                           "skeleton_bone_data_set"};
// A map of bone values the pose stage sets the arm's setup values from.
double g_boneData = -1;
// The copy stage's built-ins (at the end of this file): a copy of an instance that
// has just deactivated itself is filed as deactivated, recorded by no activation
// change.
const char* const kCopyStageCallable[] = {"instance_copy", "instance_deactivate_all"};
// The self stage's built-ins that act on self as an instance (with their argument
// counts), called inside a with-block: over a struct they meet a self that is none.
struct SelfActing {
    const char* name;
    int32_t arguments;
};
const SelfActing kSelfActingCallable[] = {
    {"move_towards_point", 3}, {"motion_set", 2},         {"motion_add", 2},         {"move_contact_solid", 2},
    {"move_outside_all", 2},   {"move_bounce_all", 1},    {"move_wrap", 3},          {"move_snap", 2},
    {"move_random", 2},        {"place_snapped", 2},      {"distance_to_point", 2},  {"distance_to_object", 1},
    {"collision_rectangle", 7}, {"collision_line", 7},    {"path_end", 0},           {"mp_linear_step", 4},
    {"mp_potential_step_object", 4}, {"alarm_get", 1},    {"alarm_set", 2},          {"instance_deactivate_region", 6},
    {"physics_apply_impulse", 4}, {"physics_test_overlap", 4}, {"action_move_to", 2}, {"action_set_alarm", 2},
};
constexpr size_t kCodeUnits = 9;
constexpr size_t kPumpUnit = kCodeUnits;
// The pump's word's bits that ask for a crowd.
constexpr uint32_t kCrowdBits = 3u << 20;
constexpr size_t kGameEndUnit = kCodeUnits + 1;
constexpr size_t kBreakUnit = kCodeUnits + 2;
// Unit 12, when it has words, runs the room stage (the section at the end of this file).
constexpr size_t kRoomUnit = kCodeUnits + 3;
constexpr size_t kMaxUnits = kCodeUnits + 4;
constexpr const char* kGameEndCode = "kzl_Object_obj_fuzz_GameEnd_0";
// Pumps the game's end runs before it is cut short.
constexpr int kGameEndPumps = 8;
const char* const kEventCode[kCodeUnits - 1] = {
    "kzl_Object_obj_fuzz_PreCreate_0", "kzl_Object_obj_fuzz_Create_0",  "kzl_Object_obj_fuzz_Destroy_0",
    "kzl_Object_obj_fuzz_CleanUp_0",   "kzl_Object_obj_fuzz_User0_0",   "kzl_Object_obj_fuzz_User1_0",
    "kzl_Script_scr_fuzz_a",           "kzl_Script_scr_fuzz_b",
};
constexpr uint32_t kScriptBase = 100000;
// A call operand with this bit names one of the scripts the unit may call.
constexpr uint32_t kScriptCallBit = 0x80000000u;
// The scripts each unit may call, by unit: the first and how many.
constexpr uint32_t kScriptsOf[kCodeUnits][2] = {{0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {1, 1}, {1, 0}};

// The pump the input chose: what it does, and the branch it comes at.
enum class PumpMode : uint8_t { QuitFirst, Quit, Stop };
PumpMode g_pumpMode = PumpMode::QuitFirst;
bool g_pumped = false;
// The branch count when a pump first gave the quit: no branch may follow it.
std::optional<uint64_t> g_quitBranch;
int g_gameEndPumps = 0;

// The creation cap's check (below): at every pump too, where a loop of creations
// is met long before its input ends.
void CheckCreationCount();

void Pump()
{
    CheckCreationCount();
    if (RunnerGameEnding) {
        if (++g_gameEndPumps >= kGameEndPumps && VMCurrentState)
            RaiseVMError(VMCurrentState, "fuzz: the game's end cut short");
        return;
    }
    if (g_pumpMode == PumpMode::Stop && !g_pumped) {
        g_pumped = true;
        if (VMCurrentState)
            RaiseVMError(VMCurrentState, "fuzz: stopped at the pump");
        return;
    }
    // A pump after the one that took the quit: code ran on (a caller of a stopped
    // run, or a run started after it), and may loop for ever.
    if (g_quitBranch && RunnerQuitTaken.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "fuzz: code ran on after a pump took the quit, to another pump\n");
        std::abort();
    }
    RunnerQuitRequested = true;
    if (!g_quitBranch)
        g_quitBranch = VMBranchCount;
}

std::vector<int32_t> g_functions; // built-in indices: kCallable's, then kMainCallable's
size_t g_eventFunctions = 0;
CCode* g_events[kCodeUnits - 1] = {};
CCode* g_gameEnd = nullptr;
// Unit 0's buffer while it is armed, the routine an armed breakpoint stands at in a
// list (learnt from a probe), and what the debugger's pause hook did before.
VMBuffer* g_armed = nullptr;
VMHandler g_breakRoutine = nullptr;
void (*g_pausedBefore)(bool on) = nullptr;
double g_object = -1;
// The built-ins each input calls to make its instance.
struct SelfCalls {
    fuzz::Builtin destroy{"instance_destroy"}, create{"instance_create_depth"};
};
std::optional<SelfCalls> g_calls;

// The collision scene each input starts from: every instance of the scene's two
// objects (a wall, and a child of it) gone, the instances waiting in the change
// and activation lists brought up to date, and a few made again around the game's
// instance at (0, 0).
struct CollisionScene {
    fuzz::Builtin activateAll{"instance_activate_all"}, destroy{"instance_destroy"},
        create{"instance_create_depth"};
    double wall = fuzz::CallNumber("asset_get_index", {std::string("obj_fuzz_wall")});
    double child = fuzz::CallNumber("asset_get_index", {std::string("obj_fuzz_child")});

    void Place() const
    {
        activateAll.Number();
        UpdateActiveLists();
        destroy.Number({wall});
        if (Runner.currentRoom)
            RoomRun_Sweep(Runner.currentRoom);
        const double at[][3] = {{0, 0, 0}, {12, 4, 0}, {24, 0, 0}, {0, 20, 0}, {6, 6, 1}, {30, 30, 1}, {-16, 0, 1}};
        for (const auto& [x, y, which] : at) {
            ScriptValue made = create({x, y, 0.0, which == 0 ? wall : child});
            fuzz::Release(&made);
        }
    }
};
std::optional<CollisionScene> g_collisionScene;

std::vector<Words> Decode(const uint8_t* data, size_t size)
{
    std::vector<Words> units;
    size_t at = 0;
    while (units.size() < kMaxUnits && at + 2 <= size) {
        const size_t count = data[at] | data[at + 1] << 8;
        at += 2;
        Words words(std::min(count, (size - at) / 4));
        if (!words.empty())
            std::memcpy(words.data(), data + at, words.size() * 4);
        at += words.size() * 4;
        units.push_back(std::move(words));
    }
    return units;
}

size_t Encode(const std::vector<Words>& units, uint8_t* out, size_t maxSize)
{
    size_t at = 0;
    for (const Words& words : units) {
        if (at + 2 > maxSize)
            break;
        const size_t count = std::min({words.size(), size_t{0xFFFF}, (maxSize - at - 2) / 4});
        out[at] = static_cast<uint8_t>(count);
        out[at + 1] = static_cast<uint8_t>(count >> 8);
        if (count)
            std::memcpy(out + at + 2, words.data(), count * 4);
        at += 2 + count * 4;
    }
    return at;
}

// The instruction starts of a unit (word indices); a last instruction cut short ends the list.
std::vector<size_t> Starts(const Words& words)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at < words.size(); at += static_cast<size_t>(VM_InstructionLength(words[at])) / 4)
        starts.push_back(at);
    return starts;
}

// The function operands mapped into the unit's list of built-ins and the scripts it
// may call.
Words Bind(Words words, size_t functions, size_t unit)
{
    const uint32_t firstScript = kScriptsOf[unit][0];
    const uint32_t scripts = kScriptsOf[unit][1];
    for (size_t at : Starts(words)) {
        const uint32_t word = words[at];
        if (VM_SlotOf(word) == VM_SLOT_CALL && VM_FirstType(word) == VM_T_INT && (word & kVMOperandBit) &&
            at + 1 < words.size()) {
            const uint32_t operand = words[at + 1];
            words[at + 1] = (operand & kScriptCallBit) && scripts > 0
                                ? kScriptBase + firstScript + (operand & 0xFF) % scripts
                                : static_cast<uint32_t>(g_functions[(operand & ~kScriptCallBit) % functions]);
        }
    }
    return words;
}

VMBuffer* MakeBuffer(const Words& words)
{
    auto* buffer = new VMBuffer();
    buffer->size = static_cast<int32_t>(words.size() * 4);
    buffer->code = static_cast<uint8_t*>(MEM_ALLOC(words.size() * 4 + 4));
    if (!words.empty())
        std::memcpy(buffer->code, words.data(), words.size() * 4);
    return buffer;
}

// A list follows its code's break words: at each armed one stands the break's
// routine, and no form whose later pieces hold one (it would run over it).
void CheckListFollowsBreaks(const VMBuffer* buffer)
{
    const auto* list = buffer ? static_cast<const VMHandler*>(buffer->handlerList) : nullptr;
    if (!list)
        return;
    int32_t position = 0;
    for (int32_t at = 0; at < buffer->size; ++position) {
        const uint32_t raw = VM_Load<uint32_t>(buffer->code + at);
        const VMHandler routine = list[position];
        if (raw == kBreakInstruction && VM_CodeWord(buffer->code + at) != raw && routine != g_breakRoutine) {
            std::fprintf(stderr, "fuzz: the breakpoint at %d is not in the handler list\n", at);
            std::abort();
        }
        const int32_t pieces = VM_IsFusedForm(routine)      ? 4
                               : VM_IsConstantForm(routine) ? VM_ConstantFormPieces(routine)
                                                            : 1;
        int32_t piece = at + VM_InstructionLength(VM_CodeWord(buffer->code + at));
        for (int32_t i = 1; i < pieces && piece < buffer->size; ++i) {
            if (VM_OpcodeByte(VM_Load<uint32_t>(buffer->code + piece)) == 0xFF) {
                std::fprintf(stderr, "fuzz: the form at %d runs over the breakpoint at %d\n", at, piece);
                std::abort();
            }
            piece += VM_InstructionLength(VM_CodeWord(buffer->code + piece));
        }
        at += VM_InstructionLength(VM_CodeWord(buffer->code + at));
    }
}

// The routine a list holds at an armed breakpoint, from a two-instruction probe.
void LearnBreakRoutine()
{
    VMBuffer* probe = MakeBuffer({0x84020000u, 0x9E020000u});
    if (!VMBuffer_BuildHandlerList(probe, "fuzz_probe"))
        std::abort();
    auto* address = reinterpret_cast<uint32_t*>(probe->code);
    VM_AddBreakpoint(address, 0, 0);
    VM_RearmBreakpoints();
    g_breakRoutine = static_cast<const VMHandler*>(probe->handlerList)[0];
    VM_RestoreBreakpoints();
    VM_RemoveBreakpoint(address);
    delete probe;
}

// The game started: another target built from this file names its own copy.
#ifndef FUZZ_BYTECODE_GAME
#define FUZZ_BYTECODE_GAME "fuzz_bytecode"
#endif
// ---- the creation cap: how many instances an input's code may make ----
//
// A unit that loops on instance_create_depth made one instance a branch up to each
// pump, in every run of the input (the unit, its counting run, the walk's three):
// thousands an input, each with the collector game's accessor objects, which only a
// collection frees (one input of 1.5 KB took 1.3 GB and two minutes). The
// built-in's record answers through the target: a creation asked by code that runs
// (a unit, an event, a script) past the cap is refused and answers as a creation
// that makes nothing; the target's own creations (outside any run) are never
// refused. The corpus's inputs make at most a few dozen.
constexpr int kMaxCreationsPerInput = 256;
// Creations asked by code that runs, and by the target itself, since the input's run began.
int g_creations = 0;
int g_ownCreations = 0;
// The instance id counter then: every instance made takes the next id.
int32_t g_firstId = 0;
BuiltinFunction g_createDepth = nullptr;

// Counts a creation; false when code that runs asks past the cap.
bool CreationAllowed()
{
    if (!VMCurrentState) {
        ++g_ownCreations;
        return true;
    }
    return ++g_creations <= kMaxCreationsPerInput;
}

// Puts a built-in's record through the target; answers the built-in it replaced.
BuiltinFunction ReplaceBuiltin(const char* name, BuiltinFunction replacement)
{
    int32_t index = -1;
    const char* found = nullptr;
    int32_t arguments = 0;
    BuiltinFunction original = nullptr;
    if (!Code_Function_Find(name, &index))
        std::abort();
    Code_Function_GetInfo(index, &found, &original, &arguments);
    if (!original)
        std::abort();
    Code_Function_Replace(name, replacement);
    return original;
}

void CreateDepthCapped(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args)
{
    if (!CreationAllowed()) {
        if (GameHeader.collectorEnabled) {
            result->obj = nullptr;
            result->flags = 0;
            result->kind = VALUE_OBJECT;
        } else {
            SetReal(result, -1.0);
        }
        return;
    }
    g_createDepth(result, self, other, count, args);
    CheckCreationCount();
}

void StartCreationCount()
{
    g_creations = 0;
    g_ownCreations = 0;
    g_firstId = InstanceIdCounter;
}

// Every instance the input made came through the cap: a creation that goes round it
// (another built-in that makes instances, given to the units) would bring back the
// unbounded inputs.
void CheckCreationCount()
{
    const int64_t made = static_cast<int64_t>(InstanceIdCounter) - g_firstId;
    if (made > kMaxCreationsPerInput + g_ownCreations) {
        std::fprintf(stderr, "fuzz: the input made %lld instances, past the cap of %d and the target's own %d\n",
                     static_cast<long long>(made), kMaxCreationsPerInput, g_ownCreations);
        std::abort();
    }
}

void CapCreations()
{
    g_createDepth = ReplaceBuiltin("instance_create_depth", &CreateDepthCapped);
}

// instance_copy under the same cap (the copy stage's section).
void CapCopies();
// The bones' animation event's code (the animation event section, at the end of this file).
void SetUpAnimationEvent();

void Setup()
{
    fuzz::Start(FUZZ_BYTECODE_GAME);
    LearnBreakRoutine();
    CapCreations();
    CapCopies();
    // Each break unit 0 stops at: the lists are checked while it is still armed.
    g_pausedBefore = DebugLinkSources.pauseProfiler;
    DebugLinkSources.pauseProfiler = [](bool on) {
        if (on)
            CheckListFollowsBreaks(g_armed);
        if (g_pausedBefore)
            g_pausedBefore(on);
    };
    for (const char* name : kCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    g_eventFunctions = g_functions.size();
    for (const char* name : kMainCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const char* name : kCollisionCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const char* name : kSpriteCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const char* name : kSelectionCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const char* name : kPoseCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const char* name : kCopyStageCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const char* name : kPoseSourceCallable) {
        int32_t index = -1;
        if (Code_Function_Find(name, &index))
            g_functions.push_back(index);
    }
    for (const SelfActing& callable : kSelfActingCallable) {
        int32_t index = -1;
        if (Code_Function_Find(callable.name, &index))
            g_functions.push_back(index);
    }
    g_boneData = fuzz::CallNumber("ds_map_create");
    for (const auto& [key, value] : {std::pair{"x", 9.0}, std::pair{"angle", 60.0}}) {
        ScriptValue set = fuzz::Call("ds_map_set", {g_boneData, std::string(key), value});
        fuzz::Release(&set);
    }
    g_collisionScene.emplace();
    SetUpAnimationEvent();
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next)
        for (size_t i = 0; i < std::size(kEventCode); ++i)
            if (unit->name && std::strcmp(unit->name, kEventCode[i]) == 0)
                g_events[i] = unit;
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next)
        if (unit->name && std::strcmp(unit->name, kGameEndCode) == 0)
            g_gameEnd = unit;
    g_object = fuzz::CallNumber("asset_get_index", {std::string("obj_fuzz")});
    SetMessagePump(&Pump);
    g_calls.emplace();
    for (CCode* unit : g_events)
        if (!unit || g_object < 0 || g_eventFunctions == 0 || !g_gameEnd)
            std::abort();
}

// Every instance of the object destroyed (their events' own code), in one call: a
// unit may have made thousands, and finding each in turn walked them all. One made.
CInstance* FreshSelf()
{
    g_calls->destroy.Number({g_object});
    // A collector game answers with the instance itself; the new one took the last id.
    ScriptValue made = g_calls->create({0.0, 0.0, 0.0, g_object});
    fuzz::Release(&made);
    return GetInstanceById(InstanceIdCounter);
}

#ifdef ENGINE_COUNT_STRINGS
// The strings alive once what an input leaves for a later one is gone: the globals
// it set, the exception it caught, its instances, and (asked) what the collector
// frees.
int64_t LiveStrings(bool collect)
{
    for (const char* name : {"g0", "g1"}) {
        ScriptValue none = fuzz::Call("variable_global_set", {std::string(name), 0.0});
        fuzz::Release(&none);
    }
    JS_ClearException();
    g_calls->destroy.Number({g_object});
    if (Runner.currentRoom)
        RoomRun_Sweep(Runner.currentRoom);
    if (collect)
        CollectGarbage();
    return RefString_LiveCount();
}
#endif

int RunInput(const uint8_t* data, size_t size, bool counting = false);
// Unit 0 again through a stage's walk (the section at the end of this file).
void RunWalkStage(const Words& words);
// Another room for a while (the room stage, at the end of this file).
void RunRoomStage(const Words& words);
// A crowd around the scene while the input runs (the crowd stage, at the end of
// this file).
void StartCrowd(const std::vector<Words>& units);
void EndCrowd();

} // namespace

// The leak check is off for this target (a full scan after most inputs costs too
// much), so strings are counted: an input that leaves more alive than there were
// before it, after a collection and again when it runs a second time, leaked them
// (a release that read another shape than its stack's). A first use of something
// that keeps its last string (an error message) leaves one once, not again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#ifdef ENGINE_COUNT_STRINGS
    static int64_t before = -1;
    RunInput(data, size);
    int64_t live = LiveStrings(false);
    if (before >= 0 && live > before) {
        live = LiveStrings(true);
        if (live > before) {
            RunInput(data, size);
            const int64_t again = LiveStrings(true);
            if (again > live) {
                std::fprintf(stderr, "fuzz: each run of the input leaves %lld string(s) alive that nothing holds\n",
                             static_cast<long long>(again - live));
                std::abort();
            }
            live = again;
        }
    }
    before = live;
    return 0;
#else
    return RunInput(data, size);
#endif
}

namespace {

// Breakpoints at the instructions of buffer the words pick (see the top).
void ArmBreakpoints(VMBuffer* buffer, const Words& words)
{
    std::vector<int32_t> starts;
    for (int32_t at = 0; at + 4 <= buffer->size; at += VM_InstructionLength(VM_Load<uint32_t>(buffer->code + at)))
        starts.push_back(at);
    if (starts.empty())
        return;
    for (const bool beforeTheList : {true, false}) {
        if (!beforeTheList && !VMBuffer_BuildHandlerList(buffer, "fuzz_unit"))
            return;
        for (const uint32_t word : words) {
            if (((word & 0x80000000u) != 0) == beforeTheList)
                VM_AddBreakpoint(reinterpret_cast<uint32_t*>(buffer->code + starts[(word & 0x7FFFFFFFu) % starts.size()]),
                                 0, 0);
        }
        VM_RearmBreakpoints();
        CheckListFollowsBreaks(buffer);
    }
}

// Branches one run of the input took, up to the first pump (4096).
uint64_t g_reached = 0;

int RunInput(const uint8_t* data, size_t size, bool counting)
{
    if (g_functions.empty())
        Setup();
    const std::vector<Words> units = Decode(data, size);
    if (units.empty())
        return 0;
    const uint32_t chosen = units.size() > kPumpUnit && !units[kPumpUnit].empty() ? units[kPumpUnit][0] & 0xFF : 0;
    if (!counting && (chosen == 3 || chosen == 4)) {
        g_reached = 0;
        RunInput(data, size, true);
    }
    // The counting run had a cap of its own: this run meets the same refusals.
    StartCreationCount();
    // The fixture's sprites as loaded: a sprite deleted, assigned or added by one
    // input would last into every later one (a replay could not repeat a finding).
    Sprite_ReloadGameSprites();
    g_collisionScene->Place();
    CInstance* self = FreshSelf();
    if (!self)
        return 0;
    StartCrowd(units);
    const size_t codeUnits = std::min(units.size(), kCodeUnits);
    VMBuffer* kept[kCodeUnits - 1] = {};
    for (size_t i = 1; i < codeUnits; ++i) {
        kept[i - 1] = g_events[i - 1]->bytecode;
        g_events[i - 1]->bytecode = MakeBuffer(Bind(units[i], g_eventFunctions, i));
    }
    CCode main(-1, 0);
    main.bytecode = MakeBuffer(Bind(units[0], g_functions.size(), 0));
    main.name = "fuzz_unit";
    ScriptValue result;
    SetUnset(&result);
    const uint32_t pump =
        !counting && units.size() > kPumpUnit && !units[kPumpUnit].empty() ? units[kPumpUnit][0] : 0;
    const uint32_t mode = pump & 0xFF;
    g_pumpMode = mode == 1 || mode == 3 ? PumpMode::Quit : mode == 2 || mode == 4 ? PumpMode::Stop : PumpMode::QuitFirst;
    g_pumped = false;
    uint64_t branch = 1 + (pump >> 8 & 0xFFF);
    if (mode == 3 || mode == 4) {
        // The branch among those a run without the pump's word reaches.
        branch = 1 + (pump >> 8 & 0xFFF) % std::max<uint64_t>(g_reached, 1);
    }
    // The chosen branch is the next to pump; without one (a counting run too) the first
    // pump comes after 4096, not wherever the input before left the count (256 branches
    // on after a walk's short runs, the next branch after a stop at one never reached).
    VMBranchCount = kVMBranchesPerPump * (VMBranchCount / kVMBranchesPerPump + 1) -
                    (g_pumpMode == PumpMode::QuitFirst ? kVMBranchesPerPump : branch);
    const uint64_t startCount = VMBranchCount;
    if (g_pumpMode == PumpMode::QuitFirst)
        RunnerQuitRequested = true;
    g_quitBranch.reset();
    if (units.size() > kBreakUnit) {
        ArmBreakpoints(main.bytecode, units[kBreakUnit]);
        g_armed = main.bytecode;
    }
    {
        ErrorCatchScope caught;
        VM_Execute(&main, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
    }
    CheckListFollowsBreaks(g_armed);
    g_armed = nullptr;
    VM_RestoreBreakpoints();
    VM_ClearBreakpoints();
    if (counting)
        g_reached = std::min(VMBranchCount - startCount, kVMBranchesPerPump);
    if (g_quitBranch && VMBranchCount != *g_quitBranch) {
        std::fprintf(stderr, "fuzz: code ran on after a pump took the quit (%llu branches)\n",
                     static_cast<unsigned long long>(VMBranchCount - *g_quitBranch));
        std::abort();
    }
    // The game's end, as after a quit: its events run whole, the quit still asked.
    if (RunnerQuitTaken.load(std::memory_order_relaxed)) {
        RunnerQuitTaken = false;
        RunnerGameEnding = true;
        g_gameEndPumps = 0;
        VMBuffer* kept = g_gameEnd->bytecode;
        const bool given = !counting && units.size() > kGameEndUnit;
        if (given)
            g_gameEnd->bytecode = MakeBuffer(Bind(units[kGameEndUnit], g_eventFunctions, 0));
        ScriptValue ended;
        SetUnset(&ended);
        {
            ErrorCatchScope caught;
            VM_Execute(g_gameEnd, self, self, &ended, nullptr, 0, nullptr, 0, nullptr);
        }
        fuzz::Release(&ended);
        if (given) {
            delete g_gameEnd->bytecode;
            g_gameEnd->bytecode = kept;
        }
        RunnerGameEnding = false;
    }
    RunnerQuitTaken = false;
    RunnerQuitRequested = false;
    // No run is left to take an exception: one still pending would stop the next
    // input's run (in the runner, the next event's).
    if (JSException.pending) {
        std::fprintf(stderr, "fuzz: an exception is still pending after the run\n");
        std::abort();
    }
    fuzz::Release(&result);
    for (size_t i = 1; i < codeUnits; ++i) {
        delete g_events[i - 1]->bytecode;
        g_events[i - 1]->bytecode = kept[i - 1];
    }
    if (!counting)
        RunWalkStage(units[0]);
    if (!counting && units.size() > kRoomUnit && !units[kRoomUnit].empty())
        RunRoomStage(units[kRoomUnit]);
    CheckCreationCount();
    // Changed and (de)activated instances move between their objects' lists and
    // depths are refiled here, as at a frame's stage ends: the fuzz build checks the
    // deferred lists and each object list against its index.
    UpdateActiveLists();
    // What a frame does after its step and before the next: destroyed instances leave
    // the room, and now and then a collection (after every input it took most of the
    // time). Without them the room kept every instance the inputs destroyed, and
    // each input walked them all.
    if (Runner.currentRoom)
        RoomRun_Sweep(Runner.currentRoom);
    EndCrowd();
    static unsigned inputs = 0;
    if (++inputs % 32 == 0)
        GC_FrameCollect();
    return 0;
}

} // namespace

// ---- the mutator: whole instructions from the interpreter's own opcode table ----

namespace {

const uint8_t kOpcodes[] = {
#define FUZZ_OPCODE_BYTE(byte, name, slot) byte,
    VM_OPCODE_LIST(FUZZ_OPCODE_BYTE)
#undef FUZZ_OPCODE_BYTE
};
const int16_t kTargets[] = {-1, -2, -3, -5, -6, -7, -9, -14, 0};
const double kDoubles[] = {0, 1, -1, 0.5, 1e300, -0.0, 4294967296.0, 100001};

Words Operand(std::mt19937& random, uint32_t word, const Words& unit)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    if (VM_SlotOf(word) == VM_SLOT_CALL)
        return {static_cast<uint32_t>(pick(64))};
    switch (VM_FirstType(word)) {
    case VM_T_DOUBLE: {
        uint32_t halves[2];
        std::memcpy(halves, &kDoubles[pick(std::size(kDoubles))], 8);
        return {halves[0], halves[1]};
    }
    case VM_T_LONG:
        return {static_cast<uint32_t>(pick(4)) - 1u, pick(2) ? 0u : 0xFFFFFFFFu};
    case VM_T_VAR:
        return {static_cast<uint32_t>(pick(4)) | (pick(2) ? 0x80000000u : 0u) | (pick(4) == 0 ? 0x20000000u : 0u)};
    case VM_T_STRING:
        return {static_cast<uint32_t>(pick(6))};
    default:
        // A small number, or an offset of the unit (a catch or finally address).
        return {pick(2) ? static_cast<uint32_t>(pick(8)) - 1u : static_cast<uint32_t>(pick(unit.size() + 1) * 4)};
    }
}

// The byte offset of one of the unit's instructions (or of its end).
uint32_t InstructionOffset(std::mt19937& random, const Words& unit)
{
    const std::vector<size_t> starts = Starts(unit);
    const size_t i = random() % (starts.size() + 1);
    return static_cast<uint32_t>((i < starts.size() ? starts[i] : unit.size()) * 4);
}

// Indices into the unit's list of built-ins (Bind maps them).
constexpr uint32_t kTryHookCall = 1, kTryUnhookCall = 2, kFinishCatchCall = 3;
constexpr uint32_t kPopzValue = 0x9E050000u;
constexpr uint32_t kPushUnset = 0xC005FFF2u; // push.v of the unset target: an unset value
constexpr uint32_t kRawBits = 0x41414141u;
constexpr uint32_t kExit = 0x9D000000u;

Words CallWords(uint32_t function, uint32_t count)
{
    return {0xD9020000u | count, function};
}

// The shapes exception handling meets, whole: a try block's hook at an instruction
// of the unit, its end, a catch's start, an unset value, a value rotation or a
// number sunk under values, and the popz of a value.
enum Shapes : size_t {
    kTryHook, kTryEnd, kUnsetValue, kRotation, kSwapDrop, kSunkNumber, kSunkForgery, kPopz, kSunkValue, kScriptCall,
    kShapes
};

Words Shape(std::mt19937& random, const Words& unit, size_t shape)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    switch (shape) {
    case kTryHook: { // try hook: the finally offset first (-1 for none), the catch offset, the result dropped
        const uint32_t finallyAt = pick(4) ? 0xFFFFFFFFu : InstructionOffset(random, unit);
        const uint32_t catchAt = pick(8) ? InstructionOffset(random, unit) : 0xFFFFFFFFu;
        return {0xC0020000u, finallyAt, 0x07520000u, 0xC0020000u, catchAt, 0x07520000u,
                0xD9020002u, kTryHookCall, kPopzValue};
    }
    case kTryEnd: {
        Words out = CallWords(pick(2) ? kTryUnhookCall : kFinishCatchCall, 0);
        out.push_back(kPopzValue);
        return out;
    }
    case kUnsetValue:
        return {kPushUnset, pick(2) ? 0xA0000000u : static_cast<uint32_t>(pick(4))};
    case kRotation: // dup.v swap: the top a values and the b below them change places
        return {0x86050100u | static_cast<uint32_t>(1 + pick(3)) << 4 | static_cast<uint32_t>(1 + pick(3))};
    case kSwapDrop: // swap the top value under the one below, then drop it
        return {0x86050111u, kPopzValue};
    case kSunkNumber: { // a raw number, sunk under the value below it (pop.e of a double, 4-byte units)
        // Its bits: a pointer's, a plain number's, or a flags word and the kind word of a
        // value that owns a payload (string, array, pointer, vector), which a slot taken
        // for a value would release.
        const size_t bits = pick(3);
        const uint32_t low = bits == 0 ? kRawBits : 0;
        const uint32_t high = bits == 0 ? kRawBits : bits == 1 ? 0x3FF00000u : static_cast<uint32_t>(1 + pick(4));
        return {0xC0000000u, low, high, 0x450F0000u | static_cast<uint32_t>(2 + 2 * pick(4))};
    }
    case kSunkForgery: // two numbers sunk under the value below them, a whole value's width:
        // a flags and kind word of a value that owns a payload, under a pointer's bits
        return {0xC0000000u, 0, static_cast<uint32_t>(1 + pick(4)), 0x450F0004u, 0xC0000000u, kRawBits, kRawBits,
                0x450F0004u};
    case kPopz:
        return {kPopzValue};
    case kScriptCall: // a call of a script (a level), its result dropped
        return {0xD9020000u, kScriptCallBit | static_cast<uint32_t>(pick(2)), kPopzValue};
    default: // a value sunk under others
        return {0x455F0000u | static_cast<uint32_t>(4 * (1 + pick(3)))};
    }
}

Words Instruction(std::mt19937& random, const Words& unit);

// A try block met by a throw after its stack was rewritten: values under the try's
// mark, the hook, an unset value, up to three rotations, sinks and drops that may
// leave numbers where the try's values were, an instruction that may throw, an exit
// so that no path falls into the catch, and the catch (or a catch at an instruction
// of the unit) dropping what it finds. A catch resumes on the try's stack, so the
// check must prove those slots at every throw point; these lines are too long for
// single steps to build.
Words Stage(std::mt19937& random, const Words& unit, size_t at)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Words out;
    const auto append = [&out](const Words& words) { out.insert(out.end(), words.begin(), words.end()); };
    for (size_t values = 1 + pick(2); values > 0; --values)
        append(pick(2) ? Shape(random, unit, kUnsetValue) : Words{0x84020000u | static_cast<uint32_t>(pick(8)), 0x07520000u});
    const size_t catchWord = out.size() + 4;
    append({0xC0020000u, 0xFFFFFFFFu, 0x07520000u, 0xC0020000u, 0, 0x07520000u, 0xD9020002u, kTryHookCall, kPopzValue});
    append(Shape(random, unit, kUnsetValue));
    const size_t rewrites[] = {kSwapDrop, kSunkNumber, kSunkForgery, kRotation, kSunkValue, kUnsetValue, kPopz};
    for (size_t steps = pick(4); steps > 0; --steps)
        append(Shape(random, unit, rewrites[pick(std::size(rewrites))]));
    switch (pick(4)) {
    case 0:
        append(CallWords(0, 1)); // @@throw@@ of the top value
        break;
    case 1:
        append(Instruction(random, unit));
        break;
    default:
        append({kPopzValue});
        break;
    }
    if (pick(4))
        append({kExit});
    out[catchWord] = pick(4) ? static_cast<uint32_t>((at + out.size()) * 4) : InstructionOffset(random, unit);
    for (size_t drops = pick(3); drops > 0; --drops)
        append({kPopzValue});
    return out;
}

Words Instruction(std::mt19937& random, const Words& unit)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const uint32_t op = kOpcodes[pick(std::size(kOpcodes))];
    const uint32_t first = pick(4) ? static_cast<uint32_t>(pick(7)) : (pick(2) ? 15u : static_cast<uint32_t>(pick(16)));
    const uint32_t second = pick(3) ? 5u : static_cast<uint32_t>(pick(7));
    uint32_t low = 0;
    const int32_t slot = static_cast<int32_t>(op & 0x1F);
    if (VM_IsBranchSlot(slot))
        return {op << 24 | (static_cast<uint32_t>(static_cast<int32_t>(pick(17)) - 8) & 0x7FFFFF)};
    if (slot == VM_SLOT_CALL)
        low = static_cast<uint32_t>(pick(4));
    else if (first == VM_T_VAR)
        low = static_cast<uint16_t>(kTargets[pick(std::size(kTargets))]);
    else if (pick(2))
        low = static_cast<uint16_t>(static_cast<int16_t>(pick(16)) - 4);
    const uint32_t type = slot == VM_SLOT_CALL ? static_cast<uint32_t>(pick(4) ? VM_T_INT : VM_T_VAR) : first;
    Words out = {op << 24 | second << 20 | type << 16 | low};
    if (out[0] & kVMOperandBit)
        for (uint32_t w : Operand(random, out[0], unit))
            out.push_back(w);
    return out;
}

constexpr uint32_t kStringCall = 15, kThrowCall = 0, kTryUnhookCallIndex = kTryUnhookCall;
constexpr uint32_t kBranch = 0xB6000000u;

// A value of the unit: a number, or a string made of one (what a release by
// another shape leaves alive or frees twice).
Words StageValue(std::mt19937& random)
{
    Words out = {0x84020000u | static_cast<uint32_t>(random() % 8), 0x07520000u};
    if (random() % 4)
        out.insert(out.end(), {0xD9020001u, kStringCall});
    return out;
}

// A try around a call of a level, over values left below the call, whose catch
// drops what it finds and ends the run or goes round again (a loop of throws into
// the catch, which a quit or a stop at one of its jumps meets in either parity):
// the caller's part. The called script throws (ThrowingLevel).
Words LevelStage(std::mt19937& random, size_t at, uint32_t script)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Words out;
    const auto append = [&out](const Words& words) { out.insert(out.end(), words.begin(), words.end()); };
    const bool loop = pick(2);
    append({0xC0020000u, 0xFFFFFFFFu, 0x07520000u, 0xC0020000u, 0, 0x07520000u, 0xD9020002u, kTryHookCall, kPopzValue});
    const size_t catchWord = 4;
    const size_t values = pick(3);
    for (size_t i = 0; i < values; ++i)
        append(StageValue(random));
    append({0xD9020000u, kScriptCallBit | script});
    for (size_t i = 0; i <= values; ++i)
        append({kPopzValue});
    append(CallWords(kTryUnhookCallIndex, 0));
    append({kPopzValue});
    const auto leave = [&] {
        if (loop)
            append({kBranch | (static_cast<uint32_t>(-static_cast<int32_t>(out.size())) & 0x7FFFFF)});
        else
            append({kExit});
    };
    leave();
    out[catchWord] = static_cast<uint32_t>((at + out.size()) * 4);
    append({kPopzValue});
    append(CallWords(kFinishCatchCall, 0));
    append({kPopzValue});
    leave();
    return out;
}

// A called script's throw of a value (a string, now and then a number).
Words ThrowingLevel(std::mt19937& random)
{
    Words out = StageValue(random);
    out.insert(out.end(), {0xD9020001u, kThrowCall});
    return out;
}

void MutateUnit(std::mt19937& random, Words& unit)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const std::vector<size_t> starts = Starts(unit);
    const size_t n = starts.size();
    const auto end = [&](size_t i) { return i + 1 < n ? starts[i + 1] : unit.size(); };
    switch (n ? pick(9) : (pick(2) ? 0 : 7)) {
    case 0: { // insert
        const size_t at = n ? starts[pick(n)] : 0;
        const Words made = Instruction(random, unit);
        unit.insert(unit.begin() + static_cast<long>(std::min(at, unit.size())), made.begin(), made.end());
        break;
    }
    case 1: { // delete
        const size_t i = pick(n);
        unit.erase(unit.begin() + static_cast<long>(starts[i]), unit.begin() + static_cast<long>(end(i)));
        break;
    }
    case 2: { // replace
        const size_t i = pick(n);
        const Words made = Instruction(random, unit);
        unit.erase(unit.begin() + static_cast<long>(starts[i]), unit.begin() + static_cast<long>(end(i)));
        unit.insert(unit.begin() + static_cast<long>(starts[i]), made.begin(), made.end());
        break;
    }
    case 3: { // another type in one of the two type fields
        uint32_t& word = unit[starts[pick(n)]];
        if (VM_IsBranchSlot(VM_SlotOf(word)))
            break;
        const uint32_t shift = pick(2) ? 16 : 20;
        word = (word & ~(0xFu << shift)) | static_cast<uint32_t>(pick(7)) << shift;
        break;
    }
    case 4: { // a branch to another instruction
        std::vector<size_t> branches;
        for (size_t i = 0; i < n; ++i)
            if (VM_IsBranchSlot(VM_SlotOf(unit[starts[i]])))
                branches.push_back(i);
        if (branches.empty())
            break;
        const size_t from = starts[branches[pick(branches.size())]];
        const int32_t delta = static_cast<int32_t>(starts[pick(n)]) - static_cast<int32_t>(from) + (pick(8) == 0);
        unit[from] = (unit[from] & 0xFF800000u) | (static_cast<uint32_t>(delta) & 0x7FFFFF);
        break;
    }
    case 5: { // copy an instruction elsewhere
        const size_t i = pick(n);
        const Words copy(unit.begin() + static_cast<long>(starts[i]), unit.begin() + static_cast<long>(end(i)));
        unit.insert(unit.begin() + static_cast<long>(starts[pick(n)]), copy.begin(), copy.end());
        break;
    }
    case 7:
    case 8: { // a whole shape of exception handling, or a whole try stage (often first,
        // where no earlier code ends the run before it)
        const bool stage = pick(2);
        const size_t at = stage && pick(2) ? 0 : pick(n + 1) == n ? unit.size() : starts[pick(n)];
        const Words made = stage ? Stage(random, unit, at) : Shape(random, unit, pick(kShapes));
        unit.insert(unit.begin() + static_cast<long>(std::min(at, unit.size())), made.begin(), made.end());
        break;
    }
    default: { // another immediate or operand
        const size_t i = pick(n);
        uint32_t& word = unit[starts[i]];
        if (end(i) > starts[i] + 1 && pick(2))
            unit[starts[i] + 1] = Operand(random, word, unit)[0];
        else if (!VM_IsBranchSlot(VM_SlotOf(word)))
            word = (word & 0xFFFF0000u) | static_cast<uint16_t>(static_cast<int16_t>(pick(24)) - 16);
        break;
    }
    }
}

// The index of a built-in in the list unit 0's calls bind to (its operand).
uint32_t MainFunction(const char* name)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index))
        return 0;
    const auto found = std::find(g_functions.begin(), g_functions.end(), index);
    return static_cast<uint32_t>(found - g_functions.begin());
}

// Words that call a built-in of unit 0's list with small whole numbers (the last
// argument pushed first) and drop its result.
Words NumberCall(const char* name, std::initializer_list<int32_t> args)
{
    Words out;
    for (auto it = args.end(); it != args.begin();) {
        --it;
        out.insert(out.end(), {0x84020000u | (static_cast<uint32_t>(*it) & 0xFFFF), 0x07520000u});
    }
    const Words made = CallWords(MainFunction(name), static_cast<uint32_t>(args.size()));
    out.insert(out.end(), made.begin(), made.end());
    out.push_back(kPopzValue);
    return out;
}

// Puts a stage into a unit, at its start or at one of its instructions.
void InsertStage(std::mt19937& random, Words& unit, const Words& stage)
{
    const std::vector<size_t> starts = Starts(unit);
    const size_t at = starts.empty() || random() % 2 ? 0 : starts[random() % starts.size()];
    unit.insert(unit.begin() + static_cast<long>(std::min(at, unit.size())), stage.begin(), stage.end());
}

// A nested run that loops, started from unit 0, which then goes on or goes round
// again: script_execute of a script, event_user of a user event, or
// instance_create_depth of the object (its Pre-Create and Create); the callee's
// unit gets a loop back to its start. Answers the callee's unit.
size_t NestedStage(std::mt19937& random, std::vector<Words>& units)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const auto value = [](uint32_t n) { return Words{0x84020000u | (n & 0xFFFF), 0x07520000u}; };
    Words call;
    const auto append = [&call](const Words& words) { call.insert(call.end(), words.begin(), words.end()); };
    size_t callee = 0;
    switch (pick(3)) {
    case 0: {
        const uint32_t script = static_cast<uint32_t>(pick(2));
        append(value(script));
        append(CallWords(MainFunction("script_execute"), 1));
        callee = 7 + script;
        break;
    }
    case 1: {
        const uint32_t user = static_cast<uint32_t>(pick(2));
        append(value(user));
        append(CallWords(MainFunction("event_user"), 1));
        callee = 5 + user;
        break;
    }
    default:
        append(value(static_cast<uint32_t>(std::max(g_object, 0.0))));
        for (int i = 0; i < 3; ++i)
            append(value(0));
        append(CallWords(MainFunction("instance_create_depth"), 4));
        callee = 1 + pick(2);
        break;
    }
    if (pick(2))
        append(CallWords(kStringCall, 1)); // what the run left, used
    append({kPopzValue});
    Words& unit = units[0];
    const std::vector<size_t> starts = Starts(unit);
    const size_t at = pick(2) || starts.empty() ? 0 : starts[pick(starts.size())];
    // Round again from the call, or on to what follows (a creation goes on: a loop of
    // creations up to the pump makes thousands of instances an input).
    if (callee > 2 && pick(2))
        call.push_back(kBranch | (static_cast<uint32_t>(-static_cast<int32_t>(call.size())) & 0x7FFFFF));
    unit.insert(unit.begin() + static_cast<long>(std::min(at, unit.size())), call.begin(), call.end());
    Words& inner = units[callee];
    const std::vector<size_t> innerStarts = Starts(inner);
    const size_t back = innerStarts.empty() ? 0 : innerStarts[pick(innerStarts.size())];
    const size_t end = pick(2) ? inner.size() : back;
    inner.insert(inner.begin() + static_cast<long>(std::min(end, inner.size())),
                 kBranch | (static_cast<uint32_t>(-static_cast<int32_t>(std::min(end, inner.size()) - std::min(back, end))) &
                            0x7FFFFF));
    return callee;
}

// A collision stage of unit 0 (kCollisionCallable): now and then an instance made
// to wait in the change or activation list (the game's instance changed into the
// scene's wall or child, or an object deactivated or brought back), then a query by
// object, all, self or other, over the scene's corner; each result dropped.
Words CollisionStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto call = [&out](const char* name, std::initializer_list<int32_t> args) {
        const Words made = NumberCall(name, args);
        out.insert(out.end(), made.begin(), made.end());
    };
    const int32_t objects[] = {0, 1, 2, -3};
    switch (pick(4)) {
    case 0:
        call("instance_change", {pick(3), 0});
        break;
    case 1:
        call("instance_deactivate_object", {objects[pick(4)]});
        break;
    case 2:
        call("instance_activate_object", {objects[pick(4)]});
        break;
    default:
        break;
    }
    // Queries also by self and other (-1, -2), which select as with() does.
    const int32_t queried[] = {0, 1, 2, -3, -1, -2};
    const int32_t x = pick(28) - 6, y = pick(28) - 6, object = queried[pick(6)];
    switch (pick(5)) {
    case 0:
        call("collision_rectangle", {x, y, x + pick(20), y + pick(20), object, pick(2), pick(2)});
        break;
    case 1:
        call("collision_point", {x, y, object, pick(2), pick(2)});
        break;
    case 2:
        call("instance_position", {x, y, object});
        break;
    case 3:
        call("instance_place", {x, y, object});
        break;
    default:
        call("place_meeting", {x, y, object});
        break;
    }
    return out;
}

// A type list stage of unit 0: a few instances of the fixture's objects made, some
// destroyed again in an order of their own, and the unit's instance changed, so that
// lists longer than two lose a node from within (a destroy's sweep, or the change's
// relink after the input) while their index is kept.
Words TypeListStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<uint32_t>(random() % n); };
    Words out;
    const auto value = [&out](uint32_t n) { out.insert(out.end(), {0x84020000u | (n & 0xFFFF), 0x07520000u}); };
    const auto call = [&out](const char* name, uint32_t count) {
        const Words made = CallWords(MainFunction(name), count);
        out.insert(out.end(), made.begin(), made.end());
    };
    const uint32_t objects[] = {static_cast<uint32_t>(std::max(g_object, 0.0)), 0, 1, 2};
    uint32_t kept = 0;
    for (uint32_t n = 2 + pick(4); n > 0; --n) {
        value(objects[pick(4)]);
        value(0);
        value(pick(32));
        value(pick(32));
        call("instance_create_depth", 4);
        if (pick(2))
            ++kept; // its id stays on the stack for a destroy below
        else
            out.push_back(kPopzValue);
    }
    // The ids kept, destroyed from the top down; now and then one sunk under the
    // others first, so the order is not only the reverse of the making.
    if (kept > 1 && pick(2))
        out.push_back(0x455F0000u | 4 * std::min<uint32_t>(kept - 1, 3));
    for (; kept > 0; --kept) {
        call("instance_destroy", 1);
        out.push_back(kPopzValue);
    }
    if (pick(4)) {
        value(0);
        value(objects[pick(4)]);
        call("instance_change", 2);
        out.push_back(kPopzValue);
    }
    return out;
}

// A find stage of unit 0 (instance_find is in kSelectionCallable): instance_find
// over one object for a few n, something that may change what the object selects
// (a creation, a destroy, a change, a deactivation or activation), then
// instance_find again; each result dropped. The second call of a loop keeps the
// selection: a change its stamp misses is then answered from the kept one.
Words FindStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto call = [&out](const char* name, std::initializer_list<int32_t> args) {
        const Words made = NumberCall(name, args);
        out.insert(out.end(), made.begin(), made.end());
    };
    const int32_t objects[] = {static_cast<int32_t>(std::max(g_object, 0.0)), 1, 2, 3};
    const int32_t object = objects[pick(4)];
    const auto loop = [&] {
        for (int32_t n = 0, last = 1 + pick(4); n <= last; ++n)
            call("instance_find", {object, n});
    };
    loop();
    switch (pick(6)) {
    case 0:
        call("instance_create_depth", {pick(32), pick(32), 0, objects[pick(4)]});
        break;
    case 1:
        call("instance_destroy", {objects[pick(4)]});
        break;
    case 2:
        call("instance_change", {objects[pick(4)], 0});
        break;
    case 3:
        call("instance_deactivate_object", {objects[pick(4)]});
        break;
    case 4:
        call("instance_activate_object", {objects[pick(4)]});
        break;
    default:
        break;
    }
    loop();
    return out;
}

constexpr uint32_t kPushEnvObject = 0xBA800000u, kPopEnv = 0xBB000000u;

// A find loop stage of unit 0: instance_number and instance_find over an object or
// all for n counting up, now and then the instance found destroyed, put to sleep,
// changed or copied (in a with-block on it), another instance made, or a second
// selector asked between. Each keeps its selection through such a loop; the engine
// checks every answer against a walk.
Words FindLoopStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto add = [&out](const Words& words) { out.insert(out.end(), words.begin(), words.end()); };
    const auto number = [&out](int32_t n) {
        out.insert(out.end(), {0x84020000u | (static_cast<uint32_t>(n) & 0xFFFF), 0x07520000u});
    };
    const int32_t objects[] = {static_cast<int32_t>(std::max(g_object, 0.0)), 1, 2, 3, -3};
    const int32_t first = objects[pick(5)], second = objects[pick(5)];
    for (int32_t n = 0, last = 2 + pick(4); n <= last; ++n) {
        add(NumberCall("instance_number", {first}));
        number(n);
        number(first);
        add(CallWords(MainFunction("instance_find"), 2));
        switch (pick(6)) {
        case 0:
            add(CallWords(MainFunction("instance_destroy"), 1));
            out.push_back(kPopzValue);
            break;
        case 1:
            add(CallWords(MainFunction("instance_deactivate_object"), 1));
            out.push_back(kPopzValue);
            break;
        case 2:
        case 3: {
            Words body = pick(2) ? NumberCall("instance_change", {objects[pick(4)], 0})
                                 : NumberCall("instance_copy", {0});
            out.push_back(kPushEnvObject | static_cast<uint32_t>(body.size() + 1));
            add(body);
            out.push_back(kPopEnv | (static_cast<uint32_t>(-static_cast<int32_t>(body.size())) & 0x7FFFFF));
            break;
        }
        default:
            out.push_back(kPopzValue);
            break;
        }
        switch (pick(4)) {
        case 0:
            add(NumberCall("instance_create_depth", {pick(32), pick(32), pick(3) - 1, objects[pick(4)]}));
            break;
        case 1:
        case 2:
            add(NumberCall("instance_find", {second, n}));
            break;
        default:
            break;
        }
    }
    return out;
}

// Pushes the id of the unit's own instance (its built-in `id`): an instance value
// such as @@This@@ gives is taken as id 0 by the built-ins that take an id.
Words SelfIdWords()
{
    static const int32_t idVariable = FindBuiltinVariable("id");
    return {0xC005FFFFu, 0xA0000000u | static_cast<uint32_t>(idVariable)};
}

// A skeleton stage of unit 0 (kSpriteCallable): a change of one of the fixture's
// sprites, the unit's instance changed into obj_fuzz_bones (it shows the skeleton
// sprite), a move of it, and a call that asks for its skeleton; each result
// dropped. Single steps rarely line these up in this order.
Words SkeletonStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto number = [&out](int32_t n) {
        out.insert(out.end(), {0x84020000u | (static_cast<uint32_t>(n) & 0xFFFF), 0x07520000u});
    };
    const auto call = [&out](const char* name, uint32_t count) {
        const Words made = CallWords(MainFunction(name), count);
        out.insert(out.end(), made.begin(), made.end());
        out.push_back(kPopzValue);
    };
    constexpr int32_t kFixtureSprites = 2, kBonesObject = 3;
    constexpr uint32_t kStringX = 4; // "x" in the fixture's strings
    switch (pick(3)) {
    case 0:
        number(pick(kFixtureSprites));
        call("sprite_delete", 1);
        break;
    case 1:
        number(pick(kFixtureSprites));
        call("sprite_duplicate", 1);
        break;
    default:
        number(pick(kFixtureSprites)); // the last argument first: the source
        number(pick(kFixtureSprites));
        call("sprite_assign", 2);
        break;
    }
    if (pick(4)) {
        number(pick(2));
        number(kBonesObject);
        call("instance_change", 2);
    }
    if (pick(4)) {
        number(pick(28) - 6);
        out.insert(out.end(), {0xC0060000u, kStringX, 0x07560000u}); // push.s "x", conv.s.v
        const Words self = SelfIdWords();
        out.insert(out.end(), self.begin(), self.end());
        call("variable_instance_set", 3);
    }
    call("skeleton_animation_get", 0);
    return out;
}

// A pose stage of unit 0 (kPoseCallable): the unit's instance changed into
// obj_fuzz_bones, a query that files it under its bones, its skeleton posed at
// another frame in place, and a query again whose selection holds it; now and then
// a change of what it poses from at that frame (kPoseSourceCallable) and a query
// again. Each result dropped. The engine checks that the box kept for it is its
// pose's, and that a pose at the same frame and place is applied afresh after such
// a change.
Words PoseStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto call = [&out](const char* name, std::initializer_list<int32_t> args) {
        const Words made = NumberCall(name, args);
        out.insert(out.end(), made.begin(), made.end());
    };
    constexpr int32_t kBonesObject = 3;
    // obj_fuzz and all select the bones; obj_fuzz_bones itself too.
    const int32_t selectors[] = {0, kBonesObject, -3};
    const auto query = [&] {
        const int32_t x = pick(16) - 8, y = pick(16) - 8;
        if (pick(2))
            call("collision_rectangle", {x, y, x + pick(12), y + pick(12), selectors[pick(3)], pick(2), pick(2)});
        else
            call("collision_point", {x, y, selectors[pick(3)], pick(2), pick(2)});
    };
    if (pick(4))
        call("instance_change", {kBonesObject, pick(2)});
    query();
    call("skeleton_animation_set_frame", {pick(2), pick(40)});
    query();
    constexpr uint32_t kStringIdle = 7, kStringArm = 8; // in the fixture's strings
    const auto callWithText = [&out](const char* name, uint32_t text, int32_t number) {
        out.insert(out.end(), {0x84020000u | (static_cast<uint32_t>(number) & 0xFFFF), 0x07520000u, 0xC0060000u, text,
                               0x07560000u}); // push.i, conv.i.v, push.s, conv.s.v
        const Words made = CallWords(MainFunction(name), 2);
        out.insert(out.end(), made.begin(), made.end());
        out.push_back(kPopzValue);
    };
    switch (pick(4)) {
    case 0:
        callWithText("skeleton_animation_set_ext", kStringIdle, pick(3));
        break;
    case 1:
        call("skeleton_animation_clear", {pick(3)});
        break;
    case 2:
        callWithText("skeleton_bone_data_set", kStringArm, static_cast<int32_t>(g_boneData));
        break;
    default:
        return out;
    }
    query();
    return out;
}

// A layer depth stage of unit 0: depth written through variable_instance_set with
// real ids (the unit's own instance, or, inside a with-block on the reference
// instance_create_depth answers, one made at a depth of its own, alone on its layer
// when no other stands there: the write then moves that layer), now and then after
// a deactivation or activation, for a layer-based game's refile of depths on
// layers. The depths are few and close, so that layers meet.
Words LayerDepthStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    const auto number = [](Words& out, int32_t n) {
        out.insert(out.end(), {0x84020000u | (static_cast<uint32_t>(n) & 0xFFFF), 0x07520000u});
    };
    const auto words = [](Words& out, const Words& made) { out.insert(out.end(), made.begin(), made.end()); };
    constexpr uint32_t kStringDepth = 6; // "depth" in the fixture's strings
    const int32_t depths[] = {0, 1, 2, 3, 3, 10, 25, -4};
    const int32_t object = static_cast<int32_t>(std::max(g_object, 0.0));
    // A depth now and then NaN (0/0 in a game's depth formula): it stops every filing
    // in the room's list, which then no longer rises by depth.
    bool madeNaN = false;
    const auto depth = [&](Words& out) {
        madeNaN = madeNaN || pick(6) == 0;
        if (madeNaN && pick(2) == 0)
            out.insert(out.end(), {0xC0000000u, 0u, 0x7FF80000u, 0x07500000u}); // push.d NaN, conv.d.v
        else
            number(out, depths[pick(std::size(depths))]);
    };
    // variable_instance_set(id, "depth", value): the value pushed first.
    const auto setDepth = [&](Words& out) {
        depth(out);
        out.insert(out.end(), {0xC0060000u, kStringDepth, 0x07560000u}); // push.s "depth", conv.s.v
        words(out, SelfIdWords());
        words(out, CallWords(MainFunction("variable_instance_set"), 3));
        out.push_back(kPopzValue);
    };
    Words out;
    for (int32_t n = 1 + pick(4); n > 0; --n) {
        if (pick(4) == 0) {
            number(out, pick(2) ? object : -3);
            words(out, CallWords(MainFunction(pick(2) ? "instance_deactivate_object" : "instance_activate_object"), 1));
            out.push_back(kPopzValue);
        }
        if (pick(2)) {
            setDepth(out);
            // A copy is filed at once at the depth just written: with a NaN, the
            // creations after it file behind it, ahead of the deactivation below.
            if (pick(2)) {
                number(out, 0);
                words(out, CallWords(MainFunction("instance_copy"), 1));
                out.push_back(kPopzValue);
            }
            continue;
        }
        number(out, object); // instance_create_depth(x, y, depth, object)
        depth(out);
        number(out, pick(32));
        number(out, pick(32));
        words(out, CallWords(MainFunction("instance_create_depth"), 4));
        Words body;
        setDepth(body);
        out.push_back(kPushEnvObject | static_cast<uint32_t>(body.size() + 1));
        words(out, body);
        out.push_back(kPopEnv | (static_cast<uint32_t>(-static_cast<int32_t>(body.size())) & 0x7FFFFF));
    }
    // Instances filed on both sides of a NaN, put away in one update.
    if (madeNaN) {
        number(out, object);
        words(out, CallWords(MainFunction("instance_deactivate_object"), 1));
        out.push_back(kPopzValue);
    }
    return out;
}

constexpr uint32_t kDupValues = 0x86050000u; // dup.v n: the top n + 1 values copied
constexpr uint32_t kBranchTrue = 0xB7000000u, kBranchFalse = 0xB8000000u;

// count values, sixteen bytes each: one pushed, then copies of the top ones, mostly
// two a word (the check keeps two shapes a word of code, and a slot pushed takes one).
Words DeepValues(std::mt19937& random, size_t count)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Words out = {0x84020000u | static_cast<uint32_t>(pick(8)), 0x07520000u};
    for (size_t held = 1; held < count;) {
        const size_t wanted = pick(8) == 0 ? 1 : pick(8) == 0 ? 3 : 2;
        const size_t copied = std::min({wanted, held, count - held});
        out.push_back(kDupValues | static_cast<uint32_t>(copied - 1));
        held += copied;
    }
    return out;
}

// A path its run mostly skips (a constant condition, a branch over it) that pushes
// count values and ends the run, or, in a unit that calls scripts, passes them all
// to one (a level entered with its caller's stack that deep).
Words DeepPath(std::mt19937& random, size_t unit, size_t count)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Words deep = DeepValues(random, count);
    if (kScriptsOf[unit][1] > 0 && pick(3) == 0)
        deep.insert(deep.end(), {0xD9020000u | static_cast<uint32_t>(count),
                                 kScriptCallBit | static_cast<uint32_t>(pick(2)), kPopzValue});
    else
        deep.push_back(kExit);
    const bool skipped = pick(4) != 0;
    const bool onTrue = pick(2);
    Words out = {0x84020000u | (skipped == onTrue ? 1u : 0u), 0x07420000u, // push.i, conv.i.b
                 (onTrue ? kBranchTrue : kBranchFalse) | static_cast<uint32_t>(1 + deep.size())};
    out.insert(out.end(), deep.begin(), deep.end());
    return out;
}

// A stack deeper than a block holds above a run's arguments (about 2,020 values) on
// a path the run mostly skips: a unit's own, or a script level's under a caller that
// holds values as the level's arguments, where the two together pass the block's
// room and each alone is within it. A level's room is proved at load; a level
// entered without it must not take a fresh block at every start.
void DeepStage(std::mt19937& random, std::vector<Words>& units)
{
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    if (units.size() < kCodeUnits)
        units.resize(kCodeUnits);
    const auto insert = [&](size_t unit, const Words& words) {
        Words& code = units[unit];
        const std::vector<size_t> starts = Starts(code);
        const size_t at = pick(2) || starts.empty() ? 0 : std::min(starts[pick(starts.size())], code.size());
        code.insert(code.begin() + static_cast<long>(at), words.begin(), words.end());
    };
    if (pick(2)) {
        const size_t unit = pick(2) ? 0 : pick(kCodeUnits);
        insert(unit, DeepPath(random, unit, 2000 + pick(300)));
        return;
    }
    const size_t caller = pick(2) ? 0 : pick(kCodeUnits - 1);
    const uint32_t script = static_cast<uint32_t>(pick(kScriptsOf[caller][1]));
    const size_t callee = 7 + kScriptsOf[caller][0] + script;
    const size_t held = 1000 + pick(900);
    Words call = DeepValues(random, held);
    call.insert(call.end(), {0xD9020000u | static_cast<uint32_t>(held), kScriptCallBit | script, kPopzValue});
    insert(caller, call);
    insert(callee, DeepPath(random, callee, 2100 - held + pick(300)));
}

} // namespace

namespace {
// Unit 0 gains a batch of depth changes (the section at the end of this file).
void DepthStage(std::mt19937& random, Words& unit);
// Unit 0 gains a selection stage (the section at the end of this file).
void SelectionStage(std::mt19937& random, Words& unit);
void SelfChangeStage(std::mt19937& random, Words& unit);
// Unit 0 gains a deactivation (the room stage's section).
void RoomStageDeactivation(std::mt19937& random, Words& unit);
// Unit 0 gains a walk over an object while instances wait (the section at the end).
void WaitWalkStageInto(std::mt19937& random, Words& unit);
// Unit 0 gains a self-deactivation and a copy (the copy stage's section).
void CopyStage(std::mt19937& random, Words& unit);
} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::mt19937 random(seed);
    // Now and then the bytes themselves, for what no instruction-level step makes.
    if (random() % 8 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<Words> units = Decode(data, size);
    if (units.empty())
        units.emplace_back();
    if (units.size() < kCodeUnits && random() % 16 == 0)
        units.emplace_back();
    // Now and then another pump: its mode and the branch it comes at.
    if (random() % 16 == 0) {
        units.resize(kMaxUnits);
        units[kPumpUnit] = {static_cast<uint32_t>(random() % 3) | static_cast<uint32_t>(random() % 24) << 8};
    }
    // Now and then a stack deeper than a block holds, on a path mostly skipped.
    if (random() % 16 == 0) {
        DeepStage(random, units);
        return Encode(units, data, maxSize);
    }
    // Now and then a whole stage: a unit's try around a call of a level that
    // throws, and a quit or a stop at one of the branches the input reaches.
    if (random() % 16 == 0) {
        const size_t caller = random() % 4 ? 0 : random() % (kCodeUnits - 1);
        const uint32_t script = static_cast<uint32_t>(random() % std::max<uint32_t>(kScriptsOf[caller][1], 1));
        const size_t callee = 7 + kScriptsOf[caller][0] + script;
        units.resize(kMaxUnits);
        Words& unit = units[caller];
        const std::vector<size_t> starts = Starts(unit);
        const size_t at = random() % 2 || starts.empty() ? 0 : starts[random() % starts.size()];
        const Words stage = LevelStage(random, at, script);
        unit.insert(unit.begin() + static_cast<long>(std::min(at, unit.size())), stage.begin(), stage.end());
        const Words thrown = ThrowingLevel(random);
        const std::vector<size_t> calleeStarts = Starts(units[callee]);
        const size_t throwAt =
            random() % 2 || calleeStarts.empty() ? 0 : calleeStarts[random() % calleeStarts.size()];
        units[callee].insert(units[callee].begin() + static_cast<long>(std::min(throwAt, units[callee].size())),
                             thrown.begin(), thrown.end());
        units[kPumpUnit] = {static_cast<uint32_t>(3 + random() % 2) | static_cast<uint32_t>(random() % 4096) << 8};
        return Encode(units, data, maxSize);
    }
    // Now and then a nested run that loops, and a quit at one of the branches the
    // input reaches.
    if (random() % 16 == 0) {
        if (g_functions.empty())
            Setup();
        units.resize(kMaxUnits);
        NestedStage(random, units);
        units[kPumpUnit] = {static_cast<uint32_t>(3 + random() % 2) | static_cast<uint32_t>(random() % 4096) << 8};
        return Encode(units, data, maxSize);
    }
    // Now and then a collision, type list, skeleton, find, pose, find loop or depth stage
    // in unit 0, each about one time in 16, at the unit's start or at one of its
    // instructions.
    for (Words (*stageOf)(std::mt19937&) : {&CollisionStage, &TypeListStage, &SkeletonStage, &FindStage, &PoseStage,
                                            &FindLoopStage, &LayerDepthStage}) {
        if (random() % 16 != 0)
            continue;
        if (g_functions.empty())
            Setup();
        InsertStage(random, units[0], stageOf(random));
        return Encode(units, data, maxSize);
    }
    // Now and then, in unit 0, selections over instances waiting in the lists, a
    // with-block over an object value (the self stage), walks over an object while
    // instances wait, or a batch of depth changes (each below).
    for (void (*stageInto)(std::mt19937&, Words&) :
         {&SelectionStage, &SelfChangeStage, &WaitWalkStageInto, &DepthStage}) {
        if (random() % 16 != 0)
            continue;
        if (g_functions.empty())
            Setup();
        stageInto(random, units[0]);
        return Encode(units, data, maxSize);
    }
    // Now and then a room stage, after a deactivation in unit 0 now and then.
    if (random() % 16 == 0) {
        if (g_functions.empty())
            Setup();
        units.resize(kMaxUnits);
        units[kRoomUnit].clear();
        for (uint32_t n = 1 + static_cast<uint32_t>(random() % 4); n > 0; --n)
            units[kRoomUnit].push_back(static_cast<uint32_t>(random()));
        if (random() % 2)
            RoomStageDeactivation(random, units[0]);
        return Encode(units, data, maxSize);
    }
    // Now and then a crowd around the scene (the crowd stage, at the end of this file).
    if (random() % 16 == 0) {
        units.resize(std::max(units.size(), kPumpUnit + 1));
        if (units[kPumpUnit].empty())
            units[kPumpUnit] = {0};
        units[kPumpUnit][0] = (units[kPumpUnit][0] & ~kCrowdBits) | static_cast<uint32_t>(1 + random() % 3) << 20;
        return Encode(units, data, maxSize);
    }
    // Now and then a copy of a deactivated instance in unit 0 (the copy stage, below).
    if (random() % 16 == 0) {
        if (g_functions.empty())
            Setup();
        CopyStage(random, units[0]);
        return Encode(units, data, maxSize);
    }
    // Now and then breakpoints in unit 0.
    if (random() % 32 == 0) {
        units.resize(kMaxUnits);
        units[kBreakUnit].clear();
        for (uint32_t n = 1 + static_cast<uint32_t>(random() % 3); n > 0; --n)
            units[kBreakUnit].push_back(static_cast<uint32_t>(random()));
        return Encode(units, data, maxSize);
    }
    // Now and then the game's end events' code.
    if (random() % 32 == 0)
        units.resize(kMaxUnits);
    const int steps = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < steps; ++i) {
        const bool gameEnd = units.size() > kGameEndUnit && random() % 8 == 0;
        MutateUnit(random, units[gameEnd ? kGameEndUnit : random() % std::min(units.size(), kCodeUnits)]);
    }
    return Encode(units, data, maxSize);
}

// ---- the walk stage: unit 0 as a stage runs an event's code ----
//
// A stage sets a unit up once and runs it for instance after instance of its object
// (the lean way when the code reaches neither its arguments nor its locals: the runs
// share one set of registers, which the fuzz build's engine compares with the walk's
// after every run). Unit 0's words run so over three instances made for it (their
// events the game's own), each run ending at its first pump, at most 256 branches
// in (a quit, or for the second instance a stop raised in the pump). The last word
// of unit 0, when odd, picks the instruction the unit starts at (a unit that
// shares another's bytecode). An instance a run destroyed or deactivated is
// passed over, as a stage does. After the walk: no run current, no stack block kept,
// no exception pending.

namespace {

constexpr int kWalkedInstances = 3;
// The most branches a walked run takes before its first pump.
constexpr uint64_t kWalkBranches = 256;

void EndWalkStageRun()
{
    RunnerQuitTaken = false;
    g_quitBranch.reset();
    g_pumped = false;
}

void RunWalkStage(const Words& words)
{
    if (words.empty())
        return;
    CCode unit(-1, 0);
    unit.bytecode = MakeBuffer(Bind(words, g_functions.size(), 0));
    unit.name = "fuzz_walk_unit";
    if (words.back() & 1u) {
        const std::vector<size_t> starts = Starts(words);
        unit.startOffset = static_cast<int32_t>(starts[(words.back() >> 1) % starts.size()] * 4);
        if (unit.startOffset >= unit.bytecode->size)
            unit.startOffset = 0;
    }
    const int32_t blocks = VM_StackBlocksInUse();
    RunnerQuitRequested = true;
    g_pumpMode = PumpMode::QuitFirst;
    EndWalkStageRun();
    CInstance* walked[kWalkedInstances] = {};
    for (CInstance*& instance : walked) {
        ErrorCatchScope caught;
        ScriptValue made = g_calls->create({0.0, 0.0, 0.0, g_object});
        fuzz::Release(&made);
        instance = GetInstanceById(InstanceIdCounter);
        EndWalkStageRun();
    }
    void* walk = VM_BeginWalk(&unit);
    for (int i = 0; walk && i < kWalkedInstances; ++i) {
        CInstance* self = walked[i];
        if (!self || self->IsMarked() || self->IsDeactivated())
            continue;
        // The stop's pump gives no quit; the next one does.
        g_pumpMode = i == 1 ? PumpMode::Stop : PumpMode::QuitFirst;
        // Each walked run's first pump within kWalkBranches: a unit that loops went
        // round up to 4096 times in each of the three, three times the work of its
        // own run, for no code its own run does not reach.
        const uint64_t left = kVMBranchesPerPump - VMBranchCount % kVMBranchesPerPump;
        if (left > kWalkBranches)
            VMBranchCount += left - kWalkBranches;
        RunnerQuitRequested = g_pumpMode != PumpMode::Stop;
        {
            ErrorCatchScope caught;
            VM_RunInWalk(walk, self, self);
        }
        EndWalkStageRun();
        RunnerQuitRequested = true;
        if (VM_CurrentFrame()) {
            std::fprintf(stderr, "fuzz: a walked run left itself current\n");
            std::abort();
        }
    }
    VM_EndWalk(walk);
    RunnerQuitRequested = false;
    g_pumpMode = PumpMode::QuitFirst;
    if (VM_StackBlocksInUse() != blocks) {
        std::fprintf(stderr, "fuzz: the walk left %d stack block(s) taken\n", VM_StackBlocksInUse() - blocks);
        std::abort();
    }
    if (JSException.pending) {
        std::fprintf(stderr, "fuzz: an exception is still pending after the walk\n");
        std::abort();
    }
}

} // namespace

// ---- the depth stage: many depth changes filed in one update ----
//
// The room's active list is refiled in one batch when more than a few instances
// changed depth since the last update, which single instructions almost never line
// up. A stage makes instances of the fixture's objects at varied depths and changes
// each into one of the objects inside a with-block on the reference the creation
// answers (a version-1 change takes the object's depth and waits in the depth
// list), now and then with the game's instance changed, or an object deactivated
// and brought back, among them. The update after the input checks the filed list
// against filing one at a time.

namespace {

void DepthStage(std::mt19937& random, Words& unit)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    const auto number = [](Words& out, int32_t n) {
        out.insert(out.end(), {0x84020000u | (static_cast<uint32_t>(n) & 0xFFFF), 0x07520000u});
    };
    const auto call = [](Words& out, const char* name, uint32_t count) {
        const Words made = CallWords(MainFunction(name), count);
        out.insert(out.end(), made.begin(), made.end());
        out.push_back(kPopzValue);
    };
    // Few distinct depths, so that equal ones meet.
    const int32_t depths[] = {-2, 0, 0, 3, 3, 7};
    const int32_t objects[] = {0, 1, 2};
    Words out;
    for (int32_t made = 5 + pick(8); made > 0; --made) {
        // with (instance_create_depth(x, y, depth, object)) instance_change(other object, false):
        // the last argument is pushed first.
        number(out, objects[pick(std::size(objects))]);
        number(out, depths[pick(std::size(depths))]);
        number(out, pick(28) - 6);
        number(out, pick(28) - 6);
        const Words made4 = CallWords(MainFunction("instance_create_depth"), 4);
        out.insert(out.end(), made4.begin(), made4.end());
        Words body;
        number(body, 0);
        number(body, objects[pick(std::size(objects))]);
        call(body, "instance_change", 2);
        out.push_back(kPushEnvObject | static_cast<uint32_t>(body.size() + 1));
        out.insert(out.end(), body.begin(), body.end());
        out.push_back(kPopEnv | (static_cast<uint32_t>(-static_cast<int32_t>(body.size())) & 0x7FFFFF));
        switch (pick(12)) {
        case 0: // the game's instance changed too
            number(out, 0);
            number(out, objects[pick(std::size(objects))]);
            call(out, "instance_change", 2);
            break;
        case 1:
        case 2:
            number(out, objects[pick(std::size(objects))]);
            call(out, pick(2) ? "instance_deactivate_object" : "instance_activate_object", 1);
            break;
        default:
            break;
        }
    }
    InsertStage(random, unit, out);
}

} // namespace

// ---- the selection stage: selections while instances wait in the lists ----
//
// Objects deactivated or brought back and the game's instance changed, then several
// questions by object, all, self or other (the first question files the activation
// list, the others use the filing), and places of the active list asked in a row.
// The engine checks each walk against with() and its steps over the waiting lists,
// each nearest and furthest against with(), and each kept place against a count
// from the head.

namespace {

void SelectionStage(std::mt19937& random, Words& unit)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto call = [&out](const char* name, std::initializer_list<int32_t> args) {
        const Words made = NumberCall(name, args);
        out.insert(out.end(), made.begin(), made.end());
    };
    const int32_t objects[] = {0, 1, 2, -3};
    const int32_t queried[] = {0, 1, 2, -3, -1, -2};
    for (int32_t n = 1 + pick(3); n > 0; --n) {
        switch (pick(5)) {
        case 0:
            call("instance_deactivate_object", {objects[pick(4)]});
            break;
        case 1:
        case 2:
            call("instance_activate_object", {objects[pick(4)]});
            break;
        case 3:
            call("instance_change", {pick(3), 0});
            break;
        default:
            break;
        }
    }
    for (int32_t n = 2 + pick(4); n > 0; --n) {
        const int32_t x = pick(28) - 6, y = pick(28) - 6, object = queried[pick(6)];
        switch (pick(7)) {
        case 0:
            call("instance_nearest", {x, y, object});
            break;
        case 1:
            call("instance_furthest", {x, y, object});
            break;
        case 2:
            call("instance_find", {object, pick(3)});
            break;
        case 3:
            call("distance_to_object", {object});
            break;
        case 4:
            call("collision_ellipse", {x, y, x + pick(20), y + pick(20), object, pick(2), pick(2)});
            break;
        case 5:
            call("instance_number", {object});
            break;
        default: {
            // Places in a row, then one back.
            const int32_t from = pick(4);
            for (int32_t place = from; place < from + 3; ++place)
                call("instance_id_get", {place});
            call("instance_id_get", {from});
            break;
        }
        }
    }
    InsertStage(random, unit, out);
}

} // namespace

// ---- the self stage: a walked run's self changed for a while ----
//
// A walk's run takes the self the walk handed it as an instance without reading its
// kind; a with-block over an object value (the global scope, a new array or struct,
// the run's own self or other) makes self something else for a while. The stage
// reads a variable of that self inside such a block, so that the fuzz build's check
// of the instance test meets selves that are not the walk's; or calls there a
// built-in that acts on self, which over a struct is as in a struct's method (self
// the struct, other the run's instance).

namespace {

void SelfChangeStage(std::mt19937& random, Words& unit)
{
    const char* const objects[] = {"@@GlobalScope@@", "@@NewArray@@", "@@NewObject@@", "@@This@@", "@@Other@@"};
    Words out = CallWords(MainFunction(objects[random() % std::size(objects)]), 0);
    // A plain reference (no index, target in the word) to a built-in or an instance variable.
    const uint32_t id = random() % 2 ? static_cast<uint32_t>(random() % 4)
                                     : static_cast<uint32_t>(kVariableSlotIdBase) + static_cast<uint32_t>(random() % 4);
    Words body = {0xC005FFFFu, 0xA0000000u | id, kPopzValue};
    if (random() % 2) {
        // Small numbers: coordinates about the scene, flags, the scene's objects and -1.
        const SelfActing& callable = kSelfActingCallable[random() % std::size(kSelfActingCallable)];
        body.clear();
        for (int32_t i = 0; i < callable.arguments; ++i)
            body.insert(body.end(), {0x84020000u | ((static_cast<uint32_t>(random() % 40) - 1u) & 0xFFFF), 0x07520000u});
        const Words call = CallWords(MainFunction(callable.name), static_cast<uint32_t>(callable.arguments));
        body.insert(body.end(), call.begin(), call.end());
        body.push_back(kPopzValue);
    }
    out.push_back(kPushEnvObject | static_cast<uint32_t>(body.size() + 1));
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(kPopEnv | (static_cast<uint32_t>(-static_cast<int32_t>(body.size())) & 0x7FFFFF));
    InsertStage(random, unit, out);
}

} // namespace

// ---- the room stage: the game's room waits while another one runs ----
//
// The game's room is made persistent for the stage: after unit 0's run (which may have deactivated
// some of its instances) the stage switches to the fixture's second room, which
// parks it, and calls there built-ins that take ids or objects, each word of unit
// 12 one call: with ids of instances the parked room holds, or objects. The lists
// brought up to date, the engine checks that the id table holds exactly the current
// room's instances (as after every switch) and the stage that no id of the parked
// room is found; then back. The fixture's objects have no room events and are not
// persistent, so that nothing the target holds moves with the switch (the scene
// makes its instances again and each input its own instance).

namespace {

constexpr int32_t kParkRoom = 1;

void RoomStageDeactivation(std::mt19937& random, Words& unit)
{
    const int32_t objects[] = {0, 1, 2, -3};
    Words out{0x84020000u | (static_cast<uint32_t>(objects[random() % 4]) & 0xFFFF), 0x07520000u};
    const Words made = CallWords(MainFunction("instance_deactivate_object"), 1);
    out.insert(out.end(), made.begin(), made.end());
    out.push_back(kPopzValue);
    InsertStage(random, unit, out);
}

// room_duplicate and room_assign: the room resources a room stage changes (defined below).
void RoomStageResourceCall(uint32_t word);
// A persistent instance out and back as the game's room ends (defined below).
int32_t RoomEndStageBefore(uint32_t word);
void RoomEndStageAfter(int32_t id);
// The cameras of room resources the stage makes (defined at the end of this file).
void RoomStageCameraCall(uint32_t word);

void RunRoomStage(const Words& words)
{
    // A fixture without the second room has nothing to park the game's room for.
    if (CurrentRoomIndex != 0 || !Runner.currentRoom || !Room_Data(kParkRoom))
        return;
    std::vector<double> ids;
    for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive})
        for (const CInstance* node = list->first; node && ids.size() < 64; node = node->next)
            ids.push_back(node->id);
    const auto parkedId = [&ids](uint32_t word) { return ids.empty() ? 0.0 : ids[(word >> 8) % ids.size()]; };
    const double objects[] = {0, 1, 2, 3, -3};
    const auto object = [&objects](uint32_t word) { return objects[(word >> 16) % std::size(objects)]; };
    // Persistent only meanwhile: during a room change a persistent room lets events
    // through that others stop, which would change what every other input does.
    CRoom* parked = Runner.currentRoom;
    parked->persistent = true;
    const int32_t roomEndId = words.empty() ? -1 : RoomEndStageBefore(words[0]);
    SwitchRoom(kParkRoom);
    if (CurrentRoomIndex != kParkRoom)
        std::abort();
    for (size_t i = 0; i < std::min<size_t>(words.size(), 16); ++i) {
        const uint32_t word = words[i];
        ScriptValue answer;
        SetUnset(&answer);
        switch (word & 7) {
        case 0:
            answer = fuzz::Call("instance_activate_object", {parkedId(word)});
            break;
        case 1:
            answer = fuzz::Call("instance_activate_object", {object(word)});
            break;
        case 2:
            answer = fuzz::Call("instance_activate_all");
            break;
        case 3:
            if (fuzz::CallNumber("instance_exists", {parkedId(word)}) > 0) {
                std::fprintf(stderr, "fuzz: an id of the parked room's instance is found in another room\n");
                std::abort();
            }
            break;
        case 4:
            answer = fuzz::Call("instance_number", {object(word)});
            break;
        case 5:
            answer = fuzz::Call("instance_find", {object(word), static_cast<double>(word >> 24 & 3)});
            break;
        case 6:
            answer = fuzz::Call("instance_deactivate_object", {word & 8 ? parkedId(word) : object(word)});
            break;
        default:
            answer = fuzz::Call("instance_create_depth", {static_cast<double>(word >> 8 & 31), 0.0, 0.0, object(word) < 0 ? 1.0 : object(word)});
            break;
        }
        fuzz::Release(&answer);
        RoomStageResourceCall(word);
        RoomStageCameraCall(word);
        if ((word & 0x70) == 0)
            UpdateActiveLists();
    }
    UpdateActiveLists();
#ifdef ENGINE_FUZZ_CHECKS
    RoomFlow_CheckIdTable();
#endif
    SwitchRoom(0);
    if (Runner.currentRoom != parked)
        std::abort();
    RoomEndStageAfter(roomEndId);
    parked->persistent = false;
}

} // namespace

// ---- the room stage's resource calls: copies of rooms made while another runs ----
//
// One word in sixteen assigns a room of the game (the first, whose records place an
// instance, or the park room) to a room resource of the stage's own, made once by a
// duplicate: the game's own rooms stay as loaded for every later input, and the
// stage's room is what the last assign made it (never a copy of itself). A resource
// holds records only: the id table check after the calls finds any instance made
// in it.

namespace {

void RoomStageResourceCall(uint32_t word)
{
    if ((word & 0x78) != 0x78)
        return;
    static double own = -1;
    if (own < 0)
        own = fuzz::CallNumber("room_duplicate", {static_cast<double>(kParkRoom)});
    const double sources[] = {0, kParkRoom};
    ScriptValue answer = fuzz::Call("room_assign", {own, sources[(word >> 8) % 2]});
    fuzz::Release(&answer);
}

} // namespace

// ---- the room stage's Room End: a persistent instance out and back as its room ends ----
//
// One room stage in four gives the game's room a persistent instance of its own,
// takes it out (the lists brought up to date) and then, with the lists left as a
// Room End event leaves them, brings it back, brings back all, or takes it out
// again after bringing it back: the engine checks at every room end that no live
// persistent instance stays behind, and after every switch that no two instances
// of a room share an id. Back in the game's room the instance goes, without events.

namespace {

int32_t RoomEndStageBefore(uint32_t word)
{
    if ((word >> 30) != 3)
        return -1;
    const double objects[] = {0, 1, 2};
    // A collector game answers a reference: the new instance has the last id.
    const int32_t before = InstanceIdCounter;
    ScriptValue answer = fuzz::Call("instance_create_depth", {0.0, 0.0, 0.0, objects[(word >> 24) % 3]});
    fuzz::Release(&answer);
    CInstance* made = InstanceIdCounter != before ? GetInstanceById(InstanceIdCounter) : nullptr;
    if (!made)
        return -1;
    const double id = made->id;
    made->instanceFlags |= kInstancePersistent;
    answer = fuzz::Call("instance_deactivate_object", {id});
    fuzz::Release(&answer);
    UpdateActiveLists();
    switch ((word >> 27) & 3) {
    case 0:
        answer = fuzz::Call("instance_activate_object", {id});
        break;
    case 1:
        answer = fuzz::Call("instance_activate_all");
        break;
    case 2:
        answer = fuzz::Call("instance_activate_object", {objects[(word >> 24) % 3]});
        break;
    default:
        answer = fuzz::Call("instance_activate_object", {id});
        fuzz::Release(&answer);
        answer = fuzz::Call("instance_deactivate_object", {id});
        break;
    }
    fuzz::Release(&answer);
    return made->id;
}

void RoomEndStageAfter(int32_t id)
{
    if (id < 0 || !Runner.currentRoom)
        return;
    UpdateActiveLists();
    for (InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive}) {
        for (CInstance* node = list->first; node; node = node->next) {
            if (node->id == id) {
                RoomRun_DeleteInstance(Runner.currentRoom, node);
                return;
            }
        }
    }
}

} // namespace

// ---- the room stage's cameras: who owns the cameras of room resources ----
//
// In a layer game, about three words in sixteen give a camera built-in a turn on two
// room resources of the stage's own (made once by room_add): the game makes and
// destroys cameras (at most eight of its own at once), sets them, or a camera of one
// room, on the views of the other, and on the running room's views; a room is
// assigned from the other or onto itself, and half the time the other is assigned
// from it after. The fuzz build checks after each turn that every camera a resource
// owns is named by a resource's view and is no running room's clone: a room
// replaced without its cameras freed leaves them named by none.

namespace {

void RoomStageCameraCall(uint32_t word)
{
    if (!Format2Game || (word & 0x30) != 0x30 || (word & 0x78) == 0x78)
        return;
    static double rooms[2] = {-1, -1};
    static std::vector<double> made;
    if (rooms[0] < 0) {
        rooms[0] = fuzz::CallNumber("room_add");
        rooms[1] = fuzz::CallNumber("room_add");
    }
    const auto create = [] {
        if (made.size() == 8) {
            ScriptValue destroyed = fuzz::Call("camera_destroy", {made.front()});
            fuzz::Release(&destroyed);
            made.erase(made.begin());
        }
        made.push_back(fuzz::CallNumber("camera_create"));
    };
    const double view = static_cast<double>((word >> 16) % 8);
    const double room = rooms[(word >> 19) & 1];
    const double other = rooms[((word >> 19) & 1) ^ 1];
    const auto camera = [word] { return (word >> 20 & 7) == 0 ? -1.0 : made[(word >> 23) % made.size()]; };
    ScriptValue answer;
    SetUnset(&answer);
    switch ((word >> 12) % 6) {
    case 0:
        create();
        break;
    case 1:
        if (!made.empty()) {
            answer = fuzz::Call("camera_destroy", {made.back()});
            made.pop_back();
        }
        break;
    case 2:
        if (made.empty())
            create();
        answer = fuzz::Call("room_set_camera", {room, view, camera()});
        break;
    case 3:
        answer = fuzz::Call("room_set_camera",
                            {room, view, fuzz::CallNumber("room_get_camera", {other, static_cast<double>((word >> 24) % 8)})});
        break;
    case 4:
        answer = fuzz::Call("room_assign", {room, word & 0x80000000u ? room : other});
        break;
    default:
        if (made.empty())
            create();
        answer = fuzz::Call("view_set_camera", {view, camera()});
        break;
    }
    fuzz::Release(&answer);
    if (word & 0x08000000u) {
        answer = fuzz::Call("room_assign", {other, room});
        fuzz::Release(&answer);
    }
#ifdef ENGINE_FUZZ_CHECKS
    Cameras_CheckOwnership();
#endif
}

} // namespace

// ---- the crowd stage: the scene's objects in numbers ----
//
// Paths that open only past a count (the sweep's index rebuild, the index's growth
// and its choice between walking and searching, the lists' growth) want more
// instances than an input's code makes within the creation cap, and a loop of the
// unit's own that makes them is slow. When the pump's word asks, the target makes
// 12, 24 or 40 of the scene's wall and child objects (not counted by the cap)
// around the scene's corner at varied depths, and asks once for the wall, which
// files both objects in the index. After the input, every other one is destroyed
// and the room swept, then the rest with the scene; after each sweep a query over
// the whole room for each of the fixture's objects (the engine checks each answer
// against the with() walk) reads the index the sweep left, rebuilt or not.

namespace {

constexpr int32_t kCrowdSizes[] = {12, 24, 40};
constexpr float kWholeRoom = 100000.0f;
std::vector<int32_t> g_crowd;

void AskEveryObject()
{
    UpdateActiveLists();
    for (const double object : {g_collisionScene->wall, g_collisionScene->child, g_object}) {
        QueryResults found;
        Command_CollisionRectangle(nullptr, -kWholeRoom, -kWholeRoom, kWholeRoom, kWholeRoom,
                                   static_cast<int32_t>(object), false, false, &found);
    }
}

void StartCrowd(const std::vector<Words>& units)
{
    g_crowd.clear();
    const uint32_t asked =
        units.size() > kPumpUnit && !units[kPumpUnit].empty() ? (units[kPumpUnit][0] & kCrowdBits) >> 20 : 0;
    if (asked == 0)
        return;
    for (int32_t i = 0; i < kCrowdSizes[asked - 1]; ++i) {
        const double object = i % 3 == 0 ? g_collisionScene->child : g_collisionScene->wall;
        ScriptValue made = g_calls->create({static_cast<double>(i * 7 % 48 - 8), static_cast<double>(i * 13 % 48 - 8),
                                            static_cast<double>(i * 5 % 11 - 5), object});
        fuzz::Release(&made);
        g_crowd.push_back(InstanceIdCounter);
    }
    QueryResults found;
    Command_CollisionRectangle(nullptr, -8, -8, 40, 40, static_cast<int32_t>(g_collisionScene->wall), false, false,
                               &found);
}

void EndCrowd()
{
    if (g_crowd.empty())
        return;
    for (size_t i = 0; i < g_crowd.size(); i += 2)
        g_calls->destroy.Number({static_cast<double>(g_crowd[i])});
    UpdateActiveLists();
    if (Runner.currentRoom)
        RoomRun_Sweep(Runner.currentRoom);
    AskEveryObject();
    g_calls->destroy.Number({g_collisionScene->wall});
    UpdateActiveLists();
    if (Runner.currentRoom)
        RoomRun_Sweep(Runner.currentRoom);
    AskEveryObject();
    g_crowd.clear();
}

} // namespace

// ---- the waiting walk stage: walks over an object while instances wait ----
//
// Instances of the fixture's objects put to sleep and brought back (some twice) and the
// unit's instance changed, with questions between, so that both waiting lists hold
// entries of several objects; then a walk over one object that destroys or puts to sleep what
// it takes (the Destroy event's code runs between its steps and may change the lists
// under it). The engine checks each step of an object walk against a scan of the
// lists, and each question's walk against with()'s.

namespace {

Words WaitWalkStage(std::mt19937& random)
{
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    Words out;
    const auto call = [&out](const char* name, std::initializer_list<int32_t> args) {
        const Words made = NumberCall(name, args);
        out.insert(out.end(), made.begin(), made.end());
    };
    const int32_t objects[] = {0, 1, 2, -3};
    for (int32_t n = 2 + pick(4); n > 0; --n) {
        switch (pick(6)) {
        case 0:
            call("instance_deactivate_object", {objects[pick(4)]});
            break;
        case 1:
            call("instance_change", {pick(3), 0});
            break;
        case 2:
            // A question between the lists' changes goes on from what it gathered before.
            call("instance_number", {pick(3)});
            break;
        case 3: {
            // Brought back, asked about, then put to sleep and brought back again: the
            // second question meets instances toggled on both sides of the first.
            const int32_t object = pick(3);
            call("instance_activate_object", {object});
            call("instance_number", {object});
            call("instance_deactivate_object", {object});
            call("instance_activate_object", {object});
            call("instance_number", {object});
            break;
        }
        default:
            call("instance_activate_object", {objects[pick(4)]});
            break;
        }
    }
    if (pick(2))
        call("instance_destroy", {pick(3)});
    else
        call("instance_deactivate_object", {pick(3)});
    return out;
}

void WaitWalkStageInto(std::mt19937& random, Words& unit)
{
    InsertStage(random, unit, WaitWalkStage(random));
}

} // namespace

// ---- the copy stage: a deactivated instance's copy ----
//
// The unit's instance deactivates itself (on its own, or with every instance but
// none), then copies itself, with or without the copy's Create: the copy is filed
// deactivated in the active list, and the update after the input (which the fuzz
// build checks against a walk of both lists) must list it away.

namespace {

BuiltinFunction g_copy = nullptr;

// A copy is a creation too: a unit looping on instance_copy is held to the cap.
void CopyCapped(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args)
{
    if (!CreationAllowed()) {
        SetReal(result, -4.0);
        return;
    }
    g_copy(result, self, other, count, args);
    CheckCreationCount();
}

void CapCopies()
{
    g_copy = ReplaceBuiltin("instance_copy", &CopyCapped);
}

void CopyStage(std::mt19937& random, Words& unit)
{
    Words out = random() % 2 ? NumberCall("instance_deactivate_object", {-1}) : NumberCall("instance_deactivate_all", {0});
    for (uint32_t n = 1 + static_cast<uint32_t>(random() % 2); n > 0; --n) {
        const Words copy = NumberCall("instance_copy", {static_cast<int32_t>(random() % 2)});
        out.insert(out.end(), copy.begin(), copy.end());
    }
    InsertStage(random, unit, out);
}

} // namespace

// ---- the animation event: game code run while a skeleton is posed ----
//
// obj_fuzz_bones's animation event (the swing's key at half a second, which the
// pose stage's frame set crosses) runs while the index refiles the bones, or while
// a shape test poses them: it moves the scene's walls away, asks about them and
// about its own object (its pose under way), moves them back, asks again, and sets
// its own frame (a move of itself would mark its box and hide a frame left
// unmarked), then brings back obj_fuzz_child and may change its own object. The
// fuzz build's engine checks each query inside and after it against the with()
// selection, and each box not marked against a fresh pose. The walls come back
// where they were, so a walk that tested them before the event answers as one
// after it; neither a child brought back nor the event's own instance changed is
// taken by a walk over another object that could have tested it before.

namespace {

constexpr const char* kAnimationEventCode = "kzl_Object_obj_fuzz_bones_Other_59";
// The game's own code, kept while the fixed code stands in for it.
VMBuffer* g_animationEventLoaded = nullptr;

void SetUpAnimationEvent()
{
    CCode* event = nullptr;
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next)
        if (unit->name && std::strcmp(unit->name, kAnimationEventCode) == 0)
            event = unit;
    // The layer-based fixture's bones have no animation event.
    if (!event)
        return;
    const int32_t builtinX = FindBuiltinVariable("x");
    if (builtinX < 0)
        std::abort();
    constexpr uint32_t kPlainReference = 0xA0000000u, kAddValues = 0x0C550000u;
    constexpr int32_t kWallObject = 1, kFuzzObject = 0;
    const uint32_t x = kPlainReference | static_cast<uint32_t>(builtinX);
    Words out;
    const auto append = [&out](const Words& words) { out.insert(out.end(), words.begin(), words.end()); };
    // x += by, for self: push.v x, the number, add, pop.v x.
    const auto moveBy = [x](int32_t by) {
        return Words{0xC005FFFFu, x, 0x84020000u | (static_cast<uint32_t>(by) & 0xFFFF), 0x07520000u, kAddValues,
                     0x4555FFFFu, x};
    };
    // with (obj_fuzz_wall) x += by (its child's instances too): the plain form, whose
    // target is the object's index as pushed.
    constexpr uint32_t kPushEnvTarget = 0xBA000000u;
    const auto moveWalls = [&](int32_t by) {
        const Words body = moveBy(by);
        append({0x84020000u | kWallObject, kPushEnvTarget | static_cast<uint32_t>(body.size() + 1)});
        append(body);
        out.push_back(kPopEnv | (static_cast<uint32_t>(-static_cast<int32_t>(body.size())) & 0x7FFFFF));
    };
    // Asked about where they went, about its own object, then where they came back
    // to: the walls near the scene's corner, nothing else of theirs there.
    moveWalls(40);
    append(NumberCall("collision_rectangle", {30, -8, 80, 40, kWallObject, 0, 0}));
    append(NumberCall("collision_rectangle", {-8, -8, 60, 40, kFuzzObject, 0, 0}));
    moveWalls(-40);
    append(NumberCall("collision_rectangle", {-4, -4, 4, 4, kWallObject, 0, 0}));
    append(NumberCall("skeleton_animation_set_frame", {0, 0}));
    // Last, what the query whose flush ran it chose its path before: obj_fuzz_child
    // brought back, and, when it stands right of the corner (x true), it changed into
    // obj_fuzz_child (a wall's child, no longer one of obj_fuzz's), which then runs
    // no animation event.
    constexpr int32_t kChildObject = 2;
    append(NumberCall("instance_activate_object", {kChildObject}));
    const Words change = NumberCall("instance_change", {kChildObject, 0});
    constexpr uint32_t kValueToBool = 0x07450000u;
    append({0xC005FFFFu, x, kValueToBool, kBranchFalse | static_cast<uint32_t>(1 + change.size())});
    append(change);
    out.push_back(kExit);
    g_animationEventLoaded = event->bytecode;
    event->bytecode = MakeBuffer(Bind(out, g_functions.size(), 0));
}

} // namespace
