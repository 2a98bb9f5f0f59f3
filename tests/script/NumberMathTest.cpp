// Number objects and their formatting, and the Math object: node's answers for
// the radix digits, toFixed and the functions (cases/number_math.jsonl, written
// by gen_number_math_cases.js), and the rows where the runtime keeps printf's
// digits, its own rounding and its own special cases.
#include "DoubleToInteger.h"
#include "JSIntrinsics.h"
#include "Random.h"
#include "ScriptConvert.h"
#include "ScriptTestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace {

using namespace scripttest;
using Json = nlohmann::json;

// The case file writes doubles as the hex digits of their bits, so NaN, negative zero and the last
// bit survive JSON: "3ff0000000000000" is 1.0. Text that doesn't start with a hex number makes
// stoull throw.
double FromHex(const std::string& hex) { return DoubleFromBits(std::stoull(hex, nullptr, 16)); }

// The helpers reach Number and Math through the global object and the prototypes, as a script
// would, so the tests cover the registration of the methods as well as their results.
class NumberMath : public ScriptWorld {
protected:
    // Uses EXPECT and returns null on failure, because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    QZObjectBase* Global(const char* name)
    {
        ScriptValue* value = g_GlobalObject->GetSlotByName(name);
        EXPECT_TRUE(value && IsObjectValue(value)) << name;
        return value && IsObjectValue(value) ? value->obj : nullptr;
    }

    // Boxes the number with the runtime's own conversion, which gives the object the class name
    // that the Number.prototype methods check.
    QZObjectBase* NumberObject(double x)
    {
        ScriptValue number = Num(x);
        ScriptValue object;
        EXPECT_EQ(F_JS_ToObject(&object, &number), kConvertDone);
        return object.obj;
    }

    // A Number.prototype method on a Number object: its text, or the exception.
    std::string Format(double x, const char* method, std::vector<ScriptValue> arguments = {})
    {
        QZObjectBase* prototype = JSPrototypes.number;
        ScriptValue result = CallFunction(NumberObject(x), MemberObject(prototype, method), std::move(arguments));
        // The exception is looked at before the result. Taking it also clears it, so a row that
        // expects a RangeError doesn't spoil the next one.
        if (JSException.pending)
            return TakeException();
        // The text is copied before the release, since the pointer belongs to the result value.
        std::string text = ValueStringOrEmpty(&result);
        ReleaseValue(&result);
        return text;
    }

    // Calls with Math itself as this. The exception text is taken only when the check fails,
    // because gtest evaluates the streamed message only then.
    double MathCall(const char* name, std::vector<ScriptValue> arguments)
    {
        ScriptValue result = CallFunction(Global("Math"), MemberObject(Global("Math"), name), std::move(arguments));
        EXPECT_FALSE(JSException.pending) << TakeException();
        return NumberOf(result);
    }
};

// Reads the file anew for each caller, one JSON object per line. A file that can't be opened fails
// the check and gives no rows.
std::vector<Json> Cases()
{
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/script/cases/number_math.jsonl");
    EXPECT_TRUE(in);
    std::vector<Json> rows;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            rows.push_back(Json::parse(line));
    return rows;
}

// The file mixes formatting rows, which have "x", with Math rows, which have "math"; each test
// picks its own kind and skips the other. Texts must match to the last character.
TEST_F(NumberMath, RadixTextAndToFixedMatchNode)
{
    int radixRows = 0;
    int fixedRows = 0;
    for (const Json& row : Cases()) {
        if (!row.contains("x"))
            continue;
        const double x = FromHex(row["x"].get<std::string>());
        if (row.contains("radix")) {
            ++radixRows;
            EXPECT_EQ(Format(x, "toString", {Num(row["radix"].get<double>())}), row["text"].get<std::string>())
                << x << " radix " << row["radix"];
        } else if (row.contains("fixed")) {
            ++fixedRows;
            EXPECT_EQ(Format(x, "toFixed", {Num(row["fixed"].get<double>())}), row["text"].get<std::string>())
                << x << " toFixed " << row["fixed"];
        }
    }
    // Without these counts, a file that lost its rows of one kind would pass with nothing
    // compared.
    EXPECT_GT(radixRows, 0);
    EXPECT_GT(fixedRows, 0);
}

