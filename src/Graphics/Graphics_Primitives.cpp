// 2D primitives and the draw colour (see Graphics_Primitives.h). Points, thin
// and wide lines, circles and ellipses use the 16-byte layout (x, y, z,
// colour); triangles, rectangles, rounded rectangles, arrow heads, buttons,
// health bars and the primitive builder the 24-byte one (u, v, colour, x, y, z).
#include "Graphics/Graphics_Primitives.h"

#include <cmath>
#include <cstdio>

#include "Base/ColourRoutines.h"
#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

// Draws 2D shapes by reserving vertices in the batch and filling them in. The colour setters keep
// g_DrawAlpha equal to the top byte of g_DrawColour, so shapes in the current colour can use it as
// it stands, while colours passed in go through WithAlpha or carry their own alpha. Circles,
// ellipses and rounded corners share a sine and cosine table that Draw_SetCirclePrecision fills.
// Free-form primitives collect in g_Builder instead: Draw_PrimitiveBegin empties it, the vertex
// calls append, and Draw_PrimitiveEnd copies the result into the batch.
uint32_t g_DrawColour = 0xFF000000u;
uint8_t g_DrawAlpha = 255;

namespace {

constexpr float kOffset = 0.01f;  // a pixel step of 1.0 times 0.01
constexpr int kMaxPrecision = 64;
constexpr int kBuilderVertices = 1001;

// Number of segments in a full circle. It stays a multiple of 4 from 4 to 64, which the quarter
// arcs of RoundRectCore depend on.
int g_Precision = 24;
// One entry more than the segments: the last repeats the angle of the first, so loops can close
// without wrapping the index.
float g_Cos[kMaxPrecision + 1];
float g_Sin[kMaxPrecision + 1];

// The one primitive being built. Vertices wait here because their number, and so the batch space
// needed, is known only at the end.
struct Builder {
  int kind = 0;
  int64_t texture = -1;
  // The page's serial at the start: a page freed meanwhile may have given its
  // index to another resource's page, whose image is not this primitive's.
  uint32_t textureSerial = 0;
  // The entry's place on its page, copied at the primitive's start: a script
  // may delete the sprite before the vertices come.
  bool entry = false;
  float srcX = 0.0f, srcY = 0.0f, tgtW = 1.0f, tgtH = 1.0f;
  float glWidth = 1.0f, glHeight = 1.0f;
  int count = 0;
  VertexTC vertices[kBuilderVertices];
};
Builder g_Builder;

// Puts the current alpha in the top byte, discarding whatever the colour had there.
uint32_t WithAlpha(uint32_t colour) { return static_cast<uint32_t>(g_DrawAlpha) << 24 | (colour & 0xFFFFFFu); }

// Moves whole-number coordinates off the pixel boundary: 10 becomes 10.01, while 10.5 stays.
float Nudge(float v) { return v == floorf(v) ? v + kOffset : v; }

// Reserves batch vertices on the white texture, so the vertex colour shows unchanged. The result
// can be null, in which case callers draw nothing.
VertexPC* Colour16(int type, int count) {
  return static_cast<VertexPC*>(Graphics_AllocVerts(type, Graphics_WhiteTexture(), kLayoutColour, count));
}
VertexTC* Colour24(int type, int count) {
  return static_cast<VertexTC*>(Graphics_AllocVerts(type, Graphics_WhiteTexture(), kLayoutTextured, count));
}

void P(VertexPC& v, float x, float y, uint32_t c) { v = VertexPC{x, y, g_DrawDepth, c}; }
// Texture coordinates stay 0, which is enough on the one-texel white page.
void T(VertexTC& v, float x, float y, uint32_t c) { v = VertexTC{0.0f, 0.0f, c, x, y, g_DrawDepth}; }

// Five-vertex fan or strip over (l, t)-(r, b): TL c1, TR c2, BR c3, BL c4, TL c1.
void Box5(int type, float l, float t, float r, float b, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
  // The fifth vertex repeats the first: it closes the outline of a strip, and in a fan adds only a
  // triangle without area.
  VertexTC* v = Colour24(type, 5);
  if (v == nullptr) return;
  T(v[0], l, t, c1);
  T(v[1], r, t, c2);
  T(v[2], r, b, c3);
  T(v[3], l, b, c4);
  T(v[4], l, t, c1);
}

// A filled rectangle as a six-vertex triangle list TL, TR, BR, BR, BL, TL.
void Fill6(float l, float t, float r, float b, uint32_t c) {
  VertexTC* v = Colour24(kPrTriangleList, 6);
  if (v == nullptr) return;
  T(v[0], l, t, c);
  T(v[1], r, t, c);
  T(v[2], r, b, c);
  T(v[3], r, b, c);
  T(v[4], l, b, c);
  T(v[5], l, t, c);
}

void Tri(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3) {
  VertexTC* v = Colour24(kPrTriangleList, 3);
  if (v == nullptr) return;
  T(v[0], x1, y1, c1);
  T(v[1], x2, y2, c2);
  T(v[2], x3, y3, c3);
}

// Takes its colours with alpha already in them and draws inside the box given by two opposite
// corners in either order.
void EllipseCore(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2, float y2) {
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  const int p = g_Precision;
  if (outline) {
    // p segments need p + 1 points, 25 at the default precision; the last one falls back on the
    // first.
    VertexPC* v = Colour16(kPrLineStrip, p + 1);
    if (v == nullptr) return;
    for (int k = 0; k <= p; ++k) P(v[k], cx + g_Cos[k] * rx, cy + g_Sin[k] * ry, edge);
    return;
  }
  // A separate triangle per segment, each starting at the centre, makes 72 vertices at precision
  // 24. The centre and edge colours blend between them.
  VertexPC* v = Colour16(kPrTriangleList, 3 * p);
  if (v == nullptr) return;
  for (int k = 1; k <= p; ++k) {
    VertexPC* t = v + 3 * (k - 1);
    P(t[0], cx, cy, centre);
    P(t[1], cx + g_Cos[k - 1] * rx, cy + g_Sin[k - 1] * ry, edge);
    P(t[2], cx + g_Cos[k] * rx, cy + g_Sin[k] * ry, edge);
  }
}

// Walks four quarter arcs around the rectangle; the straight sides come from joining the end of
// one arc to the start of the next. The corner sizes cw and ch are full widths, not radii.
void RoundRectCore(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2, float y2, float cw,
                   float ch) {
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const float W = std::fabs(x2 - x1), H = std::fabs(y2 - y1);
  // A corner larger than the rectangle is cut to it, so the arcs meet and do not cross.
  const float a = W < cw ? W : cw, b = H < ch ? H : ch;
  // Distance from the middle to the arc centres. For width 100 and cw 20 it is 50 - 10 = 40, and
  // the arc's radius of 10 then reaches the edge at 50.
  const float dx = W / 2 - a / 2, dy = H / 2 - b / 2;
  const int p = g_Precision, q = p / 4;
  // One centre, four arcs of q + 1 points and one closing point: 1 + 28 + 1 = 30 at precision 24.
  // It holds only while p is a multiple of 4.
  const int total = p + 6;
  VertexTC* v = Colour24(outline ? kPrLineStrip : kPrTriangleFan, total);
  if (v == nullptr) return;
  int n = 0;
  T(v[n++], cx, cy, centre);
  const float ox[4] = {dx, -dx, -dx, dx}, oy[4] = {dy, dy, -dy, -dy};
  for (int arc = 0; arc < 4; ++arc)
    for (int k = arc * q; k <= (arc + 1) * q; ++k)
      T(v[n++], cx + ox[arc] + g_Cos[k] * a / 2, cy + oy[arc] + g_Sin[k] * b / 2, edge);
  // Repeats the first arc point to close the shape.
  v[n++] = v[1];
  // An outline must not start at the centre, so that vertex is moved onto the first arc point and
  // gives a segment of no length.
  if (outline) v[0] = v[1];
}

void HealthBorder(float x1, float y1, float x2, float y2) {
  const float l = fminf(x1, x2) + kOffset, t = fminf(y1, y2) + kOffset;
  const float r = Nudge(fmaxf(x1, x2) + kOffset), b = Nudge(fmaxf(y1, y2) + kOffset);
  const uint32_t black = WithAlpha(0);
  Box5(kPrLineStrip, l, t, r, b, black, black, black, black);
}

}  // namespace

