// The interpreter's registers, its call records, the handler contract and the run
// loops.
//
// Decided once for 64-bit Linux:
// - Stack slots take the sizes of VMTypeSize: a string slot holds a whole
//   RefString pointer (8 bytes). Every slot size and result placement comes from
//   that table or from the record below, never from a literal.
// - A call record is 16 pointer-sized words; where a record ends and where a
//   returning level's result goes are derived from the struct.
// - There are no structured exceptions: nested runs and script levels are counted
//   against a budget taken from the thread's stack size, and running out of it is
//   the stack-overflow exit.
// - Slots are not naturally aligned (a 4-byte slot may sit above a double), so
//   every slot is read and written through memcpy.
#pragma once

#include "BuiltinVariables.h"
#include "JSException.h"
#include "ScriptValue.h"
#include "VMBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CCode;
class CInstance;
class QZObjectBase;
class VMBuffer;
struct VMRegisters;

// (instruction word, stack pointer, operand after the word, frame) -> new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame);

// The registers of one run. The base holds what the script exceptions read and
// move (the call-frame chain, the call depth, the program counter).
// Every run copies its registers: the small fields fill what would be padding.
struct VMRegisters : VMFrame {
    int32_t argumentCount = 0;
    VMRegisters* callee = nullptr;     // a nested run started while this one is current
    uint8_t* stackBlock = nullptr;
    QZObjectBase* locals = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    // The self a walk handed this run, which the walk proved an instance: the instance
    // test passes it without reading the object base's kind, a line no other part of
    // a run reads. Null outside a walk's run (a null self never passes as it).
    CInstance* walkInstance = nullptr;
    ScriptValue* arguments = nullptr;
    uint8_t* codeBytes = nullptr;
    uint8_t* stackBase = nullptr;      // the current level's call record
    VMBuffer* buffer = nullptr;
    intptr_t levelWord = 0;            // non-zero: a function captured this level's locals
    const char* codeName = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* sourceText = nullptr;
    int32_t blockSize = 0;
    int32_t cursor = 0;                // handler-list position of the instruction at pc
    int32_t codeSize = 0;
    int32_t currentOffset = 0;         // always an offset of buffer's code: a level's end sets the caller's call
    VMHandler* handlers = nullptr;
    int32_t* indexMap = nullptr;
    const int32_t* nextOffsets = nullptr; // the pc after the instruction at each handler position
    int32_t levels = 0;                // call records above the bottom one
    int32_t unitFlags = 0;             // the running unit's code flags
    int32_t unitIndex = -1;            // its code index (the profiler's key)
    bool stopped = false;              // a raised error or an exception ended the run
    bool argumentsPublished = true;    // the bottom level's slots are the current arguments
    bool localsGiven = false;
    VMCallFrame bottomCallFrame{};     // try handlers of the level the run started at
};

// Written at the stack base of a nested level, directly below its arguments. Every
// stack address is kept as a distance below the block's end, so that growing the
// block moves nothing.
struct VMCallRecord {
    intptr_t pc;
    intptr_t levelWord;
    intptr_t argumentCount;
    intptr_t stackBaseDistance;        // -1: none
    CInstance* self;
    CInstance* other;
    VMBuffer* buffer;                  // null: the bottom record of a run
    VMBuffer* lineTable;
    const char* sourceText;
    const char* codeName;
    VMCallFrame* callFrame;            // this level's try handlers (heap node)
    intptr_t localsGiven;
    QZObjectBase* locals;
    intptr_t spare;                    // the caller's code index
    intptr_t argumentsDistance;
    intptr_t callOffset;               // the caller's call, where it stands while this level runs
};
static_assert(sizeof(VMCallRecord) == 16 * sizeof(void*));
constexpr int32_t kCallRecordSize = static_cast<int32_t>(sizeof(VMCallRecord));
// A returning level's result slot ends where the caller's arguments ended.
constexpr int32_t kCallResultOffset = kCallRecordSize - static_cast<int32_t>(sizeof(ScriptValue));
static_assert(kCallResultOffset + static_cast<int32_t>(sizeof(ScriptValue)) == kCallRecordSize);

