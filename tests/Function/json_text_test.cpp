// The JSON text reader and writer on their own, with json-c as the measure:
// the reader must report what json-c's tokener builds from the same strict
// text, and the writer must print what json-c prints.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "Base/Json_Reader.h"
#include "Base/Json_Writer.h"

namespace {

// What a reader reports, as one line of text.
struct Events {
  // Events are appended in call order, so two transcripts are equal only when values, nesting and
  // order all agree. The text {"a": [1]} gives {Ka=[I1;]}.
  std::string out;
  bool BeginObject() { return Add("{"); }
  bool Key(const char* s, size_t n) { return Add("K" + std::string(s, n) + "="); }
  bool EndObject() { return Add("}"); }
  bool BeginArray() { return Add("["); }
  bool EndArray() { return Add("]"); }
  bool String(const char* s, size_t n) { return Add("S" + std::string(s, n) + ";"); }
  bool Integer(int64_t n) { return Add("I" + std::to_string(n) + ";"); }
  bool Double(double d) {
    // Seventeen significant digits tell any two different doubles apart, and the sign of a
    // negative zero shows as well.
    char b[64];
    snprintf(b, sizeof b, "D%.17g;", d);
    return Add(b);
  }
  bool Bool(bool b) { return Add(b ? "T;" : "F;"); }
  bool Null() { return Add("N;"); }
  // The result is the sink's answer to the reader: true means go on. A sink that answers false
  // ends the reading with kStopped, as Stopper does further down.
  bool Add(const std::string& s) {
    out += s;
    return true;
  }
};

// The same line for json-c's tree.
void Describe(json_object* o, std::string& out) {
  // json-c holds a JSON null as a null pointer and reports json_type_null for it, so null members
  // and elements need no check before this switch.
  switch (json_object_get_type(o)) {
    case json_type_null: out += "N;"; break;
    case json_type_boolean: out += json_object_get_boolean(o) ? "T;" : "F;"; break;
    case json_type_int: out += "I" + std::to_string(json_object_get_int64(o)) + ";"; break;
    case json_type_double: {
      char b[64];
      snprintf(b, sizeof b, "D%.17g;", json_object_get_double(o));
      out += b;
      break;
    }
    case json_type_string:
      out += "S" + std::string(json_object_get_string(o), size_t(json_object_get_string_len(o))) + ";";
      break;
    case json_type_array:
      out += "[";
      for (size_t i = 0; i < json_object_array_length(o); ++i) Describe(json_object_array_get_idx(o, i), out);
      out += "]";
      break;
    case json_type_object: {
      out += "{";
      json_object_object_foreach(o, k, v) {
        out += "K" + std::string(k) + "=";
        Describe(v, out);
      }
      out += "}";
      break;
    }
  }
}

// Gives json-c's transcript for text, or "refused" when its tokener reports anything but success.
std::string ThroughJsonC(const std::string& text) {
  json_tokener* tokener = json_tokener_new();
  // The extra byte is the closing zero. Without it a lone number such as 12 would leave the
  // tokener waiting for more digits instead of reporting success.
  json_object* o = json_tokener_parse_ex(tokener, text.c_str(), int(text.size() + 1));
  // The error code decides, not the pointer: a valid null also comes back as a null pointer.
  bool ok = json_tokener_get_error(tokener) == json_tokener_success;
  json_tokener_free(tokener);
  std::string out = "refused";
  if (ok) {
    out.clear();
    Describe(o, out);
  }
  json_object_put(o);
  return out;
}

// Gives the reader's transcript, "refused", or the offset where a complete value was followed by
// something else. The default depth of 32 equals json-c's own default limit.
std::string Read(const std::string& text, int depth = 32) {
  Events events;
  size_t end = 0;
  JsonReadStatus status = JsonReader<Events>(text.c_str(), events, depth).Read(&end);
  if (status != JsonReadStatus::kOk) return "refused";
  if (end != text.size()) return "stopped at " + std::to_string(end);
  return events.out;
}

TEST(JsonReaderTest, ReportsWhatJsonCBuildsFromStrictText) {
  // Besides plain values these hold the edges where two readers easily differ: both ends of the
  // 64-bit range, exponents that overflow or underflow, lone and paired surrogates, and raw bytes
  // that are no UTF-8.
  const char* texts[] = {
      "0", "-0", "12", "-12", "0.5", "-0.0", "1e2", "1E+2", "1.5e-3", "2.5E1",
      "9223372036854775807", "-9223372036854775808", "1e400", "-1e400", "1e-400", "-1e-400",
      "123456789012345678901234567890.5", "true", "false", "null",
      "\"\"", "\"plain\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u0041\\u00e9\\u20ac\"",
      "\"\\ud83d\\ude00\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800x\"", "\"\\ud800\\u0041\"",
      "\"\\ud800\\ud800\\udc00\"", "\"\\udbff\\udfff\"", "\"\\ud800\\n\"", "\"a\\u0000b\"", "\"\xc3\xa9 \xff raw\"",
      "[]", "{}", " [ 1 , [ ] , { } ] ", "{\"a\": {\"b\": [true, null]}, \"c\": \"d\"}", "[[[[[[[[1]]]]]]]]",
  };
  for (const char* text : texts) EXPECT_EQ(ThroughJsonC(text), Read(text)) << text;
  // Past the 64-bit range json-c holds a whole number at the end of the
  // range; the reader gives the nearest double, as the exponent form does.
  const std::pair<const char*, const char*> past[] = {
      {"9223372036854775808", "D9.2233720368547758e+18;"},
      {"-9223372036854775809", "D-9.2233720368547758e+18;"},
      {"18446744073709551616", "D1.8446744073709552e+19;"},
      {"99999999999999999999999", "D9.9999999999999992e+22;"},
  };
  for (const auto& [text, read] : past) EXPECT_EQ(read, Read(text)) << text;
}

TEST(JsonReaderTest, RefusesWhatIsNotStrictJson) {
  // Each is forgiven by json-c's tokener, or is no JSON at all.
  const char* texts[] = {"", " ", "[1,]", "{\"a\":1,}", "'a'", "NaN", "Infinity", "-Infinity", "TRUE", "nul",
                         "-", "1.", ".5", "1e", "+1", "[01]", "[0x10]", "[1 2]", "{\"a\" 1}", "{a: 1}",
                         "\"tab\there\"", "\"\\x\"", "\"\\u12\"", "\"open", "[", "{", "/* c */ 1", "\v1"};
  for (const char* text : texts) EXPECT_EQ("refused", Read(text)) << text;
  // These begin with a complete value, so Read succeeds and the offset shows the rest. In "1 x"
  // the space is passed over and x is at 2; in "01" the number ends after the zero.
  EXPECT_EQ("stopped at 2", Read("1 x"));
  EXPECT_EQ("stopped at 1", Read("01"));
  EXPECT_EQ("stopped at 4", Read("[1] ]"));
}

// A refused text says where the reading stopped: at the first byte that cannot
// continue it, or at its end when it ended too soon.
TEST(JsonReaderTest, ARefusalSaysWhereTheReadingStopped) {
  const std::pair<const char*, size_t> cases[] = {
      {"[1 2]", 3},      {"{\"a\" 1}", 5}, {"[1,]", 3},       {"{'a': 1}", 1},  {"[nul]", 4},
      {"\"\\q\"", 2}, {"\"\\u0g00\"", 4}, {"[1.]", 3},   {"\"a\tb\"", 2}, {"[1,2", 4},
      {"", 0},           {"[\"open", 6},   {"{\"a\":1,}", 7}, {"[\"\\ud800\\u12\"]", 12},
  };
  for (const auto& [text, stop] : cases) {
    JsonCheckSink sink;
    // 99 is larger than every expected offset, so a refusal that left end unset would show.
    size_t end = 99;
    EXPECT_EQ(JsonReadStatus::kSyntax, JsonReader<JsonCheckSink>(text, sink, 8).Read(&end)) << text;
    EXPECT_EQ(stop, end) << text;
  }
  // The first level too deep.
  JsonCheckSink sink;
  size_t end = 0;
  EXPECT_EQ(JsonReadStatus::kSyntax, JsonReader<JsonCheckSink>("[[[[1]]]]", sink, 3).Read(&end));
  // With a limit of 3 the brackets at 0, 1 and 2 are taken, and the fourth, at 3, is where reading
  // stops.
  EXPECT_EQ(3u, end);
}

TEST(JsonReaderTest, NestingBeyondTheLimitIsRefusedWithoutDeepRecursion) {
  auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
  EXPECT_NE("refused", Read(nested(32), 32));
  EXPECT_EQ("refused", Read(nested(33), 32));
  // A text far deeper than any stack would hold stops at the limit.
  EXPECT_EQ("refused", Read(std::string(10000000, '['), 512));
  EXPECT_EQ("refused", Read(std::string(1000000, '{'), 512));
}

TEST(JsonReaderTest, AStopFromTheSinkEndsTheReading) {
  struct Stopper : Events {
    int seen = 0;
    // This hides the Integer of Events instead of overriding it, so the reader has to be
    // instantiated with Stopper itself. The first number answers true, the second false, and 3 is
    // not reported.
    bool Integer(int64_t) { return ++seen < 2; }
  } stopper;
  size_t end = 0;
  EXPECT_EQ(JsonReadStatus::kStopped, JsonReader<Stopper>("[1, 2, 3]", stopper, 8).Read(&end));
  EXPECT_EQ(2, stopper.seen);
}

TEST(JsonWriterTest, SixDecimalsAsPrintfGivesThem) {
  // A fixed seed makes each run test the same numbers.
  std::mt19937_64 random(7);
  // 1.0 / 128 is exactly 0.0078125, halfway between two results of six decimals, so it shows how
  // ties are rounded.
  std::vector<double> values = {0.0, -0.0, 1, -1, 0.5, 1.0 / 128, 2.5e-6, 0.5e-6, -1e-9, 1e-7, 123456.7890125,
                                4.9e-324, 1e30, 1.6e32, 1e300, -1e308, 9007199254740993.0, 0.1, 0.7};
  for (int i = 0; i < 200000; ++i) {
    double x;
    switch (i % 4) {
      case 0: {
        // Random bits reach every exponent, subnormal numbers included, but also NaN and the
        // infinities, which the isfinite test below leaves out.
        uint64_t bits = random();
        memcpy(&x, &bits, sizeof x);
        break;
      }
      case 1: x = double(int64_t(random() % 2000000) - 1000000) / 1024.0; break;  // exact halves and more
      case 2: x = std::ldexp(double(random() % 100000), -int(random() % 40)); break;
      default: x = double(int64_t(random())) * 1e-12; break;
    }
    if (std::isfinite(x)) values.push_back(x);
  }
  int differences = 0;
  for (double x : values) {
    JsonWriter writer;
    writer.Fixed6(x);
    // The longest finite result has a sign, 309 digits, a point, six decimals and the closing
    // zero: 318 bytes.
    char expected[400];
    snprintf(expected, sizeof expected, "%lf", x);
    // Every difference is counted, but only the first nine are printed.
    if (writer.Text() != expected && ++differences < 10) ADD_FAILURE() << writer.Text() << " for " << expected;
  }
  EXPECT_EQ(0, differences);
  // These are measured against json-c, since printf spells them differently.
  for (double x : {NAN, INFINITY, -INFINITY}) {
    JsonWriter writer;
    writer.Fixed6(x);
    json_object* o = json_object_new_double(x);
    EXPECT_EQ(json_object_to_json_string(o), writer.Text());
    json_object_put(o);
  }
}

TEST(JsonWriterTest, StringsAndLayoutAsJsonCPrintsThem) {
  std::string every;
  // Zero is left out because json_object_new_string below takes a C string.
  for (int c = 1; c < 256; ++c) every += char(c);
  for (const std::string& text : {every, std::string("a/b\"c\\d"), std::string()}) {
    JsonWriter writer;
    writer.String(text.data(), text.size());
    json_object* o = json_object_new_string(text.c_str());
    EXPECT_EQ(json_object_to_json_string(o), writer.Text());
    json_object_put(o);
  }
  // A zero byte ends the text, as it ends a C string.
  JsonWriter cut;
  cut.String("ab\0cd", 5);
  EXPECT_EQ("\"ab\"", cut.Text());

  const char* document = "{\"a\": [], \"b\": {}, \"c\": [1, [2, {\"d\": null}], true], \"e\": \"x\"}";
  json_object* tree = json_tokener_parse(document);
  JsonWriter writer;
  // The calls mirror document: Member or Element comes before each inner value, and the outermost
  // value has neither.
  writer.BeginObject();
  writer.Member("a", 1);
  writer.BeginArray();
  writer.EndArray();
  writer.Member("b", 1);
  writer.BeginObject();
  writer.EndObject();
  writer.Member("c", 1);
  writer.BeginArray();
  writer.Element();
  writer.Integer(1);
  writer.Element();
  writer.BeginArray();
  writer.Element();
  writer.Integer(2);
  writer.Element();
  writer.BeginObject();
  writer.Member("d", 1);
  writer.Null();
  writer.EndObject();
  writer.EndArray();
  writer.Element();
  writer.Bool(true);
  writer.EndArray();
  writer.Member("e", 1);
  writer.String("x", 1);
  writer.EndObject();
  EXPECT_EQ(json_object_to_json_string(tree), writer.Text());
  // The text json-c returned belongs to the tree, so the tree is released only after the
  // comparison.
  json_object_put(tree);
  JsonWriter extremes;
  // The magnitude of INT64_MIN does not fit in int64_t, so negating it before printing the digits
  // would overflow.
  extremes.Integer(INT64_MIN);
  EXPECT_EQ("-9223372036854775808", extremes.Text());
}

}  // namespace
