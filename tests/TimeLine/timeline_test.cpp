// Timelines loaded from a fixture game through the real reader, their moments
// run as compiled functions, and the table and moment operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../Object/ObjectTestSupport.h"
#include "Code/Variable_GameLinks.h"
#include "TimeLine/TimeLine.h"

namespace {

using objecttest::ReadFixture;

// Filled by the functions below as they run, so its order is the order of the calls.
std::vector<std::string> g_ran;

void RanWalk10(CInstance*, CInstance*) { g_ran.emplace_back("walk10"); }
void RanWalk20(CInstance*, CInstance*) { g_ran.emplace_back("walk20"); }
void RanWalk30(CInstance*, CInstance*) { g_ran.emplace_back("walk30"); }
void RanOnce(CInstance*, CInstance*) { g_ran.emplace_back("once"); }

// The timeline, code and variable tables are shared by the whole process, so both SetUp and
// TearDown empty them. Tests that need the fixture game call Load themselves; the others build
// timelines by hand.
class TimeLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeLine_RegisterServices();
    GameData_Free();
    TimeLine_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    g_Error.headless = true;
    g_ran.clear();
  }
  void TearDown() override {
    TimeLine_FreeAll();
    GameData_Free();
    Code_Variable_FreeAll();
    // Put back so that compiled mode does not carry over into the next test.
    CompiledMode = false;
    Error_Reset();
    g_Error.headless = false;
  }

  // Links the compiled table before reading the image, so the functions are there for the loaded
  // code to be matched with. What the loader prints is kept in output_, which the tests show when
  // loading fails.
  bool Load() {
    // Static, as are the tables below, because the linked game is given pointers to them and its
    // functions run after Load has returned.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    static const CompiledCodeEntry table[] = {
        {"tsl_Timeline_tlWalk_10", reinterpret_cast<void*>(&RanWalk10)},
        {"tsl_Timeline_tlWalk_20", reinterpret_cast<void*>(&RanWalk20)},
        {"tsl_Timeline_tlWalk_30", reinterpret_cast<void*>(&RanWalk30)},
        {"tsl_Timeline_tlOnce_0", reinterpret_cast<void*>(&RanOnce)},
    };
    // The 4 is the number of entries in table and has to change with it.
    CompiledGameInfo info{nullptr, 0, 0, 0, 4, noVariables, noFunctions, table, nullptr};
    Code_Link_SetCompiledGame(info);
    image_ = ReadFixture("timeline_game.unx");
    testing::internal::CaptureStdout();
    // LoadGameData runs only when the first pass has accepted the image.
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }

  // A timeline with script moments at the given times (script = time + 1).
  static CTimeLine* WithScripts(std::initializer_list<int32_t> times) {
    // The table owns the new timeline, so callers must not delete the pointer.
    CTimeLine* timeline = TimeLine_Get(TimeLine_Add());
    for (int32_t t : times) timeline->InsertScriptMoment(t, t + 1);
    return timeline;
  }
  // Lists (time, script) pairs in stored order, so comparing the result checks the sorting too.
  static std::vector<std::pair<int32_t, int32_t>> Moments(const CTimeLine* timeline) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < timeline->GetCount(); ++i) out.emplace_back(timeline->GetTime(i), timeline->GetScript(i));
    return out;
  }

  // Lives as long as the fixture, and so outlasts the frees in TearDown; the loader gets a pointer
  // to these bytes.
  std::vector<uint8_t> image_;
  std::string output_;
};

TEST_F(TimeLineTest, LoadsTheTableWithItsEmptySlotAndNames) {
  ASSERT_TRUE(Load()) << output_;
  // The count includes the empty slot 1, so there are three slots but two live timelines.
  EXPECT_EQ(3, TimeLine_GetCount());
  EXPECT_EQ(2, TimeLine_CountLive());
  EXPECT_TRUE(TimeLine_Exists(0));
  EXPECT_FALSE(TimeLine_Exists(1));
  EXPECT_TRUE(TimeLine_Exists(2));
  EXPECT_EQ(nullptr, TimeLine_Get(1));
  EXPECT_STREQ("tlWalk", TimeLine_GetName(0));
  EXPECT_STREQ("tlOnce", TimeLine_GetName(2));
  // The empty slot, the index just past the end and a negative one all give the same placeholder
  // name.
  for (int32_t bad : {1, 3, -1}) EXPECT_STREQ("<undefined>", TimeLine_GetName(bad)) << bad;
  EXPECT_EQ(2, TimeLine_Find("tlOnce"));
  // Names are matched with regard to case.
  EXPECT_EQ(-1, TimeLine_Find("tlonce"));
  // The same lookups again, through the function tables other code uses instead of calling the
  // timeline functions directly.
  EXPECT_EQ(0, GameLinks().findResource[GAME_RESOURCE_TIMELINE]("tlWalk"));
  EXPECT_STREQ("tlOnce", Code_Services().timelineName(2));
}

