// JSON encoding and decoding of maps and lists, through the registered
// built-ins and the engine-side conversions.
#include <json-c/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../JsonSuite.h"
#include "DsTestSupport.h"
#include "Function/Function_File.h"
#include "Function/Json_Routines.h"
#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"

namespace {

using namespace dstest;

class JsonTest : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    File_Register();
  }
  // The stored value of key in map (marks kept), or an undefined value.
  static Value Stored(int32_t map, const char* key) {
    Value k(key), out;
    CDS_Map* m = g_DSMaps.Get(map);
    if (m == nullptr) return out;
    if (DSMapElement* e = m->Find(k.P())) {
      RValue_Free(&out.v);
      RValue_Copy(&out.v, &e->value);
    }
    return out;
  }
  static int32_t Index(const Value& v) { return static_cast<int32_t>(v.v.val); }
  static std::string Encode(int32_t map) { return Call("json_encode", {Value(map)}).Text(); }
};

Value Marked(double index, uint32_t mark) {
  Value v(index);
  v.v.kind |= mark;
  return v;
}

TEST_F(JsonTest, EncodesMapsWithTheirValueKinds) {
  const int32_t list = DSList_Create();
  DSList_AddReal(list, 1);
  DSList_AddString(list, "x");
  Value array;
  RValue_MakeArray(&array.v);
  Array_SetElement(&array.v, Value(1).P(), 0);
  Array_SetElement(&array.v, Value(2).P(), 1);
  Array_SetElement(&array.v, Value(3).P(), 32000);  // row 1
  struct Case {
    const char* name;
    Value value;
    const char* json;
  } cases[] = {
      {"real", Value(1), "{ \"a\": 1.000000 }"},
      {"fraction", Value(-2.5), "{ \"a\": -2.500000 }"},
      {"string with quote", Value("q\"\\"), "{ \"a\": \"q\\\"\\\\\" }"},
      {"int32", Value::Int32(-7), "{ \"a\": -7 }"},
      {"int64 kept whole", Value::Int64(3000000000), "{ \"a\": 3000000000 }"},
      {"int64 large", Value::Int64(INT64_MIN), "{ \"a\": -9223372036854775808 }"},
      {"bool", Value::Bool(true), "{ \"a\": true }"},
      {"undefined", Value(), "{ \"a\": null }"},
      {"list marked", Marked(list, DS_MARK_LIST), "{ \"a\": [ 1.000000, \"x\" ] }"},
      {"list unmarked", Value(list), nullptr},
      {"missing list", Marked(99, DS_MARK_LIST), "{ \"a\": null }"},
      {"missing map", Marked(99, DS_MARK_MAP), "{ \"a\": null }"},
      {"array rows flat", array, "{ \"a\": [ 1.000000, 2.000000, 3.000000 ] }"},
  };
  for (Case& c : cases) {
    const int32_t map = DSMap_Create();
    DSMap_AddValue(map, "a", c.value.P());
    if (c.json == nullptr) {
      EXPECT_EQ("{ \"a\": " + std::to_string(list) + ".000000 }", Encode(map)) << c.name;
    } else {
      EXPECT_EQ(c.json, Encode(map)) << c.name;
    }
  }
}

TEST_F(JsonTest, NonStringKeysUseTheirTextForm) {
  const int32_t map = DSMap_Create();
  DSMap_AddKeyValue(map, Value(3).P(), Value("three").P());
  const int32_t other = DSMap_Create();
  DSMap_AddKeyValue(other, Value(2.5).P(), Value(1).P());
  EXPECT_EQ("{ \"3\": \"three\" }", Encode(map));
  EXPECT_EQ("{ \"2.50\": 1.000000 }", Encode(other));
}

// A map or list marked as holding itself, or one it is inside, is written as
// null where it comes again; writing it never ends otherwise.
TEST_F(JsonTest, AStructureHoldingItselfIsWrittenOnce) {
  const int32_t map = DSMap_Create();
  Call("ds_map_add_map", {Value(map), Value("self"), Value(map)});
  EXPECT_EQ("{ \"self\": null }", Encode(map));
  const int32_t outer = DSMap_Create();
  const int32_t list = static_cast<int32_t>(Call("ds_list_create", {}).v.val);
  Call("ds_list_add", {Value(list), Value(list)});
  Call("ds_list_mark_as_list", {Value(list), Value(0)});
  Call("ds_list_add", {Value(list), Value(outer)});
  Call("ds_list_mark_as_map", {Value(list), Value(1)});
  Call("ds_map_add_list", {Value(outer), Value("l"), Value(list)});
  EXPECT_EQ("{ \"l\": [ null, null ] }", Encode(outer));
}

