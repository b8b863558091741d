// The audio engine's records, the source pool, voice allocation, and starting
// and stopping voices.
#include "Sound/Audio_Main.h"

#include "Code/Code_Services.h"
#include "Sound/Sound_Main.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Sound/Audio_FrameTime.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ALu.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/Clock.h"

AudioEngine g_Audio;

namespace {

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = strlen(text);
  auto* copy = static_cast<char*>(malloc(length + 1));
  if (copy != nullptr) memcpy(copy, text, length + 1);
  return copy;
}

bool IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }

ALuint SourceOf(const CAudioVoice* voice) { return Audio_SourceOf(voice); }

ALint SourceState(const CAudioVoice* voice) {
  ALint state = 0;
  alGetSourcei(SourceOf(voice), AL_SOURCE_STATE, &state);
  return state;
}

// The sound by id range without the existence checks of Audio_GetSound.
CAudioSound* SoundByRange(int32_t id) {
  auto pick = [](std::vector<std::unique_ptr<CAudioSound>>& list, int32_t index) -> CAudioSound* {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].get() : nullptr;
  };
  if (id >= kAudioStreamBase) return pick(g_Audio.streams, id - kAudioStreamBase);
  if (id >= kAudioQueueBase) return pick(g_Audio.queues, id - kAudioQueueBase);
  if (id >= kAudioBufferSoundBase) return pick(g_Audio.bufferSounds, id - kAudioBufferSoundBase);
  return pick(g_Audio.assets, id);
}

void LeaveEmitter(CAudioVoice* voice) { Audio_LeaveEmitter(voice); }

// A fade at time t: the target once past its end (the fade then ends), else
// the interpolation between start and target.
template <typename Owner>
void AdvanceFade(Owner* owner, float* gain, int64_t t) {
  const int64_t end = owner->fadeEndTime;
  if (end <= 0) return;
  if (end < t) {
    *gain = owner->fadeTargetGain;
    owner->fadeEndTime = 0;
    return;
  }
  const double span = static_cast<double>(end - owner->fadeStartTime);
  const double done = static_cast<double>(t - owner->fadeStartTime);
  const double start = owner->fadeStartGain, target = owner->fadeTargetGain;
  *gain = static_cast<float>(span > 0 ? start + (target - start) * done / span : target);
}

void FadeList(std::vector<std::unique_ptr<CAudioSound>>& list, int64_t t, bool skipDestroyed) {
  for (auto& sound : list)
    if (sound != nullptr && !(skipDestroyed && sound->destroyed)) AdvanceFade(sound.get(), &sound->gain, t);
}

// Emitters and play queues point at voices without owning them, and a streaming
// voice's immediate stop returns before it leaves its emitter: before the voice
// list lets its voices go, nothing may point at them any more.
void ForgetVoices() {
  for (auto& emitter : g_Audio.emitters)
    if (emitter != nullptr) std::fill(emitter->voices.begin(), emitter->voices.end(), nullptr);
  for (auto& queue : g_Audio.queues)
    if (queue != nullptr) queue->queueVoice = nullptr;
  g_Audio.voices.clear();
}

}  // namespace

uint32_t Audio_SourceOf(const CAudioVoice* voice) {
  if (voice->sourceIndex < 0 || static_cast<size_t>(voice->sourceIndex) >= g_Audio.sources.size()) return 0;
  return g_Audio.sources[static_cast<size_t>(voice->sourceIndex)];
}

void Audio_PlaySource(uint32_t source, int32_t mask) {
  ALCcontext* context = alcGetCurrentContext();
  alcSuspendContext(context);
  ZQOpenAL_SetPlayMask(mask);
  alSourcePlay(source);
  alcProcessContext(context);
}

int64_t Audio_Now() { return g_Audio.now != nullptr ? g_Audio.now() : Timing_Now(); }

void Audio_LeaveEmitter(CAudioVoice* voice) {
  CAudioEmitter* emitter = voice->emitter;
  if (emitter == nullptr) return;
  // The voice leaves even when the emitter's list no longer holds it (an
  // emitter made anew in a freed slot drops its old list): a voice that kept
  // the pointer would take that emitter's gain into its next, plain play.
  voice->emitter = nullptr;
  for (CAudioVoice*& slot : emitter->voices)
    if (slot == voice) {
      slot = nullptr;
      return;
    }
}

