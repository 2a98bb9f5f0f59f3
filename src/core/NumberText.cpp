// Numbers to text without the C library's formatter: most numbers a game turns
// into text are small whole ones, and the general formatter costs a hundred
// times what writing their digits does. The rounding of the two-decimal form is
// the exact value rounded to nearest, ties to even, as printf's "%.2f" does.
#include "NumberText.h"

#include "DoubleToInteger.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Two digits at a time, from a table of "00".."99".
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

size_t WriteUnsigned(uint64_t value, char* out)
{
    char digits[20];
    char* at = digits + sizeof digits;
    while (value >= 100) {
        const uint64_t pair = value % 100;
        value /= 100;
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * pair, 2);
    }
    if (value >= 10) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * value, 2);
    } else {
        *--at = static_cast<char>('0' + value);
    }
    const size_t length = static_cast<size_t>(digits + sizeof digits - at);
    std::memcpy(out, at, length);
    return length;
}

} // namespace

size_t NumberText_Format(double number, char* out)
{
    if (DoubleIsNaN(number)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    const int64_t whole = DoubleToInt64Trunc(number);
    if (static_cast<double>(whole) == number) {
        if (whole >= 0)
            return WriteUnsigned(static_cast<uint64_t>(whole), out);
        out[0] = '-';
        return 1 + WriteUnsigned(0 - static_cast<uint64_t>(whole), out + 1);
    }
    const std::to_chars_result written =
        std::to_chars(out, out + kNumberTextCapacity, number, std::chars_format::fixed, 2);
    return static_cast<size_t>(written.ptr - out);
}
