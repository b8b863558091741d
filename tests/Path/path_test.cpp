// Paths: computed points, positions, transforms, the table and the PATH loader,
// and an instance following a loaded path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Javascript/Instance.h"
#include "Path/Path_Class.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace {

struct Pt {
  float x, y, speed;
};

// Kind 0 joins the points with straight lines and kind 1 smooths the corners. The settings go in
// before the points, and the same path is returned.
CPath* MakePath(CPath* path, int32_t kind, bool closed, std::initializer_list<Pt> points, int32_t precision = 4) {
  path->SetKind(kind);
  path->SetClosed(closed);
  path->SetPrecision(precision);
  for (const Pt& p : points) path->AddPoint(p.x, p.y, p.speed);
  return path;
}

std::vector<std::pair<float, float>> Computed(const CPath& path) {
  std::vector<std::pair<float, float>> out;
  for (int32_t i = 0; i < path.GetComputedCount(); ++i) out.emplace_back(path.GetComputed(i).x, path.GetComputed(i).y);
  return out;
}

TEST(PathTest, StraightPathsLengthTimeAndPositions) {
  struct Case {
    // The closed path runs out to x = 100 and back, so its length is 200, and t = 0.75 is 150
    // along it, at x = 50 on the way back. Point speeds are percentages: 100 units at speed 50
    // take a time of 200.
    bool closed;
    float speed;
    float length, time;
    // A closed path repeats its first point at the end, hence 3 computed points from 2 given ones.
    size_t computed;
    float t, x, y;
  } cases[] = {
      {true, 100, 200, 200, 3, 0.75f, 50, 0},
      {true, 100, 200, 200, 3, 0.5f, 100, 0},
      {false, 100, 100, 100, 2, 0.25f, 25, 0},
      {false, 50, 100, 200, 2, 1.0f, 100, 0},
      {false, 50, 100, 200, 2, 2.0f, 100, 0},   // clamped to the end
      {false, 50, 100, 200, 2, -3.0f, 0, 0},    // clamped to the start
  };
  for (const Case& c : cases) {
    CPath path;
    MakePath(&path, 0, c.closed, {{0, 0, c.speed}, {100, 0, c.speed}});
    SCOPED_TRACE(testing::Message() << "closed " << c.closed << " speed " << c.speed << " t " << c.t);
    EXPECT_FLOAT_EQ(c.length, path.GetLength());
    EXPECT_FLOAT_EQ(c.time, path.GetTime());
    EXPECT_EQ(c.computed, Computed(path).size());
    float x, y, s;
    path.GetPosition(c.t, &x, &y, &s);
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_FLOAT_EQ(c.speed, s);
  }
}

TEST(PathTest, PositionsOfDegeneratePaths) {
  CPath empty;
  CPath single;
  single.AddPoint(7, 8, 30);
  // With no length to share out, t cannot pick a place, so the first point answers with its own
  // speed, 60 and not 90.
  CPath still;  // two points in one place: length 0
  MakePath(&still, 0, false, {{3, 4, 60}, {3, 4, 90}});
  // The whole length is 20, so t = 0.5 means distance 10, which the second and third points share.
  // Finding a place between them would divide by their zero distance.
  CPath stall;  // a zero-length segment in the middle gives its first point
  MakePath(&stall, 0, false, {{0, 0, 100}, {10, 0, 100}, {10, 0, 100}, {20, 0, 100}});
  struct Case {
    const CPath* path;
    float t, x, y, speed;
  } cases[] = {
      {&empty, 0.5f, 0, 0, 100},  {&single, 0.5f, 7, 8, 30},
      {&still, 0.5f, 3, 4, 60},   {&stall, 0.5f, 10, 0, 100},
      {&stall, std::numeric_limits<float>::quiet_NaN(), 0, 0, 100},
  };
  for (const Case& c : cases) {
    // No expected value is -1, so an output that GetPosition left unwritten shows up as a failure.
    float x = -1, y = -1, s = -1;
    c.path->GetPosition(c.t, &x, &y, &s);
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_FLOAT_EQ(c.speed, s);
    // The single-value getters must agree with GetPosition, also for the empty path and for a t
    // that is not a number.
    EXPECT_FLOAT_EQ(c.x, c.path->GetX(c.t));
    EXPECT_FLOAT_EQ(c.y, c.path->GetY(c.t));
    EXPECT_FLOAT_EQ(c.speed, c.path->GetSpeed(c.t));
  }
}

