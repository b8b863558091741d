// The package table, the "EXTN" chunk reader, binding and calls.
//
// The chunk (32-bit little-endian words; offsets are from the file start, 0
// meaning none; a text offset points at NUL-terminated text):
//   chunk:    count N, N package offsets (0: empty slot)
//   package:  name, second text, third text, file count F, F file offsets
//             (0: a file with defaults)
//   file:     file name, finalisation name, initialisation name, kind,
//             function count M, M function offsets (none may be 0)
//   (a negative F or M is an empty list)
//   function: name, id, kind, return type, external name, argument count A,
//             A argument types (none when A is negative)
// The file record gives the finalisation name before the initialisation
// name, and the function record the id before the kind.
#include "Extension/Extension_Main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Extension/Extension_Class.h"
#include "Function/Misc_Routines.h"
#include "IO/LoadSave.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/Instance.h"
#include "Run/Run_Services.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "Support/External.h"

namespace {

// Call kind that selects the first calling convention.
constexpr int32_t kFunctionKindCallType0 = 12;

std::vector<std::unique_ptr<CExtensionPackage>> g_packages;
int32_t g_highestId = 0;

// What an extension id is bound to. Kept by id for the ids some function has,
// not in a table of highest id + 1 entries: the ids come from the game data,
// and one damaged id would otherwise ask for gigabytes.
struct Binding {
  int32_t external = -1;  // the external-function id
  int32_t state = -1;     // 0 bound, -1 not
};
std::unordered_map<int32_t, Binding> g_bindings;

bool IsRunnerPackage(const CExtensionPackage* p) {
  return p->GetName() != nullptr && strcmp(p->GetName(), kExtensionRunnerPackage) == 0;
}

// ---- Reading the chunk -------------------------------------------------------------------

class ChunkReader {
 public:
  ChunkReader(const uint8_t* image, uint32_t size) : view_(const_cast<uint8_t*>(image), size) {}

  // False with the message kept when the word lies outside the file.
  bool Word(uint64_t offset, const char* what, int32_t* value) {
    if (view_.ReadI32(offset, value)) return true;
    return Fail("%s at 0x%llx lies outside the %u-byte file", what, static_cast<unsigned long long>(offset),
                view_.Size());
  }
  // A count whose table of 4-byte words from `table` fits in the file. A
  // negative count is an empty list (0, with no table to read).
  bool Count(uint64_t offset, const char* what, uint64_t table, int32_t* count) {
    if (!Word(offset, what, count)) return false;
    if (*count < 0) *count = 0;
    if (!view_.Contains(table, 4ull * static_cast<uint32_t>(*count)))
      return Fail("%s %d at 0x%llx does not fit the file", what, *count, static_cast<unsigned long long>(offset));
    return true;
  }
  // The text named by the offset word at `offset`; null for offset 0.
  bool Text(uint64_t offset, const char* what, const char** text) {
    int32_t at;
    if (!Word(offset, what, &at)) return false;
    if (view_.String(static_cast<uint32_t>(at), text)) return true;
    return Fail("%s at 0x%x lies outside the file or has no end", what, static_cast<uint32_t>(at));
  }
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    return false;
  }
  const char* Error() const { return error_; }

 private:
  GameDataView view_;
  char error_[256] = "";
};

bool ReadFunction(ChunkReader& r, uint32_t at, CExtensionFunction* f) {
  const char *name, *external;
  int32_t id, kind, returnType, count;
  if (!r.Text(at, "a function name", &name) || !r.Word(at + 4, "a function id", &id) ||
      !r.Word(at + 8, "a function kind", &kind) || !r.Word(at + 12, "a function return type", &returnType) ||
      !r.Text(at + 16, "a function symbol", &external) || !r.Word(at + 20, "a function argument count", &count))
    return false;
  // A negative count (-1: any number of arguments) has no argument types.
  if (count >= 0 && !r.Count(at + 20, "a function argument count", at + 24ull, &count)) return false;
  f->SetName(name);
  f->SetId(id);
  f->SetKind(kind);
  f->SetReturnType(returnType);
  f->SetExternalName(external);
  f->SetArgumentCount(count);
  for (int32_t a = 0; a < count && a < EXTENSION_MAX_ARGUMENT_TYPES; ++a) {
    int32_t type;
    if (!r.Word(at + 24ull + 4ull * static_cast<uint32_t>(a), "an argument type", &type)) return false;
    f->SetArgumentType(a, type);
  }
  return true;
}

