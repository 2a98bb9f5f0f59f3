// The call, ret and exit instructions: built-in, extension, script and
// function-value calls, and entering and leaving a nested script level.
#include "VMHandlers.h"

#include "ArgGetters.h"
#include "BuiltinFunction.h"
#include "CBucket.h"
#include "CCode.h"
#include "CScript.h"
#include "CScriptRef.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DebugLink.h"
#include "Extension.h"
#include "GarbageCollector.h"
#include "InterfaceHooks.h"
#include "JSArray.h"
#include "JSConvert.h"
#include "JSFunction.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptArguments.h"
#include "ScriptRegistry.h"
#include "StackTrace.h"
#include "ValueConvert.h"
#include "VMBuffer.h"
#include "VMInstructions.h"
#include "VMSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kScriptBase = 100000;
constexpr int32_t kExtensionBase = 500000;
constexpr int32_t kScriptByArgument = 499999;
constexpr int32_t kFlagNoLocals = 4;

uint8_t* BlockEnd(const VMRegisters* frame)
{
    return frame->stackBlock + frame->blockSize;
}

intptr_t DistanceFromEnd(const VMRegisters* frame, const void* at)
{
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(BlockEnd(frame)) - reinterpret_cast<uintptr_t>(at));
}

void ReleaseStackValues(uint8_t* at, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, at += kValueSlot) {
        ScriptValue value = VM_Load<ScriptValue>(at);
        if (IsReleasingKind(value.kind))
            FreeValuePayload(&value);
        SetUndefined(&value);
        VM_Store(at, value);
    }
}

// The arguments of a call must lie on the caller's own stack.
bool ArgumentsFit(VMRegisters* frame, const uint8_t* sp, int32_t count, int32_t extraSlots = 0)
{
    const intptr_t room = frame->stackBase - sp;
    if (count >= 0 && room >= 0 && room / kValueSlot >= int64_t{count} + extraSlots)
        return true;
    RaiseVMError(frame, "call with %d arguments in %s, but the stack holds fewer values", count, frame->codeName);
    return false;
}

// Releases count arguments at sp and stores result in the 16 bytes that end
// where they ended; the others lie below the stack pointer from now on.
uint8_t* ReplaceArguments(uint8_t* sp, int32_t count, const ScriptValue& result)
{
    VM_ReleaseDeadSlots(sp, count);
    uint8_t* at = sp + int64_t{count} * kValueSlot - kValueSlot;
    VM_Store(at, result);
    return at;
}

// Built-ins read their arguments as an array of values: a misaligned stack is
// copied into one and back.
class AlignedArguments {
public:
    AlignedArguments(uint8_t* sp, int32_t count) : m_sp(sp), m_count(count)
    {
        if (reinterpret_cast<uintptr_t>(sp) % alignof(ScriptValue) == 0) {
            m_values = reinterpret_cast<ScriptValue*>(sp);
            return;
        }
        m_copy.resize(static_cast<size_t>(std::max(count, 1)));
        std::memcpy(static_cast<void*>(m_copy.data()), sp, static_cast<size_t>(count) * sizeof(ScriptValue));
        m_values = m_copy.data();
    }
    ~AlignedArguments()
    {
        if (!m_copy.empty())
            std::memcpy(m_sp, static_cast<const void*>(m_copy.data()), static_cast<size_t>(m_count) * sizeof(ScriptValue));
    }
    AlignedArguments(const AlignedArguments&) = delete;
    AlignedArguments& operator=(const AlignedArguments&) = delete;
    ScriptValue* Values() const { return m_values; }

private:
    uint8_t* m_sp;
    int32_t m_count;
    ScriptValue* m_values = nullptr;
    std::vector<ScriptValue> m_copy;
};

// The built-in's stack-trace frame and current-built-in mark, removed on every exit.
class BuiltinCallMark {
public:
    explicit BuiltinCallMark(const BuiltinFunctionEntry* entry)
        : m_trace{StackTrace_Head(), entry->name, -1}, m_previous(CurrentBuiltin)
    {
        *StackTraceHeadAddress = &m_trace;
        CurrentBuiltin = entry;
    }
    ~BuiltinCallMark()
    {
        *StackTraceHeadAddress = m_trace.previous;
        CurrentBuiltin = m_previous;
    }
    BuiltinCallMark(const BuiltinCallMark&) = delete;
    BuiltinCallMark& operator=(const BuiltinCallMark&) = delete;

private:
    StackTraceFrame m_trace;
    const BuiltinFunctionEntry* m_previous;
};

