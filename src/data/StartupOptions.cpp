// The runner settings of "options.ini" that the game load reads. Section and key
// names compare exactly.
#include "StartupOptions.h"

#include "GameDataHooks.h"
#include "IniFile.h"
#include "RunnerHooks.h"
#include "ValueParse.h"

#include <cstring>

// Copies settings from the parsed options into globals at game load. ReadStartupOptions first lets
// the Windows hook read its part, then takes the orientation switches, debug mode and the call
// trace from one section. A missing key leaves its global as it was, so defaults have to be in
// place beforehand.
StartupOrientations StartupOrientation;

namespace {

constexpr const char* kSection = "DEFAULT";

int32_t IntegerOf(const char* text)
{
    int32_t value = 0;
    ParseInt32String(text, &value);
    return value;
}

// "True" and "False" as written, otherwise any non-zero number.
void ReadSwitch(const IniFile& options, const char* key, bool& flag)
{
    const IniKey* found = options.GetKey(kSection, key);
    if (!found)
        return;
    // The comparison is case-sensitive; other text goes through IntegerOf, so "1" turns the flag
    // on and "0" turns it off.
    if (std::strcmp(found->value, "True") == 0)
        flag = true;
    else if (std::strcmp(found->value, "False") == 0)
        flag = false;
    else
        flag = IntegerOf(found->value) != 0;
}

void ReadDebug(const IniFile& options)
{
    const IniKey* debug = options.GetKey(kSection, "Debug");
    if (!debug)
        return;
    // Zero turns debug mode off but leaves the overlay flags alone; another number replaces them
    // outright with the frame-rate overlay.
    if (IntegerOf(debug->value) == 0) {
        RunnerDebugMode = false;
        return;
    }
    RunnerDebugMode = true;
    RunnerDebugFlags = kOverlayFrameRate;
    if (GameLoadHooks.installPhysicsAssertHook)
        GameLoadHooks.installPhysicsAssertHook();
}

} // namespace

void ReadStartupOptions(const IniFile& options)
{
    if (GameLoadHooks.readWindowsOptions)
        GameLoadHooks.readWindowsOptions(options);
    StartupOrientations& o = StartupOrientation;
    ReadSwitch(options, "OrientLandscape", o.landscape);
    ReadSwitch(options, "OrientLandscapeFlipped", o.landscapeFlipped);
    ReadSwitch(options, "OrientPortrait", o.portrait);
    ReadSwitch(options, "OrientPortraitFlipped", o.portraitFlipped);
    ReadDebug(options);
    if (const IniKey* trace = options.GetKey(kSection, "Trace"))
        ScriptCallTrace = IntegerOf(trace->value) != 0;
}
