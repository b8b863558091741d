// The link to the system's OpenAL library and the two devices that use it.
//
// The library is opened by file name at run time ("libopenal.so", then
// "libopenal.so.1") with its own names bound inside it first, so its al*
// functions never resolve to the runner's exported ones and the runner's calls
// never reach it except through the table below. One link serves the program:
// the output device loads it and closes it; the capture device borrows it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/RingBuffer.h"

// The 23 system functions the devices need, in look-up order. Device and
// context handles of the system library are opaque here.
struct SystemOpenAL {
  void* (*alcCreateContext)(void* device, const int32_t* attributes);
  void* (*alcOpenDevice)(const char* name);
  char (*alcMakeContextCurrent)(void* context);
  void (*alGenBuffers)(int32_t count, uint32_t* ids);
  void (*alGenSources)(int32_t count, uint32_t* ids);
  int32_t (*alGetError)();
  void (*alBufferData)(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
  void (*alSourceQueueBuffers)(uint32_t id, int32_t count, const uint32_t* ids);
  void (*alSourcePlay)(uint32_t id);
  void (*alSourceStop)(uint32_t id);
  void (*alGetSourcei)(uint32_t id, int32_t parameter, int32_t* value);
  void (*alSourceUnqueueBuffers)(uint32_t id, int32_t count, uint32_t* ids);
  void (*alDeleteSources)(int32_t count, const uint32_t* ids);
  void (*alDeleteBuffers)(int32_t count, const uint32_t* ids);
  void (*alcDestroyContext)(void* context);
  char (*alcCloseDevice)(void* device);
  const char* (*alcGetString)(void* device, int32_t parameter);
  void (*alcGetIntegerv)(void* device, int32_t parameter, int32_t size, int32_t* values);
  void* (*alcCaptureOpenDevice)(const char* name, uint32_t frequency, int32_t format, int32_t size);
  char (*alcCaptureCloseDevice)(void* device);
  void (*alcCaptureStart)(void* device);
  void (*alcCaptureStop)(void* device);
  void (*alcCaptureSamples)(void* device, void* buffer, int32_t samples);
};

// Null while the library is not loaded; every call through the table checks it.
void* SystemOpenAL_Handle();
const SystemOpenAL& SystemOpenAL_Functions();
// The file names tried in order (tests point them at files that do not exist to
// run without the system library). Null keeps a name out of the search.
void SystemOpenAL_SetLibraryNames(const char* first, const char* second);

// The output device on the system library: four 800-frame system buffers kept
// full by the thread "ALCdevice_openal Playback Thread".
struct ALCdevice_openal : ALCdevice_struct {
  ALCdevice_openal();  // loads the library and looks up the table
  ~ALCdevice_openal() override;
  bool Open(const char* name) override;
  void Close() override;
  bool StartPlayback() override;
  void StopPlayback() override;

  bool LibraryLoaded() const { return hasThread; }

  Thread thread;
  bool hasThread = false;  // the library loaded, so the thread may run
  bool ownsLibrary = false;  // this device loaded the library and closes it
  bool playing = false;    // StartPlayback made the system queue, StopPlayback not yet
  void* systemDevice = nullptr;
  void* systemContext = nullptr;
  uint32_t systemSource = 0;
  uint32_t systemBuffers[4] = {};
};

// A recorder on the system capture device: the thread
// "ALCdevice_capture_openal openRecording" moves 1024 samples at a time of
// 16000 Hz mono 16-bit sound into the ring while capturing.
struct ALCdevice_capture_openal : ALCdevice_struct {
  ALCdevice_capture_openal() = default;
  ~ALCdevice_capture_openal() override;
  void OpenCapture(int32_t frequency, int32_t size) override;
  void CloseCapture() override;
  void StartCapture() override;
  void StopCapture() override;
  void CaptureSamples(void* destination, int32_t count) override;
  int32_t AvailableSamples() override;

  Thread thread;
  RingBuffer* ring = nullptr;
  void* systemDevice = nullptr;  // the system capture device, null when it did not open
  std::atomic<bool> capturing{false};
  bool opened = false;
};

// Opens the system capture device and a capture device around it (open, idle).
ALCdevice_capture_openal* ALCdevice_OpenCapture(const char* name);
// The system library's list of capture device names; null without the library.
const char* SystemOpenAL_CaptureDeviceList();
