// Bitmap objects (header, pitch, Lock, Assign, Attach, BMP loading) and the
// single-image loader.
#include "TBitmap.h"

#include "CStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Describes one BMP file to build. Nothing in it is checked or padded by the builder, so rows must
// already hold each line's padding to a multiple of 4 bytes, and a top-down file is asked for
// through the sign of height.
struct BmpSpec {
    int32_t width;
    int32_t height; // negative: top-down
    int32_t bits;
    std::vector<uint8_t> palette; // 4 bytes an entry
    std::vector<uint8_t> rows;    // as stored, padded
};

// Builds the file as a 14-byte file header, a 40-byte info header, the palette and the stored
// rows. Header bytes not set here stay 0, which leaves the compression field at uncompressed.
std::vector<uint8_t> MakeBmp(const BmpSpec& spec)
{
    const uint32_t offset = static_cast<uint32_t>(54 + spec.palette.size());
    std::vector<uint8_t> file(offset, 0);
    // Copies the value in host byte order, so the little-endian header fields come out right only
    // on a little-endian machine. The memcpy also allows for offsets such as 2 and 10 that are not
    // aligned for a 32-bit write.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(offset + spec.rows.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(spec.width));
    // The cast keeps the sign bits: a height of -2 is stored as 0xFFFFFFFE, which a reader takes
    // as signed again.
    put32(22, static_cast<uint32_t>(spec.height));
    file[26] = 1;
    file[28] = static_cast<uint8_t>(spec.bits);
    file.insert(file.begin() + 54, spec.palette.begin(), spec.palette.end());
    // The buffer already had zeros where the palette belongs, so the insert pushed them to the end
    // and they are cut here. With an 8-byte palette: 62 bytes, 70 after the insert, 62 again.
    file.resize(offset);
    file.insert(file.end(), spec.rows.begin(), spec.rows.end());
    return file;
}

void Load(TBitmap& bitmap, const std::vector<uint8_t>& file)
{
    CStream stream(static_cast<int64_t>(file.size()));
    // An empty vector may return a null data pointer, so the write is skipped and the loader sees
    // a stream of length 0.
    if (!file.empty())
        stream.Write(file.data(), static_cast<int64_t>(file.size()));
    // Rewinds after the write; otherwise loading would start at the end of the data.
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
}

// Copies pitch * height bytes from row 0, padding included if there were any, so comparing two
// results also compares their layouts. The bitmap must have a size and a format by then.
std::vector<uint8_t> Rows(TBitmap& bitmap)
{
    int32_t pitch = 0;
    uint8_t* pixels = bitmap.Lock(0, nullptr, &pitch);
    return std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(pitch) * static_cast<size_t>(bitmap.GetHeight()));
}

TEST(BitmapTest, PitchAndFirstLock)
{
    TBitmap bitmap;
    EXPECT_EQ(bitmap.GetPixelFormat(), kPixelFormat32);
    EXPECT_EQ(bitmap.GetChangeCount(), -1);
    bitmap.SetPixelFormat(kPixelFormat24);
    bitmap.SetWidth(5);
    bitmap.SetHeight(2);
    // The count starts at -1 and each of the three setters adds one: -1 + 3 = 2.
    EXPECT_EQ(bitmap.GetChangeCount(), 2);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = bitmap.Lock(1, &row, &pitch);
    // 5 pixels of 3 bytes, with no rounding up to 16.
    EXPECT_EQ(pitch, 15);
    // 52 bytes ahead of the pixels plus 2 rows of 15.
    EXPECT_EQ(bitmap.GetBlockSize(), 82);
    EXPECT_EQ(row, pixels + 15);
    EXPECT_EQ(pixels, bitmap.GetBlock() + 52);

    // The last two counts, 0 and 2, name no format of their own and fall to 7, the same as 32
    // bits.
    const int32_t bitCounts[] = {1, 4, 8, 15, 16, 24, 32, 0, 2};
    const int32_t formats[] = {1, 2, 3, 4, 5, 6, 7, 7, 7};
    for (size_t i = 0; i < std::size(bitCounts); ++i)
        EXPECT_EQ(BitCountToPixelFormat(bitCounts[i]), formats[i]) << bitCounts[i];
    const int32_t pitches[] = {2, 5, 9, 18, 18, 27, 36}; // width 9; rounded up below 8 bits
    for (int32_t format = 1; format <= 7; ++format) {
        TBitmap b;
        b.SetWidth(9);
        b.SetPixelFormat(format);
        EXPECT_EQ(b.GetPitch(), pitches[format - 1]) << format;
    }
}

TEST(BitmapTest, AssignCopiesTheBlockAndItsLayout)
{
    TBitmap source;
    source.SetWidth(3);
    source.SetHeight(2);
    int32_t pitch = 0;
    uint8_t* pixels = source.Lock(0, nullptr, &pitch);
    // 24 bytes is the whole image: 3 pixels of 4 bytes in each of 2 rows.
    for (int i = 0; i < 24; ++i)
        pixels[i] = static_cast<uint8_t>(i + 1);
    TBitmap copy;
    copy.Assign(source);
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(copy.GetHeight(), 2);
    EXPECT_EQ(copy.GetPixelFormat(), kPixelFormat32);
    EXPECT_EQ(copy.GetPitch(), 12);
    EXPECT_EQ(Rows(copy), Rows(source));
    EXPECT_NE(copy.GetBlock(), source.GetBlock());
    TBitmap empty;
    // Assigning a bitmap without a block must drop the block held so far, not keep the old pixels.
    copy.Assign(empty);
    EXPECT_EQ(copy.GetBlock(), nullptr);
}

