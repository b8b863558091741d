// Synchronised groups: stems decoded at one shared timeline position, mixed
// into one output stream on the group's own source by the group's own thread.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/Clock.h"

namespace {
constexpr float kAudible = 0.01f;
}  // namespace

bool OggSyncThread::Start(int32_t group, int32_t stride, int32_t count) {
  (void)stride;
  capacity_ = std::max(count, 0);
  channels_ = std::vector<SOggChannel>(static_cast<size_t>(capacity_));
  for (SOggChannel& member : channels_) {
    member.Reset(nullptr);
    member.Init(0);
    member.channelIndex = -1;
  }
  messageLength_ = 0;
  message_[0] = '\0';
  messagePending_ = failed_ = quit_ = false;
  playRequest_ = stopRequest_ = pauseRequest_ = resumeRequest_ = false;
  group_ = group;
  outputBlock_ = MemAllocClear(2 * kOggHalf + 128);
  output_ = reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(outputBlock_) + 127) & ~uintptr_t{127});
  alGenBuffers(2, buffers_);
  alGenSources(1, &source_);
  // The mixer hands back a source the engine's pool let go just as its last
  // voice left it: stopped, but looping, pitched or placed as that voice
  // played. The group's source starts from a fresh source's settings.
  EmptySource();
  alSourcei(source_, AL_BUFFER, 0);
  alSourcei(source_, AL_LOOPING, 0);
  alSourcei(source_, AL_SOURCE_RELATIVE, 0);
  alSourcef(source_, AL_PITCH, 1);
  alSourcef(source_, AL_MIN_GAIN, 0);
  alSourcef(source_, AL_MAX_GAIN, 1);
  alSourcef(source_, AL_REFERENCE_DISTANCE, 1);
  alSourcef(source_, AL_ROLLOFF_FACTOR, 1);
  alSourcef(source_, AL_MAX_DISTANCE, std::numeric_limits<float>::max());
  alSourcef(source_, AL_CONE_INNER_ANGLE, 360);
  alSourcef(source_, AL_CONE_OUTER_ANGLE, 360);
  alSourcef(source_, AL_CONE_OUTER_GAIN, 0);
  alSourcef(source_, ZQAL_SOURCE_DOPPLER_FACTOR, 1);
  for (const ALenum vector : {AL_POSITION, AL_VELOCITY, AL_DIRECTION}) alSource3f(source_, vector, 0, 0, 0);
  alSourcef(source_, AL_GAIN, 0);
  alSourcei(source_, ZQAL_SOURCE_DISTANCE_MODEL, 0);
  alSourcei(source_, ZQAL_SOURCE_DIRECT, 1);
  Audio_CheckError("OggSyncThread::Start");
  lock_ = Mutex_New("OggMutex");
  alive_ = true;
  if (!Thread_Start(&thread_, Run, this, "Ogg Sync Thread", 0)) {
    ReleaseConsole.Output("Error %d creating ogg thread\n", thread_.createResult);
    alive_ = false;
    Release();
    return false;
  }
  started_ = true;
  return true;
}

void OggSyncThread::EmptySource() {
  alSourceStop(source_);
  ALint queued = 0;
  alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source_, 1, &buffer);
  }
}

void OggSyncThread::Release() {
  for (SOggChannel& member : channels_) member.Release();
  channels_.clear();
  if (source_ != 0) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    source_ = 0;
  }
  if (buffers_[0] != 0) alDeleteBuffers(2, buffers_);
  buffers_[0] = buffers_[1] = 0;
  if (lock_ != nullptr) Mutex_Delete(lock_);
  lock_ = nullptr;
  if (outputBlock_ != nullptr) MemFree(outputBlock_);
  outputBlock_ = nullptr;
  output_ = nullptr;
}

int32_t OggSyncThread::AddSound(CAudioSound* sound, int32_t playMask, float startOffset) {
  const int32_t slot = added_++;
  if (slot >= capacity_ || !started_) {
    ReleaseConsole.Output("Too many sounds added to sync group, not adding this one.\n");
    return slot;
  }
  SOggChannel& member = channels_[static_cast<size_t>(slot)];
  Mutex_Lock(lock_);
  member.pending = kOggPlay;
  member.playMask = playMask;
  if (slot == 0) playMask_ = playMask;
  member.startOffset = startOffset > 0 ? startOffset : 0;
  if (startOffset > 0) member.pending |= kOggSeek;
  member.requestedSound = sound;
  member.inUse = true;
  member.completedBuffers = 0;
  Mutex_Unlock(lock_);
  return slot;
}

