// Constants, discarding, duplicating and exchanging stack values, the fast
// integer-to-value conversion and the branches.
#include "VMHandlers.h"

#include "DebugControl.h"
#include "GarbageCollector.h"
#include "JSException.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "StringTable.h"
#include "ValueConvert.h"
#include "VMInstructions.h"
#include "VMSupport.h"

#include <string>
#include <vector>

uint64_t VMBranchCount = 0;

namespace {

template <class T>
uint8_t* Push(uint8_t* sp, const T& value)
{
    sp -= sizeof(T);
    VM_Store(sp, value);
    return sp;
}

// A string slot holds a new holder of its own, or null for an empty entry.
RefString* NewDataString(uint32_t index)
{
    const char* text = StringTable_Get(index);
    return text ? new RefString(text) : nullptr;
}

// The string table of the debugger's expression while it runs.
const std::vector<std::string>* g_debuggerStrings = nullptr;

RefString* NewDebuggerString(uint32_t index)
{
    if (!g_debuggerStrings || index >= g_debuggerStrings->size())
        return nullptr;
    return new RefString((*g_debuggerStrings)[index].c_str());
}

// Bytes of one slot for dup, 0 for types it does not move.
int32_t DupSlotSize(int32_t type)
{
    switch (type) {
    case VM_T_DOUBLE:
    case VM_T_LONG:
    case VM_T_FLOAT:
    case VM_T_INT:
    case VM_T_BOOL:
    case VM_T_VAR:
    case VM_T_STRING:
        return VMTypeSize(type);
    default:
        return 0;
    }
}

// A copied slot owns what it holds: a value follows the copy rule, a string
// slot gets its own holder.
void OwnCopy(uint8_t* slot, int32_t type)
{
    if (type == VM_T_VAR) {
        const ScriptValue source = VM_Load<ScriptValue>(slot);
        ScriptValue copy;
        CopyValue(&copy, &source);
        VM_Store(slot, copy);
    } else if (type == VM_T_STRING) {
        const RefString* source = VM_Load<RefString*>(slot);
        VM_Store<RefString*>(slot, source ? new RefString(source->text) : nullptr);
    }
}

// False when the program is to end: a loop in bytecode must not outlive a quit
// (the window closed, SIGTERM), so the run stops as after an error.
bool CountBranch(VMRegisters* frame)
{
    return ++VMBranchCount % kVMBranchesPerPump != 0 || VM_BranchPump(frame);
}

void Branch(uint32_t word, VMRegisters* frame)
{
    VM_Jump(frame, static_cast<int32_t>(VM_BranchTarget(word, frame->currentOffset)));
}

} // namespace

void VM_StopRun(VMRegisters* frame)
{
    frame->stopped = true;
    frame->callDepth = 0;
    VM_Jump(frame, frame->codeSize);
}

bool VM_BranchPump(VMRegisters* frame)
{
    if (IsMainThread())
        ProcessMessages();
    // The game's end events run whole, whenever the quit came.
    const bool quit = RunnerQuitRequested.load(std::memory_order_relaxed) && !RunnerGameEnding;
    // A pump that stopped the run (an error raised in it) ends it as a quit does:
    // the branch must not send it on.
    if (!quit && !frame->stopped)
        return true;
    // Taken: the runs below this one end with it, none starts before the game's end.
    if (quit) {
        RunnerQuitTaken.store(true, std::memory_order_relaxed);
        VMQuitUnwinding = true;
        ++VMQuitTakenCount;
    }
    VM_StopRun(frame);
    return false;
}

void VM_SetDebuggerStrings(const std::vector<std::string>* strings)
{
    g_debuggerStrings = strings;
}

VM_HANDLER(DoPush)
{
    GCContextHold context(nullptr);
    // An operand type without its operand has nothing to push: the bytes after
    // the word are the next instruction.
    if (!(word & kVMOperandBit) && VM_OperandSize(VM_FirstType(word)) > 0 && VM_FirstType(word) != VM_T_VAR)
        return sp;
    switch (VM_FirstType(word)) {
    case VM_T_DOUBLE:
    case VM_T_LONG:
        return Push(sp, VM_Load<uint64_t>(operand));
    case VM_T_FLOAT:
    case VM_T_INT:
    case VM_T_BOOL:
        return Push(sp, VM_Load<uint32_t>(operand));
    case VM_T_STRING:
        return Push(sp, NewDataString(VM_Load<uint32_t>(operand)));
    case VM_T_DSTRING:
        return Push(sp, NewDebuggerString(VM_Load<uint32_t>(operand)));
    case VM_T_SHORT:
        return Push(sp, VM_Immediate(word));
    case VM_T_VAR:
        return VM_PushVariable(word, sp, operand, frame);
    default:
        return sp;
    }
}

