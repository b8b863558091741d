// The event trace: inert without a stream; with one, name and event records in
// their binary form, names registered once, texts cut to 511 bytes, and the
// stream's buffering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/TraceLog.h"

namespace {

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("zq_trace_" + std::to_string(getpid()))).string();
    std::remove(path_.c_str());
    TraceLog_ClearNames();
  }
  void TearDown() override {
    TraceLog_SetStream(nullptr);
    TraceLog_ClearNames();
    std::remove(path_.c_str());
  }
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Record(const char* tag, const std::string& text) {
    int32_t n = static_cast<int32_t>(text.size());
    std::string r(tag, 4);
    r.append(reinterpret_cast<const char*>(&n), 4);
    return r + text;
  }
  std::string path_;
};

TEST_F(TraceLogTest, WithoutAStreamNothingIsWritten) {
  TraceLog_Event("SwitchRoom to %s", "rStart");
  TraceLog_RegisterName("rStart");
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(0, TraceLog_FindName("rStart"));  // the name table still works
}

TEST_F(TraceLogTest, RecordsNamesOnceAndCutsLongEvents) {
  TraceStream* stream = TraceStream_New(path_.c_str(), 0);  // unbuffered
  TraceLog_SetStream(stream);
  TraceLog_RegisterName("oPlayer");
  TraceLog_RegisterName("oPlayer");
  TraceLog_RegisterName("oEnemy");
  EXPECT_EQ(0, TraceLog_FindName("oPlayer"));
  EXPECT_EQ(1, TraceLog_FindName("oEnemy"));
  EXPECT_EQ(-1, TraceLog_FindName("oNone"));
  int32_t id = -1;
  EXPECT_TRUE(TraceLog_GetOrAddName("oBoss", &id));
  EXPECT_EQ(2, id);
  EXPECT_FALSE(TraceLog_GetOrAddName("oBoss", &id));
  TraceLog_Event("SwitchRoom to %s", "rLevel1");
  TraceLog_Event("%s", std::string(600, 'e').c_str());
  EXPECT_EQ(Record("NAME", "oPlayer") + Record("NAME", "oEnemy") + Record("EVNT", "SwitchRoom to rLevel1") +
                Record("EVNT", std::string(511, 'e')),
            Bytes());
  TraceStream_Delete(stream);
}

TEST_F(TraceLogTest, BufferedStreamWritesWhenFullAndAtTheEnd) {
  TraceStream* stream = TraceStream_New(path_.c_str(), 16);
  TraceStream_Write(stream, "12345678", 8);
  EXPECT_EQ("", Bytes());  // held in the buffer
  TraceStream_Write(stream, "abcdefgh", 8);  // reaches the capacity: the buffer goes first
  EXPECT_EQ("12345678", Bytes());
  TraceStream_Write(stream, std::string(20, 'z').c_str(), 20);  // larger than the buffer: straight to the file
  EXPECT_EQ("12345678abcdefgh" + std::string(20, 'z'), Bytes());
  TraceStream_Write(stream, "tail", 4);
  TraceStream_Delete(stream);
  EXPECT_EQ("12345678abcdefgh" + std::string(20, 'z') + "tail", Bytes());
}

}  // namespace
