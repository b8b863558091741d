// The script table: loading, binding, lookups and running a script.
#include "Script/Script_Main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Javascript/Value_NativeCall.h"

// Keeps the game's scripts in a table addressed by index, fills it from the SCPT chunk or from a
// stream, binds the scripts and runs them. Data flows from Script_Load or Script_LoadStream
// through Script_Prepare, which binds every script before any game code runs, to Script_Perform.
// The image, the code chunk flag and the global init list are shared state that must be set before
// the step that reads them. Loading empties the table first, and a failed load leaves it empty.
uint32_t g_ScriptGeneration = 1;

namespace {

const char* const kSource = "Script_Main";

// Both arrays have g_count slots and share indices. A null script marks an index the game data
// left unused. The name texts belong to this table; a script loaded from a stream borrows its name
// from here.
CScript** g_scripts = nullptr;
char** g_names = nullptr;
int32_t g_count = 0;

// Borrowed, not copied. A size of zero means the extent is unknown and ImageExtent has to look
// elsewhere.
const uint8_t* g_image = nullptr;
size_t g_imageSize = 0;

const uint8_t* g_globalInit = nullptr;
uint32_t g_globalInitCount = 0;

// Copying bytes avoids an unaligned read, since offsets from the data need not be multiples of
// four.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// The extent of the image that offsets may point into.
size_t ImageExtent(const uint8_t* image, const uint8_t* chunk, uint32_t length) {
  // The registered image size is preferred, then the one the code chunk recorded. Failing both,
  // the end of the chunk is the limit: a chunk 1000 bytes into the image with length 200 gives
  // 1200.
  if (image == g_image && g_imageSize > 0) return g_imageSize;
  const CodeChunkView* view = Code_GetChunk();
  if (view->image == image && view->imageSize > 0) return view->imageSize;
  return static_cast<size_t>(chunk - image) + length;
}

// The NUL-terminated text at offset, or null when it does not end inside.
const char* TextAt(const uint8_t* image, size_t size, uint32_t offset) {
  // Offset zero counts as no text. The search for the terminator stops at the end of the image, so
  // a text cut off there is refused instead of being read past the end.
  if (offset == 0 || offset >= size) return nullptr;
  const void* end = memchr(image + offset, '\0', size - offset);
  return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// Grows both arrays to count empty slots.
bool Resize(int32_t count) {
  ++g_ScriptGeneration;
  // An empty table still gets one slot, so a null return can only mean that memory ran out.
  size_t n = static_cast<size_t>(count > 0 ? count : 1);
  auto* scripts = static_cast<CScript**>(MemoryManager_Realloc(g_scripts, sizeof(CScript*) * n, kSource, 152));
  if (scripts == nullptr) return false;
  // Stored at once because the old block may have moved. If the second allocation fails,
  // Script_Free still finds this one, and g_count has not grown yet.
  g_scripts = scripts;
  auto* names = static_cast<char**>(MemoryManager_Realloc(g_names, sizeof(char*) * n, kSource, 154));
  if (names == nullptr) return false;
  g_names = names;
  // New slots must be null before g_count covers them, because Script_Free deletes whatever lies
  // below that count, even after a load that stopped halfway.
  for (int32_t i = g_count; i < count; ++i) {
    g_scripts[i] = nullptr;
    g_names[i] = nullptr;
  }
  g_count = count;
  return true;
}

CInstance* GlobalInstance() {
  // Code takes its self as an instance; at global scope the global object
  // stands in for one. It is a plain script object, so this is no downcast:
  // whatever reads instance state through self checks its object kind first.
  return reinterpret_cast<CInstance*>(GlobalScopeChain);
}

// Reports damaged data and leaves the table empty.
bool Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The message is formatted before the table is freed, as its arguments may refer to it. Text
// beyond 255 characters is cut. The constant false lets callers return the call directly.
bool Fail(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ReleaseConsole.Output("SCPT chunk: %s\n", text);
  Script_Free();
  return false;
}

}  // namespace

CompiledScriptFunction Script_GetCompiled(int32_t index) {
  CScript* script = Script_Get(index);
  if (script == nullptr || script->compiled == nullptr) return nullptr;
  return reinterpret_cast<CompiledScriptFunction>(script->compiled->function);
}

namespace {
bool g_codeChunkPresent = false;
}  // namespace

void Script_SetCodeChunkPresent(bool present) { g_codeChunkPresent = present; }

void Script_SetImage(const uint8_t* image, size_t size) {
  // Dropping the image also drops the code chunk flag, so the flag of one game does not decide how
  // the next one's script bodies are read.
  if (image == nullptr) g_codeChunkPresent = false;
  g_image = image;
  g_imageSize = image != nullptr ? size : 0;
}

void Script_SetGlobalInitList(const uint8_t* codes, uint32_t count) {
  g_globalInit = codes;
  g_globalInitCount = codes != nullptr ? count : 0;
}

bool Script_Load(uint8_t* data, uint32_t length, uint8_t* image) {
  Script_Free();
  if (data == nullptr || image == nullptr || data < image) {
    ReleaseConsole.Output("SCPT chunk: no data\n");
    return false;
  }
  size_t extent = ImageExtent(image, data, length);
  if (static_cast<size_t>(data - image) + length > extent) return Fail("its %u bytes run past the game data", length);
  // Must precede the next check: with fewer than four bytes, the unsigned length - 4 would wrap to
  // a huge number and let any count through.
  if (length < 4) return Fail("%u bytes hold no script count", length);
  uint32_t count = ReadU32(data);
  // The count is followed by one four-byte offset per script, so 12 bytes hold at most (12 - 4) /
  // 4 = 2 scripts.
  if (count > (length - 4) / 4) return Fail("%u scripts do not fit in %u bytes", count, length);
  if (!Resize(static_cast<int32_t>(count))) return Fail("no memory for %u scripts", count);

  // The script chunk comes before the code chunk in the file, so the reader
  // says beforehand whether a code chunk follows.
  bool codeIndices = CompiledMode || Code_HasChunk() || g_codeChunkPresent;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = ReadU32(data + 4 + 4 * i);
    // The slot stays null but keeps its index, so the scripts after it are still found under the
    // numbers the game uses.
    if (record == 0) continue;
    // A record is eight bytes, name offset then body. Testing record >= extent first keeps the
    // subtraction from wrapping. With an extent of 100, offset 92 passes and 93 fails.
    if (record >= extent || extent - record < 8)
      return Fail("script %u has its record outside the game data (offset %u)", i, record);
    uint32_t nameOffset = ReadU32(image + record);
    uint32_t body = ReadU32(image + record + 4);
    const char* name = TextAt(image, extent, nameOffset);
    if (name == nullptr) return Fail("script %u has its name outside the game data (offset %u)", i, nameOffset);
    const char* text = nullptr;
    if (!codeIndices) {
      // Without code indices the body word is itself an offset, to the source text.
      text = TextAt(image, extent, body);
      if (text == nullptr) return Fail("script %u has its text outside the game data (offset %u)", i, body);
    }
    auto* script = new CScript(name);
    script->LoadFromChunk(name, body, text, codeIndices);
    g_scripts[i] = script;
    g_names[i] = String_Duplicate(name);
  }
  return true;
}

