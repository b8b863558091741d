// The runner started on a tool-made game whose global-initialisation bytecode
// calls the misc built-ins: their output reaches the release console in order.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class MiscBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(MiscBuiltinsTest, GlobalInitPrintsThroughTheMiscFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/misc_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      "\nhello from the game\n", "\n12\n", "\n0.50\n", "\n33333.33\n", "\n-1\n", "\nTotal memory used = ",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found;
  }
}

// A game kept from the external libraries, by "-steam", by its header's
// restricted-library bit or by being started from another game, has no
// external_call to link, and its load stops there.
TEST_F(MiscBuiltinsTest, RestrictedGamesHaveNoExternalLibraryBuiltins) {
  const std::string misc = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/misc_builtins.unx").c_str());
  ASSERT_FALSE(misc.empty());
  std::string restricted = misc;
  const size_t gen8 = restricted.find("GEN8");
  ASSERT_NE(std::string::npos, gen8);
  restricted[gen8 + 8 + 68 + 1] = static_cast<char>(restricted[gen8 + 8 + 68 + 1] | 0x10);  // info flag 0x1000
  struct Case {
    const char* what;
    const std::string& game;
    std::vector<std::string> arguments;
  } cases[] = {
      {"-steam", misc, {"-headless", "-steam"}},
      {"the header", restricted, {"-headless"}},
  };
  for (const Case& c : cases) {
    WriteGame("game.unx", c.game);
    std::vector<std::string> arguments = {"-noerrors"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunResult r = Run(arguments, true, 0);
    EXPECT_NE(std::string::npos, r.output.find("Unable to find function external_call\n")) << c.what << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("hello from the game")) << c.what << r.output;
  }
  // The same game started by zqk_player_run from another.
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/player_run_launch.unx").c_str()));
  WriteGame("misc.unx", misc);
  RunResult r = Run({"-noerrors"}, true, 0);  // "-headless" would end before the launch
  size_t launched = r.output.find("Launching game from zqk_player_run..\n");
  ASSERT_NE(std::string::npos, launched) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Unable to find function external_call\n", launched)) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("hello from the game")) << r.output;
}

// A game changed to with zqk_player_run has the built-ins and pad mappings it
// has started alone: a game of the older data format cannot call
// texture_is_ready, a built-in of the newer format its launcher had (it
// could), and the mapping database is the one a start makes, without the
// launcher's own mapping or a second copy of every line (it held both).
TEST_F(MiscBuiltinsTest, AGameChangedToHasTheTablesOfItsOwnStart) {
  auto fixture = [](const char* name) { return ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str()); };
  WriteGame("game.unx", fixture("player_run_old_layout.unx"));
  RunResult alone = Run({"-noerrors"}, true, 0);
  EXPECT_NE(std::string::npos, alone.output.find("Unable to find function texture_is_ready\n")) << alone.output;

  WriteGame("game.unx", fixture("player_run_names.unx"));
  WriteGame("b.unx", fixture("player_run_old_layout.unx"));
  RunResult changed = Run({"-noerrors"}, true, 0);
  size_t launched = changed.output.find("Launching game from zqk_player_run..\n");
  ASSERT_NE(std::string::npos, launched) << changed.output;
  EXPECT_NE(std::string::npos, changed.output.find("Unable to find function texture_is_ready\n", launched))
      << changed.output;
  EXPECT_EQ(std::string::npos, changed.output.find("texture_is_ready=")) << changed.output;

  WriteGame("b.unx", fixture("player_run_mappings.unx"));
  RunResult mapped = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, mapped.status) << mapped.output;
  const auto number = [&mapped](const std::string& label) {
    size_t at = mapped.output.find("\n" + label + "=");
    return at == std::string::npos ? std::string("missing")
                                   : mapped.output.substr(at + label.size() + 2,
                                                          mapped.output.find('\n', at + 1) - at - label.size() - 2);
  };
  ASSERT_NE("missing", number("launcher mappings")) << mapped.output;
  EXPECT_NE(number("launcher mappings"), number("launcher added")) << mapped.output;
  EXPECT_EQ(number("launcher mappings"), number("launched mappings")) << mapped.output;
}

// The resource counts are those that each owning subsystem reports for the
// running game.
TEST_F(MiscBuiltinsTest, ResourceCountsAreTheLiveCounts) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/resource_counts.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  const char* expected[] = {"Resource Counts\n", "MP Grids: 1\n", "Instances: 1\n", "Sprites: 1\n",
                            "Surfaces: 1\n", "Paths: 1\n", "Buffers: 1\n", "Fonts: 0\n",
                            "Rooms: 2\n", "Timelines: 1\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found;
  }
}

