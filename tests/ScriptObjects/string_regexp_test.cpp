// String objects, their UTF-16 positions and RegExp objects, through the
// runtime's own method calls on a loaded tool-made game.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptObjectFixture.h"
#include "ScriptObjects/JS_String.h"

namespace {

using namespace scriptobjecttest;  // NOLINT(google-build-using-namespace)

// A String object of text (the collector keeps it while the test runs).
ZQObjectBase* StringObject(const std::string& text) {
  // The text is handed over as a C string, so a receiver ends at its first zero byte. The
  // temporary value is freed here and the caller gets only the object.
  RValue v;
  RValue_InitString(&v, text.c_str());
  ZQObjectBase* o = JS_NewStringObject(&v);
  RValue_Free(&v);
  return o;
}

// receiver.<method>(args...) on a String object of the receiver text.
std::string OnString(const std::string& receiver, const char* method, std::vector<RValue> args) {
  // The method is looked up on the prototype and run with the new object as receiver. The result
  // comes back as text: strings bare, numbers as "number 3", booleans as "bool true", and a thrown
  // error as its name and message. The tables below compare against these forms.
  return CallMethod(JS.stringPrototype, method, StringObject(receiver), std::move(args));
}

// A new RegExp from pattern and flags, kept reachable from the global object.
RValue Pattern(const char* source, const char* flags = nullptr) {
  RValue f;
  JS_GetProperty(JS.global, &f, "RegExp");
  auto* ctor = static_cast<CScriptRef*>(f.pObj);
  // Without flags the second slot holds undefined and the argument count passed on is 1, so the
  // constructor sees a call with the pattern alone.
  RValue args[2] = {Str(source), flags != nullptr ? Str(flags) : Undefined()};
  RValue made = Undefined();
  // What the constructor prints is captured and dropped. Google Test allows one stdout capture at
  // a time, so it has to end before a caller starts another.
  testing::internal::CaptureStdout();
  ctor->construct(made, reinterpret_cast<CInstance*>(ctor), nullptr, flags != nullptr ? 2 : 1, args);
  testing::internal::GetCapturedStdout();
  for (RValue& a : args) RValue_Free(&a);
  // Only an object result is stored, under one fixed name that the next call overwrites.
  if (RValue_Kind(&made) == VALUE_OBJECT) JS_SetOwn(JS.global, "kept_pattern", &made, JS_ATTR_ALL);
  return made;
}

// A property that is missing or not a number reads as -12345, which no test here expects, so it
// fails the comparison where a 0 could pass for a real lastIndex.
double Number(ZQObjectBase* o, const char* name) {
  RValue v;
  JS_GetProperty(o, &v, name);
  return JS_IsNumberKind(&v) ? JS_NumberOf(&v) : -12345;
}

// Records the arguments of a replacement function and answers "X".
std::vector<std::string> g_calls;
// The arguments are joined with commas into one entry of g_calls per call. An empty match at
// offset 0 of "abc" gives ",0,abc", because the match text before the first comma is empty.
void Replacer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i ? "," : "") + TextOf(&args[i]);
  g_calls.push_back(line);
  RValue_Free(&result);
  RValue_InitString(&result, "X");
}

// The function object is also stored on the global object, so it stays reachable while a test
// calls it several times.
RValue ReplacerValue() {
  RValue f = ObjectValue(JS_MakeNativeFunction(Replacer, 3, false));
  JS_SetOwn(JS.global, "kept_replacer", &f, JS_ATTR_ALL);
  return f;
}

// Four UTF-8 bytes, two UTF-16 units (0xD83D and 0xDE00, or 55357 and 56832) and one code point,
// so a method that counts in the wrong measure gives a different answer.
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600

