// The date built-ins through the real function table, under TZ=UTC and under
// a zone with daylight saving, with the C library doing the calendar work.
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "DsTestSupport.h"
#include "Function/Date_Routines.h"
#include "Function/Function_Date.h"
#include "Function/Function_Misc.h"

using namespace dstest;

namespace {

// Date values count days, so one second is 1 / 86400 and this is half of that. Created values
// carry it on top of the exact moment.
constexpr double kHalfSecond = 0.5 / 86400;

// Fixture for the date built-ins with the zone fixed to UTC and errors kept for the tests to read.
// The zone is process state, held in the environment and in the C library, so TearDown has to put
// back both.
class DateFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Function_Clear();
    Date_Register();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    UseZone("UTC");
    Date_SetUtc(false);
  }
  void TearDown() override {
    Date_SetUtc(false);
    Error_Reset();
    g_Error.suppressed = false;
    // Removing the variable is not enough: the C library keeps the zone it last read until tzset
    // runs again.
    unsetenv("TZ");
    tzset();
  }
  // Changes the zone for the whole process. tzset is needed because calls such as localtime_r are
  // not required to look at TZ again themselves.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // The message raised since the last call ("" for none).
  static std::string Raised() {
    // Reads and clears in one step, so a second call gives the empty string unless something new
    // was raised. Suppression is switched on again after the reset.
    std::string m = g_Error.occurred ? Error_LastMessage() : "";
    Error_Reset();
    g_Error.suppressed = true;
    return m;
  }
  // Goes through the built-in, so the result includes the half second and follows the time zone
  // setting in force. The same arguments can therefore give different values within one test.
  static double Create(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Num("date_create_datetime", {y, mo, d, h, mi, s});
  }
};

// A distance of 48 between the first and last index makes 49 names.
TEST_F(DateFamilyTest, RegistersFortyNineNamesInOrder) {
  int32_t first = -1, last = -1, today = -1;
  ASSERT_TRUE(Function_Find("date_current_datetime", &first));
  ASSERT_TRUE(Function_Find("date_get_timezone", &last));
  ASSERT_TRUE(Function_Find("date_is_today", &today));
  EXPECT_EQ(last - first, 48);
  EXPECT_EQ(today - first, 46);
}

// SetUp has already registered the date names, so the table is cleared to see where Misc_Register
// itself places them. The two neighbours, at +1 on either side, show that nothing comes between.
TEST_F(DateFamilyTest, TheMiscFamilyRegistersThemBetweenTheClipboardAndTheGameSpeed) {
  Function_Clear();
  Misc_Register();
  int32_t clipboard = -1, first = -1, last = -1, speed = -1;
  ASSERT_TRUE(Function_Find("clipboard_get_text", &clipboard));
  ASSERT_TRUE(Function_Find("date_current_datetime", &first));
  ASSERT_TRUE(Function_Find("date_get_timezone", &last));
  ASSERT_TRUE(Function_Find("game_set_speed", &speed));
  EXPECT_EQ(first, clipboard + 1);
  EXPECT_EQ(speed, last + 1);
}

TEST_F(DateFamilyTest, CreationRoundsByHalfASecondAndNormalises) {
  // Day 25569 is 1 January 1970 when day 0 is 30 December 1899.
  EXPECT_DOUBLE_EQ(Create(1970, 1, 1), 25569 + kHalfSecond);
  EXPECT_DOUBLE_EQ(Num("date_create_date", {1970, 1, 2}), 25570 + kHalfSecond);
  // 2020 is a leap year, so 30 February is one day past the month's end and becomes 1 March.
  // Likewise month 13 becomes January of the next year.
  EXPECT_DOUBLE_EQ(Num("date_create_date", {2020, 2, 30}), Num("date_create_date", {2020, 3, 1}));
  EXPECT_DOUBLE_EQ(Num("date_create_date", {2020, 13, 1}), Num("date_create_date", {2021, 1, 1}));
  // A time without a date lies on day 1, so noon is 1.5 rather than 0.5.
  EXPECT_NEAR(Num("date_create_time", {12, 0, 0}), 1.5 + kHalfSecond, 1e-9);
  // A year below 1900 counts as 1900.
  EXPECT_DOUBLE_EQ(Create(1066, 1, 1), Create(1900, 1, 1));
  // Nothing was reported even for 1900, although the message speaks of dates before 1970.
  EXPECT_EQ(Raised(), "");
}