void OggSyncThread::RequestPlay() {
  if (!started_) return;
  Mutex_Lock(lock_);
  if (added_ > 0) {
    playRequest_ = true;
    stopBeforePlay_ = stopRequest_;
    playing_ = true;
  }
  Mutex_Unlock(lock_);
}

void OggSyncThread::RequestStop() {
  if (!started_) return;
  Mutex_Lock(lock_);
  stopRequest_ = true;
  stopBeforePlay_ = false;
  playing_ = false;
  Mutex_Unlock(lock_);
}

void OggSyncThread::RequestPause() {
  if (!started_) return;
  Mutex_Lock(lock_);
  pauseRequest_ = true;
  Mutex_Unlock(lock_);
}

void OggSyncThread::RequestResume() {
  if (!started_) return;
  Mutex_Lock(lock_);
  resumeRequest_ = true;
  Mutex_Unlock(lock_);
}

bool OggSyncThread::playing() {
  if (!started_) return false;
  Mutex_Lock(lock_);
  const bool result = playing_;
  Mutex_Unlock(lock_);
  return result;
}

int64_t OggSyncThread::queuedPosition() {
  if (!started_) return 0;
  Mutex_Lock(lock_);
  const int64_t result = queuedPosition_;
  Mutex_Unlock(lock_);
  return result;
}

int64_t OggSyncThread::heardPosition() {
  if (!started_) return 0;
  // The blocks still waiting on the source were mixed but not yet heard: the
  // place heard is the start of the current block plus the frames into it.
  // The thread queues a block and moves the queued position under the same
  // lock, and the source is read whole under the context's lock, so the
  // counts and the offset belong together.
  Mutex_Lock(lock_);
  int64_t position = queuedPosition_;
  if (ALCcontext_struct* context = ZQOpenAL_CurrentContext()) {
    MutexLock hold(context->lock);
    for (const ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
      if (static_cast<ALuint>(s->id) != source_) continue;
      const int64_t waiting = s->queuedCount - s->processedCount;
      const bool running = s->state == AL_PLAYING || s->state == AL_PAUSED;
      position -= waiting * blockFrames_;
      if (running && waiting > 0) position += s->offset;
      break;
    }
  }
  Mutex_Unlock(lock_);
  return position;
}

CAudioSound* OggSyncThread::memberSound(int32_t slot) {
  if (!started_ || slot < 0 || slot >= capacity_) return nullptr;
  Mutex_Lock(lock_);
  CAudioSound* sound = channels_[static_cast<size_t>(slot)].requestedSound;
  Mutex_Unlock(lock_);
  return sound;
}

bool OggSyncThread::HeldLocked(const CAudioSound* sound) const {
  for (const SOggChannel& member : channels_)
    if (member.sound == sound || member.requestedSound == sound) return true;
  return false;
}

bool OggSyncThread::holds(const CAudioSound* sound) {
  if (!started_) return false;
  Mutex_Lock(lock_);
  const bool held = HeldLocked(sound);
  Mutex_Unlock(lock_);
  return held;
}

bool OggSyncThread::plays(const CAudioSound* sound) {
  if (!started_) return false;
  Mutex_Lock(lock_);
  const bool result = (playing_ || mixing_) && HeldLocked(sound);
  Mutex_Unlock(lock_);
  return result;
}

const int16_t* OggSyncThread::outputHalf(int32_t half) const {
  return output_ != nullptr ? output_ + (half & 1) * (kOggHalf / 2) : nullptr;
}

void OggSyncThread::Shutdown() {
  if (!started_) return;
  Mutex_Lock(lock_);
  quit_ = true;
  Mutex_Unlock(lock_);
  Thread_Join(&thread_);
  FlushLog();
  Release();
  started_ = false;
}

