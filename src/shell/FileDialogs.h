// The open and save file choosers and the game-file chooser. The desktop's own
// chooser runs as "zenity" with an argument vector (never through a shell); a
// chooser that cannot start, fails or is cancelled chooses nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kDialogPathSize = 260;

// The chosen path (UTF-8, at most 259 bytes, in a buffer of this module), or null.
// filter: "description|pattern|description|pattern..." with patterns split by ';'.
const char* GetOpenFileNameDialog(const char* filter, const char* fileName, const char* directory,
                                  const char* title);
const char* GetSaveFileNameDialog(const char* filter, const char* fileName, const char* directory,
                                  const char* title);
// The game file to play: a new memory-manager text, or null.
char* OpenFileDialogForGame();

// The save dialog's default extension: the text after the first "." that follows
// the filter's first "|", up to the next "|" or ";" ("Text|*.txt" gives "txt").
std::string FileDialog_DefaultExtension(const char* filter);
// The chooser's argument vector (program name first).
std::vector<std::string> FileDialog_Arguments(bool save, const char* filter, const char* fileName,
                                              const char* directory, const char* title);
