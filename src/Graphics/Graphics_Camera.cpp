// Cameras and the camera manager (see Graphics_Camera.h). The manager's
// table only grows; a destroyed camera leaves a null slot that the next
// creation takes (searching from index 0), so ids are reused lowest first.
#include "Graphics/Graphics_Camera.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Base/Matrix.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

// Turns view rectangles in a room into view and projection matrices and hands them to the graphics
// layer. A camera's rectangle and angle go through BuildMatrices, RecomputeProducts then derives
// the combined matrix and the 2D flag, and Apply publishes the visible area and the matrices.
// CCameraManager owns the records in its table, while its active and quick-slot pointers only
// borrow them, so a record must be forgotten there before it is freed. Camera_SetupView works on
// top of this with a cache of prepared 2D views, and the surface camera and the cache records live
// outside the table. WriteState and ReadState carry the table through typed callbacks.
CCameraManager g_CameraManager;
int32_t g_DefaultCameraId = -1;
bool g_CamerasInUse = false;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.14159265358979f;

// Static storage starts every pointer in here as null, and each use below tests its pointer first,
// so cameras work before the links are filled in.
CameraLinks s_links;

void Identity(float* m) {
  memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// The product is formed in locals, so out may be the same array as a or b.
void Multiply(float* out, const float* a, const float* b) {
  Matrix l, r, p;
  memcpy(l.m, a, sizeof l.m);
  memcpy(r.m, b, sizeof r.m);
  Matrix_Multiply(p, l, r);
  memcpy(out, p.m, sizeof p.m);
}

void CopyInverse(float* out, const float* m) {
  memcpy(out, m, 16 * sizeof(float));
  Matrix_Invert(out);  // a singular matrix stays as it is
}

// A point (x, y, z, 1) as a row vector through m, divided by its w.
void Transform(const float* m, float x, float y, float z, float* out) {
  // With row vectors the fourth column gives w. A w of 0 is replaced by 1, so the all-zero product
  // of a freshly initialised camera maps each point to the origin instead of dividing by zero.
  float w = x * m[3] + y * m[7] + z * m[11] + m[15];
  if (w == 0.0f) w = 1.0f;
  out[0] = (x * m[0] + y * m[4] + z * m[8] + m[12]) / w;
  out[1] = (x * m[1] + y * m[5] + z * m[9] + m[13]) / w;
  out[2] = (x * m[2] + y * m[6] + z * m[10] + m[14]) / w;
}

float Distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  const float squared = dx * dx + dy * dy + dz * dz;
  return squared > 0.0f ? sqrtf(squared) : 0.0f;
}

uint32_t s_lastSerial = 0;

// Returns a camera that is in no table yet; the caller must store it or give it to FreeCamera.
// Init does not set the serial, so it is set here, and the counter skips 0 when it wraps because 0
// is the serial of an empty handle.
CCamera* NewCamera() {
  void* block = MemAllocClear(sizeof(CCamera));
  if (block == nullptr) return nullptr;
  CCamera* camera = new (block) CCamera;
  camera->Init();
  if (++s_lastSerial == 0) ++s_lastSerial;
  camera->serial = s_lastSerial;
  return camera;
}

void FreeCamera(CCamera* camera) {
  if (camera != nullptr) MemFree(camera);
}

CCamera s_cache[kCameraCacheSize];
int32_t s_cacheStamp[kCameraCacheSize];
CCamera s_surfaceCamera;
// Runs once at start-up. Zeroed stamps would pass for entries last used in frame 0, so they are
// set to -1, the mark of an empty slot. Init also gives the surface camera id -1, by which
// RunScript knows a camera outside the table.
struct CacheInit {
  CacheInit() {
    for (CCamera& c : s_cache) c.Init();
    for (int32_t& stamp : s_cacheStamp) stamp = -1;
    s_surfaceCamera.Init();
  }
} s_cacheInit;

}  // namespace

CameraLinks& Camera_Links() { return s_links; }

CCamera* Camera_Cache(int index) { return index >= 0 && index < kCameraCacheSize ? &s_cache[index] : nullptr; }

