// Ogg decoding, sound information, whole-sound decoding and the streaming
// threads. Each thread owns its channels; the main thread only posts commands
// under the thread's "OggMutex", and the thread latches them once per 16 ms pass.
#include "Sound/Audio_Ogg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/Clock.h"

// Turns Ogg Vorbis data into OpenAL sound in two ways: decoding a sound completely into one
// buffer, or streaming it through two buffers that are refilled as they are played. A front-end
// call maps a source index to a thread and a slot, starts that thread on first use and leaves a
// request in the channel. The thread's pass then opens the decoder, fills and queues the buffers,
// and clears inUse when the sound ends. Update reads inUse to finish voices, and frees destroyed
// streams once nothing counts as playing them. Init has to come before any play call, since
// without it no index maps to a thread.
COggAudio g_OggAudio;

namespace {

// One flag for the whole thread pool. The release store and acquire loads let a thread that sees a
// change also see what the main thread wrote before it.
std::atomic<bool> g_suspend{false};
constexpr int64_t kTremorInvalid = -131;  // OV_EINVAL: the stream cannot seek

// Lets the decoder read from memory; the state pointer handed to these callbacks is the
// SOggChannel given to ov_open_callbacks.
ov_callbacks MemoryCallbacks() {
  ov_callbacks callbacks{};
  callbacks.read_func = OggMemory_Read;
  callbacks.seek_func = OggMemory_Seek;
  callbacks.close_func = OggMemory_Close;
  callbacks.tell_func = OggMemory_Tell;
  return callbacks;
}

// Maps a file sound's name into the bundle once; true when it has a path.
bool ResolvePath(CAudioSound* sound, bool logMissing) {
  if (sound->resolvedPath != nullptr) return true;
  char path[FILE_PATH_MAX];
  if (File_BundlePath(path, sound->fileName) < 0 || !File_ExistsBundle(sound->fileName)) {
    if (logMissing)
      ReleaseConsole.Output("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "", path);
    return false;
  }
  // Storing the path makes the early return above succeed from now on, so the file lookup is not
  // repeated for this sound.
  sound->SetResolvedPath(path);
  return true;
}

// Must agree with the frame sizes in DecodeWhole: 2 bytes for mono, 4 for stereo, always 16-bit
// samples.
int32_t AlFormat(const vorbis_info* info) { return info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

}  // namespace

bool Ogg_SuspendFlag() { return g_suspend.load(std::memory_order_acquire); }

// ---- Memory data source ------------------------------------------------------------

size_t OggMemory_Read(void* destination, size_t size, size_t count, void* state) {
  auto* channel = static_cast<SOggChannel*>(state);
  const CAudioSound* sound = channel->sound;
  const uint32_t length = static_cast<uint32_t>(sound->compressedLength);
  // The comparison comes first because both values are unsigned: subtracting a position beyond the
  // length would wrap to a huge count.
  const size_t left = channel->readPosition < length ? length - channel->readPosition : 0;
  size_t bytes = size * count;
  if (bytes > left) bytes = left;
  if (bytes > 0) memcpy(destination, sound->compressedData + channel->readPosition, bytes);
  channel->readPosition += static_cast<uint32_t>(bytes);
  return bytes;
}

// Returns 0 on success and -1 on refusal, as fseek does. A target equal to the length is allowed
// and makes the next read return 0.
int OggMemory_Seek(void* state, ogg_int64_t offset, int origin) {
  auto* channel = static_cast<SOggChannel*>(state);
  const int64_t length = channel->sound->compressedLength;
  int64_t position;
  switch (origin) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = static_cast<int64_t>(channel->readPosition) + offset; break;
    case SEEK_END: position = length + offset; break;
    default: return -1;
  }
  // A target past the end is refused too, but the position is moved to the end, so later reads
  // yield nothing.
  if (position > length) {
    channel->readPosition = static_cast<uint32_t>(length);
    return -1;
  }
  if (position < 0) return -1;  // before the start: refused, the position stays
  channel->readPosition = static_cast<uint32_t>(position);
  return 0;
}

// The compressed bytes belong to the sound, not to the decoder, so ov_clear has nothing to release
// here.
int OggMemory_Close(void*) { return 0; }

long OggMemory_Tell(void* state) { return static_cast<long>(static_cast<SOggChannel*>(state)->readPosition); }

// ---- Decoder state ---------------------------------------------------------------------

void SOggChannel::Reset(CAudioSound* forSound) {
  ClearDecoder();
  sound = forSound;
  readPosition = 0;
  totalFrames = INT64_MAX;
  gain = 1.0f;
}

// Opens the decoder on the sound's compressed bytes. The channel itself is the data source, so it
// must keep its address and its sound until ClearDecoder. A missing sound or empty data gives
// OV_EREAD without touching the decoder.
int SOggChannel::OpenMemory() {
  readPosition = 0;
  if (sound == nullptr || sound->compressedData == nullptr || sound->compressedLength <= 0) return OV_EREAD;
  const int result = ov_open_callbacks(this, &decoder, nullptr, 0, MemoryCallbacks());
  decoderOpen = result == 0;
  return result;
}

// May be called at any time and more than once, as decoderOpen guards ov_clear. For a stream
// opened with ov_open this also closes the file. The info pointer refers to memory inside the
// decoder, so it is dropped with it.
void SOggChannel::ClearDecoder() {
  if (decoderOpen) ov_clear(&decoder);
  decoderOpen = false;
  info = nullptr;
}

// Needed only for streaming channels; the temporary ones in DecodeWhole and ReadInfo never call
// it. The block holds two halves, so that two buffers can be decoded side by side.
void SOggChannel::Init(uint32_t sourceId) {
  source = sourceId;
  Audio_CheckError("SOggChannel before alGenBuffers");
  alGenBuffers(2, buffers);
  Audio_CheckError("SOggChannel alGenBuffers");
  buffersCreated = true;
  block = static_cast<uint8_t*>(malloc(2 * kOggHalf));
}

// The buffers must already be off the source, since OpenAL refuses to delete a queued buffer. The
// thread sees to that by ending its channels before it exits, and Shutdown joins it before calling
// this.
void SOggChannel::Release() {
  if (buffersCreated) {
    alDeleteBuffers(2, buffers);
    buffersCreated = false;
  }
  free(block);
  block = nullptr;
  ClearDecoder();
}

// Fills one half of the block and returns the bytes written. The loop is needed because ov_read
// usually returns less than asked. At the end of a looping stream it rewinds and goes on in the
// same half, so the join falls inside a buffer and leaves no gap. Without looping the last half is
// simply short, and the next call returns 0.
int32_t SOggChannel::DecodeHalf(bool loop, int* readError, int* seekError) {
  char* destination = reinterpret_cast<char*>(block) + halfIndex * kOggHalf;
  int32_t filled = 0;
  int bitstream = 0;
  *readError = *seekError = 0;
  // A stream that yields nothing right after a rewind has no sound at all:
  // it ends rather than being rewound for ever.
  bool rewound = false;
  while (filled < kOggHalf) {
    const long got = ov_read(&decoder, destination + filled, kOggHalf - filled, &bitstream);
    if (got < 0) {
      *readError = static_cast<int>(got);
      // A read error discards whatever this half had gathered; the caller sees 0 and treats the
      // stream as finished.
      return 0;
    }
    if (got == 0) {
      if (!loop || rewound) break;
      const int rewind = ov_raw_seek(&decoder, 0);
      if (rewind != 0) {
        *seekError = rewind;
        break;
      }
      rewound = true;
      continue;
    }
    // Data arrived after the rewind, so the stream has sound and may be rewound again, even within
    // this half when the sound is shorter than one.
    rewound = false;
    filled += static_cast<int32_t>(got);
  }
  return filled;
}

// Decodes the next half and loads it into the given buffer, returning the byte count. On 0 the
// buffer keeps its old contents, so callers must not queue it. It must not be called with the lock
// held unless that lock can be taken twice, because Log takes it.
int32_t SOggChannel::Fill(COggThread* thread, uint32_t buffer, bool loop) {
  int readError = 0, seekError = 0;
  const int32_t filled = DecodeHalf(loop, &readError, &seekError);
  if (readError != 0) thread->Log("ov_read error: %d\n", readError);
  if (seekError != 0) thread->Log("ov_raw_seek error %d\n", seekError);
  const char* destination = reinterpret_cast<char*>(block) + halfIndex * kOggHalf;
  if (filled > 0) alBufferData(buffer, AlFormat(info), destination, filled, static_cast<ALsizei>(info->rate));
  // Alternates between 0 and 1, so the half just handed over is not the next one written.
  halfIndex ^= 1;
  return filled;
}

// ---- Whole sounds and information ---------------------------------------------------------

COggAudio::~COggAudio() { Shutdown(); }

// Decodes the entire sound into a single OpenAL buffer and returns its id, or 0 on failure. The
// size is worked out first from the frame count: one second of stereo at 44100 Hz is 44100 * 4 =
// 176400 bytes.
uint32_t COggAudio::DecodeWhole(CAudioSound* sound) {
  if (sound->compressedData == nullptr || sound->compressedLength <= 0) return 0;
  const char* name = sound->fileName != nullptr ? sound->fileName : "";
  ReleaseConsole.Output("Decoding ogg %s ...\n", name);
  SOggChannel state;
  state.Reset(sound);
  const int opened = state.OpenMemory();
  if (opened != 0) {
    ReleaseConsole.Output("Error %d opening ogg stream for %s\n", opened, name);
    state.ClearDecoder();
    return 0;
  }
  state.info = ov_info(&state.decoder, -1);
  const int64_t total = ov_pcm_total(&state.decoder, -1);
  // A negative total is the decoder's error code, not a length: no block can
  // be sized from it (the log says -1), and an empty stream makes no sound.
  const int64_t size = total < 0 ? -1 : total * (state.info->channels == 1 ? 2 : 4);
  // Sizes of INT32_MAX and above are refused because OpenAL and ov_read take int sizes. An empty
  // stream has size 0 and leaves by the failure path below.
  void* block = (size > 0 && size < INT32_MAX) ? MemoryManager_Alloc(static_cast<size_t>(size), "Files/Sound/Audio_Ogg", 667, true)
                                               : nullptr;
  if (block == nullptr) {
    ReleaseConsole.Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", static_cast<int>(size), name);
    state.ClearDecoder();
    return 0;
  }
  int64_t filled = 0;
  int bitstream = 0;
  while (filled < size) {
    // Asks for at most 1 MiB at a time and never for more than the room left, so the block cannot
    // overrun even if the stream holds more than its declared total.
    const int chunk = static_cast<int>(size - filled < (1 << 20) ? size - filled : (1 << 20));
    const long got = ov_read(&state.decoder, static_cast<char*>(block) + filled, chunk, &bitstream);
    if (got < 1) {
      if (got < 0) ReleaseConsole.Output("ov_read error: %d\n", static_cast<int>(got));
      break;
    }
    filled += got;
  }
  if (filled != size)
    ReleaseConsole.Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(filled),
                          static_cast<int>(size));
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  // Passes filled rather than size, so after a decode that stopped early only the decoded bytes
  // become sound.
  alBufferData(buffer, AlFormat(state.info), block, static_cast<ALsizei>(filled), static_cast<ALsizei>(state.info->rate));
  Audio_CheckError("DecompressOgg: alBufferData");
  if (buffer != 0 && alIsBuffer(buffer)) {
    ZQOpenAL_MarkBufferOwned(buffer);  // deleting the buffer frees the block
  } else {
    // Without a valid buffer nothing else will free the block, so it is released here and 0 is
    // returned.
    MemoryManager_Free(block);
    buffer = 0;
  }
  state.ClearDecoder();
  return buffer;
}

