// Bytecode from anywhere, run by the virtual machine, with script calls.
//
// The input: one mode byte, then the code (whole words; a trailing part word
// is dropped). The mode byte:
//   bit 7     the debugger loop instead of the plain one
//   bits 0-3  the code's local count
//   bits 4-6  how the code runs:
//     0       at the top level of a run, as it stands;
//     1       at the top level, with every call.i turned into a call of a
//             real script or built-in (below);
//     2-7     as the body of the script fuzz_body, called by the code
//             drive_bare, drive_values, drive_odd, drive_with, drive_try or
//             drive_loop of the seed game (no arguments; a string, a real
//             and an int; one argument over an int32 entry so that it lies
//             4 bytes off alignment; inside a with block; inside a try block
//             with a catch; three calls from a loop), with call.i turned as
//             in mode 1.
// Turning a call.i (any opcode byte whose operation is call, type int32, with
// its operand): the operand becomes kCallable[operand % count] and the
// argument count its low four bits. kCallable lists the seed game's scripts
// (fuzz/fixtures/vm_fuzz_game.json, loaded once through the real reader;
// fuzz_body itself is not among them) and a few built-ins; the top_ and
// body_ seeds in fuzz/vm_fuzz_seeds/ (made by
// fuzz/fixtures/make_vm_fuzz_seeds.py) name them by their place in this list.
//
// Every run must end. Like a game's main loop, a branch back (or a with
// block whose end is itself) can loop for ever, and so can a try block whose
// handler lies before the call that opens it: inputs with a backward branch
// word or a call.i of @@try_hook@@ are left out (the seed scripts open try
// and with blocks of their own). The seed scripts end whatever their
// arguments (fib and deep take theirs modulo a constant, loops count to a
// constant), none of them calls fuzz_body, and nothing the mapped calls reach
// calls it, so recursion ends too.
//
// Whatever the words say, the run must end in a result or a runtime error
// (errors are suppressed, so an error only stops the code), never in a read
// or write outside the stack block or the code, and every stack block must
// be given back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Javascript/RValue.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

void Identity(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc > 0) RValue_Copy(&result, &args[0]);
}

void NoExit(int) {}

// What a turned call.i may call, in this order (the seeds depend on it).
const char* const kCallable[] = {
    "fib",          "loop",          "caller",    "nothing",     "quitter",       "falls_off",
    "with_return",  "with_done",     "try_catch", "try_left_open", "thrower",     "many_args",
    "deep",         "shared_locals", "odd_caller", "fuzz_identity", "@@try_unhook@@", "@@throw@@",
    "@@finish_catch@@"};
constexpr size_t kCallableCount = sizeof kCallable / sizeof kCallable[0];

const char* const kDrivers[] = {"drive_bare", "drive_values", "drive_odd", "drive_with", "drive_try", "drive_loop"};

struct Game {
  std::vector<uint8_t> image;
  int32_t callable[kCallableCount] = {};
  CCode* drivers[6] = {};
  int32_t bodyScript = -1;
  int32_t tryHook = -1;
};

[[noreturn]] void Unusable(const char* what, const char* name) {
  fprintf(stderr, "vm_fuzz: %s %s\n", what, name);
  abort();
}