TEST_F(MiscBuiltinsTest, EventBuiltinsReachTheObjectsEvents) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/event_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // event_user(16) runs Other 26; event_inherited without a parent does nothing.
  const char* expected[] = {"\nchild user 0\n", "\nparent user 0\n", "\nchild user 16\n",
                            "\nparent user 0\n", "\nlone done\n",    "\nroom code\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("parent user 0", r.output.find("lone done") + 1));
}

TEST_F(MiscBuiltinsTest, FileBuiltinsWriteReadAndKeepAFileLeftOpen) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/file_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The CSV file has CR LF line ends (as text files are written) and a blank
  // line: it loads as three rows (the blank one included; the CR LF that ends
  // the last line adds none), and its third row holds c.
  const char* expected[] = {"\nhello file\n", "\n1\n", "\na.png\n", "\n3\n", "\nc\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  // The file the game never closed reached the save area when the run ended.
  std::string left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    if (entry.path().filename() == "left.txt") left = ReadFile(entry.path().c_str());
  EXPECT_EQ("left open", left) << r.output;
}

// An archive's entries are written in archive order: the file d is kept and
// the entry d/x.txt after it, which needs d as a folder, fails. A copy makes
// the destination's folders before it reads its source, so a copy of a
// missing file still leaves them.
TEST_F(MiscBuiltinsTest, UnzipWritesInArchiveOrderAndACopyMakesItsFoldersFirst) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/file_order.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  int error = 0;
  zip_t* archive = zip_open((folder_ / "assets" / "pack.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, archive);
  const std::pair<const char*, const char*> entries[] = {{"d", "the file d"}, {"d/x.txt", "inside d"}};
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes, strlen(bytes), 0);
    ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(0, zip_close(archive));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"UNZIP: Failed to write compressed file entry :o", "2\n1\n0\n",
                                              "Unable to open source file missing.dat", "\n-1\n1\n"}))
      << r.output;
  std::string kept;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    if (entry.path().filename() == "d" && entry.is_regular_file()) kept = ReadFile(entry.path().c_str());
  EXPECT_EQ("the file d", kept) << r.output;
}

TEST_F(MiscBuiltinsTest, RoomCreationCodeReachesTheLayerFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/layer_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // Layer 50 by name in either case, a cell set and read back, a named new
  // layer, the mirror bit over index 5, a tile id that names nothing, eight
  // UVs from the background family's handler (which, in this data layout,
  // reads index 0 as a sprite) and the tile set's name.
  const char* expected[] = {"\n50\n",        "\n50\n", "\n2\n", "\nmade\n",
                            "\n268435461\n", "\n0\n",  "\n8\n", "\nbSet\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
}

// A wrong call is reported as its family reports it: the tile region members
// name themselves without quotes, and a particle's data bound for a buffer
// that does not exist is refused with the buffer report whether or not there
// is such a particle.
TEST_F(MiscBuiltinsTest, WrongCallsAreReportedAsTheirFamiliesReportThem) {
  RunResult r = RunFixture("reports_wrong_calls.unx", {"-headless", "-noerrors"});
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"layer_tile_region() - wrong number of arguments",
                                              "layer_tile_get_region() - wrong number of arguments",
                                              "Illegal Buffer Index", "Illegal Buffer Index", "\ndone\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("\"layer_tile")) << r.output;
}

TEST_F(MiscBuiltinsTest, GraphicBuiltinsAnswerTheRoomCode) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/graphic_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // White for a newer game; red; the hue of green; grey 128 (ties to even);
  // alpha clamped to 1; add while pushed, normal again after the pop, the
  // extra pop leaving it; alignment 5 stored as 0; font 9999 as the default.
  const char* expected[] = {"\n16777215\n", "\n255\n", "\n85\n", "\n8421504\n", "\n1\n",
                            "\n1\n",        "\n0\n",   "\n0\n",  "\n-1\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_NE(std::string::npos, r.output.find("Attempting to drop below bottom of GPU state stack")) << r.output;
}

TEST_F(MiscBuiltinsTest, RoomCodePrintsTheGameFamilysAnswers) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/game_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // point_in_rectangle with corners reversed, a rectangle in a circle, grid
  // 0, no path past the blocked cell, a path once it is cleared, the wall
  // found, then gone in the same step, and no room after the last.
  EXPECT_NE(std::string::npos, r.output.find("\n0\n1\n0\n0\n1\n1\n0\n-1\ndone\n")) << r.output;
}

