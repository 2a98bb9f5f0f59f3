// Double-to-integer truncations that give a fixed result where C++ leaves them
// undefined: out of range and NaN give the x86 "integer indefinite" value (the
// lowest value of the target width), as the hardware conversion does.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline bool DoubleIsNaN(double x) { return std::isnan(x); }
inline bool DoubleIsInfinite(double x) { return std::isinf(x); }

// Truncation toward zero to 64 bits; NaN and |x| >= 2^63 (except -2^63) give INT64_MIN.
inline int64_t DoubleToInt64Trunc(double x)
{
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Truncation toward zero to 32 bits; NaN and values outside the 32-bit range give INT32_MIN.
inline int32_t DoubleToInt32Trunc(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// The low 32 bits of the 64-bit truncation, read as signed.
inline int32_t DoubleToInt32Low(double x)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Trunc(x))));
}

inline uint64_t DoubleBits(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double DoubleFromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
