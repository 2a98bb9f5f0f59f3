// The eleven two-operand instructions in their typed form: operands are read in
// place from raw slots or variables, and the operand key (type of L x 16 + type
// of R) picks both the computation and the result slot.
#include "VMHandlers.h"

#include "DoubleToInteger.h"
#include "IntegerArithmetic.h"
#include "RefString.h"
#include "ValueConvert.h"
#include "ValueOperators.h"
#include "ValueParse.h"
#include "VMArith.h"
#include "VMOpcodes.h"
#include "VMSupport.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Pieces from which the error texts are put together. An undefined right operand reads "DoAdd :1:
// undefined value" for an addition, but just "undefined value" for a multiplication, whose entry
// is bare.
struct ArithNames {
    const char* name;       // DoAdd
    const char* rightMark;  // ":1:" (shl "::")
    bool bare;              // mul: reasons without the routine's name
    const char* execution;
};

// The members point at string literals, so the returned copy may be kept without regard to
// lifetime.
ArithNames NamesOf(VMArithOp op)
{
    switch (op) {
    case VMArithOp::Mul: return {"DoMul", "", true, "DoMul :: Execution Error"};
    case VMArithOp::Div: return {"DoDiv", ":1:", false, "DoDiv :: Execution Error"};
    case VMArithOp::Rem: return {"DoRem", ":1:", false, "DoRem :: Execution Error"};
    case VMArithOp::Mod: return {"DoMod", ":1:", false, "DoMod :: Execution Error"};
    case VMArithOp::Add: return {"DoAdd", ":1:", false, "DoAdd :: Execution Error"};
    case VMArithOp::Sub: return {"DoSub", ":1:", false, "DoSub:: Execution Error"};
    case VMArithOp::And: return {"DoAnd", ":1:", false, "DoAnd :: Execution Error"};
    case VMArithOp::Or: return {"DoOr", ":1:", false, "DoOr :: Execution Error"};
    case VMArithOp::Xor: return {"DoXor", ":1:", false, "DoXor :: Execution Error"};
    case VMArithOp::Shl: return {"DoShl", "::", false, "DoShl :: Execution Error"};
    case VMArithOp::Shr: return {"DoShr", ":1:", false, "DoShr :: Execution Error"};
    }
    return {"DoArith", "::", false, "DoArith :: Execution Error"};
}

// Multiplication repeats a text and addition joins texts, so Decode leaves strings alone for these
// two. For the other operations it turns a string into a number first.
bool KeepsStrings(VMArithOp op)
{
    return op == VMArithOp::Mul || op == VMArithOp::Add;
}

bool IsBitwise(VMArithOp op)
{
    return op == VMArithOp::And || op == VMArithOp::Or || op == VMArithOp::Xor || op == VMArithOp::Shl ||
           op == VMArithOp::Shr;
}

// One decoded operand: its working type and value.
struct Operand {
    int32_t type = -1;      // working nibble; -1: data type 7 and up
    // Differs from type for a variable: a variable holding a 32-bit integer has slot nibble 5 and
    // working nibble 2. The computation follows the content, the result slot follows the slots.
    int32_t slotType = -1;  // nibble of the slot key
    int32_t size = 0;       // bytes consumed
    double real = 0.0;
    int32_t int32 = 0;
    int64_t int64 = 0;
    // Borrowed from rawString or from variable, one of which carries the reference. Releasing it
    // through this pointer as well would give up the same reference twice.
    RefString* string = nullptr;  // a string operand (not owned here)
    ScriptValue variable{};       // a variable operand, released at the end
    bool isVariable = false;
    RefString* rawString = nullptr;  // a raw string slot, released at the end
};

// The right operand, on top of the stack, is marked with rightMark and the left one with ":2:".
// Only a bare entry uses bareReason, so a caller must pass suitable wording for both forms.
void Report(VMRegisters* frame, const ArithNames& names, bool right, const char* reason, const char* bareReason)
{
    if (names.bare)
        RaiseVMError(frame, "%s", bareReason);
    else
        RaiseVMError(frame, "%s %s %s", names.name, right ? names.rightMark : ":2:", reason);
}

// Only a variable on the right of div or rem gets the ":1:" mark. A raw string in the same place,
// a left operand or another operation is reported with "::".
void ReportStringType(VMRegisters* frame, VMArithOp op, const ArithNames& names, bool right, bool variable)
{
    const bool marked = variable && right && (op == VMArithOp::Div || op == VMArithOp::Rem);
    RaiseVMError(frame, "%s %s Execution Engine - Cannot operate on string type", names.name, marked ? ":1:" : "::");
}

// The operand string conversion: true with the text's number.
bool ConvertString(const RefString* holder, double* out)
{
    // A null holder or null text is converted as an empty text. The number is stored even when the
    // conversion fails, so callers must go by the return value.
    bool failed = false;
    *out = VM_StringToReal(holder && holder->text ? holder->text : "", true, &failed);
    return !failed;
}

