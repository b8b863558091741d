// The debugger's reads and writes over loopback: watches and breakpoint
// conditions (compiled expressions run on the paused game), script objects,
// and data-structure contents and their setters, each checked against the
// structures themselves.
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <map>

#include "Code/Code_Variable.h"
#include "DebugLinkFixture.h"
#include "Javascript/ObjectBase.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/Support_Data_Structures.h"

namespace {

using namespace debugtest;

// Instruction words of the machine.
constexpr uint32_t kPushGlobal = 0xC005FFFBu;  // push.v global.<operand>
// The scope sits in the low half of the word: read as a signed short, 0xFFF9 here is -7, where the
// global push above has 0xFFFB, -5.
constexpr uint32_t kPushLocal = 0xC005FFF9u;   // push.v local.<operand>
constexpr uint32_t kVariableRef = 0xA0000000u; // no index, immediate scope
constexpr uint32_t kPushString = 0xC0060000u;  // push.s <operand> (marked into push.ds)
constexpr uint32_t kConvIntVar = 0x07520000u;
constexpr uint32_t kConvBoolVar = 0x07540000u;
constexpr uint32_t kConvStringVar = 0x07560000u;
constexpr uint32_t kCompareGe = 0x15550500u;  // set.v.v ge
constexpr uint32_t kRetVar = 0x9C050000u;
// The offset counts from the branch word itself, so 0 lands on the branch again and 1 on the word
// after it. 0x7FFFFE is -2 in 23 bits: from word 2 it goes back to word 0.
constexpr uint32_t kBranch = 0xB6000000u;  // b <signed 23-bit offset in words>
// The cast to 16 bits keeps a negative value from sign-extending over the instruction bits: -1
// gives 0x840FFFFF, where a plain OR would give 0xFFFFFFFF.
inline uint32_t PushShort(int16_t v) { return 0x840F0000u | static_cast<uint16_t>(v); }

// A compiled expression as the debugger sends it.
struct Expression {
  // The words are sent with their operands unresolved. `variables`, `strings` and `marks` tell the
  // link which of them to patch before the code can run.
  std::vector<uint32_t> code;
  struct Patch {
    std::string name;
    int32_t kind;
    // Byte offset of the push instruction, not of the operand word behind it. The helpers below
    // use 0 because their push comes first.
    uint32_t offset;
  };
  std::vector<Patch> variables;
  std::vector<std::string> strings;
  // Byte offsets of operand words that index `strings`. Unlike a variable's offset, a mark names
  // the operand itself: a push at word 0 has its mark at 4.
  std::vector<uint32_t> marks;
  uint32_t codeLength = 0xFFFFFFFFu;  // the code's own unless set

