// Hooks the program installs, seen through callbuiltins on packed games: the
// sound registries behind the resource built-ins, surfaces behind the buffers,
// the vertex batch behind sprite_flush, live counts and object values in JSON.
#include <gtest/gtest.h>

#include "CallBuiltinsRun.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kFixtures = ENGINE_BUILT_FIXTURES;
const std::string kSoundFolder = ENGINE_SOURCE_DIR "/tests/fixtures/wiring_sounds";

// switches: e.g. "-game FILE"; pixels come from a real GL context without a display.
ToolOutput CallBuiltins(const std::string& calls, const std::string& switches)
{
    return RunCallBuiltins(CALLBUILTINS_PATH, calls, switches, "SDL_VIDEODRIVER=offscreen");
}

std::string Game(const char* fixture)
{
    return "-game " + kFixtures + "/" + fixture + ".win -bundle " + kSoundFolder;
}

std::string Number(int k, const char* value)
{
    return "{\"call\":" + std::to_string(k) + ",\"kind\":\"number\",\"value\":" + value + "}";
}

std::string Text(int k, const char* text, const char* hex)
{
    return "{\"call\":" + std::to_string(k) + ",\"kind\":\"string\",\"value\":\"" + text + "\",\"bytes\":\"" + hex +
           "\"}";
}

std::string Nothing(int k)
{
    return "{\"call\":" + std::to_string(k) + ",\"kind\":\"undefined\",\"value\":null}";
}

// Slot 0 of each fixture's sound list is empty; "snd_blip" is sound 1, a
// legacy sound in one game and an audio asset in the other.
constexpr const char* kBlipHex = "736e645f626c6970";
constexpr const char* kUndefinedHex = "3c756e646566696e65643e";

TEST(ProgramWiring, DataFileSoundsWithTheAudioEngineOffAndOn)
{
    const std::string queries = R"(["sound_exists", 1], ["sound_get_name", 1], ["asset_get_index", "snd_blip"],
        ["asset_get_type", "snd_blip"], ["sound_exists", 0], ["sound_get_name", 0])";
    const std::vector<std::string> answers = {Number(0, "1"), Text(1, "snd_blip", kBlipHex), Number(2, "1"),
                                              Number(3, "2"), Number(4, "0"), Text(5, "<undefined>", kUndefinedHex)};
    for (const char* fixture : {"wiring_sounds", "wiring_sounds_engine"}) {
        SCOPED_TRACE(fixture);
        const ToolOutput run = CallBuiltins("[" + queries + "]", Game(fixture));
        EXPECT_EQ(run.results, answers) << run.console;
    }
}

TEST(ProgramWiring, LegacySoundsAreMadeChangedAndDeletedWithTheEngineOff)
{
    const ToolOutput run = CallBuiltins(R"([["sound_get_kind", 1], ["sound_get_preload", 1],
        ["sound_add", "blip.wav", 1, true], ["sound_get_name", 2], ["sound_get_kind", 2],
        ["sound_discard", 1], ["sound_restore", 1], ["sound_exists", 1],
        ["sound_replace", 1, "blip.wav", 2, false], ["sound_get_kind", 1], ["sound_get_preload", 1],
        ["sound_get_name", 1], ["sound_delete", 1], ["sound_exists", 1], ["sound_add", "none.wav", 0, false]])",
                                        Game("wiring_sounds"));
    const std::vector<std::string> expected = {
        Number(0, "0"), Number(1, "1"), Number(2, "2"), Text(3, "blip.wav", "626c69702e776176"), Number(4, "1"),
        Nothing(5), Nothing(6), Number(7, "1"), Number(8, "1"), Number(9, "2"), Number(10, "0"),
        Text(11, "snd_blip", kBlipHex), Number(12, "1"), Number(13, "0"), Number(14, "-1")};
    EXPECT_EQ(run.results, expected) << run.console;
}

// Discarding a looping sound stops it and releases its hardware sound; restored,
// it plays again.
TEST(ProgramWiring, DiscardReleasesTheHardwareSoundAndRestoreMakesItAgain)
{
    const ToolOutput run = CallBuiltins(R"([["sound_loop", 1], ["sound_isplaying", 1], ["sound_discard", 1],
        ["sound_isplaying", 1], ["sound_restore", 1], ["sound_loop", 1], ["sound_isplaying", 1]])",
                                        Game("wiring_sounds"));
    const std::vector<std::string> expected = {Nothing(0), Number(1, "1"), Nothing(2), Number(3, "0"),
                                               Nothing(4), Nothing(5), Number(6, "1")};
    EXPECT_EQ(run.results, expected) << run.console;
}

TEST(ProgramWiring, TheAudioEngineAnswersForItsAssetsAndLeavesTheLegacyCreatorsAlone)
{
    const ToolOutput run = CallBuiltins(
        R"([["audio_exists", 1], ["sound_add", "blip.wav", 0, true], ["sound_delete", 1], ["sound_exists", 1]])",
        Game("wiring_sounds_engine"));
    const std::vector<std::string> expected = {Number(0, "1"), Nothing(1), Nothing(2), Number(3, "1")};
    EXPECT_EQ(run.results, expected) << run.console;
}

