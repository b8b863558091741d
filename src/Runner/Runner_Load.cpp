// The game data reader: finding the file, the two passes over its chunks and
// the preparation sequence.
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"

#include "Background/Background_Class.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Base/Console.h"
#include "Base/IniFile.h"
#include "Base/MachineHeader.h"
#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "Language/Language_Manager.h"
#include "Object/Object_Class.h"
#include "Option/Option_Main.h"
#include "Path/Path_Class.h"
#include "Font/Font_Class.h"
#include "Graphics/Graphics_PageEntry.h"
#include "Platform/MemoryManager.h"
#include "Runner/Code_Link.h"
#include "Runner/Code_Link_Names.h"
#include "Runner/GameData_Graphics.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Language.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/GeneralHeader.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Script/Script_Main.h"
#include "TimeLine/TimeLine.h"

GameDataFile g_GameData;

namespace {

char g_lastError[1024];
// Tables of this layer and the layers below are emptied directly; the layers
// above (sounds, rooms, cameras, extensions) register theirs.
void (*g_tableReset[kTableCount])() = {nullptr,   Sprite_Clear,  Background_Clear,   Path_FreeAll,
                                       Script_Free, Font_Init,   TimeLine_Free,      Object_CreateTable};
bool (*g_prepare[kPrepareCount])() = {};

uint32_t g_loadingImageSize = 0;

void SetError(const char* text) { snprintf(g_lastError, sizeof g_lastError, "%s", text); }

// The records of the file's texture page entries go with the file; a script
// value naming one names nothing from then on.
void ForgetPageEntries() { TexturePageEntry_FreeFileEntries(GameData_Graphics().entryFreed); }

// The chunks of the resources beside the reader are read directly.
ChunkLoader OwnChunkLoader(uint32_t tag) {
  if (tag == ChunkTag("LANG")) return GameData_LoadLanguageChunk;
  if (tag == ChunkTag("SPRT")) return Sprite_Load;
  if (tag == ChunkTag("BGND")) return Background_Load;
  if (tag == ChunkTag("PATH")) return Path_Load;
  if (tag == ChunkTag("FONT")) return Font_Load;
  if (tag == ChunkTag("TMLN")) return TimeLine_Load;
  return nullptr;
}

bool IsLoaderChunk(uint32_t tag) {
  if (OwnChunkLoader(tag) != nullptr) return true;
  for (const auto& name : kGameDataLoaderChunks)
    if (tag == ChunkTag(name)) return true;
  return false;
}

// "True" is 1, "False" 0, anything else its decimal value tested against 0.
bool FlagValue(const char* text) {
  if (strcmp(text, "True") == 0) return true;
  if (strcmp(text, "False") == 0) return false;
  return strtol(text, nullptr, 10) != 0;
}

void ApplyOptionsDocument(IniFile* ini) {
  GameDataHooks& hooks = GameData_Hooks();
  if (hooks.loadVirtualButtons) hooks.loadVirtualButtons(ini);
  if (IniKey* key = ini->FindKey("Linux", "DisplayName")) {
    const char* name = ini->ReadString("Linux", "DisplayName", "");
    (void)key;
    if (hooks.setDisplayName) hooks.setDisplayName(name);
    ReleaseConsole.Output("INI DisplayName=%s\n", name);
  }
  struct {
    const char* key;
    bool* flag;
  } orientations[] = {{"OrientLandscape", &g_GameData.orientLandscape},
                      {"OrientLandscapeFlipped", &g_GameData.orientLandscapeFlipped},
                      {"OrientPortrait", &g_GameData.orientPortrait},
                      {"OrientPortraitFlipped", &g_GameData.orientPortraitFlipped}};
  for (auto& o : orientations)
    if (ini->FindKey("Linux", o.key)) *o.flag = FlagValue(ini->ReadString("Linux", o.key, "0"));
  if (ini->FindKey("Linux", "Debug")) {
    int value = ini->ReadInt("Linux", "Debug", 0);
    g_GameLoad.debugMode = value != 0;
    if (value != 0) {
      g_GameLoad.debugOverlayFlags = 2;
      if (hooks.installPhysicsAssertHandler) hooks.installPhysicsAssertHandler();
    }
  }
  if (ini->FindKey("Linux", "Trace")) g_GameLoad.scriptTrace = ini->ReadInt("Linux", "Trace", 0) != 0;
  // The key of secure map files; never printed.
  if (ini->FindKey("Linux", "SecureMapKey")) {
    SecureMapKey key{};
    if (DSMapSecure_ParseKey(ini->ReadString("Linux", "SecureMapKey", ""), &key))
      DSMapSecure_SetKey(key);
    else
      ReleaseConsole.Output("INI SecureMapKey is not \"position,even,odd\": the default key is kept\n");
  }
  if (hooks.lockOrientation)
    hooks.lockOrientation(g_GameData.orientLandscape, g_GameData.orientPortrait, g_GameData.orientLandscapeFlipped);
}

// "<dir>/options.ini" beside the game; empty when the name has no folder.
bool OptionsPath(const char* game, char* out, size_t size) {
  const char* slash = strrchr(game, '/');
  if (slash == nullptr) slash = strrchr(game, '\\');
  if (slash == nullptr) return false;
  snprintf(out, size, "%.*s/options.ini", int(slash - game), game);
  return true;
}

// A chunk holding a count word and that many 32-bit words, copied out (the
// count bounded by the chunk) so readers need not trust the chunk's alignment.
uint32_t* CopyWordTable(const GameDataView& view, const Chunk& chunk, uint32_t* count) {
  uint32_t n = 0;
  if (chunk.length < 4 || !view.ReadU32(chunk.offset, &n)) n = 0;
  n = std::min(n, chunk.length >= 4 ? (chunk.length - 4) / 4 : 0u);
  *count = n;
  if (n == 0) return nullptr;
  auto* table = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * n));
  for (uint32_t i = 0; i < n; ++i) view.ReadU32(uint64_t(chunk.offset) + 4 + 4 * i, &table[i]);
  return table;
}

