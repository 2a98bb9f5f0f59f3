// The comparisons' conversion order and messages, ToObject and its wrappers, and
// the Boolean, isFinite and isNaN routines.
#include "ScriptTestSupport.h"

#include "JSCompare.h"
#include "JSUtf16.h"
#include "ScriptConvert.h"

#include <cmath>

using namespace scripttest;

namespace {

// Calls the comparison, ToObject and Boolean, isFinite and isNaN routines directly and checks the
// status, the result and the raised or thrown text. Test objects get a native valueOf that appends
// its name to g_calls, so the list shows which operands converted and in what order. A status of 1
// stands for a failed conversion, and TakeException then hands over the text of a thrown error.
// The list outlives a test, so it is cleared before each call whose order is checked.
std::vector<std::string> g_calls;

void LogLeft(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    g_calls.push_back("left");
    SetReal(result, 1);
}

void LogRight(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    g_calls.push_back("right");
    SetReal(result, 2);
}

// Answers valueOf with the object itself, which is no primitive, so the conversion has to go on to
// toString or fail.
void LogAndGiveObject(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    g_calls.push_back("object");
    SetObjectValue(result, JS_NativeThis(self));
}

class CompareConvert : public ScriptWorld {
protected:
    // Defines valueOf as the object's own property, ahead of any inherited one; the prototype
    // stays, so toString can still be found through it.
    ScriptValue WithValueOf(BuiltinFunction routine)
    {
        QZObjectBase* object = JS_NewObject();
        ScriptValue method = Data(Obj(NewNative(routine)), kAttrAll);
        JS_Object_DefineOwn(object, "valueOf", &method, false);
        return Obj(object);
    }

    // The same without a prototype: no Object.prototype.toString to fall back on.
    ScriptValue OnlyValueOf(BuiltinFunction routine)
    {
        ScriptValue value = WithValueOf(routine);
        JS_SetPrototype(value.obj, nullptr);
        return value;
    }
};

// With leftFirst the left operand's valueOf runs first; without it the right's;
// a failed first conversion keeps the second from running.
TEST_F(CompareConvert, LessThanConvertsInTheOrderAsked)
{
    ScriptValue left = WithValueOf(&LogLeft);
    ScriptValue right = WithValueOf(&LogRight);
    ScriptValue result;
    g_calls.clear();
    EXPECT_EQ(JS_AbstractLessThan(&result, &left, &right, true), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"left", "right"}));
    // The answer for 1 < 2 comes as the number 1, not as a bool.
    EXPECT_EQ(result.kind, VALUE_NUMBER);
    EXPECT_EQ(result.real, 1.0);
    g_calls.clear();
    EXPECT_EQ(JS_AbstractLessThan(&result, &left, &right, false), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"right", "left"}));

    ScriptValue failing = OnlyValueOf(&LogAndGiveObject);
    g_calls.clear();
    // 0.5 is neither of the two answers, so finding it again proves that a failed comparison
    // leaves the result alone.
    result.real = 0.5;
    EXPECT_EQ(JS_AbstractLessThan(&result, &failing, &right, true), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"object"}));
    EXPECT_EQ(result.kind, VALUE_NUMBER);
    EXPECT_EQ(result.real, 0.5);
    EXPECT_EQ(TakeException(), "TypeError: Comparison failed to convert left argument to primitive value.");
    g_calls.clear();
    // The right operand converts first here and fails, so LogLeft is not reached and the log holds
    // just "object".
    EXPECT_EQ(JS_AbstractLessThan(&result, &left, &failing, false), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"object"}));
    EXPECT_EQ(TakeException(), "TypeError: Comparison failed to convert left argument to primitive value.");
}

