// With-blocks: pushenv evaluates the target and pushes a record of pointer-sized
// words, popenv moves to the next instance or ends the block.
//
// Every record is five words, from the stack pointer up:
//   short form   {next, 0, 0, saved other, saved self}
//   three or more {-1, cursor, array, saved other, saved self}
// next is the second of two instances until popenv moves to it, then 0. One size
// for every record, whatever its form and however far its loop went, so that each
// release of a level's stack (a catch, a stop, a quit, the run's end) steps across
// a record by the slots the load-time check proved.
// The array holds {0, instance 1, ..., instance count - 1}; the cursor starts one
// word past its end and walks down, so the last instance runs first.
#include "VMHandlers.h"

#include "CInstance.h"
#include "InstanceList.h"
#include "InstanceTarget.h"
#include "MemoryManager.h"
#include "ObjectInstanceWalk.h"
#include "QZObjectBase.h"
#include "VMInstructions.h"
#include "VMVerify.h"
#include "VMSupport.h"
#include "WithList.h"

#include <algorithm>
#include <vector>

namespace {

// Every array a record holds, with the run and the record's place (as a distance
// from the block's end, which growth keeps). A popenv frees only an array listed
// here, and a level or run that ends with records still on its stack (a stopped
// run, an exception) frees theirs.
struct WithArray {
    VMRegisters* frame;
    CInstance** array;
    intptr_t distance;
};
std::vector<WithArray> g_arrays;

intptr_t DistanceFromEnd(const VMRegisters* frame, const uint8_t* at)
{
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(frame->stackBlock + frame->blockSize) -
                                 reinterpret_cast<uintptr_t>(at));
}

bool TakeArray(VMRegisters* frame, CInstance** array)
{
    const auto found = std::find_if(g_arrays.begin(), g_arrays.end(), [&](const WithArray& entry) {
        return entry.frame == frame && entry.array == array;
    });
    if (found == g_arrays.end())
        return false;
    g_arrays.erase(found);
    MEM_FREE(array);
    return true;
}

using Word = intptr_t;
constexpr int32_t kWord = static_cast<int32_t>(sizeof(Word));
constexpr Word kArrayMark = -1;
constexpr int32_t kRecordWords = kVMWithRecordBytes / kWord;
static_assert(kRecordWords == 5);
constexpr uint32_t kObjectValueForm = 1u << 23;

uint8_t* PushWord(uint8_t* sp, Word word)
{
    sp -= kWord;
    VM_Store(sp, word);
    return sp;
}

Word ToWord(const void* pointer)
{
    return static_cast<Word>(reinterpret_cast<uintptr_t>(pointer));
}

