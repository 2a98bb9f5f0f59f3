// The options chunk in both layouts (packed fixtures and hand-made chunks), the
// "@@" pairs, the switches a new game keeps, the refused layout version, damaged
// chunks, and the language table.
#include "DataTestSupport.h"

#include "LanguageTable.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Each test loads a built fixture or a file assembled in memory, then compares the global state
// the load leaves behind: GameOptions, LanguageTable, SleepMargin and ErrorState. Colours are
// observed through load hooks instead, which append to the two vectors declared here. SetUp
// empties the vectors and installs the hooks, and a test that loads several times clears the
// vectors itself, since they keep growing from load to load. OptionsFile lays down its text chunk
// first, so text offsets are known before the options words that refer to them are written.
std::vector<uint32_t> g_windowColours;
std::vector<uint32_t> g_drawColours;

// The hooks record calls in order rather than keeping the last colour, so comparing with a
// one-element vector also proves that the hook ran exactly once.
GameDataHooks ColourHooks()
{
    GameDataHooks hooks;
    hooks.setWindowColour = [](uint32_t colour) { g_windowColours.push_back(colour); };
    hooks.setDrawColour = [](uint32_t colour) { g_drawColours.push_back(colour); };
    return hooks;
}

// An empty list gives 0, and naming a flag twice changes nothing, because the bits are combined
// with OR.
uint64_t Bits(std::initializer_list<OptionFlag> flags)
{
    uint64_t bits = 0;
    for (OptionFlag flag : flags)
        bits |= OptionFlag_Bit(flag);
    return bits;
}

// The switches in force when no options chunk has been applied. The refused and damaged chunks are
// compared with this set to show that they altered nothing.
const uint64_t kDefaultFlags =
    Bits({OptionFlag::ShowCursor, OptionFlag::AltEnterFullScreen, OptionFlag::Flag10, OptionFlag::Flag11,
          OptionFlag::Flag12, OptionFlag::Flag13, OptionFlag::Flag14, OptionFlag::Flag16, OptionFlag::Flag18});

std::vector<std::pair<std::string, std::string>> Constants()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int32_t i = 0; i < GameOptions.constantCount; ++i) {
        // A std::string cannot be built from a null pointer, so a missing value becomes "<null>",
        // which also keeps it apart from an empty text. The name has no such guard and must not be
        // null.
        const char* value = GameOptions.constantValues[i];
        pairs.emplace_back(GameOptions.constantNames[i], value ? value : "<null>");
    }
    return pairs;
}

// Copying the whole array lets one comparison cover all the values and their number, so adding a
// value to GameOptions breaks these expectations.
std::vector<uint32_t> Values()
{
    return std::vector<uint32_t>(std::begin(GameOptions.values), std::end(GameOptions.values));
}

// A version 15 header; majorVersion 2 makes a second-format game.
std::vector<uint32_t> Header(uint8_t version = 15, uint32_t majorVersion = 2)
{
    std::vector<uint32_t> words(44);
    // The format version is the second byte of word 0: version 15 gives 0x0F00.
    words[0] = uint32_t{version} << 8;
    words[11] = majorVersion;
    // The size may not stay zero: from version 8 on, a width or height outside 1 to 16384 fails
    // the load before the options could be judged.
    words[15] = 640; // the window size
    words[16] = 480;
    return words;
}

// A new-layout options chunk whose pairs refer to texts of a text chunk placed first.
class OptionsFile {
public:
    explicit OptionsFile(const std::vector<std::string>& texts) { m_file.TextChunk(texts); }
    uint32_t Text(size_t index) const { return m_file.TextAt(index); }

    // Chunks are added to a copy, so one OptionsFile can produce many files without piling up
    // chunks, and offsets from Text stay right because the text chunk keeps its place. The header
    // goes before the options because their reading depends on its version and major version.
    std::vector<uint8_t> Bytes(const std::vector<uint8_t>& options, const std::vector<uint32_t>& header = Header())
    {
        DataFile file = m_file;
        return file.Chunk("GEN8", header).Chunk("OPTN", options).Bytes();
    }
    // Most chunks are whole words; the byte overload remains for a chunk that ends in the middle
    // of one.
    std::vector<uint8_t> Bytes(const std::vector<uint32_t>& options, const std::vector<uint32_t>& header = Header())
    {
        return Bytes(WordBytes(options), header);
    }

