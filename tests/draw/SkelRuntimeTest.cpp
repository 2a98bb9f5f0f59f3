// The skeletal-animation runtime on the hand-made hero fixture (three bones, two
// regions, a weighted mesh, a bounding box, a clipping polygon, two animations):
// world vertices against make_skeleton_expected.py's doubles, events, mixing,
// curves, bounds, the clipper, and the texts it must refuse.
#include "SkelAnimationState.h"
#include "SkelAtlas.h"
#include "SkelAttachments.h"
#include "SkelBounds.h"
#include "SkelClipper.h"
#include "SkelJson.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Opens in binary so the bytes reach the parsers unchanged. A file that cannot be opened yields an
// empty string, not an error, so a wrong ENGINE_FIXTURES path first shows up in the assertions of
// the calling test.
std::string ReadHeroFixture(const char* name)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Filled by the two page hooks, which are free functions and have no fixture to write to. TearDown
// still logs disposals here after a test body ends, so SetUp has to clear the list before the next
// one.
std::vector<std::string> g_pageEvents;

void RecordCreate(SkelAtlasPage* page, const char* path)
{
    g_pageEvents.push_back(std::string("create ") + path);
    if (page->name == "extra.png")
        page->width = 32; // what the image turned out to be
}

// Uses the page's own name, not its path, so "create sprites/hero.png" is matched by "dispose
// hero.png".
void RecordDispose(SkelAtlasPage* page)
{
    g_pageEvents.push_back("dispose " + page->name);
}

// Holds copies of the values instead of pointers to the entry and event, so the tests can read
// them after the animation state has dropped or replaced the entry.
struct HeardEvent {
    int32_t type;
    int32_t track;
    std::string name;
    int32_t intValue;
    float floatValue;
    std::string text;
};

std::vector<HeardEvent> g_heard;

// The string falls back to the event data's default when the key carries none. The integer and
// float come straight from the event, so a test that expects defaults there relies on the reader
// having filled them in.
void Listen(SkelAnimationState*, int32_t type, SkelTrackEntry* entry, const SkelEvent* event)
{
    g_heard.push_back({type, entry->trackIndex, event->data->name, event->intValue, event->floatValue,
                       event->hasString ? event->stringValue : event->data->stringValue});
}

// Gives each test a freshly loaded hero skeleton with an animation state listening through Listen.
// The state poses the skeleton, and WorldVertices reads the result back as plain floats.
class SkelRuntimeTest : public testing::Test {
protected:
    // The order matters: the hooks must be in place before the atlas is made, because page
    // creation is reported from inside SkelAtlas_Create. The JSON reader then needs the atlas to
    // find regions, and the skeleton and mix table need the loaded data.
    void SetUp() override
    {
        g_pageEvents.clear();
        g_heard.clear();
        SkelAtlas_SetPageHooks(RecordCreate, RecordDispose);
        // The setter takes no skeleton: the direction is shared by all of them, so it is set here
        // and again in TearDown to keep one test from flipping the next.
        SkelSkeleton_SetYDown(false);
        const std::string atlasText = ReadHeroFixture("hero.atlas");
        // "sprites/" is put in front of each page name to form the path the create hook receives;
        // page->name stays without it.
        atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "sprites/", nullptr);
        ASSERT_NE(atlas, nullptr);
        json = SkelJson_Create(atlas);
        const std::string jsonText = ReadHeroFixture("hero.json");
        data = SkelJson_ReadSkeletonData(json, jsonText.data(), jsonText.size());
        ASSERT_NE(data, nullptr) << json->error;
        skeleton = SkelSkeleton_Create(data);
        mixes = SkelAnimationStateData_Create(data);
        state = SkelAnimationState_Create(mixes);
        state->listener = Listen;
    }

    // Disposes in the reverse of the order of creation, since the later objects point into the
    // earlier ones. The hooks go after the atlas so that they still see its pages disposed.
    // googletest calls this even when an ASSERT in SetUp failed, in which case the later pointers
    // are still null.
    void TearDown() override
    {
        SkelAnimationState_Dispose(state);
        SkelAnimationStateData_Dispose(mixes);
        SkelSkeleton_Dispose(skeleton);
        SkelSkeletonData_Dispose(data);
        SkelJson_Dispose(json);
        SkelAtlas_Dispose(atlas);
        SkelAtlas_SetPageHooks(nullptr, nullptr);
        SkelSkeleton_SetYDown(false);
    }

    // Plays from the current pose by delta seconds and poses the bones.
    void Step(float delta)
    {
        // Update moves the track times, Apply turns those times into local bone and slot values
        // and delivers events, and the last call derives the world matrices from the local values.
        // World vertices read before that last call would still show the previous pose.
        SkelAnimationState_Update(state, delta);
        SkelAnimationState_Apply(state, skeleton);
        SkelSkeleton_UpdateWorldTransform(skeleton);
    }

    // Returns x, y pairs for what the slot shows now, or an empty vector when the slot is unknown
    // or shows nothing. The result depends on the bones' world matrices, so call Step or
    // SkelSkeleton_UpdateWorldTransform first.
    std::vector<float> WorldVertices(const char* slotName)
    {
        SkelSlot* slot = SkelSkeleton_FindSlot(skeleton, slotName);
        std::vector<float> out;
        if (!slot || !slot->attachment)
            return out;
        if (slot->attachment->type == kSkelAttachmentRegion) {
            // Four corners of two floats. The trailing 0 and 2 in the call are the first index
            // written and the distance between vertices.
            out.resize(8);
            SkelRegionAttachment_ComputeWorldVertices(static_cast<SkelRegionAttachment*>(slot->attachment),
                                                      slot->bone, out.data(), 0, 2);
        } else {
            // Whatever is not a region is taken to be a vertex attachment: here the mesh, the
            // bounding box and the clipping polygon. worldVerticesLength counts floats, not
            // vertices, so it sizes the buffer directly.
            auto* vertices = static_cast<SkelVertexAttachment*>(slot->attachment);
            out.resize(static_cast<size_t>(vertices->worldVerticesLength));
            EXPECT_TRUE(SkelVertexAttachment_ComputeWorldVertices(vertices, slot, 0, vertices->worldVerticesLength,
                                                                  out.data(), 0, 2));
        }
        return out;
    }

    SkelBone* Bone(const char* name) { return SkelSkeleton_FindBone(skeleton, name); }

    // Owned by the fixture and declared in the order SetUp creates them. A test that disposes one
    // of these itself must put a valid replacement in the field, or TearDown disposes it twice.
    SkelAtlas* atlas = nullptr;
    SkelJson* json = nullptr;
    SkelSkeletonData* data = nullptr;
    SkelSkeleton* skeleton = nullptr;
    SkelAnimationStateData* mixes = nullptr;
    SkelAnimationState* state = nullptr;
};

