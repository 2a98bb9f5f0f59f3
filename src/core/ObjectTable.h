// The table of every live object (an object's index is also its bit in the
// collector's mark bitmap), the free list of objects and the free list of
// property-value cells.
#pragma once

#include <cstdint>

class QZObjectBase;
struct ScriptValue;

struct ObjectTableState {
    QZObjectBase** slots;
    int32_t capacity;
    int32_t count;
    int32_t hint; // where the search for a free slot starts
};

constexpr int32_t kObjectTableInitialCapacity = 128;

extern ObjectTableState ObjectTable;

// Makes the table (128 slots) when there is none and installs the object base's
// callable test; objects already in the table stay. Runs at every start-up.
void ObjectTable_Init();
// Frees the table's storage once it is empty; false (nothing freed) otherwise.
bool ObjectTable_Free();
// Enters the object and answers its index (also stored in the object).
int32_t ObjectTable_Add(QZObjectBase* object);
// Clears the object's slot and sets its index to -1; nothing when not entered.
void ObjectTable_Remove(QZObjectBase* object);

// Property-value cells: 16-byte blocks of the property-value pool, reused through
// a list threaded through their first word. Main thread only.
ScriptValue* ValueCell_Alloc();
void ValueCell_Free(ScriptValue* cell);
// Puts a whole list (head to tail, linked through the first word) back at once.
void ValueCell_FreeList(ScriptValue* head, ScriptValue* tail);
int32_t ValueCell_FreeCount();

// Freed plain objects waiting for reuse, linked through their free-list link.
QZObjectBase* ObjectFreeList_Pop();
void ObjectFreeList_Push(QZObjectBase* object);
void ObjectFreeList_Splice(QZObjectBase* head, QZObjectBase* tail);
int32_t ObjectFreeList_Count();
// Destroys every object on the list (the program's last clean-up).
void ObjectFreeList_Destroy();
