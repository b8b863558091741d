// The physics world's own particle system (see Physics_Particles.h).
#include "Physics/Physics_Particles.h"

#include <algorithm>
#include <cmath>

#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"
#include <box2d/b2_distance.h>

namespace {

// Share of the overlap of two particles undone per step, and of the speed
// at which a touching pair closes taken away at damping 1.
constexpr float kRepulsion = 0.5f;
constexpr float kPairDamping = 1.0f;

// Tests the particle's centre alone, without its radius. Edge and chain shapes contain no points,
// so they match nothing.
bool Inside(const b2Shape& shape, const b2Transform& xf, const b2Vec2& p) { return shape.TestPoint(xf, p); }

}  // namespace

// Adds one entry to every parallel array, which must keep equal lengths because one index names
// one particle in all of them. The particle starts outside any group. Returns its index, or -1
// when a maxCount above 0 is reached; the index holds until Compact or JoinGroups moves particles.
int32_t PhysicsParticleSystem::Create(uint32_t f, b2Vec2 p, b2Vec2 v, uint32_t c, int32_t user) {
  if (maxCount > 0 && Count() >= maxCount) return -1;
  flags.push_back(f);  // a zombie flag given at creation removes it at the next step
  position.push_back(p);
  velocity.push_back(v);
  colour.push_back(c);
  userData.push_back(user);
  group.push_back(-1);
  return Count() - 1;
}

// Only marks the particle, so indices stay valid for a caller in the middle of a loop. Compact
// takes it out at the start of the next step.
void PhysicsParticleSystem::Destroy(int32_t index) {
  if (index >= 0 && index < Count()) flags[static_cast<size_t>(index)] |= kParticleZombie;
}

int32_t PhysicsParticleSystem::DestroyInShape(const b2Shape& shape, const b2Transform& xf) {
  int32_t destroyed = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (Inside(shape, xf, position[static_cast<size_t>(i)])) {
      Destroy(i);
      ++destroyed;
    }
  }
  return destroyed;
}

namespace {

// The grid a group's shape is filled from: its first row and column and how
// many of each, counted in double precision so that a shape too large for
// single-precision steps still gives a true count.
struct GroupGrid {
  float x0 = 0.0f, y0 = 0.0f;
  double columns = 0.0, rows = 0.0;
};

// Measures the shape unturned at the origin and starts the grid on a multiple of the stride at or
// below its lower edge. A box from -1 to 1 with stride 0.75 starts at -1.5 and has ceil(2.5 /
// 0.75) = 4 columns.
GroupGrid GridOver(const b2Shape& shape, float stride) {
  b2AABB box;
  shape.ComputeAABB(&box, b2Transform(b2Vec2_zero, b2Rot(0.0f)), 0);
  GroupGrid g;
  g.x0 = std::floor(box.lowerBound.x / stride) * stride;
  g.y0 = std::floor(box.lowerBound.y / stride) * stride;
  g.columns = std::ceil((double(box.upperBound.x) - double(g.x0)) / double(stride));
  g.rows = std::ceil((double(box.upperBound.y) - double(g.y0)) / double(stride));
  return g;
}

// Null when the definition has no shape that can hold particles.
const b2Shape* GroupShape(const PhysicsParticleGroupDef& def, b2CircleShape* circle, b2PolygonShape* polygon) {
  // The shape is built in the caller's own objects, so the returned pointer is good only as long
  // as those live.
  if (def.shapeKind == 1) {
    circle->m_radius = def.radius;
    return circle;
  }
  if (def.shapeKind == 2 && Physics_SetPolygon(polygon, def.vertices, def.vertexCount)) return polygon;
  return nullptr;
}

}  // namespace

// Counts the grid points of the bounding box, not the particles that will lie inside the shape, so
// it can be asked before anything is made. A definition without a usable shape passes, as
// CreateGroup turns that away itself.
bool PhysicsParticleSystem::GroupFits(const PhysicsParticleGroupDef& def) const {
  b2CircleShape circle;
  b2PolygonShape polygon;
  const b2Shape* shape = GroupShape(def, &circle, &polygon);
  if (shape == nullptr) return true;
  // The stride must match the one in CreateGroup, or the limit would be checked against a
  // different grid.
  const GroupGrid g = GridOver(*shape, 0.75f * Diameter());
  // Written so that a count that is not a number does not fit either.
  return (g.columns + 1.0) * (g.rows + 1.0) <= kMaxGroupGridPoints;
}

