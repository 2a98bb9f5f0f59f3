// The virtual-button table, its per-step update from the pointer records, the
// buttons of "options.ini", the table's part of the game save, the drawing of the
// shown buttons over the frame and the virtual_key_* built-ins.
#include "VirtualButtons.h"

#include "DebugOverlay.h"
#include "InputState.h"

#include "AppSurface.h"
#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeConstant.h"
#include "GraphicsDisplay.h"
#include "GuiSettings.h"
#include "IBuffer.h"
#include "IniFile.h"
#include "LibBuiltins.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int32_t kBufferS16 = 4;
// One bit of a 32-bit mask for each slot. The loops index the table up to this number, so
// kVirtualButtonCount must not be smaller; slots beyond it would get no touches.
constexpr int32_t kMaskedButtons = 32;

VirtualButton g_buttons[kVirtualButtonCount];
// The slots touched in the step before, against which VirtualButtons_Update finds presses and
// releases.
uint32_t g_previousMask = 0;

// The right and bottom edges are outside: a button at x 10 with width 20 takes 10 to 29.
// Neighbours that share an edge are thus never both hit by one point, and a button of zero width
// is never hit.
bool Inside(const VirtualButton& b, int32_t px, int32_t py)
{
    return b.x <= px && px < b.right && b.y <= py && py < b.bottom;
}

// Sets bit i when a pointer lies on button i. One pointer can hold several overlapping buttons,
// and several pointers on one button still give a single bit.
uint32_t TouchedMask()
{
    uint32_t mask = 0;
    for (PointerRecord& record : PointerRecordsStep) {
        if (!(record.state & 0x80000000u))
            continue;
        float fx = 0.0f, fy = 0.0f;
        // Button rectangles are in GUI coordinates while the records are in window coordinates, so
        // the point is converted before the test.
        TransformWindowToGui(static_cast<float>(record.x), static_cast<float>(record.y), &fx, &fy);
        const int32_t gx = static_cast<int32_t>(fx), gy = static_cast<int32_t>(fy);
        for (int32_t i = 0; i < kMaskedButtons; ++i)
            if ((g_buttons[i].flags & kVirtualButtonInUse) && Inside(g_buttons[i], gx, gy))
                mask |= 1u << i;
        // The record is used up whether or not it hit a button. Only the step's copy changes; the
        // next update fills it again from PointerRecords.
        record.state = 0;
    }
    return mask;
}

// A new touch sets only pressed, a continued one only down, and a lifted one only released. The
// results are ORed in, so what a real key or mouse button has already set stays.
void Apply(uint8_t* pressed, uint8_t* down, uint8_t* released, bool held, bool flipped)
{
    *pressed |= held && flipped;
    *down |= held && !flipped;
    *released |= !held && flipped;
}

int32_t ConstantValue(const char* name)
{
    const ScriptValue* value = Code_Constant_Find(name);
    return value ? ValueToInt32(value) : 0;
}

// A "VK_" name gives the value of that constant, or 0 if it is unknown. Other text gives its first
// character's code, so "A" is 65 and "Space" is 83, the code of S. Mouse names and leading white
// space give 0, meaning no key.
int32_t KeyOption(const char* text)
{
    if (!text)
        return 0;
    if (std::strncmp(text, "VK_", 3) == 0)
        return ConstantValue(text);
    if (std::strncmp(text, "MB_", 3) == 0 || std::isspace(static_cast<unsigned char>(text[0])))
        return 0;
    return static_cast<unsigned char>(text[0]);
}

int32_t ButtonOption(const char* text)
{
    return text && std::strncmp(text, "MB_", 3) == 0 ? ConstantValue(text) : 0;
}

void WriteInt(IBuffer* buffer, int32_t type, int32_t v)
{
    ScriptValue value;
    SetReal(&value, v);
    buffer->Write(type, &value);
}

// A failed read cannot be reported from here, so IO_ReadState checks the bytes left before it
// calls this.
int32_t ReadInt(IBuffer* buffer, int32_t type)
{
    ScriptValue value;
    buffer->Read(type, &value);
    return ValueToInt32(&value);
}

} // namespace