bool Script_LoadStream(MemoryStream* stream) {
  Script_Free();
  if (stream == nullptr) return false;
  int32_t version = stream->ReadInt32();
  if (version != SCRIPT_STREAM_SCRAMBLED && version != SCRIPT_STREAM_PLAIN) return false;
  int32_t count = stream->ReadInt32();
  // Every slot takes at least four bytes, so a larger count is damage.
  if (count < 0 || count > stream->Left() / 4) {
    ReleaseConsole.Output("Script stream: %d scripts do not fit in the data\n", count);
    return false;
  }
  if (!Resize(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    MemoryStream* slot = stream;
    MemoryStream* inner = nullptr;
    // In the plain version each slot is packed in a stream of its own; in the scrambled version
    // the slots follow one another in the outer stream. The body carries its own version number,
    // which CScript::LoadFromStream checks separately.
    if (version == SCRIPT_STREAM_PLAIN) {
      inner = stream->ReadCompressedStream();
      if (inner == nullptr) {
        Script_Free();
        return false;
      }
      slot = inner;
    }
    bool ok = true;
    if (slot->ReadBool()) {
      char* name = slot->ReadString();
      if (name == nullptr) name = String_Duplicate("");
      // Entered in the table before the body is read, so that Script_Free releases both name and
      // script if the body turns out to be damaged.
      g_names[i] = name;
      auto* script = new CScript(name);
      g_scripts[i] = script;
      ok = script->LoadFromStream(slot);
    }
    // Deleted ahead of the check, so the failure path does not leak it.
    delete inner;
    if (!ok) {
      Script_Free();
      return false;
    }
  }
  return true;
}

bool Script_Prepare() {
  for (int32_t i = 0; i < g_count; ++i) {
    CScript* script = g_scripts[i];
    if (script == nullptr) continue;
    const char* why = "";
    if (script->Compile(&why)) continue;
    const char* name = script->name != nullptr ? script->name : "";
    // A recorded compile error is more specific than the reason from Compile, so it wins when it
    // has text.
    const char* kept =
        g_Error.compileError != nullptr && g_Error.compileError->text != nullptr ? g_Error.compileError->text : why;
    // The fixed text with its newline and terminator takes 31 bytes, so the size has room to
    // spare: a name of 4 and a reason of 10 need 45 bytes and get 96.
    size_t size = 2 * (strlen(name) + strlen(kept)) + 68;
    char* message = static_cast<char*>(MemAlloc(size));
    snprintf(message, size, "COMPILATION ERROR in Script: %s\n%s", name, kept);
    Error_Show(message, true);
    MemFree(message);
    return false;
  }

  CInstance* global = GlobalInstance();
  for (uint32_t i = 0; i < g_globalInitCount; ++i) {
    // Each entry gets a temporary code object that lives for one run. This happens after the
    // binding loop, so initialisation code can already call any script.
    auto* code = new CCode(static_cast<int32_t>(ReadU32(g_globalInit + 4 * i)), 0);
    RValue result;
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    Code_Run(global, global, code, &result, 0);
    RValue_Free(&result);
    delete code;
  }

  if (ScriptObjectMode) {
    const GameLinkHooks& links = GameLinks();
    if (links.debuggerHoldsStart != nullptr && links.debuggerTick != nullptr)
      while (links.debuggerHoldsStart()) links.debuggerTick();
    // Top-level scripts run once so that the functions they declare exist.
    // A script bound to a compiled function is its own top level.
    for (int32_t i = 0; i < g_count; ++i) {
      CScript* script = g_scripts[i];
      if (script == nullptr) continue;
      // A bytecode script runs here only if it starts at offset 0 of its block; one with another
      // offset lies inside a block whose top level belongs to a different script. A script with
      // neither code nor a compiled entry is passed over.
      if (script->code != nullptr ? script->code->startOffset != 0 : script->compiled == nullptr) continue;
      RValue result;
      result.v64 = 0;
      result.flags = 0;
      result.kind = VALUE_UNDEFINED;
      Script_Perform(i, global, global, 0, &result, nullptr);
      RValue_Free(&result);
    }
  }
  return true;
}

void Script_Free() {
  ++g_ScriptGeneration;
  for (int32_t i = 0; i < g_count; ++i) {
    // Deleting a null slot does nothing. The name is freed separately because the script's
    // destructor leaves it alone.
    delete g_scripts[i];
    MemFree(g_names[i]);
  }
  MemFree(g_scripts);
  MemFree(g_names);
  // Null pointers and a zero count make a repeated call harmless and let Resize start from
  // nothing.
  g_scripts = nullptr;
  g_names = nullptr;
  g_count = 0;
}

void Script_Shutdown() { Script_Free(); }

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    ScriptArgumentList* args) {
  CScript* script = Script_Get(index);
  // False means that no script has this index. A script with nothing to run returns true and
  // leaves the result as the caller set it.
  if (script == nullptr) return false;
  CCode* code = script->code;
  if (code != nullptr && (code->compiled != nullptr || code->code == nullptr || code->code->size <= 0)) return true;
  auto function =
      script->compiled != nullptr ? reinterpret_cast<CompiledScriptFunction>(script->compiled->function) : nullptr;
  if (code == nullptr && function == nullptr) return true;

  if (args == nullptr || args->values == nullptr || argc < 0) argc = 0;
  // The list's own count is the limit: argc 5 with a list of 3 runs with 3.
  if (args != nullptr && argc > args->count) argc = args->count;
  RValue* values = argc > 0 ? args->values : nullptr;

  if (code != nullptr) {
    // The machine takes the arguments over and makes its copy of them the
    // current list: they are left undefined here.
    Code_RunScript(self, other, code, result, 0, argc, values);
    for (int32_t i = 0; i < argc; ++i) {
      values[i].v64 = 0;
      values[i].flags = 0;
      values[i].kind = VALUE_UNDEFINED;
    }
    return true;
  }
  // The compiled function runs on the given values, which are its current
  // list while it runs.
  ScriptArgumentList saved = VM_SetCurrentArgs({argc, values});
  RValue* local[SCRIPT_NAMED_ARGUMENTS];
  // Short argument lists use the stack array; the heap is used only for calls with more than
  // SCRIPT_NAMED_ARGUMENTS arguments.
  RValue** pointers = argc <= SCRIPT_NAMED_ARGUMENTS
                          ? local
                          : static_cast<RValue**>(MemAlloc(sizeof(RValue*) * static_cast<size_t>(argc)));
  for (int32_t i = 0; i < argc; ++i) pointers[i] = &values[i];
  {
    NativeCallScriptScope script;
    function(self, other, result, argc, pointers);
  }
  if (pointers != local) MemFree(pointers);
  VM_SetCurrentArgs(saved);
  // Unlike the bytecode path, nothing has taken the values over here, so they are cleared and not
  // merely overwritten.
  for (int32_t i = 0; i < argc; ++i) RValue_Clear(&values[i]);
  return true;
}

