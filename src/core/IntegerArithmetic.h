// Integer arithmetic of script values with the results the engine gives where C++
// leaves them undefined: sums, differences and products wrap, and the lowest value
// divided by -1 wraps back to itself. Division by zero is the caller's to refuse.
#pragma once

#include <cstdint>

inline int32_t Int32AddWrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t Int32SubWrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t Int32MulWrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Truncated toward zero; divisor must not be 0.
inline int32_t Int32DivWrap(int32_t a, int32_t divisor)
{
    return divisor == -1 ? Int32SubWrap(0, a) : a / divisor;
}

inline int64_t Int64AddWrap(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

inline int64_t Int64SubWrap(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

inline int64_t Int64MulWrap(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Truncated toward zero; divisor must not be 0.
inline int64_t Int64DivWrap(int64_t a, int64_t divisor)
{
    return divisor == -1 ? Int64SubWrap(0, a) : a / divisor;
}

// -1, 0 or 1 as a is below, equal to or above b; never overflows.
template <class T>
inline int32_t CompareSign(T a, T b)
{
    return (a > b) - (a < b);
}
