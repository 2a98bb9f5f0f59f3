// UTF-16 strings beside the engine's UTF-8 texts: the unit form String objects
// keep, the unit at an index of a UTF-8 text, the code-point reader the string
// comparison walks with, and two appends into caller-sized text buffers.
#pragma once

#include "COwnedObject.h"
#include "ScriptValue.h"

#include <cstdint>

class C_UTF16String : public COwnedObject {
public:
    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // The unit position of needle at or after start, or -1.
    int32_t IndexOf(const C_UTF16String& needle, int32_t start) const;
    // The count units from start as a UTF-8 string value (the old payload of
    // result released); an unpaired surrogate is written as itself in three bytes.
    void ToUTF8(ScriptValue* result, int32_t start, int32_t count) const;

    const char16_t* units = nullptr; // owned; null for an empty string
    int32_t length = 0;
};

// The UTF-16 unit at a unit index of a string value's text (0 at or past the
// end); *after gets the byte position after the unit's code point when given.
uint32_t UTF8_UnitAt(const ScriptValue* value, int32_t index, int32_t* after = nullptr);

struct UTF8Reader {
    const char* text;
    int32_t position;
};
// The code point at the reader's position, the position moved past it. At the
// terminator it answers 0 and stays there: a sequence cut short ends before it.
uint32_t UTF8_ReadCodePoint(UTF8Reader* reader);

// Append at the end of the zero-terminated text in buffer; the caller made room.
void CStr_AppendChar(char* buffer, char c);
void CStr_Append(char* buffer, const char* text);
