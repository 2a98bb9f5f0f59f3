// The generational collector: roots, the write barrier, the "dispose" protocol in
// both modes, the per-frame policy, the full collection and shutdown.
#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace objtest;

// GoogleTest builds a new fixture for each test, so m_frame starts at 0 every time. Tests either
// pick a generation through Collect or leave the choice to GC_FrameCollect.
class Collector : public ObjectWorld {
protected:
    void Collect(int32_t generation) { GC_CollectGeneration(generation, m_frame++, true); }
    // Find gives an index, and 0 is a hit, so only a negative result means the object is absent.
    bool Remembered(int32_t generation, QZObjectBase* object)
    {
        return GCGenerations[generation].rememberedSet.Find(object) >= 0;
    }
    int32_t m_frame = 0;
};

// The dispose callbacks are plain function pointers with nothing of the test's own passed in, so
// they report through these globals. The values outlive a test, so each test that reads them
// resets them first.
int g_disposeCalls = 0;
std::string g_childName;
QZObjectBase* g_madeByDispose = nullptr;

void CountDispose(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ++g_disposeCalls;
}

// Reads what the disposed object holds, as a typical "dispose" does.
void ReadChildDispose(ScriptValue*, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    ++g_disposeCalls;
    // The child is dereferenced with no check: the collector has to keep everything the disposed
    // object refers to intact until this call returns.
    const ScriptValue* child = SelfOf(self)->FindSlotByName("child");
    g_childName = ValueStringOrEmpty(child->obj->FindSlotByName("name"));
}

void MakeObjectDispose(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ++g_disposeCalls;
    // This raw pointer is not a root, so the new object counts as unreachable from the moment it
    // is made.
    g_madeByDispose = NewScriptObject();
}

TEST_F(Collector, DoesNothingWhileOff)
{
    QZObjectBase* older = NewScriptObject();
    QZObjectBase* stray = NewScriptObject();
    // Set by hand so that storing a young object into this one is the very case the write barrier
    // records when the collector is on.
    older->generation = 2;
    uint32_t counter = GCCollectionCounter;
    GC_FrameCollect();
    CollectGarbage();
    GC_WriteBarrier(older, stray);
    PushGCContext(older);
    EXPECT_EQ(CurrentGCContext(), nullptr);
    EXPECT_EQ(GCCollectionCounter, counter);
    EXPECT_EQ(GC_FrameCount(), 0);
    EXPECT_TRUE(InTable(stray));
    EXPECT_FALSE(Remembered(0, stray));
}

// Three ways to stay alive are covered: a slot of an instance, the list held by data structures,
// and the prototype link of an object that is itself reachable.
TEST_F(Collector, RootsKeepWhatTheyReachAndTheRestGoes)
{
    EnableCollector(false);
    QZObjectBase* instance = NewInstance();
    QZObjectBase* held = NewScriptObject();
    QZObjectBase* heldByList = NewScriptObject();
    QZObjectBase* viaPrototype = NewScriptObject();
    QZObjectBase* stray = NewScriptObject();
    QZObjectBase* strayChild = NewScriptObject();
    Link(instance, "held", held);
    held->prototype = viaPrototype;
    HeldByDataStructures().push_back(heldByList);
    Link(stray, "child", strayChild);

    Collect(0);
    EXPECT_TRUE(InTable(held));
    EXPECT_TRUE(InTable(heldByList));
    EXPECT_TRUE(InTable(viaPrototype));
    EXPECT_FALSE(InTable(stray));
    EXPECT_FALSE(InTable(strayChild));
    // The two are stray and strayChild: a reference from an unreachable object keeps nothing
    // alive.
    EXPECT_EQ(GCGenerations[0].lastFreed, 2);

    Unlink(instance, "held");
    HeldByDataStructures().clear();
    Collect(0);
    EXPECT_FALSE(InTable(held));
    EXPECT_FALSE(InTable(heldByList));
    EXPECT_FALSE(InTable(viaPrototype));
    EXPECT_TRUE(InTable(instance)) << "instances are never the collector's to free";
}

