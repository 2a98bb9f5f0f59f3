// makeicon IMAGE.png SIZE -o OUT.cpp
// Reads the image, scales it to SIZE x SIZE by repeating pixels (pixel art stays
// sharp) and writes the pixels, rows top first, 4 bytes each (R, G, B, A), as the
// program's icon image (ProgramIcon.h).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

bool ReadImage(const char* path, Image* image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path))
        return false;
    png.format = PNG_FORMAT_RGBA;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return image->width > 0 && image->height > 0;
}

// Nearest pixel of the source for each icon pixel.
std::vector<uint8_t> Scale(const Image& image, int size)
{
    std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = x * image.width / size;
            const int sy = y * image.height / size;
            for (int c = 0; c < 4; ++c)
                out[(static_cast<size_t>(y) * size + x) * 4 + c] =
                    image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4 + c];
        }
    }
    return out;
}

bool WriteSource(const char* path, const std::vector<uint8_t>& pixels, int size, const char* source)
{
    FILE* out = std::fopen(path, "w");
    if (!out)
        return false;
    std::fprintf(out, "// Made by makeicon from %s: do not edit.\n#include \"ProgramIcon.h\"\n\nnamespace {\n\n"
                      "const uint8_t kPixels[] = {",
                 source);
    for (size_t i = 0; i < pixels.size(); ++i)
        std::fprintf(out, "%s%u,", i % 16 == 0 ? "\n    " : " ", pixels[i]);
    std::fprintf(out, "\n};\n\n} // namespace\n\nconst ProgramIconImage ProgramIcon = {%d, %d, kPixels};\n", size,
                 size);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::string(argv[3]) != "-o") {
        std::fprintf(stderr, "usage: makeicon IMAGE.png SIZE -o OUT.cpp\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    Image image;
    if (size < 1 || size > 256 || !ReadImage(argv[1], &image)) {
        std::fprintf(stderr, "makeicon: cannot read %s as an image for a %s pixel icon\n", argv[1], argv[2]);
        return 1;
    }
    if (!WriteSource(argv[4], Scale(image, size), size, argv[1])) {
        std::fprintf(stderr, "makeicon: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
