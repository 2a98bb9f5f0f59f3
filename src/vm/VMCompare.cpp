// set: the typed comparisons with the comparison epsilon, and the script
// comparisons of the script-object runtime.
#include "VMHandlers.h"
#include "VMNumbers.h"

#include "DoubleToInteger.h"
#include "JSCompare.h"
#include "JSException.h"
#include "JSObject.h"
#include "MathEpsilon.h"
#include "QZObjectBase.h"
#include "RefString.h"
#include "ScriptConvert.h"
#include "ValueConvert.h"
#include "ValueParse.h"
#include "VMOpcodes.h"
#include "VMSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Shares the type numbering so that two undefined values form the key 0xFF in Difference. Paired
// with any other type it matches no case there, so only kind 4 holds.
constexpr int32_t kUndefinedType = 0xF;
constexpr int32_t kNoType = -1;

// One side of a typed comparison after decoding. The type may differ from the slot's declared
// type, because a variable takes the type of what it holds, while size stays that of the slot,
// since DoSet steps over the stack with it.
struct SetOperand {
    int32_t type = kNoType;
    int32_t size = 0;
    double real = 0.0;
    int64_t integer = 0;          // int32, bool words and identities, widened
    const RefString* string = nullptr;
    // DoSet releases this after Typed has run. The string pointer above borrows from it and is no
    // reference of its own.
    ScriptValue held{};           // the temporary that owns the slot's reference
};

SetOperand Decode(int32_t type, const uint8_t* at, bool right, VMRegisters* frame)
{
    SetOperand o;
    o.held.v64 = 0;
    o.held.flags = 0;
    o.held.kind = VALUE_UNDEFINED;
    // A type out of range keeps size 0 and kNoType, so the caller steps over no bytes and Typed
    // finds no rule.
    if (type < 0 || type > VM_T_STRING)
        return o;
    o.size = VMTypeSize(type);
    o.type = type;
    switch (type) {
    case VM_T_DOUBLE:
        o.real = VM_Load<double>(at);
        break;
    case VM_T_FLOAT:
        o.real = VM_Load<float>(at);
        break;
    case VM_T_INT:
    case VM_T_BOOL:
        o.integer = VM_Load<int32_t>(at);
        break;
    case VM_T_LONG:
        o.integer = VM_Load<int64_t>(at);
        break;
    case VM_T_STRING:
        o.held.str = VM_Load<RefString*>(at);
        // A null string pointer is held as undefined, but the operand keeps the string type and
        // compares as empty text.
        o.held.kind = o.held.str ? VALUE_STRING : VALUE_UNDEFINED;
        o.string = o.held.str;
        break;
    case VM_T_VAR:
        o.held = VM_Load<ScriptValue>(at);
        switch (ValueKindOf(&o.held)) {
        case VALUE_NUMBER:
        // A boolean inside a variable is read from its real field and compares as a double, unlike
        // a VM_T_BOOL slot, which holds an int32 word.
        case VALUE_BOOL:
            o.type = VM_T_DOUBLE;
            o.real = o.held.real;
            break;
        case VALUE_STRING:
            o.type = VM_T_STRING;
            o.string = o.held.str;
            break;
        case VALUE_INT32:
            o.type = VM_T_INT;
            o.integer = o.held.v32;
            break;
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
            // The whole identity: the low word alone would make distinct holders equal.
            o.type = VM_T_LONG;
            o.integer = o.held.v64;
            break;
        case VALUE_INT64:
            o.type = VM_T_LONG;
            o.integer = o.held.v64;
            break;
        case VALUE_UNDEFINED:
            o.type = kUndefinedType;
            o.integer = o.held.v32;
            break;
        default:
            RaiseVMError(frame, "DoSet %s Malformed variable", right ? ":1:" : ":2:");
            break;
        }
        break;
    default:
        break;
    }
    return o;
}

// Covers both a null string and a string without text, so that strcmp and the parsers get a real
// pointer.
const char* TextOf(const RefString* s)
{
    return s && s->text ? s->text : "";
}

