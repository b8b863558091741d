// The listener of the current context and the context's distance model (kept
// for callers; the mixer applies each source's own model).
#include "Sound/ZQOpenAL/AL_Context.h"

namespace {

// Shared by alListenerf and alListenerfv so both apply the same limit. The caller must already
// hold the context's lock.
bool SetListenerGain(ALCcontext_struct* context, float value) {
  // Written as a negated test so that NaN is refused along with negative values. There is no upper
  // limit.
  if (!(value >= 0)) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return false;
  }
  context->listenerGain = value;
  return true;
}

}  // namespace

void alDistanceModel(ALenum model) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  // 0 switches distance attenuation off in OpenAL; the other accepted values form one unbroken
  // range, so two comparisons cover them.
  if (model == 0 || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED)) {
    lock.context->distanceModel = model;
  } else {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
  }
}

void alListenerf(ALenum parameter, ALfloat value) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  if (parameter == AL_GAIN) SetListenerGain(lock.context, value);
  else ZQOpenAL_SetError(AL_INVALID_ENUM);
}

void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z) {
  ContextLock lock;
  if (lock.context == nullptr) return;
  float* target = nullptr;
  if (parameter == AL_POSITION) target = lock.context->listenerPosition;
  else if (parameter == AL_VELOCITY) target = lock.context->listenerVelocity;
  // A null target means the parameter was neither position nor velocity, so this check must
  // precede the writes below.
  if (target == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_ENUM);
    return;
  }
  target[0] = x;
  target[1] = y;
  target[2] = z;
}

// The array length depends on the parameter: one float for the gain, three for position or
// velocity, six for the orientation. It cannot be checked here, so the caller must supply enough.
void alListenerfv(ALenum parameter, const ALfloat* values) {
  ContextLock lock;
  ALCcontext_struct* context = lock.context;
  if (context == nullptr) return;
  if (values == nullptr) {
    ZQOpenAL_SetError(AL_INVALID_VALUE);
    return;
  }
  switch (parameter) {
    case AL_POSITION:
    case AL_VELOCITY: {
      float* target = parameter == AL_POSITION ? context->listenerPosition : context->listenerVelocity;
      for (int i = 0; i < 3; ++i) target[i] = values[i];
      return;
    }
    case AL_GAIN: SetListenerGain(context, values[0]); return;
    case AL_ORIENTATION:
      // The forward vector comes first and the up vector second: 0, 0, -1, 0, 1, 0 restores the
      // default orientation. The vectors are stored as given, without normalising.
      for (int i = 0; i < 3; ++i) {
        context->listenerAt[i] = values[i];
        context->listenerUp[i] = values[i + 3];
      }
      return;
    default: ZQOpenAL_SetError(AL_INVALID_ENUM); return;
  }
}
