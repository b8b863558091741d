// Recording against a reference in the same run (read the ratio): a tenth of
// a second and a bit (1700 samples at 16000 Hz) waiting on a recorder handed
// to the game by the frame step (a new binary buffer, its event map and the
// event) against reading the same samples from the capture device into a
// plain block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "RatioPairs.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ALCdevice_openal.h"
#include "Sound/ZQOpenAL/RingBuffer.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

constexpr int32_t kSamples = 1700;
std::vector<int16_t> g_samples(kSamples, 1000);

// The game's side of the event: the map and the buffer are let go.
void TakeEvent(int32_t map, int32_t, int32_t buffer) {
  DSMap_Destroy(map);
  Buffer_Free(buffer);
}

// The recorder over the program's own capture device, fed here as the
// capture thread feeds it from a microphone.
ALCdevice_capture_openal* Recorder() {
  static ALCdevice_capture_openal* device = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_Audio.enabled = true;
    Audio_StartDevice();
    Audio_Init(nullptr);
    Audio_SetBufferPoster(TakeEvent);
    ZQOpenAL_SetProgramCaptureDevices("bench microphone\0");
    Audio_CountRecorders();
    const int32_t r = Audio_StartRecording(0);
    return dynamic_cast<ALCdevice_capture_openal*>(Audio_GetRecorderDevice(r));
  }();
  return device;
}

void BM_RecordedSamplesToTheGame(benchmark::State& state) {
  ALCdevice_capture_openal* device = Recorder();
  if (device == nullptr) {
    state.SkipWithError("no recorder");
    return;
  }
  for (auto _ : state) {
    RingBuffer_Write(device->ring, g_samples.data(), g_samples.size() * 2);
    Audio_CaptureTick();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordedSamplesToTheGame);

void BM_CaptureSamplesReference(benchmark::State& state) {
  ALCdevice_capture_openal* device = Recorder();
  if (device == nullptr) {
    state.SkipWithError("no recorder");
    return;
  }
  for (auto _ : state) {
    RingBuffer_Write(device->ring, g_samples.data(), g_samples.size() * 2);
    ALCint n = 0;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &n);
    auto* block = static_cast<int16_t*>(malloc(static_cast<size_t>(n) * 2));
    alcCaptureSamples(device, block, n);
    benchmark::DoNotOptimize(block[0]);
    free(block);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureSamplesReference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_RecordedSamplesToTheGame", "BM_CaptureSamplesReference");

}  // namespace

