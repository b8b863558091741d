// What the cameras of the graphics back end ask of the runner above it: the
// current room's size and view cameras, the position of a followed instance,
// and camera scripts run on the global object or the cameras' own instance;
// and the camera table's reset when a game's data is read (the default camera
// is made then).
#include "Linux/Startup_Cameras.h"

#include "Code/Code_Error.h"
#include "Code/Variable_BuiltIn.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Texture.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Javascript/RValue.h"
#include "Object/Object_Class.h"
#include "Room/Draw/Room_Views.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Script/Script_Main.h"

namespace {

bool RoomSize(int32_t* width, int32_t* height) {
  if (g_RunRoom == nullptr) return false;
  *width = g_RunRoom->width;
  *height = g_RunRoom->height;
  return true;
}

int32_t ViewCamera(int32_t slot) {
  return g_RunRoom != nullptr && slot >= 0 && slot < ROOM_SLOT_COUNT ? g_RunRoom->views[slot].cameraId : -1;
}

bool Followable(const CInstance* instance) {
  return instance != nullptr && (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// An object index below 100000 follows the first active instance of the
// object's own list (not its descendants'); a larger target is an instance id.
bool FollowPosition(int32_t target, float* x, float* y) {
  CInstance* found = nullptr;
  if (target < 100000) {
    CObjectDef* object = Object_Get(target);
    if (object == nullptr) return false;
    for (auto* node = object->instances.head; node != nullptr; node = node->next) {
      if (Followable(node->item)) {
        found = node->item;
        break;
      }
    }
  } else {
    found = InstanceIdMap_Find(target);
    if (!Followable(found)) found = nullptr;
  }
  if (found == nullptr) return false;
  if ((found->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(found, true);
  *x = found->i_x;
  *y = found->i_y;
  return true;
}

// The camera's id stands in the current event's object index while its script
// runs (event_inherited reads it). With script objects the script runs where
// room creation code runs: on the global object, so what it stores on self is
// a global. Otherwise on the cameras' own instance, which lasts the room (a
// script outside a room gets one for the run).
void RunScript(int32_t script, int32_t cameraId) {
  CInstance* own = g_Header.scriptObjects && GlobalScopeChain != nullptr
                       ? reinterpret_cast<CInstance*>(GlobalScopeChain)
                       : Room_CameraScriptInstance();
  CInstance* self = own != nullptr ? own : new CInstance(0.0f, 0.0f, 0, -1, false);
  const int32_t savedObject = g_CurrentEvent.objectIndex;
  g_CurrentEvent.objectIndex = cameraId;
  RValue result;
  RValue_InitUnset(&result);
  Script_Perform(script, self, self, 0, &result, nullptr);
  RValue_Free(&result);
  if (self != own) Instance_Release(self);
  g_CurrentEvent.objectIndex = savedObject;
}

// At every read of the game data: with the newer layout the cameras are in
// use; the table is emptied and the default camera made (id 0 in a fresh table).
void ResetCameras() {
  g_CamerasInUse = g_Header.version2;
  g_DefaultCameraId = -1;
  if (!g_CamerasInUse) return;
  g_CameraManager.Clear();
  if (CCamera* c = g_CameraManager.CreateCamera()) g_DefaultCameraId = c->GetID();
}

int32_t ViewDefinitionCamera(const RoomViewSlot& v) {
  CCamera* c = g_CameraManager.CreateFromRoomView(static_cast<int32_t>(v.xview), static_cast<int32_t>(v.yview),
                                                  static_cast<int32_t>(v.wview), static_cast<int32_t>(v.hview),
                                                  v.hspeed, v.vspeed, v.hborder, v.vborder, v.object);
  return c != nullptr ? c->GetID() : -1;
}

int32_t CloneCamera(int32_t id) {
  CCamera* c = g_CameraManager.CloneCamera(id);
  return c != nullptr ? c->GetID() : -1;
}

// A room definition's own camera lives as long as the definition: it is not
// released at room end as the running room's clones are.
int32_t CopyDefinitionCamera(int32_t id) {
  CCamera* c = g_CameraManager.CloneCamera(id);
  if (c == nullptr) return -1;
  c->roomOwned = 0;
  c->keep = 0;
  return c->GetID();
}

// Texture tiling is off under a camera that is not plain 2D.
bool ActiveCameraIs2D() {
  const CCamera* c = g_CamerasInUse ? g_CameraManager.GetActiveCamera() : nullptr;
  return c == nullptr || c->Is2D();
}

}  // namespace

void Startup_RegisterCameraServices() {
  Graphics_ActiveCameraIs2D = ActiveCameraIs2D;
  static const RoomCameraHooks kRoomCameras = {ViewDefinitionCamera, CloneCamera,
                                               [] {
                                                 Room_EnsureCameraScriptInstance();
                                                 g_CameraManager.RoomStart();
                                                 Room_SetDeviceSize();
                                               },
                                               [] {
                                                 Room_DeleteCameraScriptInstance();
                                                 g_CameraManager.RoomEnd();
                                               },
                                               [](int32_t id, bool kept) {
                                                 if (CCamera* c = g_CameraManager.GetCamera(id)) c->keep = kept ? 1 : 0;
                                               },
                                               CopyDefinitionCamera,
                                               [] { g_CameraManager.SearchAfterLastCreated(); }};
  Room_SetCameraHooks(&kRoomCameras);
  CameraLinks& links = Camera_Links();
  links.roomSize = RoomSize;
  links.viewCamera = ViewCamera;
  links.followPosition = FollowPosition;
  links.runScript = RunScript;
  GameData_SetTableReset(kTableCameras, ResetCameras);
}
