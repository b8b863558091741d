// Device and context entry points, the pending error, and the runner's own
// start and end of the interface. The program has one device and one context,
// made current once by ZQOpenAL_Init; the device threads find the context
// through the current-context pointer.
#include <atomic>
#include <cstring>
#include <string>

#include "Base/Console.h"
#include "Platform/MemoryManager.h"
#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/ALCdevice_openal.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"

namespace {

std::atomic<ALCcontext_struct*> g_currentContext{nullptr};
std::atomic<int32_t> g_pendingError{0};

bool g_initialised = false;
std::string g_programCapture;  // each name with its NUL
std::string g_captureList;
ALCcontext_struct* g_keptContext = nullptr;

}  // namespace

ALCcontext_struct* ZQOpenAL_CurrentContext() { return g_currentContext.load(std::memory_order_acquire); }
void ZQOpenAL_SetError(int32_t error) { g_pendingError.store(error, std::memory_order_relaxed); }
int32_t ZQOpenAL_PendingError() { return g_pendingError.load(std::memory_order_relaxed); }

ALenum alGetError() { return g_pendingError.exchange(0, std::memory_order_relaxed); }

ALCdevice* alcOpenDevice(const ALCchar* /*deviceName*/) { return ALCdevice_OpenOutput(); }

ALCboolean alcCloseDevice(ALCdevice* device) {
  if (device == nullptr) return ALC_TRUE;
  device->StopPlayback();
  device->Close();
  delete device;
  return ALC_TRUE;
}

ALCenum alcGetError(ALCdevice* device) { return device != nullptr ? device->error : 0; }

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* /*attributes*/) {
  auto* context = new ALCcontext_struct;
  context->lock = Mutex_New("ALC");
  context->device = device;
  return context;
}

ALCboolean alcMakeContextCurrent(ALCcontext* context) {
  g_currentContext.store(context, std::memory_order_release);
  return ALC_TRUE;
}

ALCcontext* alcGetCurrentContext() { return ZQOpenAL_CurrentContext(); }

ALCdevice* alcGetContextsDevice(ALCcontext* context) { return context != nullptr ? context->device : nullptr; }

void alcSuspendContext(ALCcontext* context) {
  if (context != nullptr) Mutex_Lock(context->lock);
}

void alcProcessContext(ALCcontext* context) {
  if (context != nullptr) Mutex_Unlock(context->lock);
}

// Releases the context with its sources (live and recycled), its buffers (and
// the data of owned ones) and its lock. A context that is still current stops
// being current, so no call can reach the freed records.
void alcDestroyContext(ALCcontext* context) {
  if (context == nullptr) return;
  ALCcontext_struct* expected = context;
  g_currentContext.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  Mutex_Lock(context->lock);  // lets a block in progress on this context finish
  Mutex_Unlock(context->lock);
  for (ALsource* source = context->sourceHead; source != nullptr;) {
    ALsource* next = source->next;
    delete source;
    source = next;
  }
  for (ALsource* source = context->freeSources; source != nullptr;) {
    ALsource* next = source->next;
    delete source;
    source = next;
  }
  for (ALbuffer* buffer = context->bufferHead; buffer != nullptr;) {
    ALbuffer* next = buffer->next;
    if (buffer->owned && buffer->data != nullptr) MemoryManager_Free(const_cast<void*>(buffer->data));
    delete buffer;
    buffer = next;
  }
  Mutex_Delete(context->lock);
  delete context;
}

void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei size, ALCint* values) {
  if (parameter != ALC_CAPTURE_SAMPLES) {
    ReleaseConsole.Output("ZQOpenAl alcGetIntegerv currently does not support parameter %d\n", parameter);
    return;
  }
  if (size > 0 && values != nullptr) values[0] = device != nullptr ? device->AvailableSamples() : 0;
}

const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter) {
  if (parameter == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZQOpenAL Device" : nullptr;
  if (parameter == ALC_CAPTURE_DEVICE_SPECIFIER) {
    if (device == nullptr) {
      const char* system = SystemOpenAL_CaptureDeviceList();
      if (g_programCapture.empty()) return system;
      g_captureList.clear();
      for (const char* name = system; name != nullptr && *name != '\0'; name += strlen(name) + 1)
        g_captureList.append(name, strlen(name) + 1);
      g_captureList += g_programCapture;
      return g_captureList.c_str();  // the string's own NUL ends the list
    }
    ReleaseConsole.Output("ZQOpenAl alcGetString currently does not support getting the name of a device\n");
  }
  return nullptr;
}

// The frequency, format and size asked for are not used: the recorder always
// takes 16000 Hz mono 16-bit sound into a two-second ring.
ALCdevice* alcCaptureOpenDevice(const ALCchar* deviceName, ALCuint /*frequency*/, ALCenum /*format*/,
                                ALCsizei /*bufferSize*/) {
  ALCdevice_capture_openal* device = ALCdevice_OpenCapture(deviceName);
  // A microphone the system will not open is refused here, so the recorder
  // says so, rather than a device that records nothing for ever. The
  // program's own devices are fed by the program and need no system device.
  bool program = false;
  for (const char* name = g_programCapture.c_str(); !program && *name != '\0'; name += strlen(name) + 1)
    program = deviceName != nullptr && strcmp(name, deviceName) == 0;
  if (device->systemDevice == nullptr && !program) {
    delete device;
    return nullptr;
  }
  return device;
}

ALCboolean alcCaptureCloseDevice(ALCdevice* device) {
  if (device != nullptr) {
    device->StopCapture();
    device->CloseCapture();
  }
  return ALC_TRUE;
}

void alcCaptureStart(ALCdevice* device) {
  if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device) {
  if (device != nullptr) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples) {
  if (device != nullptr && buffer != nullptr && samples > 0) device->CaptureSamples(buffer, samples);
}

void ZQOpenAL_SetProgramCaptureDevices(const char* names) {
  g_programCapture.clear();
  for (const char* name = names; name != nullptr && *name != '\0'; name += strlen(name) + 1)
    g_programCapture.append(name, strlen(name) + 1);
}

bool ZQOpenAL_Init(int* argc, char** argv) {
  if (g_initialised) return false;
  if ((argc == nullptr) != (argv == nullptr)) return false;
  ALCdevice* device = alcOpenDevice(nullptr);
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!alcMakeContextCurrent(context)) {
    alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  g_keptContext = context;
  g_initialised = true;
  return true;
}

bool ZQOpenAL_Exit() {
  if (!g_initialised) return false;
  if (!alcMakeContextCurrent(nullptr)) return false;
  ALCdevice* device = g_keptContext->device;
  // The device thread may have read the context pointer just before it was
  // cleared; stop it before the record goes.
  if (device != nullptr) device->StopPlayback();
  alcDestroyContext(g_keptContext);
  g_keptContext = nullptr;
  if (alcGetError(device) != 0 || !alcCloseDevice(device)) return false;
  g_initialised = false;
  return true;
}