// A handler record a built-in (the try hook) pushed on the level's call frame
// notes where the stack stood before the call, and self and other: a catch
// resumes there.
void MarkNewHandler(VMRegisters* frame, const VMCallFrame* level, const JSHandlerRecord* before, const uint8_t* at)
{
    JSHandlerRecord* handler = frame->frame == level && level ? level->handlers : nullptr;
    if (!handler || handler == before || handler->previous != before)
        return;
    handler->stackMark = DistanceFromEnd(frame, at);
    handler->self = frame->self;
    handler->other = frame->other;
}

uint8_t* CallBuiltin(int32_t id, int32_t count, uint8_t* sp, VMRegisters* frame, bool nullContext)
{
    if (id < 0 || id >= Code_Function_Count()) {
        RaiseVMError(frame, "call to non-existent built-in %d", id);
        return sp;
    }
    if (!ArgumentsFit(frame, sp, count))
        return sp;
    const BuiltinFunctionEntry* entry = &Code_Function_Entry(id);
    ScriptValue result;
    SetReal(&result, 0.0);
    const VMCallFrame* level = frame->frame;
    const JSHandlerRecord* handlers = level ? level->handlers : nullptr;
    {
        BuiltinCallMark mark(entry);
        if (nullContext)
            PushGCContext(nullptr);
        {
            AlignedArguments arguments(sp, count);
            entry->function(&result, frame->self, frame->other, count, arguments.Values());
        }
        if (nullContext && GC_IsEnabled())
            PopGCContext();
        VM_SetCurrentFrame(frame);
        ScratchText_Reset();
    }
    // The thrown value is a copy: the arguments go now, the catch drops their slots.
    if (JSException.pending) {
        ReleaseValue(&result);
        ReleaseStackValues(sp, count);
        return sp;
    }
    MarkNewHandler(frame, level, handlers, sp + int64_t{count} * kValueSlot);
    return ReplaceArguments(sp, count, result);
}

uint8_t* CallExtension(int32_t id, int32_t count, uint8_t* sp, VMRegisters* frame)
{
    if (!ArgumentsFit(frame, sp, count))
        return sp;
    ScriptValue result;
    SetReal(&result, 0.0);
    {
        AlignedArguments arguments(sp, count);
        Extension_CallById(id, count, arguments.Values(), &result);
    }
    VM_SetCurrentFrame(frame);
    return ReplaceArguments(sp, count, result);
}

uint8_t* CallScriptById(int32_t id, int32_t count, uint8_t* sp, VMRegisters* frame)
{
    if (!ArgumentsFit(frame, sp, count))
        return sp;
    if (id == kScriptByArgument) {
        if (count < 1) {
            RaiseVMError(frame, "script call by argument without an argument in %s", frame->codeName);
            return sp;
        }
        const ScriptValue first = VM_Load<ScriptValue>(sp);
        id = ArgAsInt32(&first, 0) + kScriptBase;
        ReleaseStackValues(sp, 1);
        sp += kValueSlot;
        --count;
    }
    return VM_CallScript(Script_Data(id - kScriptBase), count, sp, frame, nullptr, nullptr);
}

uint8_t* CallById(int32_t id, int32_t count, uint8_t* sp, VMRegisters* frame)
{
    if (id < kScriptBase)
        return CallBuiltin(id, count, sp, frame, false);
    if (id > kExtensionBase)
        return CallExtension(id, count, sp, frame);
    return CallScriptById(id, count, sp, frame);
}

