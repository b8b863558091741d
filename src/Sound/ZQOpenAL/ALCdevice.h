// Devices: where the mixer's blocks go and where recorded samples come from.
// Every device shares this base. ALCdevice_openal feeds the system OpenAL
// library (loaded by file name at run time) from its playback thread;
// ALCdevice_null is the silent device that advances time by the clock as if it
// played, so sounds still end and queued buffers still come back;
// ALCdevice_capture_openal records from the system capture device into a ring.
//
// Every device runs stereo, 16-bit, 48000 Hz, with device mask 1. Open and
// StartPlayback report whether the device really works, so that opening falls
// back to the silent device instead of keeping one that never advances.
#pragma once

#include <cstdint>

#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/Linux/Thread.h"

struct ALCdevice_struct {
  ALCdevice_struct() = default;
  virtual ~ALCdevice_struct() = default;
  ALCdevice_struct(const ALCdevice_struct&) = delete;
  ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

  virtual bool Open(const char* name) { return true; }
  virtual void Close() {}
  virtual void Reset() {}
  virtual bool StartPlayback() { return true; }
  virtual void StopPlayback() {}
  virtual void OpenCapture(int32_t frequency, int32_t size) {}
  virtual void CloseCapture() {}
  virtual void StartCapture() {}
  virtual void StopCapture() {}
  virtual void CaptureSamples(void* destination, int32_t count) {}
  virtual int32_t AvailableSamples() { return 0; }

  int32_t error = 0;
  int32_t format = AL_FORMAT_STEREO16;
  int32_t frequency = 48000;
  int32_t updateSize = 1600;  // frames per block of the silent device
  int32_t deviceMask = 1;

  // Filled by BuildPanningTable.
  int32_t outputChannels = 0;
  int32_t speakerMap[9] = {};
  float panningTable[512][9] = {};
};

// The silent device: renders and discards blocks of updateSize frames, paced by
// the runner clock, on the thread "ALCdevice_null thread".
struct ALCdevice_null : ALCdevice_struct {
  ALCdevice_null() = default;
  ~ALCdevice_null() override;
  bool StartPlayback() override;
  void StopPlayback() override;

  Thread thread;
};

// Opens the output device: the system library's device when it loads, opens and
// plays, otherwise the silent device. Never null.
ALCdevice_struct* ALCdevice_OpenOutput();
