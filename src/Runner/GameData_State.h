// What the game data reader keeps for the rest of the runner: the settings the
// start-up hands it before loading, and the header values every later
// subsystem reads (versions, the layout switches, the window, the room order).
#pragma once

#include <cstdint>

// Set by the start-up sequence before RunnerLoadGame; read by the reader.
struct GameLoadSettings {
  const char* gameName = nullptr;  // the "-game" value
  bool inAWindow = false;          // "-inawindow": full screen is cleared whatever the file says
  bool launchedGame = false;       // this run was started by another game
  bool headless = false;           // "-headless": no game chooser
  bool restrictedLibrary = false;  // "-steam"; the header may turn it on, never off
  bool debugMode = false;          // "Debug" of options.ini may turn it on
  int debugOverlayFlags = 0;
  bool scriptTrace = false;        // "Trace" of options.ini may turn it on
};
extern GameLoadSettings g_GameLoad;

struct GameHeaderState {
  const uint8_t* header = nullptr;  // the header chunk's data, inside the image
  bool debuggerOff = false;
  int bytecodeVersion = 0;          // V, byte 1 of the header
  bool newerBytecode = false;       // V > 14
  bool version2 = false;            // major version > 1: layers, tile maps, cameras, newer layouts
  bool scriptObjects = false;       // info flag 0x8000
  int formatNumber = 800;           // 700 for "GEN7"/"GENL"
  char* configName = nullptr;       // owned copies
  char* gameName = nullptr;
  char* displayName = nullptr;
  int32_t gameId = 0;
  uint32_t gameIdWords[4] = {};
  uint32_t lastInstanceId = 0;
  uint32_t lastTileId = 0;
  int32_t windowWidth = 800;
  int32_t windowHeight = 480;
  uint32_t infoFlags = 2;
  int32_t surfaceWidth = 800;       // default application-surface size
  int32_t surfaceHeight = 480;
  uint64_t value104 = 0;
  uint64_t functionMask = ~uint64_t(0);
  uint32_t storeAppId = 0;
  uint32_t debuggerPort = 6502;
  int32_t* roomOrder = nullptr;     // owned; roomOrderCount entries
  uint32_t roomOrderCount = 0;
};
extern GameHeaderState g_Header;

constexpr uint32_t kInfoFullScreen = 0x0001;
constexpr uint32_t kInfoRestrictedLibrary = 0x1000;
constexpr uint32_t kInfoScriptObjects = 0x8000;

// Frees the owned texts and the room order and puts every value back to what
// it is before any header is read.
void GameHeader_Reset();
