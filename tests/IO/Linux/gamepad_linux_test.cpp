// The event-device pad layer fed through a pipe that stands in for a device
// node: the slot is laid out from capabilities as a probe would, kernel input
// events are written into the pipe, and each pass of Gamepad_ScanDevices is
// checked on the pad (connect, mapping, dead band, hats, buttons, loss).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Mapping.h"
#include "IO/Linux/Gamepad_Linux.h"

namespace {

// Checks a gamepad layer at three depths: pure helpers for axis correction, hat masks, GUIDs and
// layout; slots driven by whole scans; and a bare CGamepad given values by hand. In the scan tests
// Attach lays out a slot and opens its pipe, Send queues events, and nothing reaches the pad until
// Gamepad_ScanDevices runs. The slots, pads, mappings and event sink are global to the layer, so
// the fixture resets them around each of its tests.
const uint8_t kX360Guid[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0, 0};
const uint8_t kUnknownGuid[16] = {0x03, 0, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0, 1, 0, 0, 0};

// Events in the order they were raised. It sits at file level because Capture is passed as a plain
// function and has no object to write to.
std::vector<std::pair<std::string, int>> g_events;

void Capture(const char* type, int32_t index) { g_events.emplace_back(type, index); }

// Bit n lives in byte n / 8 at position n % 8, so KEY_ESC (1) sets bit 1 of byte 0.
void SetBit(uint8_t* bits, int n) { bits[n / 8] |= static_cast<uint8_t>(1 << (n % 8)); }

// A pad with the eleven buttons, six axes and one hat of the common layout.
DeviceCaps CommonPad() {
  DeviceCaps caps;
  for (int code : {BTN_A, BTN_B, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL,
                   BTN_THUMBR}) {
    SetBit(caps.keyBits, code);
  }
  for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) {
    SetBit(caps.absBits, code);
    caps.abs[code] = {0, -32768, 32767, 16, 0};
    caps.absKnown[code] = true;
  }
  for (int code : {ABS_Z, ABS_RZ}) {
    SetBit(caps.absBits, code);
    // Rests at one end, unlike the sticks: range 0 to 255, with a flat of 15 around the middle.
    // The layout test derives its dead band limits 225 and 285 from these numbers.
    caps.abs[code] = {0, 0, 255, 0, 15};
    caps.absKnown[code] = true;
  }
  for (int code : {ABS_HAT0X, ABS_HAT0Y}) {
    SetBit(caps.absBits, code);
    caps.abs[code] = {0, -1, 1, 0, 0};
    caps.absKnown[code] = true;
  }
  return caps;
}

