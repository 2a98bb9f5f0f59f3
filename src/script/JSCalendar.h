// Calendar arithmetic on time values (milliseconds since 1970-01-01 UTC, in a
// double) in the proleptic Gregorian calendar. Invalid input gives the runtime's NaN.
#pragma once

constexpr double kMsPerDay = 86400000.0;

double DayFromYear(double year);
double TimeFromYear(double year);
double DaysInYear(double year);
double YearFromTime(double time);
// 0 to 11, or -1 for a day outside its year's table.
double MonthFromTime(double time);
double DateFromTime(double time);
double MakeTime(double hour, double minute, double second, double millisecond);
double MakeDay(double year, double month, double date);
double MakeDate(double day, double time);
double TimeClip(double time);
