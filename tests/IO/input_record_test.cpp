// Input recording and playback through Input_Startup and Input_Update: the
// file written frame by frame, read back in place of the live input, and
// every way a file can fail leaving live input working.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "IO/IO_Main.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Run/Startup_State.h"

namespace {

namespace fs = std::filesystem;

class InputRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq-record-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    // The first latch of a process starts from the frame half; have it done.
    Input_Startup();
    Input_Update();
  }
  void TearDown() override {
    Input_Shutdown();
    ParseCommandLine(nullptr);
    g_CommandLine.inputRecord = g_CommandLine.inputPlayback = false;
    Input_Startup();
    fs::remove_all(folder_);
  }

  // Starts input as the runner does with this command line.
  void Start(const std::string& arguments) {
    Input_Shutdown();
    ParseCommandLine(arguments.c_str());
    Input_Startup();
  }

  // The scripted input of frame n: keys, text, buttons, wheel and pointer.
  static void Feed(int n) {
    if (n % 7 == 0) Input_KeyDown(XK_a, 'a');
    if (n % 7 == 3) Input_KeyUp(XK_a, 'a');
    if (n % 11 == 0) Input_KeyDown(XK_Left, 0);
    if (n % 11 == 5) Input_KeyUp(XK_Left, 0);
    Input_CharTyped('a' + n % 26);
    if (n % 5 == 0) Input_MouseDown(n % 2 == 0 ? 1 : 2);
    if (n % 5 == 2) {
      Input_MouseUp(1);
      Input_MouseUp(2);
    }
    if (n % 9 == 0) Input_MouseDown(4);
    g_InputIncoming.mouseX = 3 * n - 20;
    g_InputIncoming.mouseY = 400 - n;
  }

  // Records two frames, G pressed (the pointer at 123, the last character
  // `lastChar` when not 0) and released, and returns the file's bytes.
  std::string RecordG(const std::string& file, int lastChar = 0) {
    Start("-record " + file);
    if (lastChar != 0) Input_SetLastChar(lastChar);
    Input_KeyDown(XK_g, 'g');
    g_InputIncoming.mouseX = 123;
    Input_Update();
    Input_KeyUp(XK_g, 'g');
    Input_Update();
    Input_Shutdown();
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static bool WriteGzip(const std::string& file, const std::string& bytes) {
    gzFile out = gzopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) == int(bytes.size());
    return gzclose(out) == Z_OK && written;
  }

  fs::path folder_;
};

std::vector<uint8_t> Snapshot() {
  std::vector<uint8_t> bytes(sizeof(InputFrame));
  memcpy(bytes.data(), &g_InputFrame, sizeof(InputFrame));
  return bytes;
}

TEST_F(InputRecordTest, SixtyRecordedFramesPlayBackFrameByFrame) {
  const std::string file = (folder_ / "input.rec").string();
  Start("-record " + file);
  ASSERT_TRUE(Input_Recording());
  std::vector<std::vector<uint8_t>> live;
  std::vector<std::string> text;
  for (int n = 0; n < 60; ++n) {
    Feed(n);
    Input_Update();
    live.push_back(Snapshot());
    text.push_back(Input_GetKeyboardString());
  }
  Input_Shutdown();
  EXPECT_EQ(60u * 5086u, fs::file_size(file));

  Start("-playback " + file);
  ASSERT_TRUE(Input_PlayingBack());
  for (int n = 0; n < 60; ++n) {
    // Live input during playback is ignored.
    Input_KeyDown(XK_z, 'z');
    Input_MouseDown(3);
    g_InputIncoming.mouseX = 9999;
    Input_Update();
    const InputFrame& was = *reinterpret_cast<const InputFrame*>(live[n].data());
    EXPECT_EQ(0, memcmp(live[n].data(), &g_InputFrame, sizeof(InputFrame))) << "frame " << n;
    EXPECT_EQ(text[n], Input_GetKeyboardString()) << n;
    EXPECT_EQ(was.held['A'] != 0, Input_KeyboardCheck('A')) << n;
    EXPECT_FALSE(Input_KeyHeld('Z'));
    EXPECT_EQ(3 * n - 20, g_InputFrame.mouseX[0]);
    EXPECT_EQ(400 - n, g_InputFrame.mouseY[0]);
  }
}

