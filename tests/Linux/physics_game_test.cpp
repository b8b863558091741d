// The runner started on tool-made physics games: a -headless room creation
// code calling the physics built-ins; a room whose world steps for two
// seconds: a ball falls through a sensor (one collision event with the
// sensor's object) onto the ground, where it rests; values Box2D would stop
// the process on; chains that hold shapes from either side; a static body's
// awake flag and distance joints made longer and shorter; balls past the
// ends of open chains; a particle group begun at an angle; a fixture swapped
// by a collision event while its contact is being dispatched; the first step
// of a world read with the game data; shapes Box2D cannot build and
// particle groups too large to fill, refused; boxes thinner than Box2D's
// slop; an update speed millions of times the frame rate; an instance's
// debug view of its rope and distance joints, read back from a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class PhysicsGameTest : public runnerprocess::RunnerProcessTest {};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void ExpectInOrder(const std::string& output, std::initializer_list<const char*> lines) {
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << output;
    at = found + 1;
  }
}

TEST_F(PhysicsGameTest, RoomCreationCodeReachesThePhysicsFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/physics_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The game's own lines, in order (the reports go to another stream); the
  // group begun at angle 30 reads back -30, in the body's sense.
  ExpectInOrder(r.output, {"\n3\n", "\n1\n", "\n64\n", "\n-1\n", "\n-1\n", "\n0\n", "\n1\n", "\n0\n",
                           "\n-30\n", "\n-1\n", "\n1\n", "\n1\n", "\n1\n", "\ndone\n"});
  for (const char* report : {"ERROR: The polygon shape for fixture 3 is concave or ordered anti-clockwise",
                             "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points",
                             "Unable to find instance: 100000",
                             "The instance does not have an associated physics representation"})
    EXPECT_NE(std::string::npos, r.output.find(report)) << report << "\n" << r.output;
}

TEST_F(PhysicsGameTest, ABallFallsThroughASensorOntoTheGround) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/physics_frames.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  // The sensor is object 1; a circle of radius 8 rests with its centre 8
  // above the ground's top at 100, its instance 8 above that.
  ExpectInOrder(r.output, {"\nsensor\n", "\n1\n", "\nground\n", "\nrest\n", "\n84\n"});
  EXPECT_EQ(1u, Count(r.output, "\nsensor\n")) << r.output;
  EXPECT_EQ(1u, Count(r.output, "\nground\n")) << r.output;
}

std::string GameFixture(const char* name) {
  return ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name + ".unx").c_str());
}

TEST_F(PhysicsGameTest, ValuesBox2DRefusesLeaveTheGameRunning) {
  std::string game = GameFixture("physics_refusals");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // Each check Box2D would fail is silent, or a report in debug mode.
  const char* reports[] = {"b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f",
                           "b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f",
                           "def->bodyA != def->bodyB", "b2IsValid(density) && density >= 0.0f",
                           "bd->position.IsValid() && b2IsValid(bd->angle)", "m_I > 0.0f"};
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "-debug" : "no -debug");
    RunResult r = debug ? Run({"-noerrors", "-debug"}, true, 0) : Run({"-noerrors"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    // The object's damping is 0; a fixture with negative damping binds; a
    // joint to itself and the gear on one body are refused; the prismatic
    // joint with its limit off is made; the three fixtures bind, the body at
    // no position and the circle of no mass do not; a later frame comes.
    ExpectInOrder(r.output, {"\nstart\n", "\n0\n", "\n0\n", "\n0\n", "\n-1\n", "\n1\n", "\n2\n", "\n-1\n",
                             "\n3\n", "\n0\n", "\n1\n", "\n2\n", "\n-1\n", "\n-1\n", "\ndone\n", "\nlater\n"});
    for (const char* report : reports)
      EXPECT_EQ(debug, r.output.find(report) != std::string::npos) << report << "\n" << r.output;
  }
}

