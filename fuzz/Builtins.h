// Built-ins called by an index looked up once: a look-up by name compares the
// name with every registered one, which costs more than most calls and fills
// libFuzzer's comparison tables with names.
#pragma once

#include "FuzzSupport.h"

#include "BuiltinCall.h"
#include "CallRunner.h"
#include "CodeFunction.h"
#include "ScratchText.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

class Builtin {
public:
    explicit Builtin(const char* name)
    {
        if (!Code_Function_Find(name, &m_index)) {
            std::fprintf(stderr, "fuzz: no built-in %s\n", name);
            std::abort();
        }
    }

    // As fuzz::Call, with self and other the instance given.
    ScriptValue operator()(const std::vector<Arg>& args = {}, CInstance* self = nullptr) const
    {
        std::vector<ScriptValue> values(args.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < args.size(); ++i) {
            if (const double* number = std::get_if<double>(&args[i]))
                SetReal(&values[i], *number);
            else
                MakeStringValue(&values[i], std::get<std::string>(args[i]).c_str());
            pointers.push_back(&values[i]);
        }
        ScriptValue result;
        SetUndefined(&result);
        CallBuiltinByIndex(self, self, &result, static_cast<int32_t>(args.size()), m_index, pointers.data());
        for (ScriptValue& value : values)
            Release(&value);
        (void)CallRunner_TakeRaised();
        ScratchText_Reset();
        return result;
    }

    // The result as a number, -1 for anything else; the value is released.
    double Number(const std::vector<Arg>& args = {}, CInstance* self = nullptr) const
    {
        ScriptValue result = (*this)(args, self);
        const double number = result.kind == VALUE_NUMBER || result.kind == VALUE_BOOL ? result.real
                              : result.kind == VALUE_INT32                             ? result.v32
                              : result.kind == VALUE_INT64 ? static_cast<double>(result.v64)
                                                           : -1;
        Release(&result);
        return number;
    }

private:
    int32_t m_index = -1;
};

} // namespace fuzz
