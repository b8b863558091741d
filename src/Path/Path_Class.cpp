// Path control points and their computed form.
#include "Path/Path_Class.h"

#include <cmath>
#include <cstring>

#include "Platform/MemoryManager.h"

namespace {
// Keeps an editable list of control points and turns it, on demand, into computed points with
// running distances. Editing methods change points_ or a setting and then call Compute, which just
// sets stale_; the next read that goes through Refresh runs Recompute, which rebuilds computed_,
// length_ and time_ by the straight or the smooth route. GetPosition then searches those
// distances. A new editing method must call Compute as well, or readers keep getting the old
// shape. Reads are const yet rewrite the mutable fields, so threads sharing a stale path need a
// lock.
const PathControlPoint kNoPoint = {0.0f, 0.0f, 1.0f};

// The point array past a full one: at least 5 more, and half as many again
// for a long path, so that adding points one by one copies each O(1) times.
int32_t GrownCapacity(int32_t count) { return count + (count / 2 > 5 ? count / 2 : 5); }
}

CPath::CPath() = default;

CPath::~CPath() { Clear(); }

// Kind, closedness and precision survive; both buffers go, so a later AddPoint starts again from
// capacity 0.
void CPath::Clear() {
  if (points_ != nullptr) MemFree(points_);
  if (computed_ != nullptr) MemFree(computed_);
  points_ = nullptr;
  computed_ = nullptr;
  capacity_ = computedCapacity_ = count_ = computedCount_ = 0;
  Compute();
}

// Grows to exactly n and never shrinks; spare room is the caller's choice. Growing may move the
// array, so references from GetPoint do not outlive it.
void CPath::ReservePoints(int32_t n) {
  if (n <= capacity_) return;
  points_ = static_cast<PathControlPoint*>(MemRealloc(points_, sizeof(PathControlPoint) * size_t(n)));
  capacity_ = n;
}

void CPath::Assign(const CPath* other) {
  // Assigning a path to itself must stop here, since the points are freed below before the copy is
  // made.
  if (other == nullptr || other == this) return;
  kind_ = other->kind_;
  closed_ = other->closed_;
  precision_ = other->precision_;
  if (points_ != nullptr) MemFree(points_);
  points_ = nullptr;
  capacity_ = 0;
  count_ = 0;
  if (other->count_ > 0) {
    ReservePoints(other->count_);
    memcpy(points_, other->points_, sizeof(PathControlPoint) * size_t(other->count_));
    count_ = other->count_;
  }
  Compute();
}

// Kind is stored unchecked, but Recompute treats whatever is not 1 as straight. The points are
// copied, so the caller keeps its array, which may be null when count is 0.
void CPath::SetFromRecord(int32_t kind, bool closed, int32_t precision, const PathControlPoint* points, int32_t count) {
  kind_ = kind;
  closed_ = closed ? 1 : 0;
  // A damaged file's precision is held to the range a script can set: each
  // step above it doubles the points of a smooth piece and deepens the
  // refinement, so a huge one would exhaust the stack.
  precision_ = precision < 0 ? 0 : precision > 8 ? 8 : precision;
  count_ = 0;
  if (count > 0) {
    ReservePoints(count);
    memcpy(points_, points, sizeof(PathControlPoint) * size_t(count));
    count_ = count;
  }
  Compute();
}

const PathControlPoint& CPath::GetPoint(int32_t index) const {
  return index >= 0 && index < count_ ? points_[index] : kNoPoint;
}

void CPath::SetKind(int32_t kind) {
  kind_ = kind == 1 ? 1 : 0;
  Compute();
}

void CPath::SetClosed(bool closed) {
  closed_ = closed ? 1 : 0;
  Compute();
}

void CPath::SetPrecision(int32_t precision) {
  precision_ = precision < 0 ? 0 : precision > 8 ? 8 : precision;
  Compute();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
  // A full array of 4 grows to 9, one of 20 to 30.
  if (count_ >= capacity_) ReservePoints(GrownCapacity(count_));
  points_[count_++] = {x, y, speed};
  Compute();
  return count_ - 1;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
  // An index equal to count_ is allowed and appends.
  if (index < 0 || index > count_) return;
  if (count_ >= capacity_) ReservePoints(GrownCapacity(count_));
  // The ranges overlap, hence memmove. With 4 points and index 1, three points move up one slot;
  // room for the fifth must already be reserved.
  memmove(points_ + index + 1, points_ + index, sizeof(PathControlPoint) * size_t(count_ - index));
  points_[index] = {x, y, speed};
  ++count_;
  Compute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
  if (index < 0 || index >= count_) return;
  points_[index] = {x, y, speed};
  Compute();
}

void CPath::DeletePoint(int32_t index) {
  if (index < 0 || index >= count_) return;
  // Deleting the last point moves 0 bytes.
  memmove(points_ + index, points_ + index + 1, sizeof(PathControlPoint) * size_t(count_ - index - 1));
  --count_;
  Compute();
}

