// Buffer sounds and play queues on a mixer context driven block by block:
// lengths, clamps and refusals, the binary buffer's in-use count, and the
// queue's events as its buffers finish or are handed back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

// Checks what a sound made over a binary buffer does to that buffer, and what a play queue reports
// about it. Helpers fill buffers through the buffer manager, sounds and queues built on them raise
// the buffer's inUse count, and Block renders the mix so a test can look at single frames. Events
// travel through the async poster into the global g_events as JSON text, where ExpectQueueEvent
// reads them back. A test that plays a queue must render first, then call Audio_Tick, and only
// then look at g_events; freeing a queue posts within the call itself.
constexpr int32_t kU8 = 1, kS16 = 4;
// These are the channel arguments as the game passes them, not channel counts: mono and 3D are
// both stored as 1 channel, stereo as 2.
constexpr int32_t kMono = 0, kStereo = 1, k3D = 2;

struct Event {
  int32_t event;
  std::string json;
};
// Global because the poster is a plain function with no fixture to write to, so SetUp has to empty
// it or one test would count another's events.
std::vector<Event> g_events;
// Stands in for the engine's event dispatch. The map is turned into text at once, so a test can
// read the fields later without relying on the map still existing; the encoder's text is released
// here after being copied into the string.
void RecordEvent(int32_t map, int32_t event) {
  char* text = Json_EncodeMap(map);
  g_events.push_back({event, text != nullptr ? text : ""});
  MemFree(text);
}

// A number of an event's map by key.
double Field(const std::string& json, const std::string& key) {
  // The quotes and colon are part of the search, so a key matches only as a whole name and not as
  // the tail of a longer one.
  const size_t at = json.find("\"" + key + "\": ");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return a number.
  EXPECT_NE(std::string::npos, at) << key << " in " << json;
  // The 4 skips two quotes, the colon and the space: for queue_id the number starts 8 + 4 = 12
  // characters after the match. A missing key gives -999, which no caller expects, instead of
  // running substr from npos.
  return at == std::string::npos ? -999 : std::stod(json.substr(at + key.size() + 4));
}
// The shutdown argument tells the two ways back apart: 0 when a buffer played to its end, 1 when
// the queue was stopped or freed with the buffer still on it.
void ExpectQueueEvent(const Event& e, int32_t queue, int32_t buffer, int32_t shutdown) {
  EXPECT_EQ(74, e.event);
  EXPECT_EQ(queue, Field(e.json, "queue_id"));
  EXPECT_EQ(buffer, Field(e.json, "buffer_id"));
  EXPECT_EQ(shutdown, Field(e.json, "queue_shutdown"));
}

class AudioBufferTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    Audio_Init(nullptr);
    Audio_SetAsyncPoster(RecordEvent);
    g_events.clear();
    Error_Reset();
    g_Error.headless = true;
  }
  void TearDown() override {
    // Sounds and queues go before the buffers they hold, so that no live sound is left pointing at
    // freed bytes.
    Audio_Shutdown();
    Buffer_FreeAll();
    Audio_SetAsyncPoster(nullptr);
    g_Audio.enabled = false;
    // Voice ids come from a global counter, put back here so that ids do not depend on which tests
    // ran earlier.
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    Error_Reset();
    g_Error.headless = false;
    ContextFixture::TearDown();
  }

  // A fixed binary buffer of `size` bytes, all used, every byte `fill`.
  static int32_t Bytes(int32_t size, uint8_t fill = 0) {
    // Creating the buffer is not enough: one with nothing written counts as empty and is refused
    // by the sound functions, so the write is what makes it usable.
    const int32_t id = Buffer_Create(size, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(id);
    std::vector<uint8_t> bytes(static_cast<size_t>(size), fill);
    b->WriteRaw(bytes.data(), 1, size);
    return id;
  }
  // A buffer of `frames` mono 16-bit samples of one level.
  static int32_t Level(int32_t frames, int16_t level) {
    const int32_t id = Buffer_Create(frames * 2, BUFFER_FIXED, 1);
    std::vector<int16_t> samples(static_cast<size_t>(frames), level);
    // Element size 2 and a count of frames, so 480 frames write 960 bytes and fill the buffer
    // exactly.
    Buffer_Get(id)->WriteRaw(samples.data(), 2, frames);
    return id;
  }
  // Asks OpenAL how many bytes it was given, independent of the engine's own length sums. The id
  // must name a live sound, since the record is used without a check.
  static ALint BufferSize(int32_t soundId) {
    ALint size = 0;
    alGetBufferi(Audio_GetSound(soundId)->alBuffer, AL_SIZE, &size);
    return size;
  }
  static bool AnyBufferSound() {
    // Freed slots stay in the vector as null pointers, so its size says nothing about live sounds
    // and each slot has to be looked at.
    for (auto& s : g_Audio.bufferSounds)
      if (s != nullptr) return true;
    return false;
  }
};