bool ReadFile(ChunkReader& r, uint32_t at, CExtensionFile* file) {
  const char *name, *final, *init;
  int32_t kind, count;
  if (!r.Text(at, "a file name", &name) || !r.Text(at + 4, "a finalisation name", &final) ||
      !r.Text(at + 8, "an initialisation name", &init) || !r.Word(at + 12, "a file kind", &kind) ||
      !r.Count(at + 16, "a function count", at + 20ull, &count))
    return false;
  file->SetFileName(name);
  file->SetFinalFunction(final);
  file->SetInitFunction(init);
  file->SetKind(kind);
  file->ResizeFunctions(count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t offset;
    if (!r.Word(at + 20ull + 4ull * static_cast<uint32_t>(i), "a function offset", &offset)) return false;
    if (offset == 0) return r.Fail("function %d of file \"%s\" has no record", i, name != nullptr ? name : "");
    if (!ReadFunction(r, static_cast<uint32_t>(offset), file->GetFunction(i))) return false;
  }
  return true;
}

bool ReadPackage(ChunkReader& r, uint32_t at, CExtensionPackage* p) {
  const char *name, *second, *third;
  int32_t count;
  if (!r.Text(at, "a package name", &name) || !r.Text(at + 4, "a package text", &second) ||
      !r.Text(at + 8, "a package text", &third) || !r.Count(at + 12, "a file count", at + 16ull, &count))
    return false;
  p->SetName(name);
  p->SetSecondText(second);
  p->SetThirdText(third);
  p->ResizeFiles(count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t offset;
    if (!r.Word(at + 16ull + 4ull * static_cast<uint32_t>(i), "a file offset", &offset)) return false;
    if (offset != 0 && !ReadFile(r, static_cast<uint32_t>(offset), p->GetFile(i))) return false;
  }
  return true;
}

// ---- Calls -------------------------------------------------------------------------------

// The binding of a bound id, else null.
const Binding* Bound(int32_t id) {
  const auto found = g_bindings.find(id);
  return found != g_bindings.end() && found->second.state == 0 ? &found->second : nullptr;
}

// The temporary instances of the functions run so far. A script may keep its
// self in a value (global.keep = self); without script objects nothing would
// tell that value the instance was deleted, so each is retired (with and the
// instance functions pass it by) and its memory kept until the process ends
// (never destroyed at exit, when what its destructor touches may be gone).
std::vector<CInstance*>& RetiredTemporaries() {
  static auto* kept = new std::vector<CInstance*>();
  return *kept;
}

void LetGoOfTemporary(CInstance* temporary) {
  if (GC_ScriptObjectMode()) {
    Instance_Release(temporary);
    return;
  }
  temporary->instanceFlags |= INSTANCE_DESTROYED | INSTANCE_RETIRED;
  RetiredTemporaries().emplace_back(temporary);
}

// Runs each file's initialisation or finalisation function.
bool RunFileFunctions(bool init) {
  for (const auto& package : g_packages) {
    if (package == nullptr) continue;
    for (int32_t i = 0; i < package->GetFileCount(); ++i) {
      const CExtensionFile* file = package->GetFile(i);
      const char* name = init ? file->GetInitFunction() : file->GetFinalFunction();
      if (name == nullptr || name[0] == '\0') continue;
      auto* temporary = new CInstance(0.0f, 0.0f, 0, 0, false);
      RValue result;
      RValue_InitUnset(&result);
      bool ok = true;
      int32_t script = Script_Find(name);
      if (script >= 0) {
        if (!Script_Perform(script, temporary, temporary, 0, &result, nullptr)) {
          Error_Show(Error_LastMessage(), true);
          ok = false;
        }
      } else if (const CExtensionFunction* f = package->FindFunctionByName(name)) {
        if (const Binding* b = Bound(f->GetId())) External_CallValues(b->external, 0, nullptr, &result);
      } else {
        char text[1024];
        snprintf(text, sizeof text,
                 init ? "Could not locate initialization function %s" : "Could not locate finalization function %s",
                 name);
        Error_Show(text, true);
        ok = false;
      }
      RValue_Free(&result);
      LetGoOfTemporary(temporary);
      if (!ok) return false;
    }
  }
  return true;
}

