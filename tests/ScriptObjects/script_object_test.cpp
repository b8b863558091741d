// The script object runtime: assembled bytecode of a tool-made game with the
// script-object flag (tests/ScriptObjects/fixtures/script_object_game.json),
// loaded through the real reader so that the standard objects are set up as
// at a game load, and the runtime's routines called directly.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../Code/CodeTestSupport.h"
#include "../JsonSuite.h"
#include "Base/Random.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Thread.h"
#include "Javascript/PropertyMap.h"
#include "Platform/MemoryManager.h"
#include "Runner/Code_Link_Names.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "ScriptObjectFixture.h"

namespace {

using namespace scriptobjecttest;  // NOLINT(google-build-using-namespace)

// Run answers "" when no exit was recorded, so the first expectation shows that the exception
// found a handler, and Lines shows which steps ran and in what order. For "finally_rethrows" the
// text "finally|1|end|" means that the finally part ran before the outer handler got the value,
// and that the script then went on to its end.
TEST_F(ScriptObjectTest, ExceptionsReachTheirHandlers) {
  struct Case {
    const char* code;
    const char* lines;
  } cases[] = {
      {"try_catch", "boom|end|"},
      {"callee_throw", "deep|end|"},         // out of a script called in place
      {"native_boundary", "deep|end|"},      // out of a script called by a native method
      {"finally_rethrows", "finally|1|end|"},  // the finally end throws on to the outer try
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Run resets the error text and the exits but leaves g_lines alone, so without this the
    // records of the earlier cases would stand in front of this case's own.
    g_lines.clear();
    EXPECT_EQ("", Run(c.code));
    EXPECT_EQ(c.lines, Lines());
  }
}

// Here the exception leaves the outermost code, so Run answers the last error message. Run itself
// also expects that no stack block stays in use and that no unwinding is left over, so each case
// checks the clean-up after the report as well as its text.
TEST_F(ScriptObjectTest, UncaughtExceptionsAreReported) {
  struct Case {
    const char* code;
    const char* message;
  } cases[] = {
      {"uncaught_string", "Unable to find a handler for exception x\nNO CALLSTACK\n"},
      {"new_unset", "Unable to find a handler for exception ReferenceError: Trying to find a constructor which does "
                    "not exist\n\n"},
      {"new_number", "Unable to find a handler for exception TypeError: Trying to construct something which isn't an "
                     "object\n\n"},
      {"compare_unset", "Unable to find a handler for exception ReferenceError: could not find variable before "
                        "'==='/'!=='\n\n"},
      // Three levels up from a code run at the top: no Locals holds arguments there.
      {"argument_too_deep", "Unable to find any instance for argument scope '0 / 3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error = Run(c.code);
    // The expected text is looked for inside the message, because the report can carry more around
    // it. The whole message is printed on a failure, since the position alone would say nothing.
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// An object's description (what an uncaught exception reports for an object
// without text) lists its properties, however long they grow it.
TEST_F(ScriptObjectTest, DescriptionListsThePropertiesOfAnObject) {
  RValue object;
  RValue_NewObject(&object);
  // A name of 300 characters makes a single line longer than the other property's whole entry, so
  // the text has to grow while the names are being written and not just between two properties.
  std::string longName(300, 'y');
  ZQObjectBase::AddPropertyString(object.pObj, longName.c_str(), "text", 7);
  ZQObjectBase::AddPropertyReal(object.pObj, "n", 2, 7);
  // The description comes back as a block of the memory manager that belongs to the caller, which
  // is why it goes back through MemoryManager_Free below and not through free or delete.
  char* text = JS_DescribeObject(object.pObj);
  ASSERT_NE(nullptr, text);
  std::string description(text);
  EXPECT_NE(std::string::npos, description.find(longName + " = ")) << description;
  EXPECT_NE(std::string::npos, description.find("n = 2\n")) << description;
  EXPECT_NE(std::string::npos, description.find(longName + " = text\n")) << description;
  // Two properties give two line ends, one closing each entry. A third would mean an entry written
  // twice or a stray line, and fewer would mean that the long name had cut the text off.
  EXPECT_EQ(2, std::count(description.begin(), description.end(), '\n'));
  MemoryManager_Free(text);
  RValue_Free(&object);
}

// Each code entry computes its results in bytecode and hands them to js_record, which writes one
// line per call with the last pushed argument first. The number of "|" in an expected text is
// therefore the number of js_record calls: "comparisons" makes one call with thirteen results,
// "comparison_kinds" makes eight calls with one result each.
TEST_F(ScriptObjectTest, OperatorsThroughBytecode) {
  struct Case {
    const char* code;
    const char* lines;
  } cases[] = {
      // 1===true, 1!==true, "1"==1, null==0, "ab"<"a", "a"<"ab", NaN<1, NaN>=1, "a" in o, "b" in o, 2>1, 1<=1, 0===null
      {"comparisons", "true,false,true,false,false,true,false,false,true,false,true,true,false|"},
      {"call_value", "8|"},
      // f.bind({x: 2}, 40)(3) runs f in place: the bound argument comes before the
      // call's own, this is the bound object and other stays the caller's (recorded:
      // arguments 1 and 0, this.x, other === this; then the sum).
      {"call_bound", "3,40,2,false|43|"},
      // o.b = 5; o.b; o["a"]; delete o.a; o.a afterwards
      {"properties", "5,1,true,undefined|"},
      {"typeof_table", "number,string,object,boolean,object,undefined,function|"},
      {"new_and_instanceof", "true,false|"},  // new F() instanceof F, 5 instanceof F
      {"for_in", "p|q|undefined|"},
      // "a"+1, 2+true, "3"-1, 7%0, -7%2, 5&3, -1>>>28, 1<<33, -8>>1, "6"*"2", 1/2, -"4", !"", ~5, +"12", Boolean("x")
      {"arithmetic", "a1,3,2,NaN,-1,1,15,2,-4,12,0.5,-4,true,-6,12,true|"},
      // An operand of type 9 takes no stack room and enters as undefined:
      // 1+u, "a"+u, numeric 1+u, 4*u, -u
      {"undefined_operands", "NaN,aundefined,NaN,NaN,NaN|"},
      // "1"!=1, null!=0, "b">"a", 2<=1, 1>=1, "1"!==1, 2.5>true, "x"==="x" (kinds 13, 13, 8, 9, 10, 15, 8, 14)
      {"comparison_kinds", "false|true|true|false|true|true|true|true|"},
      // A function value made inside a script reads and writes that script's
      // argument 0 (5) one level up, beside its own (9): 5 + 9, then 20 stored and read back.
      {"argument_depth", "14,20|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_lines.clear();
    EXPECT_EQ("", Run(c.code));
    // Key order follows the property map; the for-in case checks the set.
    std::string lines = Lines();
    // Both orders of the two keys are right, so "q|p" is turned into "p|q" before the comparison.
    // The trailing "undefined" keeps its place in both forms, so a loop that ended differently
    // still fails.
    if (std::string(c.code) == "for_in" && lines == "q|p|undefined|") lines = "p|q|undefined|";
    EXPECT_EQ(c.lines, lines);
  }
}

// A for-in iterator goes with the last value that holds it: copies on the
// stack, a loop that deleted it and left it in its variable, and one dropped
// without the delete (as a return or a throw out of the loop does).
TEST_F(ScriptObjectTest, IteratorsGoWithTheLastValueHoldingThem) {
  // One key is visited and the loop is left without its delete. The live count has to be 0
  // directly after the run, with no collection in between, so the iterator must have gone with the
  // stack or local value that held it last.
  EXPECT_EQ("", Run("iterator_dropped"));
  EXPECT_EQ("p|", Lines());
  EXPECT_EQ(0, JS_ForInIterator_Live());
  g_lines.clear();
  EXPECT_EQ("", Run("for_in"));
  GC_CollectAll(nullptr);  // the loop's variable lives in the frame's locals
  EXPECT_EQ(0, JS_ForInIterator_Live());
}

// The collector's thread drops iterator values of dead objects while the main
// thread copies and drops others: counts taken and given back from two
// threads at once leave the iterator alive with its one reference, and the
// last release frees it.
TEST_F(ScriptObjectTest, IteratorCountsHoldUnderTwoThreads) {
  RValue holder;
  RValue_NewObject(&holder);
  // The counts below are compared with this starting value and not with 0, so iterators that may
  // already be alive when the test starts do not disturb it.
  const int32_t before = JS_ForInIterator_Live();
  // A new iterator starts with one reference, which belongs to this test. It is the one still
  // counted after both threads have finished.
  JS_ForInIterator* it = JS_ForInIterator_New(holder.pObj, 0, false, false, holder.pObj);
  constexpr int kRounds = 200000;
  // The pointer is copied into the closure, and kRounds needs no capture because it is a
  // compile-time constant. Each round takes one reference and gives it back, so a thread's loop
  // changes the count by nothing when no update is lost.
  auto churn = [it] {
    for (int n = 0; n < kRounds; ++n) {
      JS_ForInIterator_Retain(it);
      JS_ForInIterator_Release(it);
    }
  };
  JS_ForInIterator_Retain(it);  // each thread's own reference, so neither can free it
  JS_ForInIterator_Retain(it);
  std::thread a([&] { churn(); JS_ForInIterator_Release(it); });
  std::thread b([&] { churn(); JS_ForInIterator_Release(it); });
  a.join();
  b.join();
  // The sum is 1 from the creation, plus 2 for the threads, minus the 2 they release at their end,
  // which leaves 1. A lost increment or decrement in the loops would show up here as another
  // number. Both threads are joined first, so nothing changes the count while it is read.
  EXPECT_EQ(1, __atomic_load_n(&it->references, __ATOMIC_SEQ_CST));
  EXPECT_EQ(before + 1, JS_ForInIterator_Live());
  // This gives back the last reference. The live count returning to its starting value shows that
  // the iterator was freed by that release, and that none of the releases in the threads had freed
  // it already.
  JS_ForInIterator_Release(it);
  EXPECT_EQ(before, JS_ForInIterator_Live());
}

// ---- the runtime's routines ------------------------------------------------------------



double ToNumber(const RValue& v) {
  RValue n;
  RValue_InitUnset(&n);
  // EXPECT is used because ASSERT returns from its function without a value and so cannot stand in
  // one that returns a double. A failed conversion is reported here and the test goes on with
  // whatever n holds.
  EXPECT_EQ(0, JS_ToNumber(&n, &v));
  return n.val;
}

// The table fixes the reader's limits. White space around the number is dropped, including the
// no-break space written as the bytes C2 A0, and a text with nothing left is 0. "infinity" in
// small letters and trailing characters as in "12abc" give NaN. Hexadecimal digits are taken as a
// signed 32-bit number, so "0xFFFFFFFF" is -1 and not 4294967295.
TEST_F(ScriptObjectTest, ToNumberOfTexts) {
  struct Case {
    const char* text;
    double expected;  // NaN: NaN
  } cases[] = {
      {" 12 ", 12},        {"0x1F", 31},         {"0X10", 16},    {"1X5", NAN},      {"+Infinity", INFINITY},
      {"infinity", NAN},   {"", 0},              {"\xC2\xA0", 0}, {"12abc", NAN},    {"0xFFFFFFFF", -1},
      {"0x", NAN},         {"-Infinity", -INFINITY}, {".5", 0.5}, {"1e3", 1000},     {"\t-3.25\n", -3.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RValue s = Str(c.text);
    double x = ToNumber(s);
    // NaN compares unequal to itself, so EXPECT_EQ could not pass for it and those cases are told
    // apart by isnan.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(x)) << x;
    } else {
      EXPECT_EQ(c.expected, x);
    }
    RValue_Free(&s);
  }
  RValue u = {};
  u.kind = VALUE_UNDEFINED;
  EXPECT_TRUE(std::isnan(ToNumber(u)));
  RValue null = {};
  null.kind = VALUE_NULL;
  // null converts to 0 while undefined, just above, converts to NaN. The two kinds carry no number
  // of their own, so the answer has to come from the kind and not from the zeroed val field.
  EXPECT_EQ(0, ToNumber(null));
}

// Numbers become text first, with -0 written as "0", and then go through the three integer
// conversions, which differ in what they do outside their range. JS_ToInt32 and JS_ToUint32 wrap
// modulo 2^32, while JS_ToInteger just drops the fraction and keeps large values.
TEST_F(ScriptObjectTest, ToStringAndIntegerConversions) {
  struct Case {
    double x;
    const char* text;
  } texts[] = {{-0.0, "0"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {NAN, "NaN"}, {1.5, "1.5"}, {100, "100"}};
  for (const Case& c : texts) {
    RValue v = Num(c.x);
    EXPECT_EQ(c.text, TextOf(&v));
  }
  RValue b;
  RValue_MakeBool(&b, true);
  EXPECT_EQ("true", TextOf(&b));
  // The expected values follow from wrapping at 4294967296 after the fraction is dropped. 3e9 as a
  // signed number is 3000000000 - 4294967296 = -1294967296, and unsigned it stays 3e9. -2.5 first
  // becomes -2, and unsigned that is 4294967296 - 2 = 4294967294. NaN is 0 in all three columns.
  struct Int {
    double x, int32, uint32, integer;
  } ints[] = {{2147483648.0, -2147483648.0, 2147483648.0, 2147483648.0}, {4294967296.0, 0, 0, 4294967296.0},
              {-1.5, -1, 4294967295.0, -1},   {NAN, 0, 0, 0},  {3e9, -1294967296.0, 3e9, 3e9},
              {-2.5, -2, 4294967294.0, -2},   {-1, -1, 4294967295.0, -1}};
  for (const Int& c : ints) {
    SCOPED_TRACE(c.x);
    RValue v = Num(c.x), r;
    RValue_InitUnset(&r);
    ASSERT_EQ(0, JS_ToInt32(&r, &v));
    EXPECT_EQ(c.int32, r.val);
    ASSERT_EQ(0, JS_ToUint32(&r, &v));
    EXPECT_EQ(c.uint32, r.val);
    ASSERT_EQ(0, JS_ToInteger(&r, &v));
    EXPECT_EQ(c.integer, r.val);
  }
  // An object with no prototype and neither toString nor valueOf has no text.
  ZQObjectBase* bare = JS_NewObject();
  // The prototype is cut off after creation, so the search for toString and valueOf ends at the
  // object itself, which has no properties.
  bare->prototype = nullptr;
  RValue o = {};
  o.pObj = bare;
  o.kind = VALUE_OBJECT;
  RValue s;
  RValue_InitUnset(&s);
  // Status 1 tells the caller that there is no text. Callers have to look at it before they read
  // s, as TextOf does when it answers "<no text>".
  EXPECT_EQ(1, JS_ToString(&s, &o));
}

// The three comparisons are called directly with values of mixed kinds. Strict equality here
// compares numbers and booleans by value, so 1 and true are equal and so are 0 and false, while a
// text and a number are not. This is the same rule that gives "true" for 1===true in the bytecode
// test.
TEST_F(ScriptObjectTest, EqualityAndRelationalTables) {
  RValue one = Num(1), zero = Num(0), nan = Num(NAN), t, f, undef = {}, null = {}, sOne = Str("1"),
         a = Str("a"), ab = Str("ab"), i5, five = Num(5), negZero = Num(-0.0);
  RValue_MakeBool(&t, true);
  RValue_MakeBool(&f, false);
  // This holds the same number as "five" in the 32-bit integer kind, so that the pair checks that
  // strict equality looks at the value and not at the way a number is stored.
  RValue_MakeInt32(&i5, 5);
  undef.kind = VALUE_UNDEFINED;
  null.kind = VALUE_NULL;
  struct Strict {
    const RValue *x, *y;
    bool equal;
  } strict[] = {{&one, &t, true},   {&zero, &f, true},  {&nan, &nan, false}, {&zero, &negZero, true},
                {&i5, &five, true}, {&undef, &null, false}, {&sOne, &one, false}};
  for (const Strict& c : strict) EXPECT_EQ(c.equal, JS_StrictEquals(c.x, c.y));
  struct Loose {
    const RValue *x, *y;
    double equal;
  } loose[] = {{&null, &undef, 1}, {&null, &zero, 0}, {&sOne, &one, 1}, {&t, &sOne, 1}, {&one, &t, 1}, {&nan, &nan, 0}};
  // JS_StrictEquals returns its answer directly, but the loose comparison may have to convert an
  // operand, which can fail. It therefore returns a status and leaves 1 or 0 in r.
  for (const Loose& c : loose) {
    RValue r;
    RValue_InitUnset(&r);
    ASSERT_EQ(0, JS_LooseEquals(&r, c.x, c.y));
    EXPECT_EQ(c.equal, r.val);
  }
  RValue m308 = Num(-1e308), minf = Num(-INFINITY);
  struct Rel {
    const RValue *x, *y;
    int outcome;  // 1 true, 0 false, -1 undefined
  } rel[] = {{&a, &ab, 1}, {&ab, &a, 0}, {&nan, &one, -1}, {&minf, &m308, 1}, {&zero, &negZero, 0}, {&a, &a, 0}};
  // A comparison with NaN is neither true nor false: r becomes undefined, and the kind has to be
  // checked before val is read. The text cases show that a prefix sorts before the longer text, so
  // "a" is less than "ab", and that equal operands give 0.
  for (const Rel& c : rel) {
    RValue r;
    RValue_InitUnset(&r);
    ASSERT_EQ(0, JS_RelationalCompare(&r, c.x, c.y, true));
    if (c.outcome < 0) {
      EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&r));
    } else {
      EXPECT_EQ(double(c.outcome), r.val);
    }
  }
  RValue_Free(&sOne);
  RValue_Free(&a);
  RValue_Free(&ab);
}

// JS_DefineOwnPropertyByName answers 1 when the property was taken, 0 when it was refused quietly
// and 2 when it was refused with the throw argument set. The attributes travel in the flags of the
// value itself, so the same RValue carries both what to store and how it may be changed later.
TEST_F(ScriptObjectTest, DefinePutAndDeleteFollowTheAttributes) {
  ZQObjectBase* o = JS_NewObject();
  RValue v = Num(1);
  // A non-configurable, non-writable property.
  v.flags = VALUE_FLAG_ENUMERABLE;
  EXPECT_EQ(1, JS_DefineOwnPropertyByName(o, "fixed", &v, true));
  // The value differs from the stored 1 while the attributes are the same, so the refusals that
  // follow are due to the property being read-only and not to a change of attributes.
  RValue w = Num(2);
  w.flags = VALUE_FLAG_ENUMERABLE;
  EXPECT_EQ(2, JS_DefineOwnPropertyByName(o, "fixed", &w, true));   // another value: rejected, throw
  EXPECT_EQ(0, JS_DefineOwnPropertyByName(o, "fixed", &w, false));  // rejected quietly
  w.flags = JS_ATTR_ALL;
  EXPECT_EQ(0, JS_DefineOwnPropertyByName(o, "fixed", &w, false));  // cannot become configurable
  // JS_CanPut answers the question without changing anything, so it can be asked about a name that
  // exists, as here, or about one that does not, as "new" below.
  EXPECT_FALSE(JS_CanPut(o, "fixed"));
  EXPECT_FALSE(JS_DeleteProperty(o, "fixed", false));
  EXPECT_TRUE(JS_HasProperty(o, "fixed"));
  // Ordinary properties are put with attributes 7 and deleted.
  EXPECT_EQ(0, JS_Put(o, &w, "free", false));
  RValue got;
  JS_GetProperty(o, &got, "free");
  // The flags came from the put, not from the caller's value by chance: an ordinary assignment
  // leaves a property that is writable, enumerable and configurable, and this is what makes the
  // delete on the next line succeed.
  EXPECT_EQ(JS_ATTR_ALL, got.flags);
  EXPECT_TRUE(JS_DeleteProperty(o, "free", false));
  EXPECT_FALSE(JS_HasProperty(o, "free"));
  // A non-extensible object takes no new names, even over a property holding undefined.
  RValue undef = {};
  // A property that holds undefined exists, but a lookup by value alone cannot tell it from a
  // missing one. It is defined before the object is closed to new names, so that the later define
  // meets this very case.
  undef.kind = VALUE_UNDEFINED;
  undef.flags = JS_ATTR_ALL;
  JS_DefineOwnPropertyByName(o, "hole", &undef, false);
  // The flag is cleared directly on the object. From here on a name that is not there yet is
  // refused with 0, and an assignment to it is reported as impossible by JS_CanPut.
  o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  EXPECT_EQ(0, JS_DefineOwnPropertyByName(o, "new", &w, false));
  EXPECT_EQ(0, JS_DefineOwnPropertyByName(o, "hole", &w, false));
  EXPECT_FALSE(JS_CanPut(o, "new"));
  // Inherited read-only properties stop a put on the child.
  ZQObjectBase* child = JS_NewObject();
  // The child has no "fixed" of its own and is still extensible, so the refusal can come from
  // nothing but the read-only property found on its prototype.
  child->prototype = o;
  EXPECT_FALSE(JS_CanPut(child, "fixed"));
  // An accessor defined over an accessor is a runtime error with its message.
  ZQObjectBase* p = JS_NewObject();
  RValue pair = {};
  // The pair has neither a getter nor a setter. That is enough here, because the define looks at
  // whether the values are accessors and the functions would not be called.
  pair.pObj = JS_MakeNativeAccessor(nullptr, nullptr);
  pair.kind = VALUE_OBJECT;
  pair.flags = JS_ATTR_METHOD;
  EXPECT_EQ(1, JS_DefineOwnPropertyByName(p, "x", &pair, false));
  RValue other = {};
  other.pObj = JS_MakeNativeAccessor(nullptr, nullptr);
  other.kind = VALUE_OBJECT;
  other.flags = JS_ATTR_ALL;
  // The exits are emptied so that the one asserted below must come from this define. Its status is
  // not looked at, because the outcome under test is the runtime error and its message.
  Exits().clear();
  JS_DefineOwnPropertyByName(p, "x", &other, false);
  ASSERT_FALSE(Exits().empty());
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("these are both accessors i guess??"));
}

// A descriptor object is turned into the runtime's compact form, one RValue with the attributes in
// its flags, and back into an object. Both directions are checked because Object.defineProperty
// and Object.getOwnPropertyDescriptor meet in this form.
TEST_F(ScriptObjectTest, DescriptorsBothWays) {
  ZQObjectBase* d = JS_NewObject();
  RValue seven = Num(7), yes;
  RValue_MakeBool(&yes, true);
  JS_SetOwn(d, "value", &seven, JS_ATTR_ALL);
  JS_SetOwn(d, "enumerable", &yes, JS_ATTR_ALL);
  RValue dv = {};
  dv.pObj = d;
  dv.kind = VALUE_OBJECT;
  RValue desc;
  RValue_InitUnset(&desc);
  ASSERT_EQ(0, JS_ToPropertyDescriptor(&desc, &dv));
  EXPECT_EQ(7, desc.val);
  // The descriptor names "enumerable" and leaves out "writable" and "configurable". Absent fields
  // count as false, so the enumerable bit is the only one set.
  EXPECT_EQ(VALUE_FLAG_ENUMERABLE, desc.flags);
  RValue back;
  JS_FromPropertyDescriptor(&back, &desc);
  ASSERT_EQ(VALUE_OBJECT, RValue_Kind(&back));
  RValue field;
  JS_GetProperty(back.pObj, &field, "writable");
  EXPECT_EQ(VALUE_BOOL, RValue_Kind(&field));
  // On the way back the missing field is written out as a real false and not left absent, which is
  // why its kind is checked before its value: a value that was never filled in could also read as
  // 0.
  EXPECT_EQ(0, field.val);
  JS_GetProperty(back.pObj, &field, "enumerable");
  EXPECT_EQ(1, field.val);
  // "get" beside "value" is refused.
  RValue fn = {};
  // The function has no handler and must not be called. It just has to be callable, since a getter
  // of another kind could be refused for that reason and not for standing beside "value".
  fn.pObj = JS_MakeNativeFunction(nullptr, 0, false);
  fn.kind = VALUE_OBJECT;
  JS_SetOwn(d, "get", &fn, JS_ATTR_ALL);
  EXPECT_EQ(1, JS_ToPropertyDescriptor(&desc, &dv));
}

// The prototype and the object share one name, and each name here tests one rule of the walk:
// "shared" is given once, "inherited" is reached through the prototype, "hidden" is skipped for
// its attributes, and a name in double square brackets is kept inside the runtime.
TEST_F(ScriptObjectTest, ForInVisitsAShadowedNameOnce) {
  ZQObjectBase* proto = JS_NewObject();
  ZQObjectBase* o = JS_NewObject();
  o->prototype = proto;
  RValue one = Num(1), two = Num(2);
  JS_SetOwn(proto, "shared", &one, JS_ATTR_ALL);
  JS_SetOwn(proto, "inherited", &one, JS_ATTR_ALL);
  JS_SetOwn(proto, "hidden", &one, JS_ATTR_METHOD);  // not enumerable
  JS_SetOwn(o, "shared", &two, JS_ATTR_ALL);
  JS_SetOwn(o, "[[Internal]]", &two, JS_ATTR_ALL);
  // The second argument is the attribute a property needs to be visited, and the third lets the
  // walk go on to the prototype. The call in the Object test passes 0 and false and gets the
  // object's own names with the non-enumerable one included.
  JS_ForInIterator* it = JS_ForInIterator_New(o, VALUE_FLAG_ENUMERABLE, true, false, nullptr);
  std::vector<std::string> keys;
  RValue key;
  RValue_InitUnset(&key);
  while (JS_ForInNext(it, &key)) {
    keys.push_back(RValue_StringText(&key));
    // The key holds a text from the iterator's last step. It is copied into the std::string and
    // released before the next step writes a new one into the same value.
    RValue_Free(&key);
  }
  JS_ForInIterator_Free(it);
  // The order of the keys follows the property map, so they are sorted and compared as a set.
  // Sorting keeps duplicates, so a second "shared" would still make the comparison fail.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ((std::vector<std::string>{"inherited", "shared"}), keys);
}

// Functions and Arrays keep runtime data in numbered internal cells: cell 0 holds a prototype
// object and cell 1 an Array's element store. Variable names are numbered from 0 as well, so the
// test writes properties whose names have exactly those numbers and checks that the cells stay as
// they were.
TEST_F(ScriptObjectTest, InternalValuesAreOutOfReachOfNames) {
  // The names that received ids 0 and 1 are ordinary property names.
  const char* name0 = Code_Variable_GetName(nullptr, VARIABLE_SELF, VARIABLE_ID_BASE);
  const char* name1 = Code_Variable_GetName(nullptr, VARIABLE_SELF, VARIABLE_ID_BASE + 1);
  // These two assertions guard the test itself. If start-up stopped giving the numbers 0 and 1 to
  // these names, the puts below would no longer aim at the cells and would pass without testing
  // anything.
  ASSERT_EQ(0, Code_Variable_FindOrAddSlot(nullptr, name0));
  ASSERT_EQ(1, Code_Variable_FindOrAddSlot(nullptr, name1));
  CScriptRef* f = JS_MakeScriptFunction(2, nullptr);
  ASSERT_NE(nullptr, f);
  ZQObjectBase* prototype = JS_InternalObject(f, 0);
  ASSERT_NE(nullptr, prototype);
  RValue n = Num(3);
  JS_Put(f, &n, name0, false);
  // A put that landed in the cell would have replaced the prototype pointer with the number 3, and
  // objects made with new from this function would then have no usable prototype.
  EXPECT_EQ(prototype, JS_InternalObject(f, 0));
  RValue array;
  JS_MakeArray(&array, 2);
  ZQObjectBase* store = JS_InternalObject(array.pObj, 1);
  JS_Put(array.pObj, &n, name1, false);
  EXPECT_EQ(store, JS_InternalObject(array.pObj, 1));
  // Reading the property back shows that the put took effect as an ordinary property. An unchanged
  // cell alone would also be seen if the put had been dropped.
  RValue got;
  JS_GetProperty(array.pObj, &got, name1);
  EXPECT_EQ(3, got.val);
}

// The thrown object has no prototype and so no text, and the report falls back on its property
// list: "k = 1" has the "name = value" form of JS_DescribeObject. JS_Throw is called outside
// running code, so there is no handler and the report is made at once.
TEST_F(ScriptObjectTest, AThrownValueWithoutTextIsStillReported) {
  ZQObjectBase* bare = JS_NewObject();
  bare->prototype = nullptr;
  RValue one = Num(1);
  JS_SetOwn(bare, "k", &one, JS_ATTR_ALL);
  RValue v = {};
  v.pObj = bare;
  v.kind = VALUE_OBJECT;
  Exits().clear();
  JS_Throw(&v);
  ASSERT_FALSE(Exits().empty());
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("Unable to find a handler for exception k = 1"))
      << Error_LastMessage();
}

// This checks what the game load built before the test started. The built-in functions live on the
// object named "ts", which is also the outer scope of the global object, so a name missing on the
// global object can still be resolved there.
TEST_F(ScriptObjectTest, StandardObjectsAreSetUp) {
  RValue found;
  JS_GetProperty(JS.global, &found, "ts");
  ASSERT_EQ(VALUE_OBJECT, RValue_Kind(&found));
  EXPECT_EQ(JS.namespaceObject, found.pObj);
  EXPECT_EQ(JS.namespaceObject, JS.global->outerScope);
  JS_GetProperty(JS.global, &found, "global");
  EXPECT_EQ(JS.global, found.pObj);
  // One function per built-in, "length" its argument count (-1 allowed).
  JS_GetProperty(JS.namespaceObject, &found, "js_record");
  ASSERT_TRUE(JS_IsCallable(&found));
  // The fixture registers js_record with an argument count of -1, and "length" passes that number
  // on unchanged. Code that uses the length as a size has to expect a negative value.
  EXPECT_EQ(-1, JS_FunctionLength(found.pObj));
  EXPECT_EQ(VALUE_FLAG_ENUMERABLE, found.flags);
  // The global object has no prototype: "toString" is not found through it.
  EXPECT_EQ(nullptr, JS.global->prototype);
  EXPECT_EQ(JS.objectPrototype, JS.functionPrototype->prototype);
  for (const char* name : {"Object", "Function", "Array", "String", "Boolean", "Number", "Error", "TypeError",
                           "RangeError", "Math", "JSON", "NaN", "Infinity", "undefined"}) {
    EXPECT_TRUE(JS_HasProperty(JS.global, name)) << name;
  }
  // Error objects: message, name, and their prototypes' chain.
  RValue message = Str("x"), error;
  RValue_InitUnset(&error);
  // The constructor gets its name and prototype from the caller, so one routine serves the
  // different error types. The prototype passed here is what makes the object a TypeError.
  JS_ErrorConstruct("TypeError", JS.errorPrototypes[JS_TYPE_ERROR], &error, 1, &message);
  // From the error the chain goes to the TypeError prototype and from there to the Error
  // prototype. Properties placed on Error's prototype are reached through this second step.
  EXPECT_EQ(JS.errorPrototypes[JS_ERROR], error.pObj->prototype->prototype);
  JS_GetProperty(error.pObj, &found, "message");
  EXPECT_EQ("x", TextOf(&found));
  // No attribute is set, so the message is neither enumerable, writable nor configurable. A for-in
  // over an error object does not show it.
  EXPECT_EQ(0u, found.flags);
  EXPECT_EQ("TypeError: x", TextOf(&error));
  RValue_Free(&message);
}

// ---- the Math object ---------------------------------------------------------------------

// valueOf methods that record which argument was converted first.
void ValueOfX(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // The line tells when this object was converted and the number 2 tells in the result which
  // operand it became. The two together let a test check the order and the roles separately.
  g_lines.push_back("x");
  RValue_MakeReal(&result, 2);
}
void ValueOfY(RValue& result, CInstance*, CInstance*, int, RValue*) {
  g_lines.push_back("y");
  RValue_MakeReal(&result, 3);
}

// The method is an own property of a new object, so it is found before the valueOf on the
// prototype chain. The object goes back in a value that the caller passes on as an argument.
RValue ObjectWithValueOf(JSNativeHandler valueOf) {
  RValue o;
  RValue_InitUnset(&o);
  JS_NewObjectValue(&o);
  JS_SetOwnObject(o.pObj, "valueOf", JS_MakeNativeFunction(valueOf, 0, false), JS_ATTR_ALL);
  return o;
}

// Math and the function are looked up anew on each call, so the tests take the same way as a
// script. A missing function is reported with its name, and f then holds whatever the lookup gave.
RValue MathFunction(const char* name) {
  RValue math, f;
  JS_GetProperty(JS.global, &math, "Math");
  EXPECT_EQ(VALUE_OBJECT, RValue_Kind(&math));
  JS_GetProperty(math.pObj, &f, name);
  EXPECT_TRUE(JS_IsCallable(&f)) << name;
  return f;
}

// Calls Math.<name>(args...); the status of the call and the answer.
int CallMath(const char* name, std::vector<RValue> args, double* answer) {
  RValue f = MathFunction(name);
  RValue result;
  // The result starts unset and stays so when the call throws. The line after the call turns every
  // kind that is not a real number into -12345, a value none of the tests expects from a Math
  // function, so "no answer" cannot be mistaken for 0.
  RValue_InitUnset(&result);
  int status = JS_CallValue(nullptr, &result, &f, int(args.size()), args.empty() ? nullptr : args.data());
  *answer = RValue_Kind(&result) == VALUE_REAL ? result.val : -12345.0;
  RValue_Free(&result);
  // The arguments are handed over for good: they are released here whatever the call did. A caller
  // that wants to use a value again must pass a copy.
  for (RValue& a : args) RValue_Free(&a);
  return status;
}



// Each case runs through the global Math object as a script call would. The table covers missing
// and surplus arguments, conversions from text and null, and signed zeros, for which a separate
// column is needed because 0 and -0 compare equal.
TEST_F(ScriptObjectTest, MathFunctionsFollowTheLanguageRules) {
  const double inf = INFINITY, nan = NAN;
  struct Case {
    const char* name;
    std::vector<RValue> args;
    double expected;
    bool negativeZero;
  };
  // Several pow cases differ from the C library's function of that name: C gives 1 for pow(1, NaN)
  // and for pow(-1, -infinity), while these expect NaN. A plain call of the library function would
  // not pass. The zero cases also set a sign: ceil(-0.5) has to give -0, but round(-0.4) an
  // ordinary 0.
  std::vector<Case> cases = {
      {"abs", {Num(-3)}, 3, false},
      {"abs", {Str("-2")}, 2, false},
      {"abs", {Null()}, 0, false},
      {"abs", {Undefined()}, nan, false},
      {"abs", {}, nan, false},
      {"sqrt", {}, nan, false},
      {"sqrt", {Num(-1)}, nan, false},
      {"sqrt", {Num(16), Num(99)}, 4, false},
      {"floor", {Num(-1.5)}, -2, false},
      {"ceil", {Num(-1.5)}, -1, false},
      {"ceil", {Num(-0.5)}, 0, true},
      {"exp", {Num(0)}, 1, false},
      {"log", {Num(0)}, -inf, false},
      {"cos", {Num(0)}, 1, false},
      {"sin", {Num(-0.0)}, 0, true},
      {"acos", {Num(2)}, nan, false},
      // round: halves go to the even neighbour.
      {"round", {Num(2.5)}, 2, false},
      {"round", {Num(3.5)}, 4, false},
      {"round", {Num(-2.5)}, -2, false},
      {"round", {Num(0.49)}, 0, false},
      {"round", {Num(-0.4)}, 0, false},
      {"round", {Num(1e300)}, 1e300, false},
      {"round", {Num(-inf)}, -inf, false},
      {"round", {Num(nan)}, nan, false},
      {"round", {Str("7.6")}, 8, false},
      // atan2 takes y first.
      {"atan2", {Num(0), Num(-1)}, M_PI, false},
      {"atan2", {Num(1), Num(0)}, M_PI / 2, false},
      {"atan2", {Num(1)}, nan, false},
      // pow's special cases.
      {"pow", {Num(2), Num(10)}, 1024, false},
      {"pow", {Num(2)}, nan, false},
      {"pow", {Num(nan), Num(0)}, 1, false},
      {"pow", {Num(nan), Num(-0.0)}, 1, false},
      {"pow", {Num(1), Num(nan)}, nan, false},
      {"pow", {Num(1), Num(inf)}, nan, false},
      {"pow", {Num(-1), Num(-inf)}, nan, false},
      {"pow", {Num(nan), Num(1)}, nan, false},
      {"pow", {Num(1.5), Num(inf)}, inf, false},
      {"pow", {Num(1.5), Num(-inf)}, 0, false},
      {"pow", {Num(0.5), Num(inf)}, 0, false},
      {"pow", {Num(-0.5), Num(-inf)}, inf, false},
      {"pow", {Num(inf), Num(-1)}, 0, false},
      {"pow", {Num(-inf), Num(3)}, -inf, false},
      {"pow", {Num(-inf), Num(2)}, inf, false},
      {"pow", {Num(-inf), Num(-3)}, 0, true},
      {"pow", {Num(-inf), Num(-2)}, 0, false},
      {"pow", {Num(0), Num(-1)}, inf, false},
      {"pow", {Num(-0.0), Num(3)}, 0, true},
      {"pow", {Num(-0.0), Num(2)}, 0, false},
      {"pow", {Num(-0.0), Num(-3)}, -inf, false},
      {"pow", {Num(-0.0), Num(-2)}, inf, false},
      {"pow", {Num(-8), Num(1.0 / 3)}, nan, false},
      {"pow", {Num(-2), Num(3)}, -8, false},
      // max and min.
      {"max", {}, -inf, false},
      {"min", {}, inf, false},
      {"max", {Num(1), Num(3), Num(2)}, 3, false},
      {"min", {Num(1), Str("-4"), Num(2)}, -4, false},
      {"max", {Num(1), Num(nan), Num(3)}, nan, false},
      {"min", {Undefined(), Num(3)}, nan, false},
      {"max", {Num(-0.0), Num(0)}, 0, false},
      {"min", {Num(0), Num(-0.0)}, 0, true},
  };
  for (Case& c : cases) {
    // The index is the distance of this case from the start of the vector. With it a failure can
    // be traced to a row, since many rows share a function name.
    std::string label = std::string(c.name) + " #" + std::to_string(&c - cases.data());
    double answer = 0;
    // The function's own NaN (not one that came in through a conversion) is the runtime's NaN.
    std::string name = c.name;
    // This has to be worked out before the call, because the arguments are moved out of the case
    // there and the vector would then look empty. The functions listed make their NaN themselves,
    // and so does any function called without arguments.
    bool checkBits = c.args.empty() || name == "pow" || name == "max" || name == "min" || name == "atan2";
    ASSERT_EQ(0, CallMath(c.name, std::move(c.args), &answer)) << label;
    if (std::isnan(c.expected)) {
      ASSERT_TRUE(std::isnan(answer)) << label << " gave " << answer;
      uint64_t bits;
      // The bits are copied because no comparison of doubles can tell one NaN from another. The
      // expected pattern has a clear sign bit and every other bit set.
      memcpy(&bits, &answer, sizeof bits);
      if (checkBits) {
        EXPECT_EQ(0x7FFFFFFFFFFFFFFFull, bits) << label;
      }
    } else {
      EXPECT_DOUBLE_EQ(c.expected, answer) << label;
      // EXPECT_DOUBLE_EQ accepts 0 for -0, so the sign is checked on its own. The test for an
      // expected zero comes first to keep ordinary negative results out: for -8 the left side is
      // false and the sign bit must not count.
      EXPECT_EQ(c.negativeZero, c.expected == 0 && std::signbit(answer)) << label;
    }
  }
}

// Math and its functions carry no attributes at all, unlike the built-ins under "ts", which are
// enumerable. A for-in over Math lists none of the functions, and an assignment to one of them is
// refused.
TEST_F(ScriptObjectTest, MathFunctionsAndConstantsAreSetUp) {
  RValue math;
  JS_GetProperty(JS.global, &math, "Math");
  ASSERT_EQ(VALUE_OBJECT, RValue_Kind(&math));
  EXPECT_EQ(0u, math.flags);
  for (const char* name : {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max",
                           "min", "pow", "random", "round", "sin", "sqrt", "tan"}) {
    RValue f;
    JS_GetProperty(math.pObj, &f, name);
    ASSERT_TRUE(JS_IsCallable(&f)) << name;
    EXPECT_EQ(0u, f.flags) << name;
    // The length is 0 for the two-argument functions atan2 and pow as well. It says nothing about
    // how many arguments a function reads.
    EXPECT_EQ(0, JS_FunctionLength(f.pObj)) << name;
    EXPECT_EQ(JS.functionPrototype, f.pObj->prototype) << name;
  }
  RValue pi;
  JS_GetProperty(math.pObj, &pi, "PI");
  // The constants are compared exactly and not within a tolerance, so a value that is off in its
  // last digit fails.
  EXPECT_EQ(3.141592653589793, pi.val);
  JS_GetProperty(math.pObj, &pi, "LOG10E");
  EXPECT_EQ(0.4342944819032518, pi.val);
}

TEST_F(ScriptObjectTest, MathConvertsItsArgumentsInItsOwnOrder) {
  double answer = 0;
  // pow converts y (3) before x (2).
  ASSERT_EQ(0, CallMath("pow", {ObjectWithValueOf(ValueOfX), ObjectWithValueOf(ValueOfY)}, &answer));
  // The first argument converts to 2 and the second to 3, so 8 is 2 to the power 3. With the roles
  // exchanged the answer would be 9, which shows that converting y first does not swap the
  // operands.
  EXPECT_EQ(8, answer);
  EXPECT_EQ("y|x|", Lines());
  g_lines.clear();
  // The same record "y|x|" means the opposite order here: atan2 gets the y object as its first
  // argument, so its conversions run from first to last, while pow starts with its second
  // argument.
  ASSERT_EQ(0, CallMath("atan2", {ObjectWithValueOf(ValueOfY), ObjectWithValueOf(ValueOfX)}, &answer));
  EXPECT_DOUBLE_EQ(std::atan2(3, 2), answer);
  EXPECT_EQ("y|x|", Lines());
  g_lines.clear();
  // max converts every argument, also after a NaN.
  ASSERT_EQ(0, CallMath("max", {Undefined(), ObjectWithValueOf(ValueOfX)}, &answer));
  EXPECT_TRUE(std::isnan(answer));
  // The first argument has already made the answer NaN, and still the second was converted. A
  // shortcut that returned at the first NaN would leave out the side effects of the later valueOf
  // calls.
  EXPECT_EQ("x|", Lines());
  // An argument without a primitive value throws a TypeError (here with no
  // handler, so it is reported) and the call answers nothing.
  RValue bare;
  RValue_InitUnset(&bare);
  JS_NewObjectValue(&bare);
  bare.pObj->prototype = nullptr;  // no toString or valueOf anywhere
  Error_Reset();
  Exits().clear();
  testing::internal::CaptureStdout();
  // The answer is set to a value other than the marker, so that finding -12345 afterwards proves
  // that CallMath wrote it, and with it that the call left no number.
  answer = 0;
  CallMath("abs", {bare}, &answer);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(-12345.0, answer);
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("exception TypeError: NoMessage"))
      << Error_LastMessage();
}

// The generator is seeded, drawn from 64 times through Math.random, seeded again and then read
// directly. Equal numbers at every position show that a call takes exactly one number from the
// engine's sequence, so scripts and the engine share one random state.
TEST_F(ScriptObjectTest, MathRandomDrawsFromTheEngineGenerator) {
  Random_SetSeed(1234);
  double draws[64];
  for (double& d : draws) ASSERT_EQ(0, CallMath("random", {}, &d));
  Random_SetSeed(1234);
  bool differ = false;
  for (double d : draws) {
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    // Random_Next is divided by 2^32, so a raw 2147483648 gives 0.5 and the largest 32-bit number
    // still stays below 1. The call stands inside the loop because it has to advance once for each
    // stored draw.
    EXPECT_EQ(double(Random_Next()) / 4294967296.0, d);
    differ = differ || d != draws[0];
  }
  // All the checks before this one would also pass with a generator that gives the same number for
  // ever, so at least one draw has to differ from the first.
  EXPECT_TRUE(differ);
}

// ---- Number and Boolean methods ----------------------------------------------------------


TEST_F(ScriptObjectTest, NumberMethodsFormatAsTheirTablesSay) {
  // The expected text for 1.005 is made by the C library and not written down. The nearest double
  // lies slightly below 1.005, so rounding to two digits gives "1.00" and not the "1.01" one might
  // write by hand.
  char fixed[64];
  snprintf(fixed, sizeof fixed, "%.*f", 2, 1.005);
  struct Case {
    double value;
    const char* method;
    std::vector<RValue> args;
    std::string expected;
  };
  // A radix counts when it is the single argument: with two arguments 12 stays "12". The exponents
  // have at least two digits, as printf writes them, so 123.456 gives "1.23456e+02". The radix and
  // digit errors have their own messages, whose wording is part of what is tested.
  std::vector<Case> cases = {
      {5, "toString", {Num(2)}, "101"},
      {255, "toString", {Num(16)}, "ff"},
      {0.5, "toString", {Num(2)}, "0.1"},
      {-3, "toString", {Num(3)}, "-10"},
      {0, "toString", {Num(7)}, "0"},
      {12.5, "toString", {}, "12.5"},
      {12.5, "toString", {Num(10)}, "12.5"},
      {12.5, "toString", {Undefined()}, "12.5"},
      {12, "toString", {Num(2), Num(3)}, "12"},
      {NAN, "toString", {Num(16)}, "NaN"},
      {-INFINITY, "toString", {Num(2)}, "-Infinity"},
      {5, "toString", {Num(1)}, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
      {5, "toString", {Num(37)}, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
      {1.005, "toFixed", {Num(2)}, fixed},
      {3.7, "toFixed", {}, "4"},
      {1e21, "toFixed", {Num(2)}, "1e+21"},
      {NAN, "toFixed", {Num(2)}, "NaN"},
      {1, "toFixed", {Num(21)}, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
      {1, "toFixed", {Num(-1)}, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
      {123.456, "toExponential", {}, "1.23456e+02"},
      {123.456, "toExponential", {Num(1)}, "1.2e+02"},
      {1, "toExponential", {Num(21)},
       "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
      {5, "toPrecision", {Num(3)}, "5.00"},
      {123456, "toPrecision", {Num(2)}, "1.2e+05"},
      {5, "toPrecision", {Num(1)}, "5"},
      {1e-5, "toPrecision", {Num(1)}, "1e-05"},
      {0.000123, "toPrecision", {Num(2)}, "0.00012"},
      {0.25, "toPrecision", {Undefined()}, "0.25"},
      {1, "toPrecision", {Num(0)}, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
      {1, "toPrecision", {Num(NAN)}, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
      {42, "valueOf", {}, "number 42"},
      {42, "toLocaleString", {}, "42"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " #" + std::to_string(&c - cases.data()));
    ZQObjectBase* self = JS_NewNumberObject(c.value);
    // CallMethod puts "number " in front of a numeric answer and leaves a text bare. That is how
    // the table tells valueOf, which answers the number 42, from toLocaleString, which answers the
    // text "42".
    EXPECT_EQ(c.expected, CallMethod(JS.numberPrototype, c.method, self, std::move(c.args)));
  }
  // A fraction that never ends in the radix stops at the text limit.
  std::string third = CallMethod(JS.numberPrototype, "toString", JS_NewNumberObject(0.1), {Num(3)});
  // In base 3 the fraction 0.1 repeats the digits 0022 without end: 0.1 times 3 is 0.3, then 0.9,
  // then 2.7, which gives 0, 0, 2, and so on. The 18 characters compared are "0." and four rounds
  // of that group.
  EXPECT_EQ("0.0022002200220022", third.substr(0, 18));
  EXPECT_EQ(1279u, third.size());
  // Another this is refused.
  EXPECT_EQ("TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.",
            CallMethod(JS.numberPrototype, "toString", JS_NewBooleanObject(true), {}));
  EXPECT_EQ("TypeError: NoMessage", CallMethod(JS.numberPrototype, "valueOf", JS_NewObject(), {}));
}

// Number as a function reports a value it cannot convert and keeps its result;
// new Number makes 0 of it without an exception.
TEST_F(ScriptObjectTest, NumberConvertsItsArgumentOrFallsBack) {
  // An object without a prototype and without properties has no valueOf and no toString, so no
  // conversion to a number can succeed. Each use needs a new one, because CallMethod releases its
  // arguments.
  auto Bare = [] {
    ZQObjectBase* o = JS_NewObject();
    o->prototype = nullptr;
    return ObjectValue(o);
  };
  EXPECT_EQ("TypeError: Could not convert to a number", CallMethod(JS.global, "Number", nullptr, {Bare()}));
  EXPECT_EQ("number 0", CallMethod(JS.global, "Number", nullptr, {}));
  EXPECT_EQ("number 2.5", CallMethod(JS.global, "Number", nullptr, {Str("2.5")}));
  RValue f;
  JS_GetProperty(JS.global, &f, "Number");
  auto* number = static_cast<CScriptRef*>(f.pObj);
  // The result is filled with a text before the call, so that the test can see whether the handler
  // wrote to it. With an empty result, "left alone" and "cleared" would look the same.
  RValue kept = Str("kept"), arg = Bare();
  Error_Reset();
  Exits().clear();
  testing::internal::CaptureStdout();
  // The handler is called directly and not through JS_CallValue, so nothing between the test and
  // the function can touch the result. The argument order is result, this, other, count and
  // arguments.
  number->handler(kept, nullptr, nullptr, 1, &arg);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("kept", TextOf(&kept));
  // The failed conversion left an exception pending. It is cleared here because the checks below
  // expect that new Number raises none, and an old one would be taken for its own.
  JS_ResetExceptionState();
  RValue made;
  RValue_InitUnset(&made);
  Exits().clear();
  // With new, the function passes itself as the this argument. The same argument that made the
  // plain call throw is now turned into 0 without an exception, which the valueOf call at the end
  // reads back.
  number->construct(made, reinterpret_cast<CInstance*>(number), nullptr, 1, &arg);
  EXPECT_TRUE(Exits().empty());
  EXPECT_FALSE(JS_Unwinding());
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&made));
  EXPECT_STREQ("Number", made.pObj->className);
  EXPECT_EQ("number 0", CallMethod(JS.numberPrototype, "valueOf", made.pObj, {}));
  for (RValue* v : {&kept, &arg, &made}) RValue_Free(v);
}

TEST_F(ScriptObjectTest, BooleanMethodsReadTheirPrimitiveValue) {
  EXPECT_EQ("bool false", CallMethod(JS.booleanPrototype, "valueOf", JS_NewBooleanObject(false), {}));
  EXPECT_EQ("true", CallMethod(JS.booleanPrototype, "toString", JS_NewBooleanObject(true), {}));
  // Boolean.prototype is itself a Boolean that holds false, so the methods accept it as this. A
  // check for the type alone therefore does not keep the prototype out.
  EXPECT_EQ("false", CallMethod(JS.booleanPrototype, "toString", JS.booleanPrototype, {}));
  EXPECT_EQ("TypeError: Boolean.toString : object is not a Boolean",
            CallMethod(JS.booleanPrototype, "toString", JS_NewNumberObject(1), {}));
  EXPECT_EQ("TypeError: Boolean.valueOf : object is not a Boolean",
            CallMethod(JS.booleanPrototype, "valueOf", JS_NewObject(), {}));
  // new Boolean(false) is truthy; its methods are neither writable nor configurable.
  RValue wrapped;
  // The value is put together by hand around a new object. Its kind and flags are kept when pObj
  // is exchanged for a Number object further down, so both conversions work on the same RValue.
  wrapped.pObj = JS_NewBooleanObject(false);
  wrapped.flags = 0;
  wrapped.kind = VALUE_OBJECT;
  EXPECT_TRUE(JS_ToBoolean(&wrapped));
  RValue f;
  JS_GetProperty(JS.booleanPrototype, &f, "toString");
  // The two prototypes differ: the Boolean methods have no attributes, while those of Number have
  // JS_ATTR_METHOD and can be replaced and deleted, but are not enumerated.
  EXPECT_EQ(0u, f.flags);
  JS_GetProperty(JS.numberPrototype, &f, "toFixed");
  EXPECT_EQ(JS_ATTR_METHOD, f.flags);
  EXPECT_EQ(1, JS_FunctionLength(f.pObj));
  // A Number object converts through its valueOf now.
  wrapped.pObj = JS_NewNumberObject(7.5);
  EXPECT_EQ(7.5, ToNumber(wrapped));
  EXPECT_EQ("7.5", TextOf(&wrapped));
}

// ---- global functions, Object, Function.prototype, the Array constructor ----------------




TEST_F(ScriptObjectTest, GlobalFunctionsParseAndTestNumbers) {
  struct Case {
    const char* function;
    std::vector<RValue> args;
    std::string expected;
  };
  // parseInt works with 32 bits, so "2147483648" wraps to -2147483648. With radix 8 the reading of
  // "0x10" stops at the x and leaves 0, with radix 16 the prefix is skipped and gives 16, and "Zz"
  // in radix 36 is 35 * 36 + 35 = 1295. parseFloat answers NaN for "1e999" and 0 for "1e-400",
  // which are too large and too small for a double.
  std::vector<Case> cases = {
      {"parseInt", {Str("  -0x1A")}, "number -26"},
      {"parseInt", {Str("12px")}, "number 12"},
      {"parseInt", {Str("px")}, "number NaN"},
      {"parseInt", {Str("7"), Num(1)}, "number NaN"},
      {"parseInt", {Str("7"), Num(37)}, "number NaN"},
      {"parseInt", {Str("2147483648")}, "number -2147483648"},
      {"parseInt", {Str("ff"), Num(16)}, "number 255"},
      {"parseInt", {Str("0x10"), Num(16)}, "number 16"},
      {"parseInt", {Str("0x10"), Num(8)}, "number 0"},
      {"parseInt", {Str("Zz"), Num(36)}, "number 1295"},
      {"parseInt", {Str("\t\n+101"), Num(2)}, "number 5"},
      {"parseInt", {Num(12.9)}, "number 12"},
      {"parseInt", {}, "number NaN"},
      {"parseFloat", {Str("3.5e2xyz")}, "number 350"},
      {"parseFloat", {Str("1e999")}, "number NaN"},
      {"parseFloat", {Str(".5")}, "number 0.5"},
      {"parseFloat", {Str("abc")}, "number NaN"},
      {"parseFloat", {Str(" \r-2.25")}, "number -2.25"},
      {"parseFloat", {Str("1e-400")}, "number 0"},
      {"parseFloat", {}, "number NaN"},
      {"isNaN", {Str("abc")}, "bool true"},
      {"isNaN", {Str("")}, "bool false"},
      {"isNaN", {}, "bool true"},
      {"isFinite", {Str("1e999")}, "bool false"},
      {"isFinite", {Num(5)}, "bool true"},
      {"encodeURIComponent", {Str("a b")}, "ReferenceError: unimplemented function"},
      {"decodeURI", {}, "ReferenceError: unimplemented function"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(&c - cases.data()));
    EXPECT_EQ(c.expected, CallMethod(JS.global, c.function, nullptr, std::move(c.args)));
  }
  RValue f;
  JS_GetProperty(JS.global, &f, "parseInt");
  EXPECT_EQ(JS_ATTR_METHOD, f.flags);
  // The length is 0 although parseInt reads up to two arguments, as with the Math functions.
  EXPECT_EQ(0, JS_FunctionLength(f.pObj));
}

TEST_F(ScriptObjectTest, ObjectFunctionsReadAndRestrictProperties) {
  ZQObjectBase* o = JS_NewObject();
  // The object is hung on the global object, so the collector can reach it for the whole test. A
  // pointer in a C++ variable alone is no property through which it could be found.
  RValue keep = ObjectValue(o);
  JS_SetOwn(JS.global, "kept_for_test", &keep, JS_ATTR_ALL);
  JS_SetOwnReal(o, "a", 1, JS_ATTR_ALL);
  JS_SetOwnReal(o, "b", 2, JS_ATTR_ALL);
  JS_SetOwnReal(o, "hidden", 3, JS_ATTR_METHOD);
  JS_SetOwnReal(o, "[[Inner]]", 4, JS_ATTR_ALL);
  // The functions of Object are called on the constructor object directly, which passes a null
  // this. None of the ones used here depends on a this value.
  ZQObjectBase* object = JS.objectConstructor;

  // The names come in enumeration order, as for-in gives them.
  std::string order, enumerable;
  // The filter is 0 and the walk stays on the object itself, so this gives every own name,
  // "hidden" included. "[[Inner]]" is missing even so, as the count of 3 names below confirms.
  JS_ForInIterator* it = JS_ForInIterator_New(o, 0, false, false, nullptr);
  RValue key;
  RValue_InitUnset(&key);
  while (JS_ForInNext(it, &key)) {
    std::string name = RValue_StringText(&key);
    order += (order.empty() ? "" : ",") + name;
    // The list for Object.keys leaves out the non-enumerable name but keeps the order. Comparing
    // with the real iteration order and not with "a,b" keeps the test independent of the layout of
    // the property map.
    if (name != "hidden") enumerable += (enumerable.empty() ? "" : ",") + name;
  }
  RValue_Free(&key);
  JS_ForInIterator_Free(it);
  RValue keys = CallFor(object, "keys", nullptr, {ObjectValue(o)});
  EXPECT_EQ(enumerable, Elements(keys));
  // This checks the expectation itself. If the iterator and Object.keys both lost a name, the
  // comparison above would pass and this line would not.
  EXPECT_TRUE(enumerable == "a,b" || enumerable == "b,a") << enumerable;
  RValue length;
  RValue_InitUnset(&length);
  ASSERT_EQ(0, JS_Get(keys.pObj, &length, "length"));
  EXPECT_EQ("2", TextOf(&length));
  RValue names = CallFor(object, "getOwnPropertyNames", nullptr, {ObjectValue(o)});
  EXPECT_EQ(order, Elements(names));
  EXPECT_EQ(3u, JS_ArrayLength(names.pObj));

  // The prototype of Object.prototype: an object value that refers to nothing.
  RValue none = CallFor(object, "getPrototypeOf", nullptr, {ObjectValue(JS.objectPrototype)});
  EXPECT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&none));
  // "No prototype" is an object value with a null pointer and not the null kind. Code that takes
  // the answer has to check pObj before it follows it, even when the kind says object.
  EXPECT_EQ(nullptr, none.pObj);
  EXPECT_EQ("TypeError: NoMessage", CallMethod(object, "getPrototypeOf", nullptr, {Num(1)}));

  RValue descriptor = CallFor(object, "getOwnPropertyDescriptor", nullptr, {ObjectValue(o), Str("hidden")});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&descriptor));
  RValue field;
  RValue_InitUnset(&field);
  for (const char* part : {"value", "writable", "enumerable", "configurable"}) {
    ASSERT_EQ(0, JS_Get(descriptor.pObj, &field, part));
    g_lines.push_back(TextOf(&field));
    RValue_Free(&field);
  }
  // The attributes of "hidden" were JS_ATTR_METHOD, which reads here as writable and configurable
  // but not enumerable. The four fields are recorded in the order of the loop: value, writable,
  // enumerable, configurable.
  EXPECT_EQ("3|true|false|true|", Lines());
  EXPECT_EQ("undefined", CallMethod(object, "getOwnPropertyDescriptor", nullptr, {ObjectValue(o), Str("zz")}));

  // create with a prototype and properties; create(null) has none.
  ZQObjectBase* p = JS_NewObject();
  ZQObjectBase* properties = JS_NewObject();
  ZQObjectBase* x = JS_NewObject();
  // The descriptor holds a value and nothing else. The property made from it therefore gets no
  // attributes, which is what the check of own.flags below expects. The same object serves again
  // later as the good descriptor for defineProperties and defineProperty.
  JS_SetOwnReal(x, "value", 1, JS_ATTR_ALL);
  JS_SetOwnObject(properties, "x", x, JS_ATTR_ALL);
  RValue made = CallFor(object, "create", nullptr, {ObjectValue(p), ObjectValue(properties)});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&made));
  EXPECT_EQ(p, made.pObj->prototype);
  RValue own;
  JS_GetPropertyFirstHook(made.pObj, &own, "x");
  EXPECT_EQ("1", TextOf(&own));
  EXPECT_EQ(0u, own.flags);
  RValue bare = CallFor(object, "create", nullptr, {Null()});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&bare));
  EXPECT_EQ(nullptr, bare.pObj->prototype);
  EXPECT_EQ("TypeError: NoMessage", CallMethod(object, "create", nullptr, {Num(3)}));

  // defineProperties converts every descriptor before defining any.
  ZQObjectBase* target = JS_NewObject();
  ZQObjectBase* both = JS_NewObject();
  JS_SetOwnObject(both, "good", x, JS_ATTR_ALL);
  JS_SetOwnReal(both, "bad", 5, JS_ATTR_ALL);
  EXPECT_EQ("TypeError: NoMessage", CallMethod(object, "defineProperties", nullptr,
                                                {ObjectValue(target), ObjectValue(both)}));
  // "good" is a usable descriptor and "bad" is a number. As nothing was defined, the refusal must
  // have come before the first define, and this holds in whichever order the two names are
  // visited.
  EXPECT_FALSE(JS_HasProperty(target, "good"));
  EXPECT_EQ("TypeError: NoMessage", CallMethod(object, "defineProperties", nullptr, {ObjectValue(target), Str("s")}));
  EXPECT_EQ("TypeError: NoMessage",
            CallMethod(object, "defineProperty", nullptr, {ObjectValue(target), Str("q"), Num(1)}));
  RValue defined = CallFor(object, "defineProperty", nullptr, {ObjectValue(target), Str("q"), ObjectValue(x)});
  EXPECT_EQ(target, defined.pObj);
  RValue targetNames = CallFor(object, "getOwnPropertyNames", nullptr, {ObjectValue(target)});
  // The target holds just the name from the successful call. The refused calls before it, two with
  // defineProperties and one with defineProperty, left nothing behind.
  EXPECT_EQ("q", Elements(targetNames));
  RValue_Free(&targetNames);

  // freeze: isFrozen, assignments ignored or thrown, no new names.
  EXPECT_EQ("bool false", CallMethod(object, "isFrozen", nullptr, {ObjectValue(o)}));
  RValue frozen = CallFor(object, "freeze", nullptr, {ObjectValue(o)});
  EXPECT_EQ(o, frozen.pObj);
  EXPECT_EQ("bool true", CallMethod(object, "isFrozen", nullptr, {ObjectValue(o)}));
  EXPECT_EQ("bool true", CallMethod(object, "isSealed", nullptr, {ObjectValue(o)}));
  EXPECT_EQ("bool false", CallMethod(object, "isExtensible", nullptr, {ObjectValue(o)}));
  RValue nine = Num(9);
  // JS_Put answers 0 for an assignment that was ignored as well as for one that was made. The
  // status alone proves nothing here, so the old value is read back and the new name is looked
  // for.
  EXPECT_EQ(0, JS_Put(o, &nine, "a", false));
  EXPECT_EQ(0, JS_Put(o, &nine, "new_name", false));
  RValue a;
  JS_GetProperty(o, &a, "a");
  EXPECT_EQ("1", TextOf(&a));
  EXPECT_FALSE(JS_HasProperty(o, "new_name"));
  testing::internal::CaptureStdout();
  // With the throw argument set, the same assignment answers 2 and raises a TypeError-like
  // condition in the exception state. That state is reset right after, since the calls that follow
  // would otherwise run with an exception pending.
  EXPECT_EQ(2, JS_Put(o, &nine, "a", true));
  testing::internal::GetCapturedStdout();
  JS_ResetExceptionState();

  // Sealed: all enumerable properties non-configurable, a non-enumerable one configurable.
  ZQObjectBase* s = JS_NewObject();
  // "e" can be written but not configured, and "n" can be configured but is not enumerable. Since
  // isSealed then answers true, it must judge by the enumerable properties and pass over "n".
  JS_SetOwnReal(s, "e", 1, VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE);
  JS_SetOwnReal(s, "n", 1, VALUE_FLAG_CONFIGURABLE);
  CallFor(object, "preventExtensions", nullptr, {ObjectValue(s)});
  EXPECT_EQ("bool true", CallMethod(object, "isSealed", nullptr, {ObjectValue(s)}));
  // The object is sealed but not frozen, because "e" is still writable.
  EXPECT_EQ("bool false", CallMethod(object, "isFrozen", nullptr, {ObjectValue(s)}));
  EXPECT_EQ("TypeError: NoMessage", CallMethod(object, "isSealed", nullptr, {Str("s")}));
  for (RValue* v : {&keys, &length, &names, &descriptor, &made, &bare, &defined, &frozen}) RValue_Free(v);
}

