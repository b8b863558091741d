// Grids and priority queues through their built-ins.
#include "DsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "Base/Random.h"

using namespace dstest;

namespace {

// Grid of numbers from rows of text, "." for the number 0.
double MakeGrid(std::vector<std::vector<double>> rows) {
  // The width comes from the first row alone, so there must be at least one row and all should be
  // equally long: {{1, 3, 3}} gives a grid 3 wide and 1 high.
  double g = Num("ds_grid_create", {static_cast<double>(rows[0].size()), static_cast<double>(rows.size())});
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      Call("ds_grid_set", {g, static_cast<double>(x), static_cast<double>(y), rows[y][x]});
  return g;
}

std::vector<double> Row(double g, int y) {
  std::vector<double> row;
  for (int x = 0; x < Num("ds_grid_width", {g}); ++x) row.push_back(Num("ds_grid_get", {g, x, y}));
  return row;
}

// The cells set to 1 by a disk, as (x, y) pairs.
std::set<std::pair<int, int>> DiskCells(double cx, double cy, double r) {
  // A new grid holds zeros, so a cell reads 1 only if the disk wrote it. Whatever part of the disk
  // lies outside the 5 x 5 cells does not show in the result.
  double g = Num("ds_grid_create", {5, 5});
  Call("ds_grid_set_disk", {g, cx, cy, r, 1});
  std::set<std::pair<int, int>> cells;
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y)
      if (Num("ds_grid_get", {g, x, y}) == 1) cells.insert({x, y});
  Call("ds_grid_destroy", {g});
  return cells;
}

}  // namespace

TEST_F(DsTest, GridCreateAndSize) {
  double g = Num("ds_grid_create", {3, 2});
  EXPECT_EQ(3, Num("ds_grid_width", {g}));
  EXPECT_EQ(2, Num("ds_grid_height", {g}));
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(0, Num("ds_grid_get", {g, x, y}));
  EXPECT_EQ(-1, Num("ds_grid_create", {-1, 2}));
  EXPECT_TRUE(Reported("ds_grid_create"));
  // A negative size is refused as a whole: the width stays 3 even though the height asked for was
  // valid.
  Call("ds_grid_resize", {g, -4, 1});
  EXPECT_EQ(3, Num("ds_grid_width", {g}));
  Call("ds_grid_set", {g, 2, 1, "keep"});
  Call("ds_grid_resize", {g, 4, 4});
  EXPECT_EQ("keep", Call("ds_grid_get", {g, 2, 1}).Text());
  EXPECT_EQ(0, Num("ds_grid_get", {g, 3, 3}));
  Call("ds_grid_resize", {g, 2, 2});
  EXPECT_EQ(2, Num("ds_grid_width", {g}));
  EXPECT_EQ(0, Num("ds_grid_width", {g + 1}));
  EXPECT_TRUE(Reported(kMissing));
  // A grid without cells keeps both sizes it was given; widened, it has its rows.
  double thin = Num("ds_grid_create", {0, 3});
  EXPECT_EQ(0, Num("ds_grid_width", {thin}));
  EXPECT_EQ(3, Num("ds_grid_height", {thin}));
  Call("ds_grid_resize", {thin, 1, Num("ds_grid_height", {thin})});
  Call("ds_grid_set", {thin, 0, 2, 42});
  EXPECT_EQ(42, Num("ds_grid_get", {thin, 0, 2}));
  Call("ds_grid_resize", {thin, 0, 3});
  EXPECT_EQ(3, Num("ds_grid_height", {thin}));
  EXPECT_EQ(0, Num("ds_grid_get", {thin, 0, 0}));
  const std::string text = Call("ds_grid_write", {thin}).Text();
  double back = Num("ds_grid_create", {1, 1});
  Call("ds_grid_read", {back, Value(text.c_str())});
  EXPECT_EQ(0, Num("ds_grid_width", {back}));
  EXPECT_EQ(3, Num("ds_grid_height", {back}));
}

