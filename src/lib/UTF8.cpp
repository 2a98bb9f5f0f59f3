// Lenient UTF-8 decoding by lead byte, encoding, and the search and cut routines.
#include "UTF8.h"

#include "MemoryManager.h"
#include "StringBuilder.h"

#include <cstring>

// The lead byte alone decides how many bytes follow and which of its bits count. For C3 A9 the
// lead leaves 3, and (3 << 6) | 0x29 is 233.
uint32_t UTF8_DecodeChar(const char*& p)
{
    const auto* s = reinterpret_cast<const uint8_t*>(p);
    const uint32_t lead = s[0];
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    int32_t extra;
    uint32_t c;
    // This test must come first: F0 to F7 also have bit 0x20 set and would otherwise be taken for
    // three-byte leads. A stray continuation byte falls into one of the two branches below.
    if (lead >= 0xF0 && lead <= 0xF7) {
        extra = 3;
        c = lead & 7;
    } else if ((lead & 0x20) == 0) {
        extra = 1;
        c = lead & 31;
    } else {
        extra = 2;
        c = lead & 15;
    }
    int32_t i = 1;
    // Stops at a zero byte, so a cut sequence yields a value from the bytes present and p rests on
    // the terminator. The counter starts at 1 for the lead, so it ends as the number of bytes
    // consumed.
    for (; i <= extra && s[i] != 0; ++i)
        c = (c << 6) | (s[i] & 63);
    p += i;
    return c;
}

// The limits must stay in step with the branches of UTF8_EncodeChar, or space measured here would
// not fit what is written there.
int32_t UTF8_EncodedSize(uint32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The caller must leave room for up to 4 bytes. Each branch puts the top bits in the lead and 6
// bits in each following byte: 0x20AC becomes E2 82 AC.
void UTF8_EncodeChar(char*& p, uint32_t c)
{
    auto* out = reinterpret_cast<uint8_t*>(p);
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        p += 1;
    } else if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 + (c >> 6 & 31));
        out[1] = static_cast<uint8_t>(0x80 + (c & 63));
        p += 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 + (c >> 12 & 15));
        out[1] = static_cast<uint8_t>(0x80 + (c >> 6 & 63));
        out[2] = static_cast<uint8_t>(0x80 + (c & 63));
        p += 3;
    } else {
        // The mask keeps 3 bits for the lead, so bits above the lowest 21 of c are dropped.
        out[0] = static_cast<uint8_t>(0xF0 + (c >> 18 & 7));
        out[1] = static_cast<uint8_t>(0x80 + (c >> 12 & 63));
        out[2] = static_cast<uint8_t>(0x80 + (c >> 6 & 63));
        out[3] = static_cast<uint8_t>(0x80 + (c & 63));
        p += 4;
    }
}

int32_t UTF8_Length(const char* text)
{
    int32_t n = 0;
    if (!text)
        return 0;
    while (*text) {
        UTF8_DecodeChar(text);
        ++n;
    }
    return n;
}

// Walks from the start, since characters differ in size. An index of 0 or below returns text
// itself, and the text must not be null.
const char* UTF8_CharPointer(const char* text, int32_t index)
{
    while (index > 0 && *text) {
        UTF8_DecodeChar(text);
        --index;
    }
    return text;
}

namespace {

// The code point at p without passing a terminator.
uint32_t NextOrZero(const char*& p)
{
    // At the end it keeps answering 0 without moving, so the comparison loops can go on reading a
    // text that is shorter than the other.
    return *p ? UTF8_DecodeChar(p) : 0;
}

uint32_t AsciiLower(uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

} // namespace

// Both texts advance together, one code point each. With n of 0 or below nothing is read and the
// texts count as equal.
int32_t UTF8_StrNCmp(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t ca = NextOrZero(a);
        const uint32_t cb = NextOrZero(b);
        if (ca != cb)
            return static_cast<int32_t>(ca - cb);
        // Both texts have ended together here, so there is nothing left to compare even if n is
        // larger.
        if (ca == 0)
            return 0;
    }
    return 0;
}

// Only A to Z are folded, so "É" and "é" count as different.
int32_t UTF8_StrICmp(const char* a, const char* b)
{
    for (;;) {
        const uint32_t ca = NextOrZero(a);
        const uint32_t cb = NextOrZero(b);
        if (AsciiLower(ca) != AsciiLower(cb))
            return static_cast<int32_t>(ca - cb);
        if (ca == 0)
            return 0;
    }
}

