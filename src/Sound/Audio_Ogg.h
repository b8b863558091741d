// Ogg Vorbis through Tremor (the integer decoder: it is what the game's sounds
// were made for, it needs no floating point in the decode path, and its
// ov_read gives 16-bit samples directly). COggAudio owns all Ogg work: sound
// information, decoding a whole sound into one mixer buffer, and the pool of
// "OggThread" threads that stream sounds into the engine's sources through
// two alternating 16 KB buffers per channel.
#pragma once

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Support/Linux/Mutex.h"
#include "Support/Linux/Thread.h"

struct CAudioSound;
struct CAudioVoice;
class COggThread;

struct SOggChannel {
  // Decoder state.
  OggVorbis_File decoder{};
  bool decoderOpen = false;
  vorbis_info* info = nullptr;
  CAudioSound* sound = nullptr;
  uint32_t readPosition = 0;
  int64_t totalFrames = INT64_MAX;
  float gain = 1.0f;
  // Streaming.
  uint8_t* block = nullptr;  // 2 halves of kOggHalf bytes
  int32_t halfIndex = 0;
  uint32_t buffers[2] = {0, 0};
  bool buffersCreated = false;
  uint32_t source = 0;
  int32_t channelIndex = -1;
  int32_t state = 0;  // 0 idle, 1 once, 2 looped, 3 ending
  bool inUse = false;
  uint8_t pending = 0;
  CAudioSound* requestedSound = nullptr;
  int32_t playMask = 1;
  int32_t completedBuffers = 0;
  float startOffset = 0;
  int32_t startPosition = 0;

  void Reset(CAudioSound* forSound);
  // Opens the decoder on the sound's bytes (not its file); 0 or Tremor's code.
  int OpenMemory();
  void ClearDecoder();
  void Init(uint32_t sourceId);
  void Release();
  int32_t Fill(COggThread* thread, uint32_t buffer, bool loop);
  // Decodes into the current half (with `loop` the end of the stream rewinds
  // it); the bytes decoded, 0 on a read error. Errors: Tremor's codes.
  int32_t DecodeHalf(bool loop, int* readError, int* seekError);
};

constexpr int32_t kOggHalf = 16384;
enum : uint8_t { kOggPlay = 0x01, kOggLoop = 0x02, kOggPaused = 0x04, kOggStop = 0x08, kOggSeek = 0x10 };

// The memory data source of a decoder state (exposed for tests).
size_t OggMemory_Read(void* destination, size_t size, size_t count, void* state);
int OggMemory_Seek(void* state, ogg_int64_t offset, int origin);
int OggMemory_Close(void* state);
long OggMemory_Tell(void* state);

class COggThread {
 public:
  bool Start(int32_t first, int32_t stride, int32_t count);
  void Play(int32_t slot, CAudioSound* sound, bool loop, int32_t playMask, float startOffset);
  void Stop(int32_t slot);
  void Seek(int32_t slot, float seconds);
  void SetPaused(int32_t slot, bool paused);
  // The listener mask the channel plays with at its next start, seek or resume.
  void SetPlayMask(int32_t slot, int32_t mask);
  void Lock() { Mutex_Lock(lock_); }
  void Unlock() { Mutex_Unlock(lock_); }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FlushLog();
  void Shutdown();
  void WaitSuspended();

  bool started() const { return started_; }
  int32_t channelCount() const { return static_cast<int32_t>(channels_.size()); }
  SOggChannel& channel(int32_t slot) { return channels_[static_cast<size_t>(slot)]; }
  int32_t firstChannelIndex() const { return first_; }

 private:
  static int Run(Thread* thread);
  void Pass();
  void EndChannel(SOggChannel& channel);
  void StartChannel(SOggChannel& channel, uint8_t command);
  void SeekChannel(SOggChannel& channel);
  void QueueFirst(SOggChannel& channel, int32_t secondFill);