// The byte order of two texts; an absent text is an empty one.
int32_t TextOrder(const RefString* a, const RefString* b)
{
    const int order = std::strcmp(TextOf(a), TextOf(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

double InfinityRule(double l, double r)
{
    return VM_InfinityRule(l, r);
}

// Subtracts as unsigned because signed overflow is undefined in C++; the result wraps, so
// INT64_MIN less 1 gives INT64_MAX. Rounding to double can lose low digits beyond 2^53 but keeps
// the sign, and only equal inputs give 0.
double Wide(int64_t l, int64_t r)
{
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(l) - static_cast<uint64_t>(r)));
}

// Difference means *d was filled, Order means *c was filled. NoRule is a pair of types without a
// case, and Unreadable is text that did not parse under kind 3 or 4.
enum class Outcome { Difference, Order, NoRule, Unreadable };

// The key holds the left type in its high four bits and the right type in the low four: 0x26 is an
// int on the left and a string on the right. Each numeric case gives left minus right, so a
// negative result means the left is smaller.
Outcome Difference(int32_t key, int32_t kind, const SetOperand& l, const SetOperand& r, double* d, int32_t* c)
{
    // Equality and inequality can be answered for text that is no number: it is simply unequal.
    // The ordering kinds have no such answer, so they ask the parsers to raise.
    const bool raise = kind != 3 && kind != 4;
    bool failed = false;
    switch (key) {
    case 0x00: *d = InfinityRule(l.real, r.real); break;
    case 0x02: case 0x03: *d = l.real - static_cast<double>(r.integer); break;
    case 0x20: case 0x30: *d = static_cast<double>(l.integer) - r.real; break;
    case 0x22: case 0x24: case 0x42: case 0x44: case 0x23: case 0x32: case 0x33: *d = Wide(l.integer, r.integer); break;
    // Against a boolean the difference is cut to a whole number first: 1.5 against true gives 0.5,
    // which becomes 0.
    case 0x04: *d = static_cast<double>(DoubleToInt32Trunc(l.real - static_cast<double>(r.integer))); break;
    case 0x40: *d = static_cast<double>(DoubleToInt32Trunc(static_cast<double>(l.integer) - r.real)); break;
    case 0x06: *d = InfinityRule(l.real, VM_StringToReal(TextOf(r.string), raise, &failed)); break;
    case 0x60: *d = InfinityRule(VM_StringToReal(TextOf(l.string), raise, &failed), r.real); break;
    case 0x16: *d = l.real - VM_StringToReal(TextOf(r.string), raise, &failed); break;
    case 0x61: *d = VM_StringToReal(TextOf(l.string), raise, &failed) - r.real; break;
    case 0x26: case 0x36: *d = Wide(l.integer, VM_StringToInt64(TextOf(r.string), raise, &failed)); break;
    case 0x62: case 0x63: *d = Wide(VM_StringToInt64(TextOf(l.string), raise, &failed), r.integer); break;
    // The text becomes exactly 1 or 0, but the boolean word is used as stored, so a word of 2
    // against true text leaves 1.
    case 0x46: *d = static_cast<double>(l.integer) - (VM_StringToBool(TextOf(r.string), raise, &failed) ? 1.0 : 0.0); break;
    case 0x64: *d = (VM_StringToBool(TextOf(l.string), raise, &failed) ? 1.0 : 0.0) - static_cast<double>(r.integer); break;
    case 0x66: *c = TextOrder(l.string, r.string); return Outcome::Order;
    // For two undefined values, the low words are compared. One side is widened to 64 bits so that
    // the subtraction cannot overflow.
    case 0xFF: *d = static_cast<double>(static_cast<int32_t>(l.integer) - static_cast<int64_t>(static_cast<int32_t>(r.integer))); break;
    default: return Outcome::NoRule;
    }
    if (failed) {
        if (!raise)
            return Outcome::Unreadable;
        *d = 0.0;  // reported; the text counts as 0 (it is the other side's difference)
    }
    return Outcome::Difference;
}

// Turns a kind and two decoded operands into a truth value. Kinds 1 to 6 are <, <=, ==, !=, >= and
// >.
bool Typed(int32_t kind, const SetOperand& l, const SetOperand& r)
{
    if (kind < 1 || kind > 6)
        return false;
    const int32_t key = l.type < 0 || r.type < 0 ? -1 : l.type * 16 + r.type;
    double d = 0.0;
    int32_t c = 0;
    const Outcome outcome = key < 0 ? Outcome::NoRule : Difference(key, kind, l, r, &d, &c);
    // Operands that cannot be compared are unequal and nothing else: < and >= are both false for
    // the same pair, and only != is true.
    if (outcome == Outcome::NoRule || outcome == Outcome::Unreadable)
        return kind == 4;
    // Text order is exact, so it is tested directly and does not go through VM_DifferenceTruth as
    // numeric differences do.
    if (outcome == Outcome::Order) {
        switch (kind) {
        case 1: return c < 0;
        case 2: return c <= 0;
        case 3: return c == 0;
        case 4: return c != 0;
        case 5: return c >= 0;
        default: return c > 0;
        }
    }
    return VM_DifferenceTruth(kind, d);
}

// Leaves the value's fields as they were, so it must be called once for each value taken from the
// stack.
void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
}

