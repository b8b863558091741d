// The output and capture devices on the system's OpenAL library.
//
// The library is loaded with RTLD_DEEPBIND so that its own references to al*
// names resolve inside it and not to the runner's exported ones; the runner
// reaches it only through the table of 23 functions. (Address and thread sanitizer builds
// cannot load with that flag; there the library's own protected symbols keep
// the two sets apart.) A table with a missing function counts as no library.
#include "Sound/ZQOpenAL/ALCdevice_openal.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "Base/Console.h"
#include "Sound/ZQOpenAL/ALu.h"

namespace {

constexpr int32_t kSystemBuffering = 0x1016;  // AL_BUFFERS_PROCESSED
constexpr int32_t kBlockFrames = 800;
constexpr int32_t kBlockBytes = kBlockFrames * 4;  // stereo 16-bit
constexpr int32_t kOutputRate = 48000;

// The system library stays mapped once loaded (RTLD_NODELETE): a device's end
// lets its handle go, but the sound server's client threads it started, and
// its own exit clean-up, may still run its code; and the thread sanitizer
// refuses to see a library it was told to ignore unloaded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND | RTLD_NODELETE;
#endif

const char* g_libraryNames[2] = {"libopenal.so", "libopenal.so.1"};
void* g_library = nullptr;
SystemOpenAL g_system{};
const char* g_captureList = nullptr;

// The staging blocks the mixer renders into; the system library copies them.
int16_t g_staging[2][kBlockFrames * 2];

const char* const kFunctionNames[23] = {
    "alcCreateContext",      "alcOpenDevice",          "alcMakeContextCurrent", "alGenBuffers",
    "alGenSources",          "alGetError",             "alBufferData",          "alSourceQueueBuffers",
    "alSourcePlay",          "alSourceStop",           "alGetSourcei",          "alSourceUnqueueBuffers",
    "alDeleteSources",       "alDeleteBuffers",        "alcDestroyContext",     "alcCloseDevice",
    "alcGetString",          "alcGetIntegerv",         "alcCaptureOpenDevice",  "alcCaptureCloseDevice",
    "alcCaptureStart",       "alcCaptureStop",         "alcCaptureSamples",
};

// Without a sound card the system library's ALSA back end prints its own
// errors ("ALSA lib ...") on the standard error stream. ALSA lets a program
// take those over: they are dropped, and the runner's own messages about the
// sound device still say what happened.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrors() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) return;  // no ALSA: nothing of it to silence
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set != nullptr) set(SilentAlsaError);
  // The library stays loaded for the process: OpenAL uses the same copy.
}

bool LoadLibrary() {
  SilenceAlsaErrors();
  for (const char* name : g_libraryNames) {
    if (name == nullptr) continue;
    g_library = dlopen(name, kLoadFlags);
    if (g_library != nullptr) break;
  }
  if (g_library == nullptr) {
    ReleaseConsole.Output("dlopen failed to open libopenal.so, there will be no sound!\n");
    return false;
  }
  ReleaseConsole.Output("Opened libopenal.so...\n");
  void* table[23];
  bool complete = true;
  for (int i = 0; i < 23; ++i) {
    table[i] = dlsym(g_library, kFunctionNames[i]);
    DebugConsole.Output("%s : %p\n", kFunctionNames[i], table[i]);  // start-up detail
    complete = complete && table[i] != nullptr;
  }
  if (!complete) {
    ReleaseConsole.Output("libopenal.so lacks functions that sound needs, there will be no sound!\n");
    dlclose(g_library);
    g_library = nullptr;
    return false;
  }
  static_assert(sizeof(SystemOpenAL) == sizeof table, "one pointer per system function");
  std::memcpy(&g_system, table, sizeof table);
  return true;
}

int32_t SystemError() { return g_library != nullptr ? g_system.alGetError() : 0; }

