// Built-ins called by an index looked up once: a look-up by name compares the
// name with every registered one, which costs more than most calls and fills
// libFuzzer's comparison tables with names.
#pragma once

#include "FuzzSupport.h"

#include "CodeFunction.h"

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
        return CallIndex(m_index, args, self);
    }

    // The result as a number, -1 for anything else; the value is released.
    double Number(const std::vector<Arg>& args = {}, CInstance* self = nullptr) const
    {
        return NumberOf((*this)(args, self));
    }

private:
    int32_t m_index = -1;
};

} // namespace fuzz
