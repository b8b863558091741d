// The matrix, matrix-stack and frustum built-ins through the real function
// table: building, multiplying and transforming, the back end's matrices, the
// stack's limits and the frustum's planes, with their reports.
#include <cmath>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Function/Function_Matrix.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Javascript/RefArray.h"

using namespace dstest;

namespace {

// The tests call built-ins by name through Call and Num and compare the results with matrices
// worked out by hand. Values cross between script arrays and plain vectors in Elements and Array,
// and ExpectNear allows for rounding. Failures can surface either as a report or as a raised
// error, so Said and Quiet look at both. The matrix stack and the back end's three matrices
// outlive a single call, so SetUp puts them back to a known state before a test runs.
class MatrixBuiltinsTest : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    ZQ_REQUIRE_GL();  // the back end keeps its matrices only when started
    ResetTo2D();
    Matrix_Register();
    MatrixStack_Register();
    MatrixStack_Reset();
    // The frustum test depends on this: with the view at identity, world coordinates are view
    // coordinates and the projection alone decides what is inside.
    for (int kind : {kMatrixView, kMatrixProjection, kMatrixWorld}) Graphics_SetMatrix(kind, kIdentity);
  }
  // Reads row 0 as plain numbers. Anything that is not an array, has no storage or has no rows
  // gives an empty vector, so a built-in that failed shows up as a size mismatch in ExpectNear
  // instead of a null access.
  static std::vector<double> Elements(const Value& v) {
    std::vector<double> out;
    if (v.Kind() != VALUE_ARRAY || v.v.pRefArray == nullptr || v.v.pRefArray->rowCount < 1) return out;
    const ArrayRow& row = v.v.pRefArray->rows[0];
    for (int i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
    return out;
  }
  static Value Array(const std::vector<double>& values) {
    Value a;
    RValue_MakeArray(&a.v);
    RValue e;
    for (size_t i = 0; i < values.size(); ++i) {
      RValue_MakeReal(&e, values[i]);
      Array_SetElement(&a.v, &e, int32_t(i));
    }
    return a;
  }
  // The size assertion leaves only this helper, not the calling test. Tests that index a result
  // themselves therefore assert the size of 16 first.
  static void ExpectNear(const std::vector<double>& want, const std::vector<double>& got, const char* what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(want[i], got[i], 1e-5) << what << " element " << i;
  }
  // A report, or a raise, whose text holds the message; clears both.
  bool Said(const char* message) {
    // Taken before Reported runs, so the raised text is still there to search.
    const bool raised = std::string(Error_LastMessage()).find(message) != std::string::npos;
    return Reported(message) || raised;
  }
  static bool Quiet() { return LastReport().empty() && std::string(Error_LastMessage()).empty(); }
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<double> identity_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(MatrixBuiltinsTest, BuildMultiplyAndTransform) {
  // The nine arguments are position, rotation and scale, three each. The position lands in
  // elements 12 to 14, the last row, because a vertex is multiplied as a row vector from the left.
  const Value moved = Call("matrix_build", {1, 2, 3, 0, 0, 0, 1, 1, 1});
  ExpectNear({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, Elements(moved), "translation");
  ExpectNear({1, 2, 3}, Elements(Call("matrix_transform_vertex", {moved, 0, 0, 0})), "origin moved");
  // A quarter turn about z sends +x to -y, so row 0 becomes (0, -1, 0) and row 1 becomes (1, 0,
  // 0). The sines are compared exactly, while the cosines get a tolerance because 90 degrees in
  // radians is rounded.
  const std::vector<double> turned = Elements(Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1}));
  ASSERT_EQ(16u, turned.size());
  EXPECT_NEAR(0, turned[0], 1e-6);
  EXPECT_EQ(-1, turned[1]);
  EXPECT_EQ(1, turned[4]);
  EXPECT_NEAR(0, turned[5], 1e-6);
  // x scale 2 after a turn about z: (1, 0, 0) goes onto -y, twice as far along y's scale.
  ExpectNear({0, -3, 0}, Elements(Call("matrix_transform_vertex",
                                       {Call("matrix_build", {0, 0, 0, 0, 0, 90, 2, 3, 4}), 1, 0, 0})),
             "scaled turn");
  ExpectNear(Elements(moved), Elements(Call("matrix_multiply", {moved, Call("matrix_build_identity")})), "A x I");
  // In A x B, A acts first: translate then turn takes the origin to (0, -10, 0).
  const Value a = Call("matrix_build", {10, 0, 0, 0, 0, 0, 1, 1, 1});
  const Value b = Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
  // The other order would give (10, 0, 0), since turning the origin leaves it in place.
  ExpectNear({0, -10, 0}, Elements(Call("matrix_transform_vertex", {Call("matrix_multiply", {a, b}), 0, 0, 0})),
             "order");
  // Width and height 4 give 2/4 = 0.5. Depth runs from 0 to 1: with near 1 and far 3 the scale is
  // 1/(3-1) = 0.5 and the offset -0.5, so z = 1 maps to 0 and z = 3 to 1.
  ExpectNear({0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, -0.5, 1},
             Elements(Call("matrix_build_projection_ortho", {4, 4, 1, 3})), "ortho");
  // A zero width yields the identity without a report, unlike the perspective builders, which
  // complain about it.
  ExpectNear(identity_, Elements(Call("matrix_build_projection_ortho", {0, 480, 1, 100})), "degenerate ortho");
  EXPECT_TRUE(Quiet());
  // The 1 in element 11 copies view z into w. With near 1 and far 2, z = 1 gives (2-2)/1 = 0 and z
  // = 2 gives (4-2)/2 = 1.
  ExpectNear({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, -2, 0},
             Elements(Call("matrix_build_projection_perspective", {2, 2, 1, 2})), "perspective");
  // The angle is vertical: 1/tan(45 degrees) = 1 goes into element 5, and dividing by the aspect
  // of 2 gives 0.5 in element 0.
  const std::vector<double> fov = Elements(Call("matrix_build_projection_perspective_fov", {90, 2, 1, 2}));
  ASSERT_EQ(16u, fov.size());
  EXPECT_NEAR(0.5, fov[0], 1e-6);
  EXPECT_NEAR(1, fov[5], 1e-6);
  // The eye looks along +z with y up, so the axes stay as they are and the translation is the
  // negated eye position, +10 in z.
  const std::vector<double> look = Elements(Call("matrix_build_lookat", {0, 0, -10, 0, 0, 0, 0, 1, 0}));
  ExpectNear({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}, look, "look-at");
}

