// Bitmap objects and the single-image loader. The header's pixel offset counts
// the absent "BM" signature, as in a BMP file, everywhere: blocks made here store
// 54 so that every reader finds the pixels at block + offset - 2. Blocks made here
// hold unpadded rows; BMP files (rows padded to 4 bytes, usually bottom-up) are
// repacked top-down on load.
#include "TBitmap.h"

#include "CStream.h"
#include "MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace {

// The info header is at byte 14 of a BMP file, so at 12 in a block without the two signature
// bytes.
constexpr int32_t kInfoHeaderAt = 12;
constexpr uint32_t kOffsetOfPixels = kBitmapHeaderSize + 2;

// Copying bytes avoids an unaligned read, as pixel data and fields may sit at any address. Nothing
// is checked here: the caller must know that the block reaches past at + 4.
uint32_t Get32(const uint8_t* block, int64_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, block + at, 4);
    return value;
}

uint16_t Get16(const uint8_t* block, int64_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, block + at, 2);
    return value;
}

void Put32(uint8_t* block, int64_t at, uint32_t value)
{
    std::memcpy(block + at, &value, 4);
}

void Put16(uint8_t* block, int64_t at, uint16_t value)
{
    std::memcpy(block + at, &value, 2);
}

// Entry 0 only fills the place below the first format. Numbers outside 1 to 7 count as 32 bits,
// matching the default in RowBytes.
int32_t BitCountOf(int32_t format)
{
    static const int32_t kBits[] = {32, 1, 4, 8, 15, 16, 24, 32};
    return format >= 1 && format <= 7 ? kBits[format] : 32;
}

// Bytes per row without padding; rounded up for the formats below 8 bits.
int64_t RowBytes(int32_t format, int64_t width)
{
    if (width <= 0)
        return 0;
    // At a width of 10, a row takes 2 bytes at 1 bit, 5 at 4 bits, 30 at 24 bits and 40 at 32
    // bits.
    switch (format) {
    case kPixelFormat1: return (width + 7) / 8;
    case kPixelFormat4: return (width + 1) / 2;
    case kPixelFormat8: return width;
    case kPixelFormat15:
    case kPixelFormat16: return width * 2;
    case kPixelFormat24: return width * 3;
    default: return width * 4;
    }
}

// Writes only some of the header's fields, so the block must arrive zeroed. The stored size and
// pixel offset both include the two absent signature bytes.
void WriteHeader(uint8_t* block, int64_t blockSize, int32_t width, int32_t height, int32_t format)
{
    Put32(block, 0, static_cast<uint32_t>(blockSize + 2));
    Put32(block, 8, kOffsetOfPixels);
    Put32(block, kInfoHeaderAt, 40);
    Put32(block, 16, static_cast<uint32_t>(width));
    Put32(block, 20, static_cast<uint32_t>(height));
    Put16(block, 24, 1);
    Put16(block, 26, static_cast<uint16_t>(BitCountOf(format)));
    Put32(block, 28, 0);
}

} // namespace

// Unknown counts answer 32 bits and are not reported, which is why LoadBMP checks the bit count
// separately.
int32_t BitCountToPixelFormat(int32_t bitCount)
{
    switch (bitCount) {
    case 1: return kPixelFormat1;
    case 4: return kPixelFormat4;
    case 8: return kPixelFormat8;
    case 15: return kPixelFormat15;
    case 16: return kPixelFormat16;
    case 24: return kPixelFormat24;
    default: return kPixelFormat32;
    }
}

TBitmap* TBitmap_Create()
{
    return new TBitmap();
}

// The block is released with MEM_FREE, so one passed to Attach must come from the matching
// allocator.
TBitmap::~TBitmap()
{
    MEM_FREE(m_block);
}

