// The string built-ins of the maths group: measuring, searching, cutting and
// building UTF-8 text. Script positions are 1-based characters.
#include "LibBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CaseMapping.h"
#include "CodeFunction.h"
#include "NumberText.h"
#include "RuntimeError.h"
#include "StringBuilder.h"
#include "UTF8.h"
#include "ValueString.h"

#include <cstdio>
#include <cstring>

namespace {

// Widths and precisions past these only pad; the result stays bounded.
constexpr int32_t kFormatLimit = 1000;
// The largest text a built-in builds, as the value operators limit joined texts.
constexpr int64_t kLongestText = 0x7FFFFFFE;

// Two routes lead to the result. A number is formatted on the stack and handed over with its
// length, while any other kind is rendered by ValueToAllocatedString.
void F_String(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // A number is written straight into its one block: no growing buffer, no copy.
    if (ValueKindOf(&args[0]) == VALUE_NUMBER) {
        char text[kNumberTextCapacity];
        ReturnText(result, text, NumberText_Format(args[0].real, text));
        return;
    }
    // The rendered block belongs to the caller, so it goes to ReturnOwnedString and is not freed
    // here.
    ReturnOwnedString(result, ValueToAllocatedString(&args[0]));
}

// Counts code points, where string_byte_length counts bytes: an "é" stored as two bytes gives 1
// here and 2 there. The count comes from walking the text, so its cost grows with the length.
void F_StringLength(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, UTF8_Length(ArgAsString(args, 0)));
}

void F_StringByteLength(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, static_cast<double>(std::strlen(ArgAsString(args, 0))));
}

// Raises positions below 1 to 1, so -4, 0 and 1 all mean the first character. There is no upper
// clamp because each caller handles a position past the end in its own way.
int32_t ClampedIndex(const ScriptValue* args, int32_t i)
{
    const int32_t index = ArgAsInt32(args, i);
    return index < 1 ? 1 : index;
}

// Finds the start of the character, decodes once to find its end, and returns the bytes in
// between. A position past the end lands on the terminator, so nothing is copied and the result is
// an empty string.
void F_StringCharAt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const char* at = UTF8_CharPointer(text, ClampedIndex(args, 1) - 1);
    const char* end = at;
    // UTF8_DecodeChar steps over a terminator, so without this test a position past the end would
    // copy the terminator as if it were a character.
    if (*end)
        UTF8_DecodeChar(end);
    // A decoded character spans at most 4 bytes, so the zeroed array always keeps a terminator
    // after it.
    char one[8] = {};
    std::memcpy(one, at, static_cast<size_t>(end - at));
    ReturnString(result, one);
}

// Answers -1 when the position is past the end, which no code point can equal. F_Ord answers 0 for
// an empty text instead.
void F_StringOrdAt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const char* at = UTF8_CharPointer(text, ClampedIndex(args, 1) - 1);
    ReturnReal(result, *at ? static_cast<double>(UTF8_DecodeChar(at)) : -1.0);
}

// Positions here are bytes, clamped at both ends: for "abc", position 9 becomes 3 and reads the
// "c".
void F_StringByteAt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const size_t length = std::strlen(text);
    // The lower clamp comes first and the upper one second, so an empty text ends with index 0,
    // the one case the last line singles out.
    size_t index = static_cast<size_t>(ClampedIndex(args, 1));
    if (index > length)
        index = length;
    // An empty text has no byte to read.
    ReturnReal(result, index == 0 ? 0.0 : static_cast<uint8_t>(text[index - 1]));
}

// Works on a copy, so the argument's own text stays as it was. The index is not clamped: one
// outside 1 to the byte length reports an error and leaves the copy unchanged.
void F_StringSetByteAt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const int32_t index = ArgAsInt32(args, 1);
    const int32_t byte = ArgAsInt32(args, 2);
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, text, length + 1);
    // The index < 1 test has to come first, since a negative index cast to size_t would become
    // huge.
    if (index < 1 || static_cast<size_t>(index) > length)
        ShowRuntimeError("string_set_byte_at : index beyond end of string", false);
    else
        copy[index - 1] = static_cast<char>(byte & 255);
    ReturnOwnedString(result, copy);
}

// Cuts by characters: "hello" with index 2 and count 3 starts at 0-based 1 and gives "ell". A low
// index is raised to 1 without shortening the count, and a negative count gives an empty text.
void F_StringCopy(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const int32_t index = ClampedIndex(args, 1);
    const int32_t count = ArgAsInt32(args, 2);
    // UTF8_SubString frees what this pointer holds before it assigns the new block, so it must
    // start as null.
    char* out = nullptr;
    UTF8_SubString(out, text, index - 1, count < 0 ? 0 : count);
    ReturnOwnedString(result, out);
}

