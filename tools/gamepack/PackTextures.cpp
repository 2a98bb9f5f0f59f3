// PNG reading and writing through libpng's simplified interface, and the page packer.
#include "PackTextures.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Decodes PNG files into RGBA pixels, lays images out on shared pages and encodes pixels as PNG or
// as a raw texel block. The decoder fills the same tightly packed rows that the packer copies and
// both encoders read, so pixels must hold width x height x 4 bytes throughout. No state is kept
// between calls.
constexpr int32_t kGap = 1;

// Doubles from 1, so 300 gives 512, 256 stays 256, and zero or less gives 1.
int32_t PowerOfTwoAtLeast(int32_t value)
{
    int32_t side = 1;
    while (side < value)
        side *= 2;
    return side;
}

} // namespace

PackImage Image_ReadPng(const std::string& path)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw ImageError(path + ": not a readable PNG image (" + png.message + ")");
    // Set after the header is read, because that call fills in the file's own format; from here
    // libpng converts to four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        // Throwing here skips png_image_finish_read, which would otherwise release the decoder, so
        // it is freed by hand.
        png_image_free(&png);
        throw ImageError(path + ": " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                         " pixels; images must be 1 to 16384 pixels on each side");
    }
    // Refused before decoding: a small file may claim a huge image.
    constexpr uint64_t kDecodedLimit = uint64_t{256} << 20;
    // 8192 x 8192 comes to exactly the limit and passes; 16384 x 16384 gets through the side check
    // but needs 1 GB and is refused.
    if (uint64_t{png.width} * png.height * 4 > kDecodedLimit) {
        png_image_free(&png);
        throw ImageError(path + ": " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                         " pixels decode to more than 256 MB");
    }
    PackImage image;
    image.width = static_cast<int32_t>(png.width);
    image.height = static_cast<int32_t>(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        throw ImageError(path + ": the PNG image could not be decoded (" + png.message + ")");
    return image;
}

std::vector<uint8_t> Image_WritePng(const PackImage& image)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the encoded size; the second one writes the bytes.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        throw ImageError(std::string("a texture page could not be encoded: ") + png.message);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
        throw ImageError(std::string("a texture page could not be encoded: ") + png.message);
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> Image_WriteRaw(const PackImage& image, bool sixteenBit)
{
    std::vector<uint8_t> bytes = {'R', 'A', 'W', ' '};
    const auto word = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    word(static_cast<uint32_t>(image.width));
    word(static_cast<uint32_t>(image.height));
    word(sixteenBit ? 1 : 0);
    if (!sixteenBit) {
        bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
        return bytes;
    }
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        // Red 0x12, green 0x34, blue 0x56 and alpha 0xFF make 0xF135, stored as 35 F1.
        const uint16_t texel = static_cast<uint16_t>((p[2] >> 4) | ((p[1] >> 4) << 4) | ((p[0] >> 4) << 8) | ((p[3] >> 4) << 12));
        bytes.push_back(static_cast<uint8_t>(texel));
        bytes.push_back(static_cast<uint8_t>(texel >> 8));
    }
    return bytes;
}

TexturePageSet Texture_Pack(const std::vector<const PackImage*>& images, int32_t maxSide)
{
    TexturePageSet set;
    set.placements.resize(images.size());
    std::vector<size_t> order(images.size());
    std::iota(order.begin(), order.end(), 0);
    // The first image of a row is its tallest and so sets the row height; the stable sort keeps
    // equal heights in the given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return images[a]->height > images[b]->height; });
    std::vector<std::pair<int32_t, int32_t>> used; // extent of each page
    int32_t x = 0, y = 0, rowHeight = 0;
    for (size_t i : order) {
        const PackImage& image = *images[i];
        if (image.width > maxSide || image.height > maxSide)
            throw ImageError("an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                             " pixels does not fit on a texture page of " + std::to_string(maxSide));
        // With maxSide 256, images of 100 x 50, 100 x 40 and 100 x 30 land at (0, 0), (101, 0) and
        // (0, 51), since 202 + 100 runs past the edge.
        if (used.empty() || x + image.width > maxSide) {
            x = 0;
            y += rowHeight + (rowHeight ? kGap : 0);
            rowHeight = 0;
        }
        // Only the newest page is tried; space left on earlier ones is not revisited.
        if (used.empty() || y + image.height > maxSide) {
            used.emplace_back(0, 0);
            x = y = rowHeight = 0;
        }
        set.placements[i] = {static_cast<int32_t>(used.size() - 1), x, y};
        used.back().first = std::max(used.back().first, x + image.width);
        used.back().second = std::max(used.back().second, y + image.height);
        x += image.width + kGap;
        rowHeight = std::max(rowHeight, image.height);
    }
    // Pages are created once their extents are final: the 201 x 81 used in the example above
    // becomes a zero-filled 256 x 128 page.
    for (const auto& [width, height] : used) {
        PackImage page;
        page.width = PowerOfTwoAtLeast(width);
        page.height = PowerOfTwoAtLeast(height);
        page.pixels.assign(size_t(page.width) * size_t(page.height) * 4, 0);
        set.pages.push_back(std::move(page));
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const PackImage& image = *images[i];
        PackImage& page = set.pages[size_t(set.placements[i].page)];
        for (int32_t row = 0; row < image.height; ++row) {
            // Copied row by row because the page is usually wider than the image.
            const uint8_t* from = &image.pixels[size_t(row) * size_t(image.width) * 4];
            uint8_t* to = &page.pixels[(size_t(set.placements[i].y + row) * size_t(page.width) + size_t(set.placements[i].x)) * 4];
            std::memcpy(to, from, size_t(image.width) * 4);
        }
    }
    return set;
}