  char message_[2048] = {};
  size_t messageLength_ = 0;
  bool messagePending_ = false;
  bool quit_ = false;
  bool started_ = false;
  std::vector<SOggChannel> channels_;
  int32_t first_ = -1;
  std::vector<uint8_t> commands_;
  Mutex* lock_ = nullptr;
  Thread thread_;
  bool alive_ = false;
  std::atomic<bool> suspendedAck_{false};
};

// A synchronised group: its own thread decodes every member sound at one
// shared timeline position, mixes them with per-member gain ramps into one
// 16-bit block and queues the blocks, two at a time, on its own source.
class OggSyncThread {
 public:
  explicit OggSyncThread(bool loop) : loop_(loop) {}
  bool Start(int32_t group, int32_t stride, int32_t count);
  // The member slot taken (past the capacity: logged and nothing added).
  int32_t AddSound(CAudioSound* sound, int32_t playMask, float startOffset);
  void RequestPlay();
  void RequestStop();
  void RequestPause();
  void RequestResume();
  void Shutdown();
  // Prints a pending message; the failed flag.
  bool FlushLog();
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool playing();
  uint32_t source() const { return source_; }
  int64_t queuedPosition();
  // The frame the listener hears now: the queued position less the blocks
  // still waiting on the source, plus the frames into the current one.
  int64_t heardPosition();
  CAudioSound* memberSound(int32_t slot);
  // Whether a member was given the sound: the group reads it while it plays
  // and opens it again at every start, until the group is destroyed.
  bool holds(const CAudioSound* sound);
  // Whether the group plays the sound: it holds it and is playing, or its
  // thread has not yet carried out the stop (it may still be decoding it).
  bool plays(const CAudioSound* sound);
  int32_t addedCount() const { return added_; }
  int32_t capacity() const { return capacity_; }
  int32_t restarts() const { return restarts_; }
  // A member slot (null past the slots), and the mixing position in frames:
  // read by the debug view while the thread runs.
  const SOggChannel* member(int32_t slot) const {
    return slot >= 0 && slot < static_cast<int32_t>(channels_.size()) ? &channels_[static_cast<size_t>(slot)] : nullptr;
  }
  int64_t mixingPosition() const { return mixingPosition_; }
  // The mixed output halves (tests read them back).
  const int16_t* outputHalf(int32_t half) const;

  // The thread's steps, run by it (and by measurements on a group that was
  // given no play request). OpenMembers takes the added sounds, opens every
  // member at the start of the timeline and mixes the first block into output
  // half 0; false when a member cannot be opened (the group then fails).
  // MixNextBlock mixes the block at the mixing position into the current
  // output half, toggles the half and moves the position on.
  bool OpenMembers();
  void MixNextBlock();

 private:
  static int Run(Thread* thread);
  bool Pass();  // false when the thread ends
  void LatchMembers();
  bool HeldLocked(const CAudioSound* sound) const;  // a member has it (lock held)
  int32_t FillMix(SOggChannel& member, bool loop);
  void MixMembers(int32_t n, bool loop);
  void EndMember(SOggChannel& member);
  void Upload(int32_t buffer);
  void EmptySource();  // stopped, with nothing queued
  void Release();

  char message_[2048] = {};
  size_t messageLength_ = 0;
  bool messagePending_ = false;
  bool failed_ = false;
  bool quit_ = false;
  bool started_ = false;
  std::vector<SOggChannel> channels_;
  int32_t capacity_ = 0;
  int32_t added_ = 0;
  int32_t group_ = -1;
  int64_t queuedPosition_ = 0;
  int64_t mixingPosition_ = 0;
  int32_t restarts_ = 0;
  int32_t playMask_ = 1;  // the listeners of the first member (under the lock)
  Mutex* lock_ = nullptr;
  Thread thread_;
  bool alive_ = false;
  std::atomic<bool> suspendedAck_{false};
  bool playRequest_ = false, stopRequest_ = false, pauseRequest_ = false, resumeRequest_ = false;
  bool stopBeforePlay_ = false;  // the pending stop was asked before the pending play
  bool loop_ = false;
  bool playing_ = false;
  bool mixing_ = false;  // the thread has members open and mixes them (under the lock)
  void* outputBlock_ = nullptr;
  int16_t* output_ = nullptr;  // two halves of kOggHalf bytes
  int32_t outputHalf_ = 0;
  uint32_t buffers_[2] = {0, 0};
  uint32_t source_ = 0;
  // Kept by the thread from pass to pass.
  int32_t active_ = 0;
  int32_t format_ = -1;
  int32_t rate_ = 44100;
  int64_t blockFrames_ = 8192;
};