void CAudioEmitter::Reset(int32_t mask) {
  x = y = z = vx = vy = vz = 0;
  falloffReference = 100.0f;
  falloffMaximum = 100000.0f;
  falloffFactor = 1.0f;
  gain = pitch = 1.0f;
  listenerMask = mask;
  voices.clear();
}

void CAudioListener::Update() const {
  if (alcGetCurrentContext() == nullptr) return;
  alListener3f(AL_POSITION, position[0], position[1], position[2]);
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error setting listener position %d\n", error);
  alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error setting listener velocity %d\n", error);
  alListenerfv(AL_ORIENTATION, orientation);
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error setting listener orientation %d\n", error);
}

CAudioSound::~CAudioSound() {
  free(fileName);
  free(resolvedPath);
  if (alBuffer != 0 && alBuffer != 0xFFFFFFFFu && alIsBuffer(alBuffer)) alDeleteBuffers(1, &alBuffer);
}

void CAudioSound::SetFileName(const char* name) {
  free(fileName);
  fileName = CopyText(name);
}

void CAudioSound::SetResolvedPath(const char* path) {
  free(resolvedPath);
  resolvedPath = CopyText(path);
}

bool Audio_StartDevice() {
  if (g_Audio.noAudio) return true;
  if (g_Audio.deviceStarted) return true;
  if (alcGetCurrentContext() != nullptr) return true;  // a mixer is already running
  if (!ZQOpenAL_Init(nullptr, nullptr)) {
    ReleaseConsole.Output("Audio: the mixer could not be started\n");
    return false;
  }
  g_Audio.deviceStarted = true;
  return true;
}

int32_t Audio_CheckError(const char* label) {
  const ALenum error = alGetError();
  if (error != 0) {
    if (label != nullptr)
      ReleaseConsole.Output("OpenAL error: %d (%s)\n", error, label);
    else
      ReleaseConsole.Output("OpenAL error: %d\n", error);
  }
  return error;
}

void Audio_Init(const void* masterVolumeRecord) {
  g_Audio.masterVolumeRecord = masterVolumeRecord;
  if (g_Audio.noAudio) {
    g_Audio.enabled = false;
    return;
  }
  if (!g_Audio.enabled) return;
  if (g_Audio.listener == nullptr) {
    g_Audio.listener = std::make_unique<CAudioListener>();
    alListener3f(AL_VELOCITY, 0, 0, 0);
    alListenerf(AL_GAIN, 1.0f);
  }
  Audio_CreateSources(g_Audio.maxVoices + 1);
  alDistanceModel(AL_INVERSE_DISTANCE);
  alListener3f(AL_POSITION, 0, 0, 0);
  const float orientation[6] = {0, 0, 1, 0, 1, 0};
  alListenerfv(AL_ORIENTATION, orientation);
  Audio_CheckError("Audio_Init");
}

void Audio_CreateSources(int32_t count) {
  g_Audio.sourceCount = count;
  g_Audio.maxVoices = count - 1;
  g_Audio.sources.assign(static_cast<size_t>(count), 0);
  alGenSources(count, g_Audio.sources.data());
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error creating audio sources %d\n", error);
  g_OggAudio.Init(4, count);
  g_Audio.maxVoices = count;
  Audio_CheckError("Audio_CreateSources");
}

void Audio_SetChannelCount(int32_t requested) {
  if (!g_Audio.enabled) return;
  // Counts up to 2 mean 2; above that the remainder by 4 is added (3 gives 6).
  // Each source is a mixer voice with its own streaming channel: a count past
  // the most the pool is built with is held there (adding the remainder to a
  // count near the int range would wrap it negative).
  int32_t n = std::clamp(requested, 2, kAudioMaxChannels);
  if (n > 2) n += n % 4;
  if (n == g_Audio.sourceCount) return;
  ReleaseConsole.Output("Audio setting channel count to %d\n", n);
  if (!g_Audio.noAudio)
    for (auto& voice : g_Audio.voices) Audio_StopVoice(voice.get(), true);
  g_OggAudio.Shutdown();
  for (ALuint source : g_Audio.sources) alSourcei(source, AL_BUFFER, 0);
  if (!g_Audio.sources.empty()) alDeleteSources(static_cast<ALsizei>(g_Audio.sources.size()), g_Audio.sources.data());
  g_Audio.sources.clear();
  ForgetVoices();
  Audio_CreateSources(n);
}

