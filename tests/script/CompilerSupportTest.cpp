// The compiler-support built-ins on their own: literals and their stores, the
// accessor maker, new and instanceof with their refusals in order, for-in over an
// array with a named and an inherited property, and the engine-side values.
#include "ScriptTestSupport.h"

#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CScript.h"
#include "JSArray.h"
#include "JSCompilerSupport.h"
#include "JSIntrinsics.h"
#include "RefArray.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace scripttest;

namespace {

// Calls the built-ins that compiled script code relies on, with the arguments passed as a plain
// array of values, and checks what they store, throw or raise. Thrown errors are read through
// TakeException and raised messages through Raised, so a test can tell the two apart. Many results
// start with a marker such as 7 or 9, which shows whether a refusing built-in wrote to them. The
// for-in built-ins must run in order: make the iterator, ask for names until no string comes, then
// delete it. The last test needs its own process, since an uncaught throw ends the run.
ScriptValue Unset()
{
    ScriptValue value;
    SetUnset(&value);
    return value;
}

// The braces zero the payload first, so a value of a pointer kind holds null until the caller
// fills it in.
ScriptValue Kind(uint32_t kind)
{
    ScriptValue value{};
    value.kind = kind;
    return value;
}

class CompilerSupport : public ScriptWorld {
protected:
    void TearDown() override
    {
        // The hook table is global: without this reset, ScriptAt would stay installed for the
        // tests that run later.
        JSCompilerSupportHooks = JSCompilerSupportHookTable{};
        ScriptWorld::TearDown();
    }

    std::string TypeOf(ScriptValue value)
    {
        ScriptValue result = Undef();
        JS_Builtin_TypeOf(&result, nullptr, nullptr, 1, &value);
        // The text is copied into a std::string before the release, because the pointer belongs to
        // the result and may not outlive it.
        std::string name = ValueStringOrEmpty(&result);
        ReleaseValue(&result);
        return name;
    }

