// The Array constructor's refusals, isArray of an arguments object, and the
// element-store methods called on objects that have no element store.
#include "ScriptTestSupport.h"

#include "JSArray.h"

#include <string>

namespace {

using namespace scripttest;

class ArrayPrototype : public ScriptWorld {};

CScriptRef* Method(const char* name)
{
    ScriptValue value;
    JS_Object_Get(JSPrototypes.array, &value, name);
    EXPECT_TRUE(IsObjectValue(&value)) << name;
    return static_cast<CScriptRef*>(value.obj);
}

TEST_F(ArrayPrototype, ConstructorRefusesLengthsThatAreNoArrayIndex)
{
    struct Row {
        ScriptValue argument;
        const char* expected;
    };
    ScriptValue huge = Num(4294967295.0);
    const Row rows[] = {{Num(-1), "RangeError: NoMessage"},
                        {Num(1.5), "RangeError: NoMessage"},
                        {huge, "RangeError: NoMessage"},
                        {Num(3), ""}};
    for (const Row& row : rows) {
        ScriptValue argument = row.argument;
        ScriptValue result = Undef();
        JS_Array_Construct(&result, nullptr, nullptr, 1, &argument);
        EXPECT_EQ(TakeException(), row.expected) << argument.real;
        if (!*row.expected) {
            ASSERT_TRUE(IsObjectValue(&result));
            EXPECT_EQ(JS_ElementStoreLength(JS_ElementStoreOf(result.obj)), 3);
        }
    }
}

// Arguments objects have an element store too, but are no arrays: isArray says
// so and the store methods refuse them as they refuse a plain object.
TEST_F(ArrayPrototype, StoreMethodsRefuseObjectsThatAreNoArrays)
{
    ScriptValue arguments[2] = {Num(1), Num(2)};
    ScriptValue made;
    JS_CreateArgumentsObject(&made, Method("join"), 2, arguments, true);
    ASSERT_TRUE(IsObjectValue(&made));
    QZObjectBase* argumentsObject = made.obj;
    GCContextHold owner(argumentsObject);

    ScriptValue answer = Undef();
    JS_Array_isArray(&answer, nullptr, nullptr, 1, &made);
    EXPECT_EQ(ValueKindOf(&answer), VALUE_BOOL);
    EXPECT_EQ(answer.real, 0.0);

    ScriptValue callback;
    SetObjectValue(&callback, Method("join"));
    QZObjectBase* plain = NewObject({{"length", 2}, {"0", 1}});
    GCContextHold plainOwner(plain);
    for (const char* name : {"map", "forEach", "every", "some", "filter", "reduce", "reduceRight", "indexOf",
                             "lastIndexOf", "sort", "unshift"}) {
        for (QZObjectBase* self : {argumentsObject, plain}) {
            ScriptValue result = Undef();
            JS_CallFunctionObject(self, &result, Method(name), 1, &callback);
            EXPECT_EQ(TakeException(), "TypeError: NoMessage") << name;
            ReleaseValue(&result);
        }
    }
}

QZObjectBase* g_shrunk = nullptr;

// A comparison that empties the array it sorts, freeing the cells under the sort.
void ShrinkingComparison(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ScriptValue zero = Num(0);
    JS_Object_Put(g_shrunk, &zero, "length", false);
    SetReal(result, -1);
}

TEST_F(ArrayPrototype, SortStopsWhenTheComparisonCutsTheArray)
{
    ScriptValue items[3] = {Num(3), Num(1), Num(2)};
    ScriptValue array = Undef();
    JS_Array_Construct(&array, nullptr, nullptr, 3, items);
    ASSERT_TRUE(IsObjectValue(&array));
    GCContextHold owner(array.obj);
    g_shrunk = array.obj;
    ScriptValue comparison;
    SetObjectValue(&comparison, NewNative(&ShrinkingComparison, 2));
    ScriptValue result = Undef();
    JS_CallFunctionObject(array.obj, &result, Method("sort"), 1, &comparison);
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    EXPECT_EQ(JS_ElementStoreLength(JS_ElementStoreOf(array.obj)), 0);
    g_shrunk = nullptr;
}

} // namespace
