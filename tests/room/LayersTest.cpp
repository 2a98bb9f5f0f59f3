// Room layers: the order rules of elements and layers, rooms built from a packed
// fixture and copied into running rooms, instances placed on and following their
// layers, the layer animation, and the saved layer record.
#include "room/RoomTestSupport.h"
#include "core/MemoryTestBuffer.h"

#include "CInstance.h"
#include "CRoom.h"
#include "FrameTimer.h"
#include "GlobalTables.h"
#include "Layers.h"
#include "RoomInstances.h"
#include "RoomModule.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using roomtest::LayersTest;

TEST_F(LayersTest, LayersOrderByDepthWithRunTimeIds)
{
    CRoom* room = Empty();
    CLayer* a = CLayerManager::AddLayer(room, 0, "a");
    CLayer* b = CLayerManager::AddLayer(room, 0, nullptr);
    CLayer* c = CLayerManager::AddLayer(room, -100, "c");
    EXPECT_GT(a->id, 7); // above the data's largest id
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(Room_Layers(room)->layers.first, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "A"), a);
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, nullptr), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, b->id), b);
    EXPECT_EQ(CLayerManager::GetLayerAtDepth(room, 0, false), a);
    EXPECT_EQ(CLayerManager::GetLayerAtDepth(room, 0, true), nullptr);
}

TEST_F(LayersTest, ElementsFollowTheOrderRule)
{
    CRoom* room = Empty();
    CLayer* layer = CLayerManager::AddLayer(room, 0, "l");
    std::vector<CInstance*> made;
    for (int i = 0; i < 3; ++i) {
        CInstance* in = new CInstance(0, 0, 200001 + i, 0, false);
        InstanceById_Add(in);
        made.push_back(in);
        CLayerManager::AddInstanceToLayer(room, layer, in);
    }
    auto* sprite = NewSprite("S");
    CLayerManager::AddNewElement(room, layer, sprite, false);
    auto* tile = static_cast<CLayerTileElement*>(LayerPools::TakeElement(kLayerElementTile));
    tile->x = 9;
    CLayerManager::AddNewElement(room, layer, tile, false);
    EXPECT_EQ(Elements(layer), (std::vector<std::string>{"I200003", "I200002", "I200001", "T9", "SS"}));

    // A deactivated instance first: a new sprite goes to the very front.
    CLayer* other = CLayerManager::AddLayer(room, 5, "o");
    CInstance* off = new CInstance(0, 0, 200010, 0, false);
    off->instanceFlags |= kInstanceDeactivated;
    InstanceById_Add(off);
    made.push_back(off);
    CLayerManager::AddInstanceToLayer(room, other, off);
    CLayerManager::AddNewElement(room, other, NewSprite("N"), false);
    EXPECT_EQ(Elements(other), (std::vector<std::string>{"SN", "I200010"}));

    // Lookups by id keep the last hit.
    CLayer* found = nullptr;
    EXPECT_EQ(CLayerManager::GetElementFromID(room, sprite->id, &found), sprite);
    EXPECT_EQ(found, layer);
    EXPECT_EQ(Room_Layers(room)->lastHit, sprite);
    EXPECT_EQ(CLayerManager::GetLayerIdOfInstance(room, 200002), layer->id);

    for (CInstance* in : made)
        CLayerManager::RemoveInstance(room, in);
    EXPECT_EQ(Elements(layer), (std::vector<std::string>{"T9", "SS"}));
    for (CInstance* in : made) {
        EXPECT_EQ(in->layerId, -1);
        InstanceById_Remove(in);
        delete in;
    }
}

