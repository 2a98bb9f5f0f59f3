// Installing the world folder into the running program.
#include "World.h"

#include "CollisionIndex.h"
#include "CollisionPass.h"
#include "DeferredLists.h"
#include "EventNames.h"
#include "FrameTimer.h"
#include "GameDataHooks.h"
#include "MainLoop.h"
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
    CollisionIndex_Install();
    StepStages.collisions = &HandleCollision;
    GameLoadHooks.setFrameRate = [](double rate) { FrameTimer.SetFPS(rate); };
    RoomFlow_Reset();
}

void World_Remove()
{
    GameLoadHooks.setFrameRate = nullptr;
    StepStages.collisions = nullptr;
    CollisionIndex_Remove();
    RoomViewVariables_Remove();
    RoomGameVariables_Remove();
    RoomInstances_Remove();
    DeferredLists_Free();
    EventNames_Remove();
}
