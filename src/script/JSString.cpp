// String objects, the String constructor with fromCharCode, and the methods of
// String.prototype that index by UTF-16 units or work code point by code point.
// The pattern methods are in JSStringPatterns.cpp.
#include "JSString.h"

#include "CodeVariable.h"
#include "DoubleToInteger.h"
#include "JSCaseMapping.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSIntrinsics.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "JSUtf16.h"
#include "JSWhiteSpace.h"
#include "RefString.h"
#include "ScriptConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The one-unit strings index reads answer: a read hands out a value without a
// reference of its own, so the string has to outlive the read. There are only
// 65536 of them; each is made on first use and kept until the runtime stops.
RefString* g_unitStrings[0x10000] = {};

// Writes one code point as one to four bytes of UTF-8: 0x20AC becomes E2 82 AC. A lone surrogate
// is not refused but takes the three-byte form, 0xD800 becoming ED A0 80, which is how unpaired
// units survive in a text.
void AppendCodePoint(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 7));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Units joined into code points: a high surrogate before a low one makes a pair,
// a high surrogate before anything else vanishes, and a last high surrogate or a
// lone low one stays as itself.
std::string UnitsToUTF8(const char16_t* units, size_t n)
{
    std::string out;
    // Three bytes per unit is the most that can be needed: a single unit takes up to three, and a
    // pair takes four for its two units.
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const uint32_t next = units[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
                // of i keeps the low half from being written a second time.
                AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
            }
            // Reached by a joined pair and by a high surrogate without its low half. The latter
            // writes nothing, and the unit after it is looked at afresh in the next round.
            continue;
        }
        AppendCodePoint(out, u);
    }
    return out;
}

// The one-unit string of a unit, shared (no reference taken for the caller).
RefString* UnitString(uint32_t unit)
{
    // A reference to the table's slot, so that the string made below is stored for later reads.
    // The mask keeps the index inside the table.
    RefString*& holder = g_unitStrings[unit & 0xFFFF];
    if (!holder) {
        const char16_t u = static_cast<char16_t>(unit);
        // With a single unit there is no next one to look at, so even a high surrogate is kept as
        // itself and gets a string of its own.
        holder = new RefString(UnitsToUTF8(&u, 1).c_str());
    }
    return holder;
}

// The value borrows the table's reference. Whoever receives it must not release it as its own, or
// the shared string would be freed under other readers.
void SetUnitString(ScriptValue* out, uint32_t unit, uint32_t attributes)
{
    out->str = UnitString(unit);
    out->flags = attributes;
    out->kind = VALUE_STRING;
}

// A position by ToInteger, held to 32 bits: an infinity or a number past the
// range stands at the range's end rather than wrapping to its other end.
bool PositionOf(const ScriptValue* value, int32_t* position)
{
    // The conversion may throw, and then the number means nothing: callers have to stop on false.
    // The range is checked before the cast because casting a double that does not fit is
    // undefined; 1e10 becomes 2147483647.
    const double x = F_JS_ToInteger(value);
    if (JSException.pending)
        return false;
    *position = x <= -2147483648.0 ? INT32_MIN : x >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(x);
    return true;
}

// The prototype's class name is "[[String]]", so it does not count as a String object here.
bool IsStringObject(const QZObjectBase* object)
{
    return object && object->className && std::strcmp(object->className, "String") == 0;
}

// Gives the UTF-16 form that MakeStringObject stored, or null when the slot holds no owned
// pointer. The object keeps ownership, so the result is not to be deleted or kept beyond the
// object.
const C_UTF16String* UnitsOf(QZObjectBase* object)
{
    ScriptValue twin;
    JS_Object_GetOwnProperty(object, &twin, "[[PrimitiveValue_UTF16]]");
    if (ValueKindOf(&twin) != VALUE_PTR || !(twin.flags & kValueFlagOwned))
        return nullptr;
    return static_cast<const C_UTF16String*>(twin.owned);
}

// Holds the texts a method converted and releases them on every way out.
struct Texts {
    // Both start as undefined, so the destructor can release them even when a method returns
    // before filling them. A Texts should not be copied, since both copies would release the same
    // strings.
    ScriptValue values[2];
    Texts()
    {
        SetUndefined(&values[0]);
        SetUndefined(&values[1]);
    }
    ~Texts()
    {
        ReleaseValue(&values[0]);
        ReleaseValue(&values[1]);
    }
    const char* Text(int i) const { return ValueStringOrEmpty(&values[i]); }
};