// Expansions that never end stop at the text's end instead of past it.
TEST_F(NumberMath, EndlessFractionsStayInsideTheirText)
{
    struct Row {
        double x;
        double radix;
        const char* start;
    };
    // In base 3, 0.5 is 1/3 + 1/9 + 1/27 and so on, hence ones without end. In base 5, 0.1 gives a
    // 0 and leaves 0.5, which then yields 2 and leaves 0.5 again for ever. The double 1.0 / 3 is
    // not exactly a third, so only its first digit is checked. The 0.5 added to 1e300 is lost to
    // rounding, and the empty start means that row checks the length alone.
    for (const Row& row : {Row{0.5, 3, "0.1111111111"}, Row{1.0 / 3, 3, "0.1"}, Row{0.1, 5, "0.0222222222"},
                           Row{-0.5, 3, "-0.1111111111"}, Row{1e300 + 0.5, 3, ""}}) {
        const std::string text = Format(row.x, "toString", {Num(row.radix)});
        EXPECT_LT(text.size(), 1280u) << row.x;
        // A search backwards from position 0 can match only there, which makes this a test of how
        // the text starts.
        EXPECT_EQ(text.rfind(row.start, 0), 0u) << text.substr(0, 40);
    }
    // The longest finite expansion keeps every digit.
    const std::string smallest = "-0." + std::string(1073, '0') + "1";
    // The smallest double is 2^-1074, so its binary form has 1073 zeros and then a 1 after the
    // point. With "-0." that makes 1077 characters, still under the 1280 checked above.
    EXPECT_EQ(Format(-std::numeric_limits<double>::denorm_min(), "toString", {Num(2)}), smallest);
}

