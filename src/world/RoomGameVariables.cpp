// room, room_first .. room_persistent. Without a current room the room's own
// variables read 0 and writes change nothing.
#include "RoomGameVariables.h"

#include "ActiveListAt.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CRoom.h"
#include "Console.h"
#include "DoubleToInteger.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "FrameTimer.h"
#include "GameHeader.h"
#include "InstanceList.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "VariableConventions.h"
#include "WorldHooks.h"

#include <string>

namespace {

constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;
// What instance_id reads when ActiveList_At has no instance for the index asked for.
constexpr int32_t kNoone = -4;

// Returns true itself, so a getter can end with this one call. Integer fields widen to double
// without loss.
bool ReturnNumber(ScriptValue* out, double number)
{
    Variable_ReturnNumber(out, number);
    return true;
}

// A directory string: the text with a backslash appended unless it ends in a separator.
bool ReturnDirectory(ScriptValue* out, const char* text)
{
    // Null text is treated as empty, and empty text comes out as a lone backslash. "C:\game"
    // becomes "C:\game\", while "save/" stays as it is because either slash counts as a separator.
    // The empty test has to come first, since back() on an empty string is undefined.
    std::string directory = text ? text : "";
    if (directory.empty() || (directory.back() != '/' && directory.back() != '\\'))
        directory += '\\';
    Variable_ReturnString(out, directory.c_str());
    return true;
}

bool GetRoom(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, CurrentRoomIndex);
}

// Writing room only files a request through Room_Goto. CurrentRoomIndex is not touched here, so a
// script that reads room straight after the write still gets the old index until the pending
// change is carried out.
bool SetRoom(CInstance*, int32_t, ScriptValue* value)
{
    Room_Goto(Variable_RoundNumber(Variable_Number(value)));
    return true;
}

bool GetRoomFirst(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Room_First());
}

bool GetRoomLast(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Room_Last());
}

bool GetTransitionKind(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Runner.transitionKind);
}

// Whatever number is written, the variable reads 0 afterwards, and each write, even one of 0,
// prints the console line.
bool SetTransitionKind(CInstance*, int32_t, ScriptValue* value)
{
    Runner.transitionKind = Variable_RoundedInt(value);
    DebugConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                         "SV_TransitionKind() .\n");
    Runner.transitionKind = 0;
    return true;
}

bool GetTransitionSteps(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, 0);
}

// Accepts the write and drops it, so assigning transition_steps succeeds while its getter goes on
// giving 0.
bool SetIgnored(CInstance*, int32_t, ScriptValue*)
{
    return true;
}

bool GetScore(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Runner.score);
}

bool SetScore(CInstance*, int32_t, ScriptValue* value)
{
    Runner.score = Variable_RoundedInt(value);
    return true;
}

bool GetLives(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Runner.lives);
}

bool SetLives(CInstance*, int32_t, ScriptValue* value)
{
    // The old value is taken before the store because the event belongs to the crossing, not to
    // the state: going from 1 to 0 or from 3 to -2 fires it once, going from 0 to -1 does not.
    // Lives must rise to 1 or more before it can fire again. The store precedes the event, so its
    // handlers read the new value.
    const int32_t before = Runner.lives;
    Runner.lives = Variable_RoundedInt(value);
    if (before >= 1 && Runner.lives < 1)
        PerformEventAll(kEventOther, kOtherNoMoreLives);
    return true;
}

bool GetHealth(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Runner.health);
}

bool SetHealth(CInstance*, int32_t, ScriptValue* value)
{
    // The same crossing test as for lives, but health is kept as an unrounded double: going from
    // 100 to 0.4 fires nothing, and the event comes only when a later write reaches 0 or less.
    const double before = Runner.health;
    Runner.health = Variable_Number(value);
    if (before > 0.0 && Runner.health <= 0.0)
        PerformEventAll(kEventOther, kOtherNoMoreHealth);
    return true;
}

bool GetGameId(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, GameHeader.gameId);
}

bool GetGameGuid(CInstance*, int32_t, ScriptValue* out)
{
    Variable_ReturnString(out, "");
    return true;
}

bool GetDisplayName(CInstance*, int32_t, ScriptValue* out)
{
    Variable_ReturnString(out, GameHeader.displayName ? GameHeader.displayName : "");
    return true;
}

bool GetProjectName(CInstance*, int32_t, ScriptValue* out)
{
    Variable_ReturnString(out, GameHeader.projectName ? GameHeader.projectName : "");
    return true;
}

bool GetSaveId(CInstance*, int32_t, ScriptValue* out)
{
    // The hook is optional. Without it the null text makes ReturnDirectory give a single
    // backslash, and the same holds for the temporary and program directories.
    return ReturnDirectory(out, WorldHooks.saveAreaDirectory ? WorldHooks.saveAreaDirectory() : nullptr);
}

bool GetWorkingDirectory(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnDirectory(out, Runner.gameDirectory);
}

bool GetTempDirectory(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnDirectory(out, WorldHooks.tempDirectory ? WorldHooks.tempDirectory() : nullptr);
}