// --- colour -------------------------------------------------------------------------

void Draw_SetColour(uint32_t colour) { g_DrawColour = WithAlpha(colour); }

// The one setter that takes alpha from the colour's top byte, so both variables change together.
void Draw_SetColourAndAlpha(uint32_t colour) {
  g_DrawAlpha = static_cast<uint8_t>(colour >> 24);
  g_DrawColour = colour;
}

void Draw_SetAlpha(float alpha) {
  // Written as a negated test so that NaN also becomes 0 before the conversion to a byte.
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  // The fraction is cut off: 0.5 gives 127, which Draw_GetAlpha returns as about 0.498.
  g_DrawAlpha = static_cast<uint8_t>(alpha * 255.0f);
  // Stamps the new alpha into the stored colour, since shapes read g_DrawColour directly.
  g_DrawColour = WithAlpha(g_DrawColour);
}

// The first value goes to bits 16 to 23 and the third to the low byte, the reverse of the order in
// Colour_FromBytes. Values are cut to 8 bits, so 256 becomes 0.
void Draw_SetColourRGB(int first, int second, int third) {
  g_DrawColour = static_cast<uint32_t>(g_DrawAlpha) << 24 | static_cast<uint32_t>(first & 0xFF) << 16 |
                 static_cast<uint32_t>(second & 0xFF) << 8 | static_cast<uint32_t>(third & 0xFF);
}