TEST(PathTest, SmoothPaths) {
  CPath open;
  // At precision 0 the corner adds no point at all, leaving just the two ends.
  MakePath(&open, 1, false, {{0, 0, 100}, {50, 80, 100}, {100, 0, 100}}, 0);
  EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 0}, {100, 0}}), Computed(open));

  // Precision 1: one point of the curve, (S + 2M + E) / 4 of the midpoints S, E and the corner M.
  open.SetPrecision(1);
  // The midpoints are (25, 40) and (75, 40), so x is (25 + 100 + 75) / 4 = 50 and y is (40 + 160 +
  // 40) / 4 = 60. The midpoints themselves are not in the list.
  EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 0}, {50, 60}, {100, 0}}), Computed(open));

  CPath square;
  MakePath(&square, 1, true, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, 4);
  auto points = Computed(square);
  ASSERT_GT(points.size(), 8u);
  EXPECT_EQ(points.front(), points.back());
  // The curve stays inside the square and is symmetric: its length lies between
  // the inscribed diamond's (4 * 70.7) and the square's.
  EXPECT_GT(square.GetLength(), 283.0f);
  EXPECT_LT(square.GetLength(), 400.0f);
  for (auto [x, y] : points) {
    EXPECT_GE(x, 0.0f);
    EXPECT_LE(x, 100.0f);
  }
  // Short pieces stop refining before the precision runs out.
  CPath tiny;
  // The five are one point for each corner and the first one repeated to close the path. Precision
  // 8 would allow up to 255 a corner.
  MakePath(&tiny, 1, true, {{0, 0, 100}, {2, 0, 100}, {2, 2, 100}, {0, 2, 100}}, 8);
  EXPECT_EQ(5, tiny.GetComputedCount());
}

// A path edited point by point, read between edits or not, computes what a
// path made at once from the same points and settings computes.
TEST(PathTest, EditsReadBackAsAPathMadeAtOnce) {
  // Rebuilds the path in one call from its points and settings, then compares every computed
  // point. An ASSERT in here leaves only the lambda, so the edits after a failed comparison still
  // run.
  auto same = [](const CPath& a, const char* when) {
    std::vector<PathControlPoint> points;
    for (int32_t i = 0; i < a.GetCount(); ++i) points.push_back(a.GetPoint(i));
    CPath b;
    b.SetFromRecord(a.GetKind(), a.GetClosed(), a.GetPrecision(), points.data(), int32_t(points.size()));
    ASSERT_EQ(b.GetComputedCount(), a.GetComputedCount()) << when;
    for (int32_t i = 0; i < a.GetComputedCount(); ++i) {
      const PathComputedPoint &p = a.GetComputed(i), &q = b.GetComputed(i);
      // The comparison is exact, with no tolerance: however the edits update the computed points,
      // they must arrive at the very same floats as a full computation.
      ASSERT_TRUE(p.x == q.x && p.y == q.y && p.speed == q.speed && p.distance == q.distance) << when << " " << i;
    }
    EXPECT_EQ(b.GetLength(), a.GetLength()) << when;
    EXPECT_EQ(b.GetTime(), a.GetTime()) << when;
    for (float t : {0.0f, 0.3f, 0.77f, 1.0f}) EXPECT_EQ(b.GetX(t), a.GetX(t)) << when << " " << t;
  };
  for (bool closed : {false, true}) {
    CPath path;
    MakePath(&path, 1, closed, {}, 8);
    // The remainders scatter the points without random numbers: k = 6 gives (22, 148) at speed 56.
    // Every point has a different speed, so a mixed-up order would show.
    for (int32_t k = 0; k < 60; ++k) {
      path.AddPoint(float((k * 37) % 200), float((k * 53) % 170), float(50 + k));
      // Reading only after every seventh point lets several additions pile up between reads, so
      // both a fresh and a long outdated computation get extended.
      if (k % 7 == 0) same(path, "adding");
    }
    same(path, "added");
    // The insertion moves later points up by one, so the change at index 20 reaches what was point
    // 19. No read comes between the two edits.
    path.InsertPoint(10, 5, 5, 100);
    path.ChangePoint(20, 300, 10, 80);
    same(path, "inserted and changed");
    // Removing both ends changes where an open path starts and stops, and where a closed one joins
    // up.
    path.DeletePoint(0);
    path.DeletePoint(path.GetCount() - 1);
    path.SetPrecision(3);
    same(path, "deleted");
    path.SetKind(0);
    same(path, "made straight");
    path.SetKind(1);
    path.Reverse();
    path.Shift(3, -4);
    same(path, "reversed and shifted");
    path.Clear();
    EXPECT_EQ(0, path.GetComputedCount());
    EXPECT_EQ(0.0f, path.GetLength());
  }
}

