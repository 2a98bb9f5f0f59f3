// The texture-page entries that scripts and the drawing code hold as numbers:
// checked handles (0x40000000 + slot), never addresses, so they are told apart
// from texture ids and small indices and a stale or forged number finds nothing.
// An entry is a data-file entry (read from the image at its offset) or a run-time
// entry the drawing code registers with its own copy.
#pragma once

#include "TPageEntry.h"

#include <cstdint>

constexpr int32_t kTPageEntryHandleBase = 0x40000000;

// The handle of the data-file entry at that offset (the same handle each time);
// -1 for offset 0.
int32_t TPageEntryHandle_ForFile(uint32_t fileOffset);
// A run-time entry, copied; a new handle.
int32_t TPageEntryHandle_Add(const TPageEntry& entry);
// The entry behind a handle; false (entry zeroed) for a number that names none.
bool TPageEntryHandle_Get(int32_t handle, TPageEntry* entry);
bool TPageEntryHandle_Valid(int32_t handle);
// The handle names nothing afterwards; its slot is never handed out again.
void TPageEntryHandle_Remove(int32_t handle);
// Every handle dropped (a new game data image, and shutdown).
void TPageEntryHandles_Clear();
