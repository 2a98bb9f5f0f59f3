// The array built-ins: creation, reads and writes with their index messages, the
// pre and post forms, copies and comparison within the math epsilon.
#include "LibTestSupport.h"

#include "MathEpsilon.h"

using namespace libtest;

namespace {

// Holds one array, m_array, across the calls of a test, so that what one built-in writes can be
// checked through the next. Call is used instead where the first argument is something else.
class ArrayBuiltinsTest : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // Gives m_array a kind before a test creates an array, because Create and TearDown look at
        // the kind to decide whether there is a payload to free.
        SetUndefined(&m_array);
    }
    void TearDown() override
    {
        if (IsReleasingKind(m_array.kind))
            FreeValuePayload(&m_array);
        LibTest::TearDown();
    }
    // m_array becomes array_create(args).
    void Create(std::vector<Arg> args)
    {
        if (IsReleasingKind(m_array.kind))
            FreeValuePayload(&m_array);
        SetUndefined(&m_array);
        CallInto(&m_array, "array_create", args);
    }
    // A call whose first argument is m_array itself (written in place).
    std::string OnArray(const char* name, std::vector<Arg> rest)
    {
        int32_t id = -1;
        if (!Code_Function_Find(name, &id))
            return "no built-in";
        // The callee gets the address of m_array itself, so growth stays visible to later calls.
        // The other pointers lead into rest, which lives until this method returns.
        std::vector<ScriptValue*> pointers = {&m_array};
        for (Arg& arg : rest)
            pointers.push_back(arg.Value());
        ScriptValue result{};
        SetUndefined(&result);
        // Text left by an earlier call would otherwise be taken for an error of this one.
        Raised().clear();
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        const std::string description = Raised().empty() ? Describe(&result) : "error " + Raised();
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        return description;
    }
    std::string Array() const { return Describe(&m_array); }

    ScriptValue m_array{};
};

TEST_F(ArrayBuiltinsTest, CreateAndMeasure)
{
    Create({3});
    EXPECT_EQ(Array(), "array [[real 0,real 0,real 0]]");
    EXPECT_EQ(OnArray("array_length_1d", {}), "real 3");
    EXPECT_EQ(OnArray("array_height_2d", {}), "real 1");
    EXPECT_EQ(OnArray("array_length_2d", {0}), "real 3");
    EXPECT_EQ(OnArray("array_length_2d", {1}), "real 0");
    EXPECT_EQ(OnArray("array_length_2d", {-1}), "real 0");
    Create({2, "x"});
    EXPECT_EQ(Array(), "array [[string \"x\",string \"x\"]]");
    // Zero and negative sizes give an array with no row at all, so the height is 0 here and not
    // the 1 of a one-row array.
    for (int size : {0, -2}) {
        Create({size});
        EXPECT_EQ(Array(), "array []");
        EXPECT_EQ(OnArray("array_length_1d", {}), "real 0");
        EXPECT_EQ(OnArray("array_height_2d", {}), "real 0");
    }
    EXPECT_EQ(Call("array_length_1d", {5}), "real 0");
    EXPECT_EQ(Call("array_height_2d", {5}), "real 0");
}

TEST_F(ArrayBuiltinsTest, ReadsAndTheirMessages)
{
    Create({3});
    EXPECT_EQ(OnArray("array_set", {1, "b"}), "undefined");
    EXPECT_EQ(OnArray("array_get", {1}), "string \"b\"");
    // The range in the message is the height and then the length of the addressed row: one row of
    // 3 elements.
    EXPECT_EQ(OnArray("array_get", {5}), "error array_get :: Index [0,5] out of range [1,3]");
    // A flat index is row times 32000 plus column, so 32000 means row 1, column 0. That row does
    // not exist, which the message shows as length -1.
    EXPECT_EQ(OnArray("array_get", {32000}), "error array_get :: Index [1,0] out of range [1,-1]");
    EXPECT_EQ(Call("array_get", {5, 1}), "error array_get :: argument 0 is not an array");
    EXPECT_EQ(OnArray("array_get_2D", {0, 1}), "string \"b\"");
    EXPECT_EQ(OnArray("array_get_2D", {0}), "error array_get_2D :: takes 3 arguments");
    EXPECT_EQ(Call("array_get_2D", {5, 0, 0}), "error array_get_2D :: argument 0 is not an array");
    EXPECT_EQ(OnArray("array_get_2D", {2, 0}), "error array_get_2d :: variable Index [2,0] out of range [1,-1]");
}

