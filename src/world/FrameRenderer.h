// What the frame tick asks of the renderer and the room drawing. The renderer and
// the room drawing fill the table at start-up; an empty entry does nothing, as
// with no graphics device: nothing is drawn or presented.
#pragma once

#include <cstdint>

class CRoom;

struct FrameRendererTable {
    bool (*startFrame)() = nullptr;
    bool (*endFrame)(bool present) = nullptr;
    // The display-reset countdown: above 1 the window is repositioned, at 1 the
    // device is reset.
    void (*repositionWindow)() = nullptr;
    void (*resetDevice)() = nullptr;
    // Every render and sampler state re-sent (step start), or back to defaults (game end).
    void (*flushAllStates)() = nullptr;
    void (*setDefaultStates)() = nullptr;
    // Game start: texture interpolation as the game's option word asks.
    void (*applyGameInterpolation)() = nullptr;
    // The display's refresh rate in hertz; 0 or no entry: the presentation paces
    // itself by sleeping, and the vsync rule is skipped.
    int32_t (*refreshRate)() = nullptr;
    // True while the presentation paces by sleeping (sleep timing asked for, or waits
    // for the blank unavailable or too long): the tick's sleep paces and the vsync
    // rule is skipped.
    bool (*sleepTiming)() = nullptr;
    // The vsync option of the game and the swap interval handed to the present.
    bool (*vsyncEnabled)() = nullptr;
    void (*setSwapInterval)(int32_t interval) = nullptr;
    // The rate this tick paces to; the present's wait measures its period from it.
    void (*setFrameRate)(int32_t rate) = nullptr;
    // The room drawing pass, when drawing is enabled.
    void (*drawRoom)() = nullptr;
};

extern FrameRendererTable FrameRenderer;
