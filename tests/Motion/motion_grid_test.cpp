// Motion-planning grids: cell ranges of rectangles, the size checks of
// creation, slot reuse, and the path search (its corner rule, its walk-back
// preference, its edges) against the paths it writes.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Motion/Motion_Grid.h"
#include "Path/Path_Class.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

Points PointsOf(const CPath& path) {
  Points p;
  for (int32_t i = 0; i < path.GetCount(); ++i) p.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
  return p;
}

// Every cell of the grid as 0 / -1 rows (y outer) for readable failures.
std::string Cells(int32_t grid) {
  const CGrid* g = MotionGrid_Get(grid);
  std::string s;
  for (int32_t y = 0; y < g->verticalCells; ++y) {
    for (int32_t x = 0; x < g->horizontalCells; ++x) s += g->GetCell(x, y) == 0 ? '.' : g->GetCell(x, y) == -1 ? '#' : '?';
    s += '\n';
  }
  return s;
}

class MotionGridTest : public ::testing::Test {
 protected:
  void SetUp() override { g_Error.headless = true; }
  void TearDown() override {
    MotionGrid_Shutdown();
    Error_Reset();
  }
};

TEST_F(MotionGridTest, RectanglesCoverTheirCellsTruncatingTowardZero) {
  struct Case {
    int32_t x1, y1, x2, y2;
    const char* cells;
  } const cases[] = {
      {0, 0, 0, 0, "#...\n....\n....\n"},
      {31, 31, 32, 32, "##..\n##..\n....\n"},
      {100, 70, 40, 40, "....\n.###\n.###\n"},        // corners in either order, clipped to the grid
      {-50, 0, -10, 0, "#...\n....\n....\n"},          // -10 / 32 truncates to column 0
      {-80, 0, -40, 0, "....\n....\n....\n"},          // wholly left: nothing
      {200, 200, 300, 300, "....\n....\n....\n"},      // wholly beyond
  };
  for (const Case& c : cases) {
    int32_t g = MotionGrid_Create(0, 0, 4, 3, 32, 32);
    ASSERT_EQ(0, g);
    MotionGrid_AddRectangle(g, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(c.cells, Cells(g)) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    MotionGrid_ClearRectangle(g, -1000, -1000, 1000, 1000);
    EXPECT_EQ("....\n....\n....\n", Cells(g));
    MotionGrid_Destroy(g);
  }
}

TEST_F(MotionGridTest, CellsOutsideAndMissingGridsReadAsBlockedAndIgnoreWrites) {
  int32_t g = MotionGrid_Create(10, 20, 2, 2, 8, 8);
  MotionGrid_AddCell(g, 1, 0);
  MotionGrid_AddCell(g, 2, 0);  // outside: nothing
  MotionGrid_ClearCell(g, -1, 0);
  EXPECT_EQ(".#\n..\n", Cells(g));
  EXPECT_EQ(-1, MotionGrid_GetCell(g, 1, 0));
  EXPECT_EQ(0, MotionGrid_GetCell(g, 0, 1));
  EXPECT_EQ(-1, MotionGrid_GetCell(g, 2, 0));
  EXPECT_EQ(-1, MotionGrid_GetCell(g, 0, -1));
  EXPECT_EQ(-1, MotionGrid_GetCell(g + 1, 0, 0));
  MotionGrid_AddCell(g + 7, 0, 0);  // a grid that does not exist: nothing happens
  MotionGrid_ClearAll(g);
  EXPECT_EQ("..\n..\n", Cells(g));
  MotionGrid_Destroy(g);
  EXPECT_EQ(-1, MotionGrid_GetCell(g, 0, 0));
  EXPECT_EQ(nullptr, MotionGrid_Get(g));
}

TEST_F(MotionGridTest, ADestroyedSlotIsReusedLowestFirst) {
  EXPECT_EQ(0, MotionGrid_Create(0, 0, 1, 1, 1, 1));
  EXPECT_EQ(1, MotionGrid_Create(0, 0, 1, 1, 1, 1));
  EXPECT_EQ(2, MotionGrid_Create(0, 0, 1, 1, 1, 1));
  MotionGrid_Destroy(2);
  MotionGrid_Destroy(0);
  EXPECT_EQ(1, MotionGrid_Count());
  EXPECT_EQ(0, MotionGrid_Create(0, 0, 1, 1, 1, 1));
  EXPECT_EQ(2, MotionGrid_Create(0, 0, 1, 1, 1, 1));
  EXPECT_EQ(3, MotionGrid_Count());
}

TEST_F(MotionGridTest, SizesThatCannotBeMadeAreRefusedWithAMessage) {
  struct Case {
    int32_t left, top, h, v, w, hgt;
  } const cases[] = {
      {0, 0, -1, 5, 8, 8},         {0, 0, 5, 0, 8, 8},          {0, 0, 5, 5, 0, 8},
      {0, 0, 5, 5, 8, -3},         {0, 0, 65536, 65536, 1, 1},  {0, 0, 100000, 100000, 1, 1},
      {2000000000, 0, 10, 1, 100000000, 1},  // its right edge passes 32 bits
      {0, 0, 46341, 46341, 1, 1},  // the cell count overflows 32 bits
  };
  testing::internal::CaptureStdout();
  std::vector<int32_t> made;
  for (const Case& c : cases) made.push_back(MotionGrid_Create(c.left, c.top, c.h, c.v, c.w, c.hgt));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::vector<int32_t>(std::size(cases), -1), made);
  EXPECT_EQ(0, MotionGrid_Count());
  EXPECT_NE(std::string::npos, out.find("mp_grid_create: the cell counts and sizes must be positive (-1 x 5"))
      << out;
  EXPECT_NE(std::string::npos, out.find("mp_grid_create: a grid of 65536 x 65536 cells of 1 x 1 is too large")) << out;
}