const char* UTF8_StrStr(const char* haystack, const char* needle)
{
    // Checked before the haystack, so an empty needle returns the haystack even when that is empty
    // or null.
    if (!needle || !*needle)
        return haystack;
    if (!haystack || !*haystack)
        return nullptr;
    const int32_t n = UTF8_Length(needle);
    for (const char* p = haystack; *p; UTF8_DecodeChar(p)) {
        if (UTF8_StrNCmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

// An empty needle gives -1 here, where UTF8_StrStr reports a match. UTF8_ReplaceString relies on
// this: with an empty find text it copies the rest and stops instead of matching forever at the
// same place.
int32_t UTF8_IndexOf(const char* needle, const char* haystack)
{
    if (!needle || !*needle || !haystack || !*haystack)
        return -1;
    const int32_t n = UTF8_Length(needle);
    int32_t index = 0;
    for (const char* p = haystack; *p; UTF8_DecodeChar(p), ++index) {
        if (UTF8_StrNCmp(p, needle, n) == 0)
            return index;
    }
    return -1;
}

const char* UTF8_FindLastOfTwo(const char* text, uint32_t c1, uint32_t c2)
{
    const char* last = nullptr;
    if (!text)
        return nullptr;
    while (*text) {
        // Decoding moves text, so the start of the character must be kept beforehand to be
        // returned.
        const char* at = text;
        const uint32_t c = UTF8_DecodeChar(text);
        if (c == c1 || c == c2)
            last = at;
    }
    return last;
}

namespace {

// Copies n bytes that need not end in a terminator and adds one, so n counts the text alone.
char* CopyBytes(const char* begin, size_t n)
{
    auto* block = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(block, begin, n);
    block[n] = 0;
    return block;
}

} // namespace

// The old result is freed before text is read, so text must not point into it.
void UTF8_SubString(char*& result, const char* text, int32_t start, int32_t count)
{
    MEM_FREE(result);
    result = nullptr;
    if (!text || start < 0 || count < 1) {
        result = CopyBytes("", 0);
        return;
    }
    const char* begin = UTF8_CharPointer(text, start);
    // Counted from begin, not from the start of the text. It stops at the terminator, so "abc"
    // with start 1 and count 9 gives "bc".
    const char* end = UTF8_CharPointer(begin, count);
    result = CopyBytes(begin, static_cast<size_t>(end - begin));
}

void AppendToAllocatedString(char*& owned, const char* text)
{
    const size_t a = owned ? std::strlen(owned) : 0;
    const size_t b = text ? std::strlen(text) : 0;
    auto* block = static_cast<char*>(MEM_ALLOC(a + b + 1));
    if (a)
        std::memcpy(block, owned, a);
    if (b)
        std::memcpy(block + a, text, b);
    block[a + b] = 0;
    // Freed only after both copies are made, so text may point into the old block.
    MEM_FREE(owned);
    owned = block;
}

// Copies the stretch before each match, then the replacement, and resumes after the match in the
// source. Replacing every "X" in "aXbX" by "XX" gives "aXXbXX", and the new "XX" is not looked at
// again.
void UTF8_ReplaceString(char*& result, const char* text, const char* find, const char* replacement, bool all)
{
    StringBuilder out;
    bool produced = false;
    const int32_t findLength = UTF8_Length(find);
    const char* rest = text ? text : "";
    while (*rest) {
        const int32_t at = UTF8_IndexOf(find, rest);
        if (at < 0) {
            out.Append(rest);
            produced = true;
            break;
        }
        const char* match = UTF8_CharPointer(rest, at);
        out.AppendBytes(rest, static_cast<size_t>(match - rest));
        out.Append(replacement);
        produced = true;
        // Skips as many characters as find has, counted from the match. When the match ends the
        // text, rest is at the terminator and the loop ends.
        rest = UTF8_CharPointer(match, findLength);
        if (!all) {
            out.Append(rest);
            break;
        }
    }
    MEM_FREE(result);
    // Still false only when the loop never ran, that is, for a null or empty text. The result is
    // then an empty block of its own, never null.
    if (!produced) {
        result = CopyBytes(text ? text : "", text ? std::strlen(text) : 0);
        return;
    }
    result = out.Release();
}

void UTF8_DeleteChars(char*& text, int32_t index, int32_t count)
{
    if (!text || count < 1)
        return;
    const int32_t length = UTF8_Length(text);
    const int32_t s = index - 1;
    if (s < 0 || s >= length)
        return;
    // Compared by subtraction, so a huge count cannot overflow: deleting 10 from index 4 of
    // "hello" has s at 3 and removes 2.
    const int32_t removed = length - s < count ? length - s : count;
    char* from = const_cast<char*>(UTF8_CharPointer(text, s));
    const char* after = UTF8_CharPointer(from, removed);
    // The two ranges can overlap, hence memmove. The extra byte carries the terminator along, and
    // the block keeps its size.
    std::memmove(from, after, std::strlen(after) + 1);
}
