// The render state manager and the setters of the GPU-state built-ins. The
// manager only keeps values and flags; GL_SetRenderState / GL_SetSamplerState
// (the GL side) turn them into GL calls when Flush sends them.
#include "Graphics/Graphics_RenderState.h"

#include <cstring>

#include "Base/Console.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"

// Tracks GPU state so that only differing values need to go to GL. The Graphics_ setters turn
// their arguments into numbered values and pass them to SetRenderState or SetSamplerState, which
// compare them with the applied copy and raise or drop a change flag. Flush walks the flags, sends
// the pending values and records them as applied. Saving, restoring and loading defaults work on
// pending values alone, so they too wait for the next Flush. All state is static and shared, and
// Reset fills it during static initialisation.
const char* const RenderState_Names[kRenderStateCount] = {
    nullptr,          "ztestenable", nullptr,      nullptr,          "zwriteenable",   "alphatestenable",
    "srcblend",       "destblend",   "cullmode",   "zfunc",          "alphatestref",   "alphatestfunc",
    "blendenable",    "fogenable",   nullptr,      "fogcolor",       nullptr,          "fogstart",
    "fogend",         nullptr,       nullptr,      nullptr,          nullptr,          nullptr,
    "colorwriteenable", nullptr,     nullptr,      nullptr,          nullptr,          nullptr,
    nullptr,          nullptr,       nullptr,      "sepalphaenable", "srcblendalpha",  "destblendalpha",
};

// The position is the SamplerStateIndex value, so the order must match that enum: "mipfilter" sits
// at 4, which is SS_MipFilter.
const char* const SamplerState_Names[kSamplerStatesPerStage] = {
    "magfilter", "minfilter", "addressu", "addressv", "mipfilter",
    "mipmip",    "maxmip",    "mipbias",  "maxaniso", "mipenable",
};

static uint32_t FloatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

// States 6 and 7 start at the same pair, 5 and 6, as their alpha counterparts 34 and 35, which is
// also what Graphics_SetBlendMode(0) sets. State 24 starts at 15, all four channel bits.
static uint32_t DefaultRenderState(int i) {
  switch (i) {
    case 2: return 3;
    case 3: return 2;
    case 4: return 1;
    case 6: return 5;
    case 7: return 6;
    case 9: return 4;
    case 11: return 5;
    case 12: return 1;
    case 16: return 1;
    case 18: return FloatBits(1.0f);
    case 23: return 3;
    case 24: return 15;
    case 26: case 27: case 28: return 1;
    case 29: return 8;
    case 31: case 32: return 0xFFFFFFFFu;
    case 34: return 5;
    case 35: return 6;
    default: return 0;  // fog start 0.0 has the bits of 0
  }
}

// Takes the state within a stage, not the flat index, so all eight stages start alike. SS_MaxMip
// is held as float bits, while SS_MaxAniso is a plain integer.
static uint32_t DefaultSamplerState(int state) {
  switch (state) {
    case SS_MagFilter: return 1;
    case SS_MinFilter: return 1;
    case SS_MipFilter: return 1;
    case SS_MaxMip: return FloatBits(16.0f);
    case SS_MaxAniso: return 16;
    case SS_MipEnable: return 2;
    default: return 0;
  }
}

// One bit per render state: the 36 states fit in 64 bits, while the 80 sampler states do not and
// use a bool array.
uint64_t RenderStateManager::renderFlags_;
bool RenderStateManager::samplerFlags_[kSamplerStateCount];
uint64_t RenderStateManager::anyChange_;
uint32_t RenderStateManager::appliedRender_[kRenderStateCount];
uint32_t RenderStateManager::appliedSampler_[kSamplerStateCount];
uint32_t RenderStateManager::pendingRender_[kRenderStateCount];
uint32_t RenderStateManager::pendingSampler_[kSamplerStateCount];
RenderStateSnapshot RenderStateManager::stack_[kRenderStateStackDepth];
int RenderStateManager::depth_;
bool RenderStateManager::bottomSaved_;