// Every case uses the same 48000 bytes. Signed 16-bit stereo takes 4 bytes a frame: 12000 frames
// at 48000 Hz last 0.25 s. Rates are clamped to 1000..48000, so asking for 500 gives 48000 / 1000
// = 48 s, and asking for 96000 gives 1 s.
TEST_F(AudioBufferTest, LengthComesFromFramesAndRate) {
  struct Case {
    int32_t type, channels, rate;
    float seconds;
    int32_t storedChannels, storedRate;
  } cases[] = {
      {kS16, kMono, 48000, 0.5f, 1, 48000},   {kS16, kStereo, 48000, 0.25f, 2, 48000},
      {kU8, kMono, 48000, 1.0f, 1, 48000},    {kU8, kStereo, 48000, 0.5f, 2, 48000},
      {kS16, k3D, 48000, 0.5f, 1, 48000},     {kU8, kMono, 500, 48.0f, 1, 1000},
      {kU8, kMono, 96000, 1.0f, 1, 48000},
  };
  const int32_t b = Bytes(48000);
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " channels " + std::to_string(c.channels) + " rate " +
                 std::to_string(c.rate));
    const int32_t id = Audio_CreateBufferSound(b, c.type, c.rate, 0, 0, c.channels);
    ASSERT_GE(id, kAudioBufferSoundBase);
    EXPECT_FLOAT_EQ(c.seconds, Audio_GetLength(id));
    EXPECT_EQ(c.storedChannels, Audio_GetSound(id)->channels);
    ALint frequency = 0;
    alGetBufferi(Audio_GetSound(id)->alBuffer, AL_FREQUENCY, &frequency);
    EXPECT_EQ(c.storedRate, frequency);
    EXPECT_EQ(1, Audio_FreeBufferSound(id));
  }
}

TEST_F(AudioBufferTest, OffsetAndLengthPickTheBytes) {
  const int32_t b = Bytes(1000);
  struct Case {
    // Length 0 means the rest of the buffer, 1000 - 100 = 900 bytes, and a negative offset counts
    // as 0. The last case takes exactly all bytes, the largest length accepted.
    int32_t offset, length, size;
  } cases[] = {{100, 0, 900}, {-5, 0, 1000}, {10, 200, 200}, {0, 1000, 1000}};
  for (const Case& c : cases) {
    const int32_t id = Audio_CreateBufferSound(b, kU8, 44100, c.offset, c.length, kMono);
    ASSERT_GE(id, kAudioBufferSoundBase) << c.offset;
    EXPECT_EQ(c.size, BufferSize(id)) << c.offset;
    EXPECT_EQ(1, Audio_FreeBufferSound(id));
  }
  // Slots are reused: the first empty one comes back.
  const int32_t first = Audio_CreateBufferSound(b, kU8, 44100, 0, 0, kMono);
  const int32_t second = Audio_CreateBufferSound(b, kU8, 44100, 0, 0, kMono);
  EXPECT_EQ(kAudioBufferSoundBase, first);
  EXPECT_EQ(kAudioBufferSoundBase + 1, second);
  // Two live sounds, yet 16 entries: the table grows in a block, with the unused slots empty.
  EXPECT_EQ(16u, g_Audio.bufferSounds.size());
  EXPECT_EQ(1, Audio_FreeBufferSound(first));
  EXPECT_EQ(0, Audio_FreeBufferSound(first));
  // The second sound is still live here, so getting the first id back shows that the search starts
  // at the lowest slot.
  EXPECT_EQ(first, Audio_CreateBufferSound(b, kU8, 44100, 0, 0, kMono));
}

// The limit is exact: offset 900 with length 101 needs 1001 of 1000 bytes, one too many. A
// negative length is refused, while a negative offset is clamped.
TEST_F(AudioBufferTest, RefusalsLeaveNoRecord) {
  const int32_t b = Bytes(1000);
  const int32_t empty = Buffer_Create(64, BUFFER_FIXED, 1);
  struct Case {
    int32_t buffer, type, offset, length, channels;
    std::string message;
  } cases[] = {
      {b, 2, 0, 0, kMono, "unsupported format (use buffer_u8,buffer_s16)"},
      {77, kS16, 0, 0, kMono, "audio_create_buffer_sound: Invalid buffer id: 77\n"},
      {empty, kS16, 0, 0, kMono, "not queueing data, buffer " + std::to_string(empty) + " is empty\n"},
      {b, kS16, 0, 0, 3, "channels should be audio_mono, audio_stereo, or audio_3d"},
      {b, kS16, 0, 0, -1, "channels should be audio_mono, audio_stereo, or audio_3d"},
      {b, kU8, 900, 101, kMono, "not enough data in buffer to create sound with offset 900 length 101"},
      {b, kU8, 0, -4, kMono, "not enough data in buffer to create sound with offset 0 length -4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, Audio_CreateBufferSound(c.buffer, c.type, 44100, c.offset, c.length, c.channels));
    // Both streams are joined, so the check does not depend on which one a message uses.
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find(c.message)) << said;
    EXPECT_FALSE(AnyBufferSound());
  }
  // Several refusals come after the buffer was found, so this makes sure none of them left a hold
  // behind.
  EXPECT_EQ(0, Buffer_Get(b)->inUse);
}

