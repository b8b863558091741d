// Reading and applying the header chunk.
#include "Runner/GeneralHeader.h"

#include <cstdio>
#include <utility>
#include <cstring>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Main.h"
#include "Javascript/GC_Barrier.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/FrameTimer.h"

// Decodes the game's header chunk and publishes its values in g_Header, going through a
// HeaderReader that checks each field against the chunk length and words the error.
// GeneralHeader_Read serves the first pass: it copies the names, picks the layout switches and
// sets the script-object mode. GeneralHeader_Apply serves the second pass, adding the ids, the
// bytecode version and the room order, and it relies on the scriptObjects value that Read stored.
// GameHeader_Reset undoes both when the game is freed.
GameLoadSettings g_GameLoad;
GameHeaderState g_Header;

namespace {

constexpr int32_t kMaxWindowSide = 16384;

// Reads the header fields of a chunk with a message naming the field when the
// chunk is too short for it.
struct HeaderReader {
  const GameDataView& view;
  const Chunk& chunk;
  char* error;
  size_t errorSize;

  bool U32(uint32_t at, uint32_t* value, const char* field) {
    // Here `at` counts from the start of the chunk, while the view counts from the start of the
    // file, hence the added chunk offset.
    if (at + 4 <= chunk.length && view.ReadU32(uint64_t(chunk.offset) + at, value)) return true;
    snprintf(error, errorSize, "Chunk %s: too short for the %s at offset %u (length %u)",
             ChunkName(chunk.tag).text, field, at, chunk.length);
    return false;
  }
  bool I32(uint32_t at, int32_t* value, const char* field) {
    uint32_t raw;
    if (!U32(at, &raw, field)) return false;
    *value = int32_t(raw);
    return true;
  }
  // The 64-bit fields: the low word sign-extended, ORed with the high word.
  bool U64(uint32_t at, uint64_t* value, const char* field) {
    uint32_t lo, hi;
    // Both words are read before the value is written, so a failed read leaves the caller's
    // default in place.
    if (!U32(at, &lo, field) || !U32(at + 4, &hi, field)) return false;
    *value = uint64_t(int64_t(int32_t(lo))) | uint64_t(hi) << 32;
    return true;
  }
  // A window side as the data tool writes it: one that the window, the
  // graphics device and the software renderer can all be made with.
  bool WindowSide(uint32_t at, int32_t* value, const char* field) {
    if (!I32(at, value, field)) return false;
    // Both ends are allowed: 1 and 16384 pass, 0 and 16385 fail. The value is already stored by
    // then, so callers pass a local and copy it to g_Header only on success.
    if (*value >= 1 && *value <= kMaxWindowSide) return true;
    snprintf(error, errorSize, "Chunk %s: the %s %d is outside 1 to %d", ChunkName(chunk.tag).text, field, *value,
             kMaxWindowSide);
    return false;
  }
  bool Text(uint32_t at, const char** text, const char* field) {
    uint32_t offset;
    if (!U32(at, &offset, field)) return false;
    if (view.String(offset, text)) return true;
    snprintf(error, errorSize, "Chunk %s: the %s points outside the file (offset %u)",
             ChunkName(chunk.tag).text, field, offset);
    return false;
  }
};

}  // namespace

void GameHeader_Reset() {
  // The owned pointers must be freed before the assignment below overwrites them with null.
  MemFree(g_Header.configName);
  MemFree(g_Header.gameName);
  MemFree(g_Header.displayName);
  MemFree(g_Header.roomOrder);
  g_Header = GameHeaderState{};
  // These two switches live outside g_Header, so the assignment above does not clear them.
  GC_SetScriptObjectMode(false);
  ScriptObjectMode = false;
}

