// Argument getters and value conversions: results by kind and the messages that
// name the running built-in; the scratch text area; the interpreter's stack slots.
#include "ArgGetters.h"
#include "BuiltinFunction.h"
#include "DoubleToInteger.h"
#include "ScratchText.h"
#include "ScriptConvert.h"
#include "ValueConvert.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A built-in call in progress, named in the getters' messages.
class GetterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The name is copied into the entry's own array, so it has to fit there with its
        // terminator.
        std::strcpy(m_entry.name, "draw_sprite");
        CurrentBuiltin = &m_entry;
    }
    void TearDown() override
    {
        // The entry is a member of the fixture, so the global must let go of it before the fixture
        // is destroyed.
        CurrentBuiltin = nullptr;
        ScratchText_Reset();
    }
    std::vector<std::string>& Messages() { return CapturedErrors::Messages(); }

    CapturedErrors m_errors;
    BuiltinFunctionEntry m_entry{};
};

ScriptValue Real(double x)
{
    ScriptValue v;
    SetReal(&v, x);
    return v;
}

// The payload is stored as raw bits: a bool needs DoubleBits(x), because its truth value is held
// as a double. The result owns nothing, and a string kind with payload 0 stands for a string
// without a holder.
ScriptValue OfKind(uint32_t kind, int64_t payload = 0)
{
    ScriptValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}

