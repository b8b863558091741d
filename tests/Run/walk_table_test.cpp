// Every place where the runner itself runs game code while it walks a
// collection, in one table: places x actions x targets. At each place the
// game code (tests/Run/fixtures/walk_table.json) tells the table where it runs
// through walk_visit(place, key), a built-in of the table's own. On the first
// visit of a walk, from the third frame on, the row's action is done to the
// row's target: the element being visited, the next one (one the walk has not
// reached yet) or the collection's owner (the instances' layer, the moments'
// timeline) or the room. Then, for that walk:
//   - it ends (a walk that keeps visiting what its visits make is stopped
//     after a few hundred visits and named);
//   - it visits no element twice;
//   - it visits every element that was there when it began and is still
//     there, active, once the action is done (after a throw the rest of the
//     walk may be dropped, as the error ends the game);
//   - an instance the action made, ready for the place's event (an animation
//     at its last image, an alarm about to go off), gets it from the walk of
//     the room's start or end when it went in where that walk had not been
//     yet, and from no other walk (their events would feed them for ever);
//   - nothing freed is touched: the AddressSanitizer build runs the whole
//     table.
// Each row runs in a child process of its own, the runner started in it on
// the table's game; rows run side by side, one chain per core.
//
// The normal build runs a small form (every place, game code that destroys the
// next element, and game code that makes an instance at each visit).
// ZQ_WALKS=full, and the AddressSanitizer build, run every row;
// ZQ_WALKS_PLACE=<name> runs the rows of one place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_WALKS_SANITIZED 1
extern "C" const char* __asan_default_options() { return "detect_leaks=0:intercept_tls_get_addr=0"; }
#endif

#include "Code/BuiltinSweep.h"
#include "Code/Code_Error.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Linux/Tessarine.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Script/Script_Main.h"

namespace fs = std::filesystem;

