// The interface's records, defaults, setters, queries, queues and errors.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

#include "Platform/MemoryManager.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

using InterfaceTest = ContextFixture;

// A context starts with distance model 0, while a new source brings its own model,
// AL_INVERSE_DISTANCE_CLAMPED, as the next test shows.
TEST_F(InterfaceTest, NewContextHasTheListenerDefaults) {
  EXPECT_EQ(0, context_->distanceModel);
  EXPECT_EQ(1.0f, context_->listenerGain);
  // The direction fields are plain float arrays, so they are copied into vectors: EXPECT_EQ then
  // compares the three elements and not two pointers.
  EXPECT_EQ((std::vector<float>{0, 0, -1}), std::vector<float>(context_->listenerAt, context_->listenerAt + 3));
  EXPECT_EQ((std::vector<float>{0, 1, 0}), std::vector<float>(context_->listenerUp, context_->listenerUp + 3));
  EXPECT_EQ(1.0f, context_->dopplerFactor);
  EXPECT_EQ(1.0f, context_->dopplerVelocity);
  EXPECT_FLOAT_EQ(343.3f, context_->speedOfSound);
  EXPECT_EQ(1, context_->playMask);
  EXPECT_EQ(&device_, alcGetContextsDevice(context_));
  EXPECT_EQ(context_, alcGetCurrentContext());
}

// The expected value is compared exactly, so a default has to come back bit for bit and not merely
// close.
struct FloatQuery {
  ALenum parameter;
  float expected;
};

TEST_F(InterfaceTest, NewSourceReportsItsDefaults) {
  ALuint id = NewSource();
  const FloatQuery floats[] = {
      {AL_GAIN, 1.0f},          {AL_PITCH, 1.0f},         {AL_CONE_INNER_ANGLE, 360.0f},
      {AL_CONE_OUTER_ANGLE, 360.0f}, {AL_CONE_OUTER_GAIN, 0.0f}, {AL_MIN_GAIN, 0.0f},
      {AL_MAX_GAIN, 1.0f},      {AL_REFERENCE_DISTANCE, 1.0f}, {AL_MAX_DISTANCE, FLT_MAX},
      {AL_ROLLOFF_FACTOR, 1.0f}, {ZQAL_SOURCE_DOPPLER_FACTOR, 1.0f}, {AL_SEC_OFFSET, 0.0f},
  };
  for (const FloatQuery& q : floats) {
    // No row expects -1, so a query that writes nothing fails here and cannot pass on a leftover
    // value.
    float value = -1;
    alGetSourcef(id, q.parameter, &value);
    EXPECT_EQ(q.expected, value) << std::hex << q.parameter;
  }
  // AL_MAX_DISTANCE is asked for again as an integer: FLT_MAX does not fit an ALint, so the query
  // has to saturate at INT32_MAX. A plain cast would be undefined.
  const std::pair<ALenum, ALint> ints[] = {
      {AL_SOURCE_STATE, AL_INITIAL}, {AL_SOURCE_TYPE, AL_UNDETERMINED},
      {ZQAL_SOURCE_DISTANCE_MODEL, AL_INVERSE_DISTANCE_CLAMPED}, {AL_MAX_DISTANCE, INT32_MAX},
      {AL_BUFFER, 0}, {AL_LOOPING, 0}, {AL_SOURCE_RELATIVE, 0}, {AL_BUFFERS_QUEUED, 0},
      {AL_CONE_INNER_ANGLE, 360},
  };
  for (auto [parameter, expected] : ints) {
    ALint value = -1;
    alGetSourcei(id, parameter, &value);
    EXPECT_EQ(expected, value) << std::hex << parameter;
  }
  // An error stays pending until it is read, so this single check covers the queries of both
  // loops.
  EXPECT_EQ(AL_NO_ERROR, alGetError());
}

