// Cameras and the camera manager: ids and table growth, lookups that never
// reach a destroyed camera, following, the matrices and what Apply sets for
// the back buffer and for a surface, with a room drawn through a camera and
// read back.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cmath>
#include <string>
#include <vector>

#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"

namespace {

// What the links report to the cameras under test.
struct FakeRunner {
  // Copied into the bool that the roomSize link returns. The link fills in the sizes whatever this
  // says, so a caller has to check the result first.
  bool hasRoom = true;
  int32_t roomW = 1000, roomH = 1000;
  bool hasTarget = true;
  float x = 0, y = 0;
  std::vector<std::pair<int32_t, int32_t>> scripts;  // (script, camera)
  // Camera id for each view slot, read by the viewCamera link without a range check, so a slot
  // must be 0 to 7. A test writes a camera's id here and then refreshes the manager's quick slots.
  int32_t views[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
// Global because the link lambdas capture nothing and need a fixed place to find their state.
FakeRunner g_runner;

// Points the camera links at g_runner for the length of one test and puts the earlier links back
// on destruction, even when an ASSERT returns early. A second scope inside the first would reset
// the g_runner they share.
class CameraLinksScope {
 public:
  CameraLinksScope() {
    // A copy, taken before the assignments below write through the reference to the same object.
    saved_ = Camera_Links();
    g_runner = FakeRunner{};
    CameraLinks& l = Camera_Links();
    l.roomSize = [](int32_t* w, int32_t* h) {
      *w = g_runner.roomW;
      *h = g_runner.roomH;
      return g_runner.hasRoom;
    };
    // The instance id is ignored: whichever target a camera follows, it gets the one position held
    // in g_runner.
    l.followPosition = [](int32_t, float* x, float* y) {
      *x = g_runner.x;
      *y = g_runner.y;
      return g_runner.hasTarget;
    };
    l.runScript = [](int32_t script, int32_t camera) { g_runner.scripts.emplace_back(script, camera); };
    l.viewCamera = [](int32_t slot) { return g_runner.views[slot]; };
  }
  ~CameraLinksScope() { Camera_Links() = saved_; }

 private:
  CameraLinks saved_;
};

// The table goes from 1 to 2 to 4 slots as cameras 0, 1 and 2 arrive. After camera 1 is destroyed
// the next one gets id 1 again, not 3, so an id kept past its camera's end may later name a
// different camera.
TEST(CameraManagerTest, IdsAreTableIndicesAndTheTableDoubles) {
  CCameraManager m;
  EXPECT_EQ(1, m.TableSize());
  EXPECT_EQ(0, m.CreateCamera()->GetID());
  EXPECT_EQ(1, m.CreateCamera()->GetID());
  EXPECT_EQ(2, m.TableSize());
  EXPECT_EQ(2, m.CreateCamera()->GetID());
  EXPECT_EQ(4, m.TableSize());
  m.DestroyCamera(1);
  EXPECT_EQ(nullptr, m.GetCamera(1));
  EXPECT_EQ(1, m.CreateCamera()->GetID());
  EXPECT_EQ(nullptr, m.GetCamera(-1));
  EXPECT_EQ(nullptr, m.GetCamera(77));

  // No constructor runs on memory from the allocator, so Init has to set the fields before the
  // manager sees the camera.
  CCamera* c = static_cast<CCamera*>(MemoryManager_Alloc(sizeof(CCamera), __FILE__, __LINE__, true));
  c->Init();
  m.InsertCamera(c, 10);
  // Index 10 lies past the table of 4. The growth here is not the doubling seen above, which would
  // have stopped at 16.
  EXPECT_EQ(26, m.TableSize());
  EXPECT_EQ(c, m.GetCamera(10));
  EXPECT_EQ(10, m.FindIndex(10));
}

TEST(CameraManagerTest, ANewCameraHasTheDefaults) {
  CCameraManager m;
  CCamera* c = m.CreateCamera();
  EXPECT_EQ(0.0f, c->speedX);
  EXPECT_EQ(-1, c->target);
  EXPECT_EQ(-1, c->beginScript);
  EXPECT_TRUE(c->Is2D());
  EXPECT_FALSE(c->IsViewDirty());
  EXPECT_EQ(1.0f, c->proj[0]);
  EXPECT_EQ(0.0f, c->viewProj[0]) << "the product is built at the first build";
}

TEST(CameraManagerTest, ADestroyedCameraIsNeitherActiveNorInAQuickSlot) {
  CameraLinksScope links;
  CCameraManager m;
  CCamera* a = m.CreateCamera();
  CCamera* b = m.CreateCamera();
  // The view must name camera b before the refresh, so that both the quick slot and the active
  // camera refer to it when it is destroyed.
  g_runner.views[0] = b->GetID();
  m.RefreshQuickSlots();
  m.SetActiveCamera(b->GetID());
  EXPECT_EQ(b, m.GetActiveCamera());
  m.DestroyCamera(1);
  EXPECT_EQ(nullptr, m.GetActiveCamera());
  EXPECT_EQ(nullptr, m.GetCamera(1));
  EXPECT_EQ(a, m.GetCamera(0));
  // Id -1 names no camera, and destroying it must leave camera 0 alone.
  m.DestroyCamera(-1);
  EXPECT_EQ(a, m.GetCamera(0));
}

TEST(CameraManagerTest, ClonesAreRoomOwnedAndGoAtRoomEndUnlessKept) {
  CCameraManager m;
  CCamera* source = m.CreateFromRoomView(10, 20, 300, 200, 4, 5, 32, 16, 7);
  ASSERT_NE(nullptr, source);
  // The view's x translation is minus the centre: 10 + 300 / 2 = 160, so view[12] is -160.
  EXPECT_EQ(310.0f - 150.0f, -source->view[12] + 0.0f) << "built orthographic at the centre";
  CCamera* clone = m.CloneCamera(source->GetID());
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ(1, clone->roomOwned);
  EXPECT_EQ(7, clone->target);
  EXPECT_EQ(300.0f, clone->viewW);
  EXPECT_EQ(0, memcmp(source->viewProj, clone->viewProj, sizeof clone->viewProj));
  CCamera* kept = m.CloneCamera(source->GetID());
  kept->keep = 1;
  // The ids are copied out first because RoomEnd destroys the clone, and asking it for its id
  // afterwards would read a dead object.
  const int32_t cloneId = clone->GetID(), keptId = kept->GetID();
  m.RoomEnd();
  EXPECT_EQ(nullptr, m.GetCamera(cloneId));
  EXPECT_EQ(kept, m.GetCamera(keptId));
  EXPECT_EQ(source, m.GetCamera(source->GetID()));
  EXPECT_EQ(nullptr, m.CloneCamera(99));
}

// A saved-state stream of 32-bit words.
struct Words {
  std::vector<uint32_t> data;
  // Read position, moved only by the reader. The writer appends to data, so the same object can be
  // written and then read from its start.
  size_t at = 0;
};

// The writer keeps a pointer to w, so w must outlive it. Floats are stored as their bit patterns,
// which lets the test compare restored matrices with memcmp.
CameraStateWriter Writer(Words& w) {
  return {&w, [](void* c, int32_t v) { static_cast<Words*>(c)->data.push_back(static_cast<uint32_t>(v)); },
          [](void* c, float v) {
            uint32_t bits;
            memcpy(&bits, &v, 4);
            static_cast<Words*>(c)->data.push_back(bits);
          }};
}

// At the end of the data both callbacks return false and leave the output and the position
// untouched, which is how a shortened stream shows itself to ReadState.
CameraStateReader Reader(Words& w) {
  return {&w,
          [](void* c, int32_t* v) {
            auto* s = static_cast<Words*>(c);
            if (s->at >= s->data.size()) return false;
            *v = static_cast<int32_t>(s->data[s->at++]);
            return true;
          },
          [](void* c, float* v) {
            auto* s = static_cast<Words*>(c);
            if (s->at >= s->data.size()) return false;
            memcpy(v, &s->data[s->at++], 4);
            return true;
          }};
}

TEST(CameraManagerTest, SavedStateComesBackAndReplacesEveryCamera) {
  CCameraManager m;
  CCamera* a = m.CreateFromRoomView(10, 20, 300, 200, 4, 5, 32, 16, 7);
  CCamera* b = m.CreateCamera();
  b->updateScript = 9;
  b->angle = 30;
  m.CreateCamera();
  m.DestroyCamera(2);
  Words words;
  m.WriteState(Writer(words));
  // The sum is 1 + 4 + 2 * 112 = 229 words; an empty slot adds only its one word out of the 4.
  EXPECT_EQ(1u + 4u + 2u * (1u + 96u + 9u + 4u + 2u), words.data.size()) << "table of 4: two cameras, two gaps";

  CCameraManager other;
  // Three cameras, so that id 2 is live here but a gap in the saved state. The id is copied before
  // ReadState because the cameras made here do not outlive it.
  CCamera* extra = other.CreateCamera();
  other.CreateCamera();
  other.CreateCamera();
  const int32_t extraId = extra->GetID();
  ASSERT_TRUE(other.ReadState(Reader(words)));
  CCamera* a2 = other.GetCamera(a->GetID());
  CCamera* b2 = other.GetCamera(b->GetID());
  ASSERT_NE(nullptr, a2);
  ASSERT_NE(nullptr, b2);
  EXPECT_EQ(nullptr, other.GetCamera(2)) << "a camera that was not saved is gone";
  EXPECT_EQ(extraId, a2->GetID());
  EXPECT_EQ(0, memcmp(a->invViewProj, a2->invViewProj, sizeof a->invViewProj));
  EXPECT_EQ(7, a2->target);
  EXPECT_EQ(16.0f, a2->borderY);
  EXPECT_EQ(9, b2->updateScript);
  EXPECT_EQ(30.0f, b2->angle);

  Words cut;
  // 40 of the 229 words end within the first camera's 112, so the read has to fail partway through
  // a camera.
  cut.data.assign(words.data.begin(), words.data.begin() + 40);
  EXPECT_FALSE(other.ReadState(Reader(cut)));
  Words damaged;
  damaged.data = {1, 1, static_cast<uint32_t>(-5)};
  EXPECT_FALSE(other.ReadState(Reader(damaged)));
}

TEST(CameraFollowTest, FollowingTable) {
  CameraLinksScope links;
  struct Case {
    const char* what;
    float viewX, viewW, border, speed;
    float instanceX;
    int32_t roomW;
    bool hasTarget;
    float expectedX;
  };
  // Speed -1 sets no limit. Worked values: 150.7 floors to 150, less the width 100 gives 50;
  // centring gives 300 - 50 = 250; 1020 - 100 = 920 is cut to 1000 - 100 = 900. For the view wider
  // than the room, the right-hand limit 300 - 400 = -100 wins over the limit at 0. At speed 10 the
  // view wants 400 but moves 10.
  const Case cases[] = {
      {"leaves on the right: floored position at the right edge", 0, 100, 0, -1, 150.7f, 1000, true, 50},
      {"leaves on the left: at the left edge", 200, 100, 0, -1, 150.2f, 1000, true, 150},
      {"inside the borders: still", 100, 100, 10, -1, 150, 1000, true, 100},
      {"view no wider than two borders: centred", 0, 100, 50, -1, 300, 1000, true, 250},
      {"clamped at the room's right edge", 0, 100, 0, -1, 1020, 1000, true, 900},
      {"clamped at the left edge", 500, 100, 0, -1, -40, 1000, true, 0},
      {"wider than the room: ends at a negative x", 0, 400, 0, -1, 150, 300, true, -100},
      {"speed 0: still", 0, 100, 0, 0, 500, 1000, true, 0},
      {"speed 10: ten at most", 0, 100, 0, 10, 500, 1000, true, 10},
      {"no instance: still", 40, 100, 0, -1, 500, 1000, false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new camera for each row, so no movement carries over from the row before.
    CCamera cam;
    cam.Init();
    cam.viewX = c.viewX;
    cam.viewW = c.viewW;
    cam.viewH = 100;
    cam.viewY = 0;
    cam.borderX = c.border;
    cam.speedX = c.speed;
    cam.speedY = -1;
    cam.target = 3;
    g_runner.x = c.instanceX;
    // Inside the vertical view of 0 to 100, so the rows exercise x alone.
    g_runner.y = 50;
    g_runner.roomW = c.roomW;
    g_runner.hasTarget = c.hasTarget;
    cam.Update();
    EXPECT_EQ(c.expectedX, cam.viewX);
  }
}

TEST(CameraFollowTest, AnUpdateScriptReplacesFollowing) {
  CameraLinksScope links;
  CCamera cam;
  cam.Init();
  cam.viewW = cam.viewH = 100;
  cam.target = 3;
  cam.updateScript = 12;
  cam.id = 4;
  g_runner.x = 500;
  cam.RunScript(12);
  EXPECT_TRUE(g_runner.scripts.empty()) << "no script runs outside a room";
  // Whether a room is running is held by the global manager, even for this camera, which does not
  // belong to it. RoomEnd below must follow, or later tests would start inside a room.
  g_CameraManager.RoomStart();
  cam.Update();
  g_CameraManager.RoomEnd();
  EXPECT_EQ(0.0f, cam.viewX);
  ASSERT_EQ(1u, g_runner.scripts.size());
  EXPECT_EQ(std::make_pair(12, 4), g_runner.scripts[0]);
  cam.beginScript = -1;
  cam.RunBeginScript();
  EXPECT_EQ(1u, g_runner.scripts.size()) << "script -1 runs nothing";
}

TEST(CameraMatrixTest, ProjectionsMarkTheCameraThreeDimensionalAndInversesStayOnSingularMatrices) {
  CCamera cam;
  cam.Init();
  cam.viewW = 200;
  cam.viewH = 100;
  cam.BuildMatrices();
  EXPECT_TRUE(cam.Is2D());
  EXPECT_FALSE(cam.IsPerspective());
  // The last row is all zero, so no inverse exists; p[11] = 1 with p[15] = 0 takes w from z, which
  // makes it a perspective projection.
  float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  cam.SetProjMat(p);
  EXPECT_FALSE(cam.Is2D());
  EXPECT_TRUE(cam.IsPerspective());
  EXPECT_EQ(0, memcmp(p, cam.invProj, sizeof p)) << "a singular projection is its own stand-in inverse";

  float singular[16] = {};
  float copy[16] = {};
  // A failed inversion returns false and leaves its argument as it was.
  EXPECT_FALSE(Matrix_Invert(singular));
  EXPECT_EQ(0, memcmp(copy, singular, sizeof copy));
  // Scale (2, 4) with translation (3, 5). The inverse scales by 1/2 and 1/4 and translates by -3/2
  // = -1.5 and -5/4 = -1.25.
  float scale[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 3, 5, 0, 1};
  ASSERT_TRUE(Matrix_Invert(scale));
  EXPECT_FLOAT_EQ(0.5f, scale[0]);
  EXPECT_FLOAT_EQ(-1.5f, scale[12]);
  EXPECT_FLOAT_EQ(-1.25f, scale[13]);
}

class CameraApplyTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the calls
    // below would run with no GL context. TearDown needs the same check because gtest calls it for
    // skipped tests too.
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    // With blending off, drawn colours reach the buffer unmixed and can be compared directly.
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    ASSERT_TRUE(Start_Frame());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    End_Frame(false);
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    // Comes after the loop that empties the target stack, so no surface is freed while it is still
    // a target.
    Surface_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
    g_CamerasInUse = false;
    g_CameraManager.Clear();
  }
};

TEST_F(CameraApplyTest, TheBackBufferAndASurfaceDifferOnlyInTheSignOfClipY) {
  CCamera cam;
  cam.Init();
  cam.viewX = 100;
  cam.viewY = 50;
  cam.viewW = 200;
  cam.viewH = 100;
  // The fields were written directly, so the camera has to be marked for Apply to rebuild its
  // matrices; Apply clears the mark.
  cam.dirty = 1;
  cam.Apply();
  EXPECT_FALSE(cam.IsViewDirty());
  float screen[16], onSurface[16];
  Graphics_GetMatrix(kMatrixProjection, screen);
  EXPECT_FLOAT_EQ(-2.0f / 100.0f, screen[5]);
  EXPECT_FLOAT_EQ(100.0f, g_GraphicsView.areaX);
  EXPECT_FLOAT_EQ(50.0f, g_GraphicsView.areaY);
  EXPECT_FLOAT_EQ(200.0f, g_GraphicsView.areaW);
  EXPECT_FLOAT_EQ(100.0f, g_GraphicsView.areaH);
  EXPECT_NEAR(0.0f, g_GraphicsView.areaAngle, 1e-3);

  const int32_t s = Surface_Create(16, 16, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  cam.Apply();
  // Read while the surface is still the target, since resetting the target brings the earlier
  // matrices back.
  Graphics_GetMatrix(kMatrixProjection, onSurface);
  ASSERT_TRUE(Surface_ResetTarget());
  // Elements 1, 5, 9 and 13 produce clip y; these change sign and the other twelve stay equal.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(i % 4 == 1 ? -screen[i] : screen[i], onSurface[i]) << i;

  cam.angle = 180;
  cam.dirty = 1;
  cam.Apply();
  EXPECT_NEAR(180.0f, g_GraphicsView.areaAngle, 1e-2);
  EXPECT_FLOAT_EQ(200.0f, g_GraphicsView.areaW);
}

TEST_F(CameraApplyTest, ARoomDrawnThroughACameraReadsBackInPlace) {
  // The camera looks at (1000, 500)-(1256, 756): a square at (1000, 500)
  // lands at the window's top-left, one at (1246, 746) at its bottom-right.
  CCamera cam;
  cam.Init();
  cam.viewX = 1000;
  cam.viewY = 500;
  // View and window have the same size, so one room unit covers one pixel and room x 1009 lands on
  // window x 9.
  cam.viewW = cam.viewH = kTestWindowSize;
  cam.dirty = 1;
  cam.Apply();
  Draw_Clear(0xFF000000u);
  // Red is the low byte of a drawing colour, so 0x0000FF reads back as (255, 0, 0).
  Draw_SetColour(0x0000FF);
  Draw_Rectangle(false, 1000, 500, 1009, 509);
  Draw_SetColour(0x00FF00);
  Draw_Rectangle(false, 1246, 746, 1255, 755);
  // Sends the queued drawing out before the pixels are read.
  Graphics_Flush();
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(0, 0));
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(9, 9));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(11, 11));
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(kTestWindowSize - 1, kTestWindowSize - 1));
}

