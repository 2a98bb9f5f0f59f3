// Date.prototype, the Date constructor with now, UTC and parse, and the routine
// bound to every method the runtime registers without a body. There is no local
// time: every field form counts as UTC.
#include "JSIntrinsics.h"

#include "ArgGetters.h"
#include "JSCalendar.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ScriptConvert.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace {

// Set by JS_Date_Init, which has to run before DateConstruct links a new date to it.
QZObjectBase* g_datePrototype = nullptr;

// The clock is read in seconds and scaled, so the value is a multiple of 1000 and two calls within
// one second give the same time.
double NowInWholeSeconds() { return static_cast<double>(std::time(nullptr)) * 1000.0; }

// The fallback stands in only for an argument that was not passed; an explicit undefined is
// converted like other values.
double NumberArgument(int32_t count, ScriptValue* arguments, int32_t i, double fallback)
{
    return i < count ? ArgAsReal(arguments, i) : fallback;
}

// Years 0 to 99 mean the twentieth century: 0 gives 1900, 99 gives 1999 and 100 stays 100. NaN
// passes through.
double CenturyYear(double year) { return !std::isnan(year) && year >= 0 && year <= 99 ? year + 1900 : year; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// n digits at p into value; false (p unmoved) when they are not all there.
bool ReadDigits(const char*& p, int n, double* value)
{
    double number = 0;
    for (int i = 0; i < n; ++i) {
        // The terminating zero is not a digit, so a short text stops the loop here before anything
        // past its end is read.
        if (!Digit(p[i]))
            return false;
        number = number * 10 + (p[i] - '0');
    }
    // The pointer and the value change only after all n digits were read, which lets callers try a
    // field and carry on from the same place.
    p += n;
    *value = number;
    return true;
}

// A separator then n digits.
bool ReadField(const char*& p, char separator, int n, double* value)
{
    if (*p != separator)
        return false;
    // Reading goes on through a second pointer, so a separator without its digits is not consumed
    // either.
    const char* after = p + 1;
    if (!ReadDigits(after, n, value))
        return false;
    p = after;
    return true;
}

// Every character of the form is ASCII, so reading bytes stops where reading
// code points would.
double ParseDateText(const char* text)
{
    // These are the values of fields the text leaves out: the first day of the year at midnight.
    double year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    double offsetHours = 0, offsetMinutes = 0;
    char sign = 0;
    const char* p = text ? text : "";
    // The chain stops at the first field that is missing, and the later ones keep their defaults:
    // "2020-05" is 1 May 2020, 00:00. An offset is looked for only after the milliseconds.
    if (ReadDigits(p, 4, &year) && ReadField(p, '-', 2, &month) && ReadField(p, '-', 2, &day) &&
        ReadField(p, 'T', 2, &hour) && ReadField(p, ':', 2, &minute) && ReadField(p, ':', 2, &second) &&
        ReadField(p, '.', 3, &millisecond) && (*p == '+' || *p == '-')) {
        const char which = *p;
        const char* after = p + 1;
        if (ReadDigits(after, 2, &offsetHours)) {
            // The sign is recorded only once the offset's hours were read, so a lone '+' or '-'
            // applies no offset. The minutes are optional: "+02" is two hours.
            sign = which;
            if (!ReadField(after, ':', 2, &offsetMinutes))
                offsetMinutes = 0;
        }
    }
    // The text counts months from 1 and MakeDay from 0.
    const double dayNumber = MakeDay(year, month - 1, day);
    const double time = MakeTime(hour, minute, second, millisecond);
    if (!std::isfinite(dayNumber) || !std::isfinite(time))
        return RuntimeNaN();
    double value = dayNumber * kMsPerDay + time;
    if (sign) {
        // A plus offset means the written time is ahead of UTC, so it is taken off: 12:00 with
        // +02:00 becomes 10:00 UTC, and with -02:00 it becomes 14:00.
        const double offset = MakeTime(offsetHours, offsetMinutes, 0, 0);
        value = sign == '+' ? value - offset : value + offset;
    }
    return value;
}

double TimeOfArguments(int32_t count, ScriptValue* arguments)
{
    if (count == 0)
        return NowInWholeSeconds();
    // A single argument is a whole time and not a year: a string is parsed, and anything else is
    // read as milliseconds.
    if (count == 1) {
        if (ValueKindOf(&arguments[0]) == VALUE_STRING)
            return ParseDateText(ValueStringText(&arguments[0]));
        return ArgAsReal(arguments, 0);
    }
    // Each argument is read in a statement of its own, which keeps the conversions, and script
    // code they may run, in argument order.
    const double year = CenturyYear(NumberArgument(count, arguments, 0, 0));
    const double month = NumberArgument(count, arguments, 1, 0);
    const double date = NumberArgument(count, arguments, 2, 1);
    const double hours = NumberArgument(count, arguments, 3, 0);
    const double minutes = NumberArgument(count, arguments, 4, 0);
    const double seconds = NumberArgument(count, arguments, 5, 0);
    const double milliseconds = NumberArgument(count, arguments, 6, 0);
    // A conversion above may have thrown. The 0 is only a filler, as the pending exception is what
    // counts.
    if (JSException.pending)
        return 0;
    return TimeClip(MakeDate(MakeDay(year, month, date), MakeTime(hours, minutes, seconds, milliseconds)));
}

void DateConstruct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    const double time = TimeOfArguments(count, arguments);
    JS_NewObjectValue(result);
    QZObjectBase* date = result->obj;
    JS_SetPrototype(date, g_datePrototype);
    date->className = "Date";
    // This property is the date's whole state; DateToISOString reads it back by the same name.
    date->AddReal("[[PrimitiveValue]]", time, 0);
}

