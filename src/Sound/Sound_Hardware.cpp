// The legacy hardware layer: slots of mixer buffers with four sources each,
// played in turn so a sound overlaps itself up to four times and a fifth play
// cuts off the first; fades spread over whole frames at the game speed; music
// names (".mp3", ".mid", ".midi") routed to the music player. With the
// no-audio switch every operation does nothing and every query answers false.
#include <algorithm>
#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"
#include "Sound/Sound_Wave.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/FrameTimer.h"
#include "Support/MemoryStream.h"

// Everything below shares this state. Playing, fading and stopping reach a sound through its index
// in `slots`, while music has one name and one volume for the whole game. CSound records outside
// compare `slotTable` with the generation they stored.
SoundHardwareState g_SoundHardware;

namespace {

// alGetError hands back the recorded error and clears it, so calling this straight after a step
// ties the message to that step.
void LogAlError() {
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) ReleaseConsole.Output("AL Error : %08x(%d)\n", error, error);
}

// Case counts: "song.MP3" does not end with ".mp3". The length test comes first, so a text shorter
// than the ending is never read before its start.
bool EndsWith(const char* text, const char* ending) {
  const size_t n = strlen(text), m = strlen(ending);
  return n >= m && memcmp(text + n - m, ending, m) == 0;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && static_cast<size_t>(slot) < g_SoundHardware.slots.size(); }

// Null stands both for an index outside the table and for a slot without a hardware sound, such as
// a music slot. The SoundHardware_ functions accept null and do nothing.
HardwareSound* SlotSound(int32_t slot) {
  return ValidSlot(slot) ? g_SoundHardware.slots[static_cast<size_t>(slot)].sound.get() : nullptr;
}

// The game speed: the frame timer's with the newer format, else the room's,
// 30 without a room.
int32_t GameSpeed() {
  if (FrameTimerGameFlag) return FrameTimer_GetWholeFps(&GlobalFrameTimer);
  const RoomVariables* room = GameLinks_CurrentRoom();
  return room != nullptr ? room->speed : 30;
}

// Leaves `currentMusic` alone: SND_Stop clears that name itself, while PlayMusic runs after
// SND_Play has already set the new one.
void StopMusic() {
  g_SoundHardware.musicName.clear();
  OggMusic::Stop();
}

void PlayMusic(const std::string& name, bool loop) {
  if (!g_SoundHardware.musicName.empty()) StopMusic();
  g_SoundHardware.musicName = name;
  OpenAL_PlayMP3(name.c_str(), loop);
}

}  // namespace

// ---- Slots ---------------------------------------------------------------------

int32_t SND_Init() {
  g_SoundHardware.masterVolume = 1.0f;
  g_SoundHardware.initialised = true;
  g_SoundHardware.musicName.clear();
  if (!g_Audio.noAudio) {
    Audio_StartDevice();
    LogAlError();
  }
  // Runs with or without audio, because it also moves the table's generation on: records that got
  // a slot before this call then ask for a new one.
  SND_ClearSlots();
  // The engine gets the address of the master volume, not its value. The address stays good
  // because the state is a global.
  Audio_Init(&g_SoundHardware.masterVolume);
  return 0;
}

bool SND_Quit() {
  if (!g_SoundHardware.initialised) return true;
  if (!g_Audio.noAudio) {
    SND_StopAll();
    OggMusic::Release();
  }
  g_SoundHardware.currentMusic.clear();
  return true;
}

int32_t SND_AllocSlot(int32_t kind) {
  auto& slots = g_SoundHardware.slots;
  auto free = std::find_if(slots.begin(), slots.end(), [](const SoundSlot& s) { return !s.used; });
  // Appending may move the whole vector, so a SoundSlot reference taken before this call is no
  // longer usable. Callers keep the index and take their reference afterwards.
  if (free == slots.end()) free = slots.emplace(slots.end());
  free->used = true;
  free->paused = false;
  // Multimedia counts as music from here on: SND_LoadWave makes no buffer for it and SND_SetVolume
  // fades the music player instead.
  free->kind = kind == 3 ? 1 : kind;
  free->sound.reset();
  free->bytes = nullptr;
  return static_cast<int32_t>(free - slots.begin());
}