TEST_F(ScriptObjectTest, ObjectPrototypeMethodsAndTheObjectConstructor) {
  ZQObjectBase* proto = JS.objectPrototype;
  ZQObjectBase* o = JS_NewObject();
  JS_SetOwnReal(o, "e", 1, JS_ATTR_ALL);
  JS_SetOwnReal(o, "h", 1, JS_ATTR_METHOD);
  struct Case {
    const char* method;
    ZQObjectBase* self;
    std::vector<RValue> args;
    std::string expected;
  };
  // propertyIsEnumerable answers the numbers 1 and 0, while hasOwnProperty and isPrototypeOf
  // answer booleans. toString puts the class name in brackets, and the class name of
  // Object.prototype has brackets of its own, hence "[object [[Object]]]". An object is not its
  // own prototype, and a number as argument gives false and no error.
  std::vector<Case> cases = {
      {"toString", o, {}, "[object Object]"},
      {"toString", proto, {}, "[object [[Object]]]"},
      {"toString", JS_NewNumberObject(1), {}, "[object Number]"},
      {"toLocaleString", o, {}, "[object Object]"},
      {"hasOwnProperty", o, {Str("e")}, "bool true"},
      {"hasOwnProperty", o, {Str("toString")}, "bool false"},
      {"propertyIsEnumerable", o, {Str("e")}, "number 1"},
      {"propertyIsEnumerable", o, {Str("h")}, "number 0"},
      {"propertyIsEnumerable", o, {Str("zz")}, "number 0"},
      {"isPrototypeOf", proto, {ObjectValue(o)}, "bool true"},
      {"isPrototypeOf", o, {ObjectValue(o)}, "bool false"},
      {"isPrototypeOf", proto, {Num(1)}, "bool false"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " #" + std::to_string(&c - cases.data()));
    EXPECT_EQ(c.expected, CallMethod(proto, c.method, c.self, std::move(c.args)));
  }
  // toLocaleString without a callable toString on the chain.
  ZQObjectBase* bare = JS_NewObject();
  bare->prototype = nullptr;
  // The object has a "toString", but it is the number 1. The method is found and cannot be called,
  // which has to end in the same TypeError as finding none.
  JS_SetOwnReal(bare, "toString", 1, JS_ATTR_ALL);
  EXPECT_EQ("TypeError: NoMessage", CallMethod(proto, "toLocaleString", bare, {}));
  RValue self = CallFor(proto, "valueOf", o, {});
  EXPECT_EQ(o, self.pObj);

  // Object as a function and with new.
  ZQObjectBase* ctor = JS.objectConstructor;
  RValue wrapped = CallFor(JS.global, "Object", nullptr, {Num(5)});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&wrapped));
  // A primitive argument is wrapped in an object of its own type, so 5 becomes a Number object.
  // null, in the next call, has no such type and gives a plain new object.
  EXPECT_STREQ("Number", wrapped.pObj->className);
  RValue plain = CallFor(JS.global, "Object", nullptr, {Null()});
  EXPECT_STREQ("Object", plain.pObj->className);
  auto* f = static_cast<CScriptRef*>(ctor);
  RValue result, args[1] = {ObjectValue(o)};
  RValue_InitUnset(&result);
  f->construct(result, reinterpret_cast<CInstance*>(f), nullptr, 1, args);
  // new Object with an object hands back that very object and not a copy, so changes made through
  // the result are seen in o.
  EXPECT_EQ(o, result.pObj);
  RValue_Free(&result);
  RValue text = Str("ab");
  // The result value is used a second time, so it was released first. A text is wrapped like a
  // number, this time in a String object.
  f->construct(result, reinterpret_cast<CInstance*>(f), nullptr, 1, &text);
  EXPECT_STREQ("String", result.pObj->className);
  RValue_Free(&result);
  RValue_Free(&text);
  for (RValue* v : {&self, &wrapped, &plain}) RValue_Free(v);
}

