// Same-kind equality, the quicksort, the digit tests, the double bit tests and
// the table of global built-in variables.
#include "JSSupport.h"

#include "RefString.h"

#include <cstring>
#include <utility>

namespace {

// The built-in variables whose accessors go on the global object; every other
// one is per instance.
constexpr const char* kGlobalBuiltinVariables[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load", "background_alpha",
    "background_blend", "background_color", "background_colour", "background_foreground", "background_height",
    "background_hspeed", "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width", "background_x",
    "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width", "caption_health",
    "caption_lives", "caption_score", "current_day", "current_hour", "current_minute", "current_month",
    "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite", "debug_mode",
    "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number", "event_object",
    "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id",
    "kelzar_version", "health", "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar",
    "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y",
    "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory",
    "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent", "room_speed", "room_width",
    "score", "secure_mode", "show_health", "show_lives", "show_score", "temp_directory", "transition_color",
    "transition_kind", "transition_steps", "undefined", "view_angle", "view_current", "view_enabled",
    "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object", "view_surface_id", "view_camera",
    "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport", "view_xview",
    "view_yport", "view_yview",
};

// Exchanges the whole values, so each stays in the array exactly once. Both pointers may name the
// same element, as when a two-element range picks its first as the middle.
void Swap(ScriptValue* a, ScriptValue* b)
{
    std::swap(*a, *b);
}

} // namespace

// Integer kinds compare their integers: read as doubles, equal integers could
// differ (an int32's unused high word) and some int64 bit patterns are NaNs.
bool JS_SameKindEquals(const ScriptValue* a, const ScriptValue* b)
{
    // Values of different kinds are unequal even when they stand for the same number: an int32 1
    // does not equal a real 1. Kinds above VALUE_NULL are unequal even to themselves.
    const uint32_t kind = ValueKindOf(a);
    if (kind != ValueKindOf(b) || kind > VALUE_NULL)
        return false;
    switch (kind) {
    case VALUE_NUMBER:
        // As a double comparison this makes NaN unequal to itself and 0 equal to -0.
        return a->real == b->real;
    case VALUE_INT32:
        return a->v32 == b->v32;
    case VALUE_INT64:
        return a->v64 == b->v64;
    case VALUE_STRING:
        return std::strcmp(ValueStringOrEmpty(a), ValueStringOrEmpty(b)) == 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        // Objects are equal by identity; their contents are not looked at.
        return a->obj == b->obj;
    default:
        return false;
    }
}

int32_t JS_QuickSort(ScriptValue* a, int32_t lo, int32_t hi, void* context, JSCompareFn compare)
{
    if (lo >= hi)
        return 0;
    // Taking the middle element as pivot splits sorted input evenly, and parking it at lo keeps it
    // in place during the scan. Writing hi - lo avoids the overflow lo + hi could have.
    Swap(&a[lo], &a[lo + (hi - lo) / 2]);
    int32_t last = lo;
    // Elements from lo + 1 to last are below the pivot, those from last + 1 to i - 1 are not.
    // {5,2,4,1,3} has pivot 4 and becomes {4,2,1,3,5}; the swap after the loop gives {3,2,1,4,5},
    // with 4 in its final place.
    for (int32_t i = lo + 1; i <= hi; ++i) {
        const int32_t c = compare(context, &a[i], &a[lo]);
        // Both abort codes are negative, so they must be tested before c < 0, or they would pass
        // for "less". A comparison must not return -4 or -5 as an ordinary answer. After an abort
        // the array still holds all its values, partly sorted.
        if (c == kSortAbortException || c == kSortAbortConversion)
            return c;
        if (c < 0)
            Swap(&a[++last], &a[i]);
    }
    Swap(&a[lo], &a[last]);
    if (const int32_t code = JS_QuickSort(a, lo, last - 1, context, compare))
        return code;
    return JS_QuickSort(a, last + 1, hi, context, compare);
}

// Answers the digit's value, or -1 when c is no digit of the radix: 'F' gives 15 in radix 16,
// while '8' gives -1 in radix 8. A radix above 36 counts as 36, the length of the digit tables.
int32_t JS_DigitValue(uint32_t c, int32_t radix)
{
    static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (radix < 1)
        return -1;
    const int32_t count = radix > 36 ? 36 : radix;
    for (int32_t i = 0; i < count; ++i)
        if (c == static_cast<uint8_t>(kLower[i]) || c == static_cast<uint8_t>(kUpper[i]))
            return i;
    return -1;
}

bool JS_IsRadixDigit(uint32_t c, int32_t radix)
{
    return JS_DigitValue(c, radix) != -1;
}

// Reads the sign bit itself, so -0.0 answers false although -0.0 >= 0 holds, and a NaN answers by
// its own sign bit.
bool JS_SignBitClear(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) == 0;
}

bool JS_IsNotFinite(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // An exponent field of all ones marks the infinities and the NaNs; 1.0 has 0x3FF there.
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

bool JS_IsGlobalBuiltinVariable(const char* name)
{
    if (!name)
        return false;
    // The names are compared exactly, case included, one after the other, so the table needs no
    // particular order.
    for (const char* global : kGlobalBuiltinVariables)
        if (std::strcmp(global, name) == 0)
            return true;
    return false;
}
