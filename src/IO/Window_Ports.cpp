// The window-to-room mapping through the ports of the last room draw (see
// Window_Ports.h). Window-to-room arithmetic is single precision with
// truncation where positions become whole pixels; the legacy transforms round
// to the nearest integer with ties to even.
#include "IO/Window_Ports.h"

#include <cmath>

#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Links.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Room/Room_Main.h"

// Translates positions between window pixels, ports and room coordinates, and keeps the window's
// size limits and two small colour helpers. PortMapping_Set fills the shared table below, and the
// conversions read it together with the placement, the port scales and g_CamerasInUse, which picks
// camera matrices or plain view rectangles. A pointer position has its letterbox margin taken off,
// is scaled to the application surface, made relative to a port and then carried into the room.
// Window_ToRoom tries the views through Walk, while the per-view functions go straight to one
// mapping. Entries count only while active, so ports must be set before a lookup can use them.
PortMapping g_PortMappings[kPortMappings];
float g_PortScaleX = 1.0f, g_PortScaleY = 1.0f;
WindowPlacement g_WindowPlacement;

namespace {

constexpr float kPi = 3.1415927f;

int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

bool Letterboxed() { return g_WindowPlacement.keepAspect && g_WindowPlacement.applicationSurfaceInUse; }

// At most one margin is non-zero. With a 1920x1200 device and a 1280x720 application, the full
// width needs 1080 rows, so ly = (1200 - 1080) / 2 = 60 and lx stays 0. Both stay 0 when
// letterboxing is off or the application size is not positive, which also keeps the ratios below
// from dividing by zero.
void LetterboxOffsets(int* lx, int* ly) {
  *lx = *ly = 0;
  if (!Letterboxed()) return;
  const float w = static_cast<float>(g_WindowPlacement.applicationWidth);
  const float h = static_cast<float>(g_WindowPlacement.applicationHeight);
  if (w <= 0 || h <= 0) return;
  const float r = w / h;
  if (static_cast<float>(g_DeviceHeight) > static_cast<float>(g_DeviceWidth) / r)
    *ly = static_cast<int>((static_cast<float>(g_DeviceHeight) - static_cast<float>(g_DeviceWidth) * (h / w)) * 0.5f);
  else
    *lx = static_cast<int>((static_cast<float>(g_DeviceWidth) - r * static_cast<float>(g_DeviceHeight)) * 0.5f);
}

// The client area's extent over one axis inside the letterbox margins; with
// no client area (no window yet, or a minimised one) window pixels stand for
// `fallback` pixels one to one, so no division by zero turns positions into
// infinities.
float ClientSpan(int client, int margin, int fallback) {
  const int span = client - 2 * margin;
  return static_cast<float>(span > 0 ? span : fallback > 0 ? fallback : 1);
}

// The scale from window pixels to application-surface pixels over one axis.
float AxisScale(int application, int client, int margin, float portScale) {
  // Dividing by the port scale as well brings the result into the units the ports are stored in.
  // An application 1280 wide in a 2560 wide client area with port scale 1 gives 0.5, so window
  // pixel 600 becomes 300.
  return static_cast<float>(application) / ClientSpan(client, margin, application) / portScale;
}

bool Mapped(int index) {
  return index >= 0 && index < kPortMappings && g_PortMappings[index].active;
}

// The index goes into both the mapping table and the room's views, so ROOM_SLOT_COUNT must not
// exceed kPortMappings. A view with a surfaceId other than -1 is passed over when looking for the
// view under a point.
bool Eligible(int index) {
  if (index < 0 || index >= ROOM_SLOT_COUNT || !g_PortMappings[index].active || g_RunRoom == nullptr) return false;
  const RoomViewSlot& v = g_RunRoom->views[index];
  return v.visible && v.surfaceId == -1;
}

bool Contains(int index, int wx, int wy, int rx, int ry) {
  const PortMapping& m = g_PortMappings[index];
  // With cameras the test is made in port space and ignores rx and ry; without them it compares
  // the room position with the view rectangle.
  if (g_CamerasInUse) {
    int lx, ly;
    LetterboxOffsets(&lx, &ly);
    const WindowPlacement& p = g_WindowPlacement;
    // The ports lie in the application surface, which starts after the
    // letterbox bars.
    const int qx = static_cast<int>(AxisScale(p.applicationWidth, g_ClientWidth, lx, g_PortScaleX) *
                                    static_cast<float>(wx - lx));
    const int qy = static_cast<int>(AxisScale(p.applicationHeight, g_ClientHeight, ly, g_PortScaleY) *
                                    static_cast<float>(wy - ly));
    // The far edges are excluded, so of two ports meeting at x = 640 only the right-hand one
    // claims pixel 640.
    return m.portX <= qx && qx < m.portX + m.portW && m.portY <= qy && qy < m.portY + m.portH;
  }
  return m.viewX <= rx && rx < m.viewX + m.viewW && m.viewY <= ry && ry < m.viewY + m.viewH;
}

// The eligible view containing the window point (highest index first), or
// -1; `last` gets the lowest eligible index tried and its room position.
int Walk(int wx, int wy, int* rx, int* ry, bool* any) {
  *any = false;
  for (int i = ROOM_SLOT_COUNT - 1; i >= 0; --i) {
    if (!Eligible(i)) continue;
    int x = 0, y = 0;
    // A port of zero width or height cannot be mapped; skipping it leaves the outputs from an
    // earlier view intact.
    if (!PortMapping_WindowToRoom(i, wx, wy, &x, &y)) continue;
    *any = true;
    *rx = x;
    *ry = y;
    // The outputs were written before this test on purpose: after a complete miss they still hold
    // the position through the last view mapped, which Window_ToRoom uses.
    if (Contains(i, wx, wy, x, y)) return i;
  }
  return -1;
}

}  // namespace

