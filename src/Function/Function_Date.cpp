// Handlers of the date built-ins: each reads its arguments, calls the calendar
// routine and stores the result. The table's order fixes the built-in ids.
#include "Function/Function_Date.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Function/Date_Routines.h"

namespace {

using Args = RValue*;

// The argument x is worked out before the old value is released, so a handler can pass an
// expression that still reads its script arguments.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

double Real(Args args, int n) { return Arg_GetReal(args, n); }
int32_t Int(Args args, int n) { return Arg_GetInt32(args, n); }

// Three names in the table share this handler, so a script gets the same Date_Now() value from
// each of them, with no part cut off here.
void F_Now(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Date_Now()); }

void F_CreateDatetime(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result,
          Date_Create(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5), true));
}
void F_CreateDate(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Date_Create(Int(args, 0), Int(args, 1), Int(args, 2), 0, 0, 0, false));
}
void F_CreateTime(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Date_CreateTime(Int(args, 0), Int(args, 1), Int(args, 2)));
}

void F_ValidDatetime(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The && stops at the first failure: with an invalid date the three time arguments are not even
  // converted. The bool reaches the script as 1 or 0.
  SetReal(result, Date_ValidDate(Int(args, 0), Int(args, 1), Int(args, 2)) &&
                      Date_ValidTime(Int(args, 3), Int(args, 4), Int(args, 5)));
}
void F_ValidDate(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Date_ValidDate(Int(args, 0), Int(args, 1), Int(args, 2)));
}
void F_ValidTime(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Date_ValidTime(Int(args, 0), Int(args, 1), Int(args, 2)));
}

// The unit is a template argument because a handler has a fixed signature with no room for extra
// data, so each table row gets its own instance. The amount is read as an integer, so a fraction
// of a unit cannot be added; a script has to use a smaller unit instead.
template <DateUnit Unit>
void F_Inc(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Date_Increment(Real(args, 0), Unit, Int(args, 1)));
}

// A field of the split value, or the neutral value when splitting fails.
// Fields are 64-bit: the year of a split value reaches 2^31 + 1899.
template <int64_t (*Field)(const struct tm&), int Failed>
void F_Get(RValue& result, CInstance*, CInstance*, int, Args args) {
  struct tm t;
  // t is filled only when Date_Split succeeds, so Field must not run on the failing branch. The
  // widest field, the year, is far below 2^53 and so is exact as a double.
  SetReal(result, Date_Split(Real(args, 0), &t) ? double(Field(t)) : Failed);
}

// The widening comes before the addition: a tm_year of 2147483647 plus 1900 is 2147485547, which
// would overflow a 32-bit int.
int64_t Year(const struct tm& t) { return int64_t{t.tm_year} + 1900; }
int64_t Month(const struct tm& t) { return t.tm_mon + 1; }
// Whole sevens of the day number, not a calendar week: day number 6 gives 0, 7 gives 1 and 364
// gives 52.
int64_t Week(const struct tm& t) { return Date_DayOfYear(t) / 7; }
int64_t Day(const struct tm& t) { return t.tm_mday; }
int64_t Hour(const struct tm& t) { return t.tm_hour; }
int64_t Minute(const struct tm& t) { return t.tm_min; }
int64_t Second(const struct tm& t) { return t.tm_sec; }
// Passed on as the C library counts it, from 0 for Sunday to 6 for Saturday.
int64_t Weekday(const struct tm& t) { return t.tm_wday; }
int64_t DayOfYear(const struct tm& t) { return Date_DayOfYear(t); }
// Integer division drops the unfinished hour: second 7199 is still hour 1 and second 7200 starts
// hour 2. MinuteOfYear works the same way.
int64_t HourOfYear(const struct tm& t) { return Date_SecondOfYear(t) / 3600; }
int64_t MinuteOfYear(const struct tm& t) { return Date_SecondOfYear(t) / 60; }
int64_t SecondOfYear(const struct tm& t) { return Date_SecondOfYear(t); }
// Date_MonthLength gets the full year and a month counted from 1: tm_year 124 with tm_mon 1 asks
// for month 2 of 2024.
int64_t DaysInMonth(const struct tm& t) { return Date_MonthLength(Year(t), t.tm_mon + 1); }
int64_t DaysInYear(const struct tm& t) { return Date_IsLeapYear(Year(t)) ? 366 : 365; }
int64_t LeapYear(const struct tm& t) { return Date_IsLeapYear(Year(t)) ? 1 : 0; }

// abs(a - b) times the unit's factor (days per unit).
template <int Unit>
void F_Span(RValue& result, CInstance*, CInstance*, int, Args args) {
  // Each factor is the number of units in one day, with a year taken as 365.25 days and a month as
  // a twelfth of that. Values 1.5 apart give 1.5 * 24 = 36 hours. The position must match the
  // F_Span<0> to F_Span<6> rows of the table.
  static constexpr double kFactors[] = {0.0027378507871321013, 0.03285420944558522, 1.0 / 7, 1, 24, 1440, 86400};
  // The absolute difference makes the order of the two dates irrelevant, and the result keeps its
  // fraction.
  SetReal(result, std::fabs(Real(args, 0) - Real(args, 1)) * kFactors[Unit]);
}