// The literal ids hold because the fixture makes a new context for the test and numbering starts
// at 1. Deleting a source retires its name but keeps its record, and the next alGenSources hands
// that record out again before it counts on.
TEST_F(InterfaceTest, SourceIdsCountUpAndDeletedSourcesComeBackUnchanged) {
  std::vector<ALuint> ids(6);
  alGenSources(6, ids.data());
  EXPECT_EQ((std::vector<ALuint>{1, 2, 3, 4, 5, 6}), ids);
  // Gain 0.25 and the paused state both differ from a new source's defaults, so the checks below
  // can tell a reused record from a reset one. Pausing takes effect although the source was not
  // played before.
  alSourcef(5, AL_GAIN, 0.25f);
  alSourcePause(5);
  alDeleteSources(1, &ids[4]);
  ALint state = 0;
  alGetSourcei(5, AL_SOURCE_STATE, &state);
  EXPECT_EQ(AL_INVALID_NAME, alGetError());
  EXPECT_EQ(5u, NewSource());
  // With 5 taken again nothing is left to reuse, so the count goes on after 6.
  EXPECT_EQ(7u, NewSource());
  alGetSourcei(5, AL_SOURCE_STATE, &state);
  EXPECT_EQ(AL_PAUSED, state);
  EXPECT_EQ(0.25f, Source(5)->gain);
  // The recycled source went to the tail of the list.
  EXPECT_EQ(Source(5), Source(6)->next);
}

// One call of alSourcef and its outcome. The stored value is what the getter reports, which can
// differ from the value set: pitch 0 reads back as 0.001.
struct SetterCase {
  ALenum parameter;
  float value;
  ALenum error;
  float stored;  // read back through alGetSourcef, when no error
};

TEST_F(InterfaceTest, FloatSettersAcceptTheirRangesOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rows with AL_INVALID_VALUE expect the default back, since a refused value must leave the
  // source as it was. NaN is worth its row because every ordered comparison with it is false, so a
  // test for "below 0 or above 1" alone would let it in.
  const SetterCase cases[] = {
      {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},      {AL_PITCH, -1.0f, AL_INVALID_VALUE, 1.0f},
      {AL_PITCH, 2.5f, AL_NO_ERROR, 2.5f},        {AL_GAIN, 4.0f, AL_NO_ERROR, 1.0f /* last mixed */},
      {AL_GAIN, -0.1f, AL_INVALID_VALUE, 1.0f},   {AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE, 1.0f},
      {AL_MAX_GAIN, 0.5f, AL_NO_ERROR, 0.5f},     {AL_MIN_GAIN, nan, AL_INVALID_VALUE, 0.0f},
      {AL_CONE_INNER_ANGLE, 361, AL_INVALID_VALUE, 360}, {AL_CONE_OUTER_ANGLE, 90, AL_NO_ERROR, 90},
      {AL_CONE_OUTER_GAIN, 1.01f, AL_INVALID_VALUE, 0}, {AL_REFERENCE_DISTANCE, 3, AL_NO_ERROR, 3},
      {AL_ROLLOFF_FACTOR, -2, AL_INVALID_VALUE, 1}, {AL_MAX_DISTANCE, 50, AL_NO_ERROR, 50},
      {ZQAL_SOURCE_DOPPLER_FACTOR, 2, AL_INVALID_VALUE, 1}, {ZQAL_SOURCE_DOPPLER_FACTOR, 0.5f, AL_NO_ERROR, 0.5f},
      {AL_BYTE_OFFSET, 10, AL_NO_ERROR, 0},       {AL_LOOPING, 1, AL_INVALID_ENUM, 0},
      {AL_SOURCE_STATE, 1, AL_INVALID_ENUM, 0},
  };
  for (const SetterCase& c : cases) {
    // A new source for each row keeps an accepted value from one row out of the defaults the next
    // row expects.
    ALuint id = NewSource();
    alSourcef(id, c.parameter, c.value);
    EXPECT_EQ(c.error, alGetError()) << std::hex << c.parameter << " " << c.value;
    // The getter refuses AL_LOOPING as a float too, so reading it back would only leave another
    // error pending.
    if (c.error == AL_INVALID_ENUM) continue;
    float value = -1;
    alGetSourcef(id, c.parameter, &value);
    EXPECT_EQ(c.stored, value) << std::hex << c.parameter << " " << c.value;
  }
  // The value is out of range as well, so the missing source has to be noticed before the value is
  // checked. The getters differ: they report AL_INVALID_NAME for the same id.
  alSourcef(999, AL_GAIN, -5.0f);  // no such source: nothing at all
  EXPECT_EQ(AL_NO_ERROR, alGetError());
}