void COggAudio::GetSoundInfo(CAudioSound* sound) {
  if (sound->streamedFromFile && sound->resolvedPath == nullptr) ResolvePath(sound, false);
  ReadInfo(sound);
}

// Opens the stream just long enough to copy its length, rate and channel count into the sound. If
// the file is missing or cannot be opened, the sound's fields stay as they were.
void COggAudio::ReadInfo(CAudioSound* sound) {
  SOggChannel state;
  state.Reset(sound);
  FILE* file = nullptr;
  if (sound->streamedFromFile) {
    if (!ResolvePath(sound, true)) return;
    file = File_OpenStream(sound->resolvedPath, "rb");
    if (file == nullptr) return;
    if (ov_open(file, &state.decoder, nullptr, 0) != 0) {
      // The decoder takes over the file only when ov_open succeeds; after a failure it is still
      // ours to close.
      fclose(file);
      return;
    }
    state.decoderOpen = true;  // ov_clear closes the file
  } else if (state.OpenMemory() != 0) {
    return;
  }
  state.info = ov_info(&state.decoder, -1);
  const int64_t total = ov_pcm_total(&state.decoder, -1);
  // Length is in seconds: 88200 frames at 44100 Hz give 2.0. A stream that cannot seek has no
  // known total and gets 0, while totalFrames below keeps the raw return value.
  sound->length = total == kTremorInvalid ? 0.0f : static_cast<float>(total) / static_cast<float>(state.info->rate);
  sound->sampleRate = static_cast<int32_t>(state.info->rate);
  sound->channels = state.info->channels;
  sound->totalFrames = total;
  state.ClearDecoder();
}