TEST(PathTest, SettersClampAndPointEdits) {
  CPath path;
  path.SetPrecision(12);
  EXPECT_EQ(8, path.GetPrecision());
  path.SetPrecision(-2);
  EXPECT_EQ(0, path.GetPrecision());
  // A record's precision is held to the same range: a damaged file's huge one
  // with far-apart points refined without end and overflowed the stack.
  const PathControlPoint far[3] = {{0, 0, 100}, {3e38f, 3e38f, 100}, {-3e38f, 0, 100}};
  CPath loaded;
  loaded.SetFromRecord(1, false, 1000000, far, 3);
  EXPECT_EQ(8, loaded.GetPrecision());
  // The one inner corner gives at most 2^8 - 1 = 255 points at precision 8, on top of the three
  // given.
  EXPECT_LE(loaded.GetComputedCount(), 3 + 255);
  loaded.SetFromRecord(1, false, -7, far, 3);
  EXPECT_EQ(0, loaded.GetPrecision());
  path.SetKind(5);
  EXPECT_EQ(0, path.GetKind());
  path.SetKind(1);
  EXPECT_EQ(1, path.GetKind());
  path.SetKind(0);
  path.SetClosed(false);

  for (int i = 0; i < 12; ++i) EXPECT_EQ(i, path.AddPoint(float(i), 0, 100));  // grows past its first block
  // With 12 points, insertion takes 0 to 12, while changing and deleting take 0 to 11. These four
  // calls fall just outside and must do nothing.
  path.InsertPoint(-1, 99, 99, 100);
  path.InsertPoint(13, 99, 99, 100);
  path.ChangePoint(12, 99, 99, 100);
  path.DeletePoint(12);
  EXPECT_EQ(12, path.GetCount());
  path.InsertPoint(12, 50, 0, 100);  // at the end
  path.InsertPoint(0, -5, 0, 100);
  // This removes the original point 0, which the insertion before it pushed to index 1. The
  // original point 1 drops into its place and is the one changed next; the count goes 12, 13, 14,
  // 13.
  path.DeletePoint(1);
  path.ChangePoint(1, 1, 7, 25);
  EXPECT_EQ(13, path.GetCount());
  EXPECT_FLOAT_EQ(-5, path.GetPoint(0).x);
  EXPECT_FLOAT_EQ(7, path.GetPoint(1).y);
  EXPECT_FLOAT_EQ(25, path.GetPoint(1).speed);
  EXPECT_FLOAT_EQ(50, path.GetPoint(12).x);
  // An index past the end gives a stand-by point at speed 1 instead of reading beyond the array.
  const PathControlPoint& none = path.GetPoint(13);
  EXPECT_FLOAT_EQ(0, none.x);
  EXPECT_FLOAT_EQ(1, none.speed);

  path.Clear();
  EXPECT_EQ(0, path.GetCount());
  EXPECT_EQ(0, path.GetComputedCount());
  EXPECT_FLOAT_EQ(0, path.GetLength());
}

