// The script mode: expressions in JSON over the script object runtime, with a few
// native test functions, and the values printed in a form a node oracle writes too.
#include "ScriptMode.h"

#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "GameIds.h"
#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSCompare.h"
#include "JSCompilerSupport.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSPropertyDescriptor.h"
#include "JSPropertyIterator.h"
#include "JSRuntime.h"
#include "JSUtf16.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RefString.h"
#include "ScratchText.h"
#include "ScriptConvert.h"

#include <double-conversion/double-conversion.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

// RenderObject expands objects at depths 0, 1 and 2 and writes {"obj":"..."} for one met at depth
// 3. The cut also ends the output for an object that reaches itself through its members.
constexpr int kObjectDepth = 3;

// Thrown when a request is malformed, such as an unknown form, a wrong argument type or a missing
// variable. RunLine catches it and prints why in a {"bad":...} line, unless a script exception is
// pending as well.
struct BadInput {
    std::string why;
};
// Carries no data because the thrown script value stays in JSException. It only unwinds the C++
// frames up to RunLine, where ThrownLine reads that value.
struct ExceptionPending {};

// ---- output -----------------------------------------------------------------

void AppendUnit(std::string& out, uint32_t unit)
{
    char text[16];
    std::snprintf(text, sizeof text, "\\u%04x", unit & 0xFFFFu);
    out += text;
}

// The UTF-8 text as a JSON string whose characters outside 0x20..0x7E are written
// as UTF-16 units; a byte that starts no sequence stands for itself.
std::string QuoteText(const char* text)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        // The lead byte gives the number of continuation bytes. Bytes of 0xF8 and above also pass
        // the 0xE0 test and would get 2, so the next check sets them back to 0.
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0xF8)
            extra = 0;
        if (extra) {
            c &= 0x3F >> extra;
            for (int i = 1; i <= extra; ++i) {
                // The terminating zero also fails this test, so a sequence cut short at the end of
                // the text never reads past it. The lead byte is then put out alone, and the bytes
                // after it are looked at afresh.
                if ((p[i] & 0xC0) != 0x80) {
                    c = *p;
                    extra = 0;
                    break;
                }
                c = (c << 6) | (p[i] & 0x3F);
            }
        }
        p += extra + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            // Splits a character above 0xFFFF into a surrogate pair. For U+1F600 the offset is
            // 0xF600, so the units are 0xD800 + 0x3D = d83d and 0xDC00 + 0x200 = de00.
            AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
            AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            AppendUnit(out, c);
        }
    }
    return out + "\"";
}

// Writes the shortest digits that read back as the same double, in JavaScript's own notation, so
// 0.1 stays 0.1 and 1e21 becomes 1e+21. That notation drops the sign of negative zero, which is
// why -0 is handled before the converter.
std::string NumberText(double x)
{
    if (x == 0 && std::signbit(x))
        return "-0";
    char buffer[64];
    double_conversion::StringBuilder builder(buffer, sizeof buffer);
    double_conversion::DoubleToStringConverter::EcmaScriptConverter().ToShortest(x, &builder);
    return builder.Finalize();
}

std::string Render(const ScriptValue* value, int depth);

// An array object's elements; a hole is {"hole":0}.
std::string RenderArrayObject(QZObjectBase* array, int depth)
{
    // The elements are not members of the array object itself but cells of a separate store
    // object, which also holds the length.
    QZObjectBase* store = JS_ElementStoreOf(array);
    std::string out = R"({"arr":[)";
    const int32_t length = JS_ElementStoreLength(store);
    for (int32_t i = 0; i < length; ++i) {
        const ScriptValue* element = JS_ElementStoreCell(store, i);
        out += (i ? "," : "") + (IsUnsetValue(element) ? std::string(R"({"hole":0})") : Render(element, depth + 1));
    }
    return out + "]}";
}

// Callables are tested first, so a function's own members are never listed. An Array is known by
// its class name. One at the depth limit falls through to the same "..." text as other objects.
std::string RenderObject(QZObjectBase* object, int depth)
{
    if (object->kind == OBJECT_KIND_CALLABLE)
        return R"({"func":0})";
    if (object->className && std::strcmp(object->className, "Array") == 0 && depth < kObjectDepth)
        return RenderArrayObject(object, depth);
    if (depth >= kObjectDepth)
        return R"({"obj":"..."})";
    // The sorted map makes the output independent of the order in which the iterator delivers
    // names, so two runtimes with different member order print the same line.
    std::map<std::string, std::string> members;
    PropertyIterator it;
    PropertyIterator_Init(&it, object);
    ScriptValue name;
    while (PropertyIterator_Next(&it, &name)) {
        // Copied into a std::string because name is released before the key is used for the lookup
        // and the map.
        const std::string key = ValueStringOrEmpty(&name);
        ReleaseValue(&name);
        ScriptValue member;
        JS_Object_GetValue(object, &member, key.c_str());
        // Reading a member can run a getter, and that getter can throw. The member is released
        // first, since nothing further up knows about it.
        if (JSException.pending) {
            ReleaseValue(&member);
            throw ExceptionPending{};
        }
        members[key] = Render(&member, depth + 1);
        ReleaseValue(&member);
    }
    std::string out = R"({"obj":{)";
    bool first = true;
    for (const auto& [key, text] : members) {
        out += (first ? "" : ",") + QuoteText(key.c_str()) + ":" + text;
        first = false;
    }
    return out + "}}";
}

