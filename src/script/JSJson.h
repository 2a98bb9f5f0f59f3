// The JSON object over json-c, and the engine's value-to-JSON conversion it
// borrows from the built-in library above this layer.
#pragma once

#include "BuiltinFunction.h"

struct json_object;
struct ScriptValue;

// What a conversion of a value to json-c objects made of it.
enum class JSJsonWalk { complete, cyclic, tooLarge };

// Set by the program at start-up; while a field is null, JSON.stringify writes
// null and JSON.parse gives undefined in place of every scalar.
struct JSJsonHookTable {
    // A new json-c tree of the value (null writes as null), and whether the walk
    // met the value inside itself or repeated too much shared data.
    json_object* (*valueToJSON)(const ScriptValue* value, JSJsonWalk* walk) = nullptr;
    // null, a boolean, a double, an int or a string as a script value.
    void (*scalarToValue)(json_object* json, ScriptValue* out) = nullptr;
};
extern JSJsonHookTable JSJsonHooks;

void JSON_parse(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JSON_stringify(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
// out is storage that holds no value; it is left alone for a type it does not know.
void JSON_ToValue(json_object* json, ScriptValue* out);
