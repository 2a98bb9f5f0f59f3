// The input group of built-in variables. Numbers written to the input variables
// are rounded to the nearest integer, ties to even.
#include "InputVariables.h"

#include "InputEvents.h"
#include "InputState.h"

#include "BuiltinVariables.h"
#include "DateTime.h"
#include "MainLoop.h"
#include "RefString.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "Timing.h"
#include "VariableConventions.h"

#include <cmath>
#include <ctime>

// Connects script variable names to the runner's state through a table of getters and setters,
// which RegisterInputVariables hands over in one call. A getter writes its answer into the out
// value; a setter converts the script value before it stores it. Keyboard and button rows go
// through the IO_ functions, while score, caption and cursor rows work on Runner directly. A row
// with a null setter has no write path here. The value behind fps_real comes from the frame loop,
// which calls FrameRate_RecordWork before a script can read a meaningful rate.
float g_fpsReal = 0.0f;

namespace {

bool Number(ScriptValue* out, double number)
{
    Variable_ReturnNumber(out, number);
    return true;
}

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested before the cast
// because converting an out-of-range double to int32_t is undefined; such values give 0, and so
// does NaN, which fails both comparisons.
int32_t RoundedEven(const ScriptValue* value)
{
    const double n = std::nearbyint(Variable_Number(value));
    return n >= -2147483648.0 && n <= 2147483647.0 ? static_cast<int32_t>(n) : 0;
}

// Returns a pointer into the value's own text, so it must not be kept after the value changes.
// Null stands for a value of another kind or one with no string object, and callers have to allow
// for it.
const char* StringOf(const ScriptValue* value)
{
    return ValueKindOf(value) == VALUE_STRING && value->str ? value->str->text : nullptr;
}

bool GetMouseX(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, GetMouseRoomX(0));
}

bool GetMouseY(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, GetMouseRoomY(0));
}

bool GetMouseButton(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, IO_GetMouseButton(0));
}

bool SetMouseButton(CInstance*, int32_t, ScriptValue* value)
{
    IO_SetMouseButton(RoundedEven(value), 0);
    return true;
}

bool GetLastButton(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, IO_GetLastButton(0));
}

bool SetLastButton(CInstance*, int32_t, ScriptValue* value)
{
    IO_SetLastButton(RoundedEven(value), 0);
    return true;
}

bool GetKey(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, IO_GetCurrentKey());
}

bool SetKey(CInstance*, int32_t, ScriptValue* value)
{
    IO_SetCurrentKey(RoundedEven(value));
    return true;
}

bool GetLastKey(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, IO_GetLastKey());
}

bool SetLastKey(CInstance*, int32_t, ScriptValue* value)
{
    IO_SetLastKey(RoundedEven(value));
    return true;
}

// Encodes the last character as UTF-8, one to four bytes by the size of the code. For example 0xE9
// takes the second branch and becomes 0xC3 0xA9. The buffer is zeroed and one byte longer than the
// longest form, so the text always ends in a zero; code 0 gives an empty string.
bool GetLastChar(CInstance*, int32_t, ScriptValue* out)
{
    char bytes[5] = {};
    char* p = bytes;
    const uint32_t c = static_cast<uint32_t>(IO_GetLastChar());
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    Variable_ReturnString(out, bytes);
    return true;
}

bool SetLastChar(CInstance*, int32_t, ScriptValue* value)
{
    const char* text = StringOf(value);
    // An empty string or a value of another kind leaves the last character as it was. Otherwise
    // just the first byte of the text is passed on.
    if (text && *text)
        IO_SetLastChar(static_cast<int8_t>(text[0]));
    return true;
}

bool GetKeyboardString(CInstance*, int32_t, ScriptValue* out)
{
    Variable_ReturnString(out, IO_GetKeyboardString());
    return true;
}

bool SetKeyboardString(CInstance*, int32_t, ScriptValue* value)
{
    // A value that is not a string arrives here as null.
    IO_SetKeyboardString(StringOf(value));
    return true;
}

bool GetCursorSprite(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, Runner.cursorSprite);
}

bool SetCursorSprite(CInstance*, int32_t, ScriptValue* value)
{
    Runner.cursorSprite = Variable_RoundedInt(value);
    return true;
}

