// Vector sprite drawing: see Graphics_Vector.h. The loader has checked every
// index and count, so the loops here index freely within the counts.
#include "Graphics/Graphics_Vector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/Console.h"
#include "Base/PointInTriangle.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"

// Draws vector sprites by transforming their fill and line triangles on the CPU and writing them
// to the draw batch, with an optional fringe strip that fades the edges. Vector_DrawFrame walks
// the items of a timeline frame, while VectorShape_DrawSingle draws one shape by id; both end in
// VectorShape_Draw, which fills shared scratch arrays and passes a Part to EmitPart. Clip shapes
// are counted into the stencil when they begin and drawn again to count them out. The frame keeps
// its clip list locally, but the single-shape path keeps its stack and saved render states in
// globals between calls.
bool g_SwfAntiAlias = false;
float g_SwfAntiAliasLevel = 1.0f;

namespace {

constexpr int kScratch = 65536;
// World units per shape unit: at scale 1, 20 shape units cover 1 world unit.
constexpr float kUnit = 0.05f;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Shared by all shapes and by the hit test. Reuse is possible because EmitPart copies the points
// into the batch before the next sub-shape overwrites them.
VectorPoint g_fill[kScratch], g_fillFringe[kScratch], g_line[kScratch], g_lineFringe[kScratch];

VectorMatrix Identity() {
  VectorMatrix m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}
// Points are row vectors (see Apply), so the product a x b applies a first and b second. Swapping
// the arguments changes the placement.
VectorMatrix Multiply(const VectorMatrix& a, const VectorMatrix& b) {
  VectorMatrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  return r;
}
VectorMatrix Scale(float x, float y) {
  VectorMatrix m = Identity();
  m.m[0] = x, m.m[5] = y;
  return m;
}
VectorMatrix Translate(float x, float y) {
  VectorMatrix m = Identity();
  // The translation sits in the fourth row, where Apply adds it after the 2x2 part.
  m.m[12] = x, m.m[13] = y;
  return m;
}
// The rotation of Matrix_BuildRotationZ: with y pointing down a positive
// angle turns counter-clockwise on screen, as bitmap sprites turn.
VectorMatrix RotateZ(float degrees) {
  VectorMatrix m = Identity();
  const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  // At 90 degrees c is 0 and s is 1, so the point (1, 0) goes to (0, -1), which is upwards when y
  // points down.
  m.m[0] = c, m.m[1] = -s, m.m[4] = s, m.m[5] = c;
  return m;
}
// scale(xs u, ys u) x rotation x translation(x, y).
VectorMatrix Placement(float x, float y, float angle, float xs, float ys) {
  // With xs 2, angle 0 and x 100, a shape x of 40 becomes 40 * 2 * 0.05 + 100 = 104. Scaling comes
  // before rotation, so xs and ys stretch along the shape's own axes.
  return Multiply(Multiply(Scale(xs * kUnit, ys * kUnit), RotateZ(angle)), Translate(x, y));
}
// The 2D part of the transform only: z is taken as 0 and there is no division by w.
VectorPoint Apply(const VectorMatrix& m, float x, float y) {
  return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
}

int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }
// Channel 0 lands in the lowest byte and channel 3, the alpha, in the highest. Clamping keeps one
// channel from spilling into the next.
uint32_t Pack(const int32_t c[4]) {
  return uint32_t(Clamp255(c[0])) | uint32_t(Clamp255(c[1])) << 8 | uint32_t(Clamp255(c[2])) << 16 |
         uint32_t(Clamp255(c[3])) << 24;
}
// The colour of a solid fill (or line colour) under the draw colour and the
// item's colour transform.
uint32_t SolidColour(uint32_t fill, const int32_t draw[4], const int32_t mul[4], const int32_t add[4]) {
  int32_t c[4];
  for (int k = 0; k < 4; ++k) {
    const int32_t f = int32_t((fill >> (8 * k)) & 0xFF);
    // Each product is shifted by 8, not divided by 255, so full factors lose a step each: 255 *
    // 255 >> 8 is 254, and 254 * 255 >> 8 is 253. The add comes after both products and can
    // therefore lift a channel that they made 0.
    c[k] = Clamp255((((f * draw[k]) >> 8) * mul[k] >> 8) + add[k]);
  }
  return Pack(c);
}
// Textured fills leave the fill colour out.
uint32_t TexturedColour(const int32_t a[4], const int32_t b[4], const int32_t add[4]) {
  int32_t c[4];
  // One product fewer than for a solid fill: the texel supplies the fill's own colour when it is
  // sampled. Two factors of 255 give 254 before the add.
  for (int k = 0; k < 4; ++k) c[k] = Clamp255(((a[k] * b[k]) >> 8) + add[k]);
  return Pack(c);
}