// The script comparisons; false when an exception is under way (nothing pushed).
bool Script(int32_t kind, ScriptValue* l, ScriptValue* r, int32_t* truth)
{
    // Unset is not the same as undefined: it stands for a variable that was not found and raises a
    // reference error. When both sides are unset, the left is the one reported.
    const bool lUnset = ValueKindOf(l) == VALUE_UNSET;
    const bool rUnset = ValueKindOf(r) == VALUE_UNSET;
    if (lUnset || rUnset) {
        switch (kind) {
        case 7: case 8: case 9: case 10:
            JS_ThrowReferenceError("could not find lhs variable on assignment");
            break;
        case 11:
            JS_ThrowReferenceError(lUnset ? "could not find variable before 'in'" : "could not find variable after 'in'");
            break;
        case 12: case 13:
            JS_ThrowReferenceError(lUnset ? "could not find variable before comparison"
                                          : "could not find variable after comparison");
            break;
        default:
            JS_ThrowReferenceError(lUnset ? "could not find variable before '==='/'!=='"
                                          : "could not find variable after '==='/'!=='");
            break;
        }
        return false;
    }
    ScriptValue out;
    out.v64 = 0;
    out.flags = 0;
    out.kind = VALUE_NUMBER;
    switch (kind) {
    case 7: case 10: case 8: case 9: {
        // One less-than serves four operators by swapping sides and negating. Kind 7 is l < r, 8
        // is r < l, 9 is the negation of r < l, and 10 the negation of l < r. For 2 and 3 under
        // kind 9, 3 < 2 is false, so 2 <= 3 is true. The flag tells the callee whether the
        // script's left operand is its first argument, which matters because converting an object
        // can run script code.
        const bool leftFirst = kind == 7 || kind == 10;
        if (JS_AbstractLessThan(&out, leftFirst ? l : r, leftFirst ? r : l, leftFirst) != 0)
            return false;
        // Must come before the negating kinds: without it NaN <= 1 would turn a missing answer
        // into true.
        if (ValueKindOf(&out) != VALUE_NUMBER)
            *truth = 0;  // unordered: a NaN took part
        else if (kind == 7 || kind == 8)
            *truth = out.real != 0.0;
        else
            *truth = out.real == 0.0;
        return true;
    }
    case 11: {
        if (ValueKindOf(r) != VALUE_OBJECT) {
            JS_ThrowTypeError("right-hand side of in operator must be an object");
            return false;
        }
        ScriptValue name;
        name.v64 = 0;
        name.flags = 0;
        name.kind = VALUE_UNDEFINED;
        const int32_t status = F_JS_ToString(&name, l);
        if (status == kConvertFailed)
            JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
        // Any status but done ends the comparison; only kConvertFailed gets an error raised here.
        if (status != kConvertDone) {
            ReleaseValue(&name);
            return false;
        }
        ScriptValue found;
        // Starting as unset makes presence testable after the lookup: a property that exists but
        // holds undefined still counts as found.
        SetUnset(&found);
        JS_Object_Get(r->obj, &found, TextOf(name.str));
        *truth = ValueKindOf(&found) != VALUE_UNSET;
        ReleaseValue(&name);
        return true;
    }
    // Kind 12 is == and 13 is !=, so the result is kept for 12 and flipped for 13.
    case 12: case 13:
        if (JS_AbstractEquals(&out, l, r) != 0)
            return false;
        *truth = (out.real != 0.0) == (kind == 12);
        return true;
    // Kinds 14 and 15, strict equality and its negation; DoSet's four-bit mask allows no higher
    // kind.
    default:
        *truth = JS_StrictEquals(l, r) == (kind == 14);
        return true;
    }
}

} // namespace

