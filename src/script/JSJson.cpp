// The JSON object: parse through json-c's tokener into script objects and arrays,
// stringify through the engine's value-to-JSON conversion and json-c's writer,
// its doubles in the engine's fixed six-decimal form.
#include "JSJson.h"

#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSIntrinsics.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ScriptConvert.h"

#include <json-c/json.h>
#include <json-c/printbuf.h>

#include <cmath>
#include <cstdio>
#include <cstring>

JSJsonHookTable JSJsonHooks;

namespace {

// "%lf" of the largest double needs 317 characters; json-c's own double writer
// would cut it at 127.
int WriteFixedDouble(json_object* json, printbuf* out, int, int)
{
    const double x = json_object_get_double(json);
    char text[400];
    // JSON has no word for NaN or infinity: null is what every reader accepts.
    if (!std::isfinite(x))
        std::snprintf(text, sizeof text, "null");
    else
        std::snprintf(text, sizeof text, "%lf", x);
    return printbuf_memappend(out, text, static_cast<int>(std::strlen(text)));
}

// Only this tree's doubles change their form: json_encode keeps json-c's.
void UseFixedDoubles(json_object* json)
{
    switch (json_object_get_type(json)) {
    case json_type_double:
        json_object_set_serializer(json, &WriteFixedDouble, nullptr, nullptr);
        break;
    case json_type_array:
        for (size_t i = 0; i < json_object_array_length(json); ++i)
            UseFixedDoubles(json_object_array_get_idx(json, i));
        break;
    case json_type_object: {
        json_object_object_foreach(json, name, member)
        {
            (void)name;
            UseFixedDoubles(member);
        }
        break;
    }
    default:
        break;
    }
}

void ObjectToValue(json_object* json, ScriptValue* out)
{
    JS_NewObjectValue(out);
    QZObjectBase* object = out->obj;
    GCContextHold owner(object);
    json_object_object_foreach(json, name, member)
    {
        ScriptValue value;
        SetUndefined(&value);
        JSON_ToValue(member, &value);
        object->AddValue(name, &value, kAttrAll);
        ReleaseValue(&value);
    }
}

void ArrayToValue(json_object* json, ScriptValue* out)
{
    const auto length = static_cast<int32_t>(json_object_array_length(json));
    JS_CreateArrayObject(out, nullptr, nullptr, length, nullptr);
    QZObjectBase* store = JS_ElementStoreOf(out->obj);
    store->slotCount = length;
    GCContextHold owner(store);
    for (int32_t i = 0; i < length; ++i) {
        ScriptValue* cell = JS_ElementStoreCell(store, i);
        SetUndefined(cell);
        JSON_ToValue(json_object_array_get_idx(json, static_cast<size_t>(i)), cell);
        // Enumerable as a literal's elements are: hidden ones would vanish from
        // for-in and from a second stringify.
        cell->flags = (cell->flags & ~kAttrMask) | kAttrAll;
    }
}

} // namespace

void JSON_ToValue(json_object* json, ScriptValue* out)
{
    switch (json_object_get_type(json)) {
    case json_type_object:
        ObjectToValue(json, out);
        break;
    case json_type_array:
        ArrayToValue(json, out);
        break;
    case json_type_null:
    case json_type_boolean:
    case json_type_double:
    case json_type_int:
    case json_type_string:
        if (JSJsonHooks.scalarToValue)
            JSJsonHooks.scalarToValue(json, out);
        else
            SetUndefined(out);
        break;
    default:
        break;
    }
}

void JSON_parse(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue missing;
    SetUndefined(&missing);
    ScriptValue text;
    SetUnset(&text);
    const int32_t status = F_JS_ToString(&text, count > 0 ? &arguments[0] : &missing);
    // A toString that throws outside the interpreter still answers a value.
    if (status != kConvertDone || JSException.pending) {
        ReleaseValue(&text);
        if (status == kConvertFailed && !JSException.pending)
            JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* input = ValueStringOrEmpty(&text);
    const size_t length = std::strlen(input);
    json_tokener* tokener = json_tokener_new();
    // The terminator goes in too: without it a text that is one number or word
    // ("3", "true") never ends for the tokener.
    json_object* json = json_tokener_parse_ex(tokener, input, static_cast<int>(length + 1));
    const size_t stopped = json_tokener_get_parse_end(tokener);
    const bool failed = json_tokener_get_error(tokener) != json_tokener_success;
    json_tokener_free(tokener);
    ReleaseValue(&text);
    if (stopped < length) {
        char message[96];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      static_cast<int>(stopped));
        json_object_put(json);
        JS_ThrowSyntaxError(message);
        return;
    }
    if (failed || !json) {
        json_object_put(json);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    ReleaseValue(result);
    SetUndefined(result);
    JSON_ToValue(json, result);
    json_object_put(json);
}

void JSON_stringify(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue missing;
    SetUndefined(&missing);
    JSJsonWalk walk = JSJsonWalk::complete;
    json_object* json =
        JSJsonHooks.valueToJSON ? JSJsonHooks.valueToJSON(count > 0 ? &arguments[0] : &missing, &walk) : nullptr;
    if (walk != JSJsonWalk::complete) {
        json_object_put(json);
        if (walk == JSJsonWalk::cyclic)
            JS_ThrowTypeError("JSON.stringify - cyclic object value");
        else
            JS_ThrowRangeError("JSON.stringify - the value repeats too much shared data");
        return;
    }
    UseFixedDoubles(json);
    ReleaseValue(result);
    MakeStringValue(result, json_object_to_json_string_ext(json, JSON_C_TO_STRING_SPACED));
    json_object_put(json);
}

void JS_JSON_Init()
{
    QZObjectBase* json = JS_NewObject();
    json->className = "JSON";
    JS_DefineNativeMethod(json, "parse", &JSON_parse, 0, kAttrHidden);
    JS_DefineNativeMethod(json, "stringify", &JSON_stringify, 0, kAttrHidden);
    JS_DefineGlobal("JSON", json, 0);
}
