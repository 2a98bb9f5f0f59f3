// Defaults and release of the general header's values.
#include "GameHeader.h"

#include "MemoryManager.h"
#include "RefString.h"
#include "RunnerHooks.h"

#include <cstring>

// Holds the header's values and owns the three texts among them. GameHeader_Reset has to free the
// texts before it assigns a fresh struct, since that assignment nulls the pointers, and can copy
// in the default display name only afterwards.
constinit GameHeaderValues GameHeader;
uint32_t SteamAppId = 0;
int32_t HeaderFormatMark = 0;
bool NewCodeLayout = false;

void GameHeader_SetText(char*& slot, const char* text)
{
    ReplaceOwnedText(slot, text);
}

void GameHeader_Free()
{
    GameHeader_SetText(GameHeader.configName, nullptr);
    GameHeader_SetText(GameHeader.projectName, nullptr);
    GameHeader_SetText(GameHeader.displayName, nullptr);
}

void GameHeader_Reset()
{
    GameHeader_Free();
    GameHeader = GameHeaderValues{};
    GameHeader_SetText(GameHeader.displayName, kDefaultDisplayName);
    SteamAppId = 0;
    HeaderFormatMark = 0;
    NewCodeLayout = false;
    Format2Game = false;
}
