// The places where the game data reader calls into parts of the runner above
// it (graphics, audio, rooms, the compiled game, the script-object runtime,
// the window). Each part registers its functions here at
// start-up; until it does, the reader says so on the start-up console and goes
// on without it: a chunk with no registered loader is passed over (its data is
// still in the image), a preparation step with no registered function has
// nothing to prepare.
#pragma once

#include <cstdint>

#include "Code/Code_Error.h"
#include "Code/Code_Seams.h"

// A chunk loader: (chunk data, chunk length, file image) -> success.
using ChunkLoader = bool (*)(uint8_t* data, uint32_t length, uint8_t* image);
void GameData_SetChunkLoader(uint32_t tag, ChunkLoader loader);
ChunkLoader GameData_GetChunkLoader(uint32_t tag);
// The size of the image a chunk loader is called with (0 outside a load), so
// that the loader can bound every offset it follows. A loader that fails
// prints what is damaged on the release console.
uint32_t GameData_LoadingImageSize();
// The chunks whose data is read by a registered loader, as four-letter tags.
// (OBJT is read by the reader's own object loader.)
inline constexpr char kGameDataLoaderChunks[][5] = {"LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH",
                                                    "SHDR", "FONT", "TMLN", "ROOM", "AUDO", "EMBI", "TGIN"};

// Resource tables emptied, in this order, at the start of every second pass.
enum GameDataTable {
  kTableSounds, kTableSprites, kTableBackgrounds, kTablePaths, kTableScripts, kTableFonts,
  kTableTimelines, kTableObjects, kTableRooms, kTableCameras, kTableExtensions, kTableCount
};
void GameData_SetTableReset(GameDataTable table, void (*reset)());
void (*GameData_GetTableReset(GameDataTable table))();

// Preparation steps of PrepareGame, in order.
enum GameDataPrepareStep {
  kPrepareExtensions, kPrepareConstants, kPrepareScripts, kPrepareTimelines, kPrepareObjects,
  kPrepareRooms, kPrepareSounds, kPrepareAudioEngine, kPrepareCount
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

struct GameDataHooks {
  void (*compiledGameInfo)(CompiledGameInfo* info);  // the compiled game fills its record
  void (*registerBuiltins)();                          // every built-in family (start-up)
  void (*initScriptPrototypes)();                      // with the script-object flag
  void (*initScriptGlobalFunctions)();                 // with the script-object flag
  void (*setDisplayName)(const char* name);            // window caption
  void (*setWindowColour)(uint32_t colour);            // the options chunk's window colour, 0xBBGGRR
  void (*loadVirtualButtons)(void* optionsDocument);
  void (*lockOrientation)(bool landscape, bool portrait, bool landscapeFlipped);
  void (*installPhysicsAssertHandler)();
  void (*requestGameEnd)();                            // a game launched by another ends instead of exiting
  // Creates a texture from image data: (data or null, size bound, flags bit 0) -> texture id.
  int32_t (*createTexture)(const uint8_t* data, uint32_t sizeBound, bool flag);
  void (*setTextureExtra)(int32_t texture, uint32_t extra);
  void (*remapTextureGroups)(const int32_t* textureTable, uint32_t count);
  bool (*startGraphics)(int32_t width, int32_t height, uint32_t infoFlags);
};
GameDataHooks& GameData_Hooks();

// Calls through the hooks, noting a missing one on the start-up console.
void GameDataSeams_InitScriptPrototypes();
