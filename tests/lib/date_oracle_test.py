#!/usr/bin/env python3
"""The date built-ins through callbuiltins against Python's calendar arithmetic.

usage: date_oracle_test.py CALLBUILTINS
"""
import calendar
import datetime
import json
import math
import os
import random
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
FAILURES = []


def run(calls, tz="UTC"):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    env = dict(os.environ, TZ=tz)
    try:
        out = subprocess.run([TOOL, path], capture_output=True, text=True, env=env, check=True).stdout
    finally:
        os.unlink(path)
    results = [json.loads(line) for line in out.splitlines() if line.startswith('{"call"')]
    assert len(results) == len(calls), (len(results), len(calls), out[-2000:])
    return results


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def value(result):
    return result.get("value", result.get("error"))


def to_date(t):
    return (t + 0.5) / 86400 + 25569


def random_fields(rng):
    year = rng.randint(1970, 2999)
    month = rng.randint(1, 12)
    day = rng.randint(1, calendar.monthrange(year, month)[1])
    return year, month, day, rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)


GETTERS = ["date_get_year", "date_get_month", "date_get_day", "date_get_hour", "date_get_minute",
           "date_get_second", "date_get_weekday", "date_get_week", "date_get_day_of_year",
           "date_get_hour_of_year", "date_get_minute_of_year", "date_get_second_of_year",
           "date_days_in_month", "date_days_in_year", "date_leap_year"]


def expected_fields(year, month, day, hour, minute, second):
    moment = datetime.datetime(year, month, day, hour, minute, second)
    yday = moment.timetuple().tm_yday
    into_year = int((moment - datetime.datetime(year, 1, 1)).total_seconds())
    leap = calendar.isleap(year)
    return [year, month, day, hour, minute, second, (moment.weekday() + 1) % 7, math.floor(yday / 7), yday,
            into_year // 3600, into_year // 60, into_year, calendar.monthrange(year, month)[1],
            366 if leap else 365, 1 if leap else 0]


def random_round_trips():
    rng = random.Random(93)
    calls = [["date_set_timezone", 1]]
    rows = []
    for _ in range(1000):
        fields = random_fields(rng)
        created = len(calls)
        calls.append(["date_create_datetime", *fields])
        calls += [[name, {"$": created}] for name in GETTERS]
        rows.append((fields, created))
    results = run(calls, tz="Europe/Berlin")  # the flag, not TZ, must decide
    for fields, created in rows:
        t = calendar.timegm(datetime.datetime(*fields).timetuple())
        got = value(results[created])
        if not isinstance(got, (int, float)) or abs(got - to_date(t)) > 1e-9:
            FAILURES.append(f"create {fields}: got {got!r}, want {to_date(t)!r}")
            continue
        want = expected_fields(*fields)
        for i, name in enumerate(GETTERS):
            check(f"{name} {fields}", value(results[created + 1 + i]), want[i])


def part_rows():
    leap_day = to_date(calendar.timegm((2000, 2, 29, 12, 0, 0)))
    jan31 = ["date_create_datetime", 2001, 1, 31, 10, 0, 0]
    jan31_leap = ["date_create_datetime", 2000, 1, 31, 10, 0, 0]
    table = [
        (["date_get_timezone"], 0),
        (["date_set_timezone", 1], 0),
        (["date_get_timezone"], 1),
        (["date_create_datetime", 2000, 2, 29, 12, 0, 0], 36585.5 + 0.5 / 86400),
        (["date_get_day_of_year", leap_day], 60),
        (["date_get_week", leap_day], 8),
        (["date_get_hour_of_year", leap_day], 1428),
        (["date_get_weekday", leap_day], 2),
        (jan31, None),
        (["date_inc_month", {"$": 8}, 1], None),
        (["date_get_month", {"$": 9}], 3),
        (["date_get_day", {"$": 9}], 3),
        (jan31_leap, None),
        (["date_inc_month", {"$": 12}, 1], None),
        (["date_get_day", {"$": 13}], 2),
        (["date_inc_month", {"$": 8}, 12], None),  # 2002-01-31: months carry into the year
        (["date_get_year", {"$": 15}], 2002),
        (["date_inc_second", {"$": 8}, 86400 * 366], None),
        (["date_get_year", {"$": 17}], 2002),
        (["date_get_day", {"$": 17}], 1),
        (["date_get_day", 0], -1),
        (["date_days_in_year", 0], 365),
        (["date_get_day_of_year", 0], 0),
        (["date_get_year", 25569 - 0.25], 1969),  # UTC reaches 12 hours back
        (["date_get_year", 25569 - 0.75], -1),
        (["date_get_year", to_date(calendar.timegm((3000, 12, 31, 23, 59, 59)))], 3000),
        (["date_get_year", to_date(calendar.timegm((3001, 1, 1, 0, 0, 0)))], -1),
        (["date_create_date", 1969, 12, 31], "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
        (["date_create_time", 6, 30, 0], (6 * 3600 + 30 * 60) / 86400),
        (["date_get_second", to_date(5)], 5),  # near the epoch: no jump to 2040
        (["date_get_year", 25569.00005], 1970),
        (["date_valid_date", 2001, 2, 29], 0),
        (["date_valid_date", 2000, 2, 29], 1),
        (["date_valid_date", 1969, 1, 1], 0),
        (["date_valid_time", 24, 0, 0], 0),
        (["date_valid_time", -1, 0, 0], 0),
        (["date_valid_datetime", 2020, 12, 31, 23, 59, 59], 1),
        (["date_valid_datetime", 2020, 12, 31, 23, 60, 0], 0),
        (["date_month_span", 40000, 40030.4375], 1),
        (["date_day_span", 40010, 40000], 10),
        (["date_hour_span", 40000, 40000.5], 12),
        (["date_compare_date", 40000.9, 40000.1], 0),
        (["date_compare_time", 40000.9, 40000.1], 1),
        (["date_compare_datetime", 1, 2], -1),
        (["date_date_of", 40000.75], 40000),
        (["date_time_of", 40000.75], 0.75),
        (["date_datetime_string", 0], "invalid time"),
        (["date_time_string", leap_day], "12:00:00"),
        (["date_date_string", leap_day], "02/29/00"),
        (["date_set_timezone", 0], 0),
        (["date_get_timezone"], 0),
    ]
    results = run([call for call, _ in table], tz="UTC")
    for i, (call, want) in enumerate(table):
        if want is not None:
            got = value(results[i])
            if isinstance(want, float) and isinstance(got, (int, float)):
                if abs(got - want) > 1e-9:
                    FAILURES.append(f"{call}: got {got!r}, want {want!r}")
            else:
                check(str(call), got, want)


def local_time():
    calls = [
        ["date_create_datetime", 2000, 7, 1, 12, 0, 0],
        ["date_get_hour", {"$": 0}],
        ["date_set_timezone", 1],
        ["date_get_hour", {"$": 0}],
        ["date_inc_day", {"$": 0}, 1],
        ["date_get_hour", {"$": 4}],
        ["date_create_datetime", 2000, 7, 1, 12, 0, 0],
    ]
    results = run(calls, tz="America/New_York")
    check("local create", value(results[0]), to_date(calendar.timegm((2000, 7, 1, 16, 0, 0))))
    check("local hour", value(results[1]), 12)
    check("utc hour of a local date", value(results[3]), 16)
    check("utc increment", value(results[5]), 16)
    check("utc create", value(results[6]), to_date(calendar.timegm((2000, 7, 1, 12, 0, 0))))


random_round_trips()
part_rows()
local_time()
for failure in FAILURES[:40]:
    print(failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)
