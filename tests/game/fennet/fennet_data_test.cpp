// The Fennet data the build writes against the compiled game's record: every
// code index of the data names the compiled function at that index of the
// record, and the data holds the resources the game's code relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game/fennet/Fennet.h"

namespace {

// A file that cannot be opened gives an empty vector, which the size check in the first test
// reports.
std::vector<uint8_t> ReadData() {
  std::ifstream in(ZQ_FENNET_DATA, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes at an offset from the start of the data. An offset too near or past the end
// gives 0, so damaged data is not read out of bounds.
uint32_t Word(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= d.size()) memcpy(&v, d.data() + at, 4);
  return v;
}

// The names of a chunk's records, each record starting with its name.
std::vector<std::string> RecordNames(const std::vector<uint8_t>& d, const char* tag) {
  std::vector<std::string> names;
  // Chunks follow the 8-byte FORM header, each with a 4-byte tag and a 4-byte body size. A chunk
  // at 8 with a body of 100 bytes puts the next at 116.
  for (size_t p = 8; p + 8 <= d.size(); p += 8 + Word(d, p + 4)) {
    if (memcmp(d.data() + p, tag, 4) != 0) continue;
    uint32_t count = Word(d, p + 8);
    for (uint32_t i = 0; i < count; ++i) {
      // After the count come the records' offsets; a record's first word is the offset of its
      // name's text.
      uint32_t name = Word(d, Word(d, p + 12 + 4 * i));
      // The name's length is stored in the four bytes before its text.
      uint32_t length = Word(d, name - 4);
      if (name == 0 || name + length > d.size()) return {};
      names.emplace_back(reinterpret_cast<const char*>(d.data() + name), length);
    }
  }
  // Stays empty when no chunk has the tag.
  return names;
}

TEST(FennetData, EveryCodeIndexNamesTheCompiledFunctionOfTheRecord) {
  std::vector<uint8_t> data = ReadData();
  ASSERT_GT(data.size(), 8u);
  ASSERT_EQ(0, memcmp(data.data(), "FORM", 4));
  const CompiledGameRecord& record = fennet::Record();
  ASSERT_EQ(81, record.codeCount);
  std::vector<std::string> code = RecordNames(data, "CODE");
  // Stops the test on a mismatch, which keeps code[i] in range below.
  ASSERT_EQ(81u, code.size());
  for (int32_t i = 0; i < record.codeCount; ++i) {
    // The data refers to code by index, so the order must match, not just the set of names.
    EXPECT_EQ(code[i], record.table[i].name) << "code index " << i;
    EXPECT_NE(nullptr, record.table[i].function) << "code index " << i;
  }
  EXPECT_EQ(55, record.globalCount);
  EXPECT_EQ(55, record.instanceCount);
}

TEST(FennetData, ResourcesSitAtTheIndicesTheCodeUses) {
  std::vector<uint8_t> data = ReadData();
  struct Case {
    const char* tag;
    size_t count;
    // Expected names by index; indices not listed are covered only by the count.
    std::map<size_t, std::string> at;
  } cases[] = {
      {"OBJT", 23, {{0, "oVariableControl"}, {1, "oTransitions"}, {2, "oCamera"}, {5, "pEnemy"}, {7, "oPlayer"},
                    {8, "oWall"}, {9, "oSeed"}, {11, "oPlaceSeed"}, {12, "oSprout"}, {13, "oVine"}, {15, "oDoor"},
                    {19, "oProjectile"}}},
      {"SPRT", 20, {{0, "sPlayer"}, {4, "sFont"}, {5, "sCursor"}, {10, "sSproutGrown"}}},
      {"SOND", 7, {{0, "sndMusic"}, {2, "sndBump"}, {3, "sndJump"}}},
      {"ROOM", 7, {{0, "rMenu"}, {1, "rScore"}, {2, "rLevel_1"}, {4, "rLevel_3"}}},
      {"SHDR", 1, {{0, "shMain"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::vector<std::string> names = RecordNames(data, c.tag);
    // Must be fatal: the listed indices are all below the count, so names[index] is valid once
    // this holds.
    ASSERT_EQ(c.count, names.size());
    for (const auto& [index, name] : c.at) EXPECT_EQ(name, names[index]) << index;
  }
}

}  // namespace