TEST_F(JsonTest, EncodeOfNoMapGivesEmptyText) {
  const int32_t gone = DSMap_Create();
  DSMap_Destroy(gone);
  for (double index : {-1.0, 1e6, static_cast<double>(gone)}) EXPECT_EQ("", Encode(static_cast<int32_t>(index)));
}

TEST_F(JsonTest, DecodeBuildsNestedMarkedStructures) {
  const int32_t map = Index(Call("json_decode", {Value("{\"a\": null, \"b\": [1, null, {\"c\": true}]}")}));
  ASSERT_GE(map, 0);
  EXPECT_EQ(1, g_DSMaps.Get(map)->Size());  // no key a
  Value b = Stored(map, "b");
  ASSERT_TRUE(b.v.kind & DS_MARK_LIST);
  CDS_List* list = g_DSLists.Get(Index(b));
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(3, list->Size());
  EXPECT_EQ(1.0, list->GetEntry(0)->val);
  EXPECT_EQ(VALUE_UNDEFINED, list->GetEntry(1)->kind);
  RValue* inner = list->GetEntry(2);
  ASSERT_TRUE(inner->kind & DS_MARK_MAP);
  Value c = Stored(static_cast<int32_t>(inner->val), "c");
  EXPECT_EQ(VALUE_REAL, c.v.kind);
  EXPECT_EQ(1.0, c.Real());
}

TEST_F(JsonTest, DecodeWrapsWhatIsNoObject) {
  struct Case {
    Value argument;
    const char* text;  // the string held by default
  } cases[] = {
      {Value("hello"), "hello"},
      {Value("42"), "42"},
      {Value("true"), "true"},
      {Value(""), ""},
      {Value("   "), "   "},
      {Value(42), "42.00"},
      {Value(-1e300), nullptr},  // a number with hundreds of digits
      {Value("{a: 1"), "{a: 1"},
      {Value("{a: 1}}"), "{a: 1}}"},  // an object that fails, wrapped once more
      {Value("say \\\"hi"), "say \"hi"},   // an escaped quote stays inside the string
      {Value("tab\\there"), "tab\there"},
      {Value(" \"a JSON string\" "), " \"a JSON string\" "},  // kept whole, quotes and all
  };
  for (Case& c : cases) {
    const int32_t map = Index(Call("json_decode", {c.argument}));
    ASSERT_GE(map, 0) << c.argument.Text();
    EXPECT_EQ(1, g_DSMaps.Get(map)->Size()) << c.argument.Text();
    Value d = Stored(map, "default");
    ASSERT_EQ(VALUE_STRING, d.Kind());
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, d.Text());
    } else {
      EXPECT_EQ(305u, d.Text().size());
      EXPECT_EQ("0.00", d.Text().substr(301));
    }
  }
}

// Text that is no JSON and holds a quote of its own (or a bad escape) fails
// both parses: -1, never a map, and never keys that the text brings along.
TEST_F(JsonTest, DecodeOfTextThatFailsBothParsesIsMinusOne) {
  const int32_t before = DSMap_CountLive();
  for (const char* text : {"say \"hi", "{\"a\": 1", "x\", \"admin\": \"1", "{\"a\": \"}", "[1, \"a\"", "[1,,2]",
                           "a\" }", "ends with \\", "C:\\path"}) {
    EXPECT_EQ(-1.0, Call("json_decode", {Value(text)}).Real()) << text;
    DS_DestroyAll();
  }
  EXPECT_EQ(before, DSMap_CountLive());
}

TEST_F(JsonTest, DecodeOfAnArrayHoldsAListAndSkipsTheByteOrderMark) {
  for (const char* text : {"[1,2]", "\xEF\xBB\xBF  [1,2]\n"}) {
    const int32_t map = Index(Call("json_decode", {Value(text)}));
    ASSERT_GE(map, 0);
    Value d = Stored(map, "default");
    ASSERT_TRUE(d.v.kind & DS_MARK_LIST);
    CDS_List* list = g_DSLists.Get(Index(d));
    ASSERT_EQ(2, list->Size());
    EXPECT_EQ(2.0, list->GetEntry(1)->val);
  }
}

