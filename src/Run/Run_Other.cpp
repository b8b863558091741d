// The Other events of where an instance is, after the motion step: Outside
// Room (once per leaving, by the outside-room latch), Intersect Boundary
// (every step the instance is not wholly inside), Outside View n and
// Boundary View n (every step their test holds) for each visible view.
//
// An instance with a sprite or a mask is tested by its bounding box, one
// without by its position; every test is inclusive at the room's and the
// views' edges.
#include <algorithm>
#include <cmath>

#include "Code/Code_Services.h"
#include "Javascript/Instance_Collision.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Support/FrameTimer.h"

namespace {

constexpr uint32_t kOutsideLatch = 0x2000;
constexpr int32_t kIntersectBoundary = 1;
constexpr int32_t kOutsideView = 40;
constexpr int32_t kBoundaryView = 50;

bool HasShape(const CInstance* instance) {
  InstanceSpriteInfo info;
  return Sprite_GetInfo(instance->i_spriteindex, &info) || Sprite_GetInfo(instance->i_maskindex, &info);
}

const InstanceBBox& Box(CInstance* instance) {
  if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
  return instance->i_bbox;
}

struct Point {
  float x, y;
};

// A visible view's rectangle: its corners, its integer bounds and whether it
// is rotated (then its edges are tested as well as its bounds). `turn` is the
// sign of the corners' winding, so inside is the same side of every edge
// whichever way a camera's corners run.
struct ViewArea {
  Point corners[4];
  int32_t left, top, right, bottom;
  bool rotated;
  float turn;
};

// The sign of the corners' winding (their signed area).
float Winding(const Point* corners) {
  float area = 0;
  for (int k = 0; k < 4; ++k) {
    Point p = corners[k], q = corners[(k + 1) % 4];
    area += p.x * q.y - q.x * p.y;
  }
  return area < 0 ? -1.0f : 1.0f;
}

// The view a camera shows: the bounds of its corners, always tested by edges.
ViewArea CameraViewArea(int32_t camera) {
  ViewArea a{};
  float c[8];
  const RunFrameHooks& hooks = Run_FrameHooks();
  if (hooks.cameraCorners == nullptr || !hooks.cameraCorners(camera, c)) return a;
  // The inverse matrix leaves single-precision noise on corners that lie on
  // whole pixels (2010.9998 for 2011): truncated, such a bound would put an
  // instance touching the view's inclusive edge outside it.
  for (float& v : c) {
    const float whole = std::nearbyint(v);
    if (std::fabs(v - whole) < 1e-3f) v = whole;
  }
  float minX = c[0], minY = c[1], maxX = c[0], maxY = c[1];
  for (int k = 0; k < 4; ++k) {
    a.corners[k] = {c[2 * k], c[2 * k + 1]};
    minX = std::min(minX, c[2 * k]);
    maxX = std::max(maxX, c[2 * k]);
    minY = std::min(minY, c[2 * k + 1]);
    maxY = std::max(maxY, c[2 * k + 1]);
  }
  a.left = static_cast<int32_t>(minX);
  a.top = static_cast<int32_t>(minY);
  a.right = static_cast<int32_t>(maxX);
  a.bottom = static_cast<int32_t>(maxY);
  a.rotated = true;
  a.turn = Winding(a.corners);
  return a;
}

ViewArea MakeViewArea(const RoomViewSlot& view) {
  ViewArea a{};
  a.turn = 1.0f;
  float x = view.xview, y = view.yview, w = view.wview, h = view.hview;
  if (view.angle <= 0.0001f) {
    a.left = static_cast<int32_t>(std::lround(x));
    a.top = static_cast<int32_t>(std::lround(y));
    a.right = static_cast<int32_t>(std::lround(x + w));
    a.bottom = static_cast<int32_t>(std::lround(y + h));
    a.corners[0] = {x, y};
    a.corners[1] = {x + w, y};
    a.corners[2] = {x + w, y + h};
    a.corners[3] = {x, y + h};
    return a;
  }
  float angle = view.angle * -0.017453292f;
  float c = std::cos(angle), s = std::sin(angle);
  float cx = x + w / 2, cy = y + h / 2;
  const Point half[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Rotated the way the view is drawn and the mouse is mapped through it:
  // (x c + y s, -x s + y c).
  for (int k = 0; k < 4; ++k) {
    Point p = {cx + half[k].x * c + half[k].y * s, cy - half[k].x * s + half[k].y * c};
    a.corners[k] = p;
    if (k == 0 || p.x < minX) minX = p.x;
    if (k == 0 || p.y < minY) minY = p.y;
    if (k == 0 || p.x > maxX) maxX = p.x;
    if (k == 0 || p.y > maxY) maxY = p.y;
  }
  a.left = static_cast<int32_t>(minX);
  a.top = static_cast<int32_t>(minY);
  a.right = static_cast<int32_t>(maxX);
  a.bottom = static_cast<int32_t>(maxY);
  a.rotated = true;
  // A negative width or height winds the corners the other way: inside stays
  // the side the view shows.
  a.turn = Winding(a.corners);
  return a;
}

// Which side of the edge corners[k] -> corners[k + 1] a point lies on;
// inside is the non-negative side.
float Side(const ViewArea& a, int k, Point p) {
  Point e0 = a.corners[k], e1 = a.corners[(k + 1) % 4];
  return a.turn * ((e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x));
}

// Counts of the box's corners outside some one edge, and inside all edges.
struct EdgeTest {
  bool outsideOneEdge;
  bool insideAll;
};

EdgeTest TestEdges(const ViewArea& a, const Point* points, int count) {
  EdgeTest t{false, true};
  for (int k = 0; k < 4; ++k) {
    int outside = 0;
    for (int i = 0; i < count; ++i)
      if (Side(a, k, points[i]) < 0) ++outside;
    if (outside == count) t.outsideOneEdge = true;
    if (outside > 0) t.insideAll = false;
  }
  return t;
}

bool Overlaps(const InstanceBBox& b, const ViewArea& a) {
  return !(b.right < a.left || b.left > a.right || b.bottom < a.top || b.top > a.bottom);
}

void BoxCorners(const InstanceBBox& b, Point* out) {
  float l = static_cast<float>(b.left), t = static_cast<float>(b.top);
  float r = static_cast<float>(b.right), bt = static_cast<float>(b.bottom);
  out[0] = {l, t};
  out[1] = {r, t};
  out[2] = {r, bt};
  out[3] = {l, bt};
}

bool OutsideView(CInstance* instance, const ViewArea& a) {
  if (HasShape(instance)) {
    const InstanceBBox& b = Box(instance);
    if (!Overlaps(b, a)) return true;
    if (!a.rotated) return false;
    Point corners[4];
    BoxCorners(b, corners);
    return TestEdges(a, corners, 4).outsideOneEdge;
  }
  float x = instance->i_x, y = instance->i_y;
  if (x < a.left || x > a.right || y < a.top || y > a.bottom) return true;
  if (!a.rotated) return false;
  Point p = {x, y};
  return TestEdges(a, &p, 1).outsideOneEdge;
}

bool OnViewBoundary(CInstance* instance, const ViewArea& a) {
  const InstanceBBox& b = Box(instance);
  if (!Overlaps(b, a)) return false;
  if (!a.rotated) return !(b.right < a.right && b.left > a.left && b.bottom < a.bottom && b.top > a.top);
  Point corners[4];
  BoxCorners(b, corners);
  EdgeTest t = TestEdges(a, corners, 4);
  return !t.outsideOneEdge && !t.insideAll;
}

bool InsideRoom(CInstance* instance, const CRoom& room, bool wholly) {
  if (HasShape(instance)) {
    const InstanceBBox& b = Box(instance);
    if (wholly) return b.left >= 0 && b.right <= room.width && b.top >= 0 && b.bottom <= room.height;
    return b.right >= 0 && b.left <= room.width && b.bottom >= 0 && b.top <= room.height;
  }
  return instance->i_x >= 0 && instance->i_x <= room.width && instance->i_y >= 0 && instance->i_y <= room.height;
}

}  // namespace

void HandleOther() {
  EngineStepScope mark(MARK_HANDLE_OTHER);
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;

  uint64_t start = EventPass_Begin();
  EventPass_Walk(EVENT_OTHER, OTHER_OUTSIDE_ROOM, start, [&](CInstance* instance) {
    if (InsideRoom(instance, *room, false)) {
      instance->instanceFlags &= ~kOutsideLatch;
      return;
    }
    if ((instance->instanceFlags & kOutsideLatch) == 0)
      PerformEventInstance(instance, instance, EVENT_OTHER, OTHER_OUTSIDE_ROOM);
    instance->instanceFlags |= kOutsideLatch;
  });

  start = EventPass_Begin();
  EventPass_Walk(EVENT_OTHER, kIntersectBoundary, start, [&](CInstance* instance) {
    if (!InsideRoom(instance, *room, true)) PerformEventInstance(instance, instance, EVENT_OTHER, kIntersectBoundary);
  });

  if (!room->viewsEnabled) return;
  ViewArea areas[ROOM_SLOT_COUNT];
  bool visible[ROOM_SLOT_COUNT];
  for (int32_t n = 0; n < ROOM_SLOT_COUNT; ++n) {
    visible[n] = room->views[n].visible;
    // Second-generation views show what their cameras show; a view without a
    // camera has empty bounds.
    if (visible[n])
      areas[n] = FrameTimerGameFlag ? CameraViewArea(room->views[n].cameraId) : MakeViewArea(room->views[n]);
  }
  start = EventPass_Begin();
  for (int32_t n = 0; n < ROOM_SLOT_COUNT; ++n) {
    if (!visible[n] || g_EventLists[EVENT_OTHER][kOutsideView + n].count == 0) continue;
    EventPass_Walk(EVENT_OTHER, kOutsideView + n, start, [&](CInstance* instance) {
      if (OutsideView(instance, areas[n])) PerformEventInstance(instance, instance, EVENT_OTHER, kOutsideView + n);
    });
  }
  start = EventPass_Begin();
  for (int32_t n = 0; n < ROOM_SLOT_COUNT; ++n) {
    if (!visible[n] || g_EventLists[EVENT_OTHER][kBoundaryView + n].count == 0) continue;
    EventPass_Walk(EVENT_OTHER, kBoundaryView + n, start, [&](CInstance* instance) {
      if (HasShape(instance) && OnViewBoundary(instance, areas[n]))
        PerformEventInstance(instance, instance, EVENT_OTHER, kBoundaryView + n);
    });
  }
}
