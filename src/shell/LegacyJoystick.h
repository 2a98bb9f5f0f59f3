// The two legacy joysticks (ids 0 and 1) as the platform reads them: axes 0..65535
// with the centre at 32767, buttons as a mask, the hat in hundredths of degrees
// (65535 centred).
#pragma once

#include <cstdint>
#include <string>

struct LegacyJoystickState {
    uint32_t x = 32767, y = 32767, z = 32767, r = 32767, u = 32767, v = 32767;
    uint32_t buttons = 0;
    uint32_t pov = 65535;
};

struct LegacyJoystickCaps {
    std::string name;
    int32_t axes = 0;
    int32_t buttons = 0;
    bool hasPov = false;
};

// Installed by the platform; null fields read as absent joysticks.
struct LegacyJoystickPlatform {
    bool (*read)(int32_t id, LegacyJoystickState* state) = nullptr;
    bool (*caps)(int32_t id, LegacyJoystickCaps* caps) = nullptr;
};
extern LegacyJoystickPlatform LegacyJoysticks;

bool LegacyJoystick_Present(int32_t id);
bool LegacyJoystick_Read(int32_t id, LegacyJoystickState* state);
bool LegacyJoystick_Caps(int32_t id, LegacyJoystickCaps* caps);
