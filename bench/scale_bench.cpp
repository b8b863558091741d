// The scaling sweep: each built-in family and each walk of the engine run the
// same work at a game-sized N and at 8N in one program, and the ratio column
// of the 8N row is its time over the N row's. A linear cost shows about 8, an
// n log n one a little more, a quadratic one about 64; past 16 is a finding.
//
// Every case is a row of the table below: a family, a name, N, and the work
// as three steps (set up untimed, run timed, tear down untimed). The work goes
// through the built-in table by name, as compiled code calls it, on a room of
// the sweep's game (bench/fixtures/scale_bench.json), so the engine walks
// behind each built-in are the ones timed.
//
//   build-rel/bench/scale_bench                       the whole sweep
//   build-rel/bench/scale_bench --benchmark_filter=ds  one family
//
// The surface rows draw on a GL context of their own, made at their first
// run in a window on the X display (Xvfb when there is no screen); without
// one they are skipped. The network rows send over loopback and drain with the
// frame step's network poll, counting the data events it raises.
#include "BenchWindow.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Services.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Game.h"
#include "Function/Function_Graphic.h"
#include "Function/Function_Math.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Tiles.h"
#include "Function/Json_Routines.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Javascript/RefArray.h"
#include "LoopbackPort.h"
#include "Networking/Network_Builtins.h"
#include "Networking/Network_Internal.h"
#include "Object/Object_Class.h"
#include "Particle/Particle_Main.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Run_Services.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Clock.h"

namespace {

// The C heap keeps what it is given back (as in ds_bench), so that a size
// that runs a single iteration does not pay page faults its partner does not.
const bool kHeap = [] {
  // Blocks below 32 MiB come from the heap instead of a mapping of their own, and free memory at
  // its top goes back to the system only past 256 MiB. As a static initialiser this takes effect
  // before main.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

// The bytes of the game file stay in memory for the whole program, because the loader is handed a
// pointer into them.
std::vector<uint8_t> g_image;
// The two objects the instance rows are made of; LoadGame fails if the game lacks either.
int32_t g_thing = -1, g_other = -1;

// Why the last case could not finish its work (empty when it did).
std::string g_failure;

// The networking events the poll raised, by kind.
int g_dataEvents = 0, g_connectResults = 0, g_connects = 0;
// The observer that Network_Poll's events reach. The counts only grow here, so whoever waits on
// one must zero it before starting the work. A connect result counts only when it succeeded, so a
// refused connection lets PollUntil run out.
void CountEvents(const NetworkEvent& e, int32_t) {
  g_dataEvents += e.type == NETWORK_EVENT_DATA ? 1 : 0;
  g_connectResults += e.type == NETWORK_EVENT_NONBLOCKING_CONNECT && e.succeeded != 0 ? 1 : 0;
  g_connects += e.type == NETWORK_EVENT_CONNECT ? 1 : 0;
}

// The audio engine on OpenAL Soft's null device, with one sound: a second of
// a 48 kHz tone.
void StartAudio() {
  static std::vector<int16_t> tone(48000, 1000);
  // The driver choice has to be in the environment before the device is opened, since OpenAL Soft
  // reads it then.
  setenv("ALSOFT_DRIVERS", "null", 1);
  g_Audio.enabled = true;
  Audio_StartDevice();
  Audio_Init(nullptr);
  auto sound = std::make_unique<CAudioSound>();
  alGenBuffers(1, &sound->alBuffer);
  // The size is in bytes: 48,000 samples of two bytes each make 96,000.
  alBufferData(sound->alBuffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
  // The sound and its name are pushed together so that the two lists stay matched by index.
  g_Audio.assets.push_back(std::move(sound));
  g_Audio.names.emplace_back("tone");
}

// Starts the engine once for all rows and remembers the result, so a failed load makes each later
// row skip at once. The services are registered before the game data is read, and the built-ins
// afterwards. RunCase calls this before any Builtin looks up its name.
bool LoadGame() {
  static bool loaded = [] {
    MemoryManager_Init();
    Timing_Init();
    Code_Init();
    Variable_BuiltIn_Init();
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    Variable_RegisterInstanceServices();
    RunState_Init();
    Frame_Reset();
    // The game has no compiled code, so the tables hold only their null ends. They are static
    // because the pointers to them must stay valid after this lambda returns.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    static CompiledCodeEntry noCode[] = {{nullptr, nullptr}};
    Code_Link_SetCompiledGame(CompiledGameInfo{nullptr, 0, 0, 0, 0, noVariables, noFunctions, noCode, nullptr});
    std::ifstream in(ZQ_SCALE_BENCH_GAME, std::ios::binary);
    g_image.assign(std::istreambuf_iterator<char>(in), {});
    if (g_image.empty() || !PreLoadGameData(g_image.data(), uint32_t(g_image.size())) ||
        !LoadGameData(g_image.data(), uint32_t(g_image.size())))
      return false;
    g_Error.headless = true;
    g_Error.dialogs = false;
    StartAudio();
    // At the exit, before the libraries' own clean-up: the sockets the network
    // rows keep, and the audio device with its mixer thread.
    std::atexit([] {
      Network_DestroyAll();
      Audio_Shutdown();
    });
    // The clear has to come before the registrations, or it would drop the names they add.
    Function_Clear();
    Game_Register();
    Math_Register();
    Resource_RegisterFirst();
    Resource_RegisterSecond();
    Tile_Register();
    Particle_RegisterFunctions();
    DS_Register();
    Json_Register();
    Buffer_Register();
    Layer_Register();
    Sound_Register();
    Graphic_Register(GraphicFamilyLinks{});
    Network_Register();
    // From here on, each network event raised by a poll passes through CountEvents, which is how
    // the network rows know that their packets arrived.
    Network_SetEventObserver(CountEvents);
    Particles_Init();
    g_thing = Object_Find("oThing");
    g_other = Object_Find("oOther");
    return g_thing >= 0 && g_other >= 0;
  }();
  return loaded;
}

// A window and GL context for the surface rows, made once.
bool GraphicsReady() {
  // Asked for only by the surface rows, so the rest of the sweep runs without a display. The
  // result is kept, a failure included.
  static bool ready = [] {
    constexpr int kSize = 256;
    BenchWindow w;
    return Bench_OpenWindow(kSize, kSize, &w) && Graphics_InitDevice(w.window, kSize, kSize, 0);
  }();
  return ready;
}

// ---- Calling built-ins by name ----------------------------------------------------------

RValue Real(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}
// The value is put in the unset state first so that RValue_SetString replaces something defined.
// The caller owns the text and must either free it or pass it to a Builtin, which frees it.
RValue Text(const char* s) {
  RValue v;
  RValue_InitUnset(&v);
  RValue_SetString(&v, s);
  return v;
}

// A built-in found once by name; a call takes its arguments and frees them.
struct Builtin {
  const char* name;
  int32_t id = -1;
  RValue operator()(std::initializer_list<RValue> args) { return Call(nullptr, args); }
  // Takes over its arguments: each is freed after the call, and the result belongs to the caller.
  // A caller that still needs a text afterwards passes an RValue_Copy of it, as char_at_each does.
  // self also serves as the other instance and is null for a call through operator().
  RValue Call(CInstance* self, std::initializer_list<RValue> args) {
    // A misspelt name stops the whole program here, so that no row can report the time of a call
    // that did nothing.
    if (id < 0 && !Function_Find(name, &id)) {
      std::fprintf(stderr, "scale_bench: no built-in %s\n", name);
      std::abort();
    }
    // A call may pass at most eight arguments, the size of these arrays. tile_add uses all eight.
    RValue values[8];
    RValue* pointers[8];
    int argc = 0;
    for (const RValue& a : args) {
      values[argc] = a;
      pointers[argc] = &values[argc];
      ++argc;
    }
    RValue result;
    RValue_InitUnset(&result);
    Function_CallBuiltin(self, self, &result, argc, id, pointers);
    for (int k = 0; k < argc; ++k) RValue_Free(&values[k]);
    return result;
  }
  // Reads the numeric field whatever kind came back, so it suits only built-ins that return a
  // number.
  double Number(std::initializer_list<RValue> args) {
    RValue r = (*this)(args);
    const double x = r.val;
    RValue_Free(&r);
    return x;
  }
};

// A text value: prefix and number.
RValue Key(const char* prefix, int k) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, k);
  return Text(text);
}

// ---- The cases --------------------------------------------------------------------------

struct Case {
  const char* family;
  const char* name;
  int n;
  std::function<void(int)> setUp;     // untimed
  std::function<void(int)> run;       // timed
  std::function<void()> tearDown;     // untimed
};

// A permutation of 0 to n - 1. The fixed seed repeats the same order in each pass, so passes can
// be compared with one another.
std::vector<int32_t> Shuffled(int n, uint32_t seed) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) v[size_t(k)] = k;
  std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

