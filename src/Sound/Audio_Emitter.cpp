// Emitters, the listener and the falloff models. The mixer computes the
// attenuation; the engine chooses the model and the distances.
#include <algorithm>
#include <cmath>

#include "Base/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

// Keeps the emitters and the listener in g_Audio and carries their settings to the mixer's
// sources. Audio_PlaySound takes a voice, ties it to an emitter, sets up its source and starts it.
// Audio_UpdateEmitters must then be called regularly, as it moves playing sources and drops ended
// voices. Position, velocity and gain setters only store their values, while pitch and falloff
// reach playing sources at once. Freed emitters stay in the list, inactive, so their slots can be
// reused and other indices do not change.
bool Off() { return g_Audio.noAudio || !g_Audio.enabled; }

// The active emitter at index e, or none.
CAudioEmitter* Emitter(int32_t e) {
  // The negative test must precede the cast, which would turn -1 into a huge index.
  if (Off() || e < 0 || static_cast<size_t>(e) >= g_Audio.emitters.size()) return nullptr;
  CAudioEmitter* emitter = g_Audio.emitters[static_cast<size_t>(e)].get();
  return emitter != nullptr && emitter->active ? emitter : nullptr;
}

// The order is the numbering callers use, 0 to 6, so entries must not be moved. Odd places hold
// the plain models and the even ones after them the clamped forms.
constexpr ALenum kModels[7] = {AL_NONE,
                               AL_INVERSE_DISTANCE,
                               AL_INVERSE_DISTANCE_CLAMPED,
                               AL_LINEAR_DISTANCE,
                               AL_LINEAR_DISTANCE_CLAMPED,
                               AL_EXPONENT_DISTANCE,
                               AL_EXPONENT_DISTANCE_CLAMPED};

void Attach(CAudioVoice* voice, CAudioEmitter* emitter) {
  voice->emitter = emitter;
  // The mask is copied when the voice joins, so a later Audio_SetEmitterMask reaches only voices
  // attached after it.
  voice->listenerMask = emitter->listenerMask;
  // The loop takes references so that a free entry can be overwritten in place. An emitter's list
  // therefore grows only when each entry holds an active voice.
  for (CAudioVoice*& slot : emitter->voices)
    if (slot == nullptr || !slot->active) {
      slot = voice;
      return;
    }
  emitter->voices.push_back(voice);
}

// A voice whose sound ended lets its buffer go as a finished voice does: the
// buffer may be deleted while the voice waits, and its source must not point
// at it. A play queue's buffers stay for the queue to hand back.
void ClearVoice(CAudioVoice* voice) {
  voice->active = false;
  voice->stopCountdown = 0;
  voice->stopPending = false;
  voice->emitter = nullptr;
  const ALuint source = Audio_SourceOf(voice);
  ALint state = 0, queued = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  // The state is tested because OpenAL refuses to change the buffer of a playing or paused source.
  if ((state == AL_STOPPED || state == AL_INITIAL) && queued == 0) alSourcei(source, AL_BUFFER, 0);
}

}  // namespace

// A negative index is as unknown as one above 6: the script may store any
// number, and the table has nothing before its first model.
int32_t Audio_FalloffModelOf(int32_t index) {
  if (index >= 0 && index <= 6) return kModels[index];
  ReleaseConsole.Output("Audio falloff is an unknown model\n");
  return -1;
}

int32_t Audio_CreateEmitter() {
  if (!g_Audio.enabled) return -1;
  auto& list = g_Audio.emitters;
  for (size_t i = 0; i < list.size(); ++i) {
    // An empty slot gets a new object and a freed one keeps its old object. Both then go through
    // Reset, so the new user starts afresh.
    if (list[i] == nullptr) list[i] = std::make_unique<CAudioEmitter>();
    else if (list[i]->active) continue;
    list[i]->Reset(g_Audio.defaultListenerMask);
    list[i]->active = true;
    return static_cast<int32_t>(i);
  }
  // All slots are in use. Eight are added but only the first is filled: a full list of 8 becomes
  // 16, index 8 is returned, and slots 9 to 15 stay null until the loop above reaches them.
  const size_t index = list.size();
  list.resize(index + 8);
  list[index] = std::make_unique<CAudioEmitter>();
  list[index]->Reset(g_Audio.defaultListenerMask);
  list[index]->active = true;
  return static_cast<int32_t>(index);
}