// Each step makes room for the fields that version added: the display name at 100 moves the list
// from 100 to 104 in version 10, and the 64-bit value at 104 moves it to 112 in version 11. A new
// header field needs a new step here and a matching read in GeneralHeader_Read.
uint32_t GeneralHeader_RoomOrderOffset(int version) {
  if (version <= 7) return 44;
  if (version <= 9) return 100;
  if (version == 10) return 104;
  if (version == 11) return 112;
  if (version == 12) return 120;
  if (version == 13) return 124;
  return 128;
}

bool GeneralHeader_Read(const GameDataView& view, const Chunk& chunk, char* error, size_t errorSize) {
  HeaderReader r{view, chunk, error, errorSize};
  const char* config = nullptr;
  const char* name = nullptr;
  uint32_t gameId, infoFlags, major;
  if (chunk.length < 2) {
    snprintf(error, errorSize, "Chunk %s: too short for a header (length %u)", ChunkName(chunk.tag).text,
             chunk.length);
    return false;
  }
  // These reads come before the first write to g_Header, so a chunk shorter than 72 bytes changes
  // nothing.
  if (!r.Text(8, &config, "configuration name") || !r.U32(20, &gameId, "game id") ||
      !r.Text(40, &name, "game name") || !r.U32(44, &major, "major version") ||
      !r.U32(68, &infoFlags, "info flags"))
    return false;

  // This points into the image and is not owned, so it is valid only while the image is loaded.
  g_Header.header = view.Image() + chunk.offset;
  g_Header.debuggerOff = view.Image()[chunk.offset] != 0;
  int version = view.Image()[chunk.offset + 1];
  Text_Replace(&g_Header.configName, config);
  Text_Replace(&g_Header.gameName, name);
  g_Header.gameId = int32_t(gameId);

  if ((infoFlags & kInfoRestrictedLibrary) != 0 || g_GameLoad.launchedGame) g_GameLoad.restrictedLibrary = true;

  if (version < 10) {
    g_Header.functionMask = ~uint64_t(0);
  } else {
    const char* display = nullptr;
    if (!r.Text(100, &display, "display name")) return false;
    if (display != nullptr) Text_Replace(&g_Header.displayName, display);
    // The version tests guard against reading list data as fields: in version 11, offset 112
    // already holds the room count, not the mask.
    if (version >= 11 && !r.U64(104, &g_Header.value104, "64-bit value")) return false;
    if (version >= 12) {
      if (!r.U64(112, &g_Header.functionMask, "function-classification mask")) return false;
    } else {
      g_Header.functionMask = ~uint64_t(0);
    }
    if (version >= 13 && !r.U32(120, &g_Header.storeAppId, "store application id")) return false;
    if (version >= 14 && !r.U32(124, &g_Header.debuggerPort, "debugger port")) return false;
  }

  // Older versions keep the window size, surface size and info flags that g_Header already has.
  if (version >= 8) {
    int32_t width, height;
    if (!r.WindowSide(60, &width, "window width") || !r.WindowSide(64, &height, "window height")) return false;
    g_Header.windowWidth = width;
    g_Header.windowHeight = height;
    g_Header.surfaceWidth = width;
    g_Header.surfaceHeight = height;
    g_Header.infoFlags = infoFlags;
    g_Header.scriptObjects = (infoFlags & kInfoScriptObjects) != 0;
    // The collector, the write barrier and the owner stack run only in this mode.
    GC_SetScriptObjectMode(g_Header.scriptObjects);
    // The virtual machine's calls of function values and its script-object
    // operators follow the same switch.
    ScriptObjectMode = g_Header.scriptObjects;
    // Only bit 0 is cleared, so 0x8001 becomes 0x8000 and the script-object flag survives.
    if (g_GameLoad.inAWindow) g_Header.infoFlags &= ~kInfoFullScreen;
  }

  // Version 14 gives false and 15 gives true. The first pass needs this when it hands over the
  // CODE chunk, before GeneralHeader_Apply has set bytecodeVersion.
  g_Header.newerBytecode = version > 14;
  // Variable names come from the tables of the layout the game was built in.
  NewerDataLayout = g_Header.newerBytecode;
  // The second pass lowers this to 700 when the chunk's tag is not GEN8.
  g_Header.formatNumber = 800;
  g_Header.version2 = major > 1;
  FrameTimerGameFlag = g_Header.version2;
  return true;
}

