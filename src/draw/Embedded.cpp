// The embedded block, built on first use: the particle shapes are drawn here as
// white with an alpha shape; the glyph sheet is decoded from the built-in PNG.
#include "Embedded.h"

#include "BuiltinImages.h"
#include "GPUTexture.h"
#include "PNGImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kShape = 64;
constexpr size_t kHeader = 4 + 8 * kEmbeddedCount;

const uint8_t* g_block = nullptr;
size_t g_size = 0;
bool g_onFirstUse = false; // registered by the module: made when first asked for

// A repeatable value in [0, 1) for a lattice point.
double Hash(int x, int y, int seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFFFF) / 16777216.0;
}

// Smooth lattice noise over cells of the given size.
double Noise(double x, double y, int cell, int seed)
{
    const double fx = x / cell;
    const double fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    const double tx = fx - ix;
    const double ty = fy - iy;
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = Hash(ix, iy, seed) * (1 - sx) + Hash(ix + 1, iy, seed) * sx;
    const double bottom = Hash(ix, iy + 1, seed) * (1 - sx) + Hash(ix + 1, iy + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

double Clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Coverage of shape n at the pixel centre (x, y) of a 64 x 64 image.
double ShapeAlpha(int n, double x, double y)
{
    const double dx = x - 32;
    const double dy = y - 32;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double a = std::atan2(dy, dx);
    switch (n) {
    case 1: // pixel
        return std::fabs(dx) < 2 && std::fabs(dy) < 2 ? 1 : 0;
    case 2: // disk
        return Clamp01(30 - r);
    case 3: // square
        return std::fabs(dx) < 30 && std::fabs(dy) < 30 ? 1 : 0;
    case 4: // line
        return std::fabs(dy) < 2 && std::fabs(dx) < 31 ? 1 : 0;
    case 5: { // star
        const double edge = 12 + 18 * std::pow(std::fabs(std::cos(2.5 * a)), 3);
        return Clamp01(edge - r);
    }
    case 6: // circle
        return Clamp01(1.5 - std::fabs(r - 28));
    case 7: // ring
        return Clamp01(1 - std::fabs(r - 24) / 7);
    case 8: // sphere
        return Clamp01(1 - r / 31);
    case 9: // flare
        return Clamp01(std::pow(Clamp01(1 - r / 31), 3) + Clamp01(1 - std::fabs(dx) / 1.5) * Clamp01(1 - r / 31) +
                       Clamp01(1 - std::fabs(dy) / 1.5) * Clamp01(1 - r / 31));
    case 10: // spark
        return Clamp01((Clamp01(1 - std::fabs(dx) / 1.2) + Clamp01(1 - std::fabs(dy) / 1.2)) * Clamp01(1 - r / 30));
    case 11: // explosion
        return Clamp01((1 - r / 30) * 1.6 * (0.4 + 0.6 * Noise(x, y, 6, 11)));
    case 12: // cloud
        return Clamp01((1 - r / 31) * 2 * Noise(x, y, 12, 12));
    case 13: // smoke
        return Clamp01((1 - r / 31) * (0.5 + Noise(x, y, 20, 13)) * 0.8);
    case 14: { // snow: six arms
        double best = 0;
        for (int k = 0; k < 6; ++k) {
            const double t = k * 3.14159265358979 / 3;
            const double along = dx * std::cos(t) + dy * std::sin(t);
            const double across = -dx * std::sin(t) + dy * std::cos(t);
            if (along > 0 && along < 29)
                best = std::max(best, Clamp01(1.5 - std::fabs(across)));
        }
        return std::max(best, Clamp01(3 - r));
    }
    default:
        return 0;
    }
}

void AppendRawHeader(std::vector<uint8_t>& out, uint32_t width, uint32_t height)
{
    const uint32_t words[3] = {width, height, 0};
    out.insert(out.end(), {'R', 'A', 'W', ' '});
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    out.insert(out.end(), bytes, bytes + sizeof words);
}

std::vector<uint8_t> ShapeEntry(int n)
{
    std::vector<uint8_t> out;
    AppendRawHeader(out, kShape, kShape);
    for (int y = 0; y < kShape; ++y) {
        for (int x = 0; x < kShape; ++x) {
            const double alpha = ShapeAlpha(n, x + 0.5, y + 0.5);
            out.insert(out.end(), {255, 255, 255, static_cast<uint8_t>(std::lround(Clamp01(alpha) * 255))});
        }
    }
    return out;
}

std::vector<uint8_t> GlyphSheetEntry()
{
    const BuiltinBytes png = BuiltinImages_DebugFontPng();
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = ReadPNGFromMemory(png.data, png.size, &width, &height, false);
    std::vector<uint8_t> out;
    AppendRawHeader(out, 256, 128);
    out.resize(out.size() + 256 * 128 * 4, 0);
    if (pixels && width == 256 && height == 128)
        std::memcpy(out.data() + 16, pixels, 256 * 128 * 4);
    PNG_FreeImage(pixels);
    return out;
}

std::vector<uint8_t> MakeBlock()
{
    std::vector<std::vector<uint8_t>> entries;
    entries.push_back(ShapeEntry(1));
    for (int n = 1; n <= 14; ++n)
        entries.push_back(ShapeEntry(n));
    entries.push_back(GlyphSheetEntry());
    for (const BuiltinBytes& png : {BuiltinImages_SplashSquare(), BuiltinImages_SplashWide()})
        entries.emplace_back(png.data, png.data + png.size);
    std::vector<uint8_t> block(kHeader);
    const int32_t count = kEmbeddedCount;
    std::memcpy(block.data(), &count, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t pair[2] = {static_cast<uint32_t>(entries[i].size()), static_cast<uint32_t>(block.size())};
        std::memcpy(block.data() + 4 + 8 * i, pair, 8);
        block.insert(block.end(), entries[i].begin(), entries[i].end());
    }
    return block;
}

uint32_t Word(const uint8_t* block, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, block + at, 4);
    return value;
}

} // namespace

