// The 3D primitive batch and the solid shapes (see Graphics_3DBatch.h).
#include "Graphics/Graphics_3DBatch.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

namespace {

// Collects the vertices of one primitive at a time in a single shared batch and passes them to the
// renderer, or to a recorder when one is set. Begin chooses kind, limit and texture, the vertex
// calls append, and End submits what is left. A batch that fills up midway is submitted early and
// restarted with the vertices its kind needs to continue. The solid shapes use the same path, so
// drawing one replaces a primitive still being collected unless that batch is set aside first.
constexpr float kPi = 3.1415927f;

struct Batch {
  VertexNC vertices[kD3DBatchVertices];
  int count = 0;
  int kind = 0;
  int texture = -1;
  // The page's serial at the primitive's start: a page freed meanwhile may
  // have given its index to another resource's page.
  uint32_t textureSerial = 0;
  // The entry's place on its page, copied at the primitive's start: a script
  // may delete the sprite before the vertices come.
  bool entry = false;
  // Used only when `entry` is set. Both page sizes start at 1 because they are divisors.
  float srcX = 0.0f, srcY = 0.0f, tgtW = 1.0f, tgtH = 1.0f;
  float texWidth = 1.0f, texHeight = 1.0f;
  // At 0, as before the first Begin, Add drops every vertex.
  int limit = 0;
  // Not owned. Begin leaves it in place, so it stays in force across primitives.
  D3DBatchRecorder* recorder = nullptr;
};
Batch g_D3D;

// Kinds 0..7: nothing, the six drawable kinds, and kind 7 that collects 50 at a time.
constexpr int kLimits[8] = {0, 1000, 1000, 1000, 999, 1000, 1000, 50};

// Clears bit 0 of the drawing colour, whereas GivenColour sets it, so the two sources stay
// distinguishable in the vertex.
uint32_t DrawColour() { return g_DrawColour & ~1u; }

uint32_t GivenColour(int32_t colour, float alpha) {
  // Written as a negated test so that NaN also becomes 0 before the integer conversion.
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  // The fraction is cut off: alpha 0.5 gives 127, so colour 0x0000FF becomes 0x7F0000FF.
  const uint32_t a = static_cast<uint32_t>(alpha * 255.0f);
  return ((static_cast<uint32_t>(colour) | 1u) & 0x00FFFFFFu) | a << 24;
}

// Submits the batch but leaves its count and vertices alone, so they can still be read after End,
// until the next Begin.
void DrawPending() {
  Batch& b = g_D3D;
  if (b.kind < kPrPointList || b.kind > kPrTriangleFan || b.count <= 0) return;
  // A recorder takes the vertices instead of the renderer; nothing is drawn.
  if (b.recorder != nullptr) {
    b.recorder->Record(b.kind, b.count, b.vertices);
    return;
  }
  // A page whose serial has changed since Begin is no longer the one asked for, so the primitive
  // is drawn without a texture.
  const bool textured = b.texture >= 0 && Texture_Serial(b.texture) == b.textureSerial;
  auto* to = static_cast<VertexNC*>(
      Graphics_AllocVerts(b.kind, textured ? Texture_GetGLTexture(b.texture) : nullptr, kLayoutNormal, b.count));
  if (to != nullptr) std::memcpy(to, b.vertices, sizeof(VertexNC) * static_cast<size_t>(b.count));
}

// The batch is full: draw it and keep what the kind needs to go on.
void FlushAndContinue() {
  Batch& b = g_D3D;
  const int count = b.count;
  // The vertices to carry over are copied out before the first slots are rewritten.
  VertexNC a{}, last{};
  if (count > 0) last = b.vertices[count - 1];
  if (b.kind == kPrTriangleFan && count > 0) a = b.vertices[0];
  if (b.kind == kPrTriangleStrip && count > 1) a = b.vertices[count - 2];
  DrawPending();
  b.count = 0;
  // A kind with limit 0 arrives here with no vertices at all, so there is nothing to carry over.
  if (count < 2 && b.kind != kPrLineStrip) return;
  switch (b.kind) {
    case kPrTriangleFan:
      // The hub and the last rim vertex restart the fan: after v0..v999, the next vertex still
      // forms the triangle v0, v999, v1000.
      b.vertices[0] = a, b.vertices[1] = last, b.count = 2;
      break;
    // After 1000 vertices, v998 and v999 come back as the first two, so v1000 completes the
    // triangle it would have completed in an unbroken strip.
    case kPrTriangleStrip:
      // An odd count repeats A so the following triangles keep their winding.
      if (count % 2 == 0) b.vertices[0] = a, b.vertices[1] = last, b.count = 2;
      else b.vertices[0] = a, b.vertices[1] = a, b.vertices[2] = last, b.count = 3;
      break;
    case kPrLineStrip:
      // Repeating the last point keeps the segment between the two batches.
      if (count > 0) b.vertices[0] = last, b.count = 1;
      break;
    // Separate points, lines and triangles share no vertices, so they restart empty. Their limits
    // must hold whole primitives, which is why one is 999, a multiple of 3.
    default: break;
  }
}

void Add(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t colour) {
  Batch& b = g_D3D;
  // Checked before storing, so a batch that is exactly full waits for either another vertex or
  // End.
  if (b.count >= b.limit) {
    FlushAndContinue();
    if (b.count >= b.limit) return;  // kinds that hold nothing
  }
  // For a page entry, u and v run 0..1 over the sprite and are mapped to its place on the page.
  // With srcX 64, tgtW 32 and a page 256 wide, u 0.5 becomes (64 + 16) / 256 = 0.3125. Coordinates
  // for a whole texture pass unchanged.
  if (b.entry) {
    u = (b.srcX + u * b.tgtW) / b.texWidth;
    v = (b.srcY + v * b.tgtH) / b.texHeight;
  }
  b.vertices[b.count++] = VertexNC{x, y, z, nx, ny, nz, colour, u, v};
}

// Shapes: flush, repeat on; `Shape` puts both back when it goes.
struct Shape {
  // Members are constructed before the constructor's body runs, so this exists before repeat is
  // switched on.
  TextureRepeatStages repeat;
  Shape() {
    // Earlier drawing goes out under the repeat setting it was made with.
    Graphics_Flush();
    Graphics_SetTextureRepeat(true);
  }
  ~Shape() {
    // The shape's own vertices must be drawn while repeat is still on, so the flush precedes the
    // restore.
    Graphics_Flush();
    repeat.Restore();
  }
  // A copy would flush and restore a second time.
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
};

// Three steps are the fewest that enclose an area; 128 is the most that Ring has room for.
int ClampSteps(int steps) { return steps < 3 ? 3 : steps > 128 ? 128 : steps; }

// cos and sin of i x 2 pi / steps for i = 0..steps.
struct Ring {
  // Room for 128 steps plus the closing entry, so the count must pass through ClampSteps first.
  float c[129], s[129];
  explicit Ring(int steps) {
    // The end is included: the last entry comes back to the first direction, closing the outline
    // while its u reaches the full repeat. Four steps give 0, 90, 180, 270 and 360 degrees.
    for (int i = 0; i <= steps; ++i) {
      const float a = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(steps);
      c[i] = std::cos(a);
      s[i] = std::sin(a);
    }
  }
};

// Cylinder (apex false) or cone (apex true).
void DrawRound(bool apex, int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
               float z2, float hrepeat, float vrepeat) {
  Shape shape;
  steps = ClampSteps(steps);
  const Ring r(steps);
  // The outline is the ellipse that fits the given box: x from 10 to 30 gives centre 20 and radius
  // 10.
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  const uint32_t colour = DrawColour();
  auto px = [&](int i) { return cx + rx * r.c[i]; };
  auto py = [&](int i) { return cy + ry * r.s[i]; };
  // Only a cylinder has a cap at z2, since a cone narrows to a point there.
  if (closed && !apex) {
    D3D_PrimitiveBegin(kPrTriangleFan, texture);
    Add(cx, cy, z2, 0, 0, 1, 0, vrepeat, colour);
    for (int i = 0; i <= steps; ++i) Add(px(i), py(i), z2, 0, 0, 1, 0, vrepeat, colour);
    D3D_PrimitiveEnd();
  }
  D3D_PrimitiveBegin(kPrTriangleStrip, texture);
  // Each step adds one vertex at z2 and one at z1. At 128 steps that makes 258, well under the
  // strip's limit.
  for (int i = 0; i <= steps; ++i) {
    const float u = static_cast<float>(i) * hrepeat / static_cast<float>(steps);
    // The apex is repeated at every step because each copy needs its own u.
    if (apex) Add(cx, cy, z2, 0, 0, 1, u, vrepeat, colour);
    else Add(px(i), py(i), z2, r.c[i], r.s[i], 0, u, vrepeat, colour);
    Add(px(i), py(i), z1, r.c[i], r.s[i], 0, u, 0, colour);
  }
  D3D_PrimitiveEnd();
  if (closed) {
    D3D_PrimitiveBegin(kPrTriangleFan, texture);
    Add(cx, cy, z1, 0, 0, -1, 0, 0, colour);
    // Runs round the ring backwards, so this cap winds the opposite way to the one at z2 and faces
    // -z.
    for (int i = steps; i >= 0; --i) Add(px(i), py(i), z1, 0, 0, -1, 0, 0, colour);
    D3D_PrimitiveEnd();
  }
}

// A quad as a fan of four vertices with one normal.
void DrawQuad(int64_t texture, const float (&p)[4][3], const float (&uv)[4][2], float nx, float ny, float nz) {
  // The corners must be given in order round the quad: the fan draws 0, 1, 2 and then 0, 2, 3.
  Shape shape;
  const uint32_t colour = DrawColour();
  D3D_PrimitiveBegin(kPrTriangleFan, texture);
  for (int i = 0; i < 4; ++i) Add(p[i][0], p[i][1], p[i][2], nx, ny, nz, uv[i][0], uv[i][1], colour);
  D3D_PrimitiveEnd();
}

}  // namespace

