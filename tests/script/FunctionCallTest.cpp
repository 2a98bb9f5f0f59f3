// Function objects and calls: script functions through a stand-in interpreter,
// natives, accessors, construct and has-instance; ToPrimitive of objects; the
// sort, digit and global-variable routines.
#include "ScriptTestSupport.h"

#include "CCode.h"
#include "BuiltinVariables.h"
#include "CScript.h"
#include "CompiledCode.h"
#include "InterfaceHooks.h"
#include "JSSupport.h"
#include "ObjectHooks.h"
#include "ScriptConvert.h"
#include "ValueHooks.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace scripttest;

namespace {

// What the stand-in interpreter saw of its last run.
struct VMRun {
    // Stays 0 when a call never reaches the interpreter, which is how the compiled-entry test
    // shows that it was bypassed.
    int calls = 0;
    QZObjectBase* self = nullptr;
    // Kept after the call returns, so that a test can look at its tableIndex and tell whether the
    // object was freed.
    QZObjectBase* locals = nullptr;
    // The kinds alone are enough to tell a passed argument from an undefined one added as padding.
    std::vector<uint32_t> argumentKinds;
    ScriptValue argumentsObject{};
};
// Global because the execute hook is a plain function pointer and has no context argument to carry
// the record.
VMRun g_run;

// Stands in for the interpreter: it runs no code, records what it was given and answers with the
// argument count. A test can therefore read from the call's result how many arguments arrived,
// padding included.
void StandInExecute(CCode*, QZObjectBase* self, QZObjectBase* other, ScriptValue* result, QZObjectBase* locals,
                    int32_t count, ScriptValue* arguments, ScriptValue* argumentsObject)
{
    ++g_run.calls;
    EXPECT_EQ(self, other);
    g_run.self = self;
    g_run.locals = locals;
    // One test may call several times, and the kinds must describe the last run only.
    g_run.argumentKinds.clear();
    for (int32_t i = 0; i < count; ++i)
        g_run.argumentKinds.push_back(ValueKindOf(&arguments[i]));
    g_run.argumentsObject = *argumentsObject;
    SetReal(result, count);
}

// Gives each test a script named scr_three whose code declares three arguments, with
// StandInExecute in the interpreter's place. ScriptFunction wraps that script in a function
// object.
class FunctionCalls : public ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        g_run = VMRun{};
        ScriptVMHooks.execute = &StandInExecute;
        m_script = new CScript("scr_three");
        m_code = new CCode(-1, 0);
        // This count is what the function object reports as "length", and what a call with fewer
        // arguments is padded up to.
        m_code->argumentCount = 3;
        m_script->SetCode(m_code);
    }

    void TearDown() override
    {
        ScriptVMHooks = ScriptVMHookTable{};
        ScriptWorld::TearDown();
        // Function objects hold a plain pointer to the script, so it is deleted after ScriptWorld
        // has been torn down.
        CScript_Delete(m_script);
    }

    // Makes a new function object on every call, all of them sharing m_script.
    CScriptRef* ScriptFunction()
    {
        ScriptValue value;
        JS_MakeScriptFunction(&value, m_script);
        return static_cast<CScriptRef*>(value.obj);
    }

    CScript* m_script = nullptr;
    CCode* m_code = nullptr;
};

void ReturnThis(ScriptValue* result, CInstance* self, CInstance* other, int32_t, ScriptValue*)
{
    EXPECT_EQ(self, other);
    // A native receives its this as a CInstance pointer; JS_NativeThis turns it back into the
    // object, which the caller can compare by address.
    SetObjectValue(result, JS_NativeThis(self));
}

void ReturnFive(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, 5);
}

// The result is a string value, so whoever receives it has to release it.
void ReturnText(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    MakeStringValue(result, "text");
}

// Gives a result that is not primitive, which makes ToPrimitive go on to its next method.
void ReturnObject(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_NewObjectValue(result);
}

