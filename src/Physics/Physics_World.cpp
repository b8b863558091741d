// The physics world: construction, the frame's update, the contact stack and
// the collision events it becomes, collision categories and fixture binding.
#include "Physics/Physics_World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Particles.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"

// ---- Assertion hook ----------------------------------------------------------------------

namespace {

// Stands in when no hook is set, so g_assertHook is never null and Physics_Assert can call it
// without a test.
void NoAssert(bool, const wchar_t*) {}
PhysicsAssertHook g_assertHook = NoAssert;
// Extra text that the handler puts after the failed expression. It is a fixed buffer, so a longer
// context is cut to 511 characters.
char g_assertContext[512] = "";

// BindFixture stores the instance's address in the body's user data, and this reads it back. A
// body without one gives null, as its stored value is 0.
CInstance* InstanceOf(const b2Body* body) {
  return body != nullptr ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// The physics object that owns the body, or null.
CPhysicsObject* ObjectOf(const b2Body* body) {
  // The link must hold both ways: the instance must still have a physics object, and that object
  // must name this very body. A body its instance no longer uses therefore counts as having no
  // owner.
  CInstance* instance = InstanceOf(body);
  return instance != nullptr && instance->physicsObject != nullptr && instance->physicsObject->body == body
             ? instance->physicsObject
             : nullptr;
}

// Box2D refuses a value its checks find invalid (not finite, or below 0)
// by stopping the process: such a value goes through the assertion hook and
// is replaced.
float Checked(float value, bool atLeastZero, const wchar_t* expression, float replacement) {
  // NaN and infinity always fail. A negative value fails only when atLeastZero is set, so -1 as a
  // density is replaced while -1 with the flag off would pass.
  if (std::isfinite(value) && (!atLeastZero || value >= 0.0f)) return value;
  Physics_Assert(false, expression);
  return replacement;
}

}  // namespace

// Sets both states, because CPhysicsObject::IsAwake reads staticAwake for a static body and
// Box2D's own state for the others.
void Physics_Wake(b2Body* body) {
  body->SetAwake(true);
  if (CPhysicsObject* object = ObjectOf(body)) object->staticAwake = true;
}

bool CPhysicsObject::IsAwake() const {
  if (body == nullptr) return false;
  return body->GetType() == b2_staticBody ? staticAwake : body->IsAwake();
}

void Physics_Assert(bool holds, const wchar_t* expression) { g_assertHook(holds, expression); }
// A null hook puts the silent default back, which keeps the pointer callable.
void Physics_SetAssertHook(PhysicsAssertHook hook) { g_assertHook = hook != nullptr ? hook : NoAssert; }
PhysicsAssertHook Physics_GetAssertHook() { return g_assertHook; }

// Clears the context too, so a first failure does not print text left from an earlier use of the
// handler.
void Physics_InstallAssertHandler() {
  g_assertHook = Physics_AssertHandler;
  g_assertContext[0] = '\0';
}

void Physics_AssertHandler(bool holds, const wchar_t* expression) {
  // The hook is called with the outcome of the check, so a condition that holds must pass without
  // a report.
  if (holds) return;
  char text[1024];
  snprintf(text, sizeof text, "%ls %s", expression, g_assertContext);
  Error_Report(text, false);
}

// The text is copied only while the standard handler is installed, since no other hook here reads
// the buffer. The caller gets its own pointer back otherwise, and the address of the shared buffer
// when the copy was made; the next call overwrites that buffer.
const char* Physics_SetAssertContext(const char* text) {
  if (g_assertHook != Physics_AssertHandler) return text;
  snprintf(g_assertContext, sizeof g_assertContext, "%s", text != nullptr ? text : "");
  return g_assertContext;
}

// ---- Filters --------------------------------------------------------------------------------

PhysicsFixtureData* Physics_FixtureData(const b2Fixture* fixture) {
  // Null once Physics_FreeBodyFixtureData has run on the body, so callers test the result.
  return reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

void Physics_SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int32_t group) {
  PhysicsFixtureData* data = Physics_FixtureData(fixture);
  if (data == nullptr) return;
  data->categoryBits = category;
  data->maskBits = mask;
  data->groupIndex = group;
  // Box2D keeps its earlier decisions about pairs until told otherwise. Refiltering marks the
  // fixture's contacts for a new check and has the broad phase look for its pairs again, so pairs
  // that were refused before can now form.
  fixture->Refilter();
}

// A shared group other than 0 decides alone: positive always collides, negative never does.
// Otherwise each side must accept the other: category 1 with mask 2 meets category 2 with mask 1,
// but not category 2 with mask 0.
bool Physics_ShouldCollide(const PhysicsFixtureData& a, const PhysicsFixtureData& b) {
  if (a.groupIndex == b.groupIndex && a.groupIndex != 0) return a.groupIndex > 0;
  return (a.maskBits & b.categoryBits) != 0 && (a.categoryBits & b.maskBits) != 0;
}

// Box2D frees fixtures but not what their user data points to, so this has to run before the body
// or the world is destroyed. The pointer is zeroed so that a later lookup finds null and not freed
// memory.
void Physics_FreeBodyFixtureData(b2Body* body) {
  for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    delete Physics_FixtureData(f);
    f->GetUserData().pointer = 0;
  }
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
  const PhysicsFixtureData* da = Physics_FixtureData(a);
  const PhysicsFixtureData* db = Physics_FixtureData(b);
  // A fixture without its record has no categories to compare, so it collides with nothing.
  if (da == nullptr || db == nullptr) return false;
  return Physics_ShouldCollide(*da, *db);
}

