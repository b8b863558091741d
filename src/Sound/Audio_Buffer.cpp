// Buffer sounds (raw samples in a binary buffer, played in place) and play
// queues (buffer sounds strung together on one voice, each finished one handed
// back to the game by an asynchronous event).
#include <algorithm>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Function/Function_Data_Structures.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

constexpr int32_t kTypeU8 = 1;
constexpr int32_t kTypeS16 = 4;
constexpr int32_t kQueueEvent = 74;

int32_t ClampRate(int32_t rate) { return std::clamp(rate, 1000, 48000); }

ALenum FormatOf(int32_t type, int32_t channels) {
  if (channels == 1) return type == kTypeU8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
  return type == kTypeU8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

// The first empty slot of a list, or a new one at its end (`grow` slots added).
size_t FreeSlot(std::vector<std::unique_ptr<CAudioSound>>& list, size_t grow) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == nullptr) return i;
  const size_t slot = list.size();
  list.resize(slot + grow);
  return slot;
}

CAudioSound* BufferSoundAt(int32_t id) {
  const int64_t index = static_cast<int64_t>(id) - kAudioBufferSoundBase;
  if (index < 0 || index >= static_cast<int64_t>(g_Audio.bufferSounds.size())) return nullptr;
  return g_Audio.bufferSounds[static_cast<size_t>(index)].get();
}

CAudioSound* QueueAt(int32_t id) {
  const int64_t index = static_cast<int64_t>(id) - kAudioQueueBase;
  if (index < 0 || index >= static_cast<int64_t>(g_Audio.queues.size())) return nullptr;
  return g_Audio.queues[static_cast<size_t>(index)].get();
}

void PostQueueEvent(int32_t queue, int32_t buffer, bool shutdown) {
  const int32_t map = DSMap_Create();
  DSMap_AddReal(map, "queue_id", queue);
  DSMap_AddReal(map, "buffer_id", buffer);
  DSMap_AddReal(map, "queue_shutdown", shutdown ? 1 : 0);
  if (AudioAsyncPoster poster = Audio_GetAsyncPoster(); poster != nullptr) {
    poster(map, kQueueEvent);
  } else {
    DSMap_Destroy(map);
  }
}

// Unqueues every processed buffer of the voice's source, frees its buffer
// sound and reports it.
void ReturnProcessed(CAudioVoice* voice, int32_t queue, bool shutdown) {
  const ALuint source = Audio_SourceOf(voice);
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint n = 0; n < processed; ++n) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source, 1, &buffer);
    int32_t bufferIndex = -1;
    for (size_t i = 0; i < g_Audio.bufferSounds.size(); ++i) {
      CAudioSound* sound = g_Audio.bufferSounds[i].get();
      if (sound != nullptr && sound->alBuffer == buffer) {
        bufferIndex = sound->bufferIndex;
        sound->onPlayQueue = false;
        Audio_FreeBufferSound(kAudioBufferSoundBase + static_cast<int32_t>(i));
        break;
      }
    }
    if (voice->soundId >= kAudioQueueBase && voice->soundId < kAudioStreamBase)
      PostQueueEvent(queue, bufferIndex, shutdown);
  }
}

}  // namespace

