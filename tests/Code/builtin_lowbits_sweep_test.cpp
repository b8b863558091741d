// Numbers cut to their low bits: every size, count, offset, index, position
// and time argument of every built-in, called with a small valid v and with
// v + 2^32 (and with -v and -v - 2^32), must not act the same for both; and
// every argument that names something (a resource, structure, element,
// device, socket, file slot, binding or entry: kind id), called with a live
// v of its kind and with v + 2^32 (and -|v| - 2^32, so all - 2^32 for the
// instance target all), must name nothing there: act as a missing id does,
// and leave v as it was.
//
// The kinds come from tests/Code/fixtures/builtin_arg_kinds.txt (made by
// tests/Code/arg_kinds.py from the function table, hand corrections in
// builtin_arg_kinds_fixes.txt); the runner gives the names and counts, and
// the first test checks that the table is in step with them.
//
// A child starts the runner on the hostile sweep's game; its room creation
// code asks for the sweep (sweep_here), and the child makes a world with a
// live resource 0 of every kind, filled so that sizes and indices show:
// a list of ten numbers, a 64-byte buffer of 0 to 63, a path of six points,
// and so on, and a live one of each kind whose ids do not start at 0 (a
// layer, its elements and the tile map, a text and a binary file slot, a
// socket, a virtual key, an audio emitter, a vertex format and buffer). It
// then forks one worker per job, each taking every n-th argument, and each
// worker forks one process per call: the call, then a digest of everything
// the game can read back (the structures' written forms, the buffer's size,
// cursor and bytes, the surface's, sprite's and background's sizes, the
// path's points, every instance's position, the camera's view, the layer
// and its elements, the particle count, whether each live resource still
// exists, what the text slot holds, the binary slot's size and position,
// whether the socket still sends) with the call's result. Every call so
// starts from the same state, and the other arguments name live resources
// (id 0 of every kind, or the live one of the kind the table gives an id).
// Each call also gets a save area of
// its own holding one file, "a" (the text every text argument is given):
// a 16 x 16 PNG image, so that built-ins that load a file show their counts
// and offsets, and no call sees what an earlier one wrote there.
//
// A number argument is judged on a pair (a, a + 2^32) when a and a + 1 give
// different answers (the argument shows): the same answer for a and
// a + 2^32 means the built-in read only the low 32 bits. An id is judged on
// v, v + 2^32 and a missing id m (2^31 - 2, which no table reaches; -m on the
// negative sign) when v and m give different answers: v + 2^32 must give m's
// answer ("nothing"); v's answer is a cut, any third one is listed as
// "other". Arguments whose small values do not show are counted, not
// judged. A kind written with a trailing "!" marks an argument read as a
// 32-bit integer on purpose (the reason is in the fixes file); its cut is
// listed, not failed. Kind "bits" (the arguments the built-in declares bit
// patterns, Code_BitArguments.cpp) is not judged: it keeps its low bits.
//
// ZQ_LOWBITS=full judges both signs of every built-in; the small form (in
// scripts/test) judges a + 2^32 of every twenty-eighth built-in that has
// such arguments. ZQ_SWEEP_JOBS sets the number of workers (default: the
// cores less two, at most six). ZQ_LOWBITS_ONLY=name runs one built-in, and
// ZQ_LOWBITS_REGISTRY=file writes the function table ("name count" lines)
// for arg_kinds.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BuiltinSweep.h"
#include "SweepFamilies.h"
#include "Code/Code_BitArguments.h"
#include "Code/Code_Main.h"
#include "Function/Function_D3D.h"
#include "Function/Function_GraphicTables.h"
#include "IO/LoadSave.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"
#include "Linux/Tessarine.h"
#include "Platform/MemoryManager.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Runner/GameData_State.h"

namespace fs = std::filesystem;