// Fills the shape with particles on a grid and records them as one unbroken run from first.
// Returns null for an unusable or oversized shape; otherwise the system owns the group and the
// caller gets a plain pointer to it. The group can end up with no particles, when the system is
// full or no grid point falls inside.
PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def) {
  b2CircleShape circle;
  b2PolygonShape polygon;
  const b2Shape* shape = GroupShape(def, &circle, &polygon);
  if (shape == nullptr || !GroupFits(def)) return nullptr;
  auto g = std::make_unique<PhysicsParticleGroup>();
  g->groupFlags = def.groupFlags;
  g->strength = def.strength;
  g->position = def.position;
  g->angle = def.angle;
  g->destroyAutomatically = def.destroyAutomatically;
  // Particles refer to their group by this index, so it must equal the place where the group is
  // pushed below.
  const int32_t index = static_cast<int32_t>(groups.size());
  const b2Transform xf(def.position, b2Rot(def.angle));
  const float stride = 0.75f * Diameter();
  const GroupGrid grid = GridOver(*shape, stride);
  b2AABB box;
  shape->ComputeAABB(&box, b2Transform(b2Vec2_zero, b2Rot(0.0f)), 0);
  // Packs colour[0] into the lowest byte and colour[3] into the highest: 64, 128, 255, 127 gives
  // 0x7FFF8040.
  const uint32_t colourWord = static_cast<uint32_t>(def.colour[0]) | static_cast<uint32_t>(def.colour[1]) << 8 |
                              static_cast<uint32_t>(def.colour[2]) << 16 | static_cast<uint32_t>(def.colour[3]) << 24;
  g->first = Count();
  const b2Transform identity(b2Vec2_zero, b2Rot(0.0f));
  // The counts bound the loops where a step is lost in a coordinate's rounding.
  bool full = false;
  float y = grid.y0;
  for (double row = 0; row <= grid.rows && y < box.upperBound.y && !full; ++row, y += stride) {
    float x = grid.x0;
    for (double column = 0; column <= grid.columns && x < box.upperBound.x; ++column, x += stride) {
      const b2Vec2 local(x, y);
      // The test is made in the shape's own space, before turning, so the group's angle does not
      // change which grid points are filled.
      if (!shape->TestPoint(identity, local)) continue;
      const b2Vec2 p = b2Mul(xf, local);
      // Adds the spin about the group's position: at 2 radians per second, a particle at offset
      // (1, 0) gets an extra (0, 2).
      const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
      // Reaching the particle limit is not a failure: the group keeps the particles made so far.
      if (Create(def.flags, p, v, colourWord, def.userData) < 0) {
        full = true;
        break;
      }
      // Replaces the -1 that Create has just appended for this particle.
      group.back() = index;
    }
  }
  g->count = Count() - g->first;
  groups.push_back(std::move(g));
  PhysicsParticleGroup* made = groups.back().get();
  if ((def.flags & (kParticleSpring | kParticleElastic)) != 0) {
    std::vector<int32_t> members;
    for (int32_t i = made->first; i < made->first + made->count; ++i) members.push_back(i);
    Connect(members, nullptr);
  }
  return made;
}

// Rebuilds each group's run from the particles' group indices. This describes the members
// correctly only while they lie next to each other. Emptied groups are marked dead but stay in the
// list, so the indices of the others still hold.
void PhysicsParticleSystem::RecountGroups() {
  for (auto& g : groups) {
    g->first = 0;
    g->count = 0;
  }
  // Going from last to first leaves the lowest member index in first.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const int32_t gi = group[static_cast<size_t>(i)];
    if (gi < 0) continue;
    PhysicsParticleGroup* g = groups[static_cast<size_t>(gi)].get();
    g->first = i;
    ++g->count;
  }
  for (auto& g : groups)
    if (g->alive && g->count == 0 && g->destroyAutomatically) g->alive = false;
}

