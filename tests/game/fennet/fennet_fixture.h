// Fennet played in the test process: the runner started on the data the
// build writes, bound to the compiled game, with HOME in a temporary folder;
// the tests step it frame by frame, hold keys through the input layer and
// read its instances' variables back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Code/Code_Error.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/Value_Convert.h"
#include "Linux/RunnerProcess.h"
#include "Linux/Tessarine.h"
#include "Runner/Runner_Load.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Sound/Audio_Main.h"
#include "Support/RoomChangeCode.h"
#include "XServerKeeper.h"
#include "game/fennet/Fennet.h"

namespace fs = std::filesystem;

namespace fennettest {

using fennet::BuiltinReal;

class FennetGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KeepXServerUp()) << "no X display";
    char pattern[] = "/tmp/zq-fennet-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    const char* home = getenv("HOME");
    if (home != nullptr) home_ = home;
    fs::create_directories(folder_ / "home");
    setenv("HOME", (folder_ / "home").c_str(), 1);
    // Sound through OpenAL Soft's null device unless a test chose another.
    setenv("ALSOFT_DRIVERS", "null", 0);
    fs::current_path(folder_);
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    g_LaunchedGame = false;
    fennet::Use();

    std::string bytes = runnerprocess::ReadFile(ZQ_FENNET_DATA);
    ASSERT_FALSE(bytes.empty());
    fs::create_directories(folder_ / "assets");
    std::ofstream(folder_ / "assets" / "game.unx", std::ios::binary) << bytes;
    ParseCommandLine(CommandLine().c_str());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(EarlyInit());
    bool started = StartRunner();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << out;
    ASSERT_TRUE(g_Running) << out;
    g_FrameWaitEnabled = false;
  }

  // The command line the game starts with.
  virtual std::string CommandLine() { return "-noerrors -game game.unx"; }

  void TearDown() override {
    for (int key : held_) Input_SimulateKeyUp(key);
    // The run ends as the runner ends one at once: every subsystem lets go of
    // what the run made (the sound device, the game pads, the window).
    Runner_DropPass();
    Error_Reset();
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    g_RoomChangeCode = -1;
    g_FrameWaitEnabled = true;
    CompiledGame_Use(nullptr);
    fs::current_path(previous_);
    if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
    fs::remove_all(folder_);
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) Frame_Tick();
  }
  void Hold(int key) {
    Input_SimulateKeyDown(key);
    held_.push_back(key);
  }
  void Release(int key) { Input_SimulateKeyUp(key); }

  // The first instance of an object (null when there is none).
  static CInstance* First(int32_t object) {
    CInstance *self = nullptr, *other = nullptr, *found = nullptr;
    game::With with(&self, &other, object);
    if (with.Next()) found = self;
    return found;
  }
  static double Own(CInstance* instance, fennet::Var v) { return RValue_ToReal(game::Slot(instance, v)); }
  static double Global(fennet::Var v) { return RValue_ToReal(game::GlobalSlot(v)); }
  static double Room() { return BuiltinReal(First(0), fennet::bv::room); }
  // Entry n of the controller's list of clock texts.
  static std::string ClockEntry(int n) {
    CInstance* controller = First(0);
    game::Temp r, index(static_cast<double>(n));
    game::CallBuiltin(controller, controller, &r, fennet::bf::ds_list_find_value, game::GlobalSlot(fennet::kTime), index);
    return RValue_Kind(r.get()) == VALUE_STRING ? RValue_StringText(r.get()) : "";
  }
  // Goes to a room (taking effect at the end of the step).
  void EnterRoom(int room) {
    Command_RoomGoto(room);
    Steps(1);
    ASSERT_EQ(room, Room());
  }
  static int Count(int32_t object) {
    CInstance *self = nullptr, *other = nullptr;
    game::With with(&self, &other, object);
    return with.Count();
  }
  // A new instance of an object on the "Instances" layer.
  static CInstance* Create(double x, double y, int32_t object) {
    CInstance* controller = First(0);
    game::Temp r, px(x), py(y), layer("Instances"), index(static_cast<double>(object));
    game::CallBuiltin(controller, controller, &r, fennet::bf::instance_create_layer, px, py, layer, index);
    CInstance *self = nullptr, *other = nullptr, *found = nullptr;
    game::With with(&self, &other, RValue_ToInt32(r.get()));
    if (with.Next()) found = self;
    return found;
  }
  // Destroys every instance of an object.
  static void RemoveAll(int32_t object) {
    CInstance* controller = First(0);
    game::Temp r, index(static_cast<double>(object));
    game::CallBuiltin(controller, controller, &r, fennet::bf::instance_destroy, index);
  }
  static void MoveTo(CInstance* instance, double x, double y) {
    fennet::SetBuiltinReal(instance, fennet::bv::x, x);
    fennet::SetBuiltinReal(instance, fennet::bv::y, y);
  }
  static double X(CInstance* instance) { return BuiltinReal(instance, fennet::bv::x); }
  static double Y(CInstance* instance) { return BuiltinReal(instance, fennet::bv::y); }
  // Where the game's save file lands in the save area.
  fs::path SaveFile() const { return folder_ / "home" / ".config" / "Fennet" / "saves" / "fennsave.sav"; }
  static std::string Bytes(const fs::path& path) { return runnerprocess::ReadFile(path.c_str()); }
  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  void EnterLevel1() {
    Command_RoomGoto(2);
    Steps(1);
    ASSERT_EQ(2, Room());
  }

  fs::path folder_, previous_;
  std::string home_;
  std::vector<int> held_;
};

}  // namespace fennettest