// The sounds play from the buffer's own memory, so moving it would leave them with a stale
// pointer. Each sound counts once, even two over the same buffer, and resizing works again only
// when both are freed.
TEST_F(AudioBufferTest, ALiveBufferSoundHoldsItsBuffer) {
  const int32_t b = Buffer_Create(100, BUFFER_GROW, 1);
  IBuffer* buffer = Buffer_Get(b);
  std::vector<uint8_t> bytes(100, 7);
  buffer->WriteRaw(bytes.data(), 1, 100);
  const int32_t one = Audio_CreateBufferSound(b, kU8, 8000, 0, 0, kMono);
  const int32_t two = Audio_CreateBufferSound(b, kU8, 8000, 50, 0, kMono);
  EXPECT_EQ(2, buffer->inUse);
  const uint8_t* data = buffer->data;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(buffer->Resize(400));
  EXPECT_EQ(0, buffer->WriteRaw(bytes.data(), 1, 100));  // a write past the end would grow it
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("it's in use by 2 others"));
  EXPECT_EQ(data, buffer->data);
  EXPECT_EQ(1, Audio_FreeBufferSound(one));
  EXPECT_EQ(1, Audio_FreeBufferSound(two));
  EXPECT_EQ(0, buffer->inUse);
  EXPECT_TRUE(buffer->Resize(400));
}

// Each buffer lasts 480 frames, so frames 100, 580 and 1060 lie 100 frames into the first, second
// and third, and 1500 lies past the end at 1440. The mix is interleaved stereo, hence the factor 2
// in the indexes.
TEST_F(AudioBufferTest, ThreeQueuedBuffersComeBackInOrder) {
  const int32_t q = Audio_CreatePlayQueue(kS16, 48000, kMono);
  ASSERT_EQ(kAudioQueueBase, q);
  const int32_t buffers[3] = {Level(480, 8000), Level(480, 16000), Level(480, 24000)};
  int32_t voiceId = 0;
  for (int32_t b : buffers) {
    voiceId = Audio_QueueSound(q, b, 0, 0);
    ASSERT_GT(voiceId, kAudioVoiceBase);
  }
  EXPECT_EQ(1, Buffer_Get(buffers[2])->inUse);
  EXPECT_EQ(voiceId, Audio_PlaySimpleSound(q, 0, 1) - 1);  // the play gives the voice its next id
  // The three levels follow each other in the mix.
  const std::vector<float> mix = Block(1600);
  const float a = mix[2 * 100], b = mix[2 * 580], c = mix[2 * 1060];
  // Without this, a silent mix would pass the two ratio checks below, since 2 * 0 and 3 * 0 are
  // also 0.
  EXPECT_GT(a, 0);
  EXPECT_NEAR(2 * a, b, 1e-3);
  EXPECT_NEAR(3 * a, c, 1e-3);
  EXPECT_EQ(0, mix[2 * 1500]);
  Audio_Tick();
  ASSERT_EQ(3u, g_events.size());
  for (size_t i = 0; i < 3; ++i) ExpectQueueEvent(g_events[i], q, buffers[i], 0);
  for (int32_t b : buffers) EXPECT_EQ(0, Buffer_Get(b)->inUse);
  EXPECT_FALSE(AnyBufferSound());
  // Ran dry: one more buffer and a new play start it again.
  ASSERT_GT(Audio_QueueSound(q, buffers[0], 0, 0), kAudioVoiceBase);
  EXPECT_GT(Audio_PlaySimpleSound(q, 0, 1), kAudioVoiceBase);
  // The last frame of the block: a play that lands inside the block (when the
  // last mix ended a moment before it) begins there, after its first frames.
  EXPECT_NEAR(a, Block(100)[2 * 99], 1e-3);
}