TEST_F(InputRecordTest, HeldKeysOfTheLastFrameStayHeldAfterTheEnd) {
  const std::string file = (folder_ / "held.rec").string();
  Start("-record " + file);
  Input_KeyDown(XK_Left, 0);
  Input_MouseDown(1);
  Input_Update();
  Input_Shutdown();

  Start("-playback " + file);
  Input_Update();
  EXPECT_TRUE(Input_KeyPressed(37));
  for (int frame = 0; frame < 5; ++frame) {
    Input_KeyUp(XK_Left, 0);
    Input_MouseUp(1);
    Input_Update();
    EXPECT_TRUE(Input_KeyHeld(37)) << frame;
    EXPECT_TRUE(Input_CheckMouseButton(1, 0)) << frame;
    EXPECT_FALSE(Input_KeyPressed(37)) << "edge flags are cleared after the end";
    EXPECT_FALSE(Input_KeyReleased(37));
  }
}

TEST_F(InputRecordTest, AShortLastRecordIsReadAsFarAsItGoes) {
  const std::string file = (folder_ / "short.rec").string();
  Start("-record " + file);
  g_InputIncoming.mouseX = 7;
  Input_Update();
  g_InputIncoming.mouseX = 50;
  Input_KeyDown(XK_b, 'b');
  Input_Update();
  Input_Shutdown();
  // Cut the second record inside the key flags: 'B' (66) held, the pointer lost.
  fs::resize_file(file, kInputRecordSize + 4112 + 67);
  Start("-playback " + file);
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('B'));
  EXPECT_EQ(7, g_InputFrame.mouseX[0]);
  Input_Update();
  EXPECT_TRUE(Input_KeyHeld('B'));
  EXPECT_EQ(7, g_InputFrame.mouseX[0]);
}

TEST_F(InputRecordTest, BothOptionsOnlyRead) {
  const std::string file = (folder_ / "both.rec").string();
  Start("-record " + file);
  Input_KeyDown(XK_c, 'c');
  Input_Update();
  Input_Shutdown();
  Start("-record " + file + " -playback " + file);
  EXPECT_TRUE(Input_PlayingBack());
  EXPECT_FALSE(Input_Recording());
  Input_Update();
  Input_Update();
  Input_Shutdown();
  EXPECT_EQ(5086u, fs::file_size(file));
  EXPECT_TRUE(Input_KeyHeld('C'));
}

TEST_F(InputRecordTest, FilesThatFailLeaveLiveInputWorking) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"-playback " + (folder_ / "missing.rec").string(), "Cannot open the input playback file"},
      {"-record " + (folder_ / "no" / "such" / "folder.rec").string(), "Cannot open the input recording file"},
      {"-playback " + folder_.string(), "Input playback failed"},  // a folder opens but cannot be read
      {"-record /dev/full", "Input recording failed"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    Start(c.arguments);
    Input_KeyDown(XK_d, 'd');
    Input_Update();
    Input_Update();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(c.message)) << c.arguments << "\n" << out;
    EXPECT_FALSE(Input_PlayingBack()) << c.arguments;
    EXPECT_FALSE(Input_Recording()) << c.arguments;
    EXPECT_TRUE(Input_KeyHeld('D')) << c.arguments;
    Input_KeyUp(XK_d, 'd');
    Input_Update();
    EXPECT_TRUE(Input_KeyReleased('D')) << c.arguments;
  }
}

}  // namespace

namespace {

// A recording gzipped (as the README's sample is) plays as the plain one; a
// file that is not a recording at all is refused with its name, input live.
// A replay says how far it has come every 500 frames, and where it ended.
TEST_F(InputRecordTest, PlaybackReportsItsProgress) {
  const std::string file = (folder_ / "long.rec").string();
  Start("-record " + file);
  for (int i = 0; i < 1000; ++i) Input_Update();
  Input_Shutdown();
  Start("-playback " + file);
  ASSERT_TRUE(Input_PlayingBack());
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1001; ++i) Input_Update();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Playback: 500 frames played\nPlayback: 1000 frames played\n"
            "Playback: the recording ended after 1000 frames\n",
            out);
}

