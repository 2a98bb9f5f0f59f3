// The sprite record reader and the sprite's own settings. A record that points
// outside the file fails the load instead of leaving pointers that do.
#include "CSprite.h"

#include "DoubleToInteger.h"
#include "GameDataLayout.h"
#include "GameDataLog.h"
#include "InstanceServices.h"
#include "LoadBudget.h"
#include "MemoryManager.h"
#include "ResourceServices.h"
#include "RunnerHooks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace SL = SpriteLayout;

char SkeletonLastError[1024];
int32_t SkeletonErrorCount = 0;

namespace {

// Single precision from the squares, as drawing culls with it; a size or origin
// far out of range gives the lowest 32-bit value instead of undefined arithmetic.
int32_t CornerDistance(int64_t dx, int64_t dy)
{
    // Each side is widened to double before it is multiplied, because a difference near 2^32
    // squared would overflow a 64-bit integer.
    const double squares = static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy);
    // Rounding up keeps the radius from falling short of the corner: (3, 4) gives exactly 5, while
    // (10, 10) gives 14.14 and so 15.
    return DoubleToInt32Trunc(std::ceil(std::sqrt(static_cast<float>(squares))));
}

// Each report names only its own sprite and failure, not the ones before it.
void ReportSkeletonError(const char* spriteName, const char* reason)
{
    // A long name or reason is cut to fit the buffer, and the text still ends with a null.
    std::snprintf(SkeletonLastError, sizeof SkeletonLastError, "Spine Error Detected: %s - %s\n",
                  spriteName ? spriteName : "", reason);
    ++SkeletonErrorCount;
    const std::string rule(77, '!');
    tagIConsole* log = GameData_DebugLog();
    log->Output("%s\n%s\n", rule.c_str(), rule.c_str());
    log->Output("%s", SkeletonLastError);
    log->Output("%s\n%s\n", rule.c_str(), rule.c_str());
}

} // namespace

CSprite::CSprite()
{
    Clear();
}

CSprite::~CSprite()
{
    // Frees what the sprite still owns: the drawing part through its hook, the skeleton and the
    // entry array.
    Clear();
}

void CSprite::FreeSkeleton()
{
    if (skeleton && ResourceServices.freeSkeleton)
        ResourceServices.freeSkeleton(skeleton);
    // Nulling the pointer lets Clear run again, as it does in the destructor, without freeing the
    // skeleton twice.
    skeleton = nullptr;
}

void CSprite::Clear()
{
    // The hook runs first, while the entries and counts it may want to read are still in place.
    if (runtime && ResourceServices.releaseSprite)
        ResourceServices.releaseSprite(this);
    FreeSkeleton();
    MEM_FREE(entries);
    entries = nullptr;
    entryCount = 0;
    vectorData = 0;
    vectorFromData = false;
    frameCount = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    width = height = 1;
    transparent = true;
    smooth = false;
    preload = true;
    bboxMode = 0;
    precise = true;
    rotatedRect = false;
    xOrigin = yOrigin = 0;
    // The string belongs to the registry, so it is dropped, not freed. Loading and Assign both
    // pass through here and set neither name nor index, so the caller must set them afterwards.
    name = nullptr;
    index = 0;
    kind = kSpriteKindBitmap;
}

void CSprite::ComputeCullRadius()
{
    // The subtraction is done in 64 bits, since a 32-bit width minus a large negative origin could
    // overflow. For a 64 x 32 sprite with origin (16, 8), right is 48 and bottom is 24; the corner
    // distances are 18, 49, 29 and 54, so the radius is 54.
    const int64_t right = int64_t{width} - xOrigin;
    const int64_t bottom = int64_t{height} - yOrigin;
    const int32_t distances[] = {
        CornerDistance(xOrigin, yOrigin),
        CornerDistance(right, yOrigin),
        CornerDistance(xOrigin, bottom),
        CornerDistance(right, bottom),
    };
    // Starting from zero means the negative result of an out-of-range corner can't become the
    // radius.
    cullRadius = 0;
    for (int32_t distance : distances)
        cullRadius = distance > cullRadius ? distance : cullRadius;
}

uint32_t CSprite::FrameEntry(int32_t frame) const
{
    // The bound is entryCount, not frameCount: a skeleton sprite has a huge frameCount and no
    // entries at all.
    return entries && frame >= 0 && frame < entryCount ? entries[frame] : 0;
}