void SetText(ScriptValue* result, const std::string& text)
{
    JS_MakeStringOfBytes(result, text);
}

// ---- the constructor ----

void StringCall(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The plain call String(x), which gives a primitive; new String(x) goes to String_Construct.
    // No argument or an unset one gives the empty text.
    if (count == 0 || IsUnsetValue(&arguments[0])) {
        MakeStringValue(result, "");
        return;
    }
    ScriptValue text;
    // The string's reference moves into result, which is why text is not released here.
    if (JS_TextOf(&arguments[0], &text))
        *result = text;
}

void StringFromCharCode(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // At least one unit is allocated, so a call without arguments also has a buffer; n then stays
    // 0 and the result is the empty text.
    std::unique_ptr<char16_t[]> units(new char16_t[count > 0 ? count : 1]);
    size_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue number;
        SetReal(&number, 0);
        const int32_t status = F_JS_ToNumber(&number, &arguments[i]);
        if (JSException.pending)
            return;
        const double x = number.real;
        uint32_t unit = 0;
        // Takes the number modulo 65536, going through 64 bits so that larger and negative numbers
        // wrap: 65601 is 0x10041 and gives 0x41, "A", while -1 gives 0xFFFF. NaN, infinities and
        // failed conversions stay 0 and end the text, so the codes 65, 0, 66 give "A".
        if (status == kConvertDone && std::isfinite(x) && x != 0)
            unit = static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Trunc(x)) & 0xFFFF);
        // The text ends at its terminator.
        if (unit == 0)
            break;
        units[n++] = static_cast<char16_t>(unit);
    }
    SetText(result, UnitsToUTF8(units.get(), n));
}

// ---- the methods ----

void StringToString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!IsStringObject(object)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ScriptValue primitive;
    JS_Object_GetOwnProperty(object, &primitive, "[[PrimitiveValue]]");
    if (ValueKindOf(&primitive) != VALUE_STRING) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The value read belongs to the object, so result gets a copy. The flags are cleared because
    // on a property's value they carry its attributes, which mean nothing on a plain result.
    CopyValue(result, &primitive);
    result->flags = 0;
}

void StringCharAt(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    Texts texts;
    int32_t position = 0;
    if (!JS_ThisText(self, &texts.values[0]) ||
        !PositionOf(JS_ArgumentOrUndefined(count, arguments, 0), &position))
        return;
    // A negative position is answered here, without asking UTF8_UnitAt; 0 stands for no unit and
    // becomes the empty string.
    const uint32_t unit = position < 0 ? 0 : UTF8_UnitAt(&texts.values[0], position);
    if (unit == 0)
        MakeStringValue(result, "");
    else
        AssignRefStringCopy(result, UnitString(unit));
}

void StringCharCodeAt(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    Texts texts;
    int32_t position = 0;
    if (!JS_ThisText(self, &texts.values[0]) ||
        !PositionOf(JS_ArgumentOrUndefined(count, arguments, 0), &position))
        return;
    SetReal(result, position < 0 ? 0 : UTF8_UnitAt(&texts.values[0], position));
}

void StringConcat(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    Texts texts;
    if (!JS_ThisText(self, &texts.values[0]))
        return;
    std::string out = texts.Text(0);
    for (int32_t i = 0; i < count; ++i) {
        // values[1] serves one argument after another. JS_TextOf overwrites its target without
        // releasing it, so the previous text has to go first or it would leak.
        ReleaseValue(&texts.values[1]);
        if (!JS_TextOf(&arguments[i], &texts.values[1]))
            return;
        out += texts.Text(1);
    }
    SetText(result, out);
}

// this and the first argument as UTF-16.
bool UnitForms(CInstance* self, int32_t count, ScriptValue* arguments, std::unique_ptr<C_UTF16String>* s,
               std::unique_ptr<C_UTF16String>* t)
{
    // this is converted before the argument, so its exception comes first. On false an exception
    // is pending and both pointers are still empty. The UTF-16 forms are built from the texts,
    // which are released on return.
    Texts texts;
    if (!JS_ThisText(self, &texts.values[0]) ||
        !JS_TextOf(JS_ArgumentOrUndefined(count, arguments, 0), &texts.values[1]))
        return false;
    s->reset(new C_UTF16String(texts.Text(0)));
    t->reset(new C_UTF16String(texts.Text(1)));
    return true;
}

