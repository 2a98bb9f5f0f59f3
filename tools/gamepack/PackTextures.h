// Images for the texture pages: PNG files read into RGBA pixels, packed onto pages
// (rows of images, tallest first, one pixel apart) and the pages written as PNG.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// RGBA, 4 bytes a pixel, rows top to bottom.
struct PackImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    uint8_t Alpha(int32_t x, int32_t y) const { return pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3]; }
};

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ImageError naming the file and what is wrong with it.
PackImage Image_ReadPng(const std::string& path);
std::vector<uint8_t> Image_WritePng(const PackImage& image);
// A "RAW " block: the tag, width, height, texel-size flag (1: 16-bit 4:4:4:4 with
// blue in the low nibble, from each byte's high nibble; 0: 32-bit RGBA), texels.
std::vector<uint8_t> Image_WriteRaw(const PackImage& image, bool sixteenBit);

// Where an image landed.
struct PagePlacement {
    int32_t page = 0;
    int32_t x = 0;
    int32_t y = 0;
};

struct TexturePageSet {
    std::vector<PagePlacement> placements; // one per image, in the order given
    std::vector<PackImage> pages;          // sides are powers of two
};

// Packs the images onto pages no larger than maxSide on either side; throws
// ImageError for an image that does not fit on a page.
TexturePageSet Texture_Pack(const std::vector<const PackImage*>& images, int32_t maxSide);