// Gives each test a full table of fresh pads, no mappings and an empty event list. Tests that
// attach a device need it; the plain TEST cases don't touch the pad table.
class GamepadLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gamepad_Shutdown();
    Gamepad_ClearMappings();
    g_events.clear();
    Gamepad_SetEventSink(Capture);
    Gamepad_SetCount(kGamepadSlots);
    for (int n = 0; n < kGamepadSlots; ++n) Gamepad_Set(n, new CGamepad(16, 4));
    // mkdtemp replaces the XXXXXX in place, so this must be a writable array and not a pointer to
    // a literal.
    char dir[] = "/tmp/zq_pads_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }

  void TearDown() override {
    // Only the write ends are closed here; the read ends were handed to the slots as their
    // descriptors.
    for (int fd : writers_) close(fd);
    Gamepad_Shutdown();
    Gamepad_ClearMappings();
    Gamepad_SetEventSink(nullptr);
    std::string command = "rm -rf " + dir_;
    ASSERT_EQ(0, system(command.c_str()));
  }

  // Slot n becomes a device read from a pipe; its node is a file in the
  // temporary folder. Returns the node's path.
  std::string Attach(int n, const uint8_t guid[16]) {
    JoystickSlot* slot = Gamepad_Slot(n);
    // The layout comes first because it fills in the button and axis counts that SetCounts passes
    // to the pad below.
    Gamepad_LayoutFromCaps(slot, CommonPad());
    int fds[2];
    // Non-blocking, so a read on a drained pipe returns at once and a scan can't hang waiting for
    // more events. EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
    slot->descriptor = fds[0];
    writer_[n] = fds[1];
    writers_.push_back(fds[1]);
    slot->path = dir_ + "/event" + std::to_string(n);
    // Creates an empty file. Its content is never used, but it has to exist: removing it is how a
    // test makes the scan see the device as lost.
    close(open(slot->path.c_str(), O_CREAT | O_WRONLY, 0600));
    std::copy(guid, guid + 16, slot->guid);
    Gamepad_Get(n)->SetCounts(slot->buttonCount, slot->axisCount);
    return slot->path;
  }

  // Writes one whole input_event per tuple of type, code and value, with a zero timestamp. A
  // failed ASSERT leaves this helper but does not stop the calling test.
  void Send(int n, std::vector<std::tuple<int, int, int>> events) {
    for (auto [type, code, value] : events) {
      input_event e{};
      e.type = static_cast<uint16_t>(type);
      e.code = static_cast<uint16_t>(code);
      e.value = value;
      ASSERT_EQ(static_cast<ssize_t>(sizeof e), write(writer_[n], &e, sizeof e));
    }
  }

  std::string dir_;
  // Write end by slot number, meaningful only after Attach for that slot; the others stay 0, which
  // is a real descriptor. That is why TearDown closes from writers_, which holds just the pipes
  // opened.
  int writer_[kGamepadSlots] = {};
  std::vector<int> writers_;
};

TEST(GamepadLinuxUnits, AxisCorrectionHatsGuidsAndBlockedDevices) {
  // min 0, max 255, flat 15: doubled values strictly between 225 and 285 are 0.
  AxisCorrection trigger{1, 225, 285, (1 << 28) / 195};
  EXPECT_EQ(-32768, Gamepad_CorrectAxis(trigger, 0));
  EXPECT_EQ(0, Gamepad_CorrectAxis(trigger, 113));
  EXPECT_EQ(0, Gamepad_CorrectAxis(trigger, 142));
  EXPECT_EQ(32767, Gamepad_CorrectAxis(trigger, 255));
  EXPECT_LT(Gamepad_CorrectAxis(trigger, 112), 0);
  EXPECT_GT(Gamepad_CorrectAxis(trigger, 143), 0);
  // With inUse at 0 the value is not scaled, just clamped to the signed 16-bit range.
  AxisCorrection unused{};
  EXPECT_EQ(32767, Gamepad_CorrectAxis(unused, 100000));
  EXPECT_EQ(-32768, Gamepad_CorrectAxis(unused, -100000));
  EXPECT_EQ(5, Gamepad_CorrectAxis(unused, 5));

  // Rows are y and columns x, with 1 as the centre. Up is 1, right 2, down 4 and left 8, and
  // diagonals add up: x 2, y 0 gives 3.
  const int32_t masks[3][3] = {{9, 1, 3}, {8, 0, 2}, {12, 4, 6}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(masks[y][x], Gamepad_HatMask(x, y));
  }

  uint8_t guid[16];
  Gamepad_MakeGuid(3, 0x045e, 0x028e, 0x114, "pad", guid);
  EXPECT_EQ("030000005e0400008e02000014010000", Gamepad_GuidText(guid));
  // With vendor 0 the ids are left out, even a non-zero product, and the name fills the 12 bytes
  // after the bus. It is cut to "Wireless pad" here; a shorter name is padded with zeros.
  Gamepad_MakeGuid(5, 0, 0x028e, 1, "Wireless pad name", guid);
  EXPECT_EQ("05000000" + std::string("576972656c65737320706164"), Gamepad_GuidText(guid));
  Gamepad_MakeGuid(5, 0, 0, 1, "ab", guid);
  EXPECT_EQ("05000000616200000000000000000000", Gamepad_GuidText(guid));

  EXPECT_TRUE(Gamepad_IsBlocked(0x056a, 0x0017));
  EXPECT_TRUE(Gamepad_IsBlocked(0x2516, 0x0028));
  EXPECT_FALSE(Gamepad_IsBlocked(0x045e, 0x028e));
}

