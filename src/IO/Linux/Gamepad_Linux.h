// Game pads read from the kernel's input event devices "/dev/input/event0"
// .. "/dev/input/event31": slot N owns the node's descriptor, capabilities
// and raw state; pad N of the pad table is what the game reads.
//
// Invariants:
// - The key map and axis map give every reported code its device index, in
//   probe order; codes never reported map to the count (read as "no index").
// - A slot's raw arrays have the slot's counts (at most 4 hats, 1 ball).
// - Reads are non-blocking; a frame never waits on a device, and a device is
//   lost only when its node path disappears.
#pragma once

#include <cstdint>
#include <string>

class CGamepad;
struct GamepadMapping;

constexpr int kGamepadSlots = 32;
constexpr int kGamepadKeyCodes = 767;
constexpr int kGamepadAbsCodes = 63;
constexpr int kGamepadMaxHats = 4;

struct AxisCorrection {
  int32_t inUse = 0;
  int32_t c0 = 0, c1 = 0, c2 = 0;
};

// One absolute axis as the kernel describes it.
struct AbsInfo {
  int32_t value = 0, minimum = 0, maximum = 0, fuzz = 0, flat = 0;
};

// What a probe learns of a device (filled by the kernel queries, or by tests).
struct DeviceCaps {
  uint8_t keyBits[96] = {};  // 768 key codes
  uint8_t absBits[8] = {};   // 64 absolute-axis codes
  uint8_t relBits[8] = {};
  AbsInfo abs[64];
  bool absKnown[64] = {};  // whether the query of that code succeeded
};

struct JoystickSlot {
  int32_t descriptor = -1;
  std::string path;
  std::string name;
  GamepadMapping* mapping = nullptr;
  uint8_t guid[16] = {};
  bool firstRead = false;
  bool notPad = false;  // probed and found to be some other input device
  uint8_t buttonCount = 0, axisCount = 0, hatCount = 0, ballCount = 0;
  int32_t hatPosition[kGamepadMaxHats][2] = {};  // x, y: 0 negative, 1 centred, 2 positive
  int32_t ballValues[1][2] = {};
  uint8_t keyMap[kGamepadKeyCodes] = {};
  uint8_t axisMap[kGamepadAbsCodes] = {};
  AxisCorrection corrections[kGamepadAbsCodes];
  uint8_t buttonStates[kGamepadKeyCodes] = {};
  int16_t axisStates[kGamepadAbsCodes] = {};
  int32_t hatStates[kGamepadMaxHats] = {};
};

JoystickSlot* Gamepad_Slot(int n);  // null outside 0..31

void Gamepad_InitLinux();
void Gamepad_ScanDevices();
void Gamepad_Shutdown();
int64_t Gamepad_ScanCount();

bool Gamepad_OpenSlot(int n);
void Gamepad_ProbeDevice(JoystickSlot* slot, CGamepad* pad);
void Gamepad_ReadEvents(JoystickSlot* slot);
void Gamepad_RereadAxes(JoystickSlot* slot);
void Gamepad_ApplyMapping(CGamepad* pad, JoystickSlot* slot);

// Probe steps without the kernel: the button, axis and hat layout from the
// capabilities; the GUID from the identity; the blocked table.
void Gamepad_LayoutFromCaps(JoystickSlot* slot, const DeviceCaps& caps);
void Gamepad_MakeGuid(uint16_t bus, uint16_t vendor, uint16_t product, uint16_t version, const char* name,
                      uint8_t guid[16]);
bool Gamepad_IsBlocked(uint16_t vendor, uint16_t product);
// One raw axis value corrected for its code (dead band and scale).
int32_t Gamepad_CorrectAxis(const AxisCorrection& correction, int32_t value);
// One kernel event applied to the slot's raw state.
void Gamepad_HandleEvent(JoystickSlot* slot, uint16_t type, uint16_t code, int32_t value);
// The hat direction mask of positions (x, y).
int32_t Gamepad_HatMask(int32_t x, int32_t y);
