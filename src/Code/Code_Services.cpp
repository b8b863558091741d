// Registration points for the services above code execution.
#include "Code/Code_Services.h"

#include "Javascript/Instance_Profiler.h"

namespace {

CodeChunkView g_chunk;
// Kept apart from g_chunk because Code_GetChunk returns the address of g_chunk even after a null
// view, so its result cannot tell a cleared chunk from a set one.
bool g_hasChunk = false;
// Borrowed, not copied: the table must outlive its use through Code_GetCompiledEntry.
const CompiledCodeEntry* g_compiled = nullptr;
int32_t g_compiledCount = 0;
CodeServiceHooks g_services = {};

}  // namespace

void Code_SetChunk(const CodeChunkView* view) {
  g_chunk = view != nullptr ? *view : CodeChunkView{};
  g_hasChunk = view != nullptr;
}

const CodeChunkView* Code_GetChunk() { return &g_chunk; }

bool Code_HasChunk() { return g_hasChunk; }

bool GameData_ContainsPointer(const void* p) {
  if (g_chunk.image == nullptr || p == nullptr) return false;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // The end is exclusive: with an image at 0x1000 of 0x100 bytes, 0x10FF is inside and 0x1100 is
  // not.
  return b >= g_chunk.image && b < g_chunk.image + g_chunk.imageSize;
}

void Code_SetCompiledTable(const CompiledCodeEntry* table, int32_t count) {
  g_compiled = table;
  g_compiledCount = table != nullptr ? count : 0;
}

const CompiledCodeEntry* Code_GetCompiledEntry(int32_t index) {
  if (g_compiled == nullptr || index < 0 || index >= g_compiledCount) return nullptr;
  return &g_compiled[index];
}

void Code_SetServiceHooks(const CodeServiceHooks* hooks) {
  // This replaces the whole set, so any field left null in hooks drops an earlier registration,
  // and the profiler hooks passed down change with it.
  g_services = hooks != nullptr ? *hooks : CodeServiceHooks{};
  // The instance geometry below this layer marks its steps in the same profiler.
  const InstanceProfilerHooks profiler{g_services.profilerOn, g_services.profilerPush, g_services.profilerPop};
  Instance_SetProfilerHooks(&profiler);
}

const CodeServiceHooks& Code_Services() { return g_services; }
