// neg, not and conv: the typed forms over raw slots and variables, and the
// script-object forms by the script conversion rules.
#include "VMHandlers.h"

#include "ArgGetters.h"
#include "DoubleToInteger.h"
#include "JSException.h"
#include "MemoryManager.h"
#include "QZObjectBase.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptConvert.h"
#include "ValueConvert.h"
#include "ValueParse.h"
#include "ValueText.h"
#include "VMInstructions.h"
#include "VMSupport.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Negation flips this bit instead of doing arithmetic, so 0.0 becomes -0.0 and no other bit
// changes.
constexpr uint64_t kSignBit = 0x8000000000000000ull;
constexpr uint32_t kFloatSignBit = 0x80000000u;
// The script form of unary minus stores this one pattern for every NaN instead of flipping the
// sign of the NaN it was given.
constexpr uint64_t kNegatedNaN = 0x7FFFFFFFFFFFFFFFull;
constexpr const char* kNegString = "DoNeg :: Execution Engine - Cannot operate on string type";
constexpr const char* kNotString = "DoNot :: Execution Engine - Cannot operate on string type";

// Sets payload, flags and kind together, so no uninitialised byte reaches the stack. The payload
// members share storage: callers making an int64 or a string pass 0.0 and then overwrite it
// through v64 or str.
ScriptValue NumberValue(double x, uint32_t kind = VALUE_NUMBER)
{
    ScriptValue value;
    value.real = x;
    value.flags = 0;
    value.kind = kind;
    return value;
}

// Integers beyond 2^53 in magnitude may be rounded, since a double cannot hold each of them.
double RealOf(int64_t x)
{
    return static_cast<double>(x);
}

// The operand string conversion: the text's number, or false after both reports.
bool StringNumber(const RefString* holder, const char* message, VMRegisters* frame, double* out)
{
    // A null holder is how an empty string slot is stored, so it reads as empty text.
    const char* text = holder && holder->text ? holder->text : "";
    bool failed = false;
    *out = VM_StringToReal(text, true, &failed);
    if (!failed)
        return true;
    // The run may go on after this report when errors are caught, so the caller still has to leave
    // a valid result.
    RaiseVMError(frame, "%s", message);
    *out = 0.0;
    return false;
}

int64_t Int64Of(double x)
{
    return DoubleToInt64Trunc(x);
}

// A raw string slot becomes a variable holding a number: the slot grows to 16 bytes.
uint8_t* StringSlotToNumber(uint8_t* sp, double x)
{
    // The old string must be released before the store, because the 16-byte value covers the 8
    // bytes that hold its pointer. The result starts at sp + 8 - 16, that is sp - 8. Callers parse
    // the text before they call, as it may be gone afterwards.
    ReleaseRefString(VM_Load<RefString*>(sp));
    uint8_t* at = sp + VMTypeSize(VM_T_STRING) - kValueSlot;
    VM_Store(at, NumberValue(x));
    return at;
}

// A failed variable holds the number 0, never what it held before.
void ZeroVariable(uint8_t* sp)
{
    // Whatever the variable owned is released before it is overwritten; the store alone would lose
    // that reference.
    ScriptValue value = VM_Load<ScriptValue>(sp);
    if (IsReleasingKind(value.kind))
        FreeValuePayload(&value);
    VM_Store(sp, NumberValue(0.0));
}