// ---- Threads ---------------------------------------------------------------------------------

bool COggThread::Start(int32_t first, int32_t stride, int32_t count) {
  if (count < 1 || first + (count - 1) * stride >= g_Audio.sourceCount ||
      static_cast<size_t>(first + (count - 1) * stride) >= g_Audio.sources.size())
    return false;
  // Sized once here and not resized while the thread runs, because open decoders and GetChannel's
  // callers hold pointers to the elements.
  channels_ = std::vector<SOggChannel>(static_cast<size_t>(count));
  first_ = first;
  messageLength_ = 0;
  message_[0] = '\0';
  messagePending_ = false;
  quit_ = false;
  alive_ = false;
  suspendedAck_ = false;
  for (int32_t k = 0; k < count; ++k) {
    SOggChannel& channel = channels_[static_cast<size_t>(k)];
    channel.Reset(nullptr);
    channel.Init(g_Audio.sources[static_cast<size_t>(first + k * stride)]);
    channel.channelIndex = first + k * stride;
  }
  commands_.assign(static_cast<size_t>(count), 0);
  lock_ = Mutex_New("OggMutex");
  // Set before the thread starts, as the thread clears it on leaving; setting it afterwards could
  // overwrite that.
  alive_ = true;
  if (!Thread_Start(&thread_, Run, this, "OggThread", 0)) {
    ReleaseConsole.Output("Error %d creating ogg thread\n", thread_.createResult);
    // Undoes everything made above, so a later call can try again from a clean state.
    for (SOggChannel& channel : channels_) channel.Release();
    channels_.clear();
    commands_.clear();
    Mutex_Delete(lock_);
    lock_ = nullptr;
    alive_ = false;
    return false;
  }
  started_ = true;
  return true;
}

