// The shell's members of the misc group: the window and device handles, the
// program priority and title, and the clipboard. The misc group's registration
// calls each family at its place.
#pragma once

#include <cstdint>
#include <string>

void RegisterWindowHandleBuiltins(); // window_handle, window_device
void RegisterProgramBuiltins();      // set_program_priority, set_application_title
void RegisterClipboardBuiltins();    // clipboard_has_text, clipboard_set_text, clipboard_get_text

// The nice value for a program priority (-3 idle .. 3 highest; never real time).
int32_t ProgramPriority_Nice(int32_t priority);
// Bytes read as Latin-1, as UTF-8.
std::string Latin1ToUTF8(const char* bytes);

// The checked handle window_handle answers for the main window (0: none).
constexpr int64_t kMainWindowHandle = 0x40000001;
constexpr int64_t kDeviceHandle = 0x40000002;