  // Writes the parts in a fixed order: source text, code, variables, functions, strings, marks. A
  // part with no entries still needs its zero count, or the link would take the next part's words
  // for it.
  void AppendTo(Body* b) const {
    b->Text("source");
    uint32_t length = codeLength != 0xFFFFFFFFu ? codeLength : static_cast<uint32_t>(code.size() * 4);
    b->U32(length);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(code.data());
    // The declared length and the bytes written agree as long as `codeLength` is no larger than
    // the code. A length of 10 over three words writes 10 of the 12 bytes, so the parts that
    // follow still line up.
    b->b.insert(b->b.end(), bytes, bytes + std::min<size_t>(length, code.size() * 4));
    b->U32(static_cast<uint32_t>(variables.size()));
    for (const Patch& p : variables) b->Text(p.name).U32(1).U32(static_cast<uint32_t>(p.kind)).U32(p.offset);
    b->U32(0);  // no functions
    b->U32(static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings) b->Text(s);
    b->U32(static_cast<uint32_t>(marks.size()));
    for (uint32_t m : marks) b->U32(m);
  }
  // The same bytes on their own, for a breakpoint's condition, which is preceded by its byte
  // count, and for cutting a watch short at a chosen byte.
  std::vector<uint8_t> Bytes() const {
    Body b;
    AppendTo(&b);
    return b.b;
  }
};

Expression ReadGlobal(const char* name) {
  return Expression{{kPushGlobal, kVariableRef, kRetVar}, {{name, VARIABLE_GLOBAL, 0}}, {}, {}};
}

// local i >= limit
Expression LocalAtLeast(int16_t limit) {
  return Expression{{kPushLocal, kVariableRef, PushShort(limit), kConvIntVar, kCompareGe, kConvBoolVar, kRetVar},
                    {{"i", VARIABLE_LOCAL, 0}},
                    {},
                    {}};
}

// A value as the reply writes it: kind word, then a float64 or a text.
struct Value {
  uint32_t kind = 0;
  double number = 0;
  std::string text;
};
// Moves `at` past the value it read, so calls in a row walk through a reply. A test that ends with
// `at` equal to the reply's size has therefore accounted for every byte.
Value ReadValue(const std::vector<uint8_t>& r, size_t* at) {
  Value v;
  v.kind = Word(r, *at);
  *at += 4;
  // Bools travel as a float64 just like numbers. The mask drops any bits of the kind word outside
  // the kind itself.
  if ((v.kind & KIND_MASK) == VALUE_REAL || (v.kind & KIND_MASK) == VALUE_BOOL) {
    memcpy(&v.number, r.data() + *at, 8);
    *at += 8;
  } else if ((v.kind & KIND_MASK) == VALUE_STRING) {
    uint32_t n = Word(r, *at);
    // The count includes the closing zero: "ant" has n = 4, gives 3 characters and moves `at` by
    // 8. A count of 0 gives an empty text instead of wrapping to a huge length.
    v.text.assign(reinterpret_cast<const char*>(r.data() + *at + 4), n > 0 ? n - 1 : 0);
    *at += 4 + n;
  }
  return v;
}

// Adds to the link fixture a way to run game code with no debugger involved, so that a test can
// prepare globals before its peer connects.
class DebugCommandsTest : public DebugLinkTest {
 protected:
  // Runs a code of the game so that its globals hold values.
  void Run(const char* name) {
    RValue result;
    RValue_InitUnset(&result);
    // Runs on the calling thread with no self or other instance and no arguments, so it suits only
    // codes that need none. What matters is the globals left behind; the result is freed unread.
    VM::Exec(Code(name), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    RValue_Free(&result);
  }
};

// Watches answer their values, or "Unable to evaluate" for what cannot run,
// and the game goes on.
TEST_F(DebugCommandsTest, WatchesAnswerValuesOrUnableToEvaluate) {
  Run("globals");  // global counter = 42
  // Operand 1 at byte 4 is marked, so it picks entry 1 of the watch's own string table, "second",
  // and not a string of the game.
  Expression marked{{kPushString, 1, kConvStringVar, kRetVar}, {}, {"first", "second"}, {4}};
  Expression outside = ReadGlobal("counter");
  // The code is only 12 bytes long, so offset 40 lies well outside it.
  outside.variables[0].offset = 40;  // patches past the code
  Expression ragged = ReadGlobal("counter");
  ragged.codeLength = 10;  // not whole words
  ragged.code = {kPushGlobal, kVariableRef, kRetVar};
  struct Case {
    const char* what;
    Expression e;
    double number;
    const char* text;
  } cases[] = {
      {"a global", ReadGlobal("counter"), 42, nullptr},
      {"a string of its own table", marked, 0, "second"},
      {"a global never set", ReadGlobal("missing"), 0, "Unable to evaluate"},
      {"a name the game does not have", ReadGlobal("no_such_name"), 0, "Unable to evaluate"},
      {"a patch outside the code", outside, 0, "Unable to evaluate"},
      {"code that is not whole words", ragged, 0, "Unable to evaluate"},
      // Branches: forwards runs; to itself or back would loop for ever.
      {"a branch forwards", Expression{{kPushGlobal, kVariableRef, kBranch | 1u, kRetVar}, {{"counter", VARIABLE_GLOBAL, 0}}, {}, {}},
       42, nullptr},
      {"a branch to itself", Expression{{kBranch, kRetVar}, {}, {}, {}}, 0, "Unable to evaluate"},
      {"a branch back", Expression{{kPushGlobal, kVariableRef, kBranch | 0x7FFFFEu, kRetVar}, {{"counter", VARIABLE_GLOBAL, 0}}, {}, {}},
       0, "Unable to evaluate"},
  };
  // Captured around the whole exchange because the link's messages about refused code are checked
  // below. Watches with a plain lookup failure are judged by their answer alone.
  testing::internal::CaptureStdout();
  WithPeer([&](Peer& p) {
    Body body;
    body.U32(static_cast<uint32_t>(std::size(cases)));
    // The ids are arbitrary numbers that the link must echo. Counting up from the same start in
    // the second loop proves that the answers come in the order asked.
    uint32_t id = 100;
    for (const Case& c : cases) {
      body.U32(id++);
      c.e.AppendTo(&body);
    }
    ASSERT_TRUE(p.Send(DEBUG_WATCHES, body.b));
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ(std::size(cases), Word(r, 12));
    // The first four words of the reply end with the watch count at byte 12, so the first answer,
    // an id and then a value, starts at 16.
    size_t at = 16;
    id = 100;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(id++, Word(r, at));
      at += 4;
      Value v = ReadValue(r, &at);
      // A failed watch answers with an ordinary string value, so the "Unable to evaluate" cases
      // and the real string result go through the same check.
      if (c.text != nullptr) {
        EXPECT_EQ(VALUE_STRING, v.kind & KIND_MASK);
        EXPECT_EQ(c.text, v.text);
      } else {
        EXPECT_EQ(VALUE_REAL, v.kind & KIND_MASK);
        EXPECT_EQ(c.number, v.number);
      }
    }
    EXPECT_EQ(r.size(), at);
    // Nothing paused the game.
    ASSERT_TRUE(p.Send(DEBUG_STATUS, Body().U32(1).U32(0).b));
    ASSERT_TRUE(p.Reply(&r));
    // In a status reply the word at 12 is 1 while the game is paused and 0 while it runs.
    EXPECT_EQ(0u, Word(r, 12));
  });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("patches a variable outside its code")) << out;
  EXPECT_NE(std::string::npos, out.find("branches backwards")) << out;
  // Code that fails in a watch must not leave the game itself in an error state.
  EXPECT_FALSE(g_Error.occurred);
}

