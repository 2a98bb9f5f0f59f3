// The built-in variables of an instance's position, motion, identity, alarms,
// flags, depth, bounding box and layer.
#include "InstanceVariables.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "DoubleToInteger.h"
#include "GlobalTables.h"
#include "InstanceCollision.h"
#include "InterfaceHooks.h"
#include "ScriptValue.h"
#include "VariableConventions.h"

#include <cmath>

namespace {

// Scripts read and write an instance's position, motion, identity, alarms, flags, depth, box and
// layer through accessor pairs held in two tables; layer has its own because it is registered
// later than the rest. Some writes do more than store: solid and layer keep the collision index
// and the room's layers in step, and depth queues the instance for sorting. Box reads recompute an
// outdated box first. Accessors answer true even when a layer hook is missing. Those of x and y
// have external linkage because the interpreter compares table entries with them.
bool ReturnFlag(ScriptValue* out, const CInstance* instance, uint32_t bit)
{
    // The masked bits are compared with 0, so a set flag reads as exactly 1 wherever its bit lies;
    // bit 0x10 gives 1, not 16.
    Variable_ReturnNumber(out, (instance->instanceFlags & bit) != 0 ? 1.0 : 0.0);
    return true;
}

bool ReturnSingle(ScriptValue* out, float number)
{
    // Widening is exact, so a script sees the stored single and not the double it wrote: 0.1 reads
    // back as about 0.1000000015.
    Variable_ReturnNumber(out, static_cast<double>(number));
    return true;
}

} // namespace

bool InstanceVariable_GetX(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->x); }
bool InstanceVariable_GetY(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->y); }

bool InstanceVariable_SetX(CInstance* self, int32_t, ScriptValue* value)
{
    // SetPosition takes both coordinates, so the other one is passed back unchanged. Storing x
    // alone would skip the rest of what a move involves.
    self->SetPosition(Variable_Single(value), self->y);
    return true;
}

bool InstanceVariable_SetY(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetPosition(self->x, Variable_Single(value));
    return true;
}

namespace {

// Position.
bool GV_XPrevious(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->xprevious); }
bool GV_YPrevious(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->yprevious); }
bool GV_XStart(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->xstart); }
bool GV_YStart(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->ystart); }

bool SV_XPrevious(CInstance* self, int32_t, ScriptValue* value)
{
    // A plain store, as for yprevious, xstart and ystart: none of the four moves the instance.
    self->xprevious = Variable_Single(value);
    return true;
}

bool SV_YPrevious(CInstance* self, int32_t, ScriptValue* value)
{
    self->yprevious = Variable_Single(value);
    return true;
}

bool SV_XStart(CInstance* self, int32_t, ScriptValue* value)
{
    self->xstart = Variable_Single(value);
    return true;
}

bool SV_YStart(CInstance* self, int32_t, ScriptValue* value)
{
    self->ystart = Variable_Single(value);
    return true;
}

// Motion.
bool GV_HSpeed(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->hspeed); }
bool GV_VSpeed(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->vspeed); }
bool GV_Direction(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->direction); }
bool GV_Speed(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->speed); }
bool GV_Friction(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->friction); }
bool GV_Gravity(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->gravity); }
bool GV_GravityDirection(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->gravityDirection); }

bool SV_HSpeed(CInstance* self, int32_t, ScriptValue* value)
{
    // hspeed with vspeed and speed with direction describe one velocity in two forms, so these
    // four go through CInstance's setters, which can keep both forms in step: hspeed 3 and vspeed
    // 4 mean speed 5. Friction and gravity have no second form and are stored directly.
    self->SetHSpeed(Variable_Single(value));
    return true;
}

bool SV_VSpeed(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetVSpeed(Variable_Single(value));
    return true;
}

bool SV_Direction(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetDirection(Variable_Single(value));
    return true;
}

bool SV_Speed(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetSpeed(Variable_Single(value));
    return true;
}

bool SV_Friction(CInstance* self, int32_t, ScriptValue* value)
{
    self->friction = Variable_Single(value);
    return true;
}

bool SV_Gravity(CInstance* self, int32_t, ScriptValue* value)
{
    self->gravity = Variable_Single(value);
    return true;
}