// Replaces any request still waiting, a stop included. The thread ends whatever the channel is
// playing before it starts this sound. inUse is set here rather than by the thread, so that Update
// does not finish the new voice before the play has been taken up.
void COggThread::Play(int32_t slot, CAudioSound* sound, bool loop, int32_t playMask, float startOffset) {
  SOggChannel& channel = channels_[static_cast<size_t>(slot)];
  Lock();
  channel.pending = loop ? (kOggPlay | kOggLoop) : kOggPlay;
  channel.playMask = playMask;
  if (startOffset > 0) {
    channel.startOffset = startOffset;
    channel.pending |= kOggSeek;
  } else {
    channel.startOffset = 0;
  }
  channel.requestedSound = sound;
  channel.inUse = true;
  channel.completedBuffers = 0;
  Unlock();
  ZQOpenAL_SetBufferLabel(channel.buffers[0], sound->fileName);
  ZQOpenAL_SetBufferLabel(channel.buffers[1], sound->fileName);
}

void COggThread::Stop(int32_t slot) {
  Lock();
  // Assigned, not added: a play still waiting is cancelled, and the thread recognises a stop by
  // exact equality.
  channels_[static_cast<size_t>(slot)].pending = kOggStop;
  Unlock();
}

void COggThread::Seek(int32_t slot, float seconds) {
  Lock();
  SOggChannel& channel = channels_[static_cast<size_t>(slot)];
  // A stop waiting for the thread stands alone: a seek after it in the same
  // frame would turn it into a seek, and the stream would play on.
  if (channel.pending == kOggStop) {
    Unlock();
    return;
  }
  // Added to whatever waits, so a play followed by a seek to 3 seconds in the same frame becomes
  // one start at 3000 ms.
  channel.pending |= kOggSeek;
  channel.startOffset = seconds;
  Unlock();
}

void COggThread::SetPlayMask(int32_t slot, int32_t mask) {
  Lock();
  channels_[static_cast<size_t>(slot)].playMask = mask;
  Unlock();
}

void COggThread::SetPaused(int32_t slot, bool paused) {
  Lock();
  SOggChannel& channel = channels_[static_cast<size_t>(slot)];
  if ((channel.pending & kOggPlay) != 0) {
    if (paused)
      channel.pending |= kOggPaused;
    else
      channel.pending &= static_cast<uint8_t>(~kOggPaused);
  }
  Unlock();
}

// Collects text for the main thread to print in FlushLog. The line is formatted before locking and
// cut to 255 characters; once the message buffer is full, further text is dropped until the next
// flush.
void COggThread::Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Lock();
  // One byte is kept back for the terminator, so the length never passes the last element and room
  // cannot go below zero.
  const size_t room = sizeof message_ - 1 - messageLength_;
  const size_t length = strnlen(text, room);
  memcpy(message_ + messageLength_, text, length);
  messageLength_ += length;
  message_[messageLength_] = '\0';
  messagePending_ = true;
  Unlock();
}