TEST_F(SkelRuntimeTest, AtlasPagesAndRegionsCarryTheirFields)
{
    ASSERT_EQ(atlas->pages.size(), 2u);
    // The whole list is compared, so this also shows that loading disposes no page and reports the
    // pages in text order.
    EXPECT_EQ(g_pageEvents, (std::vector<std::string>{"create sprites/hero.png", "create sprites/extra.png"}));
    const SkelAtlasPage& hero = *atlas->pages[0];
    EXPECT_EQ(hero.name, "hero.png");
    EXPECT_EQ(hero.width, 64);
    EXPECT_EQ(hero.height, 32);
    EXPECT_EQ(hero.format, kSkelFormatRGBA8888);
    EXPECT_EQ(hero.minFilter, kSkelFilterLinear);
    EXPECT_FALSE(hero.repeatX || hero.repeatY);
    const SkelAtlasPage& extra = *atlas->pages[1];
    EXPECT_EQ(extra.format, kSkelFormatRGB565);
    EXPECT_EQ(extra.minFilter, kSkelFilterNearest);
    EXPECT_EQ(extra.magFilter, kSkelFilterMipMapLinearLinear);
    EXPECT_TRUE(extra.repeatX && extra.repeatY);

    ASSERT_EQ(atlas->regions.size(), 4u);
    const SkelAtlasRegion* body = SkelAtlas_FindRegion(atlas, "body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->page, &hero);
    // Width and height stay those of the upright picture, 8 by 16, although the area on the page
    // is turned. Only the texture coordinates below swap the two.
    EXPECT_TRUE(body->rotate);
    EXPECT_EQ(body->x, 16);
    EXPECT_EQ(body->width, 8);
    EXPECT_EQ(body->height, 16);
    // The picture was 10 by 20 before its empty border was trimmed; the 8 by 16 that remains sits
    // 1 and 2 units in from the original's edge.
    EXPECT_EQ(body->originalWidth, 10);
    EXPECT_EQ(body->originalHeight, 20);
    EXPECT_EQ(body->offsetX, 1);
    EXPECT_EQ(body->offsetY, 2);
    // Turned on the page: 16 across, 8 down.
    EXPECT_FLOAT_EQ(body->u, 0.25f);
    // The upright height 16 runs across the page: (16 + 16) / 64 = 0.5. Downwards it is the width
    // that counts, giving v2 = 8 / 32 = 0.25.
    EXPECT_FLOAT_EQ(body->u2, 0.5f);
    EXPECT_FLOAT_EQ(body->v, 0.0f);
    EXPECT_FLOAT_EQ(body->v2, 0.25f);
    // The create hook's size counts, not the text's.
    const SkelAtlasRegion* spare = SkelAtlas_FindRegion(atlas, "spare");
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->index, 3);
    // The region starts at x 2, and 32 is the width RecordCreate wrote into the page. The division
    // must therefore happen after the create hook has run.
    EXPECT_FLOAT_EQ(spare->u, 2.0f / 32);
    EXPECT_FLOAT_EQ(spare->u2, 10.0f / 32);
    EXPECT_FLOAT_EQ(spare->v, 4.0f / 16);
    EXPECT_EQ(SkelAtlas_FindRegion(atlas, "Body"), nullptr);

    // Records the caller fills, disposed with the rest.
    SkelAtlasPage* page = SkelAtlasPage_Create(atlas, "made");
    SkelAtlasRegion* region = SkelAtlasRegion_Create(atlas);
    // Both calls hand back blank records that the atlas already owns: sizes are zero and pointers
    // null until the caller fills them in.
    EXPECT_EQ(page->width, 0);
    EXPECT_EQ(page->rendererObject, nullptr);
    EXPECT_EQ(region->page, nullptr);
    EXPECT_TRUE(region->name.empty());
    g_pageEvents.clear();
    // The replacement is made before the old atlas is disposed, and the field then holds the empty
    // one for TearDown. An empty text is a valid atlas with no pages, which is why no create line
    // joins the expected list. The page added by hand goes through the dispose hook like the
    // loaded ones. From here on hero, body, page and region dangle.
    SkelAtlas_Dispose(std::exchange(atlas, SkelAtlas_Create("", 0, "", nullptr)));
    EXPECT_EQ(g_pageEvents, (std::vector<std::string>{"dispose hero.png", "dispose extra.png", "dispose made"}));
}

// Each text breaks one rule, at page level or inside a region. The last case has a finished page
// in front of the failing one, so cleanup has to cover more than the page being read.
TEST_F(SkelRuntimeTest, BadAtlasTextsFailAndGiveBackTheirPages)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a.png\nsize: 4,x\n", "Invalid page size"},
        {"a.png\nformat: RGBA9999\n", "Unknown page format"},
        {"a.png\nfilter: Linear\n", "Invalid page filter"},
        {"a.png\nrepeat: z\n", "Unknown page repeat"},
        {"a.png\nr\n  xy: -1, 0\n", "Invalid region xy"},
        {"a.png\nr\n  size: 99999999999, 1\n", "Invalid region size"},
        {"a.png\nr\n  rotate: maybe\n", "Invalid region rotate"},
        {"a.png\nr\n  index: 1.5\n", "Invalid region index"},
        {"a.png\nr\n  offset: 1\n", "Invalid region offset"},
        {"a.png\n\nb.png\nr\n  orig: 1,2,3\n", "Invalid region orig"},
    };
    for (const auto& c : cases) {
        g_pageEvents.clear();
        std::string error;
        EXPECT_EQ(SkelAtlas_Create(c.text, strlen(c.text), "", nullptr, &error), nullptr) << c.text;
        // Looks for a part of the message, so the reader is free to add details around it.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
        size_t created = 0, disposed = 0;
        for (const std::string& event : g_pageEvents)
            (event.rfind("create", 0) == 0 ? created : disposed)++;
        // Equal counts are asked for, not a fixed number. A page the create hook has announced
        // must be given back through the dispose hook, and a page it never announced must not be.
        EXPECT_EQ(created, disposed) << c.text;
    }
}