bool CSprite::LoadFromChunk(const GameImage& image, uint32_t record)
{
    Clear();
    RecordReader r(image, record);
    uint32_t payload = 0;
    bool sound = ReadHeader(r, &payload);
    if (sound && kind == kSpriteKindBitmap)
        sound = ReadBitmapPayload(r, payload);
    else if (sound && kind == kSpriteKindVector)
        sound = ReadVectorPayload(r, payload);
    else if (sound && kind == kSpriteKindSkeleton)
        sound = ReadSkeletonPayload(r, payload);
    if (!sound) {
        Clear();
        // Clear keeps the mask fields, so a failed load has to reset them itself.
        storedMasks = 0;
        storedMaskCount = 0;
    }
    return sound;
}

bool CSprite::ReadHeader(RecordReader& r, uint32_t* payloadWord)
{
    width = r.Word(SL::kWidthWord);
    height = r.Word(SL::kHeightWord);
    bboxLeft = r.Word(SL::kBBoxLeftWord);
    bboxRight = r.Word(SL::kBBoxRightWord);
    bboxBottom = r.Word(SL::kBBoxBottomWord);
    bboxTop = r.Word(SL::kBBoxTopWord);
    transparent = r.Flag(SL::kTransparentWord);
    smooth = r.Flag(SL::kSmoothWord);
    preload = r.Flag(SL::kPreloadWord);
    bboxMode = r.Word(SL::kBBoxModeWord);
    // One stored word decides both flags; a value that is neither precise nor rotated leaves both
    // false.
    const int32_t collision = r.Word(SL::kCollisionKindWord);
    precise = collision == SL::kCollisionPrecise;
    rotatedRect = collision == SL::kCollisionRotatedRect;
    xOrigin = r.Word(SL::kOriginXWord);
    yOrigin = r.Word(SL::kOriginYWord);
    frameCount = r.Word(SL::kFrameCountWord);
    *payloadWord = SL::kPlainPayloadWord;
    // The frame count word doubles as a marker. When it holds the mark, the kind follows and the
    // payload starts later; otherwise the sprite stays the bitmap that Clear made it.
    if (frameCount == SL::kVersionedMark) {
        frameCount = 0;
        kind = r.Word(SL::kKindWord);
        *payloadWord = SL::kVersionedPayloadWord;
        if (Format2Game) {
            playbackSpeed = r.Float(SL::kPlaybackSpeedWord);
            speedType = r.Word(SL::kSpeedTypeWord);
            *payloadWord = SL::kVersionedFormat2PayloadWord;
        }
    }
    // A negative count or size would turn the checks below into nonsense.
    return r.Ok() && frameCount >= 0 && width >= 0 && height >= 0;
}

bool CSprite::ReadEntries(RecordReader& r, uint32_t word, uint32_t count)
{
    // The count comes from the file, so it is checked against the image and the load budget before
    // any memory is allocated for it.
    if (!r.Holds(word, count, 4) || !LoadBudget_ChargeItems(count, sizeof(uint32_t)))
        return false;
    entryCount = static_cast<int32_t>(count);
    // At least one element is allocated, so an empty list still differs from null, which means the
    // frames are not on texture pages.
    entries = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(sizeof(uint32_t) * (count ? count : 1)));
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = r.Word<uint32_t>(uint64_t{word} + i);
        // On failure the half-filled array stays with the sprite, and LoadFromChunk frees it
        // through Clear.
        if (entries[i] != 0 && !r.Image().Contains(entries[i], TexturePageEntryLayout::kRecordSize))
            return false;
    }
    return true;
}

bool CSprite::ReadBitmapPayload(RecordReader& r, uint32_t word)
{
    if (Format2Game && frameCount == 0)
        frameCount = r.Word(word++);
    // The sign is tested before the cast, which would turn -1 into 4294967295 entries.
    if (!r.Ok() || frameCount < 0 || !ReadEntries(r, word, static_cast<uint32_t>(frameCount)))
        return false;
    word += static_cast<uint32_t>(frameCount);
    const int32_t masks = r.Word(word++);
    storedMaskCount = masks > 0 ? masks : 0;
    storedMasks = 0;
    if (!r.Ok() || masks < 0)
        return false;
    if (masks >= 1) {
        if (!r.Holds(word, static_cast<uint64_t>(masks), SL::MaskBytes(width, height)))
            return false;
        // Word positions become file offsets at four bytes a word: word 30 of a record at 1000 is
        // offset 1120.
        storedMasks = static_cast<uint32_t>(r.Record() + uint64_t{word} * 4);
        oneMaskPerFrame = masks == frameCount;
    }
    ComputeCullRadius();
    return true;
}

