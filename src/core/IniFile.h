// An INI text held as sections of keys with text values ("options.ini" and the
// scripts' INI files). Sections and keys are linked at the head of their lists, so
// both run in the reverse order of the text; names compare exactly (case-sensitive).
// Parsing is one pass over the text; memory is a copy of the text and a record
// per section and key (a section costs the text at least 2 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

struct IniKey {
    IniKey* next;
    char* name;   // memory-manager block
    char* value;  // memory-manager block, never null
};

struct IniSection {
    IniSection* next;
    IniKey* keys;
    char* name;   // memory-manager block
};

class IniFile {
public:
    IniFile() = default;
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Copies length bytes of text (NUL bytes included) and parses them; the
    // sections parsed before are kept. False for a null text.
    bool LoadFromString(const char* text, size_t length);
    bool LoadFromString(const char* text);

    IniSection* Sections() const { return m_sections; }
    IniSection* FindSection(const char* section) const;
    IniKey* GetKey(const char* section, const char* key) const;
    // The value text, or the default when the key is missing.
    const char* ReadString(const char* section, const char* key, const char* fallback) const;
    // The value by the decimal rule (leading blanks, a sign, digits; 0 without
    // digits), or the default when the key is missing.
    int32_t ReadInt(const char* section, const char* key, int32_t fallback) const;

    // Stores a copy of value (null: empty) under the key, making a missing section
    // or key at the head of its list. False for a null section or key, and for one
    // the text form could not give back (WriteFault).
    bool SetValue(const char* section, const char* key, const char* value);
    // Why the text form could not hold the section name, key or value so that
    // they read back the same; null when it can (nulls are not checked).
    static const char* WriteFault(const char* section, const char* key, const char* value);
    // Unlinks and frees the record; false when it did not exist.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The text form, lists from their heads: "[name]\r\n", then key="value"\r\n per
    // key. A value holding a double quote and no single quote is written in single
    // quotes, one holding both bare, so that it reads back whole (every value the
    // reader gives has one of these forms). New memory-manager text.
    char* TextForm() const;
    size_t TextSize() const;

private:
    class Parser;
    void AddSection(char* name);
    void AddKey(char* name, char* value);

    IniSection* m_sections = nullptr;
};
