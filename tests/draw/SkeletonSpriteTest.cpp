// Skeleton sprites made from the sprite record's block and from files: the
// scrambled texts, the page table (more pages than entries), the page textures
// and their release, the same pose either way, and the framed report of a block
// that cannot be read.
#include "CSkeletonInstance.h"
#include "CSkeletonSprite.h"
#include "CInstance.h"
#include "CSprite.h"
#include "Console.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "DsEventMaps.h"
#include "DrawBatch.h"
#include "DsSlots.h"
#include "GPUStateCache.h"
#include "RefString.h"
#include "ValueConvert.h"
#include "FakeTextures.h"
#include "FileAreas.h"
#include "GameDataLog.h"
#include "InstanceServices.h"
#include "PNGImage.h"
#include "ResourceServices.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "SkelAnimationState.h"
#include "SkelAtlas.h"
#include "SkelJson.h"
#include "SkelSkeleton.h"
#include "SkeletonScramble.h"
#include "SpriteDrawBuiltins.h"

#include "../data/DataTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string here and no failure, so a missing fixture
// shows up in the assertion SetUp makes on the JSON.
std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One colour over the whole image means a test can tell which page a texture came from by looking
// at its first pixel alone. The encoder's buffer is copied into the vector and given back through
// PNG_FreeEncoded, so the caller has nothing to release.
std::vector<uint8_t> Png(int32_t width, int32_t height, uint32_t colour)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), colour);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    EXPECT_TRUE(PNG_Encode(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, &bytes, &size));
    std::vector<uint8_t> out(bytes, bytes + size);
    PNG_FreeEncoded(bytes);
    return out;
}

// Writes the low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void Append(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// The text is taken by value because the scrambling works in place: the fixture's own json and
// atlas stay readable for the sizes and files made from them later. The length does not change, so
// sizes counted from the plain text hold for the scrambled one.
void AppendScrambled(std::vector<uint8_t>& out, std::string text)
{
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The width and height go into the block as words of their own, beside the encoded image, so Block
// writes what the test gives and does not look into the PNG.
struct Page {
    uint32_t width, height;
    std::vector<uint8_t> png;
};

// The block after the format word: J, A, then N pages (format 2) or the single
// page's width, height and size (formats 0 and 1).
std::vector<uint8_t> Block(int32_t format, const std::string& json, const std::string& atlas,
                           const std::vector<Page>& pages)
{
    // The header's length depends on the format, and the tests pass it on as the offset of the
    // JSON: format 2 has four words (format, J, A, N), so the JSON starts at 16; the other layout
    // has six (format, J, A, width, height, size), so it starts at 24.
    std::vector<uint8_t> out;
    Append(out, static_cast<uint32_t>(format));
    Append(out, static_cast<uint32_t>(json.size()));
    Append(out, static_cast<uint32_t>(atlas.size()));
    if (format == 2) {
        Append(out, static_cast<uint32_t>(pages.size()));
    } else {
        Append(out, pages[0].width);
        Append(out, pages[0].height);
        Append(out, static_cast<uint32_t>(pages[0].png.size()));
    }
    // The two texts follow each other without padding or terminator, so the atlas starts exactly J
    // bytes after the JSON and the first page exactly A bytes after that.
    AppendScrambled(out, json);
    AppendScrambled(out, atlas);
    // In format 2 each page's three words stand directly before its own image, so a reader finds
    // page 1 only by stepping over the size of page 0. In the other layout the words are already
    // in the header and only image bytes follow.
    for (const Page& page : pages) {
        if (format == 2) {
            Append(out, page.width);
            Append(out, page.height);
            Append(out, static_cast<uint32_t>(page.png.size()));
        }
        out.insert(out.end(), page.png.begin(), page.png.end());
    }
    return out;
}

// A versioned first-format sprite record of kind 2 named "spine", the block after it.
std::vector<uint8_t> SpriteRecord(const std::vector<uint8_t>& block)
{
    // Seventeen words, 68 bytes, zero except for words 0, 14, 15 and 16. The block follows
    // directly, so its format word is at offset 68.
    std::vector<uint8_t> out(17 * 4, 0);
    PutU32(out, 14 * 4, 0xFFFFFFFFu);
    PutU32(out, 15 * 4, 1);
    PutU32(out, 16 * 4, 2);
    out.insert(out.end(), block.begin(), block.end());
    // The name goes after the block, so its offset is known only now. It is taken before the first
    // letter is appended and therefore points at the "s"; offsets count from the start of the
    // record, which is also the start of the image the test builds.
    PutU32(out, 0, static_cast<uint32_t>(out.size()));
    for (char c : std::string("spine"))
        out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    return out;
}

// World values of every bone and slot corner after the setup pose and an
// animation step: what a draw of the sprite would place.
std::vector<float> Pose(const CSkeletonSprite& sprite)
{
    // A fresh skeleton is made from the sprite's data, so the values depend on what was loaded and
    // on no instance. The setup pose has to come before the world transform, which computes the
    // matrices read below from the bones' local values.
    SkelSkeleton* skeleton = SkelSkeleton_Create(sprite.Data());
    SkelSkeleton_SetToSetupPose(skeleton);
    SkelSkeleton_UpdateWorldTransform(skeleton);
    std::vector<float> out;
    for (const SkelBone& bone : skeleton->bones)
        out.insert(out.end(), {bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY});
    // The bone values were copied out above, so the skeleton can go before the atlas is read.
    SkelSkeleton_Dispose(skeleton);
    // Texture coordinates and page sizes are part of the result too, so two sprites with equal
    // bones but differently read atlases do not compare equal.
    for (const auto& region : sprite.Atlas()->regions)
        out.insert(out.end(), {region->u, region->v, region->u2, region->v2});
    for (const auto& page : sprite.Atlas()->pages)
        out.insert(out.end(), {static_cast<float>(page->width), static_cast<float>(page->height)});
    return out;
}

// Shared ground for the tests below: the fake textures and the skeleton hooks are in place for the
// length of one test, with the two fixture texts and two page images ready to be put into a block.
// A test may replace json before it calls Block, as the rig test does.
class SkeletonSpriteTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The textures are installed first and removed last, so the skeleton code has them under
        // it both when it is installed and when it is taken away.
        FakeTextures_Install();
        Skeleton_Install();
        json = ReadFixture("hero.json");
        atlas = ReadFixture("hero.atlas");
        ASSERT_FALSE(json.empty());
        // The pages differ in size and in colour, so a mix-up shows in either: page 0 is 64 x 32
        // with pixel 0xFF0000FF, page 1 is 16 x 16 with pixel 0xFF00FF00.
        pages = {{64, 32, Png(64, 32, 0xFF0000FFu)}, {16, 16, Png(16, 16, 0xFF00FF00u)}};
    }
    void TearDown() override
    {
        Skeleton_Remove();
        FakeTextures_Remove();
    }

    std::string json, atlas;
    std::vector<Page> pages;
};

