// The built-in function groups and the fixed order in which they fill the
// built-in table. Each group's owner, in a higher layer, installs its
// registration function; a group not installed registers nothing.
#pragma once

#include <cstdint>

// In registration order. Camera registers during module initialisation; the
// rest are registered by InitKZLFunctions.
enum class BuiltinGroup : int32_t {
    Camera,         // camera_*, view_*
    HighScore,      // registers no names: loads the high-score table
    Game,
    Math,
    Graphic,
    Action,
    File,
    Resource,
    Interaction,
    Gesture,        // second-format games only
    D3D,
    Particle,
    Misc,
    DS,
    Sound,
    Physics,
    Gamepad,
    Buffer,
    VertexBuffer,
    Network,
    Shader,
    VertexFormat,
    Steam,
    Push,
    Platform,
    RuntimeSupport, // the script runtime's compiler-support functions
    Win8,
    Layer,
    Count
};
constexpr int32_t kBuiltinGroupCount = static_cast<int32_t>(BuiltinGroup::Count);

using BuiltinGroupRegisterFn = void (*)();

// Null takes a group out again.
void BuiltinGroup_Install(BuiltinGroup group, BuiltinGroupRegisterFn registerGroup);
bool BuiltinGroup_IsInstalled(BuiltinGroup group);
// A short lower-case name ("game", "vertex_buffer", ...).
const char* BuiltinGroup_Name(BuiltinGroup group);

// The table indices [first, end) a group's last registration added; empty
// until it has run.
struct BuiltinGroupRange {
    int32_t first = 0;
    int32_t end = 0;
};
BuiltinGroupRange BuiltinGroup_Range(BuiltinGroup group);

// Where InitKZLFunctions writes its labels; null: the silent console.
class tagIConsole;
void BuiltinGroups_SetLog(tagIConsole* console);

// Module initialisation: the camera group takes the first indices.
void RegisterCameraGroup();
// The header pass: every other group in its fixed order, each step's label
// written to the silent console first, "Fini\n" last.
void InitKZLFunctions();
