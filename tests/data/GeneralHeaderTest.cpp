// The general header: the fields each format version holds (word positions as the
// file format defines them, written out here rather than taken from the loader's
// layout), the flags derived from it, and damaged or short headers.
#include "DataTestSupport.h"

#include "CInstance.h"
#include "GameIds.h"
#include "RoomOrder.h"
#include "RunnerState.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Headers are built word by word, loaded, and checked through GameHeader, RoomOrder, Runner and
// the mode globals, while ids, frame rate and start-up calls are caught by hooks. FullHeader
// writes the words a version holds and RoomWord places the room order, whose position moves with
// the version; a test then alters single words. SetUp gives the recorded values starting points
// that the headers do not produce, so a field the loader left alone can be told from one it wrote.
// Tests that loop over cases call SetUp and TearDown themselves to start afresh each time.
int32_t g_lastIds[2];
double g_frameRate;
int g_scriptRuntimeStarts;
int g_resourceNameObjects;

GameDataHooks HeaderHooks()
{
    GameDataHooks hooks;
    hooks.setLastIds = [](int32_t instance, int32_t tile) {
        g_lastIds[0] = instance;
        g_lastIds[1] = tile;
    };
    hooks.setFrameRate = [](double rate) { g_frameRate = rate; };
    hooks.startScriptRuntime = [] { ++g_scriptRuntimeStarts; };
    hooks.makeResourceNameObject = [] { ++g_resourceNameObjects; };
    return hooks;
}

class GeneralHeaderTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // -1 means "not reported": the version test expects it to remain wherever a header has no
        // such field.
        g_lastIds[0] = g_lastIds[1] = -1;
        g_frameRate = -1;
        g_scriptRuntimeStarts = 0;
        g_resourceNameObjects = 0;
        Runner.applicationSurfaceWidth = -1;
        Runner.applicationSurfaceHeight = -1;
        GameLoadHooks = HeaderHooks();
        // The file is rebuilt because some tests call SetUp repeatedly, and chunks from the
        // previous case would otherwise still be in it.
        file = DataFile();
        file.TextChunk({"Config", "Project", "Shown"});
    }

    // Where the room-order count sits, by version.
    static uint32_t RoomWord(uint8_t version)
    {
        // The count moves as versions insert words before it: version 10 adds the display name at
        // word 25, version 12 the feature mask at 28 and 29, version 13 the application id at 30.
        // From 14 on it stays at 32, even for version 200.
        return version < 8 ? 9 : version < 10 ? 25 : version == 10 ? 26 : version == 11 ? 28 :
               version == 12 ? 30 : version == 13 ? 31 : 32;
    }

    // Every field the version holds, rooms {0, 2}, frame rate 30.
    std::vector<uint32_t> FullHeader(uint8_t version, uint32_t flags = 0x8021)
    {
        const uint32_t r = RoomWord(version);
        // Three words hold the count and two rooms, and from version 14 eleven more follow.
        // Version 15 therefore has 32 + 3 + 11 = 46 words, with the frame rate in the last, word
        // 45.
        std::vector<uint32_t> w(r + 3 + (version >= 14 ? 11 : 0));
        w[0] = 1 | uint32_t{version} << 8;
        w[2] = file.TextAt(0);
        w[3] = 100001;
        w[4] = 10000001;
        w[5] = 77;
        w[10] = version >= 8 ? file.TextAt(1) : 0;
        // This marks a second-format game. In version 7 the same word is also the second room,
        // which is why that room is number 2: both readings then agree.
        w[11] = 2;
        if (version >= 8) {
            w[15] = 960;
            w[16] = 540;
            w[17] = flags;
        }
        if (version >= 10)
            w[25] = file.TextAt(2);
        if (version >= 12) {
            // The low half of the mask comes first: these two words make 0x0200000000000004.
            w[28] = 0x4;
            w[29] = 0x02000000;
        }
        if (version >= 13)
            w[30] = 480;
        w[r] = 2;
        w[r + 1] = 0; // below version 8 these two rooms are also words 10 and 11
        w[r + 2] = 2;
        if (version >= 14)
            w[r + 13] = FloatWord(30.0f);
        return w;
    }

    DataFile file;
};

