// Positions along a path: CPath::GetPosition against a plain interpolation
// over a std::vector of the same points (binary search of the running
// distance, then a linear blend), for 10, 1,000 and 100,000 points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Path/Path_Class.h"
#include "RatioPairs.h"

namespace {

struct Ref {
  std::vector<float> x, y, speed, distance;
  float length = 0.0f;
};

float PointX(int i) { return float(i) * 3.0f; }
float PointY(int i) { return std::sin(float(i) * 0.1f) * 50.0f; }

void Fill(CPath* path, Ref* ref, int count) {
  // One recompute for the whole path: AddPoint recomputes after each point,
  // which makes building 100,000 points quadratic.
  std::vector<PathControlPoint> points;
  for (int i = 0; i < count; ++i) points.push_back({PointX(i), PointY(i), 100.0f});
  path->SetFromRecord(0, false, 4, points.data(), count);
  for (int i = 0; i < count; ++i) {
    float d = 0.0f;
    if (i > 0) d = ref->distance.back() + std::hypot(PointX(i) - ref->x.back(), PointY(i) - ref->y.back());
    ref->x.push_back(PointX(i));
    ref->y.push_back(PointY(i));
    ref->speed.push_back(100.0f);
    ref->distance.push_back(d);
  }
  ref->length = ref->distance.back();
}

void RefPosition(const Ref& r, float t, float* x, float* y, float* s) {
  float target = t * r.length;
  auto it = std::upper_bound(r.distance.begin(), r.distance.end() - 1, target);
  size_t k = std::min(size_t(it - r.distance.begin()), r.distance.size() - 1);
  k = k == 0 ? 0 : k - 1;
  if (k + 1 >= r.distance.size()) k = r.distance.size() - 2;
  float f = (target - r.distance[k]) / (r.distance[k + 1] - r.distance[k]);
  *x = r.x[k] + (r.x[k + 1] - r.x[k]) * f;
  *y = r.y[k] + (r.y[k + 1] - r.y[k]) * f;
  *s = r.speed[k] + (r.speed[k + 1] - r.speed[k]) * f;
}

void BM_PathGetPosition(benchmark::State& state) {
  CPath path;
  Ref ref;
  Fill(&path, &ref, int(state.range(0)));
  float t = 0.0f;
  for (auto _ : state) {
    float x, y, s;
    path.GetPosition(t, &x, &y, &s);
    benchmark::DoNotOptimize(x + y + s);
    t += 0.0007f;
    if (t >= 1.0f) t -= 1.0f;
  }
}

void BM_ReferenceVectorPosition(benchmark::State& state) {
  CPath path;
  Ref ref;
  Fill(&path, &ref, int(state.range(0)));
  float t = 0.0f;
  for (auto _ : state) {
    float x, y, s;
    RefPosition(ref, t, &x, &y, &s);
    benchmark::DoNotOptimize(x + y + s);
    t += 0.0007f;
    if (t >= 1.0f) t -= 1.0f;
  }
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_PathGetPosition", "BM_ReferenceVectorPosition");

}  // namespace

BENCHMARK(BM_PathGetPosition)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ReferenceVectorPosition)->Arg(10)->Arg(1000)->Arg(100000);
