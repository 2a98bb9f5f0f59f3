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

// The platform group (`Platform_RegisterFunctions`): its names in their order,
// those built so far.
void Platform_RegisterFunctions();

// Families of the group that work on higher layers' state, registered in their place
// by the layer that owns it (null: not registered).
struct PlatformFamilyHooks {
    void (*displayDensity)() = nullptr;     // display_get_dpi_x/y (the shell's window)
    void (*applicationSurface)() = nullptr; // application_surface_*, application_get_position (the room)
    void (*deviceMouse)() = nullptr;        // device_mouse_* (the shell's input state)
    void (*virtualKeys)() = nullptr;        // virtual_key_* (the shell's virtual buttons)
};
extern PlatformFamilyHooks PlatformFamilies;

void Platform_Install();
void Platform_Remove();
