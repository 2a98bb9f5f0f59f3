// The two copies of the input state, the window procedure's entry points that
// write the window copy, and the readers and writers of the game copy.
#include "InputState.h"

#include "Gamepad.h"
#include "InputRecord.h"
#include "VirtualButtons.h"

#include "UTF8.h"

#include <cstring>
#include <string>

// Keeps input in two copies: the window procedure's handlers write the window copy at any time,
// and the game reads a game copy that is refreshed once per step. IO_Update clears the last step's
// presses and releases, then either loads a recorded step or merges the window copy in, polls the
// other devices and records the result. Down states persist until a release, while presses,
// releases and wheel turns are handed over once and then cleared in the window copy. A setter
// whose value must outlast the next step has to write both copies, because the window copy
// replaces the game's. The window copy covers device 0 alone.
GameInputState GameInput;
WindowInputState WindowInput;
// Number of entries before the terminator. It is shared by the typing handler, which edits the
// window text, and by the setters, which keep both texts equal.
int32_t TypedTextLength = 0;
PointerRecord PointerRecords[kPointerRecords];
PointerRecord PointerRecordsStep[kPointerRecords];
InputPlatform InputPlatformHooks;

namespace {

constexpr int32_t kLeftShift = 160;
constexpr int32_t kRightShift = 161;

// The constructor maps each key to itself, so lookups work even before IO_Remap_Reset has run.
struct RemapTable {
    int32_t to[kKeyCount];
    RemapTable()
    {
        for (int32_t k = 0; k < kKeyCount; ++k)
            to[k] = k;
    }
};
RemapTable g_remapTable;
int32_t (&g_remap)[kKeyCount] = g_remapTable.to;
// False until the first copy after IO_Init, which has to carry the game copy's values to the
// window copy first.
bool g_copiedOnce = false;
// Owns the bytes that IO_GetKeyboardString returns, so its pointer lasts until the next call.
std::string g_utf8Text;

bool ValidKey(int32_t key)
{
    return key >= 0 && key < kKeyCount;
}

bool ValidButton(int32_t button)
{
    return button >= 1 && button <= 3;
}

bool ValidDevice(int32_t device)
{
    return device >= 0 && device < kMouseDevices;
}

// Tables hold three bytes per device: button 3 of device 2 is at 2 * 3 + 3 - 1 = 8.
int32_t ButtonSlot(int32_t button, int32_t device)
{
    return device * 3 + button - 1;
}

// Looks at from up to, but not including, to.
bool AnySet(const uint8_t* table, int32_t from, int32_t to)
{
    for (int32_t i = from; i < to; ++i)
        if (table[i])
            return true;
    return false;
}

// The 0 (none) / 1 (any) / 2..255 rule of the keyboard questions.
bool KeyQuestion(const uint8_t* table, int32_t key)
{
    // Codes 0 and 1 are questions about the whole table, so slots 0 and 1 cannot be asked for
    // singly, though they do count in the scan.
    if (key == 0)
        return !AnySet(table, 0, kKeyCount);
    if (key == 1)
        return AnySet(table, 0, kKeyCount);
    // The range is tested before the table is read, so a negative or too large key answers false.
    return key > 1 && key < kKeyCount && table[key];
}

// The -1 (any) / 0 (none) / 1..3 rule of the mouse questions.
bool ButtonQuestion(const uint8_t* table, int32_t device, int32_t button)
{
    // An unknown device answers false to every question, even to "no button".
    if (!ValidDevice(device))
        return false;
    const uint8_t* bytes = table + device * 3;
    const bool any = bytes[0] || bytes[1] || bytes[2];
    if (button == -1)
        return any;
    if (button == 0)
        return !any;
    return ValidButton(button) && bytes[button - 1];
}

void CopyTextToWindow()
{
    std::memcpy(WindowInput.text, GameInput.text, sizeof WindowInput.text);
}

// Left and right Shift are polled: the window procedure reports only the generic code.
void PollShift(int32_t key)
{
    // Without the hook the key counts as up.
    const bool down = InputPlatformHooks.keyDownNow && InputPlatformHooks.keyDownNow(key);
    if (down) {
        // The game copy still holds the last step's state here, which is what makes this an edge.
        // On the first step down it is 0 and a press is set; on the next it is 1 and none is.
        if (GameInput.keyDown[key] != 1)
            WindowInput.keyPressed[key] = 1;
        WindowInput.keyDown[key] = 1;
        WindowInput.keyReleased[key] = 0;
    } else {
        // Likewise, a release is reported only on the step after the key was down; when it was up
        // already, nothing is set.
        if (GameInput.keyDown[key])
            WindowInput.keyReleased[key] = 1;
        WindowInput.keyDown[key] = 0;
        WindowInput.keyPressed[key] = 0;
    }
}

// Carries over what was put in the game copy between IO_Init and the first step; otherwise the
// window copy would overwrite it. Input that reached these window fields in the meantime is
// replaced. The mouse position is not among them.
void FirstCopyToWindow()
{
    WindowInput.lastChar = GameInput.lastChar;
    CopyTextToWindow();
    WindowInput.lastKey = GameInput.lastKey;
    WindowInput.currentKey = GameInput.currentKey;
    WindowInput.lastButton = GameInput.lastButton[0];
    WindowInput.currentButton = GameInput.currentButton[0];
    std::memcpy(WindowInput.buttonDown, GameInput.buttonDown, 3);
    std::memcpy(WindowInput.buttonReleased, GameInput.buttonReleased, 3);
    std::memcpy(WindowInput.buttonPressed, GameInput.buttonPressed, 3);
    std::memcpy(WindowInput.keyDown, GameInput.keyDown, kKeyCount);
    std::memcpy(WindowInput.keyReleased, GameInput.keyReleased, kKeyCount);
    std::memcpy(WindowInput.keyPressed, GameInput.keyPressed, kKeyCount);
    WindowInput.wheelUp = GameInput.wheelUp[0];
    WindowInput.wheelDown = GameInput.wheelDown[0];
}

// Limits a press, release or wheel turn to one step for all devices. The down tables are left
// alone because they describe a lasting state.
void ClearStepEdges()
{
    std::memset(GameInput.keyPressed, 0, kKeyCount);
    std::memset(GameInput.keyReleased, 0, kKeyCount);
    std::memset(GameInput.buttonPressed, 0, sizeof GameInput.buttonPressed);
    std::memset(GameInput.buttonReleased, 0, sizeof GameInput.buttonReleased);
    std::memset(GameInput.wheelUp, 0, kMouseDevices);
    std::memset(GameInput.wheelDown, 0, kMouseDevices);
}

} // namespace

