// The CODE, VARI and FUNC chunks, and the binding of the compiled game's
// variable and function references.
#include "Runner/Code_Link.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Code_Link_Names.h"

namespace {

CompiledGameInfo g_compiled{};
bool g_hasCompiled = false;
// The CODE chunk's data: every use a chain names lies in it, so a damaged
// chain cannot rewrite the header, the name tables or the strings.
uint64_t g_codeBegin = 0, g_codeEnd = 0;

// A reference word's chain distance, sign-extended from its low `bits` bits.
int32_t ChainDistance(uint32_t word, int bits) {
  uint32_t mask = (1u << bits) - 1;
  uint32_t v = word & mask;
  if (v & (1u << (bits - 1))) v |= ~mask;
  return int32_t(v);
}

// Walks a chain of `count` occurrences from `first`, rewriting each reference
// word (the word after the instruction) through `patch`, which returns the
// new word and gives the distance to the next occurrence.
template <typename Patch>
bool PatchChain(GameDataView& view, const char* chunkName, const char* name, uint32_t first, uint32_t count,
                Patch patch, char* error, size_t errorSize) {
  // Every occurrence is an instruction of at least eight bytes.
  if (count > view.Size() / 8) {
    snprintf(error, errorSize, "Chunk %s: %s claims %u uses, more than the file can hold", chunkName, name, count);
    return false;
  }
  int64_t at = first;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t word;
    if (at < int64_t(g_codeBegin) || uint64_t(at) + 8 > g_codeEnd || !view.ReadU32(uint64_t(at) + 4, &word)) {
      snprintf(error, errorSize, "Chunk %s: the uses of %s run outside the code (use %u at offset %lld)", chunkName,
               name, i, static_cast<long long>(at));
      return false;
    }
    int32_t distance;
    view.WriteU32(uint64_t(at) + 4, patch(word, &distance));
    at += distance;
  }
  return true;
}

bool NameAt(const GameDataView& view, uint32_t offset, const char** name, const char* chunkName, char* error,
            size_t errorSize) {
  if (view.String(offset, name) && *name != nullptr) return true;
  snprintf(error, errorSize, "Chunk %s: a name points outside the file (offset %u)", chunkName, offset);
  return false;
}

void LoadFailure(const char* format, const char* name, char* error, size_t errorSize) {
  snprintf(error, errorSize, format, name);
  LinkNames_ReportLoadError(error);
}

// Points every use of a VARI entry at its variable index; an index below 0 is
// a name no table knows, a load failure. The two layouts differ only in how
// many low bits of a reference word hold the distance to the next use.
bool LinkVariableUses(GameDataView& view, const char* name, int32_t index, uint32_t first, uint32_t count,
                      int distanceBits, char* error, size_t errorSize) {
  if (index < 0) {
    LoadFailure("Error on load\nUnable to find variable %s\n", name, error, errorSize);
    return false;
  }
  auto patch = [index, distanceBits](uint32_t word, int32_t* distance) {
    *distance = ChainDistance(word, distanceBits);
    return (word & 0xF0000000u) | (uint32_t(index) & 0x0FFFFFFFu);
  };
  return PatchChain(view, "VARI", name, first, count, patch, error, errorSize);
}

}  // namespace

uint32_t Code_RemapOpcode(uint32_t old) {
  old &= 0x1F;
  if (old == 0 || old == 31) return old;
  if (old <= 16) return old + 4;
  if (old <= 22) return 21;
  return old - 1;
}