TEST_F(FunctionCalls, ScriptFunctionObjectFields)
{
    CScriptRef* function = ScriptFunction();
    EXPECT_STREQ(function->className, "Function");
    EXPECT_EQ(function->prototype, JSPrototypes.function);
    EXPECT_EQ(function->script, m_script);
    EXPECT_EQ(function->code, m_code);
    EXPECT_EQ(function->native, nullptr);
    EXPECT_EQ(function->construct, &JS_DefaultConstruct);
    EXPECT_EQ(function->hasInstance, &JS_HasInstance);
    ScriptValue out;
    JS_GetOwnProperty(function, &out, "length");
    EXPECT_EQ(NumberOf(out), 3);
    // No attribute bit is set, so "length" is neither writable, enumerable nor configurable.
    EXPECT_EQ(out.flags & kAttrMask, 0u);
    QZObjectBase* prototype = JS_InternalObject(function, kPrototypeSlot);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(function->InternalSlot(kPrototypeSlot)->flags, kAttrHidden);
    EXPECT_STREQ(prototype->className, "FunctionPrototype");
    EXPECT_EQ(prototype->prototype, JSPrototypes.object);
    // The function and its prototype object point at each other: the slot leads to the prototype,
    // and its "constructor" leads back to the function.
    JS_GetOwnProperty(prototype, &out, "constructor");
    EXPECT_EQ(out.obj, function);
    EXPECT_EQ(out.flags & kAttrMask, kAttrHidden);
    // The hidden prototype is no named property.
    JS_Object_Get(function, &out, "prototype");
    EXPECT_TRUE(IsUnsetValue(&out));
}

// A script function with "length" 3 called with 1 argument sees two undefined
// more; with the arguments flag its arguments object has length 3.
TEST_F(FunctionCalls, ScriptCallPadsArgumentsAndMakesTheArgumentsObject)
{
    m_code->flags = kCodeFlagReadsArguments;
    CScriptRef* function = ScriptFunction();
    QZObjectBase* self = JS_NewObject();
    ScriptValue one = Num(1);
    ScriptValue result = Undef();
    EXPECT_EQ(JS_CallFunctionObject(self, &result, function, 1, &one), 0);
    EXPECT_EQ(NumberOf(result), 3);
    EXPECT_EQ(g_run.self, self);
    EXPECT_EQ(g_run.argumentKinds, (std::vector<uint32_t>{VALUE_NUMBER, VALUE_UNDEFINED, VALUE_UNDEFINED}));
    ASSERT_TRUE(IsObjectValue(&g_run.argumentsObject));
    QZObjectBase* arguments = g_run.argumentsObject.obj;
    EXPECT_STREQ(arguments->className, "Arguments");
    ScriptValue out;
    JS_Object_Get(arguments, &out, "length");
    // The padding counts here too. In standard JavaScript arguments.length would be 1 for this
    // call.
    EXPECT_EQ(NumberOf(out), 3);
    JS_Object_Get(arguments, &out, "0");
    EXPECT_EQ(NumberOf(out), 1);
    JS_Object_Get(arguments, &out, "2");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNDEFINED);
    // The code reads arguments, so its locals object outlives the call.
    EXPECT_GE(g_run.locals->tableIndex, 0);

    // Without the flags the locals object is freed after the call.
    m_code->flags = 0;
    ScriptValue many[4] = {Num(1), Num(2), Num(3), Num(4)};
    EXPECT_EQ(JS_CallFunctionObject(self, &result, function, 4, many), 0);
    // Padding only fills up to "length"; a fourth argument beyond it is passed on, not cut off.
    EXPECT_EQ(g_run.argumentKinds.size(), 4u);
    EXPECT_EQ(ValueKindOf(&g_run.argumentsObject), VALUE_UNDEFINED);
    EXPECT_EQ(g_run.locals->tableIndex, -1);
}