TEST(PathTest, Transforms) {
  struct Case {
    const char* name;
    void (*change)(CPath*);
    // Rotate, mirror, flip and rescale work about the centre, here (5, 0). Rescaling by 3 takes
    // the ends from 5 away to 15 away, at -10 and 20. Rotating by 90 lifts the right end to y =
    // -5, as y grows downwards.
    float x0, y0, x1, y1;
  } cases[] = {
      {"rotate", [](CPath* p) { p->Rotate(90); }, 5, 5, 5, -5},
      {"mirror", [](CPath* p) { p->Mirror(); }, 10, 0, 0, 0},
      {"flip", [](CPath* p) { p->Flip(); }, 0, 0, 10, 0},
      {"rescale", [](CPath* p) { p->Rescale(3, 2); }, -10, 0, 20, 0},
      {"shift", [](CPath* p) { p->Shift(1, 2); }, 1, 2, 11, 2},
      {"reverse", [](CPath* p) { p->Reverse(); }, 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPath path;
    MakePath(&path, 0, false, {{0, 0, 100}, {10, 0, 100}});
    c.change(&path);
    EXPECT_NEAR(c.x0, path.GetPoint(0).x, 1e-4);
    EXPECT_NEAR(c.y0, path.GetPoint(0).y, 1e-4);
    EXPECT_NEAR(c.x1, path.GetPoint(1).x, 1e-4);
    EXPECT_NEAR(c.y1, path.GetPoint(1).y, 1e-4);
    // GetX reads the computed points, not the given ones, so this fails if a transform moves the
    // points but leaves the old computation in use.
    EXPECT_NEAR(c.x0, path.GetX(0), 1e-4);  // recomputed
  }
  CPath one;
  one.AddPoint(3, 3, 100);
  // A single point is its own centre, so neither reversing nor rotating may move it.
  one.Reverse();
  one.Rotate(45);
  EXPECT_FLOAT_EQ(3, one.GetPoint(0).x);

  CPath a;
  MakePath(&a, 0, false, {{0, 0, 100}, {10, 0, 100}});
  // Source and target are the same path, so the number of points to copy has to be fixed before
  // any is added. The points become 0, 10, 0, 10 along x, three stretches of 10.
  a.Append(&a);
  EXPECT_EQ(4, a.GetCount());
  EXPECT_FLOAT_EQ(30, a.GetLength());
  CPath b;
  b.Assign(&a);
  EXPECT_EQ(4, b.GetCount());
  EXPECT_FLOAT_EQ(30, b.GetLength());
  EXPECT_FALSE(b.GetClosed());
}

// A missing file is reported as a failure here but still gives an empty vector, so the calling
// test goes on.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(ZQ_READER_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PathGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Path_RegisterServices();
    GameData_Free();
    Error_Reset();
    // The flag is set after Error_Reset, so that a reset of the error state cannot undo it.
    // TearDown keeps the same order.
    g_Error.headless = true;
  }
  void TearDown() override {
    GameData_Free();
    Path_FreeAll();
    Error_Reset();
    g_Error.headless = false;
  }
  // LoadGameData runs only when PreLoadGameData succeeds. What both print is kept in output_ on
  // success and failure alike, so tests can look for a message in it.
  bool Load(std::vector<uint8_t>* image) {
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image->data(), uint32_t(image->size())) &&
              LoadGameData(image->data(), uint32_t(image->size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  // The file offset of path `index`'s record.
  static uint32_t RecordOffset(const std::vector<uint8_t>& image, int index) {
    // Skips the 8-byte outer header, then walks the chunks, each a 4-byte tag, a 4-byte length and
    // its data. PATH data starts with a count and then one file offset per path, so entry 3 is 24
    // bytes from the tag. Without a PATH chunk the result is 0.
    for (size_t at = 8; at + 8 <= image.size();) {
      uint32_t length;
      memcpy(&length, &image[at + 4], 4);
      if (memcmp(&image[at], "PATH", 4) == 0) {
        uint32_t offset;
        memcpy(&offset, &image[at + 8 + 4 + 4 * size_t(index)], 4);
        return offset;
      }
      at += 8 + length;
    }
    return 0;
  }
  std::string output_;
};

TEST_F(PathGameTest, LoadsThePathsOfTheFile) {
  std::vector<uint8_t> image = ReadFixture("path_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;
  // Path_GetCount counts slots and Path_CountLive the paths in them; the two agree until something
  // is deleted.
  EXPECT_EQ(5, Path_GetCount());
  EXPECT_EQ(5, Path_CountLive());
  EXPECT_EQ(2, Path_Find("pSmooth"));
  EXPECT_EQ(-1, Path_Find("pNone"));
  EXPECT_STREQ("pLine", Path_GetName(4));
  EXPECT_STREQ("<undefined>", Path_GetName(5));
  EXPECT_STREQ("<undefined>", Path_GetName(-1));
  EXPECT_EQ(nullptr, Path_Get(5));

  EXPECT_FLOAT_EQ(200, Path_Get(0)->GetLength());
  EXPECT_FLOAT_EQ(50, Path_Get(0)->GetX(0.75f));
  EXPECT_FLOAT_EQ(200, Path_Get(1)->GetTime());
  EXPECT_FALSE(Path_Get(1)->GetClosed());
  EXPECT_EQ(2, Path_Get(2)->GetComputedCount());
  CPath* square = Path_Get(3);
  EXPECT_EQ(1, square->GetKind());
  EXPECT_EQ(4, square->GetPrecision());
  EXPECT_EQ(Computed(*square).front(), Computed(*square).back());
}

TEST_F(PathGameTest, TableOperations) {
  std::vector<uint8_t> image = ReadFixture("path_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;

  // Deleting empties the slot but keeps it, so the indices of the other paths stay valid: still 5
  // slots, 4 of them live.
  EXPECT_TRUE(Path_Delete(1));
  EXPECT_FALSE(Path_Delete(1));
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_EQ(5, Path_GetCount());
  EXPECT_EQ(4, Path_CountLive());
  EXPECT_STREQ("<undefined>", Path_GetName(1));

  // A new path goes at the end even though slot 1 is free, and its name is made from its index.
  int32_t added = Path_Add();
  EXPECT_EQ(5, added);
  EXPECT_STREQ("__newpath5", Path_GetName(added));
  EXPECT_EQ(0, Path_Get(added)->GetCount());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(6 + i, Path_Add());  // through several growths
  EXPECT_EQ(26, Path_GetCount());

  // Duplicating an empty slot fails without using up an index: the copy made next still gets 26.
  EXPECT_EQ(-1, Path_Duplicate(1));
  int32_t copy = Path_Duplicate(0);
  EXPECT_EQ(26, copy);
  EXPECT_STREQ("__newpath26", Path_GetName(copy));
  EXPECT_FLOAT_EQ(200, Path_Get(copy)->GetLength());

  EXPECT_TRUE(Path_Assign(1, 4));  // an empty slot gets a path
  EXPECT_FLOAT_EQ(100, Path_Get(1)->GetLength());
  EXPECT_FALSE(Path_Assign(99, 4));
  EXPECT_FALSE(Path_Assign(2, 99));
  // Both streams are captured and searched together, so the test does not depend on which one
  // carries the message.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Path_Assign(2, 2));
  std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find("Can not assign a path to itself!")) << said;
  EXPECT_EQ(2, Path_Get(2)->GetComputedCount());
}

TEST_F(PathGameTest, DamagedRecordsAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    // The value replaces four bytes of record 3: its name offset at 0, or its point count at 16,
    // where 0x10000000 claims 268,435,456 points.
    uint32_t field;  // byte offset inside the record
    uint32_t value;
    const char* message;
  } cases[] = {
      {"point count past the end", 16, 0x10000000, "run past the end of the file"},
      {"name outside the file", 0, 0x7FFFFFF0, "name of path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage is written into the image itself, so each case reads a fresh copy.
    std::vector<uint8_t> image = ReadFixture("path_game.unx");
    uint32_t record = RecordOffset(image, 3);
    ASSERT_NE(0u, record);
    memcpy(&image[record + c.field], &c.value, 4);
    EXPECT_FALSE(Load(&image));
    EXPECT_NE(std::string::npos, output_.find(c.message)) << output_;
    GameData_Free();
  }
}

TEST_F(PathGameTest, AnInstanceFollowsALoadedPath) {
  std::vector<uint8_t> image = ReadFixture("path_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;
  CInstance walker(0.0f, 0.0f, INSTANCE_ID_FIRST + 1, 0, true);
  // Starting puts the walker on the path's first point, (10, 20), wherever it was. At speed 10 the
  // 100 units to x = 110 take ten advances.
  walker.StartPath(Path_Find("pLine"), false, 0, 10.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(10, walker.i_x);
  EXPECT_FLOAT_EQ(20, walker.i_y);
  EXPECT_FALSE(walker.AdvancePath());
  EXPECT_FLOAT_EQ(20, walker.i_x);
  // The advance above is counted as 1 and the final one, which returns true, is not counted, so
  // ten advances give 9. The limit of 100 ends the loop if the path never finishes.
  int steps = 1;
  while (!walker.AdvancePath() && steps < 100) ++steps;
  EXPECT_EQ(9, steps);
  EXPECT_FLOAT_EQ(110, walker.i_x);
  EXPECT_FLOAT_EQ(20, walker.i_y);
  // Reaching the end takes the instance off the path, leaving the index at -1.
  EXPECT_EQ(-1, walker.path->pathIndex);

  // Half speed points slow the walker down: pOpen's points are at 50 percent.
  CInstance slow(0.0f, 0.0f, INSTANCE_ID_FIRST + 2, 0, true);
  // A speed of 10 at 50 percent moves 5 in one advance.
  slow.StartPath(Path_Find("pOpen"), true, 0, 10.0f, 1.0f, 0.0f);
  slow.AdvancePath();
  EXPECT_FLOAT_EQ(5, slow.i_x);

  // A deleted path cannot be started.
  Path_Delete(Path_Find("pLine"));
  CInstance idle(0.0f, 0.0f, INSTANCE_ID_FIRST + 3, 0, true);
  // Index 4 was pLine until the deletion above. It is passed as a plain number, as a caller that
  // had kept the index would do.
  idle.StartPath(4, false, 0, 10.0f, 1.0f, 0.0f);
  EXPECT_EQ(-1, idle.path->pathIndex);
}

}  // namespace
