// The enemies: ants walking platforms, peppers firing projectiles, projectiles, and
// locusts flying when the player comes near.
#include "GameEvents.h"
#include "Kzl.h"
#include "WithStatement.h"

using namespace kzl;

namespace {

// Moves the enemies by adding a horizontal speed, kept in each instance's own hsp slot, to x once
// per step. Create events must run first, since they give hsp the value that the step events read.
// Ants probe ahead and turn before they move, while projectiles and locusts move first and then
// test the new position for something that destroys them. Peppers stay put and work from a
// repeating alarm that creates projectiles and sets their speed.
constexpr double kPlayer = 7;
constexpr double kWall = 8;
constexpr double kVine = 13;
constexpr double kProjectile = 19;

bool Meeting(CInstance* self, CInstance* other, double x, double y, double object)
{
    return CallTruth(self, other, f_place_meeting, {Num(x), Num(y), Num(object)});
}

double Sign(CInstance* self, CInstance* other, double value)
{
    return DirectReal(self, other, d_sign, {Num(value)});
}

void SetAlarm(CInstance* self, CInstance* other, double seconds)
{
    Num count(seconds);
    ScriptValue* list[] = {count.get()};
    Temp steps;
    kzl_Script_seconds(self, other, steps.get(), 1, list);
    // The explicit index 0 selects the first alarm; without it the access would be made with
    // kNoArrayIndex.
    Set(self, b_alarm, steps.get(), 0);
}

// The product is built in a temporary and then written back over the cell it was read from, so -1
// becomes 1.
void Reverse(CInstance* self)
{
    Temp reversed;
    MultiplyValueReal(reversed.get(), Slot(self, v_hsp), -1);
    Assign(Slot(self, v_hsp), reversed.get());
}

} // namespace

void kzl_Object_oAnt_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oAnt_Create_0");
    frame.Line(3);
    AssignReal(Slot(self, v_hsp), -1);
}

void kzl_Object_oAnt_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oAnt_Step_0");
    frame.Line(3);
    // Looks for ground one step ahead and one pixel down. At x 100 with hsp -1 it probes x 99, and
    // if no wall is there the ant turns instead of walking off the edge.
    if (!Meeting(self, other, GetReal(self, b_x) + Real(Slot(self, v_hsp)), GetReal(self, b_y) + 1, kWall)) {
        frame.Line(5);
        Reverse(self);
    }
    frame.Line(8);
    // Uses hsp as it stands after the ledge test, so a turn made there is already taken into
    // account.
    if (Meeting(self, other, GetReal(self, b_x) + Real(Slot(self, v_hsp)), GetReal(self, b_y), kWall)) {
        frame.Line(10);
        // Closes the gap to the wall pixel by pixel. With hsp 3 and contact 3 pixels ahead, x
        // advances by 2 and stops. With a speed of 1 or -1 the first probe already hits, so the
        // body does not run.
        while (!Meeting(self, other, GetReal(self, b_x) + Sign(self, other, Real(Slot(self, v_hsp))),
                        GetReal(self, b_y), kWall)) {
            frame.Line(12);
            SetRealVar(self, b_x, GetReal(self, b_x) + Sign(self, other, Real(Slot(self, v_hsp))));
            // The loop condition runs again next, so an error raised in it must be reported on its
            // own line.
            frame.Line(10);
        }
        frame.Line(14);
        Reverse(self);
    }
    frame.Line(17);
    SetRealVar(self, b_x, GetReal(self, b_x) + Real(Slot(self, v_hsp)));
    frame.Line(18);
    // The sprite is mirrored against the direction of travel: hsp -1 gives scale 1, and hsp 1
    // gives -1.
    SetRealVar(self, b_image_xscale, -Sign(self, other, Real(Slot(self, v_hsp))));
}

void kzl_Object_oPepper_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oPepper_Create_0");
    frame.Line(3);
    SetRealVar(self, b_image_speed, 1);
    frame.Line(4);
    SetAlarm(self, other, 1.2);
}

void kzl_Object_oPepper_Alarm_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oPepper_Alarm_0");
    frame.Line(3);
    // An alarm fires once, so it is set again here to keep the shots coming; the first delay, from
    // the create event, is shorter.
    SetAlarm(self, other, 4.5);
    frame.Line(5);
    Temp shot;
    {
        Temp layer;
        Get(self, b_layer, layer.get());
        Call(self, other, shot.get(), f_instance_create_layer,
             {Num(GetReal(self, b_x)), Num(GetReal(self, b_y)), layer.get(), Num(kProjectile)});
    }
    frame.Line(6);
    WithStatementState state;
    // Begin takes the addresses of self and other so that it can repoint them. Inside the loop
    // self is the new projectile, whose create event has already zeroed the hsp being written.
    if (WithStatement_Begin(&state, &self, &other, static_cast<int32_t>(Whole(shot.get()))) > 0) {
        do {
            frame.Line(8);
            AssignReal(Slot(self, v_hsp), -GetReal(self, b_image_xscale) * 2);
        } while (WithIterator_Next(&state, &self));
    }
    // Runs even when Begin found nothing to visit, and is handed the same two pointers that Begin
    // was given.
    WithIterator_End(&state, &self, &other);
}

void kzl_Object_oProjectile_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oProjectile_Create_0");
    frame.Line(3);
    AssignReal(Slot(self, v_hsp), 0);
    frame.Line(4);
    AssignReal(Slot(self, v_vsp), 0);
}

void kzl_Object_oProjectile_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oProjectile_Step_0");
    frame.Line(3);
    SetRealVar(self, b_x, GetReal(self, b_x) + Real(Slot(self, v_hsp)));
    frame.Line(4);
    SetRealVar(self, b_y, GetReal(self, b_y) + Real(Slot(self, v_vsp)));
    frame.Line(6);
    // Read after the move, so the contact tests apply to where the projectile now is.
    const double x = GetReal(self, b_x);
    const double y = GetReal(self, b_y);
    if (Meeting(self, other, x, y, kWall) || Meeting(self, other, x, y, kVine)) {
        frame.Line(8);
        DoDirect(self, other, d_instance_destroy, {});
    }
}

void kzl_Object_oLocus_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oLocus_Create_0");
    frame.Line(3);
    AssignReal(Slot(self, v_hsp), 0);
}

void kzl_Object_oLocus_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oLocus_Step_0");
    frame.Line(3);
    Temp playerX;
    GetOf(static_cast<int32_t>(kPlayer), b_x, playerX.get());
    const double x = GetReal(self, b_x);
    // Horizontal distance alone counts, and both limits are excluded: a locust at x 300 reacts to
    // a player between 172 and 428.
    if (Greater(playerX.get(), Num(x - 128).get()) && Less(playerX.get(), Num(x + 128).get())) {
        frame.Line(5);
        Num negated(Truth(playerX.get()) ? 0 : 1);
        const bool left = Greater(playerX.get(), Num(x - 128).get()) && Less(negated.get(), Num(x + 128).get());
        AssignReal(Slot(self, v_hsp), left ? -1 : 1);
    }
    frame.Line(8);
    // Runs in range or not. Nothing here sets hsp back to 0, so a locust that has started keeps
    // flying after the player leaves.
    SetRealVar(self, b_x, GetReal(self, b_x) + Real(Slot(self, v_hsp)));
    frame.Line(10);
    if (Meeting(self, other, GetReal(self, b_x), GetReal(self, b_y), kVine)) {
        frame.Line(12);
        DoDirect(self, other, d_instance_destroy, {});
    }
}