void Window_SetMinWidth(int32_t value) {
  g_WindowPlacement.minWidth = value;
  OS_SetWindowMinWidth(value);
}
void Window_SetMaxWidth(int32_t value) {
  g_WindowPlacement.maxWidth = value;
  OS_SetWindowMaxWidth(value);
}
void Window_SetMinHeight(int32_t value) {
  g_WindowPlacement.minHeight = value;
  OS_SetWindowMinHeight(value);
}
void Window_SetMaxHeight(int32_t value) {
  g_WindowPlacement.maxHeight = value;
  OS_SetWindowMaxHeight(value);
}

uint8_t Colour_AlphaToByte(float alpha) {
  const float a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;  // NaN stays NaN and falls to 0 below
  // The clamp above keeps the product within 0 to 255, where the cast is defined. The cast
  // truncates, so 0.5 gives 127.
  const float scaled = a * 255.0f;
  return scaled >= 0.0f ? static_cast<uint8_t>(scaled) : 0;
}

// The last argument lands in the top byte and needs no mask, as the shift drops its higher bits:
// (0x11, 0x22, 0x33, 0xFF) gives 0xFF112233.
uint32_t Colour_MakeARGB(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return d << 24 | (a & 0xFFu) << 16 | (b & 0xFFu) << 8 | (c & 0xFFu);
}

uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alpha) { return alpha << 24 | (colour & 0xFFFFFFu); }

void Window_InitPorts() {
  g_WindowPlacement.applicationSurfaceEnabled = true;
  g_WindowPlacement.applicationSurfaceInUse = true;
  // Only the flag is cleared; the old rectangles remain, so a reader has to check active before
  // using an entry.
  for (PortMapping& m : g_PortMappings) m.active = false;
}

void PortMapping_Set(int index, int32_t surfaceId, int32_t cameraId, float portX, float portY, float portW,
                     float portH, float viewX, float viewY, float viewW, float viewH, float angle) {
  if (index < 0 || index >= kPortMappings) return;
  // The initialiser follows the struct's field order, view before port, while the parameters come
  // port first. Both groups are floats, so the compiler would not notice a swap.
  g_PortMappings[index] = PortMapping{true, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, surfaceId,
                                      cameraId};
}

void PortMapping_Remove(int index) {
  if (index >= 0 && index < kPortMappings) g_PortMappings[index].active = false;
}

