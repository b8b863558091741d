// Playback, control and queries: the engine operations behind the audio
// built-ins that play sounds without an emitter, stop, pause and resume them,
// change and read their gain and pitch, length and position.
#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

bool Off() { return g_Audio.noAudio || !g_Audio.enabled; }
bool IsVoiceId(int32_t id) { return id >= kAudioVoiceBase; }
bool IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }

ALint SourceState(const CAudioVoice* voice) {
  ALint state = 0;
  alGetSourcei(Audio_SourceOf(voice), AL_SOURCE_STATE, &state);
  return state;
}

float EmitterGain(const CAudioVoice* voice) { return voice->emitter != nullptr ? voice->emitter->gain : 1.0f; }

// The fading stop: silent at once, stopped by the tick two frames later. A
// play queue's voice that is not playing (never started, or handed back) has
// nothing to fade, and the tick passes such voices by: its stop is carried
// out at once, handing back what is queued on it.
void FadingStop(CAudioVoice* voice) {
  if (!voice->active) {
    Audio_StopVoice(voice, true);
    return;
  }
  voice->stopCountdown = 1;
  voice->gain = 0;
  voice->priority = -1e9f;
  alSourcef(Audio_SourceOf(voice), AL_GAIN, 0);
}

}  // namespace

bool Audio_SoundGroupLoaded(int32_t id, const CAudioSound* sound) {
  const int32_t g = sound->groupIndex;
  if (AudioGroup_IsLoaded(g)) return true;
  const bool asset = id >= 0 && static_cast<size_t>(id) < g_Audio.names.size();
  ReleaseConsole.Output("%s: Audio Group %d is not loaded\n", asset ? g_Audio.names[static_cast<size_t>(id)].c_str()
                                                                     : "<undefined>",
                        g);
  return false;
}

int32_t Audio_PlaySimpleSound(int32_t id, int32_t loop, float priority) {
  if (Off()) return -1;
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) {
    ReleaseConsole.Output("Error: no sound exists for soundid %d\n", id);
    return 0;
  }
  if (!Audio_SoundGroupLoaded(id, sound)) return -1;
  if (IsQueueId(id)) Audio_EndQueueStop(id);
  CAudioVoice* voice = Audio_AllocVoice(id, priority);
  if (voice == nullptr) return -1;
  if (IsQueueId(id) && SourceState(voice) == AL_PLAYING) return -1;
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error before playing sample %d\n", error);
  voice->voiceId = g_Audio.nextVoiceId++;
  voice->soundId = id;
  // A voice id is a new voice to the game: a pitch set on the voice's last
  // user would be read back for this one while it plays at the sound's.
  voice->gain = 1.0f;
  voice->pitch = 1.0f;
  voice->fadeEndTime = 0;
  voice->listenerMask = g_Audio.defaultListenerMask;
  voice->loop = loop > 0;
  voice->priority = priority;
  const ALuint source = Audio_SourceOf(voice);
  alSourcef(source, AL_MAX_DISTANCE, g_Audio.defaultMaxDistance);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  alSourcei(source, AL_SOURCE_RELATIVE, 1);
  alSource3f(source, AL_POSITION, 0, 0, 0);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  // A plain play has no falloff, whatever an emitter's play on this source
  // last set.
  alSourcei(source, ZQAL_SOURCE_DISTANCE_MODEL, AL_NONE);
  Audio_StartVoice(sound, voice);
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error playing simple sound %d\n", error);
  return voice->voiceId;
}

int32_t Audio_PlaySoundAt(int32_t id, int32_t loop, float x, float y, float z, float reference, float maximum,
                          float factor, float priority) {
  if (Off()) return -1;
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) {
    ReleaseConsole.Output("Error: no sound exists for soundid %d\n", id);
    return 0;
  }
  if (!Audio_SoundGroupLoaded(id, sound)) return 0;
  CAudioVoice* voice = Audio_AllocVoice(id, priority);
  if (voice == nullptr) return -1;
  voice->voiceId = g_Audio.nextVoiceId++;
  voice->soundId = id;
  voice->loop = loop > 0;
  voice->priority = priority;
  voice->gain = 1.0f;
  voice->pitch = 1.0f;
  voice->fadeEndTime = 0;
  // A positional play is for the listeners a plain play is for. The voice may
  // be one another play used before (an emitter's, for listeners the emitter
  // was set to): keeping its mask made the sound heard or not depending on
  // which voice it happened to get, and silent after an emitter for none.
  voice->listenerMask = g_Audio.defaultListenerMask;
  if (alGetError() != 0) ReleaseConsole.Output("Error prior to playing sample\n");
  const ALuint source = Audio_SourceOf(voice);
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  if (alGetError() != 0) ReleaseConsole.Output("Error setting sample buffer\n");
  alSourcef(source, AL_MAX_DISTANCE, maximum);
  alSourcei(source, ZQAL_SOURCE_DISTANCE_MODEL, Audio_FalloffModelOf(g_Audio.falloffModel));
  if (alGetError() != 0) ReleaseConsole.Output("Error playing sample\n");
  alSourcef(source, AL_REFERENCE_DISTANCE, reference);
  alSourcef(source, AL_ROLLOFF_FACTOR, factor);
  alSource3f(source, AL_POSITION, x, y, z);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  if (alGetError() != 0) ReleaseConsole.Output("Error updating sample position\n");
  Audio_StartVoice(sound, voice);
  return voice->voiceId;
}

