// What the particle flags and group flags add to the plain particle step:
// springs and elastic triangles made when a group is made (scaled by the
// group's strength), viscosity, colour mixing, powder grains that do not pack
// into each other, solid groups that keep other groups' particles out, and
// surface tension. They act on velocities before the step's repulsion and
// integration, predicting where the particles will be at the end of the step.
// (Powder grains and solid groups also change the repulsion itself: their
// overlaps are undone in full. Surface tension moves its particles after the
// integration, their velocities following.)
#include <algorithm>
#include <cmath>

#include "Physics/Physics_Particles.h"

namespace {

// Share of the difference in velocity two touching viscous particles give
// up per step (times the pair's weight).
constexpr float kViscosity = 0.25f;
// Surface tension: neighbours further apart than touching are drawn
// together by this share of the gap per step (nearer ones are pushed apart by
// half the overlap), and exchange this share of their difference in velocity
// (times the pair's weight), which calms the drop.
constexpr float kCohesion = 0.2f;
constexpr float kTensileRepulsion = 0.5f;
constexpr float kTensionDamping = 0.5f;
// Colour mixing: a touching pair exchanges 64/256 of its difference per step.
constexpr int32_t kColourMixing = 64;
// Share of a spring's or a triangle's error undone per step at strength 1.
constexpr float kSpring = 0.5f;
constexpr float kElastic = 0.25f;
// Rounds of the velocity pass that keeps powder grains and solid groups
// apart.
constexpr int kHardRounds = 4;

float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

bool PhysicsParticleSystem::IsSolidGroup(int32_t gi) const {
  return gi >= 0 && (groups[static_cast<size_t>(gi)]->groupFlags & kGroupSolid) != 0;
}

bool PhysicsParticleSystem::InRigidGroup(size_t i) const {
  const int32_t gi = group[i];
  return gi >= 0 && (groups[static_cast<size_t>(gi)]->groupFlags & kGroupRigid) != 0;
}

void PhysicsParticleSystem::Connect(const std::vector<int32_t>& members, const std::vector<uint8_t>* side) {
  const size_t n = members.size();
  if (n < 2) return;
  // Springs join neighbours of the group's lattice, its diagonals included;
  // triangles are made of three such neighbours.
  const float range = 1.5f * 0.75f * Diameter();
  const float range2 = range * range;
  uint32_t size = 1;
  while (size < 2 * n) size <<= 1;
  std::vector<int32_t> head(size, -1), next(n, -1), cx(n), cy(n);
  for (size_t k = 0; k < n; ++k) {
    const b2Vec2 p = position[static_cast<size_t>(members[k])];
    cx[k] = static_cast<int32_t>(std::floor(p.x / range));
    cy[k] = static_cast<int32_t>(std::floor(p.y / range));
    const uint32_t h = CellHash(cx[k], cy[k], size - 1);
    next[k] = head[h];
    head[h] = static_cast<int32_t>(k);
  }
  auto sideOf = [side](size_t k) { return side == nullptr ? 0 : (*side)[k]; };
  std::vector<size_t> near;
  for (size_t k = 0; k < n; ++k) {
    const size_t a = static_cast<size_t>(members[k]);
    near.clear();
    for (int32_t oy = -1; oy <= 1; ++oy) {
      for (int32_t ox = -1; ox <= 1; ++ox) {
        const int32_t x = cx[k] + ox, y = cy[k] + oy;
        for (int32_t m = head[CellHash(x, y, size - 1)]; m >= 0; m = next[static_cast<size_t>(m)]) {
          const size_t sm = static_cast<size_t>(m);
          if (members[sm] <= members[k] || cx[sm] != x || cy[sm] != y) continue;
          const size_t b = static_cast<size_t>(members[sm]);
          if ((position[b] - position[a]).LengthSquared() < range2) near.push_back(sm);
        }
      }
    }
    for (size_t u = 0; u < near.size(); ++u) {
      const size_t b = static_cast<size_t>(members[near[u]]);
      const uint32_t f = flags[a] | flags[b];
      const float strength = std::min(groups[static_cast<size_t>(group[a])]->strength,
                                      groups[static_cast<size_t>(group[b])]->strength);
      if ((f & kParticleSpring) != 0 && (side == nullptr || sideOf(k) != sideOf(near[u])))
        pairs.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), f, strength, (position[b] - position[a]).Length()});
      for (size_t v = u + 1; v < near.size(); ++v) {
        const size_t c = static_cast<size_t>(members[near[v]]);
        const uint32_t tf = f | flags[c];
        if ((tf & kParticleElastic) == 0) continue;
        if (side != nullptr && sideOf(k) == sideOf(near[u]) && sideOf(k) == sideOf(near[v])) continue;
        if ((position[c] - position[b]).LengthSquared() >= range2) continue;
        // Three points in a row make no triangle.
        if (std::fabs(b2Cross(position[b] - position[a], position[c] - position[a])) < 0.1f * range2) continue;
        const b2Vec2 centre = (1.0f / 3.0f) * (position[a] + position[b] + position[c]);
        const float ts = std::min(strength, groups[static_cast<size_t>(group[c])]->strength);
        triads.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c), tf, ts,
                          position[a] - centre, position[b] - centre, position[c] - centre});
      }
    }
  }
}

