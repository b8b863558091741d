// The gesture recognisers fed frame by frame through the latched input (the
// pressed devices and their window positions) at given times: the events of
// each frame with their maps read back from the data-structure pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Code/Variable_GameLinks.h"
#include "Function/Function_Data_Structures.h"
#include "IO/Gesture_Main.h"
#include "IO/Gesture_Settings.h"
#include "IO/IO_Main.h"
#include "Javascript/RefString.h"
#include "Support/FrameTimer.h"
#include "Support/Support_Data_Structures.h"

namespace {

// At the 96 dots per inch of a display without a size: 0.1 inch is 9.6 pixels.
struct Touch {
  // Index into the latched input arrays, so it must be below kInputDevices. The position is in
  // window pixels.
  int device;
  int x, y;
};

// A copy of one event, with its map's contents taken out while the map still exists, so a test can
// compare it with events of later frames.
struct Event {
  int32_t kind;
  // Reading a missing key with operator[] inserts it as 0, so key lists are compared before the
  // values are read.
  std::map<std::string, double> values;
};

using Keys = std::vector<std::string>;
// The 20 keys shared by the tap, double tap and drag end events checked below. A tap adds tapcount
// and a drag end adds isflick.
const Keys kSingleKeys = {"gesture", "touch", "posX", "posY", "rawposX", "rawposY", "guiposX", "guiposY",
                          "diffX", "diffY", "rawdiffX", "rawdiffY", "guidiffX", "guidiffY", "rawstartposX",
                          "rawstartposY", "guistartposX", "guistartposY", "viewstartposX", "viewstartposY"};

// Connects the recognisers to the real map pool and drives them through Frame, which sets the
// input, takes one step and copies out the events. Times within a sequence must rise, since the
// recognisers compare them between frames.
class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFlag_ = FrameTimerGameFlag;
    savedSettings_ = Gesture_Settings();
    // Without this flag no touch is tracked, as the last test shows.
    FrameTimerGameFlag = true;
    GestureServices services = {DSMap_Create,
                                [](int32_t map, const char* key, double value) { DSMap_AddRealChecked(map, key, value); },
                                DSMap_Destroy, DSMap_Serial};
    Gesture_SetServices(&services);
    g_InputFrame = InputFrame{};
    // The value that event_data must hold again after each dispatch; two tests compare against it.
    g_GameRun.eventData = -1;
  }
  void TearDown() override {
    // Shut down while the map services are still set, and only then withdraw them.
    Gesture_Shutdown();
    Gesture_SetServices(nullptr);
    Gesture_Settings() = savedSettings_;
    FrameTimerGameFlag = savedFlag_;
  }

  // One frame at `time` microseconds with exactly these devices pressed.
  std::vector<Event> Frame(int64_t time, const std::vector<Touch>& touches = {}) {
    // Devices not listed count as released but keep their last position, so a release is seen
    // where the touch was last held.
    for (int d = 0; d < kInputDevices; ++d) g_InputFrame.buttonHeld[d][0] = 0;
    for (const Touch& t : touches) {
      g_InputFrame.buttonHeld[t.device][0] = 1;
      g_InputFrame.mouseX[t.device] = t.x;
      g_InputFrame.mouseY[t.device] = t.y;
    }
    Gesture_StepAt(time);
    std::vector<Event> out;
    // The maps have to be read now, because the next step frees them.
    for (const GestureEvent& e : Gesture_FrameEvents()) {
      Event ev{e.kind, {}};
      CDS_Map* map = DSMap_Get(e.map);
      EXPECT_NE(nullptr, map) << "event " << e.kind << " without a map";
      if (map != nullptr) {
        for (DSMapElement* el = map->FindFirst(); el != nullptr; el = map->Next(el))
          ev.values[el->key.pRefString->text] = el->value.val;
      }
      out.push_back(ev);
    }
    return out;
  }
  // Keeps the order of the events, so comparing kinds also checks which event came first within a
  // frame.
  static std::vector<int32_t> Kinds(const std::vector<Event>& events) {
    std::vector<int32_t> k;
    for (const Event& e : events) k.push_back(e.kind);
    return k;
  }
  // The keys come out of a std::map in sorted order, so the expected list must go through Sorted
  // before the comparison.
  static Keys KeysOf(const Event& e) {
    Keys k;
    for (const auto& [key, value] : e.values) k.push_back(key);
    return k;
  }
  static Keys Sorted(Keys k) {
    std::sort(k.begin(), k.end());
    return k;
  }

  bool savedFlag_ = false;
  GestureSettings savedSettings_;
};

