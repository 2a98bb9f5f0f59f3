// The date family of the misc group and the time-zone flag.
#include "DateTime.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "LibBuiltins.h"
#include "RuntimeError.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <time.h>

namespace {

// Implements the script date functions and the Date_ helpers on top of the C library's time_t and
// tm. A script date passes through SecondsFromDate to whole seconds since 1970, then through
// BreakDown to calendar fields; creating a date runs the other way, through FieldsToSeconds and
// DateFromSeconds. Creation, field reads, strings and the today test follow the shared g_local
// flag, increments stay in UTC, and spans and comparisons work on the raw day numbers. The table
// at the end binds script names to these functions, and Date_Quit drops the cached locale and
// resets the flag.
constexpr double kUnixEpochDay = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
// glibc converts far wider ranges than the calendar the scripts were written
// against, so the limits are explicit: nothing after the year 3000, nothing
// before 1970 (UTC break-downs reach back 12 hours, as local times east of UTC
// need them).
constexpr int64_t kLastSecond = 32535215999; // 3000-12-31 23:59:59 UTC
constexpr int64_t kFirstUtcSecond = -43200;

// Written by date_set_timezone, Date_SetLocalTime and Date_Quit. It changes how a date is read or
// built, not dates already handed out.
bool g_local = true;
// Owned here: created on first use by UserLocale and freed by Date_Quit.
locale_t g_userLocale = nullptr;

double DateFromSeconds(int64_t t)
{
    // The half second keeps rounding in the day fraction from losing a second when SecondsFromDate
    // truncates. Second 10 is stored as 10.5 seconds' worth of days and comes back as 10 even if
    // the product lands slightly below 10.5.
    return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kUnixEpochDay;
}

bool SecondsFromDate(double d, int64_t* t)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    const double seconds = (d - kUnixEpochDay) * kSecondsPerDay;
    // Beyond these the break-down fails anyway; keep the cast defined.
    if (!(seconds > -1e15 && seconds < 1e15))
        return false;
    *t = static_cast<int64_t>(seconds);
    return true;
}

bool BreakDown(int64_t t, bool local, std::tm* out)
{
    // Local time starts at second 0, while UTC may go back to -43200, which is 1969-12-31 12:00.
    // The upper limit is the same for both.
    if (t > kLastSecond || t < (local ? 0 : kFirstUtcSecond))
        return false;
    const time_t when = static_cast<time_t>(t);
    return (local ? localtime_r(&when, out) : gmtime_r(&when, out)) != nullptr;
}

bool BreakDownDate(double d, bool local, std::tm* out)
{
    int64_t t;
    return SecondsFromDate(d, &t) && BreakDown(t, local, out);
}

// -1 for every date the calendar cannot hold.
int64_t FieldsToSeconds(std::tm* fields, bool local)
{
    // -1 makes mktime work out for itself whether daylight time applies on that date; the zero
    // left by a cleared record would claim standard time.
    fields->tm_isdst = -1;
    // Both calls normalise out-of-range fields, which the increments and the create functions rely
    // on: month index 12 of 2023 becomes January 2024.
    const int64_t t = local ? mktime(fields) : timegm(fields);
    // Also catches the -1 that mktime and timegm return on failure.
    if (t < 0 || t > kLastSecond)
        return -1;
    return t;
}

// Month is 1 to 12; anything else yields 0, so no table read goes out of bounds. February 2024
// gives 29, February 2023 gives 28.
int32_t MonthLength(int32_t month, int32_t year)
{
    static const int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kLengths[month - 1];
}

void ReturnCreated(ScriptValue* result, std::tm* fields)
{
    // Creation reads the fields in the zone the flag selects, so the same arguments can yield
    // different day numbers after date_set_timezone.
    const int64_t t = FieldsToSeconds(fields, g_local);
    if (t == -1)
        RaiseRuntimeError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    ReturnReal(result, DateFromSeconds(t));
}

void F_DateCurrent(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, DateFromSeconds(static_cast<int64_t>(time(nullptr))));
}

void F_DateCreateDatetime(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    std::tm fields{};
    const int32_t year = ArgAsInt32(args, 0);
    // Years below 1900 are held at 1900, which with ordinary month and day values still lies
    // before 1970 and ends in the error raised by ReturnCreated.
    fields.tm_year = year < 1900 ? 0 : year - 1900;
    // tm counts months from 0, so March is passed as 3 and stored as 2.
    fields.tm_mon = ArgAsInt32(args, 1) - 1;
    fields.tm_mday = ArgAsInt32(args, 2);
    fields.tm_hour = ArgAsInt32(args, 3);
    fields.tm_min = ArgAsInt32(args, 4);
    fields.tm_sec = ArgAsInt32(args, 5);
    ReturnCreated(result, &fields);
}

