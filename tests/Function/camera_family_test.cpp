// The camera and view built-ins through the real function table: the
// registration order, the argument-count messages, ids that name no camera,
// defaults, matrices as arrays and the view slots of a room.
#include <string>

#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Game.h"
#include "Code/Variable_GameLinks.h"
#include "DsTestSupport.h"
#include "Function/Function_Camera.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/RefArray.h"

using namespace dstest;

namespace {

// Drives the camera and view built-ins by name through the function table and checks their return
// values, their error reports and the state they leave in the camera manager. The fixture swaps
// the base fixture's registrations for the camera family and gives every test an empty manager
// with no default camera. Matrices travel as script arrays, built by one helper and flattened to
// plain numbers by another. This room has static storage because the capture-free lambda installed
// as the current-room hook returns its address.
RoomVariables g_room;

class CameraFamilyTest : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    // The base set-up has just registered the data-structure built-ins; dropping them leaves only
    // the camera family in the table.
    Function_Clear();
    Camera_Register();
    g_CameraManager.Clear();
    g_DefaultCameraId = -1;
    // Copied before a test can install its own hooks, so that tear-down can put these back.
    saved_ = GameLinks();
  }
  void TearDown() override {
    // Without this the current-room hook of the view slot test would stay installed for later
    // tests.
    GameLinks_SetHooks(&saved_);
    g_CameraManager.Clear();
    g_DefaultCameraId = -1;
    DsTest::TearDown();
  }
  // The 16 numbers of an array result.
  static std::vector<double> Elements(const Value& v) {
    std::vector<double> out;
    // Anything but an array with at least one row gives an empty vector, which then fails a
    // comparison with 16 numbers instead of reading a null row.
    if (v.Kind() != VALUE_ARRAY || v.v.pRefArray == nullptr || v.v.pRefArray->rowCount < 1) return out;
    const ArrayRow& row = v.v.pRefArray->rows[0];
    for (int i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
    return out;
  }
  static Value Array(int n, double fill) {
    Value a;
    RValue_MakeArray(&a.v);
    for (int i = 0; i < n; ++i) {
      RValue x;
      // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix stored flat, so n = 16 with fill
      // 0 gives the identity, and n = 15 the same without its last entry.
      RValue_MakeReal(&x, i % 5 == 0 ? 1.0 : fill);
      Array_SetElement(&a.v, &x, i);
    }
    return a;
  }
  GameLinkHooks saved_{};
};

TEST_F(CameraFamilyTest, FortySevenNamesInOrder) {
  int32_t first = -1, last = -1, index = -1;
  ASSERT_TRUE(Function_Find("camera_create", &first));
  ASSERT_TRUE(Function_Find("view_set_surface_id", &last));
  // Both ends count: a distance of 46 between first and last means 47 names.
  EXPECT_EQ(46, last - first);
  ASSERT_TRUE(Function_Find("camera_get_view_target", &index));
  EXPECT_EQ(32, index - first);
  ASSERT_TRUE(Function_Find("camera_create_view", &index));
  EXPECT_EQ(4, Function_Entry(index)->argCount);
}

TEST_F(CameraFamilyTest, WrongArgumentCountsShowTheirMessagesAndChangeNothing) {
  struct Case {
    const char* name;
    int argc;
  };
  const Case cases[] = {
      {"camera_create", 1},           {"camera_create_view", 3},      {"camera_destroy", 0},
      {"camera_apply", 2},            {"camera_set_view_mat", 1},     {"camera_set_proj_mat", 3},
      {"camera_set_view_target", 1},  {"camera_set_update_script", 1}, {"camera_set_begin_script", 3},
      {"camera_set_end_script", 0},   {"camera_set_view_pos", 2},     {"camera_set_view_size", 4},
      {"camera_set_view_speed", 1},   {"camera_set_view_border", 2},  {"camera_set_view_angle", 3},
      {"camera_get_view_mat", 0},     {"camera_get_proj_mat", 2},     {"camera_get_view_target", 0},
      {"camera_get_update_script", 2}, {"camera_get_begin_script", 0}, {"camera_get_end_script", 2},
      {"camera_get_view_x", 0},       {"camera_get_view_y", 2},       {"camera_get_view_width", 0},
      {"camera_get_view_height", 2},  {"camera_get_view_speed_x", 0}, {"camera_get_view_speed_y", 2},
      {"camera_get_view_border_x", 0}, {"camera_get_view_border_y", 2}, {"camera_get_view_angle", 0},
  };
  const int32_t tableBefore = g_CameraManager.TableSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Call passes exactly these arguments without filling up to the registered count, so the
    // handler sees the wrong count itself.
    std::vector<Value> args(static_cast<size_t>(c.argc), Value(0));
    // Forgets the previous case's report, so that a case which reports nothing cannot match an old
    // text.
    Error_Reset();
    g_Error.suppressed = true;
    EXPECT_EQ(-1, Num(c.name, args));
    std::string expected = std::string(c.name) + "() - wrong number of arguments";
    if (std::string(c.name) == "camera_create") expected = "camera_create() - doesn't take any arguments";
    if (std::string(c.name) == "camera_create_view") expected = "camera_create_view() - must have at least 4 arguments";
    EXPECT_EQ(expected, LastReport());
  }
  EXPECT_EQ(nullptr, g_CameraManager.GetCamera(0)) << "no camera was made";
  EXPECT_EQ(tableBefore, g_CameraManager.TableSize());
}

