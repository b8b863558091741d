// The platform-service built-ins called through the real function table:
// hashes and base64, the GUI size, URLs through a real opener process,
// advertising and analytics misuse, the achievement built-ins, device and
// runner information, and the built-ins of other platforms.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Buffer/Buffer_Vertex.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Zarq_Callbacks.h"
#include "Function/Zarq_Hash.h"
#include "IO/IO_Main.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Linux/Window_Main.h"
#include "IO/Window_Ports.h"
#include "Room/Draw/Room_Views.h"
#include "Run/Run_Async.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_State.h"
#include "Support/Linux/OS.h"
#include "ZarqTestSupport.h"

using namespace zarqtest;

namespace {

class ZarqBuiltinsTest : public ZarqTest {};

// The utf8 digests take the bytes as they stand, so é counts as c3 a9. The unicode ones first turn
// the text into two-byte characters, which is why the same text gives a different digest there.
TEST_F(ZarqBuiltinsTest, DigestsAndBase64OfStrings) {
  struct Case {
    const char* function;
    const char* text;
    const char* expected;
  } cases[] = {
      {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", "h\xc3\xa9", "33fcd01258e6ba07ef405dc9e721f3a7"},
      // Two bytes a character: A is 41 00, é is e9 00.
      {"md5_string_unicode", "A", "8214d1003f68a7d9b0356c0cbd7eee1a"},
      {"md5_string_unicode", "h\xc3\xa9", "a6863f142e78b444c09e9121e358d971"},
      // U+1F600 hashes as 00 F6 01 00: its low 16 bits, then the rest.
      {"md5_string_unicode", "\xf0\x9f\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
      {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_unicode", "A", "ef420abfddbda7b9ee665d85ef62e4a437554003"},
      {"sha1_string_unicode", "\xf0\x9f\x98\x80", "c7caa935d2910f33488d8a17bd12be06d29cee1c"},
      {"base64_encode", "a", "YQ=="},
      {"base64_encode", "abc", "YWJj"},
      {"base64_encode", "", ""},
      {"base64_decode", "YWJj", "abc"},
      {"base64_decode", "YQ==", "a"},
      // Decoded bytes a, 0, b: the text ends at the zero byte.
      {"base64_decode", "YQBi", "a"},
      // Decoding stops at the first character outside the alphabet.
      {"base64_decode", "YWJj!YWJj", "abc"},
  };
  for (const Case& c : cases) {
    Value r = Builtin(c.function, {c.text});
    EXPECT_EQ(VALUE_STRING, r.Kind()) << c.function << "(" << c.text << ")";
    EXPECT_EQ(c.expected, r.Text()) << c.function << "(" << c.text << ")";
  }
  // Checked once after the loop: no case raises an error, not even the base64 text that stops
  // early at a foreign character.
  EXPECT_EQ("", Reported());
}

TEST_F(ZarqBuiltinsTest, FileDigestsReadTheSaveAreaBeforeTheBundle) {
  // The two copies of both.txt differ, so the digest tells which one was read: that of "abc" means
  // the save area won. The name bundled.txt exists in the bundle alone and is found in capitals
  // too.
  WriteBytes(BundleDir() / "both.txt", "bundle");
  WriteBytes(SaveDir() / "both.txt", "abc");
  WriteBytes(BundleDir() / "bundled.txt", "abc");
  WriteBytes(SaveDir() / "empty.txt", "");
  struct Case {
    const char* function;
    const char* name;
    const char* expected;
  } cases[] = {
      {"md5_file", "both.txt", "900150983cd24fb0d6963f7d28e17f72"},
      {"sha1_file", "both.txt", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"md5_file", "bundled.txt", "900150983cd24fb0d6963f7d28e17f72"},
      {"sha1_file", "BUNDLED.TXT", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"md5_file", "empty.txt", "d41d8cd98f00b204e9800998ecf8427e"},
      // Missing: the empty text, not the digest of no bytes.
      {"md5_file", "missing.txt", ""},
      {"sha1_file", "missing.txt", ""},
      {"md5_file", "../../escape.txt", ""},
  };
  for (const Case& c : cases) {
    Value r = Builtin(c.function, {c.name});
    EXPECT_EQ(VALUE_STRING, r.Kind()) << c.function << "(" << c.name << ")";
    EXPECT_EQ(c.expected, r.Text()) << c.function << "(" << c.name << ")";
  }
  // A file that exists but cannot be read gives the empty text as well.
  if (geteuid() != 0) {
    // Root can read a file whatever its mode, so the check runs for other users alone.
    chmod((SaveDir() / "both.txt").c_str(), 0);
    EXPECT_EQ("", Builtin("md5_file", {"both.txt"}).Text());
  }
  // A digest over more than one read chunk.
  std::string big(300000, 'x');
  // The bytes step by 7 modulo 256 and run through all 256 values before repeating, so the data is
  // not one constant byte from chunk to chunk.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteBytes(SaveDir() / "big.bin", big);
  EXPECT_EQ(Hash_Md5Text(""), Builtin("md5_file", {"empty.txt"}).Text());
  // The exact digest is not pinned; 32 hex digits show that the read succeeded, since a failed one
  // gives the empty text.
  EXPECT_EQ(32u, Builtin("md5_file", {"big.bin"}).Text().size());
  EXPECT_NE(Builtin("md5_file", {"big.bin"}).Text(), Builtin("md5_file", {"both.txt"}).Text());
}

TEST_F(ZarqBuiltinsTest, GuiSizeSettersAndGetters) {
  // Read before any setter runs, because a negative width and the maximise calls are expected to
  // fall back to the window's size.
  const double windowWidth = OS_GetWindowWidth(), windowHeight = OS_GetWindowHeight();
  struct Case {
    const char* setter;
    std::vector<Value> args;
    // The sizes are doubles so that the comparison is exact: 16777217 is 2^24 + 1, which a float
    // would round to 16777216. A fraction is cut off, so 200.7 reads back as 200, and 0 stays 0
    // where -1 gives the window's width.
    double width, height;
    bool maximise;
    float scaleX, scaleY, offsetX, offsetY;
  } cases[] = {
      {"display_set_gui_size", {640, 360}, 640, 360, false, 1, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
      {"display_set_gui_size", {0, 0}, 0, 0, false, 1, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
      {"display_set_gui_size", {-1, 200.7}, windowWidth, 200, false, 1, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
      // Sizes beyond single precision's exact integers read back as stored.
      {"display_set_gui_size", {16777217, 2147483647}, 16777217, 2147483647, false, 1, 1, kGuiOffsetNotGiven,
       kGuiOffsetNotGiven},
      {"display_set_gui_maximise", {}, windowWidth, windowHeight, true, 1, 1, kGuiOffsetNotGiven,
       kGuiOffsetNotGiven},
      {"display_set_gui_maximise", {2}, windowWidth, windowHeight, true, 2, 1, kGuiOffsetNotGiven,
       kGuiOffsetNotGiven},
      {"display_set_gui_maximize", {2, 3, 10, 20}, windowWidth, windowHeight, true, 2, 3, 10, 20},
  };
  // The settings are global and carry over from case to case, so each row lists all the fields.
  // Arguments left out of a maximise call take scale 1 and the not-given offset; {2} alone thus
  // gives scales 2 and 1.
  for (const Case& c : cases) {
    Value r = Builtin(c.setter, c.args);
    // The result is checked for the size setter alone; the maximise built-ins are judged by the
    // settings they leave behind.
    if (std::string(c.setter) == "display_set_gui_size") {
      EXPECT_EQ(0, r.Real());
    }
    EXPECT_EQ(c.width, Builtin("display_get_gui_width").Real()) << c.setter;
    EXPECT_EQ(c.height, Builtin("display_get_gui_height").Real()) << c.setter;
    EXPECT_EQ(c.maximise, g_GUISettings.maximise) << c.setter;
    EXPECT_EQ(c.scaleX, g_GUISettings.maximiseScaleX) << c.setter;
    EXPECT_EQ(c.scaleY, g_GUISettings.maximiseScaleY) << c.setter;
    EXPECT_EQ(c.offsetX, g_GUISettings.maximiseOffsetX) << c.setter;
    EXPECT_EQ(c.offsetY, g_GUISettings.maximiseOffsetY) << c.setter;
  }
}

TEST_F(ZarqBuiltinsTest, DevicePointersAndTheGuiMapping) {
  g_InputFrame.mouseX[0] = 33;
  g_InputFrame.mouseY[0] = 44;
  // Device 9 is read back while 10 and -1 are out of range. For those the raw readers answer 0,
  // but the GUI reader leaves its result undefined.
  g_InputFrame.mouseX[9] = 5;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Under the identity the GUI position equals the raw one, which gives the base line for the
  // scaled transform below.
  VirtualKeys_SetGuiTransform(identity);
  EXPECT_EQ(33, Builtin("device_mouse_raw_x", {0}).Real());
  EXPECT_EQ(44, Builtin("device_mouse_raw_y", {0}).Real());
  EXPECT_EQ(5, Builtin("device_mouse_raw_x", {9}).Real());
  EXPECT_EQ(0, Builtin("device_mouse_raw_x", {10}).Real());
  EXPECT_EQ(0, Builtin("device_mouse_raw_y", {-1}).Real());
  EXPECT_EQ(33, Builtin("device_mouse_x_to_gui", {0}).Real());
  EXPECT_EQ(44, Builtin("device_mouse_y_to_gui", {0}).Real());
  EXPECT_TRUE(Builtin("device_mouse_x_to_gui", {10}).IsUndefined());
  // Half scale, moved by 10.25: floor of the single-precision result.
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 10.25f, -3, 0, 1};
  // The offsets sit in elements 12 and 13. x is 33 * 0.5 + 10.25 = 26.75, floored to 26, and y is
  // 44 * 0.5 - 3 = 19.
  VirtualKeys_SetGuiTransform(half);
  EXPECT_EQ(26, Builtin("device_mouse_x_to_gui", {0}).Real());
  EXPECT_EQ(19, Builtin("device_mouse_y_to_gui", {0}).Real());
  // The transform and the input frame are global, so both are put back. The button checks at the
  // end also rely on the cleared frame: with nothing held, button 1 answers 0, button 0 answers 1
  // and button -1 answers 0.
  VirtualKeys_SetGuiTransform(identity);
  g_InputFrame = InputFrame{};
  for (const char* name : {"device_get_tilt_x", "device_get_tilt_y", "device_get_tilt_z", "device_is_keypad_open"})
    EXPECT_EQ(0, Builtin(name).Real()) << name;
  EXPECT_EQ(0, Builtin("device_mouse_check_button", {0, 1}).Real());
  EXPECT_EQ(1, Builtin("device_mouse_check_button", {0, 0}).Real());
  EXPECT_EQ(0, Builtin("device_mouse_check_button", {0, -1}).Real());
}

TEST_F(ZarqBuiltinsTest, VirtualKeysAddShowHideAndDelete) {
  // The keys need their table before the first add; VirtualKeys_Free at the end of the test is its
  // counterpart.
  VirtualKeys_Create();
  EXPECT_EQ(1, Builtin("virtual_key_add", {10, 20, 30, 40, 65}).Real());
  // Handles start at 1 and slots at 0, so handle 1 is slot 0. The edges are derived from position
  // and size: right is 10 + 30 = 40 and bottom is 20 + 40 = 60.
  const VirtualKey* key = VirtualKey_Get(0);
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(kVirtualKeyInUse, key->flags);  // hidden until shown
  EXPECT_EQ(40, key->right);
  EXPECT_EQ(60, key->bottom);
  EXPECT_EQ(65, key->key);
  Builtin("virtual_key_show", {1});
  EXPECT_EQ(kVirtualKeyInUse | kVirtualKeyVisible, key->flags);
  Builtin("Zarq_HideVirtualKey", {1});
  EXPECT_EQ(kVirtualKeyInUse, key->flags);
  EXPECT_EQ(2, Builtin("Zarq_AddVirtualKey", {0, 0, 1, 1, 66}).Real());
  // Handle 0 is refused although slot 0 exists, because handles are one higher than slots. Reading
  // the report in each round also checks that every bad handle raises its own error.
  for (int handle : {0, 129, -1}) {
    Builtin("virtual_key_show", {handle});
    EXPECT_NE(std::string::npos, Reported().find("Illegal virtual key handle")) << handle;
  }
  // Deleting clears the flags of the slot, and the pointer taken earlier still shows it. The slot
  // is then free for the adds that follow.
  Builtin("virtual_key_delete", {1});
  EXPECT_EQ(0, key->flags);
  // Handle 2 is still in use, so the loop has one slot fewer than it has rounds and fills the
  // table. The add after it gets -1, and a full table is no error: nothing is reported.
  for (int i = 0; i < kVirtualKeyCount; ++i) Builtin("virtual_key_add", {0, 0, 1, 1, 1});
  EXPECT_EQ(-1, Builtin("virtual_key_add", {0, 0, 1, 1, 1}).Real());
  EXPECT_EQ("", Reported());
  VirtualKeys_Free();
}

// Edges past the int32 range keep its end (they wrapped to the other side,
// a key no touch could reach), and positions and sizes past it are not read
// as their low bits.
TEST_F(ZarqBuiltinsTest, VirtualKeyEdgesAndSizesKeepTheEndsOfTheRange) {
  VirtualKeys_Create();
  // The right edge would be 2147483600 + 100 = 2147483700, above 2147483647, and the bottom
  // -2147483600 - 100 = -2147483700, below -2147483648. Each stops at its own end of the range.
  EXPECT_EQ(1, Builtin("virtual_key_add", {2147483600.0, -2147483600.0, 100, -100, 65}).Real());
  const VirtualKey* key = VirtualKey_Get(0);
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(INT32_MAX, key->right);
  EXPECT_EQ(INT32_MIN, key->bottom);
  // The low 32 bits of these sizes are 5 and 6, so a plain cut would give a small key that looks
  // valid. The width becomes INT32_MAX instead, and the right edge, 10 more than that, stops there
  // too.
  EXPECT_EQ(2, Builtin("virtual_key_add", {10, 20, 4294967296.0 + 5, 4294967296.0 + 6, 66}).Real());
  key = VirtualKey_Get(1);
  EXPECT_EQ(INT32_MAX, key->width);
  EXPECT_EQ(INT32_MAX, key->height);
  EXPECT_EQ(INT32_MAX, key->right);
  VirtualKeys_Free();
}

TEST_F(ZarqBuiltinsTest, ReleaseModeSwitchesTheGridAndVertexHandlers) {
  // The base fixture's table is extended here, because the test needs the grid and vertex
  // built-ins by name.
  DS_Register();
  VertexBuffer_Register();
  // Looks the handler up afresh on every call, so a swap made in the table by the release mode
  // shows up as a different pointer.
  auto handler = [](const char* name) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    return Function_Entry(index)->handler;
  };
  const int32_t grid = static_cast<int32_t>(Builtin("ds_grid_create", {2, 2}).Real());
  // Release mode is switched off first, so that the two handlers kept for comparison are surely
  // the checked ones, whatever mode was set before.
  Builtin("tsl_release_mode", {0});
  const BuiltinHandler checkedGet = handler("ds_grid_get"), checkedVertex = handler("vertex_position");
  EXPECT_NE(std::string::npos, Printed("ds_grid_get", {grid, 5, 5}).second.find("index out of bounds reading"))
      << "the checked handler names a cell outside the grid";
  // 0.5 already counts as on and 0.49 as off. With it on, reading cell (5, 5) of the 2 by 2 grid
  // prints nothing, where the checked handler names the cell.
  for (double on : {1.0, 0.5}) {
    Builtin("tsl_release_mode", {on});
    EXPECT_NE(checkedGet, handler("ds_grid_get")) << on;
    EXPECT_NE(checkedVertex, handler("vertex_position")) << on;
    EXPECT_EQ("", Printed("ds_grid_get", {grid, 5, 5}).second) << on;
  }
  // Switching off must bring back the very same handlers, which also leaves the table in its
  // checked state.
  Builtin("tsl_release_mode", {0.49});
  EXPECT_EQ(checkedGet, handler("ds_grid_get"));
  EXPECT_EQ(checkedVertex, handler("vertex_position"));
  DS_DestroyAll();
}

// The opener is a shell script that appends its argument to a file.
class ZarqUrlTest : public ZarqTest {
 protected:
  // The base class comes first, because the script and its log are placed under root_.
  void SetUp() override {
    ZarqTest::SetUp();
    opener_ = root_ / "opener.sh";
    log_ = root_ / "opened.txt";
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // before it is made executable and run. The %s format writes the URL as it stands, one to a
    // line, even if it holds spaces or percent signs.
    std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
    chmod(opener_.c_str(), 0755);
    OS_SetURLOpener(opener_.c_str());
  }
  // The opener path is global and points into this test's directory, so it is reset before the
  // base class tears down.
  void TearDown() override {
    OS_SetURLOpener(nullptr);
    ZarqTest::TearDown();
  }
  // The lines the opener wrote, once `count` of them are there (or 5 s passed).
  std::vector<std::string> Opened(size_t count) {
    std::vector<std::string> lines;
    // The opener runs as a process of its own and may finish after url_open has returned, hence
    // the polling: 500 tries of 10 ms make the 5 s.
    for (int tries = 0; tries < 500; ++tries) {
      // The log is read from its start on each try, so lines from the try before must go or they
      // would count twice. A log that does not exist yet simply gives no lines.
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }
  std::filesystem::path opener_, log_;
};

TEST_F(ZarqUrlTest, OpensUrlsAndFilesAndRefusesTheRest) {
  // A name without a protocol is looked up as a file: this one exists and is opened, while
  // nowhere.txt is refused. The C: in front of a name does not pass for a protocol, and file: is
  // refused in capitals as well.
  WriteBytes(SaveDir() / "notes.txt", "x");
  struct Case {
    const char* function;
    std::vector<Value> args;
    const char* report;  // "" when the opener is started
  } cases[] = {
      {"url_open", {"http://example.invalid/a b"}, ""},
      {"url_open_full", {"mailto:someone@example.invalid", "x", "y"}, ""},
      {"Zarq_OpenURL_ext", {"https://example.invalid/", "_blank"}, ""},
      {"url_open", {"notes.txt"}, ""},
      {"url_open", {"nowhere.txt"}, "Protocol missing from URL."},
      {"url_open", {"C:nowhere.txt"}, "Protocol missing from URL."},
      {"url_open", {"FILE:/tmp/x"}, "file URI protocol not support."},
      {"url_open", {"file:///tmp/x"}, "file URI protocol not support."},
      {"url_open", {3}, "Illegal argument type"},
      {"url_open", {}, "Illegal argument count"},
      {"url_open_ext", {}, "Illegal argument count"},
  };
  size_t started = 0;
  for (const Case& c : cases) {
    Value r = Builtin(c.function, c.args);
    EXPECT_EQ(0, r.Real()) << c.function;
    const std::string report = Reported();
    if (c.report[0] == '\0') {
      EXPECT_EQ("", report) << c.function;
      // Counts the cases that start an opener, so that the wait below knows how many lines to
      // expect.
      ++started;
    } else {
      EXPECT_NE(std::string::npos, report.find(c.report)) << c.function << ": " << report;
    }
  }
  std::vector<std::string> lines = Opened(started);
  // The openers run side by side and may append in any order, so both lists are sorted before they
  // are compared.
  std::sort(lines.begin(), lines.end());
  // A file from the save area reaches the opener as a file URL with its full path, although a file
  // URL given by the caller is refused.
  const std::string saved = "file://" + (SaveDir() / "notes.txt").string();
  std::vector<std::string> expected = {"http://example.invalid/a b", "mailto:someone@example.invalid",
                                       "https://example.invalid/", saved};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, lines);
  EXPECT_EQ("localhost", Builtin("url_get_domain", {"anything"}).Text());
}

TEST_F(ZarqUrlTest, RepeatedOpeningsLeaveNoZombie) {
  OS_SetURLOpener("/bin/true");
  for (int i = 0; i < 100; ++i) Builtin("url_open", {"http://example.invalid/"});
  // Gives the last children time to exit, since a child that is still running would not show up as
  // a zombie.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int zombies = 0;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // Entries of /proc that are not processes have no such line, and a process may end between the
    // listing and the read; both are passed over.
    if (!std::getline(stat, text)) continue;
    // The command name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one marks its end. In "12 (a) b) Z 7" the text after it starts two characters on and
    // gives state Z and parent 7.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state == "Z") ++zombies;
  }
  EXPECT_EQ(0, zombies);
}

TEST_F(ZarqBuiltinsTest, CloudAdvertisingAndAnalyticsAnswerWithoutAService) {
  WriteBytes(BundleDir() / "cloud.txt", "kept");
  // The cloud built-ins answer with the id the next request would get. None is used up, so all
  // three return the same number, and the check after the loop finds it unchanged.
  const double next = Request_PeekId();
  struct Case {
    const char* name;
    std::vector<Value> args;
    double result;      // NaN: left undefined
    const char* report;
  } cases[] = {
      {"cloud_string_save", {"text", "description"}, next, ""},
      {"cloud_file_save", {"cloud.txt", "description"}, next, ""},
      {"cloud_synchronise", {}, next, ""},
      {"cloud_string_save", {1, "description"}, 0, "Illegal argument type"},
      {"cloud_string_save", {"text", 2}, 0, "Illegal argument type"},
      {"cloud_string_save", {"text"}, 0, "Illegal argument count"},
      {"ads_move", {0, 0, 5}, std::nan(""), "Illegal advertising slot number"},
      {"ads_disable", {-1}, std::nan(""), "Illegal advertising slot number"},
      {"ads_disable", {4}, std::nan(""), ""},
      {"Zarq_DisableAds", {}, std::nan(""), "Illegal argument count"},
      {"ads_get_display_width", {0}, 0, ""},
      {"ads_get_display_height", {7}, std::nan(""), "Illegal advertising slot number"},
      {"ads_interstitial_available", {}, 0, ""},
      {"ads_engagement_active", {0}, 0, ""},
      {"analytics_event_ext", {"level", "score", 10, "name"}, std::nan(""), ""},
      {"analytics_event_ext", {"level", 10, "score"}, std::nan(""), "malformed analytics parameter"},
      {"os_is_network_connected", {}, 1, ""},
      {"os_lock_orientation", {1}, 0, ""},
      {"achievement_available", {}, 0, ""},
      {"Zarq_PostScore", {"board", 10}, 0, ""},
      {"achievement_post", {"name", 1.5}, 0, ""},
      {"achievement_increment", {1, 1}, 0, "Illegal argument type"},
      {"achievement_post", {"name"}, 0, "Illegal argument count"},
      {"achievement_login_status", {}, 0, ""},
  };
  for (const Case& c : cases) {
    Value r = Builtin(c.name, c.args);
    // NaN marks a result left undefined. It equals nothing, not even itself, so it has to be
    // tested with std::isnan before the plain comparison.
    if (std::isnan(c.result)) {
      EXPECT_TRUE(r.IsUndefined()) << c.name;
    } else {
      EXPECT_EQ(c.result, r.Real()) << c.name;
    }
    const std::string report = Reported();
    if (c.report[0] == '\0') {
      EXPECT_EQ("", report) << c.name;
    } else {
      EXPECT_NE(std::string::npos, report.find(c.report)) << c.name << ": " << report;
    }
  }
  EXPECT_EQ(next, Request_PeekId()) << "no request was made";
  // The rows with valid achievement and score calls must not have queued anything either, as
  // achievements are unavailable.
  EXPECT_EQ(0, AchievementCache_Count()) << "nothing was posted";
  EXPECT_EQ("", Builtin("openfeint_accept_challenge").Text());
  // The file saved in the loop exists in the bundle; this one exists nowhere, so the call answers
  // 0 and prints the failure instead of giving a request id.
  auto [missing, printed] = Printed("cloud_file_save", {"gone.txt", "d"});
  EXPECT_EQ(0, missing.Real());
  EXPECT_EQ("ERROR!!! :: Failed to open file: gone.txt\n", printed);
  EXPECT_EQ("Calling F_Zarq_AchievementEvent\n", Printed("achievement_event", {"e"}).second);
}

// The built-ins whose service does nothing here read the arguments the
// service would take, each with its reader: a kind the reader refuses raises
// its error (an undefined value for a text, a text for a number); arguments
// not given are not read, nor the ones no service would take.
TEST_F(ZarqBuiltinsTest, PassThroughBuiltinsReadTheArgumentsTheirServiceTakes) {
  // The tail of each message names the kind found, the kind wanted and the reader that refused it,
  // so a built-in that used another reader would fail its row.
  const char* kText = "incorrect type (undefined) expecting a String (ZQKS)";
  const char* kInt = "incorrect type (string) expecting a Number (ZQKI32)";
  const char* kBool = "incorrect type (string) expecting a Number (ZQKB)";
  const Value u;  // undefined
  struct Case {
    const char* name;
    std::vector<Value> args;
    // Counts from 1, as the messages do. Where one argument is bad, the others are valid or come
    // later, so the number shows which one was read and refused.
    int argument;       // 0: no error
    const char* error;
  } cases[] = {
      {"achievement_event", {u}, 1, kText},
      {"achievement_show", {"x", "t"}, 1, kInt},
      {"achievement_show", {1, "t", "x"}, 3, kInt},
      {"achievement_get_pic", {u}, 1, kText},
      {"achievement_get_info", {u}, 1, kText},
      {"achievement_load_leaderboard", {"b", 0, "x", 0}, 3, kInt},
      {"achievement_load_leaderboard", {"b", 1, 10, 0}, 0, ""},
      {"achievement_send_challenge", {"a", "b", 1, 2, u}, 5, kText},
      {"achievement_show_challenge_notifications", {1, 1, "x"}, 3, kInt},
      {"achievement_map_achievement", {"a", u}, 2, kText},
      {"achievement_map_leaderboard", {"a", "b", "x"}, 3, kInt},
      {"achievement_map_leaderboard", {"a", "b"}, 0, ""},
      {"openfeint_send_challenge", {"a", "b", u}, 3, kText},
      {"openfeint_send_social", {u, "b", "c"}, 1, kText},
      {"openfeint_send_invite", {u}, 1, kText},
      {"openfeint_set_url", {u}, 1, kText},
      {"openfeint_send_result", {"x", "t"}, 1, kInt},
      {"Zarq_EnableAds", {1, "x", "y", "z", "w"}, 2, kInt},
      {"ads_enable", {0, 0, "x"}, 3, kInt},
      {"ads_enable", {0, 0, 1}, 0, ""},
      {"ads_move", {"x", 0, 1}, 1, kInt},
      {"ads_event", {u}, 1, kText},
      {"ads_event_preload", {u}, 1, kText},
      {"ads_setup", {u, 1}, 1, kText},
      {"ads_setup", {"a", u}, 0, ""},
      {"shop_leave_rating", {"a", "b", "c", u}, 4, kText},
      {"analytics_event", {u}, 1, kText},
      {"analytics_event_ext", {u, "k", 1}, 1, kText},
      {"os_powersave_enable", {"x"}, 1, kBool},
      {"os_powersave_enable", {1}, 0, ""},
      {"os_lock_orientation", {"x"}, 1, kInt},
      {"zqk_player_run", {"other.unx", u, "", ""}, 2, kText},
  };
  // The named game exists, so the zqk_player_run row is about its refused second argument and not
  // about a missing file.
  WriteBytes(SaveDir() / "other.unx", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error_Reset();
    // Set again after each reset, so that an expected error is recorded for the check below and
    // the loop can go on.
    g_Error.suppressed = true;
    // Some of these built-ins print a line of their own. The output is caught and dropped, since
    // the error message alone matters here.
    testing::internal::CaptureStdout();
    Builtin(c.name, c.args);
    testing::internal::GetCapturedStdout();
    const std::string message = g_Error.occurred ? Error_LastMessage() : "";
    if (c.argument == 0) {
      EXPECT_EQ("", message);
    } else {
      // The name in front is the call path's (the runner test sees it).
      const std::string tail = " argument " + std::to_string(c.argument) + " " + c.error;
      // Compares the end of the message, such as " argument 3 " followed by the error. The message
      // must also be longer than that tail, so a missing name in front fails.
      EXPECT_TRUE(message.size() > tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
          << message;
    }
  }
  EXPECT_FALSE(GameChange_Pending()) << "a game change with a refused argument is not made";
  GameChange_Clear();
  Error_Reset();
  g_Error.suppressed = true;
}

TEST_F(ZarqBuiltinsTest, DeviceOsAndRunnerInformation) {
  char config[] = "Release";
  // The header is global and is pointed at a local array for a moment; the old pointer must be
  // back before the array goes out of scope.
  char* old = g_Header.configName;
  g_Header.configName = config;
  EXPECT_EQ("Release", Builtin("os_get_config").Text());
  EXPECT_EQ("Release", Builtin("Zarq_GetConfig").Text());
  g_Header.configName = old;
  EXPECT_EQ(6, Builtin("Zarq_GetPlatform").Real());
  EXPECT_EQ(-1, Builtin("Zarq_GetDevice").Real());
  EXPECT_EQ("us", Builtin("os_get_region").Text());
  EXPECT_EQ(OS_GetLanguage(), Builtin("os_get_language").Text());
  EXPECT_EQ(1, Builtin("code_is_compiled").Real());
  EXPECT_EQ(1, Builtin("window_has_focus").Real());
  EXPECT_EQ(OS_GetDpiX(), Builtin("display_get_dpi_x").Real());
  // The timer counts microseconds: the 20 ms sleep must show as at least 20000, and the wide upper
  // bound of 2 s leaves room for a busy machine. The two names must share one clock for the
  // difference to mean anything.
  const double t0 = Builtin("get_timer").Real();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double t1 = Builtin("Zarq_GetTimer").Real();
  EXPECT_GE(t1 - t0, 20000);
  EXPECT_LT(t1 - t0, 2000000);
  CommandLine_SetText(&g_CommandLine.launchArgument, "demo");
  EXPECT_EQ("demo", Builtin("zqk_player_launch_args").Text());
  // Clearing the argument with null makes the built-in give the empty text, and leaves nothing
  // behind for later tests.
  CommandLine_SetText(&g_CommandLine.launchArgument, nullptr);
  EXPECT_EQ("", Builtin("zqk_player_launch_args").Text());
  // The answer is the opposite of g_FirstRun, a global that is left true again at the end.
  g_FirstRun = true;
  EXPECT_EQ(0, Builtin("zqk_player_restarted").Real());
  g_FirstRun = false;
  EXPECT_EQ(1, Builtin("zqk_player_restarted").Real());
  g_FirstRun = true;
  EXPECT_EQ(0, Builtin("extension_stubfunc_real").Real());
  EXPECT_EQ("", Builtin("extension_stubfunc_string").Text());

  g_WindowPlacement = WindowPlacement{};
  g_WindowPlacement.applicationWidth = 320;
  g_WindowPlacement.applicationHeight = 200;
  // Switching the surface off copies the application size, 320 by 200, into the restore fields.
  Builtin("application_surface_enable", {0.5});  // 0.5 is not above 0.5
  EXPECT_EQ(0, Builtin("application_surface_is_enabled").Real());
  EXPECT_EQ(320, g_WindowPlacement.restoreWidth);
  EXPECT_EQ(200, g_WindowPlacement.restoreHeight);
  Builtin("application_surface_enable", {1});
  EXPECT_EQ(1, Builtin("application_surface_is_enabled").Real());
  Builtin("application_surface_draw_enable", {0});
  EXPECT_FALSE(g_WindowPlacement.applicationSurfaceDraw);
  g_WindowPlacement = WindowPlacement{};
  Value position = Builtin("application_get_position");
  EXPECT_EQ(VALUE_ARRAY, position.Kind());

  // A game change: the named game from the save area, this run's launcher to return to.
  WriteBytes(SaveDir() / "other.unx", "x");
  // With the two texts after the game's name empty, the change is still pending but returnTo stays
  // null.
  auto [ignored, printed] = Printed("zqk_player_run", {"other.unx", "", ""});
  EXPECT_EQ("Launching game from zqk_player_run..\n", printed);
  ASSERT_TRUE(GameChange_Pending());
  // The stored path may be spelled with redundant parts, so it is normalised before the
  // comparison.
  EXPECT_EQ((SaveDir() / "other.unx").string(), std::filesystem::path(g_GameChange.next).lexically_normal().string());
  EXPECT_EQ(nullptr, g_GameChange.returnTo);
  // A pending change is global and would otherwise carry over into the next test.
  GameChange_Clear();
}

TEST_F(ZarqBuiltinsTest, PauseEventLastsOneFrame) {
  PauseEvent_Set(false);
  // One capture spans all five frame hooks, so the text at the end checks how often and in what
  // order the lines are printed.
  testing::internal::CaptureStdout();
  PauseFrameHook();
  EXPECT_EQ(0, Builtin("os_is_paused").Real());
  // Posting just leaves a request, which the next frame hook turns into the paused state. A hook
  // that finds no new request ends the pause, and one more after that prints nothing.
  PauseEvent_Post();
  EXPECT_EQ(0, Builtin("os_is_paused").Real()) << "not before the next frame hook";
  PauseFrameHook();
  EXPECT_EQ(1, Builtin("Zarq_OSPauseEvent").Real());
  PauseEvent_Post();  // again during the paused frame: one more frame
  PauseFrameHook();
  EXPECT_EQ(1, Builtin("os_is_paused").Real());
  PauseFrameHook();
  EXPECT_EQ(0, Builtin("os_is_paused").Real());
  PauseFrameHook();
  EXPECT_EQ(
      "Pause event has been registered for this frame\nPause event has been registered for this frame\n"
      "Pause event has been unregistered\n",
      testing::internal::GetCapturedStdout());
}

TEST_F(ZarqBuiltinsTest, OtherPlatformsAnswerMinusOneInSilence) {
  int32_t first = -1;
  ASSERT_TRUE(Function_Find("ps4_share_screenshot_enable", &first));
  // Counts from the first of these names to the end of the table, so they must be registered last
  // and together. A built-in registered after them would change the 323 and be called by the loop
  // as well.
  ASSERT_EQ(323, Function_Count() - first);
  for (int32_t i = first; i < Function_Count(); ++i) {
    const char* name = Function_Entry(i)->name;
    // Called without arguments and with nine of mixed kinds, to show that neither the count nor
    // the kinds are looked at.
    for (std::vector<Value> args : {std::vector<Value>{}, std::vector<Value>{"x", 1, 2, 3, 4, 5, 6, 7, 8}}) {
      auto [r, printed] = Printed(name, args);
      EXPECT_EQ(-1, r.Real()) << name;
      EXPECT_EQ("", printed) << name;
    }
  }
  EXPECT_EQ("", Reported());
}

TEST_F(ZarqBuiltinsTest, PhoneTilesSayTheyAreNotSupported) {
  const std::string kNot = "Windows Phone functionality not supported on this platform\n";
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string printed;
    // Where this is false the built-in prints its line but never sets a result, so the value must
    // still be undefined.
    bool result;  // the result is set to 0
    const char* report;
  } cases[] = {
      {"winphone_tile_title", {"x"}, kNot, true, ""},
      {"winphone_tile_title", {3}, "incorrect arguments to winphone_tile_title( title )\n", true, ""},
      {"winphone_tile_back_content_wide", {}, "incorrect arguments to winphone_tile_back_content_wide( content )\n",
       true, ""},
      {"winphone_tile_small_background_image", {"a", "b"},
       "incorrect arguments to winphone_tile_small_background_image( filename )\n", true, ""},
      {"winphone_tile_count", {1}, kNot, false, ""},
      {"winphone_tile_background_colour", {1}, kNot, false, ""},
      {"winphone_tile_wide_content", {1, 2}, kNot, true, ""},
      {"winphone_tile_cycle_images", {"a", "b"}, kNot, true, ""},
      {"winphone_tile_cycle_images", {},
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n", true,
       "Illegal argument count"},
      {"winphone_tile_cycle_images", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n", true,
       "Illegal argument count"},
  };
  // A wrong kind or count prints the usage line in place of the general one. For the cycle images,
  // which take one to nine names, none or ten also raise an error, while the other rows with wrong
  // arguments report nothing.
  for (const Case& c : cases) {
    auto [r, printed] = Printed(c.name, c.args);
    EXPECT_EQ(c.printed, printed) << c.name;
    if (c.result) {
      EXPECT_EQ(0, r.Real()) << c.name;
    } else {
      EXPECT_TRUE(r.IsUndefined()) << c.name;
    }
    const std::string report = Reported();
    if (c.report[0] == '\0') {
      EXPECT_EQ("", report) << c.name;
    } else {
      EXPECT_NE(std::string::npos, report.find(c.report)) << c.name;
    }
  }
}

}  // namespace