TEST_F(GeneralHeaderTest, FieldsFollowTheFormatVersion)
{
    // The list covers both sides of each version step, and 200 checks that a later version is read
    // like the newest known layout.
    for (uint8_t version : {7, 8, 9, 10, 11, 12, 13, 14, 15, 200}) {
        SCOPED_TRACE(testing::Message() << "version " << int(version));
        // The framework has already run SetUp once and will run TearDown once more after the loop,
        // so both must stand being repeated.
        SetUp();
        // This must be asked before the chunk is added, as it tells where the body of the next
        // chunk will start.
        const uint32_t headerBody = file.NextBody();
        file.Chunk("GEN8", FullHeader(version));
        ASSERT_TRUE(Load(file.Bytes())) << debug.text;

        EXPECT_EQ(GameHeader.version, version);
        EXPECT_EQ(GameHeader.debuggerDisabled, 1);
        EXPECT_STREQ(GameHeader.configName, "Config");
        EXPECT_EQ(GameHeader.gameId, 77);
        EXPECT_EQ(g_lastIds[0], 100001);
        EXPECT_EQ(g_lastIds[1], 10000001);
        EXPECT_EQ(HeaderFormatMark, 800);
        EXPECT_TRUE(Format2Game);
        EXPECT_EQ(NewCodeLayout, version >= 15);
        ASSERT_EQ(RoomOrder.count, 2);
        EXPECT_EQ(RoomOrder.rooms[0], 0);
        EXPECT_EQ(RoomOrder.rooms[1], 2);

        const bool window = version >= 8;
        EXPECT_STREQ(GameHeader.projectName, window ? "Project" : nullptr);
        EXPECT_EQ(GameHeader.windowWidth, window ? 960 : 640);
        EXPECT_EQ(GameHeader.windowHeight, window ? 540 : 480);
        EXPECT_EQ(GameHeader.windowFlags, window ? 0x8021u : 0u);
        EXPECT_EQ(GameHeader.collectorEnabled, window);
        EXPECT_EQ(Runner.applicationSurfaceWidth, window ? 960 : -1);
        EXPECT_EQ(Runner.applicationSurfaceHeight, window ? 540 : -1);
        EXPECT_EQ(g_scriptRuntimeStarts, window ? 1 : 0);
        EXPECT_EQ(g_resourceNameObjects, window ? 1 : 0);
        EXPECT_STREQ(GameHeader.displayName, version >= 10 ? "Shown" : "Made with Kelzar: Omnira");
        // Without a mask in the header all 64 bits are set, so older games have no feature
        // switched off.
        EXPECT_EQ(GameHeader.featureMask, version >= 12 ? 0x0200000000000004u : ~uint64_t{0});
        EXPECT_EQ(SteamAppId, version >= 13 ? 480u : 0u);
        EXPECT_EQ(GameHeader.hasFrameRate, version >= 14);
        EXPECT_EQ(g_frameRate, version >= 14 ? 30.0 : -1.0);
        if (version >= 14) {
            // The offset counts from the start of the file, not of the chunk: in version 15 it is
            // the body plus (32 + 13) * 4 = 180 bytes.
            EXPECT_EQ(GameHeader.frameRateOffset, headerBody + (RoomWord(version) + 13) * 4);
        }
        TearDown();
    }
}

TEST_F(GeneralHeaderTest, FirstFormatGamesHaveNoFrameRateOfTheirOwn)
{
    // The version 14 header does contain a frame rate word; major version 1 alone makes the loader
    // ignore it.
    std::vector<uint32_t> words = FullHeader(14);
    words[11] = 1;
    file.Chunk("GEN8", words);
    ASSERT_TRUE(Load(file.Bytes()));
    EXPECT_FALSE(Format2Game);
    EXPECT_FALSE(GameHeader.hasFrameRate);
    EXPECT_EQ(g_frameRate, -1.0);
}

TEST_F(GeneralHeaderTest, InAWindowClearsTheFullScreenBitInBothReadings)
{
    InAWindow = true;
    file.Chunk("GEN8", FullHeader(15, 0x8031));
    const Image image(file.Bytes());
    ReadHeaderChunks(image.Base(), image.Size());
    EXPECT_EQ(GameHeader.windowFlags, 0x8030u);
    // The first reading has already stored the right value, so it is wiped to prove that the
    // second reading clears the bit for itself.
    GameHeader.windowFlags = 0;
    ASSERT_TRUE(ProcessChunks(image.Base(), image.Size()));
    EXPECT_EQ(GameHeader.windowFlags, 0x8030u);
}

TEST_F(GeneralHeaderTest, NativeCallsAreDisabledByFlagTwelveOrAGameChange)
{
    struct Case {
        uint8_t version;
        uint32_t flags;
        bool gameChange;
        bool before;
        bool after;
    };
    // Version 7 has no window words, but word 17 is tested all the same.
    const Case cases[] = {{15, 0x1000, false, false, true}, {7, 0x1000, false, false, true},
                          {15, 0, true, false, true},       {15, 0, false, true, true},
                          {15, 0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.version) << " " << c.flags << " " << c.gameChange << c.before);
        SetUp();
        std::vector<uint32_t> words = FullHeader(c.version);
        // A version 7 header ends after 12 words, so it is lengthened with zeros to make word 17
        // exist.
        words.resize(std::max<size_t>(words.size(), 18));
        words[17] = c.flags;
        file.Chunk("GEN8", words);
        GameChangeRun = c.gameChange;
        // The fourth row starts with the switch on and expects it to stay on: a header may disable
        // native calls but does not enable them again.
        NativeCallsDisabled = c.before;
        ASSERT_TRUE(Load(file.Bytes()));
        EXPECT_EQ(NativeCallsDisabled, c.after);
        TearDown();
    }
}

