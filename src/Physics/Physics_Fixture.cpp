// Fixture definitions and their table.
#include "Physics/Physics_Fixture.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>

#include "Code/Code_Error.h"
#include "Physics/Physics_World.h"

namespace {

std::map<int32_t, CPhysicsFixture*> g_fixtures;
int32_t g_lastFixtureId = 0;

constexpr float kConvexTolerance = -0.00001f;

// Points closer than this are one point to Box2D.
constexpr float kWeldDistanceSquared = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);

// Asked so that a distance that is not a number fails too.
bool ApartEnough(const b2Vec2& a, const b2Vec2& b) {
  return b2DistanceSquared(a, b) > b2_linearSlop * b2_linearSlop;
}

bool ChainIsSound(const b2Vec2* points, int32_t count, bool loop) {
  if (count < (loop ? 3 : 2)) return false;
  for (int32_t i = 1; i < count; ++i)
    if (!ApartEnough(points[i - 1], points[i])) return false;
  if (loop && !ApartEnough(points[count - 1], points[0])) return false;
  return true;
}

bool AllValid(const b2Vec2* points, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!points[i].IsValid()) return false;
  return true;
}

}  // namespace

// Walks the same steps, in the same single-precision arithmetic, as Box2D's
// polygon building (welding, gift wrapping, edge lengths, area), so that any
// point set it would stop the process on is refused here instead. A bound on
// a triangle's area is not enough: near a line, the hull Box2D finds from
// rounded cross products can differ from the one the points describe.
bool Physics_PolygonIsBuildable(const b2Vec2* points, int32_t count) {
  if (count < 3 || count > b2_maxPolygonVertices || !AllValid(points, count)) return false;
  b2Vec2 ps[b2_maxPolygonVertices];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    bool unique = true;
    for (int32_t j = 0; j < n && unique; ++j) unique = !(b2DistanceSquared(points[i], ps[j]) < kWeldDistanceSquared);
    if (unique) ps[n++] = points[i];
  }
  if (n < 3) return false;
  int32_t i0 = 0;
  float x0 = ps[0].x;
  for (int32_t i = 1; i < n; ++i) {
    if (ps[i].x > x0 || (ps[i].x == x0 && ps[i].y < ps[i0].y)) {
      i0 = i;
      x0 = ps[i].x;
    }
  }
  int32_t hull[b2_maxPolygonVertices];
  int32_t m = 0;
  for (int32_t ih = i0;;) {
    if (m >= b2_maxPolygonVertices) return false;  // the wrap does not close
    hull[m] = ih;
    int32_t ie = 0;
    for (int32_t j = 1; j < n; ++j) {
      if (ie == ih) {
        ie = j;
        continue;
      }
      const b2Vec2 r = ps[ie] - ps[hull[m]];
      const b2Vec2 v = ps[j] - ps[hull[m]];
      const float c = b2Cross(r, v);
      if (c < 0.0f) ie = j;
      if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
    }
    ++m;
    ih = ie;
    if (ie == i0) break;
  }
  if (m < 3) return false;
  b2Vec2 vs[b2_maxPolygonVertices];
  for (int32_t i = 0; i < m; ++i) vs[i] = ps[hull[i]];
  for (int32_t i = 0; i < m; ++i) {
    const b2Vec2 edge = vs[i + 1 < m ? i + 1 : 0] - vs[i];
    if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) return false;
  }
  // The area as the centroid and the mass sum it, from the first vertex.
  float area = 0.0f;
  for (int32_t i = 0; i < m; ++i) {
    const b2Vec2 e1 = vs[i] - vs[0];
    const b2Vec2 e2 = (i + 1 < m ? vs[i + 1] : vs[0]) - vs[0];
    area += 0.5f * b2Cross(e1, e2);
  }
  return area > b2_epsilon;
}

bool Physics_SetPolygon(b2PolygonShape* polygon, const b2Vec2* points, int32_t count) {
  if (!Physics_PolygonIsBuildable(points, count)) return false;
  polygon->Set(points, count);
  return true;
}

bool Physics_ShapeWithinReach(const b2Shape* shape) {
  b2Transform origin;
  origin.SetIdentity();
  for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
    b2AABB bounds;
    shape->ComputeAABB(&bounds, origin, child);
    // Written so that a bound that is not a number fails too.
    if (!(std::fabs(bounds.lowerBound.x) <= kPhysicsShapeReach && std::fabs(bounds.lowerBound.y) <= kPhysicsShapeReach &&
          std::fabs(bounds.upperBound.x) <= kPhysicsShapeReach && std::fabs(bounds.upperBound.y) <= kPhysicsShapeReach))
      return false;
  }
  return true;
}

bool PhysicsFixture_IsConvex(const b2Vec2* p, int32_t n) {
  if (n <= 2) return true;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = (i + 1) % n;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i || j == k) continue;
      const float d = (p[j].y - p[i].y) * (p[k].x - p[i].x) - (p[j].x - p[i].x) * (p[k].y - p[i].y);
      if (d <= kConvexTolerance) return false;
    }
  }
  return true;
}

CPhysicsFixture::~CPhysicsFixture() { ReleaseShape(); }

void CPhysicsFixture::ReleaseShape() {
  delete[] points;
  points = nullptr;
  pointCount = pointCapacity = 0;
  kind = PhysicsShapeKind::Empty;
}

void CPhysicsFixture::NewPointBuffer(int32_t capacity) {
  points = new b2Vec2[static_cast<size_t>(capacity)];
  pointCapacity = capacity;
  pointCount = 0;
}

