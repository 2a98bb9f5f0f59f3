// 32-bit bitmaps: construction from colours, gradients, bitmap objects and other
// bitmaps, and the pixel operations of the sprite and background code.
#include "CBitmap32.h"

#include "ColourHelpers.h"
#include "MemoryManager.h"
#include "TBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds an image as one block of 32-bit words, alpha in the top byte, rows packed without padding.
// Constructors and SetPixels fill it through Allocate, which drops the old pixels first, so a
// refused source or size leaves an empty bitmap. Copies from a bitmap object can then go through
// Finish, which keys out the background and softens the edges. The later operations work in place
// on the pixels and do nothing on an unusable bitmap.
constexpr uint32_t kAlphaMask = 0xFF000000;
constexpr uint32_t kColourMask = 0x00FFFFFF;

// Any alpha above 0 counts, so a pixel of alpha 1 is still opaque here.
bool Opaque(uint32_t pixel)
{
    return (pixel & kAlphaMask) != 0;
}

uint32_t Alpha(uint32_t pixel)
{
    return pixel >> 24;
}

} // namespace

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour)
{
    // Sizes below 1 are raised to 1, so 0 x 5 becomes 1 x 5 instead of being refused.
    if (!Allocate(std::max(width, 1), std::max(height, 1)))
        return;
    // The colour's own top byte is replaced: 0x00112233 is stored as 0xFF112233.
    std::fill_n(m_pixels, int64_t{m_width} * m_height, (colour & kColourMask) | kAlphaMask);
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind)
{
    if (!Allocate(std::max(width, 1), std::max(height, 1)))
        return;
    FillGradient(colour1, colour2, kind);
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smoothEdges)
{
    CopyOpaque(bitmap, removeBackground, smoothEdges);
}

// With keepAlpha only a 32-bit source is accepted; a 24-bit one leaves the bitmap empty, though
// CopyOpaque would take it.
CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smoothEdges, bool keepAlpha)
{
    if (keepAlpha)
        CopyWithAlpha(bitmap, removeBackground, smoothEdges);
    else
        CopyOpaque(bitmap, removeBackground, smoothEdges);
}

CBitmap32::CBitmap32(const CBitmap32& other)
{
    Assign(other);
}

CBitmap32::CBitmap32(const CBitmap32& other, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Negative corners or sizes are refused like a rectangle that does not fit.
    if (!other.Usable() || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        int64_t{x} + width > other.m_width || int64_t{y} + height > other.m_height || !Allocate(width, height))
        return;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(m_pixels + int64_t{row} * width, other.m_pixels + int64_t{y + row} * other.m_width + x,
                    static_cast<size_t>(width) * 4);
}

bool CBitmap32::SetPixels(const uint8_t* pixels, int32_t width, int32_t height)
{
    // The old pixels go before the new ones are read, so the argument must not point into this
    // bitmap. It must hold width * height * 4 bytes, which are taken unchanged, alpha included.
    Release();
    if (!pixels || !Allocate(width, height))
        return false;
    std::memcpy(m_pixels, pixels, static_cast<size_t>(m_byteSize));
    return true;
}

CBitmap32::~CBitmap32()
{
    Release();
}

bool CBitmap32::Allocate(int32_t width, int32_t height)
{
    Release();
    // The product is 64-bit because 40000 x 40000 pixels already need 6,400,000,000 bytes. The
    // sign tests are needed beside the limit: -2 x -3 would give a positive 24.
    const int64_t bytes = int64_t{width} * height * 4;
    if (width <= 0 || height <= 0 || bytes > kBitmapBytesLimit)
        return false;
    m_pixels = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(bytes)));
    m_width = width;
    m_height = height;
    m_byteSize = static_cast<int32_t>(bytes);
    m_valid = true;
    return true;
}

void CBitmap32::Release()
{
    // Allocate and Assign come through here even from constructors, so m_pixels must have its
    // starting value by then. Clearing it afterwards keeps a second Release from freeing the same
    // block.
    MEM_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
    m_width = m_height = m_byteSize = 0;
}

