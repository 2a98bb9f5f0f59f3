// The runtime's start-up order and what it leaves for the families to come, the
// per-instance accessors of the built-in variables, wrapped built-ins, the this
// of call and apply, and the error toString's joins.
#include "ScriptTestSupport.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "GameIds.h"
#include "JSIntrinsics.h"
#include "JSNativeObjects.h"
#include "JSSupport.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace scripttest;

class NativeObjects : public ScriptWorld {};

// The prototype an object value of a property holds (null when absent).
QZObjectBase* Member(QZObjectBase* object, const char* name)
{
    ScriptValue value;
    JS_Object_Get(object, &value, name);
    return IsObjectValue(&value) ? value.obj : nullptr;
}

// Checks the prototypes left by start-up, then frees the runtime and checks that the globals were
// cleared. The freeing stays last, since everything before it reads those prototypes and calls
// through them.
TEST_F(NativeObjects, StartUpLinksTheChainsAndLeavesLaterFamiliesNull)
{
    QZObjectBase* object = JSPrototypes.object;
    QZObjectBase* function = JSPrototypes.function;
    ASSERT_TRUE(object && function);
    // Object.prototype ends every chain checked here, so its own link is null.
    EXPECT_EQ(object->prototype, nullptr);
    EXPECT_STREQ(object->className, "[[Object]]");
    EXPECT_EQ(function->prototype, object) << "the Object step links Function.prototype to it";
    EXPECT_STREQ(function->className, "[[Function]]");
    EXPECT_EQ(JSPrototypes.boolean->prototype, object);
    EXPECT_EQ(JSPrototypes.errors[JS_ERROR]->prototype, object);
    // The loop starts after JS_ERROR because Error.prototype itself links to Object.prototype,
    // while the specific errors link to Error.prototype.
    for (int type = JS_EVAL_ERROR; type < JS_ERROR_TYPE_COUNT; ++type)
        EXPECT_EQ(JSPrototypes.errors[type]->prototype, JSPrototypes.errors[JS_ERROR]) << type;
    ASSERT_NE(JSPrototypes.array, nullptr);
    EXPECT_EQ(JSPrototypes.array->prototype, object);
    EXPECT_STREQ(JSPrototypes.array->className, "[[Array]]");
    ASSERT_NE(JSPrototypes.number, nullptr);
    EXPECT_EQ(JSPrototypes.number->prototype, object);
    ASSERT_NE(JSPrototypes.string, nullptr);
    EXPECT_EQ(JSPrototypes.string->prototype, object);
    EXPECT_STREQ(JSPrototypes.string->className, "[[String]]");
    ASSERT_NE(JSPrototypes.regexp, nullptr);
    EXPECT_EQ(JSPrototypes.regexp->prototype, object);
    EXPECT_STREQ(JSPrototypes.regexp->className, "RegExp");
    // Every method made by the steps takes Function.prototype.
    QZObjectBase* keys = Member(JSObjectConstructor, "keys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->prototype, function);
    EXPECT_EQ(Member(JSPrototypes.boolean, "toString")->prototype, function);
    // Function.prototype called gives undefined.
    ScriptValue result = Num(7);
    JS_CallFunctionObject(nullptr, &result, static_cast<CScriptRef*>(function), 0, nullptr);
    EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);

    JS_FreeRuntime();
    EXPECT_EQ(JSPrototypes.object, nullptr);
    EXPECT_EQ(JSObjectConstructor, nullptr);
    EXPECT_EQ(JSPrototypes.errors[JS_TYPE_ERROR], nullptr);
}

// Hands back the this it was called with, so a test can compare it by pointer with the object it
// expects.
void ReturnThis(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    SetObjectValue(result, JS_NativeThis(self));
}