TEST_F(GetterTest, NumbersByTheGettersRules)
{
    // The two families differ outside the 32-bit range: the argument getter wraps, 3000000000 -
    // 4294967296 = -1294967296, while ValueToInt32 gives INT32_MIN.
    const ScriptValue big = Real(3e9);
    EXPECT_EQ(ArgAsInt32(&big, 0), static_cast<int32_t>(3000000000LL - 4294967296LL));
    EXPECT_EQ(ValueToInt32(&big), INT32_MIN);
    // The fraction is dropped first, giving -1, which then wraps to the largest unsigned value.
    const ScriptValue negative = Real(-1.5);
    EXPECT_EQ(ArgAsUInt32(&negative, 0), 0xFFFFFFFFu);
    const ScriptValue top = Real(4294967295.0);
    EXPECT_EQ(ArgAsUInt32(&top, 0), 0xFFFFFFFFu);
    // The 64-bit result for NaN is INT64_MIN, whose low 32 bits are zero, which agrees with the 0
    // expected from the 32-bit getters. 1e19 lies above 2^63 and behaves the same way.
    const ScriptValue nan = Real(NAN);
    EXPECT_EQ(ArgAsInt32(&nan, 0), 0);
    EXPECT_EQ(ArgAsUInt32(&nan, 0), 0u);
    EXPECT_EQ(ArgAsInt64(&nan, 0), INT64_MIN);
    const ScriptValue huge = Real(1e19);
    EXPECT_EQ(ArgAsInt32(&huge, 0), 0) << "outside the 64-bit range";
    EXPECT_EQ(ArgAsInt64(&huge, 0), INT64_MIN);
    EXPECT_EQ(ArgAsNumberOrPointer(&big, 0), INT32_MIN) << "a 32-bit truncation";
    const ScriptValue half = Real(0.5);
    EXPECT_FALSE(ArgAsBool(&half, 0));
    // The same 0.5 reads differently by kind and by function: false as a number, true to ArgAsBool
    // as a bool, and false again to ValueToBool.
    const ScriptValue boolHalf = OfKind(VALUE_BOOL, static_cast<int64_t>(DoubleBits(0.5)));
    EXPECT_TRUE(ArgAsBool(&boolHalf, 0)) << "a bool is true unless its payload is 0.0";
    EXPECT_FALSE(ValueToBool(&boolHalf));
    // 4294967295 needs 32 significant bits and a float holds 24, so it rounds up to 2^32.
    EXPECT_EQ(ArgAsFloat(&top, 0), 4294967296.0f);
    // A value wider than 32 bits shows which getters cut it: the low half of 0x123456789 is
    // 0x23456789, while the real getter keeps the full 4886718345.
    const ScriptValue i64 = OfKind(VALUE_INT64, 0x123456789LL);
    EXPECT_EQ(ArgAsInt32(&i64, 0), 0x23456789);
    EXPECT_EQ(ArgAsReal(&i64, 0), 4886718345.0);
    EXPECT_EQ(ArgAsNumberOrPointer(&i64, 0), 0x23456789);
    const ScriptValue i32 = OfKind(VALUE_INT32, -5);
    EXPECT_EQ(ArgAsInt64(&i32, 0), -5);
    EXPECT_EQ(ArgAsUInt32(&i32, 0), 0xFFFFFFFBu);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GetterTest, NumericStringsOnlyWhenTheyStartWithADigit)
{
    ScopedValue seven("7");
    EXPECT_EQ(ArgAsReal(&seven.v, 0), 7.0);
    EXPECT_EQ(ArgAsInt32(&seven.v, 0), 7);
    EXPECT_EQ(ArgAsFloat(&seven.v, 0), 7.0f);
    EXPECT_TRUE(Messages().empty());

    // A leading space or sign is enough for a refusal, although the text would parse as a number.
    ScopedValue spaced(" 7");
    ScopedValue signed_("-7");
    ScopedValue one("1");
    const ScriptValue arguments[] = {spaced.v, signed_.v, one.v}; // borrowed, not released
    EXPECT_EQ(ArgAsReal(arguments, 0), 0.0);
    EXPECT_EQ(ArgAsReal(arguments, 1), 0.0);
    // ArgAsBool refuses even a string that starts with a digit, while ValueToBool below accepts
    // the same value.
    EXPECT_FALSE(ArgAsBool(arguments, 2));
    EXPECT_TRUE(ValueToBool(&one.v));
    ASSERT_EQ(Messages().size(), 3u);
    // Indexes passed to the getters start at 0, but the messages count arguments from 1.
    EXPECT_EQ(Messages()[0], "draw_sprite argument 1 incorrect type (string) expecting a Number (QZGR)");
    EXPECT_EQ(Messages()[1], "draw_sprite argument 2 incorrect type (string) expecting a Number (QZGR)");
    EXPECT_EQ(Messages()[2], "draw_sprite argument 3 incorrect type (string) expecting a Number (QZGB)");

    Messages().clear();
    // This text starts with a digit and so passes the first check, but does not parse as a whole.
    // The real getter returns NaN, while the integer getter returns 0 and reports it with a
    // message of its own.
    ScopedValue junk("12abc");
    EXPECT_TRUE(std::isnan(ArgAsReal(&junk.v, 0))) << "silently NaN";
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ArgAsInt32(&junk.v, 0), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "draw_sprite argument 1 unable to convert to integer from provided string (12abc), result is nan");

    Messages().clear();
    // The "0" of the prefix counts as the leading digit, so hexadecimal text is accepted, and 0x10
    // gives 16.
    ScopedValue hex("0x10");
    EXPECT_EQ(ArgAsUInt32(&hex.v, 0), 16u);
    EXPECT_EQ(ArgAsInt64(&hex.v, 0), 16);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GetterTest, WrongKindsGiveTheNeutralResultAndTheirMessage)
{
    const ScriptValue undefined = OfKind(VALUE_UNDEFINED);
    const ScriptValue array = OfKind(VALUE_ARRAY);
    const ScriptValue boolean = OfKind(VALUE_BOOL, static_cast<int64_t>(DoubleBits(1.0)));
    const ScriptValue ptr = OfKind(VALUE_PTR, 0x7F0012345678LL);
    EXPECT_FALSE(ArgAsBool(&undefined, 0));
    EXPECT_TRUE(Messages().empty()) << "undefined is false without a message";

    // Each getter reads its own index, and the calls run in index order because the messages are
    // compared as one ordered list.
    const ScriptValue arguments[] = {undefined, array, undefined, boolean, ptr, undefined};
    EXPECT_EQ(ArgAsFloat(arguments, 0), 0.0f);
    EXPECT_EQ(ArgAsInt32(arguments, 1), 0);
    EXPECT_EQ(ArgAsInt64(arguments, 2), 0);
    // The neutral result here is -1, unlike the zeros of the other numeric getters, and a bool
    // does not count as a number for this getter.
    EXPECT_EQ(ArgAsNumberOrPointer(arguments, 3), -1);
    EXPECT_EQ(ArgAsUInt32(arguments, 4), 0u);
    EXPECT_STREQ(ArgAsString(arguments, 5), "");
    const std::vector<std::string> expected = {
        "draw_sprite argument 1 incorrect type (undefined) expecting a Number (QZGF)",
        "draw_sprite argument 2 incorrect type (array) expecting a Number (QZGI32)",
        "draw_sprite argument 3 incorrect type (undefined) expecting a Number",
        "draw_sprite argument 4 incorrect type (bool) expecting a Number or Pointer",
        "draw_sprite argument 5 incorrect type (ptr) expecting a Number (QZGU32)",
        "draw_sprite argument 6 incorrect type (undefined) expecting a String (QZGS)",
    };
    EXPECT_EQ(Messages(), expected);
    // Compare the int64 case in NumbersByTheGettersRules, which this same getter cuts to 32 bits.
    EXPECT_EQ(ArgAsNumberOrPointer(&ptr, 0), 0x7F0012345678LL) << "a pointer keeps all 8 bytes";

    Messages().clear();
    // With no built-in running the name is left empty, so the message begins with a space, and the
    // getter must not read through the null pointer.
    CurrentBuiltin = nullptr;
    ArgAsReal(&undefined, 0);
    EXPECT_EQ(Messages().at(0), " argument 1 incorrect type (undefined) expecting a Number (QZGR)");
}

