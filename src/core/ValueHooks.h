// Where the script values reach subsystems built above them: the collector's write
// barrier, the object base's callable test and the script runtime's conversions of
// objects. Each owner installs its routine at start-up; until then the defaults
// below apply. Raised errors take the run-time error path unless a handler is set.
#pragma once

#include <cstdint>

class QZObjectBase;
struct ScriptValue;

// Receives a raised run-time error's text (already formatted, at most 1023 bytes)
// in place of the run-time error path (RaiseRuntimeError). Null restores that path.
using ValueErrorFn = void (*)(const char* message);
// Called for every object value copied, with the object (never null); the
// collector pairs it with its current owner context. None: objects are not collected.
using ValueBarrierFn = void (*)(QZObjectBase* child);
// Answers whether an object is callable, so that its value is named "method".
using ValueCallableFn = bool (*)(const QZObjectBase* object);

// ToPrimitive of an object value with a hint (0 number, 1 string, other: none):
// writes the primitive into result and answers the conversion status (0 done,
// 1 not convertible, 2 a script exception is pending). None: status 1.
using ValueObjectToPrimitiveFn = int32_t (*)(ScriptValue* result, const ScriptValue* object, int32_t hint);
// The text form of an object: when the object's rendering mark is below
// renderStart, sets it to mark, calls the object's toString and answers true with
// the string in result (which the caller releases). None: objects render as nothing.
using ValueObjectToTextFn = bool (*)(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result);

void ValueHooks_SetErrorHandler(ValueErrorFn handler);
void ValueHooks_SetWriteBarrier(ValueBarrierFn barrier);
void ValueHooks_SetCallableTest(ValueCallableFn test);
void ValueHooks_SetObjectConversions(ValueObjectToPrimitiveFn toPrimitive, ValueObjectToTextFn toText);

// Formats the message (cut at 1023 bytes) and raises it.
void Value_RaiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool Value_IsCallableObject(const QZObjectBase* object);
int32_t Value_ObjectToPrimitive(ScriptValue* result, const ScriptValue* object, int32_t hint);
bool Value_ObjectToText(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result);

// Read inline by every object copy.
extern ValueBarrierFn g_ValueWriteBarrier;
