// Cameras: what is needed to look at a room. A camera keeps a view rectangle
// in world units with an angle, the rules for following an instance (borders,
// largest move per step), three optional scripts, and six matrices: the
// projection, the view, their product (view x projection) and the three
// inverses. The camera manager is the one table of cameras; a camera's id is
// its index in that table, and lookups by id never hand out a destroyed camera
// (a destroyed camera is also cleared from the quick slots and the active
// camera). Ids are reused, so whatever holds a camera across game code (a
// camera script, a Draw event, a surface target) holds its handle, the id
// with the camera's serial, and finds it again through the handle: a new
// camera given the old id is another camera.
//
// Matrices are 16 floats, row vectors, translation in elements 12..14. After
// every change of the view or projection the is-2D flag says whether both are
// free of rotation out of the screen plane and of perspective (sprite culling
// uses it). A perspective camera is one whose projection element 11 is not 0.
//
// The graphics back end cannot see rooms, instances or scripts: the runner
// registers CameraLinks for the room size, the followed instance and the
// camera scripts; without them a camera neither follows nor runs scripts.
#pragma once

#include <cstdint>

// A camera as held across game code: its id, and the serial that tells it from
// any later camera given the same id.
struct CameraHandle {
  int32_t id = -1;
  uint32_t serial = 0;
};

class CCamera {
 public:
  float proj[16];
  float view[16];
  float viewProj[16];
  float invProj[16];
  float invView[16];
  float invViewProj[16];
  float viewX, viewY, viewW, viewH;
  float speedX, speedY;
  float borderX, borderY;
  float angle;
  int32_t target;
  int32_t id;
  int32_t beginScript, endScript, updateScript;
  uint8_t is2D;
  uint8_t dirty;
  uint8_t roomOwned;
  uint8_t keep;
  // Unique to this camera among all cameras made since the start (never 0).
  uint32_t serial;

  // The state of a new camera (identity projection and view, zero products).
  void Init();

  void BuildMatrices();
  void BuildOrthographic(float cx, float cy);
  void BuildPerspective(float cx, float cy);
  void Apply();
  // Camera scripts are game code, which may destroy this camera (and make
  // another under its id). These answer whether the camera still exists
  // afterwards; when it does not, nothing of it was touched after the script
  // and the caller must not touch it either.
  bool Update();
  bool RunBeginScript();
  bool RunEndScript();
  bool RunScript(int32_t script);

  void SetViewMat(const float* m);
  void SetProjMat(const float* m);
  void GetViewMat(float* out) const;
  void GetProjMat(float* out) const;
  void GetViewProjMat(float* out) const;
  void GetInvProjMat(float* out) const;
  void GetInvViewMat(float* out) const;
  void GetInvViewProjMat(float* out) const;

  bool IsViewDirty() const { return dirty != 0; }
  void SetViewDirty(bool on) { dirty = on ? 1 : 0; }
  bool Is2D() const { return is2D != 0; }
  bool IsPerspective() const { return proj[11] != 0.0f || proj[11] != proj[11]; }
  int32_t GetID() const { return id; }
  CameraHandle Handle() const { return {id, serial}; }
  void SetID(int32_t value) { id = value; }

  void SetViewX(float v) { viewX = v; }
  void SetViewY(float v) { viewY = v; }
  void SetViewWidth(float v) { viewW = v; }
  void SetViewHeight(float v) { viewH = v; }
  void SetViewAngle(float v) { angle = v; }
  float GetViewX() const { return viewX; }
  float GetViewY() const { return viewY; }
  float GetViewWidth() const { return viewW; }
  float GetViewHeight() const { return viewH; }
  float GetViewAngle() const { return angle; }

  void CopyFrom(const CCamera& other);

 private:
  void RecomputeProducts();
};

// The typed writes and reads of the saved game state (32-bit integers and
// floats), so that cameras need not know the buffer they go to. A read gives
// false when the data has run out.
struct CameraStateWriter {
  void* context;
  void (*s32)(void* context, int32_t value);
  void (*f32)(void* context, float value);
};
struct CameraStateReader {
  void* context;
  bool (*s32)(void* context, int32_t* value);
  bool (*f32)(void* context, float* value);
};
// Saved ids above this are damage: no table grows that far.
constexpr int32_t kCameraIdLimit = 1 << 20;

class CCameraManager {
 public:
  CCameraManager();
  ~CCameraManager();
  CCameraManager(const CCameraManager&) = delete;
  CCameraManager& operator=(const CCameraManager&) = delete;