TEST_F(TimeLineTest, MomentsRunTheirCompiledCodeInTimeOrder) {
  ASSERT_TRUE(Load()) << output_;
  CTimeLine* walk = TimeLine_Get(0);
  ASSERT_NE(nullptr, walk);
  ASSERT_EQ(3, walk->GetCount());
  auto* self = new CInstance(0.0f, 0.0f, INSTANCE_ID_FIRST + 1, 0, true);
  for (int32_t i = 0; i < walk->GetCount(); ++i) {
    EXPECT_EQ(10 * (i + 1), walk->GetTime(i));
    // A moment loaded with an event has no script, which shows as -1.
    EXPECT_EQ(-1, walk->GetScript(i));
    CEvent* event = walk->GetEvent(i);
    ASSERT_NE(nullptr, event);
    ASSERT_NE(nullptr, event->code);
    RValue result{};
    EXPECT_TRUE(ExecuteCode(self, self, event->code, &result, 0));
  }
  delete self;
  EXPECT_EQ((std::vector<std::string>{"walk10", "walk20", "walk30"}), g_ran);
  // Positions outside the list give null or 0 instead of reading past it.
  EXPECT_EQ(nullptr, walk->GetEvent(3));
  EXPECT_EQ(0, walk->GetTime(-1));

  // Preparation leaves the current event at the last moment of the last timeline.
  EXPECT_TRUE(TimeLine_Prepare());
  EXPECT_EQ(EVENT_TYPE_TIMELINE, g_CurrentEvent.type);
  // Index 2 is tlOnce, whose last moment is at time 0.
  EXPECT_EQ(2, g_CurrentEvent.timelineIndex);
  EXPECT_EQ(0, g_CurrentEvent.timeStep);
}

// FirstMomentFrom gives the index of the first moment at or after a position, LastMomentUpTo the
// last at or before it. With moments at 10, 20 and 30, position 15.5 gives 1 and 0, and position
// 20 would give 1 for both. When nothing matches, the first is the moment count (3 for position
// 31) and the last is -1.
TEST_F(TimeLineTest, MomentPositions) {
  ASSERT_TRUE(Load()) << output_;
  const CTimeLine* walk = TimeLine_Get(0);
  const CTimeLine* none = TimeLine_Get(TimeLine_Add());
  struct Case {
    const CTimeLine* timeline;
    double position;
    int32_t first, last;
  } cases[] = {
      {walk, 15.5, 1, 0}, {walk, 31, 3, 2}, {walk, 9, 0, -1}, {walk, 30, 2, 2},
      {walk, 10, 0, 0},   {walk, -5, 0, -1}, {none, 5, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.first, c.timeline->FirstMomentFrom(c.position)) << c.position;
    EXPECT_EQ(c.last, c.timeline->LastMomentUpTo(c.position)) << c.position;
  }
  // Unlike the two searches above, FindMoment wants the exact time.
  EXPECT_EQ(1, walk->FindMoment(20));
  EXPECT_EQ(-1, walk->FindMoment(25));
}

TEST_F(TimeLineTest, ScriptMomentsStaySortedAndUnique) {
  using M = std::vector<std::pair<int32_t, int32_t>>;
  // Inserted as 30, then 10, but stored in ascending order of time.
  CTimeLine* timeline = WithScripts({30, 10});
  EXPECT_EQ((M{{10, 11}, {30, 31}}), Moments(timeline));
  timeline->InsertScriptMoment(20, 7);
  EXPECT_EQ((M{{10, 11}, {20, 7}, {30, 31}}), Moments(timeline));
  timeline->InsertScriptMoment(20, 8);  // a moment at 20 exists: unchanged
  EXPECT_EQ((M{{10, 11}, {20, 7}, {30, 31}}), Moments(timeline));
  // Where InsertScriptMoment keeps an existing moment, SetScriptMoment replaces its script.
  timeline->SetScriptMoment(20, 9);
  EXPECT_EQ((M{{10, 11}, {20, 9}, {30, 31}}), Moments(timeline));
  timeline->ClearMoment(20);
  EXPECT_EQ((M{{10, 11}, {30, 31}}), Moments(timeline));
  // Clearing a time that has no moment changes nothing.
  timeline->ClearMoment(25);
  EXPECT_EQ((M{{10, 11}, {30, 31}}), Moments(timeline));
  timeline->Clear();
  EXPECT_EQ(0, timeline->GetCount());
}