// Hands the CODE chunk and the side file's tables to the code layer, which
// makes code objects with their bytecode and source lines from them.
bool ShareCodeChunk(const GameDataView& view, const Chunk& chunk) {
  uint32_t count = 0;
  MemFree(g_GameData.codeEntryTable);
  g_GameData.codeEntryTable = CopyWordTable(view, chunk, &count);
  CodeChunkView code;
  code.image = view.Image();
  code.imageSize = view.Size();
  code.entryOffsets = g_GameData.codeEntryTable;
  code.entryCount = int32_t(count);
  code.newerLayout = g_Header.newerBytecode;
  code.debugImage = g_GameData.debugImage;
  code.debugSize = g_GameData.debugSize;
  code.sourceTable = g_GameData.debugSourceTable;
  code.sourceCount = int32_t(g_GameData.debugSourceCount);
  code.lineTable = g_GameData.debugLineTable;
  code.lineCount = int32_t(g_GameData.debugLineCount);
  code.stringOffsets = g_GameData.stringOffsets;
  code.stringCount = int32_t(g_GameData.stringCount);
  Code_SetChunk(&code);
  return true;
}

void LoadDebugSideFile(const char* game) {
  // The extension of the file name itself: a dot in a folder name is not one.
  const char* base = game;
  for (const char* p = game; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const char* dot = strrchr(base, '.');
  if (dot == nullptr) return;
  char path[FILE_PATH_MAX + 16];
  snprintf(path, sizeof path, "%.*s.zqdebug", int(dot - game), game);
  if (!File_ExistsBundle(path)) return;
  size_t size = 0;
  auto* image = reinterpret_cast<uint8_t*>(File_ReadBundle(path, &size));
  if (image == nullptr) return;
  if (size > UINT32_MAX) {
    MemFree(image);
    return;
  }
  g_GameData.debugImage = image;
  g_GameData.debugSize = uint32_t(size);
  GameDataView view(image, uint32_t(size));
  if (!view.HasValidContainer()) return;
  char error[1024];
  bool walked = GameData_WalkChunks(
      view,
      [&](const Chunk& chunk) {
        DebugConsole.Output("Process Chunk: %s   %d\n", ChunkName(chunk.tag).text, int(chunk.length));
        if (chunk.length < 4) return true;
        const uint8_t* data = image + chunk.offset;
        if (chunk.tag == ChunkTag("DBGI")) {
          g_GameData.debugInfo = data + 4;
          g_GameData.debugLineTable = CopyWordTable(view, chunk, &g_GameData.debugLineCount);
        }
        if (chunk.tag == ChunkTag("SCPT")) {
          g_GameData.debugScripts = data + 4;
          g_GameData.debugSourceTable = CopyWordTable(view, chunk, &g_GameData.debugSourceCount);
        }
        if (chunk.tag == ChunkTag("INST")) {
          view.ReadU32(chunk.offset, &g_GameData.debugInstanceCount);
          g_GameData.debugInstances = data + 4;
        }
        return true;
      },
      error, sizeof error);
  if (!walked) ReleaseConsole.Output("Debug file %s: %s\n", path, error);
}

void ReportChunkError(const char* error) {
  // Names no table knows have been shown through the error path already.
  if (strncmp(error, "Error on load", 13) != 0) ReleaseConsole.Output("%s\n", error);
  SetError(error);
}

bool LoadTextures(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize) {
  uint32_t count;
  if (chunk.length < 4) {
    snprintf(error, errorSize, "Chunk TXTR: its %u bytes cannot hold the texture count", chunk.length);
    return false;
  }
  if (!view.ReadU32(chunk.offset, &count) || count > (chunk.length - 4) / 4) {
    snprintf(error, errorSize, "Chunk TXTR: the texture list runs past the chunk (length %u)", chunk.length);
    return false;
  }
  MemFree(g_GameData.textures);
  g_GameData.textures = count ? static_cast<int32_t*>(MemAllocClear(sizeof(int32_t) * count)) : nullptr;
  g_GameData.textureCount = count;
  uint32_t entrySize = g_Header.version2 ? 12 : 8;
  GameDataHooks& hooks = GameData_Hooks();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0, flags = 0, extra = 0, dataAt = 0;
    if (!view.ReadU32(uint64_t(chunk.offset) + 4 + 4 * i, &at) || !view.Contains(at, entrySize)) {
      snprintf(error, errorSize, "Chunk TXTR: texture %u lies outside the file (offset %u)", i, at);
      return false;
    }
    view.ReadU32(at, &flags);
    if (g_Header.version2) view.ReadU32(uint64_t(at) + 4, &extra);
    view.ReadU32(uint64_t(at) + entrySize - 4, &dataAt);
    if (dataAt != 0 && !view.Contains(dataAt, 1)) {
      snprintf(error, errorSize, "Chunk TXTR: the data of texture %u lies outside the file (offset %u)", i, dataAt);
      return false;
    }
    int32_t id = -1;
    if (hooks.createTexture) {
      // The chunk length bounds the data, but never past the end of the image.
      uint32_t bound = dataAt ? std::min(chunk.length, view.Size() - dataAt) : 0;
      id = hooks.createTexture(dataAt ? view.Image() + dataAt : nullptr, bound, (flags & 1) != 0);
      if (extra != 0 && hooks.setTextureExtra) hooks.setTextureExtra(id, extra);
    }
    g_GameData.textures[i] = id;
  }
  // Texture-page entries name their texture by TXTR index; their records take
  // the id instead, whole (the file's bytes stay as they are).
  if (g_GameData.texturePages != nullptr) {
    uint32_t pageChunk = uint32_t(g_GameData.texturePages - view.Image());
    uint32_t pages;
    view.ReadU32(pageChunk, &pages);
    pages = std::min(pages, (g_GameData.texturePagesLength - 4) / 4);
    for (uint32_t i = 0; i < pages; ++i) {
      uint32_t entry;
      view.ReadU32(uint64_t(pageChunk) + 4 + 4 * i, &entry);
      if (!view.Contains(entry, kTexturePageEntryFileSize)) continue;
      // The texture index is the last of the entry's eleven 16-bit fields.
      const uint8_t* index16 = view.Image() + entry + kTexturePageEntryFileSize - 2;
      int16_t index = int16_t(index16[0] | index16[1] << 8);
      if (index < 0 || uint32_t(index) >= count) {
        ReleaseConsole.Output("what!!!!\n");
        continue;
      }
      TexturePageEntry_InFile(view.Image() + entry)->texture = g_GameData.textures[index];
    }
  }
  if (hooks.remapTextureGroups) hooks.remapTextureGroups(g_GameData.textures, count);
  return true;
}

