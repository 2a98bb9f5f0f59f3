// Day, year and month arithmetic over time values; everything stays in doubles,
// so no year or day needs to fit an integer type.
#include "JSCalendar.h"

#include "ScriptConvert.h"

#include <cmath>

namespace {

constexpr double kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool Finite(double x) { return std::isfinite(x); }

double InLeapYear(double time) { return DaysInYear(YearFromTime(time)) == 366 ? 1 : 0; }

double DayWithinYear(double time) { return std::floor(time / kMsPerDay) - DayFromYear(YearFromTime(time)); }

} // namespace

double DayFromYear(double y)
{
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double TimeFromYear(double y) { return kMsPerDay * DayFromYear(std::floor(y)); }

double DaysInYear(double y)
{
    if (std::fmod(y, 4) != 0)
        return 365;
    if (std::fmod(y, 100) != 0)
        return 366;
    if (std::fmod(y, 400) != 0)
        return 365;
    return 366;
}

double YearFromTime(double t)
{
    if (!Finite(t))
        return RuntimeNaN();
    // An estimate from the mean year, then moved until it is the largest year
    // starting at or before t. The estimate is off by a year at most; the steps
    // are bounded because far beyond any date a year's step is lost in rounding.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    for (int step = 0; step < 4 && TimeFromYear(y) > t; ++step)
        y -= 1;
    for (int step = 0; step < 4 && TimeFromYear(y + 1) <= t; ++step)
        y += 1;
    return y;
}

double MonthFromTime(double t)
{
    const double d = DayWithinYear(t);
    const double leap = InLeapYear(t);
    const double limits[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    for (int m = 0; m < 12; ++m) {
        const double below = limits[m] + (m == 0 ? 0 : leap);
        if (d >= kMonthStart[m] && d < below)
            return m;
    }
    return -1;
}

double DateFromTime(double t)
{
    const double d = DayWithinYear(t);
    const double leap = InLeapYear(t);
    const double m = MonthFromTime(t);
    if (m == 0)
        return d + 1;
    if (m == 1)
        return d - 30;
    constexpr double kOffsets[] = {58, 89, 119, 150, 180, 211, 242, 272, 303};
    for (int k = 2; k <= 10; ++k)
        if (m == k)
            return d - kOffsets[k - 2] - leap;
    return d - 333 - leap;
}

double MakeTime(double hour, double minute, double second, double millisecond)
{
    if (!Finite(hour) || !Finite(minute) || !Finite(second) || !Finite(millisecond))
        return RuntimeNaN();
    return std::floor(hour) * 3600000.0 + std::floor(minute) * 60000.0 + std::floor(second) * 1000.0 +
           std::floor(millisecond);
}

double MakeDay(double year, double month, double date)
{
    if (!Finite(year) || !Finite(month) || !Finite(date))
        return RuntimeNaN();
    const double y = std::floor(year);
    const double m = std::floor(month);
    const double ym = y + std::floor(m / 12);
    double mn = std::fmod(m, 12);
    if (mn < 0)
        mn += 12;
    // mn is a whole number in 0 .. 11, so the table index is exact.
    int index = 0;
    while (index < 11 && index + 1 <= mn)
        ++index;
    const double start = kMonthStart[index] + (index >= 2 && DaysInYear(ym) == 366 ? 1 : 0);
    const double t = TimeFromYear(ym) + kMsPerDay * start;
    return std::floor(t / kMsPerDay) + std::floor(date) - 1;
}

double MakeDate(double day, double time)
{
    if (!Finite(day) || !Finite(time))
        return RuntimeNaN();
    return day * kMsPerDay + time;
}

double TimeClip(double t)
{
    if (!Finite(t) || std::fabs(t) > 8.64e15)
        return RuntimeNaN();
    return std::floor(t);
}
