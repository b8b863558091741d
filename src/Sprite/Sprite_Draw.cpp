// Sprite drawing. A sprite whose bounding circle (boundingRadius, scaled)
// lies wholly outside the cull rectangle is not drawn, unless culling is off
// or (for the general forms) in 3D mode or under a camera that is not plain
// 2D with the newer data layout. Skeleton sprites are never culled.
#include "Sprite/Sprite_Draw.h"

#include <algorithm>
#include <cmath>

#include "Code/Code_Services.h"
#include "Base/Console.h"
#include "Base/FrameIndex.h"
#include "Base/Tiling.h"
#include "Graphics/Graphics_Texture.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

// Instance a skeleton draw takes its animation from. DrawSkeleton sets it around the hook call and
// puts the earlier value back, and SkeletonPeriod reads it. It may be null, and then the sprite's
// own frame count decides the wrapping.
CInstance* g_SpriteDrawInstance = nullptr;

namespace {

// The sprite calls take angles in degrees. The bitmap hooks that rotate get them multiplied by
// this, while the vector and skeleton hooks get degrees unchanged.
constexpr float kDegToRad = 3.1415927f / 180.0f;

void ReportFailure(const CSprite* sprite) {
  // A null name becomes an empty string, because %s needs a valid pointer.
  ReleaseConsole.Output("Error attempting to draw sprite %s\n", sprite->name != nullptr ? sprite->name : "");
}

// True when the circle of radius r around (x, y) reaches the cull rectangle.
bool Visible(float r, float x, float y, bool generalForm) {
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  // Without a cull hook there is no rectangle to test against, so everything counts as visible.
  if (g.cullState == nullptr) return true;
  SpriteCullState c{};
  g.cullState(&c);
  if (c.cullingOff || (generalForm && c.mode3D)) return true;
  // Each edge is tested on its own, so the circle is treated as its bounding square and one just
  // off a corner still passes. With r = 10 and left = 0, x = -8 gives 8 and is drawn, while x =
  // -12 gives 12 and fails.
  if (r >= float(c.top) - y && r >= y - float(c.bottom) && r >= float(c.left) - x && r >= x - float(c.right))
    return true;
  // Reached only when the circle missed the rectangle. Under such a camera the rectangle does not
  // decide, so the sprite is still drawn, in the simple form too.
  return g_Header.version2 && c.cameraNot2D;
}

}  // namespace

// Gives the left and right cull edges only while culling by the rectangle applies. On false
// neither output is written, so the caller must not read them and has no bounds to clip its
// columns with.
bool Sprite_VisibleColumns(float* left, float* right) {
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  if (g.cullState == nullptr) return false;
  SpriteCullState c{};
  g.cullState(&c);
  if (c.cullingOff || c.mode3D || (g_Header.version2 && c.cameraNot2D)) return false;
  *left = float(c.left);
  *right = float(c.right);
  return true;
}

