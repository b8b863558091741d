// The event passes of the frame step that do not come from event code:
// animation and motion, the room and view boundary events, the keyboard and
// mouse events of the latched input, and the asynchronous events of the
// request list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Function/Function_Data_Structures.h"
#include "IO/Gesture_Main.h"
#include "IO/Gesture_Settings.h"
#include "IO/IO_Main.h"
#include "Javascript/Instance.h"
#include "Javascript/RefString.h"
#include "Object/Object_Event.h"
#include "Run/Run_Async.h"
#include "Run/Run_Step.h"
#include "Run/RunTestSupport.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/FrameTimer.h"
#include "Support/Linux/Mutex.h"
#include "Support/Support_Data_Structures.h"
#include "Graphics/Graphics_Links.h"

namespace {

using runtest::FixtureTable;
using Lines = std::vector<std::string>;

bool g_asyncThrows = false;

// "<object> <type>/<subtype> map <async_load>".
void LogAsync(CInstance* self, CInstance* other) {
  runtest::LogEvent(self, other);
  runtest::g_log.back() += " map " + std::to_string(g_GameRun.asyncLoad);
  if (g_asyncThrows) throw std::runtime_error("thrown by the event");
}

// "<object> <type>/<subtype> at <x>: <rawposX of event_data>".
void LogGesture(CInstance* self, CInstance* other) {
  runtest::LogEvent(self, other);
  CDS_Map* map = DSMap_Get(g_GameRun.eventData);
  RValue key{};
  RValue_InitString(&key, "rawposX");
  DSMapElement* e = map != nullptr ? map->Find(&key) : nullptr;
  RValue_Free(&key);
  runtest::g_log.back() += " at " + std::to_string(static_cast<int>(self->i_x)) + ": " +
                           (e != nullptr ? std::to_string(static_cast<int>(e->value.val)) : std::string("no map"));
}

// Sprite 0 (the fixture's sFrames) as instances see it: four 10x10 frames
// with a full box at the origin.
bool TestSprite(int32_t index, InstanceSpriteInfo* out) {
  if (index != 0) return false;
  *out = InstanceSpriteInfo{10, 10, 0, 0, 9, 9, 0, 0, 4, 0, false, false};
  return true;
}

class FrameEventsTest : public runtest::FrameFixture {
 protected:
  std::vector<CompiledCodeEntry> Table() const override {
    return FixtureTable({{"tsl_Object_oClicker_Gesture_0", reinterpret_cast<void*>(&LogGesture)},
                         {"tsl_Object_oClicker_Gesture_64", reinterpret_cast<void*>(&LogGesture)},
                         {"tsl_Object_oAsync_Other_62", reinterpret_cast<void*>(&LogAsync)},
                         {"tsl_Object_oAsync_Other_65", reinterpret_cast<void*>(&LogAsync)},
                         {"tsl_Object_oAsync_Other_72", reinterpret_cast<void*>(&LogAsync)}});
  }
  void SetUp() override {
    g_asyncThrows = false;
    runtest::FrameFixture::SetUp();
    saved_ = Instance_Resources();
    InstanceResourceHooks resources = saved_;
    resources.spriteGet = TestSprite;
    Instance_SetResourceHooks(&resources);
    Start();
    runtest::g_log.clear();
  }
  void TearDown() override {
    Request_FreeAll();
    FrameTimerGameFlag = false;
    FrameTimer_Reset(&GlobalFrameTimer);
    GlobalFrameTimer.fixedRate = 0;
    runtest::FrameFixture::TearDown();
    Instance_SetResourceHooks(&saved_);
  }
  CInstance* Make(const char* object, float x, float y, int32_t sprite = -1) {
    CInstance* instance = g_RunRoom->CreateInstance(Object_Find(object), x, y);
    if (sprite >= 0) instance->SetSpriteIndex(sprite);
    return instance;
  }
  static Lines Take() {
    Lines out = runtest::g_log;
    runtest::g_log.clear();
    return out;
  }
  InstanceResourceHooks saved_{};
};

TEST_F(FrameEventsTest, AnimationAdvancesAndWrapsOnceWithAnAnimationEnd) {
  struct Case {
    int32_t sprite;
    float speed, start;
    int steps;
    float index;
    int ends;
    bool secondGeneration;
    int32_t playbackType;
  } cases[] = {
      {0, 1, 0, 3, 3, 0, false, 0},
      {0, 1, 0, 4, 0, 1, false, 0},     // 4 wraps to 0
      {0, -1, 0, 1, 3, 1, false, 0},    // below 0 wraps to 3
      {0, 0.5f, 3, 2, 0, 1, false, 0},
      {0, 9, 0, 1, 5, 1, false, 0},     // one wrap only: still out of range
      {-1, 1, 0, 2, 2, 2, false, 0},    // no sprite: 0 frames, an end every step
      {0, 1, 0, 1, 0.25f, 0, true, 0},  // 15 frames a second at a game speed of 60
      {0, 1, 0, 1, 3, 0, true, 1},      // 3 frames a game frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sprite << " " << c.speed << " " << c.start << " " << c.secondGeneration);
    FrameTimerGameFlag = c.secondGeneration;
    FrameTimer_SetFps(&GlobalFrameTimer, 60.0);
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(nullptr, sprite);
    sprite->playbackSpeedType = c.playbackType;
    sprite->playbackSpeed = c.playbackType == 1 ? 3.0f : 15.0f;
    CInstance* mover = Make("oMover", 50, 40, c.sprite);
    mover->i_imagespeed = c.speed;
    mover->i_imageindex = c.start;
    Take();
    for (int s = 0; s < c.steps; ++s) Instance_AnimationStep(mover);
    EXPECT_FLOAT_EQ(c.index, mover->i_imageindex);
    EXPECT_EQ(Lines(size_t(c.ends), "oMover 7/7"), Take());
    mover->instanceFlags |= INSTANCE_DESTROYED;
  }
}

TEST_F(FrameEventsTest, MotionAppliesFrictionGravitySpeedsAndPaths) {
  CInstance* mover = Make("oMover", 50, 40);
  mover->SetHSpeed(3);
  mover->SetVSpeed(-2);
  HandleInstanceMovement(false);
  EXPECT_FLOAT_EQ(53, mover->i_x);
  EXPECT_FLOAT_EQ(38, mover->i_y);

  // Friction stops an instance; it never turns it round.
  mover->SetSpeed(0.3f);
  mover->i_friction = 0.5f;
  HandleInstanceMovement(false);
  EXPECT_FLOAT_EQ(0, mover->i_speed);
  EXPECT_FLOAT_EQ(53, mover->i_x);

  // Gravity towards 270 pulls down the screen.
  mover->i_friction = 0;
  mover->i_gravity = 1;
  mover->i_gravitydir = 270;
  HandleInstanceMovement(false);
  EXPECT_FLOAT_EQ(39, mover->i_y);
  mover->i_gravity = 0;
  mover->SetSpeed(0);

  // A path run to its end gives one End of Path event.
  Take();
  int32_t path = Path_Find("pLine");
  ASSERT_GE(path, 0);
  mover->StartPath(path, true, 0, 20, 1, 0);
  HandleInstanceMovement(true);
  EXPECT_EQ((Lines{"oMover 7/8"}), Take());
  HandleInstanceMovement(true);
  EXPECT_EQ(Lines{}, Take());
}

TEST_F(FrameEventsTest, OutsideRoomFiresOnceEachTimeTheInstanceLeaves) {
  CInstance* mover = Make("oMover", 50, 40);
  struct Step {
    float x, y;
    Lines events;
  } steps[] = {
      {100, 80, {}},  // the room's edges are inside
      {150, 40, {"oMover 7/0", "oMover 7/1"}},
      {160, 40, {"oMover 7/1"}},  // still outside: no second Outside Room
      {50, 40, {}},
      {-1, 0, {"oMover 7/0", "oMover 7/1"}},
  };
  for (const Step& s : steps) {
    mover->SetPosition(s.x, s.y);
    Take();
    HandleOther();
    EXPECT_EQ(s.events, Take()) << s.x << "," << s.y;
  }
  // A sprite straddling the right edge intersects the boundary every step.
  CInstance* box = Make("oMover", 95, 10, 0);
  mover->instanceFlags |= INSTANCE_DESTROYED;
  for (int step = 0; step < 2; ++step) {
    Take();
    HandleOther();
    EXPECT_EQ((Lines{"oMover 7/1"}), Take());
  }
  box->SetPosition(200, 10);  // wholly outside: both
  HandleOther();
  EXPECT_EQ((Lines{"oMover 7/0", "oMover 7/1"}), Take());
}

TEST_F(FrameEventsTest, OutsideViewAndBoundaryViewPerView) {
  Room_Switch(Room_Find("rViews"));
  ASSERT_NE(nullptr, g_RunRoom);
  ASSERT_TRUE(g_RunRoom->viewsEnabled);
  struct Case {
    int32_t sprite;
    float x, y, angle;
    Lines events;
  } cases[] = {
      {-1, 60, 10, 0, {"oMover 7/40"}},
      {-1, 50, 40, 0, {}},  // the view's corner is inside
      {0, 20, 10, 0, {}},   // wholly inside
      {0, 45, 10, 0, {"oMover 7/50"}},
      {0, 50, 10, 0, {"oMover 7/50"}},  // its left on the view's right edge: touching, not outside
      {0, 60, 10, 0, {"oMover 7/40"}},
      {0, 20, 10, -30, {}},  // a negative angle is tested as no rotation
      {-1, 25, 20, 45, {}},  // the centre of a rotated view
      {-1, 1, 1, 45, {"oMover 7/40"}},  // a corner the rotation turned away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sprite << " " << c.x << "," << c.y << " angle " << c.angle);
    g_RunRoom->views[0].angle = c.angle;
    CInstance* mover = Make("oMover", c.x, c.y, c.sprite);
    Take();
    HandleOther();
    Lines events = Take();
    // The instance is outside the room's second view and inside the room.
    EXPECT_EQ(c.events, events);
    mover->instanceFlags |= INSTANCE_DESTROYED;
    g_RunRoom->RemoveDeadInstances();
  }
}

// Camera 7 shows the room's rectangle (0, 0)-(50, 40), its corners running
// the other way round from an unrotated view's.
bool TestCamera(int32_t camera, float* corners) {
  if (camera != 7) return false;
  const float c[8] = {0, 40, 50, 40, 50, 0, 0, 0};
  memcpy(corners, c, sizeof c);
  return true;
}

TEST_F(FrameEventsTest, SecondGenerationViewsShowWhatTheirCamerasShow) {
  Room_Switch(Room_Find("rViews"));
  ASSERT_NE(nullptr, g_RunRoom);
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.cameraCorners = TestCamera;
  Run_SetFrameHooks(&hooks);
  FrameTimerGameFlag = true;
  struct Case {
    int32_t camera;
    float x, y;
    Lines events;
  } cases[] = {
      {7, 20, 10, {}},
      {7, 60, 10, {"oMover 7/40"}},
      {7, 50, 40, {}},              // the corner is inside
      {-1, 5, 5, {"oMover 7/40"}},  // no camera: the view is the point (0, 0)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "camera " << c.camera << " at " << c.x << "," << c.y);
    g_RunRoom->views[0].cameraId = c.camera;
    CInstance* mover = Make("oMover", c.x, c.y);
    Take();
    HandleOther();
    EXPECT_EQ(c.events, Take());
    mover->instanceFlags |= INSTANCE_DESTROYED;
    g_RunRoom->RemoveDeadInstances();
  }
}

// The latched input of one frame for the key and mouse passes.
struct InputFrameData {
  uint8_t held[256] = {}, pressed[256] = {}, released[256] = {};
  uint8_t buttonHeld[3] = {}, buttonPressed[3] = {}, buttonReleased[3] = {};
  uint8_t wheelUp = 0, wheelDown = 0;
  int32_t x = 0, y = 0;
  void Install() {
    RunInputView view = {held, pressed, released, buttonHeld, buttonPressed, buttonReleased, &wheelUp, &wheelDown,
                         &x, &y};
    Run_SetInputView(&view);
  }
};

TEST_F(FrameEventsTest, KeyboardEventsFromTheKeyTables) {
  Make("oClicker", 0, 0);
  struct Case {
    const char* name;
    std::vector<int> held, pressed, released;
    Lines events;
  } cases[] = {
      {"nothing down: the no-key events", {}, {}, {}, {"oActor 5/0", "oActor 9/0", "oActor 10/0"}},
      {"pressed and released in one frame",
       {},
       {65},
       {65},
       {"oClicker 5/65", "oClicker 9/65", "oClicker 10/65", "oClicker 5/1", "oClicker 9/1", "oClicker 10/1"}},
      {"held", {65}, {}, {}, {"oClicker 5/65", "oClicker 5/1", "oActor 9/0", "oActor 10/0"}},
      {"keys 0 to 7 give no events", {7, 3}, {7}, {}, {"oActor 5/0", "oActor 9/0", "oActor 10/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFrameData input;
    for (int k : c.held) input.held[k] = 1;
    for (int k : c.pressed) input.pressed[k] = 1;
    for (int k : c.released) input.released[k] = 1;
    input.Install();
    Take();
    Input_HandleKeyboard();
    EXPECT_EQ(c.events, Take());
  }
}

TEST_F(FrameEventsTest, MouseEventsHitTestsAndHover) {
  struct Frame {
    bool held, pressed, released, wheel;
    int32_t x, y;
    Lines events;
  };
  const Frame firstGeneration[] = {
      {true, true, false, false, 25, 25, {"6/0", "6/50", "6/4", "6/12", "6/53", "6/10"}},
      {true, false, false, false, 25, 25, {"6/0", "6/50"}},
      {false, false, true, false, 80, 70, {"6/13", "6/56", "6/11"}},
      {false, false, false, true, 25, 25, {"6/3", "6/10", "6/60", "6/61"}},
  };
  // Second-generation games see the press before the held button.
  const Frame secondGeneration[] = {
      {true, true, false, false, 25, 25, {"6/4", "6/12", "6/53", "6/0", "6/50", "6/10"}},
  };
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "second generation" : "first generation");
    FrameTimerGameFlag = second;
    CInstance* clicker = Make("oClicker", 20, 20, 0);
    for (const Frame& f : second ? std::vector<Frame>(std::begin(secondGeneration), std::end(secondGeneration))
                                 : std::vector<Frame>(std::begin(firstGeneration), std::end(firstGeneration))) {
      InputFrameData input;
      input.buttonHeld[0] = f.held;
      input.buttonPressed[0] = f.pressed;
      input.buttonReleased[0] = f.released;
      input.wheelUp = input.wheelDown = f.wheel;
      input.x = f.x;
      input.y = f.y;
      input.Install();
      Take();
      HandleMouse();
      Lines expected;
      for (const std::string& e : f.events) expected.push_back("oClicker " + e);
      EXPECT_EQ(expected, Take());
    }
    clicker->instanceFlags |= INSTANCE_DESTROYED;
    g_RunRoom->RemoveDeadInstances();
  }
}

TEST_F(FrameEventsTest, GestureTapReachesTheInstanceUnderItAndEveryGlobalOne) {
  FrameTimerGameFlag = true;
  GestureServices services = {DSMap_Create,
                              [](int32_t map, const char* key, double value) { DSMap_AddRealChecked(map, key, value); },
                              DSMap_Destroy, DSMap_Serial};
  Gesture_SetServices(&services);
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.gestureStep = [] { Gesture_StepAt(runtest::g_now); };
  Run_SetFrameHooks(&hooks);
  const int savedW = g_ClientWidth, savedH = g_ClientHeight;
  g_ClientWidth = g_RunRoom->width;  // window pixels are room pixels
  g_ClientHeight = g_RunRoom->height;
  Make("oClicker", 20, 20, 0);
  Make("oClicker", 200, 200, 0);
  InputFrameData latched;
  latched.Install();
  g_InputFrame = InputFrame{};
  struct Frame {
    bool held;
    Lines gestures;
  };
  const Frame frames[] = {
      {true, {}},
      {false, {"oClicker 13/0 at 20: 25", "oClicker 13/64 at 20: 25", "oClicker 13/64 at 200: 25"}},
      {false, {}},
  };
  for (const Frame& f : frames) {
    g_InputFrame.buttonHeld[0][0] = f.held ? 1 : 0;
    g_InputFrame.mouseX[0] = g_InputFrame.mouseY[0] = 25;
    runtest::g_now += 16000;
    Take();
    HandleMouse();
    Lines gestures;
    for (const std::string& line : Take())
      if (line.find(" 13/") != std::string::npos) gestures.push_back(line);
    EXPECT_EQ(f.gestures, gestures);
    EXPECT_EQ(-1, g_GameRun.eventData);
  }
  Gesture_Shutdown();
  Gesture_SetServices(nullptr);
  g_ClientWidth = savedW;
  g_ClientHeight = savedH;
  FrameTimerGameFlag = false;
}

// With tap counting off, a tap waits for a second press; when that press is
// too far away for a double tap, or turns into a drag, the first tap is
// posted where it was (at 25), to the instances under it there, not at the
// second press.
TEST_F(FrameEventsTest, GestureTapWithoutCountingIsPostedWhereTheFirstTapWas) {
  FrameTimerGameFlag = true;
  GestureServices services = {DSMap_Create,
                              [](int32_t map, const char* key, double value) { DSMap_AddRealChecked(map, key, value); },
                              DSMap_Destroy, DSMap_Serial};
  Gesture_SetServices(&services);
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.gestureStep = [] { Gesture_StepAt(runtest::g_now); };
  Run_SetFrameHooks(&hooks);
  const int savedW = g_ClientWidth, savedH = g_ClientHeight;
  g_ClientWidth = g_RunRoom->width;
  g_ClientHeight = g_RunRoom->height;
  GestureSettings& settings = Gesture_Settings();
  const GestureSettings savedSettings = settings;
  settings.tapCount = false;
  Make("oClicker", 20, 20, 0);
  Make("oClicker", 200, 200, 0);
  InputFrameData latched;
  latched.Install();
  struct Frame {
    bool held;
    int x;
    Lines gestures;  // null: not looked at
  };
  const Lines firstTap = {"oClicker 13/0 at 20: 25", "oClicker 13/64 at 20: 25", "oClicker 13/64 at 200: 25"};
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {"second press too far", {{true, 25, {}}, {false, 25, {}}, {true, 200, firstTap}}},
      {"second press dragged", {{true, 25, {}}, {false, 25, {}}, {true, 27, {}}, {true, 127, firstTap}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_InputFrame = InputFrame{};
    for (const Frame& f : c.frames) {
      g_InputFrame.buttonHeld[0][0] = f.held ? 1 : 0;
      g_InputFrame.mouseX[0] = f.x;
      g_InputFrame.mouseY[0] = 25;
      runtest::g_now += 16000;
      Take();
      HandleMouse();
      Lines gestures;
      for (const std::string& line : Take())
        if (line.find(" 13/0 ") != std::string::npos || line.find(" 13/64 ") != std::string::npos)
          gestures.push_back(line);
      EXPECT_EQ(f.gestures, gestures) << "at x " << f.x;
    }
    // Released, and long enough for every gesture to end.
    g_InputFrame.buttonHeld[0][0] = 0;
    for (int i = 0; i < 20; ++i) {
      runtest::g_now += 16000;
      HandleMouse();
    }
    Take();
  }
  settings = savedSettings;
  Gesture_Shutdown();
  Gesture_SetServices(nullptr);
  g_ClientWidth = savedW;
  g_ClientHeight = savedH;
  FrameTimerGameFlag = false;
}

// A request whose completion reports `number` with map `map`, after running
// `then` (if any), as the event code of a real result may.
struct TestRequest : RequestContext {
  int32_t number = 0;
  int32_t map = -1;
  std::function<void()> then;
  static int32_t Complete(RequestContext* context, void*, int32_t* mapIndex) {
    auto* self = static_cast<TestRequest*>(context);
    *mapIndex = self->map;
    if (self->then) self->then();
    return self->number;
  }
};

TestRequest* Request(int32_t state, int32_t number, int32_t map) {
  auto* r = new TestRequest();
  r->id = Request_NextId();
  r->state = state;
  r->number = number;
  r->map = map;
  r->complete = TestRequest::Complete;
  return r;
}

std::vector<int32_t> g_destroyedMaps;
int g_dsLocks = 0;

class AsyncEventsTest : public FrameEventsTest {
 protected:
  void SetUp() override {
    FrameEventsTest::SetUp();
    g_destroyedMaps.clear();
    g_dsLocks = 0;
    RunFrameHooks hooks = Run_FrameHooks();
    hooks.dsLock = [] { ++g_dsLocks; };
    hooks.dsUnlock = [] { --g_dsLocks; };
    hooks.progressMap = [](int32_t id, const char*, int32_t, int32_t) { return 100 + id; };
    hooks.mapDestroy = [](int32_t index) { g_destroyedMaps.push_back(index); };
    hooks.mapCreate = nullptr;
    Run_SetFrameHooks(&hooks);
    Make("oAsync", 0, 0);
    Take();
  }
};

TEST_F(AsyncEventsTest, FinishedRequestsPerformTheirEventsInTheOrderMadeAndFreeTheirMaps) {
  Request_Add(Request(REQUEST_FINISHED, 62, 6));
  Request_Add(Request(REQUEST_FINISHED, 72, 5));  // added last: first in the list
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/62 map 6", "oAsync 7/72 map 5"}), Take());
  EXPECT_EQ((std::vector<int32_t>{6, 5}), g_destroyedMaps);
  EXPECT_EQ(nullptr, Request_ListHead());
  EXPECT_EQ(-1, g_GameRun.asyncLoad);
  EXPECT_EQ(0, g_dsLocks);
}

TEST_F(AsyncEventsTest, APostedEventIsPerformedInTheNextPhase) {
  Async_PostEvent(11, 72);
  ASSERT_NE(nullptr, Request_ListHead());
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/72 map 11"}), Take());
  EXPECT_EQ((std::vector<int32_t>{11}), g_destroyedMaps);
  EXPECT_EQ(nullptr, Request_ListHead());
}

TEST_F(AsyncEventsTest, EventsPostedInOneFrameArePerformedInPostingOrderWithConsecutiveIds) {
  const int32_t before = Request_NextId();
  Async_PostEvent(11, 72);
  Async_PostEvent(12, 62);
  Async_PostEvent(13, 40);  // not an asynchronous event: its map is only freed
  ASSERT_NE(nullptr, Request_ListHead());
  EXPECT_EQ(before + 1, Request_ListHead()->id);
  EXPECT_EQ(before + 2, Request_ListHead()->next->id);
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/72 map 11", "oAsync 7/62 map 12"}), Take());
  EXPECT_EQ((std::vector<int32_t>{11, 12, 13}), g_destroyedMaps);
}

// A posted result holds a header map while it waits, as an HTTP request
// does: a map the game makes meanwhile comes after it, and the header map is
// freed with the context.
TEST_F(AsyncEventsTest, APostedEventHoldsAHeaderMapUntilItIsDelivered) {
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.mapCreate = [] { return int32_t{30}; };
  Run_SetFrameHooks(&hooks);
  Async_PostEvent(11, 72);
  ASSERT_NE(nullptr, Request_ListHead());
  EXPECT_EQ(30, Request_ListHead()->headerMap);
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/72 map 11"}), Take());
  EXPECT_EQ((std::vector<int32_t>{11, 30}), g_destroyedMaps);
  hooks.mapCreate = nullptr;
  Run_SetFrameHooks(&hooks);
}

// Serials of the maps in slots 0..15, as the data structures would give them.
uint64_t g_serials[16];

TEST_F(AsyncEventsTest, AMapWhoseSlotWasTakenByAnotherIsNeitherHandedOverNorFreed) {
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.mapSerial = [](int32_t index) { return index < 16 ? g_serials[index] : uint64_t{0}; };
  Run_SetFrameHooks(&hooks);
  g_serials[11] = 5;
  g_serials[12] = 6;
  Async_PostEvent(11, 72);
  Async_PostEvent(12, 62);
  g_serials[11] = 7;  // destroyed, and a new map took the slot
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/72 map -1", "oAsync 7/62 map 12"}), Take());
  EXPECT_EQ((std::vector<int32_t>{12}), g_destroyedMaps);
  hooks.mapSerial = nullptr;
  Run_SetFrameHooks(&hooks);
}

TEST_F(AsyncEventsTest, SubtypesThatAreNotPerformedStillFreeTheirMaps) {
  for (int32_t number : {65, 68, 59, 76}) {
    Request_Add(Request(REQUEST_FINISHED, number, 9));
    HandleAsyncEvents();
    EXPECT_EQ(Lines{}, Take()) << number;
  }
  EXPECT_EQ((std::vector<int32_t>{9, 9, 9, 9}), g_destroyedMaps);
  EXPECT_EQ(nullptr, Request_ListHead());
}

TEST_F(AsyncEventsTest, AReceivingRequestReportsItsProgressOncePerFrame) {
  TestRequest* finished = Request(REQUEST_FINISHED, 72, 5);
  finished->id = 2;
  TestRequest* receiving = Request(REQUEST_RECEIVING, 0, -1);
  receiving->id = 3;
  TestRequest* silent = Request(REQUEST_RECEIVING, 0, -1);
  silent->id = 4;
  silent->complete = nullptr;  // without a completion there is nothing to report
  Request_Add(finished);  // behind the receiving one
  Request_Add(receiving);
  Request_Add(silent);
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/72 map 5", "oAsync 7/62 map 103"}), Take());
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/62 map 103"}), Take());
  EXPECT_EQ((std::vector<int32_t>{5, 103, 103}), g_destroyedMaps);
  EXPECT_EQ(silent, Request_ListHead());
  EXPECT_EQ(receiving, silent->next);
  EXPECT_EQ(nullptr, receiving->next);
}

// Results that are ready together come in the order their requests were
// made, whether linked at the head (requests) or the tail (posted events); a
// request still waiting keeps its place. Event code that makes a finished
// request has it delivered in the next phase (in the same one, a game that
// starts a save in each Save-Load event never ended its step); event code
// that frees every request ends the phase without touching them again.
TEST_F(AsyncEventsTest, ResultsComeInTheOrderMadeWhateverEventsLinkOrFree) {
  TestRequest* first = Request(REQUEST_FINISHED, 62, 1);
  TestRequest* waiting = Request(1, 62, 9);
  TestRequest* second = Request(REQUEST_FINISHED, 72, 2);
  Request_Add(first);
  Request_Add(waiting);
  Request_Add(second);
  Async_PostEvent(3, 62);
  TestRequest* fourth = Request(REQUEST_FINISHED, 72, 4);
  Request_Add(fourth);
  second->then = [] { Request_Add(Request(REQUEST_FINISHED, 62, 6)); };
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/62 map 1", "oAsync 7/72 map 2", "oAsync 7/62 map 3", "oAsync 7/72 map 4"}), Take());
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/62 map 6"}), Take());
  EXPECT_EQ(waiting, Request_ListHead());
  EXPECT_EQ(nullptr, waiting->next);

  TestRequest* freeing = Request(REQUEST_FINISHED, 72, 7);
  freeing->then = [] { Request_FreeAll(); };
  Request_Add(freeing);
  Request_Add(Request(REQUEST_FINISHED, 62, 8));
  HandleAsyncEvents();
  EXPECT_EQ((Lines{"oAsync 7/72 map 7"}), Take());
  EXPECT_EQ(nullptr, Request_ListHead());
  EXPECT_EQ(0, g_dsLocks);
}

TEST_F(AsyncEventsTest, AnEventThatThrowsReleasesBothLocks) {
  Request_Add(Request(REQUEST_FINISHED, 72, 5));
  g_asyncThrows = true;
  int32_t depth = g_EventDepth;
  CurrentEventState event = g_CurrentEvent;
  EXPECT_THROW(HandleAsyncEvents(), std::runtime_error);
  g_EventDepth = depth;
  g_CurrentEvent = event;
  g_asyncThrows = false;
  EXPECT_EQ(0, g_dsLocks);
  EXPECT_EQ((std::vector<int32_t>{5}), g_destroyedMaps);
  EXPECT_EQ(-1, g_GameRun.asyncLoad);
  EXPECT_EQ(nullptr, Request_ListHead());
  // Another thread can take the request lock at once.
  bool taken = false;
  std::thread other([&] {
    taken = pthread_mutex_trylock(&Request_Mutex()->handle) == 0;
    if (taken) pthread_mutex_unlock(&Request_Mutex()->handle);
  });
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