// Width, height, format and pitch survive, so a Lock after this makes a new zeroed block of the
// same shape.
void TBitmap::Clear()
{
    MEM_FREE(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changes;
}

void TBitmap::UpdatePitch()
{
    const int64_t pitch = RowBytes(m_format, m_width);
    // A row past the byte limit is stored as pitch 0, because the value might not fit 32 bits.
    m_pitch = pitch > kBitmapBytesLimit ? 0 : static_cast<int32_t>(pitch);
}

// Like the other setters, this changes the fields and not a block that already exists. Size and
// format should be set before the first Lock, which allocates from them.
void TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    ++m_changes;
    UpdatePitch();
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    ++m_changes;
    UpdatePitch();
}

void TBitmap::SetPixelFormat(int32_t format)
{
    m_format = format;
    ++m_changes;
    UpdatePitch();
}

// The first call allocates the pixels and later ones return the same block. On a refused size the
// answer is null and neither output is written. The row is not range-checked, so the caller must
// keep it within the height.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch)
{
    if (!m_block) {
        const int64_t bytes = int64_t{m_pitch} * (m_height > 0 ? m_height : 0);
        if (m_width < 0 || m_height < 0 || bytes > kBitmapBytesLimit)
            return nullptr;
        m_blockSize = bytes + kBitmapHeaderSize;
        m_block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(m_blockSize)));
        // The header says what the block holds, so a copy (Assign) reads it back.
        WriteHeader(m_block, m_blockSize, m_width, m_height, m_format);
        m_pixels = m_block + kBitmapHeaderSize;
    }
    if (pitch)
        *pitch = m_pitch;
    if (rowPointer)
        *rowPointer = m_pixels + int64_t{m_pitch} * row;
    return m_pixels;
}

// Takes size, format and pixel position from the block, and stores them only after all checks
// pass, so a false answer leaves the fields alone. A 2x2 image at 32 bits with offset 52 needs a
// block of at least 68 bytes.
bool TBitmap::ReadHeader()
{
    if (!m_block || m_blockSize < kBitmapHeaderSize)
        return false;
    const int64_t offset = int64_t{Get32(m_block, 8)} - 2;
    const int32_t width = static_cast<int32_t>(Get32(m_block, 16));
    const int32_t height = static_cast<int32_t>(Get32(m_block, 20));
    const int32_t format = BitCountToPixelFormat(Get16(m_block, 26));
    if (width < 0 || height < 0 || offset < kBitmapHeaderSize ||
        offset + RowBytes(format, width) * height > m_blockSize)
        return false;
    m_pixels = m_block + offset;
    m_width = width;
    m_height = height;
    m_format = format;
    UpdatePitch();
    return true;
}

// A source that is not a TBitmap, or has no block yet, passes on its width and height only.
void TBitmap::Assign(IBitmap& other)
{
    Clear();
    m_width = other.GetWidth();
    m_height = other.GetHeight();
    auto* source = dynamic_cast<TBitmap*>(&other);
    ++m_changes;
    if (!source || !source->m_block)
        return;
    m_blockSize = source->m_blockSize;
    m_block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(m_blockSize)));
    std::memcpy(m_block, source->m_block, static_cast<size_t>(m_blockSize));
    // Reading the header of the copy makes m_pixels point into this object's block and not into
    // the source's.
    if (!ReadHeader())
        Clear();
}

// Takes ownership of the block in every case: one that is too small, inconsistent or not 32-bit is
// freed here, so the caller must not free it after either outcome.
void TBitmap::Attach(uint8_t* block, int64_t size)
{
    Clear();
    if (!block)
        return;
    m_block = block;
    m_blockSize = size;
    m_format = kPixelFormat32;
    if (size < kBitmapHeaderSize || !ReadHeader() || m_format != kPixelFormat32) {
        Clear();
        // Clear keeps the size, and ReadHeader may already have stored one from a block that is
        // then refused for its format.
        m_width = m_height = 0;
        UpdatePitch();
    }
}

