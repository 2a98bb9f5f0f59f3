// RegExp objects over PCRE (8-bit, without its UTF-8 mode, so every position is
// a byte offset of the UTF-8 text): the constructor, exec, test and toString,
// and the one match routine the String methods share.
#include "JSString.h"

#include "ArgGetters.h"
#include "Console.h"
#include "JSArray.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSIntrinsics.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "RefString.h"
#include "ScriptConvert.h"

#include <pcre.h>

#include <cstring>
#include <string>

namespace {

// Turns compiled PCRE patterns into script objects and runs matches on them. RegExp_Construct
// compiles the pattern, hangs the code and its study data on a new object and writes source and
// flags as properties, which later calls read back. exec and test convert their argument to text,
// take a start from lastIndex and go through JS_RegExp_Match, which fills a vector of byte
// offsets; exec builds its array from that vector. JS_RegExp_Init has to run first, since new
// objects take JSPrototypes.regexp as prototype.
constexpr int kJavaScriptCompat = PCRE_JAVASCRIPT_COMPAT;

bool ReadBool(QZObjectBase* object, const char* name)
{
    ScriptValue value;
    JS_Object_GetValue(object, &value, name);
    const bool truth = !IsAbsentValue(&value) && ArgAsBool(&value, 0);
    ReleaseValue(&value);
    return truth;
}

// "source" as the object holds it; empty when it has none.
std::string SourceOf(QZObjectBase* object)
{
    ScriptValue value;
    JS_Object_GetValue(object, &value, "source");
    std::string text = ValueKindOf(&value) == VALUE_STRING ? ValueStringOrEmpty(&value) : "";
    ReleaseValue(&value);
    return text;
}

// A pattern with \G matches only at the offset it is started from, so for it
// "no match from i" says nothing about i + 1 and each byte has to be tried.
bool AnchorsAtStart(QZObjectBase* regexp)
{
    const std::string source = SourceOf(regexp);
    for (size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\')
            continue;
        if (source[i + 1] == 'G')
            return true;
        // Steps over the escaped character as well. In two backslashes followed by G, the pair is
        // a literal backslash and G a plain letter; without this step the second backslash and the
        // G would pass for the anchor.
        ++i;
    }
    return false;
}

// PCRE's matcher recurses on the machine stack, as deep as a long subject asks
// (a repeated group over a text of kilobytes): its depth is bounded so that the
// stack it takes stays within a budget, and a match that would go deeper fails
// as the recursion-limit error instead of overflowing the stack.
unsigned long RecursionLimit()
{
    constexpr long kStackBudget = 2L << 20;
    static const unsigned long limit = [] {
        // Called this way PCRE answers minus the stack size of one recursion.
        const int frame = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        // A frame below 64 bytes is not believed and 1024 stands in for it: 2097152 / 1024 allows
        // 2048 levels, where a reported frame of 512 would allow 4096.
        return static_cast<unsigned long>(kStackBudget / (frame >= 64 ? frame : 1024));
    }();
    return limit;
}

// Logs without raising a script exception, so to the script a failed match looks like no match.
// The recursion-limit error has no case here and prints the caller's text.
void PrintMatchFailure(int rc, const char* unknownText)
{
    switch (rc) {
    case PCRE_ERROR_NULL:
        DebugConsole->Output("PCRE_ERROR_NULL error\n");
        break;
    case PCRE_ERROR_BADOPTION:
        DebugConsole->Output("PCRE_ERROR_BADOPTION error\n");
        break;
    case PCRE_ERROR_BADMAGIC:
        DebugConsole->Output("PCRE_ERROR_BADMAGIC error\n");
        break;
    case PCRE_ERROR_UNKNOWN_NODE:
        DebugConsole->Output("PCRE_ERROR_UNKNOWN_NODE error\n");
        break;
    case PCRE_ERROR_NOMEMORY:
        DebugConsole->Output("PCRE_ERROR_NOMEMORY error\n");
        break;
    default:
        DebugConsole->Output("%s", unknownText);
        break;
    }
}

// On null a TypeError is pending, and the caller has to return at once without filling result.
QZObjectBase* RegExpThis(CInstance* self)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (JS_IsRegExpObject(object))
        return object;
    JS_ThrowTypeError("NoMessage");
    return nullptr;
}

// "lastIndex" by the 32-bit argument getter; 0 when the object has none.
int32_t LastIndexOf(QZObjectBase* regexp)
{
    ScriptValue value;
    JS_Object_GetValue(regexp, &value, "lastIndex");
    const int32_t index = IsAbsentValue(&value) ? 0 : ArgAsInt32(&value, 0);
    ReleaseValue(&value);
    return index;
}