// A bound this replaces the caller's; a compiled script runs its compiled entry.
TEST_F(FunctionCalls, BoundThisAndCompiledEntries)
{
    // These are static because the entry is a plain function pointer, so its lambda cannot capture
    // anything.
    static QZObjectBase* compiledSelf = nullptr;
    static int32_t compiledCount = -1;
    static CompiledCodeEntry entry;
    entry.name = "kzl_Script_scr_compiled";
    // A compiled entry gets an array of pointers to values, where the interpreter hook gets the
    // values themselves in one array.
    entry.script = [](CInstance* self, CInstance*, ScriptValue* result, int32_t count, ScriptValue** arguments) {
        compiledSelf = JS_NativeThis(self);
        compiledCount = count;
        SetReal(result, arguments[0]->real * 2);
        return result;
    };
    CScript compiled("scr_compiled");
    // The compiled entry is reached by the code table's index: a fake descriptor holds it.
    CompiledCodeDescriptor descriptor{};
    descriptor.codeCount = 1;
    descriptor.code = &entry;
    // The table has to be installed before the script is loaded, compiled and called, since the
    // call reaches the entry through it.
    CompiledCode_Install(&descriptor);
    compiled.LoadFromChunk("scr_compiled", 0);
    compiled.Compile();
    ScriptValue value;
    JS_MakeScriptFunction(&value, &compiled);
    auto* function = static_cast<CScriptRef*>(value.obj);
    QZObjectBase* bound = JS_NewObject();
    SetObjectValue(&function->boundThis, bound);
    ScriptValue argument = Num(21);
    ScriptValue result = Undef();
    // The object passed as this is deliberately a different one, so compiledSelf can equal bound
    // only if the bound value wins. The entry doubles its argument: 21 gives 42.
    JS_CallFunctionObject(JS_NewObject(), &result, function, 1, &argument);
    EXPECT_EQ(NumberOf(result), 42);
    EXPECT_EQ(compiledSelf, bound);
    EXPECT_EQ(compiledCount, 1);
    EXPECT_EQ(g_run.calls, 0);
    // The descriptor is a local variable, so it is uninstalled before it goes out of scope.
    CompiledCode_Install(nullptr);
}

TEST_F(FunctionCalls, NativeCallsAndCallIfCallable)
{
    QZObjectBase* function = NewNative(&ReturnThis);
    QZObjectBase* self = JS_NewObject();
    ScriptValue result = Undef();
    ScriptValue functionValue = Obj(function);
    // The return value tells whether a call took place: 0 when the function ran, 1 when the value
    // is not callable.
    EXPECT_EQ(JS_CallIfCallable(self, &result, &functionValue, 0, nullptr), 0);
    EXPECT_EQ(result.obj, self);
    ScriptValue plain = Obj(JS_NewObject());
    result = Undef();
    EXPECT_EQ(JS_CallIfCallable(self, &result, &plain, 0, nullptr), 1);
    ScriptValue number = Num(1);
    EXPECT_EQ(JS_CallIfCallable(self, &result, &number, 0, nullptr), 1);
    // A refused call leaves the result as it was, here the undefined set before the first refusal.
    EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);
}

// Getters and setters: script, native and built-in variable accessors; a
// setter-less accessor ignores the write and stays an accessor.
TEST_F(FunctionCalls, AccessorCalls)
{
    static int32_t getterIndex = -1;
    static QZObjectBase* getterSelf = nullptr;
    BuiltinVariableAccessor builtinGetter = [](CInstance* self, int32_t arrayIndex, ScriptValue* value) {
        getterSelf = JS_NativeThis(self);
        getterIndex = arrayIndex;
        SetReal(value, 77);
        return true;
    };
    ScriptValue wrapped;
    MakeScriptRefValue(&wrapped);
    // A built-in variable's C++ getter is wrapped in a function object that carries the raw
    // pointer under this name. The cast hides the signature, so what is stored must be a
    // BuiltinVariableAccessor.
    wrapped.obj->AddPointer("[[Call_Cpp_Builtin]]", reinterpret_cast<void*>(builtinGetter), 0);
    QZObjectBase* object = JS_NewObject();
    ScriptValue accessor = Accessor(wrapped.obj, nullptr, kAttrAll);
    JS_Object_DefineOwn(object, "builtin", &accessor, false);
    ScriptValue out;
    JS_Object_GetValue(object, &out, "builtin");
    EXPECT_EQ(NumberOf(out), 77);
    // A plain property read carries no array index, and the getter sees 0.
    EXPECT_EQ(getterIndex, 0);
    EXPECT_EQ(getterSelf, object);

    ScriptValue scriptGetter = Accessor(ScriptFunction(), nullptr, kAttrAll);
    JS_Object_DefineOwn(object, "script", &scriptGetter, false);
    JS_Object_GetValue(object, &out, "script");
    EXPECT_EQ(NumberOf(out), 0); // an accessor call pads no arguments
    EXPECT_EQ(g_run.self, object);

    ScriptValue five = Num(5);
    JS_Object_Put(object, &five, "builtin", false);
    // JS_GetOwnProperty hands back the stored accessor without running it, unlike
    // JS_Object_GetValue, so this sees whether the write replaced it by the number 5.
    JS_GetOwnProperty(object, &out, "builtin");
    EXPECT_TRUE(IsAccessorHolderValue(&out));

    // Through the interface's hooks, as variable access calls them.
    out = Undef();
    // The hook takes the accessor holder, not the getter function, followed by the object that
    // serves as this.
    InterfaceHooks.callGetter(accessor.obj, object, &out);
    EXPECT_EQ(NumberOf(out), 77);
}

