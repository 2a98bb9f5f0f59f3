// The [DEFAULT] section of "options.ini" read at game load: the display
// orientations the game allows, debug mode and the script-call trace.
#pragma once

class IniFile;

// The orientation switches; they are kept for the display built-ins and have no
// effect on this platform.
struct StartupOrientations {
    bool landscape = false;
    bool landscapeFlipped = false;
    bool portrait = false;
    bool portraitFlipped = false;
};

extern StartupOrientations StartupOrientation;

// Reads [Windows] first (through its reader's hook), then [DEFAULT]. Absent keys
// keep their current values.
void ReadStartupOptions(const IniFile& options);