// Reads one operand into local form without changing the stack. After a reported problem it still
// returns the operand with its size, so the caller can find the other operand, pop both and
// release what they hold.
Operand Decode(VMArithOp op, const ArithNames& names, int32_t type, const uint8_t* at, bool right, VMRegisters* frame)
{
    Operand o;
    // Type and size stay at -1 and 0, which makes VM_TypedArith raise the execution error and not
    // move past this operand.
    if (type < 0 || type > VM_T_STRING)
        return o;
    o.size = VMTypeSize(type);
    o.type = o.slotType = type;
    switch (type) {
    case VM_T_DOUBLE:
        o.real = VM_Load<double>(at);
        break;
    case VM_T_FLOAT:
        o.real = VM_Load<float>(at);
        break;
    case VM_T_INT:
    case VM_T_BOOL:
        o.int32 = VM_Load<int32_t>(at);
        break;
    case VM_T_LONG:
        o.int64 = VM_Load<int64_t>(at);
        break;
    case VM_T_STRING:
        // Ownership is noted before the conversion, so Release gives up the string even if the
        // operand continues as a number.
        o.rawString = o.string = VM_Load<RefString*>(at);
        if (!KeepsStrings(op)) {
            if (ConvertString(o.string, &o.real)) {
                // Both nibbles change here: a raw string that converts counts as a raw double for
                // the result slot too. Subtracting two such strings has slot key 0x00 and leaves
                // eight raw bytes.
                o.type = o.slotType = VM_T_DOUBLE;
            } else {
                ReportStringType(frame, op, names, right, false);
            }
        }
        break;
    case VM_T_VAR: {
        o.variable = VM_Load<ScriptValue>(at);
        o.isVariable = true;
        switch (ValueKindOf(&o.variable)) {
        // A boolean inside a variable is read as a number, so it takes part in arithmetic as a
        // double. A raw boolean keeps nibble 4 and has rules only in and, or and xor.
        case VALUE_NUMBER:
        case VALUE_BOOL:
            o.type = VM_T_DOUBLE;
            o.real = o.variable.real;
            break;
        case VALUE_INT32:
            o.type = VM_T_INT;
            o.int32 = o.variable.v32;
            break;
        case VALUE_INT64:
            o.type = VM_T_LONG;
            o.int64 = o.variable.v64;
            break;
        case VALUE_STRING:
            o.string = o.variable.str;
            if (KeepsStrings(op)) {
                // Only the working type changes; the slot nibble stays that of a variable, so
                // joining two such operands leaves a variable holding the text.
                o.type = VM_T_STRING;
            } else if (ConvertString(o.string, &o.real)) {
                o.type = VM_T_DOUBLE;
            } else {
                ReportStringType(frame, op, names, right, true);
            }
            break;
        // For this and the following kinds the working type stays VM_T_VAR. No computation has a
        // rule for nibble 5, so Compute returns false and a zero goes into the result slot.
        case VALUE_ARRAY:
            Report(frame, names, right, "illegal array use", right ? "illegal array use" : "Variable is malformed");
            break;
        case VALUE_PTR:
            Report(frame, names, right, "illegal pointer use", "illegal pointer use");
            break;
        case VALUE_UNDEFINED:
            Report(frame, names, right, "undefined value", "undefined value");
            break;
        default:
            Report(frame, names, right, "Malformed variable", "Variable is malformed");
            break;
        }
        break;
    }
    default:
        break;
    }
    return o;
}

// What the instruction leaves on the stack: nothing, a 4-byte word, an 8-byte double or integer, a
// string holder, or a whole variable.
enum class SlotForm { None, Raw4, Raw8, String, Variable };

// Looks at the operation and the slot key, not at the computed value, so a failed instruction
// leaves the stack at the same height as a successful one with the same key. A raw number with a
// variable gives a variable: an integer on the left of one is 0x25.
SlotForm SlotOf(VMArithOp op, int32_t key)
{
    switch (key) {
    case 0x00: case 0x02: case 0x03: case 0x20: case 0x23: case 0x30: case 0x32: case 0x33:
        return SlotForm::Raw8;
    case 0x22:
        return SlotForm::Raw4;
    case 0x05: case 0x25: case 0x35: case 0x50: case 0x52: case 0x53: case 0x55:
        return SlotForm::Variable;
    default:
        break;
    }
    // Two raw booleans give one boolean word; arithmetic on that pair gets no slot.
    if (IsBitwise(op) && key == 0x44)
        return SlotForm::Raw4;
    if ((op == VMArithOp::And || op == VMArithOp::Or) && (key == 0x45 || key == 0x54))
        return SlotForm::Variable;
    // A raw string beside a variable leaves a variable, whichever side it is on.
    if ((op == VMArithOp::Mul || op == VMArithOp::Sub || op == VMArithOp::Add) && (key == 0x56 || key == 0x65))
        return SlotForm::Variable;
    if (op == VMArithOp::Mul && (key == 0x06 || key == 0x26 || key == 0x66))
        return SlotForm::String;
    // With a number on the left, the text on the right is converted and the slot keeps the
    // number's width: 0x26 leaves four bytes. Only two raw strings leave a string.
    if (op == VMArithOp::Add) {
        if (key == 0x06 || key == 0x36)
            return SlotForm::Raw8;
        if (key == 0x26)
            return SlotForm::Raw4;
        if (key == 0x66)
            return SlotForm::String;
    }
    return SlotForm::None;
}