// "this" for a function value: the bound one, an object or pointer as it is, or
// the value's conversion to an object (held in converted).
bool ThisOf(CScriptRef* function, const ScriptValue& value, ScriptValue* converted, QZObjectBase** out,
            VMRegisters* frame)
{
    if (ValueKindOf(&function->boundThis) == VALUE_OBJECT && function->boundThis.obj) {
        *out = function->boundThis.obj;
        return true;
    }
    const uint32_t kind = ValueKindOf(&value);
    if (kind == VALUE_OBJECT || kind == VALUE_PTR) {
        *out = static_cast<QZObjectBase*>(value.ptr);
        return true;
    }
    if (F_JS_ToObject(converted, &value) == 0 && ValueKindOf(converted) == VALUE_OBJECT) {
        *out = converted->obj;
        return true;
    }
    RaiseVMError(frame, "could not convert rvalue of kind=%d to object", static_cast<int32_t>(kind));
    return false;
}

// Copies of the bound arguments of a function with a bound this.
void BoundArguments(CScriptRef* function, std::vector<ScriptValue>& out)
{
    if (ValueKindOf(&function->boundThis) != VALUE_OBJECT)
        return;
    ScriptValue bound;
    SetUnset(&bound);
    Object_ReadAlongChain(function, "[[BoundArgs]]", &bound);
    if (ValueKindOf(&bound) != VALUE_OBJECT || !bound.obj)
        return;
    ScriptValue length;
    SetUndefined(&length);
    JS_Array_GetLength(&length, bound.obj);
    const double count = ValueKindOf(&length) == VALUE_NUMBER ? length.real : 0.0;
    for (int32_t i = 0; i < count && i < 65536; ++i) {
        ScriptValue key;
        SetReal(&key, i);
        ScriptValue element;
        SetUndefined(&element);
        JS_GetElementOrProperty(&bound, &key, &element);
        out.push_back(element);
    }
}

uint8_t* CallFunctionValue(int32_t count, uint8_t* sp, VMRegisters* frame)
{
    if (!ArgumentsFit(frame, sp, count, 2))
        return sp;
    ScriptValue target = VM_Load<ScriptValue>(sp);
    if (ValueKindOf(&target) != VALUE_OBJECT || !target.obj || target.obj->kind != OBJECT_KIND_CALLABLE) {
        if (ValueKindOf(&target) == VALUE_UNSET)
            JS_ThrowReferenceError("Invalid callv target");
        else if (!ErrorState.errorsCaught)
            JS_ThrowTypeError("Invalid callv target #2");
        if (JSException.pending) {
            ReleaseStackValues(sp, 1);
            return sp + kValueSlot;
        }
        // Where errors are caught the run goes on past the call, as the check proved
        // it: target, "this" and arguments gone, one value (undefined) in their place.
        ScriptValue undefined;
        SetUndefined(&undefined);
        return ReplaceArguments(sp, count + 2, undefined);
    }
    auto* function = static_cast<CScriptRef*>(target.obj);
    if (!function->script && !function->native) {
        JS_ThrowTypeError("Invalid callv target #1");
        return sp + kValueSlot;
    }
    ScriptValue converted;
    SetUndefined(&converted);
    QZObjectBase* thisObject = nullptr;
    if (!ThisOf(function, VM_Load<ScriptValue>(sp + kValueSlot), &converted, &thisObject, frame))
        return sp;
    std::vector<ScriptValue> arguments;
    BoundArguments(function, arguments);
    const size_t bound = arguments.size();
    for (int32_t i = 0; i < count; ++i)
        arguments.push_back(VM_Load<ScriptValue>(sp + 2 * kValueSlot + i * kValueSlot));
    ScriptValue result;
    SetReal(&result, 0.0);
    {
        GCContextHold context(nullptr);
        JS_CallFunctionObject(thisObject, &result, function, static_cast<int32_t>(arguments.size()),
                              arguments.empty() ? nullptr : arguments.data());
    }
    VM_SetCurrentFrame(frame);
    for (size_t i = 0; i < bound; ++i)
        ReleaseValue(&arguments[i]);
    // The callee may have written its argument slots: they go back to the stack.
    for (int32_t i = 0; i < count; ++i)
        VM_Store(sp + 2 * kValueSlot + i * kValueSlot, arguments[bound + static_cast<size_t>(i)]);
    ReleaseValue(&converted);
    if (JSException.pending) {
        ReleaseValue(&result);
        ReleaseStackValues(sp, count + 2);
        return sp;
    }
    return ReplaceArguments(sp, count + 2, result);
}