void Audio_StopSound(int32_t id) {
  if (Off()) return;
  if (IsVoiceId(id)) {
    if (CAudioVoice* voice = Audio_FindVoice(id)) FadingStop(voice);
    return;
  }
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id && !voice->stopPending && voice->stopCountdown == 0 &&
        (voice->active || IsQueueId(voice->soundId)))
      FadingStop(voice.get());
}

void Audio_PauseVoice(CAudioVoice* voice) {
  if (voice == nullptr || !voice->active) return;
  CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (sound == nullptr) return;
  if (sound->Streams()) {
    g_OggAudio.PauseSound(voice->sourceIndex);
  } else if (SourceState(voice) == AL_PLAYING) {
    alSourcePause(Audio_SourceOf(voice));
    if (ALenum error = alGetError(); error != 0)
      ReleaseConsole.Output("Error pausing sound %d error code %d\n", voice->soundId, error);
  }
}

void Audio_ResumeVoice(CAudioVoice* voice) {
  if (voice == nullptr || !voice->active) return;
  CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (sound == nullptr) return;
  if (sound->Streams()) {
    g_OggAudio.ResumeSound(voice->sourceIndex);
  } else if (SourceState(voice) == AL_PAUSED) {
    Audio_PlaySource(Audio_SourceOf(voice), voice->listenerMask);
    if (ALenum error = alGetError(); error != 0)
      ReleaseConsole.Output("Error resuming sound %d error code %d\n", voice->soundId, error);
  }
}

void Audio_PauseSound(int32_t id) {
  if (Off()) return;
  if (IsVoiceId(id)) {
    Audio_PauseVoice(Audio_FindVoice(id));
    return;
  }
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id) Audio_PauseVoice(voice.get());
}

void Audio_ResumeSound(int32_t id) {
  if (Off()) return;
  if (IsVoiceId(id)) {
    Audio_ResumeVoice(Audio_FindVoice(id));
    return;
  }
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id) Audio_ResumeVoice(voice.get());
}

void Audio_PauseAll() {
  if (Off()) return;
  for (auto& voice : g_Audio.voices)
    if (voice->active) Audio_PauseVoice(voice.get());
}

void Audio_ResumeAll() {
  if (Off()) return;
  for (auto& voice : g_Audio.voices)
    if (voice->active) Audio_ResumeVoice(voice.get());
}

bool Audio_IsPlaying(int32_t id) {
  if (Off()) return false;
  if (IsVoiceId(id)) return Audio_IsVoicePlaying(Audio_FindVoice(id));
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id && voice->stopCountdown == 0 && Audio_IsVoicePlaying(voice.get())) return true;
  return false;
}

bool Audio_IsPaused(int32_t id) {
  if (Off()) return false;
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr && SourceState(voice) == AL_PAUSED;
  }
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id && voice->active && SourceState(voice.get()) == AL_PAUSED) return true;
  return false;
}

bool Audio_Exists(int32_t id) {
  if (g_Audio.noAudio) return false;
  if (IsVoiceId(id)) return Audio_IsVoicePlaying(Audio_FindVoice(id));
  if (id >= kAudioQueueBase && id < kAudioVoiceBase) return true;
  return id >= 0 && static_cast<size_t>(id) < g_Audio.assets.size() && g_Audio.assets[static_cast<size_t>(id)];
}

int32_t Audio_GetType(int32_t id) {
  if (g_Audio.noAudio) return -1;
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) return -1;
  return sound->streamedFromFile ? 1 : 0;
}

