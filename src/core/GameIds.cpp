// The tile id counter, and where both id counters start for a game.
#include "GameIds.h"

#include "CInstance.h"
#include "IntegerArithmetic.h"

constinit int32_t TileIdCounter = 0;

int32_t Tile_NextId()
{
    TileIdCounter = Int32AddWrap(TileIdCounter, 1);
    return TileIdCounter;
}

void GameIds_SetLast(int32_t lastInstanceId, int32_t lastTileId)
{
    InstanceIdCounter = lastInstanceId;
    TileIdCounter = lastTileId;
}
