// The arguments object of a call: "length", "callee" and an element store whose
// cells the index names reach.
#include "GarbageCollector.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "ObjectAlloc.h"

namespace {

// The function's "length" when it is a number above count, else count.
int32_t ElementCount(CScriptRef* function, int32_t count)
{
    ScriptValue length;
    JS_Object_Get(function, &length, "length");
    double declared = 0;
    if (ValueKindOf(&length) == VALUE_NUMBER)
        declared = length.real;
    else if (ValueKindOf(&length) == VALUE_INT32)
        declared = length.v32;
    if (!(declared > count) || declared > 65535)
        return count;
    return static_cast<int32_t>(declared);
}

} // namespace

void JS_CreateArgumentsObject(ScriptValue* result, CScriptRef* function, int32_t count, ScriptValue* arguments,
                              bool noCallee)
{
    JS_NewObjectValue(result);
    QZObjectBase* object = result->obj;
    GCContextHold owner(object);
    object->className = "Arguments";
    object->getOwnProperty = &JS_Arguments_GetOwnProperty;
    object->AddInt("length", count, kAttrHidden);

    const int32_t n = ElementCount(function, count);
    QZObjectBase* store = AllocObjectBase(n, VALUE_UNDEFINED, false);
    JS_SetInternalObject(object, kElementStoreSlot, store, VALUE_OBJECT, 0);
    {
        GCContextHold storeOwner(store);
        for (int32_t i = count - 1; i >= 0; --i) {
            ScriptValue* cell = JS_ElementStoreCell(store, i);
            CopyValue(cell, &arguments[i]);
            cell->flags = (arguments[i].flags & ~kAttrMask) | kAttrAll;
        }
    }
    if (!noCallee) {
        ScriptValue callee;
        SetObjectValue(&callee, function);
        callee.flags = kAttrHidden;
        JS_Object_DefineOwn(object, "callee", &callee, false);
    }
}

// Index names read the element as it stands, without a reference, as every own
// property read does.
void JS_Arguments_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name)
{
    int64_t index = 0;
    if (JS_NameIsIndex(name, true, &index)) {
        QZObjectBase* store = JS_ElementStoreOf(object);
        if (store && index < JS_ElementStoreLength(store)) {
            *out = *JS_ElementStoreCell(store, static_cast<int32_t>(index));
            return;
        }
    }
    JS_Object_GetOwnProperty(object, out, name);
}
