// Maths, geometry and random built-in work.
#include "Function/Math_Routines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/Random.h"
#include "Javascript/Value_Compare.h"
#include "Support/Clock.h"

namespace {

inline float ToRadians(float degrees) { return degrees * kFloatPi / 180.0f; }
inline float ToDegrees(float radians) { return radians * 180.0f / kFloatPi; }

// A value within 1e-4 past an integer becomes it (the fraction keeps v's sign).
inline double SnapNearInteger(float v) {
  // modf gives both parts the sign of v, and only a fraction below 1e-4 in magnitude is dropped:
  // 5.00005 becomes 5, while 4.99995 has the fraction 0.99995 and stays as it is. A tiny negative
  // such as -4e-7 becomes -0, which compares equal to 0.
  float whole;
  float fraction = std::modf(v, &whole);
  return std::fabs(fraction) < 1e-4f ? whole : v;
}

}  // namespace

// Both zeros come out as +0. NaN fails the comparison and passes through unchanged.
double Math_Snap(float r) { return std::fabs(r) < 1e-5f ? 0.0 : static_cast<double>(r); }

double Math_Round(double x) {
  // llrint has no defined result for NaN or for a value outside the 64-bit range, so these are
  // caught first and all give -2^63.
  if (std::isnan(x) || std::fabs(x) >= 9223372036854775808.0) return static_cast<double>(INT64_MIN);
  // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
  return static_cast<double>(std::llrint(x));
}

double Math_Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }
// Truncation goes towards zero, so the result keeps the sign of x: -1.25 gives -0.25.
double Math_Frac(double x) { return x - std::trunc(x); }

double Math_Sin(float x) { return Math_Snap(std::sin(x)); }
double Math_Cos(float x) { return Math_Snap(std::cos(x)); }
double Math_Tan(float x) { return Math_Snap(std::tan(x)); }
double Math_DegSin(float degrees) { return Math_Snap(std::sin(ToRadians(degrees))); }
double Math_DegCos(float degrees) { return Math_Snap(std::cos(ToRadians(degrees))); }
double Math_DegTan(float degrees) { return Math_Snap(std::tan(ToRadians(degrees))); }

bool Math_ArcSin(float x, bool degrees, double* out) {
  // The test is written as a negated range so that NaN is refused too. *out is left untouched on
  // failure.
  if (!(x >= -1.0f && x <= 1.0f)) return false;
  float r = std::asin(x);
  *out = Math_Snap(degrees ? ToDegrees(r) : r);
  return true;
}

bool Math_ArcCos(float x, bool degrees, double* out) {
  if (!(x >= -1.0f && x <= 1.0f)) return false;
  float r = std::acos(x);
  *out = Math_Snap(degrees ? ToDegrees(r) : r);
  return true;
}

double Math_ArcTan(float x, bool degrees) {
  float r = std::atan(x);
  return Math_Snap(degrees ? ToDegrees(r) : r);
}

double Math_ArcTan2(float y, float x, bool degrees) {
  float r = std::atan2(y, x);
  return Math_Snap(degrees ? ToDegrees(r) : r);
}

// The constant is the float pi written out as a double, so these double-precision conversions use
// the same pi as the float ones.
double Math_DegToRad(double x) { return x * 3.1415927410125732 / 180.0; }
double Math_RadToDeg(double x) { return x * 180.0 / 3.1415927410125732; }

double Math_Median(const double* values, int count) {
  if (count <= 0) return 0;
  // Sorting a copy leaves the caller's array in its order. With an even count the upper of the two
  // middle values is taken: for 1, 2, 3, 4 index 2 gives 3.
  std::vector<double> sorted(values, values + count);
  // NaNs sort last so that the order stays a strict weak one.
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return (!std::isnan(a) && std::isnan(b)) || a < b; });
  return sorted[static_cast<size_t>(count / 2)];
}