TEST_F(SkelRuntimeTest, SkeletonDataInOrderAndFoundByExactName)
{
    ASSERT_EQ(data->bones.size(), 3u);
    EXPECT_EQ(data->bones[1]->name, "torso");
    // Parents are plain pointers to elements owned by the same bones array, so they stay valid as
    // long as the skeleton data does.
    EXPECT_EQ(data->bones[1]->parent, data->bones[0].get());
    EXPECT_FLOAT_EQ(data->bones[1]->length, 4);
    EXPECT_FLOAT_EQ(data->bones[2]->scaleY, 0.5f);
    ASSERT_EQ(data->slots.size(), 5u);
    const SkelSlotData& head = *data->slots[2];
    EXPECT_EQ(head.name, "headSlot");
    EXPECT_EQ(head.bone, data->bones[1].get());
    EXPECT_EQ(head.blendMode, kSkelBlendAdditive);
    EXPECT_EQ(data->slots[3]->blendMode, kSkelBlendScreen);
    // Colours are hex pairs divided by 255, so 0x80 becomes about 0.502, not exactly one half.
    EXPECT_FLOAT_EQ(head.color.g, 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(head.color.a, 0xc0 / 255.0f);
    EXPECT_TRUE(head.hasDarkColor);
    EXPECT_FLOAT_EQ(head.darkColor.b, 0x30 / 255.0f);
    EXPECT_FALSE(data->slots[0]->hasDarkColor);
    EXPECT_EQ(head.attachmentName, "head");
    ASSERT_EQ(data->skins.size(), 2u);
    // The default skin is an ordinary element of skins with a second pointer to it, so it is owned
    // once, by the array.
    EXPECT_EQ(data->defaultSkin, data->skins[0].get());
    EXPECT_EQ(data->skins[1]->name, "alt");
    ASSERT_EQ(data->animations.size(), 2u);
    EXPECT_EQ(data->animations[0]->name, "swing");
    EXPECT_FLOAT_EQ(data->animations[0]->duration, 1.0f);
    EXPECT_EQ(data->animations[1]->name, "idle");
    EXPECT_FLOAT_EQ(data->animations[1]->duration, 0.4f);
    EXPECT_EQ(SkelData_FindAnimation(data, "idle"), data->animations[1].get());
    EXPECT_EQ(SkelData_FindAnimation(data, "Idle"), nullptr);
    // A prefix must not match: "idl" differs from "idle" only in length.
    EXPECT_EQ(SkelData_FindAnimation(data, "idl"), nullptr);
    EXPECT_EQ(SkelData_FindSlot(data, "hitSlot")->index, 4);

    // Attachments are looked up by slot index and key within a skin, so the same key may exist
    // under several slots.
    SkelAttachment* clip = SkelSkin_GetAttachment(data->defaultSkin, 0, "clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->type, kSkelAttachmentClipping);
    EXPECT_EQ(static_cast<SkelClippingAttachment*>(clip)->endSlot, data->slots[3].get());
    auto* mesh = static_cast<SkelMeshAttachment*>(SkelSkin_GetAttachment(data->defaultSkin, 3, "skin"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->type, kSkelAttachmentMesh);
    // Four vertices with two floats each.
    EXPECT_EQ(mesh->worldVerticesLength, 8);
    // One run per vertex: the number of bones, then that many bone indices. It reads as 1 bone
    // (1), 2 bones (1, 2), 2 bones (1, 2), 1 bone (2), which makes the four vertices counted
    // above.
    EXPECT_EQ(mesh->bones, (std::vector<int32_t>{1, 1, 2, 1, 2, 2, 1, 2, 1, 2}));
    // Counted in floats like worldVerticesLength: four hull corners give 8.
    EXPECT_EQ(mesh->hullLength, 8);
    EXPECT_EQ(mesh->triangles, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
    // The mesh's corners on the page: "skin" sits at 32..64 across, 0..32 down.
    EXPECT_EQ(mesh->uvs, (std::vector<float>{0.5f, 1, 1, 1, 1, 0, 0.5f, 0}));
    // The alt head: looked up by its key, named by its own name, drawn from "spare".
    auto* altHead = static_cast<SkelRegionAttachment*>(SkelSkin_GetAttachment(data->skins[1].get(), 2, "head"));
    ASSERT_NE(altHead, nullptr);
    EXPECT_EQ(altHead->name, "altHead");
    // The attachment shares the atlas's own region record instead of holding a copy, so the atlas
    // must outlive the skeleton data.
    EXPECT_EQ(altHead->region, SkelAtlas_FindRegion(atlas, "spare"));
}

TEST_F(SkelRuntimeTest, RegionTextureCoordinatesFollowTheTurn)
{
    auto* head = static_cast<SkelRegionAttachment*>(SkelSkin_GetAttachment(data->defaultSkin, 2, "head"));
    auto* body = static_cast<SkelRegionAttachment*>(SkelSkin_GetAttachment(data->defaultSkin, 1, "body"));
    // Bottom left, top left, top right, bottom right.
    const float straight[8] = {0, 0.5f, 0, 0, 0.25f, 0, 0.25f, 0.5f};
    // Body covers u 0.25 to 0.5 and v 0 to 0.25. Being turned, its bottom left corner takes the
    // page area's top left (0.25, 0), and its top left corner the page's top right (0.5, 0). The
    // four corners go round by one place compared with the upright head.
    const float turned[8] = {0.25f, 0, 0.5f, 0, 0.5f, 0.25f, 0.25f, 0.25f};
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(head->uvs[i], straight[i]) << i;
        EXPECT_FLOAT_EQ(body->uvs[i], turned[i]) << i;
    }
}

// make_skeleton_expected.py worked these out in doubles from the fixture texts.
TEST_F(SkelRuntimeTest, WorldVerticesMatchTheOracleInSetupPoseAndWhilePlaying)
{
    const std::string text = ReadHeroFixture("expected.json");
    json_object* expected = json_tokener_parse(text.c_str());
    ASSERT_NE(expected, nullptr);
    // Compares every slot listed under one pose. An ASSERT inside the lambda leaves just the
    // lambda, so later poses are still checked and the parsed JSON is still released at the end.
    auto check = [&](const char* pose) {
        json_object* slots = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(expected, pose, &slots)) << pose;
        json_object_object_foreach(slots, slotName, values)
        {
            const std::vector<float> actual = WorldVertices(slotName);
            // A slot that is missing or shows nothing comes back empty and fails here, before the
            // loop could pass without comparing anything.
            ASSERT_EQ(actual.size(), json_object_array_length(values)) << pose << " " << slotName;
            for (size_t i = 0; i < actual.size(); i++)
                EXPECT_NEAR(actual[i], json_object_get_double(json_object_array_get_idx(values, i)), 1e-5)
                    << pose << " " << slotName << " " << i;
        }
    };
    // The setup pose has had no Step yet, so the world matrices are worked out explicitly before
    // the first comparison.
    SkelSkeleton_UpdateWorldTransform(skeleton);
    check("setup");
    ASSERT_NE(SkelAnimationState_SetAnimationByName(state, 0, "swing", true), nullptr);
    Step(0.25f);
    check("swing 0.25");
    // Steps add up: a second 0.25 brings the track to 0.5, the next pose in the expected file.
    Step(0.25f);
    check("swing 0.5");
    // Drops the reference that json_tokener_parse returned. The slots and values used above are
    // borrowed from this object and go with it.
    json_object_put(expected);
}

TEST_F(SkelRuntimeTest, WorldTransformsOfASimpleBone)
{
    SkelBone* torso = Bone("torso");
    // Unsheared, a turn and a scale read back from the world matrix.
    torso->shearX = torso->shearY = 0;
    // With no shear the y axis stays at a right angle to the x axis, so a rotation of 60 must read
    // back as 60 for x and 60 + 90 = 150 for y.
    torso->rotation = 60;
    torso->scaleX = 2;
    torso->scaleY = 3;
    skeleton->x = 10;
    skeleton->y = 20;
    SkelSkeleton_UpdateWorldTransform(skeleton);
    EXPECT_NEAR(SkelBone_GetWorldRotationX(torso), 60, 1e-4);
    EXPECT_NEAR(SkelBone_GetWorldRotationY(torso), 150, 1e-4);
    EXPECT_NEAR(SkelBone_GetWorldScaleX(torso), 2, 1e-5);
    EXPECT_NEAR(SkelBone_GetWorldScaleY(torso), 3, 1e-5);
    // The skeleton's position plus the bone's offset: 10 + 1 and 20 + 2. The bone's own turn and
    // scale act around its origin and do not move it.
    EXPECT_FLOAT_EQ(torso->worldX, 11);
    EXPECT_FLOAT_EQ(torso->worldY, 22);
    EXPECT_FLOAT_EQ(torso->appliedRotation, 60);
    // Down the screen the whole skeleton is mirrored about its position.
    const std::vector<float> up = WorldVertices("hitSlot");
    SkelSkeleton_SetYDown(true);
    // The new direction takes effect when the world matrices are worked out again, so this has to
    // come between the switch and the second reading.
    SkelSkeleton_UpdateWorldTransform(skeleton);
    const std::vector<float> down = WorldVertices("hitSlot");
    for (size_t i = 0; i < up.size(); i += 2) {
        EXPECT_NEAR(down[i], up[i], 1e-5);
        // Distances from the skeleton's y of 20 change sign: a corner at 23 ends up at 17, while x
        // stays the same.
        EXPECT_NEAR(down[i + 1] - 20, -(up[i + 1] - 20), 1e-5);
    }
    // The box has four corners, 8 floats, so starting at 2 and asking for 8 would read up to 10.
    // The call must refuse and return false. The buffer of 16 floats is large enough, which leaves
    // the source range as the reason.
    EXPECT_FALSE(SkelVertexAttachment_ComputeWorldVertices(
        static_cast<SkelVertexAttachment*>(SkelSkeleton_FindSlot(skeleton, "hitSlot")->attachment),
        SkelSkeleton_FindSlot(skeleton, "hitSlot"), 2, 8, std::vector<float>(16).data(), 0, 2));
}

TEST_F(SkelRuntimeTest, SkinsSlotsAndLookups)
{
    SkelSlot* head = SkelSkeleton_FindSlot(skeleton, "headSlot");
    ASSERT_NE(head->attachment, nullptr);
    EXPECT_EQ(head->attachment->name, "head");
    EXPECT_EQ(skeleton->drawOrder.size(), 5u);
    // Changing the skin swaps what a slot shows at once when the new skin has an attachment under
    // the same key; no return to the setup pose is needed.
    EXPECT_TRUE(SkelSkeleton_SetSkinByName(skeleton, "alt"));
    EXPECT_EQ(head->attachment->name, "altHead");
    // An unknown name changes nothing.
    EXPECT_FALSE(SkelSkeleton_SetSkinByName(skeleton, "nope"));
    EXPECT_EQ(skeleton->skin, data->skins[1].get());
    EXPECT_EQ(head->attachment->name, "altHead");
    // Slots the skin has nothing for come from the default skin.
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
    EXPECT_EQ(head->attachment->name, "altHead");
    // The alt skin has nothing for this slot, so the lookup goes on to the default skin.
    EXPECT_EQ(SkelSkeleton_FindSlot(skeleton, "torsoSlot")->attachment->name, "body");
    // A null name is not an unknown name: it takes the skin off and reports success. The slots are
    // then set up again so that headSlot finds its default attachment.
    EXPECT_TRUE(SkelSkeleton_SetSkinByName(skeleton, nullptr));
    EXPECT_EQ(skeleton->skin, nullptr);
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
    EXPECT_EQ(head->attachment->name, "head");
    EXPECT_EQ(SkelSkeleton_FindSlotIndex(skeleton, "hitSlot"), 4);
    EXPECT_EQ(SkelSkeleton_FindSlotIndex(skeleton, "hitslot"), -1);
    EXPECT_EQ(SkelSkeleton_FindSlot(skeleton, nullptr), nullptr);
    // "arms" is longer than the real name "arm", the opposite case to a prefix, and must not match
    // either.
    EXPECT_EQ(SkelSkeleton_FindBone(skeleton, "arms"), nullptr);
    EXPECT_EQ(SkelSkeleton_GetRootBone(skeleton)->data->name, "root");
    EXPECT_EQ(Bone("arm")->parent, Bone("torso"));
}

TEST_F(SkelRuntimeTest, KeyedEventFiresOncePerLoopAsItsKeyIsCrossed)
{
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    // Track times 0.3, 0.6, 0.9, 1.2, 1.5: the key at 0.5 is crossed at 0.6 and 1.5.
    std::vector<size_t> heardAfter;
    // Records the running total after every step, so a failure shows which step fired too early,
    // too late or twice.
    for (int i = 0; i < 5; i++) {
        Step(0.3f);
        heardAfter.push_back(g_heard.size());
    }
    // A key at the end of a step belongs to that step and is not repeated by the next. The fifth
    // step arrives at 1.5 and fires, and the following step starts there without firing the same
    // key again.
    EXPECT_EQ(heardAfter, (std::vector<size_t>{0, 1, 1, 1, 2}));
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].type, kSkelEventKeyed);
    EXPECT_EQ(g_heard[0].track, 0);
    EXPECT_EQ(g_heard[0].name, "step");
    EXPECT_EQ(g_heard[0].intValue, 7);
    EXPECT_FLOAT_EQ(g_heard[0].floatValue, 1.5f);
    EXPECT_EQ(g_heard[0].text, "left");
    // One update over the loop's end and the key: 1.5 to 2.6 crosses 2.5 once;
    // 2.6 to 4.6 crosses 3.5 and 4.5.
    Step(1.1f);
    EXPECT_EQ(g_heard.size(), 3u);
    Step(2.0f);
    EXPECT_EQ(g_heard.size(), 5u);
    // A time written back does not replay keys already passed.
    SkelAnimationState_GetCurrent(state, 0)->trackTime = 4.2f;
    // At 4.2 the key at 4.5 has already been heard once, and the one at 3.5 lies behind. A step of
    // zero length covers no new time, so the count stays at 5.
    Step(0.0f);
    EXPECT_EQ(g_heard.size(), 5u);
    // From 4.2 to 4.6 the key at 4.5 lies ahead again and fires a second time. Delivery follows
    // the track's time, not a record of which keys were heard.
    Step(0.4f);
    EXPECT_EQ(g_heard.size(), 6u);
}

