// The built-in variables of an instance's sprite and drawing state, the path it
// follows and the time line it runs.
#include "InstanceVariables.h"

#include "ArgGetters.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "ScriptValue.h"
#include "SkeletonBoxMark.h"
#include "ValueConvert.h"
#include "VariableConventions.h"

namespace {

// Scripts reach an instance's sprite, drawing, path and time line state through the getter and
// setter pairs that the table at the end ties to names. Getters put a number into out, setters
// convert the script value first, and both answer true. Some writes go through CInstance's own
// setters; others store the field directly and then refresh what depends on it. Path and time line
// numbers live in a record an instance may not have yet, so their getters answer fixed defaults
// until a write makes it.
bool ReturnSingle(ScriptValue* out, float number)
{
    Variable_ReturnNumber(out, static_cast<double>(number));
    return true;
}

// Sprite.
bool GV_SpriteIndex(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->spriteIndex);
    return true;
}

bool SV_SpriteIndex(CInstance* self, int32_t, ScriptValue* value)
{
    // Converted straight to an integer, unlike mask_index, path_endaction and timeline_index,
    // which take the rounded single conversion.
    self->SetSpriteIndex(ValueToInt32(value));
    return true;
}

// Asks UpdateImageNumber instead of reading imageIndex, so a read goes through that call's work on
// the frame, while the setter below stores the number as given, with no range check.
bool GV_ImageIndex(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->UpdateImageNumber()); }

bool SV_ImageIndex(CInstance* self, int32_t, ScriptValue* value)
{
    self->imageIndex = Variable_Single(value);
    // The frame is written without a CInstance setter, so the box that can depend on it has to be
    // marked here; without this a skeleton sprite could keep the box of the old frame.
    MarkSkeletonBox(self);
    return true;
}

// The frame shown while the instance does not animate, -1 while it does.
bool GV_ImageSingle(CInstance* self, int32_t, ScriptValue* out)
{
    // Called before the speed is tested, so it runs on every read, even one that answers -1.
    const float frame = self->UpdateImageNumber();
    return ReturnSingle(out, self->imageSpeed == 0.0f ? frame : -1.0f);
}

bool SV_ImageSingle(CInstance* self, int32_t, ScriptValue* value)
{
    const float frame = Variable_Single(value);
    // A negative number restarts the animation at speed 1, whatever the speed was before, and
    // leaves the frame alone; 0 or more stops it on that frame. Writing 2 gives speed 0 and frame
    // 2; writing -1 gives speed 1, after which a read answers -1.
    if (frame < 0.0f) {
        self->imageSpeed = 1.0f;
    } else {
        self->imageSpeed = 0.0f;
        self->imageIndex = frame;
        MarkSkeletonBox(self);
    }
    return true;
}

bool GV_ImageNumber(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->GetImageNumber());
    return true;
}

// The sprite's size and origin scaled by the instance, 0 without a sprite.
CollisionSprite SpriteOf(const CInstance* self)
{
    CollisionSprite sprite;
    // When the look-up fails the local is replaced whole, so nothing it may hold by then reaches
    // the four getters below, which multiply its fields without a test of their own.
    if (!Sprite_FindCollision(self->spriteIndex, &sprite))
        sprite = CollisionSprite{};
    return sprite;
}

bool GV_SpriteWidth(CInstance* self, int32_t, ScriptValue* out)
{
    // The sign of the scale is kept: a sprite 32 wide at image_xscale -2 reads -64. The angle
    // plays no part, so a rotated instance still reports its unrotated size.
    return ReturnSingle(out, static_cast<float>(SpriteOf(self).width) * self->imageXScale);
}

bool GV_SpriteHeight(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnSingle(out, static_cast<float>(SpriteOf(self).height) * self->imageYScale);
}

bool GV_SpriteXOffset(CInstance* self, int32_t, ScriptValue* out)
{
    // Scaled like the width: an origin at 16 with image_xscale 0.5 reads 8.
    return ReturnSingle(out, static_cast<float>(SpriteOf(self).originX) * self->imageXScale);
}

