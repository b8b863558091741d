// The controller mapping database: the parser's grammar table, the loader's
// line handling, lookups, writing back, start-up filling from the save area
// and the environment, and every Linux line of the public mapping database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "IO/Gamepad_Mapping.h"
#include "IO/save_area_fixture.h"

namespace {

// The fields stand in alphabetical order with the platform last, unlike the order
// GamepadMapping_ToString writes, so the write-back test can tell sorting from copying.
const char kX360[] =
    "030000005e0400008e02000014010000,X360 Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,";

// The bytes behind the GUID text of kX360, in the same order: 0x5e, 0x04 is written as "5e04".
const uint8_t kX360Guid[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0, 0};

// The database is one global list, so it is emptied on both sides of a test to keep entries from
// leaking into the next.
class GamepadMappingTest : public ::testing::Test {
 protected:
  void SetUp() override { Gamepad_ClearMappings(); }
  void TearDown() override { Gamepad_ClearMappings(); }

  static int Load(const std::string& text) { return Gamepad_LoadMappingText(text.data(), text.size()); }
};

// One row of the grammar table: the fields are parsed behind a fixed GUID and name, and then a
// single target's binding is compared, along with the exact console output.
struct BindingCase {
  const char* fields;  // after "g,n,"
  int target;
  // In the order kind, index, hat mask, flags. An index or mask of -1 means that the binding does
  // not use it.
  GamepadBinding expected;
  const char* message;  // console output, or "" for none
};

TEST_F(GamepadMappingTest, ParsesEveryBindingForm) {
  // Target names ignore case but the kind letter does not: "A:b12" binds, "a:B12" is reported and
  // leaves the target unbound. Missing digits read as 0, blanks before a number are skipped, and a
  // number too large stops at 2147483647. Unknown targets and empty values pass in silence. A hat
  // mask can join directions, as 12 = 4 + 8 does. The last field needs no comma.
  const BindingCase cases[] = {
      {"a:b0,", 0, {kBindButton, 0, -1, 0}, ""},
      {"A:b12,", 0, {kBindButton, 12, -1, 0}, ""},
      {"a:B12,", 0, {kBindNone, -1, -1, 0}, "Unable to parse gamepad mapping value - B12"},
      {"dpup:h0.1,", 12, {kBindHat, 0, 1, 0}, ""},
      {"dpup:h10.4,", 12, {kBindHat, 10, 4, 0}, ""},
      {"dpup:h2.12,", 12, {kBindHat, 2, 12, 0}, ""},
      {"dpup:h0.1,dpup:b11,", 12, {kBindButton, 11, -1, 0}, ""},
      {"lefttrigger:+a2,", 6, {kBindAxis, 2, -1, kBindPlus}, ""},
      {"lefttrigger:-a2,", 6, {kBindAxis, 2, -1, kBindMinus}, ""},
      {"leftx:a0~,", 16, {kBindAxis, 0, -1, kBindInverted}, ""},
      {"leftx:a12~,", 16, {kBindAxis, 12, -1, kBindInverted}, ""},
      {"leftx:-a12~,", 16, {kBindAxis, 12, -1, kBindMinus | kBindInverted}, ""},
      {"back:b16", 20, {kBindButton, 16, -1, 0}, ""},
      {"righty:a", 19, {kBindAxis, 0, -1, 0}, ""},
      {"dpup:h", 12, {kBindHat, 0, 0, 0}, ""},
      {"b:b 7,", 1, {kBindButton, 7, -1, 0}, ""},
      {"b:b99999999999,", 1, {kBindButton, 2147483647, -1, 0}, ""},
      {"a:x5,", 0, {kBindNone, -1, -1, 0}, "Unable to parse gamepad mapping value - x5"},
      {"guide:,", 8, {kBindNone, -1, -1, 0}, ""},
      {"misc1:b3,+leftx:a0,", 16, {kBindNone, -1, -1, 0}, ""},
      {"a:b1,broken,b:b2,", 1, {kBindNone, -1, -1, 0}, ""},  // a field without ":" ends the line
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.fields);
    testing::internal::CaptureStdout();
    // The caller owns what the parser returns, hence the unique_ptr.
    std::unique_ptr<GamepadMapping> m(ParseGamepadMapping(std::string("g,n,") + c.fields));
    // Capture ends before the ASSERT below, which leaves the test at once on failure and would
    // otherwise leave stdout captured.
    EXPECT_EQ(c.message, testing::internal::GetCapturedStdout());
    ASSERT_NE(nullptr, m);
    const GamepadBinding& b = m->bindings[c.target];
    EXPECT_EQ(c.expected.kind, b.kind);
    EXPECT_EQ(c.expected.index, b.index);
    EXPECT_EQ(c.expected.hatMask, b.hatMask);
    EXPECT_EQ(c.expected.flags, b.flags);
  }
}

