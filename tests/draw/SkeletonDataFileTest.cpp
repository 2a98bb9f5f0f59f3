// Skeleton sprites packed by gamepack (tests/fixtures/skeleton): a two-page
// block that poses as the same skeleton read from its files, and a block of an
// unknown format reported once.
#include "data/DataTestSupport.h"

#include "CInstance.h"
#include "CSkeletonInstance.h"
#include "CSkeletonSprite.h"
#include "CSprite.h"
#include "FakeTextures.h"
#include "FileAreas.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "ResourceBuiltins.h"
#include "ResourceServices.h"
#include "SkelAtlas.h"
#include "SkelSkeleton.h"
#include "SpriteHooks.h"
#include "SpriteMakers.h"
#include "SpriteRegistry.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "SkeletonBoxMark.h"
#include "SkeletonBuiltins.h"
#include "ValueConvert.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <variant>

namespace {

// Every bone's world transform after the same animation steps, the regions'
// texture coordinates and the pages' sizes.
std::vector<float> PlayedPose(const CSkeletonSprite& sprite)
{
    CSkeletonInstance instance(&sprite);
    for (int frame = 1; frame <= 12; ++frame)
        instance.Update(static_cast<float>(frame), 20, 30, 1.5f, -1, 15, nullptr, nullptr);
    std::vector<float> out;
    for (const SkelBone& bone : instance.Skeleton()->bones)
        out.insert(out.end(), {bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY});
    for (const auto& region : sprite.Atlas()->regions)
        out.insert(out.end(), {region->u, region->v, region->u2, region->v2});
    for (const auto& page : sprite.Atlas()->pages)
        out.insert(out.end(), {static_cast<float>(page->width), static_cast<float>(page->height)});
    return out;
}

class SkeletonDataFileTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        FakeTextures_Install();
        SpriteHooks_Install();
        Skeleton_Install();
    }
    void TearDown() override
    {
        Code_Function_Free();
        GameDataTest::TearDown();
        SpriteHooks_Remove();
        Skeleton_Remove();
        FakeTextures_Remove();
    }
};

TEST_F(SkeletonDataFileTest, PackedBlockPosesAsItsFilesAndAnUnknownFormatIsReportedOnce)
{
    const int32_t errors = SkeletonErrorCount;
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    const CSprite* hero = Sprite_Data(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->kind, 2);
    EXPECT_EQ(hero->frameCount, 2147483647);
    const auto* packed = static_cast<const CSkeletonSprite*>(hero->skeleton);
    ASSERT_TRUE(packed && packed->IsValid()) << (packed ? packed->Error() : "");
    ASSERT_EQ(packed->GetAtlasPageCount(), 2);
    EXPECT_EQ(g_fakePages[packed->GetAtlasTextureID(0)].pixels[0], 0xFF0000FFu) << "hero.png's head is red";
    EXPECT_EQ(g_fakePages[packed->GetAtlasTextureID(1)].pixels[0], 0xFF00FFFFu) << "extra.png is yellow";

    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(ENGINE_FIXTURES);
    FileAreas_InstallReaders();
    auto* files = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeletonFromFile("skeleton/hero.json"));
    FileAreas_SetGameDirectory(kept.c_str());
    ASSERT_TRUE(files && files->IsValid());
    EXPECT_EQ(PlayedPose(*packed), PlayedPose(*files));
    ResourceServices.freeSkeleton(files);

    // The second sprite's block has format 3.
    const CSprite* broken = Sprite_Data(1);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->kind, 2);
    EXPECT_EQ(broken->skeleton, nullptr);
    EXPECT_EQ(SkeletonErrorCount, errors + 1);
    const std::string message = "Spine Error Detected: spr_broken - skeleton format 3 is not supported\n";
    EXPECT_EQ(SkeletonLastError, message);
    const std::string rule(77, '!');
    const std::string framed = rule + "\n" + rule + "\n" + message + rule + "\n" + rule + "\n";
    const size_t at = debug.text.find(framed);
    ASSERT_NE(at, std::string::npos) << debug.text;
    EXPECT_EQ(debug.text.find("Spine Error Detected", at + framed.size()), std::string::npos) << "reported once";
    EXPECT_EQ(debug.text.find("Spine Error Detected"), at + rule.size() * 2 + 2);
}