TEST_F(MatrixBuiltinsTest, WrongArgumentsAreReportedWithTheirMessages) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* message;
  };
  const Value short15 = Array(std::vector<double>(15, 1.0));
  // Types 3 and -1 lie just outside the valid 0 to 2. The same 15-element array draws different
  // texts from matrix_set and matrix_multiply, so a message belongs to its built-in and not to a
  // shared check.
  const std::vector<Case> cases = {
      {"matrix_get", {3}, "Illegal matrix type"},
      {"matrix_set", {-1, Call("matrix_build_identity")}, "Illegal matrix type"},
      {"matrix_set", {0, short15}, "Illegal matrix"},
      {"matrix_multiply", {Call("matrix_build_identity")}, "Illegal argument count expected 2 got 1"},
      {"matrix_multiply", {Call("matrix_build_identity"), 5}, "Illegal argument type expected array"},
      {"matrix_multiply", {Call("matrix_build_identity"), short15}, "Illegal matrix expected array with 16 elements"},
      {"matrix_transform_vertex", {5, 0, 0, 0}, "Illegal argument type"},
      {"matrix_build_projection_perspective", {0, 480, 1, 100}, "can't have width or height of zero"},
      {"matrix_build_projection_perspective_fov", {60, 0, 1, 100}, "can't have fov or aspect of zero"},
      {"matrix_build", {1, 2, 3}, "Illegal argument count or type"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's error so that its text cannot satisfy this one.
    Error_Reset();
    g_Error.suppressed = true;
    const Value r = Call(c.name, c.args);
    EXPECT_TRUE(Said(c.message)) << c.name << ": " << LastReport() << Error_LastMessage();
  }
}

