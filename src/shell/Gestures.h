// Touches and the gesture recognisers: taps (counted), double taps, drags ending
// in flicks, pinches and rotations, turned into gesture events (type 13) with a
// payload map in event_data. Second-format games only.
#pragma once

#include <cstdint>

struct GestureSettingsState {
    int64_t dragTime = 160000; // microseconds
    float dragDistance = 0.1f; // inches
    float flickSpeed = 2.0f;   // inches per second
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f; // degrees
    float pinchAngleAway = 45.0f;
    float pinchOppositionAngle = 45.0f;
    float rotateAngle = 5.0f;
    int64_t rotateTime = 160000;
    bool tapCounting = true;
};
extern GestureSettingsState GestureSettings;

constexpr int32_t kTouchHistory = 64;

// The pass's clock in microseconds (Timing_Time; tests step their own).
extern int64_t (*GestureClock)();

// The pass of the step (first in the mouse stage).
void Gesture_Process();
// Shutdown: the recognisers and the pending events with their maps.
void Gesture_Final();
// The length of a window distance in inches.
float Gesture_DistanceInches(int32_t dx, int32_t dy);
int32_t Gesture_KindToSubtype(int32_t kind, bool global);
// A float window point to room (through the view, or the room's views for -1) and
// GUI coordinates.
void Gesture_WindowToRoomAndGui(float x, float y, int32_t view, float* rx, float* ry, float* gx, float* gy);
// The group's 22 built-ins (second-format games).
void RegisterGestureBuiltins();

// What a test looks at: the live touches and recognisers.
int32_t Gesture_TouchCount();
int32_t Gesture_TouchSamples(int32_t index);
int32_t Gesture_RecogniserCount();
