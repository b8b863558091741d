// The runner's own OpenAL 1.1 interface. The software mixer behind it offers the
// standard al* and alc* entry points, exported from the runner under their usual
// names, so the program's calls bind here and never to a system library of the
// same names (the system library is reached only by the output and capture
// devices, which load it by file name with its names kept apart).
//
// Every al* call works on the current context and holds that context's lock for
// its whole run; errors go only into the one process-wide pending error that
// alGetError reads and clears. The enumeration values are the standard ones and
// are therefore part of the runner's outside behaviour.
#pragma once

#include <cstdint>

typedef char ALboolean;
typedef char ALchar;
typedef int32_t ALint;
typedef uint32_t ALuint;
typedef int32_t ALsizei;
typedef int32_t ALenum;
typedef float ALfloat;
typedef void ALvoid;
typedef char ALCboolean;
typedef char ALCchar;
typedef int32_t ALCint;
typedef uint32_t ALCuint;
typedef int32_t ALCsizei;
typedef int32_t ALCenum;
typedef void ALCvoid;

struct ALCdevice_struct;
struct ALCcontext_struct;
typedef ALCdevice_struct ALCdevice;
typedef ALCcontext_struct ALCcontext;

enum : int32_t {
  AL_NONE = 0,
  AL_FALSE = 0,
  AL_TRUE = 1,
  AL_NO_ERROR = 0,
  AL_INVALID_NAME = 0xA001,
  AL_INVALID_ENUM = 0xA002,
  AL_INVALID_VALUE = 0xA003,

  AL_SOURCE_RELATIVE = 0x202,
  AL_CONE_INNER_ANGLE = 0x1001,
  AL_CONE_OUTER_ANGLE = 0x1002,
  AL_PITCH = 0x1003,
  AL_POSITION = 0x1004,
  AL_DIRECTION = 0x1005,
  AL_VELOCITY = 0x1006,
  AL_LOOPING = 0x1007,
  AL_BUFFER = 0x1009,
  AL_GAIN = 0x100A,
  AL_MIN_GAIN = 0x100D,
  AL_MAX_GAIN = 0x100E,
  AL_ORIENTATION = 0x100F,
  AL_SOURCE_STATE = 0x1010,
  AL_INITIAL = 0x1011,
  AL_PLAYING = 0x1012,
  AL_PAUSED = 0x1013,
  AL_STOPPED = 0x1014,
  AL_BUFFERS_QUEUED = 0x1015,
  AL_BUFFERS_PROCESSED = 0x1016,
  AL_REFERENCE_DISTANCE = 0x1020,
  AL_ROLLOFF_FACTOR = 0x1021,
  AL_CONE_OUTER_GAIN = 0x1022,
  AL_MAX_DISTANCE = 0x1023,
  AL_SEC_OFFSET = 0x1024,
  AL_SAMPLE_OFFSET = 0x1025,
  AL_BYTE_OFFSET = 0x1026,
  AL_SOURCE_TYPE = 0x1027,
  AL_UNDETERMINED = 0x1030,

  AL_FORMAT_MONO8 = 0x1100,
  AL_FORMAT_MONO16 = 0x1101,
  AL_FORMAT_STEREO8 = 0x1102,
  AL_FORMAT_STEREO16 = 0x1103,
  AL_FORMAT_MONO_FLOAT32 = 0x10010,
  AL_FORMAT_STEREO_FLOAT32 = 0x10011,
  AL_FORMAT_MONO_DOUBLE = 0x10012,
  AL_FORMAT_STEREO_DOUBLE = 0x10013,

  AL_FREQUENCY = 0x2001,
  AL_BITS = 0x2002,
  AL_CHANNELS = 0x2003,
  AL_SIZE = 0x2004,

  AL_INVERSE_DISTANCE = 0xD001,
  AL_INVERSE_DISTANCE_CLAMPED = 0xD002,
  AL_LINEAR_DISTANCE = 0xD003,
  AL_LINEAR_DISTANCE_CLAMPED = 0xD004,
  AL_EXPONENT_DISTANCE = 0xD005,
  AL_EXPONENT_DISTANCE_CLAMPED = 0xD006,

