// oMenuMain: the intro (the title scrolls down while the tune plays) and the menu of
// Resume game, New game, Score and Exit game, moved with W and S, chosen with E.
#include "GameEvents.h"
#include "Kzl.h"
#include "RefArray.h"

using namespace kzl;

namespace {

// Works as a small state machine held in instance variables. Create picks the intro or the menu
// from the global started flag and builds the menu array. Step then either advances the intro and
// returns, or turns key presses into alarms and a committed choice and acts on that choice. The
// two alarm events move menu_cursor, and the draw event shows the state the others left. An item's
// array index is its identity throughout: Step picks the action by index and drawing puts the
// highest index at the top, so these must change together.
constexpr double kKeyW = 87;
constexpr double kKeyS = 83;
constexpr double kKeyE = 69;
constexpr double kCWhite = 16777215;
constexpr double kCursorSound = 4;

// The runner keeps red in the low byte, so 7, 24, 33 gives 7 + 24 * 256 + 33 * 65536 = 2168839.
double Rgb(CInstance* self, CInstance* other, double r, double g, double b)
{
    return DirectReal(self, other, d_make_colour_rgb, {Num(r), Num(g), Num(b)});
}

// Stores the runner's answer under the given variable. Step refreshes it every time, so a press
// reads as true for one step and a held key does not repeat.
void Pressed(CInstance* self, CInstance* other, GameVar variable, double key)
{
    Temp value;
    Call(self, other, value.get(), f_keyboard_check_pressed, {Num(key)});
    Assign(Slot(self, variable), value.get());
}

void SaveFile(CInstance* self, ScriptValue* out)
{
    Temp folder;
    SaveFolder(self, folder.get());
    Temp name(kSaveName);
    AddValues(out, folder.get(), name.get());
}

// Writes through a pointer into the menu array itself. If no element comes back, the item is left
// out without an error.
void SetItem(CInstance* self, int32_t index, const char* text)
{
    ScriptValue* element = GetArrayElementForWrite(Slot(self, v_menu), index);
    if (!element)
        return;
    Temp value(text);
    Assign(element, value.get());
}

void Seconds(CInstance* self, CInstance* other, ScriptValue* out, ScriptValue* n)
{
    ScriptValue* list[] = {n};
    kzl_Script_seconds(self, other, out, 1, list);
}

// The last argument turns looping off. The intro depends on that, as it waits for its tune to stop
// playing.
void PlaySound(CInstance* self, CInstance* other, ScriptValue* sound, double priority)
{
    Do(self, other, f_audio_play_sound, {sound, Num(priority), Num(0)});
}

// One scale serves both axes, and the same colour at all four corners gives flat text. The final 1
// is full opacity.
void DrawText(CInstance* self, CInstance* other, ScriptValue* x, ScriptValue* y, ScriptValue* text, double scale,
              ScriptValue* colour)
{
    Do(self, other, f_draw_text_transformed_color,
       {x, y, text, Num(scale), Num(scale), Num(0), colour, colour, colour, colour, Num(1)});
}

} // namespace