// Takes the count only to fit the setUp signature; the row's instances, layers or tiles are made
// later.
void StartRoom(int) { Game_StartRun(); }
void EndRoom() { Game_EndRun(); }
void Nothing() {}

// Scratch state passed from setUp to run and tearDown. Rows run one after another and share it, so
// each must fill or clear what it uses before reading it.
std::vector<CInstance*> g_made;
std::vector<double> g_ids;
RValue g_value;
std::string g_text;

// n instances spread over the room, each at a depth of its own when distinct.
void MakeInstances(int n, bool distinct) {
  g_made.clear();
  const std::vector<int32_t> order = Shuffled(n, 11);
  for (int k = 0; k < n; ++k)
    g_made.push_back(Command_InstanceCreateDepth(k % 2 == 0 ? g_thing : g_other, distinct ? -order[size_t(k)] : 0,
                                                 float((k * 37) % 4000), float((k * 53) % 4000)));
}

// All instances are at depth 0 here, so depth order plays no part in the rows that start this way.
void StartWithInstances(int n) {
  Game_StartRun();
  MakeInstances(n, false);
}

Builtin ds_list_create{"ds_list_create"}, ds_list_add{"ds_list_add"}, ds_list_sort{"ds_list_sort"},
    ds_list_destroy{"ds_list_destroy"}, ds_list_find_value{"ds_list_find_value"}, ds_map_create{"ds_map_create"}, ds_map_add{"ds_map_add"},
    ds_map_find_first{"ds_map_find_first"}, ds_map_find_next{"ds_map_find_next"}, ds_map_delete{"ds_map_delete"},
    ds_map_destroy{"ds_map_destroy"}, ds_grid_create{"ds_grid_create"}, ds_grid_resize{"ds_grid_resize"},
    ds_grid_sort{"ds_grid_sort"}, ds_grid_destroy{"ds_grid_destroy"}, ds_grid_set{"ds_grid_set"},
    ds_priority_create{"ds_priority_create"}, ds_priority_add{"ds_priority_add"},
    ds_priority_delete_min{"ds_priority_delete_min"}, ds_priority_destroy{"ds_priority_destroy"},
    ds_stack_create{"ds_stack_create"}, ds_stack_push{"ds_stack_push"}, ds_stack_pop{"ds_stack_pop"},
    ds_stack_destroy{"ds_stack_destroy"}, ds_queue_create{"ds_queue_create"}, ds_queue_enqueue{"ds_queue_enqueue"},
    ds_queue_dequeue{"ds_queue_dequeue"}, ds_queue_destroy{"ds_queue_destroy"}, ds_list_write{"ds_list_write"},
    ds_list_read{"ds_list_read"};
Builtin instance_find{"instance_find"}, instance_number{"instance_number"},
    instance_place{"instance_place"};
Builtin layer_create{"layer_create"}, layer_destroy{"layer_destroy"}, layer_sprite_create{"layer_sprite_create"},
    layer_sprite_destroy{"layer_sprite_destroy"};