TEST_F(GetterTest, StringsRenderIntoTheScratchArea)
{
    // A whole number is rendered without decimals and 2.5 with two, giving "2" and "2.50".
    const ScriptValue two = Real(2);
    const ScriptValue twoAndAHalf = Real(2.5);
    const char* first = ArgAsString(&two, 0);
    const char* second = ArgAsString(&twoAndAHalf, 0);
    EXPECT_STREQ(first, "2");
    EXPECT_STREQ(second, "2.50");
    // Texts stay in place while the area grows.
    std::vector<const char*> texts;
    // The 2000 texts take 14,890 bytes with their terminators, and the pointers saved here are
    // read after the loop. Adding 0.25 is exact in binary, so the two decimals involve no
    // rounding.
    for (int i = 0; i < 2000; ++i) {
        const ScriptValue n = Real(i + 0.25);
        texts.push_back(ArgAsString(&n, 0));
    }
    EXPECT_STREQ(first, "2");
    EXPECT_STREQ(texts[0], "0.25");
    EXPECT_STREQ(texts[1999], "1999.25");
    const ScriptValue i64 = OfKind(VALUE_INT64, -9);
    EXPECT_STREQ(ArgAsString(&i64, 0), "-9");
    // A bool is reduced to its truth value before rendering, so a payload of 2.0 gives "1" and not
    // "2".
    const ScriptValue boolean = OfKind(VALUE_BOOL, static_cast<int64_t>(DoubleBits(2.0)));
    EXPECT_STREQ(ArgAsString(&boolean, 0), "1");
    ScopedValue text("own text");
    // A string argument comes back as the value's own text and not as a scratch copy, so the
    // pointer depends on that value and not on the area's reset.
    EXPECT_EQ(ArgAsString(&text.v, 0), text.v.str->text);
    ScriptValue nullHolder = OfKind(VALUE_STRING);
    EXPECT_STREQ(ArgAsString(&nullHolder, 0), "");
    EXPECT_TRUE(Messages().empty());

    // Filling the whole block would overwrite the earlier text if the two overlapped.
    char* big = ScratchText_Alloc(100000);
    std::memset(big, 'x', 100000);
    EXPECT_STREQ(first, "2");
}

