// Source lines for stepping and error reports.
#include "VMSource.h"

#include "MemoryManager.h"
#include "RefString.h"
#include "VMBuffer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Includes the terminator, so a line's text can take at most 255 bytes.
constexpr size_t kLineTextSize = 256;
// The next VM_SourceLineText call overwrites this text, so a caller that needs it longer must copy
// it.
char g_lineText[kLineTextSize];

// The lead byte alone gives the length, and a stray continuation byte counts as one. Clamping to
// left keeps a sequence cut off by the end of the text from stepping past it: a lead of 0xE2 with
// two bytes left gives 2, not 3.
size_t CodePointLength(const char* at, size_t left)
{
    const auto lead = static_cast<unsigned char>(*at);
    size_t length = 1;
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    return length < left ? length : left;
}

size_t CountCodePoints(const char* text, size_t length)
{
    size_t count = 0;
    for (size_t at = 0; at < length; at += CodePointLength(text + at, length - at))
        ++count;
    return count;
}

// "#line NAME NUMBER" at text: the number, and the name into fileName when asked.
bool ReadDirective(const char* text, int32_t* number, char** fileName)
{
    static constexpr char kDirective[] = "#line ";
    if (std::strncmp(text, kDirective, sizeof kDirective - 1) != 0)
        return false;
    // sizeof counts the terminator, so the name starts six characters in.
    const char* name = text + sizeof kDirective - 1;
    const char* nameEnd = name;
    while (*nameEnd && !std::isspace(static_cast<unsigned char>(*nameEnd)))
        ++nameEnd;
    const char* digits = nameEnd;
    while (*digits == ' ' || *digits == '\t')
        ++digits;
    *number = static_cast<int32_t>(std::strtol(digits, nullptr, 10));
    if (fileName) {
        const size_t length = static_cast<size_t>(nameEnd - name);
        *fileName = static_cast<char*>(MEM_ALLOC(length + 1));
        std::memcpy(*fileName, name, length);
        (*fileName)[length] = '\0';
    }
    return true;
}

} // namespace

const VMLineEntry* VM_FindLineEntry(const VMBuffer* table, int32_t offset)
{
    // Requiring room for one whole entry is what makes the read of entries[0] below valid.
    if (!table || !table->code || table->size < static_cast<int32_t>(sizeof(VMLineEntry)))
        return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(table->code);
    const int32_t count = table->size / static_cast<int32_t>(sizeof(VMLineEntry));
    if (entries[0].codeOffset > offset)
        return nullptr;
    // The scan stops at the first entry beyond offset, so it relies on ascending code offsets.
    // With entries at 0, 8 and 20, offset 12 finds the one at 8.
    int32_t found = 0;
    for (int32_t i = 1; i < count && entries[i].codeOffset <= offset; ++i)
        found = i;
    return &entries[found];
}

int32_t VM_SourceLineNumber(const VMLineEntry* entry, const char* source, char** fileName)
{
    if (!entry)
        return -1;
    if (!source)
        source = "";
    const size_t length = std::strlen(source);
    // Positions count code points while length counts bytes. A position past the byte length is
    // pulled back to length - 1, which for an empty source is -1 and leaves through the next test.
    int64_t position = entry->position;
    if (position > static_cast<int64_t>(length))
        position = static_cast<int64_t>(length) - 1;
    if (position < 0)
        return -1;
    if (position == 0)
        return 1;
    int32_t newlines = 0;
    size_t at = 0;
    for (int64_t walked = 0; walked < position && at < length; ++walked) {
        if (source[at] == '\n') {
            int32_t number = 0;
            // The directive may stand at the line's start or after one blank.
            if ((at + 1 < length && ReadDirective(source + at + 1, &number, fileName)) ||
                (at + 2 < length && ReadDirective(source + at + 2, &number, fileName)))
                return newlines + number - 1;
            ++newlines;
        }
        at += CodePointLength(source + at, length - at);
    }
    return newlines + 1;
}

const char* VM_SourceLineText(const VMLineEntry* entry, const char* source)
{
    if (!entry)
        return "<unknown source line>";
    if (!source)
        source = "";
    const size_t length = std::strlen(source);
    int64_t position = entry->position;
    // The clamp is made in code points here, the unit the walk below steps in. An empty source
    // makes position -1, so neither loop runs and the text comes out empty.
    const auto points = static_cast<int64_t>(CountCodePoints(source, length));
    if (points < position)
        position = points - 1;
    size_t at = 0;
    size_t lineStart = 0;
    for (int64_t walked = 0; walked < position && at < length; ++walked) {
        if (source[at] == '\n')
            lineStart = at + 1;
        at += CodePointLength(source + at, length - at);
    }
    size_t written = 0;
    for (at = lineStart; at < length && source[at] != '\n';) {
        const size_t step = CodePointLength(source + at, length - at);
        // Testing the whole step before copying means that a long line is cut between characters,
        // never inside one, with a byte left for the terminator.
        if (written + step > kLineTextSize - 1)
            break;
        std::memcpy(g_lineText + written, source + at, step);
        written += step;
        at += step;
    }
    g_lineText[written] = '\0';
    return g_lineText;
}