TEST_F(Collector, AnObjectStoredIntoAnOlderOneSurvivesItsGenerationsCollections)
{
    EnableCollector(false);
    QZObjectBase* older = NewScriptObject();
    MakeOlder(older, 2);
    QZObjectBase* young = NewScriptObject();
    QZObjectBase* viaCopy = NewScriptObject();
    QZObjectBase* unrecorded = NewScriptObject();
    Link(older, "child", young);
    ScriptValue copied = ObjectValue(viaCopy);
    older->AddValue("copied", &copied, 7); // a copy under the older object's context
    // A store that bypasses the barrier is invisible to a young collection.
    ScriptValue* raw = older->GetOrAllocSlot(GetOrAddSlot(older, "raw"));
    *raw = ObjectValue(unrecorded);

    // With a generation 2 parent and a generation 0 child, the child goes into set 0 and the
    // parent into set 1. A collection of either generation then finds the link without walking the
    // older objects.
    EXPECT_TRUE(Remembered(0, young));
    EXPECT_TRUE(Remembered(1, older)) << "the parent joins the generations in between";
    // No root leads to the older object, so young and viaCopy survive these collections only
    // through what the barrier recorded.
    for (int i = 0; i < 3; ++i)
        Collect(0);
    EXPECT_TRUE(InTable(young));
    EXPECT_TRUE(InTable(viaCopy));
    EXPECT_FALSE(InTable(unrecorded));
    // The slot still holds the address of the freed object. It is cleared so that nothing later
    // follows it.
    SetUndefined(raw);
}

// An object's path here is: unreachable, dispose called and flag set, then freed by a later
// collection if it is still unreachable. Being reached in between clears the flag and starts the
// path again.
TEST_F(Collector, DisposeWithTheThreadTakesTwoCollections)
{
    EnableCollector(true);
    g_disposeCalls = 0;
    QZObjectBase* instance = NewInstance();
    QZObjectBase* proto = NewScriptObject();
    Link(instance, "proto", proto);
    Link(proto, "dispose", NewNativeFunction(&CountDispose));
    QZObjectBase* object = NewScriptObject();
    // The object has no "dispose" slot of its own, so the method has to be found through the
    // prototype.
    object->prototype = proto;

    Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_TRUE(InTable(object)) << "it stays for a later collection";
    EXPECT_TRUE(object->flags & kObjectFlagDisposed);

    Link(instance, "again", object); // reached again: its call is due again later
    Collect(0);
    EXPECT_FALSE(object->flags & kObjectFlagDisposed);
    Unlink(instance, "again");
    // The flag was cleared while the object was linked, so this collection calls dispose a second
    // time and again leaves the object in the table. The next one finds the flag set and frees it
    // without a call.
    Collect(0);
    EXPECT_EQ(g_disposeCalls, 2);
    Collect(0);
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_FALSE(InTable(object));
    Collect(0); // the thread's freed objects come back for reuse
    EXPECT_GT(ObjectFreeList_Count(), 0);
}

TEST_F(Collector, DisposeWithoutTheThreadCallsAndFreesInOneCollection)
{
    EnableCollector(false);
    g_disposeCalls = 0;
    QZObjectBase* instance = NewInstance();
    QZObjectBase* proto = NewScriptObject();
    Link(instance, "proto", proto);
    Link(proto, "dispose", NewNativeFunction(&CountDispose));
    QZObjectBase* object = NewScriptObject();
    object->prototype = proto;
    // Read after the last allocation, since making objects can take entries off the free list. The
    // prototype and its method stay reachable, so the one extra entry is the disposed object.
    int32_t freeBefore = ObjectFreeList_Count();
    Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(InTable(object));
    EXPECT_EQ(ObjectFreeList_Count(), freeBefore + 1);
}

// The parameter goes straight to EnableCollector, so the same expectations hold with the thread
// (true) and without it (false).
class DisposeModes : public Collector, public ::testing::WithParamInterface<bool> {};

TEST_P(DisposeModes, WhatADisposeMethodUsesIsStillThereWhenItRuns)
{
    EnableCollector(GetParam());
    g_disposeCalls = 0;
    g_childName.clear();
    // Made first, so that they lie before the object in the table and the sweep
    // meets them first; only the object refers to them.
    CScriptRef* method = NewNativeFunction(&ReadChildDispose);
    QZObjectBase* child = NewScriptObject();
    child->AddString("name", "still here", 7);
    QZObjectBase* object = NewScriptObject();
    Link(object, "dispose", method);
    Link(object, "child", child);

    Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_childName, "still here");
    // With the thread, the first collection only makes the call, and the object and its child need
    // later ones to go. The count staying at 1 shows that none of these repeats the call.
    for (int i = 0; i < 3; ++i)
        Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(InTable(object));
    EXPECT_FALSE(InTable(child));
}