void CPhysicsFixture::SetCircleShape(float r) {
  ReleaseShape();
  kind = PhysicsShapeKind::Circle;
  radius = r;
}

void CPhysicsFixture::SetBoxShape(float w, float h) {
  ReleaseShape();
  kind = PhysicsShapeKind::Box;
  halfWidth = w;
  halfHeight = h;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
  ReleaseShape();
  kind = PhysicsShapeKind::Edge;
  NewPointBuffer(2);
  points[0].Set(x1, y1);
  points[1].Set(x2, y2);
  pointCount = 2;
}

void CPhysicsFixture::SetPolygonShape() {
  ReleaseShape();
  kind = PhysicsShapeKind::Polygon;
  NewPointBuffer(8);
}

void CPhysicsFixture::SetChainShape(bool loop) {
  ReleaseShape();
  kind = PhysicsShapeKind::Chain;
  chainLoop = loop;
  NewPointBuffer(8);
}

bool CPhysicsFixture::CheckConvex() const {
  if (PhysicsFixture_IsConvex(points, pointCount)) return true;
  char text[128];
  snprintf(text, sizeof text, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
  Error_Report(text, false);
  return false;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
  switch (kind) {
    case PhysicsShapeKind::Empty:
      Error_Report("physics_fixture_add_point called without shape having been set", false);
      return false;
    case PhysicsShapeKind::Chain:
      if (pointCount == pointCapacity) {
        const int32_t capacity = pointCapacity * 3 / 2;
        auto* grown = new b2Vec2[static_cast<size_t>(capacity)];
        for (int32_t i = 0; i < pointCount; ++i) grown[i] = points[i];
        delete[] points;
        points = grown;
        pointCapacity = capacity;
      }
      points[pointCount++].Set(x, y);
      return true;
    case PhysicsShapeKind::Polygon:
      if (pointCount >= 8) return false;
      points[pointCount++].Set(x, y);
      return pointCount < 3 || CheckConvex();
    default:
      return false;
  }
}

b2Shape* CPhysicsFixture::BuildShape(void* storage, const char* objectName, char* error, size_t size) const {
  if (size > 0) error[0] = '\0';
  switch (kind) {
    case PhysicsShapeKind::Circle: {
      if (!std::isfinite(radius)) {
        snprintf(error, size, "The circle shape of fixture %d has no radius", id);
        return nullptr;
      }
      auto* s = new (storage) b2CircleShape();
      s->m_p.SetZero();
      s->m_radius = radius;
      return s;
    }
    case PhysicsShapeKind::Box: {
      // Box2D takes a box of any size, however thin, but its mass needs an
      // area above b2_epsilon (a box of no area would put its centre at NaN).
      if (!(4.0f * std::fabs(halfWidth) * std::fabs(halfHeight) > b2_epsilon) || !std::isfinite(halfWidth) ||
          !std::isfinite(halfHeight)) {
        snprintf(error, size, "The box shape of fixture %d has no area", id);
        return nullptr;
      }
      auto* s = new (storage) b2PolygonShape();
      s->SetAsBox(std::fabs(halfWidth), std::fabs(halfHeight));
      return s;
    }
    case PhysicsShapeKind::Edge: {
      if (!AllValid(points, 2)) {
        snprintf(error, size, "The edge shape of fixture %d has a point that is not a number", id);
        return nullptr;
      }
      auto* s = new (storage) b2EdgeShape();
      s->SetTwoSided(points[0], points[1]);
      return s;
    }
    case PhysicsShapeKind::Polygon: {
      if (pointCount <= 2) {
        snprintf(error, size, "Too few vertices in polygon shape fixture for %s", objectName);
        return nullptr;
      }
      auto* s = new (storage) b2PolygonShape();
      if (!Physics_SetPolygon(s, points, pointCount)) {
        s->~b2PolygonShape();
        snprintf(error, size, "The polygon shape for fixture %d has no area", id);
        return nullptr;
      }
      return s;
    }
    case PhysicsShapeKind::Chain: {
      if (!ChainIsSound(points, pointCount, chainLoop) || !AllValid(points, pointCount)) {
        snprintf(error, size, "The chain shape of fixture %d needs %d or more points, each apart from the last", id,
                 chainLoop ? 3 : 2);
        return nullptr;
      }
      auto* s = new (storage) b2ChainShape();
      if (chainLoop) {
        s->CreateLoop(points, pointCount);
      } else {
        // An open chain ends where it ends: the vertex "before" the first
        // point is that point itself, and the one "after" the last is the
        // last. Box2D's one-sided segment test then finds no neighbour past
        // either end (a segment of no length admits every side), so a shape
        // that reaches past an end meets its round cap as it would an edge's.
        // Ghosts that continued the end segments handed that region to a
        // neighbour that does not exist, and shapes there fell through.
        s->CreateChain(points, pointCount, points[0], points[pointCount - 1]);
      }
      return s;
    }
    case PhysicsShapeKind::Empty:
      break;
  }
  snprintf(error, size, "No fixture shape data present for %s\n", objectName);
  return nullptr;
}

CPhysicsFixture* PhysicsFixture_Create() {
  auto* f = new CPhysicsFixture();
  f->id = ++g_lastFixtureId;
  g_fixtures[f->id] = f;
  return f;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
  auto it = g_fixtures.find(id);
  return it != g_fixtures.end() ? it->second : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) {
  auto it = g_fixtures.find(id);
  if (it == g_fixtures.end()) return false;
  delete it->second;
  g_fixtures.erase(it);
  return true;
}

void PhysicsFixture_DeleteAll() {
  for (auto& entry : g_fixtures) delete entry.second;
  g_fixtures.clear();
}
