// Opening the output device, and the silent device that stands in for it.
#include "Sound/ZQOpenAL/ALCdevice.h"

#include "Base/Console.h"
#include "Platform/MemoryManager.h"
#include "Sound/ZQOpenAL/ALCdevice_openal.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "Sound/ZQOpenAL/ALu.h"
#include "Support/Clock.h"

namespace {

// Renders and discards blocks as fast as the clock says a real device would
// consume them, so playing sources reach their ends and queued buffers come
// back as processed.
int NullThread(Thread* thread) {
  auto* device = static_cast<ALCdevice_null*>(thread->userData);
  const int32_t update = device->updateSize;
  const int32_t frameBytes = FormatChannels(device->format) * FormatSampleBytes(device->format);
  void* block = MemoryManager_Alloc(static_cast<size_t>(update) * (frameBytes > 0 ? frameBytes : 4),
                                    "Files/Sound/ZQOpenAL/ALCdevice_null", 68, true);
  const int64_t start = Timing_Now();
  int64_t rendered = 0;
  while (!thread->StopRequested()) {
    int64_t due = (Timing_Now() - start) * device->frequency / 1000000 - rendered;
    if (due < update) {
      Thread_Sleep(1);
      continue;
    }
    while (due >= update && !thread->StopRequested()) {
      MixDeviceBuffer(device, block, update);
      AdvanceSources(device, update);
      due -= update;
      rendered += update;
    }
  }
  MemoryManager_Free(block);
  return 0;
}

bool NoPendingError() { return ZQOpenAL_PendingError() == 0; }

void StartDevice(ALCdevice_struct* device) {
  device->Open("null");
  BuildPanningTable(device);
  device->Reset();
  device->StartPlayback();
}

}  // namespace

ALCdevice_null::~ALCdevice_null() { StopPlayback(); }

bool ALCdevice_null::StartPlayback() {
  if (thread.started) return true;
  return Thread_Start(&thread, NullThread, this, "ALCdevice_null thread", 0);
}

// Waits for the thread (at most one block) as well, so that nothing mixes
// once playback has stopped and the context can go.
void ALCdevice_null::StopPlayback() { Thread_Stop(&thread); }

// The system device is kept only when every step worked: a device that cannot
// play would never advance its sources, so sounds would never end. An
// interface error left pending by the caller also sends the device to the
// silent one, as the steps report through it.
ALCdevice_struct* ALCdevice_OpenOutput() {
  auto* device = new ALCdevice_openal;
  bool ok = device->LibraryLoaded();
  ok = ok && device->Open("null") && NoPendingError();
  if (ok) {
    BuildPanningTable(device);
    ok = NoPendingError();
  }
  if (ok) {
    device->Reset();
    ok = NoPendingError();
  }
  ok = ok && device->StartPlayback() && NoPendingError();
  if (ok) return device;

  device->StopPlayback();
  device->Close();
  delete device;
  ReleaseConsole.Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
  auto* silent = new ALCdevice_null;
  StartDevice(silent);
  return silent;
}
