// Surfaces and the surface stack (see Graphics_Surface.h). The map keeps one
// node per id; a node may hold a null record only while a creation is being
// undone, and such a node ends the search for a free id at its own id.
#include "Graphics/Graphics_Surface.h"

#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

// Keeps a table of heap-allocated records, each naming a texture page, and a stack of saved view
// states that lets drawing go into those pages and back. CreateWith makes or refills a record;
// draws and read-backs look it up and work through its texture. Surface_SetTarget saves the state
// before binding, and Surface_ResetTarget compares the saved targets with s_targets to decide
// whether the framebuffer has to be popped. Queued drawing is flushed before a target changes, so
// it lands where it was meant to. The freeing calls unbind a surface before its texture goes.
int32_t g_ApplicationSurface = kNoApplicationSurface;
ApplicationSurfaceResize g_ApplicationSurfaceResize;
bool g_CullingOff = false;
bool g_DrawingGUI = false;
void (*Surface_SetupGUIView)() = nullptr;

namespace {

// Radians per degree: the script-facing draws take degrees and the texture draws get radians, so
// 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;

// The state saved by one set of slot 0. The two matrices are filled only when a camera was active,
// so they mean nothing while `camera` is null.
struct SurfaceStackEntry {
  int32_t viewportX, viewportY, viewportW, viewportH;
  float viewX, viewY, viewW, viewH, viewAngle;
  float viewMatrix[16];
  float projMatrix[16];
  bool cullingOff;
  int32_t targets[kSurfaceSlots];
  // The active camera when pushed (newer layout), null otherwise. A camera of
  // the table is found again by its handle at reset: the game may destroy it
  // while the surface is the target, and make another under its id.
  CCamera* camera;
  CameraHandle cameraHandle;
};

// A function-local static is built on first use, so the table does not depend on the
// initialization order of other files' globals.
Hash<SurfaceRecord*>& Map() {
  static Hash<SurfaceRecord*> map(128);
  return map;
}

// Where the search for a new id starts. It only moves up, and Surface_FreeAll leaves it alone, so
// ids stay unique across a full clear.
int32_t s_nextId = 0;
// The application surface's size, kept apart from its record so that it can still be answered
// after the record is gone. A release or a failed re-creation sets it to 1 x 1.
int32_t s_appWidth = -1, s_appHeight = -1;
int32_t s_targets[kSurfaceSlots] = {-1, -1, -1, -1};
SurfaceStackEntry s_stack[kSurfaceStackSize];
int s_depth = 0;

void Raise(const char* message) { Error_Raise("%s", message); }

void Report(const char* message) { Error_Report(message, false); }

// Looks at the four current slots only; a surface waiting in a saved stack entry is found by
// Surface_IsOnStack instead.
bool IsCurrentTarget(int32_t id) {
  for (int32_t t : s_targets)
    if (t == id) return true;
  return false;
}

// Pops the stack until the surface is no longer a current target.
void PopWhileCurrent(int32_t id) {
  // One pop may not be enough: if the surface was set twice in a row, the first pop restores it as
  // the target and the second removes it. A failed pop leaves the stack as it was, so the loop
  // must stop there or it would never end.
  while (IsCurrentTarget(id) && s_depth > 0)
    if (!Surface_ResetTarget()) break;
  // A target of slots 1..3 set with an empty stack has no entry to pop.
  for (int32_t& t : s_targets)
    if (t == id) t = -1;
}

// Deletes the record before the node, and clears the pointer in between so that the node never
// holds a dangling one. Pointers obtained from Surface_Get are invalid afterwards.
void RemoveNode(int32_t id) {
  auto* node = Map().Find(id);
  if (node == nullptr) return;
  delete node->value;
  node->value = nullptr;
  Map().Delete(id, HASH_DISPOSE_KEEP);
}

// A negative id asks for a new surface; any other id must exist and gets a new texture in the same
// record. Returns the id, or -1 on failure.
int32_t CreateWith(int32_t width, int32_t height, int32_t id, uint8_t depthRequest, int formatKind) {
  SurfaceRecord* record = nullptr;
  if (id < 0) {
    // Walks upward from the counter past ids that are in use. If the counter is 5 and surface 5
    // exists, the new id is 6 and the counter becomes 7.
    id = s_nextId;
    for (;;) {
      auto* node = Map().Find(id);
      if (node == nullptr) break;
      if (node->value == nullptr) {
        Map().Delete(id, HASH_DISPOSE_KEEP);
        break;
      }
      ++id;
    }
    s_nextId = id + 1;
    record = new SurfaceRecord{id, -1, 0, 0};
    // The record goes into the table before it has a texture, so the failure path below can undo a
    // new surface and a refilled one in the same way, through RemoveNode.
    if (Map().Insert(id, record) == nullptr) {
      delete record;
      return -1;
    }
    // Every lookup by id walks one bucket: past two surfaces a bucket on
    // average the table grows fourfold, or a loop over many surfaces grew as
    // their square.
    if (Map().count > 2 * Map().BucketCount()) Map().Rehash(4 * Map().BucketCount());
  } else {
    record = Surface_Get(id);
    if (record == nullptr) return -1;
    // The old page is released before the new one is requested. If the request then fails, the old
    // contents are lost and the id itself is removed.
    if (record->texture >= 0) Texture_Free(record->texture);
    record->texture = -1;
  }
  const int page = Texture_CreateEmpty(width, height, true, depthRequest, formatKind);
  // A size the back end refuses still leaves a record, but one of no size.
  const CGLTexture* made = page >= 0 ? Texture_GetGLTexture(page) : nullptr;
  if (made == nullptr || made->width <= 0 || made->height <= 0) {
    if (page >= 0) Texture_Free(page);
    RemoveNode(id);
    if (id == g_ApplicationSurface) s_appWidth = s_appHeight = 1;
    return -1;
  }
  record->texture = page;
  record->width = width;
  record->height = height;
  if (id == g_ApplicationSurface) {
    s_appWidth = width;
    s_appHeight = height;
  }
  return id;
}

// Null covers both a missing record and one whose texture was released, so callers need a single
// test.
CGLTexture* GLRecord(const SurfaceRecord* record) {
  return record != nullptr && record->texture >= 0 ? Texture_GetGLTexture(record->texture) : nullptr;
}

}  // namespace

