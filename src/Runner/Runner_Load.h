// Finding, reading and loading the game data file: the file and its side files
// (RunnerLoadGame), the first pass over the chunks that must be known before
// the built-ins are registered (PreLoadGameData), the second pass that hands
// every chunk to its loader (LoadGameData), and the preparation that turns the
// loaded tables into a playable game (PrepareGame).
//
// The image is read once per run with one read into one block and stays in
// memory until GameData_Free; loaders keep pointers into it, and the linking
// of variables and functions patches it, so an image is loaded only once.
#pragma once

#include <cstdint>

class IniFile;

struct GameDataFile {
  uint8_t* image = nullptr;  // the whole file followed by a NUL
  uint32_t size = 0;
  uint32_t reportedSize = 0;  // size + 128: the memory the game data occupies
  char* fileName = nullptr;   // the game file in use
  char* firstGameName = nullptr;
  IniFile* options = nullptr;  // "options.ini", kept for the run
  bool orientLandscape = false, orientLandscapeFlipped = false, orientPortrait = false,
       orientPortraitFlipped = false;
  // The debug side file and its chunks.
  uint8_t* debugImage = nullptr;
  uint32_t debugSize = 0;
  const uint8_t* debugInfo = nullptr;     // DBGI data + 4
  const uint8_t* debugScripts = nullptr;  // SCPT data + 4
  const uint8_t* debugInstances = nullptr;  // INST data past its count
  uint32_t debugInstanceCount = 0;
  // Aligned copies of the side file's per-code tables (line tables, source
  // text positions) and of the CODE chunk's entry offsets, for the code layer.
  uint32_t* debugLineTable = nullptr;
  uint32_t debugLineCount = 0;
  uint32_t* debugSourceTable = nullptr;
  uint32_t debugSourceCount = 0;
  uint32_t* codeEntryTable = nullptr;
  // Tables of chunks the reader keeps itself.
  const uint8_t* texturePages = nullptr;  // TPAG data
  uint32_t texturePagesLength = 0;
  int32_t* textures = nullptr;             // TXTR entry -> texture id
  uint32_t textureCount = 0;
  uint32_t stringCount = 0;                // STRG
  const uint8_t* stringOffsets = nullptr;
  const uint8_t* variables = nullptr;      // VARI
  uint32_t variableWords = 0;
  uint32_t globalInitCount = 0;            // GLOB code indices
  const uint8_t* globalInitCodes = nullptr;
  uint32_t gameEndCount = 0;               // TSEN code indices
  const uint8_t* gameEndCodes = nullptr;
  bool hasCode = false;                    // the file has a CODE chunk
  uint32_t codeCount = 0;                  // bytecode entries when not running compiled code
  const uint8_t* codeEntries = nullptr;
};
extern GameDataFile g_GameData;

// Finds and reads the game, "options.ini" and the debug side file. False when
// no game could be read: "Unable to find game!!: %s" has been shown and the
// caller ends the run (status 1, or the game end of a launched game).
bool RunnerLoadGame();

// The first pass. False, with the reason on the release console, when the
// file is not a valid container or a chunk it reads is damaged.
bool PreLoadGameData(uint8_t* image, uint32_t size);

bool Runner_StartGraphics();
bool Runner_LoadGameData();
// The second pass. False when a chunk is unknown or damaged, or the file is not
// a valid container; every problem is named on the release console.
bool LoadGameData(uint8_t* image, uint32_t size);
bool PrepareGame();
void GameData_Free();


// The last load problem, for messages (empty when none).
const char* GameData_LastError();