TEST_F(CompareConvert, EqualityNamesTheOperandThatFailed)
{
    ScriptValue failing = OnlyValueOf(&LogAndGiveObject);
    ScriptValue number = Num(1);
    ScriptValue result;
    result.kind = VALUE_BOOL;
    EXPECT_EQ(JS_AbstractEquals(&result, &failing, &number), 1);
    EXPECT_EQ(TakeException(), "TypeError: Failed to convert left-hand-side of == to a primitive.");
    EXPECT_EQ(JS_AbstractEquals(&result, &number, &failing), 1);
    EXPECT_EQ(TakeException(), "TypeError: Failed to convert right-hand-side of == to a primitive.");
    // A bool converts to a number, which then meets the object.
    ScriptValue yes;
    yes.real = 1;
    yes.kind = VALUE_BOOL;
    EXPECT_EQ(JS_AbstractEquals(&result, &yes, &failing), 1);
    EXPECT_EQ(TakeException(), "TypeError: Failed to convert right-hand-side of == to a primitive.");
    // The kind stays as the caller set it.
    ScriptValue seven = WithValueOf(&LogRight);
    ScriptValue two = Num(2);
    EXPECT_EQ(JS_AbstractEquals(&result, &seven, &two), 0);
    EXPECT_EQ(result.kind, VALUE_BOOL);
    EXPECT_EQ(result.real, 1.0);
}

// Texts that are not well-formed UTF-8 can run out without a difference: the
// reader takes the low bits of a continuation byte as they come.
TEST_F(CompareConvert, MalformedTextsReachTheEndOfTheWalk)
{
    ScriptValue a;
    ScriptValue b;
    MakeStringValue(&a, "x\xC3\xA9");
    // The second byte pair ends in E9, which is no continuation byte. Its low six bits are 0x29,
    // the same as those of A9, so both pairs read as (3 << 6) | 0x29 = 0xE9: the bytes differ, the
    // characters do not, and the walk ends with no difference to decide by.
    MakeStringValue(&b, "x\xC3\xE9");
    ScriptValue result;
    EXPECT_EQ(JS_AbstractLessThan(&result, &a, &b, true), 0);
    EXPECT_EQ(result.real, 1.0);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "I don't think we should get here...");
    ReleaseValue(&a);
    ReleaseValue(&b);
    ScriptValue array;
    array.kind = VALUE_ARRAY;
    array.arr = nullptr;
    EXPECT_FALSE(JS_IsCallable(&array));
    ASSERT_EQ(Raised().size(), 2u);
    EXPECT_EQ(Raised()[1], "unhandled type for JS_IsCallable 2");
}

TEST_F(CompareConvert, ToObjectMakesWrappers)
{
    ScriptValue five{};
    five.v32 = 5;
    five.kind = VALUE_INT32;
    ScriptValue result;
    ASSERT_EQ(F_JS_ToObject(&result, &five), 0);
    EXPECT_STREQ(result.obj->className, "Number");
    ScriptValue primitive;
    JS_Object_Get(result.obj, &primitive, "[[PrimitiveValue]]");
    EXPECT_EQ(NumberOf(primitive), 5);
    // No attribute bit is set: the wrapped value is not enumerable, writable or configurable.
    EXPECT_EQ(primitive.flags & kAttrMask, 0u);

    ScriptValue text;
    MakeStringValue(&text, "a\xF0\x9F\x98\x80");
    ASSERT_EQ(F_JS_ToObject(&result, &text), 0);
    EXPECT_STREQ(result.obj->className, "String");
    JS_Object_Get(result.obj, &primitive, "length");
    // U+1F600 takes two UTF-16 units, so with the "a" the length is 3, though the text has 5
    // bytes. The unit at index 1 is the high surrogate: 0xD800 + (0xF600 >> 10) = 0xD83D.
    EXPECT_EQ(NumberOf(primitive), 3);
    JS_Object_Get(result.obj, &primitive, "[[PrimitiveValue_UTF16]]");
    ASSERT_EQ(ValueKindOf(&primitive), VALUE_PTR);
    EXPECT_EQ(primitive.flags & kValueFlagOwned, kValueFlagOwned);
    EXPECT_EQ(static_cast<C_UTF16String*>(primitive.owned)->units[1], 0xD83D);
    ReleaseValue(&text);

    ScriptValue yes;
    yes.real = 1;
    yes.kind = VALUE_BOOL;
    ASSERT_EQ(F_JS_ToObject(&result, &yes), 0);
    EXPECT_STREQ(result.obj->className, "Boolean");
    JS_Object_Get(result.obj, &primitive, "[[PrimitiveValue]]");
    EXPECT_EQ(ValueKindOf(&primitive), VALUE_BOOL);
    // The Boolean wrapper has a holder object in its prototype slot; the holder inherits from the
    // shared object prototype, and its constructor property points back at the wrapper itself.
    QZObjectBase* holder = JS_InternalObject(result.obj, kPrototypeSlot);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->prototype, JSPrototypes.object);
    JS_Object_Get(holder, &primitive, "constructor");
    EXPECT_EQ(primitive.obj, result.obj);
    EXPECT_EQ(result.obj->InternalSlot(kPrototypeSlot)->flags, kAttrHidden);

    ScriptValue object = Obj(JS_NewObject());
    ASSERT_EQ(F_JS_ToObject(&result, &object), 0);
    // An object comes back as the same pointer, with no wrapper made.
    EXPECT_EQ(result.obj, object.obj);
    ScriptValue none = Undef();
    // Undefined and null have no wrapper, so both answer with status 1.
    EXPECT_EQ(F_JS_ToObject(&result, &none), 1);
    ScriptValue null{};
    null.kind = VALUE_NULL;
    EXPECT_EQ(F_JS_ToObject(&result, &null), 1);
}