TEST_F(SkeletonSpriteTest, Format2BlockGivesEveryPageItsOwnTextureAndFreesThemWithTheSprite)
{
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    // Kept to show that the loader does its unscrambling on a copy: if it worked in place, a
    // second load from the same bytes would scramble or spoil them.
    const std::vector<uint8_t> before = block;
    const GameImage image(block.data(), block.size());
    // The words that follow the format word, J, A and N, are handed over already read; the 16 in
    // the call is the offset of the first byte after them.
    const int32_t words[3] = {static_cast<int32_t>(json.size()), static_cast<int32_t>(atlas.size()), 2};
    void* made = ResourceServices.makeSkeleton(image, 16, 2, words, 3);
    ASSERT_NE(made, nullptr);
    auto* sprite = static_cast<CSkeletonSprite*>(made);
    ASSERT_TRUE(ResourceServices.skeletonValid(made)) << sprite->Error();
    EXPECT_EQ(block, before) << "the game data stays scrambled";
    ASSERT_EQ(sprite->GetAtlasPageCount(), 2);
    const int32_t first = sprite->GetAtlasTextureID(0);
    const int32_t second = sprite->GetAtlasTextureID(1);
    // The lookups have to be asserted before the fake pages are indexed: operator[] adds an entry
    // for an unknown number, and the check at the end that no page is left would then fail for the
    // wrong reason.
    ASSERT_TRUE(g_fakePages.count(first) && g_fakePages.count(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(g_fakePages[first].width, 64);
    EXPECT_EQ(g_fakePages[first].pixels[0], 0xFF0000FFu);
    EXPECT_EQ(g_fakePages[second].width, 16);
    EXPECT_EQ(g_fakePages[second].pixels[0], 0xFF00FF00u);
    EXPECT_EQ(sprite->GetAtlasTextureID(7), first) << "out of range: the first page";
    EXPECT_EQ(sprite->Atlas()->pages[1]->width, 16);
    ResourceServices.freeSkeleton(made);
    // Nothing may remain once the sprite is freed, which covers both page textures.
    EXPECT_TRUE(g_fakePages.empty());
}

TEST_F(SkeletonSpriteTest, PagesBeyondTheTableTakeTheLastEntrysImage)
{
    // Format 1 carries one page; the atlas names two.
    std::vector<uint8_t> block = Block(1, json, atlas, {pages[0]});
    const GameImage image(block.data(), block.size());
    // Five words this time: J, A, and the single page's width, height and size. With the format
    // word that makes 24 bytes, the offset passed below.
    const int32_t words[5] = {static_cast<int32_t>(json.size()), static_cast<int32_t>(atlas.size()), 64, 32,
                              static_cast<int32_t>(pages[0].png.size())};
    auto* sprite = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeleton(image, 24, 1, words, 5));
    ASSERT_TRUE(sprite && sprite->IsValid());
    const int32_t first = sprite->GetAtlasTextureID(0);
    const int32_t second = sprite->GetAtlasTextureID(1);
    ASSERT_TRUE(g_fakePages.count(first) && g_fakePages.count(second));
    // The second atlas page shows the first image's colour, as the block holds no other. The two
    // texture numbers need not be compared: what matters is the picture each one carries.
    EXPECT_EQ(g_fakePages[second].pixels[0], 0xFF0000FFu);
    // The page's size comes from the table entry as well: 64 x 32, the size of the image in use,
    // and not the 16 x 16 that page 1 has in the other tests.
    EXPECT_EQ(sprite->Atlas()->pages[1]->width, 64);
    EXPECT_EQ(sprite->Atlas()->pages[1]->height, 32);
    ResourceServices.freeSkeleton(sprite);
    EXPECT_TRUE(g_fakePages.empty()) << "each page owned its texture once";
}

TEST_F(SkeletonSpriteTest, BlockAndFilesPoseTheSame)
{
    // Both sprites are made from the same texts and images, one through the scrambled block and
    // one through plain files, and stay alive together so their poses can be compared.
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    const int32_t words[3] = {static_cast<int32_t>(json.size()), static_cast<int32_t>(atlas.size()), 2};
    auto* fromData = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeleton(image, 16, 2, words, 3));
    ASSERT_TRUE(fromData && fromData->IsValid());

    // The process number in the name keeps test programs that run at the same time out of each
    // other's directory.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("skeleton_sprite_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "art");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the loader opens them.
    std::ofstream(directory / "art" / "hero.json", std::ios::binary) << json;
    std::ofstream(directory / "art" / "hero.atlas", std::ios::binary) << atlas;
    for (size_t i = 0; i < 2; ++i)
        std::ofstream(directory / "art" / (i ? "extra.png" : "hero.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(pages[i].png.data()), static_cast<std::streamsize>(pages[i].png.size()));
    // The game directory is shared state that outlasts the test, so the old value is kept here and
    // set again at the end, before the temporary directory is removed.
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(directory.c_str());
    FileAreas_InstallReaders();
    auto* fromFiles = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeletonFromFile("art/hero.json"));
    ASSERT_TRUE(fromFiles && fromFiles->IsValid()) << fromFiles->Error();
    // The floats are compared for exact equality: both ways have to feed the same text through the
    // same reading, and a tolerance would hide a difference.
    EXPECT_EQ(Pose(*fromData), Pose(*fromFiles));
    EXPECT_EQ(g_fakePages[fromFiles->GetAtlasTextureID(1)].pixels[0], 0xFF00FF00u);

    // A name at the top of the area, and a missing atlas.
    std::filesystem::copy(directory / "art", directory, std::filesystem::copy_options::recursive);
    // A name without a directory part has to find its atlas and images beside it as well, hence
    // the copy of "art" one level up.
    auto* bare = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeletonFromFile("hero.json"));
    EXPECT_TRUE(bare->IsValid());
    // Only the upper copy goes; "art/hero.atlas" still exists, so the load below also shows that
    // the atlas is looked for beside the JSON that was named.
    std::filesystem::remove(directory / "hero.atlas");
    auto* missing = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeletonFromFile("hero.json"));
    EXPECT_FALSE(ResourceServices.skeletonValid(missing));
    // A sprite that failed to load is still an object and is freed like the others; skeletonValid
    // is what tells them apart, not a null pointer.
    for (void* sprite : {static_cast<void*>(fromData), static_cast<void*>(fromFiles), static_cast<void*>(bare),
                         static_cast<void*>(missing)})
        ResourceServices.freeSkeleton(sprite);
    EXPECT_TRUE(g_fakePages.empty());
    FileAreas_SetGameDirectory(kept.c_str());
    std::filesystem::remove_all(directory);
}