// An argument list of numbers and texts.
struct Args {
    std::vector<ScriptValue> values;
    Args(std::initializer_list<std::variant<double, const char*>> list)
    {
        for (const auto& item : list) {
            ScriptValue v{};
            if (std::holds_alternative<double>(item))
                SetReal(&v, std::get<double>(item));
            else
                MakeStringValue(&v, std::get<const char*>(item));
            values.push_back(v);
        }
    }
    ~Args()
    {
        for (ScriptValue& v : values)
            FreeValuePayload(&v);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
};

struct Result {
    ScriptValue value{};
    ~Result() { FreeValuePayload(&value); }
    double Real() const { return value.real; }
    std::string Text() const { return ValueStringText(&value) ? ValueStringText(&value) : "(not a text)"; }
};

void CallBuiltin(const char* name, CInstance* self, Args& args, Result* out)
{
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
    const char* found = nullptr;
    BuiltinFunction function = nullptr;
    int32_t count = 0;
    Code_Function_GetInfo(id, &found, &function, &count);
    SetReal(&out->value, -12345);
    function(&out->value, self, self, static_cast<int32_t>(args.values.size()), args.values.data());
}

std::string MapEntryText(int32_t handle, const char* key)
{
    const CDS_Map* map = DsMap_Lookup(handle);
    ScriptValue k{};
    MakeStringValue(&k, key);
    const DsMapPair* pair = map ? map->Find(&k) : nullptr;
    FreeValuePayload(&k);
    if (!pair)
        return "-";
    const char* text = ValueStringText(&pair->value);
    return text ? text : std::to_string(ValueToReal(&pair->value));
}

TEST_F(SkeletonDataFileTest, BuiltinsActOnTheCallersSkeletonWithTheirNeutralResults)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Graphic_RegisterSkeletons();
    CInstance self(0.0f, 0.0f, 100001, -1, false);
    self.spriteIndex = 0;
    CInstance bare(0.0f, 0.0f, 100002, -1, false);
    const auto call = [&](const char* name, CInstance* who, Args&& args) {
        auto result = std::make_unique<Result>();
        CallBuiltin(name, who, args, result.get());
        return result;
    };

    EXPECT_EQ(call("skeleton_slot_colour_get", &self, {"torsoSlot"})->Real(), 4294967295.0);
    EXPECT_EQ(call("skeleton_slot_colour_set", &self, {"torsoSlot", 255.0, 1.0})->Real(), 1.0);
    EXPECT_EQ(call("skeleton_slot_color_get", &self, {"torsoSlot"})->Real(), 4278190335.0);
    EXPECT_EQ(call("skeleton_slot_colour_get", &self, {"nothing"})->Real(), 4294967295.0);
    EXPECT_EQ(call("skeleton_slot_alpha_get", &self, {"nothing"})->Real(), 1.0);

    const int32_t map = DsMap_Create();
    EXPECT_EQ(call("skeleton_bone_state_get", &self, {"root", static_cast<double>(map)})->Real(), 1.0);
    EXPECT_EQ(MapEntryText(map, "parent"), "-");
    EXPECT_EQ(call("skeleton_bone_data_get", &self, {"root", static_cast<double>(map)})->Real(), 1.0);
    EXPECT_EQ(MapEntryText(map, "parent"), "");
    EXPECT_EQ(call("skeleton_bone_data_get", &self, {"nothing", static_cast<double>(map)})->Real(), 0.0);
    EXPECT_EQ(call("skeleton_bone_data_get", &self, {"root", -1.0})->Real(), 0.0);
    DsMap_Destroy(map);

    // An unknown animation still rewinds the frame and answers 1.
    self.imageIndex = 7;
    EXPECT_EQ(call("skeleton_animation_set", &self, {"nothing"})->Real(), 1.0);
    EXPECT_EQ(self.imageIndex, 0.0f);
    EXPECT_EQ(call("skeleton_animation_get", &self, {})->Text(), "swing");
    EXPECT_EQ(call("skeleton_animation_set_ext", &self, {"idle", 1.0})->Real(), 1.0);
    EXPECT_EQ(call("skeleton_animation_get_ext", &self, {1.0})->Text(), "idle");
    EXPECT_EQ(call("skeleton_animation_get_frames", &self, {"swing"})->Real(), 30.0);
    EXPECT_EQ(call("skeleton_skin_get", &self, {0.0, 0.0})->Text(), "default");

    // Lists: filled, yet -1; a sprite that is not a skeleton is refused.
    const int32_t list = DsList_Create();
    EXPECT_EQ(call("skeleton_animation_list", &self, {0.0, static_cast<double>(list)})->Real(), -1.0);
    EXPECT_EQ(DsList_Lookup(list)->Size(), 2);
    EXPECT_EQ(call("skeleton_bone_list", &self, {0.0, static_cast<double>(list)})->Real(), -1.0);
    EXPECT_EQ(DsList_Lookup(list)->Size(), 5) << "appended, not cleared";
    EXPECT_EQ(call("skeleton_slot_list", &self, {1.0, static_cast<double>(list)})->Real(), -1.0);
    EXPECT_EQ(DsList_Lookup(list)->Size(), 5);
    DsList_Clear(list);

    // Without a skeleton: the neutral results.
    EXPECT_EQ(call("skeleton_animation_set", &bare, {"swing"})->Real(), 0.0);
    EXPECT_EQ(call("skeleton_animation_mix", &bare, {"swing", "idle", 0.5})->Real(), -1.0);
    EXPECT_EQ(call("skeleton_slot_colour_get", &bare, {"torsoSlot"})->Real(), -1.0);
    EXPECT_EQ(call("skeleton_animation_get", &bare, {})->Text(), "");
    EXPECT_EQ(call("skeleton_animation_get_frame", &bare, {0.0})->Real(), -1.0);
    EXPECT_EQ(call("skeleton_get_num_bounds", &bare, {})->Real(), 0.0);
    EXPECT_EQ(call("draw_get_enable_skeleton_blendmodes", &bare, {})->Real(), 0.0);
    call("draw_enable_skeleton_blendmodes", &bare, {1.0});
    EXPECT_EQ(call("draw_get_enable_skeleton_blendmodes", &bare, {})->Real(), 1.0);
    call("draw_enable_skeleton_blendmodes", &bare, {0.0});
}

