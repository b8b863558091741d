// Buffer sounds, play queues and synchronised groups against references in
// the same run (read the ratios):
// - one buffer queued on a play queue and handed back (Audio_QueueSound, then
//   a stop and Audio_ProcessQueue with its event map) against the same mixer
//   calls made directly (a buffer made, filled, queued, unqueued and deleted);
// - a synchronised group of 8 stems mixing one 8192-frame block (each stem
//   decoded at the timeline position and added with its gain ramp) against
//   decoding the same 8 stems' blocks alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "RatioPairs.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

std::vector<uint8_t> g_stem;

void EnsureEngine() {
  static const bool started = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_Audio.enabled = true;
    Audio_StartDevice();
    Audio_Init(nullptr);
    std::ifstream in(std::string(ZQ_OGG_FIXTURES) + "/mono_1s.ogg", std::ios::binary);
    g_stem.assign(std::istreambuf_iterator<char>(in), {});
    for (int k = 0; k < 8; ++k) {
      auto sound = std::make_unique<CAudioSound>();
      sound->compressedData = g_stem.data();
      sound->compressedLength = static_cast<int32_t>(g_stem.size());
      sound->streamedFromMemory = true;
      sound->gain = 0.5f;
      g_Audio.assets.push_back(std::move(sound));
      g_Audio.names.emplace_back("stem");
    }
    return true;
  }();
  (void)started;
}

// A tenth of a second of 16-bit mono samples at 22050 Hz.
int32_t SampleBuffer() {
  static const int32_t id = [] {
    const int32_t b = Buffer_Create(4410, BUFFER_FIXED, 1);
    std::vector<int16_t> samples(2205, 1000);
    Buffer_Get(b)->WriteRaw(samples.data(), 2, 2205);
    return b;
  }();
  return id;
}

void BM_QueueBuffer(benchmark::State& state) {
  EnsureEngine();
  const int32_t b = SampleBuffer();
  const int32_t q = Audio_CreatePlayQueue(4, 22050, 0);
  Audio_QueueSound(q, b, 0, 0);
  CAudioVoice* voice = Audio_GetSound(q)->queueVoice;
  const ALuint source = Audio_SourceOf(voice);
  for (auto _ : state) {
    Audio_QueueSound(q, b, 0, 0);
    alSourceStop(source);
    Audio_ProcessQueue(voice, q, false);
  }
  state.SetItemsProcessed(state.iterations());
  Audio_FreePlayQueue(q);
}
BENCHMARK(BM_QueueBuffer);

void BM_QueueMixerCallsReference(benchmark::State& state) {
  EnsureEngine();
  const ALuint source = g_Audio.sources[g_Audio.sources.size() - 1];
  IBuffer* samples = Buffer_Get(SampleBuffer());
  for (auto _ : state) {
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples->data, samples->used, 22050);
    alSourceQueueBuffers(source, 1, &buffer);
    alSourcei(source, AL_LOOPING, 0);
    alSourceStop(source);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alSourceUnqueueBuffers(source, 1, &buffer);
    alDeleteBuffers(1, &buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueMixerCallsReference);

void BM_SyncGroupMix8Stems(benchmark::State& state) {
  EnsureEngine();
  OggSyncThread group(true);
  group.Start(0, 4, 32);
  for (int32_t k = 0; k < 8; ++k) group.AddSound(Audio_GetSound(k), 1, 0);
  if (!group.OpenMembers()) state.SkipWithError("the stems did not open");
  for (auto _ : state) group.MixNextBlock();
  state.SetItemsProcessed(state.iterations() * 8192);
  group.Shutdown();
}
BENCHMARK(BM_SyncGroupMix8Stems);

void BM_DecodeStemsReference(benchmark::State& state) {
  EnsureEngine();
  std::vector<SOggChannel> stems(8);
  for (int32_t k = 0; k < 8; ++k) {
    stems[static_cast<size_t>(k)].Reset(Audio_GetSound(k));
    stems[static_cast<size_t>(k)].Init(0);
    stems[static_cast<size_t>(k)].OpenMemory();
  }
  int readError = 0, seekError = 0;
  for (auto _ : state)
    for (SOggChannel& stem : stems) {
      benchmark::DoNotOptimize(stem.DecodeHalf(true, &readError, &seekError));
      stem.halfIndex ^= 1;
    }
  state.SetItemsProcessed(state.iterations() * 8192);
  for (SOggChannel& stem : stems) stem.Release();
}
BENCHMARK(BM_DecodeStemsReference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_QueueBuffer", "BM_QueueMixerCallsReference");
ZQ_RATIO_PAIR("BM_SyncGroupMix8Stems", "BM_DecodeStemsReference");

}  // namespace
