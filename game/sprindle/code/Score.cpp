// oScore: the seed count and the times of up to 30 level rooms; Q returns to the menu.
#include "GameEvents.h"
#include "Kzl.h"

using namespace kzl;

namespace {

// Loads the saved game and prints the results as a fixed grid. Create hands the load script a
// folder and a file name, Draw_64 reads the globals v_time and v_seeds afresh on each draw, and
// Step polls the key. v_time must already hold a live list, as nothing here creates one.
constexpr double kKeyQ = 81;
constexpr double kCWhite = 16777215;

void DrawEntry(CInstance* self, CInstance* other, double x, double y, double index)
{
    Temp entry;
    Call(self, other, entry.get(), f_ds_list_find_value, {Global(v_time), Num(index)});
    Do(self, other, f_draw_text, {Num(x), Num(y), entry.get()});
}

} // namespace

void kzl_Object_oScore_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oScore_Create_0");
    frame.Line(3);
    Temp folder;
    SaveFolder(self, folder.get());
    Temp name(kSaveName);
    // The array borrows pointers from folder and name, so both must outlive the call below.
    ScriptValue* list[] = {folder.get(), name.get()};
    Temp ignored;
    kzl_Script_savegame_file_load_special(self, other, ignored.get(), 2, list);
}

void kzl_Object_oScore_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oScore_Step_0");
    frame.Line(3);
    if (DirectReal(self, other, d_keyboard_check, {Num(kKeyQ)}) > 0.5)
        Do(self, other, f_room_goto, {Num(0)});
}

void kzl_Object_oScore_Draw_64(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oScore_Draw_64");
    frame.Line(3);
    {
        // Centred alignment stays set for the whole event, so each x below is the middle of its
        // text.
        Num colour(DirectReal(self, other, d_make_colour_rgb, {Num(7), Num(24), Num(33)})), centre(1), middle(1);
        ScriptValue* list[] = {colour.get(), Global(v_fMain), centre.get(), middle.get()};
        Temp ignored;
        kzl_Script_draw_set_text(self, other, ignored.get(), 4, list);
    }
    frame.Line(5);
    {
        Temp seeds, label("Seeds: "), text;
        // The number becomes text first, because joining a string to a number is an error in the
        // script language.
        Call(self, other, seeds.get(), f_string, {Global(v_seeds)});
        AddValues(text.get(), label.get(), seeds.get());
        Do(self, other, f_draw_text, {Num(128), Num(11), text.get()});
    }
    frame.Line(7);
    for (double i = 0; i < 10; ++i) {
        // Row 3 sits at 60.8 and shows entries 3, 13 and 23; the last row, at 118.4, stays above
        // the exit line.
        const double y = i * 9.6 + 32;
        frame.Line(9);
        DrawEntry(self, other, 64, y, i);
        frame.Line(10);
        DrawEntry(self, other, 128, y, i + 10);
        frame.Line(11);
        DrawEntry(self, other, 192, y, i + 20);
        frame.Line(7);
    }
    frame.Line(14);
    {
        Temp text(" Exit with [Q]");
        Do(self, other, f_draw_text, {Num(128), Num(139), text.get()});
    }
    frame.Line(15);
    Do(self, other, f_draw_set_colour, {Num(kCWhite)});
}
