// Where a native library may come from: a file of the game's own folder, named
// relative to it. Never the save area (a game can write there, so a file it
// downloaded would run as native code) and never the system's library search.
#pragma once

#include <string>

struct DllLibraryLocation {
    std::string path;   // the resolved real path, when found
    int error = 0;      // errno-style code when refused or missing
    std::string reason; // why not, for the console
};

// The folder is the game's (ending with "/" or not). A name that is empty,
// absolute, holds a ".." component, is missing (also ignoring letter case) or
// resolves outside the folder through a link is refused.
bool DllLibrary_Locate(const char* folder, const char* name, DllLibraryLocation* out);
