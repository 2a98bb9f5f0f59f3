// The hooks' storage and their defaults.
#include "ValueHooks.h"

#include "RuntimeError.h"

#include <cstdarg>
#include <cstdio>

// Keeps the routines that higher layers install and forwards calls to them, or falls back to a
// default while a pointer is null. The write barrier is visible to other files so that object
// copies can test it without a call; the other four pointers are reached only through the
// functions here. Errors are formatted first, then go either to the handler or to the run-time
// error path.
ValueBarrierFn g_ValueWriteBarrier = nullptr;

namespace {

ValueErrorFn g_errorHandler = nullptr;
ValueCallableFn g_callableTest = nullptr;
ValueObjectToPrimitiveFn g_objectToPrimitive = nullptr;
ValueObjectToTextFn g_objectToText = nullptr;

} // namespace

void ValueHooks_SetErrorHandler(ValueErrorFn handler)
{
    g_errorHandler = handler;
}

void ValueHooks_SetWriteBarrier(ValueBarrierFn barrier)
{
    g_ValueWriteBarrier = barrier;
}

void ValueHooks_SetCallableTest(ValueCallableFn test)
{
    g_callableTest = test;
}

void ValueHooks_SetObjectConversions(ValueObjectToPrimitiveFn toPrimitive, ValueObjectToTextFn toText)
{
    // Both are replaced together, so passing null for one switches that conversion off.
    g_objectToPrimitive = toPrimitive;
    g_objectToText = toText;
}

void Value_RaiseError(const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_errorHandler) {
        g_errorHandler(message);
        // Control goes back to the raising code when the handler returns, so callers must carry on
        // with a valid fallback.
        return;
    }
    // Passed as an argument, not as the format, because the finished text may itself contain
    // percent signs.
    RaiseRuntimeError("%s", message);
}

bool Value_IsCallableObject(const QZObjectBase* object)
{
    return object && g_callableTest && g_callableTest(object);
}

int32_t Value_ObjectToPrimitive(ScriptValue* result, const ScriptValue* object, int32_t hint)
{
    // Without a hook, result is not written, so callers must check the status before reading it.
    return g_objectToPrimitive ? g_objectToPrimitive(result, object, hint) : 1;
}

bool Value_ObjectToText(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result)
{
    return object && g_objectToText && g_objectToText(object, mark, renderStart, result);
}
