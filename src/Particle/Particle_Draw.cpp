// Drawing particle systems, the fourteen built-in shape textures and the
// pictures the game data may supply in their place, the depth walk of rooms
// without layers, and the release of everything at program exit.
//
// A built-in shape goes straight into the draw batch as two triangles, so
// consecutive particles of one shape share a batch while texture and blend
// mode stay; the blend mode changes only when additivity changes between
// consecutive particles, and is normal again after every system draw.
#include <cmath>

#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Particle/Particle_Main.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"
#include "Sprite/Sprite_Class.h"

namespace {

constexpr float kNoDepth = -1e9f;
constexpr float kDegToRadians = 0.017453292f;

CGLTexture* g_shapeTextures[kParticleShapeCount] = {};
const EmbeddedTexture* g_shapeOverrides[kParticleShapeCount] = {};

const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",  "pt_shape_disk",  "pt_shape_square",    "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",  "pt_shape_sphere",    "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

uint32_t VertexColour(int32_t colour, float alpha) {
  float a = std::trunc(alpha * 255.0f);
  if (!(a >= 0.0f)) a = 0.0f;
  if (a > 255.0f) a = 255.0f;
  return (static_cast<uint32_t>(colour) & 0x00FFFFFFu) | static_cast<uint32_t>(a) << 24;
}

void DrawShapeQuad(CGLTexture* texture, const CParticle& p, float x, float y, float sx, float sy, float angle) {
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
  if (v == nullptr) return;
  const float px = std::trunc(x), py = std::trunc(y);
  const float left = -32.0f * sx, right = left + 64.0f * sx;
  const float top = -32.0f * sy, bottom = top + 64.0f * sy;
  const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
  float cx[4], cy[4];
  if (std::fabs(angle) < 0.0001f) {
    for (int i = 0; i < 4; ++i) {
      cx[i] = px + dx[i];
      cy[i] = py + dy[i];
    }
  } else {
    const float a = angle * kDegToRadians, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 4; ++i) {
      cx[i] = px + dx[i] * c + dy[i] * s;
      cy[i] = py - dx[i] * s + dy[i] * c;
    }
  }
  const uint32_t colour = VertexColour(p.colour, p.alpha);
  const float z = g_DrawDepth;
  // Corners 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
  static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
  static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    const int k = kOrder[i];
    v[i] = VertexTC{kU[k], kV[k], colour, cx[k], cy[k], z};
  }
}

}  // namespace

void ParticleSystem_DrawRange(int32_t system, int32_t first, int32_t end, int32_t step) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) return;
  const float ox = s->x, oy = s->y;
  bool additive = false;
  for (int32_t i = first; i != end; i += step) {
    if (i < 0 || i >= s->count) break;
    const CParticle& p = s->particles[i];
    if (p.life < 1) break;
    const CParticleType* t = ParticleType_Get(p.type);
    if (t == nullptr) continue;
    CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
    const EmbeddedTexture* picture = nullptr;
    CGLTexture* texture = nullptr;
    float frame = 0.0f;
    if (sprite != nullptr) {
      if (sprite->frameCount <= 0) break;
      int64_t f = p.imageOffset;
      if (t->animate)
        f += t->stretch ? int64_t(p.age) * sprite->frameCount / p.life : int64_t(p.age);
      frame = static_cast<float>(f);
    } else {
      if (t->shape < 0 || t->shape >= kParticleShapeCount) break;
      picture = g_shapeOverrides[t->shape];
      if (picture == nullptr || picture->entry == nullptr) {
        picture = nullptr;
        texture = g_shapeTextures[t->shape];
      }
    }
    float angle = p.orientation;
    if (t->orientationRelative) angle += p.direction;
    if (t->orientationWiggle != 0.0f)
      angle += t->orientationWiggle * Particle_Wiggle(16, int64_t(p.age) + 2 * int64_t(p.seed));
    float size = p.size;
    if (t->sizeWiggle != 0.0f) size += t->sizeWiggle * Particle_Wiggle(16, int64_t(p.age) + int64_t(p.seed));
    const float sx = t->xScale * size, sy = t->yScale * size;
    if (t->additive && !additive) {
      Graphics_SetBlendMode(1);
      additive = true;
    } else if (!t->additive && additive) {
      Graphics_SetBlendMode(0);
      additive = false;
    }
    const float x = p.x + ox, y = p.y + oy;
    if (sprite != nullptr)
      SpriteDraw(sprite, static_cast<uint32_t>(p.colour), frame, x, y, sx, sy, angle, p.alpha);
    else if (picture != nullptr)
      TexturePageEntry_DrawExt(picture->entry, static_cast<uint32_t>(p.colour), 32.0f, 32.0f, x, y, sx, sy,
                               angle * kDegToRadians, p.alpha);
    else if (texture != nullptr)
      DrawShapeQuad(texture, p, x, y, sx, sy, angle);
  }
  Graphics_SetBlendMode(0);
}

void ParticleSystem_Draw(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) return;
  if (s->oldestFirst) ParticleSystem_DrawRange(system, 0, s->count, 1);
  else ParticleSystem_DrawRange(system, s->count - 1, -1, -1);
}

void ParticleSystem_DrawAutomatic(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s != nullptr && s->automaticDraw) ParticleSystem_Draw(system);
}

// A room without layers walks the system depths from the top down and draws
// at each depth the systems standing at it, interleaved with the instances
// between. Each system is drawn at its own depth only: drawing at one depth
// every system within 0.01 of it would draw a system just in front of
// another before the instances between the two (and once more at its own
// depth, twice over), so an instance standing between them would cover it.
// Each walk still draws a system once, should a draw event move it to a
// depth the walk has yet to reach. A walk starts with the greatest depth: the
// maximum, or the depth below +infinity.
namespace {
uint32_t g_depthWalk = 1;
}  // namespace

float ParticleSystem_MaxDepth() {
  ++g_depthWalk;
  float best = kNoDepth;
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (s != nullptr && s->automaticDraw && s->depth > best) best = s->depth;
  }
  return best;
}

float ParticleSystem_NextDepthBelow(float x) {
  if (std::isinf(x) && x > 0) ++g_depthWalk;
  float best = kNoDepth;
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (s != nullptr && s->automaticDraw && s->depth < x && s->depth > best) best = s->depth;
  }
  return best;
}

void ParticleSystem_DrawAtDepth(float x) {
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    CParticleSystem* s = ParticleSystem_Get(i);
    if (s == nullptr || !s->automaticDraw || s->depth != x || s->walkDrawn == g_depthWalk) continue;
    s->walkDrawn = g_depthWalk;
    ParticleSystem_Draw(i);
  }
}

void ParticleShapes_CreateTextures() {
  for (CGLTexture*& t : g_shapeTextures) t = nullptr;
  for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
    g_shapeTextures[shape] = EmbeddedImage_CreateTexture(shape + 1);
}

void ParticleShapes_FindEmbedded() {
  for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
    g_shapeOverrides[shape] = EmbeddedTexture_Find(kShapeNames[shape], true);
}

void Particles_Shutdown() {
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    ParticleSystem_ClearParticles(i);
    ParticleEmitter_DestroyAll(i);
  }
  ParticleType_FreeAll();
  ParticleSystem_DestroyAll();
  for (CGLTexture*& t : g_shapeTextures) {
    if (t != nullptr) t->Free();
    t = nullptr;
  }
  for (const EmbeddedTexture*& o : g_shapeOverrides) o = nullptr;
}
