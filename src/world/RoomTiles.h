// The legacy tiles of a room: a flat array of background rectangles with their
// position, scale, colour and depth. A "layer" here is the set of tiles of one depth.
#pragma once

#include <cstdint>

class CRoom;
struct LegacyTile;

// Appends a copy of the tile with a new id (the tile id counter + 1); answers its index.
int32_t RoomTiles_Add(CRoom* room, const LegacyTile& tile);
// A tile read back from a saved game keeps its saved id and consumes none.
int32_t RoomTiles_AddLoaded(CRoom* room, const LegacyTile& tile);
void RoomTiles_Delete(CRoom* room, int32_t index);
// The index of the tile with that id, -1 for none; the hit is cached.
int32_t RoomTiles_Find(CRoom* room, int32_t id);
// Of the tiles of that depth whose footprint holds the point, the one whose centre
// is nearest (the lower index among equals); -1 for none.
int32_t RoomTiles_FindAtPoint(const CRoom* room, float depth, float x, float y);
void RoomTiles_DeleteAtPoint(CRoom* room, float depth, float x, float y);
void RoomTiles_DeleteLayer(CRoom* room, float depth);
void RoomTiles_SetLayerDepth(CRoom* room, float depth, float newDepth);
void RoomTiles_ShiftLayer(CRoom* room, float depth, float dx, float dy);
void RoomTiles_ShowLayer(CRoom* room, float depth, bool visible);
// Deepest first, equal depths in their order; an ordered array is left alone.
void RoomTiles_Sort(CRoom* room);
// Whether the point lies on the tile's footprint (right and bottom edges excluded).
bool LegacyTile_Contains(const LegacyTile& tile, float x, float y);