TEST(BitmapTest, LoaderFramesAreIndependentCopies)
{
    const uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, 2, 2));
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->IsMultiFrame());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    EXPECT_EQ(loader->GetFrame(-1), nullptr);
    // Each call hands out a new bitmap that the caller owns, hence the two unique_ptrs for the
    // same frame.
    std::unique_ptr<IBitmap> a(loader->GetFrame(0));
    std::unique_ptr<IBitmap> b(loader->GetFrame(0));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetWidth(), 2);
    EXPECT_EQ(a->GetHeight(), 2);
    EXPECT_EQ(a->GetPixelFormat(), kPixelFormat32);
    int32_t pitch = 0;
    uint8_t* pa = a->Lock(0, nullptr, &pitch);
    uint8_t* pb = b->Lock(0, nullptr, nullptr);
    EXPECT_EQ(pitch, 8);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(std::memcmp(pa, pixels, sizeof pixels), 0);
    // A write to one frame must not show in the other, nor in the source array.
    pa[0] = 99;
    EXPECT_EQ(pb[0], 1);
    EXPECT_EQ(BitmapLoader_Create(pixels, 0, 2), nullptr);
    // 70000 * 70000 is 4.9 billion pixels, more than 32 bits can count, so creation is refused.
    EXPECT_EQ(BitmapLoader_Create(pixels, 70000, 70000), nullptr);
}

TEST(BitmapTest, BmpFilesComeOutTopDownAndUnpadded)
{
    // 2 x 2, 24-bit, bottom-up, rows padded to 8 bytes.
    TBitmap bottomUp;
    Load(bottomUp, MakeBmp({2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}}));
    EXPECT_EQ(bottomUp.GetPixelFormat(), kPixelFormat24);
    EXPECT_EQ(bottomUp.GetWidth(), 2);
    EXPECT_EQ(bottomUp.GetHeight(), 2);
    EXPECT_EQ(Rows(bottomUp), (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));

    // A negative height is a top-down file.
    TBitmap topDown;
    Load(topDown, MakeBmp({1, -2, 32, {}, {1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(topDown.GetHeight(), 2);
    EXPECT_EQ(Rows(topDown), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // 8-bit palette, 3 x 2: indices become 0xFF000000 | red << 16 | green << 8 | blue;
    // an index past the palette is opaque black.
    TBitmap palette;
    // The stored lines are 1 0 7 and 0 1 1, each with one padding byte. Turned top-down the
    // indices read 0 1 1, then 1 0 7, and index 7 lies past the two entries.
    Load(palette, MakeBmp({3, 2, 8, {10, 20, 30, 0, 40, 50, 60, 0}, {1, 0, 7, 0, 0, 1, 1, 0}}));
    EXPECT_EQ(palette.GetPixelFormat(), kPixelFormat32);
    EXPECT_EQ(palette.GetPitch(), 12);
    const uint32_t expected[6] = {0xFF1E140A, 0xFF3C3228, 0xFF3C3228, 0xFF3C3228, 0xFF1E140A, 0xFF000000};
    std::vector<uint8_t> rows = Rows(palette);
    ASSERT_EQ(rows.size(), 24u);
    for (int i = 0; i < 6; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, rows.data() + i * 4, 4);
        EXPECT_EQ(word, expected[i]) << i;
    }
}

TEST(BitmapTest, BadStreamsLeaveTheObjectEmpty)
{
    const std::vector<uint8_t> good = MakeBmp({2, 2, 24, {}, std::vector<uint8_t>(16, 7)});
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'P', 'N', 'G'},
        std::vector<uint8_t>(good.begin(), good.end() - 1), // pixels cut
    };
    std::vector<uint8_t> offset = good;
    // Only the low byte changes, from 54 to 240, while the file is 70 bytes long.
    offset[10] = 0xF0; // pixel offset past the end
    bad.push_back(offset);
    std::vector<uint8_t> rle = good;
    rle[30] = 1; // compressed
    bad.push_back(rle);
    std::vector<uint8_t> huge = good;
    // Byte 21 is the top byte of the width at 18, so the width becomes 0x7F000002.
    huge[21] = 0x7F; // width past any block
    bad.push_back(huge);
    for (size_t i = 0; i < bad.size(); ++i) {
        TBitmap bitmap;
        Load(bitmap, bad[i]);
        EXPECT_EQ(bitmap.GetBlock(), nullptr) << i;
    }
    TBitmap bitmap;
    // The unaltered file loads, so each failure above comes from its single change.
    Load(bitmap, good);
    EXPECT_NE(bitmap.GetBlock(), nullptr);
}

} // namespace
