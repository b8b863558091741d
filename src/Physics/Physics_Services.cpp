// The physics world's links to the rest of the runner: rooms make, copy and
// destroy their worlds here, the frame's motion phase steps the current
// room's world, and instances of physics objects get their bodies here.
#include "Code/Code_Error.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Object/Object_Class.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Functions.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"
#include "Run/Run_Services.h"
#include "Runner/GameData_Services.h"
#include "Support/FrameTimer.h"

namespace {

void CreateWorld(CRoom* room) {
  if (room->physicsWorldObject != nullptr) return;
  const int32_t speed =
      FrameTimerGameFlag ? FrameTimer_GetWholeFps(&GlobalFrameTimer) : room->speed;
  room->physicsWorldObject = new CPhysicsWorld(speed, room->pixelsToMetres);
  room->physicsWorldObject->SetGravity(static_cast<float>(room->gravityX), static_cast<float>(room->gravityY));
}

// A newer game's rooms are read before its start sets the game speed, which is
// the first room's, so the worlds made then take that speed once every room is
// known; the timer's speed before the start is none the game runs at.
void SetLoadedWorldSpeeds() {
  if (!FrameTimerGameFlag || GlobalFrameTimer.fixedRate > 0) return;
  const int32_t speed = static_cast<int32_t>(Run_StartSpeed());
  for (int32_t i = 0; i < Room_Count(); ++i)
    if (CRoom* room = Room_Get(i); room != nullptr && room->physicsWorldObject != nullptr)
      room->physicsWorldObject->updateSpeed = speed;
}

void CopyWorld(CRoom* room, const CRoom* source) {
  if (room->physicsWorldObject != nullptr || source->physicsWorldObject == nullptr) return;
  room->physicsWorldObject = CPhysicsWorld::CopyConstruct(source->physicsWorldObject);
}

void DestroyWorld(CRoom* room) {
  delete room->physicsWorldObject;
  room->physicsWorldObject = nullptr;
}

float WorldPixelScale() {
  CPhysicsWorld* w = Physics_CurrentWorld();
  return w != nullptr ? w->scale : 0.0f;
}

// The body of an instance of a physics object: a definition made from the
// object's settings and the built shape, bound and deleted again.
void CreateBody(CInstance* instance, const InstanceFixtureShape* shape) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  const CObjectDef* object = instance->object;
  if (w == nullptr || object == nullptr) return;
  CPhysicsFixture* f = PhysicsFixture_Create();
  f->density = object->density;
  f->restitution = object->restitution;
  f->groupIndex = object->collisionGroup;
  f->linearDamping = object->linearDamping;
  f->angularDamping = object->angularDamping;
  f->SetFriction(object->friction);
  f->sensor = object->sensor;
  f->awake = object->awake;
  f->kinematic = object->kinematic;
  float ox = 0.0f, oy = 0.0f;
  if (shape->kind == 0) {
    f->SetCircleShape(shape->radius);
    ox = shape->offsetX;
    oy = shape->offsetY;
  } else if (shape->kind == 1 || shape->kind == 2) {
    f->SetPolygonShape();
    // Through the fixture's own point step, so that an object whose points
    // are concave or run the wrong way is reported as a game's fixture is.
    for (int32_t n = 0; n < shape->pointCount && f->pointCount < 8; ++n)
      f->AddPoint(shape->points[2 * n], shape->points[2 * n + 1]);
  }
  w->BindFixture(f, instance, ox, oy);
  PhysicsFixture_Delete(f->id);
}

void DestroyBody(CInstance* instance) {
  if (instance->physicsObject == nullptr) return;
  instance->physicsObject->Release();
  delete instance->physicsObject;
  instance->physicsObject = nullptr;
}

}  // namespace

void Physics_RegisterServices() {
  RoomPhysicsHooks rooms{CreateWorld, CopyWorld, DestroyWorld, SetLoadedWorldSpeeds};
  Room_SetPhysicsHooks(&rooms);

  RunFrameHooks frame = Run_FrameHooks();
  frame.physicsStep = Physics_StepCurrentRoom;
  Run_SetFrameHooks(&frame);

  InstancePhysicsHooks physics = Instance_Physics();
  physics.worldPixelScale = WorldPixelScale;
  physics.createBody = CreateBody;
  physics.destroyBody = DestroyBody;
  Instance_SetPhysicsHooks(&physics);

  GameData_Hooks().installPhysicsAssertHandler = Physics_InstallAssertHandler;
}

void Physics_Shutdown() {
  PhysicsFixture_DeleteAll();
  Physics_DeleteAllJointRecords();
}
