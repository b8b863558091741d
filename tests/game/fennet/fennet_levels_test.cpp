// Fennet's levels, menu and save game played in this process on the real data:
// ants, peppers and projectiles, sprouts, the mega seed, the locus, the friend
// who wins the game, the title menu, and "FennSave.sav" in both layouts.
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "Graphics/DrawRecorder.h"
#include "Javascript/RefArray.h"
#include "Support/Support_Data_Structures.h"
#include "game/fennet/fennet_fixture.h"

namespace {

using fennet::BuiltinReal;
using fennettest::FennetGame;

constexpr int kRoomLevel2 = 3, kRoomLevel3 = 4, kRoomLevel5 = 6;

// A save file's bytes: the leading layout byte, the room, the seed count in
// the layout's width, the win flag, the JSON text and its zero, the
// plant-anywhere flag.
std::string SaveBytes(int layout, int room, uint32_t seeds, int win, const std::string& json, int anywhere) {
  std::string b;
  b += static_cast<char>(layout);
  b += static_cast<char>(room);
  if (layout == 1) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((seeds >> (8 * i)) & 0xFF);
  } else {
    b += static_cast<char>(seeds & 0xFF);
  }
  b += static_cast<char>(win);
  b += json;
  b += '\0';
  b += static_cast<char>(anywhere);
  return b;
}

// { "ROOT": [ first, "00.00" x 29 ] }
std::string ClockJson(const std::string& first) {
  std::string json = "{ \"ROOT\": [ \"" + first + "\"";
  for (int i = 1; i < 30; ++i) json += ", \"00.00\"";
  return json + " ] }";
}

int LiveMaps() {
  int n = 0;
  for (int32_t i = 0; i < g_DSMaps.count; ++i) n += g_DSMaps.Get(i) != nullptr ? 1 : 0;
  return n;
}

class FennetLevels : public FennetGame {
 protected:
  // Runs a compiled script of the game with the controller as self.
  template <game::ScriptFunction F>
  void Script() {
    CInstance* controller = First(0);
    game::Temp r, folder, file("FennSave.sav");
    fennet::SaveFolder(controller, &folder);
    std::array<RValue*, 2> args{folder.get(), file.get()};
    game::ScriptEntry<F>(controller, controller, r.get(), 2, args.data());
  }
  // The texts of the menu, bottom item first.
  static std::vector<std::string> MenuTexts(CInstance* menu) {
    std::vector<std::string> texts;
    const int n = static_cast<int>(RValue_ToReal(game::Slot(menu, fennet::kMenuItems)));
    for (int i = 0; i < n; ++i) {
      game::Temp item;
      Array_GetElement(item.get(), game::Slot(menu, fennet::kMenu), i);
      texts.push_back(RValue_StringText(item.get()));
    }
    return texts;
  }
  // Skips the intro with a key held for one step.
  void SkipIntro() {
    Steps(1);
    Input_SimulateKeyDown(fennet::kVkQ);
    Steps(1);
    Input_SimulateKeyUp(fennet::kVkQ);
    Steps(1);
  }
  void Press(int key, int steps = 1) {
    Input_SimulateKeyDown(key);
    Steps(1);
    Input_SimulateKeyUp(key);
    Steps(steps - 1);
  }
};

// An ant walks, turns at a wall, flips every step in the air, and at an edge
// with a wall right behind it turns twice and keeps its direction.
TEST_F(FennetLevels, AntsTurnAtWallsAndEdges) {
  struct Case {
    const char* what;
    double x, y, hsp;
    double wallX;  // a wall placed for the case, or 0
    std::vector<double> xs, hsps;
  } cases[] = {
      {"walking", 248, 264, -1, 0, {247, 246, 245}, {-1, -1, -1}},
      {"in the air", 248, 200, -1, 0, {249, 248, 249}, {1, -1, 1}},
      {"at a wall", 279, 264, 1, 0, {280, 279, 278}, {1, -1, -1}},
      {"edge with a wall behind", 201, 264, -1, 209, {200, 201, 200}, {-1, 1, -1}},
  };
  for (const Case& c : cases) {
    EnterRoom(kRoomLevel2);
    RemoveAll(fennet::kObjPlayer);
    CInstance* ant = First(fennet::kObjAnt);
    ASSERT_NE(nullptr, ant) << c.what;
    if (c.wallX != 0) {
      ASSERT_NE(nullptr, Create(c.wallX, 256, fennet::kObjWall));
    }
    MoveTo(ant, c.x, c.y);
    game::Store(game::Slot(ant, fennet::kHsp), game::Number(c.hsp));
    std::vector<double> xs, hsps;
    for (size_t i = 0; i < c.xs.size(); ++i) {
      Steps(1);
      xs.push_back(X(ant));
      hsps.push_back(Own(ant, fennet::kHsp));
      EXPECT_EQ(-hsps.back(), BuiltinReal(ant, fennet::bv::image_xscale)) << c.what;
    }
    EXPECT_EQ(c.xs, xs) << c.what;
    EXPECT_EQ(c.hsps, hsps) << c.what;
  }
}

