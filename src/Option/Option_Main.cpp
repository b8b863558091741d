// Option defaults and the options chunk.
//
// Two layouts share the chunk: a first word of 0 or more means one 32-bit word
// per option ("word layout"); a negative first word means a 64-bit flag word
// at offset 8 followed by values ("flag layout", version 2 only).
#include "Option/Option_Main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "Javascript/Instance_Services.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Image.h"
#include "Support/FrameTimer.h"

GameOptions g_Options = {
    .fullScreen = false, .newAudio = false, .cursor = true, .scale = 100, .windowColour = 0xFFFFFF,
    .displayMode = false, .errorAbort = false, .fastCollision = false, .fractionalBounds = false,
    .sandboxOff = false, .errorDialogs = true, .storedFlags = {}, .storedInts = {}, .storedZeroOne = 255,
    .storedText = nullptr, .constantNames = nullptr, .constantValues = nullptr, .constantCount = 0,
    .versionMajor = 0, .versionMinor = 0, .sleepMargin = 10, .drawColour = 0xFF000000,
    .drawColourGiven = false};

namespace {

bool g_noErrors = false;

void FreeConstants() {
  for (int32_t i = 0; i < g_Options.constantCount; ++i) {
    MemFree(g_Options.constantNames[i]);
    MemFree(g_Options.constantValues[i]);
  }
  MemFree(g_Options.constantNames);
  MemFree(g_Options.constantValues);
  g_Options.constantNames = nullptr;
  g_Options.constantValues = nullptr;
  g_Options.constantCount = 0;
}

// Where each setting lives in the two layouts.
struct Layout {
  bool flags;  // flag layout
  uint64_t flagWord;
  const GameDataView& view;
  uint32_t base;
  uint32_t length;

  bool Word(uint32_t at, int32_t* value) const {
    if (at + 4 > length) return false;
    return view.ReadI32(uint64_t(base) + at, value);
  }
  bool Flag(int bit, uint32_t wordAt, bool* value) const {
    if (flags) {
      *value = (flagWord >> bit) & 1;
      return true;
    }
    int32_t w;
    if (!Word(wordAt, &w)) return false;
    *value = w != 0;
    return true;
  }
  bool Int(uint32_t flagAt, uint32_t wordAt, int32_t* value) const { return Word(flags ? flagAt : wordAt, value); }
};

// Instances read two settings as flags of their own: positions are truncated
// with fast collision but without fractional bounds, and an instance that is
// activated again has its collision box marked stale with fast collision or in
// a second-generation game. The file layer keeps its own allow-all switch,
// which a game turns on by switching its sandbox off.
void PublishOptions() {
  g_InstanceOptions.truncatePositions = g_Options.fastCollision && !g_Options.fractionalBounds;
  g_InstanceOptions.dirtyOnActivate = g_Options.fastCollision || FrameTimerGameFlag;
  File_SetAllowAll(g_Options.sandboxOff);
}

}  // namespace

void Option_SetNoErrors(bool noErrors) {
  g_noErrors = noErrors;
  if (noErrors) g_Options.errorDialogs = false;
}

void Option_SetDefaults() {
  FreeConstants();
  g_Options.fullScreen = false;
  g_Options.drawColourGiven = false;
  g_Options.newAudio = false;
  g_Options.cursor = true;
  g_Options.scale = 100;
  g_Options.windowColour = 0xFFFFFF;
  g_Options.displayMode = false;
  g_Options.errorAbort = false;
  g_Options.fastCollision = false;
  g_Options.fractionalBounds = false;
  g_Options.sandboxOff = false;
  // "-noerrors" is given before the game data is read: the defaults must not
  // switch the dialogs back on behind it.
  g_Options.errorDialogs = !g_noErrors;
  memset(g_Options.storedFlags, 0, sizeof g_Options.storedFlags);
  memset(g_Options.storedInts, 0, sizeof g_Options.storedInts);
  g_Options.storedZeroOne = 255;
  g_Options.storedText = nullptr;
  PublishOptions();
}

uint32_t Option_ParseColour(const char* text) { return uint32_t(strtoul(text, nullptr, 0)); }

