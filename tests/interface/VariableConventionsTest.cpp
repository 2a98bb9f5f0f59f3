// The accessor conventions: rounding with halves away from zero and its range,
// single rounding, the three truths, single-precision fields and the index of
// array-like variables.
#include "BuiltinVariables.h"
#include "VariableConventions.h"
#include "core/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// These have no integer value; in the table they round to 0 in both widths.
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(VariableConventions, RoundingAndTruths)
{
    const struct {
        double number;
        // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. A result outside the 32-bit
        // range gives 0: -2147483648.5 would round to -2147483649.
        int32_t rounded;
        // The number is narrowed to single precision before it is rounded. That turns
        // 0.49999999999 into 0.5 and so into 1, and pulls -2147483648.5 back to -2147483648, which
        // fits.
        int32_t singleRounded;
        // True when the rounded integer is above zero, so -0.5, which rounds to -1, is false.
        bool byRounding;
        // True when the integer rounded from the narrowed number is not zero, so -0.5 is true
        // here.
        bool bySingleRounding;
        // Compares the number itself with a strict above, so 0.5 is false, and 1e300 is true
        // although it has no rounded integer.
        bool aboveHalf;
    } cases[] = {
        {0.0, 0, 0, false, false, false},
        {0.49, 0, 0, false, false, false},
        {0.5, 1, 1, true, true, false},
        {0.51, 1, 1, true, true, true},
        {-0.5, -1, -1, false, true, false},
        {-0.49, 0, 0, false, false, false},
        {2.5, 3, 3, true, true, true},
        {-2.5, -3, -3, false, true, false},
        // Just under a half in double precision, a half once narrowed.
        {0.49999999999, 0, 1, false, true, false},
        {2147483647.4, 2147483647, 0, true, false, true},  // narrowed it is 2^31
        {2147483647.5, 0, 0, false, false, true},          // rounds out of range
        {-2147483648.4, INT32_MIN, INT32_MIN, false, true, false},
        {-2147483648.5, 0, INT32_MIN, false, true, false},
        {1e300, 0, 0, false, false, true},
        {kInfinity, 0, 0, false, false, true},
        {-kInfinity, 0, 0, false, false, false},
        {kQuietNaN, 0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        ScopedValue value(c.number);
        EXPECT_EQ(Variable_RoundedInt(&value.v), c.rounded) << c.number;
        EXPECT_EQ(Variable_SingleRoundedInt(&value.v), c.singleRounded) << c.number;
        EXPECT_EQ(Variable_TruthByRounding(&value.v), c.byRounding) << c.number;
        EXPECT_EQ(Variable_TruthBySingleRounding(&value.v), c.bySingleRounding) << c.number;
        EXPECT_EQ(Variable_TruthAboveHalf(&value.v), c.aboveHalf) << c.number;
    }
}

TEST(VariableConventions, NumbersOfOtherKinds)
{
    // Text is parsed before it is rounded, so it follows the same rule for halves: 2.5 gives 3.
    ScopedValue text("2.5");
    EXPECT_EQ(Variable_Number(&text.v), 2.5);
    EXPECT_EQ(Variable_RoundedInt(&text.v), 3);
    // The bool is filled by hand with its truth in real, where a number keeps its value.
    ScriptValue flag;
    flag.real = 1.0;
    flag.flags = 0;
    flag.kind = VALUE_BOOL;
    EXPECT_TRUE(Variable_TruthByRounding(&flag));
}

TEST(VariableConventions, SingleFieldsAndReturnedValues)
{
    // 0.1 has no exact binary form, so narrowing it loses digits that widening can not bring back;
    // the result equals 0.1f and not 0.1.
    ScopedValue tenth(0.1);
    const float field = Variable_Single(&tenth.v);
    // The one value goes from text to number to text to number, so each return has to replace a
    // value of another kind.
    ScopedValue out("released first");
    Variable_ReturnNumber(&out.v, field);
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_NUMBER);
    EXPECT_EQ(out.v.real, static_cast<double>(0.1f));
    EXPECT_NE(out.v.real, 0.1);
    Variable_ReturnString(&out.v, "room_first");
    EXPECT_STREQ(out.v.str->text, "room_first");
    // This passes the value on without narrowing, so the full 0.1 arrives.
    Variable_ReturnValue(&out.v, &tenth.v);
    EXPECT_EQ(out.v.real, 0.1);
}

TEST(VariableConventions, ArrayLikeIndices)
{
    // With a size of 8, indices 0 to 7 stand for themselves; 8, -1 and an access without an index
    // all fall back to element 0.
    const struct {
        int32_t index;
        int32_t element;
    } cases[] = {{0, 0}, {7, 7}, {8, 0}, {-1, 0}, {kNoArrayIndex, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Variable_ArrayLikeIndex(c.index, 8), c.element) << c.index;
}

} // namespace