void CBitmap32::Assign(const CBitmap32& other)
{
    // Without this test Release would free the very pixels about to be copied.
    if (&other == this)
        return;
    Release();
    // The flag and size are taken over even when the source has no pixels; the byte size then
    // stays 0.
    m_valid = other.m_valid;
    m_width = other.m_width;
    m_height = other.m_height;
    if (!other.m_pixels || other.m_byteSize <= 0)
        return;
    m_byteSize = other.m_byteSize;
    m_pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(m_byteSize)));
    std::memcpy(m_pixels, other.m_pixels, static_cast<size_t>(m_byteSize));
}

void CBitmap32::FillGradient(uint32_t colour1, uint32_t colour2, int32_t kind)
{
    const int32_t w = m_width;
    const int32_t h = m_height;
    // The distance from the nearest edge to the middle of the shorter side, which scales the
    // ellipse and rectangle kinds.
    const double half = std::min(w, h) * 0.5;
    auto put = [&](int32_t x, int32_t y, double t) {
        m_pixels[int64_t{y} * w + x] = Colour_Lerp(colour1, colour2, t) | kAlphaMask;
    };
    if (kind == kGradientEllipse) {
        std::fill_n(m_pixels, int64_t{w} * h, (colour1 & kColourMask) | kAlphaMask);
        // Draws ever smaller ellipses over each other, each inset by one more pixel, so the
        // innermost one covering a pixel decides its colour. Corners outside the first keep
        // colour1. As i stays below half, neither radius reaches 0.
        for (int32_t i = 0; i < half; ++i) {
            const double rx = (w - 2.0 * i) * 0.5;
            const double ry = (h - 2.0 * i) * 0.5;
            for (int32_t y = i; y < h - i; ++y) {
                for (int32_t x = i; x < w - i; ++x) {
                    const double dx = (x - w * 0.5) / rx;
                    const double dy = (y - h * 0.5) / ry;
                    if (dx * dx + dy * dy <= 1.0)
                        put(x, y, i / half);
                }
            }
        }
        return;
    }
    // An unknown kind gives solid opaque black. The ellipse has already returned, and this range
    // test relies on the order of the kind constants.
    if (kind < kGradientHorizontal || kind > kGradientVerticalMirrored) {
        std::fill_n(m_pixels, int64_t{w} * h, kAlphaMask);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            double t = 0.0;
            // t is 0 at the starting edge and stays below 1 on the plain kinds: w = 4 gives 0,
            // 0.25, 0.5, 0.75. The mirrored kind gives 0, 0.5, 0.5, 0 for the same width, rising
            // from both sides.
            switch (kind) {
            case kGradientHorizontal: t = static_cast<double>(x) / w; break;
            case kGradientVertical: t = static_cast<double>(y) / h; break;
            case kGradientRectangle: t = std::min({x, w - 1 - x, y, h - 1 - y}) / half; break;
            case kGradientHorizontalMirrored: t = std::min(x, w - 1 - x) / (w * 0.5); break;
            default: t = std::min(y, h - 1 - y) / (h * 0.5); break;
            }
            put(x, y, t);
        }
    }
}

void CBitmap32::Finish(bool removeBackground, bool smoothEdges)
{
    // Smoothing depends on removal: smoothEdges alone changes nothing.
    if (removeBackground) {
        RemoveBackground();
        if (smoothEdges)
            SmoothEdges();
    }
}

