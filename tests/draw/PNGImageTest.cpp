// The PNG reader against images made by an independent script (make_png_cases.py:
// zlib and struct, no libpng) with the pixels each must decode to: every colour
// type and bit depth, palettes with and without transparency, interlaced images.
// Then damaged data, the size query, halving, and a bounded mutation loop.
#include "PNGImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Decodes PNG fixtures and compares size and pixels with the expected values stored beside each
// file. LoadCases splits the fixture into PngCase records using Take32 and TakeBytes, which share
// one offset passed by reference. The tests then feed those files, whole, cut or altered, to the
// reader and release each image with PNG_FreeImage. One test also changes the global texture
// scale, which has to return to 1 for the others.
struct PngCase {
    std::string name;
    std::vector<uint8_t> png;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Reads in host byte order and advances the offset by 4. memcpy is needed because the
// variable-length fields before a number leave it at any alignment.
uint32_t Take32(const std::vector<uint8_t>& bytes, size_t& at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    at += 4;
    return value;
}

// The caller's offset ends just past the copied bytes, ready for the next field.
std::vector<uint8_t> TakeBytes(const std::vector<uint8_t>& bytes, size_t& at, size_t count)
{
    std::vector<uint8_t> out(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
    at += count;
    return out;
}

std::vector<PngCase> LoadCases()
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/draw/png_cases.bin", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<PngCase> cases;
    for (size_t at = 0; at < bytes.size();) {
        PngCase c;
        const uint32_t nameLength = Take32(bytes, at);
        const std::vector<uint8_t> name = TakeBytes(bytes, at, nameLength);
        c.name.assign(name.begin(), name.end());
        // The length is read before the body of TakeBytes runs, and both use the same offset by
        // reference, so the copy begins right after the length.
        c.png = TakeBytes(bytes, at, Take32(bytes, at));
        c.width = static_cast<int32_t>(Take32(bytes, at));
        c.height = static_cast<int32_t>(Take32(bytes, at));
        // The pixels carry no length of their own; it follows from the size just read, at 4 bytes
        // a pixel.
        c.rgba = TakeBytes(bytes, at, static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4);
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(PNGImageTest, EveryKindDecodesToTheOraclesPixels)
{
    const std::vector<PngCase> cases = LoadCases();
    // A fixture that fails to open gives an empty list, and the loop below would then pass without
    // checking anything.
    ASSERT_EQ(cases.size(), 24u);
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t width = 0;
        int32_t height = 0;
        uint8_t* pixels = ReadPNGFromMemory(c.png.data(), c.png.size(), &width, &height, false);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + c.rgba.size()), c.rgba);
        PNG_FreeImage(pixels);
        int32_t w = 0;
        int32_t h = 0;
        // The size query must agree with the full decode for every case.
        EXPECT_TRUE(GetPNGSize(c.png.data(), c.png.size(), &w, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// Each call decodes its own data: no image is handed out twice.
TEST(PNGImageTest, TwoDecodesWithoutAReleaseGiveTheirOwnImages)
{
    const std::vector<PngCase> cases = LoadCases();
    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    uint8_t* first = ReadPNGFromMemory(cases[0].png.data(), cases[0].png.size(), &w1, &h1, false);
    uint8_t* second = ReadPNGFromMemory(cases.back().png.data(), cases.back().png.size(), &w2, &h2, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(w2, cases.back().width);
    EXPECT_EQ(std::vector<uint8_t>(second, second + cases.back().rgba.size()), cases.back().rgba);
    PNG_FreeImage(first);
    PNG_FreeImage(second);
    // Releasing null is allowed, and the mutation loop below relies on it when a decode fails.
    PNG_FreeImage(nullptr);
}

TEST(PNGImageTest, DamagedDataGivesNoImage)
{
    const std::vector<PngCase> cases = LoadCases();
    const std::vector<uint8_t>& good = cases[0].png;
    // Empty data, a bare signature, a cut file and another format's signature. The order matters:
    // the size checks below single out the cut file by its index, 2.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 8),
        std::vector<uint8_t>(good.begin(), good.end() - 20), // cut inside the image data
        std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& data = bad[i];
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_EQ(ReadPNGFromMemory(data.data(), data.size(), &width, &height, false), nullptr);
        // Both sizes start at 0, so -1 shows that a failed decode writes them.
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
        // The size needs only the header, which the cut file still holds.
        EXPECT_EQ(GetPNGSize(data.data(), data.size(), &width, &height), i == 2);
        EXPECT_EQ(width, i == 2 ? cases[0].width : -1);
    }
}

TEST(PNGImageTest, TheTextureScaleHalvesWhileBothSidesAllow)
{
    // 4 x 4: each 2 x 2 block averaged with truncation.
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> halved = pixels;
    int32_t width = 4;
    int32_t height = 4;
    // Halving works in place, so the source is kept in pixels for the expected values. The first
    // channel of the first block is 0, 28, 112 and 140, which sum to 280 and average to 70.
    PNG_HalveImage(halved.data(), &width, &height);
    ASSERT_EQ(width, 2);
    ASSERT_EQ(height, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int i = 0; i < 4; ++i) {
                const auto at = [&](int px, int py) { return pixels[static_cast<size_t>((py * 4 + px) * 4 + i)]; };
                const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                // The result is packed to the new width: a row is now 2 pixels long, not 4.
                EXPECT_EQ(halved[static_cast<size_t>((y * 2 + x) * 4 + i)], sum / 4);
            }
        }
    }
    // A scale of 4: a 7 x 5 image halves twice (3 x 2, then 1 x 1); the scale of 1 leaves it.
    const std::vector<PngCase> cases = LoadCases();
    TextureGlobalScale = 4;
    uint8_t* scaled = ReadPNGFromMemory(cases[0].png.data(), cases[0].png.size(), &width, &height, true);
    // Put back before the assertion, because a failing ASSERT leaves the test at once and the
    // scale is a global.
    TextureGlobalScale = 1;
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    PNG_FreeImage(scaled);
}

// Bytes flipped, runs overwritten, lengths cut: every file decodes or fails cleanly
// (the sanitizers watch every read and every block).
TEST(PNGImageTest, MutatedFilesDecodeOrFailCleanly)
{
    const std::vector<PngCase> cases = LoadCases();
    // The fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 random(34);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> data = cases[static_cast<size_t>(round) % cases.size()].png;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % data.size();
            switch (random() % 3) {
            case 0:
                data[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                data[at] = static_cast<uint8_t>(random());
                break;
            default:
                // Keeps between 8 bytes and the full size: for 100 bytes the remainder is 0 to 92,
                // giving 8 to 100. The data thus never grows and never becomes empty, which the
                // modulo by its size at the top of the loop needs.
                data.resize(8 + at % (data.size() - 7));
                break;
            }
        }
        int32_t width = 0;
        int32_t height = 0;
        uint8_t* pixels = ReadPNGFromMemory(data.data(), data.size(), &width, &height, false);
        if (pixels) {
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
            // Touching the last byte makes the sanitizer catch a buffer smaller than the stated
            // size; volatile keeps the read from being dropped.
            volatile uint8_t last = pixels[static_cast<size_t>(width) * static_cast<size_t>(height) * 4 - 1];
            (void)last;
        }
        PNG_FreeImage(pixels);
    }
}

} // namespace
