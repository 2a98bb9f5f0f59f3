// Registration of the argument, special-value, event-context and engine-value
// built-in variables; each adds its rows to the built-in variable table.
#pragma once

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
