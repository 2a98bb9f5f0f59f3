// Running a code unit: the pooled stack blocks, VM_Execute, the two run loops, the
// stack's growth, the native-stack budget and the stop of a failed run.
#include "VMRun.h"

#include "BuiltinVariables.h"
#include "CCode.h"
#include "CodeChunks.h"
#include "Console.h"
#include "DebugControl.h"
#include "DebugLink.h"
#include "GarbageCollector.h"
#include "MemoryManager.h"
#include "ProcessExit.h"
#include "ObjectAlloc.h"
#include "QZObjectBase.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptArguments.h"
#include "VMBuffer.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VMVerify.h"
#include "VMSupport.h"
#include "RefString.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

bool VMDebuggerPresent = false;
// Never written: the registers a run starts from.
VMRegisters VMBlankRegisters{};
const VMArgumentSlots VMUndefinedSlots = [] {
    VMArgumentSlots slots;
    for (ScriptValue& value : slots.values)
        SetUndefined(&value);
    return slots;
}();
uint32_t VMInstructionCounter = 0;

namespace {

VMRegisters* g_current = nullptr;
// Anything that pushes more than this at once makes room itself.
constexpr intptr_t kPushHeadroom = 64;
// A break with sub-operation 0 where a step ends.
constexpr uint32_t kStepBreak = 0xFF0F0000u;

// The native-stack budget: a nested run costs a handful of native frames; a script
// level costs none, but endless recursion must end as an overflow, not by
// exhausting memory.
constexpr size_t kRunCost = 32 * 1024;
constexpr size_t kLevelCost = 2048;
constexpr size_t kStackReserve = 256 * 1024;
thread_local size_t t_budget = 0;
thread_local size_t t_spent = 0;

size_t ThreadStackBudget()
{
    size_t size = 8u << 20;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size > 2 * kStackReserve ? size - kStackReserve : size / 2;
}

void FreeLocals(QZObjectBase* locals)
{
    if (!locals)
        return;
    if (GC_IsEnabled())
        GC_RemoveFromRememberedSets(locals);
    FreeObject(locals, false);
}

// Locals objects that runs and levels ended with, emptied: the thread's next runs
// renew them instead of making and freeing one each (a Step event of every instance).
struct SpareLocals {
    static constexpr int32_t kKept = 8;
    QZObjectBase* objects[kKept];
    int32_t count = 0;
    SpareLocals() = default;
    SpareLocals(const SpareLocals&) = delete;
    SpareLocals& operator=(const SpareLocals&) = delete;
    ~SpareLocals() { Free(); }
    // Out of the object table and empty: they are deleted as the free list's are.
    void Free()
    {
        while (count > 0)
            delete objects[--count];
    }
};
thread_local SpareLocals t_spareLocals;

void GiveBackBlock(uint8_t* block)
{
    if (!InterpreterStackPool.Free(block))
        MEM_FREE(block);
}

// Unwinds the levels above depth, releasing what each left on its stack, so that
// their values, arguments, locals and handler nodes are not lost. The stand moves
// to each caller's call.
uint8_t* UnwindLevels(VMRegisters* frame, uint8_t* sp, int32_t depth, VMStand* stand)
{
    while (frame->levels > depth) {
        VM_ReleaseProvedSlots(frame, *stand, sp, sp, frame->stackBase);
        sp = VM_PopFrame(0, frame);
        *stand = VM_StandOf(frame, false);
    }
    return sp;
}

// A catch goes on with the stack as it stood at its try: what the abandoned code
// left above that (the throw's arguments, with-records) is dropped, and self and
// other are those of the try. A stack that holds less than the try left (its code
// popped below the mark) has no such place: null.
uint8_t* BackToTheTry(VMRegisters* frame, uint8_t* sp, const VMStand& stand)
{
    const JSHandlerRecord* handler = frame->frame ? frame->frame->handlers : nullptr;
    if (!handler || handler->stackMark < 0)
        return sp;
    if (handler->stackMark > frame->blockSize)
        return nullptr;
    uint8_t* mark = frame->stackBlock + frame->blockSize - handler->stackMark;
    if (mark < sp || mark > frame->stackBase)
        return nullptr;
    VM_ReleaseProvedSlots(frame, stand, sp, sp, mark);
    VM_FreeWithArraysBelow(frame, mark);
    frame->self = handler->self;
    frame->other = handler->other;
    return mark;
}

// Finally blocks the exception leaves behind: their records come off the level,
// with what they owed, so that the handler that took it is on top.
void DropFinishedFinallies(VMRegisters* frame)
{
    VMCallFrame* level = frame->frame;
    while (level && level->handlers && level->handlers->finallyRunning) {
        JSHandlerRecord* handler = level->handlers;
        level->handlers = handler->previous;
        JS_FreeHandlerRecord(handler);
    }
}

// A script exception pending after an instruction: resume at its handler when this
// run caught it, else end the run. The jump to a handler counts as a branch, so a
// throw that lands in a loop still pumps the messages and ends on a quit.
uint8_t* TakeException(VMRegisters* frame, uint8_t* sp)
{
    if (JSException.catching != frame || !JSException.unwinding) {
        frame->stopped = true;
        frame->pc = frame->codeSize;
        return sp;
    }
    const int32_t target = frame->pc;
    VMStand stand = VM_StandOf(frame, false);
    sp = UnwindLevels(frame, sp, std::max(frame->callDepth, 0), &stand);
    DropFinishedFinallies(frame);
    if (!VMBuffer_IsInstructionStart(frame->buffer, target)) {
        JSException.pending = false;
        RaiseVMError(frame, "exception handler at %d is not an instruction of %s", target, frame->codeName);
        return sp;
    }
    if (++VMBranchCount % kVMBranchesPerPump == 0 && !VM_BranchPump(frame)) [[unlikely]] {
        JS_ClearException();
        return sp;
    }
    uint8_t* resumed = BackToTheTry(frame, sp, stand);
    if (!resumed) {
        JS_ClearException();
        RaiseVMError(frame, "the exception handler at %d of %s finds less on the stack than its try block left",
                     target, frame->codeName);
        frame->stopped = true;
        frame->pc = frame->codeSize;
        return sp;
    }
    VM_Jump(frame, target);
    sp = resumed - kValueSlot;
    ScriptValue thrown;
    CopyValue(&thrown, &JSException.value);
    VM_Store(sp, thrown);
    // A finally block alone owes the exception: it goes on when the block ends.
    JS_EnterFinally(frame->frame);
    JSException.pending = false;
    JSException.catching = nullptr;
    return sp;
}

// After an instruction: running off the end of a level returns 0 to its caller.
[[gnu::noinline]] bool ContinueAfterEvent(VMRegisters* frame, uint8_t*& sp)
{
    if (JSException.pending)
        sp = TakeException(frame, sp);
    while (frame->pc >= frame->codeSize) {
        if (frame->stopped || frame->levels == 0)
            return false;
        VM_ReleaseProvedSlots(frame, VM_StandOf(frame, true), sp, sp, frame->stackBase);
        sp = VM_PopFrame(0, frame);
        sp -= kValueSlot;
        ScriptValue zero;
        SetReal(&zero, 0.0);
        VM_Store(sp, zero);
    }
    return true;
}

struct Resumed {
    uint8_t* sp;
    bool going;
};

// The same for the fast loop, whose stack pointer stays in a register.
[[gnu::noinline]] Resumed ResumeAfterEvent(VMRegisters* frame, uint8_t* sp)
{
    const bool going = ContinueAfterEvent(frame, sp);
    return {sp, going};
}

// The common case stays in the loop: no exception, and more code in the level.
inline bool Continue(VMRegisters* frame, uint8_t*& sp)
{
    if (!JSException.pending) [[likely]] {
        if (frame->pc < frame->codeSize) [[likely]]
            return true;
        if (frame->levels == 0)
            return false;
    }
    return ContinueAfterEvent(frame, sp);
}

inline void Fetch(VMRegisters* frame, uint32_t& word, const uint8_t*& operand)
{
    frame->currentOffset = frame->pc;
    word = VM_Load<uint32_t>(frame->codeBytes + frame->pc);
    frame->pc += 4;
    operand = frame->codeBytes + frame->pc;
    if (word & kVMOperandBit)
        frame->pc += VM_OperandSize(VM_FirstType(word));
}

// walked: a lean walk's run, whose arguments are never published.
[[gnu::always_inline]] inline void FinishRun(VMRegisters* frame, uint8_t* sp, ScriptValue* result, int32_t savedCount,
                                             bool freeLocals, bool walked = false)
{
    // A stopped run stands before the instruction that stopped it; an ended one
    // after the instruction it ended at. A level already left (a quit taken at a
    // catch's jump) has put the run at its caller's call.
    // Read where it is needed: a run that ends on its bottom level needs none.
    bool atEnd = !frame->stopped;
    if (frame->levels > 0) {
        VMStand stand = VM_StandOf(frame, atEnd);
        sp = UnwindLevels(frame, sp, 0, &stand);
        atEnd = stand.atEnd;
    }
    if (!walked && frame->argumentsPublished)
        ScriptArguments_Replace(frame->arguments, savedCount);
    uint8_t* left = sp;
    // A raw slot on top is no value: the caller gets undefined, never stray bytes.
    if (result && sp < frame->stackBase) {
        if (IsReleasingKind(result->kind))
            FreeValuePayload(result);
        // A path the stack check saw end with raw bits on top answers undefined; a
        // stopped run answers its top only where the check proved a value there.
        const VMStand stand = VM_StandOf(frame, atEnd);
        const bool whole = frame->stackBase - sp >= kValueSlot &&
                           (stand.atEnd ? VM_EndLeavesValue(stand.unit, stand.offset)
                                        : VM_ProvedValueOnTop(frame, stand, sp));
        *result = whole ? VM_Load<ScriptValue>(sp) : ScriptValue{};
        if (whole)
            left = sp + kValueSlot;
        if (!whole || (ValueKindOf(result) > VALUE_ITERATOR && ValueKindOf(result) != VALUE_UNSET))
            SetUndefined(result);
    }
    // What else the bottom level left goes now; the run's arguments are released
    // by VM_Execute.
    if (left < frame->stackBase)
        VM_ReleaseProvedSlots(frame, VM_StandOf(frame, atEnd), sp, left, frame->stackBase);
    VM_FreeWithArraysBelow(frame, nullptr);
    // Most runs have none: tested first.
    if (frame->locals && freeLocals && !frame->localsGiven && frame->levelWord == 0) {
        VM_EndLocals(frame->locals);
        frame->locals = nullptr;
    }
}

// A walked run's end that has levels to unwind or values to release.
[[gnu::noinline]] void FinishWalkedRun(VMRegisters* frame, uint8_t* sp)
{
    FinishRun(frame, sp, nullptr, 0, true, true);
}

// need: what the caller writes below sp before the room is tested again. The fuzz
// build checks that a block grows only when less than that is left: a block grown
// for a depth the run may never reach costs a fresh block at every run.
uint8_t* GrowBlock(uint8_t* sp, VMRegisters* frame, [[maybe_unused]] intptr_t need)
{
#ifdef ENGINE_FUZZ_CHECKS
    if (sp - frame->stackBlock >= need) {
        std::fprintf(stderr, "fuzz: %s grew its stack block with %lld bytes left, more than the %lld it needs now\n",
                     frame->codeName ? frame->codeName : "a run", static_cast<long long>(sp - frame->stackBlock),
                     static_cast<long long>(need));
        std::abort();
    }
#endif
    const int32_t size = frame->blockSize + kStackGrowth;
    auto* fresh = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size)));
    std::memcpy(fresh + kStackGrowth, frame->stackBlock, static_cast<size_t>(frame->blockSize));
    const intptr_t delta = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(fresh) + kStackGrowth -
                                                 reinterpret_cast<uintptr_t>(frame->stackBlock));
    const auto move = [delta](auto* pointer) {
        return reinterpret_cast<decltype(pointer)>(reinterpret_cast<uintptr_t>(pointer) + delta);
    };
    const VM_ArgumentState published = ScriptArguments_Current();
    const bool ours = published.values == frame->arguments;
    if (frame->stackBase)
        frame->stackBase = move(frame->stackBase);
    frame->arguments = move(frame->arguments);
    if (ours)
        ScriptArguments_Replace(frame->arguments, published.count);
    GiveBackBlock(frame->stackBlock);
    frame->stackBlock = fresh;
    frame->blockSize = size;
    return move(sp);
}

