// The renderer tests' process set-up: no display, a small llvmpipe, and the leak
// checker told about what Mesa keeps for the life of the process.
#include <cstdlib>

// Mesa, LLVM and the window system keep allocations until exit; their frames have
// no frame pointers (or belong to a driver already unloaded), so the sanitizer's own
// runtime is all the report can name.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libubsan.so\n"
           "leak:libLLVM\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libEGL_mesa\n"
           "leak:libGLX_mesa\n"
           "leak:libdbus\n"
           "leak:libX11\n"
           "leak:libSDL2\n";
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
