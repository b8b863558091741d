// Every built-in of the function table, called as a hostile game would call
// it. Each argument count from none to one past the registered count (0 to 6
// and 16 for built-ins that take any count); for each count, every argument in
// turn set to each value of the hostile table below while the others are 0
// (id 0 is a live resource of every kind the game or the sweep makes), and
// every argument set to the same value. The calls go through the machine's
// call instruction, and those below the registered count also through a
// function value of the built-in (call.v, as a game calls a variable holding
// it), from the places a game calls from: the room creation code, an
// instance's Step and Draw events (object 0 is that instance's object, sprite
// 0 the sprite it draws), the body of a with over another instance, with a
// structure as self, a moment of timeline 0 (which that instance runs) and
// its save/load event; from the last two the game goes on once the calls are
// done. Below the arguments the machine's
// stack holds four values that no reader may touch: a handler that reads past
// its count meets a text whose storage is an unreadable page.
//
// Child processes start the runner on the sweep's game (tests/Code/fixtures/
// builtin_hostile_sweep.json); its code asks for the sweep through sweep_here,
// a built-in of the sweep's own. A child runs the calls of one place from a
// given call on, each call under a time limit, the child under a memory
// limit. A child that ends (a fault, an abort, a sanitizer's report, a fatal
// error) or whose call overruns its limit names the call it was in, and the
// next child goes on after that call, so one finding hides no other. The
// table is cut into slices of built-ins, run side by side by as many children
// as the machine has cores (ZQ_SWEEP_JOBS=n to change it), each in a folder and
// home of its own.
//
// Among the values are script objects whose conversion runs game code
// (SweepCallbacks.h): each call runs inside a try block; one whose argument
// threw is checked against what the game can read back (RunThrowingCall),
// and one whose callback wrecks the world goes on in a grandchild
// (RunWrecking).
//
// The small form (every built-in, every count, a few values, the room
// creation code) runs in the normal build; the AddressSanitizer build and
// ZQ_SWEEP=wide run the whole table at every place without the values that
// wreck the world, ZQ_SWEEP=full with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZQ_SWEEP_SANITIZED 1
#endif

#include "BuiltinSweep.h"
#include "SweepCallbacks.h"
#include "SweepFamilies.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Run/Run_Async.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "IO/Linux/Window_Main.h"
#include "Function/Variable_Routines.h"
#include "Javascript/RValue.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Support/Linux/Mutex.h"
#include "Support/Support_Data_Structures.h"

#if defined(ZQ_SWEEP_SANITIZED)
// Failed allocations return null (the memory manager then reports them) up to
// the sweep's memory limit, and undefined behaviour stops the child.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=3072:detect_leaks=0:intercept_tls_get_addr=0";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
#endif

namespace fs = std::filesystem;

