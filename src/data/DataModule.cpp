// The game-data folder's install and remove steps.
#include "DataModule.h"

#include "BuiltinGroups.h"
#include "Extension.h"
#include "GameData.h"
#include "InstanceServices.h"
#include "InterfaceHooks.h"
#include "ResourceBuiltins.h"
#include "ResourceServices.h"
#include "ScriptRegistry.h"
#include "SpriteBuiltins.h"
#include "SpriteRegistry.h"
#include "TPageEntryHandles.h"

// Data_Remove takes these steps back one by one, so anything added here needs its counterpart
// there.
void Data_Install()
{
    BuiltinGroup_Install(BuiltinGroup::Resource, RegisterResourceBuiltins);
    ResourceServices.refreshSpriteInstances = Sprite_RefreshInstances;
    // The registries answer from the start, empty until a game is loaded.
    Script_ServeInterface();
    Extension_ServeInterface();
    GameData_ServeInterface();
    Sprite_ServeInstances();
}

// The sprite services, installed last, go first. Each hook is then set to null by name, so no
// pointer into this folder's code stays behind in them.
void Data_Remove()
{
    Sprite_StopServingInstances();
    InterfaceHooks.isInGameData = nullptr;
    InterfaceHooks.gameHasCodeChunk = nullptr;
    InterfaceHooks.definingScriptName = nullptr;
    InterfaceHooks.findExtensionFunction = nullptr;
    InterfaceHooks.findScript = nullptr;
    ResourceServices.refreshSpriteInstances = nullptr;
    // The same call as at install, with null in place of the registering function.
    BuiltinGroup_Install(BuiltinGroup::Resource, nullptr);
    TPageEntryHandles_Clear();
}
