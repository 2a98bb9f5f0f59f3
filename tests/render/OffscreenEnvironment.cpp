// OpenGL test programs' environment: no display, a small llvmpipe, silent audio.
// Set here rather than as test properties: a discovered test keeps only the first
// entry of a property list. A value already in the environment wins.
#include <cstdlib>

namespace {

struct OffscreenEnvironment {
    OffscreenEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} g_environment;

} // namespace
