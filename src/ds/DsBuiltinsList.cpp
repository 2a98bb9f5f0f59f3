// The ds_list_* built-ins. They take no lock of their own: a list's clear takes
// "DsMutex" inside, because its marked entries may name maps.
#include "CDS_List.h"
#include "Console.h"
#include "DsBuiltinSupport.h"

namespace {

// Turns script calls on lists into CDS_List method calls. args[0] holds a numeric handle, which
// ListArg looks up in DsLists; where no list comes back, the handler stops before touching one.
// Further arguments are passed on as pointers into args or converted first, and answers leave
// through result. Create puts a new list in the table and returns its slot number, which scripts
// pass back until destroy takes the list out and deletes it.
CDS_List* ListArg(ScriptValue* args)
{
    return DsArg(DsLists, args, 0);
}

DS_BUILTIN(F_DsListCreate)
{
    DsReturnNumber(result, DsList_FindFreeSlot(new CDS_List()));
}

DS_BUILTIN(F_DsListDestroy)
{
    const int32_t handle = ArgAsInt32(args, 0);
    // Tests the range only: with count 4, handle 3 goes on to Take and handle 4 is reported. If
    // Take gives null, the delete does nothing.
    if (handle < 0 || handle >= DsLists.count) {
        DsReportMissing();
        return;
    }
    delete DsLists.Take(handle);
}

DS_BUILTIN(F_DsListClear)
{
    if (CDS_List* list = ListArg(args))
        list->Clear();
}

DS_BUILTIN(F_DsListCopy)
{
    CDS_List* destination = ListArg(args);
    if (!destination)
        return;
    if (CDS_List* source = DsArg(DsLists, args, 1))
        destination->Assign(source);
}

DS_BUILTIN(F_DsListSize)
{
    // Set before the lookup, so a handle without a list answers 0. ds_list_empty sets no such
    // default.
    DsReturnNumber(result, 0.0);
    if (CDS_List* list = ListArg(args))
        DsReturnNumber(result, list->Size());
}

DS_BUILTIN(F_DsListEmpty)
{
    if (CDS_List* list = ListArg(args))
        DsReturnBool(result, list->Empty());
}

DS_BUILTIN(F_DsListAdd)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    if (argc < 2) {
        DsReportMissing();
        return;
    }
    // args[0] is the handle, so values start at 1 and go in argument order: with argc 4, args[1],
    // args[2] and args[3] are added.
    for (int32_t i = 1; i < argc; ++i)
        list->Add(&args[i]);
}

DS_BUILTIN(F_DsListInsert)
{
    if (CDS_List* list = ListArg(args))
        list->Insert(ArgAsInt32(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListReplace)
{
    if (CDS_List* list = ListArg(args))
        list->Replace(ArgAsInt32(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListDelete)
{
    if (CDS_List* list = ListArg(args))
        list->Delete(ArgAsInt32(args, 1));
}

DS_BUILTIN(F_DsListFindIndex)
{
    if (CDS_List* list = ListArg(args))
        DsReturnNumber(result, list->FindIndex(&args[1]));
}

DS_BUILTIN(F_DsListFindValue)
{
    if (CDS_List* list = ListArg(args))
        DsCopyOut(result, list->GetValue(ArgAsInt32(args, 1)));
}

void MarkEntry(ScriptValue* result, ScriptValue* args, uint32_t mark)
{
    // Stays the answer when either the list or the entry is not found.
    DsReturnNumber(result, -1.0);
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    if (ScriptValue* entry = list->GetValue(ArgAsInt32(args, 1))) {
        // Changes the entry inside the list, not a copy. The OR keeps the bits already in kind,
        // and result is then filled from the marked entry.
        entry->kind |= mark;
        DsCopyOut(result, entry);
    }
}

DS_BUILTIN(F_DsListMarkAsList)
{
    MarkEntry(result, args, kValueMarkDsList);
}

} // namespace

// Defined outside the unnamed namespace, which would give it internal linkage.
DS_BUILTIN(F_DsListMarkAsMap)
{
    MarkEntry(result, args, kValueMarkDsMap);
}

namespace {

DS_BUILTIN(F_DsListSort)
{
    if (CDS_List* list = ListArg(args))
        list->Sort(ArgAsBool(args, 1));
}

DS_BUILTIN(F_DsListShuffle)
{
    if (CDS_List* list = ListArg(args))
        list->Shuffle();
}

DS_BUILTIN(F_DsListWrite)
{
    if (CDS_List* list = ListArg(args))
        DsReturnText(result, list->WriteToString());
}

DS_BUILTIN(F_DsListRead)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    const bool legacy = DsLegacyFlag(argc, args);
    // A null text skips the read and leaves the list as it was.
    if (const char* text = ArgAsString(args, 1))
        list->ReadFromString(text, legacy);
}

DS_BUILTIN(F_DsListSet)
{
    // The handle is kept in a variable because the message below prints it, so ListArg is not used
    // here.
    const int32_t handle = ArgAsInt32(args, 0);
    CDS_List* list = DsLists.Get(handle);
    if (!list) {
        DsReportMissing();
        return;
    }
    const int32_t index = ArgAsInt32(args, 1);
    // For list 3 and index -1 this prints "LIST 3 index is negative (-1)" and stores nothing. An
    // index past the end is not stopped here but goes on to Set.
    if (index < 0) {
        OutputConsole->Output("LIST %d index is negative (%d)\n", handle, index);
        return;
    }
    list->Set(index, &args[2]);
}

// Passes result into Set, so the answer is written by the list and not by this handler.
DS_BUILTIN(F_DsListSetPost)
{
    if (CDS_List* list = ListArg(args))
        list->Set(ArgAsInt32(args, 1), &args[2], result);
}

DS_BUILTIN(F_DsListSetPre)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    list->Set(ArgAsInt32(args, 1), &args[2]);
    // Answers with the value just passed in. It comes after the lookup, so a missing list leaves
    // result alone.
    DsStore(result, &args[2]);
}

// The number is the argument count with the handle included; -1 goes with ds_list_add, which loops
// up to argc.
const DsBuiltinRow kListRows[] = {
    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},
};

} // namespace

void RegisterDsListBuiltins()
{
    DsRegisterRows(kListRows, static_cast<int32_t>(std::size(kListRows)));
}