struct LeftLevel {
    uint8_t* record;
    int32_t slots;
};

// Call-frame nodes live one call each: the ones let go are kept for the next calls
// of the same thread, up to a few, so a call neither allocates nor frees.
struct SpareCallFrames {
    static constexpr int32_t kKept = 64;
    VMCallFrame* nodes[kKept];
    int32_t count = 0;
    ~SpareCallFrames()
    {
        while (count > 0)
            std::free(nodes[--count]);
    }
};
thread_local SpareCallFrames g_spareCallFrames;

VMCallFrame* NewCallFrame()
{
    SpareCallFrames& spare = g_spareCallFrames;
    VMCallFrame* node = spare.count > 0 ? spare.nodes[--spare.count]
                                        : static_cast<VMCallFrame*>(std::malloc(sizeof(VMCallFrame)));
    if (!node) [[unlikely]]
        BucketDetail::OutOfMemory(sizeof(VMCallFrame));
    *node = VMCallFrame{};
    return node;
}

void FreeCallFrame(VMCallFrame* node)
{
    if (!node)
        return;
    while (JSHandlerRecord* handler = node->handlers) {
        node->handlers = handler->previous;
        JS_FreeHandlerRecord(handler);
    }
    SpareCallFrames& spare = g_spareCallFrames;
    if (spare.count < SpareCallFrames::kKept)
        spare.nodes[spare.count++] = node;
    else
        std::free(node);
}

void FreeLevelLocals(VMRegisters* frame)
{
    // Locals a function captured live on in it.
    if (frame->localsGiven || !frame->locals || frame->levelWord != 0)
        return;
    VM_EndLocals(frame->locals);
    frame->locals = nullptr;
}

// The record's localsGiven word also notes a caller whose level tests its room before
// each instruction (its room was not there when it started): it goes on so.
constexpr intptr_t kLocalsGivenBit = 1;
constexpr intptr_t kRoomTestedBit = 2;

bool RoomTested(const VMRegisters* frame)
{
    return frame->buffer && frame->handlers != static_cast<const VMHandler*>(frame->buffer->handlerList);
}

LeftLevel LeaveLevel(VMRegisters* frame)
{
    uint8_t* at = frame->stackBase;
    // With-blocks the level leaves without their popenv (a thrown exception).
    VM_FreeWithArraysBelow(frame, at);
    const VMCallRecord record = VM_Load<VMCallRecord>(at);
    const int32_t slots = std::max(frame->argumentCount, kMinArgumentSlots);
    --frame->levels;
    frame->callDepth = frame->levels;
    VM_LeaveLevelBudget();
    if (InterfaceHooks.profilerActive && InterfaceHooks.profilerActive() && InterfaceHooks.profileEnd)
        InterfaceHooks.profileEnd(frame->unitIndex);
    FreeLevelLocals(frame);
    VM_ReleaseDeadSlots(reinterpret_cast<uint8_t*>(frame->arguments), slots);

    uint8_t* end = BlockEnd(frame);
    frame->self = record.self;
    frame->other = record.other;
    frame->lineTable = record.lineTable;
    frame->sourceText = record.sourceText;
    frame->codeName = record.codeName;
    frame->levelWord = record.levelWord;
    frame->stackBase = record.stackBaseDistance < 0 ? nullptr : end - record.stackBaseDistance;
    frame->locals = record.locals;
    frame->localsGiven = (record.localsGiven & kLocalsGivenBit) != 0;
    frame->unitIndex = static_cast<int32_t>(record.spare);
    frame->arguments = reinterpret_cast<ScriptValue*>(end - record.argumentsDistance);
    frame->argumentCount = static_cast<int32_t>(record.argumentCount);
    ScriptArguments_Replace(frame->arguments, frame->argumentCount);
    if (record.callFrame) {
        frame->frame = record.callFrame->previous;
        FreeCallFrame(record.callFrame);
    }
    VM_LoadBuffer(frame, record.buffer);
    if (record.localsGiven & kRoomTestedBit) [[unlikely]]
        VM_ReserveLevelRoom(frame->stackBase, frame);
    VM_Jump(frame, static_cast<int32_t>(record.pc));
    // The caller stands at its call until it runs on: a release now reads its unit.
    frame->currentOffset = static_cast<int32_t>(record.callOffset);
    return {at, slots};
}

