// The argument variables over the current argument array, the special values,
// the event context, the error state and the engine-wide numbers.
#include "DoubleToInteger.h"
#include "InstanceVariables.h"
#include "InterfaceTestSupport.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "VariableAccess.h"
#include "core/ValueTestSupport.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace {

// The arguments of a script call: sixteen slots, the first count of them given.
struct CallArguments {
    ScriptValue slots[kArgumentSlotCount];
    CallArguments()
    {
        // Every slot gets a valid kind up front, because the destructor frees all sixteen,
        // including those a test never fills.
        for (ScriptValue& slot : slots)
            SetUndefined(&slot);
    }
    ~CallArguments()
    {
        // Releases what a slot ends up holding, past the given count too: a write to argument15
        // lands in slot 15 even when only one argument was given.
        for (ScriptValue& slot : slots)
            FreeValuePayload(&slot);
    }
    // Two copies would each free the payloads in their destructors and could release the same
    // string or array twice, so copying is ruled out.
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;
};

// Takes the place of the error dialog through the showErrorDialog hook. The hook is a plain
// function with no object to go with it, so the count and the text are static and SetUp has to
// clear them for each test.
struct ErrorDialogSpy {
    static inline int shown = 0;
    static inline std::string text;
    static int Show()
    {
        ++shown;
        // Copied during the call, so the checks see the text as it was when the dialog was asked
        // for, whatever happens to ErrorDialog afterwards.
        text = ErrorDialog.text;
        return 0;
    }
};