// One step of a sequence: the time, the touches held, the event kinds expected.
struct Step {
  // Microseconds, starting again from 0 in each sequence.
  int64_t time;
  std::vector<Touch> touches;
  std::vector<int32_t> kinds;
};

TEST_F(GestureTest, SequencesGiveTheirEventsFrameByFrame) {
  struct Sequence {
    const char* name;
    bool tapCount;
    std::vector<Step> steps;
  };
  // The times sit close to the default limits. Without tap counting a single tap waits for a
  // possible second one: released at 16000 with 0.1 s to wait, nothing at 100000, the tap at
  // 116001. A still press becomes a drag only after more than 0.16 s, so not at 160000 but at
  // 176000. Movement of 10 pixels passes the 9.6 pixel drag distance. The slow drag ends at 1
  // pixel in 16 ms, about 0.65 inches per second, well below the flick speed of 2.
  const Sequence sequences[] = {
      {"click", true, {{0, {{0, 100, 50}}, {}}, {16000, {{0, 100, 50}}, {}}, {32000, {}, {GESTURE_TAP}},
                       {100000, {}, {}}, {140000, {}, {}}}},
      {"two clicks 0.05 s apart", true,
       {{0, {{0, 100, 50}}, {}}, {16000, {}, {GESTURE_TAP}}, {50000, {{0, 102, 51}}, {}},
        {66000, {}, {GESTURE_TAP, GESTURE_DOUBLE_TAP}}, {200000, {}, {}}}},
      {"two clicks without tap counting", false,
       {{0, {{0, 100, 50}}, {}}, {16000, {}, {}}, {50000, {{0, 100, 50}}, {}}, {66000, {}, {GESTURE_DOUBLE_TAP}},
        {200000, {}, {}}}},
      {"one click without tap counting", false,
       {{0, {{0, 100, 50}}, {}}, {16000, {}, {}}, {100000, {}, {}}, {116001, {}, {GESTURE_TAP}}, {200000, {}, {}}}},
      {"second press too far away", true,
       {{0, {{0, 100, 50}}, {}}, {16000, {}, {GESTURE_TAP}}, {50000, {{0, 150, 50}}, {}}, {66000, {}, {GESTURE_TAP}},
        {200000, {}, {}}}},
      {"held still", true,
       {{0, {{0, 40, 40}}, {}}, {160000, {{0, 40, 40}}, {}}, {176000, {{0, 40, 40}}, {GESTURE_DRAG_START}},
        {192000, {{0, 40, 40}}, {}}, {208000, {}, {GESTURE_DRAG_END}}}},
      {"swipe", true,
       {{0, {{0, 0, 100}}, {}}, {16000, {{0, 20, 100}}, {GESTURE_DRAG_START}},
        {32000, {{0, 40, 100}}, {GESTURE_DRAGGING}}, {48000, {}, {GESTURE_DRAG_END, GESTURE_FLICK}}}},
      {"slow drag", true,
       {{0, {{0, 0, 100}}, {}}, {16000, {{0, 10, 100}}, {GESTURE_DRAG_START}},
        {32000, {{0, 11, 100}}, {GESTURE_DRAGGING}}, {48000, {}, {GESTURE_DRAG_END}}}},
  };
  for (const Sequence& s : sequences) {
    // Drops what the previous sequence left, since the time goes back to 0 for the next one.
    Gesture_Shutdown();
    Gesture_Settings().tapCount = s.tapCount;
    for (const Step& step : s.steps) {
      std::vector<Event> events = Frame(step.time, step.touches);
      EXPECT_EQ(step.kinds, Kinds(events)) << s.name << " at " << step.time;
    }
    // A gesture still waiting for a second tap would count here, which is why the sequences run on
    // with empty frames after the release.
    EXPECT_EQ(0, Gesture_LiveCount()) << s.name << ": every gesture finished";
  }
}