TEST_F(MatrixBuiltinsTest, TheBackEndsMatricesReadBackAsSet) {
  const Value m = Call("matrix_build", {5, 6, 7, 0, 0, 0, 2, 2, 2});
  for (int type : {0, 1, 2}) {
    // SetUp left an identity in each slot, so a set that did nothing would fail the comparison.
    Call("matrix_set", {type, m});
    ExpectNear(Elements(m), Elements(Call("matrix_get", {type})), "set then get");
  }
}

TEST_F(MatrixBuiltinsTest, TheStackHoldsFiftyPushesAboveItsBase) {
  EXPECT_EQ(1, Num("matrix_stack_is_empty"));
  for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
  EXPECT_TRUE(Quiet());
  // The fifty-first push is the first to be refused.
  Call("matrix_stack_push");
  EXPECT_TRUE(Said("matrix_stack_push() - stack is full"));
  Call("matrix_stack_clear");
  // A pop on the empty stack leaves the identity on top.
  Call("matrix_stack_set", {Call("matrix_build", {1, 1, 1, 0, 0, 0, 1, 1, 1})});
  Call("matrix_stack_pop");
  ExpectNear(identity_, Elements(Call("matrix_stack_top")), "popped base");
  // A pushed matrix M makes M x (the one below) the top.
  const Value m = Call("matrix_build", {3, 0, 0, 0, 0, 0, 1, 1, 1});
  Call("matrix_stack_push", {m});
  ExpectNear(Elements(m), Elements(Call("matrix_stack_top")), "pushed on the identity");
  Call("matrix_stack_push", {Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1})});
  // The pushed turn acts before the translation below it: (1, 0, 0) turns
  // onto (0, -1, 0), then moves to (3, -1, 0).
  ExpectNear({3, -1, 0}, Elements(Call("matrix_transform_vertex", {Call("matrix_stack_top"), 1, 0, 0})),
             "turn before the translation below");
  Call("matrix_stack_push", {5});
  EXPECT_TRUE(Said("matrix_stack_push() - argument must be matrix"));
  // The refused push changed nothing here: the two matrices pushed before it still stand above the
  // base.
  EXPECT_EQ(0, Num("matrix_stack_is_empty"));
  Call("matrix_stack_set", {5});
  EXPECT_TRUE(Said("matrix_stack_set() - expects matrix"));
  // This is an array, but of two elements, so it passes the type check and fails on length with a
  // different text.
  Call("matrix_stack_set", {Array({1, 2})});
  EXPECT_TRUE(Said("matrix_stack_set() - Illegal matrix"));
}

TEST_F(MatrixBuiltinsTest, FrustumPlanesComeFromTheViewAndProjection) {
  // Before any build every plane rejects points with positive coordinates.
  EXPECT_EQ(0, Num("frustum_test_sphere", {1, 1, 1, 0}));
  EXPECT_EQ(1, Num("frustum_test_sphere", {-1, -1, -1, 0}));
  // This volume reaches 320 to either side in x, 240 in y, and from 0 to 1 in z.
  Call("matrix_set", {1, Call("matrix_build_projection_ortho", {640, 480, 0, 1})});
  EXPECT_EQ(0, Num("frustum_build"));
  EXPECT_EQ(1, Num("frustum_test_sphere", {300, 0, 0.5, 1}));
  // 400 is 80 past the side plane at 320, far more than the radius of 1.
  EXPECT_EQ(0, Num("frustum_test_sphere", {400, 0, 0.5, 1}));
  EXPECT_EQ(1, Num("frustum_test_sphere", {321, 0, 0.5, 2}));  // the radius reaches inside
  EXPECT_EQ(0, Num("frustum_test_sphere", {0, 300, 0.5, 1}));
  // With radius 0 the sphere is a point, and z = 2 lies beyond the far plane at 1.
  EXPECT_EQ(0, Num("frustum_test_sphere", {0, 0, 2, 0}));
}

}  // namespace