// The pepper's first projectile 72 steps after it appears, then one every 270
// steps; each flies left at 2 pixels a step and never moves vertically.
TEST_F(FennetLevels, PepperFiresAtItsPeriodAndProjectilesFlyLeft) {
  EnterRoom(kRoomLevel3);
  RemoveAll(fennet::kObjPlayer);
  RemoveAll(fennet::kObjLocus);
  CInstance* pepper = First(fennet::kObjPepper);
  ASSERT_NE(nullptr, pepper);
  std::vector<int> shots;
  int seen = 0;
  std::vector<double> xs;
  for (int step = 1; step <= 345; ++step) {
    Steps(1);
    const int n = Count(fennet::kObjProjectile);
    if (n > seen) shots.push_back(step);
    seen = n;
    if (step >= 72 && step < 76) {
      CInstance* shot = First(fennet::kObjProjectile);
      ASSERT_NE(nullptr, shot);
      xs.push_back(X(shot));
      EXPECT_EQ(Y(pepper), Y(shot));
      EXPECT_EQ(-2, Own(shot, fennet::kHsp));
      EXPECT_EQ(0, Own(shot, fennet::kVsp));
    }
  }
  EXPECT_EQ((std::vector<int>{72, 342}), shots);
  // Created by the alarm, the projectile takes its first step in the same frame.
  const double x0 = X(pepper);
  EXPECT_EQ((std::vector<double>{x0 - 2, x0 - 4, x0 - 6, x0 - 8}), xs);
}

// A projectile moves, then dies when it overlaps a wall or a vine.
TEST_F(FennetLevels, ProjectilesDieInWallsAndVines) {
  struct Case {
    const char* what;
    double x;
    double vineX;  // a vine placed for the case, or 0
    int stepsAlive;
  } cases[] = {
      {"created inside a wall", 8, 0, 0},
      {"flying into a wall", 23, 0, 1},
      {"flying into a vine", 222, 200, 1},
  };
  for (const Case& c : cases) {
    EnterRoom(kRoomLevel3);
    for (int object : {fennet::kObjPlayer, fennet::kObjLocus, fennet::kObjPepper}) RemoveAll(object);
    if (c.vineX != 0) {
      ASSERT_NE(nullptr, Create(c.vineX, 256, fennet::kObjVine));
    }
    CInstance* shot = Create(c.x, 264, fennet::kObjProjectile);
    ASSERT_NE(nullptr, shot);
    game::Store(game::Slot(shot, fennet::kHsp), game::Number(-2));
    for (int step = 0; step < c.stepsAlive; ++step) {
      Steps(1);
      ASSERT_EQ(1, Count(fennet::kObjProjectile)) << c.what << " step " << step;
      EXPECT_EQ(c.x - 2 * (step + 1), X(shot)) << c.what;
    }
    Steps(1);
    EXPECT_EQ(0, Count(fennet::kObjProjectile)) << c.what;
  }
}

// A sprout grows nine vine segments, 16 pixels apart, the first 42 steps after
// planting and then one every 72 steps, and ends with its grown sprite.
TEST_F(FennetLevels, SproutsGrowNineSegmentsAtTheirTimesAndPlaces) {
  EnterLevel1();
  CInstance* sprout = Create(100, 200, fennet::kObjSprout);
  ASSERT_NE(nullptr, sprout);
  struct Segment {
    int step;
    double x, y;
    bool operator==(const Segment&) const = default;
  };
  std::vector<Segment> grown, expected;
  std::set<CInstance*> known;
  for (int k = 0; k < 9; ++k) expected.push_back({42 + 72 * k, 100, 200.0 - 16 * k});
  int seen = 0;
  for (int step = 1; step <= 42 + 72 * 9; ++step) {
    Steps(1);
    if (Count(fennet::kObjVine) == seen) continue;
    seen = Count(fennet::kObjVine);
    CInstance *self = nullptr, *other = nullptr;
    for (game::With with(&self, &other, fennet::kObjVine); with.Next();)
      if (known.insert(self).second) grown.push_back({step, X(self), Y(self)});
  }
  ASSERT_EQ(expected.size(), grown.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k].step, grown[k].step) << k;
    EXPECT_EQ(expected[k].x, grown[k].x) << k;
    EXPECT_EQ(expected[k].y, grown[k].y) << k;
  }
  EXPECT_EQ(fennet::kSprSproutGrown, BuiltinReal(sprout, fennet::bv::sprite_index));
  EXPECT_EQ(200 - 144, Y(sprout));
}

