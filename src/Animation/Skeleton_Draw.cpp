// Drawing posed skeletons into the 2D batch, the outlines of their bounds, and
// the slots under a point.
//
// Every slot in draw order with a region or mesh attachment becomes a triangle
// list on its atlas page's texture, one vertex per triangle index (indices
// are not shared in the batch). Colour = attachment x skeleton x slot x the
// draw colour, alpha likewise with the draw alpha. With skeleton blend modes
// on, each slot's blend mode is set in the source and destination blend states
// (colour and alpha) and the four states are restored afterwards. A shader with
// the "ts_SpineTintBlackColour" uniform receives each slot's dark colour; a
// change of it flushes the batch, so uploads happen only when it changes.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Hold.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Sprite.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Javascript/Instance.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Blend factors (the bm_ constants).
constexpr uint32_t kOne = 2, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9;

// The two triangles of a region's quad. The corners come in order round the outline, so 0-1-2 and
// 2-3-0 share the diagonal from 0 to 2.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

// World vertices of the attachment being drawn, float pairs; grows by powers of two.
float* g_world = nullptr;
// Capacity of g_world in x, y pairs, not in floats.
uint32_t g_worldPairs = 0;

// The shader that g_tintHandle was looked up for. It lasts from one skeleton to the next, so the
// uniform is searched for by name only when the shader changes.
const CShader* g_cachedShader = nullptr;
int g_tintHandle = -1;
float g_lastTint[4] = {0, 0, 0, 0};
// Forces an upload after a shader change, when g_lastTint still holds what was sent to the
// previous shader and cannot be compared with.
bool g_tintDirty = true;

// Scratch space shared by drawing and the hit tests. The pointer holds until a call that needs
// more room, and the contents until the next user writes. Asking for 100 pairs gives a capacity of
// 128 pairs, which is 256 floats or 1024 bytes.
float* WorldBuffer(uint32_t pairs) {
  if (pairs > g_worldPairs) {
    uint32_t capacity = 4;
    while (capacity < pairs) capacity *= 2;
    // The old vertices are dropped, not copied: callers fill the buffer afresh after asking for
    // it.
    MemFree(g_world);
    g_world = static_cast<float*>(
        MemoryManager_AllocAligned(size_t(capacity) * 2 * sizeof(float), 128, __FILE__, __LINE__, true));
    g_worldPairs = capacity;
  }
  return g_world;
}

// Gives one factor pair, which the caller uses for both colour and alpha. Premultiplied pages
// already carry alpha in their colours, so normal and additive take the source as it is instead of
// multiplying by alpha a second time; multiply and screen use the same pair either way.
void BlendPair(int32_t mode, bool premultiplied, uint32_t* src, uint32_t* dst) {
  switch (mode) {
    case kRigBlendNormal:
      *src = premultiplied ? kOne : kSrcAlpha, *dst = kInvSrcAlpha;
      return;
    case kRigBlendAdditive:
      *src = premultiplied ? kOne : kSrcAlpha, *dst = kOne;
      return;
    case kRigBlendMultiply:
      *src = kDestColour, *dst = kInvSrcAlpha;
      return;
    case kRigBlendScreen:
      *src = kOne, *dst = kInvSrcColour;
      return;
    default:
      *src = kSrcAlpha, *dst = kInvSrcAlpha;
  }
}

// Expects 0 to 1 and cuts the fraction off: 1.0 gives 255, 0.5 gives 127. The mask keeps a channel
// from spilling into its neighbours when the four are packed.
uint32_t ColourByte(float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; }

// e x f as the hit tests use it: e.y f.x - e.x f.y.
float HitCross(float ex, float ey, float fx, float fy) { return ey * fx - ex * fy; }

