// Tile drawing beside Tilemap_Draw: one tile word drawn alone, and how a tile set's
// image maps tiles to texture coordinates.
#pragma once

#include "TPageEntry.h"

#include <cstdint>

class CBackground;

struct TileSetTextureInfo {
    int32_t page = -1;        // the texture page the tiles are drawn from; -1: nothing to draw
    float uSize = 0.0f;       // one tile in texture units
    float vSize = 0.0f;
    float uOffset = 0.0f;     // where tile 0 starts
    float vOffset = 0.0f;
    float uStep = 0.0f;       // from one tile to its neighbour
    float vStep = 0.0f;
    float sx = 1.0f;          // the entry's size on its page over its drawn size
    float sy = 1.0f;
    bool direct = false;      // false: a trimmed entry, drawn tile by tile through the general draw
    bool hasEntry = false;
    TPageEntry entry{};
};

// False (info.page -1) when the tile set or its image has no texture.
bool TileSet_GetTextureInfo(const CBackground* tileSet, TileSetTextureInfo* info);

// rect as for Tilemap_Draw; tile data is a tile word, frame the animation frame.
void Tile_DrawSingle(const float rect[4], const CBackground* tileSet, uint32_t tileData, int32_t frame, float x,
                     float y, float depth);
