// Bytecode from anywhere, run by the virtual machine. The first byte gives
// the code's local count and picks the loop (plain or debugger); the rest is
// the code (without backward branches). Whatever the words say, the run must end in a result or a
// runtime error (errors are suppressed, so an error only stops the code),
// never in a read or write outside the stack block or the code, and every
// stack block must be given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Javascript/RValue.h"

namespace {

void Identity(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc > 0) RValue_Copy(&result, &args[0]);
}

void NoExit(int) {}

bool Setup() {
  Code_Init();
  VM_Init();
  Process_SetExitHook(NoExit);
  Function_Add("fuzz_identity", Identity, -1, 0);
  Function_Add("fuzz_identity_again", Identity, 1, 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 5) return 0;
  size_t words = (size - 1) / 4;
  std::vector<uint32_t> code(words);
  memcpy(code.data(), data + 1, words * 4);
  // A branch back (or a with block whose end is itself) can loop for ever,
  // as a game's main loop may: such inputs are left out so that every run
  // ends. Any opcode byte with a branch operation number counts.
  for (uint32_t w : code) {
    uint32_t op = (w >> 24) & 0x1F;
    bool branches = op == 22 || op == 23 || op == 24 || op == 26 || op == 27;
    if (branches && (int32_t(w << 9) >> 9) <= 0) return 0;
  }
  Error_Reset();
  g_Error.suppressed = true;
  VM_SetDebugLoop((data[0] & 0x80) != 0);
  CCode* object = new CCode(-1, 0);
  object->name = "fuzz";
  object->localsCount = data[0] & 0x0F;
  object->code = new VMBuffer(code.data(), int32_t(words * 4));
  RValue result;
  RValue_InitUnset(&result);
  VM::Exec(object, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
  RValue_Free(&result);
  delete object;
  if (VM_StackBlocksInUse() != 0) abort();
  return 0;
}