// The old pixels go even when nothing can be loaded. LoadBMP seeks to position 2 of the stream, so
// the file has to start at the beginning of the stream.
void TBitmap::LoadFromStream(CStream& stream)
{
    Clear();
    if (stream.GetPosition() >= stream.GetSize())
        return;
    uint8_t signature[2] = {};
    if (stream.Read(signature, 2) == 2 && signature[0] == 'B' && signature[1] == 'M')
        LoadBMP(stream);
}

// The file without its signature; rows repacked unpadded and top-down; 8-bit
// palette images expanded to 32 bits. Anything that does not fit its block, or is
// compressed, leaves the object empty.
void TBitmap::LoadBMP(CStream& stream)
{
    const int64_t fileSize = stream.GetSize();
    if (fileSize < 2 + kBitmapHeaderSize || fileSize > kBitmapBytesLimit)
        return;
    const int64_t size = fileSize - 2;
    // The buffer is zeroed, so a short read leaves zeros behind the bytes that did arrive.
    uint8_t* file = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size)));
    stream.SetPosition(2);
    stream.Read(file, size);

    const int64_t infoSize = Get32(file, kInfoHeaderAt);
    const int64_t offset = int64_t{Get32(file, 8)} - 2;
    const int64_t width = static_cast<int32_t>(Get32(file, 16));
    const int64_t signedHeight = static_cast<int32_t>(Get32(file, 20));
    const int32_t bits = Get16(file, 26);
    const uint32_t compression = Get32(file, 28);
    // The absolute value is taken in 64 bits, so even the lowest 32-bit height can be negated
    // without overflow.
    const int64_t height = std::llabs(signedHeight);
    const int32_t format = BitCountToPixelFormat(bits);
    const bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool uncompressed = compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
    // File rows are rounded up to 4 bytes: 5 pixels at 24 bits are 15 bytes of data and (120 + 31)
    // / 32 * 4 = 16 in the file.
    const int64_t filePitch = (width * bits + 31) / 32 * 4;
    const int64_t pitch = RowBytes(format, width);
    // The offset has to lie behind the info header and the padded rows inside the file, since the
    // copies below check nothing. The size limit counts 4 bytes per pixel so that an expanded
    // palette image fits too.
    if (infoSize < 40 || width <= 0 || height <= 0 || !knownBits || !uncompressed ||
        offset < kInfoHeaderAt + infoSize || offset > size || filePitch * height > size - offset ||
        width * height * 4 > kBitmapBytesLimit) {
        MEM_FREE(file);
        return;
    }
    // The bytes before the pixels are kept whole, because ExpandPalette still needs the palette
    // among them.
    m_blockSize = offset + pitch * height;
    m_block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(m_blockSize)));
    std::memcpy(m_block, file, static_cast<size_t>(offset));
    for (int64_t y = 0; y < height; ++y) {
        // A positive height means the file starts with the bottom row: at height 3, row 0 comes
        // from file row 2. With a negative height the rows are already in order.
        const int64_t fileRow = signedHeight > 0 ? height - 1 - y : y;
        std::memcpy(m_block + offset + y * pitch, file + offset + fileRow * filePitch, static_cast<size_t>(pitch));
    }
    MEM_FREE(file);
    // ReadHeader refuses negative heights, and the rows are now top-down whatever the sign was.
    Put32(m_block, 20, static_cast<uint32_t>(height));
    if (!ReadHeader() || (m_format == kPixelFormat8 && !ExpandPalette())) {
        Clear();
        return;
    }
    ++m_changes;
}

