// The SDL2 side of the shell's window: the window itself (shared with the GL
// device), the event pump translated into the window procedure's entry points,
// the key state, key injection into our own queue, the clipboard, message boxes
// (the dialog windows' events go to SDLDialogs) and the first two joysticks as
// the legacy joysticks.
#include "SDLWindowBackend.h"

#include "MainWindow.h"
#include "SDLDialogs.h"
#include "SDLKeyCodes.h"
#include "X11WindowState.h"

#include "InputState.h"
#include "LegacyJoystick.h"
#include "RunnerHooks.h"
#include "Window.h"
#include "WindowBackend.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int32_t kCharBackspace = 8;
constexpr int32_t kCharTab = 9;
constexpr int32_t kCharReturn = 13;
constexpr int32_t kCharEscape = 27;

SDL_Cursor* g_cursors[kCursorTableSize] = {};
bool g_cursorsMade[kCursorTableSize] = {};
SDL_Joystick* g_joysticks[2] = {};
bool g_joystickStarted = false;
// The virtual key each physical key went down as, so that its release matches.
int32_t g_downAs[SDL_NUM_SCANCODES] = {};
bool g_downExtended[SDL_NUM_SCANCODES] = {};

SDL_Window* Window()
{
    return MainWindow_Get();
}

// The game's own switch (the display reset's) goes to the window manager as a request
// it answers when it gets to it: until its state shows the switch, a state read is the
// one from before (a busy window manager answers late), not the window manager's
// word, and taking it would undo the game's switch. Past the wait, or once things are
// still, the window manager's state is what the window is, and the game follows it.
constexpr Uint64 kAnswerWaitMs = 2000;
constexpr Uint64 kStillCheckMs = 1000;

struct FullscreenWatch {
    bool sdl = false; // SDL's flag as last seen here
    std::optional<bool> asked;
    Uint64 askedAt = 0;
    Uint64 lastCheck = 0;
};
FullscreenWatch g_watch;

bool SdlFullscreen()
{
    return Window() && (SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN) != 0;
}

// A change of SDL's flag made elsewhere is the game's request.
void NoteRequest(Uint64 now)
{
    const bool sdl = SdlFullscreen();
    if (sdl == g_watch.sdl)
        return;
    g_watch.sdl = sdl;
    g_watch.asked = sdl;
    g_watch.askedAt = now;
}

bool ScreenSize(int32_t* width, int32_t* height)
{
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return false;
    *width = bounds.w;
    *height = bounds.h;
    return true;
}

bool UsableSize(int32_t* width, int32_t* height)
{
    SDL_Rect bounds;
    const int display = Window() ? std::max(SDL_GetWindowDisplayIndex(Window()), 0) : 0;
    if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return false;
    *width = bounds.w;
    *height = bounds.h;
    return true;
}

void FrameSize(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (Window())
        SDL_GetWindowBordersSize(Window(), &t, &l, &b, &r);
    *left = l;
    *top = t;
    *right = r;
    *bottom = b;
}

