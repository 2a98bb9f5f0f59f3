// The collector walks every structure of every kind: objects they hold survive
// generational and full collections, and go once no structure holds them.
#include "CDS_Grid.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DataStructures.h"
#include "DsSlots.h"
#include "core/ObjectTestSupport.h"

namespace {

using namespace objtest;

// Puts eight script objects into one structure of each kind, stored in the slot tables, and checks
// which objects outlive a collection. The fixture installs the data structures once the object
// world is up and removes them before it goes down.
class CollectorWalkTest : public ObjectWorld {
protected:
    void SetUp() override
    {
        ObjectWorld::SetUp();
        DataStructures_Install();
    }
    void TearDown() override
    {
        DataStructures_Remove();
        ObjectWorld::TearDown();
    }
};

TEST_F(CollectorWalkTest, EveryKindKeepsWhatItHolds)
{
    // Only the explicit collections below may remove objects.
    EnableCollector(false);
    std::vector<QZObjectBase*> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(NewScriptObject());
    // Held by no structure, so its removal proves that the first pass really collects.
    QZObjectBase* stray = NewScriptObject();
    std::vector<ScriptValue> values;
    for (QZObjectBase* object : held)
        values.push_back(ObjectValue(object));

    auto* list = new CDS_List();
    list->Add(&values[0]);
    DsList_FindFreeSlot(list);
    auto* stack = new CDS_Stack();
    stack->Push(&values[1]);
    DsStacks.Store(stack);
    auto* queue = new CDS_Queue();
    queue->Enqueue(&values[2]);
    DsQueues.Store(queue);
    auto* priority = new CDS_Priority();
    // Priority and map take two objects each, so value, priority and key must all be walked.
    priority->Add(&values[3], &values[4]);
    DsPriorities.Store(priority);
    auto* map = new CDS_Map();
    map->Add(&values[5], &values[6]);
    DsMap_FindFreeSlot(map);
    const int32_t g = DsGrid_Create(2, 2);
    DsGrids.Get(g)->SetCell(1, 1, &values[7]);

    GC_CollectGeneration(0, 0, true);
    for (QZObjectBase* object : held)
        EXPECT_TRUE(InTable(object));
    EXPECT_FALSE(InTable(stray));
    CollectGarbage();
    for (QZObjectBase* object : held)
        EXPECT_TRUE(InTable(object));

    // The vectors held and values still exist here, but they do not keep objects alive.
    FreeAllDataStructures();
    CollectGarbage();
    for (QZObjectBase* object : held)
        EXPECT_FALSE(InTable(object));
}

} // namespace