TEST_F(FunctionCalls, DefaultConstructAndHasInstance)
{
    CScriptRef* function = ScriptFunction();
    QZObjectBase* prototype = JS_InternalObject(function, kPrototypeSlot);
    ScriptValue made = Undef();
    ScriptValue argument = Num(1);
    // The constructor receives the function itself in the self position. It makes the new object
    // from that function's prototype slot and then runs the script with the new object as this.
    function->construct(&made, reinterpret_cast<CInstance*>(function), nullptr, 1, &argument);
    ASSERT_TRUE(IsObjectValue(&made));
    EXPECT_EQ(made.obj->prototype, prototype);
    EXPECT_EQ(g_run.self, made.obj);
    EXPECT_EQ(JS_HasInstance(function, &made), 1);
    ScriptValue stranger = Obj(JS_NewObject());
    EXPECT_EQ(JS_HasInstance(function, &stranger), 0);
    ScriptValue number = Num(1);
    // A value that is no object is answered with 0 before any prototype matters.
    EXPECT_EQ(JS_HasInstance(function, &number), 0);

    // A prototype slot replaced by a number: objects with no prototype, and
    // has-instance answers 2.
    ScriptValue* slot = function->InternalSlot(kPrototypeSlot);
    SetReal(slot, 3);
    made = Undef();
    JS_DefaultConstruct(&made, reinterpret_cast<CInstance*>(function), nullptr, 0, nullptr);
    EXPECT_EQ(made.obj->prototype, nullptr);
    // 2 stands apart from yes and no, so a caller that tests only for nonzero would take it for a
    // match.
    EXPECT_EQ(JS_HasInstance(function, &stranger), 2);
}

TEST_F(FunctionCalls, ToPrimitiveThroughValueOfAndToString)
{
    QZObjectBase* object = JS_NewObject();
    // The two methods give different kinds of result, the number 5 and the string "text", so each
    // answer below shows which of them ran first.
    ScriptValue valueOf = Data(Obj(NewNative(&ReturnFive)), kAttrAll);
    ScriptValue toString = Data(Obj(NewNative(&ReturnText)), kAttrAll);
    JS_Object_DefineOwn(object, "valueOf", &valueOf, false);
    JS_Object_DefineOwn(object, "toString", &toString, false);
    ScriptValue value = Obj(object);
    ScriptValue result = Undef();
    EXPECT_EQ(F_JS_ToPrimitive(&result, &value, VALUE_NUMBER), 0);
    EXPECT_EQ(NumberOf(result), 5);
    EXPECT_EQ(F_JS_ToPrimitive(&result, &value, VALUE_STRING), 0);
    EXPECT_STREQ(ValueStringOrEmpty(&result), "text");
    ReleaseValue(&result);
    // No hint: a Date tries toString first, anything else valueOf.
    EXPECT_EQ(F_JS_ToPrimitive(&result, &value, -1), 0);
    EXPECT_EQ(NumberOf(result), 5);
    // Only the class name changes, which shows that the default order is chosen by className and
    // not by how the object was made.
    object->className = "Date";
    EXPECT_EQ(F_JS_ToPrimitive(&result, &value, -1), 0);
    EXPECT_STREQ(ValueStringOrEmpty(&result), "text");
    ReleaseValue(&result);
    // The core's conversions reach it through the value hooks.
    ScriptValue number;
    SetReal(&number, 0);
    EXPECT_EQ(F_JS_ToNumber(&number, &value), 0);
    EXPECT_EQ(NumberOf(number), 5);

    // A valueOf that gives an object passes to toString; none at all fails.
    QZObjectBase* objectValueOf = JS_NewObject();
    // With the prototype removed, toString cannot be found on Object.prototype, so the first
    // attempt has nothing to fall back on and returns 1.
    JS_SetPrototype(objectValueOf, nullptr);
    ScriptValue givesObject = Data(Obj(NewNative(&ReturnObject)), kAttrAll);
    JS_Object_DefineOwn(objectValueOf, "valueOf", &givesObject, false);
    ScriptValue objectValueOfValue = Obj(objectValueOf);
    EXPECT_EQ(F_JS_ToPrimitive(&result, &objectValueOfValue, VALUE_NUMBER), 1);
    JS_Object_DefineOwn(objectValueOf, "toString", &toString, false);
    EXPECT_EQ(F_JS_ToPrimitive(&result, &objectValueOfValue, VALUE_NUMBER), 0);
    // The number hint only sets the order of the methods. The string from toString is returned as
    // it is, not converted to a number.
    EXPECT_STREQ(ValueStringOrEmpty(&result), "text");
    ReleaseValue(&result);
    ScriptValue bare = Obj(JS_NewObject());
    JS_SetPrototype(bare.obj, nullptr);
    EXPECT_EQ(F_JS_ToPrimitive(&result, &bare, VALUE_STRING), 1);
    // A plain object finds Object.prototype's toString.
    ScriptValue plain = Obj(JS_NewObject());
    EXPECT_EQ(F_JS_ToPrimitive(&result, &plain, VALUE_NUMBER), 0);
    EXPECT_STREQ(ValueStringOrEmpty(&result), "[object Object]");
    ReleaseValue(&result);
    EXPECT_TRUE(Value_IsCallableObject(valueOf.obj));
    EXPECT_FALSE(Value_IsCallableObject(object));
}