// Kinds outside 0..7 get limit 0, so their vertices are dropped rather than stored.
int D3D_KindLimit(int kind) { return kind >= 0 && kind < 8 ? kLimits[kind] : 0; }

// Starts over without drawing: vertices added since the last Begin and not yet submitted are
// discarded. Returns the vertex limit, 0 for a kind that holds nothing.
int D3D_PrimitiveBegin(int kind, int64_t texture) {
  Batch& b = g_D3D;
  b.count = 0;
  b.kind = kind;
  b.limit = D3D_KindLimit(kind);
  b.texture = -1;
  b.entry = false;
  if (texture != -1) {
    // The number is tried first as a texture index, with a range check before it is narrowed to
    // int, and then as a page entry id. If neither matches, the texture stays -1 and the primitive
    // is drawn plain.
    if (texture >= 0 && texture <= INT32_MAX && Texture_Exists(static_cast<int>(texture))) {
      b.texture = static_cast<int>(texture);
      b.textureSerial = Texture_Serial(b.texture);
    } else if (const TexturePageEntry* e = TexturePageEntry_FromId(texture); e != nullptr && Texture_Exists(e->texture)) {
      b.entry = true;
      b.srcX = static_cast<float>(e->srcX), b.srcY = static_cast<float>(e->srcY);
      b.tgtW = static_cast<float>(e->tgtW), b.tgtH = static_cast<float>(e->tgtH);
      b.texture = e->texture;
      b.textureSerial = Texture_Serial(b.texture);
      const CGLTexture* t = Texture_GetGLTexture(e->texture);
      // A missing or zero-sized page counts as 1 wide, keeping the division in Add defined.
      b.texWidth = t != nullptr && t->width > 0 ? static_cast<float>(t->width) : 1.0f;
      b.texHeight = t != nullptr && t->height > 0 ? static_cast<float>(t->height) : 1.0f;
    }
  }
  return b.limit;
}