constexpr int32_t kStackBlockSize = 32768;
constexpr int32_t kStackGrowth = 16384;
constexpr int32_t kStackCallRoom = 1024;
// The argument variables may write any of the first sixteen slots: a level
// always owns that many.
constexpr int32_t kMinArgumentSlots = 16;
constexpr int32_t kValueSlot = static_cast<int32_t>(sizeof(ScriptValue));
// Sixteen undefined argument slots, copied in one piece where a level's slots are padded.
struct VMArgumentSlots {
    ScriptValue values[kMinArgumentSlots];
};
extern const VMArgumentSlots VMUndefinedSlots;

template <class T>
inline T VM_Load(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
inline void VM_Store(uint8_t* at, const T& value)
{
    std::memcpy(at, &value, sizeof value);
}

// Releases what count slots hold and leaves numbers and the like as they are: for
// slots nothing reads again (a level's arguments at its return, a block given back).
inline void VM_ReleaseDeadSlots(uint8_t* at, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, at += kValueSlot) {
        if (!IsReleasingKind(VM_Load<uint32_t>(at + offsetof(ScriptValue, kind)))) [[likely]]
            continue;
        ScriptValue value = VM_Load<ScriptValue>(at);
        FreeValuePayload(&value);
        SetUndefined(&value);
        VM_Store(at, value);
    }
}

// The innermost run; null while none is running.
VMRegisters* VM_CurrentFrame();
void VM_SetCurrentFrame(VMRegisters* frame);

// Start-up: clears the breakpoint table and the debugger's instruction counter.
void VM_Init();
// Runs a unit to its end; the value left on top becomes *result when asked for.
void VM_Execute(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result, QZObjectBase* locals,
                int32_t count, ScriptValue* arguments, intptr_t ignored, ScriptValue* argumentsObject);
// The code table's entry: a unit run for an event or a script, given the current
// arguments or none.
void VM_RunBytecode(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result, ScriptValue* arguments);
// A walk of instances running one unit with no arguments and no result (an event
// stage): the unit's checks, the stack block and the registers made once. Null for a
// unit that cannot run (each run then goes the plain way).
void* VM_BeginWalk(CCode* unit);
void VM_RunInWalk(void* walk, CInstance* self, CInstance* other);
void VM_EndWalk(void* walk);
// The first of the registers a walk's lean runs are left with (after a run's end
// reset them) that differs from the walk's prepared ones, self, other and the outer
// run aside: null where none does (the test and fuzz builds check after every lean run).
const char* VM_WalkRegistersDiffer(const void* walk);
void RunInterpreter(VMRegisters* frame, ScriptValue* result, bool freeLocals);
void RunInterpreterFast(VMRegisters* frame, ScriptValue* result);
// A stack pointer with at least kStackCallRoom bytes below it.
uint8_t* VM_GrowStack(uint8_t* sp, VMRegisters* frame);

// Sets the program counter and the handler cursor.
inline void VM_Jump(VMRegisters* frame, int32_t pc)
{
    frame->pc = pc;
    frame->cursor = frame->indexMap && pc >= 0 && pc <= frame->codeSize ? frame->indexMap[pc / 4] : 0;
}
// Beside the handler list: the offset after each instruction (made on first load).
void VM_MakeNextOffsets(VMBuffer* buffer);
// The built-in variable table changed since the list was picked: its routines are
// picked again (the x, y and argument forms trust the entries they were picked for).
void VM_RepickForms(VMBuffer* buffer);
// Loads a buffer's code, handler list and index map into the frame. Every call and
// return loads one: it stays inline.
[[gnu::always_inline]] inline bool VM_LoadBuffer(VMRegisters* frame, VMBuffer* buffer)
{
    frame->buffer = buffer;
    frame->codeBytes = buffer ? buffer->code : nullptr;
    frame->codeSize = buffer ? buffer->size : 0;
    frame->handlers = buffer ? static_cast<VMHandler*>(buffer->handlerList) : nullptr;
    frame->indexMap = buffer ? static_cast<int32_t*>(buffer->indexMap) : nullptr;
    if (frame->handlers && !buffer->nextOffsets) [[unlikely]]
        VM_MakeNextOffsets(buffer);
    if (frame->handlers && buffer->pickedGeneration != BuiltinVariable_Generation()) [[unlikely]]
        VM_RepickForms(buffer);
    frame->nextOffsets = buffer ? static_cast<const int32_t*>(buffer->nextOffsets) : nullptr;
    frame->code = nullptr; // the handler search must not read code by an unchecked offset
    return frame->handlers != nullptr;
}
// Checked and decoded before, starting at its first instruction: nothing to check again.
inline bool VM_DecodedFromTheStart(int32_t startOffset, const VMBuffer* buffer)
{
    return buffer->handlerList && !buffer->refused && buffer->size > 0 && startOffset == 0;
}