    static std::vector<uint32_t> NewLayout(const std::vector<uint32_t>& pairs)
    {
        std::vector<uint32_t> words(16);
        // All ones in word 0 selects the new layout; a chunk starting with another value is read
        // as the old one. Of the remaining words, the tests change word 2 (flags), word 13 (the
        // option text) and word 15 (the pair count).
        words[0] = 0xFFFFFFFFu;
        words[1] = 2;
        // Two words make a pair, name then value, so four words give a count of 2. An odd word at
        // the end would not be counted.
        words[15] = static_cast<uint32_t>(pairs.size() / 2);
        words.insert(words.end(), pairs.begin(), pairs.end());
        return words;
    }

private:
    DataFile m_file;
};

class GameOptionsTest : public GameDataTest {
protected:
    // The vectors are globals that outlive a test, so colours from an earlier one would otherwise
    // show up here.
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_windowColours.clear();
        g_drawColours.clear();
        GameLoadHooks = ColourHooks();
    }
};

TEST_F(GameOptionsTest, NewLayoutFixtureSetsEveryOptionAndKeepsItsConstants)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("options_new.win")));
    EXPECT_EQ(debug.text, "");
    // Second-format games force the collision tree and the older bounding boxes.
    EXPECT_EQ(GameOptions.flags,
              Bits({OptionFlag::AudioEngine, OptionFlag::ShowCursor, OptionFlag::SetDisplayMode,
                    OptionFlag::FreezeOnLostFocus, OptionFlag::EveryErrorAborts, OptionFlag::Flag23, OptionFlag::Flag25,
                    OptionFlag::UnrestrictedFileNames, OptionFlag::CollisionTree, OptionFlag::OlderBoundingBoxes}));
    // 4235519 is 0x40A0FF, the same number that reaches the draw colour hook below. The window
    // colour is also stored as the second value, while the draw colour is seen through its hook
    // alone.
    EXPECT_EQ(Values(), (std::vector<uint32_t>{7, 4235519, 2, 3, 1, 0, 0, 0, 1}));
    EXPECT_STREQ(GameOptions.text, "option text");
    EXPECT_EQ(g_windowColours, std::vector<uint32_t>{4235519});
    EXPECT_EQ(g_drawColours, std::vector<uint32_t>{0x40A0FF});
    EXPECT_EQ(SleepMargin, 4);
    EXPECT_TRUE(ErrorState.everyErrorAborts);
    // The version constants are used twice: they stay in the list as texts and are also parsed
    // into versionMajor and versionMinor. Pairs whose "@@" name is recognised do not appear here.
    const std::vector<std::pair<std::string, std::string>> constants = {
        {"MAX_SEEDS", "12"}, {"VersionMajor", "3"}, {"VersionMinor", "14"}, {"debug_build", "<null>"}};
    EXPECT_EQ(Constants(), constants);
    EXPECT_EQ(GameOptions.versionMajor, 3);
    EXPECT_EQ(GameOptions.versionMinor, 14);

    // The counts are asserted, not just expected, because the lines below index the arrays and
    // must not run on a shorter table.
    ASSERT_EQ(LanguageTable.languageCount, 2);
    ASSERT_EQ(LanguageTable.entryCount, 2);
    EXPECT_EQ(LanguageTable.current, 0);
    EXPECT_STREQ(LanguageTable.entryNames[0], "greeting");
    EXPECT_STREQ(LanguageTable.entryNames[1], "farewell");
    EXPECT_STREQ(LanguageTable.languages[0].name, "English");
    EXPECT_STREQ(LanguageTable.languages[0].region, "GB");
    EXPECT_STREQ(LanguageTable.languages[0].texts[1], "Goodbye");
    EXPECT_STREQ(LanguageTable.languages[1].name, "Deutsch");
    // A language without a text for an entry holds null there; the loader does not fill in the
    // text of the first language.
    EXPECT_STREQ(LanguageTable.languages[1].texts[0], "Hallo");
    EXPECT_EQ(LanguageTable.languages[1].texts[1], nullptr);
}