// Accepted digit counts can be read from the rows: toFixed and toExponential take 0 and refuse -1
// and 21, while toPrecision takes 1 and refuses 0 and 21. A radix of 1 or 37 is refused.
TEST_F(NumberMath, FormattingRowsAndRangeErrors)
{
    struct Row {
        double x;
        const char* method;
        std::vector<ScriptValue> arguments;
        const char* text;
    };
    const char* radixError = "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.";
    const char* fixedError = "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20";
    const char* exponentialError = "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20";
    const char* precisionError = "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Some rows differ from node on purpose. A second argument to toString makes it ignore the
    // radix, so 255 stays "255". Rounding 2.5 to no decimals gives "2", as printf rounds a tie to
    // even. toExponential writes at least two exponent digits, gives five decimals when no count
    // is passed, and writes infinity as "inf". toPrecision with 3 gives "5.00" for 5 but "-5.0"
    // for -5. From 1e21 on, toFixed turns to exponent form.
    const Row rows[] = {
        {255, "toString", {Num(16)}, "ff"},
        {-255, "toString", {Num(16)}, "-ff"},
        {0.5, "toString", {Num(2)}, "0.1"},
        {-0.5, "toString", {Num(2)}, "-0.1"},
        {3.75, "toString", {Num(2)}, "11.11"},
        {255, "toString", {Num(10)}, "255"},
        {255, "toString", {}, "255"},
        {255, "toString", {Num(16), Num(0)}, "255"},
        {255, "toString", {Undef()}, "255"},
        {0, "toString", {Num(36)}, "0"},
        {35, "toString", {Num(36)}, "z"},
        {nan, "toString", {Num(16)}, "NaN"},
        {-inf, "toString", {Num(2)}, "-Infinity"},
        {255, "toString", {Num(1)}, radixError},
        {255, "toString", {Num(37)}, radixError},
        {1e21, "toFixed", {Num(2)}, "1e+21"},
        {-1e21, "toFixed", {Num(2)}, "-1e+21"},
        {5, "toFixed", {}, "5"},
        {5, "toFixed", {Num(0)}, "5"},
        {2.5, "toFixed", {Num(0)}, "2"},
        {nan, "toFixed", {Num(2)}, "NaN"},
        {5, "toFixed", {Num(21)}, fixedError},
        {5, "toFixed", {Num(-1)}, fixedError},
        {12345, "toExponential", {}, "1.23450e+04"},
        {12345, "toExponential", {Undef()}, "1.23450e+04"},
        {12345, "toExponential", {Num(0)}, "1e+04"},
        {0, "toExponential", {Num(2)}, "0.00e+00"},
        {inf, "toExponential", {Num(2)}, "inf"},
        {nan, "toExponential", {Num(2)}, "NaN"},
        {5, "toExponential", {Num(21)}, exponentialError},
        {5, "toExponential", {Num(-1)}, exponentialError},
        {5, "toPrecision", {Num(3)}, "5.00"},
        {-5, "toPrecision", {Num(3)}, "-5.0"},
        {123.456, "toPrecision", {Num(2)}, "1.2e+02"},
        {0.5, "toPrecision", {Num(3)}, "0.5"},
        {5, "toPrecision", {}, "5"},
        {5, "toPrecision", {Num(1)}, "5"},
        {nan, "toPrecision", {Num(3)}, "NaN"},
        {5, "toPrecision", {Num(0)}, precisionError},
        {5, "toPrecision", {Num(21)}, precisionError},
        {1.5, "toLocaleString", {}, "1.5"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Format(row.x, row.method, row.arguments), row.text) << row.x << " " << row.method;
}

TEST_F(NumberMath, TheConstructorItsConstantsAndClassTests)
{
    QZObjectBase* number = Global("Number");
    ASSERT_NE(number, nullptr);
    ScriptValue value = Undef();
    JS_Object_Get(number, &value, "MIN_VALUE");
    // The bit pattern 1 is the smallest positive double, 2^-1074.
    EXPECT_EQ(DoubleBits(NumberOf(value)), 1u);
    JS_Object_Get(number, &value, "MAX_VALUE");
    EXPECT_EQ(NumberOf(value), 1.7976931348623157e308);
    JS_Object_Get(number, &value, "NaN");
    // Compared by bits, since NaN equals nothing, itself included; the constant must carry the
    // runtime's own NaN pattern.
    EXPECT_EQ(DoubleBits(NumberOf(value)), kRuntimeNaNBits);
    JS_Object_Get(number, &value, "NEGATIVE_INFINITY");
    EXPECT_EQ(NumberOf(value), -std::numeric_limits<double>::infinity());
    // The constructor links straight to Object.prototype here, where standard JavaScript has
    // Function.prototype.
    EXPECT_EQ(number->prototype, JSPrototypes.object);

    ScriptValue result = Undef();
    // Called as a plain function, Number gives a primitive: 0 without arguments, NaN for text that
    // is no number.
    JS_Number_Call(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(NumberOf(result), 0);
    ScriptValue text[] = {Text("abc")};
    JS_Number_Call(&result, nullptr, nullptr, 1, text);
    EXPECT_TRUE(std::isnan(NumberOf(result)));
    ReleaseValue(&text[0]);

    ScriptValue seven[] = {Text("7")};
    JS_Number_Construct(&result, nullptr, nullptr, 1, seven);
    // The text is released before valueOf runs, so the new object must already hold the converted
    // 7 and not lean on the string.
    ReleaseValue(&seven[0]);
    ASSERT_TRUE(IsObjectValue(&result));
    ScriptValue valueOf = CallFunction(result.obj, MemberObject(JSPrototypes.number, "valueOf"), {});
    EXPECT_EQ(NumberOf(valueOf), 7);

    // The class name must be exactly "Number".
    QZObjectBase* plain = NewObject({{"[[PrimitiveValue]]", 3}});
    CallFunction(plain, MemberObject(JSPrototypes.number, "valueOf"), {});
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    CallFunction(plain, MemberObject(JSPrototypes.number, "toString"), {});
    EXPECT_EQ(TakeException(),
              "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
    CallFunction(JS_NewObject(), MemberObject(JSPrototypes.number, "toFixed"), {Num(2)});
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
}

TEST_F(NumberMath, MathMatchesNode)
{
    int rows = 0;
    for (const Json& row : Cases()) {
        if (!row.contains("math"))
            continue;
        ++rows;
        std::vector<ScriptValue> arguments;
        for (const Json& argument : row["args"])
            arguments.push_back(Num(FromHex(argument.get<std::string>())));
        const double expected = FromHex(row["result"].get<std::string>());
        const double got = MathCall(row["math"].get<std::string>().c_str(), arguments);
        // NaN needs its own branch because every ordered comparison with it is false. Otherwise
        // the tolerance is relative: an expected 1000 allows an error of 1e-9, and an expected 0
        // allows none. Infinite results belong in MathSpecialCases, since inf - inf is NaN and
        // would fail here even on a match.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << row.dump();
        else
            EXPECT_LE(std::fabs(got - expected), 1e-12 * std::fabs(expected)) << row.dump();
    }
    EXPECT_GT(rows, 0);
}

TEST_F(NumberMath, MathSpecialCases)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<double> arguments;
        double expected;
    };
    // round sends ties away from zero, so -2.5 gives -3, and a result outside the 32-bit range
    // gives 0: 2147483647.5 would round to 2147483648, one too many, while -2147483648.4 still
    // fits. It never gives negative zero, unlike ceil. min and max keep the first of two zeros, as
    // the two compare equal. pow(1, inf) is NaN, where C gives 1, but anything to the power 0 is
    // 1, even NaN. A missing argument acts as NaN, as in atan2(1).
    const Row rows[] = {
        {"abs", {-0.0}, 0.0},
        {"floor", {-0.5}, -1},
        {"floor", {-0.0}, -0.0},
        {"round", {-0.0}, 0.0},
        {"ceil", {-0.5}, -0.0},
        {"round", {2.5}, 3},
        {"round", {-2.5}, -3},
        {"round", {-0.2}, 0.0},
        {"round", {2147483647.5}, 0.0},
        {"round", {-2147483648.4}, -2147483648.0},
        {"round", {1e300}, 0.0},
        {"round", {nan}, 0.0},
        {"round", {-inf}, 0.0},
        {"max", {}, -inf},
        {"min", {}, inf},
        {"max", {1, nan, 3}, nan},
        {"min", {0.0, -0.0}, 0.0},
        {"min", {-0.0, 0.0}, -0.0},
        {"max", {-0.0, 0.0}, -0.0},
        {"pow", {1, inf}, nan},
        {"pow", {-8, 1.0 / 3}, nan},
        {"pow", {-2, 3}, -8},
        {"pow", {0.0, -1}, inf},
        {"pow", {-0.0, -3}, -inf},
        {"pow", {-0.0, -2}, inf},
        {"pow", {-0.0, 3}, -0.0},
        {"pow", {-0.0, 2}, 0.0},
        {"pow", {nan, 0}, 1},
        {"pow", {nan, -0.0}, 1},
        {"pow", {2, nan}, nan},
        {"pow", {nan, 1}, nan},
        {"pow", {0.5, inf}, 0.0},
        {"pow", {0.5, -inf}, inf},
        {"pow", {2, -inf}, 0.0},
        {"pow", {-inf, 3}, -inf},
        {"pow", {-inf, 2}, inf},
        {"pow", {-inf, -3}, -0.0},
        {"pow", {-inf, -2}, 0.0},
        {"pow", {inf, -1}, 0.0},
        {"pow", {-2, 1e10}, nan},
        {"pow", {2, 10}, 1024},
        {"sqrt", {-1}, nan},
        {"log", {-1}, nan},
        {"acos", {2}, nan},
        {"atan2", {1}, nan},
        {"abs", {}, nan},
    };
    for (const Row& row : rows) {
        std::vector<ScriptValue> arguments;
        for (double a : row.arguments)
            arguments.push_back(Num(a));
        const double got = MathCall(row.name, arguments);
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(got)) << row.name;
        } else {
            EXPECT_EQ(got, row.expected) << row.name << " " << (row.arguments.empty() ? 0 : row.arguments[0]);
            // Zero and negative zero compare equal, so the check above can't tell them apart; the
            // sign bit can.
            EXPECT_EQ(std::signbit(got), std::signbit(row.expected)) << row.name;
        }
    }

    QZObjectBase* math = Global("Math");
    ScriptValue pi = Undef();
    JS_Object_Get(math, &pi, "PI");
    EXPECT_EQ(NumberOf(pi), 3.141592653589793);
    // Also the runtime's own: node gives atan2 a length of 2.
    ScriptValue length = Undef();
    JS_Object_Get(MemberObject(math, "atan2"), &length, "length");
    EXPECT_EQ(NumberOf(length), 0);
}