TEST_F(MiscBuiltinsTest, RoomCodeMakesAndDestroysInstances) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/instance_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The room's own instance; one made and destroyed (Destroy, then Clean Up,
  // each once, though both events destroy it again); one destroyed without
  // its Destroy event; no
  // such object; the room's instance destroyed by position, so none is left;
  // a layer id that names nothing; one made on the layer by name.
  const char* expected[] = {"\ncreate\n",
                            "\ncreate\ndestroy\ncleanup\n",
                            "\ncreate\ncleanup\n",
                            "\n-1\n",
                            "\ndestroy\ncleanup\n0\n",
                            "\nSpecified layer does not exist\n-4\n",
                            "\ncreate\ndestroy\ncleanup\ndone\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_NE(std::string::npos, r.output.find("Creating instance for non-existing object: 99")) << r.output;
}

TEST_F(MiscBuiltinsTest, CreateCodeAsksTheCollisionBuiltins) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/collision_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The wall 15 pixels on, free 30 pixels on, one wall, nothing far away,
  // the point ahead empty, then covered once the actor moved to contact, and
  // no other actor on its row; then the room's code.
  EXPECT_NE(std::string::npos, r.output.find("\n1\n1\n1\n-4\n1\n0\n-4\ndone\n")) << r.output;
}

// The GUI size is the window's until it is set, then the size set; no shader
// has been set, so none is in use.
TEST_F(MiscBuiltinsTest, RoomCodeSetsAndReadsTheGuiSize) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/gui_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  // Before the set: the window's width (a positive number); the set returns 0.
  size_t at = r.output.find("\n0\n256\n144\n-1\ndone\n");
  ASSERT_NE(std::string::npos, at) << r.output;
  size_t before = r.output.rfind('\n', at - 1);
  ASSERT_NE(std::string::npos, before);
  EXPECT_GT(std::stoi(r.output.substr(before + 1, at - before - 1)), 0) << r.output;
}