// Copies kept for the getters of the built-ins.
static bool s_interpolation[kSamplerStages];
// These copies change only through the setters here and Reset. PutBackStates and UseDefaultStates
// alter pending values without touching them.
static bool s_repeat[kSamplerStages];
static bool s_perspective = true;
static bool s_hidden = true;
static bool s_fogEnable = false;
static uint32_t s_fogColour = 0;
static float s_fogStart = 0.0f, s_fogEnd = 1.0f;
bool g_D3DMode = false;

namespace {
// Reset makes no GL calls, so it can run this early, before a GL context exists.
struct StaticReset {
  StaticReset() { RenderStateManager::Reset(); }
} s_staticReset;
}  // namespace

// Rebuilds the summary flag after a single flag has dropped, because others may still be up. The
// sampler scan stops at the first flag found and is skipped when a render flag is set.
void RenderStateManager::Recompute() {
  uint64_t any = renderFlags_;
  for (int i = 0; i < kSamplerStateCount && any == 0; ++i)
    if (samplerFlags_[i]) any = 1;
  anyChange_ = any;
}

void RenderStateManager::SetRenderState(int index, uint32_t value) {
  // An unchanged pending value leaves its flag as it is. The index must lie in 0..35.
  if (pendingRender_[index] == value) return;
  pendingRender_[index] = value;
  if (value != appliedRender_[index]) {
    renderFlags_ |= 1ull << index;
    anyChange_ = 1;
  } else {
    // The wanted value is back to what GL already has: with 5 applied, setting 2 and then 5 ends
    // here and drops the flag.
    renderFlags_ &= ~(1ull << index);
    Recompute();
  }
}

void RenderStateManager::SetSamplerState(int stage, int state, uint32_t value) {
  // Flattens stage and state into one index: stage 2, state 3 gives 23. Loops elsewhere undo it
  // with 23 / 10 = 2 and 23 % 10 = 3.
  int i = stage * kSamplerStatesPerStage + state;
  if (pendingSampler_[i] == value) return;
  pendingSampler_[i] = value;
  samplerFlags_[i] = value != appliedSampler_[i];
  if (samplerFlags_[i]) anyChange_ = 1;
  else Recompute();
}

void RenderStateManager::SetRenderStateFloat(int index, float value) { SetRenderState(index, FloatBits(value)); }
void RenderStateManager::SetSamplerStateFloat(int stage, int state, float value) {
  SetSamplerState(stage, state, FloatBits(value));
}

uint32_t RenderStateManager::GetRenderState(int index) {
  return index < 0 || index >= kRenderStateCount ? 0 : pendingRender_[index];
}
// Applied values move only in Flush and Reset, so this can lag behind GetRenderState until the
// next Flush.
uint32_t RenderStateManager::GetAppliedRenderState(int index) {
  return index < 0 || index >= kRenderStateCount ? 0 : appliedRender_[index];
}
uint32_t RenderStateManager::GetSamplerState(int stage, int state) {
  if (stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage) return 0;
  return pendingSampler_[stage * kSamplerStatesPerStage + state];
}
uint32_t RenderStateManager::GetAppliedSamplerState(int stage, int state) {
  if (stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage) return 0;
  return appliedSampler_[stage * kSamplerStatesPerStage + state];
}

void RenderStateManager::SaveStates() {
  // A push at depth 32 is dropped and the depth stays 32, so the next pop restores entry 31, the
  // last one kept.
  if (depth_ == kRenderStateStackDepth) {
    ReleaseConsole.Output("GPU state stack has run out of space\n");
    return;
  }
  KeepStates(&stack_[depth_]);
  ++depth_;
  bottomSaved_ = true;
}