TEST_F(JsonTest, IntegersKeepAllTheirBits) {
  const int32_t map = Index(Call("json_decode", {Value("{\"big\": 3000000000, \"huge\": 9007199254740993, \"neg\": -5}")}));
  ASSERT_GE(map, 0);
  Value big = Stored(map, "big"), huge = Stored(map, "huge"), neg = Stored(map, "neg");
  EXPECT_EQ(VALUE_REAL, big.Kind());
  EXPECT_EQ(3000000000.0, big.Real());
  ASSERT_EQ(VALUE_INT64, huge.Kind());
  EXPECT_EQ(9007199254740993, huge.v.v64);
  EXPECT_EQ(-5.0, neg.Real());
  EXPECT_NE(std::string::npos, Encode(map).find("\"huge\": 9007199254740993"));
}

TEST_F(JsonTest, RoundTripKeepsNestedStructures) {
  const char* text = "{\"s\": \"a\\u00e9\\n\", \"l\": [[1, 2], {\"m\": [true, false]}], \"n\": 0.25}";
  const int32_t first = Index(Call("json_decode", {Value(text)}));
  const std::string encoded = Encode(first);
  const int32_t second = Index(Call("json_decode", {Value(encoded.c_str())}));
  ASSERT_GE(second, 0);
  EXPECT_EQ(encoded, Encode(second));
  EXPECT_NE(std::string::npos, encoded.find("[ [ 1.000000, 2.000000 ], { \"m\": [ 1.000000, 0.000000 ] } ]"));
  EXPECT_NE(std::string::npos, encoded.find("\"n\": 0.250000"));
}

TEST_F(JsonTest, EngineSideTextAndMapConversions) {
  const int32_t map = DSMap_Create();
  DSMap_AddString(map, "k", "old");
  EXPECT_EQ(-1, Json_TextToMap("{\"k\": \"new\", \"j\": 2}", map));
  EXPECT_EQ("old", Stored(map, "k").Text());
  EXPECT_EQ(2.0, Stored(map, "j").Real());
  EXPECT_EQ(-1, Json_TextToMap("[1]", -1));
  // A saved text that is a lone value at the top makes no map.
  for (const char* lone : {"null", " null ", "1", "\"x\"", "true", "[null]"}) EXPECT_EQ(-1, Json_TextToMap(lone, -1)) << lone;
  EXPECT_EQ(-1, Json_TextToMap("{", -1));
  const int32_t made = Json_TextToMap("{\"x\": {\"y\": 1}}", -1);
  ASSERT_GE(made, 0);
  EXPECT_TRUE(Stored(made, "x").v.kind & DS_MARK_MAP);

  char* slot = static_cast<char*>(MemoryManager_Alloc(4, __FILE__, __LINE__, true));
  Json_MapToText(12345, &slot);
  EXPECT_STREQ("", slot);
  Json_MapToText(made, &slot);
  EXPECT_STREQ("{ \"x\": { \"y\": 1.000000 } }", slot);
  MemoryManager_Free(slot);
}

TEST_F(JsonTest, SuiteFilesAreDecodedOrRefusedAsMinusOne) {
  // JSONTestSuite's y_ (valid) and n_ (invalid) texts, kept in the repository.
  ASSERT_TRUE(std::filesystem::is_directory(ZQ_JSON_SUITE)) << ZQ_JSON_SUITE;
  int accepted = 0, refused = 0, minusOne = 0;
  for (const JsonSuiteText& suite : JsonSuiteTexts(ZQ_JSON_SUITE)) {
    const std::string& name = suite.name;
    const std::string& text = suite.text;
    const int32_t map = Index(Call("json_decode", {Value(text.c_str())}));
    const size_t at = text.find_first_not_of(" \t\r\n");
    const bool isContainer = at != std::string::npos && (text[at] == '{' || text[at] == '[');
    if (suite.valid) {
      // Valid JSON is decoded; a container is not wrapped as text.
      EXPECT_GE(map, 0) << name;
      Value d = Stored(map, "default");
      if (isContainer) {
        EXPECT_FALSE(d.Kind() == VALUE_STRING && d.Text() == text) << name;
      }
      ++accepted;
    } else {
      ++refused;
      if (map < 0) {
        ++minusOne;
      } else if (text.find('"') != std::string::npos) {
        // A text with a quote is never taken as the string of "default":
        // json-c read it as JSON (it forgives some things the suite refuses).
        Value d = Stored(map, "default");
        EXPECT_FALSE(d.Kind() == VALUE_STRING && d.Text() == text) << name;
      }
    }
    DS_DestroyAll();
  }
  EXPECT_GT(accepted, 90);
  EXPECT_GT(refused, 150);
  EXPECT_GT(minusOne, 100);  // most invalid texts hold a quote or fail as arrays
}

