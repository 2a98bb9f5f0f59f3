// The scope chain's variables. Reads find cells and never make them.
#include "ScopeVariables.h"

#include "BuiltinVariables.h"
#include "GarbageCollector.h"
#include "InterfaceHooks.h"
#include "SlotCells.h"

namespace {

// Turns a variable id into a slot number by subtracting kVariableSlotIdBase, then works outward
// along scopeNext from the scope the hook supplies. A read stops at the first set value, while
// writes and deletes pick their scope through ScopeHolding, so an inner variable hides an outer
// one. A slot that holds an accessor object turns a read or write into a getter or setter call.
QZObjectBase* InnermostScope()
{
    // Without the hook the chain is empty: reads and writes return false, and a delete returns
    // true.
    return InterfaceHooks.currentScope ? InterfaceHooks.currentScope() : nullptr;
}

bool HasSlots(const QZObjectBase* scope)
{
    return scope->slotCount != 0;
}

bool IsAccessorHolder(const ScriptValue* value)
{
    return ValueKindOf(value) == VALUE_OBJECT && value->obj && value->obj->kind == OBJECT_KIND_ACCESSOR;
}

// The nearest scope whose slot holds a set value, or null.
QZObjectBase* ScopeHolding(int32_t n)
{
    for (QZObjectBase* scope = InnermostScope(); scope; scope = scope->scopeNext) {
        if (HasSlots(scope) && SlotCell_IsSet(scope, n))
            return scope;
    }
    return nullptr;
}

void RunGetter(QZObjectBase* holder, ScriptValue* out)
{
    QZObjectBase* accessor = out->obj; // an object value holds no reference to release
    // Cleared only after the accessor is saved; without a getter hook the result stays undefined.
    SetUndefined(out);
    if (InterfaceHooks.callGetter)
        InterfaceHooks.callGetter(accessor, holder, out);
}

} // namespace

bool GetScopeVariable(int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    SlotCell_ReleaseToUnset(out);
    const int32_t n = id - kVariableSlotIdBase;
    bool answer = false;
    for (QZObjectBase* scope = InnermostScope(); scope; scope = scope->scopeNext) {
        if (!HasSlots(scope))
            continue;
        answer = SlotCell_Read(scope, n, arrayIndex, out);
        if (ValueKindOf(out) == VALUE_UNSET)
            continue;
        if (IsAccessorHolder(out))
            RunGetter(scope, out);
        return true;
    }
    return answer;
}

bool SetScopeVariable(int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    const int32_t n = id - kVariableSlotIdBase;
    QZObjectBase* target = ScopeHolding(n);
    if (!target) {
        target = InnermostScope();
        if (!target || !HasSlots(target))
            return false;
    }
    // ScopeHolding can match a scope through its default kind alone, so the cell may not exist
    // before this call.
    ScriptValue* cell = target->GetSlot(n);
    if (IsAccessorHolder(cell)) {
        if (InterfaceHooks.callSetter)
            InterfaceHooks.callSetter(cell->obj, target, value);
        return true;
    }
    GCContextHold owner(target);
    SlotCell_WriteVariable(cell, value, arrayIndex);
    return true;
}

bool DeleteScopeVariable(int32_t id, int32_t arrayIndex)
{
    const int32_t n = id - kVariableSlotIdBase;
    QZObjectBase* holder = ScopeHolding(n);
    if (!holder)
        return true;
    ScriptValue* cell = holder->GetSlot(n);
    // A variable made by a plain write has flags 7, which include 2, so it can be deleted; flags
    // of 5 would refuse.
    if (!(cell->flags & kDeletableFlag))
        return false;
    ScriptValue unset;
    SetUnset(&unset);
    GCContextHold owner(holder);
    // The cell stays in place. Once it is unset, ScopeHolding passes over it and an outer variable
    // with the same id shows again.
    WriteIndexedValue(cell, &unset, arrayIndex);
    return true;
}
