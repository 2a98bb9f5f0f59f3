// UTF-8 to UTF-16 and back, by the runtime's own reading of UTF-8.
#include "JSUtf16.h"

#include "JSWhiteSpace.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>

namespace {

// Converts text between UTF-8 and UTF-16 through one code-point reader, so counting, filling and
// indexing agree on how the bytes are read. DecodeUnits turns a code point into one unit or a
// surrogate pair and hands it to a callback; the constructor runs it twice, first to count and
// then to fill. ToUTF8 joins pairs again and encodes them with PutCodePoint, while UTF8_UnitAt
// walks the bytes directly and builds no array.
template <class Emit>
void DecodeUnits(const char* text, Emit emit)
{
    UTF8Reader reader{text ? text : "", 0};
    while (const uint32_t c = UTF8_ReadCodePoint(&reader)) {
        if (c >= 0x10000) {
            emit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            emit(static_cast<char16_t>(c));
        }
    }
}

// Writes one to four bytes and answers the position after them; the caller provides the room and
// the terminator.
char* PutCodePoint(char* out, uint32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | ((c >> 18) & 7));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool IsHigh(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLow(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

C_UTF16String::C_UTF16String(const char* text)
{
    int32_t count = 0;
    DecodeUnits(text, [&count](char16_t) { ++count; });
    length = count;
    if (count == 0)
        return;
    // The second pass decodes the same text, so it yields exactly count units and cannot run past
    // the block.
    auto* block = static_cast<char16_t*>(MEM_ALLOC_CLEAR(sizeof(char16_t) * static_cast<size_t>(count)));
    int32_t i = 0;
    DecodeUnits(text, [block, &i](char16_t unit) { block[i++] = unit; });
    units = block;
}

C_UTF16String::~C_UTF16String()
{
    MEM_FREE(const_cast<char16_t*>(units));
}

int32_t C_UTF16String::IndexOf(const C_UTF16String& needle, int32_t start) const
{
    if (start < 0)
        start = 0;
    // An empty needle matches where the search starts, clamped to the end: start 9 in a text of 4
    // units answers 4.
    if (needle.length == 0)
        return start < length ? start : length;
    if (start >= length)
        return -1;
    for (int32_t p = start; p + needle.length <= length; ++p)
        if (std::memcmp(units + p, needle.units, sizeof(char16_t) * static_cast<size_t>(needle.length)) == 0)
            return p;
    return -1;
}

void C_UTF16String::ToUTF8(ScriptValue* result, int32_t start, int32_t count) const
{
    if (start < 0)
        start = 0;
    if (count > length - start)
        count = length - start;
    // This clamp comes last because a start past the end has just made count negative.
    if (count < 0)
        count = 0;
    // A unit takes at most three bytes and a pair four, so this has room to spare. The loop writes
    // no terminator; the cleared block supplies it.
    auto* text = static_cast<char*>(MEM_ALLOC_CLEAR(6 * static_cast<size_t>(count) + 1));
    char* out = text;
    const int32_t end = start + count;
    for (int32_t i = start; i < end; ++i) {
        uint32_t c = units[i];
        // A pair counts only when both halves lie inside the range; a high surrogate as the last
        // unit is encoded on its own.
        if (IsHigh(c) && i + 1 < end) {
            const uint32_t next = units[i + 1];
            if (IsLow(next)) {
                // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                continue; // the high surrogate vanishes; the next unit stands for itself
            }
        }
        out = PutCodePoint(out, c);
    }
    AssignCString(result, text);
    MEM_FREE(text);
}

// Walks from the start of the text on each call, so the cost grows with the index. Both halves of
// a pair report the same byte position in after.
uint32_t UTF8_UnitAt(const ScriptValue* value, int32_t index, int32_t* after)
{
    UTF8Reader reader{ValueStringOrEmpty(value), 0};
    for (int32_t i = 0;;) {
        const uint32_t c = UTF8_ReadCodePoint(&reader);
        if (c == 0)
            break;
        const int32_t units = c >= 0x10000 ? 2 : 1;
        if (index < i + units) {
            if (after)
                *after = reader.position;
            if (units == 1)
                return c;
            return index == i ? 0xD800 + ((c - 0x10000) >> 10) : 0xDC00 + (c & 0x3FF);
        }
        i += units;
    }
    if (after)
        *after = reader.position;
    return 0;
}

uint32_t UTF8_ReadCodePoint(UTF8Reader* reader)
{
    const char* at = reader->text + reader->position;
    if (*at == '\0')
        return 0;
    int used = 0;
    const uint32_t c = JS_ReadCodePoint(at, &used);
    reader->position += used;
    return c;
}

void CStr_AppendChar(char* buffer, char c)
{
    const size_t end = std::strlen(buffer);
    buffer[end] = c;
    buffer[end + 1] = '\0';
}

void CStr_Append(char* buffer, const char* text)
{
    if (text)
        std::strcat(buffer, text);
}
