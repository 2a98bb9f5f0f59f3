// Text parsers over strtod_l / strtoll_l in the "C" locale.
#include "ValueParse.h"

#include "ValueHooks.h"

#include <cstdlib>
#include <locale.h>
#include <strings.h>

namespace {

locale_t CLocale()
{
    // A function-local static, so newlocale runs once, on the first call, and each later parse
    // reuses the same locale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// strtoll_l leaves end at text when it finds no digits, and that alone counts as failure: "12abc"
// gives 12 and true, "abc" gives 0 and false.
bool ParseInteger(const char* text, int64_t* out)
{
    *out = 0;
    if (!text)
        return false;
    char* end = nullptr;
    long long value = strtoll_l(text, &end, 10, CLocale());
    *out = value;
    return end != text;
}

} // namespace

bool ParseRealString(const char* text, double* out)
{
    *out = 0.0;
    if (!text)
        return false;
    char* end = nullptr;
    double value = strtod_l(text, &end, CLocale());
    *out = value;
    return end != text;
}

bool ParseInt32String(const char* text, int32_t* out)
{
    // Needs no initial value, since ParseInteger stores 0 before it tests for null. "3000000000"
    // comes back whole in 64 bits and is then clamped to 2147483647.
    int64_t wide;
    bool parsed = ParseInteger(text, &wide);
    // The 32-bit library saturates; a 64-bit long would wrap when narrowed.
    if (wide > INT32_MAX)
        wide = INT32_MAX;
    else if (wide < INT32_MIN)
        wide = INT32_MIN;
    *out = static_cast<int32_t>(wide);
    return parsed;
}

bool ParseInt64String(const char* text, int64_t* out)
{
    return ParseInteger(text, out);
}

// The number parse goes first, so "0.5" gives false and "0.75x" gives true; the words are compared
// only when no number was read.
bool ParseBoolString(const char* text, bool* out)
{
    double real;
    if (ParseRealString(text, &real)) {
        *out = real > 0.5;
        return true;
    }
    // Null also fails the number parse and gets this far, and strcasecmp must not receive it.
    if (!text)
        return false;
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool VM_StringToBool(const char* text, bool raise, bool* failed)
{
    // Needs its initial value: ParseBoolString leaves the output alone on failure, whereas the
    // number parsers store 0 first.
    bool result = false;
    *failed = !ParseBoolString(text, &result);
    if (*failed && raise)
        Value_RaiseError("unable to convert string \"%s\" to bool", text ? text : "");
    return result;
}

double VM_StringToReal(const char* text, bool raise, bool* failed)
{
    double result;
    *failed = !ParseRealString(text, &result);
    if (*failed && raise)
        Value_RaiseError("unable to convert string \"%s\" to float", text ? text : "");
    return result;
}

int64_t VM_StringToInt64(const char* text, bool raise, bool* failed)
{
    int64_t result;
    *failed = !ParseInt64String(text, &result);
    if (*failed && raise)
        Value_RaiseError("unable to convert string \"%s\" to int64", text ? text : "");
    return result;
}
