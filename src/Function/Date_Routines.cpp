// Calendar work for the date built-ins, done by the C library's time
// functions. Every value converts to seconds by one rule, the epoch value
// included. Text forms use a locale object per call, never the process-wide
// locale, so other threads' number formatting is left alone.
#include "Function/Date_Routines.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"

namespace {

bool g_utc = false;

bool SplitSeconds(int64_t seconds, bool utc, struct tm* out) {
  time_t t = static_cast<time_t>(seconds);
  *out = {};
  return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

int64_t Join(struct tm* t, bool utc) { return static_cast<int64_t>(utc ? timegm(t) : mktime(t)); }

double FromFields(struct tm* t) {
  t->tm_isdst = -1;
  int64_t seconds = Join(t, g_utc);
  if (seconds == -1) Error_Raise("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
  return Date_FromSeconds(seconds);
}

}  // namespace

double Date_FromSeconds(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + kDateUnixEpoch; }

int64_t Date_ToSeconds(double value) {
  double seconds = (value - kDateUnixEpoch) * 86400.0;
  // Beyond what 64 bits hold the split fails anyway; keep the cast defined.
  if (!(std::fabs(seconds) < 9.2e18)) return INT64_MIN;
  return static_cast<int64_t>(seconds);
}

void Date_SetUtc(bool utc) { g_utc = utc; }
bool Date_IsUtc() { return g_utc; }

bool Date_Split(double value, struct tm* out) {
  int64_t seconds = Date_ToSeconds(value);
  if (seconds == INT64_MIN) return false;
  return SplitSeconds(seconds, g_utc, out);
}

void Date_CurrentTime(struct tm* out) { SplitSeconds(static_cast<int64_t>(time(nullptr)), g_utc, out); }

double Date_Now() { return Date_FromSeconds(static_cast<int64_t>(time(nullptr))); }

double Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                   bool clampYear) {
  struct tm t = {};
  // A year or month at the low end of the range has no field below it: it
  // keeps that end (and the time the fields give is refused below).
  t.tm_year = clampYear && year < 1900 ? 0 : static_cast<int>(std::max<int64_t>(int64_t{year} - 1900, INT32_MIN));
  t.tm_mon = static_cast<int>(std::max<int64_t>(int64_t{month} - 1, INT32_MIN));
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return FromFields(&t);
}

double Date_CreateTime(int32_t hour, int32_t minute, int32_t second) {
  // Day 0 of January 1900 is normalised to 31 December 1899.
  struct tm t = {};
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return FromFields(&t);
}

double Date_Increment(double value, DateUnit unit, int32_t n) {
  struct tm t;
  int64_t seconds = Date_ToSeconds(value);
  if (seconds == INT64_MIN || !SplitSeconds(seconds, true, &t)) return -1;
  // The sums are taken in 64 bits: a field of 32 bits overflows (a week
  // count times 7, a second count added to 59). In UTC a week, day, hour,
  // minute or second is a fixed number of seconds, so those add to the
  // seconds as the library's normalising would; months carry into years,
  // and a year past what the fields hold fails as splitting does.
  static constexpr int64_t kUnitSeconds[] = {0, 0, 7 * 86400, 86400, 3600, 60, 1};
  if (unit != DATE_YEAR && unit != DATE_MONTH) return Date_FromSeconds(seconds + kUnitSeconds[unit] * n);
  int64_t months = (int64_t{t.tm_year} * 12 + t.tm_mon) + (unit == DATE_YEAR ? int64_t{n} * 12 : n);
  int64_t year = months >= 0 ? months / 12 : -((-months + 11) / 12);
  if (year < INT32_MIN || year > INT32_MAX) return -1;
  t.tm_year = int(year);
  t.tm_mon = int(months - year * 12);
  return Date_FromSeconds(Join(&t, true));
}

bool Date_IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t Date_MonthLength(int64_t year, int32_t month) {
  static const int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kLengths[month - 1] + (month == 2 && Date_IsLeapYear(year) ? 1 : 0);
}

bool Date_ValidDate(int32_t year, int32_t month, int32_t day) {
  return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= Date_MonthLength(year, month);
}

bool Date_ValidTime(int32_t hour, int32_t minute, int32_t second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

int32_t Date_DayOfYear(const struct tm& t) {
  int64_t year = static_cast<int64_t>(t.tm_year) + 1900;
  if (year < 0) return 0;
  int32_t days = t.tm_mday;
  for (int32_t month = 1; month <= t.tm_mon; ++month) days += Date_MonthLength(year, month);
  return days;
}

int64_t Date_SecondOfYear(const struct tm& t) {
  int32_t day = Date_DayOfYear(t);
  if (day == 0) return 0;
  return static_cast<int64_t>(day) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

int32_t Date_Compare(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::string Date_Format(double value, const char* format) {
  struct tm t;
  if (!Date_Split(value, &t)) return "invalid time";
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char buffer[1024];
  size_t n = strftime_l(buffer, sizeof buffer, format, &t, user);
  freelocale(user);
  return std::string(buffer, n);
}

bool Date_IsToday(double value) {
  struct tm t, now;
  if (!Date_Split(value, &t)) return false;
  Date_CurrentTime(&now);
  return t.tm_year == now.tm_year && t.tm_mon == now.tm_mon && Date_DayOfYear(t) == Date_DayOfYear(now);
}

void Date_RegisterServices() {
  GameLinkHooks game = GameLinks();
  game.currentDate = Date_CurrentTime;
  GameLinks_SetHooks(&game);
}
