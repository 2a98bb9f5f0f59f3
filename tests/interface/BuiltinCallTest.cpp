// Calls from compiled code by table index: the argument copy, the result reset,
// and the current built-in around nested calls (the getters' messages name it).
#include "ArgGetters.h"
#include "BuiltinCall.h"
#include "InterfaceTestSupport.h"
#include "ScriptValue.h"
#include "core/ValueTestSupport.h"

#include <string>
#include <vector>

namespace {

// Table index of the built-in that Outer calls. Built-ins have a fixed signature, so the test
// hands it over through this global.
int32_t InnerIndex = -1;
// The built-ins record here what they saw. Both lists outlive a test, so SetUp clears them.
std::vector<std::string> NamesSeen;
std::vector<double> ArgumentsSeen;

void Inner(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    NamesSeen.emplace_back(CurrentBuiltinName());
    SetReal(result, 7.0);
}

// Calls the inner built-in, then reads its own (non-numeric) argument.
void Outer(ScriptValue* result, CInstance* self, CInstance* other, int32_t, ScriptValue* arguments)
{
    NamesSeen.emplace_back(CurrentBuiltinName());
    ScriptValue innerResult;
    // The call releases whatever the result held before, so it needs a valid value to start from.
    SetUndefined(&innerResult);
    CallBuiltinByIndex(self, other, &innerResult, 0, InnerIndex, nullptr);
    // Recorded a second time to show that the nested call put the outer name back.
    NamesSeen.emplace_back(CurrentBuiltinName());
    // The argument is read only after the nested call, so the error message names the outer
    // built-in only if it was restored.
    SetReal(result, ArgAsReal(arguments, 0) + innerResult.real);
}

// Receives the arguments as one contiguous array, although the caller passes an array of pointers.
void Sum(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    double total = 0;
    for (int32_t i = 0; i < count; ++i) {
        ArgumentsSeen.push_back(arguments[i].real);
        total += arguments[i].real;
    }
    SetReal(result, total);
}

// Leaves the result untouched, so the test also sees what the caller gets from a built-in that
// sets nothing.
void KindOfResultOnEntry(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ArgumentsSeen.push_back(static_cast<double>(result->kind));
}

class BuiltinCallTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        NamesSeen.clear();
        ArgumentsSeen.clear();
        CurrentBuiltin = nullptr;
    }
};

TEST_F(BuiltinCallTest, NestedCallRestoresTheOuterBuiltinForItsMessages)
{
    Code_Function_Add("instance_place", &Outer, 1);
    Code_Function_Add("collision_point", &Inner, 0);
    // Indexes follow the order of registration: Outer is 0 and Inner is 1.
    InnerIndex = 1;
    CapturedErrors errors;
    ScopedValue text("not a number");
    ScriptValue* arguments[] = {&text.v};
    ScopedValue result;

    CallBuiltinByIndex(nullptr, nullptr, &result.v, 1, 0, arguments);

    EXPECT_EQ(NamesSeen, (std::vector<std::string>{"instance_place", "collision_point", "instance_place"}));
    ASSERT_EQ(CapturedErrors::Messages().size(), 1u);
    // A search from the end limited to position 0 tests for a prefix. The message counts arguments
    // from 1, so index 0 is reported as argument 1.
    EXPECT_EQ(CapturedErrors::Messages()[0].rfind("instance_place argument 1 incorrect type (string)", 0), 0u)
        << CapturedErrors::Messages()[0];
    EXPECT_EQ(CurrentBuiltin, nullptr) << "no built-in is current after the outermost call";
}

TEST_F(BuiltinCallTest, ArgumentsArriveInOrderAndTheCallerKeepsThem)
{
    // Registered with -1 because the same built-in is called with many different counts.
    Code_Function_Add("sum", &Sum, -1);
    // Every short count the call copies one by one, the longest on the stack, one past
    // it; the values lie in reverse, so only the pointers give their order.
    for (int32_t count : {0, 1, 2, 3, 4, 5, 32, 40}) {
        ArgumentsSeen.clear();
        std::vector<ScriptValue> values(static_cast<size_t>(count));
        std::vector<ScriptValue*> pointers;
        for (int32_t i = 0; i < count; ++i) {
            // For a count of 3 the values lie in memory as 3, 2, 1 while the pointers lead to 1,
            // 2, 3. Code that copied from the first pointer onwards would get the wrong arguments.
            ScriptValue* value = &values[static_cast<size_t>(count - 1 - i)];
            SetReal(value, i + 1);
            pointers.push_back(value);
        }
        ScriptValue result;
        SetUndefined(&result);
        EXPECT_EQ(CallBuiltinByIndex(nullptr, nullptr, &result, count, 0, pointers.data()), &result);
        EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_NUMBER));
        // The sum of 1 to count, for example 528 for 32 and 820 for 40.
        EXPECT_EQ(result.real, count * (count + 1) / 2.0) << count;
        ASSERT_EQ(ArgumentsSeen.size(), static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(ArgumentsSeen[static_cast<size_t>(i)], i + 1);
    }
}

TEST_F(BuiltinCallTest, StringArgumentsAreLentAndThePreviousResultReleased)
{
    Code_Function_Add("probe", &KindOfResultOnEntry, 1);
    ScopedValue argument("shared text");
    RefString* text = argument.v.str;
    const int32_t references = text->refCount;
    ScriptValue* arguments[] = {&argument.v};
    // Starts with a string, so the call has an old payload to release before the built-in runs.
    ScopedValue result("old result");
    CallBuiltinByIndex(nullptr, nullptr, &result.v, 1, 0, arguments);
    ASSERT_EQ(ArgumentsSeen.size(), 1u);
    EXPECT_EQ(ArgumentsSeen[0], VALUE_UNDEFINED) << "the built-in sees an undefined result";
    EXPECT_EQ(result.v.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(text->refCount, references) << "the argument copy holds no reference";
}

} // namespace