struct Part {
  // The points are borrowed from the scratch arrays or the shape data, so a Part is valid only
  // until the next sub-shape is transformed.
  const VectorPoint* inner;
  const VectorPoint* outer;  // null without fringe
  const VectorPoint* shapeInner;   // untransformed, for texture coordinates
  const VectorPoint* offsets;      // fringe offsets (untransformed)
  float fringeScale;
  const std::vector<VectorTriangle>* triangles;
  const std::vector<VectorEdge>* edges;
  uint32_t innerColour, outerColour;
  CGLTexture* texture;
  bool textured;
  VectorMatrix uv;  // shape position -> texture coordinate
  // The one texture coordinate used for all vertices when shapeInner is null.
  float solidU, solidV;
};

// Writes one vertex and moves `out` past it. `textured` must agree with the layout the space was
// allocated for, as the two vertex types order their fields differently.
void PutVertex(uint8_t*& out, bool textured, const VectorPoint& p, uint32_t colour, float u, float v) {
  if (textured) {
    VertexTC* t = reinterpret_cast<VertexTC*>(out);
    *t = {u, v, colour, p.x, p.y, g_DrawDepth};
    out += sizeof(VertexTC);
  } else {
    VertexPC* t = reinterpret_cast<VertexPC*>(out);
    *t = {p.x, p.y, g_DrawDepth, colour};
    out += sizeof(VertexPC);
  }
}

// The texture coordinate of vertex k of the part (inner or its fringe copy).
void TexCoord(const Part& part, uint32_t k, bool outer, float* u, float* v) {
  if (part.shapeInner == nullptr) {
    *u = part.solidU, *v = part.solidV;
    return;
  }
  float x = part.shapeInner[k].x, y = part.shapeInner[k].y;
  // The fringe copy is moved in shape space by the same scaled offset as in Transform, so the
  // texture continues smoothly into the fringe.
  if (outer) x += part.offsets[k].x * part.fringeScale, y += part.offsets[k].y * part.fringeScale;
  const VectorPoint t = Apply(part.uv, x, y);
  *u = t.x, *v = t.y;
}

// Writes the fringe strip first and the body triangles second, in runs that fit one batch, and
// returns the number of triangles written. When the batch gives no space it stops there and
// returns the count so far.
int EmitPart(const Part& part) {
  const int layout = part.textured ? kLayoutTextured : kLayoutColour;
  int emitted = 0;
  const int maxVerts = Graphics_GetMaxBatchVerts();
  if (part.outer != nullptr && part.edges != nullptr && !part.edges->empty()) {
    const size_t total = part.edges->size();
    // Each fringe edge takes 6 vertices. A limit of 1000 vertices would give runs of 166 edges, or
    // 996 vertices, so that no edge is split between two allocations.
    const size_t run = size_t(maxVerts / 6);
    for (size_t from = 0; from < total; from += run) {
      const size_t n = std::min(run, total - from);
      auto* out = static_cast<uint8_t*>(Graphics_AllocVerts(kPrTriangleList, part.texture, layout, int(n * 6)));
      if (out == nullptr) return emitted;
      for (size_t e = from; e < from + n; ++e) {
        const VectorEdge& edge = (*part.edges)[e];
        float u0, v0, u1, v1, ou0, ov0, ou1, ov1;
        TexCoord(part, edge.a, false, &u0, &v0);
        TexCoord(part, edge.b, false, &u1, &v1);
        TexCoord(part, edge.a, true, &ou0, &ov0);
        TexCoord(part, edge.b, true, &ou1, &ov1);
        // The edge and its fringe copy form a quad of two triangles: inner a, inner b, outer a,
        // then outer a, inner b, outer b. Colours blend from innerColour at the shape to
        // outerColour at the rim.
        PutVertex(out, part.textured, part.inner[edge.a], part.innerColour, u0, v0);
        PutVertex(out, part.textured, part.inner[edge.b], part.innerColour, u1, v1);
        PutVertex(out, part.textured, part.outer[edge.a], part.outerColour, ou0, ov0);
        PutVertex(out, part.textured, part.outer[edge.a], part.outerColour, ou0, ov0);
        PutVertex(out, part.textured, part.inner[edge.b], part.innerColour, u1, v1);
        PutVertex(out, part.textured, part.outer[edge.b], part.outerColour, ou1, ov1);
      }
      emitted += int(n) * 2;
    }
  }
  const size_t total = part.triangles->size();
  const size_t run = size_t(maxVerts / 3);
  for (size_t from = 0; from < total; from += run) {
    const size_t n = std::min(run, total - from);
    auto* out = static_cast<uint8_t*>(Graphics_AllocVerts(kPrTriangleList, part.texture, layout, int(n * 3)));
    if (out == nullptr) return emitted;
    for (size_t t = from; t < from + n; ++t) {
      const VectorTriangle& tri = (*part.triangles)[t];
      for (uint16_t k : {tri.a, tri.b, tri.c}) {
        float u, v;
        TexCoord(part, k, false, &u, &v);
        PutVertex(out, part.textured, part.inner[k], part.innerColour, u, v);
      }
    }
    emitted += int(n);
  }
  return emitted;
}