// A native function that records its this and its arguments.
void RecordThis(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  auto* o = reinterpret_cast<ZQObjectBase*>(self);
  // A this of null and the global object get words of their own, because the tests below have to
  // tell "no this was passed on" from "the global object was put in its place". For other objects
  // the class name shows how a primitive this was wrapped.
  std::string line = o == nullptr ? "null" : (o == JS.global ? "global" : (o->className ? o->className : "?"));
  // The arguments are written from first to last, the opposite of js_record, as a native function
  // called through JS_CallValue gets them in call order.
  for (int i = 0; i < argc; ++i) line += "," + TextOf(&args[i]);
  g_lines.push_back(line);
  // The result may hold a value when the function is entered. It is released before it is
  // overwritten, since a text in it would otherwise be lost without being freed.
  RValue_Free(&result);
  RValue_MakeReal(&result, double(argc));
}

TEST_F(ScriptObjectTest, FunctionPrototypeCallsApplyAndBinds) {
  ZQObjectBase* fp = JS.functionPrototype;
  // The number 2 is the function's declared length. It has no effect on the calls, but bind works
  // out the length of a bound function from it.
  RValue recorder = ObjectValue(JS_MakeNativeFunction(RecordThis, 2, true));
  JS_SetOwn(JS.global, "kept_recorder", &recorder, JS_ATTR_ALL);
  ZQObjectBase* self = recorder.pObj;
  EXPECT_EQ("number 2", CallMethod(fp, "call", self, {Num(5), Str("x"), Num(7)}));
  EXPECT_EQ("number 0", CallMethod(fp, "call", self, {Null()}));
  EXPECT_EQ("number 0", CallMethod(fp, "call", self, {}));
  // The first argument of call becomes this and the rest are passed on: 5 arrives as a Number
  // object with "x" and 7 behind it. A this of null, and a call without arguments, both give the
  // global object.
  EXPECT_EQ("Number,x,7|global|global|", Lines());
  g_lines.clear();

  RValue list;
  JS_MakeArray(&list, 0);
  JS_SetOwn(JS.global, "kept_list", &list, JS_ATTR_ALL);
  RValue one = Num(1), two = Str("two");
  JS_Put(list.pObj, &one, "0", false);
  JS_Put(list.pObj, &two, "2", false);  // element 1 is a hole: undefined in the call
  EXPECT_EQ("number 3", CallMethod(fp, "apply", self, {Str("s"), list}));
  // A null list counts as no arguments, whereas the number 3 below is refused as a list. An
  // undefined this again becomes the global object.
  EXPECT_EQ("number 0", CallMethod(fp, "apply", self, {Undefined(), Null()}));
  EXPECT_EQ("String,1,undefined,two|global|", Lines());
  g_lines.clear();
  EXPECT_EQ("TypeError: Second argument to Function.prototype.apply is not an object",
            CallMethod(fp, "apply", self, {Null(), Num(3)}));
  EXPECT_EQ("TypeError: Using Function.prototype.apply on a non-callable object",
            CallMethod(fp, "apply", JS_NewObject(), {}));
  EXPECT_EQ("TypeError: Using Function.prototype.call on a non-callable object",
            CallMethod(fp, "call", JS_NewObject(), {}));
  EXPECT_EQ("TypeError: Using Function.prototype.bind on a non-callable object",
            CallMethod(fp, "bind", JS_NewObject(), {}));

  // A bound native function: its this and leading arguments, "length" less the bound ones.
  RValue bound = CallFor(fp, "bind", self, {Num(4), Str("a")});
  ASSERT_TRUE(JS_IsCallable(&bound));
  JS_SetOwn(JS.global, "kept_bound", &bound, JS_ATTR_ALL);
  // The recorder has a length of 2 and one argument, "a", is bound, which leaves 1. The bound this
  // does not count.
  EXPECT_EQ(1, JS_FunctionLength(bound.pObj));
  RValue out, extra = Str("b");
  RValue_InitUnset(&out);
  EXPECT_EQ(0, JS_CallValue(nullptr, &out, &bound, 1, &extra));
  EXPECT_EQ("2", TextOf(&out));
  // No this was passed to the call, yet the recorder saw a Number object: it is the 4 given to
  // bind. The bound argument "a" comes before the call's own "b".
  EXPECT_EQ("Number,a,b|", Lines());
  RValue_Free(&extra);
  RValue_Free(&out);
  // Its "caller" and "arguments" throw.
  RValue caller;
  RValue_InitUnset(&caller);
  Error_Reset();
  Exits().clear();
  testing::internal::CaptureStdout();
  // JS_Get is used here because it runs the getter of an accessor, and the getter is what throws.
  // The message and the reset that follow show that reading the name alone was enough to raise the
  // exception.
  JS_Get(bound.pObj, &caller, "caller");
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("TypeError: NoMessage"));
  JS_ResetExceptionState();

  // A bound script function runs the script; new and instanceof reach the target.
  RValue plusOne = ObjectValue(JS_MakeScriptFunction(1, nullptr));
  JS_SetOwn(JS.global, "kept_plus_one", &plusOne, JS_ATTR_ALL);
  // The script adds 1 to its argument, so with 41 bound and no further argument the call below
  // answers 42. One parameter less one bound argument gives the length 0.
  RValue boundPlus = CallFor(fp, "bind", plusOne.pObj, {Null(), Num(41)});
  JS_SetOwn(JS.global, "kept_bound_plus", &boundPlus, JS_ATTR_ALL);
  EXPECT_EQ(0, JS_FunctionLength(boundPlus.pObj));
  RValue_InitUnset(&out);
  EXPECT_EQ(0, JS_CallValue(nullptr, &out, &boundPlus, 0, nullptr));
  EXPECT_EQ("42", TextOf(&out));
  RValue_Free(&out);
  // bind of a bound function keeps the first this and both argument lists.
  RValue twice = CallFor(fp, "bind", bound.pObj, {Str("ignored"), Str("c")});
  JS_SetOwn(JS.global, "kept_twice", &twice, JS_ATTR_ALL);
  g_lines.clear();
  RValue_InitUnset(&out);
  EXPECT_EQ(0, JS_CallValue(nullptr, &out, &twice, 0, nullptr));
  // Binding the bound function again cannot change its this, so "ignored" does not appear. The
  // inner argument "a" comes first and the outer "c" after it.
  EXPECT_EQ("Number,a,c|", Lines());
  RValue_Free(&out);

  RValue ctor = ObjectValue(JS_MakeScriptFunction(2, nullptr));
  JS_SetOwn(JS.global, "kept_ctor", &ctor, JS_ATTR_ALL);
  RValue boundCtor = CallFor(fp, "bind", ctor.pObj, {Null()});
  JS_SetOwn(JS.global, "kept_bound_ctor", &boundCtor, JS_ATTR_ALL);
  auto* b = static_cast<CScriptRef*>(boundCtor.pObj);
  ASSERT_NE(nullptr, b->construct);
  RValue made;
  RValue_InitUnset(&made);
  // The object is made through the bound function, but its prototype must be the one in internal
  // cell 0 of the target. With a prototype of its own, the bound function's objects would not be
  // instances of the target.
  b->construct(made, reinterpret_cast<CInstance*>(b), nullptr, 0, nullptr);
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&made));
  EXPECT_EQ(JS_InternalObject(ctor.pObj, 0), made.pObj->prototype);
  // hasInstance is asked on the bound function and has to look at the target's prototype to answer
  // 1.
  EXPECT_EQ(1, b->hasInstance(b, &made));
  RValue_Free(&made);

  // toString of a script function names the script.
  EXPECT_EQ("function plus_one() {}", CallMethod(fp, "toString", plusOne.pObj, {}));
  // Only the first nine characters are compared, so the test does not depend on what the text says
  // about a native function after the word.
  EXPECT_EQ("function ", CallMethod(fp, "toString", self, {}).substr(0, 9));
  EXPECT_EQ("TypeError: NoMessage", CallMethod(fp, "toString", JS_NewObject(), {}));
  for (RValue* v : {&recorder, &list, &bound, &plusOne, &boundPlus, &twice, &ctor, &boundCtor}) RValue_Free(v);
  RValue_Free(&two);
}

