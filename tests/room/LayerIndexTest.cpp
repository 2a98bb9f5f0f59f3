// The room's layer list under every writer: the order it keeps, the layer found at
// a depth (any, or dynamic only), and what finding one costs with a layer per depth.
#include "room/RoomTestSupport.h"
#include "core/MemoryTestBuffer.h"

#include "CInstance.h"
#include "CRoom.h"
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "Layers.h"
#include "RoomInstances.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using roomtest::LayersTest;

// Puts a room's layer list through its ways of changing (creation, depth changes, merges,
// destruction, copies, saves, moving instances) and then checks the list order and which layer a
// lookup gives. The fixture keys labels by layer id and prints the list and the lookups as
// strings, so a table row can state its result in one line. Fixed rows check written-out results,
// and a random run compares each lookup with a plain walk of the list. Under ENGINE_ASAN a step
// counter bounds the cost. Labels outlive their layers and repeat from row to row, so searches by
// label walk the room at hand.
class LayerIndexTest : public LayersTest {
public:
    // The rows' lambdas reach these.
    using LayersTest::Empty;
    // Layers are told apart by labels the rows give them; an unlabelled layer (one a
    // run-time path made) shows its depth and kind alone.
    std::map<int32_t, std::string> labels;

    // The label is also the layer's real name, unlike in AddDynamic, where it names only the
    // sprite put on the layer.
    CLayer* Add(CRoom* room, int32_t depth, const char* label)
    {
        CLayer* layer = CLayerManager::AddLayer(room, depth, label);
        labels[layer->id] = label;
        return layer;
    }

    CLayer* AddDynamic(CRoom* room, int32_t depth, const char* label)
    {
        CLayer* layer = CLayerManager::AddDynamicLayer(room, depth);
        labels[layer->id] = label;
        // A dynamic layer left empty goes when its last element is removed: give it one.
        CLayerManager::AddNewElement(room, layer, NewSprite(label), false);
        return layer;
    }

    // Walking the room's list, not the map, keeps out layers already merged, destroyed or left in
    // an earlier row's room. A miss fails the test without stopping it and returns null.
    CLayer* Find(CRoom* room, const std::string& label)
    {
        for (CLayer* l = Room_Layers(room)->layers.first; l; l = l->next) {
            const auto at = labels.find(l->id);
            if (at != labels.end() && at->second == label)
                return l;
        }
        ADD_FAILURE() << "no layer " << label;
        return nullptr;
    }

    std::string Label(const CLayer* layer)
    {
        if (!layer)
            return "-";
        // A lookup with find, since operator[] would give each unlabelled layer an empty label.
        const auto at = labels.find(layer->id);
        return at != labels.end() ? at->second : std::string(layer->dynamic ? "dyn" : "layer");
    }

    // "label@depth" in list order, dynamic layers starred.
    std::string List(CRoom* room)
    {
        std::string out;
        for (const CLayer* l = Room_Layers(room)->layers.first; l; l = l->next) {
            if (!out.empty())
                out += ' ';
            out += Label(l) + (l->dynamic ? "*" : "") + "@" + std::to_string(l->depth);
        }
        return out;
    }

    // "depth:found/foundDynamic" for each depth asked.
    std::string Found(CRoom* room, const std::vector<int32_t>& depths)
    {
        std::string out;
        for (int32_t d : depths) {
            if (!out.empty())
                out += ' ';
            // With only a static layer at 30 the entry reads "30:s30/-": found when any layer will
            // do, nothing when it must be dynamic.
            out += std::to_string(d) + ":" + Label(CLayerManager::GetLayerAtDepth(room, d, false)) + "/" +
                   Label(CLayerManager::GetLayerAtDepth(room, d, true));
        }
        return out;
    }
};

// run changes the prepared room in place; list and found are what List and Found must print
// afterwards.
struct WriterRow {
    const char* writer;
    std::function<void(LayerIndexTest&, CRoom*)> run;
    const char* list;
    const char* found; // at depths 10, 20, 30, 40
};

