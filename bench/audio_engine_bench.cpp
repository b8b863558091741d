// The audio engine's costs against references in the same run:
// - Ogg decoding of a whole sound as a multiple of real time (counter
//   "x_realtime"), mono and stereo, against the oggdec program decoding the
//   same file (its process start included, so the ratio favours oggdec less
//   on longer files);
// - Audio_AllocVoice in its worst case (128 busy voices, none lower in
//   priority: every source state is queried and no voice is found) against
//   the 128 source-state queries alone;
// - the CPU the process spends while 32 and 128 looping streams play (the
//   streaming threads decoding and refilling their queues, plus the mixer)
//   against the same number of voices playing the sound decoded whole (the
//   mixer alone), as a percentage of one core (counter "cpu_pct").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RatioPairs.h"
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

// One looping sound added twice: streamed from memory, and decoded whole into
// a buffer. Returns the two sound indices.
std::pair<int32_t, int32_t> StreamSounds() {
  static std::pair<int32_t, int32_t> ids = [] {
    EnsureMixer();
    static const std::vector<uint8_t> bytes = ReadFile(OggPath("mono_2_5s"));
    auto streamed = std::make_unique<CAudioSound>();
    streamed->SetFileName("stream");
    streamed->compressedData = bytes.data();
    streamed->compressedLength = static_cast<int32_t>(bytes.size());
    streamed->streamedFromMemory = true;
    auto whole = std::make_unique<CAudioSound>();
    whole->compressedData = bytes.data();
    whole->compressedLength = static_cast<int32_t>(bytes.size());
    g_OggAudio.ReadInfo(whole.get());
    fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    whole->alBuffer = g_OggAudio.DecodeWhole(whole.get());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    whole->compressedData = nullptr;
    whole->compressedLength = 0;
    const auto first = static_cast<int32_t>(g_Audio.assets.size());
    g_Audio.assets.push_back(std::move(streamed));
    g_Audio.names.emplace_back("stream");
    g_Audio.assets.push_back(std::move(whole));
    g_Audio.names.emplace_back("whole");
    return std::pair<int32_t, int32_t>(first, first + 1);
  }();
  return ids;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each iteration starts `count` looping voices, lets them settle, then
// sleeps half a second on the main thread and measures the process's CPU
// time over it: what remains is the mixer and (when streamed) the Ogg threads.
void BM_StreamingCpu(benchmark::State& state, bool streamed) {
  const auto [streamId, wholeId] = StreamSounds();
  const int32_t count = static_cast<int32_t>(state.range(0));
  Audio_StopAll(true);
  double cpu = 0, wall = 0;
  int32_t started = 0;
  for (auto _ : state) {
    started = 0;
    for (int32_t i = 0; i < count; ++i) started += Audio_PlaySimpleSound(streamed ? streamId : wholeId, 1, 5.0f) > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double spentWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu += ProcessCpuSeconds() - cpu0;
    wall += spentWall;
    state.SetIterationTime(spentWall);
    Audio_StopAll(true);
    Audio_Tick();
  }
  if (started != count) state.SkipWithError("not every voice started");
  state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["voices"] = started;
}
BENCHMARK_CAPTURE(BM_StreamingCpu, streamed, true)->Arg(32)->Arg(128)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamingCpu, whole_reference, false)
    ->Arg(32)
    ->Arg(128)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_DecodeWhole", "BM_OggdecReference");
ZQ_RATIO_PAIR("BM_AllocVoiceWorstCase", "BM_SourceStatesReference");
ZQ_RATIO_PAIR("BM_StreamingCpu/streamed", "BM_StreamingCpu/whole_reference", "cpu_pct");

}  // namespace