int32_t Script_Count() { return g_count; }

CScript* Script_Get(int32_t index) { return index >= 0 && index < g_count ? g_scripts[index] : nullptr; }

bool Script_Exists(int32_t index) { return Script_Get(index) != nullptr; }

const char* Script_GetName(int32_t index) {
  if (Script_Get(index) == nullptr || g_names[index] == nullptr) return "<undefined>";
  return g_names[index];
}

int32_t Script_Find(const char* name) {
  if (name == nullptr) return -1;
  // Searching from the end makes the last of several equal names win: with the same name at 2 and
  // 7, the answer is 7.
  for (int32_t i = g_count - 1; i >= 0; --i)
    if (g_scripts[i] != nullptr && g_names[i] != nullptr && strcmp(g_names[i], name) == 0) return i;
  return -1;
}

CScript* Script_FindByCode(int32_t codeIndex) {
  for (int32_t i = 0; i < g_count; ++i) {
    CScript* script = g_scripts[i];
    // Scripts bound to compiled functions have no code object and so never match.
    if (script != nullptr && script->code != nullptr && script->code->index == codeIndex) return script;
  }
  return nullptr;
}

CScript* Script_FindOwner(const char* name) {
  int32_t named = Script_Find(name);
  CScript* script = Script_Get(named);
  if (script == nullptr || script->code == nullptr || script->code->code == nullptr) return nullptr;
  // Scripts declared in the same bytecode block share this pointer. The owner is the one that
  // starts at offset 0 of it, which can be the named script itself.
  const uint32_t* block = script->code->code->code;
  for (int32_t i = g_count - 1; i >= 0; --i) {
    CScript* candidate = g_scripts[i];
    if (candidate == nullptr || candidate->code == nullptr || candidate->code->code == nullptr) continue;
    if (candidate->code->startOffset == 0 && candidate->code->code->code == block) return candidate;
  }
  return nullptr;
}