TEST_F(SkelRuntimeTest, EventAtTimeZeroFiresAtTheStartOfEachLoopWithTheDataDefaults)
{
    // Tracks 0 and 1 stay empty, so this also shows that a gap below the track in use does no
    // harm.
    SkelAnimationState_SetAnimationByName(state, 2, "idle", true);
    // The first apply of an entry must include time zero itself. If it looked only at keys after
    // the previous time, an event at 0 would be lost on the first pass.
    Step(0.0f);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].track, 2);
    EXPECT_EQ(g_heard[0].intValue, 1);
    EXPECT_FLOAT_EQ(g_heard[0].floatValue, 0.5f);
    EXPECT_EQ(g_heard[0].text, "default");
    Step(0.3f);
    EXPECT_EQ(g_heard.size(), 1u);
    // The time reaches 0.5 with a duration of 0.4, so the loop has restarted and its zero key is
    // met once more.
    Step(0.2f); // past 0.4
    EXPECT_EQ(g_heard.size(), 2u);
    // Not looping: the key is not met again.
    SkelAnimationState_SetAnimationByName(state, 2, "idle", false);
    Step(0.0f);
    // The single new event came from the zero-length step above; running on past the end adds
    // none.
    Step(1.0f);
    EXPECT_EQ(g_heard.size(), 3u);
    // Without a listener nothing is delivered (and nothing breaks).
    state->listener = nullptr;
    Step(1.0f);
    EXPECT_EQ(g_heard.size(), 3u);
}

TEST_F(SkelRuntimeTest, MixingAtHalfTheMixTimeGivesTheAverage)
{
    EXPECT_TRUE(SkelAnimationStateData_SetMixByName(mixes, "swing", "idle", 0.2f));
    // A name that is not found is reported by the result.
    EXPECT_FALSE(SkelAnimationStateData_SetMixByName(mixes, "swing", "nope", 0.2f));
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    Step(0.5f);
    // The setup rotation of 30 plus 40, swing's turn at its middle.
    EXPECT_FLOAT_EQ(Bone("torso")->rotation, 70);
    SkelAnimationState_SetAnimationByName(state, 0, "idle", true);
    // The new entry becomes current at once, and the old one hangs from it as mixingFrom while it
    // fades.
    ASSERT_NE(SkelAnimationState_GetCurrent(state, 0)->mixingFrom, nullptr);
    // 0.1 of the 0.2 mix time gives a weight of one half. The outgoing entry keeps playing
    // meanwhile, so swing is read at 0.6 and not at 0.5.
    Step(0.1f);
    // swing at 0.6 turns the torso by 32, idle by -20; the setup rotation is 30.
    EXPECT_NEAR(Bone("torso")->rotation, 30 + (32 - 20) / 2.0f, 1e-4);
    // The arm: swing moves it, idle does not; idle turns it by 10, swing does not.
    const SkelBoneData& arm = *Bone("arm")->data;
    // A bone keyed by one of the two animations is averaged with its setup value: half of idle's
    // 10 degrees, and likewise a scale of 1.5 between 1 and 2.
    EXPECT_NEAR(Bone("arm")->rotation, arm.rotation + 10 / 2.0f, 1e-4);
    EXPECT_NEAR(Bone("arm")->scaleX, (1 + 2) / 2.0f, 1e-5);
    Step(0.15f); // the mix is over
    // 0.1 + 0.15 is past the mix time of 0.2, so the old entry has been let go.
    EXPECT_EQ(SkelAnimationState_GetCurrent(state, 0)->mixingFrom, nullptr);
    EXPECT_FLOAT_EQ(Bone("torso")->rotation, 10);
    // Swing alone moved the arm along x. Once swing is gone the value must return to setup;
    // without that reset the arm would stay at its last mixed position.
    EXPECT_FLOAT_EQ(Bone("arm")->x, arm.x);
    // Without a mix the change is at once, and what only idle keyed is set back.
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    Step(0.0f);
    EXPECT_EQ(SkelAnimationState_GetCurrent(state, 0)->mixingFrom, nullptr);
    EXPECT_FLOAT_EQ(Bone("torso")->rotation, 30);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, arm.rotation);
    EXPECT_FLOAT_EQ(Bone("arm")->scaleX, arm.scaleX);
}

