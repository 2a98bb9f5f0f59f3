// Texture groups ("TGIN") and embedded images ("EMBI"): two data-file chunks that
// describe textures. Both live from their chunk's load to the end of the run.
#pragma once

#include "GameImage.h"
#include "GameDataLog.h"
#include "ResourceBuiltinServices.h"

#include <cstdint>

struct TextureGroup {
    TextureGroupLists lists;        // name and lists as the texture built-ins read them
    int32_t ownTextureCount = 0;    // the chunk's own entries (data-file texture indices until remapped)
    const int32_t* skeletonSprites = nullptr;
    int32_t skeletonSpriteCount = 0;
};

// Names are the groups' and images' own copies.
struct EmbeddedImage {
    const char* name = nullptr;
    uint32_t entryOffset = 0; // the texture-page entry's file offset (0: none)
    int32_t entry = -1;       // its handle (TPageEntryHandle_ForFile), -1 for none
};

ChunkStatus TGIN_Load(const ChunkBody& body);
void TextureGroup_RemapTextures();
const TextureGroup* TextureGroup_Find(const char* name);
const TextureGroup* TextureGroup_FindByTexture(int32_t page);
int32_t TextureGroup_Count();
void TextureGroups_Free();

ChunkStatus EMBI_Load(const ChunkBody& body);
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool ignoreCase);
void EmbeddedImages_Free();
