// Date objects: toISOString against node (cases/iso_times.txt, written by
// gen_calendar_cases.js), the date text reader's rows, the two-digit years, and
// the methods registered without a body.
#include "JSCalendar.h"
#include "ScriptTestSupport.h"

#include <cmath>
#include <fstream>
#include <string>

namespace {

using namespace scripttest;

// Runs the runtime's Date through its own constructor, static functions and methods, and compares
// the answers with stored results and worked times. The fixture finds Date on g_GlobalObject;
// NewDate constructs an object, TimeOf reads the time kept inside it, and Iso and Static call
// functions and turn the answer into a C++ value. Times are milliseconds since 1970 in UTC, so the
// results do not depend on the machine's zone.
class DateObjects : public ScriptWorld {
protected:
    QZObjectBase* Date()
    {
        ScriptValue* value = g_GlobalObject->GetSlotByName("Date");
        EXPECT_TRUE(value && IsObjectValue(value));
        return value && IsObjectValue(value) ? value->obj : nullptr;
    }

    // Takes the arguments by value and releases them once the constructor returns, so a caller can
    // pass a fresh Text value and forget it.
    QZObjectBase* NewDate(std::vector<ScriptValue> arguments)
    {
        ScriptValue result = Undef();
        static_cast<CScriptRef*>(Date())->construct(&result, nullptr, nullptr, static_cast<int32_t>(arguments.size()),
                                                    arguments.data());
        for (ScriptValue& argument : arguments)
            ReleaseValue(&argument);
        EXPECT_TRUE(IsObjectValue(&result));
        return result.obj;
    }

    // Reads the internal slot directly, because getTime and valueOf raise "unimplemented function"
    // here.
    double TimeOf(QZObjectBase* date)
    {
        ScriptValue stored = Undef();
        JS_GetOwnProperty(date, &stored, "[[PrimitiveValue]]");
        return NumberOf(stored);
    }

    std::string Iso(QZObjectBase* date)
    {
        // The method comes from a separate Date, not from the object under test, so that even a
        // plain object can be passed as this.
        ScriptValue text = CallFunction(date, MemberObject(NewDate({Num(0)}), "toISOString"), {});
        // A raised error is taken and becomes the returned text, which keeps it from staying
        // pending into the next call.
        if (JSException.pending)
            return TakeException();
        std::string out = ValueStringOrEmpty(&text);
        ReleaseValue(&text);
        return out;
    }