TEST_F(SkelRuntimeTest, EntryMixingOutDeliversItsLastEventsAsItEnds)
{
    SkelAnimationStateData_SetMixByName(mixes, "swing", "idle", 0.2f);
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    Step(0.4f);
    SkelAnimationState_SetAnimationByName(state, 0, "idle", true);
    // Swing goes from 0.4 to 0.65 in the same step that takes the mix past 0.2. Dropping the old
    // entry before reading its events would lose the key at 0.5.
    Step(0.25f); // swing crosses its key at 0.5 in the apply that ends the mix
    EXPECT_EQ(SkelAnimationState_GetCurrent(state, 0)->mixingFrom, nullptr);
    ASSERT_EQ(g_heard.size(), 2u);
    // The outgoing entry's event is delivered first, then idle's event at time zero.
    EXPECT_EQ(g_heard[0].intValue, 7);
    EXPECT_EQ(g_heard[0].track, 0);
    EXPECT_EQ(g_heard[1].intValue, 1);
}

TEST_F(SkelRuntimeTest, SteppedCurveHoldsUntilTheNextKey)
{
    SkelAnimationState_SetAnimationByName(state, 0, "idle", false);
    const float setup = Bone("arm")->data->rotation;
    // A straight line from 10 at time 0 to 90 at 0.4 would give 88 at 0.39, so the last sample is
    // the one that tells a stepped curve from a linear one.
    for (float t : {0.0f, 0.1f, 0.39f}) {
        // Sets the time directly and lets a step of zero length apply it, which avoids rounding
        // from many small additions.
        SkelAnimationState_GetCurrent(state, 0)->trackTime = t;
        Step(0.0f);
        EXPECT_FLOAT_EQ(Bone("arm")->rotation, setup + 10) << t;
    }
    // The new value counts from the exact time of its key, not from just after it.
    SkelAnimationState_GetCurrent(state, 0)->trackTime = 0.4f;
    Step(0.0f);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, setup + 90);
    // Past the end, the last key holds.
    Step(5.0f);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, setup + 90);
    EXPECT_FLOAT_EQ(Bone("arm")->scaleX, 2);
    EXPECT_FLOAT_EQ(Bone("arm")->shearY, 15);
}

TEST_F(SkelRuntimeTest, SlotTimelinesColourAttachAndReorder)
{
    SkelAnimationState_SetAnimationByName(state, 0, "idle", false);
    // Early enough that neither the attachment key nor the draw order key has been reached, so
    // both still show the setup state.
    Step(0.05f);
    SkelSlot* torso = SkelSkeleton_FindSlot(skeleton, "torsoSlot");
    SkelSlot* head = SkelSkeleton_FindSlot(skeleton, "headSlot");
    EXPECT_NE(head->attachment, nullptr);
    EXPECT_EQ(skeleton->drawOrder[0]->data->name, "clipSlot");
    Step(0.15f); // 0.2
    EXPECT_NEAR(torso->color.r, 0.5f, 1e-6);
    // 0.2 is halfway through idle's 0.4, so alpha lies midway between 1 and 0x80 / 255, about
    // 0.751.
    EXPECT_NEAR(torso->color.a, (1 + 0x80 / 255.0f) / 2, 1e-6);
    EXPECT_NEAR(head->darkColor.r, 0x40 / 255.0f / 2, 1e-6);
    EXPECT_NEAR(head->darkColor.g, 0x20 / 255.0f / 2, 1e-6);
    EXPECT_FLOAT_EQ(head->color.r, 1);
    // An attachment key can also hide the slot, which shows as a null attachment. Unlike colours,
    // this has no value in between.
    EXPECT_EQ(head->attachment, nullptr);
    std::vector<std::string> order;
    for (SkelSlot* slot : skeleton->drawOrder)
        order.push_back(slot->data->name);
    // clipSlot moves from first to last, and the other four keep their order among themselves. The
    // order is a list of pointers; the slots themselves do not move.
    EXPECT_EQ(order, (std::vector<std::string>{"torsoSlot", "headSlot", "skinSlot", "hitSlot", "clipSlot"}));
    // Restores the draw order and the attachments as well as the per-slot values.
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
    EXPECT_EQ(skeleton->drawOrder[0]->data->name, "clipSlot");
    EXPECT_NE(head->attachment, nullptr);
}

TEST_F(SkelRuntimeTest, AttachmentKeysOfTheEntryMixingOutHoldUntilTheMixEnds)
{
    SkelSlot* head = SkelSkeleton_FindSlot(skeleton, "headSlot");
    SkelAnimationStateData_SetMixByName(mixes, "idle", "swing", 0.2f);
    // Not looping, so idle's time cannot wrap round to before the key that hid the head while the
    // mix is running.
    SkelAnimationState_SetAnimationByName(state, 0, "idle", false);
    Step(0.25f);
    EXPECT_EQ(head->attachment, nullptr);
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    Step(0.1f);
    // Halfway through the mix the hidden head stays hidden. An attachment cannot be averaged, so
    // the outgoing entry's key holds until the entry is gone.
    EXPECT_EQ(head->attachment, nullptr);
    Step(0.15f);
    // The mix is over at 0.25, and the slot is back to its setup attachment.
    ASSERT_NE(head->attachment, nullptr);
    EXPECT_EQ(head->attachment->name, "head");
    // Replaced without a mix, the old keys go at once.
    SkelAnimationState_SetAnimationByName(state, 0, "idle", false);
    Step(0.25f);
    EXPECT_EQ(head->attachment, nullptr);
    // A second call for the same pair replaces the 0.2 set above; zero means no mix at all.
    SkelAnimationStateData_SetMixByName(mixes, "idle", "swing", 0);
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    // A step of no length is enough: the reset of what idle had keyed happens in the apply, not
    // through passing time.
    Step(0.0f);
    ASSERT_NE(head->attachment, nullptr);
    EXPECT_EQ(skeleton->drawOrder[0]->data->name, "clipSlot");
}

TEST_F(SkelRuntimeTest, TracksOutOfRangeAndClearedTracks)
{
    EXPECT_EQ(SkelAnimationState_SetAnimationByName(state, -1, "idle", true), nullptr);
    // The constant is a count, so it is itself the first index out of range.
    EXPECT_EQ(SkelAnimationState_SetAnimationByName(state, kSkelMaxTracks, "idle", true), nullptr);
    EXPECT_EQ(SkelAnimationState_SetAnimationByName(state, 0, "nope", true), nullptr);
    EXPECT_EQ(SkelAnimationState_GetCurrent(state, 7), nullptr);
    // Apply reports whether any track was played. With nothing set it returns false, and it turns
    // true below once track 3 has an entry.
    EXPECT_FALSE(SkelAnimationState_Apply(state, skeleton));
    SkelTrackEntry* entry = SkelAnimationState_SetAnimationByName(state, 3, "swing", true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->trackIndex, 3);
    EXPECT_EQ(entry->animation, data->animations[0].get());
    EXPECT_TRUE(SkelAnimationState_Apply(state, skeleton));
    SkelAnimationState_ClearTrack(state, 3);
    SkelAnimationState_ClearTrack(state, 99);
    EXPECT_EQ(SkelAnimationState_GetCurrent(state, 3), nullptr);
}

