// The current argument array. Outside any script it is a set of idle slots, so
// a write to an argument variable always lands in storage of sixteen values.
#include "ScriptArguments.h"

#include "ScriptValue.h"

namespace {

ScriptValue IdleSlots[kArgumentSlotCount] = {};
VM_ArgumentState Current = {IdleSlots, 0};

} // namespace

VM_ArgumentState ScriptArguments_Current()
{
    return Current;
}

ScriptArgumentScope::ScriptArgumentScope(ScriptValue* values, int32_t count) : m_previous(Current)
{
    Current = values ? VM_ArgumentState{values, count < 0 ? 0 : count} : VM_ArgumentState{IdleSlots, 0};
}

ScriptArgumentScope::~ScriptArgumentScope()
{
    Current = m_previous;
}

void ScriptArguments_Replace(ScriptValue* values, int32_t count)
{
    Current = values ? VM_ArgumentState{values, count < 0 ? 0 : count} : VM_ArgumentState{IdleSlots, 0};
}

void ScriptArguments_Free()
{
    for (ScriptValue& slot : IdleSlots) {
        if (IsReleasingKind(slot.kind))
            FreeValuePayload(&slot);
        SetReal(&slot, 0.0);
    }
}
