// Decoding the instruction word: sizes, names, the pre-decoded handler list (with
// its check of the bytecode) and the listing.
#include "VMInstructions.h"

#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "Console.h"
#include "InstanceVariables.h"
#include "MemoryManager.h"
#include "RuntimeError.h"
#include "StringTable.h"
#include "VMBuffer.h"
#include "VMArith.h"
#include "VMHandlers.h"
#include "VMSupport.h"
#include "VMVerify.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

bool VMListing = false;

namespace {

const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u",
                                   "",   "",   "",   "",   "",   ".e"};

constexpr int32_t kLocalTarget = -7;
constexpr int32_t kConvIntToVarTypeByte = 0x52;
constexpr uint32_t kConvByte = 0x07;
constexpr int32_t kBuiltinIdLimit = 100000;
constexpr int32_t kScriptIdLimit = 500000;
constexpr int32_t kScriptByArgumentId = 499999;

// When an instruction's routine may leave a script exception pending: a throw
// point, where the load-time check proves the stack every try block's handler
// resumes on. A routine that reads a value may meet an unset one (a reference
// error) or run script code to convert it; a script-object form reads a slotless
// operand as an unset value.
enum class Throws : uint8_t {
    Never,
    Always,
    FirstValue,  // the first data type is a value
    Store,       // any store or delete (the rotation form never)
    Unary,       // script form (mode 1 or 2), or a value operand
    Conv,        // script form (mode bit 0 or 1), or a value operand
    Arith,       // script form by its operation, or a value operand
    Compare,     // script comparison (kind 7 on), or a value operand
    PopOrBreak,  // popz of a value (an unset one is a reference error); a raw break never: it
                 // runs nothing, and an armed one is checked as the word it saved
};

struct SlotRow {
    VMHandler handler;
    Throws throws;
    VMArithOp op; // Throws::Arith only
};

// The stepping loop's routine of each operation slot, the routine the pre-decoded
// forms stand in for, and when it may throw.
constexpr VMArithOp kNoOp = VMArithOp::Rem;
const SlotRow kSlotRows[32] = {
    {&DoPush, Throws::FirstValue, kNoOp},         {&DoPushLocal, Throws::Always, kNoOp},
    {&DoPushGlobal, Throws::Always, kNoOp},       {&DoPushBuiltin, Throws::Always, kNoOp},
    {&DoPushI, Throws::Never, kNoOp},             {&DoPop, Throws::Store, kNoOp},
    {&DoDup, Throws::Never, kNoOp},               {&DoConv, Throws::Conv, kNoOp},
    {&DoMul, Throws::Arith, VMArithOp::Mul},      {&DoDiv, Throws::Arith, VMArithOp::Div},
    {&DoRem, Throws::Arith, VMArithOp::Rem},      {&DoMod, Throws::Arith, VMArithOp::Mod},
    {&DoAdd, Throws::Arith, VMArithOp::Add},      {&DoSub, Throws::Arith, VMArithOp::Sub},
    {&DoAnd, Throws::Arith, VMArithOp::And},      {&DoOr, Throws::Arith, VMArithOp::Or},
    {&DoXor, Throws::Arith, VMArithOp::Xor},      {&DoNeg, Throws::Unary, kNoOp},
    {&DoNot, Throws::Unary, kNoOp},               {&DoShl, Throws::Arith, VMArithOp::Shl},
    {&DoShr, Throws::Arith, VMArithOp::Shr},      {&DoSet, Throws::Compare, kNoOp},
    {&DoB, Throws::Never, kNoOp},                 {&DoBt, Throws::Never, kNoOp},
    {&DoBf, Throws::Never, kNoOp},                {&DoCall, Throws::Always, kNoOp},
    {&DoPushEnv, Throws::Always, kNoOp},          {&DoPopEnv, Throws::Never, kNoOp},
    {&DoRet, Throws::Never, kNoOp},               {&DoExit, Throws::Never, kNoOp},
    {&DoPopNull, Throws::PopOrBreak, kNoOp},      {&DoPopNull, Throws::PopOrBreak, kNoOp},
};