namespace {

// Rounds down rather than towards zero: -0.5 becomes -1 before wrapping, where truncation would
// give frame 0.
int32_t FloorFrame(const CSprite* s, float subimage) { return Frame_Wrap(std::floor(subimage), s->frameCount); }

// The frame must already be wrapped: pageEntries is indexed without a check, and the texture
// branch checks only the upper end. A missing hook, a failed draw and a frame without a texture
// all end in the same message.
void DrawBitmapExt(CSprite* s, int32_t frame, uint32_t colour, float xo, float yo, float x, float y, float xs,
                   float ys, float angle, float alpha) {
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  bool ok = false;
  if (s->pageEntries != nullptr) {
    ok = g.entryDrawExt != nullptr &&
         g.entryDrawExt(s->pageEntries[frame], colour, xo, yo, x, y, xs, ys, angle * kDegToRad, alpha);
  } else if (frame < s->textureCount) {
    ok = g.textureDrawExt != nullptr &&
         g.textureDrawExt(s->textures[frame], colour, xo, yo, x, y, xs, ys, angle * kDegToRad, alpha);
  }
  if (!ok) ReportFailure(s);
}

// The frame goes to the hook exactly as the caller gave it. If the hook is missing, nothing is
// drawn and nothing is reported, unlike the bitmap path.
void DrawVector(CSprite* s, int32_t frame, uint32_t colour, float xo, float yo, float x, float y, float xs, float ys,
                float angle, float alpha) {
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  if (g.vectorDrawFrame != nullptr) g.vectorDrawFrame(s, frame, colour, xo, yo, x, y, xs, ys, angle, alpha);
}

// The period a skeleton frame wraps in: the length of the animation that the
// instance being drawn plays when the sprite is its own, else the sprite's
// frame count (which for a skeleton sprite is only a marker, far longer than
// any animation).
float SkeletonPeriod(const CSprite* s) {
  CInstance* drawn = g_SpriteDrawInstance;
  const InstanceSkeletonHooks& sk = Instance_Skeleton();
  // The animation length is valid only for the instance's own sprite. If the instance is drawing
  // some other sprite, wrapping by that length would pick the wrong pose.
  if (drawn != nullptr && sk.animationFrames != nullptr && Sprite_Get(drawn->i_spriteindex) == s) {
    if (CSkeletonInstance* animation = drawn->GetSkeletonAnimation()) {
      const float frames = sk.animationFrames(animation, drawn->i_spriteindex, 0);
      // A length of zero or less is not used, since WrapFloat would then leave the frame
      // unwrapped.
      if (frames > 0.0f) return frames;
    }
  }
  // With the marker count 0x7fffffff the period is about 2.1 billion, so an ordinary frame such as
  // 5.5 comes through unchanged.
  return float(s->frameCount);
}

void DrawSkeleton(CSprite* s, CInstance* instance, uint32_t colour, float frame, float x, float y, float xs, float ys,
                  float angle, float alpha) {
  const SpriteSkeletonHooks& sk = Sprite_Skeleton();
  if (s->skeleton == nullptr || sk.draw == nullptr) return;
  CInstance* saved = g_SpriteDrawInstance;
  // A null instance keeps the one already set, so a plain sprite draw made while an instance is
  // being drawn still uses that instance's animation. This must come before the call below, whose
  // arguments read the global through SkeletonPeriod.
  if (instance != nullptr) g_SpriteDrawInstance = instance;
  sk.draw(s->skeleton, colour, WrapFloat(frame, SkeletonPeriod(s)), x, y, xs, ys, angle, alpha);
  // Restoring the saved value lets skeleton draws nest without the outer one losing its instance.
  g_SpriteDrawInstance = saved;
}

// Takes the image index twice: `subimage` keeps its fraction, which poses a skeleton between
// frames, and `frame` is the whole, wrapped frame the other kinds draw.
void DrawFull(CSprite* s, CInstance* instance, uint32_t colour, float subimage, int32_t frame, float x, float y,
              float xs, float ys, float angle, float alpha) {
  // Skeletons leave before the frame count and visibility tests, which is what keeps them from
  // being culled.
  if (s->spriteType == SPRITE_SKELETON) {
    DrawSkeleton(s, instance, colour, subimage, x, y, xs, ys, angle, alpha);
    return;
  }
  if (s->frameCount <= 0) return;
  // The larger scale, without its sign, keeps the circle around the sprite at any angle: radius 10
  // with scales -2 and 1 gives 20.
  float r = float(s->boundingRadius) * std::max(std::fabs(xs), std::fabs(ys));
  if (!Visible(r, x, y, true)) return;
  if (s->spriteType == SPRITE_VECTOR) {
    DrawVector(s, frame, colour, float(s->xOrigin), float(s->yOrigin), x, y, xs, ys, angle, alpha);
    return;
  }
  DrawBitmapExt(s, frame, colour, float(s->xOrigin), float(s->yOrigin), x, y, xs, ys, angle, alpha);
}

}  // namespace