void F_CompareDatetime(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Date_Compare(Real(args, 0), Real(args, 1)));
}
void F_CompareDate(RValue& result, CInstance*, CInstance*, int, Args args) {
  // Reading both values as integers takes the time of day out of the comparison: two moments that
  // convert to the same integer compare equal.
  SetReal(result, Date_Compare(Int(args, 0), Int(args, 1)));
}
void F_CompareTime(RValue& result, CInstance*, CInstance*, int, Args args) {
  double whole;
  // Only the returned fractions are compared; whole just satisfies modf. The fraction keeps the
  // sign of the value: 45000.75 gives 0.75 but -1.25 gives -0.25.
  SetReal(result, Date_Compare(std::modf(Real(args, 0), &whole), std::modf(Real(args, 1), &whole)));
}
void F_DateOf(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(result, Int(args, 0)); }
void F_TimeOf(RValue& result, CInstance*, CInstance*, int, Args args) {
  double whole;
  SetReal(result, std::modf(Real(args, 0), &whole));
}

template <char Conversion>
void F_String(RValue& result, CInstance*, CInstance*, int, Args args) {
  // A character can be a template argument where a string literal cannot, so the format text is
  // put together here: 'c' becomes "%c".
  const char format[] = {'%', Conversion, '\0'};
  RValue_SetString(&result, Date_Format(Real(args, 0), format).c_str());
}

void F_IsToday(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(result, Date_IsToday(Real(args, 0))); }
void F_SetTimezone(RValue& result, CInstance*, CInstance*, int, Args args) {
  Date_SetUtc(Int(args, 0) != 0);
  SetReal(result, 0);
}
void F_GetTimezone(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Date_IsUtc() ? 1 : 0); }

struct Entry {
  const char* name;
  BuiltinHandler handler;
  // Handlers index args without looking at argc, so this count has to cover the highest index they
  // read: F_CreateDatetime reads up to args[5] and needs 6.
  int32_t argCount;
};

const Entry kFamily[] = {
    {"date_current_datetime", F_Now, 0},
    {"date_current_date", F_Now, 0},
    {"date_current_time", F_Now, 0},
    {"date_create_datetime", F_CreateDatetime, 6},
    {"date_create_date", F_CreateDate, 3},
    {"date_create_time", F_CreateTime, 3},
    {"date_valid_datetime", F_ValidDatetime, 6},
    {"date_valid_date", F_ValidDate, 3},
    {"date_valid_time", F_ValidTime, 3},
    {"date_inc_year", F_Inc<DATE_YEAR>, 2},
    {"date_inc_month", F_Inc<DATE_MONTH>, 2},
    {"date_inc_week", F_Inc<DATE_WEEK>, 2},
    {"date_inc_day", F_Inc<DATE_DAY>, 2},
    {"date_inc_hour", F_Inc<DATE_HOUR>, 2},
    {"date_inc_minute", F_Inc<DATE_MINUTE>, 2},
    {"date_inc_second", F_Inc<DATE_SECOND>, 2},
    {"date_get_year", F_Get<Year, -1>, 1},
    {"date_get_month", F_Get<Month, -1>, 1},
    {"date_get_week", F_Get<Week, -1>, 1},
    {"date_get_day", F_Get<Day, -1>, 1},
    {"date_get_hour", F_Get<Hour, -1>, 1},
    {"date_get_minute", F_Get<Minute, -1>, 1},
    {"date_get_second", F_Get<Second, -1>, 1},
    {"date_get_weekday", F_Get<Weekday, -1>, 1},
    {"date_get_day_of_year", F_Get<DayOfYear, 0>, 1},
    {"date_get_hour_of_year", F_Get<HourOfYear, 0>, 1},
    {"date_get_minute_of_year", F_Get<MinuteOfYear, 0>, 1},
    {"date_get_second_of_year", F_Get<SecondOfYear, 0>, 1},
    {"date_year_span", F_Span<0>, 2},
    {"date_month_span", F_Span<1>, 2},
    {"date_week_span", F_Span<2>, 2},
    {"date_day_span", F_Span<3>, 2},
    {"date_hour_span", F_Span<4>, 2},
    {"date_minute_span", F_Span<5>, 2},
    {"date_second_span", F_Span<6>, 2},
    {"date_compare_datetime", F_CompareDatetime, 2},
    {"date_compare_date", F_CompareDate, 2},
    {"date_compare_time", F_CompareTime, 2},
    {"date_date_of", F_DateOf, 1},
    {"date_time_of", F_TimeOf, 1},
    {"date_datetime_string", F_String<'c'>, 1},
    {"date_date_string", F_String<'x'>, 1},
    {"date_time_string", F_String<'X'>, 1},
    {"date_days_in_month", F_Get<DaysInMonth, 0>, 1},
    {"date_days_in_year", F_Get<DaysInYear, 365>, 1},
    {"date_leap_year", F_Get<LeapYear, 0>, 1},
    {"date_is_today", F_IsToday, 1},
    {"date_set_timezone", F_SetTimezone, 1},
    {"date_get_timezone", F_GetTimezone, 0},
};
// Catches a row that was added or dropped, but not two rows that changed places, which would swap
// their ids.
static_assert(std::size(kFamily) == 49, "the date family registers 49 built-ins");

}  // namespace

void Date_Register() {
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
