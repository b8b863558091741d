// The audio engine: the game's sounds as records in four id ranges, a fixed
// pool of mixer sources, and voices (one per playing instance, each on its own
// source). Everything it plays goes through the runner's OpenAL interface;
// streamed Ogg sounds are handed to the Ogg layer (Sound/Audio_Ogg.h), which
// feeds the same sources from its own threads. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct CAudioVoice;

struct CAudioSound {
  CAudioSound() = default;
  ~CAudioSound();
  CAudioSound(const CAudioSound&) = delete;
  CAudioSound& operator=(const CAudioSound&) = delete;

  char* fileName = nullptr;  // owned
  float gain = 1.0f;
  float pitch = 1.0f;
  const uint8_t* waveData = nullptr;  // uint32 byte length, then the bytes
  int32_t bufferIndex = -1;
  int32_t audioIndex = -1;
  uint32_t alBuffer = 0;
  float fadeStartGain = 0, fadeTargetGain = 0;
  int64_t fadeStartTime = 0, fadeEndTime = 0;
  bool streamedFromFile = false;
  bool streamedFromMemory = false;
  bool decodeOnLoad = false;
  bool destroyed = false;
  const uint8_t* compressedData = nullptr;  // not owned: the game data holds it
  int32_t compressedLength = 0;
  int64_t totalFrames = 0;
  char* resolvedPath = nullptr;  // owned
  float length = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  float startOffset = 0;
  int32_t groupIndex = 0;
  int32_t queueDataType = 0, queueChannels = 0;
  CAudioVoice* queueVoice = nullptr;
  bool singleVoice = false;

  bool Streams() const { return streamedFromFile || streamedFromMemory; }
  void SetFileName(const char* name);
  void SetResolvedPath(const char* path);
};

struct CAudioEmitter;

struct CAudioVoice {
  bool loop = false;
  bool active = false;
  int32_t stopCountdown = 0;
  bool streams = false;
  bool stopPending = false;
  int32_t sourceIndex = -1;
  int32_t voiceId = 0;
  int32_t soundId = 0;
  float priority = 1.0f;
  float pitch = 1.0f;
  float gain = 1.0f;
  int32_t oggChannel = -1;
  int32_t listenerMask = 1;
  float fadeStartGain = 0, fadeTargetGain = 0;
  int64_t fadeStartTime = 0, fadeEndTime = 0;
  CAudioEmitter* emitter = nullptr;
};

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;

struct AudioEngine {
  bool noAudio = false;
  bool enabled = false;
  bool suspended = false;
  bool listenerCreated = false;
  bool deviceStarted = false;  // the mixer was started by Audio_StartDevice
  std::vector<uint32_t> sources;
  int32_t sourceCount = 128;
  int32_t maxVoices = 127;
  int32_t nextVoiceId = kAudioVoiceBase + 1;
  float defaultMaxDistance = 100000.0f;
  int32_t defaultListenerMask = 1;
  int32_t falloffModel = 0;
  const void* masterVolumeRecord = nullptr;
  std::vector<std::unique_ptr<CAudioSound>> assets;
  std::vector<std::unique_ptr<CAudioSound>> bufferSounds;
  std::vector<std::unique_ptr<CAudioSound>> queues;
  std::vector<std::unique_ptr<CAudioSound>> streams;
  std::vector<std::unique_ptr<CAudioVoice>> voices;
};
extern AudioEngine g_Audio;

// Start-up of the mixer: the output device (the silent one when no system
// device opens). Does nothing with the no-audio switch set; false when the
// mixer could not be started.
bool Audio_StartDevice();
// The legacy master-volume record is only kept.
void Audio_Init(const void* masterVolumeRecord);
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t requested);
CAudioSound* Audio_GetSound(int32_t id);
// The active voice with this id that is not stopping, or none.
CAudioVoice* Audio_FindVoice(int32_t voiceId);
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
int Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_FinishVoice(CAudioVoice* voice);
void Audio_StopAll(bool immediate);
bool Audio_IsVoicePlaying(CAudioVoice* voice);
int32_t Audio_CheckError(const char* label);
// Per frame: takes the frame time, completes fading stops and lets the Ogg
// layer report streams that ended.
void Audio_Tick();
// Stops everything, frees every record, the sources and the Ogg threads, and
// stops the mixer if Audio_StartDevice started it.
void Audio_Shutdown();
// Releases a stream once no Ogg channel plays it.
void Audio_ReleaseSound(CAudioSound* sound);
