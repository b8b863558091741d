// The sweep's callback objects and its digest of the world. The callbacks go
// through the built-ins by name, as game code would; so does the digest,
// which reads back only what a game can read back.
#include "SweepCallbacks.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "BuiltinSweep.h"
#include "SweepFamilies.h"
#include "Base/ConsoleHold.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Variable_Routines.h"
#include "Graphics/Graphics_3DBatch.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "IO/IO_Main.h"
#include "IO/LoadSave.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Async.h"
#include "Support/Linux/Mutex.h"

namespace sweep {

bool g_callbacksQuiet = false;
bool g_callbackThrew = false;

namespace {
std::string* g_heldConsole = nullptr;
size_t g_heldAtThrow = 0;
}  // namespace

void HoldConsole(std::string* held) {
  g_heldConsole = held;
  g_heldAtThrow = 0;
  Console_HoldThreadOutput(held);
}

size_t ConsoleAtThrow() { return g_heldAtThrow; }

namespace {

CInstance* g_self = nullptr;
bool (*g_beforeWreck)() = nullptr;
// The ids of every kind freed by kDestroyAll besides the first ones: those the
// sweep made (by the name of the built-in that frees them).
std::map<std::string, std::set<double>> g_made;
// Ids kDestroyAll leaves (the deep chains among the values).
std::map<std::string, std::pair<double, double>> g_kept;
constexpr int kFirstIds = 64;
// Made of every kind by one kCreateMany: past the first growth of each table.
// A call that converts many such objects (one in each of 16 arguments) makes
// that many for the first two only, and a few for the others: the tables
// have moved by then, and sixteen full rounds outlast a call's limit.
constexpr int kMany = 64;
constexpr int kFew = 4;

RValue CallAs(CInstance* self, const char* name, std::vector<RValue> args) {
  return CallFreeingArgs(CachedIndex(name), std::move(args), self, self);
}

RValue Call(const char* name, std::vector<RValue> args = {}) { return CallAs(nullptr, name, std::move(args)); }

double Number(const RValue& v) {
  const uint32_t kind = RValue_Kind(&v);
  if (kind == VALUE_REAL || kind == VALUE_BOOL) return v.val;
  if (kind == VALUE_INT32) return v.v32;
  if (kind == VALUE_INT64) return double(v.v64);
  return -1;
}

double CallNumber(const char* name, std::vector<RValue> args = {}) {
  RValue r = Call(name, std::move(args));
  const double n = Number(r);
  RValue_Free(&r);
  return n;
}

// Every element of the array a built-in gives, as numbers.
std::vector<double> CallIds(const char* name, std::vector<RValue> args = {}) {
  RValue all = Call(name, std::move(args));
  std::vector<double> ids;
  if (RValue_Kind(&all) == VALUE_ARRAY) {
    const double n = CallNumber("array_length_1d", {[&] {
                                  RValue copy;
                                  RValue_Copy(&copy, &all);
                                  return copy;
                                }()});
    for (int i = 0; i < int(n); ++i) {
      RValue copy;
      RValue_Copy(&copy, &all);
      ids.push_back(CallNumber("array_get", {copy, Real(i)}));
    }
  }
  RValue_Free(&all);
  return ids;
}

// The kinds the callbacks free and make: the built-in that frees one by id
// and the one that makes one (with its arguments; none for kinds the
// callbacks do not make).
struct Kind {
  const char* remove;
  const char* make;
  std::vector<double> makeArgs;
};
const Kind kKinds[] = {
    {"ds_list_destroy", "ds_list_create", {}},
    {"ds_map_destroy", "ds_map_create", {}},
    {"ds_grid_destroy", "ds_grid_create", {4, 4}},
    {"ds_stack_destroy", "ds_stack_create", {}},
    {"ds_queue_destroy", "ds_queue_create", {}},
    {"ds_priority_destroy", "ds_priority_create", {}},
    {"buffer_delete", "buffer_create", {64, 1, 1}},
    {"surface_free", "surface_create", {16, 16}},
    {"part_emitter_destroy_all", nullptr, {}},  // takes a particle system
    {"part_system_destroy", "part_system_create", {}},
    {"part_type_destroy", "part_type_create", {}},
    {"camera_destroy", "camera_create", {}},
    {"physics_fixture_delete", "physics_fixture_create", {}},
    {"physics_joint_delete", nullptr, {}},
    {"path_delete", "path_add", {}},
    {"timeline_delete", "timeline_add", {}},
    {"sprite_delete", "sprite_duplicate", {0}},
    {"background_delete", "background_duplicate", {0}},
    {"font_delete", "font_add_sprite", {0, 32, 1, 0}},
    {"object_delete", "object_add", {}},
    {"network_destroy", "network_create_socket", {0}},
    {"audio_destroy_stream", "audio_create_stream", {}},
    {"audio_free_buffer_sound", nullptr, {}},
    {"audio_emitter_free", "audio_emitter_create", {}},
    {"file_text_close", nullptr, {}},
    {"file_bin_close", nullptr, {}},
    {"vertex_delete_buffer", "vertex_create_buffer", {}},
    {"vertex_format_delete", nullptr, {}},  // made below: begin, a position, end
    {"mp_grid_destroy", "mp_grid_create", {0, 0, 4, 4, 8, 8}},
    {"d3d_model_destroy", "d3d_model_create", {}},
};

void FreeEverything() {
  // Instances and layers by what the game lists; the others by id.
  CallAs(g_self, "instance_destroy", {Real(-3)});
  for (double layer : CallIds("layer_get_all")) Call("layer_destroy", {Real(layer)});
  for (const Kind& k : kKinds) {
    std::set<double> ids = g_made[k.remove];
    for (int id = 0; id < kFirstIds; ++id) ids.insert(id);
    const auto kept = g_kept.find(k.remove);
    for (double id : ids)
      if (kept == g_kept.end() || id < kept->second.first || id > kept->second.second) Call(k.remove, {Real(id)});
  }
  for (int id = 0; id < 8; ++id) Call("gif_save", {Real(id), Text("sweep.gif")});
  Call("ini_close");
  Call("audio_stop_all");
}

int g_manyThisCall = 0;

void CreateMany() {
  const int many = g_manyThisCall++ < 2 ? kMany : kFew;
  for (int i = 0; i < many; ++i) {
    for (const Kind& k : kKinds) {
      if (k.make == nullptr) continue;
      std::vector<RValue> args;
      for (double x : k.makeArgs) args.push_back(Real(x));
      Call(k.make, std::move(args));
    }
    CallAs(g_self, "instance_create_depth", {Real(0), Real(0), Real(0), Real(0)});
    Call("layer_create", {Real(i)});
    Call("part_emitter_create", {Real(0)});
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_end");
    Call("gif_open", {Real(4), Real(4)});
  }
  // A file and an INI file held open (their slots are few).
  char name[32];
  for (int i = 0; i < 4; ++i) {
    snprintf(name, sizeof name, "sweep%d.txt", i);
    Call("file_text_open_write", {Text(name)});
  }
  Call("ini_open", {Text("sweep.ini")});
}

void Act(Callback action) {
  switch (action) {
    case Callback::kThrow:
      // What the console held when the first conversion threw: a line after
      // it is printed by a built-in that went on.
      if (!g_callbackThrew && g_heldConsole != nullptr) g_heldAtThrow = g_heldConsole->size();
      g_callbackThrew = true;
      JS_ThrowError(JS_ERROR, "thrown by the sweep's callback");
      return;
    case Callback::kDestroyAll:
      FreeEverything();
      return;
    case Callback::kCreateMany:
      CreateMany();
      return;
    case Callback::kDestroySelf:
      CallAs(g_self, "instance_destroy", {});
      return;
    case Callback::kRoomGoto:
      Call("room_goto", {Real(0)});  // the game's one room
      return;
    case Callback::kGameRestart:
      Call("game_restart");
      return;
    case Callback::kGameLoad:
      Call("game_load", {Text("sweep.sav")});
      return;
  }
}

// One native function per action: the object's method.
template <Callback A>
void Method(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // Set first: an action may raise, and the result is read after a throw too.
  RValue_Free(&result);
  RValue_MakeReal(&result, 0);
  if (g_callbacksQuiet) return;
  if (A != Callback::kThrow && g_beforeWreck != nullptr && !g_beforeWreck()) {
    JS_ThrowError(JS_ERROR, "the sweep's call goes on in another process");
    return;
  }
  const bool wasSuppressed = g_Error.suppressed;
  g_Error.suppressed = true;
  Act(A);
  g_Error.suppressed = wasSuppressed;
}

TRoutine MethodOf(Callback action) {
  switch (action) {
    case Callback::kThrow: return Method<Callback::kThrow>;
    case Callback::kDestroyAll: return Method<Callback::kDestroyAll>;
    case Callback::kCreateMany: return Method<Callback::kCreateMany>;
    case Callback::kDestroySelf: return Method<Callback::kDestroySelf>;
    case Callback::kRoomGoto: return Method<Callback::kRoomGoto>;
    case Callback::kGameRestart: return Method<Callback::kGameRestart>;
    case Callback::kGameLoad: return Method<Callback::kGameLoad>;
  }
  return nullptr;
}

const char* ActionText(Callback action) {
  switch (action) {
    case Callback::kThrow: return "throws";
    case Callback::kDestroyAll: return "frees every resource";
    case Callback::kCreateMany: return "makes many resources";
    case Callback::kDestroySelf: return "destroys the calling instance";
    case Callback::kRoomGoto: return "calls room_goto";
    case Callback::kGameRestart: return "calls game_restart";
    case Callback::kGameLoad: return "calls game_load";
  }
  return "";
}

int g_objects = 0;

}  // namespace

std::string CallbackLabel(Callback action, bool viaToString) {
  return std::string("an object whose ") + (viaToString ? "toString " : "valueOf ") + ActionText(action);
}

RValue MakeCallbackObject(Callback action, bool viaToString) {
  RValue object;
  RValue_InitUnset(&object);
  JS_NewObjectValue(&object);
  JS_SetOwnObject(object.pObj, viaToString ? "toString" : "valueOf", JS_MakeNativeFunction(MethodOf(action), 0, false),
                  JS_ATTR_METHOD);
  // A global holds it: a collection (gc_collect among the built-ins) keeps it.
  char name[64];
  snprintf(name, sizeof name, "sweep_callback_%d", g_objects++);
  Variable_GlobalSet(name, &object);
  return object;
}

void NoteResource(const char* remove, double id) {
  if (id >= 0) g_made[remove].insert(id);
}

void StartCallbackCall() { g_manyThisCall = 0; }

void KeepResources(const char* remove, double first, double last) { g_kept[remove] = {first, last}; }

void PrepareCallbacks(CInstance* self, bool (*beforeWreck)()) {
  g_self = self;
  g_beforeWreck = beforeWreck;
  Call("game_save", {Text("sweep.sav")});
}

// ---- The digest -----------------------------------------------------------------------

namespace {

// The first ids of each kind the digest reads: the sweep's calls name id 0
// and, in the full form, the deleted ids among the values (the next few).
int g_digestIds = 1;

std::string Show(const RValue& v) {
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64: {
      char text[40];
      snprintf(text, sizeof text, "%.17g", Number(v));
      return text;
    }
    case VALUE_STRING: {
      const char* text = RValue_StringText(&v);
      return text == nullptr ? std::string("\"\"") : "\"" + std::string(text).substr(0, 200) + "\"";
    }
    case VALUE_UNDEFINED:
      return "undefined";
    case VALUE_ARRAY:
      return TextOf(v).substr(0, 400);
    default:
      return std::string("(") + RValue_KindName(&v) + ")";
  }
}

struct Digest {
  std::vector<std::string> lines;
  void Read(const char* name, std::vector<double> args) {
    std::string line = std::string(name) + "(";
    std::vector<RValue> values;
    for (size_t i = 0; i < args.size(); ++i) {
      char text[40];
      snprintf(text, sizeof text, "%s%.17g", i > 0 ? ", " : "", args[i]);
      line += text;
      values.push_back(Real(args[i]));
    }
    RValue r = Call(name, std::move(values));
    lines.push_back(line + ") = " + Show(r));
    RValue_Free(&r);
  }
  void ReadVariable(int n, const RValue& instance, const char* variable) {
    RValue copy;
    RValue_Copy(&copy, &instance);
    RValue r = Call("variable_instance_get", {copy, Text(variable)});
    char text[80];
    snprintf(text, sizeof text, "instance %d's %s = ", n, variable);
    lines.push_back(text + Show(r));
    RValue_Free(&r);
  }
  void ReadGlobal(const char* name) {
    RValue r = Real(0);
    Variable_GlobalGet(name, &r);
    lines.push_back(std::string(name) + " = " + Show(r));
    RValue_Free(&r);
  }
  // As Read, as the calling instance (its alarms, its variables).
  void ReadAsSelf(const char* name, std::vector<double> args) {
    std::string line = std::string("self's ") + name + "(";
    std::vector<RValue> values;
    for (size_t i = 0; i < args.size(); ++i) {
      line += (i > 0 ? ", " : "") + std::to_string(int64_t(args[i]));
      values.push_back(Real(args[i]));
    }
    RValue r = CallAs(g_self, name, std::move(values));
    lines.push_back(line + ") = " + Show(r));
    RValue_Free(&r);
  }
  bool Exists(const char* name, std::vector<double> args) {
    Read(name, std::move(args));
    return lines.back().size() > 4 && lines.back().compare(lines.back().size() - 4, 4, " = 1") == 0;
  }
};

// The instances read (the first in the game's order: the caller and the
// room's own come first) and what is read of each.
constexpr int kDigestInstances = 8;
const char* const kInstanceVariables[] = {
    "id",         "object_index", "x",     "y",         "depth",          "layer",
    "sprite_index", "image_index", "image_xscale", "visible", "direction", "speed",
    "path_index", "timeline_index", "timeline_position",
};

uint64_t Hash(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t h) {
  char text[20];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The files under the child's folder (the save area is in its home): names,
// sizes and a digest of the contents, hashed again only when the size or the
// time of the last change moved.
struct FileSeen {
  uintmax_t size;
  std::filesystem::file_time_type changed;
  uint64_t hash;
};
std::map<std::string, FileSeen> g_files;

void ReadFiles(Digest* d) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path root = fs::current_path(error);
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    const std::string path = it->path().lexically_relative(root).string();
    const uintmax_t size = it->file_size(e);
    const fs::file_time_type changed = it->last_write_time(e);
    FileSeen& f = g_files[path];
    if (f.size != size || f.changed != changed || f.hash == 0) {
      f = {size, changed, 1469598103934665603ull};
      if (FILE* in = fopen(it->path().c_str(), "rb")) {
        char buffer[65536];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, in)) > 0;) f.hash = Hash(buffer, got, f.hash);
        fclose(in);
      }
    }
    seen[path] = std::to_string(size) + " bytes, " + Hex(f.hash);
  }
  for (const auto& [path, what] : seen) d->lines.push_back("file " + path + ": " + what);
}

