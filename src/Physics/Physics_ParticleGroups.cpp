// The particle operations of a world that scripts reach: group slots and the
// group under description, group queries, particle data into buffers and the
// drawing of particles with a sprite frame.
#include <cmath>
#include <cstdio>

#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Functions.h"
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

// Carries script requests to the world's particle system, converting between script units and
// simulation units with world->scale and between degrees and radians. A group is made in stages:
// the shared definition is begun, given a shape, then ended, which checks it, creates the group
// and returns a slot number. Later calls name the group by that slot, and looking up a number out
// of range or an emptied slot gives null. Data export and drawing read the system's parallel
// arrays by index and leave the particles unchanged.
PhysicsParticleGroup* Physics_GetParticleGroup(CPhysicsWorld* world, int32_t slot) {
  const auto& slots = world->particles->slots;
  if (slot < 0 || slot >= static_cast<int32_t>(slots.size())) return nullptr;
  return slots[static_cast<size_t>(slot)];
}

// Hands out the world's one definition by reference, so whatever is written through it is what
// Physics_EndParticleGroup reads.
PhysicsParticleGroupDef& Physics_GroupDefinition(CPhysicsWorld* world) { return world->particles->definition; }

// Fills the definition except for its shape: shapeKind, the radius and the vertices are not
// touched here and have to be set before the group is ended.
void Physics_BeginParticleGroup(CPhysicsWorld* world, uint32_t flags, uint32_t groupFlags, int32_t colour,
                                int32_t category, float x, float y, float angle, float vx, float vy,
                                float angularVelocity, float alpha, float strength) {
  PhysicsParticleGroupDef& def = world->particles->definition;
  const float s = world->scale;
  def.flags = flags;
  def.groupFlags = groupFlags;
  def.position.Set(x * s, y * s);
  // The begin angle turns the shape as image_angle turns an instance
  // (counter-clockwise on the screen, whose y axis points down), so it is
  // turned round as an instance's angle is when its body is made. The group's
  // angle reads back in the body's own sense, as phy_rotation does (30 reads
  // back -30, as image_angle 30 reads phy_rotation -30), the sense its
  // angular velocity is given and read in: a positive spin grows it.
  def.angle = angle * -kPhysicsPi / 180.0f;
  def.linearVelocity.Set(vx * s, vy * s);
  def.angularVelocity = angularVelocity * kPhysicsPi / 180.0f;
  // The lowest byte goes first: 0xFF8040 gives 0x40, 0x80 and 0xFF in colour[0] to colour[2].
  const uint32_t c = static_cast<uint32_t>(colour);
  def.colour[0] = static_cast<uint8_t>(c & 0xFF);
  def.colour[1] = static_cast<uint8_t>((c >> 8) & 0xFF);
  def.colour[2] = static_cast<uint8_t>((c >> 16) & 0xFF);
  def.colour[3] = static_cast<uint8_t>(static_cast<int32_t>(alpha * 255.0f));
  def.strength = strength;
  // Lets RecountGroups mark the group dead once its last particle has been removed.
  def.destroyAutomatically = true;
  def.userData = category;
}

// Returns the new group's slot, or -1 with the slots unchanged when the definition cannot be
// filled.
int32_t Physics_EndParticleGroup(CPhysicsWorld* world) {
  PhysicsParticleSystem* p = world->particles;
  PhysicsParticleGroupDef& def = p->definition;
  if (def.shapeKind == 0) {
    Error_Report("physics_particle_group_end() The particle group has no shape", false);
    return -1;
  }
  if (def.shapeKind == 2) {
    // A trial only, since CreateGroup builds the polygon again. It is needed for its own message,
    // because GroupFits answers true for a polygon that cannot be made.
    b2PolygonShape check;
    if (!Physics_SetPolygon(&check, def.vertices, def.vertexCount)) {
      Error_Report("physics_particle_group_end() The particle group's polygon needs 3 to 8 points with an area", false);
      return -1;
    }
  }
  if (!p->GroupFits(def)) {
    char text[160];
    snprintf(text, sizeof text,
             "physics_particle_group_end() The particle group is too large to fill: more than %d particles",
             static_cast<int32_t>(PhysicsParticleSystem::kMaxGroupGridPoints));
    Error_Report(text, false);
    return -1;
  }
  PhysicsParticleGroup* g = p->CreateGroup(def);
  if (g == nullptr) return -1;
  auto& slots = p->slots;
  // The lowest empty slot is taken first, so the number of a deleted or joined group can come to
  // mean a new one.
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == nullptr) {
      slots[i] = g;
      return static_cast<int32_t>(i);
    }
  }
  const size_t n = slots.size();
  // Grows by about half and by at least one even from nothing: 0 becomes 1, 1 becomes 3, 3 becomes
  // 6. Slot n is then the first of the new empty ones.
  const size_t grown = (n * 3 + 3) / 2;
  slots.resize(grown, nullptr);
  slots[n] = g;
  return static_cast<int32_t>(n);
}