// Every cofactor goes to inv before m is written, which is why a singular matrix comes back
// unchanged. The determinant is the first row times the first column of cofactors. For diag(2, 2,
// 2, 1), inv[0] is 4 and the determinant 8, so m[0] becomes 0.5. Only a determinant of exactly 0
// counts as singular.
bool Matrix_Invert(float* m) {
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return false;
  for (int i = 0; i < 16; ++i) m[i] = inv[i] / det;
  return true;
}

// ---- CCamera --------------------------------------------------------------------------

void CCamera::Init() {
  Identity(proj);
  Identity(view);
  memset(viewProj, 0, sizeof viewProj);
  Identity(invProj);
  Identity(invView);
  memset(invViewProj, 0, sizeof invViewProj);
  viewX = viewY = viewW = viewH = 0.0f;
  speedX = speedY = borderX = borderY = 0.0f;
  angle = 0.0f;
  target = id = beginScript = endScript = updateScript = -1;
  is2D = 1;
  dirty = roomOwned = keep = 0;
}

// Must run after each change of view or proj, or the product, its inverse and the 2D flag describe
// the old matrices. The view elements tested are the ones that feed x and y into depth; those for
// rotation within the screen plane are not tested, so a camera that is merely turned by its angle
// still counts as 2D.
void CCamera::RecomputeProducts() {
  Multiply(viewProj, view, proj);
  CopyInverse(invViewProj, viewProj);
  // NaN compares unequal to 0, so it counts as non-zero.
  const bool flat = proj[1] == 0.0f && proj[2] == 0.0f && proj[4] == 0.0f && proj[6] == 0.0f && proj[8] == 0.0f &&
                    proj[9] == 0.0f && proj[11] == 0.0f && view[2] == 0.0f && view[6] == 0.0f;
  is2D = flat ? 1 : 0;
}

void CCamera::BuildMatrices() {
  const float cx = viewX + viewW / 2.0f, cy = viewY + viewH / 2.0f;
  // The projection held now decides the kind of the next one. A perspective camera therefore stays
  // perspective through rebuilds, and a new camera, whose projection is the identity, becomes
  // orthographic.
  if (IsPerspective())
    BuildPerspective(cx, cy);
  else
    BuildOrthographic(cx, cy);
}

static void BuildView(CCamera& c, float cx, float cy, float eyeZ) {
  // The angle is in degrees and is negated for the up vector: 0 gives (0, 1, 0) and 90 gives about
  // (-1, 0, 0). The eye and the target share x and y, so eyeZ must not be 0 or there is no
  // direction to look in.
  const float a = c.angle * -kDegreesToRadians;
  const float eye[3] = {cx, cy, eyeZ}, at[3] = {cx, cy, 0.0f}, up[3] = {sinf(a), cosf(a), 0.0f};
  Matrix m;
  Matrix_BuildLookAt(m, eye, at, up);
  memcpy(c.view, m.m, sizeof c.view);
  CopyInverse(c.invView, c.view);
}

void CCamera::BuildOrthographic(float cx, float cy) {
  // With the eye at z = -16000 and a depth range of 0 to 32000, world depths from -16000 to 16000
  // are in view.
  BuildView(*this, cx, cy, -16000.0f);
  Matrix p;
  Matrix_BuildOrtho(p, viewW, viewH, 0.0f, 32000.0f);
  memcpy(proj, p.m, sizeof proj);
  CopyInverse(invProj, proj);
  RecomputeProducts();
  dirty = 0;
}

void CCamera::BuildPerspective(float cx, float cy) {
  // The eye stands back by the view's width, and the projection is 1 wide at distance 1, so the
  // rectangle fits exactly at z = 0. For a 640 x 360 view the near plane is 1 x 0.5625, which
  // grows to 640 x 360 at distance 640. The width is also the divisor below, so it must not be 0.
  BuildView(*this, cx, cy, -viewW);
  Matrix p;
  Matrix_BuildPerspective(p, 1.0f, -(viewH / viewW), 1.0f, 32000.0f);
  memcpy(proj, p.m, sizeof proj);
  CopyInverse(invProj, proj);
  RecomputeProducts();
  dirty = 0;
}