void Draw_SetColourRGBA(int first, int second, int third, float alpha) {
  // Alpha goes first, because the colour call after it reads g_DrawAlpha.
  Draw_SetAlpha(alpha);
  Draw_SetColourRGB(first, second, third);
}

uint32_t Draw_GetColour() { return g_DrawColour; }
int Draw_GetRed() { return g_DrawColour & 0xFF; }
int Draw_GetGreen() { return (g_DrawColour >> 8) & 0xFF; }
int Draw_GetBlue() { return (g_DrawColour >> 16) & 0xFF; }
float Draw_GetAlpha() { return g_DrawAlpha / 255.0f; }
uint32_t Colour_FromBytes(int red, int green, int blue) {
  return static_cast<uint32_t>(blue & 0xFF) << 16 | static_cast<uint32_t>(green & 0xFF) << 8 |
         static_cast<uint32_t>(red & 0xFF);
}
void Draw_ResetColour() {
  g_DrawColour = 0xFF000000u;
  g_DrawAlpha = 255;
}

// --- the circle table ------------------------------------------------------------------

void Draw_SetCirclePrecision(int precision) {
  int p = precision < 4 ? 4 : precision;
  // Rounds down to a multiple of 4 and caps at 64: 30 gives 28, 3 gives 4 and 100 gives 64.
  p = p < 65 ? p & ~3 : kMaxPrecision;
  g_Precision = p;
  for (int k = 0; k <= p; ++k) {
    const float angle = 2.0f * static_cast<float>(k) * 3.1415927f / static_cast<float>(p);
    g_Cos[k] = cosf(angle);
    g_Sin[k] = sinf(angle);
  }
}