// A level whose proved room was not below its base when it started (a unit deeper
// than a block holds, or one entered near the block's end) does not grow the block
// for a depth its path may never reach: it dispatches through this step, which tests
// the room before each instruction as the stepping loop does.
uint8_t* RoomTestedStep(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    VMHandler* const own = static_cast<VMHandler*>(frame->buffer->handlerList);
    if (sp - frame->stackBlock < kPushHeadroom) [[unlikely]] {
        sp = GrowBlock(sp, frame, kPushHeadroom);
        // Grown past all the level may push: the rest of it (a loop after the deep
        // path) runs untested.
        if (VM_LevelRoomHeld(frame->stackBase, frame))
            frame->handlers = own;
    }
    // The loop has moved the cursor past the instruction it fetched.
    return own[frame->cursor - 1](word, sp, operand, frame);
}

// Handler lists of that step only: one list serves every unit up to its length. A
// longer one is made when needed; the shorter ones stay, since levels still hold them.
struct RoomTestedLists {
    std::vector<std::unique_ptr<VMHandler[]>> lists;
    size_t length = 0;
    VMHandler* For(const VMBuffer* buffer)
    {
        const size_t needed = static_cast<size_t>(std::max(buffer->size, 0)) / 4 + 1;
        if (needed > length) {
            length = std::max(needed, 2 * length);
            lists.emplace_back(new VMHandler[length]);
            std::fill_n(lists.back().get(), length, &RoomTestedStep);
        }
        return lists.back().get();
    }
};
thread_local RoomTestedLists t_roomTested;