void RenderStateManager::KeepStates(RenderStateSnapshot* kept) {
  // Copies pending rather than applied values, so changes not yet flushed are part of the
  // snapshot.
  memcpy(kept->render, pendingRender_, sizeof(pendingRender_));
  memcpy(kept->sampler, pendingSampler_, sizeof(pendingSampler_));
}

void RenderStateManager::PutBackStates(const RenderStateSnapshot& kept) {
  // Goes through the setters so that flags are worked out against the applied values; states that
  // already match send nothing.
  for (int i = 0; i < kRenderStateCount; ++i) SetRenderState(i, kept.render[i]);
  for (int i = 0; i < kSamplerStateCount; ++i)
    SetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage, kept.sampler[i]);
}

void RenderStateManager::UseDefaultStates() {
  // Starts at 1, as Reset does: state 0 has no default loaded and keeps its value.
  for (int i = 1; i < kRenderStateCount; ++i) SetRenderState(i, DefaultRenderState(i));
  for (int i = 0; i < kSamplerStateCount; ++i)
    SetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage,
                    DefaultSamplerState(i % kSamplerStatesPerStage));
}

void RenderStateManager::RestoreStates() {
  // Below the bottom the bottom entry is restored again; before any push it
  // was never saved, and restoring it would zero the blend factors and the
  // colour mask, so the states are left as they are.
  if (depth_ == 0) {
    ReleaseConsole.Output("Attempting to drop below bottom of GPU state stack\n");
    if (!bottomSaved_) return;
  } else {
    // depth_ counts the saved entries, so the newest is one below it: after two pushes the pop
    // lowers it to 1 and restores entry 1.
    --depth_;
  }
  PutBackStates(stack_[depth_]);
}

void RenderStateManager::Flush() {
  if (renderFlags_ != 0) {
    for (int i = 0; i < kRenderStateCount; ++i) {
      if (!((renderFlags_ >> i) & 1u)) continue;
      // States go out in rising index order, and each is recorded as applied only after its GL
      // call returns.
      GL_SetRenderState(i, pendingRender_[i]);
      appliedRender_[i] = pendingRender_[i];
    }
    renderFlags_ = 0;
  }
  for (int i = 0; i < kSamplerStateCount; ++i) {
    if (!samplerFlags_[i]) continue;
    GL_SetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage, pendingSampler_[i]);
    appliedSampler_[i] = pendingSampler_[i];
    samplerFlags_[i] = false;
  }
  anyChange_ = 0;
}

void RenderStateManager::ApplyAll() {
  for (int i = 0; i < kRenderStateCount; ++i) renderFlags_ |= 1ull << i;
  for (int i = 0; i < kSamplerStatesPerStage; ++i) samplerFlags_[i] = true;
  anyChange_ = 1;
  Flush();
}

void RenderStateManager::Reset() {
  for (int i = 1; i < kRenderStateCount; ++i) appliedRender_[i] = pendingRender_[i] = DefaultRenderState(i);
  for (int i = 0; i < kSamplerStateCount; ++i)
    appliedSampler_[i] = pendingSampler_[i] = DefaultSamplerState(i % kSamplerStatesPerStage);
  renderFlags_ = 0;
  // Applied already equals pending here, yet every flag is raised, so a Flush straight afterwards
  // sends the full set whatever GL holds.
  for (int i = 0; i < kRenderStateCount; ++i) renderFlags_ |= 1ull << i;
  for (int i = 0; i < kSamplerStateCount; ++i) samplerFlags_[i] = true;
  anyChange_ = 1;
  depth_ = 0;
  bottomSaved_ = false;
  for (int i = 0; i < kSamplerStages; ++i) {
    s_interpolation[i] = true;
    s_repeat[i] = false;
  }
  s_perspective = true;
  s_hidden = true;
  s_fogEnable = false;
  s_fogColour = 0;
  s_fogStart = 0.0f;
  s_fogEnd = 1.0f;
}