void kzl_Object_oMenuMain_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oMenuMain_Create_0");
    frame.Line(3);
    // Once the intro has set started, coming back to the menu goes straight to the items with the
    // keys enabled.
    if (Equal(Global(v_started), Num(0).get())) {
        frame.Line(5);
        AssignReal(Slot(self, v_cutscene), 1);
        frame.Line(6);
        AssignReal(Slot(self, v_scroll_y), 0);
        frame.Line(7);
        {
            Temp title("Sprindle");
            Assign(Slot(self, v_scroll_text), title.get());
        }
        frame.Line(8);
        AssignReal(Slot(self, v_menu_control), 0);
    } else {
        frame.Line(12);
        AssignReal(Slot(self, v_cutscene), 0);
        frame.Line(13);
        AssignReal(Slot(self, v_menu_control), 1);
    }
    frame.Line(16);
    Assign(Slot(self, v_menu_font), Global(v_fMain));
    frame.Line(17);
    // No item has index -1, so Step reads it as nothing chosen yet.
    AssignReal(Slot(self, v_menu_committed), -1);
    frame.Line(18);
    // Step passes this through the seconds script, and the result becomes the alarm count between
    // a key press and the cursor's move.
    AssignReal(Slot(self, v_wait), 0.1);
    frame.Line(19);
    AssignReal(Slot(self, v_cSound), 6);
    frame.Line(21);
    Pressed(self, other, v_key_u, kKeyW);
    frame.Line(22);
    Pressed(self, other, v_key_d, kKeyS);
    frame.Line(24);
    Temp file;
    SaveFile(self, file.get());
    if (CallTruth(self, other, f_file_exists, {file.get()})) {
        frame.Line(26);
        // Only index 3 depends on the save file. Items 2, 1 and 0 keep their meaning either way,
        // so Step needs no second table: the menu has four entries with a save and three without.
        SetItem(self, 3, "Resume game");
        frame.Line(27);
        SetItem(self, 2, "New game");
        frame.Line(28);
        SetItem(self, 1, "Score");
    } else {
        frame.Line(32);
        SetItem(self, 2, "New game");
        frame.Line(33);
        SetItem(self, 1, "Score");
    }
    frame.Line(35);
    SetItem(self, 0, "Exit game");
    frame.Line(37);
    {
        Temp length;
        Call(self, other, length.get(), f_array_length_1d, {Slot(self, v_menu)});
        Assign(Slot(self, v_menu_items), length.get());
    }
    frame.Line(38);
    {
        Temp length, last;
        Call(self, other, length.get(), f_array_length_1d, {Slot(self, v_menu)});
        SubtractValueInt(last.get(), length.get(), 1);
        // The highest index is the top row, so the cursor starts on Resume game (3) when there is
        // a save and on New game (2) when there is not.
        Assign(Slot(self, v_menu_cursor), last.get());
    }
}

void kzl_Object_oMenuMain_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oMenuMain_Step_0");
    frame.Line(3);
    Pressed(self, other, v_key_u, kKeyW);
    frame.Line(4);
    Pressed(self, other, v_key_d, kKeyS);
    frame.Line(5);
    Pressed(self, other, v_key_e, kKeyE);
    frame.Line(6);
    {
        Temp any;
        CallDirect(self, other, any.get(), d_keyboard_check, {Num(1)});
        Assign(Slot(self, v_key_any), any.get());
    }
    frame.Line(8);
    if (!Equal(Slot(self, v_cutscene), Num(0).get())) {
        frame.Line(10);
        const double scrollEnd = 72;
        frame.Line(11);
        // Halves are exact in floating point, so the equality tests below do hit: the title
        // reaches 71 after 142 steps and 72 after 144. A step such as 0.1 could pass 71 without
        // ever equalling it.
        if (Less(Slot(self, v_scroll_y), Num(scrollEnd).get()))
            AddAssignReal(Slot(self, v_scroll_y), 0.5);
        frame.Line(13);
        // The position is 71 for a single step, so the tune starts once. It has to start before
        // the title arrives, or the playing test below would end the intro at once.
        if (Equal(Slot(self, v_scroll_y), Num(scrollEnd - 1).get()))
            PlaySound(self, other, Slot(self, v_cSound), 1000);
        frame.Line(15);
        const bool arrived = Equal(Slot(self, v_scroll_y), Num(scrollEnd).get()) &&
                             !CallTruth(self, other, f_audio_is_playing, {Slot(self, v_cSound)});
        // A key ends the intro at any point. Before 71 the tune is then never started; after that
        // it plays on over the menu, as nothing here stops it.
        if (arrived || Truth(Slot(self, v_key_any))) {
            frame.Line(17);
            AssignReal(Slot(self, v_menu_control), 1);
            frame.Line(18);
            AssignReal(Slot(self, v_cutscene), 0);
            frame.Line(19);
            AssignReal(Global(v_started), 1);
        }
        // Leaving here keeps the key that ended the intro from also choosing an item: by the next
        // step its press is over.
        return;
    }
    frame.Line(24);
    if (Truth(Slot(self, v_menu_control))) {
        frame.Line(26);
        // The cursor moves only when the alarm fires. A second press before then sets the same
        // alarm again, so a quick double press moves one item. W and S together set both alarms,
        // and their +1 and -1 cancel out.
        if (Truth(Slot(self, v_key_u))) {
            Temp steps;
            Seconds(self, other, steps.get(), Slot(self, v_wait));
            Set(self, b_alarm, steps.get(), 0);
        }
        frame.Line(27);
        if (Truth(Slot(self, v_key_d))) {
            Temp steps;
            Seconds(self, other, steps.get(), Slot(self, v_wait));
            Set(self, b_alarm, steps.get(), 1);
        }
        frame.Line(28);
        if (Truth(Slot(self, v_key_e))) {
            frame.Line(30);
            PlaySound(self, other, Num(6).get(), 100);
            frame.Line(31);
            // Takes the cursor's value now, because an alarm set just before may still move the
            // cursor. The choice is acted on further down in this same step.
            Assign(Slot(self, v_menu_committed), Slot(self, v_menu_cursor));
            frame.Line(32);
            AssignReal(Slot(self, v_menu_control), 0);
        }
    }
    frame.Line(36);
    ScriptValue* committed = Slot(self, v_menu_committed);
    if (Equal(committed, Num(-1).get()))
        return;
    Temp folder;
    SaveFolder(self, folder.get());
    Temp name(kSaveName);
    // The numbers are the array indexes given in Create. Folder and name go in separately because
    // the load script joins them itself.
    if (Equal(committed, Num(3).get())) {
        frame.Line(40);
        ScriptValue* list[] = {folder.get(), name.get()};
        Temp ignored;
        kzl_Script_savegame_file_load(self, other, ignored.get(), 2, list);
    } else if (Equal(committed, Num(1).get())) {
        frame.Line(43);
        I64 mode(1);
        ScriptValue* list[] = {mode.get()};
        Temp ignored;
        kzl_Script_slide_transitions(self, other, ignored.get(), 1, list);
    } else if (Equal(committed, Num(0).get())) {
        frame.Line(46);
        DoDirect(self, other, d_game_end, {});
    } else {
        // Index 2, New game, is the one item the tests above leave over.
        frame.Line(49);
        {
            // The delete also matters to savegame_file_write: after a failed read it refuses to
            // save for as long as the old file exists.
            Temp file;
            AddValues(file.get(), folder.get(), name.get());
            Do(self, other, f_file_delete, {file.get()});
        }
        frame.Line(50);
        AssignReal(Global(v_seeds), 0);
        frame.Line(51);
        AssignReal(Global(v_placeanywhere), 0);
        frame.Line(52);
        {
            Num count(30);
            Temp text("00.00");
            // savegame_file_write stores this list under ROOT, so what it holds from here on goes
            // into the next save.
            ScriptValue* list[] = {Global(v_time), count.get(), text.get()};
            Temp ignored;
            kzl_Script_fill_list(self, other, ignored.get(), 3, list);
        }
        frame.Line(53);
        I64 mode(2);
        // The same mode and room that savegame_file_load falls back to when it has no usable save.
        Num room(2);
        ScriptValue* list[] = {mode.get(), room.get()};
        Temp ignored;
        kzl_Script_slide_transitions(self, other, ignored.get(), 2, list);
    }
}