TEST_F(MiscBuiltinsTest, RoomCreationCodeReachesTheAudioFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/audio_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // Two buffer sounds over 48000 bytes of 16-bit samples at 48000 Hz (mono
  // half a second, stereo a quarter), a refused data type, a queue with one
  // buffer on its voice, frees that work once, a sync group, and a recorder
  // that was never started.
  const char* expected[] = {"\n100000\n",
                            "\n0.50\n",
                            "\n100001\n",
                            "\n0.25\n",
                            "ERROR!!! :: audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)\n",
                            "\n-1\n",
                            "\n200000\n",
                            "\n400001\n",
                            "\n1\n",
                            "\n0\n",
                            "\n1\n",
                            "\n0\n",
                            "\n0\n",
                            "audio_stop_recording : recorder 0 is not currently recording\n",
                            "\n-1\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

TEST_F(MiscBuiltinsTest, RoomCreationCodeReachesTheLegacySoundLayer) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/sound_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The game's options leave the audio engine off: the tone exists, is named,
  // the music record is kind 1 and found by name, the tone plays and stops,
  // a sound that does not exist is reported once and is not playing, the CD
  // answers, and the deleted tone is gone.
  const char* expected[] = {"\n1\nsndTone\n1\n1\n1\n0\n",
                            "Sound does not exist.\n",
                            "called from - sound_play\n",
                            "\n0\n1\n0\n1\n0\ndone\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("Sound does not exist.", at)) << r.output;
}

// A gain, pitch or volume that is not a number was stored while the mixer
// refused it: the game read NaN back while the old value was heard, and the
// refusal was blamed on the next play or frame. Now each is refused with a
// message (naming the value as the C library prints a NaN), the old value
// stays and no mixer error follows. So are a pad's settings.
TEST_F(MiscBuiltinsTest, SettingsThatAreNotANumberAreRefused) {
  struct Case {
    const char* game;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {"audio_nan_settings.unx",
       {"audio_master_gain : gain ", "\nmaster 0.50\n", "audio_master_gain : gain ", "\nmaster 0.50\n",
        "audio_sound_pitch : pitch ", "\nsound pitch 1\n", "\nemitter pitch 1\n", "audio_sound_pitch : pitch ",
        "\nvoice pitch 1\n", "\nplaying 1\n", "\ndone\n"}},
      {"sound_nan_volumes.unx",
       {"sound_volume : volume ", "sound_fade : volume ", "sound_global_volume : volume ", "\nplaying 1\n",
        "\ndone\n"}},
      // A pad's button threshold and dead zone (a NaN threshold left every
      // button of the pad up, silently).
      {"gamepad_nan_settings.unx",
       {"Button threshold is outside the accepted range", "Axis dead zone is outside the accepted range",
        "\nthreshold=0.50 deadzone=0\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str()));
    RunResult r = Run({"-headless", "-noerrors"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    size_t at = 0;
    for (const char* line : c.expected) {
      const size_t found = r.output.find(line, at);
      ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
      at = found + 1;
    }
    for (const char* error : {"Error prior to playing", "Error setting", "OpenAL error", "AL Error"})
      EXPECT_EQ(std::string::npos, r.output.find(error)) << r.output;
  }
}

TEST_F(MiscBuiltinsTest, RoomCreationCodeMakesParticleSystemsAndCountsParticles) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/particle_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // System 0 with 25 particles, 30 after a burst of 5 and a step, system 1
  // on layer 60 ("Effects"), no system on a layer the room lacks, a large
  // firework's 250 particles in the effect system above (3, after the one
  // below), and no type -1.
  const char* expected[] = {"\n0\n", "\n25\n", "\n30\n", "\n1\n", "\n60\n", "\n-1\n", "\n250\n", "\n0\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
}

}  // namespace

namespace {

TEST_F(MiscBuiltinsTest, GestureSettingsOfANewerLayoutGame) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/gesture_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // Defaults, a setting stored unchanged (even negative), tap-count mode off.
  const char* expected[] = {"\n0.16\n", "\n0.50\n", "\n0.10\n", "\n-3\n", "\n1\n", "\n0\n", "\n45\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace

namespace {

// The platform services answer the room code as a desktop without those
// services: digests of a text, its wide form and a bundled file (a missing
// one gives an empty line), the GUI width set, no achievements, no console
// user, the phone tile's line, os_type, the region, no pause, no
// advertisement; no achievement cache is left in the save area.
TEST_F(MiscBuiltinsTest, RoomCodeReachesThePlatformServices) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/platform_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  WriteGame("hash.txt", "abc");
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  const char* expected =
      "\n900150983cd24fb0d6963f7d28e17f72\n"
      "ef420abfddbda7b9ee665d85ef62e4a437554003\n"
      "YQ==\n"
      "900150983cd24fb0d6963f7d28e17f72\n"
      "\n"
      "640\n"
      "0\n"
      "0\n"
      "-1\n"
      "Windows Phone functionality not supported on this platform\n"
      "0\n"
      "6\n"
      "us\n"
      "0\n"
      "0\n"
      "done\n";
  EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    EXPECT_NE("playerachievementcache.dat", entry.path().filename()) << entry.path();
}

}  // namespace

namespace {

// The built-ins whose service does nothing on this platform still read the
// arguments the service would take: one of a kind the reader refuses ends
// the game with the reader's error, as it does with the built-ins that use
// theirs; the kinds they take go on in silence.
TEST_F(MiscBuiltinsTest, PassThroughBuiltinsRefuseArgumentsOfTheWrongKind) {
  const std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/platform_readers.unx").c_str());
  ASSERT_FALSE(game.empty());
  const struct {
    const char* name;
    const char* error;  // null: the game goes on
  } cases[] = {
      {"powersave", "os_powersave_enable argument 1 incorrect type (string) expecting a Number (ZQKB)"},
      {"lock", "os_lock_orientation argument 1 incorrect type (string) expecting a Number (ZQKI32)"},
      {"run", "zqk_player_run argument 2 incorrect type (array) expecting a String (ZQKS)"},
      {"rating", "shop_leave_rating argument 4 incorrect type (array) expecting a String (ZQKS)"},
      {"leaderboard", "achievement_load_leaderboard argument 3 incorrect type (string) expecting a Number (ZQKI32)"},
      {"right", nullptr},
  };
  WriteGame("game.unx", game);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("ZQ_READER_CASE", c.name, 1);
    RunResult r = Run({"-headless"});
    unsetenv("ZQ_READER_CASE");
    ASSERT_NE(std::string::npos, r.output.find("calling\n")) << r.output;
    if (c.error == nullptr) {
      EXPECT_EQ(0, r.status) << r.output;
      EXPECT_NE(std::string::npos, r.output.find("continued\n")) << r.output;
      EXPECT_EQ(std::string::npos, r.output.find("incorrect type")) << r.output;
    } else {
      EXPECT_EQ(1, r.status) << r.output;
      EXPECT_NE(std::string::npos, r.output.find(c.error)) << r.output;
      EXPECT_EQ(std::string::npos, r.output.find("continued\n")) << r.output;
      EXPECT_EQ(std::string::npos, r.output.find("Launching game")) << r.output;
    }
  }
}

}  // namespace