void Audio_SetGain(int32_t id, int32_t ms, float gain) {
  if (Off()) return;
  // A gain that is not a finite number would reach every later mix of the
  // sound (a stream's sync group multiplies its samples by it): refused.
  if (!std::isfinite(gain)) {
    ReleaseConsole.Output("audio_sound_gain : gain %g is not a finite number\n", static_cast<double>(gain));
    return;
  }
  gain = std::max(gain, 0.0f);
  // A fade of no time or less sets the gain at once: one ending before now
  // would be kept as a fade whose end the tick never reaches, early in a run.
  if (ms < 0) ms = 0;
  const int64_t now = Audio_Now();
  // Microseconds in 64 bits: a 32-bit product wraps past about 35.8 minutes
  // and such a fade would end at the next tick.
  const int64_t span = static_cast<int64_t>(ms) * 1000;
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    if (ms != 0) {
      voice->fadeTargetGain = gain;
      voice->fadeStartGain = voice->gain;
      voice->fadeStartTime = now;
      voice->fadeEndTime = now + span;
    } else {
      voice->gain = gain;
      voice->fadeEndTime = 0;
      const CAudioSound* sound = Audio_GetSound(voice->soundId);
      const float soundGain = sound != nullptr ? sound->gain : 1.0f;
      alSourcef(Audio_SourceOf(voice), AL_GAIN, soundGain * voice->gain * EmitterGain(voice));
    }
    return;
  }
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) return;
  if (ms != 0) {
    sound->fadeTargetGain = gain;
    sound->fadeStartGain = sound->gain;
    sound->fadeStartTime = now;
    sound->fadeEndTime = now + span;
    return;
  }
  if (gain == sound->gain && sound->fadeEndTime == 0) return;
  sound->gain = gain;
  sound->fadeEndTime = 0;
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id && voice->active && voice->stopCountdown == 0 && voice->sourceIndex >= 0)
      alSourcef(Audio_SourceOf(voice.get()), AL_GAIN, sound->gain * voice->gain * EmitterGain(voice.get()));
}

float Audio_GetGain(int32_t id) {
  if (Off()) return 0;
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->gain : 0;
  }
  CAudioSound* sound = Audio_GetSound(id);
  return sound != nullptr ? sound->gain : 0;
}

void Audio_SetPitch(int32_t id, float pitch) {
  if (Off()) return;
  // Not a number has no place in the range and the mixer would refuse it.
  if (std::isnan(pitch)) {
    ReleaseConsole.Output("audio_sound_pitch : pitch %g is not a number\n", static_cast<double>(pitch));
    return;
  }
  pitch = pitch < 0.0039f ? 0.0039f : (pitch > 256.0f ? 256.0f : pitch);
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    voice->pitch = pitch;
    if (voice->sourceIndex >= 0) alSourcef(Audio_SourceOf(voice), AL_PITCH, pitch);
    return;
  }
  if (CAudioSound* sound = Audio_GetSound(id)) sound->pitch = pitch;
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id && voice->active && voice->stopCountdown == 0)
      alSourcef(Audio_SourceOf(voice.get()), AL_PITCH,
                voice->emitter != nullptr ? pitch * voice->emitter->pitch : pitch);
}

float Audio_GetPitch(int32_t id) {
  if (Off()) return 1;
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->pitch : 1;
  }
  CAudioSound* sound = Audio_GetSound(id);
  return sound != nullptr ? sound->pitch : 1;
}

float Audio_GetLength(int32_t id) {
  if (Off()) return -1;
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return -1;
    id = voice->soundId;
  }
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) return -1;
  if (sound->length > 0) return sound->length;
  if (sound->Streams()) {
    g_OggAudio.GetSoundInfo(sound);
  } else if (static_cast<int32_t>(sound->alBuffer) > 0) {
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(sound->alBuffer, AL_SIZE, &size);
    alGetBufferi(sound->alBuffer, AL_BITS, &bits);
    alGetBufferi(sound->alBuffer, AL_CHANNELS, &channels);
    alGetBufferi(sound->alBuffer, AL_FREQUENCY, &frequency);
    if (alGetError() != 0) return -1;
    const uint32_t bytesPerSample = static_cast<uint32_t>(bits) / 8u;
    if (channels > 0 && bytesPerSample > 0 && frequency > 0)
      sound->length = static_cast<float>(static_cast<uint32_t>(size) / static_cast<uint32_t>(channels) /
                                         bytesPerSample) /
                      static_cast<float>(frequency);
  }
  return sound->length;
}

void Audio_SetTrackPos(int32_t id, float seconds) {
  // A position that is not a finite number names no place in the sound (and
  // a stream would report it back as its position from then on): refused.
  if (!std::isfinite(seconds)) {
    ReleaseConsole.Output("audio_sound_set_track_position : position %g is not a finite number\n",
                          static_cast<double>(seconds));
    return;
  }
  seconds = std::max(seconds, 0.0f);
  if (IsQueueId(id)) {
    ReleaseConsole.Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
    return;
  }
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    if (sound == nullptr) return;
    if (sound->Streams()) {
      g_OggAudio.SetTrackPosition(voice->sourceIndex, seconds);
    } else if (Audio_IsVoicePlaying(voice)) {
      alSourcef(Audio_SourceOf(voice), AL_SEC_OFFSET, seconds);
      Audio_CheckError("Set track position failed");
    }
    return;
  }
  CAudioSound* sound = Audio_GetSound(id);
  if (sound != nullptr && seconds < Audio_GetLength(id)) sound->startOffset = seconds;
}