INSTANTIATE_TEST_SUITE_P(Collector, DisposeModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST_F(Collector, ObjectsMadeByADisposeCallAreNotSweptWithTheCollectionThatMadeThem)
{
    EnableCollector(true);
    g_disposeCalls = 0;
    g_madeByDispose = nullptr;
    QZObjectBase* instance = NewInstance();
    CScriptRef* method = NewNativeFunction(&MakeObjectDispose);
    // Keeps the method alive through the instance, so that the object under test is the only
    // garbage besides what its dispose call makes.
    Link(instance, "method", method);
    QZObjectBase* object = NewScriptObject();
    Link(object, "dispose", method);
    // A hole right after the object, inside the range the sweep walks.
    QZObjectBase* filler = NewScriptObject();
    // The hole has to be the very next slot: the sweep calls dispose at the object's index, the
    // new object fills the hole, and the sweep then steps onto it. It was never marked, so it
    // would be freed at once if the sweep did not tell it apart.
    ASSERT_EQ(filler->tableIndex, object->tableIndex + 1);
    Link(instance, "later", NewScriptObject()); // the sweep goes on past the hole
    FreeObject(filler, false);

    Collect(0);
    ASSERT_EQ(g_disposeCalls, 1);
    ASSERT_NE(g_madeByDispose, nullptr);
    // Proves that the new object did land in the hole. Without this the survival check below could
    // pass for an object the sweep never met.
    EXPECT_EQ(g_madeByDispose->tableIndex, object->tableIndex + 1);
    EXPECT_TRUE(InTable(g_madeByDispose));
    Collect(0);
    EXPECT_FALSE(InTable(g_madeByDispose)) << "unreachable, it goes with the next collection";
}

TEST_F(Collector, SmallHeapsAlwaysCollectGenerationZero)
{
    EnableCollector(false);
    QZObjectBase* instance = NewInstance();
    // With the instance and 50 dropped objects, each frame starts from 201 objects of this test,
    // against 252 in the next one, where the generation does climb.
    for (int i = 0; i < 150; ++i)
        Link(instance, ("small" + std::to_string(i)).c_str(), NewScriptObject());
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < 50; ++i)
            NewScriptObject();
        GC_FrameCollect();
        EXPECT_EQ(GC_CurrentGeneration(), 0) << "frame " << frame;
    }
    EXPECT_EQ(GC_FrameCount(), 4);
}

TEST_F(Collector, AHeapWithoutGarbageClimbsThroughTheGenerationsAndWraps)
{
    EnableCollector(false);
    QZObjectBase* instance = NewInstance();
    QZObjectBase* holder = NewScriptObject();
    Link(instance, "holder", holder);
    for (int i = 0; i < 250; ++i)
        Link(holder, ("grow" + std::to_string(i)).c_str(), NewScriptObject());
    // Nothing freed against a start ratio of 4096 steps up each time.
    const int32_t expected[] = {1, 2, 3, 0};
    for (int32_t next : expected) {
        // Read before the call, because GC_FrameCollect moves on to the generation for the next
        // frame. The four rounds collect 0, 1, 2 and 3.
        int32_t collected = GC_CurrentGeneration();
        GC_FrameCollect();
        // 252 is the instance, the holder and its 250 children. Every round visits them all,
        // whichever generation it collects.
        EXPECT_EQ(GCGenerations[collected].lastVisited, 252);
        EXPECT_EQ(GC_CurrentGeneration(), next) << "after collecting generation " << collected;
    }
    EXPECT_EQ(GCGenerations[3].baselineVisited, 252);
}

TEST_F(Collector, OlderCollectionsPromoteAndPackTheTable)
{
    EnableCollector(false);
    QZObjectBase* instance = NewInstance();
    std::vector<QZObjectBase*> kept;
    for (int i = 0; i < 40; ++i) {
        QZObjectBase* object = NewScriptObject();
        if (i % 3 == 0) {
            Link(instance, ("kept" + std::to_string(i)).c_str(), object);
            kept.push_back(object);
        }
    }
    QZObjectBase* older = NewScriptObject();
    MakeOlder(older, 1);
    Link(instance, "older", older);
    QZObjectBase* young = NewScriptObject();
    Link(older, "young", young); // remembered in generation 0

    Collect(2);
    // Indices 0, 3, ... 39 give 14 kept objects. The instance, older and young bring the count to
    // 17, and the other 26 are freed.
    EXPECT_EQ(ObjectTable.count, static_cast<int32_t>(kept.size()) + 3);
    for (int32_t i = 0; i < ObjectTable.count; ++i) {
        ASSERT_NE(ObjectTable.slots[i], nullptr) << "packed towards slot 0";
        EXPECT_EQ(ObjectTable.slots[i]->tableIndex, i);
    }
    // Collecting generation 2 lifts survivors of generation 0 into generation 1, while those
    // already in 1 stay.
    EXPECT_EQ(kept[0]->generation, 1);
    EXPECT_EQ(older->generation, 1) << "generation g - 1 stays where it is";
    EXPECT_EQ(young->generation, 1);
    // The record has to move with the promoted object: left in set 0, it would be missing when
    // generation 1 is collected.
    EXPECT_TRUE(Remembered(1, young));
    EXPECT_FALSE(Remembered(0, young));
    EXPECT_EQ(GCGenerations[1].lowestIndex, 0);
}

