// The pending-achievement cache: its file in a temporary save area, damaged
// files, the limit, and the sender's states frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZarqTestSupport.h"

using namespace zarqtest;

namespace {

// The length is given because the bytes hold zeros, where a plain C string would end. The layout
// is a four-byte kind, low byte first (1), the name with its zero byte ("a"), then a four-byte
// value (5): 4 + 2 + 4 = 10. The literal is split before the a, since a hex escape swallows all
// hex digits that follow it.
const std::string kOneRecord("\x01\x00\x00\x00"
                             "a\x00"
                             "\x05\x00\x00\x00",
                             10);

class AchievementCacheTest : public ZarqTest {
 protected:
  void SetUp() override {
    ZarqTest::SetUp();
    AchievementCache_Init();
  }
  // Availability and the pending list outlive the fixture object, so both are put back before the
  // base class tears down its own part.
  void TearDown() override {
    Achievement_SetAvailable(false);
    AchievementCache_Init();
    ZarqTest::TearDown();
  }
  std::filesystem::path File() const { return SaveDir() / AchievementCache_FileName(); }
  static void Add(int32_t kind, const char* name, int32_t value) { AchievementCache_Add(kind, name, &value); }
  static std::string Names() {
    std::string names;
    for (const PendingAchievementView& e : AchievementCache_Entries()) names += e.name + ";";
    return names;
  }
};

TEST_F(AchievementCacheTest, TheTenByteFileLoadsAndIsWrittenBackIdentically) {
  EXPECT_EQ("playerachievementcache.dat", AchievementCache_FileName());
  WriteBytes(File(), kOneRecord);
  AchievementCache_Load();
  const auto entries = AchievementCache_Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(1, entries[0].kind);
  EXPECT_EQ("a", entries[0].name);
  EXPECT_EQ(5, entries[0].value[0]);
  // With the file gone, its return after the shutdown proves that PlatformServices_Shutdown writes
  // the pending list itself.
  std::filesystem::remove(File());
  PlatformServices_Shutdown();
  EXPECT_EQ(kOneRecord, ReadBytes(File()));
  // Loading again while entries are pending does nothing.
  AchievementCache_Load();
  EXPECT_EQ(1, AchievementCache_Count());
}

TEST_F(AchievementCacheTest, RecordsLoadInFileOrderAndDamageEndsTheLoad) {
  // The second record takes 4 + 9 + 1 + 4 = 18 bytes. Three damaged cases append a third record
  // broken off in its kind, its name or its value, and the two whole records before it must
  // survive.
  const std::string two = kOneRecord + std::string("\x02\x00\x00\x00long name\x00\x00\x00\x80\x3f", 18);
  struct Case {
    const char* what;
    std::string bytes;
    const char* names;
  } cases[] = {
      {"three records", two + kOneRecord, "a;long name;a;"},
      {"empty file", "", ""},
      {"a kind cut short", two + std::string("\x01\x00", 2), "a;long name;"},
      {"a name without its zero byte", two + std::string("\x01\x00\x00\x00zzz", 7), "a;long name;"},
      {"a value cut short", two + std::string("\x01\x00\x00\x00z\x00\x05\x00", 8), "a;long name;"},
      {"only a kind", std::string("\x07\x00\x00\x00", 4), ""},
  };
  for (const Case& c : cases) {
    // Load does nothing while entries are pending, so without this the second case would still
    // show the list of the first.
    AchievementCache_Init();
    WriteBytes(File(), c.bytes);
    AchievementCache_Load();
    EXPECT_EQ(c.names, Names()) << c.what;
    // The file now holds the records that loaded, and nothing of a damaged tail.
    const std::string kept = std::filesystem::exists(File()) ? ReadBytes(File()) : "";
    // What is kept must be a prefix of the bytes given. With a damaged third record that is the 10
    // + 18 = 28 bytes of the two whole ones.
    EXPECT_EQ(c.bytes.substr(0, kept.size()), kept) << c.what;
    EXPECT_EQ(kept.empty(), std::string(c.names).empty()) << c.what;
  }
}

TEST_F(AchievementCacheTest, AFullListIgnoresTheNextAdd) {
  std::string full;
  // The loop runs one past the limit: 2050 records of ten bytes, of which 2049 load, and the load
  // cuts the file to 20490 bytes.
  for (int32_t i = 0; i <= kAchievementCacheLimit; ++i) full += kOneRecord;
  WriteBytes(File(), full);
  AchievementCache_Load();
  EXPECT_EQ(kAchievementCacheLimit, AchievementCache_Count()) << "a file of 2050 records loads 2049";
  const std::string before = ReadBytes(File());
  EXPECT_EQ(static_cast<size_t>(kAchievementCacheLimit) * kOneRecord.size(), before.size());
  Add(1, "the 2050th", 1);
  EXPECT_EQ(kAchievementCacheLimit, AchievementCache_Count());
  EXPECT_EQ(before, ReadBytes(File()));
  AchievementCache_Init();
  Add(1, "one", 1);
  Add(1, "two", 2);
  EXPECT_EQ(2, AchievementCache_Count()) << "below the limit every add is kept";
}

TEST_F(AchievementCacheTest, SenderRemovesSentEntriesAndTheFileWithTheLast) {
  Add(2, "first", 0x3f800000);
  Add(1, "score", 7);
  Achievement_SetAvailable(true);
  testing::internal::CaptureStdout();
  // From idle, one call sends the head of the list and waits. The test plays the service's reply
  // itself through AchievementCache_SetState, and the call after that acts on it.
  AchievementCache_Process();
  EXPECT_EQ(kSendWaiting, AchievementCache_State());
  AchievementCache_Process();  // waits for the reply
  EXPECT_EQ(kSendWaiting, AchievementCache_State());
  AchievementCache_SetState(kSendSucceeded);
  AchievementCache_Process();
  EXPECT_EQ(kSendIdle, AchievementCache_State());
  EXPECT_EQ("score;", Names());
  EXPECT_EQ(std::string("\x01\x00\x00\x00score\x00\x07\x00\x00\x00", 14), ReadBytes(File()));
  AchievementCache_Process();
  AchievementCache_SetState(kSendSucceeded);
  AchievementCache_Process();
  EXPECT_EQ("Post Achievement first\nPost High Score score\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, AchievementCache_Count());
  EXPECT_FALSE(std::filesystem::exists(File())) << "a sent entry would come back at the next start";
  PlatformServices_Shutdown();
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(AchievementCacheTest, FailureMovesTheEntryBehindAndBacksOff) {
  Add(3, "first", 1);
  Add(3, "second", 2);
  Achievement_SetAvailable(true);
  testing::internal::CaptureStdout();
  AchievementCache_Process();
  AchievementCache_SetState(kSendFailed);
  // The failed reply takes effect in this call: first moves behind second, the file is rewritten
  // in that order and the wait begins.
  AchievementCache_Process();
  EXPECT_EQ(kSendBackingOff, AchievementCache_State());
  EXPECT_EQ(kAchievementBackOffFrames, AchievementCache_BackOff());
  EXPECT_EQ("second;first;", Names());
  EXPECT_EQ(std::string("\x03\x00\x00\x00second\x00\x02\x00\x00\x00", 15), ReadBytes(File()).substr(0, 15));
  // 600 calls use up the wait with the state unchanged, call 601 goes back to idle, and call 602
  // sends second, now at the head.
  for (int i = 0; i < kAchievementBackOffFrames; ++i) AchievementCache_Process();
  EXPECT_EQ(kSendBackingOff, AchievementCache_State()) << "600 frames plus one step";
  AchievementCache_Process();
  EXPECT_EQ(kSendIdle, AchievementCache_State());
  AchievementCache_Process();
  EXPECT_EQ("Post Achievement first\nPost Achievement second\n", testing::internal::GetCapturedStdout());
}

TEST_F(AchievementCacheTest, AnEntryOfAnotherKindIsDroppedAndUnavailableSendsNothing) {
  Add(0, "odd", 0);
  AchievementCache_Process();
  EXPECT_EQ(kSendIdle, AchievementCache_State()) << "unavailable: the sender stays idle";
  Achievement_SetAvailable(true);
  testing::internal::CaptureStdout();
  // An entry of kind 0 is dropped without any output, yet the sender then waits as it does after a
  // failure.
  AchievementCache_Process();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, AchievementCache_Count());
  EXPECT_EQ(kSendBackingOff, AchievementCache_State());
  EXPECT_EQ(kAchievementBackOffFrames, AchievementCache_BackOff());
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(AchievementCacheTest, RegistrationLoadsTheFileAndLeavesAchievementsUnavailable) {
  WriteBytes(File(), kOneRecord + kOneRecord);
  Function_Clear();
  PlatformServices_Register();
  EXPECT_EQ(2, AchievementCache_Count());
  EXPECT_FALSE(Achievement_IsAvailable());
  EXPECT_EQ(0, Builtin("achievement_available").Real());
  // While achievements are unavailable a post answers 0 and is not queued, so the count stays at
  // the two loaded.
  EXPECT_EQ(0, Builtin("achievement_post", {"a", 1}).Real());
  EXPECT_EQ(2, AchievementCache_Count());
}

}  // namespace
