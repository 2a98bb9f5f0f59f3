// The queue of script calls from platform back ends, run once a frame.
#include "PlatformCallbacks.h"

#include "DoubleToInteger.h"
#include "DsEventMaps.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "ScriptValue.h"

#include <vector>

namespace {

int32_t g_queue = -1;

void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

// The next value when it is a number; false (the value dropped) otherwise.
bool DequeueNumber(double* out)
{
    ScriptValue value;
    SetUndefined(&value);
    DsQueue_Dequeue(g_queue, &value);
    const bool number = ValueKindOf(&value) == VALUE_NUMBER;
    if (number)
        *out = value.real;
    Release(&value);
    return number;
}

void RunOne(int32_t script)
{
    double count = 0.0;
    if (!DequeueNumber(&count) || !(count > 0.0))
        count = 0.0;
    // No more arguments than the queue still holds.
    const int32_t held = DsQueue_Size(g_queue);
    const int32_t n = count < held ? DoubleToInt32Trunc(count) : held;
    std::vector<ScriptValue> arguments(static_cast<size_t>(n));
    for (ScriptValue& argument : arguments) {
        SetUndefined(&argument);
        DsQueue_Dequeue(g_queue, &argument);
    }
    ScriptValue result;
    SetUndefined(&result);
    const bool ran = Script_Perform(script, nullptr, nullptr, static_cast<int32_t>(arguments.size()), &result,
                                    arguments.data());
    if (!ran && Script_Exists(script))
        ShowRuntimeError(ErrorState.lastError ? ErrorState.lastError->text : "", false);
    // A script that could not start leaves its arguments here.
    for (ScriptValue& argument : arguments)
        Release(&argument);
    Release(&result);
}

} // namespace

Mutex& PlatformCallbacksMutex()
{
    static Mutex lock("comskzlcallbacks");
    return lock;
}

void PlatformCallbacks_SetQueue(int32_t queue)
{
    MutexHold hold(PlatformCallbacksMutex());
    g_queue = queue;
}

int32_t PlatformCallbacks_Queue()
{
    return g_queue;
}

void Platform_RunCallbacks()
{
    MutexHold hold(PlatformCallbacksMutex());
    if (g_queue < 0)
        return;
    while (DsQueue_Size(g_queue) > 0) {
        double script = -1.0;
        if (DequeueNumber(&script) && script >= 0.0)
            RunOne(DoubleToInt32Trunc(script));
    }
}