// One row prints flat, while several rows each get their own brackets: rows of lengths 2 and 1
// give [[a,b],[c]]. A null array prints as an empty list. The depth is passed on unchanged, so
// only objects count towards kObjectDepth.
std::string RenderArray(const RefArray* array, int depth)
{
    std::string out = R"({"rarr":[)";
    for (int32_t r = 0; array && r < array->rowCount; ++r) {
        if (array->rowCount > 1)
            out += std::string(r ? "," : "") + "[";
        for (int32_t i = 0; i < array->rows[r].length; ++i)
            out += std::string(i || (r && array->rowCount == 1) ? "," : "") + Render(&array->rows[r].elements[i], depth);
        if (array->rowCount > 1)
            out += "]";
    }
    return out + "]}";
}

// The three number kinds share the "num" form, so 3 prints the same as a double, an int32 or an
// int64. The number is written as text, which keeps NaN, the infinities, -0 and all the digits of
// an int64 intact.
std::string Render(const ScriptValue* value, int depth)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        return R"({"num":")" + NumberText(value->real) + "\"}";
    case VALUE_INT32:
        return R"({"num":")" + std::to_string(value->v32) + "\"}";
    case VALUE_INT64:
        return R"({"num":")" + std::to_string(value->v64) + "\"}";
    case VALUE_STRING:
        return R"({"str":)" + QuoteText(ValueStringOrEmpty(value)) + "}";
    // A bool keeps its truth value in the real field, as SetBool and FnIsEven store it.
    case VALUE_BOOL:
        return value->real != 0 ? R"({"bool":true})" : R"({"bool":false})";
    case VALUE_UNDEFINED:
        return R"({"undef":0})";
    case VALUE_NULL:
        return R"({"null":0})";
    case VALUE_UNSET:
        return R"({"unset":0})";
    case VALUE_ARRAY:
        return RenderArray(value->arr, depth);
    case VALUE_OBJECT:
        return value->obj ? RenderObject(value->obj, depth) : R"({"null":0})";
    default:
        return R"({"bad":"a value of kind )" + std::to_string(ValueKindOf(value)) + "\"}";
    }
}

// ---- native test functions ----------------------------------------------------

// ToNumber of argument i (undefined when missing); false when an exception is pending.
bool NumberArgument(int32_t count, ScriptValue* arguments, int32_t i, double* number)
{
    // A missing argument is converted as undefined, which ToNumber turns into NaN, so add called
    // with one number returns NaN.
    ScriptValue missing;
    SetUndefined(&missing);
    ScriptValue converted;
    SetReal(&converted, 0);
    const int32_t status = F_JS_ToNumber(&converted, i < count ? &arguments[i] : &missing);
    // kConvertFailed comes back without an exception, so the TypeError is raised here. With any
    // other status that is not kConvertDone the function just returns false, and the callers leave
    // their result untouched.
    if (status == kConvertFailed)
        JS_ThrowTypeError("NoMessage");
    *number = converted.real;
    return status == kConvertDone;
}

// The arguments are converted left to right, and the second is not converted if the first fails.
// With objects as arguments this makes the order of their conversion calls visible.
void FnAdd(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    double a = 0;
    double b = 0;
    if (NumberArgument(count, arguments, 0, &a) && NumberArgument(count, arguments, 1, &b))
        SetReal(result, a + b);
}

void FnTwice(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    double a = 0;
    if (NumberArgument(count, arguments, 0, &a))
        SetReal(result, 2 * a);
}

// fmod keeps the sign of its first operand, but -4 gives -0, which still equals 0 and counts as
// even. NaN and the infinities give NaN and so answer false.
void FnIsEven(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    double a = 0;
    if (!NumberArgument(count, arguments, 0, &a))
        return;
    result->real = std::fmod(a, 2.0) == 0 ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

// Works as a sort comparator for ascending numbers: 2 and 10 give -8, so 2 comes first, where
// comparing them as texts would put "10" first.
void FnNumAsc(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    double a = 0;
    double b = 0;
    if (NumberArgument(count, arguments, 0, &a) && NumberArgument(count, arguments, 1, &b))
        SetReal(result, a - b);
}

void FnK42(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, 42);
}

// Returns a text that looks like a number, so a caller that converts the result can be told from
// one that uses it as it is.
void FnKStr(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    MakeStringValue(result, "7");
}

// Hands back the object the function was called on. Without one the result is left as the caller
// set it up.
void FnSelf(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    if (QZObjectBase* object = JS_NativeThis(self))
        SetObjectValue(result, object);
}

// Writes its first argument, or undefined, to member v of the object it was called on. The final
// false asks for a put that is not strict, as the "put" form does.
void FnSetV(ScriptValue*, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!object) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ScriptValue missing;
    SetUndefined(&missing);
    JS_Object_Put(object, count > 0 ? &arguments[0] : &missing, "v", false);
}

