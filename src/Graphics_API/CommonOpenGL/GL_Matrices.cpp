// Matrices and the clear (see GL_Matrices.h).
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"

#include "Graphics/Graphics_DebugOverlay.h"

#include <cmath>
#include <cstring>

#include "Base/Matrix.h"

#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

int g_MatricesVersion = 0;
uint32_t g_LastClearColour = 0;

// view, projection, world, world-view, world-view-projection: the same order as
// the "ts_Matrices" array of the GLSL programs.
static float s_matrices[5][16];

void Graphics_MatrixMultiply(float* destination, const float* left, const float* right) {
  Matrix a, b, product;
  memcpy(a.m, left, sizeof a.m);
  memcpy(b.m, right, sizeof b.m);
  Matrix_Multiply(product, a, b);
  memcpy(destination, product.m, sizeof product.m);
}

void Graphics_MatrixIdentity(float* destination) {
  Matrix identity;
  Matrix_Identity(identity);
  memcpy(destination, identity.m, sizeof identity.m);
}

void Graphics_GetMatrix(int kind, float* out) {
  if (kind < 0 || kind > 4 || out == nullptr) return;
  memcpy(out, s_matrices[kind], sizeof(s_matrices[kind]));
}

const float* Graphics_MatrixArray() { return &s_matrices[0][0]; }

namespace {

// Up to this many viewport pixels per world unit a transform counts as one
// that draws pixel art; a clip-space draw (identity, hundreds of pixels a
// unit) is left alone.
constexpr double kMaxPixelsPerUnit = 64.0;

// A plain 2D transform: orthographic (no perspective divide), not turned,
// x and y not fed by z, at most kMaxPixelsPerUnit pixels a unit.
bool PixelArtTransform(const float* m, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (m[1] != 0.0f || m[4] != 0.0f || m[8] != 0.0f || m[9] != 0.0f) return false;
  if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
  const double px = std::fabs(m[0]) * width * 0.5, py = std::fabs(m[5]) * height * 0.5;
  return px > 0.0 && py > 0.0 && px <= kMaxPixelsPerUnit && py <= kMaxPixelsPerUnit;
}

}  // namespace

bool Graphics_DrawsUnitsAsPixels() {
  int x = 0, y = 0, width = 0, height = 0;
  Graphics_GetViewportGL(&x, &y, &width, &height);
  const float* wvp = s_matrices[kMatrixWorldViewProjection];
  if (!PixelArtTransform(wvp, width, height)) return false;
  constexpr double kTolerance = 1e-4;
  return std::fabs(std::fabs(wvp[0]) * width * 0.5 - 1.0) < kTolerance &&
         std::fabs(std::fabs(wvp[5]) * height * 0.5 - 1.0) < kTolerance;
}

void Graphics_SetMatrix(int kind, const float* matrix) {
  if (!Graphics_Started() || kind < 0 || kind > 2 || matrix == nullptr) return;
  Graphics_Flush();
  memcpy(s_matrices[kind], matrix, sizeof(s_matrices[kind]));
  if (kind == kMatrixProjection) {
    Graphics_MatrixMultiply(s_matrices[kMatrixWorldViewProjection], s_matrices[kMatrixWorldView],
                                s_matrices[kMatrixProjection]);
    // The front face depends on the projection's orientation.
    GL_SetRenderState(RS_CullMode, static_cast<uint32_t>(g_GLState.cullMode));
  } else {
    Graphics_MatrixMultiply(s_matrices[kMatrixWorldView], s_matrices[kMatrixWorld], s_matrices[kMatrixView]);
    Graphics_MatrixMultiply(s_matrices[kMatrixWorldViewProjection], s_matrices[kMatrixWorldView],
                                s_matrices[kMatrixProjection]);
  }
  ++g_MatricesVersion;
  Shader_UploadMatricesToCurrent();
}

void Graphics_SetMatrices(const float* world, const float* view, const float* projection) {
  if (world != nullptr) Graphics_SetMatrix(kMatrixWorld, world);
  if (view != nullptr) Graphics_SetMatrix(kMatrixView, view);
  if (projection != nullptr) Graphics_SetMatrix(kMatrixProjection, projection);
}

static void ClearWithQuad(uint32_t colour, int flags, float depth) {
  float world[16], view[16], projection[16], identity[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  RenderStateSnapshot kept;
  RenderStateManager::KeepStates(&kept);
  const int shader = Shader_CurrentProgram();
  Shader_RequestProgram(-1);
  // GL writes no depth while its depth test is off, so a depth clear keeps the
  // test on and lets every fragment pass.
  RenderStateManager::SetRenderState(RS_ZTestEnable, (flags & 2) ? 1u : 0u);
  if (flags & 2) RenderStateManager::SetRenderState(RS_ZFunc, 8);
  RenderStateManager::SetRenderState(RS_BlendEnable, 0);
  RenderStateManager::SetRenderState(RS_AlphaTestEnable, 0);
  RenderStateManager::SetRenderState(RS_Lighting, 0);
  // The quad is the clear colour everywhere: fog the game left on would tint
  // it by its depth.
  RenderStateManager::SetRenderState(RS_FogEnable, 0);
  RenderStateManager::SetRenderState(RS_CullMode, 0);
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, (flags & 1) ? 15u : 0u);
  RenderStateManager::SetRenderState(RS_ZWriteEnable, (flags & 2) ? 1u : 0u);
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrices(identity, identity, identity);
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutColour, 4));
  const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
  for (int i = 0; i < 4; ++i) v[i] = VertexPC{corners[i][0], corners[i][1], depth, colour};
  Graphics_Flush();
  RenderStateManager::PutBackStates(kept);
  Graphics_SetMatrices(world, view, projection);
  Shader_RequestProgram(shader);
}

void Graphics_Clear(uint32_t colour, int stencil, int flags, float depth) {
  if (flags == 0 || !Graphics_Started()) return;
  Graphics_Flush();
  if (g_OptionIntelClear) {
    ClearWithQuad(colour, flags, depth);
    return;
  }
  RenderStateSnapshot kept;
  RenderStateManager::KeepStates(&kept);
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, 15);
  RenderStateManager::SetRenderState(RS_BlendEnable, 0);
  RenderStateManager::SetRenderState(RS_StencilWriteMask, 0xFFFFFFFFu);
  RenderStateManager::SetRenderState(RS_ZWriteEnable, 1);
  RenderStateManager::SetRenderState(RS_StencilEnable, 1);
  GLbitfield mask = 0;
  if (flags & 1) {
    g_LastClearColour = colour;
    glClearColor(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & 2) {
    glClearDepth(1.0);
    glClearStencil(stencil);
    mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  RenderStateManager::Flush();
  DebugOverlay_BarBegin(0xFF808080u, "Clear");
  int vx, vy, vw, vh;
  Graphics_GetViewportGL(&vx, &vy, &vw, &vh);
  // The whole target, either way round (a turned port swaps the sides); a strip
  // that merely touches an edge is cleared under the scissor like any port.
  const bool whole = vx == 0 && vy == 0 &&
                     ((vw == g_TargetWidth && vh == g_TargetHeight) || (vw == g_TargetHeight && vh == g_TargetWidth));
  if (whole) {
    glDisable(GL_SCISSOR_TEST);
    glClear(mask);
    glEnable(GL_SCISSOR_TEST);
  } else {
    glClear(mask);
  }
  DebugOverlay_BarEnd();
  RenderStateManager::PutBackStates(kept);
}
