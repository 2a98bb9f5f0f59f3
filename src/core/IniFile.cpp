// The INI text reader. Everything before the first "[" is ignored; a key runs to
// its "=" (line ends do not stop it), and a key whose value is missing is dropped.
// Values may be quoted with " or ' (no escapes); unquoted ones end at a line end
// or a comment ("#" or ";"), without their trailing blanks.
#include "IniFile.h"

#include "MemoryManager.h"
#include "ValueParse.h"

#include <cstring>

namespace {

// Parses INI text into linked lists of sections and keys, looks values up, changes them and writes
// everything back as text. Parser only scans: it hands fresh copies of names and values to
// AddSection and AddKey, which take them over. Both add at the head of a list, so the section read
// last receives the keys that follow, and the latest of several equal names answers lookups.
// WriteFault and QuoteFor mirror the parser's rules, so a change to how Parser skips, ends or
// trims text must be made there too.
char* CopyRange(const char* begin, size_t length)
{
    char* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, begin, length);
    copy[length] = '\0';
    return copy;
}

bool IsSpaceOrComment(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ';';
}

bool IsValueEnd(char c)
{
    return c == '\r' || c == '\n' || c == '#' || c == ';';
}

} // namespace

// Makes one pass with m_pos as the read position. The text is bounded by m_end and not by a
// terminator, so m_pos is checked against it before a character is read.
class IniFile::Parser {
public:
    Parser(IniFile& ini, const char* text, size_t length) : m_ini(ini), m_text(text), m_end(length) {}

    void Run()
    {
        if (m_end >= 3 && std::memcmp(m_text, "\xEF\xBB\xBF", 3) == 0)
            m_pos = 3;
        while (m_pos < m_end && m_text[m_pos] != '[')
            ++m_pos;
        if (m_pos < m_end)
            ReadSection();
        while (m_pos < m_end) {
            // None means either a "[" ahead, which opens the next section, or nothing left to
            // read, which ends the loop. A dropped key just goes round again, as m_pos is already
            // past its "=".
            const KeyResult result = ReadKey();
            if (result == KeyResult::None && m_pos < m_end && m_text[m_pos] == '[')
                ReadSection();
            else if (result == KeyResult::None)
                break;
        }
    }

private:
    enum class KeyResult { Read, Dropped, None };

    // At a "[": the name runs to the next "]" (or the end of the text).
    void ReadSection()
    {
        const size_t begin = ++m_pos;
        while (m_pos < m_end && m_text[m_pos] != ']')
            ++m_pos;
        m_ini.AddSection(CopyRange(m_text + begin, m_pos - begin));
        if (m_pos < m_end)
            ++m_pos;
    }

    void SkipSpaceAndComments()
    {
        while (m_pos < m_end && IsSpaceOrComment(m_text[m_pos])) {
            if (m_text[m_pos] == '#' || m_text[m_pos] == ';') {
                // Stops at the line feed without taking it, so that the outer loop counts it in
                // m_lines, which ReadKey depends on.
                while (m_pos < m_end && m_text[m_pos] != '\n')
                    ++m_pos;
                continue;
            }
            if (m_text[m_pos] == '\n')
                ++m_lines;
            ++m_pos;
        }
    }

    KeyResult ReadKey()
    {
        SkipSpaceAndComments();
        if (m_pos >= m_end || m_text[m_pos] == '[')
            return KeyResult::None;
        const size_t nameBegin = m_pos;
        const void* equals = std::memchr(m_text + m_pos, '=', m_end - m_pos);
        if (!equals) {
            m_pos = m_end;
            return KeyResult::None;
        }
        const size_t equalsAt = static_cast<size_t>(static_cast<const char*>(equals) - m_text);
        size_t nameEnd = equalsAt;
        // Takes "#" and ";" off the end as well as blanks: "speed ;=3" gives the name "speed".
        while (nameEnd > nameBegin && IsSpaceOrComment(m_text[nameEnd - 1]))
            --nameEnd;
        m_pos = equalsAt + 1;
        const int32_t linesBefore = m_lines;
        SkipSpaceAndComments();
        // The value must start on the line where the "=" stands. With "a=" on one line and "b=2"
        // on the next, the skip passes one line feed, a is dropped, and m_pos already stands at b
        // for the next call. An "a=" that ends the text passes no line feed and gets an empty
        // value.
        if (m_lines != linesBefore)
            return KeyResult::Dropped;
        char* value = ReadValue();
        m_ini.AddKey(CopyRange(m_text + nameBegin, nameEnd - nameBegin), value);
        return KeyResult::Read;
    }