void FnArgc(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue*)
{
    SetReal(result, count);
}

// The message is distinct from the "NoMessage" used elsewhere here, so the output shows that this
// function was the source.
void FnThrowType(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_ThrowTypeError("thrown by throwType");
}

// Ties the name used by the "fn" form to its routine. length is handed to JS_MakeNativeFunction
// along with the routine and does not limit how many arguments a call may pass.
struct NativeTest {
    const char* name;
    BuiltinFunction routine;
    int32_t length;
};

constexpr NativeTest kNativeTests[] = {
    {"add", &FnAdd, 2},   {"twice", &FnTwice, 1}, {"isEven", &FnIsEven, 1}, {"numAsc", &FnNumAsc, 2},
    {"k42", &FnK42, 0},   {"kStr", &FnKStr, 0},   {"self", &FnSelf, 0},     {"setV", &FnSetV, 1},
    {"argc", &FnArgc, 0}, {"throwType", &FnThrowType, 0},
};

// ---- evaluation ---------------------------------------------------------------

class Evaluator {
public:
    explicit Evaluator(CInstance* self) : m_self(self) {}
    // Variables outlive the lines that set them and are released only here, so the evaluator has
    // to go before the engine is stopped.
    ~Evaluator()
    {
        for (auto& [name, value] : m_variables)
            ReleaseValue(&value);
    }
    // A copy would hold the same values, and both destructors would release them.
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // out: storage holding nothing; afterwards a value the caller releases.
    void Eval(const Json& e, ScriptValue* out);

private:
    // Called by Eval with out already undefined, so a form with no result, such as "put", simply
    // returns. A form may also return normally with a script exception pending, so a caller must
    // call Pending() before using the value.
    void EvalForm(const std::string& form, const Json& a, ScriptValue* out);
    QZObjectBase* EvalObject(const Json& e, const char* form);
    std::string Name(const Json& a, size_t i, const char* form);
    std::vector<ScriptValue> EvalList(const Json& a, size_t from);
    void Operation(const Json& a, ScriptValue* out);
    void Call(const Json& a, ScriptValue* out);
    void Construct(const Json& a, ScriptValue* out);
    void Builtin(const Json& a, ScriptValue* out);
    void ObjectLiteral(const Json& a, ScriptValue* out);
    void ArrayLiteral(const Json& a, ScriptValue* out);
    void GlobalPath(const Json& a, ScriptValue* out);

    // Passed as self and other to built-ins, and as other to constructors. It is not owned:
    // RunScript creates it and deletes it after the evaluator.
    CInstance* m_self;
    std::map<std::string, ScriptValue> m_variables;
};

// Turns an exception left pending by an engine call into a C++ throw. It is called after each
// nested evaluation, so a later operand is not evaluated once an earlier one has thrown.
void Pending()
{
    if (JSException.pending)
        throw ExceptionPending{};
}

// Makes the fixed indexes used by the forms valid. Extra items pass the check.
const Json& Args(const Json& a, size_t count, const char* form)
{
    if (!a.is_array() || a.size() < count)
        throw BadInput{std::string(form) + " needs a list of at least " + std::to_string(count)};
    return a;
}

void ReleaseAll(std::vector<ScriptValue>& values)
{
    for (ScriptValue& value : values)
        ReleaseValue(&value);
}

// Holds values for the length of a form and releases them on every way out.
struct Held {
    std::vector<ScriptValue> values;
    ~Held() { ReleaseAll(values); }
};

void SetBool(ScriptValue* out, bool on)
{
    out->real = on ? 1.0 : 0.0;
    out->flags = 0;
    out->kind = VALUE_BOOL;
}

void Evaluator::Eval(const Json& e, ScriptValue* out)
{
    // Set before anything can throw, so out can be released whatever happens afterwards.
    SetUndefined(out);
    if (e.is_number()) {
        SetReal(out, e.get<double>());
    } else if (e.is_string()) {
        MakeStringValue(out, e.get<std::string>().c_str());
    } else if (e.is_boolean()) {
        SetBool(out, e.get<bool>());
    } else if (e.is_null()) {
        out->kind = VALUE_NULL;
    } else if (e.is_array()) {
        Held held;
        // The elements are evaluated before out becomes an array, so a failing element leaves out
        // undefined. The list [1,"a"] prints as {"rarr":[{"num":"1"},{"str":"a"}]}.
        held.values = EvalList(e, 0);
        out->kind = VALUE_ARRAY;
        out->arr = CreateRefArray(out);
        for (size_t i = 0; i < held.values.size(); ++i)
            ArraySetValue(out, &held.values[i], static_cast<int32_t>(i));
    } else if (e.is_object() && e.size() == 1) {
        // The single key is the form and its value the argument, as in {"i32":5}. An object with
        // no key or with several is refused below.
        EvalForm(e.begin().key(), e.begin().value(), out);
    } else {
        throw BadInput{"not an expression: " + e.dump()};
    }
}