// A 4 x 2 surface cleared red with a green 2 x 2 square at the left: read into a
// buffer, written into a second surface and read back again, the bytes stay the
// same, and the second surface's own pixels show the picture.
TEST(ProgramWiring, SurfaceBytesRoundTripThroughABuffer)
{
    const ToolOutput run = CallBuiltins(R"([["surface_create", 4, 2], ["surface_set_target", {"$": 0}],
        ["draw_clear", 255], ["draw_set_colour", 65280], ["draw_rectangle", 0, 0, 1, 1, false],
        ["surface_reset_target"], ["buffer_create", 32, 0, 1], ["buffer_get_surface", {"$": 6}, {"$": 0}, 0, 0, 0],
        ["buffer_base64_encode", {"$": 6}, 0, 32], ["surface_create", 4, 2],
        ["buffer_set_surface", {"$": 6}, {"$": 9}, 0, 0, 0], ["buffer_create", 32, 0, 1],
        ["buffer_get_surface", {"$": 11}, {"$": 9}, 0, 0, 0], ["buffer_base64_encode", {"$": 11}, 0, 32],
        ["surface_getpixel_ext", {"$": 9}, 0, 1], ["surface_getpixel_ext", {"$": 9}, 3, 0],
        ["buffer_get_surface", {"$": 6}, 99, 0, 0, 0]])",
                                        Game("wiring_sounds"));
    ASSERT_EQ(run.results.size(), 17u) << run.console;
    // Rows of RGBA bytes: green, green, red, red twice.
    const std::string rows = "AP8A/wD/AP//AAD//wAA/wD/AP8A/wD//wAA//8AAP8=";
    const std::string hex = "415038412f77442f41502f2f4141442f2f7741412f77442f415038412f77442f2f7741412f2f38414150383d";
    EXPECT_EQ(run.results[8], Text(8, rows.c_str(), hex.c_str()));
    EXPECT_EQ(run.results[13], Text(13, rows.c_str(), hex.c_str()));
    EXPECT_EQ(run.results[14], Number(14, "4278255360")); // 0xFF00FF00: opaque green
    EXPECT_EQ(run.results[15], Number(15, "4278190335")); // 0xFF0000FF: opaque red
    EXPECT_EQ(run.results[16], "{\"call\":16,\"error\":\"surface does not exist 99\"}");
}

// Quads of the sprite still queued when its texture is released are drawn with
// that texture first (the sprite is opaque (30, 90, 200)), not the white one.
TEST(ProgramWiring, SpriteFlushDrawsTheQueuedQuadsWithTheSpriteTexture)
{
    for (const char* flush : {R"(["sprite_flush", 0])", R"(["sprite_flush_multi", [0]])"}) {
        SCOPED_TRACE(flush);
        const ToolOutput run = CallBuiltins(R"([["surface_create", 4, 4], ["surface_set_target", {"$": 0}],
            ["draw_clear", 0], ["draw_sprite", 0, 0, 0, 0], )" + std::string(flush) +
                                                R"(, ["surface_reset_target"], ["surface_getpixel", {"$": 0}, 1, 1]])",
                                            Game("wiring_sounds"));
        ASSERT_EQ(run.results.size(), 7u) << run.console;
        EXPECT_EQ(run.results[6], Number(6, "13130270")) << run.console;
    }
}

TEST(ProgramWiring, ResourceCountsCountLiveBuffersAndSurfaces)
{
    const ToolOutput run = CallBuiltins(R"([["buffer_create", 8, 0, 1], ["buffer_create", 8, 0, 1],
        ["surface_create", 4, 4], ["debug_event", "ResourceCounts"], ["buffer_delete", {"$": 0}],
        ["debug_event", "ResourceCounts"]])",
                                        Game("wiring_sounds"));
    const size_t first = run.console.find("Resource Counts\n");
    ASSERT_NE(first, std::string::npos) << run.console;
    const size_t second = run.console.find("Resource Counts\n", first + 1);
    ASSERT_NE(second, std::string::npos) << run.console;
    const std::string before = run.console.substr(first, second - first);
    const std::string after = run.console.substr(second);
    EXPECT_NE(before.find("\nSurfaces: 1\n"), std::string::npos) << before;
    EXPECT_NE(before.find("\nBuffers: 2\n"), std::string::npos) << before;
    EXPECT_NE(after.find("\nBuffers: 1\n"), std::string::npos) << after;
}

TEST(ProgramWiring, JsonEncodeWritesAnObjectValuesNamedProperties)
{
    const ToolOutput run = CallBuiltins(R"([["ds_map_create"],
        ["ds_map_add", {"$": 0}, "seed", {"object": {"kind": "mega", "count": 3}}], ["json_encode", {"$": 0}],
        ["ds_map_destroy", {"$": 0}]])",
                                        "");
    ASSERT_EQ(run.results.size(), 4u) << run.console;
    const std::string& line = run.results[2];
    EXPECT_NE(line.find(R"("value":"{ \"seed\": { \"kind\": \"mega\", \"count\": 3.0 } }")"), std::string::npos)
        << line;
}

} // namespace
