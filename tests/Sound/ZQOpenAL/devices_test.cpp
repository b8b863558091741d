// The devices through real OpenAL Soft: its wave-file backend records what the
// output device feeds it, and a run with the system library hidden plays on
// the silent device. Each test works in a temporary folder with HOME pointed
// at it and OpenAL Soft configured by alsoft-wave.conf.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/Console.h"
#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/ALCdevice_openal.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "WaveFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq-audio-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    setenv("ALSOFT_CONF", ZQ_AUDIO_TEST_DIR "/alsoft-wave.conf", 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    alGetError();
  }
  void TearDown() override {
    SystemOpenAL_SetLibraryNames("libopenal.so", "libopenal.so.1");
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // A mono 16-bit tone at 48000 Hz.
  static std::vector<int16_t> Tone(double hz, double seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(48000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 48000));
    return samples;
  }

  // Waits until the source stops; the seconds it took, or -1 after a minute
  // (a hung device: a busy machine may feed it late for seconds, so only the
  // shortest time a sound can take is a finding).
  static double WaitForStop(ALuint id) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::minutes(1)) {
      ALint state = 0;
      alGetSourcei(id, AL_SOURCE_STATE, &state);
      if (state == AL_STOPPED) return std::chrono::duration<double>(Clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

  fs::path folder_, previous_;
};

TEST_F(DeviceTest, OutputDeviceFeedsTheSystemLibrary) {
  // The look-ups are start-up detail: they print on the debug console only.
  DebugConsole_Enable(true);
  testing::internal::CaptureStdout();
  const bool opened = ZQOpenAL_Init(nullptr, nullptr);
  std::string log = testing::internal::GetCapturedStdout();
  DebugConsole_Enable(false);
  ASSERT_TRUE(opened);

  // The 23 look-ups are logged in table order, and the system device is used.
  size_t at = log.find("Opened libopenal.so...\n");
  ASSERT_NE(std::string::npos, at) << log;
  const char* names[] = {"alcCreateContext", "alcOpenDevice", "alcMakeContextCurrent", "alGenBuffers",
                         "alGenSources", "alGetError", "alBufferData", "alSourceQueueBuffers", "alSourcePlay",
                         "alSourceStop", "alGetSourcei", "alSourceUnqueueBuffers", "alDeleteSources",
                         "alDeleteBuffers", "alcDestroyContext", "alcCloseDevice", "alcGetString",
                         "alcGetIntegerv", "alcCaptureOpenDevice", "alcCaptureCloseDevice", "alcCaptureStart",
                         "alcCaptureStop", "alcCaptureSamples"};
  for (const char* name : names) {
    at = log.find(std::string("\n") + name + " : 0x", at);
    ASSERT_NE(std::string::npos, at) << name << " in\n" << log;
  }
  EXPECT_NE(std::string::npos, log.find("g_context is set as current\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("Falling back")) << log;
  ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
  ASSERT_NE(nullptr, dynamic_cast<ALCdevice_openal*>(device));

  // Two sets of names: the process resolves al* to the runner's own, the
  // device's table to the library's, and the library's own calls (its
  // playback queue of 4 buffers and a source) never reached the runner's
  // context, whose ids still start at 1.
  EXPECT_EQ(reinterpret_cast<void*>(&alGenSources), dlsym(RTLD_DEFAULT, "alGenSources"));
  void* library = SystemOpenAL_Handle();
  ASSERT_NE(nullptr, library);
  EXPECT_EQ(dlsym(library, "alGenSources"), reinterpret_cast<void*>(SystemOpenAL_Functions().alGenSources));
  EXPECT_NE(reinterpret_cast<void*>(&alGenSources), reinterpret_cast<void*>(SystemOpenAL_Functions().alGenSources));
  EXPECT_FALSE(alIsBuffer(1));

  std::vector<int16_t> tone = Tone(440, 1.0);
  ALuint buffer = 0, source = 0;
  alGenBuffers(1, &buffer);
  alGenSources(1, &source);
  EXPECT_EQ(1u, buffer);
  EXPECT_EQ(1u, source);
  alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(source);
  double seconds = WaitForStop(source);
  EXPECT_GT(seconds, 0.9);
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
  // The system queue still holds about 67 ms of mixed sound: it plays out
  // before the device closes (the file holds 98 loud 10 ms windows).
  const auto start = Clock::now();
  for (;;) {
    const std::vector<int16_t> left = WaveLeftChannelOfFile("zq-output.wav");
    int windows = 0;
    for (size_t at = 0; at + 480 <= left.size(); at += 480) {
      int peak = 0;
      for (size_t i = at; i < at + 480; ++i) peak = std::max(peak, std::abs(static_cast<int>(left[i])));
      windows += peak >= 2000;
    }
    if (windows >= 98 || Clock::now() - start > std::chrono::minutes(1)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ZQOpenAL_Exit());
  testing::internal::GetCapturedStdout();

  // The wave file holds about one second of 440 Hz.
  std::string command = "python3 " ZQ_AUDIO_TEST_DIR "/check_tone.py zq-output.wav";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[256] = {};
  ASSERT_NE(nullptr, fgets(line, sizeof line, pipe));
  EXPECT_EQ(0, pclose(pipe)) << line;
  double found = 0, hz = 0;
  ASSERT_EQ(2, std::sscanf(line, "seconds=%lf hz=%lf", &found, &hz)) << line;
  EXPECT_NEAR(1.0, found, 0.03) << line;
  EXPECT_NEAR(440.0, hz, 3.0) << line;
}

TEST_F(DeviceTest, WithoutTheSystemLibrarySoundsEndOnTheSilentDevice) {
  SystemOpenAL_SetLibraryNames("libzq-no-such-openal.so", nullptr);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ZQOpenAL_Init(nullptr, nullptr));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "dlopen failed to open libopenal.so, there will be no sound!\n"
      "Could not initialize audio output device.  Falling back to use dummy output.\n",
      log);
  EXPECT_NE(nullptr, dynamic_cast<ALCdevice_null*>(alcGetContextsDevice(alcGetCurrentContext())));
  EXPECT_EQ(nullptr, alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));

  std::vector<int16_t> tone = Tone(440, 0.3);
  std::vector<int16_t> part = Tone(220, 0.1);
  ALuint buffers[3], sources[2];
  alGenBuffers(3, buffers);
  alGenSources(2, sources);
  alBufferData(buffers[0], AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
  alBufferData(buffers[1], AL_FORMAT_MONO16, part.data(), static_cast<ALsizei>(part.size() * 2), 48000);
  alBufferData(buffers[2], AL_FORMAT_MONO16, part.data(), static_cast<ALsizei>(part.size() * 2), 48000);
  alSourcei(sources[0], AL_BUFFER, static_cast<ALint>(buffers[0]));
  alSourceQueueBuffers(sources[1], 2, &buffers[1]);
  alSourcePlayv(2, sources);
  double seconds = WaitForStop(sources[0]);
  EXPECT_GT(seconds, 0.25);
  ALint processed = 0, state = 0;
  alGetSourcei(sources[1], AL_BUFFERS_PROCESSED, &processed);
  alGetSourcei(sources[1], AL_SOURCE_STATE, &state);
  EXPECT_EQ(2, processed);
  EXPECT_EQ(AL_STOPPED, state);
  EXPECT_TRUE(ZQOpenAL_Exit());
  EXPECT_FALSE(ZQOpenAL_Exit());
}

TEST_F(DeviceTest, PendingErrorSendsTheOutputToTheSilentDevice) {
  ZQOpenAL_SetError(AL_INVALID_VALUE);  // raised earlier and not read yet
  testing::internal::CaptureStdout();
  ALCdevice* device = alcOpenDevice(nullptr);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Opened libopenal.so...\n")) << log;
  EXPECT_NE(std::string::npos,
            log.find("Could not initialize audio output device.  Falling back to use dummy output.\n"))
      << log;
  EXPECT_NE(nullptr, dynamic_cast<ALCdevice_null*>(device));
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  EXPECT_TRUE(alcCloseDevice(device));
}

TEST_F(DeviceTest, InitRefusesHalfAnArgumentListAndASecondStart) {
  int argc = 1;
  EXPECT_FALSE(ZQOpenAL_Init(&argc, nullptr));
  SystemOpenAL_SetLibraryNames(nullptr, nullptr);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ZQOpenAL_Init(nullptr, nullptr));
  EXPECT_FALSE(ZQOpenAL_Init(nullptr, nullptr));
  EXPECT_TRUE(ZQOpenAL_Exit());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, alcGetCurrentContext());
}

