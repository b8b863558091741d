// The families' valid states. Each family is named by a prefix of its
// built-ins' names (the longest that matches wins) and has an "ensure" step:
// it makes its resource again when a call freed it and puts it back in the
// state the family's calls expect, going through the built-ins by name as a
// game would. The ids it gives are the first id-like arguments' values; every
// other argument gets a valid value of its kind, and id 0 (a live resource of
// every kind) where the kind is an id the family does not name.
#include "SweepFamilies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "BuiltinSweep.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Javascript/Instance.h"

namespace sweep {

std::map<std::string, ArgKinds> ReadArgKinds(const char* path) {
  std::map<std::string, ArgKinds> table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, kinds;
    ArgKinds k;
    fields >> name >> k.count >> kinds;
    if (kinds != "-") {
      std::stringstream list(kinds);
      std::string one;
      while (std::getline(list, one, ',')) k.kinds.push_back(one);
    }
    table[name] = k;
  }
  return table;
}

namespace {

CInstance* g_self = nullptr;

RValue CallRaw(const char* name, std::vector<RValue> args) {
  return CallFreeingArgs(CachedIndex(name), std::move(args), g_self, g_self);
}


double Call(const char* name, std::vector<double> args = {}) {
  std::vector<RValue> values;
  for (double x : args) values.push_back(Real(x));
  RValue r = CallRaw(name, std::move(values));
  const double n = NumberOr(r, -1);
  RValue_Free(&r);
  return n;
}

double CallText(const char* name, const char* text, std::vector<double> more = {}) {
  std::vector<RValue> values{Text(text)};
  for (double x : more) values.push_back(Real(x));
  RValue r = CallRaw(name, std::move(values));
  const double n = NumberOr(r, -1);
  RValue_Free(&r);
  return n;
}

bool Yes(const char* name, std::vector<double> args) { return Call(name, std::move(args)) > 0.5; }

// ---- The loopback listener -------------------------------------------------------------

int g_udp = -1, g_listen = -1;
int g_udpPort = 0, g_tcpPort = 0;
int g_refusingPort = 0;  // held but never listened on
std::vector<int> g_accepted;
long long g_datagrams = 0, g_datagramBytes = 0, g_streamBytes = 0, g_connections = 0;

// A socket bound to a free port of the loopback address; a stream socket
// listens when `listening`.
int BoundSocket(int type, int* port, bool listening = true) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0 || (type == SOCK_STREAM && listening && listen(fd, 64) != 0)) {
    close(fd);
    return -1;
  }
  *port = ntohs(at.sin_port);
  return fd;
}