TEST(GamepadLinuxUnits, LayoutPutsJoystickButtonsFirstAndSkipsHatAxes) {
  JoystickSlot slot;
  DeviceCaps caps = CommonPad();
  // KEY_ESC has a lower code than BTN_A, so a plain scan in code order would give it index 0 and
  // shift the pad buttons that mappings refer to by number.
  SetBit(caps.keyBits, KEY_ESC);  // a keyboard key comes after the pad buttons
  Gamepad_LayoutFromCaps(&slot, caps);
  EXPECT_EQ(12, slot.buttonCount);
  EXPECT_EQ(0, slot.keyMap[BTN_A]);
  EXPECT_EQ(10, slot.keyMap[BTN_THUMBR]);
  EXPECT_EQ(11, slot.keyMap[KEY_ESC]);
  EXPECT_EQ(6, slot.axisCount);
  EXPECT_EQ(2, slot.axisMap[ABS_Z]);
  EXPECT_EQ(1, slot.hatCount);
  EXPECT_EQ(1, slot.corrections[ABS_Z].inUse);
  EXPECT_EQ(225, slot.corrections[ABS_Z].c0);
  EXPECT_EQ(285, slot.corrections[ABS_Z].c1);
  EXPECT_EQ(0, slot.ballCount);
}

TEST_F(GamepadLinuxTest, MappedPadConnectsReadsAndIsLost) {
  std::string_view builtin = Gamepad_BuiltinMappingText();
  Gamepad_LoadMappingText(builtin.data(), builtin.size());
  std::string node = Attach(3, kX360Guid);
  CGamepad* pad = Gamepad_Get(3);

  // Queued before the first scan, so a single pass must connect the pad, apply the mapping and
  // read these values.
  Send(3, {{EV_KEY, BTN_A, 1}, {EV_ABS, ABS_Z, 255}, {EV_ABS, ABS_X, 16384}, {EV_ABS, ABS_HAT0Y, -1},
           {EV_ABS, ABS_HAT0X, 1}, {EV_KEY, BTN_MODE, 1}, {EV_KEY, BTN_SELECT, 1}, {EV_SYN, SYN_REPORT, 0}});
  Gamepad_ScanDevices();
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ((std::pair<std::string, int>{"gamepad discovered", 3}), g_events[0]);
  ASSERT_TRUE(pad->connected);
  EXPECT_STREQ("X360 Controller", pad->Description());
  EXPECT_STREQ("030000005e0400008e02000014010000", pad->GetGUID());
  EXPECT_EQ(17, pad->ButtonCount());  // every device button is bound
  EXPECT_EQ(6, pad->AxisCount());     // the two triggers follow as axes 4 and 5
  EXPECT_EQ(1, pad->HatCount());
  EXPECT_TRUE(pad->ButtonPressed(Gamepad_ButtonFromConstant(kGpFace1)));
  EXPECT_TRUE(pad->ButtonDown(0));
  EXPECT_TRUE(pad->ButtonDown(Gamepad_ButtonFromConstant(kGpFace1 + 8)));  // gp_select: the guide binding
  EXPECT_TRUE(pad->ButtonDown(16));                                      // back
  EXPECT_FLOAT_EQ((32767 / 32768.0f + 1) * 0.5f, pad->ButtonValue(6));   // lefttrigger on axis 2
  // Up (1) plus right (2). The same hat also drives the d-pad buttons checked next.
  EXPECT_EQ(3, pad->HatValue(0));
  EXPECT_EQ(1.0f, pad->ButtonValue(12));  // dpup
  EXPECT_EQ(1.0f, pad->ButtonValue(15));  // dpright
  EXPECT_EQ(0.0f, pad->ButtonValue(13));
  EXPECT_FLOAT_EQ(0.5f, pad->AxisValue(0));
  EXPECT_FLOAT_EQ(-0.5f, pad->AxisValue(0 | kGpNegate));
  pad->axisDeadzone = 0.2f;
  // What lies beyond the zone is stretched back to the full range: (0.5 - 0.2) / (1 - 0.2) =
  // 0.375.
  EXPECT_FLOAT_EQ(0.375f, pad->AxisValue(0));
  pad->axisDeadzone = 0.0f;

  // The dead band of the trigger axis, a release, the hat centred.
  Send(3, {{EV_KEY, BTN_A, 0}, {EV_ABS, ABS_Z, 120}, {EV_ABS, ABS_HAT0Y, 0}, {EV_ABS, ABS_HAT0X, 0}});
  Gamepad_ScanDevices();
  EXPECT_TRUE(pad->ButtonReleased(0));
  EXPECT_FALSE(pad->ButtonPressed(0));
  EXPECT_FLOAT_EQ(0.5f, pad->ButtonValue(6));
  EXPECT_EQ(0, pad->HatValue(0));
  // Still held with no new event: down stays true, while pressed holds just for the pass in which
  // the button went down.
  EXPECT_TRUE(pad->ButtonDown(16));
  EXPECT_FALSE(pad->ButtonPressed(16));

  // Without its mapping the pad reads the device as it is.
  pad->RemoveMapping();
  Gamepad_ScanDevices();
  EXPECT_EQ(11, pad->ButtonCount());
  EXPECT_EQ(6, pad->AxisCount());
  EXPECT_EQ(1, pad->HatCount());
  // Unmapped axes run from 0 to 1 instead of -1 to 1, so the stick's 0.5 becomes (0.5 + 1) / 2 =
  // 0.75 and the trigger's 0 becomes 0.5.
  EXPECT_FLOAT_EQ(0.75f, pad->AxisValue(0));
  EXPECT_FLOAT_EQ(0.5f, pad->AxisValue(2));
  // Device button 8 is BTN_MODE, held since the first batch.
  EXPECT_EQ(1.0f, pad->ButtonValue(8));

  // A test mapping takes the pad back to the standard layout.
  pad->TestMapping("x,mine,a:b8,");
  Gamepad_ScanDevices();
  // The 17 standard buttons, then the 10 of 11 device buttons this mapping leaves unbound. Button
  // 0 now reads device button 8, which is still held.
  EXPECT_EQ(17 + 10, pad->ButtonCount());
  EXPECT_EQ(1.0f, pad->ButtonValue(0));

  unlink(node.c_str());
  Gamepad_ScanDevices();
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ((std::pair<std::string, int>{"gamepad lost", 3}), g_events[1]);
  EXPECT_FALSE(pad->connected);
  EXPECT_EQ(0, pad->ButtonCount());
  EXPECT_EQ(0.0f, pad->ButtonValue(0));
  EXPECT_EQ(0.0f, pad->AxisValue(0));
  EXPECT_EQ(-1, Gamepad_Slot(3)->descriptor);
}