void Draw_InitCircleTable() { Draw_SetCirclePrecision(24); }
int Draw_GetCirclePrecision() { return g_Precision; }
// An index past the current precision gives 0, even where the table still holds values from a
// finer setting.
float Draw_CircleCos(int k) { return k >= 0 && k <= g_Precision ? g_Cos[k] : 0.0f; }
float Draw_CircleSin(int k) { return k >= 0 && k <= g_Precision ? g_Sin[k] : 0.0f; }

namespace {
// Fills the table during static initialisation. Without it the precision would be 24 but the table
// all zeros, and circles would collapse to their centre.
const bool g_CircleTableReady = [] {
  Draw_InitCircleTable();
  return true;
}();
}  // namespace

// --- shapes ------------------------------------------------------------------------------

void Draw_Point(float x, float y) { Draw_PointColour(g_DrawColour, x, y); }

void Draw_PointColour(uint32_t colour, float x, float y) {
  VertexPC* v = Colour16(kPrPointList, 1);
  if (v != nullptr) P(v[0], x + kOffset, y + kOffset, WithAlpha(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2) { Draw_LineColour(g_DrawColour, g_DrawColour, x1, y1, x2, y2); }

void Draw_LineColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2) {
  VertexPC* v = Colour16(kPrLineList, 2);
  if (v == nullptr) return;
  P(v[0], x1 + kOffset, y1 + kOffset, WithAlpha(c1));
  P(v[1], x2 + kOffset, y2 + kOffset, WithAlpha(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  Draw_LineWidthColour(g_DrawColour, g_DrawColour, x1, y1, x2, y2, width);
}

// Builds the wide line as a four-cornered fan by moving both ends sideways by half the width.
void Draw_LineWidthColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2, float width) {
  const float length = sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  // A line without length has no direction, and the division below would fail.
  if (length == 0.0f) return;
  x1 += kOffset;
  y1 += kOffset;
  x2 += kOffset;
  y2 += kOffset;
  // The line's direction scaled to half the width. From (0, 0) to (10, 0) with width 4, m is 0 and
  // n is 2, so the corners lie 2 above and 2 below the line.
  const float m = (y2 - y1) * width / 2 / length, n = (x2 - x1) * width / 2 / length;
  VertexPC* v = Colour16(kPrTriangleFan, 4);
  if (v == nullptr) return;
  P(v[0], x1 - m, y1 + n, WithAlpha(c1));
  P(v[1], x2 - m, y2 + n, WithAlpha(c2));
  P(v[2], x2 + m, y2 - n, WithAlpha(c2));
  P(v[3], x1 + m, y1 - n, WithAlpha(c1));
}

void Draw_Triangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3) {
  Draw_TriangleColour(g_DrawColour, g_DrawColour, g_DrawColour, outline, x1, y1, x2, y2, x3, y3);
}

void Draw_TriangleColour(uint32_t c1, uint32_t c2, uint32_t c3, bool outline, float x1, float y1, float x2, float y2,
                         float x3, float y3) {
  c1 = WithAlpha(c1);
  c2 = WithAlpha(c2);
  c3 = WithAlpha(c3);
  if (!outline) {
    Tri(x1 + kOffset, y1 + kOffset, x2 + kOffset, y2 + kOffset, x3 + kOffset, y3 + kOffset, c1, c2, c3);
    return;
  }
  // Three sides need four strip points, the last repeating the first.
  VertexTC* v = Colour24(kPrLineStrip, 4);
  if (v == nullptr) return;
  T(v[0], x1 + kOffset, y1 + kOffset, c1);
  T(v[1], x2 + kOffset, y2 + kOffset, c2);
  T(v[2], x3 + kOffset, y3 + kOffset, c3);
  T(v[3], x1 + kOffset, y1 + kOffset, c1);
}

void Draw_Rectangle(bool outline, float x1, float y1, float x2, float y2) {
  const float l = fminf(x1, x2), t = fminf(y1, y2), r = fmaxf(x1, x2), b = fmaxf(y1, y2);
  const uint32_t c = g_DrawColour;
  if (!outline) {
    // The far corner counts as part of the rectangle, so the fill reaches one further: 0 to 9
    // covers 0 to 10, ten pixels.
    Fill6(l, t, r + 1, b + 1, c);
    return;
  }
  Box5(kPrLineStrip, l + kOffset, t + kOffset, r + kOffset, b + kOffset, c, c, c, c);
  // Line rasterisation can leave out the pixel at a segment's end, so the four corners are drawn
  // again as points.
  VertexTC* v = Colour24(kPrPointList, 4);
  if (v == nullptr) return;
  T(v[0], l + kOffset, t + kOffset, c);
  T(v[1], r + kOffset, t + kOffset, c);
  T(v[2], r + kOffset, b + kOffset, c);
  T(v[3], l + kOffset, b + kOffset, c);
}

void Draw_RectangleColour(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool outline, float x1, float y1,
                          float x2, float y2) {
  // The corners may come in any order: the far edges are found first, and
  // a filled rectangle reaches one pixel past them.
  float l = fminf(x1, x2), r = fmaxf(x1, x2), t = fminf(y1, y2), b = fmaxf(y1, y2);
  if (outline) {
    l += kOffset;
    t += kOffset;
  }
  // A filled far edge at 10 becomes 11 and then 11.01; an outlined one becomes 10.01.
  r = Nudge(r + (outline ? kOffset : 1));
  b = Nudge(b + (outline ? kOffset : 1));
  // Colours go clockwise from the top left of the sorted rectangle, whichever corners were passed
  // in.
  Box5(outline ? kPrLineStrip : kPrTriangleFan, l, t, r, b, WithAlpha(c1), WithAlpha(c2), WithAlpha(c3),
       WithAlpha(c4));
}

void Draw_Circle(bool outline, float x, float y, float r) {
  EllipseCore(g_DrawColour, g_DrawColour, outline, x - r, y - r, x + r, y + r);
}

void Draw_CircleColour(uint32_t c1, uint32_t c2, bool outline, float x, float y, float r) {
  EllipseCore(WithAlpha(c1), WithAlpha(c2), outline, x - r, y - r, x + r, y + r);
}

void Draw_Ellipse(bool outline, float x1, float y1, float x2, float y2) {
  EllipseCore(g_DrawColour, g_DrawColour, outline, x1, y1, x2, y2);
}

void Draw_EllipseColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2) {
  EllipseCore(WithAlpha(c1), WithAlpha(c2), outline, x1, y1, x2, y2);
}

