// Where the script values reach subsystems built above them: the run-time error
// path, the collector's write barrier and the object base's callable test. Each
// owner installs its routine at start-up; until then the defaults below apply.
#pragma once

class QZObjectBase;

// Receives a raised run-time error's text (already formatted, at most 1023 bytes).
// It returns only while errors are being caught. Without a handler a raise writes
// the text to standard error and ends the process with exit code 1.
using ValueErrorFn = void (*)(const char* message);
// Called for every object value copied, with the object (never null); the
// collector pairs it with its current owner context. None: objects are not collected.
using ValueBarrierFn = void (*)(QZObjectBase* child);
// Answers whether an object is callable, so that its value is named "method".
using ValueCallableFn = bool (*)(const QZObjectBase* object);

void ValueHooks_SetErrorHandler(ValueErrorFn handler);
void ValueHooks_SetWriteBarrier(ValueBarrierFn barrier);
void ValueHooks_SetCallableTest(ValueCallableFn test);

// Formats the message (cut at 1023 bytes) and raises it.
void Value_RaiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool Value_IsCallableObject(const QZObjectBase* object);

// Read inline by every object copy.
extern ValueBarrierFn g_ValueWriteBarrier;