constexpr int32_t kSelfTarget = -1;
constexpr int32_t kBuiltinSelfTarget = -6;
constexpr int32_t kGlobalTarget = -5;
constexpr uint32_t kPlainReferenceBits = 0xE0000000;  // no index, target in the word, no base added
constexpr uint32_t kPlainReference = 0xA0000000;
constexpr uint32_t kTargetInWordBit = 0x20000000;
constexpr uint32_t kAddBaseBit = 0x40000000;
constexpr int32_t kAddSlot = 12, kSubSlot = 13, kMulSlot = 8, kDivSlot = 9, kModSlot = 11, kSetSlot = 21;
constexpr int32_t kAndSlot = 14, kOrSlot = 15, kXorSlot = 16;

// A variable reference in the word naming a self variable without an index.
bool PlainSelfReference(uint32_t word, const uint8_t* operand, bool hasOperand)
{
    return hasOperand && VM_Immediate(word) == kSelfTarget &&
           (VM_Load<uint32_t>(operand) & kPlainReferenceBits) == kPlainReference;
}

// An element of a self array variable: the index on the stack, the target in the word.
bool SelfElementReference(uint32_t word, const uint8_t* operand, bool hasOperand)
{
    if (!hasOperand || VM_Immediate(word) != kSelfTarget)
        return false;
    const uint32_t reference = VM_Load<uint32_t>(operand);
    return (reference & kPlainReferenceBits) == kTargetInWordBit &&
           static_cast<int32_t>(reference & 0x0FFFFFFFu) >= kVariableSlotIdBase;
}

int32_t ReferenceId(const uint8_t* operand)
{
    return static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x0FFFFFFFu);
}

// The self read of an id: x and y while their entries hold the instance's own
// accessors (a changed table has the list picked again), an instance variable, or the
// form for any self variable.
VMHandler SelfReadForm(int32_t id)
{
    if (id >= kVariableSlotIdBase)
        return &DoPushSelfSlot;
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
    if (entry && entry->getter == &InstanceVariable_GetX)
        return &DoPushSelfX;
    if (entry && entry->getter == &InstanceVariable_GetY)
        return &DoPushSelfY;
    return &DoPushSelfVariable;
}

VMHandler SelfWriteForm(int32_t id)
{
    if (id >= kVariableSlotIdBase)
        return &DoPopSelfSlot;
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
    if (entry && entry->setter == &InstanceVariable_SetX)
        return &DoPopSelfX;
    if (entry && entry->setter == &InstanceVariable_SetY)
        return &DoPopSelfY;
    return &DoPopSelfVariable;
}

// Both operands doubles or variables (the fast forms take numbers of either).
bool NumberOperands(uint32_t word)
{
    const int32_t first = VM_FirstType(word), second = VM_SecondType(word);
    return (first == VM_T_DOUBLE || first == VM_T_VAR) && (second == VM_T_DOUBLE || second == VM_T_VAR);
}