// Without an object to take, call and apply run with the global object as this.
TEST_F(NativeObjects, CallAndApplyFallBackToTheGlobalObject)
{
    // This function is passed below as the this of call and apply, which makes it the function
    // they run.
    QZObjectBase* self = NewNative(&ReturnThis);
    QZObjectBase* call = Member(JSPrototypes.function, "call");
    QZObjectBase* apply = Member(JSPrototypes.function, "apply");
    ASSERT_TRUE(call && apply);
    ScriptValue nothing[] = {Undef()};
    // With a count of 0 the null is not passed at all; with 1 it is an explicit null this. Both
    // methods must treat the two cases alike.
    nothing[0].kind = VALUE_NULL;
    for (QZObjectBase* method : {call, apply}) {
        for (int32_t count : {0, 1}) {
            // Made anew on each pass, so that an object left by the pass before can't satisfy the
            // check.
            ScriptValue result = Undef();
            JS_CallFunctionObject(self, &result, static_cast<CScriptRef*>(method), count, nothing);
            ASSERT_TRUE(IsObjectValue(&result));
            EXPECT_EQ(result.obj, g_GlobalObject);
        }
    }
}

// A forged length asks for no block past what an array may hold.
TEST_F(NativeObjects, ApplyRefusesALengthPastTheArrayCap)
{
    QZObjectBase* target = NewNative(&ReturnThis);
    QZObjectBase* apply = Member(JSPrototypes.function, "apply");
    // The first argument is the this value, the second an array-like that has a length and no
    // elements. 1e12 is also far beyond int32_t, the type in which native functions receive their
    // argument count.
    ScriptValue arguments[] = {Undef(), Obj(NewObject({{"length", 1e12}}))};
    ScriptValue result = Undef();
    JS_CallFunctionObject(target, &result, static_cast<CScriptRef*>(apply), 2, arguments);
    EXPECT_EQ(ValueKindOf(&result), VALUE_UNDEFINED);
    EXPECT_EQ(TakeException(), "RangeError: Function.prototype.apply: too many arguments");
}

// The separator appears only when both parts have text: "TypeError" and "x" give "TypeError: x",
// while an empty name or message leaves the other part alone, and two empty ones give an empty
// string.
TEST_F(NativeObjects, ErrorToStringJoinsNameAndMessage)
{
    QZObjectBase* toString = Member(JSPrototypes.errors[JS_ERROR], "toString");
    ASSERT_NE(toString, nullptr);
    struct Row {
        const char* name;
        const char* message;
        const char* text;
    };
    for (const Row& row : {Row{"TypeError", "x", "TypeError: x"}, Row{"TypeError", "", "TypeError"},
                           Row{"", "x", "x"}, Row{"", "", ""}}) {
        // Built by hand instead of through the Error constructor, so that name and message can be
        // set to empty strings as own properties.
        QZObjectBase* error = JS_NewObject();
        error->className = "Error";
        error->AddString("name", row.name, 0);
        error->AddString("message", row.message, 0);
        ScriptValue result = Undef();
        JS_CallFunctionObject(error, &result, static_cast<CScriptRef*>(toString), 0, nullptr);
        EXPECT_STREQ(ValueStringOrEmpty(&result), row.text) << row.name << "/" << row.message;
        ReleaseValue(&result);
    }
}

// Set by GetX and cleared just before the read that is checked, so that true means the accessor
// really reached the getter.
bool g_getterCalled = false;

bool GetX(CInstance* instance, int32_t, ScriptValue* value)
{
    g_getterCalled = true;
    SetReal(value, instance->x);
    return true;
}

// Takes value->real without converting, so the caller must pass a number. The double is narrowed
// to the float that the instance stores; 40 survives this exactly.
bool SetX(CInstance* instance, int32_t, ScriptValue* value)
{
    instance->x = static_cast<float>(value->real);
    return true;
}

// Serves as getter and setter for the variables whose values are not checked. It reports success
// and leaves the value as it was.
bool StandIn(CInstance*, int32_t, ScriptValue*)
{
    return true;
}