// ---- Contacts ------------------------------------------------------------------------------

void CRunnerContactListener::BeginContact(b2Contact* contact) {
  // Box2D does not solve sensor contacts, so PostSolve never reports them; they are recorded once,
  // when the touch begins. Solid contacts are left to PostSolve, which keeps them from being
  // recorded twice.
  if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->RecordContact(contact);
}

// Runs for a solid contact each time it is solved, so a pair that keeps touching over several
// sub-steps of a frame reaches RecordContact several times and gathers several manifolds.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world_->RecordContact(contact); }

namespace {

// One key for a pair of fixtures in either order.
uint64_t PairKey(const b2Fixture* a, const b2Fixture* b) {
  // The lower address goes first, so that (a, b) and (b, a) give the same key.
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  if (x > y) std::swap(x, y);
  // Two different pairs can still mix to the same key, which is why RecordContact compares the
  // fixtures after a lookup.
  return static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y);
}

}  // namespace

// Stores the contact by value, because Box2D reuses its contact and manifold after the callback.
// World points are worked out now, while the bodies stand where they touched; later sub-steps may
// move them.
void CPhysicsWorld::RecordContact(b2Contact* contact) {
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  b2WorldManifold worldManifold;
  worldManifold.Initialize(contact->GetManifold(), a->GetBody()->GetTransform(), a->GetShape()->m_radius,
                           b->GetBody()->GetTransform(), b->GetShape()->m_radius);
  // DispatchCollisions takes entries off the stack without touching the index, so the index is
  // emptied when a new stack begins. Otherwise an old key could lead to an entry of an earlier
  // frame.
  if (contactCount == 0) contactIndex.clear();
  // The pair's entry, as a search of the entries in use from the first finds it.
  const uint64_t key = PairKey(a, b);
  auto found = contactIndex.find(key);
  if (found != contactIndex.end()) {
    PhysicsContactEntry& e = contacts[found->second];
    // Guards against a shared key, and against an entry whose fixtures were cleared by
    // ForgetContactFixture.
    if ((e.fixtureA == a && e.fixtureB == b) || (e.fixtureA == b && e.fixtureB == a)) {
      // An entry holds eight manifolds. The ninth and later ones are dropped with a warning, and
      // the pair still gets its events.
      if (e.manifoldCount > 7) {
        ReleaseConsole.Output("WARNING: Too many manifolds in collision\n");
        return;
      }
      e.manifolds[e.manifoldCount] = *contact->GetManifold();
      e.worldManifolds[e.manifoldCount] = worldManifold;
      ++e.manifoldCount;
      return;
    }
  }
  if (contactCount == contactCapacity) {
    // The first growth adds 10 entries; later ones double, so that a pile of
    // thousands of touching pairs is not copied thousands of times.
    const int32_t capacity = contactCapacity + std::max(10, contactCapacity);
    auto* grown = static_cast<PhysicsContactEntry*>(MemAlloc(sizeof(PhysicsContactEntry) * static_cast<size_t>(capacity)));
    // Without memory the new contact is lost, but the old array and its entries stay usable.
    if (grown == nullptr) return;
    // Entries are moved as raw bytes and never constructed, so PhysicsContactEntry has to stay a
    // plain, trivially copyable type.
    if (contactCount > 0) memcpy(grown, contacts, sizeof(PhysicsContactEntry) * static_cast<size_t>(contactCount));
    MemFree(contacts);
    contacts = grown;
    contactCapacity = capacity;
  }
  contactIndex[key] = contactCount;
  PhysicsContactEntry& e = contacts[contactCount++];
  // The memory comes uninitialised or holds an older entry, so the count and both fixtures are
  // written before anything reads them.
  e.manifoldCount = 1;
  e.fixtureA = a;
  e.fixtureB = b;
  e.manifolds[0] = *contact->GetManifold();
  e.worldManifolds[0] = worldManifold;
}