TEST_F(LayerIndexTest, EveryWriterKeepsTheListOrderAndTheLayerFoundAtADepth)
{
    // Each row starts from a room of a static and a dynamic layer at 10 and 20 and
    // a static at 30: "s10 d10* s20 d20* s30".
    const std::vector<WriterRow> rows = {
        {"layer_create at a depth already held: after its layers",
         [](LayerIndexTest& t, CRoom* r) {
             // The new layer goes behind both layers at 20, so s20 is still the one found there.
             t.Add(r, 20, "new");
             t.Add(r, 5, "low");
         },
         "low@5 s10@10 d10*@10 s20@20 d20*@20 new@20 s30@30", "10:s10/d10 20:s20/d20 30:s30/- 40:-/-"},
        {"a dynamic layer at a depth already held: after its layers, found when dynamic is asked",
         [](LayerIndexTest& t, CRoom* r) {
             // e10 stands behind d10 and stays hidden from both lookups. d30 answers only the
             // dynamic lookup, because s30 precedes it, while d40 is alone and answers both.
             t.AddDynamic(r, 10, "e10");
             t.AddDynamic(r, 30, "d30");
             t.AddDynamic(r, 40, "d40");
         },
         "s10@10 d10*@10 e10*@10 s20@20 d20*@20 s30@30 d30*@30 d40*@40", "10:s10/d10 20:s20/d20 30:s30/d30 40:d40/d40"},
        {"layer_depth deeper onto a held depth: after its layers",
         [](LayerIndexTest& t, CRoom* r) {
             // With s10 gone from 10, the first layer left there is dynamic, so d10 now answers
             // both lookups.
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "s10"), 20, false);
         },
         "d10*@10 s20@20 d20*@20 s10@20 s30@30", "10:d10/d10 20:s20/d20 30:s30/- 40:-/-"},
        {"layer_depth shallower onto a held depth: before its layers, found first",
         [](LayerIndexTest& t, CRoom* r) {
             // Coming from deeper, s30 lands ahead of s20 and takes over the lookup at 20. In the
             // same way d20 lands ahead of s10 and hides d10 from the dynamic lookup.
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "s30"), 20, false);
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "d20"), 10, false);
         },
         "d20*@10 s10@10 d10*@10 s30@20 s20@20", "10:d20/d20 20:s30/- 30:-/- 40:-/-"},
        {"layer_depth to an empty depth and back without moving past another",
         [](LayerIndexTest& t, CRoom* r) {
             // Going to 25 puts s20 behind d20. Going back to 21 is still deeper than d20, so only
             // the depth changes, not the place. The lookup at 20 must now give d20, and the one
             // at 30 nothing once s30 has left.
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "s20"), 25, false);
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "s20"), 21, false);
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "s30"), 50, false);
         },
         "s10@10 d10*@10 d20*@20 s20@21 s30@50", "10:s10/d10 20:d20/d20 30:-/- 40:-/-"},
        {"a lone instance's layer taken deeper merges into the first dynamic layer there",
         [](LayerIndexTest& t, CRoom* r) {
             // Two dynamic layers wait at 20, and d10 must go into d20, the first of them. d10
             // itself disappears, which leaves only s10 at its old depth.
             t.AddDynamic(r, 20, "e20");
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "d10"), 20, true);
         },
         "s10@10 s20@20 d20*@20 e20*@20 s30@30", "10:s10/- 20:s20/d20 30:s30/- 40:-/-"},
        {"a merging move shallower does not merge",
         [](LayerIndexTest& t, CRoom* r) {
             // d10 is waiting at 10, yet d20 stays a layer of its own and goes to the front of
             // that depth, as a plain shallower move would.
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "d20"), 10, true);
         },
         "d20*@10 s10@10 d10*@10 s20@20 s30@30", "10:d20/d20 20:s20/- 30:s30/- 40:-/-"},
        {"a merging move onto static layers alone does not merge",
         [](LayerIndexTest& t, CRoom* r) {
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "d20"), 30, true);
         },
         "s10@10 d10*@10 s20@20 s30@30 d20*@30", "10:s10/d10 20:s20/- 30:s30/d20 40:-/-"},
        {"layer_destroy of the first layer of a depth",
         [](LayerIndexTest& t, CRoom* r) {
             // Each removal takes a lookup's answer away: at 10 both fall to d10, and at 20 no
             // dynamic layer is left.
             CLayerManager::DestroyLayer(r, t.Find(r, "s10")->id);
             CLayerManager::DestroyLayer(r, t.Find(r, "d20")->id);
         },
         "d10*@10 s20@20 s30@30", "10:d10/d10 20:s20/- 30:s30/- 40:-/-"},
        {"an emptied dynamic layer goes on its last element's removal",
         [](LayerIndexTest& t, CRoom* r) {
             // AddDynamic gave d10 a single sprite, so taking it off empties the layer.
             CLayerManager::RemoveElement(r, t.Find(r, "d10")->elements.first->id, true, false);
         },
         "s10@10 s20@20 d20*@20 s30@30", "10:s10/- 20:s20/d20 30:s30/- 40:-/-"},
        {"an element at a depth without a dynamic layer makes one after the static ones",
         [](LayerIndexTest&, CRoom* r) {
             // At 30 a layer has to be made, and having no label it prints as "dyn". At 20 the
             // sprite joins d20, so the list gains nothing there.
             CLayerManager::AddNewElementAtDepth(r, 30, NewSprite("p"), false, true);
             CLayerManager::AddNewElementAtDepth(r, 20, NewSprite("q"), false, true);
         },
         "s10@10 d10*@10 s20@20 d20*@20 s30@30 dyn*@30", "10:s10/d10 20:s20/d20 30:s30/dyn 40:-/-"},
        {"the room copied into a running room",
         [](LayerIndexTest& t, CRoom* r) {
             // The labels still match after the round trip, so the copies must carry the layer
             // ids. Adding e10 last shows that the refilled list also places new layers correctly.
             CRoom* copy = t.Empty();
             CLayerManager::CopyRoomLayers(copy, r);
             CLayerManager::ClearRoomLayers(r);
             CLayerManager::CopyRoomLayers(r, copy);
             t.AddDynamic(r, 10, "e10");
         },
         "s10@10 d10*@10 e10*@10 s20@20 d20*@20 s30@30", "10:s10/d10 20:s20/d20 30:s30/- 40:-/-"},
        {"layers saved and read back in list order",
         [](LayerIndexTest& t, CRoom* r) {
             MemoryTestBuffer saved;
             int32_t count = 0;
             // The count is kept because the records are read back one call at a time. A failed
             // ASSERT leaves only this lambda, and the row's comparisons still run.
             for (CLayer* l = Room_Layers(r)->layers.first; l; l = l->next, ++count)
                 ASSERT_TRUE(CLayerManager::SerialiseLayer(r, l, &saved));
             CRoom* target = t.Empty();
             MemoryTestBuffer reader(saved.bytes);
             for (int32_t i = 0; i < count; ++i)
                 ASSERT_TRUE(CLayerManager::DeserialiseLayer(target, &reader));
             CLayerManager::ClearRoomLayers(r);
             CLayerManager::CopyRoomLayers(r, target);
             // The merge shows that layers which came through a save and a copy are still found by
             // depth when a move looks for its target.
             CLayerManager::ChangeLayerDepth(r, t.Find(r, "d10"), 20, true);
         },
         "s10@10 s20@20 d20*@20 s30@30", "10:s10/- 20:s20/d20 30:s30/- 40:-/-"},
        {"a cleared room starts again empty",
         [](LayerIndexTest& t, CRoom* r) {
             CLayerManager::ClearRoomLayers(r);
             // The dynamic layer comes first this time, so it answers the lookup for any layer as
             // well; that lookup does not prefer static ones.
             t.AddDynamic(r, 30, "d30");
             t.Add(r, 30, "s30b");
         },
         "d30*@30 s30b@30", "10:-/- 20:-/- 30:d30/d30 40:-/-"},
    };
    for (const WriterRow& row : rows) {
        SCOPED_TRACE(row.writer);
        // A fresh room for each row, so no row depends on what another did.
        CRoom* room = Empty();
        Add(room, 10, "s10");
        AddDynamic(room, 10, "d10");
        Add(room, 20, "s20");
        AddDynamic(room, 20, "d20");
        Add(room, 30, "s30");
        row.run(*this, room);
        EXPECT_EQ(List(room), row.list);
        EXPECT_EQ(Found(room, {10, 20, 30, 40}), row.found);
    }
}

