// Mixing cost per voice for one 800-frame block of 48000 Hz stereo 16-bit
// output: the runner's mixer (MixDeviceBuffer and AdvanceSources) against
// OpenAL Soft mixing the same scene through its loopback device, in the same
// run. Read the "per_voice" column (seconds per voice per block) of the two
// benchmarks with the same arguments: voices, sample format (0 mono 16-bit,
// 1 stereo 16-bit, 2 mono float), pitch (0: 1.0, 1: 1.37).
//
// The system library is loaded at run time with its names bound inside it,
// as the runner's output device does; the benchmark skips it when it cannot.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RatioPairs.h"
#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "Sound/ZQOpenAL/ALu.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

constexpr int kFrames = 800;
constexpr int kRate = 48000;
const int32_t kFormats[3] = {AL_FORMAT_MONO16, AL_FORMAT_STEREO16, AL_FORMAT_MONO_FLOAT32};
const float kPitches[2] = {1.0f, 1.37f};

// One second of sound in each format, four different buffers per format so
// that voices do not all read the same memory.
struct SceneData {
  std::vector<uint8_t> bytes[4];
  int32_t format = 0;
  int32_t size = 0;

  explicit SceneData(int formatIndex) : format(kFormats[formatIndex]) {
    const int channels = formatIndex == 1 ? 2 : 1;
    const int sampleBytes = formatIndex == 2 ? 4 : 2;
    size = kRate * channels * sampleBytes;
    for (int b = 0; b < 4; ++b) {
      bytes[b].resize(static_cast<size_t>(size));
      for (int i = 0; i < kRate * channels; ++i) {
        float v = 0.4f * std::sin(0.01f * static_cast<float>(i * (b + 1)));
        if (sampleBytes == 2) {
          auto s = static_cast<int16_t>(v * 32767);
          std::memcpy(&bytes[b][static_cast<size_t>(i) * 2], &s, 2);
        } else {
          std::memcpy(&bytes[b][static_cast<size_t>(i) * 4], &v, 4);
        }
      }
    }
  }
};

// Voice i stands two units away, spread round the listener.
void VoicePosition(int i, int voices, float* x, float* z) {
  float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(voices);
  *x = 2.0f * std::sin(angle);
  *z = -2.0f * std::cos(angle);
}