TEST_F(TimeLineTest, LoadedMomentsCanBeReplacedAndCleared) {
  ASSERT_TRUE(Load()) << output_;
  CTimeLine* walk = TimeLine_Get(0);
  walk->SetScriptMoment(10, 4);  // the event record is destroyed
  walk->ClearMoment(20);
  ASSERT_EQ(2, walk->GetCount());
  EXPECT_EQ(nullptr, walk->GetEvent(0));
  EXPECT_EQ(4, walk->GetScript(0));
  // With 20 gone, the moment at 30 moves down to index 1 and must still have its event and code.
  EXPECT_EQ(30, walk->GetTime(1));
  ASSERT_NE(nullptr, walk->GetEvent(1));
  EXPECT_NE(nullptr, walk->GetEvent(1)->code);
}

TEST_F(TimeLineTest, AddAndDeleteKeepOtherIndices) {
  ASSERT_TRUE(Load()) << output_;
  EXPECT_EQ(3, TimeLine_Add());
  // The default name ends in the index the timeline was given.
  EXPECT_STREQ("__newtimeline3", TimeLine_GetName(3));
  EXPECT_EQ(3, TimeLine_Find("__newtimeline3"));
  EXPECT_EQ(4, TimeLine_Add());

  EXPECT_TRUE(TimeLine_Delete(0));
  EXPECT_TRUE(TimeLine_Delete(3));
  // The vacated slots stay empty; later timelines keep their indices.
  EXPECT_EQ(5, TimeLine_GetCount());
  // Of the five slots, 1 was empty from the start and 0 and 3 were just deleted, which leaves 2
  // and 4.
  EXPECT_EQ(2, TimeLine_CountLive());
  EXPECT_FALSE(TimeLine_Exists(0));
  EXPECT_EQ(-1, TimeLine_Find("tlWalk"));
  EXPECT_STREQ("tlOnce", TimeLine_GetName(2));
  EXPECT_STREQ("__newtimeline4", TimeLine_GetName(4));
  for (int32_t bad : {0, 1, 3, 5, -1}) EXPECT_FALSE(TimeLine_Delete(bad)) << bad;
  // New timelines go at the end: the result is 5 although slots 0, 1 and 3 are empty.
  EXPECT_EQ(5, TimeLine_Add());

  // Emptying the table destroys each remaining timeline once.
  TimeLine_Free();
  EXPECT_EQ(0, TimeLine_GetCount());
  // Freeing drops the slots themselves, so numbering starts again at 0.
  EXPECT_EQ(0, TimeLine_Add());
}

TEST_F(TimeLineTest, DamagedChunksAreRefusedWithAMessage) {
  ASSERT_TRUE(Load()) << output_;
  // Outside a load no offset lies inside an image: every record is damaged.
  uint32_t oneRecord[] = {1, 12};
  // Claims five records, but after the count the eight bytes have room for one offset only.
  uint32_t countTooLarge[] = {5, 0};
  struct Case {
    const char* name;
    uint32_t* data;
    // Length in bytes. The last case passes 2, too short even for the four-byte count.
    uint32_t length;
    const char* message;
  } cases[] = {
      {"record outside", oneRecord, sizeof oneRecord, "timeline 0 at offset 12 is damaged"},
      {"count too large", countTooLarge, sizeof countTooLarge, "timeline count 5 does not fit"},
      {"no count", countTooLarge, 2, "does not fit"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(TimeLine_Load(reinterpret_cast<uint8_t*>(c.data), c.length, image_.data())) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    // Looks for a part of the output, since other text may surround the message.
    EXPECT_NE(std::string::npos, out.find(c.message)) << c.name << ": " << out;
  }
}

}  // namespace