void Audio_FreeEmitter(int32_t e) {
  CAudioEmitter* emitter = Emitter(e);
  if (emitter == nullptr) return;
  // Voices that are already counting down to a stop, or that have no source, are not stopped
  // again.
  for (CAudioVoice* voice : emitter->voices)
    if (voice != nullptr && voice->active && voice->stopCountdown == 0 && voice->sourceIndex >= 0)
      Audio_StopSound(voice->voiceId);
  // Only the flag is cleared. The object stays, so a voice that still points to its emitter does
  // not point at freed memory.
  emitter->active = false;
}

bool Audio_EmitterExists(int32_t e) { return Emitter(e) != nullptr; }

// Only stored here. Playing voices move at the next Audio_UpdateEmitters.
void Audio_SetEmitterPosition(int32_t e, float x, float y, float z) {
  if (CAudioEmitter* emitter = Emitter(e)) {
    emitter->x = x;
    emitter->y = y;
    emitter->z = z;
  }
}

void Audio_SetEmitterVelocity(int32_t e, float x, float y, float z) {
  if (CAudioEmitter* emitter = Emitter(e)) {
    emitter->vx = x;
    emitter->vy = y;
    emitter->vz = z;
  }
}

// All three outputs are written in every case, with zeros for an unknown or inactive emitter.
void Audio_GetEmitterPosition(int32_t e, float* x, float* y, float* z) {
  CAudioEmitter* emitter = Emitter(e);
  *x = emitter != nullptr ? emitter->x : 0;
  *y = emitter != nullptr ? emitter->y : 0;
  *z = emitter != nullptr ? emitter->z : 0;
}

void Audio_GetEmitterVelocity(int32_t e, float* x, float* y, float* z) {
  CAudioEmitter* emitter = Emitter(e);
  *x = emitter != nullptr ? emitter->vx : 0;
  *y = emitter != nullptr ? emitter->vy : 0;
  *z = emitter != nullptr ? emitter->vz : 0;
}

void Audio_SetEmitterGain(int32_t e, float gain) {
  CAudioEmitter* emitter = Emitter(e);
  if (emitter == nullptr) return;
  // Every gain of the emitter's voices is made from it: an infinity gives the
  // mixer a gain it refuses (not a number, beside a sound's gain of 0).
  if (!std::isfinite(gain)) {
    ReleaseConsole.Output("audio_emitter_gain : gain %g is not a finite number\n", static_cast<double>(gain));
    return;
  }
  // A negative gain is ignored and the old one kept. Audio_PlaySound multiplies the stored value
  // into a new voice's gain.
  if (gain >= 0) emitter->gain = gain;
}

float Audio_GetEmitterGain(int32_t e) {
  CAudioEmitter* emitter = Emitter(e);
  return emitter != nullptr ? emitter->gain : 0;
}

void Audio_SetEmitterPitch(int32_t e, float pitch) {
  CAudioEmitter* emitter = Emitter(e);
  // Not a number is ignored as a negative pitch is (the mixer would refuse it).
  if (emitter == nullptr || !(pitch >= 0)) return;
  emitter->pitch = pitch;
  for (CAudioVoice* voice : emitter->voices) {
    // Voices being stopped are left alone, and a negative sourceIndex means there is no source to
    // set.
    if (voice == nullptr || !voice->active || voice->stopCountdown != 0 || voice->sourceIndex < 0) continue;
    // The sound's own pitch is multiplied in again, since the source holds the product: a sound at
    // 1.5 on an emitter at 2 plays at 3.
    if (const CAudioSound* sound = Audio_GetSound(voice->soundId))
      alSourcef(Audio_SourceOf(voice), AL_PITCH, sound->pitch * pitch);
  }
}

