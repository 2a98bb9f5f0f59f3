// The layer, background and sprite element built-ins through their functions: a
// table of results and texts, the target room, and instances destroyed,
// (de)activated and re-homed by layer.
#include "room/RoomTestSupport.h"

#include "ArgGetters.h"
#include "CInstance.h"
#include "DeferredLists.h"
#include "GameBuiltins.h"
#include "LayerBuiltinSupport.h"
#include "QZObjectBase.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "VMSupport.h"
#include "world/BuiltinCallSupport.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace {

using roomtest::LayerBuiltinsTest;
using roomtest::Arg;

TEST_F(LayerBuiltinsTest, LayersAndElementsThroughTheirBuiltins)
{
    CRoom* room = Enter(1);
    const double first = Call("layer_create", {100.0});
    const double second = Call("layer_create", {100.0});
    EXPECT_EQ(second, first + 1);
    CLayer* a = CLayerManager::GetLayerFromID(room, static_cast<int32_t>(first));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next->id, second);
    Call("layer_get_name", {first});
    EXPECT_EQ(Text(), Hex(first));
    std::string upper = Hex(first);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Call("layer_get_id", {upper}), first);
    EXPECT_EQ(Call("layer_get_depth", {upper}), 100);

    // Named layers only; an empty depth gives [-1].
    const double named = Call("layer_create", {40.0, std::string("forty")});
    CLayer* dynamicLayer = CLayerManager::AddDynamicLayer(room, 40);
    Call("layer_get_id_at_depth", {40.0});
    EXPECT_EQ(Array(), std::vector<double>{named});
    Call("layer_get_id_at_depth", {41.0});
    EXPECT_EQ(Array(), std::vector<double>{-1});
    Call("layer_get_name", {static_cast<double>(dynamicLayer->id)});
    EXPECT_EQ(Text(), "");
    Call("layer_get_all");
    EXPECT_EQ(Array(), (std::vector<double>{named, first, second}));

    // Defaults of new elements and the not-found values.
    const double background = Call("layer_background_create", {std::string("FORTY"), 0.0});
    EXPECT_EQ(Call("layer_background_get_blend", {background}), -1);
    const double sprite = Call("layer_sprite_create", {first, 3.0, 4.0, 0.0});
    EXPECT_EQ(Call("layer_sprite_get_blend", {sprite}), 4294967295.0);
    EXPECT_EQ(Call("layer_sprite_get_x", {sprite}), 3);
    EXPECT_EQ(Call("layer_background_get_visible", {sprite}), 1);
    EXPECT_EQ(Call("layer_background_get_index", {sprite}), -1);
    EXPECT_EQ(Call("layer_background_get_alpha", {sprite}), 0);
    EXPECT_EQ(Call("layer_sprite_get_xscale", {background}), 1);
    EXPECT_EQ(Call("layer_background_exists", {named, background}), 1);
    EXPECT_EQ(Call("layer_sprite_exists", {named, background}), 0);
    EXPECT_EQ(Call("layer_get_element_type", {background}), kLayerElementBackground);
    EXPECT_EQ(Call("layer_get_element_layer", {sprite}), first);
    EXPECT_EQ(Call("layer_sprite_x", {sprite, 9.5}), -1);
    EXPECT_EQ(Call("layer_sprite_get_x", {sprite}), 9.5);
    Call("layer_background_change", {background, 0.0});
    EXPECT_EQ(Call("layer_background_get_sprite", {background}), 0);

    // A destroyer takes any kind; an emptied dynamic layer goes with it.
    const int32_t dynamicId = dynamicLayer->id;
    auto* moved = CLayerManager::GetElementFromID(room, static_cast<int32_t>(background), nullptr);
    CLayerManager::MoveElement(room, moved, dynamicLayer);
    Call("layer_sprite_destroy", {background});
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, dynamicId), nullptr);
    EXPECT_EQ(Call("layer_background_exists", {named, background}), 0);

    // The element move takes the target by id only.
    Call("layer_element_move", {sprite, 424242.0});
    EXPECT_EQ(Call("layer_get_element_layer", {sprite}), first);
    Call("layer_element_move", {sprite, named});
    EXPECT_EQ(Call("layer_get_element_layer", {sprite}), named);

    Call("layer_force_draw_depth", {1.0, 20000.0});
    EXPECT_EQ(Call("layer_get_forced_depth"), 16000);
    EXPECT_EQ(Call("layer_is_draw_depth_forced"), 1);
}

