// A script runtime for the tests: the name registry, the runtime's hooks and
// prototypes, a global object, run-time errors caught and recorded, and the
// objects freed (and counted) at the end.
#pragma once

#include "CodeVariable.h"
#include "GameHeader.h"
#include "GarbageCollector.h"
#include "GlobalTables.h"
#include "InterfaceWiring.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSPropertyDescriptor.h"
#include "JSPropertyIterator.h"
#include "JSRuntime.h"
#include "ObjectAlloc.h"
#include "ObjectTable.h"
#include "RefString.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {

// A string value of the text.
inline ScriptValue Text(const char* text)
{
    ScriptValue value;
    MakeStringValue(&value, text);
    return value;
}

inline std::vector<std::string>& Raised()
{
    static std::vector<std::string> raised;
    return raised;
}

inline bool RecordRaise(const char* message)
{
    Raised().push_back(message ? message : "");
    return true;
}

inline ScriptValue Num(double x)
{
    ScriptValue value;
    SetReal(&value, x);
    return value;
}

inline ScriptValue Obj(QZObjectBase* object)
{
    ScriptValue value;
    SetObjectValue(&value, object);
    return value;
}

inline ScriptValue Undef()
{
    ScriptValue value;
    SetUndefined(&value);
    return value;
}

// A data descriptor: value with attributes.
inline ScriptValue Data(ScriptValue value, uint32_t attributes)
{
    value.flags = attributes;
    return value;
}

inline double NumberOf(const ScriptValue& value)
{
    EXPECT_EQ(ValueKindOf(&value), VALUE_NUMBER);
    return value.real;
}

// The pending exception's "name" and "message", then cleared; "" when none.
inline std::string TakeException()
{
    if (!JSException.pending)
        return "";
    std::string text;
    if (IsObjectValue(&JSException.value)) {
        ScriptValue name;
        ScriptValue message;
        JS_Object_Get(JSException.value.obj, &name, "name");
        JS_Object_Get(JSException.value.obj, &message, "message");
        text = std::string(ValueStringOrEmpty(&name)) + ": " + ValueStringOrEmpty(&message);
    }
    JS_ClearException();
    return text;
}

class ScriptWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalTables_Init();
        Code_Variable_Init(0, 0);
        InterfaceWiring_Install();
        Script_Install();
        GameHeader.collectorEnabled = true;
        GC_SetEnabled(true);
        GC_NumberGenerations();
        m_baseline = ObjectTable.count;
        GC_EnterGlobalObject(AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false));
        JS_InitRuntime();
        ErrorHooks.raiseHandler = &RecordRaise;
        Raised().clear();
    }

    void TearDown() override
    {
        EXPECT_FALSE(JSException.pending) << TakeException();
        ErrorHooks.raiseHandler = nullptr;
        GC_Shutdown();
        GC_Finish();
        ObjectFreeList_Destroy();
        EXPECT_EQ(ObjectTable.count, m_baseline);
        Script_Remove();
        InterfaceWiring_Remove();
        GameHeader.collectorEnabled = false;
        Code_Variable_Free();
        GlobalTables_Free();
    }

    // An object-valued property; a test fails when it is anything else.
    QZObjectBase* MemberObject(QZObjectBase* object, const char* name)
    {
        ScriptValue value = Undef();
        JS_Object_Get(object, &value, name);
        EXPECT_TRUE(IsObjectValue(&value)) << name;
        return IsObjectValue(&value) ? value.obj : nullptr;
    }

    // Calls a function object with arguments it releases afterwards.
    ScriptValue CallFunction(QZObjectBase* self, QZObjectBase* function, std::vector<ScriptValue> arguments)
    {
        ScriptValue result = Undef();
        JS_CallFunctionObject(self, &result, static_cast<CScriptRef*>(function), static_cast<int32_t>(arguments.size()),
                              arguments.data());
        for (ScriptValue& argument : arguments)
            ReleaseValue(&argument);
        return result;
    }

    // A plain object, as an object literal makes one, with the named numbers
    // defined with attributes.
    QZObjectBase* NewObject(std::initializer_list<std::pair<const char*, double>> numbers = {},
                            uint32_t attributes = kAttrAll)
    {
        QZObjectBase* object = JS_NewObject();
        for (const auto& [name, number] : numbers) {
            ScriptValue value = Data(Num(number), attributes);
            EXPECT_EQ(JS_Object_DefineOwn(object, name, &value, false), kDefineDone);
        }
        return object;
    }

    QZObjectBase* NewNative(BuiltinFunction routine, int32_t length = 0)
    {
        ScriptValue value;
        return JS_MakeNativeFunction(&value, routine, length);
    }

    // An accessor property value (the holder) with the routines given.
    ScriptValue Accessor(QZObjectBase* getter, QZObjectBase* setter, uint32_t attributes)
    {
        QZObjectBase* holder = JS_NewAccessorHolder();
        if (getter)
            JS_SetInternalObject(holder, kAccessorGetterSlot, getter, VALUE_ACCESSOR, 0);
        if (setter)
            JS_SetInternalObject(holder, kAccessorSetterSlot, setter, VALUE_ACCESSOR, 0);
        return Data(Obj(holder), attributes);
    }

    int32_t m_baseline = 0;
};

} // namespace scripttest