void IO_Init()
{
    for (int32_t i = 0; i < kPointerRecords; ++i)
        PointerRecordsStep[i] = PointerRecords[i] = PointerRecord{};
    // IO_Clear leaves both copies empty, so the run starts with no key held over from an earlier
    // one.
    IO_Clear();
    IO_Remap_Reset();
    g_copiedOnce = false;
    IO_Record_Open();
    // The game load has already read the buttons of "options.ini": they stay. IO_End
    // empties the table for the next run's load.
    VirtualButtons_Create();
}

void IO_End()
{
    Gamepads_Shutdown();
    IO_Record_Close();
    VirtualButtons_Free();
}

void IO_Clear()
{
    // A zero in the first entry is enough to empty the text; the entries behind it keep their old
    // values.
    GameInput.text[0] = 0;
    TypedTextLength = 0;
    CopyTextToWindow();
    GameInput.lastKey = WindowInput.lastKey = 0;
    GameInput.currentKey = WindowInput.currentKey = 0;
    GameInput.lastChar = WindowInput.lastChar = 0;
    WindowInput.previousKey = 0;
    std::memset(GameInput.keyDown, 0, kKeyCount);
    std::memset(GameInput.keyPressed, 0, kKeyCount);
    std::memset(GameInput.keyReleased, 0, kKeyCount);
    std::memset(WindowInput.keyDown, 0, kKeyCount);
    std::memset(WindowInput.keyPressed, 0, kKeyCount);
    std::memset(WindowInput.keyReleased, 0, kKeyCount);
    // Only device 0 is cleared, and the mouse position stays.
    IO_Mouse_ClearDevice(0);
}

