// The game-structure packet (command 2) and the code handles it hands out:
// the debugger maps source positions to instruction addresses through it and
// sets its breakpoints at those addresses.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Console.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Debug.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_LinkState.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"
#include "TimeLine/TimeLine.h"

namespace {

// Writes the game's code, objects, scripts, names, rooms and timelines as one binary packet, and
// turns the code handles in it back into instruction pointers. Debug_WriteGameStructure puts out a
// header and then the sections in a fixed order, each after a constant word. Code blocks are
// numbered from the code list into a vector and a reverse map, which Debug_CodeHandle and
// Debug_ResolveInstruction share. A handle keeps the block number in its high 32 bits and leaves
// the low half for a byte offset, so an address from the debugger is looked up and not used as a
// pointer.
constexpr int kOsLinux = 6;
constexpr uint32_t kStructureVersion = 9;

// Element i is the block with handle number i + 1, and g_blockNumber leads back from block to i.
// The pointers are not owned and can outlast their blocks, hence the list check in
// Debug_ResolveInstruction.
std::vector<const VMBuffer*> g_blocks;
std::unordered_map<const VMBuffer*, uint32_t> g_blockNumber;

// A counted list whose count is patched in when it is complete.
struct Counted {
  IBuffer* out;
  int32_t at;
  uint32_t n = 0;
  explicit Counted(IBuffer* o) : out(o), at(o->cursor) { DebugOut_U32(o, 0); }
  // Runs at the end of the scope, so items skipped with continue are left out of the count and
  // nested lists each patch their own word.
  ~Counted() { DebugOut_Patch(out, at, n); }
};

uint64_t CodeAddress(const CCode* code) {
  // Points at the start of the block; code objects sharing a block get the same value, so
  // WriteScripts adds the start offset itself.
  return code != nullptr ? Debug_CodeHandle(code->code) : 0;
}

void WriteCodeSection(IBuffer* out) {
  // Numbers the blocks afresh so that the handles of this packet match the code list as it is now.
  Debug_NumberCodeBlocks();
  Counted list(out);
  for (CCode* c = Code_ListHead(); c != nullptr; c = c->next) {
    DebugOut_U32(out, static_cast<uint32_t>(c->index));
    DebugOut_Text(out, c->name);
    // Code that starts inside a block sends length 0, as does code without instructions; the
    // block's bytes are left to the entry at offset 0.
    if (c->startOffset != 0 || c->code == nullptr || c->code->code == nullptr) {
      DebugOut_U32(out, 0);
    } else {
      uint32_t length = static_cast<uint32_t>(c->code->size);
      DebugOut_U32(out, length);
      out->WriteRaw(c->code->code, 1, static_cast<int32_t>(length));
      static const uint8_t kZeros[4] = {0, 0, 0, 0};
      // Pads to a multiple of four bytes, which the length word does not include: 10 bytes are
      // followed by 2 zeros, 12 by none.
      if (length % 4 != 0) out->WriteRaw(kZeros, 1, static_cast<int32_t>(4 - length % 4));
    }
    ++list.n;
  }
  ReleaseConsole.Output("%d code buffers added (%d)\n", static_cast<int>(list.n), out->cursor);
}

void WriteObjects(IBuffer* out) {
  Counted objects(out);
  for (int32_t i = 0; i < g_ObjectNumber; ++i) {
    CObjectDef* o = Object_Get(i);
    // Empty slots are neither sent nor counted, which is why each object carries its index.
    if (o == nullptr) continue;
    DebugOut_U32(out, static_cast<uint32_t>(i));
    DebugOut_U32(out, o->flags & (OBJDEF_SOLID | OBJDEF_VISIBLE | OBJDEF_PERSISTENT));
    DebugOut_U32(out, static_cast<uint32_t>(o->spriteIndex));
    DebugOut_U32(out, static_cast<uint32_t>(o->maskIndex));
    DebugOut_U32(out, static_cast<uint32_t>(o->depth));
    DebugOut_U32(out, static_cast<uint32_t>(o->parentIndex));
    DebugOut_Text(out, o->name);
    // One list for each type from 0 to 14, empty ones included, so a list's place tells its type.
    // The event map is walked once per type.
    for (int32_t type = 0; type < 15; ++type) {
      Counted events(out);
      o->events.ForEach([&](int64_t key, CEvent* e) {
        if (EventKey_Type(key) != type || e == nullptr) return;
        DebugOut_U32(out, static_cast<uint32_t>(EventKey_Subtype(key)));
        DebugOut_U32(out, e->code != nullptr ? static_cast<uint32_t>(e->code->index) : 0xFFFFFFFFu);
        DebugOut_U64(out, CodeAddress(e->code));
        DebugOut_Text(out, e->code != nullptr ? e->code->name : nullptr);
        ++events.n;
      });
    }
    ++objects.n;
  }
}

void WriteScripts(IBuffer* out) {
  Counted scripts(out);
  for (int32_t i = 0; i < Script_Count(); ++i) {
    CScript* s = Script_Get(i);
    if (s == nullptr) continue;
    CCode* code = s->GetCode();
    // A script without code sends this word and its name, with no addresses between them, so a
    // reader has to test the word before reading on.
    if (code == nullptr || code->code == nullptr) {
      DebugOut_U32(out, 0xFFFFFFFFu);
    } else {
      DebugOut_U32(out, static_cast<uint32_t>(code->index));
      uint64_t address = CodeAddress(code);
      DebugOut_U64(out, address);
      // The start as a byte offset in the block: the block at index 2 with offset 64 gives
      // 0x300000000 and then 0x300000040.
      DebugOut_U64(out, address + static_cast<uint64_t>(code->startOffset));
    }
    DebugOut_Text(out, s->name);
    ++scripts.n;
  }
}

void WriteNames(IBuffer* out) {
  int32_t functions = Function_Count();
  DebugOut_U32(out, static_cast<uint32_t>(functions));
  for (int32_t i = 0; i < functions; ++i) {
    const BuiltinFunction* f = Function_Entry(i);
    DebugOut_Text(out, f != nullptr ? f->name : nullptr);
  }
  if (!g_DebugLink.extended) {
    int32_t n = 0;
    while (n < 100000 && Variable_BuiltIn_GetName(n) != nullptr) ++n;
    DebugOut_U32(out, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) DebugOut_Text(out, Variable_BuiltIn_GetName(i));
  }
  // What the lookup answers for a slot it does not know; names are compared with it by address,
  // not by text.
  const char* unknown = Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, -1);
  {
    Counted globals(out);
    // The older data layout keeps one list of names for every kind.
    int32_t slots = NewerDataLayout ? Code_Variable_GlobalCount() : Code_Variable_FlatCount();
    // Has to come before the loop, because Debug_MarkVariableSent records nothing while there is
    // no table.
    Debug_MakeSentTable(slots);
    for (int32_t slot = 0; slot < slots; ++slot) {
      const char* name = Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, slot + VARIABLE_ID_BASE);
      if (name == nullptr || name == unknown) continue;
      DebugOut_S32(out, slot);
      DebugOut_Text(out, name);
      Debug_MarkVariableSent(slot);
      ++globals.n;
    }
  }
  {
    Counted instance(out);
    int32_t slots = NewerDataLayout ? Code_Variable_InstanceCount() : Code_Variable_FlatCount();
    for (int32_t slot = 0; slot < slots; ++slot) {
      const char* name = Code_Variable_GetName(nullptr, VARIABLE_SELF, slot + VARIABLE_ID_BASE);
      if (name == nullptr || name == unknown) continue;
      // Instance variables go out with the id base added, globals as bare slots; WriteInstanceVars
      // and WriteGlobals number their values the same way.
      DebugOut_S32(out, slot + VARIABLE_ID_BASE);
      DebugOut_Text(out, name);
      ++instance.n;
    }
  }
  int32_t tables = Code_Variable_LocalTableCount();
  DebugOut_U32(out, static_cast<uint32_t>(tables));
  for (int32_t t = 0; t < tables; ++t) {
    const char* codeName = nullptr;
    int32_t count = 0;
    const char* const* names = nullptr;
    // A table that cannot be read still sends its name and a zero count, so the number of tables
    // written above holds.
    if (!Code_Variable_LocalTable(t, &codeName, &count, &names)) count = 0;
    DebugOut_Text(out, codeName);
    DebugOut_U32(out, static_cast<uint32_t>(count));
    for (int32_t j = 0; j < count; ++j) {
      DebugOut_S32(out, j + 200000);
      DebugOut_Text(out, names != nullptr ? names[j] : nullptr);
    }
  }
  if (!g_DebugLink.extended) {
    // The game's strings: their handle (not an address) and every text.
    DebugOut_U64(out, 0);
    uint32_t count = g_GameData.stringCount;
    DebugOut_U32(out, count);
    for (uint32_t i = 0; i < count; ++i) DebugOut_Text(out, VM_GetString(static_cast<int32_t>(i)));
  }
}