float Audio_GetTrackPos(int32_t id) {
  CAudioVoice* voice = nullptr;
  if (IsVoiceId(id)) {
    voice = Audio_FindVoice(id);
  } else if (IsQueueId(id)) {
    for (auto& v : g_Audio.voices)
      if (v->stopCountdown == 0 && v->soundId == id) {
        voice = v.get();
        break;
      }
  } else {
    CAudioSound* sound = id >= 0 ? Audio_GetSound(id) : nullptr;
    return sound != nullptr ? sound->startOffset : 0;
  }
  if (voice == nullptr) return 0;
  CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (sound == nullptr) return 0;
  if (!sound->Streams()) {
    ALfloat offset = 0;
    alGetSourcef(Audio_SourceOf(voice), AL_SEC_OFFSET, &offset);
    return offset;
  }
  if (voice->stopPending) return 0;
  if (sound->sampleRate < 1) g_OggAudio.GetSoundInfo(sound);
  ALint sampleOffset = 0;
  alGetSourcei(Audio_SourceOf(voice), AL_SAMPLE_OFFSET, &sampleOffset);
  Audio_CheckError("Audio_GetTrackPos");
  SOggChannel* channel = g_OggAudio.GetChannel(voice->sourceIndex, voice->oggChannel);
  if (channel == nullptr || sound->sampleRate < 1) return 0;
  ALint processed = 0;
  alGetSourcei(channel->source, AL_BUFFERS_PROCESSED, &processed);
  const int32_t channels = sound->channels > 0 ? sound->channels : 1;
  const int32_t framesPerBuffer = kOggHalf / (channels * 2);
  float position = static_cast<float>(framesPerBuffer * (channel->completedBuffers + processed) + sampleOffset) /
                       static_cast<float>(sound->sampleRate) +
                   channel->startOffset;
  const float length = Audio_GetLength(voice->soundId);
  if (length > 0 && position > length) position = voice->loop ? std::fmod(position, length) : length;
  return position;
}

const char* Audio_GetName(int32_t id) {
  if (!g_Audio.enabled) return "<undefined>";
  if (IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return "<undefined>";
    id = voice->soundId;
  }
  if (id >= 0 && static_cast<size_t>(id) < g_Audio.assets.size() && g_Audio.assets[static_cast<size_t>(id)])
    return g_Audio.names[static_cast<size_t>(id)].c_str();
  return "<undefined>";
}

int32_t Audio_GetSoundCount() { return static_cast<int32_t>(g_Audio.names.size()); }

const char* Audio_GetSoundName(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_Audio.names.size() ? g_Audio.names[static_cast<size_t>(index)].c_str()
                                                                          : "<undefined>";
}

int32_t Audio_FindSound(const char* name) {
  if (name == nullptr) return -1;
  int32_t found = -1;
  for (size_t i = 0; i < g_Audio.names.size(); ++i)
    if (g_Audio.assets[i] != nullptr && g_Audio.names[i] == name) found = static_cast<int32_t>(i);
  return found;
}

int32_t Audio_GetVoiceMask(int32_t id) {
  if (Off() || !IsVoiceId(id)) return 1;
  CAudioVoice* voice = Audio_FindVoice(id);
  return voice != nullptr ? voice->listenerMask : 1;
}

void Audio_SetVoiceMask(int32_t id, int32_t mask) {
  if (Off() || !IsVoiceId(id)) return;
  CAudioVoice* voice = Audio_FindVoice(id);
  if (voice == nullptr) return;
  voice->listenerMask = mask;
  ZQOpenAL_SetSourceMask(Audio_SourceOf(voice), mask);
  // A streamed voice's channel plays its source again at a seek, a resume or
  // a refill after running dry, with the mask it keeps: it takes the new one.
  const CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (voice->active && sound != nullptr && sound->Streams()) g_OggAudio.SetPlayMask(voice->sourceIndex, mask);
}

int32_t Audio_GetDefaultMask() { return g_Audio.defaultListenerMask; }
void Audio_SetDefaultMask(int32_t mask) { g_Audio.defaultListenerMask = mask; }

int32_t Audio_GetListenerInfo(int32_t index) {
  if (index != 0) return -1;
  const int32_t map = DSMap_Create();
  DSMap_AddString(map, "name", "default");
  DSMap_AddReal(map, "mask", 1);
  DSMap_AddReal(map, "index", 0);
  return map;
}

int32_t Audio_GetListenerCount() { return 1; }