TEST_F(LayerIndexTest, InstancesPlacedAndMovingFindTheirDynamicLayers)
{
    CRoom* room = Enter(1);
    Add(room, 100, "s100");
    CInstance* a = Make(room, 100);
    CInstance* b = Make(room, 90);
    CInstance* c = Make(room, 100);
    // A static layer at the depth is passed over; instances of one depth share one.
    EXPECT_EQ(a->layerId, c->layerId);
    // Compared as a substring, because other layers, such as b's at 90, are in the list too.
    const std::string start = List(room);
    EXPECT_NE(start.find("s100@100 dyn*@100"), std::string::npos) << start;

    // b alone at 90 takes its layer to 100 and merges into a's; a jump of 20 or more
    // leaves the shared layer for a new one after the layers of its depth.
    b->depth = 100;
    // The new depth is queued, and UpdateActiveLists then carries it over to the layers.
    DepthChangeList.Append(b);
    UpdateActiveLists();
    EXPECT_EQ(b->layerId, a->layerId);
    a->depth = 120;
    // b and c stay behind on the layer at 100, so a needs a new one at 120.
    DepthChangeList.Append(a);
    UpdateActiveLists();
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, a->layerId)->depth, 120);
    EXPECT_EQ(CLayerManager::GetLayerAtDepth(room, 120, true)->id, a->layerId);
    const std::string after = List(room);
    EXPECT_NE(after.find("s100@100 dyn*@100 dyn*@120"), std::string::npos) << after;
}