// Takes what has come since the last look.
void Drain() {
  char buffer[65536];
  if (g_udp >= 0) {
    for (ssize_t got; (got = recv(g_udp, buffer, sizeof buffer, 0)) >= 0;) {
      ++g_datagrams;
      g_datagramBytes += got;
    }
  }
  if (g_listen >= 0) {
    for (int fd; (fd = accept4(g_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
      ++g_connections;
      g_accepted.push_back(fd);
    }
  }
  for (size_t i = 0; i < g_accepted.size();) {
    ssize_t got;
    while ((got = recv(g_accepted[i], buffer, sizeof buffer, 0)) > 0) g_streamBytes += got;
    if (got == 0) {
      close(g_accepted[i]);
      g_accepted.erase(g_accepted.begin() + long(i));
    } else {
      ++i;
    }
  }
}

// ---- The families -----------------------------------------------------------------------

// Current ids of the families' resources (-1: to make).
double g_list = -1, g_map = -1, g_grid = -1, g_stack = -1, g_queue = -1, g_priority = -1;
double g_buffer = -1, g_surface = -1, g_format = -1, g_vertexBuffer = -1;
double g_readFile = -1, g_writeFile = -1, g_binFile = -1;
double g_socket = -1, g_udpSocket = -1;
double g_system = -1, g_emitter = -1, g_type = -1;
double g_sampleBuffer = -1, g_sound = -1, g_voice = -1, g_audioEmitter = -1;
double g_camera = -1, g_layer = -1, g_spriteElement = -1, g_backElement = -1, g_tilemap = -1, g_tile = -1;
double g_instance = -1, g_gif = -1, g_mpGrid = -1, g_fixture = -1;

double List() {
  if (g_list < 0 || !Yes("ds_exists", {g_list, 2})) g_list = Call("ds_list_create");
  if (Call("ds_list_size", {g_list}) < 4)
    for (int i = 0; i < 10; ++i) Call("ds_list_add", {g_list, double(10 + i)});
  return g_list;
}

double Map() {
  if (g_map < 0 || !Yes("ds_exists", {g_map, 1})) g_map = Call("ds_map_create");
  if (Call("ds_map_size", {g_map}) < 2) {
    for (const char* key : {"a", "b", "c"}) {
      CallRaw("ds_map_add", {Real(g_map), Text(key), Real(7)});
    }
    for (int i = 0; i < 4; ++i) Call("ds_map_add", {g_map, double(i), double(100 + i)});
  }
  return g_map;
}

double Grid() {
  if (g_grid < 0 || !Yes("ds_exists", {g_grid, 5})) {
    g_grid = Call("ds_grid_create", {8, 8});
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) Call("ds_grid_set", {g_grid, double(x), double(y), double(x * 8 + y)});
  }
  if (Call("ds_grid_width", {g_grid}) < 4 || Call("ds_grid_height", {g_grid}) < 4) Call("ds_grid_resize", {g_grid, 8, 8});
  return g_grid;
}

double Filled(double* id, int kind, const char* make, const char* size, const char* add, int addArgs) {
  if (*id < 0 || !Yes("ds_exists", {*id, double(kind)})) *id = Call(make);
  if (Call(size, {*id}) < 2)
    for (int i = 0; i < 6; ++i)
      Call(add, addArgs == 2 ? std::vector<double>{*id, double(i)} : std::vector<double>{*id, double(i), double(i)});
  return *id;
}

double Buffer() {
  if (g_buffer < 0 || !Yes("buffer_exists", {g_buffer})) {
    g_buffer = Call("buffer_create", {64, 1, 1});  // growing, bytes
    for (int i = 0; i < 64; ++i) Call("buffer_write", {g_buffer, 1, double((i * 7 + 100) & 255)});
  }
  Call("buffer_seek", {g_buffer, 0, 0});
  return g_buffer;
}

double Surface() {
  if (g_surface < 0 || !Yes("surface_exists", {g_surface})) g_surface = Call("surface_create", {16, 16});
  return g_surface;
}

double BoundSurface() {
  const double s = Surface();
  if (Surface_GetTarget() != int32_t(s)) Call("surface_set_target", {s});
  return s;
}

double VertexBuffer() {
  if (g_format < 0) {
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_texcoord");
    g_format = Call("vertex_format_end");
  }
  if (g_vertexBuffer < 0) g_vertexBuffer = Call("vertex_create_buffer");
  // Begun anew (a valid vertex_end or vertex_freeze ended it).
  Call("vertex_begin", {g_vertexBuffer, g_format});
  Call("vertex_position", {g_vertexBuffer, 1, 1});
  Call("vertex_colour", {g_vertexBuffer, 0xFFFFFF, 1});
  Call("vertex_texcoord", {g_vertexBuffer, 0, 0});
  return g_vertexBuffer;
}

double OpenPrimitive() {
  if (Draw_PrimitiveCount() == 0) {
    Call("draw_primitive_begin", {2});  // a line list
    Call("draw_vertex", {1, 1});
  }
  return 0;
}

// Files are opened anew each time: a valid close closed them, and there is no
// asking whether a slot is open.
double ReadFile() {
  if (g_readFile >= 0) Call("file_text_close", {g_readFile});
  g_readFile = CallText("file_text_open_read", "t.txt");
  return g_readFile;
}
double WriteFile() {
  if (g_writeFile >= 0) Call("file_text_close", {g_writeFile});
  g_writeFile = CallText("file_text_open_append", "w.txt");
  return g_writeFile;
}
double BinFile() {
  if (g_binFile >= 0) Call("file_bin_close", {g_binFile});
  g_binFile = CallText("file_bin_open", "b.bin", {2});
  Call("file_bin_seek", {g_binFile, 0});
  return g_binFile;
}

double Ini() {
  Call("ini_close");
  CallText("ini_open", "c.ini");
  CallRaw("ini_write_real", {Text("a"), Text("a"), Real(4)});
  return 0;
}

// A stream socket made anew and not connected, for the connects: one already
// connected stays with its peer.
double FreshSocket() {
  if (g_socket >= 0) Call("network_destroy", {g_socket});
  g_socket = Call("network_create_socket", {0});
  if (g_udpSocket < 0) g_udpSocket = Call("network_create_socket", {1});
  Buffer();
  return g_socket;
}

// A stream socket connected to the listener, made anew (a valid
// network_destroy destroyed the last one).
double Socket() {
  FreshSocket();
  // The listener takes what is waiting first: with its queue full a connect
  // waits for the kernel's retries, seconds each.
  Drain();
  CallRaw("network_connect_raw", {Real(g_socket), Text("127.0.0.1"), Real(g_tcpPort)});
  return g_socket;
}

double System() {
  if (g_system < 0 || !Yes("part_system_exists", {g_system})) g_system = Call("part_system_create");
  return g_system;
}
double Type() {
  if (g_type < 0 || !Yes("part_type_exists", {g_type})) g_type = Call("part_type_create");
  return g_type;
}
double Emitter() {
  System();
  if (g_emitter < 0 || !Yes("part_emitter_exists", {g_system, g_emitter})) g_emitter = Call("part_emitter_create", {g_system});
  Call("part_emitter_region", {g_system, g_emitter, 0, 8, 0, 8, 0, 0});
  return g_emitter;
}

double Sound() {
  if (g_sampleBuffer < 0 || !Yes("buffer_exists", {g_sampleBuffer})) {
    g_sampleBuffer = Call("buffer_create", {256, 0, 1});
    for (int i = 0; i < 256; ++i) Call("buffer_write", {g_sampleBuffer, 1, double((i * 37) & 255)});
    g_sound = -1;
  }
  if (g_sound < 0) g_sound = Call("audio_create_buffer_sound", {g_sampleBuffer, 1, 8000, 0, 256, 0});
  return g_sound;
}
double Voice() {
  Sound();
  if (g_voice < 0 || !Yes("audio_is_playing", {g_voice})) g_voice = Call("audio_play_sound", {g_sound, 0, 1});
  return g_voice;
}
double AudioEmitter() {
  if (g_audioEmitter < 0 || !Yes("audio_emitter_exists", {g_audioEmitter})) g_audioEmitter = Call("audio_emitter_create");
  return g_audioEmitter;
}

double Camera() {
  if (g_camera >= 0) Call("camera_destroy", {g_camera});
  g_camera = Call("camera_create_view", {0, 0, 64, 48, 0, -1, -1, -1, 32, 32});
  return g_camera;
}

double Layer() {
  if (g_layer < 0 || !Yes("layer_exists", {g_layer})) g_layer = Call("layer_create", {50});
  return g_layer;
}
double SpriteElement() {
  Layer();
  if (g_spriteElement < 0 || !Yes("layer_sprite_exists", {g_layer, g_spriteElement}))
    g_spriteElement = Call("layer_sprite_create", {g_layer, 4, 4, 0});
  return g_spriteElement;
}
double BackElement() {
  Layer();
  if (g_backElement < 0 || !Yes("layer_background_exists", {g_layer, g_backElement}))
    g_backElement = Call("layer_background_create", {g_layer, 0});
  return g_backElement;
}
double Tilemap() {
  Layer();
  if (g_tilemap < 0 || !Yes("layer_tilemap_exists", {g_layer, g_tilemap}))
    g_tilemap = Call("layer_tilemap_create", {g_layer, 0, 0, 0, 4, 4});
  for (int x = 0; x < 4; ++x) Call("tilemap_set", {g_tilemap, 1, double(x), 1});
  return g_tilemap;
}
double Tile() {
  Layer();
  if (g_tile < 0 || !Yes("layer_tile_exists", {g_layer, g_tile})) g_tile = Call("layer_tile_create", {g_layer, 8, 8, 0, 0, 0, 8, 8});
  return g_tile;
}

// An instance's id from what a built-in gave: in script-object mode an
// instance comes back as the instance itself, not its number.
double InstanceId(RValue r) {
  double id = NumberOr(r, -1);
  if (RValue_Kind(&r) == VALUE_OBJECT) {
    const CInstance* i = Instance_Checked(reinterpret_cast<CInstance*>(r.pObj));
    id = i != nullptr ? double(i->i_id) : -1;
  }
  RValue_Free(&r);
  return id;
}

double Instance() {
  if (g_instance < 0 || !Yes("instance_exists", {g_instance})) {
    g_instance = InstanceId(CallRaw("instance_find", {Real(1), Real(0)}));  // the room's oThing
    if (g_instance < 0 || !Yes("instance_exists", {g_instance}))
      g_instance = InstanceId(CallRaw("instance_create_depth", {Real(16), Real(16), Real(0), Real(1)}));
  }
  return g_instance;
}

double Gif() {
  if (g_gif < 0) g_gif = Call("gif_open", {4, 4});
  return g_gif;
}
double MpGrid() {
  if (g_mpGrid >= 0) Call("mp_grid_destroy", {g_mpGrid});
  g_mpGrid = Call("mp_grid_create", {0, 0, 8, 8, 8, 8});
  return g_mpGrid;
}
double Fixture() {
  if (g_fixture >= 0) Call("physics_fixture_delete", {g_fixture});
  g_fixture = Call("physics_fixture_create");
  Call("physics_fixture_set_box_shape", {g_fixture, 4, 4});
  return g_fixture;
}

struct Family {
  const char* prefix;
  std::function<std::vector<double>()> ensure;
  const char* text = nullptr;  // every text argument's value ("a", a PNG image in the save area, when null)
};

std::string g_httpUrl;

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"ds_list", [] { return std::vector<double>{List(), List()}; }},
      {"ds_map", [] { return std::vector<double>{Map(), Map()}; }},
      {"ds_grid", [] { return std::vector<double>{Grid(), Grid()}; }},
      {"ds_stack", [] { return std::vector<double>{Filled(&g_stack, 3, "ds_stack_create", "ds_stack_size", "ds_stack_push", 2)}; }},
      {"ds_queue", [] { return std::vector<double>{Filled(&g_queue, 4, "ds_queue_create", "ds_queue_size", "ds_queue_enqueue", 2)}; }},
      {"ds_priority", [] { return std::vector<double>{Filled(&g_priority, 6, "ds_priority_create", "ds_priority_size", "ds_priority_add", 3)}; }},
      {"buffer_", [] { return std::vector<double>{Buffer()}; }},
      {"surface_", [] { return std::vector<double>{Surface()}; }},
      {"surface_reset_target", [] { return std::vector<double>{BoundSurface()}; }},
      {"draw_surface", [] { return std::vector<double>{Surface()}; }},
      {"vertex_", [] { return std::vector<double>{VertexBuffer(), Buffer()}; }},
      {"draw_vertex", [] { return std::vector<double>{OpenPrimitive()}; }},
      {"draw_primitive", [] { return std::vector<double>{OpenPrimitive()}; }},
      {"file_text_read", [] { return std::vector<double>{ReadFile()}; }},
      {"file_text_eo", [] { return std::vector<double>{ReadFile()}; }},
      {"file_text_close", [] { return std::vector<double>{ReadFile()}; }},
      {"file_text_write", [] { return std::vector<double>{WriteFile()}; }},
      {"file_bin_", [] { return std::vector<double>{BinFile()}; }},
      {"ini_", [] { return std::vector<double>{Ini()}; }},
      {"network_", [] { return std::vector<double>{Socket(), Buffer()}; }, "127.0.0.1"},
      {"network_connect", [] { return std::vector<double>{FreshSocket(), Buffer()}; }, "127.0.0.1"},
      {"http_", [] { return std::vector<double>{Map()}; }, "http"},
      {"part_system", [] { return std::vector<double>{System()}; }},
      {"part_particles", [] { return std::vector<double>{System(), Type()}; }},
      {"part_type", [] { return std::vector<double>{Type()}; }},
      {"part_emitter", [] { return std::vector<double>{System(), Emitter(), Type()}; }},
      {"audio_emitter", [] { return std::vector<double>{AudioEmitter(), Sound()}; }},
      {"audio_play_sound_on", [] { return std::vector<double>{AudioEmitter(), Sound()}; }},
      {"audio_play", [] { return std::vector<double>{Sound()}; }},
      {"audio_sound", [] { return std::vector<double>{Voice()}; }},
      {"audio_stop_sound", [] { return std::vector<double>{Voice()}; }},
      {"audio_pause_sound", [] { return std::vector<double>{Voice()}; }},
      {"audio_resume_sound", [] { return std::vector<double>{Voice()}; }},
      {"audio_is_", [] { return std::vector<double>{Voice()}; }},
      {"audio_free_buffer_sound", [] { return std::vector<double>{Sound()}; }},
      {"audio_create_buffer_sound", [] { Sound(); return std::vector<double>{g_sampleBuffer}; }},
      {"camera_", [] { return std::vector<double>{Camera(), Instance()}; }},
      {"view_set_camera", [] { return std::vector<double>{0, Camera()}; }},
      {"layer_", [] { return std::vector<double>{Layer(), 0}; }},
      {"layer_sprite_", [] { return std::vector<double>{SpriteElement()}; }},
      {"layer_sprite_create", [] { return std::vector<double>{Layer()}; }},
      {"layer_background_", [] { return std::vector<double>{BackElement()}; }},
      {"layer_background_create", [] { return std::vector<double>{Layer()}; }},
      {"layer_tilemap_", [] { return std::vector<double>{Tilemap()}; }},
      {"layer_tilemap_create", [] { return std::vector<double>{Layer()}; }},
      {"tilemap_", [] { return std::vector<double>{Tilemap()}; }},
      {"layer_tile_", [] { return std::vector<double>{Tile()}; }},
      {"layer_tile_create", [] { return std::vector<double>{Layer()}; }},
      {"layer_instance_", [] { return std::vector<double>{Layer(), Instance()}; }},
      {"instance_", [] { return std::vector<double>{Instance()}; }},
      {"gif_", [] { return std::vector<double>{Gif(), Surface()}; }},
      {"mp_grid_", [] { return std::vector<double>{MpGrid()}; }},
      {"physics_fixture_", [] { return std::vector<double>{Fixture(), Instance()}; }},
      {"shader_reset", [] { Call("shader_set", {0}); return std::vector<double>{}; }},
      {"matrix_stack_", [] { if (Yes("matrix_stack_is_empty", {})) Call("matrix_stack_push", {}); return std::vector<double>{}; }},
      {"gpu_pop_state", [] { Call("gpu_push_state"); return std::vector<double>{}; }},
  };
  return families;
}