bool GV_SpriteYOffset(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnSingle(out, static_cast<float>(SpriteOf(self).originY) * self->imageYScale);
}

// Image transform.
bool GV_ImageXScale(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->imageXScale); }
bool GV_ImageYScale(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->imageYScale); }
bool GV_ImageAngle(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->imageAngle); }
bool GV_ImageAlpha(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->imageAlpha); }
bool GV_ImageSpeed(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->imageSpeed); }

bool GV_ImageBlend(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->imageBlend);
    return true;
}

bool SV_ImageXScale(CInstance* self, int32_t, ScriptValue* value)
{
    // Both scales and the angle go through CInstance's setters because they change the bounding
    // box; a direct store would leave the old box in use.
    self->SetImageXScale(Variable_Single(value));
    return true;
}

bool SV_ImageYScale(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetImageYScale(Variable_Single(value));
    return true;
}

bool SV_ImageAngle(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetImageAngle(Variable_Single(value));
    return true;
}

// Alpha and blend change no box.
bool SV_ImageAlpha(CInstance* self, int32_t, ScriptValue* value)
{
    self->imageAlpha = Variable_Single(value);
    // Must follow the store, since the flag is worked out from the instance's fields and would
    // otherwise reflect the old alpha.
    self->UpdateUntransformedFlag();
    return true;
}

bool SV_ImageBlend(CInstance* self, int32_t, ScriptValue* value)
{
    // The helper takes an argument list and a position, so the single value serves as a list of
    // one. An integer conversion keeps every bit of the colour, where a single is exact only up to
    // 2^24: 16777217 would become 16777216.
    self->imageBlend = ArgAsUInt32(value, 0);
    self->UpdateUntransformedFlag();
    return true;
}

bool SV_ImageSpeed(CInstance* self, int32_t, ScriptValue* value)
{
    // Shares its field with image_single: writing 0 here makes image_single answer the current
    // frame, and another speed makes it answer -1.
    self->imageSpeed = Variable_Single(value);
    return true;
}

bool GV_MaskIndex(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->maskIndex);
    return true;
}

bool SV_MaskIndex(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetMaskIndex(Variable_SingleRoundedInt(value));
    return true;
}

// Path and time line: reads without a record give the record's absent values,
// writes make the record.
bool ReturnRecordField(ScriptValue* out, const CInstance* self, float PathTimelineState::*field, float absent)
{
    // A pointer to member picks the field, so one helper serves the float fields of the record;
    // the integer fields repeat the null test in their own getters.
    return ReturnSingle(out, self->pathState ? self->pathState->*field : absent);
}

bool StoreRecordField(CInstance* self, float PathTimelineState::*field, const ScriptValue* value)
{
    // Making the record also changes what other reads answer. After a first write of
    // timeline_position, timeline_speed no longer gives the absent -1 but whatever the new record
    // holds.
    self->GetOrMakePathState()->*field = Variable_Single(value);
    return true;
}

bool GV_PathIndex(CInstance* self, int32_t, ScriptValue* out)
{
    // The absent answer is -1 and not 0, since 0 can be the index of a real path.
    Variable_ReturnNumber(out, self->pathState ? self->pathState->pathIndex : -1);
    return true;
}

bool GV_PathPosition(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnRecordField(out, self, &PathTimelineState::pathPosition, 0.0f);
}

bool GV_PathPositionPrevious(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnRecordField(out, self, &PathTimelineState::pathPositionPrevious, 0.0f);
}

bool GV_PathSpeed(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnRecordField(out, self, &PathTimelineState::pathSpeed, 0.0f);
}

bool GV_PathScale(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnRecordField(out, self, &PathTimelineState::pathScale, 0.0f);
}

bool GV_PathOrientation(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnRecordField(out, self, &PathTimelineState::pathOrientation, 0.0f);
}

bool GV_PathEndAction(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->pathState ? self->pathState->pathEndAction : 0);
    return true;
}

bool SV_PathPosition(CInstance* self, int32_t, ScriptValue* value)
{
    // The path setters hand over to CInstance, whereas timeline_position and timeline_speed are
    // stored straight into the record.
    self->SetPathPosition(Variable_Single(value));
    return true;
}

