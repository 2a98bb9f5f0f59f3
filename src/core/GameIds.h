// The id counters of what a game numbers as it runs: instances (InstanceIdCounter,
// CInstance.h) and legacy tiles. The general header says where each starts; a new
// instance or tile takes its counter + 1.
#pragma once

#include <cstdint>

extern int32_t TileIdCounter;
// The counter + 1, stored back (wrapping at the 32-bit limit like instance ids).
int32_t Tile_NextId();

// The general header's last instance id and last tile id.
void GameIds_SetLast(int32_t lastInstanceId, int32_t lastTileId);
