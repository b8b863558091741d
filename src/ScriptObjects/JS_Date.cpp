// The Date type: the constructor, Date.now, Date.UTC, Date.parse and
// toISOString; the other Date.prototype methods are the unimplemented stub.
//
// A time value is a double of milliseconds since 1970-01-01T00:00:00 UTC, or
// NaN. There is no local time zone: every time value is UTC. The calendar
// arithmetic works on either side of 1970 (the year is found from an
// estimate, then corrected), and the fields of a time are taken with a
// modulo that is never negative, so a time before 1970 has the calendar
// fields of its own day.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Base/UTF8.h"
#include "Code/Code_Args.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

constexpr double kMsPerDay = 8.64e7;
constexpr double kMaxTime = 8.64e15;

ZQObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }

void AnswerNumber(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

double Modulo(double a, double b) {
  double m = std::fmod(a, b);
  return m < 0 ? m + b : m;
}

double Day(double t) { return std::floor(t / kMsPerDay); }

bool IsLeap(double y) { return (Modulo(y, 4) == 0 && Modulo(y, 100) != 0) || Modulo(y, 400) == 0; }

double DayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
         std::floor((y - 1601) / 400);
}

double TimeFromYear(double y) { return kMsPerDay * DayFromYear(y); }

// The largest year whose start is at or before t (t finite).
double YearFromTime(double t) {
  double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
  while (TimeFromYear(y) > t) y -= 1;
  while (TimeFromYear(y + 1) <= t) y += 1;
  return y;
}

// Days before month m (0..11) of a year.
double DaysBeforeMonth(int m, bool leap) {
  static const int kStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kStarts[m] + (leap && m >= 2 ? 1 : 0);
}

struct Fields {
  double year, month, date, hours, minutes, seconds, ms;
};

Fields FieldsOf(double t) {
  Fields f;
  f.year = YearFromTime(t);
  bool leap = IsLeap(f.year);
  double d = Day(t) - DayFromYear(f.year);
  int month = 11;
  while (month > 0 && d < DaysBeforeMonth(month, leap)) --month;
  f.month = month;
  f.date = d - DaysBeforeMonth(month, leap) + 1;
  f.hours = Modulo(std::floor(t / 3600000), 24);
  f.minutes = Modulo(std::floor(t / 60000), 60);
  f.seconds = Modulo(std::floor(t / 1000), 60);
  f.ms = Modulo(t, 1000);
  return f;
}

bool Finite(double x) { return std::isfinite(x); }

double MakeTime(double h, double m, double s, double ms) {
  if (!Finite(h) || !Finite(m) || !Finite(s) || !Finite(ms)) return JS_NaN();
  return std::floor(h) * 3600000 + std::floor(m) * 60000 + std::floor(s) * 1000 + std::floor(ms);
}

double MakeDay(double year, double month, double date) {
  if (!Finite(year) || !Finite(month) || !Finite(date)) return JS_NaN();
  double y = std::floor(year), m = std::floor(month), dt = std::floor(date);
  double ym = y + std::floor(m / 12);
  int mn = int(Modulo(m, 12));
  return DayFromYear(ym) + DaysBeforeMonth(mn, IsLeap(ym)) + dt - 1;
}

double MakeDate(double day, double time) {
  if (!Finite(day) || !Finite(time)) return JS_NaN();
  return day * kMsPerDay + time;
}

double TimeClip(double t) {
  if (!Finite(t) || std::fabs(t) > kMaxTime) return JS_NaN();
  return std::floor(t);
}

double Now() { return double(time(nullptr)) * 1000; }

// Date.UTC and the constructor with two or more arguments.
double FromFields(int argc, RValue* args) {
  double f[7] = {0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < argc && i < 7; ++i) f[i] = Arg_GetReal(args, i);
  if (!std::isnan(f[0]) && f[0] >= 0 && f[0] <= 99) f[0] += 1900;
  return TimeClip(MakeDate(MakeDay(f[0], f[1], f[2]), MakeTime(f[3], f[4], f[5], f[6])));
}

// Reads exactly n decimal digits; false (cursor unchanged) otherwise.
bool Digits(const char** cursor, int n, double* value) {
  const char* p = *cursor;
  double v = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t c = UTF8_ReadChar(&p);
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *cursor = p;
  *value = v;
  return true;
}

// The separator c followed by n digits; false (cursor unchanged) otherwise.
bool Field(const char** cursor, uint32_t c, int n, double* value) {
  const char* p = *cursor;
  if (UTF8_ReadChar(&p) != c || !Digits(&p, n, value)) return false;
  *cursor = p;
  return true;
}