bool SV_PathPositionPrevious(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetPathPositionPrevious(Variable_Single(value));
    return true;
}

bool SV_PathSpeed(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetPathSpeed(Variable_Single(value));
    return true;
}

bool SV_PathScale(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetPathScale(Variable_Single(value));
    return true;
}

bool SV_PathOrientation(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetPathOrientation(Variable_Single(value));
    return true;
}

bool SV_PathEndAction(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetPathEndAction(Variable_SingleRoundedInt(value));
    return true;
}

bool GV_TimelineIndex(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->pathState ? self->pathState->timelineIndex : -1);
    return true;
}

bool GV_TimelinePosition(CInstance* self, int32_t, ScriptValue* out)
{
    // An absent time line position or speed reads as -1, where the absent path numbers read as 0.
    return ReturnRecordField(out, self, &PathTimelineState::timelinePosition, -1.0f);
}

bool GV_TimelineSpeed(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnRecordField(out, self, &PathTimelineState::timelineSpeed, -1.0f);
}

bool SV_TimelineIndex(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetTimelineIndex(Variable_SingleRoundedInt(value));
    return true;
}

bool SV_TimelinePosition(CInstance* self, int32_t, ScriptValue* value)
{
    return StoreRecordField(self, &PathTimelineState::timelinePosition, value);
}

bool SV_TimelineSpeed(CInstance* self, int32_t, ScriptValue* value)
{
    return StoreRecordField(self, &PathTimelineState::timelineSpeed, value);
}

bool GV_TimelineRunning(CInstance* self, int32_t, ScriptValue* out)
{
    // This flag and the loop flag are bits of the instance and not part of the record, so reading
    // them needs no null test.
    Variable_ReturnNumber(out, (self->instanceFlags & kInstanceTimelineRunning) ? 1.0 : 0.0);
    return true;
}

bool GV_TimelineLoop(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, (self->instanceFlags & kInstanceTimelineLoop) ? 1.0 : 0.0);
    return true;
}

bool SV_TimelineRunning(CInstance* self, int32_t, ScriptValue* value)
{
    // Touches only the instance's flag bits, so a script can set it before it picks a time line.
    self->SetFlag(kInstanceTimelineRunning, Variable_TruthByRounding(value));
    return true;
}

bool SV_TimelineLoop(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetFlag(kInstanceTimelineLoop, Variable_TruthByRounding(value));
    return true;
}

// A null setter marks a variable that scripts can only read. The array lasts as long as the
// program, so its rows may be pointed to after registration. Their order is the order in which
// they join the table, so a row inserted in the middle shifts those after it.
constexpr BuiltinVariableRow kImageVariables[] = {
    {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", GV_ImageIndex, SV_ImageIndex},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_SpriteWidth, nullptr},
    {"sprite_height", GV_SpriteHeight, nullptr},
    {"sprite_xoffset", GV_SpriteXOffset, nullptr},
    {"sprite_yoffset", GV_SpriteYOffset, nullptr},
    {"image_xscale", GV_ImageXScale, SV_ImageXScale},
    {"image_yscale", GV_ImageYScale, SV_ImageYScale},
    {"image_angle", GV_ImageAngle, SV_ImageAngle},
    {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
    {"mask_index", GV_MaskIndex, SV_MaskIndex},
    {"path_index", GV_PathIndex, nullptr},
    {"path_position", GV_PathPosition, SV_PathPosition},
    {"path_positionprevious", GV_PathPositionPrevious, SV_PathPositionPrevious},
    {"path_speed", GV_PathSpeed, SV_PathSpeed},
    {"path_scale", GV_PathScale, SV_PathScale},
    {"path_orientation", GV_PathOrientation, SV_PathOrientation},
    {"path_endaction", GV_PathEndAction, SV_PathEndAction},
    {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
    {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
    {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
    {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
};

} // namespace

void InstanceVariables_RegisterImage()
{
    // No count is passed, so a row added to the array is registered without a change here.
    AddBuiltinVariableRows(kImageVariables);
}