int RenderStateManager::WriteToBuffer(void* buffer, int (*write)(void*, const void*, int)) {
  for (int i = 1; i < kRenderStateCount; ++i) {
    uint8_t bytes[4];
    uint32_t v = pendingRender_[i];
    // Shifting fixes the byte order on any machine: 0x01020304 is written as 04 03 02 01. With a
    // null `write` nothing is stored, but the count is still returned.
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(v >> (8 * b));
    if (write != nullptr) write(buffer, bytes, 4);
  }
  return kRenderStateCount - 1;
}

// --- setters -------------------------------------------------------------

void Graphics_SetBlendMode(int mode) {
  uint32_t src = 5, dest = 6;
  // Mode 0 and any unlisted mode keep the pair 5 and 6.
  switch (mode) {
    case 1: src = 5; dest = 2; break;
    case 2: src = 5; dest = 4; break;
    case 3: src = 1; dest = 4; break;
    default: break;
  }
  Graphics_SetBlendModeExt(static_cast<int>(src), static_cast<int>(dest));
}

void Graphics_SetBlendModeExt(int src, int dest) {
  RenderStateManager::SetRenderState(RS_SrcBlend, static_cast<uint32_t>(src));
  RenderStateManager::SetRenderState(RS_DestBlend, static_cast<uint32_t>(dest));
  // The alpha factors follow the colour factors, so a separate alpha blend set earlier is
  // overwritten.
  RenderStateManager::SetRenderState(RS_SrcBlendAlpha, static_cast<uint32_t>(src));
  RenderStateManager::SetRenderState(RS_DestBlendAlpha, static_cast<uint32_t>(dest));
}

void Graphics_SetColourWriteEnable(bool r, bool g, bool b, bool a) {
  // Each channel owns one bit: red and alpha alone give 1 | 8 = 9, all four give 15.
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u));
}

void Graphics_SetCulling(bool flag) { RenderStateManager::SetRenderState(RS_CullMode, flag ? 2u : 0u); }

void Graphics_SetHidden(bool flag) {
  // The request is kept even outside 3D mode, where the depth test stays off, so
  // Graphics_GetHidden reports what was asked for. The mode is read at the time of this call.
  s_hidden = flag;
  RenderStateManager::SetRenderState(RS_ZTestEnable, (g_D3DMode && flag) ? 1u : 0u);
}

void Graphics_SetLighting(bool flag) { RenderStateManager::SetRenderState(RS_Lighting, flag ? 1u : 0u); }
void Graphics_SetShading(bool flag) { RenderStateManager::SetRenderState(RS_Shading, flag ? 2u : 1u); }
void Graphics_SetZWriteEnable(bool flag) { RenderStateManager::SetRenderState(RS_ZWriteEnable, flag ? 1u : 0u); }

void Graphics_SetAlphaTest(bool flag) {
  // Before graphics have started the call is ignored, and nothing is remembered for later.
  if (!Graphics_Started()) return;
  RenderStateManager::SetRenderState(RS_AlphaTestEnable, flag ? 1u : 0u);
}

void Graphics_SetAlphaRef(int value) { RenderStateManager::SetRenderState(RS_AlphaRef, static_cast<uint32_t>(value)); }
void Graphics_SetAlphaFunc(int value) { RenderStateManager::SetRenderState(RS_AlphaFunc, static_cast<uint32_t>(value)); }

void Graphics_SetFog(bool enable, uint32_t colour, int start, int end) {
  // The settings are stored before the enable check, so Graphics_ApplyFogRange and
  // Graphics_ReapplyFog see them even when fog is off.
  s_fogEnable = enable;
  s_fogColour = colour;
  s_fogStart = static_cast<float>(start);
  s_fogEnd = static_cast<float>(end);
  if (!enable) {
    RenderStateManager::SetRenderState(RS_FogEnable, 0);
    return;
  }
  RenderStateManager::SetRenderState(RS_FogEnable, 1);
  RenderStateManager::SetRenderState(RS_FogKind, 3);
  // The state gets a full top byte, 0x00112233 becoming 0xFF112233, while the stored colour stays
  // as passed.
  RenderStateManager::SetRenderState(RS_FogColour, colour | 0xFF000000u);
  RenderStateManager::SetRenderStateFloat(RS_FogStart, s_fogStart);
  RenderStateManager::SetRenderStateFloat(RS_FogEnd, s_fogEnd);
}