// Removes marked particles and closes the gaps without changing the order of the rest, which keeps
// each group's run unbroken. Indices held from before are no longer valid afterwards.
void PhysicsParticleSystem::Compact() {
  size_t out = 0;
  const size_t n = flags.size();
  bool any = false;
  // Looks for a marked particle first, so a step without removals skips the copying and remapping.
  for (size_t i = 0; i < n; ++i) any = any || (flags[i] & kParticleZombie) != 0;
  if (!any) return;
  // Maps old indices to new ones, with -1 for a removed particle: losing the middle one of three
  // gives 0, -1, 1.
  std::vector<int32_t> newIndex(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if ((flags[i] & kParticleZombie) != 0) continue;
    newIndex[i] = static_cast<int32_t>(out);
    // Copying in place works because out is never ahead of i, so no unread entry is overwritten.
    flags[out] = flags[i];
    position[out] = position[i];
    velocity[out] = velocity[i];
    colour[out] = colour[i];
    userData[out] = userData[i];
    group[out] = group[i];
    ++out;
  }
  flags.resize(out);
  position.resize(out);
  velocity.resize(out);
  colour.resize(out);
  userData.resize(out);
  group.resize(out);
  RemapConnections(newIndex);
  RecountGroups();
}

// Moves b's particles into a, which keeps its own position and angle. Group b stays in the list,
// dead and empty. Nothing happens unless both belong to this system.
void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b) {
  if (a == b) return;
  int32_t ia = -1, ib = -1;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].get() == a) ia = static_cast<int32_t>(i);
    if (groups[i].get() == b) ib = static_cast<int32_t>(i);
  }
  if (ia < 0 || ib < 0) return;
  // Reorder so that b's particles follow a's, keeping every group contiguous.
  // A group emptied by deletions has no last particle to follow: b's then
  // go to the end, so that every particle still appears exactly once.
  std::vector<size_t> order;
  order.reserve(flags.size());
  bool placedB = false;
  auto placeB = [&] {
    for (size_t j = 0; j < flags.size(); ++j)
      if (group[j] == ib) order.push_back(j);
    placedB = true;
  };
  for (size_t i = 0; i < flags.size(); ++i) {
    // Particles of b are skipped where they stand and added by placeB. With particles a, a, c, b
    // the order becomes 0, 1, 3, 2.
    if (group[i] == ib) continue;
    order.push_back(i);
    // This is true once only because a's particles lie together; a broken run would place b's
    // particles more than once.
    const bool lastOfA = group[i] == ia && (i + 1 == flags.size() || group[i + 1] != ia);
    if (lastOfA) placeB();
  }
  if (!placedB) placeB();
  auto permute = [&order](auto& v) {
    // Reads from a copy, since an entry may be needed after its place has been written.
    auto copy = v;
    for (size_t k = 0; k < order.size(); ++k) v[k] = copy[order[k]];
  };
  // Which particles came from b (by old index), and where each particle went.
  std::vector<uint8_t> fromB(flags.size());
  // Has to be noted before the relabelling below, after which b's particles can no longer be told
  // from a's.
  for (size_t i = 0; i < flags.size(); ++i) fromB[i] = group[i] == ib ? 1 : 0;
  std::vector<int32_t> newIndex(flags.size());
  // The inverse of order: where order says which old particle fills a place, this says which place
  // an old particle went to.
  for (size_t k = 0; k < order.size(); ++k) newIndex[order[k]] = static_cast<int32_t>(k);
  permute(fromB);
  permute(flags);
  permute(position);
  permute(velocity);
  permute(colour);
  permute(userData);
  for (int32_t& gi : group)
    if (gi == ib) gi = ia;
  permute(group);
  RemapConnections(newIndex);
  // The joined group has the flags of both and the lower strength, so 1.0 joined with 0.5 gives
  // 0.5.
  a->groupFlags |= b->groupFlags;
  a->strength = std::min(a->strength, b->strength);
  // Set directly, because RecountGroups marks an empty group dead only if it is destroyed
  // automatically.
  b->alive = false;
  RecountGroups();
  // Springs and triangles across the seam where the two groups touch.
  std::vector<int32_t> members;
  std::vector<uint8_t> side;
  for (int32_t i = a->first; i < a->first + a->count; ++i) {
    members.push_back(i);
    side.push_back(fromB[static_cast<size_t>(i)]);
  }
  Connect(members, &side);
}

void PhysicsParticleSystem::DestroyGroupParticles(PhysicsParticleGroup* g) {
  for (int32_t i = g->first; i < g->first + g->count; ++i) Destroy(i);
}