bool SV_GravityDirection(CInstance* self, int32_t, ScriptValue* value)
{
    self->gravityDirection = Variable_Single(value);
    return true;
}

// Identity.
bool GV_InCollisionTree(CInstance* self, int32_t, ScriptValue* out)
{
    return ReturnFlag(out, self, kInstanceInCollisionTree);
}

bool GV_ObjectIndex(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->objectIndex);
    return true;
}

bool GV_Id(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->id);
    return true;
}

// Alarms: an index outside 0..11, the no-index marker included, is alarm 0.
bool GV_Alarm(CInstance* self, int32_t arrayIndex, ScriptValue* out)
{
    Variable_ReturnNumber(out, self->GetAlarm(Variable_ArrayLikeIndex(arrayIndex, kInstanceAlarmCount)));
    return true;
}

bool SV_Alarm(CInstance* self, int32_t arrayIndex, ScriptValue* value)
{
    // Rounds down and not towards zero: 2.7 becomes 2 and -0.5 becomes -1, where truncation alone
    // would give 0. The conversion that follows then has no fraction left to drop.
    const double steps = std::floor(static_cast<double>(Variable_Single(value)));
    self->SetAlarm(Variable_ArrayLikeIndex(arrayIndex, kInstanceAlarmCount), DoubleToInt32Trunc(steps));
    return true;
}

// Flags.
bool GV_Solid(CInstance* self, int32_t, ScriptValue* out) { return ReturnFlag(out, self, kInstanceSolid); }
bool GV_Visible(CInstance* self, int32_t, ScriptValue* out) { return ReturnFlag(out, self, kInstanceVisible); }
bool GV_Persistent(CInstance* self, int32_t, ScriptValue* out) { return ReturnFlag(out, self, kInstancePersistent); }

// A solid instance is filed anew; one that stops being solid leaves the index
// unless the index keeps it anyway.
bool SV_Solid(CInstance* self, int32_t, ScriptValue* value)
{
    if (Variable_TruthBySingleRounding(value)) {
        self->instanceFlags |= kInstanceSolid;
        // The filing itself is not done here; marking the box out of date is what leads to it.
        // This happens even when the instance was solid already.
        self->MarkBoundingBoxDirty();
        return true;
    }
    self->instanceFlags &= ~kInstanceSolid;
    // An instance without an object type counts as having no collision interest, so its type gives
    // no reason to keep it filed.
    const bool typeFiled = self->objectType && (self->objectType->flags & kObjectTypeCollisionInterest) != 0;
    // Removed only when neither reason to stay holds: the index keeps everything, or the object
    // type takes an interest in collisions. Dropping either test would hide an instance that
    // collision checks still need to find.
    if (!CollisionTree_KeepsAll() && !typeFiled)
        CollisionTree_Remove(self);
    return true;
}

bool SV_Visible(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetFlag(kInstanceVisible, Variable_TruthBySingleRounding(value));
    return true;
}

bool SV_Persistent(CInstance* self, int32_t, ScriptValue* value)
{
    self->SetFlag(kInstancePersistent, Variable_TruthBySingleRounding(value));
    return true;
}

// Depth: a changed depth puts the instance, once, on the list the next update of
// the active lists re-sorts.
bool GV_Depth(CInstance* self, int32_t, ScriptValue* out) { return ReturnSingle(out, self->depth); }

bool SV_Depth(CInstance* self, int32_t, ScriptValue* value)
{
    const float depth = Variable_Single(value);
    // Writing the depth it already has queues nothing, so a script may repeat the same write every
    // step without causing a sort. Both sides are singles, so writing 0.1 again compares equal to
    // the 0.1 stored earlier.
    if (depth == self->depth)
        return true;
    self->depth = depth;
    // Several changes before the next update leave one entry: depth 10, then 20, then 10 again
    // queues the instance once, and the sort reads the final depth from the field.
    if (!DepthChangeList.Contains(self))
        DepthChangeList.Append(self);
    return true;
}

// The bounding box, recomputed first when it is out of date.
const InstanceBBox& CurrentBox(CInstance* self)
{
    // Tested on each edge read, so an edge read after a change that marked the box is up to date.
    // The result refers to the instance's own box and is not a copy.
    if (self->instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(self, true);
    return self->bbox;
}

bool GV_BBoxLeft(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, CurrentBox(self).left);
    return true;
}

