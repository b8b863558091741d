// Recording from the capture devices: the device names, recorders at 16000 Hz
// 16-bit mono, and the frame step that hands waiting samples to the game in a
// new binary buffer (event 73, the buffer deleted after delivery).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSaveBuffer.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

constexpr int32_t kRecordRate = 16000;
constexpr int32_t kRecordEvent = 73;
constexpr int32_t kTypeS16 = 4;

// One open capture. There is no destructor to close the device, so an entry has to leave through
// CloseRecorder; dropping the Recorder alone would leave the device open.
struct Recorder {
  int32_t sampleRate = kRecordRate;
  int32_t format = AL_FORMAT_MONO16;
  std::string deviceName;
  bool recording = false;
  ALCdevice* device = nullptr;
};

// Filled only by Audio_CountRecorders, so every device index refers to the latest count; before
// the first count no device is attached.
std::vector<std::string> g_names;
// The position in this list is the recorder number given to the game. Closing empties a slot
// instead of erasing it, so the numbers of the other recorders stay valid.
std::vector<std::unique_ptr<Recorder>> g_recorders;

// Device indices: up to the count is in range; below it with a name is attached.
bool InRange(int32_t i) { return i >= 0 && static_cast<size_t>(i) <= g_names.size(); }
bool Attached(int32_t i) { return static_cast<size_t>(i) < g_names.size() && !g_names[static_cast<size_t>(i)].empty(); }

void StartCapture(Recorder* recorder) {
  alcCaptureStart(recorder->device);
  Audio_CheckError("alcCaptureStart");
  recorder->recording = true;
}

// Stops the capture before closing it, then frees the device. A pointer obtained earlier from
// Audio_GetRecorderDevice dangles afterwards.
void CloseRecorder(size_t slot) {
  Recorder* recorder = g_recorders[slot].get();
  alcCaptureStop(recorder->device);
  alcCaptureCloseDevice(recorder->device);
  delete recorder->device;
  g_recorders[slot].reset();
}

}  // namespace

int32_t Audio_CountRecorders() {
  g_names.clear();
  // With a null device, OpenAL returns all the names in one block, each ended by a zero byte and
  // the block by an extra one: "A", 0, "B", 0, 0 gives two names. Stepping by strlen + 1 lands on
  // the next name or on the final zero.
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  if (list != nullptr)
    for (const char* name = list; *name != '\0'; name += strlen(name) + 1) g_names.emplace_back(name);
  return static_cast<int32_t>(g_names.size());
}

// Returns a new map that is not destroyed here, or -1. With two names counted, index 2 gets the
// "no longer attached" message and index 3 the "not available" one.
int32_t Audio_GetRecorderInfo(int32_t i) {
  if (!InRange(i)) {
    ReleaseConsole.Output("audio_get_recorder_info: device %d not available\n", i);
    return -1;
  }
  if (!Attached(i)) {
    ReleaseConsole.Output("audio_get_recorder_info: device %d no longer attached\n", i);
    return -1;
  }
  const int32_t map = DSMap_Create();
  DSMap_AddString(map, "name", g_names[static_cast<size_t>(i)].c_str());
  DSMap_AddReal(map, "index", i);
  DSMap_AddReal(map, "data_format", kTypeS16);
  DSMap_AddReal(map, "sample_rate", kRecordRate);
  DSMap_AddReal(map, "channels", 0);
  return map;
}