// Transforms `count` points, and their fringe copies when `fringe` is given.
void Transform(const VectorMatrix& m, const std::vector<VectorPoint>& points, size_t count, VectorPoint* out,
               const std::vector<VectorPoint>* offsets, float fringeScale, VectorPoint* fringe) {
  for (size_t k = 0; k < count; ++k) out[k] = Apply(m, points[k].x, points[k].y);
  if (fringe == nullptr || offsets == nullptr) return;
  const size_t n = std::min(count, offsets->size());
  for (size_t k = 0; k < n; ++k) {
    const float dx = (*offsets)[k].x * fringeScale, dy = (*offsets)[k].y * fringeScale;
    // The offset is a direction, so it goes through the 2x2 part only; the translation is already
    // in out[k].
    fringe[k] = {out[k].x + m.m[0] * dx + m.m[4] * dy, out[k].y + m.m[1] * dx + m.m[5] * dy};
  }
}

// The texture page of a page entry index, or null.
TexturePage* PageOf(const VectorDrawSource& source, int32_t index, const TexturePageEntry** entry) {
  if (index < 0 || index >= source.pageCount || source.pages == nullptr || source.pages[index] == nullptr)
    return nullptr;
  *entry = source.pages[index];
  // `entry` is already set here even when the result is null, so callers test the returned page
  // before they use the entry.
  TexturePage* page = Texture_Get((*entry)->texture);
  return page != nullptr && page->texture != nullptr ? page : nullptr;
}

void SetAddressing(uint32_t mode) {
  // Sampler state stays changed after the shape is drawn. Vector_DrawFrame and
  // VectorShape_DrawSingle save and restore both axes around their calls, and a direct caller of
  // VectorShape_Draw has to do the same.
  RenderStateManager::SetSamplerState(0, SS_AddressU, mode);
  RenderStateManager::SetSamplerState(0, SS_AddressV, mode);
}

// The fringe scale of step 2: one stored offset unit covers the anti-alias
// level in screen pixels.
float FringeScale(const VectorMatrix& w) {
  VectorMatrix wvp;
  Graphics_GetMatrix(kMatrixWorldViewProjection, wvp.m);
  const VectorMatrix full = Multiply(w, wvp);
  const float vw = float(g_GraphicsView.viewportW), vh = float(g_GraphicsView.viewportH);
  VectorPoint p[3];
  // The origin and one unit step along each shape axis; the distances between their projections
  // show how large a shape unit is on screen.
  const float in[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    const float x = in[i][0], y = in[i][1], z = g_DrawDepth;
    const float cx = full.m[0] * x + full.m[4] * y + full.m[8] * z + full.m[12];
    const float cy = full.m[1] * x + full.m[5] * y + full.m[9] * z + full.m[13];
    float cw = full.m[3] * x + full.m[7] * y + full.m[11] * z + full.m[15];
    // Avoids a division by zero for a point whose w is 0.
    if (cw == 0.0f) cw = 1.0f;
    p[i] = {cx / cw * vw, cy / cw * vh};
  }
  const float d1 = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), d2 = std::hypot(p[2].x - p[0].x, p[2].y - p[0].y);
  // Clip coordinates run from -1 to 1, two units across the viewport, hence the half. If a unit
  // step measures 1 before halving, it is 0.5 pixels, and level 1 gives a scale of 2. The longer
  // axis decides, and a collapsed shape falls back to the plain level.
  const float l = std::max(d1, d2) * 0.5f;
  return l > 0.0f ? g_SwfAntiAliasLevel / l : g_SwfAntiAliasLevel;
}

// The solid texel: the first page entry's top-left texel, so untextured
// shapes can be drawn through a shader that samples.
void SolidTexel(const VectorDrawSource& source, float* u, float* v, CGLTexture** texture, bool* textured) {
  const TexturePageEntry* entry = nullptr;
  TexturePage* page = PageOf(source, 0, &entry);
  // Without a usable page the shapes go out in the colour-only layout. The size test also protects
  // the divisions below.
  if (page == nullptr || page->width <= 0 || page->height <= 0) {
    *u = *v = 0.0f;
    *texture = nullptr;
    *textured = false;
    return;
  }
  *u = float(entry->srcX) / float(page->width);
  *v = float(entry->srcY) / float(page->height);
  *texture = page->texture;
  *textured = Shader_Current() != nullptr;
}

// A linear search in which the first item with the id wins. This is a lookup by id, unlike
// itemIndex in frames, which is a position in the list.
const VectorItem* ItemById(const VectorDrawSource& source, int32_t id) {
  if (source.data == nullptr) return nullptr;
  for (const VectorItem& item : source.data->items)
    if (item.id == id) return &item;
  return nullptr;
}

// ---- draw_shape's clip stack ------------------------------------------------------