// Every built-in that may change the caller's pose marks its box and queues it for
// the collision index, which would otherwise keep the box of the earlier pose;
// those that only read leave it. While the caller's own skeleton is posed (its
// animation events run), a change of skin, attachment or bone state is not queued:
// the pose under way places the bones and makes the box after the events. A change
// of animation, frame or bone data is: that pose has already applied the animations
// over the earlier values, and a query in the same event would see the old pose's
// box until some later mark.
TEST_F(SkeletonDataFileTest, BuiltinsThatPoseTheCallersSkeletonMarkItsBox)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Graphic_RegisterSkeletons();
    static std::vector<CInstance*> queued;
    InstanceServices.treeMarkDirty = [](CInstance* instance) { queued.push_back(instance); };
    CInstance self(10.0f, 20.0f, 100001, -1, false);
    self.spriteIndex = 0;
    ASSERT_NE(self.GetSkeletonInstance(), nullptr);
    ASSERT_NE(self.instanceFlags & kInstanceHasSkeleton, 0u);
    const auto call = [&](const char* name, Args&& args) {
        Result result;
        CallBuiltin(name, &self, args, &result);
    };
    const auto settle = [&] {
        self.instanceFlags &= ~kInstanceBBoxDirty;
        queued.clear();
    };
    const auto marked = [&] { return (self.instanceFlags & kInstanceBBoxDirty) != 0 && queued == std::vector{&self}; };
    const int32_t map = DsMap_Create();
    call("skeleton_bone_state_get", {"arm", static_cast<double>(map)});
    const int32_t list = DsList_Create();
    const auto m = static_cast<double>(map);
    enum Mark { kNone, kAlways, kUnlessPosed };
    const struct {
        const char* builtin;
        std::function<void()> run;
        Mark mark;
    } cases[] = {
        {"skeleton_animation_set", [&] { call("skeleton_animation_set", {"idle"}); }, kAlways},
        {"skeleton_animation_set_ext", [&] { call("skeleton_animation_set_ext", {"swing", 1.0}); }, kAlways},
        {"skeleton_animation_clear", [&] { call("skeleton_animation_clear", {1.0}); }, kAlways},
        {"skeleton_animation_mix", [&] { call("skeleton_animation_mix", {"swing", "idle", 0.5}); }, kAlways},
        {"skeleton_animation_set_frame", [&] { call("skeleton_animation_set_frame", {0.0, 5.0}); }, kAlways},
        {"skeleton_find_slot", [&] { call("skeleton_find_slot", {10.0, 20.0, static_cast<double>(list)}); }, kAlways},
        {"skeleton_skin_set", [&] { call("skeleton_skin_set", {"default"}); }, kUnlessPosed},
        {"skeleton_attachment_set", [&] { call("skeleton_attachment_set", {"hitSlot", -1.0}); }, kUnlessPosed},
        {"skeleton_bone_state_set", [&] { call("skeleton_bone_state_set", {"arm", m}); }, kUnlessPosed},
        {"skeleton_bone_data_set", [&] { call("skeleton_bone_data_set", {"arm", m}); }, kAlways},
        {"skeleton_animation_get", [&] { call("skeleton_animation_get", {}); }, kNone},
        {"skeleton_skin_get", [&] { call("skeleton_skin_get", {}); }, kNone},
        {"skeleton_bone_state_get", [&] { call("skeleton_bone_state_get", {"arm", m}); }, kNone},
        {"skeleton_slot_colour_set", [&] { call("skeleton_slot_colour_set", {"torsoSlot", 255.0, 1.0}); }, kNone},
    };
    CInstance another(0.0f, 0.0f, 100002, -1, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.builtin);
        settle();
        c.run();
        EXPECT_EQ(marked(), c.mark != kNone);
        // Its own pose under way, innermost or with another's inside it.
        for (const bool nested : {false, true}) {
            SCOPED_TRACE(nested ? "another skeleton posed inside its pose" : "its own pose");
            settle();
            const SkeletonPosingScope posing(&self);
            std::optional<SkeletonPosingScope> inner;
            if (nested)
                inner.emplace(&another);
            c.run();
            EXPECT_EQ(marked(), c.mark == kAlways);
        }
    }
    InstanceServices.treeMarkDirty = nullptr;
    DsList_Clear(list);
    DsMap_Destroy(map);
}