bool Code_RemapOpcodes(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize) {
  uint32_t count;
  if (chunk.length < 4 || !view.ReadU32(chunk.offset, &count) || count > (chunk.length - 4) / 4) {
    snprintf(error, errorSize, "Chunk CODE: its entry list runs past the chunk (length %u)", chunk.length);
    return false;
  }
  // The bytes of the chunk that have been rewritten, so that no word is
  // rewritten twice.
  std::vector<bool> rewritten(g_Header.newerBytecode ? 0 : chunk.length);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry, length;
    view.ReadU32(uint64_t(chunk.offset) + 4 + 4 * i, &entry);
    if (!view.ReadU32(uint64_t(entry) + 4, &length)) {
      snprintf(error, errorSize, "Chunk CODE: entry %u lies outside the file (offset %u)", i, entry);
      return false;
    }
    uint64_t start;
    if (g_Header.newerBytecode) {
      int32_t distance;
      uint32_t shared;
      if (!view.ReadI32(uint64_t(entry) + 12, &distance) || !view.ReadU32(uint64_t(entry) + 16, &shared)) {
        snprintf(error, errorSize, "Chunk CODE: entry %u is cut short by the end of the file", i);
        return false;
      }
      if (shared != 0) continue;
      start = uint64_t(int64_t(entry) + 12 + distance);
    } else {
      start = uint64_t(entry) + 8;
    }
    if (!view.Contains(start, length)) {
      snprintf(error, errorSize, "Chunk CODE: the bytecode of entry %u runs outside the file", i);
      return false;
    }
    // Newer bytecode already uses the current numbering: nothing to rewrite.
    if (g_Header.newerBytecode) continue;
    // Only the chunk's own bytes are rewritten: an entry naming bytes of
    // another chunk (a string, say) is damage.
    if (start < chunk.offset || start + length > uint64_t(chunk.offset) + chunk.length) {
      snprintf(error, errorSize, "Chunk CODE: the bytecode of entry %u lies outside the chunk", i);
      return false;
    }
    for (uint64_t at = start; at + 4 <= start + length;) {
      uint32_t word;
      view.ReadU32(at, &word);
      // The length comes from the word as it was (operand flag and type bits).
      uint64_t size = 4 + ((word & (1u << 30)) ? LinkNames_OperandSize(int((word >> 16) & 0xF)) : 0);
      // A word that another entry (a repeated or overlapping one) rewrote
      // already is not rewritten again.
      size_t first = size_t(at - chunk.offset);
      if (!rewritten[first] && !rewritten[first + 3]) {
        uint32_t oldOp = (word >> 24) & 0x1F;
        uint32_t newOp = Code_RemapOpcode(oldOp);
        uint32_t changed = (word & ~(0x1Fu << 24)) | newOp << 24;
        if (newOp == 21) changed = (changed & ~(0xFFu << 8)) | ((oldOp - 16) & 0xFF) << 8;
        view.WriteU32(at, changed);
        for (size_t b = first; b < first + 4; ++b) rewritten[b] = true;
      }
      at += size;
    }
  }
  return true;
}

bool VARI_Load(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize) {
  if (chunk.length < 32) return true;  // too short to hold anything: no variables
  const uint64_t base = chunk.offset;
  if (g_Header.newerBytecode) {
    uint32_t globals, instances, locals;
    view.ReadU32(base, &globals);
    view.ReadU32(base + 4, &instances);
    view.ReadU32(base + 8, &locals);
    if (instances == 0) instances = 2;
    // Every variable has an entry, so a count beyond the entries the chunk can
    // hold is damage, not a table to allocate.
    uint32_t capacity = (chunk.length - 12) / 20 + 2;
    if (globals > capacity || instances > capacity || locals > 0xFFFF) {
      snprintf(error, errorSize, "Chunk VARI: declares %u global, %u instance and %u local variables for %u entries",
               globals, instances, locals, capacity - 2);
      return false;
    }
    LinkNames_Init(int32_t(globals), int32_t(instances), int32_t(locals));
    DebugConsole.Output("got %d global variables\n", int(globals));
    DebugConsole.Output("got %d instance variables\n", int(instances));
    DebugConsole.Output("got %d local variables\n", int(locals));
    if (g_Header.scriptObjects) LinkNames_RegisterVariable("arguments", -1, 10000000);
    for (uint64_t at = base + 12; at + 20 <= base + chunk.length; at += 20) {
      uint32_t nameAt, first, count;
      int32_t kind, id;
      view.ReadU32(at, &nameAt);
      if (nameAt == 0) break;
      view.ReadI32(at + 4, &kind);
      view.ReadI32(at + 8, &id);
      view.ReadU32(at + 12, &count);
      view.ReadU32(at + 16, &first);
      const char* name;
      if (!NameAt(view, nameAt, &name, "VARI", error, errorSize)) return false;
      if (id == -6) {
        kind = -6;
        if (g_Header.scriptObjects && strcmp(name, "arguments") == 0) kind = -1, id = 10000000;
      }
      int32_t index = LinkNames_RegisterVariable(name, kind, id);
      if (!LinkVariableUses(view, name, index, first, count, 28, error, errorSize)) return false;
    }
    return true;
  }
  for (uint64_t at = base; at + 12 <= base + chunk.length; at += 12) {
    uint32_t nameAt, count, first;
    view.ReadU32(at, &nameAt);
    // A zero name ends the list, as in the newer layout: what follows is
    // padding that keeps a short list above the length ignored above.
    if (nameAt == 0) break;
    view.ReadU32(at + 4, &count);
    view.ReadU32(at + 8, &first);
    const char* name;
    if (!NameAt(view, nameAt, &name, "VARI", error, errorSize)) return false;
    int32_t index = LinkNames_FindOrAddVariable(name);
    if (!LinkVariableUses(view, name, index, first, count, 29, error, errorSize)) return false;
  }
  return true;
}