CAudioSound* Audio_GetSound(int32_t id) {
  auto slot = [](std::vector<std::unique_ptr<CAudioSound>>& list, int32_t index) -> CAudioSound* {
    return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].get() : nullptr;
  };
  const auto assetCount = static_cast<int32_t>(g_Audio.assets.size());
  if (id >= 0 && id <= assetCount) return slot(g_Audio.assets, id);
  if (id >= kAudioBufferSoundBase && id - kAudioBufferSoundBase < static_cast<int32_t>(g_Audio.bufferSounds.size()))
    return slot(g_Audio.bufferSounds, id - kAudioBufferSoundBase);
  if (id >= kAudioQueueBase && id - kAudioQueueBase < static_cast<int32_t>(g_Audio.queues.size()))
    return slot(g_Audio.queues, id - kAudioQueueBase);
  if (id >= kAudioStreamBase && id - kAudioStreamBase < static_cast<int32_t>(g_Audio.streams.size())) {
    CAudioSound* stream = slot(g_Audio.streams, id - kAudioStreamBase);
    return stream != nullptr && !stream->destroyed ? stream : nullptr;
  }
  return nullptr;
}

CAudioVoice* Audio_FindVoice(int32_t voiceId) {
  if (voiceId < kAudioVoiceBase) return nullptr;
  for (auto& voice : g_Audio.voices)
    if (voice->active && voice->stopCountdown == 0 && voice->voiceId == voiceId) return voice.get();
  return nullptr;
}

CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority) {
  if (g_Audio.noAudio) return nullptr;
  CAudioSound* sound = SoundByRange(soundId);
  const bool streaming = sound != nullptr && sound->Streams();
  if (sound != nullptr && sound->singleVoice) {
    for (auto& voice : g_Audio.voices)
      if (voice->stopCountdown == 0 && voice->soundId == soundId) return voice.get();
  }
  for (auto& owned : g_Audio.voices) {
    CAudioVoice* voice = owned.get();
    if (IsQueueId(voice->soundId)) {
      ALint queued = 0;
      alGetSourcei(SourceOf(voice), AL_BUFFERS_QUEUED, &queued);
      if (queued >= 1) continue;
    }
    if (!voice->active) return voice;
    if (!voice->streams) {
      const ALint state = SourceState(voice);
      if (state == AL_INITIAL || state == AL_STOPPED) {
        voice->active = false;
        voice->stopCountdown = 0;
        voice->stopPending = false;
        LeaveEmitter(voice);
        alSourcei(SourceOf(voice), AL_BUFFER, 0);
        return voice;
      }
    } else if (streaming && voice->stopPending && voice->stopCountdown == 0) {
      LeaveEmitter(voice);
      return voice;
    }
  }
  const auto count = static_cast<int32_t>(g_Audio.voices.size());
  if (count < g_Audio.maxVoices) {
    auto voice = std::make_unique<CAudioVoice>();
    voice->sourceIndex = count;
    voice->listenerMask = g_Audio.defaultListenerMask;
    g_Audio.voices.push_back(std::move(voice));
    return g_Audio.voices.back().get();
  }
  CAudioVoice* lowest = nullptr;
  for (auto& owned : g_Audio.voices) {
    CAudioVoice* voice = owned.get();
    if (!streaming && voice->streams) continue;
    if (voice->priority < priority && (lowest == nullptr || voice->priority < lowest->priority)) lowest = voice;
  }
  if (lowest != nullptr) {
    Audio_StopVoice(lowest, true);
    // A stolen stream's stop only asks its thread; the voice is reused now.
    Audio_LeaveEmitter(lowest);
  }
  return lowest;
}

int Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice) {
  if (g_Audio.noAudio || sound == nullptr || voice == nullptr) return 0;
  const ALuint source = SourceOf(voice);
  if (sound->singleVoice) {
    // A queue's voice: its buffers are on the source already. It plays for
    // its own listeners whatever mask the last play left, and is marked
    // active, not streaming and not stopping (the voice may have streamed
    // before), so that stops, pauses and queries by voice id reach it.
    Audio_PlaySource(source, voice->listenerMask);
  } else if (sound->Streams()) {
    if (sound->streamedFromFile && sound->resolvedPath == nullptr) {
      char path[FILE_PATH_MAX];
      if (File_BundlePath(path, sound->fileName) >= 0 && File_ExistsBundle(sound->fileName))
        sound->SetResolvedPath(path);
    }
    const int32_t channel =
        g_OggAudio.PlaySound(voice->sourceIndex, sound, voice->loop, voice->listenerMask, -1, sound->startOffset);
    if (channel == -1) {
      LeaveEmitter(voice);
      return 0;
    }
    // The result is the channel's slot in its thread, not a handle: a plain
    // stream's channel is found by its source index alone (sync group -1).
    voice->oggChannel = -1;
  } else {
    if (static_cast<int32_t>(sound->alBuffer) < 1) {
      LeaveEmitter(voice);
      return 0;
    }
    alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->alBuffer));
    ZQOpenAL_SetBufferLabel(sound->alBuffer, sound->fileName);
    if (alGetError() != 0) ReleaseConsole.Output("Error setting sample buffer\n");
    alSourcei(source, AL_LOOPING, voice->loop ? 1 : 0);
    // Play starts a source that was not paused at its first frame, so the
    // sound's start offset goes on after it. The mixer is held meanwhile: it
    // never renders a block from the beginning, and no other thread's play
    // takes this voice's listener mask.
    ALCcontext* context = alcGetCurrentContext();
    alcSuspendContext(context);
    ZQOpenAL_SetPlayMask(voice->listenerMask);
    alSourcePlay(source);
    if (sound->startOffset > 0) {
      alSourcef(source, AL_SEC_OFFSET, sound->startOffset);
      Audio_CheckError("set track position offset failed");
    }
    alcProcessContext(context);
  }
  voice->stopPending = false;
  voice->streams = sound->Streams();
  voice->active = true;
  return 1;
}

void Audio_FinishVoice(CAudioVoice* voice) {
  if (IsQueueId(voice->soundId)) Audio_ProcessQueue(voice, voice->soundId, true);
  voice->active = false;
  voice->stopCountdown = 0;
  voice->stopPending = false;
  LeaveEmitter(voice);
  alSourcei(SourceOf(voice), AL_BUFFER, 0);
}

void Audio_StopVoice(CAudioVoice* voice, bool immediate) {
  if (voice == nullptr || g_Audio.noAudio) return;
  if (!voice->active && !IsQueueId(voice->soundId)) return;
  if (immediate) {
    voice->stopPending = true;
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    if (sound != nullptr && sound->Streams()) {
      g_OggAudio.StopSound(voice->sourceIndex);
      return;
    }
    alSourceStop(SourceOf(voice));
    if (ALenum error = alGetError(); error != 0)
      ReleaseConsole.Output("Error stopping sound %d error code %d\n", voice->soundId, error);
    Audio_FinishVoice(voice);
    return;
  }
  if (voice->stopCountdown != 0) return;
  if (!voice->active) {
    // A play queue's voice that is not playing: the tick passes it by, so
    // its stop is carried out now (its queued buffers are handed back).
    Audio_StopVoice(voice, true);
    return;
  }
  voice->stopCountdown = 1;
  voice->gain = 0;
  voice->priority = -1e9f;
  alSourcef(SourceOf(voice), AL_GAIN, 0);
}

void Audio_StopAll(bool immediate) {
  if (g_Audio.noAudio || !g_Audio.enabled) return;
  for (auto& voice : g_Audio.voices) Audio_StopVoice(voice.get(), immediate);
}

bool Audio_IsVoicePlaying(CAudioVoice* voice) {
  if (voice == nullptr || !voice->active) return false;
  CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (sound == nullptr) return false;
  if (sound->Streams()) return true;
  const ALint state = SourceState(voice);
  return state == AL_PLAYING || state == AL_PAUSED;
}