bool Create(const WindowCreateRequest& request)
{
    SDL_Window* window = MainWindow_Create(request.width, request.height);
    if (!window)
        return false;
    SDL_SetWindowSize(window, request.width, request.height);
    SDL_SetWindowPosition(window, request.x, request.y);
    SDL_SetWindowBordered(window, request.borderless ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(window, request.resizable ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowTitle(window, request.title);
    if (request.fullScreen)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    g_watch = FullscreenWatch{};
    NoteRequest(SDL_GetTicks64());
    X11WindowState_Watch();
    return true;
}

void SetIcon(const uint8_t* rgba, int32_t width, int32_t height)
{
    if (!Window())
        return;
    // SDL copies the pixels; the surface only lends them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    SDL_SetWindowIcon(Window(), surface);
    SDL_FreeSurface(surface);
}

void SetTitle(const char* text)
{
    if (Window())
        SDL_SetWindowTitle(Window(), text);
}

SDL_Cursor* CursorFor(int32_t entry);

void SetCursor(int32_t entry)
{
    SDL_Cursor* cursor = entry >= 0 && entry < kCursorTableSize ? CursorFor(entry) : nullptr;
    if (!cursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SetCursor(cursor);
    SDL_ShowCursor(SDL_ENABLE);
}

void GetPosition(int32_t* x, int32_t* y)
{
    int px = 0, py = 0;
    if (Window())
        SDL_GetWindowPosition(Window(), &px, &py);
    *x = px;
    *y = py;
}

void SetPosition(int32_t x, int32_t y)
{
    if (Window())
        SDL_SetWindowPosition(Window(), x, y);
}

void GetSize(int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    if (Window())
        SDL_GetWindowSize(Window(), &w, &h);
    *width = w;
    *height = h;
}

void SetMinMax(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH)
{
    if (!Window())
        return;
    SDL_SetWindowMinimumSize(Window(), minW > 0 ? minW : 0, minH > 0 ? minH : 0);
    SDL_SetWindowMaximumSize(Window(), maxW > 0 ? maxW : 0, maxH > 0 ? maxH : 0);
}

void WarpMouse(int32_t x, int32_t y)
{
    if (Window())
        SDL_WarpMouseInWindow(Window(), x, y);
}

void CaptureMouse(bool on)
{
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void Raise()
{
    if (Window()) {
        SDL_ShowWindow(Window());
        SDL_RaiseWindow(Window());
    }
}

// The GL device draws into this window until the back ends are freed, so the
// shell's destroy only takes it off the screen; MainWindow_Destroy frees it.
void Destroy()
{
    if (Window())
        SDL_HideWindow(Window());
}

void PostQuit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

// The dots per inch of the window's display (the first without a window); the
// caller keeps 96 when SDL cannot tell.
void ScreenDpi(float* x, float* y)
{
    const int index = Window() ? SDL_GetWindowDisplayIndex(Window()) : 0;
    float diagonal = 0.0f, h = 0.0f, v = 0.0f;
    if (SDL_GetDisplayDPI(index < 0 ? 0 : index, &diagonal, &h, &v) != 0)
        return;
    *x = h;
    *y = v;
}

int32_t DisplayCount()
{
    const int count = SDL_GetNumVideoDisplays();
    return count > 0 ? count : 0;
}

bool DisplayBounds(int32_t index, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    SDL_Rect r;
    if (SDL_GetDisplayBounds(index, &r) != 0)
        return false;
    *left = r.x;
    *top = r.y;
    *right = r.x + r.w;
    *bottom = r.y + r.h;
    return true;
}

bool ClipboardHasText()
{
    return SDL_HasClipboardText() == SDL_TRUE;
}

char* ClipboardGetText()
{
    char* text = SDL_GetClipboardText();
    if (!text)
        return nullptr;
    char* copy = strdup(text);
    SDL_free(text);
    return copy;
}

bool ClipboardSetText(const char* text)
{
    return SDL_SetClipboardText(text ? text : "") == 0;
}

// The process group of the dialog being shown, 0 while none is.
volatile sig_atomic_t g_dialogGroup = 0;

void EndRunWithDialog(int)
{
    const pid_t group = g_dialogGroup;
    if (group > 0)
        kill(-group, SIGKILL);
    _exit(1);
}

// In the box's child: the run went. The box may come from a program SDL started
// (zenity) or a child of SDL's own, all in the child's group.
void EndDialogGroup(int)
{
    kill(0, SIGKILL);
    _exit(1);
}

// SDL shows an X11 message box from a child of its own and waits for it through
// every signal, so a dialog nobody answers would hold the run. The box is shown from
// a process group of ours instead: SIGTERM, SIGINT or SIGHUP ends that group and the
// run (exit code 1), and the group dies with the run however the run ends.
void ShowMessageBoxSDL(const char* text, const char* caption)
{
    caption = caption ? caption : "";
    text = text ? text : "";
    // After a quit no box waits for an answer.
    if (Window_QuitAsked()) {
        SDL_Log("%s: %s", caption, text);
        return;
    }
    // A forked box cannot share the live window's connection: once the window is
    // there the message shows in a window of our own.
    if (MainWindow_Get() && SDLDialogs_MessageBox(text, caption))
        return;
    struct sigaction end {};
    end.sa_handler = &EndRunWithDialog;
    sigemptyset(&end.sa_mask);
    struct sigaction oldTerm {}, oldInt {}, oldHup {};
    sigaction(SIGTERM, &end, &oldTerm);
    sigaction(SIGINT, &end, &oldInt);
    sigaction(SIGHUP, &end, &oldHup);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        struct sigaction gone {};
        gone.sa_handler = &EndDialogGroup;
        sigemptyset(&gone.sa_mask);
        sigaction(SIGTERM, &gone, nullptr);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        // SIGKILL would end this child alone: its handler ends the group.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        // No parent window: SDL would read the window's display record here, which the
        // copied state sometimes holds without its driver data (a crash in this child).
        _exit(SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) == 0 ? 0 : 2);
    }
    int status = 0;
    if (child > 0) {
        setpgid(child, child);
        g_dialogGroup = child;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        g_dialogGroup = 0;
    }
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        SDL_Log("%s: %s", caption, text);
}

// Characters beyond the Basic Multilingual Plane arrive as one code point.
void TextInput(const char* utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = *p;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : extra == 1 ? 0x1Fu : 0x7Fu;
        ++p;
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p)
            c = (c << 6) | (*p & 0x3Fu);
        Window_OnChar(static_cast<int32_t>(c));
    }
}

