// The program's window icon, made at build time from the game's art (makeicon).
#pragma once

#include <cstdint>

struct ProgramIconImage {
    int32_t width;
    int32_t height;
    const uint8_t* pixels; // RGBA rows, top first
};

extern const ProgramIconImage ProgramIcon;