// A computed result; a failed computation leaves the zero of its kind.
struct Result {
    // Selects the field that counts when the result is stored, so a computation must set it
    // together with its value.
    uint32_t kind = VALUE_NUMBER;
    double real = 0.0;
    int32_t int32 = 0;
    int64_t int64 = 0;
    RefString* string = nullptr;  // owned
};

double RealOf(const Operand& o)
{
    switch (o.type) {
    case VM_T_INT: return static_cast<double>(o.int32);
    // A double holds integers exactly only up to 2^53, so larger 64-bit values may be rounded on
    // this path.
    case VM_T_LONG: return static_cast<double>(o.int64);
    default: return o.real;
    }
}

// Lets the integer operations accept doubles by dropping the fraction: 7.9 enters a bitwise
// operation as 7.
int64_t Int64Of(const Operand& o)
{
    switch (o.type) {
    case VM_T_INT:
    case VM_T_BOOL: return o.int32;
    case VM_T_LONG: return o.int64;
    default: return DoubleToInt64Trunc(o.real);
    }
}

const char* TextOf(const RefString* s)
{
    return s && s->text ? s->text : "";
}

Result Real(double x)
{
    Result r;
    r.real = x;
    return r;
}

Result Int32(int32_t x)
{
    Result r;
    r.kind = VALUE_INT32;
    r.int32 = x;
    return r;
}

Result Int64(int64_t x)
{
    Result r;
    r.kind = VALUE_INT64;
    r.int64 = x;
    return r;
}

enum class Family { Double, Int32, Int64, Other };

// The nine numeric keys of the family: a double on either side gives a double,
// two 32-bit integers a 32-bit integer, otherwise 64 bits.
Family FamilyOf(int32_t key)
{
    // Keys with a boolean, variable or string nibble fall through to Other, and each operation
    // then decides whether it has a rule of its own for them.
    switch (key) {
    case 0x00: case 0x02: case 0x03: case 0x20: case 0x30: return Family::Double;
    case 0x22: return Family::Int32;
    case 0x23: case 0x32: case 0x33: return Family::Int64;
    default: return Family::Other;
    }
}

// Wraps count and text as two values for RepeatString and tells success by the kind left behind.
// The caller owns the returned holder in both outcomes; a refusal yields a new empty string.
RefString* Repeat(int32_t count, RefString* text)
{
    // The core's repetition owns the length limit; it leaves the count in place
    // when it refuses.
    ScriptValue left;
    // Clears all eight payload bytes first, because the count fills only four of them.
    left.v64 = 0;
    left.v32 = count;
    left.flags = 0;
    left.kind = VALUE_INT32;
    ScriptValue right;
    right.str = text;
    right.flags = 0;
    right.kind = VALUE_STRING;
    RepeatString(&left, &right);
    if (ValueKindOf(&left) == VALUE_STRING)
        return left.str;
    return new RefString("");
}

// Builds a new holder with its own copy of the text, so the operands can be released afterwards.
RefString* Concatenate(const RefString* a, const RefString* b)
{
    const std::string joined = std::string(TextOf(a)) + TextOf(b);
    return new RefString(joined.c_str());
}

// Returning false lets a caller set its reported flag and leave Compute in one comma expression,
// as division does.
bool DivideByZero(VMRegisters* frame, const ArithNames& names)
{
    RaiseVMError(frame, "%s :: Divide by zero", names.name);
    return false;
}

// Shift counts: 64-bit shifts take the low 8 bits of R's low word.
int32_t Count64(const Operand& r)
{
    // Negative counts become large and multiples of 256 vanish: -1 gives 255, while 256 gives 0
    // and leaves the value unshifted.
    return static_cast<int32_t>(static_cast<uint64_t>(Int64Of(r)) & 0xFF);
}

// C++ leaves a shift by 64 or more undefined, so those counts are answered directly: 0 for a left
// shift, the sign repeated for a right shift. Left shifts go through unsigned so that bits can
// leave at the top without signed overflow.
int64_t Shift64(VMArithOp op, int64_t value, int32_t count)
{
    if (op == VMArithOp::Shl)
        return count >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(value) << count);
    if (count >= 64)
        return value < 0 ? -1 : 0;
    return value >> count;
}

// Here the count wraps at 32 and does not saturate: shifting by 33 shifts by 1, whereas a 64-bit
// shift by 65 gives 0 or the sign.
int32_t Shift32(VMArithOp op, int32_t value, int32_t count)
{
    count &= 31;
    if (op == VMArithOp::Shl)
        return static_cast<int32_t>(static_cast<uint32_t>(value) << count);
    return value >> count;
}

