// White space by the script rules, from a range table of the Unicode 8.0 data.
#include "JSWhiteSpace.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

constexpr CodePointRange kWhiteSpaceRanges[] = {
#include "JSWhiteSpaceRanges.inc"
};

} // namespace

bool JS_IsWhiteSpace(uint32_t codePoint)
{
    switch (codePoint) {
    case 9: case 10: case 11: case 12: case 13: case 32: case 160: case 0x2028:
        return true;
    default:
        break;
    }
    // The switch has settled everything up to 160, so the table only answers from 161 on.
    if (codePoint < 161 || codePoint > 0x10FFFF)
        return false;
    // The search needs the ranges in ascending order. It stops at the first one starting past the
    // code point, so only the range before it can match; at the beginning there is none.
    const auto* range = std::upper_bound(std::begin(kWhiteSpaceRanges), std::end(kWhiteSpaceRanges), codePoint,
                                         [](uint32_t cp, const CodePointRange& r) { return cp < r.first; });
    return range != std::begin(kWhiteSpaceRanges) && codePoint <= range[-1].last;
}

uint32_t JS_ReadCodePoint(const char* text, int* length)
{
    const auto lead = static_cast<uint8_t>(text[0]);
    int extra = 0;
    uint32_t codePoint = lead;
    if (lead >= 0xC0 && lead <= 0xDF) {
        extra = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        extra = 3;
        codePoint = lead & 0x07;
    }
    int used = 1;
    // A NUL stops the loop uncounted: E2 80 00 gives length 2.
    for (; used <= extra; ++used) {
        if (text[used] == '\0')
            break;
        // Each byte adds six bits: C2 A0 starts as 2, then (2 << 6) | 0x20 makes 0xA0.
        codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[used]) & 0x3F);
    }
    *length = used;
    return codePoint;
}

const char* JS_SkipWhiteSpace(const char* text)
{
    // Every pass advances at least one byte and never over the NUL.
    while (*text) {
        int length;
        if (!JS_IsWhiteSpace(JS_ReadCodePoint(text, &length)))
            break;
        text += length;
    }
    return text;
}