void KeyDown(const SDL_KeyboardEvent& key)
{
    const SDL_Scancode s = key.keysym.scancode;
    VirtualKey vk = SDLKey_ToVirtual(s, key.keysym.sym);
    if (key.repeat && g_downAs[s])
        vk = {g_downAs[s], g_downExtended[s]};
    if (vk.code == 0)
        return;
    g_downAs[s] = vk.code;
    g_downExtended[s] = vk.extended;
    Window_OnKeyDown(vk.code, vk.extended, key.repeat != 0);
    if (vk.code == kCharBackspace || vk.code == kCharTab || vk.code == kCharReturn || vk.code == kCharEscape)
        Window_OnChar(vk.code);
}

void KeyUp(const SDL_KeyboardEvent& key)
{
    const SDL_Scancode s = key.keysym.scancode;
    VirtualKey vk = SDLKey_ToVirtual(s, key.keysym.sym);
    if (g_downAs[s])
        vk = {g_downAs[s], g_downExtended[s]};
    g_downAs[s] = 0;
    if (vk.code != 0)
        Window_OnKeyUp(vk.code, vk.extended);
}

int32_t Button(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 3;
    default:
        return 0;
    }
}

void Wheel(const SDL_MouseWheelEvent& wheel)
{
    int x = 0, y = 0;
    const uint32_t state = SDL_GetMouseState(&x, &y);
    const uint32_t buttons = ((state & SDL_BUTTON_LMASK) ? 1u : 0u) | ((state & SDL_BUTTON_RMASK) ? 2u : 0u) |
                             ((state & SDL_BUTTON_MMASK) ? 4u : 0u);
    const int32_t delta = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    Window_OnMouseWheel(delta, buttons, x, y);
}

// The window manager made the window full screen, or took that back, by itself (its
// full-screen key, a request such as wmctrl's): taken as the full-screen key, so that
// the picture fills the screen as the game's own full screen draws it and the game
// reads the state (window_get_fullscreen). SDL is told first, or it would keep the
// window's fixed size and a later switch back would find nothing to undo. A maximise
// is no full screen: it resizes a sizeable window, and a window of fixed size is not
// offered one (openbox refuses it).
// Whether the window has that size in the X server now (or it cannot be told).
bool CurrentSize(int width, int height)
{
    int w = 0, h = 0;
    return !X11WindowState_Size(Window(), &w, &h) || (w == width && h == height);
}

