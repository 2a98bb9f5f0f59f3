// The pending exception, the throw, error objects and the throwers. No interpreter
// state exists while compiled code runs, so every throw ends in the report.
#include "JSException.h"

#include "ArgGetters.h"
#include "CodeRuntime.h"
#include "CodeVariable.h"
#include "GarbageCollector.h"
#include "JSObject.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "VMSupport.h"
#include "ScriptConvert.h"

#include <string>

JSExceptionState JSException;
VMFrame* VMCurrentState = nullptr;

namespace {

const char* const kErrorNames[JS_ERROR_TYPE_COUNT] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};

// The exception's "callstack" text when it is an object that has one.
const char* CallStackOf(const ScriptValue* exception)
{
    if (!IsObjectValue(exception) || !exception->obj->HasVariable("callstack"))
        return "NO CALLSTACK";
    const int32_t id = Code_Variable_FindInstanceSlot("callstack");
    const ScriptValue* cell = id >= 0 && exception->obj->slotMap ? exception->obj->slotMap->FindValue(id) : nullptr;
    return cell ? ValueStringOrEmpty(cell) : "NO CALLSTACK";
}

// An own string property of an object, read without running any code.
const char* OwnText(const ScriptValue* object, const char* name)
{
    if (!IsObjectValue(object) || !object->obj->HasVariable(name))
        return nullptr;
    const int32_t id = Code_Variable_FindInstanceSlot(name);
    const ScriptValue* cell = id >= 0 && object->obj->slotMap ? object->obj->slotMap->FindValue(id) : nullptr;
    return cell && ValueKindOf(cell) == VALUE_STRING ? ValueStringOrEmpty(cell) : nullptr;
}

// What the report names an uncaught exception by: its conversion to a string,
// made with the exception set aside (the error toString does not run while one
// is pending). An error that cannot convert (a game without the script runtime
// has no error prototypes) is named by its own name and message.
std::string UncaughtText()
{
    ScriptValue exception = JSException.value;
    SetUndefined(&JSException.value);
    JSException.pending = false;
    ScriptValue text;
    SetUnset(&text);
    const int32_t status = F_JS_ToString(&text, &exception);
    const bool threw = JSException.pending;
    // Whatever the conversion threw goes; the exception stays the uncaught one.
    ReleaseValue(&JSException.value);
    JSException.value = exception;
    JSException.pending = true;
    JSException.unwinding = false;
    JSException.catching = nullptr;

    std::string out;
    if (status == kConvertDone && !threw && ValueKindOf(&text) == VALUE_STRING) {
        out = ValueStringOrEmpty(&text);
    } else {
        const char* name = OwnText(&exception, "name");
        const char* message = OwnText(&exception, "message");
        if (name && message && *message)
            out = std::string(name) + ": " + message;
        else if (name || message)
            out = name ? name : message;
        else
            out = "<an exception that does not convert to a string>";
    }
    if (ValueKindOf(&text) == VALUE_STRING)
        ReleaseValue(&text);
    return out;
}

bool g_reporting = false;

void ThrowError(JSErrorType type, const char* message)
{
    ScriptValue text;
    MakeStringValue(&text, message);
    ScriptValue error;
    SetUnset(&error);
    JS_CreateErrorObject(type, &error, 1, &text);
    JS_Throw(&error);
    ReleaseValue(&text);
    ReleaseValue(&error);
}

} // namespace

bool VM_CallerStops()
{
    return JSException.pending || VM_QuitUnwinding();
}

namespace {

// An exception a handler of another run took: that run resumes at its handler when
// control comes back to it, and takes the exception there. Code that runs
// meanwhile (another run's) cannot finish it, or that run would go on at its
// handler without the exception.
bool HeadedElsewhere()
{
    return JSException.pending && JSException.catching && JSException.catching != VMCurrentState;
}

} // namespace

void JS_Throw(const ScriptValue* value)
{
    ScriptValue copy;
    CopyValue(&copy, value);
    ReleaseValue(&JSException.value);
    JSException.value = copy;
    JSException.pending = true;
    JS_FindExceptionHandler();
}

JSHandlerRecord* JS_LiveHandler(const VMCallFrame* frame)
{
    JSHandlerRecord* handler = frame ? frame->handlers : nullptr;
    while (handler && handler->finallyRunning)
        handler = handler->previous;
    return handler;
}

void JS_EnterFinally(VMCallFrame* frame)
{
    JSHandlerRecord* handler = frame ? frame->handlers : nullptr;
    if (!handler || handler->catchOffset != -1 || handler->finallyRunning)
        return;
    handler->finallyRunning = true;
    CopyValue(&handler->owed, &JSException.value);
}

void JS_FreeHandlerRecord(JSHandlerRecord* handler)
{
    if (!handler)
        return;
    if (handler->finallyRunning)
        ReleaseValue(&handler->owed);
    MEM_FREE(handler);
}

namespace {

void DropRethrow()
{
    if (JSException.rethrowSet)
        ReleaseValue(&JSException.rethrow);
    JSException.rethrowSet = false;
    JSException.rethrowRun = nullptr;
}

} // namespace

void JS_EndRun(const VMFrame* run)
{
    if (JSException.rethrowSet && JSException.rethrowRun == run)
        DropRethrow();
}

