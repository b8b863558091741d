// Views, cameras and the GUI layer of the room draw (see Room_Views.h).
#include "Room/Draw/Room_Views.h"

#include <cmath>

#include "Base/Matrix.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Window_Ports.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"

// Moves the visible views each frame and turns them into port mappings, then works out the device
// size and the GUI layer's transforms. Room_UpdateViews first lets each view follow its target, by
// its camera in rooms with layers and by its object otherwise, and only then registers the ports,
// so mappings carry the new positions. The GUI functions share GUI_BuildTransforms, whose matrix
// drives the drawing and whose inverse turns window positions back into GUI positions. The view
// rectangle they leave in g_RoomDraw is what culling reads, so it has to change along with the
// view matrix.
RoomDrawState g_RoomDraw;
GUISettings g_GUISettings;

namespace {

bool Live(const CInstance* instance) {
  return instance != nullptr && (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// The instance a legacy view follows: below 100000 the first live instance of
// the object and its descendants, otherwise the live instance of that id.
CInstance* Followed(int32_t target) {
  if (target < 0) return nullptr;
  if (target < 100000) {
    CObjectDef* object = Object_Get(target);
    if (object == nullptr) return nullptr;
    // Destroyed and deactivated instances are passed over, so the view moves on to the next live
    // one in list order.
    for (auto* node = object->instancesRecursive.head; node != nullptr; node = node->next)
      if (Live(node->item)) return node->item;
    return nullptr;
  }
  CInstance* instance = InstanceIdMap_Find(target);
  return Live(instance) ? instance : nullptr;
}

void FollowView(RoomViewSlot& view, const CRoom* room) {
  CInstance* instance = Followed(view.object);
  if (instance == nullptr) return;
  if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
  view.xview = View_FollowAxis(view.xview, view.wview, instance->i_x, static_cast<float>(view.hborder),
                               static_cast<float>(room->width), static_cast<float>(view.hspeed));
  view.yview = View_FollowAxis(view.yview, view.hview, instance->i_y, static_cast<float>(view.vborder),
                               static_cast<float>(room->height), static_cast<float>(view.vspeed));
}

int WindowWidth() { return g_WindowWidth; }
int WindowHeight() { return g_WindowHeight; }

}  // namespace

// Scrolls one axis just far enough to keep p at least border away from the view's edges. With at
// 100, size 640, p 700 and border 100, p + border is 800, past the edge at 740, so x becomes 160;
// a speed of 5 then holds it to 105.
float View_FollowAxis(float at, float size, float p, float border, float roomSize, float speed) {
  const float ip = floorf(p);
  float x = at;
  // The two borders meet or overlap, leaving no free band between them, so the view centres on p.
  if (size <= 2.0f * border) {
    x = ip - size / 2.0f;
  } else if (ip - border < at) {
    x = ip - border;
  } else if (ip + border > at + size) {
    x = ip + border - size;
  }
  // The right-hand clamp runs last and wins when the view is larger than the room: size 640 in a
  // room of 320 gives -320.
  if (x < 0.0f) x = 0.0f;
  if (x + size > roomSize) x = roomSize - size;
  // A negative speed means no limit, and 0 holds the view still. Being the last step, the limit
  // outranks the room clamp, so a view outside the room returns by at most speed per call.
  if (speed >= 0.0f) {
    if (x < at - speed) x = at - speed;
    if (x > at + speed) x = at + speed;
  }
  return x;
}

void Room_UpdateViews() {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  if (!room->viewsEnabled) {
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) PortMapping_Remove(v);
    return;
  }
  const bool layers = Layer_SystemActive();
  for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
    RoomViewSlot& view = room->views[v];
    if (!view.visible) continue;
    if (layers) {
      CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr;
      if (camera == nullptr) continue;
      // The slot is made the current view while its camera updates, and the previous value is put
      // back afterwards.
      const int32_t saved = g_GameRun.viewCurrent;
      g_GameRun.viewCurrent = v;
      camera->Update();
      g_GameRun.viewCurrent = saved;
    } else {
      FollowView(view, room);
    }
  }
  // The extents start inside out, so the first visible port replaces all four.
  float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
  for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
    // Removed before the visibility test, so a view that was just hidden keeps no mapping from an
    // earlier frame.
    PortMapping_Remove(v);
    const RoomViewSlot& view = room->views[v];
    if (!view.visible) continue;
    const float px = static_cast<float>(view.xport), py = static_cast<float>(view.yport);
    const float pw = static_cast<float>(view.wport), ph = static_cast<float>(view.hport);
    PortMapping_Set(v, view.surfaceId, view.cameraId, px, py, pw, ph, view.xview, view.yview, view.wview,
                    view.hview, view.angle);
    left = fminf(left, px);
    top = fminf(top, py);
    right = fmaxf(right, px + pw);
    bottom = fmaxf(bottom, py + ph);
  }
  // With no visible port there is no span to scale to (it would come out
  // negative); the factors keep the 1 the frame's drawing began with.
  if (right > left && bottom > top) {
    // Ports spanning 0 to 640 on an application surface 1280 wide give a factor of 2.
    g_PortScaleX = static_cast<float>(g_WindowPlacement.applicationWidth) / (right - left);
    g_PortScaleY = static_cast<float>(g_WindowPlacement.applicationHeight) / (bottom - top);
  }
}

