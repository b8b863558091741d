// Recording: the capture device list, recorders and their refusals, and the
// frame step handing waiting samples over in a new binary buffer (event 73).
// The recorder's device is the mixer's own capture device; its ring is fed
// here as the capture thread feeds it from a system microphone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Async.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ALCdevice_openal.h"
#include "Sound/ZQOpenAL/ContextFixture.h"
#include "Sound/ZQOpenAL/RingBuffer.h"

namespace {

// One posted event, kept as plain copies (the map as JSON text, the buffer as 16-bit samples), so
// a test can check it after the buffer is freed.
struct Event {
  int32_t event;
  std::string json;
  std::vector<int16_t> samples;
};
std::vector<Event> g_events;
// Installed as the poster in SetUp, and reached here through Audio_Tick. It takes over the buffer
// it is given: the samples are copied out first, then the buffer is freed. An id that finds no
// buffer still records the event, with no samples.
void RecordEvent(int32_t map, int32_t event, int32_t buffer) {
  char* text = Json_EncodeMap(map);
  Event e{event, text != nullptr ? text : "", {}};
  MemFree(text);
  if (IBuffer* b = Buffer_Get(buffer); b != nullptr) {
    // `used` counts bytes and a sample takes two, so 3202 bytes give 1601 samples.
    e.samples.resize(static_cast<size_t>(b->used / 2));
    memcpy(e.samples.data(), b->data, e.samples.size() * 2);
    Buffer_Free(buffer);
  }
  g_events.push_back(e);
}

// Reads the number that follows a key in the encoded text. The 4 added to the key's length skips
// its two quotes, the colon and the space: for "index" the number starts 9 characters on. A
// missing key fails the test and gives -999; a value that is not a number makes std::stod throw.
double Field(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  EXPECT_NE(std::string::npos, at) << key << " in " << json;
  return at == std::string::npos ? -999 : std::stod(json.substr(at + key.size() + 4));
}

class AudioRecordTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    Audio_Init(nullptr);
    Audio_SetBufferPoster(RecordEvent);
    // The written \0 and the literal's own terminator make two zeros in a row, which end an OpenAL
    // device list; this one holds a single name.
    ZQOpenAL_SetProgramCaptureDevices("desk microphone\0");
    g_events.clear();
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    Audio_Shutdown();
    testing::internal::GetCapturedStdout();
    // The device list and the poster outlive the fixture object, so both are cleared for the next
    // test.
    ZQOpenAL_SetProgramCaptureDevices(nullptr);
    Audio_SetBufferPoster(nullptr);
    Buffer_FreeAll();
    g_Audio.enabled = false;
    ContextFixture::TearDown();
  }
  // Puts `count` samples counting up from `first` into the recorder's ring.
  static void Feed(int32_t recorder, int32_t count, int16_t first) {
    // The cast gives null when the recorder has no device or one of another class. The assertion
    // then leaves only Feed; the calling test runs on with a failure recorded.
    auto* device = dynamic_cast<ALCdevice_capture_openal*>(Audio_GetRecorderDevice(recorder));
    ASSERT_NE(nullptr, device);
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(first + i);
    // The ring takes a length in bytes, hence two per sample.
    RingBuffer_Write(device->ring, samples.data(), samples.size() * 2);
  }
};