// Inside a convex polygon: every edge sees the point on the same side. The
// side is not fixed: a mirrored skeleton (one scale negative) turns every
// polygon's winding round, so a test for one sign only would find nothing
// under a character facing left.
bool EdgesAllSameSide(const float* p, int n, float px, float py) {
  // Worked on the square (0,0) (2,0) (2,2) (0,2): the point (1,1) gives -2 for all four edges, a
  // hit. The point (3,1) gives -2 for the first edge and +2 for the second, so the loop stops
  // there with a miss.
  bool negative = false, positive = false;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const float c = HitCross(p[2 * j] - p[2 * i], p[2 * j + 1] - p[2 * i + 1], px - p[2 * i], py - p[2 * i + 1]);
    // Zero means the point is on the line through this edge, which counts as outside.
    if (c < 0) negative = true;
    else if (c > 0) positive = true;
    else return false;
    if (negative && positive) return false;
  }
  // A polygon without corners skips the loop and must not count as a hit.
  return n > 0;
}

// The slot must have an attachment, since its kind is read at once; FindSlotsAtPoint checks that
// first. World vertices are worked out here from the bones as they stand, so the skeleton has to
// be posed before the call.
bool AttachmentHit(const RigSlot& slot, float px, float py) {
  const RigAttachment* a = slot.attachment;
  switch (a->kind) {
    case RigAttachmentKind::Region: {
      float corners[8];
      static_cast<const RigRegionAttachment*>(a)->ComputeWorldVertices(*slot.bone, corners, 0, 2);
      return EdgesAllSameSide(corners, 4, px, py);
    }
    case RigAttachmentKind::Mesh: {
      const auto* m = static_cast<const RigMeshAttachment*>(a);
      // worldVerticesLength counts floats while WorldBuffer takes pairs, hence the halving.
      float* w = WorldBuffer(uint32_t(m->worldVerticesLength / 2));
      m->ComputeWorldVertices(slot, 0, m->worldVerticesLength, w, 0, 2);
      // A mesh outline may be concave, which the one-side test cannot judge, so each triangle is
      // tested by itself and one hit is enough.
      for (size_t t = 0; t + 2 < m->triangles.size(); t += 3) {
        const float tri[6] = {w[2 * m->triangles[t]], w[2 * m->triangles[t] + 1], w[2 * m->triangles[t + 1]],
                              w[2 * m->triangles[t + 1] + 1], w[2 * m->triangles[t + 2]],
                              w[2 * m->triangles[t + 2] + 1]};
        if (EdgesAllSameSide(tri, 3, px, py)) return true;
      }
      return false;
    }
    case RigAttachmentKind::BoundingBox: {
      const auto* b = static_cast<const RigBoundingBoxAttachment*>(a);
      float* w = WorldBuffer(uint32_t(b->worldVerticesLength / 2));
      b->ComputeWorldVertices(slot, 0, b->worldVerticesLength, w, 0, 2);
      // Here the whole outline goes through the convex test as a single polygon, unlike the
      // even-odd test of RigBounds.
      return EdgesAllSameSide(w, b->worldVerticesLength / 2, px, py);
    }
    default:
      // Clipping polygons and other kinds show nothing themselves, so they are not hit.
      return false;
  }
}

}  // namespace