std::vector<ScriptValue> Evaluator::EvalList(const Json& a, size_t from)
{
    std::vector<ScriptValue> values;
    // Room for the whole list up front, so the values do not move as more are added.
    values.reserve(a.size());
    try {
        for (size_t i = from; i < a.size(); ++i) {
            values.emplace_back();
            Eval(a[i], &values.back());
            Pending();
        }
    } catch (...) {
        // Covers the element that was being evaluated too. It is already in the list, and Eval
        // makes it releasable before it can fail.
        ReleaseAll(values);
        throw;
    }
    return values;
}

// Evaluates an expression that must give an object. The pointer returned does not keep that object
// alive by itself.
QZObjectBase* Evaluator::EvalObject(const Json& e, const char* form)
{
    ScriptValue value;
    Eval(e, &value);
    Pending();
    if (!IsObjectValue(&value)) {
        ReleaseValue(&value);
        throw BadInput{std::string(form) + " needs an object"};
    }
    return value.obj; // an object value holds no reference
}

std::string Evaluator::Name(const Json& a, size_t i, const char* form)
{
    if (!a[i].is_string())
        throw BadInput{std::string(form) + " needs a property name"};
    return a[i].get<std::string>();
}

void Evaluator::EvalForm(const std::string& form, const Json& a, ScriptValue* out)
{
    if (form == "undef") {
        return;
    } else if (form == "num") {
        // JSON has no way to write NaN or the infinities, and its parser reads a plain -0 as the
        // integer 0, so these four come as text. Finite numbers are written directly.
        const std::string text = a.is_string() ? a.get<std::string>() : "";
        if (text == "NaN")
            SetReal(out, std::nan(""));
        else if (text == "Infinity" || text == "-Infinity")
            SetReal(out, text[0] == '-' ? -INFINITY : INFINITY);
        else if (text == "-0")
            SetReal(out, -0.0);
        else
            throw BadInput{"num is NaN, Infinity, -Infinity or -0"};
    } else if (form == "i32") {
        if (!a.is_number_integer() || a.get<int64_t>() < INT32_MIN || a.get<int64_t>() > INT32_MAX)
            throw BadInput{"i32 needs a 32-bit integer"};
        out->v64 = 0;
        out->v32 = static_cast<int32_t>(a.get<int64_t>());
        out->kind = VALUE_INT32;
    } else if (form == "i64") {
        const std::string digits = a.is_string() ? a.get<std::string>() : "";
        char* end = nullptr;
        // strtoll reports overflow only through errno, which it never clears. Trailing characters,
        // as in "12x", show as *end not being zero. An empty text would come back as 0 without an
        // error, hence the separate test.
        errno = 0;
        const long long number = std::strtoll(digits.c_str(), &end, 10);
        if (digits.empty() || *end || errno)
            throw BadInput{"i64 needs a decimal integer text"};
        out->v64 = number;
        out->kind = VALUE_INT64;
    } else if (form == "let") {
        // The value is both stored and returned. It is evaluated before the slot is touched, so
        // ["n", e] can use the old n inside e, and a throw keeps the old value.
        Args(a, 2, "let");
        const std::string name = Name(a, 0, "let");
        Eval(a[1], out);
        Pending();
        ScriptValue& slot = m_variables[name];
        // A name set a second time still holds its earlier value, which would leak if it were
        // overwritten by the copy.
        ReleaseValue(&slot);
        CopyValue(&slot, out);
    } else if (form == "v") {
        const auto found = a.is_string() ? m_variables.find(a.get<std::string>()) : m_variables.end();
        if (found == m_variables.end())
            throw BadInput{"no variable " + (a.is_string() ? a.get<std::string>() : a.dump())};
        CopyValue(out, &found->second);
    } else if (form == "seq") {
        Args(a, 1, "seq");
        for (size_t i = 0; i < a.size(); ++i) {
            // Eval overwrites out without releasing it, so the previous item's value must go
            // first. The form returns the value of its last item.
            ReleaseValue(out);
            Eval(a[i], out);
            Pending();
        }
    } else if (form == "bi") {
        Builtin(a, out);
    } else if (form == "obj") {
        ObjectLiteral(a, out);
    } else if (form == "get") {
        Args(a, 2, "get");
        // A string is read through its String object, as script reads are.
        ScriptValue base;
        Eval(a[0], &base);
        Pending();
        ScriptValue wrapper;
        SetUndefined(&wrapper);
        if (ValueKindOf(&base) == VALUE_STRING)
            F_JS_ToObject(&wrapper, &base);
        else
            CopyValue(&wrapper, &base);
        ReleaseValue(&base);
        if (!IsObjectValue(&wrapper)) {
            ReleaseValue(&wrapper);
            throw BadInput{"get needs an object"};
        }
        JS_Object_GetValue(wrapper.obj, out, Name(a, 1, "get").c_str());
    } else if (form == "put" || form == "sput") {
        Args(a, 3, form.c_str());
        // Object first, then name, then value, so side effects in the operands happen in that
        // order. Items after the value are evaluated as well but not used.
        QZObjectBase* object = EvalObject(a[0], form.c_str());
        const std::string name = Name(a, 1, form.c_str());
        Held held;
        held.values = EvalList(a, 2);
        // "sput" differs from "put" only in the last argument, which asks for a refused write to
        // throw, as strict code does.
        JS_Object_Put(object, &held.values[0], name.c_str(), form == "sput");
    } else if (form == "define") {
        Args(a, 3, "define");
        QZObjectBase* object = EvalObject(a[0], "define");
        const std::string name = Name(a, 1, "define");
        Held held;
        held.values = EvalList(a, 2);
        ScriptValue descriptor;
        if (JS_ToPropertyDescriptor(&descriptor, &held.values[0]) != 0) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        // The true asks for a refusal to be reported as kDefineRefusedThrow, which becomes a
        // TypeError. With the other statuses the form returns a bool that is true only for
        // kDefineDone.
        const int status = JS_Object_DefineOwn(object, name.c_str(), &descriptor, true);
        ReleaseValue(&descriptor);
        if (status == kDefineRefusedThrow)
            JS_ThrowTypeError("NoMessage");
        else
            SetBool(out, status == kDefineDone);
    } else if (form == "desc") {
        Args(a, 2, "desc");
        QZObjectBase* object = EvalObject(a[0], "desc");
        ScriptValue own;
        JS_GetOwnProperty(object, &own, Name(a, 1, "desc").c_str());
        JS_FromPropertyDescriptor(out, &own);
    } else if (form == "del") {
        Args(a, 2, "del");
        QZObjectBase* object = EvalObject(a[0], "del");
        JS_Object_DeleteProperty(object, out, Name(a, 1, "del").c_str(), false);
    } else if (form == "canput") {
        Args(a, 2, "canput");
        QZObjectBase* object = EvalObject(a[0], "canput");
        SetBool(out, JS_Object_CanPut(object, Name(a, 1, "canput").c_str()));
    } else if (form == "noext") {
        QZObjectBase* object = EvalObject(a, "noext");
        // Clears just the extensible bit and leaves the object's other flags alone. The object is
        // returned, so the form can be nested in another.
        object->flags &= ~kObjectFlagExtensible;
        SetObjectValue(out, object);
    } else if (form == "proto") {
        Args(a, 2, "proto");
        QZObjectBase* object = EvalObject(a[0], "proto");
        QZObjectBase* prototype = a[1].is_null() ? nullptr : EvalObject(a[1], "proto");
        // Walks up from the new prototype looking for the object itself, since a loop would keep
        // any walk up the chain from ending. If a already inherits from b, setting b's prototype
        // to a finds b after one step and is refused.
        for (QZObjectBase* p = prototype; p; p = p->prototype)
            if (p == object)
                throw BadInput{"proto would make a cycle"};
        JS_SetPrototype(object, prototype);
        SetObjectValue(out, object);
    } else if (form == "forin") {
        QZObjectBase* object = EvalObject(a, "forin");
        PropertyIterator it;
        PropertyIterator_Init(&it, object);
        // Must follow PropertyIterator_Init and come before the first step. It adds inherited
        // names to the walk, whose order the resulting list keeps.
        it.walkPrototypes = true;
        out->kind = VALUE_ARRAY;
        out->arr = CreateRefArray(out);
        ScriptValue name;
        for (int32_t i = 0; PropertyIterator_Next(&it, &name); ++i) {
            ArraySetValue(out, &name, i);
            ReleaseValue(&name);
        }
    } else if (form == "unordered") {
        Eval(a, out);
        Pending();
        // Orders by printed text, which is enough to make results with no fixed order comparable,
        // but it is not numeric order: {"num":"10"} sorts before {"num":"9"}.
        const auto byAnswer = [](const ScriptValue& x, const ScriptValue& y) {
            return Render(&x, 0) < Render(&y, 0);
        };
        // Only arrays with exactly one row are sorted. An array object is sorted in place, so a
        // variable that refers to it sees the new order too. Other values pass through unchanged.
        if (ValueKindOf(out) == VALUE_ARRAY && out->arr && out->arr->rowCount == 1) {
            ArrayRow& row = out->arr->rows[0];
            std::stable_sort(row.elements, row.elements + row.length, byAnswer);
        } else if (IsObjectValue(out) && out->obj->className && std::strcmp(out->obj->className, "Array") == 0) {
            // An array object's elements in place (its store holds whole values).
            QZObjectBase* store = JS_ElementStoreOf(out->obj);
            const int32_t length = JS_ElementStoreLength(store);
            if (length > 0 && store->slots)
                std::stable_sort(store->slots, store->slots + length, byAnswer);
        }
    } else if (form == "call") {
        Call(a, out);
    } else if (form == "new") {
        Construct(a, out);
    } else if (form == "op") {
        Operation(a, out);
    } else if (form == "arr") {
        ArrayLiteral(a, out);
    } else if (form == "units") {
        ScriptValue text;
        Eval(a, &text);
        Pending();
        if (ValueKindOf(&text) != VALUE_STRING) {
            ReleaseValue(&text);
            throw BadInput{"units needs a string"};
        }
        // Built before text is released, because it reads the string that text holds. Each UTF-16
        // unit then becomes one number in the list.
        const C_UTF16String units(ValueStringOrEmpty(&text));
        ReleaseValue(&text);
        out->kind = VALUE_ARRAY;
        out->arr = CreateRefArray(out);
        for (int32_t i = 0; i < units.length; ++i) {
            ScriptValue unit;
            SetReal(&unit, units.units[i]);
            ArraySetValue(out, &unit, i);
        }
    } else if (form == "g") {
        GlobalPath(a, out);
    } else if (form == "fn") {
        const NativeTest* test = nullptr;
        for (const NativeTest& candidate : kNativeTests)
            if (a.is_string() && a.get<std::string>() == candidate.name)
                test = &candidate;
        if (!test)
            throw BadInput{"no test function " + (a.is_string() ? a.get<std::string>() : a.dump())};
        JS_MakeNativeFunction(out, test->routine, test->length);
    } else {
        throw BadInput{"unknown form " + form};
    }
}

