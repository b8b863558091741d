// The runner started on tool-made games whose room creation code calls one
// family of built-ins and prints what they answer: the lines the game prints,
// in order; or, for a call that stops the game, what it reported.
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class BuiltinAnswersTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs the fixture game and returns what it printed: headless (the first
  // room's creation code), or until the game ends itself.
  RunResult RunGame(const char* fixture, bool headless = true) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + fixture).c_str());
    EXPECT_FALSE(game.empty()) << fixture;
    WriteGame("game.unx", game);
    if (!headless) return Run({"-noerrors"}, true, 0);
    return Run({"-headless", "-noerrors"});
  }
  // Whether the machine's memory and swap together reach `bytes`.
  static bool MachineHolds(uint64_t bytes) {
    struct sysinfo info {};
    EXPECT_EQ(0, sysinfo(&info));
    return (static_cast<uint64_t>(info.totalram) + info.totalswap) * info.mem_unit >= bytes;
  }
  // True when the lines appear in the output in this order, each whole.
  static ::testing::AssertionResult Lines(const std::string& output, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      size_t found = output.find("\n" + line + "\n", at);
      if (found == std::string::npos)
        return ::testing::AssertionFailure() << "missing, in order: " << line << "\n" << output;
      at = found + line.size() + 1;
    }
    return ::testing::AssertionSuccess();
  }
};

// A syntax error in the middle of the text names the byte where the reading
// stopped; a text read to its end that is no value is "error parsing input
// data".
TEST_F(BuiltinAnswersTest, JsonParseErrorsNameWhereTheReadingStopped) {
  RunResult r = RunGame("json_parse_errors.unx");
  EXPECT_TRUE(Lines(r.output, {"SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input",
                               "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 5 of input",
                               "SyntaxError: JSON.parse - error parsing input data",
                               "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 6 of input",
                               "parsed all"}));
}

// Values nested 100,000 deep (script objects, maps in maps, arrays in arrays)
// are written down to the depth that JSON.parse reads back, with null in
// place of what lies deeper and a console line that says so; the text of the
// objects parses again. Each container opens with 2 characters and closes
// with 2, a member's name adds 8; 512 containers in all, the map of the
// arrays among them.
TEST_F(BuiltinAnswersTest, ValuesNestedPastTheReadersDepthAreWrittenAsNull) {
  RunResult r = RunGame("json_nested_deep.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"JSON.stringify: values nested more than 512 deep were written as null", "6148",
                               "object", "json_encode: values nested more than 512 deep were written as null",
                               "6148", "2057", "written"}));
}

// ds_maps each holding the next as a map, and ds_lists each holding the
// next marked as a list, 100,000 deep: destroying the outermost destroys them
// all, however deep they go.
TEST_F(BuiltinAnswersTest, DestroyingStructuresNestedDeepDestroysThemAll) {
  RunResult r = RunGame("ds_nested_destroy.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"0", "0", "destroyed"}));
}

// A seek past the 64-bit range stays past the end, as one past 2 GB does: the
// byte written there is refused and the file's first byte stays as it was.
TEST_F(BuiltinAnswersTest, FileBinSeekPastTheRangeStaysPastTheEnd) {
  RunResult r = RunGame("file_bin_seek_far.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"1", "3"}));
  EXPECT_NE(std::string::npos, r.output.find("File write refused")) << r.output;
}

// The walk back from the goal steps to a corner cell only past two free
// cells, as the search does: the path goes over the top, not diagonally past
// the blocked cell at the bottom left.
TEST_F(BuiltinAnswersTest, MotionGridPathsCutNoBlockedCorner) {
  RunResult r = RunGame("motion_grid_corner.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"pt 112,48", "pt 112,16", "pt 80,16", "pt 48,16", "pt 16,48",
                               "8x8 walker at midpoint meets the wall in blocked cell (0,2) 0"}));
}

// A potential path with a finite factor runs until it arrives or outgrows its
// length, however many steps that takes.
TEST_F(BuiltinAnswersTest, APotentialPathIsNotCutAtAFixedStepCount) {
  RunResult r = RunGame("motion_potential_long.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"pot path 150000 1", "n 150001", "last x 150000", "x back 0", "pot path 90000 1",
                               "n 90001", "lin path 150000 1", "n 150001"}));
}

// A linear path from or to a place that is no number answers 0 at once (the
// walk from such a place never stopped).
TEST_F(BuiltinAnswersTest, ALinearPathFromOrToNoNumberEnds) {
  RunResult r = RunGame("motion_linear_no_number.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"lin path from no number 0", "lin path to no number 0", "lin path done"}));
}

// With the collision tree, position_meeting tests the point itself: a point
// just left of a wall at 0 does not meet it, one inside a wall reaching left
// of 0 does, as instance_position and position_empty answer.
TEST_F(BuiltinAnswersTest, PositionMeetingTestsTheFractionalPointItself) {
  RunResult r = RunGame("position_meeting_fractional.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"pm_left_of_wall0 = 0", "ip_left_of_wall0 = -4", "pm_inside_wall1 = 1",
                               "ip_inside_wall1 = 100002", "pe_inside_wall1 = 0"}));
}

// Boxes at the two ends of the 32-bit range are about 2^32 apart, past the
// no-instance distance: distance_to_object answers 1000000, not what the low
// 32 bits of the gap keep (263).
TEST_F(BuiltinAnswersTest, DistanceToObjectAtTheEndsOfTheRangeIsFar) {
  RunResult r = RunGame("distance_far.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"dto_far 1000000 2147483520 2147483527 dtp_far 4147483520"}));
}

// "ab" repeated 2,000,000,000 times is longer than a text can be: refused
// with a line on the console and "", not a failed allocation's abort.
TEST_F(BuiltinAnswersTest, StringRepeatRefusesATextLongerThanATextCanBe) {
  RunResult r = RunGame("string_repeat_huge.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"0"}));
  EXPECT_NE(std::string::npos, r.output.find("string_repeat : 2000000000 copies of 2 bytes are longer than a text can be"))
      << r.output;
}

// A file whose last line ends in a lone LF gets an empty last row; one whose
// lines end in CR LF, or in a lone CR, gets none; a blank line between CR LF
// line ends keeps its row.
TEST_F(BuiltinAnswersTest, CsvRowsFollowTheLineEnds) {
  WriteGame("lf.csv", "a,b\nc,d\n");
  WriteGame("crlf.csv", "a,b\r\nc,d\r\n");
  WriteGame("cr.csv", "a,b\r");
  WriteGame("blank.csv", "a\r\n\r\nb\r\n");
  RunResult r = RunGame("csv_line_ends.unx");
  EXPECT_TRUE(Lines(r.output, {"lf.csv", "3", "crlf.csv", "2", "cr.csv", "1", "blank.csv", "3"}));
}

// A quote in the middle of a field is text, whatever the fields before it
// hold; only one at a field's start opens quoting.
TEST_F(BuiltinAnswersTest, CsvQuotesInsideAFieldAreText) {
  WriteGame("q.csv", "a\"b,c\"d\nx,y\"z\n");
  RunResult r = RunGame("load_csv_quotes.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"a\"b", "c\"d", "x", "y\"z"}));
}

