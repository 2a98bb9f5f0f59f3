// Legacy tiles. The array grows by ten records at a time and is freed when the last
// tile goes.
#include "RoomTiles.h"

#include "CRoom.h"
#include "GameIds.h"
#include "MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a room's legacy tiles in one contiguous array, addressed by index, by id, by a point at a
// depth, or by depth alone. Additions and removals both go through SetCapacity when the block has
// to grow or be released, so the pointer, the count and the capacity stay in step. Bulk deletions
// share Compact and bulk edits share ForLayer, each taking the test or the change as a callable.
// Indices shift when tiles are deleted or sorted, so only ids identify a tile across such calls.
constexpr int32_t kTileGrowth = 10;
constexpr float kFarthest = 3.4028235e38f;

// Zero capacity resets pointer and capacity together, which lets the next addition start again
// from a null block.
void SetCapacity(CRoom* room, int32_t capacity)
{
    if (capacity == 0) {
        MEM_FREE(room->tiles);
        room->tiles = nullptr;
        room->tileCapacity = 0;
        return;
    }
    const size_t size = sizeof(LegacyTile) * static_cast<size_t>(capacity);
    void* block = MEM_REALLOC(room->tiles, size);
    if (!block)
        OutOfMemoryHandler(size);
    room->tiles = static_cast<LegacyTile*>(block);
    room->tileCapacity = capacity;
}

struct Footprint {
    float left;
    float top;
    float right;
    float bottom;
};

// A negative scale extends the tile to the left or upwards, so the corners are put in order here:
// x 100, width 16 and xscale -2 give x2 = 68, hence left 68 and right 100.
Footprint FootprintOf(const LegacyTile& tile)
{
    const float x2 = tile.x + static_cast<float>(tile.width) * tile.xscale;
    const float y2 = tile.y + static_cast<float>(tile.height) * tile.yscale;
    return {std::min(tile.x, x2), std::min(tile.y, y2), std::max(tile.x, x2), std::max(tile.y, y2)};
}

// Keeps the tiles the test rejects, in order; frees the array when none stays.
template <class Remove>
void Compact(CRoom* room, Remove remove)
{
    // Compacts in place: kept never passes i, so a write cannot overwrite a tile that is still to
    // be tested. Capacity is unchanged unless nothing is left.
    int32_t kept = 0;
    for (int32_t i = 0; i < room->tileCount; ++i) {
        if (!remove(room->tiles[i]))
            room->tiles[kept++] = room->tiles[i];
    }
    room->tileCount = kept;
    if (kept == 0)
        SetCapacity(room, 0);
}

template <class Change>
void ForLayer(CRoom* room, float depth, Change change)
{
    // Depths must be exactly equal. Each tile is tested once before its change, so the change may
    // alter the depth itself.
    for (int32_t i = 0; i < room->tileCount; ++i) {
        if (room->tiles[i].depth == depth)
            change(room->tiles[i]);
    }
}

} // namespace

bool LegacyTile_Contains(const LegacyTile& tile, float x, float y)
{
    const Footprint f = FootprintOf(tile);
    return f.left <= x && x < f.right && f.top <= y && y < f.bottom;
}

int32_t RoomTiles_AddLoaded(CRoom* room, const LegacyTile& tile)
{
    // With ten tiles in a block of ten, the capacity becomes 20; after the array was freed, it
    // restarts at 10.
    if (room->tileCount >= room->tileCapacity)
        SetCapacity(room, room->tileCount + kTileGrowth);
    const int32_t index = room->tileCount++;
    room->tiles[index] = tile;
    room->tileLookupCache = index;
    return index;
}

int32_t RoomTiles_Add(CRoom* room, const LegacyTile& tile)
{
    // The id is written after the copy, so whatever id the caller's tile carries is replaced.
    const int32_t index = RoomTiles_AddLoaded(room, tile);
    room->tiles[index].id = Tile_NextId();
    return index;
}