TEST_F(GetterTest, ValueConversionsByKind)
{
    // Strings are read as hexadecimal for pointers, without needing a prefix: "ff" is 255.
    ScopedValue ff("ff");
    EXPECT_EQ(ValueToPointer(&ff.v), 255);
    // These conversions are looser than the argument getters: leading space and trailing text are
    // accepted. The real conversion takes the exponent, 12.5e1 = 125, while the integer one stops
    // at the point and gives 12.
    ScopedValue number(" 12.5e1xyz");
    EXPECT_EQ(ValueToReal(&number.v), 125.0);
    EXPECT_EQ(ValueToInt32(&number.v), 12);
    ScopedValue yes("TRUE");
    EXPECT_TRUE(ValueToBool(&yes.v));
    ScriptValue nullHolder = OfKind(VALUE_STRING);
    EXPECT_EQ(ValueToReal(&nullHolder), 0.0);
    EXPECT_EQ(ValueToPointer(&nullHolder), 0);
    // A pointer's payload passes through the 64-bit conversions unchanged, sign included, and the
    // 32-bit one keeps the low half.
    const ScriptValue ptr = OfKind(VALUE_PTR, -0x7F0012345678LL);
    EXPECT_EQ(ValueToInt64(&ptr), -0x7F0012345678LL);
    EXPECT_EQ(ValueToInt32(&ptr), static_cast<int32_t>(static_cast<uint32_t>(-0x7F0012345678LL)));
    EXPECT_EQ(ValueToPointer(&ptr), -0x7F0012345678LL);
    // The value is 2^33 - 1, so its low 32 bits are all ones, which is -1 as a signed integer.
    const ScriptValue i64 = OfKind(VALUE_INT64, 0x1FFFFFFFFLL);
    EXPECT_EQ(ValueToInt32(&i64), -1);
    EXPECT_EQ(ValueToReal(&i64), 8589934591.0);
    const ScriptValue undefined = OfKind(VALUE_UNDEFINED);
    EXPECT_FALSE(ValueToBool(&undefined));
    EXPECT_TRUE(Messages().empty());

    // Failures from here on are reported without a built-in's name or argument number, unlike
    // those of the argument getters.
    ScopedValue bad("abc");
    EXPECT_EQ(ValueToInt32(&bad.v), 0);
    EXPECT_EQ(ValueToReal(&bad.v), 0.0);
    const ScriptValue array = OfKind(VALUE_ARRAY);
    const ScriptValue unset = OfKind(VALUE_UNSET);
    const ScriptValue vec3 = OfKind(VALUE_VEC3);
    EXPECT_FALSE(ValueToBool(&array));
    EXPECT_EQ(ValueToInt64(&array), 0);
    // Undefined was silently false for ValueToBool above, but the real conversion reports it.
    EXPECT_EQ(ValueToReal(&undefined), 0.0);
    EXPECT_EQ(ValueToPointer(&unset), 0);
    // For this kind the message gives a number, 4, in place of a kind name.
    EXPECT_EQ(ValueToInt32(&vec3), 0);
    const std::vector<std::string> expected = {
        "unable to convert string \"abc\" to integer",
        "unable to convert string \"abc\" to number",
        "bool argument is array",
        "INT64 argument is array",
        "REAL argument is undefined",
        "PTR argument is unset",
        "I32 argument incorrect type 4",
    };
    EXPECT_EQ(Messages(), expected);
}