bool GV_BBoxRight(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, CurrentBox(self).right);
    return true;
}

bool GV_BBoxTop(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, CurrentBox(self).top);
    return true;
}

bool GV_BBoxBottom(CInstance* self, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, CurrentBox(self).bottom);
    return true;
}

// Layer: only a layer of the current room that the room itself defines is named.
bool RoomHasLayer(int32_t layerId, bool* dynamicLayer)
{
    *dynamicLayer = false;
    // The output was set to false first, so callers have a defined value even when no layer
    // manager has installed the hook; the null test must come before the call.
    return InterfaceHooks.roomLayer && InterfaceHooks.roomLayer(layerId, dynamicLayer);
}

bool GV_Layer(CInstance* self, int32_t, ScriptValue* out)
{
    bool dynamicLayer = false;
    // The on-layer flag is tested first, so an id left over in an instance that is on no layer is
    // not looked up. An instance on layer 5 reads 5 if the room defines that layer, and -1 if it
    // was made at run time.
    const bool named = (self->instanceFlags & kInstanceOnLayer) && RoomHasLayer(self->layerId, &dynamicLayer) &&
                       !dynamicLayer;
    Variable_ReturnNumber(out, named ? self->layerId : -1);
    return true;
}

bool SV_Layer(CInstance* self, int32_t, ScriptValue* value)
{
    // Must come before the new id is stored: the instance still names its old layer here, and for
    // a layer that is gone the hook clears the id, which would wipe the new one.
    if (InterfaceHooks.layerRemoveInstance)
        InterfaceHooks.layerRemoveInstance(self);
    // Stored before the room is asked, so an id that the room lacks stays in the field although
    // reading layer then gives -1. The fraction is cut off, not rounded: 3.9 becomes 3.
    self->layerId = DoubleToInt32Trunc(Variable_Number(value));
    bool dynamicLayer = false;
    // Whether the layer was made at run time is ignored here, so an instance can be put on such a
    // layer even though the getter will then answer -1.
    if (RoomHasLayer(self->layerId, &dynamicLayer) && InterfaceHooks.layerAddInstance)
        InterfaceHooks.layerAddInstance(self->layerId, self);
    return true;
}

// The rows without a setter are read-only to scripts: collision tree membership, object_index, id
// and the four box edges.
constexpr BuiltinVariableRow kMotionVariables[] = {
    {"x", InstanceVariable_GetX, InstanceVariable_SetX},
    {"y", InstanceVariable_GetY, InstanceVariable_SetY},
    {"xprevious", GV_XPrevious, SV_XPrevious},
    {"yprevious", GV_YPrevious, SV_YPrevious},
    {"xstart", GV_XStart, SV_XStart},
    {"ystart", GV_YStart, SV_YStart},
    {"hspeed", GV_HSpeed, SV_HSpeed},
    {"vspeed", GV_VSpeed, SV_VSpeed},
    {"direction", GV_Direction, SV_Direction},
    {"speed", GV_Speed, SV_Speed},
    {"friction", GV_Friction, SV_Friction},
    {"gravity", GV_Gravity, SV_Gravity},
    {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
    {"in_collision_tree", GV_InCollisionTree, nullptr},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GV_Solid, SV_Solid},
    {"visible", GV_Visible, SV_Visible},
    {"persistent", GV_Persistent, SV_Persistent},
    {"depth", GV_Depth, SV_Depth},
    {"bbox_left", GV_BBoxLeft, nullptr},
    {"bbox_right", GV_BBoxRight, nullptr},
    {"bbox_top", GV_BBoxTop, nullptr},
    {"bbox_bottom", GV_BBoxBottom, nullptr},
};

// A table of one row, because layer joins after the engine variables of the tail group; moving it
// into the table above would change its place in the order.
constexpr BuiltinVariableRow kLayerVariable[] = {
    {"layer", GV_Layer, SV_Layer},
};

} // namespace

void InstanceVariables_RegisterMotion()
{
    AddBuiltinVariableRows(kMotionVariables);
}

void InstanceVariables_RegisterLayer()
{
    AddBuiltinVariableRows(kLayerVariable);
}