// Relies on the default settings, where tap counting is on and a tap is reported in the frame of
// its release.
TEST_F(GestureTest, TapMapsCarryPositionsDifferencesAndTheRunningCount) {
  Frame(0, {{0, 100, 50}});
  std::vector<Event> first = Frame(16000, {});
  ASSERT_EQ(1u, first.size());
  Keys expected = kSingleKeys;
  expected.push_back("tapcount");
  EXPECT_EQ(Sorted(expected), KeysOf(first[0]));
  // A tap from a released press measures its differences from (0, 0).
  const std::map<std::string, double> want = {{"touch", 0},         {"rawposX", 100},     {"rawposY", 50},
                                              {"posX", 100},        {"posY", 50},         {"guiposX", 100},
                                              {"guiposY", 50},      {"rawdiffX", 100},    {"rawdiffY", 50},
                                              {"diffX", 100},       {"guidiffY", 50},     {"rawstartposX", 100},
                                              {"rawstartposY", 50}, {"viewstartposX", 100}, {"tapcount", 1}};
  for (const auto& [key, value] : want) EXPECT_EQ(value, first[0].values[key]) << key;

  // Pressed 34 ms after the first release and 4 pixels away, within both double tap limits, so
  // this click continues the first.
  Frame(50000, {{0, 104, 52}});
  std::vector<Event> second = Frame(66000, {});
  ASSERT_EQ(2u, second.size());
  EXPECT_EQ(2, second[0].values["tapcount"]);
  EXPECT_EQ(104, second[0].values["rawposX"]);
  EXPECT_EQ(4, second[0].values["rawdiffX"]) << "measured from where the first click ended";
  // The start position stays that of the first press, while the difference is taken from the
  // previous click.
  EXPECT_EQ(100, second[0].values["rawstartposX"]);
  EXPECT_EQ(Sorted(kSingleKeys), KeysOf(second[1])) << "a double tap has no tap count";
  EXPECT_EQ(104, second[1].values["rawposX"]);
  // The tap and the double tap are separate gestures, so each carries its own number.
  EXPECT_NE(second[0].values["gesture"], second[1].values["gesture"]);
  // A third quick click counts on without another double tap.
  Frame(90000, {{0, 104, 52}});
  // Pressed 24 ms after the second release, so the count continues to 3.
  std::vector<Event> third = Frame(106000, {});
  ASSERT_EQ(std::vector<int32_t>{GESTURE_TAP}, Kinds(third));
  EXPECT_EQ(3, third[0].values["tapcount"]);
}

// Each case makes the same drag and varies only the last movement before the release. At 3 pixels
// the speed is 187.5 pixels per second, just under the limit; at 4 it is 250, over it.
TEST_F(GestureTest, DragEndTellsAFlickBySpeed) {
  struct Case {
    int lastStep;  // pixels moved in the last 16 ms frame before the release
    double isflick;
  };
  // 96 dpi, 16 ms: 2 inches per second is 192 pixels per second, 3.07 pixels a frame.
  const Case cases[] = {{0, 0}, {3, 0}, {4, 1}, {40, 1}};
  for (const Case& c : cases) {
    Gesture_Shutdown();
    Frame(0, {{0, 0, 0}});
    // 30 pixels is well past the 9.6 pixel drag distance, so the drag starts in this frame.
    std::vector<Event> start = Frame(16000, {{0, 30, 0}});
    ASSERT_EQ(std::vector<int32_t>{GESTURE_DRAG_START}, Kinds(start));
    EXPECT_EQ(0, start[0].values["rawposX"]) << "the drag starts where the press began";
    EXPECT_EQ(0, start[0].values["rawdiffX"]);
    std::vector<Event> moved = Frame(32000, {{0, 30 + c.lastStep, 0}});
    // A frame without movement gives no dragging event, so the case with 0 expects an empty list.
    if (c.lastStep != 0) {
      ASSERT_EQ(std::vector<int32_t>{GESTURE_DRAGGING}, Kinds(moved));
      EXPECT_EQ(c.lastStep, moved[0].values["rawdiffX"]);
      // The start position remains the point of the press, not the place where the drag was
      // noticed.
      EXPECT_EQ(0, moved[0].values["rawstartposX"]);
    } else {
      EXPECT_TRUE(moved.empty());
    }
    std::vector<Event> end = Frame(48000, {});
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(GESTURE_DRAG_END, end[0].kind);
    Keys keys = kSingleKeys;
    keys.push_back("isflick");
    EXPECT_EQ(Sorted(keys), KeysOf(end[0]));
    EXPECT_EQ(c.isflick, end[0].values["isflick"]) << c.lastStep;
    // The flick is an event of its own that follows the drag end in the same frame, and isflick on
    // the drag end must agree with it.
    EXPECT_EQ(c.isflick != 0 ? 2u : 1u, end.size()) << c.lastStep;
    if (end.size() == 2) {
      EXPECT_EQ(GESTURE_FLICK, end[1].kind);
    }
  }
}

