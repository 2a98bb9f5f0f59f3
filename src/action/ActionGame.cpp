// The actions on rooms and the game, the tests whose answer is an if block's
// condition, and the game-wide score, lives, health and captions.
#include "ActionSupport.h"

#include "ArgGetters.h"
#include "CObjectType.h"
#include "CodeFunction.h"
#include "BuiltinCall.h"
#include "Commands.h"
#include "CRoom.h"
#include "Dialogs.h"
#include "EventDispatch.h"
#include "GameBuiltins.h"
#include "GameSave.h"
#include "GraphicsPresent.h"
#include "HighScore.h"
#include "InputState.h"
#include "MathEpsilon.h"
#include "ObjectRegistry.h"
#include "PlatformSupport.h"
#include "Random.h"
#include "RefString.h"
#include "RoomDraw.h"
#include "RoomFlow.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "Timing.h"
#include "ValueOperators.h"
#include "ValueText.h"
#include "MemoryManager.h"
#include "WithIterator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Carries out the actions on rooms, timing, dialogs and saved games, answers the tests, and keeps
// the score, lives and health held in Runner. Commands mostly pass straight on to the engine's own
// routines, while tests write a truth value into result. Setting lives or health also raises an
// event when the value runs out. Two actions reach a built-in through CallBuiltin, which looks it
// up by name at the time of the call. The table at the end offers the functions to the
// registration by name.
constexpr int32_t kEventNoMoreLives = 6;
constexpr int32_t kEventNoMoreHealth = 9;

// Calls the built-in of that name with the arguments given, as a script would.
void CallBuiltin(const char* name, CInstance* self, CInstance* other, std::vector<ScriptValue> arguments)
{
    // A name that is not registered makes the call do nothing, without an error.
    int32_t index = -1;
    if (!Code_Function_Find(name, &index))
        return;
    // The built-in takes an array of pointers. They point into arguments, which must not grow or
    // move until the call has returned.
    std::vector<ScriptValue*> pointers;
    for (ScriptValue& argument : arguments)
        pointers.push_back(&argument);
    ScriptValue result;
    // The result starts as undefined so that the kind tested after the call is meaningful even if
    // the built-in writes nothing.
    SetUndefined(&result);
    CallBuiltinByIndex(self, other, &result, static_cast<int32_t>(pointers.size()), index, pointers.data());
    // The result is thrown away, so a payload it holds has to be released here.
    if (IsReleasingKind(result.kind))
        FreeValuePayload(&result);
}

ScriptValue Real(double value)
{
    ScriptValue v;
    SetReal(&v, value);
    return v;
}

// Adds through unsigned numbers because signed overflow is undefined in C++; 2147483647 plus 1
// comes out as -2147483648.
int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// ---- rooms, the game and timing ----

ACTION(A_AnotherRoom)
{
    Command_RoomGoto(ArgAsInt32(args, 0));
}

ACTION(A_CurrentRoom)
{
    Command_RoomRestart();
}

ACTION(A_PreviousRoom)
{
    Command_RoomGotoPrevious();
}

ACTION(A_NextRoom)
{
    Command_RoomGotoNext();
}

ACTION(A_IfPreviousRoom)
{
    // Compares with the first room of the order only, so the answer is true in any other room.
    ReturnTruth(result, CurrentRoomIndex != Room_First());
}

ACTION(A_IfNextRoom)
{
    ReturnTruth(result, CurrentRoomIndex != Room_Last());
}

ACTION(A_SetAlarm)
{
    self = InstanceOrNull(self);
    const int32_t steps = ArgAsInt32(args, 0);
    const int32_t alarm = ArgAsInt32(args, 1);
    if (!self)
        return;
    const int32_t current = self->GetAlarm(alarm);
    // Relative adds only to an alarm that is still counting. With 5 steps, an alarm at 10 becomes
    // 15, but one at -1 becomes 5 rather than 4.
    self->SetAlarm(alarm, Relative() && current >= 0 ? WrappingAdd(current, steps) : steps);
}

