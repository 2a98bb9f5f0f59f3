// The OpenGL tests' process set-up: no display, a small llvmpipe. The leak checker
// stays off in this program: Mesa allocates from code it compiles at run time, and
// stopping llvmpipe's threads for the check at exit can bring the checker down. The
// renderer's own code is leak-checked by the null-device tests of render_tests.
#include <cstdlib>

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

struct RenderTestEnvironment {
    RenderTestEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} g_environment;

} // namespace
