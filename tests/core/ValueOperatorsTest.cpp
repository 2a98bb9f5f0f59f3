// The operators compiled code calls: one table of operand kinds with the result
// and the messages each raises, integer division by zero, and the text appended
// for type errors.
#include "DoubleToInteger.h"
#include "Operands.h"
#include "RuntimeError.h"
#include "RunnerHooks.h"
#include "TextBuffer.h"
#include "ValueOperators.h"
#include "ValueTestSupport.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The Int and Real forms take a bare int32 or double on the right instead of a value.
// DivideInPlace is the one operator here that changes its left operand; the others write to a
// separate result.
enum class Op { Add, Subtract, Multiply, DivideInPlace, AddInt, AddReal, SubtractInt, SubtractReal, MultiplyInt,
                MultiplyReal, DivideReal };

// One row of the table. The result is the text Describe gives for the answer, kind first, as in
// "int32 9". The errors must match in number, order and wording, so a row that leaves them out
// requires that no message is raised.
struct OperatorCase {
    Operand left;
    Op op;
    Operand right;   // a number for the Int and Real forms
    const char* result;
    std::vector<std::string> errors = {};
};

// The limits serve the rows where integers wrap: kMax32 plus 1 must give kMin32, and kMin32
// divided by -1 must give kMin32 again, although the true quotient does not fit.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

const char* const kBadAdd = "unable to add a number to string";
const char* const kUndefinedText = "unable to add undefined to a string";