// Draws the box round all polygons, then each polygon as a closed outline, in the current draw
// colour and alpha. It uses the bounds as last updated and poses nothing.
void Skeleton_DrawBounds(const RigBounds& bounds) {
  if (bounds.count == 0) return;
  // A shader reads texture coordinates from every vertex: while one is set
  // the lines go into the batch as textured vertices on Draw_Line's texture.
  const bool textured = Shader_Current() != nullptr;
  CGLTexture* texture = textured ? Graphics_WhiteTexture() : nullptr;
  if (textured && texture == nullptr) return;
  // Alpha goes in the top byte; the mask clears whatever g_DrawColour holds there, so the two
  // cannot mix.
  const uint32_t colour = uint32_t(g_DrawAlpha) << 24 | (g_DrawColour & 0xFFFFFFu);
  auto line = [&](float x1, float y1, float x2, float y2) {
    if (!textured) {
      Draw_Line(x1, y1, x2, y2);
      return;
    }
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrLineList, texture, kLayoutTextured, 2));
    if (v == nullptr) return;
    // Both ends use the same texture coordinate, so the whole line samples one spot and keeps an
    // even colour.
    v[0] = VertexTC{0.0f, 0.0f, colour, x1, y1, g_DrawDepth};
    v[1] = VertexTC{0.0f, 0.0f, colour, x2, y2, g_DrawDepth};
  };
  line(bounds.minX, bounds.minY, bounds.minX, bounds.maxY);
  line(bounds.minX, bounds.maxY, bounds.maxX, bounds.maxY);
  line(bounds.maxX, bounds.maxY, bounds.maxX, bounds.minY);
  line(bounds.maxX, bounds.minY, bounds.minX, bounds.minY);
  for (int32_t i = 0; i < bounds.count; ++i) {
    const std::vector<float>& p = bounds.polygons[size_t(i)];
    const size_t n = p.size() / 2;
    if (n < 1) continue;
    for (size_t k = 0; k < n; ++k) {
      // Wraps from the last corner to the first to close the outline: with 4 corners, corner 3
      // joins corner 0.
      const size_t j = (k + 1) % n;
      line(p[2 * k], p[2 * k + 1], p[2 * j], p[2 * j + 1]);
    }
  }
}