TEST_F(AudioBufferTest, FreeingAQueueHandsBackItsBuffers) {
  const int32_t q = Audio_CreatePlayQueue(kU8, 22050, kStereo);
  const int32_t b1 = Bytes(400, 200), b2 = Bytes(400, 100);
  ASSERT_GT(Audio_QueueSound(q, b1, 0, 0), kAudioVoiceBase);
  ASSERT_GT(Audio_QueueSound(q, b2, 0, 0), kAudioVoiceBase);
  // The queue was not played, so no mixing or tick is needed: both buffers come back during this
  // call, in the order they were queued.
  EXPECT_EQ(1, Audio_FreePlayQueue(q));
  ASSERT_EQ(2u, g_events.size());
  ExpectQueueEvent(g_events[0], q, b1, 1);
  ExpectQueueEvent(g_events[1], q, b2, 1);
  EXPECT_EQ(0, Buffer_Get(b1)->inUse);
  EXPECT_EQ(0, Audio_FreePlayQueue(q));
  EXPECT_EQ(-1, Audio_QueueSound(q, b1, 0, 0));
}

// The buffer sound audio_queue_sound makes is the queue's until the queue
// hands it back: the game cannot free it under the mixer, which goes on
// playing its samples.
TEST_F(AudioBufferTest, AQueuedSoundIsNotFreedUnderTheQueue) {
  const int32_t q = Audio_CreatePlayQueue(kS16, 48000, kMono);
  const int32_t b = Level(480, 8000);
  ASSERT_GT(Audio_QueueSound(q, b, 0, 0), kAudioVoiceBase);
  const int32_t queued = kAudioBufferSoundBase;  // the first buffer sound
  ASSERT_NE(nullptr, Audio_GetSound(queued));
  EXPECT_EQ(0, Audio_FreeBufferSound(queued));
  ASSERT_NE(nullptr, Audio_GetSound(queued));
  EXPECT_EQ(1, Buffer_Get(b)->inUse);
  ASSERT_GT(Audio_PlaySimpleSound(q, 0, 1), kAudioVoiceBase);
  EXPECT_GT(Block(200)[2 * 100], 0);
  // The first block used 200 of the 480 frames; 400 more run past the end, so the buffer finishes
  // by itself and the event carries shutdown 0.
  Block(400);
  Audio_Tick();
  ASSERT_EQ(1u, g_events.size());
  ExpectQueueEvent(g_events[0], q, b, 0);
  EXPECT_FALSE(AnyBufferSound());
  EXPECT_EQ(0, Buffer_Get(b)->inUse);
}

TEST_F(AudioBufferTest, StoppingAQueueReportsShutdown) {
  const int32_t q = Audio_CreatePlayQueue(kS16, 48000, kMono);
  // 4800 frames against the 100 rendered below, so the event can only come from the stop and not
  // from the buffer running out.
  const int32_t b = Level(4800, 1000);
  ASSERT_GT(Audio_QueueSound(q, b, 0, 0), kAudioVoiceBase);
  const int32_t voice = Audio_PlaySimpleSound(q, 0, 1);
  EXPECT_EQ(-1, Audio_PlaySimpleSound(q, 0, 1));  // already playing
  Block(100);
  EXPECT_TRUE(Audio_IsPlaying(voice));
  Audio_StopSound(voice);
  for (int frame = 0; frame < 3; ++frame) Audio_Tick();  // a fading stop ends two frames later
  ASSERT_EQ(1u, g_events.size());
  ExpectQueueEvent(g_events[0], q, b, 1);
  EXPECT_FALSE(Audio_IsPlaying(voice));
  EXPECT_EQ(0, Buffer_Get(b)->inUse);
}

TEST_F(AudioBufferTest, QueueRefusals) {
  struct Case {
    int32_t type, channels;
    const char* message;
  } cases[] = {
      {kS16, -1, "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
      {kS16, 3, "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
      {2, kMono, "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, Audio_CreatePlayQueue(c.type, 8000, c.channels));
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find(c.message)) << said;
  }
  EXPECT_TRUE(g_Audio.queues.empty());
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Audio_QueueSound(kAudioQueueBase + 3, 0, 0, 0));
  const int32_t q = Audio_CreatePlayQueue(kS16, 8000, kMono);
  // Buffer 55 does not exist, so making the buffer sound fails first and the queue's message names
  // the resulting id -1, not 55.
  EXPECT_EQ(-1, Audio_QueueSound(q, 55, 0, 0));
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, said.find("audio_queue_buffer_sound : Invalid queue id: 200003\n"));
  EXPECT_NE(std::string::npos, said.find("create queue 200000\n"));
  EXPECT_NE(std::string::npos, said.find("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"));
  g_Audio.noAudio = true;
  EXPECT_EQ(-1, Audio_QueueSound(q, 0, 0, 0));
  g_Audio.noAudio = false;
}

}  // namespace