void D3D_PrimitiveEnd() { DrawPending(); }

// The vertex calls pass zeros for a normal or texture position they do not take. The drawing
// colour is read for each vertex, so it may change within one primitive.
void D3D_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, 0, 0, DrawColour()); }
void D3D_VertexColour(float x, float y, float z, int32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, 0, 0, GivenColour(colour, alpha));
}
void D3D_VertexTexture(float x, float y, float z, float u, float v) { Add(x, y, z, 0, 0, 0, u, v, DrawColour()); }
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, int32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, u, v, GivenColour(colour, alpha));
}
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Add(x, y, z, nx, ny, nz, 0, 0, DrawColour());
}
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int32_t colour, float alpha) {
  Add(x, y, z, nx, ny, nz, 0, 0, GivenColour(colour, alpha));
}
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  Add(x, y, z, nx, ny, nz, u, v, DrawColour());
}
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   int32_t colour, float alpha) {
  Add(x, y, z, nx, ny, nz, u, v, GivenColour(colour, alpha));
}

void D3D_DrawBlock(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  Shape shape;
  const uint32_t colour = DrawColour();
  // Each face: normal, then six corners as (first, second) of its plane with (u, v).
  struct Corner {
    // The two coordinates that vary over a face, in x, y, z order: (y, z) when x is fixed, (x, z)
    // when y is, (x, y) when z is.
    float a, b, u, v;
  };
  auto face = [&](int axis, float at, float nx, float ny, float nz, const Corner (&c)[6]) {
    for (const Corner& k : c) {
      const float x = axis == 0 ? at : k.a;
      const float y = axis == 1 ? at : axis == 0 ? k.a : k.b;
      const float z = axis == 2 ? at : k.b;
      Add(x, y, z, nx, ny, nz, k.u, k.v, colour);
    }
  };
  // All six faces share one triangle list of 36 vertices.
  D3D_PrimitiveBegin(kPrTriangleList, texture);
  // When each first coordinate is below its second, the corner orders of the six faces wind to
  // match their outward normals; this is why the z1 and z2 faces run in opposite directions.
  face(2, z1, 0, 0, -1, {{x1, y1, 0, 0}, {x1, y2, 0, v}, {x2, y2, h, v}, {x2, y2, h, v}, {x2, y1, h, 0}, {x1, y1, 0, 0}});
  face(2, z2, 0, 0, 1, {{x1, y1, 0, 0}, {x2, y1, h, 0}, {x2, y2, h, v}, {x2, y2, h, v}, {x1, y2, 0, v}, {x1, y1, 0, 0}});
  face(1, y2, 0, 1, 0, {{x1, z1, 0, 0}, {x1, z2, 0, v}, {x2, z2, h, v}, {x2, z2, h, v}, {x2, z1, h, 0}, {x1, z1, 0, 0}});
  face(0, x2, 1, 0, 0, {{y2, z1, 0, 0}, {y2, z2, 0, v}, {y1, z2, h, v}, {y1, z2, h, v}, {y1, z1, h, 0}, {y2, z1, 0, 0}});
  face(1, y1, 0, -1, 0, {{x2, z1, 0, 0}, {x2, z2, 0, v}, {x1, z2, h, v}, {x1, z2, h, v}, {x1, z1, h, 0}, {x2, z1, 0, 0}});
  face(0, x1, -1, 0, 0, {{y1, z1, 0, 0}, {y1, z2, 0, v}, {y2, z2, h, v}, {y2, z2, h, v}, {y2, z1, h, 0}, {y1, z1, 0, 0}});
  D3D_PrimitiveEnd();
}

