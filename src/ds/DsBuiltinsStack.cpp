// The ds_stack_* and ds_queue_* built-ins.
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DsBuiltinSupport.h"

namespace {

// Serves two kinds of structure, stacks in DsStacks and queues in DsQueues, with matching sets of
// handlers. A handler finds its structure from the handle in args[0], does nothing more if there
// is none, and otherwise forwards to the class and copies the answer into result. DestroyChecked
// works for both tables: it takes the structure out of its slot, reports a handle that gave null,
// and deletes what it took, which is harmless for null. Each kind has its own name table and
// register function.
template <class T>
void DestroyChecked(DsSlotTable<T>& table, ScriptValue* args)
{
    const int32_t handle = ArgAsInt32(args, 0);
    T* structure = table.Take(handle);
    if (!structure)
        DsReportMissing();
    delete structure;
}

DS_BUILTIN(F_DsStackCreate)
{
    DsReturnNumber(result, DsStack_Create());
}

DS_BUILTIN(F_DsStackDestroy)
{
    DestroyChecked(DsStacks, args);
}

DS_BUILTIN(F_DsStackClear)
{
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0))
        stack->Clear();
}

DS_BUILTIN(F_DsStackCopy)
{
    CDS_Stack* destination = DsArg(DsStacks, args, 0);
    if (!destination)
        return;
    if (CDS_Stack* source = DsArg(DsStacks, args, 1))
        destination->Assign(source);
}

DS_BUILTIN(F_DsStackSize)
{
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0))
        DsReturnNumber(result, stack->Size());
}

DS_BUILTIN(F_DsStackEmpty)
{
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0))
        DsReturnBool(result, stack->Empty());
}

DS_BUILTIN(F_DsStackPush)
{
    CDS_Stack* stack = DsArg(DsStacks, args, 0);
    if (!stack)
        return;
    // A call with a handle alone is reported, but only after the stack was found, so a bad handle
    // ends the call earlier.
    if (argc < 2) {
        DsReportMissing();
        return;
    }
    // Pushes in argument order, so the last argument ends on top: after pushing 1, 2 and 3, a pop
    // gives 3.
    for (int32_t i = 1; i < argc; ++i)
        stack->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop)
{
    // Pop hands back a pointer, which is copied into result at once, before another call can
    // change the stack.
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0))
        DsCopyOut(result, stack->Pop());
}

DS_BUILTIN(F_DsStackTop)
{
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0))
        DsCopyOut(result, stack->Top());
}

DS_BUILTIN(F_DsStackWrite)
{
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0))
        DsReturnText(result, stack->WriteToString());
}

DS_BUILTIN(F_DsStackRead)
{
    if (CDS_Stack* stack = DsArg(DsStacks, args, 0)) {
        // The optional flag is worked out from argc and args before the text is read.
        const bool legacy = DsLegacyFlag(argc, args);
        stack->ReadFromString(ArgAsString(args, 1), legacy);
    }
}

DS_BUILTIN(F_DsQueueCreate)
{
    DsReturnNumber(result, DsQueues.Store(new CDS_Queue()));
}

DS_BUILTIN(F_DsQueueDestroy)
{
    DestroyChecked(DsQueues, args);
}

DS_BUILTIN(F_DsQueueClear)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        queue->Clear();
}

DS_BUILTIN(F_DsQueueCopy)
{
    CDS_Queue* destination = DsArg(DsQueues, args, 0);
    if (!destination)
        return;
    // The copy goes from the second handle to the first, as in ds_stack_copy.
    if (CDS_Queue* source = DsArg(DsQueues, args, 1))
        destination->Assign(source);
}

} // namespace

// Placed outside the unnamed namespace, as ds_queue_dequeue's handler is, so the namespace does
// not limit it to this source file.
DS_BUILTIN(F_DsQueueSize)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        DsReturnNumber(result, queue->Size());
}

namespace {

DS_BUILTIN(F_DsQueueEmpty)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        DsReturnBool(result, queue->Empty());
}

DS_BUILTIN(F_DsQueueEnqueue)
{
    // Adds the values in argument order, so the first one is the first to be dequeued. With a
    // handle alone argc is 1 and the loop does not run; unlike ds_stack_push, nothing is reported.
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        for (int32_t i = 1; i < argc; ++i)
            queue->Enqueue(&args[i]);
}

} // namespace

DS_BUILTIN(F_DsQueueDequeue)
{
    // Removes the entry and answers with it, while the head and tail calls copy an entry and leave
    // it in place.
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        DsCopyOut(result, queue->Dequeue());
}

namespace {

DS_BUILTIN(F_DsQueueHead)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        DsCopyOut(result, queue->Head());
}

DS_BUILTIN(F_DsQueueTail)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        DsCopyOut(result, queue->Tail());
}

DS_BUILTIN(F_DsQueueWrite)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0))
        DsReturnText(result, queue->WriteToString());
}

DS_BUILTIN(F_DsQueueRead)
{
    if (CDS_Queue* queue = DsArg(DsQueues, args, 0)) {
        const bool legacy = DsLegacyFlag(argc, args);
        queue->ReadFromString(ArgAsString(args, 1), legacy);
    }
}

// The -1 belongs to ds_stack_push, whose handler reads as many values as argc allows; the other
// rows give a count that includes the handle.
const DsBuiltinRow kStackRows[] = {
    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},
};

// Same layout as kStackRows, with -1 for ds_queue_enqueue.
const DsBuiltinRow kQueueRows[] = {
    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},
};

} // namespace

void RegisterDsStackBuiltins()
{
    DsRegisterRows(kStackRows, static_cast<int32_t>(std::size(kStackRows)));
}

void RegisterDsQueueBuiltins()
{
    DsRegisterRows(kQueueRows, static_cast<int32_t>(std::size(kQueueRows)));
}