// A thrown TypeError that nothing catches becomes the run-time error report,
// with the error's own text once its type can give one.
TEST_F(FunctionCalls, UncaughtThrowOfAStringIsReported)
{
    ScriptValue text;
    MakeStringValue(&text, "abc");
    JS_Throw(&text);
    // The thrower still releases its own value after the throw.
    ReleaseValue(&text);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "Unable to find a handler for exception abc\nNO CALLSTACK\n");
    EXPECT_TRUE(JSException.pending);
    // Unwinding is set only when a handler takes the exception. Here there is none, yet the
    // exception stays pending after the report until it is cleared.
    EXPECT_FALSE(JSException.unwinding);
    JS_ClearException();
}

TEST_F(FunctionCalls, DisposeRunsThroughTheMethodHook)
{
    static QZObjectBase* disposed = nullptr;
    QZObjectBase* object = JS_NewObject();
    ScriptValue dispose = Data(Obj(NewNative([](ScriptValue*, CInstance* self, CInstance*, int32_t, ScriptValue*) {
                                       disposed = JS_NativeThis(self);
                                   })),
                               kAttrAll);
    JS_Object_DefineOwn(object, "dispose", &dispose, false);
    // Freeing the object calls its "dispose" method while the object can still be passed as this.
    // Afterwards only its address is compared.
    FreeObject(object, false);
    EXPECT_EQ(disposed, object);
}

// A comparison that answers -5 inside a nested run stops the whole sort with -5.
TEST_F(FunctionCalls, QuickSortSortsAndPassesAbortCodesUp)
{
    // The comparison answers -1, 0 or 1; other negative codes such as -5 are kept for stopping the
    // sort.
    auto numeric = [](void*, ScriptValue* a, ScriptValue* b) -> int32_t {
        return a->real < b->real ? -1 : a->real > b->real ? 1 : 0;
    };
    std::vector<ScriptValue> values = {Num(3), Num(1), Num(2), Num(9), Num(-4), Num(7), Num(0)};
    // Both bounds are inclusive, hence size minus one for the last index.
    EXPECT_EQ(JS_QuickSort(values.data(), 0, static_cast<int32_t>(values.size()) - 1, nullptr, numeric), 0);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LE(values[i - 1].real, values[i].real);

    // Counts comparisons across nested runs through the context pointer, and tells the comparison
    // at which call to abort.
    struct Counter {
        int calls = 0;
        int abortAt = 0;
    };
    auto aborting = [](void* context, ScriptValue* a, ScriptValue* b) -> int32_t {
        auto* counter = static_cast<Counter*>(context);
        if (++counter->calls == counter->abortAt)
            return kSortAbortConversion;
        return a->real < b->real ? -1 : a->real > b->real ? 1 : 0;
    };
    // Eight values take seven comparisons in the first run; the tenth lies in a nested run.
    std::vector<ScriptValue> more = {Num(5), Num(8), Num(1), Num(6), Num(3), Num(7), Num(2), Num(4)};
    Counter counter{0, 10};
    EXPECT_EQ(JS_QuickSort(more.data(), 0, 7, &counter, aborting), kSortAbortConversion);
    // Exactly 10 calls means that no comparison followed the abort, neither in the nested run nor
    // in the runs around it.
    EXPECT_EQ(counter.calls, 10);
    counter = Counter{0, 2};
    std::vector<ScriptValue> three = {Num(3), Num(1), Num(2)};
    EXPECT_EQ(JS_QuickSort(three.data(), 0, 2, &counter, aborting), kSortAbortConversion);
    // Three values need two comparisons in the first run, so this abort comes at its end, before
    // any nested run.
    EXPECT_EQ(counter.calls, 2);
}

