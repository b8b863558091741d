// The records behind the interface: the context with its listener, the sources
// and the buffers, and the process-wide current context and pending error.
//
// A buffer sits on at most one source's queue (its queue links live in the
// buffer), while any number of sources may play it through AL_BUFFER. A
// source's current buffer is null, the buffer set with AL_BUFFER, or a member of
// its queue. Buffer data belongs to the caller (unless marked owned) and must
// stay valid until the buffer is deleted or given new data: the mixer reads it
// in place. Everything here is read and written under the context's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/Linux/Mutex.h"

struct ALbuffer {
  ALbuffer* next = nullptr;
  ALbuffer* previous = nullptr;
  ALbuffer* queueNext = nullptr;
  ALbuffer* queuePrevious = nullptr;
  const void* data = nullptr;
  int32_t size = 0;
  int32_t format = 0;
  int32_t frequency = 0;
  int32_t frameSize = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // frames of data
  bool owned = false;
  int32_t id = 0;
  std::string label = "test";  // the sound it holds, for the debug view
};

struct ALsource {
  ALsource* next = nullptr;
  ALsource* previous = nullptr;
  ALbuffer* queueHead = nullptr;
  ALbuffer* queueTail = nullptr;
  int32_t queuedCount = 0;
  int32_t processedCount = 0;
  int32_t playMask = 1;
  int32_t id = 0;
  int32_t state = AL_INITIAL;
  bool justStarted = false;
  bool direct = false;
  float channelGains[9] = {};
  float pitchFactor = 1.0f;
  int64_t playTime = 0;
  int32_t framesThisPass = 0;
  float pitch = 1.0f;
  float lastMixedGain = 1.0f;
  float gain = 1.0f;
  float coneOuterGain = 0.0f;
  float minGain = 0.0f;
  float maxGain = 1.0f;
  float coneInnerAngle = 360.0f;
  float coneOuterAngle = 360.0f;
  float referenceDistance = 1.0f;
  float maxDistance = 3.40282347e+38f;
  float rolloffFactor = 1.0f;
  float position[3] = {};
  float velocity[3] = {};
  float direction[3] = {};
  bool relative = false;
  bool looping = false;
  int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  uint32_t offset = 0;    // frames into the current buffer
  uint32_t fraction = 0;  // 1/16384 frame
  float dopplerFactor = 1.0f;
  ALbuffer* currentBuffer = nullptr;
  int32_t sourceType = AL_UNDETERMINED;
};

struct ALCcontext_struct {
  int32_t distanceModel = 0;
  float listenerPosition[3] = {0, 0, 0};
  float listenerVelocity[3] = {0, 0, 0};
  float listenerUp[3] = {0, 1, 0};
  float listenerAt[3] = {0, 0, -1};
  float listenerGain = 1.0f;
  float dopplerFactor = 1.0f;
  float dopplerVelocity = 1.0f;
  float speedOfSound = 343.3f;
  int32_t playMask = 1;
  Mutex* lock = nullptr;  // "ALC", recursive
  ALsource* sourceHead = nullptr;
  ALsource* sourceTail = nullptr;
  int32_t nextSourceId = 1;
  ALsource* freeSources = nullptr;
  ALbuffer* bufferHead = nullptr;
  ALbuffer* bufferTail = nullptr;
  int32_t nextBufferId = 1;
  ALCdevice_struct* device = nullptr;
};

// The context every al* call and the mixer work on.
ALCcontext_struct* ZQOpenAL_CurrentContext();
// Raises an interface error (a later one overwrites an unread earlier one).
void ZQOpenAL_SetError(int32_t error);
// Reads the pending error without clearing it.
int32_t ZQOpenAL_PendingError();
