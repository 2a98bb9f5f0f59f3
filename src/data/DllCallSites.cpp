// The call sites as templates over the exact function type: each instance casts
// the entry to one signature and calls it, nothing else.
#include "DllCallSites.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

// Turns a signature known only at run time into a call through a function pointer of that exact
// type. The sites all share one outer type, DllCallSite, so compile-time tables can hold them: one
// indexed by argument count and kind mask, the other by count alone for five or more numbers. The
// lookup functions compute positions from the same layout that filled the tables, so the two must
// change together.
template <bool String>
using ArgType = std::conditional_t<String, void*, double>;

// One double per index of a pack.
template <size_t>
using Number = double;

// The kind is a template argument, so the return type itself switches between double and void*.
// Argument i is read from slot i of one array, and slot i of the other is ignored.
template <bool String>
ArgType<String> Take(const double* numbers, void* const* pointers, size_t i)
{
    if constexpr (String)
        return pointers[i];
    else
        return numbers[i];
}

// Arguments are described by a mask: bit i set makes argument i a string.
template <bool StringResult, uint32_t Mask, size_t... I>
void MixedSite(void* entry, const double* numbers, void* const* pointers, DllCallResult* out)
{
    // With Mask 2 and I = 0, 1, bit 0 is clear and bit 1 set, so a number result gives the type
    // double (*)(double, void*). Only the member of out that matches the result kind is written.
    if constexpr (StringResult) {
        using Fn = const char* (*)(ArgType<((Mask >> I) & 1) != 0>...);
        out->text = reinterpret_cast<Fn>(entry)(Take<((Mask >> I) & 1) != 0>(numbers, pointers, I)...);
    } else {
        using Fn = double (*)(ArgType<((Mask >> I) & 1) != 0>...);
        out->number = reinterpret_cast<Fn>(entry)(Take<((Mask >> I) & 1) != 0>(numbers, pointers, I)...);
    }
}

// Takes the pointer array without using it, so that its type is DllCallSite as well.
template <bool StringResult, size_t... I>
void NumberSite(void* entry, const double* numbers, void* const*, DllCallResult* out)
{
    if constexpr (StringResult) {
        using Fn = const char* (*)(Number<I>...);
        out->text = reinterpret_cast<Fn>(entry)(numbers[I]...);
    } else {
        using Fn = double (*)(Number<I>...);
        out->number = reinterpret_cast<Fn>(entry)(numbers[I]...);
    }
}

template <bool StringResult, uint32_t Mask, size_t Count>
constexpr DllCallSite MixedFor()
{
    // The index sequence turns Count into the pack 0 to Count - 1, which MixedSite expands into
    // its parameters.
    return []<size_t... I>(std::index_sequence<I...>) {
        return &MixedSite<StringResult, Mask, I...>;
    }(std::make_index_sequence<Count>{});
}

// Table position of a signature: the sites of count n start at 2 * (2^n - 1); within
// them, two per mask (number result first).
constexpr int32_t MixedPosition(int32_t count, uint32_t mask, bool stringResult)
{
    // Two arguments, the second a string, with a string result: 2 * 3 + 2 * 2 + 1 = 11. Four
    // strings with a string result take the last position, 2 * 15 + 2 * 15 + 1 = 61.
    return 2 * ((1 << count) - 1) + 2 * static_cast<int32_t>(mask) + (stringResult ? 1 : 0);
}

template <size_t Count, uint32_t... Masks>
constexpr void FillCount(std::array<DllCallSite, kDllMixedSiteCount>& sites, std::integer_sequence<uint32_t, Masks...>)
{
    ((sites[MixedPosition(Count, Masks, false)] = MixedFor<false, Masks, Count>(),
      sites[MixedPosition(Count, Masks, true)] = MixedFor<true, Masks, Count>()),
     ...);
}