// Turns the recorded pairs into collision events, last recorded first, until the stack is empty.
// It runs after stepping, when scripts may change the world.
void CPhysicsWorld::DispatchCollisions() {
  while (contactCount > 0) {
    // A copy, since the slot just freed can be overwritten, or the array moved, if an event causes
    // another contact to be recorded. ForgetContactFixture clears fixtures in this copy as well as
    // in the stack.
    dispatchedContact = contacts[--contactCount];
    const PhysicsContactEntry& entry = dispatchedContact;
    // A fixture destroyed after the contact was recorded has been set to null, and the pair then
    // gives no event.
    if (entry.fixtureA == nullptr || entry.fixtureB == nullptr) continue;
    b2Body* bodyA = entry.fixtureA->GetBody();
    b2Body* bodyB = entry.fixtureB->GetBody();
    if (bodyA == nullptr || bodyB == nullptr) continue;
    CInstance* a = InstanceOf(bodyA);
    CInstance* b = InstanceOf(bodyB);
    // Only set while the pair's events run; the collision variables read their points through it.
    currentContact = &entry;
    // Destroyed and deactivated instances take no events, as in every other
    // pass; the first event may destroy or deactivate either of the two.
    constexpr uint32_t kGone = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED;
    // Through the room-change filter, as the engine's own collision pass:
    // once an event asked for another room, the rest run only for what the
    // change keeps.
    if (a != nullptr && b != nullptr && (a->instanceFlags & kGone) == 0 && (b->instanceFlags & kGone) == 0) {
      // Each side gets its own event with the other as partner: first a meets b, then b meets a.
      PerformEventObject(a, b, a->i_objindex, EVENT_COLLISION, b->i_objindex);
      if ((a->instanceFlags & kGone) == 0 && (b->instanceFlags & kGone) == 0)
        PerformEventObject(b, a, b->i_objindex, EVENT_COLLISION, a->i_objindex);
    }
    currentContact = nullptr;
  }
}

// To be called before a fixture's memory goes, as the stack and the contact being dispatched hold
// bare pointers. Entries are blanked and not removed, so the positions stored in contactIndex
// still match.
void CPhysicsWorld::ForgetContactFixture(const b2Fixture* fixture) {
  for (int32_t i = 0; i < contactCount; ++i) {
    if (contacts[i].fixtureA == fixture) contacts[i].fixtureA = nullptr;
    if (contacts[i].fixtureB == fixture) contacts[i].fixtureB = nullptr;
  }
  if (dispatchedContact.fixtureA == fixture) dispatchedContact.fixtureA = nullptr;
  if (dispatchedContact.fixtureB == fixture) dispatchedContact.fixtureB = nullptr;
}

// Gives the running contact only to an instance that owns one of its two fixtures. Each fixture is
// tested for null first, because an event may destroy a body halfway through.
const PhysicsContactEntry* CPhysicsWorld::GetCurrentContact(const CInstance* instance) const {
  const PhysicsContactEntry* e = currentContact;
  if (e == nullptr || instance == nullptr) return nullptr;
  if ((e->fixtureA != nullptr && InstanceOf(e->fixtureA->GetBody()) == instance) ||
      (e->fixtureB != nullptr && InstanceOf(e->fixtureB->GetBody()) == instance))
    return e;
  return nullptr;
}

int32_t CPhysicsWorld::GetCollisionPointCount(const CInstance* instance) const {
  const PhysicsContactEntry* e = GetCurrentContact(instance);
  if (e == nullptr) return 0;
  int32_t total = 0;
  // Points are counted over all manifolds of the pair, so one with 2 points and one with 1 make 3.
  // FindPoint uses the same running numbering.
  for (int32_t i = 0; i < e->manifoldCount; ++i) total += e->manifolds[i].pointCount;
  return total;
}

namespace {

// The manifold holding point n and the point's place in it; false when none.
bool FindPoint(const PhysicsContactEntry* e, int32_t n, int32_t* manifold, int32_t* point) {
  // Numbers the points through the manifolds in order. With counts of 2 and 1, n = 2 is past the
  // first manifold and lands on point 0 of the second, while n = 3 finds nothing.
  if (e == nullptr || n < 0) return false;
  int32_t first = 0;
  for (int32_t i = 0; i < e->manifoldCount; ++i) {
    const int32_t count = e->manifolds[i].pointCount;
    if (n >= first && n < first + count) {
      *manifold = i;
      *point = n - first;
      return true;
    }
    first += count;
  }
  return false;
}

}  // namespace

