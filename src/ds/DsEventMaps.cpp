// Services and builders over maps and lists by handle. Temporaries are released
// before each returns, after the structure has taken its own copies.
#include "DsEventMaps.h"

#include "CDS_List.h"
#include "CDS_Map.h"
#include "DoubleToInteger.h"
#include "DsBuiltinSupport.h"

namespace {

// A key, a value and the handle as the argument array of a built-in.
class BuiltinArguments {
public:
    // A null key leaves slot 1 undefined, for built-ins that take just a handle or whose caller
    // fills that slot through At(1).
    BuiltinArguments(int32_t handle, const char* key)
    {
        SetReal(&m_values[0], handle);
        if (key)
            MakeStringValue(&m_values[1], key);
        else
            SetUndefined(&m_values[1]);
        SetUndefined(&m_values[2]);
        // The destructor releases the result whether or not Call was made, so it has to start as a
        // valid empty value.
        SetUndefined(&m_result);
    }
    ~BuiltinArguments()
    {
        for (ScriptValue& value : m_values)
            DsRelease(&value);
        DsRelease(&m_result);
    }
    BuiltinArguments(const BuiltinArguments&) = delete;
    BuiltinArguments& operator=(const BuiltinArguments&) = delete;

    ScriptValue* Value() { return &m_values[2]; }
    ScriptValue* At(int32_t i) { return &m_values[i]; }
    // The count is 3 for every built-in called this way; slots a caller did not fill go along as
    // undefined.
    void Call(BuiltinFunction function) { function(&m_result, nullptr, nullptr, 3, m_values); }

private:
    ScriptValue m_values[3];
    ScriptValue m_result;
};

// The value is copied bit by bit into the arguments, whose destructor then releases it, so a
// payload would change owner here. The callers pass a real or a 64-bit integer, which own nothing.
void AddThroughBuiltin(int32_t handle, const char* key, const ScriptValue* value)
{
    BuiltinArguments arguments(handle, key ? key : "");
    *arguments.Value() = *value;
    arguments.Call(F_DsMapAdd);
}

bool AddDirect(int32_t handle, const char* key, const ScriptValue* value)
{
    // Held from the lookup to the end of the add, so no other thread can take the map out of its
    // slot in between. Get locks again inside, which works because the lock is recursive.
    DsMutexLock hold;
    CDS_Map* map = DsMaps.Get(handle);
    if (!map)
        return false;
    ScriptValue k;
    MakeStringValue(&k, key ? key : "");
    const bool added = map->Add(&k, value);
    DsRelease(&k);
    return added;
}

} // namespace

// The map is filled before it gets a slot, so no other thread can reach it half built. For the
// keys a, b, a the third triple is skipped and the map ends with two entries.
int32_t DsMap_CreateFromTriples(int32_t n, const DsMapTriple* triples)
{
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < n; ++i)
        map->AddTextKey(triples[i].key ? triples[i].key : "", triples[i].number, triples[i].text);
    return DsMap_FindFreeSlot(map);
}

bool DsMap_AddRealChecked(int32_t handle, const char* key, double number)
{
    if (!key)
        return false;
    // One lock spans lookup and add, as in AddDirect; the pointer from Get could otherwise go
    // stale before it is used.
    DsMutexLock hold;
    CDS_Map* map = DsMaps.Get(handle);
    if (!map)
        return false;
    map->AddTextKey(key, number, nullptr);
    return true;
}

CDS_Map* DsMap_Lookup(int32_t handle)
{
    return DsMaps.Get(handle);
}

void DsMap_Destroy(int32_t handle)
{
    ScriptValue argument;
    ScriptValue result;
    SetReal(&argument, handle);
    SetUndefined(&result);
    F_DsMapDestroy(&result, nullptr, nullptr, 1, &argument);
}

void DsQueue_Dequeue(int32_t handle, ScriptValue* result)
{
    if (handle < 0)
        return;
    ScriptValue argument;
    SetReal(&argument, handle);
    F_DsQueueDequeue(result, nullptr, nullptr, 1, &argument);
}

int32_t DsQueue_Size(int32_t handle)
{
    if (handle < 0)
        return 0;
    ScriptValue argument;
    ScriptValue result;
    SetReal(&argument, handle);
    SetUndefined(&result);
    F_DsQueueSize(&result, nullptr, nullptr, 1, &argument);
    // A result of another kind than a plain number counts as size 0; a result of 3.0 gives 3.
    return result.kind == VALUE_NUMBER ? DoubleToInt32Trunc(result.real) : 0;
}

bool DsMap_AddStringDirect(int32_t handle, const char* key, const char* value)
{
    ScriptValue v;
    MakeStringValue(&v, value ? value : "");
    const bool added = AddDirect(handle, key, &v);
    DsRelease(&v);
    return added;
}

bool DsMap_AddRealDirect(int32_t handle, const char* key, double value)
{
    ScriptValue v;
    SetReal(&v, value);
    // A real has no payload, so unlike the string version there is nothing to release afterwards.
    return AddDirect(handle, key, &v);
}

void DsMap_AddReal(int32_t handle, const char* key, double value)
{
    ScriptValue v;
    SetReal(&v, value);
    AddThroughBuiltin(handle, key, &v);
}

void DsMap_AddInt(int32_t handle, const char* key, int32_t value)
{
    // Every 32-bit integer fits a double exactly, so going through the real version loses nothing.
    DsMap_AddReal(handle, key, value);
}

// Kept as a 64-bit integer and not turned into a real: a double cannot hold 9007199254740993 (2^53
// + 1) and would round it to 9007199254740992.
void DsMap_AddInt64(int32_t handle, const char* key, int64_t value)
{
    ScriptValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = VALUE_INT64;
    AddThroughBuiltin(handle, key, &v);
}

void DsMap_AddString(int32_t handle, const char* key, const char* value)
{
    BuiltinArguments arguments(handle, key ? key : "");
    // The string is made directly in the argument slot, so the destructor of the arguments
    // releases it after the call.
    MakeStringValue(arguments.Value(), value ? value : "");
    arguments.Call(F_DsMapAdd);
}

void DsMap_AddList(int32_t handle, const char* key, int32_t list)
{
    BuiltinArguments arguments(handle, key ? key : "");
    SetReal(arguments.Value(), list);
    arguments.Call(F_DsMapAddList);
}

void DsMap_Clear(int32_t handle)
{
    BuiltinArguments arguments(handle, nullptr);
    arguments.Call(F_DsMapClear);
}

int32_t DsMap_Create()
{
    return DsMap_FindFreeSlot(new CDS_Map());
}

int32_t DsList_Create()
{
    return DsList_FindFreeSlot(new CDS_List());
}

void DsList_AddInt64(int32_t list, int64_t value)
{
    CDS_List* target = DsLists.Get(list);
    if (!target) {
        DsReportMissing();
        return;
    }
    ScriptValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = VALUE_INT64;
    target->Add(&v);
}

void DsList_AddMap(int32_t list, int32_t map)
{
    CDS_List* target = DsLists.Get(list);
    if (!target) {
        DsReportMissing();
        return;
    }
    ScriptValue v;
    SetReal(&v, map);
    // The handle is appended first because the marking call needs the position of an existing
    // entry. With two entries before, Size() is 3 afterwards and index 2 is marked.
    target->Add(&v);
    BuiltinArguments arguments(list, nullptr);
    SetReal(arguments.At(1), target->Size() - 1);
    arguments.Call(F_DsListMarkAsMap);
}

void DsList_Clear(int32_t list)
{
    if (CDS_List* target = DsLists.Get(list))
        target->Clear();
    else
        DsReportMissing();
}
