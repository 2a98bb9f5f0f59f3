// MurmurHash3 (x86, 32-bit) after Austin Appleby's public-domain reference.
#include "Hash.h"

#include <cstring>

namespace {

// Turns a byte range or a C string into a 32-bit hash. Whole four-byte blocks are mixed into h one
// after another, then up to three tail bytes, then the length, and FinalMix spreads the result
// over all bits. TailWord reads both blocks and tail byte by byte, so the data needs no alignment.
constexpr uint32_t kC1 = 0xCC9E2D51u;
constexpr uint32_t kC2 = 0x1B873593u;

constexpr uint32_t RotateLeft(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

constexpr uint32_t MixKey(uint32_t k)
{
    k *= kC1;
    k = RotateLeft(k, 15);
    return k * kC2;
}

constexpr uint32_t FinalMix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The tail's bytes, little-endian, as the reference reads them.
uint32_t TailWord(const uint8_t* tail, size_t count)
{
    uint32_t k = 0;
    // Running from the last byte down leaves tail[0] in the lowest bits: the bytes 01 02 03 give
    // 0x030201.
    for (size_t i = count; i-- > 0;)
        k = (k << 8) | tail[i];
    return k;
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = TailWord(bytes + 4 * i, 4);
        h ^= MixKey(k);
        h = RotateLeft(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    if (size_t rest = length & 3)
        h ^= MixKey(TailWord(bytes + 4 * blocks, rest));
    h ^= static_cast<uint32_t>(length);
    return FinalMix(h);
}

uint32_t Hash_String(const char* text)
{
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

int Hash_StringEquals(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0 ? 1 : 0;
}