// Brings v into one period, also from below zero: 7.5 with period 3 gives 1.5, and -1 with period
// 4 gives 3, because the floor of -0.25 is -1. A period of zero or less returns v as it is, which
// also avoids dividing by zero.
float WrapFloat(float v, float p) {
  if (p <= 0.0f) return v;
  float q = v / p;
  return (q - std::floor(q)) * p;
}

void SpriteDraw(CSprite* sprite, uint32_t colour, float subimage, float x, float y, float xscale, float yscale,
                float angle, float alpha) {
  if (sprite == nullptr) return;
  EngineStepScope mark(MARK_SPRITE_DRAW);
  // No instance is passed, so a skeleton is posed by whichever instance g_SpriteDrawInstance
  // already holds.
  DrawFull(sprite, nullptr, colour, subimage, FloorFrame(sprite, subimage), x, y, xscale, yscale, angle, alpha);
}

void SpriteDrawInstance(CSprite* sprite, CInstance* instance) {
  if (sprite == nullptr || instance == nullptr) return;
  EngineStepScope mark(MARK_SPRITE_DRAW);
  float index = instance->GetImageIndex();
  DrawFull(sprite, instance, instance->i_imageblend, index, Frame_Wrap(index, sprite->frameCount), instance->i_x,
           instance->i_y, instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle,
           instance->i_imagealpha);
}

