// Fuzz target for the saved-game reader: arbitrary bytes applied as a saved
// state to a running tool-made game (the layer tests' game, with its layers of
// every kind). A refused load must leave the game exactly as it was (its own
// saved state unchanged); an accepted one is undone by loading that state
// back. Nothing may read outside the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Services.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Room.h"
#include "Run/Run_SaveState.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Support/Clock.h"
#include "Support/MemoryStream.h"

namespace {

std::vector<uint8_t> g_image;
std::vector<uint8_t> g_baseline;

std::vector<uint8_t> Saved() {
  MemoryStream s;
  SaveState_WriteStream(&s);
  return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetPosition());
}

bool Start() {
  Timing_Init();
  Variable_BuiltIn_Init();
  Object_RegisterServices();
  Run_RegisterServices();
  Variable_RegisterInstanceServices();
  RunState_Init();
  Frame_Reset();
  static CompiledVariableRef* noVariables[] = {nullptr};
  static CompiledFunctionRef* noFunctions[] = {nullptr};
  static CompiledCodeEntry noCode[] = {{nullptr, nullptr}};
  Code_Link_SetCompiledGame(CompiledGameInfo{nullptr, 0, 0, 0, 0, noVariables, noFunctions, noCode, nullptr});
  std::ifstream in(ZQ_SAVE_FUZZ_GAME, std::ios::binary);
  g_image.assign(std::istreambuf_iterator<char>(in), {});
  if (g_image.empty() || !PreLoadGameData(g_image.data(), uint32_t(g_image.size())) ||
      !LoadGameData(g_image.data(), uint32_t(g_image.size())))
    return false;
  Game_StartRun();
  if (g_RunRoom == nullptr) return false;
  // A changed global count is a runtime error that would end the process.
  g_Error.suppressed = true;
  g_baseline = Saved();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Start();
  if (!ready) abort();
  if (size > (1u << 22)) return 0;
  // The bytes are exactly the input, so any read past them is caught.
  std::vector<uint8_t> input(data, data + size);
  if (SaveState_Apply(input.data(), input.size(), nullptr)) {
    if (!SaveState_Apply(g_baseline.data(), g_baseline.size(), nullptr)) abort();
  } else if (Saved() != g_baseline) {
    fprintf(stderr, "a refused load changed the game\n");
    abort();
  }
  return 0;
}
