// Finding and reading the game with its side files from a real bundle folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Base/IniFile.h"
#include "Base/MachineHeader.h"
#include "IO/save_area_fixture.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace {

std::string Container(const std::string& chunks) {
  std::string out = "FORM";
  uint32_t length = uint32_t(chunks.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  return out + chunks;
}

std::string Chunk(const char* tag, const std::string& data) {
  std::string out(tag, 4);
  uint32_t length = uint32_t(data.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  return out + data;
}

std::string g_displayName;
bool g_lockCalled = false;
bool g_landscape = false;

class RunnerLoadGameTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    GameData_Free();
    g_GameLoad = GameLoadSettings{};
    g_GameLoad.gameName = "game.unx";
    g_displayName.clear();
    g_lockCalled = false;
    GameData_Hooks().setDisplayName = [](const char* name) { g_displayName = name; };
    GameData_Hooks().lockOrientation = [](bool landscape, bool, bool) {
      g_lockCalled = true;
      g_landscape = landscape;
    };
  }
  void TearDown() override {
    GameData_Hooks().setDisplayName = nullptr;
    GameData_Hooks().lockOrientation = nullptr;
    GameData_Free();
    delete g_GameData.options;
    g_GameData.options = nullptr;
    SaveAreaTest::TearDown();
  }
};

TEST_F(RunnerLoadGameTest, ReadsTheGameOptionsAndDebugFileFromTheBundle) {
  std::string game = Container(Chunk("STRG", std::string(4, '\0')));
  WriteBytes(BundleDir() / "game.unx", game);
  WriteBytes(BundleDir() / "options.ini",
             "[Linux]\nDisplayName=Fennet Deluxe\nOrientLandscape=True\nDebug=1\nTrace=False\n");
  std::string inst(4, '\0');
  inst[0] = 3;  // three entries
  inst += "entries";
  WriteBytes(BundleDir() / "game.zqdebug",
             Container(Chunk("DBGI", "12345678") + Chunk("EMPT", "") + Chunk("INST", inst)));

  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunnerLoadGame());
  std::string out = testing::internal::GetCapturedStdout();

  ASSERT_NE(nullptr, g_GameData.image);
  EXPECT_EQ(game.size(), g_GameData.size);
  EXPECT_EQ(0, memcmp(game.data(), g_GameData.image, game.size()));
  EXPECT_STREQ("assets/game.unx", g_GameData.fileName);
  EXPECT_NE(std::string::npos, out.find("INI DisplayName=Fennet Deluxe\n")) << out;
  EXPECT_EQ("Fennet Deluxe", g_displayName);
  EXPECT_TRUE(g_lockCalled);
  EXPECT_TRUE(g_landscape);
  EXPECT_TRUE(g_GameLoad.debugMode);
  EXPECT_EQ(2, g_GameLoad.debugOverlayFlags);
  EXPECT_FALSE(g_GameLoad.scriptTrace);
  // The side file: pointers past the first word of DBGI and past INST's count.
  ASSERT_NE(nullptr, g_GameData.debugInfo);
  EXPECT_EQ(0, memcmp(g_GameData.debugInfo, "5678", 4));
  EXPECT_EQ(3u, g_GameData.debugInstanceCount);
  EXPECT_EQ(0, memcmp(g_GameData.debugInstances, "entries", 7));
}

TEST_F(RunnerLoadGameTest, OptionFlagTexts) {
  WriteBytes(BundleDir() / "game.unx", Container(""));
  struct {
    const char* text;
    bool on;
  } cases[] = {{"True", true}, {"False", false}, {"1", true}, {"0", false}, {"yes", false}, {"12", true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.text);
    WriteBytes(BundleDir() / "options.ini", std::string("[Linux]\nOrientLandscape=") + c.text + "\n");
    g_landscape = !c.on;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunnerLoadGame());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.on, g_GameData.orientLandscape);
    EXPECT_EQ(c.on, g_landscape);
    GameData_Free();
  }
}

TEST_F(RunnerLoadGameTest, MissingGameShowsTheMessage) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RunnerLoadGame());
  std::string out = testing::internal::GetCapturedStdout();
  // The message names the whole path searched.
  const size_t at = out.find("ShowMessage: Unable to find game!!: /");
  ASSERT_NE(std::string::npos, at) << out;
  EXPECT_EQ(out.find('\n', at), out.find("/game.unx\n", at) + strlen("/game.unx")) << out;
  EXPECT_EQ(nullptr, g_GameData.image);
}

TEST_F(RunnerLoadGameTest, LongGameNameIsRefusedWithoutOverrunningThePath) {
  // Longer than a path of 1 KiB, shorter than the longest mapped path.
  std::string name(1500, 'g');
  g_GameLoad.gameName = name.c_str();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RunnerLoadGame());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Unable to find game!!: /")) << out.substr(0, 200);
  EXPECT_NE(std::string::npos, out.find("/ggg")) << out.substr(0, 200);
  EXPECT_EQ(nullptr, g_GameData.image);
  ASSERT_NE(nullptr, g_GameData.fileName);
  EXPECT_GT(strlen(g_GameData.fileName), name.size());  // the whole mapped path was kept
}

