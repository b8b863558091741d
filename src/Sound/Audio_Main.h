// The audio engine: the game's sounds as records in four id ranges, a fixed
// pool of mixer sources, and voices (one per playing instance, each on its own
// source). Everything it plays goes through the runner's OpenAL interface;
// streamed Ogg sounds are handed to the Ogg layer (Sound/Audio_Ogg.h), which
// feeds the same sources from its own threads. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  uint32_t bufferGeneration = 0;  // a buffer sound's hold on its binary buffer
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
  // A buffer sound made by audio_queue_sound, on its queue's source until the
  // queue hands it back: freeing it then would pull the samples from under
  // the mixer.
  bool onPlayQueue = false;
  bool singleVoice = false;

  bool Streams() const { return streamedFromFile || streamedFromMemory; }
  void SetFileName(const char* name);
  void SetResolvedPath(const char* path);
};

struct CAudioEmitter;

// One playing instance of a sound, bound to source `sourceIndex` for life.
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

// A point in space that voices play on; its index in the emitter list is its
// script id. Created on demand, made inactive by a free, reused by a create.
struct CAudioEmitter {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  bool active = false;
  float falloffReference = 100.0f;
  float falloffMaximum = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  int32_t listenerMask = 1;
  std::vector<CAudioVoice*> voices;  // not owning; empty slots allowed

  // The defaults of a new emitter; the voice list is dropped.
  void Reset(int32_t mask);
};

// The one listener: its values go to the mixer in every frame's update.
struct CAudioListener {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float orientation[6] = {0, 0, 1, 0, 1, 0};  // "at", then "up"
  float gain = 1.0f;

  void Update() const;
};

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;
// The most sources `audio_channel_num` builds the pool with.
constexpr int32_t kAudioMaxChannels = 1024;

