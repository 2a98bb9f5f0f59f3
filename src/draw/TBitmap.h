// Bitmap objects: the exchange form of raw images between the decoders, captures,
// read-backs, 32-bit bitmaps and the PNG writer. A TBitmap's block is a BMP file in
// memory without its "BM" signature: a 52-byte header, then (palette and) pixels.
#pragma once

#include <cstdint>

class CStream;

// Pixel formats.
enum : int32_t {
    kPixelFormat1 = 1,
    kPixelFormat4 = 2,
    kPixelFormat8 = 3,
    kPixelFormat15 = 4,
    kPixelFormat16 = 5,
    kPixelFormat24 = 6,
    kPixelFormat32 = 7,
};

constexpr int32_t kBitmapHeaderSize = 52;

// 1, 4, 8, 15, 16, 24 give formats 1 to 6; any other count (32 included) 7.
int32_t BitCountToPixelFormat(int32_t bitCount);

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void LoadFromStream(CStream& stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetPixelFormat(int32_t format) = 0;
    virtual int32_t GetPixelFormat() const = 0;
    // The first pixel row (the token for Unlock), with row `row` and the pitch
    // through the outs (either may be null); null when no block could be made.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) = 0;
    virtual void Unlock(uint8_t* token) = 0;
    virtual void Assign(IBitmap& other) = 0;
    virtual void Clear() = 0;
    virtual bool IsExternal() const = 0;
    // Takes a block laid out like a loader's (header, then 32-bit pixels).
    virtual void Attach(uint8_t* block, int64_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void LoadFromStream(CStream& stream) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetPixelFormat(int32_t format) override;
    int32_t GetPixelFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) override;
    void Unlock(uint8_t*) override {}
    void Assign(IBitmap& other) override;
    void Clear() override;
    bool IsExternal() const override { return m_external != 0; }
    void Attach(uint8_t* block, int64_t size) override;

    int32_t GetPitch() const { return m_pitch; }
    int32_t GetChangeCount() const { return m_changes; }
    const uint8_t* GetBlock() const { return m_block; }
    int64_t GetBlockSize() const { return m_blockSize; }

private:
    void UpdatePitch();
    bool ReadHeader();
    void LoadBMP(CStream& stream);
    bool ExpandPalette();

    uint8_t* m_block = nullptr;
    int32_t m_external = 0;
    uint8_t* m_pixels = nullptr;
    int64_t m_blockSize = 0;
    int32_t m_format = kPixelFormat32;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_changes = -1;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsMultiFrame() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    // A new bitmap object the caller deletes; null past the last frame.
    virtual IBitmap* GetFrame(int32_t index) = 0;
    // As GetFrame, but the loader may hand over its own pixels instead of a copy,
    // after which it has no frames.
    virtual IBitmap* TakeFrame(int32_t index) { return GetFrame(index); }
};

// One 32-bit image.
class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsMultiFrame() const override { return false; }
    int32_t GetFrameCount() const override { return m_frameCount; }
    IBitmap* GetFrame(int32_t index) override;
    IBitmap* TakeFrame(int32_t index) override;

private:
    uint8_t* m_block = nullptr;
    int64_t m_blockSize = 0;
    int32_t m_frameCount = 0;
};

// Null when the size is not positive or too large.
BitmapLoader* BitmapLoader_Create(const uint8_t* pixels, int32_t width, int32_t height);

// Bitmaps larger than this (pixels x 4 bytes) are refused.
constexpr int64_t kBitmapBytesLimit = int64_t{512} << 20;