void PhysicsParticleSystem::RemapConnections(const std::vector<int32_t>& newIndex) {
  size_t out = 0;
  for (const PhysicsParticlePair& p : pairs) {
    const int32_t a = newIndex[static_cast<size_t>(p.a)], b = newIndex[static_cast<size_t>(p.b)];
    if (a < 0 || b < 0) continue;
    pairs[out] = p;
    pairs[out].a = a;
    pairs[out].b = b;
    ++out;
  }
  pairs.resize(out);
  out = 0;
  for (const PhysicsParticleTriad& t : triads) {
    const int32_t a = newIndex[static_cast<size_t>(t.a)], b = newIndex[static_cast<size_t>(t.b)],
                  c = newIndex[static_cast<size_t>(t.c)];
    if (a < 0 || b < 0 || c < 0) continue;
    triads[out] = t;
    triads[out].a = a;
    triads[out].b = b;
    triads[out].c = c;
    ++out;
  }
  triads.resize(out);
}

void PhysicsParticleSystem::FindContacts() {
  contacts_.clear();
  const int32_t n = Count();
  if (n < 2) return;
  const float reach = Reach();
  const uint32_t size = BuildGrid(reach);
  const std::vector<int32_t>& cx = cellX_;
  const std::vector<int32_t>& cy = cellY_;
  for (int32_t i = 0; i < n; ++i) {
    const size_t si = static_cast<size_t>(i);
    for (int32_t oy = -1; oy <= 1; ++oy) {
      for (int32_t ox = -1; ox <= 1; ++ox) {
        const int32_t x = cx[si] + ox, y = cy[si] + oy;
        for (int32_t j = cellHead_[CellHash(x, y, size - 1)]; j >= 0; j = next_[static_cast<size_t>(j)]) {
          const size_t sj = static_cast<size_t>(j);
          if (j <= i || cx[sj] != x || cy[sj] != y) continue;
          if (group[si] >= 0 && group[si] == group[sj] && InRigidGroup(si)) continue;
          const b2Vec2 delta = position[sj] - position[si];
          const float distance = delta.Length();
          if (distance >= reach) continue;
          const b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * delta : b2Vec2(0.0f, 1.0f);
          const float w = 1.0f - distance / reach;
          contacts_.push_back({i, j, w, distance, normal});
        }
      }
    }
  }
}

namespace {

// Gives a the change and b the opposite; a wall particle keeps its speed and
// the other takes both shares.
void Exchange(std::vector<b2Vec2>& velocity, const std::vector<uint32_t>& flags, size_t a, size_t b,
              const b2Vec2& change) {
  const bool wallA = (flags[a] & kParticleWall) != 0, wallB = (flags[b] & kParticleWall) != 0;
  if (wallA && wallB) return;
  if (!wallA) velocity[a] += wallB ? 2.0f * change : change;
  if (!wallB) velocity[b] -= wallA ? 2.0f * change : change;
}

}  // namespace

void PhysicsParticleSystem::ApplyViscosity() {
  for (const PhysicsParticleContact& c : contacts_) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    if (((flags[a] | flags[b]) & kParticleViscous) == 0) continue;
    Exchange(velocity, flags, a, b, (0.5f * kViscosity * c.weight) * (velocity[b] - velocity[a]));
  }
}

void PhysicsParticleSystem::DampTension() {
  for (const PhysicsParticleContact& c : contacts_) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    if (((flags[a] | flags[b]) & kParticleTensile) == 0) continue;
    Exchange(velocity, flags, a, b, (0.5f * kTensionDamping * c.weight) * (velocity[b] - velocity[a]));
  }
}

void PhysicsParticleSystem::ApplySurfaceTension(float dt) {
  // After the particles have moved: each pair of neighbours with a tensile
  // particle is moved towards touching (apart when nearer, together when
  // further apart, up to the reach), and its velocities follow the move, so
  // a drop holds together and keeps its round shape. (The step's repulsion
  // leaves these pairs to this pass.)
  const float d = Diameter(), reach = Reach();
  for (const PhysicsParticleContact& c : contacts_) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    if (((flags[a] | flags[b]) & kParticleTensile) == 0) continue;
    const bool wallA = (flags[a] & kParticleWall) != 0, wallB = (flags[b] & kParticleWall) != 0;
    if (wallA && wallB) continue;
    const b2Vec2 delta = position[b] - position[a];
    const float r = delta.Length();
    if (r >= reach || r < b2_epsilon) continue;
    const float share = 0.5f * (r < d ? kTensileRepulsion : kCohesion);
    const b2Vec2 move = (share * (r - d) / r) * delta;
    if (!wallA) {
      const b2Vec2 m = wallB ? 2.0f * move : move;
      position[a] += m;
      velocity[a] += (1.0f / dt) * m;
    }
    if (!wallB) {
      const b2Vec2 m = wallA ? 2.0f * move : move;
      position[b] -= m;
      velocity[b] -= (1.0f / dt) * m;
    }
  }
}