void Evaluator::ObjectLiteral(const Json& a, ScriptValue* out)
{
    if (!a.is_array())
        throw BadInput{"obj needs a list of [name, e] pairs"};
    // Built apart from out, which receives it only when every pair has succeeded. Pairs are
    // evaluated and defined in the order written, and a name given twice is defined twice.
    ScriptValue object;
    JS_NewObjectValue(&object);
    for (const Json& pair : a) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
            throw BadInput{"obj needs a list of [name, e] pairs"};
        ScriptValue value;
        Eval(pair[1], &value);
        if (JSException.pending) {
            ReleaseValue(&value);
            throw ExceptionPending{};
        }
        // Property attributes travel in the value's own flags, so whatever the evaluation left
        // there is replaced by the full set before the define.
        value.flags = (value.flags & ~kAttrMask) | kAttrAll;
        JS_Object_DefineOwn(object.obj, pair[0].get<std::string>().c_str(), &value, false);
        ReleaseValue(&value);
    }
    *out = object;
}

// Elements with attributes 7; {"hole":0} leaves its slot a hole.
void Evaluator::ArrayLiteral(const Json& a, ScriptValue* out)
{
    if (!a.is_array())
        throw BadInput{"arr needs a list"};
    Held held;
    std::vector<bool> holes;
    for (const Json& element : a) {
        // Only the key matters, and its value is ignored. This is recognised here and not in
        // EvalForm, so "hole" is an unknown form anywhere else.
        const bool hole = element.is_object() && element.size() == 1 && element.contains("hole");
        holes.push_back(hole);
        held.values.emplace_back();
        SetUnset(&held.values.back());
        if (!hole) {
            Eval(element, &held.values.back());
            Pending();
        }
    }
    const auto count = static_cast<int32_t>(held.values.size());
    // The array is created only after every element has been evaluated, with room for at least 8
    // cells. Its length is then set to the real count: [1,{"hole":0},3] has room for 8, length 3,
    // and fills only cells 2 and 0.
    JS_CreateArrayObject(out, nullptr, nullptr, count > 8 ? count : 8, nullptr);
    QZObjectBase* store = JS_ElementStoreOf(out->obj);
    store->slotCount = count;
    // The cells written below belong to the store, so it is made the owning context for the
    // collector while values are copied into them.
    GCContextHold owner(store);
    for (int32_t i = count - 1; i >= 0; --i) {
        if (holes[static_cast<size_t>(i)])
            continue;
        ScriptValue* cell = JS_ElementStoreCell(store, i);
        CopyValue(cell, &held.values[static_cast<size_t>(i)]);
        cell->flags = (cell->flags & ~kAttrMask) | kAttrAll;
    }
}