    // The names a for-in walk gives, through the three built-ins.
    std::vector<std::string> ForIn(ScriptValue value)
    {
        ScriptValue iterator = Undef();
        JS_Builtin_ForInIterator(&iterator, nullptr, nullptr, 1, &value);
        std::vector<std::string> names;
        for (;;) {
            ScriptValue name = Undef();
            JS_Builtin_ForInIteratorGetNext(&name, nullptr, nullptr, 1, &iterator);
            // A name is always a string, array indexes included ("0", "1"), so the first result of
            // another kind marks the end of the walk.
            if (ValueKindOf(&name) != VALUE_STRING)
                break;
            names.emplace_back(ValueStringOrEmpty(&name));
            ReleaseValue(&name);
        }
        // The caller ends the iterator's life here; GetNext reports the end but the walk still has
        // to be closed by this call.
        JS_Builtin_ForInIteratorDelete(nullptr, nullptr, nullptr, 1, &iterator);
        return names;
    }
};

TEST_F(CompilerSupport, TypeOfByKind)
{
    ScriptValue callable;
    JS_MakeNativeFunction(&callable, &JS_UnimplementedFunction, 0);
    ScriptValue array = Kind(VALUE_ARRAY);
    // The array row gets a real array behind it, unlike the other engine kinds in the table, which
    // have a zeroed payload; it is released through this variable after the loop.
    array.arr = CreateRefArray(&array);
    struct {
        ScriptValue value;
        const char* name;
    } rows[] = {
        {Unset(), "undefined"},          {Undef(), "undefined"},          {Num(1), "number"},
        {Kind(VALUE_INT32), "number"},   {Kind(VALUE_INT64), "number"},   {Text("s"), "string"},
        {Obj(NewObject()), "object"},    {callable, "function"},          {Kind(VALUE_NULL), "object"},
        {Kind(VALUE_BOOL), "boolean"},   {array, "[[unknown]]"},          {Kind(VALUE_PTR), "[[unknown]]"},
        {Kind(VALUE_VEC3), "[[unknown]]"}, {Kind(VALUE_VEC44), "[[unknown]]"}, {Kind(VALUE_ACCESSOR), "[[unknown]]"},
        {Kind(VALUE_ITERATOR), "[[unknown]]"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TypeOf(row.value), row.name) << "kind " << ValueKindOf(&row.value);
    ReleaseValue(&array);
    // With no argument at all, typeof answers as it does for undefined.
    ScriptValue none = Undef();
    JS_Builtin_TypeOf(&none, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(ValueStringOrEmpty(&none), "undefined");
    ReleaseValue(&none);
    // Row 5 is Text("s"), the string in the table; TypeOf releases just its own result, so the
    // argument is left to the test.
    ReleaseValue(&rows[5].value);
}

// An array literal's store has room for at least 8 elements; its elements are
// copies, enumerable, writable and configurable, in their order.
TEST_F(CompilerSupport, ArrayLiteralStores)
{
    // The capacity is the larger of the count and 8: 3 values get 8 cells, 10 get exactly 10 with
    // nothing spare, and an empty literal still gets 8.
    for (const auto& [count, capacity] : {std::pair{3, 8}, std::pair{10, 10}, std::pair{0, 8}}) {
        std::vector<ScriptValue> values;
        for (int32_t i = 0; i < count; ++i)
            values.push_back(Num(i * 10));
        ScriptValue array = Undef();
        JS_Builtin_NewArray(&array, nullptr, nullptr, count, values.data());
        ASSERT_TRUE(IsObjectValue(&array));
        QZObjectBase* store = JS_ElementStoreOf(array.obj);
        EXPECT_EQ(JS_ElementStoreLength(store), count);
        EXPECT_EQ(JS_ElementStoreCapacity(store), capacity) << count << " values";
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(JS_ElementStoreCell(store, i)->real, i * 10);
            EXPECT_EQ(JS_ElementStoreCell(store, i)->flags & kAttrMask, kAttrAll);
        }
    }
}

// A later pair replaces an earlier one of the same name.
TEST_F(CompilerSupport, ObjectLiteralKeepsTheLastPairOfAName)
{
    // Names and values alternate, so six arguments make three pairs, with "x" in the first and the
    // last.
    ScriptValue pairs[] = {Text("x"), Num(1), Text("y"), Text("why"), Text("x"), Num(2)};
    ScriptValue object = Undef();
    JS_Builtin_NewObject(&object, nullptr, nullptr, 6, pairs);
    ASSERT_TRUE(IsObjectValue(&object));
    EXPECT_EQ(object.obj->prototype, JSPrototypes.object);
    // The replaced "x" keeps the place of its first pair: the walk gives x before y although the
    // value 2 came last.
    EXPECT_EQ(ForIn(object), (std::vector<std::string>{"x", "y"}));
    ScriptValue x;
    JS_GetOwnProperty(object.obj, &x, "x");
    EXPECT_EQ(NumberOf(x), 2);
    EXPECT_EQ(x.flags & kAttrMask, kAttrAll);
    // The pair values stay with the caller, which releases its own texts after the object has been
    // checked.
    for (ScriptValue& value : pairs)
        ReleaseValue(&value);
}

// Argument 0 is the setter, argument 1 the getter; a missing one leaves its slot unset.
TEST_F(CompilerSupport, AccessorMakerTakesTheSetterFirst)
{
    QZObjectBase* getter = NewNative(&JS_UnimplementedFunction);
    QZObjectBase* setter = NewNative(&JS_UnimplementedFunction);
    ScriptValue both[] = {Obj(setter), Obj(getter)};
    ScriptValue holder = Undef();
    JS_Builtin_NewProperty(&holder, nullptr, nullptr, 2, both);
    ASSERT_TRUE(IsAccessorHolderValue(&holder));
    EXPECT_EQ(JS_InternalObject(holder.obj, kAccessorGetterSlot), getter);
    EXPECT_EQ(JS_InternalObject(holder.obj, kAccessorSetterSlot), setter);
    // The slot holds the function under the accessor kind, not the object kind, so a reader that
    // tests for a plain object value will not take it for one.
    EXPECT_EQ(ValueKindOf(holder.obj->InternalSlot(kAccessorGetterSlot)), VALUE_ACCESSOR);

    // The position tells getter from setter, so a missing setter needs an unset value in its
    // place; passing the getter alone would make it the setter.
    ScriptValue getterOnly[] = {Unset(), Obj(getter)};
    JS_Builtin_NewProperty(&holder, nullptr, nullptr, 2, getterOnly);
    EXPECT_EQ(JS_InternalObject(holder.obj, kAccessorGetterSlot), getter);
    EXPECT_TRUE(IsUnsetValue(holder.obj->InternalSlot(kAccessorSetterSlot)));
}

// The own named properties, then the elements, then the enumerable names of the
// prototypes that the object does not shadow.
TEST_F(CompilerSupport, ForInOverAnArrayWalksNamesElementsThenPrototypes)
{
    ScriptValue elements[] = {Num(10), Num(20)};
    ScriptValue array = Undef();
    JS_Builtin_NewArray(&array, nullptr, nullptr, 2, elements);
    ScriptValue own = Data(Num(5), kAttrAll);
    ASSERT_EQ(JS_Object_DefineOwn(array.obj, "name", &own, false), kDefineDone);
    // The prototype's "name" is shadowed by the array's own property and must appear once;
    // "hidden" is left out because it is not enumerable.
    QZObjectBase* prototype = NewObject({{"name", 99}, {"inherited", 1}});
    ScriptValue hidden = Data(Num(2), kAttrHidden);
    ASSERT_EQ(JS_Object_DefineOwn(prototype, "hidden", &hidden, false), kDefineDone);
    // The chain becomes array, prototype, JSPrototypes.array. The expected list has no array
    // method names in it, so the built-in prototype adds nothing to a walk.
    JS_SetPrototype(prototype, JSPrototypes.array);
    JS_SetPrototype(array.obj, prototype);
    EXPECT_EQ(ForIn(array), (std::vector<std::string>{"name", "0", "1", "inherited"}));
}

TEST_F(CompilerSupport, ForInOfNothingWalksNothingAndAMisplacedIteratorIsReported)
{
    for (ScriptValue nothing : {Undef(), Kind(VALUE_NULL), Unset()}) {
        // Starting from 1 shows that undefined is really written for a value with nothing to walk,
        // not just left over.
        ScriptValue result = Num(1);
        JS_Builtin_ForInIterator(&result, nullptr, nullptr, 1, &nothing);
        EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);
    }
    // A number is not an error either: its walk is empty and nothing is raised.
    EXPECT_TRUE(ForIn(Num(3)).empty());
    EXPECT_TRUE(Raised().empty());

    ScriptValue notAnIterator = Num(3);
    ScriptValue result = Num(1);
    JS_Builtin_ForInIteratorGetNext(&result, nullptr, nullptr, 1, &notAnIterator);
    EXPECT_EQ(NumberOf(result), 1);
    // Undefined is what ForInIterator gives for null or undefined, so deleting it has to stay
    // silent. The three calls therefore leave two messages, one from GetNext and one from deleting
    // the number.
    ScriptValue undefined = Undef();
    JS_Builtin_ForInIteratorDelete(nullptr, nullptr, nullptr, 1, &undefined);
    JS_Builtin_ForInIteratorDelete(nullptr, nullptr, nullptr, 1, &notAnIterator);
    const std::string imbalance =
        "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";
    EXPECT_EQ(Raised(), (std::vector<std::string>{imbalance, imbalance}));
}

// Each refusal with its own error, in the order the checks run.
TEST_F(CompilerSupport, NewRefusesWhatCannotConstruct)
{
    // A row passes the checks of the rows before it and fails the next one: an unset value, a
    // value that is no object, an object that is no function, a function without a constructor.
    const struct {
        ScriptValue constructor;
        const char* error;
    } rows[] = {
        {Unset(), "ReferenceError: Trying to find a constructor which does not exist"},
        {Num(1), "TypeError: Trying to construct something which isn't an object"},
        {Obj(NewObject()), "TypeError: Trying to construct something that isn't a function"},
        {Obj(NewNative(&JS_UnimplementedFunction)),
         "TypeError: Trying to construct something that does not have a constructor"},
    };
    for (const auto& row : rows) {
        ScriptValue argument = row.constructor;
        ScriptValue result = Undef();
        JS_Builtin_New(&result, nullptr, nullptr, 1, &argument);
        EXPECT_EQ(TakeException(), row.error);
        EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);
    }
    // A call with no arguments gets the same error as an unset constructor.
    ScriptValue result = Undef();
    JS_Builtin_New(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(TakeException(), rows[0].error);

    ScriptValue error;
    JS_Object_Get(g_GlobalObject, &error, "RangeError");
    // Argument 0 is the constructor and the rest goes on to it, so "far" becomes the message of
    // the new RangeError.
    ScriptValue arguments[] = {error, Text("far")};
    JS_Builtin_New(&result, nullptr, nullptr, 2, arguments);
    ASSERT_TRUE(IsObjectValue(&result));
    ScriptValue message;
    JS_GetOwnProperty(result.obj, &message, "message");
    EXPECT_STREQ(ValueStringOrEmpty(&message), "far");
    ReleaseValue(&arguments[1]);
}

TEST_F(CompilerSupport, InstanceOfChecksTheLeftHandSideFirstAndLeavesFalse)
{
    // The right-hand side is argument 0 and the left-hand side argument 1. With both unset the
    // error names the left one, so argument 1 is checked first, and the result keeps its 7.
    ScriptValue bothUnset[] = {Unset(), Unset()};
    ScriptValue result = Num(7);
    JS_Builtin_InstanceOf(&result, nullptr, nullptr, 2, bothUnset);
    EXPECT_EQ(TakeException(), "ReferenceError: lhs of instanceof does not exist");
    EXPECT_EQ(NumberOf(result), 7);

    ScriptValue rhsUnset[] = {Unset(), Num(1)};
    JS_Builtin_InstanceOf(&result, nullptr, nullptr, 2, rhsUnset);
    EXPECT_EQ(TakeException(), "ReferenceError: rhs of instanceof does not exist");

    // The right-hand object is no function, so this throws, yet the result has changed from 7 to
    // false: the answer is written even when the check fails.
    ScriptValue plain[] = {Obj(NewObject()), Obj(NewObject())};
    JS_Builtin_InstanceOf(&result, nullptr, nullptr, 2, plain);
    EXPECT_EQ(TakeException(), "TypeError: Trying to find instances of something which isn't a function (2)");
    EXPECT_EQ(ValueKindOf(&result), VALUE_BOOL);
    EXPECT_EQ(result.real, 0);

    // A null object pointer on the right is not refused: there is no exception and the answer is
    // false.
    ScriptValue nullObject[] = {Obj(nullptr), Obj(NewObject())};
    JS_Builtin_InstanceOf(&result, nullptr, nullptr, 2, nullObject);
    EXPECT_EQ(TakeException(), "");
    EXPECT_EQ(result.real, 0);

    ScriptValue object;
    JS_Object_Get(g_GlobalObject, &object, "Object");
    // A new plain object has the Object prototype in its chain, so the answer is 1.
    ScriptValue isObject[] = {object, Obj(NewObject())};
    JS_Builtin_InstanceOf(&result, nullptr, nullptr, 2, isObject);
    EXPECT_EQ(TakeException(), "");
    EXPECT_EQ(result.real, 1);
}

TEST_F(CompilerSupport, EngineValuesAndEngineArrays)
{
    auto* self = new CInstance(0.0f, 0.0f, 1, -1, false);
    auto* other = new CInstance(0.0f, 0.0f, 2, -1, false);
    ScriptValue result = Undef();
    JS_Builtin_This(&result, self, other, 0, nullptr);
    // The result stores a base-class pointer, so the instance is cast to QZObjectBase before the
    // two addresses are compared.
    EXPECT_EQ(result.obj, static_cast<QZObjectBase*>(self));
    JS_Builtin_Other(&result, self, other, 0, nullptr);
    EXPECT_EQ(result.obj, static_cast<QZObjectBase*>(other));
    JS_Builtin_GlobalScope(&result, self, other, 0, nullptr);
    EXPECT_EQ(result.obj, g_GlobalObject);
    JS_Builtin_Null(&result, self, other, 0, nullptr);
    EXPECT_EQ(ValueKindOf(&result), VALUE_NULL);
    EXPECT_EQ(result.ptr, nullptr);
    // The result holds null by now, so no value here still points at the instances when they are
    // deleted.
    delete self;
    delete other;

    ScriptValue values[] = {Num(1), Text("two"), Num(3)};
    JS_Builtin_NewKZLArray(&result, nullptr, nullptr, 3, values);
    ASSERT_EQ(ValueKindOf(&result), VALUE_ARRAY);
    // The three arguments become one row of three elements, not three rows.
    ASSERT_EQ(result.arr->rowCount, 1);
    ASSERT_EQ(result.arr->rows[0].length, 3);
    EXPECT_STREQ(ValueStringOrEmpty(&result.arr->rows[0].elements[1]), "two");
    EXPECT_EQ(result.arr->rows[0].elements[2].real, 3);
    ReleaseValue(&values[1]);

    // delete empties its argument and answers undefined.
    JS_Builtin_Delete(&result, nullptr, nullptr, 1, &result);
    EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);
}

