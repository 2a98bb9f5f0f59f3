// The full collection at game end and the collector's shutdown.
#include "GCInternal.h"

#include "ObjectAlloc.h"
#include "ObjectTable.h"

namespace {

void MarkRootObject(QZObjectBase* object, void*)
{
    GCMark_Object(object, false);
}

// Bits past the table's capacity in the last word count as marked.
void MarkBitmapTail()
{
    int32_t bits = GCMarkBitmap.bits;
    if (bits & 31)
        GCMarkBitmap.words[bits >> 5] |= ~0u << (bits & 31);
}

bool Unreached(const QZObjectBase* object, int32_t index)
{
    return !GCMark_IsMarked(index) && object->creationMark != GCCollectionCounter
           && object->kind != OBJECT_KIND_INSTANCE;
}

// As in the per-frame sweep: what a pending "dispose" may use stays for now.
void KeepDisposeReferents()
{
    if (!GC.disposeCallsEnabled)
        return;
    for (int32_t i = 0; i < GCMarkBitmap.bits; ++i) {
        QZObjectBase* object = ObjectTable.slots[i];
        if (!object || !Unreached(object, i))
            continue;
        ScriptValue method = GetDisposeMethod(object);
        if (ValueKindOf(&method) == VALUE_OBJECT)
            GCMark_Referents(object);
    }
}

} // namespace

void CollectGarbage()
{
    if (!GC.enabled)
        return;
    ++GCCollectionCounter;
    GCMark_ResetBitmap();
    GC.generationLimit = kGCGenerationCount;
    GC.visited = 0;
    if (g_GlobalObject)
        GCMark_Object(g_GlobalObject, false);
    if (GC.instanceRoots)
        GC.instanceRoots(&MarkRootObject, nullptr);
    if (GC.markDataStructures)
        GC.markDataStructures(GCMarkBitmap.words, GCMarkBitmap.bits);
    MarkBitmapTail();
    KeepDisposeReferents();
    // A "dispose" call may grow the table: its slots are read afresh each time,
    // and objects it makes lie past the bitmap or carry this collection's mark.
    for (int32_t i = 0; i < GCMarkBitmap.bits && i < ObjectTable.capacity; ++i) {
        QZObjectBase* object = ObjectTable.slots[i];
        if (object && Unreached(object, i))
            FreeObject(object, false);
    }
    GCMark_FreeStorage();
}

void GC_Shutdown()
{
    GC_WaitForThread();
    GC_ReclaimFreed();
    GC.disposeCallsEnabled = false;
    for (bool freedAny = true; freedAny;) {
        freedAny = false;
        for (int32_t i = 0; i < ObjectTable.capacity; ++i) {
            QZObjectBase* object = ObjectTable.slots[i];
            if (object && object->kind != OBJECT_KIND_INSTANCE) {
                FreeObject(object, false);
                freedAny = true;
            }
        }
    }
    g_GlobalObject = nullptr;
    GC.disposeCallsEnabled = true;
}

void GC_Finish()
{
    GC_WaitForThread();
    GC_ReclaimFreed();
    GCThread_Stop();
    GC.currentGeneration = 0;
    GC.frameCount = 0;
    for (GCGeneration& generation : GCGenerations)
        generation.Reset();
    GCContext_Reset();
    GCMark_FreeStorage();
    // The collector is gone: its write barrier goes too; the next run's header
    // turns it on again.
    GC_SetEnabled(false);
}