TEST_F(GeneralHeaderTest, OlderHeaderTagsMarkTheMainLoopsFormat)
{
    file.Chunk("GEN7", FullHeader(15));
    const Image image(file.Bytes());
    ReadHeaderChunks(image.Base(), image.Size());
    // The early reading marks 800 whatever the tag; the main loop then sets 700 for this one. The
    // fields still follow the version in word 0, so the window width is read although the tag is
    // older.
    EXPECT_EQ(HeaderFormatMark, 800);
    ASSERT_TRUE(ProcessChunks(image.Base(), image.Size()));
    EXPECT_EQ(HeaderFormatMark, 700);
    EXPECT_EQ(GameHeader.windowWidth, 960);
}

TEST_F(GeneralHeaderTest, WordsBeyondAShortHeaderAreAbsent)
{
    // The order starts with four rooms so that a count of 0 shows the load emptied it, not that it
    // was empty before.
    RoomOrder_Resize(4);
    // Words 0 to 11 are present, which is just enough for the major version. The fields after them
    // take the same defaults as in an older version, although word 0 says 15.
    std::vector<uint32_t> words(12);
    words[0] = 15u << 8;
    words[2] = file.TextAt(0);
    words[11] = 2;
    file.Chunk("GEN8", words);
    ASSERT_TRUE(Load(file.Bytes())) << debug.text;
    EXPECT_STREQ(GameHeader.configName, "Config");
    EXPECT_EQ(GameHeader.windowWidth, 640);
    EXPECT_EQ(GameHeader.featureMask, ~uint64_t{0});
    EXPECT_EQ(RoomOrder.count, 0);
    EXPECT_FALSE(GameHeader.hasFrameRate);
    EXPECT_TRUE(Format2Game);
}

TEST_F(GeneralHeaderTest, DamagedHeadersFailTheLoad)
{
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t value;
        const char* fault;
    };
    // Rooms start at word 33 of 46, so 13 would fit and 14 is one too many. The height 16385 is
    // likewise the first value past its limit.
    const Case cases[] = {
        {"configuration name outside the file", 2, 0x7FFFFFF0u, "the configuration name is not a text inside the file"},
        {"project name in the middle of nowhere", 10, 1u << 30, "the project name is not a text"},
        {"display name on the last byte", 25, 0, "the display name is not a text"},
        {"room order longer than the header", 32, 14, "the room order runs past the end of the chunk"},
        {"window width with the sign bit", 15, 0x80000000u, "the window size 2147483648 x 540 is outside 1 to 16384"},
        {"window width of nothing", 15, 0, "the window size 0 x 540 is outside 1 to 16384"},
        {"window height one past the largest", 16, 16385, "the window size 960 x 16385 is outside 1 to 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        debug.text.clear();
        std::vector<uint32_t> words = FullHeader(15);
        file.Chunk("GEN8", words);
        std::vector<uint8_t> bytes = file.Bytes();
        // The header is the last chunk, so its body starts 46 * 4 = 184 bytes before the end of
        // the file. The final byte is 0x41, from 30.0f as 0x41F00000, so a display name placed
        // there has no terminator inside the file.
        const uint32_t header = static_cast<uint32_t>(bytes.size()) - static_cast<uint32_t>(words.size()) * 4;
        // The last byte of the file is the frame rate's top byte, never a NUL.
        PutU32(bytes, header + c.word * 4, c.word == 25 ? static_cast<uint32_t>(bytes.size() - 1) : c.value);
        EXPECT_FALSE(Load(bytes));
        EXPECT_THAT(debug.text, HasSubstr("Corrupt game data: chunk GEN8 at offset "));
        EXPECT_THAT(debug.text, HasSubstr(c.fault));
        TearDown();
    }
}

TEST_F(GeneralHeaderTest, AHeaderWithoutItsFirstWordIsDamage)
{
    // The second byte would read as version 15, but the loader wants the whole first word before
    // it uses any of it.
    file.Chunk("GEN8", std::vector<uint8_t>{0, 15});
    EXPECT_FALSE(Load(file.Bytes()));
    EXPECT_THAT(debug.text, HasSubstr("the header holds 2 bytes, too few for its version"));
}

} // namespace

TEST_F(GeneralHeaderTest, LastIdsStartTheIdCounters)
{
    // Default hooks replace the recording ones so that the ids from the header reach the real
    // counters.
    GameLoadHooks = GameDataHooks();
    file.Chunk("GEN8", FullHeader(15));
    ASSERT_TRUE(Load(file.Bytes())) << debug.text;
    // The header stores the last id used, so the next one handed out is one higher: 100001 leads
    // to 100002.
    EXPECT_EQ(Instance_NextId(), 100002);
    EXPECT_EQ(Tile_NextId(), 10000002);
    EXPECT_EQ(TileIdCounter, 10000002);
    // The counters are global, so they are set back to keep these high ids out of later tests.
    GameIds_SetLast(0, 0);
}