float Audio_GetEmitterPitch(int32_t e) {
  CAudioEmitter* emitter = Emitter(e);
  // The fallback is 1, the factor that changes nothing, where the gain getter falls back to 0.
  return emitter != nullptr ? emitter->pitch : 1;
}

void Audio_SetEmitterFalloff(int32_t e, float reference, float maximum, float factor) {
  CAudioEmitter* emitter = Emitter(e);
  if (emitter == nullptr) return;
  // Stored for voices started later, while the loop below brings those already playing into line.
  emitter->falloffReference = reference;
  emitter->falloffMaximum = maximum;
  emitter->falloffFactor = factor;
  for (CAudioVoice* voice : emitter->voices) {
    if (!Audio_IsVoicePlaying(voice)) continue;
    const ALuint source = Audio_SourceOf(voice);
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    // Reading the error also clears it, so a failure on one voice is not reported again for the
    // next.
    if (alGetError() != 0) ReleaseConsole.Output("Error updating emitter\n");
  }
}

int32_t Audio_GetEmitterMask(int32_t e) {
  CAudioEmitter* emitter = Emitter(e);
  return emitter != nullptr ? emitter->listenerMask : 1;
}

void Audio_SetEmitterMask(int32_t e, int32_t mask) {
  if (CAudioEmitter* emitter = Emitter(e)) emitter->listenerMask = mask;
}

// Counts the objects that exist, including freed emitters waiting for reuse, not just those in
// use.
int32_t Audio_CountEmitters() {
  int32_t count = 0;
  for (auto& emitter : g_Audio.emitters) count += emitter != nullptr ? 1 : 0;
  return count;
}

// Returns the new voice's id. The result is -1 when audio is off, the emitter cannot be used or no
// voice is to be had, and 0 when the sound is missing or its group is not loaded.
int32_t Audio_PlaySound(int32_t e, int32_t id, int32_t loop, float priority) {
  if (Off()) return -1;
  // Reads out an error left by earlier calls, so that it is not blamed on this play.
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error prior to playing sample 2 %d\n", error);
  // Tested apart from Emitter, which returns null for both cases, so that only an inactive emitter
  // prints a message and an index out of range fails quietly.
  if (e < 0 || static_cast<size_t>(e) >= g_Audio.emitters.size()) return -1;
  CAudioEmitter* emitter = Emitter(e);
  if (emitter == nullptr) {
    ReleaseConsole.Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", e);
    return -1;
  }
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) {
    ReleaseConsole.Output("Error: no sound exists for soundid %d\n", id);
    return 0;
  }
  if (!Audio_SoundGroupLoaded(id, sound)) return 0;
  // Taken only after every other check has passed, so a refused play does not use up a voice.
  CAudioVoice* voice = Audio_AllocVoice(id, priority);
  if (voice == nullptr) return -1;
  // Each play gets a new number even when the voice object is reused, so an old id does not come
  // to name the new sound.
  voice->voiceId = g_Audio.nextVoiceId++;
  voice->soundId = id;
  voice->loop = loop > 0;
  voice->priority = priority;
  voice->gain = 1.0f;
  voice->pitch = 1.0f;
  voice->fadeEndTime = 0;
  Attach(voice, emitter);
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error prior to playing sample %d\n", error);
  const ALuint source = Audio_SourceOf(voice);
  // The position set below is in world coordinates, not an offset from the listener.
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_MAX_DISTANCE, emitter->falloffMaximum);
  // The model is set on the source itself, translated from the stored index to the mixer's
  // constant.
  alSourcei(source, ZQAL_SOURCE_DISTANCE_MODEL, Audio_FalloffModelOf(g_Audio.falloffModel));
  // The voice's own gain was just set to 1 and so is left out. A sound at 0.5 on an emitter at 0.8
  // starts at 0.4.
  alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
  alSourcef(source, AL_PITCH, sound->pitch * emitter->pitch);
  alSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffReference);
  alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
  alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
  alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
  // Comes after all the source settings, so the first samples are already mixed with the right
  // place, gain and pitch.
  Audio_StartVoice(sound, voice);
  if (ALenum error = alGetError(); error != 0) ReleaseConsole.Output("Error playing sample %d\n", error);
  return voice->voiceId;
}