const Family* FamilyOf(const char* name) {
  const Family* best = nullptr;
  size_t length = 0;
  for (const Family& f : Families()) {
    const size_t n = strlen(f.prefix);
    if (n > length && strncmp(name, f.prefix, n) == 0) {
      best = &f;
      length = n;
    }
  }
  return best;
}

RValue ValueOfKind(const std::string& kind, const Family* family) {
  if (kind == "size") return Real(4);
  if (kind == "count") return Real(2);
  if (kind == "offset" || kind == "index") return Real(1);
  if (kind == "position") return Real(3);
  if (kind == "time") return Real(2);
  if (kind == "colour") return Real(0x3366CC);
  if (kind == "flag") return Real(1);
  if (kind == "text") {
    if (family != nullptr && family->text != nullptr && strcmp(family->text, "http") == 0) return Text(g_httpUrl.c_str());
    return Text(family != nullptr && family->text != nullptr ? family->text : "a");
  }
  if (kind == "id") return Real(0);  // a live resource of every kind
  // Not 0: a conversion that threw reads as 0, and a setting a built-in
  // stored from it after the throw would look the same as the valid one.
  return Real(1);
}

// Exact rows where the kinds cannot say: where the sends go.
void Override(const char* name, std::vector<RValue>* args) {
  auto set = [&](size_t at, RValue v) {
    if (at < args->size()) {
      RValue_Free(&(*args)[at]);
      (*args)[at] = v;
    } else {
      RValue_Free(&v);
    }
  };
  if (strcmp(name, "network_send_udp") == 0 || strcmp(name, "network_send_udp_raw") == 0) {
    set(0, Real(g_udpSocket));
    set(2, Real(g_udpPort));
    set(3, Real(g_buffer));
    set(4, Real(8));
  } else if (strcmp(name, "network_send_packet") == 0 || strcmp(name, "network_send_raw") == 0) {
    set(1, Real(g_buffer));
    set(2, Real(8));
  } else if (strcmp(name, "network_connect") == 0) {
    // Its handshake waits 5 s for a peer that speaks it, and the listener
    // answers nothing during the call: a refused connection fails at once.
    set(2, Real(g_refusingPort));
  } else if (strncmp(name, "network_connect", 15) == 0) {
    set(2, Real(g_tcpPort));
  } else if (strncmp(name, "http_post_string", 16) == 0 || strcmp(name, "http_request") == 0) {
    set(1, Text(strcmp(name, "http_request") == 0 ? "POST" : "body"));
    if (strcmp(name, "http_request") == 0) {
      set(2, Real(g_map));
      set(3, Text("body"));
    }
  }
}

}  // namespace

