// Walks over an object's property names: own named properties in slot-map order,
// then the element store, then (on request) the prototypes' unshadowed names.
// Behind for-in, Object.keys and the other reflection functions.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

class QZObjectBase;

constexpr int32_t kWalkNamed = 0;
constexpr int32_t kWalkElements = 1;
constexpr int32_t kWalkDone = 2;

constexpr int32_t kWalkEveryProperty = 0;
constexpr int32_t kWalkEnumerable = 1;

struct PropertyIterator {
    QZObjectBase* object = nullptr;
    int32_t state = kWalkDone;
    int32_t position = 0;
    int32_t mode = kWalkEnumerable;
    bool walkPrototypes = false;
    bool internalNames = false;
    QZObjectBase* origin = nullptr;
    PropertyIterator* chained = nullptr; // owned

    PropertyIterator() = default;
    ~PropertyIterator();
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;
};

void PropertyIterator_Init(PropertyIterator* it, QZObjectBase* object);
void PropertyIterator_InitMode(PropertyIterator* it, QZObjectBase* object, int32_t mode);
// true with the next name as a string value (the caller releases it); false at the end.
bool PropertyIterator_Next(PropertyIterator* it, ScriptValue* name);
// The inner step: the next own cell (copied as it stands) and its name, or false.
bool PropertyIterator_NextOwnSlot(PropertyIterator* it, ScriptValue* name, ScriptValue* value);

// The JSON writer's walk of a script object: each own enumerable name with its
// value read without getters.
void JS_ObjectToJSON(QZObjectBase* object, void (*visit)(void* context, const char* name, const ScriptValue* value),
                     void* context);
