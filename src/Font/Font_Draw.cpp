// Measuring and drawing one line of text with a font. A texture font draws
// each glyph as two triangles (six vertices) on its page in the 2D batch, with
// one texel of border around the glyph; a sprite font draws each glyph as a
// frame of its sprite. A code point without a glyph is skipped without moving
// the pen.
#include <cmath>

#include "Base/ColourRoutines.h"
#include "Font/Font_Class.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Runner/GameData_Graphics.h"

namespace {

// Lays out a zero-terminated run of code points by looking each one up with GetGlyph and moving a
// pen by the glyph's shift. The four drawing methods share that walk: Draw uses the font's own
// scale, DrawTransformed a given scale and angle, and the two colour variants spread a gradient
// over the line's width. Draw and DrawTransformed fill vertices through WriteQuad, while the
// colour variants hand each glyph to the drawGeneral or drawPart hook. A font with a spriteIndex
// of 0 or more takes the sprite path, and the others must first pass QuadTexture.
void Put(VertexTC& v, float x, float y, float z, uint32_t colour, float u, float vv) {
  v.x = x;
  v.y = y;
  v.z = z;
  v.colour = colour;
  v.u = u;
  v.v = vv;
}

// Corners are top-left, top-right, bottom-right, bottom-left (x, y pairs).
void WriteQuad(VertexTC* v, const float (&k)[4][2], float z, const uint32_t (&c)[4], float u0, float v0, float u1,
               float v1) {
  // The quad is split along the top-left to bottom-right diagonal, so corners 0 and 2 are written
  // twice: the triangles are 0-1-2 and 2-3-0.
  Put(v[0], k[0][0], k[0][1], z, c[0], u0, v0);
  Put(v[1], k[1][0], k[1][1], z, c[1], u1, v0);
  Put(v[2], k[2][0], k[2][1], z, c[2], u1, v1);
  Put(v[3], k[2][0], k[2][1], z, c[2], u1, v1);
  Put(v[4], k[3][0], k[3][1], z, c[3], u0, v1);
  Put(v[5], k[0][0], k[0][1], z, c[0], u0, v0);
}

// Merge of two colours by t, each channel rounded; t outside 0..1 (a line of
// zero width) is clamped.
uint32_t Merge(uint32_t a, uint32_t b, float t) {
  // The negated test also catches NaN, which 0 / 0 gives on a line of zero width; a plain t < 0
  // would let it through.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return Colour_Merge(a, b, t);
}

}  // namespace

bool CFontTS::QuadTexture(int* page, float* tw, float* th) const {
  const ResourceGraphics& gfx = GameData_Graphics();
  *page = texturePageEntry != nullptr ? texturePageEntry->texture : texture;
  // pageTexel fills in the factors that turn texels into texture coordinates. allocTriangles is
  // tested here as well because Draw and DrawTransformed call it later without a check.
  return gfx.pageTexel != nullptr && gfx.allocTriangles != nullptr && gfx.pageTexel(*page, tw, th);
}