void COggThread::FlushLog() {
  if (!started_) return;
  Lock();
  if (messagePending_) {
    ReleaseConsole.Output("(%d): ", first_);
    // Printed through "%s" so that a percent sign in a file name is not taken as a format.
    ReleaseConsole.Output("%s", message_);
    messageLength_ = 0;
    message_[0] = '\0';
    messagePending_ = false;
  }
  Unlock();
}

// The thread looks at quit_ only in a pass that is not suspended, so playback must be resumed
// before this is called or the join would wait on. Channels, lock and buffers are released after
// the join, when nothing else can be using them.
void COggThread::Shutdown() {
  if (!started_) return;
  Lock();
  quit_ = true;
  Unlock();
  Thread_Join(&thread_);
  for (SOggChannel& channel : channels_) channel.Release();
  channels_.clear();
  commands_.clear();
  Mutex_Delete(lock_);
  lock_ = nullptr;
  started_ = false;
}

void COggThread::WaitSuspended() {
  if (!started_) return;
  while (!suspendedAck_.load(std::memory_order_acquire)) Thread_Sleep(1);
  ReleaseConsole.Output("Ogg thread %d suspended\n", first_);
}

// The thread's main loop. Requests are copied out under the lock and carried out after it is
// released, so the main thread is not held up by decoding. While suspended no requests are taken;
// they stay in pending until playback resumes.
int COggThread::Run(Thread* thread) {
  auto* self = static_cast<COggThread*>(thread->userData);
  for (;;) {
    const int64_t t0 = Timing_Now();
    const bool suspended = Ogg_SuspendFlag();
    // Published at the start of each pass, when no channel work is under way, so WaitSuspended
    // returns with the thread idle.
    self->suspendedAck_.store(suspended, std::memory_order_release);
    if (!suspended) {
      self->Lock();
      const bool quit = self->quit_;
      for (size_t k = 0; k < self->channels_.size(); ++k) {
        SOggChannel& channel = self->channels_[k];
        self->commands_[k] = channel.pending;
        if (channel.pending != 0) {
          // Only now does the channel change sounds; until this point requestedSound alone names
          // the new one, and the decoder may still be reading the old.
          channel.sound = channel.requestedSound;
          // In milliseconds, held within the int range: a seek far past the
          // end stays one (the decoder refuses it) rather than wrapping.
          channel.startPosition =
              static_cast<int32_t>(std::min(static_cast<double>(channel.startOffset) * 1000.0, 2147483647.0));
        }
        channel.pending = 0;
      }
      self->Unlock();
      if (quit) {
        self->Lock();
        for (SOggChannel& channel : self->channels_) {
          // Ends playing channels so that their buffers are off the sources before Shutdown
          // deletes them.
          if (channel.state != 0) self->EndChannel(channel);
          channel.inUse = false;
        }
        self->alive_ = false;
        self->Unlock();
        return 0;
      }
      self->Pass();
    }
    const int64_t elapsed = (Timing_Now() - t0) / 1000;
    // Sleeps for the rest of the pass: after 5 ms of work it sleeps 11, and after 16 or more it
    // goes straight on.
    if (elapsed < 16) Thread_Sleep(static_cast<int>(16 - elapsed));
  }
}

// Returns the channel to idle. Stopping comes first because it marks all queued buffers as
// processed, and OpenAL lets only processed buffers be unqueued. inUse is left alone: the caller
// clears it, unless a new play is about to begin on the channel.
void COggThread::EndChannel(SOggChannel& channel) {
  alSourceStop(channel.source);
  ALint queued = 0;
  alGetSourcei(channel.source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(channel.source, 1, &buffer);
  }
  channel.ClearDecoder();
  channel.state = 0;
  channel.completedBuffers = 0;
}

void COggThread::QueueFirst(SOggChannel& channel, int32_t secondFill) {
  // The second buffer is left out when it got no data, as it would still hold an earlier sound.
  // That happens when the whole sound fits in the first half.
  alSourceQueueBuffers(channel.source, secondFill > 0 ? 2 : 1, channel.buffers);
  Audio_PlaySource(channel.source, channel.playMask);
}