struct ShapeClipEntry {
  // A clip shape is counted out of the stencil by drawing it again, so the entry keeps everything
  // that decides which pixels it covers, together with the colours VectorShape_Draw expects.
  int32_t id, clipDepth;
  VectorMatrix matrix, normaliser;
  int32_t draw[4], fringeMultiply[4], multiply[4], add[4];
  bool textured;
  CGLTexture* texture;
  float u, v;
};
constexpr int kMaxClips = 256;
ShapeClipEntry g_clips[kMaxClips];
// Lives across draw_shape calls: a clip pushed by one call affects the later ones until its depth
// is passed or the stack is ended.
int g_clipCount = 0;
// Stencil reference, stencil enable, function, pass operation, colour write
// mask, depth write.
constexpr int kSavedStates[6] = {RS_StencilRef, RS_StencilEnable, RS_StencilFunc,
                                 RS_StencilPass, RS_ColourWriteEnable, RS_ZWriteEnable};
// In the order of kSavedStates. These starting values apply until a call with id -1 stores the
// current ones.
uint32_t g_savedStates[6] = {0, 0, 8, 1, 15, 1};

// Gives the colour and depth write states to return to after a stencil-only draw; 0 for a state
// that is not in the list.
uint32_t Saved(int state) {
  for (int i = 0; i < 6; ++i)
    if (kSavedStates[i] == state) return g_savedStates[i];
  return 0;
}

// Prepares a draw that changes the stencil and nothing visible, as colour and depth writes are
// off. Callers pass 7 when a clip layer goes in and 8 when it comes out; stencil enabling is left
// to them.
void StencilMark(uint32_t operation) {
  RenderStateManager::SetRenderState(RS_StencilFunc, 8);
  RenderStateManager::SetRenderState(RS_StencilPass, operation);
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, 0);
  RenderStateManager::SetRenderState(RS_ZWriteEnable, 0);
}
// Returns to visible drawing under the clips. The reference is the number of layers now in place,
// so with two layers nested it is 2.
void StencilUse(uint32_t reference, uint32_t colourWrite, uint32_t depthWrite) {
  RenderStateManager::SetRenderState(RS_StencilRef, reference);
  RenderStateManager::SetRenderState(RS_StencilFunc, 3);
  RenderStateManager::SetRenderState(RS_StencilPass, 1);
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, colourWrite);
  RenderStateManager::SetRenderState(RS_ZWriteEnable, depthWrite);
}

void DrawEntry(const VectorDrawSource& source, const ShapeClipEntry& e) {
  // The entry stores an id, not a pointer, and the id is looked up in the source given to the
  // current call.
  const VectorItem* item = ItemById(source, e.id);
  if (item == nullptr) return;
  // No fringe here: the redraw must cover the same pixels as the draw that pushed the clip, which
  // had none either.
  VectorShape_Draw(source, *item, false, e.textured, e.normaliser, e.draw, 1.0f, e.u, e.v, e.matrix,
                   e.fringeMultiply, e.multiply, e.add, e.add, e.texture);
}

}  // namespace

VectorMatrix Vector_GradientNormaliser() {
  // Maps gradient space to 0..1: -16384 / 32768 + 0.5 is 0, and 16384 gives 1.
  return Multiply(Scale(1.0f / 32768.0f, 1.0f / 32768.0f), Translate(0.5f, 0.5f));
}