// A listener that replaces the track it hears from: later events of the same
// apply still name a live entry.
TEST_F(SkelRuntimeTest, ListenerMayReplaceTheTrackItHears)
{
    // The listener is a lambda without captures, so it reaches the data through a static. It is
    // assigned on every run because each test loads its own data.
    static SkelSkeletonData* s_data;
    s_data = data;
    state->listener = [](SkelAnimationState* s, int32_t, SkelTrackEntry* entry, const SkelEvent*) {
        g_heard.push_back({0, entry->trackIndex, entry->animation->name, 0, 0, ""});
        // Replaces the entry the event came from while Apply is still delivering. The recording
        // above copies the names first, so nothing in g_heard points at the old entry.
        SkelAnimationState_SetAnimation(s, entry->trackIndex, s_data->animations[0].get(), true);
    };
    SkelAnimationState_SetAnimationByName(state, 0, "swing", true);
    Step(0.1f);
    // From 0.1 to 2.1 the keys at 0.5 and 1.5 are crossed. The first call already replaces the
    // track, yet the second event must still arrive with an entry that can be read.
    Step(2.0f); // two keys crossed in one apply
    EXPECT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[1].name, "swing");
}

TEST_F(SkelRuntimeTest, LoaderMakesRegionAttachmentsThatUpdateTheirOffset)
{
    SkelAttachmentLoader* loader = SkelAttachmentLoader_Create(atlas);
    // "x" is the attachment's name and "nope" the region path. The path is what gets looked up in
    // the atlas, so it is the path that the error must mention.
    EXPECT_EQ(SkelAttachmentLoader_CreateAttachment(loader, data->defaultSkin, kSkelAttachmentRegion, "x", "nope"),
              nullptr);
    EXPECT_NE(loader->error.find("nope"), std::string::npos);
    SkelAttachment* made =
        SkelAttachmentLoader_CreateAttachment(loader, data->defaultSkin, kSkelAttachmentRegion, "hat", "head");
    ASSERT_NE(made, nullptr);
    auto* hat = static_cast<SkelRegionAttachment*>(made);
    EXPECT_EQ(hat->name, "hat");
    EXPECT_EQ(hat->path, "head");
    // Writing these fields does not change the corners by itself; offset is recomputed in
    // SkelRegionAttachment_UpdateOffset.
    hat->width = 4;
    hat->height = 2;
    hat->x = 10;
    hat->y = 5;
    hat->rotation = 90;
    hat->scaleX = 2;
    // Half sizes are 4 * 2 / 2 = 4 and 2 / 2 = 1. A quarter turn sends (x, y) to (-y, x), then
    // (10, 5) is added: (-4, -1) becomes (1, -4) and ends at (11, 1).
    SkelRegionAttachment_UpdateOffset(hat);
    // Corners before the turn: (-4, -1), (-4, 1), (4, 1), (4, -1); turned a quarter.
    const float expected[8] = {11, 1, 9, 1, 9, 9, 11, 9};
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(hat->offset[i], expected[i], 1e-5) << i;
    // The skin passed to the loader does not take the attachment over, so it is disposed here by
    // the caller.
    SkelAttachment_Dispose(made);
    SkelAttachmentLoader_Dispose(loader);
}

TEST_F(SkelRuntimeTest, BoundsOfTheSkeleton)
{
    SkelSkeleton_UpdateWorldTransform(skeleton);
    SkelBounds* bounds = SkelBounds_Create();
    SkelBounds_Update(bounds, skeleton, true);
    // Of the five slots just one shows a bounding box; regions, meshes and clipping polygons are
    // skipped.
    ASSERT_EQ(bounds->count, 1);
    EXPECT_EQ(bounds->boundingBoxes[0]->name, "hit");
    const std::vector<float> hit = WorldVertices("hitSlot");
    float minX = hit[0], maxX = hit[0], minY = hit[1], maxY = hit[1];
    // Collects the mean of the four corners as a point inside the box, so the test needs no fixed
    // coordinates.
    float cx = 0, cy = 0;
    for (size_t i = 0; i < hit.size(); i += 2) {
        minX = std::min(minX, hit[i]);
        maxX = std::max(maxX, hit[i]);
        minY = std::min(minY, hit[i + 1]);
        maxY = std::max(maxY, hit[i + 1]);
        cx += hit[i] / 4;
        cy += hit[i + 1] / 4;
    }
    EXPECT_FLOAT_EQ(bounds->minX, minX);
    EXPECT_FLOAT_EQ(bounds->maxY, maxY);
    // The queries answer with the attachment that was hit, or null, not with true or false.
    EXPECT_EQ(SkelBounds_ContainsPoint(bounds, cx, cy), bounds->boundingBoxes[0]);
    EXPECT_EQ(SkelBounds_ContainsPoint(bounds, maxX + 1, cy), nullptr);
    // Starts inside and ends to the right of the box, so it must cross an edge.
    EXPECT_EQ(SkelBounds_IntersectsSegment(bounds, cx, cy, maxX + 1, cy), bounds->boundingBoxes[0]);
    // Slants past the box on its left: x runs from minX - 2 to minX - 1 and never reaches it,
    // although the y range covers the whole height.
    EXPECT_EQ(SkelBounds_IntersectsSegment(bounds, minX - 2, minY - 1, minX - 1, maxY + 1), nullptr);
    // No box shown: no polygons, an empty box.
    SkelSkeleton_FindSlot(skeleton, "hitSlot")->attachment = nullptr;
    // The same bounds object is used again, so an update must drop the earlier polygons and box
    // and not add to them.
    SkelBounds_Update(bounds, skeleton, true);
    EXPECT_EQ(bounds->count, 0);
    EXPECT_EQ(bounds->maxX, 0);
    SkelBounds_Dispose(bounds);
}