void TransformWindowToGui(float x, float y, float* gx, float* gy)
{
    *gx = x;
    *gy = y;
    if (InputPlatformHooks.windowToGui)
        InputPlatformHooks.windowToGui(x, y, gx, gy);
}

void Display_GetDPI(float* x, float* y)
{
    *x = *y = 96.0f;
    if (InputPlatformHooks.screenDpi)
        InputPlatformHooks.screenDpi(x, y);
    // Written as a negation so that a NaN from the hook, as well as zero or a negative value,
    // falls back to 96.
    if (!(*x > 0.0f))
        *x = 96.0f;
    if (!(*y > 0.0f))
        *y = 96.0f;
}

void IO_Update()
{
    // Must come before the copy, which only ever sets press and release bytes and would otherwise
    // leave the old ones standing.
    ClearStepEdges();
    if (IO_Record_Playing()) {
        IO_Record_Read();
        // The record holds the window position but not the devices': device 0 is
        // the mouse, so mouse_x and the mouse events see what the recorded run saw.
        GameInput.deviceX[0] = GameInput.mouseX;
        GameInput.deviceY[0] = GameInput.mouseY;
        // Playback ends the update here: the window copy, gamepads and virtual buttons are not
        // consulted, so live input cannot mix with the recorded one.
        return;
    }
    IO_CopyWindowState();
    if (InputPlatformHooks.pollGamepads)
        InputPlatformHooks.pollGamepads();
    VirtualButtons_Update();
    // Written last, so that whatever the polls above put in the game copy is part of the record.
    if (IO_Record_Recording())
        IO_Record_Write();
}

void IO_CopyWindowState()
{
    if (!g_copiedOnce) {
        g_copiedOnce = true;
        FirstCopyToWindow();
    }
    if (InputPlatformHooks.desktopCursor)
        InputPlatformHooks.desktopCursor(&GameInput.desktopX, &GameInput.desktopY);
    GameInput.mouseX = GameInput.deviceX[0] = PointerRecords[0].x = WindowInput.mouseX;
    GameInput.mouseY = GameInput.deviceY[0] = PointerRecords[0].y = WindowInput.mouseY;
    // The Shift polls must run before the keyDown copy below, since they find edges by comparing
    // with the game copy's previous state.
    PollShift(kLeftShift);
    PollShift(kRightShift);

    GameInput.lastChar = WindowInput.lastChar;
    // The window text replaces the game's at each step, which is why IO_SetKeyboardString has to
    // write both.
    std::memcpy(GameInput.text, WindowInput.text, sizeof GameInput.text);
    GameInput.lastKey = WindowInput.lastKey;
    GameInput.currentKey = WindowInput.currentKey;
    std::memcpy(GameInput.keyDown, WindowInput.keyDown, kKeyCount);
    // Edges are merged rather than copied: a set byte in the window copy sets the game's, and a
    // clear one leaves it alone.
    for (int32_t k = 0; k < kKeyCount; ++k) {
        if (WindowInput.keyPressed[k])
            GameInput.keyPressed[k] = 1;
        if (WindowInput.keyReleased[k])
            GameInput.keyReleased[k] = 1;
    }
    GameInput.lastButton[0] = WindowInput.lastButton;
    GameInput.currentButton[0] = WindowInput.currentButton;
    for (int32_t b = 0; b < 3; ++b) {
        GameInput.buttonDown[b] = WindowInput.buttonDown[b];
        if (WindowInput.buttonPressed[b])
            GameInput.buttonPressed[b] = 1;
        if (WindowInput.buttonReleased[b])
            GameInput.buttonReleased[b] = 1;
    }
    GameInput.wheelUp[0] = WindowInput.wheelUp;
    GameInput.wheelDown[0] = WindowInput.wheelDown;

    // The edges have been handed over, so they are cleared here or the next step would report them
    // again. The down bytes stay until a key or button is released.
    std::memset(WindowInput.keyPressed, 0, kKeyCount);
    std::memset(WindowInput.keyReleased, 0, kKeyCount);
    std::memset(WindowInput.buttonPressed, 0, 3);
    std::memset(WindowInput.buttonReleased, 0, 3);
    WindowInput.wheelUp = WindowInput.wheelDown = 0;
}

