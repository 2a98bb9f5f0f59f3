// Reads _NET_WM_STATE with Xlib on the display and window SDL made.
#include "X11WindowState.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// The display and window handed back still belong to SDL, so callers must neither close nor
// destroy them. Both outputs may be set even when the result is false.
bool X11Handles(SDL_Window* window, Display** display, ::Window* handle)
{
    if (!window)
        return false;
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller was built with, so it
    // must be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *handle = info.info.x11.window;
    return *display != nullptr && *handle != 0;
}
#endif

} // namespace

std::optional<bool> X11WindowState_Fullscreen(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    ::Window handle = 0;
    if (!X11Handles(window, &display, &handle))
        return std::nullopt;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Offset and length count 32-bit units, so this reads at most 1024 atoms. A window without the
    // property still gives Success, with type None and count 0, and so ends as false rather than
    // as no answer.
    if (XGetWindowProperty(display, handle, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    bool found = false;
    if (data && type == XA_ATOM && format == 32) {
        // Xlib returns format 32 items as an array of longs, even where a long has 64 bits, so
        // stepping by Atom is right and stepping by uint32_t would not be.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == fullscreen;
    }
    if (data)
        XFree(data);
    return found;
#else
    (void)window;
    return std::nullopt;
#endif
}

bool X11WindowState_Changed(const SDL_Event& event, SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // The subsystem is checked before msg.x11 is read, because msg is a union.
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != PropertyNotify)
        return false;
    Display* display = nullptr;
    ::Window handle = 0;
    // PropertyNotify tells which property changed, not its new value; X11WindowState_Fullscreen
    // reads that.
    return X11Handles(window, &display, &handle) && x.xproperty.window == handle &&
           x.xproperty.atom == XInternAtom(display, "_NET_WM_STATE", False);
#else
    (void)event;
    (void)window;
    return false;
#endif
}

bool X11WindowState_Size(SDL_Window* window, int* width, int* height)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    ::Window handle = 0;
    XWindowAttributes attributes{};
    // On failure, width and height keep the caller's values.
    if (!X11Handles(window, &display, &handle) || !XGetWindowAttributes(display, handle, &attributes))
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
#else
    (void)window;
    (void)width;
    (void)height;
    return false;
#endif
}

void X11WindowState_Watch()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL leaves this event type off by default, and X11WindowState_Changed would then have
    // nothing to match.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}