// Returns false without touching the outputs, which lets callers preset a fallback position.
bool PortMapping_WindowToRoom(int index, int wx, int wy, int* rx, int* ry) {
  if (!Mapped(index)) return false;
  const PortMapping& m = g_PortMappings[index];
  if (m.portW == 0 || m.portH == 0) return false;
  int lx, ly;
  LetterboxOffsets(&lx, &ly);
  const WindowPlacement& p = g_WindowPlacement;
  // Both terms are cut to whole pixels before the subtraction: 100.2 and a port at 20.9 give 100 -
  // 20 = 80, where subtracting first would give 79.
  const float px = static_cast<float>(
      static_cast<int>(AxisScale(p.applicationWidth, g_ClientWidth, lx, g_PortScaleX) * static_cast<float>(wx - lx)) -
      static_cast<int>(m.portX));
  const float py = static_cast<float>(
      static_cast<int>(AxisScale(p.applicationHeight, g_ClientHeight, ly, g_PortScaleY) * static_cast<float>(wy - ly)) -
      static_cast<int>(m.portY));
  if (g_CamerasInUse) {
    CCamera* camera = g_CameraManager.GetCamera(m.cameraId);
    if (camera == nullptr) {
      *rx = static_cast<int>(px);
      *ry = static_cast<int>(py);
      return true;
    }
    // The rebuild has to come before the inverse is read, or a changed camera would be mapped with
    // its old matrices.
    if (camera->IsViewDirty()) camera->BuildMatrices();
    float inv[16];
    camera->GetInvViewProjMat(inv);
    // Port positions become -1 to 1 across the port: 0 gives -1, the middle 0 and the full width
    // 1. The inverse is then applied with z = 0 and no divide by w, which suits a projection
    // without perspective.
    const float xn = px / m.portW * 2.0f - 1.0f, yn = py / m.portH * 2.0f - 1.0f;
    *rx = static_cast<int>(inv[0] * xn + inv[4] * yn + inv[12] + 0.5f);
    *ry = static_cast<int>(inv[1] * xn + inv[5] * yn + inv[13] + 0.5f);
    return true;
  }
  // Distance from the view's left edge in room units: pixel 320 of a 640 wide port showing a 320
  // wide view gives 160.
  const float s = px * m.viewW / m.portW;
  if (std::fabs(m.angle) < 0.0001f) {
    *rx = Nearest(s + m.viewX);
    *ry = Nearest(py * m.viewH / m.portH + m.viewY);
    return true;
  }
  // The negated angle undoes the view's rotation about its centre. With a 100x100 view and port at
  // the origin and an angle of 90, port point (100, 50) gives s - hw = 50 and t = 0, hence room
  // point (50, 100).
  const float a = -m.angle * kPi / 180.0f;
  const float hw = m.viewW * 0.5f;
  const float t = py * m.viewH / m.portH - m.viewH * 0.5f;
  *rx = Nearest(hw + m.viewX + cosf(a) * (s - hw) + sinf(a) * t);
  *ry = Nearest(0.5f * m.viewH + m.viewY - sinf(a) * (s - hw) + cosf(a) * t);
  return true;
}

// The rounded room position is stored first, so it is the answer whenever one of the early returns
// below is taken.
void PortMapping_RoomToWindow(int index, int* wx, int* wy, float rx, float ry) {
  *wx = Nearest(rx);
  *wy = Nearest(ry);
  if (!Mapped(index)) return;
  const PortMapping& m = g_PortMappings[index];
  if (m.viewW == 0 || m.viewH == 0) return;
  if (g_CamerasInUse) {
    CCamera* camera = g_CameraManager.GetCamera(m.cameraId);
    if (camera == nullptr) return;
    float v[16];
    camera->GetViewProjMat(v);
    // The camera path needs this divisor to bring the transformed point into -1 to 1; halving and
    // adding 0.5 then places it in the port, so 0 falls at its middle. These results are
    // truncated, unlike the rounded ones further down.
    const float w = v[3] * rx + v[7] * ry + v[15];
    *wx = static_cast<int>(((v[0] * rx + v[4] * ry + v[12]) / w * 0.5f + 0.5f) * m.portW + m.portX);
    *wy = static_cast<int>(((v[1] * rx + v[5] * ry + v[13]) / w * 0.5f + 0.5f) * m.portH + m.portY);
    return;
  }
  const float bx = (rx - m.viewX) * m.portW / m.viewW, by = (ry - m.viewY) * m.portH / m.viewH;
  if (std::fabs(m.angle) < 0.01f) {
    *wx = Nearest(bx + m.portX);
    *wy = Nearest(by + m.portY);
    return;
  }
  // Here the angle keeps its sign and the turn is about the port's centre, so the example in
  // PortMapping_WindowToRoom runs backwards: room point (50, 100) returns to (100, 50).
  const float a = m.angle * kPi / 180.0f;
  const float hw = m.portW * 0.5f, v = by - m.portH * 0.5f;
  *wx = Nearest(hw + m.portX + cosf(a) * (bx - hw) + sinf(a) * v);
  *wy = Nearest(0.5f * m.portH + m.portY - sinf(a) * (bx - hw) + cosf(a) * v);
}

// Gives -1 when no view contains the point, even if some could map it; the room position found on
// the way is dropped.
int PortMapping_FindView(int wx, int wy) {
  if (g_RunRoom == nullptr) return -1;
  int rx = 0, ry = 0;
  bool any = false;
  return Walk(wx, wy, &rx, &ry, &any);
}

