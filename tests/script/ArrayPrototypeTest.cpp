// The Array constructor's refusals, isArray of an arguments object, and the
// element-store methods called on objects that have no element store.
#include "ScriptTestSupport.h"

#include "JSArray.h"
#include "ScriptConvert.h"

#include <chrono>
#include <string>
#include <vector>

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

// Each array holds the next as its only element, the last one holds "7".
QZObjectBase* NestedArrays(int32_t depth)
{
    ScriptValue seven = Text("7");
    ScriptValue made = Undef();
    JS_Array_Construct(&made, nullptr, nullptr, 1, &seven);
    ReleaseValue(&seven);
    for (int32_t level = 1; level < depth; ++level) {
        GCContextHold inner(made.obj);
        ScriptValue outer = Undef();
        JS_Array_Construct(&outer, nullptr, nullptr, 1, &made);
        made = outer;
    }
    return made.obj;
}

// Arrays nested past the conversion depth would run the native stack out: the
// conversion throws instead, and depths well inside it still convert.
TEST_F(ArrayPrototype, DeepConversionThrowsARangeError)
{
    struct Row {
        int32_t depth;
        const char* exception;
        const char* text;
    };
    const Row rows[] = {{200, "", "7"}, {100000, "RangeError: Maximum conversion depth exceeded", nullptr}};
    for (const Row& row : rows) {
        QZObjectBase* nested = NestedArrays(row.depth);
        GCContextHold owner(nested);
        ScriptValue value = Obj(nested);
        ScriptValue text = Undef();
        const int32_t status = F_JS_ToString(&text, &value);
        EXPECT_EQ(TakeException(), row.exception) << row.depth;
        if (row.text) {
            EXPECT_EQ(status, kConvertDone);
            EXPECT_STREQ(ValueStringOrEmpty(&text), row.text);
        }
        ReleaseValue(&text);
    }
}

// A generic length whose separators alone pass the longest text is refused before
// any position is read: billions of lookups would take minutes.
TEST_F(ArrayPrototype, JoinTooLongForAStringThrowsBeforeWalking)
{
    QZObjectBase* huge = NewObject({{"length", 3e9}});
    GCContextHold owner(huge);
    struct Row {
        const char* method;
        std::vector<const char*> separator;
        const char* exception;
    };
    const Row rows[] = {
        {"join", {"-"}, "RangeError: Array.join : the result is longer than 2147483646 bytes"},
        {"join", {}, "RangeError: Array.join : the result is longer than 2147483646 bytes"},
        {"toLocaleString", {}, "RangeError: Array.toLocaleString : the result is longer than 2147483646 bytes"},
    };
    for (const Row& row : rows) {
        std::vector<ScriptValue> arguments;
        for (const char* text : row.separator)
            arguments.push_back(Text(text));
        const auto start = std::chrono::steady_clock::now();
        ScriptValue result = CallFunction(huge, Method(row.method), arguments);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(TakeException(), row.exception);
        EXPECT_LT(seconds, 1.0) << row.method;
        ReleaseValue(&result);
    }
}

} // namespace
