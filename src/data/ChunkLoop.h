// The two walks over the game data file: the header pre-pass, before the window
// exists, and the main chunk loop that hands every chunk to its loader.
#pragma once

#include <cstdint>

// "Get Resolution": the string table, the general header (then the built-in
// function groups are registered), the code and variable chunks. False when the
// container or one of those chunks is damaged, or a variable name cannot be
// found; the main loop then fails the load too, so the start-up may ignore the
// answer.
bool ReadHeaderChunks(uint8_t* base, uint64_t size);

// "Do The Work": resets the registries, prepares the variable slots and the global
// object, loads every chunk in file order and, when that went well, binds the
// compiled code's references. False for a
// null image, a length word that does not match the file size, an unknown chunk
// tag, a damaged chunk, or a variable or function name that cannot be found.
bool ProcessChunks(uint8_t* base, uint64_t size);

// The last main loop met a general header chunk.
bool ProcessChunks_ReadHeader();