// The plain mean serves as centre of mass because the particles weigh the same. An empty group
// gives (0, 0) instead of dividing by zero.
b2Vec2 PhysicsParticleSystem::GroupCentre(const PhysicsParticleGroup* g) const {
  b2Vec2 sum(0.0f, 0.0f);
  if (g->count == 0) return sum;
  for (int32_t i = g->first; i < g->first + g->count; ++i) sum += position[static_cast<size_t>(i)];
  return (1.0f / static_cast<float>(g->count)) * sum;
}

b2Vec2 PhysicsParticleSystem::GroupVelocity(const PhysicsParticleGroup* g) const {
  b2Vec2 sum(0.0f, 0.0f);
  if (g->count == 0) return sum;
  for (int32_t i = g->first; i < g->first + g->count; ++i) sum += velocity[static_cast<size_t>(i)];
  return (1.0f / static_cast<float>(g->count)) * sum;
}

// Sums mass times squared distance from the centre, taking particles as points: two of them 2
// apart give twice the particle mass.
float PhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup* g) const {
  const b2Vec2 c = GroupCentre(g);
  float sum = 0.0f;
  for (int32_t i = g->first; i < g->first + g->count; ++i) sum += (position[static_cast<size_t>(i)] - c).LengthSquared();
  return ParticleMass() * sum;
}

// Divides angular momentum about the centre by inertia; the mass is left out of both as it
// cancels. Particles at x = -1 and 1 with y speeds -3 and 3 give 6 / 2 = 3. A single particle has
// no inertia and gives 0.
float PhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup* g) const {
  const b2Vec2 c = GroupCentre(g), v = GroupVelocity(g);
  float momentum = 0.0f, inertia = 0.0f;
  for (int32_t i = g->first; i < g->first + g->count; ++i) {
    const b2Vec2 r = position[static_cast<size_t>(i)] - c;
    momentum += b2Cross(r, velocity[static_cast<size_t>(i)] - v);
    inertia += r.LengthSquared();
  }
  return inertia > 0.0f ? momentum / inertia : 0.0f;
}

// Sorts the particles into hashed square cells, each bucket a chain linked through next_ and ended
// by -1. The bucket count is a power of two of at least twice the particle count, so 5 particles
// give 16 and size - 1 serves as a mask. Searching must use the same mask, hence the return value.
uint32_t PhysicsParticleSystem::BuildGrid(float cell) {
  const int32_t n = Count();
  uint32_t size = 1;
  while (size < static_cast<uint32_t>(2 * n)) size <<= 1;
  cellHead_.assign(size, -1);
  next_.assign(static_cast<size_t>(n), -1);
  cellX_.resize(static_cast<size_t>(n));
  cellY_.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const size_t si = static_cast<size_t>(i);
    // Rounds down rather than towards zero, so -0.5 and 0.5 cells fall into different cells
    // instead of both into 0.
    cellX_[si] = static_cast<int32_t>(std::floor(position[si].x / cell));
    cellY_[si] = static_cast<int32_t>(std::floor(position[si].y / cell));
    const uint32_t h = CellHash(cellX_[si], cellY_[si], size - 1);
    next_[si] = cellHead_[h];
    cellHead_[h] = i;
  }
  return size;
}