// Rows added one at a time and taken away keep every cell that stays; rows
// that come back after a shrink are zeros, not the values they held.
TEST_F(DsTest, GridRowsComeAndGoAtTheEnd) {
  double g = Num("ds_grid_create", {3, 1});
  // Gives each cell its own number while x stays below 10, so a cell that lands in the wrong place
  // shows: cell(2, 39) is 392 and cell(1, 39) is 391.
  auto cell = [](int x, int y) { return y * 10.0 + x; };
  for (int h = 1; h <= 120; ++h) {
    Call("ds_grid_resize", {g, 3, h});
    ASSERT_EQ(h, Num("ds_grid_height", {g}));
    // The new last row is read before it is written, since only then can leftovers in it be seen.
    for (int x = 0; x < 3; ++x) ASSERT_EQ(0, Num("ds_grid_get", {g, x, h - 1})) << h;
    for (int x = 0; x < 3; ++x) Call("ds_grid_set", {g, x, h - 1, cell(x, h - 1)});
  }
  // Row 50 is cut off by the shrink to 40 rows and comes back at 60, so this text must give way to
  // 0 just as the numbers do.
  Call("ds_grid_set", {g, 1, 50, "text"});
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x != 1 || y != 50) {
        ASSERT_EQ(cell(x, y), Num("ds_grid_get", {g, x, y})) << x << "," << y;
      }
    }
  EXPECT_EQ("text", Call("ds_grid_get", {g, 1, 50}).Text());
  Call("ds_grid_resize", {g, 3, 40});
  Call("ds_grid_resize", {g, 3, 60});
  EXPECT_EQ(cell(2, 39), Num("ds_grid_get", {g, 2, 39}));
  for (int y = 40; y < 60; ++y)
    for (int x = 0; x < 3; ++x) ASSERT_EQ(0, Num("ds_grid_get", {g, x, y})) << x << "," << y;
  // A change of width after rows were added keeps what both shapes share.
  Call("ds_grid_resize", {g, 2, 61});
  EXPECT_EQ(cell(1, 39), Num("ds_grid_get", {g, 1, 39}));
  EXPECT_EQ(0, Num("ds_grid_get", {g, 1, 60}));
  // With no rows left there is nothing to keep, so the 2 x 2 grid that follows starts from zeros.
  Call("ds_grid_resize", {g, 2, 0});
  EXPECT_EQ(0, Num("ds_grid_height", {g}));
  Call("ds_grid_resize", {g, 2, 2});
  EXPECT_EQ(0, Num("ds_grid_get", {g, 1, 1}));
  const std::string text = Call("ds_grid_write", {g}).Text();
  double back = Num("ds_grid_create", {1, 1});
  Call("ds_grid_read", {back, Value(text.c_str())});
  // Grows a grid whose cells came from text, from 2 to 5 rows, to check that reading leaves it in
  // a state where rows can be added.
  Call("ds_grid_resize", {back, 2, 5});
  EXPECT_EQ(0, Num("ds_grid_get", {back, 1, 4}));
  Call("ds_grid_destroy", {g});
  Call("ds_grid_destroy", {back});
}

TEST_F(DsTest, GridRegionCornersInAnyOrder) {
  // Both corners belong to the region, and the part off the grid is dropped. (0,1) to (2,3) is 3 x
  // 3 = 9 cells in either order, (-5,-5) to (1,1) leaves 2 x 2 = 4, (3,3) to (9,9) leaves 1, and a
  // region wholly to the left leaves none. The grid starts as zeros, so the sum counts the cells
  // written.
  struct Case {
    std::vector<double> corners;
    double sum;  // of a 4 x 4 grid of ones
  } cases[] = {
      {{0, 1, 2, 3}, 9}, {{2, 3, 0, 1}, 9}, {{-5, -5, 1, 1}, 4}, {{3, 3, 9, 9}, 1}, {{-9, 0, -1, 3}, 0},
  };
  for (const Case& c : cases) {
    double g = Num("ds_grid_create", {4, 4});
    Call("ds_grid_set_region", {g, c.corners[0], c.corners[1], c.corners[2], c.corners[3], 1});
    EXPECT_EQ(c.sum, Num("ds_grid_get_sum", {g, 0, 0, 3, 3})) << c.corners[0];
    Call("ds_grid_destroy", {g});
  }
}