const uint8_t* Embedded_Block()
{
    // Made once; the program keeps it to the end (textures point into it).
    static const std::vector<uint8_t>* block = new std::vector<uint8_t>(MakeBlock());
    return block->data();
}

namespace {

// Making the block draws fourteen shapes and decodes a PNG: a program that never
// asks for an entry never pays for it.
void MakeOnFirstUse()
{
    if (!g_block && g_onFirstUse)
        Embedded_Init(Embedded_Block());
}

} // namespace

void Embedded_InitOnFirstUse()
{
    g_block = nullptr;
    g_size = 0;
    g_onFirstUse = true;
}

void Embedded_Init(const uint8_t* block)
{
    g_onFirstUse = false;
    g_block = block;
    g_size = 0;
    if (!block)
        return;
    // The whole extent, header and table included: the entry sizes alone fall short
    // of the last entry's end by the header.
    size_t end = kHeader;
    for (int32_t i = 0; i < kEmbeddedCount; ++i)
        end = std::max<size_t>(end, size_t{Word(block, 8 + 8 * i)} + Word(block, 4 + 8 * i));
    g_size = end;
}

bool Embedded_Entry(int32_t n, const uint8_t** data, uint32_t* size)
{
    MakeOnFirstUse();
    if (!g_block || n < 0 || n >= kEmbeddedCount)
        return false;
    *size = Word(g_block, 4 + 8 * static_cast<size_t>(n));
    *data = g_block + Word(g_block, 8 + 8 * static_cast<size_t>(n));
    return true;
}

bool Embedded_Contains(const void* pointer)
{
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const auto start = reinterpret_cast<uintptr_t>(g_block);
    return g_block && address >= start && address - start < g_size;
}

size_t Embedded_Size()
{
    MakeOnFirstUse();
    return g_size;
}

GPUTexture* Embedded_LoadTexture(int32_t n)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!Embedded_Entry(n, &data, &size))
        return nullptr;
    GPUTextureReport report;
    return GPUTexture_Create(data, size, &report, 0, false);
}