void IO_OnKeyDown(int32_t key, int32_t, bool repeat)
{
    const int32_t k = IO_Remap_Get(key);
    // The check follows the remap because a remap target can be out of range; such a key is
    // dropped.
    if (!ValidKey(k))
        return;
    WindowInput.lastKey = k;
    // Remembered so that releasing the newer key can fall back to the older one: holding 65 and
    // then pressing 66 leaves previous 65 and current 66.
    WindowInput.previousKey = WindowInput.currentKey;
    WindowInput.currentKey = k;
    // An auto-repeat, or a second message for a key already down, marks the key as down but is no
    // new press.
    if (WindowInput.keyDown[k] != 1 && !repeat)
        WindowInput.keyPressed[k] = 1;
    WindowInput.keyDown[k] = 1;
}

void IO_OnKeyUp(int32_t key, int32_t)
{
    const int32_t k = IO_Remap_Get(key);
    if (!ValidKey(k))
        return;
    if (WindowInput.currentKey == k) {
        const int32_t previous = WindowInput.previousKey;
        // The older key becomes current again only if it is still held. After an auto-repeat
        // previousKey equals k, whose down byte is still 1 here, so the last test is needed to
        // keep the released key from staying current.
        if (ValidKey(previous) && WindowInput.keyDown[previous] == 1 && previous != k)
            WindowInput.currentKey = previous;
        else
            WindowInput.currentKey = 0;
    }
    WindowInput.keyDown[k] = 0;
    // The pressed byte is left alone, so a key tapped between two steps shows both a press and a
    // release in the next one.
    WindowInput.keyReleased[k] = 1;
}

void IO_OnChar(int32_t code)
{
    WindowInput.lastChar = code;
    // When the text is full it starts again with its last character in front: after a text ending
    // in z, typing q leaves "zq".
    if (TypedTextLength >= kTypedTextLimit - 1) {
        WindowInput.text[0] = WindowInput.text[TypedTextLength - 1];
        TypedTextLength = 1;
    }
    // Code 8 is backspace: it shortens "ab" to "a" through the terminator written below and does
    // nothing to an empty text. Other codes below 32 reach lastChar but not the text.
    if (code == 8) {
        if (TypedTextLength > 0)
            --TypedTextLength;
    } else if (code >= 32) {
        WindowInput.text[TypedTextLength++] = code;
    }
    WindowInput.text[TypedTextLength] = 0;
}

// A release keeps the pressed byte: a click between two steps is seen pressed and
// released rather than lost.
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button))
        return;
    WindowInput.lastButton = WindowInput.currentButton = button;
    // A second down message without a release between them gives no new press.
    if (!WindowInput.buttonDown[button - 1])
        WindowInput.buttonPressed[button - 1] = 1;
    WindowInput.buttonDown[button - 1] = 1;
    // The position given with a click goes to the pointer record alone; the mouse position comes
    // from IO_OnMouseMove.
    if (button == 1)
        PointerRecords[0] = {kPointerDown, x, y, {}};
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y)
{
    // Any release clears the current button, even while another button is still held.
    WindowInput.currentButton = 0;
    if (!ValidButton(button))
        return;
    WindowInput.buttonDown[button - 1] = 0;
    WindowInput.buttonReleased[button - 1] = 1;
    if (button == 1)
        PointerRecords[0] = {0, x, y, {}};
}

void IO_OnMouseMove(int32_t x, int32_t y)
{
    WindowInput.mouseX = x;
    WindowInput.mouseY = y;
}

void IO_OnWheelUp(int32_t, int32_t, int32_t, bool* handled)
{
    // A flag, not a count: several notches between two steps are seen as one.
    WindowInput.wheelUp = 1;
    if (handled)
        *handled = true;
}

void IO_OnWheelDown(int32_t, int32_t, int32_t, bool* handled)
{
    WindowInput.wheelDown = 1;
    if (handled)
        *handled = true;
}