TEST_F(DsTest, GridDiskTable) {
  using Cells = std::set<std::pair<int, int>>;
  // A cell belongs to the disk when its whole-number position is at most r from the centre. With r
  // 1 the diagonal neighbours, about 1.41 away, stay out; with r 1.5 they are in. Around (0.5,
  // 0.5) the nearest cells are about 0.71 away, so r 0.5 reaches none, while r 0 on a cell still
  // takes that cell.
  struct Case {
    double cx, cy, r;
    Cells cells;
  } cases[] = {
      {2, 2, 1, {{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}}},
      {2, 2, 0, {{2, 2}}},
      {0.5, 0.5, 0.5, {}},
      {0, 0, 1.5, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {-10, -10, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cells, DiskCells(c.cx, c.cy, c.r)) << c.cx << "," << c.cy << " r " << c.r;
}

TEST_F(DsTest, GridCellOperations) {
  double g = Num("ds_grid_create", {1, 1});
  // Adding joins two texts, sums two numbers, and lets the new value replace the cell when the
  // kinds differ. Multiplying leaves the cell as it was when either side is a text. An int32 cell
  // plus a real becomes a real, which is why the kind is compared as well.
  struct Case {
    Value cell;
    const char* op;
    Value value;
    Value expected;
  } cases[] = {
      {Value("ab"), "ds_grid_add", Value("cd"), Value("abcd")},
      {Value("ab"), "ds_grid_add", Value(5), Value(5)},
      {Value(5), "ds_grid_add", Value("ab"), Value("ab")},
      {Value(5), "ds_grid_add", Value(2), Value(7)},
      {Value::Int32(5), "ds_grid_add", Value(1), Value(6)},
      {Value(5), "ds_grid_multiply", Value(3), Value(15)},
      {Value("ab"), "ds_grid_multiply", Value(3), Value("ab")},
      {Value(5), "ds_grid_multiply", Value("x"), Value(5)},
  };
  for (const Case& c : cases) {
    Call("ds_grid_set", {g, 0, 0, c.cell});
    Call(c.op, {g, 0, 0, c.value});
    Value got = Call("ds_grid_get", {g, 0, 0});
    EXPECT_EQ(c.expected.Kind(), got.Kind()) << c.op;
    EXPECT_EQ(c.expected.Text(), got.Text()) << c.op;
    if (c.expected.Kind() == VALUE_REAL) {
      EXPECT_EQ(c.expected.Real(), got.Real()) << c.op;
    }
  }
  // Joined texts are cut to 1023 bytes; a text already longer keeps its first 1023.
  std::string a(800, 'a'), b(800, 'b');
  // 800 + 800 bytes pass the limit, so all of the first text and 223 bytes of the second remain.
  Call("ds_grid_set", {g, 0, 0, a.c_str()});
  Call("ds_grid_add", {g, 0, 0, b.c_str()});
  EXPECT_EQ((a + b).substr(0, 1023), Call("ds_grid_get", {g, 0, 0}).Text());
  std::string longer(2000, 'c');
  Call("ds_grid_set", {g, 0, 0, longer.c_str()});
  // Even an empty text added makes the cell go through the cut: 2000 bytes become 1023.
  Call("ds_grid_add", {g, 0, 0, ""});
  EXPECT_EQ(longer.substr(0, 1023), Call("ds_grid_get", {g, 0, 0}).Text());
  Call("ds_grid_set", {g, 0, 0, "ab"});
  // The region form keeps the same limit as the single cell: "ab" and 1021 bytes of the longer
  // text.
  Call("ds_grid_add_region", {g, 0, 0, 0, 0, longer.c_str()});
  EXPECT_EQ(("ab" + longer).substr(0, 1023), Call("ds_grid_get", {g, 0, 0}).Text());
}

TEST_F(DsTest, GridQueries) {
  double g = MakeGrid({{1, 3, 3}});
  EXPECT_EQ(3, Num("ds_grid_get_max", {g, 0, 0, 2, 0}));
  EXPECT_EQ(1, Num("ds_grid_get_min", {g, 0, 0, 2, 0}));
  EXPECT_EQ(7, Num("ds_grid_get_sum", {g, 0, 0, 2, 0}));
  EXPECT_DOUBLE_EQ(7.0 / 3, Num("ds_grid_get_mean", {g, 0, 0, 2, 0}));
  // The value 3 stands at x 1 and x 2, and the first is reported. A value not found gives -1,
  // which cannot be mistaken for a position.
  EXPECT_EQ(1, Num("ds_grid_value_x", {g, 0, 0, 2, 0, 3}));
  EXPECT_EQ(-1, Num("ds_grid_value_x", {g, 0, 0, 2, 0, 4}));
  EXPECT_EQ(0, Num("ds_grid_value_exists", {g, 0, 0, 2, 0, 4}));
  EXPECT_EQ(7, Num("ds_grid_get_disk_sum", {g, 1, 0, 1}));
  EXPECT_EQ(3, Num("ds_grid_get_disk_max", {g, 1, 0, 1}));
  EXPECT_EQ(1, Num("ds_grid_value_disk_exists", {g, 0, 0, 0, 1}));
  // The radius 0.5 around x 2 leaves out the equal value at x 1, so the answer is 2 and not the
  // first match in the row.
  EXPECT_EQ(2, Num("ds_grid_value_disk_x", {g, 2, 0, 0.5, 3}));

  double s = Num("ds_grid_create", {3, 1});
  Call("ds_grid_set", {s, 0, 0, "b"});
  Call("ds_grid_set", {s, 1, 0, "a"});
  Call("ds_grid_set", {s, 2, 0, "x"});
  EXPECT_EQ("b", Call("ds_grid_get_max", {s, 0, 0, 1, 0}).Text());
  EXPECT_EQ(0, Num("ds_grid_get_mean", {s, 0, 0, 1, 0}));
  Call("ds_grid_set", {s, 0, 0, 1});
  Call("ds_grid_set", {s, 1, 0, 2});
  // The "x" in the last cell counts neither in the sum nor in the number of cells: (1 + 2) / 2 is
  // 1.5, not 1.
  EXPECT_EQ(1.5, Num("ds_grid_get_mean", {s, 0, 0, 2, 0}));

  // Capturing starts only here, so the text compared below holds what this one call prints and
  // nothing from the queries before.
  testing::internal::CaptureStdout();
  Call("ds_grid_get_max", {s, 0, 0, 2, 0});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n", out);

  double far = Num("ds_grid_create", {4, 6});
  Call("ds_grid_set", {far, 3, 0, 9});
  Call("ds_grid_set", {far, 1, 5, 9});
  // The 9 at (1,5) wins over the one at (3,0), so the search goes column by column from the
  // smallest x, not row by row. The x and y queries must agree on the cell, or a caller would
  // combine two different matches.
  EXPECT_EQ(1, Num("ds_grid_value_x", {far, 0, 0, 3, 5, 9}));
  EXPECT_EQ(5, Num("ds_grid_value_y", {far, 0, 0, 3, 5, 9}));
}

TEST_F(DsTest, GridBoundsAndReleaseMode) {
  double g = Num("ds_grid_create", {2, 2});
  int index = static_cast<int>(g);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Call("ds_grid_get", {g, -1, 0}).IsUndefined());
  Call("ds_grid_set", {g, 0, 2, 5});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            out.find("Grid " + std::to_string(index) + ", index out of bounds reading [-1,0] - size is [2,2]"));
  EXPECT_NE(std::string::npos,
            out.find("Grid " + std::to_string(index) + ", index out of bounds writing [0,2] - size is [2,2]"));

  // Without bounds checking only the messages go: a write outside is still dropped, and a read
  // outside still gives undefined.
  DSGrid_SetBoundsChecking(false);
  testing::internal::CaptureStdout();
  Call("ds_grid_set", {g, 1, 1, 4});
  Call("ds_grid_set", {g, 5, 5, 4});     // refused quietly, never written outside
  Call("ds_grid_set", {g, 0, -1, 4});
  Call("ds_grid_set", {g + 9, 0, 0, 4});  // no grid: refused quietly
  EXPECT_EQ(4, Num("ds_grid_get", {g, 1, 1}));
  EXPECT_TRUE(Call("ds_grid_get", {g, 2, 0}).IsUndefined());
  RValue direct;
  RValue_MakeReal(&direct, 0);
  DsGrid_GetCellDirect(&direct, index, 1, 1);
  EXPECT_EQ(4, direct.val);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // The refused writes touched no neighbour: the only cell that is not 0 is the 4 at (1,1).
  EXPECT_EQ(4, Num("ds_grid_get_sum", {g, 0, 0, 1, 1}));

  // The switch takes no grid, so it is turned back on here, and the message must return for a grid
  // that was used while it was off.
  DSGrid_SetBoundsChecking(true);
  testing::internal::CaptureStdout();
  Call("ds_grid_set", {g, 5, 5, 4});
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("out of bounds writing [5,5]"));
}

