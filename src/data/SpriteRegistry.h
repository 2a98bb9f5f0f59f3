// The sprite registry: slots by sprite index with their names and a name map,
// filled from "SPRT" and grown at run time by adds, duplicates and downloads.
// Slots are never reused and the count never shrinks while the game runs.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CSprite;

// Destroys every sprite and name, empties the name map; installs the sprite finder
// of the asset lookup and the instances' sprite service. Run before each load.
void Sprite_Init();
// The instances' sprite look-ups (collision masks and boxes), served from this registry.
void Sprite_ServeInstances();
void Sprite_StopServingInstances();
// The instances' mark of the slot, after its sprite was changed in place (a merge,
// a grab): every change the registry makes itself marks on its own.
void Sprite_Remark(int32_t index);
ChunkStatus Sprite_Load(const ChunkBody& body);
// The textures of every sprite (the drawing subsystem's), at graphics start-up.
void Sprite_InitTextures();

// A sprite from a file of the save area or the game's folder, or from an
// "http://" or "https://" address (the slot is answered at once and filled when
// the download arrives). The new index, or -1 (no slot is kept).
int32_t Sprite_Add(const char* name, int32_t frames, bool flag1, bool flag2, bool flag3, bool flag4,
                   int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_CreateEmpty();
// False for an invalid index, an unreadable file, a failed load, and for an
// address (its result comes later).
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool flag1, bool flag2, bool flag3, bool flag4,
                    int32_t xOrigin, int32_t yOrigin);
bool Sprite_Assign(int32_t destination, int32_t source);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Delete(int32_t index);

int32_t Sprite_Find(const char* name);
CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// "<undefined>" for an invalid index or an empty slot.
const char* Sprite_Name(int32_t index);
int32_t Sprite_Number();
int32_t Sprite_CountUsed();

// The game's own sprites again, as its last load left them (every slot past them
// dropped), so that one fuzz input's changes do not reach the next. False without a load.
bool Sprite_ReloadGameSprites();

// Destroys every sprite and frees the slots (count 0).
void Sprite_DeleteAll();
// At shutdown: names, each sprite's resources, then the sprites.
void Sprite_Free();
