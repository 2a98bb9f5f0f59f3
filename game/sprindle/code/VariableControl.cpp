// oVariableControl: sets up the game at start, keeps the room timer and the list of
// room times, the window and the game speed, Escape to the menu, the GUI texts.
#include "GameEvents.h"
#include "Kzl.h"

#include <algorithm>
#include <string>

using namespace kzl;

namespace {

// Holds the state the other objects rely on and turns a once-a-second alarm into stored room
// times. Create sets the defaults, makes the list and the font, then loads the save. Other_4
// restarts the clock on entering a room, Alarm_0 advances it, Step writes it as text into the
// room's list entry, and Draw_64 shows that same entry. The list lives until CleanUp, and the
// scores screen reads it too.
constexpr double kCWhite = 16777215;
constexpr double kVkEscape = 27;
constexpr double kCrNone = -1;

double GameColour(CInstance* self, CInstance* other)
{
    return DirectReal(self, other, d_make_colour_rgb, {Num(7), Num(24), Num(33)});
}

// A light panel with a dark rim behind the timer and the seed count, as wide as the
// wider of the two: the dark text stays readable over the dark roofs and corridors.
void DrawHudBacking(CInstance* self, CInstance* other, ScriptValue* timer, ScriptValue* seeds)
{
    // Widths are measured in the current font, so the font must be set before this is called.
    const double width = std::max(DirectReal(self, other, d_string_width, {timer}),
                                  DirectReal(self, other, d_string_width, {seeds}));
    // Text starts at x 8, so a width of 40 puts the right edge at 49. The bottom at 26 takes in
    // the second line, which starts at 17.
    Num left(6), top(6), right(8 + width + 1), bottom(26);
    DoDirect(self, other, d_draw_set_colour,
             {Num(DirectReal(self, other, d_make_colour_rgb, {Num(224), Num(248), Num(207)}))});
    DoDirect(self, other, d_draw_rectangle, {left.get(), top.get(), right.get(), bottom.get(), Num(0)});
    // Besides drawing the rim, this leaves the dark colour set, and the caller's texts are drawn
    // with it.
    DoDirect(self, other, d_draw_set_colour, {Num(GameColour(self, other))});
    DoDirect(self, other, d_draw_rectangle, {left.get(), top.get(), right.get(), bottom.get(), Num(1)});
}

// seconds(n) through the script's own function.
void Seconds(CInstance* self, CInstance* other, ScriptValue* out, double n)
{
    Num count(n);
    ScriptValue* list[] = {count.get()};
    kzl_Script_seconds(self, other, out, 1, list);
}

void SaveArguments(CInstance* self, ScriptValue* folder, ScriptValue* name)
{
    SaveFolder(self, folder);
    // The value may already own a payload, which would leak if the new string were written over
    // it.
    FreeValuePayload(name);
    MakeStringValue(name, kSaveName);
}

} // namespace

void kzl_Object_oVariableControl_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Create_0");
    frame.Line(3);
    // Without this, the random functions would give the same sequence on each launch.
    Do(self, other, f_randomise, {});
    frame.Line(20);
    AssignReal(Global(v_started), 0);
    frame.Line(22);
    AssignReal(Global(v_seeds), 0);
    frame.Line(23);
    AssignReal(Global(v_win), 0);
    frame.Line(24);
    AssignReal(Global(v_placeanywhere), 0);
    frame.Line(25);
    {
        Temp list;
        Call(self, other, list.get(), f_ds_list_create, {});
        Assign(Global(v_time), list.get());
    }
    frame.Line(26);
    {
        Num count(30);
        Temp text("00.00");
        // Gives entries 0 to 29 a readable time, so rooms not yet played still show 00.00 on the
        // scores screen.
        ScriptValue* list[] = {Global(v_time), count.get(), text.get()};
        Temp ignored;
        kzl_Script_fill_list(self, other, ignored.get(), 3, list);
    }
    frame.Line(27);
    AssignReal(Slot(self, v_minute), 0);
    frame.Line(28);
    AssignReal(Slot(self, v_second), 0);
    frame.Line(32);
    Do(self, other, f_kzl_release_mode, {Num(1)});
    frame.Line(35);
    AssignReal(Global(v_camera_left), 0);
    frame.Line(36);
    AssignReal(Global(v_camera_right), 0);
    frame.Line(37);
    AssignReal(Global(v_camera_top), 0);
    frame.Line(38);
    AssignReal(Global(v_camera_bottom), 0);
    frame.Line(39);
    AssignReal(Global(v_reso_width), 1024); // four times the 256 x 144 surface
    frame.Line(40);
    AssignReal(Global(v_reso_height), 576);
    frame.Line(41);
    AssignReal(Global(v_fullscreen), 0);
    frame.Line(43);
    Do(self, other, f_window_set_size, {Global(v_reso_width), Global(v_reso_height)});
    frame.Line(44);
    Do(self, other, f_window_set_fullscreen, {Global(v_fullscreen)});
    frame.Line(45);
    // GUI drawing uses these 256 by 144 units whatever the window size, so x 128 is the middle.
    Do(self, other, f_display_set_gui_size, {Num(256), Num(144)});
    frame.Line(46);
    {
        Temp caption("Sprindle");
        DoDirect(self, other, d_window_set_caption, {caption.get()});
    }
    frame.Line(47);
    Do(self, other, f_window_set_color, {Num(GameColour(self, other))});
    frame.Line(55);
    // Two sounds can play at once. The looping sound below has a high priority, so that it keeps
    // its channel when others compete.
    Do(self, other, f_audio_channel_num, {Num(2)});
    frame.Line(56);
    Do(self, other, f_audio_play_sound, {Num(0), Num(2000), Num(1)});
    frame.Line(61);
    {
        Temp folder;
        SaveFolder(self, folder.get());
        // The folder is made before the load below needs it.
        if (!CallTruth(self, other, f_directory_exists, {folder.get()}))
            Do(self, other, f_directory_create, {folder.get()});
    }
    frame.Line(63);
    {
        Temp ignored;
        // Sets v_fMain, so it must run before any text is drawn with that font. The null list is
        // allowed because the script reads no arguments.
        kzl_Script_extract_texture_font(self, other, ignored.get(), 0, nullptr);
    }
    frame.Line(73);
    // Sets alarm 1 to one step, so the window is centred after the new size has had time to take
    // effect.
    SetRealVar(self, b_alarm, 1, 1);
    frame.Line(75);
    {
        Temp folder, name;
        SaveArguments(self, folder.get(), name.get());
        ScriptValue* list[] = {folder.get(), name.get()};
        Temp ignored;
        // Comes after the defaults, since assignments made later would overwrite whatever the load
        // restores into the same variables.
        kzl_Script_savegame_file_load_special(self, other, ignored.get(), 2, list);
    }
}