// The fast form of an instruction, or null.
VMHandler FastHandler(uint32_t word, const uint8_t* operand, bool hasOperand)
{
    const int32_t slot = VM_SlotOf(word);
    const int32_t mode = VM_ModeField(word);
    switch (slot) {
    case VM_SLOT_PUSH:
        if (VM_OpcodeByte(word) != 0xC0)
            return nullptr;
        if (VM_FirstType(word) == VM_T_DOUBLE && hasOperand)
            return &DoPushDouble;
        if (VM_FirstType(word) == VM_T_VAR && PlainSelfReference(word, operand, hasOperand))
            return SelfReadForm(ReferenceId(operand));
        if (VM_FirstType(word) == VM_T_VAR && SelfElementReference(word, operand, hasOperand))
            return &DoPushSelfElement;
        if (VM_FirstType(word) == VM_T_VAR && hasOperand && VM_Immediate(word) == kBuiltinSelfTarget &&
            (VM_Load<uint32_t>(operand) & kPlainReferenceBits) == kPlainReference)
            return VM_ArgumentReadForm(ReferenceId(operand));
        if (VM_FirstType(word) == VM_T_VAR && hasOperand && VM_Immediate(word) == kGlobalTarget &&
            (VM_Load<uint32_t>(operand) & kPlainReferenceBits) == kPlainReference)
            return &DoPushGlobalNumber;
        return nullptr;
    case VM_SLOT_PUSHLOCAL:
        return VM_OpcodeByte(word) == 0xC1 && hasOperand ? &DoPushLocalNumber : nullptr;
    case VM_SLOT_POP:
        if (VM_FirstType(word) != VM_T_VAR || !hasOperand)
            return nullptr;
        if (VM_SecondType(word) == VM_T_DOUBLE)
            return VM_Immediate(word) == kLocalTarget &&
                           (VM_Load<uint32_t>(operand) & kPlainReferenceBits) == kPlainReference
                       ? &DoPopLocalDouble
                       : nullptr;
        if (VM_SecondType(word) != VM_T_VAR)
            return nullptr;
        if (PlainSelfReference(word, operand, hasOperand))
            return SelfWriteForm(ReferenceId(operand));
        if (SelfElementReference(word, operand, hasOperand))
            return &DoPopSelfElement;
        if (VM_Immediate(word) == kGlobalTarget && (VM_Load<uint32_t>(operand) & kPlainReferenceBits) == kPlainReference)
            return &DoPopGlobalNumber;
        if (VM_Immediate(word) == kLocalTarget &&
            (VM_Load<uint32_t>(operand) & (kPlainReferenceBits & ~kAddBaseBit)) == kPlainReference)
            return &DoPopLocalNumber;
        return nullptr;
    case kAddSlot:
        return mode == 0 && NumberOperands(word) ? &DoAddNumbers : nullptr;
    case kSubSlot:
        return mode != 1 && NumberOperands(word) ? &DoSubNumbers : nullptr;
    case kMulSlot:
        return mode != 1 && NumberOperands(word) ? &DoMulNumbers : nullptr;
    case kDivSlot:
        return mode != 1 && NumberOperands(word) ? &DoDivNumbers : nullptr;
    case kModSlot:
        return mode != 1 && NumberOperands(word) ? &DoModNumbers : nullptr;
    case kSetSlot:
        return mode >= 1 && mode <= 6 && NumberOperands(word) ? VM_SetNumbersForm(word) : nullptr;
    case kAndSlot:
    case kOrSlot:
    case kXorSlot:
        if (mode != 0 || VM_TypeByte(word) != (VM_T_BOOL << 4 | VM_T_BOOL))
            return nullptr;
        return slot == kAndSlot ? &DoAndBools : slot == kOrSlot ? &DoOrBools : &DoXorBools;
    default:
        return nullptr;
    }
}

// Targets whose variables live outside the run's locals object.
bool TargetOutsideLocals(int32_t target)
{
    return target >= 0 || target == kSelfTarget || target == -2 || target == -5 || target == -6;
}

// Whether an instruction may read or keep the run's locals object: anything that
// calls out, names a local, scope or argument variable, or a breakpoint. Constants,
// stack work, typed arithmetic and comparisons, branches and with-blocks do not.
bool ReachesLocals(uint32_t word, const uint8_t* operand, bool hasOperand)
{
    const int32_t slot = VM_SlotOf(word);
    const int32_t mode = VM_ModeField(word);
    switch (slot) {
    case VM_SLOT_PUSH:
    case VM_SLOT_POP:
        if (slot == VM_SLOT_POP && VM_FirstType(word) == VM_T_SHORT)
            return false;
        if (slot == VM_SLOT_PUSH && VM_FirstType(word) != VM_T_VAR)
            return false;
        // A target taken from the stack may be any.
        return !hasOperand || !(VM_Load<uint32_t>(operand) & (1u << 29)) || !TargetOutsideLocals(VM_Immediate(word));
    case VM_SLOT_PUSHGLOBAL:
    case VM_SLOT_PUSHI:
    case VM_SLOT_DUP:
    case VM_SLOT_CONV:
    case VM_SLOT_NEG:
    case VM_SLOT_NOT:
    case VM_SLOT_B:
    case VM_SLOT_BT:
    case VM_SLOT_BF:
    case VM_SLOT_PUSHENV:
    case VM_SLOT_POPENV:
    case VM_SLOT_RET:
    case VM_SLOT_EXIT:
    case VM_SLOT_POPZ:
        return false;
    case kSetSlot:
        return mode >= 7;
    case kAddSlot:
    case 14: // and
    case 15: // or
    case 16: // xor
    case 19: // shl
    case 20: // shr
        return mode != 0;
    case kSubSlot:
    case kMulSlot:
    case kDivSlot:
    case 10: // rem
    case 11: // mod
        return mode == 1;
    default:
        return true;
    }
}

