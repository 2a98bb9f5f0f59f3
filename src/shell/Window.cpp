// The main window and its window procedure. The platform pump translates its events
// into the entry points here, which feed the window copy of the input state and the
// display-reset requests.
#include "Window.h"

#include "Gamepad.h"

#include "CommandLine.h"
#include "InputEvents.h"
#include "InputState.h"
#include "QuitSignals.h"
#include "WindowBackend.h"

#include "Console.h"
#include "GameDataLog.h"
#include "GameHeader.h"
#include "GameOptions.h"
#include "GraphicsDisplay.h"
#include "MainLoop.h"
#include "PlatformStep.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <algorithm>
#include <cstring>
#include <string>

// Holds the one main window of the program and carries its events and requests to the rest of the
// runner. Window system work goes through the function table WindowBackend, whose entries are
// tested before use, so a missing one leaves a default or does nothing. Events arrive at the
// Window_On functions, which pass input on to the IO functions and turn size changes into a
// requested size plus a countdown in FrameTick. MainWindowInfo is the state they share: creation
// fills it before the window exists, and the size, focus and full-screen functions rely on its
// flags afterwards.
MainWindowState MainWindowInfo;
WindowBackendTable WindowBackend;
DeviceRescanHooks DeviceRescan;

namespace {

constexpr int32_t kKeyShift = 16;
constexpr int32_t kKeyControl = 17;
constexpr int32_t kKeyAlt = 18;
constexpr int32_t kKeyReturn = 13;
constexpr int32_t kKeyF4 = 115;
constexpr int32_t kResetFrames = 10;

std::string g_caption;
// Kept with the top byte set to 255; Window_GetColour takes that byte off again.
uint32_t g_colour = 0xFF000000u;

// Packs the held keys as 1 for Shift, 2 for Alt and 4 for Control, so Shift with Control gives 5.
// The key handlers call it before they pass their own event on.
int32_t Modifiers()
{
    return (WindowInput.keyDown[kKeyShift] ? 1 : 0) | (WindowInput.keyDown[kKeyAlt] ? 2 : 0) |
           (WindowInput.keyDown[kKeyControl] ? 4 : 0);
}

bool CursorShown()
{
    return GameOptions_Flag(OptionFlag::ShowCursor);
}

void ShowCursorEntry(int32_t entry)
{
    MainWindowInfo.cursorEntry = entry;
    if (WindowBackend.setCursor)
        WindowBackend.setCursor(entry);
}

// Records the size and starts the count at ten again, so a run of size notices keeps pushing the
// reset back until the notices stop. A size of -1 by -1 asks for a reset without naming a size, as
// readers of the request test for values above zero.
void RequestReset(int32_t width, int32_t height)
{
    GraphicsDisplay.requestedWidth = width;
    GraphicsDisplay.requestedHeight = height;
    FrameTick.displayResetCountdown = kResetFrames;
}

// Only the height of the frame is counted here, because MainWindow_FitToScreen takes the allowance
// off the screen height alone. It is 0 for a borderless window or when the backend cannot tell the
// frame size.
int32_t FrameAllowance(uint32_t flags)
{
    if (flags & kWindowBorderless)
        return 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (WindowBackend.frameSize)
        WindowBackend.frameSize(&left, &top, &right, &bottom);
    return top + bottom;
}

// The requested client size made to fit the usable screen area, by whole steps of
// the application surface (the header's window size before there is one).
WindowSize FitToUsableArea(int32_t width, int32_t height)
{
    int32_t areaWidth = 0, areaHeight = 0;
    if (!WindowBackend.usableSize || !WindowBackend.usableSize(&areaWidth, &areaHeight))
        return {width, height};
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (WindowBackend.frameSize && !(GameHeader.windowFlags & kWindowBorderless))
        WindowBackend.frameSize(&left, &top, &right, &bottom);
    const bool surface = Runner.applicationSurfaceWidth > 0 && Runner.applicationSurfaceHeight > 0;
    const int32_t baseWidth = surface ? Runner.applicationSurfaceWidth : GameHeader.windowWidth;
    const int32_t baseHeight = surface ? Runner.applicationSurfaceHeight : GameHeader.windowHeight;
    return MainWindow_FitToUsableArea(width, height, baseWidth, baseHeight, areaWidth, areaHeight, left + right,
                                      top + bottom);
}

} // namespace