// Pushes overlapping particles apart pair by pair, later pairs seeing what earlier ones moved.
// Cells are one diameter wide, so at the time the grid is built a touching pair lies in the same
// or neighbouring cells.
void PhysicsParticleSystem::Repel(float dt) {
  const int32_t n = Count();
  if (n < 2) return;
  const float d = Diameter();
  const uint32_t size = BuildGrid(d);
  const std::vector<int32_t>& cx = cellX_;
  const std::vector<int32_t>& cy = cellY_;
  // A share above 1 would turn closing particles back instead of stopping them.
  const float damp = std::min(std::max(damping, 0.0f), 1.0f);
  for (int32_t i = 0; i < n; ++i) {
    const size_t si = static_cast<size_t>(i);
    for (int32_t oy = -1; oy <= 1; ++oy) {
      for (int32_t ox = -1; ox <= 1; ++ox) {
        const int32_t x = cx[si] + ox, y = cy[si] + oy;
        for (int32_t j = cellHead_[CellHash(x, y, size - 1)]; j >= 0; j = next_[static_cast<size_t>(j)]) {
          const size_t sj = static_cast<size_t>(j);
          // Takes each pair once and skips the particle itself. Comparing the cells drops
          // strangers from the same bucket, and keeps a pair from being handled twice when two
          // neighbouring cells share one.
          if (j <= i || cx[sj] != x || cy[sj] != y) continue;
          // Particles of one rigid group keep their shape by themselves.
          if (group[si] >= 0 && group[si] == group[sj] &&
              (groups[static_cast<size_t>(group[si])]->groupFlags & kGroupRigid) != 0)
            continue;
          const b2Vec2 delta = position[sj] - position[si];
          const float distance = delta.Length();
          if (distance >= d) continue;
          // Springs and triangles of a group set its particles' spacing
          // themselves: they are pushed apart only nearer than that.
          const uint32_t both = flags[si] | flags[sj];
          // Surface tension places its particles itself, after the move.
          if ((both & kParticleTensile) != 0) continue;
          const bool sameGroup = group[si] >= 0 && group[si] == group[sj];
          // This matches the spacing at which CreateGroup lays particles out: with a diameter of
          // 2, neighbours start 1.5 apart and a full-diameter target would work against their
          // springs.
          const float target = sameGroup && (both & (kParticleSpring | kParticleElastic)) != 0 ? 0.75f * d : d;
          if (distance >= target) continue;
          // Powder grains, and particles of a solid group against those of
          // another, do not overlap at all.
          const bool hard = HardPair(si, sj);
          // Particles in the same place have no direction between them, so a fixed one stands in
          // and avoids a division by zero.
          const b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * delta : b2Vec2(0.0f, 1.0f);
          // Undo part of the overlap by moving both apart, and take away
          // part of the speed at which they close.
          const b2Vec2 apart = (0.5f * (hard ? 1.0f : kRepulsion) * (target - distance)) * normal;
          const float approach = b2Dot(velocity[sj] - velocity[si], normal);
          // Half goes to each side: at full damping an approach of -4 changes both by 2, which
          // ends the closing.
          const b2Vec2 slow = approach < 0.0f ? (0.5f * kPairDamping * damp * approach) * normal : b2Vec2_zero;
          const bool wallI = (flags[si] & kParticleWall) != 0, wallJ = (flags[sj] & kParticleWall) != 0;
          // A wall particle is not moved, so the other takes both shares. At distance 0.6 with
          // target 1, a soft pair moves 0.1 each, or 0.2 for one against a wall.
          if (!wallI) {
            position[si] -= wallJ ? 2.0f * apart : apart;
            velocity[si] += wallJ ? 2.0f * slow : slow;
          }
          if (!wallJ) {
            position[sj] += wallI ? 2.0f * apart : apart;
            velocity[sj] -= wallI ? 2.0f * slow : slow;
          }
        }
      }
    }
  }
  (void)dt;
}

