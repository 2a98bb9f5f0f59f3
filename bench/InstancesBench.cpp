// Instances: 100,000 instances whose compiled Step event asks place_meeting(x + 1,
// y, oWall) against the walls around a 3200 x 3200 room, through the collision
// index; milliseconds per step, nothing drawn. Baseline: the same loop over a plain
// std::vector of structs, its walls found through a grid of 64-pixel cells. Peers: the
// same case in LÖVE's Lua written the way an engine does it (bench/peers/instances_engine)
// and as a plain loop (bench/peers/instances_loop).
#include "BenchGame.h"
#include "BenchPeer.h"
#include "BenchReport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

// A multiple of both kWall and kCell: 100 walls fit along a side and 50 cells across. Otherwise
// the divisions would round down and leave a strip without walls or cells.
constexpr int kRoom = 3200;
constexpr int kWall = 32;
constexpr int kProbe = 8;
constexpr int kCount = 100000;
constexpr int kCell = 64;

struct Box {
    int x, y, w, h;
};

std::vector<Box> Walls()
{
    std::vector<Box> walls;
    for (int i = 0; i < kRoom / kWall; ++i) {
        walls.push_back({i * kWall, 0, kWall, kWall});
        walls.push_back({i * kWall, kRoom - kWall, kWall, kWall});
        // The first two walls of each pass already fill the corners, so the side columns skip the
        // first and last i. That makes 200 + 196 = 396 walls.
        if (i > 0 && i < kRoom / kWall - 1) {
            walls.push_back({0, i * kWall, kWall, kWall});
            walls.push_back({kRoom - kWall, i * kWall, kWall, kWall});
        }
    }
    return walls;
}

// Probes on a grid filling the room, some touching the walls.
std::vector<Box> Probes()
{
    std::vector<Box> probes;
    // The last column starts at x = 3164, so its probes reach the right wall at 3168. The last row
    // starts at y = 3154 and ends above the bottom wall.
    const int across = 317;  // 317 x 316 >= 100,000 positions
    for (int i = 0; i < kCount; ++i)
        probes.push_back({(i % across) * 10 + 4, (i / across) * 10 + 4, kProbe, kProbe});
    return probes;
}

struct Entity {
    double x, y;
    int w, h;
    bool meeting;
};

double VectorMillisecondsPerStep(const std::vector<Box>& walls, const std::vector<Box>& probes)
{
    const int cells = kRoom / kCell;
    std::vector<std::vector<int>> grid(static_cast<size_t>(cells * cells));
    for (size_t i = 0; i < walls.size(); ++i) {
        const Box& w = walls[i];
        // The far edge is exclusive, hence the - 1: a wall at x = 32 covers pixels 32 to 63 and is
        // filed in cell 0 only.
        for (int cy = w.y / kCell; cy <= (w.y + w.h - 1) / kCell; ++cy)
            for (int cx = w.x / kCell; cx <= (w.x + w.w - 1) / kCell; ++cx)
                grid[static_cast<size_t>(cy * cells + cx)].push_back(static_cast<int>(i));
    }
    std::vector<Entity> entities;
    for (const Box& p : probes)
        entities.push_back({static_cast<double>(p.x), static_cast<double>(p.y), p.w, p.h, false});
    long met = 0;
    auto step = [&] {
        for (Entity& e : entities) {
            // Only the tested box is shifted by one pixel; the entity stays where it is, so every
            // step does the same work.
            const int left = static_cast<int>(e.x) + 1, top = static_cast<int>(e.y);
            const int right = left + e.w - 1, bottom = top + e.h - 1;
            bool meeting = false;
            // The break below leaves only the innermost loop, so both cell loops test meeting as
            // well. The clamps keep the cell numbers inside the grid.
            for (int cy = std::max(0, top / kCell); !meeting && cy <= std::min(cells - 1, bottom / kCell); ++cy)
                for (int cx = std::max(0, left / kCell); !meeting && cx <= std::min(cells - 1, right / kCell); ++cx)
                    for (int index : grid[static_cast<size_t>(cy * cells + cx)]) {
                        const Box& w = walls[static_cast<size_t>(index)];
                        // right and bottom are the last pixels covered, so they compare with <=,
                        // while a wall's x + w is one past its end and compares with <. At e.x =
                        // 24 the box starts at 25 and meets the wall ending at 32; at 34 it does
                        // not.
                        if (left < w.x + w.w && w.x <= right && top < w.y + w.h && w.y <= bottom) {
                            meeting = true;
                            break;
                        }
                    }
            e.meeting = meeting;
            met += meeting;
        }
    };
    // Five untimed steps warm the caches first; their hits count in met too.
    for (int i = 0; i < 5; ++i)
        step();
    const int steps = 30;
    const double start = Bench_Seconds();
    for (int i = 0; i < steps; ++i)
        step();
    const double ms = (Bench_Seconds() - start) * 1000 / steps;
    if (met == 0)
        std::fprintf(stderr, "instances: no probe met a wall\n");
    return ms;
}

} // namespace

int main()
{
    const std::vector<Box> walls = Walls();
    const std::vector<Box> probes = Probes();
    const double baseline = VectorMillisecondsPerStep(walls, probes);
    Bench_Report("instances", "vector_100000 (baseline)", baseline, "ms/step", 1.0);

    BenchRoom room;
    room.width = kRoom;
    room.height = kRoom;
    room.sprite = 1;
    room.instances.push_back({0, 0, kBenchSteps});
    for (const Box& w : walls)
        room.instances.push_back({w.x, w.y, kBenchWall});
    for (const Box& p : probes)
        room.instances.push_back({p.x, p.y, kBenchProbe});
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bench_instancesXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const double ms = BenchGame_Play(pattern, room);
    // BENCH_KEEP keeps the packed game for a profiler.
    if (!std::getenv("BENCH_KEEP"))
        std::filesystem::remove_all(pattern);
    else
        std::fprintf(stderr, "instances: the game is kept in %s\n", pattern);
    // A negative time means the run failed. This is tested after the folder is dealt with, so a
    // failed run does not leave its folder behind unless BENCH_KEEP is set.
    if (ms < 0)
        return 1;
    Bench_Report("instances", "runner_100000 (target <= 8)", ms, "ms/step", ms / baseline);

    const std::string love = Peer_Love();
    for (const char* peerCase : {"engine", "loop"}) {
        const std::string dir = std::string("instances_") + peerCase;
        // A missing peer is reported as skipped and does not fail the benchmark, whereas a peer
        // that runs and gives no positive time does.
        if (love.empty()) {
            Peer_Skip("instances", peerCase, "love is not installed");
            continue;
        }
        const char* steps = std::getenv("BENCH_STEPS");
        // An unset or empty BENCH_STEPS falls back to 30 steps, the number the vector baseline
        // times.
        const double peer = Peer_Play(love, dir.c_str(), {steps && *steps ? steps : "30"});
        if (peer <= 0)
            return 1;
        // This ratio is the peer's time over the runner's, so above 1 the runner is faster; in the
        // runner's own row above, a ratio over 1 means it is slower than the vector.
        Peer_Report("instances", peerCase, ms, "ms/step", peer / ms);
    }
    return 0;
}