// The member pointer is a template argument, so each flag gets a plain function whose address fits
// the table without a handwritten wrapper.
template <bool RunnerState::*Flag>
bool GetFlag(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, Runner.*Flag ? 1 : 0);
}

template <bool RunnerState::*Flag>
bool SetFlag(CInstance*, int32_t, ScriptValue* value)
{
    Runner.*Flag = Variable_TruthByRounding(value);
    return true;
}

bool SetShowScore(CInstance*, int32_t, ScriptValue* value)
{
    // This flag has its own setter because a write must also set showScoreSet, even when the
    // script writes the value the flag already has.
    Runner.showScore = Variable_TruthByRounding(value);
    Runner.showScoreSet = true;
    return true;
}

template <char* RunnerState::*Caption>
bool GetCaption(CInstance*, int32_t, ScriptValue* out)
{
    // A caption that was never set may be null, and scripts then read it as an empty string.
    Variable_ReturnString(out, Runner.*Caption ? Runner.*Caption : "");
    return true;
}

// A value that is not a string empties the caption.
template <char* RunnerState::*Caption>
bool SetCaption(CInstance*, int32_t, ScriptValue* value)
{
    ReplaceOwnedText(Runner.*Caption, StringOf(value));
    return true;
}

bool GetFps(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, FrameTick.fps);
}

bool GetFpsReal(CInstance*, int32_t, ScriptValue* out)
{
    return Number(out, g_fpsReal);
}

bool GetCurrentTime(CInstance*, int32_t, ScriptValue* out)
{
    // Integer division turns microseconds into whole milliseconds: 1999 reads as 1.
    return Number(out, static_cast<double>(Timing_Time() / 1000));
}

// Follows the scripts' time-zone flag, as the date built-ins do.
std::tm Now()
{
    std::tm now{};
    Date_GetNowTm(&now);
    return now;
}

// Offset moves a tm field to the range scripts expect: tm_year counts from 1900 and tm_mon from 0,
// so a tm_mon of 2 reads as month 3. Each read asks the clock again, so two variables read in a
// row can fall on either side of a change of second.
template <int std::tm::*Field, int Offset>
bool GetClock(CInstance*, int32_t, ScriptValue* out)
{
    const std::tm now = Now();
    return Number(out, now.*Field + Offset);
}

// Columns are name, getter, setter. A further flag or caption needs just a RunnerState member and
// a row built from the templates.
const BuiltinVariableRow kInputVariables[] = {
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", GetMouseButton, SetMouseButton},
    {"mouse_lastbutton", GetLastButton, SetLastButton},
    {"keyboard_key", GetKey, SetKey},
    {"keyboard_lastkey", GetLastKey, SetLastKey},
    {"keyboard_lastchar", GetLastChar, SetLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"show_score", GetFlag<&RunnerState::showScore>, SetShowScore},
    {"show_lives", GetFlag<&RunnerState::showLives>, SetFlag<&RunnerState::showLives>},
    {"show_health", GetFlag<&RunnerState::showHealth>, SetFlag<&RunnerState::showHealth>},
    {"caption_score", GetCaption<&RunnerState::captionScore>, SetCaption<&RunnerState::captionScore>},
    {"caption_lives", GetCaption<&RunnerState::captionLives>, SetCaption<&RunnerState::captionLives>},
    {"caption_health", GetCaption<&RunnerState::captionHealth>, SetCaption<&RunnerState::captionHealth>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetClock<&std::tm::tm_year, 1900>, nullptr},
    {"current_month", GetClock<&std::tm::tm_mon, 1>, nullptr},
    {"current_day", GetClock<&std::tm::tm_mday, 0>, nullptr},
    {"current_weekday", GetClock<&std::tm::tm_wday, 0>, nullptr},
    {"current_hour", GetClock<&std::tm::tm_hour, 0>, nullptr},
    {"current_minute", GetClock<&std::tm::tm_min, 0>, nullptr},
    {"current_second", GetClock<&std::tm::tm_sec, 0>, nullptr},
};

} // namespace

void RegisterInputVariables()
{
    AddBuiltinVariableRows(kInputVariables);
}

void FrameRate_RecordWork(int64_t microseconds)
{
    // Work of 4000 microseconds gives 250. Zero or negative times count as one microsecond, which
    // avoids a division by zero and caps the rate at 1,000,000.
    g_fpsReal = 1000000.0f / static_cast<float>(microseconds > 0 ? microseconds : 1);
}
