// The global object's values and functions, and the built-ins object behind it:
// every engine built-in function, named constant and global built-in variable,
// reached by scripts as kz and as the outermost scope.
#include "JSIntrinsics.h"

#include "BuiltinVariables.h"
#include "CodeConstant.h"
#include "CodeFunction.h"
#include "GarbageCollector.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSNativeObjects.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "JSSupport.h"
#include "ObjectAlloc.h"
#include "ScriptConvert.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Finishes the global object and chains a second object behind it as the next scope, filled from
// the engine's tables of functions, constants and variables. JS_Global_Init does this in one pass
// and needs the global object and JSPrototypes.object to exist; without a global object it does
// nothing and JSBuiltinsObject stays null. The number parsers registered here share the same
// opening: NaN goes into the result, the first argument becomes text, and leading space is
// skipped.
QZObjectBase* JSBuiltinsObject = nullptr;

namespace {

// Not the vertical tab: a text that starts with one reads as no number.
bool IsLeadingSpace(char c)
{
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// Stops at the terminator as well, because zero is not among the accepted characters.
const char* SkipSpace(const char* p)
{
    while (IsLeadingSpace(*p))
        ++p;
    return p;
}

// The first argument's text into text (storage the caller releases); false when
// the function must end (an exception is pending or thrown here).
bool TextArgument(ScriptValue* arguments, ScriptValue* text, const char* refusal)
{
    // The failure path releases text whatever the conversion did, so it must start in a defined
    // state.
    SetUnset(text);
    // A toString that throws outside the interpreter still answers a value.
    const int32_t status = F_JS_ToString(text, &arguments[0]);
    if (status == kConvertDone && !JSException.pending)
        return true;
    ReleaseValue(text);
    if (status == kConvertFailed && !JSException.pending)
        JS_ThrowTypeError(refusal);
    return false;
}

// Wrapping 32-bit steps: the digits of a long text fold into a 32-bit number.
int32_t WrapMulAdd(int32_t value, int32_t factor, int32_t add)
{
    // Signed overflow is undefined in C++, so the arithmetic is done unsigned, where it wraps. The
    // decimal text 4294967297, which is 2^32 + 1, therefore folds to 1.
    return static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(factor) +
                                static_cast<uint32_t>(add));
}

// False when converting the radix threw.
bool ReadRadix(int32_t count, ScriptValue* arguments, int32_t* radix)
{
    *radix = 0;
    // A radix of 0 tells ParseInt that none was given.
    if (count < 2)
        return true;
    ScriptValue number;
    SetReal(&number, 0);
    if (F_JS_ToInt32(&number, &arguments[1]) == kConvertPending || JSException.pending)
        return false;
    *radix = static_cast<int32_t>(number.real);
    return true;
}

void ParseInt(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // NaN goes in first, so each exit that finds no number, or ends with an exception, needs no
    // code of its own.
    SetRuntimeNaN(result);
    ScriptValue text;
    if (count < 1 || !TextArgument(arguments, &text, "parseInt expects a string as the first argument"))
        return;
    const char* p = SkipSpace(ValueStringOrEmpty(&text));
    int32_t sign = 1;
    if (*p == '-')
        sign = -1;
    // One sign at most is consumed. In "-+5" the plus is left in place, is no digit, and the
    // result stays NaN.
    if (*p == '-' || *p == '+')
        ++p;
    int32_t given = 0;
    // The radix is converted after the text, so a script sees the two conversions in argument
    // order. If it throws, the digits are skipped but text is still released at the end.
    const bool converted = ReadRadix(count, arguments, &given);
    int32_t radix = given == 0 ? 10 : given;
    if (converted && radix >= 2 && radix <= 36) {
        // The prefix counts when the radix is 16 or was not given: "0x1F" then becomes 1 * 16 + 15
        // = 31. With an explicit radix of 10 it is not skipped, and reading ends at the x with 0.
        if ((radix == 16 || given == 0) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            radix = 16;
        }
        // At least one digit is required, so "0x" alone stays NaN. Characters after the digits are
        // ignored: "12px" gives 12.
        if (JS_IsRadixDigit(static_cast<uint8_t>(*p), radix)) {
            int32_t value = 0;
            for (; JS_IsRadixDigit(static_cast<uint8_t>(*p), radix); ++p)
                value = WrapMulAdd(value, radix, JS_DigitValue(static_cast<uint8_t>(*p), radix));
            SetReal(result, WrapMulAdd(value, sign, 0));
        }
    }
    ReleaseValue(&text);
}

void ParseFloat(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetRuntimeNaN(result);
    ScriptValue text;
    if (count < 1 || !TextArgument(arguments, &text, "parseFloat expects a string as the first argument"))
        return;
    const char* p = SkipSpace(ValueStringOrEmpty(&text));
    // strtod would skip the white space that the loop above leaves.
    if (*p && !std::isspace(static_cast<unsigned char>(*p))) {
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
        // must not linger.
        errno = 0;
        const double value = std::strtod(p, &end);
        // An overflow such as "1e999" leaves NaN in the result. ERANGE also reports underflow, and
        // there the tiny or zero value is kept.
        if (end != p && !(errno == ERANGE && std::isinf(value)))
            SetReal(result, value);
    }
    ReleaseValue(&text);
}

struct GlobalFunction {
    const char* name;
    BuiltinFunction routine;
};

// JS_Global_Init turns each row into a hidden method of the global object with a length of 0.
constexpr GlobalFunction kGlobalFunctions[] = {
    {"isNaN", &JS_isNaN},
    {"isFinite", &JS_isFinite},
    {"parseInt", &ParseInt},
    {"parseFloat", &ParseFloat},
    {"decodeURI", &JS_UnimplementedFunction},
    {"decodeURIComponent", &JS_UnimplementedFunction},
    {"encodeURI", &JS_UnimplementedFunction},
    {"encodeURIComponent", &JS_UnimplementedFunction},
};

void FillBuiltinsObject(QZObjectBase* builtins)
{
    GCContextHold owner(builtins);
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionEntry& entry = Code_Function_Entry(i);
        ScriptValue function;
        builtins->AddObject(entry.name, JS_MakeNativeFunction(&function, entry.function, entry.argumentCount),
                            kAttrEnumerable);
    }
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = Code_Constant_Name(i);
        // The name "global" is left out because JS_Global_Init defines it on the global object
        // itself.
        if (name && std::strcmp(name, "global") != 0)
            builtins->AddValue(name, Code_Constant_Value(i), kAttrEnumerable);
    }
    for (int32_t i = 0; i < BuiltinVariable_Count(); ++i) {
        const BuiltinVariableEntry* entry = BuiltinVariable_Entry(i);
        // Variables become accessors, so a script's read or write goes through the entry's getter
        // or setter at that moment instead of seeing a value copied at start-up.
        if (entry && JS_IsGlobalBuiltinVariable(entry->name))
            builtins->AddObject(entry->name, JS_MakeBuiltinAccessor(entry->getter, entry->setter), kAttrEnumerable);
    }
}

} // namespace