// An INI document opened from a text is never written to a file: it keeps
// a value holding a line break, one holding both kinds of quote and one under
// names a file could not keep, without an error.
TEST_F(BuiltinAnswersTest, IniDocumentFromATextKeepsWhatAFileCannot) {
  RunResult r = RunGame("ini_from_string_kept.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"11", "it's \"x\"", "n", "after"}));
  EXPECT_EQ(std::string::npos, r.output.find("cannot keep")) << r.output;
}

// date_create_date takes a year before 1900 as it is; date_create_datetime
// counts it as 1900.
TEST_F(BuiltinAnswersTest, DateCreateDateKeepsYearsBefore1900) {
  RunResult r = RunGame("date_before_1900.unx");
  EXPECT_TRUE(Lines(r.output, {"1800", "1900", "6"}));
}

// Past four arguments external_define takes numbers only: a type 2 is
// refused as a string would be (not treated as a number).
TEST_F(BuiltinAnswersTest, ExternalDefineRefusesAnyTypeButNumberPastFourArguments) {
  RunResult r = RunGame("external_define_types.unx");
  EXPECT_TRUE(Lines(r.output, {"defining"}));
  EXPECT_NE(std::string::npos, r.output.find("DLL functions with more than 4 arguments cannot have string arguments"))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Error defining an external function.")) << r.output;
}

// Every load reports its counts (a single file: no bundle count), and the
// temporary location only allows a path: the group's folder stays in the
// save area, where file_exists finds it.
TEST_F(BuiltinAnswersTest, BufferAsyncGroupsReportLoadsAndKeepTheirFolder) {
  RunResult r = RunGame("buffer_async_groups.unx", false);
  EXPECT_NE(std::string::npos, r.output.find("LOAD: numFiles 1, numBundleFiles 0\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("LOAD: checking file")) << r.output;
  EXPECT_TRUE(Lines(r.output, {"exists", "1", "0"}));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "home" / ".config" / "BufferAsyncGroups" / "g" / "f.bin"));
  // The save group and the load each hold a map slot while they wait.
  EXPECT_TRUE(Lines(r.output, {"map while waiting", "2"}));
}

// An asynchronous load grows the grow buffer it holds, and of two saves to
// one name in a group the newer is the file's contents.
TEST_F(BuiltinAnswersTest, BufferAsyncLoadsGrowAndTheNewerSaveWins) {
  RunResult r = RunGame("buffer_async_grow.unx", false);
  EXPECT_TRUE(Lines(r.output, {"size 10", "byte9 7", "saved 2"}));
  EXPECT_EQ(std::string::npos, r.output.find("Cannot resize buffer")) << r.output;
}

// A pending load only keeps its buffer from deletion: meanwhile the buffer
// grows by a write, a resize and a copy, and a fixed one shrinks; the load
// then lands in the buffer as it is by then (clipped at the shrunk end).
TEST_F(BuiltinAnswersTest, APendingLoadLetsItsBufferGrowAndShrink) {
  RunResult r = RunGame("buffer_async_load_resize.unx", false);
  EXPECT_TRUE(Lines(r.output, {"w1=0", "w2=0", "size=8", "size after resize 64=64", "after copy size=68", "shrunk=4",
                               "b size=68", "b byte 0=7", "b byte 9=7", "b byte 10=0", "b byte 67=9", "f size=4",
                               "f bytes=077", "b exists=0"}));
  EXPECT_EQ(std::string::npos, r.output.find("Cannot resize buffer")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

// Two saves to one name in one frame, each its own request: they are done
// and reported in the order made, so the file holds the second one's bytes.
TEST_F(BuiltinAnswersTest, SavesOfOneFrameAreDoneInTheOrderMade) {
  RunResult r = RunGame("buffer_async_saves_in_order.unx", false);
  size_t at = r.output.find("\nfirst=");
  ASSERT_NE(std::string::npos, at) << r.output;
  const int first = atoi(r.output.c_str() + at + 7);
  EXPECT_TRUE(Lines(r.output, {"first=" + std::to_string(first), "second=" + std::to_string(first + 1),
                               "event=" + std::to_string(first), "event=" + std::to_string(first + 1),
                               "file byte=2"}));
  EXPECT_EQ(0, r.status) << r.output;
}

// Two loads of one group into the same bytes are done in the order of the
// calls: the buffer keeps the second file's bytes.
TEST_F(BuiltinAnswersTest, LoadsOfAGroupAreDoneInTheOrderOfTheCalls) {
  RunResult r = RunGame("buffer_async_loads_in_order.unx", false);
  EXPECT_TRUE(Lines(r.output, {"status=1", "byte=2"}));
  EXPECT_EQ(0, r.status) << r.output;
}

// The buffer questions only ask: a text that is no number names no buffer
// (false, -1) and the game goes on; the text of an id names its buffer.
TEST_F(BuiltinAnswersTest, BufferQuestionsAboutTextsRaiseNothing) {
  RunResult r = RunGame("buffer_exists_texts.unx");
  EXPECT_TRUE(Lines(r.output, {"0", "-1", "-1", "4", "asked"}));
  EXPECT_EQ(std::string::npos, r.output.find("incorrect type")) << r.output;
}

// Texts of the older versions (list 301, stack 101, queue 201): a record of
// a kind other than number, string or array carries no payload and reads as
// that kind's zero, and the records after it are read in step.
TEST_F(BuiltinAnswersTest, DataStructuresReadTheirOlderTexts) {
  RunResult r = RunGame("ds_older_texts.unx");
  EXPECT_TRUE(Lines(r.output, {"3", "1", "0", "ab", "x", "0", "2", "0", "q"}));
}

// draw_shape_string draws nothing but reads every argument: after the missing
// sprite's report, a text given for its last argument, the alpha, stops the
// game as in any call that reads a number.
TEST_F(BuiltinAnswersTest, DrawShapeStringReadsEveryArgument) {
  RunResult r = RunGame("draw_shape_string_args.unx");
  EXPECT_TRUE(Lines(r.output, {"before"}));
  EXPECT_NE(std::string::npos, r.output.find("Trying to draw non-existing sprite.")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("draw_shape_string argument 11 incorrect type")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("\nafter\n")) << r.output;
}

// Every int32 index names a row: a store into row 40000, array_set_2D there,
// and array_create's one-argument form at the largest size all work, the
// rows between staying empty.
TEST_F(BuiltinAnswersTest, ArraysTakeEveryRowAnIndexCanName) {
  RunResult r = RunGame("array_rows_far.unx");
  EXPECT_TRUE(Lines(r.output, {"store: height=40001 len=1 row1=0", "array_set_2D: height=40001 v=7",
                               "array_create: height=67109 last row len=27647"}));
}

// Filling more elements than the machine's memory and swap hold is refused
// with a message, not left to the system to end part way.
TEST_F(BuiltinAnswersTest, ArrayCreateRefusesAFillPastTheMachinesMemory) {
  if (MachineHolds(uint64_t{1} << 35)) GTEST_SKIP() << "this machine could hold the 32 GiB asked for";
  RunResult r = RunGame("array_create_past_memory.unx");
  EXPECT_NE(std::string::npos, r.output.find("array_create :: size 2147483647 needs more memory than this machine has"))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("\nafter the fill\n")) << r.output;
}

// A particle count past the 32-bit range is the largest count, not its low
// bits; making or bursting that many, more than the machine's memory holds,
// is refused with a line and makes none, instead of filling memory for
// minutes.
TEST_F(BuiltinAnswersTest, ParticlesPastTheMachinesMemoryAreRefused) {
  if (MachineHolds(uint64_t{1} << 37)) GTEST_SKIP() << "this machine could hold the 128 GiB of particles asked for";
  RunResult r = RunGame("particles_past_int32.unx");
  const std::string refused = "part_particles_create :: 2147483647 particles need more memory than this machine has";
  EXPECT_TRUE(Lines(r.output, {refused, "0", refused, "0", "after"}));
}

// array_copy with a length far past both arrays copies what the source has
// and returns at once, whatever the indices: it does not walk every offset
// up to the length (sixty such copies would outlast the runner limit).
TEST_F(BuiltinAnswersTest, ArrayCopyWithAHugeLengthCopiesWhatTheSourceHas) {
  RunResult r = RunGame("array_copy_huge_length.unx");
  EXPECT_TRUE(Lines(r.output, {"{ { 2,2,2 },  }", "{ { 0 },  }", "{ { 5,5,5,5 },  }", "3", "7"}));
}

// array_copy within one array copies as if through a temporary, down as well
// as up; and a copy from an array whose one element lies in a far row takes
// that element without walking the 2^31 offsets before it (forty such copies
// would outlast the runner limit).
TEST_F(BuiltinAnswersTest, ArrayCopyWithinOneArrayAndFromAFarRow) {
  RunResult r = RunGame("array_copy_within_and_far.unx");
  EXPECT_TRUE(Lines(r.output, {"{ { 2,3,4,4 },  }", "{ { 1,1,2,3 },  }", "{ { 3,4,5,6,5,6 },  }", "7", "9", "67094"}));
}

// A map may hold two keys that compare equal (5 and "5", 0.3 and 0.1 + 0.2, 0
// and -0): ds_map_find_next and ds_map_find_previous step on from the key they
// are given, so a walk from either end visits each key once and ends.
TEST_F(BuiltinAnswersTest, MapWalksPassKeysThatCompareEqual) {
  RunResult r = RunGame("ds_map_walk_equal_keys.unx");
  EXPECT_TRUE(Lines(r.output, {"second", "first", "1", "second", "1",  // 5 and "5"
                               "second", "first", "1", "second", "1",  // 0.3 and 0.1 + 0.2
                               "first", "second", "1", "first", "1"}));  // 0 and -0
}

// json_encode writes an undefined key as "undefined", and reads the index of a
// value marked as a list or a map by its kind: an int32 or int64 1 is list 1
// (or map 1), not list 0.
TEST_F(BuiltinAnswersTest, JsonEncodeWritesOddKeysAndIntegerIndices) {
  RunResult r = RunGame("json_encode_odd_keys.unx");
  EXPECT_TRUE(Lines(r.output, {"{ \"undefined\": \"u\" }", "{ \"a\": [ 7.000000 ] }", "{ \"a\": [ 7.000000 ] }",
                               "{ \"a\": { \"x\": 0.000000 } }"}));
}

// A key whose "=" is followed by nothing, blanks or a comment up to the end of
// the text keeps the empty value; one whose value would lie past a line feed
// is dropped.
TEST_F(BuiltinAnswersTest, IniKeyAtTheEndOfTheTextKeepsAnEmptyValue) {
  RunResult r = RunGame("ini_last_key_empty.unx");
  EXPECT_TRUE(Lines(r.output, {"1", "", "1", "", "1", "", "0", "missing"}));
}

// Sizes, counts and offsets past 32 bits stand at the end of the range they
// lie beyond: a fill, copy or digest of 2^32 bytes takes the whole 8-byte
// buffer (not 0 bytes, nor 1 of 2^32 + 1), a poke at 2^32 + 1 lands nowhere
// (not at 1), and asynchronous saves of 2^32 + 4 bytes, or from offset 2^32,
// are refused as one of 9 bytes is.
TEST_F(BuiltinAnswersTest, BufferExtentsPast32BitsAreNotCutToTheirLowBits) {
  RunResult r = RunGame("buffer_extents_far.unx");
  EXPECT_TRUE(Lines(r.output, {"7", "7", "7", "b64c50d6ac459d543561c5b27f9b3fe2", "b64c50d6ac459d543561c5b27f9b3fe2",
                               "8911635fe1c18329674fe1ad20da73aa20c9b99b", "8911635fe1c18329674fe1ad20da73aa20c9b99b",
                               "BwcHBwcHBwc=", "-1", "-1", "-1"}));
}

// An asynchronous load to offset 2^32 + 2 writes nothing (not at offset 2),
// and one of 2^32 + 2 bytes loads the whole file (not 2 bytes).
TEST_F(BuiltinAnswersTest, AsynchronousLoadPast32BitsIsNotCutToItsLowBits) {
  RunResult r = RunGame("buffer_load_async_far.unx", false);
  EXPECT_TRUE(Lines(r.output, {"0", "7"}));
}

// A search text that ends part way through a character matches only where
// the searched text's character ends there too, never the first bytes of a
// whole character: string_pos, string_count and string_replace(_all) leave
// the character whole.
TEST_F(BuiltinAnswersTest, TextSearchesMatchWholeCharactersOnly) {
  RunResult r = RunGame("string_search_whole_characters.unx");
  EXPECT_TRUE(Lines(r.output, {"0", "0", "1", "1", "0", "2", "1", "2"}));
}

// Backgrounds the game makes (filled, gradient, from a surface) are bounded
// by a texture's sides, not by the pixel count of an image decoded from a
// file: one of 8192 x 8193 has its image and its texture, not a size with
// nothing behind it.
TEST_F(BuiltinAnswersTest, ImagesMadePastTheDecodersPixelCountHaveTheirPixels) {
  RunResult r = RunGame("images_past_decoder_pixels.unx");
  EXPECT_TRUE(Lines(r.output, {"1", "8192", "8193", "1", "8193", "8192", "8192", "8193"}));
  EXPECT_EQ(std::string::npos, r.output.find("0xffffffffffffffff")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("could not make")) << r.output;
}

// A struct that only a ds_list or a ds_map holds lives on through
// game_restart, as the structures themselves do.
TEST_F(BuiltinAnswersTest, StructuresKeepTheirStructsThroughARestart) {
  RunResult r = RunGame("restart_structs_in_structures.unx", false);
  EXPECT_TRUE(Lines(r.output, {"restarting", "list v=42", "map v=43"}));
}

// A struct whose toString throws, handed to a built-in as a text: the
// exception reaches the catch block, and the built-in has done nothing: no
// empty line printed, nothing written to or deleted from the INI file, no
// dialog queued, the window's caption kept, no byte written to a buffer.
TEST_F(BuiltinAnswersTest, ATextArgumentThatThrowsStopsTheBuiltIn) {
  RunResult r = RunGame("text_argument_throws.unx");
  for (const char* name : {"show_debug_message", "ini_write_string key", "ini_write_string value", "ini_write_real",
                           "file_text_write_string", "ini_key_delete", "show_message_async", "window_set_caption",
                           "buffer_write string", "buffer_write u32", "buffer_poke", "buffer_fill"}) {
    EXPECT_NE(std::string::npos, r.output.find(std::string("\nstart\ninner from ") + name + "\n"))
        << name << "\n" << r.output;
  }
  // The INI text ends its lines with CR LF.
  std::string output = r.output;
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  EXPECT_TRUE(Lines(output, {"caption=kept", "next dialog id=0", "ini=[[s]", "k=\"kept\"", "]"}));
  // Nothing was written to the buffer, and its position did not move.
  EXPECT_TRUE(Lines(output, {"buffer tell=0", "buffer byte 0=9", "buffer byte 1=0"}));
}

// toPrecision gives p significant digits whatever the sign; the three digit
// formats write the infinities as the language does and -0 as 0, and toFixed
// takes the exponent form for large values of either sign.
TEST_F(BuiltinAnswersTest, NumberDigitFormatsWriteTheLanguagesTexts) {
  RunResult r = RunGame("number_digit_texts.unx");
  EXPECT_TRUE(Lines(r.output, {"(-5).toPrecision(3) => -5.00", "(1.5).toPrecision(3) => 1.50",
                               "(-120).toPrecision(5) => -120.00", "(123).toPrecision(3) => 123",
                               "(123456).toPrecision(1) => 1e+05", "(-0.0).toPrecision(3) => 0.00",
                               "(Infinity).toPrecision(3) => Infinity", "(-Infinity).toPrecision(3) => -Infinity",
                               "(-0.0).toFixed(2) => 0.00", "(-1e+21).toFixed(2) => -1e+21",
                               "(-Infinity).toFixed(2) => -Infinity", "(Infinity).toExponential(2) => Infinity",
                               "(-0.0).toExponential(1) => 0.0e+00"}));
}

// RegExp.prototype holds no pattern and no flags: exec, test and the String
// methods given it fail with the pattern library's error, thrown as an Error
// the game catches, and the game goes on.
TEST_F(BuiltinAnswersTest, RegExpPrototypeMethodsThrowInsteadOfStopping) {
  RunResult r = RunGame("regexp_prototype_methods.unx");
  EXPECT_TRUE(Lines(r.output, {"exec: THROW Error PCRE_ERROR_NULL error", "test: THROW Error PCRE_ERROR_NULL error",
                               "after"}));
  EXPECT_EQ(std::string::npos, r.output.find("JS_ToBoolean")) << r.output;
}

// Whole numbers past the 64-bit range read as the nearest double, as the same
// numbers written with an exponent do; INT64_MAX itself stays exact.
TEST_F(BuiltinAnswersTest, JsonWholeNumbersPastSixtyFourBitsReadAsDoubles) {
  RunResult r = RunGame("json_big_integers.unx");
  EXPECT_TRUE(Lines(r.output, {"10000000000000000000: 10000000000000000000.00", "1e19: 10000000000000000000.00",
                               "12345678901234567890123: 12345678901234567741440.00",
                               "1.2345678901234567890123e22: 12345678901234567741440.00",
                               "-12345678901234567890123: -12345678901234567741440.00",
                               "9223372036854775808: 9223372036854775808.00",
                               "9223372036854775807: 9223372036854775807",
                               "json_decode: 10000000000000000000.00"}));
}

// JSON.stringify writes an engine array as a JSON array of its elements and a
// pointer as its "%p" text, as json_encode does, so a struct member keeps its
// array inside a map too; a struct that holds itself through an array, and an
// array that holds itself, are cycles like any other.
TEST_F(BuiltinAnswersTest, JsonStringifyWritesEngineArraysAndPointers) {
  RunResult r = RunGame("json_engine_values.unx");
  EXPECT_TRUE(Lines(r.output, {"engine array: [ 1, \"b\" ]", "array_create: [ 7, 7 ]", "empty engine array: [ ]",
                               "nested engine arrays: [ [ 1, [ ] ], { \"k\": [ 7, 7 ] } ]",
                               "member: { \"k\": [ 7, 7 ] }", "pointer: \"0x5\"", "pointer member: { \"p\": \"0xff\" }",
                               "json_encode map array: { \"a\": [ 7.000000, 7.000000 ] }",
                               "json_encode map struct array: { \"s\": { \"k\": [ 7, 7 ] } }",
                               "struct through engine array: THROW TypeError JSON.stringify cannot convert a value "
                               "that contains itself",
                               "json_encode struct through engine array: { \"s\": { \"k\": [ null ] } }",
                               "engine array holding itself: THROW TypeError JSON.stringify cannot convert a value "
                               "that contains itself",
                               "end"}));
}

// A fromIndex whose valueOf empties the array is converted before indexOf and
// lastIndexOf look at the elements: they find nothing instead of reading freed
// cells. A comparator that cuts the array while the side sorted by recursion
// stays below the cut ends the sort before the rest of the range is read.
TEST_F(BuiltinAnswersTest, ArrayMethodsReadTheArrayAfterScriptsResizeIt) {
  RunResult r = RunGame("array_argument_resizes.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"indexOf(q) emptied by fromIndex: -1 length 0", "indexOf(z) emptied by fromIndex: -1 length 0",
                               "lastIndexOf(q) emptied by fromIndex: -1 length 0",
                               "lastIndexOf(x) emptied by fromIndex: -1 length 0",
                               "sort cut at call 25 to 16: late calls 0 of 25 length 16",
                               "sort cut at call 25 to 0: late calls 0 of 25 length 0", "end"}));
}