TEST_F(ScriptObjectTest, ArrayConstructorLengthsAndTheLengthAccessor) {
  struct Case {
    std::vector<RValue> args;
    std::string expected;
  };
  RValue int64Big;
  // 2^33 is a whole number that does not fit in 32 bits. Cut to 32 bits it would be 0, which is a
  // valid length, so the check has to be made on the full 64-bit value.
  int64Big.v64 = int64_t(1) << 33;
  int64Big.flags = 0;
  int64Big.kind = VALUE_INT64;
  // One number is taken as a length and gives that many holes, while one text, or more than one
  // argument of whatever kind, gives the elements. A length that is negative, broken or NaN is a
  // RangeError and not rounded.
  std::vector<Case> cases = {
      {{}, ""},
      {{Num(3)}, "<hole>,<hole>,<hole>"},
      {{Str("a")}, "a"},
      {{Num(1), Str("b"), Null()}, "1,b,null"},
      {{Num(-1)}, "RangeError: NoMessage"},
      {{Num(1.5)}, "RangeError: NoMessage"},
      {{Num(NAN)}, "RangeError: NoMessage"},
      {{int64Big}, "RangeError: NoMessage"},
      {{Num(4294967295.0)}, "RangeError: NoMessage"},  // more than the element store holds
  };
  for (Case& c : cases) {
    SCOPED_TRACE("#" + std::to_string(&c - cases.data()));
    RValue f;
    JS_GetProperty(JS.global, &f, "Array");
    RValue result;
    RValue_InitUnset(&result);
    Error_Reset();
    Exits().clear();
    testing::internal::CaptureStdout();
    JS_CallValue(nullptr, &result, &f, int(c.args.size()), c.args.empty() ? nullptr : c.args.data());
    testing::internal::GetCapturedStdout();
    std::string got = Exits().empty() ? Elements(result) : Error_LastMessage();
    size_t at = got.find("exception ");
    // The report has text before and after the exception's own message. The ten characters of
    // "exception " are skipped and the text is cut at the end of that line, which leaves
    // "RangeError: NoMessage" to compare with.
    if (at != std::string::npos) got = got.substr(at + 10, got.find('\n', at) - at - 10);
    EXPECT_EQ(c.expected, got);
    RValue_Free(&result);
    for (RValue& a : c.args) RValue_Free(&a);
  }

  // "length": the count; setting it cuts or grows (new elements undefined).
  RValue array;
  JS_MakeArray(&array, 3);
  JS_SetOwn(JS.global, "kept_array", &array, JS_ATTR_ALL);
  for (const char* name : {"0", "1", "2"}) {
    RValue v = Str(name);
    EXPECT_EQ(0, JS_Put(array.pObj, &v, name, false));
    RValue_Free(&v);
  }
  RValue length;
  RValue_InitUnset(&length);
  ASSERT_EQ(0, JS_Get(array.pObj, &length, "length"));
  EXPECT_EQ("3", TextOf(&length));
  RValue ten = Num(10);
  EXPECT_EQ(0, JS_Put(array.pObj, &ten, "length", false));
  // Growing the Array by its length fills it with undefined, whereas Array(3) above left holes.
  // The three elements that were there keep their values.
  EXPECT_EQ("0,1,2,undefined,undefined,undefined,undefined,undefined,undefined,undefined", Elements(array));
  RValue one = Num(1);
  EXPECT_EQ(0, JS_Put(array.pObj, &one, "length", false));
  EXPECT_EQ("0", Elements(array));
  // A length that is no number raises the unsigned reader's error and cuts
  // nothing; a digit-led text is the number it starts with.
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  RValue abc = Str("abc"), two = Str("2");
  for (RValue* bad : {&abc, &undefined}) {
    // The exits are emptied for each value, so that the assertion below cannot be met by the error
    // of the value before it.
    Exits().clear();
    JS_Put(array.pObj, bad, "length", false);
    ASSERT_FALSE(Exits().empty());
    EXPECT_NE(std::string::npos, std::string(Error_LastMessage())
                                     .find(std::string("incorrect type (") + (bad == &abc ? "string" : "undefined") +
                                           ") expecting a Number (ZQKU32)"));
    // A refused length must leave the elements alone. If the unreadable value were used as 0 after
    // the error, the Array would be empty here.
    EXPECT_EQ("0", Elements(array));
  }
  Exits().clear();
  EXPECT_EQ(0, JS_Put(array.pObj, &two, "length", false));
  EXPECT_TRUE(Exits().empty());
  EXPECT_EQ("0,undefined", Elements(array));
  // The Array is cut back to one element, because the last check of this test expects a length of
  // 1 after the refused index.
  EXPECT_EQ(0, JS_Put(array.pObj, &one, "length", false));
  RValue_Free(&abc);
  RValue_Free(&two);
  // An index far past the store's limit is refused, not allocated.
  RValue v = Num(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, JS_Put(array.pObj, &v, "2000000000", false));
  testing::internal::GetCapturedStdout();
  // The refusal can show as an unwinding in progress, as a pending exception or as a recorded
  // exit, and any one of them is enough here. The status was 0, so it cannot serve as the sign.
  EXPECT_TRUE(JS_Unwinding() || JSException.pendingFlag || !Exits().empty());
  JS_ResetExceptionState();
  EXPECT_EQ(1u, JS_ArrayLength(array.pObj));
  RValue_Free(&array);
}