// The hook is a plain function pointer and can capture nothing, so the test hands its script to
// ScriptAt through this global.
CScript* g_script = nullptr;
CScript* ScriptAt(int32_t index)
{
    return index == 4 ? g_script : nullptr;
}

// A function value of a script index plus 100000; an index with no script leaves
// the result alone.
TEST_F(CompilerSupport, FunctionValuesOfScripts)
{
    CScript script("scr_four");
    g_script = &script;
    JSCompilerSupportHooks.scriptData = &ScriptAt;
    // 100004 - 100000 = 4, the index for which ScriptAt has a script; 100005 leads to 5 and a null
    // script, so the 9 stays in place.
    ScriptValue index = Num(100004);
    ScriptValue result = Undef();
    JS_Builtin_ScriptRef(&result, nullptr, nullptr, 1, &index);
    ASSERT_TRUE(IsObjectValue(&result));
    ASSERT_EQ(result.obj->kind, OBJECT_KIND_CALLABLE);
    EXPECT_EQ(static_cast<CScriptRef*>(result.obj)->script, &script);
    ScriptValue missing = Num(100005);
    ScriptValue kept = Num(9);
    JS_Builtin_ScriptRef(&kept, nullptr, nullptr, 1, &missing);
    EXPECT_EQ(NumberOf(kept), 9);
    // The script is a local of this test, so the global must not keep its address after the test
    // returns.
    g_script = nullptr;
}

