// Game pads: loading a 2,000-line mapping text against splitting the same
// text into lines with std::getline; mapping lookups against a linear search
// of the same GUID texts in a vector; the per-frame device scan with no
// devices and with four pipe-fed devices against an empty loop of the same
// 32 slots reading nothing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Mapping.h"
#include "IO/Linux/Gamepad_Linux.h"
#include "RatioPairs.h"

namespace {

// Also the item count per iteration, so the load and getline runs both report a rate in lines.
constexpr int kLines = 2000;

// The index i is printed unchanged into the second group of eight hex digits, so all 2,000 GUIDs
// differ. For i = 1000 the GUID text is 03000000000003e8000000001b580000, since 7000 is 0x1b58.
std::string MappingText() {
  std::string text;
  char line[512];
  for (int i = 0; i < kLines; ++i) {
    snprintf(line, sizeof line,
             "03000000%08x0000%08x0000,Pad %d,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,"
             "guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
             "rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,\n",
             i, i * 7, i);
    text += line;
  }
  return text;
}

void BM_LoadMappingText(benchmark::State& state) {
  std::string text = MappingText();
  for (auto _ : state) {
    // Clearing inside the loop makes each round load from an empty table instead of on top of the
    // previous round's entries; its cost is part of the measured time.
    Gamepad_ClearMappings();
    benchmark::DoNotOptimize(Gamepad_LoadMappingText(text.data(), text.size()));
  }
  Gamepad_ClearMappings();
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoadMappingText);

void BM_GetlineReference(benchmark::State& state) {
  std::string text = MappingText();
  for (auto _ : state) {
    // The stream takes its own copy of the text, and that copy is timed along with the splitting.
    std::istringstream in(text);
    std::string line;
    size_t total = 0;
    while (std::getline(in, line)) total += line.size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_GetlineReference);

// Rebuilds the GUID text with the same format as MappingText and packs its 32 hex digits into 16
// bytes, two digits per byte. The two formats must stay in step or the lookup asks for a GUID that
// was not loaded. For i = 1000, bytes 4 to 7 are 00 00 03 e8 and bytes 10 to 13 are 00 00 1b 58.
void GuidOf(int i, uint8_t guid[16]) {
  char text[40];
  snprintf(text, sizeof text, "03000000%08x0000%08x0000", i, i * 7);
  for (int b = 0; b < 16; ++b) {
    unsigned v = 0;
    sscanf(text + 2 * b, "%2x", &v);
    guid[b] = static_cast<uint8_t>(v);
  }
}

void BM_FindMapping(benchmark::State& state) {
  std::string text = MappingText();
  Gamepad_ClearMappings();
  Gamepad_LoadMappingText(text.data(), text.size());
  uint8_t guid[16];
  GuidOf(1000, guid);
  for (auto _ : state) benchmark::DoNotOptimize(Gamepad_FindMapping(guid));
  Gamepad_ClearMappings();
}
BENCHMARK(BM_FindMapping);

void BM_FindReference(benchmark::State& state) {
  std::vector<std::string> guids;
  // Filled from the highest index down, so the GUID of 1000 sits at position 999 and the search
  // makes 1,000 comparisons before it stops.
  for (int i = kLines - 1; i >= 0; --i) {
    uint8_t guid[16];
    GuidOf(i, guid);
    guids.push_back(Gamepad_GuidText(guid));
  }
  uint8_t guid[16];
  GuidOf(1000, guid);
  for (auto _ : state) {
    // Converted inside the loop so that the cost of turning the bytes into text counts towards
    // every lookup.
    std::string wanted = Gamepad_GuidText(guid);
    const std::string* found = nullptr;
    for (const std::string& g : guids) {
      if (g == wanted) {
        found = &g;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindReference);

void BM_ScanDevices(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  Gamepad_Shutdown();
  Gamepad_SetCount(kGamepadSlots);
  for (int n = 0; n < kGamepadSlots; ++n) Gamepad_Set(n, new CGamepad(16, 4));
  std::vector<int> writers;
  DeviceCaps caps;
  // One bit per event code, eight to a byte: BTN_A is 0x130 (304), which lands in byte 38, bit 0.
  for (int code : {BTN_A, BTN_B, BTN_X, BTN_Y}) caps.keyBits[code / 8] |= static_cast<uint8_t>(1 << (code % 8));
  for (int code : {ABS_X, ABS_Y}) {
    caps.absBits[code / 8] |= static_cast<uint8_t>(1 << (code % 8));
    caps.abs[code] = {0, -32768, 32767, 0, 0};
    caps.absKnown[code] = true;
  }
  for (int n = 0; n < devices; ++n) {
    JoystickSlot* slot = Gamepad_Slot(n);
    Gamepad_LayoutFromCaps(slot, caps);
    int fds[2];
    // Nothing is written to these pipes, so a blocking read would hang the scan; with O_NONBLOCK
    // it fails at once with EAGAIN.
    if (pipe2(fds, O_NONBLOCK) != 0) return state.SkipWithError("no pipe");
    slot->descriptor = fds[0];
    // The write end stays open during the timed loop, because closing it would turn an empty read
    // into end of file.
    writers.push_back(fds[1]);
    slot->path = "/proc/self";  // a path that stays
  }
  for (auto _ : state) Gamepad_ScanDevices();
  for (int fd : writers) close(fd);
  Gamepad_Shutdown();
}
BENCHMARK(BM_ScanDevices)->Arg(0)->Arg(4);

void BM_ScanReference(benchmark::State& state) {
  JoystickSlot* slots[kGamepadSlots];
  // The slot pointers are fetched before timing, leaving one descriptor test per slot in the loop.
  for (int n = 0; n < kGamepadSlots; ++n) slots[n] = Gamepad_Slot(n);
  for (auto _ : state) {
    int open = 0;
    for (JoystickSlot* slot : slots) open += slot->descriptor >= 0;
    benchmark::DoNotOptimize(open);
  }
}
BENCHMARK(BM_ScanReference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_LoadMappingText", "BM_GetlineReference");
ZQ_RATIO_PAIR("BM_FindMapping", "BM_FindReference");
ZQ_RATIO_PAIR("BM_ScanDevices", "BM_ScanReference");

}  // namespace