VMHandler ChooseHandler(uint32_t word, const uint8_t* operand, bool hasOperand)
{
    if (const VMHandler fast = FastHandler(word, operand, hasOperand))
        return fast;
    const int32_t slot = VM_SlotOf(word);
    if (slot == VM_SLOT_POP)
        return VM_FirstType(word) == VM_T_VAR && VM_SecondType(word) == VM_T_VAR && VM_Immediate(word) == kLocalTarget &&
                       hasOperand
                   ? &DoPopLocal
                   : &DoPop;
    if (slot == VM_SLOT_CONV) {
        if (VM_ModeField(word) != 0)
            return &DoConv;
        if (VM_TypeByte(word) == kConvIntToVarTypeByte)
            return &DoConvIntToVar;
        if (VM_OpcodeByte(word) != kConvByte)
            return &DoConv;
        switch (VM_TypeByte(word)) {
        case VM_T_INT << 4 | VM_T_VAR: return &DoConvNumberToInt;
        case VM_T_BOOL << 4 | VM_T_VAR: return &DoConvNumberToBool;
        case VM_T_VAR << 4 | VM_T_DOUBLE: return &DoConvDoubleToVar;
        default: return &DoConv;
        }
    }
    if (slot == VM_SLOT_CALL && VM_FirstType(word) == VM_T_INT && hasOperand) {
        const int32_t id = VM_Load<int32_t>(operand);
        if (id >= 0 && id < kBuiltinIdLimit)
            return &DoCallBuiltin;
        if (id >= kBuiltinIdLimit && id <= kScriptIdLimit && id != kScriptByArgumentId)
            return &DoCallScript;
        return &DoCall;
    }
    return kSlotRows[slot].handler;
}

// An armed breakpoint stands for the instruction it saved: lengths and routines
// come from that one.
uint32_t DecodeWord(const uint8_t* at)
{
    const uint32_t word = VM_Load<uint32_t>(at);
    if (word != kBreakInstruction)
        return word;
    for (const VMBreakpoint& breakpoint : VMBreakpoints) {
        if (reinterpret_cast<const uint8_t*>(breakpoint.address) == at)
            return breakpoint.savedWord;
    }
    return word;
}

// Every instruction and operand inside the code, every jump onto an instruction
// (or onto the end): anything else is damage, and the unit must not run.
bool CheckCode(const uint8_t* code, int32_t size, std::vector<uint8_t>& starts, char* fault, size_t faultSize)
{
    starts.assign(static_cast<size_t>(size) / 4 + 1, 0);
    int32_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            std::snprintf(fault, faultSize, "the last %d bytes are not a whole instruction", size - at);
            return false;
        }
        const uint32_t word = DecodeWord(code + at);
        const int32_t length = VM_InstructionLength(word);
        if (length > size - at) {
            std::snprintf(fault, faultSize, "the operand of the instruction at %d runs past the end", at);
            return false;
        }
        starts[static_cast<size_t>(at) / 4] = 1;
        at += length;
    }
    starts[static_cast<size_t>(size) / 4] = 1;
    for (at = 0; at < size; at += VM_InstructionLength(DecodeWord(code + at))) {
        const uint32_t word = DecodeWord(code + at);
        if (!VM_IsBranchSlot(VM_SlotOf(word)))
            continue;
        if (VM_SlotOf(word) == VM_SLOT_POPENV && VM_TypeByte(word) == kPopEnvLeaveTypeByte)
            continue;
        const int64_t target = VM_BranchTarget(word, at);
        if (target < 0 || target > size || target % 4 != 0 || !starts[static_cast<size_t>(target) / 4]) {
            std::snprintf(fault, faultSize, "the branch at %d goes to %lld, which is no instruction", at,
                          static_cast<long long>(target));
            return false;
        }
    }
    return true;
}

// The routine at an armed breakpoint: the loop does not test for one. A word put
// back under it runs as the instruction it is.
VM_HANDLER(DoArmedBreak)
{
    if (VM_OpcodeByte(word) == 0xFF) [[likely]]
        return DoBreak(static_cast<int32_t>(word & 0xFFFF), word, sp, operand, frame, true);
    return kSlotRows[VM_SlotOf(word)].handler(word, sp, operand, frame);
}

// Instructions a form's routine stands for: it covers the pieces after its first.
int32_t FormPieces(VMHandler handler)
{
    if (VM_IsFusedForm(handler))
        return 4;
    return VM_IsConstantForm(handler) ? VM_ConstantFormPieces(handler) : 1;
}