TEST_F(CameraApplyTest, TheSurfaceStackGivesTheActiveCameraBackWithItsMatrices) {
  g_CamerasInUse = true;
  // Made by the global manager because the active camera is set there by id, which a camera on the
  // stack would not have.
  CCamera* cam = g_CameraManager.CreateCamera();
  cam->viewX = 40;
  cam->viewY = 30;
  cam->viewW = 200;
  cam->viewH = 100;
  cam->BuildMatrices();
  g_CameraManager.SetActiveCamera(cam->GetID());
  cam->Apply();
  float before[16];
  Graphics_GetMatrix(kMatrixProjection, before);
  // The size differs from the camera's 200 x 100 view, so an area width of 16 shows that the
  // surface's own view is in force.
  const int32_t s = Surface_Create(16, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  EXPECT_NE(cam, g_CameraManager.GetActiveCamera()) << "the surface has a camera of its own";
  EXPECT_FLOAT_EQ(16.0f, g_GraphicsView.areaW);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(cam, g_CameraManager.GetActiveCamera());
  float after[16];
  Graphics_GetMatrix(kMatrixProjection, after);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(before[i], after[i]) << i;
  EXPECT_FLOAT_EQ(40.0f, cam->viewX);
  EXPECT_FLOAT_EQ(200.0f, g_GraphicsView.areaW);
}

}  // namespace
