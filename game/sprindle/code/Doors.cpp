// The door, the goal, the menu's win decoration and the random grass.
#include "GameEvents.h"
#include "Kzl.h"

using namespace kzl;

namespace {

// Runs the goal where the game is won, plus some scenery. The goal's step and draw events share
// one contact test, so the prompt shows under the same condition that lets the key work. With
// contact and the key down, the step sets two globals, writes the save and starts the transition,
// in that order. The menu decoration reads one of those globals when it is created, which is how a
// win shows there.
constexpr double kPlayer = 7;
constexpr double kKeyE = 69;

// Tests a spot one pixel to the left without moving the instance: at x 200 the question is asked
// for 199.
bool PlayerAtGoal(CInstance* self, CInstance* other)
{
    return CallTruth(self, other, f_place_meeting,
                     {Num(GetReal(self, b_x) - 1), Num(GetReal(self, b_y)), Num(kPlayer)});
}

} // namespace

void kzl_Object_oDoor_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oDoor_Create_0");
    frame.Line(3);
    SetRealVar(self, b_depth, 250);
}

void kzl_Object_oWin_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oWin_Create_0");
    frame.Line(3);
    SetRealVar(self, b_image_xscale, -1);
    frame.Line(4);
    SetRealVar(self, b_image_speed, 0);
}

// E at the goal: the win is saved and the game returns to the menu.
void kzl_Object_oWin_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oWin_Step_0");
    frame.Line(3);
    // keyboard_check reports a held key, not a fresh press, and it is not called without contact.
    if (!PlayerAtGoal(self, other) || !(DirectReal(self, other, d_keyboard_check, {Num(kKeyE)}) > 0.5))
        return;
    frame.Line(5);
    // Both globals are set before the save, because the script is handed just a folder and a name.
    AssignReal(Global(v_seeds), 999);
    frame.Line(6);
    AssignReal(Global(v_win), 1);
    frame.Line(7);
    {
        Temp folder;
        SaveFolder(self, folder.get());
        Temp name(kSaveName);
        ScriptValue* list[] = {folder.get(), name.get()};
        Temp ignored;
        kzl_Script_savegame_file_write(self, other, ignored.get(), 2, list);
    }
    frame.Line(8);
    I64 mode(2);
    Num room(0);
    ScriptValue* list[] = {mode.get(), room.get()};
    Temp ignored;
    kzl_Script_slide_transitions(self, other, ignored.get(), 2, list);
}

void kzl_Object_oWin_Draw_64(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oWin_Draw_64");
    frame.Line(3);
    if (!PlayerAtGoal(self, other))
        return;
    frame.Line(5);
    {
        Num colour(DirectReal(self, other, d_make_colour_rgb, {Num(7), Num(24), Num(33)})), centre(1), middle(1);
        ScriptValue* list[] = {colour.get(), Global(v_fMain), centre.get(), middle.get()};
        Temp ignored;
        kzl_Script_draw_set_text(self, other, ignored.get(), 4, list);
    }
    frame.Line(6);
    Temp text("You found your sprin friend! \n Press [E] to win!");
    Do(self, other, f_draw_text, {Num(128), Num(32), text.get()});
}

void kzl_Object_oMenuwin_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oMenuwin_Create_0");
    frame.Line(3);
    // Copied once at creation, so an existing instance does not follow later changes of the
    // global.
    Set(self, b_visible, Global(v_win));
    frame.Line(4);
    SetRealVar(self, b_image_speed, 0);
}

void kzl_Object_oRandGrass_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oRandGrass_Create_0");
    frame.Line(3);
    SetRealVar(self, b_image_speed, 0);
    frame.Line(4);
    Temp frameIndex;
    // irandom_range includes both ends, so the result is one of five frames, 0 to 4.
    CallDirect(self, other, frameIndex.get(), d_irandom_range, {Num(0), Num(4)});
    Set(self, b_image_index, frameIndex.get());
}