// false: no rule (the execution error) or a reported zero divisor.
bool Compute(VMArithOp op, bool unsignedShift, int32_t key, const Operand& l, const Operand& r, Result* out,
             VMRegisters* frame, const ArithNames& names, bool* reported)
{
    // The key is built from working types, so integers held in variables take the same branch as
    // raw ones.
    const Family family = FamilyOf(key);
    switch (op) {
    case VMArithOp::Add:
    case VMArithOp::Sub:
    case VMArithOp::Mul:
        if (family == Family::Double) {
            const double a = RealOf(l), b = RealOf(r);
            *out = Real(op == VMArithOp::Add ? a + b : op == VMArithOp::Sub ? a - b : a * b);
            return true;
        }
        // Results stay at 32 bits and wrap, so 2147483647 + 1 gives -2147483648 and isn't widened.
        if (family == Family::Int32) {
            *out = Int32(op == VMArithOp::Add   ? Int32AddWrap(l.int32, r.int32)
                         : op == VMArithOp::Sub ? Int32SubWrap(l.int32, r.int32)
                                                : Int32MulWrap(l.int32, r.int32));
            return true;
        }
        if (family == Family::Int64) {
            const int64_t a = Int64Of(l), b = Int64Of(r);
            *out = Int64(op == VMArithOp::Add   ? Int64AddWrap(a, b)
                         : op == VMArithOp::Sub ? Int64SubWrap(a, b)
                                                : Int64MulWrap(a, b));
            return true;
        }
        if (op == VMArithOp::Add) {
            bool failed = false;
            switch (key) {
            // The text's number is cut to a 32-bit integer before the addition: 1.5 + "2.7" gives
            // 1.5 + 2 = 3.5.
            case 0x06:
                *out = Real(l.real + static_cast<double>(DoubleToInt32Trunc(
                                         VM_StringToReal(TextOf(r.string), true, &failed))));
                return true;
            case 0x26:
                *out = Int32(Int32AddWrap(
                    l.int32, static_cast<int32_t>(VM_StringToInt64(TextOf(r.string), true, &failed))));
                return true;
            case 0x36:
                *out = Int64(Int64AddWrap(l.int64, VM_StringToInt64(TextOf(r.string), true, &failed)));
                return true;
            // Joins left before right. The new holder belongs to the result until it is stored or
            // released.
            case 0x66:
                out->kind = VALUE_STRING;
                out->string = Concatenate(l.string, r.string);
                return true;
            default:
                return false;
            }
        }
        // Only a count on the left has a rule: 3 * "ab" gives "ababab". A double count loses its
        // fraction first, so 2.9 repeats twice.
        if (op == VMArithOp::Mul && (key == 0x06 || key == 0x26)) {
            out->kind = VALUE_STRING;
            out->string = Repeat(key == 0x06 ? DoubleToInt32Trunc(l.real) : l.int32, r.string);
            return true;
        }
        return false;
    case VMArithOp::Div:
        // A zero divisor isn't reported for doubles; IEEE division gives an infinity, or NaN for 0
        // / 0.
        if (family == Family::Double) {
            *out = Real(RealOf(l) / RealOf(r));
            return true;
        }
        if (family == Family::Int32) {
            *out = Int32(0);
            // The result already holds a 32-bit zero at this point, and the caller keeps it after
            // a reported zero divisor. Two integers otherwise give an integer: 7 / 2 is 3.
            if (r.int32 == 0)
                return *reported = true, DivideByZero(frame, names);
            out->int32 = Int32DivWrap(l.int32, r.int32);
            return true;
        }
        if (family == Family::Int64) {
            *out = Int64(0);
            // Tests the converted divisor, with a 64-bit zero already in place for the failure.
            if (Int64Of(r) == 0)
                return *reported = true, DivideByZero(frame, names);
            out->int64 = Int64DivWrap(Int64Of(l), Int64Of(r));
            return true;
        }
        return false;
    case VMArithOp::Rem: {
        // The integer quotient, truncated toward zero.
        bool zero = false;
        // Each pair of types has its own zero test and division width, so the cases can't simply
        // be merged by family.
        switch (key) {
        case 0x00:
            // The divisor counts as zero once its fraction is dropped, so 0.5 is refused. For 7.9
            // and 2.9 the quotient is 7 / 2 = 3, returned as the double 3.0.
            zero = DoubleToInt32Trunc(std::fabs(r.real)) == 0;
            if (!zero)
                *out = Real(static_cast<double>(Int64DivWrap(Int64Of(l), Int64Of(r))));
            break;
        case 0x02:
            zero = r.int32 == 0;
            if (!zero)
                *out = Real(static_cast<double>(Int64DivWrap(Int64Of(l), r.int32)));
            break;
        case 0x03:
        case 0x23:
        case 0x32:
        case 0x33:
            // The result is a 64-bit integer here even for key 0x03, a double with a 64-bit
            // integer, which gives a double in the other arithmetic operations.
            zero = Int64Of(r) == 0;
            *out = Int64(zero ? 0 : Int64DivWrap(Int64Of(l), Int64Of(r)));
            break;
        case 0x20:
            // A divisor between -1 and 1 would be cut to 0, so it is treated as a zero divisor
            // before the conversion.
            zero = std::fabs(r.real) < 1.0;
            if (!zero) {
                // The division is done in 32 bits. Should the converted divisor still come out as
                // 0, the answer is 0 without an error.
                const int32_t divisor = DoubleToInt32Trunc(r.real);
                *out = Real(static_cast<double>(divisor == 0 ? 0 : Int32DivWrap(l.int32, divisor)));
            }
            break;
        case 0x30:
            zero = std::fabs(r.real) < 1.0;
            if (!zero)
                *out = Real(static_cast<double>(Int64DivWrap(l.int64, Int64Of(r))));
            break;
        case 0x22:
            zero = r.int32 == 0;
            *out = Int32(zero ? 0 : Int32DivWrap(l.int32, r.int32));
            break;
        default:
            return false;
        }
        // Replaces the typed zero with the number 0.0. A raw slot receives zero bytes either way,
        // but a variable ends up holding a number and not an integer.
        if (zero) {
            *out = Result{};
            *reported = true;
            return DivideByZero(frame, names);
        }
        return true;
    }
    case VMArithOp::Mod: {
        bool zero = false;
        switch (key) {
        case 0x00:
        case 0x20:
        case 0x30:
            // Divisors smaller than 1e-10 in size count as zero. The remainder takes the sign of
            // the left operand, as fmod defines it: -7.5 with 2 gives -1.5.
            zero = std::fabs(r.real) < 1e-10;
            *out = Real(zero ? 0.0 : std::fmod(RealOf(l), r.real));
            break;
        // An integer divisor is tested as an integer and then widened for fmod, since the left
        // side is a double.
        case 0x02:
        case 0x03:
            zero = Int64Of(r) == 0;
            *out = Real(zero ? 0.0 : std::fmod(l.real, RealOf(r)));
            break;
        // A divisor of -1 is answered with 0 directly, because the lowest 32-bit integer % -1
        // overflows in C++. The 64-bit case below does the same for its own lowest value.
        case 0x22:
            zero = r.int32 == 0;
            *out = Int32(zero || r.int32 == -1 ? 0 : l.int32 % r.int32);
            break;
        case 0x23:
        case 0x32:
        case 0x33: {
            const int64_t divisor = Int64Of(r);
            zero = divisor == 0;
            *out = Int64(zero || divisor == -1 ? 0 : Int64Of(l) % divisor);
            break;
        }
        default:
            return false;
        }
        // The typed zero stored by the case above stays in place for the caller, so an integer
        // pair still leaves an integer.
        if (zero) {
            *reported = true;
            return DivideByZero(frame, names);
        }
        return true;
    }
    case VMArithOp::And:
    case VMArithOp::Or:
    case VMArithOp::Xor: {
        // Works on 64-bit values for each width. Sign-extended 32-bit operands keep matching upper
        // halves, so casting the result back to 32 bits loses nothing.
        auto apply = [op](int64_t a, int64_t b) {
            return op == VMArithOp::And ? (a & b) : op == VMArithOp::Or ? (a | b) : (a ^ b);
        };
        // Goes by truth and not by bits: the words 2 and 1 are both true, so and gives 1 although
        // 2 & 1 is 0.
        if (key == 0x44) {
            const bool a = l.int32 != 0, b = r.int32 != 0;
            out->kind = VALUE_BOOL;
            out->int32 = op == VMArithOp::And ? (a && b) : op == VMArithOp::Or ? (a || b) : (a != b);
            out->real = out->int32;
            return true;
        }
        // Applies for example to a raw boolean beside a variable that holds a number, because the
        // variable's working type is double. The boolean word 1 with 4.0 under or gives 5.0.
        if ((key == 0x40 || key == 0x04) && op != VMArithOp::Xor) {
            // The boolean's word as an integer (and), or 1 only for the word 1 (or).
            Operand a = l, b = r;
            // Refers into the local copies, as the operands themselves are const.
            Operand& flag = key == 0x40 ? a : b;
            const int64_t word = op == VMArithOp::And ? flag.int32 : (flag.int32 == 1 ? 1 : 0);
            // Without the change of type Int64Of would read the original boolean word from int32
            // and pass over the adjusted one in real.
            flag.type = VM_T_DOUBLE;
            flag.real = static_cast<double>(word);
            *out = Real(static_cast<double>(apply(Int64Of(a), Int64Of(b))));
            return true;
        }
        // Fractions are dropped before the bits are combined, and the integer outcome goes back as
        // a double: 6.5 & 3.0 gives 2.0.
        if (family == Family::Double) {
            *out = Real(static_cast<double>(apply(Int64Of(l), Int64Of(r))));
            return true;
        }
        if (family == Family::Int32) {
            *out = Int32(static_cast<int32_t>(apply(l.int32, r.int32)));
            return true;
        }
        if (family == Family::Int64) {
            *out = Int64(apply(Int64Of(l), Int64Of(r)));
            return true;
        }
        return false;
    }
    case VMArithOp::Shl:
    case VMArithOp::Shr: {
        // The flag affects right shifts only. The value is shifted with its sign, then the top bit
        // is cleared: the 32-bit value -8 shifted by 1 is -4, which becomes 0x7FFFFFFC =
        // 2147483644.
        const uint64_t clear64 = unsignedShift && op == VMArithOp::Shr ? 0x7FFFFFFFFFFFFFFFull : ~0ull;
        const uint32_t clear32 = unsignedShift && op == VMArithOp::Shr ? 0x7FFFFFFFu : ~0u;
        switch (key) {
        case 0x00:
        case 0x02:
        case 0x03:
        // A 64-bit integer shifted by a double also lands here, so its result is a double. 5.7
        // shifted left by 2 becomes 5 << 2 = 20.0.
        case 0x30: {
            const uint64_t v = static_cast<uint64_t>(Shift64(op, Int64Of(l), Count64(r))) & clear64;
            *out = Real(static_cast<double>(static_cast<int64_t>(v)));
            return true;
        }
        // A 32-bit integer on the left keeps the shift at 32 bits even though the result is a
        // double, so the count is taken modulo 32.
        case 0x20: {
            const uint32_t v = static_cast<uint32_t>(Shift32(op, l.int32, static_cast<int32_t>(Int64Of(r) & 31)));
            *out = Real(static_cast<double>(static_cast<int32_t>(v & clear32)));
            return true;
        }
        case 0x22: {
            const uint32_t v = static_cast<uint32_t>(Shift32(op, l.int32, r.int32 & 31));
            *out = Int32(static_cast<int32_t>(v & clear32));
            return true;
        }
        case 0x23:
        case 0x32:
        case 0x33: {
            const uint64_t v = static_cast<uint64_t>(Shift64(op, Int64Of(l), Count64(r))) & clear64;
            *out = Int64(static_cast<int64_t>(v));
            return true;
        }
        default:
            return false;
        }
    }
    }
    return false;
}