TEST_F(GestureTest, TwoTouchesMovingApartPinchOut) {
  std::vector<Event> all;
  // Each touch is also a single touch that can start a drag of its own, so the other families are
  // filtered out. This needs the pinch kinds to be numbered without a gap from start to end.
  auto pinchOnly = [](const std::vector<Event>& events) {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.kind >= GESTURE_PINCH_START && e.kind <= GESTURE_PINCH_END) out.push_back(e);
    return out;
  };
  Frame(0, {{0, 100, 100}, {1, 200, 100}});
  // Both touches have moved 20 pixels, past the 9.6 pixel pinch distance, yet the start event is
  // expected only in the following frame.
  EXPECT_TRUE(pinchOnly(Frame(16000, {{0, 80, 100}, {1, 220, 100}})).empty());
  std::vector<Event> start = pinchOnly(Frame(32000, {{0, 60, 100}, {1, 240, 100}}));
  ASSERT_EQ(std::vector<int32_t>{GESTURE_PINCH_START}, Kinds(start));
  const Keys pinchKeys = {"gesture", "touch1", "touch2", "posX1", "posY1", "rawposX1", "rawposY1", "guiposX1",
                          "guiposY1", "posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2",
                          "midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX",
                          "guimidpointY", "relativescale", "absolutescale"};
  EXPECT_EQ(Sorted(pinchKeys), KeysOf(start[0]));
  EXPECT_EQ(0, start[0].values["touch1"]);
  EXPECT_EQ(1, start[0].values["touch2"]);
  EXPECT_EQ(60, start[0].values["rawposX1"]);
  EXPECT_EQ(240, start[0].values["rawposX2"]);
  EXPECT_EQ(150, start[0].values["rawmidpointX"]);
  // The distance at the start event, 240 - 60 = 180 pixels, is the base of the absolute scale, so
  // both scales begin at 1.
  EXPECT_EQ(1, start[0].values["relativescale"]);
  EXPECT_EQ(1, start[0].values["absolutescale"]);

  // The touches are now 220 pixels apart. The relative scale compares with the previous event and
  // the absolute one with the start, so the two agree in this first step and differ from the next:
  // 260 / 220 against 260 / 180.
  std::vector<Event> out = pinchOnly(Frame(48000, {{0, 40, 100}, {1, 260, 100}}));
  ASSERT_EQ(std::vector<int32_t>{GESTURE_PINCH_OUT}, Kinds(out));
  EXPECT_NEAR(220.0 / 180.0, out[0].values["relativescale"], 1e-5);
  EXPECT_NEAR(220.0 / 180.0, out[0].values["absolutescale"], 1e-5);
  out = pinchOnly(Frame(64000, {{0, 20, 100}, {1, 280, 100}}));
  ASSERT_EQ(std::vector<int32_t>{GESTURE_PINCH_OUT}, Kinds(out));
  EXPECT_NEAR(260.0 / 220.0, out[0].values["relativescale"], 1e-5);
  EXPECT_NEAR(260.0 / 180.0, out[0].values["absolutescale"], 1e-5);
  EXPECT_EQ(150, out[0].values["rawmidpointX"]) << "the centre stays where the pinch started";
  // One touch moves back by 10 pixels, which shortens the distance from 260 to 250 and turns the
  // event into a pinch in.
  std::vector<Event> in = pinchOnly(Frame(80000, {{0, 30, 100}, {1, 280, 100}}));
  ASSERT_EQ(std::vector<int32_t>{GESTURE_PINCH_IN}, Kinds(in));
  EXPECT_NEAR(250.0 / 260.0, in[0].values["relativescale"], 1e-5);
  EXPECT_TRUE(pinchOnly(Frame(96000, {{0, 30, 100}, {1, 280, 100}})).empty()) << "no movement, no event";

  // Releasing one of the two touches is enough to end the pinch. The end event reports 1 for both
  // scales instead of the last values reached.
  std::vector<Event> end = pinchOnly(Frame(112000, {{0, 30, 100}}));
  ASSERT_EQ(std::vector<int32_t>{GESTURE_PINCH_END}, Kinds(end));
  EXPECT_EQ(1, end[0].values["relativescale"]);
  EXPECT_EQ(1, end[0].values["absolutescale"]);
}

