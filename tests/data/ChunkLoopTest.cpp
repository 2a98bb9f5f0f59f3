// The container and both chunk walks: progress lines in order, the dispatch of
// known, ignored and unknown tags, and a damaged container failing the load.
#include "DataTestSupport.h"

#include "ChunkTags.h"
#include "RoomOrder.h"
#include "StringTable.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Feeds containers, one packed fixture and many built in memory, through the pre-pass
// ReadHeaderChunks and the main walk ProcessChunks, mostly by way of Load, which runs both. What
// happened is read from three places: g_events, filled by the recording hooks, the progress and
// debug texts of the test fixture, and the loader's global state. Hooks must be assigned to
// GameLoadHooks before the load. g_events outlives a test, so SetUp empties it.
std::vector<std::string> g_events;

void Record(const char* event)
{
    g_events.push_back(event);
}

// The hooks record their calls; so does a built-in group, which the pre-pass
// registers once it has read the general header.
GameDataHooks RecordingHooks()
{
    // The event name depends on GameHeader at the moment of the call, so registering before the
    // header is read shows up as plain "builtins".
    BuiltinGroup_Install(BuiltinGroup::Game, [] { Record(GameHeader.version ? "builtins after header" : "builtins"); });
    GameDataHooks hooks;
    hooks.clearLegacySounds = [] { Record("clear sounds"); };
    hooks.resetCameras = [] { Record("cameras"); };
    hooks.makeGlobalObject = [] { Record("global object"); };
    hooks.makeResourceNameObject = [] { Record("resource names"); };
    hooks.loadShaders = [](const ChunkBody& body) {
        // The tests' shader chunks hold one word; a body of another length is recorded under a
        // different name and fails the comparison of events.
        Record(body.Length() == 4 ? "shaders" : "shaders?");
        return ChunkStatus::Loaded;
    };
    hooks.loadEmbeddedImages = [](const ChunkBody&) {
        // Failed is returned on purpose: EmptyRepeatedAndIgnoredChunks expects the load to succeed
        // all the same.
        Record("embedded images");
        return ChunkStatus::Failed;
    };
    hooks.createParticleTextures = [] { Record("particle textures"); };
    return hooks;
}

// A version 15 header of a second-format game without rooms.
std::vector<uint32_t> SmallHeader(uint32_t flags = 0)
{
    std::vector<uint32_t> words(44);
    // The version sits in the second byte of the first word: 15 << 8 is 0x0F00.
    words[0] = 15u << 8;
    words[11] = 2;
    words[15] = 320;
    words[16] = 200;
    words[17] = flags;
    return words;
}

class ChunkLoopTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_events.clear();
    }
};

