// A buffer sound made from a networking event's buffer (the voice-chat
// pattern) through the real output device (OpenAL Soft's null backend): the
// runner frees the event's buffer after the event, but the mixer still plays
// from its bytes, so the buffer must live, with its id taken, until the sound
// lets go of it.
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Networking/NetworkTestSupport.h"
#include "Sound/Audio_Main.h"

using namespace nettest;

namespace fs = std::filesystem;

namespace {

constexpr int32_t kS16 = 4, kMono = 0, kRate = 16000;

class AudioBufferHoldDevice : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    char pattern[] = "/tmp/zq-bufferhold-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", pattern, 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_Audio.noAudio = false;
    g_Audio.enabled = true;
    ASSERT_TRUE(Audio_StartDevice());
    Audio_Init(nullptr);
  }
  void TearDown() override {
    Audio_Shutdown();  // stops the mixer the engine started
    g_Audio.enabled = false;
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    unsetenv("ALSOFT_DRIVERS");
    NetworkTest::TearDown();
    fs::remove_all(folder_);
  }
  static void Mix(int frames) {
    for (int i = 0; i < frames; ++i) {
      Audio_Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  fs::path folder_;
};

TEST_F(AudioBufferHoldDevice, ASoundFromAnEventsBufferKeepsItUntilTheSoundIsFreed) {
  const int port = FreePort(SOCK_DGRAM);
  const double socket = Num("network_create_socket_ext", {1, port});
  ASSERT_GE(socket, 0);
  static int32_t sound = -1, voice = -1, held = -1;
  Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
    Observe(e, map);
    if (e.type != NETWORK_EVENT_DATA) return;
    held = e.buffer;
    sound = Audio_CreateBufferSound(e.buffer, kS16, kRate, 0, e.size, kMono);
    voice = Audio_PlaySimpleSound(sound, 0, 1);
  });
  // One second of a 16-bit tone in one datagram.
  std::string samples(2 * kRate, '\0');
  for (size_t i = 0; i < samples.size(); i += 2) samples[i + 1] = (i / 64) % 2 == 0 ? 0x20 : -0x20;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(static_cast<ssize_t>(samples.size()),
            sendto(fd, samples.data(), samples.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
  close(fd);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  ASSERT_GE(sound, kAudioBufferSoundBase);
  ASSERT_GT(voice, kAudioVoiceBase);

  // The game no longer sees the buffer, but the mixer plays on from its bytes.
  EXPECT_EQ(nullptr, Buffer_Get(held));
  Mix(20);
  EXPECT_TRUE(Audio_IsPlaying(voice));
  // Its id is not given to a new buffer while the sound holds it.
  const int32_t other = Buffer_Create(16, BUFFER_FIXED, 1);
  EXPECT_NE(held, other);
  Buffer_Free(other);

  // Freeing the sound lets go of the buffer: its id is free again.
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Audio_FreeBufferSound(sound));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, log.find("less than zero")) << log;
  const int32_t again = Buffer_Create(16, BUFFER_FIXED, 1);
  EXPECT_EQ(held, again);
  Mix(3);
}

}  // namespace