void CCamera::Apply() {
  if (dirty) BuildMatrices();
  float x = 0, y = 0, w = 1, h = 1, a = 0;
  // A perspective camera has no single world rectangle, so the whole room is published as the
  // visible area, or 1 x 1 when there is no room.
  if (IsPerspective()) {
    int32_t rw = 1, rh = 1;
    if (s_links.roomSize == nullptr || !s_links.roomSize(&rw, &rh)) rw = rh = 1;
    w = static_cast<float>(rw);
    h = static_cast<float>(rh);
  } else {
    float right[3], left[3], top[3], bottom[3];
    // The area is recovered from the matrices, not from viewX to viewH, so it is also right for
    // matrices set directly through SetViewMat and SetProjMat. The midpoints of the four screen
    // edges are taken back to the world, and the distances between opposite ones are the width and
    // height.
    Transform(invViewProj, 1, 0, 0, right);
    Transform(invViewProj, -1, 0, 0, left);
    Transform(invViewProj, 0, 1, 0, top);
    Transform(invViewProj, 0, -1, 0, bottom);
    w = Distance(right, left);
    h = Distance(top, bottom);
    // The inverse view holds the eye position in its translation, which is the centre of the view.
    // An eye at (320, 180) with a 640 x 360 area gives the corner (0, 0).
    x = invView[12] - w / 2.0f;
    y = invView[13] - h / 2.0f;
    float dx = top[0] - bottom[0], dy = top[1] - bottom[1];
    const float length = sqrtf(dx * dx + dy * dy);
    if (length > 0.0f) {
      dx /= length;
      dy /= length;
    }
    // Rounding can push dy slightly past 1, where acosf gives NaN, hence the clamp. acosf covers
    // only half a turn, so the sign of dx picks the other half: direction (0, 1) gives 0 degrees,
    // (1, 0) gives 90 and (-1, 0) gives 270.
    float turn = acosf(dy < -1.0f ? -1.0f : dy > 1.0f ? 1.0f : dy);
    if (dx < 0.0f) turn = 2.0f * kPi - turn;
    a = turn / (2.0f * kPi) * 360.0f;
  }
  GraphicsViewState& g = g_GraphicsView;
  g.areaX = x;
  g.areaY = y;
  g.areaW = w;
  g.areaH = h;
  g.areaAngle = a;
  Graphics_SetViewBounds(x, y, w, h, a);
  Graphics_SetMatrix(kMatrixView, view);
  // For other signs the y output is negated in a copy. The camera's own projection stays as it
  // was, so its inverse and products remain consistent with it.
  if (g_RenderTargetSign == -1) {
    Graphics_SetMatrix(kMatrixProjection, proj);
  } else {
    float flipped[16];
    memcpy(flipped, proj, sizeof flipped);
    for (int r = 0; r < 4; ++r) flipped[r * 4 + 1] = -flipped[r * 4 + 1];  // x diag(1, -1, 1, 1)
    Graphics_SetMatrix(kMatrixProjection, flipped);
  }
}

// One axis of following: the new corner for a view at `at` of size `size`
// around the floored position `p` with border `border`.
static float Follow(float at, float size, float p, float border) {
  // A view too small for both borders is centred on the position. Otherwise it moves just far
  // enough to keep the border: at 0, size 640, p 600 and border 100, the right edge 640 is short
  // of 700, so the corner becomes 60.
  if (size <= 2.0f * border) return p - size / 2.0f;
  if (at > p - border) return p - border;
  if (at + size < p + border) return p + border - size;
  return at;
}

static float LimitMove(float from, float to, float speed) {
  // A negative speed means no limit and 0 holds the axis still. From 100 towards 160 at speed 4
  // the result is 104.
  if (speed < 0.0f) return to;
  if (to < from && from - to > speed) to = from - speed;
  if (to > from && to - from > speed) to = from + speed;
  return to;
}

