// The core's process-wide tables, made by GlobalTables_Init at start-up and freed
// by GlobalTables_Free; both may run again for the next game (or the next test).
// Subsystems above the core keep their own tables behind their own init and free.
#pragma once

#include "HashTable.h"
#include "PointerList.h"

class CInstance;
class CObjectType;

// Every live instance by id (512 buckets).
extern HashTable<CInstance> InstanceByIdTable;
// The object registry's object types by object index (512 buckets); the registry
// fills it and owns the object types.
extern HashTable<CObjectType> ObjectTypeTable;

// Instances activated or deactivated during the current step (the activation list
// PendingActivations; each held once, at its first change).
extern IndexedPointerList<CInstance> ActivationChangeList;
// Instances that changed object type and are not yet in the room's active lists.
extern IndexedPointerList<CInstance> ChangedInstancesList;
// Instances whose depth changed this step (each held once; so is the object-change list).
extern IndexedPointerList<CInstance> DepthChangeList;

// Makes the tables empty at their start-up sizes, makes the live instances the
// collector's instance roots and seeds the random generator with 0. Anything held before is dropped (values are not owned here), except
// the object table, which keeps its objects (they are freed by the collector's
// shutdown; its storage goes with GlobalTables_Free once it is empty).
void GlobalTables_Init();
void GlobalTables_Free();
