// The buffer built-ins of asynchronous saves and loads and their groups.
#pragma once

#include "BuiltinFunction.h"
#include "ScriptValue.h"

#include <cstdint>

#define BUFFER_BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

BUFFER_BUILTIN(F_BufferSaveAsync);
BUFFER_BUILTIN(F_BufferLoadAsync);
BUFFER_BUILTIN(F_BufferAsyncGroupBegin);
BUFFER_BUILTIN(F_BufferAsyncGroupEnd);
BUFFER_BUILTIN(F_BufferAsyncGroupOption);

// Shutdown: pending entries dropped (their holds released), the group closed.
void BufferAsync_Reset();