double ParseTime(const char* text) {
  double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0, offset = 0;
  const char* p = text;
  if (!Digits(&p, 4, &year)) return 0;
  if (Field(&p, '-', 2, &month) && Field(&p, '-', 2, &day) && Field(&p, 'T', 2, &hours) &&
      Field(&p, ':', 2, &minutes) && Field(&p, ':', 2, &seconds) && Field(&p, '.', 3, &ms)) {
    const char* q = p;
    uint32_t sign = UTF8_ReadChar(&q);
    double offsetHours = 0, offsetMinutes = 0;
    if ((sign == '+' || sign == '-') && Digits(&q, 2, &offsetHours)) {
      Field(&q, ':', 2, &offsetMinutes);
      offset = (offsetHours * 3600000 + offsetMinutes * 60000) * (sign == '-' ? -1 : 1);
    }
  }
  return MakeDate(MakeDay(year, month - 1, day), MakeTime(hours, minutes, seconds, ms)) - offset;
}

ZQObjectBase* NewDate(double t) {
  ZQObjectBase* o = JS_NewObject();
  JS_SetupObject(o, "Date", JS.datePrototype);
  JS_SetOwnReal(o, "[[PrimitiveValue]]", t, 0);
  return o;
}

double ConstructedTime(int argc, RValue* args) {
  if (argc == 0) return Now();
  if (argc == 1) {
    if (RValue_Kind(&args[0]) == VALUE_STRING) return ParseTime(RValue_StringText(&args[0]) ? RValue_StringText(&args[0]) : "");
    return Arg_GetReal(args, 0);
  }
  double t = FromFields(argc, args);
  return JS_Unwinding() ? 0 : t;
}

void DateConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double t = ConstructedTime(argc, args);
  RValue_Free(&result);
  result = JS_ObjectValue(NewDate(t));
}

void DateCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue date = JS_ObjectValue(NewDate(ConstructedTime(argc, args)));
  RValue text;
  RValue_InitUnset(&text);
  if (JS_ToString(&text, &date) != 0) {
    RValue_Free(&text);
    return;
  }
  RValue_Free(&result);
  result = text;
}

void DateNow(RValue& result, CInstance*, CInstance*, int, RValue*) { AnswerNumber(result, Now()); }

void DateUTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  AnswerNumber(result, FromFields(argc, args));
}

void DateParse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const char* text = argc > 0 ? Arg_GetString(args, 0) : "";
  AnswerNumber(result, ParseTime(text != nullptr ? text : ""));
}

void ToISOString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  RValue found;
  RValue_InitUnset(&found);
  if (o != nullptr) JS_DefaultGetOwnProperty(o, &found, "[[PrimitiveValue]]");
  if (!JS_IsNumberKind(&found)) {
    JS_ThrowRangeError("NoMessage");
    return;
  }
  double t = JS_NumberOf(&found);
  // A time value past the valid range still has its text (a single number
  // makes a Date unclipped); only NaN, the infinities and times whose year no
  // int holds (the year field is an int) have none.
  if (!Finite(t) || t < TimeFromYear(double(INT32_MIN)) || t >= TimeFromYear(double(INT32_MAX) + 1)) {
    JS_ThrowRangeError("Invalid time value");
    return;
  }
  Fields f = FieldsOf(t);
  char text[1024];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(f.year), int(f.month) + 1, int(f.date),
           int(f.hours), int(f.minutes), int(f.seconds), int(f.ms));
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

}  // namespace

void JS_InitDate(ZQObjectBase* datePrototype, JSNativeHandler* call, JSNativeHandler* construct) {
  *call = DateCall;
  *construct = DateConstruct;
  static const char* const kStubs[] = {
      "toString",          "toDateString",       "toTimeString",       "toLocaleString",  "toLocaleDateString",
      "toLocaleTimeString", "valueOf",           "getTime",            "getFullYear",     "getUTCFullYear",
      "getMonth",          "getUTCMonth",        "getDate",            "getUTCDate",      "getDay",
      "getUTCDay",         "getHours",           "getUTCHours",        "getMinutes",      "getUTCMinutes",
      "getSeconds",        "getUTCSeconds",      "getMilliseconds",    "getUTCMilliseconds", "getTimezoneOffset",
      "setTime",           "setMilliseconds",    "setUTCMilliseconds", "setSeconds",      "setUTCSeconds",
      "setMinutes",        "setUTCMinutes",      "setHours",           "setUTCHours",     "setDate",
      "setUTCDate",        "setMonth",           "setUTCMonth",        "setFullYear",     "setUTCFullYear",
      "toUTCString",       "toJSON"};
  CScriptRef* stub = JS_MakeNativeFunction(JS_Unimplemented, 0, false);
  for (const char* name : kStubs) JS_SetOwnObject(datePrototype, name, stub, JS_ATTR_METHOD);
  JS_SetOwnObject(datePrototype, "toISOString", JS_MakeNativeFunction(ToISOString, 0, false), JS_ATTR_METHOD);
}

void JS_InitDateFunctions(ZQObjectBase* dateConstructor) {
  JS_SetOwnObject(dateConstructor, "now", JS_MakeNativeFunction(DateNow, 0, false), 0);
  JS_SetOwnObject(dateConstructor, "UTC", JS_MakeNativeFunction(DateUTC, 7, false), 0);
  JS_SetOwnObject(dateConstructor, "parse", JS_MakeNativeFunction(DateParse, 0, false), 0);
}