TEST_F(ChunkLoopTest, PackedFixtureLoadsWithEveryProgressLineInOrder)
{
    const std::vector<uint8_t> file = ReadBuiltFixture("basic_game.win");
    // Stops the test if the fixture is absent or has no chunks, before offsets into it are read.
    ASSERT_GT(file.size(), 8u);
    GameLoadHooks = RecordingHooks();
    ASSERT_TRUE(Load(file));

    // These lines up to ID_STRG come from the pre-pass; "initialise everything!" opens the main
    // walk.
    std::string expected = "Get Header Information\nInitKZLFunctions\nID_STRG\ninitialise everything!\n";
    // gamepack writes the header, empty lists, then the string table last.
    size_t at = 8;
    // A chunk is a four-byte tag, a four-byte length and the body, so the next one starts 8 +
    // length further on: a chunk at 8 with a 4-byte body is followed by one at 20.
    while (at < file.size()) {
        const uint32_t length = GetU32(file, at + 4);
        expected += "Process Chunk: " + std::string(file.begin() + at, file.begin() + at + 4) + "   " +
                    std::to_string(length) + "\n";
        at += 8 + length;
    }
    EXPECT_EQ(progress.text, expected);
    EXPECT_THAT(progress.text, HasSubstr("Process Chunk: GEN8   "));
    EXPECT_EQ(debug.text, "");
    // The built-in group registers in the pre-pass, ahead of the resets, and the resource names
    // come after the chunks.
    const std::vector<std::string> events = {"builtins after header", "clear sounds", "cameras", "global object",
                                             "shaders", "resource names"};
    EXPECT_EQ(g_events, events);

    // The fixture's manifest (tests/fixtures/basic_game/game.json).
    EXPECT_EQ(GameHeader.version, 15);
    EXPECT_EQ(GameHeader.debuggerDisabled, 1);
    EXPECT_STREQ(GameHeader.configName, "Default");
    EXPECT_STREQ(GameHeader.projectName, "BasicGame");
    EXPECT_STREQ(GameHeader.displayName, "Basic Game");
    EXPECT_EQ(GameHeader.gameId, 4242);
    EXPECT_EQ(GameHeader.lastInstanceId, 100050);
    EXPECT_EQ(GameHeader.lastTileId, 10000020);
    EXPECT_EQ(GameHeader.windowWidth, 960);
    EXPECT_EQ(GameHeader.windowHeight, 540);
    EXPECT_EQ(GameHeader.windowFlags, 0x8020u);
    EXPECT_TRUE(GameHeader.collectorEnabled);
    EXPECT_EQ(GameHeader.featureMask, 0x0200000000000004u);
    EXPECT_EQ(SteamAppId, 480u);
    EXPECT_TRUE(GameHeader.hasFrameRate);
    EXPECT_EQ(GameHeader.frameRate, 50.0);
    ASSERT_EQ(RoomOrder.count, 3);
    // The order 0, 2, 1 differs from plain counting, so a loader that stored positions instead of
    // the listed rooms would fail.
    EXPECT_EQ(RoomOrder.rooms[0], 0);
    EXPECT_EQ(RoomOrder.rooms[1], 2);
    EXPECT_EQ(RoomOrder.rooms[2], 1);
    EXPECT_EQ(HeaderFormatMark, 800);
    EXPECT_TRUE(NewCodeLayout);
    EXPECT_TRUE(Format2Game);
    // "Default" is both a manifest string and the header's config name and is stored once.
    ASSERT_EQ(StringTable_Count(), 5u); // the manifest's three, then the header's texts not among them
    EXPECT_STREQ(StringTable_Get(0), "first");
    EXPECT_STREQ(StringTable_Get(1), "Default");
    EXPECT_STREQ(StringTable_Get(2), "third");
    EXPECT_STREQ(StringTable_Get(3), "BasicGame");
    // Index 5 is one past the last entry and gives null.
    EXPECT_EQ(StringTable_Get(5), nullptr);
}

TEST_F(ChunkLoopTest, PackedFixtureWithAnAddedUnknownChunkFailsToLoad)
{
    std::vector<uint8_t> file = ReadBuiltFixture("basic_game.win");
    ASSERT_GT(file.size(), 8u);
    const std::vector<uint8_t> extra = {'X', 'T', 'R', 'A', 4, 0, 0, 0, 1, 2, 3, 4};
    file.insert(file.end(), extra.begin(), extra.end());
    // The length word at offset 4 counts the bytes after the 8-byte container header. Without this
    // update the load would fail on the container and never reach the added chunk.
    PutU32(file, 4, static_cast<uint32_t>(file.size() - 8));
    EXPECT_FALSE(Load(file));
    // The message prints the tag word as a signed number, hence the cast to int32_t.
    EXPECT_EQ(debug.text, "unknown Chunk XTRA:" + std::to_string(int32_t(ChunkTag_Word("XTRA"))) + "\n");
    EXPECT_THAT(progress.text, testing::EndsWith("Process Chunk: XTRA   4\n"));
    // The header stays loaded although the load as a whole reports failure.
    EXPECT_STREQ(GameHeader.projectName, "BasicGame");
}

