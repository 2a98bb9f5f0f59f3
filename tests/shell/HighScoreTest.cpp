// The high-score table: its order, its file written through the save area and read
// back, and damaged files that load nothing or stop at the damage.
#include "HighScore.h"

#include "Console.h"
#include "FileAreas.h"
#include "lib/ReadFaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The four bytes of n, lowest first, as the table file stores its numbers: 300 becomes 2C 01 00
// 00.
std::string Word(uint32_t n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

class HighScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char base[] = "/tmp/hiscore_XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_root = base;
        // The slash belongs to the prefix, which together with the file's name must give the path
        // File() returns.
        FileAreas_SetSavePrePend((m_root.string() + "/").c_str());
        HighScore_ResetForm();
        HighScore_Clear();
    }
    void TearDown() override
    {
        FileAreas_SetSavePrePend("");
        std::filesystem::remove_all(m_root);
    }
    std::filesystem::path File() const { return m_root / "hiscore.dat"; }
    std::string ReadFile() const
    {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test loads it.
    void WriteFile(const std::string& bytes) const { std::ofstream(File(), std::ios::binary) << bytes; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // Places count from 1, so the vectors returned here are one lower: place 1 is element 0.
        for (int32_t place = 1; place <= kHighScoreEntries; ++place)
            names.emplace_back(HighScore_GetName(place));
        return names;
    }
    std::vector<int32_t> Scores() const
    {
        std::vector<int32_t> scores;
        for (int32_t place = 1; place <= kHighScoreEntries; ++place)
            scores.push_back(HighScore_GetValue(place));
        return scores;
    }

    std::filesystem::path m_root;
};

TEST_F(HighScoreTest, EqualScoresStayAboveAndAnEleventhPushesTheLowestOut)
{
    HighScore_Add("a", 10);
    HighScore_Add("b", 10);
    EXPECT_EQ(HighScore_GetName(1), std::string("a"));
    // The later of two equal scores goes below the earlier one.
    EXPECT_EQ(HighScore_GetName(2), std::string("b"));
    EXPECT_EQ(HighScore_GetName(3), std::string("<nobody>"));

    // A cleared table takes no score of 0 or below.
    HighScore_Clear();
    // Reset by hand, so that the check below shows whether the two refused scores set it.
    HighScores.changed = false;
    HighScore_Add("zero", 0);
    HighScore_Add("negative", -5);
    EXPECT_EQ(Scores(), std::vector<int32_t>(10, 0));
    EXPECT_FALSE(HighScores.changed);

    for (int32_t score : {50, 20, 90, 70, 10, 30, 60, 80, 40, 100})
        HighScore_Add(("p" + std::to_string(score)).c_str(), score);
    EXPECT_EQ(Scores(), (std::vector<int32_t>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10}));
    HighScore_Add("p55", 55);
    // 55 goes in at place 6 between 60 and 50, the lower scores move down one, and the 10 falls
    // off the end.
    EXPECT_EQ(Scores(), (std::vector<int32_t>{100, 90, 80, 70, 60, 55, 50, 40, 30, 20}));
    EXPECT_EQ(HighScore_GetName(6), std::string("p55"));
    HighScore_Add("low", 5);
    // 5 is below the lowest of a full table, so nothing changes.
    EXPECT_EQ(HighScore_GetValue(10), 20);
    EXPECT_TRUE(HighScores.changed);
    // Places outside 1 to 10 answer with an empty name and a score of 0.
    EXPECT_EQ(HighScore_GetName(0), std::string(""));
    EXPECT_EQ(HighScore_GetValue(11), 0);
}

TEST_F(HighScoreTest, NamesArePaddedWithF0ToWholeWordsAndTheLengthWordIsTheFileSize)
{
    HighScore_Add("abc", 7);
    HighScore_Add("four", 5);
    HighScore_Final();
    const std::string bytes = ReadFile();
    // The length word starts as 0 and is filled in once the whole text is built.
    std::string expected = "HISC" + Word(0);
    // "abc" is stored with its true length 3 and one padding byte. "four" and "<nobody>" already
    // fill whole words and get none.
    expected += Word(3) + "abc\xF0" + Word(7);
    expected += Word(4) + "four" + Word(5);
    for (int32_t i = 2; i < 10; ++i)
        expected += Word(8) + "<nobody>" + Word(0);
    // The length counts the header too: 8 + 12 + 12 + 8 * 16 = 160 bytes.
    expected.replace(4, 4, Word(static_cast<uint32_t>(expected.size())));
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(HighScores.changed);

    // Read back into a cleared table.
    HighScore_Clear();
    HighScore_Load();
    EXPECT_EQ(HighScore_GetName(1), std::string("abc"));
    EXPECT_EQ(HighScore_GetValue(2), 5);
    EXPECT_FALSE(HighScores.changed);
}

