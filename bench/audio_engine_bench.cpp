// The audio engine's costs against references in the same run:
// - Ogg decoding of a whole sound as a multiple of real time (counter
//   "x_realtime"), mono and stereo, against the oggdec program decoding the
//   same file (its process start included, so the ratio favours oggdec less
//   on longer files);
// - Audio_AllocVoice in its worst case (128 busy voices, none lower in
//   priority: every source state is queried and no voice is found) against
//   the 128 source-state queries alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

void EnsureMixer() {
  static const bool started = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_Audio.enabled = true;
    Audio_StartDevice();
    Audio_Init(nullptr);
    return true;
  }();
  (void)started;
}

std::string OggPath(const char* name) { return std::string(ZQ_OGG_FIXTURES) + "/" + name + ".ogg"; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void BM_DecodeWhole(benchmark::State& state, const char* name) {
  EnsureMixer();
  const std::vector<uint8_t> bytes = ReadFile(OggPath(name));
  CAudioSound sound;
  sound.compressedData = bytes.data();
  sound.compressedLength = static_cast<int32_t>(bytes.size());
  g_OggAudio.ReadInfo(&sound);
  // The "Decoding ogg" lines go to /dev/null while it runs.
  fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : state) {
    ALuint buffer = g_OggAudio.DecodeWhole(&sound);
    benchmark::DoNotOptimize(buffer);
    alDeleteBuffers(1, &buffer);
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(sound.length) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_DecodeWhole, mono, "mono_2_5s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeWhole, stereo, "stereo_1s")->Unit(benchmark::kMillisecond);

void BM_OggdecReference(benchmark::State& state, const char* name, double seconds) {
  const std::string command = "oggdec -Q -o /dev/null " + OggPath(name);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("oggdec is not installed (scripts/setup)");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_OggdecReference, mono, "mono_2_5s", 2.5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OggdecReference, stereo, "stereo_1s", 1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

// 128 looping voices of priority 2 on one buffer.
void FillPool() {
  EnsureMixer();
  if (!g_Audio.voices.empty()) return;
  static std::vector<int16_t> tone(48000, 1000);
  auto sound = std::make_unique<CAudioSound>();
  alGenBuffers(1, &sound->alBuffer);
  alBufferData(sound->alBuffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
  g_Audio.assets.push_back(std::move(sound));
  for (int i = 0; i < 128; ++i) {
    CAudioVoice* voice = Audio_AllocVoice(0, 2.0f);
    voice->soundId = 0;
    voice->priority = 2.0f;
    voice->loop = true;
    Audio_StartVoice(Audio_GetSound(0), voice);
  }
}

void BM_AllocVoiceWorstCase(benchmark::State& state) {
  FillPool();
  for (auto _ : state) benchmark::DoNotOptimize(Audio_AllocVoice(0, 1.0f));
}
BENCHMARK(BM_AllocVoiceWorstCase);

void BM_SourceStatesReference(benchmark::State& state) {
  FillPool();
  for (auto _ : state) {
    ALint sum = 0;
    for (ALuint source : g_Audio.sources) {
      ALint value = 0;
      alGetSourcei(source, AL_SOURCE_STATE, &value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SourceStatesReference);

}  // namespace