// The stored points are in metres, so they are divided by the scale to give pixels. The outputs
// are left alone when the point does not exist.
bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int32_t n, float* x, float* y) const {
  int32_t m = 0, p = 0;
  const PhysicsContactEntry* e = GetCurrentContact(instance);
  if (!FindPoint(e, n, &m, &p)) return false;
  *x = e->worldManifolds[m].points[p].x / scale;
  *y = e->worldManifolds[m].points[p].y / scale;
  return true;
}

// A normal is a unit vector and needs no scaling. It belongs to the whole manifold, so all points
// of one manifold give the same answer. Box2D points it from fixture A to fixture B, and it is not
// turned round for the instance that asks.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int32_t n, float* x, float* y) const {
  int32_t m = 0, p = 0;
  const PhysicsContactEntry* e = GetCurrentContact(instance);
  if (!FindPoint(e, n, &m, &p)) return false;
  *x = e->worldManifolds[m].normal.x;
  *y = e->worldManifolds[m].normal.y;
  return true;
}

// ---- The world --------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(int32_t speed, float worldScale) {
  // If this allocation fails the capacity is 0, and the first recorded contact tries again through
  // the normal growth.
  contacts = static_cast<PhysicsContactEntry*>(MemAlloc(sizeof(PhysicsContactEntry) * 10));
  contactCapacity = contacts != nullptr ? 10 : 0;
  updateSpeed = speed;
  scale = worldScale;
  // A starting gravity of 10 along positive y; room creation and CopyConstruct both replace it
  // straight away.
  world = new b2World(b2Vec2(0.0f, 10.0f));
  // Box2D keeps only pointers to the listener, the filter and the debug renderer, so this object
  // owns them and the destructor deletes them.
  listener = new CRunnerContactListener(this);
  world->SetContactListener(listener);
  filter = new CRunnerContactFilter();
  world->SetContactFilter(filter);
  debugDraw = new CPhysicsDebugRender(this);
  world->SetDebugDraw(debugDraw);
  particles = PhysicsParticles_Create();
  Physics_RegisterTwoSidedChains();
}

// Copies the settings only: update speed, scale, iterations and gravity. Bodies, joints and
// particles stay with the source, and the copy begins empty.
CPhysicsWorld* CPhysicsWorld::CopyConstruct(const CPhysicsWorld* source) {
  auto* copy = new CPhysicsWorld(source->updateSpeed, source->scale);
  copy->iterations = source->iterations;
  copy->world->SetGravity(source->world->GetGravity());
  return copy;
}

// Takes things apart in dependency order: particles, listener, physics objects, joint records,
// fixture data, and then the Box2D world that the earlier steps still walk through.
CPhysicsWorld::~CPhysicsWorld() {
  if (world != nullptr) {
    PhysicsParticles_Destroy(particles);
    particles = nullptr;
    // Detached before it is deleted, so that destroying the bodies below cannot call into freed
    // memory.
    world->SetContactListener(nullptr);
    delete listener;
    listener = nullptr;
    // Instances whose bodies live here lose their physics objects, and the
    // joint table keeps no record of this world.
    for (b2Body* body = world->GetBodyList(); body != nullptr;) {
      // Read before the release, since the body may be gone afterwards and its list link with it.
      b2Body* next = body->GetNext();
      CInstance* instance = InstanceOf(body);
      if (instance != nullptr && instance->physicsObject != nullptr && instance->physicsObject->body == body) {
        instance->physicsObject->Release();
        delete instance->physicsObject;
        instance->physicsObject = nullptr;
      }
      body = next;
    }
    for (b2Joint* joint = world->GetJointList(); joint != nullptr;) {
      b2Joint* next = joint->GetNext();
      // Joints are looked up after the physics objects are released, so the list holds only those
      // that outlived their bodies' removal. One without a record is left for the world's own
      // deletion.
      CPhysicsJoint* record = Physics_FindJointRecord(joint);
      if (record != nullptr) DeleteJoint(record->id);
      joint = next;
    }
    // Catches the bodies that no instance claimed above. Their fixture records must go now, as
    // deleting the world frees the fixtures without them.
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
      Physics_FreeBodyFixtureData(body);
    delete world;
    world = nullptr;
  }
  // The filter and debug renderer go after the world, which holds pointers to them until it is
  // deleted.
  delete filter;
  delete debugDraw;
  MemFree(contacts);
}