// A change of what a skeleton poses from that sets no frame (another track's
// animation set or cleared, a bone's setup values) shows at its next pose, at the
// same frame and place: its bones and box are then those of a second skeleton taken
// through the same steps with a move between each pose. The bone data is the
// sprite's: another instance showing the sprite poses afresh as well.
TEST_F(SkeletonDataFileTest, AChangeOfWhatASkeletonPosesFromShowsAtItsNextPose)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Graphic_RegisterSkeletons();
    struct RoomScope {
        RoomInstanceLists lists;
        RoomInstanceLists* kept = CurrentRoomInstances;
        RoomScope() { CurrentRoomInstances = &lists; }
        ~RoomScope()
        {
            while (CInstance* instance = lists.active.first)
                InstanceList_Remove(&lists.active, instance);
            CurrentRoomInstances = kept;
        }
    } room;
    const auto call = [](const char* name, CInstance* self, Args&& args) {
        Result result;
        CallBuiltin(name, self, args, &result);
    };
    // Every bone's transform, then the box.
    const auto pose = [](CInstance* instance) {
        Compute_BoundingBox(instance, false);
        std::vector<float> out;
        for (const SkelBone& bone : instance->skeleton->Skeleton()->bones)
            out.insert(out.end(), {bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY});
        const InstanceBBox& box = instance->bbox;
        out.insert(out.end(), {static_cast<float>(box.left), static_cast<float>(box.top),
                               static_cast<float>(box.right), static_cast<float>(box.bottom)});
        return out;
    };
    const int32_t original = DsMap_Create(), moved = DsMap_Create();
    {
        CInstance probe(10.0f, 20.0f, 100009, -1, false);
        probe.spriteIndex = 0;
        ASSERT_NE(probe.GetSkeletonInstance(), nullptr);
        call("skeleton_bone_data_get", &probe, {"arm", static_cast<double>(original)});
    }
    ASSERT_EQ(MapEntryText(original, "x"), "3.000000");
    // A value the animations key (the swing moves the arm): a new setup value of one
    // they do not key shows in skeletons made after it only.
    DsMap_Lookup(moved)->AddTextKey("x", 9.0, nullptr);
    const double m = moved;
    const struct {
        const char* name;
        std::function<void(CInstance*)> before, change;
    } cases[] = {
        {"skeleton_animation_set_ext on track 1", [](CInstance*) {},
         [&](CInstance* i) { call("skeleton_animation_set_ext", i, {"idle", 1.0}); }},
        {"skeleton_animation_clear of track 1",
         [&](CInstance* i) { call("skeleton_animation_set_ext", i, {"idle", 1.0}); },
         [&](CInstance* i) { call("skeleton_animation_clear", i, {1.0}); }},
        {"skeleton_bone_data_set", [](CInstance*) {},
         [&](CInstance* i) { call("skeleton_bone_data_set", i, {"arm", m}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance self(10.0f, 20.0f, 100001, -1, false), other(40.0f, 20.0f, 100002, -1, false);
        for (CInstance* instance : {&self, &other}) {
            instance->spriteIndex = 0;
            ASSERT_NE(instance->GetSkeletonInstance(), nullptr);
        }
        InstanceList_Append(&room.lists.active, &self);
        InstanceList_Append(&room.lists.active, &other);
        c.before(&self);
        pose(&self);
        const std::vector<float> otherBefore = pose(&other);
        const std::vector<float> selfBefore = pose(&self);
        c.change(&self);
        EXPECT_NE(self.instanceFlags & kInstanceBBoxDirty, 0u);
        const bool otherMarked = (other.instanceFlags & kInstanceBBoxDirty) != 0;
        const std::vector<float> selfAfter = pose(&self);
        const std::vector<float> otherAfter = pose(&other);

        // The same steps, each pose at another place than the one before it, which
        // applies the animations whatever changed.
        CInstance fresh(70.0f, 20.0f, 100003, -1, false), freshOther(40.0f, 20.0f, 100004, -1, false);
        for (CInstance* instance : {&fresh, &freshOther}) {
            instance->spriteIndex = 0;
            ASSERT_NE(instance->GetSkeletonInstance(), nullptr);
        }
        c.before(&fresh);
        pose(&fresh);
        pose(&freshOther);
        c.change(&fresh);
        fresh.SetPosition(10.0f, 20.0f);
        freshOther.SetPosition(40.0f, 21.0f);
        pose(&freshOther);
        freshOther.SetPosition(40.0f, 20.0f);
        const std::vector<float> expected = pose(&fresh);
        EXPECT_NE(expected, selfBefore) << "the change shows in a pose";
        EXPECT_EQ(selfAfter, expected) << "the caller's next pose";
        EXPECT_EQ(otherAfter, pose(&freshOther)) << "the next pose of another instance showing the sprite";
        if (otherAfter != otherBefore) {
            EXPECT_TRUE(otherMarked) << "and its box was marked";
        }
        // The sprite's bone data as it was, for the next case.
        call("skeleton_bone_data_set", &fresh, {"arm", static_cast<double>(original)});
        InstanceList_Remove(&room.lists.active, &self);
        InstanceList_Remove(&room.lists.active, &other);
    }
    DsMap_Destroy(original);
    DsMap_Destroy(moved);
}

// The bone data belongs to the sprite, not to the room in play: a skeleton posed
// before the change and next posed at the same frame and place (an instance of a
// persistent room waiting for the game's return, a skeleton drawn for the sprite
// with no instance) shows the change as one moved between its poses does. And a
// skeleton's first pose is applied wherever it is, the origin included.
TEST_F(SkeletonDataFileTest, EverySkeletonOfTheSpritePosesFromItsBoneDataWhereverItIs)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Graphic_RegisterSkeletons();
    const auto* sprite = static_cast<const CSkeletonSprite*>(Sprite_Data(0)->skeleton);
    ASSERT_NE(sprite, nullptr);
    const auto bones = [](const CSkeletonInstance& skeleton) {
        std::vector<float> out;
        for (const SkelBone& bone : skeleton.Skeleton()->bones)
            out.insert(out.end(), {bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY});
        return out;
    };
    const auto at = [](CSkeletonInstance& skeleton, float x, float y) {
        skeleton.Update(0.0f, x, y, 1.0f, 1.0f, 0.0f, nullptr, nullptr);
    };

    // First poses, the oracle a skeleton posed elsewhere first. At the origin (frame
    // 0, scale 1, angle 0: what a new skeleton holds) nothing was applied, not even
    // the bones' world transforms, so a skeleton drawn there showed every bone at it.
    for (const float x : {0.0f, 25.0f}) {
        SCOPED_TRACE(x);
        CSkeletonInstance first(sprite), moved(sprite);
        at(first, x, 0.0f);
        at(moved, x + 1.0f, 0.0f);
        at(moved, x, 0.0f);
        EXPECT_EQ(bones(first), bones(moved));
    }

    // A bone data change made by an instance of the room in play.
    RoomInstanceLists play;
    RoomInstanceLists* const kept = CurrentRoomInstances;
    CurrentRoomInstances = &play;
    CInstance caller(10.0f, 20.0f, 100001, -1, false), waiting(40.0f, 20.0f, 100002, -1, false);
    for (CInstance* instance : {&caller, &waiting}) {
        instance->spriteIndex = 0;
        ASSERT_NE(instance->GetSkeletonInstance(), nullptr);
    }
    InstanceList_Append(&play.active, &caller);
    CSkeletonInstance drawn(sprite), drawnMoved(sprite);
    at(drawn, 60.0f, 20.0f);
    at(drawnMoved, 60.0f, 20.0f);
    Compute_BoundingBox(&waiting, false);
    const std::vector<float> waitingBefore = bones(*waiting.skeleton);

    const int32_t original = DsMap_Create(), changed = DsMap_Create();
    const auto call = [](const char* name, CInstance* self, Args&& args) {
        Result result;
        CallBuiltin(name, self, args, &result);
    };
    call("skeleton_bone_data_get", &caller, {"arm", static_cast<double>(original)});
    DsMap_Lookup(changed)->AddTextKey("x", 9.0, nullptr);
    call("skeleton_bone_data_set", &caller, {"arm", static_cast<double>(changed)});

    CInstance moved(40.0f, 21.0f, 100003, -1, false);
    moved.spriteIndex = 0;
    ASSERT_NE(moved.GetSkeletonInstance(), nullptr);
    Compute_BoundingBox(&moved, false);
    moved.SetPosition(40.0f, 20.0f);
    Compute_BoundingBox(&moved, false);
    Compute_BoundingBox(&waiting, false);
    EXPECT_NE(bones(*moved.skeleton), waitingBefore) << "the change shows in a pose";
    EXPECT_EQ(bones(*waiting.skeleton), bones(*moved.skeleton)) << "an instance of a waiting room";
    at(drawnMoved, 60.0f, 21.0f);
    at(drawnMoved, 60.0f, 20.0f);
    at(drawn, 60.0f, 20.0f);
    EXPECT_EQ(bones(drawn), bones(drawnMoved)) << "a skeleton drawn with no instance";

    call("skeleton_bone_data_set", &caller, {"arm", static_cast<double>(original)});
    InstanceList_Remove(&play.active, &caller);
    CurrentRoomInstances = kept;
    DsMap_Destroy(original);
    DsMap_Destroy(changed);
}

// A skeleton sprite deleted or replaced while an instance shows it (or showed it,
// its sprite_index since set to none, which keeps the skeleton): the instance's
// skeleton keeps what it was made from, so every built-in that reads it answers
// as before; the sprite's pages go with the instance's skeleton.
TEST_F(SkeletonDataFileTest, ASkeletonSpriteDeletedWhileShownLeavesTheShownSkeletonWhole)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Graphic_RegisterSkeletons();
    Resource_RegisterSprites();
    SpriteMakerHooks_Install();
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(ENGINE_FIXTURES);
    FileAreas_InstallReaders();
    const size_t pagesBefore = g_fakePages.size();
    const auto call = [&](const char* name, CInstance* who, Args&& args) {
        auto result = std::make_unique<Result>();
        CallBuiltin(name, who, args, result.get());
        return result;
    };
    const int32_t slots = DsList_Create();
    enum class Drop { Delete, DeleteAfterNoSprite, Replace };
    for (const Drop drop : {Drop::Delete, Drop::DeleteAfterNoSprite, Drop::Replace}) {
        const auto what = testing::Message() << "case " << static_cast<int>(drop);
        const double added = call("sprite_add", nullptr, {"skeleton/hero.json", 1.0, 0.0, 0.0, 0.0, 0.0})->Real();
        ASSERT_GE(added, 2.0) << what;
        {
            CInstance self(10.0f, 20.0f, 100001, -1, false);
            self.SetSpriteIndex(static_cast<int32_t>(added));
            ASSERT_NE(self.GetSkeletonInstance(), nullptr) << what;
            EXPECT_EQ(call("skeleton_animation_set", &self, {"swing"})->Real(), 1.0) << what;
            self.imageIndex = 3;
            const double frames = call("skeleton_animation_get_frames", &self, {"swing"})->Real();
            const double bounds = call("skeleton_get_num_bounds", &self, {})->Real();
            if (drop == Drop::DeleteAfterNoSprite) {
                self.SetSpriteIndex(-1);
                ASSERT_NE(self.skeleton, nullptr) << what << ": the setter keeps it";
            }
            if (drop == Drop::Replace) {
                EXPECT_EQ(call("sprite_replace", nullptr, {added, "skeleton/hero.json", 1.0, 0.0, 0.0, 0.0, 0.0})->Real(),
                          1.0)
                    << what;
            } else {
                EXPECT_EQ(call("sprite_delete", nullptr, {added})->Real(), 1.0) << what;
                EXPECT_EQ(Sprite_Data(static_cast<int32_t>(added)), nullptr) << what;
            }
            EXPECT_EQ(call("skeleton_get_num_bounds", &self, {})->Real(), bounds) << what;
            EXPECT_EQ(call("skeleton_animation_get", &self, {})->Text(), "swing") << what;
            EXPECT_EQ(call("skeleton_animation_get_frames", &self, {"swing"})->Real(), frames) << what;
            call("skeleton_find_slot", &self, {10.0, 20.0, static_cast<double>(slots)});
            const int32_t map = DsMap_Create();
            EXPECT_EQ(call("skeleton_bone_state_get", &self, {"root", static_cast<double>(map)})->Real(), 1.0) << what;
            DsMap_Destroy(map);
            EXPECT_EQ(call("skeleton_slot_colour_get", &self, {"torsoSlot"})->Real(), 4294967295.0) << what;
            EXPECT_EQ(call("skeleton_animation_set", &self, {"idle"})->Real(), 1.0) << what;
            call("skeleton_animation_set_frame", &self, {0.0, 5.0});
            EXPECT_EQ(call("skeleton_animation_get_frame", &self, {0.0})->Real(), 5.0) << what;
            call("skeleton_get_minmax", &self, {});
            call("skeleton_get_bounds", &self, {0.0});
            // The image count reads the kept skeleton's animation.
            EXPECT_GE(self.GetImageNumber(), 0) << what;
            if (drop == Drop::Replace) {
                EXPECT_EQ(call("sprite_delete", nullptr, {added})->Real(), 1.0) << what;
                call("skeleton_get_minmax", &self, {});
            }
        }
        EXPECT_EQ(g_fakePages.size(), pagesBefore) << what << ": the pages went with the last hold";
    }
    SpriteMakerHooks_Remove();
    FileAreas_SetGameDirectory(kept.c_str());
}