void StringIndexOf(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::unique_ptr<C_UTF16String> s;
    std::unique_ptr<C_UTF16String> t;
    if (!UnitForms(self, count, arguments, &s, &t))
        return;
    int32_t start = 0;
    if (count >= 2 && !PositionOf(&arguments[1], &start))
        return;
    // Holding the start to the text makes an empty search string answer within it: in "abc",
    // looking for "" from 10 gives 3.
    start = start < 0 ? 0 : start > s->length ? s->length : start;
    SetReal(result, t->length == 0 ? start : s->IndexOf(*t, start));
}

void StringLastIndexOf(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::unique_ptr<C_UTF16String> s;
    std::unique_ptr<C_UTF16String> t;
    if (!UnitForms(self, count, arguments, &s, &t))
        return;
    int32_t position = s->length;
    if (count >= 2 && !PositionOf(&arguments[1], &position))
        return;
    // A negative start finds nothing: it is not raised to 0.
    const int64_t start = std::min<int64_t>(position, static_cast<int64_t>(s->length) - t->length);
    double found = -1;
    // Walks down from the last place where the search string still fits, so the comparison stays
    // inside the text. For "an" in "banana" the start is 6 - 2 = 4; "na" stands there, and 3
    // matches. A search string longer than the text makes the start negative, and the loop does
    // not run.
    for (int64_t p = start; p >= 0; --p) {
        if (t->length == 0 ||
            std::memcmp(s->units + p, t->units, static_cast<size_t>(t->length) * sizeof(char16_t)) == 0) {
            found = static_cast<double>(p);
            break;
        }
    }
    SetReal(result, found);
}

void StringLocaleCompare(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    Texts texts;
    if (!JS_ThisText(self, &texts.values[0]) ||
        !JS_TextOf(JS_ArgumentOrUndefined(count, arguments, 0), &texts.values[1]))
        return;
    // Compares bytes, which for UTF-8 is the order of the code points and takes no account of a
    // locale. strcmp promises no more than a sign, so it is brought to -1, 0 or 1.
    const int order = std::strcmp(texts.Text(0), texts.Text(1));
    SetReal(result, order < 0 ? -1 : order > 0 ? 1 : 0);
}

// The unit range [from, to) of this as a string, for slice and substring.
template <typename Range>
void UnitRange(ScriptValue* result, CInstance* self, int32_t count, ScriptValue* arguments, Range range)
{
    Texts texts;
    if (!JS_ThisText(self, &texts.values[0]))
        return;
    const C_UTF16String s(texts.Text(0));
    int32_t start = 0;
    if (!PositionOf(JS_ArgumentOrUndefined(count, arguments, 0), &start))
        return;
    // A missing or undefined end means the end of the text, not 0, so undefined must not reach
    // PositionOf.
    int32_t end = s.length;
    const ScriptValue* second = JS_ArgumentOrUndefined(count, arguments, 1);
    if (ValueKindOf(second) != VALUE_UNDEFINED && !PositionOf(second, &end))
        return;
    int64_t from = 0;
    int64_t to = 0;
    // range turns the raw positions into bounds inside 0 to length. The positions are widened to
    // 64 bits because adding the length to one near the 32-bit limit must not overflow.
    range(static_cast<int64_t>(s.length), start, end, &from, &to);
    SetUndefined(result);
    // Bounds the wrong way round give a length of 0 and so the empty string; slice relies on this.
    s.ToUTF8(result, static_cast<int32_t>(from), static_cast<int32_t>(to > from ? to - from : 0));
}

void StringSlice(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    // Negative positions count from the end: on "hello", -3 and -1 become 2 and 4 and give "ll".
    // Bounds are not swapped, so 3 and 1 give the empty string.
    UnitRange(result, self, count, arguments, [](int64_t n, int64_t s, int64_t e, int64_t* from, int64_t* to) {
        *from = s < 0 ? std::max<int64_t>(n + s, 0) : std::min(s, n);
        *to = e < 0 ? std::max<int64_t>(n + e, 0) : std::min(e, n);
    });
}

void StringSubstring(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    // Negative positions become 0, and bounds the wrong way round are swapped: on "hello", 3 and 1
    // give "el", as 1 and 3 do.
    UnitRange(result, self, count, arguments, [](int64_t n, int64_t s, int64_t e, int64_t* from, int64_t* to) {
        s = std::clamp<int64_t>(s, 0, n);
        e = std::clamp<int64_t>(e, 0, n);
        *from = std::min(s, e);
        *to = std::max(s, e);
    });
}

