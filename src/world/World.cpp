// Installing the world folder into the running program.
#include "World.h"

#include "CollisionIndex.h"
#include "CollisionPass.h"
#include "Commands.h"
#include "DeferredLists.h"
#include "EventNames.h"
#include "FrameTimer.h"
#include "GameBuiltins.h"
#include "GameSave.h"
#include "BuiltinGroups.h"
#include "GameDataHooks.h"
#include "MainLoop.h"
#include "Motion.h"
#include "MotionGrid.h"
#include "MotionSteering.h"
#include "RoomFlow.h"
#include "RoomGameVariables.h"
#include "RoomInstances.h"
#include "RoomViewVariables.h"
#include "RuntimeError.h"

// Fills in the world's side of the start-up: the variable groups and indexes first, then the
// function pointers through which the step loop, the data loader and the error reporter call into
// this folder. World_Remove undoes each of these, so an install added here needs its counterpart
// there.
void World_Install()
{
    EventNames_Install();
    RoomInstances_Install();
    RoomGameVariables_Install();
    RoomViewVariables_Install();
    CollisionIndex_Install();
    Motion_Install();
    StepStages.collisions = &HandleCollision;
    StepStages.loadQueuedGame = [] { GameSave_ProcessQueuedLoad(); };
    GameLoadHooks.setFrameRate = [](double rate) { FrameTimer.SetFPS(rate); };
    BuiltinGroup_Install(BuiltinGroup::Game, &RegisterGameBuiltins);
    // A fatal error in a game that another game started ends this one, not the process.
    ErrorHooks.gameEnd = [] { GameEnd_Direct(0, nullptr); };
    RoomFlow_Reset();
}

// The hooks are nulled before the state behind them is freed, so nothing can call through them
// into a half-removed world. The groups then go in the reverse of their install order, from Motion
// back to EventNames.
void World_Remove()
{
    // Cleared first: from here on a fatal error no longer reaches GameEnd_Direct through this
    // hook.
    ErrorHooks.gameEnd = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Game, nullptr);
    GameBuiltins_Free();
    GameLoadHooks.setFrameRate = nullptr;
    StepStages.collisions = nullptr;
    StepStages.loadQueuedGame = nullptr;
    // These three have no matching call in World_Install.
    GameSave_Reset();
    MotionGrid_FreeAll();
    Motion_ResetPotentialSettings();
    Motion_Remove();
    CollisionIndex_Remove();
    RoomViewVariables_Remove();
    RoomGameVariables_Remove();
    RoomInstances_Remove();
    DeferredLists_Free();
    EventNames_Remove();
}