TEST_F(GameOptionsTest, OldLayoutFixtureReadsItsWordsAndLeavesTheNewSwitches)
{
    // These three are set beforehand to show the difference: the old layout leaves CollisionTree
    // alone but writes flags 24 and 25 as false.
    GameOptions.flags |= Bits({OptionFlag::CollisionTree, OptionFlag::Flag24, OptionFlag::Flag25});
    // Both passes load the same file, and StartFullScreen is the one flag expected to differ,
    // because running in a window suppresses it.
    for (const bool inAWindow : {false, true}) {
        SCOPED_TRACE(inAWindow);
        InAWindow = inAWindow;
        g_drawColours.clear();
        ASSERT_TRUE(Load(ReadBuiltFixture("options_old.win")));
        // Flag 23 is read from header version 5 on; flags 24 and 25 become false.
        uint64_t expected = Bits({OptionFlag::AltEnterFullScreen, OptionFlag::Flag16, OptionFlag::Flag23,
                                  OptionFlag::CollisionTree});
        if (!inAWindow)
            expected |= OptionFlag_Bit(OptionFlag::StartFullScreen);
        EXPECT_EQ(GameOptions.flags, expected);
        const std::vector<uint32_t> values = {100, 255, 1, 7, 5, 0, 0, 0, 0};
        EXPECT_EQ(Values(), values);
        EXPECT_EQ(GameOptions.text, nullptr);
        // The literal is octal here too: 3 * 64 + 7 * 8 + 7 = 255.
        EXPECT_EQ(g_drawColours, std::vector<uint32_t>{0377});
        EXPECT_EQ(SleepMargin, 6); // the later of two pairs
        EXPECT_EQ(Constants(), (std::vector<std::pair<std::string, std::string>>{{"lives_start", "3"}}));
        // Two languages without entries: no table.
        EXPECT_EQ(LanguageTable.languageCount, 0);
        EXPECT_EQ(LanguageTable.entryCount, 0);
        EXPECT_EQ(LanguageTable.current, -1);
    }
}

TEST_F(GameOptionsTest, RefusedLayoutVersionLeavesEveryDefault)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("options_refused.win"))); // a loader's failure does not fail the load
    EXPECT_EQ(GameOptions.flags, kDefaultFlags);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{100, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(GameOptions.constantCount, 0);
    // The window colour hook is not called even with the default colour, so a refused chunk has no
    // effect outside GameOptions either.
    EXPECT_TRUE(g_windowColours.empty());
}