void Audio_UpdateEmitters() {
  for (auto& emitter : g_Audio.emitters) {
    if (emitter == nullptr || !emitter->active) continue;
    // By reference, because an ended voice's entry is set to null in the list itself. Entries are
    // not erased, which keeps the loop valid and leaves a gap for Attach to fill.
    for (CAudioVoice*& voice : emitter->voices) {
      if (voice == nullptr) continue;
      if (Audio_IsVoicePlaying(voice)) {
        const ALuint source = Audio_SourceOf(voice);
        alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
        alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
        if (alGetError() != 0) ReleaseConsole.Output("Error updating emitter\n");
      } else {
        // Must come before the pointer is dropped, since it needs the voice to find the source and
        // release its buffer.
        ClearVoice(voice);
        voice = nullptr;
      }
    }
  }
}

// Index 0 is the only listener. The position is stored here without a call to the mixer, unlike
// the master gain.
void Audio_SetListenerPosition(int32_t index, float x, float y, float z) {
  if (index != 0 || g_Audio.listener == nullptr) return;
  g_Audio.listener->position[0] = x;
  g_Audio.listener->position[1] = y;
  g_Audio.listener->position[2] = z;
}

void Audio_SetListenerVelocity(int32_t index, float x, float y, float z) {
  if (index != 0 || g_Audio.listener == nullptr) return;
  g_Audio.listener->velocity[0] = x;
  g_Audio.listener->velocity[1] = y;
  g_Audio.listener->velocity[2] = z;
}

void Audio_SetListenerOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz) {
  if (index != 0 || g_Audio.listener == nullptr) return;
  float* o = g_Audio.listener->orientation;
  // The look-at vector comes first and the up vector second, the order Audio_GetListenerData
  // relies on.
  o[0] = ax, o[1] = ay, o[2] = az, o[3] = ux, o[4] = uy, o[5] = uz;
}

int32_t Audio_GetListenerData(int32_t index) {
  // Checked before the map is made, so a failed call leaves no map behind. Otherwise each call
  // creates a new one and returns its id.
  if (index != 0 || g_Audio.listener == nullptr) return -1;
  const CAudioListener& l = *g_Audio.listener;
  const int32_t map = DSMap_Create();
  static const char* const kKeys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                                        "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
  // Values and keys are matched by position, so the two arrays must be changed together.
  const float values[12] = {l.position[0],    l.position[1],    l.position[2],    l.velocity[0],
                            l.velocity[1],    l.velocity[2],    l.orientation[0], l.orientation[1],
                            l.orientation[2], l.orientation[3], l.orientation[4], l.orientation[5]};
  for (int i = 0; i < 12; ++i) DSMap_AddReal(map, kKeys[i], values[i]);
  return map;
}

void Audio_SetMasterGain(int32_t index, float gain) {
  if (index != 0 || Off() || g_Audio.listener == nullptr) return;
  // The mixer refuses a gain that is not a number and keeps its own: the
  // listener keeps its gain too, so the gain reported is the gain heard.
  if (!std::isfinite(gain)) {
    ReleaseConsole.Output("audio_master_gain : gain %g is not a finite number\n", static_cast<double>(gain));
    return;
  }
  // A negative gain becomes 0 here, unlike an emitter's, which is ignored. A call with -0.5
  // silences the output.
  g_Audio.listener->gain = std::max(gain, 0.0f);
  alListenerf(AL_GAIN, g_Audio.listener->gain);
}

float Audio_GetMasterGain(int32_t index) {
  return index == 0 && g_Audio.listener != nullptr ? g_Audio.listener->gain : 0;
}

// The index is kept for Audio_PlaySound, which sets the model on each new source, and a known
// model is also set on the mixer at once.
void Audio_SetFalloffModel(int32_t model) {
  if (g_Audio.noAudio) return;
  g_Audio.falloffModel = model;
  if (model >= 0 && model <= 6)
    alDistanceModel(kModels[model]);
  else
    ReleaseConsole.Output("Attempting to set audio falloff to unknown model\n");
}
