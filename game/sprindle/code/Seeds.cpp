// Planting spots, sprouts growing their vines, and the mega seed.
#include "GameEvents.h"
#include "Kzl.h"

using namespace kzl;

namespace {

// Grows vines on a timer and hands out a one-time reward through globals. A sprout's Create arms
// alarm 0, and the alarm event places a piece, moves the sprout and rearms itself until v_height
// runs out. For oUltraseed, the built-in visible flag doubles as the record of the pickup: Step
// clears it and Draw_64 tests it.
constexpr double kPlayer = 7;
constexpr double kVine = 13;
constexpr double kGrownSprite = 10;

void Seconds(CInstance* self, CInstance* other, ScriptValue* out, double n)
{
    Num count(n);
    ScriptValue* list[] = {count.get()};
    kzl_Script_seconds(self, other, out, 1, list);
}

// Goes through the seconds script, so 0.7 becomes 42 steps and 1.2 becomes 72. Setting alarm 0
// again replaces the countdown still running.
void SetAlarm(CInstance* self, CInstance* other, double seconds)
{
    Temp steps;
    Seconds(self, other, steps.get(), seconds);
    Set(self, b_alarm, steps.get(), 0);
}

} // namespace

void kzl_Object_oPlaceSeed_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oPlaceSeed_Create_0");
    frame.Line(3);
    // Higher depths are drawn further back, so this puts the spot behind instances with a smaller
    // depth.
    SetRealVar(self, b_depth, 299);
}

void kzl_Object_oSprout_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oSprout_Create_0");
    frame.Line(3);
    // Counts the moves left after the first piece: 8 gives nine vines, one per alarm while the
    // count falls from 8 to 0, and the sprout ends 144 pixels higher.
    AssignReal(Slot(self, v_height), 8);
    frame.Line(4);
    SetAlarm(self, other, 0.7);
}

// One vine piece where the sprout is, then the sprout moves a piece up.
void kzl_Object_oSprout_Alarm_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oSprout_Alarm_0");
    frame.Line(3);
    {
        Temp layer, vine;
        Get(self, b_layer, layer.get());
        Call(self, other, vine.get(), f_instance_create_layer,
             {Num(GetReal(self, b_x)), Num(GetReal(self, b_y)), layer.get(), Num(kVine)});
    }
    frame.Line(4);
    // Must follow the creation above, otherwise the first piece would miss the sprout's starting
    // place.
    SetRealVar(self, b_y, GetReal(self, b_y) - 16);
    frame.Line(6);
    Temp left;
    SubtractValueInt(left.get(), Slot(self, v_height), 1);
    // Tests the count before lowering it: 1 gives 0 and goes on, 0 gives -1 and ends the growth.
    if (Greater(left.get(), Num(-1).get())) {
        frame.Line(8);
        AddAssignReal(Slot(self, v_height), -1);
        frame.Line(9);
        SetAlarm(self, other, 1.2);
    } else {
        frame.Line(13);
        // No alarm is set on this path, which is what stops the growth.
        SetRealVar(self, b_sprite_index, kGrownSprite);
    }
}

void kzl_Object_oUltraseed_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oUltraseed_Create_0");
    frame.Line(3);
    SetRealVar(self, b_image_xscale, -1);
    frame.Line(4);
    SetRealVar(self, b_image_speed, 0);
}

void kzl_Object_oUltraseed_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oUltraseed_Step_0");
    frame.Line(3);
    if (!CallTruth(self, other, f_place_meeting, {Num(GetReal(self, b_x)), Num(GetReal(self, b_y)), Num(kPlayer)}))
        return;
    Temp visible;
    Get(self, b_visible, visible.get());
    // Without this test, each step of contact would add another 10 seeds.
    if (!Truth(visible.get()))
        return;
    frame.Line(5);
    AssignReal(Global(v_placeanywhere), 1);
    frame.Line(6);
    // The instance is hidden, not destroyed, because Draw_64 still needs it for the message.
    SetRealVar(self, b_visible, 0);
    frame.Line(7);
    AddAssignReal(Global(v_seeds), 10);
}

void kzl_Object_oUltraseed_Draw_64(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oUltraseed_Draw_64");
    frame.Line(3);
    Temp visible;
    Get(self, b_visible, visible.get());
    if (!Equal(visible.get(), Num(0).get()))
        return;
    frame.Line(5);
    {
        Num colour(DirectReal(self, other, d_make_colour_rgb, {Num(7), Num(24), Num(33)})), centre(1), middle(1);
        ScriptValue* list[] = {colour.get(), Global(v_fMain), centre.get(), middle.get()};
        Temp ignored;
        kzl_Script_draw_set_text(self, other, ignored.get(), 4, list);
    }
    frame.Line(6);
    Temp text("You found the Mega seed! \n You can plant seeds anywhere!");
    Do(self, other, f_draw_text, {Num(128), Num(32), text.get()});
}