// Pops the right operand from sp and the left from above it, then pushes a four-byte boolean.
// Kinds 7 to 15 follow the script rules on whole values; the lower ones go through Decode and
// Typed. The stack grows downwards, so popping raises the pointer and pushing lowers it.
VM_HANDLER(DoSet)
{
    (void)operand;
    const int32_t kind = static_cast<int32_t>(word >> 8 & 0xF);
    if (kind >= 7) {
        ScriptValue r;
        ScriptValue l;
        r.v64 = l.v64 = 0;
        r.flags = l.flags = 0;
        SetUnset(&r);
        SetUnset(&l);
        const uint8_t* afterRight = VMStackToValue(&r, VM_FirstType(word), sp);
        uint8_t* end = const_cast<uint8_t*>(VMStackToValue(&l, VM_SecondType(word), afterRight));
        int32_t truth = 0;
        const bool pushed = Script(kind, &l, &r, &truth);
        // Both operands are released before the result is looked at, so a comparison that throws
        // frees them too.
        Release(&l);
        Release(&r);
        // With an exception under way the operands are gone from the stack and no boolean takes
        // their place.
        if (!pushed)
            return end;
        end -= 4;
        VM_Store<int32_t>(end, truth);
        return end;
    }
    SetOperand r = Decode(VM_FirstType(word), sp, true, frame);
    // The left operand starts where the right one ends, so the right must be decoded first to know
    // its size.
    SetOperand l = Decode(VM_SecondType(word), sp + r.size, false, frame);
    uint8_t* end = sp + r.size + l.size;
    // Kind 0 compares nothing; its slot holds false rather than stale bytes.
    const int32_t truth = Typed(kind, l, r) ? 1 : 0;
    // Only now, after Typed, since the decoded strings point into these values.
    Release(&l.held);
    Release(&r.held);
    // The boolean takes the top four bytes of the space popped: two doubles occupy 16 bytes, so it
    // lands at sp + 12.
    end -= 4;
    VM_Store<int32_t>(end, truth);
    return end;
}

namespace {

// A number operand of the fast form (see NumberAt in the arithmetic).
bool NumberAt(int32_t type, const uint8_t* at, double* out)
{
    if (type == VM_T_DOUBLE) {
        *out = VM_Load<double>(at);
        return true;
    }
    // Reads just the kind word and masks it, so the rest of the slot is loaded only for a number.
    // Variables holding a boolean or an int32 are refused here and take the slower path through
    // DoSet.
    const uint32_t kind = VM_Load<uint32_t>(at + offsetof(ScriptValue, kind)) & kValueKindMask;
    if (kind != VALUE_NUMBER)
        return false;
    *out = VM_Load<double>(at + offsetof(ScriptValue, real));
    return true;
}

} // namespace

// set kinds 1 to 6 of doubles and variables, one routine for each kind and pair of
// operand types, picked by the pre-decoder; anything but numbers goes to DoSet.
namespace {

template <int32_t kKind, int32_t kRType, int32_t kLType>
uint8_t* SetTyped(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    constexpr int32_t rSize = kRType == VM_T_DOUBLE ? 8 : kValueSlot;
    constexpr int32_t lSize = kLType == VM_T_DOUBLE ? 8 : kValueSlot;
    double l = 0.0, r = 0.0;
    // The word is checked again against the template's types and kind, so a mismatch still gets
    // the full DoSet. Nothing has been written or popped by then, which is what lets DoSet start
    // over from the same sp. Numbers own no payload, so the fast path has nothing to release.
    if (VM_TypeByte(word) != static_cast<uint32_t>(kLType << 4 | kRType) || VM_ModeField(word) != kKind ||
        !NumberAt(kRType, sp, &r) || !NumberAt(kLType, sp + rSize, &l)) [[unlikely]]
        return DoSet(word, sp, operand, frame);
    uint8_t* end = sp + rSize + lSize - 4;
    VM_Store<int32_t>(end, VM_NumbersTruth<kKind>(l, r) ? 1 : 0);
    return end;
}

template <int32_t kKind>
VMHandler SetForTypes(int32_t rType, int32_t lType)
{
    // Any type other than double is taken for a variable; VM_SetNumbersForm filters out the rest
    // beforehand.
    if (rType == VM_T_DOUBLE)
        return lType == VM_T_DOUBLE ? &SetTyped<kKind, VM_T_DOUBLE, VM_T_DOUBLE> : &SetTyped<kKind, VM_T_DOUBLE, VM_T_VAR>;
    return lType == VM_T_DOUBLE ? &SetTyped<kKind, VM_T_VAR, VM_T_DOUBLE> : &SetTyped<kKind, VM_T_VAR, VM_T_VAR>;
}

} // namespace

// Picks the SetTyped instance for a word, or null when a type is neither double nor variable or
// the kind is outside 1 to 6.
VMHandler VM_SetNumbersForm(uint32_t word)
{
    const int32_t rType = VM_FirstType(word), lType = VM_SecondType(word);
    if ((rType != VM_T_DOUBLE && rType != VM_T_VAR) || (lType != VM_T_DOUBLE && lType != VM_T_VAR))
        return nullptr;
    switch (VM_ModeField(word)) {
    case 1: return SetForTypes<1>(rType, lType);
    case 2: return SetForTypes<2>(rType, lType);
    case 3: return SetForTypes<3>(rType, lType);
    case 4: return SetForTypes<4>(rType, lType);
    case 5: return SetForTypes<5>(rType, lType);
    case 6: return SetForTypes<6>(rType, lType);
    default: return nullptr;
    }
}