void JS_Global_Init()
{
    QZObjectBase* global = g_GlobalObject;
    if (!global)
        return;
    ScriptValue value;
    SetUndefined(&value);
    global->AddValue("undefined", &value, 0);
    SetRuntimeNaN(&value);
    global->AddValue("NaN", &value, 0);
    global->AddReal("Infinity", INFINITY, 0);
    for (const GlobalFunction& row : kGlobalFunctions)
        JS_DefineNativeMethod(global, row.name, row.routine, 0, kAttrHidden);

    // Uses the prototype made by the Object step, which therefore has to run earlier.
    JS_SetPrototype(global, JSPrototypes.object);
    global->className = "Object";
    global->flags |= kObjectFlagExtensible;
    JS_SetDefaultHooks(global);

    MakeObjectValue(&value);
    QZObjectBase* builtins = value.obj;
    JS_SetPrototype(builtins, JSPrototypes.object);
    builtins->className = "Object";
    JSBuiltinsObject = builtins;
    FillBuiltinsObject(builtins);
    global->AddObject("kz", builtins, kAttrEnumerable);
    global->AddObject("global", global, kAttrEnumerable);
    // A name not found on the global object is looked up among the built-ins next, and the chain
    // ends there.
    global->scopeNext = builtins;
    builtins->scopeNext = nullptr;
}
