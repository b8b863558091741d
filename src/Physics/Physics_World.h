// The physics world of a room: a Box2D world with what ties the runner's
// instances to it. Scripts work in pixels, degrees and steps; the world in
// metres, radians and seconds. The world's scale is metres per pixel.
//
// Box2D stops the process on a failed internal check, so every call that the
// library checks is checked here first and refused through the assertion
// hook (Physics_AssertHandler in debug mode; silent otherwise).
//
// Collision filters are 32 bits wide here (32 categories per world): each
// fixture carries a PhysicsFixtureData with its category, mask and group, and
// the world's contact filter applies the rule to those instead of Box2D's
// 16-bit filter.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsWorld;
struct PhysicsParticleSystem;

constexpr float kPhysicsPi = 3.1415927f;
// The most sub-steps one physics update runs, whatever the update speed.
constexpr int64_t kMaxPhysicsSubSteps = 65536;
// The most solver iterations (velocity and position) a sub-step runs.
constexpr int32_t kMaxPhysicsIterations = 1000;

// ---- Assertion hook ---------------------------------------------------------------

using PhysicsAssertHook = void (*)(bool holds, const wchar_t* expression);
// The hook every refused precondition goes through; does nothing until
// Physics_InstallAssertHandler.
void Physics_Assert(bool holds, const wchar_t* expression);
void Physics_SetAssertHook(PhysicsAssertHook hook);
PhysicsAssertHook Physics_GetAssertHook();
void Physics_InstallAssertHandler();
void Physics_AssertHandler(bool holds, const wchar_t* expression);
const char* Physics_SetAssertContext(const char* text);

// ---- Fixture data and filters ---------------------------------------------------

struct PhysicsFixtureData {
  uint32_t categoryBits = 1;
  uint32_t maskBits = 0xFFFF;
  int32_t groupIndex = 0;
};
PhysicsFixtureData* Physics_FixtureData(const b2Fixture* fixture);
// Changes the filter of a fixture and has its contacts filtered again.
void Physics_SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int32_t group);
// The 32-bit rule: equal non-zero groups collide when positive, never when
// negative; otherwise each category must be in the other's mask.
bool Physics_ShouldCollide(const PhysicsFixtureData& a, const PhysicsFixtureData& b);
// Frees the fixture data of every fixture of the body.
void Physics_FreeBodyFixtureData(b2Body* body);
// Wakes a body, static ones included (their awake flag is kept beside them).
void Physics_Wake(b2Body* body);
// Whether Box2D takes the mass it works out for a dynamic body of the body's
// fixtures (null: none), one of them (`changed`) at another density (0 leaves
// it out) and, when `added` is given, one more fixture: a finite mass with a
// positive rotational inertia about its centre unless the rotation is fixed.
bool Physics_MassIsSound(const b2Body* body, bool fixedRotation, const b2Shape* added, float addedDensity,
                         const b2Fixture* changed = nullptr, float changedDensity = 0.0f);
// Box2D's chain contacts collide from one side only; the ones registered here
// collide from the side the other shape is on. Called before any contact is
// made.
void Physics_RegisterTwoSidedChains();

// ---- Contacts -----------------------------------------------------------------------

struct PhysicsContactEntry {
  int32_t manifoldCount;
  b2Fixture* fixtureA;
  b2Fixture* fixtureB;
  b2Manifold manifolds[8];
  b2WorldManifold worldManifolds[8];
};

struct CollisionCategory {
  int32_t objectIndex = -1;
  uint32_t categoryBits = 0;
  uint32_t maskBits = 0;
};

class CRunnerContactListener : public b2ContactListener {
 public:
  explicit CRunnerContactListener(CPhysicsWorld* world) : world_(world) {}
  void BeginContact(b2Contact* contact) override;
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

 private:
  CPhysicsWorld* world_;
};