void SetNull(ScriptValue* result)
{
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_NULL;
}

void StoreElement(QZObjectBase* array, int32_t index, ScriptValue* value)
{
    if (JS_ElementStore_Set(JS_ElementStoreOf(array), static_cast<uint32_t>(index), value))
        JS_ElementStoreCell(JS_ElementStoreOf(array), index)->flags = kAttrAll;
}

// Swaps the attribute bits in the caller's own value and keeps its other flag bits.
void DefineNamed(QZObjectBase* object, const char* name, ScriptValue* value)
{
    value->flags = (value->flags & ~kAttrMask) | kAttrAll;
    JS_Object_DefineOwn(object, name, value, false);
}

// The match array of exec: the captures, "index", "input" and "length".
void MakeMatchArray(ScriptValue* result, const ScriptValue* subject, const std::vector<int>& vector, int rc,
                    int captures)
{
    JS_CreateArrayObject(result, nullptr, nullptr, captures + 1, nullptr);
    QZObjectBase* array = result->obj;
    const char* text = ValueStringOrEmpty(subject);
    for (int i = 0; i <= captures; ++i) {
        ScriptValue element;
        // rc counts the pairs PCRE set, so a group past the last set one is undefined, while an
        // unset group before it has offsets of -1 and becomes an empty string. For (a)|(b) on "a"
        // rc is 2 and element 2 is undefined; on "b" rc is 3, element 1 is "" and element 2 is
        // "b".
        if (i >= rc)
            SetUndefined(&element);
        else if (vector[2 * i] < 0)
            MakeStringValue(&element, "");
        else
            JS_MakeStringOfBytes(&element, text + vector[2 * i], static_cast<size_t>(vector[2 * i + 1] - vector[2 * i]));
        StoreElement(array, i, &element);
        ReleaseValue(&element);
    }
    ScriptValue index;
    SetReal(&index, vector[0]);
    DefineNamed(array, "index", &index);
    ScriptValue input;
    CopyValue(&input, subject);
    DefineNamed(array, "input", &input);
    ReleaseValue(&input);
    ScriptValue length;
    SetReal(&length, captures + 1);
    JS_Object_Put(array, &length, "length", false);
}

bool SubjectText(int32_t count, ScriptValue* arguments, ScriptValue* subject)
{
    return JS_TextOf(JS_ArgumentOrUndefined(count, arguments, 0), subject,
                     "Could not convert pattern argument to a string in new RegExp");
}

// Matches subject from "lastIndex" for a global pattern, else from 0; -1 when
// that start lies outside the subject.
int MatchFromLastIndex(QZObjectBase* regexp, const ScriptValue* subject, std::vector<int>& vector)
{
    const int32_t start = JS_RegExp_IsGlobal(regexp) ? LastIndexOf(regexp) : 0;
    const char* text = ValueStringOrEmpty(subject);
    const auto length = static_cast<int32_t>(std::strlen(text));
    // A start equal to the length is let through, because a pattern such as a* still matches
    // emptily at the end. A start outside the text fails before PCRE is asked, and vector stays as
    // it came in.
    return start >= 0 && start <= length ? JS_RegExp_Match(regexp, text, length, start, vector) : -1;
}

// this is checked before the argument is converted, so a wrong this throws without running the
// argument's conversion.
void RegExpTest(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* regexp = RegExpThis(self);
    ScriptValue subject;
    if (!regexp || !SubjectText(count, arguments, &subject))
        return;
    std::vector<int> vector;
    const bool found = MatchFromLastIndex(regexp, &subject, vector) >= 0;
    ReleaseValue(&subject);
    result->real = found ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

// Rebuilds the literal from the properties, with the flags in the order g, i, m: a pattern a made
// with "mg" reads /a/gm.
void RegExpToString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* regexp = RegExpThis(self);
    if (!regexp)
        return;
    std::string text = "/" + SourceOf(regexp) + "/";
    if (ReadBool(regexp, "global"))
        text += 'g';
    if (ReadBool(regexp, "ignoreCase"))
        text += 'i';
    if (ReadBool(regexp, "multiline"))
        text += 'm';
    JS_MakeStringOfBytes(result, text);
}