void CBitmap32::CopyOpaque(IBitmap* bitmap, bool removeBackground, bool smoothEdges)
{
    Release();
    if (!bitmap)
        return;
    const int32_t format = bitmap->GetPixelFormat();
    if ((format != kPixelFormat24 && format != kPixelFormat32) || !Allocate(bitmap->GetWidth(), bitmap->GetHeight()))
        return;
    const int32_t bytesPerPixel = format == kPixelFormat24 ? 3 : 4;
    int32_t pitch = 0;
    uint8_t* rows = bitmap->Lock(0, nullptr, &pitch);
    // Rows may be padded, so the pitch can exceed the pixel bytes: 5 pixels of 24 bits need 15,
    // often stored as 16. A smaller or negative pitch is refused, and the half-made bitmap is
    // emptied again.
    if (!rows || pitch < int64_t{m_width} * bytesPerPixel) {
        bitmap->Unlock(rows);
        Release();
        return;
    }
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* in = rows + int64_t{y} * pitch;
        uint32_t* out = m_pixels + int64_t{y} * m_width;
        // The first byte becomes the lowest: 0x10, 0x20, 0x30 give 0xFF302010. A fourth source
        // byte is skipped and the alpha set to 255.
        for (int32_t x = 0; x < m_width; ++x, in += bytesPerPixel)
            out[x] = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | kAlphaMask;
    }
    bitmap->Unlock(rows);
    Finish(removeBackground, smoothEdges);
}

void CBitmap32::CopyWithAlpha(IBitmap* bitmap, bool removeBackground, bool smoothEdges)
{
    Release();
    if (!bitmap || bitmap->GetPixelFormat() != kPixelFormat32 || !Allocate(bitmap->GetWidth(), bitmap->GetHeight()))
        return;
    int32_t pitch = 0;
    uint8_t* rows = bitmap->Lock(0, nullptr, &pitch);
    if (!rows || pitch < int64_t{m_width} * 4) {
        bitmap->Unlock(rows);
        Release();
        return;
    }
    // Copied row by row because the source pitch may be wider than the packed rows here.
    for (int32_t y = 0; y < m_height; ++y)
        std::memcpy(m_pixels + int64_t{y} * m_width, rows + int64_t{y} * pitch, static_cast<size_t>(m_width) * 4);
    bitmap->Unlock(rows);
    Finish(removeBackground, smoothEdges);
}

void CBitmap32::RemoveBackground()
{
    if (!Usable())
        return;
    // The key is the colour of the bottom-left pixel, with its alpha ignored. Every pixel of that
    // colour becomes transparent, including ones enclosed by the picture, so a one-colour image
    // vanishes entirely.
    const uint32_t key = m_pixels[int64_t{m_height - 1} * m_width] & kColourMask;
    const int64_t count = int64_t{m_width} * m_height;
    for (int64_t i = 0; i < count; ++i) {
        if ((m_pixels[i] & kColourMask) == key)
            m_pixels[i] &= kColourMask;
    }
    BleedTransparent();
}

// Gives each transparent pixel the colour of its first opaque neighbour, tried left, right, above,
// below, so that filtering across an edge doesn't mix in the key colour. Working in place is fine:
// the written pixel keeps alpha 0, so it is never a source for the next one and the colour spreads
// one pixel only.
void CBitmap32::BleedTransparent()
{
    if (!Usable())
        return;
    const int32_t w = m_width;
    const int32_t h = m_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = m_pixels[int64_t{y} * w + x];
            if (Opaque(pixel))
                continue;
            const int32_t neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : neighbours) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h)
                    continue;
                const uint32_t other = m_pixels[int64_t{n[1]} * w + n[0]];
                if (Opaque(other)) {
                    pixel = other & kColourMask;
                    break;
                }
            }
        }
    }
}

