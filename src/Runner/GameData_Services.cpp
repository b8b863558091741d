// Registration tables through which higher parts of the runner plug into the
// game data reader.
#include "Runner/GameData_Services.h"

#include <map>

#include "Base/Console.h"

namespace {
std::map<uint32_t, ChunkLoader>& Loaders() {
  static std::map<uint32_t, ChunkLoader> loaders;
  return loaders;
}
GameDataHooks g_hooks;
}  // namespace

void GameData_SetChunkLoader(uint32_t tag, ChunkLoader loader) { Loaders()[tag] = loader; }

ChunkLoader GameData_GetChunkLoader(uint32_t tag) {
  auto it = Loaders().find(tag);
  return it == Loaders().end() ? nullptr : it->second;
}

GameDataHooks& GameData_Hooks() { return g_hooks; }
