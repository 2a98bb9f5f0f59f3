// A texture-page entry: the region of a texture page that holds one sprite frame,
// background or glyph sheet. Data-file entries stay in the image (their page field
// is rewritten to the page's texture id at load); resources keep their file
// offsets and read them through here.
#pragma once

#include "GameImage.h"

#include <cstdint>

struct TPageEntry {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t xOffset;
    int16_t yOffset;
    int16_t targetWidth;
    int16_t targetHeight;
    int16_t frameWidth;
    int16_t frameHeight;
    int16_t page;
};
static_assert(sizeof(TPageEntry) == 22, "the entry is read as the file holds it");

// The entry at a file offset; false (entry zeroed) for 0 or one that leaves the image.
bool TPageEntry_Read(const GameImage& image, uint32_t offset, TPageEntry* entry);