// The result is built from the base, not from the asked size, so the asked proportions are dropped
// once the window does not fit. With a base of 320x180, an area of 1920x1040 and a frame 30 high,
// the room is 1920x1010; a request for 1920x1080 is too high, the factors are 6 and 5, and the
// smaller gives 1600x900.
WindowSize MainWindow_FitToUsableArea(int32_t width, int32_t height, int32_t baseWidth, int32_t baseHeight,
                                      int32_t areaWidth, int32_t areaHeight, int32_t frameWidth,
                                      int32_t frameHeight)
{
    const int64_t roomWidth = int64_t{areaWidth} - frameWidth;
    const int64_t roomHeight = int64_t{areaHeight} - frameHeight;
    // Past this test both rooms are above zero, which the divisions below depend on.
    if (roomWidth <= 0 || roomHeight <= 0 || (width <= roomWidth && height <= roomHeight))
        return {width, height};
    if (baseWidth <= 0 || baseHeight <= 0) {
        baseWidth = width;
        baseHeight = height;
    }
    const int64_t times = std::min(roomWidth / baseWidth, roomHeight / baseHeight);
    if (times >= 1)
        return {static_cast<int32_t>(baseWidth * times), static_cast<int32_t>(baseHeight * times)};
    // Both divisions round up, since rounding down would leave a base that still does not fit. A
    // base of 2560x1440 in a room of 1920x1010 gives 2 and 2, so the window becomes 1280x720. The
    // lower limit of 1 keeps a very long, thin base from losing a side altogether.
    const int64_t across = (baseWidth + roomWidth - 1) / roomWidth;
    const int64_t down = (baseHeight + roomHeight - 1) / roomHeight;
    const int64_t divisor = std::max(across, down);
    return {std::max<int32_t>(1, static_cast<int32_t>(baseWidth / divisor)),
            std::max<int32_t>(1, static_cast<int32_t>(baseHeight / divisor))};
}

// Limits the width first and then the height, so the second step works on a height the first may
// already have scaled. With the aspect flag, 3200x3200 on a 1600x900 screen with an allowance of
// 100 becomes 1600x1600 and then 800x800. Without the flag each side is cut by itself, giving
// 1600x800.
WindowSize MainWindow_FitToScreen(int32_t width, int32_t height, uint32_t flags, int32_t screenWidth,
                                  int32_t screenHeight, int32_t frameAllowance)
{
    const bool keepAspect = flags & kWindowKeepAspect;
    if (width > screenWidth) {
        // The other side has to be scaled before this one is overwritten, as the ratio needs the
        // old value. The height step below keeps the same order.
        if (keepAspect)
            height = static_cast<int32_t>(static_cast<float>(screenWidth) / static_cast<float>(width) *
                                          static_cast<float>(height));
        width = screenWidth;
    }
    const int32_t available = screenHeight - frameAllowance;
    if (height > available) {
        if (keepAspect)
            width = static_cast<int32_t>(static_cast<float>(available) / static_cast<float>(height) *
                                         static_cast<float>(width));
        height = available;
    }
    return {width, height};
}

namespace {

// Borrows the pixels without copying or freeing them; a null pointer stands for no image.
struct IconImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
IconImage g_icon;
// Only a program that carries an icon can miss it: the bare runner has none.
bool g_iconGiven = false;

} // namespace

// An unusable image is stored as an empty one but still counts as given. That is how
// CreateWindowOnly tells a program whose icon failed, which gets a console message, from one that
// never handed one over.
void Window_SetIconImage(const uint8_t* rgba, int32_t width, int32_t height)
{
    g_icon = rgba && width > 0 && height > 0 ? IconImage{rgba, width, height} : IconImage{};
    g_iconGiven = true;
}