TEST_F(LayerBuiltinsTest, WrongCountsAndMissingThingsReportTheirTexts)
{
    Enter(1);
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* text;
        double result;
    };
    const Case cases[] = {
        {"layer_x", {}, "layer_x() - wrong number of arguments", -1},
        {"layer_get_visible", {}, "layer_get_visible() - wrong number of arguments", 0},
        {"layer_create", {}, "layer_create() - must have at least 1 argument", -1},
        {"layer_get_all", {1.0}, "layer_get_all() - doesn't take any arguments", -1},
        {"layer_depth", {1.0}, "layer_depth() - wrong number of parameters", -1},
        {"layer_add_instance", {999.0, 1.0}, "layer_add_instance() - could not find specified layer in current room", -1},
        {"layer_sprite_get_alpha", {}, "layer_sprite_get_alpha() - wrong number of arguments", -1},
    };
    for (const Case& c : cases) {
        RuntimeError_ResetState();
        EXPECT_EQ(Call(c.name, c.args), c.result) << c.name;
        EXPECT_EQ(LastError(), c.text) << c.name;
    }
    testing::internal::CaptureStdout();
    Call("layer_get_depth", {std::string("nowhere")});
    Call("layer_element_move", {123456.0, 1.0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "layer_get_depth() - layer not found in current room\n"
              "layer_element_move() - can't find specified element\n");
}

TEST_F(LayerBuiltinsTest, TheTargetRoomTakesLayersUntilItStarts)
{
    Enter(0);
    Call("layer_set_target_room", {1.0});
    EXPECT_EQ(Call("layer_get_target_room"), 1);
    const double id = Call("layer_create", {7.0, std::string("Visitor")});
    EXPECT_NE(CLayerManager::GetLayerFromID(Room_Data(1), static_cast<int32_t>(id)), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(Runner.currentRoom, static_cast<int32_t>(id)), nullptr);
    const double sprite = Call("layer_sprite_create", {id, 1.0, 1.0, 0.0});
    EXPECT_FALSE(CLayerManager::GetElementFromID(Room_Data(1), static_cast<int32_t>(sprite), nullptr)->runtimeReady);
    Call("layer_reset_target_room");
    EXPECT_EQ(Call("layer_get_target_room"), -1);

    CRoom* entered = Enter(1);
    CLayer* visitor = CLayerManager::GetLayerFromName(entered, "visitor");
    ASSERT_NE(visitor, nullptr);
    EXPECT_EQ(visitor->id, id);
    EXPECT_TRUE(CLayerManager::GetElementFromID(entered, static_cast<int32_t>(sprite), nullptr)->runtimeReady);
}

TEST_F(LayerBuiltinsTest, DestroyEventsThatDeleteNeighboursLeaveTheLayerEmpty)
{
    CRoom* room = Enter(2);
    CLayer* fragile = CLayerManager::GetLayerFromName(room, "Fragile");
    ASSERT_EQ(fragile->elements.count, 3);
    // Each Destroy event deletes the next instance at once (its element is
    // recycled), and makes a sprite on the same layer.
    std::vector<int32_t> destroyed;
    roomtest::DestroyHandler() = [&](CInstance* self) {
        destroyed.push_back(self->id);
        if (CInstance* other = GetInstanceById(self->id + 1); other && other->objectIndex == 1)
            RoomRun_DeleteInstance(room, other);
        CLayerManager::AddNewElement(room, fragile, LayerPools::TakeElement(kLayerElementSprite), false);
    };
    Call("layer_destroy_instances", {std::string("fragile")});
    for (const CLayerElement* e = fragile->elements.first; e; e = e->next)
        EXPECT_NE(e->kind, kLayerElementInstance);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 30), fragile);
    EXPECT_FALSE(destroyed.empty());

    // layer_destroy: the layer goes, and an event destroying it again does nothing.
    roomtest::DestroyHandler() = [&](CInstance*) { Call("layer_destroy", {31.0}); };
    Call("layer_destroy", {std::string("Kids")});
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 31), nullptr);
    EXPECT_TRUE(GetInstanceById(100053)->IsMarked());
}

// A Destroy a quit stopped gives its instance back. instance_find answers from what
// it kept only while the selection stands: here the destroyed count comes back to the
// value it had while the instance was marked, with another instance destroyed since.
TEST_F(LayerBuiltinsTest, AQuitStoppedDestroyGivesItsInstanceBackToInstanceFind)
{
    Enter(2);
    RegisterGameBuiltins();
    CInstance* first = GetInstanceById(100050);
    CInstance* asker = GetInstanceById(100054);
    const auto find = [&](int n) {
        return worldtest::CallNumber("instance_find", asker, {1.0, static_cast<double>(n)});
    };
    roomtest::DestroyHandler() = [&](CInstance* self) {
        if (self != first)
            return;
        EXPECT_EQ(find(0), 100051);
        EXPECT_EQ(find(0), 100051);
        worldtest::CallBuiltin("instance_destroy", asker, {100051.0});
        VMQuitUnwinding = true;
        RunnerQuitRequested = true;
    };
    Layer_DestroyInstance(first);
    VMQuitUnwinding = false;
    RunnerQuitRequested = false;
    EXPECT_FALSE(first->IsMarked());
    EXPECT_TRUE(GetInstanceById(100051)->IsMarked());
    EXPECT_EQ(find(0), 100050);
    EXPECT_EQ(find(1), 100052);
    EXPECT_EQ(find(2), -4);
    GameBuiltins_Free();
    Code_Function_Free();
}