TEST_F(SkeletonSpriteTest, UnreadableBlocksAreReportedOnceEachWithTheirOwnReason)
{
    // Stands in the second of the three console places, so its text holds what the report wrote
    // there and nothing from the other two.
    CaptureConsole debug;
    GameData_SetConsoles({nullptr, &debug, nullptr});
    // The report is framed by two such lines before the message and two after it.
    const std::string rule(77, '!');
    // A null reason means that only the opening of the message is checked, because the rest comes
    // from the JSON reading. The first case fails on its format word before any text matters; the
    // second has a supported format but a number where the list of bones belongs.
    struct Case {
        int32_t format;
        std::string json;
        const char* reason;
    } cases[] = {
        {3, json, "skeleton format 3 is not supported"},
        {2, "{ \"bones\": 7 }", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record = SpriteRecord(Block(c.format, c.json, atlas, pages));
        const GameImage image(record.data(), record.size());
        // The count runs on across sprites and tests, so the check is on the difference, exactly
        // one more per block, and not on a total.
        const int32_t count = SkeletonErrorCount;
        debug.text.clear();
        CSprite sprite;
        // The sprite record itself loads: an unreadable skeleton is reported and does not make the
        // load fail.
        EXPECT_TRUE(sprite.LoadFromChunk(image, 0));
        EXPECT_EQ(sprite.kind, 2);
        EXPECT_EQ(SkeletonErrorCount, count + 1);
        const std::string message = SkeletonLastError;
        EXPECT_EQ(message.rfind("Spine Error Detected: spine - ", 0), 0u) << message;
        if (c.reason) {
            EXPECT_EQ(message, std::string("Spine Error Detected: spine - ") + c.reason + "\n");
        }
        // The search starts at 1 to pass over the heading found at 0. A second hit would mean that
        // the text of the case before was carried along.
        EXPECT_EQ(message.find("Spine Error Detected", 1), std::string::npos) << "no earlier report repeated";
        // No line break is added after the message because it ends in one already.
        EXPECT_EQ(debug.text, rule + "\n" + rule + "\n" + message + rule + "\n" + rule + "\n");
    }
    // The captured console is a local, so the consoles have to let go of it before the test
    // returns.
    GameData_SetConsoles({});
    EXPECT_TRUE(g_fakePages.empty());
}

// Frames to seconds at 30 a second (no room, first-format game): the swing
// animation lasts one second, F = 30.
TEST_F(SkeletonSpriteTest, UpdateTurnsFrameNumbersIntoAnimationSteps)
{
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    CSkeletonSprite sprite;
    // Here the sprite is made directly, without the service: the arguments are the offset of the
    // JSON, J, A and the number of pages.
    ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                      static_cast<uint32_t>(atlas.size()), 2));
    // Which kind of game is running is a global that affects how frames become seconds, so it is
    // kept, set for the test and put back at the end.
    const bool keptFormat = Format2Game;
    Format2Game = false;
    ASSERT_EQ(Runner.currentRoom, nullptr);
    CSkeletonInstance instance(&sprite);
    ASSERT_EQ(instance.GetAnimationFrameCount(nullptr, 0), 30.0f);
    // The instance starts with "swing" on track 0. The entry is looked up once and read after each
    // update, which works because no step changes the animation.
    const SkelTrackEntry* track = SkelAnimationState_GetCurrent(instance.State(), 0);
    ASSERT_NE(track, nullptr);
    // The rows form one sequence and cannot be reordered: each is judged by the frame before it
    // and by the direction of the last step. The same move from 10 to 9 appears twice: after a
    // forward step it counts as 30 - 1 = 29 frames on, after a backward step as one frame back.
    struct Step {
        float frame;
        float advance; // in frames
        const char* why;
    } steps[] = {
        {0, 0, "the frame it starts at"},
        {1, 1, "forwards"},
        {2, 1, "forwards"},
        {2, 0, "the same frame again"},
        {29, 27, "half a loop or more: the plain difference"},
        {0, 1, "F - 1 to 0 is one step on"},
        {10, 10, "forwards"},
        {9, 29, "a fall after a forward step is taken a loop later"},
        {8, -1, "after a backward step: one back"},
        {26, 18, "half a loop or more"},
        {11, -15, "half a loop or more, backwards"},
        {10, -1, "one back"},
        {9, -1, "10 to 9 after a backward step: one back"},
    };
    for (const Step& step : steps) {
        // Track time is in seconds and is not wrapped at the loop, so the difference times 30
        // gives frames directly. Over the whole table the advances add up to 69 frames, 2.3
        // seconds, which is 9 frames into the third loop and matches the last row's frame 9.
        const float before = track->trackTime;
        instance.Update(step.frame, 0, 0, 1, 1, 0, nullptr, nullptr);
        EXPECT_NEAR((track->trackTime - before) * 30.0f, step.advance, 1e-3) << step.frame << ": " << step.why;
    }
    // Only the angle: posed again, not advanced.
    const float held = track->trackTime;
    // Frame 9 is the frame already shown, so there is no time to add, but the new angle still has
    // to reach the root bone.
    instance.Update(9, 0, 0, 1, 1, 30, nullptr, nullptr);
    EXPECT_EQ(track->trackTime, held);
    EXPECT_EQ(SkelSkeleton_GetRootBone(instance.Skeleton())->rotation, 30.0f);
    // A negative x scale mirrors the skeleton, and the angle's sign turns with it so that the
    // sprite leans as asked.
    instance.Update(9, 0, 0, -1, 1, 30, nullptr, nullptr);
    EXPECT_EQ(SkelSkeleton_GetRootBone(instance.Skeleton())->rotation, -30.0f) << "mirrored: the other way";
    // SetFrame forces the same frame to be applied: frame 15 is the swing's peak.
    instance.SetFrame(0, 15);
    EXPECT_NEAR(instance.GetFrame(0), 15.0, 1e-4);
    instance.Update(9, 0, 0, 1, 1, 30, nullptr, nullptr);
    // The torso stands at 30 in the setup pose, so 70 can only come from the animation applied at
    // frame 15.
    EXPECT_NEAR(SkelSkeleton_FindBone(instance.Skeleton(), "torso")->rotation, 70.0f, 1e-3);
    Format2Game = keptFormat;
}

// The swing animation keys an event at half a second (frame 15). A frame set by
// that event (as skeleton_animation_set and skeleton_animation_set_frame do from
// an animation event) is applied at the next pose, even at the same frame and
// place: the pose that ran the event has already applied the earlier one.
TEST_F(SkeletonSpriteTest, AFrameSetByAnAnimationEventIsPosedNext)
{
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                      static_cast<uint32_t>(atlas.size()), 2));
    const bool keptFormat = Format2Game;
    Format2Game = false;
    CSkeletonInstance instance(&sprite);
    // Static so that the listener below can reach it without a capture.
    static int32_t events = 0;
    // Replaces the listener on this instance's state. The state's rendererObject leads back to the
    // instance, so the listener can change the frame while the update that raised the event is
    // still running.
    instance.State()->listener = [](SkelAnimationState* state, int32_t type, SkelTrackEntry*, const SkelEvent*) {
        // Other event types reach the same listener; only the keyed one counts, otherwise the
        // count and the frame would change at the wrong moments.
        if (type != kSkelEventKeyed)
            return;
        ++events;
        static_cast<CSkeletonInstance*>(state->rendererObject)->SetFrame(0, 0);
    };
    const auto torso = [&] { return SkelSkeleton_FindBone(instance.Skeleton(), "torso")->rotation; };
    // Fifteen steps of one frame at 30 a second reach 15 / 30 = 0.5 seconds, just where the event
    // is keyed, so it runs once in the last update.
    for (int frame = 1; frame <= 15; ++frame)
        instance.Update(static_cast<float>(frame), 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_EQ(events, 1);
    EXPECT_NEAR(torso(), 70.0f, 1e-3) << "the pose that ran the event: the swing's peak";
    // The time is already back at 0 although the bones still show the peak: pose and track time
    // differ until the next update.
    EXPECT_NEAR(instance.GetFrame(0), 0.0, 1e-4);
    // Every argument equals the last call's, so an update that skips unchanged poses has only the
    // frame set by the event as a reason to pose again.
    instance.Update(15, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_NEAR(torso(), 30.0f, 1e-3) << "the next pose: the frame the event set (the setup angle)";
    // Posing at frame 0 does not pass the event's time, so it must not run a second time.
    EXPECT_EQ(events, 1);
    Format2Game = keptFormat;
}

// The swing animation keys an event at half a second (frame 15). Its map lives
// only while the event runs; without an instance being drawn it is not made.
TEST_F(SkeletonSpriteTest, AnimationEventsLeaveNoMapBehindAndFreesWaitForTheSkeletonWork)
{
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                      static_cast<uint32_t>(atlas.size()), 2));
    const bool keptFormat = Format2Game;
    Format2Game = false;
    CInstance owner(0.0f, 0.0f, 1, -1, false);
    // The count is taken before the loop and compared with itself later, so maps that other tests
    // may have left do not matter.
    const int32_t liveMaps = DsMap_CountLive();
    // The event runs once with no instance being drawn and once with one. Both ways have to end
    // with the same number of maps and no current event map.
    for (CInstance* drawn : {static_cast<CInstance*>(nullptr), &owner}) {
        CurrentDrawInstance = drawn;
        auto* instance = new CSkeletonInstance(&sprite);
        // Twenty frames go past the event at frame 15, so it has run and its map, where one was
        // made, should be gone when the checks follow.
        for (int frame = 1; frame <= 20; ++frame)
            instance->Update(static_cast<float>(frame), 0, 0, 1, 1, 0, nullptr, nullptr);
        EXPECT_EQ(Runner.eventDataMap, -1);
        EXPECT_EQ(DsMap_CountLive(), liveMaps);
        {
            // While this object lives, a free is only noted. The instance may still be used inside
            // the scope, and must not be touched after it closes.
            const SkeletonBusy busy;
            // Takes over the instance made with new above; there is no delete in the test.
            Skeleton_Free(instance);
            // Still whole while the work that asked for the free goes on.
            instance->Update(21, 0, 0, 1, 1, 0, nullptr, nullptr);
        }
    }
    // The last round left this pointing at a local instance, which must not stay behind after the
    // test.
    CurrentDrawInstance = nullptr;
    Format2Game = keptFormat;
}

