// What the game loop asks of subsystems built beside or above it: room layers and
// their elements, particle systems. Each owner sets its fields at start-up; a null
// field is an absent service and the loop goes on without it.
#pragma once

#include <cstdint>

class CInstance;

struct WorldHookTable {
    // Version-2 games: the instance is filed again on the layer for its depth.
    void (*layerRefileForDepth)(CInstance* instance) = nullptr;
    // The instance's layer element moves among the layer's active (or deactivated)
    // elements.
    void (*layerSetElementActive)(CInstance* instance, bool active) = nullptr;
    // A particle system whose depth changed is filed again on the layer for it.
    void (*particleSystemRefile)(int32_t system) = nullptr;
};

extern WorldHookTable WorldHooks;