namespace {

using namespace sweep;

// Left out of this sweep besides the built-ins every sweep leaves out.
const LeftOut kHostileLeftOut[] = {
    {"action_sleep", "a documented wait: it sleeps as long as it is asked, 2^31 ms included"},
    {"sleep", "a documented wait: it sleeps as long as it is asked"},
    {"path_append", "appending a path to itself doubles it: the sweep's hundreds of calls on path 0 would "
                    "build a path of more points than memory holds, as the game asked"},
};

// Calls that make the largest image there is, as the game asked: a colour or
// gradient background with a side past the largest texture is made at that
// largest size, filled red and copied to the texture, and a surface the
// sweep's earlier calls made that large is copied whole into a buffer. The
// child's largest texture is lowered to kLargestTexture: at the renderer's
// own 16384 x 16384 each such call filled and copied 1 GiB, past a call's
// limit under a sanitizer or on a loaded machine, and every one of the
// hundreds of them cost a child. Should one still overrun, only its time-out
// is reported and not failed on; a crash or a sanitizer's report still fails.
constexpr int kLargestTexture = 2048;
const char* const kLargestImages[] = {
    "background_create_color", "background_create_colour", "background_create_gradient", "buffer_get_surface",
};

bool SlowAsAsked(const std::string& call, const std::string& how) {
  if (how != "did not return within its limit") return false;
  for (const char* name : kLargestImages) {
    const size_t n = strlen(name);
    if (call.compare(0, n, name) == 0 && (call.size() == n || call[n] == '(' || call[n] == ' ')) return true;
  }
  return false;
}

bool LeftOutHere(const char* name) {
  if (IsLeftOut(name) || strncmp(name, "sweep_", 6) == 0) return true;
  for (const LeftOut& l : kHostileLeftOut)
    if (strcmp(l.name, name) == 0) return true;
  return false;
}

// ---- The hostile values -------------------------------------------------------------

// kWide: every value and place but the script objects that wreck the world
// (whose grandchildren make the full form hours long under the sanitizer).
enum class Form { kSmall, kWide, kFull };

Form SweepForm() {
  const char* asked = getenv("ZQ_SWEEP");
  if (asked != nullptr && strcmp(asked, "full") == 0) return Form::kFull;
  if (asked != nullptr && strcmp(asked, "wide") == 0) return Form::kWide;
  if (asked != nullptr && strcmp(asked, "small") == 0) return Form::kSmall;
#if defined(ZQ_SWEEP_SANITIZED)
  return Form::kWide;
#else
  return Form::kSmall;
#endif
}

// The places, as sweep_here names them in the game's code.
enum Place { kRoomCode, kStep, kDraw, kWith, kStructure, kTimeline, kAsync, kPlaceCount };
const char* const kPlaceNames[] = {"room creation code", "Step event",        "Draw event",     "with over an instance",
                                   "structure as self",  "timeline's moment", "save/load event"};

// Places whose calls return to the game when they are done: what runs after
// the moment or the event (the timeline that ran the moment, the event's
// async_load) then meets what the calls left, a timeline deleted from its
// own moment among them.
bool ReturnsToTheGame(Place place) { return place == kTimeline || place == kAsync; }

// A callback value's action; the other values run no game code.
struct Hostile {
  std::string label;
  RValue value;
  bool callback = false;
  Callback action = Callback::kThrow;
  bool Throws() const { return callback && action == Callback::kThrow; }
  bool Wrecks() const { return callback && action != Callback::kThrow; }
};

// The table, made in the child once the runner has started.
std::vector<Hostile> g_values;
// The child calls with the values that wreck the world only (see Used).
bool g_wreckingChild = false;

double Number(const RValue& v) {
  uint32_t kind = RValue_Kind(&v);
  if (kind == VALUE_REAL || kind == VALUE_BOOL) return v.val;
  if (kind == VALUE_INT32) return v.v32;
  if (kind == VALUE_INT64) return double(v.v64);
  return -1;
}

// Resources of every kind: id 0 of each is made live (the game holds sprite,
// background, path, object and room 0), and one more of each is made and
// deleted at once, for its deleted id.
struct Kind {
  const char* label;
  const char* make;
  std::vector<double> makeArgs;
  const char* remove;
};
const Kind kKinds[] = {
    {"ds_list", "ds_list_create", {}, "ds_list_destroy"},
    {"ds_map", "ds_map_create", {}, "ds_map_destroy"},
    {"ds_grid", "ds_grid_create", {4, 4}, "ds_grid_destroy"},
    {"ds_stack", "ds_stack_create", {}, "ds_stack_destroy"},
    {"ds_queue", "ds_queue_create", {}, "ds_queue_destroy"},
    {"ds_priority", "ds_priority_create", {}, "ds_priority_destroy"},
    {"buffer", "buffer_create", {64, 1, 1}, "buffer_delete"},
    {"surface", "surface_create", {16, 16}, "surface_free"},
    {"particle system", "part_system_create", {}, "part_system_destroy"},
    {"particle type", "part_type_create", {}, "part_type_destroy"},
    {"camera", "camera_create", {}, "camera_destroy"},
    {"physics fixture", "physics_fixture_create", {}, "physics_fixture_delete"},
    {"path", "path_add", {}, "path_delete"},
    {"timeline", "timeline_add", {}, "timeline_delete"},
    {"sprite", "sprite_duplicate", {0}, "sprite_delete"},
    {"background", "background_duplicate", {0}, "background_delete"},
    {"font", "font_add_sprite", {0, 32, 1, 0}, "font_delete"},
    {"object", "object_add", {}, "object_delete"},
    {"layer", "layer_create", {0}, "layer_destroy"},
    {"socket", "network_create_socket", {0}, "network_destroy"},
    {"sound", "audio_create_stream", {}, "audio_destroy_stream"},
};

std::vector<RValue> Numbers(const std::vector<double>& xs) {
  std::vector<RValue> v;
  for (double x : xs) v.push_back(Real(x));
  return v;
}

// The deleted ids, one value per distinct number, labelled with its kinds
// (a kind the sweep could not make is named to the parent).
void AddDeletedIds(std::vector<Hostile>* table) {
  std::map<double, std::string> deleted;
  auto note = [&](double id, const std::string& label) {
    if (id < 0) {
      // Named to the parent, which fails the sweep: the table lacks a kind.
      fprintf(stderr, "\n@@sweep unmade@@ %s\n", label.c_str());
      return;
    }
    std::string& l = deleted[id];
    l += (l.empty() ? "deleted " : ", ") + label;
  };
  for (const Kind& k : kKinds) {
    NoteResource(k.remove, Number(CallKeepingArgs(k.make, Numbers(k.makeArgs))));  // id 0 (or the next) stays live
    double id = Number(CallKeepingArgs(k.make, Numbers(k.makeArgs)));
    CallKeepingArgs(k.remove, Numbers({id}));
    note(id, k.label);
  }
  // A layer element, a file slot, a shader-less id past the end.
  double layer = Number(CallKeepingArgs("layer_create", Numbers({1})));
  double element = Number(CallKeepingArgs("layer_sprite_create", Numbers({layer, 0, 0, 0})));
  CallKeepingArgs("layer_sprite_destroy", Numbers({element}));
  note(element, "layer element");
  // A sound made from a buffer's samples.
  double samples = Number(CallKeepingArgs("buffer_create", Numbers({64, 1, 1})));
  for (int i = 0; i < 64; ++i) CallKeepingArgs("buffer_write", Numbers({samples, 1, double(i)}));
  double sound = Number(CallKeepingArgs("audio_create_buffer_sound", Numbers({samples, 1, 8000, 0, 64, 0})));
  CallKeepingArgs("audio_free_buffer_sound", Numbers({sound}));
  note(sound, "buffer sound");
  // A physics joint between the room's two instances, in a world made for it.
  CallKeepingArgs("physics_world_create", Numbers({0.1}));
  double fixture = Number(CallKeepingArgs("physics_fixture_create", {}));
  CallKeepingArgs("physics_fixture_set_box_shape", Numbers({fixture, 4, 4}));
  double ends[2];
  for (int k = 0; k < 2; ++k) {
    ends[k] = Number(CallKeepingArgs("instance_nearest", Numbers({0, 0, double(k)})));
    CallKeepingArgs("physics_fixture_bind", Numbers({fixture, ends[k]}));
  }
  double joint = Number(CallKeepingArgs("physics_joint_distance_create", Numbers({ends[0], ends[1], 0, 0, 0, 0, 0})));
  CallKeepingArgs("physics_joint_delete", Numbers({joint}));
  note(joint, "physics joint");
  // Rooms and shaders are never deleted: the first id past each table (the
  // game has one shader).
  note(Number(CallKeepingArgs("room_add", {})) + 1, "room past the table");
  note(1, "shader past the table");
  RValue name = Text("sweep.txt");
  double file = Number(CallKeepingArgs("file_text_open_write", {name}));
  CallKeepingArgs("file_text_close", Numbers({file}));
  note(file, "file slot");
  for (const auto& [id, label] : deleted) table->push_back({label + " " + std::to_string(int64_t(id)), Real(id)});
}

// ds_lists (each the next's only entry, marked) or ds_maps (each holding the
// next as a map) nested `depth` deep: the outermost id.
double NestedStructures(bool maps, int depth) {
  double outer = Number(CallKeepingArgs(maps ? "ds_map_create" : "ds_list_create", {}));
  double at = outer;
  for (int i = 0; i < depth; ++i) {
    double next = Number(CallKeepingArgs(maps ? "ds_map_create" : "ds_list_create", {}));
    if (maps) {
      CallKeepingArgs("ds_map_add_map", {Real(at), Text("next"), Real(next)});
    } else {
      CallKeepingArgs("ds_list_add", Numbers({at, next}));
      CallKeepingArgs("ds_list_mark_as_list", Numbers({at, 0}));
    }
    at = next;
  }
  return outer;
}

RValue NestedArray(int depth) {
  RValue inner = Real(1);
  for (int i = 0; i < depth; ++i) {
    RValue outer = CallKeepingArgs("array_create", {Real(1), inner});
    RValue_Free(&inner);
    inner = outer;
  }
  return inner;
}

void MakeValues(Form form) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Hostile>& t = g_values;
  t.push_back({"-1", Real(-1)});
  t.push_back({"NaN", Real(std::nan(""))});
  t.push_back({"2147483648", Real(2147483648.0)});
  t.push_back({"1e19", Real(1e19)});
  t.push_back({"\"\"", Text("")});
  RValue undefined;
  RValue_InitUnset(&undefined);
  RValue_Clear(&undefined);
  t.push_back({"undefined", undefined});
  t.push_back({"an array", CallKeepingArgs("array_create", Numbers({2, 1}))});
  // Objects whose conversion runs game code: those that throw in every form,
  // those that wreck the world in the full one.
  for (Callback action : kAllCallbacks) {
    if (form != Form::kFull && action != Callback::kThrow) continue;
    for (bool viaToString : {false, true})
      t.push_back({CallbackLabel(action, viaToString), MakeCallbackObject(action, viaToString), true, action});
  }
  if (form == Form::kSmall) return;
  SetDigestIds(8);
  t.push_back({"0", Real(0)});
  t.push_back({"0.5", Real(0.5)});
  t.push_back({"2147483647", Real(2147483647.0)});
  t.push_back({"4294967296", Real(4294967296.0)});
  t.push_back({"-2147483648", Real(-2147483648.0)});
  t.push_back({"9.3e18", Real(9.3e18)});
  t.push_back({"-1e19", Real(-1e19)});
  t.push_back({"infinity", Real(inf)});
  t.push_back({"-infinity", Real(-inf)});
  if (g_wreckingChild) {
    AddDeletedIds(&t);
    return;
  }
  t.push_back({"a 1 MB text", Text(std::string(1 << 20, 'x').c_str())});
  std::string ab;
  for (int i = 0; i < 20000; ++i) ab += "ab";
  t.push_back({"\"ab\" x 20000", Text(ab.c_str())});
  t.push_back({"an array nested 100000 deep", NestedArray(100000)});
  const double lists = NestedStructures(false, 100000);
  KeepResources("ds_list_destroy", lists, lists + 100000);
  t.push_back({"a ds_list nested 100000 deep", Real(lists)});
  const double maps = NestedStructures(true, 100000);
  KeepResources("ds_map_destroy", maps, maps + 100000);
  t.push_back({"a ds_map nested 100000 deep", Real(maps)});
  t.push_back({"a script object", CallKeepingArgs("@@NewObject@@", {})});
  AddDeletedIds(&t);
  // A live ds_map's id that names no live resource of most other kinds.
  double map = 0;
  for (int i = 0; i < 40; ++i) map = Number(CallKeepingArgs("ds_map_create", {}));
  t.push_back({"live ds_map " + std::to_string(int64_t(map)), Real(map)});
}