TEST_F(DsTest, GridToGridRegions) {
  double g = MakeGrid({{1, 2, 3, 4, 5}});
  // Source and target overlap in one grid. Copying from left to right in place would read cells
  // already overwritten and give 1, 1, 1, 1, 1; the values must be those from before the call.
  Call("ds_grid_set_grid_region", {g, g, 0, 0, 3, 0, 1, 0});
  EXPECT_EQ((std::vector<double>{1, 1, 2, 3, 4}), Row(g, 0));
  double h = MakeGrid({{1, 2, 3, 4, 5}});
  // The same overlap towards the left, where copying from right to left would spread the 5
  // instead.
  Call("ds_grid_set_grid_region", {h, h, 1, 0, 4, 0, 0, 0});
  EXPECT_EQ((std::vector<double>{2, 3, 4, 5, 5}), Row(h, 0));

  double src = MakeGrid({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  double dst = Num("ds_grid_create", {4, 4});
  // Source cells that would land at negative positions are dropped and the rest keep their offset:
  // source (2,2), which is 11, lands at (0,0), and 16 at (1,1).
  Call("ds_grid_set_grid_region", {dst, src, 0, 0, 3, 3, -2, -2});
  EXPECT_EQ((std::vector<double>{11, 12, 0, 0}), Row(dst, 0));
  EXPECT_EQ((std::vector<double>{15, 16, 0, 0}), Row(dst, 1));
  EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), Row(dst, 2));
  Call("ds_grid_add_grid_region", {dst, src, 0, 0, 0, 0, 3, 3});
  EXPECT_EQ((std::vector<double>{0, 0, 0, 1}), Row(dst, 3));
  // The region reaches past both grids and is cut to them. Each target cell is multiplied by the
  // source cell at the same place: 11 * 1 = 11 and 12 * 2 = 24.
  Call("ds_grid_multiply_grid_region", {dst, src, 0, 0, 9, 9, 0, 0});
  EXPECT_EQ((std::vector<double>{11, 24, 0, 0}), Row(dst, 0));
}

