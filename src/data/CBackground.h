// A background (and, in second-format games, a tile set) as the game data and the
// background registry know it: its size and flags, the file offset of its
// texture-page entry and the tile-set grid with its frame table. Drawing and
// run-time images come with the drawing subsystem.
#pragma once

#include "GameImage.h"

#include <cstdint>

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Size and flags 0, no entry, no texture; the tile grid 0 (the tile count,
    // frames per tile, frame time and frame table are kept).
    void Clear();
    // Reads one "BGND" record; false (cleared) when the record, its entry or its
    // frame table leaves the image.
    bool LoadFromChunk(const GameImage& image, uint32_t record);
    // A copy of the source's settings; a data-file entry is shared.
    void Assign(const CBackground& source);

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool GetTransparent() const { return transparent; }
    bool GetSmooth() const { return smooth; }
    bool GetPreload() const { return preload; }

    int32_t width = 0;
    int32_t height = 0;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t texture = -1;         // the texture of a run-time image, -1 for none
    uint32_t entry = 0;           // file offset of its texture-page entry, 0 for none
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t borderX = 0;
    int32_t borderY = 0;
    int32_t tileColumns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t tileFrameTime = 0;    // microseconds per animation frame of the tiles
    uint32_t frameTable = 0;      // file offset of tileCount x framesPerTile u32 tile indices
    // The drawing code's own part (the bitmap and owned entry); Clear hands it
    // back through ResourceServices.releaseBackground.
    void* runtime = nullptr;
};
