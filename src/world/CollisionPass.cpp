// The collision pass: pairs are collected first (through the index, or from the
// object pair records), then each pair is tested again and handled, so events may
// move, create or destroy instances without disturbing a search.
#include "CollisionPass.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CollisionIndex.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "InstanceList.h"
#include "ObjectLists.h"

#include <vector>

// Finds overlapping instances, sends both their collision events and keeps solid ones apart.
// HandleCollision picks one of two routes by the index option. With the index on, IndexPass
// searches it from the boxes of listed instances, Candidate gathers pairs in g_pairs, and events
// start only after the last search. Otherwise ListPass walks the pair records and handles an
// overlap as soon as it is found. Both routes end in HandlePair.
CollisionPassCounts CollisionPassStats;

namespace {

struct InstancePair {
    CInstance* first;
    CInstance* second;
};

std::vector<InstancePair> g_pairs;

bool HasEventFor(const CInstance* self, const CInstance* other)
{
    return self->objectType && self->objectType->FindEvent(kEventCollision, other->objectIndex);
}

bool Candidate(CInstance* candidate, void* context)
{
    auto* searcher = static_cast<CInstance*>(context);
    ++CollisionPassStats.callbacks;
    // With a and b both listed in pass 7, a's search records the pair and stamps a with 7; b's
    // later search meets that stamp and skips a.
    if (candidate == searcher || candidate->collisionPassStamp == CollisionPassNumber)
        return true;
    // One side's event is enough, since HandlePair dispatches to both.
    if (!HasEventFor(searcher, candidate) && !HasEventFor(candidate, searcher))
        return true;
    g_pairs.push_back({searcher, candidate});
    return true;
}

void GoBack(CInstance* instance)
{
    instance->SetPosition(instance->xprevious, instance->yprevious);
    if (PathTimelineState* state = instance->pathState)
        state->pathPosition = state->pathPositionPrevious;
}

void StepOn(CInstance* instance)
{
    if (MotionSteps.followPath)
        MotionSteps.followPath(instance);
    // Position and speed are read after the path step, so its changes count.
    instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
}

// Steps 3 to 6 of a pair that overlaps.
void HandlePair(CInstance* a, CInstance* b)
{
    // Read before the events, which may change the flags.
    const bool solid = ((a->instanceFlags | b->instanceFlags) & kInstanceSolid) != 0;
    if (solid) {
        GoBack(a);
        GoBack(b);
    }
    PerformInstanceEvent(a, b, kEventCollision, b->objectIndex);
    PerformInstanceEvent(b, a, kEventCollision, a->objectIndex);
    if (!solid)
        return;
    StepOn(a);
    StepOn(b);
    // From x 10 with hspeed 4, a retries 14. If the events left the speed alone and it still
    // overlaps there, both return to their previous positions.
    if (CInstance::Collision_Instance(a, b, true)) {
        GoBack(a);
        GoBack(b);
    }
}

// Such a mask can change shape without the instance moving, so it must stay listed for the next
// pass.
bool MaskAnimated(const CInstance* instance)
{
    if (!(instance->instanceFlags & kInstancePrecise))
        return false;
    CollisionSprite sprite;
    return instance->GetCollisionSprite(&sprite) && sprite.frameCount >= 2;
}

void IndexPass()
{
    g_pairs.clear();
    std::vector<CInstance*> keep;
    CollisionTree_Flush();
    if (InstanceTree* tree = CollisionTree_Get()) {
        CInstance* next = nullptr;
        for (CInstance* a = CollisionList_First(); a; a = next) {
            // Taken first because unlinking clears the link.
            next = CollisionList_Next(a);
            if (a->IsMarked() || a->IsDeactivated()) {
                CollisionList_Unlink(a);
                continue;
            }
            {
                IndexQueryScope query;
                int32_t count = 0;
                tree->Search(tree->Root(), TreeRect_Sorted(a->bbox.left, a->bbox.top, a->bbox.right, a->bbox.bottom),
                             count, &Candidate, a);
            }
            CollisionList_Unlink(a);
            if (MaskAnimated(a))
                keep.push_back(a);
            a->collisionPassStamp = CollisionPassNumber;
        }
    }
    // Stepping the number makes this pass's stamps stale without visiting the instances.
    ++CollisionPassNumber;
    CollisionPassStats = CollisionPassCounts{};
    // Emptied before any event runs, so what the events queue is kept for the next pass.
    while (CInstance* left = CollisionList_First())
        CollisionList_Unlink(left);
    for (CInstance* kept : keep)
        CollisionList_Add(kept);
    // Events may add pairs' instances back to the list; the recorded pairs stay as they are.
    const std::vector<InstancePair> pairs = std::move(g_pairs);
    // A moved-from vector has unspecified contents.
    g_pairs.clear();
    for (const InstancePair& pair : pairs) {
        CInstance* a = pair.first;
        CInstance* b = pair.second;
        // The search saw boxes from before the events; an earlier pair may have moved or
        // deactivated either instance.
        if (!CInstance::Collision_Instance(a, b, true) || a->IsDeactivated() || b->IsDeactivated())
            continue;
        ++CollisionPassStats.pairsTested;
        // Lets the next pass find a lasting overlap even if neither moves, provided b's type has
        // collision events.
        CollisionList_Add(b);
        HandlePair(a, b);
    }
}

bool Takes(const CInstance* instance, uint64_t stageStart)
{
    return !instance->IsMarked() && !instance->IsDeactivated() && instance->creationStamp <= stageStart;
}

void ListPass()
{
    for (int32_t i = 0; i < CollisionPairs_Count(); ++i) {
        const CollisionPair* record = CollisionPairs_At(i);
        if (!record || !record->active || !record->firstType || !record->secondType)
            continue;
        CObjectType* p = record->firstType;
        CObjectType* q = record->secondType;
        if (!p->ownInstances.Head())
            continue;
        // If the stamp was 50, the stage keeps 50 and the counter becomes 51: instances stamped 51
        // or later are left out.
        const uint64_t stageStart = EngineEventStamp++;
        for (auto* nodeA = p->ownInstances.Head(); nodeA;) {
            auto* nextA = nodeA->next;
            CInstance* a = nodeA->element;
            if (a && Takes(a, stageStart)) {
                for (auto* nodeB = q->ownInstances.Head(); nodeB;) {
                    auto* nextB = nodeB->next;
                    CInstance* b = nodeB->element;
                    // a is checked again for each b, as the previous pair's events may have
                    // destroyed or deactivated it.
                    if (b && Takes(b, stageStart) && Takes(a, stageStart) && CInstance::Collision_Instance(a, b, true)) {
                        ++CollisionPassStats.pairsTested;
                        HandlePair(a, b);
                    }
                    nodeB = nextB;
                }
            }
            nodeA = nextA;
        }
    }
}

} // namespace

void HandleCollision()
{
    if (CollisionTree_On())
        IndexPass();
    else
        ListPass();
}
