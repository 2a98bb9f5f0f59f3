// The hooks' storage and their defaults.
#include "ValueHooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

ValueBarrierFn g_ValueWriteBarrier = nullptr;

namespace {

ValueErrorFn g_errorHandler = nullptr;
ValueCallableFn g_callableTest = nullptr;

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

void Value_RaiseError(const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_errorHandler) {
        g_errorHandler(message);
        return;
    }
    std::fprintf(stderr, "FATAL ERROR: %s\n", message);
    std::fflush(stderr);
    std::exit(1);
}

bool Value_IsCallableObject(const QZObjectBase* object)
{
    return object && g_callableTest && g_callableTest(object);
}