bool GetProgramDirectory(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnDirectory(out, WorldHooks.programDirectory ? WorldHooks.programDirectory() : nullptr);
}

// Counts the active list as it stands. An instance deactivated during the step stays in the count
// until RoomLists_UpdateActive moves it away, and one marked for destruction until RoomRun_Sweep
// deletes it.
bool GetInstanceCount(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, CurrentRoomInstances ? CurrentRoomInstances->active.count : 0);
}

bool GetInstanceId(CInstance*, int32_t index, ScriptValue* out)
{
    CInstance* instance = ActiveList_At(index);
    return ReturnNumber(out, instance ? instance->id : kNoone);
}

// The field is a template argument, so each instantiation is a plain function whose address fits a
// row of kRows, with no lookup of the field at run time.
template <int32_t CRoom::*Field>
bool GetRoomInt(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnNumber(out, Runner.currentRoom ? Runner.currentRoom->*Field : 0);
}

template <int32_t CRoom::*Field>
bool SetRoomInt(CInstance*, int32_t, ScriptValue* value)
{
    if (Runner.currentRoom)
        Runner.currentRoom->*Field = Variable_RoundedInt(value);
    return true;
}

bool GetCaption(CInstance*, int32_t, ScriptValue* out)
{
    const CRoom* room = Runner.currentRoom;
    Variable_ReturnString(out, room && room->caption ? room->caption : "");
    return true;
}

bool SetCaption(CInstance*, int32_t, ScriptValue* value)
{
    CRoom* room = Runner.currentRoom;
    if (!room)
        return true;
    // Only a string value supplies text; a number passes null on. GetCaption reads a null caption
    // as empty text.
    const char* text = ValueKindOf(value) == VALUE_STRING ? ValueStringText(value) : nullptr;
    ReplaceOwnedText(room->caption, text);
    return true;
}

// In a Format2Game the speed belongs to the frame timer, so it reads the same whichever room is
// current, and also when there is none. Otherwise it is a field of the current room and changes
// with it.
bool GetSpeed(CInstance*, int32_t, ScriptValue* out)
{
    if (Format2Game)
        return ReturnNumber(out, FrameTimer.GetFPS());
    return ReturnNumber(out, Runner.currentRoom ? Runner.currentRoom->speed : 0);
}

bool SetSpeed(CInstance*, int32_t, ScriptValue* value)
{
    // The value is rounded before the test, so 0.4 is refused as 0 just as -5 is. Returning here,
    // ahead of both stores, leaves the old speed in force.
    if (Variable_RoundedInt(value) <= 0) {
        ShowRuntimeError("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (Format2Game)
        FrameTimer.SetFPS(Variable_Number(value));
    else if (Runner.currentRoom)
        Runner.currentRoom->speed = DoubleToInt32Trunc(Variable_Number(value));
    return true;
}

bool GetPersistent(CInstance*, int32_t, ScriptValue* out)
{
    // && binds tighter than ?:, so this reads as (room and persistent) ? 1 : 0, and the flag is
    // not touched when the room is null.
    return ReturnNumber(out, Runner.currentRoom && Runner.currentRoom->persistent ? 1 : 0);
}

bool SetPersistent(CInstance*, int32_t, ScriptValue* value)
{
    if (Runner.currentRoom)
        Runner.currentRoom->persistent = Variable_TruthByRounding(value);
    return true;
}

// Each row is a name, a getter and a setter; nullptr stands where a variable has no setter. Only
// instance_id makes use of the index its getter is handed.
const BuiltinVariableRow kRows[] = {
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetTransitionSteps, SetIgnored},
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_guid", GetGameGuid, nullptr},
    {"game_display_name", GetDisplayName, nullptr},
    {"game_project_name", GetProjectName, nullptr},
    {"game_save_id", GetSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomInt<&CRoom::width>, SetRoomInt<&CRoom::width>},
    {"room_height", GetRoomInt<&CRoom::height>, SetRoomInt<&CRoom::height>},
    {"room_caption", GetCaption, SetCaption},
    {"room_speed", GetSpeed, SetSpeed},
    {"room_persistent", GetPersistent, SetPersistent},
};

void RegisterRoomGroup()
{
    // The count comes from the array itself, so adding a row to kRows needs no change here.
    AddBuiltinVariableRows(kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0]));
}

} // namespace

void Room_Goto(int32_t room)
{
    Runner.transitionKind = 0;
    if (!Room_Exists(room)) {
        ShowRuntimeError(("Unexisting room number: " + std::to_string(room)).c_str(), true);
        // The bad index never reaches PendingRoomChange. The quit value goes there instead, so the
        // next room change ends the game rather than looking for a room that does not exist.
        PendingRoomChange = kRoomChangeQuit;
        return;
    }
    // A single slot, not a queue: a second valid request before the change is applied replaces the
    // first.
    PendingRoomChange = room;
}

// Hands over the function that adds the rows, not the rows themselves. RoomGameVariables_Remove
// puts nullptr in its place for the same group.
void RoomGameVariables_Install()
{
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Room, RegisterRoomGroup);
}

void RoomGameVariables_Remove()
{
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Room, nullptr);
}