// ---- The calls --------------------------------------------------------------------

// One call: the argument count, each argument's value (-1: the valid value of
// its place, ValidArguments), and
// whether it goes through a function value of the built-in rather than the
// call instruction's index.
struct Row {
  int count;
  std::vector<int> values;
  bool throughValue = false;
};

std::vector<int> Counts(int32_t registered) {
  std::vector<int> counts;
  if (registered < 0) {
    counts = {0, 1, 2, 3, 4, 5, 6, 16};
  } else {
    for (int n = 0; n <= registered + 1; ++n) counts.push_back(n);
  }
  return counts;
}

// The values that wreck the world cost a process each (RunWrecking): they
// go at the registered count only (1 to 3 for any-count built-ins), in each
// argument and in all at once, through the call instruction, and in children
// of their own (g_wreckingChild), which make none of the large values: a
// smaller process forks faster.

bool Used(int v, int n, int32_t registered, bool throughValue) {
  const bool wrecks = g_values[size_t(v)].Wrecks();
  if (wrecks != g_wreckingChild) return false;
  return !wrecks || (!throughValue && (registered < 0 ? n >= 1 && n <= 3 : n == registered));
}

std::vector<Row> Rows(int32_t registered) {
  std::vector<Row> rows;
  const int values = int(g_values.size());
  for (int n : Counts(registered)) {
    if (!g_wreckingChild) rows.push_back({n, std::vector<int>(size_t(n), -1)});
    for (int at = 0; at < n; ++at) {
      for (int v = 0; v < values; ++v) {
        if (!Used(v, n, registered, false)) continue;
        Row r{n, std::vector<int>(size_t(n), -1)};
        r.values[size_t(at)] = v;
        rows.push_back(r);
      }
    }
    if (n >= 2)
      for (int v = 0; v < values; ++v)
        if (Used(v, n, registered, false)) rows.push_back({n, std::vector<int>(size_t(n), v)});
    // Below the registered count, the calls a game makes through a variable
    // holding the built-in: the plain one and each value in every argument.
    if (n >= registered) continue;
    if (!g_wreckingChild) rows.push_back({n, std::vector<int>(size_t(n), -1), true});
    if (n >= 1)
      for (int v = 0; v < values; ++v)
        if (Used(v, n, registered, true)) rows.push_back({n, std::vector<int>(size_t(n), v), true});
  }
  // The rows with a throwing value first: each is checked against the state
  // its all-valid call leaves, which the other hostile rows could have left
  // already (a variable named "" made by a call with the empty text hides one
  // made after a throw).
  std::stable_partition(rows.begin(), rows.end(), [](const Row& r) {
    return std::any_of(r.values.begin(), r.values.end(), [](int v) { return v >= 0 && g_values[size_t(v)].Throws(); });
  });
  return rows;
}

// The valid values of the built-in being called, made again whenever a call
// may have changed its family's state (see RunPlace).
std::vector<RValue> g_valid;
std::map<std::string, ArgKinds> g_kinds;

std::string ValidLabel(int i) {
  if (size_t(i) >= g_valid.size()) return "0";
  const RValue& v = g_valid[size_t(i)];
  if (RValue_Kind(&v) == VALUE_STRING) return "\"" + std::string(RValue_StringText(&v)) + "\"";
  char text[40];
  snprintf(text, sizeof text, "%.17g", Number(v));
  return text;
}

std::string Describe(const char* name, const Row& row, Place place) {
  std::string d = std::string(name) + "(";
  for (int i = 0; i < row.count; ++i) {
    if (i > 0) d += ", ";
    d += row.values[size_t(i)] < 0 ? "valid " + ValidLabel(i) : g_values[size_t(row.values[size_t(i)])].label;
  }
  return d + ") [" + std::to_string(row.count) + " arguments" + (row.throughValue ? ", through a function value" : "") +
         "] in the " + kPlaceNames[place];
}

// The four values below the arguments: a text whose storage no one may read.
constexpr int kPoisoned = 4;
void* g_poisonPage = nullptr;
RValue g_poison;
// Where the call's arguments start on the machine's stack (sweep_mark finds
// it just before the call): the poisoned values lie right past them.
uint8_t* g_stackArgs = nullptr;

// The built-in under test runs through this while a call is armed: the
// values past its arguments are poisoned for the call and put back after it.
BuiltinHandler g_handler = nullptr;
int32_t g_registered = 0;
bool g_armed = false;

// The calls of the current built-in that reached its handler.
int32_t g_reached = 0;

// The values are poisoned where they lie on the machine's stack, whatever
// the call handed the handler: a call that gives it fewer than its registered
// count must hand it a padded copy, in which the poison never shows.
void PoisonedCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  uint8_t* below = g_armed && g_stackArgs != nullptr ? g_stackArgs + sizeof(RValue) * size_t(argc) : nullptr;
  if (g_armed) ++g_reached;
  g_armed = false;
  // Put back however the handler ends: a conversion that threw leaves it by
  // an exception, to the native call's catch above this frame.
  struct Poisoned {
    uint8_t* below;
    RValue saved[kPoisoned];
    ~Poisoned() {
      if (below != nullptr) memcpy(below, static_cast<const void*>(saved), sizeof saved);
    }
  } poisoned{below, {}};
  if (below != nullptr) {
    memcpy(static_cast<void*>(poisoned.saved), below, sizeof poisoned.saved);
    for (int i = 0; i < kPoisoned; ++i) memcpy(below + sizeof(RValue) * size_t(i), &g_poison, sizeof g_poison);
  }
  g_handler(result, self, other, argc, args);
}

// What the child is calling, for the reports of a death.
char g_current[4096];
int32_t g_currentIndex = -1;
int32_t g_currentRow = -1;
// The call in progress, also in a page the parent shares: a report of the
// undefined-behaviour sanitizer ends the child without a death callback, and
// the parent names the call from here.
struct SharedCall {
  int32_t index, row;
  char text[4096 - 8];
};
SharedCall* g_shared = nullptr;
void PublishCurrent() {
  if (g_shared == nullptr) return;
  g_shared->index = -1;
  g_shared->row = g_currentRow;
  memcpy(g_shared->text, g_current, std::min(strlen(g_current) + 1, sizeof g_shared->text));
  g_shared->text[sizeof g_shared->text - 1] = '\0';
  g_shared->index = g_currentIndex;
}

constexpr char kCalling[] = "@@sweep calling@@ ";
constexpr char kChanged[] = "@@sweep changed@@ ";
constexpr char kCount[] = "@@sweep count@@ ";
constexpr char kDied[] = "@@sweep died@@ ";
constexpr char kEnd[] = "@@sweep end@@";
constexpr char kPoisonMark[] = "@@sweep poison@@ ";
constexpr char kReached[] = "@@sweep reached@@ ";
constexpr char kUnmade[] = "@@sweep unmade@@ ";
std::set<std::string> g_unmade;  // in the parent: deleted ids the children could not make
std::mutex g_parentMutex;        // the parent's threads share g_unmade and the findings
int g_slowUnderLoad = 0;         // calls over their limit that returned when made again alone
int g_validFirst[kPlaceCount] = {};      // built-ins whose all-valid call ran clean, by place
constexpr int kRetryFactor = 3;  // the limit of a call made again

