// The collision stage of a step: the overlapping pairs whose objects have a
// collision event for each other get their events, with the solid rule.
#pragma once

#include <cstdint>

void HandleCollision();

// What the last pass counted: index callbacks and pairs that overlapped.
struct CollisionPassCounts {
    int64_t callbacks = 0;
    int64_t pairsTested = 0;
};
extern CollisionPassCounts CollisionPassStats;