// An update script replaces the built-in following altogether. If the script destroyed the camera,
// the return comes before any member is read again.
bool CCamera::Update() {
  if (updateScript != -1) {
    if (!RunScript(updateScript)) return false;
  } else if (target >= 0 && s_links.followPosition != nullptr) {
    float ix = 0, iy = 0;
    if (s_links.followPosition(target, &ix, &iy)) {
      const float px = floorf(ix), py = floorf(iy);
      float nx = Follow(viewX, viewW, px, borderX);
      float ny = Follow(viewY, viewH, py, borderY);
      int32_t rw = 0, rh = 0;
      if (s_links.roomSize != nullptr && s_links.roomSize(&rw, &rh)) {
        // The far edge is tested last and so wins when the view is larger than the room: a view
        // 800 wide in a room 640 wide ends at -160. The speed limit comes after this, so a slow
        // camera that starts outside the room moves back in over several steps.
        if (nx < 0.0f) nx = 0.0f;
        if (nx + viewW > static_cast<float>(rw)) nx = static_cast<float>(rw) - viewW;
        if (ny < 0.0f) ny = 0.0f;
        if (ny + viewH > static_cast<float>(rh)) ny = static_cast<float>(rh) - viewH;
      }
      nx = LimitMove(viewX, nx, speedX);
      ny = LimitMove(viewY, ny, speedY);
      viewX = nx;
      viewY = ny;
      BuildMatrices();
    }
  }
  // Covers changes made by the update script or by setters; the following branch has already
  // rebuilt and cleared the flag.
  if (dirty) BuildMatrices();
  return true;
}

bool CCamera::RunScript(int32_t script) {
  if (script == -1 || s_links.runScript == nullptr || !g_CameraManager.ScriptsReady()) return true;
  // Read nothing of this record after the script unless the table still
  // holds it: once destroyed, its memory may hold anything, a new camera
  // with this id among it.
  const CameraHandle self = Handle();
  s_links.runScript(script, self.id);
  // Cameras with a negative id are not in the table, so game code cannot destroy them by id and
  // they always count as still there.
  return self.id < 0 || g_CameraManager.GetCamera(self) == this;
}

bool CCamera::RunBeginScript() { return RunScript(beginScript); }
bool CCamera::RunEndScript() { return RunScript(endScript); }

// The rectangle, angle and dirty flag are left as they are. A later BuildMatrices works from the
// rectangle and angle and replaces this matrix.
void CCamera::SetViewMat(const float* m) {
  memcpy(view, m, sizeof view);
  CopyInverse(invView, view);
  RecomputeProducts();
}

void CCamera::SetProjMat(const float* m) {
  memcpy(proj, m, sizeof proj);
  CopyInverse(invProj, proj);
  RecomputeProducts();
}

void CCamera::GetViewMat(float* out) const { memcpy(out, view, sizeof view); }
void CCamera::GetProjMat(float* out) const { memcpy(out, proj, sizeof proj); }
void CCamera::GetViewProjMat(float* out) const { memcpy(out, viewProj, sizeof viewProj); }
void CCamera::GetInvProjMat(float* out) const { memcpy(out, invProj, sizeof invProj); }
void CCamera::GetInvViewMat(float* out) const { memcpy(out, invView, sizeof invView); }
void CCamera::GetInvViewProjMat(float* out) const { memcpy(out, invViewProj, sizeof invViewProj); }

// Copies only the matrices, rectangle and angle. Id, serial, scripts, following rules and flags
// stay those of the receiving camera, so a cached view can be loaded into a game camera without
// changing its identity.
void CCamera::CopyFrom(const CCamera& o) {
  memcpy(proj, o.proj, sizeof proj);
  memcpy(view, o.view, sizeof view);
  memcpy(viewProj, o.viewProj, sizeof viewProj);
  memcpy(invProj, o.invProj, sizeof invProj);
  memcpy(invView, o.invView, sizeof invView);
  memcpy(invViewProj, o.invViewProj, sizeof invViewProj);
  viewX = o.viewX;
  viewY = o.viewY;
  viewW = o.viewW;
  viewH = o.viewH;
  angle = o.angle;
}

// ---- CCameraManager -------------------------------------------------------------------

CCameraManager::CCameraManager() {
  table_ = static_cast<CCamera**>(MemAllocClear(sizeof(CCamera*)));
  size_ = table_ != nullptr ? 1 : 0;
}

CCameraManager::~CCameraManager() {
  Clear();
  MemFree(table_);
  table_ = nullptr;
  size_ = 0;
}

// When the allocation fails the old table and size_ stay in force, so callers must compare their
// index with size_ afterwards. The cleared block makes the added slots null, which means free.
void CCameraManager::Grow(int32_t newSize) {
  auto* grown = static_cast<CCamera**>(MemAllocClear(sizeof(CCamera*) * static_cast<size_t>(newSize)));
  if (grown == nullptr) return;
  if (table_ != nullptr) memcpy(grown, table_, sizeof(CCamera*) * static_cast<size_t>(size_));
  MemFree(table_);
  table_ = grown;
  size_ = newSize;
}

