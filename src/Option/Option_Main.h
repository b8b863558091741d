// The game's option settings and the options chunk ("OPTN"). The defaults are
// set at the start of every second pass over the game data; the chunk, when
// the file has one, changes them and carries the game's named constants.
#pragma once

#include <cstddef>
#include <cstdint>

class GameDataView;
struct Chunk;

struct GameOptions {
  bool fullScreen;
  bool newAudio;          // the audio engine rather than the legacy sound layer
  bool cursor;
  int32_t scale;
  uint32_t windowColour;
  bool displayMode;       // ask for a display-mode change before graphics start
  bool errorAbort;        // every error shown counts as fatal
  bool fastCollision;     // forced on by the version-2 flag
  bool fractionalBounds;  // forced on by the version-2 flag
  bool sandboxOff;        // file names outside the save area are allowed
  bool errorDialogs;      // errors are shown in a dialog; "-noerrors" keeps it off
  // Stored, not read by the runner: the flags and values of the chunk that
  // have no setting of their own, in chunk order.
  bool storedFlags[16];
  int32_t storedInts[5];
  int32_t storedZeroOne;  // default 255
  const char* storedText;
  // The game's constants: owned copies.
  char** constantNames;
  char** constantValues;
  int32_t constantCount;
  int32_t versionMajor;   // kept across resets
  int32_t versionMinor;
  int32_t sleepMargin;    // milliseconds; not reset
  uint32_t drawColour;    // not reset
  bool drawColourGiven;   // the game's options name a draw colour ("@@DrawColour")
};
extern GameOptions g_Options;

// "-noerrors": the error dialogs stay off whatever the defaults or the game say.
void Option_SetNoErrors(bool noErrors);

void Option_SetDefaults();
// The chunk; `inAWindow` forces full screen off, `version2` forces the
// collision options on. False (defaults kept) for a flag layout other than
// version 2, or, with a message, for a chunk too short for what it declares.
bool Option_Load(const GameDataView& view, const Chunk& chunk, int bytecodeVersion, bool inAWindow, bool version2,
                 char* error, size_t errorSize);

// The colour text of "@@DrawColour": 0x hexadecimal, leading 0 octal, else decimal.
uint32_t Option_ParseColour(const char* text);
