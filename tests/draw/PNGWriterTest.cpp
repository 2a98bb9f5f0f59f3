// The PNG writer: what it writes is read back by a small reader written here over
// zlib (chunks, IHDR, inflate, the five row filters), independent of libpng.
#include "PNGImage.h"

#include "Console.h"
#include "FileAreas.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the PNG writer by decoding its output with code that shares nothing with the reader under
// test. ReadIndependently walks the chunks, checks each CRC, inflates the joined image data and
// undoes the row filters into a Decoded. RecordingWriter takes the place of the global save hook
// and keeps the last name and bytes in g_recorded, so the first test needs no disk. The second
// test uses the real hook, so the first has to put it back.
struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = 0;
    // Starts at -1, not 0, so a file without a header chunk cannot pass for a non-interlaced one.
    int interlace = -1;
    std::vector<uint8_t> rgba;
};

// Each byte is widened before its shift, since shifting a promoted int by 24 could reach the sign
// bit.
uint32_t BigEndian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Picks whichever of left, up and upper left is nearest to a + b - c, with ties going to a, then
// b. For a = 11, b = 8, c = 10 the estimate is 9 and the distances are 2, 1 and 1, so b wins over
// c.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// 8-bit RGBA, not interlaced, only: anything else leaves rgba empty.
Decoded ReadIndependently(const std::vector<uint8_t>& png)
{
    Decoded d;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0)
        return d;
    std::vector<uint8_t> idat;
    // 12 is what a chunk takes besides its body: 4 bytes each for length, tag and CRC.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = BigEndian(&png[at]);
        const std::string tag(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const uint8_t* body = &png[at + 8];
        // The CRC covers the tag and the body but not the length field, hence length + 4 starting
        // from the tag.
        EXPECT_EQ(crc32(0, &png[at + 4], length + 4), BigEndian(body + length)) << tag;
        if (tag == "IHDR") {
            d.width = BigEndian(body);
            d.height = BigEndian(body + 4);
            d.depth = body[8];
            d.colourType = body[9];
            d.interlace = body[12];
        } else if (tag == "IDAT") {
            // The image data is a single zlib stream that may be split over several chunks, so the
            // parts are joined before inflating.
            idat.insert(idat.end(), body, body + length);
        }
        at += 12 + length;
    }
    if (d.depth != 8 || d.colourType != 6 || d.interlace != 0)
        return d;
    const size_t stride = d.width * 4;
    // Each row has one filter byte in front. A 37 x 19 image has a stride of 148 and so inflates
    // to 149 * 19 = 2831 bytes.
    std::vector<uint8_t> raw((stride + 1) * d.height);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK || rawSize != raw.size())
        return d;
    d.rgba.assign(stride * d.height, 0);
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* out = &d.rgba[y * stride];
        // Filters refer to the decoded row above, not the raw one; for the first row the missing
        // neighbours count as 0.
        const uint8_t* up = y ? &d.rgba[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? out[i - 4] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= 4 ? up[i - 4] : 0;
            // Indexed by the filter number: none, left, up, average, Paeth. The cast below wraps
            // the sum to a byte, so 200 + 100 gives 44.
            const int predictor[] = {0, a, b, (a + b) / 2, Paeth(a, b, c)};
            out[i] = static_cast<uint8_t>(in[i] + (filter < 5 ? predictor[filter] : 0));
        }
    }
    return d;
}

struct Recorded {
    std::string name;
    std::vector<uint8_t> bytes;
};
Recorded g_recorded;

// Copies the bytes so that they outlast the call, and reports success so the writer does too.
bool RecordingWriter(const char* name, const void* bytes, int64_t size)
{
    g_recorded.name = name;
    g_recorded.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return true;
}

TEST(PNGWriterTest, RandomImagesReadBackIdentical)
{
    std::mt19937 random(34);
    const PngSaveWriter saved = PNG_SaveWriter;
    PNG_SaveWriter = RecordingWriter;
    // The uneven size would expose swapped width and height, and the single pixel has no
    // neighbours for the filters.
    for (const auto& size : {std::pair{2, 2}, std::pair{37, 19}, std::pair{1, 1}}) {
        std::vector<uint8_t> pixels(static_cast<size_t>(size.first * size.second * 4));
        for (uint8_t& b : pixels)
            b = static_cast<uint8_t>(random());
        ASSERT_TRUE(write_png_file("shots/x.png", pixels.data(), size.first, size.second));
        EXPECT_EQ(g_recorded.name, "shots/x.png");
        const Decoded d = ReadIndependently(g_recorded.bytes);
        EXPECT_EQ(d.width, static_cast<uint32_t>(size.first));
        EXPECT_EQ(d.height, static_cast<uint32_t>(size.second));
        EXPECT_EQ(d.depth, 8);
        EXPECT_EQ(d.colourType, 6);
        EXPECT_EQ(d.interlace, 0);
        EXPECT_EQ(d.rgba, pixels);
        // And our own reader agrees.
        int32_t w = 0;
        int32_t h = 0;
        uint8_t* back = ReadPNGFromMemory(g_recorded.bytes.data(), g_recorded.bytes.size(), &w, &h, false);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(back, back + pixels.size()), pixels);
        PNG_FreeImage(back);
    }
    // Cleared so that a name still empty after the three refusals proves the hook was not called
    // for them.
    g_recorded = {};
    const uint8_t pixel[4] = {};
    EXPECT_FALSE(write_png_file("none.png", pixel, 0, 1));
    EXPECT_FALSE(write_png_file("none.png", nullptr, 1, 1));
    EXPECT_FALSE(write_png_file(nullptr, pixel, 1, 1));
    EXPECT_TRUE(g_recorded.name.empty());
    PNG_SaveWriter = saved;
}

// Through the real save area: the file lands under the save prefix, in its
// folder; a refused write keeps the file that was there.
TEST(PNGWriterTest, WritesIntoTheSaveArea)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("draw_png_writer_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    FileAreas_SetSavePrePend((dir.string() + "/").c_str());
    const uint8_t pixels[2 * 1 * 4] = {1, 2, 3, 4, 250, 251, 252, 253};
    // Only the top folder exists at this point, so the write itself must turn the backslash into a
    // folder level and create that folder.
    ASSERT_TRUE(write_png_file("shots\\a.png", pixels, 2, 1));
    const std::filesystem::path file = dir / "shots" / "a.png";
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ReadIndependently(bytes).rgba, std::vector<uint8_t>(pixels, pixels + 8));
    EXPECT_FALSE(write_png_file("shots/a.png", pixels, -1, 1));
    EXPECT_EQ(std::filesystem::file_size(file), bytes.size());
    // Only the file itself is left: the temporary one was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "shots"), std::filesystem::directory_iterator()), 1);
    // The prefix is global; left set, it would point later tests at a folder that is about to be
    // deleted.
    FileAreas_SetSavePrePend("");
    std::filesystem::remove_all(dir);
}

} // namespace