// The wave data starts with its own 32-bit length: with a length of 1000, the sound's bytes are
// waveData[4] to waveData[1003]. The slot is returned even when no sound was made, and playing it
// then does nothing.
int32_t SND_LoadWave(const uint8_t* waveData, int32_t kind) {
  const int32_t slot = SND_AllocSlot(kind);
  SoundSlot& entry = g_SoundHardware.slots[static_cast<size_t>(slot)];
  if (entry.kind != 1 && waveData != nullptr) {
    uint32_t length = 0;
    memcpy(&length, waveData, 4);
    entry.sound = SoundHardware_Load(waveData + 4, length);
  }
  return slot;
}

int32_t SND_LoadStream(MemoryStream* stream, int32_t kind) {
  const int32_t slot = SND_AllocSlot(kind);
  SoundSlot& entry = g_SoundHardware.slots[static_cast<size_t>(slot)];
  if (stream != nullptr) {
    entry.sound = SoundHardware_Load(stream->GetData(), static_cast<uint32_t>(stream->GetSize()));
    // Notes whose bytes the buffer reads, so SND_FreeSoundsReading can find this slot before the
    // stream is destroyed.
    entry.bytes = stream;
  }
  return slot;
}

void SND_FreeSoundsReading(const MemoryStream* bytes) {
  // Needed, not just a shortcut: slots filled by SND_LoadWave have null `bytes`, so a null
  // argument would match them and free their sounds. CSound::Reset passes null for each record
  // that owns no file.
  if (bytes == nullptr) return;
  for (SoundSlot& slot : g_SoundHardware.slots) {
    if (slot.bytes != bytes) continue;
    SoundHardware_Free(slot.sound);
    // Forgets the address too, since a later stream could be allocated at the same place and would
    // then match this slot.
    slot.bytes = nullptr;
  }
}

void SND_ClearSlots() {
  // HardwareSound has no destructor of its own, so clearing the vector alone would leave its
  // sources and buffer behind in the mixer.
  for (SoundSlot& slot : g_SoundHardware.slots) SoundHardware_Free(slot.sound);
  g_SoundHardware.slots.clear();
  // A record that got slot 5 in generation 1 sees generation 2 here, and CSound::HoldsSlot answers
  // false even once a new slot 5 exists.
  ++g_SoundHardware.slotTable;
}

// A negative master volume is silence: every gain is made from it, and the
// mixer refuses a negative one and plays on at the old.
void SND_SetMasterVolume(float volume) { g_SoundHardware.masterVolume = std::max(volume, 0.0f); }