// Opens the sound's stream, fills both buffers and starts the source. The channel must be idle. On
// any failure it ends idle with inUse cleared, which lets Update finish the voice.
void COggThread::StartChannel(SOggChannel& channel, uint8_t command) {
  if ((command & kOggSeek) == 0) channel.startPosition = 0;
  CAudioSound* sound = channel.sound;
  int opened = -1;
  if (sound != nullptr && sound->streamedFromFile) {
    FILE* file = sound->resolvedPath != nullptr ? File_OpenStream(sound->resolvedPath, "rb") : nullptr;
    if (file == nullptr) {
      Log("Could not open Ogg file %s\n", sound->resolvedPath != nullptr ? sound->resolvedPath : "");
    } else {
      opened = ov_open(file, &channel.decoder, nullptr, 0);
      if (opened != 0) {
        fclose(file);
        Log("ov_open error %d\n", opened);
      } else {
        channel.decoderOpen = true;
      }
    }
  } else {
    opened = channel.OpenMemory();
    if (opened != 0) Log("ov_open_callbacks error %d\n", opened);
  }
  if (opened != 0) {
    Lock();
    channel.inUse = false;
    Unlock();
    return;
  }
  const bool loop = (command & kOggLoop) != 0;
  // State 0 is idle, 1 plays once, 2 loops, and 3 means the decoder has run out while queued
  // buffers are still sounding.
  channel.state = loop ? 2 : 1;
  channel.info = ov_info(&channel.decoder, -1);
  channel.completedBuffers = 0;
  // Takes any leftover buffer off the source before new ones are queued.
  alSourcei(channel.source, AL_BUFFER, 0);
  if (ALenum error = alGetError(); error != 0) Log("AL Error %x detaching buffer\n", static_cast<unsigned>(error));
  // Source looping must be off for streaming: it would repeat the queued buffers and they would
  // never count as processed. Repeating is done in DecodeHalf by rewinding the stream.
  alSourcei(channel.source, AL_LOOPING, 0);
  if (ALenum error = alGetError(); error != 0) Log("AL Error %x set looping to false\n", static_cast<unsigned>(error));
  if (channel.startPosition > 0) ov_time_seek(&channel.decoder, channel.startPosition);
  channel.halfIndex = 0;
  if (channel.Fill(this, channel.buffers[0], loop) <= 0) {
    if (channel.state != 0) EndChannel(channel);
    Lock();
    channel.inUse = false;
    Unlock();
    return;
  }
  QueueFirst(channel, channel.Fill(this, channel.buffers[1], loop));
}

// Moves a playing stream to startPosition, in milliseconds. The source is stopped and emptied
// first because the two buffers hold sound from the old position and cannot be refilled while
// queued.
void COggThread::SeekChannel(SOggChannel& channel) {
  ALint before = 0;
  alGetSourcei(channel.source, AL_SOURCE_STATE, &before);
  alSourceStop(channel.source);
  ALint queued = 0;
  alGetSourcei(channel.source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(channel.source, 1, &buffer);
  }
  channel.completedBuffers = 0;
  const bool looping = channel.state == 2;
  // A position the decoder refuses (past the stream's end) would leave it
  // decoding on from where it was while the position reads the end: a
  // looping stream starts again, any other ends there.
  if (ov_time_seek(&channel.decoder, channel.startPosition) != 0) {
    if (!looping || ov_time_seek(&channel.decoder, 0.0) != 0) {
      EndChannel(channel);
      Lock();
      channel.inUse = false;
      Unlock();
      return;
    }
  }
  channel.halfIndex = 0;
  // A stream whose decoder had run out (finishing its last buffers) has
  // sound to decode again after the seek.
  if (channel.state == 3) channel.state = 1;
  const bool loop = channel.state == 2;
  if (channel.Fill(this, channel.buffers[0], loop) <= 0) {
    EndChannel(channel);
    Lock();
    channel.inUse = false;
    Unlock();
    return;
  }
  QueueFirst(channel, channel.Fill(this, channel.buffers[1], loop));
  alSourcef(channel.source, AL_SAMPLE_OFFSET, 0);
  // QueueFirst has started the source, so a stream that was paused before the seek is paused
  // again.
  if (before == AL_PAUSED) alSourcePause(channel.source);
}