TEST_F(LayersTest, ChangingDepthPlacesTheLayerAndMergesDynamicOnes)
{
    CRoom* room = Empty();
    CLayer* fifty = CLayerManager::AddLayer(room, 50, "fifty");
    CLayer* hundred = CLayerManager::AddLayer(room, 100, "hundred");
    CLayer* zero = CLayerManager::AddLayer(room, 0, "zero");
    CLayerManager::ChangeLayerDepth(room, hundred, 50, false);
    EXPECT_EQ(hundred->next, fifty); // smaller: before the layers already there
    CLayerManager::ChangeLayerDepth(room, zero, 50, false);
    EXPECT_EQ(fifty->next, zero); // greater: after them
    EXPECT_EQ(Depths(room), (std::vector<int32_t>{50, 50, 50}));

    CLayer* d1 = CLayerManager::AddDynamicLayer(room, 10);
    CLayer* d2 = CLayerManager::AddDynamicLayer(room, 20);
    CLayerManager::AddNewElement(room, d1, NewSprite("x"), false);
    CLayerManager::AddNewElement(room, d2, NewSprite("y"), false);
    const int32_t gone = d1->id;
    CLayerManager::ChangeLayerDepth(room, d1, 20, true);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, gone), nullptr);
    EXPECT_EQ(Elements(d2), (std::vector<std::string>{"Sy", "Sx"}));
    EXPECT_EQ(d2->elements.last->layer, d2);
}

// The element order each writer gives, one row a writer, each step's list written
// out by the order rule: instances newest first, other elements after the leading
// run of active instances, deactivated instances moved to the tail (a merge moves
// the target's from the last on, so its tail comes out reversed).
TEST_F(LayersTest, EveryWriterKeepsTheElementOrderRule)
{
    using Order = std::vector<std::string>;
    CRoom* room = Enter(1);
    const auto name = [](const CInstance* in) { return "I" + std::to_string(in->id); };
    // A sprite named by its digit sits at that x (kept by a save, unlike its name).
    const auto sprite = [&](CLayer* layer, const char* text) {
        CLayerSpriteElement* made = NewSprite(text);
        made->x = static_cast<float>(std::atoi(text));
        CLayerManager::AddNewElement(room, layer, made, false);
    };
    const auto active = [&](CInstance* in, bool on) {
        in->SetDeactivated(!on);
        CLayerManager::UpdateInstanceActivation(room, in);
    };
    const auto depth = [&](CInstance* in, float to) {
        in->depth = to;
        CLayerManager::UpdateInstanceDepth(room, in);
    };
    CInstance* a = Make(room, 100);
    CInstance* b = Make(room, 100);
    CInstance* c = Make(room, 100);
    CLayer* crowd = CLayerManager::GetLayerFromID(room, a->layerId);
    const auto A = name(a), B = name(b), C = name(c);

    // Creation: instances at the front, sprites after them, newest first.
    sprite(crowd, "1");
    sprite(crowd, "2");
    EXPECT_EQ(Elements(crowd), (Order{C, B, A, "S2", "S1"}));
    CInstance* d = Make(room, 100);
    const auto D = name(d);
    EXPECT_EQ(Elements(crowd), (Order{D, C, B, A, "S2", "S1"}));

    // Deactivation and activation.
    active(b, false);
    active(d, false);
    EXPECT_EQ(Elements(crowd), (Order{C, A, "S2", "S1", B, D}));
    sprite(crowd, "3");
    EXPECT_EQ(Elements(crowd), (Order{C, A, "S3", "S2", "S1", B, D}));

    // Merges of a lone instance's layer: the target's tail reversed each time; a
    // deactivated mover goes before it.
    CInstance* m = Make(room, 99);
    const auto M = name(m);
    depth(m, 100);
    EXPECT_EQ(m->layerId, crowd->id);
    EXPECT_EQ(Elements(crowd), (Order{C, A, "S3", "S2", "S1", M, D, B}));
    depth(m, 99); // leaves the shared layer for a new one
    EXPECT_EQ(Elements(crowd), (Order{C, A, "S3", "S2", "S1", D, B}));
    active(m, false);
    depth(m, 100);
    EXPECT_EQ(Elements(crowd), (Order{C, A, "S3", "S2", "S1", M, B, D}));
    sprite(crowd, "4");
    EXPECT_EQ(Elements(crowd), (Order{C, A, "S4", "S3", "S2", "S1", M, B, D}));
    active(b, true);
    EXPECT_EQ(Elements(crowd), (Order{B, C, A, "S4", "S3", "S2", "S1", M, D}));
    CInstance* n = Make(room, 98);
    const auto N = name(n);
    depth(n, 100);
    EXPECT_EQ(Elements(crowd), (Order{B, C, A, "S4", "S3", "S2", "S1", N, D, M}));

    // Layer changes: the element moved (layer_element_move) and the instance re-homed
    // (the layer setter), each by the same rule on its new layer.
    CLayer* other = CLayerManager::AddLayer(room, 7, "other");
    sprite(other, "o");
    CLayerElement* element = Room_Layers(room)->instanceElements.FindValue(c->id);
    CLayerManager::MoveElement(room, element, other);
    CLayerManager::RemoveInstance(room, d);
    CLayerManager::AddInstanceToLayer(room, other, d);
    CLayerManager::RemoveInstance(room, a);
    CLayerManager::AddInstanceToLayer(room, other, a);
    EXPECT_EQ(Elements(other), (Order{A, C, "So", D}));
    EXPECT_EQ(Elements(crowd), (Order{B, "S4", "S3", "S2", "S1", N, M}));
    sprite(other, "p");
    EXPECT_EQ(Elements(other), (Order{A, C, "Sp", "So", D}));

    // Removal in the run, at its end and just past it, then a sprite again.
    CLayerManager::RemoveInstance(room, b);
    sprite(crowd, "5");
    EXPECT_EQ(Elements(crowd), (Order{"S5", "S4", "S3", "S2", "S1", N, M}));
    active(m, true);
    CLayerManager::RemoveInstance(room, n);
    sprite(crowd, "6");
    EXPECT_EQ(Elements(crowd), (Order{M, "S6", "S5", "S4", "S3", "S2", "S1"}));

    // Saved and read back: the elements kept are the sprites, in their order.
    MemoryTestBuffer buffer;
    ASSERT_TRUE(CLayerManager::SerialiseLayer(room, crowd, &buffer));
    buffer.position = 0;
    CRoom* loaded = Empty();
    ASSERT_TRUE(CLayerManager::DeserialiseLayer(loaded, &buffer));
    CLayer* read = Room_Layers(loaded)->layers.first;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->elements.count, 6);
    std::vector<float> xs;
    for (const CLayerElement* e = read->elements.first; e; e = e->next) {
        ASSERT_EQ(e->kind, kLayerElementSprite);
        xs.push_back(static_cast<const CLayerSpriteElement*>(e)->x);
    }
    EXPECT_EQ(xs, (std::vector<float>{6, 5, 4, 3, 2, 1}));
}

