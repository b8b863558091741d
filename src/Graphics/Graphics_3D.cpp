// 3D mode, projections and the world transform stack: see Graphics_3D.h.
#include "Graphics/Graphics_3D.h"

#include <algorithm>
#include <cmath>

#include "Base/Matrix.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

namespace {

// Keeps the drawing depth, view, projection and world transform for 3D drawing. The projection
// setters build matrices from their arguments and hand them to the back end through the helpers
// below, then switch sprite culling off. The transform functions either replace the world matrix
// or read it back, multiply it and store it again. A small stack here saves copies of the world
// matrix. A change of projection or world also drops the cached cull bounds, so new code should go
// through the same helpers.
constexpr int kStackSlots = 51;
Matrix g_stack[kStackSlots];
// Index of the newest saved matrix, -1 when the stack is empty.
int g_top = -1;
bool g_newerLayout = false;

// Sign applied to the vertical side of the projections below, read afresh on each call because it
// follows the render target.
float Flip() { return static_cast<float>(g_RenderTargetSign); }

// Sets the view alone and leaves the cull bounds as they are, so a caller that sets no projection
// afterwards must invalidate them itself.
void SetView(const float from[3], const float to[3], const float up[3]) {
  Matrix view;
  Matrix_BuildLookAt(view, from, to, up);
  Graphics_SetMatrix(kMatrixView, view.m);
}
void SetProjection(const Matrix& m, bool orthographic, float znear, float zfar) {
  GraphicsViewState& g = g_GraphicsView;
  g.orthographic = orthographic;
  g.nearZ = znear;
  g.farZ = zfar;
  Graphics_SetMatrix(kMatrixProjection, m.m);
  Graphics_InvalidateCullBounds();
}
void SetWorld(const Matrix& m) {
  Graphics_SetMatrix(kMatrixWorld, m.m);
  Graphics_InvalidateCullBounds();
}
// world := world x m (m acts after what is there).
void AddWorld(const Matrix& m) {
  // The product goes to a separate matrix, so neither factor is overwritten while it is read. With
  // a world that scales by 2, adding a translation of 10 takes x = 1 to 12.
  Matrix current, result;
  Graphics_GetMatrix(kMatrixWorld, current.m);
  Matrix_Multiply(result, current, m);
  SetWorld(result);
}
Matrix Translation(float x, float y, float z) {
  Matrix m;
  Matrix_Identity(m);
  // Points are row vectors here, so the offsets sit in elements 12 to 14, where
  // D3D_TransformVertex adds them.
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}
Matrix Scaling(float x, float y, float z) {
  Matrix m;
  Matrix_Identity(m);
  m.m[0] = x, m.m[5] = y, m.m[10] = z;
  return m;
}
Matrix Axis(float x, float y, float z, float angle) {
  float axis[3] = {x, y, z};
  Matrix m;
  // The angle is negated for this builder, while Rotation passes its angle on unchanged.
  Matrix_BuildRotationAxis(m, axis, -angle);
  return m;
}
Matrix Rotation(void (*build)(Matrix&, float), float angle) {
  Matrix m;
  build(m, angle);
  return m;
}

}  // namespace

bool D3D_SetMode(bool on) {
  if (on == g_D3DMode) return true;
  // What is already batched must be drawn under the old mode, so the flush comes before the flag
  // and states change.
  Graphics_Flush();
  g_D3DMode = on;
  Graphics_SetPerspective(on);
  Graphics_SetHidden(on);
  return true;
}

void D3D_SetNewerLayout(bool newer) { g_newerLayout = newer; }
bool D3D_NewerLayout() { return g_newerLayout; }

float D3D_DrawingDepthFor(float depth) {
  // The condition is the whole "3D mode or newer layout" test: a depth of 20000 gives 16000 when
  // either holds and 0 when neither does.
  return g_D3DMode || g_newerLayout ? std::clamp(depth, -16000.0f, 16000.0f) : 0.0f;
}

void D3D_SetDepth(float depth) { g_DrawDepth = D3D_DrawingDepthFor(depth); }

// A projection of the game's own shows a place the room's view knows nothing
// of: sprites are not culled against the view until the runner sets up its
// next view or surface target.
static void ScriptProjection() { g_CullingOff = true; }

void D3D_SetProjection(float xf, float yf, float zf, float xt, float yt, float zt, float xu, float yu, float zu) {
  const float from[3] = {xf, yf, zf}, to[3] = {xt, yt, zt}, up[3] = {xu, yu, zu};
  SetView(from, to, up);
  ScriptProjection();
  // No projection is set here, so the invalidation that SetProjection would do is done by hand.
  Graphics_InvalidateCullBounds();
}

