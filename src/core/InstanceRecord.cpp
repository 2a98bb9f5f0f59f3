// The instance record of a saved game: the built-in fields in a fixed order, the
// path and time-line record when there is one, the layer and the instance
// variables. Save files can be edited, so the reader refuses a short record.
#include "CInstance.h"

#include "ArgGetters.h"
#include "BufferRecord.h"
#include "Console.h"
#include "IBuffer.h"
#include "InstanceCollision.h"
#include "ValueBuffer.h"

#include <algorithm>

namespace {

void WritePathState(BufferRecordWriter& w, const PathTimelineState& p)
{
    w.S32(p.pathIndex);
    w.F32(p.pathPosition);
    w.F32(p.pathPositionPrevious);
    w.F32(p.pathSpeed);
    w.F32(p.pathScale);
    w.F32(p.pathOrientation);
    w.S32(p.pathEndAction);
    w.F32(p.pathOriginX);
    w.F32(p.pathOriginY);
    w.S32(p.timelineIndex);
    w.F32(p.timelinePositionPrevious);
    w.F32(p.timelinePosition);
    w.F32(p.timelineSpeed);
}

void ReadPathState(BufferRecordReader& r, PathTimelineState* p)
{
    p->pathIndex = r.S32();
    p->pathPosition = std::clamp(r.F32(), 0.0f, 1.0f);
    p->pathPositionPrevious = std::clamp(r.F32(), 0.0f, 1.0f);
    p->pathSpeed = r.F32();
    p->pathScale = r.F32();
    p->pathOrientation = r.F32();
    p->pathEndAction = r.S32();
    p->pathOriginX = r.F32();
    p->pathOriginY = r.F32();
    p->timelineIndex = r.S32();
    p->timelinePositionPrevious = r.F32();
    p->timelinePosition = r.F32();
    p->timelineSpeed = r.F32();
}

// Fields 4 to 30: image state, mask, depth, positions, motion and the box (left,
// right, top, bottom on disk).
template <class Io, class Instance>
void TransferBody(Io& io, Instance* in)
{
    io(in->spriteIndex);
    io(in->imageIndex);
    io(in->imageSpeed);
    io(in->imageXScale);
    io(in->imageYScale);
    io(in->imageAngle);
    io(in->imageAlpha);
    io(in->imageBlend);
    io(in->maskIndex);
    for (float* f : {&in->depth, &in->x, &in->y, &in->xstart, &in->ystart, &in->xprevious, &in->yprevious,
                     &in->direction, &in->speed, &in->friction, &in->gravityDirection, &in->gravity, &in->hspeed,
                     &in->vspeed})
        io(*f);
    for (int32_t* n : {&in->bbox.left, &in->bbox.right, &in->bbox.top, &in->bbox.bottom})
        io(*n);
}

struct WriteField {
    BufferRecordWriter& w;
    void operator()(int32_t n) { w.S32(n); }
    void operator()(uint32_t n) { w.U32(n); }
    void operator()(float n) { w.F32(n); }
};

struct ReadField {
    BufferRecordReader& r;
    void operator()(int32_t& n) { n = r.S32(); }
    void operator()(uint32_t& n) { n = r.U32(); }
    void operator()(float& n) { n = r.F32(); }
};

// Each value takes at least its 4-byte kind word.
constexpr int64_t kMinValueBytes = 4;

bool ReadVariables(BufferRecordReader& r, CInstance* in)
{
    int32_t count = r.S32();
    if (!r.Ok() || count < 0 || count > r.Buffer()->BytesLeft() / kMinValueBytes)
        return false;
    if (count != InstanceVariableCount)
        DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!");
    // Values past the instance's own slots keep the stream in step and are dropped.
    for (int32_t i = 0; i < count; ++i) {
        if (i < in->slotCount) {
            ScriptValue* cell = in->GetOrAllocSlot(i);
            ReleaseValue(cell);
            if (!ReadValueFromBuffer(cell, r.Buffer()))
                return false;
            continue;
        }
        ScriptValue dropped;
        SetUndefined(&dropped);
        const bool read = ReadValueFromBuffer(&dropped, r.Buffer());
        ReleaseValue(&dropped);
        if (!read)
            return false;
    }
    return true;
}

} // namespace

bool CInstance::WriteToBuffer(IBuffer* buffer)
{
    if (instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(this, true);
    BufferRecordWriter w(buffer);
    w.S32(id);
    w.U32(instanceFlags & ~(kInstanceHasSkeleton | kInstanceInlineVariables | kInstanceListedInactive));
    w.S32(objectIndex);
    WriteField field{w};
    TransferBody(field, this);
    w.Bool((instanceFlags & kInstancePersistent) != 0);
    for (int32_t a : alarm)
        w.S32(a);
    w.Bool(pathState != nullptr);
    if (pathState)
        WritePathState(w, *pathState);
    w.S32(layerId);
    if (slotCount > 0) {
        w.S32(InstanceVariableCount);
        for (int32_t i = 0; i < InstanceVariableCount && w.Ok(); ++i)
            w.Value(GetOrAllocSlot(i));
    }
    return w.Ok();
}

bool CInstance::ReadFromBuffer(IBuffer* buffer, bool addToObjectLists)
{
    BufferRecordReader r(buffer);
    id = r.S32();
    // Where the instance stands on a layer and in the collision index is the blank
    // instance's, and so is where its variables live: the saved bits describe the
    // instance that was saved.
    constexpr uint32_t kKept = kInstanceOnLayer | kInstanceInCollisionTree | kInstanceInlineVariables | kInstanceListedInactive;
    instanceFlags = (r.U32() & ~kKept) | (instanceFlags & kKept);
    NoteSkeleton();
    int32_t type = r.S32();
    if (!r.Ok())
        return false;
    SetObjectIndex(type, addToObjectLists && !IsDeactivated());
    lastFrameCount = -1.0f;
    ReadField field{r};
    TransferBody(field, this);
    SetFlag(kInstancePersistent, r.Bool());
    for (int32_t& a : alarm)
        a = r.S32();
    if (r.Bool() && r.Ok())
        ReadPathState(r, GetOrMakePathState());
    layerId = r.S32();
    if (!r.Ok())
        return false;
    return slotCount <= 0 || ReadVariables(r, this);
}