// The mega seed: taken once (10 seeds, planting anywhere), then invisible, and
// its message drawn in every frame from then on although the runner draws
// nothing of invisible instances.
TEST_F(FennetLevels, MegaSeedIsTakenOnceAndItsMessageStays) {
  EnterRoom(kRoomLevel3);
  for (int object : {fennet::kObjLocus, fennet::kObjPepper}) RemoveAll(object);
  CInstance* seed = First(fennet::kObjMegaSeed);
  CInstance* player = First(fennet::kObjPlayer);
  ASSERT_NE(nullptr, seed);
  ASSERT_NE(nullptr, player);
  // Glyph quads of the dark text colour in the middle of the GUI's upper part:
  // the message's lines, not the heads-up display at the left.
  auto messageVertices = [] {
    DrawRecorder recorder;
    Frame_Tick();
    int n = 0;
    for (const RecordedBatch& b : recorder.Take())
      for (const VertexTC& v : b.tc)
        if ((v.colour & 0xFFFFFF) == 0x211807 && v.x > 60 && v.x < 200 && v.y > 15 && v.y < 50) ++n;
    return n;
  };
  EXPECT_EQ(0, messageVertices());
  MoveTo(player, X(seed), Y(seed));
  Steps(1);
  EXPECT_EQ(10, Global(fennet::kSeeds));
  EXPECT_EQ(1, Global(fennet::kPlaceanywhere));
  EXPECT_EQ(0, BuiltinReal(seed, fennet::bv::visible));
  for (int frame = 0; frame < 3; ++frame) EXPECT_GT(messageVertices(), 100) << frame;
  Steps(5);  // still touching: nothing more
  EXPECT_EQ(10, Global(fennet::kSeeds));
}

// The locus walks on while no player exists; within 128 pixels of the player it
// turns towards it; it dies on a vine.
TEST_F(FennetLevels, LocusFollowsThePlayerAndWalksOnWithoutOne) {
  EnterRoom(kRoomLevel3);
  CInstance* locus = First(fennet::kObjLocus);
  CInstance* player = First(fennet::kObjPlayer);
  ASSERT_NE(nullptr, locus);
  const double x0 = X(locus);
  MoveTo(player, x0 + 100, Y(player));
  Steps(1);
  EXPECT_EQ(1, Own(locus, fennet::kHsp));
  EXPECT_EQ(x0 + 1, X(locus));
  RemoveAll(fennet::kObjPlayer);
  game::Store(game::Slot(locus, fennet::kHsp), game::Number(-1));
  const uint32_t errors = g_ErrorRaisedCount;
  Steps(5);
  EXPECT_EQ(errors, g_ErrorRaisedCount);
  EXPECT_TRUE(g_Running);
  EXPECT_EQ(x0 - 4, X(locus));
  ASSERT_NE(nullptr, Create(X(locus) - 24, Y(locus) - 8, fennet::kObjVine));
  Steps(10);
  EXPECT_EQ(0, Count(fennet::kObjLocus));
}