// ---- JSON -------------------------------------------------------------------------------

ZQObjectBase* JsonObject() {
  RValue json;
  JS_GetProperty(JS.global, &json, "JSON");
  // A missing or wrong "JSON" gives a null pointer and not a failure here, so the tests that
  // assert it can report the cause before they use it.
  return RValue_Kind(&json) == VALUE_OBJECT ? json.pObj : nullptr;
}

TEST_F(ScriptObjectTest, JsonParseMapsValuesAndReportsErrors) {
  ZQObjectBase* json = JsonObject();
  ASSERT_NE(nullptr, json);
  struct Case {
    const char* text;
    std::string expected;  // the parsed value's script text, or the error
  };
  // The parser has no booleans of its own: true and false become 1 and 0, and null becomes
  // undefined. An error position counts bytes from 0, so in "1 x" the x is at 2, and in "[tru]"
  // the bracket that breaks the word is at 4. A text that simply ends too early gets the message
  // without a position.
  const Case cases[] = {
      {"3000000000", "number 3000000000"},
      {"-12", "number -12"},
      {"2.5e1", "number 25"},
      {"true", "number 1"},
      {"false", "number 0"},
      {"null", "undefined"},
      {"\"a\\u00e9\"", "a\xc3\xa9"},
      {"1 x", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 2 of input"},
      {"[1,2] [", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 6 of input"},
      {"[1,2", "SyntaxError: JSON.parse - error parsing input data"},
      {"", "SyntaxError: JSON.parse - error parsing input data"},
      // A syntax error in the middle names the byte where the reading stopped.
      {"{'a': 1}", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 1 of input"},
      {"[1,]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
      {"[1 2]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
      {"{\"a\" 1}", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 5 of input"},
      {"[tru]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"},
      {"[\"\\x\"]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
      {"[\"\\u12g4\"]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 6 of input"},
      {"{\"a\":1 \"b\":2}", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 7 of input"},
      {"[1,2,", "SyntaxError: JSON.parse - error parsing input data"},
      {"[\"ab", "SyntaxError: JSON.parse - error parsing input data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, CallMethod(json, "parse", nullptr, {Str(c.text)}));
  }
  // Beyond a double's exact range an integer keeps all 64 bits.
  RValue big = CallFor(json, "parse", nullptr, {Str("9007199254740993")});
  EXPECT_EQ(uint32_t(VALUE_INT64), RValue_Kind(&big));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would come back as
  // 9007199254740992. Both the kind and the 64-bit field are checked, because val does not hold
  // this number.
  EXPECT_EQ(int64_t(9007199254740993), big.v64);
  // Arrays: length and elements in order; objects keep members and nest.
  RValue array = CallFor(json, "parse", nullptr, {Str("  [1,2,3] \n")});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&array));
  EXPECT_STREQ("Array", array.pObj->className);
  RValue length;
  RValue_InitUnset(&length);
  ASSERT_EQ(0, JS_Get(array.pObj, &length, "length"));
  EXPECT_EQ("3", TextOf(&length));
  EXPECT_EQ("1,2,3", Elements(array));
  RValue object = CallFor(json, "parse", nullptr, {Str("{\"b\": [true, null, \"x\"], \"a\": {\"c\": 1}}")});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&object));
  RValue b, a, c;
  JS_GetProperty(object.pObj, &b, "b");
  EXPECT_EQ(JS_ATTR_ALL, b.flags);
  // The same conversions apply inside an Array: true is 1 and null is undefined. The null leaves a
  // real element, since a hole would be shown as "<hole>".
  EXPECT_EQ("1,undefined,x", Elements(b));
  JS_GetProperty(object.pObj, &a, "a");
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&a));
  JS_GetProperty(a.pObj, &c, "c");
  EXPECT_EQ("1", TextOf(&c));
  // An argument without a text.
  ZQObjectBase* bare = JS_NewObject();
  bare->prototype = nullptr;
  EXPECT_EQ("TypeError: Could not convert JSON.parse argument to string before parsing",
            CallMethod(json, "parse", nullptr, {ObjectValue(bare)}));
  for (RValue* v : {&array, &length, &object}) RValue_Free(v);
}

TEST_F(ScriptObjectTest, JsonStringifyShapesAndRefusesCycles) {
  ZQObjectBase* json = JsonObject();
  RValue array;
  JS_MakeArray(&array, 0);
  JS_SetOwn(JS.global, "kept_json_array", &array, JS_ATTR_ALL);
  RValue x = Str("x"), half = Num(0.5);
  JS_Put(array.pObj, &x, "0", false);
  JS_Put(array.pObj, &half, "1", false);
  ZQObjectBase* o = JS_NewObject();
  RValue ov = ObjectValue(o);
  JS_SetOwn(JS.global, "kept_json_object", &ov, JS_ATTR_ALL);
  JS_SetOwnReal(o, "n", 3000000000.0, JS_ATTR_ALL);
  // The property is not enumerable, and the expected text for this object shows that stringify
  // leaves it out.
  JS_SetOwnReal(o, "hidden", 1, JS_ATTR_METHOD);
  struct Case {
    std::vector<RValue> args;
    std::string expected;
  };
  // Values without a JSON form, such as NaN, undefined or no argument, all become null. An Array
  // is written as an object with its indices as names, so ["x", 0.5] gives { "0": "x", "1": 0.5 }.
  // The spaces inside the braces are part of the expected text.
  std::vector<Case> cases = {
      {{Str("a\"b")}, "\"a\\\"b\""},
      {{Num(12)}, "12"},
      {{Num(0.25)}, "0.25"},
      {{Num(NAN)}, "null"},
      {{Undefined()}, "null"},
      {{}, "null"},
      {{Null()}, "null"},
      {{array}, "{ \"0\": \"x\", \"1\": 0.5 }"},
      {{ov}, "{ \"n\": 3000000000 }"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE("#" + std::to_string(&c - cases.data()));
    EXPECT_EQ(c.expected, CallMethod(json, "stringify", nullptr, std::move(c.args)));
  }
  RValue parsed = CallFor(json, "parse", nullptr, {Str("{\"a\": 1, \"b\": [2]}")});
  // Members come in enumeration order; the Array becomes an object of its indices.
  std::string trip = CallMethod(json, "stringify", nullptr, {parsed});
  EXPECT_TRUE(trip == "{ \"a\": 1, \"b\": { \"0\": 2 } }" || trip == "{ \"b\": { \"0\": 2 }, \"a\": 1 }") << trip;
  // An object reached twice side by side is no cycle; one that contains itself is.
  ZQObjectBase* shared = JS_NewObject();
  JS_SetOwnReal(shared, "v", 1, JS_ATTR_ALL);
  // Both properties refer to one object. A cycle check that merely remembered every object it had
  // seen would refuse this, so the check has to follow the objects still open on the way down to
  // the current one.
  ZQObjectBase* twice = JS_NewObject();
  JS_SetOwnObject(twice, "p", shared, JS_ATTR_ALL);
  JS_SetOwnObject(twice, "q", shared, JS_ATTR_ALL);
  std::string both = CallMethod(json, "stringify", nullptr, {ObjectValue(twice)});
  EXPECT_NE(std::string::npos, both.find("\"p\": { \"v\": 1 }")) << both;
  EXPECT_NE(std::string::npos, both.find("\"q\": { \"v\": 1 }")) << both;
  ZQObjectBase* inner = JS_NewObject();
  // The cycle goes over two objects, o to inner and back to o, so comparing an object with its
  // direct parent would not find it.
  JS_SetOwnObject(o, "inner", inner, JS_ATTR_ALL);
  JS_SetOwnObject(inner, "back", o, JS_ATTR_ALL);
  EXPECT_EQ("TypeError: JSON.stringify cannot convert a value that contains itself",
            CallMethod(json, "stringify", nullptr, {ov}));
  // After the refusal the next conversion is whole again.
  EXPECT_EQ("{ \"v\": 1 }", CallMethod(json, "stringify", nullptr, {ObjectValue(shared)}));
  RValue_Free(&x);
  RValue_Free(&half);
}

TEST_F(ScriptObjectTest, JsonParseTakesTheValidSuiteAndRefusesTheInvalid) {
  ASSERT_TRUE(std::filesystem::is_directory(ZQ_JSON_SUITE)) << "no JSON parsing suite at " ZQ_JSON_SUITE;
  ZQObjectBase* json = JsonObject();
  int accepted = 0, refused = 0;
  // The first letter of a name says what must happen: texts named with y have to parse and the
  // others of this list have to be refused. The prefix of the message decides, so a refusal with
  // another kind of error counts as a failure.
  for (const JsonSuiteText& suite : JsonSuiteTexts(ZQ_JSON_SUITE)) {
    const std::string& name = suite.name;
    const std::string& text = suite.text;
    std::string got = CallMethod(json, "parse", nullptr, {Str(text.c_str())});
    bool error = got.rfind("SyntaxError: JSON.parse - ", 0) == 0;
    if (name[0] == 'y') {
      EXPECT_FALSE(error) << name << ": " << got;
      ++accepted;
    } else {
      EXPECT_TRUE(error) << name << ": " << got;
      ++refused;
    }
    // A refused text leaves the exception state set, and the next text has to start without it.
    JS_ResetExceptionState();
  }
  // The lower bounds keep the test from passing on an empty or half-read directory, where the loop
  // would check little or nothing.
  EXPECT_GT(accepted, 90);
  EXPECT_GT(refused, 180);
}

// Nesting up to 512 levels is parsed; deeper text is a SyntaxError at the
// first level too deep, however deep (the reader never recurses past the
// limit).
TEST_F(ScriptObjectTest, JsonParseRefusesNestingBeyondTheLimit) {
  ZQObjectBase* json = JsonObject();
  // For a depth of 3 this gives "[[[]]]", which is valid JSON, so depth is the one reason for a
  // refusal.
  auto arrays = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string deepest = CallMethod(json, "parse", nullptr, {Str(arrays(512).c_str())});
  EXPECT_EQ(std::string::npos, deepest.find("SyntaxError")) << deepest;
  // The first depth is one past the limit and the second would need a million nested calls in a
  // recursive reader. Both must stop at byte 512, because brackets 0 to 511 open the 512 permitted
  // levels and the next one is at that position.
  for (size_t depth : {size_t(513), size_t(1000000)}) {
    EXPECT_EQ("SyntaxError: JSON.parse - unexpected non-whitespace character at pos 512 of input",
              CallMethod(json, "parse", nullptr, {Str(arrays(depth).c_str())}));
    JS_ResetExceptionState();
  }
}

// A parsed empty Array holds no element store, no property map and no
// internal cells ("length" is the accessor pair every Array shares until a
// property of its own arrives); an Array of elements holds its store and
// still no map; a small object holds a property map of the smallest size:
// storage comes as elements and properties arrive.
TEST_F(ScriptObjectTest, JsonParseMakesEmptyAndSmallValuesCheaply) {
  ZQObjectBase* json = JsonObject();
  ASSERT_NE(nullptr, json);
  RValue outer = CallFor(json, "parse", nullptr, {Str("[[], {\"a\": 1}, [7]]")});
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&outer));
  // The pointers below are taken from the outer Array's element store and not through property
  // reads, so that looking at the inner values does not itself create any of the storage that is
  // being checked.
  ZQObjectBase* store = JS_InternalObject(outer.pObj, 1);
  ASSERT_NE(nullptr, store);
  ASSERT_EQ(3u, store->slotCount);
  ZQObjectBase* empty = store->slots[0].pObj;
  ZQObjectBase* object = store->slots[1].pObj;
  ZQObjectBase* one = store->slots[2].pObj;
  EXPECT_EQ(nullptr, JS_InternalObject(empty, 1)) << "no element store";
  // This has to be checked before the private prototype is asked for further down, since that
  // request makes the prototype and needs a cell to keep it in.
  EXPECT_EQ(nullptr, empty->internal) << "no internal cells: no store, no private prototype yet";
  ZQObjectBase* oneStore = JS_InternalObject(one, 1);
  ASSERT_NE(nullptr, oneStore);
  EXPECT_EQ(1u, oneStore->slotCount);
  EXPECT_EQ(nullptr, empty->properties) << "no map for the length alone";
  EXPECT_EQ(nullptr, one->properties);
  ASSERT_NE(nullptr, object->properties);
  EXPECT_EQ(2, object->properties->capacity);
  RValue length;
  RValue_InitUnset(&length);
  // The length is read from an Array that has neither a map nor a store, so the answer 0 has to
  // come through the shared accessor.
  ASSERT_EQ(0, JS_Get(empty, &length, "length"));
  EXPECT_EQ("0", TextOf(&length));
  // Asked for, the private prototype is there, naming its array.
  ZQObjectBase* prototype = JS_InternalObject(empty, 0);
  ASSERT_NE(nullptr, prototype);
  // The second request gives the same object. If a new prototype were made each time, properties
  // put on the first one would be lost.
  EXPECT_EQ(prototype, JS_InternalObject(empty, 0));
  RValue constructor;
  JS_GetProperty(prototype, &constructor, "constructor");
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&constructor));
  EXPECT_EQ(empty, constructor.pObj);
  // Properties past the first grow the map and stay found.
  for (int i = 0; i < 40; ++i) JS_SetOwnReal(object, ("m" + std::to_string(i)).c_str(), i, JS_ATTR_ALL);
  // The first property is read along with the last of the forty. Growing from a capacity of 2
  // moves the entries several times, and "a" has been through all of those moves.
  RValue a, m39;
  JS_GetProperty(object, &a, "a");
  JS_GetProperty(object, &m39, "m39");
  EXPECT_EQ("1", TextOf(&a));
  EXPECT_EQ("39", TextOf(&m39));
  RValue_Free(&outer);
}