// A watch whose parts reach past the packet drops the connection.
TEST_F(DebugCommandsTest, AWatchLongerThanItsPacketDropsTheConnection) {
  // These bytes number 67: 11 for "source", 4 for the length, 12 of code, 4 for the variable
  // count, 24 for the one patch, and 4 each for the function, string and mark counts.
  std::vector<uint8_t> e = ReadGlobal("counter").Bytes();
  struct Case {
    const char* what;
    size_t keep;
  } cases[] = {{"cut in its code", 20}, {"cut in its patches", e.size() - 12}, {"cut in its marks", e.size() - 2}};
  // Keeping 20 bytes leaves 5 of the 12 code bytes. Keeping 55 ends right behind the patch,
  // without the last three counts. Keeping 65 leaves half of the mark count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    WithPeer([&](Peer& p) {
      Body body;
      // One watch with id 7. `Send` takes the packet's size from the shortened body, so the packet
      // itself arrives complete and only the expression inside it claims more than is there.
      body.U32(1).U32(7);
      body.b.insert(body.b.end(), e.begin(), e.begin() + static_cast<long>(c.keep));
      ASSERT_TRUE(p.Send(DEBUG_WATCHES, body.b));
      // Only an orderly close passes: a link that merely stays silent makes the read time out with
      // -1, which is not 0.
      EXPECT_TRUE(p.Closed());
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("closing the connection")) << out;
  }
}

