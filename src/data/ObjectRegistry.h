// The object registry: object types by object index in the core's ObjectTypeTable
// (a chained hash table, since object types come and go at run time while
// instances and events name them by index), loaded from "OBJT" and then linked to
// their parents, with inherited and collision events prepared.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

// Indices handed out so far: the "OBJT" count after loading, plus every add.
int32_t Object_Number();

// Destroys every object type; count 0, an empty table. Run before each load.
void Object_Init();
// The "OBJT" list, then Object_LinkParents. A damaged record, or parents that
// loop back on themselves, fail the load.
ChunkStatus Object_Load(const ChunkBody& body);
// Parent pointers and children maps, inherited events (nearest ancestor first),
// collision events; logs the microseconds of the event passes. False when a parent
// chain loops (the links are then left undone).
bool Object_LinkParents();

// A new object type named "__newobject" followed by its index; answers the index.
int32_t Object_Add();
// Always true; the index is never handed out again.
bool Object_Delete(int32_t index);
bool Object_Exists(int32_t index);
// The first object type in table order whose name equals the text, or -1.
int32_t Object_Find(const char* name);
// "<undefined>" for an absent index or a type without a name.
const char* Object_Name(int32_t index);
// The prepare step: logs the count; true.
bool Object_Prepare();
void Object_ClearInstanceLists();
void Object_Free();