void CPath::Reverse() {
  if (count_ < 2) return;
  // Stopping at half the count keeps pairs from being swapped back: of 5 points, 0 and 4 then 1
  // and 3 change places and 2 stays. Each speed travels with its point.
  for (int32_t i = 0; i < count_ / 2; ++i) {
    PathControlPoint p = points_[i];
    points_[i] = points_[count_ - 1 - i];
    points_[count_ - 1 - i] = p;
  }
  Compute();
}

void CPath::Shift(float dx, float dy) {
  for (int32_t i = 0; i < count_; ++i) {
    points_[i].x += dx;
    points_[i].y += dy;
  }
  Compute();
}

template <typename F>
void CPath::TransformAboutCentre(F change) {
  float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
  for (int32_t i = 0; i < count_; ++i) {
    minX = std::fmin(minX, points_[i].x);
    maxX = std::fmax(maxX, points_[i].x);
    minY = std::fmin(minY, points_[i].y);
    maxY = std::fmax(maxY, points_[i].y);
  }
  // With no points the extremes still hold their starting values, so the centre is set to 0.
  float cx = count_ > 0 ? (minX + maxX) / 2.0f : 0.0f;
  float cy = count_ > 0 ? (minY + maxY) / 2.0f : 0.0f;
  for (int32_t i = 0; i < count_; ++i) {
    float x = points_[i].x - cx, y = points_[i].y - cy;
    change(&x, &y);
    points_[i].x = x + cx;
    points_[i].y = y + cy;
  }
  Compute();
}

void CPath::Mirror() {
  TransformAboutCentre([](float* x, float*) { *x = -*x; });
}

void CPath::Flip() {
  TransformAboutCentre([](float*, float* y) { *y = -*y; });
}

void CPath::Rescale(float sx, float sy) {
  TransformAboutCentre([sx, sy](float* x, float* y) {
    *x *= sx;
    *y *= sy;
  });
}

void CPath::Rotate(float angle) {
  // The angle is in degrees. At 90, an offset of (10, 0) from the centre becomes (0, -10), an
  // anticlockwise turn where y grows downwards.
  float a = angle * 3.1415927f / 180.0f;
  float s = std::sin(a), c = std::cos(a);
  TransformAboutCentre([s, c](float* x, float* y) {
    float nx = s * *y + c * *x;
    float ny = c * *y - s * *x;
    *x = nx;
    *y = ny;
  });
}

void CPath::Append(const CPath* other) {
  if (other == nullptr) return;
  int32_t n = other->count_;  // read before growing: other may be this path
  if (n == 0) return;
  ReservePoints(count_ + n);
  // Growth may have moved the array, so other->points_ is read only now; when a path is appended
  // to itself this gives the new address, and the two halves do not overlap.
  memcpy(points_ + count_, other->points_, sizeof(PathControlPoint) * size_t(n));
  count_ += n;
  Compute();
}

void CPath::AddComputed(float x, float y, float speed) const {
  if (computedCount_ >= computedCapacity_) {
    // Grown by half (at least 10): a path of many points is computed in
    // linear time, not by copying its points again every 10.
    int32_t capacity = computedCount_ + (computedCount_ / 2 > 10 ? computedCount_ / 2 : 10);
    computed_ = static_cast<PathComputedPoint*>(MemRealloc(computed_, sizeof(PathComputedPoint) * size_t(capacity)));
    computedCapacity_ = capacity;
  }
  // The distance is a placeholder until Recompute fills it in, once the whole list exists.
  computed_[computedCount_++] = {x, y, speed, 0.0f};
}

void CPath::ComputeStraight() const {
  for (int32_t i = 0; i < count_; ++i) AddComputed(points_[i].x, points_[i].y, points_[i].speed);
  // Repeating the first point makes the closing side an ordinary segment: a closed triangle yields
  // 4 computed points.
  if (closed_ != 0 && count_ > 0) AddComputed(points_[0].x, points_[0].y, points_[0].speed);
}

namespace {
PathControlPoint Mid(const PathControlPoint& a, const PathControlPoint& b) {
  return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}
}  // namespace

// Halves a quadratic Bezier curve from s to e with control point m. The two ends are never added
// here, and k bounds the depth, so one piece adds at most 2^k - 1 points: 15 at precision 4, none
// at 0.
void CPath::Piece(int32_t k, PathControlPoint s, PathControlPoint m, PathControlPoint e) const {
  if (k <= 0) return;
  // The curve's middle point. With s (0, 0), m (8, 0) and e (8, 8) it is (6, 2).
  PathControlPoint q = {(s.x + 2.0f * m.x + e.x) / 4.0f, (s.y + 2.0f * m.y + e.y) / 4.0f,
                 (s.speed + 2.0f * m.speed + e.speed) / 4.0f};
  float dsx = m.x - s.x, dsy = m.y - s.y;
  // A half is refined further only while its control arm is longer than 4 units (16 squared).
  // First half, middle, second half is the order that keeps the points in sequence along the path.
  if (dsx * dsx + dsy * dsy > 16.0f) Piece(k - 1, s, Mid(s, m), q);
  AddComputed(q.x, q.y, q.speed);
  float dex = m.x - e.x, dey = m.y - e.y;
  if (dex * dex + dey * dey > 16.0f) Piece(k - 1, q, Mid(m, e), e);
}

