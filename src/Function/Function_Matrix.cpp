// The matrix, matrix-stack and frustum built-ins: 4 x 4 matrices as script
// arrays of 16 numbers (row-major, row vectors: the translation in m12, m13,
// m14), the back end's view, projection and world matrices, a script-side
// stack of 51 matrices and a view frustum with a sphere test.
#include "Function/Function_Matrix.h"

#include <cmath>
#include <iterator>

#include "Base/Matrix.h"
#include "Code/Code_Error.h"
#include "Function/Function_GraphicArgs.h"
#include "Function/Function_GraphicTables.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Convert.h"

using namespace gfxargs;

namespace {

// One signature for all handlers lets their addresses go into the GraphicEntry tables below.
// UNUSED_ARGS goes with it, since few handlers use every parameter.
#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

constexpr float kDegToRad = 0.017453292f;
constexpr int kStackSlots = 51;

// The matrix in use is g_stack[g_stackTop], and the top stays between 0 and 50. Slot 0 is the base
// and is never popped, which leaves room for 50 pushes.
Matrix g_stack[kStackSlots];
int g_stackTop = 0;
// Each row is a plane: a normal in the first three numbers and an offset in the fourth. Until
// frustum_build runs, these starting values decide the sphere test: a point at (1, 1, 1) gives
// -299997 and counts as outside, while the origin gives 0 and counts as inside.
float g_frustum[6][4] = {{-99999.0f, -99999.0f, -99999.0f, 0}, {-99999.0f, -99999.0f, -99999.0f, 0},
                         {-99999.0f, -99999.0f, -99999.0f, 0}, {-99999.0f, -99999.0f, -99999.0f, 0},
                         {-99999.0f, -99999.0f, -99999.0f, 0}, {-99999.0f, -99999.0f, -99999.0f, 0}};

// Frees what the result held, then builds a new script array, so a script that changes the array
// does not change the matrix it came from.
void SetMatrix(RValue& result, const Matrix& m) {
  RValue_Free(&result);
  RValue_MakeArray(&result);
  RValue element;
  for (int32_t k = 15; k >= 0; --k) {  // the last first: the row grows once
    RValue_MakeReal(&element, m.m[k]);
    Array_SetElement(&result, &element, k);
  }
}

// The kind alone is not enough: an array value may have no storage yet, and ReadMatrix follows
// this pointer.
bool IsArray(const RValue& v) { return RValue_Kind(&v) == VALUE_ARRAY && v.pRefArray != nullptr; }

// The first row of an array as a matrix; false when the row is missing or
// does not hold exactly 16 elements (or, with `atLeast`, fewer than 16).
bool ReadMatrix(const RValue& v, Matrix* out, bool atLeast = false) {
  // Both shape checks come before the first write, so a refused array leaves the output matrix
  // untouched.
  if (!IsArray(v) || v.pRefArray->rowCount < 1) return false;
  const ArrayRow& row = v.pRefArray->rows[0];
  if (atLeast ? row.length < 16 : row.length != 16) return false;
  for (int k = 0; k < 16; ++k) {
    const RValue& e = row.items[k];
    // Elements that are not reals go through the general conversion. Either way the number is
    // narrowed to float, so a matrix read back by script can differ slightly from the doubles put
    // in.
    out->m[k] = static_cast<float>(RValue_Kind(&e) == VALUE_REAL ? e.val : RValue_ToReal(&e));
  }
  return true;
}

void Identity(Matrix* m) { Matrix_Identity(*m); }

HANDLER(F_MatrixGet) {
  UNUSED_ARGS;
  const int32_t type = I(argc, args, 0);
  if (type < 0 || type > 2) {
    Error_Report("Illegal matrix type", true);
    return;
  }
  Matrix m;
  Graphics_GetMatrix(type, m.m);
  SetMatrix(result, m);
}

HANDLER(F_MatrixSet) {
  UNUSED_ARGS;
  const int32_t type = I(argc, args, 0);
  if (type < 0 || type > 2) {
    Error_Report("Illegal matrix type", true);
    return;
  }
  Matrix m;
  // The count is tested first, because args[1] is read directly and would lie past the end of a
  // one-argument call.
  if (argc < 2 || !ReadMatrix(args[1], &m)) {
    Error_Report("Illegal matrix", true);
    return;
  }
  // Only type 2 makes the stored cull bounds stale; the other two types leave them in place.
  if (type == 2) Graphics_InvalidateCullBounds();
  Graphics_SetMatrix(type, m.m);
}

HANDLER(F_MatrixBuildIdentity) {
  UNUSED_ARGS;
  Matrix m;
  Identity(&m);
  SetMatrix(result, m);
}

HANDLER(F_MatrixBuild) {
  UNUSED_ARGS;
  if (argc != 9) {
    Error_Report("Illegal argument count or type", true);
    return;
  }
  float v[9];
  // The order is position in 0 to 2, angles in degrees in 3 to 5 and scales in 6 to 8.
  for (int i = 0; i < 9; ++i) v[i] = F(argc, args, i);
  const float sx = std::sin(v[3] * kDegToRad), cx = std::cos(v[3] * kDegToRad);
  const float sy = std::sin(v[4] * kDegToRad), cy = std::cos(v[4] * kDegToRad);
  const float sz = std::sin(v[5] * kDegToRad), cz = std::cos(v[5] * kDegToRad);
  const float xs = v[6], ys = v[7], zs = v[8];
  // The braces clear the matrix, and elements 3, 7 and 11 rely on that because nothing below
  // assigns them.
  Matrix m{};
  // For a row vector this turns about y, then x, then z, then scales along the resulting axes and
  // last adds the position. Each scale therefore multiplies a column, not a row. With a z angle of
  // 90 and a y scale of 3, m[1] is (0 - 1) * 3 = -3, so the point (1, 0, 0) lands at about (0, -3,
  // 0) before the position is added.
  m.m[0] = (cy * cz + sx * sy * sz) * xs, m.m[1] = (sx * sy * cz - cy * sz) * ys, m.m[2] = sy * cx * zs;
  m.m[4] = cx * sz * xs, m.m[5] = cx * cz * ys, m.m[6] = -sx * zs;
  m.m[8] = (cy * sx * sz - sy * cz) * xs, m.m[9] = (sy * sz + cy * sx * cz) * ys, m.m[10] = cx * cy * zs;
  m.m[12] = v[0], m.m[13] = v[1], m.m[14] = v[2], m.m[15] = 1.0f;
  SetMatrix(result, m);
}

HANDLER(F_MatrixBuildLookAt) {
  UNUSED_ARGS;
  const float from[3] = {F(argc, args, 0), F(argc, args, 1), F(argc, args, 2)};
  const float to[3] = {F(argc, args, 3), F(argc, args, 4), F(argc, args, 5)};
  const float up[3] = {F(argc, args, 6), F(argc, args, 7), F(argc, args, 8)};
  Matrix m;
  Matrix_BuildLookAt(m, from, to, up);
  SetMatrix(result, m);
}

HANDLER(F_MatrixBuildOrtho) {
  UNUSED_ARGS;
  const float w = F(argc, args, 0), h = F(argc, args, 1), n = F(argc, args, 2), f = F(argc, args, 3);
  Matrix m;
  Matrix_BuildOrtho(m, w, h, n, f);  // the identity for a zero size or near equal to far
  SetMatrix(result, m);
}

HANDLER(F_MatrixBuildPerspective) {
  UNUSED_ARGS;
  const float w = F(argc, args, 0), h = F(argc, args, 1), n = F(argc, args, 2), f = F(argc, args, 3);
  // A zero size is an error here, while matrix_build_projection_ortho answers it with the
  // identity. The result is left as it was.
  if (w == 0.0f || h == 0.0f) {
    Error_Report("matrix_build_projection_perspective() - can't have width or height of zero", true);
    return;
  }
  Matrix m;
  Matrix_BuildPerspective(m, w, h, n, f);
  SetMatrix(result, m);
}

HANDLER(F_MatrixBuildPerspectiveFov) {
  UNUSED_ARGS;
  const float fov = F(argc, args, 0), aspect = F(argc, args, 1), n = F(argc, args, 2), f = F(argc, args, 3);
  if (fov == 0.0f || aspect == 0.0f) {
    Error_Report("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero", true);
    return;
  }
  Matrix m;
  // Scripts give the angle in degrees and the builder takes radians: 60 becomes about 1.047.
  Matrix_BuildPerspectiveFov(m, fov * kDegToRad, aspect, n, f);
  SetMatrix(result, m);
}

HANDLER(F_MatrixMultiply) {
  UNUSED_ARGS;
  if (argc != 2) {
    Error_Raise("Illegal argument count expected 2 got %d", argc);
    return;
  }
  // A value that is no array and an array of the wrong length are told apart, so each gets its own
  // message.
  if (!IsArray(args[0]) || !IsArray(args[1])) {
    Error_Report("Illegal argument type expected array", true);
    return;
  }
  Matrix a, b, out;
  if (!ReadMatrix(args[0], &a) || !ReadMatrix(args[1], &b)) {
    Error_Report("Illegal matrix expected array with 16 elements", true);
    return;
  }
  Matrix_Multiply(out, a, b);
  SetMatrix(result, out);
}

HANDLER(F_MatrixTransformVertex) {
  UNUSED_ARGS;
  Matrix m;
  // An array shorter than 16 elements holds no matrix: reported as the
  // neighbouring type check is.
  if (argc < 1 || !ReadMatrix(args[0], &m, true)) {
    Error_Report("Illegal argument type", true);
    return;
  }
  const float x = F(argc, args, 1), y = F(argc, args, 2), z = F(argc, args, 3);
  const float* v = m.m;
  // The vertex is taken as (x, y, z, 1), and the fourth column is ignored, so there is no
  // perspective divide. With an identity rotation and a translation of (10, 20, 30), the vertex
  // (1, 2, 3) gives (11, 22, 33).
  RValue_MakeRealArray(&result, {((v[0] * x + v[4] * y) + v[8] * z) + v[12], ((v[1] * x + v[5] * y) + v[9] * z) + v[13],
                                 ((v[2] * x + v[6] * y) + v[10] * z) + v[14]});
}

HANDLER(F_MatrixStackPush) {
  UNUSED_ARGS;
  if (g_stackTop >= kStackSlots - 1) {
    Error_Report("matrix_stack_push() - stack is full", true);
    return;
  }
  ++g_stackTop;
  if (argc < 1) {
    // Without an argument the top is duplicated, so a script can change the copy and get the old
    // matrix back with a pop.
    g_stack[g_stackTop] = g_stack[g_stackTop - 1];
    return;
  }
  if (!IsArray(args[0])) {
    Error_Report("matrix_stack_push() - argument must be matrix", false);
    return;
  }
  Matrix m;
  if (!ReadMatrix(args[0], &m)) {
    Error_Report("matrix_stack_multiply() - matrix not valid", true);
    return;
  }
  // The new matrix is the left factor, so with row vectors it applies first and the matrices
  // already on the stack apply after it.
  Matrix_Multiply(g_stack[g_stackTop], m, g_stack[g_stackTop - 1]);
}

HANDLER(F_MatrixStackPop) {
  UNUSED_ARGS;
  // A pop at the base cannot go below slot 0. It resets the base to the identity instead, which
  // discards a matrix that matrix_stack_set put there.
  if (g_stackTop > 0) --g_stackTop;
  else Identity(&g_stack[0]);
}

HANDLER(F_MatrixStackSet) {
  UNUSED_ARGS;
  if (argc != 1 || !IsArray(args[0])) {
    Error_Report("matrix_stack_set() - expects matrix", false);
    return;
  }
  Matrix m;
  if (!ReadMatrix(args[0], &m)) {
    Error_Report("matrix_stack_set() - Illegal matrix", true);
    return;
  }
  // Replaces the top as it is, with no multiplication by the slot below and no change of depth.
  g_stack[g_stackTop] = m;
}

HANDLER(F_MatrixStackClear) {
  UNUSED_ARGS;
  MatrixStack_Reset();
}

HANDLER(F_MatrixStackTop) {
  UNUSED_ARGS;
  SetMatrix(result, g_stack[g_stackTop]);
}

HANDLER(F_MatrixStackIsEmpty) {
  UNUSED_ARGS;
  // Only the depth counts: a base changed by matrix_stack_set still reads as empty.
  SetBool(result, g_stackTop == 0);
}

HANDLER(F_FrustumBuild) {
  UNUSED_ARGS;
  Matrix v, p, m;
  Graphics_GetMatrix(kMatrixView, v.m);
  Graphics_GetMatrix(kMatrixProjection, p.m);
  // The world matrix is left out, so the planes, and the spheres tested against them, are in world
  // space. The planes are a snapshot: after a change of view or projection the script must build
  // them again.
  Matrix_Multiply(m, v, p);
  auto column = [&](int j, float out[4]) {
    // With row vectors, column j holds the factors of clip coordinate j, which in row-major
    // storage are elements j, j + 4, j + 8 and j + 12.
    for (int r = 0; r < 4; ++r) out[r] = m.m[4 * r + j];
  };
  float c0[4], c1[4], c2[4], c3[4];
  column(0, c0), column(1, c1), column(2, c2), column(3, c3);
  for (int k = 0; k < 4; ++k) {
    // Each plane is one clip condition written as a sum that is not negative inside: x >= -w gives
    // c3 + c0, and x <= w gives c3 - c0. Plane 4 uses c2 alone because the near limit is z >= 0,
    // which fits a depth range of 0 to w.
    g_frustum[0][k] = c3[k] + c0[k];
    g_frustum[1][k] = c3[k] - c0[k];
    g_frustum[2][k] = c3[k] - c1[k];
    g_frustum[3][k] = c3[k] + c1[k];
    g_frustum[4][k] = c2[k];
    g_frustum[5][k] = c3[k] - c2[k];
  }
  for (float* plane : g_frustum) {
    // Dividing by the normal's length makes the plane sum a true distance, which the sphere test
    // needs to compare it with a radius. The plane (2, 0, 0, 4) becomes (1, 0, 0, 2).
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    for (int k = 0; k < 4; ++k) plane[k] /= length;
  }
  SetReal(result, 0.0);
}

HANDLER(F_FrustumTestSphere) {
  UNUSED_ARGS;
  const float x = F(argc, args, 0), y = F(argc, args, 1), z = F(argc, args, 2), r = F(argc, args, 3);
  // A sphere is outside once it lies wholly behind one plane; touching counts as inside. For the
  // plane (1, 0, 0, 2) and x = -5, a radius of 2 gives -1 and fails, while 3 gives 0 and passes. A
  // sphere near a corner can pass every plane without meeting the frustum.
  for (const float* plane : g_frustum)
    if (((plane[0] * x + plane[1] * y) + plane[2] * z) + plane[3] + r < 0.0f) {
      SetReal(result, 0.0);
      return;
    }
  SetReal(result, 1.0);
}

const GraphicEntry kMatrix[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
};

const GraphicEntry kMatrixStack[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0},  {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
};

}  // namespace

void Matrix_Register() { GraphicTable_Add(kMatrix, std::size(kMatrix)); }
void MatrixStack_Register() { GraphicTable_Add(kMatrixStack, std::size(kMatrixStack)); }
void MatrixStack_SetBaseIdentity() { Identity(&g_stack[0]); }
// Slots above 0 keep their old contents; a successful push overwrites the slot it moves to.
void MatrixStack_Reset() {
  g_stackTop = 0;
  Identity(&g_stack[0]);
}