Builtin tile_add{"tile_add"}, tile_delete{"tile_delete"}, tile_exists{"tile_exists"},
    tile_layer_delete{"tile_layer_delete"};

// Tile k of a row of tiles across the room, at one of the depths 0 .. depths - 1;
// its id goes to g_ids.
void AddTile(int k, int depths) {
  // Tiles lie one unit apart, 640 to a row, and take the depths in turn: with seven depths, tile 9
  // goes to depth 2. The returned id is appended, so g_ids lists the tiles from oldest to newest.
  g_ids.push_back(tile_add.Number(
      {Real(0), Real(0), Real(0), Real(16), Real(16), Real(k % 640), Real(k / 640), Real(k % depths)}));
}
void AddTiles(int n, int depths) {
  g_ids.clear();
  for (int k = 0; k < n; ++k) AddTile(k, depths);
}

Builtin path_add{"path_add"}, path_add_point{"path_add_point"}, path_delete_point{"path_delete_point"},
    path_delete{"path_delete"}, path_get_length{"path_get_length"}, path_set_kind{"path_set_kind"};
Builtin part_system_create{"part_system_create"}, part_type_create{"part_type_create"},
    part_type_life{"part_type_life"}, part_particles_create{"part_particles_create"},
    part_system_update{"part_system_update"}, part_system_destroy{"part_system_destroy"},
    part_type_destroy{"part_type_destroy"};
Builtin string_char_at{"string_char_at"},
    string_replace_all{"string_replace_all"}, string_repeat{"string_repeat"}, string_pos{"string_pos"},
    string_length{"string_length"};
Builtin audio_play_sound{"audio_play_sound"}, audio_play_sound_on{"audio_play_sound_on"},
    audio_emitter_create{"audio_emitter_create"}, audio_emitter_free{"audio_emitter_free"},
    audio_stop_all{"audio_stop_all"};
Builtin json_encode{"json_encode"}, json_decode{"json_decode"};
Builtin buffer_create{"buffer_create"}, buffer_write{"buffer_write"}, buffer_read{"buffer_read"},
    buffer_seek{"buffer_seek"}, buffer_delete{"buffer_delete"}, buffer_base64_encode{"buffer_base64_encode"};

Builtin surface_create{"surface_create"}, surface_set_target{"surface_set_target"},
    surface_reset_target{"surface_reset_target"}, surface_free{"surface_free"}, surface_exists{"surface_exists"},
    surface_get_width{"surface_get_width"}, draw_clear{"draw_clear"}, draw_rectangle{"draw_rectangle"};
Builtin network_create_socket{"network_create_socket"}, network_create_socket_ext{"network_create_socket_ext"},
    network_create_server{"network_create_server"}, network_connect{"network_connect"},
    network_send_packet{"network_send_packet"}, network_send_udp{"network_send_udp"},
    network_set_config{"network_set_config"};

// Handles of the one or two resources a row works on, made in its setUp and released in its
// tearDown.
double g_id = -1, g_id2 = -1;

// ---- Surfaces

std::vector<double> g_surfaces;
// Clearing the list after the frees makes a second call do nothing, so a row can call this without
// knowing whether surfaces are left over.
void FreeSurfaces() {
  for (double id : g_surfaces) surface_free({Real(id)});
  g_surfaces.clear();
}
// n 16 x 16 surfaces in g_surfaces, kept from the last run when it made as many.
void KeepSurfaces(int n) {
  // Only the number is compared, so this relies on each listed surface still existing. The only
  // place that frees them, FreeSurfaces, empties the list as well.
  if (g_surfaces.size() == size_t(n)) return;
  FreeSurfaces();
  for (int k = 0; k < n; ++k) g_surfaces.push_back(surface_create.Number({Real(16), Real(16)}));
}

// ---- Networking

// Polls as the frame step does until `done`, for at most five seconds; false
// (and g_failure says what) when it ran out.
bool PollUntil(const std::function<bool()>& done, const char* what) {
  // Timing_Now counts in microseconds, so 5 * 1000000 is five seconds.
  const int64_t limit = Timing_Now() + 5 * 1000000;
  while (!done()) {
    Network_Poll();
    if (Timing_Now() > limit) {
      // Setting g_failure is what ends the row: RunCase reads it after the pass and reports the
      // text as the error.
      g_failure = what;
      return false;
    }
  }
  return true;
}

// A 16-byte fixed buffer to send, made once.
double Payload() {
  static const double buffer = [] {
    const double id = buffer_create.Number({Real(16), Real(0), Real(1)});
    // Four writes of four bytes fill the 16-byte buffer exactly, and both network rows send those
    // 16 bytes.
    for (int k = 0; k < 4; ++k) buffer_write({Real(id), Real(5), Real(k)});
    return id;
  }();
  return buffer;
}

