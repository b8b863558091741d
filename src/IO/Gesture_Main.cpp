// The gesture step: touch tracks sampled each frame, the live gestures
// updated in order (a gesture started during the walk runs in the same
// frame), the frame's events performed, finished gestures removed, then new
// single-finger gestures and two-finger detection.
#include "IO/Gesture_Main.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "Code/Variable_GameLinks.h"
#include "IO/Gesture_Settings.h"
#include "IO/IO_Main.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Linux/Window_Main.h"
#include "IO/Window_Ports.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Run/Run_Step.h"
#include "Support/Clock.h"
#include "Support/FrameTimer.h"

namespace {

// Recognizes taps, double taps, drags, flicks, pinches and rotations from the pressed state and
// position of each input device, and performs the matching events on instances. Single-finger
// gestures read the input frame directly, while two-finger gestures read the sample history in
// g_Tracks by touch id. A press begins as CGestureUnknown, which hands over to a tap or a drag
// through Start; state -1 marks a gesture for removal. Post collects events in g_Events, whose
// data maps stay alive until the next step or Gesture_Shutdown. Times are in microseconds and
// distances for thresholds in inches.
constexpr int kRing = 64;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.2957763671875;
constexpr double kRadiansPerDegree = 0.017453292;
// A display that reports no physical size counts as 96 dots per inch.
constexpr float kFallbackDpi = 96.0f;

// Callbacks may be null, so each use tests its pointer first; without them gestures still run, but
// their events carry map -1.
GestureServices g_Services = {};

// The result is a divisor in Inches and AddSample, so it must stay above zero.
float DpiX() {
  float d = OS_GetDpiX();
  return d > 0 ? d : kFallbackDpi;
}
float DpiY() {
  float d = OS_GetDpiY();
  return d > 0 ? d : kFallbackDpi;
}
bool Pressed(int device) { return Input_CheckMouseButton(1, device); }
int RawX(int device) { return g_InputFrame.mouseX[device]; }
int RawY(int device) { return g_InputFrame.mouseY[device]; }

// The length in inches of a movement in window pixels.
double Inches(double dx, double dy) {
  // The axes are scaled separately, as their densities may differ. At 96 dots per inch on both, a
  // move of (48, 36) pixels is (0.5, 0.375) inches, a length of 0.625.
  double ix = dx / DpiX(), iy = dy / DpiY();
  return std::sqrt(ix * ix + iy * iy);
}

// Brings a difference of two angles to the short way round: from 0.1 to 6.2 radians is 6.1, which
// becomes about -0.18, a small turn back rather than almost a full one.
double WrapAngle(double a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

struct TouchSample {
  int64_t time = -1;
  int32_t rawX = -1, rawY = -1;
  float x = -1, y = -1;    // inches
  float vx = -1, vy = -1;  // inches per second
};

// One press of one device, from touch to release. The device number is reused by later presses
// while touchId is not, so two-finger gestures refer to touchId.
struct TouchTrack {
  int32_t device = 0;
  int32_t touchId = 0;
  TouchSample start;
  TouchSample ring[kRing];
  int32_t writeIndex = 0, startIndex = 0;
  bool ended = false;
  int64_t endTime = -1;

  // One slot stays free to tell a full ring from an empty one, so at most 63 samples are held.
  int Count() const { return (writeIndex - startIndex + kRing) % kRing; }
  // The sample `back` places before the newest, or null.
  const TouchSample* Sample(int back) const {
    if (back < 0 || back >= Count()) return nullptr;
    // The added 2 * kRing keeps the left side of % positive: with writeIndex 0 and back 62, -63 +
    // 128 = 65 gives slot 1.
    return &ring[(writeIndex - 1 - back + 2 * kRing) % kRing];
  }
  void AddSample(int64_t time, int x, int y) {
    TouchSample s;
    s.time = time;
    s.rawX = x;
    s.rawY = y;
    s.x = static_cast<float>(x) / DpiX();
    s.y = static_cast<float>(y) / DpiY();
    s.vx = s.vy = 0;
    // Sample(0) is still the previous sample here, as the new one is stored further down. The
    // first sample, or one with the same time, keeps velocity 0 and avoids a division by zero.
    if (const TouchSample* before = Sample(0)) {
      double dt = static_cast<double>(time - before->time) / 1000000.0;
      if (dt != 0) {
        s.vx = static_cast<float>((s.x - before->x) / dt);
        s.vy = static_cast<float>((s.y - before->y) / dt);
      }
    }
    ring[writeIndex] = s;
    writeIndex = (writeIndex + 1) % kRing;
    // When the ring is full, the oldest sample is given up to keep the free slot.
    if (writeIndex == startIndex) startIndex = (startIndex + 1) % kRing;
  }
};

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

std::vector<std::unique_ptr<TouchTrack>> g_Tracks;
int32_t g_NextTouchId = 0;
int32_t g_NextGestureId = 0;
// Filled while the gestures update and kept after dispatch, so that Gesture_FrameEvents can still
// show the events of the last step.
std::vector<GestureEvent> g_Events;

// Gestures look their touches up again on each update, because UpdateTracks erases tracks; null
// means the touch is gone.
TouchTrack* TrackById(int32_t touchId) {
  for (auto& t : g_Tracks)
    if (t->touchId == touchId) return t.get();
  return nullptr;
}

// A room point through a view port when the gesture has one, else the window's.
void ToRoom(int port, double x, double y, int* rx, int* ry) {
  int wx = static_cast<int>(x), wy = static_cast<int>(y);
  if (port >= 0 && PortMapping_WindowToRoom(port, wx, wy, rx, ry)) return;
  Window_ToRoom(wx, wy, rx, ry);
}

// Holds just a map id and has no destructor, so copies are cheap and nothing is freed here. A
// created map must reach Post, since FreeEvents destroys the maps listed in g_Events.
class MapBuilder {
 public:
  MapBuilder() : map_(g_Services.mapCreate != nullptr ? g_Services.mapCreate() : -1) {}
  void Add(const char* key, double value) {
    if (map_ >= 0 && g_Services.mapAddReal != nullptr) g_Services.mapAddReal(map_, key, value);
  }
  int32_t map() const { return map_; }

 private:
  int32_t map_;
};

void Post(int32_t kind, int32_t map, const std::vector<int32_t>& instances) {
  // The serial is noted now so that FreeEvents can tell whether the id still stands for this same
  // map.
  const uint64_t serial = map >= 0 && g_Services.mapSerial != nullptr ? g_Services.mapSerial(map) : 0;
  g_Events.push_back(GestureEvent{kind, map, instances, serial});
}

// The instances under a window point whose objects have (Gesture, kind): a
// fresh search replaces the list, an added one appends ids not yet in it.
void FindInstancesAt(std::vector<int32_t>& list, int32_t kind, bool fresh, double x, double y) {
  if (fresh) list.clear();
  int rx = 0, ry = 0;
  Window_ToRoom(static_cast<int>(x), static_cast<int>(y), &rx, &ry);
  const float fx = static_cast<float>(rx), fy = static_cast<float>(ry);
  uint64_t stamp = EventPass_Begin();
  EventPass_Walk(EVENT_GESTURE, kind, stamp, [&](CInstance* instance) {
    // Keeps ids unique when lists for several event kinds are merged, so that an instance gets an
    // event once.
    if (std::find(list.begin(), list.end(), instance->i_id) != list.end()) return;
    if (instance->CollisionPoint(true, fx, fy)) list.push_back(instance->i_id);
  });
}

// Base of the live gestures. Gesture_StepAt calls Update once per step and sets lastUpdate
// afterwards, so inside Update it still holds the time of the previous step.
class CGesture {
 public:
  virtual ~CGesture() = default;
  virtual void Update(int64_t now) = 0;
  virtual bool UsesDevice(int32_t device) const = 0;
  virtual bool UsesTouch(int32_t) const { return false; }
  virtual int GetTouchCount() const = 0;

  int32_t id = g_NextGestureId++;
  // Identifies the gesture class, not the event posted; PairFree compares it with 4 for a pinch
  // and 5 for a rotation.
  int32_t kind = -1;
  std::vector<int32_t> instances;
  // 0 means the first update is still to come and -1 that the gesture is done; values between
  // belong to the derived class.
  int32_t state = 0;
  int64_t startTime = 0, lastUpdate = 0;
};

std::vector<std::unique_ptr<CGesture>> g_Gestures;

// Takes ownership. When called during the walk in Gesture_StepAt, the appended gesture is updated
// later in that same walk. Setting lastUpdate to now keeps its first TrackTouch from dividing by a
// zero interval.
void Start(std::unique_ptr<CGesture> gesture, int64_t now) {
  gesture->startTime = gesture->lastUpdate = now;
  g_Gestures.push_back(std::move(gesture));
}

class CSingleFingerGesture : public CGesture {
 public:
  bool UsesDevice(int32_t d) const override { return d == device; }
  int GetTouchCount() const override { return 1; }

  void TrackTouch(int64_t now) {
    // On release the last pressed position and movement are kept; the end of a drag and the place
    // of a tap are taken from them.
    if (!Pressed(device)) return;
    previous = current;
    current = Point{RawX(device), RawY(device)};
    movement = Point{current.x - previous.x, current.y - previous.y};
    if (lastUpdate < now)
      speed = static_cast<float>(Inches(movement.x, movement.y) / (static_cast<double>(now - lastUpdate) / 1000000.0));
    // The view is searched until one is found and then kept, so a finger that moves into another
    // view still reports through the first.
    if (viewPort == -1) viewPort = PortMapping_FindView(current.x, current.y);
  }

  // The 20 keys of a single-finger event at `at`, measured from `before`.
  MapBuilder MakeEventMap(Point at, Point before) const {
    // The three points are converted to room and GUI space before subtracting, so the differences
    // are in the units of the space they are reported for.
    MapBuilder m;
    int rx = 0, ry = 0, px = 0, py = 0, sx = 0, sy = 0;
    ToRoom(viewPort, at.x, at.y, &rx, &ry);
    ToRoom(viewPort, before.x, before.y, &px, &py);
    ToRoom(viewPort, start.x, start.y, &sx, &sy);
    float gx = 0, gy = 0, gpx = 0, gpy = 0, gsx = 0, gsy = 0;
    GUI_TransformPoint(static_cast<float>(at.x), static_cast<float>(at.y), &gx, &gy);
    GUI_TransformPoint(static_cast<float>(before.x), static_cast<float>(before.y), &gpx, &gpy);
    GUI_TransformPoint(static_cast<float>(start.x), static_cast<float>(start.y), &gsx, &gsy);
    m.Add("gesture", id);
    m.Add("touch", device);
    m.Add("posX", rx);
    m.Add("posY", ry);
    m.Add("rawposX", at.x);
    m.Add("rawposY", at.y);
    m.Add("guiposX", gx);
    m.Add("guiposY", gy);
    m.Add("diffX", rx - px);
    m.Add("diffY", ry - py);
    m.Add("rawdiffX", at.x - before.x);
    m.Add("rawdiffY", at.y - before.y);
    m.Add("guidiffX", gx - gpx);
    m.Add("guidiffY", gy - gpy);
    m.Add("rawstartposX", start.x);
    m.Add("rawstartposY", start.y);
    m.Add("guistartposX", gsx);
    m.Add("guistartposY", gsy);
    m.Add("viewstartposX", sx);
    m.Add("viewstartposY", sy);
    return m;
  }

  // A tap or double tap: its instances are found afresh at the point.
  void PostTouch(int32_t eventKind, Point at, Point before, int32_t taps) {
    MapBuilder m = MakeEventMap(at, before);
    // The count is reported for taps only; a double tap passes 0, which goes unused.
    if (eventKind == GESTURE_TAP) m.Add("tapcount", taps);
    // The fresh search runs before Post, so the event goes to the instances under this tap and not
    // to those of an earlier one.
    FindInstancesAt(instances, eventKind, true, at.x, at.y);
    Post(eventKind, m.map(), instances);
  }

  int32_t device = 0;
  int32_t viewPort = -1;
  Point current, previous, start, movement;
  float speed = 0;
  int32_t tapCount = 0;
};

template <typename G>
std::unique_ptr<G> NewSingle(int32_t device, Point current, Point start) {
  auto g = std::make_unique<G>();
  g->device = device;
  g->current = current;
  g->start = start;
  return g;
}

// Pressed and within the drag limits of time and this frame's movement.
bool StillForDrag(const CSingleFingerGesture& g, int64_t now) {
  const GestureSettings& s = Gesture_Settings();
  // The movement is that of one frame, not the distance from the start, so a slow drift counts as
  // still until dragTime runs out.
  return now - g.startTime <= s.dragTime && Inches(g.movement.x, g.movement.y) <= s.dragDistance;
}

// Begins at the original press point with state 0, posts GESTURE_DRAG_START there, then follows
// the finger until release, which posts GESTURE_DRAG_END and, if fast enough, GESTURE_FLICK.
class CGestureDrag : public CSingleFingerGesture {
 public:
  CGestureDrag() { kind = 3; }
  void Update(int64_t now) override {
    TrackTouch(now);
    const GestureSettings& s = Gesture_Settings();
    if (state == 0) {
      // The target instances are fixed at the start point for the whole drag, so they go on
      // receiving events after the finger has left them. The four kinds are merged into one list;
      // DispatchEvents later checks which kind an object handles.
      FindInstancesAt(instances, GESTURE_DRAG_START, true, start.x, start.y);
      for (int32_t k : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
        FindInstancesAt(instances, k, false, start.x, start.y);
      Post(GESTURE_DRAG_START, MakeEventMap(start, start).map(), instances);
      state = 1;
      return;
    }
    if (Pressed(device)) {
      // A finger that rests sends no event, but the drag stays alive.
      if (!(current == previous)) Post(GESTURE_DRAGGING, MakeEventMap(current, previous).map(), instances);
      return;
    }
    // TrackTouch did nothing on release, so current and previous still hold the last pressed
    // movement. A move of 20 pixels over 16667 microseconds gives 1199 pixels per second after
    // truncation, about 12.5 inches per second at 96 dots per inch.
    double dt = static_cast<double>(now - lastUpdate) / 1000000.0;
    double vx = dt != 0 ? std::trunc((current.x - previous.x) / dt) : 0;
    double vy = dt != 0 ? std::trunc((current.y - previous.y) / dt) : 0;
    speed = static_cast<float>(Inches(vx, vy));
    bool flick = speed > s.flickSpeed;
    MapBuilder end = MakeEventMap(current, previous);
    end.Add("isflick", flick ? 1 : 0);
    Post(GESTURE_DRAG_END, end.map(), instances);
    if (flick) {
      // Instances at the release point join those of the drag, so a flick can also reach what lies
      // under its end.
      FindInstancesAt(instances, GESTURE_FLICK, false, current.x, current.y);
      // The flick gets a map of its own, because FreeEvents destroys the map of each event and a
      // shared one would come up twice.
      Post(GESTURE_FLICK, MakeEventMap(current, previous).map(), instances);
    }
    state = -1;
  }
};

// Follows a finger that was released before it became a drag. With the tapCount setting, taps are
// posted at once and numbered; without it, the tap is held back until a double tap is ruled out.
class CGestureTap : public CSingleFingerGesture {
 public:
  CGestureTap() { kind = 1; }
  void Update(int64_t now) override {
    // A second press moves the current position; a tap still to be posted
    // for the first belongs where the first was.
    if (!tapKept) {
      tapAt = current;
      tapBefore = previous;
      tapKept = true;
    }
    TrackTouch(now);
    if (Gesture_Settings().tapCount)
      UpdateCounting(now);
    else
      UpdateSingle(now);
  }

 protected:
  // Compares with the first press point, so in a series of counted taps the allowed distance does
  // not wander along with the finger.
  bool CloseToStart() const {
    return Inches(current.x - start.x, current.y - start.y) < Gesture_Settings().doubleTapDistance;
  }
  void StartDoubleTap(int64_t now);

  Point tapAt, tapBefore;
  bool tapKept = false;

 private:
  // State 1 waits for the next press and state 2 for its release. Each change of state restarts
  // startTime, so doubleTapTime limits the gap between taps and not the whole series.
  void UpdateCounting(int64_t now) {
    const GestureSettings& s = Gesture_Settings();
    if (state == 0) {
      tapCount = 1;
      PostTouch(GESTURE_TAP, current, previous, 1);
      startTime = now;
      state = 1;
    } else if (state == 1) {
      if (now - startTime > s.doubleTapTime) {
        state = -1;
      } else if (Pressed(device)) {
        if (CloseToStart()) {
          startTime = now;
          state = 2;
          // Only the second press opens a double tap; a third or later one just raises the count.
          if (tapCount == 1) StartDoubleTap(now);
        } else {
          state = -1;
        }
      }
    } else if (state == 2) {
      if (Pressed(device)) {
        if (StillForDrag(*this, now)) return;
        // A press held too long or moved too far becomes a drag here; CGestureDoubleTap leaves
        // that to this code when taps are counted, so a single drag starts.
        Start(NewSingle<CGestureDrag>(device, start, start), now);
        state = -1;
      } else {
        ++tapCount;
        PostTouch(GESTURE_TAP, current, previous, tapCount);
        startTime = now;
        state = 1;
      }
    }
  }
  void UpdateSingle(int64_t now) {
    if (now - startTime <= Gesture_Settings().doubleTapTime) {
      // The tap stays unposted while a second press is still possible.
      if (!Pressed(device)) return;
      if (CloseToStart()) {
        StartDoubleTap(now);
        // The pending tap travels with the double tap, which posts it only if the second press
        // turns into a drag.
        state = -1;
        return;
      }
    }
    // Reached when the time is up or the second press is too far away. In the latter case this
    // gesture is removed before StartSingleFinger runs, so the new press gets its own gesture in
    // the same step.
    PostTouch(GESTURE_TAP, tapAt, tapBefore, 1);
    state = -1;
  }
};

// Covers the second press: a release within the drag limits gives GESTURE_DOUBLE_TAP, otherwise it
// ends or becomes a drag. From its base it uses the pending tap points; the base Update is
// replaced.
class CGestureDoubleTap : public CGestureTap {
 public:
  CGestureDoubleTap() { kind = 2; }
  void Update(int64_t now) override {
    TrackTouch(now);
    if (!Pressed(device)) {
      PostTouch(GESTURE_DOUBLE_TAP, current, previous, 0);
      state = -1;
      return;
    }
    if (StillForDrag(*this, now)) return;
    // Without counting, the first tap has not been posted yet, so it is posted now that no double
    // tap will follow. With counting it was posted at once, and CGestureTap starts the drag.
    if (!Gesture_Settings().tapCount) {
      Start(NewSingle<CGestureDrag>(device, start, start), now);
      PostTouch(GESTURE_TAP, tapAt, tapBefore, 1);
    }
    state = -1;
  }
};

// Defined after CGestureDoubleTap because it needs the complete type. The second press is the new
// start point, so a drag that grows from it begins there and not at the first tap.
void CGestureTap::StartDoubleTap(int64_t now) {
  auto g = NewSingle<CGestureDoubleTap>(device, current, current);
  g->tapAt = tapAt;
  g->tapBefore = tapBefore;
  g->tapKept = true;
  Start(std::move(g), now);
}

// The first stage of a press: released within the limits it becomes a tap, held longer or moved
// faster a drag. The successor is appended to the list and runs in this same step, so no frame is
// lost.
class CGestureUnknown : public CSingleFingerGesture {
 public:
  CGestureUnknown() { kind = 0; }
  void Update(int64_t now) override {
    TrackTouch(now);
    if (!Pressed(device)) {
      Start(NewSingle<CGestureTap>(device, current, start), now);
    } else {
      if (StillForDrag(*this, now)) return;
      Start(NewSingle<CGestureDrag>(device, start, start), now);
    }
    state = -1;
  }
};

// The latest raw position of a track, (0, 0) when it has no sample or is gone.
Point TrackPoint(const TouchTrack* t) {
  const TouchSample* s = t != nullptr ? t->Sample(0) : nullptr;
  return s != nullptr ? Point{s->rawX, s->rawY} : Point{};
}
bool TrackEnded(const TouchTrack* t) { return t == nullptr || t->ended; }

// The angle of touch A to touch B in radians, 0..2 pi; false when they coincide.
bool AngleBetween(float ax, float ay, float bx, float by, double* angle) {
  double dx = static_cast<double>(bx) - ax, dy = static_cast<double>(by) - ay;
  double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return false;
  // The angle is measured from the positive y axis towards positive x: B straight along +y gives
  // 0, along +x pi/2 and along -x 3 pi/2. The clamp keeps rounding from pushing the ratio out of
  // the range of acos.
  double a = std::acos(std::clamp(dy / len, -1.0, 1.0));
  *angle = dx < 0 ? 2 * kPi - a : a;
  return true;
}
bool TrackAngle(const TouchTrack* a, const TouchTrack* b, double* angle) {
  const TouchSample* sa = a != nullptr ? a->Sample(0) : nullptr;
  const TouchSample* sb = b != nullptr ? b->Sample(0) : nullptr;
  float ax = sa ? sa->x : 0, ay = sa ? sa->y : 0, bx = sb ? sb->x : 0, by = sb ? sb->y : 0;
  return AngleBetween(ax, ay, bx, by, angle);
}
double TrackDistance(const TouchTrack* a, const TouchTrack* b) {
  Point pa = TrackPoint(a), pb = TrackPoint(b);
  return Inches(pb.x - pa.x, pb.y - pa.y);
}
bool TrackMoved(const TouchTrack* t) {
  const TouchSample* s0 = t != nullptr ? t->Sample(0) : nullptr;
  const TouchSample* s1 = t != nullptr ? t->Sample(1) : nullptr;
  // A touch with a single sample counts as not moved.
  return s0 != nullptr && s1 != nullptr && (s0->rawX != s1->rawX || s0->rawY != s1->rawY);
}

class CTwoFingerGesture : public CGesture {
 public:
  // While this returns true, StartSingleFinger starts no new gesture for the finger; once its
  // track is erased, it no longer holds the device.
  bool UsesDevice(int32_t d) const override {
    const TouchTrack* a = TrackById(touch1);
    const TouchTrack* b = TrackById(touch2);
    return (a != nullptr && a->device == d) || (b != nullptr && b->device == d);
  }
  bool UsesTouch(int32_t t) const override { return t == touch1 || t == touch2; }
  int GetTouchCount() const override { return 2; }

 protected:
  void SetCentre(const TouchTrack* a, const TouchTrack* b) {
    Point pa = TrackPoint(a), pb = TrackPoint(b);
    centreX = static_cast<float>(pa.x + pb.x) / 2.0f;
    centreY = static_cast<float>(pa.y + pb.y) / 2.0f;
  }
  // The 23 keys: both touches, then the centre under `centreName`, then the two values.
  int32_t MakeMap(const char* centre, const char* valueA, double a, const char* valueB, double b) const {
    const TouchTrack* ta = TrackById(touch1);
    const TouchTrack* tb = TrackById(touch2);
    // The caller must post the returned map, as nothing else frees it.
    MapBuilder m;
    m.Add("gesture", id);
    m.Add("touch1", ta != nullptr ? ta->device : -1);
    m.Add("touch2", tb != nullptr ? tb->device : -1);
    const TouchTrack* tracks[2] = {ta, tb};
    const char* const names[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                     {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
    for (int i = 0; i < 2; ++i) {
      Point p = TrackPoint(tracks[i]);
      int rx = 0, ry = 0;
      float gx = 0, gy = 0;
      ToRoom(viewPort, p.x, p.y, &rx, &ry);
      GUI_TransformPoint(static_cast<float>(p.x), static_cast<float>(p.y), &gx, &gy);
      const double values[6] = {static_cast<double>(rx), static_cast<double>(ry), static_cast<double>(p.x),
                                static_cast<double>(p.y), gx, gy};
      for (int k = 0; k < 6; ++k) m.Add(names[i][k], values[k]);
    }
    int rx = 0, ry = 0;
    float gx = 0, gy = 0;
    ToRoom(viewPort, centreX, centreY, &rx, &ry);
    GUI_TransformPoint(centreX, centreY, &gx, &gy);
    const std::string c = centre;
    const double values[6] = {static_cast<double>(rx), static_cast<double>(ry), centreX, centreY, gx, gy};
    const std::string keys[6] = {c + "X", c + "Y", "raw" + c + "X", "raw" + c + "Y", "gui" + c + "X", "gui" + c + "Y"};
    for (int k = 0; k < 6; ++k) m.Add(keys[k].c_str(), values[k]);
    m.Add(valueA, a);
    m.Add(valueB, b);
    return m.map();
  }

 public:
  int32_t touch1 = -1, touch2 = -1;
  float centreX = 0, centreY = 0;
  int32_t viewPort = -1;
};

// Compares the distance between two touches with the start and with the last change. The first
// update posts GESTURE_PINCH_START, later ones post in or out events, and the end of either touch
// finishes the gesture.
class CGesturePinch : public CTwoFingerGesture {
 public:
  CGesturePinch() { kind = 4; }
  void Update(int64_t) override {
    const TouchTrack* a = TrackById(touch1);
    const TouchTrack* b = TrackById(touch2);
    if (state == 0) {
      SetCentre(a, b);
      // The instances are gathered at the midpoint for all four pinch kinds and then kept, so the
      // start, in, out and end events reach the same set.
      FindInstancesAt(instances, GESTURE_PINCH_IN, true, centreX, centreY);
      for (int32_t k : {GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END})
        FindInstancesAt(instances, k, false, centreX, centreY);
      startDistance = lastDistance = static_cast<float>(TrackDistance(a, b));
      viewPort = PortMapping_FindView(static_cast<int>(centreX), static_cast<int>(centreY));
      Post(GESTURE_PINCH_START, Map(1, 1), instances);
      state = 1;
      return;
    }
    // UpdateTracks keeps an ended track for one more step, so its last position is still there for
    // this map.
    if (TrackEnded(a) || TrackEnded(b)) {
      Post(GESTURE_PINCH_END, Map(1, 1), instances);
      state = -1;
      return;
    }
    // Resting fingers send no event; one moving finger is enough.
    if (!TrackMoved(a) && !TrackMoved(b)) return;
    float d = static_cast<float>(TrackDistance(a, b));
    double absolute = startDistance > 0 ? d / startDistance : 1.0;
    if (!(lastDistance > 0)) return;
    // With a start distance of 2 inches, a last one of 3 and now 4.5, relative is 1.5 and absolute
    // 2.25, which posts GESTURE_PINCH_OUT. An equal distance posts neither event.
    double relative = d / lastDistance;
    lastDistance = d;
    if (relative > 1) Post(GESTURE_PINCH_OUT, Map(relative, absolute), instances);
    if (relative < 1) Post(GESTURE_PINCH_IN, Map(relative, absolute), instances);
  }

  float startDistance = 0, lastDistance = 0;

 private:
  int32_t Map(double relative, double absolute) const {
    return MakeMap("midpoint", "relativescale", relative, "absolutescale", absolute);
  }
};

// Follows the angle of the line between two touches and adds up its changes. Angles are kept in
// radians and turned into degrees in Map.
class CGestureRotate : public CTwoFingerGesture {
 public:
  CGestureRotate() { kind = 5; }
  void Update(int64_t) override {
    const TouchTrack* a = TrackById(touch1);
    const TouchTrack* b = TrackById(touch2);
    if (state == 0) {
      SetCentre(a, b);
      FindInstancesAt(instances, GESTURE_ROTATING, true, centreX, centreY);
      for (int32_t k : {GESTURE_ROTATE_START, GESTURE_ROTATE_END}) FindInstancesAt(instances, k, false, centreX, centreY);
      double angle = 0;
      if (TrackAngle(a, b, &angle)) startAngle = lastAngle = static_cast<float>(angle);
      viewPort = PortMapping_FindView(static_cast<int>(centreX), static_cast<int>(centreY));
      Post(GESTURE_ROTATE_START, Map(0, 0), instances);
      state = 1;
      return;
    }
    if (TrackEnded(a) || TrackEnded(b)) {
      Post(GESTURE_ROTATE_END, Map(0, accumulated), instances);
      state = -1;
      return;
    }
    double angle = 0;
    // Coinciding touches have no angle; the last one is kept and the turn continues once they
    // part.
    if (!TrackAngle(a, b, &angle)) return;
    float now = static_cast<float>(angle);
    if (now == lastAngle) return;
    // Wrapping handles the step across 0: from 6.2 to 0.1 radians the difference -6.1 becomes
    // about +0.18. The sum is not wrapped, so it can go beyond a full turn.
    double change = WrapAngle(static_cast<double>(now) - lastAngle);
    accumulated = static_cast<float>(accumulated + change);
    lastAngle = now;
    Post(GESTURE_ROTATING, Map(change, accumulated), instances);
  }

  float startAngle = 0, lastAngle = 0, accumulated = 0;

 private:
  int32_t Map(double relative, double absolute) const {
    return MakeMap("pivot", "relativeangle", relative * kDegreesPerRadian, "absoluteangle",
                   absolute * kDegreesPerRadian);
  }
};

// Must run before the gestures update, as two-finger gestures read the newest samples and the
// ended flags set here.
void UpdateTracks(int64_t now) {
  for (size_t i = 0; i < g_Tracks.size();) {
    TouchTrack& t = *g_Tracks[i];
    // Removed one step after the release, when the gestures have seen the flag. The index stays
    // put because erase moves the next track into this place.
    if (t.ended) {
      g_Tracks.erase(g_Tracks.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (Pressed(t.device)) {
      t.AddSample(now, RawX(t.device), RawY(t.device));
    } else {
      t.ended = true;
      t.endTime = now;
    }
    ++i;
  }
  // Runs after the removal, so a device released in the last step and pressed again now gets a new
  // track with a new id.
  for (int device = 0; device < kInputDevices; ++device) {
    if (!Pressed(device)) continue;
    bool tracked = std::any_of(g_Tracks.begin(), g_Tracks.end(), [&](auto& t) { return t->device == device; });
    if (tracked) continue;
    auto t = std::make_unique<TouchTrack>();
    t->device = device;
    t->touchId = g_NextTouchId++;
    t->AddSample(now, RawX(device), RawY(device));
    // A copy, because the ring overwrites its oldest samples during a long touch while DetectPinch
    // still measures from the start.
    t->start = *t->Sample(0);
    g_Tracks.push_back(std::move(t));
  }
}

void StartSingleFinger(int64_t now) {
  for (int device = 0; device < kInputDevices; ++device) {
    if (!Pressed(device)) continue;
    // Two-finger gestures count too, as does a tap still waiting for its second press, so one
    // finger is not followed by two separate beginnings.
    bool used = std::any_of(g_Gestures.begin(), g_Gestures.end(), [&](auto& g) { return g->UsesDevice(device); });
    if (used) continue;
    Point p{RawX(device), RawY(device)};
    Start(NewSingle<CGestureUnknown>(device, p, p), now);
  }
}

// True when the pair may start a two-finger gesture of `kind`: none of that
// kind holds both touches and no two-finger gesture holds exactly one.
bool PairFree(int32_t a, int32_t b, int32_t kind) {
  for (auto& g : g_Gestures) {
    if (g->GetTouchCount() != 2) continue;
    // A pinch and a rotation may share the same two touches, since only an equal kind blocks. A
    // third finger cannot pair with either touch while that gesture lives.
    bool ua = g->UsesTouch(a), ub = g->UsesTouch(b);
    if (ua && ub && g->kind == kind) return false;
    if (ua != ub) return false;
  }
  return true;
}

template <typename G>
void StartPair(const TouchTrack& a, const TouchTrack& b, int64_t now) {
  auto g = std::make_unique<G>();
  g->touch1 = a.touchId;
  g->touch2 = b.touchId;
  Start(std::move(g), now);
}

void DetectPinch(int64_t now) {
  const GestureSettings& s = Gesture_Settings();
  // Comparing cosines avoids an acos per pair. A larger cosine is a smaller angle: with a limit of
  // 45 degrees (0.707), a direction 30 degrees off the line (0.866) passes.
  const double ct = std::cos(s.pinchAngleTowards * kPi / 180.0);
  const double ca = std::cos(s.pinchAngleAway * kPi / 180.0);
  const double cp = std::cos(s.pinchOpposingAngle * kPi / 180.0);
  for (size_t i = 0; i < g_Tracks.size(); ++i) {
    for (size_t j = i + 1; j < g_Tracks.size(); ++j) {
      const TouchTrack& a = *g_Tracks[i];
      const TouchTrack& b = *g_Tracks[j];
      if (a.ended || b.ended || !PairFree(a.touchId, b.touchId, 4)) continue;
      const TouchSample* la = a.Sample(0);
      const TouchSample* lb = b.Sample(0);
      if (la == nullptr || lb == nullptr) continue;
      // Movement is measured from where each touch began, so a slow pinch adds up until one finger
      // passes pinchDistance.
      double max = la->x - a.start.x, may = la->y - a.start.y;
      double mbx = lb->x - b.start.x, mby = lb->y - b.start.y;
      double lenA = std::sqrt(max * max + may * may), lenB = std::sqrt(mbx * mbx + mby * mby);
      if (!(lenA > s.pinchDistance || lenB > s.pinchDistance)) continue;
      double ex = static_cast<double>(lb->x) - la->x, ey = static_cast<double>(lb->y) - la->y;
      double elen = std::sqrt(ex * ex + ey * ey);
      if (elen > 0) {
        ex /= elen;
        ey /= elen;
      }
      double uax = lenA > 0 ? max / lenA : 0, uay = lenA > 0 ? may / lenA : 0;
      double ubx = lenB > 0 ? mbx / lenB : 0, uby = lenB > 0 ? mby / lenB : 0;
      // cA is the cosine between the path of A and the direction to B; cB is the same for B
      // towards A, hence the sign. Near 1 means towards the other finger, near -1 away from it.
      double cA = uax * ex + uay * ey;
      double cB = -(ubx * ex + uby * ey);
      bool pinch = false;
      // With one finger resting, it has no usable direction, so the moving finger decides alone.
      if (lenA < 0.001 || lenB < 0.001) {
        double c = lenA < 0.001 ? cB : cA;
        pinch = c > ct || c < -ca;
      } else if (uax * ubx + uay * uby < -cp) {
        pinch = cA > ct || cA < -ca || cB > ct || cB < -ca;
      }
      if (pinch) StartPair<CGesturePinch>(a, b, now);
    }
  }
}

void DetectRotate(int64_t now) {
  const GestureSettings& s = Gesture_Settings();
  // The turn must lie within the last rotateTime, so the samples are walked backwards from the
  // newest to this time.
  const int64_t since = now - s.rotateTime;
  for (size_t i = 0; i < g_Tracks.size(); ++i) {
    for (size_t j = i + 1; j < g_Tracks.size(); ++j) {
      const TouchTrack& a = *g_Tracks[i];
      const TouchTrack& b = *g_Tracks[j];
      if (a.ended || b.ended || !PairFree(a.touchId, b.touchId, 5)) continue;
      int ia = 0, ib = 0;
      const TouchSample* sa = a.Sample(0);
      const TouchSample* sb = b.Sample(0);
      if (sa == nullptr || sb == nullptr) continue;
      double sum = 0, previous = 0;
      bool first = true;
      for (;;) {
        if (sa->time < since && sb->time < since) break;
        double angle = 0;
        if (AngleBetween(sa->x, sa->y, sb->x, sb->y, &angle)) {
          if (first) {
            first = false;
          } else {
            double change = WrapAngle(angle - previous);
            double next = sum + change;
            // A sum that changes sign means the fingers turned back, and the walk stops; trembling
            // to and fro is not added up as a rotation.
            if ((sum > 0 && next < 0) || (sum < 0 && next > 0)) break;
            sum = next;
          }
          previous = angle;
        }
        // The touch with the newer sample steps back, and both step on equal times. With A at 100
        // and B at 90 only A moves, which keeps the two positions close in time.
        bool moveA = sa->time >= sb->time, moveB = sb->time >= sa->time;
        const TouchSample* na = moveA ? a.Sample(ia + 1) : sa;
        const TouchSample* nb = moveB ? b.Sample(ib + 1) : sb;
        // The history of one touch is used up; the test after the loop decides whether it reached
        // back far enough.
        if (na == nullptr || nb == nullptr) break;
        if (moveA) ++ia;
        if (moveB) ++ib;
        sa = na;
        sb = nb;
      }
      // The time test turns down touches that are too young and walks cut short by a reversal
      // inside the period. The sum was taken backwards in time, so only its size matters.
      if (std::min(sa->time, sb->time) <= since && std::fabs(sum) > s.rotateAngle * kRadiansPerDegree)
        StartPair<CGestureRotate>(a, b, now);
    }
  }
}

void FreeEvents() {
  for (GestureEvent& e : g_Events) {
    if (e.map < 0 || g_Services.mapDestroy == nullptr) continue;
    // A different serial means the id no longer stands for the map that was posted, so it is left
    // alone.
    if (g_Services.mapSerial != nullptr && g_Services.mapSerial(e.map) != e.mapSerial) continue;
    g_Services.mapDestroy(e.map);
  }
  g_Events.clear();
}

void DispatchEvents() {
  for (const GestureEvent& e : g_Events) {
    uint64_t stamp = EventPass_Begin();
    g_GameRun.eventData = e.map;
    for (int32_t id : e.instances) {
      // Looked up by id for each event, since an earlier event may have removed the instance.
      CInstance* instance = InstanceIdMap_Find(id);
      if (instance == nullptr || EventPass_Skips(instance, stamp)) continue;
      // The list merges instances found for several kinds, so the object may have no event of this
      // one.
      if (instance->object == nullptr || !instance->object->HasEvent(EVENT_GESTURE, e.kind)) continue;
      PerformEventInstance(instance, instance, EVENT_GESTURE, e.kind);
    }
    // After the instances under the touch, those with the global form of the event get it wherever
    // they are, with the same map in eventData.
    EventPass_Walk(EVENT_GESTURE, e.kind + kGestureGlobalOffset, stamp, [&](CInstance* instance) {
      PerformEventInstance(instance, instance, EVENT_GESTURE, e.kind + kGestureGlobalOffset);
    });
    g_GameRun.eventData = -1;
  }
}

}  // namespace

// The struct is copied, so the caller need not keep it; null clears the callbacks.
void Gesture_SetServices(const GestureServices* services) { g_Services = services != nullptr ? *services : GestureServices{}; }

void Gesture_Step() {
  if (!FrameTimerGameFlag) return;
  Gesture_StepAt(Timing_Now());
}

void Gesture_StepAt(int64_t now) {
  if (!FrameTimerGameFlag) return;
  // Comes first, so maps of the last step stay readable until now and g_Events is empty when
  // gestures begin to post.
  FreeEvents();
  UpdateTracks(now);
  std::vector<size_t> finished;
  // Goes by index and reads the size each time, because Start may grow the vector during Update
  // and make iterators invalid. The reference g stays good, as the gesture itself does not move.
  for (size_t i = 0; i < g_Gestures.size(); ++i) {
    CGesture& g = *g_Gestures[i];
    g.Update(now);
    g.lastUpdate = now;
    if (g.state == -1) finished.push_back(i);
  }
  DispatchEvents();
  // Erasing from the highest index down keeps the others valid: with 0 and 2 finished, erasing 0
  // first would move the second one to 1.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it)
    g_Gestures.erase(g_Gestures.begin() + static_cast<std::ptrdiff_t>(*it));
  // Runs after the removal, so a device whose gesture has just ended can start a new one in this
  // step; its first update comes in the next.
  StartSingleFinger(now);
  DetectPinch(now);
  DetectRotate(now);
}

void Gesture_Shutdown() {
  // Needs the map callbacks still in place; without mapDestroy the events are dropped but their
  // maps are not destroyed.
  FreeEvents();
  g_Gestures.clear();
  g_Tracks.clear();
}

// Refers to the live list, which the next step or Gesture_Shutdown empties, and the maps go with
// it.
const std::vector<GestureEvent>& Gesture_FrameEvents() { return g_Events; }
int Gesture_TrackCount() { return static_cast<int>(g_Tracks.size()); }
int Gesture_LiveCount() { return static_cast<int>(g_Gestures.size()); }