TEST_F(ChunkLoopTest, PrePassReadsOnlyItsChunksAndRegistersBuiltinsAfterTheHeader)
{
    // CODE stands before GEN8 to show that the pre-pass follows file order. SPRT and the unknown
    // ZZZZ should leave no trace in either text.
    DataFile file;
    file.Chunk("SPRT", std::vector<uint32_t>{0})
        .Chunk("CODE", std::vector<uint32_t>{0})
        .Chunk("GEN8", SmallHeader())
        .Chunk("ZZZZ", std::vector<uint32_t>{1})
        .Chunk("VARI", std::vector<uint32_t>(8))
        .StringTable({"a"});
    GameLoadHooks = RecordingHooks();
    const Image image(file.Bytes());
    // Calls the pre-pass alone, so no reset events and no "Process Chunk" lines may appear.
    EXPECT_TRUE(ReadHeaderChunks(image.Base(), image.Size()));
    EXPECT_EQ(progress.text, "Code_Load()\nGet Header Information\nInitKZLFunctions\nVARI_Load()\n"
                             "got 0 global variables\ngot 2 instance variables\ngot 0 local variables\nID_STRG\n");
    EXPECT_EQ(g_events, std::vector<std::string>{"builtins after header"});
    EXPECT_TRUE(GameHasCodeChunk);
    EXPECT_EQ(debug.text, "");
}

TEST_F(ChunkLoopTest, UnknownTagFailsTheLoadButTheWalkGoesOn)
{
    DataFile file;
    // GLOB follows the unknown ABCD, so its list can only be filled if the walk continues. Its
    // three words are the count 2 and the entries 5 and 9, making the 12 bytes seen in the
    // progress text.
    file.Chunk("GEN8", SmallHeader())
        .Chunk("ABCD", std::vector<uint32_t>{7, 8})
        .Chunk("GLOB", std::vector<uint32_t>{2, 5, 9})
        .Chunk("QQQQ", std::vector<uint8_t>{}); // empty: passed over before the tag is looked at
    EXPECT_FALSE(Load(file.Bytes()));
    EXPECT_EQ(debug.text, "unknown Chunk ABCD:" + std::to_string(int32_t(ChunkTag_Word("ABCD"))) + "\n");
    EXPECT_THAT(progress.text, HasSubstr("Process Chunk: ABCD   8\nProcess Chunk: GLOB   12\n"
                                         "Process Chunk: QQQQ   0\n"));
    EXPECT_EQ(GlobalInitCodeList.count, 2u);
    EXPECT_EQ(CodeIndexList_Get(GlobalInitCodeList, 1), 9);
}

TEST_F(ChunkLoopTest, DamagedContainersFailTheLoad)
{
    // In these bytes the container length is at offset 4, the GEN8 tag at 8 and the GEN8 length at
    // 12. The cases below patch those offsets.
    const std::vector<uint8_t> good = DataFile().Chunk("GEN8", SmallHeader()).Chunk("GLOB", std::vector<uint32_t>{0}).Bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    std::vector<Case> cases;
    cases.push_back({"length word one short", good, "the length word"});
    PutU32(cases.back().bytes, 4, GetU32(good, 4) - 1);
    // The copied length word still describes the full file, but the expected fault is the size.
    cases.push_back({"only the container header", std::vector<uint8_t>(good.begin(), good.begin() + 8), "too few"});
    cases.push_back({"chunk length past the end", good, "its length 4294967295 runs past the end"});
    // Added to the body offset 16 in 32 bits, this length would wrap round to 15 and seem to fit,
    // so the bounds check has to survive overflow.
    PutU32(cases.back().bytes, 12, 0xFFFFFFFFu);
    cases.push_back({"half a chunk header at the end", good, "too few for a chunk header"});
    cases.back().bytes.insert(cases.back().bytes.end(), {'G', 'L', 'O'});
    // The container length is brought up to date so that the three stray bytes are the only fault
    // left.
    PutU32(cases.back().bytes, 4, static_cast<uint32_t>(cases.back().bytes.size() - 8));

    // A compiled game with one variable reference, which the binding after a
    // failed walk leaves alone.
    CompiledVariableRef probe{"probe", 7};
    // The list of references ends with a null pointer.
    CompiledVariableRef* variables[] = {&probe, nullptr};
    CompiledCodeDescriptor descriptor{};
    descriptor.variables = variables;
    CompiledCode_Install(&descriptor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both texts, the events and the probe are shared by all cases, so they are reset each
        // time to keep one case from passing on the results of another.
        debug.text.clear();
        progress.text.clear();
        GameLoadHooks = RecordingHooks();
        g_events.clear();
        probe.id = 7;
        EXPECT_FALSE(Load(c.bytes));
        EXPECT_THAT(debug.text, HasSubstr("Corrupt game data: "));
        EXPECT_THAT(debug.text, HasSubstr(c.fault));
        // The resets before the walk still run.
        EXPECT_EQ(g_events.back(), "global object");
        EXPECT_EQ(probe.id, 7);
    }
}