// What the frame has drawn and queued: the draw batch's vertices, the open
// primitives, and a 16 x 16 corner of the target the draws go to.
void ReadDrawing(Digest* d) {
  const DrawBatch& b = g_Batch;
  const size_t bytes = b.buffer != nullptr && b.count > 0 && b.stride > 0 ? size_t(b.count) * size_t(b.stride) : 0;
  d->lines.push_back("draw batch: " + std::to_string(b.count) + " vertices of kind " + std::to_string(b.type) +
                     ", layout " + std::to_string(b.layout) + ", " + Hex(Hash(b.buffer, std::min<size_t>(bytes, size_t(b.bufferSize)))) +
                     "; " + std::to_string(b.batchesDrawn) + " batches and " + std::to_string(b.drawCalls) + " draws made");
  d->lines.push_back("open primitive: " + std::to_string(Draw_PrimitiveCount()) + " vertices; 3D primitive: kind " +
                     std::to_string(D3D_BatchKind()) + ", " + std::to_string(D3D_BatchCount()) + " vertices");
  d->lines.push_back("surface target " + std::to_string(Surface_GetTarget()) + ", stack depth " +
                     std::to_string(Surface_StackDepth()));
  uint8_t pixels[16 * 16 * 4] = {};
  glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  while (glGetError() != GL_NO_ERROR) {
  }
  d->lines.push_back("pixels of the target's corner: " + Hex(Hash(pixels, sizeof pixels)));
}