// The engine's generator scaled to 0 .. 32767, not 0 .. 1: the same draws the
// generator gives from the same seed.
TEST_F(NumberMath, RandomScalesTheEnginesDrawsTo32767)
{
    QZObjectBase* math = Global("Math");
    QZObjectBase* random = MemberObject(math, "random");
    std::vector<double> draws;
    // The seed is set right before the loop, and nothing else may draw until it ends, or the
    // replay below would fall out of step. The argument 5 passed to random has no effect on the
    // draws.
    Random_Seed(12345);
    double highest = 0;
    for (int i = 0; i < 10000; ++i) {
        const double x = NumberOf(CallFunction(math, random, {Num(5)}));
        ASSERT_GE(x, 0);
        ASSERT_LT(x, 32767);
        highest = std::max(highest, x);
        draws.push_back(x);
    }
    // Shows that the draws spread over the whole range; the bounds alone would also hold for
    // values between 0 and 1.
    EXPECT_GT(highest, 32000);
    Random_Seed(12345);
    // 0x1p-32 is 2^-32, so a raw draw of 2^31 becomes 0.5 and then 16383.5. The comparison is
    // exact, so each call of random must use up exactly one draw.
    for (double x : draws)
        ASSERT_EQ(x, Random_Next() * 0x1p-32 * 32767);
}

} // namespace