template <class T>
T* FromWord(Word word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

uint8_t* PushSaved(uint8_t* sp, const VMRegisters* frame)
{
    sp = PushWord(sp, ToWord(frame->self));
    return PushWord(sp, ToWord(frame->other));
}

// The short form's three words above the saved pair: next (0 or the second of
// two instances) and two empty ones.
uint8_t* PushShort(uint8_t* sp, Word next = 0)
{
    sp = PushWord(sp, 0);
    sp = PushWord(sp, 0);
    return PushWord(sp, next);
}

void JumpToEnd(uint32_t word, VMRegisters* frame)
{
    VM_Jump(frame, static_cast<int32_t>(VM_BranchTarget(word, frame->currentOffset)));
}

// The array form for count instances (count of 3 or more); fill writes it.
CInstance** AllocArray(int32_t count)
{
    const size_t size = sizeof(CInstance*) * static_cast<size_t>(count);
    auto* array = static_cast<CInstance**>(MEM_ALLOC(size));
    if (!array)
        OutOfMemoryHandler(size);
    return array;
}

uint8_t* PushArray(uint8_t* sp, VMRegisters* frame, CInstance** array, int32_t count)
{
    sp = PushWord(sp, ToWord(array));
    sp = PushWord(sp, ToWord(array + count));
    sp = PushWord(sp, kArrayMark);
    g_arrays.push_back({frame, array, DistanceFromEnd(frame, sp)});
    return sp;
}

uint8_t* EnterAll(uint32_t word, uint8_t* sp, VMRegisters* frame)
{
    const InstanceList* list = CurrentRoomInstances ? &CurrentRoomInstances->active : nullptr;
    int32_t count = 0;
    for (CInstance* instance = list ? list->first : nullptr; instance; instance = instance->next)
        count += Target_IsLive(instance) ? 1 : 0;
    sp = PushSaved(sp, frame);
    frame->other = frame->self;
    if (count == 0) {
        JumpToEnd(word, frame);
        return PushShort(sp);
    }
    CInstance* live[2] = {nullptr, nullptr};
    CInstance** array = count >= 3 ? AllocArray(count) : nullptr;
    CInstance* last = nullptr;
    int32_t filled = 0;
    for (CInstance* instance = list->first; instance && filled < count; instance = instance->next) {
        if (!Target_IsLive(instance))
            continue;
        if (array)
            array[filled] = last; // the first round writes the 0
        else
            live[filled] = instance;
        ++filled;
        last = instance;
    }
    if (count == 1) {
        frame->self = live[0];
        return PushShort(sp);
    }
    if (count == 2) {
        frame->self = live[0];
        return PushShort(sp, ToWord(live[1]));
    }
    frame->self = last;
    return PushArray(sp, frame, array, count);
}

uint8_t* EnterObject(uint32_t word, uint8_t* sp, VMRegisters* frame, int32_t objectIndex)
{
    sp = PushSaved(sp, frame);
    frame->other = frame->self;
    ObjectInstanceWalk walk(objectIndex, false);
    if (!walk.Type()) {
        JumpToEnd(word, frame);
        return PushShort(sp);
    }
    // The with-list holds each instance once, whichever lists name it.
    WithList_Clear();
    for (CInstance* instance = walk.Current(); instance; walk.Next(), instance = walk.Current()) {
        if (Target_IsLive(instance))
            WithList_Add(instance);
    }
    WithList_ByLatestChange(objectIndex);
    const int32_t count = WithList_Count();
    if (count == 0) {
        WithList_Clear();
        JumpToEnd(word, frame);
        return PushShort(sp);
    }
    if (count <= 2) {
        CInstance* block[2] = {nullptr, nullptr};
        CInstance* last = WithList_Drain(block);
        if (count == 1) {
            frame->self = last;
            return PushShort(sp);
        }
        frame->self = block[1];
        return PushShort(sp, ToWord(last));
    }
    CInstance** array = AllocArray(count);
    frame->self = WithList_Drain(array);
    WithList_Clear();
    return PushArray(sp, frame, array, count);
}

uint8_t* EnterInstance(uint32_t word, uint8_t* sp, VMRegisters* frame, int32_t id)
{
    sp = PushSaved(sp, frame);
    CInstance* instance = GetInstanceById(id);
    if (!instance || !Target_IsLive(instance)) {
        JumpToEnd(word, frame);
        return PushShort(sp);
    }
    frame->other = frame->self;
    frame->self = instance;
    return PushShort(sp);
}

// Restores self and other from the two words at sp and pops them.
uint8_t* Restore(uint8_t* sp, VMRegisters* frame)
{
    frame->other = FromWord<CInstance>(VM_Load<Word>(sp));
    frame->self = FromWord<CInstance>(VM_Load<Word>(sp + kWord));
    return sp + 2 * kWord;
}

bool Holds(VMRegisters* frame, const uint8_t* sp, int64_t bytes)
{
    if (frame->stackBase - sp >= bytes)
        return true;
    RaiseVMError(frame, "popenv in %s finds no with-block on its stack (at %d)",
                 frame->codeName ? frame->codeName : "<unknown>", frame->currentOffset);
    return false;
}

void JumpBack(uint32_t word, VMRegisters* frame)
{
    VM_Jump(frame, static_cast<int32_t>(VM_BranchTarget(word, frame->currentOffset)));
}

} // namespace