void PrepareFamilies(CInstance* self) {
  g_self = self;
  // The save area's files: "a" a 16 x 16 PNG image (loaders of images and
  // files alike read it), a text file, a binary file.
  CallRaw("surface_save", {Real(Surface()), Text("a")});
  const double t = CallText("file_text_open_write", "t.txt");
  for (const char* line : {"12", "hello", "3.5"}) {
    CallRaw("file_text_write_string", {Real(t), Text(line)});
    Call("file_text_writeln", {t});
  }
  Call("file_text_close", {t});
  const double b = CallText("file_bin_open", "b.bin", {1});
  for (int i = 0; i < 16; ++i) Call("file_bin_write_byte", {b, double(i * 11)});
  Call("file_bin_close", {b});
  for (int i = 1; i <= 3; ++i) CallRaw("highscore_add", {Text(("player" + std::to_string(i)).c_str()), Real(i * 100)});
  Call("physics_world_create", {0.1});
  if (g_udp < 0) g_udp = BoundSocket(SOCK_DGRAM, &g_udpPort);
  if (g_listen < 0) g_listen = BoundSocket(SOCK_STREAM, &g_tcpPort);
  // Requests go to a port held but never listened on: they are refused at
  // once, so none reaches the listener later, from the requests' thread, in
  // the middle of another call's check; the requests made are counted apart.
  static int refusing = -1;
  if (refusing < 0) refusing = BoundSocket(SOCK_STREAM, &g_refusingPort, false);
  g_httpUrl = "http://127.0.0.1:" + std::to_string(g_refusingPort) + "/a";
}