// Entry k of the debug side file's table of instance-creation-code names:
// each entry is the side file's offset of a text, its length word just
// before it (the layout of the game data's own strings). Empty when there is
// no table, it is used up, or an entry points outside the file.
std::string InstanceCodeName(uint32_t k) {
  const uint8_t* image = g_GameData.debugImage;
  const uint8_t* table = g_GameData.debugInstances;
  if (image == nullptr || table == nullptr || k >= g_GameData.debugInstanceCount) return {};
  uint64_t size = g_GameData.debugSize;
  // Byte position of entry k in the file: with the table at 100, entry 3 is at 112 and needs a
  // file of at least 116 bytes.
  uint64_t entry = static_cast<uint64_t>(table - image) + 4ull * k;
  if (entry + 4 > size) return {};
  uint32_t offset, length;
  memcpy(&offset, image + entry, 4);
  // An offset below 4 leaves no room for the length word in front of the text.
  if (offset < 4 || offset > size) return {};
  memcpy(&length, image + offset - 4, 4);
  // Compared by subtraction, which cannot wrap since offset is at most size; the sum of two 32-bit
  // values could.
  if (length > size - offset) return {};
  return std::string(reinterpret_cast<const char*>(image + offset), length);
}

void WriteRooms(IBuffer* out) {
  int32_t rooms = Room_Count();
  DebugOut_U32(out, static_cast<uint32_t>(rooms));
  uint32_t named = 0;
  for (int32_t i = 0; i < rooms; ++i) {
    CRoom* room = Room_Get(i);
    DebugOut_Text(out, room != nullptr ? room->name : nullptr);
    CCode* code = room != nullptr ? room->creationCode : nullptr;
    if (code != nullptr) {
      DebugOut_U32(out, static_cast<uint32_t>(code->index));
      DebugOut_U64(out, CodeAddress(code));
    } else {
      DebugOut_U32(out, 0xFFFFFFFFu);
    }
    // The creation code of the instances the room's data places, named by
    // the side file's table in order across all rooms ("<null>" past it).
    Counted codes(out);
    const RoomRecordList* list = room != nullptr ? room->storedInstances : nullptr;
    for (uint32_t k = 0; list != nullptr && k < list->count; ++k) {
      const uint8_t* r = list->records[k];
      if (r == nullptr) continue;
      int32_t id, codeIndex;
      // The fields are copied out because the record is raw bytes with no promise of alignment.
      memcpy(&id, r + 12, 4);
      memcpy(&codeIndex, r + 16, 4);
      CCode* instanceCode = codeIndex != -1 ? Code_GetByIndex(codeIndex) : nullptr;
      // Skipped records must not use up a name: the counter moves only for instances that are
      // sent, so a test moved below the name lookup would shift every later name.
      if (id < 0 || instanceCode == nullptr || instanceCode->index == -1) continue;
      DebugOut_U32(out, static_cast<uint32_t>(instanceCode->index));
      DebugOut_U64(out, CodeAddress(instanceCode));
      std::string name = InstanceCodeName(named++);
      DebugOut_Text(out, name.empty() ? nullptr : name.c_str());
      DebugOut_U32(out, static_cast<uint32_t>(id));
      ++codes.n;
    }
  }
}