TEST(VMStackToValue, EachDataTypeAndItsSize)
{
    alignas(16) uint8_t stack[64] = {};
    ScriptValue v;
    // The value starts with nonzero flags so that a conversion that clears them is noticed.
    v.flags = 0x5;
    const double d = -2.5;
    std::memcpy(stack, &d, 8);
    // The function returns the position just past the slot it read, so the result shows how many
    // bytes the type takes: 8 for a double and 4 for the float below.
    EXPECT_EQ(VMStackToValue(&v, VM_TYPE_DOUBLE, stack), stack + 8);
    EXPECT_EQ(v.kind, VALUE_NUMBER);
    EXPECT_EQ(v.real, -2.5);
    EXPECT_EQ(v.flags, 0x5u) << "flags are kept";
    const float f = 0.25f;
    std::memcpy(stack + 1, &f, 4); // slots need not be aligned
    EXPECT_EQ(VMStackToValue(&v, VM_TYPE_FLOAT, stack + 1), stack + 5);
    EXPECT_EQ(v.real, 0.25);
    // A bool slot holds a 4-byte integer, and its value is kept as a real, -7.0, without being
    // reduced to 1.
    const int32_t i = -7;
    std::memcpy(stack, &i, 4);
    VMStackToValue(&v, VM_TYPE_BOOL, stack);
    EXPECT_EQ(v.kind, VALUE_BOOL);
    EXPECT_EQ(v.real, -7.0);
    // A power of two this large is still exact as a double, so the equality check is valid.
    const int64_t l = int64_t{1} << 60;
    std::memcpy(stack, &l, 8);
    VMStackToValue(&v, VM_TYPE_LONG, stack);
    EXPECT_EQ(v.real, 1152921504606846976.0);

    // The count stays at 1, so the value is now the owner and frees the string below. The stale
    // pointer left in the stack must not be released too.
    RefString* holder = new RefString("moved");
    std::memcpy(stack, &holder, sizeof holder);
    EXPECT_EQ(VMStackToValue(&v, VM_TYPE_STRING, stack), stack + sizeof(RefString*));
    EXPECT_EQ(v.str, holder);
    EXPECT_EQ(holder->refCount.load(), 1) << "the slot's reference moves into the value";
    FreeValuePayload(&v);

    // An undefined value takes no room on the stack, so the position does not move.
    EXPECT_EQ(VMStackToValue(&v, VM_TYPE_UNDEFINED, stack), stack);
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    // The previous check left the kind undefined, so another kind is set first to tell "left
    // alone" from "set to undefined".
    v.kind = VALUE_NULL;
    EXPECT_EQ(VMStackToValue(&v, 7, stack), stack);
    EXPECT_EQ(v.kind, VALUE_NULL) << "unknown types leave the value";

    EXPECT_EQ(VMTypeSize(VM_TYPE_VARIABLE), 16);
    EXPECT_EQ(VMTypeSize(7), 0);
    EXPECT_EQ(VMTypeSize(VM_TYPE_INT), 4);
    EXPECT_EQ(VMTypeSize(VM_TYPE_STRING), 8);
}

} // namespace

// The reset a run's end makes is skipped while nothing was handed out: every hand-out
// must mark the area, so that the next reset empties it (a chain of blocks included)
// and the area starts again at the kept block's start.
TEST(ScratchTextTest, EveryHandOutIsEmptiedByTheNextReset)
{
    // Blocks kept from earlier tests would change where the allocations land, so the area starts
    // from nothing.
    ScratchText_Free();
    ScratchText_Alloc(8);
    ScratchText_Reset();
    EXPECT_FALSE(ScratchTextHeld);
    // Two requests of 1 byte share a block, so the area starts again at the first. For 600 and
    // 5000 the second is expected to land in a new block, which the reset keeps.
    for (const size_t size : {size_t{1}, size_t{600}, size_t{5000}}) {
        char* first = ScratchText_Alloc(size);
        EXPECT_TRUE(ScratchTextHeld) << size;
        // A request larger than the block chains a new one: the reset keeps that one.
        char* second = ScratchText_Alloc(size);
        std::memset(second, 'y', size);
        ScratchText_Reset();
        EXPECT_FALSE(ScratchTextHeld) << size;
        char* again = ScratchText_Alloc(1);
        // Both earlier pointers are used here as addresses alone, since the reset has already
        // given up their contents.
        EXPECT_EQ(again, size == 1 ? first : second) << size;
        ScratchText_Reset();
        // Nothing handed out: the next one comes from the same place.
        EXPECT_EQ(ScratchText_Alloc(1), again) << size;
        ScratchText_Reset();
    }
    // Free must clear the mark as well as the blocks, or a later reset would act on an area that
    // no longer exists.
    ScratchText_Free();
    EXPECT_FALSE(ScratchTextHeld);
}