TEST_F(ScriptObjectTest, StringMethodsCountUtf16Units) {
  struct Case {
    std::string receiver;
    const char* method;
    std::vector<RValue> args;
    std::string expected;
  };
  // Positions count units: in "a", the emoji, "b" the last letter is at 1 + 2 = 3. The "\x7F..."
  // receiver holds characters of one, two, three and four bytes, and slice(3) skips the first
  // three, one unit each. Out of range arguments are clamped: indexOf("", 10) on "abc" gives 3.
  // substring(2, 0) swaps its bounds and gives "ab", while slice(2, 1) does not and gives nothing.
  std::vector<Case> cases = {
      {kGrin, "charCodeAt", {Num(0)}, "number 55357"},
      {kGrin, "charCodeAt", {Num(1)}, "number 56832"},
      {kGrin, "charAt", {Num(0)}, "\xED\xA0\xBD"},  // the high surrogate alone, in three bytes
      {kGrin, "slice", {Num(0)}, kGrin},
      {"\x7F\xDF\xBF\xEF\xBF\xBF\xF3\xA0\x80\x81", "substring", {Num(0)}, "\x7F\xDF\xBF\xEF\xBF\xBF\xF3\xA0\x80\x81"},
      {"\x7F\xDF\xBF\xEF\xBF\xBF\xF3\xA0\x80\x81", "slice", {Num(3)}, "\xF3\xA0\x80\x81"},
      {"a" + kGrin + "b", "indexOf", {Str("b")}, "number 3"},
      {"abc", "charCodeAt", {Num(5)}, "number 0"},
      {"abc", "charAt", {Num(-1)}, ""},
      {"abc", "charAt", {Num(1.9)}, "b"},
      {"abcabc", "lastIndexOf", {Str("bc")}, "number 4"},
      {"abcabc", "lastIndexOf", {Str("bc"), Num(3)}, "number 1"},
      {"abcabc", "lastIndexOf", {Str("bc"), Str("x")}, "number -1"},  // NaN counts as 0
      {"abc", "lastIndexOf", {Str("a"), Num(-1)}, "number -1"},
      {"abc", "lastIndexOf", {Str("abcd")}, "number -1"},
      {"abc", "indexOf", {Str(""), Num(10)}, "number 3"},
      {"abc", "indexOf", {Str("cd")}, "number -1"},
      {"abcabc", "indexOf", {Str("c"), Num(3)}, "number 5"},
      {"abc", "slice", {Num(-2)}, "bc"},
      {"abc", "slice", {Num(2), Num(1)}, ""},
      {"abc", "substring", {Num(2), Num(0)}, "ab"},
      {"abc", "substring", {Num(-5), Num(1)}, "a"},
      {"a", "concat", {Num(1), Null(), Str("z")}, "a1nullz"},
      {"a", "localeCompare", {Str("b")}, "number -1"},
      {"b", "localeCompare", {Str("b")}, "number 0"},
      {" \t\x0Bx y \xC2\xA0", "trim", {}, "\x0Bx y"},
      {"\xE2\x80\xA8 \r\n", "trim", {}, ""},
      {"\xEF\xBB\xBFx", "trim", {}, "\xEF\xBB\xBFx"},  // U+FEFF is not white space here
      {"\xC3\x80" "Bc\xC7\x86", "toLowerCase", {}, "\xC3\xA0" "bc\xC7\x86"},
      {"stra\xC3\x9F" "e \xC7\x86", "toUpperCase", {}, "STRA\xE1\xBA\x9E" "E \xC7\x84"},  // utf8proc's simple mappings
      {"a", "toLocaleUpperCase", {}, "ReferenceError: unimplemented function"},
      {"a", "toLocaleLowerCase", {}, "ReferenceError: unimplemented function"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " #" + std::to_string(&c - cases.data()));
    // The arguments are moved out of the table, so a case can run only once.
    EXPECT_EQ(c.expected, OnString(c.receiver, c.method, std::move(c.args)));
  }
  // Both methods insist on a String object as receiver; the prototype itself is refused just like
  // a plain object.
  EXPECT_EQ("TypeError: NoMessage", CallMethod(JS.stringPrototype, "toString", JS.stringPrototype, {}));
  EXPECT_EQ("TypeError: NoMessage", CallMethod(JS.stringPrototype, "valueOf", JS_NewObject(), {}));
  EXPECT_EQ("ab", CallMethod(JS.stringPrototype, "valueOf", StringObject("ab"), {}));
}