// push and splice on an array-like object whose "length" is near 2^32 put
// their elements past 2^32 - 1 and set the length beyond it, leaving element
// 0 alone.
TEST_F(BuiltinAnswersTest, GenericPushAndSpliceGoPastTwoToTheThirtyTwo) {
  RunResult r = RunGame("array_generic_length_far.unx");
  EXPECT_TRUE(Lines(
      r.output,
      {"push a b: 4294967297 o[length]=4294967297 o[0]=keep o[4294967295]=a o[4294967296]=b",
       "push a: 4294967296 o[length]=4294967296 o[0]=keep o[4294967295]=a",
       "push at 2^32 - 2: 4294967297 o[length]=4294967297 o[0]=keep o[4294967294]=a o[4294967296]=c",
       "splice -1 0 x y: 0 o[length]=4294967297 o[0]=keep o[4294967294]=x o[4294967295]=y o[4294967296]=last",
       "splice -2 1 x y z: 1 o[length]=4294967297 o[0]=keep o[1]=undefined o[4294967293]=x o[4294967294]=y "
       "o[4294967295]=z o[4294967296]=last",
       "end"}));
}

// unshift adds nothing to an Array that takes no new property, and sort does
// not reorder a frozen one (nor goes on once its comparator freezes it); a
// sealed Array's elements stay sealed when reverse or an assignment writes
// them.
TEST_F(BuiltinAnswersTest, FrozenAndSealedArraysKeepTheirElements) {
  RunResult r = RunGame("array_frozen_store_methods.unx");
  EXPECT_TRUE(Lines(r.output, {"freeze a.unshift(9): a=3|1|2 isFrozen=1", "freeze a.unshift(): a=3|1|2 isFrozen=1",
                               "freeze a.sort(): a=3|1|2 isFrozen=1", "freeze a.reverse(): a=3|1|2 isFrozen=1",
                               "seal a.unshift(9): a=3|1|2 isSealed=1", "seal a.unshift(): a=3|1|2 isSealed=1",
                               "seal a.sort(): a=1|2|3 isSealed=1", "seal a.reverse(): a=2|1|3 isSealed=1",
                               "preventExtensions a.unshift(9): a=3|1|2 isExtensible=0",
                               "preventExtensions a.unshift(): a=3|1|2 isExtensible=0",
                               "preventExtensions a.sort(): a=1|2|3 isExtensible=0",
                               "preventExtensions a.reverse(): a=2|1|3 isExtensible=0", "seal a[0] = 9: a=9|1|2 isSealed=1",
                               "sort freezing comparator: a=3|4|5|2|1 isFrozen=1", "freeze unshift answer: 3", "end"}));
}