TEST_F(ChunkLoopTest, ChunksBeforeTheDamageAreLoadedAndTheWalkStopsThere)
{
    DataFile file;
    file.Chunk("GLOB", std::vector<uint32_t>{1, 3}).Chunk("KZEN", std::vector<uint32_t>{1, 4});
    std::vector<uint8_t> bytes = file.Chunk("TPAG", std::vector<uint32_t>{0}).Bytes();
    // GLOB takes 8 bytes of header and 8 of body from offset 8, so KZEN starts at 24 and its body,
    // which begins with the count, at 32.
    PutU32(bytes, 32, 9); // KZEN's count: nine entries in an 8-byte body
    EXPECT_FALSE(Load(bytes));
    EXPECT_EQ(debug.text, "Corrupt game data: chunk KZEN at offset 24: the code list of 9 entries runs past the end of the chunk\n");
    EXPECT_EQ(CodeIndexList_Get(GlobalInitCodeList, 0), 3);
    // The list is refused as a whole; no part of the nine entries is kept.
    EXPECT_EQ(GameEndCodeList.count, 0u);
    // A chunk's progress line is written when the walk reaches it, so the missing tag shows that
    // the walk ended at KZEN.
    EXPECT_EQ(progress.text.find("TPAG"), std::string::npos);
}

TEST_F(ChunkLoopTest, NullImageFailsAfterTheResets)
{
    GameLoadHooks = RecordingHooks();
    // Calls the main walk directly, without the pre-pass, so neither header lines nor the built-in
    // group appear. The size of 100 does not matter once the image is null.
    EXPECT_FALSE(ProcessChunks(nullptr, 100));
    EXPECT_EQ(progress.text, "initialise everything!\n");
    EXPECT_EQ(g_events, (std::vector<std::string>{"clear sounds", "global object"}));
}