void CFontTS::Draw(const uint32_t* text, uint32_t colour, float x, float y, float alpha) {
  if (text == nullptr) return;
  const float xs = scaleX, ys = scaleY;
  float penX = x;
  // y is lifted by the scaled ascender offset: with y 100, an offset of 3 and a scale of 2, the
  // pen line is 94.
  const float penY = y - static_cast<float>(ascenderOffset) * ys;
  if (spriteIndex >= 0) {
    const FontSpriteLink& link = Font_SpriteLink();
    if (link.usable == nullptr || !link.usable(spriteIndex)) return;
    for (; *text != 0; ++text) {
      const FontGlyph* g = GetGlyph(*text);
      if (g == nullptr) continue;
      // In a sprite font the glyph's width field holds the frame number to draw. A space draws no
      // frame but still moves the pen.
      if (*text != 32) link.drawFrame(spriteIndex, g->width, penX + g->offset * xs, penY, xs, ys, 0.0f, colour, alpha);
      penX += g->shift * xs;
    }
    return;
  }
  const ResourceGraphics& gfx = GameData_Graphics();
  int page;
  float tw, th;
  if (!QuadTexture(&page, &tw, &th)) return;
  uint32_t c[4];
  gfx.corners(colour, alpha, c);
  const float z = gfx.drawDepth != nullptr ? gfx.drawDepth() : 0.0f;
  const float e = texelInset;
  const float top = penY - 1.0f;
  // Glyph positions are relative to the font's sheet, so the sheet's place on its page is added:
  // glyph x 10 on an entry at srcX 100 starts at texel 109, border included.
  const float sx = texturePageEntry != nullptr ? texturePageEntry->srcX : 0.0f;
  const float sy = texturePageEntry != nullptr ? texturePageEntry->srcY : 0.0f;
  // The sampled area grows by the inset only on a texture page; a font with its own texture
  // samples the plain bordered glyph.
  const float ue = texturePageEntry != nullptr ? e : 0.0f;
  for (; *text != 0; ++text) {
    const FontGlyph* g = GetGlyph(*text);
    if (g == nullptr) continue;
    VertexTC* v = gfx.allocTriangles(page, 6);
    // When no vertices can be had the rest of the line is dropped; glyphs already queued stay.
    if (v == nullptr) return;
    const float left = g->offset * xs + penX - 1.0f;
    // With width 8, scale 1, offset 0, pen 50 and no inset, the quad runs from 49 to 59: ten units
    // for the ten texels of glyph and border.
    const float x0 = left - e, x1 = left + (g->width + 2) * xs + e;
    const float y0 = top - e, y1 = top + (g->height + 2) * ys + e;
    const float k[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    WriteQuad(v, k, z, c, (g->x - 1 + sx - ue) * tw, (g->y - 1 + sy - ue) * th, (g->x - 1 + sx + g->width + 2 + ue) * tw,
              (g->y - 1 + sy + g->height + 2 + ue) * th);
    penX += g->shift * xs;
  }
}

void CFontTS::DrawTransformed(const uint32_t* text, uint32_t colour, float x, float y, float xs, float ys, float angle,
                              float alpha) {
  if (text == nullptr) return;
  const bool sprite = spriteIndex >= 0;
  const FontSpriteLink& link = Font_SpriteLink();
  if (sprite && (link.usable == nullptr || !link.usable(spriteIndex))) return;
  const ResourceGraphics& gfx = GameData_Graphics();
  int page = -1;
  float tw = 1, th = 1;
  uint32_t c[4] = {};
  if (!sprite) {
    // A sprite font skips this and keeps the placeholder page, texel size and colours, which its
    // branches never read.
    if (!QuadTexture(&page, &tw, &th)) return;
    gfx.corners(colour, alpha, c);
  }
  const float z = gfx.drawDepth != nullptr ? gfx.drawDepth() : 0.0f;
  const float e = texelInset;
  const float sx = texturePageEntry != nullptr ? texturePageEntry->srcX : 0.0f;
  const float sy = texturePageEntry != nullptr ? texturePageEntry->srcY : 0.0f;
  const float ue = texturePageEntry != nullptr ? e : 0.0f;
  auto uv = [&](const FontGlyph* g, float* u0, float* v0, float* u1, float* v1) {
    *u0 = (g->x - 1 + sx - ue) * tw;
    *v0 = (g->y - 1 + sy - ue) * th;
    *u1 = (g->x - 1 + sx + g->width + 2 + ue) * tw;
    *v1 = (g->y - 1 + sy + g->height + 2 + ue) * th;
  };
  const float asc = static_cast<float>(ascenderOffset);
  // Angles are in degrees, and one this close to zero takes the upright path, which needs no sine
  // or cosine.
  if (std::fabs(angle) < 0.001f) {
    float penX = x;
    const float penY = y - asc * ys;
    // The border's shift follows the scale here, whereas Draw moves by a fixed 1: at ys 2 the top
    // is penY - 2.
    const float top = penY - ys;
    for (; *text != 0; ++text) {
      const FontGlyph* g = GetGlyph(*text);
      if (g == nullptr) continue;
      if (sprite) {
        if (*text != 32) link.drawFrame(spriteIndex, g->width, penX + g->offset * xs, penY, xs, ys, angle, colour, alpha);
      } else {
        VertexTC* v = gfx.allocTriangles(page, 6);
        if (v == nullptr) return;
        const float left = (g->offset - 1) * xs + penX;
        const float x0 = left - e, x1 = left + (g->width + 2) * xs + e;
        const float y0 = top - e, y1 = top + (g->height + 2) * ys + e;
        const float k[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        float u0, v0, u1, v1;
        uv(g, &u0, &v0, &u1, &v1);
        WriteQuad(v, k, z, c, u0, v0, u1, v1);
      }
      penX += g->shift * xs;
    }
    return;
  }
  const float a = angle * 0.017453292f;
  const float s = std::sin(a), co = std::cos(a);
  // The ascender lift is rotated with the text. y grows downwards, so a positive angle turns
  // counter-clockwise: at 90 degrees the lift goes wholly to the left and the pen then moves up
  // the screen.
  float penX = x - s * ys * asc, penY = y - co * ys * asc;
  for (; *text != 0; ++text) {
    const FontGlyph* g = GetGlyph(*text);
    if (g == nullptr) continue;
    if (sprite) {
      if (*text != 32)
        link.drawFrame(spriteIndex, g->width, penX + co * xs * g->offset, penY - s * xs * g->offset, xs, ys, angle,
                       colour, alpha);
    } else {
      VertexTC* v = gfx.allocTriangles(page, 6);
      if (v == nullptr) return;
      const float X0 = penX + co * xs * g->offset - 1.0f, Y0 = penY - s * xs * g->offset + 1.0f;
      const float W = (g->width + 2) * xs, H = (g->height + 2) * ys;
      // Width runs along the baseline direction (co, -s) and height along its perpendicular (s,
      // co), so the top right corner comes from the top left and both bottom ones from the corner
      // above them.
      const float tl[2] = {X0, Y0}, tr[2] = {X0 + co * W, Y0 - s * W};
      const float br[2] = {tr[0] + s * H, tr[1] + co * H}, bl[2] = {tl[0] + s * H, tl[1] + co * H};
      const float k[4][2] = {{tl[0] - e, tl[1] - e}, {tr[0] - e, tr[1] - e}, {br[0] + e, br[1] + e}, {bl[0] + e, bl[1] + e}};
      float u0, v0, u1, v1;
      uv(g, &u0, &v0, &u1, &v1);
      WriteQuad(v, k, z, c, u0, v0, u1, v1);
    }
    penX += co * xs * g->shift;
    penY -= s * xs * g->shift;
  }
}

void CFontTS::DrawColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                         float alpha) {
  if (text == nullptr) return;
  const float xs = scaleX, ys = scaleY;
  const float total = static_cast<float>(TextWidth(text));
  float sum = 0.0f, penX = x;
  const float penY = y - static_cast<float>(ascenderOffset) * ys;
  const FontSpriteLink& link = Font_SpriteLink();
  const ResourceGraphics& gfx = GameData_Graphics();
  if (spriteIndex >= 0) {
    if (link.usable == nullptr || !link.usable(spriteIndex)) return;
  } else {
    int page;
    float tw, th;
    // The texel size is not used further; the call only shows that the texture can be drawn, since
    // drawGeneral takes its source rectangle in texels.
    if (!QuadTexture(&page, &tw, &th) || gfx.drawGeneral == nullptr) return;
  }
  const float top = penY - 1.0f;
  for (; *text != 0; ++text) {
    const FontGlyph* g = GetGlyph(*text);
    if (g == nullptr) continue;
    const float step = g->shift * xs;
    const float t0 = sum / total, t1 = (sum + step) / total;
    // The top edge blends c1 to c2 and the bottom edge c4 to c3, so the four colours belong to the
    // line's corners clockwise from the top left.
    const uint32_t tl = Merge(c1, c2, t0), tr = Merge(c1, c2, t1), br = Merge(c4, c3, t1), bl = Merge(c4, c3, t0);
    if (spriteIndex >= 0) {
      if (*text != 32) link.drawPart(spriteIndex, g->width, penX + g->offset * xs, penY, xs, ys, 0.0f, tl, tr, br, bl, alpha);
    } else if (texturePageEntry != nullptr) {
      gfx.drawGeneral(texturePageEntry, -1, tl, tr, br, bl, g->x - 1.0f, g->y - 1.0f, g->width + 2.0f, g->height + 2.0f,
                      penX + g->offset * xs - 1.0f, top, xs, ys, 0.0f, alpha);
    } else {
      gfx.drawGeneral(nullptr, texture, tl, tr, br, bl, g->x - 1.0f, g->y - 1.0f, g->width + 2.0f, g->height + 2.0f,
                      penX + g->offset * xs - 1.0f, top, 1.0f, 1.0f, 0.0f, alpha);
    }
    penX += step;
    sum += step;
  }
}

void CFontTS::DrawTransformedColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                                    float y, float xs, float ys, float angle, float alpha) {
  if (text == nullptr) return;
  const float total = static_cast<float>(TextWidth(text));
  const float a = angle * 0.017453292f;
  const float s = std::sin(a), co = std::cos(a);
  const float asc = static_cast<float>(ascenderOffset);
  float penX = x - s * ys * asc, penY = y - co * ys * asc, sum = 0.0f;
  const FontSpriteLink& link = Font_SpriteLink();
  const ResourceGraphics& gfx = GameData_Graphics();
  if (spriteIndex >= 0) {
    if (link.usable == nullptr || !link.usable(spriteIndex)) return;
  } else {
    int page;
    float tw, th;
    if (!QuadTexture(&page, &tw, &th) || gfx.drawGeneral == nullptr) return;
  }
  for (; *text != 0; ++text) {
    const FontGlyph* g = GetGlyph(*text);
    if (g == nullptr) continue;
    const float moveX = co * xs * g->shift, moveY = -s * xs * g->shift;
    if (spriteIndex >= 0 && *text == 32) {
      penX += moveX;
      penY += moveY;
      continue;
    }
    // The gradient is measured with the font's own scaleX, as TextWidth knows nothing of the xs
    // passed in; stretching the text therefore leaves each glyph's share of the colours unchanged.
    const float step = g->shift * scaleX;
    const float t0 = sum / total, t1 = (sum + step) / total;
    const uint32_t tl = Merge(c1, c2, t0), tr = Merge(c1, c2, t1), br = Merge(c4, c3, t1), bl = Merge(c4, c3, t0);
    if (spriteIndex >= 0) {
      link.drawPart(spriteIndex, g->width, penX + co * xs * g->offset, penY - s * xs * g->offset, xs, ys, angle, tl, tr,
                    br, bl, alpha);
    } else {
      // This hook gets the angle in radians, while drawPart above gets it in degrees. The
      // one-texel border is stepped back along the rotated baseline by using offset - 1.
      gfx.drawGeneral(texturePageEntry, texture, tl, tr, br, bl, g->x - 1.0f, g->y - 1.0f, g->width + 2.0f,
                      g->height + 2.0f, penX + co * xs * (g->offset - 1), penY - s * xs * (g->offset - 1), xs, ys, a,
                      alpha);
    }
    penX += moveX;
    penY += moveY;
    sum += step;
  }
}
