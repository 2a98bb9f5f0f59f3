// Global variables by id, their flags and their saved block. A saved block is read
// whole into temporaries first, so a block that turns out short or damaged leaves
// the running game's globals as they were.
#include "GlobalVariables.h"

#include "ArgGetters.h"
#include "BuiltinVariables.h"
#include "CScriptRef.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "GarbageCollector.h"
#include "IBuffer.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "SlotCells.h"
#include "ValueBuffer.h"

#include <cstring>

namespace {

constexpr int32_t kPreparedFlagCount = 10000;
// Every item of the block takes at least one 4-byte word.
constexpr int64_t kMinItemBytes = 4;

uint8_t* Flags = nullptr;
int32_t FlagCount = 0;

void ReplaceFlags(uint8_t* flags, int32_t count)
{
    MEM_FREE(Flags);
    Flags = flags;
    FlagCount = count;
}

// An unset global named like a built-in function reads as a method of it. The
// compiler's own built-ins (named @@...@@: the try hook among them, whose offsets
// only a call the stack check walked may give) are no values.
bool MakeBuiltinMethod(int32_t id, ScriptValue* out)
{
    const char* name = Code_Variable_SlotName(nullptr, kScopeGlobal, id);
    int32_t function = -1;
    if (!name || std::strncmp(name, "@@", 2) == 0 || !Code_Function_Find(name, &function) || function < 0 ||
        function >= kCallableScriptBase)
        return false;
    SlotCell_ReleaseToUnset(out);
    MakeScriptRefValue(out);
    out->flags = 0;
    auto* method = static_cast<CScriptRef*>(out->obj);
    method->native = Code_Function_Entry(function).function;
    method->builtinId = function;
    return true;
}

bool ReadS32(IBuffer* buffer, int32_t* out)
{
    ScriptValue item;
    SetUndefined(&item);
    const bool read = buffer->Read(buffer_s32, &item) == 0;
    if (read)
        *out = ArgAsInt32(&item, 0);
    ReleaseValue(&item);
    return read;
}

bool ReadFlag(IBuffer* buffer, uint8_t* out)
{
    ScriptValue item;
    SetUndefined(&item);
    const bool read = buffer->Read(buffer_s32, &item) == 0;
    if (read)
        *out = ArgAsReal(&item, 0) > 0.5 ? 1 : 0;
    ReleaseValue(&item);
    return read;
}

bool CountFits(int32_t count, const IBuffer* buffer)
{
    return count >= 0 && count <= buffer->BytesLeft() / kMinItemBytes;
}

// The values of a block, read but not yet given to the global object.
class PendingGlobals {
public:
    explicit PendingGlobals(int32_t count) : m_count(count)
    {
        if (count > 0)
            m_values = static_cast<ScriptValue*>(MEM_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(count)));
    }
    ~PendingGlobals()
    {
        for (int32_t i = 0; i < m_read; ++i)
            ReleaseValue(&m_values[i]);
        MEM_FREE(m_values);
    }
    PendingGlobals(const PendingGlobals&) = delete;
    PendingGlobals& operator=(const PendingGlobals&) = delete;

    // Each value is read with the property flags of the slot it is meant for.
    bool Read(IBuffer* buffer, QZObjectBase* global)
    {
        for (; m_read < m_count; ++m_read) {
            ScriptValue& value = m_values[m_read];
            SetUndefined(&value);
            const ScriptValue* cell = global ? SlotCell_Find(global, m_read) : nullptr;
            value.flags = cell ? cell->flags : 0;
            if (!ReadValueFromBuffer(&value, buffer))
                return false;
        }
        return true;
    }

    // Moves every value into its slot; an array read goes on being owned by the
    // value that holds it.
    void Commit(QZObjectBase* global)
    {
        for (int32_t i = 0; i < m_read; ++i) {
            ScriptValue* cell = global->GetSlot(i);
            if (IsReleasingKind(cell->kind))
                FreeValuePayload(cell);
            std::memcpy(cell, &m_values[i], sizeof(ScriptValue));
            if (ValueKindOf(cell) == VALUE_ARRAY && cell->arr) {
                cell->arr->DropOwner(&m_values[i]);
                cell->arr->ClaimOwner(cell);
            }
        }
        m_read = 0;
    }

private:
    ScriptValue* m_values = nullptr;
    int32_t m_count;
    int32_t m_read = 0;
};

