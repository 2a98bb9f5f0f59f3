// Variable access by id on one instance and through targets. Reads find, writes
// make: a read never adds a slot to an instance.
#include "VariableAccess.h"

#include "BuiltinVariables.h"
#include "CObjectType.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InstanceTarget.h"
#include "RefArray.h"
#include "ScriptValue.h"
#include "SlotCells.h"
#include "WaitingFiling.h"
#include "WaitingSelection.h"

#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

bool VariableNotFound = false;

namespace {

constexpr const char* kUnknownObject = "<unknown_object>";

const InstanceList* RoomList()
{
    return CurrentRoomInstances ? &CurrentRoomInstances->active : nullptr;
}

CInstance* FirstLiveInRoom()
{
    const InstanceList* list = RoomList();
    for (CInstance* instance = list ? list->first : nullptr; instance; instance = instance->next) {
        if (Target_IsLive(instance))
            return instance;
    }
    return nullptr;
}

// An instance id names its instance until it is marked for destruction.
CInstance* UnmarkedById(int32_t id)
{
    CInstance* instance = GetInstanceById(id);
    return instance && !instance->IsMarked() ? instance : nullptr;
}

CInstance* FirstPendingMatch(const PointerList<CInstance>& list, int32_t objectIndex)
{
    for (int32_t i = 0; i < list.Count(); ++i) {
        LIST_SCAN_STEP();
        CInstance* instance = list.At(i);
        if (Target_IsLive(instance) && Target_MatchesObject(instance, objectIndex))
            return instance;
    }
    return nullptr;
}

// No instance was changed into the object or a descendant when the summary leaves it
// out: the object-change list holds none it selects.
bool ChangedMaySelect(int32_t objectIndex)
{
    return ChangedInstancesList.Count() != 0 && WaitingSelection_MayTake(objectIndex);
}

// The activation list's entries the object selects, from its filing (and its
// descendants'): a culling game keeps thousands of other objects' entries there.
// False when only a scan of the list can tell.
bool ActivatedSelected(int32_t objectIndex, std::vector<int32_t>* positions)
{
    positions->clear();
    if (!WaitingFiling_Selected(objectIndex, positions))
        return false;
#ifdef ENGINE_FUZZ_CHECKS
    std::vector<int32_t> scanned;
    for (int32_t i = 0; i < ActivationChangeList.Count(); ++i) {
        if (Target_MatchesObject(ActivationChangeList.At(i), objectIndex))
            scanned.push_back(i);
    }
    if (scanned != *positions) {
        std::fprintf(stderr, "fuzz: the activation filing gives %zu entries of object %d where a scan finds %zu\n",
                     positions->size(), objectIndex, scanned.size());
        std::abort();
    }
#endif
    return true;
}

// The first live entry the object selects: an object with thousands brought back is
// read from its first, not gathered whole.
CInstance* FirstActivatedMatch(int32_t objectIndex)
{
    if (ActivationChangeList.Count() == 0)
        return nullptr;
    const int32_t at = WaitingFiling_FirstSelected(objectIndex, [](const CInstance* instance) {
        return Target_IsLive(instance);
    });
#ifdef ENGINE_FUZZ_CHECKS
    if (at != kWaitingScan) {
        CInstance* scanned = FirstPendingMatch(ActivationChangeList, objectIndex);
        if (scanned != (at == kWaitingEnd ? nullptr : ActivationChangeList.At(at))) {
            std::fprintf(stderr, "fuzz: the activation filing reads entry %d of object %d where a scan reads another\n",
                         at, objectIndex);
            std::abort();
        }
    }
#endif
    if (at == kWaitingScan)
        return FirstPendingMatch(ActivationChangeList, objectIndex);
    return at == kWaitingEnd ? nullptr : ActivationChangeList.At(at);
}

// The type's instances include its descendants', as the with statement and the
// writes see them.
CInstance* FirstLiveOfObject(int32_t objectIndex)
{
    if (const CObjectType* type = ObjectType_Find(objectIndex)) {
        for (auto* node = type->allInstances.Head(); node; node = node->next) {
            if (Target_IsLive(node->element))
                return node->element;
        }
    }
    if (ChangedMaySelect(objectIndex)) {
        if (CInstance* pending = FirstPendingMatch(ChangedInstancesList, objectIndex))
            return pending;
    }
    return FirstActivatedMatch(objectIndex);
}

CInstance* ReadTarget(int32_t target)
{
    if (target == kTargetAll)
        return FirstLiveInRoom();
    if (target < 0)
        return nullptr;
    if (target >= kFirstInstanceId)
        return UnmarkedById(target);
    return FirstLiveOfObject(target);
}

struct WriteTally {
    bool answer = false;
    bool wrote = false;
};

void Write(WriteTally& tally, CInstance* instance, int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    tally.answer = SetVariableDirect(instance, id, arrayIndex, value);
    tally.wrote = true;
}

void WritePending(WriteTally& tally, const PointerList<CInstance>& list, int32_t objectIndex, int32_t id,
                  int32_t arrayIndex, const ScriptValue* value, int32_t from = 0)
{
    for (int32_t i = from; i < list.Count(); ++i) {
        LIST_SCAN_STEP();
        CInstance* instance = list.At(i);
        if (Target_IsLive(instance) && Target_MatchesObject(instance, objectIndex))
            Write(tally, instance, id, arrayIndex, value);
    }
}

void WriteActivated(WriteTally& tally, int32_t objectIndex, int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    if (ActivationChangeList.Count() == 0)
        return;
    std::vector<int32_t> positions;
    if (!ActivatedSelected(objectIndex, &positions)) {
        WritePending(tally, ActivationChangeList, objectIndex, id, arrayIndex, value);
        return;
    }
    // A setter that changed the list or an object leaves the rest to the scan, from
    // where it would stand.
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    const uint32_t reshapes = list.Reshapes();
    const int32_t count = list.Count();
    const uint64_t changes = WaitingObjectChanges;
    const auto moved = [&] {
        return list.Reshapes() != reshapes || list.Count() != count || WaitingObjectChanges != changes;
    };
    int32_t resume = 0;
    for (const int32_t at : positions) {
        if (moved())
            break;
        CInstance* instance = list.At(at);
        if (Target_IsLive(instance))
            Write(tally, instance, id, arrayIndex, value);
        resume = at + 1;
    }
    if (moved())
        WritePending(tally, list, objectIndex, id, arrayIndex, value, resume);
}

bool SetOnAll(int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    WriteTally tally;
    const InstanceList* list = RoomList();
    for (CInstance* instance = list ? list->first : nullptr; instance; instance = instance->next) {
        if (Target_IsLive(instance))
            Write(tally, instance, id, arrayIndex, value);
    }
    if (!tally.wrote)
        Value_RaiseError("Unable to find any instance for object index '%d'", kTargetAll);
    return tally.answer;
}

bool SetOnInstance(int32_t target, int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    CInstance* instance = UnmarkedById(target);
    if (!instance) {
        Value_RaiseError("Unable to find any instance for object index '%d'", target);
        return false;
    }
    return SetVariableDirect(instance, id, arrayIndex, value);
}

// An instance both in the type's list and pending is written twice.
bool SetOnObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    WriteTally tally;
    const CObjectType* type = ObjectType_Find(objectIndex);
    for (auto* node = type ? type->allInstances.Head() : nullptr; node; node = node->next) {
        if (Target_IsLive(node->element))
            Write(tally, node->element, id, arrayIndex, value);
    }
    if (ChangedMaySelect(objectIndex))
        WritePending(tally, ChangedInstancesList, objectIndex, id, arrayIndex, value);
    WriteActivated(tally, objectIndex, id, arrayIndex, value);
    if (!tally.wrote)
        Value_RaiseError("Unable to find any instance for object index '%d' name '%s'", objectIndex,
                         type ? Target_ObjectName(objectIndex) : "(null)");
    return tally.answer;
}