  // The runner's own source parameters.
  ZQAL_SOURCE_DOPPLER_FACTOR = 0xC000,
  ZQAL_SOURCE_DISTANCE_MODEL = 0xD000,
  ZQAL_SOURCE_DIRECT = 0xE000,

  ALC_FALSE = 0,
  ALC_TRUE = 1,
  ALC_DEVICE_SPECIFIER = 0x1005,
  ALC_CAPTURE_DEVICE_SPECIFIER = 0x310,
  ALC_CAPTURE_SAMPLES = 0x312,
};

#define ZQAL_API extern "C" __attribute__((visibility("default")))

// Devices and contexts.
ZQAL_API ALCdevice* alcOpenDevice(const ALCchar* deviceName);
ZQAL_API ALCboolean alcCloseDevice(ALCdevice* device);
ZQAL_API ALCenum alcGetError(ALCdevice* device);
ZQAL_API ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
ZQAL_API ALCboolean alcMakeContextCurrent(ALCcontext* context);
ZQAL_API ALCcontext* alcGetCurrentContext();
ZQAL_API ALCdevice* alcGetContextsDevice(ALCcontext* context);
ZQAL_API void alcSuspendContext(ALCcontext* context);
ZQAL_API void alcProcessContext(ALCcontext* context);
ZQAL_API void alcDestroyContext(ALCcontext* context);
ZQAL_API void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei size, ALCint* values);
ZQAL_API const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter);
ZQAL_API ALCdevice* alcCaptureOpenDevice(const ALCchar* deviceName, ALCuint frequency, ALCenum format,
                                         ALCsizei bufferSize);
ZQAL_API ALCboolean alcCaptureCloseDevice(ALCdevice* device);
ZQAL_API void alcCaptureStart(ALCdevice* device);
ZQAL_API void alcCaptureStop(ALCdevice* device);
ZQAL_API void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples);

// Errors, distance model and listener.
ZQAL_API ALenum alGetError();
ZQAL_API void alDistanceModel(ALenum model);
ZQAL_API void alListenerf(ALenum parameter, ALfloat value);
ZQAL_API void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
ZQAL_API void alListenerfv(ALenum parameter, const ALfloat* values);

// Sources.
ZQAL_API void alGenSources(ALsizei count, ALuint* ids);
ZQAL_API void alDeleteSources(ALsizei count, const ALuint* ids);
ZQAL_API void alSourcePlay(ALuint id);
ZQAL_API void alSourcePlayv(ALsizei count, const ALuint* ids);
ZQAL_API void alSourcePause(ALuint id);
ZQAL_API void alSourceStop(ALuint id);
ZQAL_API void alSourcef(ALuint id, ALenum parameter, ALfloat value);
ZQAL_API void alSource3f(ALuint id, ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
ZQAL_API void alSourcei(ALuint id, ALenum parameter, ALint value);
ZQAL_API void alGetSourcef(ALuint id, ALenum parameter, ALfloat* value);
ZQAL_API void alGetSourcei(ALuint id, ALenum parameter, ALint* value);
ZQAL_API void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* buffers);
ZQAL_API void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* buffers);

// Buffers.
ZQAL_API void alGenBuffers(ALsizei count, ALuint* ids);
ZQAL_API void alDeleteBuffers(ALsizei count, const ALuint* ids);
ZQAL_API ALboolean alIsBuffer(ALuint id);
ZQAL_API void alBufferData(ALuint id, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);
ZQAL_API void alGetBufferi(ALuint id, ALenum parameter, ALint* value);

// The runner's own additions (not exported).
void ZQOpenAL_SetPlayMask(int32_t mask);
// Capture devices of the program's own, listed after the system library's:
// names each ended by a NUL, the list by an empty name (null clears it). They
// open as capture devices without a system recorder, fed through their ring.
void ZQOpenAL_SetProgramCaptureDevices(const char* names);
void ZQOpenAL_SetSourceMask(ALuint id, int32_t mask);
void ZQOpenAL_SetBufferLabel(ALuint id, const char* label);
void ZQOpenAL_MarkBufferOwned(ALuint id);
bool ZQOpenAL_Init(int* argc, char** argv);
bool ZQOpenAL_Exit();
