// The number and random built-ins: single precision against a float32 oracle,
// WELL512 draws against an independent generator, and the edge cases as tables.
#include "LibTestSupport.h"

#include "MathEpsilon.h"
#include "MathRoutines.h"
#include "Random.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace libtest;

namespace {

// Calls the number and random built-ins and compares their results with tables: bit for bit where
// single precision or a random sequence matters, as described text for the edge cases. The
// expected bits come from two included case files. Real hands back the raw double of a call, and
// SameBits compares it. The epsilon and the random generator are process-wide and are changed by
// the tests, so the fixture puts both back after each of its tests.
class NumberBuiltinsTest : public LibTest {
protected:
    void TearDown() override
    {
        g_MathEpsilon = kDefaultMathEpsilon;
        // The seed and the choice of the old random version are separate settings, so both are
        // reset before the base fixture empties the function table.
        Random_Seed(0);
        Random_UseOldVersion(false);
        LibTest::TearDown();
    }

    // The real result of a call, NaN when it was no real.
    double Real(const char* name, std::vector<Arg> args)
    {
        // The raw double is read before the payload is freed. A result that is no real yields NaN
        // and also fails the check on the description, while a real NaN passes that check, since
        // it is described as "real NaN".
        ScriptValue result{};
        SetUndefined(&result);
        const std::string description = CallInto(&result, name, args);
        const double real = ValueKindOf(&result) == VALUE_NUMBER ? result.real : std::nan("");
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        EXPECT_EQ(description.rfind("real", 0), 0u) << name << ": " << description;
        return real;
    }
};

bool SameBits(double a, double b)
{
    // Comparing the bytes is stricter than ==: 0.0 and -0.0 differ, and a NaN matches a NaN with
    // the same bits.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct OracleCase {
    const char* name;
    std::vector<double> args;
    double expected;
};

const OracleCase kSinglePrecision[] = {
#include "SinglePrecisionCases.inc"
};

TEST_F(NumberBuiltinsTest, SinglePrecisionMatchesTheFloat32Oracle)
{
    for (const OracleCase& c : kSinglePrecision) {
        // The doubles convert one by one to real arguments.
        std::vector<Arg> args(c.args.begin(), c.args.end());
        const double got = Real(c.name, args);
        // The failure text prints the first argument, so a row of the table needs at least one.
        EXPECT_TRUE(SameBits(got, c.expected)) << c.name << "(" << c.args[0] << (c.args.size() > 1 ? ", ..." : "")
                                               << ") = " << got << ", expected " << c.expected;
    }
}

// The expected texts come from Describe, whose 17 digits tell any two doubles apart and which
// writes a negative zero as "real -0". That is why some rows expect -0 and others 0.
TEST_F(NumberBuiltinsTest, EdgeCases)
{
    // NaN has defined results here: round gives 0, and sign gives -1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Among equal values max and
    // min keep the first one with its kind. An even count takes the upper middle as median, 3 for
    // 1, 2, 3, 4. clamp applies the lower bound first, so 5 with bounds 10 and 0 becomes 10, then
    // 0. Directions grow anticlockwise with y pointing down, so a target at y = 10 lies at 270.
    // angle_difference stays from -180 up to but not including 180.
    const std::vector<CallCase> cases = {
        {"sin", {3.1415927}, "real 0"},
        {"cos", {1.5707964}, "real 0"},
        {"dsin", {180}, "real 0"},
        {"dcos", {90}, "real 0"},
        {"sin", {0.5}, "real " + std::to_string(0) /* replaced below */},
        {"round", {2.5}, "real 2"},
        {"round", {3.5}, "real 4"},
        {"round", {-2.5}, "real -2"},
        {"round", {0.5}, "real 0"},
        {"round", {1e300}, "real 0"},
        {"round", {nan}, "real 0"},
        {"sign", {nan}, "real -1"},
        {"sign", {-0.0}, "real 0"},
        {"sign", {-3}, "real -1"},
        {"sign", {2}, "real 1"},
        {"frac", {-1.25}, "real -0.25"},
        {"floor", {-1.5}, "real -2"},
        {"ceil", {-1.5}, "real -1"},
        {"abs", {-3}, "real 3"},
        {"sqr", {3}, "real 9"},
        {"logn", {2, 8}, "real 3"},
        {"power", {2, 10}, "real 1024"},
        {"log2", {8}, "real 3"},
        {"log10", {1000}, "real 3"},
        {"exp", {0}, "real 1"},
        {"ln", {1}, "real 0"},
        {"sqrt", {16}, "real 4"},
        {"degtorad", {180}, "real 3.1415927410125732"},
        {"radtodeg", {3.1415927410125732}, "real 180"},
        {"max", {3, 7, 7}, "real 7"},
        {"max", {Int64(5), 2}, "int64 5"},
        {"min", {}, "real 0"},
        {"min", {"b", 2}, "error min argument 1 incorrect type (string) expecting a Number (QZGR)"},
        {"min", {4, 2, Int32(2)}, "real 2"},
        {"min3", {4, Int32(1), 3}, "int32 1"},
        {"mean", {1, 2, 3, 4}, "real 2.5"},
        {"mean", {}, "real 0"},
        {"median", {1, 2, 3, 4}, "real 3"},
        {"median", {5}, "real 5"},
        {"median", {4, 1, 3}, "real 3"},
        {"median", {}, "real 0"},
        {"clamp", {5, 10, 0}, "real 0"},
        {"clamp", {5, 0, 10}, "real 5"},
        {"clamp", {-5, 0, 10}, "real 0"},
        {"lerp", {10, 20, 0.25}, "real 12.5"},
        {"point_direction", {0, 0, 10, 0}, "real -0"}, // -a of a = 0
        {"point_direction", {0, 0, 0, 10}, "real 270"},
        {"point_direction", {0, 0, 0, -10}, "real 90"},
        {"point_direction", {0, 0, -10, 0}, "real 180"},
        {"point_direction", {0, 0, 0, 0}, "real 0"},
        {"point_distance", {0, 0, 3, 4}, "real 5"},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, "real 7"},
        {"lengthdir_x", {10, 90}, "real -0"},
        {"lengthdir_y", {10, 90}, "real -10"},
        {"angle_difference", {10, 350}, "real 20"},
        {"angle_difference", {350, 10}, "real -20"},
        {"angle_difference", {180, 0}, "real -180"},
        {"dot_product", {1, 2, 3, 4}, "real 11"},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, "real 32"},
        {"dot_product_normalised", {2, 0, 0, 3}, "real 0"},
        {"dot_product_normalized", {2, 0, 5, 0}, "real 1"},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -7}, "real -1"},
        {"math_get_epsilon", {}, "real 1.0000000000000001e-05"},
    };
    for (const CallCase& c : cases) {
        // The sine of 0.5 has a dummy expected text in the table, so it is checked by bits here
        // and skips the text comparison. The other sine row goes on to the common check.
        if (std::string(c.name) == "sin") {
            if (c.args[0].Value()->real == 0.5) {
                EXPECT_TRUE(SameBits(Real("sin", {0.5}), static_cast<double>(static_cast<float>(std::sin(0.5)))));
                // The result must also differ from the double precision sine; otherwise the check
                // above could not show that single precision was used.
                EXPECT_FALSE(SameBits(Real("sin", {0.5}), std::sin(0.5)));
                continue;
            }
        }
        std::vector<Arg> args = c.args;
        EXPECT_EQ(Call(c.name, args), c.expected) << c.name;
    }
}