namespace {

using namespace sweep;

constexpr double kTwo32 = 4294967296.0;

// Left out of this sweep besides the built-ins every sweep leaves out.
const LeftOut kLowBitsLeftOut[] = {
    {"action_sleep", "a documented wait: it sleeps as long as it is asked"},
    {"sleep", "a documented wait: it sleeps as long as it is asked"},
};

bool LeftOutHere(const char* name) {
  if (IsLeftOut(name) || strncmp(name, "sweep_", 6) == 0) return true;
  for (const LeftOut& l : kLowBitsLeftOut)
    if (strcmp(l.name, name) == 0) return true;
  return false;
}

// ---- The table of kinds ---------------------------------------------------------------

bool OnPurpose(const std::string& kind) { return !kind.empty() && kind.back() == '!'; }
// The resource an id names ("" for resource 0 of any kind).
std::string Resource(const std::string& kind) {
  const std::string k = OnPurpose(kind) ? kind.substr(0, kind.size() - 1) : kind;
  const size_t colon = k.find(':');
  return colon == std::string::npos ? std::string() : k.substr(colon + 1);
}

// The kinds judged, with the small valid value each starts from.
double SmallValue(const std::string& kind) {
  const std::string k = BareKind(kind);
  if (k == "size") return 4;
  if (k == "count") return 2;
  if (k == "offset") return 1;
  if (k == "index") return 1;
  if (k == "position") return 3;
  if (k == "time") return 2;
  return std::nan("");
}
bool Judged(const std::string& kind) { return !std::isnan(SmallValue(kind)) || BareKind(kind) == "id"; }
bool IsId(const std::string& kind) { return BareKind(kind) == "id"; }

enum class Form { kSmall, kFull };
Form LowBitsForm() {
  const char* asked = getenv("ZQ_LOWBITS");
  return asked != nullptr && strcmp(asked, "full") == 0 ? Form::kFull : Form::kSmall;
}

// ---- Calls in the child -------------------------------------------------------------------

CInstance* g_self = nullptr;
CInstance* g_other = nullptr;

// Calls as the sweep's self and other; frees the arguments.
RValue Call(const char* name, std::vector<RValue> args) {
  return CallFreeingArgs(CachedIndex(name), std::move(args), g_self, g_other);
}

double Number(const RValue& v) { return NumberOr(v, std::nan("")); }

// Adds the text of a read-back call to the digest.
void Read(std::string* digest, const char* name, std::vector<RValue> args) {
  RValue r = Call(name, std::move(args));
  *digest += name;
  *digest += '=';
  *digest += TextOf(r);
  *digest += ';';
  RValue_Free(&r);
}

std::vector<RValue> Ids(std::initializer_list<double> xs) {
  std::vector<RValue> v;
  for (double x : xs) v.push_back(Real(x));
  return v;
}

// The world every call starts from: resource 0 of every kind, filled, and a
// live one of each kind whose ids do not start at 0 (an id kind's resource).
double g_layer = -1;
std::map<std::string, double> g_live;
// The world's text slot: each call reopens it in its own save area, where the
// digest reads back what was written through it.
double g_textSlot = -1;

// Records what a making call gave as the live resource of that kind.
double Live(const char* resource, RValue made) {
  const double id = Number(made);
  RValue_Free(&made);
  g_live[resource] = id;
  return id;
}

void MakeWorld() {
  Call("ds_list_create", {});
  for (int i = 0; i < 10; ++i) Call("ds_list_add", Ids({0, double(10 + i)}));
  Call("ds_map_create", {});
  for (int i = 0; i < 6; ++i) Call("ds_map_add", Ids({0, double(i), double(100 + i)}));
  Call("ds_grid_create", Ids({8, 8}));
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) Call("ds_grid_set", Ids({0, double(i), double(j), double(i * 8 + j)}));
  Call("ds_stack_create", {});
  Call("ds_queue_create", {});
  Call("ds_priority_create", {});
  for (int i = 0; i < 6; ++i) {
    Call("ds_stack_push", Ids({0, double(i)}));
    Call("ds_queue_enqueue", Ids({0, double(i)}));
    Call("ds_priority_add", Ids({0, double(i), double(i)}));
  }
  Call("buffer_create", Ids({64, 1, 1}));  // a growing buffer
  // Bytes unlike their offsets, so that a write of a small number shows.
  for (int i = 0; i < 64; ++i) Call("buffer_write", Ids({0, 1, double((i * 7 + 100) & 255)}));
  Call("buffer_seek", Ids({0, 0, 8}));
  Live("surface", Call("surface_create", Ids({16, 16})));
  Live("part_system", Call("part_system_create", {}));
  Live("part_type", Call("part_type_create", {}));
  Call("part_emitter_create", Ids({0}));
  Live("camera", Call("camera_create", {}));
  Call("camera_set_view_pos", Ids({0, 5, 6}));
  Call("camera_set_view_size", Ids({0, 40, 30}));
  Live("fixture", Call("physics_fixture_create", {}));
  for (int i = 0; i < 4; ++i) Call("path_add_point", Ids({0, double(40 + 8 * i), double(10 * i), 100}));
  Live("font", Call("font_add_sprite", Ids({0, 32, 1, 0})));
  Call("object_add", {});
  g_layer = Live("layer", Call("layer_create", Ids({0})));
  Call("vertex_format_begin", {});
  Call("vertex_format_add_position", {});
  Live("vertex_format", Call("vertex_format_end", {}));
  Live("vertex_buffer", Call("vertex_create_buffer", {}));
  g_textSlot = Live("text_file", Call("file_text_open_write", {Text("lowbits.txt")}));
  Call("ini_open", {Text("lowbits.ini")});
  Call("ds_list_create", {});  // list 1, for copies into
  Call("buffer_create", Ids({64, 1, 1}));
  Live("bin_file", Call("file_bin_open", {Text("lowbits.bin"), Real(2)}));
  Call("file_bin_write_byte", Ids({g_live["bin_file"], 5}));
  Live("socket", Call("network_create_socket", Ids({1})));
  Live("virtual_key", Call("virtual_key_add", Ids({0, 0, 8, 8, 65})));
  Live("audio_emitter", Call("audio_emitter_create", {}));
  g_live["all"] = -3;  // the instance target that names every instance
  // An instance of object 1 (no events), for the instance built-ins: the
  // room's own are not made before its creation code runs the sweep.
  Live("instance", Call("instance_create_depth", Ids({40, 50, 0, 1})));
  Live("background_element", Call("layer_background_create", Ids({g_layer, 0})));
  Live("sprite_element", Call("layer_sprite_create", Ids({g_layer, 4, 4, 0})));
  Live("tile_element", Call("layer_tile_create", Ids({g_layer, 4, 4, 0, 0, 0, 8, 8})));
  RValue tiles = Call("layer_get_id", {Text("Tiles")});
  Live("tilemap", Call("layer_tilemap_get_id", Ids({Number(tiles)})));
  RValue_Free(&tiles);
}

