// The ds_map_* built-ins. Each holds "DsMutex" from before it reads its first
// argument until it returns: worker threads fill maps under the same lock.
#include "CDS_List.h"
#include "CDS_Map.h"
#include "DoubleToInteger.h"
#include "DsBuiltinSupport.h"
#include "RuntimeError.h"

// Gives scripts key and value maps, reached by numeric handles into DsMaps. A handler takes the
// lock, finds the map, passes pointers to the key and value arguments to CDS_Map and writes the
// answer to result. Values that name another list or map go through AddNested or ReplaceNested,
// which check that the named structure exists and mark the value's kind before storing it. The
// find calls get a pointer to a pair inside the map and copy its key or value out while the lock
// is still held.
DS_BUILTIN(F_DsMapCreate)
{
    DsMutexLock hold;
    // Only a call with exactly one argument passes a number to the constructor; any other count
    // builds a default map.
    auto* map = argc == 1 ? new CDS_Map(ArgAsInt32(args, 0)) : new CDS_Map();
    DsReturnNumber(result, DsMap_FindFreeSlot(map));
}

DS_BUILTIN(F_DsMapDestroy)
{
    DsMutexLock hold;
    const int32_t handle = ArgAsInt32(args, 0);
    // A handle from 0 to count - 1 goes on to Take; anything else is reported and nothing is
    // deleted.
    if (handle < 0 || handle >= DsMaps.count) {
        DsReportMissing();
        return;
    }
    delete DsMaps.Take(handle);
}

DS_BUILTIN(F_DsMapClear)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        map->Clear();
}

DS_BUILTIN(F_DsMapAdd)
{
    DsMutexLock hold;
    // Makes 0 the answer for a missing map; otherwise the outcome of Add overwrites it.
    DsReturnNumber(result, 0.0);
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        DsReturnBool(result, map->Add(&args[1], &args[2]));
}

namespace {

// A plain number (no flag bits) naming a structure of the table, truncated.
template <class T>
bool NamesStructure(const DsSlotTable<T>& table, const ScriptValue* value)
{
    // The comparison is exact, so a number that already carries a mark is refused. A value of 2.9
    // is looked up as handle 2, but value->real itself is not changed.
    return value->kind == VALUE_NUMBER && table.Get(DoubleToInt32Trunc(value->real)) != nullptr;
}

// Shared by ds_map_add_list and ds_map_add_map, which take no lock themselves because this does.
// The table decides what the handle in args[2] must name, and mark records that in the stored
// value. A failed check shows the error and leaves both the map and args[2] unchanged, with 0 as
// the answer.
template <class T>
void AddNested(ScriptValue* result, ScriptValue* args, const DsSlotTable<T>& table, uint32_t mark,
               const char* invalid)
{
    DsMutexLock hold;
    DsReturnNumber(result, 0.0);
    CDS_Map* map = DsArg(DsMaps, args, 0);
    if (!map)
        return;
    if (!NamesStructure(table, &args[2])) {
        ShowRuntimeError(invalid, false);
        return;
    }
    // Overwrites the whole kind, which NamesStructure has just shown to be plain VALUE_NUMBER. It
    // must follow that check, since a marked value would fail it. Add then receives the marked
    // argument.
    args[2].kind = mark;
    DsReturnBool(result, map->Add(&args[1], &args[2]));
}

// Works like AddNested but converts args[2] with ArgAsInt32 instead of demanding a plain number,
// so a value that is already marked is not refused for its mark.
template <class T>
void ReplaceNested(ScriptValue* result, ScriptValue* args, const DsSlotTable<T>& table, uint32_t mark,
                   const char* invalid, bool refuseSelf)
{
    DsMutexLock hold;
    DsReturnNumber(result, 0.0);
    const int32_t handle = ArgAsInt32(args, 0);
    CDS_Map* map = DsMaps.Get(handle);
    if (!map) {
        DsReportMissing();
        return;
    }
    const int32_t nested = ArgAsInt32(args, 2);
    // Keeps a map from becoming its own value: handle 4 with value 4 is refused. The list variant
    // passes false, because list 4 and map 4 sit in different tables and equal numbers mean
    // nothing there.
    if (refuseSelf && nested == handle) {
        ShowRuntimeError("Unable to use same map for replace", false);
        return;
    }
    if (!table.Get(nested)) {
        ShowRuntimeError(invalid, false);
        return;
    }
    // Clears the top four bits before setting the mark, so an earlier mark up there does not mix
    // with the new one. A kind of 0x40000001 becomes 0x00000001 and then gets mark.
    args[2].kind = (args[2].kind & 0x0FFFFFFFu) | mark;
    DsReturnBool(result, map->Replace(&args[1], &args[2]));
}

} // namespace