// A file that is not there reads as empty text, so a warning that was not written shows up as a
// failed comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A map's number (or text, as text) under a key; "-" when it has none.
std::string MapText(int32_t handle, const char* key)
{
    // An unknown handle gives no map and ends in "-", just like a missing key. A key that is
    // present with empty text gives "", and the bone checks below rely on that difference.
    const CDS_Map* map = DsMap_Lookup(handle);
    ScriptValue k{};
    MakeStringValue(&k, key);
    const DsMapPair* pair = map ? map->Find(&k) : nullptr;
    // The key was needed for the search only. The pair belongs to the map, so it can still be read
    // after the key's text is released.
    FreeValuePayload(&k);
    if (!pair)
        return "-";
    if (const char* text = ValueStringText(&pair->value))
        return text;
    char number[32];
    // "%g" leaves out trailing zeros, so 4 reads as "4" and 1.5 as "1.5", and numbers can be
    // compared as text.
    std::snprintf(number, sizeof number, "%g", ValueToReal(&pair->value));
    return number;
}

TEST_F(SkeletonSpriteTest, SlotsBonesSkinsAndAttachmentsByName)
{
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                      static_cast<uint32_t>(atlas.size()), 2));
    CSkeletonInstance instance(&sprite);

    // Colours pack red low; a slot not found reads white, its alpha 1.
    EXPECT_EQ(instance.GetSlotColour("torsoSlot"), 4294967295u);
    // The lowest byte is red: the fixture's ff8040c0 (red, green, blue, alpha) becomes C0 alpha,
    // 40 blue, 80 green, FF red.
    EXPECT_EQ(instance.GetSlotColour("headSlot"), 0xC04080FFu);
    EXPECT_EQ(instance.GetSlotColour("nothing"), 4294967295u);
    EXPECT_EQ(instance.GetSlotAlpha("nothing"), 1.0f);
    // Sets red alone, and the alpha is set by its own call. Together they read back as 4278190335,
    // which is 0xFF0000FF.
    instance.SetSlotColour("torsoSlot", 0x0000FF);
    instance.SetSlotAlpha("torsoSlot", 1.0f);
    EXPECT_EQ(instance.GetSlotColour("torsoSlot"), 4278190335u);
    instance.SetSlotAlpha("torsoSlot", 0.5f);
    // 0.5 x 255 = 127.5, and the fraction is cut off, not rounded.
    EXPECT_EQ(instance.GetSlotColour("torsoSlot") >> 24, 127u);

    // Bones: the setup values name the root's parent as "", the state leaves it out.
    const int32_t map = DsMap_Create();
    // One map serves all the bone calls. The check after GetBoneState therefore also shows that
    // the "parent" written by GetBoneData does not survive in it.
    EXPECT_TRUE(instance.GetBoneData("root", map));
    EXPECT_EQ(MapText(map, "parent"), "");
    EXPECT_TRUE(instance.GetBoneState("root", map));
    EXPECT_EQ(MapText(map, "parent"), "-");
    EXPECT_TRUE(instance.GetBoneData("torso", map));
    EXPECT_EQ(MapText(map, "parent"), "root");
    EXPECT_EQ(MapText(map, "length"), "4");
    EXPECT_EQ(MapText(map, "angle"), "30");
    EXPECT_EQ(MapText(map, "xscale"), "1.5");
    EXPECT_TRUE(instance.GetBoneState("arm", map));
    EXPECT_EQ(MapText(map, "parent"), "torso");
    EXPECT_EQ(MapText(map, "x"), "3");
    EXPECT_EQ(MapText(map, "angle"), "-45");
    EXPECT_NE(MapText(map, "worldScaleY"), "-");
    // An unknown bone and an unknown map are both answered with false.
    EXPECT_FALSE(instance.GetBoneState("nothing", map));
    EXPECT_FALSE(instance.GetBoneState("arm", -1));
    // Only the keys present change; they take effect at the next world transform.
    DsMap_Clear(map);
    // The map is cleared before these two, or the full state read above would be written back as
    // well and nothing could be said about keys that are absent.
    DsMap_AddReal(map, "angle", 90);
    DsMap_AddReal(map, "x", 7.25);
    EXPECT_TRUE(instance.SetBoneState("arm", map));
    const SkelBone* arm = SkelSkeleton_FindBone(instance.Skeleton(), "arm");
    EXPECT_EQ(arm->rotation, 90.0f);
    EXPECT_EQ(arm->x, 7.25f);
    // Not in the map, so it keeps the value the bone had.
    EXPECT_EQ(arm->scaleY, 0.5f);
    DsMap_Destroy(map);

    // Skins and attachments: names found in the skin, another skin, then nowhere.
    EXPECT_STREQ(instance.GetSkinName(), "default");
    EXPECT_STREQ(instance.GetAttachmentName("headSlot"), "head");
    EXPECT_TRUE(instance.SetSkin("alt"));
    EXPECT_STREQ(instance.GetSkinName(), "alt");
    EXPECT_FALSE(instance.SetSkin("nothing"));
    EXPECT_STREQ(instance.GetSkinName(), "alt");
    // The current skin is "alt" here, while "body" belongs to another skin. The search has to go
    // on past the current skin, but "head" still fails because it is not made for this slot.
    EXPECT_TRUE(instance.FindAttachment("torsoSlot", "body"));
    EXPECT_FALSE(instance.FindAttachment("torsoSlot", "head"));
    // A null name empties the slot.
    instance.SetAttachment("torsoSlot", nullptr, false);
    EXPECT_STREQ(instance.GetAttachmentName("torsoSlot"), "");
    instance.SetAttachment("torsoSlot", "body", true);
    EXPECT_STREQ(instance.GetAttachmentName("torsoSlot"), "") << "skins skipped: only made attachments";
    instance.SetAttachment("torsoSlot", "body", false);
    EXPECT_STREQ(instance.GetAttachmentName("torsoSlot"), "body") << "found in another skin";
    instance.SetAttachment("torsoSlot", "nothing", false);
    EXPECT_STREQ(instance.GetAttachmentName("torsoSlot"), "body") << "unchanged";

    // Slot maps: one per slot, with the current attachment or "(none)".
    instance.SetAttachment("hitSlot", nullptr, false);
    const int32_t list = DsList_Create();
    EXPECT_TRUE(instance.ListSlotData(list));
    const CDS_List* slots = DsList_Lookup(list);
    // The order is that of the slots: clip, torso, head, skin, hit. The indices below depend on
    // it, and the size is asserted first so that they stay in range.
    ASSERT_EQ(slots->Size(), 5);
    // The list holds map handles as plain numbers.
    const auto slotMap = [&](int32_t i) { return static_cast<int32_t>(ValueToReal(slots->GetValue(i))); };
    EXPECT_EQ(MapText(slotMap(0), "name"), "clipSlot");
    EXPECT_EQ(MapText(slotMap(1), "bone"), "torso");
    EXPECT_EQ(MapText(slotMap(1), "attachment"), "body");
    EXPECT_EQ(MapText(slotMap(4), "attachment"), "(none)");
    // The maps made by ListSlotData are left to the caller, and their handles are known only
    // through the list, so they are destroyed before it is cleared.
    for (int32_t i = 0; i < 5; ++i)
        DsMap_Destroy(slotMap(i));
    DsList_Clear(list);
    EXPECT_FALSE(instance.ListSlotData(-1));

    // Tracks and durations.
    const std::string outputPath = std::filesystem::temp_directory_path() / ("skeleton_out_" + std::to_string(::getpid()));
    // Console text goes to a file while the durations are asked for. The file is let go of before
    // it is read, and its whole content is compared, so the lookups of "swing" must have written
    // nothing.
    Console_SetFile(0, outputPath);
    EXPECT_EQ(instance.GetAnimationDuration("swing"), 1.0f);
    // One second at 30 frames a second.
    EXPECT_EQ(instance.GetAnimationFrames("swing"), 30);
    EXPECT_EQ(instance.GetAnimationFrames("nothing"), 0);
    Console_SetFile(0, "");
    EXPECT_EQ(ReadFile(outputPath), "WARNING: Could not find animation \"nothing\"\n");
    std::filesystem::remove(outputPath);
    // Track 2 is filled while track 1 stays empty, so the gap between used tracks has to read as
    // no animation.
    EXPECT_TRUE(instance.SetAnimationOnTrack("idle", 2));
    EXPECT_STREQ(instance.GetTrackAnimationName(2), "idle");
    EXPECT_STREQ(instance.GetTrackAnimationName(1), "");
    instance.ClearTrack(2);
    EXPECT_STREQ(instance.GetTrackAnimationName(2), "");
    EXPECT_FALSE(instance.SetAnimationOnTrack("nothing", 0));
    // The failed set left what was playing on track 0 alone.
    EXPECT_STREQ(instance.GetTrackAnimationName(0), "swing");
}