  CCamera* CreateCamera();
  CCamera* GetCamera(int32_t id);
  // The camera the handle was taken from, null once it is destroyed (also
  // when another camera now has its id).
  CCamera* GetCamera(const CameraHandle& handle);
  CCamera* GetActiveCamera() const { return active_; }
  void SetActiveCamera(int32_t id);
  // The surface stack and the room draw make cameras outside the table active.
  void SetActiveCameraRecord(CCamera* camera) { active_ = camera; }
  void DestroyCamera(int32_t id);
  int32_t FindIndex(int32_t id);
  void InsertCamera(CCamera* camera, int32_t id);
  // A camera for a room definition's view: the integer rectangle, speeds,
  // borders and followed object; built orthographic at its centre.
  CCamera* CreateFromRoomView(int32_t x, int32_t y, int32_t w, int32_t h, int32_t speedX, int32_t speedY,
                              int32_t borderX, int32_t borderY, int32_t object);
  CCamera* CloneCamera(int32_t id);
  // After the rooms' cameras are made: cameras made from now on go after them.
  // A room definition keeps its views' camera ids for the whole game, so a
  // slot freed below (even the default camera's) is not handed out again: a
  // stale id there would name some unrelated new camera.
  void SearchAfterLastCreated() { firstSearch_ = lastCreated_; }
  void RoomStart();
  void RefreshQuickSlots();
  void RoomEnd();
  void Clear();

  // Saved game state: the table size, then per slot a presence flag and the
  // camera's id, six matrices, rectangle, speeds, borders, angle, target,
  // scripts and flags (room-owned and keep are not kept). Reading first
  // destroys every camera; false when the data ends early or is damaged.
  void WriteState(const CameraStateWriter& writer) const;
  bool ReadState(const CameraStateReader& reader);

  int32_t TableSize() const { return size_; }
  // Camera scripts run only between a room's start and its end.
  bool ScriptsReady() const { return scriptsReady_; }

 private:
  void Store(CCamera* camera, int32_t index);
  void Grow(int32_t newSize);
  void Forget(CCamera* camera);

  CCamera* active_ = nullptr;
  bool scriptsReady_ = false;
  CCamera** table_ = nullptr;
  CCamera* quick_[9] = {};
  int32_t size_ = 0;
  int32_t firstSearch_ = 0;
  int32_t lastFound_ = -1;
  int32_t lastCreated_ = -1;
};

extern CCameraManager g_CameraManager;
// The camera the room draw uses when no view is enabled; -1 none.
extern int32_t g_DefaultCameraId;
// True when the game data uses cameras for its views (the newer layout).
extern bool g_CamerasInUse;

// Sixteen camera records outside the table that keep 2D cameras already
// prepared for a view rectangle, each with the frame counter of its last use
// (-1: an empty slot). A lookup matches x, y, width, height and angle within
// 1e-5; a store takes the first empty slot, else the one used longest ago.
CCamera* Camera_Cache(int index);
constexpr int kCameraCacheSize = 16;
int32_t Camera_CacheStamp(int index);
CCamera* Camera_CacheFind(float x, float y, float w, float h, float angle);
void Camera_CacheStore(const CCamera& camera);
void Camera_CacheClear();

// What cameras ask of the runner above the graphics back end.
struct CameraLinks {
  // The current room's size; false when there is no room.
  bool (*roomSize)(int32_t* width, int32_t* height);
  // The camera id of view slot 0..7 of the current room (-1 none).
  int32_t (*viewCamera)(int32_t slot);
  // The position of the followed instance: an object index below 100000
  // (its first active instance), else an instance id (when active).
  bool (*followPosition)(int32_t target, float* x, float* y);
  // Runs a script for a camera, self and other chosen by the runner.
  void (*runScript)(int32_t script, int32_t cameraId);
};
CameraLinks& Camera_Links();

// Prepares a camera to show a view rectangle and applies it. A plain 2D
// camera comes from the cache when the rectangle was prepared before, else it
// is built orthographic at the rectangle's centre and stored in the cache;
// any other camera gets a perspective look at the rectangle from a distance
// of its width (which shows exactly the rectangle at z = 0), kept as the last
// view set-up. Nothing without a camera.
void Camera_SetupView(CCamera* camera, float x, float y, float w, float h, float angle);
// Camera_SetupView on the default camera, made the active camera. Without a
// default camera (before a game's data is read, or after the game destroyed
// it) the surface camera stands in, so the room still gets its view.
void Camera_SetupDefaultView(float x, float y, float w, float h, float angle);
// Camera_SetupView on the camera kept for surface targets (never in the
// table, so its id is -1), made the active camera.
void Camera_SetupSurfaceView(float x, float y, float w, float h, float angle);
CCamera* Camera_SurfaceCamera();
struct CameraViewSetup {
  float x, y, w, h, angle;
};
// The last set-up of a camera that is not plain 2D.
extern CameraViewSetup g_LastViewSetup;

// In-place inverse by cofactors; false (matrix unchanged) when singular.
bool Matrix_Invert(float* m);