void OggSyncThread::Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Mutex_Lock(lock_);
  const size_t room = sizeof message_ - 1 - messageLength_;
  const size_t length = strnlen(text, room);
  memcpy(message_ + messageLength_, text, length);
  messageLength_ += length;
  message_[messageLength_] = '\0';
  messagePending_ = true;
  Mutex_Unlock(lock_);
}

bool OggSyncThread::FlushLog() {
  if (lock_ == nullptr) return failed_;
  Mutex_Lock(lock_);
  if (messagePending_) {
    ReleaseConsole.Output("(%d): ", group_);
    ReleaseConsole.Output("%s", message_);
    messageLength_ = 0;
    message_[0] = '\0';
    messagePending_ = false;
  }
  const bool failed = failed_;
  Mutex_Unlock(lock_);
  return failed;
}

void OggSyncThread::EndMember(SOggChannel& member) {
  member.ClearDecoder();
  member.state = 0;
  member.completedBuffers = 0;
  Mutex_Lock(lock_);
  member.inUse = false;
  Mutex_Unlock(lock_);
}

int32_t OggSyncThread::FillMix(SOggChannel& member, bool loop) {
  int readError = 0, seekError = 0;
  const int32_t bytes = member.DecodeHalf(loop, &readError, &seekError);
  if (readError != 0) Log("ov_read error: %d\n", readError);
  if (seekError != 0) Log("ov_raw_seek error %d\n", seekError);
  if (bytes >= 2) {
    const int32_t m = bytes / 2;
    const auto* in = reinterpret_cast<const int16_t*>(member.block + member.halfIndex * kOggHalf);
    int16_t* out = output_ + outputHalf_ * (kOggHalf / 2);
    const float g0 = member.gain;
    const float g1 = member.sound != nullptr ? member.sound->gain : 1.0f;
    for (int32_t t = 0; t < m; ++t) {
      const float g = g0 + (g1 - g0) * static_cast<float>(t) / static_cast<float>(m);
      // Limited while still a float: a loud stem clips rather than wrapping
      // through the integer conversion, and a sample that is not a number
      // adds nothing.
      const float v = static_cast<float>(in[t]) * g + static_cast<float>(out[t]);
      if (!std::isnan(v)) out[t] = static_cast<int16_t>(std::clamp(v, -32767.0f, 32767.0f));
    }
    member.gain = g1;
  }
  member.halfIndex ^= 1;
  return bytes;
}

void OggSyncThread::MixMembers(int32_t n, bool loop) {
  for (int32_t k = 0; k < n && k < capacity_; ++k) {
    SOggChannel& member = channels_[static_cast<size_t>(k)];
    if (!member.inUse || member.state == 0 || member.totalFrames <= 0) continue;  // an empty stream is skipped
    const float soundGain = member.sound != nullptr ? member.sound->gain : 1.0f;
    if (member.gain < kAudible && soundGain < kAudible) continue;
    const int64_t p = mixingPosition_ % member.totalFrames;
    ++member.completedBuffers;
    if (ov_pcm_tell(&member.decoder) != p) ov_pcm_seek(&member.decoder, p);
    if (FillMix(member, loop) <= 0) EndMember(member);
  }
}

// Buffer b starts out holding output half b.
void OggSyncThread::Upload(int32_t buffer) {
  alBufferData(buffers_[buffer], format_, output_ + buffer * (kOggHalf / 2), kOggHalf, rate_);
}

int OggSyncThread::Run(Thread* thread) {
  auto* self = static_cast<OggSyncThread*>(thread->userData);
  for (;;) {
    const int64_t t0 = Timing_Now();
    if (!self->Pass()) return 0;
    const int64_t elapsed = (Timing_Now() - t0) / 1000;
    if (elapsed < 16) Thread_Sleep(static_cast<int>(16 - elapsed));
  }
}

