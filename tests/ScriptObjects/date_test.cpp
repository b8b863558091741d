// The Date type: construction, Date.UTC, Date.parse and toISOString, on
// either side of 1970, through the runtime's own calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptObjectFixture.h"

namespace {

using namespace scriptobjecttest;  // NOLINT(google-build-using-namespace)

ZQObjectBase* DateConstructor() {
  RValue f;
  JS_GetProperty(JS.global, &f, "Date");
  return f.pObj;
}

// new Date(args...): its time value (NaN for an invalid one).
double Constructed(std::vector<RValue> args) {
  auto* ctor = static_cast<CScriptRef*>(DateConstructor());
  RValue made = Undefined();
  ctor->construct(made, reinterpret_cast<CInstance*>(ctor), nullptr, int(args.size()), args.data());
  for (RValue& a : args) RValue_Free(&a);
  EXPECT_EQ(VALUE_OBJECT, RValue_Kind(&made));
  if (RValue_Kind(&made) != VALUE_OBJECT) return -1;
  EXPECT_STREQ("Date", made.pObj->className);
  RValue t;
  JS_DefaultGetOwnProperty(made.pObj, &t, "[[PrimitiveValue]]");
  return JS_NumberOf(&t);
}

std::string Iso(double t) {
  auto* ctor = static_cast<CScriptRef*>(DateConstructor());
  RValue made = Undefined(), arg = Num(t);
  ctor->construct(made, reinterpret_cast<CInstance*>(ctor), nullptr, 1, &arg);
  return CallMethod(JS.datePrototype, "toISOString", made.pObj, {});
}

TEST_F(ScriptObjectTest, DateConstructionAndUtcFollowTheCalendar) {
  struct Case {
    std::vector<double> fields;
    double expected;  // NaN: an invalid time
  } cases[] = {
      {{2020, 1, 29}, 1582934400000},
      {{99, 0}, 915148800000},       // years 0 to 99 are 1900 onwards
      {{2000, 12}, 978307200000},    // month 12 is January of the next year
      {{2021, -1, 1}, 1606780800000},  // month -1 is December of the year before
      {{1969, 11, 31, 23, 59, 59, 999}, -1},
      {{1900, 1, 29}, -2203891200000},  // 1900 is no leap year: 29 February is 1 March
      {{1e16, 0}, NAN},
      {{2020, NAN}, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<RValue> args, utcArgs;
    for (double f : c.fields) {
      args.push_back(Num(f));
      utcArgs.push_back(Num(f));
    }
    double made = Constructed(std::move(args));
    std::string utc = CallMethod(DateConstructor(), "UTC", nullptr, std::move(utcArgs));
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(made)) << made;
      EXPECT_EQ("number NaN", utc);
    } else {
      EXPECT_EQ(c.expected, made);
      RValue e = Num(c.expected);
      EXPECT_EQ("number " + TextOf(&e), utc);
    }
  }
  EXPECT_EQ("number 0", CallMethod(DateConstructor(), "UTC", nullptr, {Num(1970), Num(0), Num(1)}));
  EXPECT_EQ("number 1582979400000",
            CallMethod(DateConstructor(), "UTC", nullptr, {Num(2020), Num(1), Num(29), Num(12), Num(30)}));
  // One number is the time value itself, unclipped; one text is parsed.
  EXPECT_EQ(1e16, Constructed({Num(1e16)}));
  EXPECT_EQ(1577836800000, Constructed({Str("2020")}));
  // Without arguments, and Date.now: the clock in whole seconds.
  double now = Constructed({});
  EXPECT_EQ(0, std::fmod(now, 1000));
  EXPECT_GT(now, 1.5e12);
  RValue nowValue = CallFor(DateConstructor(), "now", nullptr, {});
  EXPECT_EQ(0, std::fmod(nowValue.val, 1000));
  EXPECT_GE(nowValue.val, now);
}

TEST_F(ScriptObjectTest, DateParseReadsItsFieldsInOrder) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"2020-02-29T12:30:00.250Z", 1582979400250},
      {"2020-02-29T12:30:00.000+01:00", 1582975800000},
      {"2020-02-29T12:30:00.000-0130", 1582979400000 + 3600000},  // minutes only after a colon
      {"2020-02-29T12:30:00+01:00", 1582979400000},  // an offset counts only after milliseconds
      {"2020", 1577836800000},
      {"2020-02", 1580515200000},
      {"2020-2-29", 1577836800000},  // a field of the wrong width ends the reading
      {"1969-12-31T23:59:59.999", -1},
      {"20x0-01-01", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RValue e = Num(c.expected);
    EXPECT_EQ("number " + TextOf(&e), CallMethod(DateConstructor(), "parse", nullptr, {Str(c.text)}));
  }
}

TEST_F(ScriptObjectTest, ToIsoStringBeforeAndAfter1970) {
  struct Case {
    double t;
    const char* expected;
  } cases[] = {
      {1582979400250, "2020-02-29T12:30:00.250Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-31536000000, "1969-01-01T00:00:00.000Z"},
      {-2203891200000, "1900-03-01T00:00:00.000Z"},
      {-62135596800000, "0001-01-01T00:00:00.000Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      // Past the valid range (a single number is kept unclipped): still a text.
      {8640000000000001, "275760-09-13T00:00:00.001Z"},
      {1e17, "3170843-11-07T09:46:40.000Z"},
      {-1e17, "-3166904-02-24T14:13:20.000Z"},
      {6e19, "1901326280-05-29T10:40:00.000Z"},
      {1e20, "RangeError: Invalid time value"},  // the year no longer fits its field
      {-1e300, "RangeError: Invalid time value"},
      {NAN, "RangeError: Invalid time value"},
      {INFINITY, "RangeError: Invalid time value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, Iso(c.t));
  }
  // A date made from fields that do not make a time.
  auto* ctor = static_cast<CScriptRef*>(DateConstructor());
  RValue made = Undefined();
  RValue args[2] = {Num(NAN), Num(0)};
  ctor->construct(made, reinterpret_cast<CInstance*>(ctor), nullptr, 2, args);
  EXPECT_EQ("RangeError: Invalid time value", CallMethod(JS.datePrototype, "toISOString", made.pObj, {}));
  // Objects without a time value, and the methods left out.
  EXPECT_EQ("RangeError: NoMessage", CallMethod(JS.datePrototype, "toISOString", JS_NewObject(), {}));
  EXPECT_EQ("RangeError: NoMessage", CallMethod(JS.datePrototype, "toISOString", JS.datePrototype, {}));
  for (const char* stub : {"getTime", "toString", "setFullYear", "toJSON"})
    EXPECT_EQ("ReferenceError: unimplemented function", CallMethod(JS.datePrototype, stub, made.pObj, {})) << stub;
  EXPECT_EQ("ReferenceError: unimplemented function", CallMethod(JS.global, "Date", nullptr, {}));
}

}  // namespace