bool Option_Load(const GameDataView& view, const Chunk& chunk, int bytecodeVersion, bool inAWindow, bool version2,
                 char* error, size_t errorSize) {
  auto shortChunk = [&](const char* what) {
    snprintf(error, errorSize, "Chunk OPTN: too short for the %s (length %u)", what, chunk.length);
    return false;
  };
  int32_t first;
  if (chunk.length < 4 || !view.ReadI32(chunk.offset, &first)) return shortChunk("layout word");
  Layout layout{first < 0, 0, view, chunk.offset, chunk.length};
  if (layout.flags) {
    int32_t version;
    if (!layout.Word(4, &version)) return shortChunk("layout version");
    if (version != 2) {
      snprintf(error, errorSize, "Chunk OPTN: layout version %d is not known; the defaults stay", version);
      return false;
    }
    if (chunk.length < 12 || !view.ReadU64(uint64_t(chunk.offset) + 8, &layout.flagWord))
      return shortChunk("flag word");
  }

  GameOptions o = g_Options;
  bool ok = true;
  auto flag = [&](int bit, uint32_t wordAt, bool* out) { ok = ok && layout.Flag(bit, wordAt, out); };
  auto integer = [&](uint32_t flagAt, uint32_t wordAt, int32_t* out) { ok = ok && layout.Int(flagAt, wordAt, out); };

  bool fullScreen = false;
  flag(0, 0, &fullScreen);
  o.fullScreen = fullScreen && !inAWindow;
  flag(1, 4, &o.storedFlags[0]);
  flag(2, 8, &o.newAudio);
  flag(3, 12, &o.storedFlags[1]);
  flag(4, 16, &o.cursor);
  integer(16, 20, &o.scale);
  flag(5, 24, &o.storedFlags[2]);
  flag(6, 28, &o.storedFlags[3]);
  int32_t colour = int32_t(o.windowColour);
  integer(20, 32, &colour);
  o.windowColour = uint32_t(colour);
  flag(7, 36, &o.displayMode);
  integer(24, 40, &o.storedInts[0]);
  integer(28, 44, &o.storedInts[1]);
  integer(32, 48, &o.storedInts[2]);
  flag(8, 52, &o.storedFlags[4]);
  integer(36, 56, &o.storedInts[3]);
  for (int i = 0; i < 6; ++i) flag(9 + i, 60 + 4 * i, &o.storedFlags[5 + i]);
  integer(40, 84, &o.storedInts[4]);
  flag(15, 88, &o.storedFlags[11]);
  if (layout.flags) {
    o.storedFlags[12] = (layout.flagWord >> 24) & 1;
    o.storedFlags[13] = (layout.flagWord >> 25) & 1;
    o.fastCollision = ((layout.flagWord >> 26) & 1) || version2;
    o.fractionalBounds = ((layout.flagWord >> 27) & 1) || version2;
    o.sandboxOff = (layout.flagWord >> 28) & 1;
  } else {
    o.storedFlags[12] = o.storedFlags[13] = false;
  }
  flag(16, 92, &o.storedFlags[14]);
  int32_t textOffset = 0;
  integer(52, 104, &textOffset);
  bool bit17, bit18, bit20, bit22, bit23 = false;
  flag(17, 108, &bit17);
  integer(56, 112, &o.storedZeroOne);
  flag(18, 116, &bit18);
  flag(20, 124, &bit20);
  flag(21, 128, &o.errorAbort);
  flag(22, 132, &bit22);
  if (bytecodeVersion >= 5) flag(23, 136, &bit23);
  (void)bit17, (void)bit18, (void)bit20, (void)bit22, (void)bit23;
  if (!ok) return shortChunk("options");
  // The stored text is the string base plus the signed value; only a value that
  // lands on text inside the image is kept.
  const char* stored = nullptr;
  if (textOffset > 0 && view.String(uint32_t(textOffset), &stored)) o.storedText = stored;

  int32_t count;
  uint32_t pairsAt = layout.flags ? 64 : 144;
  if (!layout.Int(60, 140, &count)) return shortChunk("constant count");
  if (count < 0 || pairsAt > chunk.length || uint64_t(count) * 8 > chunk.length - pairsAt) {
    snprintf(error, errorSize, "Chunk OPTN: %d constants do not fit in the chunk (length %u)", count, chunk.length);
    return false;
  }
  // Resolve every pair first, so a bad one changes nothing.
  const char** names = static_cast<const char**>(MemAllocClear(sizeof(char*) * 2 * size_t(count) + 1));
  const char** values = names + count;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t nameAt, valueAt;
    layout.view.ReadU32(uint64_t(chunk.offset) + pairsAt + 8u * uint32_t(i), &nameAt);
    layout.view.ReadU32(uint64_t(chunk.offset) + pairsAt + 8u * uint32_t(i) + 4, &valueAt);
    if (!view.String(nameAt, &names[i]) || !view.String(valueAt, &values[i]) || names[i] == nullptr ||
        values[i] == nullptr) {
      snprintf(error, errorSize, "Chunk OPTN: constant %d has a name or value outside the file", i);
      MemFree(names);
      return false;
    }
  }

  int32_t kept = count;
  for (int32_t i = 0; i < count; ++i) {
    if (strcmp(names[i], "@@SleepMargin") == 0) {
      o.sleepMargin = int32_t(strtol(values[i], nullptr, 10));
      --kept;
    } else if (strcmp(names[i], "@@DrawColour") == 0) {
      o.drawColour = Option_ParseColour(values[i]);
      o.drawColourGiven = true;
      --kept;
    }
  }
  FreeConstants();
  o.constantNames = nullptr;
  o.constantValues = nullptr;
  o.constantCount = 0;
  if (kept > 0) {
    o.constantNames = static_cast<char**>(MemAllocClear(sizeof(char*) * size_t(kept)));
    o.constantValues = static_cast<char**>(MemAllocClear(sizeof(char*) * size_t(kept)));
  }
  for (int32_t i = 0; i < count; ++i) {
    if (strcmp(names[i], "@@SleepMargin") == 0 || strcmp(names[i], "@@DrawColour") == 0) continue;
    o.constantNames[o.constantCount] = Text_Duplicate(names[i]);
    o.constantValues[o.constantCount] = Text_Duplicate(values[i]);
    ++o.constantCount;
    if (strcmp(names[i], "VersionMajor") == 0) o.versionMajor = int32_t(strtol(values[i], nullptr, 10));
    if (strcmp(names[i], "VersionMinor") == 0) o.versionMinor = int32_t(strtol(values[i], nullptr, 10));
  }
  MemFree(names);
  if (g_noErrors) o.errorDialogs = false;
  g_Options = o;
  PublishOptions();
  return true;
}