// Cursor up: from the top item round to the bottom one.
void kzl_Object_oMenuMain_Alarm_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oMenuMain_Alarm_0");
    frame.Line(3);
    PlaySound(self, other, Num(kCursorSound).get(), 100);
    frame.Line(4);
    AddAssignInt(Slot(self, v_menu_cursor), 1);
    frame.Line(5);
    // With four items, going up from 3 gives 4, which is not less than 4, so the cursor becomes 0.
    if (!Less(Slot(self, v_menu_cursor), Slot(self, v_menu_items)))
        AssignReal(Slot(self, v_menu_cursor), 0);
}

// Cursor down: from the bottom item round to the top one.
void kzl_Object_oMenuMain_Alarm_1(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oMenuMain_Alarm_1");
    frame.Line(3);
    PlaySound(self, other, Num(kCursorSound).get(), 100);
    frame.Line(4);
    {
        Temp lower;
        SubtractValueInt(lower.get(), Slot(self, v_menu_cursor), 1);
        Assign(Slot(self, v_menu_cursor), lower.get());
    }
    frame.Line(5);
    // Going down from 0 gives -1, which becomes the last index, 3 with four items.
    if (Less(Slot(self, v_menu_cursor), Num(0).get())) {
        Temp last;
        SubtractValueInt(last.get(), Slot(self, v_menu_items), 1);
        Assign(Slot(self, v_menu_cursor), last.get());
    }
}

