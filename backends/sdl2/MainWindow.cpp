// The SDL2 main window shared by the shell (size, title, events) and the GL device.
#include "MainWindow.h"

#include "DisplayLoss.h"
#include "GameHeader.h"
#include "RunnerHooks.h"

#include <SDL.h>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

SDL_Window* g_window = nullptr;
bool g_videoStarted = false;
bool g_focused = false;

int PinDriverLibrary(dl_phdr_info* info, size_t, void*)
{
    static const char* const kDriverParts[] = {"mesa", "_dri", "gallium", "LLVM", "glapi", "gbm", "libdrm"};
    const char* name = info->dlpi_name;
    if (!name || !*name)
        return 0;
    for (const char* part : kDriverParts)
        if (std::strstr(name, part)) {
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            break;
        }
    return 0;
}

// Whether the video driver was named (SDL_VIDEODRIVER, as the tests name the
// windowless one): then whatever SDL picks from the names was wanted.
bool AskedDriver()
{
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    return named && *named;
}

} // namespace

void MainWindow_PinGLDriver()
{
    dl_iterate_phdr(&PinDriverLibrary, nullptr);
}

bool MainWindow_InitVideo()
{
    if (g_videoStarted)
        return true;
    // With no display server named at all, only a run that shows nothing goes on (on
    // the windowless context, rather than probes of servers that are not there): a
    // game played unseen would run until a signal.
    const bool asked = AskedDriver();
    if (!asked && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
        if (!RunnerHeadless)
            DisplayLoss_Unreached();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    // The display may go at any moment of the start: the loss's handler goes in
    // before SDL connects.
    DisplayLoss_Install();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        DisplayLoss_VideoFailed();
        // A driver named and not started (x11 with no DISPLAY) shows no window either.
        if (!RunnerHeadless)
            DisplayLoss_Unreached();
        DisplayLoss_Remove();
        return false;
    }
    // SDL takes its windowless driver by itself when no display answers.
    if (!asked && !RunnerHeadless && MainWindow_Windowless())
        DisplayLoss_Unreached();
    g_videoStarted = true;
    return true;
}

bool MainWindow_Windowless()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") == 0;
}

SDL_Window* MainWindow_Create(int32_t width, int32_t height)
{
    if (g_window || !MainWindow_InitVideo())
        return g_window;
    const char* title = GameHeader.displayName ? GameHeader.displayName : "";
    g_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width > 0 ? width : 640,
                                height > 0 ? height : 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // A GL window loads the driver before any device is made on it.
    if (g_window)
        MainWindow_PinGLDriver();
    g_focused = false;
    return g_window;
}

SDL_Window* MainWindow_Get()
{
    return g_window;
}

bool MainWindow_HasFocus()
{
    if (g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS))
        return true;
    return g_focused;
}

void MainWindow_SetFocused(bool focused)
{
    g_focused = focused;
}

void MainWindow_Destroy()
{
    if (g_window)
        SDL_DestroyWindow(g_window);
    g_window = nullptr;
    // The display may go while the video stops too: the handler goes after it.
    if (g_videoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    DisplayLoss_Remove();
    g_videoStarted = false;
}
