// The physics world's update against Box2D stepping the same scene directly:
// 1,000 and 5,000 dynamic boxes falling into a pile (the adapter's overhead is
// the contact recording, the write-back into instances and the collision
// dispatch); a pile of 2,000 resting pairs recorded every update; and the
// particle step of 5,000 and 20,000 particles against a pass that only
// integrates them; and 2,000 particles with viscosity and surface tension
// against the same 2,000 plain. Read the ratios, not the times.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"

namespace {

constexpr float kScale = 0.1f;

// Boxes of 10 pixels side by side in rows of 50, each row resting on the one
// below, above a ground wide enough for them.
struct Layout {
  static b2Vec2 Box(int n) { return b2Vec2((70.0f + 10.0f * (n % 50)) * kScale, (585.0f - 10.0f * (n / 50)) * kScale); }
  static b2Vec2 Ground() { return b2Vec2(320.0f * kScale, 600.0f * kScale); }
};

struct RunnerScene {
  explicit RunnerScene(int count) {
    Object_CreateTable();
    Object_Add();
    pair = CollisionPair{0, 0, nullptr, nullptr, 1};
    g_CollisionPairs = &pair;
    g_CollisionPairCount = 1;
    room = std::make_unique<CRoom>();
    g_RunRoom = room.get();
    world = new CPhysicsWorld(60, kScale);
    room->physicsWorldObject = world;
    Add(Layout::Ground(), 400, 10, 0);
    for (int n = 0; n < count; ++n) Add(Layout::Box(n), 5, 5, 1);
  }
  ~RunnerScene() {
    delete world;
    room->physicsWorldObject = nullptr;
    for (CInstance* i : instances) delete i;
    g_RunRoom = nullptr;
    room.reset();
    g_CollisionPairs = nullptr;
    g_CollisionPairCount = 0;
    Object_FreeAll();
  }
  void Add(b2Vec2 at, float w, float h, float density) {
    auto* i = new CInstance(at.x / kScale, at.y / kScale, INSTANCE_ID_FIRST + 1 + static_cast<int32_t>(instances.size()),
                            0, false);
    i->i_x = at.x / kScale;
    i->i_y = at.y / kScale;
    instances.push_back(i);
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(w * kScale, h * kScale);
    f->density = density;
    world->BindFixture(f, i, 0, 0);
    PhysicsFixture_Delete(f->id);
  }
  CollisionPair pair;
  std::unique_ptr<CRoom> room;
  CPhysicsWorld* world = nullptr;
  std::vector<CInstance*> instances;
};

struct PlainScene {
  explicit PlainScene(int count) : world(b2Vec2(0, 10)) {
    Add(Layout::Ground(), 400, 10, b2_staticBody);
    for (int n = 0; n < count; ++n) Add(Layout::Box(n), 5, 5, b2_dynamicBody);
  }
  void Add(b2Vec2 at, float w, float h, b2BodyType type) {
    b2BodyDef bd;
    bd.type = type;
    bd.position = at;
    b2Body* body = world.CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(w * kScale, h * kScale);
    body->CreateFixture(&box, type == b2_dynamicBody ? 1.0f : 0.0f);
  }
  b2World world;
};

void BM_RunnerWorldUpdate(benchmark::State& state) {
  RunnerScene scene(static_cast<int>(state.range(0)));
  // The first updates find every pair and grow the contact stack.
  for (int frame = 0; frame < 5; ++frame) scene.world->Update(60, false);
  for (auto _ : state) scene.world->Update(60, false);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunnerWorldUpdate)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Box2DStepReference(benchmark::State& state) {
  PlainScene scene(static_cast<int>(state.range(0)));
  for (int frame = 0; frame < 5; ++frame) scene.world.Step(1.0f / 60.0f, 10, 10);
  for (auto _ : state) {
    scene.world.Step(1.0f / 60.0f, 10, 10);
    scene.world.ClearForces();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Box2DStepReference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A settled pile: every update records its resting pairs (about 2,000 with
// 1,000 boxes side by side in rows) and dispatches them.
void BM_RunnerSettledPile(benchmark::State& state) {
  RunnerScene scene(1000);
  for (int frame = 0; frame < 240; ++frame) scene.world->Update(60, false);
  int64_t recorded = 0;
  for (auto _ : state) {
    scene.world->world->Step(1.0f / 60.0f, 10, 10);
    recorded += scene.world->contactCount;
    scene.world->DispatchCollisions();
  }
  state.counters["contacts"] = benchmark::Counter(static_cast<double>(recorded) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RunnerSettledPile)->Unit(benchmark::kMillisecond);

void BM_Box2DSettledPileReference(benchmark::State& state) {
  PlainScene scene(1000);
  for (int frame = 0; frame < 240; ++frame) scene.world.Step(1.0f / 60.0f, 10, 10);
  for (auto _ : state) scene.world.Step(1.0f / 60.0f, 10, 10);
}
BENCHMARK(BM_Box2DSettledPileReference)->Unit(benchmark::kMillisecond);

// Particles in a square block resting on the ground.
void FillParticles(PhysicsParticleSystem* p, int count, uint32_t flags = 0) {
  p->radius = 0.1f;
  int side = 1;
  while (side * side < count) ++side;
  for (int n = 0; n < count; ++n)
    p->Create(flags, b2Vec2(10.0f + 0.15f * (n % side), 59.0f - 0.15f * (n / side)), b2Vec2_zero, 0, 0);
}

void BM_ParticleStep(benchmark::State& state) {
  RunnerScene scene(0);
  FillParticles(scene.world->particles, static_cast<int>(state.range(0)));
  for (auto _ : state) scene.world->particles->Step(scene.world, 1.0f / 60.0f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleStep)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// 2,000 viscous particles with surface tension; the reference is the same
// block of plain particles (BM_ParticleStepPlain).
void StepBlock(benchmark::State& state, uint32_t flags) {
  RunnerScene scene(0);
  FillParticles(scene.world->particles, 2000, flags);
  for (auto _ : state) scene.world->particles->Step(scene.world, 1.0f / 60.0f);
  state.SetItemsProcessed(state.iterations() * 2000);
}
void BM_ParticleStepViscousTensile(benchmark::State& state) { StepBlock(state, kParticleViscous | kParticleTensile); }
BENCHMARK(BM_ParticleStepViscousTensile)->Unit(benchmark::kMillisecond);
void BM_ParticleStepPlain(benchmark::State& state) { StepBlock(state, 0); }
BENCHMARK(BM_ParticleStepPlain)->Unit(benchmark::kMillisecond);

// The reference: gravity and integration alone over the same particles.
void BM_ParticleIntegrateReference(benchmark::State& state) {
  PhysicsParticleSystem p;
  FillParticles(&p, static_cast<int>(state.range(0)));
  const b2Vec2 g(0, 10.0f / 60.0f);
  for (auto _ : state) {
    for (size_t i = 0; i < p.position.size(); ++i) {
      p.velocity[i] += g;
      p.position[i] += (1.0f / 60.0f) * p.velocity[i];
    }
    benchmark::DoNotOptimize(p.position.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleIntegrateReference)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_RunnerWorldUpdate", "BM_Box2DStepReference");
ZQ_RATIO_PAIR("BM_RunnerSettledPile", "BM_Box2DSettledPileReference");
ZQ_RATIO_PAIR("BM_ParticleStep", "BM_ParticleIntegrateReference");
ZQ_RATIO_PAIR("BM_ParticleStepViscousTensile", "BM_ParticleStepPlain");

}  // namespace