// Keeps particles one radius away from solid fixtures, judging by where they will be after this
// step. One query over the whole system gathers the fixtures, then each is tested against the
// particles near it, and dynamic bodies get the opposite push.
void PhysicsParticleSystem::PushOutOfFixtures(CPhysicsWorld* world, float dt) {
  const int32_t n = Count();
  if (n == 0) return;
  const float r = radius;
  b2AABB all;
  all.lowerBound = all.upperBound = position[0];
  for (int32_t i = 0; i < n; ++i) {
    // Covers both the present and the coming position, so fixtures that a particle is about to
    // reach are found as well.
    const b2Vec2 p = position[static_cast<size_t>(i)] + dt * velocity[static_cast<size_t>(i)];
    all.lowerBound = b2Min(all.lowerBound, b2Min(p, position[static_cast<size_t>(i)]));
    all.upperBound = b2Max(all.upperBound, b2Max(p, position[static_cast<size_t>(i)]));
  }
  all.lowerBound -= b2Vec2(r, r);
  all.upperBound += b2Vec2(r, r);
  struct Collect : b2QueryCallback {
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* f) override {
      if (!f->IsSensor()) found.push_back(f);
      // Returning true keeps the query going; false would end it at the first fixture.
      return true;
    }
  } collect;
  world->world->QueryAABB(&collect, all);
  if (collect.found.empty()) return;
  const float mass = ParticleMass();
  for (b2Fixture* fixture : collect.found) {
    b2AABB box = fixture->GetAABB(0);
    for (int32_t child = 1; child < fixture->GetShape()->GetChildCount(); ++child) box.Combine(fixture->GetAABB(child));
    box.lowerBound -= b2Vec2(r, r);
    box.upperBound += b2Vec2(r, r);
    b2Body* body = fixture->GetBody();
    const b2Transform& xf = body->GetTransform();
    const b2Shape* shape = fixture->GetShape();
    for (int32_t i = 0; i < n; ++i) {
      const size_t si = static_cast<size_t>(i);
      if ((flags[si] & kParticleWall) != 0) continue;
      const b2Vec2 next = position[si] + dt * velocity[si];
      if (next.x < box.lowerBound.x || next.y < box.lowerBound.y || next.x > box.upperBound.x ||
          next.y > box.upperBound.y)
        continue;
      // The nearest point of the fixture to where the particle is going.
      float distance = b2_maxFloat;
      b2Vec2 normal(0.0f, -1.0f);
      for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
        b2DistanceInput input;
        input.proxyA.Set(shape, child);
        b2CircleShape point;
        // A bare point, as the particle's radius comes in later through the comparison with r.
        point.m_radius = 0.0f;
        input.proxyB.Set(&point, 0);
        input.transformA = xf;
        input.transformB = b2Transform(next, b2Rot(0.0f));
        // Measures from the fixture's rounded surface. The result is 0 when the point is inside,
        // which gives no direction, so the branches below work out depth and normal themselves.
        input.useRadii = true;
        b2SimplexCache cache;
        cache.count = 0;
        b2DistanceOutput output;
        b2Distance(&output, &cache, &input);
        float d = output.distance;
        b2Vec2 nrm = output.pointB - output.pointA;
        if (d > b2_epsilon) {
          nrm *= 1.0f / nrm.Length();
        } else if (shape->GetType() == b2Shape::e_polygon) {
          // Inside a polygon: out through the nearest face.
          const auto* polygon = static_cast<const b2PolygonShape*>(shape);
          const b2Vec2 local = b2MulT(xf, next);
          // Inside, the largest signed distance belongs to the nearest face: in a square of
          // half-width 1, the point (0.8, 0) gives -0.2 for the right face and -1.8 for the left.
          float best = -b2_maxFloat;
          for (int32_t k = 0; k < polygon->m_count; ++k) {
            const float s = b2Dot(polygon->m_normals[k], local - polygon->m_vertices[k]);
            if (s > best) {
              best = s;
              nrm = b2Mul(xf.q, polygon->m_normals[k]);
            }
          }
          d = best - polygon->m_radius;
        } else if (shape->GetType() == b2Shape::e_circle) {
          const b2Vec2 centre = b2Mul(xf, static_cast<const b2CircleShape*>(shape)->m_p);
          nrm = next - centre;
          const float len = nrm.Length();
          nrm = len > b2_epsilon ? (1.0f / len) * nrm : b2Vec2(0.0f, -1.0f);
          d = len - shape->m_radius;
        }
        // Of a shape with several children, the nearest or most deeply entered one decides.
        if (d < distance) {
          distance = d;
          normal = nrm;
        }
      }
      if (distance >= r) continue;
      // Move the particle's next position out to one radius and take away its
      // speed into the fixture (relative to the body's own motion there).
      const b2Vec2 bodyVelocity = body->GetLinearVelocityFromWorldPoint(next);
      const b2Vec2 relative = velocity[si] - bodyVelocity;
      const float into = b2Dot(relative, normal);
      // A negative distance adds to the move: a radius of 0.5 at distance -0.2 shifts the particle
      // by 0.7.
      position[si] += (r - distance) * normal;
      // The fixture's friction slows the particle's sliding along it.
      const b2Vec2 along = relative - b2Dot(relative, normal) * normal;
      // Friction is held between 0 and 1, so it can stop the sliding but not reverse it; 0.2 takes
      // away a fifth for this contact.
      b2Vec2 change = (-std::min(std::max(fixture->GetFriction(), 0.0f), 1.0f)) * along;
      // Speed away from the fixture is left alone, so a particle already leaving is not held back.
      if (into < 0.0f) change -= into * normal;
      velocity[si] += change;
      // The body takes the opposite of the particle's momentum change at the same point, and is
      // woken if asleep.
      if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(-mass * change, next, true);
    }
  }
}