TEST_F(ArrayBuiltinsTest, WritesGrowInPlace)
{
    Create({3});
    // Writing at index 10 stretches the row from 3 to 11 elements, and the new ones in between, 3
    // to 9, read as real 0.
    EXPECT_EQ(OnArray("array_set", {10, 7}), "undefined");
    EXPECT_EQ(OnArray("array_length_1d", {}), "real 11");
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(OnArray("array_get", {i}), "real 0") << i;
    // Row 2 of a one-row array: the height goes to 3, and the flat index 2 * 32000 + 1 = 64001
    // reaches the same element.
    EXPECT_EQ(OnArray("array_set_2D", {2, 1, "z"}), "undefined");
    EXPECT_EQ(OnArray("array_height_2d", {}), "real 3");
    EXPECT_EQ(OnArray("array_get", {2 * 32000 + 1}), "string \"z\"");
    EXPECT_EQ(OnArray("array_set", {-1, 1}), "error array_set :: variable Index [0,-1] out of range [3,11]");
    EXPECT_EQ(OnArray("array_set", {1}), "error array_set :: takes 3 arguments");
    EXPECT_EQ(Call("array_set", {1, 1, 1}), "error array_set :: argument 0 is not an array");
    EXPECT_EQ(OnArray("array_set_2D", {1, 1}), "error array_set_2d :: takes 4 arguments");
    EXPECT_EQ(Call("array_set_2D_pre", {1, 1, 1, 1}), "error array_set_2d :: argument 0 is not an array");
}

TEST_F(ArrayBuiltinsTest, PreAndPostForms)
{
    Create({2});
    // The pre form gives back the value just stored, the post form the one it replaced: 5 goes in
    // and comes back, then 6 goes in while 5 comes back.
    EXPECT_EQ(OnArray("array_set_pre", {0, 5}), "real 5");
    EXPECT_EQ(OnArray("array_set_post", {0, 6}), "real 5");
    EXPECT_EQ(OnArray("array_get", {0}), "real 6");
    EXPECT_EQ(OnArray("array_set_2D_pre", {0, 1, "p"}), "string \"p\"");
    EXPECT_EQ(OnArray("array_set_2D_post", {0, 1, "q"}), "string \"p\"");
    EXPECT_EQ(OnArray("array_get", {1}), "string \"q\"");
    // The post form reads out of range, reports it, and still stores.
    EXPECT_EQ(OnArray("array_set_post", {4, 9}), "error array_set_post :: variable Index [0,4] out of range [1,2]");
    EXPECT_EQ(OnArray("array_get", {4}), "real 9");
    EXPECT_EQ(OnArray("array_set_pre", {-3, 1}), "error array_set_pre :: variable Index [0,-3] out of range [1,5]");
    EXPECT_EQ(OnArray("array_set_2D_pre", {0, -1, 1}),
              "error array_set_2d_pre :: variable Index [0,-1] out of range [1,5]");
    EXPECT_EQ(Call("array_set_post", {1, 0, 1}), "error trying to index a variable which is not an array");
}

TEST_F(ArrayBuiltinsTest, CopyAndEquals)
{
    Create({2, 1});
    ScriptValue source{};
    SetUndefined(&source);
    std::vector<Arg> two = {2, 8};
    CallInto(&source, "array_create", two);
    // From two elements with length 5: two copied, the rest untouched; past the end grows.
    EXPECT_EQ(OnArray("array_copy", {3, Arg(source), 0, 5}), "undefined");
    // Destination index 3 lies past the end of two elements, so index 2 is filled with real 0 and
    // the two 8s land at 3 and 4.
    EXPECT_EQ(Array(), "array [[real 1,real 1,real 0,real 8,real 8]]");
    EXPECT_EQ(OnArray("array_copy", {0, 5}), "error array_copy :: takes 5 arguments");
    EXPECT_EQ(OnArray("array_copy", {0, 5, 0, 1}), "error array_copy :: argument 2 is not an array");
    EXPECT_EQ(Call("array_copy", {1, 0, Arg(source), 0, 1}), "error array_copy :: argument 0 is not an array");

    ScriptValue near{};
    SetUndefined(&near);
    // Differs from source by 0.000001 in both elements: equal under the default epsilon, different
    // once it is 1e-11.
    std::vector<Arg> nearArgs = {2, 8.000001};
    CallInto(&near, "array_create", nearArgs);
    EXPECT_EQ(Call("array_equals", {Arg(source), Arg(near)}), "bool 1");
    g_MathEpsilon = 1e-11;
    EXPECT_EQ(Call("array_equals", {Arg(source), Arg(near)}), "bool 0");
    // The epsilon is a global, so it goes back before the next test. The checks above are EXPECTs,
    // which let this line run even when they fail.
    g_MathEpsilon = kDefaultMathEpsilon;
    EXPECT_EQ(Call("array_equals", {Arg(source), Arg(m_array)}), "bool 0");
    EXPECT_EQ(Call("array_equals", {Arg(source)}), "error array_equals :: takes 2 arguments");
    EXPECT_EQ(Call("array_equals", {Arg(source), 1}), "error array_equals :: argument 1 is not an array");
    EXPECT_EQ(Call("array_equals", {1, Arg(source)}), "error array_equals :: argument 0 is not an array");
    // These two are locals that TearDown does not know of, so their payloads are freed here.
    FreeValuePayload(&source);
    FreeValuePayload(&near);
}

} // namespace