VM_HANDLER(DoPushEnv)
{
    (void)operand;
    if (word & kObjectValueForm) {
        if (frame->stackBase - sp < kValueSlot) {
            RaiseVMError(frame, "pushenv in %s finds no value on its stack", frame->codeName);
            return sp;
        }
        ScriptValue value = VM_Load<ScriptValue>(sp);
        sp += kValueSlot;
        if (ValueKindOf(&value) != VALUE_OBJECT || !value.obj) {
            RaiseVMError(frame, "FOo");
            if (IsReleasingKind(value.kind))
                FreeValuePayload(&value);
            return sp;
        }
        sp = PushSaved(sp, frame);
        sp = PushShort(sp);
        frame->other = frame->self;
        frame->self = reinterpret_cast<CInstance*>(value.obj);
        return sp;
    }
    if (frame->stackBase - sp < 4) {
        RaiseVMError(frame, "pushenv in %s finds no target on its stack", frame->codeName);
        return sp;
    }
    const int32_t target = VM_Load<int32_t>(sp);
    sp += 4;
    switch (target) {
    case kTargetLocal:
        RaiseVMError(frame, "Cannot use local in with statement");
        return sp;
    case kTargetGlobal:
        RaiseVMError(frame, "Cannot use global in with statement");
        return sp;
    case kTargetSelf:
    case kTargetBuiltinSelf:
        sp = PushSaved(sp, frame);
        frame->other = frame->self;
        return PushShort(sp);
    case kTargetOther: {
        sp = PushSaved(sp, frame);
        CInstance* self = frame->self;
        frame->self = frame->other;
        frame->other = self;
        return PushShort(sp);
    }
    case kTargetNoone:
        sp = PushSaved(sp, frame);
        JumpToEnd(word, frame);
        return PushShort(sp);
    case kTargetAll:
        return EnterAll(word, sp, frame);
    default:
        break;
    }
    if (target < 0) {
        sp = PushSaved(sp, frame);
        JumpToEnd(word, frame);
        return PushShort(sp);
    }
    if (target >= kFirstInstanceId)
        return EnterInstance(word, sp, frame, target);
    return EnterObject(word, sp, frame, target);
}

VM_HANDLER(DoPopEnv)
{
    (void)operand;
    if (!Holds(frame, sp, kVMWithRecordBytes))
        return sp;
    const Word top = VM_Load<Word>(sp);
    const bool leave = VM_TypeByte(word) == kPopEnvLeaveTypeByte;
    if (top == kArrayMark) {
        auto* array = FromWord<CInstance*>(VM_Load<Word>(sp + 2 * kWord));
        auto* cursor = FromWord<CInstance*>(VM_Load<Word>(sp + kWord));
        if (!std::any_of(g_arrays.begin(), g_arrays.end(),
                         [&](const WithArray& entry) { return entry.frame == frame && entry.array == array; })) {
            RaiseVMError(frame, "popenv in %s finds no with-block on its stack (at %d)",
                         frame->codeName ? frame->codeName : "<unknown>", frame->currentOffset);
            return sp;
        }
        if (!leave && cursor > array) {
            --cursor;
            if (CInstance* next = *cursor) {
                VM_Store(sp + kWord, ToWord(cursor));
                frame->self = next;
                JumpBack(word, frame);
                return sp;
            }
        }
        TakeArray(frame, array);
    } else if (!leave && top != 0) {
        // The second of two: the record keeps its size, with no instance after it.
        VM_Store<Word>(sp, 0);
        frame->self = FromWord<CInstance>(top);
        JumpBack(word, frame);
        return sp;
    }
    return Restore(sp + (kRecordWords - 2) * kWord, frame);
}

void VM_FreeWithArraysBelow(VMRegisters* frame, const uint8_t* at)
{
    if (g_arrays.empty())
        return;
    const intptr_t limit = DistanceFromEnd(frame, at);
    for (size_t i = g_arrays.size(); i-- > 0;) {
        const WithArray entry = g_arrays[i];
        if (entry.frame == frame && (!at || entry.distance > limit)) {
            g_arrays.erase(g_arrays.begin() + static_cast<std::ptrdiff_t>(i));
            MEM_FREE(entry.array);
        }
    }
}
