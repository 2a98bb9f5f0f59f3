// The instance and tile records the room built-ins add to a room resource: the
// room makes its instances and tiles from them when it is entered.
#include "CRoom.h"

#include "CInstance.h"
#include "DoubleToInteger.h"
#include "GameIds.h"
#include "MemoryManager.h"

namespace {

template <class T>
T* AppendRecord(RecordArray<T>& records)
{
    records.items = static_cast<T*>(MEM_REALLOC(records.items, sizeof(T) * static_cast<size_t>(records.count + 1)));
    return &records.items[records.count++];
}

// A code-table position that names no code unit.
constexpr int32_t kNoCode = -1;

} // namespace

int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex)
{
    RoomInstanceRecord* record = AppendRecord(instanceRecords);
    *record = RoomInstanceRecord{};
    record->x = DoubleToInt32Trunc(x);
    record->y = DoubleToInt32Trunc(y);
    record->objectIndex = objectIndex;
    record->id = Instance_NextId();
    // Loaded records hold code-table positions here; a new one runs no code.
    record->creationCode = kNoCode;
    record->xscale = 1.0f;
    record->yscale = 1.0f;
    record->imageSpeed = 1.0f;
    record->imageIndex = 0;
    record->colour = 0xFFFFFFFFu;
    record->angle = 0.0f;
    record->preCreateCode = kNoCode;
    hasRecord = true;
    return record->id;
}

int32_t CRoom::AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                       int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour)
{
    RoomTileRecord* record = AppendRecord(tileRecords);
    *record = {x, y, background, left, top, width, height, depth, Tile_NextId(), xscale, yscale, colour};
    hasRecord = true;
    return record->id;
}

void CRoom::ClearTileRecords()
{
    MEM_FREE(tileRecords.items);
    tileRecords = {};
}
