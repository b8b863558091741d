// Sources: creation and recycling, play states, parameters and queues.
//
// Deleted sources go to a free list unchanged (state, settings and buffers
// kept) and come back with the same id from the next alGenSources, so the audio
// engine can rebuild its pool without new allocations. A source plays either
// the buffer set with AL_BUFFER or its queue, oldest buffer first; the mixer
// moves the current buffer along the queue and counts processed buffers.
#include <cmath>
#include <cstdint>
#include <limits>

#include "Sound/Audio_FrameTime.h"
#include "Sound/ZQOpenAL/AL_Context.h"

namespace {

// Float parameters reported through alGetSourcei: truncated toward zero,
// saturated at the ends of the int range (the default maximum distance is the
// largest float).
int32_t TruncateToInt(float value) {
  // NaN would fail both range tests below and reach the cast, whose result would then be
  // undefined.
  if (std::isnan(value)) return 0;
  // As a float this constant rounds up to 2147483648, so anything that gets past the test fits an
  // int. The default maximum distance of about 3.4e38 ends here and reports 2147483647.
  if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool InRange(float value, float low, float high) { return value >= low && value <= high; }  // NaN fails

// Turns a frame count into the unsigned offset, dropping any part of a frame and saturating at the
// top, because casting a larger double would be undefined. Callers turn away negative and NaN
// input first.
uint32_t FramesFromFloat(double frames) {
  if (frames >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(frames);
}

// Starts, restarts or resumes a source; the caller holds the lock. The source takes the context's
// play mask as it stands now, so a later ZQOpenAL_SetPlayMask does not reach it until it is played
// again.
void Play(ALCcontext_struct* context, ALsource* source) {
  // Read before the state is overwritten, because the choice below depends on it.
  int32_t previous = source->state;
  source->state = AL_PLAYING;
  source->playMask = context->playMask;
  source->playTime = Audio_FrameTime();
  source->justStarted = true;
  // Only a paused source goes on from where it was. One that is already playing starts again from
  // frame 0, as does a stopped or new one.
  if (previous != AL_PAUSED) {
    source->offset = 0;
    source->fraction = 0;
  }
  source->framesThisPass = 0;
}

// Paused counts as playing here, so the offset queries still give the position of a paused source,
// while a stopped or new one reports 0.
bool IsPlaying(const ALsource* source) { return source->state == AL_PLAYING || source->state == AL_PAUSED; }

float SecondsOffset(const ALsource* source) {
  // The frequency test also guards the division, as a buffer that has not been filled has
  // frequency 0. With 22050 frames at 44100 Hz the result is 0.5 seconds.
  if (!IsPlaying(source) || source->currentBuffer == nullptr || source->currentBuffer->frequency <= 0) return 0.0f;
  return static_cast<float>(source->offset) / static_cast<float>(source->currentBuffer->frequency);
}

}  // namespace

// Takes sources from the free list first and allocates only when it is empty. A recycled source
// keeps its old settings, so the caller must set whatever it relies on.
void alGenSources(ALsizei count, ALuint* ids) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr || ids == nullptr) return;
  for (ALsizei i = 0; i < count; ++i) {
    ALsource* source = context->freeSources;
    if (source != nullptr) {
      // The free list is chained through next, so its head has to move on before next is cleared
      // for the live list.
      context->freeSources = source->next;
    } else {
      source = new ALsource;
      source->id = context->nextSourceId++;
    }
    source->next = nullptr;
    source->previous = context->sourceTail;
    if (context->sourceTail != nullptr) context->sourceTail->next = source;
    else context->sourceHead = source;
    context->sourceTail = source;
    ids[i] = static_cast<ALuint>(source->id);
  }
}

void alDeleteSources(ALsizei count, const ALuint* ids) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr || ids == nullptr) return;
  for (ALsizei i = 0; i < count; ++i) {
    ALsource* source = FindSource(context, ids[i]);
    // FindSource walks only live sources, so an id repeated in the array is skipped the second
    // time and cannot enter the free list twice.
    if (source == nullptr) continue;
    if (source->previous != nullptr) source->previous->next = source->next;
    else context->sourceHead = source->next;
    if (source->next != nullptr) source->next->previous = source->previous;
    else context->sourceTail = source->previous;
    source->previous = nullptr;
    // The free list is last in, first out: after deleting 3 and then 5, the next alGenSources
    // returns 5 first.
    source->next = context->freeSources;
    context->freeSources = source;
  }
}

