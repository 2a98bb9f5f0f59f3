// The string built-ins: the edge cases as one table, random UTF-8 texts against
// Python's own string operations, case mapping under two process locales, and
// the text routines on cut multi-byte sequences.
#include "LibTestSupport.h"

#include "CaseMapping.h"
#include "MemoryManager.h"
#include "StringBuilder.h"
#include "UTF8.h"
#include "ValueString.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>

using namespace libtest;

namespace {

// Calls the string built-ins by name through the fixture and compares the printed result: a kind
// word and the value, or "error" and the message. Inputs come from a fixed table, from numbers
// built with a fixed seed, and from included rows that carry their expected answers. The later
// tests call the UTF-8, case mapping, builder and value-to-text routines directly. Text those
// routines allocate is the caller's to release with MEM_FREE, while a result taken through
// CallInto is released with FreeValuePayload.
class StringBuiltinsTest : public LibTest {};

// What string_hash_to_newline writes for a plain '#'. An escaped one keeps both its backslash and
// its '#'.
const std::string kCrLf = "\r\n";

TEST_F(StringBuiltinsTest, EdgeCases)
{
    // Positions count characters from 1, and the rows pin what happens outside the text.
    // string_copy and string_char_at take 0 as 1, but string_delete at 0 changes nothing.
    // string_byte_at clamps to the nearest byte, so 5 in a two-byte text gives its last, 169.
    // string_count counts overlapping matches: "aa" is found at 1, 2 and 3 of "aaaa".
    // string_set_byte_at keeps the low eight bits, so 256 + 66 stores 'B', and storing 0 ends the
    // text there.
    const std::vector<CallCase> cases = {
        {"string_char_at", {"abc", 0}, "string \"a\""},
        {"string_char_at", {"abc", 1}, "string \"a\""},
        {"string_char_at", {"abc", 4}, "string \"\""},
        {"string_char_at", {"a\xc3\xa9", 2}, "string \"\xc3\xa9\""},
        {"string_ord_at", {"a\xc3\xa9", 2}, "real 233"},
        {"string_ord_at", {"abc", 4}, "real -1"},
        {"string_copy", {"hello", 0, 2}, "string \"he\""},
        {"string_copy", {"hello", 9, 2}, "string \"\""},
        {"string_copy", {"hello", 4, 10}, "string \"lo\""},
        {"string_copy", {"hello", 2, -3}, "string \"\""},
        {"string_delete", {"hello", 0, 2}, "string \"hello\""},
        {"string_delete", {"hello", 2, 2}, "string \"hlo\""},
        {"string_delete", {"hello", 4, 99}, "string \"hel\""},
        {"string_delete", {"h\xc3\xa9llo", 2, 1}, "string \"hllo\""},
        {"string_delete", {"hello", 6, 1}, "string \"hello\""},
        {"string_insert", {"X", "abc", 0}, "string \"Xabc\""},
        {"string_insert", {"X", "abc", 9}, "string \"abcX\""},
        {"string_insert", {"X", "\xc3\xa9\xc3\xa9", 2}, "string \"\xc3\xa9X\xc3\xa9\""},
        {"string_pos", {"", "abc"}, "real 0"},
        {"string_pos", {"c", "abc"}, "real 3"},
        {"string_pos", {"b", "\xc3\xa9" "b"}, "real 2"},
        {"string_pos", {"x", ""}, "real 0"},
        {"string_count", {"aa", "aaaa"}, "real 3"},
        {"string_count", {"", "abc"}, "real 3"},
        {"string_count", {"\xc3\xa9", "\xc3\xa9\xc3\xa9"}, "real 2"},
        {"string_count", {"a", ""}, "real 0"},
        {"string_replace_all", {"aaa", "a", "aa"}, "string \"aaaaaa\""},
        {"string_replace_all", {"abcabc", "bc", ""}, "string \"aa\""},
        {"string_replace", {"abc", "", "x"}, "string \"abc\""},
        {"string_replace", {"abab", "b", "XY"}, "string \"aXYab\""},
        {"string_replace", {"", "a", "b"}, "string \"\""},
        {"string_repeat", {"ab", 3}, "string \"ababab\""},
        {"string_repeat", {"ab", 0}, "string \"\""},
        {"string_length", {"\xc3\xa9"}, "real 1"},
        {"string_byte_length", {"\xc3\xa9"}, "real 2"},
        {"string_byte_at", {"\xc3\xa9", 5}, "real 169"},
        {"string_byte_at", {"\xc3\xa9", 0}, "real 195"},
        {"string_byte_at", {"", 1}, "real 0"},
        {"string_set_byte_at", {"abc", 2, 0}, "string \"a\""},
        {"string_set_byte_at", {"abc", 2, 256 + 66}, "string \"aBc\""},
        {"string", {3}, "string \"3\""},
        {"string", {1.0 / 3}, "string \"0.33\""},
        {"string", {-0.5}, "string \"-0.50\""},
        {"string", {2.5}, "string \"2.50\""},
        {"string", {0.001}, "string \"0.00\""},
        {"string", {Int32(-7)}, "string \"-7\""},
        {"string", {Int64(5000000000)}, "string \"5000000000\""},
        {"string", {Bool(true)}, "string \"1\""},
        {"string", {Undefined()}, "string \"undefined\""},
        {"string", {Unset()}, "error STRING argument is unset"},
        {"string_format", {3.14159, 4, 2}, "string \"   3.14\""},
        {"string_format", {"x", 4, 2}, "string \"x\""},
        {"string_format", {2, 3, 0}, "string \"  2\""},
        {"string_format", {-1.5, -4, -2}, "string \"-2\""},
        {"string_hash_to_newline", {"a#b\\#c"}, "string \"a" + kCrLf + "b\\#c\""},
        {"string_hash_to_newline", {3}, "string \"3\""},
        {"string_hash_to_newline", {""}, "string \"\""},
        {"string_letters", {"a1\xc3\xa9Z_9"}, "string \"aZ\""},
        {"string_digits", {"a1\xc3\xa9Z_9"}, "string \"19\""},
        {"string_lettersdigits", {"a1\xc3\xa9Z_9"}, "string \"a1Z9\""},
        {"chr", {65}, "string \"A\""},
        {"chr", {233}, "string \"\xc3\xa9\""},
        {"chr", {-1}, "string \"\x7f\""},
        {"chr", {0}, "string \"\""},
        {"chr", {0x1F600}, "string \"\xf0\x9f\x98\x80\""},
        {"ansi_char", {233}, "string \"\xe9\""},
        {"ansi_char", {0}, "string \"\""},
        {"ord", {"\xc3\xa9x"}, "real 233"},
        {"ord", {""}, "real 0"},
        {"string_length", {Undefined()},
         "error string_length argument 1 incorrect type (undefined) expecting a String (QZGS)"},
        {"string_copy", {"abc", "x", 1},
         "error string_copy argument 2 incorrect type (string) expecting a Number (QZGI32)"},
        {"string_length", {12}, "real 2"},
    };
    for (const CallCase& c : cases) {
        std::vector<Arg> args = c.args;
        // Rows share names, so the expected text that a failure prints is what tells one row from
        // another.
        EXPECT_EQ(Call(c.name, args), c.expected) << c.name;
    }
}

// string() of a number writes its own text; it must read as the C formatting did,
// in a holder whose length is the text's.
TEST_F(StringBuiltinsTest, StringOfANumberMatchesTheCFormatting)
{
    // The seed is fixed, so a failing number comes up again on the next run.
    std::mt19937_64 random(124);
    // The edges of the two formats. -0.0 equals whole number 0 and prints "0", while -0.001 prints
    // "-0.00". -2^63 still fits a 64-bit integer and prints without decimals; 2^63 does not fit
    // and gets ".00".
    std::vector<double> numbers = {0, -0.0, 3, -3, 0.125, 1.005, -0.001, 1e20, -9223372036854775808.0,
                                   9223372036854775808.0, INFINITY, -INFINITY, NAN, DBL_MAX, DBL_TRUE_MIN};
    for (int i = 0; i < 3000; ++i) {
        const uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        // Three sorts of number in turn: raw bits taken as a double, which reach extreme exponents
        // and NaN; a 32-bit integer over 64, so 100 becomes 1.5625 and must print "1.56"; and a
        // 64-bit integer, which prints as a whole number.
        numbers.push_back(i % 3 == 0 ? x : i % 3 == 1 ? static_cast<double>(static_cast<int32_t>(bits)) / 64
                                                       : static_cast<double>(static_cast<int64_t>(bits)));
    }
    for (const double x : numbers) {
        // Room for the longest text: -DBL_MAX takes a sign, 309 digits, the point and two
        // decimals, 313 characters before the terminator.
        char expected[512];
        // NaN has its own spelling here, unlike printf's. For the rest, the range is tested before
        // the cast, because converting a double outside the range of long long is undefined.
        if (std::isnan(x))
            std::snprintf(expected, sizeof expected, "NaN");
        else if (x >= -9223372036854775808.0 && x < 9223372036854775808.0 &&
                 static_cast<double>(static_cast<long long>(x)) == x)
            std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(x));
        else
            std::snprintf(expected, sizeof expected, "%.2f", x);
        ScriptValue result{};
        std::vector<Arg> args = {x};
        // Stops the test on a mismatch, since the next check follows result.str, which is there
        // only for a string result.
        ASSERT_EQ(CallInto(&result, "string", args), std::string("string \"") + expected + "\"") << x;
        EXPECT_EQ(result.str->length, static_cast<int32_t>(std::strlen(expected))) << x;
        FreeValuePayload(&result);
    }
}

