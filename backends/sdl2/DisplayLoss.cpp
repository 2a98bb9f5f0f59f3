// The X library's own handler for a lost display calls exit() while the program's
// threads still run; this one stops them first.
#include "DisplayLoss.h"

#include "ProcessExit.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using IOErrorHandler = int (*)(Display*);

bool g_installed = false;
IOErrorHandler g_previous = nullptr;

// Runs on the thread whose X call failed (the main thread: only it talks to the
// display) and never returns, as the X library requires.
[[noreturn]] int OnDisplayLost(Display* display)
{
    const char* name = display ? DisplayString(display) : nullptr;
    std::fprintf(stderr, "Lost the connection to the display %s: the program ends.\n",
                 name && *name ? name : "(unnamed)");
    Process_StopThreads();
    std::fflush(nullptr);
    // No exit: its destructors would talk to the display again, or free what the
    // game still holds for the leak checker to report.
    _exit(1);
}

} // namespace

void DisplayLoss_Install()
{
    if (g_installed)
        return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    g_previous = XSetIOErrorHandler(&OnDisplayLost);
    g_installed = true;
}

void DisplayLoss_Remove()
{
    if (!g_installed)
        return;
    XSetIOErrorHandler(g_previous);
    g_installed = false;
    g_previous = nullptr;
}
