// The registries taken together.
#include "ResourceRegistries.h"

#include "BackgroundRegistry.h"
#include "FontRegistry.h"
#include "GlobalTables.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "RoomRegistry.h"
#include "ScriptRegistry.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"
#include "TPageEntryHandles.h"

// Gathers the usage counts of the separate registries into one struct and releases them all in one
// fixed sequence at shutdown.
ResourceCounts Resources_CountUsed()
{
    // The values fill ResourceCounts by position and all have the same type, so a swapped pair
    // would compile; keep this order equal to the struct's.
    return {Sprite_CountUsed(), Background_CountUsed(), Path_CountUsed(), Script_CountUsed(),
            Font_CountUsed(),   TimeLine_CountUsed(),   ObjectTypeTable.Count(), Room_CountUsed()};
}

void Resources_FreeAll()
{
    Room_Free();
    ObjectLists_Free();
    Object_Free();
    TimeLine_Free();
    Script_Free();
    Font_Free();
    Font_Clear();
    Path_Free();
    Background_Free();
    Sprite_Free();
    TPageEntryHandles_Clear();
}