TEST_F(InterfaceTest, IntegerSettersAndTheirErrors) {
  ALuint id = NewSource();
  // The rows share one source and their order matters: the refused 2 and -1 follow an accepted 1,
  // so the checks after the loop also show that a refused value leaves the earlier one in place.
  const struct {
    ALenum parameter;
    ALint value;
    ALenum error;
  } cases[] = {
      {AL_LOOPING, 1, AL_NO_ERROR},          {AL_LOOPING, 2, AL_INVALID_VALUE},
      {AL_SOURCE_RELATIVE, 1, AL_NO_ERROR},   {AL_SOURCE_RELATIVE, -1, AL_INVALID_VALUE},
      {ZQAL_SOURCE_DISTANCE_MODEL, 12345, AL_NO_ERROR}, {ZQAL_SOURCE_DIRECT, 7, AL_NO_ERROR},
      {AL_GAIN, 1, AL_INVALID_ENUM},
  };
  for (const auto& c : cases) {
    alSourcei(id, c.parameter, c.value);
    EXPECT_EQ(c.error, alGetError()) << std::hex << c.parameter << " " << c.value;
  }
  EXPECT_TRUE(Source(id)->looping);
  EXPECT_TRUE(Source(id)->relative);
  EXPECT_TRUE(Source(id)->direct);
  // The source's own distance model is stored unchecked, unlike the value given to
  // alDistanceModel.
  EXPECT_EQ(12345, Source(id)->distanceModel);
  float value = 0;
  alGetSourcef(id, AL_LOOPING, &value);
  EXPECT_EQ(AL_INVALID_ENUM, alGetError());
  alGetSourcef(id, AL_GAIN, nullptr);
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  alGetSourcef(999, AL_GAIN, &value);
  EXPECT_EQ(AL_INVALID_NAME, alGetError());
  // No error is read between these two calls, so a failure of the first would be hidden by the
  // second. The position check below is what shows that it worked.
  alSource3f(id, AL_POSITION, 1, 2, 3);
  alSource3f(id, AL_GAIN, 1, 2, 3);
  EXPECT_EQ(AL_INVALID_ENUM, alGetError());
  EXPECT_EQ(3.0f, Source(id)->position[2]);
}

TEST_F(InterfaceTest, OffsetsReportOnlyWhilePlaying) {
  // Three seconds of mono, 132300 samples, so both offsets set below lie inside the buffer.
  // Nothing here mixes or advances the source, so its offset changes only through the calls made.
  std::vector<int16_t> samples(44100 * 3);
  ALuint buffer = NewBuffer();
  alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 44100);
  ALuint id = NewSource();
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(id);
  alSourcef(id, AL_SEC_OFFSET, 1.9f);
  // The exact product is about 83789.999. In single precision it would round up to 83790, so this
  // also requires the multiplication to be done in a wider type.
  EXPECT_EQ(83789u, Source(id)->offset);  // 1.9f is a little under 1.9: truncated
  ALint whole = 0;
  float seconds = 0;
  alGetSourcei(id, AL_SEC_OFFSET, &whole);
  alGetSourcef(id, AL_SEC_OFFSET, &seconds);
  EXPECT_EQ(1, whole);
  // The seconds are worked out from the whole sample: 83789 / 44100 is about 1.89998, one
  // truncated sample below what was set, hence the tolerance.
  EXPECT_NEAR(1.9f, seconds, 1e-4);
  alSourcef(id, AL_SAMPLE_OFFSET, 1000.7f);
  alGetSourcei(id, AL_SAMPLE_OFFSET, &whole);
  EXPECT_EQ(1000, whole);
  alSourcePause(id);
  alSourcePlay(id);  // play after pause keeps the place
  EXPECT_EQ(1000u, Source(id)->offset);
  alSourceStop(id);
  alGetSourcei(id, AL_SEC_OFFSET, &whole);
  alGetSourcef(id, AL_SEC_OFFSET, &seconds);
  EXPECT_EQ(0, whole);
  EXPECT_EQ(0.0f, seconds);
  alSourcePlay(id);  // from stopped: back to the start
  EXPECT_EQ(0u, Source(id)->offset);
}