// Some rows pin down results that are easy to break. An int32 plus an int64 uses the low 32 bits:
// 1 + 0x100000005 gives 6. AddReal on an int32 truncates the right side first, so 5 + 2.5 is 7 and
// 5 + -2.5 is 3, while an int64 gives 7.5. A number marked as a map passes through Add silently
// but raises an error in AddInt and AddReal. A repeat count is truncated, so 2.9 times "ab" is
// "abab". Integer division by zero leaves the left operand as it was.
const OperatorCase kCases[] = {
    // Addition: the left's kind decides; an int32 stays one only against integers.
    {N(0.1), Op::Add, N(0.2), "number 0.30000000000000004"},
    {B(1), Op::Add, N(1), "bool 2"},
    {B(1), Op::AddInt, N(1), "bool 2"},
    {I32(7), Op::Add, N(0.5), "number 7.5"},
    {I32(7), Op::Add, I32(2), "int32 9"},
    {I32(kMax32), Op::Add, I32(1), "int32 -2147483648"},
    {I32(1), Op::Add, I64(0x100000005), "int32 6"},
    {I32(1), Op::Add, B(1), "int32 2"},
    {I64(5), Op::Add, I32(-7), "int64 -2"},
    {I64(kMax64), Op::Add, I64(1), "int64 -9223372036854775808"},
    {I64(5), Op::Add, N(0.5), "number 5.5"},
    {N(1), Op::Add, S("5"), "number 6"},
    {N(1), Op::Add, S("x"), "number 1", {"unable to convert string \"x\" to number"}},
    {N(1), Op::Add, A(), "number 1", {"REAL argument is array"}},
    {S("ab"), Op::Add, S("cd"), "string \"abcd\""},
    {S("ab"), Op::Add, NoHolder(), "string \"ab\""},
    {S("ab"), Op::Add, N(1), "string \"ab\"", {kBadAdd}},
    {U(), Op::Add, N(1), "undefined kind 5", {kUndefinedText, "invalid type for += lhs= (type=5), rhs=1 (type=0)"}},
    {A(), Op::Add, N(2.5), "array", {"invalid type for += lhs={ { 1 },  } (type=2), rhs=2.50 (type=0)"}},
    {Null(), Op::Add, S("s"), "null kind 12", {"invalid type for += lhs= (type=12), rhs=s (type=1)"}},
    {I32(5), Op::AddInt, N(3), "int32 8"},
    {I32(kMax32), Op::AddInt, N(1), "int32 -2147483648"},
    {I64(5), Op::AddInt, N(-7), "int64 -2"},
    {N(1.5), Op::AddInt, N(2), "number 3.5"},
    {S("a"), Op::AddInt, N(1), "string \"a\"", {kBadAdd}},
    {U(), Op::AddInt, N(2), "undefined kind 5", {kUndefinedText, "invalid type for += lhs= (type=5), rhs=2 (type=0)"}},
    {MarkedMap(3), Op::AddInt, N(1), "number kind 2147483648", {"invalid type for += lhs=3 (type=0), rhs=1 (type=0)"}},
    {MarkedMap(3), Op::Add, N(1), "number kind 2147483648"},
    {I32(5), Op::AddReal, N(2.5), "number 7"},
    {I32(5), Op::AddReal, N(-2.5), "number 3"},
    {I64(5), Op::AddReal, N(2.5), "number 7.5"},
    {B(0), Op::AddReal, N(0.5), "bool 0.5"},
    {S("a"), Op::AddReal, N(0.5), "string \"a\"", {kBadAdd}},
    {MarkedMap(3), Op::AddReal, N(1), "number kind 2147483648", {"invalid type for += lhs=3 (type=0), rhs=1 (type=0)"}},

    // Subtraction: a string left is parsed first.
    {S("5"), Op::Subtract, N(2), "number 3"},
    {S("x"), Op::Subtract, N(2), "number -2", {"unable to convert string \"x\" to number"}},
    {I32(7), Op::Subtract, N(2), "number 5"},
    {I32(7), Op::Subtract, I32(2), "int32 5"},
    {I32(kMin32), Op::Subtract, I32(1), "int32 2147483647"},
    {I64(kMin64), Op::Subtract, I32(1), "int64 9223372036854775807"},
    {I64(7), Op::Subtract, N(0.5), "number 6.5"},
    {B(1), Op::Subtract, N(3), "bool -2"},
    {Obj(), Op::Subtract, N(1), "object kind 6", {"invalid type for -= lhs=null (type=6), rhs=1 (type=0)"}},
    {I32(7), Op::SubtractInt, N(1), "number 6"},
    {I32(7), Op::SubtractReal, N(0.5), "number 6.5"},

    // Multiplication: a number times a string repeats it.
    {N(3), Op::Multiply, S("ab"), "string \"ababab\""},
    {N(0), Op::Multiply, S("ab"), "string \"\""},
    {I32(2), Op::Multiply, S("ab"), "string \"abab\""},
    {I64(-1), Op::Multiply, S("ab"), "string \"\""},
    {B(1), Op::Multiply, S("xy"), "string \"xy\""},
    {N(2.9), Op::Multiply, S("ab"), "string \"abab\""},
    {N(2), Op::Multiply, NoHolder(), "string \"\""},
    {I32(-3), Op::Multiply, I64(4), "int64 -12"},
    {I32(3), Op::Multiply, I32(4), "int32 12"},
    {I32(65536), Op::Multiply, I32(65536), "int32 0"},
    {I32(3), Op::Multiply, N(0.5), "number 1.5"},
    {I32(3), Op::Multiply, B(1), "number 3"},
    {I64(3), Op::Multiply, I32(-4), "int64 -12"},
    {I64(kMax64), Op::Multiply, I64(2), "int64 -2"},
    {I64(3), Op::Multiply, N(0.5), "number 1.5"},
    {B(1), Op::Multiply, N(3), "bool 3"},
    {S("ab"), Op::Multiply, N(3), "string \"ab\"", {"invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"}},
    {I32(3), Op::MultiplyInt, N(2), "number 6"},
    {I32(3), Op::MultiplyReal, N(0.5), "number 1.5"},

    // Division: integers by integers truncate; anything else is real division.
    {I32(7), Op::DivideInPlace, I32(2), "int32 3"},
    {I32(-7), Op::DivideInPlace, I32(2), "int32 -3"},
    {I32(7), Op::DivideInPlace, N(2), "number 3.5"},
    {I32(7), Op::DivideInPlace, I64(2), "int64 3"},
    {I32(7), Op::DivideInPlace, B(2), "number 3.5"},
    {I64(7), Op::DivideInPlace, I32(2), "int64 3"},
    {I64(7), Op::DivideInPlace, N(2), "number 3.5"},
    {I64(7), Op::DivideInPlace, P(0x1234), "int64 7",
     {"invalid type for /= lhs=7 (type=10), rhs=0000000000001234 (type=3)"}},
    {N(1), Op::DivideInPlace, N(0), "number inf"},
    {N(-1), Op::DivideInPlace, N(0), "number -inf"},
    {N(1), Op::DivideInPlace, P(16), "number 1", {"invalid type for /= lhs=1 (type=0), rhs=0000000000000010 (type=3)"}},
    {B(3), Op::DivideInPlace, N(2), "bool 1.5"},
    {S("9"), Op::DivideInPlace, N(2), "number 4.5"},
    {U(), Op::DivideInPlace, N(1), "undefined kind 5", {kUndefinedText, "invalid type for /= lhs= (type=5), rhs=1 (type=0)"}},
    {I32(kMin32), Op::DivideInPlace, I32(-1), "int32 -2147483648"},
    {I64(kMin64), Op::DivideInPlace, I64(-1), "int64 -9223372036854775808"},
    {I64(kMin64), Op::DivideInPlace, I32(-1), "int64 -9223372036854775808"},
    {I32(7), Op::DivideInPlace, I32(0), "int32 7", {"integer division by zero (7 / 0)"}},
    {I32(7), Op::DivideInPlace, I64(0), "int32 7", {"integer division by zero (7 / 0)"}},
    {I64(-7), Op::DivideInPlace, I64(0), "int64 -7", {"integer division by zero (-7 / 0)"}},
    {I64(7), Op::DivideInPlace, I32(0), "int64 7", {"integer division by zero (7 / 0)"}},
    {I32(7), Op::DivideReal, N(2), "number 3.5"},
    {I32(7), Op::DivideReal, N(0), "number inf"},
};