// Texts of other generations or with bad indices are refused with the reason.
TEST_F(SkelRuntimeTest, SkeletonTextsRefusedWithTheReadersError)
{
    // A valid beginning with two bones, left open after the comma so each case can append one
    // section and the closing brace. The case that appends "bones" again relies on the later value
    // of a repeated key winning in json-c.
    const std::string head = R"({"skeleton":{"version":"3.8.1"},"bones":[{"name":"root"},{"name":"b","parent":"root"}],)";
    // Version "3.80" is refused while "3.8" and "3.8.1" pass, so comparing the first characters is
    // not enough. The forty nested brackets must fail in parsing itself, as nesting too deep, and
    // not with the milder "not a JSON object".
    const struct {
        // In a weighted vertex list each vertex is a bone count, then bone index, x, y and weight
        // per bone. [1,2,0,0,1] names bone 2 where only 0 and 1 exist; [1,1,0,0,1] holds one
        // vertex where two are asked for; a trailing 7 is left over after the last vertex.
        std::string text;
        // A part of the expected message. It names the exact reason, so a text refused for some
        // other mistake does not pass by accident.
        const char* error;
    } cases[] = {
        {R"({"skeleton":{"version":"3.7.94"}})", "version 3.7.94 is not supported"},
        {R"({"skeleton":{"version":"3.80"}})", "is not supported"},
        {R"({"skeleton":{"version":"4.0"}})", "is not supported"},
        {R"({"skeleton":{}})", "has no version"},
        {R"({"bones":[]})", "has no version"},
        {R"([1,2])", "not a JSON object"},
        {R"({"skeleton":{"version":"3.8"}} x)", "Invalid skeleton JSON"},
        {R"({"skeleton":{"version":"3.8"})", "Invalid skeleton JSON"},
        {R"({"skeleton":{"version":"3.8"},"bones":[{"name":"a","parent":"b"},{"name":"b"}]})", "Parent bone not found"},
        {R"({"skeleton":{"version":"3.8"},"bones":[{"name":"a","transform":"noscale"}]})", "Unknown transform"},
        {R"({"skeleton":{"version":"3.8"},"bones":[{"name":"r"}],"ik":[{"name":"k"}]})", "IK constraint k needs one or two bones"},
        // The generation key alone, and an empty bone list: no root to pose from.
        {R"({"skeleton":{"spine":"3.8.99"}})", "Skeleton has no root bone"},
        {R"({"skeleton":{"spine":"3.8.99"},"bones":[],"slots":[]})", "Skeleton has no root bone"},
        {head + R"("slots":[{"name":"s","bone":"c"}]})", "Slot bone not found: c"},
        {head + R"("slots":[{"name":"s","bone":"b","color":"ff00ff"}]})", "Invalid colour"},
        {head + R"("slots":[{"name":"s","bone":"b","dark":"gg0000"}]})", "Invalid colour"},
        {head + R"("slots":[{"name":"s","bone":"b","blend":"overlay"}]})", "Unknown blend mode"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"t":{}}}})", "Skin slot not found"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"region"}}}}})",
         "Region not found in atlas: a"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"sprite"}}}}})",
         "Unknown attachment type"},
        // Weighted: one vertex on bone 2 of 2 bones.
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"boundingbox",)"
                R"("vertexCount":1,"vertices":[1,2,0,0,1]}}}}})",
         "Invalid integer for vertex bone index"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"boundingbox",)"
                R"("vertexCount":2,"vertices":[1,1,0,0,1]}}}}})",
         "Too few weighted vertices"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"boundingbox",)"
                R"("vertexCount":1,"vertices":[1,1,0,0,1,7]}}}}})",
         "do not match the vertex count"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"boundingbox",)"
                R"("vertexCount":-1}}}}})",
         "Invalid integer for vertexCount"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"skin":{"type":"mesh",)"
                R"("uvs":[0,0,1,0,1,1],"vertices":[0,0,1,0,1,1],"triangles":[0,1,3]}}}}})",
         "Invalid integer for triangles"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"skin":{"type":"mesh",)"
                R"("uvs":[0,0,1,0,1,1],"vertices":[0,0,1,0,1,1],"triangles":[0,1]}}}}})",
         "not a multiple of 3"},
        {head + R"("slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"c":{"type":"clipping","end":"x"}}}}})",
         "Clipping end slot not found"},
        {head + R"("animations":{"a":{"bones":{"b":{"rotate":[{"time":1},{"time":0.5}]}}}}})", "must not fall"},
        {head + R"("animations":{"a":{"bones":{"b":{"spin":[{"time":1}]}}}}})", "Unknown bone timeline"},
        {head + R"("animations":{"a":{"bones":{"c":{"rotate":[]}}}}})", "Timeline bone not found"},
        {head + R"("animations":{"a":{"bones":{"b":{"rotate":[{"curve":"smooth"}]}}}}})", "Unknown curve"},
        {head + R"("animations":{"a":{"deform":{"default":{}}}}})", "Deform skin not found: default"},
        {head + R"("animations":{"a":{"events":[{"name":"boom"}]}}})", "Event not found: boom"},
        {head + R"("slots":[{"name":"s","bone":"b"},{"name":"t","bone":"b"}],)"
                R"("animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":2}]}]}}})",
         "Invalid draw order offset"},
        {head + R"("slots":[{"name":"s","bone":"b"},{"name":"t","bone":"b"}],)"
                R"("animations":{"a":{"drawOrder":[{"offsets":[{"slot":"t","offset":-1},{"slot":"s","offset":1}]}]}}})",
         "out of slot order"},
        {head + R"("bones":7})", "Expected an array for bones"},
        {head + R"("animations":{"a":{"bones":{"b":{"rotate":[{"angle":"x"}]}}}}})", "Expected a number for angle"},
        {std::string(40, '[') + std::string(40, ']'), "Invalid skeleton JSON"},
    };
    for (const auto& c : cases) {
        // One reader takes all the texts in turn, so each failure has to replace the message of
        // the one before and leave the reader usable.
        EXPECT_EQ(SkelJson_ReadSkeletonData(json, c.text.data(), c.text.size()), nullptr) << c.text;
        EXPECT_NE(json->error.find(c.error), std::string::npos) << c.text << "\n gave: " << json->error;
    }
    // The same reader reads a good text afterwards, with no error left over.
    const std::string good = head + R"("slots":[{"name":"s","bone":"b"}]})";
    SkelSkeletonData* read = SkelJson_ReadSkeletonData(json, good.data(), good.size());
    EXPECT_NE(read, nullptr) << json->error;
    // A success clears the error; otherwise the last refusal would still be there to mislead a
    // caller who checks the text and not the pointer.
    EXPECT_TRUE(json->error.empty());
    SkelSkeletonData_Dispose(read);
}

// Skins as an object of skins; an unweighted mesh; attachments never drawn kept.
TEST_F(SkelRuntimeTest, SkinsInTheObjectFormAndAnUnweightedMesh)
{
    const std::string text = R"({"skeleton":{"version":"3.8"},"bones":[{"name":"root","x":1}],
        "slots":[{"name":"s","bone":"root","attachment":"m"}],
        "skins":{"default":{"s":{"m":{"type":"mesh","path":"skin","uvs":[0,0,1,0,1,1],
            "vertices":[0,0,2,0,2,2],"triangles":[0,1,2],"hull":3},
            "p":{"type":"point"},"pa":{"type":"path"}}},
          "red":{"s":{"m":{"type":"region","path":"head"}}}}})";
    // Nothing here comes from the hero data: the reader is reused with the fixture's atlas, where
    // "skin" and "head" are found by path.
    SkelSkeletonData* read = SkelJson_ReadSkeletonData(json, text.data(), text.size());
    ASSERT_NE(read, nullptr) << json->error;
    ASSERT_EQ(read->skins.size(), 2u);
    EXPECT_EQ(read->defaultSkin->name, "default");
    EXPECT_EQ(read->skins[1]->name, "red");
    // Point and path attachments are not drawn, but they must stay in the skin so that lookups by
    // key still find them.
    EXPECT_EQ(SkelSkin_GetAttachment(read->defaultSkin, 0, "p")->type, kSkelAttachmentPoint);
    EXPECT_EQ(SkelSkin_GetAttachment(read->defaultSkin, 0, "pa")->type, kSkelAttachmentPath);
    SkelSkeleton* made = SkelSkeleton_Create(read);
    SkelSkeleton_UpdateWorldTransform(made);
    auto* mesh = static_cast<SkelMeshAttachment*>(made->slots[0].attachment);
    ASSERT_NE(mesh, nullptr);
    // Six numbers for three vertices is exactly two each, which marks the list as unweighted. It
    // then has no bone runs, and the vertices follow the slot's bone.
    EXPECT_TRUE(mesh->bones.empty());
    float world[6];
    ASSERT_TRUE(SkelVertexAttachment_ComputeWorldVertices(mesh, &made->slots[0], 0, 6, world, 0, 2));
    // The root bone's x of 1 is added to each vertex: (0, 0), (2, 0), (2, 2) become (1, 0), (3,
    // 0), (3, 2).
    EXPECT_EQ(std::vector<float>(world, world + 6), (std::vector<float>{1, 0, 3, 0, 3, 2}));
    // Both skins use the key "m", so the slot changes from a mesh to a region. Code that holds the
    // slot's attachment must look at its type again after a skin change.
    EXPECT_TRUE(SkelSkeleton_SetSkinByName(made, "red"));
    EXPECT_EQ(made->slots[0].attachment->type, kSkelAttachmentRegion);
    // The skeleton points into the data, so it is disposed first.
    SkelSkeleton_Dispose(made);
    SkelSkeletonData_Dispose(read);
}