void IO_Keyboard_Clear()
{
    std::memset(WindowInput.keyDown, 0, kKeyCount);
    std::memset(WindowInput.keyPressed, 0, kKeyCount);
    std::memset(WindowInput.keyReleased, 0, kKeyCount);
    std::memset(GameInput.keyDown, 0, kKeyCount);
    std::memset(GameInput.keyPressed, 0, kKeyCount);
    std::memset(GameInput.keyReleased, 0, kKeyCount);
    // Clearing previousKey too keeps a later key release from bringing an old key back as current.
    // The last key, last character and typed text are kept.
    WindowInput.currentKey = WindowInput.previousKey = 0;
    GameInput.currentKey = 0;
}

// A plain table lookup: 0 and 1 are ordinary slots here, not the "none" and "any" questions of
// Keyboard_CheckKey.
int32_t IO_Key_Down(int32_t key)
{
    return ValidKey(key) ? GameInput.keyDown[key] : 0;
}

int32_t IO_Key_Pressed(int32_t key)
{
    return ValidKey(key) ? GameInput.keyPressed[key] : 0;
}

int32_t IO_Key_Released(int32_t key)
{
    return ValidKey(key) ? GameInput.keyReleased[key] : 0;
}

bool Keyboard_CheckKey(int32_t key)
{
    return KeyQuestion(GameInput.keyDown, key);
}

bool Keyboard_CheckPressed(int32_t key)
{
    return KeyQuestion(GameInput.keyPressed, key);
}

bool Keyboard_CheckReleased(int32_t key)
{
    return KeyQuestion(GameInput.keyReleased, key);
}

int32_t IO_Button_Down(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) ? GameInput.buttonDown[ButtonSlot(button, device)] : 0;
}

int32_t IO_Button_Pressed(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) ? GameInput.buttonPressed[ButtonSlot(button, device)] : 0;
}

int32_t IO_Button_Released(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) ? GameInput.buttonReleased[ButtonSlot(button, device)] : 0;
}

bool Mouse_CheckButton(int32_t device, int32_t button)
{
    return ButtonQuestion(GameInput.buttonDown, device, button);
}

bool Mouse_CheckButtonPressed(int32_t device, int32_t button)
{
    return ButtonQuestion(GameInput.buttonPressed, device, button);
}

bool Mouse_CheckButtonReleased(int32_t device, int32_t button)
{
    return ButtonQuestion(GameInput.buttonReleased, device, button);
}

int32_t IO_GetMouseButton(int32_t device)
{
    return ValidDevice(device) ? GameInput.currentButton[device] : 0;
}

int32_t IO_GetLastButton(int32_t device)
{
    return ValidDevice(device) ? GameInput.lastButton[device] : 0;
}

// Button 0 is not accepted, so this cannot clear the value. It writes the game copy alone, and for
// device 0 the next copy from the window replaces it.
void IO_SetMouseButton(int32_t button, int32_t device)
{
    if (ValidButton(button) && ValidDevice(device))
        GameInput.currentButton[device] = button;
}

void IO_SetLastButton(int32_t button, int32_t device)
{
    if (ValidButton(button) && ValidDevice(device))
        GameInput.lastButton[device] = button;
}

int32_t IO_Wheel_Up(int32_t device)
{
    return ValidDevice(device) ? GameInput.wheelUp[device] : 0;
}

int32_t IO_Wheel_Down(int32_t device)
{
    return ValidDevice(device) ? GameInput.wheelDown[device] : 0;
}

int32_t GetDeviceMouseRawX(int32_t device)
{
    return ValidDevice(device) ? GameInput.deviceX[device] : 0;
}

int32_t GetDeviceMouseRawY(int32_t device)
{
    return ValidDevice(device) ? GameInput.deviceY[device] : 0;
}

int32_t IO_GetCurrentKey()
{
    return GameInput.currentKey;
}

// Holds until the next step's copy, because the window copy is not changed.
void IO_SetCurrentKey(int32_t key)
{
    if (ValidKey(key))
        GameInput.currentKey = key;
}

int32_t IO_GetLastKey()
{
    return GameInput.lastKey;
}