bool CSprite::ReadVectorPayload(RecordReader& r, uint32_t word)
{
    const int32_t version = r.Word(word++);
    // The count must fit the signed entryCount, hence the INT32_MAX limit.
    if (r.Ok() && version >= SL::kVectorEntriesSince) {
        const uint32_t count = r.Word<uint32_t>(word++);
        if (!r.Ok() || count > INT32_MAX || !ReadEntries(r, word, count))
            return false;
        word += count;
    }
    vectorFromData = true;
    vectorData = static_cast<uint32_t>(r.Record() + uint64_t{word} * 4);
    // This also catches a failed version read, which skips the entry list above.
    if (!r.Ok())
        return false;
    return !ResourceServices.loadVectorRecord || ResourceServices.loadVectorRecord(this, r.Image(), vectorData);
}

bool CSprite::ReadSkeletonPayload(RecordReader& r, uint32_t word)
{
    const int32_t version = r.Word(word++);
    // The version sets how many words precede the data. With version 2 at word 20, the three words
    // are 21 to 23 and the data starts at word 24. Any version other than 0, 1 or 2 keeps a count
    // of 2, which later marks it as unsupported.
    int32_t words[5] = {r.Word(word), r.Word(word + 1), 0, 0, 0};
    int32_t wordCount = 2;
    word += 2;
    if (version == 0 || version == 1)
        wordCount = 5;
    else if (version == 2)
        wordCount = 3;
    for (int32_t i = 2; i < wordCount; ++i)
        words[i] = r.Word(word++);
    frameCount = kSkeletonFrameCount;
    if (!r.Ok())
        return false;
    const uint32_t data = static_cast<uint32_t>(r.Record() + uint64_t{word} * 4);
    if (wordCount > 2 && ResourceServices.makeSkeleton)
        skeleton = ResourceServices.makeSkeleton(r.Image(), data, version, words, wordCount);
    // A skeleton that is missing or invalid is reported, but the load still succeeds, so users of
    // the sprite must allow for a null skeleton.
    if (!skeleton || (ResourceServices.skeletonValid && !ResourceServices.skeletonValid(skeleton))) {
        const char* spriteName = nullptr;
        // The name is read from the record because Clear has already emptied the member.
        r.Image().Text(r.Word<uint32_t>(SL::kNameWord), spriteName);
        char reason[64];
        std::snprintf(reason, sizeof reason, "skeleton format %d is not supported", version);
        const char* readerError = skeleton && ResourceServices.skeletonError ? ResourceServices.skeletonError(skeleton) : nullptr;
        ReportSkeletonError(spriteName, wordCount > 2 ? (readerError ? readerError : "the skeleton could not be read") : reason);
    }
    return true;
}

void CSprite::Assign(const CSprite& source)
{
    // Without this test, Clear would free the entries about to be copied.
    if (&source == this)
        return;
    Clear();
    if (source.entries) {
        // Each sprite gets its own array of offsets, so either can be cleared without touching the
        // other.
        entries = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(source.entryCount ? source.entryCount : 1)));
        std::memcpy(entries, source.entries, sizeof(uint32_t) * static_cast<size_t>(source.entryCount));
        entryCount = source.entryCount;
    }
    storedMasks = source.storedMasks;
    storedMaskCount = source.storedMaskCount;
    vectorData = source.vectorData;
    vectorFromData = source.vectorFromData;
    bboxMode = source.bboxMode;
    bboxLeft = source.bboxLeft;
    bboxTop = source.bboxTop;
    bboxRight = source.bboxRight;
    bboxBottom = source.bboxBottom;
    frameCount = source.frameCount;
    width = source.width;
    height = source.height;
    xOrigin = source.xOrigin;
    yOrigin = source.yOrigin;
    cullRadius = source.cullRadius;
    playbackSpeed = source.playbackSpeed;
    speedType = source.speedType;
    kind = source.kind;
    precise = source.precise;
    rotatedRect = source.rotatedRect;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    oneMaskPerFrame = source.oneMaskPerFrame;
    // Called last, so the hook sees the copied settings. The skeleton pointer is not copied above,
    // since each sprite frees its own.
    if (ResourceServices.copySpriteFrames)
        ResourceServices.copySpriteFrames(this, source);
}