void F_DateCreateDate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // The cleared record leaves hour, minute and second at 0, so the date is midnight in the zone
    // the flag selects.
    std::tm fields{};
    fields.tm_year = ArgAsInt32(args, 0) - 1900;
    fields.tm_mon = ArgAsInt32(args, 1) - 1;
    fields.tm_mday = ArgAsInt32(args, 2);
    ReturnCreated(result, &fields);
}

// A time without a date is the fraction of a day: a date on day 0 of 1900 cannot
// be converted and would only ever raise.
void F_DateCreateTime(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // The floating-point factors keep large arguments from overflowing int32. There is no range
    // check: 1 hour 30 minutes gives 5400 / 86400 = 0.0625, and 24 hours gives 1.0.
    const double seconds = ArgAsInt32(args, 0) * 3600.0 + ArgAsInt32(args, 1) * 60.0 + ArgAsInt32(args, 2);
    ReturnReal(result, seconds / kSecondsPerDay);
}

bool ValidTime(int32_t hour, int32_t minute, int32_t second)
{
    // The unsigned casts turn negative values into very large ones, so one comparison rejects both
    // ends: -1 becomes 4294967295. A second of 60 is refused.
    return static_cast<uint32_t>(hour) < 24 && static_cast<uint32_t>(minute) < 60 && static_cast<uint32_t>(second) < 60;
}

void F_DateValidDatetime(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Scripts pass year, month, day, whereas Date_IsValidDate takes day, month, year, hence the
    // descending indexes.
    const bool valid = Date_IsValidDate(ArgAsInt32(args, 2), ArgAsInt32(args, 1), ArgAsInt32(args, 0)) &&
                       ValidTime(ArgAsInt32(args, 3), ArgAsInt32(args, 4), ArgAsInt32(args, 5));
    ReturnReal(result, valid ? 1.0 : 0.0);
}

void F_DateValidDate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Date_IsValidDate(ArgAsInt32(args, 2), ArgAsInt32(args, 1), ArgAsInt32(args, 0)) ? 1.0 : 0.0);
}

void F_DateValidTime(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, ValidTime(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2)) ? 1.0 : 0.0);
}

// Increments work in UTC whatever the flag says, so a daylight change never
// moves an added day off its hour; the conversion back carries overflow.
template <int std::tm::*Field, int Scale>
void F_DateInc(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    std::tm fields{};
    if (!BreakDownDate(ArgAsReal(args, 0), false, &fields)) {
        ReturnReal(result, -1.0);
        return;
    }
    // Scale turns the script's unit into the tm field's unit; only weeks need it, as 7 days each.
    // Adding one month to 31 January 2023 asks for 31 February, which timegm carries over to 3
    // March. A negative amount steps back the same way.
    fields.*Field += ArgAsInt32(args, 1) * Scale;
    ReturnReal(result, DateFromSeconds(FieldsToSeconds(&fields, false)));
}

using FieldOf = double (*)(const std::tm&);

// Read picks the value out of the broken-down date, and Failure is what the script gets when the
// date can't be broken down. The table picks it per function: -1 for calendar fields, 0 for most
// counts and 365 for the days in a year.
template <FieldOf Read, int Failure>
void F_DateGet(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    std::tm fields{};
    if (!BreakDownDate(ArgAsReal(args, 0), g_local, &fields)) {
        ReturnReal(result, Failure);
        return;
    }
    ReturnReal(result, Read(fields));
}