void WriteAll(const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Names the call a death happened in (from a signal handler, the sanitizers'
// death callback or exit), once.
void ReportDeath(const char* how) {
  static bool reported = false;
  if (reported || g_currentIndex < 0) return;
  reported = true;
  char line[256];
  snprintf(line, sizeof line, "\n%s%d %d %s ", kDied, g_currentIndex, g_currentRow, how);
  WriteAll(line);
  WriteAll(g_current);
  WriteAll("\n");
}

// Back in the game after the calls (see ReturnsToTheGame).
volatile sig_atomic_t g_backInGame = false;
[[noreturn]] void EndChild();

void OnSignal(int signal, siginfo_t* info, void*) {
  // Back in the game, the game went on for the call limit without asking for
  // the sweep again (its instance gone, say): nothing failed.
  if (signal == SIGALRM && g_backInGame) EndChild();
  const bool poisoned = info != nullptr && g_poisonPage != nullptr &&
                        static_cast<char*>(info->si_addr) >= static_cast<char*>(g_poisonPage) &&
                        static_cast<char*>(info->si_addr) < static_cast<char*>(g_poisonPage) + 4096;
  ReportDeath(signal == SIGALRM ? "did not return within its limit"
              : poisoned        ? "read an argument past its count"
                                : strsignal(signal));
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

void OnExit() { ReportDeath("ended the run"); }

#if defined(ZQ_SWEEP_SANITIZED)
void OnSanitizerDeath() { ReportDeath("a sanitizer's report"); }
#endif

// The child's assignment.
Place g_place = kRoomCode;
int32_t g_firstIndex = 0;
int32_t g_firstRow = 0;
int32_t g_endIndex = std::numeric_limits<int32_t>::max();  // the slice ends before this built-in
bool g_counting = false;  // the child only counts the built-ins
Form g_form = Form::kSmall;
int g_callSeconds = 10;
bool g_oneCall = false;  // the child makes the call at (g_firstIndex, g_firstRow) alone
// ZQ_SWEEP_ROTATE=1 with the full form: each built-in's wrecking calls are
// made at one place, the place of its index modulo the places' count, so
// that the seven places together make each of them once (a seventh of the
// full form's wrecking calls, which fork a process each).
bool g_rotate = false;
CInstance* g_structure = nullptr;
// ZQ_SWEEP_ONLY=name: that built-in's calls alone.
const char* g_only = nullptr;

// The indices of the sweep's own built-ins and @@This@@ the calls use.
struct Helpers {
  int32_t value;
  int32_t valid;
  int32_t mark;
  int32_t function;
  int32_t self;
  int32_t tryHook, tryUnhook, finishCatch;
};

// The child's run got to its end.
[[noreturn]] void EndChild() {
  g_currentIndex = -1;
  if (g_shared != nullptr) g_shared->index = -1;
  fflush(stdout);
  WriteAll("\n");
  WriteAll(kEnd);
  WriteAll("\n");
  _exit(0);
}

// RunCall's last call raised an error or threw.
bool g_callFailed = false;

void RunCall(int32_t index, const Row& row, CInstance* self, CInstance* other, const Helpers& helpers) {
  // The call runs inside a try block whose catch drops what was thrown, as a
  // game that expects a throw calls: a throw with no catch is a runtime
  // error, which the runner reports and the built-in outlives.
  std::vector<uint32_t> w = {kPushInt, uint32_t(-1), kIntToValue, kPushInt, 0u /* the catch's offset */, kIntToValue,
                             kCall | 2u, uint32_t(helpers.tryHook), kDropValue};
  const size_t catchAt = 4;
  for (int i = 0; i < kPoisoned; ++i) w.insert(w.end(), {kPushInt, 0u, kIntToValue});
  // Arguments go on last first.
  for (int i = row.count - 1; i >= 0; --i) {
    int v = row.values[size_t(i)];
    if (v < 0) {
      w.insert(w.end(), {kPushInt, uint32_t(i), kIntToValue, kCall | 1u, uint32_t(helpers.valid)});
    } else {
      w.insert(w.end(), {kPushInt, uint32_t(v), kIntToValue, kCall | 1u, uint32_t(helpers.value)});
    }
  }
  w.insert(w.end(), {kCall, uint32_t(helpers.mark), kDropValue});
  if (row.throughValue) {
    // self, then the function value: call.v takes them from the top.
    w.insert(w.end(), {kCall, uint32_t(helpers.self), kCall, uint32_t(helpers.function)});
    w.insert(w.end(), {kCallValue | uint32_t(row.count), kDropValue});
  } else {
    w.insert(w.end(), {kCall | uint32_t(row.count), uint32_t(index), kDropValue});
  }
  for (int i = 0; i < kPoisoned; ++i) w.push_back(kDropValue);
  w.insert(w.end(), {kCall, uint32_t(helpers.tryUnhook), kDropValue});
  const size_t branch = w.size();
  w.push_back(kBranch);
  w[catchAt] = uint32_t(w.size() * 4);
  w.insert(w.end(), {kCall, uint32_t(helpers.tryUnhook), kDropValue, kDropValue, kCall, uint32_t(helpers.finishCatch),
                     kDropValue});
  w[branch] |= uint32_t(w.size() - branch) & 0x7FFFFFu;
  w.push_back(kExit);
  CCode code(-1, 1);
  code.name = "sweep";
  code.code = new VMBuffer(w.data(), int32_t(w.size() * 4));
  RValue result = Real(0);
  g_armed = true;
  VM::Exec(&code, self, other, &result, nullptr, 0, nullptr, 0, nullptr);
  g_armed = false;
  g_stackArgs = nullptr;
  g_callFailed = g_Error.occurred || JSException.unwinding || JSException.pendingFlag;
  ClearAfterCall();
  RValue_Free(&result);
}

// ---- Calls with callback values ---------------------------------------------------------

// A call whose callback wrecks the world (frees everything, makes many
// resources, destroys the caller, starts a room change or a load) goes on in
// a grandchild forked when the callback first runs, which ends after the
// call; in the child the callback throws instead, the built-in returns at
// once (as the throwing rows check), and the child goes on in the world as it
// was: every such call starts from the same world, and a call that never
// converts its object costs no fork. Cheaper ways leave holes: re-making each
// kind's resources after the call cannot bring back the game's own sprites,
// rooms and instances at their ids, nor undo a load. The grandchild has none
// of the child's other threads: the software renderer is told to draw on the
// calling thread (LP_NUM_THREADS); the mixer's lock is not held across the
// fork (ForkForWreck), and the grandchild makes no request of the X server
// (it shares the child's connection). A call that waits on a thread the
// grandchild lacks (joining a sound stream's decoder) is named as overrunning
// its limit.
constexpr int kForkedCleanEnd = 77;
bool g_wreckingRow = false;

// The runner's locks are recursive, and a handler may hold one while it
// converts its arguments (the map handlers hold the data structures' lock for
// their whole run). A recursive lock knows its holder by thread id, which the
// grandchild's one thread does not share: the locks the forking thread held
// are handed to it, or its callback's own ds calls would wait on them for ever.
void TakeOverLock(Mutex* lock, pid_t from) {
  if (lock != nullptr && lock->handle.__data.__owner == from) lock->handle.__data.__owner = gettid();
}
bool g_inGrandchild = false;

bool ForkForWreck() {
  if (g_inGrandchild) return true;
  // The child wrecks nothing of its own: a callback object that a call stored
  // and a later one converts throws there.
  if (!g_wreckingRow) return false;
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  fflush(stdout);
  fflush(stderr);
  const pid_t forker = gettid();
  // The mixer thread holds the sound context's lock while it mixes a block;
  // a grandchild forked then (it has no mixer) would wait on that lock for
  // ever in its first sound call. The fork waits for the block to end.
  ALCcontext_struct* sound = ZQOpenAL_CurrentContext();
  Mutex* soundLock = sound != nullptr ? sound->lock : nullptr;
  if (soundLock != nullptr) Mutex_Lock(soundLock);
  const pid_t pid = fork();
  if (pid == 0) {
    g_inGrandchild = true;
    // The locks the runner holds across game code (the delivery of
    // asynchronous events holds the requests' lock and the data structures').
    TakeOverLock(DsLockMutex(), forker);
    TakeOverLock(Request_Mutex(), forker);
    TakeOverLock(soundLock, forker);
    if (soundLock != nullptr) Mutex_Unlock(soundLock);
    // The grandchild shares the child's connection to the X server. A request
    // it sends moves the server's count of requests past the child's own, so
    // the child's next round trip (or the next grandchild's: the first
    // action_fullscreen after a wrecking call) met a reply it never asked for
    // and lost the connection. The grandchild's call runs as in a runner
    // without a window; the child's calls reach the server.
    g_Window.display = nullptr;
    g_GraphicsWindow.display = nullptr;
    itimerval limit = {{0, 0}, {g_callSeconds, 0}};
    setitimer(ITIMER_REAL, &limit, nullptr);
    return true;
  }
  if (soundLock != nullptr) Mutex_Unlock(soundLock);
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != kForkedCleanEnd) {
    // The grandchild died in the call: it named it (or the shared page
    // does); the child ends as if it had died there itself, without a word.
    _exit(pid < 0 ? 8 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 9);
  }
  itimerval limit = {{0, 0}, {g_callSeconds, 0}};
  setitimer(ITIMER_REAL, &limit, nullptr);
  g_wreckingRow = false;  // one grandchild a call
  return false;
}

void RunWrecking(int32_t index, const Row& row, CInstance* self, CInstance* other, const Helpers& helpers) {
  StartCallbackCall();
  g_wreckingRow = true;
  RunCall(index, row, self, other, helpers);
  g_wreckingRow = false;
  if (g_inGrandchild) {
    fflush(stdout);
    _exit(kForkedCleanEnd);
  }
}

// A throwing argument makes the built-in return at once and change nothing.
// The sweep checks that from outside, as a game would: what the game can
// read back of the world (WorldDigest) is the same after a call whose
// argument threw as before it, and a difference names the call and the first
// line that changed. The other way, a record of the throw in the readers and
// a checked build that fails every later change of game state, would need a
// hook in every write of every subsystem; the digest reads only what games
// can see, so a change it finds is one a game meets.
struct DigestCache {
  std::vector<std::string> lines;
  bool valid = false;
} g_digest;

void ReportChange(int32_t index, const std::string& before, const std::string& after) {
  std::string line = std::string("\n") + kChanged + std::to_string(index) + " " + std::to_string(g_currentRow) + " " +
                     g_current + "\n" + kChanged + "before: " + before + "; after: " + after + "\n";
  WriteAll(line.c_str());
}

void RunThrowingCall(int32_t index, const Row& row, CInstance* self, CInstance* other, const Helpers& helpers) {
  if (!g_digest.valid) g_digest.lines = WorldDigest();
  g_callbackThrew = false;
  // What the runner prints during the call is held, and printed after it:
  // a line printed after the throw comes from a built-in that went on.
  std::string printed;
  HoldConsole(&printed);
  RunCall(index, row, self, other, helpers);
  HoldConsole(nullptr);
  fputs(printed.c_str(), stdout);
  if (!g_callbackThrew) {
    g_digest.valid = false;
    return;
  }
  if (printed.size() > ConsoleAtThrow()) {
    std::string text = printed.substr(ConsoleAtThrow(), 300);
    for (char& c : text)
      if (c == '\n') c = ' ';
    ReportChange(index, "nothing printed after the throw", "printed \"" + text + "\"");
  }
  std::vector<std::string> after = WorldDigest();
  g_digest.valid = true;
  if (after == g_digest.lines) return;
  size_t at = 0;
  while (at < after.size() && at < g_digest.lines.size() && after[at] == g_digest.lines[at]) ++at;
  ReportChange(index, at < g_digest.lines.size() ? g_digest.lines[at] : std::string("(nothing)"),
               at < after.size() ? after[at] : std::string("(nothing)"));
  g_digest.lines = std::move(after);
  // The family's state is made again before the next call.
  g_digest.valid = false;
}

// sweep_value(k): a copy of the table's value k.
void SweepValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  size_t k = size_t(args[0].val);
  RValue_Free(&result);
  RValue_Copy(&result, &g_values[k].value);
}

// sweep_valid(i): a copy of the valid value of argument i (0 past them).
void SweepValid(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const size_t i = size_t(args[0].val);
  RValue_Free(&result);
  if (i < g_valid.size()) {
    RValue_Copy(&result, &g_valid[i]);
  } else {
    RValue_MakeReal(&result, 0);
  }
}

// sweep_mark(), called without arguments: its arguments' place is the top of
// the machine's stack, where the built-in's arguments start.
void SweepMark(RValue&, CInstance*, CInstance*, int, RValue* args) { g_stackArgs = reinterpret_cast<uint8_t*>(args); }

// sweep_function(): the built-in under test as a game's variable reads it
// (the poisoning handler stands in the table meanwhile).
void SweepFunction(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Variable_GlobalGet(Function_Entry(g_currentIndex)->name, &result);
}

void RunPlace(CInstance* self, CInstance* other) {
  g_Error.suppressed = true;
  g_Error.dialogs = false;
  Graphics_SetMaxTextureSize(std::min(Graphics_GetMaxTextureSize(), kLargestTexture));
  static bool made = false;
  if (!made) {
    made = true;
    MakeValues(g_form);
  }
  PrepareCallbacks(self, ForkForWreck);
  PrepareFamilies(self);
  if (g_kinds.empty()) g_kinds = ReadArgKinds(ZQ_ARG_KINDS_FILE);
  g_digest.valid = false;
  const Helpers helpers = {IndexOf("sweep_value"),   IndexOf("sweep_valid"),    IndexOf("sweep_mark"),     IndexOf("sweep_function"),
                           IndexOf("@@This@@"),      IndexOf("@@try_hook@@"),   IndexOf("@@try_unhook@@"),
                           IndexOf("@@finish_catch@@")};
  int32_t last = -1;
  std::string lastName;
  for (int32_t i = g_firstIndex; i < std::min(Function_Count(), g_endIndex); ++i) {
    auto* entry = const_cast<BuiltinFunction*>(Function_Entry(i));
    if (entry->handler == nullptr || LeftOutHere(entry->name)) continue;
    if (g_only != nullptr && strcmp(g_only, entry->name) != 0) continue;
    if (g_rotate && g_wreckingChild && i % kPlaceCount != g_place) continue;
    last = i;
    lastName = entry->name;
    char mark[256];
    snprintf(mark, sizeof mark, "\n%s%d %s\n", kCalling, i, entry->name);
    WriteAll(mark);
    const std::vector<Row> rows = Rows(entry->argCount);
    g_handler = entry->handler;
    g_registered = entry->argCount;
    entry->handler = PoisonedCall;
    g_reached = 0;
    const auto kinds = g_kinds.find(entry->name);
    const ArgKinds* argKinds = kinds == g_kinds.end() ? nullptr : &kinds->second;
    int widest = 0;
    for (const Row& row : rows) widest = std::max(widest, row.count);
    // Each built-in starts from its family's valid state.
    g_digest.valid = false;
    int valid = -1;  // whether the all-valid call at the registered count ran clean
    const int32_t rowEnd = g_oneCall ? std::min(g_firstRow + 1, int32_t(rows.size())) : int32_t(rows.size());
    for (int32_t r = i == g_firstIndex ? g_firstRow : 0; r < rowEnd; ++r) {
      g_currentIndex = i;
      g_currentRow = r;
      snprintf(g_current, sizeof g_current, "%s", Describe(entry->name, rows[size_t(r)], g_place).c_str());
      PublishCurrent();
      itimerval limit = {{0, 0}, {g_callSeconds, 0}};
      setitimer(ITIMER_REAL, &limit, nullptr);
      const Row& row = rows[size_t(r)];
      bool wrecks = false, throws = false;
      for (int v : row.values) {
        wrecks = wrecks || (v >= 0 && g_values[size_t(v)].Wrecks());
        throws = throws || (v >= 0 && g_values[size_t(v)].Throws());
      }
      if (!g_digest.valid) {
        // The family back in its valid state, and the values that name it
        // (the call before may have freed, closed or ended it). A throwing
        // call is checked against the state the all-valid call of its count
        // leaves, made first: a setting the hostile calls before left at 0
        // would hide a throwing call that sets it to 0 again.
        for (int pass = 0; pass < (throws && !wrecks ? 2 : 1); ++pass) {
          for (RValue& v : g_valid) RValue_Free(&v);
          g_valid = ValidArguments(entry->name, argKinds, widest);
          if (pass == 0 && throws && !wrecks) RunCall(i, Row{row.count, std::vector<int>(size_t(row.count), -1)}, self, other, helpers);
        }
        snprintf(g_current, sizeof g_current, "%s", Describe(entry->name, row, g_place).c_str());
        PublishCurrent();
      }
      if (wrecks) {
        RunWrecking(i, row, self, other, helpers);
      } else if (throws) {
        RunThrowingCall(i, row, self, other, helpers);
      } else {
        const bool validCall =
            valid < 0 && !row.throughValue && row.count == std::max(0, entry->argCount) &&
            std::all_of(row.values.begin(), row.values.end(), [](int v) { return v < 0; });
        std::string printed;
        if (validCall) HoldConsole(&printed);
        RunCall(i, row, self, other, helpers);
        if (validCall) {
          HoldConsole(nullptr);
          fputs(printed.c_str(), stdout);
          valid = !g_callFailed && printed.empty() ? 1 : 0;
        }
        g_digest.valid = false;
      }
    }
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    entry->handler = g_handler;
    snprintf(mark, sizeof mark, "\n%s%d %d\n", kReached, g_reached, valid == 1 ? 1 : 0);
    WriteAll(mark);
  }
  if (ReturnsToTheGame(g_place) && last >= 0) {
    // A death from here on names the game's code after the calls; the
    // next child goes on after the last built-in.
    g_currentIndex = last;
    g_currentRow = std::numeric_limits<int32_t>::max() - 1;
    snprintf(g_current, sizeof g_current, "the game, back from the calls up to %s in the %s", lastName.c_str(),
             kPlaceNames[g_place]);
    PublishCurrent();
    g_backInGame = true;
    itimerval limit = {{0, 0}, {g_callSeconds, 0}};
    setitimer(ITIMER_REAL, &limit, nullptr);
    return;
  }
  EndChild();
}

// sweep_here(place): the game's code asks for the sweep; the child's place
// runs, the others pass. Back in the game after the calls, the next call
// of any place ends the child.
void SweepHere(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
  if (g_backInGame) EndChild();
  if (int(args[0].val) != g_place) return;
  if (g_place == kStructure) {
    if (g_structure == nullptr) {
      RValue made = CallKeepingArgs("@@NewObject@@", {});
      g_structure = reinterpret_cast<CInstance*>(made.pObj);
    }
    self = g_structure;
    other = reinterpret_cast<CInstance*>(GlobalScopeChain);
  }
  // A built-in that performs the event the sweep runs in (event_perform_object
  // on the sweep's own Step) comes back here: the calls run once, not again
  // inside themselves (the inner run would arm its own wrapper as the handler).
  static bool running = false;
  if (running) return;
  running = true;
  RunPlace(self, other);
  running = false;
}

// A child's folder and home of its own, so that children side by side never
// share the game's files or saves.
void EnterChildFolder(const std::string& name) {
  const fs::path folder = fs::current_path() / name;
  fs::create_directories(folder / "home");
  fs::current_path(folder);
  setenv("HOME", (folder / "home").c_str(), 1);
}

// Writes how many built-ins the runner registers once it has started (the
// sweep's place matches none, so nothing is called), for cutting the table.
void SweepChild();
void CountChild() {
  EnterChildFolder("count");
  g_place = kPlaceCount;
  g_counting = true;
  SweepChild();
}

void SweepChild() {
  fs::create_directories("assets");
  fs::copy_file(ZQ_HOSTILE_SWEEP_GAME, "assets/game.unx", fs::copy_options::overwrite_existing);
  struct sigaction on = {};
  on.sa_sigaction = OnSignal;
  on.sa_flags = SA_SIGINFO | SA_ONSTACK;
  static char alternate[1 << 16];
  stack_t altstack = {alternate, 0, sizeof alternate};
  sigaltstack(&altstack, nullptr);
  for (int s : {SIGALRM, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigaction(s, &on, nullptr);
  // The memory limit: an allocation that only it stops is a finding. The
  // sanitizer's shadow and allocator space are reserved by now; 8 GiB more
  // are given on top of them (the large blocks, images and textures among
  // them, are mapped anew and count against it).
  rlim_t reserved = 0;
#if defined(ZQ_SWEEP_SANITIZED)
  __sanitizer_set_death_callback(OnSanitizerDeath);
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (fscanf(statm, "%llu", &pages) == 1) reserved = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
    fclose(statm);
  }
#else
  sigaction(SIGSEGV, &on, nullptr);
#endif
  rlimit memory = {reserved + (rlim_t{8} << 30), reserved + (rlim_t{8} << 30)};
  setrlimit(RLIMIT_AS, &memory);
  atexit(OnExit);
  g_poisonPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  g_poison = Real(0);
  g_poison.kind = VALUE_STRING;
  g_poison.pRefString = static_cast<RefString*>(g_poisonPage);
  char mark[128];
  snprintf(mark, sizeof mark, "\n%s%p\n", kPoisonMark, g_poisonPage);
  WriteAll(mark);

  // The software renderer draws on this thread: a grandchild forked for a
  // call (RunForked) has none of the renderer's worker threads to wait for.
  setenv("LP_NUM_THREADS", "0", 1);
  ParseCommandLine("-noerrors -game game.unx");
  if (!EarlyInit()) _exit(3);
  Function_AddForAnySelf("sweep_here", SweepHere, 1);
  Function_AddForAnySelf("sweep_value", SweepValue, 1);
  Function_AddForAnySelf("sweep_valid", SweepValid, 1);
  Function_AddForAnySelf("sweep_mark", SweepMark, 0);
  Function_AddForAnySelf("sweep_function", SweepFunction, 0);
  if (!StartRunner()) _exit(3);
  if (g_counting) {
    snprintf(mark, sizeof mark, "\n%s%d\n", kCount, Function_Count());
    WriteAll(mark);
    _exit(0);
  }
  if (g_place == kStructure || g_place == kRoomCode) _exit(5);  // the room code did not ask
  Runner_ShowSplash();
  Runner_MainLoop();
  // Back in the game after the calls, the game may end as one of them asked
  // (a game_end called with hostile arguments still ends the game): nothing
  // failed. Before the calls, an ended game is a finding.
  if (g_backInGame) EndChild();
  _exit(6);
}

// ---- The parent ----------------------------------------------------------------------

struct Finding {
  std::string call;
  std::string how;
  std::string output;
};

// Runs one child from (index, row) at the place; appends its finding, if any.
// False when the child got to the end of the table.
bool RunChild(Place place, bool wrecking, int32_t index, int32_t row, int32_t endIndex, int32_t* nextIndex, int32_t* nextRow,
              std::vector<Finding>* findings, int32_t* called, int64_t* reached, bool again = true,
              bool oneCall = false) {
  std::string output, died, poison;
  bool ended = false;
  int32_t current = -1;
  std::string currentName;
  void* page = mmap(nullptr, sizeof(SharedCall), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  SharedCall* shared = page == MAP_FAILED ? nullptr : static_cast<SharedCall*>(page);
  if (shared != nullptr) shared->index = -1;
  ChildEnd end = RunChildProcess(
      [&] {
        g_shared = shared;
        g_place = place;
        g_firstIndex = index;
        g_firstRow = row;
        g_endIndex = endIndex;
        g_oneCall = oneCall;
        if (oneCall) g_callSeconds *= kRetryFactor;
        g_wreckingChild = wrecking;
        EnterChildFolder("place" + std::to_string(place) + (wrecking ? "w" : "") + "-from" + std::to_string(index));
        SweepChild();
      },
      [&](const std::string& line) {
        if (line.rfind(kCalling, 0) == 0) {
          current = std::stoi(line.substr(sizeof kCalling - 1));
          const size_t space = line.find(' ', sizeof kCalling - 1);
          currentName = space == std::string::npos ? std::string() : line.substr(space + 1);
          if (!wrecking) ++*called;  // each built-in counted once, by its plain child
          output.clear();
        } else if (line.rfind(kChanged, 0) == 0) {
          // "index row call", then "before: ...; after: ..."
          const std::string rest = line.substr(sizeof kChanged - 1);
          if (rest.rfind("before: ", 0) == 0 && !findings->empty()) {
            findings->back().output = rest;
          } else {
            const size_t first = rest.find(' '), second = rest.find(' ', first + 1);
            findings->push_back({rest.substr(second + 1), "went on after a throwing argument", ""});
          }
        } else if (line.rfind(kUnmade, 0) == 0) {
          std::lock_guard<std::mutex> hold(g_parentMutex);
          g_unmade.insert(line.substr(sizeof kUnmade - 1));
        } else if (line.rfind(kReached, 0) == 0) {
          // "calls valid": the calls that reached the handler, and whether the
          // all-valid call ran without an error or a console line.
          const std::string counts = line.substr(sizeof kReached - 1);
          *reached += std::stoll(counts);
          const size_t space = counts.find(' ');
          if (!wrecking && space != std::string::npos && counts.compare(space + 1, 1, "1") == 0) {
            std::lock_guard<std::mutex> hold(g_parentMutex);
            ++g_validFirst[place];
          }
        } else if (line.rfind(kDied, 0) == 0) {
          died = line.substr(sizeof kDied - 1);
        } else if (line.rfind(kPoisonMark, 0) == 0) {
          poison = line.substr(sizeof kPoisonMark - 1);
        } else if (line == kEnd) {
          ended = true;
        } else if (output.size() < 16384) {
          output += line + "\n";
        }
      },
      // A built-in's calls, each under its own limit, never take this long
      // together unless something stopped the child's timer; the start
      // (loading the game) takes seconds.
      [&] { return current < 0 ? 120 : 600; });
  const int status = end.status;
  SharedCall last = {-1, 0, {}};
  if (shared != nullptr) {
    last = *shared;
    munmap(shared, sizeof(SharedCall));
  }
  if (ended) return false;
  // Silent before its first call: a child forked from a parent with threads
  // can inherit a lock that another thread held at the fork (the
  // AddressSanitizer's allocator does not guard its locks across one) and
  // wait on it for ever. It starts once more; silent again, it is a finding.
  if (end.silent && current < 0 && again)
    return RunChild(place, wrecking, index, row, endIndex, nextIndex, nextRow, findings, called, reached, false,
                    oneCall);
  output += end.rest;
  // Ended inside a call without a word: a sanitizer's report names the kind,
  // the shared page the call.
  if (died.empty() && last.index >= 0) {
    last.text[sizeof last.text - 1] = '\0';
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status));
    if (output.find("runtime error:") != std::string::npos || output.find("ERROR: AddressSanitizer") != std::string::npos)
      how = "a sanitizer's report";
    findings->push_back({last.text, how, output});
    *nextIndex = last.index;
    *nextRow = last.row + 1;
    return true;
  }
  if (died.empty()) {
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status));
    findings->push_back({current < 0 ? std::string("(start-up) ") + kPlaceNames[place]
                                     : "built-in " + std::to_string(current) + " " + currentName + " (no call named)",
                         how, output});
    if (current < 0) return false;
    *nextIndex = current + 1;
    *nextRow = 0;
    return true;
  }
  // "index row how: call"
  size_t first = died.find(' ');
  size_t second = died.find(' ', first + 1);
  *nextIndex = std::stoi(died.substr(0, first));
  *nextRow = std::stoi(died.substr(first + 1, second - first - 1)) + 1;
  std::string rest = died.substr(second + 1);
  std::string how = rest;
  std::string call;
  for (const char* kind : {"did not return within its limit", "read an argument past its count", "ended the run",
                           "a sanitizer's report"}) {
    if (rest.rfind(kind, 0) == 0) {
      how = kind;
      call = rest.substr(strlen(kind) + 1);
    }
  }
  if (call.empty()) {
    size_t colon = rest.find(' ');
    how = rest.substr(0, colon);
    call = rest.substr(colon + 1);
  }
  if (!poison.empty() && output.find(poison) != std::string::npos) how = "read an argument past its count";
  if (how == "ended the run" && output.find("Memory allocation failed") != std::string::npos)
    how = "an allocation that the memory limit stopped";
  // A call over its limit is made once more, alone, in a child of its own
  // with kRetryFactor times the limit: a machine loaded by the sweep's other
  // children (and a sanitizer's slowness on top) can hold a long but finite
  // call, such as drawing the 1 MB text, past the limit. A call that overruns
  // that too is the finding; one that returns is counted as slow under load.
  // The largest-image calls are not failed on for their time anyway.
  if (how == "did not return within its limit" && !oneCall && !SlowAsAsked(call, how)) {
    const int32_t at = *nextIndex, atRow = *nextRow - 1;
    std::vector<Finding> again;
    int32_t unusedIndex = 0, unusedRow = 0, unusedCalled = 0;
    int64_t unusedReached = 0;
    RunChild(place, wrecking, at, atRow, at + 1, &unusedIndex, &unusedRow, &again, &unusedCalled, &unusedReached, true,
             true);
    if (again.empty()) {
      std::lock_guard<std::mutex> hold(g_parentMutex);
      ++g_slowUnderLoad;
      return true;
    }
    findings->insert(findings->end(), again.begin(), again.end());
    return true;
  }
  findings->push_back({call, how, output});
  return true;
}