constexpr std::array<DllCallSite, kDllMixedSiteCount> MakeMixedSites()
{
    std::array<DllCallSite, kDllMixedSiteCount> sites{};
    // Count n needs 2^n masks: 1 + 2 + 4 + 8 + 16 = 31, doubled for the two result kinds, fills
    // the 62 slots exactly.
    FillCount<0>(sites, std::make_integer_sequence<uint32_t, 1>{});
    FillCount<1>(sites, std::make_integer_sequence<uint32_t, 2>{});
    FillCount<2>(sites, std::make_integer_sequence<uint32_t, 4>{});
    FillCount<3>(sites, std::make_integer_sequence<uint32_t, 8>{});
    FillCount<4>(sites, std::make_integer_sequence<uint32_t, 16>{});
    return sites;
}

template <size_t... Counts>
constexpr std::array<DllCallSite, kDllNumberSiteCount> MakeNumberSites(std::index_sequence<Counts...>)
{
    std::array<DllCallSite, kDllNumberSiteCount> sites{};
    (([&]<size_t... I>(std::index_sequence<I...>) {
         // Counts runs from 0 to 11 and stands for 5 to 16 arguments, so slots 0 and 1 serve five
         // numbers, slots 22 and 23 sixteen.
         sites[2 * Counts] = &NumberSite<false, I...>;
         sites[2 * Counts + 1] = &NumberSite<true, I...>;
     }(std::make_index_sequence<Counts + 5>{})),
     ...);
    return sites;
}

constexpr std::array<DllCallSite, kDllMixedSiteCount> kMixedSites = MakeMixedSites();
constexpr std::array<DllCallSite, kDllNumberSiteCount> kNumberSites =
    MakeNumberSites(std::make_index_sequence<kDllNumberSiteCount / 2>{});

// Packs the kinds into the mask the templates use: {0, 1, 1} gives binary 110, which is 6.
uint32_t KindMask(int32_t count, const int32_t* kinds)
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < count; ++i)
        mask |= (kinds[i] != 0 ? 1u : 0u) << i;
    return mask;
}

std::array<int32_t, kDllMixedSiteCount> MakeCodes()
{
    std::array<int32_t, kDllMixedSiteCount> codes{};
    for (int32_t count = 0; count <= kDllMixedArgumentLimit; ++count) {
        // Each mask is unpacked into kinds again, so the codes come from DllCallSite_Code itself
        // and land where MixedPosition puts the matching site.
        for (uint32_t mask = 0; mask < (1u << count); ++mask) {
            int32_t kinds[kDllMixedArgumentLimit] = {};
            for (int32_t i = 0; i < count; ++i)
                kinds[i] = static_cast<int32_t>((mask >> i) & 1);
            for (bool text : {false, true})
                codes[static_cast<size_t>(MixedPosition(count, mask, text))] = DllCallSite_Code(count, kinds, text);
        }
    }
    return codes;
}

} // namespace

int32_t DllCallSite_Code(int32_t count, const int32_t* kinds, bool stringResult)
{
    // A number and then a string, with a string result, give 2 + 10 * 1 + 100 * 2 = 212. Four
    // arguments, the most MakeCodes passes, reach at most 22222.
    int32_t code = stringResult ? 2 : 1;
    int32_t digit = 10;
    for (int32_t i = 0; i < count; ++i, digit *= 10)
        code += digit * (kinds[i] != 0 ? 2 : 1);
    return code;
}

DllCallSite DllCallSite_Mixed(int32_t count, const int32_t* kinds, bool stringResult)
{
    // The count is checked before it serves as a shift and a table index.
    if (count < 0 || count > kDllMixedArgumentLimit)
        return nullptr;
    return kMixedSites[static_cast<size_t>(MixedPosition(count, KindMask(count, kinds), stringResult))];
}

DllCallSite DllCallSite_Numbers(int32_t count, bool stringResult)
{
    if (count <= kDllMixedArgumentLimit || count > kDllArgumentLimit)
        return nullptr;
    return kNumberSites[static_cast<size_t>(2 * (count - 5) + (stringResult ? 1 : 0))];
}

const int32_t* DllCallSite_MixedCodes()
{
    // Built on the first call and kept for the rest of the program, so the returned pointer stays
    // valid.
    static const std::array<int32_t, kDllMixedSiteCount> codes = MakeCodes();
    return codes.data();
}