// Box2D does not apply gravity to a sleeping body, so one that rests would ignore the new
// direction and hang in place. A gravity of zero leaves sleepers alone, as nothing new pulls on
// them.
void CPhysicsWorld::SetGravity(float x, float y) {
  world->SetGravity(b2Vec2(x, y));
  if (x == 0.0f && y == 0.0f) return;
  for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
    if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

void CPhysicsWorld::AdvancePaths() {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  // A pass, as the motion pass of a room without a world: an instance made
  // during it (by an End of Path event) gets no End of Path in it, or one that
  // copies its instance onto the path would feed the walk for ever.
  const uint64_t start = g_InstanceIterationCounter++;
  for (CInstance* instance = room->active.head; instance != nullptr;) {
    // Taken before the event runs, because a script may take this instance out of the list.
    CInstance* next = instance->nextInRoom;
    if (instance->path != nullptr && instance->path->pathIndex >= 0) {
      CPhysicsObject* object = instance->physicsObject;
      // An instance destroyed earlier in the step is still listed: no events.
      if (instance->AdvancePath() && (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0 &&
          instance->createdStamp <= start)
        PerformEventInstance(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
      // The event may have removed or replaced the physics object, so the saved pointer must still
      // be the current one before its body is touched. Dynamic bodies are left to the simulation,
      // whose result Update later writes over the instance's position.
      if (object != nullptr && instance->physicsObject == object && object->body->GetType() != b2_dynamicBody)
        object->SetPosition(instance->i_x * scale, instance->i_y * scale);
    }
    instance = next;
  }
}

// One frame in a fixed order: paths, removal of destroyed instances' bodies, sub-steps, static
// waking state, positions back to the instances, and collision events last. Paths come before the
// pause test, so they advance even in a paused world.
void CPhysicsWorld::Update(int32_t framesPerSecond, bool advancePaths) {
  // Also protects the division by the frame rate further down.
  if (framesPerSecond <= 0) return;
  if (advancePaths) AdvancePaths();
  if (paused) return;
  for (b2Body* body = world->GetBodyList(); body != nullptr;) {
    b2Body* next = body->GetNext();
    CInstance* instance = InstanceOf(body);
    if (instance != nullptr && instance->physicsObject != nullptr && instance->physicsObject->body == body) {
      // The body of a destroyed instance goes before the step, so it no longer pushes others or
      // makes contacts.
      if ((instance->instanceFlags & INSTANCE_DESTROYED) != 0) {
        instance->physicsObject->Release();
        delete instance->physicsObject;
        instance->physicsObject = nullptr;
      } else {
        // The state before any sub-step: the position feeds the phy_ previous-position variables,
        // and the waking state lets UpdateStaticAwake tell which bodies fell asleep in this frame.
        instance->physicsObject->previousX = body->GetPosition().x;
        instance->physicsObject->previousY = body->GetPosition().y;
        instance->physicsObject->awakeBeforeStep = body->IsAwake();
      }
    }
    body = next;
  }
  // The sub-steps are counted in whole steps: a float ratio of 2^24 or more
  // no longer changes when 1 is taken from it, and a frame would never end.
  // Every step lasts 1/speed seconds but the last, which lasts the fraction
  // of one that the ratio has left. A frame runs at most kMaxPhysicsSubSteps
  // of them, so that a huge update speed slows the world down rather than
  // holding the frame for minutes.
  const float ratio = static_cast<float>(updateSpeed) / static_cast<float>(framesPerSecond);
  // An update speed of 0 or less makes no sub-step, so dt below never divides by zero.
  if (ratio > 0.0f) {
    const float dt = 1.0f / static_cast<float>(updateSpeed);
    const double whole = std::ceil(static_cast<double>(ratio));
    // For a speed of 60 at 24 frames per second the ratio is 2.5: whole is 3 and last is 0.5,
    // giving steps of 1/60, 1/60 and 1/120 s, together 1/24 s. For 30 at 60 the ratio is 0.5, and
    // a single step of 1/60 s is made.
    const float last = static_cast<float>(static_cast<double>(ratio) - (whole - 1.0));
    // Compared as doubles before the cast, because a huge ratio would not fit the integer.
    const int64_t steps = whole < static_cast<double>(kMaxPhysicsSubSteps) ? static_cast<int64_t>(whole)
                                                                           : kMaxPhysicsSubSteps;
    // Iterations past the most would hold each sub-step for seconds.
    const int32_t solverIterations = std::clamp(iterations, 0, kMaxPhysicsIterations);
    for (int64_t k = 1; k <= steps; ++k) {
      // When the cap cuts the count short, k never reaches whole, so each step made is a full one.
      const float step = static_cast<double>(k) < whole ? dt : dt * last;
      world->Step(step, solverIterations, solverIterations);
      // Particles move by the same time slice right after the bodies, so they meet the fixtures
      // where this sub-step left them.
      PhysicsParticles_Step(this, step);
    }
  }
  // Reached even when the ratio gave no sub-step, so forces applied in such a frame do not carry
  // over to a later one.
  world->ClearForces();
  // Has to follow the sub-steps, as it compares the waking states they leave with those saved
  // before them.
  UpdateStaticAwake();
  for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
    CInstance* instance = InstanceOf(body);
    if (instance == nullptr || instance->physicsObject == nullptr || instance->physicsObject->body != body) continue;
    const float a = body->GetAngle();
    float ox = instance->physicsObject->offsetX, oy = instance->physicsObject->offsetY;
    // The offset is kept unrotated and in pixels. At a body angle of 90 degrees an offset of (10,
    // 0) becomes (0, 10). BindFixture subtracts the same rotated offset when it places the body,
    // so the instance does not jump on its first frame.
    if (ox != 0.0f || oy != 0.0f) {
      const float c = std::cos(a), s = std::sin(a);
      const float rx = ox * c - oy * s, ry = ox * s + oy * c;
      ox = rx;
      oy = ry;
    }
    instance->i_x = body->GetPosition().x / scale + ox;
    instance->i_y = body->GetPosition().y / scale + oy;
    // Image angles run the other way from body angles: pi/2 becomes -90 degrees.
    instance->SetImageAngle(a * -180.0f / kPhysicsPi);
    instance->MarkDirty();
  }
  // Events come last so that scripts see each instance at its position after the step, and may
  // destroy bodies without breaking the loops above.
  DispatchCollisions();
}

// A static body takes part in the islands of the bodies touching it: it is
// woken with an island that moves and falls asleep with the last one that
// falls asleep.
void CPhysicsWorld::UpdateStaticAwake() {
  for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
    CPhysicsObject* object = body->GetType() == b2_staticBody ? ObjectOf(body) : nullptr;
    if (object == nullptr) continue;
    bool moving = false, fellAsleep = false;
    for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next) {
      const b2Contact* contact = edge->contact;
      // Only contacts that really push count: touching, enabled, with no sensor, and not against
      // another static body.
      if (!contact->IsTouching() || !contact->IsEnabled() || contact->GetFixtureA()->IsSensor() ||
          contact->GetFixtureB()->IsSensor() || edge->other->GetType() == b2_staticBody)
        continue;
      if (edge->other->IsAwake()) {
        moving = true;
      } else if (const CPhysicsObject* other = ObjectOf(edge->other)) {
        // The neighbour sleeps now but was awake before the frame's sub-steps, so it fell asleep
        // during this frame. One that was already sleeping gives no reason to change the flag.
        fellAsleep = fellAsleep || other->awakeBeforeStep;
      }
    }
    // One awake neighbour outweighs any that fell asleep. With neither, the flag keeps its value,
    // so a static body touched by nothing stays as it was.
    if (moving) object->staticAwake = true;
    else if (fellAsleep) object->staticAwake = false;
  }
}

