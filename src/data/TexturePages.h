// "TXTR": the texture pages, made by the renderer from the encoded images in the
// file, and the binding of the texture-page entries ("TPAG") to them: each entry's
// page index in the image is rewritten to the page's texture id.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

struct TextureIdList {
    int32_t count = 0;
    int32_t* ids = nullptr; // the renderer's texture id of each page, in list order
};

extern TextureIdList TextureIdTable;

// Without the renderer's page maker nothing is made and no entry is bound.
ChunkStatus TXTR_Load(const ChunkBody& body);
void TexturePages_Free();