// The C library also returns -1 for a failed conversion, so this one genuine moment is reported as
// an error. Its value is still right: 25569 less one second plus half a second.
TEST_F(DateFamilyTest, TheConversionFailureIsReportedAndStillGivesAValue) {
  // One second before the Unix epoch converts to -1.
  EXPECT_DOUBLE_EQ(Create(1969, 12, 31, 23, 59, 59), 25569 - kHalfSecond);
  EXPECT_NE(Raised().find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
            std::string::npos);
}

TEST_F(DateFamilyTest, Validity) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    double expected;
  };
  // Being in the calendar is not enough: 31 December 1969 is refused for lying before 1970. 1900 +
  // 200 is 2100, which is divisible by 100 but not by 400 and so has no 29 February.
  const Case cases[] = {
      {"date_valid_date", {2020, 2, 29}, 1},        {"date_valid_date", {2019, 2, 29}, 0},
      {"date_valid_date", {1969, 12, 31}, 0},       {"date_valid_date", {2000, 2, 29}, 1},
      {"date_valid_date", {1900 + 200, 2, 29}, 0},  {"date_valid_date", {2021, 4, 31}, 0},
      {"date_valid_date", {2021, 0, 1}, 0},         {"date_valid_date", {2021, 12, 0}, 0},
      {"date_valid_time", {23, 59, 59}, 1},         {"date_valid_time", {24, 0, 0}, 0},
      {"date_valid_time", {0, 60, 0}, 0},           {"date_valid_time", {0, 0, -1}, 0},
      {"date_valid_datetime", {1970, 1, 1, 0, 0, 0}, 1},
      {"date_valid_datetime", {1970, 1, 1, 0, 0, 60}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.name, c.args), c.expected) << c.name << " " << c.args[0].Real();
}

TEST_F(DateFamilyTest, FieldsOfASplitValue) {
  // The day of the year counts from 1, so ten o'clock on 1 January is hour 1 * 24 + 10 = 34, and
  // the minutes and seconds of the year build on that.
  const double tenOClock = Create(2021, 1, 1, 10, 0, 0);
  const double lastOf2020 = Create(2020, 12, 31, 23, 59, 58);
  struct Case {
    const char* name;
    double date;
    double expected;
  };
  // The week is the day of the year divided by 7 without remainder, so 6 January is in week 0 and
  // 7 January in week 1.
  const Case cases[] = {
      {"date_get_year", lastOf2020, 2020},
      {"date_get_month", lastOf2020, 12},
      {"date_get_day", lastOf2020, 31},
      {"date_get_hour", lastOf2020, 23},
      {"date_get_minute", lastOf2020, 59},
      {"date_get_second", lastOf2020, 58},
      {"date_get_weekday", lastOf2020, 4},  // a Thursday
      {"date_get_day_of_year", lastOf2020, 366},
      {"date_get_hour_of_year", tenOClock, 34},
      {"date_get_minute_of_year", tenOClock, 34 * 60},
      {"date_get_second_of_year", tenOClock, 34 * 3600},
      {"date_get_week", Create(2021, 1, 6), 0},
      {"date_get_week", Create(2021, 1, 7), 1},
      {"date_days_in_month", Create(2020, 2, 10), 29},
      {"date_days_in_month", Create(2021, 2, 10), 28},
      {"date_days_in_year", Create(1900, 6, 1), 365},
      {"date_days_in_year", Create(2000, 6, 1), 366},
      {"date_leap_year", Create(2000, 6, 1), 1},
      {"date_leap_year", Create(2100, 6, 1), 0},
      // Years past 2^31 - 1, at noon: 28 Sep 2147484736, and in 2147483800
      // (divisible by 100, not by 400: no leap year) 31 Dec and 10 Feb.
      {"date_get_year", 784352000000.5, 2147484736},
      {"date_get_month", 784352000000.5, 9},
      {"date_get_day", 784352000000.5, 28},
      {"date_leap_year", 784351658227.5, 0},
      {"date_days_in_year", 784351658227.5, 365},
      {"date_get_day_of_year", 784351658227.5, 365},
      {"date_days_in_month", 784351657903.5, 28},
      // Near the epoch the value converts by the same rule as any other.
      {"date_get_year", 25569.00001, 1970},
      {"date_get_second", 25569 + 3.0 / 86400 + kHalfSecond, 3},
      // Values the library cannot split give the neutral results.
      {"date_get_year", 1e300, -1},
      {"date_get_weekday", -1e300, -1},
      {"date_get_day_of_year", 1e300, 0},
      {"date_get_second_of_year", std::numeric_limits<double>::quiet_NaN(), 0},
      {"date_days_in_month", 1e300, 0},
      {"date_days_in_year", 1e300, 365},
      {"date_leap_year", 1e300, 0},
      {"date_inc_day", 1e300, -1},
  };
  for (const Case& c : cases) {
    std::vector<Value> args = {c.date};
    // The table mixes getters with an increment, which takes a count as its second argument. The
    // rfind from position 0 tests for the prefix.
    if (std::string(c.name).rfind("date_inc_", 0) == 0) args.push_back(1);
    EXPECT_EQ(Num(c.name, args), c.expected) << c.name << " of " << c.date;
  }
}

