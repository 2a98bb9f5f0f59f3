// Installing the world folder into the running program.
#include "World.h"

#include "DeferredLists.h"
#include "EventNames.h"

void World_Install()
{
    EventNames_Install();
    DeferredLists_Clear();
}

void World_Remove()
{
    DeferredLists_Free();
    EventNames_Remove();
}
