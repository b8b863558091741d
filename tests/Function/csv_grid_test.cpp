// CSV text loaded into real ds grids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/CsvLoader.h"
#include "Function/Function_Data_Structures.h"
#include "IO/save_area_fixture.h"
#include "Javascript/Value_Convert.h"
#include "Support/Support_Data_Structures.h"

namespace {

void DestroyGrid(int index) { DSGrid_Destroy(index); }

void RegisterOnce() {
  static bool done = (DS_Register(), true);
  (void)done;
}

using Rows = std::vector<std::vector<std::string>>;

// The grid as rows of cell texts ("<0>" for a cell never stored: the number 0).
Rows GridRows(int grid) {
  Rows rows;
  CDS_Grid* g = g_DSGrids.Get(grid);
  if (g == nullptr) return rows;
  for (int row = 0; row < g->height; ++row) {
    rows.emplace_back();
    for (int column = 0; column < g->width; ++column) {
      const RValue* cell = g->Cell(column, row);
      if (RValue_Kind(cell) == VALUE_STRING) {
        rows.back().push_back(RValue_StringText(cell) != nullptr ? RValue_StringText(cell) : "");
      } else {
        rows.back().push_back(cell->kind == VALUE_REAL && cell->val == 0 ? "<0>" : "<other>");
      }
    }
  }
  return rows;
}

Rows LoadText(const std::string& text) {
  std::string copy = text;
  RegisterOnce();
  int grid = Csv_LoadText(copy.data());
  Rows rows = GridRows(grid);
  DestroyGrid(grid);
  return rows;
}

int UsedSlots() {
  RegisterOnce();
  return DSGrid_CountLive();
}

TEST(Csv, GridsTable) {
  struct Case {
    const char* text;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"a,b,c\n1,2,3,4", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"a,b\n1", {{"a", "b"}, {"1", "<0>"}}},
      {"a,b\n", {{"a", "b"}, {"", "<0>"}}},
      {"a,b\r\n", {{"a", "b"}}},  // a file ending in CR LF or a lone CR gets no empty last row
      {"a,b\r", {{"a", "b"}}},
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b\r\n\r\nc,d", {{"a", "b"}, {"", "<0>"}, {"c", "d"}}},  // a blank line keeps its row
      {"a,b\r\rc,d", {{"a", "b"}, {"", "<0>"}, {"c", "d"}}},
      {"a\r\nb\nc", {{"a"}, {"b"}, {"c"}}},
      {"a\n\nb", {{"a"}, {""}, {"b"}}},
      {"\"x,y\",z", {{"x,y", "z"}}},
      {"\"say \"\"hi\"\"\",2", {{"say \"hi\"", "2"}}},
      {"ab\"cd,e", {{"ab\"cd", "e"}}},               // a lone quote inside a field is text
      {"a\"b,c\"d", {{"a\"b", "c\"d"}}},              // each field reads its quotes alone
      {"x,y\"z", {{"x", "y\"z"}}},
      {"a\"\"b,\"c\"\"\"", {{"a\"b", "c\""}}},        // two in a row stand for one
      {",,", {{"", "", ""}}},
      {"\"\",x", {{"", "x"}}},
      {"\"unclosed,a", {{"unclosed,a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rows, LoadText(c.text)) << c.text;
}

// CR LF line ends give the rows of LF ones, blank lines among them, but for
// the empty last row that only a lone LF at the very end adds.
TEST(Csv, CarriageReturnLineEndsGiveTheRowsOfLineFeeds) {
  for (const char* text : {"a,b\n", "a,b\n\nc,d\n", "\n\nx\n\n", "a\nb\nc", "\"q\n\",1\n\n"}) {
    std::string crlf;
    for (const char* p = text; *p != 0; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    Rows rows = LoadText(text);
    if (crlf.size() >= 2 && crlf.compare(crlf.size() - 2, 2, "\r\n") == 0) rows.pop_back();
    EXPECT_EQ(rows, LoadText(crlf)) << text;
  }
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
  RegisterOnce();
  EXPECT_FALSE(Csv_LinesToGrid(lines, 1, g_DSGrids.count));
  int grid = DSGrid_Create(1, 2);
  EXPECT_TRUE(Csv_LinesToGrid(lines, 0, grid));
  EXPECT_EQ((Rows{{"<0>"}, {"<0>"}}), GridRows(grid));
  EXPECT_TRUE(Csv_LinesToGrid(lines, 2, grid));  // the null line is skipped
  EXPECT_EQ((Rows{{"a"}, {"<0>"}}), GridRows(grid));
  DestroyGrid(grid);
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

using CsvFiles = SaveAreaTest;

TEST_F(CsvFiles, SaveAreaBeforeBundle) {
  RegisterOnce();
  WriteBytes(BundleDir() / "table.csv", "bundle,1\n");
  int grid = Csv_LoadFile("Table.CSV");
  EXPECT_EQ((Rows{{"bundle", "1"}, {"", "<0>"}}), GridRows(grid));
  DestroyGrid(grid);

  WriteBytes(SaveDir() / "table.csv", "save,2\r\n");
  grid = Csv_LoadFile("table.csv");
  EXPECT_EQ((Rows{{"save", "2"}}), GridRows(grid));
  DestroyGrid(grid);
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
