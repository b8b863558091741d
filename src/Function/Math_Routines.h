// The work of the maths, geometry and random built-ins.
//
// Invariants:
// - The trigonometric and geometric routines compute in single precision and
//   snap: a result whose magnitude is below the float 1e-5 is exactly 0, and
//   lengthdir_* results within 1e-4 past an integer are that integer. Games
//   rely on these exact results (lengthdir_x(10, 90) is 0).
// - Degree conversions of those routines use the float pi 3.1415927.
// - Random draws all come from the one engine generator (Base/Random.h), so a
//   seed replays every sequence; the integer forms take two draws each.
#pragma once

#include <cstdint>

constexpr float kFloatPi = 3.1415927f;

// Single-precision function results snapped to 0 below the float 1e-5.
double Math_Snap(float r);
double Math_Round(double x);  // ties to even, through a 64-bit integer
double Math_Sign(double x);   // NaN gives -1
double Math_Frac(double x);
// Trigonometry in float radians or degrees; false for arcsin/arccos outside [-1, 1].
double Math_Sin(float x);
double Math_Cos(float x);
double Math_Tan(float x);
bool Math_ArcSin(float x, bool degrees, double* out);
bool Math_ArcCos(float x, bool degrees, double* out);
double Math_ArcTan(float x, bool degrees);
double Math_ArcTan2(float y, float x, bool degrees);
double Math_DegSin(float degrees);
double Math_DegCos(float degrees);
double Math_DegTan(float degrees);
double Math_DegToRad(double x);
double Math_RadToDeg(double x);
// Element count / 2 of the ascending sort; 0 for none.
double Math_Median(const double* values, int count);

double Math_PointDistance(float x1, float y1, float x2, float y2);
double Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2);
double Math_PointDirection(float x1, float y1, float x2, float y2);
double Math_LengthdirX(float length, float direction);
double Math_LengthdirY(float length, float direction);
double Math_DotNormalised(float x1, float y1, float x2, float y2);
double Math_DotNormalised3D(float x1, float y1, float z1, float x2, float y2, float z2);
double Math_AngleDifference(float a, float b);
// Stores e when 0 <= e < 1 (0 as 1e-11); otherwise nothing.
void Math_SetEpsilon(double e);

// 63 random bits from two draws.
int64_t Random_Draw63();
// 0..n both included (n <= 0: n..0).
int64_t Random_IRandom(int64_t n);
int64_t Random_IRandomRange(int64_t a, int64_t b);
// [min, max) of the two bounds.
double Random_Range(double a, double b);
// A seed from the clock, set and returned.
uint32_t Random_Randomize();