// Expected values come from Create, half second included, so an increment must keep the one its
// input has and not add another.
TEST_F(DateFamilyTest, IncrementsNormaliseInUtc) {
  const double jan31 = Create(2021, 1, 31, 6, 30, 0);
  struct Case {
    const char* name;
    int n;
    double expected;
  };
  // One month after 31 January is 31 February, which in 2021 runs on to 3 March. Eighteen hours
  // after 6:30 is 24:30, so the day and the month both change.
  const Case cases[] = {
      {"date_inc_month", 1, Create(2021, 3, 3, 6, 30, 0)},
      {"date_inc_year", -1, Create(2020, 1, 31, 6, 30, 0)},
      {"date_inc_week", 2, Create(2021, 2, 14, 6, 30, 0)},
      {"date_inc_day", 1, Create(2021, 2, 1, 6, 30, 0)},
      {"date_inc_hour", 18, Create(2021, 2, 1, 0, 30, 0)},
      {"date_inc_minute", -31, Create(2021, 1, 31, 5, 59, 0)},
      {"date_inc_second", 61, Create(2021, 1, 31, 6, 31, 1)},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Num(c.name, {jan31, c.n}), c.expected) << c.name;
  // Counts whose sum with a field passes 32 bits: 2^31 - 1 minutes are
  // 1491308 days and 127 minutes; 400 million weeks are 2.8e9 days; a year
  // past what the fields hold fails.
  const Case large[] = {
      {"date_inc_minute", 2147483647, Create(2021, 1, 31 + 1491308, 8, 37, 0)},
      {"date_inc_week", 400000000, jan31 + 2.8e9},
      {"date_inc_year", 2147483647, -1},
  };
  // Near 2.8e9 neighbouring doubles are about 5e-7 apart, so exact comparison is too strict; 1e-6
  // of a day is still under a tenth of a second.
  for (const Case& c : large) EXPECT_NEAR(Num(c.name, {jan31, c.n}), c.expected, 1e-6) << c.name;
}

TEST_F(DateFamilyTest, SpansComparisonsAndParts) {
  struct Case {
    const char* name;
    double a, b, expected;
  };
  // Spans ignore the order of their arguments. Date comparison drops the fraction, so 10.9 and
  // 10.1 are equal, while time comparison drops the whole days, so 10.9 against 11.1 is 0.9
  // against 0.1.
  const Case cases[] = {
      {"date_year_span", 0, 365.25, 1},     {"date_month_span", 365.25, 0, 12}, {"date_week_span", 3, 17, 2},
      {"date_day_span", 2.5, 1, 1.5},       {"date_hour_span", 1, 1.5, 12},   {"date_minute_span", 0, 0.5, 720},
      {"date_second_span", 0, 0.5, 43200},  {"date_compare_datetime", 1, 2, -1},
      {"date_compare_datetime", 2, 1, 1},   {"date_compare_datetime", 1.5, 1.5, 0},
      {"date_compare_date", 10.9, 10.1, 0}, {"date_compare_date", 11.1, 10.9, 1},
      {"date_compare_time", 10.9, 11.1, 1}, {"date_compare_time", -0.5, 0.25, -1},
  };
  for (const Case& c : cases) EXPECT_NEAR(Num(c.name, {c.a, c.b}), c.expected, 1e-9) << c.name;
  EXPECT_EQ(Num("date_date_of", {10.75}), 10);
  // The date part is cut towards zero, not down to -11, and the time part keeps the sign, so the
  // two still add up to the value.
  EXPECT_EQ(Num("date_date_of", {-10.75}), -10);
  EXPECT_DOUBLE_EQ(Num("date_time_of", {10.75}), 0.75);
  EXPECT_DOUBLE_EQ(Num("date_time_of", {-10.75}), -0.75);
}