// A crowd on one dynamic layer: a sprite made on it, and a lone instance's layer
// merged into it and leaving again, cost no walk of the crowd each time.
TEST_F(LayersTest, ACrowdedLayerTakesSpritesAndMergesWithoutWalkingTheCrowd)
{
    CRoom* room = Enter(1);
    constexpr int kCrowd = 2000, kCalls = 300;
    std::vector<CInstance*> crowd;
    for (int i = 0; i < kCrowd; ++i)
        crowd.push_back(Make(room, 100));
    CLayer* hundred = CLayerManager::GetLayerFromID(room, crowd[0]->layerId);
    for (int i = 0; i < 3; ++i) {
        crowd[i]->SetDeactivated(true);
        CLayerManager::UpdateInstanceActivation(room, crowd[i]);
    }
    CInstance* mover = Make(room, 99);
    LayerElementSteps = 0;
    for (int i = 0; i < kCalls; ++i) {
        mover->depth = 100;
        CLayerManager::UpdateInstanceDepth(room, mover);
        mover->depth = 99;
        CLayerManager::UpdateInstanceDepth(room, mover);
        CLayerManager::AddNewElement(room, hundred, NewSprite("s"), false);
    }
    EXPECT_EQ(hundred->elements.count, kCrowd + kCalls);
    // A walk of the crowd once, then a few steps a call (the tail of three reversed).
    EXPECT_LT(LayerElementSteps, 2 * kCrowd + 10 * kCalls) << "steps over the crowd each call";
}

