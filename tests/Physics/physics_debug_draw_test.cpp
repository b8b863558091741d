// Debug drawing of a physics world through the real batcher and GL under
// Xvfb: colours (white stays white), the flags that draw nothing, the axes of
// each body's centre of mass read back as pixels, a solid polygon of two
// vertices, and one instance's fixtures and joints.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <vector>

#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Primitives.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Main.h"

namespace {

class PhysicsDebugDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Object_CreateTable();
    Object_Add();
    room_ = new CRoom();
    g_RunRoom = room_;
    world_ = new CPhysicsWorld(60, 0.1f);
    room_->physicsWorldObject = world_;
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0f);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    delete world_;
    room_->physicsWorldObject = nullptr;
    for (CInstance* i : made_) delete i;
    g_RunRoom = nullptr;
    delete room_;
    Object_FreeAll();
  }
  // A static box of half size (w, h) pixels at (x, y).
  CInstance* Box(float x, float y, float w, float h) {
    auto* i = new CInstance(x, y, INSTANCE_ID_FIRST + 1 + static_cast<int32_t>(made_.size()), 0, false);
    i->i_x = x;
    i->i_y = y;
    made_.push_back(i);
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(w * 0.1f, h * 0.1f);
    world_->BindFixture(f, i, 0, 0);
    PhysicsFixture_Delete(f->id);
    return i;
  }
  static size_t Vertices(const std::vector<RecordedBatch>& batches) {
    size_t n = 0;
    for (const RecordedBatch& b : batches) n += static_cast<size_t>(b.count());
    return n;
  }
  CRoom* room_ = nullptr;
  CPhysicsWorld* world_ = nullptr;
  std::vector<CInstance*> made_;
};

TEST_F(PhysicsDebugDrawTest, ColoursKeepFullComponents) {
  struct Case {
    b2Color colour;
    uint32_t drawn;
  } cases[] = {
      {b2Color(1, 1, 1), 0xFFFFFF},
      {b2Color(0, 0, 0), 0x000000},
      {b2Color(1, 0, 0), 0x0000FF},
      {b2Color(0.5f, 0.9f, 0.5f), 0x80E680},
      // Scaled by 256 and truncated: the box colour 0.3 gives 76, not 77.
      {b2Color(0.9f, 0.3f, 0.9f), 0xE64CE6},
      {b2Color(0.999f, 0.004f, -1), 0x0001FF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.drawn, Physics_DebugColour(c.colour));
}

TEST_F(PhysicsDebugDrawTest, FlagsWithoutABox2DViewDrawNothing) {
  Box(100, 100, 20, 20);
  DrawRecorder recorder;
  world_->DrawDebug(16 | 32);
  EXPECT_EQ(0u, Vertices(recorder.Take()));
  world_->DrawDebug(1);
  // A static box: four edges filled as two triangles and outlined.
  EXPECT_LT(0u, Vertices(recorder.Take()));
}

TEST_F(PhysicsDebugDrawTest, CentresOfMassDrawRedAndBlueAxes) {
  Box(100, 100, 20, 20);
  {
    DrawRecorder recorder;
    world_->DrawDebug(4);
    std::vector<RecordedBatch> batches = recorder.Take();
    std::vector<VertexPC> lines;
    for (const RecordedBatch& b : batches)
      if (b.type == kPrLineList) lines.insert(lines.end(), b.pc.begin(), b.pc.end());
    ASSERT_EQ(4u, lines.size());
    // 0.4 metres are 4 pixels at this scale: the x axis in red, then y in blue.
    EXPECT_NEAR(4, lines[1].x - lines[0].x, 1e-3f);
    EXPECT_NEAR(0, lines[1].y - lines[0].y, 1e-3f);
    EXPECT_EQ(0x0000FFu, lines[0].colour & 0xFFFFFF);
    EXPECT_NEAR(4, lines[3].y - lines[2].y, 1e-3f);
    EXPECT_EQ(0xFF0000u, lines[2].colour & 0xFFFFFF);
  }
  // Drawn large enough to see: a body at (200, 200) in a world of scale 0.01
  // has axes 40 pixels long.
  world_->scale = 0.01f;
  made_.back()->physicsObject->SetPosition(2.0f, 2.0f);
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  world_->DrawDebug(4);
  Graphics_Flush();
  const uint32_t alongX = ScreenRGB(220, 200), alongY = ScreenRGB(200, 220), away = ScreenRGB(220, 220);
  EXPECT_EQ(0x0000FFu, alongX & 0xFFFFFF);
  EXPECT_EQ(0xFF0000u, alongY & 0xFFFFFF);
  EXPECT_EQ(0u, away & 0xFFFFFF);
}

TEST_F(PhysicsDebugDrawTest, ASolidPolygonOfTwoVerticesDrawsNothing) {
  const b2Vec2 two[2] = {{1, 1}, {2, 2}};
  const b2Vec2 four[4] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  DrawRecorder recorder;
  world_->debugDraw->DrawSolidPolygon(two, 2, b2Color(1, 1, 1));
  EXPECT_EQ(0u, Vertices(recorder.Take()));
  world_->debugDraw->DrawSolidPolygon(four, 4, b2Color(1, 1, 1));
  EXPECT_EQ(6u, Vertices(recorder.Take()));
}

TEST_F(PhysicsDebugDrawTest, AnInstancesFixturesAndJointsDrawInTheDrawColour) {
  CInstance* a = Box(100, 100, 10, 10);
  CInstance* b = Box(160, 100, 10, 10);
  world_->CreateRevoluteJoint(a, b, false, false, false, 130, 100, 0, 0, 0, 0);
  Draw_SetColour(0x00FF00);
  DrawRecorder recorder;
  a->physicsObject->DrawDebug(1.0f / world_->scale);
  std::vector<VertexPC> lines;
  for (const RecordedBatch& b2 : recorder.Take())
    if (b2.type == kPrLineList) lines.insert(lines.end(), b2.pc.begin(), b2.pc.end());
  // Four edges of the box and the two strokes of the joint's cross.
  ASSERT_EQ(12u, lines.size());
  for (const VertexPC& v : lines) EXPECT_EQ(0x00FF00u, v.colour & 0xFFFFFF);
  EXPECT_NEAR(128, lines[8].x, 0.6f);
  EXPECT_NEAR(132, lines[9].x, 0.6f);
}

}  // namespace