// One step of a global path, getters called. The global object answers from its
// own cells while it has no property hooks of its own.
void ReadPathStep(QZObjectBase* object, const char* name, ScriptValue* out)
{
    // With a hook the full lookup is used. Without one the property is looked up on the object
    // itself, and an accessor is run here through JS_CallGetter so that the path gets its value
    // and not the accessor holder.
    if (JS_NearestGetOwnHook(object)) {
        JS_Object_GetValue(object, out, name);
        return;
    }
    ScriptValue own;
    JS_Object_GetOwnProperty(object, &own, name);
    if (IsAccessorHolderValue(&own)) {
        SetUndefined(out);
        JS_CallGetter(object, out, &own);
        return;
    }
    CopyValue(out, &own);
}

void Evaluator::GlobalPath(const Json& a, ScriptValue* out)
{
    if (!a.is_string())
        throw BadInput{"g needs a path of names"};
    if (!g_GlobalObject)
        throw BadInput{"g: there is no global object"};
    const std::string path = a.get<std::string>();
    SetObjectValue(out, g_GlobalObject);
    size_t start = 0;
    // The <= lets the last name through, as start ends up one past the size only after it. For
    // "A.b" the steps read from 0 and 2, and then start is 4, above the size of 3. An empty path
    // still makes one step with an empty name.
    while (start <= path.size()) {
        const size_t dot = std::min(path.find('.', start), path.size());
        const std::string name = path.substr(start, dot - start);
        if (!IsObjectValue(out)) {
            ReleaseValue(out);
            throw BadInput{"g: " + path + " reads through a value that is no object"};
        }
        QZObjectBase* object = out->obj; // an object value holds no reference
        // The next step writes into out, so out is reset once the object pointer has been taken
        // from it.
        SetUndefined(out);
        ReadPathStep(object, name.c_str(), out);
        Pending();
        start = dot + 1;
    }
}