int32_t Audio_StartRecording(int32_t i) {
  if (!InRange(i)) {
    ReleaseConsole.Output("audio_start_recording: device %d out of range\n", i);
    return -1;
  }
  if (!Attached(i)) {
    ReleaseConsole.Output("audio_start_recording: device %d not available\n", i);
    return -1;
  }
  const std::string& name = g_names[static_cast<size_t>(i)];
  for (size_t slot = 0; slot < g_recorders.size(); ++slot) {
    Recorder* recorder = g_recorders[slot].get();
    // Matched by name, not index, because a new count may give the same device another index.
    if (recorder == nullptr || recorder->deviceName != name) continue;
    if (recorder->recording) {
      ReleaseConsole.Output("audio_start_recording: device %d already recording\n", i);
      return -1;
    }
    StartCapture(recorder);
    return static_cast<int32_t>(slot);
  }
  size_t slot = 0;
  while (slot < g_recorders.size() && g_recorders[slot] != nullptr) ++slot;
  // The slot is added before the device is opened. If the open fails it stays null, and the next
  // start takes it again.
  if (slot == g_recorders.size()) g_recorders.emplace_back();
  auto recorder = std::make_unique<Recorder>();
  // The last argument is the capture buffer's size in samples: 32000 at 16000 Hz holds two
  // seconds, which is how long the frame step may be delayed before samples are lost.
  recorder->device = alcCaptureOpenDevice(name.c_str(), kRecordRate, AL_FORMAT_MONO16, 32000);
  Audio_CheckError("alcCaptureOpenDevice");
  if (recorder->device == nullptr) {
    ReleaseConsole.Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
    return -1;
  }
  recorder->deviceName = name;
  StartCapture(recorder.get());
  g_recorders[slot] = std::move(recorder);
  return static_cast<int32_t>(slot);
}

int32_t Audio_StopRecording(int32_t r) {
  if (r >= 0 && static_cast<size_t>(r) < g_recorders.size() && g_recorders[static_cast<size_t>(r)] != nullptr &&
      g_recorders[static_cast<size_t>(r)]->recording) {
    // Samples still waiting in the device are dropped, since only Audio_CaptureTick delivers them.
    CloseRecorder(static_cast<size_t>(r));
    return 0;
  }
  ReleaseConsole.Output("audio_stop_recording : recorder %d is not currently recording\n", r);
  return -1;
}

void Audio_CaptureTick() {
  for (size_t slot = 0; slot < g_recorders.size(); ++slot) {
    Recorder* recorder = g_recorders[slot].get();
    if (recorder == nullptr || !recorder->recording) continue;
    // Starts negative so that a query that writes nothing fails the length test below and the
    // recorder is skipped.
    ALCint n = -1;
    alcGetIntegerv(recorder->device, ALC_CAPTURE_SAMPLES, 1, &n);
    // Waits for more than a tenth of a second: 1600 samples give exactly 0.1 and are left for a
    // later frame, 1601 go out.
    if (static_cast<float>(n) / static_cast<float>(recorder->sampleRate) <= 0.1f) continue;
    // Two bytes per 16-bit mono sample, so 1601 samples need 3202 bytes.
    const int32_t id = Buffer_Create(n * 2, BUFFER_FAST, 0);
    IBuffer* buffer = Buffer_Get(id);
    // Nothing has been taken from the device yet, so the samples wait for the next frame.
    if (buffer == nullptr) continue;
    alcCaptureSamples(recorder->device, buffer->data, n);
    buffer->used = std::min(buffer->size, n * 2);
    const int32_t map = DSMap_Create();
    DSMap_AddReal(map, "buffer_id", id);
    // The same number Audio_StartRecording returned, so the game can tell its recorders apart.
    DSMap_AddReal(map, "channel_index", static_cast<double>(slot));
    DSMap_AddReal(map, "data_len", n * 2);
    Audio_PostBufferEvent(map, kRecordEvent, id);
  }
}

// The device still belongs to the recorder; callers must not close or delete it.
ALCdevice* Audio_GetRecorderDevice(int32_t r) {
  if (r < 0 || static_cast<size_t>(r) >= g_recorders.size() || g_recorders[static_cast<size_t>(r)] == nullptr)
    return nullptr;
  return g_recorders[static_cast<size_t>(r)]->device;
}

void Audio_StopAllRecorders() {
  // Stopping only empties slots, so the list keeps its size during the loop; clearing it
  // afterwards makes numbering start at 0 again.
  for (size_t slot = 0; slot < g_recorders.size(); ++slot) Audio_StopRecording(static_cast<int32_t>(slot));
  g_recorders.clear();
}
