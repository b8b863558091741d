// The Linux event-device back end of the game pads (see Gamepad_Linux.h).
// Probing asks the kernel for the device's event types, keys and absolute
// axes; joystick and gamepad keys become buttons first, then the others.
// Axis values are corrected into -32768..32767 with the device's flat band
// removed; hats are kept as direction bitmasks.
#include "IO/Linux/Gamepad_Linux.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Mapping.h"

namespace {

// Slot n belongs to /dev/input/event<n> and to pad n of the game pad list; the scan relies on the
// two sharing an index.
JoystickSlot g_slots[kGamepadSlots];
int64_t g_scanCount = 0;

// Marks a key or axis code that has no index. With at most 255 buttons the highest index is 254,
// so the test against buttonCount rejects this value too.
constexpr uint8_t kNoIndex = 0xff;
constexpr int kMaxButtons = 255;  // button indices are bytes

// Input devices that report stick axes and keys but are no game pads.
constexpr uint32_t kBlocked[] = {
    0x045e009d, 0x045e00b0, 0x045e00b4, 0x045e0730, 0x045e0745, 0x045e0748, 0x045e0750, 0x045e0768,
    0x045e0773, 0x045e07a5, 0x045e07b2, 0x045e0800, 0x056a0010, 0x056a0011, 0x056a0012, 0x056a0013,
    0x056a0014, 0x056a0015, 0x056a0016, 0x056a0017, 0x056a0016, 0x056a0017, 0x056a0018, 0x056a0019,
    0x056a00d1, 0x09da054f, 0x09da3043, 0x09da31b5, 0x09da3997, 0x09da3f8b, 0x09da51f4, 0x09da5589,
    0x09da7b22, 0x09da7f2d, 0x09da8090, 0x09da9066, 0x09da9090, 0x09da90c0, 0x09daf012, 0x09daf32a,
    0x09daf613, 0x09daf624, 0x1d57ad03, 0x1e7d2e4a, 0x20a0422d, 0x2516001f, 0x25160028,
};

// Indexed [y][x], with 1 as the centre. A corner is the sum of its two neighbouring edges (9 = 8 +
// 1), so a diagonal satisfies a binding to either direction.
constexpr int32_t kHatMasks[3][3] = {{9, 1, 3}, {8, 0, 2}, {12, 4, 6}};

// Code 0x130 is 304, which is bit 0 of byte 38.
bool TestBit(const uint8_t* bits, int n) { return (bits[n / 8] >> (n % 8)) & 1; }

// Only the sign counts: the result 0, 1 or 2 is an index into kHatMasks.
int32_t Position(int32_t value) { return value < 0 ? 0 : (value == 0 ? 1 : 2); }

float ButtonAsNumber(uint8_t state) { return state != 0 ? 1.0f : 0.0f; }

void CloseSlot(JoystickSlot* slot) {
  if (slot->descriptor >= 0) close(slot->descriptor);
  // A negative descriptor is what Gamepad_ScanDevices takes as a free slot to try again.
  slot->descriptor = -1;
}

void ResetLayout(JoystickSlot* slot) {
  slot->buttonCount = slot->axisCount = slot->hatCount = slot->ballCount = 0;
  memset(slot->keyMap, kNoIndex, sizeof slot->keyMap);
  memset(slot->axisMap, kNoIndex, sizeof slot->axisMap);
  for (AxisCorrection& c : slot->corrections) c = AxisCorrection{};
  memset(slot->buttonStates, 0, sizeof slot->buttonStates);
  memset(slot->axisStates, 0, sizeof slot->axisStates);
  memset(slot->hatStates, 0, sizeof slot->hatStates);
  // The centre is 1, not 0; zeros would stand for a hat pushed into a corner.
  for (auto& position : slot->hatPosition) position[0] = position[1] = 1;
  memset(slot->ballValues, 0, sizeof slot->ballValues);
}

void PrintValues(const AbsInfo& a) {
  printf("Values = { %d, %d, %d, %d, %d }\n", a.value, a.minimum, a.maximum, a.fuzz, a.flat);
}

bool QueryAbs(int fd, int code, AbsInfo* out) {
  input_absinfo info{};
  if (ioctl(fd, EVIOCGABS(code), &info) < 0) return false;
  *out = {info.value, info.minimum, info.maximum, info.fuzz, info.flat};
  return true;
}

// The capability bits and every reported axis's description.
bool QueryCaps(int fd, DeviceCaps* caps) {
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof caps->keyBits), caps->keyBits) < 0) return false;
  if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof caps->absBits), caps->absBits) < 0) return false;
  if (ioctl(fd, EVIOCGBIT(EV_REL, sizeof caps->relBits), caps->relBits) < 0) return false;
  // An axis the device claims but whose description can't be read stays unknown, and
  // Gamepad_LayoutFromCaps then leaves it out.
  for (int code = 0; code < 64; ++code) {
    if (TestBit(caps->absBits, code)) caps->absKnown[code] = QueryAbs(fd, code, &caps->abs[code]);
  }
  return true;
}

}  // namespace

