// Fixture definitions: reusable descriptions of one collision shape with its
// material, kept in one table for the whole run by id (the first id is 1; ids
// are never reused). Lengths are in metres. A binding builds a fresh Box2D
// shape from the definition each time, so a chain may be bound any number of
// times.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;

enum class PhysicsShapeKind : int32_t { Empty, Circle, Box, Edge, Polygon, Chain };

class CPhysicsFixture {
 public:
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  bool awake = true;
  int32_t pointCount = 0;
  int32_t pointCapacity = 0;
  b2Vec2* points = nullptr;  // owned
  bool kinematic = false;
  bool chainLoop = false;
  int32_t id = 0;
  // Material and filter.
  float friction = 0.2f;
  float restitution = 0.0f;
  float density = 0.0f;
  bool sensor = false;
  uint32_t categoryBits = 1;
  uint32_t maskBits = 0xFFFF;
  int32_t groupIndex = 0;
  // Shape.
  PhysicsShapeKind kind = PhysicsShapeKind::Empty;
  float radius = 0.0f;
  float halfWidth = 0.0f, halfHeight = 0.0f;

  ~CPhysicsFixture();
  void SetCircleShape(float radius);
  void SetBoxShape(float halfWidth, float halfHeight);
  void SetEdgeShape(float x1, float y1, float x2, float y2);
  void SetPolygonShape();
  void SetChainShape(bool loop);
  // False when refused (with the runtime errors of the definitions).
  bool AddPoint(float x, float y);
  bool CheckConvex() const;
  void SetFriction(float value) { friction = value < 0.0f ? 0.0f : value; }

  // Builds the Box2D shape for one binding into `storage` (large enough for
  // any shape kind) and returns it; null with a message in `error` when the
  // definition cannot make one (no shape, too few or degenerate points).
  b2Shape* BuildShape(void* storage, const char* objectName, char* error, size_t errorSize) const;

 private:
  void ReleaseShape();
  void NewPointBuffer(int32_t capacity);
};

// Storage for any one Box2D shape.
union PhysicsShapeStorage {
  PhysicsShapeStorage() {}
  ~PhysicsShapeStorage() {}
  b2CircleShape circle;
  b2PolygonShape polygon;
  b2EdgeShape edge;
  b2ChainShape chain;
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_DeleteAll();
// Whether Box2D can make a polygon of the points without stopping the
// process: 3 to 8 points, of which at least 3 distinct, whose hull has an area.
bool Physics_PolygonIsBuildable(const b2Vec2* points, int32_t count);
// Sets the polygon from the points when Box2D can make one of them; false
// otherwise.
bool Physics_SetPolygon(b2PolygonShape* polygon, const b2Vec2* points, int32_t count);

// The farthest a shape may reach from its body's origin, in metres. Box2D
// squares and multiplies differences of coordinates in single precision: a
// shape some 4e18 m across makes those pass the float range, and the first
// contact of a moving body with it stops the process (whatever the shape's
// own body is).
constexpr float kPhysicsShapeReach = 1e18f;
// Whether every point of the shape (its children's bounds, skin included)
// lies within kPhysicsShapeReach of its body's origin.
bool Physics_ShapeWithinReach(const b2Shape* shape);
// The convexity test over points in metres: every other point on the
// non-negative side of each edge (collinear points pass).
bool PhysicsFixture_IsConvex(const b2Vec2* points, int32_t count);
