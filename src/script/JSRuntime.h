// The script runtime's shared prototypes, its start-up for games with the collector
// flag, and the routines it lends the layers below it through their hooks.
#pragma once

#include <cstdint>

class QZObjectBase;

// The error types in their fixed order.
enum JSErrorType : int32_t {
    JS_ERROR = 0,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_TYPE_COUNT,
};

// Null until the runtime starts (and always in a game without the collector flag).
struct JSPrototypeTable {
    QZObjectBase* object = nullptr;
    QZObjectBase* function = nullptr;
    // Made by their constructors' registrations; null until then.
    QZObjectBase* array = nullptr;
    QZObjectBase* boolean = nullptr;
    QZObjectBase* number = nullptr;
    QZObjectBase* string = nullptr;
    QZObjectBase* regexp = nullptr;
    QZObjectBase* errors[JS_ERROR_TYPE_COUNT] = {};
};
extern JSPrototypeTable JSPrototypes;

// The runtime's start-up: the standard constructors and their prototypes, made
// in a fixed order (Function first, so every later function object finds its
// prototype). Forgets what an earlier start-up made.
void JS_InitRuntime();
// Forgets the prototypes (the collector's shutdown frees the objects) and every
// cached slot id.
void JS_FreeRuntime();

// The slot id of "length", looked up once per run; -1 while the name is unknown.
int32_t JS_LengthSlot();

// Installs the runtime's routines into the core's and the interface's hooks;
// Script_Remove takes them out again.
void Script_Install();
void Script_Remove();
