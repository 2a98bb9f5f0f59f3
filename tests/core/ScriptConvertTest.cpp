// Conversions by the script rules: number text and text-to-number against node's
// String(x) and Number(s) (fixtures made by gen_number_text.js and
// gen_string_to_number.js), the rules where the engine differs, and the kinds.
#include "DoubleToInteger.h"
#include "GzipLines.h"
#include "JSWhiteSpace.h"
#include "ScriptConvert.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The double infinity shared by the tables in this file; the negative case is written as -kInf.
const double kInf = std::numeric_limits<double>::infinity();

// Returning std::string copies the text out of the stack buffer before that buffer goes away.
// kNumberTextSize has to hold the longest layout, which includes the written-out forms such as
// "-1500000000000000000000".
std::string NumberText(double x)
{
    char text[kNumberTextSize];
    JS_NumberToText(x, text);
    return text;
}

// Copies the text into a std::string before FreeValuePayload gives back the reference held by the
// result, so callers can compare it freely and have nothing to release.
std::string ToStringOf(const ScriptValue* value)
{
    ScriptValue result;
    EXPECT_EQ(F_JS_ToString(&result, value), kConvertDone);
    std::string text = ValueStringOrEmpty(&result);
    FreeValuePayload(&result);
    return text;
}

TEST(ScriptConvert, NumberTextEqualsNodeOutsideTheExponentBand)
{
    const auto rows = ReadGzipTsv(std::string(ENGINE_FIXTURES) + "/core/number_text.tsv.gz");
    // A missing or cut fixture must stop the test here, since a loop over no rows would report no
    // mismatches and pass.
    ASSERT_GT(rows.size(), 100000u);
    int mismatches = 0;
    size_t band = 0;
    for (const auto& row : rows) {
        // The first column holds the bits of the double in hex, so the input reaches the
        // conversion exactly, with no decimal parsing in between.
        const double x = DoubleFromBits(std::stoull(row[0], nullptr, 16));
        // Only rows inside the band carry a third column; the bool adds 0 or 1.
        band += row.size() > 2;
        const std::string text = NumberText(x);
        // Every mismatch is counted, but only the first ten are printed, so one broken rule does
        // not flood the log.
        if (text != row[1] && ++mismatches <= 10)
            ADD_FAILURE() << row[0] << ": got " << text << ", expected " << row[1];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(band, 1000u) << "the fixture covers the band where the layout differs from node";
}

TEST(ScriptConvert, NumberTextLayoutOfThePartsExamples)
{
    // With k significant digits and the decimal point after digit n, large numbers are written out
    // while n <= k + 20. 1.5e21 has k = 2 and n = 22, which just fits, while 1e21 has k = 1 and n
    // = 22 and takes the exponent. 1.23456e24 has k = 6 and n = 25, within 26; 1.23456e27 has n =
    // 28 and is past it.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1e21, "1e+21"}, {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {1e-6, "0.000001"}, {123.456, "123.456"},
        {1.5e21, "1500000000000000000000"}, {123e-9, "1.23e-7"}, {-0.0, "0"}, {-1.5e21, "-1500000000000000000000"},
        // Exponent form again once n passes k + 20.
        {1.5e41, "1.5e+41"}, {1.23456e24, "1234560000000000000000000"}, {1.23456e27, "1.23456e+27"},
        {std::nan(""), "NaN"}, {kInf, "Infinity"}, {-kInf, "-Infinity"}, {100, "100"}, {-0.5, "-0.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText(c.x), c.text) << c.x;
}

TEST(ScriptConvert, ToStringOfEachKind)
{
    ScriptValue v{};
    v.kind = VALUE_INT32;
    v.v32 = 5;
    EXPECT_EQ(ToStringOf(&v), "5");
    v.kind = VALUE_INT64;
    v.v64 = -3;
    EXPECT_EQ(ToStringOf(&v), "-3");
    v.kind = VALUE_BOOL;
    // A bool keeps its payload as a double, and a value other than 0.0, here 2.0, still gives
    // "true" and not "2".
    v.real = 2.0;
    EXPECT_EQ(ToStringOf(&v), "true");
    v.real = 0.0;
    EXPECT_EQ(ToStringOf(&v), "false");
    v.kind = VALUE_NULL;
    EXPECT_EQ(ToStringOf(&v), "null");
    SetUndefined(&v);
    EXPECT_EQ(ToStringOf(&v), "undefined");
    v.kind = VALUE_ARRAY;
    v.arr = nullptr;
    EXPECT_EQ(ToStringOf(&v), "[[unknown]]");
    // The mark shares the kind word with the kind, so the conversion has to mask it off to see a
    // plain number.
    v.kind = VALUE_NUMBER | kValueMarkDsMap;
    v.real = 1.5e21;
    EXPECT_EQ(ToStringOf(&v), "1500000000000000000000");

    ScopedValue text("shared");
    ScriptValue copy;
    ASSERT_EQ(F_JS_ToString(&copy, &text.v), kConvertDone);
    EXPECT_EQ(copy.str, text.v.str) << "a string converts to itself, one more reference";
    // One reference belongs to text and one to copy. Releasing copy below leaves the last one to
    // text's own destructor.
    EXPECT_EQ(text.v.str->refCount.load(), 2);
    FreeValuePayload(&copy);
}

// The string is released by ScopedValue on return. The result is a plain number, so it needs no
// release.
double ToNumberOfText(const char* text)
{
    ScopedValue value(text);
    ScriptValue result;
    EXPECT_EQ(F_JS_ToNumber(&result, &value.v), kConvertDone);
    EXPECT_EQ(result.kind, VALUE_NUMBER);
    return result.real;
}

TEST(ScriptConvert, StringToNumberEqualsNodeForDecimalTexts)
{
    const auto rows = ReadGzipTsv(std::string(ENGINE_FIXTURES) + "/core/string_to_number.tsv.gz");
    ASSERT_GT(rows.size(), 20000u);
    int mismatches = 0;
    for (const auto& row : rows) {
        // The fixture stores each text in hex, so tabs and line ends inside a text cannot break
        // the rows and columns of the file.
        const std::string text = HexToBytes(row[0]);
        const double got = ToNumberOfText(text.c_str());
        // Bits are compared because NaN never equals itself and because == would accept -0 for +0.
        // A NaN must also be the runtime's own pattern.
        const bool ok = row[1] == "NaN" ? DoubleBits(got) == kRuntimeNaNBits
                                        : DoubleBits(got) == std::stoull(row[1], nullptr, 16);
        if (!ok && ++mismatches <= 10)
            ADD_FAILURE() << "\"" << text << "\": got " << got << ", expected bits " << row[1];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ScriptConvert, StringToNumberHexAndInfinityFollowTheEngine)
{
    // Hex digits end up in a signed 32-bit integer: 0xFFFFFFFF reads as -1, and 0x100000000 loses
    // its top bit and gives 0. A sign before 0x gives NaN. The last three texts wrap the 5 in
    // U+0903, U+180E and U+E000, which are trimmed as white space; their literals are split before
    // "5" because a hex escape would otherwise swallow that digit.
    const struct {
        const char* text;
        double expected; // NaN: the runtime NaN
    } cases[] = {
        {"", 0}, {"  12  ", 12}, {"12px", NAN}, {" 0x1A ", 26}, {"0X1a", 26}, {"0x", NAN}, {"0xG", NAN},
        {"0x100000000", 0}, {"0xFFFFFFFF", -1}, {"0x7fffffff", 2147483647}, {"Infinity", kInf},
        {"+Infinity", kInf}, {"-Infinity", -kInf}, {" Infinity\t", kInf}, {"infinity", NAN}, {"Infinityx", NAN},
        {".5", 0.5}, {"1e3", 1000}, {"1X5", NAN}, {"-0x10", NAN}, {"+0x10", NAN}, {"0b1", NAN}, {"-inf", NAN},
        {"nan", NAN}, {"1e", NAN}, {"\xE0\xA4\x83" "5", 5}, {"\xE1\xA0\x8E" "5", 5}, {"5\xEE\x80\x80", 5},
    };
    for (const auto& c : cases) {
        const double got = ToNumberOfText(c.text);
        if (std::isnan(c.expected))
            EXPECT_EQ(DoubleBits(got), kRuntimeNaNBits) << c.text;
        else
            EXPECT_EQ(got, c.expected) << c.text;
    }
    ScriptValue nullText;
    nullText.kind = VALUE_STRING;
    nullText.flags = 0;
    nullText.str = nullptr;
    ScriptValue result;
    F_JS_ToNumber(&result, &nullText);
    EXPECT_EQ(DoubleBits(result.real), 0u) << "a string value without text reads as +0";
}

TEST(ScriptConvert, ToNumberOfOtherKinds)
{
    ScriptValue v{};
    ScriptValue result;
    v.kind = VALUE_NULL;
    F_JS_ToNumber(&result, &v);
    EXPECT_EQ(DoubleBits(result.real), 0u);
    SetUndefined(&v);
    F_JS_ToNumber(&result, &v);
    EXPECT_EQ(DoubleBits(result.real), kRuntimeNaNBits);
    v.kind = VALUE_BOOL;
    v.real = 1.0;
    F_JS_ToNumber(&result, &v);
    EXPECT_EQ(result.real, 1.0);
    v.kind = VALUE_INT64;
    // -2^40 does not fit in 32 bits, so a conversion that read just the low half would give 0.
    v.v64 = -(int64_t{1} << 40);
    F_JS_ToNumber(&result, &v);
    EXPECT_EQ(result.real, -1099511627776.0);

    // Kinds the standard does not know leave the result as the caller set it.
    v.kind = VALUE_PTR;
    // 42 is put in first so that an untouched result can be told from a written one; the status
    // still reports success.
    SetReal(&result, 42.0);
    EXPECT_EQ(F_JS_ToNumber(&result, &v), kConvertDone);
    EXPECT_EQ(result.real, 42.0);
}

// Installs ToPrimitive as the object conversion for its own lifetime. The destructor clears the
// hook even when an assertion leaves the scope early. The state is static because the hook is a
// plain function pointer and carries no instance.
struct FakeObjectRuntime {
    static inline int32_t status = kConvertDone;
    static inline int32_t lastHint = -1;
    static int32_t ToPrimitive(ScriptValue* result, const ScriptValue*, int32_t hint)
    {
        lastHint = hint;
        // The result is written on success only, as text, so a caller that wants a number has to
        // convert the returned primitive once more: "7" becomes 7.0.
        if (status == kConvertDone)
            MakeStringValue(result, "7");
        return status;
    }
    FakeObjectRuntime() { ValueHooks_SetObjectConversions(&ToPrimitive, nullptr); }
    ~FakeObjectRuntime() { ValueHooks_SetObjectConversions(nullptr, nullptr); }
};

TEST(ScriptConvert, ObjectsConvertThroughTheRuntimesToPrimitive)
{
    ScriptValue object{};
    object.kind = VALUE_OBJECT;
    ScriptValue result;
    {
        FakeObjectRuntime runtime;
        FakeObjectRuntime::status = kConvertDone;
        EXPECT_EQ(F_JS_ToNumber(&result, &object), kConvertDone);
        EXPECT_EQ(result.real, 7.0);
        EXPECT_EQ(FakeObjectRuntime::lastHint, kHintNumber);
        EXPECT_EQ(ToStringOf(&object), "7");
        EXPECT_EQ(FakeObjectRuntime::lastHint, kHintString);
        FakeObjectRuntime::status = kConvertPending;
        EXPECT_EQ(F_JS_ToNumber(&result, &object), kConvertPending);
        // The earlier calls may have left a value in result, so 3.0 is set to show that the
        // pending status passes through ToInt32 without a write.
        SetReal(&result, 3.0);
        EXPECT_EQ(F_JS_ToInt32(&result, &object), kConvertPending);
        EXPECT_EQ(result.real, 3.0) << "a failing status leaves the result unwritten";
    }
    EXPECT_EQ(F_JS_ToNumber(&result, &object), kConvertFailed) << "without a script runtime objects do not convert";
    // No hook is installed at this point, so an object's truth cannot depend on ToPrimitive.
    EXPECT_TRUE(JS_ToBoolean(&object));
}

TEST(ScriptConvert, ToInt32ToUint32AndToInteger)
{
    // The fraction is cut towards zero first, then the 32-bit forms keep the value modulo 2^32.
    // -1.5 becomes -1, which is 4294967295 unsigned; 4294967297.75 becomes 2^32 + 1 and leaves 1.
    // The integer column keeps the full range and the infinities.
    const struct {
        double x;
        double int32;
        double uint32;
        double integer;
    } cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0, 2147483648.0},
        {-1.5, -1, 4294967295.0, -1},
        {4294967296.0, 0, 0, 4294967296.0},
        {-1, -1, 4294967295.0, -1},
        {NAN, 0, 0, 0},
        {kInf, 0, 0, kInf},
        {-kInf, 0, 0, -kInf},
        {9.3e18, 0, 0, 9.3e18},                // 2^63 and beyond give 0
        {-9223372036854775808.0, 0, 0, -9223372036854775808.0},
        {4294967297.75, 1, 1, 4294967297.0},
        {-2.5, -2, 4294967294.0, -2},
    };
    for (const auto& c : cases) {
        ScriptValue value;
        SetReal(&value, c.x);
        ScriptValue result;
        ASSERT_EQ(F_JS_ToInt32(&result, &value), kConvertDone);
        EXPECT_EQ(result.real, c.int32) << c.x;
        ASSERT_EQ(F_JS_ToUint32(&result, &value), kConvertDone);
        EXPECT_EQ(result.real, c.uint32) << c.x;
        EXPECT_EQ(F_JS_ToInteger(&value), c.integer) << c.x;
    }
    // Text goes through the number rules first: the blanks are trimmed, -7.9 is read and the
    // fraction is cut. "7px" reads as NaN, which becomes +0.
    ScopedValue text(" -7.9 ");
    EXPECT_EQ(F_JS_ToInteger(&text.v), -7.0);
    ScopedValue junk("7px");
    EXPECT_EQ(DoubleBits(F_JS_ToInteger(&junk.v)), 0u);
}

TEST(ScriptConvert, ToBooleanAndKindTests)
{
    ScopedValue zero("0");
    ScopedValue empty("");
    EXPECT_TRUE(JS_ToBoolean(&zero.v));
    EXPECT_FALSE(JS_ToBoolean(&empty.v));
    ScriptValue v{};
    SetReal(&v, NAN);
    EXPECT_FALSE(JS_ToBoolean(&v));
    SetReal(&v, -0.0);
    EXPECT_FALSE(JS_ToBoolean(&v));
    SetReal(&v, 0.1);
    EXPECT_TRUE(JS_ToBoolean(&v));
    v.kind = VALUE_INT32;
    // The payload still holds the bits of 0.1, whose low half is not zero, so without this the
    // int32 would read as true.
    v.v64 = 0;
    EXPECT_FALSE(JS_ToBoolean(&v));
    EXPECT_TRUE(JS_IsPrimitive(&v));
    v.kind = VALUE_BOOL;
    // The same NaN is false as a number, so the bool kind needs its own test against 0.0.
    v.real = NAN;
    EXPECT_TRUE(JS_ToBoolean(&v)) << "a bool is true unless its payload equals 0.0";

    // Has to exist before the call below so that it collects the error; the 3 in the message is
    // the number of VALUE_PTR.
    CapturedErrors errors;
    v.kind = VALUE_PTR;
    EXPECT_FALSE(JS_ToBoolean(&v));
    ASSERT_EQ(errors.Messages().size(), 1u);
    EXPECT_EQ(errors.Messages()[0], "unhandled type (3) for JS_ToBoolean");
    EXPECT_FALSE(JS_IsPrimitive(&v));

    // Int32 and bool count as the same kind here although their kind words differ, while null and
    // undefined stay apart.
    EXPECT_FALSE(JS_KindsDiffer(VALUE_INT32, VALUE_BOOL));
    EXPECT_FALSE(JS_KindsDiffer(VALUE_STRING, VALUE_STRING));
    EXPECT_TRUE(JS_KindsDiffer(VALUE_NUMBER, VALUE_STRING));
    EXPECT_TRUE(JS_KindsDiffer(VALUE_NULL, VALUE_UNDEFINED));
}

TEST(ScriptConvert, WhiteSpaceByTheUnicode8Categories)
{
    // White space here is wider than the usual blanks: a spacing mark (U+0903), a soft hyphen
    // (U+00AD) and private use characters count, while the controls U+001C and U+0085 and the
    // combining accent U+0300 do not. U+110000 lies past the last code point and must give false.
    const struct {
        uint32_t cp;
        bool space;
    } cases[] = {
        {' ', true},     {'\t', true},    {'\v', true},    {0xA0, true},   {0x2028, true}, {0x2029, true},
        {0x3000, true},  {0xFEFF, true},  {0x0903, true},  {0x180E, true}, {0xE000, true}, {0xF0000, true},
        {0x00AD, true},  {'a', false},    {0x1C, false},   {0x85, false},  {0xA1, false},  {0x0300, false},
        {0x4E00, false}, {0x10FFFF, false}, {0x110000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JS_IsWhiteSpace(c.cp), c.space) << std::hex << c.cp;

    int length = 0;
    EXPECT_EQ(JS_ReadCodePoint("\xF0\x9F\x98\x80", &length), 0x1F600u);
    EXPECT_EQ(length, 4);
    // The lead byte E2 announces three bytes but only one more follows. Both terms of the expected
    // value are 0x80, and length reports the two bytes read, so a caller that advances by it lands
    // on the NUL.
    EXPECT_EQ(JS_ReadCodePoint("\xE2\x80", &length), 0x80u | (0x2u << 6)) << "a cut sequence stops at the NUL";
    EXPECT_EQ(length, 2);
}

} // namespace