void Draw_RoundRect(bool outline, float x1, float y1, float x2, float y2, float cw, float ch) {
  Draw_RoundRectColour(g_DrawColour, g_DrawColour, outline, x1, y1, x2, y2, cw, ch);
}

void Draw_RoundRectColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2, float cw,
                          float ch) {
  // Only the far edges are nudged, and only when they are whole numbers.
  const float l = fminf(x1, x2), t = fminf(y1, y2), r = Nudge(fmaxf(x1, x2)), b = Nudge(fmaxf(y1, y2));
  RoundRectCore(WithAlpha(c1), WithAlpha(c2), outline, l, t, r, b, cw, ch);
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  const float length = sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (length == 0.0f) return;
  Draw_Line(x1, y1, x2, y2);
  // The head is never longer than the line itself.
  const float s = length < size ? length : size;
  // The head's length along the line; a third of it, turned sideways, is half the base. From (0,
  // 0) to (100, 0) with size 30 the base is at x 70 from y -10 to 10 and the tip at (100, 0).
  const float a = (x2 - x1) * s / length, b = (y2 - y1) * s / length;
  const uint32_t c = g_DrawColour;
  Tri(x2 - a - b / 3 + kOffset, y2 - b + a / 3 + kOffset, x2 + kOffset, y2 + kOffset, x2 - a + b / 3 + kOffset,
      y2 - b - a / 3 + kOffset, c, c, c);
}