int32_t Audio_CreateBufferSound(int32_t b, int32_t type, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
  if (type != kTypeU8 && type != kTypeS16) {
    Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  IBuffer* buffer = Buffer_Get(b);
  if (buffer == nullptr) {
    ReleaseConsole.Output("audio_create_buffer_sound: Invalid buffer id: %d\n", b);
    return -1;
  }
  if (buffer->used == 0) {
    ReleaseConsole.Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", b);
    return -1;
  }
  rate = ClampRate(rate);
  if (static_cast<uint32_t>(channels) > 2) {
    Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  offset = std::max(offset, 0);
  // A negative length would pass the bounds test yet hand the mixer a
  // negative byte count; the message already names the length it was given.
  if (length < 0 || static_cast<int64_t>(offset) + length > buffer->used) {
    ReleaseConsole.Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                          offset, length);
    return -1;
  }
  const int32_t bytes = length != 0 ? length : buffer->used - offset;
  const size_t slot = FreeSlot(g_Audio.bufferSounds, 16);
  auto& record = g_Audio.bufferSounds[slot];
  record = std::make_unique<CAudioSound>();
  ALuint name = 0;
  alGenBuffers(1, &name);
  if (Audio_CheckError("Audio_CreateBufferSound(1)") != 0) {
    record.reset();
    return -1;
  }
  const ALenum format = FormatOf(type, channels);
  alBufferData(name, format, buffer->data + offset, bytes, rate);
  if (Audio_CheckError("Audio_CreateBufferSound(2)") != 0) {
    alDeleteBuffers(1, &name);
    record.reset();
    ReleaseConsole.Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
    return -1;
  }
  record->alBuffer = name;
  record->channels = channels == 1 ? 2 : 1;
  // The length of the stretch played: its frames (channels × sample size bytes each) over the rate.
  // Counting the whole buffer, or bytes without the frame size, would make a
  // stereo or 8-bit sound, or one cut from a larger buffer, report a time nobody hears.
  const int32_t frameBytes = record->channels * (type == kTypeS16 ? 2 : 1);
  record->length = static_cast<float>(static_cast<double>(bytes / frameBytes) / rate);
  record->sampleRate = rate;
  record->bufferIndex = b;
  Buffer_Hold(b, &record->bufferGeneration, true);  // the mixer reads the buffer's bytes in place
  return kAudioBufferSoundBase + static_cast<int32_t>(slot);
}

int32_t Audio_FreeBufferSound(int32_t id) {
  CAudioSound* sound = BufferSoundAt(id);
  if (sound == nullptr) return 0;
  if (sound->onPlayQueue) {
    ReleaseConsole.Output("audio_free_buffer_sound: sound %d is on a play queue, which frees it once played\n", id);
    return 0;
  }
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id) Audio_StopVoice(voice.get(), true);
  const int32_t buffer = sound->bufferIndex;
  const uint32_t generation = sound->bufferGeneration;
  // The mixer buffer goes first: it reads the binary buffer's bytes, which the
  // release may free.
  g_Audio.bufferSounds[static_cast<size_t>(id - kAudioBufferSoundBase)].reset();
  if (Buffer_Release(buffer, generation, true) == BUFFER_RELEASE_BELOW_ZERO)
    ReleaseConsole.Output("Decrementing buffer ref count to less than zero\n");
  return 1;
}