bool OggSyncThread::Pass() {
  const bool suspended = Ogg_SuspendFlag();
  suspendedAck_.store(suspended, std::memory_order_release);
  if (suspended) return true;
  Mutex_Lock(lock_);
  const bool failed = failed_, quit = quit_;
  const bool play = playRequest_, stop = stopRequest_, pause = pauseRequest_, resume = resumeRequest_;
  const bool stopFirst = stopBeforePlay_;
  const int32_t mask = playMask_;
  playRequest_ = stopRequest_ = pauseRequest_ = resumeRequest_ = stopBeforePlay_ = false;
  if (play) mixing_ = true;  // the members are opened and read from now on
  Mutex_Unlock(lock_);
  LatchMembers();
  if (failed || quit) {
    EmptySource();
    for (SOggChannel& member : channels_)
      if (member.state != 0) EndMember(member);
    Mutex_Lock(lock_);
    alive_ = false;
    mixing_ = false;
    Mutex_Unlock(lock_);
    return false;
  }
  ALint s = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &s);
  auto stopGroup = [&] {
    EmptySource();
    active_ = 0;
    format_ = -1;
    alGetSourcei(source_, AL_SOURCE_STATE, &s);
  };
  // A stop and a play latched in one pass are carried out in the order the
  // script asked for them: a stop then a start starts the group again, a
  // start then a stop leaves it stopped.
  if (stop && stopFirst) stopGroup();
  // A play request on a playing group is ignored on its own: a stop, pause
  // or resume latched with it in the same pass is still carried out.
  if (play && s == AL_PLAYING) {
    Log("OggSyncThread already playing, ignoring new play request\n");
  } else if (play) {
    EmptySource();
    if (!OpenMembers()) return true;
    Upload(0);
    mixingPosition_ += blockFrames_;
    outputHalf_ = 1;
    MixNextBlock();
    Upload(1);
    Mutex_Lock(lock_);
    alSourceQueueBuffers(source_, 2, buffers_);
    queuedPosition_ = mixingPosition_;
    Mutex_Unlock(lock_);
    // Every play of the group's source, here, after an underrun and at a
    // resume, is for the members' listeners, whatever mask another thread's
    // play left in the mixer.
    Audio_PlaySource(source_, mask);
    alSourcef(source_, AL_GAIN, 1);
    s = AL_PLAYING;
  }
  if (stop && !stopFirst) stopGroup();
  if (s == AL_PLAYING || (s == AL_STOPPED && active_ > 0)) {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(source_, 1, &buffer);
      const int16_t* half = output_ + outputHalf_ * (kOggHalf / 2);
      MixNextBlock();
      alBufferData(buffer, format_, half, kOggHalf, rate_);
      Mutex_Lock(lock_);
      alSourceQueueBuffers(source_, 1, &buffer);
      queuedPosition_ = mixingPosition_;
      Mutex_Unlock(lock_);
    }
    // Only a source that ran dry counts: s was brought up to date after our
    // own play and stop above, so the overlay's "fails" figure shows real
    // underruns and never a play the script asked for.
    if (s == AL_STOPPED && active_ > 0) {
      Audio_PlaySource(source_, mask);
      ++restarts_;
    }
  }
  if (pause && s == AL_PLAYING) alSourcePause(source_);
  if (resume && s == AL_PAUSED) Audio_PlaySource(source_, mask);
  // After a stop no member is read again until the next play opens them anew.
  Mutex_Lock(lock_);
  mixing_ = active_ > 0;
  Mutex_Unlock(lock_);
  return true;
}

void OggSyncThread::LatchMembers() {
  Mutex_Lock(lock_);
  for (SOggChannel& member : channels_) {
    if (member.pending != 0) member.sound = member.requestedSound;
    member.pending = 0;
  }
  Mutex_Unlock(lock_);
}