// Undefined passed where an optional argument may be left out counts as left
// out: an Error without a message, an Object.create without properties.
TEST_F(BuiltinAnswersTest, UndefinedOptionalArgumentsCountAsLeftOut) {
  RunResult r = RunGame("undefined_optional_arguments.unx");
  EXPECT_TRUE(Lines(r.output, {"new Error(undefined): [] Error", "Object.create(p, undefined).a: 1", "after"}));
}

// A built-in called through a function value with fewer arguments than it
// takes reads undefined in the missing places, as a direct call does, never
// the values below them on the stack (here the text the result is added to).
TEST_F(BuiltinAnswersTest, BuiltinThroughAFunctionValueGetsUndefinedForMissingArguments) {
  RunResult r = RunGame("builtin_value_few_arguments.unx");
  EXPECT_TRUE(Lines(r.output, {"typeof() through a variable: undefined", "is_undefined() through a variable: 1",
                               "is_undefined() through variable_global_get: 1", "after"}));
}

// A font file found nowhere, or any file while the glyph texture size is 0,
// prints why and still adds a font: without glyphs, it measures nothing, and
// the game gets its index.
TEST_F(BuiltinAnswersTest, AFontFileThatCannotBeMadeStillAddsAFont) {
  RunResult r = RunGame("font_add_missing.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"FreeType :: unable to find font file nofile.ttf", "missing=0", "exists=1",
                               "name=__newfont0", "first=32", "width=0", "sizeless=1", "exists=1"}));
  EXPECT_NE(std::string::npos, r.output.find("the dynamic texture size 0 is not a size")) << r.output;
}