// Replaces the separate motions of a rigid group's particles by the group's mean velocity and
// spin. Contacts handled earlier in the step therefore act on the group as a whole while its shape
// is kept.
void PhysicsParticleSystem::MoveRigidGroups(float dt) {
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    PhysicsParticleGroup* g = groups[gi].get();
    if (!g->alive || g->count == 0 || (g->groupFlags & kGroupRigid) == 0) continue;
    const b2Vec2 c = GroupCentre(g), v = GroupVelocity(g);
    const float w = GroupAngularVelocity(g);
    const b2Rot turn(w * dt);
    const b2Vec2 moved = c + dt * v;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
      const size_t si = static_cast<size_t>(i);
      const b2Vec2 p = moved + b2Mul(turn, position[si] - c);
      // Gives the particle the velocity that the turning group has at that point, so the next
      // step's averages find the same motion again.
      velocity[si] = v + b2Cross(w, p - moved);
      // The step's integration adds dt x velocity: start it from where the
      // rigid motion ends less that.
      position[si] = p - dt * velocity[si];
    }
    // The stored position need not be the centre of the particles, so it is turned about that
    // centre as they are.
    g->position = moved + b2Mul(turn, g->position - c);
    g->angle += w * dt;
  }
}

// Advances the system by one step: removals, gravity, flag behaviours, contacts, then the move.
// The order matters, since the phases before the move adjust the velocities and positions that it
// uses. Marked particles are removed even when dt is 0.
void PhysicsParticleSystem::Step(CPhysicsWorld* world, float dt) {
  Compact();
  if (Count() == 0 || dt <= 0.0f) return;
  const b2Vec2 gravity = dt * gravityScale * world->world->GetGravity();
  for (int32_t i = 0; i < Count(); ++i)
    if ((flags[static_cast<size_t>(i)] & kParticleWall) == 0) velocity[static_cast<size_t>(i)] += gravity;
  // The behaviours of the particle flags and solid groups.
  uint32_t present = 0;
  // Gathers the flags in use, so a behaviour that no particle asks for costs nothing further.
  for (uint32_t f : flags) present |= f;
  bool solid = false;
  for (const auto& g : groups) solid = solid || (g->alive && (g->groupFlags & kGroupSolid) != 0);
  const bool hard = solid || (present & kParticlePowder) != 0;
  const bool tensile = (present & kParticleTensile) != 0;
  if ((present & (kParticleViscous | kParticleColourMixing)) != 0 || tensile || hard) {
    // The contacts are found once and have to be there before the behaviours that follow.
    FindContacts();
    if ((present & kParticleViscous) != 0) ApplyViscosity();
    if (tensile) DampTension();
    if ((present & kParticleColourMixing) != 0) MixColours();
  }
  if (!pairs.empty()) ApplySprings(dt);
  if (!triads.empty()) ApplyElasticity(dt);
  if (hard) KeepHardPairsApart(dt);
  Repel(dt);
  PushOutOfFixtures(world, dt);
  // Comes after the pushing, so that the hits on single particles enter the group's averages, and
  // before the move it prepares positions for.
  MoveRigidGroups(dt);
  for (int32_t i = 0; i < Count(); ++i) {
    const size_t si = static_cast<size_t>(i);
    if ((flags[si] & kParticleWall) != 0) {
      // Clears whatever speed a wall particle was given, so the move leaves it in place and
      // nothing builds up between steps.
      velocity[si].SetZero();
      continue;
    }
    position[si] += dt * velocity[si];
  }
  // Runs on the moved positions; Repel leaves pairs with a tensile particle to it.
  if (tensile) ApplySurfaceTension(dt);
}

// The caller owns the system and gives it back through PhysicsParticles_Destroy.
PhysicsParticleSystem* PhysicsParticles_Create() { return new PhysicsParticleSystem(); }
void PhysicsParticles_Destroy(PhysicsParticleSystem* system) { delete system; }
// A world without a particle system is passed over.
void PhysicsParticles_Step(CPhysicsWorld* world, float dt) {
  if (world->particles != nullptr) world->particles->Step(world, dt);
}
