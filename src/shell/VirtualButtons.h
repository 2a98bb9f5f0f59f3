// On-screen virtual buttons: rectangles in GUI coordinates that turn a touch (the
// left mouse button here) into a key or a mouse button of device 0.
#pragma once

#include <cstdint>

class IBuffer;
class IniFile;

constexpr int32_t kVirtualButtonCount = 128;
constexpr int32_t kVirtualButtonsSaveVersion = 852;
constexpr uint16_t kVirtualButtonInUse = 1;
constexpr uint16_t kVirtualButtonVisible = 2;

struct VirtualButton {
    uint16_t flags = 0;
    uint16_t index = 0;
    int32_t x = 0, y = 0, right = 0, bottom = 0;
    int32_t width = 0, height = 0;
    int32_t u = 0, v = 0;
    int32_t key = 0;
    int32_t button = 0;
};

void VirtualButtons_Init();
// Gives every record its index and keeps the records in use.
void VirtualButtons_Create();
void VirtualButtons_Free();
// The record of slot 0..127, or null.
VirtualButton* VirtualButton_Get(int32_t slot);
// The first free slot, or -1.
int32_t VirtualButton_FindFree();
void VirtualButton_Clear(int32_t slot);
void VirtualButtons_ClearAll();
// Fills a free record and answers its handle (slot + 1), or -1 when none is free.
int32_t VirtualButton_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
void VirtualButtons_Update();
void VirtualButtons_ReadOptions(const IniFile& options);
// The shown buttons as white rectangles over the frame, in GUI coordinates mapped to
// the back buffer (the frame tick calls it after the step).
void VirtualButtons_Draw();
// virtual_key_add, _delete, _show, _hide and their old names (the platform group).
void RegisterVirtualKeyBuiltins();

void IO_SaveState(IBuffer* buffer);
// False, with nothing changed, for another version or a count that the table or
// the bytes left cannot hold.
bool IO_LoadState(IBuffer* buffer);
// The same in two steps: the block read into loaded (the table unchanged), then
// put in place.
bool IO_ReadState(IBuffer* buffer, VirtualButton (&loaded)[kVirtualButtonCount]);
void IO_ApplyState(const VirtualButton (&loaded)[kVirtualButtonCount]);