// Turns an ended step into a break at the fetched instruction.
void DebuggerChecks(VMRegisters* frame, uint32_t& word, const uint8_t*& operand)
{
    if (VMStep.mode != -1 && Debug_StepEnds(frame))
        VMStep.breakRequest = true;
    if (VMStep.breakRequest) {
        word = kStepBreak;
        frame->pc = frame->currentOffset + 4;
        operand = frame->codeBytes + frame->pc;
        VMStep.breakRequest = false;
        VMStep.mode = -1;
    }
}

void RunLoop(VMRegisters* frame, ScriptValue* result, bool freeLocals)
{
    const int32_t savedCount = frame->argumentsPublished ? ScriptArguments_Current().count : 0;
    uint8_t* sp = frame->stackBase;
    VM_SetCurrentFrame(frame);
    bool running = frame->pc < frame->codeSize;
    while (running) {
        uint32_t word = 0;
        const uint8_t* operand = nullptr;
        Fetch(frame, word, operand);
        if (sp - frame->stackBlock < kPushHeadroom)
            sp = GrowBlock(sp, frame, kPushHeadroom);
        Debug_PollFromInterpreter();
        if (Debug_ServerRunning())
            DebuggerChecks(frame, word, operand);
        ++frame->cursor;
        sp = VM_SlotHandler(VM_SlotOf(word))(word, sp, operand, frame);
        VM_SetCurrentFrame(frame);
        running = Continue(frame, sp);
    }
    FinishRun(frame, sp, result, savedCount, freeLocals);
}

// Without a debugger: each instruction through its pre-decoded handler, the stack
// pointer held in a register; a level's end, an exception or a stop leave the
// common path. The room every instruction of a level may push was there at the
// level's entry (reserved: the walk found it once for every run of it), or the level
// tests it before each instruction (RoomTestedStep). The caller has made the frame
// current.
// walked: a lean walk's run (no published arguments, a unit that starts on an
// instruction inside its code).
[[gnu::always_inline]] inline void RunLoopFast(VMRegisters* frame, ScriptValue* result, bool reserved,
                                               bool walked = false)
{
    const int32_t savedCount = !walked && frame->argumentsPublished ? ScriptArguments_Current().count : 0;
    uint8_t* sp = frame->stackBase;
    if (!reserved)
        sp = VM_ReserveLevelRoom(sp, frame);
    if (walked || frame->pc < frame->codeSize) {
        for (;;) {
            // Both are in range here (0 <= pc < codeSize, a cursor of the list): taken
            // unsigned, they index without a widening.
            const auto pc = static_cast<uint32_t>(frame->pc);
            const auto cursor = static_cast<uint32_t>(frame->cursor);
            frame->currentOffset = static_cast<int32_t>(pc);
            const uint8_t* at = frame->codeBytes + pc;
            const uint32_t word = VM_Load<uint32_t>(at);
            frame->pc = frame->nextOffsets[cursor];
            ++frame->cursor;
            // An armed breakpoint has patched its routine into the list.
            sp = frame->handlers[cursor](word, sp, at + 4, frame);
            if (!JSException.pending && frame->pc < frame->codeSize) [[likely]]
                continue;
            if (!JSException.pending && frame->levels == 0)
                break;
            const Resumed resumed = ResumeAfterEvent(frame, sp);
            sp = resumed.sp;
            if (!resumed.going)
                break;
        }
    }
    // A walked run that ends on its bottom level with its stack empty, the common
    // end, has nothing to unwind or release: FinishRun's with-blocks and locals only.
    if (walked && frame->levels == 0 && sp >= frame->stackBase) [[likely]] {
        VM_FreeWithArraysBelow(frame, nullptr);
        if (frame->locals && !frame->localsGiven && frame->levelWord == 0) [[unlikely]] {
            VM_EndLocals(frame->locals);
            frame->locals = nullptr;
        }
        return;
    }
    if (walked) {
        FinishWalkedRun(frame, sp);
        return;
    }
    FinishRun(frame, sp, result, savedCount, true);
}

} // namespace