// Draws the skeleton as it is posed now, so callers run Update or UpdateByTime first. For each
// slot it sets blending and tint, gets world vertices, clips them if a clip is open, and copies
// the result into the batch.
void CSkeletonSprite::DrawSkeleton(RigSkeleton& skeleton, uint32_t colour, float alpha) {
  constexpr int kStates[4] = {RS_SrcBlend, RS_DestBlend, RS_SrcBlendAlpha, RS_DestBlendAlpha};
  uint32_t kept[4] = {0, 0, 0, 0};
  // Read once, so that saving, setting and restoring the blend states all follow the same answer.
  const bool blendModes = g_SkeletonBlendModes;
  if (blendModes)
    for (int i = 0; i < 4; ++i) kept[i] = RenderStateManager::GetRenderState(kStates[i]);
  const CShader* shader = Shader_Current();
  if (shader != g_cachedShader) {
    g_cachedShader = shader;
    g_tintDirty = true;
    g_tintHandle = shader != nullptr ? Shader_GetUniformIndex(shader, "ts_SpineTintBlackColour") : -1;
  }
  // Red is the lowest byte: 0x0000FF gives dr = 1 and dg = db = 0. The top byte is ignored because
  // alpha comes as its own argument.
  const float dr = float(colour & 0xFF) / 255.0f, dg = float((colour >> 8) & 0xFF) / 255.0f,
              db = float((colour >> 16) & 0xFF) / 255.0f;
  for (RigSlot* slot : skeleton.drawOrder) {
    const RigAttachment* a = slot->attachment;
    if (a == nullptr) continue;
    if (blendModes) {
      uint32_t src, dst;
      BlendPair(slot->data->blendMode, premultiplied, &src, &dst);
      RenderStateManager::SetRenderState(RS_SrcBlend, src);
      RenderStateManager::SetRenderState(RS_SrcBlendAlpha, src);
      RenderStateManager::SetRenderState(RS_DestBlend, dst);
      RenderStateManager::SetRenderState(RS_DestBlendAlpha, dst);
    }
    RigColour ac;
    if (a->kind == RigAttachmentKind::Region) ac = static_cast<const RigRegionAttachment*>(a)->colour;
    if (a->kind == RigAttachmentKind::Mesh) ac = static_cast<const RigMeshAttachment*>(a)->colour;
    if (g_cachedShader != nullptr && g_tintHandle != -1) {
      // A slot without a dark colour sends four zeros, so it does not inherit the tint of the slot
      // before it. With one, the fourth value is the draw alpha, not the dark colour's own.
      float tint[4] = {0, 0, 0, 0};
      if (slot->hasDark) tint[0] = slot->dark.r * dr, tint[1] = slot->dark.g * dg, tint[2] = slot->dark.b * db,
                         tint[3] = alpha;
      if (g_tintDirty || tint[0] != g_lastTint[0] || tint[1] != g_lastTint[1] || tint[2] != g_lastTint[2] ||
          tint[3] != g_lastTint[3]) {
        // Vertices already queued belong to the old tint and must be drawn before the uniform
        // changes.
        Graphics_Flush();
        for (int i = 0; i < 4; ++i) g_lastTint[i] = tint[i];
        Shader_SetUniformFArray(g_tintHandle, 4, tint);
        g_tintDirty = false;
      }
    }
    const float* vertices = nullptr;
    const float* uvs = nullptr;
    const uint16_t* indices = nullptr;
    int indexCount = 0, vertexFloats = 0;
    const RigAtlasPage* page = nullptr;
    switch (a->kind) {
      // Opens the clip for the slots that follow and has nothing to draw. The continue also passes
      // over the ClipEnd at the foot of the loop. The clipper is made at the first need and kept
      // by the sprite for later draws.
      case RigAttachmentKind::Clipping:
        if (clipper == nullptr) clipper = new RigClipper();
        clipper->ClipStart(*slot, static_cast<const RigClippingAttachment*>(a));
        continue;
      case RigAttachmentKind::Mesh: {
        const auto* m = static_cast<const RigMeshAttachment*>(a);
        // Every slot reuses this buffer, which works because its vertices are copied into the
        // batch before the next slot is reached.
        float* w = WorldBuffer(uint32_t(m->worldVerticesLength / 2));
        m->ComputeWorldVertices(*slot, 0, m->worldVerticesLength, w, 0, 2);
        vertices = w, vertexFloats = m->worldVerticesLength;
        uvs = m->uvs.data(), indices = m->triangles.data(), indexCount = int(m->triangles.size());
        page = m->region != nullptr ? m->region->page : nullptr;
        break;
      }
      case RigAttachmentKind::Region: {
        const auto* r = static_cast<const RigRegionAttachment*>(a);
        float* w = WorldBuffer(4);
        r->ComputeWorldVertices(*slot->bone, w, 0, 2);
        vertices = w, vertexFloats = 8;
        uvs = r->uvs, indices = kQuadIndices, indexCount = 6;
        page = r->region != nullptr ? r->region->page : nullptr;
        break;
      }
      // vertexFloats stays 0, so such a slot is neither clipped nor drawn, but still reaches
      // ClipEnd below.
      default:
        break;
    }
    // Clipping can change the number of vertices and triangles, so all the pointers and counts are
    // switched to the clipper's output. A slot cut away entirely ends with zero counts and draws
    // nothing.
    if (clipper != nullptr && clipper->IsClipping() && vertexFloats > 0) {
      clipper->ClipTriangles(vertices, vertexFloats, indices, indexCount, uvs, 2);
      vertices = clipper->clippedVertices.data(), vertexFloats = int(clipper->clippedVertices.size());
      uvs = clipper->clippedUVs.data();
      indices = clipper->clippedTriangles.data(), indexCount = int(clipper->clippedTriangles.size());
    }
    // A page whose id now names another texture (its sprite was deleted) draws nothing.
    const TexturePage* texture = page != nullptr ? Texture_Get(page->textureId) : nullptr;
    if (texture != nullptr && texture->serial == page->textureSerial && texture->inUse && texture->texture != nullptr && vertexFloats > 0 && indexCount > 0) {
      auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture->texture, kLayoutTextured,
                                                           indexCount));
      if (v != nullptr) {
        const RigColour& sc = skeleton.colour;
        const RigColour& lc = slot->colour;
        const uint32_t packed = ColourByte(ac.r * sc.r * lc.r * dr) | ColourByte(ac.g * sc.g * lc.g * dg) << 8 |
                                ColourByte(ac.b * sc.b * lc.b * db) << 16 |
                                ColourByte(ac.a * sc.a * lc.a * alpha) << 24;
        // Spreads the indexed corners into separate vertices: a region's 4 corners become 6, with
        // corners 0 and 2 written twice.
        for (int k = 0; k < indexCount; ++k) {
          const int i = indices[k];
          v[k] = VertexTC{uvs[2 * i], uvs[2 * i + 1], packed, vertices[2 * i], vertices[2 * i + 1], g_DrawDepth};
        }
      }
    }
    // Comes after the slot's own triangles, so the end slot of a clip is itself still clipped.
    if (clipper != nullptr) clipper->ClipEnd(*slot);
  }
  // Closes a clip whose end slot was not reached; otherwise it would carry over to the next
  // skeleton drawn with this sprite's clipper.
  if (clipper != nullptr) clipper->ClipEnd();
  if (blendModes)
    for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(kStates[i], kept[i]);
}