// Kept out of line so that a built-in variable's read reaches its getter without
// saving registers for the slot search.
[[gnu::noinline]] bool GetSlotVariable(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    if (!instance || instance->slotCount == 0)
        return false;
    ScriptValue* cell = SlotCell_Find(instance, id - kVariableSlotIdBase);
    return cell && ReadIndexedValue(out, cell, arrayIndex);
}

[[gnu::noinline]] bool ReleaseThenGet(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    SlotCell_ReleaseToUnset(out);
    return GetVariableDirect(instance, id, arrayIndex, out);
}

} // namespace

bool GetVariableDirect(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    if (IsReleasingKind(out->kind)) [[unlikely]]
        return ReleaseThenGet(instance, id, arrayIndex, out);
    SetUnset(out);
    if (id < kBuiltinVariableIdLimit) {
        // Ids come from the loader's resolution; a look-up id of an unknown name
        // (-1) names no entry.
        const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
        return entry && entry->getter(instance, arrayIndex, out);
    }
    return GetSlotVariable(instance, id, arrayIndex, out);
}

bool SetVariableDirect(CInstance* instance, int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    if (id < kBuiltinVariableIdLimit) {
        const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
        if (!entry || !entry->canSet)
            return false;
        // Setters only read the value; the accessor type is shared with the getters.
        return entry->setter(instance, arrayIndex, const_cast<ScriptValue*>(value));
    }
    if (!instance)
        return false;
    if (instance->slotCount == 0)
        return true;
    WriteIndexedValue(instance->GetSlot(id - kVariableSlotIdBase), value, arrayIndex);
    return true;
}

bool GetVariableOnTarget(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    VariableNotFound = false;
    CInstance* instance = ReadTarget(target);
    if (!instance) {
        VariableNotFound = true;
        return false;
    }
    return GetVariableDirect(instance, id, arrayIndex, out);
}

bool SetVariableOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const ScriptValue* value)
{
    if (target == kTargetAll)
        return SetOnAll(id, arrayIndex, value);
    if (target < 0)
        return false;
    if (target >= kFirstInstanceId)
        return SetOnInstance(target, id, arrayIndex, value);
    return SetOnObject(target, id, arrayIndex, value);
}

const char* ObjectNameOfTarget(int32_t target)
{
    if (target == kTargetAll) {
        CInstance* first = FirstLiveInRoom();
        if (!first)
            VariableNotFound = true;
        return first ? Target_ObjectName(first->objectIndex) : kUnknownObject;
    }
    if (target < 0)
        return kUnknownObject;
    if (target < kFirstInstanceId)
        return Target_ObjectName(target);
    CInstance* instance = UnmarkedById(target);
    return instance ? Target_ObjectName(instance->objectIndex) : kUnknownObject;
}

bool GetVariableChecked(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out)
{
    // A record left by an earlier access must not choose this message.
    g_ArrayOutOfRange.flag = 0;
    if (GetVariableOnTarget(target, id, arrayIndex, out))
        return true;
    const ArrayOutOfRangeRecord& range = g_ArrayOutOfRange;
    if (range.flag)
        Value_RaiseError("Variable Index [%d,%d] out of range [%d,%d] - %d.%d(%d,%d)", range.first, range.second,
                         range.rowCount, range.rowLength, target, id, id, arrayIndex);
    else if (VariableNotFound)
        Value_RaiseError("Unable to find any instance for object index '%d' name '%s'", target,
                         Target_ObjectName(target));
    else
        Value_RaiseError("Variable Get %d (%d, %d)", target, id, arrayIndex);
    return false;
}