bool LoadChunkHook(uint8_t* data, uint32_t length, uint8_t* image) {
  return Extension_LoadChunk(data, length, image, GameData_LoadingImageSize());
}

}  // namespace

// ---- The table ---------------------------------------------------------------------------

bool Extension_LoadChunk(const uint8_t* data, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  Extension_Reset();
  ChunkReader r(image, imageSize);
  int32_t count = 0;
  bool ok = true;
  if (length < 4 || data < image || static_cast<uint64_t>(data - image) + length > imageSize) {
    ok = r.Fail("the chunk of %u bytes has no room for its package count", length);
  } else {
    memcpy(&count, data, 4);
    if (count < 0 || 4ull + 4ull * static_cast<uint32_t>(count) > length)
      ok = r.Fail("%d package offsets do not fit the %u-byte chunk", count, length);
  }
  std::vector<std::unique_ptr<CExtensionPackage>> packages;
  for (int32_t i = 0; ok && i < count; ++i) {
    uint32_t offset;
    memcpy(&offset, data + 4 + 4 * static_cast<size_t>(i), 4);
    packages.emplace_back();
    if (offset == 0) continue;
    packages.back() = std::make_unique<CExtensionPackage>();
    ok = ReadPackage(r, offset, packages.back().get());
  }
  if (!ok) {
    ReleaseConsole.Output("Chunk EXTN: %s\n", r.Error());
    return false;
  }
  g_packages = std::move(packages);
  return true;
}

int32_t Extension_GetPackageCount() { return static_cast<int32_t>(g_packages.size()); }

CExtensionPackage* Extension_GetPackage(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_packages.size() ? g_packages[static_cast<size_t>(index)].get()
                                                                      : nullptr;
}

void Extension_Reset() {
  g_packages.clear();
  g_highestId = 0;
  g_bindings.clear();
}

// ---- Binding -----------------------------------------------------------------------------

bool Extension_Prepare() {
  for (auto& package : g_packages) {
    if (package == nullptr) continue;
    if (IsRunnerPackage(package.get())) {
      package.reset();
      continue;
    }
    for (int32_t i = 0; i < package->GetFileCount(); ++i) {
      const CExtensionFile* file = package->GetFile(i);
      for (int32_t c = 0; c < file->GetConstantCount(); ++c) Code_Constant_Define(file->GetConstant(c)->GetName());
    }
  }
  g_highestId = 0;
  for (const auto& package : g_packages)
    for (int32_t i = 0; package != nullptr && i < package->GetFileCount(); ++i)
      for (int32_t n = 0; n < package->GetFile(i)->GetFunctionCount(); ++n)
        if (package->GetFile(i)->GetFunction(n)->GetId() > g_highestId)
          g_highestId = package->GetFile(i)->GetFunction(n)->GetId();
  g_bindings.clear();

  bool anyFunction = false;
  for (const auto& package : g_packages)
    for (int32_t i = 0; package != nullptr && i < package->GetFileCount(); ++i)
      anyFunction = anyFunction || package->GetFile(i)->GetFunctionCount() > 0;
  if (anyFunction && g_GameData.fileName != nullptr && File_IsInSaveArea(g_GameData.fileName)) {
    ReleaseConsole.Output("Extension packages not bound: the game data %s was read from the save area\n",
                          g_GameData.fileName);
    return true;
  }

  for (const auto& package : g_packages) {
    for (int32_t i = 0; package != nullptr && i < package->GetFileCount(); ++i) {
      const CExtensionFile* file = package->GetFile(i);
      for (int32_t n = 0; n < file->GetFunctionCount(); ++n) {
        const CExtensionFunction* f = file->GetFunction(n);
        // One kind per argument type, and a 0 past the last.
        int32_t kinds[EXTENSION_MAX_ARGUMENT_TYPES + 1] = {};
        for (int32_t k = 0; k < EXTENSION_MAX_ARGUMENT_TYPES; ++k)
          kinds[k] = f->GetArgumentType(k) == EXTENSION_ARG_STRING ? 1 : 0;
        int32_t callType = f->GetKind() == kFunctionKindCallType0 ? 0 : 1;
        const char* library = file->GetFileName() != nullptr ? file->GetFileName() : "";
        const char* symbol = f->GetExternalName() != nullptr ? f->GetExternalName() : "";
        int32_t external = External_Define(library, symbol, callType, f->GetArgumentCount(), kinds,
                                           f->GetReturnType() == EXTENSION_ARG_STRING);
        int32_t id = f->GetId();
        if (id < 0 || id > g_highestId) continue;
        // A function that could not be bound stays callable and answers 0, so
        // a game that carries a package for another system still runs.
        g_bindings[id] = Binding{external, 0};
        if (external < 0) {
          ReleaseConsole.Output("Extension function %s (%s in %s) could not be bound: calling it returns 0\n",
                                f->GetName() != nullptr ? f->GetName() : "", symbol, library);
        }
      }
    }
  }
  return true;
}

