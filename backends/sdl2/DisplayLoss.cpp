// The X library's own handler for a lost display calls exit() while the program's
// threads still run; this one stops them first. It goes in before the first
// connection, so that a loss at any moment of the start ends the program the same
// way; a connection of its own watches the server while the video runs, so that
// a driver that faults on a connection already gone (replies it never checks)
// ends the program as a loss too.
#include "DisplayLoss.h"

#include "ProcessExit.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

using IOErrorHandler = int (*)(Display*);

bool g_installed = false;
IOErrorHandler g_previous = nullptr;
// The watching connection (no requests go over it) and the line a fault prints,
// made beforehand: a fault handler only writes.
Display* g_watch = nullptr;
int g_watchFd = -1;
char g_faultLine[320] = {};
bool g_faultGuard = false;
// How long a dying server may take to close its last connection.
constexpr int kServerEndWaitMs = 500;
struct sigaction g_previousSegv {};
struct sigaction g_previousBus {};

void SayLost(const char* name)
{
    std::fprintf(stderr, "Lost the connection to the display %s: the program ends.\n",
                 name && *name ? name : "(unnamed)");
}

// Runs on the thread whose X call failed (the main thread: only it talks to the
// display) and never returns, as the X library requires.
[[noreturn]] int OnDisplayLost(Display* display)
{
    SayLost(display ? DisplayString(display) : nullptr);
    Process_StopThreads();
    std::fflush(nullptr);
    // No exit: its destructors would talk to the display again, or free what the
    // game still holds for the leak checker to report.
    _exit(1);
}

// Whether the server has gone, waiting up to waitMs for it to go.
bool ServerGone(int waitMs = 0)
{
    if (g_watchFd < 0)
        return false;
    pollfd p{g_watchFd, POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = poll(&p, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A fault while the server is gone is the loss seen through a library that did
// not check its replies; any other fault goes on to the handler before ours. A
// dying server closes its connections one by one: the library may have seen its
// own end before the watching one ends, hence the short wait.
void OnFault(int signal, siginfo_t* info, void*)
{
    const bool sent = info && info->si_code <= 0;
    if (!sent && ServerGone(kServerEndWaitMs)) {
        ssize_t written = write(STDERR_FILENO, g_faultLine, std::strlen(g_faultLine));
        (void)written;
        _exit(1);
    }
    sigaction(signal, signal == SIGSEGV ? &g_previousSegv : &g_previousBus, nullptr);
    // A fault comes again when the handler returns; a signal sent by kill would not.
    if (sent)
        raise(signal);
}

// Whether SDL may pick its X11 driver (none other asked for, or x11 among those asked).
bool MayUseX11()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return !asked || !*asked || std::strstr(asked, "x11") != nullptr;
}

void GuardFaults()
{
    struct sigaction fault {};
    fault.sa_sigaction = &OnFault;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &fault, &g_previousSegv);
    sigaction(SIGBUS, &fault, &g_previousBus);
    g_faultGuard = true;
}

void UnguardFaults()
{
    if (!g_faultGuard)
        return;
    sigaction(SIGSEGV, &g_previousSegv, nullptr);
    sigaction(SIGBUS, &g_previousBus, nullptr);
    g_faultGuard = false;
}

} // namespace

void DisplayLoss_Install()
{
    if (g_installed)
        return;
    g_previous = XSetIOErrorHandler(&OnDisplayLost);
    g_installed = true;
    if (!MayUseX11())
        return;
    g_watch = XOpenDisplay(nullptr);
    if (!g_watch)
        return;
    g_watchFd = ConnectionNumber(g_watch);
    const char* name = DisplayString(g_watch);
    std::snprintf(g_faultLine, sizeof g_faultLine, "Lost the connection to the display %s: the program ends.\n",
                  name && *name ? name : "(unnamed)");
    GuardFaults();
}

void DisplayLoss_VideoFailed()
{
    if (!MayUseX11())
        return;
    // The display went before SDL reached it, or was never there: either way no
    // window can be made on it, and a game without one would run unseen.
    const char* name = XDisplayName(nullptr);
    if (g_watch && ServerGone(kServerEndWaitMs))
        SayLost(name);
    else if (!g_watch)
        std::fprintf(stderr, "Cannot reach the display %s: the program ends.\n", name && *name ? name : "(unnamed)");
    else
        return;
    Process_StopThreads();
    std::fflush(nullptr);
    _exit(1);
}

void DisplayLoss_Unreached()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 && *x11)
        std::fprintf(stderr, "Cannot reach the display %s: the program ends.\n", x11);
    else if (wayland && *wayland)
        std::fprintf(stderr, "Cannot reach the display %s: the program ends.\n", wayland);
    else
        std::fprintf(stderr, "Cannot reach a display (DISPLAY is not set): the program ends.\n");
    Process_StopThreads();
    std::fflush(nullptr);
    _exit(1);
}

void DisplayLoss_NoWindow(const char* reason)
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* name = x11 && *x11 ? x11 : wayland && *wayland ? wayland : "(unnamed)";
    // A server that went while the window was being made refuses it too: that is the loss.
    if (g_watch && ServerGone(kServerEndWaitMs))
        SayLost(XDisplayName(nullptr));
    else
        std::fprintf(stderr, "Cannot make the game's window on the display %s (%s): the program ends.\n", name,
                     reason && *reason ? reason : "no OpenGL 3.3 context");
    Process_StopThreads();
    std::fflush(nullptr);
    _exit(1);
}

void DisplayLoss_Remove()
{
    if (!g_installed)
        return;
    UnguardFaults();
    // Closed while the handler is still ours: a server gone by now ends the program
    // as a loss.
    if (g_watch)
        XCloseDisplay(g_watch);
    g_watch = nullptr;
    g_watchFd = -1;
    XSetIOErrorHandler(g_previous);
    g_installed = false;
    g_previous = nullptr;
}
