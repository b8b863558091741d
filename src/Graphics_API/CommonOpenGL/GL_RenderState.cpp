// GL side of the render state (see GL_RenderState.h). Before graphics have
// started only the copies are kept: the first frame sends every state again.
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"

#include <algorithm>
#include <cstring>

#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

// Turns numbered render and sampler states into GL calls and keeps copies of those that are needed
// again. GL_SetRenderState acts on one state at a time, using the copies where a GL call takes
// several values together. Sampler states go into a table per stage first, and
// Graphics_ApplySamplerState later brings the bound texture in line with its stage's row. A global
// version number tells a texture whether it may be out of date, and the values stored in the
// texture keep unchanged parameters from being sent again.
GLStateCopies g_GLState;
// Indexed by stage, then by sampler state. The mip bias and the mip limits are held as the bit
// patterns of floats.
uint32_t g_GLSamplerStates[8][9];
// Goes up with each accepted GL_SetSamplerState call; a texture whose stored version differs is
// compared again when next applied.
int g_SamplerVersion = 0;

namespace {
// The GL-side sampler table starts at the manager's defaults (linear filters,
// repeat, mip levels 0..16, anisotropy 16) so a texture bound before the first
// flush is sampled as the defaults say.
struct SamplerDefaults {
  SamplerDefaults() {
    const float maxMip = 16.0f;
    uint32_t maxMipBits;
    // The limit is stored as float bits because BitsFloat reads it back; a plain integer 16 would
    // come out as a tiny fraction near zero.
    memcpy(&maxMipBits, &maxMip, sizeof(maxMipBits));
    for (auto& stage : g_GLSamplerStates) {
      stage[SS_MagFilter] = 1;
      stage[SS_MinFilter] = 1;
      stage[SS_AddressU] = 0;
      stage[SS_AddressV] = 0;
      stage[SS_MipFilter] = 1;
      stage[SS_MinMip] = 0;
      stage[SS_MaxMip] = maxMipBits;
      stage[SS_MipBias] = 0;
      stage[SS_MaxAniso] = 16;
    }
  }
} s_samplerDefaults;
}  // namespace
// While this is false, no anisotropy parameter is sent to GL, whatever the sampler table asks for.
bool g_AnisotropicSupported = false;
int g_MaxAnisotropy = 1;

// Reinterprets the bits without converting the number: 0x3F800000 gives 1.0f. Copying avoids the
// undefined behaviour of reading through a cast pointer.
static float BitsFloat(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof(f));
  return f;
}

// With alpha set, the colour factors become their alpha counterparts: 9 gives GL_DST_COLOR for the
// colour slots and GL_DST_ALPHA for the alpha slots. Values outside 1 to 11 give GL_ZERO.
unsigned GL_BlendFactor(int value, bool alpha) {
  switch (value) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case 4: return alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return alpha ? GL_DST_ALPHA : GL_DST_COLOR;
    case 10: return alpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ZERO;
  }
}

