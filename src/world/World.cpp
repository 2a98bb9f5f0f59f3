// Installing the world folder into the running program.
#include "World.h"

#include "DeferredLists.h"
#include "EventNames.h"
#include "FrameTimer.h"
#include "GameDataHooks.h"
#include "RoomFlow.h"
#include "RoomGameVariables.h"
#include "RoomInstances.h"
#include "RoomViewVariables.h"

void World_Install()
{
    EventNames_Install();
    DeferredLists_Clear();
    RoomInstances_Install();
    RoomGameVariables_Install();
    RoomViewVariables_Install();
    GameLoadHooks.setFrameRate = [](double rate) { FrameTimer.SetFPS(rate); };
    RoomFlow_Reset();
}

void World_Remove()
{
    GameLoadHooks.setFrameRate = nullptr;
    RoomViewVariables_Remove();
    RoomGameVariables_Remove();
    RoomInstances_Remove();
    DeferredLists_Free();
    EventNames_Remove();
}
