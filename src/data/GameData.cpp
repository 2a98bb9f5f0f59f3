// The walk state, the hooks, and their resets.
#include "GameData.h"

#include "CodeBinding.h"
#include "CodeBytecode.h"
#include "CodeChunks.h"
#include "GameDataHooks.h"
#include "GameHeader.h"
#include "GeneralHeader.h"
#include "InterfaceHooks.h"
#include "RoomOrder.h"
#include "StringTable.h"

namespace {

// Keeps the state shared by the chunk readers: the current image, its code area and the lists
// pointing into it. GameData_ResetState starts a new image and clears the code area, so
// GameData_LocateCode has to come after it.
GameImage g_image;
constinit CodeArea g_codeArea;

bool HasCodeChunk()
{
    return GameHasCodeChunk;
}

bool IsInGameData(const void* pointer)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_image.Base());
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    // Compares the distance from the base, so no end address is computed that could overflow. With
    // base 1000 and size 100, 1099 is inside and 1100 is not.
    return base && at >= base && at - base < g_image.Size();
}

} // namespace

constinit GameDataHooks GameLoadHooks;
CodeIndexList GlobalInitCodeList;
CodeIndexList GameEndCodeList;
ChunkBody TexturePageEntryList;
bool GameHasCodeChunk = false;

const GameImage& GameData_Image()
{
    return g_image;
}

const CodeArea& GameData_CodeArea()
{
    return g_codeArea;
}

void GameData_LocateCode(const GameImage& image)
{
    g_codeArea.Locate(image);
}

void GameData_ServeInterface()
{
    InterfaceHooks.gameHasCodeChunk = HasCodeChunk;
    InterfaceHooks.isInGameData = IsInGameData;
}

int32_t CodeIndexList_Get(const CodeIndexList& list, uint32_t index)
{
    if (index >= list.count || !list.entries)
        return -1;
    int32_t entry = 0;
    // Copied bytewise because the entries may be unaligned; the 64-bit product keeps a large index
    // from wrapping.
    std::memcpy(&entry, list.entries + uint64_t{index} * 4, sizeof entry);
    return entry;
}

void GameData_ResetMainLoopLists()
{
    GlobalInitCodeList = CodeIndexList();
    GameEndCodeList = CodeIndexList();
    TexturePageEntryList = ChunkBody();
}

void GameData_ResetState(uint8_t* base, uint64_t size)
{
    g_image = GameImage(base, size);
    StringTable_Reset();
    GeneralHeader_Reset();
    GameData_ResetMainLoopLists();
    GameHasCodeChunk = false;
    CodeBytecode_Clear();
    g_codeArea.Clear();
    VARI_Reset();
    CodeChunks_ResetCheck();
}

void GameData_Free()
{
    // With a null base, IsInGameData answers false for every pointer.
    GameData_ResetState(nullptr, 0);
    RoomOrder_Free();
    GameHeader_Free();
    GameData_FreeCompiledCode();
}