TEST_F(SkeletonSpriteTest, BoundsAndACopyThatPosesAsTheOriginal)
{
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                      static_cast<uint32_t>(atlas.size()), 2));
    const bool keptFormat = Format2Game;
    Format2Game = false;
    CSkeletonInstance original(&sprite);
    // Everything from here to the updates departs from a newly made instance, so that a value
    // CloneFrom forgets shows up as a default in the copy.
    original.SetSkin("alt");
    original.SetAttachment("torsoSlot", nullptr, false);
    original.SetAnimationOnTrack("idle", 1);
    EXPECT_TRUE(original.SetMix("swing", "idle", 0.25f));
    EXPECT_FALSE(original.SetMix("swing", "nothing", 0.25f));
    original.drawCollision = true;
    // Seven steps leave a track time that is not zero, and the placement has a mirrored, uneven
    // scale and an angle, so no part of it can match by chance.
    for (int frame = 1; frame <= 7; ++frame)
        original.Update(static_cast<float>(frame), 40, 50, -2, 1.5f, 30, nullptr, nullptr);

    EXPECT_EQ(original.GetBoundsCount(), 1);
    const char* name = nullptr;
    int32_t count = 0;
    const float* points = nullptr;
    ASSERT_TRUE(original.GetBounds(0, &name, &count, &points));
    EXPECT_STREQ(name, "hit");
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(original.GetBounds(1, &name, &count, &points));
    float box[4];
    ASSERT_TRUE(original.GetMinMax(&box[0], &box[1], &box[2], &box[3]));
    // Spot checks of the box against the polygon: x of each point against the left side, y against
    // the bottom.
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_GE(points[2 * i], box[0]);
        EXPECT_LE(points[2 * i + 1], box[3]);
    }

    // Made without a sprite: the copy gets its data, skeleton and animation state from CloneFrom
    // alone.
    CSkeletonInstance copy(nullptr);
    copy.CloneFrom(original);
    EXPECT_STREQ(copy.GetSkinName(), "alt");
    EXPECT_STREQ(copy.GetTrackAnimationName(1), "idle");
    EXPECT_STREQ(copy.GetAttachmentName("torsoSlot"), "body") << "an empty slot is left as the setup made it";
    EXPECT_TRUE(copy.drawCollision);
    // The last frame comes along, so the copy's next update is measured from 7, but it starts
    // without a direction.
    EXPECT_EQ(copy.LastFrame(), 7.0f);
    EXPECT_EQ(copy.Direction(), 0);
    const SkelAnimation* swing = SkelData_FindAnimation(sprite.Data(), "swing");
    const SkelAnimation* idle = SkelData_FindAnimation(sprite.Data(), "idle");
    // Mix times are kept in the state's data by pairs of animations, and the copy has to have them
    // too.
    EXPECT_EQ(SkelAnimationStateData_GetMix(copy.State()->data, swing, idle), 0.25f);
    // The same place, scale and angle, and the same time into each track.
    EXPECT_EQ(copy.Skeleton()->x, 40.0f);
    // The skeleton itself carries only the mirroring, so a scale of -2 appears as -1; the scales
    // of the two root bones are compared below.
    EXPECT_EQ(copy.Skeleton()->scaleX, -1.0f);
    const SkelBone* a = SkelSkeleton_GetRootBone(original.Skeleton());
    const SkelBone* b = SkelSkeleton_GetRootBone(copy.Skeleton());
    EXPECT_EQ(a->scaleX, b->scaleX);
    EXPECT_EQ(a->scaleY, b->scaleY);
    EXPECT_EQ(a->rotation, b->rotation);
    EXPECT_NEAR(SkelAnimationState_GetCurrent(copy.State(), 0)->trackTime,
                SkelAnimationState_GetCurrent(original.State(), 0)->trackTime, 1e-5);
    EXPECT_NEAR(SkelSkeleton_FindBone(copy.Skeleton(), "torso")->rotation,
                SkelSkeleton_FindBone(original.Skeleton(), "torso")->rotation, 1e-4);
    Format2Game = keptFormat;
}

