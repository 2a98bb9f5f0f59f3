// Registration of the argument, special-value, event-context and engine-value
// built-in variables; each adds its rows to the built-in variable table.
#pragma once

#include "BuiltinVariables.h"

#include <cstdint>

// The getters of argument0 .. argument15. The interpreter compares a table entry
// with them to read a number argument without the call while the entry holds one.
constexpr int32_t kArgumentVariableCount = 16;
extern const BuiltinVariableAccessor ArgumentVariable_Getters[kArgumentVariableCount];

// argument_relative, argument, argument0 .. argument15, argument_count,
// debug_mode, pointer_invalid, pointer_null, undefined, NaN, infinity.
void ArgumentVariables_RegisterArguments();
// event_type, event_number, event_object, event_action, secure_mode,
// error_occurred, error_last, application_surface, font_texture_page_size.
void ArgumentVariables_RegisterEventContext();
// async_load, event_data.
void ArgumentVariables_RegisterEventData();
// display_aa, delta_time, webgl_enabled.
void ArgumentVariables_RegisterEngine();
