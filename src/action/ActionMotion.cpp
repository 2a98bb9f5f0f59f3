// The actions on self's motion, on instances, on self's sprite and on its time
// line. With the relative switch on, coordinates count from self's position and
// settings add to the current values.
#include "ActionSupport.h"

#include "ArgGetters.h"
#include "Commands.h"
#include "EventDispatch.h"
#include "GameBuiltins.h"
#include "Motion.h"
#include "MotionSteering.h"
#include "ObjectRegistry.h"
#include "Random.h"
#include "RoomInstances.h"
#include "RuntimeError.h"
#include "SkeletonBoxMark.h"

#include <cstring>

namespace {

// Applies the motion, instance, sprite and time line actions to the instance that runs them. Most
// first reduce self with InstanceOrNull and do nothing when that gives null. Values then go either
// through the instance's setters or to the shared movement commands, and Added is what makes a
// setting count from its current value when the relative switch is on: a speed of 3 with an
// argument of 2 becomes 5, and otherwise 2. Creation is gathered in CreateAt, and the path and
// time line actions share a state object that is made on demand.
float Added(float current, float value)
{
    return Relative() ? current + value : value;
}

// ---- movement ----

// The nine directions of the keypad, bottom row first; the middle stops.
constexpr float kKeypadDirections[9] = {225.0f, 270.0f, 315.0f, 180.0f, 0.0f, 0.0f, 135.0f, 90.0f, 45.0f};
// Index of the middle key. Its entry in the direction table is only a filler, since choosing it
// sets the speed to 0.
constexpr int32_t kKeypadStop = 4;

ACTION(A_Move)
{
    self = InstanceOrNull(self);
    // The directions must arrive as a string of nine characters, where '1' marks an allowed key.
    // "000000010" allows only index 7, which is direction 90.
    const char* directions = ValueKindOf(&args[0]) == VALUE_STRING ? ArgAsString(args, 0) : nullptr;
    if (!directions || std::strlen(directions) != 9) {
        ShowRuntimeError("Wrong argument to action_move().", false);
        return;
    }
    // At least one '1' is needed, because the loop below draws until it meets one and would
    // otherwise never end.
    if (!std::strchr(directions, '1') || !self)
        return;
    self->SetSpeed(Added(self->speed, ArgAsFloat(args, 1)));
    int32_t pick;
    // Draws again until a marked key comes up, which gives every marked key the same chance.
    do {
        pick = static_cast<int32_t>(Random_Below(9));
    } while (directions[pick] != '1');
    self->SetDirection(kKeypadDirections[pick]);
    // Runs after the speed was set above, so the middle key stops self even when the relative
    // switch had added to its speed.
    if (pick == kKeypadStop)
        self->SetSpeed(0.0f);
}

ACTION(A_SetMotion)
{
    self = InstanceOrNull(self);
    const float direction = ArgAsFloat(args, 0);
    const float speed = ArgAsFloat(args, 1);
    if (!self)
        return;
    // With the switch on, the new motion is added to the present one as a whole; direction and
    // speed are not added to separately.
    if (Relative()) {
        Motion_Add(self, direction, speed);
        return;
    }
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

ACTION(A_SetHSpeed)
{
    self = InstanceOrNull(self);
    if (self)
        self->SetHSpeed(Added(self->hspeed, ArgAsFloat(args, 0)));
}

ACTION(A_SetVSpeed)
{
    self = InstanceOrNull(self);
    if (self)
        self->SetVSpeed(Added(self->vspeed, ArgAsFloat(args, 0)));
}

ACTION(A_SetGravity)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    // Direction and strength are each added to on their own, unlike in A_SetMotion, and the sum is
    // not wrapped: 350 plus 20 is stored as 370.
    self->gravityDirection = Added(self->gravityDirection, ArgAsFloat(args, 0));
    self->gravity = Added(self->gravity, ArgAsFloat(args, 1));
}

ACTION(A_SetFriction)
{
    self = InstanceOrNull(self);
    if (self)
        self->friction = Added(self->friction, ArgAsFloat(args, 0));
}

ACTION(A_MovePoint)
{
    self = InstanceOrNull(self);
    // The target point follows the relative switch, but the speed is used as given.
    if (self)
        Command_MoveTowardsPoint(self, RelX(self, ArgAsFloat(args, 0)), RelY(self, ArgAsFloat(args, 1)),
                                 ArgAsFloat(args, 2));
}

ACTION(A_MoveTo)
{
    self = InstanceOrNull(self);
    if (self)
        self->SetPosition(RelX(self, ArgAsFloat(args, 0)), RelY(self, ArgAsFloat(args, 1)));
}

ACTION(A_MoveStart)
{
    self = InstanceOrNull(self);
    // Goes back to the stored start position whatever the relative switch says.
    if (self)
        self->SetPosition(self->xstart, self->ystart);
}

ACTION(A_MoveRandom)
{
    self = InstanceOrNull(self);
    if (self)
        MoveRandom(self, ArgAsFloat(args, 0), ArgAsFloat(args, 1), 99);
}

ACTION(A_Snap)
{
    self = InstanceOrNull(self);
    if (self)
        Command_Snap(self, ArgAsFloat(args, 0), ArgAsFloat(args, 1));
}

ACTION(A_Wrap)
{
    self = InstanceOrNull(self);
    const int32_t which = ArgAsInt32(args, 0);
    // Value 0 sets the first flag alone, 1 the second alone and 2 both. Any other value acts like
    // 0.
    if (self)
        Command_Wrap(self, which != 1, which == 1 || which == 2);
}

ACTION(A_ReverseXDir)
{
    self = InstanceOrNull(self);
    if (self)
        self->SetHSpeed(-self->hspeed);
}

ACTION(A_ReverseYDir)
{
    self = InstanceOrNull(self);
    if (self)
        self->SetVSpeed(-self->vspeed);
}

ACTION(A_MoveContact)
{
    self = InstanceOrNull(self);
    if (self)
        Command_MoveContact(self, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsBool(args, 2));
}

ACTION(A_Bounce)
{
    self = InstanceOrNull(self);
    // Both arguments are plain flags, passed on in the order given.
    if (self)
        Command_Bounce(self, ArgAsBool(args, 0), ArgAsBool(args, 1));
}

ACTION(A_Path)
{
    self = InstanceOrNull(self);
    const int32_t path = ArgAsInt32(args, 0);
    const float speed = ArgAsFloat(args, 1);
    const int32_t endAction = ArgAsInt32(args, 2);
    // Argument 3 is true for an absolute path, while the call below takes the opposite sense,
    // hence the negation.
    const bool absolute = ArgAsBool(args, 3);
    if (self)
        Motion_StartPath(self, path, speed, 1.0f, 0.0f, !absolute, endAction);
}

ACTION(A_PathEnd)
{
    self = InstanceOrNull(self);
    // Ends the path by starting path -1 at speed 0, so starting and ending go through the same
    // routine.
    if (self)
        Motion_StartPath(self, -1, 0.0f, 1.0f, 0.0f, false, 0);
}

ACTION(A_PathPosition)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    // An instance that has no path state yet counts as being at 0, so a relative 0.25 gives 0.25.
    const float current = self->pathState ? self->pathState->pathPosition : 0.0f;
    self->SetPathPosition(Added(current, ArgAsFloat(args, 0)));
}