void IO_SetLastKey(int32_t key)
{
    // Both copies get the value so that it survives the next copy. The key is stored without a
    // range check.
    GameInput.lastKey = WindowInput.lastKey = key;
    // The game's current key stays for the rest of this step and becomes 0 with the next copy.
    WindowInput.currentKey = 0;
}

int32_t IO_GetLastChar()
{
    return GameInput.lastChar;
}

void IO_SetLastChar(int8_t code)
{
    // Set in both copies, or the next step would bring the old character back.
    GameInput.lastChar = WindowInput.lastChar = code;
}

const char* IO_GetKeyboardString()
{
    g_utf8Text.clear();
    char bytes[4];
    // Stops at the terminator or at the end of the array. A character takes up to four bytes; the
    // encoder moves p past the ones it wrote, and that marks the end of the piece to append.
    for (int32_t i = 0; i < kTypedTextSize && GameInput.text[i]; ++i) {
        char* p = bytes;
        UTF8_EncodeChar(p, static_cast<uint32_t>(GameInput.text[i]));
        g_utf8Text.append(bytes, p);
    }
    return g_utf8Text.c_str();
}

void IO_SetKeyboardString(const char* text)
{
    int32_t length = 0;
    if (text) {
        const char* p = text;
        // The limit counts characters, not bytes: a two-byte UTF-8 sequence fills one entry.
        // Longer text is cut there, and a null pointer gives an empty text.
        while (*p && length < kTypedTextLimit)
            GameInput.text[length++] = static_cast<int32_t>(UTF8_DecodeChar(p));
    }
    GameInput.text[length] = 0;
    TypedTextLength = length;
    CopyTextToWindow();
}

void IO_Key_Clear(int32_t key)
{
    if (!ValidKey(key))
        return;
    GameInput.keyDown[key] = GameInput.keyPressed[key] = GameInput.keyReleased[key] = 0;
    // Clearing the game copy alone would let the window's down byte return at the next step. If
    // the key is still held, an auto-repeat message marks it down again without a press.
    WindowInput.keyDown[key] = WindowInput.keyPressed[key] = WindowInput.keyReleased[key] = 0;
}

void IO_Button_Clear(int32_t button, int32_t device)
{
    if (!ValidButton(button) || !ValidDevice(device))
        return;
    const int32_t slot = ButtonSlot(button, device);
    GameInput.buttonDown[slot] = GameInput.buttonPressed[slot] = GameInput.buttonReleased[slot] = 0;
    // The slots of device 0 are 0 to 2, so the same index fits the window copy's three buttons.
    if (device == 0)
        WindowInput.buttonDown[slot] = WindowInput.buttonPressed[slot] = WindowInput.buttonReleased[slot] = 0;
}

void IO_Mouse_ClearDevice(int32_t device)
{
    if (!ValidDevice(device))
        return;
    GameInput.lastButton[device] = GameInput.currentButton[device] = 0;
    for (int32_t b = 1; b <= 3; ++b)
        IO_Button_Clear(b, device);
    GameInput.wheelUp[device] = GameInput.wheelDown[device] = 0;
    if (device == 0) {
        WindowInput.lastButton = WindowInput.currentButton = 0;
        WindowInput.wheelUp = WindowInput.wheelDown = 0;
    }
}

int32_t IO_Remap_Get(int32_t key)
{
    // The lookup is a single step: with 65 mapped to 66 and 66 to 67, key 65 gives 66. A key
    // outside the table comes back unchanged.
    return ValidKey(key) ? g_remap[key] : key;
}

void IO_Remap_Set(int32_t key, int32_t to)
{
    // The target is not checked here. One outside the key range, such as -1, silences the key,
    // because the key handlers drop it.
    if (ValidKey(key))
        g_remap[key] = to;
}

void IO_Remap_Reset()
{
    for (int32_t k = 0; k < kKeyCount; ++k)
        g_remap[k] = k;
}

MouseSnapshot IO_MouseSnapshot()
{
    // Taken from the game copy, so the position stays the same for the whole step however the
    // mouse moves meanwhile.
    return {GameInput.deviceX[0], GameInput.deviceY[0]};
}