// Carries out the latched requests, then keeps each active channel supplied. A play ends the old
// stream first, and a seek on an idle channel does nothing. Afterwards each played buffer is taken
// off, refilled and queued again at the back.
void COggThread::Pass() {
  for (size_t k = 0; k < channels_.size(); ++k) {
    SOggChannel& channel = channels_[k];
    const uint8_t command = commands_[k];
    if (command == 0 && channel.state == 0) continue;
    if ((command == kOggStop || (command & kOggPlay) != 0) && channel.state != 0) EndChannel(channel);
    if (command == kOggStop) {
      Lock();
      channel.inUse = false;
      Unlock();
    }
    if ((command & kOggPlay) != 0) {
      StartChannel(channel, command);
    } else if ((command & kOggSeek) != 0 && channel.state != 0) {
      SeekChannel(channel);
    }
    if (channel.state == 0) continue;
    ALint processed = 0;
    alGetSourcei(channel.source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(channel.source, 1, &buffer);
      channel.completedBuffers += 1;
      // Once the decoder has run out, played buffers are only removed. Moving to state 3 rather
      // than ending at once lets the other buffer play to its end.
      if (channel.state == 3 || channel.Fill(this, buffer, channel.state == 2) <= 0)
        channel.state = 3;
      else
        alSourceQueueBuffers(channel.source, 1, &buffer);
    }
    ALint sourceState = 0;
    alGetSourcei(channel.source, AL_SOURCE_STATE, &sourceState);
    if (sourceState == AL_STOPPED) {
      if (channel.state == 3) {
        EndChannel(channel);
        Lock();
        channel.inUse = false;
        Unlock();
      } else {
        // The source ran dry because the refill came too late. Fresh buffers are queued by now, so
        // it is simply started again.
        Audio_PlaySource(channel.source, channel.playMask);
      }
    }
  }
}

// ---- Front end ---------------------------------------------------------------------------------

void COggAudio::Init(int32_t threadCount, int32_t channelCount) {
  Shutdown();  // an earlier pool is released rather than leaked
  threadCount_ = threadCount > 0 ? threadCount : 1;
  // Every source streams: a count that is not a multiple of the thread count
  // (2 or 6 sources over 4 threads) gives the first threads one channel more,
  // rather than leaving the last sources without one.
  channelTotal_ = std::max(channelCount, 0);
  threads_.clear();
  for (int32_t t = 0; t < threadCount_; ++t) threads_.push_back(std::make_unique<COggThread>());
}

// Deals channels out in turn: with 4 threads, channel 5 is slot 1 of thread 1. Returns null,
// leaving slot untouched, for an index outside the total.
COggThread* COggAudio::ThreadFor(int32_t channelIndex, int32_t* slot) {
  if (threadCount_ <= 0 || channelIndex < 0 || channelIndex >= channelTotal_) return nullptr;
  *slot = channelIndex / threadCount_;
  return threads_[static_cast<size_t>(channelIndex % threadCount_)].get();
}

bool COggAudio::EnsureStarted(int32_t channelIndex) {
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread == nullptr) return false;
  if (thread->started()) return true;
  // Thread t serves t, t + T, t + 2T, ... below the channel total.
  const int32_t first = channelIndex % threadCount_;
  // The count is a division rounded up. With 6 channels and 4 threads, first 1 gives (6 - 1 + 3) /
  // 4 = 2, channels 1 and 5, while first 2 gives 7 / 4 = 1, channel 2 alone.
  return thread->Start(first, threadCount_, (channelTotal_ - first + threadCount_ - 1) / threadCount_);
}

// With a sync group the sound goes to that group, and the channel index and loop flag are not
// used. Otherwise the result is the slot within the thread, not the channel index, or -1 when the
// file's path is unresolved or no channel exists.
int32_t COggAudio::PlaySound(int32_t channelIndex, CAudioSound* sound, bool loop, int32_t playMask,
                             int32_t syncGroup, float startOffset) {
  if (sound->streamedFromFile && sound->resolvedPath == nullptr) {
    ReleaseConsole.Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                          sound->fileName != nullptr ? sound->fileName : "");
    return -1;
  }
  if (syncGroup != -1) {
    OggSyncThread* group = SyncGroup(syncGroup);
    return group != nullptr ? group->AddSound(sound, playMask, startOffset) : 0;
  }
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread == nullptr) {
    ReleaseConsole.Output("COggAudio::PlaySound- no streaming channel for source %d\n", channelIndex);
    return -1;
  }
  if (EnsureStarted(channelIndex)) thread->Play(slot, sound, loop, playMask, startOffset);
  return slot;
}

void COggAudio::StopSound(int32_t channelIndex) {
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread != nullptr && EnsureStarted(channelIndex)) thread->Stop(slot);
}

void COggAudio::SetPlayMask(int32_t channelIndex, int32_t mask) {
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread != nullptr) thread->SetPlayMask(slot, mask);
}

void COggAudio::SetTrackPosition(int32_t channelIndex, float seconds) {
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread != nullptr && EnsureStarted(channelIndex)) thread->Seek(slot, seconds);
}

// A source that is already playing is paused directly. Otherwise the play may still be waiting for
// the thread, so the pause is recorded on that request.
void COggAudio::PauseSound(int32_t channelIndex) {
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread == nullptr || !thread->started()) return;
  SOggChannel& channel = thread->channel(slot);
  ALint state = 0;
  alGetSourcei(channel.source, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) return;
  if (state == AL_PLAYING)
    alSourcePause(channel.source);
  else
    thread->SetPaused(slot, true);
}