void Draw_Button(bool up, float x1, float y1, float x2, float y2) {
  // A pressed button swaps the light and dark edges.
  const uint32_t light = WithAlpha(up ? 0xFFFFFFu : 0x808080u), dark = WithAlpha(up ? 0x808080u : 0xFFFFFFu);
  // Two triangles split the box from bottom left to top right: the light one covers the top and
  // left edges, the dark one the bottom and right.
  Tri(x1 + kOffset, y1 + kOffset, x2 + kOffset, y1 + kOffset, x1 + kOffset, y2 + kOffset, light, light, light);
  Tri(x1 + kOffset, y2 + kOffset, x2 + kOffset, y1 + kOffset, x2 + kOffset, y2 + kOffset, dark, dark, dark);
  // The face is drawn last and covers all but the rim. A button from (0, 0) to (100, 20) gets a
  // face from 2 to 99 across and 2 to 19 down.
  const float l = fminf(x1 + 2, x2 - 2), r = fmaxf(x1 + 2, x2 - 2) + 1;
  const float t = fminf(y1 + 2, y2 - 2), b = fmaxf(y1 + 2, y2 - 2) + 1;
  Fill6(l, t, r, b, g_DrawColour);
}

void Draw_Healthbar(uint32_t back, uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction,
                    bool showBack, float x1, float y1, float x2, float y2, float amount, bool showBorder) {
  // The background and its border come first, so the bar is drawn on top of them.
  if (showBack) {
    const float l = fminf(x1, x2), t = fminf(y1, y2);
    const float r = Nudge(fmaxf(x1, x2) + 1), b = Nudge(fmaxf(y1, y2) + 1);
    const uint32_t c = WithAlpha(back);
    Box5(kPrTriangleFan, l, t, r, b, c, c, c, c);
    if (showBorder) HealthBorder(x1, y1, x2, y2);
  }
  if (amount < 0) amount = 0;
  if (amount > 100) amount = 100;
  // An empty bar leaves only the background drawn above.
  if (amount == 0) return;
  // One edge moves and the opposite one stays: the bar is fixed at x2 for 1, y1 for 2, y2 for 3
  // and x1 otherwise. At amount 25 the default turns 0 to 200 into 0 to 50.
  switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * amount / 100; break;
    case 2: y2 = y1 + (y2 - y1) * amount / 100; break;
    case 3: y1 = y2 - (y2 - y1) * amount / 100; break;
    default: x2 = x1 + (x2 - x1) * amount / 100; break;
  }
  // Two blends meet at 50: 25 lies halfway from the minimum to the middle colour, 75 halfway from
  // the middle to the maximum.
  const uint32_t colour =
      WithAlpha(amount <= 50 ? Colour_Merge(minColour, midColour, double(amount) / 50)
                              : Colour_Merge(midColour, maxColour, (double(amount) - 50) / 50));
  const float l = fminf(x1, x2), t = fminf(y1, y2);
  const float r = Nudge(fmaxf(x1, x2) + 1), b = Nudge(fmaxf(y1, y2) + 1);
  Box5(kPrTriangleFan, l, t, r, b, colour, colour, colour, colour);
  if (showBorder) HealthBorder(x1, y1, x2, y2);
}

// --- the primitive builder -------------------------------------------------------------------