// ---- Categories ---------------------------------------------------------------------------

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex) {
  std::vector<int32_t> partners;
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    // The object can stand on either side of a pair. A pair of an object with itself is added
    // once, which agrees with how pairsOf counts.
    const CollisionPair& pair = g_CollisionPairs[i];
    if (pair.first == objectIndex) partners.push_back(pair.second);
    else if (pair.second == objectIndex) partners.push_back(pair.first);
  }
  // An object that collides with nothing uses up no category. BindFixture gives its fixtures empty
  // category and mask bits, so only a shared group can make them collide.
  if (partners.empty()) return -1;
  auto pairsOf = [](int32_t object) {
    int32_t count = 0;
    for (int32_t i = 0; i < g_CollisionPairCount; ++i)
      if (g_CollisionPairs[i].first == object || g_CollisionPairs[i].second == object) ++count;
    return count;
  };
  int32_t owner = objectIndex;
  // The bound ends the climb even if the parent links form a loop.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    CObjectDef* current = Object_Get(owner);
    if (current == nullptr || current->parentIndex < 0 || Object_Get(current->parentIndex) == nullptr) break;
    // Climbs while the parent has as many pairs as the object itself, so relatives with equal
    // counts share one of the few categories. A child with 4 pairs under a parent with 3 keeps its
    // own.
    if (pairsOf(current->parentIndex) != static_cast<int32_t>(partners.size())) break;
    owner = current->parentIndex;
  }
  int32_t slot = -1;
  // An owner that already has a slot keeps it, so objects that climb to the same ancestor get the
  // same bit. Only then is a free slot, marked by -1, taken.
  for (int32_t s = 0; s < 32 && slot < 0; ++s)
    if (categories[s].objectIndex == owner) slot = s;
  if (slot < 0) {
    for (int32_t s = 0; s < 32 && slot < 0; ++s)
      if (categories[s].objectIndex == -1) slot = s;
    // Filter bits are 32 wide, one for each slot, so a 33rd owner cannot be told apart from the
    // others.
    if (slot < 0) {
      char text[1024];
      snprintf(text, sizeof text,
               "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
               "overheads where possible.",
               Object_GetName(owner) != nullptr ? Object_GetName(owner) : "<undefined>");
      Error_Report(text, false);
      return -1;
    }
    // The bit follows from the slot: slot 3 gets category bit 8. The mask starts empty and is
    // filled from the partners below.
    categories[slot] = CollisionCategory{owner, 1u << slot, 0};
  }
  for (int32_t partner : partners) {
    for (int32_t j = 0; j < 32; ++j) {
      if (categories[j].objectIndex != partner) continue;
      // Both masks are extended, because Physics_ShouldCollide wants each side to accept the
      // other. This can widen the mask of a category whose fixtures already exist, and
      // RefreshFilters brings those up to date.
      categories[slot].maskBits |= categories[j].categoryBits;
      categories[j].maskBits |= categories[slot].categoryBits;
    }
  }
  return slot;
}

