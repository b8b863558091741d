// The sweep's callback objects and its digest of the world. The callbacks go
// through the built-ins by name, as game code would; so does the digest,
// which reads back only what a game can read back.
#include "SweepCallbacks.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "BuiltinSweep.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Variable_Routines.h"
#include "ScriptObjects/JS_Runtime.h"

namespace sweep {

bool g_callbacksQuiet = false;
bool g_callbackThrew = false;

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
  g_Error.suppressed = wasSuppressed;
  g_callbacksQuiet = false;
  return d.lines;
}

}  // namespace sweep
