// What the graphic families' built-in files share: the built-in signature and
// their name tables, registered in table order.
#pragma once

#include "CodeFunction.h"

#include <cstddef>
#include <cstdint>

struct ScriptValue;
class CInstance;

#define GRAPHIC_BUILTIN(name) \
    void name([[maybe_unused]] ScriptValue* result, [[maybe_unused]] CInstance* self,                   \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] ScriptValue* args)

struct GraphicRow {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

template <size_t N>
void Graphic_RegisterRows(const GraphicRow (&rows)[N])
{
    for (const GraphicRow& row : rows)
        Code_Function_Add(row.name, row.function, row.arguments);
}