TEST_F(FunctionCalls, DigitsBitsAndGlobalVariables)
{
    EXPECT_EQ(JS_DigitValue('f', 16), 15);
    EXPECT_EQ(JS_DigitValue('F', 16), 15);
    EXPECT_EQ(JS_DigitValue('f', 10), -1);
    EXPECT_EQ(JS_DigitValue('Z', 36), 35);
    // A digit must be below the radix: radix 0 has no digits at all, and radix 1 has only '0'.
    EXPECT_EQ(JS_DigitValue('0', 0), -1);
    EXPECT_EQ(JS_DigitValue('1', 1), -1);
    EXPECT_EQ(JS_DigitValue('0', 1), 0);
    EXPECT_TRUE(JS_IsRadixDigit('7', 8));
    EXPECT_FALSE(JS_IsRadixDigit('8', 8));
    EXPECT_TRUE(JS_SignBitClear(0.0));
    // -0.0 == 0.0 holds, so an ordinary comparison could not tell them apart; the sign bit has to
    // be read.
    EXPECT_FALSE(JS_SignBitClear(-0.0));
    EXPECT_TRUE(JS_SignBitClear(std::nan("")));
    EXPECT_TRUE(JS_IsNotFinite(INFINITY));
    EXPECT_TRUE(JS_IsNotFinite(std::nan("")));
    // 1e308 is just below the largest double, about 1.8e308, and still counts as finite.
    EXPECT_FALSE(JS_IsNotFinite(1e308));
    EXPECT_TRUE(JS_IsGlobalBuiltinVariable("score"));
    EXPECT_TRUE(JS_IsGlobalBuiltinVariable("room"));
    EXPECT_TRUE(JS_IsGlobalBuiltinVariable("view_yview"));
    // x and sprite_index belong to an instance and are no globals; the match is also
    // case-sensitive, so "Score" is refused.
    EXPECT_FALSE(JS_IsGlobalBuiltinVariable("x"));
    EXPECT_FALSE(JS_IsGlobalBuiltinVariable("sprite_index"));
    EXPECT_FALSE(JS_IsGlobalBuiltinVariable("Score"));
}

} // namespace

namespace {

// Fetches toString from the shared function prototype and calls it with the given function as
// this, so script and native functions go through the same routine. The text is copied before the
// result is released.
std::string FunctionText(QZObjectBase* function)
{
    ScriptValue toString;
    JS_Object_Get(JSPrototypes.function, &toString, "toString");
    ScriptValue result;
    SetUndefined(&result);
    JS_CallFunctionObject(function, &result, static_cast<CScriptRef*>(toString.obj), 0, nullptr);
    std::string text = ValueStringOrEmpty(&result);
    ReleaseValue(&result);
    return text;
}

} // namespace

// A script function names its script; a native one shows its routine's address.
TEST_F(FunctionCalls, FunctionTextNamesTheScriptOrTheRoutine)
{
    EXPECT_EQ(FunctionText(ScriptFunction()), "function scr_three() {}");
    const std::string native = FunctionText(NewNative(&ReturnThis));
    char expected[64];
    // The expected address is printed with %p at run time, because both its value and its format
    // depend on the platform and the build.
    std::snprintf(expected, sizeof expected, "function %p() {}", reinterpret_cast<void*>(&ReturnThis));
    EXPECT_EQ(native, expected);
}