int64_t SecondsIntoYearOf(const std::tm& f)
{
    // tm holds years since 1900 and months from 0, while Date_SecondsIntoYear expects the calendar
    // numbers.
    return Date_SecondsIntoYear(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

double Year(const std::tm& f) { return f.tm_year + 1900; }
double Month(const std::tm& f) { return f.tm_mon + 1; }
double Day(const std::tm& f) { return f.tm_mday; }
double Hour(const std::tm& f) { return f.tm_hour; }
double Minute(const std::tm& f) { return f.tm_min; }
double Second(const std::tm& f) { return f.tm_sec; }
// Counts from Sunday as 0 to Saturday as 6.
double Weekday(const std::tm& f) { return f.tm_wday; }
// Weeks are blocks of seven days from 1 January, not ISO weeks: 1 to 6 January give 0, 7 January
// gives 1 and 31 December gives 52.
double Week(const std::tm& f) { return std::floor((f.tm_yday + 1) / 7.0); }
double DayOfYear(const std::tm& f) { return f.tm_yday + 1; }
// The division is done on integers before the cast, so only full hours count: 01:30 on 1 January
// is 5400 seconds and gives 1.
double HourOfYear(const std::tm& f) { return static_cast<double>(SecondsIntoYearOf(f) / 3600); }
double MinuteOfYear(const std::tm& f) { return static_cast<double>(SecondsIntoYearOf(f) / 60); }
double SecondOfYear(const std::tm& f) { return static_cast<double>(SecondsIntoYearOf(f)); }
double DaysInMonth(const std::tm& f) { return MonthLength(f.tm_mon + 1, f.tm_year + 1900); }
double DaysInYear(const std::tm& f) { return Date_IsLeapYear(f.tm_year + 1900) ? 366 : 365; }
double LeapYear(const std::tm& f) { return Date_IsLeapYear(f.tm_year + 1900) ? 1 : 0; }

template <int Scale>
void F_DateSpan(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Scale is the number of units in a day. The result keeps its fraction and has no sign: dates
    // half a day apart give 12 with a Scale of 24, in either order.
    ReturnReal(result, std::fabs((ArgAsReal(args, 0) - ArgAsReal(args, 1)) * Scale));
}

void F_DateYearSpan(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Uses one fixed factor rather than the calendar, so 365 days give about 0.9993, whichever
    // year they fall in.
    ReturnReal(result, std::fabs(ArgAsReal(args, 0) - ArgAsReal(args, 1)) * 0.0027378507871321013);
}

void F_DateMonthSpan(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // The same factor serves months of every length: 30 days give about 0.986 and 31 days about
    // 1.018.
    ReturnReal(result, std::fabs(ArgAsReal(args, 0) - ArgAsReal(args, 1)) * 0.03285420944558522);
}

void F_DateWeekSpan(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, std::fabs(ArgAsReal(args, 0) - ArgAsReal(args, 1)) * 0.14285714285714285);
}

double Compare(double a, double b)
{
    // Equality is exact, without a tolerance, so dates a fraction of a second apart are already
    // unequal.
    if (a == b)
        return 0.0;
    return a > b ? 1.0 : -1.0;
}

void F_DateCompareDatetime(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Compare(ArgAsReal(args, 0), ArgAsReal(args, 1)));
}

void F_DateCompareDate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Dates that read as the same int32 compare equal, whatever their times of day.
    ReturnReal(result, Compare(ArgAsInt32(args, 0), ArgAsInt32(args, 1)));
}

double FractionOf(double d)
{
    double whole;
    // The fraction keeps the sign of the date: -1.25 gives -0.25. Together with the truncation in
    // F_DateDateOf it adds up to the original number.
    return std::modf(d, &whole);
}

void F_DateCompareTime(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Compare(FractionOf(ArgAsReal(args, 0)), FractionOf(ArgAsReal(args, 1))));
}

void F_DateDateOf(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, std::trunc(ArgAsReal(args, 0)));
}

void F_DateTimeOf(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, FractionOf(ArgAsReal(args, 0)));
}

// A private locale: switching the process locale would race the audio and
// network threads that format numbers at the same time.
locale_t UserLocale()
{
    if (!g_userLocale)
        g_userLocale = newlocale(LC_ALL_MASK, "", nullptr);
    // If this fails as well, null is returned, F_DateString answers with empty text, and the next
    // call tries again.
    if (!g_userLocale)
        g_userLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return g_userLocale;
}

template <char Conversion>
void F_DateString(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    std::tm fields{};
    if (!BreakDownDate(ArgAsReal(args, 0), g_local, &fields)) {
        ReturnString(result, "invalid time");
        return;
    }
    const char format[3] = {'%', Conversion, '\0'};
    char text[1024];
    const locale_t locale = UserLocale();
    // strftime_l returns 0 when the text does not fit and leaves the buffer's contents undefined,
    // so the terminator written at text[length] is what makes the result a valid empty string.
    const size_t length = locale ? strftime_l(text, sizeof text, format, &fields, locale) : 0;
    text[length] = '\0';
    ReturnString(result, text);
}

void F_DateIsToday(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    std::tm date{};
    std::tm now{};
    // Both sides are broken down by the same flag, so "today" means the local or the UTC day
    // accordingly. A date that can't be broken down is not today.
    const bool today = BreakDownDate(ArgAsReal(args, 0), g_local, &date) && Date_GetNowTm(&now) &&
                       date.tm_year == now.tm_year && date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    ReturnReal(result, today ? 1.0 : 0.0);
}

void F_DateSetTimezone(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Scripts pass 0 for local time; any other integer selects UTC.
    g_local = ArgAsInt32(args, 0) == 0;
    ReturnReal(result, 0.0);
}