void WriteTimelines(IBuffer* out) {
  int32_t n = TimeLine_GetCount();
  DebugOut_U32(out, static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    CTimeLine* t = TimeLine_Get(i);
    // A missing timeline keeps its place with a null name and no moments, since timelines are sent
    // without an index.
    DebugOut_Text(out, t != nullptr ? TimeLine_GetName(i) : nullptr);
    int32_t moments = t != nullptr ? t->GetCount() : 0;
    DebugOut_U32(out, static_cast<uint32_t>(moments));
    for (int32_t m = 0; m < moments; ++m) {
      CEvent* e = t->GetEvent(m);
      CCode* code = e != nullptr ? e->code : nullptr;
      DebugOut_U32(out, static_cast<uint32_t>(t->GetTime(m)));
      DebugOut_U32(out, code != nullptr ? static_cast<uint32_t>(code->index) : 0xFFFFFFFFu);
      DebugOut_U64(out, CodeAddress(code));
    }
  }
}

}  // namespace

void Debug_NumberCodeBlocks() {
  g_blocks.clear();
  g_blockNumber.clear();
  for (CCode* c = Code_ListHead(); c != nullptr; c = c->next) {
    const VMBuffer* b = c->code;
    // A block shared by several code objects is numbered once, at its first owner in the list; one
    // without instructions gets no number and so the handle 0.
    if (b == nullptr || b->code == nullptr || g_blockNumber.count(b) != 0) continue;
    g_blockNumber.emplace(b, static_cast<uint32_t>(g_blocks.size()));
    g_blocks.push_back(b);
  }
}