double Math_PointDistance(float x1, float y1, float x2, float y2) {
  float dx = x2 - x1;
  float dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

double Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2) {
  float dx = x2 - x1;
  float dy = y2 - y1;
  float dz = z2 - z1;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Math_PointDirection(float x1, float y1, float x2, float y2) {
  float dx = x2 - x1;
  float dy = y2 - y1;
  // Angles run counterclockwise while y grows downwards, so the sign of atan2 is turned round: dx
  // 1, dy -1 gives a = -45 and returns 45; dx 1, dy 1 gives a = 45 and returns 315.
  if (dx != 0.0f) {
    float a = ToDegrees(std::atan2(dy, dx));
    return a <= 0.0f ? -a : 360.0f - a;
  }
  // Vertical directions are exact because they skip the float conversion; two equal points give 0.
  return dy > 0.0f ? 270.0 : dy < 0.0f ? 90.0 : 0.0;
}

double Math_LengthdirX(float length, float direction) {
  return SnapNearInteger(std::cos(ToRadians(direction)) * length);
}

double Math_LengthdirY(float length, float direction) {
  // The minus sign matches the downward y axis: length 10 at direction 90 gives -10.
  return SnapNearInteger(-(std::sin(ToRadians(direction)) * length));
}

double Math_DotNormalised(float x1, float y1, float x2, float y2) {
  float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
  return (x1 * x2 + y1 * y2) / lengths;
}

double Math_DotNormalised3D(float x1, float y1, float z1, float x2, float y2, float z2) {
  float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
  return (x1 * x2 + y1 * y2 + z1 * z2) / lengths;
}

double Math_AngleDifference(float a, float b) {
  // The inner fmod lies between -360 and 360, so adding 540 makes it positive before the outer
  // one, and the result lies in [-180, 180). For 350 and 10: 340, then 880, then 160, then -20.
  // Opposite angles give -180, not 180.
  return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

void Math_SetEpsilon(double e) {
  if (!(e >= 0.0 && e < 1.0)) return;
  MathEpsilon = e == 0.0 ? 1e-11 : e;
}

int64_t Random_Draw63() {
  // The draws are separate statements because their order matters: the first is the low half.
  // Joined in one expression, their order would be unspecified and a seed could replay
  // differently. The mask on the second keeps the result non-negative.
  uint64_t low = Random_Next();
  uint64_t high = Random_Next() & 0x7FFFFFFFu;
  return static_cast<int64_t>(high << 32 | low);
}

int64_t Random_IRandom(int64_t n) {
  // Widened by one away from zero, in unsigned arithmetic (no overflow).
  bool negative = n < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  ++magnitude;
  uint64_t v = static_cast<uint64_t>(Random_Draw63());
  // For n = 5 the magnitude is 6 and the remainder 0 to 5; for n = -5 the same remainder is
  // negated. It is at most 2^63 - 1, so the negation cannot overflow.
  uint64_t r = magnitude != 0 ? v % magnitude : v;
  return negative ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

int64_t Random_IRandomRange(int64_t a, int64_t b) {
  int64_t low = std::min(a, b);
  // The bounds may come in either order: 7 and 3 give a range of 5, added to 3. The full 64-bit
  // span wraps to 0, which the next step must not use as a divisor.
  uint64_t range = static_cast<uint64_t>(std::max(a, b)) - static_cast<uint64_t>(low) + 1;
  uint64_t v = static_cast<uint64_t>(Random_Draw63());
  return static_cast<int64_t>(static_cast<uint64_t>(low) + (range != 0 ? v % range : v));
}

double Random_Range(double a, double b) { return Random_Real(1) * std::fabs(b - a) + std::min(a, b); }

uint32_t Random_Randomize() {
  auto t = static_cast<uint64_t>(Timing_Now() + Timing_StartTime());
  auto low = static_cast<uint32_t>(t);
  auto high = static_cast<uint32_t>(t >> 32);
  // Swapping the halves of the low word brings its fast-changing bits to the top as well: low
  // 0x00010002 with high 0 gives 0x00020001 ^ 0x00010002 = 0x00030003.
  uint32_t seed = ((low << 16) | (low >> 16)) ^ (high + low);
  Random_SetSeed(static_cast<int32_t>(seed));
  return seed;
}