// Applies the case's operator; wrappers write result, in-place forms change left.
ScriptValue* Apply(const OperatorCase& c, ScriptValue* left, const ScriptValue* right, ScriptValue* result)
{
    const auto n = static_cast<int32_t>(right->real);
    const double d = right->real;
    // The returned pointer tells the caller where the answer is: in result for the wrappers, in
    // left for the in-place division.
    switch (c.op) {
    case Op::Add: return AddValues(result, left, right);
    case Op::Subtract: return SubtractValues(result, left, right);
    case Op::Multiply: return MultiplyValues(result, left, right);
    case Op::DivideInPlace: return DivideAssignValue(left, right);
    case Op::AddInt: return AddValueInt(result, left, n);
    case Op::AddReal: return AddValueReal(result, left, d);
    case Op::SubtractInt: return SubtractValueInt(result, left, n);
    case Op::SubtractReal: return SubtractValueReal(result, left, d);
    case Op::MultiplyInt: return MultiplyValueInt(result, left, n);
    case Op::MultiplyReal: return MultiplyValueReal(result, left, d);
    case Op::DivideReal: return DivideValueReal(result, left, d);
    }
    return nullptr;
}

TEST(ValueOperators, KindRulesTable)
{
    int row = 0;
    for (const OperatorCase& c : kCases) {
        // Rows are counted from 0 in table order, so the number in a failure message leads
        // straight to its entry in kCases.
        SCOPED_TRACE(testing::Message() << "case " << row++ << " expecting " << c.result);
        // Created anew for each row, so messages from one row cannot be counted against the next.
        CapturedErrors errors;
        ScriptValue left;
        ScriptValue right;
        ScriptValue result;
        Build(&left, c.left);
        Build(&right, c.right);
        // Taken before the operator runs, so that the wrappers can be checked for leaving left
        // untouched.
        const std::string leftBefore = Describe(&left);
        ScriptValue* answer = Apply(c, &left, &right, &result);
        EXPECT_EQ(Describe(answer), c.result);
        // Rows with an invalid operand can raise two messages, the one about converting to text
        // ahead of the one about the type, so the order counts.
        EXPECT_EQ(errors.Messages(), c.errors);
        // The in-place division answers with left and never writes result, so result is compared
        // and released only when it is the answer.
        if (answer == &result) {
            EXPECT_EQ(Describe(&left), leftBefore) << "a wrapper leaves its left operand alone";
            FreeValuePayload(&result);
        }
        FreeValuePayload(&left);
        FreeValuePayload(&right);
    }
}

