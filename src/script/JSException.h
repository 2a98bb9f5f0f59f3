// Script exceptions: the pending exception, the throw and the handler search, the
// error objects and the throwers the runtime's routines use.
#pragma once

#include "JSRuntime.h"
#include "ScriptValue.h"

#include <cstdint>

class CInstance;
class QZObjectBase;

struct JSExceptionState {
    bool pending = false;   // thrown and not yet finished by a catch
    bool unwinding = false; // a handler was found and the interpreter resumes there
    ScriptValue value{0.0, 0, VALUE_UNDEFINED}; // owned
};
extern JSExceptionState JSException;

// Stores a copy of value as the exception, marks it pending and searches a handler.
void JS_Throw(const ScriptValue* value);
// Without an interpreter state to take it, the exception becomes the run-time error
// "Unable to find a handler for exception %s\n%s\n".
void JS_FindExceptionHandler();
// Drops the pending exception and its value (a catch boundary outside the script
// code, such as a tool's).
void JS_ClearException();

// An error object of a type into result: message from the first argument,
// attributes 0 on "message", "name" and "callstack".
void JS_CreateErrorObject(JSErrorType type, ScriptValue* result, int32_t count, ScriptValue* arguments);
const char* JS_ErrorTypeName(JSErrorType type);

// Each builds an error object of its type with the message and throws it; the
// caller ends its operation at once.
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowTypeError(const char* message);