// `subimage` is the frame a skeleton is posed at (the instance's own image
// index, not its whole frame, as the full draw poses it); the other kinds
// draw `frame`.
static void DrawSimple(CSprite* s, CInstance* instance, float subimage, int32_t frame, float x, float y) {
  if (s->spriteType == SPRITE_SKELETON) {
    DrawSkeleton(s, instance, 0xFFFFFFFFu, subimage, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
    return;
  }
  if (s->frameCount <= 0) return;
  // There is no scale here, so the radius is used as it stands. Passing false means 3D mode alone
  // does not switch the test off.
  if (!Visible(float(s->boundingRadius), x, y, false)) return;
  if (s->spriteType == SPRITE_VECTOR) {
    DrawVector(s, frame, 0xFFFFFF, float(s->xOrigin), float(s->yOrigin), x, y, 1.0f, 1.0f, 0.0f, 1.0f);
    return;
  }
  // SpriteDrawSimple passes its caller's frame unchecked, so it has to be wrapped before it
  // indexes the arrays below.
  frame = s->WrapFrame(frame);
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  bool ok = false;
  // The simple hooks take no origin, so it is subtracted here: x = 100 with an xOrigin of 16 draws
  // from 84.
  float dx = x - float(s->xOrigin), dy = y - float(s->yOrigin);
  if (s->pageEntries != nullptr)
    ok = g.entryDrawSimple != nullptr && g.entryDrawSimple(s->pageEntries[frame], dx, dy);
  else if (frame < s->textureCount)
    ok = g.textureDrawSimple != nullptr && g.textureDrawSimple(s->textures[frame], dx, dy);
  if (!ok) ReportFailure(s);
}

void SpriteDrawSimple(CSprite* sprite, int32_t frame, float x, float y) {
  if (sprite == nullptr) return;
  EngineStepScope mark(MARK_SPRITE_DRAW_SIMPLE);
  DrawSimple(sprite, nullptr, float(frame), frame, x, y);
}

void SpriteDrawSimpleInstance(CSprite* sprite, CInstance* instance) {
  if (sprite == nullptr || instance == nullptr) return;
  EngineStepScope mark(MARK_SPRITE_DRAW_SIMPLE);
  const float index = instance->GetImageIndex();
  // The index goes to the skeleton with its fraction, while FrameOfIndex truncates and wraps it
  // for the other kinds.
  DrawSimple(sprite, instance, index, sprite->FrameOfIndex(index), instance->i_x, instance->i_y);
}

// ---- single-frame forms ------------------------------------------------------------

void CSprite::DrawStretched(int32_t frame, uint32_t colour, float x, float y, float w, float h, float alpha) {
  // Sizes of zero or less draw nothing, and a zero sprite size would divide by zero below. The
  // scale is target over sprite size, so w = 64 for a 32-wide sprite gives 2. The origin is passed
  // as 0, so (x, y) is the top left corner.
  if (w <= 0.0f || h <= 0.0f || frameCount <= 0 || width == 0 || height == 0) return;
  if (spriteType == SPRITE_VECTOR) {
    DrawVector(this, frame, colour, 0.0f, 0.0f, x, y, w / float(width), h / float(height), 0.0f, alpha);
    return;
  }
  if (spriteType != SPRITE_BITMAP) return;
  DrawBitmapExt(this, WrapFrame(frame), colour, 0.0f, 0.0f, x, y, w / float(width), h / float(height), 0.0f, alpha);
}

void CSprite::DrawPart(int32_t frame, uint32_t colour, float left, float top, float w, float h, float x, float y,
                       float xs, float ys, float alpha) {
  // Vector and skeleton sprites have no bitmap to cut a part from, so they return without a
  // message.
  if (spriteType != SPRITE_BITMAP || frameCount <= 0) return;
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  int32_t f = WrapFrame(frame);
  bool ok = false;
  if (pageEntries != nullptr)
    ok = g.entryDrawPart != nullptr && g.entryDrawPart(pageEntries[f], colour, left, top, w, h, x, y, xs, ys, 0.0f,
                                                       alpha);
  else if (f < textureCount)
    ok = g.textureDrawPart != nullptr && g.textureDrawPart(textures[f], colour, left, top, w, h, x, y, xs, ys, 0.0f,
                                                           alpha);
  if (!ok) ReportFailure(this);
}

void CSprite::DrawGeneral(int32_t frame, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                          float w, float h, float x, float y, float xs, float ys, float angle, float alpha) {
  if (spriteType != SPRITE_BITMAP || frameCount <= 0) return;
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  // Visible is not used here because this form ignores the sprite's origin: (x, y) is a corner, so
  // the circle's centre has to be worked out first.
  if (g.cullState != nullptr) {
    SpriteCullState cull{};
    g.cullState(&cull);
    if (!cull.cullingOff) {
      // The circle around the drawn rectangle: a mirroring scale moves its
      // centre to the other side of (x, y) but leaves its size alone.
      const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
      const float m = std::max(std::fabs(xs), std::fabs(ys));
      // Half the diagonal of the whole sprite, not of the part: 30 x 40 at scale 1 gives 25.
      const float r = std::sqrt(float(width) * float(width) + float(height) * float(height)) * m * 0.5f;
      const float hx = float(width) * 0.5f * xs, hy = float(height) * 0.5f * ys;
      // Turns the half size about (x, y) with y pointing down. For 30 x 40 at (0, 0), scale 1 and
      // angle 90, hx = 15 and hy = 20 put the centre at (20, -15).
      const float cx = x + c * hx + s * hy;
      const float cy = y - (s * hx - c * hy);
      // Written as a negated "reaches" test, so a NaN position or scale fails the comparisons and
      // nothing is drawn.
      if (!(r >= float(cull.top) - cy && r >= cy - float(cull.bottom) && r >= float(cull.left) - cx &&
            r >= cx - float(cull.right)))
        return;
    }
  }
  int32_t f = WrapFrame(frame);
  bool ok = false;
  if (pageEntries != nullptr)
    ok = g.entryDrawGeneral != nullptr &&
         g.entryDrawGeneral(pageEntries[f], c1, c2, c3, c4, left, top, w, h, x, y, xs, ys, angle * kDegToRad, alpha);
  else if (f < textureCount)
    ok = g.textureDrawGeneral != nullptr &&
         g.textureDrawGeneral(textures[f], c1, c2, c3, c4, left, top, w, h, x, y, xs, ys, angle * kDegToRad, alpha);
  if (!ok) ReportFailure(this);
}

void CSprite::DrawTiled(int32_t frame, bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs,
                        float ys, float left, float top, float w, float h, float alpha) {
  if (spriteType == SPRITE_VECTOR && frameCount > 0) {
    DrawVectorTiled(frame, horizontal, vertical, colour, x, y, xs, ys, left, top, w, h, alpha);
    return;
  }
  if (spriteType != SPRITE_BITMAP || frameCount <= 0) return;
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  int32_t f = WrapFrame(frame);
  bool ok = false;
  // Only the texture hook is given the region; the page entry hook tiles without it.
  if (pageEntries != nullptr)
    ok = g.entryDrawTiled != nullptr && g.entryDrawTiled(pageEntries[f], horizontal, vertical, colour,
                                                         float(xOrigin), float(yOrigin), x, y, xs, ys, alpha);
  else if (f < textureCount)
    ok = g.textureDrawTiled != nullptr &&
         g.textureDrawTiled(textures[f], horizontal, vertical, colour, float(xOrigin), float(yOrigin), x, y, xs, ys,
                            left, top, w, h, alpha);
  if (!ok) ReportFailure(this);
}

// Vector frames tiled over the region: whole tiles from just outside its left
// and top edges, one more than fits in each tiled direction.
void CSprite::DrawVectorTiled(int32_t frame, bool horizontal, bool vertical, uint32_t colour, float x, float y,
                              float xs, float ys, float left, float top, float w, float h, float alpha) {
  // A zero scale would give tiles of no size, which cannot fill a region.
  if (xs == 0.0f || ys == 0.0f) return;
  if (!horizontal) left = 0.0f;
  if (!vertical) top = 0.0f;
  const float tw = std::fabs(xs) * float(width), th = std::fabs(ys) * float(height);
  // Distance from a tile's left or top edge to its origin. A mirrored tile extends the other way,
  // so its full size is added: width 32, origin 8 and scale -1 give -8 + 32 = 24.
  const float ox = float(xOrigin) * xs + (xs < 0.0f ? tw : 0.0f), oy = float(yOrigin) * ys + (ys < 0.0f ? th : 0.0f);
  float ex = x - left - ox, ey = y - top - oy;
  // Reduces the offset to less than one tile, keeping the pattern aligned with x: an offset of 100
  // with tiles 32 wide leaves 4.
  if (tw > 0.0f) ex -= std::floor(ex / tw) * tw;
  if (th > 0.0f) ey -= std::floor(ey / th) * th;
  const int64_t columns = horizontal && tw > 0.0f ? Tiling_Count(w, tw) + 1 : 1;
  const int64_t rows = vertical && th > 0.0f ? Tiling_Count(h, th) + 1 : 1;
  // A remainder above zero steps back one tile so the strip before it is covered: 4 with tiles of
  // 32 starts at -28 from the edge. The origin distance is added back because DrawVector places
  // the origin, not the corner.
  const float startX = left + ox + (ex > 0.0f ? ex - tw : ex), startY = top + oy + (ey > 0.0f ? ey - th : ey);
  // A direction that is not tiled has its one tile whatever its size.
  const double stepX = columns > 1 ? tw : 1.0, stepY = rows > 1 ? th : 1.0;
  Tiling_EachVisible(startY, stepY, rows, [&](int64_t j) {
    Tiling_EachVisible(startX, stepX, columns, [&](int64_t i) {
      // Each position is worked out from its index rather than by repeated adding, so rounding
      // errors do not build up across many tiles.
      DrawVector(this, frame, colour, float(xOrigin), float(yOrigin), startX + float(i) * tw, startY + float(j) * th,
                 xs, ys, 0.0f, alpha);
    });
  });
}

void CSprite::DrawPos(int32_t frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, float alpha) {
  // Needs page entries, whether from the game data or made by the sprite itself. Without them it
  // returns with no message; a missing hook or failed draw is reported.
  if (pageEntries == nullptr || frameCount <= 0) return;
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  if (g.entryDrawCorners == nullptr ||
      !g.entryDrawCorners(pageEntries[WrapFrame(frame)], colour, x1, y1, x2, y2, x3, y3, x4, y4, alpha))
    ReportFailure(this);
}
