// Shared by the interface's source, buffer and listener files: the lock of the
// current context for the length of one call, and the look-up of ids.
#pragma once

#include "Sound/ZQOpenAL/ALc_Internal.h"

// Holds the current context's lock for a scope; context is null (and nothing is
// held) when there is no current context.
class ContextLock {
 public:
  ContextLock() : context(ZQOpenAL_CurrentContext()) {
    if (context != nullptr) Mutex_Lock(context->lock);
  }
  ~ContextLock() {
    if (context != nullptr) Mutex_Unlock(context->lock);
  }
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;

  ALCcontext_struct* const context;
};

inline ALsource* FindSource(ALCcontext_struct* context, ALuint id) {
  for (ALsource* s = context->sourceHead; s != nullptr; s = s->next)
    if (static_cast<ALuint>(s->id) == id) return s;
  return nullptr;
}

inline ALbuffer* FindBuffer(ALCcontext_struct* context, ALuint id) {
  if (id == 0) return nullptr;
  for (ALbuffer* b = context->bufferHead; b != nullptr; b = b->next)
    if (static_cast<ALuint>(b->id) == id) return b;
  return nullptr;
}