// The menu: "Resume game" only with a save that resumes (not for a file cut
// short, nor one naming no room of the game); the cursor starts on the top
// item and wraps both ways, each move 6 steps after its key.
TEST_F(FennetLevels, MenuItemsDependOnTheSaveAndTheCursorWraps) {
  const std::string good = SaveBytes(1, 2, 0, 0, ClockJson("00.00"), 0);
  const std::vector<std::string> plain = {"Exit game", "Score", "New game"};
  struct Case {
    const char* what;
    std::optional<std::string> save;  // none: no file
    std::vector<std::string> texts;
  } cases[] = {
      {"no save", std::nullopt, plain},
      {"cut short", good.substr(0, 20), plain},
      {"no room of the game", SaveBytes(1, 200, 0, 0, ClockJson("00.00"), 0), plain},
      {"a good save", good, {"Exit game", "Score", "New game", "Resume game"}},
  };
  SkipIntro();
  EXPECT_EQ(1, Global(fennet::kStarted));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SaveFile());
    if (c.save) WriteBytes(SaveFile(), *c.save);
    testing::internal::CaptureStdout();
    EnterRoom(0);
    testing::internal::GetCapturedStdout();
    CInstance* menu = First(3);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(0, Own(menu, fennet::kCutscene));  // the intro only once a run
    ASSERT_EQ(c.texts, MenuTexts(menu));
    const double top = c.texts.size() - 1;
    EXPECT_EQ(top, Own(menu, fennet::kMenuCursor));
    Press(fennet::kVkW, 6);
    EXPECT_EQ(top, Own(menu, fennet::kMenuCursor));  // not yet
    Steps(1);
    EXPECT_EQ(0, Own(menu, fennet::kMenuCursor));  // from the top to "Exit game"
    Press(fennet::kVkS, 7);
    EXPECT_EQ(top, Own(menu, fennet::kMenuCursor));  // and back to the top
    Press(fennet::kVkS, 7);
    EXPECT_EQ(top - 1, Own(menu, fennet::kMenuCursor));
  }
}

// "New game" deletes the save, clears the seeds and starts the first level.
TEST_F(FennetLevels, NewGameStartsTheFirstLevelAfresh) {
  SkipIntro();
  WriteBytes(SaveFile(), SaveBytes(1, 5, 40, 0, ClockJson("00.00"), 1));
  EnterRoom(1);
  EnterRoom(0);
  // Back in the title room, which placed them: the persistent controller and
  // transitions once each.
  EXPECT_EQ(1, Count(0));
  EXPECT_EQ(1, Count(fennet::kObjTransitions));
  CInstance* menu = First(3);
  Press(fennet::kVkS, 7);  // down from "Resume game" to "New game"
  ASSERT_EQ(2, Own(menu, fennet::kMenuCursor));
  Press(fennet::kVkE, 25);
  EXPECT_EQ(2, Room());
  EXPECT_EQ(0, Global(fennet::kSeeds));
  EXPECT_EQ(0, Global(fennet::kPlaceanywhere));
  // The player's room start saved the new game again: room 2, no seeds.
  const std::string bytes = Bytes(SaveFile());
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(2, bytes[1]);
  EXPECT_EQ(std::string(4, '\0'), bytes.substr(2, 4));
}

// Meeting the friend from the left and pressing E: 999 seeds kept whole in the
// save, the won flag, and back to the title, whose win picture now shows.
TEST_F(FennetLevels, WinningSavesAllSeedsAndReturnsToTheTitle) {
  EnterRoom(kRoomLevel5);
  for (int object : {fennet::kObjAnt, fennet::kObjPepper}) RemoveAll(object);
  CInstance* friendly = First(fennet::kObjWin);
  CInstance* player = First(fennet::kObjPlayer);
  ASSERT_NE(nullptr, friendly);
  MoveTo(player, X(friendly) - 16, Y(friendly));
  Hold(fennet::kVkE);
  Steps(1);
  EXPECT_EQ(999, Global(fennet::kSeeds));
  EXPECT_EQ(1, Global(fennet::kWin));
  const std::string bytes = Bytes(SaveFile());
  const std::string json(bytes.c_str() + 7);
  EXPECT_EQ(json.size() + 9, bytes.size());
  EXPECT_EQ(SaveBytes(1, kRoomLevel5, 999, 1, json, 0), bytes);
  EXPECT_EQ(ClockJson(ClockEntry(0)), json);
  Release(fennet::kVkE);
  Steps(25);
  EXPECT_EQ(0, Room());
  EXPECT_EQ(1, Count(0));
  EXPECT_EQ(1, BuiltinReal(First(6), fennet::bv::visible));  // the win picture

  // Both loaders read the 999 seeds back.
  game::Store(game::GlobalSlot(fennet::kSeeds), game::Number(0));
  Script<fennet::tsl_Script_savegame_file_load_special>();
  EXPECT_EQ(999, Global(fennet::kSeeds));
  game::Store(game::GlobalSlot(fennet::kSeeds), game::Number(0));
  game::Store(game::GlobalSlot(fennet::kWin), game::Number(0));
  Script<fennet::tsl_Script_savegame_file_load>();
  Steps(1);
  EXPECT_EQ(kRoomLevel5, Room());  // straight there, no transition
  EXPECT_EQ(999, Global(fennet::kSeeds));
  EXPECT_EQ(1, Global(fennet::kWin));
}