TEST_F(DsTest, GridSortAndShuffle) {
  double g = MakeGrid({{3, 30}, {1, 10}, {2, 20}});
  // The grid has columns 0 and 1 only, so sorting by column 2 must leave the rows as they are.
  Call("ds_grid_sort", {g, 2, 1});
  EXPECT_EQ((std::vector<double>{3, 30}), Row(g, 0));
  // Whole rows move with their key: 10 stays beside 1. The last argument 1 sorts upwards, 0
  // downwards.
  Call("ds_grid_sort", {g, 0, 1});
  EXPECT_EQ((std::vector<double>{1, 10}), Row(g, 0));
  EXPECT_EQ((std::vector<double>{2, 20}), Row(g, 1));
  EXPECT_EQ((std::vector<double>{3, 30}), Row(g, 2));
  Call("ds_grid_sort", {g, 1, 0});
  EXPECT_EQ((std::vector<double>{3, 30}), Row(g, 0));

  double one = MakeGrid({{7}});
  Call("ds_grid_shuffle", {one});
  EXPECT_EQ(7, Num("ds_grid_get", {one, 0, 0}));
  Random_SetSeed(3);
  double big = MakeGrid({{1, 2, 3}, {4, 5, 6}});
  Call("ds_grid_shuffle", {big});
  std::vector<double> cells = Row(big, 0), second = Row(big, 1);
  cells.insert(cells.end(), second.begin(), second.end());
  // The order after a shuffle is not checked, only that no cell was lost or doubled, so the cells
  // are sorted before they are compared.
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), cells);
}

TEST_F(DsTest, GridTextRoundTrip) {
  double g = MakeGrid({{1, 2, 3}, {4, 5, 6}});
  Call("ds_grid_set", {g, 1, 1, "five"});
  std::string text = Call("ds_grid_write", {g}).Text();
  // Each number in the header takes eight hex digits, lowest byte first, so the width 3 reads
  // 03000000 and the height 2 reads 02000000.
  EXPECT_EQ("5A020000" "03000000" "02000000", text.substr(0, 24));
  double other = Num("ds_grid_create", {1, 1});
  Call("ds_grid_read", {other, text.c_str()});
  EXPECT_EQ(3, Num("ds_grid_width", {other}));
  EXPECT_EQ(2, Num("ds_grid_height", {other}));
  EXPECT_EQ("five", Call("ds_grid_get", {other, 1, 1}).Text());
  EXPECT_EQ(text, Call("ds_grid_write", {other}).Text());
  double pq = Num("ds_priority_create");
  Call("ds_priority_add", {pq, 1, 1});
  // The text of a priority queue is not taken for a grid: the read leaves size and cells alone, so
  // writing gives the same text again.
  Call("ds_grid_read", {other, Call("ds_priority_write", {pq}).Text().c_str()});
  EXPECT_EQ(text, Call("ds_grid_write", {other}).Text());
}