void BM_Mixer(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  SceneData data(static_cast<int>(state.range(1)));
  const float pitch = kPitches[state.range(2)];

  ALCdevice_struct device;  // stereo 16-bit, 48000 Hz, no thread: blocks on demand
  BuildPanningTable(&device);
  ALCcontext* context = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(context);
  ALuint buffers[4];
  alGenBuffers(4, buffers);
  for (int b = 0; b < 4; ++b) alBufferData(buffers[b], data.format, data.bytes[b].data(), data.size, kRate);
  std::vector<ALuint> sources(static_cast<size_t>(voices));
  alGenSources(voices, sources.data());
  for (int i = 0; i < voices; ++i) {
    float x, z;
    VoicePosition(i, voices, &x, &z);
    ALuint id = sources[static_cast<size_t>(i)];
    alSourcei(id, AL_BUFFER, static_cast<ALint>(buffers[i % 4]));
    alSourcei(id, AL_LOOPING, 1);
    alSourcef(id, AL_PITCH, pitch);
    alSource3f(id, AL_POSITION, x, 0, z);
    alSourcePlay(id);
    alSourcef(id, AL_SAMPLE_OFFSET, static_cast<float>(i * 331 % kRate));
  }
  std::vector<int16_t> out(kFrames * 2);
  MixDeviceBuffer(&device, out.data(), kFrames);  // the first block after play has no ramp
  AdvanceSources(&device, kFrames);
  for (auto _ : state) {
    MixDeviceBuffer(&device, out.data(), kFrames);
    AdvanceSources(&device, kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["per_voice"] =
      benchmark::Counter(static_cast<double>(voices), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
}

// The few OpenAL Soft functions the reference needs, from the system library.
struct SoftOpenAL {
  void* library = nullptr;
  void* (*alcLoopbackOpenDeviceSOFT)(const char*);
  void (*alcRenderSamplesSOFT)(void*, void*, int32_t);
  void* (*alcCreateContext)(void*, const int32_t*);
  char (*alcMakeContextCurrent)(void*);
  void (*alcDestroyContext)(void*);
  char (*alcCloseDevice)(void*);
  void (*alGenBuffers)(int32_t, uint32_t*);
  void (*alGenSources)(int32_t, uint32_t*);
  void (*alBufferData)(uint32_t, int32_t, const void*, int32_t, int32_t);
  void (*alSourcei)(uint32_t, int32_t, int32_t);
  void (*alSourcef)(uint32_t, int32_t, float);
  void (*alSource3f)(uint32_t, int32_t, float, float, float);
  void (*alSourcePlay)(uint32_t);
  void (*alDeleteSources)(int32_t, const uint32_t*);
  void (*alDeleteBuffers)(int32_t, const uint32_t*);

  template <typename F>
  bool Find(F*& target, const char* name) {
    target = reinterpret_cast<F*>(dlsym(library, name));
    return target != nullptr;
  }
  bool Load() {
    if (library != nullptr) return true;
    library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) return false;
    return Find(alcLoopbackOpenDeviceSOFT, "alcLoopbackOpenDeviceSOFT") &&
           Find(alcRenderSamplesSOFT, "alcRenderSamplesSOFT") && Find(alcCreateContext, "alcCreateContext") &&
           Find(alcMakeContextCurrent, "alcMakeContextCurrent") && Find(alcDestroyContext, "alcDestroyContext") &&
           Find(alcCloseDevice, "alcCloseDevice") && Find(alGenBuffers, "alGenBuffers") &&
           Find(alGenSources, "alGenSources") && Find(alBufferData, "alBufferData") &&
           Find(alSourcei, "alSourcei") && Find(alSourcef, "alSourcef") && Find(alSource3f, "alSource3f") &&
           Find(alSourcePlay, "alSourcePlay") && Find(alDeleteSources, "alDeleteSources") &&
           Find(alDeleteBuffers, "alDeleteBuffers");
  }
};

SoftOpenAL g_soft;

// Loopback attributes (ALC_SOFT_loopback): 48000 Hz, stereo, 16-bit.
constexpr int32_t kFrequency = 0x1007, kFormatChannels = 0x1990, kFormatType = 0x1991, kStereo = 0x1501,
                  kShort = 0x1402;

void BM_OpenALSoft(benchmark::State& state) {
  if (!g_soft.Load()) {
    state.SkipWithError("libopenal.so.1 with ALC_SOFT_loopback is not available");
    return;
  }
  const int voices = static_cast<int>(state.range(0));
  SceneData data(static_cast<int>(state.range(1)));
  const float pitch = kPitches[state.range(2)];

  void* device = g_soft.alcLoopbackOpenDeviceSOFT(nullptr);
  const int32_t attributes[] = {kFrequency, kRate, kFormatChannels, kStereo, kFormatType, kShort, 0};
  void* context = device != nullptr ? g_soft.alcCreateContext(device, attributes) : nullptr;
  if (context == nullptr) {
    state.SkipWithError("OpenAL Soft loopback device could not be opened");
    if (device != nullptr) g_soft.alcCloseDevice(device);
    return;
  }
  g_soft.alcMakeContextCurrent(context);
  uint32_t buffers[4];
  g_soft.alGenBuffers(4, buffers);
  for (int b = 0; b < 4; ++b) g_soft.alBufferData(buffers[b], data.format, data.bytes[b].data(), data.size, kRate);
  std::vector<uint32_t> sources(static_cast<size_t>(voices));
  g_soft.alGenSources(voices, sources.data());
  for (int i = 0; i < voices; ++i) {
    float x, z;
    VoicePosition(i, voices, &x, &z);
    uint32_t id = sources[static_cast<size_t>(i)];
    g_soft.alSourcei(id, AL_BUFFER, static_cast<int32_t>(buffers[i % 4]));
    g_soft.alSourcei(id, AL_LOOPING, 1);
    g_soft.alSourcef(id, AL_PITCH, pitch);
    g_soft.alSource3f(id, AL_POSITION, x, 0, z);
    g_soft.alSourcePlay(id);
    g_soft.alSourcef(id, AL_SAMPLE_OFFSET, static_cast<float>(i * 331 % kRate));
  }
  std::vector<int16_t> out(kFrames * 2);
  g_soft.alcRenderSamplesSOFT(device, out.data(), kFrames);
  for (auto _ : state) {
    g_soft.alcRenderSamplesSOFT(device, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["per_voice"] =
      benchmark::Counter(static_cast<double>(voices), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  g_soft.alDeleteSources(voices, sources.data());
  g_soft.alDeleteBuffers(4, buffers);
  g_soft.alcMakeContextCurrent(nullptr);
  g_soft.alcDestroyContext(context);
  g_soft.alcCloseDevice(device);
}

void Scenes(benchmark::internal::Benchmark* b) {
  for (int voices : {1, 16, 64, 128})
    for (int format = 0; format < 3; ++format)
      for (int pitch = 0; pitch < 2; ++pitch) b->Args({voices, format, pitch});
}

BENCHMARK(BM_Mixer)->Apply(Scenes);
BENCHMARK(BM_OpenALSoft)->Apply(Scenes);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Mixer", "BM_OpenALSoft");

}  // namespace
