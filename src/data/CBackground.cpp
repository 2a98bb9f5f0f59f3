// The background record reader.
#include "CBackground.h"

#include "GameDataLayout.h"
#include "ResourceServices.h"
#include "RunnerHooks.h"
#include "TPageEntry.h"

namespace BL = BackgroundLayout;

// Holds one background's size, flags, texture source and tile-set data, filled either from a
// data-file record or by copying another background. Clear is the common start of construction,
// loading and copying, and also the destructor's work, so run-time resources are released before
// the fields are overwritten.
CBackground::CBackground()
{
    Clear();
}

CBackground::~CBackground()
{
    Clear();
}

void CBackground::Clear()
{
    // Must come before the resets, while the object still has its texture number for the hook.
    if (runtime && ResourceServices.releaseBackground)
        ResourceServices.releaseBackground(this);
    width = height = 0;
    transparent = smooth = preload = false;
    entry = 0;
    texture = -1;
    tileWidth = tileHeight = 0;
    borderX = borderY = 0;
    tileColumns = 0;
}

bool CBackground::LoadFromChunk(const GameImage& image, uint32_t record)
{
    Clear();
    RecordReader r(image, record);
    transparent = r.Flag(BL::kTransparentWord);
    smooth = r.Flag(BL::kSmoothWord);
    preload = r.Flag(BL::kPreloadWord);
    entry = r.Word<uint32_t>(BL::kEntryWord);
    TPageEntry frame;
    if (entry != 0 && !TPageEntry_Read(image, entry, &frame))
        r.Fail();
    else if (entry != 0) {
        width = frame.frameWidth;
        height = frame.frameHeight;
    }
    if (Format2Game && r.Ok() && r.Word(BL::kTileSetVersionWord) >= BL::kTileSetSince) {
        tileWidth = r.Word(BL::kTileWidthWord);
        tileHeight = r.Word(BL::kTileHeightWord);
        borderX = r.Word(BL::kBorderXWord);
        borderY = r.Word(BL::kBorderYWord);
        tileColumns = r.Word(BL::kColumnsWord);
        framesPerTile = r.Word(BL::kFramesPerTileWord);
        tileCount = r.Word(BL::kTileCountWord);
        // The halves are read unsigned so that the low one cannot sign-extend into the high: high
        // 1 and low 2 give 4294967298.
        tileFrameTime = static_cast<int64_t>(uint64_t{r.Word<uint32_t>(BL::kFrameTimeHighWord)} << 32 |
                                             r.Word<uint32_t>(BL::kFrameTimeLowWord));
        // Negative counts are refused before the casts, which would turn them into huge values.
        // Ten tiles of three frames need 30 table entries of 4 bytes within the data.
        const bool counts = tileCount >= 0 && framesPerTile >= 0;
        if (!counts || !r.Holds(BL::kFrameTableWord, uint64_t(tileCount) * uint64_t(framesPerTile), 4))
            r.Fail();
        frameTable = static_cast<uint32_t>(r.Record() + uint64_t{BL::kFrameTableWord} * 4);
    }
    // Clear does not reset the frame fields, so a failed record zeroes them here.
    if (!r.Ok()) {
        Clear();
        tileCount = framesPerTile = 0;
        frameTable = 0;
        tileFrameTime = 0;
    }
    return r.Ok();
}

void CBackground::Assign(const CBackground& source)
{
    // Without this test Clear would wipe the source too. The texture is not copied and stays -1;
    // callers copy the image through a hook.
    if (&source == this)
        return;
    Clear();
    width = source.width;
    height = source.height;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    entry = source.entry;
    tileWidth = source.tileWidth;
    tileHeight = source.tileHeight;
    borderX = source.borderX;
    borderY = source.borderY;
    tileColumns = source.tileColumns;
    framesPerTile = source.framesPerTile;
    tileCount = source.tileCount;
    tileFrameTime = source.tileFrameTime;
    frameTable = source.frameTable;
}
