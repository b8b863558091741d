// The script callback queue, filled from several threads and drained by
// running a tool-made game's bytecode scripts in the virtual machine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Code/CodeTestSupport.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Game.h"
#include "Function/Zarq_Callbacks.h"
#include "Javascript/Value_Convert.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "Support/Support_Data_Structures.h"

namespace {

using codetest::CodeTest;

// Exercises the queue end to end: ScriptCallbacks_Queue stores a script index with its arguments,
// ScriptCallbacks_Process later runs the scripts, and these call the native handlers registered
// here. Record appends what it receives to the global g_calls, which the test bodies then inspect.
// That vector has no lock: the worker threads only queue, and the thread that drains does the
// appending. The fixture loads the game anew for each test.
struct Call {
  std::string first;
  double second;
  std::string kinds;
};
std::vector<Call> g_calls;

// A missing or non-string first argument leaves first empty, and fewer than two arguments leave
// second at 0. A space follows each kind name, so a string and a number give "string number " with
// the trailing space the tests expect.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  Call call{"", 0, ""};
  if (argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING) call.first = RValue_StringText(&args[0]);
  if (argc > 1) call.second = RValue_ToReal(&args[1]);
  for (int i = 0; i < argc; ++i) call.kinds += std::string(RValue_KindName(&args[i])) + " ";
  g_calls.push_back(call);
  RValue_MakeReal(&result, 0);
}

// From inside a callback: one more call, which runs in the same drain.
void Requeue(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue args[2];
  args[0].flags = 0;
  RValue_InitString(&args[0], "nested");
  RValue_MakeReal(&args[1], 9);
  ScriptCallbacks_Queue(Script_Find("scr_record"), 2, args);
  RValue_Free(&args[0]);
  RValue_MakeReal(&result, 0);
}

class ScriptCallbacksTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    GameData_Free();
    Function_Clear();
    Function_Add("cb_record", Record, -1, 0);
    Function_Add("cb_requeue", Requeue, 0, 0);
    Code_Variable_FreeAll();
    Variable_BuiltIn_Init();
    Variable_Game_Bind();
    VM_Init();
    std::ifstream in(std::string(ZQ_CALLBACK_GAME), std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(image_.empty());
    testing::internal::CaptureStdout();
    // The chain stops at the first step that fails. Stdout is captured around it, so the loader's
    // log is shown only when loading fails.
    const bool loaded = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
                        LoadGameData(image_.data(), uint32_t(image_.size())) && Script_Prepare();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << GameData_LastError() << log;
    record_ = Script_Find("scr_record");
    ASSERT_GE(record_, 0);
    // g_calls outlives the fixture, so calls from the previous test, including those drained in
    // its TearDown, are dropped here.
    g_calls.clear();
  }
  void TearDown() override {
    // Leftover calls run first, while the scripts and the queue still exist; the lines below then
    // destroy both.
    ScriptCallbacks_Process();
    DS_DestroyAll();
    Script_Free();
    GameData_Free();
    Code_Variable_FreeAll();
    CodeTest::TearDown();
  }
  // Worker threads call this too: it works on its own locals and only reads record_, which SetUp
  // has already set.
  void QueueRecord(const char* text, double number) {
    RValue args[2];
    args[0].flags = 0;
    RValue_InitString(&args[0], text);
    RValue_MakeReal(&args[1], number);
    ScriptCallbacks_Queue(record_, 2, args);
    RValue_Free(&args[0]);
  }
  std::vector<uint8_t> image_;
  int32_t record_ = -1;
};

