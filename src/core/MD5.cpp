// MD5 over 64-byte blocks; words are read and written little-endian byte by byte
// so the code does not depend on the machine's byte order or alignment.
#include "MD5.h"

#include <cstring>

namespace {

// Bytes 01 02 03 04 give 0x04030201. Each byte is widened to unsigned first, because shifting a
// promoted int left by 24 could reach its sign bit.
uint32_t LoadLE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// r must be 1 to 31, since a shift by 32 is undefined; the kShift amounts run from 4 to 23.
constexpr uint32_t RotateLeft(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

void Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        // f mixes the three words other than a, and g picks the message word. Each round visits
        // all 16 words in its own order: round 1 starts at i = 16 with (5 * 16 + 1) & 15 = 1, then
        // 6, then 11.
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        // Computed before the words move along, because it needs the old a.
        const uint32_t rotated = RotateLeft(a + f + kSine[i] + x[g], kShift[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5Init(MD5Context* context)
{
    context->bits[0] = context->bits[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5Context* context, const void* data, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Bytes left waiting in the buffer by earlier calls; read before bits[0] changes below.
    uint32_t used = (context->bits[0] >> 3) & 63;
    const uint32_t low = context->bits[0] + (length << 3);
    // A sum smaller than the old low word has wrapped, so one carries into the high word.
    if (low < context->bits[0])
        ++context->bits[1];
    context->bits[0] = low;
    // The three bits that length << 3 drops: a length of 0x20000000 adds 0 to the low word and 1
    // here.
    context->bits[1] += length >> 29;

    while (length > 0) {
        const uint32_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(context->in + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        if (used == 64) {
            Transform(context->state, context->in);
            used = 0;
        }
    }
}

void MD5Final(MD5Context* context)
{
    // The length is saved first because the padding also goes through MD5Update, which counts it.
    uint8_t lengthBytes[8];
    StoreLE(lengthBytes, context->bits[0]);
    StoreLE(lengthBytes + 4, context->bits[1]);
    const uint32_t used = (context->bits[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, with at least the 0x80 byte: used 55 gives 1, used 56 gives 64.
    const uint32_t padding = used < 56 ? 56 - used : 120 - used;
    static const uint8_t kPad[64] = {0x80};
    MD5Update(context, kPad, padding);
    // These 8 bytes fill the block exactly, so the last Transform runs before the state is read.
    MD5Update(context, lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        StoreLE(context->digest + 4 * i, context->state[i]);
}