// Files of the older layout (a one-byte seed count, leading byte 0) still load.
TEST_F(FennetLevels, OlderLayoutStillLoads) {
  WriteBytes(SaveFile(), SaveBytes(0, 5, 231, 1, ClockJson("01.02"), 1));
  Script<fennet::tsl_Script_savegame_file_load_special>();
  EXPECT_EQ(231, Global(fennet::kSeeds));
  EXPECT_EQ("01.02", ClockEntry(0));
  EXPECT_EQ(0, Global(fennet::kWin));  // the special load takes no flags
  Script<fennet::tsl_Script_savegame_file_load>();
  Steps(1);
  EXPECT_EQ(5, Room());
  EXPECT_EQ(1, Global(fennet::kWin));
  EXPECT_EQ(1, Global(fennet::kPlaceanywhere));
}

// Writing twice gives the same file and leaves no save map behind; the game's
// clock list lives on.
TEST_F(FennetLevels, SavingTwiceGivesTheSameFileAndLeaksNoMap) {
  EnterLevel1();
  const std::string first = Bytes(SaveFile());
  const int maps = LiveMaps();
  Script<fennet::tsl_Script_savegame_file_write>();
  Script<fennet::tsl_Script_savegame_file_write>();
  EXPECT_EQ(first, Bytes(SaveFile()));
  EXPECT_EQ(maps, LiveMaps());
  EXPECT_TRUE(DS_Exists(RValue_ToInt32(game::GlobalSlot(fennet::kTime)), DS_TYPE_LIST));
  Steps(60);
  EXPECT_EQ("00.01", ClockEntry(0));
}

// A save that cannot be written leaves the last one whole: the new file goes
// to the disk beside the old one and replaces it only once it is all there.
// A file-size limit of a few bytes (its signal ignored) stands in for a full
// disk.
TEST_F(FennetLevels, ASaveThatCannotBeWrittenLeavesTheLastOne) {
  EnterLevel1();
  const std::string before = Bytes(SaveFile());
  ASSERT_GT(before.size(), 8u);
  game::Store(game::GlobalSlot(fennet::kSeeds), game::Number(42));
  rlimit old{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  rlimit tiny = old;
  tiny.rlim_cur = 4;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &tiny));
  Script<fennet::tsl_Script_savegame_file_write>();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(before, Bytes(SaveFile()));
  // With room on the disk again the next save is written.
  Script<fennet::tsl_Script_savegame_file_write>();
  EXPECT_NE(before, Bytes(SaveFile()));
}

// An unreadable or short save counts as no save: a console line, the game runs
// on, nothing is taken from it, and "Resume game" starts the first level.
TEST_F(FennetLevels, UnreadableOrShortSavesCountAsNoSave) {
  const std::string good = SaveBytes(1, 5, 77, 1, ClockJson("03.04"), 1);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"three bytes", good.substr(0, 3)},
      {"cut in the text", good.substr(0, 20)},
      {"without its last byte", good.substr(0, good.size() - 1)},
      {"older layout cut short", SaveBytes(0, 5, 7, 0, "", 0).substr(0, 5)},
      {"text without clock list", SaveBytes(1, 5, 77, 0, "{ \"LEAF\": 1 }", 0)},
  };
  for (const Case& c : cases) {
    WriteBytes(SaveFile(), c.bytes);
    game::Store(game::GlobalSlot(fennet::kSeeds), game::Number(5));
    const uint32_t errors = g_ErrorRaisedCount;
    testing::internal::CaptureStdout();
    Script<fennet::tsl_Script_savegame_file_load_special>();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("no saved game")) << c.what << ": " << out;
    EXPECT_EQ(5, Global(fennet::kSeeds)) << c.what;
    EXPECT_EQ("00.00", ClockEntry(0)) << c.what;
    EXPECT_EQ(errors, g_ErrorRaisedCount) << c.what;
    EXPECT_TRUE(g_Running) << c.what;
  }
  // The full load of a broken file starts the first level and takes nothing.
  WriteBytes(SaveFile(), good.substr(0, 20));
  testing::internal::CaptureStdout();
  Script<fennet::tsl_Script_savegame_file_load>();
  Steps(25);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(2, Room());
  EXPECT_EQ(5, Global(fennet::kSeeds));
  EXPECT_EQ(0, Global(fennet::kWin));
}

}  // namespace
