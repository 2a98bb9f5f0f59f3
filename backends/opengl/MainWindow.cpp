// The main window and its event pump, until the shell takes both over.
#include "MainWindow.h"

#include "GameHeader.h"
#include "RunnerHooks.h"

#include <SDL.h>
#include <cstring>

namespace {

SDL_Window* g_window = nullptr;
bool g_videoStarted = false;
bool g_focused = false;

void PumpWindowEvents()
{
    if (!g_videoStarted)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type != SDL_WINDOWEVENT || !g_window || event.window.windowID != SDL_GetWindowID(g_window))
            continue;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            g_focused = true;
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            g_focused = false;
    }
}

} // namespace

bool MainWindow_InitVideo()
{
    if (g_videoStarted)
        return true;
    // With no display server at all, the windowless context (SDL's "offscreen"
    // driver) rather than probes of servers that are not there.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Nothing turns SDL's quit event into a game end yet: keep the default actions of
    // SIGINT and SIGTERM so that Ctrl-C and kill still stop the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    g_videoStarted = true;
    SetMessagePump(&PumpWindowEvents);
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

void MainWindow_Destroy()
{
    if (g_window)
        SDL_DestroyWindow(g_window);
    g_window = nullptr;
    if (g_videoStarted) {
        SetMessagePump(nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    g_videoStarted = false;
}