void alSourcePlay(ALuint id) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  if (ALsource* source = FindSource(lock.context, id)) Play(lock.context, source);
  else ZQOpenAL_SetError(AL_INVALID_NAME);
}

// Starts the whole group under one hold of the lock, so code that takes the same lock cannot run
// between two of the starts. An unknown id raises an error and the rest still play.
void alSourcePlayv(ALsizei count, const ALuint* ids) {
  ContextLock lock;
  if (lock.context == nullptr || ids == nullptr) return;
  for (ALsizei i = 0; i < count; ++i) {
    if (ALsource* source = FindSource(lock.context, ids[i])) Play(lock.context, source);
    else ZQOpenAL_SetError(AL_INVALID_NAME);
  }
}

void alSourcePause(ALuint id) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  // Offset and fraction stay untouched, which is what lets Play resume at the same point.
  if (ALsource* source = FindSource(lock.context, id)) source->state = AL_PAUSED;
  else ZQOpenAL_SetError(AL_INVALID_NAME);
}

void alSourceStop(ALuint id) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  ALsource* source = FindSource(lock.context, id);
  if (source == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  source->state = AL_STOPPED;
  // Marks the whole queue as processed, so alSourceUnqueueBuffers will then hand back every queued
  // buffer.
  source->processedCount = source->queuedCount;
}

// Most cases only pick a field and judge the value; the shared end then stores it or raises
// AL_INVALID_VALUE. Cases that convert the value store it themselves and return. An unknown source
// is ignored without an error.
void alSourcef(ALuint id, ALenum parameter, ALfloat value) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  ALsource* source = FindSource(lock.context, id);
  if (source == nullptr) return;
  float* target = nullptr;
  bool accepted = false;
  switch (parameter) {
    case AL_CONE_INNER_ANGLE: target = &source->coneInnerAngle; accepted = InRange(value, 0, 360); break;
    case AL_CONE_OUTER_ANGLE: target = &source->coneOuterAngle; accepted = InRange(value, 0, 360); break;
    // A comparison with NaN is false, so NaN is refused here and in the other one-sided tests.
    case AL_GAIN: target = &source->gain; accepted = value >= 0; break;
    case AL_MIN_GAIN: target = &source->minGain; accepted = InRange(value, 0, 1); break;
    case AL_MAX_GAIN: target = &source->maxGain; accepted = InRange(value, 0, 1); break;
    case AL_REFERENCE_DISTANCE: target = &source->referenceDistance; accepted = value >= 0; break;
    case AL_ROLLOFF_FACTOR: target = &source->rolloffFactor; accepted = value >= 0; break;
    case AL_CONE_OUTER_GAIN: target = &source->coneOuterGain; accepted = InRange(value, 0, 1); break;
    case AL_MAX_DISTANCE: target = &source->maxDistance; accepted = value >= 0; break;
    case ZQAL_SOURCE_DOPPLER_FACTOR: target = &source->dopplerFactor; accepted = InRange(value, 0, 1); break;
    case AL_PITCH:
      // Leaving the switch with accepted still false leads to the error below, so the null target
      // is not written through.
      if (!(value >= 0)) break;
      // Keeps the stored pitch above zero: both 0 and 0.0005 become 0.001.
      source->pitch = value > 0.001f ? value : 0.001f;
      return;
    case AL_SEC_OFFSET:
      // The offset counts frames of the current buffer, so it needs one.
      if (!(value >= 0) || source->currentBuffer == nullptr) break;
      // Seconds become frames at the buffer's own rate: 0.25 seconds at 48000 Hz is frame 12000.
      // The product is taken in double to keep precision at large offsets.
      source->offset = FramesFromFloat(static_cast<double>(source->currentBuffer->frequency) * value);
      return;
    case AL_SAMPLE_OFFSET:
      if (!(value >= 0)) break;
      source->offset = FramesFromFloat(value);
      return;
    case AL_BYTE_OFFSET:
      if (!(value >= 0)) break;
      return;
    default:
      ZQOpenAL_SetError(AL_INVALID_ENUM);
      return;
  }
  // Must stay ahead of the store, as the pitch and offset cases can arrive here with no target.
  if (!accepted) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  *target = value;
}