// The pattern and flag texts of the constructor's arguments; false after a throw.
bool PatternAndFlags(int32_t count, ScriptValue* arguments, std::string* pattern, std::string* flags)
{
    const ScriptValue* p = JS_ArgumentOrUndefined(count, arguments, 0);
    const ScriptValue* f = JS_ArgumentOrUndefined(count, arguments, 1);
    if (IsObjectValue(p) && JS_IsRegExpObject(p->obj)) {
        if (ValueKindOf(f) != VALUE_UNDEFINED) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return false;
        }
        *pattern = SourceOf(p->obj);
        *flags = std::string(ReadBool(p->obj, "global") ? "g" : "") + (ReadBool(p->obj, "ignoreCase") ? "i" : "") +
                 (ReadBool(p->obj, "multiline") ? "m" : "");
        return true;
    }
    ScriptValue text;
    // An undefined argument leaves its string as passed in. RegExp_Construct starts both empty, so
    // a call without arguments compiles the empty pattern.
    if (ValueKindOf(p) != VALUE_UNDEFINED) {
        if (!JS_TextOf(p, &text, "Could not convert pattern argument to a string in new RegExp"))
            return false;
        *pattern = ValueStringOrEmpty(&text);
        ReleaseValue(&text);
    }
    if (ValueKindOf(f) != VALUE_UNDEFINED) {
        if (!JS_TextOf(f, &text, "Could not convert flags argument to a string in new RegExp"))
            return false;
        *flags = ValueStringOrEmpty(&text);
        ReleaseValue(&text);
    }
    return true;
}

struct MethodRow {
    const char* name;
    BuiltinFunction routine;
    int32_t length;
};

constexpr MethodRow kPrototypeMethods[] = {
    {"toString", &RegExpToString, 0},
    {"exec", &RegExp_exec, 1},
    {"test", &RegExpTest, 1},
};

} // namespace

// Goes by the text of the class name. The prototype carries the same name but gets no compiled
// pattern in JS_RegExp_Init, so code past this test has to cope with an object that has none.
bool JS_IsRegExpObject(const QZObjectBase* object)
{
    return object && object->className && std::strcmp(object->className, "RegExp") == 0;
}

int JS_RegExp_CaptureCount(QZObjectBase* regexp)
{
    int captures = 0;
    if (!regexp->regex ||
        pcre_fullinfo(static_cast<pcre*>(regexp->regex), static_cast<pcre_extra*>(regexp->regexExtra),
                      PCRE_INFO_CAPTURECOUNT, &captures) != 0)
        return 0;
    return captures;
}

// Returns the number of offset pairs set, the whole match being the first, so a success is at
// least 1. No match and errors both give -1.
int JS_RegExp_Match(QZObjectBase* regexp, const char* subject, int32_t length, int32_t start, std::vector<int>& vector,
                    const char* unknownText)
{
    const int pairs = JS_RegExp_CaptureCount(regexp) + 1;
    // PCRE wants three ints per pair: two for the offsets and one as its workspace. Two groups
    // make three pairs and nine ints. Filling with -1 also wipes an earlier match, so a group PCRE
    // does not reach reads as unset.
    vector.assign(static_cast<size_t>(3 * pairs), -1);
    const bool eachByte = AnchorsAtStart(regexp);
    for (int32_t p = start; p >= 0 && p <= length; ++p) {
        const int rc = pcre_exec(static_cast<pcre*>(regexp->regex), static_cast<pcre_extra*>(regexp->regexExtra),
                                 subject, length, p, 0, vector.data(), static_cast<int>(vector.size()));
        if (rc >= 0)
            return rc == 0 ? pairs : rc;
        // PCRE searches forward from p by itself, so for other patterns one miss settles it. Those
        // with \G go on, up to and including the end of the text.
        if (rc == PCRE_ERROR_NOMATCH) {
            if (eachByte)
                continue;
            return -1;
        }
        // Asking again would fail again, for ever.
        PrintMatchFailure(rc, unknownText);
        return -1;
    }
    return -1;
}

bool JS_RegExp_IsGlobal(QZObjectBase* regexp)
{
    return ReadBool(regexp, "global");
}

void JS_RegExp_SetLastIndex(QZObjectBase* regexp, double index, bool throwFlag)
{
    ScriptValue value;
    SetReal(&value, index);
    JS_Object_Put(regexp, &value, "lastIndex", throwFlag);
}

// Gives the value's own object when it is a RegExp, else a new one compiled from its text. holder
// keeps that object for the caller, so the pointer should not be used after holder is released.
// Null means the construction failed.
QZObjectBase* JS_RegExp_From(const ScriptValue* value, ScriptValue* holder)
{
    SetUndefined(holder);
    if (IsObjectValue(value) && JS_IsRegExpObject(value->obj)) {
        SetObjectValue(holder, value->obj);
        return value->obj;
    }
    ScriptValue argument;
    CopyValue(&argument, value);
    RegExp_Construct(holder, nullptr, nullptr, 1, &argument);
    ReleaseValue(&argument);
    if (JSException.pending || !IsObjectValue(holder))
        return nullptr;
    return holder->obj;
}