// Arrays made without storage (a parsed empty one) behave as any other as
// elements and properties arrive: each case parses a text, acts on the Array
// and shows the answer, then the elements, "length" and own names.
TEST_F(ScriptObjectTest, ArraysMadeWithoutStorageBehaveAsAnyOther) {
  ZQObjectBase* json = JsonObject();
  ASSERT_NE(nullptr, json);
  // One object on the global object holds the Array of the current case. Each case stores its
  // Array under the same name and so lets go of the one before.
  ZQObjectBase* keep = JS_NewObject();
  RValue kept = ObjectValue(keep);
  JS_SetOwn(JS.global, "kept_lazy_arrays", &kept, JS_ATTR_ALL);
  RValue objectConstructor;
  JS_GetProperty(JS.global, &objectConstructor, "Object");
  // The value is taken over and released after the put, so the cases can pass a new text without
  // keeping it. The status is put into words because it becomes part of the expected line.
  auto Put = [](ZQObjectBase* a, const char* name, RValue v) {
    int status = JS_Put(a, &v, name, false);
    RValue_Free(&v);
    return "status " + std::to_string(status);
  };
  struct Case {
    const char* text;
    std::function<std::string(ZQObjectBase*)> act;
    std::string expected;  // answer|elements|length|own names
  };
  // An index past the end fills the gap with undefined, so "5" on an empty Array makes six
  // elements, while "name" adds a property and leaves the length at 0. Growing by "length" gives
  // elements with names of their own. "length" itself comes first among the own names, even before
  // the Array has a map.
  std::vector<Case> cases = {
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "push", a, {Num(5)}); },
       "number 1|5|1|length,0"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "push", a, {Num(5), Str("x")}); },
       "number 2|5,x|2|length,0,1"},
      {"[]", [&](ZQObjectBase* a) { return Put(a, "length", Num(3)); },
       "status 0|undefined,undefined,undefined|3|length,0,1,2"},
      {"[]", [&](ZQObjectBase* a) { return Put(a, "length", Num(0)); }, "status 0||0|length"},
      {"[]", [&](ZQObjectBase* a) { return Put(a, "5", Str("x")); },
       "status 0|undefined,undefined,undefined,undefined,undefined,x|6|length,0,1,2,3,4,5"},
      {"[]", [&](ZQObjectBase* a) { return Put(a, "name", Str("x")); }, "status 0||0|length,name"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "unshift", a, {Num(1), Num(2)}); },
       "number 2|1,2|2|length,0,1"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "sort", a, {}); }, "||0|length"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "pop", a, {}); }, "undefined||0|length"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "indexOf", a, {Num(1)}); },
       "number -1||0|length"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "concat", a, {Num(1)}); }, "1||0|length"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "slice", a, {Num(0)}); }, "||0|length"},
      {"[]", [](ZQObjectBase* a) { return std::string(JS_DeleteProperty(a, "length", false) ? "deleted" : "kept"); },
       "kept||0|length"},
      {"[]", [](ZQObjectBase* a) { return CallMethod(JS.objectPrototype, "hasOwnProperty", a, {Str("length")}); },
       "bool true||0|length"},
      {"[[]]", [](ZQObjectBase* a) { return CallMethod(JS.arrayPrototype, "join", a, {}); }, "||1|length,0"},
      {"[[], [[]], [1, [], {}]]", [](ZQObjectBase* a) {
         // The value is written, parsed and written again. The first stringify turns the Arrays
         // into objects with index names, so the second text shows whether the empty Arrays at
         // three depths came through as empty objects.
         RValue text = CallFor(JsonObject(), "stringify", nullptr, {ObjectValue(a)});
         RValue again = CallFor(JsonObject(), "parse", nullptr, {text});
         RValue twice = CallFor(JsonObject(), "stringify", nullptr, {again});
         std::string shown = TextOf(&twice);
         RValue_Free(&twice);
         return shown;
       },
       // The second parse makes objects of the index names: their order is their map's.
       R"({ "1": { "0": { } }, "2": { "1": { }, "2": { }, "0": 1 }, "0": { } }|,,1,,[object Object]|3|length,0,1,2)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.text + std::string(" #") + std::to_string(&c - cases.data()));
    RValue array = CallFor(json, "parse", nullptr, {Str(c.text)});
    ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&array));
    // The Array is made reachable before the case acts on it, because the methods called there
    // allocate.
    JS_SetOwn(keep, "array", &array, JS_ATTR_ALL);
    std::string got = c.act(array.pObj);
    got += "|" + Elements(array) + "|";
    RValue length;
    RValue_InitUnset(&length);
    EXPECT_EQ(0, JS_Get(array.pObj, &length, "length"));
    got += TextOf(&length) + "|";
    RValue_Free(&length);
    RValue names = CallFor(objectConstructor.pObj, "getOwnPropertyNames", nullptr, {array});
    // The names are shown as the text of the Array that holds them, which joins them with commas.
    got += TextOf(&names);
    RValue_Free(&names);
    EXPECT_EQ(c.expected, got);
    RValue_Free(&array);
  }
}