// The flags of a block: null for a count of 0.
bool ReadFlags(IBuffer* buffer, uint8_t** flags, int32_t* count)
{
    *flags = nullptr;
    if (!ReadS32(buffer, count) || !CountFits(*count, buffer))
        return false;
    if (*count == 0)
        return true;
    *flags = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(*count)));
    for (int32_t i = 0; i < *count; ++i) {
        if (!ReadFlag(buffer, &(*flags)[i])) {
            MEM_FREE(*flags);
            *flags = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace

bool GetGlobalVariable(int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    QZObjectBase* global = g_GlobalObject;
    if (!global || global->slotCount == 0)
        return false;
    const bool answer = SlotCell_Read(global, id - kVariableSlotIdBase, arrayIndex, out);
    if (ValueKindOf(out) == VALUE_UNSET && MakeBuiltinMethod(id, out))
        return true;
    return answer;
}

bool SetGlobalVariable(int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    QZObjectBase* global = g_GlobalObject;
    if (!global || global->slotCount == 0)
        return false;
    GCContextHold owner(global);
    SlotCell_WriteVariable(global->GetSlot(id - kVariableSlotIdBase), value, arrayIndex);
    return true;
}

uint8_t GlobalVariableFlag(int32_t id)
{
    const int32_t n = id - kVariableSlotIdBase;
    return n >= 0 && n < FlagCount ? Flags[n] : 0;
}

int32_t GlobalVariableFlagCount()
{
    return FlagCount;
}

void ResetGlobalVariableFlags()
{
    ReplaceFlags(static_cast<uint8_t*>(MEM_ALLOC_CLEAR(kPreparedFlagCount)), kPreparedFlagCount);
}

void GlobalVariableFlags_Free()
{
    ReplaceFlags(nullptr, 0);
}

int32_t GlobalVariable_Count()
{
    return Code_Variable_GlobalCount();
}

bool SaveGlobalVariables(IBuffer* buffer)
{
    const int32_t count = GlobalVariable_Count();
    QZObjectBase* global = g_GlobalObject;
    if (!WriteInt32ToBuffer(buffer, count))
        return false;
    // A slot never written is saved as what it would read: its fresh value.
    ScriptValue fresh;
    SetUnset(&fresh);
    if (global)
        fresh = SlotCell_Fresh(global);
    for (int32_t i = 0; i < count; ++i) {
        const ScriptValue* cell = global ? SlotCell_Find(global, i) : nullptr;
        if (!WriteValueToBuffer(cell ? cell : &fresh, buffer))
            return false;
    }
    if (!WriteInt32ToBuffer(buffer, FlagCount))
        return false;
    for (int32_t i = 0; i < FlagCount; ++i) {
        if (!WriteInt32ToBuffer(buffer, Flags[i]))
            return false;
    }
    return true;
}

// A block read whole, waiting to replace the globals and their flags.
struct SavedGlobalVariables {
    explicit SavedGlobalVariables(int32_t count) : values(count) {}
    ~SavedGlobalVariables() { MEM_FREE(flags); }
    SavedGlobalVariables(const SavedGlobalVariables&) = delete;
    SavedGlobalVariables& operator=(const SavedGlobalVariables&) = delete;

    PendingGlobals values;
    uint8_t* flags = nullptr;
    int32_t flagCount = 0;
};

SavedGlobalVariables* ReadGlobalVariables(IBuffer* buffer)
{
    int32_t count = 0;
    if (!ReadS32(buffer, &count))
        return nullptr;
    if (count != GlobalVariable_Count()) {
        Value_RaiseError("Save game format has changed");
        return nullptr;
    }
    QZObjectBase* global = g_GlobalObject;
    if (count > 0 && !global)
        return nullptr;
    auto* saved = new SavedGlobalVariables(count);
    if (!saved->values.Read(buffer, global) || !ReadFlags(buffer, &saved->flags, &saved->flagCount)) {
        delete saved;
        return nullptr;
    }
    return saved;
}

void CommitGlobalVariables(SavedGlobalVariables* saved)
{
    if (!saved)
        return;
    if (g_GlobalObject)
        saved->values.Commit(g_GlobalObject);
    ReplaceFlags(saved->flags, saved->flagCount);
    saved->flags = nullptr;
    delete saved;
}

void FreeSavedGlobalVariables(SavedGlobalVariables* saved)
{
    delete saved;
}

bool LoadGlobalVariables(IBuffer* buffer)
{
    SavedGlobalVariables* saved = ReadGlobalVariables(buffer);
    if (!saved)
        return false;
    CommitGlobalVariables(saved);
    return true;
}