struct AudioEngine {
  bool noAudio = false;
  bool enabled = false;
  bool suspended = false;
  bool deviceStarted = false;  // the mixer was started by Audio_StartDevice
  std::vector<uint32_t> sources;
  int32_t sourceCount = 128;
  int32_t maxVoices = 127;
  int32_t nextVoiceId = kAudioVoiceBase + 1;
  float defaultMaxDistance = 100000.0f;
  int32_t defaultListenerMask = 1;
  int32_t falloffModel = 0;
  const void* masterVolumeRecord = nullptr;
  // The clock of fades and of the frame time (microseconds); tests set their own.
  int64_t (*now)() = nullptr;
  std::unique_ptr<CAudioListener> listener;
  std::vector<std::unique_ptr<CAudioSound>> assets;
  std::vector<std::string> names;  // the asset names, same index as the assets
  std::vector<std::unique_ptr<CAudioSound>> bufferSounds;
  std::vector<std::unique_ptr<CAudioSound>> queues;
  std::vector<std::unique_ptr<CAudioSound>> streams;
  std::vector<std::unique_ptr<CAudioVoice>> voices;
  std::vector<std::unique_ptr<CAudioEmitter>> emitters;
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
// The engine clock in microseconds (the runner clock unless a test set one).
int64_t Audio_Now();
// The voice leaves its emitter: its slot there is emptied. A voice not found in
// the emitter's list keeps its pointer.
void Audio_LeaveEmitter(CAudioVoice* voice);
// The voice's source name (0 when it has none).
uint32_t Audio_SourceOf(const CAudioVoice* voice);
// Plays the source for the listeners of the mask. The mixer's play mask is
// one value for every thread; it is set and taken by the play with the mixer
// held, so that no other thread's play comes between.
void Audio_PlaySource(uint32_t source, int32_t mask);

// Once per frame: the frame time, group loads and unloads, the listener, the
// Ogg layer, sound and voice fades, fading stops and emitter moves. Nothing
// while the engine is disabled or suspended.
void Audio_Tick();
// The sound layer's per-frame update, registered with the frame tick.
void SoundTick();
// The debug overlay's audio view: the mixer's sources and their queues.
void Audio_DebugDraw();
// The buffer that view names for a source: its current one while the
// engine's voice of that source is active, else none.
struct ALbuffer;
struct ALsource;
const ALbuffer* Audio_DebugShownBuffer(const ALsource* source);
// The streamed-audio debug view: the debug sync group, its queue and members.
void Audio_DebugDrawOgg();
// Stops everything, frees every record, the groups, the sources and the Ogg
// threads, and stops the mixer if Audio_StartDevice started it.
void Audio_Shutdown();
void Audio_Suspend();
void Audio_Resume();
// Releases a stream once no Ogg channel plays it.
void Audio_ReleaseSound(CAudioSound* sound);
// Deletes the sound's mixer buffer only (group unloading).
void Audio_FreeSoundBuffer(CAudioSound* sound);

// ---- Sound and audio data (Audio_Data.cpp) --------------------------------------

// The "SOND" chunk: one record per sound asset. `image`/`imageSize` bound
// every offset. False, with a message on the release console naming what is
// damaged, when a record or text lies outside the file.
bool Audio_Load(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize);
// An "AUDO" chunk (the game file's for group 0, or a group file's): points the
// wave data of the matching sounds into the file. Every entry is checked to lie
// wholly inside the file; a damaged one fails with a message naming the sound.
bool Audio_WAVs(const uint8_t* content, uint32_t length, const uint8_t* base, uint32_t baseSize, int32_t group,
                const char* fileName);
// After the chunks: sorts the sounds into their groups and makes group 0's
// sounds playable.
void Audio_Prepare();
void Audio_AttachSound(CAudioSound* sound, int32_t group);
// The body of a group's load thread.
void Audio_LoadGroupSounds(int32_t group);
// Empties the asset and name lists (a new pass over the game data).
void Audio_ResetAssets();
// Registers the chunk loaders, the preparation step, the table reset, the
// asset lookup by name and the sound tick with the layers below.
void Audio_RegisterServices();

// ---- Playback, control and queries (Audio_Play.cpp) ------------------------------

int32_t Audio_PlaySimpleSound(int32_t id, int32_t loop, float priority);
int32_t Audio_PlaySoundAt(int32_t id, int32_t loop, float x, float y, float z, float reference, float maximum,
                          float factor, float priority);
void Audio_StopSound(int32_t id);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_GetType(int32_t id);
void Audio_SetGain(int32_t id, int32_t ms, float gain);
float Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
float Audio_GetLength(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);
const char* Audio_GetName(int32_t id);
int32_t Audio_GetSoundCount();
const char* Audio_GetSoundName(int32_t index);
int32_t Audio_FindSound(const char* name);
int32_t Audio_GetVoiceMask(int32_t id);
void Audio_SetVoiceMask(int32_t id, int32_t mask);
int32_t Audio_GetDefaultMask();
void Audio_SetDefaultMask(int32_t mask);
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_GetListenerCount();
// The group check of every play: logs "<name>: Audio Group <g> is not loaded".
bool Audio_SoundGroupLoaded(int32_t id, const CAudioSound* sound);

// ---- Emitters, the listener and falloff (Audio_Emitter.cpp) ----------------------

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t e);
bool Audio_EmitterExists(int32_t e);
void Audio_SetEmitterPosition(int32_t e, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t e, float x, float y, float z);
void Audio_GetEmitterPosition(int32_t e, float* x, float* y, float* z);
void Audio_GetEmitterVelocity(int32_t e, float* x, float* y, float* z);
void Audio_SetEmitterGain(int32_t e, float gain);
float Audio_GetEmitterGain(int32_t e);
void Audio_SetEmitterPitch(int32_t e, float pitch);
float Audio_GetEmitterPitch(int32_t e);
void Audio_SetEmitterFalloff(int32_t e, float reference, float maximum, float factor);
int32_t Audio_GetEmitterMask(int32_t e);
void Audio_SetEmitterMask(int32_t e, int32_t mask);
int32_t Audio_CountEmitters();
int32_t Audio_PlaySound(int32_t e, int32_t id, int32_t loop, float priority);
void Audio_SetListenerPosition(int32_t index, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t index, float x, float y, float z);
void Audio_SetListenerOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz);
int32_t Audio_GetListenerData(int32_t index);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
void Audio_SetFalloffModel(int32_t model);
// The OpenAL distance model of a falloff index; -1 (with its log line) for an
// index above 6.
int32_t Audio_FalloffModelOf(int32_t index);
// The per-frame emitter step: moves the sources of playing emitter voices and
// clears the voices that no longer play.
void Audio_UpdateEmitters();