TEST_F(DsTest, PriorityTies) {
  double p = Num("ds_priority_create");
  EXPECT_EQ(1, Num("ds_priority_empty", {p}));
  EXPECT_TRUE(Call("ds_priority_find_min", {p}).IsUndefined());
  Call("ds_priority_add", {p, "a", 5});
  Call("ds_priority_add", {p, "b", 5});
  EXPECT_EQ(0, Num("ds_priority_empty", {p}));
  EXPECT_EQ("a", Call("ds_priority_find_min", {p}).Text());
  // With equal priorities both queries give the pair added first; a later one has to be strictly
  // better to win.
  EXPECT_EQ("a", Call("ds_priority_find_max", {p}).Text());
  EXPECT_EQ("a", Call("ds_priority_delete_min", {p}).Text());
  EXPECT_EQ("b", Call("ds_priority_delete_min", {p}).Text());
  // Taking from an empty queue gives the real number 0, unlike the find above, which gives
  // undefined.
  Value none = Call("ds_priority_delete_min", {p});
  EXPECT_EQ(VALUE_REAL, none.Kind());
  EXPECT_EQ(0, none.Real());
}

TEST_F(DsTest, PriorityRemovalMovesTheLastPair) {
  double p = Num("ds_priority_create");
  Call("ds_priority_add", {p, "a", 1});
  Call("ds_priority_add", {p, "b", 2});
  Call("ds_priority_add", {p, "c", 3});
  // The last pair, "c", fills the first slot. When "d" then ties with it at 3, "c" stands earlier
  // and is the greatest.
  Call("ds_priority_delete_value", {p, "a"});
  Call("ds_priority_add", {p, "d", 3});
  EXPECT_EQ("c", Call("ds_priority_find_max", {p}).Text());
  EXPECT_EQ("b", Call("ds_priority_find_min", {p}).Text());
  Call("ds_priority_change_priority", {p, "b", 9});
  EXPECT_EQ(9, Num("ds_priority_find_priority", {p, "b"}));
  EXPECT_TRUE(Call("ds_priority_find_priority", {p, "zz"}).IsUndefined());
  EXPECT_EQ("b", Call("ds_priority_delete_max", {p}).Text());
  EXPECT_EQ(2, Num("ds_priority_size", {p}));
}

TEST_F(DsTest, PriorityFindsByValue) {
  double p = Num("ds_priority_create");
  // 0.1 + 0.2 is not exactly 0.3 as a double, but values compare within the precision, so the
  // lookup still finds the pair.
  Call("ds_priority_add", {p, 0.1 + 0.2, 4});
  EXPECT_EQ(4, Num("ds_priority_find_priority", {p, 0.3}));
  Call("ds_priority_add", {p, "twice", 1});
  Call("ds_priority_add", {p, "twice", 2});
  EXPECT_EQ(3, Num("ds_priority_size", {p}));
  // Equal values are kept as separate pairs, and one call removes one of them: 3 pairs become 2.
  Call("ds_priority_delete_value", {p, "twice"});
  EXPECT_EQ(2, Num("ds_priority_size", {p}));
  double q = Num("ds_priority_create");
  Call("ds_priority_read", {q, Call("ds_priority_write", {p}).Text().c_str()});
  EXPECT_EQ(Call("ds_priority_write", {p}).Text(), Call("ds_priority_write", {q}).Text());
  // A grid's text is refused, and the queue keeps the 2 pairs it had.
  Call("ds_priority_read", {q, Call("ds_grid_write", {Num("ds_grid_create", {1, 1})}).Text().c_str()});
  EXPECT_EQ(2, Num("ds_priority_size", {q}));
}