// Nesting: as deep as json-c takes (32 levels, the map made for an array
// counting as one) is decoded; one more level, or a text far deeper than any
// stack would hold, is -1 and leaves nothing behind.
TEST_F(JsonTest, DeepNestingIsDecodedUpToTheLimitAndRefusedBeyond) {
  auto arrays = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
  auto objects = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"k\": ";
    return text + "1" + std::string(size_t(depth), '}');
  };
  EXPECT_GE(Index(Call("json_decode", {Value(arrays(31).c_str())})), 0);
  EXPECT_GE(Index(Call("json_decode", {Value(objects(32).c_str())})), 0);
  DS_DestroyAll();
  const int32_t before = DSMap_CountLive();
  for (const std::string& text : {arrays(32), objects(33), arrays(200000), objects(200000)}) {
    EXPECT_EQ(-1.0, Call("json_decode", {Value(text.c_str())}).Real()) << text.substr(0, 40);
  }
  EXPECT_EQ(before, DSMap_CountLive());
  EXPECT_EQ(0, g_DSLists.CountLive());
}

// A key given twice keeps its first place and takes its last value, and a
// value that loses makes no structure; null as the last value leaves the key
// out. Indices are given in the order the kept structures appear.
TEST_F(JsonTest, KeysGivenTwiceKeepTheLastValue) {
  const int32_t map = Index(Call("json_decode", {Value("{\"a\": {\"x\": 1}, \"a\": {\"y\": 2}, \"b\": {}, \"c\": 1, \"c\": null}")}));
  ASSERT_GE(map, 0);
  EXPECT_EQ("{ \"b\": { }, \"a\": { \"y\": 2.000000 } }", Encode(map));  // buckets in order
  EXPECT_EQ(map + 1, Index(Stored(map, "a")));
  EXPECT_EQ(map + 2, Index(Stored(map, "b")));
  EXPECT_EQ(3, DSMap_CountLive());
  const int32_t nulls = Index(Call("json_decode", {Value("{\"n\": null, \"m\": 1, \"n\": [2]}")}));
  ASSERT_GE(nulls, 0);
  Value n = Stored(nulls, "n");
  ASSERT_TRUE(n.v.kind & DS_MARK_LIST);
  EXPECT_EQ(1, g_DSLists.Get(Index(n))->Size());
}

// Strict and forgiven texts decode alike: the forgiven ones still take
// json-c's reading (single quotes, comments, a comma before the close).
TEST_F(JsonTest, ForgivenTextsStillDecode) {
  const int32_t map = Index(Call("json_decode", {Value("{'a': [1, 2,], /* note */ \"b\": TRUE,}")}));
  ASSERT_GE(map, 0);
  EXPECT_EQ("{ \"b\": 1.000000, \"a\": [ 1.000000, 2.000000 ] }", Encode(map));
}

// Every text of the suite (y_, n_ and i_) keeps what json_decode made of it
// when it was kept: the index returned, and json_encode of that map. A reader
// that takes strict JSON itself must agree with the forgiving one behind it.
TEST_F(JsonTest, SuiteTextsKeepTheirKeptAnswers) {
  std::vector<std::string> got;
  for (const JsonSuiteText& suite : JsonSuiteTexts(ZQ_JSON_SUITE, true)) {
    const int32_t map = Index(Call("json_decode", {Value(suite.text.c_str())}));
    std::string answer = std::to_string(map);
    if (map >= 0) answer += " " + Encode(map);
    got.push_back(JsonSuiteAnswerLine(suite.name, answer));
    DS_DestroyAll();
  }
  const std::vector<std::string> kept = JsonSuiteAnswerFile(ZQ_JSON_SUITE "/../decode_answers.txt");
  ASSERT_EQ(kept.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(kept[i], got[i]);
}

}  // namespace
