// The compiled functions of the game; the code table binds each to its entry.
#pragma once

#include <cstdint>

// Declares the entry points through which the runtime enters the game's code, in two shapes.
// Scripts receive a result cell, an argument count and an array of argument pointers, and they can
// be called from other compiled code. Events and room code receive just the two instances and
// return nothing, so their effects go through instance variables, globals and built-ins. Each name
// also stands in SPRINDLE_CODE_ENTRIES, where its position gives its code index, so the two lists
// have to be changed together.
class CInstance;
// A forward declaration is enough, as values cross these signatures by pointer.
struct ScriptValue;

// Scripts: (self, other, result, argument count, arguments) -> result.
ScriptValue* kzl_Script_savegame_file_write(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_savegame_file_load(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_savegame_file_load_special(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_extract_texture_font(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_sprite_replace_color(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
// The enemies pass one number, such as 1.2, and store the result in alarm 0 as it comes.
ScriptValue* kzl_Script_seconds(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
// Takes four arguments in the goal's prompt: a colour, a font and two numbers. It is called just
// before the text is drawn.
ScriptValue* kzl_Script_draw_set_text(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
// The goal passes two arguments of different kinds, a 64-bit integer mode and then a plain number
// for the room. The order matters, because arguments are found by position.
ScriptValue* kzl_Script_slide_transitions(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_move_player(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_fill_list(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);

// Object events and room creation code: (self, other).
void kzl_Object_oVariableControl_Create_0(CInstance* self, CInstance* other);
// The number after Alarm is the alarm's index, so the handler with 0 answers to alarm 0 and the
// one with 1 to alarm 1.
void kzl_Object_oVariableControl_Alarm_0(CInstance* self, CInstance* other);
void kzl_Object_oVariableControl_Alarm_1(CInstance* self, CInstance* other);
void kzl_Object_oVariableControl_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oVariableControl_Other_4(CInstance* self, CInstance* other);
void kzl_Object_oVariableControl_Draw_72(CInstance* self, CInstance* other);
void kzl_Object_oVariableControl_Draw_77(CInstance* self, CInstance* other);
// Draw event 64 is the GUI layer, where coordinates belong to the screen and do not move with the
// camera.
void kzl_Object_oVariableControl_Draw_64(CInstance* self, CInstance* other);
// Clean-up runs when the instance goes away, whether it was destroyed or its room ended, so it is
// the place to release what the instance holds.
void kzl_Object_oVariableControl_CleanUp_0(CInstance* self, CInstance* other);
// PreCreate runs before the same object's Create event, so Create can rely on what it has set.
void kzl_Object_oVariableControl_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oTransitions_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oTransitions_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oTransitions_Draw_64(CInstance* self, CInstance* other);
void kzl_Object_oTransitions_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oCamera_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oCamera_Alarm_0(CInstance* self, CInstance* other);
void kzl_Object_oCamera_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oCamera_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oMenuMain_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oMenuMain_Alarm_0(CInstance* self, CInstance* other);
void kzl_Object_oMenuMain_Alarm_1(CInstance* self, CInstance* other);
void kzl_Object_oMenuMain_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oMenuMain_Draw_64(CInstance* self, CInstance* other);
void kzl_Object_oMenuMain_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oScore_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oScore_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oScore_Draw_64(CInstance* self, CInstance* other);
void kzl_Object_oScore_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_pEnemy_PreCreate_0(CInstance* self, CInstance* other);
// Reads the global win flag, which has to hold its value before the instance is created.
void kzl_Object_oMenuwin_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oMenuwin_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oPlayer_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oPlayer_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oPlayer_Other_0(CInstance* self, CInstance* other);
void kzl_Object_oPlayer_Other_4(CInstance* self, CInstance* other);
void kzl_Object_oPlayer_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oWall_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oSeed_PreCreate_0(CInstance* self, CInstance* other);
// Picks a frame at random, so instances of the same object can look different.
void kzl_Object_oRandGrass_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oRandGrass_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oPlaceSeed_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oPlaceSeed_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oSprout_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oSprout_Alarm_0(CInstance* self, CInstance* other);
void kzl_Object_oSprout_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oVine_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oVineRot_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oDoor_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oDoor_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oAnt_Create_0(CInstance* self, CInstance* other);
// Reads and writes the hsp that the ant's create event sets; an ant changes direction by flipping
// its sign.
void kzl_Object_oAnt_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oAnt_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oPepper_Create_0(CInstance* self, CInstance* other);
// Sets its own alarm again each time it runs, so the create event has to start the cycle just
// once.
void kzl_Object_oPepper_Alarm_0(CInstance* self, CInstance* other);
void kzl_Object_oPepper_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oLocus_Create_0(CInstance* self, CInstance* other);
// Reads the player's x through the object index, not through an instance that is passed in.
void kzl_Object_oLocus_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oLocus_PreCreate_0(CInstance* self, CInstance* other);
// Zeroes both speeds. The pepper's alarm writes hsp after creation, so its value replaces this
// zero.
void kzl_Object_oProjectile_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oProjectile_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oProjectile_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oBush_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oUltraseed_Create_0(CInstance* self, CInstance* other);
void kzl_Object_oUltraseed_Step_0(CInstance* self, CInstance* other);
void kzl_Object_oUltraseed_Draw_64(CInstance* self, CInstance* other);
void kzl_Object_oUltraseed_PreCreate_0(CInstance* self, CInstance* other);
void kzl_Object_oWin_Create_0(CInstance* self, CInstance* other);
// Changes globals, writes the save and starts a transition, so its effects reach beyond the goal
// instance.
void kzl_Object_oWin_Step_0(CInstance* self, CInstance* other);
// Draws nothing, and leaves the text settings alone, unless the player is in contact.
void kzl_Object_oWin_Draw_64(CInstance* self, CInstance* other);
void kzl_Object_oWin_PreCreate_0(CInstance* self, CInstance* other);
// Last in the entry list, so its code index is 80.
void kzl_RoomCC_rLevel_3_0_Create(CInstance* self, CInstance* other);