TEST_F(NumberBuiltinsTest, RangeErrorsAreNonFatalAndGiveZero)
{
    const struct {
        const char* name;
        double x;
        const char* message;
    } cases[] = {
        {"sqrt", -4, "Cannot apply sqrt to negative number."},
        {"sqrt", std::nan(""), "Cannot apply sqrt to negative number."},
        {"arccos", 1.0001, "Error in function arccos()."},
        {"arcsin", -2, "Error in function arcsin()."},
        {"darccos", std::nan(""), "Error in function arccos()."},
        {"darcsin", 1.5, "Error in function arcsin()."},
    };
    for (const auto& c : cases) {
        // The last report outlives a call, so it is released and cleared first. Without this a
        // message left by the row before could satisfy the search below.
        ErrorState.lastError = ReleaseRefString(ErrorState.lastError);
        // "real 0" also shows that nothing was raised, because Call would then answer "error ..."
        // instead.
        EXPECT_EQ(Call(c.name, {c.x}), "real 0") << c.name;
        EXPECT_NE(LastReport().find(c.message), std::string::npos) << c.name;
        EXPECT_EQ(LastReport().find("FATAL"), std::string::npos) << c.name;
    }
    // The end of the range itself is valid: 1 is accepted where 1.0001 was refused above.
    EXPECT_EQ(Call("arccos", {1}), "real 0");
    EXPECT_EQ(Call("darcsin", {1}), "real 90");
}