// The draw and GPU settings, through the game's getters.
void ReadSettings(Digest* d) {
  for (const char* getter :
       {"draw_get_circle_precision", "draw_get_swf_aa_level", "draw_get_lighting", "draw_light_get_ambient",
        "draw_get_alpha_test", "draw_get_alpha_test_ref_value", "gpu_get_blendmode", "gpu_get_blendmode_ext",
        "gpu_get_blendmode_ext_sepalpha", "gpu_get_blendenable", "gpu_get_alphatestref", "gpu_get_alphatestenable",
        "gpu_get_fog", "gpu_get_texfilter", "gpu_get_texrepeat", "gpu_get_colourwriteenable", "gpu_get_ztestenable",
        "gpu_get_zwriteenable", "gpu_get_cullmode", "gpu_get_zfunc", "shader_current", "surface_get_target",
        "window_get_colour", "display_get_timing_method", "display_get_sleep_margin", "display_get_gui_width",
        "display_get_gui_height", "gesture_get_double_tap_time", "gesture_get_double_tap_distance",
        "gesture_get_drag_time", "gesture_get_drag_distance", "gesture_get_flick_speed",
        "gesture_get_pinch_distance", "gesture_get_pinch_angle_towards", "gesture_get_pinch_angle_away",
        "gesture_get_rotate_time", "gesture_get_rotate_angle", "gesture_get_tap_count", "matrix_stack_is_empty"})
    d->Read(getter, {});
  for (int light = 0; light < 8; ++light) d->Read("draw_light_get", {double(light)});
  for (int stage = 0; stage < 8; ++stage) {
    d->Read("gpu_get_texfilter_ext", {double(stage)});
    d->Read("gpu_get_texrepeat_ext", {double(stage)});
  }
  for (int m = 0; m < 3; ++m) d->Read("matrix_get", {double(m)});
  d->Read("game_get_speed", {0});
  d->Read("game_get_speed", {1});
}

