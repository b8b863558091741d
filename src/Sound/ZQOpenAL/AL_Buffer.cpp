// Buffers: they point at the caller's sample memory (alBufferData copies
// nothing), so the decoding layers hand over their blocks without a second
// copy. A buffer marked owned frees that memory when it is deleted.
#include "Platform/MemoryManager.h"
#include "Sound/ZQOpenAL/AL_Context.h"
#include "Sound/ZQOpenAL/ALu.h"

// Keeps the current context's doubly linked list of sample buffers, from creation through filling
// and queries to deletion. Each call holds the context's lock for its whole length and finds its
// buffer by walking that list. A new buffer goes on the tail and has no format until alBufferData
// gives it one, and the later queries read what that call stored. Without a current context the
// calls do nothing, apart from alIsBuffer, which answers AL_FALSE.
void alGenBuffers(ALsizei count, ALuint* ids) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr || ids == nullptr) return;
  for (ALsizei i = 0; i < count; ++i) {
    auto* buffer = new ALbuffer;
    // Ids count up from 1 and a deleted buffer's id is not handed out again, which leaves 0 free
    // to mean no buffer in FindBuffer.
    buffer->id = context->nextBufferId++;
    buffer->previous = context->bufferTail;
    if (context->bufferTail != nullptr) context->bufferTail->next = buffer;
    else context->bufferHead = buffer;
    context->bufferTail = buffer;
    ids[i] = static_cast<ALuint>(buffer->id);
  }
}

void alDeleteBuffers(ALsizei count, const ALuint* ids) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr || ids == nullptr) return;
  for (ALsizei i = 0; i < count; ++i) {
    ALbuffer* buffer = FindBuffer(context, ids[i]);
    // Unknown ids and 0 are passed over without an error. An id given twice is also harmless: the
    // first pass unlinks the record, so the second look-up finds nothing.
    if (buffer == nullptr) continue;
    if (buffer->previous != nullptr) buffer->previous->next = buffer->next;
    else context->bufferHead = buffer->next;
    if (buffer->next != nullptr) buffer->next->previous = buffer->previous;
    else context->bufferTail = buffer->previous;
    // Must come before the delete, since the record holds the only pointer used here to reach the
    // samples.
    if (buffer->owned && buffer->data != nullptr) MemoryManager_Free(const_cast<void*>(buffer->data));
    delete buffer;
  }
}

ALboolean alIsBuffer(ALuint id) {
  ContextLock lock;
  if (lock.context == nullptr) return AL_FALSE;
  return FindBuffer(lock.context, id) != nullptr ? AL_TRUE : AL_FALSE;
}

void alBufferData(ALuint id, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  ALbuffer* buffer = FindBuffer(lock.context, id);
  if (buffer == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  if (size < 1) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  int32_t frameSize = 0;
  // A frame is one sample for every channel: 16-bit stereo is 2 channels of 2 bytes, so 4 bytes.
  switch (format) {
    case AL_FORMAT_MONO8: frameSize = 1; break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: frameSize = 2; break;
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32: frameSize = 4; break;
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE: frameSize = 8; break;
    case AL_FORMAT_STEREO_DOUBLE: frameSize = 16; break;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
  // Whole frames only: 10 bytes of 16-bit stereo leave a remainder of 2 and are refused. The
  // checks all stand before the first write, so a refused call leaves the buffer as it was.
  if (size % frameSize != 0) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  buffer->data = data;
  buffer->format = format;
  buffer->size = size;
  buffer->frequency = frequency;
  buffer->frameSize = frameSize;
  buffer->loopStart = 0;
  // The loop spans the whole block, counted in frames: 4096 bytes at 4 bytes a frame give an end
  // of 1024.
  buffer->loopEnd = static_cast<uint32_t>(size / frameSize);
}

void alGetBufferi(ALuint id, ALenum parameter, ALint* value) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  if (value == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  const ALbuffer* buffer = FindBuffer(lock.context, id);
  if (buffer == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_NAME);
    return;
  }
  switch (parameter) {
    case AL_FREQUENCY: *value = buffer->frequency; return;
    case AL_BITS: {
      // Format 0 marks a buffer that has not been filled yet, so it reports 0 bits without asking
      // for a sample size.
      int32_t bytes = buffer->format == 0 ? 0 : FormatSampleBytes(buffer->format);
      *value = bytes * 8;
      return;
    }
    case AL_CHANNELS: {
      int32_t channels = FormatChannels(buffer->format);
      *value = channels <= 2 ? channels : 0;
      return;
    }
    case AL_SIZE: *value = buffer->size; return;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
}

void ZQOpenAL_SetBufferLabel(ALuint id, const char* label) {
  ContextLock lock;
  if (lock.context == nullptr || id == 0) return;
  // The buffer keeps its own copy, replaced at each play (the overlay reads it
  // under this same lock); a copy per play was never given back.
  if (ALbuffer* buffer = FindBuffer(lock.context, id)) buffer->label = label != nullptr ? label : "";
}

// Once marked, the sample memory is released through MemoryManager_Free with the buffer or its
// context, so it must come from that allocator and must not be freed by the caller as well.
void ZQOpenAL_MarkBufferOwned(ALuint id) {
  ContextLock lock;
  if (lock.context == nullptr || id == 0) return;
  if (ALbuffer* buffer = FindBuffer(lock.context, id)) buffer->owned = true;
}