void alSource3f(ALuint id, ALenum parameter, ALfloat x, ALfloat y, ALfloat z) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  ALsource* source = FindSource(lock.context, id);
  if (source == nullptr) return;
  float* target = nullptr;
  switch (parameter) {
    case AL_POSITION: target = source->position; break;
    case AL_DIRECTION: target = source->direction; break;
    case AL_VELOCITY: target = source->velocity; break;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
  target[0] = x;
  target[1] = y;
  target[2] = z;
}

void alSourcei(ALuint id, ALenum parameter, ALint value) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr) return;
  ALsource* source = FindSource(context, id);
  if (source == nullptr) return;
  switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
      // Only 0 and 1 count as booleans; any other value is an error and the old setting stays.
      if (value != 0 && value != 1) {
        ZQOpenAL_SetError(AL_INVALID_VALUE);
        return;
      }
      (parameter == AL_LOOPING ? source->looping : source->relative) = value == 1;
      return;
    case AL_BUFFER: {
      // The buffer can be changed only while the source is stopped or has not yet been played; a
      // paused source is refused too.
      if (source->state != AL_STOPPED && source->state != AL_INITIAL) {
        ZQOpenAL_SetError(AL_INVALID_VALUE);
        return;
      }
      // 0 finds no buffer, so passing it detaches the current one. The processed count and the
      // offset are then cleared as well.
      ALbuffer* buffer = FindBuffer(context, static_cast<ALuint>(value));
      source->currentBuffer = buffer;
      if (buffer != nullptr) {
        source->offset = buffer->loopStart;
      } else {
        source->processedCount = 0;
        source->offset = 0;
      }
      return;
    }
    case ZQAL_SOURCE_DISTANCE_MODEL: source->distanceModel = value; return;
    case ZQAL_SOURCE_DIRECT: source->direct = value != 0; return;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
}

