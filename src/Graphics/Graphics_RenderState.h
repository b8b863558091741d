// The GPU render state: numbered render states and per-stage sampler states,
// each with the value last sent to GL ("applied") and the value wanted next
// ("pending"). A change flag is set exactly while pending differs from applied,
// so setting a state back within one batch sends nothing. Pending values reach
// GL only at a batch boundary (Graphics_Flush), never under queued vertices.
#pragma once

#include <cstdint>

constexpr int kRenderStateCount = 36;
constexpr int kSamplerStages = 8;
constexpr int kSamplerStatesPerStage = 10;
constexpr int kSamplerStateCount = kSamplerStages * kSamplerStatesPerStage;
constexpr int kRenderStateStackDepth = 32;

// Render state indices that have names.
enum RenderStateIndex {
  RS_ZTestEnable = 1,
  RS_Shading = 3,
  RS_ZWriteEnable = 4,
  RS_AlphaTestEnable = 5,
  RS_SrcBlend = 6,
  RS_DestBlend = 7,
  RS_CullMode = 8,
  RS_ZFunc = 9,
  RS_AlphaRef = 10,
  RS_AlphaFunc = 11,
  RS_BlendEnable = 12,
  RS_FogEnable = 13,
  RS_FogColour = 15,
  RS_FogKind = 16,
  RS_FogStart = 17,
  RS_FogEnd = 18,
  RS_Lighting = 21,
  RS_ColourWriteEnable = 24,
  RS_StencilEnable = 25,
  RS_StencilFail = 26,
  RS_StencilZFail = 27,
  RS_StencilPass = 28,
  RS_StencilFunc = 29,
  RS_StencilRef = 30,
  RS_StencilReadMask = 31,
  RS_StencilWriteMask = 32,
  RS_SepAlphaEnable = 33,
  RS_SrcBlendAlpha = 34,
  RS_DestBlendAlpha = 35,
};

enum SamplerStateIndex {
  SS_MagFilter = 0,
  SS_MinFilter = 1,
  SS_AddressU = 2,
  SS_AddressV = 3,
  SS_MipFilter = 4,
  SS_MinMip = 5,
  SS_MaxMip = 6,
  SS_MipBias = 7,
  SS_MaxAniso = 8,
  SS_MipEnable = 9,
};

// The map names of gpu_get_state / gpu_set_state: render state index -> name
// (null when the state has none), sampler state index -> name.
extern const char* const RenderState_Names[kRenderStateCount];
extern const char* const SamplerState_Names[kSamplerStatesPerStage];

struct RenderStateSnapshot {
  uint32_t render[kRenderStateCount];
  uint32_t sampler[kSamplerStateCount];
};

class RenderStateManager {
 public:
  static void SetRenderState(int index, uint32_t value);
  static void SetSamplerState(int stage, int state, uint32_t value);
  static void SetRenderStateFloat(int index, float value);
  static void SetSamplerStateFloat(int stage, int state, float value);
  static uint32_t GetRenderState(int index);
  static uint32_t GetSamplerState(int stage, int state);
  static uint32_t GetAppliedSamplerState(int stage, int state);
  static uint32_t GetAppliedRenderState(int index);
  static bool AnyChange() { return anyChange_ != 0; }
  static bool RenderStatePending(int index) { return (renderFlags_ >> index) & 1u; }
  // The game's GPU state stack (gpu_push_state, gpu_pop_state).
  static void SaveStates();
  static void RestoreStates();
  // The runner's own short changes of state keep what they change here, apart
  // from the game's stack.
  static void KeepStates(RenderStateSnapshot* kept);
  static void PutBackStates(const RenderStateSnapshot& kept);
  // Makes the start-up values pending again (the game's stack is untouched):
  // the runner's own drawing between KeepStates and PutBackStates.
  static void UseDefaultStates();
  static int StackDepth() { return depth_; }
  static void Flush();
  static void ApplyAll();
  static void Reset();
  // Appends the pending render states 1..35 as little-endian 32-bit words
  // through `write` (a buffer's raw write); returns 35.
  static int WriteToBuffer(void* buffer, int (*write)(void* buffer, const void* data, int bytes));

 private:
  static void Recompute();
  static uint64_t renderFlags_;
  static bool samplerFlags_[kSamplerStateCount];
  static uint64_t anyChange_;
  static uint32_t appliedRender_[kRenderStateCount];
  static uint32_t appliedSampler_[kSamplerStateCount];
  static uint32_t pendingRender_[kRenderStateCount];
  static uint32_t pendingSampler_[kSamplerStateCount];
  static RenderStateSnapshot stack_[kRenderStateStackDepth];
  static int depth_;
  static bool bottomSaved_;  // a push has filled the bottom entry
};

// Setters and getters behind the gpu_, draw_set_, texture_set_ and d3d_set_
// built-ins. Each only changes pending states.
void Graphics_SetBlendMode(int mode);
void Graphics_SetBlendModeExt(int src, int dest);
void Graphics_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void Graphics_SetCulling(bool flag);
void Graphics_SetHidden(bool flag);
void Graphics_SetLighting(bool flag);
void Graphics_SetShading(bool flag);
void Graphics_SetZWriteEnable(bool flag);
void Graphics_SetAlphaTest(bool flag);
void Graphics_SetAlphaRef(int value);
void Graphics_SetAlphaFunc(int value);
void Graphics_SetFog(bool enable, uint32_t colour, int start, int end);
void Graphics_ApplyFogRange();
// Sends the stored fog settings again, start and end narrowed to 16 bits.
void Graphics_ReapplyFog();
int Graphics_GetFogKind();
void Graphics_SetTextureInterpolation(bool flag);
void Graphics_SetTextureInterpolationStage(int stage, bool flag);
void Graphics_SetTextureRepeat(bool flag);
void Graphics_SetTextureRepeatStage(int stage, bool flag);
void Graphics_SetTextureBlending(bool flag);
void Graphics_SetPerspective(bool flag);

bool Graphics_GetAlphaTest();
int Graphics_GetAlphaRef();
int Graphics_GetAlphaFunc();
bool Graphics_GetTextureRepeat();
bool Graphics_GetTextureRepeatStage(int stage);

// Every stage's repeat flag, kept across drawing that turns repeat on and put
// back stage by stage afterwards (a game may set stages apart).
struct TextureRepeatStages {
  bool stages[kSamplerStages];
  TextureRepeatStages() {
    for (int i = 0; i < kSamplerStages; ++i) stages[i] = Graphics_GetTextureRepeatStage(i);
  }
  void Restore() const {
    for (int i = 0; i < kSamplerStages; ++i) Graphics_SetTextureRepeatStage(i, stages[i]);
  }
};
bool Graphics_GetTextureInterpolation();
bool Graphics_GetTextureInterpolationStage(int stage);
bool Graphics_GetPerspective();
bool Graphics_GetHidden();

// The 3D mode flag (owned by the 3D code, which sets it through D3D_SetMode,
// Graphics_3D.h).
extern bool g_D3DMode;
bool D3D_SetMode(bool on);