TEST_F(Collector, MarkingFollowsChainsOfAnyLength)
{
    EnableCollector(false);
    QZObjectBase* instance = NewInstance();
    QZObjectBase* head = NewScriptObject();
    Link(instance, "head", head);
    QZObjectBase* last = head;
    // A marker that called itself for each link would need about 300000 nested calls here, so this
    // length checks that the depth of the stack does not grow with the chain.
    for (int i = 0; i < 300000; ++i) {
        QZObjectBase* next = NewScriptObject();
        Link(last, "next", next);
        last = next;
    }
    Collect(0);
    EXPECT_TRUE(InTable(last));
    // The 300000 links plus the head and the instance.
    EXPECT_EQ(GCGenerations[0].lastVisited, 300002);
    CollectGarbage();
    EXPECT_TRUE(InTable(last));
    Unlink(instance, "head");
    // This frees the chain only if the full collection before it left the objects in generation 0.
    Collect(0);
    EXPECT_FALSE(InTable(last));
}

TEST_F(Collector, TheFullCollectionKeepsWhatTheGlobalObjectReaches)
{
    EnableCollector(false);
    g_disposeCalls = 0;
    QZObjectBase* global = AllocObjectBase(4, VALUE_UNSET, false);
    GC_EnterGlobalObject(global);
    EXPECT_EQ(global->generation, 3);
    EXPECT_TRUE(Remembered(3, global));
    QZObjectBase* kept = NewScriptObject();
    Link(global, "kept", kept);
    QZObjectBase* dropped = NewScriptObject();
    Link(global, "dropped", dropped);
    Unlink(global, "dropped"); // still in generation 0's remembered set
    QZObjectBase* disposable = NewScriptObject();
    Link(disposable, "dispose", NewNativeFunction(&CountDispose));

    // The leftover record does not save the dropped object: a full collection goes by what is
    // really reachable. With the thread off, the disposable object is called and freed in this
    // same pass.
    CollectGarbage();
    EXPECT_TRUE(InTable(kept));
    EXPECT_FALSE(InTable(dropped));
    EXPECT_FALSE(InTable(disposable));
    EXPECT_EQ(g_disposeCalls, 1);
    // A young collection starts from these records, so a freed object left in one would be
    // followed as if it were alive.
    EXPECT_FALSE(Remembered(0, dropped)) << "nothing freed stays in a remembered set";
    // The kept object hangs from a generation 3 object, so these young collections must still find
    // it after the full collection has cleaned the sets.
    for (int i = 0; i < 3; ++i)
        GC_FrameCollect();
    EXPECT_TRUE(InTable(kept));
}

TEST_F(Collector, ShutdownFreesEverythingButInstancesWithoutDisposeCalls)
{
    EnableCollector(true);
    g_disposeCalls = 0;
    QZObjectBase* instance = NewInstance();
    QZObjectBase* global = AllocObjectBase(4, VALUE_UNSET, false);
    GC_EnterGlobalObject(global);
    QZObjectBase* disposable = NewScriptObject();
    Link(disposable, "dispose", NewNativeFunction(&CountDispose));
    // Keeps the object alive through the collection below, so a dispose count of 0 at the end
    // speaks for the shutdown itself.
    Link(instance, "d", disposable);
    Collect(0);

    GC_Shutdown();
    // The one object above the baseline is the instance. The global object is freed too, and its
    // pointer is reset.
    EXPECT_EQ(ObjectTable.count, m_baseline + 1);
    EXPECT_TRUE(InTable(instance));
    EXPECT_EQ(g_GlobalObject, nullptr);
    EXPECT_EQ(g_disposeCalls, 0);
    // Shutdown holds the calls back only while it runs. Left off, they would be missing for
    // whatever uses the collector next in this process.
    EXPECT_TRUE(GC_DisposeCallsEnabled());
}

} // namespace