TEST(ValueOperators, AddAssignKeepsTheSlotFlagsAndJoinsAStringWithItself)
{
    ScopedValue text("ab");
    // Both operands are the same value, so the right text must still be readable while the left
    // one is replaced. Releasing the old text before joining would lose both.
    AddAssignValue(&text.v, &text.v);
    EXPECT_STREQ(ValueStringText(&text.v), "abab");

    ScriptValue slot;
    Build(&slot, I32(3));
    // Set after Build so that the flags are known when the int32 3 turns into the number 3.5.
    slot.flags = 7;
    const ScopedValue half(0.5);
    AddAssignValue(&slot, &half.v);
    EXPECT_EQ(Describe(&slot), "number 3.5");
    EXPECT_EQ(slot.flags, 7u) << "property attributes survive a change of kind";
}

TEST(ValueOperators, RepeatingPastTheLongestStringIsAnError)
{
    CapturedErrors errors;
    // 2000000 copies of 10 bytes make 20000000 bytes, which is still allowed.
    ScopedValue count(2000000.0);
    ScopedValue text("abcdefghij");
    MultiplyAssignValue(&count.v, &text.v);
    EXPECT_EQ(count.v.kind, VALUE_STRING);
    EXPECT_EQ(count.v.str->length, 20000000);
    // The last copy starts at 20000000 - 10 = 19999990. Comparing from there to the terminator
    // shows that the repeat was filled to the end and closed in the right place.
    EXPECT_EQ(std::string(count.v.str->text + 19999990), "abcdefghij");

    // The product is 21474836470 bytes, which wraps to -10 in 32 bits, so the length has to be
    // checked in a wider type before anything is allocated.
    ScopedValue many(2147483647.0);
    MultiplyAssignValue(&many.v, &text.v);
    EXPECT_EQ(Describe(&many.v), "number 2147483647") << "left unchanged";
    // A single message also shows that the long but permitted repeat above raised none. Fatal,
    // because the next line reads the first entry.
    ASSERT_EQ(errors.Messages().size(), 1u);
    EXPECT_EQ(errors.Messages()[0], "unable to repeat a string of 10 bytes 2147483647 times: the result is too long");
}

// The error is raised once inside a catch scope and once without one. EXPECT_EXIT runs its
// statement in a child process, so neither the exit nor the change to RunnerHeadless reaches the
// tests that follow. Its last argument is a regular expression, hence the escaped parentheses.
TEST(ValueOperators, IntegerDivisionByZeroIsARunTimeError)
{
    ScriptValue left;
    ScriptValue zero;
    Build(&zero, I32(0));
    {
        // The scope has to end with this block, or it would still be active for the second
        // division, which must go uncaught.
        ErrorCatchScope scope;
        Build(&left, I32(7));
        DivideAssignValue(&left, &zero);
        EXPECT_TRUE(scope.Raised());
        // The division is abandoned before left is written, so the caught error leaves the old
        // value in place.
        EXPECT_EQ(Describe(&left), "int32 7");
    }
    // Not caught, it ends the game with the engine's report instead of a signal.
    EXPECT_EXIT(
        {
            RunnerHeadless = true;
            Build(&left, I64(5));
            DivideAssignValue(&left, &zero);
        },
        testing::ExitedWithCode(1), "integer division by zero \\(5 / 0\\)");
}

// Follows one buffer through three appends: one that adds nothing, one that allocates and one that
// has to grow.
TEST(ValueOperators, AppendValueTextGrowsByHalfAgain)
{
    CapturedErrors errors;
    TextBuffer text;
    ScriptValue v;
    SetUndefined(&v);
    // The message is raised, but the buffer is not even allocated, so the capacity checked next
    // comes from the first real append alone.
    AppendValueText(&text, &v);
    EXPECT_EQ(text.data, nullptr) << "undefined appends nothing";
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{"unable to add undefined to a string"});

    Build(&v, I32(123));
    AppendValueText(&text, &v);
    EXPECT_EQ(text.capacity, 6u) << "1.5 times the 4 bytes needed";
    Build(&v, N(0.25));
    AppendValueText(&text, &v);
    // The text is now 7 characters and needs 8 bytes with its terminator, more than the 6
    // available, so the capacity becomes 1.5 times 8.
    EXPECT_EQ(text.capacity, 12u);
    // The length leaves out the terminator, which the capacity has to include.
    EXPECT_EQ(text.length, 7u);
    EXPECT_STREQ(text.data, "1230.25");
    TextBuffer_Free(&text);
}

} // namespace