// The side file's name replaces the game file name's own extension; a dot in
// a folder name is not one, and a name without an extension has no side file.
TEST_F(RunnerLoadGameTest, SideFileIsNamedFromTheFileNamesOwnExtension) {
  const std::string side = Container(Chunk("DBGI", "12345678"));
  WriteBytes(BundleDir() / "sub.zqdebug", side);
  WriteBytes(BundleDir() / "sub.d" / "game.zqdebug", side);
  const struct {
    const char* game;
    bool sideFile;
  } cases[] = {{"sub.d/gamefile", false}, {"sub.d/game.unx", true}, {"sub.d/game", false}};
  for (const auto& c : cases) {
    WriteBytes(BundleDir() / c.game, Container(""));
    g_GameLoad.gameName = c.game;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunnerLoadGame()) << c.game;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.sideFile, g_GameData.debugInfo != nullptr) << c.game;
    GameData_Free();
  }
}

// The options file is the one beside the game: not one in the save area,
// and not a stray one in the runner's own folder.
TEST_F(RunnerLoadGameTest, OptionsAreReadFromBesideTheGame) {
  WriteBytes(BundleDir() / "game.unx", Container(""));
  WriteBytes(root_ / "game" / "options.ini", "[Linux]\nDisplayName=Stray\n");
  WriteBytes(SaveDir() / "options.ini", "[Linux]\nDisplayName=Saved\n");
  for (bool bundleFile : {false, true}) {
    if (bundleFile) WriteBytes(BundleDir() / "options.ini", "[Linux]\nDisplayName=Beside\n");
    g_displayName.clear();
    for (const char* name : {"fennet_test", ""}) {
      SaveArea_SetGameName(name);
      testing::internal::CaptureStdout();
      ASSERT_TRUE(RunnerLoadGame());
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(bundleFile ? "Beside" : "", g_displayName) << name;
      GameData_Free();
      delete g_GameData.options;
      g_GameData.options = nullptr;
    }
  }
}

// A game started by another keeps the document its launcher read, and it
// stands in for the launched game's own options file; a launched game without
// that file has no options applied, and no secure-map key left from before.
TEST_F(RunnerLoadGameTest, ALaunchedGameAppliesOptionsOnlyWithAFileOfItsOwn) {
  WriteBytes(BundleDir() / "game.unx", Container(""));
  for (bool ownFile : {false, true}) {
    SCOPED_TRACE(ownFile ? "with its own file" : "without a file");
    WriteBytes(BundleDir() / "options.ini", "[Linux]\nDisplayName=Launcher\nTrace=1\nSecureMapKey=6,1,2\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunnerLoadGame());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ("Launcher", g_displayName);
    GameData_Free();  // the document outlives the restart
    std::filesystem::remove(BundleDir() / "options.ini");
    if (ownFile) WriteBytes(BundleDir() / "options.ini", "[Linux]\nDisplayName=Own\n");
    g_GameLoad = GameLoadSettings{};
    g_GameLoad.gameName = "game.unx";
    g_GameLoad.launchedGame = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunnerLoadGame());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ownFile ? "Launcher" : "", g_displayName);
    EXPECT_EQ(ownFile, out.find("INI DisplayName=Launcher\n") != std::string::npos) << out;
    EXPECT_EQ(ownFile, g_GameLoad.scriptTrace);
    const SecureMapKey key = DSMapSecure_GetKey();
    EXPECT_EQ(ownFile ? 6 : DSMapSecure_DefaultKey().position, key.position);
    GameData_Free();
    delete g_GameData.options;
    g_GameData.options = nullptr;
    std::filesystem::remove(BundleDir() / "options.ini");
  }
  DSMapSecure_SetKey(DSMapSecure_DefaultKey());
}

// Reading the header names the save area after the game, before anything of
// the game can ask for a file there.
TEST_F(RunnerLoadGameTest, TheSaveAreaIsNamedAfterTheGame) {
  std::ifstream in(std::string(ZQ_READER_FIXTURES) + "/reader_scripts.unx", std::ios::binary);
  ASSERT_TRUE(in.good());
  WriteBytes(BundleDir() / "game.unx", std::string(std::istreambuf_iterator<char>(in), {}));
  SaveArea_SetGameName("");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunnerLoadGame());
  ASSERT_TRUE(PreLoadGameData(g_GameData.image, g_GameData.size)) << GameData_LastError();
  std::string expected = (root_ / "home").string() + "/.config/ScriptGame//";
  EXPECT_EQ(expected, GetSavePrePend());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("SavePrePend " + expected + " \n")) << out;
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "home" / ".config" / "ScriptGame"));
  ASSERT_TRUE(File_WriteSave("slot.sav", "x", 1));
  EXPECT_TRUE(std::filesystem::exists(root_ / "home" / ".config" / "ScriptGame" / "slot.sav"));
}

// After a game change the next game, and the game to return to, are named by
// absolute paths (another game's save area, the bundle): they are read where
// they stand, not mapped again into the save area the last game left set.
TEST_F(RunnerLoadGameTest, AnAbsoluteGamePathIsReadWhereItStands) {
  const std::filesystem::path elsewhere = root_ / "home" / ".config" / "OtherGame" / "Next.unx";
  WriteBytes(elsewhere, Container(""));
  SaveArea_SetGameName("fennet_test");
  const std::string name = elsewhere.string();
  g_GameLoad.gameName = name.c_str();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RunnerLoadGame());
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, g_GameData.fileName) << out;
  EXPECT_EQ(name, g_GameData.fileName) << out;
}

TEST_F(RunnerLoadGameTest, DamagedDebugFileIsIgnored) {
  WriteBytes(BundleDir() / "game.unx", Container(""));
  WriteBytes(BundleDir() / "game.zqdebug", "FORM\x40\0\0\0DBGI");  // length word wrong
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RunnerLoadGame());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, g_GameData.debugInfo);
}

}  // namespace