ACTION(A_PathSpeed)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    // The speed also counts from 0 when there is no path state, which avoids reading through a
    // null pointer.
    const float current = self->pathState ? self->pathState->pathSpeed : 0.0f;
    self->SetPathSpeed(Added(current, ArgAsFloat(args, 0)));
}

ACTION(A_LinearStep)
{
    self = InstanceOrNull(self);
    // The target is offset when relative, but the step size is not. The check always takes in all
    // instances, and argument 3 is passed as the last flag.
    if (self)
        Motion_LinearStep(self, RelX(self, ArgAsFloat(args, 0)), RelY(self, ArgAsFloat(args, 1)), ArgAsFloat(args, 2),
                          kSelectAll, ArgAsBool(args, 3));
}

ACTION(A_PotentialStep)
{
    self = InstanceOrNull(self);
    if (self)
        Motion_PotentialStep(self, RelX(self, ArgAsFloat(args, 0)), RelY(self, ArgAsFloat(args, 1)),
                             ArgAsFloat(args, 2), kSelectAll, ArgAsInt32(args, 3) > 0);
}

// ---- instances ----

ACTION(A_KillObject)
{
    self = InstanceOrNull(self);
    Command_DestroyInstance(self);
}

// Made in the current room at the position, with its motion set before its
// creation events run.
void CreateAt(CInstance* self, int32_t object, float x, float y, const float* speedAndDirection)
{
    // An unknown object is reported by number and nothing is made. This has to come before the
    // room call, which is given the index as it stands.
    if (!Object_Exists(object)) {
        ShowRuntimeError(("Creating instance for non-existing object: " + std::to_string(object)).c_str(), false);
        return;
    }
    if (!Runner.currentRoom)
        return;
    // The relative offset is applied here, so callers must pass their coordinates untouched or
    // they would be shifted twice.
    CInstance* made = RoomRun_CreateInstance(Runner.currentRoom, RelX(self, x), RelY(self, y), object);
    // A null pointer means the caller gave no motion, and the new instance keeps what it was made
    // with. Otherwise entry 0 is the speed and entry 1 the direction.
    if (speedAndDirection) {
        made->SetSpeed(speedAndDirection[0]);
        made->SetDirection(speedAndDirection[1]);
    }
    Command_PerformCreation(made);
}