// Bytes the memory manager hands out (every allocation and reallocation,
// freed or not) while f runs.
std::atomic<size_t> g_allocated{0};
size_t BytesAllocatedBy(const std::function<void()>& f) {
  g_allocated = 0;
  // The recorder is a plain function without a capture, so the sum has to be kept in a global. It
  // is atomic so that allocations made by more than one thread while f runs are added without
  // loss.
  MemoryManager_SetRecorder([](const void*, size_t size) { g_allocated += size; });
  f();
  // The recorder is taken out again before the sum is read, so the allocations of the checks that
  // follow are not counted.
  MemoryManager_SetRecorder(nullptr);
  return g_allocated;
}

// Each distinct member name becomes a variable name; adding them must cost in
// proportion to their number, not to its square (a name table that grew by a
// fixed step copied itself once per few names).
TEST_F(ScriptObjectTest, JsonParseOfManyMemberNamesCostsInProportionToTheText) {
  ZQObjectBase* json = JsonObject();
  constexpr int kNames = 40000;
  std::string text = "{";
  // This builds {"many_0":0,"many_1":1, and so on, with the comma placed before every member but
  // the first. The value equals the number in the name, so a member found under the wrong name is
  // noticed.
  for (int i = 0; i < kNames; ++i) text += (i > 0 ? ",\"many_" : "\"many_") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  RValue parsed;
  size_t bytes = BytesAllocatedBy([&] { parsed = CallFor(json, "parse", nullptr, {Str(text.c_str())}); });
  ASSERT_EQ(uint32_t(VALUE_OBJECT), RValue_Kind(&parsed));
  JS_SetOwn(JS.global, "kept_many_names", &parsed, JS_ATTR_ALL);
  // The text is 737,781 bytes long, so the limit is about 35 million bytes. The recorder counts
  // every reallocation at its full new size, so a table that is copied again after each few names
  // soon passes this limit, while one that grows by a factor stays under it.
  EXPECT_LT(bytes, 48 * text.size()) << "for " << text.size() << " bytes of text";
  // The sample takes the first and last names and some in between. For each one the way from name
  // to number and back is checked, since growing the table could keep one direction right and
  // spoil the other.
  for (int i : {0, 1, 8, 9, 4097, kNames - 1}) {
    std::string name = "many_" + std::to_string(i);
    RValue member;
    JS_GetProperty(parsed.pObj, &member, name.c_str());
    EXPECT_EQ(std::to_string(i), TextOf(&member)) << name;
    int32_t slot = Code_Variable_FindInstanceSlot(name.c_str());
    ASSERT_GE(slot, 0) << name;
    EXPECT_STREQ(name.c_str(), Code_Variable_GetName(nullptr, VARIABLE_SELF, VARIABLE_ID_BASE + slot));
  }
  RValue_Free(&parsed);
}

// An array longer than an Array can be is refused by the check that runs
// before anything is made: one RangeError, no values and no names made.
TEST_F(ScriptObjectTest, JsonParseRefusesAnArrayLongerThanTheLimit) {
  ZQObjectBase* json = JsonObject();
  std::string text = "{\"long_array_member\": [";
  // Each element takes two bytes, "0,", so the room needed is known beforehand and the test does
  // not copy its own long text again and again while it is built.
  text.reserve(text.size() + 2 * size_t(JS_ELEMENT_LIMIT) + 8);
  // The loop writes as many elements as the limit allows and the line after it adds one more, so
  // the Array is too long by exactly one.
  for (uint32_t i = 0; i < JS_ELEMENT_LIMIT; ++i) text += "0,";
  text += "0]}";
  // The argument is made outside the measured call. Its own copy of the text is far larger than
  // the bound below and would hide what the parser allocates.
  RValue argument = Str(text.c_str());
  std::string got;
  size_t bytes = BytesAllocatedBy([&] { got = CallMethod(json, "parse", nullptr, {argument}); });
  EXPECT_EQ("RangeError: JSON.parse - array longer than the largest array the runtime holds", got);
  // The bound is one mebibyte, less than the text itself, so neither a copy of the text nor the
  // values of the elements can have been made before the refusal.
  EXPECT_LT(bytes, size_t(1) << 20);
  // The member name stands before the Array in the text. That it has no number shows that the
  // check of the whole text came before the first name was entered.
  EXPECT_EQ(-1, Code_Variable_FindInstanceSlot("long_array_member"));
  JS_ResetExceptionState();
  EXPECT_EQ("1,2", CallMethod(json, "parse", nullptr, {Str("[1,2]")}));
}

// Whether two answer lines agree: the same text, or the same name and two
// JSON values equal member for member. An object's members come in the order
// of its name table, which any other name made at start-up can change.
bool SameSuiteAnswer(const std::string& kept, const std::string& got) {
  // Equal lines are settled here, and error texts and the answer "null" depend on it: json-c gives
  // a null pointer for both, and the comparison below counts a null pointer as different.
  if (kept == got) return true;
  const size_t a = kept.find('\t'), b = got.find('\t');
  // The part before the tab is the name of the suite text. Lines with different names do not
  // agree, even when their values are equal, so a shifted list is not accepted by accident.
  if (a == std::string::npos || b == std::string::npos || kept.compare(0, a, got, 0, b) != 0) return false;
  json_object* x = json_tokener_parse(kept.c_str() + a + 1);
  json_object* y = json_tokener_parse(got.c_str() + b + 1);
  const bool same = x != nullptr && y != nullptr && json_object_equal(x, y) != 0;
  // json_object_put accepts a null pointer, so both results can be released without asking which
  // of them could be parsed.
  json_object_put(x);
  json_object_put(y);
  return same;
}

// Every text of the suite (y_, n_ and i_) keeps what JSON.parse made of it
// when it was kept: the error, or JSON.stringify of the value.
TEST_F(ScriptObjectTest, JsonParseKeepsTheKeptSuiteAnswers) {
  ZQObjectBase* json = JsonObject();
  ASSERT_NE(nullptr, json);
  std::vector<std::string> got;
  for (const JsonSuiteText& suite : JsonSuiteTexts(ZQ_JSON_SUITE, true)) {
    std::string answer = CallMethod(json, "parse", nullptr, {Str(suite.text.c_str())});
    JS_ResetExceptionState();
    // A text that was accepted is parsed a second time, because CallMethod gives back just a text
    // and stringify needs the value. For a refused text the error message itself is the answer.
    if (answer.rfind("SyntaxError", 0) != 0) {
      RValue value = CallFor(json, "parse", nullptr, {Str(suite.text.c_str())});
      answer = CallMethod(json, "stringify", nullptr, {value});
    }
    got.push_back(JsonSuiteAnswerLine(suite.name, answer));
  }
  const std::vector<std::string> kept = JsonSuiteAnswerFile(ZQ_JSON_SUITE "/../parse_answers.txt");
  // The sizes have to agree before the loop, which uses one index for both lists. The lines are
  // matched by position, so the suite must be read in the order in which the answers were kept.
  ASSERT_EQ(kept.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_PRED2(SameSuiteAnswer, kept[i], got[i]);
}

// ---- Array.prototype ------------------------------------------------------------------

RValue Hole() {
  RValue v;
  // An unset value is how an element store marks a hole. This differs from undefined, which is an
  // element that is present and which forEach-like methods would visit.
  RValue_InitUnset(&v);
  return v;
}

// A new Array holding the values (an unset value leaves a hole).
RValue ArrayOf(std::vector<RValue> values) {
  RValue array;
  JS_MakeArrayOfHoles(&array, uint32_t(values.size()));
  // For an empty list the store is not used, as the loop does not run, so it does not matter
  // whether an empty Array has one.
  ZQObjectBase* store = JS_InternalObject(array.pObj, 1);
  for (size_t i = 0; i < values.size(); ++i) {
    if (RValue_Kind(&values[i]) != VALUE_UNSET) JS_ElementStore_Set(store, uint32_t(i), &values[i], JS_ATTR_ALL);
    // The values are taken over from the caller and released once the store has them, the unset
    // ones included, so a caller passes new values and keeps none.
    RValue_Free(&values[i]);
  }
  return array;
}

// The function serves as a comparator and as a reducer. Because subtraction depends on the order,
// it shows the direction of a reduction: reduce over 1,2,3 gives (1 - 2) - 3 = -4, and reduceRight
// gives (3 - 2) - 1 = 0.
void Subtract(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue_MakeReal(&result, argc >= 2 ? JS_NumberOf(&args[0]) - JS_NumberOf(&args[1]) : 0);
}
void IsPositive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue_MakeBool(&result, argc > 0 && JS_NumberOf(&args[0]) > 0);
}
void Twice(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue_MakeReal(&result, argc > 0 ? 2 * JS_NumberOf(&args[0]) : 0);
}
void Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue_MakeReal(&result, argc >= 2 ? JS_NumberOf(&args[0]) + JS_NumberOf(&args[1]) : 0);
}