namespace {

constexpr uint32_t kSetByte = 0x15;
// The type byte carries the second type in its high four bits and the first in the low four, in
// the same layout that SetTyped checks.
constexpr uint32_t kIntToVar = VM_T_VAR << 4 | VM_T_INT, kVarAgainstVar = VM_T_VAR << 4 | VM_T_VAR;

// A conv word with the operand bit is eight bytes long: what follows it is no piece.
bool IsIntToVar(uint32_t word)
{
    return VM_SlotOf(word) == VM_SLOT_CONV && !(word & kVMOperandBit) && VM_ModeField(word) == 0 &&
           VM_TypeByte(word) == kIntToVar;
}

// push.i k; conv.i.v: the frame ends at the conv, as after the two.
uint8_t* PushIntNumber(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    // Here operand points at the conv word. With the push at offset 100, currentOffset becomes 104
    // and pc 108, and the cursor moves one further piece.
    frame->currentOffset = static_cast<int32_t>(operand - frame->codeBytes);
    frame->pc = frame->currentOffset + 4;
    frame->cursor += 1;
    ScriptValue value;
    SetReal(&value, VM_Immediate(word));
    sp -= kValueSlot;
    VM_Store(sp, value);
    return sp;
}

// push.i k; conv.i.v; set.v.v: the number below against k, a boolean word in its place.
template <int32_t kKind>
uint8_t* CompareIntConstant(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    const uint8_t* compare = operand + 4;
    double l = 0.0;
    // Tested before the frame is touched: on failure only the push is carried out, and the conv
    // and set still have to run as instructions of their own.
    if (!NumberAt(VM_T_VAR, sp, &l)) [[unlikely]]
        return DoPushI(word, sp, operand, frame);
    // With the push at offset 100 the set word is at 108, so pc becomes 112 and the cursor skips
    // two pieces.
    frame->currentOffset = static_cast<int32_t>(compare - frame->codeBytes);
    frame->pc = frame->currentOffset + 4;
    frame->cursor += 2;
    // The constant never reaches the stack. The variable's slot shrinks to a four-byte word at its
    // upper end, where DoSet would have left the result.
    uint8_t* end = sp + kValueSlot - 4;
    VM_Store<int32_t>(end, VM_NumbersTruth<kKind>(l, static_cast<double>(VM_Immediate(word))) ? 1 : 0);
    return end;
}

// Indexed by kind less one, so the order must follow kinds 1 to 6.
constexpr VMHandler kCompareIntForms[6] = {&CompareIntConstant<1>, &CompareIntConstant<2>, &CompareIntConstant<3>,
                                           &CompareIntConstant<4>, &CompareIntConstant<5>, &CompareIntConstant<6>};

} // namespace

// Looks for a fused handler for the instructions starting at a byte offset. It prefers the
// three-piece comparison, falls back to the two-piece push, and gives null if neither fits.
VMHandler VM_ConstantForm(const uint8_t* code, int32_t size, int32_t at, uint32_t (*decode)(const uint8_t*))
{
    // Two words need eight bytes; a negative offset is refused before anything is decoded.
    if (at < 0 || size - at < 8)
        return nullptr;
    const uint32_t push = decode(code + at);
    if (VM_SlotOf(push) != VM_SLOT_PUSHI || (push & kVMOperandBit) || !IsIntToVar(decode(code + at + 4)))
        return nullptr;
    // The third word is decoded only if 12 bytes remain, so code ending right after the conv still
    // gets the two-piece form.
    if (size - at >= 12) {
        const uint32_t compare = decode(code + at + 8);
        const int32_t kind = VM_ModeField(compare);
        if (VM_OpcodeByte(compare) == kSetByte && VM_TypeByte(compare) == kVarAgainstVar && kind >= 1 && kind <= 6)
            return kCompareIntForms[kind - 1];
    }
    return &PushIntNumber;
}

// Recognises the fused handlers by their address, so a new form must be added here as well as in
// VM_ConstantForm.
bool VM_IsConstantForm(VMHandler handler)
{
    return handler == &PushIntNumber || std::find(std::begin(kCompareIntForms), std::end(kCompareIntForms), handler) !=
                                            std::end(kCompareIntForms);
}

// Meaningful only for handlers that VM_IsConstantForm accepts, as anything but PushIntNumber
// yields 3. The counts must agree with the handlers, which advance the cursor by one less: 1 for
// two pieces, 2 for three.
int32_t VM_ConstantFormPieces(VMHandler handler)
{
    return handler == &PushIntNumber ? 2 : 3;
}