// What the list holds for the instruction at code + at, given its own routine plain:
// a break word in the code takes the break's routine (it is no piece of any form);
// a form whose later pieces hold one runs its first piece alone.
VMHandler ListEntry(const uint8_t* code, int32_t size, int32_t at, VMHandler plain)
{
    const uint32_t raw = VM_Load<uint32_t>(code + at);
    if (VM_OpcodeByte(raw) == 0xFF)
        return DecodeWord(code + at) == raw ? plain : &DoArmedBreak;
    VMHandler form = VM_FusedForm(code, size, at, &DecodeWord);
    if (!form)
        form = VM_ConstantForm(code, size, at, &DecodeWord);
    if (!form)
        return plain;
    const int32_t pieces = FormPieces(form);
    int32_t piece = at + VM_InstructionLength(DecodeWord(code + at));
    for (int32_t i = 1; i < pieces && piece < size; ++i) {
        if (VM_OpcodeByte(VM_Load<uint32_t>(code + piece)) == 0xFF)
            return plain;
        piece += VM_InstructionLength(DecodeWord(code + piece));
    }
    return form;
}

// A word of buffer's code at offset changed (a breakpoint armed or put back): the
// routines of the instructions whose forms may cover it are chosen again.
void FollowInBuffer(VMBuffer* buffer, int32_t offset)
{
    auto* list = static_cast<VMHandler*>(buffer->handlerList);
    const auto* map = static_cast<const int32_t*>(buffer->indexMap);
    if (!list || !map || buffer->refused || !VMBuffer_IsInstructionStart(buffer, offset))
        return;
    if (!buffer->nextOffsets)
        VM_MakeNextOffsets(buffer);
    const auto* next = static_cast<const int32_t*>(buffer->nextOffsets);
    const int32_t position = map[offset / 4];
    for (int32_t p = std::max(position - 3, 0); p <= position; ++p) {
        const int32_t at = p == 0 ? 0 : next[p - 1];
        const uint32_t word = DecodeWord(buffer->code + at);
        const int32_t length = VM_InstructionLength(word);
        list[p] = ListEntry(buffer->code, buffer->size, at, ChooseHandler(word, buffer->code + at + 4, length > 4));
    }
}

} // namespace

void VM_RepickForms(VMBuffer* buffer)
{
    auto* list = static_cast<VMHandler*>(buffer->handlerList);
    buffer->pickedGeneration = BuiltinVariable_Generation();
    if (!list || buffer->refused)
        return;
    int32_t position = 0;
    for (int32_t at = 0; at < buffer->size; ++position) {
        const uint32_t word = DecodeWord(buffer->code + at);
        const int32_t length = VM_InstructionLength(word);
        list[position] =
            ListEntry(buffer->code, buffer->size, at, ChooseHandler(word, buffer->code + at + 4, length > 4));
        at += length;
    }
}

void VM_FollowBreakWord(const uint32_t* address)
{
    VMBuffer_ForEachHolding(address, &FollowInBuffer);
}

VMHandler VM_SlotHandler(int32_t slot)
{
    return kSlotRows[slot & 0x1F].handler;
}

bool VM_MayThrow(uint32_t word)
{
    const SlotRow& row = kSlotRows[VM_SlotOf(word)];
    const bool firstValue = VM_FirstType(word) == VM_T_VAR;
    const bool anyValue = firstValue || VM_SecondType(word) == VM_T_VAR;
    const int32_t mode = VM_ModeField(word);
    switch (row.throws) {
    case Throws::Never:
        return false;
    case Throws::Always:
        return true;
    case Throws::FirstValue:
        return firstValue;
    case Throws::Store:
        return VM_FirstType(word) != VM_T_SHORT;
    case Throws::Unary:
        return mode == 1 || mode == 2 || firstValue;
    case Throws::Conv:
        return (mode & 3) != 0 || firstValue;
    case Throws::Arith:
        return VM_ArithScriptForm(row.op, mode) || anyValue;
    case Throws::Compare:
        return mode >= 7 || anyValue;
    case Throws::PopOrBreak:
        return VM_OpcodeByte(word) != 0xFF && firstValue;
    }
    return true;
}

int32_t VM_DataTypeSize(int32_t type)
{
    switch (type) {
    case VM_T_DOUBLE:
    case VM_T_LONG:
        return 8;
    case VM_T_FLOAT:
    case VM_T_INT:
    case VM_T_BOOL:
    case VM_T_VAR:
    case VM_T_STRING:
        return 4;
    default:
        return 0;
    }
}

const char* VM_TypeSuffix(int32_t type)
{
    return kSuffixes[type & 0xF];
}