void DateCall(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments)
{
    ScriptValue date;
    SetUndefined(&date);
    DateConstruct(&date, self, other, count, arguments);
    ScriptValue text;
    // The text's reference moves to result only when the conversion finished and nothing is
    // pending. Otherwise result is left as it was.
    if (F_JS_ToString(&text, &date) == kConvertDone && !JSException.pending)
        *result = text;
    else
        ReleaseValue(&text);
}

void DateNow(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, NowInWholeSeconds());
}

void DateUTC(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    const double year = CenturyYear(NumberArgument(count, arguments, 0, 0));
    const double day = MakeDay(year, NumberArgument(count, arguments, 1, 0), NumberArgument(count, arguments, 2, 1));
    const double time = MakeTime(NumberArgument(count, arguments, 3, 0), NumberArgument(count, arguments, 4, 0),
                                 NumberArgument(count, arguments, 5, 0), NumberArgument(count, arguments, 6, 0));
    // A field that is NaN or infinite makes the whole time NaN, tested before the sum is formed.
    if (!std::isfinite(day) || !std::isfinite(time)) {
        SetRuntimeNaN(result);
        return;
    }
    // Date.UTC(70, 0, 2) has the year 1970 and day number 1, which gives 86400000.
    SetReal(result, TimeClip(day * kMsPerDay + time));
}

void DateParse(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetReal(result, ParseDateText(count > 0 ? ArgAsString(arguments, 0) : ""));
}

// The non-negative remainder.
double Modulo(double x, double m)
{
    // fmod takes the sign of x, so times before 1970 need the shift: for -1 and 1000 it gives -1,
    // and this returns 999.
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

// Fields of a time value as the text needs them; a field outside 32 bits (no
// date reaches one) is clamped instead of converted without a definition.
int Field(double x)
{
    // The range test is negated as a whole so that NaN, which fails both comparisons, also returns
    // 0 and does not reach the conversion.
    if (!(x >= -2147483648.0 && x <= 2147483647.0))
        return 0;
    return DoubleToInt32Trunc(x);
}

void DateToISOString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    ScriptValue stored;
    SetUndefined(&stored);
    if (object)
        JS_GetOwnProperty(object, &stored, "[[PrimitiveValue]]");
    // The test is for a stored value of the object's own, not for its class name. Date.prototype
    // is given none by JS_Date_Init, so the call throws on it.
    if (!object || IsUnsetValue(&stored) || ValueKindOf(&stored) == VALUE_UNDEFINED) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    ScriptValue number;
    SetReal(&number, 0);
    F_JS_ToNumber(&number, &stored);
    const double t = number.real;
    // A time value with no date names none.
    if (!std::isfinite(t)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    char text[1024];
    // MonthFromTime counts from 0, hence the 1 added. Each quotient is floored before Modulo so
    // that negative times come out right: -1 gives hour 23, minute 59, second 59 and 999
    // milliseconds. Time 0 prints as 1970-01-01T00:00:00.000Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", Field(YearFromTime(t)),
                  Field(MonthFromTime(t) + 1), Field(DateFromTime(t)), Field(Modulo(std::floor(t / 3600000), 24)),
                  Field(Modulo(std::floor(t / 60000), 60)), Field(Modulo(std::floor(t / 1000), 60)),
                  Field(Modulo(t, 1000)));
    MakeStringValue(result, text);
}

// Each name here becomes a property of the prototype, so a script finds the method even where it
// has no body. A new body also needs its own choice in the loop of JS_Date_Init, which picks out
// toISOString alone.
constexpr const char* kMethods[] = {
    "toString",           "toDateString",       "toTimeString",    "toLocaleString",     "toLocaleDateString",
    "toLocaleTimeString", "valueOf",            "getTime",         "getFullYear",        "getUTCFullYear",
    "getMonth",           "getUTCMonth",        "getDate",         "getUTCDate",         "getDay",
    "getUTCDay",          "getHours",           "getUTCHours",     "getMinutes",         "getUTCMinutes",
    "getSeconds",         "getUTCSeconds",      "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset",
    "setTime",            "setMilliseconds",    "setUTCMilliseconds", "setSeconds",      "setUTCSeconds",
    "setMinutes",         "setUTCMinutes",      "setHours",        "setUTCHours",        "setDate",
    "setUTCDate",         "setMonth",           "setUTCMonth",     "setFullYear",        "setUTCFullYear",
    "toUTCString",        "toISOString",        "toJSON",
};

} // namespace

// It throws when called, not when looked up, and does not write its result.
void JS_UnimplementedFunction(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_ThrowReferenceError("unimplemented function");
}

void JS_Date_Init()
{
    QZObjectBase* prototype = JS_NewObject();
    prototype->className = "Date";
    g_datePrototype = prototype;
    for (const char* name : kMethods) {
        // The first letter is a quick filter; the full comparison decides, as several other names
        // start with 't' as well.
        const bool iso = name[0] == 't' && std::string_view(name) == "toISOString";
        JS_DefineNativeMethod(prototype, name, iso ? &DateToISOString : &JS_UnimplementedFunction, 0, kAttrHidden);
    }
    // DateCall serves Date(...) and gives text, while DateConstruct serves new Date(...) and gives
    // the object.
    CScriptRef* constructor = JS_MakeConstructor(&DateCall, &DateConstruct, 7, prototype);
    JS_DefineNativeMethod(constructor, "now", &DateNow, 0, 0);
    JS_DefineNativeMethod(constructor, "UTC", &DateUTC, 7, 0);
    JS_DefineNativeMethod(constructor, "parse", &DateParse, 0, 0);
    prototype->AddObject("constructor", constructor, 0);
    JS_DefineGlobal("Date", constructor, 0);
}