using roomtest::LayerBuiltinsTest;

// The built-ins over layers named after their creation and layers sharing a depth.
TEST_F(LayerBuiltinsTest, NamesAndDepthsThroughTheBuiltinsFindTheFirstInListOrder)
{
    Empty();
    const double first = Call("layer_create", {100.0});
    const double named = Call("layer_create", {100.0, std::string("Twin")});
    // Differs from "Twin" only in case, and at depth 50 it precedes it in the list.
    const double twin = Call("layer_create", {50.0, std::string("twin")});
    const double last = Call("layer_create", {100.0});
    // A layer created without a name answers to the hex text of its id.
    EXPECT_EQ(Call("layer_get_id", {Hex(first)}), first);
    EXPECT_EQ(Call("layer_get_id", {Hex(last)}), last);
    // Both twins match when case is ignored; the one at 50 wins by list order, not by age.
    EXPECT_EQ(Call("layer_get_id", {std::string("TWIN")}), twin);
    Call("layer_get_id_at_depth", {100.0});
    EXPECT_EQ(Array(), (std::vector<double>{first, named, last}));
    // Deeper: after the layers of the depth; shallower: before them.
    Call("layer_depth", {twin, 100.0});
    // Now at 100 behind the others, twin has lost the name to the older layer.
    EXPECT_EQ(Call("layer_get_id", {std::string("twin")}), named);
    // The trip to 200 and back makes the last move a shallower one, which puts the layer ahead of
    // all others at 100.
    Call("layer_depth", {named, 200.0});
    Call("layer_depth", {named, 100.0});
    EXPECT_EQ(Call("layer_get_id", {std::string("twin")}), named);
    Call("layer_get_id_at_depth", {100.0});
    EXPECT_EQ(Array(), (std::vector<double>{named, first, last, twin}));
    // Destroying by name takes the first match, and the name then falls to the remaining twin.
    Call("layer_destroy", {std::string("twin")});
    EXPECT_EQ(Call("layer_get_id", {std::string("twin")}), twin);
    Call("layer_get_id_at_depth", {100.0});
    EXPECT_EQ(Array(), (std::vector<double>{first, last, twin}));
}

