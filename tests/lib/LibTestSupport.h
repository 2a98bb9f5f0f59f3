// Calling the library's built-ins by name in tests: the maths group registered
// into an empty table, raised messages recorded instead of ending the process,
// and results described as short texts that tables compare.
#pragma once

#include "ArgGetters.h"
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "LibBuiltins.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace libtest {

// An argument value the test owns.
class Arg {
public:
    Arg(double real) { SetReal(&m_value, real); }
    Arg(int real) { SetReal(&m_value, real); }
    Arg(const char* text) { MakeStringValue(&m_value, text); }
    Arg(const std::string& text) { MakeStringValue(&m_value, text.c_str()); }
    Arg(const ScriptValue& value) { CopyValue(&m_value, &value); }
    Arg(const Arg& other) { CopyValue(&m_value, &other.m_value); }
    Arg& operator=(const Arg&) = delete;
    ~Arg()
    {
        if (IsReleasingKind(m_value.kind))
            FreeValuePayload(&m_value);
    }
    ScriptValue* Value() { return &m_value; }
    const ScriptValue* Value() const { return &m_value; }

private:
    ScriptValue m_value{};
};

inline Arg Int32(int32_t v)
{
    ScriptValue value{};
    value.v32 = v;
    value.kind = VALUE_INT32;
    return Arg(value);
}
inline Arg Int64(int64_t v)
{
    ScriptValue value{};
    value.v64 = v;
    value.kind = VALUE_INT64;
    return Arg(value);
}
inline Arg Bool(bool v)
{
    ScriptValue value{};
    value.real = v ? 1 : 0;
    value.kind = VALUE_BOOL;
    return Arg(value);
}
inline Arg Undefined()
{
    ScriptValue value{};
    SetUndefined(&value);
    return Arg(value);
}
inline Arg Unset()
{
    ScriptValue value{};
    SetUnset(&value);
    return Arg(value);
}

// The first message raised since the last Call.
inline std::string& Raised()
{
    static std::string message;
    return message;
}

inline bool RecordRaise(const char* message)
{
    if (Raised().empty())
        Raised() = message ? message : "";
    return true;
}

// "real 3", "string \"ab\"", "bool 1", "int64 5", "int32 5", "ptr 0xff", "undefined",
// "array [[real 1,real 2]]"; or "error <message>" when the call raised.
inline std::string Describe(const ScriptValue* value)
{
    char text[128];
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        if (std::isnan(value->real))
            return "real NaN";
        std::snprintf(text, sizeof text, "real %.17g", value->real);
        return text;
    case VALUE_STRING:
        return std::string("string \"") + ValueStringOrEmpty(value) + "\"";
    case VALUE_BOOL:
        return value->real != 0 ? "bool 1" : "bool 0";
    case VALUE_INT32:
        return "int32 " + std::to_string(value->v32);
    case VALUE_INT64:
        return "int64 " + std::to_string(value->v64);
    case VALUE_PTR:
        std::snprintf(text, sizeof text, "ptr 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(value->ptr));
        return text;
    case VALUE_UNDEFINED:
        return "undefined";
    case VALUE_ARRAY: {
        std::string out = "array [";
        const RefArray* array = value->arr;
        for (int32_t r = 0; array && r < array->rowCount; ++r) {
            out += r ? ",[" : "[";
            for (int32_t i = 0; i < array->rows[r].length; ++i)
                out += (i ? "," : "") + Describe(&array->rows[r].elements[i]);
            out += "]";
        }
        return out + "]";
    }
    default:
        return std::string("kind ") + ValueKindName(value);
    }
}

class LibTest : public testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Free();
        RegisterMathBuiltins();
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        ErrorHooks.raiseHandler = RecordRaise;
        Raised().clear();
    }
    void TearDown() override
    {
        ErrorHooks.raiseHandler = nullptr;
        RunnerHeadless = m_headless;
        Code_Function_Free();
        ScratchText_Reset();
    }

    // Calls the built-in and answers the description of its result (or the error).
    std::string Call(const char* name, std::vector<Arg> args = {})
    {
        ScriptValue result{};
        SetUndefined(&result);
        const std::string description = CallInto(&result, name, args);
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        return description;
    }

    // The same, leaving the result in result (which holds nothing on entry).
    std::string CallInto(ScriptValue* result, const char* name, std::vector<Arg>& args)
    {
        int32_t id = -1;
        if (!Code_Function_Find(name, &id))
            return std::string("no built-in ") + name;
        std::vector<ScriptValue*> pointers;
        for (Arg& arg : args)
            pointers.push_back(arg.Value());
        Raised().clear();
        CallBuiltinByIndex(nullptr, nullptr, result, static_cast<int32_t>(args.size()), id, pointers.data());
        ScratchText_Reset();
        if (!Raised().empty())
            return "error " + Raised();
        return Describe(result);
    }

    // The last non-fatal report's text, "" when none was shown.
    static std::string LastReport()
    {
        return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
    }

private:
    bool m_headless = false;
};

struct CallCase {
    const char* name;
    std::vector<Arg> args;
    std::string expected;
};

} // namespace libtest