// A font made from a sprite with a separation at either end of the integer
// range steps each glyph by the farthest a glyph holds, never by a few pixels
// the sum wrapped to.
TEST_F(BuiltinAnswersTest, AFontFromASpriteKeepsAFarSeparationAtItsEnd) {
  RunResult r = RunGame("font_sprite_far_separation.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"far=65534", "near=0"})) << r.output;
}

// A built-in reads a number argument as text, then an object argument whose
// toString or valueOf runs a script that calls built-ins of its own: the text
// read first stays whole until the outer built-in returns.
TEST_F(BuiltinAnswersTest, ArgumentTextsStayWholeWhileALaterArgumentRunsAScript) {
  RunResult r = RunGame("scratch_text_nested.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"number_then_object=12hello", "num_num_obj=hello23hello", "valueOf_int=a12bc"}));
}

// Game-wide variables given values past the 32-bit range keep the nearest
// whole value at that end: 1e300 lives are the most (no no-more-lives event),
// -1e300 the fewest (the event runs once), and a persistent flag of 1e10 is
// set; so are a view's port, border and object, and flags of 1e10.
TEST_F(BuiltinAnswersTest, GameVariablesPastTheRangeKeepTheNearestEnd) {
  RunResult r = RunGame("game_variables_past_range.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"lives=2147483647", "score=2147483647", "score=-2147483648",
                               "room_width=2147483647", "room_height=2147483647", "room_persistent=1", "lives down",
                               "no more lives", "lives=-2147483648", "view_wport=2147483647",
                               "view_hport=-2147483648", "view_hborder=2147483647", "view_object=2147483647",
                               "view_enabled=1", "view_visible=1", "background_visible=1", "timeline_running=1"}));
  EXPECT_EQ(r.output.find("no more lives"), r.output.rfind("no more lives")) << r.output;
}

// Instance ids never wrap: the counter's last id is given out, and the next
// creation reports that no id is left, ending the game, instead of making an
// instance with a negative id that nothing finds.
TEST_F(BuiltinAnswersTest, InstanceIdsRunOutWithAnErrorInsteadOfWrapping) {
  RunResult r = RunGame("instance_ids_run_out.unx");
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"b id: 2147483647", "b exists: 1",
                               "ERROR!!! :: No instance id is left: every id up to 2147483647 has been given",
                               "c id: -1"}));
  EXPECT_EQ(std::string::npos, r.output.find("-2147483648")) << r.output;
}

// In script-object mode a global the game's code stores through its declared
// id is the one the by-name built-ins read, test and write.
TEST_F(BuiltinAnswersTest, ScriptObjectGlobalsStoredByCodeAreFoundByName) {
  RunResult r = RunGame("global_by_name_script_objects.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"exists=1 get=1 direct=1", "set other; exists=1 get=5"}));
}

// A script's arguments reached through the engine namespace object are the
// arguments themselves, as their names are: ts.argument0 reads argument 0
// (it ended the game, "trying to index a variable which is not an array"),
// a store replaces it (it made it an array), and the accessor's get and set
// called as functions do the same.
TEST_F(BuiltinAnswersTest, NamespaceArgumentsAreTheWholeArguments) {
  RunResult r = RunGame("namespace_arguments.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"read 7 b", "stored 9 array=0", "called b", "set 11 array=0", "probed"}));
}

// Instance variables given values past the 32-bit range keep the nearest
// whole value at that end, as the game-wide ones do: alarm[0] = 3e9 stays
// pending and counts down (it was switched off, and the wrapped values read
// -2147483648); an int64 2^32 is no sprite, not sprite 0. cursor_sprite and
// a view's camera and surface keep the nearest end too.
TEST_F(BuiltinAnswersTest, InstanceVariablesPastTheRangeKeepTheNearestEnd) {
  RunResult r = RunGame("instance_variables_past_range.unx", false);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"alarm0=2147483647", "alarm1=-2147483648", "mask_index=2147483647",
                               "mask_index=-2147483648", "timeline_index=2147483647", "path_endaction=2147483647",
                               "sprite_index=2147483647", "sprite_index=2147483647", "cursor_sprite=2147483647",
                               "view_camera=2147483647", "view_surface_id=-2147483648", "step alarm0=2147483646"}));
  EXPECT_EQ(std::string::npos, r.output.find("alarm 0 ran")) << r.output;
}

// room and error_occurred convert an int64 or a text to a number first:
// room = int64(1) and room = "2" go to those rooms (both went to room 0 and
// restarted it), error_occurred takes int64 1 and "1" as set; a room past the
// range is reported as the largest int32, not the wrapped lowest.
TEST_F(BuiltinAnswersTest, RoomAndTheErrorFlagConvertOtherKindsToNumbers) {
  RunResult r = RunGame("room_set_other_kinds.unx", false);
  EXPECT_TRUE(Lines(r.output, {"error_occurred=1", "error_occurred=0", "error_occurred=1", "in room 1",
                               "in room 2"}));
  EXPECT_NE(std::string::npos, r.output.find("Unexisting room number: 2147483647")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("room 0 entered again")) << r.output;
}