bool Extension_RunInitFunctions() { return RunFileFunctions(true); }
bool Extension_RunFinalFunctions() { return RunFileFunctions(false); }

// ---- Calls and lookups -------------------------------------------------------------------

bool Extension_CallFunction(int32_t id, int32_t argc, RValue* args, RValue* result) {
  const Binding* b = Bound(id);
  if (b == nullptr) return false;
  External_CallValues(b->external, argc, args, result);
  return true;
}

int32_t Extension_FindFunction(const char* name) {
  if (name == nullptr) return -1;
  for (const auto& package : g_packages) {
    // Before the game is prepared the runner's own package is still in its slot.
    if (package == nullptr || IsRunnerPackage(package.get())) continue;
    if (const CExtensionFunction* f = package->FindFunctionByName(name)) return f->GetId();
  }
  return -1;
}

int32_t Extension_GetArgCount(int32_t id) {
  const CExtensionFunction* found = nullptr;
  for (const auto& package : g_packages) {
    if (package == nullptr || IsRunnerPackage(package.get())) continue;
    const CExtensionFunction* f = package->FindFunctionById(id);
    if (f == nullptr) continue;
    if (f->GetArgumentCount() >= 0) return f->GetArgumentCount();
    found = f;
  }
  return found != nullptr ? found->GetArgumentCount() : -100;
}

const char* Extension_GetFunctionName(int32_t id) {
  const CExtensionFunction* found = nullptr;
  for (const auto& package : g_packages) {
    if (package == nullptr || IsRunnerPackage(package.get())) continue;
    const CExtensionFunction* f = package->FindFunctionById(id);
    if (f == nullptr) continue;
    if (f->GetName() != nullptr && f->GetName()[0] != '\0') return f->GetName();
    found = f;
  }
  return found != nullptr ? found->GetName() : nullptr;
}

int32_t Extension_GetBindState(int32_t id) { return Bound(id) != nullptr ? 0 : -1; }
int32_t Extension_GetHighestId() { return g_highestId; }

// ---- Registration ------------------------------------------------------------------------

void Extension_RegisterServices() {
  GameData_SetChunkLoader(ChunkTag("EXTN"), LoadChunkHook);
  // A game without packages, read after one with them, must not find the old ones.
  GameData_SetTableReset(kTableExtensions, Extension_Reset);
  GameData_SetPrepareStep(kPrepareExtensions, Extension_Prepare);
  CodeServiceHooks code = Code_Services();
  code.extensionFind = Extension_FindFunction;
  code.extensionArgCount = Extension_GetArgCount;
  code.extensionCall = Extension_CallFunction;
  Code_SetServiceHooks(&code);
  RunExtensionHooks run = {Extension_RunInitFunctions, Extension_RunFinalFunctions};
  Run_SetExtensionHooks(&run);
}