// The joined group keeps slot a, and b's slot becomes free. A missing group, or the same group
// twice, changes nothing.
void Physics_JoinParticleGroups(CPhysicsWorld* world, int32_t a, int32_t b) {
  PhysicsParticleGroup* ga = Physics_GetParticleGroup(world, a);
  PhysicsParticleGroup* gb = Physics_GetParticleGroup(world, b);
  if (ga == nullptr || gb == nullptr || ga == gb) return;
  world->particles->JoinGroups(ga, gb);
  world->particles->slots[static_cast<size_t>(b)] = nullptr;
}

// The particles are only marked here and stay in the arrays until the next step compacts them,
// while the slot can be reused at once.
void Physics_DeleteParticleGroup(CPhysicsWorld* world, int32_t slot) {
  PhysicsParticleGroup* g = Physics_GetParticleGroup(world, slot);
  if (g == nullptr) return;
  world->particles->DestroyGroupParticles(g);
  world->particles->slots[static_cast<size_t>(slot)] = nullptr;
}

// A missing group and an unknown query both read 0. Lengths and speeds are turned back into script
// units, but mass and inertia stay in simulation units.
double Physics_ParticleGroupQuery(CPhysicsWorld* world, int32_t slot, int query) {
  PhysicsParticleGroup* g = Physics_GetParticleGroup(world, slot);
  if (g == nullptr) return 0.0;
  const PhysicsParticleSystem* p = world->particles;
  const float s = world->scale;
  switch (query) {
    case 0: return p->GroupMass(g);
    case 1: return p->GroupInertia(g);
    case 2: return p->GroupCentre(g).x / s;
    case 3: return p->GroupCentre(g).y / s;
    case 4: return p->GroupVelocity(g).x / s;
    case 5: return p->GroupVelocity(g).y / s;
    case 6: return p->GroupAngularVelocity(g) * 180.0f / kPhysicsPi;
    // Cases 7 to 9 read the placement stored in the group, which MoveRigidGroups carries along,
    // whereas cases 2 to 6 are worked out from the particles at the moment of the call.
    case 7: return g->position.x / s;
    case 8: return g->position.y / s;
    case 9: return g->angle * 180.0f / kPhysicsPi;
    case 10: return g->groupFlags;
    default: return 0.0;
  }
}

void Physics_WriteParticleData(CPhysicsWorld* world, IBuffer* buffer, uint32_t dataFlags, int32_t first,
                               int32_t end) {
  const PhysicsParticleSystem* p = world->particles;
  const int32_t count = p->Count();
  // The range is half open and is refused whole rather than cut short: with 10 particles, 5 to 10
  // writes five and 5 to 11 writes none.
  if (end > count || end < first || first < 0 || first >= count) return;
  // Kept so that the cursor can be put back after the writing, leaving the data ready to be read
  // from its start.
  const int32_t start = buffer->cursor;
  const float s = world->scale;
  RValue v{};
  // A double holds every 32-bit integer exactly, so flags and user data pass through it without
  // loss.
  auto put = [&](int type, double value) {
    RValue_MakeReal(&v, value);
    buffer->Write(type, &v);
  };
  for (int32_t i = first; i < end; ++i) {
    const size_t si = static_cast<size_t>(i);
    // The chosen fields of one particle are written together in this fixed order, so a mask of 3
    // gives flags, x, y, then the next particle's flags.
    if (dataFlags & 1) put(BUFFER_U32, p->flags[si]);
    if (dataFlags & 2) {
      put(BUFFER_F32, p->position[si].x / s);
      put(BUFFER_F32, p->position[si].y / s);
    }
    if (dataFlags & 4) {
      put(BUFFER_F32, p->velocity[si].x / s);
      put(BUFFER_F32, p->velocity[si].y / s);
    }
    if (dataFlags & 8) {
      const uint32_t c = p->colour[si];
      const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
      // Red and blue change places on the way out: a stored 0xFF0000C8 is written as 0xFFC80000.
      put(BUFFER_U32, a << 24 | r << 16 | g << 8 | b);
    }
    if (dataFlags & 16) put(BUFFER_S32, p->userData[si]);
  }
  buffer->Seek(0, start);
}