// Texts, flags and pattern are checked before the object is made, so a throw from these checks
// leaves result untouched and no compiled code behind.
void RegExp_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string pattern;
    std::string flags;
    if (!PatternAndFlags(count, arguments, &pattern, &flags))
        return;
    bool global = false;
    bool ignoreCase = false;
    bool multiline = false;
    bool malformed = false;
    for (const char c : flags) {
        // Each of g, i and m may come once: in "gg" the second g finds its flag already set, and
        // in "gx" the x has no flag to set.
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
        if (!flag || *flag)
            malformed = true;
        else
            *flag = true;
    }
    if (malformed) {
        JS_ThrowSyntaxError("malformed flags in RegExp");
        return;
    }
    const int options = kJavaScriptCompat | (ignoreCase ? PCRE_CASELESS : 0) | (multiline ? PCRE_MULTILINE : 0);
    const char* error = nullptr;
    int errorOffset = 0;
    pcre* code = pcre_compile(pattern.c_str(), options, &error, &errorOffset, nullptr);
    if (!code) {
        JS_ThrowSyntaxError(error ? error : "NoMessage");
        return;
    }
    const char* studyError = nullptr;
    // PCRE_STUDY_EXTRA_NEEDED asks for the extra block even when studying finds nothing useful;
    // without it there might be no place for the recursion limit.
    pcre_extra* study = pcre_study(code, PCRE_STUDY_EXTRA_NEEDED, &studyError);
    if (study) {
        study->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        study->match_limit_recursion = RecursionLimit();
    }
    JS_NewObjectValue(result);
    QZObjectBase* object = result->obj;
    JS_SetPrototype(object, JSPrototypes.regexp);
    object->className = "RegExp";
    // From here the object holds both PCRE blocks; JS_RegExp_Release, which Script_Install hooks
    // into the object layer, is the routine that frees them.
    object->regex = code;
    object->regexExtra = study;
    ScriptValue source;
    JS_MakeStringOfBytes(&source, pattern);
    // Attributes of 0 leave source and the flags without the writable bit, so they stay in step
    // with the compiled code. lastIndex gets that bit, since it moves between matches.
    object->AddValue("source", &source, 0);
    ReleaseValue(&source);
    object->AddBool("global", global, 0);
    object->AddBool("ignoreCase", ignoreCase, 0);
    object->AddBool("multiline", multiline, 0);
    object->AddReal("lastIndex", 0, kAttrWritable);
}

void RegExp_exec(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* regexp = RegExpThis(self);
    ScriptValue subject;
    if (!regexp || !SubjectText(count, arguments, &subject))
        return;
    std::vector<int> vector;
    const int rc = MatchFromLastIndex(regexp, &subject, vector);
    if (rc < 0) {
        // After a miss, the next exec of a global pattern starts again from the beginning.
        JS_RegExp_SetLastIndex(regexp, 0, false);
        ReleaseValue(&subject);
        SetNull(result);
        return;
    }
    JS_RegExp_SetLastIndex(regexp, vector[2 * rc - 1], true);
    // Writing lastIndex may throw; then no array is built, but subject is still released below.
    if (!JSException.pending)
        MakeMatchArray(result, &subject, vector, rc, JS_RegExp_CaptureCount(regexp));
    ReleaseValue(&subject);
}

void JS_RegExp_Release(void* regex, void* extra)
{
    if (extra)
        pcre_free_study(static_cast<pcre_extra*>(extra));
    if (regex)
        pcre_free(regex);
}

void JS_RegExp_Init()
{
    QZObjectBase* prototype = JS_NewObject();
    prototype->className = "RegExp";
    JSPrototypes.regexp = prototype;
    for (const MethodRow& row : kPrototypeMethods)
        JS_DefineNativeMethod(prototype, row.name, row.routine, row.length, kAttrHidden);
    // One routine serves both the plain call and new, so RegExp(x) also builds a new object, even
    // when x is a RegExp.
    CScriptRef* constructor = JS_MakeConstructor(&RegExp_Construct, &RegExp_Construct, 2, prototype);
    prototype->AddObject("constructor", constructor, 0);
    JS_DefineGlobal("RegExp", constructor, 0);
}
