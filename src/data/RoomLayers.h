// The layer records of a second-format room, read out of the game data into plain
// records: the room resource keeps them, and the layer manager builds the room's
// layers and elements from them when the room is entered. Names stay texts in the
// data image.
#pragma once

#include "GameImage.h"

#include <cstdint>

struct RoomLayerBackground {
    bool visible;
    bool foreground;
    bool htiled;
    bool vtiled;
    bool stretch;
    int32_t sprite;
    uint32_t blend;       // the colour's low 24 bits
    float alpha;          // its top byte / 255
    float imageIndex;
    float imageSpeed;
    int32_t speedType;
};

struct RoomLayerTile {
    float x;
    float y;
    int32_t sprite;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    float xscale;
    float yscale;
    uint32_t blend;
    float alpha;
};

struct RoomLayerSprite {
    const char* name;
    int32_t sprite;
    float x;
    float y;
    float xscale;
    float yscale;
    uint32_t blend;
    float alpha;
    float imageSpeed;
    int32_t speedType;
    float imageIndex;
    float angle;
};

struct RoomLayerData {
    const char* name;
    int32_t id;
    int32_t type;         // RoomLayerLayout::kType*, anything else an empty layer
    int32_t depth;
    float x;
    float y;
    float hspeed;
    float vspeed;
    bool visible;
    RoomLayerBackground background;   // type 1
    int32_t instanceCount;            // type 2, in record order
    int32_t* instanceIds;
    int32_t tileCount;                // type 3, in record order
    RoomLayerTile* tiles;
    int32_t spriteCount;
    RoomLayerSprite* sprites;
    int32_t tileSet;                  // type 4
    int32_t mapWidth;
    int32_t mapHeight;
    uint32_t cells;                   // file offset of mapWidth x mapHeight u32 cells
};

struct RoomLayerList {
    int32_t count = 0;
    RoomLayerData* layers = nullptr;  // owned, with each layer's arrays
};

// Reads the layer list at a file offset (0: no layers) into list, replacing what
// it held; false (list empty) when the list or a record leaves the image.
bool RoomLayers_Read(const GameImage& image, uint32_t listOffset, RoomLayerList* list);
void RoomLayers_Free(RoomLayerList* list);
// list becomes a copy of source (the names stay shared).
void RoomLayers_Copy(RoomLayerList* list, const RoomLayerList& source);