TEST_F(CameraFamilyTest, CreationDefaultsAndIdsThatNameNoCamera) {
  const double plain = Num("camera_create");
  ASSERT_GE(plain, 0);
  EXPECT_EQ(0, Num("camera_get_view_speed_x", {plain}));
  const double view = Num("camera_create_view", {0, 0, 640, 360});
  // The two ways of creating differ here: camera_create leaves the speed at 0, while four
  // arguments to camera_create_view leave it at -1.
  EXPECT_EQ(-1, Num("camera_get_view_speed_x", {view}));
  EXPECT_EQ(-1, Num("camera_get_view_speed_y", {view}));
  EXPECT_EQ(0, Num("camera_get_view_border_x", {view}));
  EXPECT_EQ(640, Num("camera_get_view_width", {view}));
  EXPECT_EQ(-1, Num("camera_get_view_target", {view}));
  // After the rectangle come angle 45, target 7, speeds 3 and 4, then borders 32 and 16.
  const double full = Num("camera_create_view", {10, 20, 300, 200, 45, 7, 3, 4, 32, 16, 99});
  EXPECT_EQ(45, Num("camera_get_view_angle", {full}));
  EXPECT_EQ(7, Num("camera_get_view_target", {full}));
  EXPECT_EQ(16, Num("camera_get_view_border_y", {full}));

  // Destroying a live camera also returns -1, so the result proves nothing; the next line shows
  // that the id no longer names a camera.
  EXPECT_EQ(-1, Num("camera_destroy", {view}));
  EXPECT_EQ(-1, Num("camera_get_view_x", {view}));
  EXPECT_EQ(-1, Num("camera_get_view_width", {1000}));
  EXPECT_EQ(-1, Num("camera_set_view_pos", {1000, 5, 5}));
  EXPECT_EQ(-1, Num("camera_apply", {-1}));
  EXPECT_EQ("", LastReport()) << "a missing camera is not an error";

  EXPECT_EQ(-1, Num("camera_get_default"));
  // An id that names no camera is not taken as the default, which stays -1.
  Call("camera_set_default", {1000});
  EXPECT_EQ(-1, Num("camera_get_default"));
  Call("camera_set_default", {full});
  EXPECT_EQ(full, Num("camera_get_default"));
  EXPECT_EQ(-1, Num("camera_get_active"));
  g_CameraManager.SetActiveCamera(static_cast<int32_t>(full));
  EXPECT_EQ(full, Num("camera_get_active"));
  Call("camera_destroy", {full});
  // Destroying the active camera also ends its being active; its old id is not handed out.
  EXPECT_EQ(-1, Num("camera_get_active"));
}

TEST_F(CameraFamilyTest, MatricesAsArrays) {
  const double c = Num("camera_create");
  // A new camera's projection as drawing to the back buffer uses it.
  std::vector<double> expected = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The expected matrix holds only for this sign, so a different one stops the test here.
  ASSERT_EQ(1, g_RenderTargetSign);
  EXPECT_EQ(expected, Elements(Call("camera_get_proj_mat", {c})));

  // A position change marks the camera dirty: the view matrix comes back rebuilt.
  Call("camera_set_view_size", {c, 100, 50});
  Call("camera_set_view_pos", {c, 200, 100});
  const std::vector<double> view = Elements(Call("camera_get_view_mat", {c}));
  ASSERT_EQ(16u, view.size());
  // The translation is the negated centre of the view: -(200 + 100/2) = -250 across and -(100 +
  // 50/2) = -125 down.
  EXPECT_DOUBLE_EQ(-250, view[12]);
  EXPECT_DOUBLE_EQ(-125, view[13]);

  Error_Reset();
  g_Error.suppressed = true;
  Call("camera_set_view_mat", {c, Array(15, 0)});
  // Searched for rather than compared whole, since a runtime error's report wraps its message in a
  // frame.
  EXPECT_NE(std::string::npos, LastReport().find("camera_set_view_mat() - must be 16 entries in array"));
  EXPECT_EQ(view, Elements(Call("camera_get_view_mat", {c}))) << "nothing changed";
  Error_Reset();
  g_Error.suppressed = true;
  // A plain number instead of an array takes the other error path.
  Call("camera_set_view_mat", {c, 3});
  EXPECT_NE(std::string::npos,
            LastReport().find("camera_set_view_mat() - array invalid (has it been created properly?)"));
  Call("camera_set_proj_mat", {c, Array(16, 0)});  // the identity
  // The array passed in has +1 at index 5 and -1 comes back, so the vertical flip is applied
  // between setting and reading.
  EXPECT_EQ(expected, Elements(Call("camera_get_proj_mat", {c})));
}

TEST_F(CameraFamilyTest, ViewSlotsOfTheCurrentRoom) {
  Variable_BuiltIn_Init();
  ASSERT_TRUE(Variable_View_Bind());
  // The room outlives a single test run, so it starts afresh; camera and surface ids then need -1,
  // because 0 could be a real id.
  g_room = RoomVariables{};
  for (RoomViewSlot& v : g_room.views) v.cameraId = v.surfaceId = -1;
  g_room.views[0].xport = 12;
  // Starts from the present hooks and replaces just one, leaving the others as they were.
  GameLinkHooks hooks = GameLinks();
  hooks.currentRoom = [] { return &g_room; };
  GameLinks_SetHooks(&hooks);
  EXPECT_EQ(12, Num("view_get_xport", {9})) << "an index outside 0..7 reads view 0";
  // Fractions are rounded, not cut off: 99.6 is stored as 100, and 0.6 below reads back as 1.
  Call("view_set_wport", {3, 99.6});
  EXPECT_EQ(100, g_room.views[3].wport);
  Call("view_set_visible", {2, 0.6});
  EXPECT_EQ(1, Num("view_get_visible", {2}));
  Call("view_set_camera", {5, 4});
  EXPECT_EQ(4, Num("view_get_camera", {5}));
  EXPECT_EQ(-1, Num("view_get_surface_id", {1}));
  Variable_BuiltIn_Free();
}

}  // namespace