// The rig fixture half way through "move": the bounds a game's collisions use
// follow the box's deformed vertices (vertex 0 moved from (0, -12) to (1, -12)),
// here at (100, 50) scaled by 2 down the screen.
TEST_F(SkeletonSpriteTest, BoundsFollowTheDeformedPose)
{
    // Replaced before the block is made, because J is counted from this string both in the block
    // and in the call.
    json = ReadFixture("rig.json");
    std::vector<uint8_t> block = Block(2, json, atlas, pages);
    const GameImage image(block.data(), block.size());
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                      static_cast<uint32_t>(atlas.size()), 2));
    // The direction of y is one setting for all skeletons, so it is kept and put back at the end.
    const bool yDown = SkelSkeleton_GetYDown();
    SkelSkeleton_SetYDown(true);
    CSkeletonInstance instance(&sprite);
    // Frame 15 at 30 a second is 0.5 seconds, half way through the animation; the assertion below
    // makes sure of it before any point is judged.
    instance.Update(15, 100, 50, 2, 2, 0, nullptr, nullptr);
    ASSERT_NEAR(SkelAnimationState_GetCurrent(instance.State(), 0)->trackTime, 0.5f, 1e-5);
    const char* name = nullptr;
    int32_t count = 0;
    const float* points = nullptr;
    ASSERT_TRUE(instance.GetBounds(0, &name, &count, &points));
    EXPECT_STREQ(name, "hit");
    ASSERT_EQ(count, 3);
    // Vertex 0 stands at (1, -12) after the deform: 100 + 2 x 1 = 102, and with y down 50 + 2 x 12
    // = 74. Undeformed it would be at 100, 74, so the first number is the one that shows the
    // deform.
    const float expected[6] = {102, 74, 108, 74, 100, 66};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(points[i], expected[i], 1e-4) << i;
    float box[4];
    ASSERT_TRUE(instance.GetMinMax(&box[0], &box[1], &box[2], &box[3]));
    // The box's left side is 100 because of the third point, so these four checks would hold
    // without the deform too; the point check above is the stricter one.
    EXPECT_NEAR(box[0], 100, 1e-4);
    EXPECT_NEAR(box[1], 66, 1e-4);
    EXPECT_NEAR(box[2], 108, 1e-4);
    EXPECT_NEAR(box[3], 74, 1e-4);
    SkelSkeleton_SetYDown(yDown);
}

} // namespace

namespace {

// Reservations with the blend states in force when each was made.
struct Reserved {
    int32_t page;
    int32_t count;
    uint32_t source, destination;
    // The memory the drawing code fills in, kept so that a test can read the vertices after the
    // draw.
    std::vector<BatchVertex24> vertices;
};
std::vector<Reserved> g_reserved;
int g_batchFlushes = 0;
// One call of the uniform hook, in the order the calls were made.
struct SentTint {
    int32_t index;
    float values[4];
};
std::vector<SentTint> g_tints;

// Takes the place of the batch's allocation: each reservation becomes a record of its own, so the
// number of records is the number of slots drawn. Of the arguments, only the page and the vertex
// count are used.
void* ReserveRecorded(int32_t, int32_t page, uint32_t, int32_t count)
{
    // The blend states are read at the moment of the reservation, so a state set only after it
    // would not be seen as belonging to that slot.
    g_reserved.push_back({page, count, GPUStateCache::GetRenderState(RS_SrcBlend),
                          GPUStateCache::GetRenderState(RS_DestBlend), std::vector<BatchVertex24>(static_cast<size_t>(count))});
    // The pointer stays good when later reservations make g_reserved grow: the records are moved,
    // and a moved vector keeps its buffer.
    return g_reserved.back().vertices.data();
}

// Adds one loaded sprite and a recording batch to the fixture above. A draw goes through the
// sprite, reserves vertices from ReserveRecorded and leaves its trace in g_reserved, g_tints and
// g_batchFlushes, which the tests then read.
class SkeletonDrawTest : public SkeletonSpriteTest {
protected:
    void SetUp() override
    {
        SkeletonSpriteTest::SetUp();
        // The base SetUp has to run first: it reads the texts and makes the images the block is
        // built from.
        block = Block(2, json, atlas, pages);
        image = GameImage(block.data(), block.size());
        ASSERT_TRUE(sprite.CreateFromData(image, 16, static_cast<uint32_t>(json.size()),
                                          static_cast<uint32_t>(atlas.size()), 2));
        // The records are globals and outlast a test, so each test starts by emptying them.
        g_reserved.clear();
        g_tints.clear();
        g_batchFlushes = 0;
        DrawBatch.alloc = ReserveRecorded;
        DrawBatch.flush = [] { ++g_batchFlushes; };
        // One test below sets hooks here and does not take them back; starting from the defaults
        // keeps its shader out of the tests that follow.
        SkeletonRender = SkeletonRenderHooks();
        keptFormat = Format2Game;
        Format2Game = false;
    }
    void TearDown() override
    {
        // The default hooks return first and the base's TearDown comes last, the reverse of SetUp.
        DrawBatch = DrawBatchHooks();
        Skeleton_BlendModesEnabled = false;
        Format2Game = keptFormat;
        SkeletonSpriteTest::TearDown();
    }
    std::vector<uint8_t> block;
    GameImage image{nullptr, 0};
    CSkeletonSprite sprite;
    bool keptFormat = false;
};

TEST_F(SkeletonDrawTest, SlotsDrawInTheirBlendModesOnlyWhenEnabledAndStatesComeBack)
{
    // A pair that none of the slots' own modes uses, so it is clear whether a slot drew with its
    // own mode or with the caller's.
    GR_SetBlendModeExt(7, 8);
    for (bool enabled : {false, true}) {
        g_reserved.clear();
        Skeleton_BlendModesEnabled = enabled;
        sprite.DrawNamed(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr);
        // Torso (region), head (region, additive), skin (mesh, screen, clipped):
        // the clipping and bounding-box slots draw nothing.
        ASSERT_EQ(g_reserved.size(), 3u) << enabled;
        EXPECT_TRUE(g_reserved[0].count > 0 && g_reserved[0].count % 3 == 0) << "a clipped triangle list";
        EXPECT_EQ(g_reserved[0].page, sprite.GetAtlasTextureID(0));
        // Source and destination for the three slots in draw order. With the modes switched off,
        // all three must show the caller's 7 and 8 instead.
        const std::pair<uint32_t, uint32_t> expected[3] = {{5, 6}, {5, 2}, {2, 4}};
        for (size_t i = 0; i < 3; ++i) {
            const auto got = std::make_pair(g_reserved[i].source, g_reserved[i].destination);
            EXPECT_EQ(got, enabled ? expected[i] : std::make_pair(7u, 8u)) << enabled << " slot " << i;
        }
        // Checked in both rounds: the caller's pair is back after the draw, for the colour factors
        // and for the alpha ones.
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_SrcBlend), 7u);
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_DestBlend), 8u);
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_SrcBlendAlpha), 7u);
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_DestBlendAlpha), 8u);
    }
    // The state cache outlasts the test, so the usual pair is set again.
    GR_SetBlendModeExt(5, 6);
}

