// The conventions of the layer family's built-ins.
#include "LayerBuiltinSupport.h"

#include "ArgGetters.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "Console.h"
#include "ResourceBuiltins.h"
#include "RoomFlow.h"
#include "RoomRegistry.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <cstring>
#include <string>

namespace LayerBuiltin {

// An index equal to the running room's has the same effect as -1, because TargetRoom() then hands
// out the running room.
int32_t TargetRoomIndex = -1;
bool ForcedDepthOn = false;
float ForcedDepth = 0.0f;

CRoom* TargetRoom()
{
    // Stored room data is used only for a room other than the running one. With room 3 running and
    // 3 as target, the live room is returned; a target for which Room_Data gives null falls back
    // to it as well.
    if (TargetRoomIndex != -1 && TargetRoomIndex != CurrentRoomIndex) {
        if (CRoom* stored = Room_Data(TargetRoomIndex))
            return stored;
    }
    return Runner.currentRoom;
}

CLayer* LayerArg(CRoom* room, const ScriptValue* args, int32_t i)
{
    // Both argument helpers accept a null room, so callers can pass TargetRoom() straight in.
    if (!room)
        return nullptr;
    if (ValueKindOf(&args[i]) == VALUE_STRING)
        return CLayerManager::GetLayerFromName(room, ArgAsString(args, i));
    return CLayerManager::GetLayerFromID(room, ArgAsInt32(args, i));
}

CLayerElement* ElementArg(CRoom* room, const ScriptValue* args, int32_t i, CLayer** outLayer)
{
    // Cleared before the room check, so the caller never sees a leftover pointer when there is no
    // room.
    if (outLayer)
        *outLayer = nullptr;
    if (!room)
        return nullptr;
    return CLayerManager::GetElementFromID(room, ArgAsInt32(args, i), outLayer);
}

void Report(const char* text)
{
    const size_t length = std::strlen(text);
    // The length test keeps an empty text from being indexed at -1. The text goes through "%s", so
    // a percent sign in it is printed as it is.
    if (length > 0 && text[length - 1] == '\n')
        OutputConsole->Output("%s", text);
    else
        ShowErrorMessage(text, false);
}

void ReportError(const char* text)
{
    ShowErrorMessage(text, false);
}

bool CountIs(int32_t argc, int32_t expected, const char* name, const char* text)
{
    if (argc == expected)
        return true;
    // The built text has no newline at its end, so a wrong count without its own text becomes an
    // error message, not a console line.
    if (text)
        Report(text);
    else
        Report((std::string(name) + "() - wrong number of arguments").c_str());
    return false;
}

void ReturnNumber(ScriptValue* result, double value)
{
    Resource_ReturnNumber(result, value);
}

void ReturnText(ScriptValue* result, const char* text)
{
    Resource_ReturnText(result, text);
}

void ReturnArray(ScriptValue* result, const int32_t* values, int32_t count)
{
    Resource_ReturnNumberArray(result, values, count);
}

} // namespace LayerBuiltin

const LayerBuiltinRow* LayerBuiltins_Find(const char* name)
{
    // The loop copies only a pointer and a count, so the returned row lies in the table itself. If
    // a name stood in two tables, the earlier table would win.
    for (const LayerBuiltinTable table : {LayerBuiltins_Layers(), LayerBuiltins_Elements(), LayerBuiltins_Tiles()}) {
        for (int32_t i = 0; i < table.count; ++i) {
            if (std::strcmp(table.rows[i].name, name) == 0)
                return &table.rows[i];
        }
    }
    return nullptr;
}

void RegisterLayerBuiltins()
{
    for (const LayerBuiltinTable table : {LayerBuiltins_Layers(), LayerBuiltins_Elements(), LayerBuiltins_Tiles()}) {
        for (int32_t i = 0; i < table.count; ++i)
            Code_Function_Add(table.rows[i].name, table.rows[i].function, table.rows[i].argumentCount);
    }
}
