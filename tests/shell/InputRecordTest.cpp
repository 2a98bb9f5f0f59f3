// The record and playback file: record sizes, an independent reader of the fields
// (Python's struct), playback giving the same steps, identical recordings.
#include "InputRecord.h"
#include "InputState.h"

#include "CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kSteps = 120;

// Scripted input of step i: a key pressed and released, a held key, a click, text.
// Input before the first step is dropped by design: step 0 gets none.
void ScriptStep(int i)
{
    if (i == 0)
        return;
    IO_OnKeyDown(65 + i % 26, 0, false);
    IO_OnKeyUp(65 + i % 26, 0);
    if (i == 10)
        IO_OnKeyDown(39, 0, false);
    if (i == 20)
        IO_OnKeyUp(39, 0);
    if (i == 50) {
        IO_OnMouseDown(2, 300, -4);
        IO_OnMouseUp(2, 300, -4);
    }
    if (i == 60)
        IO_OnChar('x');
    IO_OnMouseMove(i, 2 * i);
}

// A digest of what the step's readers see.
std::string StepDigest()
{
    uint8_t record[kInputRecordSize];
    IO_Record_Encode(record);
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : record)
        h = (h ^ b) * 1099511628211ull;
    return std::to_string(h);
}

// Each run starts as a fresh program would: the pointer at the origin.
std::vector<std::string> RunSteps(bool script)
{
    IO_OnMouseMove(0, 0);
    IO_Init();
    std::vector<std::string> digests;
    for (int i = 0; i < kSteps; ++i) {
        if (script)
            ScriptStep(i);
        IO_Update();
        digests.push_back(StepDigest());
    }
    IO_End();
    return digests;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InputRecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::path(testing::TempDir()) / ("record" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        InputPlatformHooks = InputPlatform{};
    }
    void TearDown() override
    {
        Shell.record = Shell.playback = false;
        Shell.recordFile.clear();
        fs::remove_all(m_dir);
    }
    void Mode(bool record, bool playback, const fs::path& file)
    {
        Shell.record = record;
        Shell.playback = playback;
        Shell.recordFile = file.string();
    }
    fs::path m_dir;
};

TEST_F(InputRecordTest, RecordingThenPlayingBackGivesTheSameSteps)
{
    const fs::path first = m_dir / "first.rec";
    Mode(true, false, first);
    const std::vector<std::string> recorded = RunSteps(true);
    EXPECT_EQ(fs::file_size(first), static_cast<uintmax_t>(kSteps) * kInputRecordSize);

    const std::string reader = std::string(SHELL_TEST_DIR) + "/read_input_record.py";
    EXPECT_EQ(RunProgram({"python3", reader, first.string(), std::to_string(kSteps)}), 0);

    Mode(false, true, first);
    const std::vector<std::string> played = RunSteps(false);
    EXPECT_EQ(played, recorded);

    const fs::path second = m_dir / "second.rec";
    Mode(true, false, second);
    RunSteps(true);
    EXPECT_TRUE(ReadFile(first) == ReadFile(second)) << "two recordings differ";
}

TEST_F(InputRecordTest, PlaybackWinsAndTheEndOfTheFileKeepsTheState)
{
    const fs::path file = m_dir / "short.rec";
    Mode(true, false, file);
    IO_Init();
    IO_Update();
    IO_OnKeyDown(40, 0, false);
    IO_Update();
    IO_End();

    const fs::path never = m_dir / "never.rec";
    Mode(true, true, file); // -record never -playback file: the last name, playback
    (void)never;
    IO_Init();
    EXPECT_TRUE(IO_Record_Playing());
    EXPECT_FALSE(IO_Record_Recording());
    IO_OnKeyDown(41, 0, false); // live input is not used
    IO_Update();
    IO_Update();
    EXPECT_EQ(IO_Key_Pressed(40), 1);
    EXPECT_EQ(IO_Key_Down(41), 0);
    IO_Update(); // past the end: held keys stay held, the edges are cleared
    EXPECT_EQ(IO_Key_Down(40), 1);
    EXPECT_EQ(IO_Key_Pressed(40), 0);
    IO_End();
    EXPECT_FALSE(fs::exists(never));
}

TEST_F(InputRecordTest, AMissingPlaybackFileLeavesTheStateCleared)
{
    Mode(false, true, m_dir / "missing.rec");
    IO_Init();
    IO_Update();
    IO_OnKeyDown(50, 0, false);
    IO_Update();
    EXPECT_EQ(IO_Key_Down(50), 0);
    IO_End();
}

} // namespace