// The input tables: keys held, pressed and released, the last key and
// character, the typed text, both halves, and the key map.
void ReadInput(Digest* d) {
  uint64_t map = 1469598103934665603ull;
  for (int key = 0; key < kInputKeys; ++key) {
    const int to = Input_MapKey(key);
    map = Hash(&to, sizeof to, map);
  }
  d->lines.push_back("input: frame " + Hex(Hash(&g_InputFrame, sizeof g_InputFrame)) + ", incoming " +
                     Hex(Hash(&g_InputIncoming, sizeof g_InputIncoming)) + ", key map " + Hex(map));
  for (const char* v : {"keyboard_string", "keyboard_lastchar", "keyboard_key", "keyboard_lastkey"}) d->ReadGlobal(v);
}

// What a game does not read back, or only through a later frame: drawing,
// settings, input, high scores, files, requests and sends, the caller's
// alarms and variables.
void ReadUnread(Digest* d) {
  ReadDrawing(d);
  ReadSettings(d);
  ReadInput(d);
  for (int place = 1; place <= 10; ++place) {
    d->Read("highscore_name", {double(place)});
    d->Read("highscore_value", {double(place)});
  }
  for (int alarm = 0; alarm < 12; ++alarm) d->ReadAsSelf("alarm_get", {double(alarm)});
  d->ReadAsSelf("variable_instance_get_names", {-1});
  d->Read("variable_instance_get_names", {-5});
  int requests = 0;
  Mutex_Lock(Request_Mutex());
  for (RequestContext* r = Request_ListHead(); r != nullptr; r = r->next) ++requests;
  Mutex_Unlock(Request_Mutex());
  d->lines.push_back("requests: next id " + std::to_string(Request_PeekId()) + ", " + std::to_string(requests) +
                     " listed");
  d->lines.push_back(LoopbackDigest());
  ReadFiles(d);
}

}  // namespace

