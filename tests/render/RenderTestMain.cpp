// The renderer tests without a GPU never open a display.
#include <cstdlib>

namespace {

struct RenderTestEnvironment {
    RenderTestEnvironment() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
} g_environment;

} // namespace
