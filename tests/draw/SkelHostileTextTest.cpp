// Seventy thousand damaged copies of the hero and rig fixtures' skeleton texts and
// the atlas text:
// bytes changed, numbers swapped for awkward ones, names swapped, ranges cut,
// doubled or truncated. Each must load or fail with an error text; a text that
// loads is posed, played, bounded and clipped, so that a bad index it let
// through would reach the sanitizers.
#include "SkelAnimationState.h"
#include "SkelAtlas.h"
#include "SkelAttachments.h"
#include "SkelBounds.h"
#include "SkelClipper.h"
#include "SkelJson.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The stream opens in binary mode so the bytes arrive unchanged. A fixture that can't be opened
// gives an empty string instead of an error, so callers have to check for that.
std::string ReadSkeletonFile(const char* name)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The picks sit on type edges: -2147483649 is one below the smallest int32, 65536 one above the
// largest uint16, 1e30 fits a float but no integer, and 1e400 overflows a double. NaN and Infinity
// aren't JSON numbers at all.
const char* const kNumbers[] = {"-1", "0", "1", "2", "3", "4", "5", "7", "-2147483649", "65536", "65535", "1e30",
                                "-1e30", "0.5", "1e400", "-0", "3.5", "2147483647", "NaN", "Infinity", "99999"};

// Spans of the text that are quoted strings or numbers.
struct Token {
    // Half-open byte range into the scanned text; for a quoted token it takes in both quote marks.
    size_t begin, end;
    bool quoted;
};

// Scans left to right without parsing, so digits outside quotes count as a number wherever they
// stand. For "x": -1.5 it yields the span of "x" with its quotes, then the span of -1.5. An
// unclosed quote ends the scan and keeps the tokens found so far.
std::vector<Token> Tokens(const std::string& text)
{
    std::vector<Token> tokens;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos)
                break;
            tokens.push_back({i, close + 1, true});
            i = close + 1;
        } else if (isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-') {
            size_t end = i + 1;
            while (end < text.size() && strchr("0123456789.eE+-", text[end]))
                end++;
            tokens.push_back({i, end, false});
            i = end;
        } else {
            i++;
        }
    }
    return tokens;
}

// Applies one to three random edits to a fresh copy of base, so damage doesn't build up from one
// call to the next. The tokens must come from base and must not be empty, because pick takes a
// remainder by their count. The same generator state is what makes a seed repeatable.
std::string MutateText(const std::string& base, const std::vector<Token>& tokens, std::mt19937& rng)
{
    std::string text = base;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const int rounds = 1 + static_cast<int>(rng() % 3);
    // An erase or a cut can leave nothing, and pick(0) would divide by zero, so the rounds stop at
    // an empty text.
    for (int r = 0; r < rounds && !text.empty(); r++) {
        switch (rng() % 7) {
        case 0:
            text[pick(text.size())] = static_cast<char>(rng());
            break;
        case 1: { // a number for a number, from the unmutated text's positions
            const Token& t = tokens[pick(tokens.size())];
            // An earlier round may have moved or shortened the text. The span then covers other
            // bytes, which is just more damage, but it must still end inside the text or replace
            // would throw.
            if (t.end <= text.size() && !t.quoted)
                text.replace(t.begin, t.end - t.begin, kNumbers[pick(std::size(kNumbers))]);
            break;
        }
        case 2: { // a name for a name
            const Token& to = tokens[pick(tokens.size())];
            const Token& from = tokens[pick(tokens.size())];
            // The new name is taken from base, where the token positions still hold, and brings
            // its own quotes along.
            if (to.end <= text.size() && to.quoted && from.quoted)
                text.replace(to.begin, to.end - to.begin, base.substr(from.begin, from.end - from.begin));
            break;
        }
        case 3: {
            const size_t at = pick(text.size());
            // Removes 1 to 40 bytes; erase stops at the end of the text by itself.
            text.erase(at, 1 + pick(40));
            break;
        }
        case 4: {
            const size_t at = pick(text.size());
            // The piece is copied out before the insert, so it may land anywhere, even inside its
            // own source range.
            const std::string piece = text.substr(at, 1 + pick(60));
            text.insert(pick(text.size()), piece);
            break;
        }
        case 5:
            text.resize(pick(text.size()));
            break;
        default:
            // The literal has 23 characters, so pick(23) reaches each of them and never the
            // terminating zero.
            text.insert(pick(text.size()), 1, "{}[],:\"-0123456789.e \n\t"[pick(23)]);
            break;
        }
    }
    return text;
}