TEST_F(InterfaceTest, BufferCannotChangeOnAPlayingSource) {
  int16_t samples[8] = {};
  ALuint buffer = NewBuffer();
  alBufferData(buffer, AL_FORMAT_MONO16, samples, sizeof samples, 22050);
  ALuint id = NewSource();
  // Playing without a buffer is enough to lock the buffer. With no mixer running, the source stays
  // in that state until it is stopped.
  alSourcePlay(id);
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  alSourceStop(id);
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  EXPECT_EQ(AL_NO_ERROR, alGetError());
  ALint current = 0;
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(static_cast<ALint>(buffer), current);
  // Buffer 0 detaches the current one.
  alSourcei(id, AL_BUFFER, 0);
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(0, current);
}

TEST_F(InterfaceTest, StopCountsEveryQueuedBufferAsProcessed) {
  std::vector<ALuint> buffers(3);
  alGenBuffers(3, buffers.data());
  ALuint id = NewSource();
  // The 0 and the unknown name 77 are passed over and the names after them still queued, so five
  // entries give a count of 3.
  ALuint withSkips[5] = {buffers[0], 0, buffers[1], 77, buffers[2]};
  alSourceQueueBuffers(id, 5, withSkips);
  ALint queued = 0, processed = 0, current = 0;
  alGetSourcei(id, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(3, queued);
  EXPECT_EQ(static_cast<ALint>(buffers[0]), current);
  // No block is mixed between play and stop, so the processed count of 3 comes from the stop
  // alone.
  alSourcePlay(id);
  alSourceStop(id);
  alGetSourcei(id, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(3, processed);
  std::vector<ALuint> out(4, 0);
  // Asking for more than the processed count is refused as a whole: the queue keeps its three
  // buffers and none is handed out.
  alSourceUnqueueBuffers(id, 4, out.data());
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  EXPECT_EQ(3, Source(id)->queuedCount);
  alSourceUnqueueBuffers(id, 3, out.data());
  EXPECT_EQ(AL_NO_ERROR, alGetError());
  // Buffers come back in the order they were queued, and the fourth slot keeps its 0.
  EXPECT_EQ((std::vector<ALuint>{buffers[0], buffers[1], buffers[2], 0}), out);
  alGetSourcei(id, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(0, queued);
  EXPECT_EQ(0, current);
}

TEST_F(InterfaceTest, BufferDataChecksSizeAndFormat) {
  ALuint buffer = NewBuffer();
  int16_t samples[8] = {};
  // The rows run in order on one buffer, so a refused row can expect the data of the row before
  // it. Sizes must be positive and a whole number of frames: 6 bytes fail for 4-byte stereo 16-bit
  // frames, 12 for 16-byte stereo double frames. No size exceeds the 16 bytes of samples.
  const struct {
    ALenum format;
    ALsizei size;
    ALenum error;
    ALint bits, channels;
  } cases[] = {
      {AL_FORMAT_STEREO16, 6, AL_INVALID_VALUE, 0, 0},
      {0x1204, 4, AL_INVALID_ENUM, 0, 0},
      {AL_FORMAT_MONO16, 0, AL_INVALID_VALUE, 0, 0},
      {AL_FORMAT_MONO8, 3, AL_NO_ERROR, 8, 1},
      {AL_FORMAT_STEREO8, 4, AL_NO_ERROR, 8, 2},
      {AL_FORMAT_MONO_FLOAT32, 8, AL_NO_ERROR, 32, 1},
      {AL_FORMAT_STEREO_FLOAT32, 16, AL_NO_ERROR, 32, 2},
      {AL_FORMAT_MONO_DOUBLE, 16, AL_NO_ERROR, 64, 1},
      {AL_FORMAT_STEREO_DOUBLE, 12, AL_INVALID_VALUE, 64, 1},  // keeps the last good data
      {AL_FORMAT_STEREO_DOUBLE, 16, AL_NO_ERROR, 64, 2},
  };
  ALuint fresh = NewBuffer();
  ALint bits = -1;
  alGetBufferi(fresh, AL_BITS, &bits);
  EXPECT_EQ(0, bits);
  for (const auto& c : cases) {
    alBufferData(buffer, c.format, samples, c.size, 8000);
    EXPECT_EQ(c.error, alGetError()) << std::hex << c.format << " " << c.size;
    // Zero bits marks the rows refused before the buffer held any data, which have nothing to read
    // back.
    if (c.bits == 0) continue;
    ALint channels = -1;
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    EXPECT_EQ(c.bits, bits) << std::hex << c.format;
    EXPECT_EQ(c.channels, channels) << std::hex << c.format;
  }
  ALint value = 0;
  alGetBufferi(buffer, AL_SIZE, &value);
  EXPECT_EQ(16, value);
  alGetBufferi(buffer, AL_FREQUENCY, &value);
  EXPECT_EQ(8000, value);
  alGetBufferi(buffer, AL_PITCH, &value);
  EXPECT_EQ(AL_INVALID_ENUM, alGetError());
  alGetBufferi(0, AL_SIZE, &value);
  EXPECT_EQ(AL_INVALID_NAME, alGetError());
  alGetBufferi(buffer, AL_SIZE, nullptr);
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  EXPECT_TRUE(alIsBuffer(buffer));
  EXPECT_FALSE(alIsBuffer(0));
  alDeleteBuffers(1, &buffer);
  EXPECT_FALSE(alIsBuffer(buffer));
}

TEST_F(InterfaceTest, OwnedBufferDataIsFreedWithTheBuffer) {
  ALuint buffer = NewBuffer();
  void* data = MemoryManager_Alloc(64, __FILE__, __LINE__, true);
  alBufferData(buffer, AL_FORMAT_MONO16, data, 64, 8000);
  // From here the buffer owns the block, so the test must not free it: alDeleteBuffers releases
  // the very pointer given to alBufferData.
  ZQOpenAL_MarkBufferOwned(buffer);
  ZQOpenAL_SetBufferLabel(buffer, "jump");
  EXPECT_EQ("jump", context_->bufferHead->label);
  // A label given at every play takes nothing of the memory manager's: the
  // copies made per play were never given back.
  const int32_t blocks = MemoryManager_BlockCount();
  for (int i = 0; i < 1000; ++i) ZQOpenAL_SetBufferLabel(buffer, "a sound's rather long file name.wav");
  EXPECT_EQ(blocks, MemoryManager_BlockCount());
  EXPECT_EQ("a sound's rather long file name.wav", context_->bufferHead->label);
  EXPECT_TRUE(MemoryManager_IsAllocated(data));
  alDeleteBuffers(1, &buffer);
  EXPECT_FALSE(MemoryManager_IsAllocated(data));
}

TEST_F(InterfaceTest, ListenerAndDistanceModelValidateTheirValues) {
  alDistanceModel(0xD007);
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  // Zero is a valid model, not an error.
  alDistanceModel(0);
  EXPECT_EQ(AL_NO_ERROR, alGetError());
  alDistanceModel(AL_LINEAR_DISTANCE);
  EXPECT_EQ(AL_LINEAR_DISTANCE, context_->distanceModel);
  alListenerf(AL_GAIN, -1.0f);
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  alListenerf(AL_POSITION, 1.0f);
  EXPECT_EQ(AL_INVALID_ENUM, alGetError());
  alListenerf(AL_GAIN, 0.5f);
  EXPECT_EQ(0.5f, context_->listenerGain);
  alListener3f(AL_VELOCITY, 1, 2, 3);
  EXPECT_EQ(2.0f, context_->listenerVelocity[1]);
  alListener3f(AL_ORIENTATION, 1, 2, 3);
  EXPECT_EQ(AL_INVALID_ENUM, alGetError());
  // Orientation is six floats, the at vector and then the up vector, which is why the three-float
  // setter above refuses it.
  const float orientation[6] = {1, 0, 0, 0, 0, 1};
  alListenerfv(AL_ORIENTATION, orientation);
  EXPECT_EQ(1.0f, context_->listenerAt[0]);
  EXPECT_EQ(1.0f, context_->listenerUp[2]);
  const float gain[1] = {-3};
  alListenerfv(AL_GAIN, gain);
  EXPECT_EQ(AL_INVALID_VALUE, alGetError());
  // A later error overwrites one nobody read.
  alDistanceModel(1);
  alListenerf(AL_PITCH, 1);
  EXPECT_EQ(AL_INVALID_ENUM, alGetError());
  EXPECT_EQ(AL_NO_ERROR, alGetError());
}

TEST_F(InterfaceTest, PlayTakesTheMaskAndTheFrameTime) {
  ALuint id = NewSource();
  // Playing copies the current mask and frame time into the source, so both have to be set before
  // the play call. The mask can still be changed for one source afterwards.
  Audio_SetFrameTime(123456);
  ZQOpenAL_SetPlayMask(6);
  alSourcePlayv(1, &id);
  EXPECT_EQ(6, Source(id)->playMask);
  EXPECT_EQ(123456, Source(id)->playTime);
  EXPECT_TRUE(Source(id)->justStarted);
  ZQOpenAL_SetSourceMask(id, 8);
  EXPECT_EQ(8, Source(id)->playMask);
}

TEST_F(InterfaceTest, DeviceQueriesOfTheContextDevice) {
  EXPECT_STREQ("ZQOpenAL Device", alcGetString(&device_, ALC_DEVICE_SPECIFIER));
  EXPECT_EQ(nullptr, alcGetString(nullptr, ALC_DEVICE_SPECIFIER));
  EXPECT_EQ(nullptr, alcGetString(&device_, 0x1234));
  ALCint samples = -1;
  alcGetIntegerv(&device_, ALC_CAPTURE_SAMPLES, 1, &samples);
  EXPECT_EQ(0, samples);
  // Reset so that the check at the end shows an unsupported query leaves the caller's value alone.
  // Such queries print a line, with the parameter in decimal (0x1000 is 4096), and set no device
  // error.
  samples = -1;
  testing::internal::CaptureStdout();
  alcGetIntegerv(&device_, 0x1000, 1, &samples);
  alcGetString(&device_, ALC_CAPTURE_DEVICE_SPECIFIER);
  EXPECT_EQ(
      "ZQOpenAl alcGetIntegerv currently does not support parameter 4096\n"
      "ZQOpenAl alcGetString currently does not support getting the name of a device\n",
      testing::internal::GetCapturedStdout());
  EXPECT_EQ(-1, samples);
  EXPECT_EQ(0, alcGetError(&device_));
}

TEST_F(InterfaceTest, NoCurrentContextMeansNoSources) {
  alcMakeContextCurrent(nullptr);
  // Without a context the output must stay untouched, so it starts at a value that a new context
  // would not hand out first.
  ALuint id = 42;
  alGenSources(1, &id);
  EXPECT_EQ(42u, id);
  alcMakeContextCurrent(context_);
}

}  // namespace