TEST_F(CompilerSupport, FailRaisesItsText)
{
    ScriptValue text = Text("expected 3");
    // The result pointer is null: Fail reports through the raised text and has no value to give.
    JS_Builtin_Fail(nullptr, nullptr, nullptr, 1, &text);
    EXPECT_EQ(Raised(), (std::vector<std::string>{"expected 3"}));
    ReleaseValue(&text);
}

// An unqualified name that no scope up to the global object holds is looked up
// in the built-ins object, the last scope.
TEST_F(CompilerSupport, BuiltinsObjectIsTheOutermostScope)
{
    ASSERT_NE(JSBuiltinsObject, nullptr);
    // The lookup goes from the global object to the built-ins object and ends there, as the next
    // link is null.
    EXPECT_EQ(g_GlobalObject->scopeNext, JSBuiltinsObject);
    EXPECT_EQ(JSBuiltinsObject->scopeNext, nullptr);
    EXPECT_EQ(JSBuiltinsObject->getOwnProperty, nullptr);
    EXPECT_STREQ(JSBuiltinsObject->className, "Object");
    ScriptValue kz;
    JS_GetOwnProperty(g_GlobalObject, &kz, "kz");
    EXPECT_EQ(kz.obj, JSBuiltinsObject);
    // The property is enumerable but neither writable nor configurable.
    EXPECT_EQ(kz.flags & kAttrMask, kAttrEnumerable);
}

} // namespace

