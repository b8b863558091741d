// The GL side of the render state: turns numbered render and sampler states
// into GL calls, and keeps the copies that program selection and the engine
// uniforms read (fog, alpha test, lighting, cull mode). Sampler parameters are
// sent per texture, and only when the global sampler version has moved since
// the texture last received them.
#pragma once

#include <cstdint>

struct GLStateCopies {
  bool depthTest = false;
  bool alphaTest = false;
  int alphaRef = 0;
  bool fog = false;
  float fogColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float fogStart = 0.0f, fogEnd = 1.0f;
  bool lighting = false;
  int cullMode = 0;
  int blend[4] = {5, 6, 5, 6};  // src, dest, src alpha, dest alpha
  int stencilOps[3] = {1, 1, 1};
  int stencilFunc = 8, stencilRef = 0;
  uint32_t stencilReadMask = 0xFFFFFFFFu;
};
extern GLStateCopies g_GLState;

// Sampler states 0..8 of each stage as last sent (mipenable is read from the
// manager); and the global sampler version.
extern uint32_t g_GLSamplerStates[8][9];
extern int g_SamplerVersion;

// Anisotropic filtering support (filled by capability detection).
extern bool g_AnisotropicSupported;
extern int g_MaxAnisotropy;

void GL_SetRenderState(int index, uint32_t value);
void GL_SetSamplerState(int stage, int state, uint32_t value);
// Sends the sampler parameters of the texture bound on the active unit.
void Graphics_ApplySamplerState();

// Value -> GL enum helpers (exposed for tests).
unsigned GL_BlendFactor(int value, bool alpha);
unsigned GL_CompareFunc(int value);
unsigned GL_StencilOp(int value);