// The fast loop does not decode an instruction's length. An armed breakpoint counts
// as the instruction it saved.
[[gnu::noinline]] void VM_MakeNextOffsets(VMBuffer* buffer)
{
    int32_t count = 0;
    for (int32_t at = 0; at < buffer->size; at += VM_InstructionLength(VM_CodeWord(buffer->code + at)))
        ++count;
    auto* next = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(count + 1)));
    int32_t position = 0;
    for (int32_t at = 0; at < buffer->size; ++position) {
        at += VM_InstructionLength(VM_CodeWord(buffer->code + at));
        next[position] = at;
    }
    next[count] = buffer->size;
    buffer->nextOffsets = next;
}

namespace {

// Checked and decoded before, starting at its first instruction.
inline bool DecodedFromTheStart(const CCode* unit, const VMBuffer* buffer)
{
    return VM_DecodedFromTheStart(unit->startOffset, buffer);
}

// A run's bottom call record, and its registers before they are set.
const VMCallRecord BottomRecord = [] {
    VMCallRecord record{};
    record.stackBaseDistance = -1;
    return record;
}();


class NativeStackBudget {
public:
    explicit NativeStackBudget(size_t cost) : m_cost(cost)
    {
        if (t_budget == 0)
            t_budget = ThreadStackBudget();
        t_spent += cost;
    }
    ~NativeStackBudget() { t_spent -= m_cost; }
    NativeStackBudget(const NativeStackBudget&) = delete;
    NativeStackBudget& operator=(const NativeStackBudget&) = delete;
    bool Exceeded() const { return t_spent > t_budget; }

private:
    size_t m_cost;
};

} // namespace

QZObjectBase* VM_NewLocals(int32_t slotCount)
{
    SpareLocals& spare = t_spareLocals;
    if (spare.count > 0 && !GC_IsEnabled()) [[likely]]
        return RenewLocalsObject(spare.objects[--spare.count], slotCount);
    return CreateLocalsObject(slotCount);
}

void VM_EndLocals(QZObjectBase* locals)
{
    SpareLocals& spare = t_spareLocals;
    // With the collector on, its generations and remembered sets take the general way.
    if (!GC_IsEnabled() && spare.count < SpareLocals::kKept && RetireLocalsObject(locals)) {
        spare.objects[spare.count++] = locals;
        return;
    }
    FreeLocals(locals);
}

void VM_FreeSpareLocals()
{
    t_spareLocals.Free();
}

int32_t VM_SpareLocalsCount()
{
    return t_spareLocals.count;
}

VMRegisters* VM_CurrentFrame()
{
    return g_current;
}

void VM_SetCurrentFrame(VMRegisters* frame)
{
    g_current = frame;
    VMCurrentState = frame;
}

void VM_Init()
{
    VM_ClearBreakpoints();
    for (VMBreakpoint& breakpoint : VMBreakpoints)
        breakpoint.savedWord = 0;
    VMInstructionCounter = 0;
}

void VM_StackOverflow(const char* codeName)
{
    const char* name = codeName ? codeName : "<unknown>";
    if (RunnerHeadless)
        RaiseRuntimeError("Stack overflow detected - %s", name);
    else
        ShowMessageBox(name, "Stack overflow...");
    Process_Exit(1);
}

bool VM_EnterLevelBudget(const char* codeName)
{
    if (t_budget == 0)
        t_budget = ThreadStackBudget();
    t_spent += kLevelCost;
    if (t_spent > t_budget)
        VM_StackOverflow(codeName);
    return true;
}

void VM_LeaveLevelBudget()
{
    t_spent -= kLevelCost;
}

bool VM_CodeNamesArguments(const uint8_t* code, int32_t size)
{
    for (int32_t at = 0; at + 4 <= size;) {
        const uint32_t word = VM_CodeWord(code + at);
        const int32_t length = VM_InstructionLength(word);
        const int32_t slot = VM_SlotOf(word);
        const bool variable = slot == VM_SLOT_PUSHGLOBAL || slot == VM_SLOT_PUSHBUILTIN ||
                              ((slot == VM_SLOT_PUSH || slot == VM_SLOT_POP) && VM_FirstType(word) == VM_T_VAR);
        if (variable && (word & kVMOperandBit) && at + 8 <= size) {
            const auto id = static_cast<int32_t>(VM_Load<uint32_t>(code + at + 4) & 0x0FFFFFFFu);
            if (id < kBuiltinVariableIdLimit) {
                if (id >= BuiltinVariable_Count())
                    return true;
                const char* name = BuiltinVariableName(id);
                if (std::strncmp(name, "argument", 8) == 0 && std::strcmp(name, "argument_relative") != 0)
                    return true;
            }
        }
        at += length;
    }
    return false;
}

int32_t VM_UnitStartOffset(CCode* unit)
{
    return unit ? unit->startOffset : 0;
}

bool VM_UnitRunnable(CCode* unit, const char* name)
{
    VMBuffer* buffer = unit ? unit->bytecode : nullptr;
    if (buffer && DecodedFromTheStart(unit, buffer))
        return true;
    if (!buffer || buffer->size <= 0 || !VMBuffer_BuildHandlerList(buffer, name, unit->startOffset))
        return false;
    const int32_t start = unit->startOffset;
    // Only the first instruction has position 0 in the index map.
    if (start == 0 || (start > 0 && start < buffer->size && start % 4 == 0 &&
                       static_cast<int32_t*>(buffer->indexMap)[start / 4] != 0))
        return true;
    if (!buffer->refused) {
        buffer->refused = true;
        char message[300];
        std::snprintf(message, sizeof message, "The bytecode of %.160s starts at %d, which is no instruction: it does not run\n",
                      name, start);
        ShowErrorMessage(message, false);
    }
    return false;
}

