#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/CsvGrid.h"
#include "Base/CsvLoader.h"
#include "IO/save_area_fixture.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The grid as rows of cell texts ("<null>" for a cell never stored).
Rows GridRows(int grid) {
  int width = 0;
  int height = 0;
  Rows rows;
  if (!TextGridSeam_Size(grid, &width, &height)) return rows;
  for (int row = 0; row < height; ++row) {
    rows.emplace_back();
    for (int column = 0; column < width; ++column) {
      const char* cell = TextGridSeam_Get(grid, column, row);
      rows.back().push_back(cell != nullptr ? cell : "<null>");
    }
  }
  return rows;
}

Rows LoadText(const std::string& text) {
  std::string copy = text;
  int grid = Csv_LoadText(copy.data());
  Rows rows = GridRows(grid);
  TextGridSeam_Destroy(grid);
  return rows;
}

int UsedSlots() {
  int used = 0;
  int width, height;
  for (int i = 0; i < TextGridSeam_SlotCount(); ++i) used += TextGridSeam_Size(i, &width, &height) ? 1 : 0;
  return used;
}

TEST(Csv, CountFieldsTable) {
  struct Case {
    const char* line;
    int fields;
  };
  const Case cases[] = {
      {"", 1},
      {"a", 1},
      {"a,b,c", 3},
      {"\"a,b\",c", 2},
      {"x\"y,z", 2},          // a quote inside an unquoted field opens nothing
      {"\"a\"b,c\",d", 2},    // a quote not before a comma stays inside
      {"\"unclosed,a,b", 1},
      {",,", 3},
      {"a,\"b,c\"", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fields, Csv_CountFields(c.line)) << c.line;
  EXPECT_EQ(0, Csv_CountFields(nullptr));
}

TEST(Csv, GridsTable) {
  struct Case {
    const char* text;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"a,b,c\n1,2,3,4", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"a,b\n1", {{"a", "b"}, {"1", "<null>"}}},
      {"a,b\n", {{"a", "b"}, {"", "<null>"}}},
      {"a,b\r\n", {{"a", "b"}}},
      {"a\r\nb\nc", {{"a"}, {"b"}, {"c"}}},
      {"a\n\nb", {{"a"}, {""}, {"b"}}},
      {"\"x,y\",z", {{"x,y", "z"}}},
      {"\"say \"\"hi\"\"\",2", {{"say \"hi\"", "2"}}},
      {"ab\"cd,e", {{"abcd", "e"}}},                 // a lone quote is dropped
      {"a\"b,c\"d", {{"ab", "c\"d"}}},               // the hold runs across fields
      {",,", {{"", "", ""}}},
      {"\"\",x", {{"", "x"}}},
      {"\"unclosed,a", {{"unclosed,a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rows, LoadText(c.text)) << c.text;
}

TEST(Csv, EmptyTextGivesNoGrid) {
  int before = UsedSlots();
  std::string empty;
  EXPECT_EQ(-1, Csv_LoadText(empty.data()));
  EXPECT_EQ(-1, Csv_LoadText(nullptr));
  EXPECT_EQ(before, UsedSlots());
}

TEST(Csv, LinesToGridGuards) {
  char line[] = "a,b";
  char* lines[] = {line, nullptr};
  EXPECT_FALSE(Csv_LinesToGrid(nullptr, 1, 0));
  EXPECT_FALSE(Csv_LinesToGrid(lines, 1, -1));
  EXPECT_FALSE(Csv_LinesToGrid(lines, 1, TextGridSeam_SlotCount()));
  int grid = TextGridSeam_Create(1, 2);
  EXPECT_TRUE(Csv_LinesToGrid(lines, 0, grid));
  EXPECT_EQ(nullptr, TextGridSeam_Get(grid, 0, 0));
  EXPECT_TRUE(Csv_LinesToGrid(lines, 2, grid));  // the null line is skipped
  EXPECT_STREQ("a", TextGridSeam_Get(grid, 0, 0));
  EXPECT_EQ(nullptr, TextGridSeam_Get(grid, 0, 1));
  TextGridSeam_Destroy(grid);
  EXPECT_TRUE(Csv_LinesToGrid(lines, 1, grid));  // an empty slot stores nothing
}

TEST(Csv, GridTooLargeIsRefused) {
  // 2^14 fields on the first line and 2^13 lines: 2^27 cells.
  std::string text(1 << 14, ',');
  text += std::string(1 << 13, '\n');
  int before = UsedSlots();
  EXPECT_EQ(-1, Csv_LoadText(text.data()));
  EXPECT_EQ(before, UsedSlots());
}

TEST(Csv, RegisteredGridOpsAreUsed) {
  static std::string seen;
  static CsvGridOps ops = {
      [](int w, int h) { seen += "create " + std::to_string(w) + "x" + std::to_string(h) + ";"; return 0; },
      [](int) { seen += "destroy;"; },
      []() { return 1; },
      [](int, int* w, int* h) { *w = 2; *h = 1; return true; },
      [](int, int c, int r, const char* t, size_t n) {
        seen += std::to_string(c) + "," + std::to_string(r) + "=" + std::string(t, n) + ";";
      },
  };
  Csv_SetGridOps(&ops);
  std::string text = "p,q";
  EXPECT_EQ(0, Csv_LoadText(text.data()));
  Csv_SetGridOps(nullptr);
  EXPECT_EQ("create 2x1;0,0=p;1,0=q;", seen);
}

TEST(Csv, NextPowerOfTwo) {
  const uint32_t cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1025, 2048}, {0x80000000u, 0x80000000u}, {0, 0}};
  for (auto& c : cases) EXPECT_EQ(c[1], NextPowerOfTwo(c[0])) << c[0];
}

using CsvFiles = SaveAreaTest;

TEST_F(CsvFiles, SaveAreaBeforeBundle) {
  WriteBytes(BundleDir() / "table.csv", "bundle,1\n");
  int grid = Csv_LoadFile("Table.CSV");
  EXPECT_EQ((Rows{{"bundle", "1"}, {"", "<null>"}}), GridRows(grid));
  TextGridSeam_Destroy(grid);

  WriteBytes(SaveDir() / "table.csv", "save,2\r\n");
  grid = Csv_LoadFile("table.csv");
  EXPECT_EQ((Rows{{"save", "2"}}), GridRows(grid));
  TextGridSeam_Destroy(grid);
}

TEST_F(CsvFiles, MissingOrEmptyFileGivesNoGrid) {
  int before = UsedSlots();
  EXPECT_EQ(-1, Csv_LoadFile("absent.csv"));
  WriteBytes(SaveDir() / "empty.csv", "");
  EXPECT_EQ(-1, Csv_LoadFile("empty.csv"));
  EXPECT_EQ(-1, Csv_LoadFile("../../etc/passwd"));
  EXPECT_EQ(before, UsedSlots());
}

}  // namespace