int32_t Audio_CreatePlayQueue(int32_t type, int32_t rate, int32_t channels) {
  if (static_cast<uint32_t>(channels) > 2) {
    Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  if (type != kTypeS16 && type != kTypeU8) {
    Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  rate = ClampRate(rate);
  const size_t slot = FreeSlot(g_Audio.queues, 1);
  auto record = std::make_unique<CAudioSound>();
  record->alBuffer = 0xFFFFFFFFu;
  record->channels = 1;
  record->sampleRate = rate;
  record->queueDataType = type;
  record->queueChannels = channels;
  record->singleVoice = true;
  g_Audio.queues[slot] = std::move(record);
  const int32_t id = kAudioQueueBase + static_cast<int32_t>(slot);
  ReleaseConsole.Output("create queue %d\n", id);
  return id;
}

int32_t Audio_QueueSound(int32_t q, int32_t b, int32_t offset, int32_t length) {
  if (g_Audio.noAudio || !g_Audio.enabled) return -1;
  CAudioSound* queue = QueueAt(q);
  if (queue == nullptr) {
    ReleaseConsole.Output("audio_queue_buffer_sound : Invalid queue id: %d\n", q);
    return -1;
  }
  const int32_t s =
      Audio_CreateBufferSound(b, queue->queueDataType, queue->sampleRate, offset, length, queue->queueChannels);
  CAudioSound* sound = BufferSoundAt(s);
  if (sound == nullptr) {
    ReleaseConsole.Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", s);
    return -1;
  }
  Audio_EndQueueStop(q);
  // A voice that ran dry and was given to another sound is the queue's no longer.
  if (queue->queueVoice != nullptr && queue->queueVoice->soundId != q) queue->queueVoice = nullptr;
  if (queue->queueVoice == nullptr) {
    CAudioVoice* voice = Audio_AllocVoice(q, 10);
    if (voice == nullptr) {
      ReleaseConsole.Output("audio_queue_buffer_sound : no voice free for queue %d\n", q);
      Audio_FreeBufferSound(s);
      return -1;
    }
    const bool queuesOwn = voice->soundId == q;
    voice->voiceId = g_Audio.nextVoiceId++;
    voice->soundId = q;
    voice->gain = 1.0f;
    voice->pitch = 1.0f;
    voice->fadeEndTime = 0;
    voice->listenerMask = g_Audio.defaultListenerMask;
    voice->loop = false;
    voice->priority = 10;
    const ALuint source = Audio_SourceOf(voice);
    // The voice may come with the buffer of the sound it played last, which
    // the queue would play before its own (and which may have been deleted
    // since): the queue starts from no buffer. The queue's own voice (a play
    // of the queue before its first buffer) holds none, and its source may
    // be playing, which refuses the change.
    if (!queuesOwn) alSourcei(source, AL_BUFFER, 0);
    alSourcef(source, AL_MAX_DISTANCE, g_Audio.defaultMaxDistance);
    alSourcef(source, AL_GAIN, queue->gain);
    alSourcef(source, AL_PITCH, queue->pitch);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    alSourcei(source, ZQAL_SOURCE_DISTANCE_MODEL, AL_NONE);
    queue->queueVoice = voice;
  }
  const ALuint source = Audio_SourceOf(queue->queueVoice);
  if (sound->alBuffer != 0) {
    alSourceQueueBuffers(source, 1, &sound->alBuffer);
    sound->onPlayQueue = true;
    if (alGetError() != 0) ReleaseConsole.Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    alSourcei(source, AL_LOOPING, 0);
  }
  if (alGetError() != 0) ReleaseConsole.Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
  return queue->queueVoice->voiceId;
}

void Audio_EndQueueStop(int32_t q) {
  CAudioSound* queue = QueueAt(q);
  if (queue == nullptr) return;
  CAudioVoice* voice = queue->queueVoice;
  if (voice != nullptr && voice->soundId == q && voice->stopCountdown != 0) Audio_StopVoice(voice, true);
}

void Audio_ProcessQueue(CAudioVoice* voice, int32_t q, bool shutdown) {
  if (voice == nullptr) return;
  ReturnProcessed(voice, q, shutdown);
}

int32_t Audio_FreePlayQueue(int32_t q) {
  CAudioSound* queue = QueueAt(q);
  if (queue == nullptr) return 0;
  if (CAudioVoice* voice = queue->queueVoice; voice != nullptr && voice->soundId == q) {
    const ALuint source = Audio_SourceOf(voice);
    alSourcePlay(source);
    alSourceStop(source);  // every queued buffer now counts as processed
    ReturnProcessed(voice, q, true);
    Audio_StopVoice(voice, true);
  }
  g_Audio.queues[static_cast<size_t>(q - kAudioQueueBase)].reset();
  return 1;
}

void Audio_ProcessQueues() {
  for (size_t i = 0; i < g_Audio.queues.size(); ++i) {
    CAudioSound* queue = g_Audio.queues[i].get();
    if (queue == nullptr || queue->queueVoice == nullptr || queue->queueVoice->stopCountdown != 0) continue;
    const int32_t q = kAudioQueueBase + static_cast<int32_t>(i);
    if (queue->queueVoice->soundId != q) continue;
    Audio_ProcessQueue(queue->queueVoice, q, false);
  }
}
