// 4 x 4 single-precision matrices for the world, view and projection
// transforms. Row-vector convention, left-handed: a point p becomes p x M, so
// the translation lies in row 3. Element m[r][c] sits at index r * 4 + c.
//
// Every constructor writes all 16 elements, and gives the identity on
// degenerate input: besides the cases each one names, any input that is not a
// finite number or that makes an element of the result one (a rotation about
// an axis of no length, say). Matrix_Multiply writes its result
// element by element while still reading its operands, so the result must be
// a matrix other than either operand.
#pragma once

struct Matrix {
  float m[16];
  float At(int row, int column) const { return m[row * 4 + column]; }
};

// Degrees to radians in single precision, as the rotation constructors use it.
constexpr float kMatrixDegreesToRadians = 0.017453292f;

void Matrix_Identity(Matrix& out);
void Matrix_Multiply(Matrix& out, const Matrix& a, const Matrix& b);
void Matrix_Transpose(Matrix& out, const Matrix& m);

void Matrix_BuildRotationX(Matrix& out, float degrees);
void Matrix_BuildRotationY(Matrix& out, float degrees);
void Matrix_BuildRotationZ(Matrix& out, float degrees);
// Normalises axis in place, then builds the rotation about it.
void Matrix_BuildRotationAxis(Matrix& out, float axis[3], float degrees);

// The identity when eye equals at, or up is zero or along the line of sight.
void Matrix_BuildLookAt(Matrix& out, const float eye[3], const float at[3], const float up[3]);
// fov in radians. The identity for fov 0, aspect 0 or near equal to far.
void Matrix_BuildPerspectiveFov(Matrix& out, float fov, float aspect, float near, float far);
// The identity for width 0, height 0 or near equal to far.
void Matrix_BuildPerspective(Matrix& out, float width, float height, float near, float far);
void Matrix_BuildOrtho(Matrix& out, float width, float height, float near, float far);