TEST_F(LayersTest, EmptiedDynamicLayersGoOnRemovalButStayOnMove)
{
    CRoom* room = Empty();
    CLayer* named = CLayerManager::AddLayer(room, 0, "n");
    const int32_t id = CLayerManager::AddNewElementAtDepth(room, 30, NewSprite("a"), false, true);
    CLayer* dynamicLayer = nullptr;
    CLayerManager::GetElementFromID(room, id, &dynamicLayer);
    ASSERT_NE(dynamicLayer, nullptr);
    EXPECT_TRUE(dynamicLayer->dynamic);
    const int32_t layerId = dynamicLayer->id;
    EXPECT_EQ(CLayerManager::AddNewElementAtDepth(room, 31, NewSprite("b"), false, false), -1);
    // A particle system joins the dynamic layer of its depth.
    CLayerParticleSystemElement* system = CLayerManager::NewParticleSystemElement();
    system->system = 4;
    CLayerManager::AddNewElementAtDepth(room, 30, system, true, true);
    EXPECT_EQ(system->layer, dynamicLayer);
    EXPECT_TRUE(system->runtimeReady);
    CLayerManager::RemoveElement(room, system->id, false, false);

    CLayerManager::MoveElement(room, CLayerManager::GetElementFromID(room, id, nullptr), named);
    EXPECT_NE(CLayerManager::GetLayerFromID(room, layerId), nullptr);
    EXPECT_EQ(dynamicLayer->elements.count, 0);

    const int32_t second = CLayerManager::AddNewElementAtDepth(room, 30, NewSprite("c"), false, true);
    CLayerManager::RemoveElement(room, second, true, false);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, layerId), nullptr);
    EXPECT_EQ(CLayerManager::GetElementFromID(room, second, nullptr), nullptr);
}

TEST_F(LayersTest, RoomsComeFromTheDataAndRunInRecordOrder)
{
    CRoom* resource = Room_Data(0);
    CLayer* assets = CLayerManager::GetLayerFromName(resource, "assets");
    ASSERT_NE(assets, nullptr);
    EXPECT_EQ(Elements(assets), (std::vector<std::string>{"Ss2", "Ss1", "T12", "T8"}));
    CLayer* instances = CLayerManager::GetLayerFromID(resource, 2);
    EXPECT_EQ(Elements(instances), (std::vector<std::string>{"I100099", "I100002", "I100001"}));
    EXPECT_EQ(Depths(resource), (std::vector<int32_t>{0, 50, 100, 300}));
    EXPECT_GE(LayerDataMaxId, 7);

    CRoom* room = Enter(0);
    CLayer* running = CLayerManager::GetLayerFromName(room, "Assets");
    EXPECT_EQ(Elements(running), (std::vector<std::string>{"T8", "T12", "Ss1", "Ss2"}));
    // The running room's elements keep the resource's ids.
    EXPECT_EQ(CLayerManager::GetElementFromID(room, assets->elements.first->id, nullptr)->name, std::string("s2"));

    CLayer* backdrop = CLayerManager::GetLayerFromName(room, "BACKDROP");
    auto* background = static_cast<CLayerBackgroundElement*>(backdrop->elements.first);
    EXPECT_FLOAT_EQ(background->background->xscale, 1.0f);
    EXPECT_FLOAT_EQ(background->background->alpha, 128.0f / 255.0f);
    EXPECT_EQ(background->name, backdrop->name);
    auto* map = static_cast<CLayerTilemapElement*>(CLayerManager::GetLayerFromID(room, 7)->elements.first);
    EXPECT_EQ(map->cells[2], 2147483649u);
    EXPECT_EQ(map->mask, 0x7FFFFFFFu);

    // Record instances take their elements; the one named by no layer gets a
    // dynamic layer at its depth; the element of a missing instance stays unbound.
    CInstance* first = GetInstanceById(100001);
    CInstance* third = GetInstanceById(100003);
    EXPECT_EQ(first->layerId, 2);
    EXPECT_TRUE(first->instanceFlags & kInstanceOnLayer);
    EXPECT_FLOAT_EQ(first->depth, 0.0f);
    CLayer* own = CLayerManager::GetLayerFromID(room, third->layerId);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->dynamic);
    EXPECT_EQ(own->depth, 10);
    EXPECT_EQ(Elements(CLayerManager::GetLayerFromID(room, 2)),
              (std::vector<std::string>{"I100001", "I100002", "I100099"}));
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(CLayerManager::GetLayerFromID(room, 2)->elements.last)->instance,
              nullptr);
}