void kzl_Object_oVariableControl_Alarm_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Alarm_0");
    frame.Line(3);
    Increment(Slot(self, v_second));
    frame.Line(5);
    // The wrap comes after 60, not at it: 00.59 is followed by 00.60 and then 01.01. Restarting at
    // 1 keeps the total right, as that tick is the 61st second.
    if (Greater(Slot(self, v_second), Num(60).get())) {
        frame.Line(7);
        AssignReal(Slot(self, v_second), 1);
        frame.Line(8);
        Increment(Slot(self, v_minute));
    }
    frame.Line(11);
    Temp steps;
    // An alarm fires once, so the clock runs on only because it is set again here, 60 steps ahead.
    Seconds(self, other, steps.get(), 1);
    Set(self, b_alarm, steps.get(), 0);
}

void kzl_Object_oVariableControl_Alarm_1(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Alarm_1");
    frame.Line(3);
    Do(self, other, f_window_center, {});
}

void kzl_Object_oVariableControl_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Step_0");
    frame.Line(8);
    if (DirectReal(self, other, d_keyboard_check, {Num(kVkEscape)}) > 0.5) {
        // Mode 2 with room 0 asks the transition object for the change, so the menu appears from
        // behind the cover. It needs a live instance of that object.
        I64 mode(2);
        Num room(0);
        ScriptValue* list[] = {mode.get(), room.get()};
        Temp ignored;
        kzl_Script_slide_transitions(self, other, ignored.get(), 2, list);
    }
    frame.Line(15);
    // Hides the system pointer; sprite 5 is drawn in its place.
    Do(self, other, f_window_set_cursor, {Num(kCrNone)});
    frame.Line(16);
    SetRealVar(self, b_cursor_sprite, 5);
    frame.Line(18);
    // The seconds script counts 60 steps to a second, so timers would drift at another speed. The
    // current speed is read first, so the setter runs just when it differs.
    if (!Equal(Num(CallReal(self, other, f_game_get_speed, {Num(0)})).get(), Num(60).get()))
        Do(self, other, f_game_set_speed, {Num(60), Num(0)});
    frame.Line(19);
    SetRealVar(self, b_room_speed, 60);
    frame.Line(22);
    {
        Temp guiWidth, guiHeight;
        Call(self, other, guiWidth.get(), f_display_get_gui_width, {});
        Call(self, other, guiHeight.get(), f_display_get_gui_height, {});
        if (!Equal(Global(v_reso_width), guiWidth.get()) || !Equal(Global(v_reso_height), guiHeight.get())) {
            frame.Line(24);
            Do(self, other, f_window_set_size, {Global(v_reso_width), Global(v_reso_height)});
        }
    }
    frame.Line(28);
    {
        Temp fullscreen;
        Call(self, other, fullscreen.get(), f_window_get_fullscreen, {});
        // The global decides: writing v_fullscreen is enough to switch, and a change made to the
        // window by other means is undone on the next step.
        if (!Equal(Global(v_fullscreen), fullscreen.get())) {
            frame.Line(30);
            Do(self, other, f_window_set_fullscreen, {Global(v_fullscreen)});
        }
    }
    frame.Line(33);
    Temp minutePrefix("");
    frame.Line(34);
    Temp secondPrefix("");
    frame.Line(35);
    if (Less(Slot(self, v_second), Num(10).get())) {
        // The old value is cleared before the new string is made in its place. With minute 2 and
        // second 7 both prefixes become 0 and the text is 02.07.
        secondPrefix.Clear();
        MakeStringValue(secondPrefix.get(), "0");
    }
    frame.Line(36);
    if (Less(Slot(self, v_minute), Num(10).get())) {
        minutePrefix.Clear();
        MakeStringValue(minutePrefix.get(), "0");
    }
    frame.Line(38);
    Temp room;
    Get(self, b_room, room.get());
    // Rooms 0 and 1 are not timed. Room 2 uses entry 0, and room 31 uses entry 29, the last one
    // filled in Create.
    if (Greater(room.get(), Num(1).get())) {
        Temp index;
        SubtractValueInt(index.get(), room.get(), 2);
        Temp minute, second;
        Call(self, other, minute.get(), f_string, {Slot(self, v_minute)});
        Call(self, other, second.get(), f_string, {Slot(self, v_second)});
        Temp dot(".");
        Temp a, b, c, text;
        AddValues(a.get(), minutePrefix.get(), minute.get());
        AddValues(b.get(), a.get(), dot.get());
        AddValues(c.get(), b.get(), secondPrefix.get());
        AddValues(text.get(), c.get(), second.get());
        // Rewritten on each step, so the entry keeps the last time reached when the room is left,
        // and entering the room again starts it over.
        Do(self, other, f_ds_list_set, {Global(v_time), index.get(), text.get()});
    }
}