// Gives up the references that came off the stack. Numbers and other kinds without a payload need
// nothing, and the borrowed string pointer is left alone on purpose.
void Release(Operand& o)
{
    if (o.isVariable && IsReleasingKind(o.variable.kind))
        FreeValuePayload(&o.variable);
    if (o.rawString)
        o.rawString = ReleaseRefString(o.rawString);
}

} // namespace

// The right operand lies at sp and the left one directly above it, so popping moves the pointer
// up. Both are decoded, computed and released, and the result is stored so that it ends where the
// left operand ended. For two doubles end is sp + 16 and the result lies at sp + 8, which is also
// the returned stack pointer.
uint8_t* VM_TypedArith(VMArithOp op, uint32_t word, uint8_t* sp, VMRegisters* frame)
{
    const ArithNames names = NamesOf(op);
    // The right side has to be decoded first, because its size gives the address of the left. Its
    // errors are therefore raised first as well.
    Operand r = Decode(op, names, VM_FirstType(word), sp, true, frame);
    uint8_t* lAt = sp + r.size;
    Operand l = Decode(op, names, VM_SecondType(word), lAt, false, frame);
    uint8_t* end = lAt + l.size;

    const bool typed = r.type >= 0 && l.type >= 0;
    // A variable holding an integer on the left and a raw integer on the right give key 0x22 but
    // slot key 0x52: the sum is computed in 32 bits and stored as a variable.
    const int32_t key = typed ? l.type * 16 + r.type : -1;
    const int32_t slotKey = typed ? l.slotType * 16 + r.slotType : -1;
    const SlotForm form = typed ? SlotOf(op, slotKey) : SlotForm::None;

    Result result;
    bool reported = false;
    const bool unsignedShift = (word & 0x8000u) != 0;
    if (!typed || !Compute(op, unsignedShift, key, l, r, &result, frame, names, &reported)) {
        // A zero divisor has raised its own message already, so the general one would be a second
        // report.
        if (!reported)
            RaiseVMError(frame, "%s", names.execution);
        // A failed instruction leaves zero of the kind it would have had.
        if (result.string)
            result.string = ReleaseRefString(result.string);
        // After a reported zero divisor the zero prepared by Compute is kept, so that its kind
        // survives.
        if (!reported)
            result = Result{};
    }
    // Must come after Compute, which still reads the operands' texts. Storing afterwards may
    // overwrite their slots, since the operands were loaded into locals.
    Release(r);
    Release(l);

    switch (form) {
    // Both operands are popped and nothing is pushed, so a string result has no owner left and is
    // released.
    case SlotForm::None:
        if (result.string)
            ReleaseRefString(result.string);
        return end;
    case SlotForm::Raw4: {
        uint8_t* at = end - 4;
        // A result of another kind, such as the number left by a failure, is stored as 0 and not
        // reinterpreted.
        VM_Store<int32_t>(at, result.kind == VALUE_INT32 || result.kind == VALUE_BOOL ? result.int32 : 0);
        if (result.string)
            ReleaseRefString(result.string);
        return at;
    }
    case SlotForm::Raw8: {
        uint8_t* at = end - 8;
        // The slot carries no kind of its own, so the bytes must be written in the form the result
        // has: integer bits for a 64-bit integer, double bits for a number.
        if (result.kind == VALUE_INT64)
            VM_Store<int64_t>(at, result.int64);
        else if (result.kind == VALUE_NUMBER)
            VM_Store<double>(at, result.real);
        else
            VM_Store<int64_t>(at, 0);
        if (result.string)
            ReleaseRefString(result.string);
        return at;
    }
    case SlotForm::String: {
        uint8_t* at = end - VMTypeSize(VM_T_STRING);
        // The reference moves into the slot, so it isn't released here; after a failure the stored
        // pointer is null.
        VM_Store<RefString*>(at, result.string);
        return at;
    }
    case SlotForm::Variable: {
        uint8_t* at = end - kValueSlot;
        ScriptValue value;
        // Clears the full payload so that a 32-bit integer doesn't leave the other four bytes
        // undefined.
        value.v64 = 0;
        value.flags = 0;
        value.kind = result.kind;
        switch (result.kind) {
        case VALUE_INT32: value.v32 = result.int32; break;
        case VALUE_INT64: value.v64 = result.int64; break;
        // A string value gets a real holder in this place, and the variable takes over its
        // reference.
        case VALUE_STRING: value.str = result.string ? result.string : new RefString(""); break;
        // A boolean in a variable is kept as a double, the field from which Decode reads it.
        default: value.real = result.kind == VALUE_BOOL ? static_cast<double>(result.int32) : result.real; break;
        }
        VM_Store(at, value);
        return at;
    }
    }
    return end;
}