ACTION(A_Sleep)
{
    const double milliseconds = ArgAsReal(args, 0);
    // When asked, the room is drawn and the frame ended before the wait, so the screen shows the
    // present state during the sleep. Start_Frame then opens a new frame for whatever follows.
    if (ArgAsBool(args, 1)) {
        DrawRoom();
        End_Frame(true);
        Start_Frame();
    }
    // Milliseconds become whole microseconds: 2.5 gives 2500. Negative values, NaN and anything
    // under one microsecond fail the next test and do not sleep.
    const double microseconds = std::trunc(milliseconds * 1000.0);
    // Casting a double too large for int64_t is undefined, so huge waits are capped before the
    // cast.
    if (microseconds >= 1.0)
        Timing_Sleep(microseconds < 9.0e18 ? static_cast<int64_t>(microseconds) : std::numeric_limits<int64_t>::max());
}

ACTION(A_EndGame)
{
    Command_GameEnd();
}

ACTION(A_RestartGame)
{
    Command_GameRestart();
}

ACTION(A_Message)
{
    const std::string text = DialogText(&args[0]);
    MessageBoxUTF8(text.c_str());
    // The input state is cleared once the box has closed, so that keys or clicks from that time
    // are not taken as play.
    IO_Clear();
}

ACTION(A_ShowInfo)
{
    IO_Clear();
}

ACTION(A_ShowVideo)
{
    std::vector<ScriptValue> copies(3);
    for (int32_t i = 0; i < 3; ++i)
        CopyValue(&copies[static_cast<size_t>(i)], &args[i]);
    CallBuiltin("show_video", self, other, std::move(copies));
    IO_Clear();
}

ACTION(A_ExecuteScript)
{
    ScriptValue copies[5];
    // Argument 0 is the script, so arguments 1 to 5 become the script's 0 to 4. Each slot is made
    // undefined first so that CopyValue writes over a defined value.
    for (int32_t i = 0; i < 5; ++i) {
        SetUndefined(&copies[i]);
        CopyValue(&copies[i], &args[i + 1]);
    }
    // A script that runs takes the copies and releases them when it returns.
    if (!Script_Perform(ArgAsInt32(args, 0), self, other, 5, result, copies)) {
        for (ScriptValue& copy : copies) {
            if (IsReleasingKind(copy.kind))
                FreeValuePayload(&copy);
        }
    }
}

ACTION(A_Inherited)
{
    // The parent is taken from the object whose event is running, not from self's own object,
    // because self may be running an event that its object inherited.
    const CObjectType* type = ObjectType_Find(CurrentEvent.objectIndex);
    self = InstanceOrNull(self);
    // Both the running object and its parent must exist; an object without a parent simply has
    // nothing to run.
    if (!self || !type || !ObjectType_Find(type->parentIndex))
        return;
    PerformObjectEvent(self, other, type->parentIndex, CurrentEvent.eventType, CurrentEvent.eventSubtype);
}

// ---- tests ----

ACTION(A_If)
{
    // The value itself is handed on without being turned into true or false, so the reader of
    // result decides its truth.
    CopyValue(result, &args[0]);
}

bool PlaceEmptyFor(CInstance* self, const ScriptValue* args)
{
    const float x = RelX(self, ArgAsFloat(args, 0));
    const float y = RelY(self, ArgAsFloat(args, 1));
    // Argument 2 chooses the test: 0 asks whether the place is free, anything else whether it is
    // empty of all instances.
    if (ArgAsInt32(args, 2) == 0)
        return Command_PlaceFree(self, x, y);
    return Command_PlaceEmpty(self, x, y, kSelectAll);
}

ACTION(A_IfEmpty)
{
    self = InstanceOrNull(self);
    // Without an instance, result is left as it was passed in. The collision and object tests do
    // the same.
    if (self)
        ReturnTruth(result, PlaceEmptyFor(self, args));
}

ACTION(A_IfCollision)
{
    self = InstanceOrNull(self);
    // Negates the very test A_IfEmpty uses, so for the same arguments the two give opposite
    // answers.
    if (self)
        ReturnTruth(result, !PlaceEmptyFor(self, args));
}

ACTION(A_IfObject)
{
    // The object is resolved while self is still the value passed in, before InstanceOrNull
    // replaces it on the next line.
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, 0));
    self = InstanceOrNull(self);
    if (self)
        ReturnTruth(result, Command_InstancePlace(self, RelX(self, ArgAsFloat(args, 1)),
                                                  RelY(self, ArgAsFloat(args, 2)), object, nullptr) != nullptr);
}