// The random test destroys a layer only when this is false, since its later steps go on moving
// every instance it has made.
bool HoldsInstances(const CLayer* layer)
{
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind == kLayerElementInstance)
            return true;
    }
    return false;
}

// Random writes against the definition of the layer found at a depth: the first in
// list order holding it (dynamic when asked).
TEST_F(LayerIndexTest, RandomWritesFindTheFirstLayerOfADepthInListOrder)
{
    // The fixed seed repeats the same sequence on each run, so the step number in a failure
    // message can be reached again.
    std::mt19937 random(155);
    CRoom* room = Enter(1);
    std::vector<CInstance*> instances;
    for (int step = 0; step < 3000; ++step) {
        // Twelve depths, 0 to 55 in fives, so that layers often share one.
        const int32_t depth = static_cast<int32_t>(random() % 12) * 5;
        // Taken anew at each step, because a write may merge or remove layers and leave older
        // pointers dangling.
        std::vector<CLayer*> layers;
        for (CLayer* l = Room_Layers(room)->layers.first; l; l = l->next)
            layers.push_back(l);
        CLayer* some = layers.empty() ? nullptr : layers[random() % layers.size()];
        switch (random() % 9) {
        case 0: {
            // "B" and "b" collide when case is ignored, and null makes an unnamed layer.
            const char* const names[] = {"a", "B", "b", nullptr};
            CLayerManager::AddLayer(room, depth, names[random() % 4]);
            break;
        }
        case 1:
            AddDynamic(room, depth, "d");
            break;
        case 2:
        case 3:
            // The chosen layer may be merged away here, so it is not used again after the switch.
            if (some)
                CLayerManager::ChangeLayerDepth(room, some, depth, random() % 2 == 0);
            break;
        case 4:
            // The minimum of more than four layers keeps the list from running empty.
            if (some && layers.size() > 4 && !HoldsInstances(some))
                CLayerManager::DestroyLayer(room, some->id);
            break;
        case 5:
            instances.push_back(Make(room, static_cast<float>(depth)));
            break;
        case 6:
        case 7:
            if (!instances.empty()) {
                CInstance* in = instances[random() % instances.size()];
                // Shifts by -20 to 20, so both small moves and the full jump of 20 that leaves a
                // layer come up. The casts keep depths whole.
                in->depth = static_cast<float>(static_cast<int32_t>(in->depth) + static_cast<int32_t>(random() % 41) - 20);
                DepthChangeList.Append(in);
                UpdateActiveLists();
            }
            break;
        case 8:
            CLayerManager::AddNewElementAtDepth(room, depth, NewSprite("e"), false, true);
            break;
        }
        // The smallest value lets the first layer pass at any depth. Equal neighbours are allowed,
        // as layers may share a depth.
        int32_t previous = INT32_MIN;
        for (CLayer* l = Room_Layers(room)->layers.first; l; l = l->next) {
            ASSERT_LE(previous, l->depth) << "step " << step;
            previous = l->depth;
        }
        // "a" and "A" must give the same layer. "c" is a name this test does not hand out.
        for (const char* name : {"a", "A", "b", "c"}) {
            CLayer* first = nullptr;
            for (CLayer* l = Room_Layers(room)->layers.first; l && !first; l = l->next) {
                // Adding 32 turns the one capital asked, 'A' (65), into 'a' (97), to match the
                // lowered first letter. An empty name fails here, before its second character is
                // read.
                if (l->name && std::tolower(static_cast<unsigned char>(l->name[0])) == name[0] + (name[0] == 'A' ? 32 : 0) &&
                    l->name[1] == 0)
                    first = l;
            }
            ASSERT_EQ(CLayerManager::GetLayerFromName(room, name), first) << "step " << step << " name " << name;
        }
        // Spans the creation depths and one shift of 20 beyond either end. Depths held by no layer
        // must give null.
        for (int32_t d = -25; d <= 80; ++d) {
            for (bool dynamicOnly : {false, true}) {
                CLayer* first = nullptr;
                for (CLayer* l = Room_Layers(room)->layers.first; l && !first; l = l->next) {
                    if (l->depth == d && (!dynamicOnly || l->dynamic))
                        first = l;
                }
                ASSERT_EQ(CLayerManager::GetLayerAtDepth(room, d, dynamicOnly), first)
                    << "step " << step << " depth " << d << " dynamic " << dynamicOnly;
            }
        }
    }
}