// Category masks grow as new objects take slots, but each fixture holds a copy of the bits from
// when it was made. This copies the present bits into the existing fixtures and keeps each one's
// own group index.
void CPhysicsWorld::RefreshFilters() {
  for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
    CInstance* instance = InstanceOf(body);
    if (instance == nullptr || instance->physicsObject == nullptr || instance->physicsObject->categorySlot < 0)
      continue;
    const CollisionCategory& c = categories[instance->physicsObject->categorySlot];
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
      // Only a filter that changes is set: setting one has Box2D look for the
      // fixture's pairs again.
      const PhysicsFixtureData* data = Physics_FixtureData(f);
      if (data == nullptr || (data->categoryBits == c.categoryBits && data->maskBits == c.maskBits)) continue;
      Physics_SetFixtureFilter(f, c.categoryBits, c.maskBits, data->groupIndex);
    }
  }
}

// ---- Binding ------------------------------------------------------------------------------

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY) {
  // Box2D creates no body or fixture during a step, so the binding is reported and refused with
  // -1.
  if (world->IsLocked()) {
    Physics_Assert(false, L"IsLocked() == false");
    return -1;
  }
  const char* objectName = instance->object != nullptr && instance->object->name != nullptr ? instance->object->name
                                                                                            : "<undefined>";
  // The shape is built inside this local storage, so it must be ended by an explicit destructor
  // call on each way out and never by delete. Box2D clones the shape when the fixture is created,
  // so it need not outlive this call.
  PhysicsShapeStorage storage;
  char error[1024];
  b2Shape* shape = definition->BuildShape(&storage, objectName, error, sizeof error);
  if (shape == nullptr) {
    const bool fatal = definition->kind == PhysicsShapeKind::Empty ||
                       (definition->kind == PhysicsShapeKind::Polygon && definition->pointCount <= 2);
    Error_Show(error, fatal);
    return -1;
  }
  const int32_t slot = AssignCollisionCategory(instance->i_objindex);
  // Once the fixture exists this record lives as long as it does and is freed by
  // Physics_FreeBodyFixtureData. Until then each early return has to delete it.
  auto* data = new PhysicsFixtureData{slot >= 0 ? categories[slot].categoryBits : 0u,
                                      slot >= 0 ? categories[slot].maskBits : 0u, definition->groupIndex};
  b2FixtureDef fd;
  fd.shape = shape;
  fd.friction = definition->friction;
  fd.restitution = definition->restitution;
  // A negative density would give the body a negative mass.
  fd.density = Checked(definition->density, true, L"b2IsValid(density) && density >= 0.0f", 0.0f);
  fd.isSensor = definition->sensor;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(data);
  // Density decides first: above 0 the body is dynamic, even if the definition asks for a
  // kinematic one. With no density it is kinematic or static.
  const b2BodyType type = fd.density > 0.0f       ? b2_dynamicBody
                          : definition->kinematic ? b2_kinematicBody
                                                  : b2_staticBody;
  // Box2D stops on a dynamic body whose mass it cannot work out (a shape too
  // large for a float, or one so far from the body that its inertia about
  // the centre is lost).
  const b2Body* existing = instance->physicsObject != nullptr ? instance->physicsObject->body : nullptr;
  const bool fixedRotation = existing != nullptr && existing->IsFixedRotation();
  // A body that has fixtures keeps its type, so that type is what counts here. A new or empty body
  // will take the type of this definition.
  const bool dynamic = (existing != nullptr && existing->GetFixtureList() != nullptr ? existing->GetType() : type) ==
                       b2_dynamicBody;
  if (dynamic && !Physics_MassIsSound(existing, fixedRotation, shape, fd.density)) {
    Physics_Assert(false, L"m_I > 0.0f");
    delete data;
    shape->~b2Shape();
    return -1;
  }
  // Whatever the body, a shape past this reach stops Box2D at the first
  // contact with a moving body (its squared lengths pass the float range).
  if (!Physics_ShapeWithinReach(shape)) {
    Physics_Assert(false, L"0 < count && count < 3");
    delete data;
    shape->~b2Shape();
    return -1;
  }
  int32_t result = -1;
  if (instance->physicsObject != nullptr) {
    CPhysicsObject* object = instance->physicsObject;
    // A body with no fixtures takes its type from the next one bound, and is woken because the
    // change may let it move. Further fixtures leave the type as it is.
    if (object->body->GetFixtureList() == nullptr) {
      object->body->SetType(type);
      Physics_Wake(object->body);
    }
    result = object->AddFixture(object->body->CreateFixture(&fd));
  } else {
    // Degrees to radians with the sign turned, the inverse of what Update writes to the image
    // angle: 90 degrees gives -pi/2.
    const float a = instance->i_imageangle * -kPhysicsPi / 180.0f;
    float rx = offsetX, ry = offsetY;
    if (offsetX != 0.0f || offsetY != 0.0f) {
      rx = offsetX * std::cos(a) - offsetY * std::sin(a);
      ry = offsetX * std::sin(a) + offsetY * std::cos(a);
    }
    b2BodyDef bd;
    bd.type = type;
    bd.angle = a;
    // The body stands at the instance's position less the turned offset, in metres. At a scale of
    // 0.1, an unturned instance at x 100 with offset 20 puts it at 8 m.
    bd.position.Set((instance->i_x - rx) * scale, (instance->i_y - ry) * scale);
    if (!bd.position.IsValid() || !std::isfinite(a)) {
      // Box2D takes no body at a position or an angle that is not a number.
      Physics_Assert(false, L"bd->position.IsValid() && b2IsValid(bd->angle)");
      delete data;
      shape->~b2Shape();
      return -1;
    }
    bd.linearDamping = Checked(definition->linearDamping, true,
                               L"b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f", 0.0f);
    bd.angularDamping = Checked(definition->angularDamping, true,
                                L"b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f", 0.0f);
    bd.allowSleep = true;
    bd.awake = definition->awake;
    // The link InstanceOf reads; without it the body would get no events, and its instance would
    // not follow it.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = world->CreateBody(&bd);
    auto* object = new CPhysicsObject();
    object->body = body;
    object->offsetX = offsetX;
    object->offsetY = offsetY;
    // Start values for the variables that report the previous position and for the sleep test,
    // until the first update writes them.
    object->previousX = body->GetPosition().x;
    object->previousY = body->GetPosition().y;
    object->categorySlot = slot;
    object->staticAwake = definition->awake;
    object->awakeBeforeStep = body->IsAwake();
    // Set before RefreshFilters runs, since that finds each body's category through its instance's
    // physics object.
    instance->physicsObject = object;
    result = object->AddFixture(body->CreateFixture(&fd));
    // Taking a category may have widened the masks of others, so bodies already in the world must
    // learn that they now collide with this one.
    RefreshFilters();
  }
  shape->~b2Shape();
  return result;
}