TEST_F(GestureTest, RotatingAcrossTheWrapGivesSmallChanges) {
  // That is 9600 pixels, far more than the touches move.
  Gesture_Settings().pinchDistance = 100;  // inches: no pinch here
  // Touch 1 circles touch 0 at 200 pixels, 10 degrees a frame, from 230 degrees.
  auto frame = [&](int k) {
    // The angle is measured from the positive y axis towards positive x, hence sine for x and
    // cosine for y. Calls must come with k rising by one, as k also sets the time.
    double theta = (230.0 + 10.0 * k) * 3.14159265358979323846 / 180.0;
    // Rounding to whole pixels shifts the angle by up to about 0.2 degrees at this radius, so a
    // step between two frames can be off by about 0.4. The tolerance of 0.5 below allows for that.
    int bx = 300 + static_cast<int>(std::lround(200 * std::sin(theta)));
    int by = 300 + static_cast<int>(std::lround(200 * std::cos(theta)));
    std::vector<Event> rotate;
    for (const Event& e : Frame(16000 * k, {{0, 300, 300}, {1, bx, by}}))
      if (e.kind >= GESTURE_ROTATE_START) rotate.push_back(e);
    return rotate;
  };
  // Frame 10 is at 160000 microseconds, the default rotate time of 0.16 s.
  for (int k = 0; k <= 10; ++k) EXPECT_TRUE(frame(k).empty()) << k;  // detected at frame 10
  std::vector<Event> start = frame(11);
  ASSERT_EQ(std::vector<int32_t>{GESTURE_ROTATE_START}, Kinds(start));
  EXPECT_EQ(0, start[0].values["relativeangle"]);
  EXPECT_EQ(0, start[0].values["absoluteangle"]);
  const double t11 = (230.0 + 110.0) * 3.14159265358979323846 / 180.0;
  // The pivot is the midpoint of the two touches. At 340 degrees the second touch is at (232,
  // 488), which gives (266, 394). Dividing by 2.0 keeps half pixels.
  EXPECT_EQ((300 + 300 + std::lround(200 * std::sin(t11))) / 2.0, start[0].values["rawpivotX"]);
  EXPECT_EQ((300 + 300 + std::lround(200 * std::cos(t11))) / 2.0, start[0].values["rawpivotY"]);
  EXPECT_EQ(23u, start[0].values.size());
  EXPECT_EQ(1u, start[0].values.count("guipivotY"));
  double total = 0;
  // The step from 350 to 0 must be reported as 10 degrees, not as -350, and the absolute angle
  // must go on adding up across it.
  for (int k = 12; k <= 14; ++k) {  // 350, 0 and 10 degrees
    std::vector<Event> turn = frame(k);
    ASSERT_EQ(std::vector<int32_t>{GESTURE_ROTATING}, Kinds(turn)) << k;
    EXPECT_NEAR(10, turn[0].values["relativeangle"], 0.5) << k;
    total += turn[0].values["relativeangle"];
    EXPECT_NEAR(total, turn[0].values["absoluteangle"], 1e-3) << k;
  }
  std::vector<Event> end;
  // Touch 0 is released while touch 1 jumps to the corner. The end event must ignore that jump:
  // its relative angle is 0 and its absolute angle is the total of the turns so far.
  for (const Event& e : Frame(16000 * 15, {{1, 0, 0}}))
    if (e.kind >= GESTURE_ROTATE_START) end.push_back(e);
  ASSERT_EQ(std::vector<int32_t>{GESTURE_ROTATE_END}, Kinds(end));
  EXPECT_EQ(0, end[0].values["relativeangle"]);
  EXPECT_NEAR(total, end[0].values["absoluteangle"], 1e-3);
  EXPECT_EQ(0, end[0].values["touch1"]) << "the ended track is still there in its last frame";
  EXPECT_EQ(1, end[0].values["touch2"]);
}