VM_HANDLER(DoPushI)
{
    (void)operand;
    (void)frame;
    return Push(sp, VM_Immediate(word));
}

// push.d with its operand: eight raw bytes, nothing to allocate.
VM_HANDLER(DoPushDouble)
{
    (void)word;
    (void)frame;
    return Push(sp, VM_Load<uint64_t>(operand));
}

VM_HANDLER(DoPopNull)
{
    if (VM_OpcodeByte(word) == 0xFF)
        return DoBreak(static_cast<int32_t>(word & 0xFFFF), word, sp, operand, frame, true);
    switch (VM_FirstType(word)) {
    case VM_T_DOUBLE:
    case VM_T_LONG:
        return sp + 8;
    case VM_T_FLOAT:
    case VM_T_INT:
    case VM_T_BOOL:
        return sp + 4;
    case VM_T_VAR: {
        ScriptValue value = VM_Load<ScriptValue>(sp);
        if (ValueKindOf(&value) == VALUE_UNSET) {
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            if (JSException.pending)
                return sp;
        }
        if (IsReleasingKind(value.kind))
            FreeValuePayload(&value);
        SetUndefined(&value);
        VM_Store(sp, value);
        return sp + kValueSlot;
    }
    case VM_T_STRING:
        ReleaseRefString(VM_Load<RefString*>(sp));
        return sp + VMTypeSize(VM_T_STRING);
    default:
        return sp;
    }
}

VM_HANDLER(DoDup)
{
    (void)operand;
    const int32_t type = VM_FirstType(word);
    // Bit 15 belongs to the plain form's deep copy; any of bits 8 to 14 make a swap.
    if ((word & 0x7F00) != 0) {
        if (type != VM_T_VAR) {
            RaiseRuntimeError("Argument type %d currently unhandled by DoDup swap mode", type);
            return sp;
        }
        const int32_t a = static_cast<int32_t>(word >> 4 & 0xF);
        const int32_t b = static_cast<int32_t>(word & 0xF);
        if (sp + int64_t{a + b} * kValueSlot > frame->stackBase) {
            RaiseVMError(frame, "dup exchanges more values than %s has on its stack", frame->codeName);
            return sp;
        }
        // Top a values and the b below them change places, each group in order.
        uint8_t top[15 * sizeof(ScriptValue)];
        std::memcpy(top, sp, static_cast<size_t>(a) * kValueSlot);
        std::memmove(sp, sp + a * kValueSlot, static_cast<size_t>(b) * kValueSlot);
        std::memcpy(sp + b * kValueSlot, top, static_cast<size_t>(a) * kValueSlot);
        return sp;
    }
    const int32_t size = DupSlotSize(type);
    if (size == 0)
        return sp;
    const int32_t n = static_cast<int32_t>(word & 0x7FFF);
    if (word & 0x8000) {
        if (sp + int64_t{n + 1} * size > frame->stackBase) {
            RaiseVMError(frame, "dup reaches below the stack of %s", frame->codeName);
            return sp;
        }
        sp = VM_EnsureRoom(sp, frame, size);
        std::memcpy(sp - size, sp + int64_t{n} * size, static_cast<size_t>(size));
        sp -= size;
        OwnCopy(sp, type);
        return sp;
    }
    const int64_t bytes = int64_t{n + 1} * size;
    if (sp + bytes > frame->stackBase) {
        RaiseVMError(frame, "dup copies more than %s has on its stack", frame->codeName);
        return sp;
    }
    sp = VM_EnsureRoom(sp, frame, bytes);
    std::memcpy(sp - bytes, sp, static_cast<size_t>(bytes));
    sp -= bytes;
    for (int32_t i = 0; i <= n; ++i)
        OwnCopy(sp + int64_t{i} * size, type);
    return sp;
}

VM_HANDLER(DoConvIntToVar)
{
    (void)word;
    (void)operand;
    (void)frame;
    ScriptValue value;
    SetReal(&value, VM_Load<int32_t>(sp));
    sp += 4;
    sp -= kValueSlot;
    VM_Store(sp, value);
    return sp;
}

VM_HANDLER(DoB)
{
    (void)operand;
    if (CountBranch(frame))
        Branch(word, frame);
    return sp;
}

VM_HANDLER(DoBt)
{
    (void)operand;
    const bool going = CountBranch(frame);
    const int32_t condition = VM_Load<int32_t>(sp);
    if (going && condition != 0)
        Branch(word, frame);
    return sp + 4;
}

VM_HANDLER(DoBf)
{
    (void)operand;
    const bool going = CountBranch(frame);
    const int32_t condition = VM_Load<int32_t>(sp);
    if (going && condition == 0)
        Branch(word, frame);
    return sp + 4;
}