void kzl_Object_oMenuMain_Draw_64(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oMenuMain_Draw_64");
    frame.Line(3);
    // The intro's rectangle below repeats 256 and 144 by hand, so a new size has to be changed in
    // both places.
    Do(self, other, f_display_set_gui_size, {Num(256), Num(144)});
    frame.Line(4);
    {
        Temp value;
        Call(self, other, value.get(), f_display_get_gui_width, {});
        Assign(Slot(self, v_gui_width), value.get());
    }
    frame.Line(5);
    {
        Temp value;
        Call(self, other, value.get(), f_display_get_gui_height, {});
        Assign(Slot(self, v_gui_height), value.get());
    }
    const double guiWidth = Real(Slot(self, v_gui_width));
    const double guiHeight = Real(Slot(self, v_gui_height));
    frame.Line(7);
    if (!Equal(Slot(self, v_cutscene), Num(0).get())) {
        frame.Line(9);
        {
            Num colour(Rgb(self, other, 224, 248, 207)), centre(1), middle(1);
            ScriptValue* list[] = {colour.get(), Slot(self, v_menu_font), centre.get(), middle.get()};
            Temp ignored;
            kzl_Script_draw_set_text(self, other, ignored.get(), 4, list);
        }
        frame.Line(10);
        // The call takes no colour of its own and fills with the current draw colour, so the text
        // setup has to come first.
        DoDirect(self, other, d_draw_rectangle, {Num(0), Num(0), Num(256), Num(144), Num(0)});
        frame.Line(11);
        AssignReal(Slot(self, v_c), Rgb(self, other, 7, 24, 33));
        frame.Line(12);
        DrawText(self, other, Num(guiWidth * 0.5), Slot(self, v_scroll_y), Slot(self, v_scroll_text), 2,
                 Slot(self, v_c));
    } else {
        frame.Line(16);
        Temp count;
        Call(self, other, count.get(), f_array_length_1d, {Slot(self, v_menu)});
        const double n = Real(count.get());
        frame.Line(17);
        const double spacing = 10;
        frame.Line(18);
        // With four items y0 is 72 + 1.5 * 10 = 87. Rows are 12 apart, so index 3 lands on 87 - 36
        // + 24 = 75 and index 0 on 111. With three items the rows run from 82 to 106.
        const double y0 = guiHeight / 2 + ((n - 1) / 2) * spacing;
        frame.Line(19);
        Temp i;
        // Counts down while k counts the passes. Both come from the length of the same array, so
        // the last row drawn is index 0.
        SubtractValueInt(i.get(), Slot(self, v_menu_items), 1);
        frame.Line(21);
        {
            Num white(kCWhite), centre(1), bottom(2);
            ScriptValue* list[] = {white.get(), Slot(self, v_menu_font), centre.get(), bottom.get()};
            Temp ignored;
            kzl_Script_draw_set_text(self, other, ignored.get(), 4, list);
        }
        for (double k = 0; k < n; ++k) {
            frame.Line(24);
            AssignReal(Slot(self, v_lty), y0 - Real(i.get()) * (spacing + 2) + 24);
            frame.Line(25);
            // Set afresh on every pass, or the cursor row's darker colour would carry over to the
            // rows below it.
            AssignReal(Slot(self, v_c), Rgb(self, other, 48, 104, 80));
            frame.Line(26);
            {
                Temp title("Sprindle");
                Assign(Slot(self, v_txt), title.get());
            }
            frame.Line(27);
            AssignReal(Slot(self, v_ty), guiHeight * 0.3);
            frame.Line(28);
            // Being inside the loop, the title is drawn once per item, each time at the same
            // place: 144 * 0.3 = 43.2 down.
            DrawText(self, other, Num(guiWidth * 0.5), Slot(self, v_ty), Slot(self, v_txt), 2, Slot(self, v_c));
            frame.Line(30);
            if (Equal(Slot(self, v_menu_cursor), i.get()))
                AssignReal(Slot(self, v_c), Rgb(self, other, 7, 24, 33));
            frame.Line(31);
            {
                Temp item;
                if (ScriptValue* element = ArrayElementAt(Slot(self, v_menu), static_cast<int32_t>(Real(i.get()))))
                    CopyValue(item.get(), element);
                DrawText(self, other, Num(guiWidth * 0.5), Slot(self, v_lty), item.get(), 1, Slot(self, v_c));
            }
            frame.Line(32);
            AddAssignInt(i.get(), -1);
        }
    }
    frame.Line(36);
    // The draw colour is shared by the whole runner, so it is put back to white for whatever draws
    // next.
    Do(self, other, f_draw_set_colour, {Num(kCWhite)});
}
