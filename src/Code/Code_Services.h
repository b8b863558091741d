// What script execution (code objects, the error reporter, the call path, the
// name tables) takes from the rest of the runner: the CODE chunk and the
// compiled-function table as plain data the loader hands over, and the
// service hooks of CodeServiceHooks. Every hook is registered during start-up
// (Startup_RegisterServices in src/Linux/Startup_Services.cpp calls each
// owner's registration, and the owners' init functions run from the start-up
// sequence in Tessarine.cpp); until one is, the fallback named beside it
// applies, which never pretends that the service ran.
//
// The CODE chunk is handed over as plain data (a view of the loaded image),
// not as hooks: the loader fills a CodeChunkView and every offset read through
// it is checked against the image, so a corrupt chunk yields code objects
// without bytecode rather than reads outside the image.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

// ---- The CODE chunk and the debug side file -----------------------------------

struct CodeChunkView {
  const uint8_t* image = nullptr;  // the loaded game data image
  size_t imageSize = 0;
  // Offset of each code entry from the start of the image.
  const uint32_t* entryOffsets = nullptr;
  int32_t entryCount = 0;
  bool newerLayout = false;  // the header's bytecode version is above 14
  // The debug side file, when present: its image, the SCPT table (per code
  // index the position of a uint32 holding the offset of the source text) and
  // the DBGI table (per code index the offset of a line table).
  const uint8_t* debugImage = nullptr;
  size_t debugSize = 0;
  const uint32_t* sourceTable = nullptr;
  int32_t sourceCount = 0;
  const uint32_t* lineTable = nullptr;
  int32_t lineCount = 0;
  // The STRG table: stringCount uint32 offsets (unaligned) of {u32 length,
  // bytes, NUL} records in the image; push.s names its texts by position.
  const uint8_t* stringOffsets = nullptr;
  int32_t stringCount = 0;
};

// Copies the view (null clears it). The image it points to must stay loaded.
void Code_SetChunk(const CodeChunkView* view);
const CodeChunkView* Code_GetChunk();
// True when a CODE chunk has been handed over.
bool Code_HasChunk();
// True when p lies inside the loaded game data image.
bool GameData_ContainsPointer(const void* p);

// ---- The compiled game ----------------------------------------------------------

// An event or code function takes (self, other); a script function also takes
// the result, the argument count and the arguments.
using CompiledCodeFunction = void (*)(CInstance* self, CInstance* other);
using CompiledScriptFunction = void (*)(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

struct CompiledCodeEntry {
  const char* name;
  void* function;  // a CompiledCodeFunction, or a CompiledScriptFunction for scripts
};

// The compiled-function table, one entry per code index (null clears it).
void Code_SetCompiledTable(const CompiledCodeEntry* table, int32_t count);
const CompiledCodeEntry* Code_GetCompiledEntry(int32_t index);

// ---- Services above -------------------------------------------------------------

// What error reports need of the virtual machine's current frame.
struct VMFrameReport {
  const char* codeName;   // the running code's name
  bool hasLines;          // the code has a line table
  int32_t line;           // source line of the frame's pc (with a line table)
  const char* lineFile;   // name of the first "#line " directive before it, or null
  const char* lineText;   // text of that source line, or null
};

// Hooks to subsystems above script execution (game data 4, runner core 5,
// input 7, the debugger link and profiler 9, game built-ins 10, extensions
// 15), which this layer does not link: each is a hook for that reason. The
// script table, the built-in variable table and the virtual machine are in
// this layer itself and are called by their own names.
struct CodeServiceHooks {
  // Extension functions (Extension_RegisterServices, subsystem 15). Fallback:
  // none exist (-1, -100, false).
  int32_t (*extensionFind)(const char* name);
  int32_t (*extensionArgCount)(int32_t id);
  bool (*extensionCall)(int32_t id, int argc, RValue* args, RValue* result);

  // Game end with no arguments, the game-change path of errors (game
  // built-ins, subsystem 10; Startup_RegisterServices). Fallback: none.
  void (*gameEnd)(int argc, RValue* args);
  // Requests a room-change code (-400: end of game): the runner core's room
  // state (Startup_RegisterServices). Fallback: none.
  void (*requestRoomChange)(int32_t code);
  // Clears keyboard and mouse state (Input_RegisterServices, subsystem 7). Fallback: none.
  void (*inputClearAll)();
  // Names for error contexts, from the tables of game data and the runner
  // core (Object_RegisterServices, Run_RegisterServices, TimeLine_RegisterServices);
  // fallback "<undefined>".
  const char* (*eventName)(int32_t type, int32_t subtype);
  const char* (*objectName)(int32_t objectIndex);
  const char* (*roomName)(int32_t roomIndex);
  const char* (*timelineName)(int32_t timelineIndex);
  // The game option that makes every shown error fatal, read from the
  // options chunk (Startup_RegisterServices). Fallback: off.
  bool (*everyErrorFatal)();

  // The debugger link (Debug_RegisterServices, subsystem 9): connected, and
  // showing an error there (keeps the text as the pending error and waits
  // until the debugger resumes).
  bool (*debuggerConnected)();
  void (*debuggerShowError)(const char* text);

  // The profiler (Debug_RegisterServices, subsystem 9): mark kind 0 built-in
  // index, 1 code index.
  bool (*profilerOn)();
  void (*profilerPush)(int kind, int id);
  void (*profilerPop)();
};

// Copies the hooks (null clears them all). A service registers by copying
// Code_Services(), setting its own fields and handing the copy back.
void Code_SetServiceHooks(const CodeServiceHooks* hooks);
const CodeServiceHooks& Code_Services();

// Engine steps the profiler names (mark kind 6).
enum EngineStepMark : int {
  MARK_HANDLE_COLLISION = 0,
  MARK_PRECISE_COLLISION = 3,
  MARK_HANDLE_STEP = 4,
  MARK_HANDLE_INSTANCE_MOVEMENT = 5,
  MARK_PHYSICS_WORLD_UPDATE = 6,
  MARK_HANDLE_ALARM = 8,
  MARK_HANDLE_MOUSE = 9,
  MARK_HANDLE_OTHER = 10,
  MARK_DRAW_ROOM = 12,
  MARK_DRAW_THE_ROOM = 13,
  MARK_SPRITE_DRAW = 15,
  MARK_SPRITE_DRAW_SIMPLE = 16,
  MARK_TICK_DEBUGGER = 24,
  MARK_START_FRAME = 25,
  MARK_END_FRAME = 26,
};

// Times an engine step for the scope it lives in, when the profiler captures.
class EngineStepScope {
 public:
  explicit EngineStepScope(int step) {
    const CodeServiceHooks& s = Code_Services();
    open_ = s.profilerOn != nullptr && s.profilerPush != nullptr && s.profilerPop != nullptr && s.profilerOn();
    if (open_) s.profilerPush(6, step);
  }
  ~EngineStepScope() {
    if (open_) Code_Services().profilerPop();
  }
  EngineStepScope(const EngineStepScope&) = delete;
  EngineStepScope& operator=(const EngineStepScope&) = delete;

 private:
  bool open_;
};