void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t spriteIndex,
                           int32_t frame, const PhysicsParticleLook* look) {
  if (!Sprite_Exists(spriteIndex)) return;
  CSprite* sprite = Sprite_Get(spriteIndex);
  if (sprite == nullptr || sprite->frameCount <= 0) return;
  TexturePageEntry* entry = sprite->GetPageEntry(sprite->WrapFrame(frame));
  if (entry == nullptr || !Texture_Exists(entry->texture)) return;
  TexturePage* page = Texture_Get(entry->texture);
  const PhysicsParticleSystem* p = world->particles;
  std::vector<int32_t> passing;
  for (int32_t i = 0; i < p->Count(); ++i) {
    const size_t si = static_cast<size_t>(i);
    // A particle without flags passes whatever the mask, so a mask of 0 draws just the plain ones.
    // Category 0 lets through every category.
    if ((p->flags[si] == 0 || (p->flags[si] & typeMask) != 0) && (category == 0 || p->userData[si] == category))
      passing.push_back(i);
  }
  if (passing.empty()) return;
  if (entry->tgtW == 0) entry->tgtW = 1;
  if (entry->tgtH == 0) entry->tgtH = 1;
  const float u0 = entry->srcX * page->texelW, v0 = entry->srcY * page->texelH;
  const float u1 = (entry->srcX + entry->srcW) * page->texelW, v1 = (entry->srcY + entry->srcH) * page->texelH;
  const float s = world->scale;
  // Corners relative to the particle.
  float cx[4], cy[4];
  uint32_t fixedColour = 0;
  if (look == nullptr) {
    // Places the sprite's origin on the particle: with an origin of 16, tgtX 2 and tgtW 28, the
    // quad runs from -14 to 14.
    const float left = entry->tgtX - static_cast<float>(sprite->xOrigin);
    const float top = entry->tgtY - static_cast<float>(sprite->yOrigin);
    const float right = left + entry->tgtW, bottom = top + entry->tgtH;
    const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    for (int k = 0; k < 4; ++k) cx[k] = xs[k], cy[k] = ys[k];
  } else {
    // The same rectangle scaled about the origin: those numbers with an xscale of 2 give v = 28
    // and d = 56 - 28 = 28, so -28 to 28.
    const float v = (static_cast<float>(sprite->xOrigin) - entry->tgtX) * look->xscale;
    const float w = (static_cast<float>(sprite->yOrigin) - entry->tgtY) * look->yscale;
    const float d = entry->tgtW * look->xscale - v, e = entry->tgtH * look->yscale - w;
    const float xs[4] = {-v, d, d, -v}, ys[4] = {-w, -w, e, e};
    const float c = std::cos(look->angle), sn = std::sin(look->angle);
    for (int k = 0; k < 4; ++k) {
      if (std::fabs(look->angle) < 0.001f) {
        cx[k] = xs[k], cy[k] = ys[k];
      } else {
        // With y pointing down, a positive angle in radians turns the corners counter-clockwise on
        // the screen.
        cx[k] = xs[k] * c + ys[k] * sn;
        cy[k] = ys[k] * c - xs[k] * sn;
      }
    }
    float alpha = std::trunc(look->alpha * 255.0f);
    // The negated test also catches a value that is not a number, which must not reach the integer
    // conversion below.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 255.0f) alpha = 255.0f;
    fixedColour = (static_cast<uint32_t>(look->colour) & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24;
  }
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  // Two triangles over the corners, which run from top left to top right, bottom right and bottom
  // left.
  const int order[6] = {0, 1, 2, 2, 3, 0};
  // Whole quads per batch, as many batches as the particles need.
  const size_t perBatch = static_cast<size_t>(Graphics_GetMaxBatchVerts() / 6);
  for (size_t done = 0; done < passing.size();) {
    const size_t quads = std::min(perBatch, passing.size() - done);
    auto* out = static_cast<VertexTC*>(
        Graphics_AllocVerts(kPrTriangleList, page->texture, kLayoutTextured, static_cast<int>(quads * 6)));
    // Without vertices the remaining particles are left out, while batches already filled stay as
    // they are.
    if (out == nullptr) return;
    for (size_t q = 0; q < quads; ++q) {
      const size_t si = static_cast<size_t>(passing[done + q]);
      const float px = p->position[si].x / s, py = p->position[si].y / s;
      uint32_t colour = fixedColour;
      if (look == nullptr) {
        const uint32_t c = p->colour[si];
        colour = (c & 0xFFFFFF) | (c >> 24) << 24;
      }
      for (int k = 0; k < 6; ++k) {
        VertexTC& vert = out[q * 6 + static_cast<size_t>(k)];
        vert.x = px + cx[order[k]];
        vert.y = py + cy[order[k]];
        vert.z = 0.0f;
        vert.u = us[order[k]];
        vert.v = vs[order[k]];
        vert.colour = colour;
      }
    }
    done += quads;
  }
}
