// Text parsers: the C library's prefix syntax, booleans by number or by word.
#include "ValueParse.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the conversion of text to booleans, doubles and 32- and 64-bit integers, first through
// parsers that return success and write through a pointer, then through VM_ wrappers that return
// the value and report failure by a flag and, on request, a raised error. The tables pair an input
// with the expected return and the expected output. Outputs are preset to a telling value, because
// the parsers differ on failure: the boolean one leaves its output alone, while the numeric ones
// write zero.
TEST(ValueParse, ParseBoolString)
{
    // A numeric prefix counts as true only above 0.5, so "0.5" is false and "0.51abc" is true. NaN
    // parses but fails that comparison. Words must match the whole text in either case: blanks are
    // accepted before a number, yet " true" is refused.
    const struct {
        const char* text;
        bool parsed;
        bool value; // when not parsed: the untouched sentinel
    } cases[] = {
        {"TRUE", true, true},   {"true", true, true},   {"FaLsE", true, false}, {"0.6", true, true},
        {"0.5", true, false},   {"  1", true, true},    {"-3", true, false},    {"0.51abc", true, true},
        {"yes", false, true},   {"", false, true},      {"true ", false, true}, {" true", false, true},
        {"nan", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool out = true;
        EXPECT_EQ(ParseBoolString(c.text, &out), c.parsed);
        EXPECT_EQ(out, c.value);
        // Ending on true above could also mean the parser wrote true. Repeating the failed row
        // from false rules that out.
        bool untouched = false;
        if (!c.parsed) {
            ParseBoolString(c.text, &untouched);
            EXPECT_FALSE(untouched);
        }
    }
}

TEST(ValueParse, ParseRealString)
{
    // Parsing stops at the first character that cannot continue the number: "1e" gives 1 because
    // the exponent has no digits.
    const struct {
        const char* text;
        bool parsed;
        double value;
    } cases[] = {
        {"12abc", true, 12},     {"abc", false, 0},       {"", false, 0},         {"  -1.5e3x", true, -1500},
        {"+.5", true, 0.5},      {"0x10", true, 16},      {"1e", true, 1},        {"-", false, 0},
        {".", false, 0},         {"\t\n7", true, 7},      {"1,5", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double out = -99;
        EXPECT_EQ(ParseRealString(c.text, &out), c.parsed);
        EXPECT_EQ(out, c.value);
    }
    double out;
    // Overflow still counts as parsed and gives infinity.
    EXPECT_TRUE(ParseRealString("1e400", &out));
    EXPECT_EQ(out, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(ParseRealString("nan", &out));
    EXPECT_TRUE(std::isnan(out));
    EXPECT_FALSE(ParseRealString(nullptr, &out));
}

TEST(ValueParse, ParseIntegerStrings)
{
    // Integers are read as decimal only, so "0x1F" stops at the x and gives 0, where the real
    // parser reads hexadecimal. Values out of range are clamped to the width: 3000000000 becomes
    // 2147483647 in 32 bits and stays whole in 64.
    const struct {
        const char* text;
        bool parsed;
        int32_t value32;
        int64_t value64;
    } cases[] = {
        {"42abc", true, 42, 42},
        {" -7", true, -7, -7},
        {"12.9", true, 12, 12},
        {"x", false, 0, 0},
        {"0x1F", true, 0, 0},
        {"3000000000", true, INT32_MAX, 3000000000},
        {"-3000000000", true, INT32_MIN, -3000000000},
        {"99999999999999999999", true, INT32_MAX, INT64_MAX},
        {"-99999999999999999999", true, INT32_MIN, INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t out32 = -1;
        int64_t out64 = -1;
        EXPECT_EQ(ParseInt32String(c.text, &out32), c.parsed);
        EXPECT_EQ(out32, c.value32);
        EXPECT_EQ(ParseInt64String(c.text, &out64), c.parsed);
        EXPECT_EQ(out64, c.value64);
    }
}

TEST(ValueParse, InterpreterWrappersRaiseOnlyWhenAsked)
{
    // Must exist before the first wrapper call that raises, since it installs the recording
    // handler.
    CapturedErrors errors;
    bool failed = false;
    EXPECT_EQ(VM_StringToReal("2.5", true, &failed), 2.5);
    EXPECT_FALSE(failed);
    EXPECT_EQ(VM_StringToReal("x", false, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(errors.Messages().empty());

    EXPECT_EQ(VM_StringToReal("abc", true, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(VM_StringToInt64("q", true, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(VM_StringToBool("yes", true, &failed));
    EXPECT_TRUE(failed);
    // The flag is still true from the call before, so this shows that success resets it.
    EXPECT_TRUE(VM_StringToBool("True", true, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(VM_StringToInt64("-12", true, &failed), -12);
    EXPECT_FALSE(failed);
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{"unable to convert string \"abc\" to float",
                                                          "unable to convert string \"q\" to int64",
                                                          "unable to convert string \"yes\" to bool"}));
}

} // namespace