void CSkeletonSprite::Draw(uint32_t colour, float frame, float x, float y, float xs, float ys, float angle,
                           float alpha) {
  g_RigYDown = true;
  SkeletonHold<CSkeletonSprite> holdSprite(this);
  CInstance* instance = CurrentSkeletonInstance;
  CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
  // The instance's own skeleton stands for this sprite only when it was made
  // from it: an instance drawing another skeleton sprite (draw_sprite in its
  // Draw event) draws that sprite.
  if (own == nullptr || (own->data != nullptr && own->data != data)) {
    // With no instance passed, DrawFrame builds a temporary skeleton, so the drawing instance's
    // own animation and skin stay as they are.
    DrawFrame(nullptr, nullptr, colour, nullptr, frame, x, y, xs, ys, angle, alpha);
    return;
  }
  if (own->skeleton == nullptr) return;
  SkeletonHold<CSkeletonInstance> holdOwn(own);
  own->Update(instance, nullptr, frame, x, y, xs, ys, angle);
  // Checked again because posing for an instance runs its animation events, after which the
  // earlier check may no longer hold.
  if (own->skeleton == nullptr) return;
  DrawSkeleton(*own->skeleton, colour, alpha);
  if (own->drawCollision) Skeleton_DrawBounds(*own->bounds);
}

// Poses and draws the instance's skeleton when it has one, otherwise a temporary one made from
// this sprite. An animation or skin set here on an instance's skeleton stays set after the draw.
void CSkeletonSprite::DrawFrame(const char* animation, const char* skin, uint32_t colour, CInstance* instance,
                                float frame, float x, float y, float xs, float ys, float angle, float alpha) {
  g_RigYDown = true;
  SkeletonHold<CSkeletonSprite> holdSprite(this);
  CSkeletonInstance* own = instance != nullptr ? instance->skeleton : nullptr;
  std::unique_ptr<CSkeletonInstance> temporary;
  if (own == nullptr) {
    temporary = std::make_unique<CSkeletonInstance>(this);
    own = temporary.get();
  }
  // Only an instance's skeleton needs the hold; the temporary belongs to this function and lives
  // until it returns.
  SkeletonHold<CSkeletonInstance> holdOwn(temporary == nullptr ? own : nullptr);
  if (own->skeleton == nullptr) return;
  if (animation != nullptr) {
    // Skipped when track 0 already has this animation, so drawing with the same name every frame
    // does not set it anew.
    if (own->GetAnimationName(0) != animation) own->SetAnimationOnTrack(animation, 0);
  } else {
    own->SetAnimation(nullptr);
  }
  if (skin == nullptr || own->GetSkinName() != skin) own->SetSkin(skin);
  own->Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  DrawSkeleton(*own->skeleton, colour, alpha);
}

// Like DrawFrame without an instance, but the pose is chosen by a time instead of a frame.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, uint32_t colour, float time, float x,
                               float y, float xs, float ys, float angle, float alpha) {
  g_RigYDown = true;
  SkeletonHold<CSkeletonSprite> holdSprite(this);
  CSkeletonInstance temporary(this);
  if (temporary.skeleton == nullptr) return;
  temporary.SetAnimation(animation);
  temporary.SetSkin(skin);
  temporary.UpdateByTime(time, x, y, xs, ys, angle);
  DrawSkeleton(*temporary.skeleton, colour, alpha);
}