// No mapping text is loaded, so the pad stays raw: full up on axis 1 reads 0 and the untouched
// axis 0 reads 0.5. The pad reports no hats, yet the slot still tracks the hat state, 8 for left.
TEST_F(GamepadLinuxTest, UnmappedPadReadsRawValuesAndNoHats) {
  Attach(5, kUnknownGuid);
  CGamepad* pad = Gamepad_Get(5);
  Send(5, {{EV_KEY, BTN_B, 1}, {EV_ABS, ABS_Y, -32768}, {EV_ABS, ABS_HAT0X, -1}});
  Gamepad_ScanDevices();
  ASSERT_TRUE(pad->connected);
  EXPECT_EQ(nullptr, pad->Mapping());
  EXPECT_EQ(11, pad->ButtonCount());
  EXPECT_EQ(6, pad->AxisCount());
  EXPECT_EQ(0, pad->HatCount());
  EXPECT_EQ(1.0f, pad->ButtonValue(1));
  EXPECT_FLOAT_EQ(0.0f, pad->AxisValue(1));
  EXPECT_FLOAT_EQ(0.5f, pad->AxisValue(0));
  // Axis 1 as a button, negative half: it reads |value| below minus the dead zone.
  pad->SetCounts(11, 6);
  EXPECT_EQ(0.0f, pad->ButtonValue(kGpAxisAsButton | kGpNegativeHalf | 1));
  EXPECT_FLOAT_EQ(0.5f, pad->ButtonValue(kGpAxisAsButton | 0));
  EXPECT_EQ(8, Gamepad_Slot(5)->hatStates[0]);
  Gamepad_PostDiscovered();
  EXPECT_EQ((std::pair<std::string, int>{"gamepad discovered", 5}), g_events.back());
}