// Takes the oldest processed buffer off the system queue, mixes the next block
// into it, queues it again and moves the sources past the block. False when the
// system library refused the block; the sources then stay where they were.
bool RefillOne(ALCdevice_openal* device) {
  const uint32_t source = device->systemSource;
  uint32_t buffer = 0;
  g_system.alSourceUnqueueBuffers(source, 1, &buffer);
  device->format = AL_FORMAT_STEREO16;
  device->frequency = kOutputRate;
  device->deviceMask = 1;
  int16_t* block = g_staging[buffer == device->systemBuffers[1] ? 1 : 0];
  MixDeviceBuffer(device, block, kBlockFrames);
  g_system.alBufferData(buffer, AL_FORMAT_STEREO16, block, kBlockBytes, kOutputRate);
  g_system.alSourceQueueBuffers(source, 1, &buffer);
  if (g_system.alGetError() != 0) {
    ReleaseConsole.Output("Error buffering data in mixing loop\n");
    return false;
  }
  AdvanceSources(device, kBlockFrames);
  return true;
}

// Refills at most one buffer per wake-up, every millisecond.
int PlaybackThread(Thread* thread) {
  auto* device = static_cast<ALCdevice_openal*>(thread->userData);
  const uint32_t source = device->systemSource;
  while (!thread->StopRequested()) {
    usleep(1000);
    int32_t processed = 0;
    g_system.alGetSourcei(source, kSystemBuffering, &processed);
    if (processed <= 0 || !RefillOne(device)) continue;
    int32_t state = 0;
    g_system.alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
      // It ran dry, so every buffer still queued has been heard; playing them
      // again as they are would repeat old sound. New blocks first.
      for (int32_t i = 1; i < processed && i < 4; ++i)
        if (!RefillOne(device)) break;
      g_system.alSourcePlay(source);
    }
  }
  return 0;
}

int CaptureThread(Thread* thread) {
  auto* device = static_cast<ALCdevice_capture_openal*>(thread->userData);
  int16_t block[1024];
  while (!thread->StopRequested()) {
    Thread_Sleep(10);
    if (!device->capturing.load(std::memory_order_acquire) || g_library == nullptr) continue;
    int32_t waiting = 0;
    g_system.alcGetIntegerv(device->systemDevice, ALC_CAPTURE_SAMPLES, 1, &waiting);
    if (waiting <= 1023) continue;
    g_system.alcCaptureSamples(device->systemDevice, block, 1024);
    // Whole samples only: the reader counts 16-bit samples, and the ring's
    // usable size is odd.
    uint64_t room = RingBuffer_Free(device->ring) & ~uint64_t{1};
    RingBuffer_Write(device->ring, block, room < sizeof block ? room : sizeof block);
  }
  return 0;
}

}  // namespace

void* SystemOpenAL_Handle() { return g_library; }
const SystemOpenAL& SystemOpenAL_Functions() { return g_system; }

void SystemOpenAL_SetLibraryNames(const char* first, const char* second) {
  g_libraryNames[0] = first;
  g_libraryNames[1] = second;
}

const char* SystemOpenAL_CaptureDeviceList() {
  if (g_library == nullptr) return nullptr;
  g_captureList = g_system.alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  return g_captureList;
}

ALCdevice_openal::ALCdevice_openal() {
  if (g_library == nullptr) ownsLibrary = LoadLibrary();
  hasThread = g_library != nullptr;
}

ALCdevice_openal::~ALCdevice_openal() {
  StopPlayback();
  Thread_Join(&thread);
  Close();
  if (ownsLibrary) {
    dlclose(g_library);
    g_library = nullptr;
    g_system = SystemOpenAL{};
  }
}

bool ALCdevice_openal::Open(const char* /*name*/) {
  if (g_library == nullptr) return false;
  systemDevice = g_system.alcOpenDevice(nullptr);
  DebugConsole.Output("g_device is %p\n", systemDevice);
  if (systemDevice == nullptr) return false;
  systemContext = g_system.alcCreateContext(systemDevice, nullptr);
  ReleaseConsole.Output("g_context is %p\n", systemContext);
  if (systemContext == nullptr) return false;
  if (g_system.alcMakeContextCurrent(systemContext)) {
    ReleaseConsole.Output("g_context is set as current\n");
    return true;
  }
  g_system.alcDestroyContext(systemContext);
  g_system.alcCloseDevice(systemDevice);
  systemContext = nullptr;
  systemDevice = nullptr;
  return false;
}

void ALCdevice_openal::Close() {
  if (g_library == nullptr) return;
  g_system.alcMakeContextCurrent(nullptr);
  if (systemContext != nullptr) g_system.alcDestroyContext(systemContext);
  if (systemDevice != nullptr) g_system.alcCloseDevice(systemDevice);
  systemContext = nullptr;
  systemDevice = nullptr;
}