// The first lines of a sanitizer's report in a child's output, or its end.
std::string ReportStart(const std::string& output) {
  size_t at = std::string::npos;
  for (const char* mark : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"})
    at = std::min(at, output.find(mark));
  if (at == std::string::npos) return output.substr(output.size() > 1500 ? output.size() - 1500 : 0);
  at = output.rfind('\n', at);
  return output.substr(at == std::string::npos ? 0 : at + 1, 1500);
}

using BuiltinHostileSweepTest = SweepFolderTest;

TEST_F(BuiltinHostileSweepTest, EveryBuiltinTakesHostileArgumentsEverywhere) {
#if defined(__SANITIZE_THREAD__)
  // Its children run under an address-space limit that ThreadSanitizer's
  // shadow memory cannot start in; the sweep is the normal and the
  // AddressSanitizer builds' (it calls from one thread).
  GTEST_SKIP() << "the sweep runs in the normal and AddressSanitizer builds, not under ThreadSanitizer";
#endif
  g_form = SweepForm();
  g_only = getenv("ZQ_SWEEP_ONLY");
  // ZQ_SWEEP_CALL_SECONDS=n: each call's limit (10 s).
  if (const char* seconds = getenv("ZQ_SWEEP_CALL_SECONDS")) g_callSeconds = std::max(1, atoi(seconds));
  g_rotate = g_form == Form::kFull && getenv("ZQ_SWEEP_ROTATE") != nullptr && strcmp(getenv("ZQ_SWEEP_ROTATE"), "1") == 0;
  std::vector<Place> places =
      g_form != Form::kSmall ? std::vector<Place>{kRoomCode, kStep, kDraw, kWith, kStructure, kTimeline, kAsync}
                             : std::vector<Place>{kRoomCode};
  // ZQ_SWEEP_PLACE=n runs the table at that place alone (0 room creation
  // code, 1 Step, 2 Draw, 3 with, 4 structure as self, 5 a timeline's moment,
  // 6 a save/load event).
  if (const char* only = getenv("ZQ_SWEEP_PLACE")) places = {Place(std::clamp(atoi(only), 0, kPlaceCount - 1))};
  std::vector<Finding> findings;
  int32_t called[kPlaceCount] = {};
  int64_t reached[kPlaceCount] = {};

  // The table's size, from a runner that registered its built-ins.
  int32_t count = 0;
  RunChildProcess([] { CountChild(); },
                  [&](const std::string& line) {
                    if (line.rfind(kCount, 0) == 0) count = std::stoi(line.substr(sizeof kCount - 1));
                  },
                  [] { return 120; });
  ASSERT_GT(count, 1000) << "the runner registered few built-ins";

  // Slices of the table at every place, run side by side; the last slice of
  // a place takes whatever the table holds past the count.
  int jobs = int(std::thread::hardware_concurrency());
  if (const char* asked = getenv("ZQ_SWEEP_JOBS")) jobs = atoi(asked);
  jobs = std::clamp(jobs, 1, 64);
  const int32_t slices = g_only != nullptr ? 1 : std::max(jobs, 4);
  struct Slice {
    Place place;
    int32_t first, end;
    bool wrecking;  // the calls with the values that wreck the world, in children of their own
  };
  std::vector<Slice> work;
  for (Place place : places)
    for (int32_t k = 0; k < slices; ++k)
      for (bool wrecking : {false, true})
        if (!wrecking || g_form == Form::kFull)
          work.push_back({place, count * k / slices,
                          k + 1 == slices ? std::numeric_limits<int32_t>::max() : count * (k + 1) / slices, wrecking});
  size_t next = 0;
  std::vector<std::thread> workers;
  // No child is forked while a worker thread starts or ends: the sanitizer's
  // thread records are locked meanwhile, and a child forked then waits on
  // that lock for ever once it starts threads of its own. The workers begin
  // when all of them have been made and end when all of them are done.
  std::mutex phaseMutex;
  std::condition_variable phaseChanged;
  bool allMade = false;
  int done = 0;
  for (int j = 0; j < jobs; ++j)
    workers.emplace_back([&] {
      {
        std::unique_lock<std::mutex> hold(phaseMutex);
        phaseChanged.wait(hold, [&] { return allMade; });
      }
      auto finish = [&] {
        std::unique_lock<std::mutex> hold(phaseMutex);
        ++done;
        phaseChanged.notify_all();
        phaseChanged.wait(hold, [&] { return done == jobs; });
      };
      ForkGateEntry gate;
      for (;;) {
        Slice slice;
        bool last = false;
        {
          std::lock_guard<std::mutex> hold(g_parentMutex);
          last = next == work.size();
          if (!last) slice = work[next++];
        }
        if (last) {
          // Out of the gate while the others finish their forks.
          g_forkGate.Leave();
          t_insideForkGate = false;
          finish();
          g_forkGate.Enter();
          t_insideForkGate = true;
          return;
        }
        std::vector<Finding> found;
        int32_t sliceCalled = 0;
        int64_t sliceReached = 0;
        int32_t index = slice.first, row = 0;
        size_t shown = 0;
        // Each finding is also named as it is found: the whole sweep under a
        // sanitizer runs for a long time before its summary.
        auto show = [&] {
          for (; shown < found.size(); ++shown)
            fprintf(stderr, "sweep finding (%s): %s: %s\n%s\n", kPlaceNames[slice.place],
                    found[shown].how.c_str(), found[shown].call.c_str(), ReportStart(found[shown].output).c_str());
        };
        while (index < slice.end && RunChild(slice.place, slice.wrecking, index, row, slice.end, &index, &row, &found,
                                             &sliceCalled, &sliceReached)) {
          show();
        }
        show();
        std::lock_guard<std::mutex> hold(g_parentMutex);
        findings.insert(findings.end(), found.begin(), found.end());
        called[slice.place] += sliceCalled;
        reached[slice.place] += sliceReached;
      }
    });
  {
    std::lock_guard<std::mutex> hold(phaseMutex);
    allMade = true;
  }
  phaseChanged.notify_all();
  for (std::thread& worker : workers) worker.join();
  printf("hostile built-in sweep (%s form%s):\n",
         g_form == Form::kFull ? "full" : (g_form == Form::kWide ? "wide" : "small"),
         g_rotate ? ", the wrecking calls of each built-in at one place in turn" : "");
  for (Place place : places)
    printf("  %-24s %d built-ins (%d of them ran their all-valid call without an error), %lld calls that reached "
           "their handler\n",
           kPlaceNames[place], called[place], g_validFirst[place], static_cast<long long>(reached[place]));
  printf("%d calls over their limit returned when made again alone with %d times the limit\n", g_slowUnderLoad,
         kRetryFactor);
  printf("%zu findings\n", findings.size());
  for (const Finding& f : findings) {
    const bool asked = SlowAsAsked(f.call, f.how);
    printf("  %s: %s%s\n", f.how.c_str(), f.call.c_str(), asked ? " (the largest image, as asked)" : "");
    if (!asked) ADD_FAILURE() << f.how << ": " << f.call << "\n" << f.output;
  }
  for (const std::string& kind : g_unmade) ADD_FAILURE() << "the sweep could not make a deleted " << kind;
  printf("left out:\n");
  for (const LeftOut& l : kLeftOut) printf("  %-32s %s\n", l.name, l.reason);
  for (const LeftOut& l : kHostileLeftOut) printf("  %-32s %s\n", l.name, l.reason);
  // A place whose calls never reach the built-ins proves nothing: each must
  // reach well over a thousand built-ins, most calls of each.
  for (Place place : places) {
    if (g_only != nullptr) {
      EXPECT_GT(reached[place], 0) << g_only << " was not reached in the " << kPlaceNames[place];
      continue;
    }
    EXPECT_GT(called[place], 1000) << "the sweep reached few built-ins in the " << kPlaceNames[place];
    EXPECT_GT(reached[place], 20 * int64_t(called[place])) << "the sweep's calls in the " << kPlaceNames[place]
                                                           << " did not reach their built-ins";
  }
}

}  // namespace