TEST_F(InputRecordTest, GzippedRecordingsPlayAndOtherFilesAreRefused) {
  const std::string plain = (folder_ / "play.rec").string();
  const std::string bytes = RecordG(plain);
  ASSERT_EQ(2u * kInputRecordSize, bytes.size());

  const std::string packed = plain + ".gz";
  ASSERT_TRUE(WriteGzip(packed, bytes));

  Start("-playback " + packed);
  ASSERT_TRUE(Input_PlayingBack());
  Input_Update();
  EXPECT_TRUE(Input_KeyHeld('G'));
  EXPECT_EQ(123, g_InputFrame.mouseX[0]);
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('G'));
  EXPECT_TRUE(Input_KeyReleased('G'));

  // Gzip is told by its bytes, not by the file's name.
  const std::string renamed = (folder_ / "compressed.rec").string();
  fs::copy_file(packed, renamed);
  Start("-playback " + renamed);
  EXPECT_TRUE(Input_PlayingBack());
  Input_Update();
  EXPECT_TRUE(Input_KeyHeld('G'));

  // A text, plain or gzipped, is no recording.
  const std::string text = (folder_ / "text.rec").string(), packedText = text + ".gz";
  std::string words;
  for (int i = 0; i < 600; ++i) words += "not an input recording at all, just words. ";
  std::ofstream(text, std::ios::binary) << words;
  ASSERT_TRUE(WriteGzip(packedText, words));
  // Nor is a file that holds no whole frame, whatever its bytes: taken, it
  // would play nothing and leave the game deaf to the keyboard.
  const struct {
    const char* name;
    std::string bytes;
  } shortFiles[] = {
      {"ten.txt", "ten bytes\n"},
      {"data.bin", bytes.substr(0, 1700)},
      {"almost.rec", bytes.substr(0, kInputRecordSize - 1)},
      {"empty.rec", ""},
  };
  std::vector<std::string> refused = {text, packedText};
  for (const auto& f : shortFiles) {
    refused.push_back((folder_ / f.name).string());
    std::ofstream(refused.back(), std::ios::binary) << f.bytes;
  }
  for (const std::string& name : refused) {
    testing::internal::CaptureStdout();
    Start("-playback " + name);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Input_PlayingBack()) << name;
    EXPECT_NE(std::string::npos, log.find(name + " is not an input recording; input stays live\n")) << log;
    Input_KeyDown(XK_h, 'h');
    Input_Update();
    EXPECT_TRUE(Input_KeyHeld('H')) << name;
    Input_KeyUp(XK_h, 'h');
    Input_Update();
  }
}

// A plain recording begins with gzip's magic when the last character typed
// is one whose code is written so (35615 is 1F 8B 00 00): it plays as the
// plain recording it is. A gzipped one whose end was cut off still plays as
// far as it goes, as before.
TEST_F(InputRecordTest, RecordingsThatBeginAsGzipDoesAreToldByWhatFollows) {
  const std::string plain = (folder_ / "magic.rec").string();
  const std::string bytes = RecordG(plain, 35615);
  ASSERT_EQ(2u * kInputRecordSize, bytes.size());
  ASSERT_EQ(std::string("\x1f\x8b\0\0", 4), bytes.substr(0, 4));

  const std::string cut = (folder_ / "cut.rec.gz").string();
  ASSERT_TRUE(WriteGzip(cut, bytes));
  std::ifstream packed(cut, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
  std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() - 8);  // no trailer

  for (const std::string& name : {plain, cut}) {
    testing::internal::CaptureStdout();
    Start("-playback " + name);
    Input_Update();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(Input_PlayingBack()) << name << "\n" << log;
    EXPECT_TRUE(Input_KeyHeld('G')) << name;
    EXPECT_EQ(35615, g_InputFrame.lastChar) << name;
  }
}

}  // namespace
