// The engine's in-memory 32-bit image: rows top-down, unpadded, alpha in bits
// 24-31. A pixel counts as non-transparent when its word is above 0x00FFFFFF.
// Bitmaps made from a colour or a gradient hold red in bits 0-7, like decoded
// images, so they reach textures and PNG files with their true colours.
#pragma once

#include <cstdint>

class IBitmap;
class TBitmap;

struct Bitmap32Data {
    int32_t byteSize = 0;
    uint32_t* pixels = nullptr;
};

enum GradientKind : int32_t {
    kGradientHorizontal = 0,
    kGradientVertical = 1,
    kGradientRectangle = 2,
    kGradientEllipse = 3,
    kGradientHorizontalMirrored = 4,
    kGradientVerticalMirrored = 5,
};

class CBitmap32 {
public:
    CBitmap32() = default;
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    CBitmap32(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind);
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smoothEdges);
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smoothEdges, bool keepAlpha);
    CBitmap32(const CBitmap32& other);
    // The sub-rectangle at (x, y); invalid unless it lies wholly inside a valid other.
    CBitmap32(const CBitmap32& other, int32_t x, int32_t y, int32_t width, int32_t height);
    virtual ~CBitmap32();
    CBitmap32& operator=(const CBitmap32&) = delete;

    void Assign(const CBitmap32& other);
    // Takes a copy of 32-bit pixels (red, green, blue, alpha bytes); false (and
    // invalid) for no pixels or a size that is not positive or too large.
    bool SetPixels(const uint8_t* pixels, int32_t width, int32_t height);
    // width x height pixels cleared to 0 (transparent black); false (invalid) when
    // the size is not positive or too large.
    bool Reset(int32_t width, int32_t height) { return Allocate(width, height); }

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    Bitmap32Data GetData() const { return {m_byteSize, m_pixels}; }
    uint32_t* Pixels() const { return m_pixels; }

    void CopyOpaque(IBitmap* bitmap, bool removeBackground, bool smoothEdges);
    void CopyWithAlpha(IBitmap* bitmap, bool removeBackground, bool smoothEdges);

    void RemoveBackground();
    void BleedTransparent();
    void SmoothEdges();
    void SetAlphaFromBitmap(const CBitmap32* other);
    void Resize(int32_t width, int32_t height);
    // A new block of four integers (left, top, right, bottom) freed through the
    // memory manager.
    int32_t* GetOpaqueBounds() const;
    // A new 32-bit bitmap object holding the pixels; null when invalid.
    TBitmap* CreateTBitmap() const;

private:
    bool Allocate(int32_t width, int32_t height);
    void Release();
    bool Usable() const { return m_valid && m_width > 0 && m_height > 0 && m_pixels; }
    void FillGradient(uint32_t colour1, uint32_t colour2, int32_t kind);
    void Finish(bool removeBackground, bool smoothEdges);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_byteSize = 0;
    uint32_t* m_pixels = nullptr;
};