TEST_F(LayersTest, InstancesFollowTheirDepth)
{
    CRoom* room = Enter(1);
    CInstance* a = Make(room, 10);
    CInstance* b = Make(room, 10);
    CLayer* ten = CLayerManager::GetLayerFromID(room, a->layerId);
    ASSERT_NE(ten, nullptr);
    EXPECT_TRUE(ten->dynamic);
    EXPECT_EQ(b->layerId, ten->id);
    EXPECT_EQ(ten->elements.count, 2);

    // The shared layer stays; the first moves to a new dynamic layer at 15.
    a->depth = 15;
    CLayerManager::UpdateInstanceDepth(room, a);
    CLayer* fifteen = CLayerManager::GetLayerFromID(room, a->layerId);
    EXPECT_NE(fifteen, ten);
    EXPECT_EQ(fifteen->depth, 15);
    EXPECT_EQ(ten->elements.count, 1);

    // A lone instance takes its layer along.
    b->depth = 12;
    CLayerManager::UpdateInstanceDepth(room, b);
    EXPECT_EQ(b->layerId, ten->id);
    EXPECT_EQ(ten->depth, 12);
    // ...and into a dynamic layer of the depth it reaches.
    b->depth = 15;
    const int32_t merged = ten->id;
    CLayerManager::UpdateInstanceDepth(room, b);
    EXPECT_EQ(b->layerId, fifteen->id);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, merged), nullptr);
    EXPECT_EQ(fifteen->elements.count, 2);

    // A jump of 20 or more leaves the layer; an emptied dynamic layer goes.
    CInstance* c = Make(room, 100);
    const int32_t old = c->layerId;
    c->depth = 140;
    CLayerManager::UpdateInstanceDepth(room, c);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, old), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, c->layerId)->depth, 140);
    EXPECT_FLOAT_EQ(c->depth, 140.0f);
}

TEST_F(LayersTest, ABoundElementRefusesASecondPlacement)
{
    CRoom* room = Enter(1);
    CInstance* a = Make(room, 10);
    CLayer* home = CLayerManager::GetLayerFromID(room, a->layerId);
    CLayer* other = CLayerManager::AddLayer(room, 3, "other");
    a->instanceFlags &= ~kInstanceOnLayer;
    testing::internal::CaptureStdout();
    CLayerManager::AddInstanceToLayer(room, other, a);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Attempting to add instance " + std::to_string(a->id) + " multiple times to a layer\n"),
              std::string::npos);
    EXPECT_EQ(other->elements.count, 0);
    EXPECT_EQ(home->elements.count, 1);
    a->instanceFlags |= kInstanceOnLayer;
    // An instance on a layer is left alone, silently.
    CLayerManager::AddInstanceToLayer(room, other, a);
    EXPECT_EQ(other->elements.count, 0);
}

TEST_F(LayersTest, ActivationMovesElementsAndAnimationStopsAtADeactivatedInstance)
{
    CRoom* room = Enter(0);
    CLayer* instances = CLayerManager::GetLayerFromID(room, 2);
    CInstance* first = GetInstanceById(100001);
    first->instanceFlags |= kInstanceDeactivated;
    CLayerManager::UpdateInstanceActivation(room, first);
    EXPECT_EQ(Elements(instances), (std::vector<std::string>{"I100002", "I100099", "I100001"}));
    auto* late = NewSprite("late");
    late->sprite = 0;
    late->imageSpeed = 1.0f;
    late->speedType = 1;
    late->id = LayerElementIdCounter++;
    CLayerManager::AddElementToLayer(room, instances, late, true);
    auto* early = NewSprite("early");
    early->sprite = 0;
    early->speedType = 1;
    CLayerManager::AddNewElement(room, instances, early, true);
    EXPECT_EQ(Elements(instances), (std::vector<std::string>{"I100002", "Searly", "I100099", "I100001", "Slate"}));

    Room_AnimateLayers(room);
    EXPECT_FLOAT_EQ(early->imageIndex, 1.0f);
    EXPECT_FLOAT_EQ(late->imageIndex, 0.0f);

    CLayer* assets = CLayerManager::GetLayerFromName(room, "Assets");
    auto* s1 = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementInLayerByName(assets, "S1"));
    auto* s2 = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementInLayerByName(assets, "s2"));
    EXPECT_FLOAT_EQ(s1->imageIndex, 0.25f);
    EXPECT_FLOAT_EQ(s2->imageIndex, 0.5f);
    CLayer* backdrop = CLayerManager::GetLayerFromID(room, 1);
    EXPECT_FLOAT_EQ(backdrop->x, 2.0f);
    EXPECT_FLOAT_EQ(backdrop->y, -1.0f);
    auto* map = static_cast<CLayerTilemapElement*>(CLayerManager::GetLayerFromID(room, 7)->elements.first);
    EXPECT_FLOAT_EQ(map->frame, static_cast<float>(8.0 / 60.0));
    for (int i = 0; i < 15; ++i)
        Room_AnimateLayers(room);
    EXPECT_FLOAT_EQ(map->frame, static_cast<float>(std::fmod(16 * (8.0 / 60.0), 2.0)));
    s2->imageIndex = -0.5f;
    s2->imageSpeed = 0.0f;
    Room_AnimateLayers(room);
    EXPECT_FLOAT_EQ(s2->imageIndex, 3.5f);
}