ACTION(A_CreateObject)
{
    self = InstanceOrNull(self);
    CreateAt(self, ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), nullptr);
}

ACTION(A_CreateObjectMotion)
{
    self = InstanceOrNull(self);
    // Filled in the order CreateAt reads it: argument 3 is the speed, argument 4 the direction.
    const float motion[2] = {ArgAsFloat(args, 3), ArgAsFloat(args, 4)};
    CreateAt(self, ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), motion);
}

ACTION(A_CreateObjectRandom)
{
    self = InstanceOrNull(self);
    int32_t objects[4];
    bool any = false;
    for (int32_t i = 0; i < 4; ++i) {
        objects[i] = ArgAsInt32(args, i);
        // Notes whether at least one of the four objects exists; without one the drawing loop
        // below could not end.
        any = any || Object_Exists(objects[i]);
    }
    if (!any)
        return;
    int32_t pick;
    // Slots with missing objects are drawn again, so the rest share the chance evenly. An object
    // named in two slots counts twice: 5, 5, 7 and a missing one give 5 two times in three.
    do {
        pick = static_cast<int32_t>(Random_Below(4));
    } while (!Object_Exists(objects[pick]));
    CreateAt(self, objects[pick], ArgAsFloat(args, 4), ArgAsFloat(args, 5), nullptr);
}

ACTION(A_ChangeObject)
{
    self = InstanceOrNull(self);
    if (self)
        Command_ChangeInstance(self, ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

ACTION(A_KillPosition)
{
    self = InstanceOrNull(self);
    Command_PositionDestroy(RelX(self, ArgAsFloat(args, 0)), RelY(self, ArgAsFloat(args, 1)));
}

// ---- self's sprite ----

ACTION(A_SetSprite)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    Command_SetSprite(self, ArgAsInt32(args, 0));
    const float scale = ArgAsFloat(args, 1);
    // A scale of zero or below leaves both scales as they were, so the sprite can be changed
    // alone.
    if (scale > 0.0f) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

ACTION(A_SpriteSet)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    Command_SetSprite(self, ArgAsInt32(args, 0));
    const float subimage = ArgAsFloat(args, 1);
    // A negative subimage keeps the current one. The field is written directly here, so the
    // skeleton box has to be marked by a separate call.
    if (subimage >= 0.0f) {
        self->imageIndex = subimage;
        MarkSkeletonBox(self);
    }
    self->imageSpeed = ArgAsFloat(args, 2);
}

ACTION(A_SpriteTransform)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    self->SetImageXScale(ArgAsFloat(args, 0));
    self->SetImageYScale(ArgAsFloat(args, 1));
    self->SetImageAngle(ArgAsFloat(args, 2));
    const int32_t mirror = ArgAsInt32(args, 3);
    // Mirroring flips the scale just set above, so repeating the action does not flip back and
    // forth: scale 2 with mirror 1 always ends at -2. Value 1 flips across, 2 flips upright and 3
    // does both.
    if (mirror == 1 || mirror == 3)
        self->SetImageXScale(-self->imageXScale);
    if (mirror == 2 || mirror == 3)
        self->SetImageYScale(-self->imageYScale);
}

ACTION(A_SpriteColour)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    self->imageBlend = ArgAsUInt32(args, 0);
    self->imageAlpha = ArgAsFloat(args, 1);
    // Blend and alpha are plain assignments, so the flag is brought up to date after both have
    // been written.
    self->UpdateUntransformedFlag();
}

