// The game data's hooks in the running program, and the global object it makes.
#include "DataWiring.h"

#include "CodeVariable.h"
#include "GameDataHooks.h"
#include "GameHeader.h"
#include "GarbageCollector.h"
#include "JSRuntime.h"
#include "ObjectAlloc.h"
#include "ObjectRegistry.h"
#include "RoomRegistry.h"
#include "RuntimeError.h"
#include "TimeLineRegistry.h"

#include <algorithm>

void GameData_MakeGlobalObject()
{
    GC_SetEnabled(GameHeader.collectorEnabled);
    GC_NumberGenerations();
    // A game loaded after another starts with a global object of its own, and
    // without the prototypes the old one held.
    JS_FreeRuntime();
    if (g_GlobalObject) {
        FreeObject(g_GlobalObject, false);
        g_GlobalObject = nullptr;
    }
    const int32_t slots = std::max(Code_Variable_GlobalCount(), Code_Variable_InstanceCount());
    QZObjectBase* global = AllocObjectBase(slots, VALUE_UNSET, false);
    global->scopeNext = nullptr;
    GC_EnterGlobalObject(global);
    if (GC_IsEnabled())
        StartGCThread();
}

void DataWiring_Install()
{
    ErrorHooks.roomName = &Room_Name;
    ErrorHooks.objectName = &Object_Name;
    ErrorHooks.timeLineName = &TimeLine_Name;
    GameLoadHooks.makeGlobalObject = &GameData_MakeGlobalObject;
}

void DataWiring_Remove()
{
    GameLoadHooks.makeGlobalObject = nullptr;
    ErrorHooks.timeLineName = nullptr;
    ErrorHooks.objectName = nullptr;
    ErrorHooks.roomName = nullptr;
}
