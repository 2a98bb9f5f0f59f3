// The ds_priority_* built-ins.
#include "CDS_Priority.h"
#include "DsBuiltinSupport.h"

namespace {

// Connects scripts to priority queues held in DsPriorities. Create stores a new queue and returns
// its handle, and PriorityArg turns that handle back into a pointer for the calls that work on one
// queue. Reading the lowest or highest entry copies it out through a pointer, while removing one
// lets the queue write result itself. These handlers take no lock of their own.
CDS_Priority* PriorityArg(ScriptValue* args)
{
    return DsArg(DsPriorities, args, 0);
}

DS_BUILTIN(F_DsPriorityCreate)
{
    DsReturnNumber(result, DsPriorities.Store(new CDS_Priority()));
}

DS_BUILTIN(F_DsPriorityDestroy)
{
    CDS_Priority* priority = DsPriorities.Take(ArgAsInt32(args, 0));
    // Take is given the handle without a range check here, and null is the sign that no queue was
    // found. The delete below still runs then, which C++ defines as doing nothing.
    if (!priority)
        DsReportMissing();
    delete priority;
}

DS_BUILTIN(F_DsPriorityClear)
{
    if (CDS_Priority* priority = PriorityArg(args))
        priority->Clear();
}

DS_BUILTIN(F_DsPriorityCopy)
{
    // The source is looked up only once the destination is found, so a bad first handle ends the
    // call.
    CDS_Priority* destination = PriorityArg(args);
    if (!destination)
        return;
    if (CDS_Priority* source = DsArg(DsPriorities, args, 1))
        destination->Assign(source);
}

DS_BUILTIN(F_DsPrioritySize)
{
    if (CDS_Priority* priority = PriorityArg(args))
        DsReturnNumber(result, priority->Size());
}

DS_BUILTIN(F_DsPriorityEmpty)
{
    if (CDS_Priority* priority = PriorityArg(args))
        DsReturnBool(result, priority->Empty());
}

DS_BUILTIN(F_DsPriorityAdd)
{
    // args[1] is the value and args[2] its priority. The calls that change, find or delete by
    // value also take the value from args[1].
    if (CDS_Priority* priority = PriorityArg(args))
        priority->Add(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority)
{
    if (CDS_Priority* priority = PriorityArg(args))
        priority->ChangePriority(&args[1], &args[2]);
}

// Looks a pair up by its value and answers with the priority stored beside it.
DS_BUILTIN(F_DsPriorityFindPriority)
{
    if (CDS_Priority* priority = PriorityArg(args))
        DsCopyOut(result, priority->FindPriority(&args[1]));
}

DS_BUILTIN(F_DsPriorityDeleteValue)
{
    if (CDS_Priority* priority = PriorityArg(args))
        priority->DeleteValue(&args[1]);
}

DS_BUILTIN(F_DsPriorityDeleteMin)
{
    // result goes into the call because the entry leaves the queue there; ds_priority_find_min can
    // copy from a pointer since its entry stays.
    if (CDS_Priority* priority = PriorityArg(args))
        priority->DeleteMin(result);
}

DS_BUILTIN(F_DsPriorityFindMin)
{
    if (CDS_Priority* priority = PriorityArg(args))
        DsCopyOut(result, priority->FindMin());
}

DS_BUILTIN(F_DsPriorityDeleteMax)
{
    if (CDS_Priority* priority = PriorityArg(args))
        priority->DeleteMax(result);
}

DS_BUILTIN(F_DsPriorityFindMax)
{
    if (CDS_Priority* priority = PriorityArg(args))
        DsCopyOut(result, priority->FindMax());
}

DS_BUILTIN(F_DsPriorityWrite)
{
    if (CDS_Priority* priority = PriorityArg(args))
        DsReturnText(result, priority->WriteToString());
}

DS_BUILTIN(F_DsPriorityRead)
{
    CDS_Priority* priority = PriorityArg(args);
    if (!priority)
        return;
    // This reader's flag is a truth value: 0.7 turns it on.
    const bool legacy = argc == 3 && ArgAsBool(args, 2);
    // The flag holds only when exactly three arguments came. With two, the && stops before args[2]
    // is read and legacy is false.
    priority->ReadFromString(ArgAsString(args, 1), legacy);
}

// ds_priority_read is listed with 2 although its handler also looks at an optional third argument.
const DsBuiltinRow kPriorityRows[] = {
    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},
};

} // namespace

void RegisterDsPriorityBuiltins()
{
    DsRegisterRows(kPriorityRows, static_cast<int32_t>(std::size(kPriorityRows)));
}