TEST_F(NumberBuiltinsTest, MathEpsilon)
{
    // The rows run in order on one shared epsilon. Values that are not strictly between 0 and 1
    // set it to 1e-11, as 0, 1 and -0.1 do. NaN changes nothing, so its row expects the 0.5 left
    // by the row before and cannot be moved on its own.
    const struct {
        double set;
        double after;
    } cases[] = {{0, 1e-11}, {1, 1e-11}, {-0.1, 1e-11}, {0.5, 0.5}, {std::nan(""), 0.5}, {0.001, 0.001}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call("math_set_epsilon", {c.set}), "real 0");
        EXPECT_EQ(g_MathEpsilon, c.after) << c.set;
        EXPECT_EQ(Real("math_get_epsilon", {}), c.after);
    }
}

// Registered with one argument, read with two: a call with one reads no second.
TEST_F(NumberBuiltinsTest, AngleDifferenceWithOneArgument)
{
    // The absent second angle counts as 0, so the difference is 30 - 0.
    EXPECT_EQ(Call("angle_difference", {30}), "real 30");
    EXPECT_EQ(Call("angle_difference", {}), "real 0");
}

TEST(MathRoutines, DirectEntryPoints)
{
    // This is pi rounded to single precision and widened again, which differs from the double pi
    // from the eighth digit on.
    EXPECT_EQ(Math_DegToRad(180), 3.1415927410125732);
    EXPECT_EQ(Math_Sign(-0.0), 0.0);
    EXPECT_EQ(Math_Sign(std::nan("")), -1.0);
    const double one = 1, two = 2, nan = std::nan("");
    EXPECT_EQ(CompareDoubles(&one, &two), -1);
    EXPECT_EQ(CompareDoubles(&two, &one), 1);
    EXPECT_EQ(CompareDoubles(&one, &one), 0);
    // NaN is neither less than nor equal to 1, so it falls through to the answer for greater.
    EXPECT_EQ(CompareDoubles(&nan, &one), 1);
    ScriptValue a{}, b{}, c{};
    SetReal(&a, 3);
    b.v64 = 9;
    b.kind = VALUE_INT64;
    SetReal(&c, 9);
    ScriptValue* values[] = {&a, &b, &c};
    ScriptValue result{};
    // The int64 9 and the real 9 tie for the maximum. The kind of the result shows that the
    // earlier of the two was kept.
    Math_MaxOfValues(&result, 3, values);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_INT64));
    Math_MinOfValues(&result, 3, values);
    EXPECT_EQ(Describe(&result), "real 3");
    // With a count of 0 the values are not looked at and the result is a real 0.
    Math_MinOfValues(&result, 0, values);
    EXPECT_EQ(Describe(&result), "real 0");
}

struct RandomCall {
    const char* name;
    std::vector<double> args;
    double expected;
};

// The calls of a run share one generator, so an expected value depends on the seed and on the
// draws made before it. Rows cannot be reordered or dropped without new expected values.
struct RandomRun {
    uint32_t seed;
    std::vector<RandomCall> calls;
};

const RandomRun kRandomRuns[] = {
#include "RandomCases.inc"
};

TEST_F(NumberBuiltinsTest, DrawsMatchAnIndependentWell512)
{
    for (const RandomRun& run : kRandomRuns) {
        EXPECT_EQ(Call("random_set_seed", {static_cast<double>(run.seed)}), "real 0");
        EXPECT_EQ(Real("random_get_seed", {}), run.seed);
        for (const RandomCall& call : run.calls) {
            std::vector<Arg> args(call.args.begin(), call.args.end());
            const double got = Real(call.name, args);
            // Stops at the first wrong draw, since the draws after it come from the same generator
            // state and would bury the cause.
            ASSERT_TRUE(SameBits(got, call.expected)) << "seed " << run.seed << ": " << call.name << " gave " << got
                                                      << ", expected " << call.expected;
        }
    }
}