TEST_F(ChunkLoopTest, EmptyRepeatedAndIgnoredChunks)
{
    DataFile file;
    file.Chunk("FORM", std::vector<uint8_t>{}) // an unknown tag of length 0 is never looked up
        .Chunk("GLOB", std::vector<uint8_t>{})
        .Chunk("GLOB", std::vector<uint32_t>{1, 11})
        .Chunk("GLOB", std::vector<uint32_t>{2, 21, 22})
        .Chunk("HELP", std::vector<uint32_t>{1, 2, 3})
        .Chunk("TPAG", std::vector<uint32_t>{2, 0, 0})
        .Chunk("SHDR", std::vector<uint32_t>{0})
        .Chunk("EMBI", std::vector<uint32_t>{1, 0});
    std::vector<uint8_t> bytes = file.Bytes();
    std::memcpy(bytes.data(), "MROF", 4); // neither walk reads the container tag
    GameLoadHooks = RecordingHooks();
    EXPECT_TRUE(Load(bytes));
    EXPECT_EQ(debug.text, "");
    EXPECT_THAT(progress.text, HasSubstr("Process Chunk: FORM   0\nProcess Chunk: GLOB   0\n"));
    // Both non-empty lists were handed over in file order: the last one stays.
    EXPECT_EQ(GlobalInitCodeList.count, 2u);
    EXPECT_EQ(CodeIndexList_Get(GlobalInitCodeList, 0), 21);
    // The list holds entries 0 and 1, and an index past them gives -1.
    EXPECT_EQ(CodeIndexList_Get(GlobalInitCodeList, 2), -1);
    // Twelve bytes are the whole body: the count word as well as the two entries.
    EXPECT_EQ(TexturePageEntryList.Length(), 12u);
    // A loader's own failure changes nothing; the particle textures follow "EMBI".
    EXPECT_EQ(g_events, (std::vector<std::string>{"clear sounds", "global object", "shaders", "embedded images",
                                                  "particle textures"}));
}

TEST_F(ChunkLoopTest, ALoaderReportingDamageStopsTheWalk)
{
    GameDataHooks hooks;
    hooks.loadSounds = [](const ChunkBody& body) {
        // GameData_Corrupt takes the tag and offset for its message from the body and returns the
        // status that ends the walk. A loader that returns ChunkStatus::Failed lets the walk go
        // on.
        return GameData_Corrupt(body, "sound %d is damaged", 3);
    };
    GameLoadHooks = hooks;
    DataFile file;
    file.Chunk("SOND", std::vector<uint32_t>{0}).Chunk("GLOB", std::vector<uint32_t>{1, 1});
    EXPECT_FALSE(Load(file.Bytes()));
    EXPECT_EQ(debug.text, "Corrupt game data: chunk SOND at offset 8: sound 3 is damaged\n");
    // GLOB comes after the damaged chunk, so its one entry must not have been loaded.
    EXPECT_EQ(GlobalInitCodeList.count, 0u);
}

TEST_F(ChunkLoopTest, ListsWhoseCountLeavesTheChunkAreDamage)
{
    for (const char* tag : {"TPAG", "GLOB", "STRG"}) {
        SCOPED_TRACE(tag);
        debug.text.clear();
        // 0x40000001 entries of four bytes make 0x100000004 bytes, which 32-bit arithmetic cuts to
        // 4. That would fit the 8-byte body, so the count has to be checked without such a wrap.
        EXPECT_FALSE(Load(DataFile().Chunk(tag, std::vector<uint32_t>{0x40000001u, 0}).Bytes()));
        EXPECT_THAT(debug.text, HasSubstr(std::string("Corrupt game data: chunk ") + tag + " at offset 8: "));
    }
}

TEST_F(ChunkLoopTest, EveryListedTagIsDispatchedWithoutComplaint)
{
    DataFile file;
    file.Chunk("GEN8", SmallHeader());
    // Builds one file from the loader's own tag list, so a tag added to that list is tested here
    // without further work, provided that a body of one zero word is sound for it. Otherwise it
    // needs its own size below.
    for (size_t i = 0; i < kChunkTagCount; ++i) {
        const std::string tag = kChunkTagNames[i];
        // The smallest sound body of each: an empty list, an old-layout options
        // chunk without pairs, a language table without languages, variable
        // counts with no records.
        const size_t words = tag == "OPTN" ? 36 : tag == "LANG" ? 3 : tag == "VARI" ? 8 : 1;
        if (tag != "GEN8" && tag != "GEN7" && tag != "GENL")
            file.Chunk(tag.c_str(), std::vector<uint32_t>(words));
    }
    EXPECT_TRUE(Load(file.Bytes()));
    // An unknown tag or a damaged chunk would each have written a line here.
    EXPECT_EQ(debug.text, "");
}

} // namespace