TEST_F(SkeletonDrawTest, ColoursPackPerSlotAndTheTintIsSentOnlyWhenItChanges)
{
    SkeletonRender.userShader = [] { return 3; };
    // The uniform is found only for shader 3 and only under this name. Its index 7 is what the
    // sent tints must carry.
    SkeletonRender.findUniform = [](int32_t shader, const char* name) {
        return shader == 3 && std::string(name) == "kz_SpineTintBlackColour" ? 7 : -1;
    };
    SkeletonRender.setUniform4 = [](int32_t index, const float values[4]) {
        g_tints.push_back({index, {values[0], values[1], values[2], values[3]}});
    };
    // Half-red draw colour, alpha 0.5.
    sprite.DrawNamed(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFF80, 0.5f, nullptr);
    ASSERT_EQ(g_reserved.size(), 3u);
    // Torso white: alpha 127, red 128 x 1 = 128 -> 0x7FFFFF80.
    EXPECT_EQ(g_reserved[0].vertices[0].colour, 0x7FFFFF80u);
    // Head: slot ff8040c0, attachment 80ffffff: red 1 x 0.502 x 0.502, alpha 0.753 x 1 x 0.5.
    const uint32_t head = g_reserved[1].vertices[0].colour;
    // The slot's red is 1, so this is 128 / 255 twice, times 255: 64.25, cut to 64.
    EXPECT_EQ(head & 0xFF, static_cast<uint32_t>(128.0f / 255.0f * (128.0f / 255.0f) * 255.0f));
    // 192 / 255 x 0.5 x 255 = 96.
    EXPECT_EQ(head >> 24, static_cast<uint32_t>(192.0f / 255.0f * 0.5f * 255.0f));
    // Clip (black dark: forced by the new shader), torso (same: not sent), head
    // (its dark colour), skin (black again), hit (same: not sent).
    ASSERT_EQ(g_tints.size(), 3u);
    EXPECT_EQ(g_tints[0].index, 7);
    // The fourth value is the draw's alpha.
    EXPECT_EQ(g_tints[0].values[3], 0.5f);
    // The dark colour is multiplied by the draw colour like the light one: 16 / 255 x 128 / 255 is
    // about 0.0315.
    EXPECT_NEAR(g_tints[1].values[0], 16.0f / 255.0f * (128.0f / 255.0f), 1e-6);
    EXPECT_EQ(g_tints[2].values[0], 0.0f);
    // Vertices already batched have to go out with the tint they were made under, so there is one
    // flush for each of the three sends and none for slots whose tint is unchanged.
    EXPECT_EQ(g_batchFlushes, 3) << "a flush before each send";
    g_tints.clear();
    sprite.DrawNamed(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFF80, 0.5f, nullptr);
    // The first draw ended on black, so the clip slot has nothing new to send; only the head's
    // colour and the return to black remain.
    EXPECT_EQ(g_tints.size(), 2u) << "the same shader: only the changes";
}

TEST_F(SkeletonDrawTest, SlotsWhosePageHasNoTextureAreSkipped)
{
    CSkeletonInstance pose(&sprite);
    pose.SetSkin("alt"); // the head shows "spare", on the second page
    pose.Update(0, 32, 32, 1, 1, 0, nullptr, nullptr);
    SkelAtlasPage* second = sprite.Atlas()->pages[1].get();
    // The texture number is kept so that the page can be given it back for the second draw.
    const int32_t kept = Skeleton_PageTexture(second);
    Skeleton_SetPageTexture(second, -1);
    sprite.DrawSkeleton(pose.Skeleton(), 0xFFFFFF, 1);
    // Torso and skin remain, both on the first page. The head is left out as a whole, without a
    // reservation.
    ASSERT_EQ(g_reserved.size(), 2u);
    EXPECT_EQ(g_reserved[0].page, sprite.GetAtlasTextureID(0));
    EXPECT_EQ(g_reserved[1].page, sprite.GetAtlasTextureID(0));
    Skeleton_SetPageTexture(second, kept);
    g_reserved.clear();
    sprite.DrawSkeleton(pose.Skeleton(), 0xFFFFFF, 1);
    ASSERT_EQ(g_reserved.size(), 3u);
    // With the texture back, the head is the second of three again and uses its own page.
    EXPECT_EQ(g_reserved[1].page, kept);
}

// Two overlapping 20 x 20 boxes on one root bone, "over" later in draw order.
const char* const kBoxesJson = R"({
"skeleton": { "version": "3.8.99" },
"bones": [ { "name": "root" } ],
"slots": [ { "name": "under", "bone": "root", "attachment": "a" }, { "name": "over", "bone": "root", "attachment": "b" } ],
"skins": [ { "name": "default", "attachments": {
  "under": { "a": { "type": "boundingbox", "vertexCount": 4, "vertices": [ -10, -10, 10, -10, 10, 10, -10, 10 ] } },
  "over": { "b": { "type": "boundingbox", "vertexCount": 4, "vertices": [ 0, 0, 30, 0, 30, 30, 0, 30 ] } }
} } ],
"animations": { "still": {} }
})";
// A page without any regions is enough, since bounding boxes take nothing from the atlas.
const char* const kBoxesAtlas = "\nboxes.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";