void CBitmap32::SmoothEdges()
{
    if (!Usable())
        return;
    const int32_t w = m_width;
    const int32_t h = m_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (Opaque(m_pixels[int64_t{y} * w + x]))
                continue;
            // Each transparent pixel takes 32 of alpha from everything in the 3 x 3 block around
            // it, clipped to the image. The losses add up: an edge pixel of 255 with three
            // transparent neighbours ends at 159.
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    uint32_t& pixel = m_pixels[int64_t{ny} * w + nx];
                    // Stops the subtraction from wrapping below 0. Starting at 255, seven steps
                    // lead to 31 and an eighth is skipped.
                    if (Alpha(pixel) >= 32)
                        pixel = (pixel & kColourMask) | (Alpha(pixel) - 32) << 24;
                }
            }
        }
    }
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other)
{
    if (!Usable() || !other || !other->Usable())
        return;
    // Only the overlap from the top-left corner is changed; pixels beyond the other bitmap keep
    // their alpha.
    const int32_t w = std::min(m_width, other->m_width);
    const int32_t h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = m_pixels[int64_t{y} * m_width + x];
            const uint32_t source = other->m_pixels[int64_t{y} * other->m_width + x];
            const uint32_t grey = ((source & 0xFF) + (source >> 8 & 0xFF) + (source >> 16 & 0xFF)) / 3;
            // The mask can only lower alpha. Source bytes 30, 60, 90 average to 60, so 255 becomes
            // 60 while 40 stays 40.
            pixel = (pixel & kColourMask) | std::min(Alpha(pixel), grey) << 24;
        }
    }
}

int32_t* CBitmap32::GetOpaqueBounds() const
{
    // The array is handed to the caller, who has to free it. It holds left, top, right, bottom,
    // all inclusive, and stays zeroed for an unusable bitmap.
    auto* bounds = static_cast<int32_t*>(MEM_ALLOC_CLEAR(4 * sizeof(int32_t)));
    if (!Usable())
        return bounds;
    // Starts from inverted bounds so that the first pixel found sets all four. If none is found
    // they stay inverted: 7, 3, 0, 0 for a transparent 8 x 4 image.
    bounds[0] = m_width - 1;
    bounds[1] = m_height - 1;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if (m_pixels[int64_t{y} * m_width + x] <= kColourMask)
                continue;
            bounds[0] = std::min(bounds[0], x);
            bounds[1] = std::min(bounds[1], y);
            bounds[2] = std::max(bounds[2], x);
            bounds[3] = std::max(bounds[3], y);
        }
    }
    return bounds;
}

void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!Usable() || (width == m_width && height == m_height))
        return;
    const int64_t bytes = int64_t{width} * height * 4;
    // A size that is refused leaves the present image as it was, unlike Allocate.
    if (width <= 0 || height <= 0 || bytes > kBitmapBytesLimit)
        return;
    auto* resized = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(bytes)));
    for (int64_t y = 0; y < height; ++y) {
        // Picks the nearest source pixel, rounding down, without blending: 4 columns to 2 read 0
        // and 2, while 2 to 4 read 0, 0, 1, 1. The result stays below the source size because y is
        // below height.
        const int64_t sy = int64_t{m_height} * y / height;
        for (int64_t x = 0; x < width; ++x)
            resized[y * width + x] = m_pixels[sy * m_width + int64_t{m_width} * x / width];
    }
    // The old pixels and size are needed until the loop ends, so they are replaced only here.
    MEM_FREE(m_pixels);
    m_pixels = resized;
    m_width = width;
    m_height = height;
    m_byteSize = static_cast<int32_t>(bytes);
}

// The caller owns the returned bitmap. Null comes back when there are no usable pixels or the rows
// can't be locked, in which case the new object is deleted first.
TBitmap* CBitmap32::CreateTBitmap() const
{
    if (!Usable())
        return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(kPixelFormat32);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    int32_t pitch = 0;
    uint8_t* rows = bitmap->Lock(0, nullptr, &pitch);
    if (!rows) {
        delete bitmap;
        return nullptr;
    }
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* out = rows + int64_t{y} * pitch;
        for (int32_t x = 0; x < m_width; ++x) {
            const uint32_t word = m_pixels[int64_t{y} * m_width + x];
            // Writes the lowest byte first, the order CopyOpaque reads, and keeps alpha as the
            // fourth: 0xFF302010 becomes 0x10, 0x20, 0x30, 0xFF.
            for (int i = 0; i < 4; ++i)
                out[x * 4 + i] = static_cast<uint8_t>(word >> (8 * i));
        }
    }
    bitmap->Unlock(rows);
    return bitmap;
}