    char* ReadValue()
    {
        const char quote = m_pos < m_end ? m_text[m_pos] : '\0';
        if (quote == '"' || quote == '\'') {
            const size_t begin = ++m_pos;
            while (m_pos < m_end && m_text[m_pos] != quote)
                ++m_pos;
            char* value = CopyRange(m_text + begin, m_pos - begin);
            // The rest of the line after the closing quote is thrown away. Without a closing quote
            // the value has already run to the end of the text, over any line ends.
            while (m_pos < m_end && m_text[m_pos] != '\n')
                ++m_pos;
            return value;
        }
        const size_t begin = m_pos;
        while (m_pos < m_end && !IsValueEnd(m_text[m_pos]))
            ++m_pos;
        size_t end = m_pos;
        while (end > begin && (m_text[end - 1] == ' ' || m_text[end - 1] == '\t'))
            --end;
        return CopyRange(m_text + begin, end - begin);
    }

    IniFile& m_ini;
    const char* m_text;
    size_t m_end;
    size_t m_pos = 0;
    // Counts only the line feeds passed in SkipSpaceAndComments, not those inside names or values,
    // so it serves for before-and-after comparison and not as a line number.
    int32_t m_lines = 0;
};

IniFile::~IniFile()
{
    while (IniSection* section = m_sections) {
        m_sections = section->next;
        while (IniKey* key = section->keys) {
            section->keys = key->next;
            MEM_FREE(key->name);
            MEM_FREE(key->value);
            MEM_FREE(key);
        }
        MEM_FREE(section->name);
        MEM_FREE(section);
    }
}

// Adds to what is already held: sections of a second load go in front and are found first. Only a
// null text fails; an empty one succeeds and adds nothing.
bool IniFile::LoadFromString(const char* text, size_t length)
{
    if (!text)
        return false;
    // The text is copied so that the caller's buffer may go; the parse itself
    // keeps nothing of it.
    char* copy = CopyRange(text, length);
    Parser(*this, copy, length).Run();
    MEM_FREE(copy);
    return true;
}

bool IniFile::LoadFromString(const char* text)
{
    return LoadFromString(text, text ? std::strlen(text) : 0);
}

// Takes over name, and does not look for an existing section of that name.
void IniFile::AddSection(char* name)
{
    auto* section = static_cast<IniSection*>(MEM_ALLOC_CLEAR(sizeof(IniSection)));
    section->name = name;
    section->next = m_sections;
    m_sections = section;
}

// Takes over both strings, and frees them itself when there is no section to hold them. The key
// goes into the head section, which during a parse is the one opened last.
void IniFile::AddKey(char* name, char* value)
{
    if (!m_sections) { // keys before the first section are ignored
        MEM_FREE(name);
        MEM_FREE(value);
        return;
    }
    auto* key = static_cast<IniKey*>(MEM_ALLOC_CLEAR(sizeof(IniKey)));
    key->name = name;
    key->value = value;
    key->next = m_sections->keys;
    m_sections->keys = key;
}

// Matches exactly, case included. When a name occurs twice, only the section added later is found;
// keys of the earlier one are not searched.
IniSection* IniFile::FindSection(const char* section) const
{
    if (!section)
        return nullptr;
    for (IniSection* s = m_sections; s; s = s->next) {
        if (std::strcmp(s->name, section) == 0)
            return s;
    }
    return nullptr;
}

IniKey* IniFile::GetKey(const char* section, const char* key) const
{
    IniSection* found = FindSection(section);
    if (!found || !key)
        return nullptr;
    for (IniKey* k = found->keys; k; k = k->next) {
        if (std::strcmp(k->name, key) == 0)
            return k;
    }
    return nullptr;
}

// The text still belongs to this object: it is valid until the key is set again or deleted, its
// section is deleted, or the object is destroyed. The fallback is handed back as given.
const char* IniFile::ReadString(const char* section, const char* key, const char* fallback) const
{
    const IniKey* found = GetKey(section, key);
    return found ? found->value : fallback;
}

// The fallback stands in for a missing key only; a key whose text is not a number does not bring
// it back.
int32_t IniFile::ReadInt(const char* section, const char* key, int32_t fallback) const
{
    const IniKey* found = GetKey(section, key);
    if (!found)
        return fallback;
    int32_t value = 0;
    ParseInt32String(found->value, &value);
    return value;
}

namespace {

char* CopyText(const char* text)
{
    return CopyRange(text ? text : "", text ? std::strlen(text) : 0);
}

// How a value is written: in double quotes, in single quotes when it holds a
// double quote, or bare when it holds both; 0 when no form reads back the same.
char QuoteFor(const char* value)
{
    if (!std::strchr(value, '"'))
        return '"';
    if (!std::strchr(value, '\''))
        return '\'';
    // Bare: what the reader skips before a value, ends it or trims after it may
    // not appear there, and a leading quote would make it a quoted value.
    const size_t length = std::strlen(value);
    // The value holds both quote kinds here, so length is at least 2 and the last character can be
    // read.
    if (IsSpaceOrComment(value[0]) || value[0] == '"' || value[0] == '\'' || value[length - 1] == ' ' ||
        value[length - 1] == '\t' || std::strpbrk(value, "\r\n#;"))
        return 0;
    return ' ';
}

} // namespace