TEST_F(LayerBuiltinsTest, ActivationDepthAndMembershipByLayer)
{
    CRoom* room = Enter(2);
    CInstance* child = GetInstanceById(100053);
    CInstance* plain = GetInstanceById(100054);
    child->SetDeactivated(true);
    ActivationChangeList.Append(child);
    UpdateActiveLists();
    // A child object's instance counts for its parent, deactivated or not.
    EXPECT_EQ(Call("layer_has_instance", {std::string("Kids"), 0.0}), 1);
    EXPECT_EQ(Call("layer_has_instance", {std::string("Kids"), 2.0}), 1);
    EXPECT_EQ(Call("layer_has_instance", {std::string("Kids"), 1.0}), -1);
    EXPECT_EQ(Call("layer_has_instance", {std::string("Fragile"), 100054.0}), -1);
    EXPECT_EQ(Call("layer_has_instance", {std::string("Kids"), 100054.0}), 1);

    // Deactivating the layer then activating it restores exactly what it took.
    Call("instance_deactivate_layer", {std::string("Kids")});
    UpdateActiveLists();
    EXPECT_TRUE(plain->IsDeactivated());
    child->SetDeactivated(false);
    ActivationChangeList.Append(child);
    UpdateActiveLists();
    Call("instance_deactivate_layer", {std::string("Kids")});
    UpdateActiveLists();
    Call("instance_activate_layer", {std::string("Kids")});
    UpdateActiveLists();
    EXPECT_FALSE(child->IsDeactivated());
    EXPECT_FALSE(plain->IsDeactivated());

    // layer_depth moves the instances with the layer, and they stay on it.
    Call("layer_depth", {std::string("Kids"), 50.0});
    EXPECT_FLOAT_EQ(plain->depth, 50.0f);
    EXPECT_TRUE(DepthChangeList.Contains(plain));
    UpdateActiveLists();
    EXPECT_EQ(plain->layerId, 31);
    EXPECT_EQ(child->layerId, 31);
    EXPECT_EQ(Call("layer_get_depth", {31.0}), 50);

    // Adding to a layer of the current room re-homes the instance.
    Call("layer_add_instance", {30.0, 100054.0});
    EXPECT_EQ(plain->layerId, 30);
    EXPECT_EQ(Call("layer_instance_get_instance", {static_cast<double>(
                  CLayerManager::GetLayerFromID(room, 30)->elements.first->id)}),
              100054);
}

// A room copied as a resource (room_duplicate, room_assign, and copies of copies)
// starts with each layer's elements in the order the source starts with, as
// layer_get_all_elements lists them (every copy keeps the element ids).
TEST_F(LayerBuiltinsTest, ACopiedRoomStartsWithTheSourcesElementOrder)
{
    // The data's layers of a room started and ended again (its instances go with it).
    const auto started = [this](int32_t index) {
        CRoom* room = Enter(index);
        std::vector<std::vector<double>> lists;
        for (const CLayer* l = Room_Layers(room)->layers.first; l; l = l->next) {
            if (l->dynamic)
                continue;
            Call("layer_get_all_elements", {static_cast<double>(l->id)});
            lists.push_back(Array());
        }
        RoomRun_Delete(room);
        m_running.pop_back();
        Runner.currentRoom = nullptr;
        CurrentRoomInstances = nullptr;
        return lists;
    };
    const std::vector<std::vector<double>> direct = started(0);
    ASSERT_GE(direct.size(), 3u);
    // The assets layer starts in record order: tiles 8 and 12, then sprites s1 and s2.
    CLayer* assets = CLayerManager::GetLayerFromName(Room_Data(0), "assets");
    std::vector<double> resourceOrder;
    for (const CLayerElement* e = assets->elements.first; e; e = e->next)
        resourceOrder.push_back(e->id);
    ASSERT_EQ(resourceOrder.size(), 4u);
    const std::vector<double> recordOrder(resourceOrder.rbegin(), resourceOrder.rend());
    EXPECT_NE(std::find(direct.begin(), direct.end(), recordOrder), direct.end());

    const int32_t duplicate = Room_Duplicate(0);
    const int32_t ofDuplicate = Room_Duplicate(duplicate);
    const int32_t assigned = Room_Add();
    ASSERT_TRUE(Room_Assign(assigned, 0));
    const int32_t assignedFromCopy = Room_Add();
    ASSERT_TRUE(Room_Assign(assignedFromCopy, ofDuplicate));
    const struct {
        const char* what;
        int32_t index;
    } copies[] = {
        {"room_duplicate", duplicate},
        {"room_duplicate of the duplicate", ofDuplicate},
        {"room_assign", assigned},
        {"room_assign from the copy of the copy", assignedFromCopy},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.what);
        ASSERT_GE(copy.index, 0);
        // The copy as a resource lists what the source resource lists...
        CLayer* copied = CLayerManager::GetLayerFromName(Room_Data(copy.index), "assets");
        ASSERT_NE(copied, nullptr);
        std::vector<double> ids;
        for (const CLayerElement* e = copied->elements.first; e; e = e->next)
            ids.push_back(e->id);
        EXPECT_EQ(ids, resourceOrder);
        // ...and starts as the source starts.
        EXPECT_EQ(started(copy.index), direct);
    }
}

} // namespace