// A variable the game declares past the instance count lives in the name map
// only; names added at run time do not take its slot: it keeps its value and
// its name (n3 shared it, and far was missing from the names).
TEST_F(BuiltinAnswersTest, NamesAddedAtRunTimeKeepOffADeclaredVariablesSlot) {
  RunResult r = RunGame("variable_slots_ahead.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"far_before=111", "far_after=111", "far_byname=111", "n3=3"}));
  size_t names = r.output.find("\nnames=");
  ASSERT_NE(std::string::npos, names) << r.output;
  const std::string line = r.output.substr(names, r.output.find('\n', names + 1) - names);
  for (const char* name : {"far", "n1", "n2", "n3", "n4"}) EXPECT_NE(std::string::npos, line.find(name)) << line;
}

// A mode-0 collision mask crops a sprite's image from the whole frame each
// time it is set: set again, the image draws where it did.
TEST_F(BuiltinAnswersTest, ACollisionMaskSetAgainCropsFromTheWholeFrame) {
  RunResult r = RunGame("sprite_mask_crop_again.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"once: 0 255 65280 16711680 0", "twice: 0 255 65280 16711680 0",
                               "thrice: 0 255 65280 16711680 0"}));
}

// keyboard_lastchar set to a text keeps its first character, whole when it
// takes more than one UTF-8 byte.
TEST_F(BuiltinAnswersTest, KeyboardLastCharKeepsTheFirstCharacterOfAText) {
  RunResult r = RunGame("keyboard_lastchar_text.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"accented=\u00e9", "plain=A", "wide=\u65e5"}));
}

// A number found against an int64 in a structure is cut toward zero first and
// then compared exactly: 5.5 finds the int64 5 in a list, a map, a priority
// queue and a grid, the int64 -7 finds -7.5, 6 finds nothing, and a priority
// of 2.5 ties with the int64 2 added before it.
TEST_F(BuiltinAnswersTest, DataStructuresCutANumberComparedWithAnInt64) {
  RunResult r = RunGame("ds_int64_searches.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"list find 5.5 in [int64 5, -7.5] 0", "list find 6 in [int64 5, -7.5] -1",
                               "list find int64 -7 in [int64 5, -7.5] 1", "map first z", "map find_previous 5.5 z",
                               "map find_previous 4.9 undefined", "priority find_priority 3.7 1",
                               "priority find_max 8", "grid value_x 9.4 1"}));
}

// ds_map_read empties the map before it looks at the text: a text it refuses
// leaves the map empty, and a list the map held through a mark is destroyed.
TEST_F(BuiltinAnswersTest, MapReadEmptiesTheMapWhateverTheText) {
  RunResult r = RunGame("ds_map_read_refused.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"after reading 4, size 0", "after reading empty, size 0", "after reading tag 409, size 0",
                               "after reading huge count, size 0", "marked list after reading empty text exists 0",
                               "after a good text, a is 1"}));
}

// An argument whose valueOf destroys the structure that an earlier argument
// names: the built-in reads every argument before it looks any structure up,
// so it finds the destination gone, reports it and writes nowhere.
TEST_F(BuiltinAnswersTest, AnArgumentThatDestroysTheDestinationLeavesNothingWritten) {
  RunResult r = RunGame("ds_argument_destroys.unx");
  EXPECT_TRUE(Lines(r.output, {"ds_stack_copy: the destination exists 0", "ds_queue_copy: the destination exists 0",
                               "ds_priority_copy: the destination exists 0", "ds_list_copy: the destination exists 0",
                               "ds_list_insert: the destination exists 0", "ds_map_copy: the destination exists 0",
                               "ds_map_replace_list: the destination exists 0",
                               "ds_grid_copy: the destination exists 0", "ds_grid_set: the destination exists 0",
                               "ds_stack_read: the destination exists 0", "done"}));
  size_t reports = 0;
  for (size_t at = r.output.find("Data structure with index does not exist."); at != std::string::npos;
       at = r.output.find("Data structure with index does not exist.", at + 1))
    ++reports;
  EXPECT_EQ(10u, reports) << r.output;
}

// An argument whose valueOf or toString throws stops the ds built-in at once:
// no copy, push, read, insert, set, replace, delete, add, resize or new
// precision, and no report, before the catch block runs.
TEST_F(BuiltinAnswersTest, AThrowingArgumentStopsTheDataStructureBuiltin) {
  RunResult r = RunGame("ds_argument_throws.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"thrown stopped ds_stack_copy", "thrown stopped ds_stack_push",
                               "thrown stopped ds_stack_read", "thrown stopped ds_queue_copy",
                               "thrown stopped ds_list_insert", "thrown stopped ds_list_set",
                               "thrown stopped ds_list_replace", "thrown stopped ds_list_delete",
                               "thrown stopped ds_list_add", "thrown stopped ds_map_read",
                               "thrown stopped ds_map_replace_map", "thrown stopped ds_priority_copy",
                               "thrown stopped ds_grid_set", "thrown stopped ds_grid_resize",
                               "thrown stopped ds_set_precision", "t size 0", "stack 0 size 1", "q2 size 0",
                               "list 2 p q", "map k v", "p2 size 0", "grid 2 0", "find 1 with precision 0.5 2"}));
  EXPECT_EQ(std::string::npos, r.output.find("went on")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Unable to use same map")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("does not exist")) << r.output;
}

// A map holds a key once, whatever the text or the precision: a colon text
// that gives a key twice keeps the first value (it stored both, and a walk
// from find_first never ended), and ds_set_precision refuses NaN (a number
// key then equalled nothing: added twice, never found, a walk without end,
// and the list, grid and priority searches missed what they held).
TEST_F(BuiltinAnswersTest, AMapHoldsEachKeyOnceWhateverTheTextOrPrecision) {
  RunResult r = RunGame("ds_map_keys_held_once.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"text size 1 a 1", "text forward 1", "text backward 1",
                               "text written 920100000100000001000000010000006100000000000000000000F03F",
                               "ds_set_precision: the precision is not a number; it stays 1e-08",
                               "nan add again 0 size 1 exists 1 value x", "nan forward 1", "nan backward 1",
                               "nan list 1 grid 1 priority 9", "precision 0.5 list 1", "done"}));
}

// ds_grid_get_sum over a cell whose struct's valueOf destroys or shrinks the
// grid sums the region as it was when the call began (it read the freed
// cells: another grid's 1000s, or a value of no kind).
TEST_F(BuiltinAnswersTest, AGridSumWhoseCellFreesTheGridSumsTheRegionAsItWas) {
  RunResult r = RunGame("ds_grid_sum_cell_frees.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"get_sum after the grid was destroyed 31", "get_sum after the grid was resized 31",
                               "done"}));
}

// A vertex writer settles its numbers before it looks its buffer and format
// up: a y that replaces the buffer writes into the buffer then at that id
// (it wrote into the freed one, and the new one got no vertex), an alpha that
// deletes the format is refused with its message (it wrote by the freed
// format).
TEST_F(BuiltinAnswersTest, AVertexWriterReadsItsNumbersBeforeItsBufferAndFormat) {
  RunResult r = RunGame("vertex_writer_argument_frees.unx");
  EXPECT_TRUE(Lines(r.output, {"vertex_position after its buffer was replaced: vertices 1",
                               "VERTEX BUILDER: vertex format invalid",
                               "vertex_colour after its format was deleted: vertices 0", "done"}));
}