int VectorShape_Draw(const VectorDrawSource& source, const VectorItem& item, bool fringe, bool textured,
                     const VectorMatrix& normaliser, const int32_t draw[4], float fringeScale, float solidU,
                     float solidV, const VectorMatrix& matrix, const int32_t fringeMultiply[4], const int32_t mul[4],
                     const int32_t add[4], const int32_t fringeAdd[4], CGLTexture* solidTexture) {
  // Works through the style groups in order and returns the triangles emitted. Other item types
  // draw nothing.
  if (item.type != kVectorItemShape) return 0;
  int total = 0;
  for (const VectorStyleGroup& group : item.styleGroups) {
    bool groupEnded = false;
    for (const VectorSubShape& s : group.subShapes) {
      // Set when a fill's page cannot be found. The rest of this style group is dropped, including
      // the line of the current sub-shape, but the next group still draws.
      if (groupEnded) break;
      // The fill part.
      if (s.fillIndex >= 0 && !s.fillTriangles.empty()) {
        const size_t count = s.fillVertices.size();
        if (count > size_t(kScratch)) {
          ReleaseConsole.Output("SWF subshape has too many verts!!");
          // Leaves out the whole sub-shape, line part included, because the scratch arrays cannot
          // hold its points.
          continue;
        }
        const bool withFringe = fringe && !s.fillFringeOffsets.empty();
        if (withFringe && s.fillFringeOffsets.size() > size_t(kScratch)) {
          ReleaseConsole.Output("SWF subshape has too many aa verts!!");
          continue;
        }
        // Has to run before the Part is built, since the Part points at the transformed points in
        // the scratch arrays.
        Transform(matrix, s.fillVertices, count, g_fill, withFringe ? &s.fillFringeOffsets : nullptr, fringeScale,
                  withFringe ? g_fillFringe : nullptr);
        const VectorFill* fill = group.fills[size_t(s.fillIndex)];
        if (fill != nullptr) {
          Part part{};
          part.inner = g_fill;
          part.outer = withFringe ? g_fillFringe : nullptr;
          part.offsets = s.fillFringeOffsets.data();
          part.fringeScale = fringeScale;
          part.triangles = &s.fillTriangles;
          part.edges = &s.fillFringeEdges;
          bool draws = true;
          // A solid fill leaves shapeInner null, so TexCoord returns the one solid texel for each
          // of its vertices.
          if (fill->kind == kVectorFillSolid) {
            part.innerColour = SolidColour(fill->colour, draw, mul, add);
            part.outerColour = SolidColour(fill->colour, fringeMultiply, mul, fringeAdd);
            part.textured = textured;
            part.texture = textured ? solidTexture : nullptr;
            part.solidU = solidU, part.solidV = solidV;
          } else {
            part.innerColour = TexturedColour(draw, mul, add);
            // The draw colour reaches the rim through fringeMultiply, whose alpha is 0 in both
            // draw paths here, leaving only the alpha of fringeAdd.
            part.outerColour = TexturedColour(mul, fringeMultiply, fringeAdd);
            part.textured = true;
            // Texture coordinates come from the untransformed points, so the pattern stays fixed
            // to the shape however it is placed.
            part.shapeInner = s.fillVertices.data();
            const TexturePageEntry* entry = nullptr;
            if (fill->kind == kVectorFillGradient) {
              if (fill->pageEntry >= 0) {
                TexturePage* page = PageOf(source, fill->pageEntry, &entry);
                if (page == nullptr) {
                  groupEnded = true;
                  continue;
                }
                const float tw = float(page->width), th = float(page->height);
                part.texture = page->texture;
                // Fill matrix and normaliser give 0..1, which is stretched over srcW - 1 texels
                // and moved to the entry. For srcX 64, srcW 32 and a page 256 wide, 0.5 becomes
                // (0.5 * 31 + 64) / 256, about 0.31. The range ends on the last texel and does not
                // reach the neighbouring image.
                part.uv = Multiply(Multiply(Multiply(fill->matrix, normaliser),
                                            Scale(float(entry->srcW - 1) / tw, float(entry->srcH - 1) / th)),
                                   Translate(float(entry->srcX) / tw, float(entry->srcY) / th));
              } else {
                // A gradient with a texture of its own needs no rectangle, as 0..1 covers all of
                // it.
                part.texture = Texture_GetGLTexture(fill->textureId);
                draws = part.texture != nullptr;
                part.uv = Multiply(fill->matrix, normaliser);
              }
              SetAddressing(1);
            } else if (fill->kind == kVectorFillBitmap) {
              const VectorItem* bitmap = fill->bitmapItem >= 0 && source.data != nullptr &&
                                                 size_t(fill->bitmapItem) < source.data->items.size()
                                             ? &source.data->items[size_t(fill->bitmapItem)]
                                             : nullptr;
              if (bitmap == nullptr) {
                // Drops only the fill; the line of this sub-shape is still drawn.
                draws = false;
              } else if (bitmap->pageEntry >= 0) {
                TexturePage* page = PageOf(source, bitmap->pageEntry, &entry);
                if (page == nullptr) {
                  groupEnded = true;
                  continue;
                }
                const float tw = float(page->width), th = float(page->height);
                const float bw = float(std::max(bitmap->width, 1)), bh = float(std::max(bitmap->height, 1));
                // The entry can be smaller than the bitmap was, so both sizes are needed. The
                // lower limit of 1 keeps the divisions defined.
                const float sw = float(std::max(entry->srcW, 1)), sh = float(std::max(entry->srcH, 1));
                part.texture = page->texture;
                // The fill matrix gives bitmap pixels. For a bitmap 200 wide stored 100 wide at
                // srcX 50 on a page 1000 wide, x 100 becomes (100 + 50 * 200 / 100) * 100 / 200 /
                // 1000 = 0.1, which is texel 100 of the page.
                part.uv = Multiply(Multiply(fill->matrix, Translate(float(entry->srcX) * bw / sw, float(entry->srcY) * bh / sh)),
                                   Scale(sw / bw / tw, sh / bh / th));
              } else {
                TexturePage* page = Texture_Get(bitmap->textureId);
                if (bitmap->textureId < 0 || page == nullptr || page->texture == nullptr) {
                  draws = false;
                } else {
                  part.texture = page->texture;
                  // The bitmap has the page to itself, so its pixels only need dividing by the
                  // page size.
                  part.uv = Multiply(fill->matrix, Scale(1.0f / float(page->width), 1.0f / float(page->height)));
                }
              }
              // The fill's flags choose the addressing: 0 and 2 take mode 0, other values mode 1.
              SetAddressing(fill->flags == 0 || fill->flags == 2 ? 0 : 1);
            } else {
              draws = false;
            }
          }
          if (draws) total += EmitPart(part);
        }
      }
      // The line part.
      if (s.lineIndex >= 0 && !s.lineTriangles.empty()) {
        const size_t count = std::min(s.lineVertices.size(), size_t(kScratch));
        const bool withFringe = fringe && !s.lineFringeOffsets.empty();
        // Lines come after the fill of the same sub-shape, so the outline is drawn over it. They
        // use their own pair of scratch arrays.
        Transform(matrix, s.lineVertices, count, g_line, withFringe ? &s.lineFringeOffsets : nullptr, fringeScale,
                  withFringe ? g_lineFringe : nullptr);
        const uint32_t colour = group.lineColours[size_t(s.lineIndex)];
        Part part{};
        part.inner = g_line;
        part.outer = withFringe ? g_lineFringe : nullptr;
        part.offsets = s.lineFringeOffsets.data();
        part.fringeScale = fringeScale;
        part.triangles = &s.lineTriangles;
        part.edges = &s.lineFringeEdges;
        // Lines have a plain colour, so they take the same route as solid fills, with the solid
        // texel when drawing is textured.
        part.innerColour = SolidColour(colour, draw, mul, add);
        part.outerColour = SolidColour(colour, fringeMultiply, mul, fringeAdd);
        part.textured = textured;
        part.texture = textured ? solidTexture : nullptr;
        part.solidU = solidU, part.solidV = solidV;
        total += EmitPart(part);
      }
    }
  }
  return total;
}