// ---- Buffer sounds and play queues (Audio_Buffer.cpp) ----------------------------

// A sound over raw samples of a binary buffer (data type 1 = unsigned 8-bit,
// 4 = signed 16-bit; channels 0 mono, 1 stereo, 2 3D, stored as mono). The
// mixer plays the buffer's bytes in place, so the buffer's in-use count keeps
// it from being resized or deleted while the sound exists.
int32_t Audio_CreateBufferSound(int32_t b, int32_t type, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t type, int32_t rate, int32_t channels);
// Queues a stretch of buffer b on the queue's voice (made at the first call,
// not started); the voice id or -1.
int32_t Audio_QueueSound(int32_t q, int32_t b, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t q);
// A stop asked of a playing queue's voice fades it out and ends it two frames
// later, handing back every buffer then on it. Buffers queued and plays asked
// after the stop are the queue's next run: this ends the stop at once first,
// so that they go to the queue's own voice and are not handed back with it.
void Audio_EndQueueStop(int32_t q);
// Hands every finished buffer of the voice back: frees its buffer sound and
// posts event 74 ("queue_id", "buffer_id", "queue_shutdown").
void Audio_ProcessQueue(CAudioVoice* voice, int32_t q, bool shutdown);
// The frame step: every queue whose voice is not stopping.
void Audio_ProcessQueues();

// ---- Sync groups, streams and the debug switches (Audio_Sync.cpp) ----------------

int32_t Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int32_t group);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
// Stops every sync group (a restarted game starts with none playing).
void Audio_StopAllSyncGroups();
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
float Audio_GetSyncGroupPosition(int32_t group);
bool Audio_IsSyncGroupPlaying(int32_t group);
// Adds a streamed sound to the group (no voice of the engine is used): the
// member slot, 0 for an invalid group, -1 when refused.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t id);
// The overlay flags become 0x20 (the group's view) or 0 for group -1.
void Audio_SyncGroupDebug(int32_t group);
// The overlay flags become 0x10 (the source list) or 0.
void Audio_Debug(bool on);
// A stream of an Ogg file in the save area or else the bundle; id or -1.
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);

// ---- Recording (Audio_Record.cpp) -------------------------------------------------

// Rebuilds the capture device names from the mixer; their count.
int32_t Audio_CountRecorders();
// A new ds_map describing device i, or -1.
int32_t Audio_GetRecorderInfo(int32_t i);
// Opens device i at 16000 Hz 16-bit mono and starts it; the recorder index or -1.
int32_t Audio_StartRecording(int32_t i);
int32_t Audio_StopRecording(int32_t r);
// The frame step: more than a tenth of a second waiting on a recorder goes to
// the game in a new binary buffer with event 73.
void Audio_CaptureTick();
// Stops every recorder (engine shutdown).
void Audio_StopAllRecorders();
// The mixer's capture device of a recorder; null for an empty slot.
struct ALCdevice_struct;
ALCdevice_struct* Audio_GetRecorderDevice(int32_t r);
// Event 75, "audio_system_status" "available", once the first room has started.
void Audio_PostSystemStatus();

// ---- Built-ins (Audio_Functions.cpp) ----------------------------------------------

// Enters the audio family's built-ins in the registrar's order.
void Sound_Register();
// The sound-resource built-ins, registered within the resource family.
void Sound_RegisterResourceFamily();
