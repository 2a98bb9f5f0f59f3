// The misc group and the two routines compiled game code calls directly.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;

// The current event of the current object's parent on (self, other); nothing when
// the current object or its parent does not exist.
void EventInheritedForCompiledCode(CInstance* self, CInstance* other);
// The value's text to the output console, in 1023-byte pieces past 1024 bytes.
void ShowDebugMessage(const ScriptValue* value);

// The whole group in its fixed order; the families not built yet register nothing.
void RegisterMiscBuiltins();
// The group's families that live in the shell (it fills these at start-up): the
// window handles, the program priority and title, the clipboard.
struct MiscFamilyHooks {
    void (*windowHandles)() = nullptr;
    void (*programPriorityAndTitle)() = nullptr;
    void (*clipboard)() = nullptr;
};
extern MiscFamilyHooks MiscFamilies;
// Its families, in the order the group calls them.
void RegisterEventBuiltins();
// The native-library family: registered only while the Steam flag is off.
void RegisterExternalBuiltins();
void RegisterDebugBuiltins();
void RegisterAlarmBuiltins();
void RegisterVariableBuiltins();
void RegisterGameSpeedBuiltins();