void VirtualButtons_Init()
{
    for (int32_t i = 0; i < kVirtualButtonCount; ++i) {
        g_buttons[i] = VirtualButton{};
        g_buttons[i].index = static_cast<uint16_t>(i);
    }
    g_previousMask = 0;
}

// Unlike VirtualButtons_Init this keeps the buttons themselves; it only renumbers the slots and
// forgets the last touches.
void VirtualButtons_Create()
{
    for (int32_t i = 0; i < kVirtualButtonCount; ++i)
        g_buttons[i].index = static_cast<uint16_t>(i);
    g_previousMask = 0;
}

void VirtualButtons_Free()
{
    VirtualButtons_Init();
}

// Checks only the range: a free slot is returned as well, so callers that care must look at its
// flags.
VirtualButton* VirtualButton_Get(int32_t slot)
{
    return slot >= 0 && slot < kVirtualButtonCount ? &g_buttons[slot] : nullptr;
}

// A slot is free only when its whole flag word is 0, which is why clearing a button sets all its
// flags to 0 and leaves the other fields.
int32_t VirtualButton_FindFree()
{
    for (int32_t i = 0; i < kVirtualButtonCount; ++i)
        if (g_buttons[i].flags == 0)
            return i;
    return -1;
}

void VirtualButton_Clear(int32_t slot)
{
    if (VirtualButton* b = VirtualButton_Get(slot))
        b->flags = 0;
}

void VirtualButtons_ClearAll()
{
    for (VirtualButton& b : g_buttons)
        b.flags = 0;
}

// The result is a handle, the slot plus one: slot 0 gives 1, so 0 is never a valid handle. A full
// table gives -1.
int32_t VirtualButton_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key)
{
    const int32_t slot = VirtualButton_FindFree();
    if (slot < 0)
        return -1;
    VirtualButton& b = g_buttons[slot];
    // The button reacts to touches from now on but is not drawn until virtual_key_show sets the
    // visible flag.
    b.flags = kVirtualButtonInUse;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    // The far edges are stored, and hit test and drawing use them instead of the size, so code
    // that moves or resizes a button must work them out again.
    b.right = x + width;
    b.bottom = y + height;
    b.u = b.v = 0;
    b.key = key;
    b.button = 0;
    return slot + 1;
}

void VirtualButtons_Update()
{
    // Works on a copy, because TouchedMask clears the records it uses while PointerRecords must
    // stay intact.
    for (int32_t i = 0; i < kPointerRecords; ++i)
        PointerRecordsStep[i] = PointerRecords[i];
    const uint32_t mask = TouchedMask();
    // The changed bits tell presses from holds. With slots 0 and 2 touched before and 1 and 2 now,
    // bits 0 and 1 differ: slot 0 is released, slot 1 pressed and slot 2 down.
    const uint32_t changed = mask ^ g_previousMask;
    for (int32_t i = 0; i < kMaskedButtons; ++i) {
        const VirtualButton& b = g_buttons[i];
        if (!(b.flags & kVirtualButtonInUse))
            continue;
        const bool held = mask & (1u << i);
        const bool flipped = changed & (1u << i);
        // The key takes precedence, and the mouse button counts only without a valid key. The
        // range test protects the key arrays, since a script may pass any number to
        // virtual_key_add.
        if (b.key > 0 && b.key < kKeyCount) {
            Apply(&GameInput.keyPressed[b.key], &GameInput.keyDown[b.key], &GameInput.keyReleased[b.key], held,
                  flipped);
        } else if (b.button >= 1 && b.button <= 3) {
            const int32_t s = b.button - 1;
            Apply(&GameInput.buttonPressed[s], &GameInput.buttonDown[s], &GameInput.buttonReleased[s], held, flipped);
        }
    }
    g_previousMask = mask;
}