void D3D_DrawCylinder(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
                      float z2, float hrepeat, float vrepeat) {
  DrawRound(false, texture, closed, steps, x1, y1, z1, x2, y2, z2, hrepeat, vrepeat);
}

void D3D_DrawCone(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2, float z2,
                  float hrepeat, float vrepeat) {
  DrawRound(true, texture, closed, steps, x1, y1, z1, x2, y2, z2, hrepeat, vrepeat);
}

void D3D_DrawEllipsoid(int64_t texture, int steps, float x1, float y1, float z1, float x2, float y2, float z2,
                       float hrepeat, float vrepeat) {
  Shape shape;
  steps = ClampSteps(steps);
  // Half the steps, rounded up, since the bands cover half a turn from pole to pole: 5 steps give
  // 3 bands, and the minimum of 3 gives 2.
  const int bands = (steps + 1) / 2;
  const Ring r(steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
  const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
  const uint32_t colour = DrawColour();
  for (int i = 0; i < bands; ++i) {
    // Angle 0 is the pole at z2 and pi the one at z1, so v grows from z2 towards z1, opposite to
    // the cylinder and cone.
    const float b0 = static_cast<float>(i) * kPi / static_cast<float>(bands);
    const float b1 = static_cast<float>(i + 1) * kPi / static_cast<float>(bands);
    const float s0 = std::sin(b0), c0 = std::cos(b0), s1 = std::sin(b1), c1 = std::cos(b1);
    const float v0 = static_cast<float>(i) * vrepeat / static_cast<float>(bands);
    const float v1 = static_cast<float>(i + 1) * vrepeat / static_cast<float>(bands);
    // Each band is a strip of its own. The lower edge of one and the upper edge of the next come
    // from the same expressions, so they meet without a gap.
    D3D_PrimitiveBegin(kPrTriangleStrip, texture);
    for (int j = 0; j <= steps; ++j) {
      const float u = static_cast<float>(j) * hrepeat / static_cast<float>(steps);
      Add(cx + rx * s0 * r.c[j], cy + ry * s0 * r.s[j], cz + rz * c0, s0 * r.c[j], s0 * r.s[j], c0, u, v0, colour);
      Add(cx + rx * s1 * r.c[j], cy + ry * s1 * r.s[j], cz + rz * c1, s1 * r.c[j], s1 * r.s[j], c1, u, v1, colour);
    }
    D3D_PrimitiveEnd();
  }
}

void D3D_DrawWall(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  // Without horizontal extent there is no direction to derive a normal from, and the division
  // below would be by zero, so nothing is drawn.
  if (length == 0.0f) return;
  const float p[4][3] = {{x1, y1, z1}, {x2, y2, z1}, {x2, y2, z2}, {x1, y1, z2}};
  const float uv[4][2] = {{0, 0}, {h, 0}, {h, v}, {0, v}};
  // The horizontal direction turned by a right angle: a wall from (0, 0) to (10, 0) gets the
  // normal (0, -1, 0).
  DrawQuad(texture, p, uv, (y2 - y1) / length, -(x2 - x1) / length, 0);
}

void D3D_DrawFloor(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  // The slope runs along x and z while the y edges stay level, so y takes no part in the length or
  // the normal.
  const float length = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
  if (length == 0.0f) return;
  const float p[4][3] = {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z2}, {x2, y1, z2}};
  const float uv[4][2] = {{0, 0}, {0, v}, {h, v}, {h, 0}};
  // A flat floor with x2 above x1 gets (0, 0, 1); a rise of 4 over a run of 3 gives (-0.8, 0,
  // 0.6).
  DrawQuad(texture, p, uv, -(z2 - z1) / length, 0, (x2 - x1) / length);
}