// The index goes through unclamped, unlike in F_StringCopy: index 0 or below deletes nothing
// instead of starting at the first character.
void F_StringDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const int32_t index = ArgAsInt32(args, 1);
    const int32_t count = ArgAsInt32(args, 2);
    char* copy = nullptr;
    // Appending to a null pointer makes a plain duplicate. UTF8_DeleteChars edits in place, so it
    // needs a block that is not the argument's.
    AppendToAllocatedString(copy, text);
    UTF8_DeleteChars(copy, index, count);
    ReturnOwnedString(result, copy);
}

// Splits the text at a byte pointer and joins three pieces: inserting "X" into "abcd" at 3 gives
// "ab", "X" and "cd". An index past the end makes the last piece empty, so the insertion is
// appended.
void F_StringInsert(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* insert = ArgAsString(args, 0);
    const char* text = ArgAsString(args, 1);
    const int32_t index = ClampedIndex(args, 2);
    const char* at = UTF8_CharPointer(text, index - 1);
    StringBuilder out;
    out.AppendBytes(text, static_cast<size_t>(at - text)).Append(insert).Append(at);
    ReturnString(result, out.Text());
}

// Turns the 0-based index into a script position. The -1 for no match, or for an empty needle or
// haystack, becomes 0, while "lo" in "hello" is found at 3 and returns 4.
void F_StringPos(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* needle = ArgAsString(args, 0);
    const char* haystack = ArgAsString(args, 1);
    ReturnReal(result, UTF8_IndexOf(needle, haystack) + 1);
}

// Tries a match at each character and moves on by one character even after a hit, so overlapping
// matches count: "aa" occurs 3 times in "aaaa". With an empty needle, n is 0 and each character
// counts as a match.
void F_StringCount(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* needle = ArgAsString(args, 0);
    const char* text = ArgAsString(args, 1);
    const int32_t n = UTF8_Length(needle);
    int32_t count = 0;
    for (const char* p = text; *p; UTF8_DecodeChar(p)) {
        if (UTF8_StrNCmp(p, needle, n) == 0)
            ++count;
    }
    ReturnReal(result, count);
}

// Shared by the two replace built-ins, which differ only in the all flag. The new block passes
// straight to the result.
void Replace(ScriptValue* result, ScriptValue* args, bool all)
{
    const char* text = ArgAsString(args, 0);
    const char* find = ArgAsString(args, 1);
    const char* replacement = ArgAsString(args, 2);
    char* out = nullptr;
    UTF8_ReplaceString(out, text, find, replacement, all);
    ReturnOwnedString(result, out);
}

void F_StringReplace(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Replace(result, args, false);
}

void F_StringReplaceAll(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Replace(result, args, true);
}

// Returns an empty text for a count below 1 or an empty source, and raises an error when the
// result would exceed kLongestText. The length is measured once and reused for each copy.
void F_StringRepeat(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const int32_t count = ArgAsInt32(args, 1);
    const size_t length = std::strlen(text);
    if (count < 1 || length == 0) {
        ReturnString(result, "");
        return;
    }
    // The product is taken in 64 bits: 3 bytes times 1000000000 is 3000000000, which does not fit
    // in 32 bits. The test must come before the builder is sized from the same product.
    if (static_cast<int64_t>(length) * count > kLongestText) {
        RaiseRuntimeError("string_repeat :: result longer than %lld bytes", static_cast<long long>(kLongestText));
        ReturnString(result, "");
        return;
    }
    // Sized for the whole result and its terminator, so the loop need not grow the buffer.
    StringBuilder out(length * static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i)
        out.AppendBytes(text, length);
    ReturnString(result, out.Text());
}

// The mapped text arrives as a block of its own, because changing case can change the number of
// bytes. ReturnOwnedString takes that block over.
void F_StringLower(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnOwnedString(result, CaseMapping_Lower(ArgAsString(args, 0)));
}

void F_StringUpper(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnOwnedString(result, CaseMapping_Upper(ArgAsString(args, 0)));
}

// Accepts ASCII letters only. The bytes of a multi-byte character are all 0x80 or above and fall
// outside both ranges.
bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Keeps the bytes that pass one of the enabled tests. Walking bytes instead of characters works
// because both tests accept ASCII alone, so no part of a longer character gets through: "a1é2"
// gives "a" for letters and "12" for digits.
void Filter(ScriptValue* result, const char* text, bool letters, bool digits)
{
    // The output is never longer than the input, so this capacity is enough.
    StringBuilder out(std::strlen(text) + 1);
    for (const char* p = text; *p; ++p) {
        if ((letters && IsLetter(*p)) || (digits && IsDigit(*p)))
            out.AppendChar(*p);
    }
    ReturnString(result, out.Text());
}