TEST_F(AudioRecordTest, DevicesAndRefusals) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Audio_StartRecording(0));  // the list is empty until counted
  EXPECT_EQ(1, Audio_CountRecorders());
  const int32_t info = Audio_GetRecorderInfo(0);
  // With one device counted, indexes 1 and 2 are refused with different messages, so both are
  // tried.
  EXPECT_EQ(-1, Audio_GetRecorderInfo(1));
  EXPECT_EQ(-1, Audio_GetRecorderInfo(2));
  EXPECT_EQ(-1, Audio_StartRecording(-1));
  const int32_t r = Audio_StartRecording(0);
  EXPECT_EQ(-1, Audio_StartRecording(0));
  EXPECT_EQ(-1, Audio_StopRecording(1));
  const std::string said = testing::internal::GetCapturedStdout();
  // Each refusal is searched for on its own, so neither their order nor other output matters.
  for (const char* line : {"audio_start_recording: device 0 not available\n",
                           "audio_get_recorder_info: device 1 no longer attached\n",
                           "audio_get_recorder_info: device 2 not available\n",
                           "audio_start_recording: device -1 out of range\n",
                           "audio_start_recording: device 0 already recording\n",
                           "audio_stop_recording : recorder 1 is not currently recording\n"})
    EXPECT_NE(std::string::npos, said.find(line)) << line;
  char* text = Json_EncodeMap(info);
  const std::string json = text;
  MemFree(text);
  EXPECT_NE(std::string::npos, json.find("\"name\": \"desk microphone\""));
  EXPECT_EQ(0, Field(json, "index"));
  EXPECT_EQ(4, Field(json, "data_format"));
  EXPECT_EQ(16000, Field(json, "sample_rate"));
  EXPECT_EQ(0, Field(json, "channels"));
  EXPECT_EQ(0, r);
  EXPECT_EQ(0, Audio_StopRecording(r));
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Audio_StopRecording(r));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, Audio_StartRecording(0));  // the emptied slot is reused
  // A microphone the system cannot open gives no device at all, so a
  // recorder of it is refused rather than silent.
  EXPECT_EQ(nullptr, alcCaptureOpenDevice("no such microphone", 16000, AL_FORMAT_MONO16, 32000));
}

TEST_F(AudioRecordTest, WaitingSamplesArriveInABuffer) {
  // Counting fills the device list; without it, starting device 0 would be refused.
  Audio_CountRecorders();
  const int32_t r = Audio_StartRecording(0);
  ASSERT_EQ(0, r);
  // At 16000 Hz a tenth of a second is 1600 samples, so 1500 stay just below it.
  Feed(r, 1500, 0);
  Audio_Tick();
  EXPECT_TRUE(g_events.empty());  // under a tenth of a second waits
  // Brings the total to 1601, and counting on from 1500 keeps one unbroken ramp, so a lost or
  // reordered sample shows in the comparison below.
  Feed(r, 101, 1500);
  Audio_Tick();
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(73, g_events[0].event);
  // 1601 samples of two bytes each.
  EXPECT_EQ(3202, Field(g_events[0].json, "data_len"));
  EXPECT_EQ(0, Field(g_events[0].json, "channel_index"));
  ASSERT_EQ(1601u, g_events[0].samples.size());
  for (size_t i = 0; i < 1601; ++i) ASSERT_EQ(static_cast<int16_t>(i), g_events[0].samples[i]) << i;
  Audio_Tick();
  EXPECT_EQ(1u, g_events.size());  // the samples were taken
}

TEST_F(AudioRecordTest, SystemStatusIsPostedAsAFinishedRequest) {
  g_Audio.noAudio = true;  // whatever the switches say
  Audio_PostSystemStatus();
  // Put back before the first assertion that can leave the test early.
  g_Audio.noAudio = false;
  RequestContext* posted = Request_ListHead();
  ASSERT_NE(nullptr, posted);
  EXPECT_EQ(REQUEST_FINISHED, posted->state);
  int32_t map = -1;
  // The test completes the request itself: the callback fills in the map id and returns the event
  // number. The map is then the test's to destroy, and the request stays listed until
  // Request_FreeAll.
  EXPECT_EQ(75, posted->complete(posted, nullptr, &map));
  char* text = Json_EncodeMap(map);
  const std::string json = text;
  MemFree(text);
  DSMap_Destroy(map);
  EXPECT_NE(std::string::npos, json.find("\"event_type\": \"audio_system_status\""));
  EXPECT_NE(std::string::npos, json.find("\"status\": \"available\""));
  Request_FreeAll();
}

}  // namespace
