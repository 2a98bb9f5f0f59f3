// Descriptor objects to and from the one-value descriptor form.
#include "JSPropertyDescriptor.h"

#include "JSConvert.h"
#include "JSObject.h"
#include "ScriptConvert.h"

namespace {

// Converts between descriptor objects as scripts write them and a single value whose flags hold
// the attributes. JS_ToPropertyDescriptor gathers the data value, then the attributes, then the
// accessor routines, and refuses a mix of data and accessor fields. JS_FromPropertyDescriptor goes
// the other way and builds a fresh object whose fields are themselves given full attributes.
struct AttributeField {
    const char* name;
    uint32_t bit;
};

constexpr AttributeField kAttributeFields[] = {
    {"enumerable", kAttrEnumerable},
    {"configurable", kAttrConfigurable},
    {"writable", kAttrWritable},
};

// An accessor field: callable or undefined, never beside a data field. An
// undefined routine leaves its slot unset.
bool ReadAccessorField(QZObjectBase* source, const char* name, int slot, bool isData, ScriptValue* out)
{
    ScriptValue routine;
    JS_Object_Get(source, &routine, name);
    if (IsUnsetValue(&routine))
        return true;
    const bool undefinedRoutine = ValueKindOf(&routine) == VALUE_UNDEFINED;
    // isData is set by a writable field as well as by a value, so { get: f, writable: false } is
    // refused. The test comes before out is touched.
    if ((!undefinedRoutine && !JS_IsCallable(&routine)) || isData)
        return false;
    // The first accessor field replaces the content of out with a holder; the second finds that
    // holder and adds its routine to it. The flags are carried across because the attribute bits
    // have already been gathered by then.
    if (!IsAccessorHolderValue(out)) {
        const uint32_t flags = out->flags;
        ReleaseValue(out);
        SetObjectValue(out, JS_NewAccessorHolder());
        out->flags = flags;
    }
    if (!undefinedRoutine)
        JS_SetInternalObject(out->obj, slot, routine.obj, VALUE_ACCESSOR, 0);
    return true;
}

void DefineField(QZObjectBase* object, const char* name, const ScriptValue* value)
{
    // Works on a copy, so the attributes of the described property stay on the caller's value and
    // do not become those of the field. They show up as separate boolean fields instead.
    ScriptValue field = *value;
    field.flags = (value->flags & ~kAttrMask) | kAttrAll;
    JS_Object_DefineOwn(object, name, &field, false);
}

void DefineBool(QZObjectBase* object, const char* name, bool on)
{
    ScriptValue value;
    value.real = on ? 1.0 : 0.0;
    value.flags = 0;
    value.kind = VALUE_BOOL;
    DefineField(object, name, &value);
}

// An absent routine reads as undefined, never as an object value without an object.
void DefineRoutine(QZObjectBase* object, const char* name, QZObjectBase* routine)
{
    ScriptValue value;
    if (routine)
        SetObjectValue(&value, routine);
    else
        SetUndefined(&value);
    DefineField(object, name, &value);
}

} // namespace

int32_t JS_ToPropertyDescriptor(ScriptValue* out, const ScriptValue* value)
{
    SetUndefined(out);
    if (!IsObjectValue(value))
        return 1;
    QZObjectBase* source = value->obj;
    bool isData = false;
    ScriptValue field;
    JS_Object_Get(source, &field, "value");
    if (!IsUnsetValue(&field)) {
        CopyValue(out, &field);
        // These flags belong to the "value" field of the descriptor object, not to the property
        // described. Clearing them lets the loop below start from no attributes.
        out->flags = 0;
        isData = true;
    }
    for (const AttributeField& attribute : kAttributeFields) {
        JS_Object_Get(source, &field, attribute.name);
        if (IsUnsetValue(&field))
            continue;
        // A missing attribute and a false one both leave the bit clear: { value: 1, enumerable:
        // true } ends as 1 with kAttrEnumerable alone.
        if (JS_ToBoolean(&field))
            out->flags |= attribute.bit;
        // The presence of writable marks a data descriptor, even when its value is false.
        if (attribute.bit == kAttrWritable)
            isData = true;
    }
    // Accessors are read last because isData must be final by then. On refusal out is released
    // here, so callers have nothing to release after a status of 1.
    if (!ReadAccessorField(source, "get", kAccessorGetterSlot, isData, out) ||
        !ReadAccessorField(source, "set", kAccessorSetterSlot, isData, out)) {
        ReleaseValue(out);
        return 1;
    }
    return 0;
}

void JS_FromPropertyDescriptor(ScriptValue* out, const ScriptValue* property)
{
    if (IsAbsentValue(property)) {
        SetUndefined(out);
        return;
    }
    JS_NewObjectValue(out);
    QZObjectBase* object = out->obj;
    // An accessor gets get and set but no writable field, so the result can be passed back to
    // JS_ToPropertyDescriptor without being refused as a mix.
    if (IsAccessorHolderValue(property)) {
        DefineRoutine(object, "get", JS_InternalObject(property->obj, kAccessorGetterSlot));
        DefineRoutine(object, "set", JS_InternalObject(property->obj, kAccessorSetterSlot));
    } else {
        DefineField(object, "value", property);
        DefineBool(object, "writable", (property->flags & kAttrWritable) != 0);
    }
    DefineBool(object, "enumerable", (property->flags & kAttrEnumerable) != 0);
    DefineBool(object, "configurable", (property->flags & kAttrConfigurable) != 0);
}