// The live resource an argument of that kind names: resource 0 unless the
// kind says which.
double LiveId(const std::string& kind) {
  auto found = g_live.find(Resource(kind));
  return found != g_live.end() ? found->second : 0.0;
}

std::string Digest(const RValue& returned) {
  std::string d = "result=" + TextOf(returned) + ";";
  // A made resource shows through its result: its sizes, read as every kind.
  const double made = Number(returned);
  if (!std::isnan(made))
    for (const char* s : {"surface_get_width", "surface_get_height", "sprite_get_width", "sprite_get_height",
                          "sprite_get_number", "background_get_width", "background_get_height", "buffer_get_size",
                          "ds_list_size", "ds_grid_width", "ds_grid_height", "path_get_number", "font_get_first",
                          "font_get_last"})
      Read(&d, s, Ids({made}));
  for (const char* w : {"ds_list_write", "ds_map_write", "ds_grid_write", "ds_stack_write", "ds_queue_write",
                        "ds_priority_write"})
    Read(&d, w, Ids({0}));
  for (const char* b : {"ds_list_size", "ds_grid_width", "ds_grid_height"}) Read(&d, b, Ids({0}));
  for (double buffer : {0.0, 1.0}) {
    RValue size = Call("buffer_get_size", Ids({buffer}));
    const double n = Number(size);
    d += "buffer size=" + TextOf(size) + ";";
    Read(&d, "buffer_tell", Ids({buffer}));
    Read(&d, "buffer_get_type", Ids({buffer}));
    Read(&d, "buffer_md5", Ids({buffer, 0, std::min(n, 4096.0)}));
  }
  for (const char* s : {"surface_get_width", "surface_get_height"}) Read(&d, s, Ids({0}));
  for (const char* s : {"sprite_get_width", "sprite_get_height", "sprite_get_number", "sprite_get_xoffset",
                        "sprite_get_yoffset", "sprite_get_bbox_left", "sprite_get_bbox_right",
                        "background_get_width", "background_get_height", "font_exists", "timeline_max_moment",
                        "timeline_size", "part_particles_count", "path_get_number", "path_get_closed",
                        "path_get_precision", "camera_get_view_x", "camera_get_view_y", "camera_get_view_width",
                        "camera_get_view_height", "ds_list_size", "ds_exists"})
    Read(&d, s, Ids({0}));
  RValue points = Call("path_get_number", Ids({0}));
  const int n = int(std::clamp(Number(points), 0.0, 64.0));
  for (int i = 0; i < n; ++i) {
    Read(&d, "path_get_point_x", Ids({0, double(i)}));
    Read(&d, "path_get_point_y", Ids({0, double(i)}));
    Read(&d, "path_get_point_speed", Ids({0, double(i)}));
  }
  // The live resources of the id kinds, and resource 0 of the game's own.
  auto live = [](const char* resource) { return g_live.count(resource) ? g_live.at(resource) : -1.0; };
  for (const char* s : {"sprite_exists", "background_exists", "path_exists", "timeline_exists", "object_get_visible",
                        "object_get_sprite", "buffer_exists", "room_get_name"})
    Read(&d, s, Ids({0}));
  Read(&d, "surface_exists", Ids({live("surface")}));
  Read(&d, "font_exists", Ids({live("font")}));
  Read(&d, "part_system_exists", Ids({live("part_system")}));
  Read(&d, "part_type_exists", Ids({live("part_type")}));
  Read(&d, "part_emitter_exists", Ids({live("part_system"), 0}));
  Read(&d, "layer_exists", Ids({g_layer}));
  Read(&d, "layer_get_visible", Ids({g_layer}));
  Read(&d, "layer_background_exists", Ids({g_layer, live("background_element")}));
  Read(&d, "layer_background_get_blend", Ids({live("background_element")}));
  Read(&d, "layer_sprite_exists", Ids({g_layer, live("sprite_element")}));
  Read(&d, "layer_sprite_get_x", Ids({live("sprite_element")}));
  Read(&d, "layer_tile_exists", Ids({g_layer, live("tile_element")}));
  Read(&d, "layer_tile_get_x", Ids({live("tile_element")}));
  Read(&d, "tilemap_get_width", Ids({live("tilemap")}));
  Read(&d, "tilemap_get", Ids({live("tilemap"), 0, 0}));
  Read(&d, "vertex_get_number", Ids({live("vertex_buffer")}));
  Read(&d, "audio_emitter_exists", Ids({live("audio_emitter")}));
  Read(&d, "audio_emitter_get_gain", Ids({live("audio_emitter")}));
  Read(&d, "file_bin_position", Ids({live("bin_file")}));
  Read(&d, "file_bin_size", Ids({live("bin_file")}));
  Read(&d, "keyboard_get_map", Ids({0}));
  // The world's instance (the room's own are not counted while its creation
  // code runs): whether it is there, where, and a variable a call may set.
  Read(&d, "instance_exists", Ids({live("instance")}));
  Read(&d, "instance_number", Ids({-3}));
  for (const char* field : {"x", "y", "depth", "a"})
    Read(&d, "variable_instance_get", {Real(live("instance")), Text(field)});
  Read(&d, "network_send_udp", {Real(live("socket")), Text("127.0.0.1"), Real(9), Real(1), Real(1)});
  // The text slot's writes, with a mark that a closed slot does not take.
  Call("file_text_write_string", {Real(g_textSlot), Text("|")});
  Call("file_text_close", Ids({g_textSlot}));
  RValue text = Call("file_text_open_read", {Text("lowbits.txt")});
  Read(&d, "file_text_read_string", Ids({Number(text)}));
  RValue_Free(&text);
  Read(&d, "layer_get_x", Ids({g_layer}));
  Read(&d, "layer_get_y", Ids({g_layer}));
  Read(&d, "layer_get_depth", Ids({g_layer}));
  RValue count = Call("instance_count", {});
  const int instances = int(std::clamp(Number(count), 0.0, 64.0));
  d += "instances=" + TextOf(count) + ";";
  for (int i = 0; i < instances; ++i) {
    RValue id = Call("instance_find", Ids({-3, double(i)}));
    for (const char* field : {"x", "y", "depth", "image_index", "image_xscale", "path_position", "speed"})
      Read(&d, "variable_instance_get", {Real(Number(id)), Text(field)});
  }
  return d;
}

uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// One call from the world as it stands, in a process of its own: the digest's
// hash and the start of the result's text, or "no answer" (a crash, or no
// answer within the limit).
struct Answer {
  bool answered = false;
  uint64_t hash = 0;
  std::string result;
  bool operator==(const Answer& o) const { return answered && o.answered && hash == o.hash; }
};

// The save area's one file, copied into each call's own area, and the
// folder those areas are made in.
std::string g_saveFile;
std::string g_callHomes;

// In the call's process: a fresh save area under a home of its own, holding
// only the file "a".
void OwnSaveArea() {
  const std::string home = g_callHomes + "/" + std::to_string(getpid());
  setenv("HOME", home.c_str(), 1);
  SaveArea_SetGameName(g_Header.gameName);  // the save prefix is built again from HOME
  std::error_code ignored;
  fs::copy_file(g_saveFile, std::string(GetSavePrePend()) + "a", ignored);
}

Answer CallApart(int32_t index, const std::vector<RValue>& args) {
  Answer a;
  int fds[2];
  if (pipe(fds) != 0) return a;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    alarm(2);
    OwnSaveArea();
    // The world's text slot, open again in this call's own area (its number
    // stays: it is the lowest free one).
    Call("file_text_close", Ids({g_textSlot}));
    RValue reopened = Call("file_text_open_write", {Text("lowbits.txt")});
    RValue_Free(&reopened);
    std::vector<RValue> copy(args.size());
    std::vector<RValue*> pointers;
    for (size_t i = 0; i < args.size(); ++i) {
      RValue_Copy(&copy[i], &args[i]);
      pointers.push_back(&copy[i]);
    }
    pointers.push_back(nullptr);
    RValue result = Real(0);
    Function_CallBuiltin(g_self, g_other, &result, int(args.size()), index, pointers.data());
    ClearAfterCall();
    const std::string digest = Digest(result);
    char line[256];
    const std::string text = TextOf(result).substr(0, 80);
    const int n = snprintf(line, sizeof line, "%016llx %s", static_cast<unsigned long long>(Hash(digest)), text.c_str());
    if (write(fds[1], line, size_t(std::min(n, int(sizeof line) - 1))) < 0) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return a;
  }
  std::string got;
  char buffer[512];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, 3000);
    if (ready == 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t r = read(fds[0], buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, size_t(r));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ignored;
  fs::remove_all(g_callHomes + "/" + std::to_string(pid), ignored);
  if (got.size() < 16 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return a;
  a.answered = true;
  a.hash = strtoull(got.substr(0, 16).c_str(), nullptr, 16);
  a.result = got.size() > 17 ? got.substr(17) : "";
  return a;
}

// ---- The child's run --------------------------------------------------------------------

std::map<std::string, ArgKinds> g_kinds;
int g_workers = 1;
Form g_form = Form::kSmall;
const char* g_only = nullptr;
bool g_counting = false;  // the child only lists the function table

// The arguments found cut (built-in, argument counted from 0), judged by the
// regression test in every build: on v + 2^32, and on -v - 2^32 where small
// negative values show (`negative`). Elsewhere -v and -v - 1 act alike, so
// that sign can never be judged there.
struct Case {
  const char* name;
  size_t at;
  bool negative = false;
};
const Case kFoundCut[] = {
    {"ds_list_find_value", 1}, {"ds_list_insert", 1}, {"ds_list_replace", 1}, {"ds_list_delete", 1},
    {"ds_list_set", 1}, {"ds_list_set_pre", 1}, {"ds_list_set_post", 1}, {"ds_list_mark_as_list", 1},
    {"ds_list_mark_as_map", 1}, {"ds_grid_create", 0}, {"ds_grid_create", 1}, {"ds_grid_resize", 1},
    {"ds_grid_resize", 2}, {"ds_grid_get", 1}, {"ds_grid_get", 2}, {"ds_grid_set", 1}, {"ds_grid_set_pre", 2},
    {"ds_grid_set_post", 1}, {"ds_grid_add", 2}, {"ds_grid_set_region", 3}, {"ds_grid_add_region", 4},
    {"ds_grid_get_sum", 1}, {"ds_grid_get_max", 4}, {"ds_grid_get_mean", 3}, {"ds_grid_set_grid_region", 2},
    {"ds_grid_add_grid_region", 3}, {"ds_grid_multiply_grid_region", 6}, {"string_copy", 1},
    {"string_char_at", 1}, {"string_ord_at", 1}, {"string_set_byte_at", 1}, {"string_delete", 1},
    {"string_insert", 2}, {"string_repeat", 1}, {"string_format", 1}, {"chr", 0, true}, {"path_set_precision", 1},
    {"path_insert_point", 1}, {"path_change_point", 1}, {"path_delete_point", 1}, {"path_get_point_x", 1},
    {"part_particles_create", 4}, {"part_particles_create_colour", 5}, {"part_emitter_burst", 3},
    {"view_get_camera", 0}, {"room_get_camera", 1}, {"surface_create", 0}, {"surface_create", 1},
    {"surface_create_special", 0}, {"surface_resize", 2}, {"sprite_set_offset", 1, true}, {"sprite_set_offset", 2, true},
    {"buffer_load_ext", 2}, {"action_replace_sprite", 2}, {"sprite_add", 1}, {"sprite_replace", 2},
    {"sprite_replace", 5, true}, {"sprite_replace", 6, true}, {"sprite_create_from_surface", 3},
    {"sprite_create_from_surface", 4},
    // Ids once found naming resource v at v + 2^32: a structure, a resource,
    // a buffer, a particle system, type and emitter, an instance target, a
    // file slot, a socket, a key.
    {"ds_map_destroy", 0}, {"ds_list_add", 0}, {"sprite_set_offset", 0}, {"sprite_delete", 0},
    {"path_add_point", 0}, {"path_delete", 0}, {"timeline_delete", 0}, {"font_delete", 0}, {"room_get_name", 0},
    {"buffer_seek", 0}, {"buffer_resize", 0}, {"buffer_delete", 0}, {"game_save_buffer", 0},
    {"part_particles_create", 0}, {"part_system_destroy", 0}, {"part_type_destroy", 0},
    {"part_emitter_destroy", 1}, {"instance_exists", 0}, {"instance_number", 0}, {"instance_destroy", 0, true},
    {"file_text_write_string", 0}, {"file_text_close", 0}, {"file_bin_write_byte", 0}, {"file_bin_position", 0},
    {"file_bin_close", 0}, {"network_send_udp", 0}, {"network_destroy", 0}, {"keyboard_set_map", 0},
};
bool g_cases = false;  // only the arguments of kFoundCut

const Case* FindCase(const char* name, size_t at) {
  for (const Case& c : kFoundCut)
    if (strcmp(c.name, name) == 0 && c.at == at) return &c;
  return nullptr;
}
bool HasCase(const char* name) {
  for (const Case& c : kFoundCut)
    if (strcmp(c.name, name) == 0) return true;
  return false;
}

void Say(const std::string& line) {
  const std::string whole = "\n" + line + "\n";
  if (write(1, whole.data(), whole.size()) < 0) _exit(4);
}

RValue Plain(const std::string& kind) {
  const std::string k = BareKind(kind);
  if (Judged(k)) return Real(SmallValue(k));
  if (k == "text") return Text("a");
  if (k == "colour") return Real(0xFF8040);
  if (k == "flag") return Real(Resource(kind) == "0" ? 0 : 1);  // "flag:0": false, where true changes nothing
  if (k == "id") return Real(LiveId(kind));
  return Real(1);
}

int g_calls = 0;  // calls made by this worker's judgements

// Judges one argument on one sign: the verdict and, for a cut, the answers.
// An argument expected to read whole is called with a + 2^32 before a + 1:
// when that acts unlike a, the argument is not cut, and a + 1 is not needed.
std::string Judge(int32_t index, const ArgKinds& k, size_t at, double a, double step, bool expectWhole) {
  auto with = [&](double x) {
    ++g_calls;
    std::vector<RValue> args;
    for (size_t i = 0; i < k.kinds.size(); ++i) args.push_back(i == at ? Real(x) : Plain(k.kinds[i]));
    Answer answer = CallApart(index, args);
    for (RValue& v : args) RValue_Free(&v);
    return answer;
  };
  const Answer small = with(a);
  if (!small.answered) return "unanswered";
  Answer far;
  if (expectWhole) {
    far = with(a + step * kTwo32);
    if (!far.answered) return "unanswered";
    if (!(far == small)) return "whole";
  }
  const Answer next = with(a + step);
  if (!next.answered) return "unanswered";
  if (small == next) return "unseen";
  if (!expectWhole) far = with(a + step * kTwo32);
  if (!far.answered) return "unanswered";
  if (far == small) return "cut " + small.result + " | " + far.result;
  return "whole";
}

// One argument to judge: the built-in's place in the function table and the
// argument's place.
struct Item {
  int32_t index;
  size_t at;
};

// Judges one id argument on one sign: v, its far twin and a missing id m.
// "nothing" when the far one acts as m does (the built-in's answer for a
// missing resource, v untouched), "cut" when it acts as v does, "other" when
// it acts as neither, "unseen" when v and m act alike.
std::string JudgeId(int32_t index, const ArgKinds& k, size_t at, double v, double far, double missing) {
  auto with = [&](double x) {
    ++g_calls;
    std::vector<RValue> args;
    for (size_t i = 0; i < k.kinds.size(); ++i) args.push_back(i == at ? Real(x) : Plain(k.kinds[i]));
    Answer answer = CallApart(index, args);
    for (RValue& a : args) RValue_Free(&a);
    return answer;
  };
  const Answer small = with(v);
  if (!small.answered) return "unanswered";
  const Answer farAnswer = with(far);
  if (!farAnswer.answered) return "unanswered";
  const Answer none = with(missing);
  if (!none.answered) return "unanswered";
  if (small == none) return "unseen";
  if (farAnswer == small) return "cut " + small.result + " | " + farAnswer.result;
  if (farAnswer == none) return "nothing";
  return "other " + farAnswer.result + " | " + none.result;
}

constexpr double kMissingId = 2147483646.0;

// A cut, or an id that acts as neither v nor a missing one, is judged again
// before it is reported: with six workers on a busy machine a few answers in
// ten thousand differ from one run of the call to the next (those arguments
// judged alone give one answer), and a real cut gives the same answers every
// time.
bool Confirm(const std::string& verdict) { return verdict.rfind("cut", 0) == 0 || verdict.rfind("other", 0) == 0; }

void JudgeItem(const Item& item, const ArgKinds& k) {
  const char* name = Function_Entry(item.index)->name;
  if (IsId(k.kinds[item.at])) {
    const double v = LiveId(k.kinds[item.at]);
    const std::string head =
        "@@lowbits arg@@ " + std::string(name) + " " + std::to_string(item.at) + " " + k.kinds[item.at];
    auto judge = [&](const char* sign, double far, double missing) {
      g_calls = 0;
      std::string verdict = JudgeId(item.index, k, item.at, v, far, missing);
      if (Confirm(verdict)) verdict = JudgeId(item.index, k, item.at, v, far, missing);
      Say(head + " " + sign + " " + std::to_string(g_calls) + " " + verdict);
    };
    const Case* c = g_cases ? FindCase(name, item.at) : nullptr;
    judge("+", v + kTwo32, kMissingId);
    if (g_form == Form::kFull || (c != nullptr && c->negative)) judge("-", -std::fabs(v) - kTwo32, -kMissingId);
    return;
  }
  const double v = SmallValue(k.kinds[item.at]);
  const std::string head = "@@lowbits arg@@ " + std::string(name) + " " + std::to_string(item.at) + " " + k.kinds[item.at];
  const Case* c = g_cases ? FindCase(name, item.at) : nullptr;
  // Each line: the sign, the calls made and the verdict.
  auto judge = [&](const char* sign, double a, double step) {
    g_calls = 0;
    std::string verdict = Judge(item.index, k, item.at, a, step, c != nullptr);
    if (Confirm(verdict)) verdict = Judge(item.index, k, item.at, a, step, c != nullptr);
    Say(head + " " + sign + " " + std::to_string(g_calls) + " " + verdict);
  };
  judge("+", v, 1);
  if (g_form == Form::kFull || (c != nullptr && c->negative)) judge("-", -v, -1);
}

void RunSweepHere() {
  g_Error.suppressed = true;
  g_Error.dialogs = false;
  MakeWorld();
  // The file that each call's save area starts with.
  Call("surface_save", {Real(0), Text("a")});
  g_saveFile = std::string(GetSavePrePend()) + "a";
  g_callHomes = (fs::current_path() / "calls").string();
  std::error_code error;
  fs::create_directories(g_callHomes, error);
  const uintmax_t bytes = fs::file_size(g_saveFile, error);
  Say("@@lowbits file@@ " + std::to_string(error ? 0 : bytes));
  std::vector<Item> items;
  std::vector<const ArgKinds*> kinds;
  int judgedBuiltins = 0;
  for (int32_t i = 0; i < Function_Count(); ++i) {
    const BuiltinFunction* entry = Function_Entry(i);
    if (entry->handler == nullptr || LeftOutHere(entry->name)) continue;
    if (g_only != nullptr && strcmp(g_only, entry->name) != 0) continue;
    if (g_cases && !HasCase(entry->name)) continue;
    auto found = g_kinds.find(entry->name);
    if (found == g_kinds.end() || found->second.count != entry->argCount) continue;
    const ArgKinds& k = found->second;
    if (std::none_of(k.kinds.begin(), k.kinds.end(), Judged)) continue;
    ++judgedBuiltins;
    if (g_form == Form::kSmall && g_only == nullptr && !g_cases && judgedBuiltins % 28 != 1) continue;
    Say("@@lowbits builtin@@ " + std::string(entry->name));
    for (size_t at = 0; at < k.kinds.size(); ++at) {
      if (!Judged(k.kinds[at]) || (g_cases && FindCase(entry->name, at) == nullptr)) continue;
      items.push_back({i, at});
      kinds.push_back(&k);
    }
  }
  // Workers forked from the one world, each taking every n-th argument.
  std::vector<pid_t> workers;
  for (int w = 0; w < g_workers; ++w) {
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
      for (size_t n = size_t(w); n < items.size(); n += size_t(g_workers)) JudgeItem(items[n], *kinds[n]);
      _exit(0);
    }
    if (pid > 0) workers.push_back(pid);
  }
  bool allEnded = workers.size() == size_t(g_workers);
  for (const pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    allEnded = allEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (allEnded) Say("@@lowbits end@@");
  _exit(0);
}

void LowBitsHere(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
  if (int(args[0].val) != 0) return;
  static bool running = false;
  if (running) return;
  running = true;
  g_self = self;
  g_other = other;
  if (g_counting) {
    for (int32_t i = 0; i < Function_Count(); ++i) {
      const BuiltinFunction* e = Function_Entry(i);
      if (e->handler != nullptr)
        Say("@@lowbits entry@@ " + std::string(e->name) + " " + std::to_string(e->argCount) + " " +
            std::to_string(e->bitArgs));
    }
    _exit(0);
  }
  RunSweepHere();
}

// Starts the runner on the sweep's game in a folder of its own; `counting`
// only lists the function table.
void LowBitsChild(const std::string& folder, bool counting) {
  fs::create_directories(folder + "/home");
  fs::current_path(folder);
  setenv("HOME", (fs::current_path() / "home").c_str(), 1);
  fs::create_directories("assets");
  fs::copy_file(ZQ_HOSTILE_SWEEP_GAME, "assets/game.unx", fs::copy_options::overwrite_existing);
  ParseCommandLine("-noerrors -game game.unx");
  if (!EarlyInit()) _exit(3);
  Function_AddForAnySelf("sweep_here", LowBitsHere, 1);
  g_counting = counting;
  if (!StartRunner()) _exit(3);
  Runner_ShowSplash();
  Runner_MainLoop();
  _exit(6);
}

// ---- The parent ------------------------------------------------------------------------

struct Registered {
  std::string name;
  int32_t count;
  uint32_t bits = 0;  // the arguments it reads as 32-bit patterns
};

std::vector<Registered> ListFunctionTable() {
  std::vector<Registered> table;
  RunChildProcess([] { LowBitsChild("table", true); },
                  [&](const std::string& line) {
                    static const std::string mark = "@@lowbits entry@@ ";
                    if (line.rfind(mark, 0) != 0) {
                      if (getenv("ZQ_LOWBITS_VERBOSE") != nullptr) fprintf(stderr, "%s\n", line.c_str());
                      return;
                    }
                    std::istringstream f(line.substr(mark.size()));
                    Registered r;
                    f >> r.name >> r.count >> r.bits;
                    table.push_back(r);
                  },
                  [] { return 120; });
  return table;
}

bool IsSkippedName(const std::string& name) { return LeftOutHere(name.c_str()); }

using BuiltinLowBitsSweepTest = SweepFolderTest;

// The table of kinds names every registered built-in with its count.
TEST_F(BuiltinLowBitsSweepTest, KindsTableFollowsTheFunctionTable) {
  const std::vector<Registered> table = ListFunctionTable();
  ASSERT_GT(table.size(), 1000u) << "the runner registered few built-ins";
  if (const char* out = getenv("ZQ_LOWBITS_REGISTRY")) {
    std::ofstream f(out);
    for (const Registered& r : table) f << r.name << " " << r.count << " " << r.bits << "\n";
  }
  const auto kinds = ReadArgKinds(ZQ_ARG_KINDS_FILE);
  size_t arguments = 0, known = 0, judged = 0, onPurpose = 0, stale = 0, bitsOff = 0;
  std::map<std::string, size_t> perKind;
  for (const Registered& r : table) {
    auto k = kinds.find(r.name);
    if (IsSkippedName(r.name)) continue;
    if (k == kinds.end() || k->second.count != r.count ||
        (r.count > 0 && int32_t(k->second.kinds.size()) != r.count)) {
      if (++stale <= 20) ADD_FAILURE() << r.name << " (" << r.count << " arguments) is not in the table as registered";
      continue;
    }
    for (size_t n = 0; n < k->second.kinds.size(); ++n) {
      // The table's bit patterns are the function table's: the kind follows
      // Code_BitArguments.cpp through the registry.
      if ((n < 32 && (r.bits >> n & 1u) != 0) != (BareKind(k->second.kinds[n]) == "bits") && ++bitsOff <= 20)
        ADD_FAILURE() << r.name << " argument " << n + 1 << " is "
                      << (BareKind(k->second.kinds[n]) == "bits" ? "" : "not ") << "of kind bits in the table";
      const std::string& kind = k->second.kinds[n];
      ++arguments;
      ++perKind[BareKind(kind)];
      if (BareKind(kind) != "other") ++known;
      if (Judged(kind)) ++judged;
      if (OnPurpose(kind)) ++onPurpose;
    }
  }
  EXPECT_EQ(0u, stale) << "remake the table: ZQ_LOWBITS_REGISTRY=/tmp/r.txt, then tests/Code/arg_kinds.py";
  EXPECT_EQ(0u, bitsOff) << "remake the table: ZQ_LOWBITS_REGISTRY=/tmp/r.txt, then tests/Code/arg_kinds.py";
  printf("kinds table: %zu built-ins, %zu arguments, %zu of a kind other than \"other\" (%.0f%%), %zu judged, %zu "
         "read as 32 bits on purpose\n",
         table.size(), arguments, known, arguments ? 100.0 * double(known) / double(arguments) : 0.0, judged,
         onPurpose);
  for (const auto& [kind, n] : perKind) printf("  %-9s %zu\n", kind.c_str(), n);
}

// Every name of the table of bit patterns is a built-in that the runner
// registers (for the sweep's game, or for older-format games only: the d3d_
// block), once, with the mask it registers; every argument the table declares
// is one the built-in takes.
TEST_F(BuiltinLowBitsSweepTest, BitArgumentsNameRegisteredBuiltins) {
  std::map<std::string, Registered> registered;
  for (const Registered& r : ListFunctionTable()) registered.emplace(r.name, r);
  ASSERT_GT(registered.size(), 1000u) << "the runner registered few built-ins";
  for (const GraphicEntry& e : D3D_OlderBlock())
    registered.emplace(e.name, Registered{e.name, e.argCount, Function_BitArguments(e.name)});
  std::set<std::string> seen;
  size_t arguments = 0;
  for (const BitArguments& b : Function_BitArgumentsTable()) {
    EXPECT_TRUE(seen.insert(b.name).second) << b.name << " is in the table twice";
    EXPECT_NE(0u, b.mask) << b.name;
    auto found = registered.find(b.name);
    if (found == registered.end()) {
      ADD_FAILURE() << b.name << " is no registered built-in";
      continue;
    }
    EXPECT_EQ(b.mask, found->second.bits) << b.name << " is registered without its bit patterns";
    for (int n = 0; n < 32; ++n) {
      if ((b.mask >> n & 1u) == 0) continue;
      ++arguments;
      if (found->second.count >= 0 && n >= found->second.count)
        ADD_FAILURE() << b.name << " takes " << found->second.count << " arguments, not an argument " << n + 1;
    }
  }
  printf("bit patterns: %zu built-ins, %zu arguments\n", seen.size(), arguments);
}

struct SweepResult {
  std::vector<std::string> cuts, onPurpose, others;
  std::map<std::string, int> verdicts;
  int builtins = 0, calls = 0;
};

// One child makes the world and judges every argument asked for, with its
// workers; the parent gathers the verdicts.
SweepResult RunSweep() {
  SweepResult out;
  g_kinds = ReadArgKinds(ZQ_ARG_KINDS_FILE);
  int jobs = std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 6);
  if (const char* asked = getenv("ZQ_SWEEP_JOBS")) jobs = std::clamp(atoi(asked), 1, 64);
  bool ended = false;
  uintmax_t fileBytes = 0;
  RunChildProcess(
      [&] {
        g_workers = jobs;
        LowBitsChild("sweep", false);
      },
      [&](const std::string& line) {
        if (line.rfind("@@lowbits builtin@@", 0) == 0) ++out.builtins;
        if (line == "@@lowbits end@@") ended = true;
        static const std::string file = "@@lowbits file@@ ";
        if (line.rfind(file, 0) == 0) fileBytes = std::stoull(line.substr(file.size()));
        static const std::string arg = "@@lowbits arg@@ ";
        if (line.rfind(arg, 0) != 0) return;
        std::istringstream f(line.substr(arg.size()));
        std::string name, at, kind, sign, verdict;
        int calls = 0;
        f >> name >> at >> kind >> sign >> calls >> verdict;
        ++out.verdicts[verdict];
        out.calls += calls;
        if (verdict == "unanswered")
          out.others.push_back(name + " argument " + std::to_string(std::stoi(at) + 1) + " (" + kind + "), " +
                               (sign == "+" ? "+" : "-") + ": a call gave no answer (a crash or past the limit)");
        if (verdict != "cut" && verdict != "other") return;
        std::string rest;
        std::getline(f, rest);
        if (verdict == "other") {
          out.others.push_back(name + " argument " + std::to_string(std::stoi(at) + 1) + " (" + kind + "), " +
                               (sign == "+" ? "v + 2^32" : "-v - 2^32") + " acts as neither v nor a missing id:" +
                               rest);
          return;
        }
        const std::string what = name + " argument " + std::to_string(std::stoi(at) + 1) + " (" + BareKind(kind) +
                                 "), " + (sign == "+" ? "v + 2^32" : "-v - 2^32") + " acts as " +
                                 (sign == "+" ? "v" : "-v") + ":" + rest;
        (OnPurpose(kind) ? out.onPurpose : out.cuts).push_back(what);
      },
      [] { return 300; });
  EXPECT_TRUE(ended) << "the sweep or one of its workers did not get to its end";
  EXPECT_GT(fileBytes, 0u) << "the image file the calls' save areas start with was not made";
  return out;
}