void CPath::ComputeSmooth() const {
  int32_t n = count_;
  if (n == 0) return;
  bool closed = closed_ != 0;
  if (!closed) AddComputed(points_[0].x, points_[0].y, points_[0].speed);
  // Each piece runs between the midpoints of two neighbouring sides and bends towards the point
  // they share. An open path of 4 points has 2 such pieces plus its own end points; a closed one
  // has 4, with the indices wrapping round.
  int32_t m = closed ? n : n - 2;
  for (int32_t i = 0; i < m; ++i) {
    const PathControlPoint& u = points_[i % n];
    const PathControlPoint& v = points_[(i + 1) % n];
    const PathControlPoint& w = points_[(i + 2) % n];
    Piece(precision_, Mid(u, v), v, Mid(v, w));
  }
  if (closed) {
    if (computedCount_ > 0) {
      // Copied to a local because AddComputed may move the array. With precision 0 a closed path
      // has no computed points, hence the count check.
      PathComputedPoint first = computed_[0];
      AddComputed(first.x, first.y, first.speed);
    }
  } else {
    AddComputed(points_[n - 1].x, points_[n - 1].y, points_[n - 1].speed);
  }
}

void CPath::Recompute() const {
  // Cleared first; the work below uses the fields directly and must not go through Refresh.
  stale_ = false;
  computedCount_ = 0;
  if (kind_ == 1)
    ComputeSmooth();
  else
    ComputeStraight();
  length_ = 0.0f;
  time_ = 0.0f;
  if (computedCount_ == 0) return;
  computed_[0].distance = 0.0f;
  for (int32_t i = 1; i < computedCount_; ++i) {
    float dx = computed_[i].x - computed_[i - 1].x, dy = computed_[i].y - computed_[i - 1].y;
    float d = std::sqrt(dx * dx + dy * dy);
    length_ += d;
    computed_[i].distance = length_;
    // The average speed of the two ends scales the distance: 50 units at speed 100 count as 50, at
    // speed 200 as 25.
    time_ += d / ((computed_[i].speed + computed_[i - 1].speed) * 0.5f / 100.0f);
  }
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
  Refresh();
  float rx = 0.0f, ry = 0.0f, rs = 100.0f;
  // A path of no length has nothing to divide by, so its first point answers for any t. With no
  // computed points the result stays (0, 0) at speed 100.
  if (computedCount_ == 1 || (computedCount_ > 1 && length_ == 0.0f)) {
    rx = computed_[0].x;
    ry = computed_[0].y;
    rs = computed_[0].speed;
  } else if (computedCount_ > 1) {
    if (!(t > 0.0f)) t = 0.0f;  // NaN reads as the start
    if (t > 1.0f) t = 1.0f;
    const PathComputedPoint* p = computed_;
    int32_t last = computedCount_ - 1;
    if (t == 0.0f) {
      rx = p[0].x, ry = p[0].y, rs = p[0].speed;
    } else if (t == 1.0f) {
      rx = p[last].x, ry = p[last].y, rs = p[last].speed;
    } else {
      // With distances 0, 10, 10, 30 and t 0.5 the target is 15; the search settles on k = 2, and
      // f is 5 / 20 = 0.25.
      float target = t * length_;
      // The first segment whose end lies beyond the target: a binary search
      // over the running distances, which never decrease.
      int32_t lo = 0, hi = last - 1;
      while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (p[mid + 1].distance > target)
          hi = mid;
        else
          lo = mid + 1;
      }
      int32_t k = lo;
      float span = p[k + 1].distance - p[k].distance;
      // Guards the division below; a segment without length yields its start.
      if (span == 0.0f) {
        rx = p[k].x, ry = p[k].y, rs = p[k].speed;
      } else {
        float f = (target - p[k].distance) / span;
        rx = p[k].x + (p[k + 1].x - p[k].x) * f;
        ry = p[k].y + (p[k + 1].y - p[k].y) * f;
        rs = p[k].speed + (p[k + 1].speed - p[k].speed) * f;
      }
    }
  }
  if (x != nullptr) *x = rx;
  if (y != nullptr) *y = ry;
  if (speed != nullptr) *speed = rs;
}

float CPath::GetX(float t) const {
  float x;
  // GetPosition writes to a non-null output on each route through it, so the local is set even for
  // an empty path.
  GetPosition(t, &x, nullptr, nullptr);
  return x;
}

float CPath::GetY(float t) const {
  float y;
  GetPosition(t, nullptr, &y, nullptr);
  return y;
}

float CPath::GetSpeed(float t) const {
  float s;
  GetPosition(t, nullptr, nullptr, &s);
  return s;
}
