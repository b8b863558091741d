// Fennet from the title to the win and back out: a player steered by the
// game's own state (keys held through the input layer) plays every level, and
// the play-through recorded once with "-record" replays through "-playback" to
// the same end: the same save file and the same final state.
//
// FENNET_RECORD_TO=<file> makes the steered play-through record its input
// there (how tests/game/fennet/fixtures/playthrough.rec.gz was made).
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "Javascript/RefArray.h"
#include "Room/Room_Main.h"
#include "Run/Startup_State.h"
#include "game/fennet/fennet_fixture.h"

namespace {

using fennet::BuiltinReal;
using fennet::PlaceMeeting;

constexpr int kStepLimit = 20000;

// The game's state, as text: the room, the globals the game keeps, the clock
// texts and every instance of the room (object and position).
std::string StateText() {
  std::ostringstream out;
  CInstance* controller = nullptr;
  {
    CInstance *self = nullptr, *other = nullptr;
    game::With with(&self, &other, 0);
    if (with.Next()) controller = self;
  }
  out << "room " << (controller != nullptr ? BuiltinReal(controller, fennet::bv::room) : -1) << "\n";
  for (fennet::Var v : {fennet::kSeeds, fennet::kWin, fennet::kPlaceanywhere, fennet::kStarted})
    out << "global " << v << " " << RValue_ToReal(game::GlobalSlot(v)) << "\n";
  if (controller != nullptr) {
    for (int n = 0; n < 30; ++n) {
      game::Temp r, index(static_cast<double>(n));
      game::CallBuiltin(controller, controller, &r, fennet::bf::ds_list_find_value, game::GlobalSlot(fennet::kTime),
                        index);
      out << "clock " << n << " " << (RValue_Kind(r.get()) == VALUE_STRING ? RValue_StringText(r.get()) : "?")
          << "\n";
    }
  }
  for (CInstance* i = g_RunRoom != nullptr ? g_RunRoom->active.head : nullptr; i != nullptr; i = i->nextInRoom)
    out << "instance " << i->i_id << " " << i->i_objindex << " " << i->i_x << " " << i->i_y << "\n";
  return out.str();
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string Gunzip(const char* path) {
  gzFile in = gzopen(path, "rb");
  if (in == nullptr) return "";
  std::string out;
  char chunk[1 << 16];
  int n;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
  gzclose(in);
  return out;
}

// The play-through's fixtures, beside this file.
std::string Fixture(const char* name) { return std::string(ZQ_FENNET_FIXTURES) + "/" + name; }

class FennetPlayThrough : public fennettest::FennetGame {
 protected:
  // The fixture starts the game with the command line this returns.
  std::string CommandLine() override {
    if (!playback_.empty()) return "-noerrors -game game.unx -playback " + playback_;
    const char* record = getenv("FENNET_RECORD_TO");
    if (record != nullptr && record[0] != '\0') return std::string("-noerrors -game game.unx -record ") + record;
    return "-noerrors -game game.unx";
  }

  // Steps until the game ends (or the limit), keeping the state seen before
  // the last step. Returns the number of steps.
  int RunToTheEnd(const std::function<void(int)>& steer) {
    int step = 0;
    for (; g_Running && step < kStepLimit; ++step) {
      if (steer) steer(step);
      lastState_ = StateText();
      Frame_Tick();
    }
    return step;
  }

  std::string playback_;
  std::string lastState_;
};

// ---- The steered player ------------------------------------------------------------------

// Holds exactly the keys asked for in each step.
class Keys {
 public:
  void Want(std::set<int> keys) { wanted_ = std::move(keys); }
  void Apply() {
    for (int k : held_)
      if (wanted_.count(k) == 0) Input_SimulateKeyUp(k);
    for (int k : wanted_)
      if (held_.count(k) == 0) Input_SimulateKeyDown(k);
    held_ = wanted_;
  }
  void ReleaseAll() {
    wanted_.clear();
    Apply();
  }

 private:
  std::set<int> held_, wanted_;
};

CInstance* FirstOf(int32_t object) {
  CInstance *self = nullptr, *other = nullptr, *found = nullptr;
  game::With with(&self, &other, object);
  if (with.Next()) found = self;
  return found;
}

int CountOf(int32_t object) {
  CInstance *self = nullptr, *other = nullptr;
  game::With with(&self, &other, object);
  return with.Count();
}

// Decides each step's keys from where the player is.
class Pilot {
 public:
  std::set<int> Decide() {
    CInstance* controller = FirstOf(0);
    if (controller == nullptr) return {};
    const int room = static_cast<int>(BuiltinReal(controller, fennet::bv::room));
    if (room != room_) {
      room_ = room;
      phase_ = 0;
      wait_ = 0;
      lastX_ = 0;
    }
    if (room == 0) return Title();
    p_ = FirstOf(fennet::kObjPlayer);
    if (p_ == nullptr) return {};
    x_ = BuiltinReal(p_, fennet::bv::x);
    y_ = BuiltinReal(p_, fennet::bv::y);
    // A restart of the room (the player was hurt) puts it back at its start.
    if (lastX_ > 60 && x_ == 40) phase_ = 0;
    lastX_ = x_;
    switch (room) {
      case 2: return Level1();
      case 3: return Level2();
      case 4: return Level3();
      case 5: return Level4();
      case 6: return Level5();
      default: return {};
    }
  }

 private:
  // The x of an object's first instance (far to the right when none).
  static double ObjectX(int32_t object) {
    CInstance* i = FirstOf(object);
    return i != nullptr ? BuiltinReal(i, fennet::bv::x) : 1e9;
  }
  static bool AntLeaving() {
    CInstance* ant = FirstOf(fennet::kObjAnt);
    if (ant == nullptr) return true;
    const double x = BuiltinReal(ant, fennet::bv::x);
    return RValue_ToReal(game::Slot(ant, fennet::kHsp)) > 0 && x >= 206 && x <= 222;
  }
  bool Grounded() const { return PlaceMeeting(p_, p_, x_, y_ + 1, fennet::kObjWall); }
  bool Touching(int32_t object) const { return PlaceMeeting(p_, p_, x_, y_, object); }

  // Any danger ahead, within `reach` pixels to the right at about its height.
  bool DangerAhead(double reach) const {
    CInstance *self = nullptr, *other = nullptr;
    for (game::With with(&self, &other, fennet::kObjEnemy); with.Next();) {
      const double dx = BuiltinReal(self, fennet::bv::x) - x_, dy = BuiltinReal(self, fennet::bv::y) - y_;
      if (dx > -4 && dx < reach && dy > -24 && dy < 24) return true;
    }
    return false;
  }

  // Runs right, jumping low walls, gaps and dangers.
  std::set<int> RunRight(double jumpReach = 44) {
    std::set<int> keys{fennet::kVkD};
    if (Grounded()) {
      const bool wall = PlaceMeeting(p_, p_, x_ + 6, y_, fennet::kObjWall);
      // A pit (no ground even 40 pixels down), not a step down.
      const bool gap = !PlaceMeeting(p_, p_, x_ + 10, y_ + 40, fennet::kObjWall) &&
                       !PlaceMeeting(p_, p_, x_ + 10, y_ + 1, fennet::kObjWall);
      if (wall || gap || DangerAhead(jumpReach)) keys.insert(fennet::kVkW);
    }
    return keys;
  }

  // Walks to x (within a pixel), then stands.
  std::set<int> WalkTo(double x) {
    if (x_ < x - 1) return {fennet::kVkD};
    if (x_ > x + 1) return {fennet::kVkA};
    return {};
  }

  // Plants once, then climbs the vine and steps right over the wall whose top
  // is at `top`; true once standing on it.
  bool PlantAndClimb(double top, std::set<int>* keys) {
    if (y_ < top && Grounded()) return true;
    if (CountOf(fennet::kObjSprout) <= sproutsBefore_) {
      if (Grounded()) *keys = {fennet::kVkS};
      return false;
    }
    *keys = {fennet::kVkW, fennet::kVkD};
    return false;
  }

  // To the door (running right, or back when past it), E once on it.
  std::set<int> EnterDoor() {
    const double door = ObjectX(fennet::kObjDoor) + 8;
    if (Touching(fennet::kObjDoor) && Grounded()) return {fennet::kVkE};
    if (x_ > door + 4) return {fennet::kVkA};
    return RunRight();
  }

  // The title: any key ends the intro; then "New game" on the first visit and
  // "Exit game" (W from the top item wraps to it) after the win.
  std::set<int> Title() {
    CInstance* menu = FirstOf(3);
    if (menu == nullptr) return {};
    ++wait_;
    if (RValue_ToReal(game::Slot(menu, fennet::kCutscene)) == 1) return wait_ > 30 ? std::set<int>{fennet::kVkQ} : std::set<int>{};
    if (!game::Truth(*game::Slot(menu, fennet::kMenuControl))) return {};
    const double cursor = RValue_ToReal(game::Slot(menu, fennet::kMenuCursor));
    const bool won = RValue_ToReal(game::GlobalSlot(fennet::kWin)) == 1;
    const double wanted = won ? 0 : 2;
    if (wait_ % 20 != 0) return {};
    if (cursor == wanted) return {fennet::kVkE};
    return {fennet::kVkW};
  }

  // Level 1: the seed, the low block, the planting spot at the foot of the
  // cliff, up the vine, the door.
  std::set<int> Level1() {
    std::set<int> keys;
    switch (phase_) {
      case 0:
        sproutsBefore_ = CountOf(fennet::kObjSprout);
        phase_ = 1;
        [[fallthrough]];
      case 1:
        if (x_ < 311) return RunRight();
        phase_ = 2;
        [[fallthrough]];
      case 2:
        if (!PlantAndClimb(208, &keys)) return keys;
        phase_ = 3;
        [[fallthrough]];
      default:
        return EnterDoor();
    }
  }

  // Level 2: two pits, the ant, the block, the spot at the foot of the tall
  // wall, over it, the door.
  std::set<int> Level2() {
    std::set<int> keys;
    switch (phase_) {
      case 0:
        sproutsBefore_ = CountOf(fennet::kObjSprout);
        phase_ = 1;
        [[fallthrough]];
      case 1:
        // Before the first pit, wait until the ant walks off towards the
        // block: it turns there as the player lands, and the player jumps
        // over it onto the block.
        if (x_ >= 136 && x_ < 150 && !AntLeaving()) return {};
        if (x_ < 519) return RunRight();
        phase_ = 2;
        [[fallthrough]];
      case 2:
        if (!PlantAndClimb(176, &keys)) return keys;
        phase_ = 3;
        [[fallthrough]];
      default:
        return EnterDoor();
    }
  }

  // Level 3: the seed, plant on the spot, step back behind the vine until the
  // locus has died on it and a projectile too, then over the next projectile
  // and the pepper to the mega seed and the door.
  std::set<int> Level3() {
    switch (phase_) {
      case 0:
        sproutsBefore_ = CountOf(fennet::kObjSprout);
        phase_ = 1;
        [[fallthrough]];
      case 1:
        if (x_ < 135) return RunRight();
        phase_ = 2;
        [[fallthrough]];
      case 2:
        if (CountOf(fennet::kObjSprout) <= sproutsBefore_) return Grounded() ? std::set<int>{fennet::kVkS} : std::set<int>{};
        phase_ = 3;
        [[fallthrough]];
      case 3:
        if (CountOf(fennet::kObjLocus) > 0) return WalkTo(60);
        phase_ = 4;
        sawShot_ = false;
        [[fallthrough]];
      case 4:
        // Right after a projectile has died on the vine, so that the next one
        // is met (and jumped) well before the pepper.
        if (CountOf(fennet::kObjProjectile) > 0) sawShot_ = true;
        if (!sawShot_ || CountOf(fennet::kObjProjectile) > 0) return WalkTo(60);
        phase_ = 5;
        [[fallthrough]];
      default:
        return EnterDoor();
    }
  }

  // Level 4: plant anywhere at the foot of the first block, climb, again at
  // the foot of the second, climb, the door.
  std::set<int> Level4() {
    std::set<int> keys;
    switch (phase_) {
      case 0:
        sproutsBefore_ = CountOf(fennet::kObjSprout);
        phase_ = 1;
        [[fallthrough]];
      case 1:
        if (x_ < 151) return RunRight();
        phase_ = 2;
        [[fallthrough]];
      case 2:
        if (!PlantAndClimb(272, &keys)) return keys;
        sproutsBefore_ = CountOf(fennet::kObjSprout);
        phase_ = 3;
        [[fallthrough]];
      case 3:
        if (x_ < 215) return RunRight();
        phase_ = 4;
        [[fallthrough]];
      case 4:
        if (!PlantAndClimb(176, &keys)) return keys;
        phase_ = 5;
        [[fallthrough]];
      default:
        return EnterDoor();
    }
  }

  // Level 5: over the low block, the first ant and the pit onto the high
  // block; from there, as the second ant walks back towards it, down and up
  // onto the fence (safe from ants and projectiles); from the fence, right
  // after a projectile has died on it, over the pepper to the friend; E while
  // touching it.
  std::set<int> Level5() {
    CInstance* friendly = FirstOf(fennet::kObjWin);
    if (friendly != nullptr && PlaceMeeting(friendly, friendly, BuiltinReal(friendly, fennet::bv::x) - 1,
                                            BuiltinReal(friendly, fennet::bv::y), fennet::kObjPlayer))
      return {fennet::kVkE};
    std::set<int> keys;
    switch (phase_) {
      case 0:
        if (!(x_ >= 330 && y_ < 240 && Grounded())) return RunRight();
        phase_ = 1;
        [[fallthrough]];
      case 1:
        if (!SecondAntComingBack()) return WalkTo(340);
        phase_ = 2;
        [[fallthrough]];
      case 2:
        if (Grounded() && y_ < 250 && x_ >= 448) {
          phase_ = 3;
          sawShot_ = false;
          return {};
        }
        if (x_ < 455) keys.insert(fennet::kVkD);
        if (Grounded() && (y_ < 240 || PlaceMeeting(p_, p_, x_ + 6, y_, fennet::kObjWall))) keys.insert(fennet::kVkW);
        return keys;
      case 3:
        if (CountOf(fennet::kObjProjectile) > 0) sawShot_ = true;
        if (!sawShot_ || CountOf(fennet::kObjProjectile) > 0) return {};
        phase_ = 4;
        [[fallthrough]];
      default:
        keys.insert(fennet::kVkD);
        if (Grounded() && y_ < 250) keys.insert(fennet::kVkW);
        return keys;
    }
  }

  // The ant beyond the high block walks left, about halfway back to it.
  static bool SecondAntComingBack() {
    CInstance *self = nullptr, *other = nullptr;
    for (game::With with(&self, &other, fennet::kObjAnt); with.Next();) {
      const double x = BuiltinReal(self, fennet::bv::x);
      if (x > 352 && RValue_ToReal(game::Slot(self, fennet::kHsp)) < 0 && x >= 396 && x <= 404) return true;
    }
    return false;
  }

  bool sawShot_ = false;
  int room_ = -1, phase_ = 0, wait_ = 0, sproutsBefore_ = 0;
  CInstance* p_ = nullptr;
  double x_ = 0, y_ = 0, lastX_ = 0;
};

// The steered play-through wins and ends the game from the title's "Exit
// game": the save holds the won game, its 999 seeds whole.
TEST_F(FennetPlayThrough, SteeredPlayerWinsAndExits) {
  Pilot pilot;
  Keys keys;
  std::vector<int> rooms;
  const int steps = RunToTheEnd([&](int) {
    keys.Want(pilot.Decide());
    keys.Apply();
    CInstance* controller = FirstOf(0);
    const int room = controller != nullptr ? static_cast<int>(BuiltinReal(controller, fennet::bv::room)) : -1;
    if (rooms.empty() || rooms.back() != room) rooms.push_back(room);
  });
  keys.ReleaseAll();
  EXPECT_FALSE(g_Running) << "still running after " << steps << " steps\n" << lastState_;
  EXPECT_EQ(RunOutcome::kRunning, RunOutcome_Get());  // no fatal error
  EXPECT_EQ((std::vector<int>{0, 2, 3, 4, 5, 6, 0}), rooms);
  const std::string save = Bytes(SaveFile());
  ASSERT_GE(save.size(), 9u);
  EXPECT_EQ(std::string("\x01\x06\xe7\x03\x00\x00\x01", 7), save.substr(0, 7));
  EXPECT_EQ(1, save.back());  // planting anywhere
  if (const char* record = getenv("FENNET_RECORD_TO")) {
    // The state and the save to compare the replay with.
    std::ofstream(std::string(record) + ".state") << lastState_;
    std::ofstream(std::string(record) + ".sav", std::ios::binary) << save;
  }
}

// The recorded play-through, replayed.
class FennetReplay : public FennetPlayThrough {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq-fennet-replay-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    recording_ = pattern;
    const std::string bytes = Gunzip(Fixture("playthrough.rec.gz").c_str());
    ASSERT_FALSE(bytes.empty());
    std::ofstream(recording_, std::ios::binary) << bytes;
    playback_ = recording_;
    FennetPlayThrough::SetUp();
  }
  void TearDown() override {
    FennetPlayThrough::TearDown();
    unlink(recording_.c_str());
  }
  std::string recording_;
};

// Replayed, the recording ends the game from the title as it did when it was
// made: no error, the same save file, the same final state.
TEST_F(FennetReplay, RecordedPlayThroughEndsAsRecorded) {
  const int steps = RunToTheEnd(nullptr);
  EXPECT_FALSE(g_Running) << "still running after " << steps << " steps\n" << lastState_;
  EXPECT_EQ(RunOutcome::kRunning, RunOutcome_Get());  // no fatal error
  EXPECT_EQ(Bytes(Fixture("playthrough.sav")), Bytes(SaveFile()));
  const std::string expected = runnerprocess::ReadFile(Fixture("playthrough.state").c_str());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Fnv1a(expected), Fnv1a(lastState_)) << "recorded:\n" << expected << "replayed:\n" << lastState_;
}

}  // namespace