TEST_F(GamepadMappingTest, NeedsTwoCommasAndReadsGuidNameAndPlatform) {
  // The commas close the GUID and the name. "g,n" has only one and is refused, while "g,n," is a
  // valid mapping without bindings.
  EXPECT_EQ(nullptr, ParseGamepadMapping("g,n"));
  EXPECT_EQ(nullptr, ParseGamepadMapping(""));
  std::unique_ptr<GamepadMapping> m(ParseGamepadMapping("g,n,"));
  ASSERT_NE(nullptr, m);
  EXPECT_EQ("g", m->guid);
  EXPECT_EQ("n", m->name);
  // Without a platform field a mapping counts as Linux, so a short line from a script still
  // applies here.
  EXPECT_EQ(kGamepadPlatformLinux, m->platform);
  // Parsing alone does not enter the mapping into the database; the loader tests find this at 1.
  EXPECT_EQ(0, m->inDatabase);
  for (const GamepadBinding& b : m->bindings) EXPECT_EQ(kBindNone, b.kind);

  // Platform names ignore case. iOS has no code of its own here and gets the Windows one, which
  // keeps it out of the Linux lookup.
  const std::pair<const char*, int32_t> platforms[] = {
      {"platform:Windows", kGamepadPlatformWindows}, {"platform:MAC OS X", kGamepadPlatformMac},
      {"platform:linux", kGamepadPlatformLinux},     {"platform:Android", kGamepadPlatformAndroid},
      {"platform:iOS", kGamepadPlatformWindows},
  };
  for (const auto& [field, code] : platforms) {
    std::unique_ptr<GamepadMapping> p(ParseGamepadMapping(std::string("g,n,") + field + ","));
    EXPECT_EQ(code, p->platform) << field;
  }
}

TEST_F(GamepadMappingTest, WritesBackInTargetOrderWithoutMarkers) {
  // Given as b then a, with the platform in its usual spelling. Written back, the platform follows
  // the name in lower case and a precedes b, by target number.
  std::unique_ptr<GamepadMapping> m(
      ParseGamepadMapping("030000005e0400008e02000014010000,X360 Controller,platform:Linux,b:b1,a:b0,"));
  EXPECT_EQ("030000005e0400008e02000014010000,X360 Controller,platform:linux,a:b0,b:b1,",
            GamepadMapping_ToString(m.get()));
  m.reset(ParseGamepadMapping(kX360));
  EXPECT_EQ(
      "030000005e0400008e02000014010000,X360 Controller,platform:linux,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,"
      "rightshoulder:b5,lefttrigger:a2,righttrigger:a5,guide:b8,start:b7,leftstick:b9,rightstick:b10,dpup:h0.1,"
      "dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,back:b6,",
      GamepadMapping_ToString(m.get()));
  // The text form keeps the hat and axis numbers but drops the sign and the "~": "-a12~" comes out
  // as "a12". Parsing it again therefore loses those flags.
  m.reset(ParseGamepadMapping("g,n,platform:Mac OS X,dpup:h10.4,leftx:-a12~,"));
  EXPECT_EQ("g,n,platform:Mac OS X,dpup:h10.4,leftx:a12,", GamepadMapping_ToString(m.get()));
}

TEST_F(GamepadMappingTest, LoaderSplitsLinesSkipsCommentsAndLongLines) {
  EXPECT_EQ(0, Gamepad_LoadMappingText(nullptr, 10));
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Load(""));  // an empty file has no lines, not an empty one
  // A comment, a blank line and two mappings, with both kinds of line end and none after the last
  // line: 2 are added and nothing is printed.
  EXPECT_EQ(2, Load("#c\r\n\r\ng1,line1,a:b0,\ng2,line2,a:b1"));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  ASSERT_NE(nullptr, Gamepad_MappingHead());
  // New entries go in at the head, so the list runs from the last line loaded back to the first.
  EXPECT_EQ("line2", Gamepad_MappingHead()->name);
  EXPECT_EQ(1, Gamepad_MappingHead()->inDatabase);
  EXPECT_EQ("line1", Gamepad_MappingHead()->next->name);

  // The x's alone fill the line limit, so with the rest the line is over it. Such a line is
  // reported and skipped, as is one without commas, and loading goes on to g4.
  std::string longLine = "g3,long," + std::string(kGamepadMappingLineMax, 'x') + ",";
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Load("bad line\n" + longLine + "\ng4,ok,\n"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Unable to parse mapping string - bad line\n")) << out;
  EXPECT_NE(std::string::npos, out.find("too long")) << out;
  EXPECT_EQ("ok", Gamepad_MappingHead()->name);

  // The loader reads only the length it is given: the line stops short.
  const char text[] = "g5,cut,a:b1234";
  // sizeof counts the closing 0, so 15 - 3 = 12 characters are passed: "g5,cut,a:b12". An index of
  // 1234 would mean that the loader had read past its length.
  EXPECT_EQ(1, Gamepad_LoadMappingText(text, sizeof text - 3));
  EXPECT_EQ(12, Gamepad_MappingHead()->bindings[0].index);
}