void VM_CheckLoadedUnits()
{
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        if (unit->compiledEntry || !unit->bytecode || unit->bytecode->size <= 0)
            continue;
        VM_UnitRunnable(unit, unit->name ? unit->name : "<unknown>");
    }
}

namespace {

// A walk's runs of one unit (VM_BeginWalk): its stack block, kept from run to run,
// and the registers each run starts from.
struct VMWalk {
    // The lean runs' registers, kept from run to run: a run's end puts back only what
    // a run can leave changed (ResetWalkRegisters), not the whole block. First: a
    // run's registers are the walk's address.
    VMRegisters running{};
    CCode* unit = nullptr;
    uint8_t* block = nullptr;
    // A debugger, the listing or the trace, on when the walk began (each is set at
    // start-up and may only go off later): every run goes the plain way.
    bool plain = false;
    // Its code reaches its argument slots: each run fills, publishes and releases them
    // the general way.
    bool general = false;
    bool lean = false;                 // neither plain nor general
    VMRegisters prepared{};
};

// The bottom record a walk's runs start from: nothing a run does writes it, so a
// block gets it once.
void WriteBottomRecord(VMWalk* walk)
{
    std::memcpy(walk->prepared.stackBase, &BottomRecord, sizeof BottomRecord);
}

// The lean runs' registers from the prepared ones.
void KeepRunning(VMWalk* walk)
{
    walk->running = walk->prepared;
    walk->running.frame = &walk->running.bottomCallFrame;
}

// The block a grown run left may be elsewhere: the registers follow it.
void FollowWalkBlock(VMWalk* walk)
{
    uint8_t* args = walk->block + kStackBlockSize - kValueSlot - kMinArgumentSlots * kValueSlot;
    walk->prepared.stackBlock = walk->block;
    walk->prepared.arguments = reinterpret_cast<ScriptValue*>(args);
    walk->prepared.stackBase = args - kCallRecordSize;
    WriteBottomRecord(walk);
    KeepRunning(walk);
}

// What a lean run's end leaves differing from the walk's registers, self, other and
// the outer run aside (each run sets them). Every level above the bottom one has
// been left, which puts back the unit, the stack base, the locals and the
// arguments; the block is the walk's (a grown one renews them all). The program
// counter and the handler position go back to the unit's start, which need not be
// its first instruction (a unit that shares another's bytecode).
[[gnu::always_inline]] inline void ResetWalkRegisters(VMRegisters& frame, const VMRegisters& prepared)
{
    frame.pc = prepared.pc;
    frame.cursor = prepared.cursor;
    frame.currentOffset = prepared.currentOffset;
    frame.stopped = false;
    // A handler search and a level's call move these. A lean run, which calls
    // nothing, never sees either; a store each keeps that from being relied on.
    frame.frame = &frame.bottomCallFrame;
    frame.callDepth = 0;
    frame.instruction = 0;
    frame.code = nullptr;
    // Counted by every function made in the run's levels; nothing reads it back.
    frame.capturedScopes = 0;
}

// The run's registers stop being current. A quit taken inside the run (or one it
// started) ends the run that asked for it: no caller goes on with what a stopped
// run left. It ends with the run nothing started.
[[gnu::always_inline]] inline void LeaveRun(VMRegisters* outer)
{
    if (outer)
        outer->callee = nullptr;
    VM_SetCurrentFrame(outer);
    if (VMQuitUnwinding) [[unlikely]] {
        if (outer && VM_QuitUnwinding())
            VM_StopRun(outer);
        else if (!outer)
            VMQuitUnwinding = false;
    }
}

// The run outgrew the walk's block (and gave it back): the next run takes another.
void RenewWalkBlock(VMWalk* walk, uint8_t* grown)
{
    GiveBackBlock(grown);
    walk->block = static_cast<uint8_t*>(InterpreterStackPool.Alloc(false));
    FollowWalkBlock(walk);
}

// The run's catch records go with it. An exception no run takes was reported where
// it was thrown: it ends with the run that stopped on it, never stopping the next
// run (the next event, script or instance).
[[gnu::always_inline]] inline void EndRunExceptions(VMRegisters& frame)
{
    while (JSHandlerRecord* handler = frame.bottomCallFrame.handlers) {
        frame.bottomCallFrame.handlers = handler->previous;
        JS_FreeHandlerRecord(handler);
    }
    if (JSException.rethrowSet)
        JS_EndRun(&frame);
    if (JSException.pending && (!JSException.catching || JSException.catching == &frame))
        JS_ClearException();
}

[[gnu::always_inline]] inline void Execute(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result,
                                           QZObjectBase* locals, int32_t count, ScriptValue* arguments,
                                           ScriptValue* argumentsObject, VMWalk* walk = nullptr)
{
    if (!walk && (!unit || !unit->bytecode))
        return;
    // An exception on its way to a catch further out (a built-in that runs code again
    // after an earlier run of it threw): the run would stop after its first
    // instruction, leaving what that pushed. It runs nothing.
    if (JSException.pending) [[unlikely]]
        return;
    // A run asked for while a taken quit unwinds the runs under the pump does not
    // start, and the code that asked for it goes no further either. A run nothing
    // started (the next event, the next instance's Create) runs as any run after a
    // quit does: up to its next pump.
    if (VMQuitUnwinding) [[unlikely]] {
        if (g_current && VM_QuitUnwinding()) {
            VM_StopRun(g_current);
            return;
        }
        VMQuitUnwinding = false;
    }
    VMBuffer* const buffer = walk ? walk->prepared.buffer : unit->bytecode;
    const char* name = walk ? walk->prepared.codeName : unit->name ? unit->name : "<unknown>";
    // A walk's unit passed these when the walk began; a walk runs only without them.
    if (!walk) {
        if (ScriptCallTrace) [[unlikely]]
            DebugConsole->Output("script = %s\n", name);
        if (VMListing) [[unlikely]]
            VM_DisassembleCode(name, buffer, DebugConsole);
        if (!DecodedFromTheStart(unit, buffer) && !VM_UnitRunnable(unit, name))
            return;
    }
    NativeStackBudget budget(kRunCost);
    if (budget.Exceeded())
        VM_StackOverflow(name);
    count = std::clamp(count, 0, (kStackBlockSize / 2) / kValueSlot);
    if (!arguments)
        count = 0;
    const bool debugging = !walk && (VMDebuggerPresent || Debug_ServerRunning());
    const bool argumentsKept =
        argumentsObject && ValueKindOf(argumentsObject) == VALUE_OBJECT && GC_IsEnabled();
    // A run given nothing whose code cannot reach its argument slots (and no debugger
    // that could look at them) leaves them unpublished: they stay undefined to the end.
    const bool published = count > 0 || locals || debugging || argumentsKept || buffer->needsArguments;

    auto* block = walk ? walk->block : static_cast<uint8_t*>(InterpreterStackPool.Alloc(false));
    const int32_t slots = std::max(count, kMinArgumentSlots);
    uint8_t* end = block + kStackBlockSize;
    uint8_t* args = end - kValueSlot - slots * kValueSlot;
    if (!published) {
        // Nothing reads or writes them: they are left as the block holds them.
    } else if (count == 0) {
        std::memcpy(args, VMUndefinedSlots.values, sizeof VMUndefinedSlots.values);
    } else {
        // The run's arguments are its own copies: an argument variable written by the
        // script must not release the caller's value.
        for (int32_t i = 0; i < count; ++i) {
            ScriptValue value;
            CopyValue(&value, &arguments[i]);
            VM_Store(args + i * kValueSlot, value);
        }
        ScriptValue undefined;
        SetUndefined(&undefined);
        for (int32_t i = count; i < slots; ++i)
            VM_Store(args + i * kValueSlot, undefined);
    }
    uint8_t* record = args - kCallRecordSize;
    if (!walk)
        std::memcpy(record, &BottomRecord, sizeof BottomRecord);

    // Copied from a blank one (or the walk's): a string instruction's start-up would
    // cost more than the stores.
    VMRegisters frame(walk ? walk->prepared : VMBlankRegisters);
    if (walk) {
        frame.self = self;
        frame.other = other;
        frame.walkInstance = self;
        frame.frame = &frame.bottomCallFrame;
    } else {
        frame.stackBlock = block;
        frame.blockSize = kStackBlockSize;
        frame.self = self;
        frame.other = other;
        frame.arguments = reinterpret_cast<ScriptValue*>(args);
        frame.argumentCount = count;
        frame.argumentsPublished = published;
        frame.stackBase = record;
        frame.codeName = name;
        frame.lineTable = unit->lineTable;
        frame.sourceText = unit->text;
        frame.unitFlags = unit->flags;
        frame.unitIndex = unit->index;
        frame.frame = &frame.bottomCallFrame;
        VM_LoadBuffer(&frame, buffer);
        VM_Jump(&frame, unit->startOffset);
        frame.currentOffset = unit->startOffset;
    }
    VM_ArgumentState saved{};
    if (published) {
        saved = ScriptArguments_Current();
        ScriptArguments_Replace(frame.arguments, count);
    }

    VMRegisters* outer = g_current;
    frame.previous = outer;
    if (outer)
        outer->callee = &frame;
    VM_SetCurrentFrame(&frame);

    if (locals) {
        frame.locals = locals;
        frame.localsGiven = true;
    } else {
        // Code that cannot reach its locals (and no debugger that could look) runs without.
        if (buffer->needsLocals || debugging || argumentsKept)
            frame.locals = VM_NewLocals(VariableCounts.local);
        frame.localsGiven = false;
    }
    if (argumentsKept) {
        GCContextHold context(frame.locals);
        if (ScriptValue* slot = frame.locals->GetOrAllocSlot(0)) {
            ScriptValue value = *argumentsObject;
            value.flags = 5;
            AssignValue(slot, &value);
        }
    }

    if (debugging) {
        RunInterpreter(&frame, result, false);
    } else {
        // Making a locals object runs no code: the frame is still current.
        RunLoopFast(&frame, result, walk != nullptr);
    }

    LeaveRun(outer);
    if (published) {
        VM_ReleaseDeadSlots(reinterpret_cast<uint8_t*>(frame.arguments), std::max(frame.argumentCount, kMinArgumentSlots));
        ScriptArguments_Replace(saved.values, saved.count);
    }
    if (!walk) {
        GiveBackBlock(frame.stackBlock);
    } else if (frame.stackBlock != walk->block) {
        RenewWalkBlock(walk, frame.stackBlock);
    }
    ScratchText_Reset();
    if (!frame.localsGiven && frame.locals && frame.levelWord == 0)
        VM_EndLocals(frame.locals);
    EndRunExceptions(frame);
}

[[gnu::noinline]] void RunWalkedGenerally(VMWalk* walk, CInstance* self, CInstance* other)
{
    if (walk->plain) {
        Execute(walk->unit, self, other, nullptr, nullptr, 0, nullptr, nullptr);
        return;
    }
    // Execute's way with the walk's registers.
    Execute(walk->unit, self, other, nullptr, nullptr, 0, nullptr, nullptr, walk);
}

// One instance's run of a walk, Execute's with what the walk decided once taken as
// decided: no arguments, no locals, no result, no debugger, room held.
[[gnu::always_inline]] inline void RunWalked(VMWalk* walk, CInstance* self, CInstance* other)
{
    // The walk set the budget up; every run of it starts at the same depth.
    t_spent += kRunCost;
    if (t_spent > t_budget) [[unlikely]]
        VM_StackOverflow(walk->prepared.codeName);
    // Runs of a walk never nest (they share its stack block, and a lean run calls
    // nothing): the kept registers are free.
    VMRegisters& frame = walk->running;
    frame.self = self;
    frame.other = other;
    frame.walkInstance = self;
    VMRegisters* const outer = g_current;
    frame.previous = outer;
    if (outer)
        outer->callee = &frame;
    VM_SetCurrentFrame(&frame);
    // Code that reaches its locals reaches its arguments too: a lean run has none.
    RunLoopFast(&frame, nullptr, true, true);
    LeaveRun(outer);
    ScratchText_Reset();
    EndRunExceptions(frame);
    if (frame.stackBlock != walk->block) [[unlikely]]
        RenewWalkBlock(walk, frame.stackBlock);
    else
        ResetWalkRegisters(frame, walk->prepared);
    // The test and fuzz builds check it after every lean run.
#if defined(ENGINE_FUZZ_CHECKS) || !defined(NDEBUG)
    if (const char* field = VM_WalkRegistersDiffer(walk)) {
        std::fprintf(stderr, "a lean run of %s left its registers' %s changed\n", frame.codeName, field);
        std::abort();
    }
#endif
    t_spent -= kRunCost;
}

} // namespace