// A fixture whose shape reaches 1e20 px (1e19 m) from its body is refused
// whatever its body, as it is for a dynamic one: every kind of shape, on a
// static or a kinematic body, where a dynamic box falls. A box of half-width
// 1e6 px binds. The game runs on to a later frame (Box2D stopped the process
// at the first contact).
TEST_F(PhysicsGameTest, ShapesOfHugeExtentAreRefusedForEveryBody) {
  WriteGame("game.unx", GameFixture("physics_huge_static"));
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "-debug" : "no -debug");
    RunResult r = debug ? Run({"-noerrors", "-debug"}, true, 0) : Run({"-noerrors"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    ExpectInOrder(r.output, {"\nstart\n", "\nbox\n", "\n-1\n", "\nedge\n", "\n-1\n", "\ncircle\n", "\n-1\n",
                             "\nchain\n", "\n-1\n", "\npolygon\n", "\n-1\n", "\nkinematic box\n", "\n-1\n",
                             "\nground\n", "\n0\n", "\ndone\n", "\nlater\n"});
    EXPECT_EQ(debug, r.output.find("0 < count && count < 3") != std::string::npos) << r.output;
  }
}

TEST_F(PhysicsGameTest, ShapesBox2DCannotBuildAndHugeParticleGroupsAreRefused) {
  std::string game = GameFixture("physics_shapes_refused");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // The polygon nearly on a line binds nothing; the groups a billion pixels
  // across are refused; A (slot 0) is emptied, then B joins it and C keeps
  // its particles: the total stays.
  ExpectInOrder(r.output, {"\nstart\n", "\nbind\n", "\n-1\n", "\nregion\n", "\nhuge\n", "\n-1\n", "\n-1\n",
                           "\ngroups\n", "\n0\n", "\n1\n", "\n2\n", "\nbefore\n", "\n0\n"});
  for (const char* report : {"The polygon shape for fixture 1 has no area",
                             "physics_particle_group_end() The particle group is too large to fill"})
    EXPECT_NE(std::string::npos, r.output.find(report)) << report << "\n" << r.output;
  const size_t before = r.output.find("\nbefore\n"), joined = r.output.find("\njoined\n");
  ASSERT_NE(std::string::npos, joined) << r.output;
  auto numbers = [&](size_t from, int n) {
    std::vector<double> out;
    size_t at = r.output.find('\n', from + 1) + 1;
    for (int k = 0; k < n; ++k) {
      size_t end = r.output.find('\n', at);
      out.push_back(std::stod(r.output.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  };
  const std::vector<double> was = numbers(before, 4);  // A, B, C, total
  const std::vector<double> now = numbers(joined, 5);  // A, A's centre x, C, C's centre x, total
  EXPECT_EQ(0, was[0]);
  EXPECT_GT(was[1], 0);
  EXPECT_EQ(was[1], now[0]);
  EXPECT_NEAR(150, now[1], 1);
  EXPECT_EQ(was[2], now[2]);
  EXPECT_NEAR(250, now[3], 1);
  EXPECT_EQ(was[3], now[4]);
  EXPECT_NE(std::string::npos, r.output.find("\ndone\n")) << r.output;
}

TEST_F(PhysicsGameTest, ChainsHoldShapesFromEitherSide) {
  std::string game = GameFixture("physics_chains");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // Each chain is one fixture (id 0). A ball and a box rest on the open chain
  // (top at 80) given right to left; a ball rests inside the loop wound
  // clockwise, on its bottom at 140.
  ExpectInOrder(r.output, {"\n0\n", "\n0\n", "\nopen\n64\n64\nloop\n124\n"});
}

// A ball (or a box) dropped 4 pixels past either end of an open chain, within
// its reach of it, meets the end and is turned aside as one past an edge's end
// is, whichever way the chain was given (balls fell through past the chain's
// end; boxes tipped off it otherwise than off an edge).
TEST_F(PhysicsGameTest, AnOpenChainsEndsMeetShapesAsAnEdgesEndsDo) {
  for (const char* name : {"physics_chain_open_ends", "physics_chain_open_ends_boxes"}) {
    SCOPED_TRACE(name);
    std::string game = GameFixture(name);
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run({"-noerrors"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    // Each shape's x and y after its label; the grounds stand 160 pixels apart.
    auto ball = [&](const std::string& label) {
      std::vector<double> xy;
      size_t at = r.output.find("\n" + label + "\n");
      if (at == std::string::npos) return xy;
      at += label.size() + 2;
      for (int k = 0; k < 2; ++k) {
        const size_t end = r.output.find('\n', at);
        xy.push_back(std::stod(r.output.substr(at, end - at)));
        at = end + 1;
      }
      return xy;
    };
    for (const char* side : {"start", "end"}) {
      const std::vector<double> edge = ball(std::string("oEdge ") + side);
      ASSERT_EQ(2u, edge.size()) << r.output;
      // Turned aside by the edge's end, some 20 to 30 pixels outwards, and above
      // where a shape falling freely for two seconds would be.
      EXPECT_GT(std::abs(edge[0] - (side[0] == 's' ? 356 : 444)), 10) << r.output;
      EXPECT_LT(edge[1], 200) << r.output;
      for (auto [chain, shift] : {std::pair<const char*, double>{"oChainForward ", 320}, {"oChainBackward ", 160}}) {
        SCOPED_TRACE(std::string(chain) + side);
        const std::vector<double> xy = ball(chain + std::string(side));
        ASSERT_EQ(2u, xy.size()) << r.output;
        EXPECT_NEAR(edge[0] - shift, xy[0], 0.5) << r.output;
        EXPECT_NEAR(edge[1], xy[1], 0.5) << r.output;
      }
    }
  }
}

TEST_F(PhysicsGameTest, StaticBodiesReadAwakeAndDistanceJointsTakeTheirNewLength) {
  std::string game = GameFixture("physics_awake_lengths");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // phy_sleeping of the static ground, made and then moved; the length read
  // back; then the gaps of the pairs lengthened to 80 and shortened to 20,
  // and the ground still awake.
  ExpectInOrder(r.output, {"\n0\n0\n80\n", "\nlater\n80\n20\n0\n"});
}

TEST_F(PhysicsGameTest, AFixtureSwappedInACollisionEventLeavesTheContact) {
  std::string game = GameFixture("physics_swap_in_collision");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // The first event of the contact sees its one point; the other instance's
  // touching fixture is gone by its own event, so the contact is no longer
  // its own, though a new fixture of its now sits where the old one was.
  ExpectInOrder(r.output, {"\n1\n0\nend\n"});
}

TEST_F(PhysicsGameTest, AWorldReadAtLoadStepsAtTheGameSpeed) {
  std::string game = GameFixture("physics_first_step");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // One step of 1/30 s in the first frame at speed 30 (two of 1/60 s would
  // leave the ball at 100.0833).
  ExpectInOrder(r.output, {"\n100.1111\n"});
}

TEST_F(PhysicsGameTest, BoxesThinnerThanTheSlopBindAndBoxesOfNoAreaDoNot) {
  std::string game = GameFixture("physics_thin_boxes");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // A box 0.008 m wide binds to a static body and, with density, to a
  // dynamic one (fixture ids from 0 on each body); one of no width does not.
  ExpectInOrder(r.output, {"\nthin\n0\n0\nflat\n", "\n-1\ndone\n"});
  EXPECT_NE(std::string::npos, r.output.find("The box shape of fixture 3 has no area")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("fixture 1 has no area")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("fixture 2 has no area")) << r.output;
}

TEST_F(PhysicsGameTest, AnInstancesDebugViewDrawsDistanceJointsButNotRopes) {
  // Two static boxes joined from (108, 108) to (208, 108), drawn in white on
  // a cleared surface: the middle of the joint, then a point of the box's
  // outline.
  for (auto [name, line] : {std::pair<const char*, const char*>{"physics_debug_rope", "\njoint line\n0\n"},
                            {"physics_debug_distance", "\njoint line\n16777215\n"}}) {
    SCOPED_TRACE(name);
    std::string game = GameFixture(name);
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run({"-noerrors"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    ExpectInOrder(r.output, {line, "\nbox outline\n16777215\n"});
  }
}

TEST_F(PhysicsGameTest, AHugeUpdateSpeedLetsFramesEnd) {
  std::string game = GameFixture("physics_update_speed_huge");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // An update speed twenty million times the room speed of 30: the frames
  // still end, and the game ends itself in its third.
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nset 600000000\n", "\n1\n", "\n2\n", "\n3\n"});
}

// A joint finds no destroyed or deactivated instance (it joined them); a
// particle made with the removing flag keeps it and goes at the next step.
TEST_F(PhysicsGameTest, JointsFindOnlyLiveInstancesAndParticlesKeepTheirFlags) {
  std::string game = GameFixture("physics_joint_dead_instances");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  ExpectInOrder(r.output, {"Unable to find instance: 100003", "-1 expected): -1\n", "Unable to find instance: 100004",
                           "-1 expected): -1\n"});
  game = GameFixture("physics_particle_zombie_flag");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  r = Run({"-noerrors"}, true, 0);
  ExpectInOrder(r.output, {"(the removing flag; 2 expected): 2\n", "count before the step (2): 2\n",
                           "count after a step (0 expected: both removed): 0\n"});
}

// A particle group's begin angle turns its shape as image_angle turns an
// instance (counter-clockwise on the screen), and reads back in the body's
// sense, as phy_rotation does: the far end of a box begun at 45 lies up and to
// the right of the centre (200, 100) (it lay below, turned the other way).
TEST_F(PhysicsGameTest, AParticleGroupsAngleTurnsItAsImageAngleDoes) {
  std::string game = GameFixture("physics_particle_group_angle");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nangle read back\n-45\n", "\nlast particle\n232\n68\n"});
}

// An object's own polygon points are checked as a fixture's are: points that
// run the wrong way are reported, and the body is still made.
TEST_F(PhysicsGameTest, AnObjectsReversedPolygonIsReported) {
  std::string game = GameFixture("physics_object_polygon_reversed");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  ExpectInOrder(r.output, {"ERROR: The polygon shape for fixture", "is concave or ordered anti-clockwise",
                           "ERROR: The polygon shape for fixture", "created; dynamic=1"});
}

// A dynamic body whose fixtures give it no mass has a mass of 1 and falls
// (it hung in the air with mass 0), whether it was made so or its density
// was set to 0 later.
TEST_F(PhysicsGameTest, ADynamicBodyWithoutMassFromItsFixturesStillFalls) {
  std::string game = GameFixture("physics_edge_body_mass");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  ExpectInOrder(r.output, {"dynamic=1 mass=1\n", "edge: after 1 s y=69.17 vy=98.33 mass=1\n"});
  game = GameFixture("physics_density_zero_mass");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  r = Run({"-noerrors"}, true, 0);
  ExpectInOrder(r.output, {"frame 30: vy=48.33 mass=1.28\n", "set to 0: mass=1\n", "frame 60: vy=98.33 mass=1\n"});
}

// A deactivated instance takes no physics collision events while its body
// lies on the ground; once activated again it does.
TEST_F(PhysicsGameTest, ADeactivatedInstanceTakesNoCollisionEvents) {
  std::string game = GameFixture("physics_deactivated_collisions");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  const size_t off = r.output.find("deactivated oBox at frame 2");
  const size_t on = r.output.find("activated oBox at frame 90");
  ASSERT_NE(std::string::npos, off) << r.output;
  ASSERT_NE(std::string::npos, on) << r.output;
  EXPECT_EQ(std::string::npos, r.output.substr(off, on - off).find("box collision event")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("box collision event", on)) << r.output;
}

// Solver iterations past the range are bounded: sixty frames of a box on the
// ground end (unbounded, each frame took seconds and the run hit the
// runner's limit).
TEST_F(PhysicsGameTest, HugeSolverIterationsLetFramesEnd) {
  std::string game = GameFixture("physics_iterations_huge");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"iterations set\n", "frame 1\n", "frame 60\n"});
}

}  // namespace