TEST_F(DeviceTest, CaptureWithoutARecorderGivesNoSamples) {
  SystemOpenAL_SetLibraryNames(nullptr, nullptr);
  // Without the system library only the program's own devices open.
  EXPECT_EQ(nullptr, alcCaptureOpenDevice("microphone", 44100, AL_FORMAT_STEREO16, 1234));
  ZQOpenAL_SetProgramCaptureDevices("microphone\0");
  ALCdevice* capture = alcCaptureOpenDevice("microphone", 44100, AL_FORMAT_STEREO16, 1234);
  ZQOpenAL_SetProgramCaptureDevices(nullptr);
  auto* recorder = dynamic_cast<ALCdevice_capture_openal*>(capture);
  ASSERT_NE(nullptr, recorder);
  ASSERT_NE(nullptr, recorder->ring);
  EXPECT_EQ(64000u, recorder->ring->capacity);  // two seconds of 16000 Hz mono 16-bit
  alcCaptureStart(capture);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ALCint samples = -1;
  alcGetIntegerv(capture, ALC_CAPTURE_SAMPLES, 1, &samples);
  EXPECT_EQ(0, samples);
  int16_t destination[4] = {7, 7, 7, 7};
  alcCaptureSamples(capture, destination, 4);
  EXPECT_EQ(7, destination[0]);
  EXPECT_EQ(7, destination[3]);
  alcCaptureStop(capture);
  EXPECT_TRUE(alcCaptureCloseDevice(capture));
  EXPECT_FALSE(recorder->opened);
  EXPECT_EQ(nullptr, recorder->ring);
  delete capture;
}

}  // namespace