TEST_F(HighScoreTest, AClearWithoutAnAddAfterItLeavesTheFileAsItWas)
{
    HighScore_Add("kept", 42);
    HighScore_Final();
    const std::string before = ReadFile();
    HighScore_Load();
    HighScore_Clear();
    // Clearing alone doesn't mark the table as changed, so the final save leaves the file alone.
    HighScore_Final();
    EXPECT_EQ(ReadFile(), before);
    HighScore_Load();
    EXPECT_EQ(HighScore_GetValue(1), 42);
}

// A table file the disk cannot read is not a missing one: the run's table is never
// written over it, and the debug console says which file and why.
TEST_F(HighScoreTest, ATableFileTheDiskCannotReadIsNeverWrittenOver)
{
#ifndef READ_FAULTS
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    HighScore_Add("kept", 42);
    HighScore_Final();
    const std::string before = ReadFile();
    const std::string log = (m_root / "debug.log").string();
    // The read failures are set up in a child process, so the parent can still read the table and
    // the log afterwards.
    const pid_t child = fork();
    if (child == 0) {
        Console_SetFile(1, log);
        if (!libtest::FailReadsAfter(libtest::NextDescriptor(), 0))
            _exit(2);
        HighScore_Clear();
        HighScore_Load();
        // The new score marks the table as changed, so only the failed load can keep the next line
        // from writing.
        HighScore_Add("new", 7);
        HighScore_Final();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
    EXPECT_EQ(ReadFile(), before);
    std::ifstream in(log, std::ios::binary);
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(said, "Cannot read " + File().string() + ": Input/output error\n");
    // Readable again, the table loads and saves as before.
    HighScore_Load();
    HighScore_Add("new", 7);
    HighScore_Final();
    HighScore_Clear();
    HighScore_Load();
    // The kept 42 is still first, with the new 7 below it.
    EXPECT_EQ(HighScore_GetName(2), std::string("new"));
#endif
}

TEST_F(HighScoreTest, DamagedFilesLoadNothingOrStopAtTheDamage)
{
    // Names of 2 and 1 bytes are padded to 4, so both entries take 12 bytes. The eight empty ones
    // take 8 each, which makes 8 + 24 + 64 = 96 bytes in all.
    std::string good = "HISC" + Word(0) + Word(2) + "xy\xF0\xF0" + Word(9) + Word(1) + "z\xF0\xF0\xF0" + Word(8);
    for (int32_t i = 2; i < 10; ++i)
        good += Word(0) + Word(0);
    good.replace(4, 4, Word(static_cast<uint32_t>(good.size())));

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
        std::vector<int32_t> scores;
    };
    const std::vector<std::string> nobody(10, "<nobody>");
    const std::vector<int32_t> zero(10, 0);
    // Empty names in the file replace "<nobody>", so a whole file leaves the unused places blank.
    std::vector<std::string> readNames(10, "");
    readNames[0] = "xy";
    readNames[1] = "z";
    std::vector<int32_t> readScores(10, 0);
    readScores[0] = 9;
    readScores[1] = 8;
    std::string lying = good;
    // Claims 97 bytes for a file of 96.
    lying.replace(4, 4, Word(static_cast<uint32_t>(good.size() + 1)));
    std::string wrongMagic = good;
    wrongMagic[0] = 'h';
    // Second name 300 bytes long: the first entry stays, the second has no name.
    std::string longName = "HISC" + Word(0) + Word(2) + "xy\xF0\xF0" + Word(9) + Word(300) + std::string(300, 'n');
    longName.replace(4, 4, Word(static_cast<uint32_t>(longName.size())));
    std::vector<std::string> firstOnly = nobody;
    firstOnly[0] = "xy";
    // The entry where loading stops has already lost its "<nobody>", while those after it keep
    // theirs.
    firstOnly[1] = "";
    std::vector<int32_t> firstScore = zero;
    firstScore[0] = 9;
    // The length word agrees with a file cut inside its second name.
    std::string cut = good.substr(0, 8 + 12 + 6);
    cut.replace(4, 4, Word(static_cast<uint32_t>(cut.size())));

    const std::vector<Case> cases = {
        {"whole", good, readNames, readScores},
        {"wrong magic", wrongMagic, nobody, zero},
        {"length word past the file", lying, nobody, zero},
        {"name length 300", longName, firstOnly, firstScore},
        {"name past the data", cut, firstOnly, firstScore},
        {"four bytes", "HISC", nobody, zero},
    };
    for (const Case& c : cases) {
        HighScore_Clear();
        // Set to true first, so that the check below proves the load resets it even when it
        // rejects the file.
        HighScores.changed = true;
        WriteFile(c.bytes);
        HighScore_Load();
        EXPECT_EQ(Names(), c.names) << c.what;
        EXPECT_EQ(Scores(), c.scores) << c.what;
        EXPECT_FALSE(HighScores.changed) << c.what;
    }
}

} // namespace