// The list is function, this value, then arguments. A this value that is not an object is passed
// as a null pointer. All items are evaluated before the function is tested, so side effects in the
// arguments happen even when it is not callable.
void Evaluator::Call(const Json& a, ScriptValue* out)
{
    Args(a, 2, "call");
    Held held;
    held.values = EvalList(a, 0);
    ScriptValue& function = held.values[0];
    QZObjectBase* self = IsObjectValue(&held.values[1]) ? held.values[1].obj : nullptr;
    const auto count = static_cast<int32_t>(held.values.size() - 2);
    // A return of 1 means the value was not callable, and nothing was thrown for it yet. The
    // argument pointer is null for an empty list because element 2 does not exist then.
    if (JS_CallIfCallable(self, out, &function, count, count ? &held.values[2] : nullptr) == 1)
        JS_ThrowTypeError("NoMessage");
}

void Evaluator::Construct(const Json& a, ScriptValue* out)
{
    Args(a, 1, "new");
    Held held;
    held.values = EvalList(a, 0);
    const ScriptValue& constructor = held.values[0];
    if (!IsObjectValue(&constructor) || constructor.obj->kind != OBJECT_KIND_CALLABLE) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    // The cast relies on the kind test above. A callable may still have no construct routine, and
    // that case gets its own message.
    auto* function = static_cast<CScriptRef*>(constructor.obj);
    if (!function->construct) {
        JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        return;
    }
    GCContextHold owner(function);
    const auto count = static_cast<int32_t>(held.values.size() - 1);
    // The construct routine receives the function object itself in the self position and the
    // script instance as other.
    function->construct(out, reinterpret_cast<CInstance*>(function), m_self, count, count ? &held.values[1] : nullptr);
}

void Evaluator::Builtin(const Json& a, ScriptValue* out)
{
    Args(a, 1, "bi");
    if (!a[0].is_string())
        throw BadInput{"bi needs a built-in name"};
    int32_t id = -1;
    // The name is resolved before any argument is evaluated, so an unknown built-in is reported
    // without side effects.
    if (!Code_Function_Find(a[0].get<std::string>().c_str(), &id) || id < 0 || id >= Code_Function_Count())
        throw BadInput{"no built-in function " + a[0].get<std::string>()};
    Held held;
    held.values = EvalList(a, 1);
    // Built-ins take an array of pointers, and these point into held.values, which must not grow
    // between here and the call.
    std::vector<ScriptValue*> pointers;
    for (ScriptValue& value : held.values)
        pointers.push_back(&value);
    CallBuiltinByIndex(m_self, m_self, out, static_cast<int32_t>(pointers.size()), id, pointers.data());
}

void Evaluator::Operation(const Json& a, ScriptValue* out)
{
    Args(a, 2, "op");
    if (!a[0].is_string())
        throw BadInput{"op needs an operation name"};
    const std::string name = a[0].get<std::string>();
    Held held;
    // Evaluates everything after the name, including the optional hint of ToPrimitive and the
    // order flag of "<". Those two are then read again from the JSON itself.
    held.values = EvalList(a, 1);
    const ScriptValue* x = &held.values[0];
    int32_t status = kConvertDone;
    if (name == "ToNumber") {
        SetReal(out, 0);
        status = F_JS_ToNumber(out, x);
    } else if (name == "ToString") {
        status = F_JS_ToString(out, x);
    } else if (name == "ToBoolean") {
        SetBool(out, JS_ToBoolean(x));
    } else if (name == "ToInt32" || name == "ToUint32") {
        SetReal(out, 0);
        status = name == "ToInt32" ? F_JS_ToInt32(out, x) : F_JS_ToUint32(out, x);
    } else if (name == "ToInteger") {
        // This conversion returns the number and not a status, so a failure shows only as a
        // pending exception.
        const double number = F_JS_ToInteger(x);
        Pending();
        SetReal(out, number);
    } else if (name == "ToPrimitive") {
        const std::string hint = a.size() > 2 && a[2].is_string() ? a[2].get<std::string>() : "default";
        // Any hint other than "number" or "string", or none at all, is passed as -1, meaning no
        // preference.
        status = F_JS_ToPrimitive(out, x, hint == "number" ? kHintNumber : hint == "string" ? kHintString : -1);
    } else if (name == "ToObject") {
        status = F_JS_ToObject(out, x);
    } else if (name == "==" || name == "===" || name == "<") {
        if (held.values.size() < 2)
            throw BadInput{name + " needs two values"};
        const ScriptValue* y = &held.values[1];
        if (name == "===") {
            SetBool(out, JS_StrictEquals(x, y));
        } else if (name == "==") {
            SetBool(out, false);
            JS_AbstractEquals(out, x, y);
        } else {
            // The left operand is converted first unless the fourth item is false. The flag lets a
            // test evaluate the swapped comparisons that > and <= are built on, where the order of
            // conversions must still follow the source.
            const bool leftFirst = !(a.size() > 3 && a[3].is_boolean()) || a[3].get<bool>();
            SetReal(out, 0);
            JS_AbstractLessThan(out, x, y, leftFirst);
        }
    } else if (name == "typeof") {
        JS_Builtin_TypeOf(out, m_self, m_self, 1, &held.values[0]);
    } else if (name == "instanceof") {
        if (held.values.size() < 2)
            throw BadInput{"instanceof needs a value and a function"};
        // The built-in takes the right-hand side first.
        ScriptValue operands[2] = {held.values[1], held.values[0]};
        JS_Builtin_InstanceOf(out, m_self, m_self, 2, operands);
    } else {
        throw BadInput{"unknown operation " + name};
    }
    // The conversions signal a plain failure through their status alone. Operations that do not
    // use status keep kConvertDone and pass by.
    if (status == kConvertFailed)
        JS_ThrowTypeError("NoMessage");
}

