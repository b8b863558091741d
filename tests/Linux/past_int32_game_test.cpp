// The runner started on tool-made games that pass numbers past the int32
// range to the built-ins of every family, as a game's arithmetic can: an id
// or handle past the range names nothing (the built-in's own answer for a
// missing resource, and resource 0 as it was), a count or time past it is the
// largest. Arguments that are patterns of bits keep their low 32 bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class PastInt32GameTest : public runnerprocess::RunnerProcessTest {
 protected:
  // The first room's creation code of the fixture game, headless; the
  // external-function tests' library beside it in the bundle.
  RunResult RunGame(const std::string& name) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name + ".unx").c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    std::filesystem::copy_file(ZQ_XT_LIBRARY, folder_ / "assets" / "libxt.so",
                               std::filesystem::copy_options::overwrite_existing);
    return Run({"-headless", "-noerrors"});
  }
};

struct Case {
  const char* game;
  std::vector<std::string> lines;  // in order, each ending its line
};

// One game per family. What each printed before, for the number past the
// range, is what resource 0 (or the low 32 bits) gave.
const Case kFamilies[] = {
    // ds_map_destroy(2^32) destroyed map 0; list, stack, queue and priority
    // 0 took the calls; ds_map_replace_list stored list 2^32 as list 0.
    {"past_int32_structures",
     {"map 0 1", "list 0 size 1", "stack 0 size 0", "queue 0 size 0", "priority 0 size 0",
      "Invalid list index for value", "entry stored 0"}},
    // Sprite 0 moved and deleted, a point added to path 0 and path 0 deleted,
    // timeline 0 given a moment and deleted, font 0 deleted, object 0 hidden,
    // room 0's name; a last character of 2^32 + 5 was 5.
    {"past_int32_resources",
     {"sprite 0 xoffset 0", "sprite 0 exists 1", "path 0 points 0", "path 0 exists 1", "timeline 0 moments 0",
      "timeline 0 exists 1", "font 0 exists 1", "object 0 visible 1", "room name <undefined>", "last character 255"}},
    // Buffer 0 deleted, buffer 1 overwritten with a saved game (2^32 + 1),
    // buffer 0 resized.
    {"past_int32_buffers", {"buffer 0 exists 1", "buffer 1 size 8", "Illegal Buffer Index 2147483647"}},
    // Particles made in system 0; emitter, type and system 0 destroyed;
    // particle 1's data read (2^32 + 1) and particle 0's flags set; a
    // maximum count of 1; group 0 deleted.
    {"past_int32_particles",
     {"system 0 particles 0", "emitter 0 exists 1", "type 0 exists 1", "system 0 exists 1", "particle data 0",
      "particle 0 flags 0", "max count 2147483647", "group 0 particles 1"}},
    // The instance found, counted, given x = 99; an instance of object 0
    // made; all - 2^32 read as all and destroyed every instance.
    {"past_int32_instances",
     {"exists 0", "number 0", "x 5", "Creating instance for non-existing object: 2147483647", "instances 1",
      "left 1"}},
    // The open files written into and closed through slot + 2^32, so that
    // the game's own later writes were lost.
    {"past_int32_file_slots", {"text kept", "position 0", "bytes 1", "byte 9"}},
    // A datagram sent on socket s + 2^32 and socket s destroyed; pad 0's
    // answers and settings; key A remapped; key 1 deleted.
    {"past_int32_devices",
     {"sent on s + 2^32 -1", "sent on s 13", "guid device index out of range", "threshold 0.50", "deadzone 0",
      "key 65 maps to 65", "Illegal virtual key handle", "key 1 kept"}},
    // Sound 0 and the voice and emitter acted on through id + 2^32.
    {"past_int32_audio",
     {"exists 0", "name <undefined>", "playing 0", "voice gain 1", "voice playing 1", "emitter gain 1",
      "emitter exists 1"}},
    // Bindings 0 and 1 ran through 2^32 and 2^32 + 1, 2^32 - 1 answered as
    // the negative id -1 does; a count of 2^32 + 1 bound a function.
    {"past_int32_external",
     {"calls 1", "through 2^32 0", "through 2^32 + 1 0", "through 2^32 - 1 0",
      "Wrong number of arguments to external_define()"}},
    // A type of 2^32 was the number type 0.
    {"past_int32_external_types", {"DLL functions with more than 4 arguments cannot have string arguments"}},
    // An alarm of 3e9 steps was off (-1294967296), one of 2^32 + 1 fired on
    // the next step; parameter 2^32 + 1 was parameter 1.
    {"past_int32_numbers", {"alarm 0 2147483647", "alarm 2 2147483647", "parameter []"}},
};

TEST_F(PastInt32GameTest, NumbersPastTheRangeNameNothingInEveryFamily) {
  for (const Case& c : kFamilies) {
    RunResult r = RunGame(c.game);
    std::vector<std::string> lines;
    for (const std::string& line : c.lines) lines.push_back(line + "\n");
    EXPECT_TRUE(outputcheck::InOrder(r.output, lines)) << c.game << "\n" << r.output;
  }
}

// Patterns of bits past the int32 range keep their low 32 bits, where the
// integer reader would give the end of the range: typed buffer writes (a
// 0xFFFFFFFF written as s32 was 2147483647, 2^32 + 5 as u8 255), a byte
// written to a file, a listener mask, a GPU state map's fog colour given back
// to gpu_set_state, colours, a tile data word and bytes of a text.
TEST_F(PastInt32GameTest, BitPatternsKeepTheirLowBits) {
  RunResult r = RunGame("bit_patterns_kept");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"s32 -1\n", "u8 5\n", "s16 3\n", "byte 9\n", "mask -1\n",
                                              "fog { { 1,4281541137,0,100 },  }\n", "colour 65280\n",
                                              "tile index 5\n", "ambient 4281541137\n", "ansi A\n",
                                              "set byte Bbc\n"}))
      << r.output;
}

}  // namespace
