// Read-back pixels compared with a golden PNG of tests/golden, made once and looked
// at: every colour channel within 1. Set PARTICLES_WRITE_GOLDEN=1 to write them again.
#pragma once

#include "PNGImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace golden {

// ExpectGolden either encodes the given pixels into the golden file or reads that file through
// ReadPng into a Picture and compares the two channel by channel. A Picture left at its defaults
// stands for a file that could not be read, and the size assertions turn it into a test failure.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

inline Picture ReadPng(const std::string& path)
{
    Picture picture;
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return picture;
    if (uint8_t* pixels = ReadPNGFromMemory(bytes.data(), bytes.size(), &picture.width, &picture.height, false)) {
        // Copied at four bytes per pixel, so the decoder's buffer can be freed right here.
        picture.rgba.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 4);
        PNG_FreeImage(pixels);
    }
    return picture;
}

// RGBA rows of width x height; alpha is not compared.
inline void ExpectGolden(const uint8_t* pixels, int32_t width, int32_t height, const char* name)
{
    const std::string path = std::string(PARTICLES_GOLDEN_DIR) + "/" + name;
    const size_t size = static_cast<size_t>(width) * height * 4;
    // Only the presence of the variable counts, so a value of 0 also writes.
    if (std::getenv("PARTICLES_WRITE_GOLDEN")) {
        uint8_t* bytes = nullptr;
        size_t length = 0;
        ASSERT_TRUE(PNG_Encode(pixels, width, height, &bytes, &length));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                     static_cast<std::streamsize>(length));
        PNG_FreeEncoded(bytes);
        // Ends the function and marks the test skipped, so a writing run does not pass as a
        // comparison.
        GTEST_SKIP() << "wrote " << path;
    }
    const Picture golden = ReadPng(path);
    ASSERT_EQ(golden.width, width) << path;
    ASSERT_EQ(golden.height, height) << path;
    // Guards the indexing below.
    ASSERT_EQ(golden.rgba.size(), size);
    int32_t bad = 0;
    std::string first;
    for (size_t i = 0; i < size; ++i) {
        if (i % 4 == 3)
            continue;
        const int d = static_cast<int>(pixels[i]) - static_cast<int>(golden.rgba[i]);
        if (d < -1 || d > 1) {
            // Only the first bad pixel is kept: at width 160, byte 1300 is pixel 325, shown as (5,
            // 2).
            if (bad++ == 0)
                first = "(" + std::to_string(i / 4 % width) + ", " + std::to_string(i / 4 / width) + ")";
        }
    }
    EXPECT_EQ(bad, 0) << name << ": channels off by more than 1, first at " << first;
}

} // namespace golden