void JS_FindExceptionHandler()
{
    bool found = false;
    for (VMFrame* run = VMCurrentState; run && !found; run = run->previous) {
        while (run->callDepth > 0 && run->frame && !JS_LiveHandler(run->frame)) {
            JSException.lastPopped = run->frame;
            run->frame = run->frame->previous;
            --run->callDepth;
        }
        JSException.unwinding = true;
        const JSHandlerRecord* handler = JS_LiveHandler(run->frame);
        if (!handler)
            continue;
        const int32_t target = handler->catchOffset != -1 ? handler->catchOffset : handler->finallyOffset;
        if (target == -1)
            continue;
        run->pc = target;
        const bool inside = run->code && target >= 0 && target % 4 == 0 && target <= run->codeSize - 4;
        run->instruction = inside ? run->code[target / 4] : 0;
        JSException.catching = run;
        found = true;
    }
    if (found)
        return;
    JSException.unwinding = false;
    // A conversion that throws while the report is made is not reported itself.
    if (g_reporting)
        return;
    g_reporting = true;
    const std::string text = UncaughtText();
    g_reporting = false;
    RaiseRuntimeError("Unable to find a handler for exception %s\n%s\n", text.c_str(),
                      CallStackOf(&JSException.value));
}

void JS_Builtin_Throw(ScriptValue*, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue missing;
    SetUndefined(&missing);
    JS_Throw(count > 0 ? &arguments[0] : &missing);
}

void JS_Builtin_TryHook(ScriptValue*, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    VMFrame* run = VMCurrentState;
    if (!run || !run->frame)
        return;
    DropRethrow();
    auto* handler = static_cast<JSHandlerRecord*>(MEM_ALLOC(sizeof(JSHandlerRecord)));
    handler->previous = run->frame->handlers;
    handler->catchOffset = count > 0 ? ArgAsInt32(arguments, 0) : -1;
    handler->finallyOffset = count > 1 ? ArgAsInt32(arguments, 1) : -1;
    handler->stackMark = -1;
    handler->self = nullptr;
    handler->other = nullptr;
    handler->finallyRunning = false;
    SetUndefined(&handler->owed);
    run->frame->handlers = handler;
}

void JS_Builtin_TryUnhook(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    VMFrame* run = VMCurrentState;
    if (!run || !run->frame || !run->frame->handlers)
        return;
    JSHandlerRecord* handler = run->frame->handlers;
    run->frame->handlers = handler->previous;
    DropRethrow();
    // The finally block that owed an exception ends: its finish_finally rethrows it.
    if (handler->finallyRunning) {
        JSException.rethrow = handler->owed;
        JSException.rethrowSet = true;
        JSException.rethrowRun = run;
        handler->finallyRunning = false;
    }
    JS_FreeHandlerRecord(handler);
}

void JS_Builtin_FinishCatch(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    if (HeadedElsewhere())
        return;
    JSException.pending = false;
    JSException.catching = nullptr;
    DropRethrow();
}

// A finally block entered by an exception ends by throwing it on to the next
// handler (or to the report). The result is a copy of the exception with its own
// reference: the call releases its result when an exception is pending, and the
// exception must keep its value whole for the catch that takes it.
void JS_Builtin_FinishFinally(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    if (HeadedElsewhere())
        return;
    if (JSException.rethrowSet && JSException.rethrowRun == VMCurrentState && !JSException.pending) {
        ReleaseValue(&JSException.value);
        JSException.value = JSException.rethrow;
        JSException.rethrowSet = false;
        JSException.rethrowRun = nullptr;
        SetUndefined(&JSException.rethrow);
        JSException.pending = true;
    }
    DropRethrow();
    if (!JSException.pending)
        return;
    JS_FindExceptionHandler();
    CopyValue(result, &JSException.value);
}

void JS_ClearException()
{
    JSException.pending = false;
    JSException.unwinding = false;
    JSException.catching = nullptr;
    ReleaseValue(&JSException.value);
    DropRethrow();
}

const char* JS_ErrorTypeName(JSErrorType type)
{
    return type >= 0 && type < JS_ERROR_TYPE_COUNT ? kErrorNames[type] : "Error";
}

void JS_CreateErrorObject(JSErrorType type, ScriptValue* result, int32_t count, ScriptValue* arguments)
{
    const char* message = count >= 1 ? ArgAsString(arguments, 0) : "";
    JS_NewObjectValue(result);
    QZObjectBase* error = result->obj;
    JS_SetPrototype(error, JSPrototypes.errors[type]);
    error->className = "Error";
    error->AddString("message", message, 0);
    error->AddString("name", JS_ErrorTypeName(type), 0);
    error->AddString("callstack", CallStackString(), 0);
    QZObjectBase* holder = JS_NewObject();
    holder->AddObject("constructor", error, kAttrHidden);
    JS_SetInternalObject(error, kPrototypeSlot, holder, VALUE_OBJECT, kAttrHidden);
}

void JS_Error_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_ERROR, result, count, arguments);
}

void JS_EvalError_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_EVAL_ERROR, result, count, arguments);
}

void JS_RangeError_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_RANGE_ERROR, result, count, arguments);
}

void JS_ReferenceError_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_REFERENCE_ERROR, result, count, arguments);
}

void JS_SyntaxError_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_SYNTAX_ERROR, result, count, arguments);
}

void JS_TypeError_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_TYPE_ERROR, result, count, arguments);
}

void JS_URIError_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateErrorObject(JS_URI_ERROR, result, count, arguments);
}

void JS_ThrowTypeErrorRoutine(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_ThrowTypeError("NoMessage");
}

void JS_ThrowRangeError(const char* message)
{
    ThrowError(JS_RANGE_ERROR, message);
}

void JS_ThrowReferenceError(const char* message)
{
    ThrowError(JS_REFERENCE_ERROR, message);
}

void JS_ThrowSyntaxError(const char* message)
{
    ThrowError(JS_SYNTAX_ERROR, message);
}

void JS_ThrowTypeError(const char* message)
{
    ThrowError(JS_TYPE_ERROR, message);
}