// A conditional breakpoint stops only once its condition holds: with
// "i >= 500" the loop stops first at i = 500 (a watch of i reads 500), with
// "i >= 5000" it never stops; either way the code ends with its sum.
TEST_F(DebugCommandsTest, AConditionalBreakpointStopsOnlyWhenItsConditionHolds) {
  // The request below writes a condition by hand, and that field belongs only to the newer game
  // data, as `Breakpoint` in the fixture shows.
  ASSERT_TRUE(g_Header.version2);
  CCode* loop = Code("sum_loop");
  ASSERT_NE(nullptr, loop);
  std::vector<int32_t> starts;
  // Collects the byte offsets at which instructions begin. Operands vary in size, so an offset
  // chosen without this walk could fall inside an operand, where no instruction starts.
  for (int32_t o = 0; o < loop->code->size && starts.size() < 8;) {
    starts.push_back(o);
    uint32_t w = loop->code->code[o >> 2];
    // An instruction is one word, followed by an operand only when the flag is set. An 8-byte
    // operand, for example, would move `o` by 12.
    o += 4 + ((w & INSTR_OPERAND) ? Code_GetOperandSize(int(Instr_Type1(w))) : 0);
  }
  ASSERT_GE(starts.size(), 8u);
  // A breakpoint address is the code's handle plus the byte offset of an instruction.
  uint64_t address = Debug_CodeHandle(loop->code) + uint64_t(starts[6]);

  for (int16_t limit : {int16_t(500), int16_t(5000)}) {
    SCOPED_TRACE(limit);
    std::vector<uint8_t> condition = LocalAtLeast(limit).Bytes();
    // These are shared by the two threads. `set` comes from the debugger once the breakpoint is in
    // place. `done` comes from the main thread when the code has ended, the reverse of the
    // fixture's `StartPeer`, where the peer sets it.
    std::atomic<bool> set{false}, done{false};
    std::atomic<int> stops{0};
    // Starts at -1 so that a watch never read cannot pass for one that read 500.
    std::atomic<double> watched{-1};
    testing::internal::CaptureStdout();
    std::thread debugger([&] {
      Peer p;
      if (!p.Connect(port_)) {
        ADD_FAILURE() << "no connection";
        done = true;
        return;
      }
      std::vector<uint8_t> r;
      Body bp;
      // One entry: address, enabled, then the condition's size in bytes, with the condition itself
      // behind it.
      bp.U32(1).U64(address).U32(1).U32(static_cast<uint32_t>(condition.size()));
      bp.b.insert(bp.b.end(), condition.begin(), condition.end());
      p.Send(DEBUG_BREAKPOINTS, bp.b);
      // Setting breakpoints brings no reply, so this request serves as a barrier: requests are
      // handled in the order sent, and once its reply is here the breakpoint has been taken in.
      p.Send(DEBUG_ALIVE, {});
      p.Reply(&r);
      set = true;
      // Polls until paused or until the main thread says the code ended.
      for (int i = 0; i < 2000 && !done; ++i) {
        if (!p.Send(DEBUG_STATUS, Body().U32(i).U32(0).b) || !p.Reply(&r)) break;
        if (Word(r, 12) == 1) {
          ++stops;
          Expression readI{{kPushLocal, kVariableRef, kRetVar}, {{"i", VARIABLE_LOCAL, 0}}, {}, {}};
          Body w2;
          w2.U32(1).U32(2);
          readI.AppendTo(&w2);
          p.Send(DEBUG_WATCHES, w2.b);
          p.Reply(&r);
          // Skips the 16 bytes that end with the count, and the 4 bytes of the watch's id.
          size_t at = 20;
          watched = ReadValue(r, &at).number;
          // The breakpoint is switched off before the resume because i >= 500 also holds at 501
          // and after; left on, it would stop the loop again and `stops` would pass 1. Neither
          // request is answered, so no reply is read here.
          p.Send(DEBUG_BREAKPOINTS, Body().U32(1).Breakpoint(address, 0).b);
          p.Send(DEBUG_RESUME, {});
        }
        usleep(2000);
      }
      // A last round trip after polling ends, answered by the main thread's ticks after the code
      // has finished. The peer leaves only after that.
      p.Send(DEBUG_ALIVE, {});
      p.Reply(&r);
    });
    // The link is served only by ticks on this thread, so the debugger can neither connect nor set
    // its breakpoint unless this loop runs. The code must not start before `set`, or it could pass
    // i = 500 unwatched.
    for (int i = 0; i < 5000 && !set; ++i) {
      Debug_Tick();
      usleep(500);
    }
    ASSERT_TRUE(set);
    EXPECT_EQ(1, Breakpoint_Count());
    RValue result;
    RValue_InitUnset(&result);
    // While the code is stopped at the breakpoint this call does not return. The debugger's watch
    // and resume are served from inside it.
    VM::Exec(loop, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    done = true;
    // Keeps answering after the code has ended. Without these ticks the debugger would sit in a
    // blocking read and the join below would wait for its time-out.
    for (int i = 0; i < 200; ++i) {
      Debug_Tick();
      usleep(500);
    }
    debugger.join();
    // The peer closed its socket when its thread ended. The link must notice that before the
    // second limit connects a new peer.
    for (int i = 0; i < 50 && Debug_IsConnected(); ++i) {
      Debug_Tick();
      usleep(1000);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(limit == 500 ? 1 : 0, stops.load()) << out;
    if (limit == 500) {
      EXPECT_EQ(500.0, watched.load());
    }
    // 500500 is the sum of 1 to 1000, so i stays far below 5000 in the second pass. Stopping and
    // resuming must not change the sum either.
    EXPECT_EQ(500500.0, result.val);
  }
}

// Script objects: a handle from an earlier reply answers the object's
// properties; a handle never given out, or one given out for an array,
// answers 0.
TEST_F(DebugCommandsTest, ScriptObjectsAnswerOnlyForTheirHandles) {
  ZQObjectBase* object = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  ZQObjectBase::AddPropertyReal(object, "speed", 2.5, 0);
  ZQObjectBase::AddPropertyString(object, "label", "ant", 0);
  uint64_t handle = Debug_HandleOf(object, DEBUG_HANDLE_OBJECT);
  // Any address will do here, so the local variable's own is used. What counts is that the handle
  // is real but was given out for an array.
  uint64_t arrayHandle = Debug_HandleOf(&handle, DEBUG_HANDLE_ARRAY);
  g_DebuggerPause = true;  // handles hold while paused
  WithPeer([&](Peer& p) {
    ASSERT_TRUE(
        p.Send(DEBUG_SCRIPT_OBJECTS, Body().U32(4).U64(handle).U64(arrayHandle).U64(0x7F0012345678ull).U64(0).b));
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ(4u, Word(r, 12));
    EXPECT_EQ(handle, Word64(r, 16));
    // After the echoed handle at 16 comes 1 for a known object, then the property count at 28 and
    // the properties from 32, each a name and a value.
    EXPECT_EQ(1u, Word(r, 24));
    ASSERT_EQ(2u, Word(r, 28));
    size_t at = 32;
    // Collected by name, so the order in which the link lists the properties does not matter.
    std::map<std::string, Value> properties;
    for (int i = 0; i < 2; ++i) {
      uint32_t n = Word(r, at);
      std::string name(reinterpret_cast<const char*>(r.data() + at + 4), n - 1);
      at += 4 + n;
      properties[name] = ReadValue(r, &at);
    }
    EXPECT_EQ(2.5, properties["speed"].number);
    EXPECT_EQ("ant", properties["label"].text);
    // A refused handle takes 12 bytes: the handle echoed and a 0, with no property count behind
    // it.
    for (uint64_t refused : {arrayHandle, uint64_t(0x7F0012345678ull), uint64_t(0)}) {
      EXPECT_EQ(refused, Word64(r, at));
      EXPECT_EQ(0u, Word(r, at + 8));
      at += 12;
    }
    EXPECT_EQ(r.size(), at);
  });
  g_DebuggerPause = false;
  // Forgotten before the object is freed, so that no handle is left naming memory that is gone.
  Debug_ForgetHandles();
  ZQObjectBase::Free(object, false);
}

// A script object's properties as the game's own for-in loop sees them: its
// enumerable ones and its prototype's, never the hidden or internal ones.
// Reading them leaves the object's own references as they were.
TEST_F(DebugCommandsTest, AScriptObjectShowsWhatAForInLoopSees) {
  ZQObjectBase* base = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  JS_SetupObject(base, "Object", nullptr);
  JS_SetOwnReal(base, "inherited", 7.0, JS_ATTR_ALL);
  ZQObjectBase* object = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  // `base` becomes the prototype, which is how "inherited" can show up on `object` without being
  // its own.
  JS_SetupObject(object, "Object", base);
  JS_SetOwnReal(object, "shown", 1.5, JS_ATTR_ALL);
  JS_SetOwnReal(object, "hidden", 2.5, JS_ATTR_METHOD);  // not enumerable
  // Its attributes make it enumerable, so only the double brackets of its name can keep it out of
  // the answer.
  JS_SetOwnString(object, "[[Secret]]", "x", JS_ATTR_ALL);
  JS_SetOwnString(object, "label", "ant", JS_ATTR_ALL);
  RValue label;
  JS_DefaultGetOwnProperty(object, &label, "label");
  ASSERT_EQ(VALUE_STRING, RValue_Kind(&label));
  // Taken after the lookup above, so any reference held by `label` is already in the figure and
  // only the link's reading could change it.
  const int32_t references = label.pRefString->refcount;
  uint64_t handle = Debug_HandleOf(object, DEBUG_HANDLE_OBJECT);
  g_DebuggerPause = true;  // handles hold while paused
  std::map<std::string, Value> properties;
  WithPeer([&](Peer& p) {
    ASSERT_TRUE(p.Send(DEBUG_SCRIPT_OBJECTS, Body().U32(1).U64(handle).b));
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Reply(&r));
    ASSERT_EQ(1u, Word(r, 24));
    uint32_t count = Word(r, 28);
    size_t at = 32;
    // The test on `at` ends the walk if the count claims more properties than the reply holds.
    for (uint32_t i = 0; i < count && at < r.size(); ++i) {
      uint32_t n = Word(r, at);
      std::string name(reinterpret_cast<const char*>(r.data() + at + 4), n > 0 ? n - 1 : 0);
      at += 4 + n;
      properties[name] = ReadValue(r, &at);
    }
    EXPECT_EQ(r.size(), at);
  });
  // The map is sorted by name, so the expected list is alphabetical and not in the order the
  // properties were added.
  std::vector<std::string> names;
  for (const auto& [name, value] : properties) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"inherited", "label", "shown"}), names);
  EXPECT_EQ(1.5, properties["shown"].number);
  EXPECT_EQ("ant", properties["label"].text);
  EXPECT_EQ(references, label.pRefString->refcount);
  g_DebuggerPause = false;
  Debug_ForgetHandles();
  // The object goes first because it refers to `base` as its prototype.
  ZQObjectBase::Free(object, false);
  ZQObjectBase::Free(base, false);
}

