// The activation update's moves of instances' layer elements: put away in the
// active list's order (each to the layer's tail), brought back in the deactivated
// list's order (each to its head), and a copy of a deactivated instance listed away
// with the others at the next update.
#include "room/RoomTestSupport.h"

#include "CInstance.h"
#include "DeferredLists.h"
#include "GameBuiltins.h"
#include "GlobalTables.h"
#include "world/BuiltinCallSupport.h"

#include <string>
#include <vector>

namespace {

using roomtest::LayerBuiltinsTest;

void Set(CInstance* in, bool deactivated)
{
    ActivationChangeList.Append(in);
    in->SetDeactivated(deactivated);
}

std::string Element(const CInstance* in)
{
    return "I" + std::to_string(in->id);
}

TEST_F(LayerBuiltinsTest, ActivationUpdatesMoveLayerElementsInTheListsOrders)
{
    CRoom* room = Enter(1);
    RegisterGameBuiltins();
    // Four at one depth: one layer, each element pushed to its head as it is made.
    CInstance* a = Make(room, 77);
    CInstance* b = Make(room, 77);
    CInstance* c = Make(room, 77);
    CInstance* d = Make(room, 77);
    CLayer* layer = CLayerManager::GetLayerFromID(room, a->layerId);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(Elements(layer), (std::vector<std::string>{Element(d), Element(c), Element(b), Element(a)}));

    Set(c, true);
    Set(a, true);
    UpdateActiveLists();
    EXPECT_EQ(Elements(layer), (std::vector<std::string>{Element(d), Element(b), Element(a), Element(c)}));

    Set(c, false);
    Set(a, false);
    UpdateActiveLists();
    EXPECT_EQ(Elements(layer), (std::vector<std::string>{Element(c), Element(a), Element(d), Element(b)}));

    // b deactivates itself and copies itself in the same step.
    Set(b, true);
    const double copyId = worldtest::CallNumber("instance_copy", b, {0.0});
    CInstance* copy = GetInstanceById(static_cast<int32_t>(copyId));
    ASSERT_NE(copy, nullptr);
    UpdateActiveLists();
    EXPECT_EQ(Elements(layer),
              (std::vector<std::string>{Element(c), Element(a), Element(d), Element(b), Element(copy)}));
    std::vector<CInstance*> inactive;
    for (CInstance* in = room->instances.inactive.first; in; in = in->next)
        inactive.push_back(in);
    EXPECT_EQ(inactive, (std::vector<CInstance*>{b, copy}));
    EXPECT_TRUE(copy->instanceFlags & kInstanceListedInactive);
    ActivationChangeList.Clear();
    GameBuiltins_Free();
    Code_Function_Free();
}

} // namespace