void Room_DeviceSizeFor(const CRoom* room, int displayWidth, int displayHeight, int* width, int* height) {
  int w = room->width, h = room->height;
  if (room->viewsEnabled) {
    // Ports are measured from 0, not from the leftmost one: a port at 320 that is 320 wide needs
    // 640. The 8 keeps the size above zero when no view is visible.
    w = h = 8;
    for (const RoomViewSlot& view : room->views) {
      if (!view.visible) continue;
      if (view.xport + view.wport > w) w = view.xport + view.wport;
      if (view.yport + view.hport > h) h = view.yport + view.hport;
    }
  }
  // A display size of 0 or less sets no cap.
  if (displayWidth > 0 && w > displayWidth) w = displayWidth;
  if (displayHeight > 0 && h > displayHeight) h = displayHeight;
  *width = w;
  *height = h;
}

void Room_SetDeviceSize() {
  if (g_RunRoom == nullptr) return;
  int w = 0, h = 0;
  Room_DeviceSizeFor(g_RunRoom, Display_GetWidth(), Display_GetHeight(), &w, &h);
  int cw = 0, ch = 0;
  Graphics_GetDeviceSize(&cw, &ch);
  // The device is resized only when the size really differs.
  if (w != cw || h != ch) Graphics_SetDeviceSize(w, h);
}