// Two UDP sockets on loopback ports; the receiving one has room in the
// kernel for every datagram of the 8N row before the first read.
struct UdpPair {
  double from = -1;
  int port = 0;
};
// Only the sender's id and the receiver's port are returned, since that is all a send needs. The
// receiving socket stays open in the engine's table, where Network_Poll reads it, until
// Network_DestroyAll at exit.
UdpPair MakeUdpPair() {
  UdpPair pair;
  pair.port = Bench_FreePort(SOCK_DGRAM);
  pair.from = network_create_socket_ext.Number({Real(1), Real(Bench_FreePort(SOCK_DGRAM))});
  const double to = network_create_socket_ext.Number({Real(1), Real(pair.port)});
  if (zqSocket* s = Network_SlotSocket(int32_t(to))) {
    // Asks for 4 MiB. The larger row sends 4,000 datagrams before it polls once, and UDP drops
    // what finds no room; a single lost one would leave DrainData waiting for its full five
    // seconds.
    const int bytes = 4 << 20;
    setsockopt(s->descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  return pair;
}

// A client connected (without waiting in the connect) to a framed TCP server
// of the game, the handshake done; its packets are data events of the
// server's accepted client.
double ConnectClient() {
  const int port = Bench_FreePort(SOCK_STREAM);
  network_set_config({Real(1), Real(1)});
  network_create_server({Real(0), Real(port), Real(4)});
  const double client = network_create_socket.Number({Real(0)});
  // Zeroed before the connect so that the wait below answers to this connection and not to an
  // earlier one.
  g_connects = g_connectResults = 0;
  network_connect({Real(client), Text("127.0.0.1"), Real(port)});
  // Waits for both ends: the server's connect event and the client's own successful result. With
  // only one of them seen, the other side might not be ready for packets.
  PollUntil([] { return g_connects > 0 && g_connectResults > 0; }, "the client did not connect");
  return client;
}

// Receives n data events, for at most five seconds.
void DrainData(int n) {
  // Counts from the last reset of g_dataEvents, which the network rows do in setUp. Without it,
  // events of an earlier pass would end the wait too soon.
  PollUntil([n] { return g_dataEvents >= n; }, "the poll stopped delivering packets");
}

// The ASCII text of n characters, one in 16 of them a two-byte one.
std::string MixedText(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    // These two bytes are one character in UTF-8, so byte offsets and character positions drift
    // apart: 32 characters take 34 bytes, and 2,000 take 2,125.
    if (k % 16 == 15) {
      s.push_back(char(0xC3));
      s.push_back(char(0xA9));
    } else {
      s.push_back(char('a' + k % 26));
    }
  }
  return s;
}

// Builds the table without running any of it: the lambdas only refer to the globals, so this can
// happen before the game is loaded.
std::vector<Case> Cases() {
  std::vector<Case> c;
  // ---- instances and their depths
  c.push_back({"instances", "create_one_depth", 2500, StartRoom, [](int n) { MakeInstances(n, false); }, EndRoom});
  // Does the same work as the row before but gives each instance a depth of its own, so the gap
  // between the two is the cost of keeping many depths.
  c.push_back({"instances", "create_distinct_depths", 2500, StartRoom, [](int n) { MakeInstances(n, true); },
               EndRoom});
  // Ending the room is the timed work here, so tearDown must not end it a second time.
  c.push_back({"instances", "room_end_distinct_depths", 2500,
               [](int n) {
                 Game_StartRun();
                 MakeInstances(n, true);
               },
               [](int) { Game_EndRun(); }, Nothing});
  c.push_back({"instances", "destroy_each", 2500,
               StartWithInstances,
               [](int) {
                 for (CInstance* i : g_made) Command_InstanceDestroy(i);
               },
               EndRoom});
  c.push_back({"instances", "instance_find_each", 2500,
               StartWithInstances,
               [](int n) {
                 double sum = 0;
                 // Only every second instance is a g_thing, so the valid indices stop at n / 2: 0
                 // to 1,249 for 2,500 instances.
                 for (int k = 0; k < n / 2; ++k) sum += instance_find.Number({Real(g_thing), Real(k)});
                 benchmark::DoNotOptimize(sum);
               },
               EndRoom});
  c.push_back({"instances", "instance_number_each", 2500,
               StartWithInstances,
               [](int) {
                 double sum = 0;
                 // The number of calls is fixed, so the ratio shows how one call grows with the
                 // room: about 1 if the count is stored, about 8 if the instances are walked.
                 for (int k = 0; k < 100; ++k) sum += instance_number.Number({Real(g_thing)});
                 benchmark::DoNotOptimize(sum);
               },
               EndRoom});
  c.push_back({"depths", "depth_change_step", 2500,
               StartWithInstances,
               [](int n) {
                 // A different seed from the one in MakeInstances. The shuffle is inside the timed
                 // step, but its cost is linear and so does not hide a quadratic one.
                 const std::vector<int32_t> order = Shuffled(n, 12);
                 for (int k = 0; k < n; ++k) {
                   // Each instance gets its new depth and is put on the pending list; one
                   // UpdateActiveLists then handles all n changes together, as a batch and not one
                   // by one.
                   g_made[size_t(k)]->i_depth = float(-order[size_t(k)]);
                   InstancePendingList_AddOnce(&PendingDepthChangeList, g_made[size_t(k)]);
                 }
                 UpdateActiveLists();
               },
               EndRoom});
  // ---- collisions
  c.push_back({"collisions", "instance_place_each", 2500,
               StartWithInstances,
               [](int) {
                 double sum = 0;
                 for (CInstance* i : g_made) {
                   // The call goes through Call because the built-in needs the asking instance as
                   // self. Each instance tests a spot three units right and down of its own
                   // against the g_other half of the room.
                   RValue r = instance_place.Call(i, {Real(i->i_x + 3), Real(i->i_y + 3), Real(g_other)});
                   sum += r.val;
                   RValue_Free(&r);
                 }
                 benchmark::DoNotOptimize(sum);
               },
               EndRoom});
  c.push_back({"collisions", "move_and_step", 2500,
               [](int n) {
                 Game_StartRun();
                 MakeInstances(n, false);
                 // One untimed round of positions and collisions comes first, so that work needed
                 // only once after creation falls outside the timed frames.
                 for (CInstance* i : g_made) i->SetPosition(i->i_x, i->i_y);
                 HandleCollision();
               },
               [](int) {
                 for (int frame = 0; frame < 4; ++frame) {
                   // The step alternates +1, -1, +1, -1, so each instance moves in each frame yet
                   // ends where it began, and the room does not drift apart.
                   const float dx = frame % 2 == 0 ? 1.0f : -1.0f;
                   for (CInstance* i : g_made) i->SetPosition(i->i_x + dx, i->i_y);
                   HandleCollision();
                 }
               },
               EndRoom});
  // ---- layers and elements
  c.push_back({"layers", "create_destroy_distinct_depths", 2500, StartRoom,
               [](int n) {
                 g_ids.clear();
                 // The depths run from 1000 to 999 + n, each used once and in shuffled order. The
                 // layers are then destroyed in creation order, which is just as scattered by
                 // depth.
                 for (int32_t d : Shuffled(n, 13)) g_ids.push_back(layer_create.Number({Real(1000 + d)}));
                 for (double id : g_ids) layer_destroy({Real(id)});
               },
               EndRoom});
  c.push_back({"layers", "sprite_elements_create_destroy", 2500,
               [](int) {
                 Game_StartRun();
                 // All the sprite elements go on this single layer, so the row grows the elements
                 // of one layer and not the number of layers.
                 g_id = layer_create.Number({Real(-5000)});
               },
               [](int n) {
                 g_ids.clear();
                 for (int k = 0; k < n; ++k)
                   g_ids.push_back(layer_sprite_create.Number({Real(g_id), Real(k % 400), Real(k / 400), Real(0)}));
                 for (double id : g_ids) layer_sprite_destroy({Real(id)});
               },
               EndRoom});
  c.push_back({"layers", "instance_layers_room_end", 2500,
               [](int n) {
                 Game_StartRun();
                 for (int k = 0; k < n; ++k) {
                   // Each layer is followed by an instance at its depth, so the room ends with
                   // layers and instances growing together. The values cast to void below are not
                   // needed again.
                   const double layer = layer_create.Number({Real(-k)});
                   CInstance* i = Command_InstanceCreateDepth(g_thing, -k, float(k % 400), float(k / 400));
                   (void)layer;
                   (void)i;
                 }
               },
               [](int) { Game_EndRun(); }, Nothing});
  // ---- tiles
  c.push_back({"tiles", "add_then_delete_by_id", 2000, StartRoom,
               [](int n) {
                 // Seven depths put about 286 of 2,000 tiles at each. Deleting in g_ids order
                 // takes the oldest tile first, the reverse of the next row.
                 AddTiles(n, 7);
                 for (double id : g_ids) tile_delete({Real(id)});
               },
               EndRoom});
  c.push_back({"tiles", "add_then_delete_newest_first", 2000, StartRoom,
               [](int n) {
                 AddTiles(n, 7);
                 // The index is tested and then lowered, so the body sees n - 1 down to 0 and the
                 // unsigned counter does not wrap before the loop ends.
                 for (size_t k = g_ids.size(); k-- > 0;) tile_delete({Real(g_ids[k])});
               },
               EndRoom});
  // A room that keeps n tiles, each one added going with the oldest.
  c.push_back({"tiles", "add_one_delete_oldest", 2000,
               [](int n) {
                 Game_StartRun();
                 AddTiles(n, 7);
               },
               [](int n) {
                 // Each turn appends one id and deletes the one at position k, so the room holds n
                 // + 1 tiles at most and n at the end. g_ids keeps the dead ids and grows to 2n;
                 // with n = 3, the fourth tile comes in as the first goes.
                 for (int k = 0; k < n; ++k) {
                   AddTile(k, 7);
                   tile_delete({Real(g_ids[size_t(k)])});
                 }
               },
               EndRoom});
  // Half the tiles at one depth, deleted as a layer.
  c.push_back({"tiles", "add_then_delete_layer", 2000, StartRoom,
               [](int n) {
                 AddTiles(n, 2);
                 // With two depths, the odd-numbered tiles are at depth 1, so 1,000 of 2,000 go in
                 // this one call. The others are left for the end of the room.
                 tile_layer_delete({Real(1)});
               },
               EndRoom});
  c.push_back({"tiles", "exists_each", 2000,
               [](int n) {
                 Game_StartRun();
                 AddTiles(n, 7);
               },
               [](int) {
                 double sum = 0;
                 for (double id : g_ids) sum += tile_exists.Number({Real(id)});
                 benchmark::DoNotOptimize(sum);
               },
               EndRoom});
  // ---- particles
  c.push_back({"particles", "burst_and_update", 5000,
               [](int) {
                 g_id = part_system_create.Number({});
                 g_id2 = part_type_create.Number({});
                 // Both ends of the life range are 100, far above the four updates below, so the
                 // particles do not die off during the timed step.
                 part_type_life({Real(g_id2), Real(100), Real(100)});
               },
               [](int n) {
                 part_particles_create({Real(g_id), Real(10), Real(10), Real(g_id2), Real(n)});
                 for (int k = 0; k < 4; ++k) part_system_update({Real(g_id)});
               },
               [] {
                 part_system_destroy({Real(g_id)});
                 part_type_destroy({Real(g_id2)});
               }});
  c.push_back({"particles", "many_small_bursts", 5000,
               [](int) {
                 g_id = part_system_create.Number({});
                 g_id2 = part_type_create.Number({});
                 part_type_life({Real(g_id2), Real(100), Real(100)});
               },
               [](int n) {
                 // The same n particles as the row before, but in bursts of ten: 500 calls for
                 // 5,000. There is no update, so this times adding to a system that already holds
                 // particles.
                 for (int k = 0; k < n / 10; ++k)
                   part_particles_create({Real(g_id), Real(k), Real(10), Real(g_id2), Real(10)});
               },
               [] {
                 part_system_destroy({Real(g_id)});
                 part_type_destroy({Real(g_id2)});
               }});
  // ---- paths
  c.push_back({"paths", "add_straight_then_delete_last", 2000, [](int) { g_id = path_add.Number({}); },
               [](int n) {
                 for (int k = 0; k < n; ++k) path_add_point({Real(g_id), Real(k % 300), Real(k / 300), Real(100)});
                 benchmark::DoNotOptimize(path_get_length.Number({Real(g_id)}));
                 // Points go from the last index down, so no remaining point has to move up and
                 // the indices still to be deleted stay valid.
                 for (int k = n - 1; k >= 0; --k) path_delete_point({Real(g_id), Real(k)});
               },
               [] { path_delete({Real(g_id)}); }});
  c.push_back({"paths", "add_smooth", 500,
               [](int) {
                 g_id = path_add.Number({});
                 // Changes the kind while the path is still empty, so each point added later meets
                 // a path of this kind.
                 path_set_kind({Real(g_id), Real(1)});
               },
               [](int n) {
                 for (int k = 0; k < n; ++k)
                   path_add_point({Real(g_id), Real((k * 37) % 300), Real((k * 11) % 300), Real(100)});
                 benchmark::DoNotOptimize(path_get_length.Number({Real(g_id)}));
               },
               [] { path_delete({Real(g_id)}); }});
  // ---- data structures
  c.push_back({"ds", "list_add_find", 10000, [](int) { g_id = ds_list_create.Number({}); },
               [](int n) {
                 // The adds and the reads each walk k from 0 to n - 1, so a list that searched
                 // from its start for an index would show up as quadratic.
                 for (int k = 0; k < n; ++k) ds_list_add({Real(g_id), Real(k)});
                 double sum = 0;
                 for (int k = 0; k < n; ++k) sum += ds_list_find_value.Number({Real(g_id), Real(k)});
                 benchmark::DoNotOptimize(sum);
               },
               [] { ds_list_destroy({Real(g_id)}); }});
  c.push_back({"ds", "list_sort_numbers", 10000,
               [](int n) {
                 g_id = ds_list_create.Number({});
                 // The list is built afresh for each pass, because a second sort would otherwise
                 // be given data already in order.
                 for (int32_t v : Shuffled(n, 14)) ds_list_add({Real(g_id), Real(v)});
               },
               [](int) { ds_list_sort({Real(g_id), Real(1)}); }, [] { ds_list_destroy({Real(g_id)}); }});
  c.push_back({"ds", "list_sort_mixed_kinds", 5000,
               [](int n) {
                 g_id = ds_list_create.Number({});
                 for (int32_t v : Shuffled(n, 15)) {
                   // Even numbers go in as numbers and odd ones as texts, so half the list is of
                   // each kind and the sort has to order values across kinds.
                   if (v % 2 == 0)
                     ds_list_add({Real(g_id), Real(v)});
                   else
                     ds_list_add({Real(g_id), Text(std::to_string(v).c_str())});
                 }
               },
               [](int) { ds_list_sort({Real(g_id), Real(1)}); }, [] { ds_list_destroy({Real(g_id)}); }});
  c.push_back({"ds", "list_write_read", 5000,
               [](int n) {
                 g_id = ds_list_create.Number({});
                 for (int k = 0; k < n; ++k) ds_list_add({Real(g_id), Real(k * 0.5)});
               },
               [](int) {
                 // ds_list_read is given the text and the Builtin frees it after the call, so
                 // there is no RValue_Free here. It reads back into the list that was written.
                 RValue text = ds_list_write({Real(g_id)});
                 ds_list_read({Real(g_id), text});
               },
               [] { ds_list_destroy({Real(g_id)}); }});
  c.push_back({"ds", "map_add_walk_delete", 5000, [](int) { g_id = ds_map_create.Number({}); },
               [](int n) {
                 for (int k = 0; k < n; ++k) ds_map_add({Real(g_id), Key("k", k), Real(k)});
                 int walked = 0;
                 RValue key = ds_map_find_first({Real(g_id)});
                 // The walk ends when ds_map_find_next returns something other than a text. The
                 // call frees its argument, so it is given a copy, while the original is freed
                 // before key takes the next one. After n keys, walked is n.
                 while (key.kind == VALUE_STRING) {
                   RValue copy;
                   RValue_InitUnset(&copy);
                   RValue_Copy(&copy, &key);
                   RValue next = ds_map_find_next({Real(g_id), copy});
                   RValue_Free(&key);
                   key = next;
                   ++walked;
                 }
                 RValue_Free(&key);
                 for (int k = 0; k < n; ++k) ds_map_delete({Real(g_id), Key("k", k)});
                 benchmark::DoNotOptimize(walked);
               },
               [] { ds_map_destroy({Real(g_id)}); }});
  c.push_back({"ds", "grid_sort", 2000,
               [](int n) {
                 g_id = ds_grid_create.Number({Real(4), Real(n)});
                 const std::vector<int32_t> v = Shuffled(n, 16);
                 // Only column 0 of the four is filled, and it is also the column sorted by; whole
                 // rows of four cells have to move with it.
                 for (int k = 0; k < n; ++k) ds_grid_set({Real(g_id), Real(0), Real(k), Real(v[size_t(k)])});
               },
               [](int) { ds_grid_sort({Real(g_id), Real(0), Real(1)}); }, [] { ds_grid_destroy({Real(g_id)}); }});
  c.push_back({"ds", "grid_resize_growing", 500, [](int) { g_id = ds_grid_create.Number({Real(1), Real(1)}); },
               [](int n) {
                 // The grid grows by one row a call. If each resize copied all its cells, 500 rows
                 // would cost about 501,000 cell copies and 4,000 rows about 32 million, a ratio
                 // near 64.
                 for (int k = 1; k <= n; ++k) ds_grid_resize({Real(g_id), Real(4), Real(k)});
               },
               [] { ds_grid_destroy({Real(g_id)}); }});
  c.push_back({"ds", "priority_add_delete_min", 5000, [](int) { g_id = ds_priority_create.Number({}); },
               [](int n) {
                 // Value and priority are the same number, added in shuffled order, so the minimum
                 // to delete next is not simply the oldest entry.
                 for (int32_t v : Shuffled(n, 17)) ds_priority_add({Real(g_id), Real(v), Real(v)});
                 double sum = 0;
                 for (int k = 0; k < n; ++k) sum += ds_priority_delete_min.Number({Real(g_id)});
                 benchmark::DoNotOptimize(sum);
               },
               [] { ds_priority_destroy({Real(g_id)}); }});
  c.push_back({"ds", "stack_queue_push_pop", 10000,
               [](int) {
                 g_id = ds_stack_create.Number({});
                 g_id2 = ds_queue_create.Number({});
               },
               [](int n) {
                 for (int k = 0; k < n; ++k) {
                   ds_stack_push({Real(g_id), Real(k)});
                   ds_queue_enqueue({Real(g_id2), Real(k)});
                 }
                 double sum = 0;
                 // The stack gives back the newest value and the queue the oldest, so one loop
                 // covers taking from both ends.
                 for (int k = 0; k < n; ++k) sum += ds_stack_pop.Number({Real(g_id)}) + ds_queue_dequeue.Number({Real(g_id2)});
                 benchmark::DoNotOptimize(sum);
               },
               [] {
                 ds_stack_destroy({Real(g_id)});
                 ds_queue_destroy({Real(g_id2)});
               }});
  // ---- arrays
  c.push_back({"arrays", "append_each_index", 20000, [](int) { RValue_InitUnset(&g_value); },
               [](int n) {
                 for (int k = 0; k < n; ++k) {
                   RValue x = Real(k);
                   Array_SetElement(&g_value, &x, k);
                 }
               },
               [] { RValue_Free(&g_value); }});
  c.push_back({"arrays", "fill_downwards", 20000, [](int) { RValue_InitUnset(&g_value); },
               [](int n) {
                 // The first write is at n - 1 and sets the size at once; the rest land inside the
                 // array. A size that is kept makes this row free of regrowth.
                 for (int k = n - 1; k >= 0; --k) {
                   RValue x = Real(k);
                   Array_SetElement(&g_value, &x, k);
                 }
               },
               [] { RValue_Free(&g_value); }});
  // ---- texts
  // One text value read at each position, as a loop over its characters does.
  c.push_back({"texts", "char_at_each", 2000,
               [](int n) {
                 g_text = MixedText(n);
                 g_value = Text(g_text.c_str());
               },
               [](int n) {
                 double sum = 0;
                 // Positions count from 1, so n is the last character. The text has two-byte
                 // characters, so a position cannot be turned straight into a byte offset.
                 for (int k = 1; k <= n; ++k) {
                   RValue same;
                   RValue_InitUnset(&same);
                   RValue_Copy(&same, &g_value);
                   RValue r = string_char_at({same, Real(k)});
                   sum += r.kind == VALUE_STRING ? 1 : 0;
                   RValue_Free(&r);
                 }
                 benchmark::DoNotOptimize(sum);
               },
               [] { RValue_Free(&g_value); }});
  c.push_back({"texts", "replace_all_repeat_pos", 20000, [](int n) { g_text = MixedText(n); },
               [](int n) {
                 // The replacement is longer than what it replaces, so the result cannot be
                 // written over the source in place.
                 RValue r = string_replace_all({Text(g_text.c_str()), Text("a"), Text("xy")});
                 RValue_Free(&r);
                 RValue rep = string_repeat({Text("abc"), Real(n)});
                 // The copy is taken before string_pos is called, because that call frees rep and
                 // string_length still needs the text.
                 RValue again;
                 RValue_InitUnset(&again);
                 RValue_Copy(&again, &rep);
                 // "zz" does not occur in a run of "abc", so the search has to go through the
                 // whole text: 60,000 characters when n is 20,000.
                 benchmark::DoNotOptimize(string_pos.Number({Text("zz"), rep}));
                 benchmark::DoNotOptimize(string_length.Number({again}));
               },
               Nothing});
  // ---- sounds
  c.push_back({"sounds", "play_tick_stop", 100, [](int) {},
               [](int n) {
                 // Each sound gets a different third-from-last argument only through k, and all of
                 // them play asset 0. At the larger size 800 are asked for at once.
                 for (int k = 0; k < n; ++k) audio_play_sound({Real(0), Real(k), Real(1)});
                 for (int k = 0; k < 4; ++k) Audio_Tick();
                 audio_stop_all({});
                 // One more tick after the stop keeps the engine's handling of the stopped sounds
                 // inside this pass instead of leaving it to the next.
                 Audio_Tick();
               },
               Nothing});
  c.push_back({"sounds", "emitters_play_free", 100, [](int) {},
               [](int n) {
                 g_ids.clear();
                 for (int k = 0; k < n; ++k) {
                   g_ids.push_back(audio_emitter_create.Number({}));
                   audio_play_sound_on({Real(g_ids.back()), Real(0), Real(1), Real(k)});
                 }
                 Audio_Tick();
                 // The emitters are freed just after their one-second sound was started, so sounds
                 // may still be playing on them; the tick after this deals with that state.
                 for (double e : g_ids) audio_emitter_free({Real(e)});
                 Audio_Tick();
               },
               Nothing});
  // ---- JSON
  c.push_back({"json", "encode_decode_map", 2000,
               [](int n) {
                 g_id = ds_map_create.Number({});
                 for (int k = 0; k < n; ++k)
                   ds_map_add({Real(g_id), Key("key", k), Real(k * 0.25)});
               },
               [](int) {
                 RValue text = json_encode({Real(g_id)});
                 const double decoded = json_decode.Number({text});
                 // Decoding makes a new map on each pass. It is destroyed here so that maps do not
                 // pile up, while the source map stays for tearDown. The text was already freed by
                 // the json_decode call.
                 ds_map_destroy({Real(decoded)});
               },
               [] { ds_map_destroy({Real(g_id)}); }});
  // ---- buffers
  c.push_back({"buffers", "grow_write_read_base64", 20000,
               [](int) { g_id = buffer_create.Number({Real(16), Real(1), Real(1)}); },
               [](int n) {
                 for (int k = 0; k < n; ++k) buffer_write({Real(g_id), Real(5), Real(k)});
                 // The writes leave the position at the end, so it goes back to the start before
                 // the same values are read.
                 buffer_seek({Real(g_id), Real(0), Real(0)});
                 double sum = 0;
                 for (int k = 0; k < n; ++k) sum += buffer_read.Number({Real(g_id), Real(5)});
                 // Encodes the n values of four bytes each, 80,000 bytes for 20,000 values,
                 // although the buffer was created with only 16.
                 RValue text = buffer_base64_encode({Real(g_id), Real(0), Real(4.0 * n)});
                 RValue_Free(&text);
                 benchmark::DoNotOptimize(sum);
               },
               [] { buffer_delete({Real(g_id)}); }});
  c.push_back({"buffers", "grow_write_text", 20000,
               [](int) { g_id = buffer_create.Number({Real(16), Real(1), Real(1)}); },
               [](int n) {
                 // Text makes a new value for each write and the call frees it, so that cost is
                 // part of the row.
                 for (int k = 0; k < n; ++k) buffer_write({Real(g_id), Real(11), Text("word")});
               },
               [] { buffer_delete({Real(g_id)}); }});
  // ---- surfaces
  c.push_back({"surfaces", "create_draw_free", 200, [](int) { FreeSurfaces(); },
               [](int n) {
                 for (int k = 0; k < n; ++k) {
                   g_surfaces.push_back(surface_create.Number({Real(16), Real(16)}));
                   surface_set_target({Real(g_surfaces.back())});
                   draw_clear({Real(k)});
                   draw_rectangle({Real(2), Real(2), Real(10), Real(10), Real(0)});
                   // The target is reset before the next surface is made, so no surface is still
                   // the target when FreeSurfaces deletes it.
                   surface_reset_target({});
                 }
                 FreeSurfaces();
                 glFinish();
               },
               Nothing});
  c.push_back({"surfaces", "exists_each", 1000, KeepSurfaces,
               [](int) {
                 double sum = 0;
                 // Ten passes over the ids make 10,000 calls of each built-in for 1,000 surfaces.
                 // The surfaces survive the row, so KeepSurfaces makes new ones only when the
                 // count changes.
                 for (int pass = 0; pass < 10; ++pass)
                   for (double id : g_surfaces)
                     sum += surface_exists.Number({Real(id)}) + surface_get_width.Number({Real(id)});
                 benchmark::DoNotOptimize(sum);
               },
               Nothing});
  // ---- networking queues: n packets sent, then all received
  // (Each pair of sockets is made once and kept: the rows time the queues, not the connecting.)
  c.push_back({"network", "udp_send_receive_loopback", 500, [](int) { g_dataEvents = 0; },
               [](int n) {
                 // Made at the first call, which is RunCase's untimed pass, and then shared by the
                 // N and 8N rows.
                 static const UdpPair pair = MakeUdpPair();
                 for (int k = 0; k < n; ++k)
                   network_send_udp({Real(pair.from), Text("127.0.0.1"), Real(pair.port), Real(Payload()), Real(16)});
                 DrainData(n);
               },
               Nothing});
  c.push_back({"network", "tcp_packets_queue_drain", 500, [](int) { g_dataEvents = 0; },
               [](int n) {
                 // As with the UDP pair, connecting happens in the untimed pass. If it fails,
                 // g_failure is set and the row ends with that message.
                 static const double client = ConnectClient();
                 for (int k = 0; k < n; ++k) network_send_packet({Real(client), Real(Payload()), Real(16)});
                 DrainData(n);
               },
               Nothing});
  return c;
}

std::vector<Case>& TheCases() {
  // Built at first use, which is the registration below during static initialisation. The vector
  // is not changed afterwards, so indices into it stay valid for the registered benchmarks.
  static std::vector<Case> cases = Cases();
  return cases;
}

// Skips with a message when the game or the display is not available; otherwise it does one
// untimed pass and then the timed ones, with setUp and tearDown outside the clock. Each pass
// repeats all three steps, so a row must leave the engine fit for its own next setUp.
void RunCase(benchmark::State& state, size_t index) {
  if (!LoadGame()) return state.SkipWithError("the sweep's game did not load");
  Case& c = TheCases()[index];
  if (std::string(c.family) == "surfaces" && !GraphicsReady())
    return state.SkipWithError("no X display with GLX for the surfaces");
  const int n = int(state.range(0));
  g_failure.clear();
  // Once untimed, so that the first timed pass does not fault in the heap.
  c.setUp(n);
  c.run(n);
  c.tearDown();
  for (auto _ : state) {
    state.PauseTiming();
    c.setUp(n);
    state.ResumeTiming();
    c.run(n);
    state.PauseTiming();
    c.tearDown();
    state.ResumeTiming();
    // A failed wait takes five seconds, so the row stops at the first one. A failure in the
    // untimed pass is also caught here, after one timed pass.
    if (!g_failure.empty()) break;
  }
  if (!g_failure.empty()) return state.SkipWithError(g_failure.c_str());
  state.SetItemsProcessed(state.iterations() * n);
}

const bool kRegistered = [] {
  std::vector<Case>& cases = TheCases();
  for (size_t k = 0; k < cases.size(); ++k) {
    // The library appends the argument to this name, giving for example ds/grid_sort/2000 and
    // ds/grid_sort/16000. The pairs below must be spelt the same way to match.
    const std::string name = std::string(cases[k].family) + "/" + cases[k].name;
    // k is captured by value because the lambda runs long after this loop has ended.
    benchmark::RegisterBenchmark(name.c_str(), [k](benchmark::State& s) { RunCase(s, k); })
        ->Arg(cases[k].n)
        ->Arg(cases[k].n * 8)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

// Each 8N row against its N row (the "ratio" column is the growth).
const bool kPaired = [] {
  std::vector<std::string> names;
  for (const Case& c : TheCases()) {
    const std::string name = std::string(c.family) + "/" + c.name;
    // The 8N name is pushed before the N name, so each even position holds the row to be judged
    // and the next one its reference. The loop below relies on that order when it steps by two.
    names.push_back(name + "/" + std::to_string(c.n * 8));
    names.push_back(name + "/" + std::to_string(c.n));
  }
  for (size_t k = 0; k < names.size(); k += 2) DeclareRatioPair(names[k].c_str(), names[k + 1].c_str());
  return true;
}();

}  // namespace
