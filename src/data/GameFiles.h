// The game file and the files the runner looks for beside it. Windows games name
// them with either separator and without regard to letter case: backslashes are
// read as "/", and a name missing as written is matched case-insensitively in its
// folder.
#pragma once

#include <cstdint>

// A new memory-manager text: the path with every "\" made "/", and made absolute
// (joined to the working directory) when it is relative. Null for null.
char* GamePath_Resolve(const char* path);
// A new text naming the file: the path itself when a regular file is there, else
// the one file of its folder whose name matches the last component ignoring ASCII
// letter case (the first in byte order when several do); null when none does.
char* GamePath_FindFile(const char* path);
// The whole file in a new memory-manager block with a zero byte after it, its size
// in *size; null (size 0) when it cannot be read.
// The size of a regular file, or -1.
int64_t GameFile_Size(const char* path);
uint8_t* GameFile_ReadWhole(const char* path, int64_t* size);
