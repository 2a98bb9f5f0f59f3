// Screen transitions: slide_transitions and oTransitions, which covers the GUI for
// ten steps, changes room, and keeps the cover ten steps more.
#include "GameEvents.h"
#include "Kzl.h"
#include "WithStatement.h"

using namespace kzl;

namespace {

// Runs room changes as a small state machine held in v_mode and v_percent. slide_transitions
// writes the wanted mode into the running instances and returns at once. Step then moves v_percent
// towards 1 in modes 1 to 3 or towards 0 in mode 4, and acts on the mode when an end is reached.
// Draw_64 paints the cover in any mode but 0.
constexpr int32_t kTransitionsObject = 1;
constexpr double kCWhite = 16777215;

double GameColour(CInstance* self, CInstance* other)
{
    return DirectReal(self, other, d_make_colour_rgb, {Num(7), Num(24), Num(33)});
}

} // namespace

// slide_transitions(mode, [target room])
ScriptValue* kzl_Script_slide_transitions(CInstance* self, CInstance* other, ScriptValue* result,
                                          int32_t argumentCount, ScriptValue** arguments)
{
    Frame frame("kzl_Script_slide_transitions");
    AssignReal(result, 0.0);
    frame.Line(6);
    WithStatementState state;
    // Begin points self and other at each matching instance in turn. With no instance the body is
    // skipped, so the request has no effect and the result stays 0.
    if (WithStatement_Begin(&state, &self, &other, kTransitionsObject) > 0) {
        do {
            frame.Line(8);
            if (ScriptValue* mode = Argument(argumentCount, arguments, 0))
                Assign(Slot(self, v_mode), mode);
            frame.Line(9);
            // Without a second argument the instance keeps the target it had.
            if (argumentCount > 1) {
                if (ScriptValue* target = Argument(argumentCount, arguments, 1))
                    Assign(Slot(self, v_target), target);
            }
        } while (WithIterator_Next(&state, &self));
    }
    // Restores the caller's self and other, so it runs even when nothing matched.
    WithIterator_End(&state, &self, &other);
    return result;
}

void kzl_Object_oTransitions_Create_0(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oTransitions_Create_0");
    frame.Line(3);
    AssignReal(Slot(self, v_w), 960);
    frame.Line(14);
    // A new instance starts fully covered and uncovering, with the current room as target until a
    // request names another.
    Assign(Slot(self, v_mode), I64(4).get());
    frame.Line(15);
    AssignReal(Slot(self, v_percent), 1);
    frame.Line(17);
    Temp room;
    Get(self, b_room, room.get());
    Assign(Slot(self, v_target), room.get());
}

void kzl_Object_oTransitions_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oTransitions_Step_0");
    frame.Line(3);
    SetRealVar(self, b_depth, -9999);
    frame.Line(5);
    // These pointers refer to the instance's own variables, so assigning through them changes the
    // state seen by the next step.
    ScriptValue* mode = Slot(self, v_mode);
    if (Equal(mode, I64(0).get()))
        return;
    frame.Line(7);
    ScriptValue* percent = Slot(self, v_percent);
    if (Equal(mode, I64(4).get())) {
        frame.Line(9);
        Temp lower;
        SubtractValueReal(lower.get(), percent, 0.1);
        Temp value;
        // Clamping makes the end value exactly 0, or exactly 1 in the other branch; the equality
        // tests below depend on that, as repeated tenths don't add up exactly.
        CallDirect(self, other, value.get(), d_max, {Num(0), lower.get()});
        Assign(percent, value.get());
    } else {
        frame.Line(13);
        Temp higher;
        AddValueReal(higher.get(), percent, 0.1);
        Temp value;
        CallDirect(self, other, value.get(), d_min, {Num(1), higher.get()});
        Assign(percent, value.get());
    }
    frame.Line(15);
    // Still on the way, so the mode's action waits.
    if (!Equal(percent, Num(1).get()) && !Equal(percent, Num(0).get()))
        return;
    frame.Line(17);
    if (Equal(mode, I64(4).get())) {
        frame.Line(21);
        Assign(mode, I64(0).get());
    } else if (Equal(mode, I64(1).get())) {
        frame.Line(26);
        // The mode changes along with the room, so an instance that survives the change goes on to
        // uncover.
        Assign(mode, I64(4).get());
        frame.Line(27);
        DoDirect(self, other, d_room_goto_next, {});
    } else if (Equal(mode, I64(2).get())) {
        frame.Line(32);
        Assign(mode, I64(4).get());
        frame.Line(33);
        Do(self, other, f_room_goto, {Slot(self, v_target)});
    } else if (Equal(mode, I64(3).get())) {
        frame.Line(38);
        Do(self, other, f_room_restart, {});
    }
}

void kzl_Object_oTransitions_Draw_64(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oTransitions_Draw_64");
    frame.Line(3);
    {
        Temp height;
        Call(self, other, height.get(), f_display_get_gui_height, {});
        // Read on each draw, so the cover follows changes in GUI height; the width is the fixed
        // value from Create.
        Assign(Slot(self, v_h), height.get());
    }
    frame.Line(5);
    // The rectangle is full size whatever v_percent says: that variable sets how long the cover
    // stays, not its shape.
    if (!Equal(Slot(self, v_mode), I64(0).get())) {
        frame.Line(7);
        Do(self, other, f_draw_set_colour, {Num(GameColour(self, other))});
        frame.Line(8);
        DoDirect(self, other, d_draw_rectangle,
                 {Num(0), Num(0), Num(Real(Slot(self, v_w))), Num(Real(Slot(self, v_h))), Num(0)});
    }
    frame.Line(12);
    Do(self, other, f_draw_set_colour, {Num(kCWhite)});
}