JoystickSlot* Gamepad_Slot(int n) { return (n >= 0 && n < kGamepadSlots) ? &g_slots[n] : nullptr; }

int64_t Gamepad_ScanCount() { return g_scanCount; }

// Takes positions from 0 to 2. A value outside that range gives 0, the same as a centred hat.
int32_t Gamepad_HatMask(int32_t x, int32_t y) {
  if (x < 0 || x > 2 || y < 0 || y > 2) return 0;
  return kHatMasks[y][x];
}

bool Gamepad_IsBlocked(uint16_t vendor, uint16_t product) {
  uint32_t id = static_cast<uint32_t>(vendor) << 16 | product;
  for (uint32_t blocked : kBlocked) {
    if (blocked == id) return true;
  }
  return false;
}

// Writes the words low byte first with a zero word after each of the first three: bus 3 and vendor
// 0x045e begin 03 00 00 00 5e 04 00 00. Gamepad_FindMapping is given this value, so its layout
// must stay as it is.
void Gamepad_MakeGuid(uint16_t bus, uint16_t vendor, uint16_t product, uint16_t version, const char* name,
                      uint8_t guid[16]) {
  const uint16_t words[8] = {bus, 0, vendor, 0, product, 0, version, 0};
  for (int i = 0; i < 8; ++i) {
    guid[2 * i] = static_cast<uint8_t>(words[i] & 0xff);
    guid[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  // Without a vendor or product number the device is told apart by up to 12 bytes of its name,
  // padded with zeros. Only the bus word survives from above.
  if (vendor == 0 || product == 0) {
    memset(guid + 4, 0, 12);
    if (name != nullptr) memcpy(guid + 4, name, strnlen(name, 12));
  }
}

// Works on twice the raw value, so that the centre (maximum + minimum) / 2 needs no halving. With
// a range of 0 to 255 and a flat of 15, c0 is 225 and c1 is 285, so raw values 113 to 142 give 0.
// An axis without a correction is only clamped.
int32_t Gamepad_CorrectAxis(const AxisCorrection& c, int32_t value) {
  int32_t result = value;
  if (c.inUse) {
    int64_t v = 2 * static_cast<int64_t>(value);
    if (v > c.c0 && v < c.c1) {
      result = 0;
    } else {
      int64_t offset = v <= c.c0 ? v - c.c0 : v - c.c1;
      // The product needs 64 bits. For a range of 0 to 255 with no flat band, c2 is 1052688: raw
      // 255 gives an offset of 255 and ends at 32767, and raw 0 gives -255 and ends at -32768.
      int64_t scaled = (offset * c.c2) >> 13;
      result = scaled < -32768 ? -32768 : (scaled > 32767 ? 32767 : static_cast<int32_t>(scaled));
    }
  }
  return result < -32768 ? -32768 : (result > 32767 ? 32767 : result);
}

// Assigns indices in the order codes are found, and raw bindings refer to those indices, so
// changing the order of these loops would move the buttons and axes of existing mappings.
void Gamepad_LayoutFromCaps(JoystickSlot* slot, const DeviceCaps& caps) {
  ResetLayout(slot);
  auto addButton = [&](int code) {
    if (!TestBit(caps.keyBits, code) || slot->buttonCount >= kMaxButtons) return;
    slot->keyMap[code] = slot->buttonCount++;
    printf("Joystick has button: 0x%x\n", code);
  };
  for (int code = BTN_JOYSTICK; code < kGamepadKeyCodes; ++code) addButton(code);
  for (int code = 0; code < BTN_JOYSTICK; ++code) addButton(code);
  for (int code = 0; code < kGamepadAbsCodes; ++code) {
    // Hat axes are handled below as pairs and must not take up ordinary axis indices.
    if (code >= ABS_HAT0X && code <= ABS_HAT3Y) continue;
    if (!TestBit(caps.absBits, code) || !caps.absKnown[code]) continue;
    const AbsInfo& a = caps.abs[code];
    printf("Joystick has absolute axis: 0x%.2x\n", code);
    PrintValues(a);
    slot->axisMap[code] = slot->axisCount++;
    AxisCorrection& c = slot->corrections[code];
    // An axis with an empty range keeps its index but gets no correction, as there is nothing to
    // scale by.
    if (a.maximum == a.minimum) continue;
    c.inUse = 1;
    c.c0 = a.maximum + a.minimum - 2 * a.flat;
    c.c1 = a.maximum + a.minimum + 2 * a.flat;
    int64_t divisor = static_cast<int64_t>(a.maximum) - a.minimum - 4 * static_cast<int64_t>(a.flat);
    // A divisor of zero, where the flat band takes up the whole scale, leaves c2 at 0 and the axis
    // at 0.
    c.c2 = divisor != 0 ? static_cast<int32_t>((int64_t{1} << 28) / divisor) : 0;
  }
  for (int h = 0; h < kGamepadMaxHats; ++h) {
    int code = ABS_HAT0X + 2 * h;
    // One axis of the pair is enough to go on, but the description of the x axis must have been
    // read as well.
    if (!TestBit(caps.absBits, code) && !TestBit(caps.absBits, code + 1)) continue;
    if (!caps.absKnown[code]) continue;
    printf("Joystick has hat %d\n", h);
    PrintValues(caps.abs[code]);
    ++slot->hatCount;
  }
  if (TestBit(caps.relBits, REL_X) || TestBit(caps.relBits, REL_Y)) slot->ballCount = 1;
}

// Leaves the descriptor negative on failure, the same state as a closed slot. The path is kept
// because the scan checks it to notice an unplugged device.
bool Gamepad_OpenSlot(int n) {
  JoystickSlot* slot = Gamepad_Slot(n);
  if (slot == nullptr) return false;
  char path[32];
  snprintf(path, sizeof path, "/dev/input/event%d", n);
  slot->path = path;
  slot->notPad = false;
  slot->descriptor = open(path, O_RDONLY | O_CLOEXEC);
  return slot->descriptor >= 0;
}

// Needs an open descriptor. Each test that fails marks the slot as no pad; a device passes only
// with keys, absolute axes and both ABS_X and ABS_Y. A pad is filled in here but left
// disconnected, and the next scan announces it.
void Gamepad_ProbeDevice(JoystickSlot* slot, CGamepad* pad) {
  const int fd = slot->descriptor;
  ReleaseConsole.Output("GAMEPAD: Enumerating %d\n", fd);
  bool isPad = true;
  uint8_t evBits[8] = {};
  DeviceCaps caps;
  int nEv = ioctl(fd, EVIOCGBIT(0, sizeof evBits), evBits);
  int nKey = ioctl(fd, EVIOCGBIT(EV_KEY, sizeof caps.keyBits), caps.keyBits);
  int nAbs = ioctl(fd, EVIOCGBIT(EV_ABS, sizeof caps.absBits), caps.absBits);
  // The name query is given one byte less than the array, so the zero in the last byte ends even a
  // name that was cut short.
  char name[128] = {};
  if (nEv < 0 || nKey < 0 || nAbs < 0) {
    ReleaseConsole.Output("Something not big enough 1 : nEVBIT=%d, nKEYBIT=%d, nABSBIT=%d\n", nEv, nKey, nAbs);
    isPad = false;
  } else if (!TestBit(evBits, EV_KEY) || !TestBit(evBits, EV_ABS) || !TestBit(caps.absBits, ABS_X) ||
             !TestBit(caps.absBits, ABS_Y)) {
    ReleaseConsole.Output("Something not big enough 2\n");
    isPad = false;
  } else if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) {
    ReleaseConsole.Output("Nae name\n");
    isPad = false;
  } else {
    input_id id{};
    if (ioctl(fd, EVIOCGID, &id) < 0) {
      ReleaseConsole.Output("no EBIOCGID\n");
      isPad = false;
    } else if (Gamepad_IsBlocked(id.vendor, id.product)) {
      isPad = false;
    } else {
      printf("Joystick: %s, bustype = %d, vendor = 0x%.4x, product = 0x%.4x, version = %d\n", name, id.bustype,
             id.vendor, id.product, id.version);
      Gamepad_MakeGuid(id.bustype, id.vendor, id.product, id.version, name, slot->guid);
    }
  }
  // A device that is no pad keeps its slot (so it is not probed again every
  // 32 frames) but is never read or announced to the game.
  slot->notPad = !isPad;
  if (!isPad) {
    ReleaseConsole.Output("!!!!!Hmmmm we don't think this is a joystick!!!!!\n");
    return;
  }
  const uint8_t* g = slot->guid;
  ReleaseConsole.Output(
      "looks like a joystick with guid : %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", g[0],
      g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  slot->name = name;
  slot->mapping = Gamepad_FindMapping(slot->guid);
  if (slot->mapping == nullptr) ReleaseConsole.Output("Unable to find mapping for device \"%s\"\n", name);
  // Gamepad_ReadEvents reads until nothing is left; on a blocking descriptor its last read would
  // hold up the frame until the next input.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  DeviceCaps full;
  if (QueryCaps(fd, &full)) {
    Gamepad_LayoutFromCaps(slot, full);
  } else {
    // The device still counts as a pad here, but with no buttons or axes.
    ResetLayout(slot);
  }
  pad->SetCounts(slot->buttonCount, slot->axisCount);
  pad->SetDescription(slot->mapping != nullptr ? slot->mapping->name.c_str() : slot->name.c_str());
  Gamepad_SetConnected(pad, false);
}

void Gamepad_HandleEvent(JoystickSlot* slot, uint16_t type, uint16_t code, int32_t value) {
  // The kernel's queue overflowed and events were lost. The axes are asked for directly, or they
  // would stay at an old position until moved again.
  if (type == EV_SYN && code == SYN_DROPPED) {
    printf("Event SYN_DROPPED detected\n");
    Gamepad_RereadAxes(slot);
  } else if (type == EV_KEY) {
    if (code < kGamepadKeyCodes && slot->keyMap[code] < slot->buttonCount) {
      slot->buttonStates[slot->keyMap[code]] = static_cast<uint8_t>(value & 0xff);
    }
  } else if (type == EV_ABS && code >= ABS_HAT0X && code <= ABS_HAT3Y) {
    // The codes run x, y, x, y: ABS_HAT1Y is 3 past ABS_HAT0X, which gives hat 1, component 1.
    int h = (code - ABS_HAT0X) / 2;
    int component = (code - ABS_HAT0X) % 2;  // 0 x, 1 y
    int32_t position = Position(value);
    if (h < slot->hatCount && slot->hatPosition[h][component] != position) {
      slot->hatPosition[h][component] = position;
      // An event carries one axis of the hat, so the mask is rebuilt from the stored positions of
      // both.
      slot->hatStates[h] = Gamepad_HatMask(slot->hatPosition[h][0], slot->hatPosition[h][1]);
    }
  } else if (type == EV_ABS && code < kGamepadAbsCodes) {
    int32_t v = Gamepad_CorrectAxis(slot->corrections[code], value);
    // The value is already clamped to the 16-bit range, so the cast loses nothing.
    if (slot->axisMap[code] < slot->axisCount) slot->axisStates[slot->axisMap[code]] = static_cast<int16_t>(v);
  }
}

void Gamepad_RereadAxes(JoystickSlot* slot) {
  for (int code = 0; code < kGamepadAbsCodes; ++code) {
    if (code >= ABS_HAT0X && code <= ABS_HAT3Y) continue;
    if (!slot->corrections[code].inUse) continue;
    AbsInfo info;
    // When the query fails, for example because the device has just gone, the axis keeps its last
    // value.
    if (!QueryAbs(slot->descriptor, code, &info)) continue;
    int32_t v = Gamepad_CorrectAxis(slot->corrections[code], info.value);
    printf("Joystick : Re-read Axis %d (%d) val= %d\n", slot->axisMap[code], code, v);
    if (slot->axisMap[code] < slot->axisCount) slot->axisStates[slot->axisMap[code]] = static_cast<int16_t>(v);
  }
}

void Gamepad_ReadEvents(JoystickSlot* slot) {
  // The device reports changes only. Without this first query a trigger at rest would count as 0,
  // the middle of its range, until someone touched it.
  if (!slot->firstRead) {
    Gamepad_RereadAxes(slot);
    slot->firstRead = true;
  }
  input_event events[32];
  for (;;) {
    ssize_t got = read(slot->descriptor, events, sizeof events);
    // Ends both when the queue is empty and on a read error; an unplugged device is found by the
    // path check in Gamepad_ScanDevices.
    if (got <= 0) break;
    size_t whole = static_cast<size_t>(got) / sizeof(input_event);
    for (size_t i = 0; i < whole; ++i) Gamepad_HandleEvent(slot, events[i].type, events[i].code, events[i].value);
  }
}

// Needs a pad with a mapping, which the caller checks. The result is 17 layout buttons and 4
// layout axes, followed by the raw buttons and axes that no binding claimed, so that extra
// controls stay reachable.
void Gamepad_ApplyMapping(CGamepad* pad, JoystickSlot* slot) {
  const GamepadMapping* m = pad->Mapping();
  const int R = slot->buttonCount, A = slot->axisCount, H = slot->hatCount;
  bool buttonClaimed[kMaxButtons] = {};
  bool axisClaimed[kGamepadAbsCodes] = {};
  float buttons[17 + kMaxButtons];
  float axes[4 + kGamepadAbsCodes];
  auto hatBit = [&](const GamepadBinding& b) {
    return (b.index >= 0 && b.index < H && (slot->hatStates[b.index] & b.hatMask) != 0) ? 1.0f : 0.0f;
  };
  // Layout buttons 0..16: the sixteen targets in order, then "back" (target 20).
  static constexpr int kButtonTargets[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20};
  for (int i = 0; i < 17; ++i) {
    const GamepadBinding& b = m->bindings[kButtonTargets[i]];
    float v = 0.0f;
    if (b.kind == kBindHat) {
      v = hatBit(b);
    } else if (b.kind == kBindButton && b.index >= 0 && b.index < R) {
      v = ButtonAsNumber(slot->buttonStates[b.index]);
      buttonClaimed[b.index] = true;
    } else if (b.kind == kBindAxis && b.index >= 0 && b.index < A) {
      // Brings -32768..32767 to 0..1: a trigger at rest gives 0 and the middle gives 0.5. The axis
      // is not claimed here, so it also appears among the raw axes after the first four.
      v = (slot->axisStates[b.index] / 32768.0f + 1.0f) * 0.5f;
    }
    buttons[i] = v;
  }
  for (int i = 0; i < 4; ++i) {
    const GamepadBinding& b = m->bindings[16 + i];
    float v = 0.0f;
    if (b.kind == kBindHat) {
      v = hatBit(b);
    } else if (b.kind == kBindButton && b.index >= 0 && b.index < R) {
      v = slot->buttonStates[b.index];
    } else if (b.kind == kBindAxis && b.index >= 0 && b.index < A) {
      v = slot->axisStates[b.index] / 32768.0f;
      axisClaimed[b.index] = true;
    }
    axes[i] = v;
  }
  int buttonTotal = 17, axisTotal = 4;
  for (int i = 0; i < R; ++i) {
    // A pad with 13 buttons of which 11 are claimed ends up with 17 + 2 = 19.
    if (!buttonClaimed[i]) buttons[buttonTotal++] = slot->buttonStates[i];
  }
  for (int i = 0; i < A; ++i) {
    if (!axisClaimed[i]) axes[axisTotal++] = slot->axisStates[i] / 32768.0f;
  }
  // SetValues is passed no lengths, so the counts have to be set before it.
  pad->SetCounts(buttonTotal, axisTotal, H);
  pad->SetValues(buttons, axes, slot->hatStates);
}

void Gamepad_InitLinux() {
  ReleaseConsole.Output("GAMEPAD: Initialising Ubuntu support\n");
  Gamepad_SetCount(kGamepadSlots);
  for (int n = 0; n < kGamepadSlots; ++n) {
    CloseSlot(&g_slots[n]);
    // Each slot gets a pad object even with no device present, so one plugged in later has
    // somewhere to report to.
    Gamepad_Set(n, new CGamepad(16, 4));
    ResetLayout(&g_slots[n]);
    if (Gamepad_OpenSlot(n)) Gamepad_ProbeDevice(&g_slots[n], Gamepad_Get(n));
  }
}

void Gamepad_ScanDevices() {
  ++g_scanCount;
  float buttons[kMaxButtons];
  float axes[kGamepadAbsCodes];
  for (int n = 0; n < kGamepadSlots && n < Gamepad_Count(); ++n) {
    JoystickSlot* slot = &g_slots[n];
    CGamepad* pad = Gamepad_Get(n);
    if (pad == nullptr) continue;
    if (slot->descriptor < 0) {
      // A closed slot gets its turn once in kGamepadSlots scans, so at most one device is opened
      // per call and the cost is spread over the frames. A device opened here is first read on the
      // next scan.
      if (g_scanCount % kGamepadSlots == n && Gamepad_OpenSlot(n)) Gamepad_ProbeDevice(slot, pad);
      continue;
    }
    // Comes before the notPad test, so that a slot held by some other device is also freed when
    // that device is removed.
    if (access(slot->path.c_str(), F_OK) != 0) {
      CloseSlot(slot);
      Gamepad_SetConnected(pad, false);
      continue;
    }
    if (slot->notPad) continue;
    if (!pad->connected) {
      // The GUID goes in before the pad is asked for its mapping, and the description is set
      // before the pad is announced as connected.
      pad->SetGUID(slot->guid);
      slot->mapping = pad->Mapping();
      if (slot->mapping != nullptr) pad->SetDescription(slot->mapping->name.c_str());
      Gamepad_SetConnected(pad, true);
    }
    Gamepad_ReadEvents(slot);
    if (pad->Mapping() != nullptr) {
      Gamepad_ApplyMapping(pad, slot);
      continue;
    }
    for (int i = 0; i < slot->buttonCount; ++i) buttons[i] = ButtonAsNumber(slot->buttonStates[i]);
    // Unmapped axes are passed on as 0..1, with 0.5 in the middle, unlike the -1..1 of the raw
    // axes in Gamepad_ApplyMapping.
    for (int i = 0; i < slot->axisCount; ++i) axes[i] = (slot->axisStates[i] / 32768.0f + 1.0f) * 0.5f;
    pad->SetCounts(slot->buttonCount, slot->axisCount);
    pad->SetValues(buttons, axes, slot->hatStates);
  }
}

// Closes the devices before the pads are freed. Resetting the count starts the turns for reopening
// from the beginning after another Gamepad_InitLinux.
void Gamepad_Shutdown() {
  for (JoystickSlot& slot : g_slots) {
    CloseSlot(&slot);
    slot.mapping = nullptr;
  }
  Gamepad_FreeAll();
  g_scanCount = 0;
}