void VM_Execute(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result, QZObjectBase* locals,
                int32_t count, ScriptValue* arguments, intptr_t, ScriptValue* argumentsObject)
{
    Execute(unit, self, other, result, locals, count, arguments, argumentsObject);
}

void* VM_BeginWalk(CCode* unit)
{
    if (!unit || !unit->bytecode || ScriptCallTrace || VMListing)
        return nullptr;
    VMBuffer* const buffer = unit->bytecode;
    const char* name = unit->name ? unit->name : "<unknown>";
    if (!DecodedFromTheStart(unit, buffer) && !VM_UnitRunnable(unit, name))
        return nullptr;
    auto* walk = new VMWalk;
    walk->unit = unit;
    walk->block = static_cast<uint8_t*>(InterpreterStackPool.Alloc(false));
    // The registers of a run given no arguments, as Execute sets them, self and other aside.
    VMRegisters& frame = walk->prepared;
    frame = VMBlankRegisters;
    uint8_t* args = walk->block + kStackBlockSize - kValueSlot - kMinArgumentSlots * kValueSlot;
    frame.stackBlock = walk->block;
    frame.blockSize = kStackBlockSize;
    frame.arguments = reinterpret_cast<ScriptValue*>(args);
    frame.argumentCount = 0;
    // Code that reaches its argument slots has them filled, published and released by each run.
    frame.argumentsPublished = buffer->needsArguments;
    frame.stackBase = args - kCallRecordSize;
    frame.codeName = name;
    frame.lineTable = unit->lineTable;
    frame.sourceText = unit->text;
    frame.unitFlags = unit->flags;
    frame.unitIndex = unit->index;
    VM_LoadBuffer(&frame, buffer);
    VM_Jump(&frame, unit->startOffset);
    frame.currentOffset = unit->startOffset;
    // Every run of the walk starts on a block of the same size: a unit that needs more
    // room than one holds runs the plain way, which grows the block first.
    if (!VM_LevelRoomHeld(frame.stackBase, &frame)) {
        VM_EndWalk(walk);
        return nullptr;
    }
    walk->plain = VMDebuggerPresent || Debug_ServerRunning();
    walk->general = buffer->needsArguments;
    walk->lean = !walk->plain && !walk->general;
    if (t_budget == 0)
        t_budget = ThreadStackBudget();
    WriteBottomRecord(walk);
    KeepRunning(walk);
    return walk;
}