TEST_F(SkeletonDrawTest, HitTestsAgainstTheBoundingPolygons)
{
    const std::string boxJson = kBoxesJson, boxAtlas = kBoxesAtlas;
    // One page, so N is 1 here and in the call below.
    std::vector<uint8_t> boxBlock = Block(2, boxJson, boxAtlas, {{4, 4, Png(4, 4, 0xFFFFFFFFu)}});
    const GameImage boxImage(boxBlock.data(), boxBlock.size());
    CSkeletonSprite boxes;
    ASSERT_TRUE(boxes.CreateFromData(boxImage, 16, static_cast<uint32_t>(boxJson.size()),
                                     static_cast<uint32_t>(boxAtlas.size()), 1))
        << boxes.Error();
    CSkeletonInstance pose(&boxes);
    pose.SetAttachment("over", nullptr, false); // one box: 90..110 both ways at (100, 100)
    // Values no result can have, so a side that was not written shows.
    int32_t box[4] = {-1, -1, -1, -1};
    // The call poses the skeleton at the given place before it measures: the box reaches 10 each
    // way from the root, so at (100, 100) it covers 90 to 110.
    ASSERT_TRUE(pose.GetBoundingBox(&box[0], &box[1], &box[2], &box[3], 0, 100, 100, 1, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{90, 90, 110, 110}));

    // Each test gives its own placement, so the rows do not depend on each other. The near misses
    // are worked out from the box of 90 to 110: the point at x 111 is one past the edge, the box
    // moved to x 50 covers 40 to 60, and the line beside it stays above y 90 all the way.
    struct Case {
        const char* what;
        bool (*test)(CSkeletonInstance&);
        bool hit;
    } cases[] = {
        {"point inside", [](CSkeletonInstance& s) { return s.CollidePoint(0, 100, 100, 1, 1, 0, 100, 100); }, true},
        {"point outside", [](CSkeletonInstance& s) { return s.CollidePoint(0, 100, 100, 1, 1, 0, 111, 100); }, false},
        {"point, box moved", [](CSkeletonInstance& s) { return s.CollidePoint(0, 50, 100, 1, 1, 0, 100, 100); }, false},
        {"line across", [](CSkeletonInstance& s) { return s.CollideLine(0, 100, 100, 1, 1, 0, 80, 100, 120, 100); }, true},
        {"line beside", [](CSkeletonInstance& s) { return s.CollideLine(0, 100, 100, 1, 1, 0, 80, 80, 120, 85); }, false},
        {"rectangle over an edge",
         [](CSkeletonInstance& s) { return s.CollideRectangle(0, 100, 100, 1, 1, 0, 105, 105, 115, 115); }, true},
        {"rectangle inside the polygon",
         [](CSkeletonInstance& s) { return s.CollideRectangle(0, 100, 100, 1, 1, 0, 95, 95, 105, 105); }, true},
        {"polygon inside the rectangle",
         [](CSkeletonInstance& s) { return s.CollideRectangle(0, 100, 100, 1, 1, 0, 80, 80, 120, 120); }, true},
        {"rectangle apart",
         [](CSkeletonInstance& s) { return s.CollideRectangle(0, 100, 100, 1, 1, 0, 120, 120, 130, 130); }, false},
        {"ellipse on the centre",
         [](CSkeletonInstance& s) { return s.CollideEllipse(0, 100, 100, 1, 1, 0, 95, 95, 105, 105); }, true},
        {"ellipse turned and scaled",
         [](CSkeletonInstance& s) { return s.CollideEllipse(0, 100, 100, 2, 2, 45, 95, 95, 105, 105); }, true},
        {"ellipse apart",
         [](CSkeletonInstance& s) { return s.CollideEllipse(0, 100, 100, 1, 1, 0, 120, 120, 130, 130); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.test(pose), c.hit) << c.what;

    CSkeletonInstance other(&boxes);
    other.SetAttachment("over", nullptr, false);
    // At 115 the other box covers 105 to 125 and the edges cross. At a scale of 0.25 it covers
    // 97.5 to 102.5, wholly inside 90 to 110, where no edges cross, so containment has to be
    // tested as well, and in both directions. At 200 it starts at 190, clear of ours.
    EXPECT_TRUE(pose.CollideSkeleton(0, 100, 100, 1, 1, 0, &other, 0, 115, 115, 1, 1, 0)) << "edges cross";
    EXPECT_TRUE(pose.CollideSkeleton(0, 100, 100, 1, 1, 0, &other, 0, 100, 100, 0.25f, 0.25f, 0)) << "inside ours";
    EXPECT_TRUE(pose.CollideSkeleton(0, 100, 100, 0.25f, 0.25f, 0, &other, 0, 100, 100, 1, 1, 0)) << "ours inside";
    EXPECT_FALSE(pose.CollideSkeleton(0, 100, 100, 1, 1, 0, &other, 0, 200, 100, 1, 1, 0)) << "apart";

    // No bounding boxes: no box, the old one kept (seen at the next pose that
    // is not skipped).
    pose.SetAttachment("under", nullptr, false);
    box[0] = -5;
    // The x of 101 is what makes this a new pose: at 100 the placement would be the one used
    // before.
    EXPECT_FALSE(pose.GetBoundingBox(&box[0], &box[1], &box[2], &box[3], 0, 101, 100, 1, 1, 0));
    EXPECT_EQ(box[0], -5);
    EXPECT_FALSE(pose.CollidePoint(0, 101, 100, 1, 1, 0, 100, 100));
}

// The instance collision code hands the glue the placed instance: each test poses
// the skeleton for it and gives back whichever instance was being drawn.
TEST_F(SkeletonDrawTest, CollisionHooksPoseForTheTestedInstanceAndGiveTheDrawnOneBack)
{
    CInstance drawn(0.0f, 0.0f, 1, -1, false), tested(0.0f, 0.0f, 2, -1, false);
    CSkeletonInstance ours(&sprite), theirs(&sprite);
    // The last member is the instance the test is made for. It differs from the one being drawn in
    // the first round, so a hook that left it in place would be caught.
    const CollisionPlacement placed{nullptr, &ours, 3, {0, 0, 0, 0}, 10, 10, 1, 1, 0, &tested};
    const CollisionPlacement other{nullptr, &theirs, 3, {0, 0, 0, 0}, 12, 10, 1, 1, 0, &drawn};
    const CollisionShapeCoords point{10, 10, 10, 10};
    ASSERT_NE(InstanceServices.skeletonBounds, nullptr);
    // Run with an instance being drawn and then with none: a hook that merely cleared the pointer
    // would fail the first round. The null round comes last, so no pointer to a local stays
    // behind.
    for (CInstance* before : {&drawn, static_cast<CInstance*>(nullptr)}) {
        CurrentDrawInstance = before;
        InstanceBBox box{};
        InstanceServices.skeletonBounds(placed, &box);
        EXPECT_EQ(CurrentDrawInstance, before);
        InstanceServices.skeletonCollideShape(placed, CollisionShape::Point, point);
        EXPECT_EQ(CurrentDrawInstance, before);
        InstanceServices.skeletonCollideSkeleton(placed, other);
        EXPECT_EQ(CurrentDrawInstance, before);
    }
}

TEST_F(SkeletonDrawTest, SlotsAtAPointListTheLaterOneFirst)
{
    const std::string boxJson = kBoxesJson, boxAtlas = kBoxesAtlas;
    std::vector<uint8_t> boxBlock = Block(2, boxJson, boxAtlas, {{4, 4, Png(4, 4, 0xFFFFFFFFu)}});
    const GameImage boxImage(boxBlock.data(), boxBlock.size());
    CSkeletonSprite boxes;
    ASSERT_TRUE(boxes.CreateFromData(boxImage, 16, static_cast<uint32_t>(boxJson.size()),
                                     static_cast<uint32_t>(boxAtlas.size()), 1));
    const int32_t list = DsList_Create();
    // Reads the list in its own order, because the order is part of what is tested.
    const auto names = [&] {
        std::vector<std::string> out;
        const CDS_List* l = DsList_Lookup(list);
        for (int32_t i = 0; i < l->Size(); ++i)
            out.push_back(ValueStringText(l->GetValue(i)));
        return out;
    };
    // At (100, 100), "under" covers 90 to 110 both ways and "over" covers x 100 to 130 and y 70 to
    // 100. So (105, 95) is in both, (95, 105) is left of "over", (120, 80) is right of "under",
    // and (50, 50) is in neither.
    struct Case {
        float px, py;
        std::vector<std::string> slots;
    } cases[] = {
        // Y down: "over" reaches from the position up, to y 70.
        {105, 95, {"over", "under"}},
        {95, 105, {"under"}},
        {120, 80, {"over"}},
        {50, 50, {}},
    };
    for (const Case& c : cases) {
        // The list is not cleared between the cases, so each call has to replace its content; the
        // last case expects it empty after one that filled it.
        ASSERT_TRUE(boxes.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 100, 100, 1, 1, 0, c.px, c.py, list));
        EXPECT_EQ(names(), c.slots) << c.px << ", " << c.py;
    }
    // Without a list to fill, the answer is false even at a point that lies in a slot.
    EXPECT_FALSE(boxes.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 100, 100, 1, 1, 0, 105, 105, -1));
    DsList_Clear(list);
}

} // namespace
