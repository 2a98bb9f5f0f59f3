#include "BenchGL.h"

#include "MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

bool BenchGL_Start(GLDevice* device)
{
    // The raw-GL baselines and the engine's in-process cases rasterize on two llvmpipe
    // threads unless the run names a count: llvmpipe reads it once, when the first context
    // is made, so it is taken back at once and no program started later inherits it.
    const char* named = std::getenv("LP_NUM_THREADS");
    const std::optional<std::string> before = named ? std::optional<std::string>(named) : std::nullopt;
    if (!before)
        setenv("LP_NUM_THREADS", "2", 1);
    const bool started = MainWindow_InitVideo() && device->Probe();
    if (!before)
        unsetenv("LP_NUM_THREADS");
    if (!started) {
        std::fprintf(stderr, "no OpenGL 3.3 core context\n");
        return false;
    }
    return true;
}

void BenchGL_Stop(GLDevice* device)
{
    device->ReleaseDevice();
    MainWindow_Destroy();
}