// Runs each test with the variables installed and the error, event and runner state reset. The
// helpers reach variables by name through the same direct access functions for reads and writes,
// so a test can check both the value and whether the access was accepted.
class ArgumentVariablesTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // The tests look variables up by name, so the installation has to come before any call of
        // Id.
        InstanceVariables_Install();
        InitBuiltinVariables();
        RuntimeError_ResetState();
        // All hooks go back to their defaults before the spy is set, so nothing an earlier test
        // installed stays active beside it.
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.showErrorDialog = &ErrorDialogSpy::Show;
        ErrorDialogSpy::shown = 0;
        ErrorDialogSpy::text.clear();
        // The tests count dialogs, so the mode is set here and not left to whatever ran before.
        RunnerHeadless = false;
        PendingRoomChange = kRoomChangeNone;
        Runner_ResetState();
    }
    void TearDown() override
    {
        // Writes outside a script leave values in the idle slots, such as the string "idle" in one
        // of the tests below, so the argument storage is freed after each test.
        ScriptArguments_Free();
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        PendingRoomChange = kRoomChangeNone;
        // SpecialValues leaves this global at 3, which would make debug_mode read 0 in later
        // tests.
        GameHeader.debuggerDisabled = 0;
        Runner_Cleanup();
        InterfaceTest::TearDown();
    }

    // An unknown name gives a negative id. That fails the test with the name in the message but
    // does not stop it, since the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    static int32_t Id(const char* name)
    {
        const int32_t id = FindBuiltinVariable(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    // The global variables take no instance.
    static bool Get(const char* name, ScriptValue* out, int32_t index = NI)
    {
        return GetVariableDirect(nullptr, Id(name), index, out);
    }
    // The answer is passed on unchecked, because some tests expect a refusal: false is the right
    // result for a variable that cannot be written.
    static bool Set(const char* name, const ScriptValue* value, int32_t index = NI)
    {
        return SetVariableDirect(nullptr, Id(name), index, value);
    }
    static double Number(const char* name)
    {
        // The kind is checked as well as the answer, because the real field means nothing when the
        // value is a string, undefined or a pointer.
        ScopedValue out;
        EXPECT_TRUE(Get(name, &out.v)) << name;
        EXPECT_EQ(ValueKindOf(&out.v), VALUE_NUMBER) << name;
        return out.v.real;
    }
    static bool SetNumber(const char* name, double number, int32_t index = NI)
    {
        ScopedValue value(number);
        return Set(name, &value.v, index);
    }
};

TEST_F(ArgumentVariablesTest, ArgumentIndexedRaisesWhereArgumentNGivesUndefined)
{
    CallArguments call;
    SetReal(&call.slots[0], 10);
    MakeStringValue(&call.slots[1], "two");
    // The count of 2 decides what a script can read, not the size of the array, which has sixteen
    // valid slots.
    ScriptArgumentScope scope(call.slots, 2);

    EXPECT_EQ(Number("argument_count"), 2);
    ScopedValue out;
    ASSERT_TRUE(Get("argument", &out.v, 1));
    EXPECT_STREQ(ValueStringText(&out.v), "two");
    EXPECT_EQ(out.v.str, call.slots[1].str) << "a copy shares the string";
    ASSERT_TRUE(Get("argument1", &out.v));
    EXPECT_STREQ(ValueStringText(&out.v), "two");

    ASSERT_TRUE(Get("argument2", &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNDEFINED);
    EXPECT_EQ(ErrorDialogSpy::shown, 0);

    // 2 is the first index past the two given arguments, -1 lies below the range, and NI is a read
    // with no index at all.
    for (int32_t index : {2, -1, NI}) {
        // Without the reset, the dialog count and the pending quit of one index would carry over
        // into the checks of the next.
        RuntimeError_ResetState();
        PendingRoomChange = kRoomChangeNone;
        ErrorDialogSpy::shown = 0;
        // The read still answers true with an undefined value. The failure shows only in the
        // dialog and in the quit request left in PendingRoomChange.
        ASSERT_TRUE(Get("argument", &out.v, index));
        EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNDEFINED) << index;
        EXPECT_EQ(ErrorDialogSpy::shown, 1) << index;
        EXPECT_NE(ErrorDialogSpy::text.find("FATAL ERROR"), std::string::npos) << ErrorDialogSpy::text;
        EXPECT_NE(ErrorDialogSpy::text.find("illegal access of argument, argument is not provided to script"),
                  std::string::npos)
            << ErrorDialogSpy::text;
        EXPECT_EQ(PendingRoomChange, kRoomChangeQuit);
    }
}

TEST_F(ArgumentVariablesTest, WritesLandInTheSlotsWhateverTheCount)
{
    CallArguments call;
    SetReal(&call.slots[0], 1);
    {
        ScriptArgumentScope scope(call.slots, 1);
        EXPECT_TRUE(SetNumber("argument15", 15));
        EXPECT_EQ(call.slots[15].real, 15);
        ScopedValue out;
        ASSERT_TRUE(Get("argument15", &out.v));
        EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNDEFINED) << "the count is still 1";

        // argument[i] writes slot i of the sixteen, any other index slot 0.
        EXPECT_TRUE(SetNumber("argument", 7, 3));
        EXPECT_EQ(call.slots[3].real, 7);
        // The valid indexes are 0 to 15, so 16 falls back to slot 0 and the 9 replaces the 1
        // stored there at the start.
        EXPECT_TRUE(SetNumber("argument", 9, 16));
        EXPECT_EQ(call.slots[0].real, 9);
        EXPECT_TRUE(SetNumber("argument", 8, NI));
        EXPECT_EQ(call.slots[0].real, 8);
    }
    // Outside any script the writes go to idle slots, and nothing is read back.
    EXPECT_EQ(Number("argument_count"), 0);
    EXPECT_TRUE(SetNumber("argument4", 4));
    ScopedValue text("idle");
    EXPECT_TRUE(Set("argument", &text.v, 2));
    ScopedValue out;
    ASSERT_TRUE(Get("argument4", &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNDEFINED);
}

TEST_F(ArgumentVariablesTest, ArgumentNReachesIntoAnArrayArgument)
{
    CallArguments call;
    // The slot starts undefined and the element write makes it an array; after the next line it
    // holds 100 and 101.
    WriteNumber(&call.slots[0], 0, 100);
    WriteNumber(&call.slots[0], 1, 101);
    ScriptArgumentScope scope(call.slots, 1);
    ScopedValue out;
    // With argument0 the index picks an element inside the argument's value, while with argument
    // it picks the argument itself.
    ASSERT_TRUE(Get("argument0", &out.v, 1));
    EXPECT_EQ(out.v.real, 101);
    // An element past the end answers false for the checked read to report.
    EXPECT_FALSE(Get("argument0", &out.v, 5));
    ASSERT_TRUE(Get("argument0", &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_ARRAY);
    // A write with an index writes the element.
    EXPECT_TRUE(SetNumber("argument0", 55, 2));
    // The array held elements 0 and 1, so the write to element 2 had to make it longer.
    ASSERT_TRUE(Get("argument0", &out.v, 2));
    EXPECT_EQ(out.v.real, 55);
}

TEST_F(ArgumentVariablesTest, ScopesNest)
{
    CallArguments outer;
    CallArguments inner;
    ScriptArgumentScope outerScope(outer.slots, 3);
    {
        ScriptArgumentScope innerScope(inner.slots, 1);
        EXPECT_EQ(Number("argument_count"), 1);
    }
    // Leaving the inner block ends its scope, which has to bring back the outer count of 3.
    EXPECT_EQ(Number("argument_count"), 3);
}

TEST_F(ArgumentVariablesTest, SpecialValues)
{
    ScopedValue out;
    ASSERT_TRUE(Get("NaN", &out.v));
    // A NaN compares unequal even to itself, so its exact value can only be checked through its
    // bits.
    EXPECT_EQ(DoubleBits(out.v.real), 0xFFF8000000000000ull);
    EXPECT_NE(out.v.real, out.v.real);
    // Only positive infinity is greater than the largest finite double.
    EXPECT_GT(Number("infinity"), DBL_MAX);
    ASSERT_TRUE(Get("undefined", &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNDEFINED);
    ASSERT_TRUE(Get("pointer_null", &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_PTR);
    EXPECT_EQ(out.v.ptr, nullptr);
    ASSERT_TRUE(Get("pointer_invalid", &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_PTR);
    EXPECT_EQ(out.v.v64, -1) << "every bit of all eight bytes";
    EXPECT_EQ(Number("secure_mode"), 0);
    EXPECT_EQ(Number("webgl_enabled"), 1);

    // In these cases only the lowest bit counts, and it is inverted: 2 has it clear and gives 1, 3
    // has it set and gives 0.
    for (const auto& [disabled, mode] : {std::pair{0, 1}, {1, 0}, {2, 1}, {3, 0}}) {
        GameHeader.debuggerDisabled = static_cast<uint8_t>(disabled);
        EXPECT_EQ(Number("debug_mode"), mode) << disabled;
    }
    for (const char* name : {"argument_relative", "argument_count", "debug_mode", "pointer_invalid", "pointer_null",
                             "undefined", "NaN", "infinity", "event_type", "event_number", "event_object",
                             "event_action", "secure_mode", "application_surface"})
        EXPECT_FALSE(SetNumber(name, 1)) << name;
}

TEST_F(ArgumentVariablesTest, EventContextAndRunnerValues)
{
    // Four different numbers, so a variable that read the wrong field would show.
    CurrentEvent.eventType = 7;
    CurrentEvent.eventSubtype = 62;
    CurrentEvent.objectIndex = 4;
    CurrentEvent.actionIndex = 2;
    EXPECT_EQ(Number("event_type"), 7);
    EXPECT_EQ(Number("event_number"), 62);
    EXPECT_EQ(Number("event_object"), 4);
    EXPECT_EQ(Number("event_action"), 2);

    // Both maps read -1 after the reset in SetUp, before anything is assigned.
    EXPECT_EQ(Number("async_load"), -1);
    EXPECT_EQ(Number("event_data"), -1);
    Runner.asyncLoadMap = 3;
    Runner.eventDataMap = 5;
    EXPECT_EQ(Number("async_load"), 3);
    EXPECT_EQ(Number("event_data"), 5);
    // Larger than 32 bits can hold (4294967295 at most), so a narrowing on the way would change
    // it; a double still holds it exactly.
    Runner.deltaTime = 5000000001;
    EXPECT_EQ(Number("delta_time"), 5000000001.0);
    Runner.displayAACapability = 12;
    EXPECT_EQ(Number("display_aa"), 12);
    Runner.actionRelative = true;
    EXPECT_EQ(Number("argument_relative"), 1);
    Runner.applicationSurfaceId = 0;
    EXPECT_EQ(Number("application_surface"), 0);

    EXPECT_EQ(Number("font_texture_page_size"), 1024);
    // The fraction is cut off, not rounded: 512.9 becomes 512, where rounding would give 513.
    EXPECT_TRUE(SetNumber("font_texture_page_size", 512.9));
    EXPECT_EQ(Number("font_texture_page_size"), 512);
    EXPECT_EQ(Runner.fontTexturePageSize, 512);
}

TEST_F(ArgumentVariablesTest, ErrorOccurredByItsNumber)
{
    // The flag is set from 0.5 upwards. A cast to an integer would lose 0.5, and a test for
    // nonzero would wrongly accept 0.4 and -1.
    const struct {
        double number;
        bool set;
    } cases[] = {{0.4, false}, {0.5, true}, {-1, false}, {1e9, true}};
    for (const auto& c : cases) {
        EXPECT_TRUE(SetNumber("error_occurred", c.number));
        EXPECT_EQ(Number("error_occurred"), c.set ? 1 : 0) << c.number;
    }
    // Other kinds count by their number, never by their payload's bits.
    ScriptValue integer;
    // These bits read as a double would be a tiny number far below 0.5, so the flag comes out true
    // only if the integer is converted.
    integer.v64 = 1;
    integer.flags = 0;
    integer.kind = VALUE_INT64;
    // The last case above left the flag set, so it is cleared first to make the next write prove
    // something.
    SetNumber("error_occurred", 0);
    EXPECT_TRUE(Set("error_occurred", &integer));
    EXPECT_TRUE(ErrorState.errorOccurred);
    // The flag is true at this point, so the text has to be converted to the number 0 to clear it.
    ScopedValue zero("0");
    EXPECT_TRUE(Set("error_occurred", &zero.v));
    EXPECT_FALSE(ErrorState.errorOccurred);
}

TEST_F(ArgumentVariablesTest, ErrorLastSharesAStringAndIgnoresOtherKinds)
{
    ScopedValue out;
    ASSERT_TRUE(Get("error_last", &out.v));
    EXPECT_STREQ(ValueStringOrEmpty(&out.v), "");

    ScopedValue text("broken");
    EXPECT_TRUE(Set("error_last", &text.v));
    EXPECT_EQ(ErrorState.lastError, text.v.str);
    // One reference belongs to the local value and one to the error state, which keeps the string
    // itself and not a copy.
    EXPECT_EQ(text.v.str->refCount.load(), 2);
    ASSERT_TRUE(Get("error_last", &out.v));
    EXPECT_STREQ(ValueStringText(&out.v), "broken");

    // A number, undefined or a pointer holds no text: the last error stays.
    ScopedValue number(42);
    ScopedValue undefined;
    ScriptValue pointer;
    // No string lies at this address, so a setter that took the payload for one without checking
    // the kind would read invalid memory.
    pointer.ptr = reinterpret_cast<void*>(0x1234);
    pointer.flags = 0;
    pointer.kind = VALUE_PTR;
    // The writes are accepted but change nothing; 42 is not turned into the text "42" either.
    for (ScriptValue* value : {&number.v, &undefined.v, &pointer}) {
        EXPECT_TRUE(Set("error_last", value));
        EXPECT_EQ(ErrorState.lastError, text.v.str);
    }
    ASSERT_TRUE(Get("error_last", &out.v));
    EXPECT_STREQ(ValueStringText(&out.v), "broken");

    // A report replaces it.
    ShowErrorMessage("new error", false);
    ASSERT_TRUE(Get("error_last", &out.v));
    EXPECT_STREQ(ValueStringText(&out.v), "new error");
}

} // namespace