void F_DateGetTimezone(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, g_local ? 0.0 : 1.0);
}

// The last column equals the number of arguments each function reads. The functions index args
// without checking a count, so keep the two in step. The three date_current rows share one
// function, so date_current_date carries the time of day as well.
const BuiltinTableRow kDateRows[] = {
    {"date_current_datetime", F_DateCurrent, 0},
    {"date_current_date", F_DateCurrent, 0},
    {"date_current_time", F_DateCurrent, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_create_date", F_DateCreateDate, 3},
    {"date_create_time", F_DateCreateTime, 3},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_valid_date", F_DateValidDate, 3},
    {"date_valid_time", F_DateValidTime, 3},
    {"date_inc_year", F_DateInc<&std::tm::tm_year, 1>, 2},
    {"date_inc_month", F_DateInc<&std::tm::tm_mon, 1>, 2},
    {"date_inc_day", F_DateInc<&std::tm::tm_mday, 1>, 2},
    {"date_inc_hour", F_DateInc<&std::tm::tm_hour, 1>, 2},
    {"date_inc_minute", F_DateInc<&std::tm::tm_min, 1>, 2},
    {"date_inc_second", F_DateInc<&std::tm::tm_sec, 1>, 2},
    {"date_inc_week", F_DateInc<&std::tm::tm_mday, 7>, 2},
    {"date_get_year", F_DateGet<Year, -1>, 1},
    {"date_get_month", F_DateGet<Month, -1>, 1},
    {"date_get_day", F_DateGet<Day, -1>, 1},
    {"date_get_hour", F_DateGet<Hour, -1>, 1},
    {"date_get_minute", F_DateGet<Minute, -1>, 1},
    {"date_get_second", F_DateGet<Second, -1>, 1},
    {"date_get_weekday", F_DateGet<Weekday, -1>, 1},
    {"date_get_week", F_DateGet<Week, -1>, 1},
    {"date_get_day_of_year", F_DateGet<DayOfYear, 0>, 1},
    {"date_get_hour_of_year", F_DateGet<HourOfYear, 0>, 1},
    {"date_get_minute_of_year", F_DateGet<MinuteOfYear, 0>, 1},
    {"date_get_second_of_year", F_DateGet<SecondOfYear, 0>, 1},
    {"date_year_span", F_DateYearSpan, 2},
    {"date_month_span", F_DateMonthSpan, 2},
    {"date_week_span", F_DateWeekSpan, 2},
    {"date_day_span", F_DateSpan<1>, 2},
    {"date_hour_span", F_DateSpan<24>, 2},
    {"date_minute_span", F_DateSpan<1440>, 2},
    {"date_second_span", F_DateSpan<86400>, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateString<'c'>, 1},
    {"date_date_string", F_DateString<'x'>, 1},
    {"date_time_string", F_DateString<'X'>, 1},
    {"date_days_in_month", F_DateGet<DaysInMonth, 0>, 1},
    {"date_days_in_year", F_DateGet<DaysInYear, 365>, 1},
    {"date_leap_year", F_DateGet<LeapYear, 0>, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};

} // namespace

bool Date_GetNowTm(std::tm* out)
{
    *out = std::tm{};
    if (BreakDown(static_cast<int64_t>(time(nullptr)), g_local, out))
        return true;
    *out = std::tm{};
    return false;
}

bool Date_IsLeapYear(int32_t year)
{
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool Date_IsValidDate(int32_t day, int32_t month, int32_t year)
{
    // The 1970 floor agrees with FieldsToSeconds, which refuses seconds below 0.
    if (year < 1970 || month < 1 || month > 12)
        return false;
    return day >= 1 && day <= MonthLength(month, year);
}

int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0)
        return 0;
    // Sums the full months before this one in 64 bits. Midnight on 1 March 2024 has 0 + 31 + 29 =
    // 60 days behind it, which makes 5184000 seconds.
    int64_t days = day - 1;
    for (int32_t m = 1; m < month && m <= 12; ++m)
        days += MonthLength(m, year);
    return (days * 24 + hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

bool Date_LocalTime()
{
    return g_local;
}

void Date_SetLocalTime(bool local)
{
    g_local = local;
}

void RegisterDateBuiltins()
{
    // localtime_r is not required to read the time-zone settings itself, so they are loaded before
    // scripts can ask for local times.
    tzset();
    RegisterBuiltinTable(kDateRows);
}

void Date_Quit()
{
    if (g_userLocale)
        freelocale(g_userLocale);
    // Cleared so that a later UserLocale call builds a new locale instead of using the freed one.
    g_userLocale = nullptr;
    g_local = true;
}
