// Matrix constructors and products; see Matrix.h for the convention.
#include "Base/Matrix.h"

#include <cmath>
#include <initializer_list>

namespace {

void Normalise(float v[3]) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

void Cross(float out[3], const float a[3], const float b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Zero(Matrix& out) {
  for (float& e : out.m) e = 0.0f;
}

float& E(Matrix& out, int row, int column) { return out.m[row * 4 + column]; }

bool AllFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A constructor whose input was degenerate in a way its own tests do not
// name (a line of sight of no length, an up vector of none or along it, an
// axis of no length, a size or angle that is no finite number) has computed
// something that is not a number somewhere: the result is the identity, as for
// the degenerate input it names, never a matrix that makes everything vanish.
void IdentityUnlessFinite(Matrix& out) {
  for (float e : out.m)
    if (!std::isfinite(e)) {
      Matrix_Identity(out);
      return;
    }
}

}  // namespace

void Matrix_Identity(Matrix& out) {
  Zero(out);
  for (int i = 0; i < 4; ++i) E(out, i, i) = 1.0f;
}

void Matrix_Multiply(Matrix& out, const Matrix& a, const Matrix& b) {
  // The result never aliases an operand. A whole output row is built at once
  // as a sum of b's rows scaled by a's elements, which the compiler turns
  // into four-wide arithmetic; each element is still the sum taken in the
  // order k = 0, 1, 2, 3.
  float* __restrict o = out.m;
  const float* __restrict x = a.m;
  const float* __restrict y = b.m;
  for (int r = 0; r < 4; ++r) {
    float row[4];
    for (int c = 0; c < 4; ++c) row[c] = x[r * 4 + 0] * y[c];
    for (int c = 0; c < 4; ++c) row[c] += x[r * 4 + 1] * y[4 + c];
    for (int c = 0; c < 4; ++c) row[c] += x[r * 4 + 2] * y[8 + c];
    for (int c = 0; c < 4; ++c) row[c] += x[r * 4 + 3] * y[12 + c];
    for (int c = 0; c < 4; ++c) o[r * 4 + c] = row[c];
  }
}

void Matrix_Transpose(Matrix& out, const Matrix& m) {
  Matrix copy = m;  // out may be m
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) E(out, r, c) = copy.m[c * 4 + r];
}

namespace {

// A rotation in the plane of axes i and j: m[i][i] = m[j][j] = cos,
// m[i][j] = ijSign * sin, m[j][i] = -ijSign * sin.
void BuildPlaneRotation(Matrix& out, float degrees, int i, int j, float ijSign) {
  float radians = degrees * kMatrixDegreesToRadians;
  float c = std::cos(radians), s = std::sin(radians);
  Matrix_Identity(out);
  E(out, i, i) = c;
  E(out, i, j) = ijSign * s;
  E(out, j, i) = -ijSign * s;
  E(out, j, j) = c;
  IdentityUnlessFinite(out);
}

}  // namespace

void Matrix_BuildRotationX(Matrix& out, float degrees) { BuildPlaneRotation(out, degrees, 1, 2, -1.0f); }
void Matrix_BuildRotationY(Matrix& out, float degrees) { BuildPlaneRotation(out, degrees, 0, 2, 1.0f); }
void Matrix_BuildRotationZ(Matrix& out, float degrees) { BuildPlaneRotation(out, degrees, 0, 1, -1.0f); }

void Matrix_BuildRotationAxis(Matrix& out, float axis[3], float degrees) {
  Normalise(axis);
  const float x = axis[0], y = axis[1], z = axis[2];
  float radians = degrees * kMatrixDegreesToRadians;
  float c = std::cos(radians), s = std::sin(radians), t = 1.0f - c;
  const float rows[4][4] = {
      {t * x * x + c, t * x * y + z * s, t * x * z - y * s, 0.0f},
      {t * x * y - z * s, t * y * y + c, t * y * z + x * s, 0.0f},
      {t * x * z + y * s, t * y * z - x * s, t * z * z + c, 0.0f},
      {0.0f, 0.0f, 0.0f, 1.0f},
  };
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 4; ++col) E(out, r, col) = rows[r][col];
  IdentityUnlessFinite(out);
}

void Matrix_BuildLookAt(Matrix& out, const float eye[3], const float at[3], const float up[3]) {
  float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  Normalise(z);
  float upUnit[3] = {up[0], up[1], up[2]};
  Normalise(upUnit);
  float x[3], y[3];
  Cross(x, upUnit, z);
  Normalise(x);
  Cross(y, z, x);
  Normalise(y);
  Zero(out);
  for (int c = 0; c < 3; ++c) {
    E(out, c, 0) = x[c];
    E(out, c, 1) = y[c];
    E(out, c, 2) = z[c];
  }
  E(out, 3, 0) = -Dot(x, eye);
  E(out, 3, 1) = -Dot(y, eye);
  E(out, 3, 2) = -Dot(z, eye);
  E(out, 3, 3) = 1.0f;
  IdentityUnlessFinite(out);
}

namespace {

// The projection both perspective constructors share, from the x and y scales.
void SetPerspective(Matrix& out, float xScale, float yScale, float near, float far) {
  E(out, 0, 0) = xScale;
  E(out, 1, 1) = yScale;
  E(out, 2, 2) = far / (far - near);
  E(out, 2, 3) = 1.0f;
  E(out, 3, 2) = -near * far / (far - near);
  E(out, 3, 3) = 0.0f;
}

}  // namespace

void Matrix_BuildPerspectiveFov(Matrix& out, float fov, float aspect, float near, float far) {
  Matrix_Identity(out);
  if (fov == 0.0f || aspect == 0.0f || near == far || !AllFinite({fov, aspect, near, far})) return;
  float ys = 1.0f / std::tan(fov / 2.0f);
  SetPerspective(out, ys / aspect, ys, near, far);
  IdentityUnlessFinite(out);
}

void Matrix_BuildPerspective(Matrix& out, float width, float height, float near, float far) {
  Matrix_Identity(out);
  if (width == 0.0f || height == 0.0f || near == far || !AllFinite({width, height, near, far})) return;
  SetPerspective(out, 2.0f * near / width, 2.0f * near / height, near, far);
  IdentityUnlessFinite(out);
}

void Matrix_BuildOrtho(Matrix& out, float width, float height, float near, float far) {
  Matrix_Identity(out);
  if (width == 0.0f || height == 0.0f || near == far || !AllFinite({width, height, near, far})) return;
  E(out, 0, 0) = 2.0f / width;
  E(out, 1, 1) = 2.0f / height;
  E(out, 2, 2) = 1.0f / (far - near);
  E(out, 3, 2) = near / (near - far);
  IdentityUnlessFinite(out);
}
