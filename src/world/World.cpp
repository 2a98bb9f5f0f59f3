// Installing the world folder into the running program.
#include "World.h"

#include "DeferredLists.h"
#include "EventNames.h"
#include "RoomInstances.h"
#include "RoomViewVariables.h"

void World_Install()
{
    EventNames_Install();
    DeferredLists_Clear();
    RoomInstances_Install();
    RoomViewVariables_Install();
}

void World_Remove()
{
    RoomViewVariables_Remove();
    RoomInstances_Remove();
    DeferredLists_Free();
    EventNames_Remove();
}
