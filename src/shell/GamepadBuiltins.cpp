// The gamepad_* built-ins. A pad number outside the slot table, or an empty slot,
// gives the neutral result; the reading functions first report a missing standard
// pad support (once) and then go on as usual.
#include "GamepadBuiltins.h"

#include "Gamepad.h"
#include "GamepadMapping.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "Console.h"
#include "RuntimeError.h"

#include <string>

namespace {

// Lets scripts query and set up pads by slot number. A handler fetches its pad through PadArg or
// PadAndIndex, calls into Gamepad or the mapping database, and writes the script's result; several
// setters write a neutral result first, so that an early exit still returns one. The table at the
// end ties script names and argument counts to the handlers, and GamepadFunctions_Register passes
// it to the runtime before it starts the mapping database and the standard pads.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

Gamepad* PadArg(const ScriptValue* args)
{
    return Gamepads_Slot(ArgAsInt32(args, 0));
}

void NoteMissingSupport()
{
    if (!XInput_IsLoaded())
        XInput_ReportMissing();
}

// The pad of argument 0 and its translated index of argument 1.
Gamepad* PadAndIndex(const ScriptValue* args, int32_t* index)
{
    NoteMissingSupport();
    // The translation depends on the slot: 32769 becomes button 12 on slot 0 but button 0 on slot
    // 5. The index is written even when the slot is empty and null is returned.
    const int32_t slot = ArgAsInt32(args, 0);
    *index = Gamepad_TranslateIndex(slot, ArgAsInt32(args, 1));
    return Gamepads_Slot(slot);
}

BUILTIN(F_GamepadIsSupported)
{
    (void)args;
    // Tells whether standard pad support started, not whether a pad is plugged in.
    ReturnReal(result, XInput_IsLoaded() ? 1 : 0);
}

BUILTIN(F_GamepadGetDeviceCount)
{
    (void)args;
    // The size of the table, with empty and unplugged slots included: 12 with the eight raw-device
    // slots, 4 without.
    ReturnReal(result, Gamepads_Count());
}

BUILTIN(F_GamepadIsConnected)
{
    const Gamepad* pad = PadArg(args);
    ReturnReal(result, pad && pad->connected ? 1 : 0);
}

BUILTIN(F_GamepadGetDescription)
{
    const Gamepad* pad = PadArg(args);
    ReturnString(result, pad ? pad->description.c_str() : "");
}

BUILTIN(F_GamepadGetButtonThreshold)
{
    const Gamepad* pad = PadArg(args);
    ReturnReal(result, pad ? pad->buttonThreshold : 0.0);
}

// A setting in 0..1, or the range error and the old value kept.
void SetInRange(ScriptValue* result, const ScriptValue* args, float Gamepad::*field, const char* error)
{
    ReturnReal(result, 0);
    Gamepad* pad = PadArg(args);
    if (!pad)
        return;
    const double value = ArgAsReal(args, 1);
    // Checked as a double before narrowing. Both comparisons fail for NaN, so it ends in the error
    // branch just as 1.5 does; 0 and 1 themselves are accepted.
    if (value >= 0.0 && value <= 1.0)
        pad->*field = static_cast<float>(value);
    else
        ShowErrorMessage(error, false);
}

BUILTIN(F_GamepadSetButtonThreshold)
{
    SetInRange(result, args, &Gamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

BUILTIN(F_GamepadGetAxisDeadzone)
{
    const Gamepad* pad = PadArg(args);
    ReturnReal(result, pad ? pad->axisDeadZone : 0.0);
}

BUILTIN(F_GamepadSetAxisDeadzone)
{
    SetInRange(result, args, &Gamepad::axisDeadZone, "Axis dead zone is outside the accepted range");
}

BUILTIN(F_GamepadButtonCount)
{
    const Gamepad* pad = PadArg(args);
    ReturnReal(result, pad ? pad->ButtonCount() : 0);
}

BUILTIN(F_GamepadAxisCount)
{
    const Gamepad* pad = PadArg(args);
    ReturnReal(result, pad ? pad->AxisCount() : 0);
}

BUILTIN(F_GamepadHatCount)
{
    const Gamepad* pad = PadArg(args);
    ReturnReal(result, pad ? pad->HatCount() : 0);
}

// The test is a template argument, so the down, pressed and released checks share one body yet
// become separate plain functions with the signature the table needs.
template <bool (Gamepad::*Test)(int32_t) const>
BUILTIN(F_GamepadButtonTest)
{
    int32_t index = 0;
    const Gamepad* pad = PadAndIndex(args, &index);
    ReturnReal(result, pad && (pad->*Test)(index) ? 1 : 0);
}

BUILTIN(F_GamepadButtonValue)
{
    int32_t index = 0;
    const Gamepad* pad = PadAndIndex(args, &index);
    ReturnReal(result, pad ? pad->ButtonValue(index) : 0.0);
}

BUILTIN(F_GamepadAxisValue)
{
    int32_t index = 0;
    const Gamepad* pad = PadAndIndex(args, &index);
    ReturnReal(result, pad ? pad->AxisValue(index) : 0.0);
}

BUILTIN(F_GamepadHatValue)
{
    NoteMissingSupport();
    const Gamepad* pad = PadArg(args);
    // The hat number is used as it stands, without the gp_ translation.
    ReturnReal(result, pad ? pad->HatValue(ArgAsInt32(args, 1)) : 0);
}

BUILTIN(F_GamepadRemoveMapping)
{
    (void)result;
    // Drops a mapping borrowed from the database as well as the pad's own; a raw device then
    // reports its unmapped controls from its next good read.
    if (Gamepad* pad = PadArg(args))
        pad->RemoveMapping();
}

BUILTIN(F_GamepadTestMapping)
{
    (void)result;
    Gamepad* pad = PadArg(args);
    if (!pad)
        return;
    const char* text = ArgAsString(args, 1);
    // SetMapping lets go of the earlier mapping before it parses, so a null mapping afterwards
    // means that the parse failed.
    pad->SetMapping(text);
    if (!pad->mapping)
        DebugConsole->Output("Unable to parse mapping string - %s\n", text ? text : "");
}

BUILTIN(F_GamepadGetMapping)
{
    const Gamepad* pad = PadArg(args);
    if (!pad)
        ReturnString(result, "device index out of range");
    else if (!pad->mapping)
        ReturnString(result, "no mapping");
    else
        ReturnString(result, GamepadMapping_ToString(pad->mapping).c_str());
}

BUILTIN(F_GamepadGetGuid)
{
    const Gamepad* pad = PadArg(args);
    ReturnString(result, !pad ? "device index out of range" : pad->guid.empty() ? "none" : pad->guid.c_str());
}

BUILTIN(F_GamepadSetVibration)
{
    NoteMissingSupport();
    ReturnReal(result, 0);
    // The speeds are only stored here; for a connected standard pad XInput_Poll clamps them and
    // sends them on at its next run.
    if (Gamepad* pad = PadArg(args))
        pad->SetVibration(ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

BUILTIN(F_GamepadAddMappingFromString)
{
    ReturnReal(result, 0);
    const char* text = ArgAsString(args, 0);
    // A parsed mapping is handed to the database and not freed here. Devices look theirs up in
    // SetGUID, when they are given a pad.
    if (GamepadMapping* mapping = GamepadMapping_Parse(text))
        GamepadMappings_Add(mapping);
    else
        DebugConsole->Output("Unable to parse mapping string - %s\n", text ? text : "");
}

BUILTIN(F_GamepadAddMappingFromFile)
{
    ReturnReal(result, GamepadMappings_LoadFile(ArgAsString(args, 0)));
}

BUILTIN(F_GamepadGetHardwareMappings)
{
    (void)args;
    std::string text;
    // Walks the database's linked list and ends each mapping with a newline, the last one too; an
    // empty database gives an empty string.
    for (const GamepadMapping* m = GamepadMappings_Head(); m; m = m->next)
        text += GamepadMapping_ToString(m) + "\n";
    ReturnString(result, text.c_str());
}

BUILTIN(F_GamepadSetColour)
{
    NoteMissingSupport();
    ReturnReal(result, 0);
    Gamepad* pad = PadArg(args);
    if (!pad)
        return;
    const uint32_t colour = ArgAsUInt32(args, 1);
    pad->SetColour(colour);
    // The message drops the top byte and sets bit 24, so it shows seven hex digits whatever the
    // colour: 0x0000FF prints as 0x10000ff.
    OutputConsole->Output("setting pad color to 0x%x\n", (colour & 0xFFFFFFu) | 0x1000000u);
}

BUILTIN(F_GamepadSetOption)
{
    NoteMissingSupport();
    ReturnBool(result, false);
    const int32_t slot = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    Gamepad* pad = Gamepads_Slot(slot);
    // A missing pad and an unknown option name share the failure message; SetOption does not
    // create an option for a new name.
    if (pad && pad->SetOption(name, &args[2]))
        ReturnBool(result, true);
    else
        DebugConsole->Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", slot);
}

BUILTIN(F_GamepadGetOption)
{
    NoteMissingSupport();
    const int32_t slot = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    Gamepad* pad = Gamepads_Slot(slot);
    // After a disconnect the option is still found, but its value is undefined, since Reset clears
    // values and keeps names. On failure nothing is written to result here.
    if (GamepadOption* option = pad ? pad->FindOption(name) : nullptr)
        CopyValue(result, &option->value);
    else
        DebugConsole->Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", slot);
}

struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

// The third column must cover the highest args index its handler reads. The two spellings of
// colour share one handler.
const Row kGamepadBuiltins[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_GamepadButtonTest<&Gamepad::ButtonDown>, 2},
    {"gamepad_button_check_pressed", F_GamepadButtonTest<&Gamepad::ButtonPressed>, 2},
    {"gamepad_button_check_released", F_GamepadButtonTest<&Gamepad::ButtonReleased>, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_hat_value", F_GamepadHatValue, 2},
    {"gamepad_hat_count", F_GamepadHatCount, 1},
    {"gamepad_remove_mapping", F_GamepadRemoveMapping, 1},
    {"gamepad_test_mapping", F_GamepadTestMapping, 2},
    {"gamepad_get_mapping", F_GamepadGetMapping, 1},
    {"gamepad_get_guid", F_GamepadGetGuid, 1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_GamepadAddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_GamepadAddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0},
    {"gamepad_set_color", F_GamepadSetColour, 2},
    {"gamepad_set_colour", F_GamepadSetColour, 2},
    {"gamepad_set_option", F_GamepadSetOption, 3},
    {"gamepad_get_option", F_GamepadGetOption, 2},
};
// Stops the build when a row is added or lost; change the number along with the table.
static_assert(sizeof kGamepadBuiltins / sizeof kGamepadBuiltins[0] == 29);

} // namespace

void GamepadFunctions_Register()
{
    for (const Row& row : kGamepadBuiltins)
        Code_Function_Add(row.name, row.function, row.arguments);
    // The database must be filled before the first raw device gets a pad, because SetGUID searches
    // it at that moment. XInput_Load must have succeeded before Gamepads_Init, or the rescan there
    // finds no standard pads.
    GamepadMappings_Fill();
    XInput_Load();
}