// The table keeps ownership of the record. A node with a null record counts as missing, the same
// as no node.
SurfaceRecord* Surface_Get(int32_t id) {
  auto* node = Map().Find(id);
  return node != nullptr ? node->value : nullptr;
}

bool Surface_Exists(int32_t id) { return Surface_Get(id) != nullptr; }

int32_t Surface_Count() {
  int32_t n = 0;
  for (auto& node : Map())
    if (node.value != nullptr) ++n;
  return n;
}

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) { return CreateWith(width, height, id, 0, 4); }

int32_t Surface_CreateApplication(int32_t width, int32_t height) {
  const int32_t id = CreateWith(width, height, -1, 0, 4);
  if (id < 0) return -1;
  // CreateWith could not recognise the new id as the application surface, because the global is
  // assigned only here; the cached size is therefore set by hand. On failure the previous
  // application surface stays in place.
  g_ApplicationSurface = id;
  s_appWidth = width;
  s_appHeight = height;
  return id;
}

// Unlike Surface_Create, this requests depth and lets the caller choose the format kind.
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t formatKind) {
  return CreateWith(width, height, id, 1, formatKind);
}

// The application surface is answered from the cached size, without a table lookup.
int32_t Surface_GetWidth(int32_t id) {
  if (id == g_ApplicationSurface) return s_appWidth;
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr ? r->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
  if (id == g_ApplicationSurface) return s_appHeight;
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr ? r->height : -1;
}

int32_t Surface_GetTexture(int32_t id) {
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr ? r->texture : -1;
}

int32_t Surface_GetTarget() { return s_targets[0]; }

int32_t Surface_GetTargetExt(int32_t slot) { return slot >= 0 && slot < kSurfaceSlots ? s_targets[slot] : -1; }

int Surface_StackDepth() { return s_depth; }

// Also searches the saved entries. After setting A and then B, only B is a current target, but A
// sits in the second entry and will be bound again by a reset.
bool Surface_IsOnStack(int32_t id) {
  if (IsCurrentTarget(id)) return true;
  for (int d = 0; d < s_depth; ++d)
    for (int32_t t : s_stack[d].targets)
      if (t == id) return true;
  return false;
}