void Graphics_ApplyFogRange() {
  RenderStateManager::SetRenderStateFloat(RS_FogStart, s_fogStart);
  RenderStateManager::SetRenderStateFloat(RS_FogEnd, s_fogEnd);
}

// The narrowed values are stored again by Graphics_SetFog, so the change lasts: an end of 40000
// becomes -25536.
void Graphics_ReapplyFog() {
  Graphics_SetFog(s_fogEnable, s_fogColour, static_cast<int16_t>(static_cast<int>(s_fogStart)),
                  static_cast<int16_t>(static_cast<int>(s_fogEnd)));
}

int Graphics_GetFogKind() { return 1; }

void Graphics_SetTextureInterpolationStage(int stage, bool flag) {
  // Stages outside 0..7 are ignored, which keeps both the copy and the flat sampler index in
  // range.
  if (stage < 0 || stage >= kSamplerStages) return;
  s_interpolation[stage] = flag;
  RenderStateManager::SetSamplerState(stage, SS_MagFilter, flag ? 1u : 0u);
  RenderStateManager::SetSamplerState(stage, SS_MinFilter, flag ? 1u : 0u);
}

void Graphics_SetTextureInterpolation(bool flag) {
  for (int i = 0; i < kSamplerStages; ++i) Graphics_SetTextureInterpolationStage(i, flag);
}

void Graphics_SetTextureRepeatStage(int stage, bool flag) {
  if (stage < 0 || stage >= kSamplerStages) return;
  s_repeat[stage] = flag;
  // The value runs opposite to the flag: repeat on writes 0, off writes 1.
  RenderStateManager::SetSamplerState(stage, SS_AddressU, flag ? 0u : 1u);
  RenderStateManager::SetSamplerState(stage, SS_AddressV, flag ? 0u : 1u);
}

void Graphics_SetTextureRepeat(bool flag) {
  for (int i = 0; i < kSamplerStages; ++i) Graphics_SetTextureRepeatStage(i, flag);
}

// Ignores its argument and sets no state; the flush is its whole effect.
void Graphics_SetTextureBlending(bool) { Graphics_Flush(); }
// Only stored for the getter; no render state follows from it.
void Graphics_SetPerspective(bool flag) { s_perspective = flag; }

// The alpha test getters read pending states, so they follow a pop or restore, unlike those
// returning the stored copies.
bool Graphics_GetAlphaTest() { return RenderStateManager::GetRenderState(RS_AlphaTestEnable) != 0; }
int Graphics_GetAlphaRef() { return static_cast<int>(RenderStateManager::GetRenderState(RS_AlphaRef)); }
int Graphics_GetAlphaFunc() { return static_cast<int>(RenderStateManager::GetRenderState(RS_AlphaFunc)); }
bool Graphics_GetTextureRepeat() { return s_repeat[0]; }
bool Graphics_GetTextureRepeatStage(int stage) { return stage >= 0 && stage < kSamplerStages && s_repeat[stage]; }
bool Graphics_GetTextureInterpolation() { return s_interpolation[0]; }
// An invalid stage reports true, the value Reset gives every stage; the repeat getter likewise
// answers false.
bool Graphics_GetTextureInterpolationStage(int stage) {
  return stage < 0 || stage >= kSamplerStages ? true : s_interpolation[stage];
}
bool Graphics_GetPerspective() { return s_perspective; }
bool Graphics_GetHidden() { return s_hidden; }