namespace {

using namespace sweep;

// What a place walks.
enum class Kind { kInstances, kPairs, kMoments, kLayers, kCameras };

// The places, numbered as the game's walk_visit calls number them.
struct PlaceInfo {
  const char* name;
  Kind kind;
  bool cameraRoom;  // runs in rCameras (four views) instead of rWalk
  // Whether the walk gives its event to an instance made during it: the room's
  // start and end reach one where it went in, at the end of the room's list;
  // every other walk leaves it to the next.
  bool reachesNew;
};
const PlaceInfo kPlaces[] = {
    {"Begin Step", Kind::kInstances, false, false},
    {"Step", Kind::kInstances, false, false},
    {"End Step", Kind::kInstances, false, false},
    {"alarm", Kind::kInstances, false, false},
    {"Draw Begin", Kind::kInstances, false, false},
    {"Draw", Kind::kInstances, false, false},
    {"Draw End", Kind::kInstances, false, false},
    {"Pre Draw", Kind::kInstances, false, false},
    {"Post Draw", Kind::kInstances, false, false},
    {"GUI Begin", Kind::kInstances, false, false},
    {"GUI", Kind::kInstances, false, false},
    {"GUI End", Kind::kInstances, false, false},
    {"Animation End", Kind::kInstances, false, false},
    {"collision", Kind::kPairs, false, false},
    {"Outside Room", Kind::kInstances, false, false},
    {"Room Start", Kind::kInstances, false, true},
    {"Room End", Kind::kInstances, false, true},
    {"Clean Up", Kind::kInstances, false, false},
    {"save/load delivery", Kind::kInstances, false, false},
    {"No More Lives", Kind::kInstances, false, false},
    {"No More Health", Kind::kInstances, false, false},
    {"with", Kind::kInstances, false, false},
    {"timeline moment", Kind::kMoments, false, false},
    {"layer begin script", Kind::kLayers, false, false},
    {"layer end script", Kind::kLayers, false, false},
    {"camera begin script", Kind::kCameras, true, false},
    {"camera end script", Kind::kCameras, true, false},
    {"camera update script", Kind::kCameras, true, false},
};
constexpr int kPlaceCount = int(sizeof kPlaces / sizeof kPlaces[0]);
enum PlaceId {
  kRoomStart = 15,
  kRoomEnd = 16,
  kCleanUp = 17,
  kAsync = 18,
  kNoLives = 19,
  kNoHealth = 20,
  kWith = 21,
  kMoment = 22,
  kLayerBegin = 23,
  kLayerEnd = 24,
  kCameraBegin = 25,
  kCameraEnd = 26,
  kCameraUpdate = 27,
  kAlarm = 3,
  kAnimationEnd = 12,
  kOutsideRoom = 14,
};

enum Action { kDestroy, kCreate, kDeactivate, kMoveLayer, kMoveDepth, kReAdd, kThrow, kActionCount };
const char* const kActionNames[] = {"destroys", "creates", "deactivates", "moves to another layer",
                                    "moves to another depth", "re-adds", "throws"};
enum Target { kCurrent, kNext, kOwner, kRoom, kTargetCount };
const char* const kTargetNames[] = {"the element being visited", "the next element", "the collection's owner",
                                    "the room"};

// Whether a row means something: a throw has no target; a moment has no
// layer, a layer or a camera no owner but the room; the room is not moved.
bool RowApplies(int place, Action action, Target target) {
  const Kind kind = kPlaces[place].kind;
  if (action == kThrow) return target == kCurrent;
  if (target == kRoom) return action != kMoveLayer && action != kMoveDepth;
  if (target == kOwner && (kind == Kind::kLayers || kind == Kind::kCameras)) return false;
  if (action == kMoveLayer && (kind == Kind::kMoments || kind == Kind::kCameras)) return false;
  if (action == kMoveDepth && kind == Kind::kCameras) return false;
  return true;
}

struct Row {
  int place;
  Action action;
  Target target;
};

std::string RowName(const Row& r) {
  return std::string(kPlaces[r.place].name) + ": game code " + kActionNames[r.action] + " " + kTargetNames[r.target];
}

// ---- The child ------------------------------------------------------------------------

constexpr char kMark[] = "WALK ";
constexpr int kMaxVisits = 400;
constexpr int kFrames = 10;
constexpr int32_t kWalker = 0;  // oWalker
constexpr int32_t kTimeline = 0, kOtherTimeline = 1;
constexpr int32_t kOtherRoom = 2, kCameraRoom = 1;

Row g_row;
int g_tick = 0;
bool g_armed = false;
bool g_acted = false;
bool g_judged = false;
int g_actTick = -1;
int g_actWalk = -1;
int g_visits = 0;
int g_creates = 0;
std::set<int64_t> g_visited;   // in the walk of the action
std::set<int64_t> g_began;     // what was there when it began
std::set<int64_t> g_excused;   // what the action took away
std::set<int32_t> g_made;      // instances the action made
std::set<int32_t> g_madeAhead; // of those, the ones put where the walk had not been
CInstance* g_successor = nullptr;  // the visited instance's, read before the action
bool g_visitedMade = false;
int32_t g_firstWalker = -1;
int32_t g_buffer = -1;

RValue Real(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}

RValue Text(const std::string& text) {
  RValue v = Real(0);
  RValue_SetString(&v, text.c_str());
  return v;
}

double Number(const RValue& v) {
  uint32_t kind = RValue_Kind(&v);
  if (kind == VALUE_REAL || kind == VALUE_BOOL) return v.val;
  if (kind == VALUE_INT32) return v.v32;
  if (kind == VALUE_INT64) return double(v.v64);
  return -1;
}

double Call(const char* name, std::vector<RValue> args = {}) {
  RValue result = Real(0);
  int32_t index = IndexOf(name);
  if (index < 0) {
    printf("\n%sunknown built-in %s\n", kMark, name);
    return -1;
  }
  std::vector<RValue*> pointers;
  for (RValue& a : args) pointers.push_back(&a);
  pointers.push_back(nullptr);
  Function_CallBuiltin(nullptr, nullptr, &result, int(args.size()), index, pointers.data());
  ClearAfterCall();
  double n = Number(result);
  RValue_Free(&result);
  for (RValue& a : args) RValue_Free(&a);
  return n;
}

double Script(const char* name) { return Script_Find(name); }

int32_t LayerOf(int k) { return int32_t(Call("layer_get_id", {Text("L" + std::to_string(k))})); }

const char* LayerScriptSetter() { return g_row.place == kLayerBegin ? "layer_script_begin" : "layer_script_end"; }
std::string LayerScript(int k) {
  return std::string(g_row.place == kLayerBegin ? "scLayerBegin" : "scLayerEnd") + std::to_string(k);
}
const char* CameraScriptSetter() {
  return g_row.place == kCameraBegin ? "camera_set_begin_script"
         : g_row.place == kCameraEnd ? "camera_set_end_script"
                                     : "camera_set_update_script";
}
std::string CameraScript(int k) {
  return std::string(g_row.place == kCameraBegin ? "scCameraBegin"
                     : g_row.place == kCameraEnd ? "scCameraEnd"
                                                 : "scCameraUpdate") +
         std::to_string(k);
}

// The live, active walkers of the room, in the room's order.
std::vector<int32_t> Walkers() {
  std::vector<int32_t> ids;
  if (g_RunRoom == nullptr) return ids;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom)
    if (i->i_objindex == kWalker &&
        (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_BEING_DESTROYED)) == 0)
      ids.push_back(i->i_id);
  return ids;
}

