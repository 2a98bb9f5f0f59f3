// The handler search over stand-in interpreter runs, the exception operations,
// error objects, and the report of an exception nothing catches.
#include "ScriptTestSupport.h"

#include <gmock/gmock.h>

using namespace scripttest;

namespace {

class Exceptions : public ScriptWorld {
protected:
    void TearDown() override
    {
        VMCurrentState = nullptr;
        ScriptWorld::TearDown();
    }

    // A code block whose word i is 1000 + i, so that the instruction taken shows its index.
    uint32_t m_code[64];
    void FillCode()
    {
        for (uint32_t i = 0; i < 64; ++i)
            m_code[i] = 1000 + i;
    }
};

ScriptValue Int(int32_t n)
{
    ScriptValue value{};
    value.v32 = n;
    value.kind = VALUE_INT32;
    return value;
}

// A finally block alone: the run resumes at offset 40, instruction index 10.
TEST_F(Exceptions, FinallyOnlyHandlerResumesAtItsOffset)
{
    FillCode();
    VMCallFrame frame;
    VMFrame run;
    run.frame = &frame;
    run.code = m_code;
    run.codeSize = sizeof m_code;
    VMCurrentState = &run;
    ScriptValue offsets[2] = {Int(-1), Int(40)};
    JS_Builtin_TryHook(nullptr, nullptr, nullptr, 2, offsets);
    ASSERT_NE(frame.handlers, nullptr);
    ScriptValue thrown = Text("boom");
    JS_Builtin_Throw(nullptr, nullptr, nullptr, 1, &thrown);
    ReleaseValue(&thrown);
    EXPECT_TRUE(JSException.pending);
    EXPECT_TRUE(JSException.unwinding);
    EXPECT_EQ(JSException.catching, &run);
    EXPECT_EQ(run.pc, 40);
    EXPECT_EQ(run.instruction, 1010u);
    EXPECT_TRUE(Raised().empty());

    // The finally block ends with the exception still pending: it goes on outward,
    // and with nothing further out it is reported.
    ScriptValue result = Undef();
    JS_Builtin_TryUnhook(nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(frame.handlers, nullptr);
    JS_Builtin_FinishFinally(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(ValueStringOrEmpty(&result), "boom");
    ReleaseValue(&result);
    EXPECT_FALSE(JSException.unwinding);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "Unable to find a handler for exception boom\nNO CALLSTACK\n");
    JS_ClearException();
}

// A handler with neither offset is passed over: the outer run's catch takes it;
// call frames without handlers are popped on the way.
TEST_F(Exceptions, HandlerWithoutOffsetsIsPassedOver)
{
    FillCode();
    VMCallFrame outerFrame;
    VMFrame outer;
    outer.frame = &outerFrame;
    outer.code = m_code;
    outer.codeSize = sizeof m_code;
    VMCallFrame innerBottom;
    VMCallFrame innerTop;
    innerTop.previous = &innerBottom;
    VMFrame inner;
    inner.previous = &outer;
    inner.frame = &innerTop;
    inner.callDepth = 1;
    inner.code = m_code;
    inner.codeSize = sizeof m_code;

    VMCurrentState = &outer;
    ScriptValue catchAt[2] = {Int(8), Int(-1)};
    JS_Builtin_TryHook(nullptr, nullptr, nullptr, 2, catchAt);
    VMCurrentState = &inner;
    JSHandlerRecord nothing{nullptr, -1, -1};
    innerBottom.handlers = &nothing;

    ScriptValue thrown = Num(3);
    JS_Throw(&thrown);
    EXPECT_EQ(inner.frame, &innerBottom);
    EXPECT_EQ(inner.callDepth, 0);
    EXPECT_EQ(JSException.lastPopped, &innerTop);
    EXPECT_EQ(inner.pc, 0);
    EXPECT_EQ(JSException.catching, &outer);
    EXPECT_EQ(outer.pc, 8);
    EXPECT_EQ(outer.instruction, 1002u);
    EXPECT_TRUE(JSException.unwinding);

    // The catch block runs in the run that took the exception.
    VMCurrentState = &outer;
    JS_Builtin_FinishCatch(nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(JSException.pending);
    EXPECT_EQ(JSException.catching, nullptr);
    // The value stays until the next throw.
    EXPECT_EQ(NumberOf(JSException.value), 3);
    // Without a pending exception a finally block leaves its result alone.
    ScriptValue result = Num(1);
    JS_Builtin_FinishFinally(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(NumberOf(result), 1);

    JS_Builtin_TryUnhook(nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(outerFrame.handlers, nullptr);
    JS_ClearException();
}

// A catch offset past the code or between instructions resumes there without
// reading an instruction: the run itself refuses the offset.
TEST_F(Exceptions, HandlerOutsideTheCodeReadsNoInstruction)
{
    FillCode();
    for (int32_t at : {256, 4096, 6, -4}) {
        VMCallFrame frame;
        VMFrame run;
        run.frame = &frame;
        run.code = m_code;
        run.codeSize = sizeof m_code;
        VMCurrentState = &run;
        ScriptValue offsets[2] = {Int(at), Int(-1)};
        JS_Builtin_TryHook(nullptr, nullptr, nullptr, 2, offsets);
        ScriptValue thrown = Num(1);
        JS_Throw(&thrown);
        EXPECT_EQ(JSException.catching, &run) << at;
        EXPECT_EQ(run.pc, at);
        EXPECT_EQ(run.instruction, 0u) << at;
        JS_Builtin_FinishCatch(nullptr, nullptr, nullptr, 0, nullptr);
        JS_Builtin_TryUnhook(nullptr, nullptr, nullptr, 0, nullptr);
        JS_ClearException();
    }
    VMCurrentState = nullptr;
}

// Without any run, try hooks do nothing and a throw is reported.
TEST_F(Exceptions, OutsideTheInterpreterTryHooksDoNothing)
{
    ScriptValue offsets[2] = {Int(4), Int(8)};
    JS_Builtin_TryHook(nullptr, nullptr, nullptr, 2, offsets);
    JS_Builtin_TryUnhook(nullptr, nullptr, nullptr, 0, nullptr);
    ScriptValue thrown = Num(1.5);
    JS_Builtin_Throw(nullptr, nullptr, nullptr, 1, &thrown);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "Unable to find a handler for exception 1.5\nNO CALLSTACK\n");
    JS_ClearException();
}

// An error nothing catches is named by its toString text, although it is still
// pending while the report converts it; an error whose type has no prototype (a
// game without the script runtime) by its own name and message; a value whose
// conversion throws by a fixed text. Nothing is left unreported.
TEST_F(Exceptions, UncaughtErrorsAreReportedByNameAndMessage)
{
    const struct {
        void (*thrower)(const char*);
        const char* message;
        const char* report;
    } cases[] = {
        {&JS_ThrowTypeError, "NoMessage", "TypeError: NoMessage"},
        {&JS_ThrowRangeError, "Invalid array length", "RangeError: Invalid array length"},
        {&JS_ThrowReferenceError, "", "ReferenceError"},
    };
    for (const auto& c : cases) {
        Raised().clear();
        c.thrower(c.message);
        ASSERT_EQ(Raised().size(), 1u) << c.report;
        EXPECT_EQ(Raised()[0], std::string("Unable to find a handler for exception ") + c.report + "\n\n");
        EXPECT_TRUE(JSException.pending);
        JS_ClearException();
    }

    QZObjectBase* prototype = JSPrototypes.errors[JS_TYPE_ERROR];
    JSPrototypes.errors[JS_TYPE_ERROR] = nullptr;
    Raised().clear();
    JS_ThrowTypeError("Invalid callv target #2");
    JSPrototypes.errors[JS_TYPE_ERROR] = prototype;
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "Unable to find a handler for exception TypeError: Invalid callv target #2\n\n");
    JS_ClearException();

    // An object whose toString throws: the conversion's own error is not reported.
    ScriptValue thrower = Undef();
    JS_MakeNativeFunction(&thrower, &JS_ThrowTypeErrorRoutine, 0);
    ScriptValue object = Undef();
    JS_NewObjectValue(&object);
    object.obj->AddObject("toString", thrower.obj, 0);
    Raised().clear();
    JS_Throw(&object);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "Unable to find a handler for exception <an exception that does not convert to a string>\nNO CALLSTACK\n");
    JS_ClearException();
}

TEST_F(Exceptions, ErrorObjects)
{
    const struct {
        BuiltinFunction construct;
        const char* name;
    } types[] = {
        {&JS_Error_Construct, "Error"},           {&JS_EvalError_Construct, "EvalError"},
        {&JS_RangeError_Construct, "RangeError"}, {&JS_ReferenceError_Construct, "ReferenceError"},
        {&JS_SyntaxError_Construct, "SyntaxError"}, {&JS_TypeError_Construct, "TypeError"},
        {&JS_URIError_Construct, "URIError"},
    };
    for (const auto& type : types) {
        ScriptValue twelve = Num(12);
        ScriptValue error = Undef();
        type.construct(&error, nullptr, nullptr, 1, &twelve);
        ASSERT_TRUE(IsObjectValue(&error)) << type.name;
        EXPECT_STREQ(error.obj->className, "Error");
        ScriptValue field;
        for (const auto& [name, text] : {std::pair{"message", "12"}, {"name", type.name}, {"callstack", ""}}) {
            JS_GetOwnProperty(error.obj, &field, name);
            EXPECT_STREQ(ValueStringOrEmpty(&field), text) << type.name << " " << name;
            EXPECT_EQ(field.flags & kAttrMask, 0u) << type.name << " " << name;
        }
        QZObjectBase* holder = JS_InternalObject(error.obj, kPrototypeSlot);
        ASSERT_NE(holder, nullptr);
        JS_GetOwnProperty(holder, &field, "constructor");
        EXPECT_EQ(field.obj, error.obj);
        EXPECT_EQ(field.flags & kAttrMask, kAttrHidden);
    }
    ScriptValue error = Undef();
    JS_Error_Construct(&error, nullptr, nullptr, 0, nullptr);
    ScriptValue message;
    JS_GetOwnProperty(error.obj, &message, "message");
    EXPECT_STREQ(ValueStringOrEmpty(&message), "");

    ScriptValue result = Undef();
    JS_ThrowTypeErrorRoutine(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
}

// In the runner a thrown value nothing catches ends the process with the report
// (whose text the tests above read exactly).
TEST(ExceptionsDeathTest, UncaughtThrowEndsTheRunWithTheReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The report's layout ends its lines with CR LF.
    EXPECT_EXIT(
        {
            GlobalTables_Init();
            Code_Variable_Init(0, 0);
            InterfaceWiring_Install();
            Script_Install();
            ScriptValue thrown;
            MakeStringValue(&thrown, "abc");
            JS_Throw(&thrown);
        },
        testing::ExitedWithCode(1), testing::HasSubstr("\r\nUnable to find a handler for exception abc\r\nNO CALLSTACK\r\n"));
}

} // namespace