#ifdef ENGINE_ASAN
// N instances at distinct depths, each on its own dynamic layer, all moving every
// step (depth follows y): finding and placing their layers must not walk the list.
TEST_F(LayerIndexTest, InstancesAtDistinctDepthsCostNoWalkOfTheLayerList)
{
    CRoom* room = Enter(1);
    constexpr int32_t kCount = 2000;
    std::vector<CInstance*> movers;
    // The room may have layers of its own, so the final count is taken relative to this.
    const int32_t before = Room_Layers(room)->layers.count;
    LayerListSteps = 0;
    // Made in no order of depth, so that a walk from the list's head goes halfway.
    std::vector<int32_t> depths;
    // Spaced by 3, so that a move of 1 cannot land on a neighbour's depth and merge: 3i + 1 is no
    // multiple of 3.
    for (int32_t i = 0; i < kCount; ++i)
        depths.push_back(3 * i);
    std::shuffle(depths.begin(), depths.end(), std::mt19937(155));
    for (int32_t depth : depths)
        movers.push_back(Make(room, static_cast<float>(depth)));
    const int64_t placing = LayerListSteps;
    // Small moves take the lone layer along; large ones leave it for another.
    LayerListSteps = 0;
    for (int32_t step = 0; step < 3; ++step) {
        for (int32_t i = 0; i < kCount; ++i) {
            // The middle step adds 20000, far over the jump of 20 and past every old depth (at
            // most 5998), so new layers are made without meeting the old ones.
            movers[i]->depth += step == 1 ? 10.0f * kCount : 1.0f;
            DepthChangeList.Append(movers[i]);
        }
        UpdateActiveLists();
    }
    const int64_t moving = LayerListSteps;
    // Creations on a layer by name, that layer behind every dynamic one.
    CLayer* instancesLayer = CLayerManager::AddLayer(room, 100 * kCount, "Instances");
    // Reset after the named layer is placed, so that only the lookups count.
    LayerListSteps = 0;
    // Asked in lower case, so the lookup that ignores case is the one measured.
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(CLayerManager::GetLayerFromName(room, "instances"), instancesLayer);
    const int64_t naming = LayerListSteps;
    // One layer for each mover plus the named one: nothing merged, and the layers left by the jump
    // are gone.
    EXPECT_EQ(Room_Layers(room)->layers.count, before + kCount + 1);
    // A walk from the list's head costs about kCount * kCount / 2 here.
    EXPECT_LE(placing, 4 * kCount);
    // Three rounds of 2000 moves may take 24000 steps, four a move, where one walk for each move
    // would take millions.
    EXPECT_LE(moving, 4 * 3 * kCount);
    EXPECT_LE(naming, 4 * kCount);
}
#endif

} // namespace
