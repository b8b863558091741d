// Where the game data reader (subsystem 4) calls into the parts of the runner
// above it, which its library does not link: chunk loaders, table resets and
// preparation steps of the runner core (rooms, cameras), graphics, audio and
// extensions, and the hooks of GameDataHooks (the compiled game, the built-in
// families, the window, graphics, physics, platform services and game end).
// The owners register them from the one start-up place,
// Startup_RegisterServices (src/Linux/Startup_Services.cpp), directly or
// through the registrations it calls (Run_RegisterServices,
// Audio_RegisterServices, Extension_RegisterServices, Game_RegisterServices).
// The reader's own subsystem and the ones below it (sprites, backgrounds,
// paths, fonts, timelines, languages, objects, scripts) are reached directly.
// Until an owner registers, the reader says so on the start-up console and goes
// on without it: a chunk with no registered loader is passed over (its data is
// still in the image), a preparation step with no registered function has
// nothing to prepare.
#pragma once

#include <cstdint>

#include "Code/Code_Error.h"
#include "Code/Code_Services.h"

// A chunk loader: (chunk data, chunk length, file image) -> success.
using ChunkLoader = bool (*)(uint8_t* data, uint32_t length, uint8_t* image);
void GameData_SetChunkLoader(uint32_t tag, ChunkLoader loader);
ChunkLoader GameData_GetChunkLoader(uint32_t tag);
// The size of the image a chunk loader is called with (0 outside a load), so
// that the loader can bound every offset it follows. A loader that fails
// prints what is damaged on the release console.
uint32_t GameData_LoadingImageSize();
// The chunks whose data is read by a registered loader, as four-letter tags:
// those of the subsystems above the reader (extensions, audio, graphics, rooms).
// The chunks of the reader's own subsystem (LANG, SPRT, BGND, PATH, FONT, TMLN,
// OBJT) are read by their loaders directly.
inline constexpr char kGameDataLoaderChunks[][5] = {"EXTN", "SOND", "AGRP", "SHDR", "ROOM", "AUDO", "EMBI", "TGIN"};

// Resource tables emptied, in this order, at the start of every second pass
// (sprites, backgrounds, paths, scripts, fonts, timelines and objects directly;
// sounds, rooms, cameras and extensions through what their owners register).
enum GameDataTable {
  kTableSounds, kTableSprites, kTableBackgrounds, kTablePaths, kTableScripts, kTableFonts,
  kTableTimelines, kTableObjects, kTableRooms, kTableCameras, kTableExtensions, kTableCount
};
void GameData_SetTableReset(GameDataTable table, void (*reset)());
void (*GameData_GetTableReset(GameDataTable table))();

// The preparation steps of PrepareGame that belong to subsystems above this
// one: extensions (15, Extension_RegisterServices), rooms (5), the legacy
// sounds and the audio engine (11; Startup_RegisterServices,
// Audio_RegisterServices). PrepareGame runs them in its order among its own
// steps (constants, scripts, timelines, objects), which it calls by name.
enum GameDataPrepareStep {
  kPrepareExtensions, kPrepareRooms, kPrepareSounds, kPrepareAudioEngine, kPrepareCount
};
void GameData_SetPrepareStep(GameDataPrepareStep step, bool (*prepare)());

// The compiled game's record (filled by the game's CompiledCode_GetInfo):
// the names of the variables and built-ins that its functions use, whose ids
// the reader fills while the game data loads, and its functions by code index.
struct CompiledVariableRef {
  const char* name;
  int32_t id;  // a slot number for the game's own variables, -1 for a built-in until bound
};
struct CompiledFunctionRef {
  const char* name;
  int32_t id;  // the built-in's index once bound
};
struct CompiledGameInfo {
  const uint8_t* embeddedImage;  // null in this program: the data file is read from disk
  uint32_t embeddedSize;
  int32_t globalCount;
  int32_t instanceCount;
  int32_t codeCount;
  CompiledVariableRef** variableRefs;  // null-terminated
  CompiledFunctionRef** functionRefs;  // null-terminated
  const CompiledCodeEntry* functionTable;  // codeCount entries, by code index
  DebugFrame** debugFrameHead;             // the global holding the innermost frame
};

// Each field names its owner's subsystem, the reason it is a hook; all are set
// in Startup_RegisterServices or the registrations it calls.
struct GameDataHooks {
  void (*compiledGameInfo)(CompiledGameInfo* info);  // the compiled game (12) fills its record
  void (*registerBuiltins)();                          // every built-in family (8 to 15)
  void (*initScriptGlobalFunctions)();                 // the "resource" object of the process start-up (5)
  void (*setDisplayName)(const char* name);            // window caption (7)
  void (*setWindowColour)(uint32_t colour);            // the options chunk's window colour, 0xBBGGRR (7)
  // The options chunk's "@@DrawColour", alpha in the top byte: the current
  // draw colour from then on (6).
  void (*setDrawColour)(uint32_t colour);
  void (*loadVirtualButtons)(void* optionsDocument);   // input (7)
  void (*lockOrientation)(bool landscape, bool portrait, bool landscapeFlipped);  // platform services (15)
  void (*installPhysicsAssertHandler)();               // physics (14)
  void (*requestGameEnd)();  // game built-ins (10): a game launched by another ends instead of exiting
  // Graphics (6). Creates a texture from image data: (data or null, size
  // bound, flags bit 0) -> texture id.
  int32_t (*createTexture)(const uint8_t* data, uint32_t sizeBound, bool flag);
  void (*setTextureExtra)(int32_t texture, uint32_t extra);
  void (*remapTextureGroups)(const int32_t* textureTable, uint32_t count);
  bool (*startGraphics)(int32_t width, int32_t height, uint32_t infoFlags);
};
GameDataHooks& GameData_Hooks();

