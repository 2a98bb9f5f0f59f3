// Small routines several subsystems share: environment lookup, powers of two,
// the legacy '#'-to-newline dialog text rule.
#pragma once

#include <cstdint>
#include <string>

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

// The machine's own identifier: the first line of /etc/machine-id, else of
// /var/lib/dbus/machine-id, trailing blanks cut; "" when neither can be read. The
// one reader of it: the secure map save keys its files with it and the platform
// derives the id it hands scripts from it.
std::string OS_ReadMachineId();
// The same over other files, in order (tests stand in their own).
std::string OS_ReadMachineIdFrom(const char* const* paths, int count);