TEST_F(GamepadMappingTest, LookupTakesTheNewestLinuxEntryIgnoringCase) {
  EXPECT_EQ(nullptr, Gamepad_FindMapping(kX360Guid));
  // A Windows entry with the right GUID must not be found.
  Load("030000005e0400008e02000014010000,Pad,platform:Windows,a:b0,\n");
  EXPECT_EQ(nullptr, Gamepad_FindMapping(kX360Guid));
  // Both match the pad; the later line wins because the search starts at the head.
  Load("030000005E0400008E02000014010000,Older,a:b0,\n030000005e0400008e02000014010000,Newer,a:b1,\n");
  ASSERT_NE(nullptr, Gamepad_FindMapping(kX360Guid));
  EXPECT_EQ("Newer", Gamepad_FindMapping(kX360Guid)->name);
  // Handed over raw, unlike the unique_ptr in the parser tests, because the list keeps the entry.
  // Its upper-case GUID is found although Gamepad_GuidText writes lower case.
  Gamepad_AddMapping(ParseGamepadMapping("030000005E0400008E02000014010000,Script,a:b2,"));
  EXPECT_EQ("Script", Gamepad_FindMapping(kX360Guid)->name);
  EXPECT_EQ("030000005e0400008e02000014010000", Gamepad_GuidText(kX360Guid));
}

TEST_F(GamepadMappingTest, BuiltinTextHoldsTheCommonPads) {
  std::string_view text = Gamepad_BuiltinMappingText();
  EXPECT_EQ(4, Gamepad_LoadMappingText(text.data(), text.size()));
  GamepadMapping* x360 = Gamepad_FindMapping(kX360Guid);
  ASSERT_NE(nullptr, x360);
  EXPECT_EQ("X360 Controller", x360->name);
  const uint8_t f310[16] = {0x03, 0, 0, 0, 0x6d, 0x04, 0, 0, 0x16, 0xc2, 0, 0, 0x11, 0x01, 0, 0};
  GamepadMapping* m = Gamepad_FindMapping(f310);
  ASSERT_NE(nullptr, m);
  // Targets named more than once take the last binding.
  EXPECT_EQ(kBindButton, m->bindings[4].kind);
  // Target 4 is leftshoulder, so button 4 here matches a final leftshoulder:b4.
  EXPECT_EQ(4, m->bindings[4].index);
  // Target 12 is dpup, bound to a hat direction and not to a button.
  EXPECT_EQ(1, m->bindings[12].hatMask);
}

class GamepadMappingFilesTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    Gamepad_ClearMappings();
  }
  void TearDown() override {
    Gamepad_ClearMappings();
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    SaveAreaTest::TearDown();
  }
};

// The sources all describe the same GUID, so the name that is found tells which one was loaded
// last. Clearing between the steps makes each fill start from nothing.
TEST_F(GamepadMappingFilesTest, StartUpFillsFromBuiltinsThenSaveAreaThenEnvironment) {
  WriteBytes(BundleDir() / "gamecontrollerdb.txt", "030000005e0400008e02000014010000,Bundle Pad,a:b3,\n");
  Gamepad_FillMappingDatabase();
  EXPECT_EQ("Bundle Pad", Gamepad_FindMapping(kX360Guid)->name);
  Gamepad_ClearMappings();

  // The bundle's file is still there, and the saved one wins over it.
  WriteBytes(SaveDir() / "gamecontrollerdb.txt", "030000005e0400008e02000014010000,Saved Pad,a:b3,\n");
  Gamepad_FillMappingDatabase();
  EXPECT_EQ("Saved Pad", Gamepad_FindMapping(kX360Guid)->name);
  Gamepad_ClearMappings();

  // Both files still exist, so this shows the environment overriding them. The text needs no line
  // end.
  setenv("SDL_GAMECONTROLLERCONFIG", "030000005e0400008e02000014010000,Env Pad,a:b4,", 1);
  Gamepad_FillMappingDatabase();
  EXPECT_EQ("Env Pad", Gamepad_FindMapping(kX360Guid)->name);
  EXPECT_EQ(1, Gamepad_FindMapping(kX360Guid)->inDatabase);

  WriteBytes(SaveDir() / "three.txt", "# pads\ng1,a,\ng2,b,\ng3,c,\n");
  EXPECT_EQ(3, Gamepad_LoadMappingFile("three.txt"));
  EXPECT_EQ(0, Gamepad_LoadMappingFile("missing.txt"));
}

