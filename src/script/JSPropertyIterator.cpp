// The property walk: named cells in slot-map order, then the element store's
// indices, then the prototypes' names that the start object does not shadow.
#include "JSPropertyIterator.h"

#include "CodeVariable.h"
#include "JSObject.h"
#include "RefString.h"

#include <cstdio>
#include <cstring>

namespace {

// Walks an object's property names one per call, with all progress kept in the PropertyIterator.
// PropertyIterator_InitMode starts at the named cells, or at the end when there are none.
// PropertyIterator_NextOwnSlot takes raw steps through the slot map and then the element store,
// and PropertyIterator_Next filters them by name, mode and shadowing before NextInChain goes on to
// the prototype. Initialising clears walkPrototypes and internalNames, so a caller that wants them
// sets them afterwards.
bool HasNamedCells(const QZObjectBase* object)
{
    return object && object->slotCount != 0 && object->slotMap;
}

// The position-th occupied entry of the slot map from a bucket cursor: the
// position counts buckets, so a walk visits each entry once while the map keeps
// its size.
const SlotMap::Entry* NextEntry(const SlotMap* map, int32_t* position)
{
    for (; *position < map->Capacity(); ++*position) {
        const SlotMap::Entry& entry = map->At(*position);
        if (entry.hash != 0 && entry.value) {
            // The cursor moves past the bucket before it is returned; otherwise the next call
            // would deliver the same entry again.
            ++*position;
            return &entry;
        }
    }
    return nullptr;
}

// At least one character must follow the two brackets: "[[x" is internal, "[[" alone is an
// ordinary name.
bool IsInternalName(const char* name)
{
    return std::strlen(name) >= 3 && name[0] == '[' && name[1] == '[';
}

// The same kind and payload in both reads: the name is not shadowed on the way down.
bool SameRead(const ScriptValue* a, const ScriptValue* b)
{
    return ValueKindOf(a) == ValueKindOf(b) && a->v64 == b->v64;
}

bool NextInChain(PropertyIterator* it, ScriptValue* name)
{
    if (!it->walkPrototypes || !it->object)
        return false;
    if (!it->chained) {
        QZObjectBase* prototype = it->object->prototype;
        if (!prototype)
            return false;
        it->chained = new PropertyIterator;
        PropertyIterator_InitMode(it->chained, prototype, it->mode);
        // Set after the init, which clears it. It makes the chained iterator open one for its own
        // prototype in turn, so each level of the chain has its own iterator.
        it->chained->walkPrototypes = true;
        it->chained->internalNames = it->internalNames;
        // origin stays the object the walk began with. For a chain a, b, c, the iterators of b and
        // c both compare their names against a.
        it->chained->origin = it->origin ? it->origin : it->object;
    }
    if (PropertyIterator_Next(it->chained, name))
        return true;
    // Callers stop at the first false. With chained reset, another call would open a new iterator
    // and walk the prototypes again.
    delete it->chained;
    it->chained = nullptr;
    return false;
}

} // namespace

PropertyIterator::~PropertyIterator()
{
    // Each iterator owns the next one, so this frees the rest of the chain.
    delete chained;
}

void PropertyIterator_Init(PropertyIterator* it, QZObjectBase* object)
{
    PropertyIterator_InitMode(it, object, kWalkEnumerable);
}

void PropertyIterator_InitMode(PropertyIterator* it, QZObjectBase* object, int32_t mode)
{
    // Lets an iterator be initialised again in the middle of a walk without losing the chained
    // one.
    delete it->chained;
    it->chained = nullptr;
    it->object = object;
    it->mode = mode;
    it->walkPrototypes = false;
    it->internalNames = false;
    it->origin = nullptr;
    it->position = 0;
    // Without named cells the element store is not visited either, but the prototypes still are if
    // walkPrototypes is set.
    it->state = HasNamedCells(object) ? kWalkNamed : kWalkDone;
}

bool PropertyIterator_NextOwnSlot(PropertyIterator* it, ScriptValue* name, ScriptValue* value)
{
    QZObjectBase* object = it->object;
    if (it->state == kWalkNamed) {
        const SlotMap::Entry* entry = NextEntry(object->slotMap, &it->position);
        if (entry) {
            *value = *entry->value;
            // A cell whose key has no name is delivered with an undefined name;
            // PropertyIterator_Next skips it and goes on instead of ending the walk.
            const char* text = Code_Variable_ObjectSlotName(object, entry->key);
            if (text)
                MakeStringValue(name, text);
            else
                SetUndefined(name);
            return true;
        }
        // position counted buckets until now and counts element indices from here on.
        it->position = 0;
        it->state = object->slotCount >= 2 ? kWalkElements : kWalkDone;
        if (it->state == kWalkDone)
            return false;
    }
    if (it->state == kWalkElements) {
        QZObjectBase* store = object->slotCount > 1 ? JS_ElementStoreOf(object) : nullptr;
        const int32_t length = JS_ElementStoreLength(store);
        if (length > 0 && it->position < length) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", it->position);
            MakeStringValue(name, text);
            *value = *JS_ElementStoreCell(store, it->position);
            // The end is noted together with the last element: for length 3, index 2 moves
            // position to 3 and sets kWalkDone, so no further step follows.
            if (++it->position >= length)
                it->state = kWalkDone;
            return true;
        }
        // An empty store ends with one step that does not write value. PropertyIterator_Next drops
        // it because the value it prepared is still unset; a direct caller has to prepare value in
        // the same way.
        MakeStringValue(name, "");
        it->state = kWalkDone;
        return true;
    }
    return false;
}

bool PropertyIterator_Next(PropertyIterator* it, ScriptValue* name)
{
    while (it->state != kWalkDone) {
        ScriptValue value;
        // Reset for each step, since a step can succeed without writing the value.
        SetUnset(&value);
        SetUndefined(name);
        if (!PropertyIterator_NextOwnSlot(it, name, &value))
            break;
        if (ValueKindOf(name) != VALUE_STRING)
            continue;
        const char* text = ValueStringOrEmpty(name);
        bool accepted = (it->internalNames || !IsInternalName(text)) && !IsUnsetValue(&value) &&
                        (it->mode == kWalkEveryProperty || (value.flags & kAttrEnumerable));
        // Applies to names found on a prototype. If the start object has x = 1 and the prototype
        // has x = 2, the two reads differ and the prototype's x is dropped as shadowed.
        if (accepted && it->origin) {
            ScriptValue fromOrigin;
            ScriptValue fromHere;
            JS_Object_Get(it->origin, &fromOrigin, text);
            JS_Object_Get(it->object, &fromHere, text);
            accepted = SameRead(&fromOrigin, &fromHere);
        }
        if (accepted)
            return true;
        ReleaseValue(name);
    }
    return NextInChain(it, name);
}

void JS_ObjectToJSON(QZObjectBase* object, void (*visit)(void* context, const char* name, const ScriptValue* value),
                     void* context)
{
    PropertyIterator it;
    PropertyIterator_Init(&it, object);
    ScriptValue name;
    while (PropertyIterator_Next(&it, &name)) {
        ScriptValue value;
        JS_Object_Get(object, &value, ValueStringOrEmpty(&name));
        if (!IsUnsetValue(&value))
            visit(context, ValueStringOrEmpty(&name), &value);
        // The text handed to visit belongs to this string, so a visitor that wants to keep the
        // name must copy it before returning.
        ReleaseValue(&name);
    }
}
