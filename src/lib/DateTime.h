// Dates as scripts see them: days since 1899-12-30 UTC with the time of day as
// the fraction, broken down in local time or UTC by one global flag.
#pragma once

#include <cstdint>
#include <ctime>

// The current time broken down by the time-zone flag; false (and a zeroed record)
// when the clock cannot be broken down.
bool Date_GetNowTm(std::tm* out);
bool Date_IsLeapYear(int32_t year);
bool Date_IsValidDate(int32_t day, int32_t month, int32_t year);
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// True while dates break down in local time (the start-up setting).
bool Date_LocalTime();
void Date_SetLocalTime(bool local);

void RegisterDateBuiltins();
// Frees the locale the date strings are formatted with.
void Date_Quit();