void VirtualButtons_ReadOptions(const IniFile& options)
{
    const int32_t count = options.ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    // Buttons are added to those already in the table. Once it is full the remaining sections are
    // skipped.
    for (int32_t n = 0; n < count; ++n) {
        const int32_t slot = VirtualButton_FindFree();
        if (slot < 0)
            continue;
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", n);
        VirtualButton& b = g_buttons[slot];
        b.x = options.ReadInt(section, "X", 0);
        b.y = options.ReadInt(section, "Y", 0);
        b.width = options.ReadInt(section, "W", 0);
        b.height = options.ReadInt(section, "H", 0);
        b.u = options.ReadInt(section, "U", 0);
        b.v = options.ReadInt(section, "V", 0);
        b.right = b.x + b.width;
        b.bottom = b.y + b.height;
        // Both values are cut to 0 to 255. A mouse constant of -1 would become 255, which the
        // update ignores as it accepts only 1 to 3.
        b.key = KeyOption(options.ReadString(section, "KEY", nullptr)) & 0xFF;
        b.button = ButtonOption(options.ReadString(section, "BUTTON", nullptr)) & 0xFF;
        // Marks the slot as taken, so the next round's search moves on to another one.
        b.flags = kVirtualButtonInUse;
    }
}

// Writes every slot, free ones included, after a version and a count. Order and widths must match
// IO_ReadState; a change to either needs a new version number.
void IO_SaveState(IBuffer* buffer)
{
    WriteInt(buffer, buffer_s32, kVirtualButtonsSaveVersion);
    WriteInt(buffer, buffer_s32, kVirtualButtonCount);
    for (const VirtualButton& b : g_buttons) {
        WriteInt(buffer, kBufferS16, b.flags);
        WriteInt(buffer, kBufferS16, b.index);
        for (int32_t v : {b.x, b.y, b.right, b.bottom, b.width, b.height, b.u, b.v, b.key, b.button})
            WriteInt(buffer, buffer_s32, v);
    }
}

// Both refusals come before the first write to loaded, so on false the array is untouched, though
// the buffer may have moved past the header.
bool IO_ReadState(IBuffer* buffer, VirtualButton (&loaded)[kVirtualButtonCount])
{
    // Two 16-bit and ten 32-bit fields make 44 bytes, so 10 buttons need 440 bytes after the
    // 8-byte header.
    constexpr int64_t kRecordBytes = 2 * 2 + 10 * 4;
    if (buffer->BytesLeft() < 8 || ReadInt(buffer, buffer_s32) != kVirtualButtonsSaveVersion)
        return false;
    const int32_t count = ReadInt(buffer, buffer_s32);
    // A smaller count than the table's is accepted, and the slots left over stay free with their
    // own index. A larger one would overrun the array.
    if (count < 0 || count > kVirtualButtonCount || buffer->BytesLeft() < count * kRecordBytes)
        return false;
    for (int32_t i = 0; i < kVirtualButtonCount; ++i)
        loaded[i] = VirtualButton{};
    for (int32_t i = 0; i < kVirtualButtonCount; ++i)
        loaded[i].index = static_cast<uint16_t>(i);
    for (int32_t i = 0; i < count; ++i) {
        VirtualButton& b = loaded[i];
        b.flags = static_cast<uint16_t>(ReadInt(buffer, kBufferS16));
        b.index = static_cast<uint16_t>(ReadInt(buffer, kBufferS16));
        for (int32_t* v : {&b.x, &b.y, &b.right, &b.bottom, &b.width, &b.height, &b.u, &b.v, &b.key, &b.button})
            *v = ReadInt(buffer, buffer_s32);
    }
    return true;
}

// Replaces the whole table but not the previous touch mask, so the next update still compares with
// the touches from before the load.
void IO_ApplyState(const VirtualButton (&loaded)[kVirtualButtonCount])
{
    std::memcpy(g_buttons, loaded, sizeof g_buttons);
}

bool IO_LoadState(IBuffer* buffer)
{
    VirtualButton loaded[kVirtualButtonCount];
    if (!IO_ReadState(buffer, loaded))
        return false;
    IO_ApplyState(loaded);
    return true;
}