struct PathCase {
  const char* name;
  std::vector<const char*> rows;  // '#' blocked
  bool diagonal;
  int32_t sx, sy, gx, gy;         // room coordinates, cells of 10 x 10 from (0, 0)
  bool found;
  Points points;
};

TEST_F(MotionGridTest, PathSearchCases) {
  const PathCase cases[] = {
      {"middle of three blocked", {".#."}, false, 5, 5, 25, 5, false, {}},
      {"straight run", {"..."}, false, 1, 2, 27, 8, true, {{1, 2}, {15, 5}, {27, 8}}},
      {"same cell", {"..."}, false, 3, 3, 7, 8, true, {{3, 3}, {7, 8}}},
      {"around a wall", {".#.", ".#.", "..."}, false, 5, 5, 25, 5, true,
       {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}}},
      {"diagonal taken when both sides are free", {"..", ".."}, true, 5, 5, 15, 15, true, {{5, 5}, {15, 15}}},
      {"diagonal refused beside a blocked cell", {".#", ".."}, true, 5, 5, 15, 15, true, {{5, 5}, {5, 15}, {15, 15}}},
      // Both ways are shortest: the walk back prefers x first, so the path
      // runs along y first from the start and then along x.
      {"ties prefer the earlier neighbour", {"..", ".."}, false, 5, 5, 15, 15, true, {{5, 5}, {5, 15}, {15, 15}}},
      {"start on the right edge", {".."}, false, 20, 5, 5, 5, false, {}},
      {"goal in a blocked cell", {".#"}, false, 5, 5, 15, 5, false, {}},
      {"start left of the grid", {".."}, false, -1, 5, 15, 5, false, {}},
      {"walled in", {"...", ".#.", "#.#"}, true, 15, 25, 5, 5, false, {}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t g = MotionGrid_Create(0, 0, int32_t(std::string(c.rows[0]).size()), int32_t(c.rows.size()), 10, 10);
    ASSERT_GE(g, 0);
    for (size_t y = 0; y < c.rows.size(); ++y)
      for (size_t x = 0; c.rows[y][x] != 0; ++x)
        if (c.rows[y][x] == '#') MotionGrid_AddCell(g, int32_t(x), int32_t(y));
    const std::string before = Cells(g);
    CPath path;
    path.AddPoint(99, 99, 100);  // a failed search leaves the path alone
    EXPECT_EQ(c.found, MotionGrid_Path(g, &path, c.sx, c.sy, c.gx, c.gy, c.diagonal));
    if (c.found) {
      EXPECT_EQ(c.points, PointsOf(path));
      EXPECT_EQ(0, path.GetKind());
      EXPECT_FALSE(path.GetClosed());
    } else {
      EXPECT_EQ(Points({{99, 99}}), PointsOf(path));
    }
    // The search's distances are gone again: only 0 and -1 are left.
    EXPECT_EQ(before, Cells(g));
    MotionGrid_Destroy(g);
  }
}

TEST_F(MotionGridTest, ALargeMazeIsSolvedAndTheQueueGrowsPastItsFirstSize) {
  // A serpentine of 100 x 100 cells: every other row is a wall with a gap at
  // alternating ends, so the one path visits nearly every free cell.
  const int32_t n = 100;
  int32_t g = MotionGrid_Create(0, 0, n, n, 1, 1);
  for (int32_t y = 1; y < n; y += 2) {
    MotionGrid_AddRectangle(g, 0, y, n - 1, y);
    MotionGrid_ClearCell(g, (y / 2) % 2 == 0 ? n - 1 : 0, y);
  }
  CPath path;
  ASSERT_TRUE(MotionGrid_Path(g, &path, 0, 0, 0, n - 2, false));
  // Start, goal, and one centre for every cell between: 50 rows of 100 and
  // the 49 gaps, less the start cell and the goal cell.
  EXPECT_EQ(50 * n + 49 - 2 + 2, path.GetCount());
  EXPECT_FALSE(MotionGrid_Path(g, &path, 0, 0, 5, n - 1, false));  // a wall cell of the last row
}

TEST_F(MotionGridTest, ANullPathFindsNothing) {
  int32_t g = MotionGrid_Create(0, 0, 2, 1, 10, 10);
  EXPECT_FALSE(MotionGrid_Path(g, nullptr, 5, 5, 15, 5, false));
  EXPECT_FALSE(MotionGrid_Path(g + 1, nullptr, 5, 5, 15, 5, false));
}

}  // namespace