namespace {

// Fits the size, fills MainWindowInfo, and only then asks the backend for the window. When that
// fails, created stays false and the icon, caption and cursor steps are skipped, while the sizes
// already stored remain.
void CreateWindowOnly(int32_t width, int32_t height)
{
    tagIConsole* log = GameData_ProgressLog();
    const uint32_t flags = GameHeader.windowFlags;
    int32_t screenWidth = width, screenHeight = height;
    if (!WindowBackend.screenSize || !WindowBackend.screenSize(&screenWidth, &screenHeight)) {
        // A failed query may have written to the outputs, so the request is put back to stand in
        // for the screen size.
        screenWidth = width;
        screenHeight = height;
    }
    WindowSize size = FitToUsableArea(width, height);
    size = MainWindow_FitToScreen(size.width, size.height, flags, screenWidth, screenHeight, FrameAllowance(flags));
    MainWindowState& w = MainWindowInfo;
    w.width = w.outerWidth = size.width;
    w.height = w.outerHeight = size.height;
    w.created = false;
    const bool fullScreen = flags & kWindowFullScreen;
    if (fullScreen) {
        w.fullScreenRestoreWidth = GameHeader.windowWidth;
        w.fullScreenRestoreHeight = GameHeader.windowHeight;
    }
    w.gameWidth = GameHeader.windowWidth;
    w.gameHeight = GameHeader.windowHeight;
    // Set before the backend is called, together with width and height above, so that a size
    // notice sent during creation already has the right values to be compared with.
    w.skipFirstSize = true;

    log->Output("AdjustWindowRectEx\n");
    WindowCreateRequest request;
    request.width = size.width;
    request.height = size.height;
    request.x = (screenWidth - size.width) / 2;
    request.y = (screenHeight - size.height) / 2;
    request.borderless = flags & kWindowBorderless;
    // The borderless flag wins over the sizeable one.
    request.resizable = !request.borderless && (flags & kWindowSizeable);
    request.fullScreen = fullScreen;
    request.title = "";
    if (g_iconGiven && !g_icon.pixels)
        DebugConsole->Output("Unable to load icon\n");
    log->Output("RegisterClassEx\n");
    log->Output("CreateWindowEx\n");
    if (!WindowBackend.create || !WindowBackend.create(request)) {
        OutputConsole->Output("Failed to create mainwindow\n");
        return;
    }
    w.created = true;
    w.inactive = false;
    if (g_icon.pixels && WindowBackend.setIcon)
        WindowBackend.setIcon(g_icon.pixels, g_icon.width, g_icon.height);
    // Must follow created being set, because Window_SetCaption passes the text to the backend only
    // for a created window; the request itself carried an empty title.
    Window_SetCaption(GameHeader.displayName ? GameHeader.displayName : kDefaultDisplayName);
    // The cursor starts visible only if both the header flag and the game option allow it. The
    // stored constant is set to match, so Window_GetCursor answers -1 or 0 from the start.
    if (!(flags & kWindowShowCursor) || !CursorShown()) {
        w.cursorConstant = -1;
        ShowCursorEntry(-1);
    } else {
        w.cursorConstant = 0;
        ShowCursorEntry(0);
    }
}

} // namespace

// The pad pool comes first and the raw devices are found last, as they attach to
// the made window; without a window the slots still exist.
void CreateMainWindow(int32_t width, int32_t height)
{
    DInput_CreatePadPool();
    CreateWindowOnly(width, height);
    DInput_Init();
}

void Window_Destroy()
{
    if (MainWindowInfo.created && WindowBackend.destroy)
        WindowBackend.destroy();
    MainWindowInfo.created = false;
    MainWindowInfo.inactive = false;
}

void Window_ProcessMessages()
{
    if (WindowBackend.pump)
        WindowBackend.pump();
    // A quit signal is carried out as a closed window is.
    if (QuitSignals_TakeQuit())
        Window_OnQuit();
}

bool Window_QuitAsked()
{
    return MainWindowInfo.quit || RunnerQuitRequested.load(std::memory_order_relaxed);
}

// With a backend the quit is handed over as a message, so Window_QuitAsked may still be false on
// return. Without one, Window_OnQuit runs at once.
void Window_PostQuit()
{
    if (WindowBackend.postQuit)
        WindowBackend.postQuit();
    else
        Window_OnQuit();
}

void Window_BringToFront()
{
    if (WindowBackend.raise)
        WindowBackend.raise();
}

// Alt and Control are reported twice, first under the general code and then under the code of
// their side, such as 18 and then 165 for the right Alt. Both reports carry the modifiers read on
// entry.
void Window_OnKeyDown(int32_t key, bool extended, bool repeat)
{
    const int32_t modifiers = Modifiers();
    if (key == kKeyAlt || key == kKeyControl) {
        IO_OnKeyDown(key, modifiers, repeat);
        const int32_t side = key == kKeyAlt ? (extended ? 165 : 164) : (extended ? 163 : 162);
        IO_OnKeyDown(side, modifiers, repeat);
        return;
    }
    // Alt+F4 normally closes the window and the key goes no further. While GameChangeRun is set,
    // it asks for the end of the game through the pending room change instead, and F4 still
    // reaches the input state below.
    if (key == kKeyF4 && (modifiers & 2)) {
        if (!GameChangeRun) {
            Window_OnClose();
            return;
        }
        PendingRoomChange = kRoomChangeEndGame;
    }
    // Key repeats are left out, or holding the keys would flip the mode back and forth. The Return
    // key is passed on as input as well.
    if (key == kKeyReturn && (modifiers & 2) && !repeat && GameOptions_Flag(OptionFlag::AltEnterFullScreen))
        Window_SetFullscreen(!Window_GetFullscreen());
    IO_OnKeyDown(key, modifiers, repeat);
}