// The text code point by code point through a mapping; the result is built on
// the heap, since a text may be as long as memory allows.
template <typename Map>
void MapCodePoints(ScriptValue* result, CInstance* self, Map map)
{
    Texts texts;
    if (!JS_ThisText(self, &texts.values[0]))
        return;
    const char* text = texts.Text(0);
    std::string out;
    // The 16 bytes to spare are just a guess that saves a reallocation; a mapped code point may
    // take more bytes than the original, and the string then grows.
    out.reserve(std::strlen(text) + 16);
    while (*text) {
        int length = 0;
        const uint32_t c = JS_ReadCodePoint(text, &length);
        text += length;
        // map gives one code point for one, so the number of code points stays the same even where
        // the number of bytes changes.
        AppendCodePoint(out, map(c));
    }
    SetText(result, out);
}

void StringToLowerCase(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    MapCodePoints(result, self, &JS_ToLowerCodePoint);
}

void StringToUpperCase(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    MapCodePoints(result, self, &JS_ToUpperCodePoint);
}

bool IsTrimSpace(uint32_t c)
{
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 160 || c == 0x2028 || c == 0x2029;
}

void StringTrim(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    Texts texts;
    if (!JS_ThisText(self, &texts.values[0]))
        return;
    const char* text = texts.Text(0);
    std::string out;
    // The length of out up to the last character that is not a space. Inner spaces are written
    // because more text may follow, and those at the end are cut afterwards: for "  a b  " out
    // grows to "a b  " while kept stays 3. A text of spaces leaves both empty.
    size_t kept = 0;
    bool started = false;
    while (*text) {
        int length = 0;
        const uint32_t c = JS_ReadCodePoint(text, &length);
        text += length;
        const bool space = IsTrimSpace(c);
        if (!started && space)
            continue;
        started = true;
        AppendCodePoint(out, c);
        if (!space)
            kept = out.size();
    }
    out.resize(kept);
    SetText(result, out);
}

// length is the argument count the method declares at registration; the routine itself goes by the
// count it is called with.
struct MethodRow {
    const char* name;
    BuiltinFunction routine;
    int32_t length;
};

// toString and valueOf share a routine, as both hand back the primitive text. The rows for match,
// replace, search and split point to the pattern methods.
constexpr MethodRow kPrototypeMethods[] = {
    {"toString", &StringToString, 0},
    {"valueOf", &StringToString, 0},
    {"charAt", &StringCharAt, 1},
    {"charCodeAt", &StringCharCodeAt, 1},
    {"concat", &StringConcat, 1},
    {"indexOf", &StringIndexOf, 1},
    {"lastIndexOf", &StringLastIndexOf, 1},
    {"localeCompare", &StringLocaleCompare, 1},
    {"match", &String_match, 1},
    {"replace", &String_replace, 2},
    {"search", &String_search, 1},
    {"slice", &StringSlice, 2},
    {"split", &String_split, 2},
    {"substring", &StringSubstring, 2},
    {"toLowerCase", &StringToLowerCase, 0},
    {"toLocaleLowerCase", &JS_UnimplementedFunction, 0},
    {"toUpperCase", &StringToUpperCase, 0},
    {"toLocaleUpperCase", &JS_UnimplementedFunction, 0},
    {"trim", &StringTrim, 0},
};

// A String object of text into result.
void MakeStringObject(ScriptValue* result, const ScriptValue* text)
{
    JS_NewObjectValue(result);
    QZObjectBase* object = result->obj;
    JS_SetPrototype(object, JSPrototypes.string);
    object->className = "String";
    // Replaces the object's own-property lookup, so that reading an index goes through
    // JS_String_GetOwn and finds its character in the UTF-16 form stored below.
    object->getOwnProperty = &JS_String_GetOwn;
    object->AddValue("[[PrimitiveValue]]", text, 0);
    auto* units = new C_UTF16String(ValueStringOrEmpty(text));
    // Read now because units may be deleted below, while the length is still needed for the index
    // names and "length".
    const int32_t length = units->length;
    ScriptValue twin;
    twin.owned = units;
    twin.flags = kValueFlagOwned;
    twin.kind = VALUE_PTR;
    ScriptValue* cell = object->GetSlotByName("[[PrimitiveValue_UTF16]]");
    // With a slot, the object takes over units, and the owned flag marks the pointer as its to
    // free. Without one nobody else would free it, so it is deleted here.
    if (cell) {
        ReleaseValue(cell);
        *cell = twin;
    } else {
        delete units;
    }
    ScriptValue undefined;
    SetUndefined(&undefined);
    char name[16];
    // Gives the object the names "0", "1" and so on with undefined as their value;
    // JS_String_GetOwn supplies the characters when they are read.
    for (int32_t i = 0; i < length; ++i) {
        std::snprintf(name, sizeof name, "%d", i);
        object->AddValue(name, &undefined, kAttrAll);
    }
    object->AddInt("length", length, 0);
}

} // namespace