void FollowWindowManager(bool state)
{
    SDL_SetWindowFullscreen(Window(), state ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    g_watch.sdl = SdlFullscreen();
    g_watch.asked.reset();
    Window_SetFullscreen(state);
}

// True when the window manager's state differed from SDL's and was taken.
bool WindowManagerFullscreen()
{
    const Uint64 now = SDL_GetTicks64();
    NoteRequest(now);
    const std::optional<bool> state = X11WindowState_Fullscreen(Window());
    if (!state)
        return false;
    if (g_watch.asked) {
        if (*state != *g_watch.asked && now - g_watch.askedAt < kAnswerWaitMs)
            return false;
        g_watch.asked.reset();
    }
    if (*state == SdlFullscreen())
        return false;
    FollowWindowManager(*state);
    return true;
}

// Once no switch of the game's waits for the display reset or for the window
// manager's answer, the game's state and SDL's are the window manager's: a request the
// window manager turned down, or a note that was taken before a later change, would
// otherwise leave the game reading one state while the window shows the other.
void FollowStillWindowManager()
{
    const Uint64 now = SDL_GetTicks64();
    NoteRequest(now);
    if (!Window() || Window_DisplayResetPending()) {
        g_watch.lastCheck = now;
        return;
    }
    if ((g_watch.asked && now - g_watch.askedAt < kAnswerWaitMs) || now - g_watch.lastCheck < kStillCheckMs)
        return;
    g_watch.lastCheck = now;
    // A minimised window is out of full screen by SDL's doing and back in it when shown.
    if (SDL_GetWindowFlags(Window()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return;
    const std::optional<bool> state = X11WindowState_Fullscreen(Window());
    if (!state)
        return;
    g_watch.asked.reset();
    if (*state != SdlFullscreen() || *state != Window_GetFullscreen())
        FollowWindowManager(*state);
}

void WindowEvent(const SDL_WindowEvent& event)
{
    if (!Window() || event.windowID != SDL_GetWindowID(Window()))
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
        SDLDialogs_KeepAbove();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        MainWindow_SetFocused(true);
        Window_OnFocus(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        MainWindow_SetFocused(false);
        Window_OnFocus(false);
        break;
    case SDL_WINDOWEVENT_RESIZED:
        // The window manager resizes the window for its full screen (and back) before
        // the note of its state comes: the size is that full screen's, never the
        // player's resize, which would become the size the game goes back to. A note
        // of a size the window no longer has is passed over: the newer one follows.
        if (!WindowManagerFullscreen() && CurrentSize(event.data1, event.data2))
            Window_OnResized(event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Window_OnClose();
        break;
    default:
        break;
    }
}

// True when the event was the quit event.
bool Dispatch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_SYSWMEVENT:
        if (X11WindowState_Changed(event, Window()))
            WindowManagerFullscreen();
        break;
    case SDL_QUIT:
        Window_OnQuit();
        return true;
    case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
    case SDL_KEYUP:
        KeyUp(event.key);
        break;
    case SDL_TEXTINPUT:
        TextInput(event.text.text);
        break;
    case SDL_MOUSEMOTION:
        Window_OnMouseMove(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (const int32_t b = Button(event.button.button))
            Window_OnMouseDown(b, event.button.x, event.button.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (const int32_t b = Button(event.button.button))
            Window_OnMouseUp(b, event.button.x, event.button.y);
        break;
    case SDL_MOUSEWHEEL:
        Wheel(event.wheel);
        break;
    case SDL_WINDOWEVENT:
        WindowEvent(event.window);
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        Window_OnDeviceChange();
        break;
    default:
        break;
    }
    return false;
}

void Pump()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (SDLDialogs_Handle(event))
            continue;
        if (Dispatch(event))
            return;
    }
    FollowStillWindowManager();
}

bool KeyDownNow(int32_t code)
{
    const SDL_Scancode s = SDLKey_ScancodeOf(code);
    if (s == SDL_SCANCODE_UNKNOWN)
        return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    return s < count && state[s];
}

void DesktopCursor(int32_t* x, int32_t* y)
{
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    *x = gx;
    *y = gy;
}

bool NumLockOn()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

void InjectKey(int32_t code, bool down)
{
    const SDL_Scancode s = SDLKey_ScancodeOf(code);
    if (s == SDL_SCANCODE_UNKNOWN)
        return;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.windowID = Window() ? SDL_GetWindowID(Window()) : 0;
    event.key.keysym.scancode = s;
    event.key.keysym.sym = SDL_GetKeyFromScancode(s);
    SDL_PushEvent(&event);
}

void SetNumLock(bool on)
{
    const SDL_Keymod mods = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(on ? (mods | KMOD_NUM) : (mods & ~KMOD_NUM)));
}

SDL_Joystick* Joystick(int32_t id)
{
    if (id < 0 || id > 1)
        return nullptr;
    if (!g_joystickStarted) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return nullptr;
        g_joystickStarted = true;
    }
    if (g_joysticks[id] && !SDL_JoystickGetAttached(g_joysticks[id])) {
        SDL_JoystickClose(g_joysticks[id]);
        g_joysticks[id] = nullptr;
    }
    if (!g_joysticks[id] && id < SDL_NumJoysticks())
        g_joysticks[id] = SDL_JoystickOpen(id);
    return g_joysticks[id];
}

uint32_t Axis(SDL_Joystick* joystick, int axis)
{
    if (axis >= SDL_JoystickNumAxes(joystick))
        return 32767;
    return static_cast<uint32_t>(SDL_JoystickGetAxis(joystick, axis) + 32768);
}

uint32_t HatHundredths(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 65535;
    }
}