// Decides which of the two routines runs. Mode 2, for instance, sends add, the bitwise operations
// and the shifts to the script form, but leaves sub, mul, div and mod typed. Rem is typed in every
// mode.
bool VM_ArithScriptForm(VMArithOp op, int32_t mode)
{
    switch (op) {
    case VMArithOp::Add:
    case VMArithOp::And:
    case VMArithOp::Or:
    case VMArithOp::Xor:
    case VMArithOp::Shl:
    case VMArithOp::Shr:
        return mode != 0;
    case VMArithOp::Sub:
    case VMArithOp::Mul:
    case VMArithOp::Div:
    case VMArithOp::Mod:
        return mode == 1;
    case VMArithOp::Rem:
        return false;
    }
    return false;
}

namespace {

// Takes bits 8 to 11 of the instruction word, so the unsigned-shift flag in bit 15 isn't part of
// the mode.
int32_t ModeOf(uint32_t word)
{
    return static_cast<int32_t>(word >> 8 & 0xF);
}

uint8_t* Arith(VMArithOp op, uint32_t word, uint8_t* sp, VMRegisters* frame)
{
    const bool script = VM_ArithScriptForm(op, ModeOf(word));
    return script ? VM_ScriptArith(op, word, sp, frame) : VM_TypedArith(op, word, sp, frame);
}

} // namespace