const ScriptValue* JS_ArgumentOrUndefined(int32_t count, const ScriptValue* arguments, int32_t i)
{
    // One shared constant stands for a missing argument, so callers may read through the pointer
    // but must not release or change it.
    static const ScriptValue undefined{0.0, 0, VALUE_UNDEFINED};
    return i < count && arguments ? &arguments[i] : &undefined;
}

// On true the caller owns text and has to release it. On false text is already released and an
// exception is pending, either the conversion's own or a TypeError with message, so callers simply
// return. What text held before is overwritten, not released.
bool JS_TextOf(const ScriptValue* value, ScriptValue* text, const char* message)
{
    SetUndefined(text);
    const int32_t status = F_JS_ToString(text, value);
    if (status == kConvertDone && ValueKindOf(text) == VALUE_STRING)
        return true;
    ReleaseValue(text);
    if (!JSException.pending)
        JS_ThrowTypeError(message);
    return false;
}

bool JS_ThisText(CInstance* self, ScriptValue* text)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!object) {
        SetUndefined(text);
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // this goes through the general object conversion, so the string methods built on it accept
    // objects of other classes too.
    ScriptValue value;
    SetObjectValue(&value, object);
    return JS_TextOf(&value, text);
}

void JS_MakeStringOfBytes(ScriptValue* value, const char* bytes, size_t n)
{
    auto* holder = new RefString(static_cast<int32_t>(n));
    // memcpy must not be given a null pointer even for a size of 0, and an empty text may come
    // with one.
    if (n)
        std::memcpy(holder->text, bytes, n);
    value->str = holder;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void String_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue text;
    // Decided by count alone: new String() holds the empty text, while an undefined that is passed
    // goes through the conversion.
    if (count == 0)
        MakeStringValue(&text, "");
    else if (!JS_TextOf(&arguments[0], &text, "Could not convert argument to a string in new String"))
        return;
    MakeStringObject(result, &text);
    ReleaseValue(&text);
}

void JS_String_GetOwn(QZObjectBase* object, ScriptValue* out, const char* name)
{
    JS_Object_GetOwnProperty(object, out, name);
    if (!IsAbsentValue(out))
        return;
    SetUnset(out);
    const double number = JS_StringToNumber(name);
    // Tests whether name is an index in its plain form by writing the number back as text. "1"
    // survives; "01", "-1" and "1.5" all come back as "1" and differ, and a name that is no number
    // comes back as "0". Those names leave out unset.
    const double index = std::isnan(number) ? 0 : std::trunc(number);
    char text[kNumberTextSize];
    JS_NumberToText(std::fabs(index), text);
    if (std::strcmp(text, name) != 0)
        return;
    const C_UTF16String* units = UnitsOf(object);
    // The comparison is made on the double, before the cast, so a huge index cannot overflow the
    // 32-bit integer. An index past the end answers undefined, unlike a name that is no index.
    if (units && index < units->length)
        SetUnitString(out, units->units[static_cast<int32_t>(index)], kAttrEnumerable);
    else
        SetUndefined(out);
}

void JS_String_Init()
{
    QZObjectBase* prototype = JS_NewObject();
    prototype->className = "[[String]]";
    prototype->AddString("[[PrimitiveValue]]", "", 0);
    prototype->AddInt("length", 0, 0);
    JSPrototypes.string = prototype;
    for (const MethodRow& row : kPrototypeMethods)
        JS_DefineNativeMethod(prototype, row.name, row.routine, row.length, kAttrHidden);
    // The two routines differ: a plain call converts to a primitive, while new makes an object.
    CScriptRef* constructor = JS_MakeConstructor(&StringCall, &String_Construct, 1, prototype);
    JS_SetInternalObject(constructor, kPrototypeSlot, prototype, VALUE_OBJECT, 0);
    JS_DefineNativeMethod(constructor, "fromCharCode", &StringFromCharCode, 1, 0);
    prototype->AddObject("constructor", constructor, 0);
    JS_DefineGlobal("String", constructor, 0);
}

void JS_String_Free()
{
    // Gives up the table's own reference to each string. Values handed out by index reads hold
    // none, so none of them may still be in use when this runs.
    for (RefString*& holder : g_unitStrings)
        holder = ReleaseRefString(holder);
}