const char* VM_OpcodeName(uint32_t opcodeByte)
{
    switch (opcodeByte & 0xFF) {
#define VM_NAME_CASE(byte, name, slot) \
    case byte:                         \
        return name;
        VM_OPCODE_LIST(VM_NAME_CASE)
#undef VM_NAME_CASE
    default:
        return "unknown";
    }
}

uint32_t VM_CodeWord(const uint8_t* at)
{
    return DecodeWord(at);
}

bool VMBuffer_BuildHandlerList(VMBuffer* buffer, const char* codeName, int32_t startOffset)
{
    if (!buffer || buffer->refused)
        return false;
    if (buffer->handlerList)
        return true;
    const int32_t size = buffer->size > 0 && buffer->code ? buffer->size : 0;
    std::vector<uint8_t> starts;
    std::vector<int32_t> rawEnds;
    VMCheckedShapes shapes;
    char fault[160];
    if (!CheckCode(buffer->code, size, starts, fault, sizeof fault) ||
        !VM_VerifyCode(buffer->code, size, startOffset, fault, sizeof fault, &rawEnds, &shapes)) {
        buffer->refused = true;
        char message[400];
        std::snprintf(message, sizeof message, "The bytecode of %.160s is damaged (%s): it does not run\n",
                      codeName ? codeName : "<unknown>", fault);
        ShowErrorMessage(message, false);
        return false;
    }
    int32_t count = 0;
    for (int32_t at = 0; at < size; at += VM_InstructionLength(DecodeWord(buffer->code + at)))
        ++count;
    auto* list = static_cast<VMHandler*>(MEM_ALLOC_CLEAR(sizeof(VMHandler) * static_cast<size_t>(count + 1)));
    auto* map = static_cast<int32_t*>(MEM_ALLOC_CLEAR(sizeof(int32_t) * static_cast<size_t>(size / 4 + 1)));
    int32_t position = 0;
    bool reachesLocals = false;
    for (int32_t at = 0; at < size; ++position) {
        const uint32_t word = DecodeWord(buffer->code + at);
        const int32_t length = VM_InstructionLength(word);
        map[at / 4] = position;
        list[position] = ChooseHandler(word, buffer->code + at + 4, length > 4);
        reachesLocals = reachesLocals || ReachesLocals(word, buffer->code + at + 4, length > 4);
        at += length;
    }
    // A run the fused forms cover starts with a read of self or a local, one of the
    // constant forms with a push.i: its first routine is replaced, the others keep theirs.
    position = 0;
    for (int32_t at = 0; at < size; ++position) {
        list[position] = ListEntry(buffer->code, size, at, list[position]);
        at += VM_InstructionLength(DecodeWord(buffer->code + at));
    }
    buffer->needsLocals = reachesLocals;
    buffer->needsArguments = reachesLocals || VM_CodeNamesArguments(buffer->code, size);
    buffer->handlerList = list;
    buffer->pickedGeneration = BuiltinVariable_Generation();
    // A breakpoint armed later patches this list.
    if (!VM_BreakWordWatcher())
        VM_SetBreakWordWatcher(&VM_FollowBreakWord);
    VMBuffer_List(buffer);
    buffer->indexMap = map;
    buffer->checkedStart = startOffset;
    // Kept so that a catch or a run's end learns its slots without a walk.
    buffer->provedShapes = VM_PackShapes(shapes, buffer->code, size, count);
    if (!rawEnds.empty()) {
        auto* ends = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (rawEnds.size() + 1)));
        ends[0] = static_cast<int32_t>(rawEnds.size());
        std::memcpy(ends + 1, rawEnds.data(), sizeof(int32_t) * rawEnds.size());
        buffer->rawEnds = ends;
    }
    return true;
}

bool VMBuffer_IsInstructionStart(VMBuffer* buffer, int32_t offset)
{
    if (!buffer || !buffer->code || offset < 0 || offset >= buffer->size || offset % 4 != 0)
        return false;
    // Only the first instruction has position 0 in the index map.
    if (const auto* map = static_cast<const int32_t*>(buffer->indexMap))
        return offset == 0 || map[offset / 4] != 0;
    for (int32_t at = 0; at < buffer->size; at += VM_InstructionLength(DecodeWord(buffer->code + at))) {
        if (at == offset)
            return true;
        if (at > offset)
            return false;
    }
    return false;
}