TEST_F(ScriptObjectTest, ArrayMethodsFollowTheirTables) {
  RValue callbacks[4] = {ObjectValue(JS_MakeNativeFunction(Subtract, 2, false)),
                         ObjectValue(JS_MakeNativeFunction(IsPositive, 1, false)),
                         ObjectValue(JS_MakeNativeFunction(Twice, 1, false)),
                         ObjectValue(JS_MakeNativeFunction(Sum, 2, false))};
  ZQObjectBase* keep = JS_NewObject();
  RValue kept = ObjectValue(keep);
  JS_SetOwn(JS.global, "kept_callbacks", &kept, JS_ATTR_ALL);
  const char* names[4] = {"subtract", "positive", "twice", "sum"};
  for (int i = 0; i < 4; ++i) JS_SetOwn(keep, names[i], &callbacks[i], JS_ATTR_ALL);
  // CallMethod releases its arguments, so the cases get copies and the four callbacks stay usable
  // until the end of the test.
  auto F = [&](int i) {
    RValue v;
    RValue_Copy(&v, &callbacks[i]);
    return v;
  };
  struct Case {
    std::vector<RValue> elements;
    const char* method;
    std::vector<RValue> args;
    std::string expected;  // the answer, then "|" and the array afterwards
  };
  // Without a comparator sort compares texts, so 10 comes before 9, and undefined goes to the end.
  // Negative positions count from the end: slice(-2, -1) of three elements covers index 1 alone,
  // and lastIndexOf from -2 starts at index 1 and finds the 1 at index 0. concat drops holes, and
  // indexOf does not convert, so "2" is not found among numbers.
  std::vector<Case> cases = {
      {{Str("a"), Hole(), Str("c")}, "join", {}, "a,c|a,<hole>,c"},
      {{Str("a"), Undefined(), Str("c")}, "join", {}, "a,,c|a,undefined,c"},
      {{Hole(), Hole(), Hole()}, "join", {}, "|<hole>,<hole>,<hole>"},
      {{Num(1), Num(2)}, "join", {Str("-")}, "1-2|1,2"},
      {{Num(1), Num(2)}, "join", {Undefined()}, "1undefined2|1,2"},
      {{Num(1), Null()}, "toString", {}, "1,|1,null"},
      {{Num(9), Num(10), Undefined(), Num(1)}, "sort", {}, "1,10,9,|1,10,9,undefined"},
      {{Str("b"), Str("a"), Str("c")}, "sort", {}, "a,b,c|a,b,c"},
      {{Num(9), Num(10), Num(1)}, "sort", {F(0)}, "1,9,10|1,9,10"},
      {{Num(1)}, "sort", {Num(3)}, "TypeError: Could not call comparison function from Array.prototype.sort|1"},
      {{Num(1), Hole(), Num(2)}, "concat", {ArrayOf({Num(3), Hole()}), Str("x"), Num(4)}, "1,2,3,x,4|1,<hole>,2"},
      {{Num(1), Num(2), Num(3)}, "push", {Num(4)}, "number 4|1,2,3,4"},
      {{Num(1)}, "push", {Num(2), Num(3)}, "number 3|1,2,3"},
      {{Num(1), Num(2)}, "pop", {}, "number 2|1"},
      {{}, "pop", {}, "undefined|"},
      {{Num(1), Num(2), Num(3)}, "shift", {}, "number 1|2,3"},
      {{Num(1), Num(2)}, "unshift", {Num(0), Str("z")}, "number 4|0,z,1,2"},
      {{Num(1), Num(2), Num(3)}, "slice", {Num(1)}, "2,3|1,2,3"},
      {{Num(1), Num(2), Num(3)}, "slice", {Num(-2), Num(-1)}, "2|1,2,3"},
      {{Num(1), Hole(), Hole()}, "slice", {Num(0)}, "1|1,<hole>,<hole>"},
      {{Hole(), Num(2), Hole()}, "slice", {}, ",2|<hole>,2,<hole>"},
      {{Num(1), Num(2), Num(3)}, "splice", {Num(1), Num(1), Str("a"), Str("b")}, "2|1,a,b,3"},
      {{Num(1), Num(2), Num(3), Num(4)}, "splice", {Num(1), Num(2)}, "2,3|1,4"},
      {{Num(1), Num(2)}, "splice", {}, "<unknown> argument 1 incorrect type (undefined) expecting a Number (ZQKI32)|1,2"},
      {{Num(1), Num(2), Num(3)}, "reverse", {}, "3,2,1|3,2,1"},
      {{Num(1), Num(2), Num(1)}, "indexOf", {Num(1), Num(1)}, "number 2|1,2,1"},
      {{Num(1), Num(2)}, "indexOf", {Str("2")}, "number -1|1,2"},
      {{Num(1), Num(2), Num(1)}, "lastIndexOf", {Num(1)}, "number 2|1,2,1"},
      {{Num(1), Num(2), Num(1)}, "lastIndexOf", {Num(1), Num(-2)}, "number 0|1,2,1"},
      {{Num(1), Num(2)}, "every", {F(1)}, "bool true|1,2"},
      {{Num(1), Num(-2)}, "every", {F(1)}, "bool false|1,-2"},
      {{}, "every", {F(1)}, "bool true|"},
      {{Num(-1), Num(2)}, "some", {F(1)}, "bool true|-1,2"},
      {{Num(-1)}, "some", {F(1)}, "bool false|-1"},
      {{Num(1), Hole(), Num(3)}, "map", {F(2)}, "2,6|1,<hole>,3"},
      {{Num(-1), Num(2), Num(3)}, "filter", {F(1)}, "2,3|-1,2,3"},
      {{Num(1), Num(2), Num(3)}, "reduce", {F(3)}, "number 6|1,2,3"},
      {{Num(1), Num(2)}, "reduce", {F(3), Num(10)}, "number 13|1,2"},
      {{Num(1), Num(2), Num(3)}, "reduce", {F(0)}, "number -4|1,2,3"},
      {{Num(1), Num(2), Num(3)}, "reduceRight", {F(0)}, "number 0|1,2,3"},
      {{Num(1)}, "forEach", {Num(1)}, "TypeError: Could not call comparison function from Array.prototype.forEach|1"},
      {{Num(1)}, "map", {}, "TypeError: Could not call comparison function from Array.prototype.map|1"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " #" + std::to_string(&c - cases.data()));
    RValue array = ArrayOf(std::move(c.elements));
    JS_SetOwn(keep, "array", &array, JS_ATTR_ALL);
    std::string answer = CallMethod(JS.arrayPrototype, c.method, array.pObj, std::move(c.args));
    // The Array is shown after the answer, which tells methods that change it in place, such as
    // sort and splice, from those that make a new one, such as slice and map.
    EXPECT_EQ(c.expected, answer + "|" + Elements(array));
    RValue_Free(&array);
  }
  // A map keeps holes as holes and the length of this.
  RValue holes = ArrayOf({Num(1), Hole()});
  RValue mapped = CallFor(JS.arrayPrototype, "map", holes.pObj, {F(2)});
  EXPECT_EQ("2,<hole>", Elements(mapped));
  // A slice ends at its last present element: trailing holes add no length.
  RValue sliced = CallFor(JS.arrayPrototype, "slice", holes.pObj, {Num(0)});
  EXPECT_EQ("1", Elements(sliced));
  RValue_Free(&sliced);
  RValue array = ArrayOf({});
  JS_SetOwn(keep, "array", &array, JS_ATTR_ALL);
  RValue arrayConstructor;
  JS_GetProperty(JS.global, &arrayConstructor, "Array");
  EXPECT_EQ("bool true", CallMethod(arrayConstructor.pObj, "isArray", nullptr, {array}));
  EXPECT_EQ("bool false", CallMethod(arrayConstructor.pObj, "isArray", nullptr, {ObjectValue(JS_NewObject())}));
  // Sorting many equal elements stays shallow; a large sort orders numbers as texts.
  std::vector<RValue> many;
  // With equal elements the comparator answers 0 for each pair, and no comparison gives the sort a
  // way to split the range evenly. A recursion that went one level deeper per element would reach
  // a depth of 100000 here.
  for (int i = 0; i < 100000; ++i) many.push_back(Num(7));
  RValue equal = ArrayOf(std::move(many));
  JS_SetOwn(keep, "equal", &equal, JS_ATTR_ALL);
  EXPECT_EQ("7,7,7", CallMethod(JS.arrayPrototype, "sort", equal.pObj, {F(0)}).substr(0, 5));
  EXPECT_EQ(100000u, JS_ArrayLength(equal.pObj));
  for (RValue* v : {&holes, &mapped, &equal}) RValue_Free(v);
  for (RValue& v : callbacks) RValue_Free(&v);
}

// Comparators for sort: each records its call as "element,pivot".
ZQObjectBase* g_sorting = nullptr;
// Both sort comparators below share this, so their calls are recorded in one form. The texts are
// copied into the line, and nothing is kept of the argument values.
void RecordCall(CInstance*, int argc, RValue* args) {
  if (argc >= 2) g_lines.push_back(TextOf(&args[0]) + "," + TextOf(&args[1]));
}
// Orders by text and appends "z" to the array being sorted, moving its cells.
void ByTextGrowing(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RecordCall(self, argc, args);
  RValue z = Str("z");
  // The index is the present length, so the element is appended and the store may have to move its
  // cells. g_sorting must point to the Array being sorted before the sort starts, as the
  // comparator has no other way to reach it.
  JS_ElementStore_Set(JS_InternalObject(g_sorting, 1), JS_ArrayLength(g_sorting), &z, JS_ATTR_ALL);
  RValue_Free(&z);
  RValue_MakeReal(&result, argc >= 2 ? TextOf(&args[0]).compare(TextOf(&args[1])) : 0);
}
// Empties the array being sorted, then reads its arguments, which must outlive the cells.
void Emptying(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue zero = Num(0);
  // The order matters: the Array is emptied first and the arguments are read after that. Arguments
  // that merely pointed into the cells would refer to released elements by then.
  JS_Put(g_sorting, &zero, "length", false);
  RecordCall(self, argc, args);
  RValue_MakeReal(&result, 0);
}

// With the growing comparator the sort of c,b,a makes two comparisons, c with b and a with b. Each
// appends a "z", and the two stay at the end without being compared, so the range to sort was
// fixed at the start. With the emptying one a single comparison is made and the result has no
// elements.
TEST_F(ScriptObjectTest, SortSurvivesAComparatorThatResizesTheArray) {
  struct Case {
    JSNativeHandler comparator;
    const char* sorted;
    const char* calls;  // element,pivot of each comparison
  } cases[] = {
      // The comparator grows the array: the sort follows its cells to their new place.
      {ByTextGrowing, "a,b,c,z,z", "c,b|a,b|"},
      // The comparator empties the array: the sort ends there.
      {Emptying, "", "c,b|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sorted);
    RValue array = ArrayOf({Str("c"), Str("b"), Str("a")});
    JS_SetOwn(JS.global, "kept_array", &array, JS_ATTR_ALL);
    // The comparators work on this pointer. It is set anew for each case, since the Array of the
    // case before has been released.
    g_sorting = array.pObj;
    g_lines.clear();
    RValue comparator = ObjectValue(JS_MakeNativeFunction(c.comparator, 2, false));
    JS_SetOwn(JS.global, "kept_comparator", &comparator, JS_ATTR_ALL);
    EXPECT_EQ(c.sorted, CallMethod(JS.arrayPrototype, "sort", array.pObj, {comparator}));
    EXPECT_EQ(c.sorted, Elements(array));
    EXPECT_EQ(c.calls, Lines());
    RValue_Free(&array);
  }
}

TEST_F(ScriptObjectTest, DefiningAnIndexSetsTheElement) {
  RValue array = ArrayOf({Num(1)});
  JS_SetOwn(JS.global, "kept_array", &array, JS_ATTR_ALL);
  // The descriptor has a value and "enumerable" and no "writable", so an element defined with it
  // is read-only. The value is released after it has been stored, which lets the callers pass a
  // new text.
  auto Descriptor = [](RValue value, bool enumerable) {
    ZQObjectBase* d = JS_NewObject();
    JS_SetOwn(d, "value", &value, JS_ATTR_ALL);
    RValue_Free(&value);
    RValue flag;
    RValue_MakeBool(&flag, enumerable);
    JS_SetOwn(d, "enumerable", &flag, JS_ATTR_ALL);
    return ObjectValue(d);
  };
  auto Keys = [&] {
    RValue keys = CallFor(JS.objectConstructor, "keys", nullptr, {array});
    std::string all = Elements(keys);
    RValue_Free(&keys);
    return all;
  };
  // Past the end: the element is written and the gap filled.
  RValue defined = CallFor(JS.objectConstructor, "defineProperty", nullptr, {array, Str("2"), Descriptor(Str("x"), true)});
  EXPECT_EQ(array.pObj, defined.pObj);
  // Index 1 was skipped over and now holds undefined, not a hole, so it counts as an element and
  // is listed by Object.keys below.
  EXPECT_EQ("1,undefined,x", Elements(array));
  EXPECT_EQ(3u, JS_ArrayLength(array.pObj));
  EXPECT_EQ("0,1,2", Keys());
  // Over an element: a read-only, non-enumerable element that a put leaves alone.
  CallFor(JS.objectConstructor, "defineProperty", nullptr, {array, Str("0"), Descriptor(Num(5), false)});
  EXPECT_EQ("1,2", Keys());
  RValue nine = Num(9), got;
  // The put answers 0 although the element is read-only, so the value is read back to see that 5
  // is still there.
  EXPECT_EQ(0, JS_Put(array.pObj, &nine, "0", false));
  JS_GetProperty(array.pObj, &got, "0");
  EXPECT_EQ("5", TextOf(&got));
  // Other names stay named properties.
  CallFor(JS.objectConstructor, "defineProperty", nullptr, {array, Str("tag"), Descriptor(Str("t"), true)});
  JS_GetProperty(array.pObj, &got, "tag");
  EXPECT_EQ("t", TextOf(&got));
  // "tag" went into the Array's properties: the elements and their count are the same as before it
  // was defined.
  EXPECT_EQ("5,undefined,x", Elements(array));

  // JS_GetElement: elements by number or text, holes absent; other objects by name.
  RValue holes = ArrayOf({Num(1), Hole(), Str("c")});
  JS_SetOwn(JS.global, "kept_holes", &holes, JS_ATTR_ALL);
  ZQObjectBase* plain = JS_NewObject();
  JS_SetOwnReal(plain, "a", 1, JS_ATTR_ALL);
  RValue object = ObjectValue(plain);
  // For an Array the answer is true in each row, even past the end and for -1, which give
  // undefined, while a hole gives an unset value. A number is cut to a whole index, so 1.7 reads
  // index 1. For a plain object the answer says whether the name exists.
  struct Case {
    const RValue* object;
    RValue key;
    bool found;
    const char* value;  // "<unset>" for none
  } cases[] = {
      {&holes, Num(0), true, "1"},           {&holes, Num(1), true, "<unset>"},   {&holes, Num(1.7), true, "<unset>"},
      {&holes, Num(9), true, "undefined"},   {&holes, Num(-1), true, "undefined"}, {&holes, Str("2"), true, "c"},
      {&holes, Undefined(), true, "undefined"}, {&object, Str("a"), true, "1"},   {&object, Str("b"), false, "<unset>"},
      {&object, Num(5), false, "<unset>"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    RValue element;
    EXPECT_EQ(c.found, JS_GetElement(c.object, &c.key, &element));
    // A hole is unset and has no text of its own, so it is given a word here, which keeps it apart
    // from an element that holds undefined.
    EXPECT_EQ(c.value, RValue_Kind(&element) == VALUE_UNSET ? std::string("<unset>") : TextOf(&element));
    RValue_Free(&c.key);
  }
  RValue_Free(&holes);
  RValue_Free(&array);
}

}  // namespace