uint64_t Debug_CodeHandle(const VMBuffer* block) {
  if (block == nullptr) return 0;
  auto found = g_blockNumber.find(block);
  if (found == g_blockNumber.end()) {
    // A miss may be code added since the last numbering, so the list is numbered once more. If the
    // list has changed, blocks can get other numbers than those already sent.
    Debug_NumberCodeBlocks();
    found = g_blockNumber.find(block);
    if (found == g_blockNumber.end()) return 0;
  }
  // The added 1 keeps 0 free for "no code": the first block's handle is 0x100000000.
  return static_cast<uint64_t>(found->second + 1) << 32;
}

const uint32_t* Debug_ResolveInstruction(uint64_t address) {
  uint64_t block = address >> 32;
  if (block == 0) return nullptr;
  if (g_blocks.empty()) Debug_NumberCodeBlocks();
  // Numbers start at 1, so one equal to the size is still the last block.
  if (block > g_blocks.size()) return nullptr;
  const VMBuffer* b = g_blocks[block - 1];
  // The block must still belong to a code object of the list.
  bool live = false;
  // Compares addresses alone; the block is not read until the list has shown that it still exists.
  for (CCode* c = Code_ListHead(); c != nullptr && !live; c = c->next) live = c->code == b;
  if (!live) return nullptr;
  int64_t offset = static_cast<int64_t>(address & 0xFFFFFFFFu);
  // Only the first byte of an instruction is accepted, so an address in the middle of one gives
  // null.
  if (!VM_InstructionStart(b, static_cast<int32_t>(offset))) return nullptr;
  // Bytes to 32-bit words: address 0x100000008 is word 2 of the first block.
  return b->code + (offset >> 2);
}

void Debug_WriteGameStructure(IBuffer* out) {
  DebugOut_U32(out, DEBUG_MAGIC);
  DebugOut_U32(out, 0);
  DebugOut_U32(out, DEBUG_STRUCTURE);
  DebugOut_U32(out, 0x5645525Fu);
  DebugOut_U32(out, kStructureVersion);
  DebugOut_U32(out, kOsLinux);
  DebugOut_U32(out, 0x434F4445u);
  // Comes before the other sections because it numbers the blocks whose handles they write.
  WriteCodeSection(out);
  DebugOut_U32(out, 0x4F424A5Fu);
  WriteObjects(out);
  DebugOut_U32(out, 0x53435254u);
  WriteScripts(out);
  DebugOut_U32(out, 0x46554E43u);
  WriteNames(out);
  DebugOut_U32(out, 0x43434F44u);
  WriteRooms(out);
  DebugOut_U32(out, 0x544D4C4Eu);
  WriteTimelines(out);
  // Fills the second word with the full length, header included. Both the position 4 and the
  // cursor count from the buffer's start, so the packet has to begin there.
  DebugOut_Patch(out, 4, static_cast<uint32_t>(out->cursor));
}
