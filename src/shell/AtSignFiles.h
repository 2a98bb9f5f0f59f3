// The "@" rule: a file of the working directory named with "@" between folder
// names moves into those folders ("gfx@ui@a.png" becomes gfx/ui/a.png).
#pragma once

// Every regular, writable, not hidden file of the working directory.
void UnpackAtSignFiles();
// One name; false when it is not moved (no "@", an unusable part, a target that
// exists, a failed move).
bool UnpackAtSignFile(const char* name);