// Every binding a line names, last one winning, read with a separate scan.
std::map<int, std::string> ExpectedBindings(const std::string& line) {
  // Keyed by target number, so a repeated target overwrites its earlier value, as in the parser.
  // Only the name lookup is shared with the code under test.
  std::map<int, std::string> result;
  std::stringstream in(line);
  std::string field;
  // The first two reads pass over the GUID and the name.
  std::getline(in, field, ',');
  std::getline(in, field, ',');
  while (std::getline(in, field, ',')) {
    size_t colon = field.find(':');
    // Mirrors the parser, where a field without a colon ends the line and what follows it is
    // ignored.
    if (colon == std::string::npos) break;
    int target = GamepadTarget_Find(field.substr(0, colon));
    std::string value = field.substr(colon + 1);
    if (target < 0 || value.empty()) continue;
    // The sign and the "~" are flags that BindingText does not show, so they are cut here as well:
    // "-a12~" becomes "a12".
    if (value[0] == '+' || value[0] == '-') value.erase(0, 1);
    if (!value.empty() && value.back() == '~') value.pop_back();
    result[target] = value;
  }
  return result;
}

// Builds the text from the binding itself and not through GamepadMapping_ToString, so an error in
// the writer cannot hide one in the parser. An unbound target gives "", the value expected for
// targets a line does not name.
std::string BindingText(const GamepadBinding& b) {
  switch (b.kind) {
    case kBindHat: return "h" + std::to_string(b.index) + "." + std::to_string(b.hatMask);
    case kBindButton: return "b" + std::to_string(b.index);
    case kBindAxis: return "a" + std::to_string(b.index);
    default: return "";
  }
}

TEST_F(GamepadMappingTest, EveryLinuxLineOfThePublicDatabaseParsesAndRoundTrips) {
  // ZQ_GAMEPAD_DB has to be a string literal, since the message joins it to another one.
  ASSERT_TRUE(std::filesystem::exists(ZQ_GAMEPAD_DB)) << "no mapping database at " ZQ_GAMEPAD_DB;
  std::ifstream in(ZQ_GAMEPAD_DB);
  std::string line;
  int linux = 0;
  while (std::getline(in, line)) {
    if (line.find("platform:Linux") == std::string::npos || line[0] == '#') continue;
    ++linux;
    SCOPED_TRACE(line);
    std::unique_ptr<GamepadMapping> m(ParseGamepadMapping(line));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(kGamepadPlatformLinux, m->platform);
    std::map<int, std::string> expected = ExpectedBindings(line);
    // Goes over the targets by number and not just those the line names, so a stray binding is
    // caught too.
    for (int t = 0; t < kGamepadTargets; ++t) {
      auto found = expected.find(t);
      EXPECT_EQ(found == expected.end() ? "" : found->second, BindingText(m->bindings[t])) << GamepadTarget_Name(t);
    }
    std::string written = GamepadMapping_ToString(m.get());
    std::unique_ptr<GamepadMapping> again(ParseGamepadMapping(written));
    ASSERT_NE(nullptr, again);
    // Compares written text with written text: the first writing reorders fields and drops
    // markers, so the original line would not match.
    EXPECT_EQ(written, GamepadMapping_ToString(again.get()));
  }
  // Guards against an empty or wrongly filtered file, with which the loop above would pass without
  // testing anything.
  EXPECT_GT(linux, 500);
  // The whole file through the loader: every mapping line is added.
  std::ifstream whole(ZQ_GAMEPAD_DB, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  testing::internal::CaptureStdout();
  int added = Load(text);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, out.find("Unable to parse")) << out;
  // Strictly more, because the loader also adds the lines of other platforms, which the loop above
  // passed over.
  EXPECT_GT(added, linux);
}

}  // namespace