void PhysicsParticleSystem::MixColours() {
  for (const PhysicsParticleContact& c : contacts_) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    if ((flags[a] & flags[b] & kParticleColourMixing) == 0) continue;
    uint32_t ca = colour[a], cb = colour[b];
    uint32_t outA = 0, outB = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t x = static_cast<int32_t>((ca >> shift) & 0xFF), y = static_cast<int32_t>((cb >> shift) & 0xFF);
      const int32_t delta = kColourMixing * (y - x) / 256;
      outA |= static_cast<uint32_t>(x + delta) << shift;
      outB |= static_cast<uint32_t>(y - delta) << shift;
    }
    colour[a] = outA;
    colour[b] = outB;
  }
}

bool PhysicsParticleSystem::HardPair(size_t a, size_t b) const {
  if (((flags[a] | flags[b]) & kParticlePowder) != 0) return true;
  return group[a] != group[b] && (IsSolidGroup(group[a]) || IsSolidGroup(group[b]));
}

void PhysicsParticleSystem::KeepHardPairsApart(float dt) {
  // Powder grains, and a particle of a solid group and one of another group,
  // never get nearer than touching: the speed at which they close is cut to
  // what brings them exactly to touching by the end of the step. (Overlaps
  // that are already there are undone in full by the repulsion.)
  const float d = Diameter();
  for (int round = 0; round < kHardRounds; ++round) {
    for (const PhysicsParticleContact& c : contacts_) {
      const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
      if (!HardPair(a, b)) continue;
      const b2Vec2 pa = position[a] + dt * velocity[a], pb = position[b] + dt * velocity[b];
      const b2Vec2 delta = pb - pa;
      const float gap = delta.Length() - std::max(c.distance, d);
      const float closing = b2Dot(velocity[b] - velocity[a], c.normal);
      if (gap >= 0.0f || closing >= 0.0f) continue;
      const float cut = std::min(-closing, -gap / dt);
      Exchange(velocity, flags, a, b, (-0.5f * cut) * c.normal);
    }
  }
}

void PhysicsParticleSystem::ApplySprings(float dt) {
  for (const PhysicsParticlePair& p : pairs) {
    if ((p.flags & kParticleSpring) == 0) continue;
    const size_t a = static_cast<size_t>(p.a), b = static_cast<size_t>(p.b);
    const b2Vec2 delta = (position[b] + dt * velocity[b]) - (position[a] + dt * velocity[a]);
    const float length = delta.Length();
    if (length < b2_epsilon) continue;
    const float share = Clamp01(kSpring * p.strength);
    Exchange(velocity, flags, a, b, (-0.5f * share * (p.distance - length) / (length * dt)) * delta);
  }
}

void PhysicsParticleSystem::ApplyElasticity(float dt) {
  for (const PhysicsParticleTriad& t : triads) {
    if ((t.flags & kParticleElastic) == 0) continue;
    const size_t a = static_cast<size_t>(t.a), b = static_cast<size_t>(t.b), c = static_cast<size_t>(t.c);
    const b2Vec2 pa = position[a] + dt * velocity[a], pb = position[b] + dt * velocity[b],
                 pc = position[c] + dt * velocity[c];
    const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
    const b2Vec2 qa = pa - centre, qb = pb - centre, qc = pc - centre;
    // The rotation that best lays the rest triangle over the current one.
    const float s = b2Cross(t.pa, qa) + b2Cross(t.pb, qb) + b2Cross(t.pc, qc);
    const float co = b2Dot(t.pa, qa) + b2Dot(t.pb, qb) + b2Dot(t.pc, qc);
    const float len = std::sqrt(s * s + co * co);
    if (len < b2_epsilon) continue;
    b2Rot turn;
    turn.s = s / len;
    turn.c = co / len;
    const float share = Clamp01(kElastic * t.strength) / dt;
    const bool wall[3] = {(flags[a] & kParticleWall) != 0, (flags[b] & kParticleWall) != 0,
                          (flags[c] & kParticleWall) != 0};
    if (!wall[0]) velocity[a] += share * (b2Mul(turn, t.pa) - qa);
    if (!wall[1]) velocity[b] += share * (b2Mul(turn, t.pb) - qb);
    if (!wall[2]) velocity[c] += share * (b2Mul(turn, t.pc) - qc);
  }
}