bool ReadJoystick(int32_t id, LegacyJoystickState* state)
{
    SDL_Joystick* joystick = Joystick(id);
    if (!joystick)
        return false;
    SDL_JoystickUpdate();
    state->x = Axis(joystick, 0);
    state->y = Axis(joystick, 1);
    state->z = Axis(joystick, 2);
    state->r = Axis(joystick, 3);
    state->u = Axis(joystick, 4);
    state->v = Axis(joystick, 5);
    state->buttons = 0;
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(joystick, b))
            state->buttons |= 1u << b;
    state->pov = SDL_JoystickNumHats(joystick) > 0 ? HatHundredths(SDL_JoystickGetHat(joystick, 0)) : 65535;
    return true;
}

bool JoystickCaps(int32_t id, LegacyJoystickCaps* caps)
{
    SDL_Joystick* joystick = Joystick(id);
    if (!joystick)
        return false;
    const char* name = SDL_JoystickName(joystick);
    caps->name = name ? name : "";
    caps->axes = SDL_JoystickNumAxes(joystick);
    caps->buttons = SDL_JoystickNumButtons(joystick);
    caps->hasPov = SDL_JoystickNumHats(joystick) > 0;
    return true;
}

// Each cursor is made when first shown: reading the cursor theme costs start-up time.
void LoadCursors()
{
    std::fill(std::begin(g_cursorsMade), std::end(g_cursorsMade), false);
}

SDL_Cursor* CursorFor(int32_t entry)
{
    static const SDL_SystemCursor kTable[kCursorTableSize] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_CROSSHAIR,
        SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,    SDL_SYSTEM_CURSOR_ARROW,
        SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
    };
    if (!g_cursorsMade[entry]) {
        g_cursorsMade[entry] = true;
        g_cursors[entry] = entry == 1 ? nullptr : SDL_CreateSystemCursor(kTable[entry]);
    }
    return g_cursors[entry];
}

void FreeCursors()
{
    for (SDL_Cursor*& cursor : g_cursors) {
        if (cursor)
            SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    std::fill(std::begin(g_cursorsMade), std::end(g_cursorsMade), false);
}

} // namespace

void SDLWindow_Install(bool messageBoxes)
{
    WindowBackendTable& w = WindowBackend;
    w.screenSize = &ScreenSize;
    w.usableSize = &UsableSize;
    w.frameSize = &FrameSize;
    w.create = &Create;
    w.destroy = &Destroy;
    w.pump = &Pump;
    w.setTitle = &SetTitle;
    w.setCursor = &SetCursor;
    w.getPosition = &GetPosition;
    w.setPosition = &SetPosition;
    w.getSize = &GetSize;
    w.setMinMax = &SetMinMax;
    w.warpMouse = &WarpMouse;
    w.captureMouse = &CaptureMouse;
    w.raise = &Raise;
    w.postQuit = &PostQuit;
    w.displayCount = &DisplayCount;
    w.displayBounds = &DisplayBounds;
    w.clipboardHasText = &ClipboardHasText;
    w.clipboardGetText = &ClipboardGetText;
    w.clipboardSetText = &ClipboardSetText;
    w.setIcon = &SetIcon;
    InputPlatform& input = InputPlatformHooks;
    input.keyDownNow = &KeyDownNow;
    input.desktopCursor = &DesktopCursor;
    input.numLockOn = &NumLockOn;
    input.injectKey = &InjectKey;
    input.setNumLock = &SetNumLock;
    input.screenDpi = &ScreenDpi;
    LegacyJoysticks.read = &ReadJoystick;
    LegacyJoysticks.caps = &JoystickCaps;
    LoadCursors();
    std::memset(g_downAs, 0, sizeof g_downAs);
    SetMessagePump(&Window_ProcessMessages);
    if (messageBoxes) {
        SetMessageBoxHandler(&ShowMessageBoxSDL);
        SDLDialogs_Install();
    }
}

void SDLWindow_Remove()
{
    SDLDialogs_Remove();
    SetMessagePump(nullptr);
    SetMessageBoxHandler(nullptr);
    WindowBackend = WindowBackendTable{};
    InputPlatformHooks.keyDownNow = nullptr;
    InputPlatformHooks.desktopCursor = nullptr;
    InputPlatformHooks.numLockOn = nullptr;
    InputPlatformHooks.screenDpi = nullptr;
    InputPlatformHooks.injectKey = nullptr;
    InputPlatformHooks.setNumLock = nullptr;
    LegacyJoysticks = LegacyJoystickPlatform{};
    for (SDL_Joystick*& joystick : g_joysticks) {
        if (joystick)
            SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    if (g_joystickStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_joystickStarted = false;
    FreeCursors();
}