// A queue long enough to keep its priorities in order answers every query as
// the plain scan does: the pair a scan from the first slot keeps, where a later
// pair wins only by comparing below (above) beyond the precision, and a
// removal fills the hole with the last pair. Priorities crowd within the
// precision, repeat exactly, and now and then are NaN or infinite, which
// sends the queue back to scanning.
TEST_F(DsTest, LongPriorityQueuesAnswerAsTheScanDoes) {
  constexpr double kPrecision = 1e-7;
  // The built-ins must use the same precision as the model's compare, or the two would disagree on
  // what is a tie.
  Call("ds_set_precision", {kPrecision});
  auto compare = [](double a, double b) {
    const double d = a - b;
    // Two infinities of the same sign differ by NaN and count as equal. Any other NaN gives 1
    // whichever side it is on, so this is no true ordering.
    if (std::isnan(d)) return std::isinf(a) && std::isinf(b) ? 0 : 1;
    if (std::fabs(d) <= kPrecision) return 0;
    return d < 0 ? -1 : 1;
  };
  struct Pair {
    double value, priority;
  };
  std::vector<Pair> model;
  // The slot order matters because equality within the precision does not carry over. In the order
  // 0, -6e-8, -1.2e-7 the scan for the least skips the second and takes the third; with -6e-8
  // first, it would stay there. The model must not be empty.
  auto choose = [&](int sign) {
    int best = 0;
    for (int i = 1; i < int(model.size()); ++i) {
      const int c = compare(model[i].priority, model[best].priority);
      if (sign < 0 ? c < 0 : c > 0) best = i;
    }
    return best;
  };
  // Must fill the hole as the queue does, or later ties would be settled by a different slot
  // order.
  auto remove = [&](int i) {
    model[i] = model.back();
    model.pop_back();
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  bool wild = false;  // NaN and infinities among the priorities
  auto priority = [&]() -> double {
    switch (rng() % 16) {
      case 0: return -0.001 + double(rng() % 3) * 4e-8;  // below the rest, within the precision of each other
      case 1: return 1.001;                              // above the rest, exactly repeated
      case 2: return 0.25 + double(rng() % 2) * 1e-7;    // the precision's own distance
      case 3:
        if (!wild) return 0.75;
        return rng() % 4 == 0 ? NAN : (rng() % 2 ? INFINITY : -INFINITY);
      default: return unit(rng);
    }
  };
  for (int round = 0; round < 2; ++round) {
    wild = round == 1;
    const double p = Num("ds_priority_create");
    // Values count up and are never reused within a round, so changing or deleting by value
    // reaches exactly the pair the model picked.
    double next = 0;
    auto add = [&] {
      const double pr = priority();
      model.push_back({next, pr});
      Call("ds_priority_add", {p, next, pr});
      next += 1;
    };
    for (int i = 0; i < 300; ++i) add();
    // Two of the six cases add and two remove, so the queue tends to stay near its 300 pairs
    // instead of running empty.
    for (int step = 0; step < 3000; ++step) {
      const int sign = rng() % 2 ? 1 : -1;
      switch (rng() % 6) {
        case 0:
        case 1: add(); break;
        case 2: {  // the least or greatest pair, taken out
          const double got = Num(sign < 0 ? "ds_priority_delete_min" : "ds_priority_delete_max", {p});
          // The call above is made even on an empty queue, which has to bear it; there is just no
          // pair to compare.
          if (model.empty()) break;
          const int i = choose(sign);
          ASSERT_EQ(model[i].value, got) << "step " << step << (sign < 0 ? " min" : " max");
          remove(i);
          break;
        }
        case 3:
          if (!model.empty()) {
            ASSERT_EQ(model[choose(sign)].value, Num(sign < 0 ? "ds_priority_find_min" : "ds_priority_find_max", {p}))
                << "step " << step;
          }
          break;
        case 4:
          if (!model.empty()) {
            const int i = int(rng() % model.size());
            const double pr = priority();
            // The pair keeps its slot and only its priority changes, since moving it would alter
            // later ties.
            model[i].priority = pr;
            Call("ds_priority_change_priority", {p, model[i].value, pr});
          }
          break;
        default:
          if (!model.empty()) {
            const int i = int(rng() % model.size());
            Call("ds_priority_delete_value", {p, model[i].value});
            remove(i);
          }
      }
      ASSERT_EQ(double(model.size()), Num("ds_priority_size", {p}));
    }
    Call("ds_priority_destroy", {p});
    model.clear();
  }
}