// One zone stays in force while the setting switches between local time (0) and UTC (1). A stored
// value is a moment, so a change of setting alters the hour it is read as, not the value.
TEST_F(DateFamilyTest, TheTimeZoneSettingChoosesHowValuesAreBuiltAndSplit) {
  // New York keeps daylight saving in June: UTC-4.
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(Num("date_get_timezone"), 0);
  const double localNoon = Create(2020, 6, 1, 12, 0, 0);
  EXPECT_EQ(Num("date_get_hour", {localNoon}), 12);
  EXPECT_EQ(Num("date_set_timezone", {1}), 0);
  EXPECT_EQ(Num("date_get_timezone"), 1);
  // Noon at UTC-4 is 16:00 in UTC.
  EXPECT_EQ(Num("date_get_hour", {localNoon}), 16);
  const double utcNoon = Create(2020, 6, 1, 12, 0, 0);
  EXPECT_EQ(Num("date_get_hour", {utcNoon}), 12);
  // The same arguments under the two settings name moments four hours apart, as a fraction of a
  // day.
  EXPECT_NEAR(localNoon - utcNoon, 4.0 / 24, 1e-9);
  Num("date_set_timezone", {0});
  EXPECT_EQ(Num("date_get_hour", {utcNoon}), 8);
  // Increments work in UTC whatever the setting: 19:00 here is 23:00 UTC,
  // plus an hour is midnight of the next day in UTC and 20:00 here.
  const double later = Num("date_inc_hour", {Create(2020, 6, 1, 19, 0, 0), 1});
  EXPECT_EQ(Num("date_get_hour", {later}), 20);
  Num("date_set_timezone", {1});
  EXPECT_EQ(Num("date_get_day", {later}), 2);
  EXPECT_EQ(Num("date_get_hour", {later}), 0);
}

// The clock moves while the test runs, so the built-ins are bracketed between two readings and
// compared exactly only when no second passed.
TEST_F(DateFamilyTest, ThePresentMoment) {
  const double before = Date_FromSeconds(time(nullptr));
  double datetime = Num("date_current_datetime");
  double date = Num("date_current_date");
  double timeOfDay = Num("date_current_time");
  const double after = Date_FromSeconds(time(nullptr));
  EXPECT_GE(datetime, before);
  EXPECT_LE(timeOfDay, after);
  if (before == after) {
    EXPECT_EQ(datetime, date);
    EXPECT_EQ(datetime, timeOfDay);
  }
  EXPECT_EQ(Num("date_is_today", {datetime}), 1);
  EXPECT_EQ(Num("date_is_today", {datetime - 1}), 0);
  // In a leap year, 366 days on has the same day number within its year, so this also shows that
  // the year is compared.
  EXPECT_EQ(Num("date_is_today", {datetime + 366}), 0);

  // The broken-down present time follows the setting.
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  Date_SetUtc(true);
  struct tm now;
  Date_CurrentTime(&now);
  time_t t = time(nullptr);
  struct tm expected;
  gmtime_r(&t, &expected);
  // Only the year and the day are compared, since the two clock readings may differ by a second.
  // The zero offset tells UTC from New York, which is never at offset 0.
  EXPECT_EQ(now.tm_year, expected.tm_year);
  EXPECT_EQ(now.tm_yday, expected.tm_yday);
  EXPECT_EQ(now.tm_gmtoff, 0);
}

TEST_F(DateFamilyTest, TextFormsUseTheUsersLocaleForTheCallOnly) {
  // Fixes the user's locale to C so that the expected texts do not depend on the machine.
  setenv("LC_ALL", "C", 1);
  const double date = Create(2020, 6, 1, 13, 4, 5);
  struct Case {
    const char* name;
    double date;
    const char* expected;
  };
  const Case cases[] = {
      {"date_datetime_string", date, "Mon Jun  1 13:04:05 2020"},
      {"date_date_string", date, "06/01/20"},
      {"date_time_string", date, "13:04:05"},
      {"date_date_string", 1e300, "invalid time"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, {c.date}).Text(), c.expected) << c.name;
  unsetenv("LC_ALL");
  // Passing a null locale only asks for the current one. It must be C again, or number formatting
  // elsewhere in the process could change.
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
}

}  // namespace