TEST_F(StringBuiltinsTest, SetByteAtOutsideTheTextIsANonFatalReport)
{
    // Position 4 is one past the last byte of "abc". The text comes back unchanged, and the
    // message must be reported without the fatal mark.
    EXPECT_EQ(Call("string_set_byte_at", {"abc", 4, 65}), "string \"abc\"");
    EXPECT_NE(LastReport().find("string_set_byte_at : index beyond end of string"), std::string::npos);
    EXPECT_EQ(LastReport().find("FATAL"), std::string::npos);
}

TEST_F(StringBuiltinsTest, FormatClampsWidthAndPrecision)
{
    ScriptValue result{};
    // The width counts the places before the point: 3.14159 with 4 and 2 gives seven characters, 4
    // + 1 + 2. With both arguments clamped to 1000 the length is 1000 + 1 + 1000 = 2001.
    std::vector<Arg> args = {1.5, 100000000, 100000000};
    EXPECT_EQ(CallInto(&result, "string_format", args).substr(0, 7), "string ");
    // 1000 places of padding plus "1." and 1000 decimals.
    EXPECT_EQ(std::strlen(ValueStringOrEmpty(&result)), 2001u);
    FreeValuePayload(&result);
}

// One row of Utf8Cases.inc. Rows are initialised by position, so the order of the fields must stay
// that of the rows.
struct Utf8Case {
    const char* text;
    const char* needle;
    int length;
    int bytes;
    // An input, as is count, not an expected answer: it is the position given to string_copy,
    // string_char_at and string_ord_at. Only string_copy takes count.
    int index;
    int count;
    const char* copy;
    int pos;
    int occurrences;
    const char* charAt;
    int ordAt;
};