TEST_F(NumberBuiltinsTest, RandomEdgeCases)
{
    // The seed is kept as 32 unsigned bits, so -1 wraps to 2^32 - 1 = 4294967295.
    EXPECT_EQ(Call("random_set_seed", {-1}), "real 0");
    EXPECT_EQ(Call("random_get_seed", {}), "real 4294967295");
    // Draws vary, so the ranges are tried 50 times. irandom includes its upper end, a negative
    // limit mirrors the range, and irandom_range accepts its bounds in either order. random leaves
    // out the limit itself, so -10 is not reached but 0 is.
    for (int i = 0; i < 50; ++i) {
        const double one = Real("irandom", {1});
        EXPECT_TRUE(one == 0 || one == 1);
        const double minusOne = Real("irandom", {-1});
        EXPECT_TRUE(minusOne == 0 || minusOne == -1);
        const double range = Real("irandom_range", {5, 3});
        EXPECT_TRUE(range >= 3 && range <= 5);
        const double negative = Real("random", {-10});
        EXPECT_TRUE(negative > -10 && negative <= 0);
    }
    EXPECT_EQ(Call("random_range", {2, 2}), "real 2");
    EXPECT_EQ(Call("random", {0}), "real 0");
    EXPECT_EQ(Call("irandom", {0}), "real 0");
    // Draws per call: two for irandom and irandom_range, one for random and random_range.
    const struct {
        const char* name;
        std::vector<double> args;
        uint32_t draws;
    } counts[] = {{"irandom", {5}, 2}, {"irandom_range", {1, 9}, 2}, {"random", {1}, 1}, {"random_range", {0, 3}, 1},
                  {"choose", {1, 2, 3}, 1}};
    for (const auto& c : counts) {
        // Both halves start from seed 7: first the built-in runs, then that many plain draws.
        // Equal state indexes mean equal numbers of draws, because the index moves one step per
        // draw. It wraps after 16 steps, far above the counts tested.
        Random_Seed(7);
        std::vector<Arg> args(c.args.begin(), c.args.end());
        Call(c.name, args);
        const uint32_t afterCall = Random_State().index;
        Random_Seed(7);
        for (uint32_t i = 0; i < c.draws; ++i)
            Random_Next();
        EXPECT_EQ(Random_State().index, afterCall) << c.name;
    }
    // The clock seed is reported and used.
    const double seed = Real("randomize", {});
    EXPECT_EQ(Real("random_get_seed", {}), seed);
    EXPECT_EQ(Real("randomise", {}) >= 0, true);
    EXPECT_EQ(Call("random_use_old_version", {1}), "real 0");
    EXPECT_EQ(Random_State().mask, kRandomOldMask);
    // The argument is cut to a whole number, so 0.9 counts as 0 and switches the old version off.
    EXPECT_EQ(Call("random_use_old_version", {0.9}), "real 0");
    EXPECT_EQ(Random_State().mask, kRandomMask);
}

TEST(RandomRoutines, Int64BelowAndRange)
{
    Random_Seed(3);
    for (int i = 0; i < 100; ++i) {
        // A negative limit mirrors the range: -7 gives -6 to 0.
        const int64_t below = Random_Int64Below(-7);
        EXPECT_TRUE(below <= 0 && below > -7);
        // The full range has 2^64 values, a count that wraps to 0 in 64 bits and would make a
        // plain remainder divide by zero. Any result is in range, so the call only has to return.
        const int64_t big = Random_Int64Range(INT64_MIN, INT64_MAX);
        (void)big;
        // The bounds are given in reverse order, and both ends may be drawn.
        const int64_t r = Random_Int64Range(10, -10);
        EXPECT_TRUE(r >= -10 && r <= 10);
    }
    EXPECT_EQ(Random_Int64Below(0), 0);
    EXPECT_EQ(Random_Int64Range(4, 4), 4);
}

} // namespace
