// The game side of a game pad: the values the gamepad_ built-ins read, with
// the previous frame's values beside the current ones for pressed/released,
// and the table of pads (index N belongs to the device node N).
//
// Invariants:
// - The previous and current arrays of each kind always have the kind's count
//   of entries; a count change keeps the old entries and zero-fills new ones.
// - A pad's mapping is either a shared database entry (inDatabase 1, never
//   freed here) or the pad's own (inDatabase 0, freed when replaced, removed
//   or when the pad is destroyed).
// - A disconnected pad reads as all zero and reports no buttons, axes or hats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Javascript/RValue.h"

struct GamepadMapping;

// Script constants of the standard layout.
constexpr int32_t kGpFace1 = 32769;   // gp_face1 .. gp_padr: buttons 0..15
constexpr int32_t kGpPadR = 32784;
constexpr int32_t kGpAxisLH = 32785;  // gp_axislh .. gp_axisrv: axes 0..3
constexpr int32_t kGpAxisRV = 32788;
// Bits of raw button and axis numbers.
constexpr int32_t kGpAxisAsButton = 0x1000;  // a button number naming an axis (or an axis naming a button)
constexpr int32_t kGpNegativeHalf = 0x2000;  // with 0x1000: the axis's negative half
constexpr int32_t kGpIgnoredBit = 0x4000;
constexpr int32_t kGpNegate = 0x8000;  // an axis number whose value is negated

constexpr int kGamepadDescriptionMax = 512;

int32_t Gamepad_ButtonFromConstant(int32_t n);
int32_t Gamepad_AxisFromConstant(int32_t n);

struct GamepadOption {
  const char* name = nullptr;
  RValue value{};
  int32_t set = 0;
};

class CGamepad {
 public:
  CGamepad(int32_t buttons, int32_t axes);
  ~CGamepad();
  CGamepad(const CGamepad&) = delete;
  CGamepad& operator=(const CGamepad&) = delete;

  void ResetValues();
  void SetCounts(int32_t buttons, int32_t axes);
  void SetCounts(int32_t buttons, int32_t axes, int32_t hats);
  // Each source may be null (that kind is then left as it is, hats excepted).
  void SetValues(const float* buttons, const float* axes, const int32_t* hats);
  void SetDescription(const char* text);
  const char* Description() const { return description_; }

  bool ButtonDown(int32_t n) const;
  bool ButtonPressed(int32_t n) const;
  bool ButtonReleased(int32_t n) const;
  float ButtonValue(int32_t n) const;
  float AxisValue(int32_t n) const;
  int32_t HatValue(int32_t h) const;
  int32_t ButtonCount() const { return connected ? buttonCount_ : 0; }
  int32_t AxisCount() const { return connected ? axisCount_ : 0; }
  int32_t HatCount() const { return connected ? hatCount_ : 0; }

  void SetVibration(float left, float right);
  float VibrationLeft() const { return vibrationLeft_; }
  float VibrationRight() const { return vibrationRight_; }

  // Makes the GUID text and takes the database mapping for it.
  void SetGUID(const uint8_t guid[16]);
  // The pad's own mapping parsed from the text (may be null).
  void TestMapping(const char* text);
  void RemoveMapping();
  // The mapping as a line; empty with `has` false without one.
  std::string GetMappingString(bool* has) const;
  // Null until the first connection.
  const char* GetGUID() const { return guid_.empty() ? nullptr : guid_.c_str(); }
  GamepadMapping* Mapping() const { return mapping_; }

  GamepadOption* FindOption(const char* name);
  bool SetOption(const char* name, const RValue* value);

  bool connected = false;
  float buttonThreshold = 0.5f;
  float axisDeadzone = 0.0f;

 private:
  // The value of button number n from one of the two button/axis array pairs.
  float ReadButton(int32_t n, bool previous) const;
  void DropOwnMapping();

  int32_t buttonCount_ = 0, axisCount_ = 0, hatCount_ = 0;
  std::vector<float> previousButtons_, currentButtons_;
  std::vector<float> currentAxes_, previousAxes_;
  std::vector<int32_t> currentHats_, previousHats_;
  GamepadMapping* mapping_ = nullptr;
  std::string guid_;
  float vibrationLeft_ = 0.0f, vibrationRight_ = 0.0f;
  char description_[kGamepadDescriptionMax] = {};
  std::vector<GamepadOption> options_;
};

// The pad table.
int32_t Gamepad_Count();
CGamepad* Gamepad_Get(int32_t index);  // null outside the table
void Gamepad_SetCount(int32_t n);
void Gamepad_Set(int32_t index, CGamepad* pad);  // the table owns the pad
// Deletes every pad; the count becomes 0.
void Gamepad_FreeAll();

// Connection changes post the asynchronous System Event (75) through the sink
// that start-up registers; without a sink nothing is posted.
using GamepadEventSink = void (*)(const char* eventType, int32_t padIndex);
void Gamepad_SetEventSink(GamepadEventSink sink);
void Gamepad_SetConnected(CGamepad* pad, bool connected);
// "gamepad discovered" for every connected pad (a restarted game hears of them).
void Gamepad_PostDiscovered();
