// The CSV reader's own rules; loading into real grids is tested with the
// data-structure library (tests/Function/csv_grid_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "Base/CsvGrid.h"
#include "Base/CsvLoader.h"

namespace {

// A line has one field more than its separating commas, so an empty line gives 1, while a null
// line gives 0. In "a"b,c",d the second quote is followed by b and stays inside, the one after c
// is followed by a comma and closes the field, leaving 2 fields.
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

TEST(Csv, RegisteredGridOpsAreUsed) {
  // Static storage lets the lambdas below use this string without capturing it.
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
  // Cells arrive as column, row and a text with its length. No "destroy;" appears, so a successful
  // load leaves the new grid in place.
  EXPECT_EQ("create 2x1;0,0=p;1,0=q;", seen);
}

TEST(Csv, NextPowerOfTwo) {
  // Exact powers come back unchanged, including 0x80000000, the largest that fits in 32 bits; 65
  // rises to 128 and 0 stays 0.
  const uint32_t cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1025, 2048}, {0x80000000u, 0x80000000u}, {0, 0}};
  for (auto& c : cases) EXPECT_EQ(c[1], NextPowerOfTwo(c[0])) << c[0];
}

TEST(Csv, WithoutGridsNothingLoads) {
  // Cleared here too, so the result doesn't depend on which test ran before.
  Csv_SetGridOps(nullptr);
  std::string text = "a,b";
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Csv_LoadText(text.data()));
  EXPECT_EQ("load_csv: there are no data-structure grids to load into\n", testing::internal::GetCapturedStdout());
  char line[] = "a";
  char* lines[] = {line};
  EXPECT_FALSE(Csv_LinesToGrid(lines, 1, 0));
}

}  // namespace
