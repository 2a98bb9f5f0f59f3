// The per-step input stages: keyboard, legacy joystick and mouse events from the
// game copy of the input state.
#pragma once

#include <cstdint>

// Where the mouse of a device is in the room (the cameras own the conversion);
// without it, the window position.
struct MouseRoomHooks {
    void (*roomPosition)(int32_t device, float* x, float* y) = nullptr;
};
extern MouseRoomHooks MouseRoom;

void Keyboard_DoEvents();
void Joystick_DoEvents();
void Mouse_DoEvents();
void Input_DispatchGlobal(int32_t type, int32_t subtype);
void Mouse_DispatchLocal(int32_t subtype);
void Mouse_UpdateEnterLeave();
// Asks the platform again which of the two legacy joysticks are present.
void Joystick_Rescan();
// Start of a run: the joystick scan is due and the use of joystick events unknown.
void InputEvents_Reset();
// The mouse room position of device 0 (the conversion above).
void GetMouseRoomPosition(int32_t device, float* x, float* y);
