// The three-way comparison: every pair of kinds against the golden table made by
// gen_compare_values.py, and a table of the cases where the rules bite.
#include "Operands.h"
#include "QZObjectBase.h"
#include "TestBytes.h"
#include "ValueOperators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <iterator>
#include <sstream>

namespace {

constexpr double kEpsilon = 0.00001;

// One sample of each kind, in kind order; string and array appear on both sides
// of their own pair as the same holder.
struct KindSamples {
    QZObjectBase object{0, VALUE_UNSET}; // a plain object outside the table
    ScriptValue values[15];
    KindSamples()
    {
        for (ScriptValue& v : values)
            SetUndefined(&v);
        Build(&values[VALUE_NUMBER], N(2.5));
        Build(&values[VALUE_STRING], S("3"));
        Build(&values[VALUE_ARRAY], A());
        Build(&values[VALUE_PTR], P(0x1000));
        values[VALUE_OBJECT].kind = VALUE_OBJECT;
        // The kind name asks whether it is callable when the object table is up.
        values[VALUE_OBJECT].obj = &object;
        Build(&values[VALUE_INT32], I32(3));
        Build(&values[VALUE_INT64], I64(-4));
        Build(&values[VALUE_BOOL], B(1));
        for (uint32_t kind : {VALUE_VEC3, VALUE_VEC4, VALUE_VEC44, VALUE_ACCESSOR, VALUE_NULL, VALUE_ITERATOR})
            values[kind].kind = kind;
    }
    ~KindSamples()
    {
        FreeValuePayload(&values[VALUE_STRING]);
        FreeValuePayload(&values[VALUE_ARRAY]);
    }
};

TEST(CompareValues, EveryPairOfKindsMatchesTheGoldenTable)
{
    const std::vector<uint8_t> file = ReadFixture("core/compare_values.txt");
    ASSERT_FALSE(file.empty());
    std::istringstream lines(std::string(file.begin(), file.end()));
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        rows.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    ASSERT_EQ(rows.size(), 16u) << "a header and 15 rows";

    KindSamples samples;
    for (uint32_t l = 0; l < 15; ++l) {
        ASSERT_EQ(rows[l + 1].size(), 16u);
        EXPECT_EQ(rows[l + 1][0], ValueKindName(&samples.values[l]));
        for (uint32_t r = 0; r < 15; ++r) {
            EXPECT_EQ(rows[0][r + 1], ValueKindName(&samples.values[r]));
            const int32_t result = CompareValues(&samples.values[l], &samples.values[r], kEpsilon, false);
            EXPECT_EQ(std::to_string(result), rows[l + 1][r + 1])
                << ValueKindName(&samples.values[l]) << " against " << ValueKindName(&samples.values[r]);
        }
    }
}

struct CompareCase {
    Operand left;
    Operand right;
    int32_t expected;
    bool raise = false;
    std::vector<std::string> errors = {};
    double epsilon = kEpsilon;
};

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
const double kInf = std::numeric_limits<double>::infinity();

const CompareCase kCases[] = {
    // Numbers and bools: equal within the tolerance; equal infinities are equal.
    {N(0.1 + 0.2), N(0.3), 0},
    {N(1), N(1.0001), -1},
    {N(1), N(1.5), 0, false, {}, 1.0},
    {N(1), N(1.00001), -1, false, {}, 0.0},
    {B(1), N(1.000001), 0},
    {B(2), B(1), 1},
    {N(kInf), N(kInf), 0},
    {N(-kInf), N(-kInf), 0},
    {N(kInf), N(-kInf), 1},
    {N(-kInf), N(kInf), -1},
    {N(NAN), N(1), 1},
    {N(1), N(NAN), 1},
    {MarkedMap(3), N(3), 0},
    // Against int32 the difference is taken in single precision.
    {I32(5), N(5.000001), 0},
    {N(5.000001), I32(5), 0},
    {N(16777217), I32(16777216), 0},
    {N(4.9), I32(5), -1},
    // Against int64 the number is truncated; integers compare exactly, never by a
    // wrapping difference.
    {N(2.9), I64(2), 0},
    {I64(-2), N(-2.9), 0},
    {B(1), I64(1), 0},
    {I64(1), B(2), -1},
    {B(1), I32(1), 0},
    {I32(0), B(0.7), 0},
    {I32(kMin32), I32(1), -1},
    {I32(kMax32), I32(-1), 1},
    {I64(kMin64), I64(kMax64), -1},
    {I32(kMin32), I64(kMax64), -1},
    {I64(kMax64), I32(-1), 1},
    // Strings against numbers parse the text and take no tolerance.
    {N(5), S("5"), 0},
    {N(5), S("5.000001"), -1},
    {N(5), S("x"), 1},
    {N(5), S("x"), 1, true, {"unable to convert string \"x\" to float"}},
    {S("5.5"), N(5), 1},
    {S(" 5"), N(5), 0},
    {N(kInf), S("inf"), 0},
    {N(1), NoHolder(), 1},
    {I32(3), S("3.9"), 0},
    {I32(3), S("4294967299"), 0},
    {S("x"), I32(0), 1},
    {I32(1), S("q"), 1, true, {"unable to convert string \"q\" to int64"}},
    {I64(12), S("12abc"), 0},
    {S("-5"), I64(-4), -1},
    {B(1), S("true"), 0},
    {S("FALSE"), B(0), 0},
    {S("0.6"), B(1), 0},
    {B(1), S("yes"), 1, true, {"unable to convert string \"yes\" to bool"}},
    // Strings against strings: unsigned bytes; a missing text is the empty text.
    {S("a"), S("b"), -1},
    {S("b"), S("a"), 1},
    {S("abc"), S("abc"), 0},
    {S("\xC3\xA9"), S("z"), 1},
    {S(""), NoHolder(), 0},
    {NoHolder(), NoHolder(), 0},
    {NoHolder(), S("a"), 1},
    {S("a"), NoHolder(), 1},
    // Holders and addresses.
    {A(), A(), 1},
    {P(0x1000), P(0x2000), 1},
    {P(0x2000), P(0x1000), -1},
    {P(static_cast<int64_t>(0xFFFF800000000000ull)), P(0x1000), -1},
    // Everything else.
    {U(), U(), 0},
    {U(), N(1), 1},
    {N(1), U(), -1},
    {Obj(), Obj(), 1},
    {Null(), Null(), 1},
    {N(1), Null(), -1},
};

TEST(CompareValues, CasesWhereTheRulesBite)
{
    int row = 0;
    for (const CompareCase& c : kCases) {
        CapturedErrors errors;
        ScriptValue left;
        ScriptValue right;
        Build(&left, c.left);
        Build(&right, c.right);
        SCOPED_TRACE(testing::Message() << "case " << row++ << ": " << Describe(&left) << " against "
                                        << Describe(&right));
        EXPECT_EQ(CompareValues(&left, &right, c.epsilon, c.raise), c.expected);
        EXPECT_EQ(errors.Messages(), c.errors);
        FreeValuePayload(&left);
        FreeValuePayload(&right);
    }
}

TEST(CompareValues, UnsetAndUnknownKindsAreOtherPairs)
{
    ScriptValue unset;
    SetUnset(&unset);
    ScriptValue number;
    SetReal(&number, 1);
    EXPECT_EQ(CompareValues(&unset, &number, kEpsilon, true), 1);
    EXPECT_EQ(CompareValues(&number, &unset, kEpsilon, true), -1);
    EXPECT_EQ(CompareValues(&unset, &unset, kEpsilon, true), 1);
}

} // namespace