TEST_F(GestureTest, TracksEndAFrameAfterTheReleaseAndMapsAreFreed) {
  // Devices 0 and 3 leave a gap between them, so tracks are counted by touch and not by the
  // highest device.
  Frame(0, {{0, 1, 1}, {3, 5, 5}});
  EXPECT_EQ(2, Gesture_TrackCount());
  Frame(16000, {{0, 1, 1}});
  EXPECT_EQ(2, Gesture_TrackCount()) << "an ended track stays for its last frame";
  // The track of device 3 is gone now, while that of device 0 has just ended and is still counted.
  Frame(32000, {});
  EXPECT_EQ(1, Gesture_TrackCount());
  Frame(48000, {});
  EXPECT_EQ(0, Gesture_TrackCount());
  // A tap's map lives until the next step.
  Frame(300000, {{0, 1, 1}});
  std::vector<Event> tap = Frame(316000, {});
  ASSERT_EQ(1u, tap.size());
  // Taken from the live event list, because the copies made by Frame do not carry the map index.
  int32_t map = Gesture_FrameEvents()[0].map;
  EXPECT_NE(nullptr, DSMap_Get(map));
  Frame(332000, {});
  EXPECT_EQ(nullptr, DSMap_Get(map));
  EXPECT_EQ(-1, g_GameRun.eventData) << "event_data is put back after the dispatch";
  // A long press keeps at most 63 samples and still ends cleanly.
  for (int k = 0; k < 200; ++k) Frame(500000 + 16000 * k, {{2, k, k}});
  Frame(500000 + 16000 * 200, {});
  // One more frame after the release, since the ended track stays through the first.
  Frame(500000 + 16000 * 201, {});
  EXPECT_EQ(0, Gesture_TrackCount());
}

// An event that destroys its map (event_data) and makes one of its own, which
// takes the freed index: the next step frees the event's map only, not the
// one the game made in its place.
TEST_F(GestureTest, AMapMadeInTheEventsPlaceOutlivesTheEvent) {
  Frame(0, {{0, 1, 1}});
  std::vector<Event> tap = Frame(16000, {});
  ASSERT_EQ(1u, tap.size());
  const int32_t map = Gesture_FrameEvents()[0].map;
  DSMap_Destroy(map);
  const int32_t own = DSMap_Create();
  // If the pool gave out another index, the check at the end would pass without testing the reuse,
  // so this stops the test.
  ASSERT_EQ(map, own) << "the pool hands the freed index out again";
  // The first of these steps is the one that frees the tap's map; the others show that nothing is
  // freed late.
  for (int k = 2; k < 6; ++k) Frame(16000 * k, {});
  EXPECT_NE(nullptr, DSMap_Get(own));
  // The map belongs to the test, so no step or shutdown will free it.
  DSMap_Destroy(own);
}

TEST_F(GestureTest, OlderLayoutGamesHaveNoGestures) {
  FrameTimerGameFlag = false;
  // Two frames pressed and two released: the same click would give a tap with the flag set.
  for (int k = 0; k < 4; ++k) Frame(16000 * k, k < 2 ? std::vector<Touch>{{0, 10, 10}} : std::vector<Touch>{});
  EXPECT_EQ(0, Gesture_TrackCount());
  EXPECT_EQ(0, Gesture_LiveCount());
  EXPECT_TRUE(Gesture_FrameEvents().empty());
  EXPECT_EQ(-1, g_GameRun.eventData);
}

}  // namespace