// 8 and any unlisted value mean that the test passes.
unsigned GL_CompareFunc(int value) {
  switch (value) {
    case 1: return GL_NEVER;
    case 2: return GL_LESS;
    case 3: return GL_EQUAL;
    case 4: return GL_LEQUAL;
    case 5: return GL_GREATER;
    case 6: return GL_NOTEQUAL;
    case 7: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// 1 and any unlisted value leave the stencil buffer as it is.
unsigned GL_StencilOp(int value) {
  switch (value) {
    case 2: return GL_ZERO;
    case 3: return GL_REPLACE;
    case 4: case 7: return GL_INCR;
    case 5: case 8: return GL_DECR;
    case 6: return GL_INVERT;
    default: return GL_KEEP;
  }
}

static void Enable(GLenum cap, bool on) {
  if (on) glEnable(cap);
  else glDisable(cap);
}

// GL takes the four factors in one call, so a change to one resends the other three from the
// copies.
static void SendBlend() {
  const int* b = g_GLState.blend;
  glBlendFuncSeparate(GL_BlendFactor(b[0], false), GL_BlendFactor(b[1], false), GL_BlendFactor(b[2], true),
                      GL_BlendFactor(b[3], true));
}

// GL culls back faces by default, so the choice between 1 and 2 is made by naming the front
// winding. It swaps with the render target's sign: value 1 gives GL_CCW when the sign is 1 and
// GL_CW otherwise. A change of sign therefore needs this sent again, which Graphics_SetMatrix does
// on each projection change.
static void SendCull(int value) {
  if (value != 1 && value != 2) {
    glDisable(GL_CULL_FACE);
    return;
  }
  glEnable(GL_CULL_FACE);
  bool screen = g_RenderTargetSign == 1;
  GLenum front = (value == 1) == screen ? GL_CCW : GL_CW;
  glFrontFace(front);
}

// Copies are updated whether or not graphics have started; GL is called only afterwards. Alpha
// test, fog and lighting end as copies here, with no GL call of their own.
void GL_SetRenderState(int index, uint32_t value) {
  const bool gl = Graphics_Started();
  const int v = static_cast<int>(value);
  switch (index) {
    case RS_ZTestEnable:
      g_GLState.depthTest = value != 0;
      if (gl) Enable(GL_DEPTH_TEST, value != 0);
      break;
    case RS_ZWriteEnable:
      if (gl) glDepthMask(value != 0 ? GL_TRUE : GL_FALSE);
      break;
    case RS_AlphaTestEnable: g_GLState.alphaTest = value != 0; break;
    case RS_SrcBlend: case RS_DestBlend: case RS_SrcBlendAlpha: case RS_DestBlendAlpha: {
      // The slots follow the argument order in SendBlend: source, destination, source alpha,
      // destination alpha.
      int slot = index == RS_SrcBlend ? 0 : index == RS_DestBlend ? 1 : index == RS_SrcBlendAlpha ? 2 : 3;
      g_GLState.blend[slot] = v;
      if (gl) SendBlend();
      break;
    }
    case RS_CullMode:
      g_GLState.cullMode = v;
      if (gl) SendCull(v);
      break;
    case RS_ZFunc:
      if (gl) glDepthFunc(GL_CompareFunc(v));
      break;
    case RS_AlphaRef: g_GLState.alphaRef = v; break;
    case RS_BlendEnable:
      if (gl) Enable(GL_BLEND, value != 0);
      break;
    case RS_FogEnable: g_GLState.fog = value != 0; break;
    case RS_FogColour:
      // Red is in the lowest byte: 0x000080FF gives red 1.0, green about 0.5 and blue 0. The top
      // byte is ignored and alpha is fixed at 1.
      g_GLState.fogColour[0] = static_cast<float>(value & 0xFF) * (1.0f / 255.0f);
      g_GLState.fogColour[1] = static_cast<float>((value >> 8) & 0xFF) * (1.0f / 255.0f);
      g_GLState.fogColour[2] = static_cast<float>((value >> 16) & 0xFF) * (1.0f / 255.0f);
      g_GLState.fogColour[3] = 1.0f;
      break;
    case RS_FogStart: g_GLState.fogStart = BitsFloat(value); break;
    case RS_FogEnd: g_GLState.fogEnd = BitsFloat(value); break;
    case RS_Lighting: g_GLState.lighting = value != 0; break;
    case RS_ColourWriteEnable:
      // Bits 1, 2, 4 and 8 are red, green, blue and alpha, so 15 writes every channel and 0 none,
      // as a depth-only quad clear needs.
      if (gl) glColorMask(value & 1 ? GL_TRUE : GL_FALSE, value & 2 ? GL_TRUE : GL_FALSE, value & 4 ? GL_TRUE : GL_FALSE,
                          value & 8 ? GL_TRUE : GL_FALSE);
      break;
    case RS_StencilEnable:
      if (gl) Enable(GL_STENCIL_TEST, value != 0);
      break;
    case RS_StencilFail: case RS_StencilZFail: case RS_StencilPass:
      // The subtraction relies on the fail, depth-fail and pass states being numbered
      // consecutively in that order, which is also the argument order of glStencilOp.
      g_GLState.stencilOps[index - RS_StencilFail] = v;
      if (gl)
        glStencilOp(GL_StencilOp(g_GLState.stencilOps[0]), GL_StencilOp(g_GLState.stencilOps[1]),
                    GL_StencilOp(g_GLState.stencilOps[2]));
      break;
    case RS_StencilFunc: case RS_StencilRef: case RS_StencilReadMask:
      if (index == RS_StencilFunc) g_GLState.stencilFunc = v;
      else if (index == RS_StencilRef) g_GLState.stencilRef = v;
      else g_GLState.stencilReadMask = value;
      // Function, reference and mask share one GL call, so changing one sends the other two from
      // their copies.
      if (gl) glStencilFunc(GL_CompareFunc(g_GLState.stencilFunc), g_GLState.stencilRef, g_GLState.stencilReadMask);
      break;
    case RS_StencilWriteMask:
      if (gl) glStencilMask(value);
      break;
    default: break;  // states without a GL effect
  }
}

void GL_SetSamplerState(int stage, int state, uint32_t value) {
  if (stage < 0 || stage >= kSamplerStages || state < 0) return;
  // States from SS_MipEnable on are not stored in the table, though they still raise the version.
  if (state < SS_MipEnable) g_GLSamplerStates[stage][state] = value;
  ++g_SamplerVersion;
  if (!Graphics_Started()) return;
  // The texture bound on the changed stage may stay bound for the next draw,
  // so it takes the change now even when another unit is the active one.
  const int active = Graphics_GetActiveStage();
  if (stage != active && Graphics_GetStageTexture(stage) != nullptr) {
    Graphics_SetActiveStage(stage);
    Graphics_SetActiveStage(active);
  } else {
    Graphics_ApplySamplerState();
  }
}

// Brings the active unit's texture in line with that unit's row of the table. These parameters
// belong to the GL texture object, not the unit, so the sent values are remembered in the texture.
void Graphics_ApplySamplerState() {
  if (!Graphics_Started()) return;
  int unit = Graphics_GetActiveStage();
  CGLTexture* texture = Graphics_GetStageTexture(unit);
  if (texture == nullptr) texture = Graphics_GetDefaultTexture();
  if (texture == nullptr || texture->glTexture < 0) return;
  // The version covers all stages, so a change on one makes textures elsewhere go through the
  // comparisons too; the copies then spare them the GL calls.
  if (texture->samplerVersion == g_SamplerVersion) return;
  const uint32_t* s = g_GLSamplerStates[unit];
  // A nonzero force sends every parameter that applies to this texture, even where the copies
  // match; it is cleared once they have gone out.
  const bool all = texture->force != 0;
  auto sendInt = [&](GLenum name, int value, int& copy) {
    if (all || copy != value) {
      glTexParameteri(GL_TEXTURE_2D, name, value);
      copy = value;
    }
  };
  auto sendFloat = [&](GLenum name, float value, float& copy) {
    if (all || copy != value) {
      glTexParameterf(GL_TEXTURE_2D, name, value);
      copy = value;
    }
  };
  sendInt(GL_TEXTURE_MAG_FILTER, s[SS_MagFilter] == 1 ? GL_LINEAR : GL_NEAREST, texture->sentMag);
  // A mipmap filter on a texture without its full set of levels makes it incomplete in GL, so
  // textures without the flag get a plain filter and no level settings.
  if (texture->flags & kTexHasMipmaps) {
    int minf = static_cast<int>(s[SS_MinFilter]);
    int mipf = static_cast<int>(s[SS_MipFilter]);
    GLenum filter;
    // The mip filter picks the second half of the GL name and the min filter the first: the
    // defaults, 1 and 1, give GL_LINEAR_MIPMAP_LINEAR.
    if (mipf == 0) filter = minf == 0 ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    else filter = minf == 0 ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    sendInt(GL_TEXTURE_MIN_FILTER, static_cast<int>(filter), texture->sentMin);
    sendFloat(GL_TEXTURE_LOD_BIAS, BitsFloat(s[SS_MipBias]), texture->sentLodBias);
    if (g_AnisotropicSupported) {
      // Only mip filter 2 asks for anisotropy, capped at the supported maximum: 16 requested with
      // a maximum of 8 sends 8. Other mip filters send 1, which turns it off.
      int aniso = mipf == 2 ? std::min(static_cast<int>(s[SS_MaxAniso]), g_MaxAnisotropy) : 1;
      if (all || texture->sentAniso != aniso) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(aniso));
        texture->sentAniso = aniso;
      }
    }
    sendFloat(GL_TEXTURE_MIN_LOD, BitsFloat(s[SS_MinMip]), texture->sentMinLod);
    sendFloat(GL_TEXTURE_MAX_LOD, BitsFloat(s[SS_MaxMip]), texture->sentMaxLod);
    texture->sentMip = mipf;
  } else {
    sendInt(GL_TEXTURE_MIN_FILTER, s[SS_MinFilter] == 1 ? GL_LINEAR : GL_NEAREST, texture->sentMin);
  }
  sendInt(GL_TEXTURE_WRAP_S, s[SS_AddressU] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT, texture->sentWrapS);
  sendInt(GL_TEXTURE_WRAP_T, s[SS_AddressV] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT, texture->sentWrapT);
  texture->force = 0;
  // Recorded last, so the next call returns early until another sampler state is set.
  texture->samplerVersion = g_SamplerVersion;
}
