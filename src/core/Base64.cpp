// Base64 encoding and the engine's lenient decoding.
#include "Base64.h"

#include <cstring>

namespace {

// Converts between bytes and Base64 text, three bytes to four characters at a time. Decoding
// gathers sextets until a group is full or the text stops, and StoreGroup writes the bytes within
// the room left.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, -1 for anything else ("=" included).
int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Writes the bytes of a group of count (2..4) sextets while room remains.
void StoreGroup(const int* sextets, int count, uint8_t* out, int32_t& stored, int32_t room)
{
    const uint32_t bits = uint32_t(sextets[0]) << 18 | uint32_t(sextets[1]) << 12 | uint32_t(sextets[2]) << 6
                          | uint32_t(sextets[3]);
    // Each group yields one byte fewer than its sextets: "TQ" holds 12 bits, of which the top 8
    // make "M" and the other 4 are dropped.
    for (int i = 0; i < count - 1 && stored < room; ++i)
        out[stored++] = static_cast<uint8_t>(bits >> (16 - 8 * i));
}

} // namespace

void Base64Encode(const void* data, int32_t length, char* out)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < length; i += 3) {
        const int32_t left = length - i;
        // The tests on left keep the reads inside the data; two bytes "Ma" become "TWE=".
        const uint32_t group = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0)
                               | (left > 2 ? uint32_t(bytes[i + 2]) : 0);
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = left > 2 ? kAlphabet[group & 63] : '=';
    }
    *out = '\0';
}

int32_t Base64Decode(const char* text, int32_t capacity, uint8_t* out, bool terminate)
{
    // With terminate and a capacity of 0 the room is -1, so neither a byte nor the zero is
    // written.
    const int32_t room = terminate ? capacity - 1 : capacity;
    int32_t stored = 0;
    int sextets[4] = {};
    int count = 0;
    for (const char* p = text; *p; ++p) {
        const int value = SextetOf(*p);
        if (value < 0)
            break;
        sextets[count++] = value;
        if (count == 4) {
            StoreGroup(sextets, 4, out, stored, room);
            count = 0;
        }
    }
    // A single leftover sextet is only 6 bits, too few for a byte, and is dropped.
    if (count >= 2) {
        for (int i = count; i < 4; ++i)
            sextets[i] = 0;
        StoreGroup(sextets, count, out, stored, room);
    }
    if (terminate && stored < capacity)
        out[stored] = 0;
    return stored;
}

int32_t Base64DecodedLength(const char* text)
{
    const auto n = static_cast<int32_t>(std::strlen(text));
    // Without this exit g would be -4 and the loop would read before the text.
    if (n == 0)
        return 0;
    // The start of the last group, full or not. "TWFuTQ==" gives g = 4 and a tail of 1, so 3 + 1 =
    // 4 bytes.
    const int32_t g = ((n + 3) & ~3) - 4;
    int32_t tail = 0;
    for (int32_t i = g + 1; i < n && SextetOf(text[i]) >= 0; ++i)
        ++tail;
    return 3 * g / 4 + tail;
}