bool GeneralHeader_Apply(const GameDataView& view, const Chunk& chunk, char* error, size_t errorSize) {
  HeaderReader r{view, chunk, error, errorSize};
  // The version byte below is read straight from the image, without HeaderReader's length check.
  if (chunk.length < 2) {
    snprintf(error, errorSize, "Chunk %s: too short for a header (length %u)", ChunkName(chunk.tag).text,
             chunk.length);
    return false;
  }
  int version = view.Image()[chunk.offset + 1];
  uint32_t gameId, lastInstance, lastTile, words[4];
  // Everything up to the room count goes into locals, so damage found there returns with g_Header
  // unchanged.
  if (!r.U32(12, &lastInstance, "last instance id") || !r.U32(16, &lastTile, "last tile id") ||
      !r.U32(20, &gameId, "game id"))
    return false;
  for (int i = 0; i < 4; ++i)
    if (!r.U32(24 + 4 * i, &words[i], "game id words")) return false;
  // Instance and tile ids are int32: a counter past them would hand out
  // negative ids that name nothing.
  for (auto [value, field] : {std::pair{lastInstance, "last instance id"}, std::pair{lastTile, "last tile id"}}) {
    // 2147483647 is accepted and 2147483648 is refused.
    if (value <= uint32_t(INT32_MAX)) continue;
    snprintf(error, errorSize, "Chunk %s: the %s %u is past the largest id %d", ChunkName(chunk.tag).text, field,
             value, INT32_MAX);
    return false;
  }

  uint32_t orderAt = GeneralHeader_RoomOrderOffset(version);
  uint32_t count = 0;
  if (!r.U32(orderAt, &count, "room order count")) return false;
  // The count was just read at orderAt, so the subtraction cannot wrap, and dividing avoids
  // overflow from multiplying a huge count by 4. With orderAt 128 and length 140, 8 bytes remain,
  // so 2 rooms fit and 3 are refused.
  if (count > (chunk.length - orderAt - 4) / 4) {
    snprintf(error, errorSize, "Chunk %s: the room order of %u rooms runs past the chunk (length %u)",
             ChunkName(chunk.tag).text, count, chunk.length);
    return false;
  }

  g_Header.header = view.Image() + chunk.offset;
  g_Header.bytecodeVersion = version;
  g_Header.gameId = int32_t(gameId);
  memcpy(g_Header.gameIdWords, words, sizeof words);
  g_Header.lastInstanceId = lastInstance;
  g_Header.lastTileId = lastTile;

  if (version >= 8) {
    uint32_t infoFlags;
    int32_t width, height;
    if (!r.WindowSide(60, &width, "window width") || !r.WindowSide(64, &height, "window height") ||
        !r.U32(68, &infoFlags, "info flags"))
      return false;
    g_Header.windowWidth = width;
    g_Header.windowHeight = height;
    g_Header.infoFlags = g_GameLoad.inAWindow ? (infoFlags & ~kInfoFullScreen) : infoFlags;
  }

  MemFree(g_Header.roomOrder);
  // With a count of 0 the list stays null with no entries, rather than pointing at freed memory.
  g_Header.roomOrder = nullptr;
  g_Header.roomOrderCount = 0;
  if (count > 0) {
    g_Header.roomOrder = static_cast<int32_t*>(MemAlloc(size_t(count) * sizeof(int32_t)));
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t index;
      // The result needs no test, because the count check above keeps each entry inside the chunk.
      r.U32(orderAt + 4 + 4 * i, &index, "room order");
      g_Header.roomOrder[i] = int32_t(index);
    }
    g_Header.roomOrderCount = count;
  }

  if (g_Header.scriptObjects) JS_InitPrototypes();
  return true;
}