void COggAudio::ResumeSound(int32_t channelIndex) {
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread == nullptr || !thread->started()) return;
  SOggChannel& channel = thread->channel(slot);
  ALint state = 0;
  alGetSourcei(channel.source, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) return;
  if (state == AL_PAUSED) {
    Audio_PlaySource(channel.source, channel.playMask);
  } else {
    thread->SetPaused(slot, false);
  }
}

SOggChannel* COggAudio::GetChannel(int32_t channelIndex, int32_t syncGroup) {
  if (syncGroup != -1) return nullptr;
  int32_t slot = 0;
  COggThread* thread = ThreadFor(channelIndex, &slot);
  if (thread == nullptr || !thread->started()) return nullptr;
  return &thread->channel(slot);
}

// Takes each thread's lock so that inUse and both sound pointers are read together, not halfway
// through a latch.
int32_t COggAudio::CountChannelsPlaying(const CAudioSound* sound) {
  int32_t count = 0;
  for (auto& thread : threads_) {
    if (!thread->started()) continue;
    thread->Lock();
    for (int32_t k = 0; k < thread->channelCount(); ++k) {
      const SOggChannel& channel = thread->channel(k);
      // A play the thread has not taken up yet names the sound only as its
      // request; missing it would free a stream a channel is about to open.
      if (channel.inUse && (channel.sound == sound || channel.requestedSound == sound)) ++count;
    }
    thread->Unlock();
  }
  return count;
}

int32_t COggAudio::CountPlaying(const CAudioSound* sound) {
  int32_t count = CountChannelsPlaying(sound);
  for (auto& group : groups_)
    if (group != nullptr && group->holds(sound)) ++count;
  return count;
}

bool COggAudio::IsPlaying(const CAudioSound* sound) {
  if (CountChannelsPlaying(sound) > 0) return true;
  for (auto& group : groups_)
    if (group != nullptr && group->plays(sound)) return true;
  return false;
}

// Main-thread upkeep: prints the threads' messages, finishes voices whose channel has ended, then
// frees destroyed streams. Voices are matched to channels by index.
void COggAudio::Update(std::vector<std::unique_ptr<CAudioVoice>>& voices) {
  for (size_t g = 0; g < groups_.size(); ++g)
    if (groups_[g] != nullptr && groups_[g]->FlushLog()) DestroySyncGroup(static_cast<int32_t>(g));
  const auto voiceCount = static_cast<int32_t>(voices.size());
  for (auto& thread : threads_) {
    if (!thread->started()) continue;
    thread->FlushLog();
    for (int32_t k = 0; k < thread->channelCount(); ++k) {
      SOggChannel& channel = thread->channel(k);
      // Channel indices rise with k, so once one is past the voices all later ones are too.
      if (channel.channelIndex >= voiceCount) break;
      CAudioVoice* voice = voices[static_cast<size_t>(channel.channelIndex)].get();
      if (!voice->active || !voice->streams) continue;
      thread->Lock();
      const bool inUse = channel.inUse;
      thread->Unlock();
      if (!inUse) Audio_FinishVoice(voice);
    }
  }
  for (size_t i = g_Audio.streams.size(); i-- > 0;) {
    CAudioSound* stream = g_Audio.streams[i].get();
    if (stream == nullptr || !stream->destroyed) continue;
    // A destroyed stream is kept until no channel or group counts it, since a decoder may still be
    // reading its data. The slot is then emptied but not erased, so the other streams keep their
    // indices.
    if (CountPlaying(stream) == 0) {
      Audio_ReleaseSound(stream);
      g_Audio.streams[i].reset();
    }
  }
}

void COggAudio::Shutdown() {
  // The groups share no channel, source or lock with the pool threads, so
  // neither waits on the other; they go first, undone in reverse of making.
  for (size_t g = 0; g < groups_.size(); ++g) DestroySyncGroup(static_cast<int32_t>(g));
  groups_.clear();
  for (auto& thread : threads_) thread->Shutdown();
  threads_.clear();
  threadCount_ = 0;
  channelTotal_ = 0;
}

// Raises the flag for all threads before waiting on the first, so they wind down together. Returns
// once each started pool thread has acknowledged.
void COggAudio::Suspend() {
  g_suspend.store(true, std::memory_order_release);
  for (auto& thread : threads_) thread->WaitSuspended();
}

void COggAudio::Resume() { g_suspend.store(false, std::memory_order_release); }
