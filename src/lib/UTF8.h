// UTF-8 text routines shared by the string built-ins, file names and the JSON
// writer. Decoding is lenient (by lead byte, continuation bytes unchecked) and
// never reads past a terminator, even inside a cut multi-byte sequence.
// Character positions here are 0-based; the built-ins add 1.
#pragma once

#include <cstddef>
#include <cstdint>

// The code point at p; p moves past it (a terminator decodes as 0 and moves one byte).
uint32_t UTF8_DecodeChar(const char*& p);
// Writes 1 to 4 bytes and moves p; no terminator.
void UTF8_EncodeChar(char*& p, uint32_t c);
// Bytes UTF8_EncodeChar writes for c.
int32_t UTF8_EncodedSize(uint32_t c);
// Code points of text (0 for null or empty).
int32_t UTF8_Length(const char* text);
// 0 when the first n code points are equal; else the difference of the code points
// at the first difference, a text that ends first counting as 0.
int32_t UTF8_StrNCmp(const char* a, const char* b, int32_t n);
// As UTF8_StrNCmp over the whole texts, comparing ASCII-lowered code points.
int32_t UTF8_StrICmp(const char* a, const char* b);
// The first position, a code point at a time, where needle matches; haystack for an
// empty needle; null for an empty haystack or no match.
const char* UTF8_StrStr(const char* haystack, const char* needle);
// Character index of needle's first match; -1 when either is null or empty or none.
int32_t UTF8_IndexOf(const char* needle, const char* haystack);
// The last character equal to c1 or c2, or null.
const char* UTF8_FindLastOfTwo(const char* text, uint32_t c1, uint32_t c2);
// The byte position of character index (the terminator when the text is shorter).
const char* UTF8_CharPointer(const char* text, int32_t index);

// The routines below hand out memory-manager blocks the caller frees (MEM_FREE).
// Frees result and makes it count characters of text from start (empty when start
// is at or past the end or count < 1).
void UTF8_SubString(char*& result, const char* text, int32_t start, int32_t count);
// Replaces owned (may be null) by a new block holding owned then text.
void AppendToAllocatedString(char*& owned, const char* text);
// result (null on entry) becomes text with the first (all: every) occurrence of
// find replaced; the replacement is never searched again.
void UTF8_ReplaceString(char*& result, const char* text, const char* find, const char* replacement, bool all);
// Deletes count characters from the 1-based index, in place; nothing unless
// count >= 1 and the index lies inside the text.
void UTF8_DeleteChars(char*& text, int32_t index, int32_t count);