const Utf8Case kUtf8Cases[] = {
#include "Utf8Cases.inc"
};

TEST_F(StringBuiltinsTest, RandomTextsMatchPython)
{
    // These two rebuild the printed form of a result, so a row can hold plain text and integers.
    auto str = [](const char* s) { return std::string("string \"") + s + "\""; };
    auto real = [](int v) { return "real " + std::to_string(v); };
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Call("string_length", {c.text}), real(c.length));
        EXPECT_EQ(Call("string_byte_length", {c.text}), real(c.bytes));
        EXPECT_EQ(Call("string_copy", {c.text, c.index, c.count}), str(c.copy));
        EXPECT_EQ(Call("string_pos", {c.needle, c.text}), real(c.pos));
        EXPECT_EQ(Call("string_count", {c.needle, c.text}), real(c.occurrences));
        EXPECT_EQ(Call("string_char_at", {c.text, c.index}), str(c.charAt));
        EXPECT_EQ(Call("string_ord_at", {c.text, c.index}), real(c.ordAt));
    }
}

// Case mapping uses its own UTF-8 locale: the process locale is the same after
// the call, whatever it was, and characters above U+FFFF are left alone.
TEST_F(StringBuiltinsTest, CaseMappingLeavesTheProcessLocaleAlone)
{
    // A mapping that leaned on the process locale could answer differently in the two rounds, as
    // "C" has no case pairs outside ASCII.
    for (const char* name : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name;
        CaseMapping_Free();
        // Copied into a string, because a later setlocale call may overwrite the text it returned.
        const std::string before = std::setlocale(LC_ALL, nullptr);
        EXPECT_EQ(Call("string_upper", {"\xc3\xa9" "a"}), "string \"\xc3\x89" "A\"") << name;
        EXPECT_EQ(Call("string_lower", {"\xc3\x89Z"}), "string \"\xc3\xa9z\"") << name;
        // This is U+10041, and the next one U+10061. Cut to 16 bits they would be 'A' and 'a', so
        // a mapping that dropped the high bits would change them.
        EXPECT_EQ(Call("string_lower", {"\xf0\x90\x81\x81"}), "string \"\xf0\x90\x81\x81\"") << name;
        EXPECT_EQ(Call("string_upper", {"\xf0\x90\x81\xa1"}), "string \"\xf0\x90\x81\xa1\"") << name;
        EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr)) << name;
    }
    // The locale belongs to the whole process; "C" is the one a program starts with, so later
    // tests see that again.
    std::setlocale(LC_ALL, "C");
    CaseMapping_Free();
}