void VectorFrameItem_Draw(const VectorDrawSource& source, const VectorFrameItem& item, const VectorMatrix& m,
                          const VectorMatrix& normaliser, const int32_t draw[4], const int32_t fringeMultiply[4],
                          bool fringe) {
  // Hidden items and indices outside the item list are skipped quietly. For a clip item this
  // leaves the stencil unmarked, both when it begins and when it ends.
  if (item.shown == 0 || source.data == nullptr || item.itemIndex < 0 ||
      size_t(item.itemIndex) >= source.data->items.size())
    return;
  // The item's own matrix acts first, inside the sprite, and the sprite's placement second.
  const VectorMatrix w = Multiply(item.matrix, m);
  // Measured with the complete matrix, so the fringe keeps its width on screen when the item or
  // the sprite is scaled.
  const float scale = fringe ? FringeScale(w) : 1.0f;
  float u, v;
  CGLTexture* texture;
  bool textured;
  SolidTexel(source, &u, &v, &texture, &textured);
  VectorShape_Draw(source, source.data->items[size_t(item.itemIndex)], fringe, textured, normaliser, draw, scale, u,
                   v, w, fringeMultiply, item.colourMultiply, item.colourAdd, item.fringeColourAdd, texture);
}

void Vector_DrawFrame(const VectorDrawSource& source, int32_t frame, uint32_t colour, float xo, float yo, float x,
                      float y, float xs, float ys, float angle, float alpha) {
  if (source.data == nullptr || source.data->timeline.frames.empty()) return;
  const int32_t states[6] = {RS_StencilRef, RS_StencilEnable, RS_StencilFunc, RS_StencilPass, RS_ColourWriteEnable,
                             RS_ZWriteEnable};
  uint32_t saved[6];
  // Read before anything is changed. Entries 4 and 5, the colour and depth writes, are also what
  // visible drawing goes back to between clip draws.
  for (int i = 0; i < 6; ++i) saved[i] = RenderStateManager::GetRenderState(states[i]);
  const uint32_t savedU = RenderStateManager::GetSamplerState(0, SS_AddressU),
                 savedV = RenderStateManager::GetSamplerState(0, SS_AddressV);
  const int32_t count = int32_t(source.data->timeline.frames.size());
  // Frames wrap in both directions. With 10 frames, 23 becomes 3, and -1 leaves a remainder of -1,
  // which the next line turns into 9.
  frame %= count;
  if (frame < 0) frame += count;
  const int32_t a = Colour_AlphaByte(alpha);  // clamped before it becomes an integer; NaN is 0
  const int32_t draw[4] = {int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF), a};
  // Same colour as the body with alpha 0, so the fringe fades out instead of turning dark.
  const int32_t fringeMultiply[4] = {draw[0], draw[1], draw[2], 0};
  // The origin is moved in shape units, before scaling: xo 8 becomes 160 units, which the scale of
  // 0.05 turns back into 8. Rotation therefore turns around the origin point.
  const VectorMatrix world = Multiply(Multiply(Multiply(Translate(-xo / kUnit, -yo / kUnit), Scale(xs * kUnit, ys * kUnit)),
                                               RotateZ(angle)),
                                      Translate(x, y));
  const VectorMatrix normaliser = Vector_GradientNormaliser();
  std::vector<const VectorFrameItem*> clips;
  // Draws a clip with the same matrix and without fringe, so that the stencil count goes down
  // exactly where it went up.
  auto redraw = [&](const VectorFrameItem* clip) {
    VectorFrameItem_Draw(source, *clip, world, normaliser, draw, fringeMultiply, false);
  };
  for (const VectorFrameItem& item : source.data->timeline.frames[size_t(frame)].items) {
    // Every clip layer that ends above this depth goes, wherever it lies in
    // the stack: one below a longer layer stops clipping too. The stencil
    // counts the layers over each pixel, so any of them can be taken out.
    for (size_t i = 0; i < clips.size();) {
      // A clip reaches up to and including its clipDepth: one with clipDepth 5 still clips an item
      // at depth 5 and is taken out at depth 6.
      if (clips[i]->clipDepth >= item.depth) {
        ++i;
        continue;
      }
      StencilMark(8);
      redraw(clips[i]);
      clips.erase(clips.begin() + std::ptrdiff_t(i));
      // The reference follows the shorter list at once, so the next item is tested against the
      // layers that remain. `i` stays put because the erase moved the next clip into its place.
      StencilUse(uint32_t(clips.size()), saved[4], saved[5]);
    }
    // A clip item is drawn into the stencil only and never appears itself.
    if (item.clipDepth > 0) {
      clips.push_back(&item);
      RenderStateManager::SetRenderState(RS_StencilEnable, 1);
      StencilMark(7);
      VectorFrameItem_Draw(source, item, world, normaliser, draw, fringeMultiply, false);
      // Comes after the push, so the reference includes the new layer.
      StencilUse(uint32_t(clips.size()), saved[4], saved[5]);
      continue;
    }
    // Checked for each visible item, since the last clip may just have ended.
    if (clips.empty()) RenderStateManager::SetRenderState(RS_StencilEnable, 0);
    VectorFrameItem_Draw(source, item, world, normaliser, draw, fringeMultiply, g_SwfAntiAlias && clips.empty());
  }
  // Clips that reach past the last item are counted out here; otherwise their marks would stay in
  // the stencil for whatever is drawn next.
  while (!clips.empty()) {
    StencilMark(8);
    redraw(clips.back());
    clips.pop_back();
  }
  for (int i = 0; i < 6; ++i) RenderStateManager::SetRenderState(states[i], saved[i]);
  RenderStateManager::SetSamplerState(0, SS_AddressU, savedU);
  RenderStateManager::SetSamplerState(0, SS_AddressV, savedV);
}