void kzl_Object_oVariableControl_Other_4(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Other_4");
    frame.Line(3);
    // Runs at room start. Setting the alarm as well discards what was left of the previous
    // countdown, so the first tick comes a full second later; it is also what first starts the
    // clock, since Create doesn't set alarm 0.
    AssignReal(Slot(self, v_minute), 0);
    frame.Line(4);
    AssignReal(Slot(self, v_second), 0);
    frame.Line(6);
    Temp steps;
    Seconds(self, other, steps.get(), 1);
    Set(self, b_alarm, steps.get(), 0);
}

void kzl_Object_oVariableControl_Draw_72(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Draw_72");
    frame.Line(3);
    // Set at the beginning of drawing and removed in Draw_77 after it, so what is drawn in between
    // goes through shader 0.
    DoDirect(self, other, d_shader_set, {Num(0)});
}

void kzl_Object_oVariableControl_Draw_77(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Draw_77");
    frame.Line(3);
    // Resets just when shader 0 is still the current one, leaving another shader alone.
    if (Equal(Num(CallReal(self, other, f_shader_current, {})).get(), Num(0).get()))
        DoDirect(self, other, d_shader_reset, {});
}

void kzl_Object_oVariableControl_Draw_64(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_Draw_64");
    Temp room;
    Get(self, b_room, room.get());
    // The same limit as in Step; without it, room 1 would look up entry -1.
    if (!Greater(room.get(), Num(1).get()))
        return;
    frame.Line(5);
    {
        Num colour(GameColour(self, other)), left(0), top(0);
        ScriptValue* list[] = {colour.get(), Global(v_fMain), left.get(), top.get()};
        Temp ignored;
        // Must precede the panel, which measures its texts in this font. Zeros align text to the
        // left and top.
        kzl_Script_draw_set_text(self, other, ignored.get(), 4, list);
    }
    frame.Line(7);
    Temp index;
    SubtractValueInt(index.get(), room.get(), 2);
    Temp timer, seeds;
    {
        Temp entry;
        Call(self, other, entry.get(), f_ds_list_find_value, {Global(v_time), index.get()});
        Call(self, other, timer.get(), f_string, {entry.get()});
    }
    Call(self, other, seeds.get(), f_string, {Global(v_seeds)});
    // Drawn before the two texts, which it would otherwise cover.
    DrawHudBacking(self, other, timer.get(), seeds.get());
    frame.Line(10);
    Do(self, other, f_draw_text, {Num(8), Num(8), timer.get()});
    frame.Line(12);
    Do(self, other, f_draw_text, {Num(8), Num(17), seeds.get()});
    frame.Line(14);
    // White leaves later drawing untinted, as the colour set here would carry over.
    Do(self, other, f_draw_set_colour, {Num(kCWhite)});
}

void kzl_Object_oVariableControl_CleanUp_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oVariableControl_CleanUp_0");
    frame.Line(3);
    // Lists are not freed automatically. The handle in v_time is invalid from here on, until
    // Create makes a new list.
    Do(self, other, f_ds_list_destroy, {Global(v_time)});
}