TEST(SkelPolygonTest, EvenOddContainsAndSegmentsOnAConcavePolygon)
{
    // A U: the notch between x 1 and 3 is open from y 1 up to 4.
    SkelPolygon u;
    u.vertices = {0, 0, 4, 0, 4, 4, 3, 4, 3, 1, 1, 1, 1, 4, 0, 4};
    // Counts floats: eight corners, two each.
    u.count = 16;
    // Even-odd rule: from (0.5, 3) a ray to the right meets edges at x 1, 3 and 4, an odd number,
    // so the point is inside. From (2, 2) it meets 3 and 4, an even number, so the notch counts as
    // outside.
    const struct {
        float x, y;
        bool inside;
    } points[] = {{0.5f, 3, true},   {3.5f, 3, true}, {2, 0.5f, true},   {2, 2, false},       {2, 3.9f, false},
                  {5, 2, false},     {-1, 2, false},  {2, -0.5f, false}, {0.5f, 4.5f, false}};
    for (const auto& p : points)
        EXPECT_EQ(SkelPolygon_ContainsPoint(&u, p.x, p.y), p.inside) << p.x << "," << p.y;
    // The segment test looks at edge crossings alone. A segment wholly inside reports no hit, so a
    // caller who also wants to catch that case has to ask SkelPolygon_ContainsPoint as well.
    const struct {
        float x1, y1, x2, y2;
        bool hits;
    } segments[] = {
        {2, 2, 2, 3, false},        // inside the notch
        {0.5f, 3, 3.5f, 3, true},   // across the notch, arm to arm
        {0.2f, 0.2f, 0.8f, 0.8f, false}, // wholly inside: no edge crossed
        {-1, 2, 5, 2, true},
        {5, -1, 5, 5, false},
        {2, 2, 2, -2, true}, // out through the bottom
    };
    for (const auto& s : segments)
        EXPECT_EQ(SkelPolygon_IntersectsSegment(&u, s.x1, s.y1, s.x2, s.y2), s.hits)
            << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
}

// A square of two triangles (split along y = x) cut by three clipping shapes.
TEST(SkelClipperTest, TriangleCountsAndAreaForASquare)
{
    // The skeleton points into this local data, so it is disposed at the end of the test, before
    // the data goes out of scope.
    SkelSkeletonData clipData;
    clipData.bones.push_back(std::make_unique<SkelBoneData>());
    clipData.slots.push_back(std::make_unique<SkelSlotData>());
    // The one bone is left at its defaults, so the clipping polygons below are given directly in
    // world coordinates.
    clipData.slots[0]->bone = clipData.bones[0].get();
    SkelSkeleton* skeleton = SkelSkeleton_Create(&clipData);
    SkelSkeleton_UpdateWorldTransform(skeleton);
    const float square[8] = {0, 0, 4, 0, 4, 4, 0, 4};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t triangles[6] = {0, 1, 2, 2, 3, 0};
    // pieces is the number of convex parts the polygon is cut into, triangles the total over both
    // halves of the square. A clipped part with n corners gives n - 2 triangles. In the first case
    // the overlap is x 1..4 by y 2..4, area 6: a triangle of area 2 below the diagonal and a quad
    // of area 4 above it.
    const struct {
        const char* name;
        std::vector<float> polygon;
        size_t pieces, triangles;
        double area;
    } cases[] = {
        // Square x 1..6, y 2..5: below the diagonal a triangle, above it a quad.
        {"square", {1, 2, 6, 2, 6, 5, 1, 5}, 1, 3, 3 * 2},
        // x + y <= 5: each half keeps a quad.
        {"triangle", {-1, -1, 6, -1, -1, 6}, 1, 4, 16 - 4.5},
        // An L along the bottom and the left, clockwise, ear-clipped into (-1,-1) (5,-1) (5,1);
        // (-1,-1) (5,1) (1.5,1); (-1,-1) (1.5,1) (1.5,5); (1.5,5) (-1,5) (-1,-1). The half
        // below y = x keeps a triangle, a pentagon and a quad of them (1 + 3 + 2), the half
        // above a pentagon and a triangle (3 + 1).
        {"L", {-1, -1, -1, 5, 1.5f, 5, 1.5f, 1, 5, 1, 5, -1}, 4, 10, 4 * 1 + 1.5 * 3},
    };
    for (const auto& c : cases) {
        SkelClippingAttachment clip;
        clip.vertices = c.polygon;
        // In floats, two per corner, as for attachments read from a file.
        clip.worldVerticesLength = static_cast<int32_t>(c.polygon.size());
        SkelClipper* clipper = SkelClipper_Create();
        // The return value is the number of convex parts. Each triangle is later cut against every
        // part, so a concave shape like the L can produce several pieces per triangle.
        EXPECT_EQ(SkelClipper_ClipStart(clipper, &skeleton->slots[0], &clip), static_cast<int32_t>(c.pieces))
            << c.name;
        EXPECT_TRUE(SkelClipper_IsClipping(clipper));
        // 8 is the number of floats in square, 6 the number of indices, and 2 the distance between
        // vertices in floats.
        SkelClipper_ClipTriangles(clipper, square, 8, triangles, 6, uvs, 2);
        EXPECT_EQ(clipper->clippedTriangles.size() / 3, c.triangles) << c.name;
        // The triangle count alone would not notice a wrong shape. Summing areas catches both gaps
        // and pieces that overlap, since either would change the total.
        double area = 0;
        const std::vector<float>& v = clipper->clippedVertices;
        const std::vector<float>& t = clipper->clippedUVs;
        for (size_t i = 0; i < clipper->clippedTriangles.size(); i += 3) {
            const uint32_t a = clipper->clippedTriangles[i], b = clipper->clippedTriangles[i + 1],
                           d = clipper->clippedTriangles[i + 2];
            // Half the cross product of two edges. The absolute value makes the sum independent of
            // the direction in which the clipper winds its triangles.
            area += std::fabs((v[b * 2] - v[a * 2]) * (v[d * 2 + 1] - v[a * 2 + 1]) -
                              (v[b * 2 + 1] - v[a * 2 + 1]) * (v[d * 2] - v[a * 2])) /
                    2;
        }
        EXPECT_NEAR(area, c.area, 1e-4) << c.name;
        // The square's texture runs 0..1 over 0..4 both ways.
        for (size_t i = 0; i < v.size(); i++)
            EXPECT_NEAR(t[i], v[i] / 4, 1e-5) << c.name;
        // Ends at its end slot only.
        SkelSlotData other;
        SkelSlot otherSlot;
        otherSlot.data = &other;
        // The end slot is recognised by its data, and this one belongs to no clip, so clipping
        // must go on.
        SkelClipper_ClipEnd(clipper, &otherSlot);
        EXPECT_TRUE(SkelClipper_IsClipping(clipper));
        // Ends clipping without naming a slot, for the case where the end slot is never reached
        // while drawing.
        SkelClipper_ClipEndAll(clipper);
        EXPECT_FALSE(SkelClipper_IsClipping(clipper));
        SkelClipper_Dispose(clipper);
    }
    SkelSkeleton_Dispose(skeleton);
}

} // namespace
