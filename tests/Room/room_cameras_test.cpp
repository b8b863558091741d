// Cameras of the newer layout through real rooms: the reading of a game makes
// the default camera and one camera per view of every room definition; a
// room start gives the running room clones of them, which room end destroys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Texture.h"
#include "Linux/Startup_Cameras.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace {

class RoomCamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    Object_RegisterServices();
    Run_RegisterServices();
    RunState_Init();
    Startup_RegisterCameraServices();
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/layers_game.unx", std::ios::binary);
    ASSERT_TRUE(in.good());
    image_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override {
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    Room_SetCameraHooks(nullptr);
    Graphics_ActiveCameraIs2D = nullptr;
    GameData_SetTableReset(kTableCameras, nullptr);
    g_CameraManager.Clear();
    g_CamerasInUse = false;
    g_DefaultCameraId = -1;
    Error_Reset();
  }
  bool Load() {
    testing::internal::CaptureStdout();
    const bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
                    LoadGameData(image_.data(), uint32_t(image_.size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  std::vector<uint8_t> image_;
  std::string output_;
};

TEST_F(RoomCamerasTest, DefinitionsGetCamerasAndRunningRoomsGetClones) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  ASSERT_TRUE(g_Header.version2);
  EXPECT_TRUE(g_CamerasInUse);
  EXPECT_EQ(0, g_DefaultCameraId) << "the default camera comes first";
  CRoom* definition = Room_Get(0);
  ASSERT_NE(nullptr, definition);
  const RoomViewSlot& view = definition->views[0];
  CCamera* own = g_CameraManager.GetCamera(view.cameraId);
  ASSERT_NE(nullptr, own);
  EXPECT_GT(view.cameraId, 0);
  EXPECT_EQ(view.wview, own->GetViewWidth());
  EXPECT_EQ(view.hview, own->GetViewHeight());
  EXPECT_EQ(static_cast<float>(view.hborder), own->borderX);
  EXPECT_EQ(view.object, own->target);
  EXPECT_NE(definition->views[0].cameraId, definition->views[1].cameraId);

  Game_StartRun();
  ASSERT_NE(nullptr, g_RunRoom);
  const int32_t cloneId = g_RunRoom->views[0].cameraId;
  EXPECT_NE(view.cameraId, cloneId);
  CCamera* clone = g_CameraManager.GetCamera(cloneId);
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ(1, clone->roomOwned);
  EXPECT_EQ(own->GetViewWidth(), clone->GetViewWidth());
  EXPECT_TRUE(g_CameraManager.ScriptsReady()) << "camera scripts run once the room has started";

  // Texture tiling asks whether the active camera is plain 2D.
  ASSERT_NE(nullptr, Graphics_ActiveCameraIs2D);
  g_CameraManager.SetActiveCamera(cloneId);
  EXPECT_TRUE(Graphics_ActiveCameraIs2D());
  float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
  clone->SetProjMat(perspective);
  EXPECT_FALSE(Graphics_ActiveCameraIs2D());

  Game_EndRun();
  EXPECT_EQ(nullptr, g_CameraManager.GetCamera(cloneId)) << "room end destroys the clones";
  EXPECT_EQ(own, g_CameraManager.GetCamera(view.cameraId)) << "definition cameras stay for the game";
  EXPECT_FALSE(g_CameraManager.ScriptsReady());
}

// A persistent room keeps its view cameras: leaving it marks them kept, and
// coming back finds the same cameras with what was changed in them. A room
// that is not persistent gets fresh clones of its definition's cameras.
TEST_F(RoomCamerasTest, APersistentRoomKeepsItsViewCameras) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  for (bool persistent : {true, false}) {
    SCOPED_TRACE(persistent ? "persistent" : "not persistent");
    Game_StartRun();
    ASSERT_NE(nullptr, g_RunRoom);
    g_RunRoom->persistent = persistent;
    const int32_t id = g_RunRoom->views[0].cameraId;
    CCamera* camera = g_CameraManager.GetCamera(id);
    ASSERT_NE(nullptr, camera);
    const float definitionX = camera->viewX;
    camera->viewX = 123.0f;
    Room_Switch(1);
    // Kept only by a persistent room (a released id may be taken by the next room's clones).
    const CCamera* left = g_CameraManager.GetCamera(id);
    EXPECT_EQ(persistent, left != nullptr && left->viewX == 123.0f);
    Room_Switch(0);
    const int32_t back = g_RunRoom->views[0].cameraId;
    ASSERT_NE(nullptr, g_CameraManager.GetCamera(back));
    if (persistent) {
      EXPECT_EQ(id, back);
      EXPECT_EQ(123.0f, g_CameraManager.GetCamera(back)->viewX);
    } else {
      EXPECT_EQ(definitionX, g_CameraManager.GetCamera(back)->viewX);
    }
    g_RunRoom->persistent = false;
    Game_EndRun();
    EXPECT_EQ(nullptr, g_CameraManager.GetCamera(back)) << "a room that is no longer persistent lets them go";
  }
}

}  // namespace
