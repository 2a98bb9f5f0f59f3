// Type tests and conversions: the kind tests on every kind, the value tests, and
// the conversions with their results and messages.
#include "LibTestSupport.h"

#include "ValueHooks.h"

#include <limits>

using namespace libtest;

namespace {

// Checks the type tests and conversions by calling them by name and comparing the printed result
// or error message. The kind tests run as a grid of built-ins against hand-made values, and the
// rest as a table of calls. The last two tests depend on state outside the call, the callable hook
// and the error flags, so they set it first.
class TypeBuiltinsTest : public LibTest {};

bool AnyObjectIsCallable(const QZObjectBase*)
{
    return true;
}

TEST_F(TypeBuiltinsTest, KindTests)
{
    const char* tests[] = {"is_real", "is_string", "is_array", "is_ptr", "is_vec3", "is_undefined",
                           "is_int32", "is_vec4", "is_matrix", "is_int64", "is_bool"};
    // Runs parallel to tests: the kind at an index is the one that built-in must accept, such as 7
    // for is_int32.
    const uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 13};
    for (size_t t = 0; t < std::size(tests); ++t) {
        for (uint32_t kind : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 13u}) {
            ScriptValue v{};
            v.kind = kind;
            // Only strings get a payload; the other values are zeroed apart from their kind, which
            // is all these tests should look at.
            if (kind == VALUE_STRING)
                MakeStringValue(&v, "x");
            EXPECT_EQ(Call(tests[t], {Arg(v)}), kind == kinds[t] ? "real 1" : "real 0") << tests[t] << " " << kind;
            if (kind == VALUE_STRING)
                FreeValuePayload(&v);
        }
    }
    // The whole kind word counts: a number marked as a map handle is not a real.
    ScriptValue marked{};
    marked.kind = VALUE_NUMBER | kValueMarkDsMap;
    EXPECT_EQ(Call("is_real", {Arg(marked)}), "real 0");
}

TEST_F(TypeBuiltinsTest, EdgeCases)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Rows worth knowing: bool turns true above 0.5, not at it; int64 drops the fraction towards
    // zero, so -2.7 gives -2; ptr reads a string as hexadecimal.
    const std::vector<CallCase> cases = {
        {"is_real", {Bool(true)}, "real 0"},
        {"is_bool", {1}, "real 0"},
        {"is_real", {Int32(1)}, "real 0"},
        {"is_nan", {"12"}, "real 0"},
        {"is_nan", {"abc"}, "real 0"},
        {"is_nan", {Undefined()}, "real 0"},
        {"is_nan", {std::numeric_limits<double>::quiet_NaN()}, "real 1"},
        {"is_infinity", {-inf}, "real 1"},
        {"is_infinity", {1e308}, "real 0"},
        {"typeof", {Unset()}, "string \"unknown\""},
        {"typeof", {Int64(1)}, "string \"int64\""},
        {"typeof", {Bool(false)}, "string \"bool\""},
        {"typeof", {"s"}, "string \"string\""},
        {"real", {"12abc"}, "real 12"},
        {"real", {"abc"}, "error unable to convert string \"abc\" to number"},
        {"real", {Undefined()}, "error REAL argument is undefined"},
        {"real", {Int64(-3)}, "real -3"},
        {"real", {Bool(true)}, "real 1"},
        {"bool", {0.5}, "bool 0"},
        {"bool", {0.51}, "bool 1"},
        {"bool", {Undefined()}, "bool 0"},
        {"bool", {"TRUE"}, "bool 1"},
        {"bool", {"maybe"}, "error unable to convert string \"maybe\" to bool"},
        {"int64", {-2.7}, "int64 -2"},
        {"int64", {Int32(-5)}, "int64 -5"},
        {"int64", {Undefined()}, "error I64 argument is undefined"},
        {"ptr", {"ff"}, "ptr 0xff"},
        {"ptr", {255.9}, "ptr 0xff"},
        {"ptr", {Undefined()}, "error PTR argument is undefined"},
    };
    for (const CallCase& c : cases) {
        std::vector<Arg> args = c.args;
        EXPECT_EQ(Call(c.name, args), c.expected) << c.name;
    }
}

TEST_F(TypeBuiltinsTest, TypeofOfACallableObjectIsMethod)
{
    // Stands in for an object by address only: the callable test installed below ignores its
    // argument.
    static char storage[64];
    ScriptValue object{};
    object.obj = reinterpret_cast<QZObjectBase*>(storage);
    object.kind = VALUE_OBJECT;
    EXPECT_EQ(Call("typeof", {Arg(object)}), "string \"object\"");
    ValueHooks_SetCallableTest(&AnyObjectIsCallable);
    EXPECT_EQ(Call("typeof", {Arg(object)}), "string \"method\"");
    // The hook outlives the test, so it is cleared for those that follow.
    ValueHooks_SetCallableTest(nullptr);
}

TEST_F(TypeBuiltinsTest, IsNaNLeavesTheErrorFlagsAsTheyWere)
{
    // The flags are shared, so they are cleared first. An undefined value makes real() fail, yet
    // is_nan must answer 0 without raising anything.
    ErrorState.errorsCaught = false;
    ErrorState.errorRaised = false;
    EXPECT_EQ(Call("is_nan", {Undefined()}), "real 0");
    EXPECT_FALSE(ErrorState.errorsCaught);
    EXPECT_FALSE(ErrorState.errorRaised);
}

} // namespace