// http_request reads its header map's texts from copies: a value whose
// toString destroys the map (and makes another, of headers that hold line
// breaks) leaves the walk on the copies, and the request goes (it walked on
// into the new map and refused the request).
TEST_F(BuiltinAnswersTest, AHeaderValueThatDestroysTheHeaderMapLeavesTheRequestWhole) {
  RunResult r = RunGame("http_header_value_frees.unx");
  EXPECT_TRUE(Lines(r.output, {"sent 1", "done"}));
  EXPECT_EQ(std::string::npos, r.output.find("holds a line break")) << r.output;
}

// An instance maker of the game or action family whose position or object
// argument throws makes nothing, and game_save_buffer saves nothing into
// buffer 0 when its buffer argument throws: the catch block runs, no instance
// of the object is left (each made one before it returned) and the buffer
// keeps its size.
TEST_F(BuiltinAnswersTest, AThrowingArgumentStopsTheInstanceMakers) {
  RunResult r = RunGame("instance_maker_throws.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"thrown stopped instance_create_depth 0", "thrown stopped instance_create_depth 1",
                               "thrown stopped instance_create_layer 2", "thrown stopped action_create_object 3",
                               "thrown stopped action_create_object_motion 4",
                               "thrown stopped action_create_object_random 5",
                               "thrown stopped game_save_buffer 6", "buffer size 16", "things 0"}));
  EXPECT_EQ(std::string::npos, r.output.find("went on")) << r.output;
}

// An argument whose valueOf or toString deletes the resource that an earlier
// argument names, makes another in its place or adds tiles: the built-in
// reads every argument before it looks anything up or adds a slot, so it
// writes into no other sprite (the new one took the freed one's memory and
// got its origin, speed and bounding-box mode), no moved tile array, and
// makes what it makes in a slot that stays (background_create_from_screen
// crashed, sprite_collision_mask freed a mask twice).
TEST_F(BuiltinAnswersTest, AnArgumentThatDeletesOrAddsResourcesLeavesNoOtherWritten) {
  RunResult r = RunGame("resource_argument_frees.unx");
  EXPECT_TRUE(Lines(r.output, {"tile_set_position: x 50 y 9", "tile_add: x 3 y 4 count 62 id 0 exists 0",
                               "background_create_colour: the next index 1 exists 1",
                               "background_create_from_surface: the next index 1 exists 1",
                               "background_create_from_screen: the next index 1 exists 1",
                               "sprite_set_offset: victim exists 0 other origin 0 speed 30 bbox mode 0",
                               "sprite_set_speed: victim exists 0 other origin 0 speed 30 bbox mode 0",
                               "sprite_set_bbox_mode: victim exists 0 other origin 0 speed 30 bbox mode 0",
                               "sprite_collision_mask: victim exists 0", "font_add_sprite: made -1",
                               "background_set_alpha_from_background: victim exists 0",
                               "background_save: victim exists 0 file 0", "path_add_point: victim exists 0", "done"}));
}

// An argument whose valueOf or toString throws stops the resource built-in
// at once: no tile moved (it went to NaN) or added, no sprite origin or
// speed, no stray sprite, background or font, no path point. is_nan and
// is_infinity let an exception nothing catches reach the game.
TEST_F(BuiltinAnswersTest, AThrowingArgumentStopsTheResourceBuiltin) {
  RunResult r = RunGame("resource_argument_throws.unx");
  EXPECT_TRUE(Lines(r.output, {"thrown stopped tile_set_position", "thrown stopped tile_add",
                               "thrown stopped tile_layer_shift", "thrown stopped sprite_set_offset",
                               "thrown stopped sprite_set_speed", "thrown stopped sprite_create_from_surface",
                               "thrown stopped background_create_colour", "thrown stopped background_create_gradient",
                               "thrown stopped font_add", "thrown stopped path_add_point", "thrown stopped is_nan",
                               "tile x 0 y 0 count 1", "sprite origin 0,0 speed 30 next sprite 0",
                               "next background 0 next font 0 path points 0"}));
  EXPECT_EQ(std::string::npos, r.output.find("went on")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Unable to find a handler for exception")) << r.output;
}

// The same in the other families: an argument that destroys the layer and
// makes another leaves the new one alone (it got the write: x 7), one that
// destroys the camera leaves nothing written (the write went to the freed
// camera), one that closes the binary file makes the write find no file (it
// crashed), one that closes the INI document makes the read look in the
// document open then, one that deletes the path draws nothing.
TEST_F(BuiltinAnswersTest, AnArgumentThatDestroysALayerCameraFileOrPathLeavesNoOtherWritten) {
  RunResult r = RunGame("builtin_argument_frees_siblings.unx");
  EXPECT_TRUE(Lines(r.output, {"layer_x: layer exists 0 other x 0", "camera_set_view_pos: destroyed camera x -1",
                               "file_bin_write_byte: done", "ini_read_string: none", "draw_path: path exists 0",
                               "done"}));
}

// The GIF, async-save and skeleton built-ins too read every argument before
// they look their GIF, buffer or skeleton up, and stop at a throwing one: a
// throwing colour took a GIF slot, a throwing delay added a frame, a
// throwing file name closed the GIF, a throwing size left an empty save waiting and
// a throwing sprite set an attachment; a delay that saves the GIF, or a
// value that takes the instance's skeleton away, left the call working on
// what was freed.
TEST_F(BuiltinAnswersTest, GifAsyncSaveAndSkeletonBuiltinsReadTheirArgumentsFirst) {
  RunResult r = RunGame("builtin_argument_frees_more.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"thrown stopped gif_open", "next gif 0", "thrown stopped gif_add_surface",
                               "same size as a GIF of no frame 1", "gif_add_surface after its GIF was saved -1",
                               "thrown stopped gif_save", "GIF kept 1", "thrown stopped buffer_save_async",
                               "the group ends 1", "thrown stopped skeleton_attachment_set", "arm arm",
                               "draw_skeleton_instance after the skeleton went -1",
                               "skeleton_attachment_set after the skeleton went -1", "done"}));
  EXPECT_EQ(std::string::npos, r.output.find("went on")) << r.output;
}

// The character built-ins remember the text they read last and the place
// reached in it; a position whose valueOf reads another text moves that
// memory on, and the call still answers from its own text.
TEST_F(BuiltinAnswersTest, APositionThatReadsAnotherTextLeavesTheCharacterReadsRight) {
  RunResult r = RunGame("text_place_other_text.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"string_char_at \u03b8", "string_ord_at 952", "string_byte_at 180", "done"}));
}

// A throwing argument stops the layer, camera, file, path, drawing and surface
// built-ins too: no layer or (closed) path at NaN, no camera moved, no byte
// written.
TEST_F(BuiltinAnswersTest, AThrowingArgumentStopsTheLayerCameraFileAndPathBuiltins) {
  RunResult r = RunGame("builtin_argument_throws_siblings.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"thrown stopped layer_x", "thrown stopped camera_set_view_pos",
                               "thrown stopped file_bin_write_byte", "thrown stopped path_rescale",
                               "thrown stopped draw_surface_ext", "thrown stopped surface_copy_part",
                               "layer x 0 camera x 0 file size 0 path length 80", "done"}));
  EXPECT_EQ(std::string::npos, r.output.find("went on")) << r.output;
}