Game* Setup() {
  Code_Init();
  VM_Init();
  // As at the runner's start: the script-object services below the machine
  // (iterator values release their records through them).
  JS_InstallServices();
  Process_SetExitHook(NoExit);
  Function_Add("fuzz_identity", Identity, -1, 0);
  Function_Add("fuzz_identity_again", Identity, 1, 0);
  // The runner registers these at start-up; the seed game's try blocks call them.
  JS_RegisterOperators();
  auto* game = new Game;
  std::ifstream in(ZQ_VM_FUZZ_GAME, std::ios::binary);
  game->image.assign(std::istreambuf_iterator<char>(in), {});
  uint8_t* image = game->image.data();
  auto size = uint32_t(game->image.size());
  if (size == 0 || !PreLoadGameData(image, size) || !LoadGameData(image, size) || !Script_Prepare())
    Unusable("the seed game does not load:", ZQ_VM_FUZZ_GAME);
  for (size_t i = 0; i < kCallableCount; ++i)
    if (!Function_Find(kCallable[i], &game->callable[i])) Unusable("no function named", kCallable[i]);
  if (!Function_Find("@@try_hook@@", &game->tryHook)) Unusable("no function named", "@@try_hook@@");
  game->bodyScript = Script_Find("fuzz_body");
  if (game->bodyScript < 0 || Script_Get(game->bodyScript)->GetCode() == nullptr)
    Unusable("no script named", "fuzz_body");
  const CodeChunkView* chunk = Code_GetChunk();
  for (int32_t i = 0; i < chunk->entryCount; ++i) {
    auto* code = new CCode(i, 0);
    bool kept = false;
    for (size_t d = 0; d < 6; ++d) {
      if (code->name != nullptr && strcmp(code->name, kDrivers[d]) == 0) {
        game->drivers[d] = code;
        kept = true;
      }
    }
    if (!kept) delete code;
  }
  for (size_t d = 0; d < 6; ++d)
    if (game->drivers[d] == nullptr) Unusable("no code named", kDrivers[d]);
  g_Error.suppressed = true;
  return game;
}

// The operand word of each call.i with an operand, walking the code as the
// machine does.
template <typename Visit>
void ForEachCall(std::vector<uint32_t>& code, Visit visit) {
  for (size_t i = 0; i < code.size();) {
    uint32_t w = code[i];
    size_t words = 1 + ((w & INSTR_OPERAND) != 0 ? size_t(Code_GetOperandSize(int(Instr_Type1(w)))) / 4 : 0);
    if (Instr_Operation(w) == VMOP_CALL && Instr_Type1(w) == VMTYPE_INT32 && words == 2 && i + 1 < code.size())
      visit(code[i], code[i + 1]);
    i += words;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Game* game = Setup();
  if (size < 5) return 0;
  int mode = (data[0] >> 4) & 7;
  size_t words = (size - 1) / 4;
  std::vector<uint32_t> code(words);
  memcpy(code.data(), data + 1, words * 4);
  if (mode != 0) {
    ForEachCall(code, [](uint32_t& word, uint32_t& operand) {
      word = (word & ~0xFFFFu) | (word & 0xFu);
      operand = uint32_t(game->callable[operand % kCallableCount]);
    });
  }
  bool endless = false;
  for (uint32_t w : code) {
    uint32_t op = Instr_Operation(w);
    bool branches = op == 22 || op == 23 || op == 24 || op == 26 || op == 27;
    if (branches && (int32_t(w << 9) >> 9) <= 0) endless = true;
  }
  ForEachCall(code, [&endless](uint32_t&, uint32_t& operand) {
    if (int32_t(operand) == game->tryHook) endless = true;
  });
  if (endless) return 0;

  Error_Reset();
  g_Error.suppressed = true;
  JS_ResetExceptionState();
  VM_SetDebugLoop((data[0] & 0x80) != 0);
  auto* object = new CCode(-1, 0);
  object->name = "fuzz";
  object->localsCount = data[0] & 0x0F;
  object->code = new VMBuffer(code.data(), int32_t(words * 4));
  RValue result;
  RValue_InitUnset(&result);
  if (mode <= 1) {
    VM::Exec(object, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
  } else {
    // The input becomes fuzz_body's code for this run; the script table's
    // generation tells the machine's call caches that the code changed.
    CScript* body = Script_Get(game->bodyScript);
    CCode* kept = body->code;
    body->code = object;
    ++g_ScriptGeneration;
    VM::Exec(game->drivers[mode - 2], nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    body->code = kept;
    ++g_ScriptGeneration;
  }
  RValue_Free(&result);
  delete object;
  JS_ResetExceptionState();
  if (VM_StackBlocksInUse() != 0) abort();
  return 0;
}