// A run's or a level's own locals object, and its end (when no function captured it).
// Ended ones wait emptied, out of the object table, for the thread's next runs; with
// the collector on, both are the plain make and free.
QZObjectBase* VM_NewLocals(int32_t slotCount);
void VM_EndLocals(QZObjectBase* locals);
// Shutdown: the calling thread's waiting locals objects are deleted.
void VM_FreeSpareLocals();
int32_t VM_SpareLocalsCount();

// The pool's blocks in use (tests).
int32_t VM_StackBlocksInUse();
int32_t VM_StackChunkCount();

// Where the current level of a run stands: its unit and the instruction it is at
// (before it, or after it where the level ends there). Every release of what a
// level left on its stack reads this, so that no release can take another
// level's offset: the unit it names must be the level's own.
struct VMStand {
    const VMBuffer* unit;
    int32_t offset;
    bool atEnd;
};
inline VMStand VM_StandOf(const VMRegisters* frame, bool atEnd)
{
    return VMStand{frame->buffer, frame->currentOffset, atEnd};
}
// Releases the values and strings that lie between from and to on the current
// level's stack (sp its top): the slots the load-time check proved where the level
// stands, with-block records stepped across. Slots it cannot prove (a stand of
// another unit) are left as they are.
void VM_ReleaseProvedSlots(VMRegisters* frame, const VMStand& stand, uint8_t* sp, uint8_t* from, uint8_t* to);
// Whether the check proved a value in the top slot at sp where the level stands.
bool VM_ProvedValueOnTop(const VMRegisters* frame, const VMStand& stand, const uint8_t* sp);
// Makes sure bytes more can be pushed below sp (growing the block).
uint8_t* VM_EnsureRoom(uint8_t* sp, VMRegisters* frame, intptr_t bytes);
// A level's entry, sp its base: with room below it for the deepest stack the check
// proved for its unit and the headroom any one instruction may push, the fast loop
// tests no room per instruction; without, the level tests it before each instruction
// and grows the block only when its stack comes near the end (what it held moves).
uint8_t* VM_ReserveLevelRoom(uint8_t* sp, VMRegisters* frame);
bool VM_LevelRoomHeld(const uint8_t* sp, const VMRegisters* frame);
// Whether code names an argument variable (argument, argumentN, argument_count) in
// a variable reference; a name not yet known counts as one.
bool VM_CodeNamesArguments(const uint8_t* code, int32_t size);
// Whether a unit's bytecode may run (checked, pre-decoded, starting on an instruction).
bool VM_UnitRunnable(CCode* unit, const char* name);
// The game's load: every bytecode unit the code list holds is checked and decoded
// now, before the first room, not when it first runs (a refused one is reported).
void VM_CheckLoadedUnits();
// The stack-overflow exit; the budget of script levels.
[[noreturn]] void VM_StackOverflow(const char* codeName);
bool VM_EnterLevelBudget(const char* codeName);
void VM_LeaveLevelBudget();

// The listing switch (-vmlisting): every run lists its unit first.
extern bool VMListing;
// Whether a debugger server exists: then RunInterpreter runs with its checks.
extern bool VMDebuggerPresent;
// A run's registers before it sets them (never written).
extern VMRegisters VMBlankRegisters;
// Instructions counted between the debugger's services.
extern uint32_t VMInstructionCounter;
