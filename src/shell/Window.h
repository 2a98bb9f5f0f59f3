// The main window: its creation from the header's size, the window procedure's
// entry points that the platform's event pump calls, the message pump, and the
// window functions the built-ins use. Main thread only.
#pragma once

#include <cstdint>

// Header window flags read at creation.
constexpr uint32_t kWindowFullScreen = 0x0001;
constexpr uint32_t kWindowKeepAspect = 0x0010;
constexpr uint32_t kWindowShowCursor = 0x0020;
constexpr uint32_t kWindowSizeable = 0x0040;
constexpr uint32_t kWindowBorderless = 0x4000;
constexpr int32_t kCursorTableSize = 15;

struct MainWindowState {
    bool created = false;
    int32_t width = 0, height = 0;          // client size chosen at creation
    int32_t outerWidth = 0, outerHeight = 0;
    int32_t fullScreenRestoreWidth = -1, fullScreenRestoreHeight = -1;
    int32_t gameWidth = 640, gameHeight = 480;
    int32_t cursorConstant = 0;
    int32_t cursorEntry = 0;                 // the shown table entry, -1 hidden
    bool focus = false;
    bool inactive = false;                   // focus lost and not yet regained
    bool sizing = false;
    bool skipFirstSize = true;               // the first size notice may be the creation's own
    bool leavingFullScreen = false;          // the size from before full screen waits for the next frame
    int32_t captureCount = 0;
    int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
    bool quit = false;                       // a quit message ended the frame loop
};
extern MainWindowState MainWindowInfo;

// Steps 2 to 4 of creation: the client size that fits the screen.
struct WindowSize {
    int32_t width, height;
};
WindowSize MainWindow_FitToScreen(int32_t width, int32_t height, uint32_t flags, int32_t screenWidth,
                                  int32_t screenHeight, int32_t frameAllowance);

// A window of width x height whose outer size (frame included) does not fit the
// usable area takes the largest whole multiple of the base (the application
// surface) that fits, or, when the base itself does not fit, the base divided by
// the smallest whole number that makes it fit. A window that fits is kept.
WindowSize MainWindow_FitToUsableArea(int32_t width, int32_t height, int32_t baseWidth, int32_t baseHeight,
                                      int32_t areaWidth, int32_t areaHeight, int32_t frameWidth,
                                      int32_t frameHeight);

void CreateMainWindow(int32_t width, int32_t height);
void Window_Destroy();
// Installed as the runner's message pump: drains the platform's queue.
void Window_ProcessMessages();
void Window_PostQuit();
// A quit was asked for this run (a quit signal, the window closed), taken yet or
// not: it stays asked, so that nothing modal opened after it holds the run.
bool Window_QuitAsked();
void Window_BringToFront();

// Window procedure entry points (the platform pump translates its events to these).
// key is a virtual-key code; extended marks the right-hand Alt and Ctrl.
void Window_OnKeyDown(int32_t key, bool extended, bool repeat);
void Window_OnKeyUp(int32_t key, bool extended);
// One whole code point of typed text.
void Window_OnChar(int32_t codePoint);
void Window_OnMouseMove(int32_t x, int32_t y);
void Window_OnMouseDown(int32_t button, int32_t x, int32_t y);
void Window_OnMouseUp(int32_t button, int32_t x, int32_t y);
// delta > 0 up, < 0 down; buttons bit 0 left, 1 right, 2 middle.
void Window_OnMouseWheel(int32_t delta, uint32_t buttons, int32_t x, int32_t y);
void Window_OnFocus(bool gained);
void Window_OnResized(int32_t width, int32_t height);
void Window_OnSizeMoveBegin();
void Window_OnSizeMoveEnd(int32_t width, int32_t height);
void Window_OnClose();
void Window_OnQuit();
void Window_OnDeviceChange();

// Rescans of the pads when devices change (the gamepads fill them).
struct DeviceRescanHooks {
    void (*xinput)() = nullptr;
    void (*dinput)() = nullptr;
};
extern DeviceRescanHooks DeviceRescan;

// The program's icon image (RGBA rows, top first), which the program hands over
// before the window is made; the pixels must outlive the window. A program that
// hands none over (the bare runner) has the window system's icon, unremarked.
void Window_SetIconImage(const uint8_t* rgba, int32_t width, int32_t height);

// Window functions.
bool Window_GetFullscreen();
void Window_SetFullscreen(bool fullScreen);
// True while a display reset is due (the game's full screen or size not yet applied).
bool Window_DisplayResetPending();
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetX();
int32_t Window_GetY();
void Window_SetCaption(const char* text);
const char* Window_GetCaption();
void Window_SetCursor(int32_t constant);
int32_t Window_GetCursor();
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
int32_t Window_GetGameWidth();
int32_t Window_GetGameHeight();
bool Window_HasFocus();
// The game freezes while the window is inactive: its option is on and the window
// lost the focus (a new window counts as active until it loses it).
bool Window_FrozenWhileInactive();
void Window_SetSize(int32_t width, int32_t height);
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_Center();
void Window_SetMousePosition(int32_t x, int32_t y);
void Window_SetMinMax(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight);
// The cursor table entry for a cursor constant; -1 hidden, -2 for a constant that
// changes nothing.
int32_t Window_CursorEntry(int32_t constant);