void Window_ToRoom(int wx, int wy, int* rx, int* ry) {
  int lx, ly;
  LetterboxOffsets(&lx, &ly);
  if (g_RunRoom == nullptr) {
    *rx = wx - lx;
    *ry = wy - ly;
    return;
  }
  bool any = false;
  // The returned index is not needed: a point outside all the views still gets a position,
  // extrapolated through the lowest-numbered view that could be mapped.
  Walk(wx, wy, rx, ry, &any);
  // With no usable view the whole room is stretched over the client area inside the margins: a
  // 1000 wide room in a 500 wide area puts pixel 100 at 200.
  if (any) return;
  *rx = static_cast<int>(static_cast<float>(wx - lx) * static_cast<float>(g_RunRoom->width) /
                         ClientSpan(g_ClientWidth, lx, g_RunRoom->width));
  *ry = static_cast<int>(static_cast<float>(wy - ly) * static_cast<float>(g_RunRoom->height) /
                         ClientSpan(g_ClientHeight, ly, g_RunRoom->height));
}

void Window_GetApplicationPosition(int* x0, int* y0, int* x1, int* y1) {
  *x0 = *y0 = 0;
  *x1 = g_DeviceWidth;
  *y1 = g_DeviceHeight;
  const float w = static_cast<float>(g_WindowPlacement.applicationWidth);
  const float h = static_cast<float>(g_WindowPlacement.applicationHeight);
  if (!Letterboxed() || w <= 0 || h <= 0) return;
  const float r = w / h;
  const float dw = static_cast<float>(g_DeviceWidth), dh = static_cast<float>(g_DeviceHeight);
  // The far edge is computed from the already truncated near edge, so the extent is kept and an
  // odd spare pixel goes to the far bar. A 1920x1201 device with a 1280x720 application gives y0 =
  // 60 and y1 = 1140, leaving bars of 60 and 61.
  if (dh > dw / r) {
    const float e = dw * (h / w);
    *y0 = static_cast<int>((dh - e) * 0.5f);
    *y1 = static_cast<int>(static_cast<float>(*y0) + e);
  } else {
    *x0 = static_cast<int>((dw - r * dh) * 0.5f);
    *x1 = static_cast<int>(static_cast<float>(*x0) + r * dh);
  }
}

int Input_GetMouseRoomX(int device) {
  if (device < 0 || device >= kInputDevices) return 0;
  const int wx = g_InputFrame.mouseX[device], wy = g_InputFrame.mouseY[device];
  // Without a room the raw window position is returned, with no letterbox margin taken off, so
  // this must stay ahead of Window_ToRoom.
  if (g_RunRoom == nullptr) return wx;
  int rx = 0, ry = 0;
  Window_ToRoom(wx, wy, &rx, &ry);
  return rx;
}

int Input_GetMouseRoomY(int device) {
  if (device < 0 || device >= kInputDevices) return 0;
  const int wx = g_InputFrame.mouseX[device], wy = g_InputFrame.mouseY[device];
  if (g_RunRoom == nullptr) return wy;
  int rx = 0, ry = 0;
  Window_ToRoom(wx, wy, &rx, &ry);
  return ry;
}

int Input_GetViewMouseX(int view) {
  // Presetting the raw position of device 0 makes it the result when the view has no usable
  // mapping.
  int rx = g_InputFrame.mouseX[0], ry = g_InputFrame.mouseY[0];
  PortMapping_WindowToRoom(view, g_InputFrame.mouseX[0], g_InputFrame.mouseY[0], &rx, &ry);
  return rx;
}

int Input_GetViewMouseY(int view) {
  int rx = g_InputFrame.mouseX[0], ry = g_InputFrame.mouseY[0];
  PortMapping_WindowToRoom(view, g_InputFrame.mouseX[0], g_InputFrame.mouseY[0], &rx, &ry);
  return ry;
}

void Window_SetViewMouse(int view, float rx, float ry) {
  if (!Mapped(view)) return;
  const PortMapping& m = g_PortMappings[view];
  if (m.viewW == 0 || m.viewH == 0) return;
  if (g_CamerasInUse) {
    int wx = 0, wy = 0;
    PortMapping_RoomToWindow(view, &wx, &wy, rx, ry);
    Window_WarpPointer(wx, wy);
    return;
  }
  // Repeats the camera-less arithmetic of PortMapping_RoomToWindow but keeps fractions until the
  // final cast, which truncates: 10.7 warps to 10, where that function would give 11.
  const float bx = (rx - m.viewX) * m.portW / m.viewW, by = (ry - m.viewY) * m.portH / m.viewH;
  float fx = bx + m.portX, fy = by + m.portY;
  if (std::fabs(m.angle) >= 0.01f) {
    const float a = m.angle * kPi / 180.0f;
    const float hw = m.portW * 0.5f, v = by - m.portH * 0.5f;
    fx = hw + m.portX + cosf(a) * (bx - hw) + sinf(a) * v;
    fy = 0.5f * m.portH + m.portY - sinf(a) * (bx - hw) + cosf(a) * v;
  }
  Window_WarpPointer(static_cast<int>(fx), static_cast<int>(fy));
}
