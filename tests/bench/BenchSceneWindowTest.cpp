// The sprites benchmark's scenes (1,000 moving squares, 1,000 moving discs with
// transparent corners) in a real window under Xvfb: the window's image after the 30th
// present, read from the X server, is the frame the same build draws offscreen, with
// llvmpipe's default threads, with one thread and with softpipe.
#include "BenchGame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary mode keeps the pixel bytes as they are. A file that cannot be opened gives an empty
    // string, which Pixels turns into an empty result.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PPM's pixels after its header ("P6\n<w> <h>\n255\n"), or empty.
std::string Pixels(const std::string& ppm, int* width, int* height)
{
    int w = 0, h = 0, max = 0, used = 0;
    // sscanf does not count %n among its results, so a full match returns 3. If the scan stops
    // before %n, used keeps its 0.
    if (std::sscanf(ppm.c_str(), "P6\n%d %d\n%d\n%n", &w, &h, &max, &used) != 3 || used <= 0)
        return {};
    *width = w;
    *height = h;
    return ppm.substr(static_cast<size_t>(used));
}

// Plays the packed game until the shot; the program's output and exit code.
int Shoot(const std::string& environment, bool window, const std::filesystem::path& game,
          const std::filesystem::path& shot, std::string* log)
{
    // The log sits beside the shot, as in offscreen.ppm.log, so the two modes do not overwrite
    // each other's output.
    const std::filesystem::path output = shot.string() + ".log";
    // Inherited driver settings are dropped before the rasterizer's own are added, so an empty
    // environment string really means the defaults.
    std::string command = "env -u LP_NUM_THREADS -u GALLIUM_DRIVER " + environment +
                          " SDL_AUDIODRIVER=dummy BENCH_SHOT_FRAMES=30 BENCH_SHOT=" + shot.string();
    // The assignments must come before xvfb-run, since env takes the first word without "=" as the
    // command. The option -a picks a free display number, and the 1280x720 screen has room for the
    // 960x540 frame.
    command += window ? " SDL_VIDEODRIVER=x11 LSAN_OPTIONS=suppressions=" BENCH_DISPLAY_SUPPRESSIONS
                        " xvfb-run -a -s '-noreset -screen 0 1280x720x24' "
                      : " SDL_VIDEODRIVER=offscreen ";
    command += std::string(BENCH_GAME_PATH) + " -game " + game.string() + " > " + output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    *log = ReadFile(output);
    // This is the raw wait status, in which exit code 1 appears as 256 on Linux, so callers should
    // compare it with 0 and nothing else.
    return status;
}

TEST(BenchSceneWindow, TheWindowShowsTheFrameDrawnOffscreen)
{
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/bench_scene_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const struct {
        const char* name;
        int sprite;
    } scenes[] = {{"squares", 0}, {"discs", 2}};
    const struct {
        const char* name;
        const char* environment;
    } rasterizers[] = {{"llvmpipe", ""}, {"llvmpipe one thread", "LP_NUM_THREADS=1"},
                       {"softpipe", "GALLIUM_DRIVER=softpipe"}};
    for (const auto& scene : scenes) {
        BenchRoom room;
        room.sprite = scene.sprite;
        BenchGame_PlaceMovers(&room, 1000, 32);
        std::filesystem::path game;
        // The game is packed once per scene, and the six runs that follow (three rasterizers, two
        // modes) play the same file.
        ASSERT_TRUE(BenchGame_Pack(dir / scene.name, room, &game)) << scene.name;
        for (const auto& rasterizer : rasterizers) {
            SCOPED_TRACE(std::string(scene.name) + ", " + rasterizer.name);
            std::string log;
            const std::filesystem::path offscreen = dir / scene.name / "offscreen.ppm";
            const std::filesystem::path window = dir / scene.name / "window.ppm";
            ASSERT_EQ(Shoot(rasterizer.environment, false, game, offscreen, &log), 0) << log;
            ASSERT_EQ(Shoot(rasterizer.environment, true, game, window, &log), 0) << log;
            int width = 0, height = 0, windowWidth = 0, windowHeight = 0;
            const std::string drawn = Pixels(ReadFile(offscreen), &width, &height);
            const std::string shown = Pixels(ReadFile(window), &windowWidth, &windowHeight);
            ASSERT_EQ(width, 960);
            ASSERT_EQ(height, 540);
            // That is 1,555,200 bytes. A shot that could not be parsed stops here instead of
            // comparing as empty.
            ASSERT_EQ(drawn.size(), size_t{960} * 540 * 3);
            EXPECT_EQ(windowWidth, width);
            EXPECT_EQ(windowHeight, height);
            // The frame shows the sprites: their colours and the room's.
            std::set<uint32_t> colours;
            for (size_t i = 0; i + 2 < drawn.size(); i += 3)
                colours.insert(static_cast<uint8_t>(drawn[i]) << 16 | static_cast<uint8_t>(drawn[i + 1]) << 8 |
                               static_cast<uint8_t>(drawn[i + 2]));
            // Two blank frames would also be equal, so the comparison below means something just
            // when the frame has content.
            EXPECT_GE(colours.size(), 3u);
            size_t differ = 0, first = drawn.size();
            // The counter is raised for differing pixels alone, and its old value of 0 marks the
            // first one. A difference at byte 2883 is pixel 961, reported as (1, 1).
            for (size_t i = 0; i < drawn.size() && i < shown.size(); i += 3)
                if (drawn.compare(i, 3, shown, i, 3) != 0 && differ++ == 0)
                    first = i / 3;
            // The loop stops at the end of the shorter image, so missing pixels show up here and
            // not in differ.
            EXPECT_EQ(shown.size(), drawn.size());
            EXPECT_EQ(differ, 0u) << "first at (" << first % 960 << ", " << first / 960 << ")";
        }
    }
    // A failed ASSERT returns before this line and leaves the directory with its shots and logs in
    // place.
    std::filesystem::remove_all(dir);
}

} // namespace