TEST_F(ScriptObjectTest, FromCharCodeJoinsUnitsIntoCodePoints) {
  RValue ctor;
  JS_GetProperty(JS.global, &ctor, "String");
  struct Case {
    std::vector<RValue> units;
    std::string expected;
  };
  // Units are taken modulo 65536: 65601 becomes 65, "A", and -1 becomes 0xFFFF. A zero unit ends
  // the text, so 65, 0, 66 gives "A", and NaN, which counts as 0, gives nothing. A high surrogate
  // at the end is written alone in three bytes, but one followed by an ordinary unit is dropped.
  std::vector<Case> cases = {
      {{Num(0xD83D), Num(0xDE00)}, kGrin},
      {{Num(0xD83D)}, "\xED\xA0\xBD"},
      {{Num(0xD83D), Num(0x41)}, "A"},
      {{Num(0xDE00), Num(0x41)}, "\xED\xB8\x80" "A"},  // a lone low surrogate stands alone
      {{Num(0xE000)}, "\xEE\x80\x80"},
      {{Num(65), Num(0), Num(66)}, "A"},
      {{Num(65 + 65536), Num(-1)}, "A\xEF\xBF\xBF"},
      {{Num(NAN), Num(66)}, ""},
      {{Str("66.9")}, "B"},
      {{}, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    EXPECT_EQ(c.expected, CallMethod(ctor.pObj, "fromCharCode", nullptr, std::move(c.units)));
  }
}

TEST_F(ScriptObjectTest, StringObjectsAnswerTheirIndices) {
  ZQObjectBase* o = StringObject("a" + kGrin);
  RValue keep = ObjectValue(o);
  // The object is used across many calls below, so it is kept reachable from the global object.
  JS_SetOwn(JS.global, "kept_string", &keep, JS_ATTR_ALL);
  EXPECT_EQ(3, Number(o, "length"));
  struct Case {
    const char* name;
    std::string expected;  // "<unset>", "<undefined>" or the text
  } cases[] = {{"0", "a"}, {"1", "\xED\xA0\xBD"}, {"2", "\xED\xB8\x80"}, {"01", "<unset>"}, {"-1", "<unset>"},
               {"1.5", "<unset>"}, {"7", "<undefined>"}, {"length", "3"}, {"x", "<unset>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RValue v;
    // This asks for the object's own property, without the prototype. Only a plain decimal index
    // counts: "01", "-1" and "1.5" are unset like "x", while "7", a proper index past the end,
    // answers undefined.
    JS_String_GetOwnProperty(o, &v, c.name);
    std::string got = RValue_Kind(&v) == VALUE_UNSET       ? "<unset>"
                      : RValue_Kind(&v) == VALUE_UNDEFINED ? "<undefined>"
                                                           : TextOf(&v);
    EXPECT_EQ(c.expected, got);
    if (RValue_Kind(&v) == VALUE_STRING) {
      // The flags must equal the enumerable flag exactly, so an index that also became writable
      // would fail here.
      EXPECT_EQ(VALUE_FLAG_ENUMERABLE, v.flags);
    }
  }
  // Indices are read-only, inherited methods stay reachable, and the
  // indices are the enumerable keys.
  RValue x = Str("x");
  // The refused write returns 0, and reading the index back shows that the text did not change.
  EXPECT_EQ(0, JS_Put(o, &x, "0", false));
  RValue first;
  JS_GetProperty(o, &first, "0");
  EXPECT_EQ("a", TextOf(&first));
  EXPECT_TRUE(JS_HasProperty(o, "charAt"));
  RValue keys = CallFor(JS.objectConstructor, "keys", nullptr, {ObjectValue(o)});
  // One key for each UTF-16 unit, so the emoji adds two; length is not among them.
  EXPECT_EQ("0,1,2", Elements(keys));
  RValue_Free(&keys);
  RValue_Free(&x);
  // new String of a value with no text.
  ZQObjectBase* bare = JS_NewObject();
  // With no prototype there is no toString or valueOf to inherit, so the conversion to text must
  // fail.
  bare->prototype = nullptr;
  RValue ctor;
  JS_GetProperty(JS.global, &ctor, "String");
  RValue made = Undefined(), arg = ObjectValue(bare);
  // The last message is cleared first, so that an older error cannot satisfy the check below.
  Error_Reset();
  codetest::Exits().clear();
  testing::internal::CaptureStdout();
  static_cast<CScriptRef*>(ctor.pObj)->construct(made, nullptr, nullptr, 1, &arg);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            std::string(Error_LastMessage()).find("Could not convert argument to a string in new String"));
  // The failed construction leaves exception state behind, which must not reach later calls.
  JS_ResetExceptionState();
}

TEST_F(ScriptObjectTest, LongTextsConvertWithoutStackBuffers) {
  // Ten megabytes of two-byte and one-byte characters, upper-cased and sliced.
  std::string text;
  text.reserve(10 << 20);
  while (text.size() < (10u << 20)) text += "\xC3\xA9" "a";
  std::string upper = OnString(text, "toUpperCase", {});
  // This is an assertion because the substr calls below throw on a shorter result. The sizes agree
  // since the upper-case letter also takes two bytes.
  ASSERT_EQ(text.size(), upper.size());
  EXPECT_EQ("\xC3\x89" "A\xC3\x89" "A", upper.substr(0, 6));
  EXPECT_EQ(upper.substr(upper.size() - 6), upper.substr(0, 6));
  std::string slice = OnString(text, "slice", {Num(1), Num(-1)});
  EXPECT_EQ(text.size() - 3, slice.size());  // the first character and the last one dropped
  // Each three-byte repeat is two units, so the last "a" is at twice the number of repeats, less
  // one.
  EXPECT_EQ("number " + std::to_string(text.size() / 3 * 2 - 1), OnString(text, "lastIndexOf", {Str("a")}));
}

// ---- RegExp --------------------------------------------------------------------------------

std::string OnPattern(const RValue& pattern, const char* method, std::vector<RValue> args) {
  return CallMethod(JS.regExpPrototype, method, pattern.pObj, std::move(args));
}

TEST_F(ScriptObjectTest, RegExpConstructionChecksPatternAndFlags) {
  RValue gi = Pattern("a.", "gi");
  EXPECT_EQ("/a./gi", OnPattern(gi, "toString", {}));
  EXPECT_EQ(0, Number(gi.pObj, "lastIndex"));
  struct Case {
    std::vector<RValue> args;
    std::string expected;
  };
  // A RegExp object is accepted alone and keeps its flags, but any flags argument beside it, even
  // an empty one, is a TypeError.
  std::vector<Case> cases = {
      {{gi, Str("")}, "TypeError: flags is not undefined at RegExp construction"},
      {{gi}, "/a./gi"},
      {{Str("a"), Str("gg")}, "SyntaxError: malformed flags in RegExp"},
      {{Str("a"), Str("x")}, "SyntaxError: malformed flags in RegExp"},
      {{Str("(a")}, "SyntaxError: missing )"},
      {{Str("b"), Str("m")}, "/b/m"},
      {{}, "//"},
  };
  // RegExp called as a function builds a new object as new does.
  for (Case& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    std::string got = CallMethod(JS.global, "RegExp", nullptr, std::move(c.args));
    // Only the start is compared, so the text that follows "missing )" is left open.
    EXPECT_EQ(c.expected, got.substr(0, c.expected.size()));
  }
  RValue_Free(&gi);
  EXPECT_EQ("TypeError: NoMessage", CallMethod(JS.regExpPrototype, "exec", JS_NewObject(), {Str("a")}));
}

TEST_F(ScriptObjectTest, RegExpMatchesReportByteOffsets) {
  // exec: the match, its index and input, lastIndex after the whole match.
  RValue dot = Pattern(".");
  // The dot matches one byte, here the first half of a two-byte character.
  EXPECT_EQ("\xC3", OnPattern(dot, "exec", {Str("\xC3\xA9")}));
  RValue group = Pattern("a(b)(x)?", "g");
  // The subject is six bytes, the accented letter taking 0 and 1. The first match covers 2 to 4
  // and sets lastIndex to 4, the second covers 4 to 6, and the third starts at 6, finds nothing
  // and sets lastIndex back to 0. The optional group that took no part reads undefined.
  RValue found = CallFor(JS.regExpPrototype, "exec", group.pObj, {Str("\xC3\xA9" "abab")});
  ASSERT_EQ(VALUE_OBJECT, RValue_Kind(&found));
  EXPECT_EQ("ab,b,undefined", Elements(found));
  EXPECT_EQ(2, Number(found.pObj, "index"));
  EXPECT_EQ(4, Number(group.pObj, "lastIndex"));
  RValue second = CallFor(JS.regExpPrototype, "exec", group.pObj, {Str("\xC3\xA9" "abab")});
  EXPECT_EQ(4, Number(second.pObj, "index"));
  EXPECT_EQ("null", OnPattern(group, "exec", {Str("\xC3\xA9" "abab")}));
  EXPECT_EQ(0, Number(group.pObj, "lastIndex"));
  // test reads lastIndex on a global pattern but never writes it.
  RValue one = Num(6);
  JS_Put(group.pObj, &one, "lastIndex", false);
  // Starting at 6 there is nothing left to match. lastIndex stays 6 where a failed exec would have
  // reset it.
  EXPECT_EQ("bool false", OnPattern(group, "test", {Str("\xC3\xA9" "abab")}));
  EXPECT_EQ(6, Number(group.pObj, "lastIndex"));
  EXPECT_EQ("bool true", OnPattern(dot, "test", {Str("x")}));
  for (RValue* v : {&dot, &group, &found, &second}) RValue_Free(v);

  struct Case {
    std::string receiver;
    const char* method;
    std::vector<RValue> args;
    std::string expected;
  };
  RValue f = ReplacerValue();
  // "$10" means group 10 when the pattern has ten groups, but with two it is group 1 followed by
  // "0", giving "a0". A text pattern has no groups, so "$1" stays as written. A split limit of 0
  // gives no pieces and -1 gives them all.
  std::vector<Case> cases = {
      {"\xC3\xA9" "a", "search", {Pattern("a")}, "number 2"},
      {"abc", "search", {Str("x")}, "number -1"},
      {"abc", "search", {Str("(")}, "SyntaxError: missing )"},
      {"ab", "match", {Pattern("x*", "g")}, ",,"},  // one empty match per byte offset and at the end
      {"abab", "match", {Pattern("b", "g")}, "b,b"},
      {"abab", "match", {Pattern("c", "g")}, "null"},
      {"abab", "match", {Str("a(b)")}, "ab,b"},
      {"abab", "replace", {Pattern("(?=b)", "g"), Str("-")}, "a-ba-b"},
      {"abc", "replace", {Str("b"), Str("x$")}, "ax$c"},
      {"abc", "replace", {Str("b"), Str("[$1]")}, "a[$1]c"},
      {"abc", "replace", {Str("b"), Str("[$&|$`|$'|$$]")}, "a[b|a|c|$]c"},
      {"abcdefghij", "replace", {Pattern("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"), Str("$10")}, "j"},
      {"ab", "replace", {Pattern("(a)(b)"), Str("$10|$2|$0|$3")}, "a0|b|ab|"},
      {"abc", "replace", {Pattern("x"), Str("y")}, "abc"},
      {"abc", "replace", {Str(""), f}, "Xabc"},
      {"\xC3\xA9x", "replace", {Pattern("x"), f}, "\xC3\xA9X"},
      {"a1b2c", "split", {Pattern("(\\d)")}, "a,1,b,2,c"},
      {"", "split", {Pattern("x*")}, ""},
      {"", "split", {Pattern("x")}, ""},  // one empty piece (checked below)
      {"ab", "split", {Pattern("")}, "a,b"},
      {"a,b,c", "split", {Str(","), Num(0)}, ""},
      {"a,b,c", "split", {Str(","), Num(2)}, "a,b"},
      {"a,b,c", "split", {Str(","), Num(-1)}, "a,b,c"},
      {",a,", "split", {Str(",")}, ",a,"},
      {"ab", "split", {}, "ab"},
      {"ab", "split", {Str("")}, "a,b"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " #" + std::to_string(&c - cases.data()));
    EXPECT_EQ(c.expected, OnString(c.receiver, c.method, std::move(c.args)));
  }
  // Only the two function cases add entries, in table order. The second reports offset 2 for the
  // "x", which is again a byte offset.
  EXPECT_EQ(",0,abc|x,2,\xC3\xA9x|", [] {
    std::string all;
    for (const std::string& l : g_calls) all += l + "|";
    return all;
  }());
  // Pieces are bytes: an empty separator cuts a two-byte character in two.
  RValue bytes = CallFor(JS.stringPrototype, "split", StringObject("\xC3\xA9"), {Str("")});
  EXPECT_EQ(2u, JS_ArrayLength(bytes.pObj));
  RValue empty = CallFor(JS.stringPrototype, "split", StringObject(""), {Pattern("x")});
  // An array with one empty piece and an empty array both print as "", so the length has to tell
  // them apart.
  EXPECT_EQ(1u, JS_ArrayLength(empty.pObj));
  for (RValue* v : {&bytes, &empty, &f}) RValue_Free(v);
  // The list outlives the test, so it is emptied for a repeated run in the same process.
  g_calls.clear();
}

TEST_F(ScriptObjectTest, ReplaceBuildsLongResultsAndEveryMatch) {
  // A text pattern whose result passes 32 KB many times over.
  std::string text(100 * 1024, 'x');
  text[50 * 1024] = 'N';
  std::string replaced = OnString(text, "replace", {Str("N"), Str("$'$`")});
  // The "N" gives way to the 51199 characters after it and the 51200 before it: 102399 + 102399 =
  // 204798, twice the text less 2.
  ASSERT_EQ(text.size() * 2 - 2, replaced.size());
  EXPECT_EQ(std::string::npos, replaced.find('N'));
  // A global pattern with far more than 100 matches replaces them all.
  RValue g = Pattern("x", "g");
  std::string all = OnString(text, "replace", {g, Str("yz")});
  // All 102399 "x" become two characters and the "N" stays: 204799.
  EXPECT_EQ(text.size() * 2 - 1, all.size());
  EXPECT_EQ(std::string::npos, all.find('x'));
  EXPECT_EQ(0, Number(g.pObj, "lastIndex"));
  RValue_Free(&g);
}

TEST_F(ScriptObjectTest, RegExpFailuresThrowInsteadOfMissing) {
  // Backtracking that runs into PCRE's match limit is an error, not "no match".
  std::string text = std::string(26, 'a') + "!";
  // The nested repeats can divide 26 letters in 2^25 ways, over 33 million, and the "!" makes
  // every one of them fail at the end.
  RValue runaway = Pattern("^(a+)+$");
  for (const char* method : {"exec", "test"})
    EXPECT_EQ("Error: PCRE_ERROR_MATCHLIMIT error", OnPattern(runaway, method, {Str(text.c_str())})) << method;
  EXPECT_EQ("Error: PCRE_ERROR_MATCHLIMIT error", OnString(text, "replace", {runaway, Str("")}));
  // RegExp.prototype has no compiled pattern.
  EXPECT_EQ("Error: PCRE_ERROR_NULL error", CallMethod(JS.regExpPrototype, "exec", JS.regExpPrototype, {Str("a")}));
  RValue_Free(&runaway);
}

}  // namespace