// Defines the general handler for one operation. These also serve as the fallback of the fast
// forms below, so they must keep accepting each operand pair those forms pass on.
#define VM_ARITH(name, op)                                                                                   \
    VM_HANDLER(name)                                                                                         \
    {                                                                                                        \
        (void)operand;                                                                                       \
        return Arith(VMArithOp::op, word, sp, frame);                                                        \
    }

VM_ARITH(DoMul, Mul)
VM_ARITH(DoDiv, Div)
VM_ARITH(DoRem, Rem)
VM_ARITH(DoMod, Mod)
VM_ARITH(DoAdd, Add)
VM_ARITH(DoSub, Sub)
VM_ARITH(DoAnd, And)
VM_ARITH(DoOr, Or)
VM_ARITH(DoXor, Xor)
VM_ARITH(DoShl, Shl)
VM_ARITH(DoShr, Shr)

namespace {

// A number operand of the fast forms: a double slot, or a variable holding a
// number; false for anything else (the general routine answers it).
bool NumberAt(int32_t type, const uint8_t* at, double* out)
{
    if (type == VM_T_DOUBLE) {
        *out = VM_Load<double>(at);
        return true;
    }
    // Every type other than double is read as a variable slot here. The fast number forms may
    // therefore be used only for instructions whose operands are doubles or variables. The mask
    // removes the other bits of the kind word before the comparison.
    const uint32_t kind = VM_Load<uint32_t>(at + offsetof(ScriptValue, kind)) & kValueKindMask;
    if (kind != VALUE_NUMBER)
        return false;
    *out = VM_Load<double>(at + offsetof(ScriptValue, real));
    return true;
}

// The double family of add, sub, mul, div and mod: two doubles give a raw double,
// a variable on either side a variable holding the number.
template <VMArithOp Op, VMHandler General>
uint8_t* NumberArith(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    const int32_t rType = VM_FirstType(word);
    const int32_t lType = VM_SecondType(word);
    // Has to agree with the reading in NumberAt, because it locates the left operand.
    const int32_t rSize = rType == VM_T_DOUBLE ? 8 : kValueSlot;
    double a = 0.0, b = 0.0;
    // The stack hasn't been written yet, so the general handler can start over from the same sp.
    // Variables holding integers also go this way, which keeps their integer results.
    if (!NumberAt(rType, sp, &b) || !NumberAt(lType, sp + rSize, &a))
        return General(word, sp, operand, frame);
    // A divisor the general routine counts as zero raises there.
    if (Op == VMArithOp::Mod && std::fabs(b) < 1e-10)
        return General(word, sp, operand, frame);
    // The operation is a template constant, so only one branch of this chain applies in each
    // instance. Division by zero gives the same infinity or NaN as the general routine.
    const double x = Op == VMArithOp::Add   ? a + b
                     : Op == VMArithOp::Sub ? a - b
                     : Op == VMArithOp::Mul ? a * b
                     : Op == VMArithOp::Div ? a / b
                                            : std::fmod(a, b);
    uint8_t* end = sp + rSize + (lType == VM_T_DOUBLE ? 8 : kValueSlot);
    // The results match slot forms Raw8 and Variable of the general routine. Nothing needs
    // releasing, as both operands are plain numbers.
    if (rType == VM_T_DOUBLE && lType == VM_T_DOUBLE) {
        VM_Store<double>(end - 8, x);
        return end - 8;
    }
    ScriptValue value;
    value.real = x;
    value.flags = 0;
    value.kind = VALUE_NUMBER;
    VM_Store(end - kValueSlot, value);
    return end - kValueSlot;
}

// add.v.v of two strings: the joined text in one new holder, both operands
// released, as the general routine's concatenation leaves them. Kept out of line:
// inlined, its calls made every number add save registers.
[[gnu::noinline]] uint8_t* AddStrings(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    // Arrives here as the fallback of the fast add, so the pair may be anything but two numbers.
    // What isn't two variables holding strings goes on to DoAdd with the stack untouched.
    if (VM_FirstType(word) != VM_T_VAR || VM_SecondType(word) != VM_T_VAR)
        return DoAdd(word, sp, operand, frame);
    const ScriptValue right = VM_Load<ScriptValue>(sp);
    ScriptValue left = VM_Load<ScriptValue>(sp + kValueSlot);
    if (ValueKindOf(&right) != VALUE_STRING || ValueKindOf(&left) != VALUE_STRING)
        return DoAdd(word, sp, operand, frame);
    const char* a = TextOf(left.str);
    const char* b = TextOf(right.str);
    const size_t lengthA = std::strlen(a), lengthB = std::strlen(b);
    // The holder's length is a signed 32-bit integer, so a joined text that wouldn't fit is left
    // to the general routine before anything is allocated.
    if (lengthA + lengthB >= 0x7FFFFFFF)
        return DoAdd(word, sp, operand, frame);
    auto* joined = new RefString(static_cast<int32_t>(lengthA + lengthB));
    std::memcpy(joined->text, a, lengthA);
    std::memcpy(joined->text + lengthA, b, lengthB);
    // Only after both copies, because a and b point into these holders. If the two slots share one
    // holder, each release gives up its own slot's reference.
    ReleaseRefString(right.str);
    ReleaseRefString(left.str);
    left.str = joined;
    left.flags = 0;
    left.kind = VALUE_STRING;
    // Overwrites the left operand's slot and drops the right one, so one variable remains.
    VM_Store(sp + kValueSlot, left);
    return sp + kValueSlot;
}

} // namespace

