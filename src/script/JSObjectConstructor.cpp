// Object.prototype, the end of every prototype chain, and the Object constructor
// with its reflection functions.
#include "JSIntrinsics.h"

#include "JSFunction.h"
#include "JSObject.h"
#include "JSObjectReflect.h"
#include "JSRuntime.h"
#include "ObjectAlloc.h"

namespace {

// Builds the Object constructor together with the object that ends prototype chains, and publishes
// both as globals. JS_Object_Init makes the prototype first, links it and the constructor to each
// other, and then walks the two tables to attach the native routines declared in
// JSObjectReflect.h. A table row holds the script name, the routine and the length handed to
// JS_DefineNativeMethod.
struct MethodRow {
    const char* name;
    BuiltinFunction routine;
    int32_t length;
};

constexpr MethodRow kPrototypeMethods[] = {
    {"toString", &JS_ObjectProto_toString, 0},
    {"toLocaleString", &JS_ObjectProto_toLocaleString, 0},
    {"valueOf", &JS_ObjectProto_valueOf, 0},
    {"hasOwnProperty", &JS_ObjectProto_hasOwnProperty, 0},
    {"isPrototypeOf", &JS_ObjectProto_isPrototypeOf, 0},
    {"propertyIsEnumerable", &JS_ObjectProto_propertyIsEnumerable, 0},
};

constexpr MethodRow kConstructorFunctions[] = {
    {"getPrototypeOf", &JS_Object_getPrototypeOf, 1},
    {"getOwnPropertyDescriptor", &JS_Object_getOwnPropertyDescriptor, 2},
    {"getOwnPropertyNames", &JS_Object_getOwnPropertyNames, 1},
    {"create", &JS_Object_create, 2},
    {"defineProperty", &JS_Object_defineProperty, 3},
    {"defineProperties", &JS_Object_defineProperties, 2},
    {"seal", &JS_Object_seal, 1},
    {"freeze", &JS_Object_freeze, 1},
    {"preventExtensions", &JS_Object_preventExtensions, 1},
    {"isSealed", &JS_Object_isSealed, 1},
    {"isFrozen", &JS_Object_isFrozen, 1},
    {"isExtensible", &JS_Object_isExtensible, 1},
    {"keys", &JS_Object_keys, 1},
};

} // namespace

void JS_Object_Init()
{
    ScriptValue value;
    MakeObjectValue(&value);
    QZObjectBase* prototype = value.obj;
    // The null link is what stops chain walks such as the loop in JS_ObjectProto_isPrototypeOf.
    prototype->prototype = nullptr;
    prototype->className = "[[Object]]";

    ScriptValue made;
    CScriptRef* constructor = JS_MakeNativeFunction(&made, &JS_Object_Call, 0);
    JSObjectConstructor = constructor;
    prototype->AddObject("constructor", constructor, kAttrHidden);

    JS_SetDefaultHooks(prototype);
    JSPrototypes.object = prototype;
    JS_DefineGlobal("[[Object.prototype]]", prototype, 0);
    // If the function prototype exists by now it is chained to this object, so that functions
    // inherit these methods; otherwise the step is skipped.
    if (JSPrototypes.function)
        JS_SetPrototype(JSPrototypes.function, prototype);

    constructor->AddReal("length", 1, 0);
    for (const MethodRow& row : kPrototypeMethods)
        JS_DefineNativeMethod(prototype, row.name, row.routine, row.length, kAttrHidden);
    for (const MethodRow& row : kConstructorFunctions)
        JS_DefineNativeMethod(constructor, row.name, row.routine, row.length, kAttrHidden);

    // The routine given to JS_MakeNativeFunction serves a plain call of Object; construction goes
    // through this separate one.
    constructor->construct = &JS_Object_Construct;
    JS_SetInternalObject(constructor, kPrototypeSlot, prototype, VALUE_OBJECT, kAttrHidden);
    JS_DefineGlobal("Object", constructor, 0);
}
