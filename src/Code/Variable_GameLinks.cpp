// The published game state and the service table of the layers above script
// execution, with their "not there" fallbacks.
#include "Code/Variable_GameLinks.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Support/Paths.h"

// Holds the frame state, header fields and hook table that script variables share with other
// layers. GameLinks_SetHooks replaces the whole table, so a later call drops whatever an earlier
// one registered. The wrappers test their entry for null before calling it; code that goes through
// GameLinks() has to make that test itself.
GameRunState g_GameRun = {
    -1, 0, 0, -1, 100.0, true, false, false, false, nullptr, nullptr, nullptr, -1, 0, 0.0f, 0, 0, -1, -1, -1, 1024,
};

GameHeaderInfo g_GameHeader = {false, 0, nullptr, nullptr};

namespace {

GameLinkHooks g_hooks = {};

void ReleaseCaption(RefString** caption) {
  if (*caption != nullptr) RefString_Release(*caption);
  *caption = nullptr;
}

}  // namespace

// Captions are released before the record is overwritten, since their pointers are lost afterwards
// and the references would leak. Room index, application surface and font page size survive the
// reset.
void GameRun_Reset() {
  ReleaseCaption(&g_GameRun.captionScore);
  ReleaseCaption(&g_GameRun.captionLives);
  ReleaseCaption(&g_GameRun.captionHealth);
  int32_t room = g_GameRun.roomIndex;
  int32_t surface = g_GameRun.applicationSurface;
  g_GameRun = GameRunState{room,  0,     0,       -1,      100.0,   true, false,
                           false, false, nullptr, nullptr, nullptr, -1,   0,
                           0.0f,  0,     0,       surface, -1,      -1,   g_GameRun.fontTexturePageSize};
}

void GameLinks_SetHooks(const GameLinkHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : GameLinkHooks{}; }

const GameLinkHooks& GameLinks() { return g_hooks; }

RoomVariables* GameLinks_CurrentRoom() { return g_hooks.currentRoom != nullptr ? g_hooks.currentRoom() : nullptr; }

int32_t GameLinks_FindResource(GameResourceKind kind, const char* name) {
  if (kind < 0 || kind >= GAME_RESOURCE_KIND_COUNT || name == nullptr) return -1;
  auto find = g_hooks.findResource[kind];
  return find != nullptr ? find(name) : -1;
}

void GameLinks_CurrentDate(struct tm* out) {
  if (g_hooks.currentDate != nullptr) {
    g_hooks.currentDate(out);
    return;
  }
  *out = {};
}

char* GameLinks_ProgramDirectory() {
  const char* path = g_hooks.executablePath != nullptr ? g_hooks.executablePath() : nullptr;
  char buffer[PATH_MAX];
  if (path == nullptr) {
    // readlink writes no terminator, so one byte is held back and the zero is placed at n.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
      buffer[n] = '\0';
      path = buffer;
    }
  }
  char* dir = path != nullptr ? Filename_GetDir(path) : nullptr;
  if (dir != nullptr) return dir;
  // An unknown folder still yields allocated text, so both outcomes are owned by the caller alike.
  char* empty = static_cast<char*>(MemAlloc(1));
  empty[0] = '\0';
  return empty;
}