ACTION(A_IfNumber)
{
    const double count = Command_InstanceNumber(ArgAsInt32(args, 0));
    ReturnTruth(result, CompareByOperation(count, ArgAsReal(args, 1), ArgAsInt32(args, 2)));
}

ACTION(A_IfQuestion)
{
    const std::string text = DialogText(&args[0]);
    const int32_t answer = Question_Modal("", text.c_str());
    IO_Clear();
    // Only an answer of 1 counts as yes; every other return value makes the condition false.
    ReturnTruth(result, answer == 1);
}

ACTION(A_IfDice)
{
    const double sides = ArgAsReal(args, 0);
    // Written as a negated test so that NaN is caught as well. One side or fewer is true at once,
    // while NaN gives false.
    if (!(sides > 1.0)) {
        ReturnTruth(result, sides <= 1.0);
        return;
    }
    // Works in thousandths so that fractional sides count. Six sides give a range of 6000, and a
    // draw of 0 to 1000 wins, about one in six.
    const double range = std::trunc(sides * 1000.0);
    // The range is capped at the largest int32_t, since casting a greater double would be
    // undefined.
    const int32_t n = range < 2147483647.0 ? static_cast<int32_t>(range) : std::numeric_limits<int32_t>::max();
    ReturnTruth(result, Random_Below(n) <= 1000u);
}

ACTION(A_IfMouse)
{
    const int32_t button = ArgAsInt32(args, 0);
    // Buttons 1 to 3 match while held and also when just released. Any other number asks instead
    // whether no button is reported.
    if (button >= 1 && button <= 3)
        ReturnTruth(result, IO_Button_Down(button, 0) != 0 || IO_Button_Released(button, 0) != 0);
    else
        ReturnTruth(result, IO_GetMouseButton(0) == 0);
}

ACTION(A_IfAligned)
{
    self = InstanceOrNull(self);
    const double hsnap = ArgAsReal(args, 0);
    const double vsnap = ArgAsReal(args, 1);
    if (!self)
        return;
    const auto snapped = [](double position, double step) {
        // A step of zero or less leaves that axis unchecked and also avoids dividing by zero. With
        // step 16, position 48 leaves 0 and passes, while 40 leaves 8 and fails.
        return step <= 0.0 || std::fabs(position - std::trunc(position / step) * step) < 0.001;
    };
    ReturnTruth(result, snapped(self->x, hsnap) && snapped(self->y, vsnap));
}

ACTION(A_IfVariable)
{
    const int32_t c = CompareValues(&args[0], &args[1], g_MathEpsilon, false);
    // Only the sign of c is used. Codes 1 to 4 mean less, greater, at most and at least; any other
    // code, 0 included, tests for equality.
    switch (ArgAsInt32(args, 2)) {
    case 1: ReturnTruth(result, c < 0); break;
    case 2: ReturnTruth(result, c > 0); break;
    case 3: ReturnTruth(result, c <= 0); break;
    case 4: ReturnTruth(result, c >= 0); break;
    default: ReturnTruth(result, c == 0); break;
    }
}

ACTION(A_IfScore)
{
    // The template type is named because score is an integer and the argument a double, which
    // could not be deduced as one type.
    ReturnTruth(result, CompareByOperation<double>(Runner.score, ArgAsReal(args, 0), ArgAsInt32(args, 1)));
}

ACTION(A_IfLife)
{
    ReturnTruth(result, CompareByOperation(Runner.lives, ArgAsInt32(args, 0), ArgAsInt32(args, 1)));
}

ACTION(A_IfHealth)
{
    ReturnTruth(result, CompareByOperation(Runner.health, ArgAsReal(args, 0), ArgAsInt32(args, 1)));
}

// ---- score, lives, health and captions ----

ACTION(A_SetScore)
{
    const int32_t value = ArgAsInt32(args, 0);
    Runner.score = Relative() ? WrappingAdd(Runner.score, value) : value;
}

ACTION(A_SetLife)
{
    const int32_t value = ArgAsInt32(args, 0);
    const int32_t before = Runner.lives;
    Runner.lives = Relative() ? WrappingAdd(Runner.lives, value) : value;
    // The event fires only on the way from at least 1 to below 1, so going from 0 to -1 stays
    // quiet. The new count is stored first, so handlers see it and may change it.
    if (before >= 1 && Runner.lives < 1)
        PerformEventAll(kEventOther, kEventNoMoreLives);
}

