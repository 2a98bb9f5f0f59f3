// Numbers to text: the fast writer against the C library's formatting it replaced
// ("%lld" for whole numbers that fit 64 bits, "%.2f" for the rest, "NaN"), over a
// table of hand-checked texts and a few million generated doubles.
#include "NumberText.h"

#include "DoubleToInteger.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string Written(double x)
{
    char text[kNumberTextCapacity];
    const size_t length = NumberText_Format(x, text);
    EXPECT_LE(length, kNumberTextCapacity);
    return std::string(text, length);
}

// The formatting the engine used before: the oracle.
std::string Formatted(double x)
{
    char text[512];
    if (std::isnan(x))
        std::snprintf(text, sizeof text, "NaN");
    else if (const int64_t whole = DoubleToInt64Trunc(x); static_cast<double>(whole) == x)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(whole));
    else
        std::snprintf(text, sizeof text, "%.2f", x);
    return text;
}

TEST(NumberText, HandCheckedTexts)
{
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1, "-1"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"},
        {-100, "-100"}, {1234567, "1234567"}, {-98765432, "-98765432"},
        {0.5, "0.50"}, {-0.5, "-0.50"}, {1.0 / 3, "0.33"}, {2.0 / 3, "0.67"}, {-2.0 / 3, "-0.67"},
        // Exact ties go to the even digit; decimal-looking ties are not ties in binary.
        {0.125, "0.12"}, {0.375, "0.38"}, {-0.125, "-0.12"}, {2.625, "2.62"}, {1.005, "1.00"}, {2.675, "2.67"},
        {0.015, "0.01"}, {0.995, "0.99"}, {99.995, "100.00"}, {0.9951, "1.00"}, {9.999, "10.00"}, {-9.999, "-10.00"},
        // Tiny numbers keep their sign.
        {0.001, "0.00"}, {-0.001, "-0.00"}, {DBL_TRUE_MIN, "0.00"}, {-DBL_TRUE_MIN, "-0.00"}, {DBL_MIN, "0.00"},
        {0.004999, "0.00"}, {0.005, "0.01"}, {-0.005, "-0.01"},
        // Whole numbers up to the 64-bit range lose no digits and get no decimals.
        {4503599627370495.5, "4503599627370495.50"}, {9007199254740992.0, "9007199254740992"},
        {1e15, "1000000000000000"}, {-1e18, "-1000000000000000000"}, {9223372036854774784.0, "9223372036854774784"},
        {-9223372036854775808.0, "-9223372036854775808"}, {9223372036854775808.0, "9223372036854775808.00"},
        {-9223372036854777856.0, "-9223372036854777856.00"}, {1e20, "100000000000000000000.00"},
        {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "NaN"}, {-NAN, "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.x), c.text) << c.x;
        EXPECT_EQ(Formatted(c.x), c.text) << "the oracle itself, " << c.x;
    }
    // The longest texts: the largest doubles written in full.
    for (const double x : {DBL_MAX, -DBL_MAX, 1e300, -1.5e308}) {
        const std::string text = Written(x);
        EXPECT_EQ(text, Formatted(x));
        EXPECT_EQ(text.substr(text.size() - 3), ".00");
    }
    EXPECT_EQ(Written(-DBL_MAX).size(), 313u);
}

TEST(NumberText, AgreesWithTheCFormattingForGeneratedDoubles)
{
    std::mt19937_64 random(20261216);
    auto agree = [](double x) {
        const std::string written = Written(x), formatted = Formatted(x);
        EXPECT_EQ(written, formatted) << std::hexfloat << x;
        return written == formatted;
    };
    int failures = 0;
    for (int i = 0; i < 400000 && failures < 20; ++i) {
        const uint64_t bits = random();
        double x;
        switch (i % 8) {
        case 0: // any pattern: NaNs, infinities, subnormals, huge and tiny numbers
            x = DoubleFromBits(bits);
            break;
        case 1: // small whole numbers and their negatives
            x = static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000);
            break;
        case 2: // quarters and eighths: exact ties at two decimals
            x = static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000) / 8;
            break;
        case 3: // decimals with up to four places, as scripts write them
            x = static_cast<double>(static_cast<int64_t>(bits % 200000001) - 100000000) /
                std::pow(10.0, static_cast<double>(bits >> 60 & 3) + 1);
            break;
        case 4: // any magnitude from 2^-60 to 2^80
            x = std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 141) - 113) *
                (bits & 1 ? -1 : 1);
            break;
        case 5: // whole numbers around the ends of the 64-bit range
            x = std::nextafter(bits & 1 ? 9223372036854775808.0 : -9223372036854775808.0, bits & 2 ? INFINITY : 0) *
                std::ldexp(1.0, -static_cast<int>(bits >> 58));
            break;
        case 6: // one step either side of a whole number or a cent
            x = std::nextafter(static_cast<double>(static_cast<int64_t>(bits % 20001) - 10000) / 100,
                               bits & 1 ? INFINITY : -INFINITY);
            break;
        default: // halves of odd cents, just above, at and below
            x = (static_cast<double>(static_cast<int64_t>(bits % 200001) - 100000) + 0.5) / 100 +
                static_cast<double>(static_cast<int>(bits >> 62) - 1) * 1e-17;
            break;
        }
        failures += agree(x) ? 0 : 1;
    }
    for (int e = -1074; e <= 1023; ++e)
        for (const double x : {std::ldexp(1.0, e), -std::ldexp(1.0, e), std::nextafter(std::ldexp(1.0, e), 0.0)})
            failures += agree(x) ? 0 : 1;
    for (int e = -30; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        for (const double x : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), -p})
            failures += agree(x) ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
