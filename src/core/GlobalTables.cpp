// Storage of the core's process-wide tables. The objects are constant-initialised
// (no constructor runs before main); their storage is made only by GlobalTables_Init.
#include "GlobalTables.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "GarbageCollector.h"
#include "ObjectTable.h"
#include "Random.h"

constinit HashTable<CInstance> InstanceByIdTable;
constinit HashTable<CObjectType> ObjectTypeTable;
constinit IndexedPointerList<CInstance> ActivationChangeList;
constinit IndexedPointerList<CInstance> ChangedInstancesList;
constinit IndexedPointerList<CInstance> DepthChangeList;

namespace {
constexpr int32_t kInstanceTableBuckets = 512;
constexpr int32_t kObjectTypeTableBuckets = 512;
}

void GlobalTables_Init()
{
    InstanceByIdTable.Init(kInstanceTableBuckets);
    ObjectTypeTable.Init(kObjectTypeTableBuckets);
    ++ObjectTypes_Changes;
    ActivationChangeList.Init();
    ChangedInstancesList.Init();
    DepthChangeList.Init();
    ObjectTable_Init();
    // Every live instance is a collector root, wherever the rooms keep it.
    GC_SetInstanceRoots(&Instance_WalkLive);
    Random_Seed(0);
}

void GlobalTables_Free()
{
    GC_SetInstanceRoots(nullptr);
    InstanceByIdTable.Free();
    ObjectTypeTable.Free();
    ++ObjectTypes_Changes;
    ActivationChangeList.Free();
    ChangedInstancesList.Free();
    DepthChangeList.Free();
    ObjectTable_Free();
    // The collector's shutdown empties the remembered sets at the size they grew
    // to, for a restart; the process end gives that storage back.
    for (GCGeneration& generation : GCGenerations)
        generation.FreeStorage();
}