DS_BUILTIN(F_DsMapAddList)
{
    AddNested(result, args, DsLists, kValueMarkDsList, "Invalid list index for value");
}

namespace {

DS_BUILTIN(F_DsMapCopy)
{
    DsMutexLock hold;
    // Both lookups happen under one hold of the lock, and the source is not looked up unless the
    // destination exists.
    CDS_Map* destination = DsArg(DsMaps, args, 0);
    if (!destination)
        return;
    if (CDS_Map* source = DsArg(DsMaps, args, 1))
        destination->Assign(source);
}

DS_BUILTIN(F_DsMapSize)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        DsReturnNumber(result, map->Size());
}

DS_BUILTIN(F_DsMapEmpty)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        DsReturnBool(result, map->Empty());
}

DS_BUILTIN(F_DsMapSet)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        map->Set(&args[1], &args[2]);
}

DS_BUILTIN(F_DsMapSetPre)
{
    DsMutexLock hold;
    // Runs before the lookup, so the new value is the answer even when the map is missing.
    // ds_list_set_pre does it the other way round.
    DsStore(result, &args[2]);
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        map->Set(&args[1], &args[2]);
}

DS_BUILTIN(F_DsMapSetPost)
{
    DsMutexLock hold;
    // The map fills result itself inside Set.
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        map->Set(&args[1], &args[2], result);
}

DS_BUILTIN(F_DsMapAddMap)
{
    AddNested(result, args, DsMaps, kValueMarkDsMap, "Invalid map index for value");
}

DS_BUILTIN(F_DsMapReplace)
{
    DsMutexLock hold;
    DsReturnNumber(result, 0.0);
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        DsReturnBool(result, map->Replace(&args[1], &args[2]));
}

DS_BUILTIN(F_DsMapReplaceList)
{
    ReplaceNested(result, args, DsLists, kValueMarkDsList, "Invalid list index for value", false);
}

DS_BUILTIN(F_DsMapReplaceMap)
{
    ReplaceNested(result, args, DsMaps, kValueMarkDsMap, "Invalid map index for value", true);
}

DS_BUILTIN(F_DsMapDelete)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        map->Delete(&args[1]);
}

DS_BUILTIN(F_DsMapExists)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        DsReturnBool(result, map->Exists(&args[1]));
}

DS_BUILTIN(F_DsMapFindValue)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0)) {
        const DsMapPair* pair = map->Find(&args[1]);
        // A key that is not found hands null to DsCopyOut.
        DsCopyOut(result, pair ? &pair->value : nullptr);
    }
}

// Answers with the key and not the value, so a script can pass it to the next find call and walk
// the map. The caller must hold the lock, because pair points into the map; a null pair means
// there was none to return.
void ReturnKey(ScriptValue* result, const DsMapPair* pair)
{
    DsCopyOut(result, pair ? &pair->key : nullptr);
}

DS_BUILTIN(F_DsMapFindPrevious)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        ReturnKey(result, map->FindPrevious(&args[1]));
}

DS_BUILTIN(F_DsMapFindNext)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        ReturnKey(result, map->FindNext(&args[1]));
}

DS_BUILTIN(F_DsMapFindFirst)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        ReturnKey(result, map->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        ReturnKey(result, map->FindLast());
}

DS_BUILTIN(F_DsMapWrite)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0))
        DsReturnText(result, map->WriteToString());
}

DS_BUILTIN(F_DsMapRead)
{
    DsMutexLock hold;
    if (CDS_Map* map = DsArg(DsMaps, args, 0)) {
        const bool legacy = DsLegacyFlag(argc, args);
        map->ReadFromString(ArgAsString(args, 1), legacy);
    }
}

// ds_map_create is listed with 0 although its handler also looks for one argument.
const DsBuiltinRow kMapRows[] = {
    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
};

} // namespace

// std::size takes the row count from the array, so a new row needs no second edit here.
void RegisterDsMapBuiltins()
{
    DsRegisterRows(kMapRows, static_cast<int32_t>(std::size(kMapRows)));
}
