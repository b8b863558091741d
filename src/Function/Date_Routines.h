// Calendar dates as plain numbers: a value counts days since 30 December 1899
// 00:00 and its fraction is the time of day, so 1 January 1970 00:00 UTC is
// 25569. Values are built and split by the time-zone setting (local time
// until a script selects UTC); increments always work in UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

constexpr double kDateUnixEpoch = 25569.0;

// Seconds since the Unix epoch to a value; the half second is always added.
double Date_FromSeconds(int64_t seconds);
// A value to seconds since the Unix epoch, truncated toward zero.
int64_t Date_ToSeconds(double value);

void Date_SetUtc(bool utc);
bool Date_IsUtc();

// Splits a value by the time-zone setting; false when the library cannot.
bool Date_Split(double value, struct tm* out);
// The present moment broken down by the time-zone setting.
void Date_CurrentTime(struct tm* out);
double Date_Now();

// The value of a calendar moment; out-of-range fields are normalised. Raises
// the conversion error when the library gives -1. With `clampYear` a year
// below 1900 counts as 1900 (date_create_datetime's rule; date_create_date
// takes any year).
double Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                   bool clampYear);
double Date_CreateTime(int32_t hour, int32_t minute, int32_t second);

enum DateUnit { DATE_YEAR, DATE_MONTH, DATE_WEEK, DATE_DAY, DATE_HOUR, DATE_MINUTE, DATE_SECOND };
// The value moved by n units; -1 when splitting fails.
double Date_Increment(double value, DateUnit unit, int32_t n);

bool Date_IsLeapYear(int64_t year);
int32_t Date_MonthLength(int64_t year, int32_t month);  // month 1..12
bool Date_ValidDate(int32_t year, int32_t month, int32_t day);
bool Date_ValidTime(int32_t hour, int32_t minute, int32_t second);
// 1-based day of the year of split fields; 0 for years before year 0.
int32_t Date_DayOfYear(const struct tm& t);
// (day of the year) * 86400 + the seconds of the day; 0 for years before year 0.
int64_t Date_SecondOfYear(const struct tm& t);

int32_t Date_Compare(double a, double b);
// strftime of the split value under the user's locale, "invalid time" when
// splitting fails. The locale is taken for this call only.
std::string Date_Format(double value, const char* format);
// 1 when the value's year, month and day of the year match the present's.
bool Date_IsToday(double value);

// Registers Date_CurrentTime as the source of the current_ date variables.
void Date_RegisterServices();