// A text cut inside a multi-byte sequence: every routine stops at the terminator.
// The cut texts live in blocks of exactly their size, so AddressSanitizer sees
// any read past them.
TEST(Utf8Text, CutSequencesNeverReadPastTheTerminator)
{
    // A four-byte sequence cut after one, two and three bytes, a three-byte one cut after two, a
    // lone two-byte lead, and a byte that never occurs in UTF-8.
    for (const char* source : {"\xf0", "\xf0\x9f", "\xf0\x9f\x98", "a\xe2\x82", "\xc3", "\xff"}) {
        // Counts the terminator too, so the copies below include it and the block ends right after
        // it.
        const size_t n = std::strlen(source) + 1;
        std::vector<char> exact(source, source + n);
        char* text = static_cast<char*>(std::malloc(n));
        std::memcpy(text, exact.data(), n);
        const char* p = text;
        while (*p)
            UTF8_DecodeChar(p);
        // Decoding must land on the terminator itself. For "\xf0\x9f" that is text + 2; a step of
        // the four bytes the lead announces would jump over it.
        EXPECT_EQ(p, text + n - 1);
        EXPECT_GE(UTF8_Length(text), 1);
        EXPECT_NE(UTF8_StrNCmp(text, "a", 5), 0);
        // Accepts both a match and -1: what matters here is that the search stays inside the
        // block.
        EXPECT_EQ(UTF8_IndexOf("\x80", text) >= -1, true);
        char* upper = CaseMapping_Upper(text);
        MEM_FREE(upper);
        char* sub = nullptr;
        // Asks for more characters than there are, so the copy must be the whole cut text, byte
        // for byte.
        UTF8_SubString(sub, text, 0, 9);
        EXPECT_STREQ(sub, text);
        MEM_FREE(sub);
        std::free(text);
    }
}