bool Surface_SetTarget(int32_t slot, int32_t id) {
  if (slot < 0 || slot >= kSurfaceSlots) return false;
  // Draws queued so far belong to the old target and must be issued before it changes. Setting the
  // surface that is already bound skips both the flush and the device check.
  if (s_targets[slot] != id) {
    if (!Graphics_DeviceReady()) return false;
    Graphics_Flush();
  }
  SurfaceRecord* record = Surface_Get(id);
  if (record == nullptr) {
    Raise("Trying to set a surface target that does not exist.");
    return false;
  }
  CGLTexture* gl = GLRecord(record);
  if (gl == nullptr) return false;
  if (s_depth >= kSurfaceStackSize) {
    Raise("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  // The extra slots save no state. The change is undone when an enclosing slot 0 entry is popped,
  // because that entry holds all four targets.
  if (slot != 0) {
    if (id == s_targets[slot]) return true;
    s_targets[slot] = id;
    return Graphics_SetRenderTarget(slot, gl);
  }

  SurfaceStackEntry& e = s_stack[s_depth];
  const GraphicsViewState& g = g_GraphicsView;
  e.viewportX = g.viewportX;
  e.viewportY = g.viewportY;
  e.viewportW = g.viewportW;
  e.viewportH = g.viewportH;
  CCamera* camera = g_CamerasInUse ? g_CameraManager.GetActiveCamera() : nullptr;
  e.camera = camera;
  e.cameraHandle = camera != nullptr ? camera->Handle() : CameraHandle{};
  // With an active camera the view comes from the camera, not from g_GraphicsView, and its
  // matrices are saved too, since a script may have set them directly.
  if (camera != nullptr) {
    e.viewX = camera->GetViewX();
    e.viewY = camera->GetViewY();
    e.viewW = camera->GetViewWidth();
    e.viewH = camera->GetViewHeight();
    e.viewAngle = camera->GetViewAngle();
    camera->GetViewMat(e.viewMatrix);
    camera->GetProjMat(e.projMatrix);
  } else {
    e.viewX = g.areaX;
    e.viewY = g.areaY;
    e.viewW = g.areaW;
    e.viewH = g.areaH;
    e.viewAngle = g.areaAngle;
  }
  e.cullingOff = g_CullingOff;
  // Must be copied before s_targets changes, because the reset uses the difference to tell whether
  // anything was rebound.
  memcpy(e.targets, s_targets, sizeof s_targets);
  ++s_depth;

  // The entry above is still pushed, so the matching reset stays balanced. If no slot changes
  // meanwhile, that reset finds equal targets and leaves the framebuffer alone.
  if (id == s_targets[0]) return true;
  if (!Graphics_PushRenderTarget()) {
    Raise("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  if (!Graphics_SetRenderTarget(0, gl)) return false;
  // The new target starts with a viewport and view covering the whole surface, so a 320 x 240
  // surface is drawn to in its own pixel coordinates.
  Graphics_SetViewPort(0, 0, record->width, record->height);
  const float w = static_cast<float>(record->width), h = static_cast<float>(record->height);
  if (g_CamerasInUse)
    Camera_SetupSurfaceView(0, 0, w, h, 0);
  else
    Graphics_SetViewArea(0, 0, w, h, 0);
  // Recorded only after the bind succeeded, so s_targets does not name a surface that was refused.
  s_targets[0] = id;
  g_CullingOff = false;  // culled against the surface, whatever projection came before
  Graphics_InvalidateCullBounds();
  return true;
}

namespace {

// The camera to make active again when an entry is popped. One the game
// destroyed meanwhile is gone, even when a new camera has its id: the surface
// camera stands in with the saved view, so drawing goes on where it was and
// neither the freed camera nor the new one is touched.
CCamera* SavedCamera(const SurfaceStackEntry& e) {
  if (e.camera == nullptr) return nullptr;
  if (e.cameraHandle.id < 0) return e.camera;  // a record outside the table, never freed
  CCamera* camera = g_CameraManager.GetCamera(e.cameraHandle);
  return camera != nullptr ? camera : Camera_SurfaceCamera();
}

}  // namespace

// Undoes the latest set of slot 0. A failure returns before the depth drops, so the entry stays on
// the stack.
bool Surface_ResetTarget() {
  if (s_depth == 0) {
    Raise("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    return false;
  }
  // The reference stays usable after the depth is lowered: entries live in a static array, and
  // this one is overwritten only by a later set.
  const SurfaceStackEntry& e = s_stack[s_depth - 1];
  bool rebound = false;
  // Compares all four slots, so a change to slot 2 alone also forces the framebuffer to be popped.
  if (memcmp(e.targets, s_targets, sizeof s_targets) != 0) {
    if (!Graphics_DeviceReady()) return false;
    Graphics_Flush();
    if (!Graphics_PopRenderTarget()) return false;
    rebound = true;
  }
  --s_depth;
  memcpy(s_targets, e.targets, sizeof s_targets);
  g_CullingOff = e.cullingOff;

  // Applies only when the last entry goes while the GUI is drawn, and does so even if nothing was
  // rebound. Inner resets still restore their saved view.
  if (g_DrawingGUI && s_depth == 0 && Surface_SetupGUIView != nullptr) {
    Surface_SetupGUIView();
  } else {
    // The matching set bound nothing, so the culling flag is all that has to be put back.
    if (!rebound) return true;
    Graphics_SetViewPort(e.viewportX, e.viewportY, e.viewportW, e.viewportH);
    CCamera* camera = g_CamerasInUse ? SavedCamera(e) : nullptr;
    // Called with null as well, so that a state saved without an active camera is restored as
    // such.
    if (g_CamerasInUse) g_CameraManager.SetActiveCameraRecord(camera);
    if (camera != nullptr) {
      Camera_SetupView(camera, e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle);
      // The saved matrices are written after the set-up call so that they have the last word over
      // what it derives from the rectangle and angle. Apply comes last, once everything is in
      // place.
      camera->SetViewMat(e.viewMatrix);
      camera->SetProjMat(e.projMatrix);
      camera->Apply();
    } else {
      Graphics_SetViewArea(e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle);
    }
  }
  if (rebound) Graphics_InvalidateCullBounds();
  return true;
}

// The application surface is kept unless `force` is set. The order matters: queued draws may still
// use the texture, so they are flushed first, then the surface is unbound, and only then are the
// texture and record freed.
void Surface_Free(int32_t id, bool force) {
  if (id == g_ApplicationSurface && !force) return;
  SurfaceRecord* record = Surface_Get(id);
  if (record == nullptr) return;
  Graphics_Flush();
  PopWhileCurrent(id);
  if (record->texture >= 0) Texture_Free(record->texture);
  RemoveNode(id);
}

// Keeps the record with its old width and height, so the caller can build a new texture of that
// size under the same id. Surface_ReleaseTexture clears the size instead.
SurfaceRecord* Surface_FreeTexture(int32_t id) {
  SurfaceRecord* record = Surface_Get(id);
  if (record == nullptr) return nullptr;
  PopWhileCurrent(id);
  if (record->texture >= 0) Texture_Free(record->texture);
  record->texture = -1;
  return record;
}

// The id remains valid but has no texture and no size until Surface_Create is called with it
// again.
bool Surface_ReleaseTexture(int32_t id) {
  SurfaceRecord* record = Surface_Get(id);
  if (record == nullptr) return false;
  Graphics_Flush();
  PopWhileCurrent(id);
  if (record->texture >= 0) Texture_Free(record->texture);
  record->texture = -1;
  record->width = record->height = 0;
  if (id == g_ApplicationSurface) s_appWidth = s_appHeight = 1;
  return true;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
  if (Surface_Get(id) == nullptr) return false;
  // Saved entries count too: a later reset would otherwise return to a surface whose texture and
  // size had changed underneath it.
  if (Surface_IsOnStack(id)) {
    Raise(
        "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
        "stack.");
    return false;
  }
  Surface_ReleaseTexture(id);
  // The existence check above rules out a negative id, which would create a new surface here. If
  // creation fails, the id no longer exists.
  return Surface_Create(width, height, id) >= 0;
}

// The first pass unbinds surfaces and frees textures while all records are still alive; only then
// are the records deleted and the nodes cleared.
void Surface_FreeAll() {
  for (auto& node : Map()) {
    if (node.value == nullptr) continue;
    PopWhileCurrent(node.key);
    if (node.value->texture >= 0) Texture_Free(node.value->texture);
    node.value->texture = -1;
  }
  for (auto& node : Map()) delete node.value;
  Map().Clear(HASH_DISPOSE_KEEP);
  g_ApplicationSurface = kNoApplicationSurface;
}

// ---- drawing ---------------------------------------------------------------------------

bool Surface_DrawSimple(int32_t id, float x, float y) {
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr && Texture_DrawSimple(r->texture, x, y);
}

bool Surface_DrawExt(int32_t id, uint32_t colour, float x, float y, float xs, float ys, float degrees, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr && Texture_DrawExt(r->texture, colour, 0, 0, x, y, xs, ys, degrees * kDegrees, alpha);
}

bool Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float w, float h, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  // Written as !(w > 0) so that NaN is rejected as well. The record's size is checked because it
  // is the divisor below and is 0 after a release. A 64-pixel-wide surface drawn at width 160 gets
  // a scale of 2.5.
  if (r == nullptr || !(w > 0) || !(h > 0) || r->width <= 0 || r->height <= 0) return false;
  return Texture_DrawExt(r->texture, colour, 0, 0, x, y, w / static_cast<float>(r->width),
                         h / static_cast<float>(r->height), 0, alpha);
}

bool Surface_DrawPart(int32_t id, uint32_t colour, float left, float top, float w, float h, float x, float y,
                      float xs, float ys, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) {
    // Unlike the other draws, which just return false, this one reports a missing surface.
    Report("Trying to use non-existing surface.");
    return false;
  }
  return Texture_DrawPart(r->texture, colour, left, top, w, h, x, y, xs, ys, 0, alpha);
}

bool Surface_DrawGeneral(int32_t id, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                         float w, float h, float x, float y, float xs, float ys, float degrees, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr &&
         Texture_DrawGeneral(r->texture, c1, c2, c3, c4, left, top, w, h, x, y, xs, ys, degrees * kDegrees, alpha);
}

bool Surface_DrawTiled(int32_t id, bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs,
                       float ys, float left, float top, float w, float h, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr &&
         Texture_DrawTiled(r->texture, horizontal, vertical, colour, 0, 0, x, y, xs, ys, left, top, w, h, alpha);
}

// ---- read-back ---------------------------------------------------------------------------

uint8_t* Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Graphics_DeviceReady() || w <= 0 || h <= 0) return nullptr;
  // Pending draws may target this surface, so they must reach it before its pixels are read.
  Graphics_Flush();
  CGLTexture* gl = GLRecord(Surface_Get(id));
  if (gl == nullptr) return nullptr;
  // The sums are 64-bit because x + w can exceed the 32-bit range: x = 2147483647 with w = 1 would
  // wrap and seem to fit.
  if (x >= 0 && y >= 0 && static_cast<int64_t>(x) + w <= gl->width && static_cast<int64_t>(y) + h <= gl->height)
    return CGLTexture::ReadTargetPixels(gl, x, y, w, h);
  ReleaseConsole.Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, w,
                        h);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  // Cleared memory supplies the zeros for the outside part, so only the overlap has to be copied.
  auto* out = static_cast<uint8_t*>(MemAllocClear(rowBytes * static_cast<size_t>(h)));
  if (out == nullptr) return nullptr;
  // Clips the rectangle to the surface. For a surface 100 wide, x = -10 and w = 30 give x0 = 0 and
  // x1 = 20, so 20 pixels are read per row.
  const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  const int64_t x1 = static_cast<int64_t>(x) + w < gl->width ? static_cast<int64_t>(x) + w : gl->width;
  const int64_t y1 = static_cast<int64_t>(y) + h < gl->height ? static_cast<int64_t>(y) + h : gl->height;
  if (x1 <= x0 || y1 <= y0) return out;
  const int iw = static_cast<int>(x1 - x0), ih = static_cast<int>(y1 - y0);
  uint8_t* inside = CGLTexture::ReadTargetPixels(gl, static_cast<int>(x0), static_cast<int>(y0), iw, ih);
  // A failed read still returns the zeroed block, so null is not the only sign that no pixels were
  // obtained.
  if (inside == nullptr) return out;
  // The two blocks have different row lengths: `inside` is iw pixels wide and `out` is w. In the
  // example above, each row lands 10 pixels, or 40 bytes, into its output row.
  for (int row = 0; row < ih; ++row)
    memcpy(out + static_cast<size_t>(y0 - y + row) * rowBytes + static_cast<size_t>(x0 - x) * 4,
           inside + static_cast<size_t>(row) * iw * 4, static_cast<size_t>(iw) * 4);
  MemFree(inside);
  return out;
}

void Surface_WritePixels(int32_t id, const uint8_t* pixels, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Graphics_DeviceReady() || pixels == nullptr) return;
  CGLTexture::WritePixels(pixels, GLRecord(Surface_Get(id)), x, y, w, h);
}

uint32_t Surface_GetPixel(int32_t id, int32_t x, int32_t y) {
  const SurfaceRecord* r = Surface_Get(id);
  // Checked here first, so an outside pixel returns 0 without allocating a block or printing the
  // console note of Surface_ReadPixels.
  if (r == nullptr || x < 0 || y < 0 || x >= r->width || y >= r->height) return 0;
  uint8_t* p = Surface_ReadPixels(id, x, y, 1, 1);
  if (p == nullptr) return 0;
  uint32_t value;
  // memcpy avoids alignment and aliasing trouble. The bytes keep their memory order, so on a
  // little-endian machine red is the lowest byte: 11 22 33 44 in hex reads as 0x44332211.
  memcpy(&value, p, 4);
  MemFree(p);
  return value;
}