void CCameraManager::Store(CCamera* camera, int32_t index) {
  table_[index] = camera;
  camera->id = index;
  lastFound_ = index;
}

CCamera* CCameraManager::CreateCamera() {
  CCamera* camera = NewCamera();
  if (camera == nullptr) return nullptr;
  // firstSearch_ is -1 when SearchAfterLastCreated ran before any camera was made, and the search
  // then starts at 0. With no free slot the table doubles, and the old size is the index of the
  // first new slot.
  for (int32_t i = firstSearch_ < 0 ? 0 : firstSearch_; i < size_; ++i) {
    if (table_[i] == nullptr) {
      Store(camera, i);
      lastCreated_ = i;
      return camera;
    }
  }
  const int32_t index = size_;
  Grow(size_ > 0 ? size_ * 2 : 1);
  if (index >= size_) {
    FreeCamera(camera);
    return nullptr;
  }
  Store(camera, index);
  lastCreated_ = index;
  return camera;
}

// Tries the last hit, then the quick slots, then the whole table. The id is compared again at each
// shortcut, so an outdated lastFound_ costs a scan but never returns the wrong camera.
CCamera* CCameraManager::GetCamera(int32_t id) {
  if (lastFound_ >= 0 && lastFound_ < size_ && table_[lastFound_] != nullptr && table_[lastFound_]->id == id)
    return table_[lastFound_];
  for (CCamera* q : quick_)
    if (q != nullptr && q->id == id) return q;
  if (id == -1) return nullptr;
  for (int32_t i = 0; i < size_; ++i) {
    if (table_[i] != nullptr && table_[i]->id == id) {
      lastFound_ = i;
      return table_[i];
    }
  }
  return nullptr;
}

CCamera* CCameraManager::GetCamera(const CameraHandle& handle) {
  if (handle.id < 0) return nullptr;
  CCamera* camera = GetCamera(handle.id);
  // If the camera of handle {3, 7} is destroyed and id 3 goes to a camera with serial 8, the
  // lookup by id succeeds but the serials differ, so the result is null.
  return camera != nullptr && camera->serial == handle.serial ? camera : nullptr;
}

void CCameraManager::SetActiveCamera(int32_t id) { active_ = GetCamera(id); }

int32_t CCameraManager::FindIndex(int32_t id) {
  for (int32_t i = 0; i < size_; ++i)
    if (table_[i] != nullptr && table_[i]->id == id) return i;
  return -1;
}

void CCameraManager::Forget(CCamera* camera) {
  if (active_ == camera) active_ = nullptr;
  for (CCamera*& q : quick_)
    if (q == camera) q = nullptr;
}

void CCameraManager::DestroyCamera(int32_t id) {
  if (id == -1) return;
  const int32_t index = FindIndex(id);
  if (index < 0) return;
  CCamera* camera = table_[index];
  // Must come before the free: GetCamera reads the id through the quick slots, and a pointer left
  // there would lead into released memory.
  Forget(camera);
  FreeCamera(camera);
  table_[index] = nullptr;
  if (lastFound_ == index) lastFound_ = -1;
}

void CCameraManager::InsertCamera(CCamera* camera, int32_t id) {
  if (camera == nullptr) return;
  if (id == -1) {
    for (int32_t i = firstSearch_ < 0 ? 0 : firstSearch_; i < size_; ++i) {
      if (table_[i] == nullptr) {
        Store(camera, i);
        return;
      }
    }
    const int32_t index = size_;
    Grow(size_ > 0 ? size_ * 2 : 1);
    if (index < size_) Store(camera, index);
    return;
  }
  if (id < 0) return;
  // Doubles when that reaches the id, else leaves room beyond it: with size 4, id 6 grows the
  // table to 8 and id 20 to 36. A camera already in the wanted slot is destroyed below.
  if (id >= size_) Grow(size_ * 2 > id ? size_ * 2 : id + 16);
  if (id >= size_) return;
  if (table_[id] != nullptr) DestroyCamera(table_[id]->id);
  table_[id] = camera;
  camera->id = id;
}