TEST(Utf8Text, RoutinesTable)
{
    char buffer[8];
    char* w = buffer;
    // The write pointer is passed by reference and moves past the bytes written, so w - buffer is
    // the encoded size.
    UTF8_EncodeChar(w, 0x20AC);
    EXPECT_EQ(w - buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "\xe2\x82\xac");
    // A stray continuation byte is a two-byte lead.
    const char* stray = "\x80\x41";
    // The lead gives its low five bits, 0 for 0x80, and 0x41 gives its low six, 1: 0 * 64 + 1 = 1.
    EXPECT_EQ(UTF8_DecodeChar(stray), 1u);
    EXPECT_EQ(UTF8_StrNCmp("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_StrNCmp("abc", "abd", 3), 'c' - 'd');
    // The end of the shorter text compares as 0, so the result is 0 - 'c'.
    EXPECT_EQ(UTF8_StrNCmp("ab", "abc", 3), -'c');
    EXPECT_EQ(UTF8_StrNCmp("x", "y", 0), 0);
    EXPECT_EQ(UTF8_StrICmp("ABC", "abc"), 0);
    // Case is ignored when looking for the difference, but the result is taken from the characters
    // as written: 67 - 100 = -33.
    EXPECT_EQ(UTF8_StrICmp("abC", "abd"), 'C' - 'd');
    const char* hay = "a\xc3\xa9" "b";
    EXPECT_EQ(UTF8_StrStr(hay, "b"), hay + 3);
    EXPECT_EQ(UTF8_StrStr(hay, ""), hay);
    EXPECT_EQ(UTF8_StrStr("", "a"), nullptr);
    // Counts characters from 0, so "b" is at 2, though it lies three bytes in. An empty needle
    // gives -1 here, while UTF8_StrStr answers with the start of the text.
    EXPECT_EQ(UTF8_IndexOf("b", hay), 2);
    EXPECT_EQ(UTF8_IndexOf("", hay), -1);
    const char* path = "a/b\\c/d";
    EXPECT_EQ(UTF8_FindLastOfTwo(path, '/', '\\'), path + 5);
    EXPECT_EQ(UTF8_FindLastOfTwo("abc", '/', '\\'), nullptr);

    // Appending to a null pointer starts a new text; the pointer is updated in place, so it must
    // be null or own its block.
    char* owned = nullptr;
    AppendToAllocatedString(owned, "ab");
    AppendToAllocatedString(owned, "cd");
    EXPECT_STREQ(owned, "abcd");
    // Counts from 1: two characters from position 2 are "b" and "c".
    UTF8_DeleteChars(owned, 2, 2);
    EXPECT_STREQ(owned, "ad");
    MEM_FREE(owned);
}

TEST(Utf8Text, StringBuilderGrowsByHalf)
{
    StringBuilder builder;
    char* at = builder.Reserve(10);
    EXPECT_EQ(at, builder.text);
    // One more than the ten asked for, which leaves room for the terminator.
    EXPECT_GE(builder.capacity, 11u);
    // A null text appends nothing, and the chain goes on.
    builder.Append("hello").Append(nullptr).AppendChar(' ');
    const size_t capacity = builder.capacity;
    builder.Append("world, a longer text");
    EXPECT_GT(builder.capacity, capacity);
    EXPECT_STREQ(builder.Text(), "hello world, a longer text");
    EXPECT_EQ(builder.length, std::strlen(builder.Text()));
    char* released = builder.Release();
    EXPECT_STREQ(released, "hello world, a longer text");
    // Release gives the block away: the builder no longer points to it, and the caller frees it.
    EXPECT_EQ(builder.text, nullptr);
    MEM_FREE(released);
}

TEST(Utf8Text, ValueToAllocatedStringIsExact)
{
    ScriptValue value{};
    SetReal(&value, 2.5);
    char* text = ValueToAllocatedString(&value);
    EXPECT_STREQ(text, "2.50");
    MEM_FREE(text);
    char* big = nullptr;
    // The 1 does not cut the text: big receives all of "2.50", five bytes with the terminator, and
    // the caller frees it.
    ValueToTextBuffer(&value, 1, &big);
    EXPECT_STREQ(big, "2.50");
    MEM_FREE(big);
}

} // namespace