bool OggSyncThread::OpenMembers() {
  LatchMembers();
  memset(output_, 0, 2 * kOggHalf);
  mixingPosition_ = 0;
  active_ = 0;
  for (int32_t k = 0; k < capacity_; ++k)
    if (channels_[static_cast<size_t>(k)].sound != nullptr) active_ = k + 1;
  outputHalf_ = 0;
  int channels = 1;
  int32_t rate = 44100;
  for (int32_t k = 0; k < active_; ++k) {
    SOggChannel& member = channels_[static_cast<size_t>(k)];
    CAudioSound* sound = member.sound;
    if (sound == nullptr) continue;
    member.ClearDecoder();
    member.gain = sound->gain;
    int opened = -1;
    if (sound->streamedFromFile) {
      FILE* file = sound->resolvedPath != nullptr ? File_OpenStream(sound->resolvedPath, "rb") : nullptr;
      if (file != nullptr) {
        opened = ov_open(file, &member.decoder, nullptr, 0);
        if (opened != 0) fclose(file);
        member.decoderOpen = opened == 0;
      }
    } else {
      opened = member.OpenMemory();
    }
    if (opened != 0) {
      Log("failed to open stream file!\n");
      Mutex_Lock(lock_);
      failed_ = true;
      Mutex_Unlock(lock_);
      return false;
    }
    member.state = 2;
    member.info = ov_info(&member.decoder, -1);
    // Member 0's stream gives the output format and rate, taken before its
    // first block: a member 0 with no sound in it ends at once, and the
    // members that match it must still play at their own rate.
    if (k == 0 && member.info != nullptr) {
      channels = member.info->channels;
      rate = static_cast<int32_t>(member.info->rate);
    }
    member.completedBuffers = 0;
    member.totalFrames = ov_pcm_total(&member.decoder, -1);
    member.halfIndex = 0;
    if (sound->gain >= kAudible && FillMix(member, loop_) <= 0) EndMember(member);
  }
  format_ = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  rate_ = rate;
  blockFrames_ = kOggHalf / (2 * channels);
  return true;
}

void OggSyncThread::MixNextBlock() {
  memset(output_ + outputHalf_ * (kOggHalf / 2), 0, kOggHalf);
  MixMembers(active_, loop_);
  outputHalf_ ^= 1;
  mixingPosition_ += blockFrames_;
}

// ---- The group table ------------------------------------------------------------------

OggSyncThread* COggAudio::SyncGroup(int32_t group) {
  if (group < 0 || static_cast<size_t>(group) >= groups_.size()) return nullptr;
  return groups_[static_cast<size_t>(group)].get();
}

int32_t COggAudio::CreateSyncGroup(bool loop) {
  size_t slot = 0;
  while (slot < groups_.size() && groups_[slot] != nullptr) ++slot;
  if (slot == groups_.size()) groups_.resize(groups_.size() + 8);
  groups_[slot] = std::make_unique<OggSyncThread>(loop);
  const int32_t stride = threadCount_ > 0 ? threadCount_ : 4;
  const int32_t total = channelTotal_ > 0 ? channelTotal_ : 128;
  // As many members as the busiest streaming thread has channels: rounded
  // up, so a pool smaller than the thread count (2 sources) still gives a
  // group room for one sound rather than none.
  groups_[slot]->Start(static_cast<int32_t>(slot), stride, (total + stride - 1) / stride);
  return static_cast<int32_t>(slot);
}

void COggAudio::DestroySyncGroup(int32_t group) {
  OggSyncThread* sync = SyncGroup(group);
  if (sync == nullptr) return;
  sync->Shutdown();
  groups_[static_cast<size_t>(group)].reset();
}

void COggAudio::PlaySyncGroup(int32_t group) {
  if (OggSyncThread* sync = SyncGroup(group)) sync->RequestPlay();
}
void COggAudio::StopSyncGroup(int32_t group) {
  if (OggSyncThread* sync = SyncGroup(group)) sync->RequestStop();
}
void COggAudio::PauseSyncGroup(int32_t group) {
  if (OggSyncThread* sync = SyncGroup(group)) sync->RequestPause();
}
void COggAudio::ResumeSyncGroup(int32_t group) {
  if (OggSyncThread* sync = SyncGroup(group)) sync->RequestResume();
}

bool COggAudio::IsSyncGroupPlaying(int32_t group) {
  OggSyncThread* sync = SyncGroup(group);
  return sync != nullptr && sync->playing();
}

float COggAudio::GetSyncGroupPosition(int32_t group) {
  OggSyncThread* sync = SyncGroup(group);
  if (sync == nullptr) return -1;
  int32_t rate = 44100;
  if (CAudioSound* first = sync->memberSound(0); first != nullptr) {
    if (first->sampleRate == 0) GetSoundInfo(first);
    if (first->sampleRate > 0) rate = first->sampleRate;
  }
  return static_cast<float>(static_cast<double>(sync->heardPosition()) / rate);
}
