// The frame profiler (see Debug_Profiler.h).
#include "Debug/Debug_Profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Base/Console.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "IO/LoadSave.h"
#include "Runner/GameData_State.h"
#include "Support/Clock.h"

// Builds a call tree of timed marks for the running game and hands it out as a debugger reply or a
// text report. Profiler_BeginFrame sets g_ProfilerActive when capture is on and not suspended.
// Pushes and pops then move a current node through the tree, adding calls and time.
// Profiler_EndFrame folds the frame into the totals and, depending on the mode chosen in
// Profiler_Init, appends a per-frame record or writes the report at intervals. Profiler_SendData
// empties the tree after sending it, whereas a report leaves it accumulating.
bool g_ProfilerActive = false;

namespace {

constexpr int kStackGrowth = 10;
constexpr size_t kFirstNodes = 128;
constexpr size_t kFirstRecords = 32768;
constexpr int kOsLinux = 6;

// Indexed by the engine step number, so the order here must follow the PROFILE_ step enumeration.
// A name left out would shift the later ones and leave a null at the end, which MarkName would
// then append to a string.
const char* const kStepNames[PROFILE_STEP_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

struct Mark {
  int kind;
  int id;
  int node;
  // Clock time less the overhead counted so far, not a plain clock reading. It can only be
  // compared with a time reduced the same way.
  int64_t start;
};

struct Profiler {
  // Microseconds spent inside Profiler_Push during the current frame, subtracted from the measured
  // times.
  int64_t overhead = 0;
  std::vector<Mark> stack;
  size_t depth = 0;
  // Node 0 is the root. Nodes link to each other by index, with -1 for none, because the vector
  // moves its elements when it grows.
  std::vector<ProfileNode> nodes;
  // inFrame is true only between an active Profiler_BeginFrame and the next Profiler_EndFrame.
  // Suspending in mid-frame leaves it set.
  bool initialised = false, capture = false, suspended = false, inFrame = false, frameRecords = false,
       fileMode = false;
  std::string file;
  int64_t lastDump = 0;
  int interval = 0;
  std::vector<std::string> codeNames;
  int32_t frameCount = 0;
  int64_t frameStart = 0, totalFrame = 0, totalBetween = 0;
  int64_t stepStart = 0, totalStep = 0, lastStep = 0;
  int32_t current = 0;
  std::vector<uint32_t> records;
  int64_t handedOverhead = 0;
};

Profiler g_p;
int64_t (*g_now)() = Timing_Now;
std::string g_gameName;

// The kind takes the top 4 bits and the id the low 28, so kind 2 with id 5 gives 0x20000005. A
// negative id loses its sign: -1 becomes 0x0FFFFFFF.
inline uint32_t KeyOf(int kind, int id) {
  return static_cast<uint32_t>(kind) << 28 | (static_cast<uint32_t>(id) & 0x0FFFFFFFu);
}

// Leaves only the root. Depth has to go to zero as well, since open marks hold indexes of nodes
// that no longer exist; a late Profiler_Pop then finds nothing open and returns.
void ResetTree() {
  g_p.nodes.clear();
  g_p.nodes.push_back(ProfileNode{0, 0, 0, -1, -1, 0});
  g_p.current = 0;
  g_p.depth = 0;
}

void Grow(std::vector<ProfileNode>& nodes) {
  if (nodes.size() == nodes.capacity()) nodes.reserve(std::max(kFirstNodes, nodes.capacity() * 2));
}

// Searches the current node's children for the key, so the same function called from two places
// gets two nodes. A new child goes to the end of the sibling list, which keeps children in the
// order they were first seen.
int FindOrAddChild(uint32_t key) {
  ProfileNode* parent = &g_p.nodes[static_cast<size_t>(g_p.current)];
  int last = -1;
  for (int child = parent->firstChild; child >= 0; child = g_p.nodes[static_cast<size_t>(child)].nextSibling) {
    if (g_p.nodes[static_cast<size_t>(child)].key == key) return child;
    last = child;
  }
  Grow(g_p.nodes);
  int index = static_cast<int>(g_p.nodes.size());
  g_p.nodes.push_back(ProfileNode{key, 0, 0, -1, -1, 0});
  // The parent is looked up by index again here because the push above may have moved the nodes
  // and left the parent pointer dangling.
  if (last < 0) {
    g_p.nodes[static_cast<size_t>(g_p.current)].firstChild = index;
  } else {
    g_p.nodes[static_cast<size_t>(last)].nextSibling = index;
  }
  return index;
}

const char* OsName(int os) {
  static const char* const kNames[] = {"Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux",
                                       "WindowsPhone", "Tizen", "Windows8Native", "WiiU", "3DS", "PSVita",
                                       "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP"};
  return os >= 0 && os < 19 ? kNames[os] : "?";
}

// Code indexes may have gaps. Their slots stay empty strings, which MarkName reports as unknown.
void BuildCodeNames() {
  g_p.codeNames.clear();
  for (CCode* c = Code_ListHead(); c != nullptr; c = c->next) {
    if (c->index < 0) continue;
    if (static_cast<size_t>(c->index) >= g_p.codeNames.size()) g_p.codeNames.resize(static_cast<size_t>(c->index) + 1);
    g_p.codeNames[static_cast<size_t>(c->index)] = c->name != nullptr ? c->name : "";
  }
}

// Splits a key back into the parts KeyOf packed. An id that was negative comes out as a huge
// number, fails the range tests and yields "<?>".
std::string MarkName(uint32_t key) {
  int kind = static_cast<int>(key >> 28);
  int id = static_cast<int>(key & 0x0FFFFFFFu);
  if (kind == PROFILE_BUILTIN) {
    const BuiltinFunction* f = id < Function_Count() ? Function_Entry(id) : nullptr;
    return f != nullptr && f->name != nullptr ? f->name : "<?>";
  }
  if (kind == PROFILE_CODE) {
    if (static_cast<size_t>(id) < g_p.codeNames.size() && !g_p.codeNames[static_cast<size_t>(id)].empty())
      return g_p.codeNames[static_cast<size_t>(id)];
    return "<?>";
  }
  if (kind == PROFILE_ENGINE && id < PROFILE_STEP_COUNT) return std::string("[") + kStepNames[id] + "]";
  return "<?>";
}

void Line(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(FILE* f, const char* format, ...) {
  // Longer text is cut to 1021 characters. The newline is written separately, so a cut line still
  // ends properly.
  char text[1022];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fputs(text, f);
  fputc('\n', f);
}

// The value travels through the buffer's scratch as a double, which holds every 32-bit integer
// exactly.
void WriteU32(IBuffer* b, uint32_t v) {
  b->scratch.kind = VALUE_REAL;
  b->scratch.val = static_cast<double>(v);
  b->Write(BUFFER_U32, &b->scratch);
}
void WriteS32(IBuffer* b, int32_t v) {
  b->scratch.kind = VALUE_REAL;
  b->scratch.val = static_cast<double>(v);
  b->Write(BUFFER_S32, &b->scratch);
}
void WriteF32(IBuffer* b, float v) {
  b->scratch.kind = VALUE_REAL;
  b->scratch.val = static_cast<double>(v);
  b->Write(BUFFER_F32, &b->scratch);
}

}  // namespace

const char* Profiler_StepName(int step) { return step >= 0 && step < PROFILE_STEP_COUNT ? kStepNames[step] : nullptr; }

void Profiler_SetClock(int64_t (*now)()) { g_now = now != nullptr ? now : Timing_Now; }
void Profiler_SetGameName(const char* name) { g_gameName = name != nullptr ? name : ""; }

// Starts from a blank state, dropping earlier data. With a file name, capture begins at once and
// reports go to that file; without one, capture waits for Profiler_SetCaptureEnabled. The clock
// and the game name live outside g_p and survive this call.
void Profiler_Init(const char* file, int seconds) {
  g_p = Profiler{};
  g_ProfilerActive = false;
  g_p.initialised = true;
  g_p.fileMode = file != nullptr && file[0] != '\0';
  g_p.frameRecords = !g_p.fileMode && !g_Header.version2;
  g_p.interval = seconds;
  g_p.stack.resize(kStackGrowth);
  g_p.nodes.reserve(kFirstNodes);
  ResetTree();
  if (g_p.frameRecords) g_p.records.reserve(kFirstRecords);
  if (g_p.fileMode) {
    g_p.capture = true;
    // A bare name is placed in the save area, or used as it stands if no save path can be made. A
    // name with a slash is taken as given.
    if (strchr(file, '/') == nullptr) {
      char path[4096];
      if (File_SavePath(path, file) > 0) {
        g_p.file = path;
      } else {
        g_p.file = file;
      }
    } else {
      g_p.file = file;
    }
  }
}

bool Profiler_Initialised() { return g_p.initialised; }

void Profiler_BeginFrame() {
  if (!g_p.initialised) return;
  if (!g_p.capture) {
    g_ProfilerActive = false;
    // Zero means there is no previous frame, so the first frame after capture resumes does not
    // count the idle gap in totalBetween.
    g_p.frameStart = 0;
    return;
  }
  g_ProfilerActive = !g_p.suspended;
  if (g_p.suspended) return;
  g_p.inFrame = true;
  // The finished frame's overhead is set aside for Profiler_TakeOverhead before the counter
  // restarts. Marks still open are dropped with it, as their start times were reduced by the old
  // counter.
  g_p.handedOverhead = g_p.overhead;
  g_p.overhead = 0;
  g_p.depth = 0;
  g_p.current = 0;
  int64_t now = g_now();
  // Measures from one frame start to the next, so it covers the whole frame period and not just
  // the pause between frames.
  if (g_p.frameStart != 0) g_p.totalBetween += now - g_p.frameStart;
  g_p.frameStart = now;
}

int64_t Profiler_TakeOverhead() {
  int64_t o = g_p.handedOverhead;
  g_p.handedOverhead = 0;
  return o;
}

// A frame during which profiling was suspended is closed but not counted, because g_ProfilerActive
// is already false.
void Profiler_EndFrame() {
  g_p.inFrame = false;
  if (!g_ProfilerActive) return;
  ++g_p.frameCount;
  int64_t frameTime = g_now() - g_p.frameStart - g_p.overhead;
  g_p.totalFrame += frameTime;
  if (g_p.frameRecords) {
    size_t n = g_p.nodes.size();
    // Three header words, then three for each node. Growth at least doubles the capacity, so a
    // long capture does not reallocate on every frame.
    size_t need = 3 + 3 * n;
    if (g_p.records.capacity() - g_p.records.size() < need)
      g_p.records.reserve(std::max(g_p.records.capacity() * 2, g_p.records.size() + need));
    g_p.records.push_back(static_cast<uint32_t>(frameTime));
    g_p.records.push_back(static_cast<uint32_t>(g_p.lastStep));
    g_p.records.push_back(static_cast<uint32_t>(n));
    if (n > 1) {
      for (ProfileNode& node : g_p.nodes) {
        // Kind and id are repacked in decimal: kind 2 with id 5 becomes 200005.
        g_p.records.push_back((node.key & 0x0FFFFFFFu) + (node.key >> 28) * 100000u);
        g_p.records.push_back(static_cast<uint32_t>(node.frameTime));
        node.frameTime = 0;
        // Next sibling in the high half, first child in the low half. A missing link of -1 becomes
        // 0xFFFF, so sibling 3 with no child gives 0x0003FFFF.
        g_p.records.push_back(static_cast<uint32_t>(node.nextSibling) << 16 |
                              (static_cast<uint32_t>(node.firstChild) & 0xFFFFu));
      }
    }
  }
  if (g_p.fileMode && g_p.interval >= 1) {
    int64_t now = g_now();
    // The first frame only starts the interval. After a report the clock is read again, so the
    // time spent writing does not count towards the next one.
    if (g_p.lastDump == 0) {
      g_p.lastDump = now;
    } else if (now - g_p.lastDump > static_cast<int64_t>(g_p.interval) * 1000000) {
      Profiler_WriteReport();
      g_p.lastDump = g_now();
    }
  }
}

// Does not test g_ProfilerActive, unlike Profiler_AddSample. Its own cost goes into the overhead.
// With t0 at 1000 and the second reading at 1010, overhead becomes 10 and the mark starts at 1000.
void Profiler_Push(int kind, int id) {
  int64_t t0 = g_now();
  int node = FindOrAddChild(KeyOf(kind, id));
  g_p.current = node;
  if (g_p.depth == g_p.stack.size()) g_p.stack.resize(g_p.stack.size() + kStackGrowth);
  Mark& m = g_p.stack[g_p.depth++];
  m.kind = kind;
  m.id = id;
  m.node = node;
  int64_t now = g_now();
  g_p.overhead += now - t0;
  m.start = now - g_p.overhead;
}

void Profiler_Pop() {
  if (g_p.depth == 0) return;  // more pops than pushes: nothing is open
  const Mark& m = g_p.stack[--g_p.depth];
  // Only overhead added since the push is removed. For a mark started at 1000 with overhead 10, a
  // nested push costing 5 and a pop at 1115 give 1115 - 15 - 1000 = 100. Time in nested marks
  // stays included.
  int64_t elapsed = g_now() - g_p.overhead - m.start;
  ProfileNode& node = g_p.nodes[static_cast<size_t>(m.node)];
  ++node.calls;
  node.time += elapsed;
  node.frameTime += static_cast<int32_t>(elapsed);
  g_p.current = g_p.depth > 0 ? g_p.stack[g_p.depth - 1].node : 0;
}

// Records an interval measured elsewhere as a child of the current node, without opening a mark,
// so no pop may follow it.
void Profiler_AddSample(int kind, int id, int64_t microseconds) {
  if (!g_ProfilerActive) return;
  int node = FindOrAddChild(KeyOf(kind, id));
  ProfileNode& n = g_p.nodes[static_cast<size_t>(node)];
  ++n.calls;
  n.time += microseconds;
  n.frameTime += static_cast<int32_t>(microseconds);
}

void Profiler_BeginStep() {
  g_p.stepStart = g_now() - g_p.overhead;
  g_p.lastStep = 0;
  Profiler_Push(PROFILE_ENGINE, PROFILE_DoAStep);
}

void Profiler_EndStep() {
  Profiler_Pop();
  g_p.lastStep = g_now() - g_p.overhead - g_p.stepStart;
  g_p.totalStep += g_p.lastStep;
}

// Suspending takes effect at once, but resuming waits for the next Profiler_BeginFrame, so marks
// never start in the middle of a frame with a stale stack. Profiler_SetCaptureEnabled works the
// same way.
void Profiler_SetSuspended(bool suspended) {
  g_p.suspended = suspended;
  if (suspended) g_ProfilerActive = false;
}

void Profiler_SetCaptureEnabled(bool on) {
  g_p.capture = on;
  if (!on) g_ProfilerActive = false;
}

bool Profiler_CaptureEnabled() { return g_p.capture; }

// A single zero is the whole answer during a frame or before one has been counted. Otherwise the
// totals go out in milliseconds, then the tree, then the frame records, and everything sent is
// cleared.
void Profiler_SendData(IBuffer* reply) {
  if (g_p.inFrame || g_p.frameCount < 1) {
    WriteS32(reply, 0);
    return;
  }
  WriteS32(reply, g_p.frameCount);
  WriteF32(reply, static_cast<float>(g_p.totalFrame) / 1000.0f);
  WriteF32(reply, static_cast<float>(g_p.totalStep) / 1000.0f);
  WriteF32(reply, static_cast<float>(g_p.totalBetween) / 1000.0f);
  int32_t n = static_cast<int32_t>(g_p.nodes.size());
  WriteS32(reply, n);
  // A tree holding just the root sends its count of 1 and no node words. Profiler_EndFrame follows
  // the same rule in its records.
  if (n > 1) {
    for (const ProfileNode& node : g_p.nodes) {
      WriteU32(reply, (node.key & 0x0FFFFFFFu) + (node.key >> 28) * 100000u);
      WriteU32(reply, static_cast<uint32_t>(node.calls));
      WriteU32(reply, static_cast<uint32_t>(node.time));
      WriteS32(reply, node.firstChild);
      WriteS32(reply, node.nextSibling);
    }
  }
  if (g_p.frameRecords) {
    WriteU32(reply, 1);
    // No total length is sent; each record carries its own node count, from which its size
    // follows.
    if (!g_p.records.empty())
      reply->WriteRaw(g_p.records.data(), 4, static_cast<int32_t>(g_p.records.size()));
    g_p.records.clear();
  } else {
    WriteU32(reply, 0);
  }
  Profiler_Reset();
}

void Profiler_Reset() {
  g_p.frameCount = 0;
  g_p.totalFrame = g_p.totalStep = g_p.totalBetween = 0;
  ResetTree();
}

void Profiler_WriteReport() {
  if (!g_p.fileMode) return;
  ReleaseConsole.Output("Dumping profile data to %s\n", g_p.file.c_str());
  FILE* f = File_OpenStream(g_p.file.c_str(), "w");
  if (f == nullptr) {
    ReleaseConsole.Output("...FAILED to open file\n");
    return;
  }
  // Names are gathered once and kept until Profiler_Init or Profiler_Free clears them.
  if (g_p.codeNames.empty()) BuildCodeNames();
  struct Entry {
    uint32_t key;
    uint64_t calls;
    int64_t time;
  };
  std::vector<Entry> merged;
  std::unordered_map<uint32_t, size_t> at;
  // Skips the root and merges nodes with the same key: a function with 3 calls under one parent
  // and 2 under another becomes one row with 5. Times include nested marks, so the rows do not add
  // up to the frame total.
  for (size_t i = 1; i < g_p.nodes.size(); ++i) {
    const ProfileNode& node = g_p.nodes[i];
    auto found = at.find(node.key);
    if (found == at.end()) {
      at.emplace(node.key, merged.size());
      merged.push_back(Entry{node.key, node.calls, node.time});
    } else {
      merged[found->second].calls += node.calls;
      merged[found->second].time += node.time;
    }
  }
  std::stable_sort(merged.begin(), merged.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
  // A report before the first frame divides by one frame, not by zero.
  float frames = static_cast<float>(std::max(g_p.frameCount, 1));
  Line(f, "%s (%s)", g_gameName.c_str(), OsName(kOsLinux));
  Line(f, "%-30s %d", "Frame Count:", g_p.frameCount);
  Line(f, "%-30s %d", "Frame total ms:", static_cast<int>(g_p.totalFrame / 1000));
  Line(f, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(static_cast<float>(g_p.totalFrame) / 1000.0f / frames));
  Line(f, "%-30s %.2f", "Average step time(ms):", static_cast<double>(static_cast<float>(g_p.totalStep) / 1000.0f / frames));
  Line(f, "%s", "");
  Line(f, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  for (const Entry& e : merged) {
    float time = static_cast<float>(e.time), calls = static_cast<float>(e.calls);
    // Stored times are microseconds. For example, 6000 over 3 frames and 4 calls prints 2.000 ms
    // per frame, 1.500 ms per call and 1.333 calls per frame.
    Line(f, "%-50s %-12.3f %-12.3f %.3f", MarkName(e.key).c_str(), static_cast<double>(time / frames * 0.001f),
         static_cast<double>(time / calls * 0.001f), static_cast<double>(calls / frames));
  }
  fclose(f);
}

void Profiler_EndRun() {
  // A run that ends leaves the frame tick before its frame is closed; close
  // it here so the report counts the last frame's step as part of a frame.
  if (g_p.inFrame) Profiler_EndFrame();
  if (g_p.initialised && g_p.fileMode) Profiler_WriteReport();
}

// Discards the data without writing a report, so Profiler_EndRun has to come first if one is
// wanted.
void Profiler_Free() {
  if (!g_p.initialised) return;
  g_p = Profiler{};
  g_ProfilerActive = false;
}

// Refers to the live tree; a new node may move the elements, and a reset removes them.
const std::vector<ProfileNode>& Profiler_Nodes() { return g_p.nodes; }
int32_t Profiler_CurrentNode() { return g_p.current; }
int32_t Profiler_FrameCount() { return g_p.frameCount; }
int32_t Profiler_StackDepth() { return static_cast<int32_t>(g_p.depth); }
const std::string& Profiler_FileName() { return g_p.file; }
const std::vector<uint32_t>& Profiler_FrameRecords() { return g_p.records; }