class CRunnerContactFilter : public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CPhysicsDebugRender : public b2Draw {
 public:
  explicit CPhysicsDebugRender(CPhysicsWorld* world) : world_(world) {}
  void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
  void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
  // Particles: centres, one radius, colours as 0x00BBGGRR (null: the current
  // draw colour).
  void DrawParticles(const b2Vec2* centres, float radius, const uint32_t* colours, int32_t count);

 private:
  CPhysicsWorld* world_;
};
// The draw colour of a Box2D colour: each component x 255, rounded, packed
// 0x00BBGGRR (so white stays white).
uint32_t Physics_DebugColour(const b2Color& colour);

// ---- Joints ---------------------------------------------------------------------------

struct CPhysicsJoint {
  CPhysicsWorld* world;
  b2Joint* joint;
  int32_t id;
  // Spring settings of distance, wheel and weld joints as scripts give them
  // (Box2D keeps stiffness and damping).
  float frequency;
  float dampingRatio;
  bool rope;
  // A distance joint's length in metres as the game set it: Box2D keeps at
  // least its linear slop, so a length of 0 would read back as 0.005 metres.
  float length;

  void EnableMotor(bool enable);
  float GetValue(int32_t code) const;
  void SetValue(int32_t code, float value);
};

CPhysicsJoint* Physics_FindJoint(int32_t id);
CPhysicsJoint* Physics_FindJointRecord(const b2Joint* joint);
int32_t Physics_JointCount();
// Frees every record left (their worlds are gone at exit).
void Physics_DeleteAllJointRecords();
void Physics_ResetJointIds();

// ---- Bodies ----------------------------------------------------------------------------

class CPhysicsObject {
 public:
  b2Body* body = nullptr;
  float offsetX = 0.0f, offsetY = 0.0f;  // pixels
  float previousX = 0.0f, previousY = 0.0f;  // metres
  int32_t categorySlot = -1;
  int32_t nextFixtureId = 0;
  std::vector<std::pair<int32_t, b2Fixture*>> fixtures;
  // Box2D keeps every static body asleep; scripts read a static body awake
  // from its creation (when its definition says so) and whenever it is
  // woken, until the bodies touching it fall asleep (see the update).
  bool staticAwake = true;
  // Whether the body was awake when the frame's steps began.
  bool awakeBeforeStep = false;

  bool IsAwake() const;
  void Release();
  int32_t AddFixture(b2Fixture* fixture);
  b2Fixture* FindFixture(int32_t id) const;
  bool RemoveFixture(int32_t id);
  float GetFriction(int32_t id) const;
  float GetDensity(int32_t id) const;
  float GetRestitution(int32_t id) const;
  void SetFriction(int32_t id, float value);
  void SetDensity(int32_t id, float value);
  void SetRestitution(int32_t id, float value);
  // False (through the assertion hook) when Box2D would refuse the values.
  bool SetMassProperties(float mass, float centreX, float centreY, float inertia);
  void SetPosition(float x, float y);
  void SetRotation(float degrees);
  void SetLinearVelocity(float vx, float vy);
  void SetAngularVelocity(float degrees);
  void ApplyForce(float x, float y, float fx, float fy);
  void ApplyImpulse(float x, float y, float ix, float iy);
  void ApplyLocalForce(float x, float y, float fx, float fy);
  void ApplyLocalImpulse(float x, float y, float ix, float iy);
  void ApplyTorque(float torque);
  void ApplyAngularImpulse(float impulse);
  void DrawDebug(float factor) const;
};

// ---- The world ---------------------------------------------------------------------------

class CPhysicsWorld {
 public:
  CPhysicsWorld(int32_t updateSpeed, float scale);
  ~CPhysicsWorld();
  CPhysicsWorld(const CPhysicsWorld&) = delete;
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
  // A new world with the source's update speed, iterations, scale and gravity.
  static CPhysicsWorld* CopyConstruct(const CPhysicsWorld* source);

  void SetGravity(float x, float y);
  // One frame of physics (see the update in Physics_World.cpp).
  void Update(int32_t framesPerSecond, bool advancePaths);