// Builds the GUI view matrix for a projection centred on the window, and its inverse for window
// pixels counted from the top left. For a 640 wide GUI filling a 1280 wide window, the scale is 2
// and the offset -640, so GUI x 0 lands on the left edge and window x 100 maps back to 50.
void GUI_BuildTransforms(float* matrix, float* inverse, float* scaleX, float* scaleY, float* offsetX,
                         float* offsetY) {
  Graphics_MatrixIdentity(matrix);
  Graphics_MatrixIdentity(inverse);
  const float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
  if (!g_GUISettings.maximise) {
    float gw = static_cast<float>(g_GUISettings.width), gh = static_cast<float>(g_GUISettings.height);
    const bool surface = Surface_Exists(g_ApplicationSurface);
    // A negative GUI size follows the application surface while that exists, otherwise the window.
    if (g_GUISettings.width < 0) gw = surface ? static_cast<float>(g_WindowPlacement.applicationWidth) : ww;
    if (g_GUISettings.height < 0) gh = surface ? static_cast<float>(g_WindowPlacement.applicationHeight) : wh;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
    const float pw = static_cast<float>(x1 - x0), ph = static_cast<float>(y1 - y0);
    if (gw > 0.0f) sx = pw / gw;
    if (gh > 0.0f) sy = ph / gh;
    ox = -floorf(pw / 2.0f);
    oy = -floorf(ph / 2.0f);
  } else {
    sx = g_GUISettings.maximiseScaleX;
    sy = g_GUISettings.maximiseScaleY;
    const float gx = g_GUISettings.maximiseOffsetX, gy = g_GUISettings.maximiseOffsetY;
    // The given offset counts from the window's top left corner, hence the shift by half the
    // window.
    ox = (gx == kGuiOffsetNotGiven ? 0.0f : gx) - floorf(ww / 2.0f);
    oy = (gy == kGuiOffsetNotGiven ? 0.0f : gy) - floorf(wh / 2.0f);
  }
  matrix[0] = sx;
  matrix[5] = sy;
  matrix[12] = ox;
  matrix[13] = oy;
  // Puts GUI depth 0 in the middle of the 1 to 32000 range that GUI_Setup's projection covers.
  matrix[14] = 16000.0f;
  // With a zero scale the inverse stays the identity instead of dividing by zero.
  if (sx != 0.0f && sy != 0.0f) {
    inverse[0] = 1.0f / sx;
    inverse[5] = 1.0f / sy;
    inverse[12] = -(ww / 2.0f + ox) / sx;
    inverse[13] = -(wh / 2.0f + oy) / sy;
    inverse[14] = -1.0f;
  }
  *scaleX = sx;
  *scaleY = sy;
  *offsetX = ox;
  *offsetY = oy;
}

namespace {

// Solves the matrix for the window's edges to get the visible GUI area: width 1280, offset -640
// and scale 2 give 0 to 640. Rounding goes outwards, so partly visible pixels count; a zero scale
// keeps the previous rectangle.
void SetGUIRectangle(const float* matrix, float sx, float sy) {
  const float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
  const float tx = matrix[12], ty = matrix[13];
  if (sx == 0.0f || sy == 0.0f) return;
  g_RoomDraw.viewLeft = static_cast<int32_t>(floorf((-ww / 2.0f - tx) / sx));
  g_RoomDraw.viewRight = static_cast<int32_t>(ceilf((ww / 2.0f - tx) / sx));
  g_RoomDraw.viewTop = static_cast<int32_t>(floorf((-wh / 2.0f - ty) / sy));
  g_RoomDraw.viewBottom = static_cast<int32_t>(ceilf((wh / 2.0f - ty) / sy));
  Graphics_InvalidateCullBounds();
}

}  // namespace

void GUI_Setup() {
  float matrix[16], inverse[16], sx, sy, ox, oy;
  GUI_BuildTransforms(matrix, inverse, &sx, &sy, &ox, &oy);
  const int ww = WindowWidth(), wh = WindowHeight();
  Graphics_SetViewPort(0, 0, ww, wh);
  Matrix projection;
  // The negated height makes y run downwards, and the render target sign can turn that round.
  Matrix_BuildOrtho(projection, static_cast<float>(ww),
                    -static_cast<float>(wh) * static_cast<float>(g_RenderTargetSign), 1.0f, 32000.0f);
  Graphics_SetMatrix(kMatrixProjection, projection.m);
  Graphics_SetMatrix(kMatrixView, matrix);
  SetGUIRectangle(matrix, sx, sy);
  VirtualKeys_SetGuiTransform(inverse);
}

// Refreshes what depends on the GUI settings but leaves the viewport and projection as they are,
// so GUI_Setup must have set those.
void GUI_UpdateBounds() {
  float matrix[16], inverse[16], sx, sy, ox, oy;
  GUI_BuildTransforms(matrix, inverse, &sx, &sy, &ox, &oy);
  Graphics_SetMatrix(kMatrixView, matrix);
  SetGUIRectangle(matrix, sx, sy);
  VirtualKeys_SetGuiTransform(inverse);
}