// Data-structure contents and setters, kind by kind, with the ranges the
// debugger asks for and positions inside and outside each structure.
TEST_F(DebugCommandsTest, DataStructuresReadAndWriteBack) {
  RValue v;
  RValue_InitUnset(&v);
  int32_t list = DS_NewList();
  // Each entry equals its own index, so the expected numbers of a read follow from its start
  // alone.
  for (int i = 0; i < 60; ++i) {
    RValue_MakeReal(&v, i);
    g_DSLists.Get(list)->Add(&v);
  }
  int32_t stackIndex = g_DSStacks.Alloc();
  // `Alloc` gives only a slot number here. The structure itself is created and put into the slot
  // by hand.
  g_DSStacks.slots[stackIndex] = new CDS_Stack;
  int32_t queueIndex = g_DSQueues.Alloc();
  g_DSQueues.slots[queueIndex] = new CDS_Queue;
  int32_t priorityIndex = g_DSPriorities.Alloc();
  g_DSPriorities.slots[priorityIndex] = new CDS_Priority;
  for (int i = 0; i < 3; ++i) {
    RValue_MakeReal(&v, 10 + i);
    g_DSStacks.slots[stackIndex]->Push(&v);
    g_DSQueues.slots[queueIndex]->Enqueue(&v);
    RValue p;
    RValue_MakeReal(&p, 100 + i);
    g_DSPriorities.slots[priorityIndex]->Add(&v, &p);
  }
  int32_t map = DS_NewMap(256);
  RValue key;
  RValue_InitUnset(&key);
  RValue_SetString(&key, "seeds");
  RValue_MakeReal(&v, 7);
  DSMap_Get(map)->Add(&key, &v);
  int32_t grid = DSGrid_Create(3, 2);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) {
      // The tens digit is the column and the units digit the row: cell (2,1) holds 21.
      RValue_MakeReal(&v, x * 10 + y);
      g_DSGrids.Get(grid)->ApplyAt(x, y, &v, DS_GRID_SET);
    }

  // For a grid the first three numbers are width, height and columns written. For a list only size
  // and count are given: from 5, 55 entries remain and 50 are sent. An empty `expect` means that
  // the structure does not exist.
  struct Read {
    const char* what;
    uint32_t kind;
    int32_t index, start;
    std::vector<double> expect;  // size, count, then the numbers written (keys as NaN-free 0)
  } reads[] = {
      {"list from 5: 50 at most", DEBUG_DS_LIST, list, 5, {60, 50}},
      {"list whole (start -1) over 50 entries: none", DEBUG_DS_LIST, list, -1, {60, 0}},
      {"list past its end", DEBUG_DS_LIST, list, 70, {60, 0}},
      {"stack from the top", DEBUG_DS_STACK, stackIndex, 0, {3, 3, 12, 11, 10}},
      {"stack one below the top", DEBUG_DS_STACK, stackIndex, 1, {3, 2, 11, 10}},
      {"queue from the head", DEBUG_DS_QUEUE, queueIndex, -1, {3, 3, 10, 11, 12}},
      {"priority values and priorities", DEBUG_DS_PRIORITY, priorityIndex, 2, {3, 1, 12, 102}},
      {"grid column 1", DEBUG_DS_GRID, grid, 1, {3, 2, 1, 10, 11}},
      {"grid whole", DEBUG_DS_GRID, grid, -1, {3, 2, 3, 0, 1, 10, 11, 20, 21}},
      {"grid column past its width", DEBUG_DS_GRID, grid, 3, {3, 2, 0}},
      {"a list that does not live", DEBUG_DS_LIST, 999, 0, {}},
      {"a stack index of a list", DEBUG_DS_STACK, 999, 0, {}},
      {"a negative index", DEBUG_DS_MAP, -4, 0, {}},
  };
  // `i` counts from the top for a stack and from the head for a queue. `j` matters only to a grid,
  // as the row. `text` chooses between writing "written" and `number`, and `ok` is the answer
  // expected.
  struct Write {
    const char* what;
    uint32_t kind;
    int32_t index, i, j;
    bool text;
    double number;
    uint32_t ok;
  } writes[] = {
      {"list entry 59", DEBUG_DS_LIST, list, 59, 0, false, -1, 1},
      {"list entry 60", DEBUG_DS_LIST, list, 60, 0, false, -1, 0},
      {"list entry -1", DEBUG_DS_LIST, list, -1, 0, false, -1, 0},
      {"stack top", DEBUG_DS_STACK, stackIndex, 0, 0, false, 99, 1},
      {"stack below its bottom", DEBUG_DS_STACK, stackIndex, 3, 0, false, 99, 0},
      {"queue head", DEBUG_DS_QUEUE, queueIndex, 0, 0, true, 0, 1},
      {"priority entry 1", DEBUG_DS_PRIORITY, priorityIndex, 1, 0, false, 55, 1},
      {"map entry 0", DEBUG_DS_MAP, map, 0, 0, true, 0, 1},
      {"map entry 1", DEBUG_DS_MAP, map, 1, 0, true, 0, 0},
      {"grid cell 2,1", DEBUG_DS_GRID, grid, 2, 1, false, 77, 1},
      {"grid cell 3,0", DEBUG_DS_GRID, grid, 3, 0, false, 77, 0},
      {"grid cell 0,2", DEBUG_DS_GRID, grid, 0, 2, false, 77, 0},
      {"a structure that does not live", DEBUG_DS_QUEUE, 999, 0, 0, false, 1, 0},
      {"a kind that does not exist", 9, list, 0, 0, false, 1, 0},
  };

  WithPeer([&](Peer& p) {
    Body body;
    body.U32(static_cast<uint32_t>(std::size(reads)));
    for (const Read& c : reads) body.U32(c.kind).U32(static_cast<uint32_t>(c.index)).U32(static_cast<uint32_t>(c.start));
    ASSERT_TRUE(p.Send(DEBUG_DS_CONTENTS, body.b));
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ(std::size(reads), Word(r, 12));
    size_t at = 16;
    for (const Read& c : reads) {
      SCOPED_TRACE(c.what);
      // Kind and index come back as sent, but a negative start comes back as 0: asking for -1 is
      // answered with 0.
      EXPECT_EQ((Words{c.kind, static_cast<uint32_t>(c.index), static_cast<uint32_t>(c.start < 0 ? 0 : c.start)}),
                (Words{Word(r, at), Word(r, at + 4), Word(r, at + 8)}));
      at += 12;
      if (c.expect.empty()) {
        // Stands where the size would be, and nothing follows it for this entry.
        EXPECT_EQ(0xFFFFFFFFu, Word(r, at));
        at += 4;
        continue;
      }
      EXPECT_EQ(uint32_t(c.expect[0]), Word(r, at));
      EXPECT_EQ(uint32_t(c.expect[1]), Word(r, at + 4));
      at += 8;
      // Index in `expect` of the first value, behind the size and count, or behind three numbers
      // for a grid.
      size_t next = 2;
      if (c.kind == DEBUG_DS_GRID) {
        EXPECT_EQ(uint32_t(c.expect[2]), Word(r, at));
        at += 4;
        next = 3;
      }
      if (c.kind == DEBUG_DS_LIST) {
        // From start 5 with a count of 50 this expects 5 to 54. With a count of 0 it reads
        // nothing, so the negative start does no harm.
        for (uint32_t k = 0; k < uint32_t(c.expect[1]); ++k) EXPECT_EQ(double(c.start + int32_t(k)), ReadValue(r, &at).number);
        continue;
      }
      for (size_t k = next; k < c.expect.size(); ++k) {
        // Values and priorities alternate. A value has its kind word, while a priority is a bare
        // float64, so `ReadValue` would misread it and lose its place.
        if (c.kind == DEBUG_DS_PRIORITY && (k - next) % 2 == 1) {
          double priority;
          memcpy(&priority, r.data() + at, 8);
          at += 8;
          EXPECT_EQ(c.expect[k], priority);
        } else {
          EXPECT_EQ(c.expect[k], ReadValue(r, &at).number);
        }
      }
    }
    EXPECT_EQ(r.size(), at);

    // The writes come after all the reads were checked, one request each, so none of them can
    // disturb the numbers expected above.
    for (const Write& c : writes) {
      SCOPED_TRACE(c.what);
      Body w;
      w.U32(c.kind).U32(static_cast<uint32_t>(c.index)).U32(static_cast<uint32_t>(c.i)).U32(static_cast<uint32_t>(c.j));
      if (c.text) {
        w.U32(1).Text("written");
      } else {
        w.U32(0).F64(c.number);
      }
      ASSERT_TRUE(p.Send(DEBUG_DS_SET, w.b));
      ASSERT_TRUE(p.Reply(&r));
      // Accepted or refused, the reply has the same 16 bytes, and only its last word differs.
      EXPECT_EQ(16u, r.size());
      EXPECT_EQ(c.ok, Word(r, 12));
    }
  });
  // What was written is in the structures; what was refused changed nothing.
  EXPECT_EQ(-1.0, g_DSLists.Get(list)->items[59].val);
  // The refused write to entry 60 must not have appended to the list.
  EXPECT_EQ(60, g_DSLists.Get(list)->count);
  // The top of a stack of three is `items[2]`, since the bottom is kept at 0. Writing at position
  // 0 from the top therefore lands here.
  EXPECT_EQ(99.0, g_DSStacks.slots[stackIndex]->items[2].val);
  EXPECT_EQ(10.0, g_DSStacks.slots[stackIndex]->items[0].val);
  EXPECT_STREQ("written", RValue_StringText(&g_DSQueues.slots[queueIndex]->items[0]));
  EXPECT_EQ(55.0, g_DSPriorities.slots[priorityIndex]->values[1].val);
  // Setting a priority entry replaces its value, 11 by 55, and leaves its priority as it was.
  EXPECT_EQ(101.0, g_DSPriorities.slots[priorityIndex]->priorities[1].val);
  // Found under the original key "seeds", so the write replaced the value and not the key.
  EXPECT_STREQ("written", RValue_StringText(&DSMap_Get(map)->Find(&key)->value));
  EXPECT_EQ(77.0, g_DSGrids.Get(grid)->Cell(2, 1)->val);
  RValue_Free(&key);
  // The structures live in global tables and not in this function, so they have to be destroyed
  // explicitly.
  DS_DestroyAll();
}

}  // namespace