bool VectorShape_HitTest(const VectorDrawSource& source, int32_t id, float x, float y, float angle, float xs, float ys,
                         float px, float py) {
  const VectorItem* item = ItemById(source, id);
  if (item == nullptr || item->type != kVectorItemShape) return false;
  // The same placement as VectorShape_DrawSingle, so equal arguments test the shape where it is
  // drawn. The angle is in degrees.
  const VectorMatrix m = Placement(x, y, angle, xs, ys);
  for (const VectorStyleGroup& group : item->styleGroups)
    for (const VectorSubShape& s : group.subShapes) {
      // Only filled areas can be hit; lines do not count.
      if (s.fillIndex < 0 || s.fillTriangles.empty()) continue;
      const size_t count = std::min(s.fillVertices.size(), size_t(kScratch));
      // Overwrites the fill scratch array, without fringe points.
      Transform(m, s.fillVertices, count, g_fill, nullptr, 1.0f, nullptr);
      for (const VectorTriangle& t : s.fillTriangles) {
        const VectorPoint a = g_fill[t.a], b = g_fill[t.b], c = g_fill[t.c];
        // Stops at the first triangle that contains the point, so overlapping fills need no
        // further work.
        if (Math_PointInTriangle(px, py, a.x, a.y, b.x, b.y, c.x, c.y)) return true;
      }
    }
  return false;
}