// A layer found to hold nothing that animates is passed over until something is
// added anywhere; what is added then animates from the next step on.
TEST_F(LayersTest, ALayerOfInstancesAloneAnimatesWhatIsAddedToItLater)
{
    CRoom* room = Enter(0);
    CLayer* instances = CLayerManager::GetLayerFromID(room, 2);
    Room_AnimateLayers(room);
    Room_AnimateLayers(room);
    auto* atTail = NewSprite("tail");
    atTail->sprite = 0;
    atTail->imageSpeed = 1.0f;
    atTail->speedType = 1;
    CLayerManager::AddNewElement(room, instances, atTail, true);
    Room_AnimateLayers(room);
    EXPECT_FLOAT_EQ(atTail->imageIndex, 1.0f);

    CInstance* first = GetInstanceById(100001);
    first->instanceFlags |= kInstanceDeactivated;
    CLayerManager::UpdateInstanceActivation(room, first);
    const std::vector<std::string> order = Elements(instances);
    EXPECT_EQ(order.back(), "I100001");
    Room_AnimateLayers(room);
    EXPECT_FLOAT_EQ(atTail->imageIndex, 2.0f) << "reordered elements are walked again";
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(LayersTest, SavedLayersMatchAnIndependentWriterAndReadBack)
{
    CRoom* room = Enter(0);
    MemoryTestBuffer buffer;
    for (int32_t id : {3, 7, 1})
        ASSERT_TRUE(CLayerManager::SerialiseLayer(room, CLayerManager::GetLayerFromID(room, id), &buffer));
    const std::vector<uint8_t> expected = ReadBytes(std::string(ENGINE_BUILT_FIXTURES) + "/room_layers_saved.bin");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(buffer.bytes, expected);

    CRoom* target = Empty();
    MemoryTestBuffer reader(buffer.bytes);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(CLayerManager::DeserialiseLayer(target, &reader));
    EXPECT_EQ(reader.BytesLeft(), 0);
    CLayer* assets = CLayerManager::GetLayerFromID(target, 3);
    ASSERT_NE(assets, nullptr);
    EXPECT_STREQ(assets->name, "Assets");
    // Each kind comes back in its records' order, kind after kind as the record
    // holds them; names and images are lost.
    EXPECT_EQ(Elements(assets), (std::vector<std::string>{"S", "S", "T8", "T12"}));
    auto* map = static_cast<CLayerTilemapElement*>(CLayerManager::GetLayerFromID(target, 7)->elements.first);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->cells[2], 2147483649u);
    EXPECT_STREQ(map->name, "Ground");
    auto* back = static_cast<CLayerBackgroundElement*>(CLayerManager::GetLayerFromID(target, 1)->elements.first);
    EXPECT_FLOAT_EQ(back->background->alpha, 128.0f / 255.0f);
    EXPECT_EQ(Depths(target), (std::vector<int32_t>{50, 100, 300}));
    MemoryTestBuffer again;
    for (int32_t id : {3, 7, 1})
        ASSERT_TRUE(CLayerManager::SerialiseLayer(target, CLayerManager::GetLayerFromID(target, id), &again));
    EXPECT_EQ(again.bytes, expected) << "a layer read back saves the same bytes";
}