// Damaged copies of the fixture's pair, added from files as sprite_add does:
// each loads or is refused, and one that loads is posed and drawn.
TEST_F(SkeletonDataFileTest, DamagedFilePairsLoadOrAreRefused)
{
    const std::string json = [] {
        std::ifstream in(std::string(ENGINE_FIXTURES) + "/skeleton/hero.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string atlas = [] {
        std::ifstream in(std::string(ENGINE_FIXTURES) + "/skeleton/hero.atlas", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("skeleton_damaged_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "art");
    for (const char* page : {"hero.png", "extra.png"})
        std::filesystem::copy_file(std::string(ENGINE_FIXTURES) + "/skeleton/" + page, directory / "art" / page,
                                   std::filesystem::copy_options::overwrite_existing);
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(directory.c_str());
    FileAreas_InstallReaders();
    std::mt19937 random(92);
    int loaded = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string j = json, a = atlas;
        std::string& target = round % 2 ? j : a;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !target.empty(); ++e) {
            const size_t at = random() % target.size();
            switch (random() % 3) {
            case 0:
                target[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                target.erase(at, 1 + random() % 16);
                break;
            default:
                target.insert(at, target.substr(random() % target.size(), random() % 24));
                break;
            }
        }
        std::ofstream(directory / "art" / "hero.json", std::ios::binary | std::ios::trunc) << j;
        std::ofstream(directory / "art" / "hero.atlas", std::ios::binary | std::ios::trunc) << a;
        void* made = ResourceServices.makeSkeletonFromFile("art/hero.json");
        ASSERT_NE(made, nullptr);
        auto* sprite = static_cast<CSkeletonSprite*>(made);
        if (ResourceServices.skeletonValid(made)) {
            ++loaded;
            CSkeletonInstance pose(sprite);
            for (int frame = 1; frame < 40; frame += 7)
                pose.Update(static_cast<float>(frame), 10, 10, 1, 1, 5, nullptr, nullptr);
            sprite->DrawSkeleton(pose.Skeleton(), 0xFFFFFF, 1);
            float box[4];
            pose.GetMinMax(&box[0], &box[1], &box[2], &box[3]);
        } else {
            EXPECT_FALSE(sprite->Error().empty()) << round;
        }
        ResourceServices.freeSkeleton(made);
    }
    EXPECT_GT(loaded, 0) << "some damage leaves a readable pair";
    FileAreas_SetGameDirectory(kept.c_str());
    std::filesystem::remove_all(directory);
    EXPECT_TRUE(g_fakePages.empty());
}

} // namespace

// Every way an index comes to name a skeleton sprite or stops naming one, under an
// instance that shows it: whether the instance holds a skeleton once it takes the
// index, after the change, and after its next move, and whether a fresh instance
// taking the index gets one. A change of the sprite makes no skeleton by itself: the
// next move (or anything else that asks for it) does.
TEST_F(SkeletonDataFileTest, SkeletonsAreMadeAsBeforeOverEveryRouteOfASpritesKind)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Graphic_RegisterSkeletons();
    Resource_RegisterSprites();
    SpriteMakerHooks_Install();
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(ENGINE_FIXTURES);
    FileAreas_InstallReaders();
    const auto call = [&](const char* name, Args&& args) {
        Result result;
        CallBuiltin(name, nullptr, args, &result);
        return result.Real();
    };
    const auto addBitmap = [&] { return call("sprite_add", {"skeleton/hero.png", 1.0, 0.0, 0.0, 0.0, 0.0}); };
    const auto addSkeleton = [&] { return call("sprite_add", {"skeleton/hero.json", 1.0, 0.0, 0.0, 0.0, 0.0}); };
    const auto replace = [&](double index, const char* file) {
        return call("sprite_replace", {index, file, 1.0, 0.0, 0.0, 0.0, 0.0});
    };
    // Every slot's mark against the full look-up (and one past the last).
    const auto marksAgree = [](const testing::Message& what) {
        for (int32_t i = 0; i <= Sprite_Number(); ++i)
            EXPECT_EQ(Sprite_IsSkeleton(i), Sprite_FindIsSkeleton(i)) << what << ": the mark of sprite " << i;
    };
    struct Row {
        const char* route;
        std::function<double()> index;       // the index the instance takes
        std::function<void(double, CInstance&)> change; // what then happens there
        bool onTaking, afterChange, afterMove, fresh;
    };
    const auto none = [](double, CInstance&) {};
    const Row rows[] = {
        {"a skeleton sprite of the game", [] { return 0.0; }, none, true, true, true, true},
        {"a skeleton sprite of the game whose block is not read", [] { return 1.0; }, none, false, false, false, false},
        {"sprite_add of an image", addBitmap, none, false, false, false, false},
        {"sprite_add of a skeleton", addSkeleton, none, true, true, true, true},
        {"sprite_replace of an image by a skeleton", addBitmap,
         [&](double i, CInstance&) { EXPECT_EQ(replace(i, "skeleton/hero.json"), 1.0); }, false, false, true, true},
        {"sprite_replace of a skeleton by an image", addSkeleton,
         [&](double i, CInstance&) { EXPECT_EQ(replace(i, "skeleton/hero.png"), 1.0); }, true, true, true, false},
        {"a failed sprite_replace of a skeleton", addSkeleton,
         [&](double i, CInstance&) { EXPECT_EQ(replace(i, "skeleton/missing.json"), 0.0); }, true, true, true, true},
        {"sprite_delete of a skeleton", addSkeleton, [&](double i, CInstance&) { EXPECT_EQ(call("sprite_delete", {i}), 1.0); },
         true, true, true, false},
        {"sprite_delete of an image, then a skeleton added", addBitmap,
         [&](double i, CInstance&) {
             EXPECT_EQ(call("sprite_delete", {i}), 1.0);
             EXPECT_GT(addSkeleton(), i);
         },
         false, false, false, false},
        {"sprite_duplicate of an image", [&] { return call("sprite_duplicate", {addBitmap()}); }, none, false, false,
         false, false},
        {"sprite_duplicate of a skeleton (refused)", addSkeleton,
         [&](double i, CInstance&) {
             const int32_t count = Sprite_Number();
             call("sprite_duplicate", {i});
             EXPECT_EQ(Sprite_Number(), count);
         },
         true, true, true, true},
        // The built-in refuses a skeleton; the registry copies its kind without its
        // skeleton, so the copy is marked a skeleton sprite that makes none.
        {"the registry's duplicate of a skeleton", [&] { return static_cast<double>(Sprite_Duplicate(
                                                              static_cast<int32_t>(addSkeleton()))); },
         none, false, false, false, false},
        {"sprite_assign of an image onto an image", addBitmap,
         [&](double i, CInstance&) { call("sprite_assign", {i, addBitmap()}); }, false, false, false, false},
        {"sprite_assign of a skeleton onto an image (refused)", addBitmap,
         [&](double i, CInstance&) { call("sprite_assign", {i, 0.0}); }, false, false, false, false},
        {"sprite_merge of a skeleton into an image (refused)", addBitmap,
         [&](double i, CInstance&) { call("sprite_merge", {i, 0.0}); }, false, false, false, false},
        {"a mask of a skeleton sprite over an image", addBitmap,
         [](double, CInstance& shown) { shown.maskIndex = 0; }, false, false, false, false},
        {"an index past the registry", [] { return 500.0; }, none, false, false, false, false},
    };
    for (const Row& row : rows) {
        const auto what = testing::Message() << row.route;
        const auto index = static_cast<int32_t>(row.index());
        ASSERT_GE(index, 0) << what;
        CInstance shown(10.0f, 20.0f, 100001, -1, false);
        shown.SetSpriteIndex(index);
        EXPECT_EQ(shown.skeleton != nullptr, row.onTaking) << what << ": on taking the index";
        row.change(index, shown);
        marksAgree(what);
        EXPECT_EQ(shown.skeleton != nullptr, row.afterChange) << what << ": after the change";
        shown.SetPosition(11.0f, 20.0f);
        EXPECT_EQ(shown.skeleton != nullptr, row.afterMove) << what << ": after a move";
        EXPECT_EQ((shown.instanceFlags & kInstanceHasSkeleton) != 0, row.afterMove) << what;
        CInstance fresh(0.0f, 0.0f, 100002, -1, false);
        fresh.SetSpriteIndex(index);
        fresh.SetPosition(1.0f, 1.0f);
        EXPECT_EQ(fresh.skeleton != nullptr, row.fresh) << what << ": a fresh instance";
    }

    // A new game over the old: its first sprite is no skeleton. An instance keeps
    // the skeleton it holds; a fresh one gets none.
    CInstance held(0.0f, 0.0f, 100003, -1, false);
    held.SetSpriteIndex(0);
    ASSERT_NE(held.skeleton, nullptr);
    SpriteMakerHooks_Remove();
    FileAreas_SetGameDirectory(kept.c_str());
    ASSERT_TRUE(Load(ReadBuiltFixture("resources.win")));
    ASSERT_NE(Sprite_Data(0), nullptr);
    ASSERT_NE(Sprite_Data(0)->kind, kSpriteKindSkeleton);
    marksAgree(testing::Message() << "a new game");
    held.SetPosition(5.0f, 5.0f);
    EXPECT_NE(held.skeleton, nullptr);
    CInstance fresh(0.0f, 0.0f, 100004, -1, false);
    fresh.SetSpriteIndex(0);
    fresh.SetPosition(5.0f, 5.0f);
    EXPECT_EQ(fresh.skeleton, nullptr);
    EXPECT_EQ(fresh.GetSkeletonInstance(), nullptr);
}

// The look-ups a move costs: none over a sprite that is no skeleton, however often
// it moves (every mover of a game pays for each), and the one that makes the
// skeleton over a skeleton sprite.
int g_lookUps = 0;
bool (*g_registryLookUp)(int32_t, CollisionSprite*) = nullptr;

TEST_F(SkeletonDataFileTest, MovesAndShapeTestsOverAPlainSpriteSkipTheSkeletonLookUp)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    Code_Function_Free();
    Resource_RegisterSprites();
    SpriteMakerHooks_Install();
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(ENGINE_FIXTURES);
    FileAreas_InstallReaders();
    Args args{"skeleton/hero.png", 1.0, 0.0, 0.0, 0.0, 0.0};
    Result added;
    CallBuiltin("sprite_add", nullptr, args, &added);
    const auto plain = static_cast<int32_t>(added.Real());
    ASSERT_GE(plain, 2);
    FileAreas_SetGameDirectory(kept.c_str());
    SpriteMakerHooks_Remove();

    CInstance mover(0.0f, 0.0f, 100001, -1, false);
    mover.SetSpriteIndex(plain);
    CInstance dancer(0.0f, 0.0f, 100002, -1, false);
    dancer.spriteIndex = 0;
    g_registryLookUp = InstanceServices.findSprite;
    InstanceServices.findSprite = [](int32_t index, CollisionSprite* out) {
        ++g_lookUps;
        return g_registryLookUp(index, out);
    };
    g_lookUps = 0;
    for (int step = 1; step <= 100; ++step)
        mover.SetPosition(static_cast<float>(step), static_cast<float>(step) / 2.0f);
    mover.SetPosition(100.0f, 50.0f);
    EXPECT_EQ(mover.GetSkeletonInstance(), nullptr);
    EXPECT_EQ(g_lookUps, 0) << "moves of an instance over a plain sprite";

    g_lookUps = 0;
    for (int step = 1; step <= 100; ++step)
        dancer.SetPosition(static_cast<float>(step), 0.0f);
    EXPECT_NE(dancer.skeleton, nullptr);
    EXPECT_EQ(g_lookUps, 1) << "the look-up that made the skeleton";

    // Shape tests (every candidate of a place_meeting): a miss needs no sprite, a hit
    // only the collision sprite, once.
    EXPECT_FALSE(mover.Collision_Point(-1000.0f, -1000.0f, false));
    const float cx = (static_cast<float>(mover.bbox.left) + static_cast<float>(mover.bbox.right)) / 2.0f;
    const float cy = (static_cast<float>(mover.bbox.top) + static_cast<float>(mover.bbox.bottom)) / 2.0f;
    g_lookUps = 0;
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(mover.Collision_Point(-1000.0f, -1000.0f, false));
        EXPECT_FALSE(mover.Collision_Rectangle(-1000.0f, -1000.0f, -990.0f, -990.0f, false));
    }
    EXPECT_EQ(g_lookUps, 0) << "shape tests that miss an instance over a plain sprite";
    g_lookUps = 0;
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(mover.Collision_Point(cx, cy, false));
    EXPECT_EQ(g_lookUps, 50) << "shape tests that hit an instance over a plain sprite";
    InstanceServices.findSprite = g_registryLookUp;
}