void VectorShape_DrawSingle(const VectorDrawSource& source, int32_t id, int32_t depth, int32_t clipDepth,
                            uint32_t colour, uint32_t addColour, float x, float y, float xs, float ys, float angle,
                            float alpha) {
  // Shapes are found by id, not through the timeline: a sprite whose
  // timeline has no frames still draws them.
  if (source.data == nullptr || source.data->items.empty()) return;
  // Opens a series of draws: the states are stored so that id -2 can put them back at the end.
  // Nothing is drawn.
  if (id == -1) {
    for (int i = 0; i < 6; ++i) g_savedStates[i] = RenderStateManager::GetRenderState(kSavedStates[i]);
    return;
  }
  // Closes the series: pending clips are drawn out of the stencil, the stack is emptied and the
  // stored states return. One StencilMark serves them all, as nothing visible is drawn in between.
  if (id == -2) {
    if (g_clipCount > 0) {
      StencilMark(8);
      for (int i = 0; i < g_clipCount; ++i) DrawEntry(source, g_clips[i]);
    }
    g_clipCount = 0;
    for (int i = 0; i < 6; ++i) RenderStateManager::SetRenderState(kSavedStates[i], g_savedStates[i]);
    return;
  }
  const uint32_t savedU = RenderStateManager::GetSamplerState(0, SS_AddressU),
                 savedV = RenderStateManager::GetSamplerState(0, SS_AddressV);
  const int32_t a = Colour_AlphaByte(alpha);  // clamped before it becomes an integer; NaN is 0
  ShapeClipEntry e{};
  e.id = id;
  e.clipDepth = clipDepth;
  const int32_t r = int32_t(colour & 0xFF), g = int32_t((colour >> 8) & 0xFF), b = int32_t((colour >> 16) & 0xFF);
  const int32_t ar = int32_t(addColour & 0xFF), ag = int32_t((addColour >> 8) & 0xFF),
                ab = int32_t((addColour >> 16) & 0xFF);
  // Built like the colours of a frame item, with the multiply fixed at 255 because a single shape
  // has no colour transform of its own.
  const int32_t draw[4] = {r, g, b, a}, fringeMultiply[4] = {r, g, b, 0}, multiply[4] = {255, 255, 255, 255};
  // The colour add's alpha part is 0, so alpha scales the fill's own alpha as
  // it does for frames.
  const int32_t add[4] = {ar, ag, ab, 0}, fringeAdd[4] = {ar, ag, ab, 0};
  // The entry gets copies because it may stay on the clip stack after this call has returned.
  memcpy(e.draw, draw, sizeof draw);
  memcpy(e.fringeMultiply, fringeMultiply, sizeof fringeMultiply);
  memcpy(e.multiply, multiply, sizeof multiply);
  memcpy(e.add, add, sizeof add);
  e.matrix = Placement(x, y, angle, xs, ys);
  e.normaliser = Vector_GradientNormaliser();
  // The texel is looked up now and stored, so a clip is later drawn out with the layout it went in
  // with.
  SolidTexel(source, &e.u, &e.v, &e.texture, &e.textured);

  // Clip shapes that end above this depth are drawn out of the stencil.
  for (int i = 0; i < g_clipCount;) {
    // The same depth rule as in Vector_DrawFrame: a clip ends only once the depth is greater than
    // its clipDepth.
    if (g_clips[i].clipDepth >= depth) {
      ++i;
      continue;
    }
    StencilMark(8);
    DrawEntry(source, g_clips[i]);
    // The entry is still on the stack at this point, hence the count less one.
    StencilUse(uint32_t(g_clipCount - 1), Saved(RS_ColourWriteEnable), Saved(RS_ZWriteEnable));
    // Closes the gap in order; `i` then names the next clip, so it does not advance.
    for (int k = i; k + 1 < g_clipCount; ++k) g_clips[k] = g_clips[k + 1];
    --g_clipCount;
  }
  const VectorItem* item = ItemById(source, id);
  bool pushed = false;
  if (clipDepth >= 1) {
    if (g_clipCount < kMaxClips) {
      // From here the draw below marks the stencil instead of the screen. When the stack is full,
      // the shape is not pushed and is drawn as an ordinary visible one.
      g_clips[g_clipCount++] = e;
      pushed = true;
      RenderStateManager::SetRenderState(RS_StencilEnable, 1);
      StencilMark(7);
    } else {
      ReleaseConsole.Output("draw_shape: more than %d clip shapes pending, drawn unclipped\n", kMaxClips);
    }
  }
  if (g_clipCount == 0) RenderStateManager::SetRenderState(RS_StencilEnable, 0);
  // A clip shape gets no fringe, matching its later redraw. Unlike in a frame, a visible shape
  // keeps its fringe while other clips are active.
  const bool fringe = g_SwfAntiAlias && !pushed;
  const float scale = fringe ? FringeScale(e.matrix) : 1.0f;
  if (item != nullptr)
    VectorShape_Draw(source, *item, fringe, e.textured, e.normaliser, draw, scale, e.u, e.v, e.matrix,
                     fringeMultiply, multiply, add, fringeAdd, e.texture);
  // Must follow the draw, which needed the marking states; later shapes are then limited to the
  // new layer as well.
  if (pushed) StencilUse(uint32_t(g_clipCount), Saved(RS_ColourWriteEnable), Saved(RS_ZWriteEnable));
  RenderStateManager::SetSamplerState(0, SS_AddressU, savedU);
  RenderStateManager::SetSamplerState(0, SS_AddressV, savedV);
}

int VectorShape_ClipCount() { return g_clipCount; }
// Only forgets the entries: their marks stay in the stencil and no render state is restored.
// Ending with id -2 does both.
void VectorShape_ResetClips() { g_clipCount = 0; }
