// A scene that runs one unit in the fast loop (the pre-decoded handler list) and then
// in the stepping loop (each slot's general routine) and compares what each showed.
#pragma once

#include "VMTestSupport.h"

#include "BuiltinVariables.h"

#include "interface/InstanceScene.h"

#include "CodeFunction.h"
#include "GlobalVariables.h"
#include "ObjectAlloc.h"
#include "RuntimeError.h"
#include "VMInstall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmtest {

// The built-ins every form table registers: show joins its arguments into one line of
// FormsShown(), text answers one of three texts by index, undefined answers undefined.
inline std::vector<std::string> g_formsShown;
inline const char* const kFormsTexts[] = {"7", "abc", ""};

inline void FormsShow(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string joined;
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "," : "") + Text(arguments[i]);
    g_formsShown.push_back(joined);
    SetReal(result, count);
}

inline void FormsText(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* arguments)
{
    MakeStringValue(result, kFormsTexts[static_cast<int>(arguments[0].real)]);
}

inline void FormsUndefined(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
}

// Variable instructions whose reference is the next word; second is the type of the
// value a pop stores (5, a variable, by default).
inline Words PushSelf(uint32_t ref)
{
    return {0xC005FFFFu, ref};
}

inline Words PopSelf(uint32_t ref, int second = 5)
{
    return {0x4505FFFFu | static_cast<uint32_t>(second) << 20, ref};
}

inline Words PushLocal(uint32_t ref)
{
    return {0xC105FFF9u, ref};
}

inline Words PopLocal(uint32_t ref, int second = 5)
{
    return {0x4505FFF9u | static_cast<uint32_t>(second) << 20, ref};
}

inline Words PushGlobal(uint32_t ref)
{
    return {0xC005FFFBu, ref};
}

inline Words PopGlobal(uint32_t ref, int second = 5)
{
    return {0x4505FFFBu | static_cast<uint32_t>(second) << 20, ref};
}

// [1, "abc", undefined] in one row; a second row [2] when given an argument.
inline void FormsArray(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue*)
{
    SetUndefined(result);
    ScriptValue one;
    SetReal(&one, 1);
    WriteIndexedValue(result, &one, 0);
    ScriptValue text;
    SetUndefined(&text);
    MakeStringValue(&text, "abc");
    WriteIndexedValue(result, &text, 1);
    FreeValuePayload(&text);
    ScriptValue undefined;
    SetUndefined(&undefined);
    WriteIndexedValue(result, &undefined, 2);
    if (count > 0) {
        ScriptValue two;
        SetReal(&two, 2);
        WriteIndexedValue(result, &two, kArrayIndexStride);
    }
}

// Registers show (under the given name), text and undefined, in that order: the first
// three built-in ids of every form table.
inline void AddFormsBuiltins(const char* showName = "vm_show")
{
    Code_Function_Add(showName, FormsShow, -1);
    Code_Function_Add("vm_text", FormsText, 1);
    Code_Function_Add("vm_undefined", FormsUndefined, 0);
}

class VMFormsScene : public InstanceScene {
protected:
    // The scene's built-in functions and variables, registered before the interpreter
    // starts; Builtins comes after the global object is made.
    virtual void Functions() = 0;
    virtual void Builtins() {}
    // What the unit showed through the scene's show function; cleared before each run.
    virtual std::vector<std::string>& Shown() = 0;

    void SetUp() override
    {
        InstanceScene::SetUp();
        Code_Function_Free();
        Functions();
        ResetGlobalVariableFlags();
        g_GlobalObject = AllocObjectBase(4, VALUE_UNSET, false);
        AddNamedType(kObject, "oThing");
        Builtins();
        VM_Install();
        VM_Init();
        RunnerHeadless = true;
        ErrorState.errorsCaught = true;
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        ErrorState.errorsCaught = false;
        RuntimeError_ResetState();
        VM_Remove();
        Code_Function_Free();
        FreeObject(g_GlobalObject, false);
        g_GlobalObject = nullptr;
        GlobalVariableFlags_Free();
        RunnerHeadless = false;
        InstanceScene::TearDown();
    }

    // The built-in table made again with x and y served by other accessors: reads
    // answer 50 more than the field, x's store adds 1, y is read-only.
    static void GiveXAndYOtherAccessors()
    {
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", [](CInstance* instance, int32_t, ScriptValue* out) {
            SetReal(out, instance->x + 50);
            return true;
        }, [](CInstance* instance, int32_t, ScriptValue* value) {
            instance->x = static_cast<float>(value->real) + 1;
            return true;
        });
        AddBuiltinVariable("y", [](CInstance* instance, int32_t, ScriptValue* out) {
            SetReal(out, instance->y + 50);
            return true;
        }, nullptr);
        BuiltinVariable_MarkFirstGlobal();
    }

    struct Outcome {
        std::vector<std::string> shown;
        bool error = false;
        bool operator==(const Outcome&) const = default;
    };

    // The unit in the fast loop, then in the stepping loop, prepare run before each
    // (with a locals object when asked, as an event's run may have). The two outcomes
    // must agree; the fast one is answered.
    template <class Prepare>
    Outcome RunBoth(const Words& words, CInstance* self, const std::string& what, Prepare prepare,
                    bool withLocals = false)
    {
        Outcome outcomes[2];
        for (const bool fast : {true, false}) {
            prepare();
            Shown().clear();
            ErrorState.errorRaised = false;
            Unit unit = MakeUnit(words);
            QZObjectBase* locals = withLocals ? CreateLocalsObject(kLocalSlots) : nullptr;
            VMDebuggerPresent = !fast;
            VM_Execute(unit.get(), self, self, nullptr, locals, 0, nullptr, 0, nullptr);
            VMDebuggerPresent = false;
            if (locals)
                FreeObject(locals, false);
            outcomes[fast ? 0 : 1] = {Shown(), ErrorState.errorRaised};
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << what << ": the fast form and the general routine differ";
        return outcomes[0];
    }
    Outcome RunBoth(const Words& words, CInstance* self, const std::string& what)
    {
        return RunBoth(words, self, what, [] {});
    }

    static constexpr int32_t kObject = 1;
    static constexpr int32_t kLocalSlots = 4;
};

} // namespace vmtest
