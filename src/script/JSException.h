// Script exceptions: the pending exception, the throw and the handler search, the
// error objects and the throwers the runtime's routines use.
#pragma once

#include "JSRuntime.h"
#include "ScriptValue.h"

#include <cstdint>

class CInstance;
class QZObjectBase;

// A try block's handler: code offsets of its catch and finally blocks (-1 none).
// The interpreter notes where its stack stood at the try (a distance below the
// stack block's end, -1 unknown) and self and other then: a catch resumes there.
// A finally block entered by an exception owes it: the handler search passes the
// record by while the block runs, and its unhook hands the exception on to the
// block's closing finish_finally.
struct JSHandlerRecord {
    JSHandlerRecord* previous;
    int32_t catchOffset;
    int32_t finallyOffset;
    intptr_t stackMark = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    bool finallyRunning = false;
    ScriptValue owed{0.0, 0, VALUE_UNDEFINED}; // owned while the finally block runs
};

// A script call nested in an interpreter run; its handlers form a stack.
struct VMCallFrame {
    VMCallFrame* previous = nullptr;
    JSHandlerRecord* handlers = nullptr;
};

// The state of one interpreter run, as far as the exceptions read and move it.
struct VMFrame {
    VMFrame* previous = nullptr;       // the outer run
    QZObjectBase* scope = nullptr;
    int32_t capturedScopes = 0;
    VMCallFrame* frame = nullptr;      // the current call frame
    int32_t callDepth = 0;
    int32_t pc = 0;                    // byte offset into the code
    uint32_t instruction = 0;
    const uint32_t* code = nullptr;
    int32_t codeSize = 0;              // bytes of code; a handler outside it is not read
};
// The innermost interpreter run; null while none is active (compiled code runs).
extern VMFrame* VMCurrentState;

struct JSExceptionState {
    bool pending = false;   // thrown and not yet finished by a catch
    bool unwinding = false; // a handler was found and the interpreter resumes there
    ScriptValue value{0.0, 0, VALUE_UNDEFINED}; // owned
    VMFrame* catching = nullptr;       // the run whose handler took the exception
    VMCallFrame* lastPopped = nullptr; // the last call frame the search popped
    // The exception a finally block owed, handed on by its unhook to the block's
    // finish_finally in the same run (owned while set).
    bool rethrowSet = false;
    ScriptValue rethrow{0.0, 0, VALUE_UNDEFINED};
    VMFrame* rethrowRun = nullptr;
};
extern JSExceptionState JSException;

// The code that called a built-in goes no further: an exception is on its way to
// its catch, or a quit a pump took is ending it. A built-in that walks several
// instances and runs their events stops at the first instance where this holds;
// the instances it has not reached keep their events (the game's end runs them).
bool VM_CallerStops();

// The top record of a call frame that can take an exception: records whose finally
// block runs are passed by.
JSHandlerRecord* JS_LiveHandler(const VMCallFrame* frame);
// Enters the finally block of the top record of the frame with the pending
// exception: the record owes it from now on, and the exception is no longer pending.
void JS_EnterFinally(VMCallFrame* frame);
// Frees a record taken off its frame, with the exception it owed.
void JS_FreeHandlerRecord(JSHandlerRecord* handler);
// A run ends: an exception handed on in it and never rethrown goes.
void JS_EndRun(const VMFrame* run);

// Stores a copy of value as the exception, marks it pending and searches a handler.
void JS_Throw(const ScriptValue* value);
// Walks the interpreter runs from the innermost, popping call frames without
// handlers, and resumes the first run with a usable handler at its catch (or
// finally) block. None found: the run-time error
// "Unable to find a handler for exception %s\n%s\n".
void JS_FindExceptionHandler();

// The five exception operations behind "@@throw@@", "@@try_hook@@",
// "@@try_unhook@@", "@@finish_catch@@" and "@@finish_finally@@".
void JS_Builtin_Throw(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_TryHook(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_TryUnhook(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                          ScriptValue* arguments);
void JS_Builtin_FinishCatch(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                            ScriptValue* arguments);
void JS_Builtin_FinishFinally(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                              ScriptValue* arguments);
// Drops the pending exception and its value (a catch boundary outside the script
// code, such as a tool's).
void JS_ClearException();

// An error object of a type into result: message from the first argument,
// attributes 0 on "message", "name" and "callstack".
void JS_CreateErrorObject(JSErrorType type, ScriptValue* result, int32_t count, ScriptValue* arguments);
const char* JS_ErrorTypeName(JSErrorType type);

// The error constructors' call and construct routine, one per type.
void JS_Error_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_EvalError_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                            ScriptValue* arguments);
void JS_RangeError_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                             ScriptValue* arguments);
void JS_ReferenceError_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                                 ScriptValue* arguments);
void JS_SyntaxError_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                              ScriptValue* arguments);
void JS_TypeError_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                            ScriptValue* arguments);
void JS_URIError_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                           ScriptValue* arguments);
// A native routine that throws TypeError "NoMessage" (poisoned accessors).
void JS_ThrowTypeErrorRoutine(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                              ScriptValue* arguments);

// Each builds an error object of its type with the message and throws it; the
// caller ends its operation at once.
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowTypeError(const char* message);