  // Contacts.
  void RecordContact(b2Contact* contact);
  void DispatchCollisions();
  void ForgetContactFixture(const b2Fixture* fixture);
  const PhysicsContactEntry* GetCurrentContact(const CInstance* instance) const;
  int32_t GetCollisionPointCount(const CInstance* instance) const;
  bool GetCollisionPoint(const CInstance* instance, int32_t n, float* x, float* y) const;
  bool GetCollisionNormal(const CInstance* instance, int32_t n, float* x, float* y) const;

  // Bodies and categories.
  int32_t BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY);
  int32_t AssignCollisionCategory(int32_t objectIndex);
  void RefreshFilters();
  void DestroyBody(CPhysicsObject* object);
  bool TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) const;

  // Joints (positions in pixels).
  CPhysicsJoint* CreateJoint(const b2JointDef& definition);
  bool DeleteJoint(int32_t id);
  int32_t CreateDistanceJoint(CInstance* a, CInstance* b, float x1, float y1, float x2, float y2, bool collide);
  int32_t CreateRopeJoint(CInstance* a, CInstance* b, float x1, float y1, float x2, float y2, float maxLength,
                          bool collide);
  int32_t CreateRevoluteJoint(CInstance* a, CInstance* b, bool enableLimit, bool enableMotor, bool collide,
                              float x, float y, float lower, float upper, float maxTorque, float motorSpeed);
  int32_t CreatePrismaticJoint(CInstance* a, CInstance* b, bool enableLimit, bool enableMotor, bool collide,
                               float x, float y, float axisX, float axisY, float lower, float upper,
                               float maxForce, float motorSpeed);
  int32_t CreatePulleyJoint(CInstance* a, CInstance* b, bool collide, float g1x, float g1y, float g2x, float g2y,
                            float l1x, float l1y, float l2x, float l2y, float ratio);
  int32_t CreateWheelJoint(CInstance* a, CInstance* b, bool enableMotor, bool collide, float x, float y,
                           float axisX, float axisY, float maxTorque, float motorSpeed, float frequency,
                           float dampingRatio);
  int32_t CreateWeldJoint(CInstance* a, CInstance* b, bool collide, float x, float y, float referenceDegrees,
                          float frequency, float dampingRatio);
  int32_t CreateFrictionJoint(CInstance* a, CInstance* b, bool collide, float x, float y, float maxForce,
                              float maxTorque);
  int32_t CreateGearJoint(CPhysicsJoint* joint1, CPhysicsJoint* joint2, float ratio);

  // Debug drawing of the whole world with the script's flags.
  void DrawDebug(uint32_t scriptFlags);

  // Contact stack, with the entry of each pair of fixtures by their pointers
  // (either order) while the stack holds it.
  PhysicsContactEntry* contacts = nullptr;
  std::unordered_map<uint64_t, int32_t> contactIndex;
  int32_t contactCount = 0;
  int32_t contactCapacity = 0;
  const PhysicsContactEntry* currentContact = nullptr;
  // The entry whose collision events are running, off the stack by then; a
  // fixture removed by the first of its two events is forgotten here too.
  PhysicsContactEntry dispatchedContact{};

  b2World* world = nullptr;
  PhysicsParticleSystem* particles = nullptr;
  CPhysicsDebugRender* debugDraw = nullptr;
  CRunnerContactListener* listener = nullptr;
  CRunnerContactFilter* filter = nullptr;
  int32_t updateSpeed = 0;
  int32_t iterations = 10;
  float scale = 0.0f;
  bool paused = false;
  CollisionCategory categories[32];

 private:
  void AdvancePaths();
  void UpdateStaticAwake();
};

// The world of the current room (null when it has none).
CPhysicsWorld* Physics_CurrentWorld();
// One physics update of the current room's world; false when it has none.
bool Physics_StepCurrentRoom(int32_t framesPerSecond, bool advancePaths);