void D3D_SetProjectionExt(float xf, float yf, float zf, float xt, float yt, float zt, float xu, float yu, float zu,
                          float angle, float aspect, float znear, float zfar) {
  const float from[3] = {xf, yf, zf}, to[3] = {xt, yt, zt}, up[3] = {xu, yu, zu};
  SetView(from, to, up);
  Matrix projection;
  // Degrees become radians. The sign goes on both angle and aspect: where the x scale is the y
  // scale divided by the aspect, it cancels in x and stays in y.
  Matrix_BuildPerspectiveFov(projection, angle * 0.017453292f * Flip(), aspect * Flip(), znear, zfar);
  SetProjection(projection, false, znear, zfar);
  ScriptProjection();
}

void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  // The angle is negated and turns the up vector: 0 degrees gives (0, 1, 0), 90 degrees gives (-1,
  // 0, 0).
  const float theta = angle * -3.1415927f / 180.0f;
  const float from[3] = {x + w * 0.5f, y + h * 0.5f, -16000.0f}, to[3] = {x + w * 0.5f, y + h * 0.5f, 0.0f},
              up[3] = {std::sin(theta), std::cos(theta), 0.0f};
  SetView(from, to, up);
  Matrix projection;
  // With the eye at z -16000, the planes at 1 and 32000 show z from -15999 to 16000.
  Matrix_BuildOrtho(projection, w, -(Flip() * h), 1.0f, 32000.0f);
  SetProjection(projection, true, 1.0f, 32000.0f);
  ScriptProjection();
}

void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
  const float theta = angle * -0.017453292f;
  const float from[3] = {x + w * 0.5f, y + h * 0.5f, -w}, to[3] = {x + w * 0.5f, y + h * 0.5f, 0.0f},
              up[3] = {std::sin(theta), std::cos(theta), 0.0f};
  SetView(from, to, up);
  Matrix projection;
  // The near plane at distance 1 is 1 wide and h / w high, and the eye stands w away from z 0, so
  // the rectangle exactly fills the view there. For 640 x 480 that is 1 x 0.75 at the near plane
  // and 640 x 480 at z 0.
  Matrix_BuildPerspective(projection, w / w, Flip() * h / w, 1.0f, 32000.0f);
  SetProjection(projection, false, 1.0f, 32000.0f);
  ScriptProjection();
}

void D3D_TransformSetIdentity() {
  Matrix m;
  Matrix_Identity(m);
  SetWorld(m);
}
void D3D_TransformSetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void D3D_TransformSetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void D3D_TransformSetRotationX(float angle) { SetWorld(Rotation(Matrix_BuildRotationX, angle)); }
void D3D_TransformSetRotationY(float angle) { SetWorld(Rotation(Matrix_BuildRotationY, angle)); }
void D3D_TransformSetRotationZ(float angle) { SetWorld(Rotation(Matrix_BuildRotationZ, angle)); }
void D3D_TransformSetRotationAxis(float x, float y, float z, float angle) { SetWorld(Axis(x, y, z, angle)); }
void D3D_TransformAddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void D3D_TransformAddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void D3D_TransformAddRotationX(float angle) { AddWorld(Rotation(Matrix_BuildRotationX, angle)); }
void D3D_TransformAddRotationY(float angle) { AddWorld(Rotation(Matrix_BuildRotationY, angle)); }
void D3D_TransformAddRotationZ(float angle) { AddWorld(Rotation(Matrix_BuildRotationZ, angle)); }
void D3D_TransformAddRotationAxis(float x, float y, float z, float angle) { AddWorld(Axis(x, y, z, angle)); }

void D3D_TransformStackClear() { g_top = -1; }
bool D3D_TransformStackEmpty() { return g_top < 0; }
bool D3D_TransformStackPush() {
  // Refuses once g_top is 50, when all 51 slots are taken; the world and the stack stay as they
  // were.
  if (g_top > kStackSlots - 2) return false;
  ++g_top;
  Graphics_GetMatrix(kMatrixWorld, g_stack[g_top].m);
  return true;
}
bool D3D_TransformStackPop() {
  if (g_top < 0) return false;
  SetWorld(g_stack[g_top]);
  --g_top;
  return true;
}
bool D3D_TransformStackTop() {
  if (g_top < 0) return false;
  // The world changes as a pop changes it, so sprites are culled against the
  // new world's rectangle, not the last one's.
  SetWorld(g_stack[g_top]);
  return true;
}
// Drops the newest saved matrix without touching the current world, unlike a pop.
bool D3D_TransformStackDiscard() {
  if (g_top < 0) return false;
  --g_top;
  return true;
}

void D3D_TransformVertex(float* x, float* y, float* z) {
  Matrix w;
  Graphics_GetMatrix(kMatrixWorld, w.m);
  // The inputs are copied first because the results are written over them, and each result needs
  // all three.
  const float px = *x, py = *y, pz = *z;
  *x = w.m[0] * px + w.m[4] * py + w.m[8] * pz + w.m[12];
  *y = w.m[1] * px + w.m[5] * py + w.m[9] * pz + w.m[13];
  *z = w.m[2] * px + w.m[6] * py + w.m[10] * pz + w.m[14];
}