TEST_F(LayersTest, DamagedSavedLayersAreRefusedWholly)
{
    CRoom* room = Enter(0);
    MemoryTestBuffer buffer;
    ASSERT_TRUE(CLayerManager::SerialiseLayer(room, CLayerManager::GetLayerFromID(room, 7), &buffer));
    const std::vector<uint8_t> good = buffer.bytes;
    // The tile map's width lies after: id, "Ground\0", 10 words, 0 backgrounds, 1 map, its tile set, its name, x, y.
    const size_t mapCount = 4 + 7 + 10 * 4 + 4;
    const size_t width = mapCount + 4 + 4 + 7 + 8;
    auto put = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(good.begin(), good.end() - 3),  // truncated
        put(good, mapCount, 1000),                           // more maps than bytes
        put(good, mapCount, -1),                             // negative count
        put(good, width, -3),                                // negative width
        put(put(good, width, 0x10000), width + 4, 0x10000),  // width x height beyond the bytes
        // width x height whose byte size passes the 64-bit range
        put(put(good, width, INT32_MAX), width + 4, INT32_MAX),
        put(put(good, width, INT32_MAX), width + 4, 0x40000001),
    };
    CRoom* target = Empty();
    for (const std::vector<uint8_t>& bytes : damaged) {
        MemoryTestBuffer reader(bytes);
        EXPECT_FALSE(CLayerManager::DeserialiseLayer(target, &reader));
        EXPECT_EQ(Room_Layers(target)->layers.count, 0);
    }
    MemoryTestBuffer reader(good);
    EXPECT_TRUE(CLayerManager::DeserialiseLayer(target, &reader));
    EXPECT_EQ(Room_Layers(target)->layers.count, 1);
}