// {"throw": name, "msg": message} of the pending exception, which is then cleared.
std::string ThrownLine()
{
    std::string name;
    std::string message;
    const ScriptValue& value = JSException.value;
    if (IsObjectValue(&value)) {
        ScriptValue field;
        JS_Object_Get(value.obj, &field, "name");
        name = ValueStringOrEmpty(&field);
        JS_Object_Get(value.obj, &field, "message");
        message = ValueStringOrEmpty(&field);
    } else {
        ScriptValue text;
        SetUndefined(&text);
        // The conversion must not start with the old exception still marked as pending, or it
        // could not be told from a new one.
        JSException.pending = false;
        if (F_JS_ToString(&text, &value) == kConvertDone)
            message = ValueStringOrEmpty(&text);
        ReleaseValue(&text);
    }
    // Without this each later line would find the old exception and report it as its own.
    JS_ClearException();
    return R"({"throw":)" + QuoteText(name.c_str()) + R"(,"msg":)" + QuoteText(message.c_str()) + "}";
}

std::string RunLine(Evaluator& evaluator, const std::string& text, FILE* out)
{
    const Json e = Json::parse(text, nullptr, false);
    if (e.is_discarded())
        return R"({"bad":"not JSON"})";
    // A top-level request and not a form, so it cannot be nested in an expression. Events
    // delivered during the frames are printed to out before the line returned here.
    if (e.is_object() && e.size() == 1 && e.contains("frames")) {
        if (!e["frames"].is_number_integer() || e["frames"].get<int64_t>() < 0)
            return R"({"bad":"frames needs a count"})";
        CallRunner_RunFrames(e["frames"].get<int64_t>(), out);
        return R"({"frames":)" + std::to_string(e["frames"].get<int64_t>()) + "}";
    }
    // Takes and drops an error left from before, such as one raised while frames ran, so that it
    // is not blamed on this expression.
    CallRunner_TakeRaised();
    ScriptValue value;
    SetUndefined(&value);
    std::string line;
    try {
        evaluator.Eval(e, &value);
        // Eval can return with an exception pending, and rendering must not start then. Render
        // itself can throw as well, which is why it is inside the try.
        Pending();
        line = Render(&value, 0);
    } catch (const BadInput& bad) {
        line = R"({"bad":)" + QuoteText(bad.why.c_str()) + "}";
    } catch (const ExceptionPending&) {
    }
    ReleaseValue(&value);
    // A script exception outranks everything else, even a "bad" line. Next comes a "bad" line,
    // then a run-time error, which replaces a value already rendered. An error not taken here
    // because of the order is dropped at the start of the next expression.
    if (JSException.pending)
        line = ThrownLine();
    else if (CallRunner_TakeRaised() && line.rfind(R"({"bad")", 0) != 0)
        line = R"({"rterror":1})";
    // Done once per request, after the line has its own copy of all the text it needs.
    ScratchText_Reset();
    return line;
}

} // namespace

// Blank lines produce no output, and every other line produces a result line. Bad requests and
// exceptions show only in the output. The return value is 1 if the engine did not start and 0
// otherwise.
int RunScript(std::istream& input, const CallRunnerOptions& options, FILE* results)
{
    if (!CallRunner_Start(options))
        return 1;
    auto* self = new CInstance(0.0f, 0.0f, Instance_NextId(), -1, false);
    {
        // One evaluator serves the whole input, so a variable set on one line can be used on later
        // ones. The inner block ends its life, and releases its variables, before the instance and
        // the engine go.
        Evaluator evaluator(self);
        std::string text;
        while (std::getline(input, text)) {
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            const std::string line = RunLine(evaluator, text, results);
            std::fprintf(results, "%s\n", line.c_str());
            // Flushed line by line, so the results so far are kept if a later line ends the
            // process.
            std::fflush(results);
        }
    }
    delete self;
    CallRunner_Stop(options);
    return 0;
}