void VM_ListingAppend(TextBuffer* text, const char* format, ...)
{
    char local[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (written <= 0)
        return;
    const size_t length = std::strlen(local);
    TextBuffer_Reserve(text, length + 1);
    std::memcpy(text->data + text->length, local, length + 1);
    text->length += length;
}

namespace {

void PadTo(TextBuffer* text, int32_t& column, int32_t target)
{
    while (column < target) {
        VM_ListingAppend(text, " ");
        ++column;
    }
}

void AppendOperand(TextBuffer* text, uint32_t word, const uint8_t* operand, const char* codeName)
{
    switch (VM_FirstType(word)) {
    case VM_T_DOUBLE:
        VM_ListingAppend(text, "%f", VM_Load<double>(operand));
        break;
    case VM_T_FLOAT:
        VM_ListingAppend(text, "%f", static_cast<double>(VM_Load<float>(operand)));
        break;
    case VM_T_INT: {
        const int32_t value = VM_Load<int32_t>(operand);
        if (VM_OpcodeByte(word) == 0xD9 && value >= 0 && value < Code_Function_Count())
            VM_ListingAppend(text, "%s", Code_Function_Entry(value).name);
        else
            VM_ListingAppend(text, "%d", value);
        break;
    }
    case VM_T_LONG:
        VM_ListingAppend(text, "%lld", static_cast<long long>(VM_Load<int64_t>(operand)));
        break;
    case VM_T_BOOL:
        VM_ListingAppend(text, "%s", VM_Load<int32_t>(operand) == 1 ? "true" : "false");
        break;
    case VM_T_VAR: {
        const uint32_t reference = VM_Load<uint32_t>(operand);
        if (reference & (1u << 29)) {
            const int32_t scope = VM_Immediate(word) + ((reference & (1u << 30)) ? 100000 : 0);
            VM_ListingAppend(text, "$%s$",
                             Code_Variable_SlotName(codeName, scope, static_cast<int32_t>(reference & 0x0FFFFFFF)));
        } else {
            VM_ListingAppend(text, "$unknown$");
        }
        break;
    }
    case VM_T_STRING:
    case VM_T_DSTRING: {
        const char* string = VM_FirstType(word) == VM_T_STRING ? StringTable_Get(VM_Load<uint32_t>(operand)) : nullptr;
        VM_ListingAppend(text, "\"%s\"", string ? string : "");
        break;
    }
    case VM_T_SHORT:
        VM_ListingAppend(text, "%d", VM_Immediate(word));
        break;
    default:
        break;
    }
}

} // namespace

void VM_DisassembleCode(const char* codeName, VMBuffer* buffer, tagIConsole* console)
{
    if (!buffer || !buffer->code || !console)
        return;
    TextBuffer text;
    for (int32_t at = 0; at + 4 <= buffer->size;) {
        const uint8_t* instruction = buffer->code + at;
        const uint32_t word = VM_Load<uint32_t>(instruction);
        int32_t length = VM_InstructionLength(word);
        if (length > buffer->size - at)
            length = buffer->size - at;
        text.length = 0;
        VM_ListingAppend(&text, "[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instruction)),
                         static_cast<uint32_t>(at));
        int32_t column = 11;
        for (int32_t i = 0; i < length; ++i) {
            VM_ListingAppend(&text, "%02x", instruction[i]);
            column += 2;
        }
        PadTo(&text, column, 36);
        const uint32_t opcode = VM_OpcodeByte(word);
        VM_ListingAppend(&text, "%s", VM_OpcodeName(opcode));
        if ((opcode & 0xA0) == 0x80) {
            VM_ListingAppend(&text, "%s", VM_TypeSuffix(VM_FirstType(word)));
            column += 2;
        } else if ((opcode & 0xA0) == 0) {
            VM_ListingAppend(&text, "%s%s", VM_TypeSuffix(VM_FirstType(word)), VM_TypeSuffix(VM_SecondType(word)));
            column += 4;
        }
        PadTo(&text, column, 46);
        if (word & kVMOperandBit) {
            if (length - 4 >= VM_OperandSize(VM_FirstType(word)))
                AppendOperand(&text, word, instruction + 4, codeName);
        } else if ((opcode & 0xA0) == 0xA0) {
            VM_ListingAppend(&text, "0x%08x", static_cast<uint32_t>(VM_BranchTarget(word, at)));
        }
        VM_ListingAppend(&text, "\n");
        console->Output("%s", text.data);
        at += length;
    }
    TextBuffer_Free(&text);
}