// ---- self's time line ----

ACTION(A_SetTimeline)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    self->SetTimelineIndex(ArgAsInt32(args, 0));
    // The position is kept in the path state, which is made here if the instance has none.
    self->GetOrMakePathState()->timelinePosition = ArgAsFloat(args, 1);
    self->SetFlag(kInstanceTimelineRunning, true);
}

ACTION(A_TimelineSet)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    self->SetTimelineIndex(ArgAsInt32(args, 0));
    self->GetOrMakePathState()->timelinePosition = ArgAsFloat(args, 1);
    // The two tests are not alike: only 0 in argument 2 starts the time line running, and only 1
    // in argument 3 makes it loop.
    self->SetFlag(kInstanceTimelineRunning, ArgAsInt32(args, 2) == 0);
    self->SetFlag(kInstanceTimelineLoop, ArgAsInt32(args, 3) == 1);
}

// Relative: added to the current value, or to -1 before the state exists.
template <float PathTimelineState::*Field>
ACTION(A_SetTimelineValue)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    const float current = self->pathState ? self->pathState->*Field : -1.0f;
    // The sum is worked out before the state is made, so the -1 start applies to an instance
    // without one: a relative 5 gives 4.
    const float value = Added(current, ArgAsFloat(args, 0));
    self->GetOrMakePathState()->*Field = value;
}

// One body serves three actions: start runs without rewinding, pause halts and keeps the position,
// and stop halts and goes back to 0. Starting after a pause therefore carries on from the same
// place.
template <bool Running, bool Rewind>
ACTION(A_TimelineRun)
{
    self = InstanceOrNull(self);
    if (!self)
        return;
    PathTimelineState* state = self->GetOrMakePathState();
    if (Rewind)
        state->timelinePosition = 0.0f;
    self->SetFlag(kInstanceTimelineRunning, Running);
}

// The template actions appear once for each field or pair of flags, and each such use makes a
// function of its own to register.
const ActionRow kRows[] = {
    {"action_move", A_Move},
    {"action_set_motion", A_SetMotion},
    {"action_set_hspeed", A_SetHSpeed},
    {"action_set_vspeed", A_SetVSpeed},
    {"action_set_gravity", A_SetGravity},
    {"action_set_friction", A_SetFriction},
    {"action_move_point", A_MovePoint},
    {"action_move_to", A_MoveTo},
    {"action_move_start", A_MoveStart},
    {"action_move_random", A_MoveRandom},
    {"action_snap", A_Snap},
    {"action_wrap", A_Wrap},
    {"action_reverse_xdir", A_ReverseXDir},
    {"action_reverse_ydir", A_ReverseYDir},
    {"action_move_contact", A_MoveContact},
    {"action_bounce", A_Bounce},
    {"action_path", A_Path},
    {"action_path_end", A_PathEnd},
    {"action_path_position", A_PathPosition},
    {"action_path_speed", A_PathSpeed},
    {"action_linear_step", A_LinearStep},
    {"action_potential_step", A_PotentialStep},
    {"action_kill_object", A_KillObject},
    {"action_create_object", A_CreateObject},
    {"action_create_object_motion", A_CreateObjectMotion},
    {"action_create_object_random", A_CreateObjectRandom},
    {"action_change_object", A_ChangeObject},
    {"action_kill_position", A_KillPosition},
    {"action_set_sprite", A_SetSprite},
    {"action_sprite_set", A_SpriteSet},
    {"action_sprite_transform", A_SpriteTransform},
    {"action_sprite_color", A_SpriteColour},
    {"action_sprite_colour", A_SpriteColour},
    {"action_set_timeline", A_SetTimeline},
    {"action_set_timeline_position", A_SetTimelineValue<&PathTimelineState::timelinePosition>},
    {"action_set_timeline_speed", A_SetTimelineValue<&PathTimelineState::timelineSpeed>},
    {"action_timeline_set", A_TimelineSet},
    {"action_timeline_start", A_TimelineRun<true, false>},
    {"action_timeline_pause", A_TimelineRun<false, false>},
    {"action_timeline_stop", A_TimelineRun<false, true>},
};

} // namespace

// Hands out a view of the private table, which lasts as long as the program.
ActionRows ActionMotion_Rows()
{
    return RowsOf(kRows);
}
