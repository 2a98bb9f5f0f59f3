// The image decoders on hostile files written by make_hostile_images.py beside this
// file: data that ends early fails the decode, a stated size the data cannot hold is
// refused before the pixels are allocated, and repeated progressive scans stop.
// Each case runs in a child process whose peak memory (VmHWM) stays within the
// bound the decoders' headers state (4 bytes a pixel of a size the data can hold,
// and a fixed allowance that also covers the sanitizers) and whose time stays far
// from the runaway classes (generous: the suite runs under ASan on busy cores).
#include "HostileRun.h"

#include "ImageDecoders.h"
#include "MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMB = int64_t{1} << 20;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostileImages, EveryCaseFailsWithinItsDecodersBounds)
{
    char pattern[] = "/tmp/hostile_images_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string command = "python3 " + std::string(DRAW_TEST_DIR) + "/make_hostile_images.py " + folder + " " +
                                ENGINE_FIXTURES + "/draw/image_cases.bin";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const struct {
        const char* file;
        double seconds;
    } cases[] = {
        {"jpeg_truncated.jpg", 60}, {"jpeg_lying.jpg", 60},     {"jpeg_scans.jpg", 60},      {"png_truncated.png", 60},
        {"png_lying.png", 60},      {"gif_lying_screen.gif", 60}, {"gif_lying_image.gif", 60},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = ReadBytes(folder + "/" + c.file);
        ASSERT_FALSE(data.empty()) << c.file;
        const hostile::Outcome outcome = hostile::Run([&] {
            int32_t width = 0;
            int32_t height = 0;
            uint8_t* pixels = Image_DecodeFromMemory(data.data(), data.size(), &width, &height, true, false);
            const std::string answer = pixels ? std::to_string(width) + "x" + std::to_string(height) : "refused";
            MEM_FREE(pixels);
            return answer;
        });
        EXPECT_TRUE(outcome.exited) << c.file;
        EXPECT_EQ(outcome.answer, "refused") << c.file;
        // The whole data decoded at 4 bytes a pixel would fit; the stated sizes would not.
        EXPECT_GE(outcome.peakBytes, 0) << c.file;
        EXPECT_LE(outcome.peakBytes, 64 * kMB + 8 * static_cast<int64_t>(data.size())) << c.file << ": peak "
                                                                                        << outcome.peakBytes / kMB << " MB";
        EXPECT_LE(outcome.seconds, c.seconds) << c.file;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