namespace {

// Compiled code throws through the built-in table: with no interpreter run to
// take it, the report ends the process.
TEST(CompilerSupportDeathTest, UncaughtThrowFromCompiledCodeEndsTheRun)
{
    // In this style the child process starts the test program again instead of going on from a
    // fork, so the statement below runs the whole setup itself and nothing it installs reaches the
    // other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must end with exit code 1 and print the report to stderr; a return from the call,
    // or another code, fails the test. The thrown text "abc" has to appear in the message,
    // followed by the note that there is no call stack.
    EXPECT_EXIT(
        {
            GlobalTables_Init();
            Code_Variable_Init(0, 0);
            InterfaceWiring_Install();
            Script_Install();
            JS_RegisterCompilerBuiltins();
            int32_t index = -1;
            Code_Function_Find("@@throw@@", &index);
            ScriptValue thrown;
            MakeStringValue(&thrown, "abc");
            ScriptValue* arguments[] = {&thrown};
            ScriptValue result;
            SetUndefined(&result);
            CallBuiltinByIndex(nullptr, nullptr, &result, 1, index, arguments);
        },
        testing::ExitedWithCode(1),
        testing::HasSubstr("\r\nUnable to find a handler for exception abc\r\nNO CALLSTACK\r\n"));
}

} // namespace