TEST_F(GameOptionsTest, ANewGameStartsFromTheDefaultsButKeepsSomeSwitches)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("options_new.win")));
    ASSERT_TRUE(Load(ReadBuiltFixture("basic_game.win")));
    // Of the ten flags the first game had, SetDisplayMode, FreezeOnLostFocus and EveryErrorAborts
    // are dropped, ShowCursor is a default anyway, and the six listed here carry over. A test that
    // loads twice must allow for them.
    EXPECT_EQ(GameOptions.flags,
              kDefaultFlags | Bits({OptionFlag::AudioEngine, OptionFlag::Flag23, OptionFlag::Flag25,
                                    OptionFlag::UnrestrictedFileNames, OptionFlag::CollisionTree,
                                    OptionFlag::OlderBoundingBoxes}));
    EXPECT_EQ(Values(), (std::vector<uint32_t>{100, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(GameOptions.text, nullptr);
    EXPECT_EQ(GameOptions.constantCount, 0);
    // The parsed version number survives although the constant it came from is gone.
    EXPECT_EQ(GameOptions.versionMajor, 3);
    EXPECT_FALSE(ErrorState.everyErrorAborts);
    // The language table is not reset by the chunk loop: only a new chunk replaces it.
    EXPECT_EQ(LanguageTable.languageCount, 2);
}

TEST_F(GameOptionsTest, DrawColourIsReadWithTheBaseItsPrefixGives)
{
    struct Case {
        const char* text;
        uint32_t colour;
    };
    // Leading blanks and a sign are accepted, and reading stops at the first character that does
    // not fit: "12abc" gives 12, and "08" gives 0 because 8 is no octal digit. A minus sign
    // negates modulo 2^32, so "-4294967295" becomes 1. Larger numbers stop at 0xFFFFFFFF instead
    // of wrapping.
    const Case cases[] = {
        {"0x40A0FF", 0x40A0FF}, {"0XFF", 0xFF},      {"0377", 255},          {"255", 255},
        {"  12", 12},           {"+7", 7},           {"-1", 0xFFFFFFFFu},    {"-4294967295", 1},
        {"4294967295", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu}, {"0x1FFFFFFFF", 0xFFFFFFFFu},
        {"12abc", 12},          {"abc", 0},          {"", 0},                {"- 5", 0},
        {"08", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_drawColours.clear();
        // The third text becomes a constant without a value, since offset 0 stands for no text. It
        // shows that the colour pair is taken out of the list while the pair after it is kept.
        OptionsFile file({"@@DrawColour", c.text, "kept"});
        ASSERT_TRUE(Load(file.Bytes(OptionsFile::NewLayout({file.Text(0), file.Text(1), file.Text(2), 0}))));
        // One call is expected in every row, so a text without digits still sets colour 0 rather
        // than being skipped.
        EXPECT_EQ(g_drawColours, std::vector<uint32_t>{c.colour});
        EXPECT_EQ(Constants(), (std::vector<std::pair<std::string, std::string>>{{"kept", "<null>"}}));
    }
    // Names compare exactly; a pair without a name is a constant with an empty name.
    g_drawColours.clear();
    OptionsFile file({"@@drawcolour", "5"});
    ASSERT_TRUE(Load(file.Bytes(OptionsFile::NewLayout({file.Text(0), file.Text(1), 0, file.Text(1)}))));
    EXPECT_TRUE(g_drawColours.empty());
    EXPECT_EQ(Constants(), (std::vector<std::pair<std::string, std::string>>{{"@@drawcolour", "5"}, {"", "5"}}));
}

TEST_F(GameOptionsTest, FlagTwentyThreeNeedsHeaderVersionFive)
{
    // With word 0 at zero this is an old-layout chunk, and word 34 carries flag 23. It needs all
    // 36 words: the damaged cases below show 35 being refused.
    std::vector<uint32_t> old(36);
    old[34] = 1;
    for (const uint8_t version : {4, 5}) {
        SCOPED_TRACE(int(version));
        OptionsFile file({});
        ASSERT_TRUE(Load(file.Bytes(old, Header(version, 1))));
        EXPECT_EQ(GameOptions_Flag(OptionFlag::Flag23), version >= 5);
        std::vector<uint32_t> bits = OptionsFile::NewLayout({});
        bits[2] = 1u << 23;
        // Flag 23 is carried from one load to the next, so without this reset the first load could
        // satisfy the check on the second. The same holds for CollisionTree.
        GameOptions.flags = 0;
        ASSERT_TRUE(Load(file.Bytes(bits, Header(version, 1))));
        EXPECT_EQ(GameOptions_Flag(OptionFlag::Flag23), version >= 5);
        EXPECT_FALSE(GameOptions_Flag(OptionFlag::CollisionTree)); // not a second-format game
    }
}

TEST_F(GameOptionsTest, DamagedChunksFailTheLoadAndChangeNothing)
{
    OptionsFile texts({"NAME", "VALUE"});
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* fault;
    };
    std::vector<Case> cases;
    cases.push_back({"pairs past the end", OptionsFile::NewLayout({texts.Text(0), texts.Text(1)}), "constant pairs run past"});
    // At 8 bytes a pair, 0x20000000 pairs take exactly 2^32 bytes, which is 0 in 32-bit
    // arithmetic. The size check must be done in a wider type to notice it.
    cases.back().words[15] = 0x20000000;
    cases.push_back({"pair text outside the file", OptionsFile::NewLayout({texts.Text(0), 0x7FFFFFF0}),
                     "constant pair 0 refers to a text outside the file"});
    cases.push_back({"option text outside the file", OptionsFile::NewLayout({}), "the option text"});
    // This offset lies 16 bytes below 2^32, so adding a small length to it in 32 bits would wrap
    // round to the start of the file.
    cases.back().words[13] = 0xFFFFFFF0;
    cases.push_back({"new layout cut short", {0xFFFFFFFFu, 2, 1, 0}, "too few for its layout"});
    cases.push_back({"old layout cut short", std::vector<uint32_t>(35, 1), "too few for its layout"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug.text.clear();
        EXPECT_FALSE(Load(texts.Bytes(c.words)));
        EXPECT_THAT(debug.text, HasSubstr("Corrupt game data: chunk OPTN"));
        EXPECT_THAT(debug.text, HasSubstr(c.fault));
        // The flags word in the new-layout rows is not the default set, so a loader that stored it
        // before checking the pairs and texts would be caught here.
        EXPECT_EQ(GameOptions.flags, kDefaultFlags);
        EXPECT_EQ(GameOptions.constantCount, 0);
        EXPECT_TRUE(g_windowColours.empty());
    }
    debug.text.clear();
    // Two bytes cannot hold the word that chooses between the layouts, so the failure comes before
    // either layout's length is considered.
    EXPECT_FALSE(Load(texts.Bytes(std::vector<uint8_t>{0xFF, 0xFF})));
    EXPECT_THAT(debug.text, HasSubstr("the chunk is too short for its layout word"));
}

TEST_F(GameOptionsTest, DamagedLanguageTablesLeaveNoTable)
{
    DataFile base;
    base.TextChunk({"entry", "text"});
    const uint32_t entry = base.TextAt(0);
    const uint32_t text = base.TextAt(1);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* fault;
    };
    // After a leading word come the language count, the entry count, the entry names, and one
    // block per language of name, region and texts. Two languages of one entry need 3 + 1 + 2 * 3
    // = 10 words, and the second row has 7. In the first row the blocks alone come to about 2^62
    // words, far beyond 32 bits.
    const Case cases[] = {
        {"counts far past the end", {0, 0x7FFFFFFF, 0x7FFFFFFF, entry}, "languages of 2147483647 entries run past"},
        {"one language block short", {0, 2, 1, entry, text, text, text}, "run past the end of the chunk"},
        {"text outside the file", {0, 1, 1, entry, text, 0x7FFFFFF0, text}, "word 5 refers to a text outside the file"},
        {"counts cut off", {0, 1}, "too short for its counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug.text.clear();
        DataFile file = base;
        EXPECT_FALSE(Load(file.Chunk("LANG", c.words).Bytes()));
        EXPECT_THAT(debug.text, HasSubstr(c.fault));
        EXPECT_EQ(LanguageTable.languageCount, 0);
        EXPECT_EQ(LanguageTable.languages, nullptr);
        EXPECT_EQ(LanguageTable.current, -1);
    }
    DataFile file = base;
    // Offset 0 means an absent text, not a damaged one, so the name and the single text load as
    // null beside a region that is present.
    ASSERT_TRUE(Load(file.Chunk("LANG", std::vector<uint32_t>{0, 1, 1, entry, 0, text, 0}).Bytes()));
    EXPECT_EQ(LanguageTable.languages[0].name, nullptr);
    EXPECT_STREQ(LanguageTable.languages[0].region, "text");
    EXPECT_EQ(LanguageTable.languages[0].texts[0], nullptr);
}

} // namespace