// Wrapped built-ins: a built-in's address under an internal name, the has-instance
// routine and a construct routine that makes a plain object.
TEST_F(NativeObjects, WrappedBuiltinsAreCallableObjects)
{
    CScriptRef* wrapper = JS_WrapBuiltin(&GetX, 0);
    EXPECT_EQ(wrapper->kind, OBJECT_KIND_CALLABLE);
    EXPECT_EQ(wrapper->hasInstance, &JS_HasInstance);
    ScriptValue made = Undef();
    wrapper->construct(&made, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(IsObjectValue(&made));
    EXPECT_EQ(made.obj->prototype, JSPrototypes.object);
    EXPECT_STREQ(made.obj->className, "Object");
    ScriptValue value = Obj(made.obj);
    EXPECT_EQ(wrapper->hasInstance(wrapper, &value), 2) << "a wrapper has no prototype object";

    // A null setter leaves the setter slot unset, which is how a read-only variable is told from a
    // writable one.
    QZObjectBase* readOnly = JS_MakeBuiltinAccessor(&GetX, nullptr);
    EXPECT_FALSE(IsUnsetValue(readOnly->InternalSlot(kAccessorGetterSlot)));
    EXPECT_TRUE(IsUnsetValue(readOnly->InternalSlot(kAccessorSetterSlot)));
}

// Every listed built-in variable that is not global becomes an accessor on a new
// instance of a collector game, reaching that instance's own state.
TEST_F(NativeObjects, InstancesGetAccessorsForThePerInstanceVariables)
{
    BuiltinVariable_InitTable();
    std::ifstream list(std::string(ENGINE_SOURCE_DIR) + "/tests/interface/builtin_variables.tsv");
    ASSERT_TRUE(list);
    std::vector<std::string> perInstance;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Fields are split at white space: the id is read only to get past it, and whatever
        // follows the name is ignored.
        std::istringstream fields(line);
        int32_t id = 0;
        std::string name;
        fields >> id >> name;
        const bool x = name == "x";
        AddBuiltinVariable(name.c_str(), x ? &GetX : &StandIn, x ? &SetX : &StandIn);
        if (!JS_IsGlobalBuiltinVariable(name.c_str()))
            perInstance.push_back(name);
    }
    // Pins the number of per-instance variables in the list. A change to the list that alters it
    // must change this number and the accessor count below together.
    EXPECT_EQ(perInstance.size(), 88u);

    // Created only after the table is filled, because a new instance takes its accessors from what
    // the table holds then.
    auto* instance = new CInstance(12.0f, 3.0f, Instance_NextId(), -1, false);
    QZObjectBase* object = instance;
    int32_t accessors = 0;
    for (int32_t i = 0; i < BuiltinVariable_Count(); ++i) {
        const char* variable = BuiltinVariableName(i);
        const ScriptValue* cell = object->FindSlotByName(variable);
        // The masked attributes must be exactly enumerable; an accessor with any further attribute
        // in the mask doesn't count. Flag bits outside the mask are ignored.
        const bool holder = cell && IsAccessorHolderValue(cell) && (cell->flags & kAttrMask) == kAttrEnumerable;
        // Works both ways: a per-instance variable must have its accessor, and a global one must
        // not have one on the instance.
        EXPECT_EQ(holder, !JS_IsGlobalBuiltinVariable(variable)) << variable;
        accessors += holder;
    }
    EXPECT_EQ(accessors, 88);

    ScriptValue* x = object->FindSlotByName("x");
    ASSERT_TRUE(x && IsAccessorHolderValue(x));
    ScriptValue read = Undef();
    g_getterCalled = false;
    // The getter must answer 12, the x given to the constructor, and the setter below must change
    // the same instance's field to 40.
    JS_CallGetter(object, &read, x);
    EXPECT_TRUE(g_getterCalled);
    EXPECT_EQ(NumberOf(read), 12.0);
    ScriptValue written = Num(40);
    JS_CallSetter(object, &written, x);
    EXPECT_EQ(instance->x, 40.0f);
    delete instance;
    // The table is shared by the process and now holds this test's functions, so it is initialised
    // again once the instance built from it is gone.
    BuiltinVariable_InitTable();
}

} // namespace