CCamera* CCameraManager::CreateFromRoomView(int32_t x, int32_t y, int32_t w, int32_t h, int32_t speedX,
                                            int32_t speedY, int32_t borderX, int32_t borderY, int32_t object) {
  CCamera* c = CreateCamera();
  if (c == nullptr) return nullptr;
  c->viewX = static_cast<float>(x);
  c->viewY = static_cast<float>(y);
  c->viewW = static_cast<float>(w);
  c->viewH = static_cast<float>(h);
  c->speedX = static_cast<float>(speedX);
  c->speedY = static_cast<float>(speedY);
  c->borderX = static_cast<float>(borderX);
  c->borderY = static_cast<float>(borderY);
  c->angle = 0.0f;
  c->target = object;
  c->BuildOrthographic(c->viewX + c->viewW / 2.0f, c->viewY + c->viewH / 2.0f);
  return c;
}

CCamera* CCameraManager::CloneCamera(int32_t id) {
  CCamera* source = GetCamera(id);
  if (source == nullptr) return nullptr;
  // Copy what the new camera needs before the table may move.
  const CCamera copy = *source;
  CCamera* c = CreateCamera();
  if (c == nullptr) return nullptr;
  c->viewX = copy.viewX;
  c->viewY = copy.viewY;
  c->viewW = copy.viewW;
  c->viewH = copy.viewH;
  c->speedX = copy.speedX;
  c->speedY = copy.speedY;
  c->borderX = copy.borderX;
  c->borderY = copy.borderY;
  c->angle = copy.angle;
  c->target = copy.target;
  c->beginScript = copy.beginScript;
  c->endScript = copy.endScript;
  c->updateScript = copy.updateScript;
  // The matrices are copied, not rebuilt from the rectangle, so ones the game set itself survive.
  // The second call recomputes the products with both new matrices in place.
  c->SetViewMat(copy.view);
  c->SetProjMat(copy.proj);
  // Marks the clone for destruction in RoomEnd, unless the keep flag copied from the source spares
  // it.
  c->roomOwned = 1;
  c->keep = copy.keep;
  return c;
}

void CCameraManager::RoomStart() {
  scriptsReady_ = true;
  RefreshQuickSlots();
}

void CCameraManager::RefreshQuickSlots() {
  // Each slot is emptied before its lookup because GetCamera searches these same slots and could
  // answer from the old entry. Slot 0 is the default camera, and slots 1 to 8 are views 0 to 7.
  quick_[0] = nullptr;
  quick_[0] = g_DefaultCameraId == -1 ? nullptr : GetCamera(g_DefaultCameraId);
  for (int32_t i = 0; i < 8; ++i) {
    quick_[1 + i] = nullptr;
    const int32_t id = s_links.viewCamera != nullptr ? s_links.viewCamera(i) : -1;
    quick_[1 + i] = id == -1 ? nullptr : GetCamera(id);
  }
}

void CCameraManager::RoomEnd() {
  scriptsReady_ = false;
  for (int32_t i = 0; i < size_; ++i)
    if (table_[i] != nullptr && table_[i]->roomOwned && !table_[i]->keep) DestroyCamera(table_[i]->id);
  for (CCamera*& q : quick_) q = nullptr;
}

// Each pointer to a camera is reset here in one go, so no Forget is needed per camera. The table
// keeps its size.
void CCameraManager::Clear() {
  for (int32_t i = 0; i < size_; ++i) {
    FreeCamera(table_[i]);
    table_[i] = nullptr;
  }
  active_ = nullptr;
  scriptsReady_ = false;
  for (CCamera*& q : quick_) q = nullptr;
  lastFound_ = -1;
  // A game read again makes its cameras from the start of the table.
  firstSearch_ = 0;
  lastCreated_ = -1;
}

// ---- view set-ups of the newer layout -------------------------------------------------

CameraViewSetup g_LastViewSetup = {0, 0, 0, 0, 0};

int32_t Camera_CacheStamp(int index) {
  return index >= 0 && index < kCameraCacheSize ? s_cacheStamp[index] : -1;
}