class COggAudio {
 public:
  ~COggAudio();
  void Init(int32_t threadCount, int32_t channelCount);
  // Whole-sound decoding into a new mixer buffer the caller marks owned; 0 on failure.
  uint32_t DecodeWhole(CAudioSound* sound);
  void GetSoundInfo(CAudioSound* sound);
  void ReadInfo(CAudioSound* sound);
  int32_t PlaySound(int32_t channelIndex, CAudioSound* sound, bool loop, int32_t playMask, int32_t syncGroup,
                    float startOffset);
  void StopSound(int32_t channelIndex);
  void SetPlayMask(int32_t channelIndex, int32_t mask);
  void SetTrackPosition(int32_t channelIndex, float seconds);
  void PauseSound(int32_t channelIndex);
  void ResumeSound(int32_t channelIndex);
  SOggChannel* GetChannel(int32_t channelIndex, int32_t syncGroup);
  void Update(std::vector<std::unique_ptr<CAudioVoice>>& voices);
  void Shutdown();
  void Suspend();
  void Resume();

  // Synchronised groups, by their index in the group table.
  int32_t CreateSyncGroup(bool loop);
  void DestroySyncGroup(int32_t group);
  void PlaySyncGroup(int32_t group);
  void StopSyncGroup(int32_t group);
  void PauseSyncGroup(int32_t group);
  void ResumeSyncGroup(int32_t group);
  bool IsSyncGroupPlaying(int32_t group);
  float GetSyncGroupPosition(int32_t group);
  void SetDebugSyncGroup(int32_t group) { debugGroup_ = group; }
  int32_t debugSyncGroup() const { return debugGroup_; }
  OggSyncThread* SyncGroup(int32_t group);
  // The streamed-audio debug view of the debug group: its lines and boxes
  // (DebugView) and their drawing (DrawDebug).
  struct DebugLine {
    float x, y;
    uint32_t colour;
    std::string text;
  };
  struct DebugBox {
    float x, y, w, h;
    uint32_t colour;
  };
  void DebugView(std::vector<DebugLine>* lines, std::vector<DebugBox>* boxes);
  void DrawDebug();
  int32_t syncGroupCount() const { return static_cast<int32_t>(groups_.size()); }

  int32_t threadCount() const { return threadCount_; }
  int32_t channelTotal() const { return channelTotal_; }
  // In-use streaming channels playing this sound, and the sync groups holding it.
  int32_t CountPlaying(const CAudioSound* sound);
  // Whether a streaming channel or a sync group is playing the sound now (a
  // stopped sync group that still holds it does not count).
  bool IsPlaying(const CAudioSound* sound);

 private:
  // The thread and slot serving a source index; null for an index outside
  // the pool.
  COggThread* ThreadFor(int32_t channelIndex, int32_t* slot);
  bool EnsureStarted(int32_t channelIndex);
  int32_t CountChannelsPlaying(const CAudioSound* sound);

  std::vector<std::unique_ptr<COggThread>> threads_;
  std::vector<std::unique_ptr<OggSyncThread>> groups_;
  int32_t debugGroup_ = -1;
  int32_t threadCount_ = 0;
  int32_t channelTotal_ = 0;
};
extern COggAudio g_OggAudio;

// Set by COggAudio::Suspend and cleared by COggAudio::Resume.
bool Ogg_SuspendFlag();
