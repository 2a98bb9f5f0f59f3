// Helpers for the script interface tests: a fixture that leaves every table of
// the interface empty, and hooks restored after each test.
#pragma once

#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeTable.h"
#include "CodeVariable.h"
#include "CompiledCode.h"
#include "GameHeader.h"
#include "InterfaceHooks.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

// A built-in variable read or written whole, not one element of its array.
inline constexpr int32_t NI = kNoArrayIndex;

// Every table of the interface empty and every hook and switch at its default.
inline void ResetInterfaceTables()
{
    Code_FreeTable();
    Code_Function_Free();
    Code_Variable_Free();
    ClearBuiltinVariables();
    CompiledCode_Install(nullptr);
    InterfaceHooks = InterfaceHookTable{};
    for (int32_t g = 0; g < kBuiltinGroupCount; ++g)
        BuiltinGroup_Install(static_cast<BuiltinGroup>(g), nullptr);
    for (int32_t g = 0; g < kBuiltinVariableGroupCount; ++g)
        BuiltinVariableGroup_Install(static_cast<BuiltinVariableGroup>(g), nullptr);
    BuiltinGroups_SetLog(nullptr);
    CodeOldExec = false;
    Format2Game = false;
    NewCodeLayout = true;
    GameHeader.collectorEnabled = false;
}

class InterfaceTest : public testing::Test {
protected:
    void SetUp() override { ResetInterfaceTables(); }
    void TearDown() override { ResetInterfaceTables(); }
};

inline void NoOpBuiltin(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}
// A built-in variable's getter and setter that do nothing.
inline bool NoOpGetter(CInstance*, int32_t, ScriptValue*) { return true; }
inline bool NoOpSetter(CInstance*, int32_t, ScriptValue*) { return true; }