// Does nothing for a body already gone or while the world steps; in the second case the object
// keeps its body pointer. The fixture records go first, because the fixtures that lead to them
// vanish with the body. Clearing the pointer makes a second call harmless.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
  if (object->body == nullptr || world->IsLocked()) return;
  Physics_FreeBodyFixtureData(object->body);
  world->DestroyBody(object->body);
  object->body = nullptr;
}

// Asks whether the first instance would touch the other if its body stood at the given place,
// without moving it. The position goes straight into a Box2D transform, so it is in metres and the
// angle in radians. The other body is taken where it is now, and only child 0 of each shape is
// tested.
bool CPhysicsWorld::TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) const {
  if (instance->physicsObject == nullptr || other->physicsObject == nullptr) return false;
  const b2Body* body = instance->physicsObject->body;
  const b2Body* otherBody = other->physicsObject->body;
  if (body == nullptr || otherBody == nullptr || body->GetFixtureList() == nullptr) return false;
  const b2Transform at(b2Vec2(x, y), b2Rot(angle));
  for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    for (const b2Fixture* g = otherBody->GetFixtureList(); g != nullptr; g = g->GetNext())
      if (b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, at, otherBody->GetTransform())) return true;
  return false;
}

// ---- Current room -------------------------------------------------------------------------

CPhysicsWorld* Physics_CurrentWorld() { return g_RunRoom != nullptr ? g_RunRoom->physicsWorldObject : nullptr; }

// False means only that the room has no world. A world that is paused, or gets a frame rate of 0,
// still counts as stepped.
bool Physics_StepCurrentRoom(int32_t framesPerSecond, bool advancePaths) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (w == nullptr) return false;
  w->Update(framesPerSecond, advancePaths);
  return true;
}