// Releases both codes that Window_OnKeyDown pressed; leaving one out would keep that code held.
void Window_OnKeyUp(int32_t key, bool extended)
{
    const int32_t modifiers = Modifiers();
    IO_OnKeyUp(key, modifiers);
    if (key == kKeyAlt)
        IO_OnKeyUp(extended ? 165 : 164, modifiers);
    else if (key == kKeyControl)
        IO_OnKeyUp(extended ? 163 : 162, modifiers);
}

void Window_OnChar(int32_t codePoint)
{
    IO_OnChar(codePoint);
}

void Window_OnMouseMove(int32_t x, int32_t y)
{
    IO_OnMouseMove(x, y);
}

void Window_OnMouseDown(int32_t button, int32_t x, int32_t y)
{
    // Capture starts with the first button and lasts until the last one is released: after left
    // down, right down and left up the count is 1 and the mouse stays captured.
    if (++MainWindowInfo.captureCount == 1 && WindowBackend.captureMouse)
        WindowBackend.captureMouse(true);
    IO_OnMouseDown(button, x, y);
}

void Window_OnMouseUp(int32_t button, int32_t x, int32_t y)
{
    if (--MainWindowInfo.captureCount < 1) {
        // A release without a matching press would take the count below zero, and the next press
        // would then no longer reach 1 and start the capture.
        MainWindowInfo.captureCount = 0;
        if (WindowBackend.captureMouse)
            WindowBackend.captureMouse(false);
    }
    IO_OnMouseUp(button, x, y);
}

void Window_OnMouseWheel(int32_t delta, uint32_t buttons, int32_t x, int32_t y)
{
    // The three button bits move above the three modifier bits: Shift with the right button gives
    // 1 + 16 = 17. A delta of 0 reports nothing.
    const int32_t flags = Modifiers() | static_cast<int32_t>((buttons & 7u) << 3);
    bool handled = false;
    if (delta > 0)
        IO_OnWheelUp(flags, x, y, &handled);
    else if (delta < 0)
        IO_OnWheelDown(flags, x, y, &handled);
}

void Window_OnFocus(bool gained)
{
    // Input is cleared on gaining and on losing the focus, since a key let go while another window
    // has the focus sends no release here and would stay held.
    IO_Keyboard_Clear();
    IO_Mouse_ClearDevice(0);
    MainWindowInfo.focus = gained;
    MainWindowInfo.inactive = !gained;
    if (!gained)
        RegisterPauseEvent();
}

void Window_OnResized(int32_t width, int32_t height)
{
    MainWindowState& w = MainWindowInfo;
    // During a drag the intermediate sizes are dropped and Window_OnSizeMoveEnd hands in the final
    // one. Full screen and a resize already under way produce notices that are not the user's
    // choice of window size.
    if (w.sizing || GraphicsDisplay.fullScreenAchieved || GraphicsDisplay.resizing)
        return;
    // The size from before full screen is given to the window with the next frame: a
    // notice before that is of a size it is about to leave (the screen's, when the
    // window manager's full screen ended first).
    if (w.leavingFullScreen && GraphicsDisplay.requestedWidth > 0 && GraphicsDisplay.requestedHeight > 0)
        return;
    w.leavingFullScreen = false;
    // Some window systems report the size a window was made with as soon as it is
    // made, and that notice changes nothing. Others send none, so the first notice
    // may already be a real change (a maximise, a resize by the window manager): a
    // first notice of another size is taken.
    if (w.skipFirstSize) {
        w.skipFirstSize = false;
        if (width == w.width && height == w.height)
            return;
    }
    // A side of zero cannot be used as a size, so the reset is requested without one.
    if (width == 0 || height == 0)
        RequestReset(-1, -1);
    else
        RequestReset(width, height);
}

void Window_OnSizeMoveBegin()
{
    MainWindowInfo.sizing = true;
}

void Window_OnSizeMoveEnd(int32_t width, int32_t height)
{
    // An end without a begin is ignored. The flag is lowered before the request so that later
    // notices count again in Window_OnResized.
    if (!MainWindowInfo.sizing)
        return;
    MainWindowInfo.sizing = false;
    RequestReset(width > 1 ? width : 1, height > 1 ? height : 1);
}