ACTION(A_SetHealth)
{
    const double value = ArgAsReal(args, 0);
    const double before = Runner.health;
    Runner.health = Relative() ? Runner.health + value : value;
    // Follows the same rule as lives: 5 changed by -10 becomes -5 and fires once, and a further
    // loss does not. The value is not clamped at 0.
    if (before > 0.0 && Runner.health <= 0.0)
        PerformEventAll(kEventOther, kEventNoMoreHealth);
}

ACTION(A_SetCaption)
{
    Runner.showScoreSet = true;
    // The arguments come in pairs, a show flag and then its caption, for score, lives and health
    // in that order.
    Runner.showScore = ArgAsBool(args, 0);
    ReplaceOwnedText(Runner.captionScore, ArgAsString(args, 1));
    Runner.showLives = ArgAsBool(args, 2);
    ReplaceOwnedText(Runner.captionLives, ArgAsString(args, 3));
    Runner.showHealth = ArgAsBool(args, 4);
    ReplaceOwnedText(Runner.captionHealth, ArgAsString(args, 5));
}

ACTION(A_HighscoreShow)
{
    const int32_t width = Runner.currentRoom ? Runner.currentRoom->width : 0;
    const int32_t height = Runner.currentRoom ? Runner.currentRoom->height : 0;
    // Centres a box of 200 by 200: a room of 640 by 480 gives 220, 140 to 420, 340. Without a room
    // the sides count as 0 and the box runs from -100 to 100.
    const int32_t x1 = width / 2 - 100;
    const int32_t y1 = height / 2 - 100;
    CallBuiltin("draw_highscore", self, other, {Real(x1), Real(y1), Real(x1 + 200), Real(y1 + 200)});
}

ACTION(A_HighscoreClear)
{
    HighScore_Clear();
}

ACTION(A_SaveGame)
{
    // The action's arguments and result go straight through, so whatever the save built-in answers
    // is the action's answer. Loading works the same way.
    F_GameSave(result, self, other, argc, args);
}

ACTION(A_LoadGame)
{
    F_GameLoad(result, self, other, argc, args);
}

// An action written above can be reached only through its row here, and the name must match the
// one in the library's ordered list exactly.
const ActionRow kRows[] = {
    {"action_another_room", A_AnotherRoom},
    {"action_current_room", A_CurrentRoom},
    {"action_previous_room", A_PreviousRoom},
    {"action_next_room", A_NextRoom},
    {"action_if_previous_room", A_IfPreviousRoom},
    {"action_if_next_room", A_IfNextRoom},
    {"action_set_alarm", A_SetAlarm},
    {"action_sleep", A_Sleep},
    {"action_message", A_Message},
    {"action_show_info", A_ShowInfo},
    {"action_show_video", A_ShowVideo},
    {"action_end_game", A_EndGame},
    {"action_restart_game", A_RestartGame},
    {"action_save_game", A_SaveGame},
    {"action_load_game", A_LoadGame},
    {"action_if_empty", A_IfEmpty},
    {"action_if_collision", A_IfCollision},
    {"action_if", A_If},
    {"action_if_number", A_IfNumber},
    {"action_if_object", A_IfObject},
    {"action_if_question", A_IfQuestion},
    {"action_if_dice", A_IfDice},
    {"action_if_mouse", A_IfMouse},
    {"action_if_aligned", A_IfAligned},
    {"action_execute_script", A_ExecuteScript},
    {"action_inherited", A_Inherited},
    {"action_if_variable", A_IfVariable},
    {"action_set_score", A_SetScore},
    {"action_if_score", A_IfScore},
    {"action_highscore_show", A_HighscoreShow},
    {"action_highscore_clear", A_HighscoreClear},
    {"action_set_life", A_SetLife},
    {"action_if_life", A_IfLife},
    {"action_set_health", A_SetHealth},
    {"action_if_health", A_IfHealth},
    {"action_set_caption", A_SetCaption},
};

} // namespace

// Gives other files their only way to this table, which is private to this one.
ActionRows ActionGame_Rows()
{
    return RowsOf(kRows);
}
