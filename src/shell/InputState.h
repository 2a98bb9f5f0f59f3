// The input state: the window copy the message pump writes as messages arrive, and
// the game copy that IO_Update fills once per step and everything in the step reads.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kKeyCount = 256;
constexpr int32_t kMouseDevices = 10;
constexpr int32_t kTypedTextSize = 1025; // code points, zero-terminated
constexpr int32_t kTypedTextLimit = 1024;
constexpr int32_t kPointerRecords = 128;
constexpr uint32_t kPointerDown = 0x80000003u;

// The game copy, in the field order of the record file.
struct GameInputState {
    int32_t lastChar = 0;
    int32_t text[kTypedTextSize] = {};
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    uint8_t keyDown[kKeyCount] = {};
    uint8_t keyReleased[kKeyCount] = {};
    uint8_t keyPressed[kKeyCount] = {};
    int32_t lastButton[kMouseDevices] = {};
    int32_t currentButton[kMouseDevices] = {};
    uint8_t buttonDown[kMouseDevices * 3] = {};
    uint8_t buttonReleased[kMouseDevices * 3] = {};
    uint8_t buttonPressed[kMouseDevices * 3] = {};
    uint8_t wheelUp[kMouseDevices] = {};
    uint8_t wheelDown[kMouseDevices] = {};
    int32_t desktopX = 0, desktopY = 0;
    int32_t mouseX = 0, mouseY = 0;
    int32_t deviceX[kMouseDevices] = {};
    int32_t deviceY[kMouseDevices] = {};
};

// The window copy: device 0 only.
struct WindowInputState {
    int32_t lastChar = 0;
    int32_t text[kTypedTextSize] = {};
    int32_t previousKey = 0;
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    uint8_t keyDown[kKeyCount] = {};
    uint8_t keyReleased[kKeyCount] = {};
    uint8_t keyPressed[kKeyCount] = {};
    int32_t lastButton = 0;
    int32_t currentButton = 0;
    uint8_t buttonDown[3] = {};
    uint8_t buttonReleased[3] = {};
    uint8_t buttonPressed[3] = {};
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    int32_t mouseX = 0, mouseY = 0;
};

struct PointerRecord {
    uint32_t state = 0; // top bit while down
    int32_t x = 0, y = 0;
    int32_t spare[2] = {};
};

extern GameInputState GameInput;
extern WindowInputState WindowInput;
// Shared by both copies.
extern int32_t TypedTextLength;
extern PointerRecord PointerRecords[kPointerRecords];
extern PointerRecord PointerRecordsStep[kPointerRecords];

// What the platform answers about keys and the pointer right now; null fields are
// a platform without them (keys up, pointer at 0, 0).
struct InputPlatform {
    bool (*keyDownNow)(int32_t key) = nullptr; // by virtual-key code
    void (*desktopCursor)(int32_t* x, int32_t* y) = nullptr;
    // The gamepad poll of the step.
    void (*pollGamepads)() = nullptr;
    // Num Lock's toggle state; a key stroke or Num Lock change put into our own
    // event queue (it arrives later through the pump like a real key).
    bool (*numLockOn)() = nullptr;
    void (*injectKey)(int32_t key, bool down) = nullptr;
    void (*setNumLock)(bool on) = nullptr;
    // A window position through the window-to-GUI matrix the cameras keep
    // (TransformWindowToGui); without it GUI and window coordinates are the same.
    void (*windowToGui)(float x, float y, float* gx, float* gy) = nullptr;
    // The screen's dots per inch (the gestures' inches); 96 without it.
    void (*screenDpi)(float* x, float* y) = nullptr;
};
void TransformWindowToGui(float x, float y, float* gx, float* gy);
// The screen's dots per inch through the hook; 96 where it cannot tell.
void Display_GetDPI(float* x, float* y);
extern InputPlatform InputPlatformHooks;

void IO_Init();
void IO_End();
void IO_Clear();
void IO_Update();
void IO_CopyWindowState();

// Window procedure entry points.
void IO_OnKeyDown(int32_t key, int32_t modifiers, bool repeat);
void IO_OnKeyUp(int32_t key, int32_t modifiers);
void IO_OnChar(int32_t code);
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnWheelUp(int32_t modifiers, int32_t x, int32_t y, bool* handled);
void IO_OnWheelDown(int32_t modifiers, int32_t x, int32_t y, bool* handled);
void IO_Keyboard_Clear();

// Game copy readers and writers; out of range reads 0 and writes nothing.
int32_t IO_Key_Down(int32_t key);
int32_t IO_Key_Pressed(int32_t key);
int32_t IO_Key_Released(int32_t key);
// keyboard_check's question: 0 no key down, 1 any key down, 2..255 the table.
bool Keyboard_CheckKey(int32_t key);
bool Keyboard_CheckPressed(int32_t key);
bool Keyboard_CheckReleased(int32_t key);
int32_t IO_Button_Down(int32_t button, int32_t device);
int32_t IO_Button_Pressed(int32_t button, int32_t device);
int32_t IO_Button_Released(int32_t button, int32_t device);
// The -1 (any) / 0 (none) / 1..3 rule over a device's tables.
bool Mouse_CheckButton(int32_t device, int32_t button);
bool Mouse_CheckButtonPressed(int32_t device, int32_t button);
bool Mouse_CheckButtonReleased(int32_t device, int32_t button);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetLastButton(int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);
int32_t IO_Wheel_Up(int32_t device);
int32_t IO_Wheel_Down(int32_t device);
int32_t GetDeviceMouseRawX(int32_t device);
int32_t GetDeviceMouseRawY(int32_t device);
int32_t IO_GetCurrentKey();
void IO_SetCurrentKey(int32_t key);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastChar();
void IO_SetLastChar(int8_t code);
// The typed text as UTF-8, valid until the next call.
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* text);
void IO_Key_Clear(int32_t key);
void IO_Button_Clear(int32_t button, int32_t device);
void IO_Mouse_ClearDevice(int32_t device);
int32_t IO_Remap_Get(int32_t key);
void IO_Remap_Set(int32_t key, int32_t to);
void IO_Remap_Reset();

// The pointer position of device 0 in window pixels, as this step sees it.
struct MouseSnapshot {
    int32_t x, y;
};
MouseSnapshot IO_MouseSnapshot();
