// The per-step input stages: keyboard, legacy joystick and mouse events from the
// game copy of the input state.
#pragma once

#include <cstdint>

// Window point to room point through the views (Window_MouseToRoom); the cameras
// fill it. Without it a room position is the window position.
struct MouseRoomHooks {
    void (*windowToRoom)(float x, float y, int32_t* rx, int32_t* ry) = nullptr;
    // Window_ViewAtPoint: the view whose port holds a window point, -1 for none.
    int32_t (*viewAtPoint)(float x, float y) = nullptr;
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
// The room position of a mouse device (0 to 9; others give 0): without a current
// room, its window position unchanged.
int32_t GetMouseRoomX(int32_t device);
// Window_MouseToRoom through the hook; without it the point truncated.
void Window_MouseToRoomPoint(float x, float y, int32_t* rx, int32_t* ry);
int32_t GetMouseRoomY(int32_t device);
