// What the small test games linked into the runner share: their compiled-code
// descriptor and calling a built-in by name from their events.
#pragma once

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "StackTrace.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testgame {

inline CompiledVariableRef* noVariables[] = {nullptr};
inline CompiledFunctionRef* noFunctions[] = {nullptr};
inline StackTraceFrame* stackTraceHead = nullptr;

// A game of code entries only, with `globalCount` global variables (null-terminated
// `variables`).
template <size_t N>
void FillDescriptor(CompiledCodeDescriptor* descriptor, CompiledCodeEntry (&code)[N],
                    CompiledVariableRef** variables = noVariables, int32_t globalCount = 0)
{
    descriptor->globalCount = globalCount;
    descriptor->instanceCount = 0;
    descriptor->codeCount = static_cast<int32_t>(N);
    descriptor->variables = variables;
    descriptor->functions = noFunctions;
    descriptor->code = code;
    descriptor->stackTraceHead = &stackTraceHead;
}

// A built-in's result as a number (a pointer's value as one too), -1 for anything
// else, undefined included; a string result's text in *textOut. The text argument,
// when given, comes first. An unknown name ends the program.
inline double Call(const char* name, std::vector<double> numbers = {}, const char* text = nullptr,
                   std::string* textOut = nullptr)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) {
        std::fprintf(stderr, "no built-in %s\n", name);
        std::abort();
    }
    std::vector<ScriptValue> args(numbers.size() + (text ? 1 : 0));
    size_t first = 0;
    if (text)
        MakeStringValue(&args[first++], text);
    for (size_t i = 0; i < numbers.size(); ++i)
        SetReal(&args[first + i], numbers[i]);
    std::vector<ScriptValue*> pointers;
    for (ScriptValue& arg : args)
        pointers.push_back(&arg);
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index, pointers.data());
    const double value = result.kind == VALUE_NUMBER ? result.real
                         : result.kind == VALUE_PTR  ? static_cast<double>(result.v64)
                                                     : -1;
    if (textOut && result.kind == VALUE_STRING && result.str && result.str->text)
        *textOut = result.str->text;
    FreeValuePayload(&result);
    for (ScriptValue& arg : args)
        FreeValuePayload(&arg);
    return value;
}

} // namespace testgame