void Window_OnClose()
{
    Window_PostQuit();
}

// Besides stopping the runner it sets both flags that Window_QuitAsked reads.
void Window_OnQuit()
{
    Runner.running = false;
    MainWindowInfo.quit = true;
    RunnerQuitRequested = true;
}

void Window_OnDeviceChange()
{
    Joystick_Rescan();
    if (DeviceRescan.xinput)
        DeviceRescan.xinput();
    if (DeviceRescan.dinput && !Shell.noDirectInput)
        DeviceRescan.dinput();
}

// Answers the wanted mode, which changes as soon as Window_SetFullscreen is called, even while the
// reset is still due.
bool Window_GetFullscreen()
{
    return GraphicsDisplay.fullScreenWanted;
}

// Only records the change; the switch itself is left to the display reset, due after a count of 1
// instead of the usual ten. Asking for the current mode does nothing, which also protects the
// stored restore size from being overwritten with the screen's.
void Window_SetFullscreen(bool fullScreen)
{
    GraphicsDisplayState& d = GraphicsDisplay;
    if (d.fullScreenWanted == fullScreen)
        return;
    MainWindowState& w = MainWindowInfo;
    if (fullScreen) {
        // A size asked for and not yet taken (the way back from a full screen a moment
        // ago, window_set_size) is the window's: the back buffer still has the old one,
        // perhaps the screen's.
        const bool pending = d.requestedWidth > 0 && d.requestedHeight > 0;
        // If 800x600 is still pending while the back buffer is 1920x1080, the size kept for the
        // way back is 800x600.
        w.fullScreenRestoreWidth = pending ? d.requestedWidth : d.backBufferWidth;
        w.fullScreenRestoreHeight = pending ? d.requestedHeight : d.backBufferHeight;
    } else if (d.requestedWidth == -1 && d.savedWindowedWidth == -1 && w.fullScreenRestoreWidth > 0 &&
               w.fullScreenRestoreHeight > 0) {
        // Back in a window, the back buffer and the window take the size they had
        // before full screen, unless another size was asked for meanwhile: the window
        // system's own note of the restored size may come before the switch, when it
        // is ignored, or not at all.
        d.requestedWidth = w.fullScreenRestoreWidth;
        d.requestedHeight = w.fullScreenRestoreHeight;
    }
    // Has to come after the restore size was put into the request, because it is raised only when
    // a size is waiting. Window_OnResized drops notices while the flag and that size both stand.
    w.leavingFullScreen = !fullScreen && d.requestedWidth > 0 && d.requestedHeight > 0;
    d.fullScreenWanted = d.fullScreenAchieved = fullScreen;
    FrameTick.displayResetCountdown = 1;
}

bool Window_DisplayResetPending()
{
    return FrameTick.displayResetCountdown != 0;
}

int32_t Window_GetClientWidth()
{
    int32_t width = 0, height = 0;
    if (WindowBackend.getSize)
        WindowBackend.getSize(&width, &height);
    return width;
}

int32_t Window_GetClientHeight()
{
    int32_t width = 0, height = 0;
    if (WindowBackend.getSize)
        WindowBackend.getSize(&width, &height);
    return height;
}

int32_t Window_GetX()
{
    int32_t x = 0, y = 0;
    if (WindowBackend.getPosition)
        WindowBackend.getPosition(&x, &y);
    return x;
}

int32_t Window_GetY()
{
    int32_t x = 0, y = 0;
    if (WindowBackend.getPosition)
        WindowBackend.getPosition(&x, &y);
    return y;
}

// The text is copied, so the caller's buffer may go away. It is kept even without a window, and
// null counts as an empty caption. A pointer from Window_GetCaption should not be held across this
// call.
void Window_SetCaption(const char* text)
{
    g_caption = text ? text : "";
    if (MainWindowInfo.created && WindowBackend.setTitle)
        WindowBackend.setTitle(g_caption.c_str());
}

const char* Window_GetCaption()
{
    return g_caption.c_str();
}

// The table is indexed by the negated constant, so -21 reads element 21 and gives entry 10, the
// same as -12. The range test comes first and keeps the index within 0 to 22.
int32_t Window_CursorEntry(int32_t constant)
{
    static const int8_t kEntries[23] = {
        0,                       // 0 cr_default
        -1, 0, 2, 3, -1,         // -1 none, -2 arrow, -3 cross, -4 beam, -5 none
        4, 5, 6, 7, 8, 9, 10,    // -6 .. -12
        11, 11, 11, 11, 11, 11,  // -13 .. -18
        12, 13, 10, 14,          // -19 .. -22
    };
    if (constant > 0 || constant < -22)
        return -2;
    return kEntries[-constant];
}