void VM_RunInWalk(void* state, CInstance* self, CInstance* other)
{
    auto* walk = static_cast<VMWalk*>(state);
    // The walks hand their runs instances only (or no self at all): the handlers'
    // instance test takes the walk's self as one without reading its kind.
#if defined(ENGINE_FUZZ_CHECKS) || !defined(NDEBUG)
    if (self && reinterpret_cast<const QZObjectBase*>(self)->kind != OBJECT_KIND_INSTANCE) {
        std::fprintf(stderr, "a walk of %s handed its run a self that is no instance\n", walk->prepared.codeName);
        std::abort();
    }
#endif
    // A debugger, the listing or the trace, a unit that reaches its arguments, and a
    // run asked for while an exception or a quit unwinds go the general way.
    if (!walk->lean || JSException.pending || VMQuitUnwinding) [[unlikely]] {
        RunWalkedGenerally(walk, self, other);
        return;
    }
    RunWalked(walk, self, other);
}

const char* VM_WalkRegistersDiffer(const void* state)
{
    const auto* walk = static_cast<const VMWalk*>(state);
    const VMRegisters& a = walk->running;
    const VMRegisters& b = walk->prepared;
    // A field added to the registers is added here too.
    static_assert(sizeof(VMRegisters) == 248);
#define VM_SAME(field)                                                                                                 \
    if (!(a.field == b.field))                                                                                         \
        return #field;
    VM_SAME(scope)
    VM_SAME(capturedScopes)
    VM_SAME(callDepth)
    VM_SAME(pc)
    VM_SAME(instruction)
    VM_SAME(code)
    VM_SAME(codeSize)
    VM_SAME(argumentCount)
    VM_SAME(callee)
    VM_SAME(stackBlock)
    VM_SAME(locals)
    VM_SAME(arguments)
    VM_SAME(codeBytes)
    VM_SAME(stackBase)
    VM_SAME(buffer)
    VM_SAME(levelWord)
    VM_SAME(codeName)
    VM_SAME(lineTable)
    VM_SAME(sourceText)
    VM_SAME(blockSize)
    VM_SAME(cursor)
    VM_SAME(currentOffset)
    VM_SAME(handlers)
    VM_SAME(indexMap)
    VM_SAME(nextOffsets)
    VM_SAME(levels)
    VM_SAME(unitFlags)
    VM_SAME(unitIndex)
    VM_SAME(stopped)
    VM_SAME(argumentsPublished)
    VM_SAME(localsGiven)
    VM_SAME(bottomCallFrame.previous)
    VM_SAME(bottomCallFrame.handlers)
#undef VM_SAME
    if (a.frame != &a.bottomCallFrame)
        return "frame";
    return nullptr;
}

