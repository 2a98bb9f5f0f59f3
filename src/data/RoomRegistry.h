// The room registry: room resources by room index with their names, loaded from
// "ROOM" and grown at run time by add and duplicate, and the walk of the room
// order that the general header gives.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CRoom;

// The room-drawing and GUI-layer settings that Room_Init puts back to their start
// values (the room drawing reads and writes them).
struct GuiLayerSettings {
    float windowScaleX = 1.0f;
    float windowScaleY = 1.0f;
    int32_t guiWidth = -1;                 // -1: not set
    int32_t guiHeight = -1;
    double guiPlacementX = 2147483648.0;   // not set
    double guiPlacementY = 2147483648.0;
    float guiScaleX = 1.0f;
    float guiScaleY = 1.0f;
    int32_t extra1 = 0;
    int32_t extra2 = 0;
    bool guiMaximised = false;
    bool inDraw = false;
};
extern GuiLayerSettings GuiLayer;

// Empties the rooms, names and order (destroying the rooms) and resets GuiLayer;
// installs the asset lookup's finder. Run before each load.
void Room_Init();
ChunkStatus Room_Load(const ChunkBody& body);
// A new empty room named "__newroom%d"; answers its index.
int32_t Room_Add();
// A run-time copy of a room; the new index, or -1 without a source room.
int32_t Room_Duplicate(int32_t index);
// The destination slot gets a new copy of the source (made from its records).
bool Room_Assign(int32_t destination, int32_t source);

CRoom* Room_Data(int32_t index);
bool Room_Exists(int32_t index);
const char* Room_Name(int32_t index);
int32_t Room_Number();
int32_t Room_CountUsed();
// The lowest index whose name equals the text exactly, or -1.
int32_t Room_Find(const char* name);

// The room order: first and last entry (-1 when empty); the entry after or before
// a room's position (-1 with fewer than two entries).
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
bool Room_Prepare();
// At shutdown: the current room is forgotten; rooms, names and order freed.
void Room_Free();