void SetDigestIds(int count) { g_digestIds = count; }

std::vector<std::string> WorldDigest() {
  g_callbacksQuiet = true;
  const bool wasSuppressed = g_Error.suppressed;
  g_Error.suppressed = true;
  Digest d;
  d.ReadGlobal("room");
  d.ReadGlobal("room_width");
  d.ReadGlobal("instance_count");
  RValue count = Real(0);
  Variable_GlobalGet("instance_count", &count);
  const int instances = int(Number(count));
  for (int i = 0; i < instances && i < kDigestInstances; ++i) {
    RValue instance = Call("instance_find", {Real(-3), Real(i)});
    for (const char* v : kInstanceVariables) d.ReadVariable(i, instance, v);
    RValue_Free(&instance);
  }
  d.Read("variable_instance_names_count", {-5});
  for (int id = 0; id < g_digestIds; ++id) {
    if (d.Exists("ds_exists", {double(id), 2})) {
      d.Read("ds_list_size", {double(id)});
      d.Read("ds_list_find_value", {double(id), 0});
    }
    if (d.Exists("ds_exists", {double(id), 1})) {
      d.Read("ds_map_size", {double(id)});
      d.Read("ds_map_find_first", {double(id)});
    }
    if (d.Exists("ds_exists", {double(id), 5})) {
      d.Read("ds_grid_width", {double(id)});
      d.Read("ds_grid_height", {double(id)});
      const double w = CallNumber("ds_grid_width", {Real(id)}), h = CallNumber("ds_grid_height", {Real(id)});
      if (w * h <= 64)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) d.Read("ds_grid_get", {double(id), double(x), double(y)});
    }
    if (d.Exists("ds_exists", {double(id), 3})) d.Read("ds_stack_size", {double(id)});
    if (d.Exists("ds_exists", {double(id), 4})) d.Read("ds_queue_size", {double(id)});
    if (d.Exists("ds_exists", {double(id), 6})) d.Read("ds_priority_size", {double(id)});
    if (d.Exists("buffer_exists", {double(id)})) {
      d.Read("buffer_get_size", {double(id)});
      d.Read("buffer_tell", {double(id)});
      const double size = CallNumber("buffer_get_size", {Real(id)});
      if (size <= 65536) d.Read("buffer_md5", {double(id), 0, size});
    }
    if (d.Exists("surface_exists", {double(id)})) {
      d.Read("surface_get_width", {double(id)});
      d.Read("surface_get_height", {double(id)});
    }
    if (d.Exists("sprite_exists", {double(id)})) {
      d.Read("sprite_get_number", {double(id)});
      d.Read("sprite_get_width", {double(id)});
      d.Read("sprite_get_height", {double(id)});
      d.Read("sprite_get_xoffset", {double(id)});
      d.Read("sprite_get_yoffset", {double(id)});
    }
    if (d.Exists("background_exists", {double(id)})) {
      d.Read("background_get_width", {double(id)});
      d.Read("background_get_height", {double(id)});
    }
    d.Read("font_exists", {double(id)});
    if (d.Exists("path_exists", {double(id)})) {
      d.Read("path_get_number", {double(id)});
      d.Read("path_get_length", {double(id)});
      d.Read("path_get_closed", {double(id)});
    }
    if (d.Exists("timeline_exists", {double(id)})) d.Read("timeline_size", {double(id)});
    if (d.Exists("object_exists", {double(id)})) d.Read("object_get_sprite", {double(id)});
    if (d.Exists("part_system_exists", {double(id)})) d.Read("part_particles_count", {double(id)});
    d.Read("part_type_exists", {double(id)});
    d.Read("camera_get_view_x", {double(id)});
    d.Read("camera_get_view_y", {double(id)});
    d.Read("camera_get_view_width", {double(id)});
    d.Read("camera_get_view_height", {double(id)});
    d.Read("vertex_get_number", {double(id)});
  }
  for (double layer : CallIds("layer_get_all")) {
    d.Read("layer_get_depth", {layer});
    d.Read("layer_get_x", {layer});
    d.Read("layer_get_y", {layer});
    d.Read("layer_get_visible", {layer});
    RValue elements = Call("layer_get_all_elements", {Real(layer)});
    RValue copy;
    RValue_Copy(&copy, &elements);
    d.lines.push_back("elements of layer " + std::to_string(int64_t(layer)) + " = " +
                      std::to_string(int64_t(CallNumber("array_length_1d", {copy}))));
    RValue_Free(&elements);
  }
  d.Read("draw_get_colour", {});
  d.Read("draw_get_alpha", {});
  d.Read("draw_get_font", {});
  d.Read("draw_get_halign", {});
  d.Read("draw_get_valign", {});
  d.Read("random_get_seed", {});
  d.Read("window_get_caption", {});
  ReadUnread(&d);
  g_Error.suppressed = wasSuppressed;
  g_callbacksQuiet = false;
  return d.lines;
}

}  // namespace sweep