bool WalkerAlive(int32_t id) {
  CInstance* i = InstanceIdMap_Find(id);
  return i != nullptr && (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

int64_t Pair(int32_t self, int32_t other) { return (int64_t(self) << 32) | uint32_t(other); }

int64_t ElementOf(CInstance* self, CInstance* other, int key) {
  switch (kPlaces[g_row.place].kind) {
    case Kind::kInstances:
      return self != nullptr ? self->i_id : -1;
    case Kind::kPairs:
      return Pair(self != nullptr ? self->i_id : -1, other != nullptr ? other->i_id : -1);
    default:
      return key;
  }
}

std::set<int64_t> Began(int64_t current) {
  std::set<int64_t> began;
  switch (kPlaces[g_row.place].kind) {
    case Kind::kInstances:
      for (int32_t id : Walkers()) began.insert(id);
      break;
    case Kind::kPairs:
      for (int32_t a : Walkers())
        for (int32_t b : Walkers())
          if (a != b) began.insert(Pair(a, b));
      break;
    default:
      for (int k = 0; k < 3; ++k) began.insert(k);
      break;
  }
  began.insert(current);
  return began;
}

// Whether an element the walk began with is still there and active.
bool StillThere(int64_t element) {
  if (g_excused.count(element) != 0) return false;
  switch (kPlaces[g_row.place].kind) {
    case Kind::kInstances:
      return WalkerAlive(int32_t(element));
    case Kind::kPairs:
      return WalkerAlive(int32_t(element >> 32)) && WalkerAlive(int32_t(element & 0xFFFFFFFF));
    default:
      return true;
  }
}

void Throw() {
  RValue result = Real(0);
  RValue message = Text("thrown by the walk table");
  RValue* args[] = {&message, nullptr};
  Function_CallBuiltin(nullptr, nullptr, &result, 1, IndexOf("@@throw@@"), args);
  RValue_Free(&message);
  RValue_Free(&result);
}

void ExcuseAll() { g_excused.insert(g_began.begin(), g_began.end()); }

// The room as the target, the same for every place.
void ActOnRoom(Action action) {
  switch (action) {
    // Once the game asks for another room the runner performs no more events
    // of this one: the rest of the walk is dropped, as it should be.
    case kDestroy:
      Call("room_goto", {Real(kOtherRoom)});
      ExcuseAll();
      break;
    case kCreate:
      Call("room_add");
      break;
    case kDeactivate:
      Call("instance_deactivate_all", {Real(1)});
      ExcuseAll();
      break;
    case kReAdd:
      Call("room_restart");
      ExcuseAll();
      break;
    default:
      break;
  }
}

// An instance the action made, ready for the place's event as the walkers
// are: one whose animation ends at its next step, one whose alarm goes off
// at its next count. Made as it comes from the object (image 0 of two, no
// alarm), no walk of these places could give it its event, and a walk that
// fed itself with what its events made passed.
void Made() {
  // The newest walker: ids only grow.
  int32_t id = -1;
  for (int32_t w : Walkers()) id = std::max(id, w);
  CInstance* made = InstanceIdMap_Find(id);
  if (made == nullptr) return;
  g_made.insert(id);
  if (kPlaces[g_row.place].reachesNew)
    for (CInstance* i = g_successor; i != nullptr; i = i->nextInRoom)
      if (i == made) g_madeAhead.insert(id);
  if (g_row.place == kAnimationEnd) Call("variable_instance_set", {Real(id), Text("image_index"), Real(1)});
  if (g_row.place == kAlarm) made->SetAlarm(0, 1);
}

void ActOnInstances(Action action, Target target, int64_t current, int64_t next) {
  const int32_t id = int32_t(target == kCurrent ? current : next);
  if (target == kOwner) {
    const double layer = LayerOf(0);
    switch (action) {
      case kDestroy:
        Call("layer_destroy", {Real(layer)});
        break;
      case kCreate:
        Call("layer_create", {Real(-50), Text("LNew")});
        Call("instance_create_layer", {Real(-64), Real(-64), Text("LNew"), Real(kWalker)});
        Made();
        break;
      case kDeactivate:
        Call("instance_deactivate_layer", {Real(layer)});
        break;
      case kMoveLayer:
      case kMoveDepth:
        Call("layer_depth", {Real(layer), Real(action == kMoveLayer ? 2000 : -2000)});
        break;
      case kReAdd:
        Call("instance_deactivate_layer", {Real(layer)});
        Call("instance_activate_layer", {Real(layer)});
        break;
      default:
        break;
    }
    return;
  }
  switch (action) {
    case kDestroy:
      Call("instance_destroy", {Real(id)});
      break;
    case kCreate:
      Call("instance_create_depth", {Real(-64), Real(-64), Real(0), Real(kWalker)});
      Made();
      break;
    case kDeactivate:
      Call("instance_deactivate_object", {Real(id)});
      break;
    case kMoveLayer:
      Call("layer_add_instance", {Text("LOther"), Real(id)});
      break;
    case kMoveDepth:
      Call("variable_instance_set", {Real(id), Text("depth"), Real(-500)});
      break;
    case kReAdd:
      Call("instance_deactivate_object", {Real(id)});
      Call("instance_activate_object", {Real(id)});
      break;
    default:
      break;
  }
}

void SetWalkerTimeline(const char* name, double value) {
  Call("variable_instance_set", {Real(g_firstWalker), Text(name), Real(value)});
}

void ActOnMoments(Action action, Target target, int64_t current, int64_t next) {
  const int k = int(target == kCurrent ? current : next);
  if (target == kOwner) {
    switch (action) {
      case kDestroy:
        Call("timeline_delete", {Real(kTimeline)});
        ExcuseAll();
        break;
      case kCreate:
        Call("timeline_add");
        break;
      case kDeactivate:
        SetWalkerTimeline("timeline_running", 0);
        ExcuseAll();
        break;
      case kMoveDepth:
        SetWalkerTimeline("timeline_index", kOtherTimeline);
        ExcuseAll();
        break;
      case kReAdd:
        SetWalkerTimeline("timeline_index", kTimeline);
        break;
      default:
        break;
    }
    return;
  }
  switch (action) {
    case kDestroy:
      Call("timeline_moment_clear", {Real(kTimeline), Real(2 * k)});
      g_excused.insert(k);
      break;
    case kCreate:
      Call("timeline_moment_add_script", {Real(kTimeline), Real(2 * k + 1), Real(Script("scMoment3"))});
      break;
    case kDeactivate:
      SetWalkerTimeline("timeline_running", 0);
      ExcuseAll();
      break;
    case kMoveDepth:
      // To a later time, past the step.
      Call("timeline_moment_clear", {Real(kTimeline), Real(2 * k)});
      Call("timeline_moment_add_script", {Real(kTimeline), Real(20), Real(Script(("scMoment" + std::to_string(k)).c_str()))});
      g_excused.insert(k);
      break;
    case kReAdd:
      Call("timeline_moment_clear", {Real(kTimeline), Real(2 * k)});
      Call("timeline_moment_add_script", {Real(kTimeline), Real(2 * k), Real(Script(("scMoment" + std::to_string(k)).c_str()))});
      break;
    default:
      break;
  }
}

void ActOnLayers(Action action, int64_t element) {
  const int k = int(element);
  const double layer = LayerOf(k);
  switch (action) {
    case kDestroy:
      Call("layer_destroy", {Real(layer)});
      g_excused.insert(k);
      break;
    case kCreate: {
      double made = Call("layer_create", {Real(50 + 100 * k)});
      Call(LayerScriptSetter(), {Real(made), Real(Script(LayerScript(3).c_str()))});
      break;
    }
    case kDeactivate:
      Call("layer_set_visible", {Real(layer), Real(0)});
      g_excused.insert(k);
      break;
    case kMoveDepth:
      Call("layer_depth", {Real(layer), Real(-500)});
      break;
    case kMoveLayer:
      // Its instances to another layer.
      for (int32_t id : Walkers()) Call("layer_add_instance", {Text("LOther"), Real(id)});
      break;
    case kReAdd:
      Call(LayerScriptSetter(), {Real(layer), Real(-1)});
      Call(LayerScriptSetter(), {Real(layer), Real(Script(LayerScript(k).c_str()))});
      break;
    default:
      break;
  }
}

void ActOnCameras(Action action, int64_t element) {
  const int k = int(element);
  const double camera = Call("view_get_camera", {Real(k)});
  switch (action) {
    case kDestroy:
      Call("camera_destroy", {Real(camera)});
      g_excused.insert(k);
      break;
    case kCreate: {
      double made = Call("camera_create_view", {Real(0), Real(0), Real(160), Real(120)});
      Call(CameraScriptSetter(), {Real(made), Real(Script(CameraScript(3).c_str()))});
      Call("view_set_camera", {Real(3), Real(made)});
      break;
    }
    case kDeactivate:
      Call("view_set_visible", {Real(k), Real(0)});
      g_excused.insert(k);
      break;
    case kReAdd:
      Call("view_set_camera", {Real(k), Real(-1)});
      Call("view_set_camera", {Real(k), Real(camera)});
      break;
    default:
      break;
  }
}

void Act(int64_t current, int64_t next) {
  const Action action = g_row.action;
  const Target target = g_row.target;
  if (action == kThrow) {
    Throw();
    return;
  }
  if (target == kRoom) {
    ActOnRoom(action);
    return;
  }
  if (target == kNext && next < 0) {
    printf("\n%sno next element\n", kMark);
    return;
  }
  switch (kPlaces[g_row.place].kind) {
    case Kind::kInstances:
      ActOnInstances(action, target, current, next);
      break;
    case Kind::kPairs:
      ActOnInstances(action, target, current >> 32, next >> 32);
      break;
    case Kind::kMoments:
      ActOnMoments(action, target, current, next);
      break;
    case Kind::kLayers:
      ActOnLayers(action, target == kCurrent ? current : next);
      break;
    case Kind::kCameras:
      ActOnCameras(action, target == kCurrent ? current : next);
      break;
  }
}

// After the walk (the frame it ran in): what it missed.
void Judge() {
  if (g_judged || !g_acted) return;
  g_judged = true;
  if (g_row.action != kThrow) {
    for (int64_t e : g_began)
      if (g_visited.count(e) == 0 && g_excused.count(e) == 0)
        printf("\n%smissed %lld\n", kMark, static_cast<long long>(e));
  }
  if (kPlaces[g_row.place].reachesNew)
    for (int32_t id : g_madeAhead)
      if (g_visited.count(id) == 0) printf("\n%smissed the new %d\n", kMark, id);
  printf("\n%sdone %d visits\n", kMark, g_visits);
  fflush(stdout);
}

// Which walk of its tick a visit belongs to: the layer scripts run once for
// each drawing event of a frame, told apart by the event.
int WalkOf() {
  const Kind kind = kPlaces[g_row.place].kind;
  return kind == Kind::kLayers ? g_CurrentEvent.type * 1000 + g_CurrentEvent.subtype : 0;
}

bool MadeByTheAction(int64_t element) {
  switch (kPlaces[g_row.place].kind) {
    case Kind::kInstances:
      return g_made.count(int32_t(element)) != 0;
    case Kind::kPairs:
      return g_made.count(int32_t(element >> 32)) != 0 || g_made.count(int32_t(element & 0xFFFFFFFF)) != 0;
    default:
      return false;
  }
}

// walk_visit(place, key): a walk of the table's game reached an element.
void WalkVisit(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
  if (int(Number(args[0])) != g_row.place) return;
  if (!g_armed) return;
  const int64_t element = ElementOf(self, other, int(Number(args[1])));
  if (g_acted && (g_tick != g_actTick || WalkOf() != g_actWalk)) return;
  if (g_acted) {
    ++g_visits;
    if (!g_visited.insert(element).second) printf("\n%stwice %lld\n", kMark, static_cast<long long>(element));
    if (!kPlaces[g_row.place].reachesNew && !g_visitedMade && MadeByTheAction(element)) {
      g_visitedMade = true;
      printf("\n%sgave its event to %lld, made during the walk\n", kMark, static_cast<long long>(element));
    }
    if (g_visits > kMaxVisits) {
      printf("\n%sendless after %d visits\n", kMark, g_visits);
      fflush(stdout);
      _exit(0);
    }
    // Creation at every visit: a walk that takes in what it made never ends.
    // (A walk of the room's start or end does take it in, as it should: there
    // one is made, and the walk must reach it.)
    if (g_row.action == kCreate && g_row.target != kRoom && kPlaces[g_row.place].kind == Kind::kInstances &&
        !kPlaces[g_row.place].reachesNew && ++g_creates < kMaxVisits)
      Act(element, element);
    return;
  }
  g_acted = true;
  g_actTick = g_tick;
  g_actWalk = WalkOf();
  g_visits = 1;
  g_began = Began(element);
  g_visited.insert(element);
  int64_t next = -1;
  for (int64_t e : g_began)
    if (g_visited.count(e) == 0 && (kPlaces[g_row.place].kind != Kind::kPairs || (e >> 32) != (element >> 32))) {
      next = e;
      break;
    }
  // A walk of the room's list reads the successor before the event: what
  // goes in at or after it is reached, what goes in before it is not.
  CInstance* visited = kPlaces[g_row.place].kind == Kind::kInstances ? self : nullptr;
  g_successor = visited != nullptr ? visited->nextInRoom : nullptr;
  Act(element, next);
  // What must still be visited: what the action left there and active.
  for (int64_t e : g_began)
    if (!StillThere(e)) g_excused.insert(e);
}

void AtExit() { Judge(); }

// What each frame needs for the place's walk to run.
void Prepare() {
  const int place = g_row.place;
  if (place == kAlarm)
    for (int32_t id : Walkers()) InstanceIdMap_Find(id)->SetAlarm(0, 1);
  if (place == kAsync) {
    if (g_buffer < 0) g_buffer = int32_t(Call("buffer_create", {Real(4), Real(0), Real(1)}));
    Call("buffer_save_async", {Real(g_buffer), Text("walk.bin"), Real(0), Real(4)});
  }
  if (place == kMoment && g_firstWalker >= 0) {
    SetWalkerTimeline("timeline_index", kTimeline);
    SetWalkerTimeline("timeline_position", 0);
    SetWalkerTimeline("timeline_speed", 6);
    SetWalkerTimeline("timeline_running", 1);
  }
  // Off the room from the third frame on: the Outside Room event comes when an
  // instance leaves the room.
  if (place == kOutsideRoom && g_tick == 2)
    for (int32_t id : Walkers()) {
      Call("variable_instance_set", {Real(id), Text("x"), Real(-64)});
      Call("variable_instance_set", {Real(id), Text("y"), Real(-64)});
    }
  if ((place == kRoomStart || place == kRoomEnd || place == kCleanUp) && g_tick >= 2) Call("room_restart");
  g_armed = g_tick >= 2;
  if (!g_armed) return;
  if (place == kNoLives) {
    Call("action_set_life", {Real(1)});
    Call("action_set_life", {Real(0)});
  }
  if (place == kNoHealth) {
    Call("action_set_health", {Real(1)});
    Call("action_set_health", {Real(0)});
  }
  if (place == kWith) {
    RValue result = Real(0);
    auto* global = reinterpret_cast<CInstance*>(GlobalScopeChain);
    Script_Perform(int32_t(Script("scWith")), global, global, 0, &result, nullptr);
    ClearAfterCall();
    RValue_Free(&result);
  }
}

// Once the room of the place has started: the scripts the walk runs.
void SetUpPlace() {
  const int place = g_row.place;
  std::vector<int32_t> walkers = Walkers();
  g_firstWalker = walkers.empty() ? -1 : walkers[0];
  if (place == kOutsideRoom)
    for (int32_t id : Walkers()) {
      Call("variable_instance_set", {Real(id), Text("x"), Real(100)});
      Call("variable_instance_set", {Real(id), Text("y"), Real(100)});
    }
  if (place == kLayerBegin || place == kLayerEnd)
    for (int k = 0; k < 3; ++k) Call(LayerScriptSetter(), {Real(LayerOf(k)), Real(Script(LayerScript(k).c_str()))});
  if (kPlaces[place].kind == Kind::kCameras)
    for (int k = 0; k < 3; ++k)
      Call(CameraScriptSetter(), {Real(Call("view_get_camera", {Real(k)})), Real(Script(CameraScript(k).c_str()))});
}

[[noreturn]] void RowChild(const Row& row, int number) {
  g_row = row;
  const fs::path folder = fs::current_path() / ("row" + std::to_string(number));
  fs::create_directories(folder / "home" / "assets");
  fs::current_path(folder);
  setenv("HOME", (folder / "home").c_str(), 1);
  fs::create_directories("assets");
  fs::copy_file(ZQ_WALK_TABLE_GAME, "assets/game.unx", fs::copy_options::overwrite_existing);
  ParseCommandLine("-noerrors -game game.unx");
  if (!EarlyInit()) _exit(3);
  Function_AddForAnySelf("walk_visit", WalkVisit, 2);
  if (!StartRunner()) _exit(3);
  atexit(AtExit);
  g_FrameWaitEnabled = false;
  if (kPlaces[row.place].cameraRoom) {
    Call("room_goto", {Real(kCameraRoom)});
    Frame_Tick();
  }
  SetUpPlace();
  for (g_tick = 0; g_tick < kFrames && g_Running && !g_judged; ++g_tick) {
    Prepare();
    Frame_Tick();
    if (g_acted) Judge();
  }
  if (!g_acted) printf("\n%snot reached\n", kMark);
  Judge();
  fflush(stdout);
  _exit(0);
}

// ---- The parent ----------------------------------------------------------------------

bool FullTable() {
  const char* asked = getenv("ZQ_WALKS");
  if (asked != nullptr) return strcmp(asked, "full") == 0;
#if defined(ZQ_WALKS_SANITIZED)
  return true;
#else
  return false;
#endif
}

std::vector<Row> TheTable(bool full) {
  std::vector<Row> rows;
  const char* only = getenv("ZQ_WALKS_PLACE");
  for (int p = 0; p < kPlaceCount; ++p) {
    if (only != nullptr && strcmp(only, kPlaces[p].name) != 0) continue;
    for (int a = 0; a < kActionCount; ++a)
      for (int t = 0; t < kTargetCount; ++t) {
        const Row row{p, Action(a), Target(t)};
        if (!RowApplies(p, row.action, row.target)) continue;
        if (!full && !(a == kDestroy && t == kNext) && !(a == kCreate && t == kCurrent)) continue;
        rows.push_back(row);
      }
  }
  return rows;
}

struct Outcome {
  Row row;
  std::string finding;  // empty when the row held
  std::string output;
};

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Outcome RunRow(const Row& row, int number, bool again = true) {
  // ZQ_WALKS_SHOW=1 shows every child's output as it comes.
  static const bool show = getenv("ZQ_WALKS_SHOW") != nullptr;
  Outcome out{row, "", ""};
  bool done = false, reached = true;
  std::vector<std::string> faults;
  ChildEnd end = RunChildProcess([&] { RowChild(row, number); },
                                 [&](const std::string& line) {
                                   out.output += line + "\n";
                                   if (show) fprintf(stderr, "%.3f %s\n", Seconds(), line.c_str());
                                   if (line.rfind(kMark, 0) != 0) return;
                                   const std::string what = line.substr(sizeof kMark - 1);
                                   if (what.rfind("done", 0) == 0) done = true;
                                   else if (what == "not reached") reached = false;
                                   else faults.push_back(what);
                                 },
                                 [] { return 60; });
  out.output += end.rest;
  // A child forked from a parent with threads can inherit a lock that another
  // thread held at the fork (the AddressSanitizer's allocator does not guard
  // its locks across one) and wait on it for ever, at its first allocation of
  // that size or at the leak check as it ends. A walk that never ends does so
  // every time: a silent row runs once more, and is a finding when it is
  // silent again.
  if (end.silent && again) return RunRow(row, number, false);
  if (end.silent) out.finding = "the walk did not end (no output for 60 s, twice)";
  // An exception no game code catches ends the game with an error (status
  // 1) once the walk is done with it.
  else if (row.action == kThrow && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1 &&
           out.output.find("Unable to find a handler for exception") != std::string::npos) {
    if (!faults.empty() || !done) out.finding = faults.empty() ? "the walk was not judged" : faults[0];
  } else if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0)
    out.finding = "the child ended with status " + std::to_string(end.status);
  else if (!reached) out.finding = "the place was never reached";
  else if (!faults.empty()) {
    for (const std::string& f : faults) out.finding += (out.finding.empty() ? "" : "; ") + f;
  } else if (!done) out.finding = "the child ended before the walk was judged";
  return out;
}

using WalkTableTest = SweepFolderTest;

TEST_F(WalkTableTest, EveryWalkEndsVisitsEachOnceAndEverySurvivor) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the table runs in the normal and AddressSanitizer builds, not under ThreadSanitizer";
#endif
  const bool full = FullTable();
  const std::vector<Row> rows = TheTable(full);
  ASSERT_FALSE(rows.empty());
  int jobs = int(std::thread::hardware_concurrency());
  if (const char* asked = getenv("ZQ_SWEEP_JOBS")) jobs = atoi(asked);
  jobs = std::clamp(jobs, 1, 64);
  std::vector<Outcome> outcomes(rows.size());
  std::atomic<size_t> next{0};
  // As in the sweep: no child is forked while a worker starts or ends.
  std::mutex phaseMutex;
  std::condition_variable phaseChanged;
  bool allMade = false;
  int finished = 0;
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j)
    workers.emplace_back([&] {
      {
        std::unique_lock<std::mutex> hold(phaseMutex);
        phaseChanged.wait(hold, [&] { return allMade; });
      }
      {
        ForkGateEntry gate;
        for (size_t n; (n = next++) < rows.size();) outcomes[n] = RunRow(rows[n], int(n));
        g_forkGate.Leave();
        t_insideForkGate = false;
        {
          std::unique_lock<std::mutex> hold(phaseMutex);
          ++finished;
          phaseChanged.notify_all();
          phaseChanged.wait(hold, [&] { return finished == jobs; });
        }
        g_forkGate.Enter();
        t_insideForkGate = true;
      }
    });
  {
    std::lock_guard<std::mutex> hold(phaseMutex);
    allMade = true;
  }
  phaseChanged.notify_all();
  for (std::thread& w : workers) w.join();
  int places = 0;
  for (int p = 0; p < kPlaceCount; ++p)
    for (const Row& r : rows)
      if (r.place == p) {
        ++places;
        break;
      }
  int failed = 0;
  for (const Outcome& o : outcomes)
    if (!o.finding.empty()) {
      ++failed;
      ADD_FAILURE() << RowName(o.row) << ": " << o.finding << "\n" << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    }
  printf("walk table (%s): %d places, %d actions, %d targets, %zu rows, %d findings\n", full ? "full" : "small",
         places, int(kActionCount), int(kTargetCount), rows.size(), failed);
}

}  // namespace