void Audio_Tick() {
  if (!g_Audio.enabled || g_Audio.suspended) return;
  const int64_t t = Audio_Now();
  if (ZQOpenAL_LastMixTime() == 0) ZQOpenAL_SetLastMixTime(t);
  Audio_SetFrameTime(t);
  AudioGroups_Tick();
  if (g_Audio.listener != nullptr) g_Audio.listener->Update();
  Audio_CheckError("Audio_Tick Start");
  g_OggAudio.Update(g_Audio.voices);
  FadeList(g_Audio.assets, t, false);
  FadeList(g_Audio.bufferSounds, t, false);
  FadeList(g_Audio.queues, t, false);
  FadeList(g_Audio.streams, t, true);
  for (auto& owned : g_Audio.voices) {
    CAudioVoice* voice = owned.get();
    if (!voice->active) continue;
    if (voice->stopCountdown > 0) {
      // A fading stop silenced the source at once; it is stopped two frames later.
      const int32_t c = voice->stopCountdown;
      voice->stopCountdown = c + 1;
      if (c == 2) Audio_StopVoice(voice, true);
      if (c >= 3) voice->stopCountdown = 0;  // a streaming voice waits silent for its channel to end
      continue;
    }
    AdvanceFade(voice, &voice->gain, t);
    if (voice->sourceIndex >= 0) {
      const CAudioSound* sound = g_Audio.noAudio ? nullptr : Audio_GetSound(voice->soundId);
      const float soundGain = sound != nullptr ? sound->gain : 1.0f;
      const float emitterGain = voice->emitter != nullptr ? voice->emitter->gain : 1.0f;
      alSourcef(SourceOf(voice), AL_GAIN, soundGain * voice->gain * emitterGain);
    }
  }
  Audio_CaptureTick();
  Audio_ProcessQueues();
  // Emitters go after the queues: freeing a played buffer stops every voice
  // on it, and such a voice then leaves its emitter in this same tick.
  Audio_UpdateEmitters();
  Audio_CheckError("Audio_Tick End");
}

void SoundTick() {
  if (g_Audio.noAudio) return;
  const CodeServiceHooks& code = Code_Services();
  bool profiling = code.profilerOn != nullptr && code.profilerOn() && code.profilerPush != nullptr &&
                   code.profilerPop != nullptr;
  if (profiling) code.profilerPush(6, 17);  // SoundTick
  SoundHardware_Tick();
  Audio_Tick();
  if (profiling) code.profilerPop();
}

void Audio_Suspend() {
  ReleaseConsole.Output("Suspending Audio...\n");
  g_Audio.suspended = true;
  g_OggAudio.Suspend();
  ReleaseConsole.Output("Audio Suspended\n");
}

void Audio_Resume() {
  if (!g_Audio.suspended) return;
  g_Audio.suspended = false;
  g_OggAudio.Resume();
}

void Audio_FreeSoundBuffer(CAudioSound* sound) {
  if (sound == nullptr) return;
  if (sound->alBuffer != 0 && sound->alBuffer != 0xFFFFFFFFu && alIsBuffer(sound->alBuffer))
    alDeleteBuffers(1, &sound->alBuffer);
  sound->alBuffer = 0xFFFFFFFFu;
}

void Audio_ReleaseSound(CAudioSound* sound) {
  if (sound == nullptr) return;
  if (sound->alBuffer != 0 && sound->alBuffer != 0xFFFFFFFFu && alIsBuffer(sound->alBuffer))
    alDeleteBuffers(1, &sound->alBuffer);
  sound->alBuffer = 0;
}

// Runs with the engine disabled too: the sounds read from the game data,
// buffer sounds holding their binary buffers and a started mixer exist all
// the same, and each must be given back before the process ends.
void Audio_Shutdown() {
  Audio_StopAllRecorders();
  if (!g_Audio.noAudio && g_Audio.enabled) Audio_StopAll(true);
  g_OggAudio.Shutdown();
  AudioGroups_Destroy();
  if (!g_Audio.sources.empty()) {
    for (ALuint source : g_Audio.sources) alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(static_cast<ALsizei>(g_Audio.sources.size()), g_Audio.sources.data());
  }
  g_Audio.sources.clear();
  ForgetVoices();
  g_Audio.assets.clear();
  g_Audio.names.clear();
  // Buffer sounds give their binary buffers back.
  // The sources are gone, so queued ones are free to go too.
  for (size_t i = 0; i < g_Audio.bufferSounds.size(); ++i)
    if (g_Audio.bufferSounds[i] != nullptr) {
      g_Audio.bufferSounds[i]->onPlayQueue = false;
      Audio_FreeBufferSound(kAudioBufferSoundBase + static_cast<int32_t>(i));
    }
  g_Audio.bufferSounds.clear();
  g_Audio.queues.clear();
  g_Audio.streams.clear();
  g_Audio.sourceCount = 128;
  g_Audio.maxVoices = 127;
  g_Audio.listener.reset();
  if (g_Audio.deviceStarted) {
    ZQOpenAL_Exit();
    g_Audio.deviceStarted = false;
  }
}
