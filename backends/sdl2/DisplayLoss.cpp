// SDL loads the X library itself, so it is reached here the same way, without a
// link of the program's own: a system without X still starts.
#include "DisplayLoss.h"

#include "ProcessExit.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using IOErrorHandler = int (*)(Display*);
using SetIOErrorHandlerFn = IOErrorHandler (*)(IOErrorHandler);

void* g_library = nullptr;
SetIOErrorHandlerFn g_setHandler = nullptr;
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
    if (g_setHandler)
        return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    g_library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!g_library)
        return;
    g_setHandler = reinterpret_cast<SetIOErrorHandlerFn>(dlsym(g_library, "XSetIOErrorHandler"));
    if (!g_setHandler) {
        dlclose(g_library);
        g_library = nullptr;
        return;
    }
    g_previous = g_setHandler(&OnDisplayLost);
}

void DisplayLoss_Remove()
{
    if (!g_setHandler)
        return;
    g_setHandler(g_previous);
    g_setHandler = nullptr;
    g_previous = nullptr;
    dlclose(g_library);
    g_library = nullptr;
}