void VirtualButtons_Draw()
{
    int32_t visible = 0;
    // Counted first because the vertex block is requested in one piece; the drawing loop must use
    // the same test, or it would write too few or too many vertices.
    for (const VirtualButton& b : g_buttons)
        if ((b.flags & kVirtualButtonInUse) && (b.flags & kVirtualButtonVisible))
            ++visible;
    if (visible == 0)
        return;
    const float bw = static_cast<float>(GraphicsDisplay.backBufferWidth);
    const float bh = static_cast<float>(GraphicsDisplay.backBufferHeight);
    // A negative GUI size means none is set, and the back buffer's size is used.
    const float gw = GuiSettings.width >= 0 ? static_cast<float>(GuiSettings.width) : bw;
    const float gh = GuiSettings.height >= 0 ? static_cast<float>(GuiSettings.height) : bh;
    if (gw <= 0.0f || gh <= 0.0f)
        return;
    float ox = 0.0f, oy = 0.0f, sw = 0.0f, sh = 0.0f;
    Window_GetAppSurfaceRect(&ox, &oy, &sw, &sh);
    // The offset counts as a border on both sides. With a back buffer 1920 wide, an offset of 240
    // and a GUI 720 wide the scale is 2, so x 100 lands at 440.
    const float scaleX = (bw - 2.0f * ox) / gw;
    const float scaleY = (bh - 2.0f * oy) / gh;

    DebugOverlay_BeginDraw();
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_AllocVerts(kPrimTriangleList, nullptr, kVertexFormatTextured, visible * 6));
    if (v) {
        for (const VirtualButton& b : g_buttons) {
            if (!(b.flags & kVirtualButtonInUse) || !(b.flags & kVirtualButtonVisible))
                continue;
            const float left = static_cast<float>(b.x) * scaleX + ox;
            const float top = static_cast<float>(b.y) * scaleY + oy;
            const float right = static_cast<float>(b.right) * scaleX + ox;
            const float bottom = static_cast<float>(b.bottom) * scaleY + oy;
            const float corners[6][2] = {{left, top},      {right, top},   {right, bottom},
                                         {right, bottom}, {left, bottom}, {left, top}};
            // No texture and zero texture coordinates: each button is a plain white rectangle of
            // two triangles.
            for (const auto& c : corners)
                *v++ = VertexTextured{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
        }
    }
    // Also reached when no vertices were given, so that the begin call is always matched.
    DebugOverlay_EndDraw();
}

namespace {

#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

// The record of a handle, or null after the error a bad handle raises.
VirtualButton* HandleRecord(const ScriptValue* args)
{
    // Takes off the one that VirtualButton_Add put on. Handle 0 becomes slot -1 and raises the
    // error; the callers then do nothing because the result is null.
    VirtualButton* b = VirtualButton_Get(ArgAsInt32(args, 0) - 1);
    if (!b)
        ShowRuntimeError("Illegal virtual key handle", false);
    return b;
}

BUILTIN(F_VirtualKeyAdd)
{
    ReturnReal(result, VirtualButton_Add(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2),
                                         ArgAsInt32(args, 3), ArgAsInt32(args, 4)));
}

BUILTIN(F_VirtualKeyDelete)
{
    (void)result;
    if (VirtualButton* b = HandleRecord(args))
        b->flags = 0;
}

BUILTIN(F_VirtualKeyShow)
{
    (void)result;
    if (VirtualButton* b = HandleRecord(args))
        b->flags |= kVirtualButtonVisible;
}

BUILTIN(F_VirtualKeyHide)
{
    (void)result;
    if (VirtualButton* b = HandleRecord(args))
        b->flags &= static_cast<uint16_t>(~kVirtualButtonVisible);
}

#undef BUILTIN

// Each function is listed under two names. The last number is the argument count and must cover
// the arguments the function reads, as the functions do not check it themselves.
const BuiltinTableRow kVirtualKeyRows[] = {
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"Qozo_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"Qozo_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"Qozo_ShowVirtualKey", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"Qozo_HideVirtualKey", F_VirtualKeyHide, 1},
};

} // namespace

void RegisterVirtualKeyBuiltins()
{
    RegisterBuiltinTable(kVirtualKeyRows);
}