// Each index becomes 0xFF000000 | red << 16 | green << 8 | blue of its palette
// entry (blue, green, red, reserved); an index past the palette is opaque black.
bool TBitmap::ExpandPalette()
{
    const int64_t paletteAt = kInfoHeaderAt + int64_t{Get32(m_block, kInfoHeaderAt)};
    const int64_t pixelsAt = m_pixels - m_block;
    // The palette fills the space between the info header and the pixels: from 52 to 1076 there
    // are 256 entries. LoadBMP has checked that this space is not negative.
    int64_t entries = (pixelsAt - paletteAt) / 4;
    const uint32_t used = Get32(m_block, 44);
    // The header's own count can lower the number of entries but not raise it, so palette reads
    // stay in front of the pixels.
    if (used != 0 && used < entries)
        entries = used;
    const int64_t bytes = int64_t{m_width} * m_height * 4 + kBitmapHeaderSize;
    uint8_t* expanded = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(bytes)));
    // Width and height are carried over with the copied header; the fields that change with the
    // new layout are rewritten below.
    std::memcpy(expanded, m_block, kBitmapHeaderSize);
    Put32(expanded, 0, static_cast<uint32_t>(bytes + 2));
    Put32(expanded, 8, kOffsetOfPixels);
    Put32(expanded, kInfoHeaderAt, 40);
    Put16(expanded, 26, 32);
    uint8_t* out = expanded + kBitmapHeaderSize;
    const int64_t count = int64_t{m_width} * m_height;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t index = m_pixels[i];
        uint32_t word = 0xFF000000;
        if (index < entries) {
            const uint8_t* entry = m_block + paletteAt + int64_t{index} * 4;
            word |= uint32_t{entry[2]} << 16 | uint32_t{entry[1]} << 8 | entry[0];
        }
        std::memcpy(out + i * 4, &word, 4);
    }
    // The old block holds both the indices and the palette, so it can go only after the loop.
    MEM_FREE(m_block);
    m_block = expanded;
    m_blockSize = bytes;
    m_pixels = out;
    m_format = kPixelFormat32;
    UpdatePitch();
    return true;
}

// A refused size leaves the frame count at 0, which BitmapLoader_Create tests. The pixels must
// hold width * height * 4 bytes and are copied, so the caller keeps its own. Null pixels give a
// zeroed image.
BitmapLoader::BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height)
{
    const int64_t bytes = int64_t{width} * height * 4;
    if (width <= 0 || height <= 0 || bytes > kBitmapBytesLimit)
        return;
    m_blockSize = bytes + kBitmapHeaderSize;
    m_block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(m_blockSize)));
    WriteHeader(m_block, m_blockSize, width, height, kPixelFormat32);
    if (pixels)
        std::memcpy(m_block + kBitmapHeaderSize, pixels, static_cast<size_t>(bytes));
    m_frameCount = 1;
}

// After TakeFrame the pointer is null, so a block that was given away is not freed a second time.
BitmapLoader::~BitmapLoader()
{
    MEM_FREE(m_block);
}

// Each call makes an independent bitmap that the caller must delete, and the loader keeps its
// block for further calls.
IBitmap* BitmapLoader::GetFrame(int32_t index)
{
    if (index < 0 || index >= m_frameCount)
        return nullptr;
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(m_blockSize)));
    std::memcpy(copy, m_block, static_cast<size_t>(m_blockSize));
    TBitmap* bitmap = TBitmap_Create();
    bitmap->Attach(copy, m_blockSize);
    return bitmap;
}

// Hands over the block without copying, so it works once: the frame count drops to 0 and both this
// and GetFrame answer null from then on.
IBitmap* BitmapLoader::TakeFrame(int32_t index)
{
    if (index != 0 || m_frameCount == 0)
        return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->Attach(m_block, m_blockSize);
    // Attach now owns the block; keeping the pointer would free it twice.
    m_block = nullptr;
    m_blockSize = 0;
    m_frameCount = 0;
    return bitmap;
}

// Callers get null instead of a loader without frames, so a loader that exists starts with exactly
// one frame. The caller deletes it.
BitmapLoader* BitmapLoader_Create(const uint8_t* pixels, int32_t width, int32_t height)
{
    auto* loader = new BitmapLoader(pixels, width, height);
    if (loader->GetFrameCount() == 0) {
        delete loader;
        return nullptr;
    }
    return loader;
}
