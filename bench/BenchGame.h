// Packing and playing the benchmark game (bench/game): the game's manifest for each
// case, and one run of the game program that returns the figure its clock prints.
#pragma once

#include "BenchProcess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The objects of every benchmark game, in this order (the game's code knows the wall's index).
enum BenchObject { kBenchMover, kBenchFrames, kBenchWall, kBenchProbe, kBenchSteps };

struct BenchInstance {
    int x, y, object;
};

struct BenchRoom {
    int width = 960, height = 540;
    // A view of the whole room drawn into a port of the window's size, when the room is smaller.
    bool scaled = false;
    int sprite = 0;  // 0: 32 x 32, 1: 8 x 8, 2: 32 x 32 disc (the movers' and probes' sprite)
    std::vector<BenchInstance> instances;
};

// The sprites case's room: the frame clock, then count movers of the given side placed
// by the generator the peer's programs use, in the same order.
inline void BenchGame_PlaceMovers(BenchRoom* room, int count, int side)
{
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    room->instances.push_back({0, 0, kBenchFrames});
    for (int i = 0; i < count; ++i)
        room->instances.push_back({next(room->width - side), next(room->height - side), kBenchMover});
}

inline std::string BenchGame_Manifest(const BenchRoom& room)
{
    auto event = [](int type, int subtype, int code) {
        return "{\"type\": " + std::to_string(type) + ", \"subtype\": " + std::to_string(subtype) +
               ", \"code\": " + std::to_string(code) + "}";
    };
    std::string text = "{\"header\": {\"version\": 17, \"projectName\": \"Bench\", \"displayName\": \"Bench\", "
                       "\"majorVersion\": 2, \"frameRate\": 10000, \"windowWidth\": 960, \"windowHeight\": 540, "
                       "\"roomOrder\": [0], "
                       "\"lastInstanceId\": " + std::to_string(100000 + room.instances.size()) + "},\n";
    // A second-format game paces to the header's frame rate, not the room speed: it is as
    // high as the room's, so that frames are not held to 60 a second.
    // The options chunk in the new layout, as Sprindle's: a second-format game reading it
    // runs with the collision index.
    text += "\"options\": {},\n\"texturePageSize\": 256,\n";
    text += "\"sprites\": [{\"name\": \"sSquare32\", \"frames\": [\"square32.png\"]}, "
            "{\"name\": \"sSquare8\", \"frames\": [\"square8.png\"]}, "
            "{\"name\": \"sDisc32\", \"frames\": [\"disc32.png\"]}],\n";
    text += "\"code\": [";
    const char* const codes[] = {"kzl_Object_oMover_Create_0", "kzl_Object_oMover_Step_0", "kzl_Object_oProbe_Step_0",
                                 "kzl_Object_oFrames_BeginStep_0", "kzl_Object_oSteps_BeginStep_0",
                                 "kzl_Object_oSteps_EndStep_0"};
    for (int i = 0; i < 6; ++i)
        text += std::string(i ? ", " : "") + "{\"name\": \"" + codes[i] + "\", \"bytecode\": [0]}";
    text += "],\n\"objects\": [\n";
    const std::string sprite = std::to_string(room.sprite);
    text += "{\"name\": \"oMover\", \"sprite\": " + sprite + ", \"events\": [" + event(0, 0, 0) + ", " +
            event(3, 0, 1) + "]},\n";
    text += "{\"name\": \"oFrames\", \"events\": [" + event(3, 1, 3) + "]},\n";
    text += "{\"name\": \"oWall\", \"sprite\": 0, \"solid\": true},\n";
    text += "{\"name\": \"oProbe\", \"sprite\": " + sprite + ", \"visible\": false, \"events\": [" + event(3, 0, 2) +
            "]},\n";
    text += "{\"name\": \"oSteps\", \"events\": [" + event(3, 1, 4) + ", " + event(3, 2, 5) + "]}\n],\n";
    text += "\"rooms\": [{\"name\": \"rBench\", \"width\": " + std::to_string(room.width) +
            ", \"height\": " + std::to_string(room.height) +
            ", \"speed\": 10000, \"version\": 2, \"colour\": \"0x00402010\", \"showColour\": true";
    if (room.scaled)
        text += ", \"viewsEnabled\": true, \"views\": [{\"visible\": true, \"viewWidth\": " +
                std::to_string(room.width) + ", \"viewHeight\": " + std::to_string(room.height) +
                ", \"portWidth\": 960, \"portHeight\": 540}]";
    std::string records, ids;
    for (size_t i = 0; i < room.instances.size(); ++i) {
        const BenchInstance& b = room.instances[i];
        const std::string id = std::to_string(100001 + i);
        records += std::string(i ? ",\n" : "") + "{\"x\": " + std::to_string(b.x) + ", \"y\": " + std::to_string(b.y) +
                   ", \"object\": " + std::to_string(b.object) + ", \"id\": " + id + "}";
        ids += (i ? ", " : "") + id;
    }
    text += ", \"instances\": [\n" + records + "],\n\"layers\": [{\"name\": \"Instances\", \"id\": 1, \"kind\": "
            "\"instances\", \"depth\": 0, \"instances\": [" + ids + "]}]}]}\n";
    return text;
}

// Packs the room's game into dir and plays it with the benchmark game program
// (SDL's offscreen driver, no sound); the clock's figure, or a negative number.
// Packs the room's game into dir as bench.win (the images beside it); false on failure.
inline bool BenchGame_Pack(const std::filesystem::path& dir, const BenchRoom& room, std::filesystem::path* file)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (const char* image : {"square32.png", "square8.png", "disc32.png"})
        fs::copy_file(fs::path(BENCH_CONTENT_DIR) / image, dir / image, fs::copy_options::overwrite_existing);
    *file = dir / "bench.win";
    return Bench_Pack(GAMEPACK_PATH, dir, BenchGame_Manifest(room), *file);
}

inline double BenchGame_Play(const std::filesystem::path& dir, const BenchRoom& room)
{
    std::filesystem::path file;
    if (!BenchGame_Pack(dir, room, &file))
        return -1;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int code = 0;
    const std::string seen = Bench_Capture({BENCH_GAME_PATH, "-game", file.string()}, &code);
    const size_t at = seen.rfind("bench ");
    if (code != 0 || at == std::string::npos) {
        std::fprintf(stderr, "the benchmark game failed (%d):\n%s", code, seen.c_str());
        return -1;
    }
    return std::atof(seen.c_str() + at + 6);
}