// A script's unit that cannot run gives 0 in place of its arguments.
uint8_t* NoCode(uint8_t* sp, int32_t count)
{
    ScriptValue zero;
    SetReal(&zero, 0.0);
    if (count == 0) {
        sp -= kValueSlot;
        VM_Store(sp, zero);
        return sp;
    }
    return ReplaceArguments(sp, count, zero);
}

} // namespace

uint8_t* VM_CallScript(CScript* script, int32_t count, uint8_t* sp, VMRegisters* frame, QZObjectBase* locals,
                       ScriptValue* argumentsObject)
{
    if (!script) {
        RaiseVMError(frame, "call to non-existent script\n");
        return NoCode(sp, count);
    }
    CCode* code = script->GetCode();
    const char* name = code && code->name ? code->name : script->Name();
    if (!code || code->compiledEntry ||
        !((code->bytecode && VM_DecodedFromTheStart(code->startOffset, code->bytecode)) ||
          VM_UnitRunnable(code, name ? name : "<unknown>")))
        return NoCode(sp, count);
    if (ScriptCallTrace)
        DebugConsole->Output("script call = %s\n", name ? name : "");
    VM_EnterLevelBudget(name);

    // Room for the padding to sixteen argument slots and the record.
    sp = VM_GrowStack(sp, frame);
    uint8_t* argumentsEnd = sp + int64_t{count} * kValueSlot;
    const int32_t slots = std::max(count, kMinArgumentSlots);
    uint8_t* arguments = argumentsEnd - int64_t{slots} * kValueSlot;
    if (arguments != sp) {
        std::memmove(arguments, sp, static_cast<size_t>(count) * kValueSlot);
        std::memcpy(arguments + int64_t{count} * kValueSlot, VMUndefinedSlots.values,
                    static_cast<size_t>(slots - count) * kValueSlot);
    }
    uint8_t* at = arguments - kCallRecordSize;
    VMCallFrame* node = NewCallFrame();
    node->previous = frame->frame;
    const VMCallRecord record{frame->pc,
                              frame->levelWord,
                              frame->argumentCount,
                              frame->stackBase ? DistanceFromEnd(frame, frame->stackBase) : -1,
                              frame->self,
                              frame->other,
                              frame->buffer,
                              frame->lineTable,
                              frame->sourceText,
                              frame->codeName,
                              node,
                              (frame->localsGiven ? kLocalsGivenBit : 0) | (RoomTested(frame) ? kRoomTestedBit : 0),
                              frame->locals,
                              frame->unitIndex,
                              DistanceFromEnd(frame, frame->arguments),
                              frame->currentOffset};
    VM_Store(at, record);

    frame->frame = node;
    frame->lineTable = code->lineTable;
    frame->sourceText = code->text;
    frame->codeName = name;
    frame->levelWord = 0;
    frame->stackBase = at;
    frame->unitIndex = code->index;
    VM_LoadBuffer(frame, code->bytecode);
    VM_Jump(frame, code->startOffset);
    frame->currentOffset = code->startOffset;
    frame->arguments = reinterpret_cast<ScriptValue*>(arguments);
    frame->argumentCount = count;
    ScriptArguments_Replace(frame->arguments, count);

    // Code that cannot reach its locals (and no debugger that could look) runs without.
    const bool unreachable = code->bytecode && !code->bytecode->needsLocals && !VMDebuggerPresent &&
                             !Debug_ServerRunning();
    if ((code->flags & kFlagNoLocals) || (!locals && unreachable)) {
        frame->locals = nullptr;
        frame->localsGiven = false;
    } else if (locals) {
        frame->locals = locals;
        frame->localsGiven = true;
    } else {
        frame->locals = VM_NewLocals(code->localCount);
        frame->localsGiven = false;
    }
    if (GC_IsEnabled() && locals && argumentsObject && ValueKindOf(argumentsObject) == VALUE_OBJECT) {
        GCContextHold context(locals);
        if (ScriptValue* slot = locals->GetOrAllocSlot(0)) {
            ScriptValue value = *argumentsObject;
            value.flags = 5;
            AssignValue(slot, &value);
        }
    }
    ++frame->levels;
    frame->callDepth = frame->levels;
    if (InterfaceHooks.profilerActive && InterfaceHooks.profilerActive() && InterfaceHooks.profileBegin)
        InterfaceHooks.profileBegin(code->index);
    // A level whose room is not there tests it before each instruction instead.
    return VM_ReserveLevelRoom(at, frame);
}

