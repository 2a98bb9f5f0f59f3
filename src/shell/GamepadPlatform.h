// What the gamepads ask of the platform. Two kinds of controller: the four
// controller positions of standard pads (a button word, two triggers, two sticks,
// rumble) and other devices read raw (buttons, axes, hats). The back end decides
// which kind a device is, and never hands one device out as both. Main thread
// only; a null field reads as a platform without that part (nothing loads,
// nothing is attached).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The standard pad's button word: bit 0..3 d-pad up, down, left, right; 4 start;
// 5 back; 6, 7 the stick clicks; 8, 9 the shoulders; 12..15 A, B, X, Y.
struct StandardPadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0; // 0..255
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0; // y up-positive
};

// Device kinds of the standard positions; other values read as a plain device.
enum StandardPadSubType : int32_t {
    kPadSubTypeGamepad = 1,
    kPadSubTypeWheel = 2,
    kPadSubTypeArcadeStick = 3,
    kPadSubTypeFlightStick = 4,
    kPadSubTypeDancePad = 5,
    kPadSubTypeGuitar = 6,
    kPadSubTypeDrumKit = 8,
    kPadSubTypeArcadePad = 19,
};

constexpr int32_t kRawDeviceButtons = 128;
constexpr int32_t kRawDeviceAxes = 40;
constexpr int32_t kRawDeviceHats = 4;

struct RawDeviceInfo {
    int64_t id = -1;          // stays the same while the device is attached
    uint8_t productGuid[16] = {};
    std::string instanceName;
    std::string productName;
};

struct RawDeviceCaps {
    int32_t buttons = 0, axes = 0, hats = 0; // at most the kRawDevice* counts
};

// Buttons 0/1, axes -1..1, hats as masks (1 up, 2 right, 4 down, 8 left).
struct RawDeviceState {
    uint8_t buttons[kRawDeviceButtons] = {};
    float axes[kRawDeviceAxes] = {};
    uint32_t hats[kRawDeviceHats] = {};
};

enum class RawDeviceRead { Ok, Denied, Lost };

struct GamepadPlatformTable {
    // Reads the devices' newest values; once before each scan and poll.
    void (*update)() = nullptr;
    // The standard positions 0..3. Start: false when there is no support at all.
    bool (*padsStart)() = nullptr;
    // Newly attached standard pads take free positions; gone ones leave theirs.
    void (*padsRefresh)() = nullptr;
    bool (*padState)(int32_t position, StandardPadState* state) = nullptr;
    int32_t (*padSubType)(int32_t position) = nullptr;
    void (*padRumble)(int32_t position, uint16_t left, uint16_t right) = nullptr;
    // Other devices, by id. List: the attached ones (the ones already open
    // included), -1 when the platform cannot list them.
    bool (*devicesStart)() = nullptr;
    int32_t (*listDevices)(std::vector<RawDeviceInfo>* devices) = nullptr;
    bool (*openDevice)(int64_t id, RawDeviceCaps* caps) = nullptr;
    RawDeviceRead (*readDevice)(int64_t id, RawDeviceState* state) = nullptr;
    void (*closeDevice)(int64_t id) = nullptr;
    // A mapping line of the database, so that the platform tells standard pads
    // from other devices the way the database does.
    void (*addMapping)(const char* line) = nullptr;
};
extern GamepadPlatformTable GamepadPlatform;