// Everything a loaded skeleton offers, over every animation, skin and attachment.
void Exercise(const SkelSkeletonData* data)
{
    SkelSkeleton* skeleton = SkelSkeleton_Create(data);
    SkelAnimationStateData* mixes = SkelAnimationStateData_Create(data);
    SkelAnimationState* state = SkelAnimationState_Create(mixes);
    state->listener = [](SkelAnimationState*, int32_t, SkelTrackEntry* entry, const SkelEvent* event) {
        ASSERT_NE(event->data, nullptr);
        ASSERT_GE(entry->trackIndex, 0);
    };
    SkelBounds* bounds = SkelBounds_Create();
    SkelClipper* clipper = SkelClipper_Create();
    std::vector<float> world, uvs;
    // The bound is inclusive: one more pass runs after the last animation is set, so a skeleton
    // with no animations is still posed and drawn once.
    for (size_t a = 0; a <= data->animations.size(); a++) {
        if (a < data->animations.size()) {
            SkelAnimationStateData_SetMix(mixes, data->animations[0].get(), data->animations[a].get(), 0.3f);
            // Even animations go to track 0 and odd ones to track 1, so two tracks play together.
            // Animation 2 replaces animation 0 on track 0, the very pair the line above gave a 0.3
            // second mix.
            SkelAnimationState_SetAnimation(state, static_cast<int32_t>(a % 2), data->animations[a].get(), true);
        }
        if (a < data->skins.size())
            SkelSkeleton_SetSkin(skeleton, data->skins[a].get());
        // The steps add up to 0, 0.1, 0.8 and 3.8 seconds, which puts one pose inside a 0.3 second
        // mix and later ones beyond it; the long step lets short loops wrap.
        for (float delta : {0.0f, 0.1f, 0.7f, 3.0f}) {
            SkelAnimationState_Update(state, delta);
            SkelAnimationState_Apply(state, skeleton);
            // Bounds and attachment vertices below are computed from bone world transforms, so
            // this has to follow Apply and come before them.
            SkelSkeleton_UpdateWorldTransform(skeleton);
            SkelBounds_Update(bounds, skeleton, true);
            SkelBounds_ContainsPoint(bounds, 1, 2);
            SkelBounds_IntersectsSegment(bounds, -5, -5, 5, 5);
            for (SkelSlot* slot : skeleton->drawOrder) {
                SkelAttachment* attachment = slot->attachment;
                if (!attachment)
                    continue;
                if (attachment->type == kSkelAttachmentRegion) {
                    auto* region = static_cast<SkelRegionAttachment*>(attachment);
                    // Four corners of two floats each, matching the offset 0 and stride 2 passed
                    // below.
                    world.assign(8, 0);
                    SkelRegionAttachment_ComputeWorldVertices(region, slot->bone, world.data(), 0, 2);
                    static const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
                    if (SkelClipper_IsClipping(clipper))
                        SkelClipper_ClipTriangles(clipper, world.data(), 8, quad, 6, region->uvs, 2);
                } else if (attachment->type == kSkelAttachmentMesh) {
                    auto* mesh = static_cast<SkelMeshAttachment*>(attachment);
                    world.assign(static_cast<size_t>(mesh->worldVerticesLength), 0);
                    ASSERT_TRUE(SkelVertexAttachment_ComputeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength,
                                                                          world.data(), 0, 2));
                    // The clipper reads texture coordinates by the same indices as positions, so
                    // both arrays must have equal length before it runs.
                    ASSERT_EQ(mesh->uvs.size(), world.size());
                    if (SkelClipper_IsClipping(clipper))
                        SkelClipper_ClipTriangles(clipper, world.data(), mesh->worldVerticesLength,
                                                  mesh->triangles.data(), static_cast<int32_t>(mesh->triangles.size()),
                                                  mesh->uvs.data(), 2);
                } else if (attachment->type == kSkelAttachmentClipping) {
                    SkelClipper_ClipStart(clipper, slot, static_cast<SkelClippingAttachment*>(attachment));
                }
                SkelClipper_ClipEnd(clipper, slot);
            }
            // Slots without an attachment skip the ClipEnd call above, so a clip can still be open
            // when the draw order runs out. Closing it here keeps it from reaching the next step.
            SkelClipper_ClipEndAll(clipper);
        }
    }
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
    SkelClipper_Dispose(clipper);
    SkelBounds_Dispose(bounds);
    SkelAnimationState_Dispose(state);
    SkelAnimationStateData_Dispose(mixes);
    SkelSkeleton_Dispose(skeleton);
}

// The parameter is the random seed; each test adds its own offset, so the tests draw different
// sequences.
class SkelHostileTextTest : public testing::TestWithParam<int> {};

