// Particle systems in rooms built of layers: the element each system keeps in
// the current room, depth changes applied through the pending list, moves to
// named layers, and detaching and attaching across room changes.
#include <gtest/gtest.h>

#include <string>

#include "Code/Code_Error.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Runner/GameData_State.h"

namespace {

class ParticleLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Header.version2 = true;
    Layer_SystemInit();
    Layer_SetTargetRoomIndex(-1);
    Particles_Init();
    Particle_RegisterServices();
    room_ = new CRoom();
    g_RunRoom = room_;
  }
  void TearDown() override {
    Particles_Init();
    PendingParticleDepthList.count = 0;
    g_RunRoom = nullptr;
    delete room_;
    delete other_;
    g_Header.version2 = false;
  }
  // The layer holding a system's element in the current room, null when none.
  static CLayer* LayerOf(int32_t system) {
    return Layer_FindById(g_RunRoom, ParticleSystem_GetLayer(system));
  }
  // Ends the current room and starts a fresh one, as room changes do.
  void ChangeRoom() {
    ParticleSystem_RoomEnd();
    other_ = new CRoom();
    g_RunRoom = other_;
    ParticleSystem_RoomStart();
  }
  CRoom* room_ = nullptr;
  CRoom* other_ = nullptr;
};

TEST_F(ParticleLayersTest, SystemsShareTheRunnerLayerAtDepthZero) {
  const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
  CLayer* layer = LayerOf(a);
  ASSERT_NE(nullptr, layer);
  EXPECT_EQ(layer, LayerOf(b));
  EXPECT_TRUE(layer->dynamic);
  EXPECT_EQ(0, layer->depth);
  EXPECT_EQ(2, layer->elementCount);
  for (int32_t s : {a, b}) {
    auto* e = static_cast<CLayerParticleElement*>(Layer_FindElement(g_RunRoom, ParticleSystem_Get(s)->elementId, nullptr));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(LAYER_ELEMENT_PARTICLES, e->kind);
    EXPECT_EQ(s, e->systemId);
  }
}

TEST_F(ParticleLayersTest, DepthChangesAreQueuedOnceAndMoveTheElement) {
  const int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(s, 40);
  ParticleSystem_SetDepth(s, 75.9f);
  EXPECT_EQ(1, PendingParticleDepthList.count);
  UpdateActiveLists();
  EXPECT_EQ(0, PendingParticleDepthList.count);
  ASSERT_NE(nullptr, LayerOf(s));
  EXPECT_EQ(75, LayerOf(s)->depth);
  // The runner layer at depth 0 went away with its last element.
  EXPECT_EQ(nullptr, Layer_FindAtDepth(g_RunRoom, 0, true));
}

TEST_F(ParticleLayersTest, CreatingOnALayerAndMovingBetweenLayers) {
  CLayer* fx = Layer_Create(room_, 200, "Effects");
  CLayer* top = Layer_Create(room_, -50, "Top");
  EXPECT_EQ(-1, ParticleSystem_Create(12345, true));
  EXPECT_EQ(0, ParticleSystem_Count());
  const int32_t s = ParticleSystem_Create(fx->id, false);
  ASSERT_EQ(0, s);
  EXPECT_EQ(fx->id, ParticleSystem_GetLayer(s));
  EXPECT_EQ(200.0f, ParticleSystem_Get(s)->depth);
  ParticleSystem_SetLayer(s, top->id);
  EXPECT_EQ(top->id, ParticleSystem_GetLayer(s));
  EXPECT_EQ(-50.0f, ParticleSystem_Get(s)->depth);
  EXPECT_EQ(0, fx->elementCount);
  // Clearing leaves it detached, at depth 0 and persistent.
  ParticleSystem_Clear(s);
  EXPECT_EQ(-1, ParticleSystem_GetLayer(s));
  EXPECT_EQ(0.0f, ParticleSystem_Get(s)->depth);
  EXPECT_FALSE(ParticleSystem_Get(s)->destroyAtRoomEnd);
  EXPECT_EQ(0, top->elementCount);
}

TEST_F(ParticleLayersTest, RoomChangesKeepPersistentSystemsOnTheirNamedLayers) {
  CLayer* fx = Layer_Create(room_, 200, "Effects");
  const int32_t kept = ParticleSystem_Create(fx->id, true);
  const int32_t dropped = ParticleSystem_Create(fx->id, false);
  const int32_t plain = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(plain, 30);
  UpdateActiveLists();
  ChangeRoom();
  EXPECT_TRUE(ParticleSystem_Exists(kept));
  EXPECT_FALSE(ParticleSystem_Exists(dropped));
  // The new room lacked "Effects": it was made, as a user layer at the system's depth.
  CLayer* made = LayerOf(kept);
  ASSERT_NE(nullptr, made);
  EXPECT_STREQ("Effects", made->name);
  EXPECT_FALSE(made->dynamic);
  EXPECT_EQ(200, made->depth);
  // The system on a runner layer comes back on a runner layer at its depth.
  ASSERT_NE(nullptr, LayerOf(plain));
  EXPECT_TRUE(LayerOf(plain)->dynamic);
  EXPECT_EQ(30, LayerOf(plain)->depth);
  // A detached system stays detached until the room starts.
  ParticleSystem_RoomEnd();
  EXPECT_EQ(-1, ParticleSystem_GetLayer(kept));
  ParticleSystem_RoomStart();
  EXPECT_NE(-1, ParticleSystem_GetLayer(kept));
}

TEST_F(ParticleLayersTest, DepthWalkOfRoomsWithoutLayers) {
  g_Header.version2 = false;
  EXPECT_EQ(-1e9f, ParticleSystem_MaxDepth());
  const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true),
                c = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(a, 10.004f);
  ParticleSystem_SetDepth(b, 10.0f);
  ParticleSystem_SetDepth(c, 10.02f);
  PendingParticleDepthList.count = 0;
  EXPECT_FLOAT_EQ(10.02f, ParticleSystem_MaxDepth());
  EXPECT_FLOAT_EQ(10.004f, ParticleSystem_NextDepthBelow(10.02f));
  EXPECT_FLOAT_EQ(10.0f, ParticleSystem_NextDepthBelow(10.004f));
  EXPECT_EQ(-1e9f, ParticleSystem_NextDepthBelow(10.0f));
  ParticleSystem_SetAutomaticDraw(c, false);
  EXPECT_FLOAT_EQ(10.004f, ParticleSystem_MaxDepth());
}

// A game whose rooms are not layered keeps them without layers: a depth
// change still takes effect for the depth walk, and makes no layer.
TEST_F(ParticleLayersTest, DepthChangesInRoomsWithoutLayersMakeNoLayer) {
  g_Header.version2 = false;
  const int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(s, 40);
  UpdateActiveLists();
  EXPECT_EQ(nullptr, room_->layers.head);
  EXPECT_EQ(-1, ParticleSystem_Get(s)->elementId);
  EXPECT_EQ(-1, ParticleSystem_GetLayer(s));
  EXPECT_FLOAT_EQ(40.0f, ParticleSystem_MaxDepth());
}

}  // namespace
