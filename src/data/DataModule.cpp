// The game-data folder's install and remove steps.
#include "DataModule.h"

#include "BuiltinGroups.h"
#include "ResourceBuiltins.h"
#include "ResourceServices.h"
#include "SpriteBuiltins.h"
#include "TPageEntryHandles.h"

void Data_Install()
{
    BuiltinGroup_Install(BuiltinGroup::Resource, RegisterResourceBuiltins);
    ResourceServices.refreshSpriteInstances = Sprite_RefreshInstances;
}

void Data_Remove()
{
    ResourceServices.refreshSpriteInstances = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Resource, nullptr);
    TPageEntryHandles_Clear();
}