// Gives null when there is no objection, otherwise a constant text that must not be freed. Null
// arguments are skipped, so a single name can be checked alone.
const char* IniFile::WriteFault(const char* section, const char* key, const char* value)
{
    if (section && std::strchr(section, ']'))
        return "a section name may not hold \"]\"";
    if (key) {
        const size_t length = std::strlen(key);
        if (std::strchr(key, '='))
            return "a key may not hold \"=\"";
        // ReadKey would skip these characters before the name, and would take a "[" for the start
        // of a section.
        if (length > 0 && (IsSpaceOrComment(key[0]) || key[0] == '['))
            return "a key may not start with a blank, a line end, \"#\", \";\" or \"[\"";
        if (length > 0 && IsSpaceOrComment(key[length - 1]))
            return "a key may not end with a blank, a line end, \"#\" or \";\"";
    }
    if (value && QuoteFor(value) == 0)
        return "a value holding both quote kinds may not start or end with a blank, start with a quote, or hold a "
               "line end, \"#\" or \";\"";
    return nullptr;
}

// Everything is checked before the first change, so a refused call leaves no empty section behind.
// A null value is accepted and stored as empty text.
bool IniFile::SetValue(const char* section, const char* key, const char* value)
{
    if (!section || !key || WriteFault(section, key, value))
        return false;
    IniSection* found = FindSection(section);
    if (!found) {
        AddSection(CopyText(section));
        // AddSection has just put the new section at the head.
        found = m_sections;
    }
    IniKey* entry = found->keys;
    while (entry && std::strcmp(entry->name, key) != 0)
        entry = entry->next;
    if (!entry) {
        entry = static_cast<IniKey*>(MEM_ALLOC_CLEAR(sizeof(IniKey)));
        entry->name = CopyText(key);
        entry->next = found->keys;
        found->keys = entry;
    }
    MEM_FREE(entry->value);
    entry->value = CopyText(value);
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* found = section && key ? FindSection(section) : nullptr;
    if (!found)
        return false;
    // link addresses the pointer that leads to the entry, so the first key and a later one are
    // unlinked by the same assignment. Only the first match goes; an older key of the same name
    // then answers lookups.
    for (IniKey** link = &found->keys; *link; link = &(*link)->next) {
        IniKey* entry = *link;
        if (std::strcmp(entry->name, key) == 0) {
            *link = entry->next;
            MEM_FREE(entry->name);
            MEM_FREE(entry->value);
            MEM_FREE(entry);
            return true;
        }
    }
    return false;
}

// Removes one section with all its keys; an older section of the same name is found from then on.
bool IniFile::DeleteSection(const char* section)
{
    if (!section)
        return false;
    for (IniSection** link = &m_sections; *link; link = &(*link)->next) {
        IniSection* found = *link;
        if (std::strcmp(found->name, section) == 0) {
            *link = found->next;
            while (IniKey* key = found->keys) {
                found->keys = key->next;
                MEM_FREE(key->name);
                MEM_FREE(key->value);
                MEM_FREE(key);
            }
            MEM_FREE(found->name);
            MEM_FREE(found);
            return true;
        }
    }
    return false;
}

// Must count exactly what TextForm writes, since TextForm copies without checking for room.
size_t IniFile::TextSize() const
{
    size_t size = 0;
    for (const IniSection* section = m_sections; section; section = section->next) {
        // The 4 covers both brackets and the two-byte line end.
        size += std::strlen(section->name) + 4;
        // The 3 covers "=" and the line end, and the 5 adds two quotes: key x with value 1 becomes
        // x="1" and a line end, 1 + 1 + 5 = 7 bytes.
        for (const IniKey* key = section->keys; key; key = key->next)
            size += std::strlen(key->name) + std::strlen(key->value) + (QuoteFor(key->value) == ' ' ? 3 : 5);
    }
    return size;
}

// The caller owns the returned memory-manager block. Entries come out in list order, the latest
// added first.
char* IniFile::TextForm() const
{
    const size_t size = TextSize();
    auto* text = static_cast<char*>(MEM_ALLOC(size + 1));
    char* at = text;
    auto put = [&at](const char* part, size_t length) {
        std::memcpy(at, part, length);
        at += length;
    };
    for (const IniSection* section = m_sections; section; section = section->next) {
        put("[", 1);
        put(section->name, std::strlen(section->name));
        put("]\r\n", 3);
        for (const IniKey* key = section->keys; key; key = key->next) {
            // A space means the value is written bare; it is a marker and is never put into the
            // text.
            const char quote = QuoteFor(key->value);
            put(key->name, std::strlen(key->name));
            put("=", 1);
            if (quote != ' ')
                put(&quote, 1);
            put(key->value, std::strlen(key->value));
            if (quote != ' ')
                put(&quote, 1);
            put("\r\n", 2);
        }
    }
    *at = 0;
    return text;
}
