// What the chunk walks keep of the loaded game data: the image they run over and
// the lists the main loop keeps in place (they point into the image, which stays
// allocated and writable for the whole run).
#pragma once

#include "CodeArea.h"
#include "GameImage.h"

#include <cstdint>

// The image of the last walk.
const GameImage& GameData_Image();
// The bytecode of the image a walk runs over: the chains must stay inside it.
const CodeArea& GameData_CodeArea();
void GameData_LocateCode(const GameImage& image);
// The script interface asks the loaded data whether it has a code chunk and
// whether a pointer lies inside it.
void GameData_ServeInterface();

// "GLOB" and "KZEN": a count and the u32 code-entry indices that follow it.
struct CodeIndexList {
    uint32_t count = 0;
    const uint8_t* entries = nullptr; // in the image, checked when kept
};

extern CodeIndexList GlobalInitCodeList;
extern CodeIndexList GameEndCodeList;

// Entry i of a code list, or -1 outside it.
int32_t CodeIndexList_Get(const CodeIndexList& list, uint32_t index);

// The "TPAG" body, read by the texture-page step; empty until the chunk is met.
extern ChunkBody TexturePageEntryList;
// The pre-pass met a "CODE" chunk.
extern bool GameHasCodeChunk;

// Walk state back to "nothing read", ready for another image.
void GameData_ResetState(uint8_t* base, uint64_t size);
// The main loop's own lists (the pre-pass's string table and header stay).
void GameData_ResetMainLoopLists();
// At shutdown: the header's texts, the room order, the walk state and the
// compiled code's descriptor.
void GameData_Free();