bool ALCdevice_openal::StartPlayback() {
  if (g_library == nullptr || systemContext == nullptr) return false;
  g_system.alGenBuffers(4, systemBuffers);
  g_system.alGenSources(1, &systemSource);
  if (SystemError() != 0) {
    ReleaseConsole.Output("Error generating sources + buffers\n");
    return false;
  }
  playing = true;  // from here StopPlayback has a queue to take down
  std::memset(g_staging, 0, sizeof g_staging);
  for (uint32_t buffer : systemBuffers) {
    g_system.alBufferData(buffer, AL_FORMAT_STEREO16, g_staging[0], kBlockBytes, kOutputRate);
    if (SystemError() != 0) {
      ReleaseConsole.Output("Error buffering data\n");
      return false;
    }
  }
  g_system.alSourceQueueBuffers(systemSource, 4, systemBuffers);
  if (SystemError() != 0) {
    ReleaseConsole.Output("Error queueing data\n");
    return false;
  }
  g_system.alSourcePlay(systemSource);
  if (SystemError() != 0) {
    ReleaseConsole.Output("Error playing data\n");
    return false;
  }
  return hasThread && Thread_Start(&thread, PlaybackThread, this, "ALCdevice_openal Playback Thread", 0);
}

// The thread polls every millisecond, so it ends at once; the wait is bounded
// (3 s) in case it is stuck inside the system library.
void ALCdevice_openal::StopPlayback() {
  if (!playing) return;
  playing = false;
  g_system.alSourceStop(systemSource);
  {
    MutexLock lock(thread.termMutex);
    thread.stopRequest.store(1, std::memory_order_release);
  }
  for (int waited = 0; thread.IsRunning() && waited < 3000; ++waited) usleep(1000);
  Thread_Join(&thread);
  g_system.alDeleteSources(1, &systemSource);
  g_system.alDeleteBuffers(4, systemBuffers);
  if (SystemError() != 0) ReleaseConsole.Output("Error deleting sources + buffers\n");
}

ALCdevice_capture_openal* ALCdevice_OpenCapture(const char* name) {
  void* system = g_library != nullptr ? g_system.alcCaptureOpenDevice(name, 16000, AL_FORMAT_MONO16, 65536) : nullptr;
  auto* device = new ALCdevice_capture_openal;
  device->systemDevice = system;
  device->OpenCapture(16000, 32000);
  return device;
}

ALCdevice_capture_openal::~ALCdevice_capture_openal() {
  if (opened) CloseCapture();
}

void ALCdevice_capture_openal::OpenCapture(int32_t /*frequency*/, int32_t size) {
  if (opened) return;
  opened = true;
  ring = new RingBuffer;
  RingBuffer_Init(ring, static_cast<uint64_t>(size) * 2);
  Thread_Start(&thread, CaptureThread, this, "ALCdevice_capture_openal openRecording", 0);
}

void ALCdevice_capture_openal::CloseCapture() {
  StopCapture();
  if (!opened) return;
  Thread_Stop(&thread);
  // The system's device is closed with ours: left open, each recording
  // would hold a microphone until the library is unloaded.
  if (g_library != nullptr && systemDevice != nullptr) g_system.alcCaptureCloseDevice(systemDevice);
  systemDevice = nullptr;
  RingBuffer_Destroy(ring);
  delete ring;
  ring = nullptr;
  opened = false;
}

void ALCdevice_capture_openal::StartCapture() {
  if (g_library != nullptr && systemDevice != nullptr) g_system.alcCaptureStart(systemDevice);
  capturing.store(true, std::memory_order_release);
}

void ALCdevice_capture_openal::StopCapture() {
  if (g_library != nullptr && systemDevice != nullptr) g_system.alcCaptureStop(systemDevice);
  capturing.store(false, std::memory_order_release);
}

void ALCdevice_capture_openal::CaptureSamples(void* destination, int32_t count) {
  if (ring != nullptr && count > 0) RingBuffer_Read(ring, destination, static_cast<uint64_t>(count) * 2);
}

int32_t ALCdevice_capture_openal::AvailableSamples() {
  return ring != nullptr ? static_cast<int32_t>(RingBuffer_Available(ring) / 2) : 0;
}