TEST_F(ScriptCallbacksTest, NothingQueuedMakesNoQueue) {
  const int32_t before = DSQueue_CountLive();
  ScriptCallbacks_Process();
  EXPECT_EQ(before, DSQueue_CountLive());
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ScriptCallbacksTest, CallsFromFourThreadsRunWholeAndInEachThreadsOrder) {
  constexpr int kThreads = 4, kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      const std::string name = "thread" + std::to_string(t);
      for (int i = 0; i < kEach; ++i) QueueRecord(name.c_str(), i);
    });
  for (std::thread& t : threads) t.join();
  // Each two-argument call counts as four pending entries, not one: 4 threads * 250 calls * 4 =
  // 4000.
  EXPECT_EQ(kThreads * kEach * 4, ScriptCallbacks_Pending());
  EXPECT_TRUE(g_calls.empty()) << "nothing runs before the frame drains the queue";
  ScriptCallbacks_Process();
  ASSERT_EQ(static_cast<size_t>(kThreads * kEach), g_calls.size());
  std::map<std::string, int> next;
  for (const Call& call : g_calls) {
    EXPECT_EQ("string number undefined undefined ", call.kinds);
    // A new name starts at 0 through operator[]. If call 5 were lost, 6 would meet an expected 5
    // and fail once, then the count would go on from 7.
    EXPECT_EQ(next[call.first], call.second) << call.first;
    next[call.first] = static_cast<int>(call.second) + 1;
  }
  EXPECT_EQ(static_cast<size_t>(kThreads), next.size());
  EXPECT_EQ(0, ScriptCallbacks_Pending());
}

TEST_F(ScriptCallbacksTest, ArgumentsKeepTheirKinds) {
  RValue args[4];
  args[0].flags = 0;
  RValue_InitString(&args[0], "a");
  RValue_MakeReal(&args[1], 2);
  RValue_MakeInt64(&args[2], int64_t{1} << 40);
  RValue_MakeBool(&args[3], true);
  ScriptCallbacks_Queue(record_, 4, args);
  // Freed before the drain, so finding "a" below shows that the queue does not depend on the
  // caller's value once the call has returned.
  RValue_Free(&args[0]);
  ScriptCallbacks_Process();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ("a", g_calls[0].first);
  EXPECT_EQ(2, g_calls[0].second);
  RValue int64Value, boolValue;
  RValue_MakeInt64(&int64Value, 1);
  RValue_MakeBool(&boolValue, true);
  EXPECT_EQ(std::string("string number ") + RValue_KindName(&int64Value) + " " + RValue_KindName(&boolValue) + " ",
            g_calls[0].kinds);
}

TEST_F(ScriptCallbacksTest, ACallbackQueuingAnotherRunsItInTheSameDrain) {
  ScriptCallbacks_Queue(Script_Find("scr_requeue"), 0, nullptr);
  QueueRecord("after", 1);
  // The queue holds scr_requeue, then "after"; running the first adds "nested" behind "after".
  // Requeue records nothing itself, which leaves two entries in that order.
  ScriptCallbacks_Process();
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ("after", g_calls[0].first);
  EXPECT_EQ("nested", g_calls[1].first);
  EXPECT_EQ(9, g_calls[1].second);
}

TEST_F(ScriptCallbacksTest, BadCallsAreDroppedOrReported) {
  ScriptCallbacks_Queue(-1, 0, nullptr);  // refused: nothing queued
  EXPECT_EQ(0, ScriptCallbacks_Pending());
  ScriptCallbacks_Queue(99, 0, nullptr);  // no such script: reported, the queue goes on
  QueueRecord("still", 3);
  ScriptCallbacks_Process();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ("still", g_calls[0].first);
  const std::string report = g_Error.last != nullptr && g_Error.last->text != nullptr ? g_Error.last->text : "";
  EXPECT_NE(std::string::npos, report.find("there is no script 99")) << report;
  // A game end destroys every structure: the next call makes a new queue.
  DS_DestroyAll();
  // record_ is still valid, since only data structures were destroyed. g_calls was not cleared, so
  // this call becomes the second entry.
  QueueRecord("again", 4);
  ScriptCallbacks_Process();
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ("again", g_calls[1].first);
}

}  // namespace