// Random runs of the writers on a few close depths, a deactivation now and then
// left waiting for its update: each sprite lands where a walk of its layer puts it
// (after the leading run of active instances), and each merge gives the order the
// tail walk gives on the joined list (both worked out here from the lists alone).
TEST_F(LayersTest, RandomRunsPlaceSpritesAndMergeAsTheWalksWould)
{
    using List = std::vector<const CLayerElement*>;
    const auto listOf = [](const CLayer* layer) {
        List out;
        for (const CLayerElement* e = layer->elements.first; e; e = e->next)
            out.push_back(e);
        return out;
    };
    const auto parked = [](const CLayerElement* e) {
        const CInstance* in =
            e->kind == kLayerElementInstance ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
        return in && in->IsDeactivated();
    };
    const auto active = [](const CLayerElement* e) {
        const CInstance* in =
            e->kind == kLayerElementInstance ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
        return in && !in->IsDeactivated();
    };
    const float depths[] = {90, 92, 94, 96, 98, 100};
    // A depth change; a lone instance's layer merged into another is checked against
    // the walk on the joined list: each deactivated instance from the last on moved
    // to the end unless it is the end already.
    const auto refile = [&](CRoom* room, CInstance* in, float depth) {
        CLayer* from = CLayerManager::GetLayerFromID(room, in->layerId);
        ASSERT_NE(from, nullptr);
        const int32_t fromId = from->id;
        const bool lone = from->dynamic && from->elements.count == 1;
        std::vector<std::pair<int32_t, List>> before;
        for (const CLayer* l = Room_Layers(room)->layers.first; l; l = l->next)
            before.emplace_back(l->id, listOf(l));
        const CLayerElement* mover = from->elements.first;
        in->depth = depth;
        CLayerManager::UpdateInstanceDepth(room, in);
        if (!lone || CLayerManager::GetLayerFromID(room, fromId))
            return;
        CLayer* into = CLayerManager::GetLayerFromID(room, in->layerId);
        ASSERT_NE(into, nullptr);
        List expected;
        for (const auto& [id, list] : before) {
            if (id == into->id)
                expected = list;
        }
        expected.push_back(mover);
        const List visit(expected.rbegin(), expected.rend());
        for (const CLayerElement* e : visit) {
            if (parked(e) && e != expected.back()) {
                expected.erase(std::find(expected.begin(), expected.end(), e));
                expected.push_back(e);
            }
        }
        EXPECT_EQ(listOf(into), expected) << "merge into layer " << into->id;
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        CRoom* room = Enter(1);
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return random() % n; };
        const auto anyLayer = [&]() {
            std::vector<CLayer*> layers;
            for (CLayer* l = Room_Layers(room)->layers.first; l; l = l->next)
                layers.push_back(l);
            return layers.empty() ? nullptr : layers[pick(layers.size())];
        };
        std::vector<CInstance*> made;
        std::vector<CInstance*> waiting;
        // A crowd at 100 with a deactivated tail, and lone instances merging into it
        // one after another (after the first, what the layer knows of its tail stands).
        for (int i = 0; i < 6; ++i)
            made.push_back(Make(room, 100));
        for (int i : {1, 3, 4}) {
            made[i]->SetDeactivated(true);
            CLayerManager::UpdateInstanceActivation(room, made[i]);
        }
        for (int i = 0; i < 4; ++i) {
            CInstance* mover = Make(room, 96);
            made.push_back(mover);
            refile(room, mover, 100);
        }
        // Each seed its own mix of the writers: sprites rare in some (lists of
        // instances only).
        enum Op { kMake, kActivation, kUpdate, kDepth, kSprite, kMove, kOps };
        const size_t weights[kOps] = {3, seed % 3 == 0 ? 4u : 2u, 2, 6, seed % 4 == 0 ? 0u : 2u, 1};
        std::vector<Op> ops;
        for (int op = 0; op < kOps; ++op)
            ops.insert(ops.end(), weights[op], static_cast<Op>(op));
        for (int step = 0; step < 400; ++step) {
            CInstance* some = made.empty() ? nullptr : made[pick(made.size())];
            // A sprite now and then in a seed without them, to read what the layer knows.
            switch (pick(30) == 0 ? kSprite : ops[pick(ops.size())]) {
            case kMake:
                made.push_back(Make(room, depths[pick(std::size(depths))]));
                break;
            case kActivation:
                // Odd seeds stop changing activations after a while: what the layers
                // know of their deactivated tails then lasts through merges.
                if (some && (seed % 2 == 0 || step < 150)) {
                    some->SetDeactivated(!some->IsDeactivated());
                    waiting.push_back(some);
                }
                break;
            case kUpdate:
                for (CInstance* in : waiting)
                    CLayerManager::UpdateInstanceActivation(room, in);
                waiting.clear();
                break;
            case kDepth:
                if (some && (some->instanceFlags & kInstanceOnLayer))
                    refile(room, some, depths[pick(std::size(depths))]);
                break;
            case kSprite:
                if (CLayer* layer = anyLayer()) {
                    const CLayerElement* after = nullptr;
                    for (const CLayerElement* e = layer->elements.first; e && active(e); e = e->next)
                        after = e;
                    CLayerSpriteElement* sprite = NewSprite("r");
                    CLayerManager::AddNewElement(room, layer, sprite, false);
                    EXPECT_EQ(sprite->prev, after) << "sprite at step " << step;
                }
                break;
            default:
                if (some && (some->instanceFlags & kInstanceOnLayer)) {
                    if (pick(2)) {
                        // Taken off (its emptied layer goes) and put on another.
                        CLayerManager::RemoveInstance(room, some);
                        if (CLayer* to = anyLayer())
                            CLayerManager::AddInstanceToLayer(room, to, some);
                        else
                            CLayerManager::AddInstance(room, some);
                    } else if (CLayerElement* e = Room_Layers(room)->instanceElements.FindValue(some->id)) {
                        if (CLayer* to = anyLayer())
                            CLayerManager::MoveElement(room, e, to);
                    }
                }
                break;
            }
        }
        RoomRun_Delete(room);
        m_running.pop_back();
        Runner.currentRoom = nullptr;
        CurrentRoomInstances = nullptr;
    }
}

} // namespace