// A grab of the window from left of or above it moves its corner to the edge
// and keeps its size (it lost what lay outside: 40 x 35), for a new sprite,
// a sprite's new frame and a new background; a surface grab keeps it too.
// The grabbed sprite, drawn on a black surface, is red up to its far corner.
TEST_F(BuiltinAnswersTest, ScreenGrabsLeftOfTheWindowKeepTheirSize) {
  RunResult r = RunGame("screen_grab_left_of_zero.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"sprite_create_from_screen 50 40", "sprite_add_from_screen 50 40 frames 1",
                               "background_create_from_screen 50 40", "sprite_create_from_surface 50 40",
                               "pixel 45,35 255 pixel 55,35 0"}));
}

// A collision mask's alpha tolerance is held to 0 .. 255: past 255 no pixel
// is solid, as at 255 (256 acted as 0 and 1000 as 232), and below 0 every
// pixel with some alpha is, as at 0 (-1 acted as 255).
TEST_F(BuiltinAnswersTest, CollisionMaskTolerancesPastAByteAreHeldToItsEnds) {
  RunResult r = RunGame("collision_mask_tolerance.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"tolerance 255: opaque -4 half -4", "tolerance 256: opaque -4 half -4",
                               "tolerance 1000: opaque -4 half -4", "tolerance 0: opaque 100001 half 100001",
                               "tolerance -1: opaque 100001 half 100001", "tolerance 128: opaque 100001 half -4"}));
}

// Every change of a sprite reaches the box of an instance showing it, which
// does not move: sprite_assign of a 96 x 32 sprite over its 8 x 8 one (and
// instance_position inside the new area finds it), sprite_merge widening an
// automatic box, sprite_add_from_surface into a sprite without frames,
// sprite_collision_mask with a box of its own, sprite_delete (no sprite: a
// box of its position), and new sprites made at the index it already names.
TEST_F(BuiltinAnswersTest, SpriteChangesMoveTheBoxesOfTheInstancesShowingThem) {
  RunResult r = RunGame("sprite_changes_move_boxes.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"start right=107", "duplicate right=107", "assigned right=195", "assigned bottom=131",
                               "assigned found=100001", "dot right=100", "merged right=107", "added right=195",
                               "big right=195", "masked right=109", "deleted right=100", "ahead right=100",
                               "duplicated right=195", "ahead again right=100", "created right=195"}));
}

// A text's height is worked out past the 32-bit range: a separation of
// 2147483647 between two lines of the 17-pixel default font is no negative
// height.
TEST_F(BuiltinAnswersTest, TextHeightsPassTheIntRange) {
  RunResult r = RunGame("text_height_far_separation.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"17", "2147483664", "3000000017", "1073741841"}));
}

// Under a wrap width a line starts after its leading spaces: they are neither
// measured nor drawn, so no wrapped line is wider than the width (a word wider
// than it aside) and "   X" draws its X at the left edge, as "X" does.
TEST_F(BuiltinAnswersTest, WrappedLinesStartAfterTheirLeadingSpaces) {
  RunResult r = RunGame("text_wrap_leading_spaces.unx", false);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"27", "27", "27", "34", "90", "16777215", "16777215", "0"}));
}

// A GIF frame of fewer pixels than the colour learner samples is a runtime
// error: uncaught, it ends the game before the next line of its code.
TEST_F(BuiltinAnswersTest, AGifFrameTooSmallIsARuntimeError) {
  RunResult r = RunGame("gif_too_small.unx", false);
  EXPECT_NE(0, r.status) << r.output;
  EXPECT_TRUE(Lines(r.output, {"adding"}));
  const size_t fatal = r.output.find("FATAL ERROR in");
  EXPECT_NE(std::string::npos, fatal) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Gif too small", fatal == std::string::npos ? 0 : fatal)) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("small=")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("after small")) << r.output;
}

// The runner runs as it was started: a game (and every program it starts)
// sees the C library's settings the user gave, changed in nothing, whatever
// the kernel's huge-page setting.
TEST_F(BuiltinAnswersTest, AGameSeesTheCLibrarySettingsItWasStartedWith) {
  const char* saved = getenv("GLIBC_TUNABLES");
  const std::string before = saved != nullptr ? saved : "";
  const struct {
    const char* given;  // null: unset
    const char* seen;
  } cases[] = {
      {nullptr, ""},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2"},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
  };
  for (const auto& c : cases) {
    if (c.given != nullptr)
      setenv("GLIBC_TUNABLES", c.given, 1);
    else
      unsetenv("GLIBC_TUNABLES");
    RunResult r = RunGame("huge_pages_setting.unx");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(Lines(r.output, {"tunables", c.seen, "end"})) << (c.given != nullptr ? c.given : "unset");
  }
  if (saved != nullptr)
    setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

// A tool that starts the runner as its child and follows what it executes
// runs the runner itself: under valgrind, --help prints the options, with no
// error of memcheck's.
TEST_F(BuiltinAnswersTest, TheRunnerRunsUnderValgrind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot run under valgrind";
#endif
  if (system("valgrind --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind here";
  const std::string command =
      "valgrind -q --error-exitcode=3 '" + (folder_ / "runner").string() + "' --help 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(0, WEXITSTATUS(status)) << output;
  EXPECT_NE(std::string::npos, output.find("--help, -h")) << output;
  EXPECT_EQ(std::string::npos, output.find("cannot run")) << output;
}

// os_get_language answers the first two characters of the name that
// setlocale gives the environment's locale on this machine: "C" alone with no
// locale set or "POSIX", "en" for a locale that is not installed.
TEST_F(BuiltinAnswersTest, TheLanguageIsWhatSetlocaleNamesTheEnvironment) {
  struct Case {
    const char* variable;  // set alone, or none
    const char* value;
    const char* language;  // what this machine's C library must give, or null: what setlocale gives
  };
  const Case cases[] = {
      {nullptr, nullptr, "C"},
      {"LANG", "POSIX", "C"},
      {"LANG", "xx_YY.UTF-8", "en"},
      {"LC_ALL", "C.UTF-8", nullptr},
  };
  std::vector<std::pair<std::string, std::string>> saved;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t equals = entry.find('=');
    std::string name = entry.substr(0, equals);
    if (name == "LANG" || name.compare(0, 3, "LC_") == 0) saved.emplace_back(name, entry.substr(equals + 1));
  }
  for (const auto& [name, value] : saved) unsetenv(name.c_str());
  const std::string before = setlocale(LC_ALL, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable != nullptr ? c.variable : "(none)") + "=" + (c.value != nullptr ? c.value : ""));
    if (c.variable != nullptr) setenv(c.variable, c.value, 1);
    std::string expected = c.language != nullptr ? c.language : "en";
    if (c.language == nullptr) {
      const char* named = setlocale(LC_ALL, "");
      if (named != nullptr) expected = std::string(named).substr(0, 2);
      setlocale(LC_ALL, before.c_str());
    }
    RunResult r = RunGame("os_language.unx");
    if (c.variable != nullptr) unsetenv(c.variable);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(Lines(r.output, {"language=" + expected}));
  }
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