bool FUNC_Load(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize) {
  const uint64_t base = chunk.offset;
  uint64_t at = base, end = base + chunk.length;
  if (g_Header.newerBytecode) {
    uint32_t count;
    if (chunk.length < 4 || !view.ReadU32(base, &count) || count > (chunk.length - 4) / 12) {
      snprintf(error, errorSize, "Chunk FUNC: its function list runs past the chunk (length %u)", chunk.length);
      return false;
    }
    at = base + 4;
    end = at + uint64_t(count) * 12;
  }
  for (; at + 12 <= end; at += 12) {
    uint32_t nameAt, count, first;
    view.ReadU32(at, &nameAt);
    view.ReadU32(at + 4, &count);
    view.ReadU32(at + 8, &first);
    const char* name;
    if (!NameAt(view, nameAt, &name, "FUNC", error, errorSize)) return false;
    int32_t index = LinkNames_FindFunction(name);
    if (index < 0) {
      LoadFailure("Error on load\nUnable to find function %s\n", name, error, errorSize);
      return false;
    }
    auto patch = [index](uint32_t word, int32_t* distance) {
      *distance = int32_t(word);
      return uint32_t(index);
    };
    if (!PatchChain(view, "FUNC", name, first, count, patch, error, errorSize)) return false;
  }
  if (g_Header.newerBytecode && end < base + chunk.length)
    return LinkNames_LoadCodeLocals(view, uint32_t(end), uint32_t(base + chunk.length - end), error, errorSize);
  return true;
}

void Code_Link_SetCompiledGame(const CompiledGameInfo& info) {
  g_compiled = info;
  g_hasCompiled = info.variableRefs != nullptr || info.functionRefs != nullptr || info.codeCount > 0;
  LinkNames_SetCompiledCode(g_hasCompiled, info);
}

bool Code_Link_RunsCompiledCode() { return g_hasCompiled; }

bool Code_Link_BindCompiledGame(char* error, size_t errorSize) {
  if (g_hasCompiled) {
    int32_t globals = LinkNames_GlobalCount(), instances = LinkNames_InstanceCount();
    if (!LinkNames_GlobalObjectExists() && g_compiled.globalCount > 0) globals = g_compiled.globalCount;
    if (g_compiled.instanceCount > 0) instances = g_compiled.instanceCount;
    LinkNames_Init(globals, instances, -1);
    int32_t i = 0;
    for (CompiledVariableRef** ref = g_compiled.variableRefs; ref && *ref; ++ref, ++i) {
      if (i < g_compiled.instanceCount) LinkNames_RegisterVariable((*ref)->name, -1, i);
      if (i < g_compiled.globalCount) LinkNames_AppendGlobalName((*ref)->name, i);
      if ((*ref)->id == -1) (*ref)->id = LinkNames_FindBuiltinVariable((*ref)->name);
    }
  }
  return LinkNames_CreateGlobalObject(g_Header.scriptObjects, error, errorSize);
}

bool Code_Link_RelinkCompiledGame(char* error, size_t errorSize) {
  if (!g_hasCompiled) return true;
  for (CompiledVariableRef** ref = g_compiled.variableRefs; ref && *ref; ++ref)
    (*ref)->id = LinkNames_FindOrAddVariable((*ref)->name);
  for (CompiledFunctionRef** ref = g_compiled.functionRefs; ref && *ref; ++ref) {
    (*ref)->id = LinkNames_FindFunction((*ref)->name);
    if ((*ref)->id < 0) {
      LoadFailure("Error on load\nUnable to find function %s\n", (*ref)->name, error, errorSize);
      return false;
    }
  }
  return true;
}

void Code_Link_SetCodeRegion(uint32_t begin, uint32_t end) {
  g_codeBegin = begin;
  g_codeEnd = end;
}

void Code_Link_Reset() {
  g_codeBegin = g_codeEnd = 0;
  g_compiled = CompiledGameInfo{};
  g_hasCompiled = false;
}
