// What the action families share: the calling convention, the relative switch
// applied to coordinates and values, dialog text, and the rows each family hands
// to the registration.
#pragma once

#include "ActionLibrary.h"
#include "BuiltinFunction.h"
#include "CInstance.h"
#include "DialogBuiltins.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The actions that act on self open with self = InstanceOrNull(self): called from
// a struct's method they have no instance, as when there is none.
#define ACTION(name)                                                                                                \
    void name([[maybe_unused]] ScriptValue* result, [[maybe_unused]] CInstance* self,                              \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] ScriptValue* args)

struct ActionRow {
    const char* name;
    BuiltinFunction function;
};

struct ActionRows {
    const ActionRow* rows;
    size_t count;
};

template <size_t N>
ActionRows RowsOf(const ActionRow (&rows)[N])
{
    return ActionRows{rows, N};
}

inline bool Relative()
{
    return Runner.actionRelative;
}

// A coordinate counted from self's position while the relative switch is on.
inline float RelX(const CInstance* self, float x)
{
    return Relative() && self ? self->x + x : x;
}

inline float RelY(const CInstance* self, float y)
{
    return Relative() && self ? self->y + y : y;
}

inline void ReturnTruth(ScriptValue* result, bool truth)
{
    SetReal(result, truth ? 1.0 : 0.0);
}

// The comparison of the if actions: 1 less, 2 greater, anything else equal.
template <class T>
bool CompareByOperation(T value, T against, int32_t operation)
{
    if (operation == 1)
        return value < against;
    if (operation == 2)
        return value > against;
    return value == against;
}

// The families, in the files that hold them.
ActionRows ActionMotion_Rows();
ActionRows ActionGame_Rows();
ActionRows ActionDraw_Rows();
ActionRows ActionOther_Rows();
ActionRows ActionParticles_Rows();

// Empties the particle set; the registration does it before it registers.
void ActionParticles_Reset();