    double Static(const char* name, std::vector<ScriptValue> arguments)
    {
        return NumberOf(CallFunction(Date(), MemberObject(Date(), name), std::move(arguments)));
    }
};

TEST_F(DateObjects, ToISOStringMatchesNode)
{
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/script/cases/iso_times.txt");
    ASSERT_TRUE(in);
    double t = 0;
    std::string expected;
    int rows = 0;
    while (in >> t >> expected) {
        ++rows;
        EXPECT_EQ(Iso(NewDate({Num(t)})), expected) << t;
    }
    // The loop also ends at a line that does not parse, so the count shows that the whole table
    // was read.
    EXPECT_EQ(rows, 1000);
    EXPECT_EQ(Iso(NewDate({Num(0)})), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Iso(NewDate({Num(-1)})), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(Iso(NewDate({Num(NAN)})), "RangeError: NoMessage");
    // An object that is no Date raises the same RangeError as a NaN time.
    EXPECT_EQ(Iso(JS_NewObject()), "RangeError: NoMessage");
}

TEST_F(DateObjects, FieldsCountAsUTCAndTwoDigitYearsGet1900)
{
    EXPECT_EQ(TimeOf(NewDate({Num(2000), Num(0), Num(1)})), 946684800000.0);
    // 99 becomes 1999, while 100 has three digits and stays the year 100.
    EXPECT_EQ(YearFromTime(TimeOf(NewDate({Num(99), Num(0)}))), 1999);
    EXPECT_EQ(YearFromTime(TimeOf(NewDate({Num(100), Num(0)}))), 100);
    EXPECT_EQ(TimeOf(NewDate({Num(2020), Num(0), Num(2), Num(3), Num(4), Num(5), Num(678)})), 1577934245678.0);
    // The year 300000 lies past the 8.64e15 ms limit of a Date, so the time is NaN.
    EXPECT_TRUE(std::isnan(TimeOf(NewDate({Num(3e5), Num(0)}))));
    // One argument that is not a string is taken as it is, unclipped.
    EXPECT_EQ(TimeOf(NewDate({Num(1e20)})), 1e20);
    EXPECT_EQ(Static("UTC", {Num(2000), Num(0)}), TimeOf(NewDate({Num(2000), Num(0)})));
    // No arguments at all give 1900-01-01, the same instant as year 0 under the two-digit rule.
    EXPECT_EQ(Static("UTC", {}), -2208988800000.0);
    EXPECT_EQ(Static("UTC", {Num(2020), Num(0), Num(2), Num(3), Num(4), Num(5), Num(678.9)}), 1577934245678.0);
    EXPECT_TRUE(std::isnan(Static("UTC", {Num(NAN)})));

    const double now = Static("now", {});
    // The clock counts whole seconds: the milliseconds are zero both in now and in a Date built
    // without arguments.
    EXPECT_EQ(std::fmod(now, 1000), 0);
    EXPECT_GT(now, 1.6e12);
    EXPECT_EQ(std::fmod(TimeOf(NewDate({})), 1000), 0);
}

TEST_F(DateObjects, ParseReadsItsOneFormFieldByField)
{
    struct Row {
        const char* text;
        double time;
    };
    const double base = 1577934245678.0; // 2020-01-02T03:04:05.678Z
    // A zone offset is subtracted, so +01:00 takes off 3600000 ms and -01:30 adds 5400000. Reading
    // stops at the first field that does not fit and keeps what came before: "2020-1-02" gives the
    // start of 2020. Without a four-digit year the answer is 0, not NaN.
    const Row rows[] = {
        {"2020-01-02T03:04:05.678Z", base},
        {"2020-01-02T03:04:05.678+01:00", base - 3600000},
        {"2020-01-02T03:04:05.678-01:30", base + 5400000},
        {"2020-01-02T03:04:05.678+01", base - 3600000},
        {"2020-01-02T03:04:05.678+01:x", base - 3600000},
        {"2020-01-02", 1577923200000.0},
        {"2020-01-02T03", 1577923200000.0 + 3 * 3600000.0},
        {"2020-01-02T03:04:05Z", base - 678},
        {"2020", 1577836800000.0},
        {"2020-1-02", 1577836800000.0},
        {"2020-01-02 tail", 1577923200000.0},
        {"202", 0},
        {"abc", 0},
        {"", 0},
        {"2020-01-02T03:04:05.678é", base},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Static("parse", {Text(row.text)}), row.time) << row.text;
    EXPECT_EQ(Static("parse", {}), 0);
    EXPECT_EQ(TimeOf(NewDate({Text("2020-01-02")})), 1577923200000.0);
}

TEST_F(DateObjects, MethodsWithoutABodyAndDateCalledRaiseUnimplemented)
{
    QZObjectBase* date = NewDate({Num(0)});
    // Each name is present as a callable member, and the exception is taken in every round so that
    // the next call starts without one pending.
    for (const char* name : {"getTime", "valueOf", "toString", "getUTCFullYear", "toJSON", "setTime"}) {
        CallFunction(date, MemberObject(date, name), {});
        EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function") << name;
    }
    ScriptValue text = CallFunction(nullptr, Date(), {});
    EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
    ReleaseValue(&text);
    ScriptValue length = Undef();
    JS_Object_Get(Date(), &length, "length");
    EXPECT_EQ(NumberOf(length), 7);
}

} // namespace