TEST_P(SkelHostileTextTest, DamagedSkeletonTextsLoadOrFailWithAReason)
{
    const std::string atlasText = ReadSkeletonFile("hero.atlas");
    const std::string jsonText = ReadSkeletonFile("hero.json");
    // Also guards MutateText, which can't pick from an empty token list.
    ASSERT_FALSE(jsonText.empty());
    SkelAtlas* atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "", nullptr);
    ASSERT_NE(atlas, nullptr);
    SkelJson* json = SkelJson_Create(atlas);
    const std::vector<Token> tokens = Tokens(jsonText);
    std::mt19937 rng(static_cast<uint32_t>(GetParam()));
    int loaded = 0;
    for (int i = 0; i < 8000; i++) {
        const std::string text = MutateText(jsonText, tokens, rng);
        // The length is passed because a changed byte may be zero, which would end a C string
        // early.
        SkelSkeletonData* data = SkelJson_ReadSkeletonData(json, text.data(), text.size());
        if (!data) {
            ASSERT_FALSE(json->error.empty()) << text;
            continue;
        }
        loaded++;
        Exercise(data);
        SkelSkeletonData_Dispose(data);
        // A fatal assertion inside Exercise leaves only Exercise. Checking here stops the loop and
        // prints the text that caused it.
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << text;
            break;
        }
    }
    // The damage must leave many texts readable, or the loaded path goes untested.
    EXPECT_GT(loaded, 1000);
    SkelJson_Dispose(json);
    SkelAtlas_Dispose(atlas);
}

// The rig fixture carries the constraint sections, transform modes, a path, a
// weighted box and deform, constraint and draw-order timelines; a damaged index
// in any of them must be refused, never followed.
TEST_P(SkelHostileTextTest, DamagedRigTextsLoadOrFailWithAReason)
{
    const std::string atlasText = ReadSkeletonFile("hero.atlas");
    const std::string jsonText = ReadSkeletonFile("rig.json");
    ASSERT_FALSE(jsonText.empty());
    SkelAtlas* atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "", nullptr);
    ASSERT_NE(atlas, nullptr);
    SkelJson* json = SkelJson_Create(atlas);
    const std::vector<Token> tokens = Tokens(jsonText);
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 2000);
    int loaded = 0;
    for (int i = 0; i < 4000; i++) {
        const std::string text = MutateText(jsonText, tokens, rng);
        SkelSkeletonData* data = SkelJson_ReadSkeletonData(json, text.data(), text.size());
        if (!data) {
            ASSERT_FALSE(json->error.empty()) << text;
            continue;
        }
        loaded++;
        Exercise(data);
        SkelSkeletonData_Dispose(data);
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << text;
            break;
        }
    }
    // One text in ten has to load, against one in eight for the hero skeleton.
    EXPECT_GT(loaded, 400);
    SkelJson_Dispose(json);
    SkelAtlas_Dispose(atlas);
}

// Here the roles are swapped: the atlas is damaged and the skeleton text stays intact, so a new
// reader is built on each atlas that loads.
TEST_P(SkelHostileTextTest, DamagedAtlasTextsLoadOrFailWithAReason)
{
    const std::string atlasText = ReadSkeletonFile("hero.atlas");
    const std::string jsonText = ReadSkeletonFile("hero.json");
    const std::vector<Token> tokens = Tokens(atlasText);
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 1000);
    int loaded = 0;
    for (int i = 0; i < 2000; i++) {
        const std::string text = MutateText(atlasText, tokens, rng);
        std::string error;
        // With no atlas there is no object to hold the reason, so it comes back through the last
        // argument.
        SkelAtlas* atlas = SkelAtlas_Create(text.data(), text.size(), "", nullptr, &error);
        if (!atlas) {
            ASSERT_FALSE(error.empty()) << text;
            continue;
        }
        loaded++;
        SkelJson* json = SkelJson_Create(atlas);
        SkelSkeletonData* data = SkelJson_ReadSkeletonData(json, jsonText.data(), jsonText.size());
        // Either result is fine: an atlas may load yet no longer suit the skeleton, and then the
        // reader must say why.
        if (data)
            Exercise(data);
        else
            EXPECT_FALSE(json->error.empty());
        // Reached with null when the read failed, so the dispose function has to accept null.
        // Skeleton data, reader and atlas go in the reverse order of their creation.
        SkelSkeletonData_Dispose(data);
        SkelJson_Dispose(json);
        SkelAtlas_Dispose(atlas);
    }
    EXPECT_GT(loaded, 500);
}

// Five seeds of 8,000 skeleton, 4,000 rig and 2,000 atlas texts each.
INSTANTIATE_TEST_SUITE_P(Seeds, SkelHostileTextTest, testing::Range(1, 6));

} // namespace