void alGetSourcef(ALuint id, ALenum parameter, ALfloat* value) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  if (value == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  const ALsource* source = FindSource(lock.context, id);
  if (source == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  switch (parameter) {
    case AL_CONE_INNER_ANGLE: *value = source->coneInnerAngle; return;
    case AL_CONE_OUTER_ANGLE: *value = source->coneOuterAngle; return;
    case AL_PITCH: *value = source->pitch; return;
    // Gives back lastMixedGain, which starts at 1, and not the value stored by alSourcef with
    // AL_GAIN, so the two can differ.
    case AL_GAIN: *value = source->lastMixedGain; return;
    case AL_MIN_GAIN: *value = source->minGain; return;
    case AL_MAX_GAIN: *value = source->maxGain; return;
    case AL_REFERENCE_DISTANCE: *value = source->referenceDistance; return;
    case AL_ROLLOFF_FACTOR: *value = source->rolloffFactor; return;
    case AL_MAX_DISTANCE: *value = source->maxDistance; return;
    case AL_CONE_OUTER_GAIN: *value = source->coneOuterGain; return;
    case AL_SEC_OFFSET: *value = SecondsOffset(source); return;
    case AL_SAMPLE_OFFSET: *value = IsPlaying(source) ? static_cast<float>(source->offset) : 0.0f; return;
    case AL_BYTE_OFFSET: *value = 0.0f; return;
    case ZQAL_SOURCE_DOPPLER_FACTOR: *value = source->dopplerFactor; return;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
}

void alGetSourcei(ALuint id, ALenum parameter, ALint* value) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  if (value == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  const ALsource* source = FindSource(lock.context, id);
  if (source == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  switch (parameter) {
    case AL_CONE_INNER_ANGLE: *value = TruncateToInt(source->coneInnerAngle); return;
    case AL_CONE_OUTER_ANGLE: *value = TruncateToInt(source->coneOuterAngle); return;
    case AL_REFERENCE_DISTANCE: *value = TruncateToInt(source->referenceDistance); return;
    case AL_ROLLOFF_FACTOR: *value = TruncateToInt(source->rolloffFactor); return;
    case AL_MAX_DISTANCE: *value = TruncateToInt(source->maxDistance); return;
    // Whole seconds only: 1.9 seconds reads as 1. alGetSourcef gives the fraction as well.
    case AL_SEC_OFFSET: *value = TruncateToInt(SecondsOffset(source)); return;
    case AL_SAMPLE_OFFSET:
      *value = IsPlaying(source) ? static_cast<int32_t>(source->offset) : 0;
      return;
    case AL_BYTE_OFFSET: *value = 0; return;
    case ZQAL_SOURCE_DOPPLER_FACTOR: *value = TruncateToInt(source->dopplerFactor); return;
    case AL_SOURCE_RELATIVE: *value = source->relative ? 1 : 0; return;
    case AL_LOOPING: *value = source->looping ? 1 : 0; return;
    // Buffer ids start at 1, so 0 clearly says that there is no current buffer.
    case AL_BUFFER: *value = source->currentBuffer != nullptr ? source->currentBuffer->id : 0; return;
    case AL_SOURCE_STATE: *value = source->state; return;
    case AL_BUFFERS_QUEUED: *value = source->queuedCount; return;
    case AL_BUFFERS_PROCESSED: *value = source->processedCount; return;
    case AL_SOURCE_TYPE: *value = source->sourceType; return;
    case ZQAL_SOURCE_DISTANCE_MODEL: *value = source->distanceModel; return;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
}

// Appends the buffers in array order. The queue links live in the buffer itself, so a buffer must
// not be on a queue already when it is passed here.
void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* buffers) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr) return;
  ALsource* source = FindSource(context, id);
  if (source == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  if (buffers == nullptr) return;
  for (ALsizei i = 0; i < count; ++i) {
    ALbuffer* buffer = FindBuffer(context, buffers[i]);
    // Unknown ids are left out without an error, so the queued count may grow by less than count.
    if (buffer == nullptr) continue;
    buffer->queueNext = nullptr;
    buffer->queuePrevious = source->queueTail;
    if (source->queueTail != nullptr) source->queueTail->queueNext = buffer;
    else source->queueHead = buffer;
    source->queueTail = buffer;
    ++source->queuedCount;
  }
  // Gives a source without a current buffer the oldest one in its queue. A source that already has
  // one keeps its place, and the new buffers wait behind it.
  if (source->currentBuffer == nullptr) source->currentBuffer = source->queueHead;
}

// Removes buffers from the head, oldest first, and writes their ids to the caller's array in that
// order.
void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* buffers) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  ALsource* source = FindSource(lock.context, id);
  if (source == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  // Checked before anything is unlinked, so a refused call changes nothing: with 3 processed
  // buffers, asking for 4 removes none. A count of 0 is valid even with a null array.
  if (count < 0 || count > source->processedCount || (count > 0 && buffers == nullptr)) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  for (ALsizei i = 0; i < count && source->queueHead != nullptr; ++i) {
    ALbuffer* buffer = source->queueHead;
    // The head moves on before the buffer's links are cleared, as queueNext is the only way to the
    // rest of the queue.
    source->queueHead = buffer->queueNext;
    if (source->queueHead != nullptr) source->queueHead->queuePrevious = nullptr;
    else source->queueTail = nullptr;
    buffer->queueNext = nullptr;
    buffer->queuePrevious = nullptr;
    // The current buffer may not stay on one that has left the queue. Once cleared, the next
    // alSourceQueueBuffers call sets it to the head again.
    if (source->currentBuffer == buffer) source->currentBuffer = nullptr;
    buffers[i] = static_cast<ALuint>(buffer->id);
    // Both counts fall together, because the removed buffer was queued and processed: 5 queued and
    // 3 processed become 3 and 1 after removing 2.
    --source->queuedCount;
    --source->processedCount;
  }
}

// Sets the mask that later plays copy; sources already started keep theirs.
void ZQOpenAL_SetPlayMask(int32_t mask) {
  ContextLock lock;
  if (lock.context != nullptr) lock.context->playMask = mask;
}

// Changes one source at once, but only until its next play, when Play copies the context's mask
// over it. An unknown id is ignored.
void ZQOpenAL_SetSourceMask(ALuint id, int32_t mask) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  if (ALsource* source = FindSource(lock.context, id)) source->playMask = mask;
}