uint8_t* VM_PopFrame(uint32_t, VMRegisters* frame)
{
    if (frame->levels <= 0)
        return frame->stackBase;
    const LeftLevel left = LeaveLevel(frame);
    return left.record + kCallRecordSize + int64_t{left.slots} * kValueSlot;
}

VM_HANDLER(DoCall)
{
    const int32_t count = static_cast<int32_t>(word & 0xFFFF);
    switch (VM_FirstType(word)) {
    case VM_T_INT:
        return CallById(VM_Load<int32_t>(operand), count, sp, frame);
    case VM_T_VAR:
        return CallFunctionValue(count, sp, frame);
    default:
        RaiseVMError(frame, "DoCall :: Execution Engine type error");
        return sp;
    }
}

VM_HANDLER(DoCallBuiltin)
{
    return CallBuiltin(VM_Load<int32_t>(operand), static_cast<int32_t>(word & 0xFFFF), sp, frame, true);
}

VM_HANDLER(DoCallScript)
{
    const int32_t count = static_cast<int32_t>(word & 0xFFFF);
    if (!ArgumentsFit(frame, sp, count))
        return sp;
    return VM_CallScript(Script_Data(VM_Load<int32_t>(operand) - kScriptBase), count, sp, frame, nullptr, nullptr);
}

VM_HANDLER(DoRet)
{
    (void)operand;
    if (frame->levels == 0) {
        VM_Jump(frame, frame->codeSize);
        return sp;
    }
    // A variable-typed value, nearly every return's: one slot moves.
    if (VM_TypeByte(word) == VM_TYPE_VARIABLE) [[likely]] {
        // What the level leaves below its result goes with it.
        if (sp + kValueSlot < frame->stackBase) [[unlikely]]
            VM_ReleaseProvedSlots(frame, VM_StandOf(frame, true), sp, sp + kValueSlot, frame->stackBase);
        const LeftLevel left = LeaveLevel(frame);
        uint8_t* result = left.record + kCallResultOffset + int64_t{left.slots} * kValueSlot;
        VM_Store(result, VM_Load<ScriptValue>(sp));
        return result;
    }
    int32_t size = 0;
    switch (VM_TypeByte(word)) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        size = VMTypeSize(static_cast<int32_t>(VM_TypeByte(word)));
        break;
    case 0x0F: {
        ScriptValue undefined;
        SetUndefined(&undefined);
        sp -= kValueSlot;
        VM_Store(sp, undefined);
        size = kValueSlot;
        break;
    }
    default:
        break;
    }
    // What the level leaves below what the ret copies goes with it (the undefined
    // of a ret that copies nothing lies above the slots the check proved).
    uint8_t* proved = VM_TypeByte(word) == 0x0F ? sp + kValueSlot : sp;
    if (sp + size < frame->stackBase)
        VM_ReleaseProvedSlots(frame, VM_StandOf(frame, true), proved, sp + size, frame->stackBase);
    const LeftLevel left = LeaveLevel(frame);
    uint8_t* result = left.record + kCallResultOffset + int64_t{left.slots} * kValueSlot;
    std::memmove(result, sp, static_cast<size_t>(size));
    return result;
}

VM_HANDLER(DoExit)
{
    (void)word;
    (void)operand;
    if (frame->levels == 0) {
        VM_Jump(frame, frame->codeSize);
        return sp;
    }
    // An exit leaves the level with its stack as it is: what lies there goes.
    VM_ReleaseProvedSlots(frame, VM_StandOf(frame, true), sp, sp, frame->stackBase);
    sp = VM_PopFrame(0, frame) - kValueSlot;
    ScriptValue zero;
    SetReal(&zero, 0.0);
    VM_Store(sp, zero);
    return sp;
}