// Falls back in two steps: number pairs are added at once, string pairs are joined by AddStrings,
// and the rest reaches DoAdd.
VM_HANDLER(DoAddNumbers)
{
    return NumberArith<VMArithOp::Add, &AddStrings>(word, sp, operand, frame);
}

VM_HANDLER(DoModNumbers)
{
    return NumberArith<VMArithOp::Mod, &DoMod>(word, sp, operand, frame);
}

VM_HANDLER(DoSubNumbers)
{
    return NumberArith<VMArithOp::Sub, &DoSub>(word, sp, operand, frame);
}

VM_HANDLER(DoMulNumbers)
{
    return NumberArith<VMArithOp::Mul, &DoMul>(word, sp, operand, frame);
}

// Two variables holding 7 and 2 as numbers give 3.5 here, but as 32-bit integers they fall back to
// DoDiv and give 3.
VM_HANDLER(DoDivNumbers)
{
    return NumberArith<VMArithOp::Div, &DoDiv>(word, sp, operand, frame);
}

namespace {

// Two boolean words read by their truth, as the general routine reads them; a
// boolean word comes back.
template <VMArithOp Op, VMHandler General>
uint8_t* BoolLogic(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    // A nonzero mode may select the script form, which only the general handler can decide, so the
    // mode is checked along with the two types.
    if (VM_TypeByte(word) != (VM_T_BOOL << 4 | VM_T_BOOL) || ModeOf(word) != 0) [[unlikely]]
        return General(word, sp, operand, frame);
    const bool b = VM_Load<int32_t>(sp) != 0, a = VM_Load<int32_t>(sp + 4) != 0;
    const bool x = Op == VMArithOp::And ? (a && b) : Op == VMArithOp::Or ? (a || b) : (a != b);
    // Reuses the left operand's word and writes exactly 0 or 1, whatever nonzero words came in.
    VM_Store<int32_t>(sp + 4, x ? 1 : 0);
    return sp + 4;
}

} // namespace

VM_HANDLER(DoAndBools)
{
    return BoolLogic<VMArithOp::And, &DoAnd>(word, sp, operand, frame);
}

VM_HANDLER(DoOrBools)
{
    return BoolLogic<VMArithOp::Or, &DoOr>(word, sp, operand, frame);
}

// Compares truth and not bits, so the words 2 and 1 give 0.
VM_HANDLER(DoXorBools)
{
    return BoolLogic<VMArithOp::Xor, &DoXor>(word, sp, operand, frame);
}