void F_StringLetters(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Filter(result, ArgAsString(args, 0), true, false);
}

void F_StringDigits(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Filter(result, ArgAsString(args, 0), false, true);
}

void F_StringLettersDigits(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Filter(result, ArgAsString(args, 0), true, true);
}

// A string comes back unchanged and the other two arguments are then not read. Anything else is
// read as a number and padded on the left with spaces.
void F_StringFormat(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (ValueKindOf(&args[0]) == VALUE_STRING) {
        ReturnString(result, ValueStringOrEmpty(&args[0]));
        return;
    }
    const double x = ArgAsReal(args, 0);
    int32_t total = ArgAsInt32(args, 1);
    int32_t decimals = ArgAsInt32(args, 2);
    total = total < 0 ? 0 : total > kFormatLimit ? kFormatLimit : total;
    decimals = decimals < 0 ? 0 : decimals > kFormatLimit ? kFormatLimit : decimals;
    // The total covers only the columns before the point, so the decimals and the point are added:
    // 3.14159 with total 5 and 2 decimals has width 8 and gives four spaces and "3.14".
    const int32_t width = total + decimals + (decimals > 0 ? 1 : 0);
    // The first call only measures. A value can need more columns than the width asks for, so the
    // block is sized from the real output. Both calls must use the same format and arguments.
    const int size = std::snprintf(nullptr, 0, "%*.*f", width, decimals, x);
    auto* out = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    std::snprintf(out, static_cast<size_t>(size) + 1, "%*.*f", width, decimals, x);
    ReturnOwnedString(result, out);
}

// Turns each "#" into a carriage return and line feed unless a backslash stands right before it.
// The backslash itself stays in the output: "a#b" is broken into two lines, while "a\#b" comes
// back as it was.
void F_StringHashToNewline(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Stays null for a string, whose text is read in place. Only a value of another kind gets a
    // rendered block.
    char* rendered = nullptr;
    const char* text;
    if (ValueKindOf(&args[0]) == VALUE_STRING) {
        text = ValueStringOrEmpty(&args[0]);
    } else {
        ValueToTextBuffer(&args[0], 1024, &rendered);
        text = rendered;
    }
    StringBuilder out;
    bool escaped = false;
    for (const char* p = text; *p;) {
        const char* at = p;
        const uint32_t c = UTF8_DecodeChar(p);
        if (c == '#' && !escaped)
            out.Append("\r\n");
        else
            out.AppendBytes(at, static_cast<size_t>(p - at));
        // Looks at the last character alone, so the second of two backslashes still protects a "#"
        // that follows.
        escaped = c == '\\';
    }
    // The text may point into this block, so it can be freed only after the loop has ended.
    MEM_FREE(rendered);
    ReturnString(result, out.Text());
}

// Builds a one-character text from a code point: 233 becomes the two bytes C3 A9. Codes below 128,
// negative ones included, are masked to 7 bits, so -1 gives 127, and 0 gives an empty text.
void F_Chr(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t code = ArgAsInt32(args, 0);
    // UTF8_EncodeChar writes up to 4 bytes and no terminator. The zeroed array supplies it.
    char text[8] = {};
    if (code < 128) {
        text[0] = static_cast<char>(code & 127);
    } else {
        char* w = text;
        UTF8_EncodeChar(w, static_cast<uint32_t>(code));
    }
    ReturnString(result, text);
}

// Stores the low 8 bits as one raw byte with no encoding: 233 gives the single byte E9 where chr
// gives two, and 321 wraps to 65, an "A".
void F_AnsiChar(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char text[2] = {static_cast<char>(ArgAsInt32(args, 0) & 255), 0};
    ReturnString(result, text);
}

// Decodes the first character. The test for an empty text keeps the decoder from stepping over the
// terminator.
void F_Ord(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    ReturnReal(result, *text ? static_cast<double>(UTF8_DecodeChar(text)) : 0.0);
}

// The last column is one more than the highest args index its handler reads. The handlers ignore
// their count parameter, so this number must change with them.
const BuiltinTableRow kStringBuiltins[] = {
    {"string", F_String, 1},
    {"string_length", F_StringLength, 1},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_pos", F_StringPos, 2},
    {"string_count", F_StringCount, 2},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_repeat", F_StringRepeat, 2},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_format", F_StringFormat, 3},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
};

} // namespace

void RegisterStringBuiltins()
{
    RegisterBuiltinTable(kStringBuiltins);
}