CCamera* Camera_CacheFind(float x, float y, float w, float h, float angle) {
  // Above 128 neighbouring floats are more than 1e-5 apart, so for larger values this amounts to
  // exact equality. A hit renews the stamp, which keeps views in use from being replaced.
  constexpr float kClose = 1e-5f;
  for (int i = 0; i < kCameraCacheSize; ++i) {
    if (s_cacheStamp[i] == -1) continue;
    const CCamera& c = s_cache[i];
    if (fabsf(c.viewH - h) < kClose && fabsf(c.viewW - w) < kClose && fabsf(c.viewX - x) < kClose &&
        fabsf(c.viewY - y) < kClose && fabsf(c.angle - angle) < kClose) {
      s_cacheStamp[i] = g_GraphicsFrameCounter;
      return &s_cache[i];
    }
  }
  return nullptr;
}

void Camera_CacheStore(const CCamera& camera) {
  int slot = 0;
  for (int i = 0; i < kCameraCacheSize; ++i) {
    if (s_cacheStamp[i] == -1) {
      slot = i;
      break;
    }
    // Without an empty slot the smallest stamp wins, and ties keep the lower index: stamps 7, 5, 9
    // pick slot 1.
    if (s_cacheStamp[i] < s_cacheStamp[slot]) slot = i;
  }
  s_cache[slot].CopyFrom(camera);
  s_cache[slot].is2D = camera.is2D;
  s_cacheStamp[slot] = g_GraphicsFrameCounter;
}

void Camera_CacheClear() {
  for (int i = 0; i < kCameraCacheSize; ++i) {
    s_cache[i].Init();
    s_cacheStamp[i] = -1;
  }
}

void Camera_SetupView(CCamera* camera, float x, float y, float w, float h, float angle) {
  if (camera == nullptr) return;
  if (camera->Is2D()) {
    // A hit brings the rectangle along with the matrices, so even if the dirty flag makes Apply
    // rebuild, the result is for the requested view.
    if (CCamera* cached = Camera_CacheFind(x, y, w, h, angle)) {
      camera->CopyFrom(*cached);
      camera->Apply();
      return;
    }
    camera->viewX = x;
    camera->viewY = y;
    camera->viewW = w;
    camera->viewH = h;
    camera->angle = angle;
    camera->BuildOrthographic(x + w / 2.0f, y + h / 2.0f);
    camera->Apply();
    Camera_CacheStore(*camera);
    return;
  }
  const float a = angle * -kDegreesToRadians;
  const float eye[3] = {x + w / 2.0f, y + h / 2.0f, -w}, at[3] = {x + w / 2.0f, y + h / 2.0f, 0.0f};
  const float up[3] = {sinf(a), cosf(a), 0.0f};
  Matrix view, projection;
  Matrix_BuildLookAt(view, eye, at, up);
  Matrix_BuildPerspective(projection, 1.0f, -(h / w), 1.0f, 32000.0f);
  camera->SetViewMat(view.m);
  camera->SetProjMat(projection.m);
  camera->Apply();
  g_LastViewSetup = CameraViewSetup{x, y, w, h, angle};
  // Apply has just published the room's size as the area of this perspective camera. The requested
  // rectangle has to be set after it, or it would be overwritten.
  GraphicsViewState& g = g_GraphicsView;
  g.areaX = x;
  g.areaY = y;
  g.areaW = w;
  g.areaH = h;
  g.areaAngle = angle;
  Graphics_SetViewBounds(x, y, w, h, angle);
}

void Camera_SetupDefaultView(float x, float y, float w, float h, float angle) {
  CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
  if (camera == nullptr) {
    // The game destroyed the default camera (or none was made yet): surface
    // targets and the room still need their rectangle shown, so a private
    // camera stands in rather than leaving the last view's matrices.
    camera = &s_surfaceCamera;
    Camera_SetupView(camera, x, y, w, h, angle);
    // The surface camera has id -1, which SetActiveCamera would look up in vain and so leave no
    // active camera; the record is set directly.
    g_CameraManager.SetActiveCameraRecord(camera);
    return;
  }
  Camera_SetupView(camera, x, y, w, h, angle);
  g_CameraManager.SetActiveCamera(camera->GetID());
}