struct DeadzoneCase {
  float deadzone, value, expected;
};

// Exercises CGamepad without a device. A zone of 1 is the edge case: scaling by 1 - zone would
// divide by zero, yet full deflection must still read -1 and 0.5 must read 0.
TEST(GamepadClassTest, DeadZoneThresholdAndAxisButtons) {
  CGamepad pad(2, 2);
  pad.connected = true;
  const DeadzoneCase cases[] = {
      {0.2f, 0.6f, 0.5f}, {0.2f, -0.1f, 0.0f}, {0.2f, -1.0f, -1.0f}, {1.0f, 0.5f, 0.0f},
      {1.0f, -1.0f, -1.0f}, {0.0f, -0.3f, -0.3f},
  };
  for (const DeadzoneCase& c : cases) {
    float buttons[2] = {0, 0};
    float axes[2] = {c.value, -c.value};
    pad.SetValues(buttons, axes, nullptr);
    pad.axisDeadzone = c.deadzone;
    EXPECT_FLOAT_EQ(c.expected, pad.AxisValue(0)) << c.deadzone << " " << c.value;
  }
  pad.axisDeadzone = 0.0f;
  float buttons[2] = {0.4f, 1.0f};
  float axes[2] = {0.3f, -0.7f};
  pad.SetValues(buttons, axes, nullptr);
  EXPECT_FALSE(pad.ButtonDown(0));
  // The threshold is inclusive: a value of exactly 0.4 counts as down.
  pad.buttonThreshold = 0.4f;
  EXPECT_TRUE(pad.ButtonDown(0));
  pad.buttonThreshold = 0.5f;
  EXPECT_TRUE(pad.ButtonDown(kGpAxisAsButton | kGpNegativeHalf | 1));  // axis 1's negative half, 0.7
  EXPECT_FLOAT_EQ(0.7f, pad.ButtonValue(kGpAxisAsButton | kGpNegativeHalf | kGpIgnoredBit | 1));
  // Without the negative-half flag an axis at -0.7 reads 0 as a button.
  EXPECT_EQ(0.0f, pad.ButtonValue(kGpAxisAsButton | 1));
  // -1 has all flag bits set and 7 is past the two buttons; both read 0.
  EXPECT_EQ(0.0f, pad.ButtonValue(-1));
  EXPECT_EQ(0.0f, pad.ButtonValue(7));
  // On the axis side the flag works the other way round and reads button 1, which is 1.0.
  EXPECT_EQ(1.0f, pad.AxisValue(kGpAxisAsButton | 1));
  EXPECT_EQ(0.0f, pad.AxisValue(9));
  EXPECT_EQ(0, pad.HatValue(0));
  pad.SetVibration(2.0f, -1.0f);
  EXPECT_EQ(1.0f, pad.VibrationLeft());
  EXPECT_EQ(0.0f, pad.VibrationRight());
  EXPECT_EQ(0, Gamepad_ButtonFromConstant(kGpFace1));
  EXPECT_EQ(15, Gamepad_ButtonFromConstant(kGpPadR));
  // Constants outside the known range come back unchanged, so plain indices can be passed through
  // the same call.
  EXPECT_EQ(kGpPadR + 1, Gamepad_ButtonFromConstant(kGpPadR + 1));
  EXPECT_EQ(1, Gamepad_AxisFromConstant(kGpAxisLH + 1));
  EXPECT_EQ(32768 + 1, Gamepad_AxisFromConstant(32768 + 1));
}

}  // namespace
