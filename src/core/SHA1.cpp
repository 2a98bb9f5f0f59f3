// SHA-1 after the RFC 3174 reference code.
#include "SHA1.h"

#include <cstring>

namespace {

// Hashes a byte stream in 64-byte blocks. SHA1Input gathers bytes in the context and runs
// ProcessBlock on each block it fills, which folds the block into the five hash words; SHA1Result
// pads what remains, once, and leaves the digest in those words. A context needs SHA1Reset before
// its first input and again before another message.
constexpr uint32_t RotateLeft(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

void ProcessBlock(SHA1Context* context)
{
    static constexpr uint32_t kRoundConstant[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    const uint8_t* b = context->block;
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(b[4 * t]) << 24 | uint32_t(b[4 * t + 1]) << 16 | uint32_t(b[4 * t + 2]) << 8 | b[4 * t + 3];
    for (int t = 16; t < 80; ++t)
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = context->hash[0], bb = context->hash[1], c = context->hash[2], d = context->hash[3],
             e = context->hash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (bb & c) | (~bb & d);
        else if (t < 40 || t >= 60)
            f = bb ^ c ^ d;
        else
            f = (bb & c) | (bb & d) | (c & d);
        // Integer division changes the constant every 20 rounds: t = 59 takes entry 2, t = 60
        // entry 3.
        const uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + kRoundConstant[t / 20];
        e = d;
        d = c;
        c = RotateLeft(bb, 30);
        bb = a;
        a = temp;
    }
    context->hash[0] += a;
    context->hash[1] += bb;
    context->hash[2] += c;
    context->hash[3] += d;
    context->hash[4] += e;
    context->blockIndex = 0;
}

// Pads to a whole block holding the 64-bit bit count at its end.
void PadMessage(SHA1Context* context)
{
    // There is room for the marker: SHA1Input empties a block as soon as it fills, so at most 63
    // bytes wait here.
    context->block[context->blockIndex++] = 0x80;
    // The bit count needs bytes 56 to 63. With 55 bytes waiting the marker makes 56 and all fits;
    // with 56 it makes 57, so this block goes out zero-filled and the count gets another, starting
    // from the index ProcessBlock set back to 0.
    if (context->blockIndex > 56) {
        std::memset(context->block + context->blockIndex, 0, 64 - context->blockIndex);
        ProcessBlock(context);
    }
    std::memset(context->block + context->blockIndex, 0, 56 - context->blockIndex);
    for (int i = 0; i < 4; ++i) {
        context->block[56 + i] = static_cast<uint8_t>(context->lengthHigh >> (24 - 8 * i));
        context->block[60 + i] = static_cast<uint8_t>(context->lengthLow >> (24 - 8 * i));
    }
    ProcessBlock(context);
}

} // namespace

void SHA1Reset(SHA1Context* context)
{
    context->lengthLow = context->lengthHigh = 0;
    context->blockIndex = 0;
    context->hash[0] = 0x67452301;
    context->hash[1] = 0xEFCDAB89;
    context->hash[2] = 0x98BADCFE;
    context->hash[3] = 0x10325476;
    context->hash[4] = 0xC3D2E1F0;
    context->computed = 0;
    context->corrupted = 0;
}

void SHA1Input(SHA1Context* context, const void* data, uint32_t length)
{
    if (length == 0)
        return;
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length-- > 0 && !context->corrupted) {
        context->block[context->blockIndex++] = *bytes++;
        context->lengthLow += 8;
        // The low word grows in steps of 8, so it wraps to exactly 0, and that is the moment to
        // carry.
        if (context->lengthLow == 0 && ++context->lengthHigh == 0)
            context->corrupted = 1; // more than 2^64 bits
        if (context->blockIndex == 64)
            ProcessBlock(context);
    }
}

int SHA1Result(SHA1Context* context)
{
    if (context->corrupted)
        return 0;
    // A repeated call skips the padding, which would change the digest, and answers 1 again.
    if (!context->computed) {
        PadMessage(context);
        std::memset(context->block, 0, sizeof context->block);
        context->lengthLow = context->lengthHigh = 0;
        context->computed = 1;
    }
    return 1;
}