// Surface targets get a camera of their own: setting up the default (or any
// game) camera here would overwrite the rectangle the game gave it.
void Camera_SetupSurfaceView(float x, float y, float w, float h, float angle) {
  Camera_SetupView(&s_surfaceCamera, x, y, w, h, angle);
  g_CameraManager.SetActiveCameraRecord(&s_surfaceCamera);
}

CCamera* Camera_SurfaceCamera() { return &s_surfaceCamera; }

// ---- saved game state -----------------------------------------------------------------

namespace {

void WriteMatrix(const CameraStateWriter& w, const float* m) {
  for (int k = 0; k < 16; ++k) w.f32(w.context, m[k]);
}

bool ReadMatrix(const CameraStateReader& r, float* m) {
  for (int k = 0; k < 16; ++k)
    if (!r.f32(r.context, &m[k])) return false;
  return true;
}

}  // namespace

// The order of writes is the format, and ReadState must follow it exactly. A filled slot holds its
// presence flag, id, 96 matrix floats, 9 further floats, 4 integers and 2 flags; an empty one
// holds just a 0. Serials are not written.
void CCameraManager::WriteState(const CameraStateWriter& w) const {
  w.s32(w.context, size_);
  for (int32_t i = 0; i < size_; ++i) {
    const CCamera* c = table_[i];
    w.s32(w.context, c != nullptr ? 1 : 0);
    if (c == nullptr) continue;
    w.s32(w.context, c->id);
    WriteMatrix(w, c->proj);
    WriteMatrix(w, c->view);
    WriteMatrix(w, c->viewProj);
    WriteMatrix(w, c->invProj);
    WriteMatrix(w, c->invView);
    WriteMatrix(w, c->invViewProj);
    const float fields[9] = {c->viewX,  c->viewY,  c->viewW,   c->viewH,  c->speedX,
                             c->speedY, c->borderX, c->borderY, c->angle};
    for (float f : fields) w.f32(w.context, f);
    const int32_t ints[4] = {c->target, c->beginScript, c->endScript, c->updateScript};
    for (int32_t v : ints) w.s32(w.context, v);
    w.s32(w.context, c->is2D ? 1 : 0);
    w.s32(w.context, c->dirty ? 1 : 0);
  }
}

bool CCameraManager::ReadState(const CameraStateReader& r) {
  for (int32_t i = 0; i < size_; ++i)
    if (table_[i] != nullptr) DestroyCamera(table_[i]->id);
  int32_t n = 0;
  if (!r.s32(r.context, &n) || n < 0) return false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t present = 0;
    if (!r.s32(r.context, &present)) return false;
    if (present == 0) continue;
    // Cameras read back get new serials, so handles taken before the load no longer find a camera,
    // even under the same id.
    CCamera* c = NewCamera();
    if (c == nullptr) return false;
    int32_t id = -1, is2D = 0, dirty = 0;
    float fields[9];
    int32_t ints[4];
    bool ok = r.s32(r.context, &id) && ReadMatrix(r, c->proj) && ReadMatrix(r, c->view) &&
              ReadMatrix(r, c->viewProj) && ReadMatrix(r, c->invProj) && ReadMatrix(r, c->invView) &&
              ReadMatrix(r, c->invViewProj);
    // After the first failed read ok stays false and nothing more is read. The values left unset
    // are never used, because the record is freed below. Cameras completed earlier stay in the
    // table when this returns false.
    for (float& f : fields) ok = ok && r.f32(r.context, &f);
    for (int32_t& v : ints) ok = ok && r.s32(r.context, &v);
    ok = ok && r.s32(r.context, &is2D) && r.s32(r.context, &dirty);
    // An id outside the table's reach is damage, not a camera.
    if (!ok || id < 0 || id > kCameraIdLimit) {
      FreeCamera(c);
      return false;
    }
    c->viewX = fields[0];
    c->viewY = fields[1];
    c->viewW = fields[2];
    c->viewH = fields[3];
    c->speedX = fields[4];
    c->speedY = fields[5];
    c->borderX = fields[6];
    c->borderY = fields[7];
    c->angle = fields[8];
    c->target = ints[0];
    c->beginScript = ints[1];
    c->endScript = ints[2];
    c->updateScript = ints[3];
    c->is2D = is2D != 0 ? 1 : 0;
    c->dirty = dirty != 0 ? 1 : 0;
    InsertCamera(c, id);
  }
  return true;
}