TEST_F(BuiltinLowBitsSweepTest, NoArgumentIsCutToItsLowBits) {
  g_form = LowBitsForm();
  g_only = getenv("ZQ_LOWBITS_ONLY");
  const auto start = std::chrono::steady_clock::now();
  const SweepResult r = RunSweep();
  const auto& [cuts, onPurpose, others, verdicts, builtins, calls] = r;
  printf("low-bits sweep (%s form): %d built-ins, %d calls\n", g_form == Form::kFull ? "full" : "small", builtins,
         calls);
  for (const auto& [verdict, n] : verdicts) printf("  %-10s %d\n", verdict.c_str(), n);
  for (const std::string& c : onPurpose) printf("  read as 32 bits on purpose: %s\n", c.c_str());
  for (const std::string& c : others) printf("  %s\n", c.c_str());
  printf("  %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (const std::string& c : cuts) ADD_FAILURE() << c;
  EXPECT_GT(builtins, g_only != nullptr ? 0 : 20);
}

// Every argument once found cut, both signs, in every build: each must
// read whole (a + 2^32 acts unlike a) or at least show nothing the same; an
// id must name nothing at v + 2^32.
TEST_F(BuiltinLowBitsSweepTest, ArgumentsOnceCutReadWhole) {
  g_cases = true;
  g_only = nullptr;
  const SweepResult r = RunSweep();
  g_cases = false;
  for (const std::string& c : r.cuts) ADD_FAILURE() << c;
  EXPECT_GE(r.verdicts.count("whole") ? r.verdicts.at("whole") : 0, 40) << "the cases no longer show their arguments";
  EXPECT_GE(r.verdicts.count("nothing") ? r.verdicts.at("nothing") : 0, 20) << "the ids no longer show";
}

}  // namespace
