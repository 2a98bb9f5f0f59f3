// Controller mappings: which raw button, axis or hat of a device model plays each
// standard control, in the common mapping-string format, and the database of them
// (newest first). Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kMappingElements = 21;
// The platform numbers of the "platform" key; this build runs on Linux.
constexpr int32_t kMappingPlatformWindows = 0;
constexpr int32_t kMappingPlatformMac = 1;
constexpr int32_t kMappingPlatformAndroid = 4;
constexpr int32_t kMappingPlatformLinux = 6;
constexpr int32_t kMappingPlatformRunning = kMappingPlatformLinux;

enum MappingElement : int32_t {
    kMapA, kMapB, kMapX, kMapY, kMapLeftShoulder, kMapRightShoulder, kMapLeftTrigger, kMapRightTrigger,
    kMapGuide, kMapStart, kMapLeftStick, kMapRightStick, kMapDpUp, kMapDpDown, kMapDpLeft, kMapDpRight,
    kMapLeftX, kMapLeftY, kMapRightX, kMapRightY, kMapBack,
};

enum class MappingKind : int32_t { Unset = 0, Axis = 1, Button = 2, Hat = 3 };

struct MappingBinding {
    MappingKind kind = MappingKind::Unset;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t signs = 0; // 1 "+", 2 "-", 4 "~": accepted, no effect on values
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = kMappingPlatformRunning;
    bool inDatabase = false;
    MappingBinding elements[kMappingElements];
    std::string line; // the text it was parsed from
};

// One mapping string (database flag off); null when it has no GUID and name.
// Bad values are reported on the debug console and left unset.
GamepadMapping* GamepadMapping_Parse(const char* text);
std::string GamepadMapping_ToString(const GamepadMapping* mapping);
const char* GamepadMapping_ElementName(int32_t element);

// A text of many lines, each at the head of the database; how many were added.
int32_t GamepadMappings_AddText(const char* text, size_t length);
// A parsed mapping (from GamepadMapping_Parse) into the database, at its head.
void GamepadMappings_Add(GamepadMapping* mapping);
// The whole file from the save area, else the game's folder; how many were added.
int32_t GamepadMappings_LoadFile(const char* name);
// The newest mapping for a device's GUID text on the running platform, or null.
GamepadMapping* GamepadMappings_Find(const std::string& guid);
GamepadMapping* GamepadMappings_Head();
// The start-up fill: the built-in list, "gamecontrollerdb.txt", the environment.
void GamepadMappings_Fill();
void GamepadMappings_Free();
// The built-in list: a comment line and one line per device model.
extern const char* const kBuiltinMappingText;
