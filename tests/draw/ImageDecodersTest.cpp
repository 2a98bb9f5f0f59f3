// GIF and JPEG decoding against the oracle fixtures (make_image_cases.py), the
// choice of decoder by the first bytes, damaged data, and a bounded mutation loop
// over GIF, JPEG and BMP seeds.
#include "ImageDecoders.h"

#include "CStream.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "TBitmap.h"
#include "draw/ImageCases.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(ImageDecodersTest, EveryCaseDecodesToTheOraclesPixels)
{
    const std::vector<ImageCase> cases = LoadImageCases("image_cases.bin");
    ASSERT_EQ(cases.size(), 17u);
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t width = 0;
        int32_t height = 0;
        uint8_t* pixels = Image_DecodeFromMemory(c.file.data(), c.file.size(), &width, &height, true, false);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + c.rgba.size()), c.rgba);
        MEM_FREE(pixels);
    }
}

TEST(ImageDecodersTest, TheFirstBytesChooseTheDecoder)
{
    const std::vector<ImageCase> cases = LoadImageCases("image_cases.bin");
    const std::vector<ImageCase> pngs = LoadImageCases("png_cases.bin");
    int32_t w = 0;
    int32_t h = 0;
    // The JPEG decoder takes JPEG data whatever else it might be called.
    uint8_t* jpeg = DecodeJPEGFromMemory(cases[0].file.data(), cases[0].file.size(), &w, &h);
    ASSERT_NE(jpeg, nullptr);
    MEM_FREE(jpeg);
    // Neither decoder takes the other's data.
    EXPECT_EQ(DecodeGIFFromMemory(cases[0].file.data(), cases[0].file.size(), &w, &h), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(DecodeJPEGFromMemory(cases.back().file.data(), cases.back().file.size(), &w, &h), nullptr);
    EXPECT_EQ(h, -1);
    // PNG data decodes either way; data of no known kind only when PNG comes last.
    uint8_t* png = Image_DecodeFromMemory(pngs[0].file.data(), pngs[0].file.size(), &w, &h, false, false);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, pngs[0].width);
    PNG_FreeImage(png);
    const uint8_t junk[] = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Image_DecodeFromMemory(junk, sizeof junk, &w, &h, false, false), nullptr);
    EXPECT_EQ(Image_DecodeFromMemory(junk, sizeof junk, &w, &h, true, false), nullptr);
    EXPECT_EQ(w, -1);
}

TEST(ImageDecodersTest, CutFilesGiveNoImageOrAPartialOne)
{
    for (const ImageCase& c : LoadImageCases("image_cases.bin")) {
        SCOPED_TRACE(c.name);
        for (size_t keep : {size_t{0}, size_t{3}, size_t{12}, c.file.size() / 2}) {
            int32_t w = 0;
            int32_t h = 0;
            uint8_t* pixels = Image_DecodeFromMemory(c.file.data(), keep, &w, &h, false, false);
            // A JPEG cut inside its scans still decodes (the source ends it); its size is the header's.
            if (pixels) {
                EXPECT_EQ(w, c.width);
                EXPECT_EQ(h, c.height);
            } else {
                EXPECT_EQ(w, -1);
            }
            MEM_FREE(pixels);
        }
    }
}

// A 2 x 2 24-bit BMP stored bottom-up, rows padded to 8 bytes.
std::vector<uint8_t> SmallBmp()
{
    std::vector<uint8_t> file(54 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    file[26] = 1;
    file[28] = 24;
    const uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::memcpy(file.data() + 54, rows, 16);
    return file;
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> data, std::mt19937& random)
{
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !data.empty(); ++e) {
        const size_t at = random() % data.size();
        switch (random() % 3) {
        case 0: data[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: data[at] = static_cast<uint8_t>(random()); break;
        default: data.resize(at + 1); break;
        }
    }
    return data;
}

// Bytes flipped, overwritten and cut: every file decodes or fails cleanly (the
// sanitizers watch every read and every block).
TEST(ImageDecodersTest, MutatedFilesDecodeOrFailCleanly)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const ImageCase& c : LoadImageCases("image_cases.bin"))
        seeds.push_back(c.file);
    seeds.push_back(SmallBmp());
    std::mt19937 random(35);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<uint8_t>& seed = seeds[static_cast<size_t>(round) % seeds.size()];
        std::vector<uint8_t> data = Mutate(seed, random);
        if (seed[0] == 'B') {
            CStream stream(static_cast<int64_t>(data.size()));
            stream.Write(data.data(), static_cast<int64_t>(data.size()));
            stream.SetPosition(0);
            TBitmap bitmap;
            bitmap.LoadFromStream(stream);
            uint8_t* row = nullptr;
            int32_t pitch = 0;
            if (bitmap.GetBlock() && bitmap.GetHeight() > 0 && bitmap.Lock(bitmap.GetHeight() - 1, &row, &pitch)) {
                volatile uint8_t last = row[pitch - 1];
                (void)last;
            }
            continue;
        }
        int32_t width = 0;
        int32_t height = 0;
        uint8_t* pixels = Image_DecodeFromMemory(data.data(), data.size(), &width, &height, true, false);
        if (pixels) {
            ASSERT_GT(width, 0);
            ASSERT_GT(height, 0);
            volatile uint8_t last = pixels[static_cast<size_t>(width) * static_cast<size_t>(height) * 4 - 1];
            (void)last;
        }
        MEM_FREE(pixels);
    }
}

} // namespace