// Null returns to normal drawing. The caller keeps ownership, and the object must outlive its use
// here.
void D3D_SetRecorder(D3DBatchRecorder* recorder) { g_D3D.recorder = recorder; }

namespace {
// Batches set aside, innermost last; kept from one use to the next.
std::vector<Batch>& Aside() {
  static std::vector<Batch> aside;
  return aside;
}
}  // namespace

// Saves a full copy, vertices included, so another primitive can be built in between; calls may
// nest. The recorder stays active, and limit 0 drops any vertex that arrives before the next
// Begin.
void D3D_SetBatchAside() {
  Aside().push_back(g_D3D);
  g_D3D.count = 0;
  g_D3D.kind = 0;
  g_D3D.limit = 0;
  g_D3D.texture = -1;
  g_D3D.entry = false;
}

void D3D_TakeBatchBack() {
  if (Aside().empty()) return;
  // The whole batch is replaced: whatever was collected meanwhile is lost, and the recorder goes
  // back to the one in force when the batch was set aside.
  g_D3D = Aside().back();
  Aside().pop_back();
}
D3DBatchRecorder* D3D_GetRecorder() { return g_D3D.recorder; }

int D3D_BatchKind() { return g_D3D.kind; }
int D3D_BatchCount() { return g_D3D.count; }
int D3D_BatchTexture() { return g_D3D.texture; }
// Points into the shared batch, so the contents change with later vertices. Only the first
// D3D_BatchCount() entries belong to the current primitive.
const VertexNC* D3D_BatchVertices() { return g_D3D.vertices; }
