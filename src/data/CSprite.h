// A sprite as the game data and the sprite registry know it: size, origin, mask
// box and flags, its kind, and where its frames live in the data file (the frames'
// texture-page entries, the packed collision masks, vector or skeleton data).
// Drawing, frame bitmaps and masks come with the drawing subsystem.
#pragma once

#include "GameImage.h"

#include <cstdint>

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Back to an empty bitmap sprite (1 x 1, transparent, preloaded, precise). The
    // stored masks, playback speed and speed type are kept.
    void Clear();
    // Reads one "SPRT" record. False when the record, its entry list, its masks or
    // its payload leave the image; the sprite is then cleared.
    bool LoadFromChunk(const GameImage& image, uint32_t record);
    // Makes this sprite a copy of the source's settings and frames (the frames'
    // entries are shared: they stay in the data file).
    void Assign(const CSprite& source);
    // The largest distance from the origin to a frame corner, rounded up.
    void ComputeCullRadius();
    // The file offset of frame i's texture-page entry; 0 when it has none.
    uint32_t FrameEntry(int32_t frame) const;

    // Frame entries: entryCount file offsets (0 = none); null when the frames are
    // not on texture pages.
    uint32_t* entries = nullptr;
    int32_t entryCount = 0;
    // The skeleton that the skeleton runtime made from the record (opaque here).
    void* skeleton = nullptr;
    uint32_t storedMasks = 0;     // file offset of the packed masks, 0 for none
    const char* name = nullptr;   // the registry's copy
    uint32_t vectorData = 0;      // file offset of the vector data, 0 for none
    int32_t bboxMode = 0;         // 0 automatic, 1 full image, 2 manual
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    int32_t cullRadius = 0;
    int32_t index = 0;            // its own slot in the registry
    int32_t storedMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t speedType = 0;        // 0 frames per second, 1 frames per game frame
    int32_t kind = 0;             // kSpriteKindBitmap, Vector or Skeleton
    bool vectorFromData = false;
    bool precise = true;
    bool rotatedRect = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool oneMaskPerFrame = true;
    // The drawing code's own part (frame bitmaps, textures, owned entries,
    // unpacked masks); Clear hands it back through ResourceServices.releaseSprite.
    void* runtime = nullptr;

private:
    bool ReadHeader(RecordReader& r, uint32_t* payloadWord);
    bool ReadBitmapPayload(RecordReader& r, uint32_t word);
    bool ReadVectorPayload(RecordReader& r, uint32_t word);
    bool ReadSkeletonPayload(RecordReader& r, uint32_t word);
    bool ReadEntries(RecordReader& r, uint32_t word, uint32_t count);
    void FreeSkeleton();
};

constexpr int32_t kSkeletonFrameCount = 2147483647;

// The skeleton loader's last error text and the count of failed skeletons.
extern char SkeletonLastError[1024];
extern int32_t SkeletonErrorCount;
