// Calling registered built-ins by name from a test, as compiled code calls them.
#pragma once

#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "RefString.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace worldtest {

// An argument: a number or a text, released with the argument.
struct Arg {
    Arg(double number) { SetReal(&v, number); }
    Arg(int number) { SetReal(&v, number); }
    Arg(const char* text) { MakeStringValue(&v, text); }
    Arg(const Arg& other) { CopyValue(&v, &other.v); }
    Arg& operator=(const Arg&) = delete;
    ~Arg()
    {
        if (IsReleasingKind(v.kind))
            FreeValuePayload(&v);
    }
    ScriptValue v{};
};

// The built-in's result; a failure when it is not registered.
inline ScriptValue CallBuiltinWithOther(const char* name, CInstance* self, CInstance* other,
                                        std::vector<Arg> arguments = {})
{
    ScriptValue result;
    SetUndefined(&result);
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) {
        ADD_FAILURE() << name << " is not registered";
        return result;
    }
    std::vector<ScriptValue*> pointers;
    for (Arg& argument : arguments)
        pointers.push_back(&argument.v);
    CallBuiltinByIndex(self, other, &result, static_cast<int32_t>(pointers.size()), index, pointers.data());
    return result;
}

// The built-in's result with self and other both self.
inline ScriptValue CallBuiltin(const char* name, CInstance* self, std::vector<Arg> arguments = {})
{
    return CallBuiltinWithOther(name, self, self, std::move(arguments));
}

inline double CallNumber(const char* name, CInstance* self, std::vector<Arg> arguments = {})
{
    const ScriptValue result = CallBuiltin(name, self, std::move(arguments));
    EXPECT_EQ(ValueKindOf(&result), static_cast<uint32_t>(VALUE_NUMBER)) << name;
    return result.real;
}

} // namespace worldtest
