// The calendar arithmetic on time values: every day from year -2000 to 4000
// against node's calendar (cases/calendar_years.txt, written by
// gen_calendar_cases.js), and the rows where the runtime's own rules show.
#include "JSCalendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

// Checks the calendar functions in two passes: a sweep over a range of days against a table, then
// single rows for rounding, carries and limits. The table gives a year, the day number of its
// first day and the length of February; the other month lengths are fixed, so these three numbers
// settle every date. MakeDay turns a date into a day number, and times on that day must lead back
// to the same year, month and date.
TEST(Calendar, EveryDayFromYearMinus2000To4000MatchesNode)
{
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/script/cases/calendar_years.txt");
    ASSERT_TRUE(in);
    double year = 0;
    double firstDay = 0;
    double february = 0;
    int years = 0;
    while (in >> year >> firstDay >> february) {
        ++years;
        ASSERT_EQ(DayFromYear(year), firstDay) << year;
        ASSERT_EQ(DaysInYear(year), february == 29 ? 366 : 365) << year;
        const double lengths[12] = {31, february, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        double day = firstDay;
        for (int month = 0; month < 12; ++month) {
            // The day number runs on across the months without a reset, so one wrong month length
            // shows at the first of the next month.
            for (double date = 1; date <= lengths[month]; ++date, ++day) {
                ASSERT_EQ(MakeDay(year, month, date), day) << year << "-" << month << "-" << date;
                // Noon and the day's first and last millisecond all fall on it.
                for (double time : {day * kMsPerDay, day * kMsPerDay + 43200000, day * kMsPerDay + 86399999}) {
                    ASSERT_EQ(YearFromTime(time), year) << time;
                    ASSERT_EQ(MonthFromTime(time), month) << time;
                    ASSERT_EQ(DateFromTime(time), date) << time;
                }
            }
        }
    }
    // The read loop also ends on an unreadable row; the count, with year 0 included, catches a
    // table cut short.
    EXPECT_EQ(years, 6001);
}

TEST(Calendar, RowsOfTheRuntimesRules)
{
    EXPECT_EQ(YearFromTime(0), 1970);
    EXPECT_EQ(YearFromTime(-1), 1969);
    // 951782400000 / 86400000 is day 11016, 59 days after 1 January 2000: 29 February, with months
    // counted from 0.
    EXPECT_EQ(YearFromTime(951782400000.0), 2000);
    EXPECT_EQ(MonthFromTime(951782400000.0), 1);
    EXPECT_EQ(DateFromTime(951782400000.0), 29);
    EXPECT_EQ(DaysInYear(1900), 365);
    EXPECT_EQ(DaysInYear(2000), 366);
    EXPECT_EQ(DaysInYear(2024), 366);
    EXPECT_EQ(DaysInYear(2023), 365);
    EXPECT_EQ(MakeDay(2020, 10, 1), 18567);
    EXPECT_EQ(MakeDay(2021, -1, 1), MakeDay(2020, 11, 1));
    EXPECT_EQ(MakeDay(2020, 2, 1) - MakeDay(2020, 1, 1), 29);
    EXPECT_EQ(MakeDay(2020.9, 0.5, 1.9), MakeDay(2020, 0, 1));
    EXPECT_EQ(MakeDay(2020, 25, 1), MakeDay(2022, 1, 1));
    // Far beyond any date: a number, no undefined conversion.
    EXPECT_FALSE(std::isnan(MakeDay(1e300, -1e300, 1e300)));
    EXPECT_TRUE(std::isnan(MakeDay(2020, INFINITY, 1)));
    EXPECT_TRUE(std::isnan(MakeDay(NAN, 0, 1)));
    EXPECT_EQ(MakeTime(1, 2, 3, 4), 3723004);
    EXPECT_TRUE(std::isnan(MakeTime(1, INFINITY, 3, 4)));
    // Fractions round down, not toward zero: 1.5 hours count as 1, -0.5 minutes as -1.
    EXPECT_EQ(MakeTime(1.5, -0.5, 0, 0), 3600000 - 60000);
    EXPECT_EQ(MakeDate(1, 5), 86400005);
    EXPECT_TRUE(std::isnan(MakeDate(NAN, 5)));
    EXPECT_EQ(TimeClip(8.64e15), 8.64e15);
    EXPECT_TRUE(std::isnan(TimeClip(8.64e15 + 1)));
    EXPECT_TRUE(std::isnan(TimeClip(-INFINITY)));
    EXPECT_EQ(TimeClip(-1.5), -2);
    EXPECT_EQ(TimeClip(1.5), 1);
    EXPECT_FALSE(std::isnan(YearFromTime(1e300)));
    EXPECT_TRUE(std::isnan(YearFromTime(NAN)));
}

} // namespace
