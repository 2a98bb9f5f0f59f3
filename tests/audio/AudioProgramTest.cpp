// The real runner with a test game linked in: audio group 1 (written by gamepack
// beside the data file) loads on its thread, its load event reaches the game, and
// the group's compressed music streams through SDL's disk driver, looping; a
// recording from the driver's input file arrives as its event with its buffer.
#include "AudioTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(AudioProgram, GroupMusicLoadsAndStreamsThroughTheRunner)
{
    std::string pattern = testing::TempDir() + "audioprogramXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::copy_file(fs::path(AUDIO_BUILT_FIXTURES) / "audio_music.win", dir / "game.win");
    fs::copy_file(fs::path(AUDIO_BUILT_FIXTURES) / "audiogroup1.dat", dir / "audiogroup1.dat");
    const std::string raw = (dir / "out.raw").string();
    const std::string microphone = (dir / "in.raw").string();
    std::ofstream(microphone, std::ios::binary) << std::string(64000, '\x01');
    setenv("SDL_DISKAUDIOFILEIN", microphone.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "2", 1);
    const ProgramRun run = RunProgram({AUDIO_RUNNER_PATH, "-game", (dir / "game.win").string()});
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIOFILEIN");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("group 1 load: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event 72: audiogroup_load 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("music voice playing\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("music playing at the end: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("recorder: 0\n"), std::string::npos) << run.out;
    // The first delivery: more than 100 ms of 16-bit samples at 16 kHz, in a buffer of that size.
    const size_t event = run.out.find("event 73: channel 0, ");
    ASSERT_NE(event, std::string::npos) << run.out;
    const int recorded = std::stoi(run.out.substr(event + 21));
    EXPECT_GT(recorded, 3200);
    EXPECT_NE(run.out.find(", buffer size " + std::to_string(recorded) + "\n", event), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stop recording: 0\n"), std::string::npos) << run.out;
    // The game deleted the event's buffer and made its own in its place: the end of
    // the event destroys the lent buffer only, not the game's.
    EXPECT_NE(run.out.find("own buffer at the lent one's index: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("own buffer after the event: exists 1, size 24\n"), std::string::npos) << run.out;

    // The device's format: 32-bit float stereo at 48 kHz.
    const std::string bytes = ReadFileText(raw);
    std::vector<float> left(bytes.size() / 8);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + 8 * i, 4);
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    size_t last = left.size();
    while (last > first && left[last - 1] == 0.0f)
        --last;
    ASSERT_LT(first, left.size()) << "nothing was played";
    // 1.5 s of play (less when a loaded machine starves the device's thread): the
    // 0.75 s music looped at least once.
    EXPECT_GT(static_cast<double>(last - first) / 48000.0, 0.9) << run.out;
    ProgramRun stat = RunProgram({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw,
                                  "-n", "trim", std::to_string(first) + "s", "0.8", "remix", "1", "stat"});
    EXPECT_NEAR(SoxStat(stat.out, "Rough   frequency"), 440.0, 6.0) << stat.out;
    fs::remove_all(dir);
}

} // namespace
