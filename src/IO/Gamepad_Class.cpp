// Pad values and queries, the pad table and connection events (see
// Gamepad_Class.h). Button numbers with bit 0x1000 read an axis as a button;
// axis numbers with bit 0x1000 read a button, and bit 0x8000 negates.
#include "IO/Gamepad_Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Base/Console.h"
#include "IO/Gamepad_Mapping.h"

namespace {

// The table owns its pads. A slot may be null, as Gamepad_SetCount makes new slots empty, so loops
// over it must test each pointer.
std::vector<CGamepad*> g_pads;
GamepadEventSink g_sink = nullptr;

// NaN, which no comparison places, is clamped to 0 (no strength).
float Clamp01(float v) { return v > 0.0f ? (v > 1.0f ? 1.0f : v) : 0.0f; }

bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Gives -1 for a pad that is not in the table; Gamepad_SetConnected passes that on to the sink as
// the index.
int32_t IndexOf(const CGamepad* pad) {
  for (size_t i = 0; i < g_pads.size(); ++i) {
    if (g_pads[i] == pad) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

int32_t Gamepad_ButtonFromConstant(int32_t n) { return (n >= kGpFace1 && n <= kGpPadR) ? n - kGpFace1 : n; }

// A number outside the constants keeps its flag bits: 32770 is 0x8002, which AxisValue reads as
// axis 2 negated.
int32_t Gamepad_AxisFromConstant(int32_t n) { return (n >= kGpAxisLH && n <= kGpAxisRV) ? n - kGpAxisLH : n; }

CGamepad::CGamepad(int32_t buttons, int32_t axes) {
  SetCounts(buttons, axes, 0);
  ResetValues();
}

CGamepad::~CGamepad() {
  // Only a mapping of the pad's own is deleted here; a shared database entry outlives the pad.
  DropOwnMapping();
  for (GamepadOption& option : options_) RValue_Free(&option.value);
}

void CGamepad::ResetValues() {
  std::fill(previousButtons_.begin(), previousButtons_.end(), 0.0f);
  std::fill(currentButtons_.begin(), currentButtons_.end(), 0.0f);
  std::fill(currentAxes_.begin(), currentAxes_.end(), 0.0f);
  std::fill(previousAxes_.begin(), previousAxes_.end(), 0.0f);
  std::fill(currentHats_.begin(), currentHats_.end(), 0);
  std::fill(previousHats_.begin(), previousHats_.end(), 0);
  // The option slots stay but lose their names, so FindOption matches none of them until they are
  // named again.
  for (GamepadOption& option : options_) {
    option.name = nullptr;
    RValue_Free(&option.value);
    RValue_InitUnset(&option.value);
    option.set = 0;
  }
}

void CGamepad::SetCounts(int32_t buttons, int32_t axes) { SetCounts(buttons, axes, hatCount_); }

void CGamepad::SetCounts(int32_t buttons, int32_t axes, int32_t hats) {
  // A negative count becomes 0; passed to resize it would turn into a huge unsigned size.
  buttonCount_ = buttons < 0 ? 0 : buttons;
  axisCount_ = axes < 0 ? 0 : axes;
  hatCount_ = hats < 0 ? 0 : hats;
  previousButtons_.resize(buttonCount_, 0.0f);
  currentButtons_.resize(buttonCount_, 0.0f);
  currentAxes_.resize(axisCount_, 0.0f);
  previousAxes_.resize(axisCount_, 0.0f);
  currentHats_.resize(hatCount_, 0);
  previousHats_.resize(hatCount_, 0);
}

void CGamepad::SetValues(const float* buttons, const float* axes, const int32_t* hats) {
  // The current values must move to previous before new ones arrive, since pressed and released
  // compare the two. A second call in one frame would therefore lose the change. Each source that
  // is not null needs at least as many entries as the pad's count of that kind.
  previousButtons_ = currentButtons_;
  previousAxes_ = currentAxes_;
  if (buttons != nullptr) std::copy(buttons, buttons + buttonCount_, currentButtons_.begin());
  if (axes != nullptr) std::copy(axes, axes + axisCount_, currentAxes_.begin());
  previousHats_ = currentHats_;
  if (hats != nullptr) {
    std::copy(hats, hats + hatCount_, currentHats_.begin());
  } else {
    std::fill(currentHats_.begin(), currentHats_.end(), 0);
  }
}

void CGamepad::SetDescription(const char* text) {
  if (text == nullptr || strncmp(text, description_, sizeof description_) == 0) return;
  strncpy(description_, text, sizeof description_ - 1);
  // strncpy leaves no terminator when the text fills the space, so texts over 511 bytes are cut
  // and ended here.
  description_[sizeof description_ - 1] = '\0';
}

float CGamepad::ReadButton(int32_t n, bool previous) const {
  if (n < 0) return 0.0f;
  const std::vector<float>& buttons = previous ? previousButtons_ : currentButtons_;
  if ((n & kGpAxisAsButton) == 0) return n < buttonCount_ ? buttons[n] : 0.0f;
  const std::vector<float>& axes = previous ? previousAxes_ : currentAxes_;
  // Strips the flags to leave the axis index: 0x3002 is the negative half of axis 2.
  int32_t axis = n & ~(kGpAxisAsButton | kGpNegativeHalf | kGpIgnoredBit);
  if (axis >= axisCount_) return 0.0f;
  float v = axes[axis];
  if ((n & kGpNegativeHalf) == 0) return v > -axisDeadzone ? v : 0.0f;
  // The negative half comes back positive so it can be compared with the threshold: with a dead
  // zone of 0.2, -0.7 reads as 0.7 and -0.1 as 0.
  return v < -axisDeadzone ? std::fabs(v) : 0.0f;
}

bool CGamepad::ButtonDown(int32_t n) const { return ReadButton(n, false) >= buttonThreshold; }

bool CGamepad::ButtonPressed(int32_t n) const {
  // True only for the update that crosses the threshold: at 0.5, a step from 0.2 to 0.6 is a
  // press, while 0.6 to 0.7 is not.
  return ReadButton(n, false) >= buttonThreshold && ReadButton(n, true) < buttonThreshold;
}

bool CGamepad::ButtonReleased(int32_t n) const {
  return ReadButton(n, false) < buttonThreshold && ReadButton(n, true) >= buttonThreshold;
}

float CGamepad::ButtonValue(int32_t n) const { return ReadButton(n, false); }

float CGamepad::AxisValue(int32_t n) const {
  if (n < 0) return 0.0f;
  if ((n & kGpAxisAsButton) != 0) {
    // An axis number such as 0x1003 reads button 3 directly, with no dead zone and no negation.
    int32_t button = n & ~kGpAxisAsButton;
    return button < buttonCount_ ? currentButtons_[button] : 0.0f;
  }
  bool negate = (n & kGpNegate) != 0;
  int32_t axis = n & ~kGpNegate;
  if (axis >= axisCount_) return 0.0f;
  float x = currentAxes_[axis];
  float dz = axisDeadzone;
  if (dz > 0.0f) {
    float s = x >= 0.0f ? 1.0f : -1.0f;
    if (std::fabs(x) < dz) {
      x = 0.0f;
    } else if (dz >= 1.0f) {
      // With a dead zone of 1 the formula below would divide by zero, so only full deflection
      // counts and gives 1 or -1.
      x = s;
    } else {
      // Rescales so the output starts at 0 at the edge of the dead zone and still reaches 1: with
      // 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5.
      x = s * (std::fabs(x) - dz) / (1.0f - dz);
    }
  }
  return negate ? -x : x;
}

int32_t CGamepad::HatValue(int32_t h) const { return (h < 0 || h >= hatCount_) ? 0 : currentHats_[h]; }

void CGamepad::SetVibration(float left, float right) {
  vibrationLeft_ = Clamp01(left);
  vibrationRight_ = Clamp01(right);
}

void CGamepad::DropOwnMapping() {
  // A database entry may be shared by several pads, so it is only let go of, never deleted here.
  if (mapping_ != nullptr && mapping_->inDatabase == 0) delete mapping_;
  mapping_ = nullptr;
}

void CGamepad::SetGUID(const uint8_t guid[16]) {
  guid_ = Gamepad_GuidText(guid);
  DropOwnMapping();
  // Null when the database has no match; the pad then simply has no mapping.
  mapping_ = Gamepad_FindMapping(guid);
}

void CGamepad::TestMapping(const char* text) {
  DropOwnMapping();
  mapping_ = text != nullptr ? ParseGamepadMapping(text) : nullptr;
}

void CGamepad::RemoveMapping() { DropOwnMapping(); }

std::string CGamepad::GetMappingString(bool* has) const {
  *has = mapping_ != nullptr;
  return mapping_ != nullptr ? GamepadMapping_ToString(mapping_) : std::string();
}

GamepadOption* CGamepad::FindOption(const char* name) {
  if (name == nullptr) return nullptr;
  for (GamepadOption& option : options_) {
    if (option.name != nullptr && EqualNoCase(option.name, name)) return &option;
  }
  return nullptr;
}

bool CGamepad::SetOption(const char* name, const RValue* value) {
  GamepadOption* option = FindOption(name);
  if (option == nullptr) return false;
  // The old value is freed before the copy, so the argument must not be this option's own value.
  RValue_Free(&option->value);
  RValue_Copy(&option->value, value);
  option->set = 1;
  return true;
}

int32_t Gamepad_Count() { return static_cast<int32_t>(g_pads.size()); }

CGamepad* Gamepad_Get(int32_t index) {
  return (index >= 0 && index < Gamepad_Count()) ? g_pads[static_cast<size_t>(index)] : nullptr;
}

void Gamepad_SetCount(int32_t n) {
  ReleaseConsole.Output("Attempting to set gamepadcount to %d\n", n);
  if (n < 0) n = 0;
  // Pads past the new end are deleted before resize drops their pointers: going from 4 to 2
  // deletes slots 2 and 3. Pointers to them from Gamepad_Get are then dead.
  for (size_t i = static_cast<size_t>(n); i < g_pads.size(); ++i) delete g_pads[i];
  g_pads.resize(static_cast<size_t>(n), nullptr);
}

void Gamepad_Set(int32_t index, CGamepad* pad) {
  if (index < 0 || index >= Gamepad_Count()) {
    // The pad is taken over even when the index is bad, so the caller must not use or delete it
    // afterwards.
    delete pad;
    return;
  }
  // The slot's old pad is deleted first, so the same pad must not be set into its own slot again.
  delete g_pads[static_cast<size_t>(index)];
  g_pads[static_cast<size_t>(index)] = pad;
}

void Gamepad_FreeAll() {
  for (CGamepad* pad : g_pads) delete pad;
  g_pads.clear();
}

void Gamepad_SetEventSink(GamepadEventSink sink) { g_sink = sink; }

void Gamepad_SetConnected(CGamepad* pad, bool connected) {
  // Events go out only when the state changes, so repeated calls with the same state post nothing.
  if (pad->connected != connected) {
    pad->connected = connected;
    if (g_sink != nullptr) g_sink(connected ? "gamepad discovered" : "gamepad lost", IndexOf(pad));
  }
  // Runs after the sink, which can still read the pad's last values, and on every disconnect call,
  // even without a change.
  if (!connected) pad->ResetValues();
}

void Gamepad_PostDiscovered() {
  if (g_sink == nullptr) return;
  for (size_t i = 0; i < g_pads.size(); ++i) {
    // Reports pads already connected without touching their state, passing over empty slots.
    if (g_pads[i] != nullptr && g_pads[i]->connected) g_sink("gamepad discovered", static_cast<int32_t>(i));
  }
}