void Draw_PrimitiveBegin(int kind, int64_t texture) {
  // Starting again discards vertices that were not drawn. The texture value is tried as a page
  // index first and as a page entry id second; -1 means untextured.
  Builder& b = g_Builder;
  b.count = 0;
  b.kind = kind;
  b.entry = false;
  b.texture = -1;
  if (texture == -1) return;
  if (texture >= 0 && texture <= INT32_MAX && Texture_Exists(static_cast<int>(texture))) {
    b.texture = texture;
    b.textureSerial = Texture_Serial(static_cast<int>(texture));
    return;
  }
  TexturePageEntry* entry = TexturePageEntry_FromId(texture);
  if (entry != nullptr && Texture_Exists(entry->texture)) {
    b.entry = true;
    b.srcX = entry->srcX, b.srcY = entry->srcY, b.tgtW = entry->tgtW, b.tgtH = entry->tgtH;
    b.texture = entry->texture;
    b.textureSerial = Texture_Serial(entry->texture);
    CGLTexture* t = Texture_GetGLTexture(entry->texture);
    // A missing or empty texture counts as size 1, so Append never divides by zero.
    b.glWidth = t != nullptr && t->width > 0 ? static_cast<float>(t->width) : 1.0f;
    b.glHeight = t != nullptr && t->height > 0 ? static_cast<float>(t->height) : 1.0f;
    return;
  }
  // Reported as fatal; the primitive is still built, untextured, and the
  // caller's code goes on until the game ends.
  Error_Report("Illegal texture supplied.", true);
}

namespace {

void Append(float x, float y, float u, float v, uint32_t colour) {
  Builder& b = g_Builder;
  // Vertices beyond the 1001st are dropped silently.
  if (b.count > kBuilderVertices - 1) return;
  if (b.entry) {
    // Maps 0 to 1 across the entry's place on its page. With tgtW 32, srcX 64 and a page 256 wide,
    // u 0.5 becomes (16 + 64) / 256 = 0.3125. Without an entry, the coordinates pass through
    // unchanged.
    u = (b.tgtW * u + b.srcX) / b.glWidth;
    v = (b.tgtH * v + b.srcY) / b.glHeight;
  }
  b.vertices[b.count++] = VertexTC{u, v, colour, x, y, g_DrawDepth};
}

// Uses the vertex's own alpha in place of the draw alpha, clamped and cut off as in Draw_SetAlpha.
uint32_t ColourWith(uint32_t colour, float alpha) {
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  return static_cast<uint32_t>(alpha * 255.0f) << 24 | (colour & 0xFFFFFFu);
}

}  // namespace

void Draw_PrimitiveVertex(float x, float y) { Append(x, y, 0, 0, g_DrawColour); }
void Draw_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha) {
  Append(x, y, 0, 0, ColourWith(colour, alpha));
}
void Draw_PrimitiveVertexTexture(float x, float y, float u, float v) { Append(x, y, u, v, g_DrawColour); }
void Draw_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  Append(x, y, u, v, ColourWith(colour, alpha));
}
int Draw_PrimitiveCount() { return g_Builder.count; }

void Draw_PrimitiveEnd() {
  Builder& b = g_Builder;
  // Used only to tell whether there is enough for one primitive: a strip of two triangle vertices
  // gives 0 and draws nothing.
  int primitives = 0;
  switch (b.kind) {
    case kPrPointList: primitives = b.count; break;
    case kPrLineList: primitives = b.count / 2; break;
    case kPrLineStrip: primitives = b.count - 1; break;
    case kPrTriangleList: primitives = b.count / 3; break;
    case kPrTriangleStrip:
    case kPrTriangleFan: primitives = b.count - 2; break;
    default: return;
  }
  if (primitives < 1) return;
  // A primitive without a texture has index -1 and fails the first test, so it takes the white
  // page. So does one whose page was replaced since the start.
  const bool same = b.texture >= 0 && b.texture <= INT32_MAX &&
                    Texture_Serial(static_cast<int>(b.texture)) == b.textureSerial;
  CGLTexture* texture = same ? Texture_GetGLTexture(static_cast<int>(b.texture)) : Graphics_WhiteTexture();
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(b.kind, texture, kLayoutTextured, b.count));
  if (v == nullptr) return;
  // Copies rather than moves: the builder keeps its vertices until the next Draw_PrimitiveBegin.
  for (int i = 0; i < b.count; ++i) v[i] = b.vertices[i];
}