std::vector<RValue> ValidArguments(const char* name, const ArgKinds* kinds, int count) {
  // Only the surface family's reset starts from a bound surface; every other
  // call starts with nothing bound (a valid surface_set_target left one).
  const Family* family = FamilyOf(name);
  if (family == nullptr || strcmp(family->prefix, "surface_reset_target") != 0)
    while (Surface_StackDepth() > 0 && Surface_ResetTarget()) {
    }
  const std::vector<double> ids = family != nullptr ? family->ensure() : std::vector<double>{};
  std::vector<RValue> args;
  size_t nextId = 0;
  for (int i = 0; i < count; ++i) {
    const std::string kind = kinds != nullptr && size_t(i) < kinds->kinds.size() ? BareKind(kinds->kinds[size_t(i)]) : "";
    const bool idLike = kind == "id" || (i == 0 && (kind == "index" || kind == "other"));
    if (idLike && nextId < ids.size()) {
      args.push_back(Real(ids[nextId++]));
    } else {
      args.push_back(kinds == nullptr || size_t(i) >= kinds->kinds.size() ? Real(0) : ValueOfKind(kind, family));
    }
  }
  Override(name, &args);
  return args;
}

std::string LoopbackDigest() {
  Drain();
  return "loopback: " + std::to_string(g_datagrams) + " datagrams (" + std::to_string(g_datagramBytes) + " bytes), " +
         std::to_string(g_connections) + " connections, " + std::to_string(g_streamBytes) + " stream bytes";
}

}  // namespace sweep