TEST_F(CompareConvert, ObjectConstructorAndDefinePropertiesChecks)
{
    ScriptValue int64{};
    int64.v64 = 7;
    int64.kind = VALUE_INT64;
    ScriptValue result = Undef();
    // A 64-bit integer is reported but does not fail the call: the status is 0 and the result
    // keeps the undefined it was given.
    EXPECT_EQ(JS_ObjectConstructorToObject(&result, nullptr, nullptr, 1, &int64), 0);
    EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "Calling ToObject on an unhandled type 10");
    ScriptValue number = Num(2);
    EXPECT_EQ(JS_ObjectConstructorToObject(&result, nullptr, nullptr, 1, &number), 0);
    EXPECT_STREQ(result.obj->className, "Number");

    ScriptValue object = Obj(JS_NewObject());
    EXPECT_EQ(JS_DefinePropertiesToObject(&result, &object), 0);
    EXPECT_EQ(result.obj, object.obj);
    // The number that the constructor call above wrapped is refused here: this check takes objects
    // and makes no wrappers.
    EXPECT_EQ(JS_DefinePropertiesToObject(&result, &number), 1);
    ScriptValue none = Undef();
    EXPECT_EQ(JS_DefinePropertiesToObject(&result, &none), 1);
}

TEST_F(CompareConvert, BooleanIsFiniteAndIsNaN)
{
    ScriptValue result = Undef();
    JS_Boolean_Call(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.kind, VALUE_BOOL);
    EXPECT_EQ(result.real, 0.0);
    ScriptValue text;
    // A text that is not empty is true whatever it spells, so "0" gives 1; going through a number
    // would give 0.
    MakeStringValue(&text, "0");
    JS_Boolean_Call(&result, nullptr, nullptr, 1, &text);
    EXPECT_EQ(result.real, 1.0);
    ReleaseValue(&text);

    // A missing argument counts as undefined, which converts to NaN: isNaN answers true and
    // isFinite false.
    JS_isNaN(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 1.0);
    JS_isFinite(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 0.0);
    ScriptValue big = Num(1e308);
    JS_isFinite(&result, nullptr, nullptr, 1, &big);
    EXPECT_EQ(result.real, 1.0);
    ScriptValue infinite = Num(INFINITY);
    JS_isFinite(&result, nullptr, nullptr, 1, &infinite);
    EXPECT_EQ(result.real, 0.0);
    // The whole text must read as a number: "12px" is not cut down to 12 but gives NaN.
    MakeStringValue(&text, "12px");
    JS_isNaN(&result, nullptr, nullptr, 1, &text);
    EXPECT_EQ(result.real, 1.0);
    ReleaseValue(&text);
}

} // namespace
