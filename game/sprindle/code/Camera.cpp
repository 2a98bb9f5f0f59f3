// oCamera: drives view 0, eases towards the player by a sixth of the distance per
// step, stays inside the room, and every 7.5 steps deactivates the walls and
// reactivates instances by region.
#include "GameEvents.h"
#include "Kzl.h"

using namespace kzl;

namespace {

// Object numbers as the rest of this file uses them: kPlayer is stored in v_follow, which Step
// then tests and reads x and y through, and kWall is what the alarm deactivates. Both must stay in
// step with the numbering of the game's objects.
constexpr double kPlayer = 7;
constexpr double kWall = 8;

// Calls the seconds script as a function with one argument: the script takes an array of value
// pointers, so n is wrapped in a Num that lives until the call returns. The result lands in out,
// which the caller supplies. For 0.125 it is the 7.5 steps both alarms are set to.
void Seconds(CInstance* self, CInstance* other, ScriptValue* out, double n)
{
    Num count(n);
    ScriptValue* list[] = {count.get()};
    kzl_Script_seconds(self, other, out, 1, list);
}

// Asks the camera in v_cam for one of its dimensions through the function passed as size and
// stores half of it in the slot out. Create must therefore have set v_cam and the view size
// already: 256 by 144 gives halves of 128 and 72.
void ViewHalf(CInstance* self, CInstance* other, GameVar out, Fn size)
{
    Temp value;
    Call(self, other, value.get(), size, {Slot(self, v_cam)});
    Temp half;
    MultiplyValueReal(half.get(), value.get(), 0.5);
    Assign(Slot(self, out), half.get());
}

} // namespace

void kzl_Object_oCamera_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oCamera_Create_0");
    frame.Line(3);
    {
        Temp camera;
        Get(self, b_view_camera, camera.get(), 0);
        Assign(Slot(self, v_cam), camera.get());
    }
    frame.Line(4);
    SetRealVar(self, b_view_enabled, 1, 0);
    frame.Line(5);
    Do(self, other, f_view_set_visible, {Num(0), Num(1)});
    frame.Line(6);
    // Has to come before the two ViewHalf calls, which read the size back from the camera.
    Do(self, other, f_camera_set_view_size, {Slot(self, v_cam), Num(256), Num(144)});
    frame.Line(7);
    // Four times the view: every pixel of the game is a 4 x 4 block on screen.
    Do(self, other, f_window_set_size, {Num(1024), Num(576)});
    frame.Line(9);
    AssignReal(Slot(self, v_follow), kPlayer);
    frame.Line(11);
    ViewHalf(self, other, v_view_w_half, f_camera_get_view_width);
    frame.Line(12);
    ViewHalf(self, other, v_view_h_half, f_camera_get_view_height);
    frame.Line(13);
    {
        // Aims at the camera's own start position, so that Step has a target to ease towards even
        // if no player exists yet.
        Temp start;
        Get(self, b_xstart, start.get());
        Assign(Slot(self, v_xTo), start.get());
    }
    frame.Line(14);
    {
        Temp start;
        Get(self, b_ystart, start.get());
        Assign(Slot(self, v_yTo), start.get());
    }
    frame.Line(16);
    Temp steps;
    Seconds(self, other, steps.get(), 0.125);
    Set(self, b_alarm, steps.get(), 0);
}

void kzl_Object_oCamera_Alarm_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oCamera_Alarm_0");
    frame.Line(3);
    // Walls go first and the region call follows; the other way round, this would switch off again
    // the walls that had just been activated.
    Do(self, other, f_instance_deactivate_object, {Num(kWall)});
    frame.Line(12);
    Do(self, other, f_instance_activate_region,
       {Num(Real(Global(v_camera_left)) - 960), Num(Real(Global(v_camera_top)) - 144),
        Num(Real(Global(v_camera_right)) + 960), Num(Real(Global(v_camera_bottom)) + 144), Num(0)});
    frame.Line(14);
    Temp steps;
    // An alarm runs out once, so the handler sets it again to keep the cycle going.
    Seconds(self, other, steps.get(), 0.125);
    Set(self, b_alarm, steps.get(), 0);
}

void kzl_Object_oCamera_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oCamera_Step_0");
    frame.Line(3);
    // In room 0 the camera neither eases nor moves the view.
    if (Equal(Num(GetReal(self, b_room)).get(), Num(0).get()))
        return;
    frame.Line(5);
    // Without a player the block is skipped and the last target stays, so the camera settles where
    // the player was last seen.
    if (DirectReal(self, other, d_instance_exists, {Num(Whole(Slot(self, v_follow)))}) > 0.5) {
        const int32_t follow = static_cast<int32_t>(Whole(Slot(self, v_follow)));
        frame.Line(7);
        {
            Temp value;
            GetOf(follow, b_x, value.get());
            Assign(Slot(self, v_xTo), value.get());
        }
        frame.Line(8);
        {
            Temp value;
            GetOf(follow, b_y, value.get());
            Assign(Slot(self, v_yTo), value.get());
        }
    }
    frame.Line(12);
    // The step is a sixth of what is left, so it shrinks on approach: from 100 towards 160 x goes
    // to 110, then to about 118.3.
    SetRealVar(self, b_x, GetReal(self, b_x) + (Real(Slot(self, v_xTo)) - GetReal(self, b_x)) / 6);
    frame.Line(13);
    SetRealVar(self, b_y, GetReal(self, b_y) + (Real(Slot(self, v_yTo)) - GetReal(self, b_y)) / 6);
    frame.Line(15);
    {
        Temp x, value;
        Get(self, b_x, x.get());
        // x is the centre of the view, so it keeps half a view from either edge: with a half of
        // 128 and a room 1000 wide it stays within 128 to 872.
        Num upper(GetReal(self, b_room_width) - Real(Slot(self, v_view_w_half)));
        Call(self, other, value.get(), f_clamp, {x.get(), Slot(self, v_view_w_half), upper.get()});
        Set(self, b_x, value.get());
    }
    frame.Line(16);
    {
        Temp y, value;
        Get(self, b_y, y.get());
        // The same limit vertically: with a half of 72, a room 144 high leaves 72 as the one
        // possible y.
        Num upper(GetReal(self, b_room_height) - Real(Slot(self, v_view_h_half)));
        Call(self, other, value.get(), f_clamp, {y.get(), Slot(self, v_view_h_half), upper.get()});
        Set(self, b_y, value.get());
    }
    frame.Line(23);
    // The view is placed by its top left corner, hence the halves taken off the centre: a clamped
    // x of 128 puts the left edge at 0. Running after both clamps keeps the view from showing what
    // lies beyond the room.
    Do(self, other, f_camera_set_view_pos,
       {Slot(self, v_cam), Num(GetReal(self, b_x) - Real(Slot(self, v_view_w_half))),
        Num(GetReal(self, b_y) - Real(Slot(self, v_view_h_half)))});
}