void VM_EndWalk(void* state)
{
    auto* walk = static_cast<VMWalk*>(state);
    if (!walk)
        return;
    GiveBackBlock(walk->block);
    delete walk;
}

void VM_RunBytecode(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result, ScriptValue* arguments)
{
    // The code that runs scripts makes their arguments current before it calls.
    int32_t count = 0;
    if (arguments) {
        const VM_ArgumentState current = ScriptArguments_Current();
        count = arguments == current.values ? current.count : 0;
    }
    Execute(unit, self, other, result, nullptr, count, arguments, nullptr);
}

void RunInterpreter(VMRegisters* frame, ScriptValue* result, bool freeLocals)
{
    RunLoop(frame, result, freeLocals);
}

void RunInterpreterFast(VMRegisters* frame, ScriptValue* result)
{
    VM_SetCurrentFrame(frame);
    RunLoopFast(frame, result, false);
}

namespace {

// The slots the check proved where the current level stands, each with where it
// lies: false where none are known.
template <class Visit>
bool VisitProvedSlots(const VMRegisters* frame, const VMStand& stand, const uint8_t* sp, Visit visit)
{
    const VMBuffer* buffer = frame->buffer;
    if (!buffer || stand.unit != buffer || !frame->stackBase || sp >= frame->stackBase)
        return false;
    VMProvedSlot slots[kVMMaxProvedDepth];
    const int32_t count = VM_ProvedShape(buffer, stand.offset, stand.atEnd, slots, kVMMaxProvedDepth);
    if (count < 0)
        return false;
    uint8_t* top = frame->stackBase;
    for (int32_t i = 0; i < count; ++i) {
        const VMProvedSlot& slot = slots[i];
        // Into what the stopping instruction already took off nothing is known.
        if (top - slot.bytes < sp)
            break;
        top -= slot.bytes;
        visit(top, slot);
    }
    return true;
}

} // namespace

void VM_ReleaseProvedSlots(VMRegisters* frame, const VMStand& stand, uint8_t* sp, uint8_t* from, uint8_t* to)
{
    if (from >= to)
        return;
    VisitProvedSlots(frame, stand, sp, [&](uint8_t* at, const VMProvedSlot& slot) {
        if (at < from || at + slot.bytes > to)
            return;
        if (slot.owns == 1) {
            ScriptValue value = VM_Load<ScriptValue>(at);
            if (IsReleasingKind(value.kind))
                FreeValuePayload(&value);
            SetUndefined(&value);
            VM_Store(at, value);
        } else if (slot.owns == 2) {
            if (RefString* text = VM_Load<RefString*>(at))
                ReleaseRefString(text);
            VM_Store<RefString*>(at, nullptr);
        }
    });
}

bool VM_ProvedValueOnTop(const VMRegisters* frame, const VMStand& stand, const uint8_t* sp)
{
    bool value = false;
    VisitProvedSlots(frame, stand, sp, [&](const uint8_t* at, const VMProvedSlot& slot) {
        if (at == sp)
            value = slot.owns == 1;
    });
    return value;
}

uint8_t* VM_GrowStack(uint8_t* sp, VMRegisters* frame)
{
    if (sp - frame->stackBlock >= kStackCallRoom)
        return sp;
    return GrowBlock(sp, frame, kStackCallRoom);
}

namespace {

// A unit without kept shapes never reaches the fast loop; were one to, it gets the
// deepest stack the check allows.
intptr_t LevelRoom(const VMRegisters* frame)
{
    const int32_t proved = VM_ProvedStackBytes(frame->buffer);
    return proved >= 0 ? proved : intptr_t{kVMMaxProvedDepth} * kVMWithRecordBytes;
}

} // namespace

bool VM_LevelRoomHeld(const uint8_t* sp, const VMRegisters* frame)
{
    return sp - frame->stackBlock >= LevelRoom(frame) + kPushHeadroom;
}

uint8_t* VM_ReserveLevelRoom(uint8_t* sp, VMRegisters* frame)
{
    if (VM_LevelRoomHeld(sp, frame)) [[likely]]
        return sp;
    // Growing now would cost a block for every run of a unit whose deep path is rare:
    // the level tests its room instead, and grows only when it is reached.
    if (frame->handlers && frame->buffer)
        frame->handlers = t_roomTested.For(frame->buffer);
    return sp;
}

uint8_t* VM_EnsureRoom(uint8_t* sp, VMRegisters* frame, intptr_t bytes)
{
    while (sp - frame->stackBlock < bytes + kPushHeadroom) {
        // The pushes that make their own room copy values their level holds (a dup):
        // room asked beyond those is for a depth no instruction reaches now.
        const intptr_t held = frame->stackBase ? std::max<intptr_t>(frame->stackBase - sp, 0) : bytes;
        sp = GrowBlock(sp, frame, std::min(bytes, held) + kPushHeadroom);
    }
    return sp;
}

int32_t VM_StackBlocksInUse()
{
    return InterpreterStackPool.UsedCount();
}

int32_t VM_StackChunkCount()
{
    const int32_t perChunk = static_cast<int32_t>(InterpreterStackBucket::kPerChunk);
    return (InterpreterStackPool.UsedCount() + InterpreterStackPool.FreeCount()) / perChunk;
}