void SND_Play(const char* fileName, int32_t slot, bool loop) {
  if (g_Audio.noAudio) return;
  if (fileName != nullptr && EndsWith(fileName, ".mp3")) {
    // Keeps the name as the caller gave it, because SND_Stop and SND_IsPlaying are asked with that
    // same name and not with the one the player opens.
    g_SoundHardware.currentMusic = fileName;
    PlayMusic(fileName, loop);
    return;
  }
  if (fileName != nullptr && (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi"))) {
    g_SoundHardware.currentMusic = fileName;
    // The player opens the Ogg file of the music name: the whole ending
    // becomes ".mp3", so "song.midi" is "song.mp3", not "song.mmp3".
    std::string name = fileName;
    name.replace(name.rfind('.'), std::string::npos, ".mp3");
    PlayMusic(name, loop);
    return;
  }
  if (ValidSlot(slot)) SoundHardware_Play(SlotSound(slot), loop);
}

namespace {
bool IsCurrentMusic(const char* fileName) {
  return fileName != nullptr && !g_SoundHardware.currentMusic.empty() && g_SoundHardware.currentMusic == fileName;
}
}  // namespace

void SND_Stop(const char* fileName, int32_t slot) {
  if (g_Audio.noAudio) return;
  // The name decides first: the slot is looked at only when the name is not that of the current
  // music.
  if (IsCurrentMusic(fileName)) {
    StopMusic();
    g_SoundHardware.currentMusic.clear();
  } else if (ValidSlot(slot)) {
    SoundHardware_Stop(SlotSound(slot));
  }
}

bool SND_IsPlaying(const char* fileName, int32_t slot) {
  if (g_Audio.noAudio) return false;
  if (IsCurrentMusic(fileName)) return OggMusic::IsPlaying();
  return ValidSlot(slot) && SoundHardware_IsPlaying(SlotSound(slot));
}

void SND_StopAll() {
  if (g_Audio.noAudio) return;
  for (SoundSlot& slot : g_SoundHardware.slots) SoundHardware_Stop(slot.sound.get());
  StopMusic();
}

void SND_PauseAll() {
  if (g_Audio.noAudio || g_Audio.enabled) return;
  for (SoundSlot& slot : g_SoundHardware.slots) {
    HardwareSound* sound = slot.sound.get();
    slot.paused = false;
    if (sound == nullptr || !SoundHardware_IsPlaying(sound)) continue;
    // Pausing a source that is not playing has no effect in OpenAL, so all four are paused without
    // asking each for its state.
    for (ALuint source : sound->sources) alSourcePause(source);
    slot.paused = true;
  }
}

void SND_ResumeAll() {
  if (g_Audio.noAudio || g_Audio.enabled) return;
  for (SoundSlot& slot : g_SoundHardware.slots) {
    if (!slot.paused) continue;
    if (slot.sound != nullptr)
      for (ALuint source : slot.sound->sources) alSourcePlay(source);
    slot.paused = false;
  }
}

void SND_SetVolume(int32_t slot, int32_t ms, double volume) {
  if (g_Audio.noAudio || !ValidSlot(slot)) return;
  const SoundSlot& entry = g_SoundHardware.slots[static_cast<size_t>(slot)];
  const bool music = entry.kind == 1;
  if (!music && entry.sound == nullptr) return;
  // Whole milliseconds per frame: speed 30 gives 1000 / 30 = 33, so a fade of 500 ms takes 500 /
  // 33 = 15 ticks. The inner max avoids dividing by a speed of 0, the outer one keeps speeds above
  // 1000 from giving 0.
  const int32_t frameMs = std::max(1, 1000 / std::max(1, GameSpeed()));
  // With `ms` 0 this gives one tick, so the next SoundHardware_Tick sets the target directly.
  const int32_t ticks = std::max(1, ms / frameMs);
  if (music) {
    // All music slots share this one fade, so a new call replaces a fade still running and starts
    // from the volume reached so far.
    g_SoundHardware.musicFadeStep = static_cast<float>((volume - g_SoundHardware.musicVolume) / ticks);
    g_SoundHardware.musicFadeTicks = ticks;
    g_SoundHardware.musicFadeTarget = std::max(static_cast<float>(volume), 0.0f);
  } else {
    // The step comes from the unclamped volume, and the tick clamps the result. From gain 0.5 to
    // volume 2 in 3 ticks the step is 0.5, and the gain goes 1, 1, then the clamped target 1.
    entry.sound->fadeStep = static_cast<float>((volume - entry.sound->gain) / ticks);
    entry.sound->fadeTicks = ticks;
    entry.sound->fadeTarget = std::clamp(static_cast<float>(volume), 0.0f, 1.0f);
  }
}

void SoundHardware_Tick() {
  // While suspended no tick is counted, so a fade goes on afterwards from where it stood.
  if (g_Audio.suspended || g_Audio.noAudio) return;
  Audio_CheckError("SoundHardware::Tick");
  OggMusic::Tick();
  const float master = g_SoundHardware.masterVolume;
  for (SoundSlot& slot : g_SoundHardware.slots) {
    HardwareSound* sound = slot.sound.get();
    if (!slot.used || sound == nullptr || sound->fadeTicks <= 0) continue;
    // Counting down before the test makes the tick that reaches 0 the one that takes the exact
    // target.
    --sound->fadeTicks;
    sound->gain = sound->fadeTicks == 0 ? sound->fadeTarget : std::clamp(sound->gain + sound->fadeStep, 0.0f, 1.0f);
    for (ALuint source : sound->sources) {
      ALint state = 0;
      alGetSourcei(source, AL_SOURCE_STATE, &state);
      // A source that is not playing is passed over; SoundHardware_Play gives it the gain of that
      // moment when it starts it.
      if (state == AL_PLAYING) alSourcef(source, AL_GAIN, sound->gain * master);
    }
  }
  if (g_SoundHardware.musicFadeTicks >= 1) {
    --g_SoundHardware.musicFadeTicks;
    g_SoundHardware.musicVolume =
        g_SoundHardware.musicFadeTicks == 0 ? g_SoundHardware.musicFadeTarget
                                            : std::max(g_SoundHardware.musicVolume + g_SoundHardware.musicFadeStep, 0.0f);
    OggMusic::SetVolume(g_SoundHardware.musicVolume);
  }
}

// ---- Hardware sounds --------------------------------------------------------------

std::unique_ptr<HardwareSound> SoundHardware_Load(const uint8_t* data, uint32_t size) {
  if (g_Audio.noAudio) return nullptr;
  const uint32_t buffer = WAV_LoadBuffer(data, size);
  if (buffer == 0) {
    ReleaseConsole.Output("error on loading sfx\n");
    return nullptr;
  }
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    ReleaseConsole.Output("AL error on load %08x(%d)\n", error, error);
    // No HardwareSound owns the buffer yet, so it has to be deleted here.
    alDeleteBuffers(1, &buffer);
    return nullptr;
  }
  auto sound = std::make_unique<HardwareSound>();
  sound->buffer = buffer;
  // The four sources share one buffer, so overlapping plays need no second copy of the samples.
  alGenSources(4, sound->sources);
  LogAlError();
  for (ALuint source : sound->sources) {
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    LogAlError();
  }
  // The label is the file name that CSound::LoadIntoHardware stored just before it asked for the
  // slot.
  ZQOpenAL_SetBufferLabel(buffer, g_SoundHardware.labelName.c_str());
  LogAlError();
  return sound;
}

