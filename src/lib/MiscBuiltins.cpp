// The misc group: events performed from script, game speed, extension options,
// and the group's registration in its fixed order.
#include "MiscBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "DateTime.h"
#include "GifBuiltins.h"
#include "GameLoad.h"
#include "IniFile.h"
#include "LibBuiltins.h"
#include "MiscHooks.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "VMSupport.h"

// Its entries are tested at each call, so they may be filled after the group has registered.
MiscServiceTable MiscServices;

namespace {

constexpr int32_t kEventOther = 7;
constexpr int32_t kUserEventFirstSubtype = 10;

void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    if (MiscServices.performObjectEvent)
        MiscServices.performObjectEvent(self, other, objectIndex, type, subtype);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype)
{
    if (MiscServices.performInstanceEvent)
        MiscServices.performInstanceEvent(self, other, type, subtype);
}

// An object's event runs for an instance: from a struct's method these do nothing.
void F_EventInherited(ScriptValue*, CInstance* self, CInstance* other, int32_t, ScriptValue*)
{
    if (!InstanceOrNull(self))
        return;
    EventInheritedForCompiledCode(self, other);
}

void F_EventPerform(ScriptValue*, CInstance* self, CInstance* other, int32_t, ScriptValue* args)
{
    if (!InstanceOrNull(self))
        return;
    PerformInstanceEvent(self, other, ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

void F_EventUser(ScriptValue*, CInstance* self, CInstance* other, int32_t, ScriptValue* args)
{
    if (!InstanceOrNull(self))
        return;
    // User events are subtypes counted from 10 under type 7: event_user(3) performs type 7,
    // subtype 13.
    PerformInstanceEvent(self, other, kEventOther, ArgAsInt32(args, 0) + kUserEventFirstSubtype);
}

void F_EventPerformObject(ScriptValue*, CInstance* self, CInstance* other, int32_t, ScriptValue* args)
{
    if (!InstanceOrNull(self))
        return;
    PerformObjectEvent(self, other, ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

// Sets the clock's target from either unit: type 0 gives frames per second as they stand, type 1
// gives microseconds per frame and is inverted, so game_set_speed(20000, 1) asks for 1000000 /
// 20000 = 50. A negative value is reported and leaves the rate as it was.
void F_GameSetSpeed(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const double value = ArgAsReal(args, 0);
    const int32_t type = ArgAsInt32(args, 1);
    if (value < 0.0) {
        ShowErrorMessage("game_set_speed() - game time can't run backwards", false);
        return;
    }
    double rate;
    // Zero is settled before the type is looked at: it means no target rate, and under type 1 it
    // would be a divisor. With other values, a type that is neither 0 nor 1 returns with the clock
    // untouched.
    if (value == 0.0)
        rate = 0.0;
    else if (type == 0)
        rate = value;
    else if (type == 1)
        rate = 1000000.0 / value;
    else
        return;
    if (MiscServices.setTargetFrameRate)
        MiscServices.setTargetFrameRate(rate);
}

void F_GameGetSpeed(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t type = ArgAsInt32(args, 0);
    const double target = MiscServices.targetFrameRate ? MiscServices.targetFrameRate() : 0.0;
    // Written so that a NaN target also ends here. Without a target the answer is 0 in both units
    // and the division below is not reached.
    if (!(target > 0.0)) {
        ReturnReal(result, 0.0);
        return;
    }
    const double rate = MiscServices.frameRate ? MiscServices.frameRate() : target;
    // Any type but 0 answers in microseconds per frame, where the setter accepts only 1: a rate of
    // 50 gives 20000.
    ReturnReal(result, type == 0 ? rate : 1000000.0 / rate);
}

void F_ExtensionGetString(ScriptValue* result, CInstance*, CInstance*, int32_t argumentCount, ScriptValue* args)
{
    // The result is a string from the start, so both error returns below leave "" behind.
    ReturnString(result, "");
    if (argumentCount != 2) {
        ShowRuntimeError("extension_get_string() - should be passed two parameters", false);
        return;
    }
    const char* extension = ArgAsString(args, 0);
    const char* option = ArgAsString(args, 1);
    const IniFile* options = GameLoad.options;
    if (!options || !options->FindSection(extension)) {
        ShowRuntimeError("extension_get_string() - Extension not found, extension name not listed with options", false);
        return;
    }
    // Releases the "" set at the top before the result is written a second time.
    FreeValuePayload(result);
    ReturnString(result, options->ReadString(extension, option, "<none>"));
}

const BuiltinTableRow kEventRows[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};

const BuiltinTableRow kGameSpeedRows[] = {
    {"game_set_speed", F_GameSetSpeed, 2},
    {"game_get_speed", F_GameGetSpeed, 2},
    {"extension_get_string", F_ExtensionGetString, 2},
};

} // namespace

// Starts from the object whose event is running, as CurrentEvent holds it, not from self's own
// object, and passes on the same type and subtype.
void EventInheritedForCompiledCode(CInstance* self, CInstance* other)
{
    const CObjectType* object = Object_Data(CurrentEvent.objectIndex);
    // The second lookup covers an object without a parent as well as a parent index that names no
    // object.
    if (!object || !Object_Data(object->parentIndex))
        return;
    PerformObjectEvent(self, other, object->parentIndex, CurrentEvent.eventType, CurrentEvent.eventSubtype);
}

void RegisterEventBuiltins()
{
    RegisterBuiltinTable(kEventRows);
}

void RegisterGameSpeedBuiltins()
{
    RegisterBuiltinTable(kGameSpeedRows);
}

MiscFamilyHooks MiscFamilies;

// The hooks and the two flags are read once, at this call: a family whose hook is filled later
// stays unregistered until the group is registered again.
void RegisterMiscBuiltins()
{
    RegisterEventBuiltins();
    if (!NativeCallsDisabled)
        RegisterExternalBuiltins();
    if (MiscFamilies.windowHandles)
        MiscFamilies.windowHandles();
    RegisterDebugBuiltins();
    if (MiscFamilies.programPriorityAndTitle)
        MiscFamilies.programPriorityAndTitle();
    if (Format2Game)
        RegisterGifBuiltins();
    RegisterAlarmBuiltins();
    RegisterVariableBuiltins();
    if (MiscFamilies.clipboard)
        MiscFamilies.clipboard();
    RegisterDateBuiltins();
    RegisterGameSpeedBuiltins();
}