// The constant is remembered even if it is unknown or the option hides the cursor, so
// Window_GetCursor returns what was last set while the shown entry stays as it was.
void Window_SetCursor(int32_t constant)
{
    MainWindowInfo.cursorConstant = constant;
    const int32_t entry = Window_CursorEntry(constant);
    if (entry != -2 && CursorShown())
        ShowCursorEntry(entry);
}

int32_t Window_GetCursor()
{
    return MainWindowInfo.cursorConstant;
}

void Window_SetColour(uint32_t colour)
{
    g_colour = colour | 0xFF000000u;
}

uint32_t Window_GetColour()
{
    return g_colour & 0xFFFFFFu;
}

int32_t Window_GetGameWidth()
{
    return MainWindowInfo.gameWidth;
}

int32_t Window_GetGameHeight()
{
    return MainWindowInfo.gameHeight;
}

bool Window_HasFocus()
{
    return MainWindowInfo.focus;
}

bool Window_FrozenWhileInactive()
{
    return MainWindowInfo.inactive && GameOptions_Flag(OptionFlag::FreezeOnLostFocus);
}

// Compares the size asked for in window units, so that asking for the current size
// every step never restarts the countdown.
void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    const WindowSize fitted = FitToUsableArea(width, height);
    width = fitted.width;
    height = fitted.height;
    // The request is stored before the tests below. In full screen no countdown starts, but the
    // size stays waiting, and Window_SetFullscreen then prefers it to the restore size on the way
    // back.
    GraphicsDisplay.requestedWidth = width;
    GraphicsDisplay.requestedHeight = height;
    if (Window_GetClientWidth() == width && Window_GetClientHeight() == height)
        return;
    if (GraphicsDisplay.fullScreenWanted)
        return;
    // The window leaves the size it was made with, so a later notice of that size is a
    // real change too.
    MainWindowInfo.skipFirstSize = false;
    int32_t& countdown = FrameTick.displayResetCountdown;
    // A count already running from 1 to 10 is left alone, so a game that sets a size every step
    // cannot put the reset off for ever.
    if (countdown < 1 || countdown > kResetFrames)
        countdown = kResetFrames;
}

void Window_SetPosition(int32_t x, int32_t y)
{
    if (GraphicsDisplay.fullScreenWanted || !WindowBackend.setPosition)
        return;
    WindowBackend.setPosition(x, y);
}

// The position is passed on at once, while the size waits for the display reset.
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
}

// Centres the outer window but passes the corner of the client area, hence the left and top frame
// parts added at the end. On a 1920x1080 screen, an 800x600 client with 8 at the left, right and
// bottom and 31 at the top is 816x639 outside, which gives 560 and 251.
void Window_Center()
{
    if (GraphicsDisplay.fullScreenWanted || !WindowBackend.setPosition)
        return;
    int32_t screenWidth = 0, screenHeight = 0;
    if (!WindowBackend.screenSize || !WindowBackend.screenSize(&screenWidth, &screenHeight))
        return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (WindowBackend.frameSize)
        WindowBackend.frameSize(&left, &top, &right, &bottom);
    const int32_t outerWidth = Window_GetClientWidth() + left + right;
    const int32_t outerHeight = Window_GetClientHeight() + top + bottom;
    WindowBackend.setPosition((screenWidth - outerWidth) / 2 + left, (screenHeight - outerHeight) / 2 + top);
}

// Without the focus the pointer is left where it is, as the user may be working in another window.
void Window_SetMousePosition(int32_t x, int32_t y)
{
    if (MainWindowInfo.focus && WindowBackend.warpMouse)
        WindowBackend.warpMouse(x, y);
}

void Window_SetMinMax(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight)
{
    MainWindowState& w = MainWindowInfo;
    w.minWidth = minWidth;
    w.maxWidth = maxWidth;
    w.minHeight = minHeight;
    w.maxHeight = maxHeight;
    // The backend takes both minimums first and then both maximums, unlike this function's pairs
    // by side. All four are plain integers, so a mix-up would compile.
    if (WindowBackend.setMinMax)
        WindowBackend.setMinMax(minWidth, minHeight, maxWidth, maxHeight);
}
