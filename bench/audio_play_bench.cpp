// The audio engine's play path and frame update against references in the
// same run (read the ratios):
// - `audio_play_sound` called through the built-in table, each play followed
//   by an immediate stop so the pool stays as it was, against the same mixer
//   calls made directly on one source (buffer, gain, pitch, position, play,
//   stop);
// - Audio_Tick with 128 playing voices on 16 emitters (8 each), every voice
//   fading, against the mixer calls it makes (a gain, a state query, a
//   position and a velocity per voice) made directly.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Code/Code_Function.h"
#include "RatioPairs.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

std::vector<int16_t> g_tone(48000, 1000);
int64_t g_clock = 1000000;
int64_t BenchClock() { return g_clock; }

void EnsureEngine() {
  static const bool started = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_Audio.enabled = true;
    g_Audio.now = BenchClock;
    Audio_StartDevice();
    Audio_Init(nullptr);
    auto sound = std::make_unique<CAudioSound>();
    alGenBuffers(1, &sound->alBuffer);
    alBufferData(sound->alBuffer, AL_FORMAT_MONO16, g_tone.data(), static_cast<ALsizei>(g_tone.size() * 2), 48000);
    g_Audio.assets.push_back(std::move(sound));
    g_Audio.names.emplace_back("tone");
    Sound_Register();
    return true;
  }();
  (void)started;
}

void BM_AudioPlaySound(benchmark::State& state) {
  EnsureEngine();
  int32_t index = -1;
  Function_Find("audio_play_sound", &index);
  const char* name = nullptr;
  BuiltinHandler handler = nullptr;
  int32_t argCount = 0;
  Function_GetEntry(index, &name, &handler, &argCount);
  RValue args[3], result;
  RValue_MakeReal(&args[0], 0);
  RValue_MakeReal(&args[1], 1);
  RValue_MakeReal(&args[2], 0);
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    handler(result, nullptr, nullptr, 3, args);
    Audio_StopVoice(Audio_FindVoice(static_cast<int32_t>(result.val)), true);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioPlaySound);

void BM_PlayMixerCallsReference(benchmark::State& state) {
  EnsureEngine();
  const ALuint source = g_Audio.sources[0];
  const ALuint buffer = g_Audio.assets[0]->alBuffer;
  for (auto _ : state) {
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, 1);
    alSourcef(source, AL_PITCH, 1);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, 0);
    alSourcePlay(source);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayMixerCallsReference);

// 128 looping voices, 8 on each of 16 emitters, every one fading over a long
// time so each tick interpolates.
void FillVoices() {
  EnsureEngine();
  if (g_Audio.voices.size() == 128) return;
  for (int e = 0; e < 16; ++e) {
    const int32_t emitter = Audio_CreateEmitter();
    Audio_SetEmitterPosition(emitter, static_cast<float>(e * 10), 0, 0);
    for (int i = 0; i < 8; ++i) Audio_PlaySound(emitter, 0, 1, 2);
  }
  for (auto& voice : g_Audio.voices) Audio_SetGain(voice->voiceId, 1000000, 0.5f);
}

void BM_AudioTick128Voices16Emitters(benchmark::State& state) {
  FillVoices();
  for (auto _ : state) {
    g_clock += 1;
    Audio_Tick();
  }
}
BENCHMARK(BM_AudioTick128Voices16Emitters);

void BM_TickMixerCallsReference(benchmark::State& state) {
  FillVoices();
  for (auto _ : state) {
    for (size_t i = 0; i < g_Audio.voices.size(); ++i) {
      const ALuint source = g_Audio.sources[i];
      alSourcef(source, AL_GAIN, 0.75f);
      ALint playing = 0;
      alGetSourcei(source, AL_SOURCE_STATE, &playing);
      benchmark::DoNotOptimize(playing);
      alSource3f(source, AL_POSITION, 1, 0, 0);
      alSource3f(source, AL_VELOCITY, 0, 0, 0);
    }
  }
}
BENCHMARK(BM_TickMixerCallsReference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_AudioPlaySound", "BM_PlayMixerCallsReference");
ZQ_RATIO_PAIR("BM_AudioTick128Voices16Emitters", "BM_TickMixerCallsReference");

}  // namespace
