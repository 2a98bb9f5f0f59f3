// Small routines several subsystems share: environment lookup, powers of two,
// the legacy '#'-to-newline dialog text rule.
#pragma once

#include <cstdint>

// The variable's value as a new block from the memory manager (caller frees), or
// null when unset.
char* GetEnvironmentVariableUTF8(const char* name);

// The smallest power of two not below n; 0 for 0.
uint32_t NextPowerOfTwo(uint32_t n);

// Rewrites '#' to a line feed and "\#" to '#' in place (unless the game is of the
// second format); answers the number of characters (code points) in the result.
int ConvertDialogText(char* text);

// Vertex data copied from buffers needs no extra pass here.
bool Platform_VertexDataNeedsFixup();