// Works on a copy of the top slot and writes it back at the end. The size does not change, so sp
// comes back as it was. Kinds that cannot be negated are reported first and then replaced by 0 in
// the slot itself.
uint8_t* NegVariable(uint8_t* sp, VMRegisters* frame)
{
    ScriptValue value = VM_Load<ScriptValue>(sp);
    switch (ValueKindOf(&value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // Numbers and bools both keep a double in the payload, so one sign flip serves both and
        // the kind stays as it was.
        value.v64 = static_cast<int64_t>(static_cast<uint64_t>(value.v64) ^ kSignBit);
        break;
    case VALUE_INT32:
        // Subtracting as unsigned avoids signed overflow: the smallest int32, -2147483648, wraps
        // to itself. The int64 case does the same.
        value.v32 = static_cast<int32_t>(0u - static_cast<uint32_t>(value.v32));
        break;
    case VALUE_INT64:
        value.v64 = static_cast<int64_t>(0ull - static_cast<uint64_t>(value.v64));
        break;
    case VALUE_STRING: {
        double x = 0.0;
        const bool read = StringNumber(value.str, kNegString, frame, &x);
        // The text belongs to value, so it is freed only after it has been parsed into x.
        FreeValuePayload(&value);
        // On failure x is 0.0 and -x would be -0.0, hence the explicit 0.0.
        value = NumberValue(read ? -x : 0.0);
        break;
    }
    case VALUE_ARRAY:
        RaiseVMError(frame, "DoNeg :1: illegal array use");
        ZeroVariable(sp);
        // Returning here skips the store at the end, which would put the released value back over
        // the zero.
        return sp;
    case VALUE_PTR:
        RaiseVMError(frame, "DoNeg :1: illegal pointer use");
        ZeroVariable(sp);
        return sp;
    case VALUE_UNDEFINED:
        RaiseVMError(frame, "DoNeg :1: undefined value");
        ZeroVariable(sp);
        return sp;
    default:
        RaiseVMError(frame, "DoNeg :1: Malformed variable");
        ZeroVariable(sp);
        return sp;
    }
    VM_Store(sp, value);
    return sp;
}

// The bitwise counterpart of NegVariable, with the same copy, store and early-return pattern. It
// has no separate cases for pointers and undefined: they end in the default report.
uint8_t* NotVariable(uint8_t* sp, VMRegisters* frame)
{
    ScriptValue value = VM_Load<ScriptValue>(sp);
    switch (ValueKindOf(&value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // Goes through a 64-bit integer and back: 5.0 becomes 5, then ~5 = -6, stored as -6.0. A
        // bool variable is treated the same way, so 1.0 gives -2.0, whereas a raw bool slot in
        // DoNot is inverted logically.
        value.real = RealOf(~Int64Of(value.real));
        break;
    case VALUE_INT32:
        value.v32 = ~value.v32;
        break;
    case VALUE_INT64:
        value.v64 = ~value.v64;
        break;
    case VALUE_STRING: {
        double x = 0.0;
        const bool read = StringNumber(value.str, kNotString, frame, &x);
        FreeValuePayload(&value);
        // The complement is taken only of text that was read; complementing the failure value 0
        // would give -1 instead of 0.
        value = NumberValue(read ? RealOf(~Int64Of(x)) : 0.0);
        break;
    }
    case VALUE_ARRAY:
        RaiseVMError(frame, "DoNot :: illegal array use");
        ZeroVariable(sp);
        return sp;
    default:
        RaiseVMError(frame, "DoNot :: Malformed variable");
        ZeroVariable(sp);
        return sp;
    }
    VM_Store(sp, value);
    return sp;
}

// Script-object forms: the top slot becomes a value, converted by the script rules.
enum class ScriptOp { Negate, Plus, LogicalNot, BitwiseNot, ToBoolean, ToNumber };

// Pops one operand of the word's first type, converts it and pushes the result. After an int
// operand (4 bytes) a numeric result lies at sp + 4 - 16 = sp - 12. On failure the operand is gone
// and nothing is pushed, so the returned pointer is just past the operand. A null typeError means
// that the operation has no failure to report.
uint8_t* ScriptUnary(ScriptOp op, uint32_t word, uint8_t* sp, const char* missing, const char* typeError)
{
    ScriptValue value;
    value.flags = 0;
    // Starts as unset, so a value that VMStackToValue does not fill takes the missing-variable
    // exit below.
    SetUnset(&value);
    uint8_t* after = const_cast<uint8_t*>(VMStackToValue(&value, VM_FirstType(word), sp));
    if (ValueKindOf(&value) == VALUE_UNSET) {
        JS_ThrowReferenceError(missing);
        return after;
    }
    ScriptValue converted;
    // Gives the early exit and the final release a defined value even when no conversion wrote to
    // it.
    SetUndefined(&converted);
    int32_t status = kConvertDone;
    bool truth = false;
    switch (op) {
    case ScriptOp::Negate:
    case ScriptOp::Plus:
    case ScriptOp::ToNumber:
        status = F_JS_ToNumber(&converted, &value);
        break;
    case ScriptOp::BitwiseNot:
        status = F_JS_ToInt32(&converted, &value);
        break;
    case ScriptOp::LogicalNot:
    case ScriptOp::ToBoolean:
        truth = JS_ToBoolean(&value);
        break;
    }
    // The operand is released once the conversion has read it, and before any exit, so that both
    // the failed and the finished path drop it exactly once.
    ReleaseValue(&value);
    if (status == kConvertFailed && typeError)
        JS_ThrowTypeError(typeError);
    // Only kConvertFailed raises the type error here; any other status that is not done leaves in
    // the same way without one.
    if (status != kConvertDone) {
        ReleaseValue(&converted);
        return after;
    }
    // The truth operations leave converted undefined; number is then 0.0 and goes unused.
    const double number = ValueKindOf(&converted) == VALUE_NUMBER ? converted.real : 0.0;
    switch (op) {
    case ScriptOp::Negate: {
        ScriptValue result = NumberValue(number);
        // A NaN is the only value unequal to itself. It takes the fixed pattern, and everything
        // else has its sign bit flipped.
        result.v64 = static_cast<int64_t>(number != number ? kNegatedNaN : DoubleBits(number) ^ kSignBit);
        after -= kValueSlot;
        VM_Store(after, result);
        break;
    }
    case ScriptOp::Plus:
    case ScriptOp::ToNumber:
        after -= kValueSlot;
        VM_Store(after, NumberValue(number));
        break;
    case ScriptOp::BitwiseNot:
        after -= kValueSlot;
        // The complement is taken on 32 bits, unlike the typed forms for double and variable,
        // which use 64.
        VM_Store(after, NumberValue(static_cast<double>(~DoubleToInt32Trunc(number))));
        break;
    case ScriptOp::LogicalNot:
        // Truth results are raw 4-byte slots holding 0 or 1, not 16-byte values like the numeric
        // results.
        after -= 4;
        VM_Store<int32_t>(after, truth ? 0 : 1);
        break;
    case ScriptOp::ToBoolean:
        after -= 4;
        VM_Store<int32_t>(after, truth ? 1 : 0);
        break;
    }
    ReleaseValue(&converted);
    return after;
}

// The decoded source of a typed conversion.
struct ConvSource {
    // Selects which field below is valid. A raw bool shares int32 with the int type, and only this
    // tells the two apart.
    int32_t type = VM_T_DOUBLE;
    double real = 0.0;
    float single = 0.0f;
    int32_t int32 = 0;
    int64_t int64 = 0;
    // One reference that the conversion must either move into the result or release. Whoever moves
    // it sets this to null, so that the release at the end of TypedConv does not drop it a second
    // time.
    RefString* string = nullptr;
};

// Declared apart from its definition because GCC does not accept the attribute on a definition. It
// has the compiler check the arguments against the format.
RefString* NewNumberText(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* NewNumberText(const char* format, ...)
{
    // Ample for the formats used here: the longest %lld text is 20 characters, and %g prints six
    // significant digits.
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return new RefString(text);
}

const char* TextOf(const RefString* holder)
{
    return holder && holder->text ? holder->text : "";
}

double SourceReal(const ConvSource& s)
{
    switch (s.type) {
    case VM_T_DOUBLE:
        return s.real;
    case VM_T_FLOAT:
        return s.single;
    case VM_T_INT:
        return s.int32;
    case VM_T_LONG:
        return RealOf(s.int64);
    case VM_T_BOOL:
        return s.int32 != 0 ? 1.0 : 0.0;
    default: {
        // The flag is needed for the call but not read: what the parser returns stands as the
        // result.
        bool failed = false;
        return VM_StringToReal(TextOf(s.string), true, &failed);
    }
    }
}

int64_t SourceInt64(const ConvSource& s)
{
    switch (s.type) {
    case VM_T_DOUBLE:
        return Int64Of(s.real);
    case VM_T_FLOAT:
        return Int64Of(s.single);
    case VM_T_INT:
        return s.int32;
    case VM_T_LONG:
        return s.int64;
    case VM_T_BOOL:
        return s.int32 != 0 ? 1 : 0;
    default: {
        bool failed = false;
        return VM_StringToInt64(TextOf(s.string), true, &failed);
    }
    }
}

// Double and float go straight to 32 bits. The others go through SourceInt64 and keep the low 32
// bits, so the long 4294967297 (2^32 + 1) becomes 1.
int32_t SourceInt32(const ConvSource& s)
{
    switch (s.type) {
    case VM_T_DOUBLE:
        return DoubleToInt32Trunc(s.real);
    case VM_T_FLOAT:
        return DoubleToInt32Trunc(s.single);
    default:
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(SourceInt64(s))));
    }
}

// Truth here means above a threshold, not non-zero: 0.5 and the int -1 are false, 0.6 and the int
// 1 are true. Only a raw bool slot counts any non-zero value as true.
bool SourceBool(const ConvSource& s)
{
    switch (s.type) {
    case VM_T_DOUBLE:
        return s.real > 0.5;
    case VM_T_FLOAT:
        return s.single > 0.5f;
    case VM_T_INT:
        return s.int32 > 0;
    case VM_T_LONG:
        return s.int64 > 0;
    case VM_T_BOOL:
        return s.int32 != 0;
    default: {
        bool failed = false;
        return VM_StringToBool(TextOf(s.string), true, &failed);
    }
    }
}

// The string result; a string source's holder moves into it.
RefString* SourceString(ConvSource& s)
{
    switch (s.type) {
    case VM_T_DOUBLE:
        // %g keeps six significant digits: 1234567.0 becomes "1.23457e+06".
        return NewNumberText("%g", s.real);
    case VM_T_FLOAT:
        return NewNumberText("%g", static_cast<double>(s.single));
    case VM_T_INT:
        return NewNumberText("%d", s.int32);
    case VM_T_LONG:
        return NewNumberText("%lld", static_cast<long long>(s.int64));
    case VM_T_BOOL:
        return new RefString(s.int32 != 0 ? "true" : "false");
    default: {
        RefString* holder = s.string;
        // The reference now belongs to the caller; left here, it would be released again at the
        // end of TypedConv.
        s.string = nullptr;
        return holder;
    }
    }
}

// Builds the 16-byte value for a variable target. A long keeps its own kind because a double could
// not hold all 64 bits, while int and float become plain numbers, which hold them exactly.
ScriptValue SourceVariable(ConvSource& s)
{
    switch (s.type) {
    case VM_T_LONG: {
        ScriptValue value = NumberValue(0.0, VALUE_INT64);
        value.v64 = s.int64;
        return value;
    }
    case VM_T_BOOL:
        return NumberValue(s.int32 != 0 ? 1.0 : 0.0, VALUE_BOOL);
    case VM_T_STRING: {
        ScriptValue value = NumberValue(0.0, VALUE_STRING);
        // The source's reference moves into the value, so the count stays the same.
        value.str = s.string;
        s.string = nullptr;
        return value;
    }
    default:
        return NumberValue(SourceReal(s));
    }
}

bool IsConvType(int32_t type)
{
    // Rests on the type codes lying in one run from VM_T_DOUBLE to VM_T_STRING; a code placed
    // between them would count as convertible.
    return type >= VM_T_DOUBLE && type <= VM_T_STRING;
}

// Writes the conversion of s to target at the result slot.
void StoreConverted(uint8_t* at, int32_t target, ConvSource& s)
{
    // Each store writes as many bytes as the C++ type it is given, which has to match the size the
    // caller used to place the slot. That is why a bool is stored as an int32_t.
    switch (target) {
    case VM_T_DOUBLE:
        VM_Store(at, SourceReal(s));
        break;
    case VM_T_FLOAT:
        VM_Store(at, static_cast<float>(SourceReal(s)));
        break;
    case VM_T_INT:
        VM_Store(at, SourceInt32(s));
        break;
    case VM_T_LONG:
        VM_Store(at, SourceInt64(s));
        break;
    case VM_T_BOOL:
        VM_Store<int32_t>(at, SourceBool(s) ? 1 : 0);
        break;
    case VM_T_STRING:
        VM_Store(at, SourceString(s));
        break;
    case VM_T_VAR:
        VM_Store(at, SourceVariable(s));
        break;
    default:
        break;
    }
}

// A result slot of a failed conversion holds zero of its type. A run the error
// stopped never reads it, and its end releases only the slots proved before the
// conversion: a string made there would be lost.
void StoreZero(uint8_t* at, int32_t target, const VMRegisters* frame)
{
    if (target == VM_T_STRING) {
        VM_Store<RefString*>(at, frame->stopped ? nullptr : new RefString("0"));
        return;
    }
    if (target == VM_T_VAR) {
        VM_Store(at, NumberValue(0.0));
        return;
    }
    // A type to which the table gives no size writes nothing.
    const int32_t size = VMTypeSize(target);
    if (size > 0)
        std::memset(at, 0, static_cast<size_t>(size));
}

// The fallback for a variable the table refuses while errors are caught.
void StoreFromVariable(uint8_t* at, int32_t target, const ScriptValue& value, VMRegisters* frame)
{
    // Once the run has stopped nothing reads the result, so the getters, which could raise further
    // errors, are not called.
    if (frame->stopped) {
        StoreZero(at, target, frame);
        return;
    }
    switch (target) {
    case VM_T_DOUBLE:
        // The getters take an argument array and an index; the single value is passed as an array
        // of one.
        VM_Store(at, ArgAsReal(&value, 0));
        break;
    case VM_T_FLOAT:
        VM_Store(at, ArgAsFloat(&value, 0));
        break;
    case VM_T_INT:
        VM_Store(at, ArgAsInt32(&value, 0));
        break;
    case VM_T_LONG:
        VM_Store(at, ArgAsInt64(&value, 0));
        break;
    case VM_T_BOOL:
        VM_Store<int32_t>(at, ArgAsBool(&value, 0) ? 1 : 0);
        break;
    case VM_T_STRING: {
        int32_t capacity = 16;
        char* start = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
        char* position = start;
        *position = '\0';
        // Receives the addresses of all three so that it can grow the buffer, which may move it.
        // From here on only start is valid for reading and freeing.
        ValueToText(&position, &start, &capacity, &value);
        VM_Store(at, new RefString(start));
        MEM_FREE(start);
        break;
    }
    // A variable target ends here: a refused kind has no fallback as a variable, so a second error
    // is raised and the slot becomes the number 0.
    default:
        RaiseVMError(frame, "DoConv :: Execution Error");
        StoreZero(at, target, frame);
        break;
    }
}

// Reads a variable source; false after the report when its kind is refused.
bool ReadVariableSource(const ScriptValue& value, int32_t target, ConvSource& s, VMRegisters* frame)
{
    switch (ValueKindOf(&value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // A bool variable is read as its double, so converted to a string it gives "1", while a
        // raw bool slot gives "true".
        s.type = VM_T_DOUBLE;
        s.real = value.real;
        return true;
    case VALUE_STRING:
        s.type = VM_T_STRING;
        // The pointer is only borrowed here; TypedConv takes a reference of its own before it
        // releases the variable.
        s.string = value.str;
        return true;
    case VALUE_INT32:
        s.type = VM_T_INT;
        s.int32 = value.v32;
        return true;
    case VALUE_INT64:
        s.type = VM_T_LONG;
        s.int64 = value.v64;
        return true;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // Undefined and null are accepted for a bool target alone; with any other target they are
        // reported.
        if (target == VM_T_BOOL) {
            s.type = VM_T_BOOL;
            s.int32 = value.v32;
            return true;
        }
        RaiseVMError(frame, "DoConv :1: illegal undefined/null use");
        return false;
    case VALUE_ARRAY:
        RaiseVMError(frame, "DoConv :1: illegal array use");
        return false;
    case VALUE_PTR:
        RaiseVMError(frame, "DoConv :1: illegal pointer use");
        return false;
    default:
        RaiseVMError(frame, "DoConv :1: Malformed variable");
        return false;
    }
}

// Reads the source slot into s, then writes the result so that it ends where the source ended. Int
// to variable puts it at sp + 4 - 16 = sp - 12, variable to int at sp + 16 - 4 = sp + 12. Apart
// from the unset variable, every path uses up the operand and leaves a result slot, even after an
// error.
uint8_t* TypedConv(uint32_t word, uint8_t* sp, VMRegisters* frame)
{
    const int32_t source = VM_FirstType(word);
    const int32_t target = VM_SecondType(word);
    uint8_t* after = sp + VMTypeSize(source);
    if (source == VM_T_VAR && (VM_Load<ScriptValue>(sp).kind & kValueKindMask) == VALUE_UNSET) {
        RaiseVMError(frame, "DoConv :1: Could not find variable");
        // The operand stays on the stack and sp does not move.
        return sp;
    }
    const int32_t targetSize = IsConvType(target) ? VMTypeSize(target) : 0;
    ConvSource s;
    // Kept apart from s because it owns its payload until one of the releases below, whichever
    // path is taken.
    ScriptValue variable{};
    bool fromVariable = false;
    switch (source) {
    case VM_T_DOUBLE:
        s.type = source;
        s.real = VM_Load<double>(sp);
        break;
    case VM_T_FLOAT:
        s.type = source;
        s.single = VM_Load<float>(sp);
        break;
    case VM_T_INT:
    case VM_T_BOOL:
        s.type = source;
        s.int32 = VM_Load<int32_t>(sp);
        break;
    case VM_T_LONG:
        s.type = source;
        s.int64 = VM_Load<int64_t>(sp);
        break;
    case VM_T_STRING:
        s.type = source;
        s.string = VM_Load<RefString*>(sp);
        break;
    case VM_T_VAR:
        variable = VM_Load<ScriptValue>(sp);
        fromVariable = true;
        break;
    default:
        break;
    }
    // The result may overlap the source's bytes, which is why the switch above has copied them out
    // before anything is written.
    uint8_t* at = after - targetSize;
    if (!IsConvType(source) || !IsConvType(target)) {
        RaiseVMError(frame, "DoConv :: Execution Error");
        // The operand leaves the stack on this path too, so what it held has to be released here.
        if (fromVariable)
            ReleaseValue(&variable);
        else if (source == VM_T_STRING)
            ReleaseRefString(s.string);
        StoreZero(at, target, frame);
        return at;
    }
    if (fromVariable && !ReadVariableSource(variable, target, s, frame)) {
        // The fallback still reads the variable, so the release comes after it.
        StoreFromVariable(at, target, variable, frame);
        ReleaseValue(&variable);
        return at;
    }
    // A variable's string stays owned by the variable unless it moves to the result.
    if (fromVariable && s.type == VM_T_STRING && s.string)
        s.string->IncRef();
    // A string has its extra reference by now, so it outlives the variable. From here s owns one
    // reference, just as it does for a raw string slot.
    if (fromVariable)
        ReleaseValue(&variable);
    StoreConverted(at, target, s);
    // Still set only if the target did not take the string, as in string to double; the reference
    // is then dropped here.
    if (s.type == VM_T_STRING)
        ReleaseRefString(s.string);
    return at;
}

} // namespace

// The mode field chooses between the script rules (1 for minus, 2 for plus) and the typed forms,
// where the first type chooses the width. Typed results replace the operand in place, except that
// a string slot grows into a variable and sp moves down by 8.
VM_HANDLER(DoNeg)
{
    (void)operand;
    switch (VM_ModeField(word)) {
    case 1:
        return ScriptUnary(ScriptOp::Negate, word, sp, "could not find lhs variable in unary-",
                           "Unary - could not convert expr to a number");
    case 2:
        return ScriptUnary(ScriptOp::Plus, word, sp, "could not find lhs variable in unary - #2",
                           "Unary - could not convert expr to a number");
    default:
        break;
    }
    switch (VM_FirstType(word)) {
    case VM_T_DOUBLE:
        // Flips the sign on the raw bits, so the slot is never loaded as a double.
        VM_Store(sp, VM_Load<uint64_t>(sp) ^ kSignBit);
        return sp;
    case VM_T_FLOAT:
        VM_Store(sp, VM_Load<uint32_t>(sp) ^ kFloatSignBit);
        return sp;
    // Int and bool share the 32-bit wrap-around negation: a bool slot of 1 becomes -1.
    case VM_T_INT:
    case VM_T_BOOL:
        VM_Store(sp, 0u - VM_Load<uint32_t>(sp));
        return sp;
    case VM_T_LONG:
        VM_Store(sp, 0ull - VM_Load<uint64_t>(sp));
        return sp;
    case VM_T_VAR:
        return NegVariable(sp, frame);
    case VM_T_STRING: {
        double x = 0.0;
        // The text has to be parsed before StringSlotToNumber releases the string.
        const bool read = StringNumber(VM_Load<RefString*>(sp), kNegString, frame, &x);
        return StringSlotToNumber(sp, read ? -x : 0.0);
    }
    default:
        return sp;
    }
}

// Mode 1 is the script's logical not, mode 2 its bitwise not. In the typed forms the operand's
// type decides: a raw bool is inverted logically, everything else bit by bit.
VM_HANDLER(DoNot)
{
    (void)operand;
    switch (VM_ModeField(word)) {
    case 1:
        // No type error is passed because the truth test returns no status that could fail.
        return ScriptUnary(ScriptOp::LogicalNot, word, sp, "could not find lhs variable in logical not", nullptr);
    case 2:
        return ScriptUnary(ScriptOp::BitwiseNot, word, sp, "could not find lhs variable in binary not",
                           "Unary ~ could not convert expr to a number");
    default:
        break;
    }
    switch (VM_FirstType(word)) {
    case VM_T_DOUBLE:
        VM_Store(sp, RealOf(~Int64Of(VM_Load<double>(sp))));
        return sp;
    case VM_T_FLOAT:
        // A float goes through 32 bits where a double goes through 64: 2.0f becomes ~2 = -3,
        // stored as -3.0f.
        VM_Store(sp, static_cast<float>(~DoubleToInt32Trunc(VM_Load<float>(sp))));
        return sp;
    case VM_T_INT:
        VM_Store(sp, ~VM_Load<uint32_t>(sp));
        return sp;
    case VM_T_LONG:
        VM_Store(sp, ~VM_Load<uint64_t>(sp));
        return sp;
    case VM_T_BOOL:
        // Any non-zero slot becomes 0; a bitwise complement of 1 would give -2, which still counts
        // as true.
        VM_Store<int32_t>(sp, VM_Load<int32_t>(sp) == 0 ? 1 : 0);
        return sp;
    case VM_T_VAR:
        return NotVariable(sp, frame);
    case VM_T_STRING: {
        double x = 0.0;
        const bool read = StringNumber(VM_Load<RefString*>(sp), kNotString, frame, &x);
        return StringSlotToNumber(sp, read ? RealOf(~Int64Of(x)) : 0.0);
    }
    default:
        return sp;
    }
}

// Modes are tested as bits here, with bit 0 first, so a mode of 3 converts to a bool. DoNeg and
// DoNot compare the whole field and would send 3 to their typed forms.
VM_HANDLER(DoConv)
{
    (void)operand;
    const int32_t mode = VM_ModeField(word);
    if (mode & 1)
        return ScriptUnary(ScriptOp::ToBoolean, word, sp, "could not find lhs variable on conv", nullptr);
    if (mode & 2)
        return ScriptUnary(ScriptOp::ToNumber, word, sp, "could not find lhs variable on conv",
                           "DoConv - could not convert expr to a number");
    return TypedConv(word, sp, frame);
}

// conv.v.i and conv.v.b of a variable holding a number or a bool, and conv.d.v, in
// their typed mode: what TypedConv gives those sources, without its decoding;
// anything else goes to DoConv.
VM_HANDLER(DoConvNumberToInt)
{
    const uint32_t kind = VM_Load<uint32_t>(sp + offsetof(ScriptValue, kind)) & kValueKindMask;
    // In the type byte the low four bits are the source and the high four the target. The kind
    // test also keeps out values that own a payload, so the fast path has nothing to release.
    if (VM_TypeByte(word) != (VM_T_INT << 4 | VM_T_VAR) || VM_ModeField(word) != 0 ||
        (kind != VALUE_NUMBER && kind != VALUE_BOOL)) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    // The int takes the last 4 of the value's 16 bytes, at sp + 12, the place TypedConv would give
    // it.
    uint8_t* at = sp + kValueSlot - 4;
    VM_Store<int32_t>(at, DoubleToInt32Trunc(VM_Load<double>(sp + offsetof(ScriptValue, real))));
    return at;
}

// Matches the path through ReadVariableSource and SourceBool, so its threshold must stay equal to
// the one there: 0.5 gives 0 and 0.6 gives 1.
VM_HANDLER(DoConvNumberToBool)
{
    const uint32_t kind = VM_Load<uint32_t>(sp + offsetof(ScriptValue, kind)) & kValueKindMask;
    if (VM_TypeByte(word) != (VM_T_BOOL << 4 | VM_T_VAR) || VM_ModeField(word) != 0 ||
        (kind != VALUE_NUMBER && kind != VALUE_BOOL)) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    uint8_t* at = sp + kValueSlot - 4;
    VM_Store<int32_t>(at, VM_Load<double>(sp + offsetof(ScriptValue, real)) > 0.5 ? 1 : 0);
    return at;
}

VM_HANDLER(DoConvDoubleToVar)
{
    // A raw double slot has no kind to test, so the type byte and the mode decide alone.
    if (VM_TypeByte(word) != (VM_T_VAR << 4 | VM_T_DOUBLE) || VM_ModeField(word) != 0) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    uint8_t* at = sp + 8 - kValueSlot;
    // The double is read before the store begins; the 16-byte value starts at sp - 8 and covers
    // the 8 bytes it came from.
    VM_Store(at, NumberValue(VM_Load<double>(sp)));
    return at;
}
