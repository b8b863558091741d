// Debugger expressions: the compiled form of watches and breakpoint
// conditions, read with their fix-ups and run through the debug loop on the
// paused game's frame (see Debug_Expression.h).
#include "Debug/Debug_Expression.h"

#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Debug.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Request.h"
#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"

namespace {

// The instance watches run as when no game code is running.
CInstance* g_scratch = nullptr;

int32_t ScopeOfKind(int32_t kind) {
  switch (kind) {
    case VARIABLE_GLOBAL:
      return 0;
    case VARIABLE_LOCAL:
    case VARIABLE_LOCAL_B:
      return 2;
    case VARIABLE_SELF:
    case VARIABLE_INSTANCE_A:
    case VARIABLE_INSTANCE_B:
      return 1;
    default:
      return 3;
  }
}

// The code word at a byte offset, or null when it is not a whole word of the code.
uint32_t* WordAt(DebugExpression* e, int64_t offset) {
  if (offset < 0 || (offset & 3) != 0 || offset + 4 > static_cast<int64_t>(e->words.size()) * 4) return nullptr;
  return &e->words[static_cast<size_t>(offset >> 2)];
}

void Invalid(DebugExpression* e, const char* why) {
  if (e->valid) ReleaseConsole.Output("Debugger: an expression %s, not evaluated\n", why);
  e->valid = false;
}

// An expression reads values and branches only forwards (conditions, and and
// or): a branch to itself or back would loop, and the game would stay frozen
// inside the debugger's request. True when every branch of the whole
// instructions goes forwards.
bool BranchesOnlyForwards(const std::vector<uint32_t>& words) {
  for (size_t at = 0; at < words.size();) {
    uint32_t word = words[at];
    if ((word & INSTR_BRANCH) != 0 && (static_cast<int32_t>(word << 9) >> 9) <= 0) return false;
    int operand = (word & INSTR_OPERAND) ? Code_GetOperandSize(static_cast<int>(Instr_Type1(word))) : 0;
    if (operand < 0) return true;  // the machine stops at an instruction it cannot size
    at += 1 + static_cast<size_t>(operand) / 4;
  }
  return true;
}

}  // namespace

bool Debug_ReadExpression(DebugRequest* req, DebugExpression* e) {
  *e = DebugExpression{};
  req->Text();  // the source text, for the debugger's own use
  uint32_t length = req->U32();
  if (req->bad()) return false;
  const uint8_t* code = req->Bytes(length);
  if (req->bad()) return false;
  if (length == 0 || (length & 3) != 0) Invalid(e, "with code that is not whole instructions");
  e->words.resize((length + 3) / 4);
  if (length > 0) memcpy(e->words.data(), code, length);

  uint32_t groups = req->Count(8);
  for (uint32_t g = 0; g < groups && !req->bad(); ++g) {
    std::string name = req->Text();
    uint32_t n = req->Count(8);
    for (uint32_t i = 0; i < n && !req->bad(); ++i) {
      int32_t kind = req->S32();
      uint32_t offset = req->U32();
      if (req->bad()) break;
      uint32_t* word = WordAt(e, int64_t{offset} + 4);
      if (word == nullptr) {
        Invalid(e, "patches a variable outside its code");
        continue;
      }
      int32_t id = Code_Variable_Lookup(name.c_str(), ScopeOfKind(kind));
      *word = (*word & 0xF0000000u) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu);
    }
  }
  groups = req->Count(8);
  for (uint32_t g = 0; g < groups && !req->bad(); ++g) {
    std::string name = req->Text();
    int32_t index = -1;
    if (!Function_Find(name.c_str(), &index)) index = -1;
    uint32_t n = req->Count(4);
    for (uint32_t i = 0; i < n && !req->bad(); ++i) {
      uint32_t offset = req->U32();
      if (req->bad()) break;
      uint32_t* word = WordAt(e, int64_t{offset} + 4);
      if (word == nullptr) {
        Invalid(e, "patches a function outside its code");
        continue;
      }
      *word = static_cast<uint32_t>(index);
    }
  }
  uint32_t strings = req->Count(4);
  for (uint32_t i = 0; i < strings && !req->bad(); ++i) e->strings.push_back(req->Text());
  uint32_t marks = req->Count(4);
  for (uint32_t i = 0; i < marks && !req->bad(); ++i) {
    uint32_t offset = req->U32();
    if (req->bad()) break;
    uint32_t* word = WordAt(e, int64_t{offset} - 4);
    if (word == nullptr) {
      Invalid(e, "marks a string outside its code");
      continue;
    }
    *word = 0xC0070000u;
  }
  // Checked once every patch is in, as the patches may change instructions.
  if (e->valid && !BranchesOnlyForwards(e->words)) Invalid(e, "branches backwards");
  return !req->bad();
}

bool Debug_Evaluate(const DebugExpression& e, RValue* result) {
  RValue_Free(result);
  RValue_InitUnset(result);
  if (!e.valid || e.words.empty()) return false;
  if (g_scratch == nullptr) g_scratch = new CInstance(0.0f, 0.0f, 0, 0, false);

  CCode code(-1, 1);
  code.name = "watch";
  code.code = new VMBuffer(e.words.data(), static_cast<int32_t>(e.words.size() * 4));
  std::vector<const char*> texts;
  texts.reserve(e.strings.size());
  for (const std::string& s : e.strings) texts.push_back(s.c_str());

  // Errors only set the flag meanwhile, and the code runs without stepping.
  bool suppressed = g_Error.suppressed, occurred = g_Error.occurred, dialogs = g_Error.dialogs;
  DebugStepState saved = VM_DebugStep();
  g_Error.suppressed = true;
  g_Error.occurred = false;
  g_Error.dialogs = false;
  VM_DebugStep().mode = -1;
  VM_DebugStep().pauseRequest = false;
  VM_SetDebugStrings(texts.data(), static_cast<int32_t>(texts.size()));

  VMFrame* frame = VM_CurrentFrame();
  if (frame != nullptr) {
    VM::Exec(&code, frame->self, frame->other, result, frame->locals, 0, nullptr, 0, nullptr);
  } else {
    VM::Exec(&code, g_scratch, g_scratch, result, nullptr, 0, nullptr, 0, nullptr);
  }

  bool failed = g_Error.occurred;
  VM_SetDebugStrings(nullptr, 0);
  VM_DebugStep() = saved;
  g_Error.suppressed = suppressed;
  g_Error.occurred = occurred;
  g_Error.dialogs = dialogs;
  return !failed;
}

bool Debug_EvaluateCondition(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return true;
  DebugRequest req(bytes, static_cast<size_t>(length));
  DebugExpression e;
  if (!Debug_ReadExpression(&req, &e) || !e.valid) {
    ReleaseConsole.Output("Debugger: a breakpoint condition could not be read, the breakpoint stops\n");
    return true;
  }
  RValue value;
  RValue_InitUnset(&value);
  bool ok = Debug_Evaluate(e, &value);
  double n = Debug_NumberOf(&value);
  RValue_Free(&value);
  // A condition that fails stops, so the user sees why.
  return !ok || n > 0.5;
}