void RoomTiles_Delete(CRoom* room, int32_t index)
{
    if (index < 0 || index >= room->tileCount)
        return;
    // The ranges overlap, hence memmove. Deleting index 1 of 5 moves three tiles down; deleting
    // the last moves zero bytes.
    std::memmove(room->tiles + index, room->tiles + index + 1,
                 sizeof(LegacyTile) * static_cast<size_t>(room->tileCount - index - 1));
    if (--room->tileCount == 0)
        SetCapacity(room, 0);
}

int32_t RoomTiles_Find(CRoom* room, int32_t id)
{
    // The cached index is only a hint: deletions and sorting move tiles without updating it, so
    // both its range and the id found there are checked before it is used.
    const int32_t cache = room->tileLookupCache;
    if (cache >= 0 && cache < room->tileCount && room->tiles[cache].id == id)
        return cache;
    for (int32_t i = 0; i < room->tileCount; ++i) {
        if (room->tiles[i].id == id) {
            room->tileLookupCache = i;
            return i;
        }
    }
    return -1;
}

int32_t RoomTiles_FindAtPoint(const CRoom* room, float depth, float x, float y)
{
    int32_t best = -1;
    float bestDistance = kFarthest;
    for (int32_t i = 0; i < room->tileCount; ++i) {
        const LegacyTile& tile = room->tiles[i];
        if (tile.depth != depth || !LegacyTile_Contains(tile, x, y))
            continue;
        const Footprint f = FootprintOf(tile);
        const float dx = (f.left + f.right) * 0.5f - x;
        const float dy = (f.top + f.bottom) * 0.5f - y;
        const float distance = dx * dx + dy * dy;
        // Squared distances are enough for comparing. For tiles spanning x 0 to 32 and 16 to 48 at
        // the same height, a point at x 20 is 4 and 12 from the centres, so the first wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void RoomTiles_DeleteAtPoint(CRoom* room, float depth, float x, float y)
{
    // Removes every tile of that depth under the point, not just the one RoomTiles_FindAtPoint
    // would choose.
    Compact(room, [&](const LegacyTile& tile) { return tile.depth == depth && LegacyTile_Contains(tile, x, y); });
}

void RoomTiles_DeleteLayer(CRoom* room, float depth)
{
    Compact(room, [&](const LegacyTile& tile) { return tile.depth == depth; });
}

void RoomTiles_SetLayerDepth(CRoom* room, float depth, float newDepth)
{
    // Tiles already at the new depth become one layer with the moved ones, and later calls cannot
    // tell them apart. The array order is not touched here.
    ForLayer(room, depth, [&](LegacyTile& tile) { tile.depth = newDepth; });
}

void RoomTiles_ShiftLayer(CRoom* room, float depth, float dx, float dy)
{
    ForLayer(room, depth, [&](LegacyTile& tile) {
        tile.x += dx;
        tile.y += dy;
    });
}

void RoomTiles_ShowLayer(CRoom* room, float depth, bool visible)
{
    ForLayer(room, depth, [&](LegacyTile& tile) { tile.visible = visible; });
}

void RoomTiles_Sort(CRoom* room)
{
    LegacyTile* tiles = room->tiles;
    bool ordered = true;
    for (int32_t i = 1; i < room->tileCount && ordered; ++i)
        ordered = !(tiles[i].depth > tiles[i - 1].depth);
    if (ordered)
        return;
    // Insertion sort, which copies the moving tile out because the shift overwrites its slot. The
    // strict comparison keeps equal depths in order: 5, 10, 5 becomes 10, 5, 5, with the first 5
    // still ahead of the second.
    for (int32_t i = 1; i < room->tileCount; ++i) {
        const LegacyTile moving = tiles[i];
        int32_t j = i;
        for (; j > 0 && moving.depth > tiles[j - 1].depth; --j)
            tiles[j] = tiles[j - 1];
        tiles[j] = moving;
    }
}