// Draws a copy of the source with another animation and skin, leaving the source itself unchanged.
void CSkeletonSprite::DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin,
                                   uint32_t colour, float frame, float x, float y, float xs, float ys, float angle,
                                   float alpha) {
  g_RigYDown = true;
  if (source == nullptr || source->skeleton == nullptr) return;
  SkeletonHold<CSkeletonSprite> holdSprite(this);
  SkeletonHold<CSkeletonInstance> holdSource(source);
  CSkeletonInstance temporary;
  temporary.CopyFrom(*source);
  temporary.SetAnimation(animation);
  temporary.SetSkin(skin);
  temporary.Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  // Setting the skin put the copy's slots in their setup pose: each takes
  // back the source slot's current attachment by name, from the skins first,
  // then from the created attachments.
  for (const RigSlot& from : source->skeleton->slots) {
    // Matched by name, because the copy has slots of its own and the source's pointers do not lead
    // to them.
    RigSlot* to = temporary.skeleton->FindSlot(from.data->name);
    if (to == nullptr) continue;
    // An empty slot is copied as empty, so a part hidden on the source stays hidden here.
    // Attachments can be set after the pose because DrawSkeleton works out their vertices from the
    // posed bones.
    if (from.attachment == nullptr)
      to->attachment = nullptr;
    else
      temporary.SetAttachment(from.data->name.c_str(), from.attachment->name.c_str(), false);
  }
  DrawSkeleton(*temporary.skeleton, colour, alpha);
}

// Poses a temporary skeleton only to outline its bounds; no slot is drawn.
void CSkeletonSprite::DrawCollision(const char* animation, CSprite* rateSprite, float frame, float x, float y,
                                    float xs, float ys, float angle) {
  g_RigYDown = true;
  SkeletonHold<CSkeletonSprite> holdSprite(this);
  CSkeletonInstance temporary(this);
  if (temporary.skeleton == nullptr) return;
  temporary.SetAnimation(animation);
  temporary.Update(nullptr, rateSprite, frame, x, y, xs, ys, angle);
  Skeleton_DrawBounds(*temporary.bounds);
}

void CSkeletonSprite::FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, int32_t list,
                                       float frame, float x, float y, float xs, float ys, float angle, float px,
                                       float py) {
  CDS_List* l = DSList_Get(list);
  if (l == nullptr) return;
  // Emptied before the skeleton is looked at, so an early return below leaves an empty list, not
  // old results.
  l->Clear();
  g_RigYDown = true;
  SkeletonHold<CSkeletonSprite> holdSprite(this);
  CSkeletonInstance* own = instance != nullptr ? instance->skeleton : nullptr;
  SkeletonHold<CSkeletonInstance> holdOwn(own);
  std::unique_ptr<CSkeletonInstance> temporary;
  if (own != nullptr) {
    // Null keeps the instance's current animation, and likewise its skin, whereas DrawFrame passes
    // a null on. Names given here stay set on the instance afterwards.
    if (animation != nullptr) own->SetAnimationOnTrack(animation, 0);
    if (skin != nullptr) own->SetSkin(skin);
  } else {
    temporary = std::make_unique<CSkeletonInstance>(this);
    own = temporary.get();
    own->SetAnimation(animation);
    own->SetSkin(skin);
  }
  if (own->skeleton == nullptr) return;
  own->Update(instance, nullptr, frame, x, y, xs, ys, angle);
  if (own->skeleton == nullptr) return;
  // Points at the names inside the slot data instead of copying them; they are only needed until
  // the list is filled.
  std::vector<const std::string*> hits;
  for (const RigSlot* slot : own->skeleton->drawOrder)
    if (slot->attachment != nullptr && AttachmentHit(*slot, px, py)) hits.push_back(&slot->data->name);
  // Later slots are drawn over earlier ones, so going backwards lists the topmost first: hits on
  // body, arm, hand in draw order are listed as hand, arm, body.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    RValue v;
    RValue_InitString(&v, (*it)->c_str());
    l->Add(&v);
    RValue_Free(&v);
  }
}
