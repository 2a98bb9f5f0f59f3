// Two numbers compared as the set instruction's kinds 1 to 6 compare them: the
// difference against the epsilon, two equal infinities counting as equal.
#pragma once

#include "MathEpsilon.h"

#include <cmath>
#include <cstdint>

inline double VM_InfinityRule(double l, double r)
{
    const double d = l - r;
    return std::isnan(d) && std::isinf(l) && std::isinf(r) ? 0.0 : d;
}

// A difference d as kind 1 to 6 reads it; a NaN difference is never true.
inline bool VM_DifferenceTruth(int32_t kind, double d)
{
    const double e = g_MathEpsilon;
    if (std::isnan(d))
        return false;
    switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return d >= -e && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    default: return d > e;
    }
}

// Kinds 1 and 5 read the difference the other way round (r - l is exactly
// -(l - r)), kinds 3 and 4 its size: one comparison each. A NaN difference (the
// infinity rule's case among them) takes the long way where it may be true: kinds
// 1, 4 and 6 are false for it either way, as a NaN compares false and the rule's 0
// lies within the epsilon, which math_set_epsilon keeps above 0.
template <int32_t kKind>
inline bool VM_NumbersTruth(double l, double r)
{
    const double e = g_MathEpsilon;
    const double d = kKind == 1 || kKind == 5 ? r - l : l - r;
    if constexpr (kKind == 2 || kKind == 3 || kKind == 5) {
        if (std::isnan(d)) [[unlikely]]
            return VM_DifferenceTruth(kKind, VM_InfinityRule(l, r));
    }
    if constexpr (kKind == 1 || kKind == 6)
        return d > e;
    else if constexpr (kKind == 2 || kKind == 5)
        return d <= e;
    else if constexpr (kKind == 3)
        return std::fabs(d) <= e;
    else
        return std::fabs(d) > e;
}
