// The platform folder in the running program: its built-in group and settings.
#pragma once

// The runtime's checked mode: on at start, kzl_release_mode switches it. The
// data-structure and vertex built-ins with bounds tests are bound while it is on
// (the vertex writers, vertex_submit and vertex_freeze take their fast forms off).
bool Runtime_ChecksEnabled();
void Runtime_SetChecks(bool checked);
// kzl_release_mode: records the value; checks stay on below 0.5.
void Runtime_SetReleaseMode(double value);
// The last value kzl_release_mode was given (0 until then).
double Runtime_ReleaseModeValue();

// The platform group (`Platform_RegisterFunctions`): the achievement cache read
// back with its service off, then the group's names in their order.
void Platform_RegisterFunctions();
// The Windows 8 and UWP group.
void Win8_RegisterFunctions();

// Families of the group that work on higher layers' state, registered in their place
// by the layer that owns it (null: not registered).
struct PlatformFamilyHooks {
    void (*displayDensity)() = nullptr;     // display_get_dpi_x/y (the shell's window)
    void (*applicationSurface)() = nullptr; // application_surface_*, application_get_position (the room)
    void (*deviceMouse)() = nullptr;        // device_mouse_* (the shell's input state)
    void (*virtualKeys)() = nullptr;        // virtual_key_* (the shell's virtual buttons)
};
extern PlatformFamilyHooks PlatformFamilies;

// Services of other layers the group's built-ins ask: the shell's window, command
// line and game change, and the platform back ends (network state, opening a URL).
struct PlatformServiceHooks {
    bool (*windowHasFocus)() = nullptr;
    const char* (*launchArguments)() = nullptr; // what followed "kzplayer:"; "" without
    bool (*restarted)() = nullptr;              // a later game of this process
    // Files a game change: the game to run, its save prefix, the save area it may
    // still write to (the launcher's), the game to return to at its end.
    void (*requestGameChange)(const char* game, const char* savePrefix, const char* saveRedirect,
                              const char* returnTo) = nullptr;
    bool (*networkConnected)() = nullptr;
    // Hands the URL to the desktop's opener as one argument; false when nothing started.
    bool (*openUrl)(const char* url) = nullptr;
};
extern PlatformServiceHooks PlatformServices;

// The built-in variables os_type .. browser_height (the variable table's platform group).
void Platform_RegisterVariables();
// The platform's named constants that the engine's own list lacks.
void Platform_RegisterConstants();

void Platform_Install();
void Platform_Remove();