// A count word followed by that many 32-bit words.
bool CountedList(const GameDataView& view, const Chunk& chunk, uint32_t* count, const uint8_t** items, char* error,
                 size_t errorSize) {
  uint32_t n;
  if (chunk.length < 4 || !view.ReadU32(chunk.offset, &n) || n > (chunk.length - 4) / 4) {
    snprintf(error, errorSize, "Chunk %s: its list runs past the chunk (length %u)", ChunkName(chunk.tag).text,
             chunk.length);
    return false;
  }
  *count = n;
  *items = view.Image() + chunk.offset + 4;
  return true;
}

}  // namespace

namespace {

// What is wrong with a file that is no whole game data container, in the
// words of the data tool.
void ReportContainerError(const GameDataView& view) {
  char message[256];
  uint32_t length = 0;
  const uint8_t* image = view.Image();
  if (image == nullptr || view.Size() < 8 || (memcmp(image, "FORM", 4) != 0 && memcmp(image, "MROF", 4) != 0)) {
    snprintf(message, sizeof message,
             "The game data file is damaged: not a game data file: it does not start with \"FORM\"");
  } else {
    view.ReadU32(4, &length);
    snprintf(message, sizeof message,
             "The game data file is damaged: the FORM length word says %u but the file has %u bytes after it",
             length, view.Size() - 8);
  }
  ReportChunkError(message);
}

// `path` as a whole path: a relative one is put after the working folder.
std::string WholePath(const char* path) {
  char folder[FILE_PATH_MAX];
  if (path[0] == '/' || getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

}  // namespace

uint32_t GameData_LoadingImageSize() { return g_loadingImageSize; }

void GameData_SetTableReset(GameDataTable table, void (*reset)()) { g_tableReset[table] = reset; }
void (*GameData_GetTableReset(GameDataTable table))() { return g_tableReset[table]; }
void GameData_SetPrepareStep(GameDataPrepareStep step, bool (*prepare)()) { g_prepare[step] = prepare; }

const char* GameData_LastError() { return g_lastError; }

bool RunnerLoadGame() {
  g_lastError[0] = '\0';
  const char* requested = g_GameLoad.gameName ? g_GameLoad.gameName : "";
  DebugConsole.Output("RunnerLoadGame: %s\n", requested);
  CompiledGameInfo info{};
  if (GameData_Hooks().compiledGameInfo) GameData_Hooks().compiledGameInfo(&info);
  Code_Link_SetCompiledGame(info);

  // The mapping functions write up to FILE_PATH_MAX bytes.
  char path[FILE_PATH_MAX];
  if (requested[0] == '\0') {
    // No game named, and this platform has no game chooser to ask.
    char message[1024];
    snprintf(message, sizeof message, "Unable to find game!!: %s", requested);
    ShowMessage(message);
    SetError(message);
    return false;
  }
  if (File_GetWorkingDirectory() == nullptr || File_GetWorkingDirectory()[0] == '\0')
    File_SetWorkingDirectory("assets/");
  bool bundle = File_ExistsBundle(requested);
  if (bundle) {
    File_BundlePath(path, requested);
  } else if (requested[0] == '/') {
    // A game change names the next game, and the one to return to, by the
    // path it found them at: mapping it again would put the save area the
    // last game left set in front of it.
    snprintf(path, sizeof path, "%s", requested);
  } else if (File_SavePath(path, requested) < 0) {
    // No save area before the game names itself: the name came from the
    // command line, so it is read where the user pointed.
    snprintf(path, sizeof path, "%s", requested);
  }
  Text_Replace(&g_GameData.fileName, path);
  DebugConsole.Output("RunnerLoadGame() - %s\n", path);

  DebugConsole.Output("ZQK Game launching. Game file: %s\n", path);
  // What an options file set lasts as long as its game: the game before a
  // game change may have named the window or the secure maps' key.
  if (GameData_Hooks().setDisplayName) GameData_Hooks().setDisplayName("");
  DSMapSecure_SetKey(DSMapSecure_DefaultKey());
  char iniPath[FILE_PATH_MAX + 16];
  if (OptionsPath(path, iniPath, sizeof iniPath)) {
    DebugConsole.Output("Checking if INIFile exists at %s\n", iniPath);
    // The file beside the game itself: a mapped lookup would try the save
    // area first, or (before the game has a name) a file beside the runner.
    size_t iniSize = 0;
    char* iniText = File_ReadWhole(iniPath, &iniSize);
    if (iniText != nullptr) {
      DebugConsole.Output("INIFile %s Exists, loading....\n", iniPath);
      if (!(g_GameLoad.launchedGame && g_GameData.options != nullptr)) {
        delete g_GameData.options;
        g_GameData.options = IniFile::OpenFromString(iniText);
      }
      MemFree(iniText);
      // Only a game with an options file of its own has options applied: the
      // document kept across a game change stands in for that file, and a
      // game without one does not take on the options of the game before.
      if (g_GameData.options != nullptr) ApplyOptionsDocument(g_GameData.options);
    }
  }

  LoadDebugSideFile(path);

  DebugConsole.Output("Reading File %s\n", path);
  size_t size = 0;
  // Paths above are already mapped; read them as they stand.
  char* image = File_ReadWhole(path, &size);
  if (image != nullptr && size > UINT32_MAX - 128) {
    ReleaseConsole.Output("FAILED to load File %s (too large)\n", path);
    MemFree(image);
    image = nullptr;
  }
  if (image != nullptr) {
    DebugConsole.Output("Loaded File %s(%d)\n", path, int(size));
    g_GameData.image = reinterpret_cast<uint8_t*>(image);
    g_GameData.size = uint32_t(size);
    g_GameData.reportedSize = uint32_t(size) + 128;
  } else {
    ReleaseConsole.Output("FAILED to load File %s\n", path);
  }

  if (g_GameData.image != nullptr && g_GameData.size >= 4 &&
      (memcmp(g_GameData.image, "FORM", 4) == 0 || memcmp(g_GameData.image, "MROF", 4) == 0))
    DebugConsole.Output("IFF wad found\n");

  if (g_GameData.image == nullptr) {
    // Name every place the file was looked for, whole, so the user sees which
    // folders were searched: a relative name (the default game, a game
    // started by another) was looked for in the bundle first.
    std::string message = "Unable to find game!!: ";
    char bundlePath[FILE_PATH_MAX];
    if (!bundle && requested[0] != '/' && File_BundlePath(bundlePath, requested) >= 0 && strcmp(bundlePath, path) != 0)
      message += WholePath(bundlePath) + " or ";
    message += WholePath(path);
    ShowMessage(message.c_str());
    SetError(message.c_str());
    if (g_GameLoad.launchedGame && GameData_Hooks().requestGameEnd) GameData_Hooks().requestGameEnd();
    return false;
  }
  if (g_GameData.firstGameName == nullptr) g_GameData.firstGameName = Text_Duplicate(path);
  return true;
}

bool PreLoadGameData(uint8_t* image, uint32_t size) {
  g_lastError[0] = '\0';
  GameDataView view(image, size);
  if (!view.HasValidContainer()) {
    ReportContainerError(view);
    return false;
  }
  char error[1024];
  // Where the code lies, before VARI links uses into it.
  Code_Link_SetCodeRegion(0, 0);
  GameData_WalkChunks(
      view,
      [&](const Chunk& chunk) {
        if (chunk.tag != ChunkTag("CODE")) return true;
        Code_Link_SetCodeRegion(chunk.offset, chunk.offset + chunk.length);
        return false;
      },
      error, sizeof error);
  bool ok = true;
  bool walked = GameData_WalkChunks(
      view,
      [&](const Chunk& chunk) {
        if (chunk.length == 0) return true;
        uint32_t t = chunk.tag;
        if (t == ChunkTag("GEN7") || t == ChunkTag("GEN8") || t == ChunkTag("GENL")) {
          DebugConsole.Output("Get Header Information\n");
          if (!GeneralHeader_Read(view, chunk, error, sizeof error)) return ok = false;
          // The save area is named after the game.
          SaveArea_SetGameName(g_Header.gameName);
          DebugConsole.Output("InitTSLFunctions\n");
          if (GameData_Hooks().registerBuiltins) GameData_Hooks().registerBuiltins();
        } else if (t == ChunkTag("CODE")) {
          DebugConsole.Output("Code_Load()\n");
          g_GameData.hasCode = true;
          if (!Code_Link_RunsCompiledCode() &&
              !CountedList(view, chunk, &g_GameData.codeCount, &g_GameData.codeEntries, error, sizeof error))
            return ok = false;
          // Scripts name their code by index whenever the file has code, and
          // SCPT comes before CODE in the file: the code layer learns of the
          // entries now, before the second pass reads the scripts.
          ShareCodeChunk(view, chunk);
        } else if (t == ChunkTag("STRG")) {
          DebugConsole.Output("ID_STRG\n");
          if (!CountedList(view, chunk, &g_GameData.stringCount, &g_GameData.stringOffsets, error, sizeof error))
            return ok = false;
        } else if (t == ChunkTag("VARI")) {
          DebugConsole.Output("VARI_Load()\n");
          if (!VARI_Load(view, chunk, error, sizeof error)) return ok = false;
          g_GameData.variables = image + chunk.offset;
          g_GameData.variableWords = chunk.length / 4;
        }
        return true;
      },
      error, sizeof error);
  if (!walked || !ok) {
    ReportChunkError(error);
    return false;
  }
  g_GameHeader.debuggerOff = g_Header.debuggerOff;
  g_GameHeader.gameId = g_Header.gameId;
  g_GameHeader.displayName = g_Header.displayName;
  g_GameHeader.projectName = g_Header.gameName;
  return true;
}

bool Runner_StartGraphics() {
  DebugConsole.Output("GR_D3D_Init()\n");
  // No display-mode request is made for the options' display-mode switch: on
  // this platform such a request changes nothing, and the options chunk is
  // only read by the second pass, after the graphics have started.
  GameDataHooks& hooks = GameData_Hooks();
  if (hooks.startGraphics && !hooks.startGraphics(g_Header.windowWidth, g_Header.windowHeight, g_Header.infoFlags))
    return false;
  DebugConsole.Output("Background_InitTextures()\n");
  Background_InitTextures();
  DebugConsole.Output("Sprite_InitTextures()\n");
  Sprite_InitTextures();
  return true;
}

bool Runner_LoadGameData() {
  DebugConsole.Output("LoadGameData()\n");
  return LoadGameData(g_GameData.image, g_GameData.size);
}

bool LoadGameData(uint8_t* image, uint32_t size) {
  DebugConsole.Output("initialise everything!\n");
  for (auto reset : g_tableReset)
    if (reset) reset();
  ForgetPageEntries();
  Option_SetDefaults();

  if (image == nullptr) return false;
  GameDataView view(image, size);
  char error[1024];
  if (!Code_Link_BindCompiledGame(error, sizeof error)) {
    ReportChunkError(error);
    return false;
  }
  if (!view.HasValidContainer()) {
    ReportContainerError(view);
    return false;
  }

  Script_SetImage(image, size);
  Script_SetCodeChunkPresent(g_GameData.hasCode && !Code_Link_RunsCompiledCode());
  bool result = true;
  bool walked = GameData_WalkChunks(
      view,
      [&](const Chunk& chunk) {
        ChunkName name(chunk.tag);
        DebugConsole.Output("Process Chunk: %s   %d\n", name.text, int(chunk.length));
        if (chunk.length == 0) return true;
        uint32_t t = chunk.tag;
        bool ok = true;
        error[0] = '\0';
        MemoryTag_Push("WAD file");
        if (t == ChunkTag("GEN8") || t == ChunkTag("GEN7") || t == ChunkTag("GENL")) {
          if (t != ChunkTag("GEN8")) g_Header.formatNumber = 700;
          ok = GeneralHeader_Apply(view, chunk, error, sizeof error);
        } else if (t == ChunkTag("OPTN")) {
          // A flag layout of another version keeps the defaults; that is not a load failure.
          if (!Option_Load(view, chunk, g_Header.bytecodeVersion, g_GameLoad.inAWindow, g_Header.version2, error,
                           sizeof error)) {
            ReleaseConsole.Output("%s\n", error);
          } else {
            if (GameData_Hooks().setWindowColour) GameData_Hooks().setWindowColour(g_Options.windowColour);
            if (g_Options.drawColourGiven && GameData_Hooks().setDrawColour)
              GameData_Hooks().setDrawColour(g_Options.drawColour);
          }
        } else if (t == ChunkTag("GLOB")) {
          ok = CountedList(view, chunk, &g_GameData.globalInitCount, &g_GameData.globalInitCodes, error, sizeof error);
          if (ok) Script_SetGlobalInitList(g_GameData.globalInitCodes, g_GameData.globalInitCount);
        } else if (t == ChunkTag("TSEN")) {
          ok = CountedList(view, chunk, &g_GameData.gameEndCount, &g_GameData.gameEndCodes, error, sizeof error);
        } else if (t == ChunkTag("TPAG")) {
          uint32_t count;
          const uint8_t* items;
          ok = CountedList(view, chunk, &count, &items, error, sizeof error);
          if (ok) {
            g_GameData.texturePages = image + chunk.offset;
            g_GameData.texturePagesLength = chunk.length;
          }
        } else if (t == ChunkTag("TXTR")) {
          ok = LoadTextures(view, chunk, error, sizeof error);
        } else if (t == ChunkTag("CODE")) {
          ok = Code_RemapOpcodes(view, chunk, error, sizeof error) && ShareCodeChunk(view, chunk);
        } else if (t == ChunkTag("FUNC")) {
          ok = FUNC_Load(view, chunk, error, sizeof error);
        } else if (t == ChunkTag("STRG") || t == ChunkTag("VARI") || t == ChunkTag("DAFL") ||
                   t == ChunkTag("HELP") || t == ChunkTag("RASP") || t == ChunkTag("PSPS") ||
                   t == ChunkTag("STAT")) {
          // read by the first pass, or nothing to read
        } else if (t == ChunkTag("OBJT")) {
          ok = Object_Load(view, chunk, g_Header.bytecodeVersion, error, sizeof error);
        } else if (t == ChunkTag("SCPT")) {
          ok = Script_Load(image + chunk.offset, chunk.length, image);
          if (!ok) snprintf(error, sizeof error, "Chunk SCPT: its data is damaged");
        } else if (IsLoaderChunk(t)) {
          ChunkLoader loader = OwnChunkLoader(t);
          if (loader == nullptr) loader = GameData_GetChunkLoader(t);
          if (loader != nullptr) {
            g_loadingImageSize = size;
            ok = loader(image + chunk.offset, chunk.length, image);
            g_loadingImageSize = 0;
            if (!ok) snprintf(error, sizeof error, "Chunk %s: its data is damaged", name.text);
          } else {
            DebugConsole.Output("Chunk %s: no loader in this build\n", name.text);
          }
        } else {
          ReleaseConsole.Output("unknown Chunk %s:%d\n", name.text, int32_t(t));
          snprintf(error, sizeof error, "unknown Chunk %s", name.text);
          SetError(error);
          result = false;
        }
        MemoryTag_Pop();
        if (!ok) {
          ReportChunkError(error);
          result = false;
        }
        return true;
      },
      error, sizeof error);
  if (!walked) {
    ReportChunkError(error);
    result = false;
  }

  // The game's constants are defined when the game is prepared.
  Code_Constant_SetGameConstants(g_Options.constantNames, g_Options.constantValues, g_Options.constantCount);
  if (g_Header.scriptObjects && GameData_Hooks().initScriptGlobalFunctions)
    GameData_Hooks().initScriptGlobalFunctions();
  if (!Code_Link_RelinkCompiledGame(error, sizeof error)) {
    ReportChunkError(error);
    result = false;
  }
  return result;
}

bool PrepareGame() {
  // A step of this subsystem or the one below is called by its name; the
  // others are the registered steps of the subsystems above.
  struct Step {
    bool (*prepare)();
    GameDataPrepareStep registered;
    const char* log;
    const char* failure;
  } steps[] = {
      {nullptr, kPrepareExtensions, "Extension_Prepare() \n", "Failed to prepare extension packages."},
      {Code_Constant_Prepare, kPrepareCount, "Code_Constant_Prepare() \n", "Failed to define the constants."},
      {Script_Prepare, kPrepareCount, "Script_Prepare() \n", "Failed to compile the scripts."},
      {TimeLine_Prepare, kPrepareCount, "TimeLine_Prepare() \n", "Failed to compile the actions in the time lines."},
      {Object_Prepare, kPrepareCount, "Object_Prepare() \n", "Failed to compile the actions in the objects."},
      {nullptr, kPrepareRooms, "Room_Prepare() \n", "Failed to compile the actions in the objects."},
      {nullptr, kPrepareSounds, "Sound_Prepare() \n", "Failed to prepare the sounds."},
  };
  for (const Step& s : steps) {
    DebugConsole.Output("%s", s.log);
    bool (*prepare)() = s.prepare != nullptr ? s.prepare : g_prepare[s.registered];
    if (prepare != nullptr && !prepare()) {
      ShowMessage(s.failure);
      SetError(s.failure);
      return false;
    }
  }
  if (g_prepare[kPrepareAudioEngine] != nullptr) g_prepare[kPrepareAudioEngine]();
  DebugConsole.Output("InitGraphics() \n");
  DebugConsole.Output("Finished PrepareGame() \n");
  return true;
}

void GameData_Free() {
  // Event code reads its bytecode from the image.
  Object_FreeAll();
  Path_FreeAll();
  TimeLine_Free();
  Script_SetGlobalInitList(nullptr, 0);
  Script_SetImage(nullptr, 0);
  Language_Free();  // its texts point into the image
  LinkNames_FreeGlobalObject();
  g_GameHeader.displayName = nullptr;
  g_GameHeader.projectName = nullptr;
  Code_SetChunk(nullptr);
  MemFree(g_GameData.codeEntryTable);
  MemFree(g_GameData.debugLineTable);
  MemFree(g_GameData.debugSourceTable);
  ForgetPageEntries();
  MemFree(g_GameData.image);
  MemFree(g_GameData.debugImage);
  MemFree(g_GameData.textures);
  MemFree(g_GameData.fileName);
  char* first = g_GameData.firstGameName;
  IniFile* options = g_GameData.options;
  g_GameData = GameDataFile{};
  // The first game name and the options document outlive a restart.
  g_GameData.firstGameName = first;
  g_GameData.options = options;
  Code_Link_Reset();
  GameHeader_Reset();
}