void SoundHardware_Play(HardwareSound* sound, bool loop) {
  if (g_Audio.noAudio || sound == nullptr) return;
  const ALuint source = sound->sources[sound->nextSource];
  // The turn goes 0, 1, 2, 3 and back to 0, whether or not the source reached is still playing.
  sound->nextSource = (sound->nextSource + 1) % 4;
  alSourcef(source, AL_GAIN, sound->gain * g_SoundHardware.masterVolume);
  // Set at every play, because the source keeps the flag from its last turn.
  alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcePlay(source);
  LogAlError();
}

void SoundHardware_Stop(HardwareSound* sound) {
  if (g_Audio.noAudio || sound == nullptr) return;
  for (ALuint source : sound->sources) alSourceStop(source);
  LogAlError();
}

bool SoundHardware_IsPlaying(const HardwareSound* sound) {
  if (g_Audio.noAudio || sound == nullptr) return false;
  // One playing source is enough. A paused source is not in the AL_PLAYING state, so a paused
  // sound answers false.
  for (ALuint source : sound->sources) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return true;
  }
  return false;
}

void SoundHardware_Free(std::unique_ptr<HardwareSound>& sound) {
  if (sound == nullptr) return;
  // Without a current context no OpenAL call can work, so only the record is dropped.
  if (alcGetCurrentContext() != nullptr) {
    for (ALuint source : sound->sources) alSourceStop(source);
    // The order matters: OpenAL refuses a new buffer on a playing source, and refuses to delete a
    // buffer that a source still holds.
    for (ALuint source : sound->sources) alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(4, sound->sources);
    alDeleteBuffers(1, &sound->buffer);
    // Drops any error left by the clean-up, which the check in SoundHardware_Load could otherwise
    // take for a failure of its next buffer.
    alGetError();
  }
  sound.reset();
}
