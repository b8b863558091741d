// Golden scenes: blocks rendered into memory and compared sample by sample with
// values worked out by hand or by a plain reference of the resampling rule.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

constexpr float kHalfPower = 0.70710678f;  // cos(pi/4): straight ahead on stereo

// Most scenes play a constant signal. Resampling between equal values changes nothing, so an
// output sample is simply the value times the gains under test, and pan, distance and gain can be
// read straight from the block.
class MixerTest : public ContextFixture {
 protected:
  // A mono float buffer holding one value, on a new source, played.
  ALuint PlayConstant(float value, int frames, int frequency = 48000) {
    constant_.assign(static_cast<size_t>(frames), value);
    ALuint buffer = NewBuffer();
    // The size is in bytes: one mono float frame takes 4, so 1000 frames pass 4000.
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, constant_.data(), frames * 4, frequency);
    ALuint id = NewSource();
    alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
    // The source starts before the caller sets position, gain or limits. That works because the
    // mixer picks those up at the next block, and the first block after a play has no gain ramp
    // that would blur the expected values.
    alSourcePlay(id);
    return id;
  }
  std::vector<float> constant_;
};

TEST_F(MixerTest, PanningByPosition) {
  // The expected gains lie on a quarter circle. A source 45 degrees to the right has a pan angle
  // of 3*pi/8, which gives 0.383 on the left and 0.924 on the right; their squares add up to 1.
  const struct {
    float x, y, z;
    float left, right;
  } cases[] = {
      {0, 0, -1, kHalfPower, kHalfPower},       // straight ahead
      {1, 0, 0, 0.0f, 1.0f},                    // right
      {-1, 0, 0, 1.0f, 0.0f},                   // left
      {0, 0, 0, kHalfPower, kHalfPower},        // at the listener: c / sqrt(2)
      {0, 0, 1, kHalfPower, kHalfPower},        // straight behind
      {3, 0, -3, std::cos(3.14159265f * 3 / 8), std::sin(3.14159265f * 3 / 8)},  // 45 degrees right, far
  };
  for (const auto& c : cases) {
    ALuint id = PlayConstant(0.5f, 1000);
    // Model 0 leaves the attenuation at 1 whatever the distance, so the far source at (3, 0, -3)
    // shows its pan alone.
    alSourcei(id, ZQAL_SOURCE_DISTANCE_MODEL, 0);
    alSource3f(id, AL_POSITION, c.x, c.y, c.z);
    std::vector<float> out = Block(64);
    for (int t = 0; t < 64; ++t) {
      ASSERT_NEAR(0.5f * c.left, out[t * 2], 1e-5) << c.x << "," << c.z << " frame " << t;
      ASSERT_NEAR(0.5f * c.right, out[t * 2 + 1], 1e-5) << c.x << "," << c.z << " frame " << t;
    }
    // A source left playing would add its samples to the block of the next case.
    alSourceStop(id);
  }
}

TEST_F(MixerTest, EveryDistanceModel) {
  // Worked values: inverse with reference 2, rolloff 0.5 and distance 6 gives 2 / (2 + 0.5 * 4) =
  // 0.5. Linear from 1 to 10 at distance 4 gives 1 - 3/9. Exponent with rolloff 2 gives 4 to the
  // power -2 = 1/16. Linear with reference equal to maximum has no span to divide by and expects
  // 1, as do model 0 and an unknown model number.
  const struct {
    ALint model;
    float reference, maximum, rolloff, distance;
    float attenuation;
  } cases[] = {
      {AL_INVERSE_DISTANCE_CLAMPED, 1, 1000, 1, 4, 0.25f},
      {AL_INVERSE_DISTANCE_CLAMPED, 2, 1, 1, 4, 1.0f},  // reference beyond the maximum: none
      {AL_INVERSE_DISTANCE_CLAMPED, 1, 2, 1, 4, 0.5f},  // clamped at the maximum
      {AL_INVERSE_DISTANCE, 1, 2, 1, 4, 0.25f},
      {AL_INVERSE_DISTANCE, 2, 100, 0.5f, 6, 2.0f / 4.0f},
      {AL_LINEAR_DISTANCE, 1, 10, 1, 4, 1.0f - 3.0f / 9.0f},
      {AL_LINEAR_DISTANCE_CLAMPED, 1, 10, 1, 4, 1.0f - 3.0f / 9.0f},
      {AL_LINEAR_DISTANCE_CLAMPED, 5, 10, 1, 4, 1.0f},  // nearer than the reference
      {AL_LINEAR_DISTANCE, 4, 4, 1, 8, 1.0f},
      {AL_EXPONENT_DISTANCE, 1, 10, 1, 4, 0.25f},
      {AL_EXPONENT_DISTANCE, 1, 10, 2, 4, 1.0f / 16.0f},
      {AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 1, 4, 0.5f},
      {0, 1, 10, 1, 4, 1.0f},
      {0x1234, 1, 10, 1, 4, 1.0f},
  };
  for (const auto& c : cases) {
    ALuint id = PlayConstant(0.5f, 1000);
    alSourcei(id, ZQAL_SOURCE_DISTANCE_MODEL, c.model);
    alSourcef(id, AL_REFERENCE_DISTANCE, c.reference);
    alSourcef(id, AL_MAX_DISTANCE, c.maximum);
    alSourcef(id, AL_ROLLOFF_FACTOR, c.rolloff);
    alSource3f(id, AL_POSITION, 0, 0, -c.distance);
    std::vector<float> out = Block(32);
    // Straight ahead at or beyond the reference distance: panned by the table alone.
    float expected = 0.5f * kHalfPower * c.attenuation;
    // Inside the reference distance the pan blends towards an even 1/sqrt(2) on both sides.
    // Distance 4 with reference 5 takes 0.8 from the table and 0.2 from the even part; straight
    // ahead both are 0.7071, so the sum is still 0.5 * 0.7071 = 0.3536.
    if (c.distance < c.reference) expected = 0.5f * c.attenuation * (kHalfPower * c.distance / c.reference +
                                                                      (1 - c.distance / c.reference) / std::sqrt(2.0f));
    for (int t = 0; t < 32; ++t) ASSERT_NEAR(expected, out[t * 2], 1e-5) << std::hex << c.model << " " << c.reference;
    // AL_GAIN reads back the source's own gain after the mix, without the distance attenuation
    // that was just applied to the samples.
    float gain = 0;
    alGetSourcef(id, AL_GAIN, &gain);
    EXPECT_EQ(1.0f, gain);
    alSourceStop(id);
  }
}

TEST_F(MixerTest, GainChangesRampAcrossTheNextBlock) {
  // One second of sound outlasts the three blocks of 800 frames, so silence at the end can come
  // only from the gain and not from the buffer running out.
  ALuint id = PlayConstant(0.5f, 48000);
  alSourcef(id, AL_GAIN, 0.5f);
  float reported = 0;
  alGetSourcef(id, AL_GAIN, &reported);
  EXPECT_EQ(1.0f, reported);  // not mixed yet
  std::vector<float> first = Block(800);
  alGetSourcef(id, AL_GAIN, &reported);
  EXPECT_EQ(0.5f, reported);
  for (int t = 0; t < 800; ++t) ASSERT_NEAR(0.25f * kHalfPower, first[t * 2], 1e-6) << t;  // no ramp after play

  alSourcef(id, AL_GAIN, 0.0f);
  std::vector<float> fade = Block(800);
  // The ramp starts at the old gain and moves by 1/800 of the difference per frame. Frame 0 still
  // has the full 0.3536, frame 799 has 0.00044, and the target of 0 is reached only with the first
  // frame of the following block.
  const float g0 = 0.5f * kHalfPower, delta = -g0 / 800;
  for (int t = 0; t < 800; ++t) {
    ASSERT_NEAR(0.5f * (g0 + t * delta), fade[t * 2], 1e-6) << t;
    ASSERT_NEAR(0.5f * (g0 + t * delta), fade[t * 2 + 1], 1e-6) << t;
  }
  std::vector<float> silent = Block(800);
  // Exact equality is intended: once the ramp is over, no rounding remainder of it may stay
  // audible.
  for (float v : silent) ASSERT_EQ(0.0f, v);
}

TEST_F(MixerTest, ListenerGainAndGainLimits) {
  ALuint id = PlayConstant(0.5f, 1000);
  // A direct source skips the pan, so both outputs carry the plain product of sample and gain.
  alSourcei(id, ZQAL_SOURCE_DIRECT, 1);
  alSourcef(id, AL_GAIN, 4.0f);
  alSourcef(id, AL_MAX_GAIN, 0.8f);
  // The limit applies to the source gain before the listener gain: 4.0 is cut to 0.8 and then
  // halved to 0.4. Limiting after the listener gain would give 0.8 instead.
  alListenerf(AL_GAIN, 0.5f);
  std::vector<float> out = Block(16);
  for (float v : out) ASSERT_NEAR(0.5f * 0.8f * 0.5f, v, 1e-6);
  alSourcef(id, AL_GAIN, 0.0f);
  alSourcef(id, AL_MIN_GAIN, 0.6f);
  alListenerf(AL_GAIN, 1.0f);
  // Playing again drops the gain history. Without it this block would ramp from the earlier 0.4 to
  // 0.6 rather than hold 0.6 from its first frame.
  alSourcePlay(id);
  out = Block(16);
  for (float v : out) ASSERT_NEAR(0.5f * 0.6f, v, 1e-6);
}

// The resampling rule, plainly: linear interpolation between the frame at the
// position and the next one, the next of the last frame being the loop start
// (looping, except on a block's first frame) or the frame itself.
struct Reference {
  std::vector<std::vector<float>> channels;  // frames per channel, as floats
  bool looping = false;
  // The read position is pos + frac / 16384, with frac kept in 0..16383. Both carry over between
  // calls of Block, so successive calls continue the same sound.
  uint64_t pos = 0;
  uint32_t frac = 0;
  bool ended = false;

  std::vector<std::vector<float>> Block(int frames, uint32_t step) {
    const uint64_t n = channels[0].size();
    std::vector<std::vector<float>> out(channels.size(), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    // Once a sound that does not loop has ended, the remaining frames keep the zeros the output
    // was filled with.
    for (int j = 0; j < frames && !ended; ++j) {
      for (size_t c = 0; c < channels.size(); ++c) {
        const std::vector<float>& s = channels[c];
        // With 1500 frames, pos 1499 and frac 8192, a looping sound gives the midpoint of s[1499]
        // and s[0]; on the block's first frame it gives s[1499] unchanged.
        double next = pos + 1 < n ? s[pos + 1] : (looping && j != 0 ? s[0] : s[pos]);
        double f = frac / 16384.0;
        out[c][static_cast<size_t>(j)] = static_cast<float>(next * f + s[pos] * (1 - f));
      }
      // The sum is made in 64 bits so that a large step cannot overflow it. With step 20622 from
      // frac 0, pos moves by 1 and frac becomes 4238; the next frame reaches 24860, which moves
      // pos by 1 again and leaves 8476.
      uint64_t acc = frac + static_cast<uint64_t>(step);
      pos += acc >> 14;
      frac = static_cast<uint32_t>(acc & 16383);
      if (pos >= n) {
        // The remainder keeps the overshoot of a fast step: from 1499 a move of 5 frames reaches
        // 1504 and continues at 4. Resetting to 0 would shift the rest of the loop.
        if (looping) pos %= n;
        else ended = true;
      }
    }
    return out;
  }
};

// Source frames per output frame, in 1/16384 units; 24000 Hz at pitch 1 gives 8192. The product is
// made in float and truncated, so reordering the factors can change the last unit, an error that
// then builds up frame by frame.
uint32_t StepOf(int frequency, float pitch) {
  return static_cast<uint32_t>(static_cast<float>(frequency) * 1.0f * pitch / 48000.0f * 16384.0f);
}

TEST_F(MixerTest, EveryResamplerAtPitchOneAnd137) {
  const struct {
    ALenum format;
    int channels, bytes;
  } formats[] = {
      {AL_FORMAT_MONO8, 1, 1},         {AL_FORMAT_MONO16, 1, 2},        {AL_FORMAT_MONO_FLOAT32, 1, 4},
      {AL_FORMAT_STEREO8, 2, 1},       {AL_FORMAT_STEREO16, 2, 2},      {AL_FORMAT_STEREO_FLOAT32, 2, 4},
  };
  // Four blocks make 3200 output frames over a buffer of 1500. Both one-shot runs end inside the
  // second block, the two slow loops wrap once, and pitch 5.3 wraps eleven times.
  const struct {
    float pitch;
    int frequency;
    bool looping;
  } runs[] = {{1.0f, 48000, false}, {1.37f, 44100, false}, {1.37f, 22050, true}, {0.61f, 48000, true},
              {5.3f, 48000, true}};
  const int frames = 1500;
  for (const auto& f : formats) {
    for (const auto& run : runs) {
      // A deterministic, busy signal in the buffer's own sample type.
      std::vector<uint8_t> bytes(static_cast<size_t>(frames) * f.channels * f.bytes);
      Reference reference;
      reference.looping = run.looping;
      reference.channels.assign(static_cast<size_t>(f.channels), std::vector<float>(frames));
      uint32_t seed = 12345;
      for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < f.channels; ++c) {
          // Unsigned arithmetic wraps by definition, so the sequence is the same on any machine.
          // The 8-bit and 16-bit samples take the top bits, as the low bits of such a generator
          // repeat after short periods.
          seed = seed * 1103515245u + 12345u;
          size_t at = static_cast<size_t>(t * f.channels + c);
          float value;
          if (f.bytes == 1) {
            uint8_t u = static_cast<uint8_t>(seed >> 24);
            bytes[at] = u;
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1 and 255 becomes
            // 0.9921875.
            value = (u - 128) / 128.0f;
          } else if (f.bytes == 2) {
            int16_t s = static_cast<int16_t>(seed >> 16);
            // The copy avoids writing an int16_t through a pointer into a byte array, which would
            // break the aliasing rules.
            std::memcpy(&bytes[at * 2], &s, 2);
            value = s / 32768.0f;
          } else {
            value = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
            std::memcpy(&bytes[at * 4], &value, 4);
          }
          reference.channels[static_cast<size_t>(c)][static_cast<size_t>(t)] = value;
        }
      }
      ALuint buffer = NewBuffer();
      alBufferData(buffer, f.format, bytes.data(), static_cast<ALsizei>(bytes.size()), run.frequency);
      ALuint id = NewSource();
      alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(id, ZQAL_SOURCE_DIRECT, 1);
      alSourcei(id, AL_LOOPING, run.looping ? 1 : 0);
      alSourcef(id, AL_PITCH, run.pitch);
      alSourcePlay(id);
      const uint32_t step = StepOf(run.frequency, run.pitch);
      // The source and the reference advance in step, one call each per block. Their block sizes
      // must stay equal, because the rule for a block's first frame depends on where the blocks
      // begin.
      for (int block = 0; block < 4; ++block) {
        std::vector<float> out = Block(800);
        std::vector<std::vector<float>> expected = reference.Block(800, step);
        for (int t = 0; t < 800; ++t) {
          for (int c = 0; c < 2; ++c) {
            // A mono buffer is expected unchanged on both outputs, a stereo one channel for
            // channel.
            float want = expected[static_cast<size_t>(f.channels == 1 ? 0 : c)][static_cast<size_t>(t)];
            ASSERT_NEAR(want, out[static_cast<size_t>(t * 2 + c)], 2e-6)
                << std::hex << f.format << std::dec << " pitch " << run.pitch << " block " << block << " frame "
                << t << " channel " << c;
          }
        }
      }
      ALint state = 0;
      alGetSourcei(id, AL_SOURCE_STATE, &state);
      EXPECT_EQ(reference.ended ? AL_STOPPED : AL_PLAYING, state);
      // Positions are compared only while the sound plays; a source that has ended has its offset
      // back at 0, while the reference stays past the end.
      if (!reference.ended) {
        EXPECT_EQ(reference.pos, Source(id)->offset);
      }
      alSourceStop(id);
    }
  }
}

TEST_F(MixerTest, HalfRateBufferAdvancesHalfAFramePerFrame) {
  std::vector<int16_t> samples(4000, 1000);
  ALuint buffer = NewBuffer();
  alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), 8000, 24000);
  ALuint id = NewSource();
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(id);
  Block(800);
  // 24000 / 48000 * 16384 = 8192, half a frame. Over 800 output frames that adds up to exactly 400
  // source frames with no fraction left.
  EXPECT_EQ(8192u, SourceStep(Source(id)->currentBuffer, Source(id), &device_));
  EXPECT_EQ(400u, Source(id)->offset);
  EXPECT_EQ(0u, Source(id)->fraction);
}

TEST_F(MixerTest, ShortBufferEndsItsSource) {
  ALuint id = PlayConstant(0.5f, 100);
  alSourcei(id, ZQAL_SOURCE_DIRECT, 1);
  std::vector<float> out = Block(800);
  // At pitch 1 the fraction stays 0 and a direct source has gain 1, so the samples arrive
  // unchanged and can be compared exactly.
  for (int t = 0; t < 800; ++t) ASSERT_EQ(t < 100 ? 0.5f : 0.0f, out[t * 2]) << t;
  ALint state = 0, current = 0;
  alGetSourcei(id, AL_SOURCE_STATE, &state);
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(AL_STOPPED, state);
  EXPECT_NE(0, current);  // a buffer set with AL_BUFFER stays
  EXPECT_EQ(0u, Source(id)->offset);
  EXPECT_EQ(0, Source(id)->processedCount);
}

TEST_F(MixerTest, QueuedBuffersPlayInOrderAndComeBackProcessed) {
  std::vector<float> first(500, 0.25f), second(500, -0.5f);
  ALuint buffers[2];
  alGenBuffers(2, buffers);
  alBufferData(buffers[0], AL_FORMAT_MONO_FLOAT32, first.data(), 2000, 48000);
  alBufferData(buffers[1], AL_FORMAT_MONO_FLOAT32, second.data(), 2000, 48000);
  ALuint id = NewSource();
  alSourcei(id, ZQAL_SOURCE_DIRECT, 1);
  alSourceQueueBuffers(id, 2, buffers);
  alSourcePlay(id);
  std::vector<float> out = Block(800);
  // The second buffer must start at frame 500 with no gap inside the block. It has then played 300
  // of its 500 frames, which leaves 200 for the next block.
  for (int t = 0; t < 800; ++t) ASSERT_EQ(t < 500 ? 0.25f : -0.5f, out[t * 2]) << t;
  ALint processed = 0, current = 0;
  alGetSourcei(id, AL_BUFFERS_PROCESSED, &processed);
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(1, processed);
  EXPECT_EQ(static_cast<ALint>(buffers[1]), current);
  EXPECT_EQ(300u, Source(id)->offset);
  ALuint back = 0;
  // Taking the first buffer back here makes the later processed count of 1 stand for the second
  // buffer alone.
  alSourceUnqueueBuffers(id, 1, &back);
  EXPECT_EQ(buffers[0], back);

  out = Block(800);
  for (int t = 0; t < 800; ++t) ASSERT_EQ(t < 200 ? -0.5f : 0.0f, out[t * 2]) << t;
  ALint state = 0;
  alGetSourcei(id, AL_SOURCE_STATE, &state);
  alGetSourcei(id, AL_BUFFERS_PROCESSED, &processed);
  alGetSourcei(id, AL_BUFFER, &current);
  EXPECT_EQ(AL_STOPPED, state);
  EXPECT_EQ(1, processed);
  // A queue that has run out leaves no current buffer, unlike a buffer set with AL_BUFFER, which
  // stays on the stopped source.
  EXPECT_EQ(0, current);
}

TEST_F(MixerTest, StartDelayPlacesSourcesInsideTheBlockAtTheOutputRate) {
  ZQOpenAL_SetLastMixTime(1000000);
  Audio_SetFrameTime(1000000 + 10000);  // 10 ms after the last block ended
  ALuint full = PlayConstant(0.5f, 48000, 48000);
  std::vector<float> half(24000, 0.25f);
  ALuint buffer = NewBuffer();
  alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, half.data(), 24000 * 4, 24000);
  // Its buffer runs at 24000 Hz, yet it must start at the same output frame as the other source:
  // 10 ms are 480 frames at the output rate, not 240.
  ALuint slow = NewSource();
  alSourcei(slow, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(slow);
  alSourcei(full, ZQAL_SOURCE_DIRECT, 1);
  alSourcei(slow, ZQAL_SOURCE_DIRECT, 1);

  std::vector<float> out(1600);
  // Mixing and advancing are called separately so that framesThisPass can be read between them. Of
  // the 800 frames 480 pass in silence and 320 are mixed, where the two sources add up to 0.5 +
  // 0.25 = 0.75.
  MixDeviceBuffer(&device_, out.data(), 800);
  for (int t = 0; t < 800; ++t) ASSERT_EQ(t < 480 ? 0.0f : 0.75f, out[t * 2]) << t;
  EXPECT_EQ(320, Source(full)->framesThisPass);
  EXPECT_EQ(320, Source(slow)->framesThisPass);
  AdvanceSources(&device_, 800);
  EXPECT_EQ(320u, Source(full)->offset);
  // The 320 output frames use only 160 source frames at half the rate.
  EXPECT_EQ(160u, Source(slow)->offset);
  EXPECT_GT(ZQOpenAL_LastMixTime(), 0);
}

TEST_F(MixerTest, SixteenBitOutputClampsAndTruncates) {
  // The device format decides the sample type MixDeviceBuffer writes, so the output below has to
  // be an int16_t array.
  device_.format = AL_FORMAT_STEREO16;
  const float values[] = {1.2f, -1.5f, 0.5f, -0.00001f, 0.99999f, -0.25f, 0.0000305f};
  // Samples are scaled by 32768, cut towards zero and limited: 1.2 would be 39321 and becomes
  // 32767, 0.99999 gives 32767.67 and becomes 32767, and 0.0000305 gives 0.9994 and becomes 0
  // where rounding would give 1.
  const int16_t expected[] = {32767, -32768, 16384, 0, 32767, -8192, 0};
  std::vector<float> data(std::begin(values), std::end(values));
  ALuint buffer = NewBuffer();
  alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, data.data(), static_cast<ALsizei>(data.size() * 4), 48000);
  ALuint id = NewSource();
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcei(id, ZQAL_SOURCE_DIRECT, 1);
  alSourcePlay(id);
  std::vector<int16_t> out(16, 7);
  MixDeviceBuffer(&device_, out.data(), 8);
  for (size_t t = 0; t < 7; ++t) {
    EXPECT_EQ(expected[t], out[t * 2]) << values[t];
    EXPECT_EQ(expected[t], out[t * 2 + 1]) << values[t];
  }
  // The buffer holds 7 frames, so this is the first frame after its end. The array was filled with
  // 7, so a 0 here shows that the mixer wrote silence rather than leaving the frame untouched.
  EXPECT_EQ(0, out[14]);
}

TEST_F(MixerTest, MaskedAndPausedSourcesAreNotHeard) {
  ALuint id = PlayConstant(0.5f, 1000);
  ZQOpenAL_SetSourceMask(id, 2);  // no bit shared with the device
  std::vector<float> out = Block(32);
  for (float v : out) ASSERT_EQ(0.0f, v);
  EXPECT_EQ(32u, Source(id)->offset);  // advancing does not look at the mask
  // The mask shares a bit with the device again, so the silence of the next block is due to the
  // pause alone. Unlike a masked source, a paused one also keeps its offset.
  ZQOpenAL_SetSourceMask(id, 3);
  alSourcePause(id);
  out = Block(32);
  for (float v : out) ASSERT_EQ(0.0f, v);
  EXPECT_EQ(32u, Source(id)->offset);
}

TEST_F(MixerTest, LoopOverABufferWithoutDataEnds) {
  ALuint buffer = NewBuffer();
  ALuint id = NewSource();
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  // With a length of 0 there is no position to wrap to, so the looping source has to stop instead
  // of starting over.
  alSourcei(id, AL_LOOPING, 1);
  alSourcePlay(id);
  testing::internal::CaptureStdout();
  std::vector<float> out = Block(800);
  EXPECT_EQ("no mixing function for 0 source channels 0 source bytes\n", testing::internal::GetCapturedStdout());
  ALint state = 0;
  alGetSourcei(id, AL_SOURCE_STATE, &state);
  EXPECT_EQ(AL_STOPPED, state);
  for (float v : out) ASSERT_EQ(0.0f, v);
}

TEST_F(MixerTest, DoubleSamplesHaveNoMixingFunctionButAdvance) {
  std::vector<double> samples(2000, 0.5);
  ALuint buffer = NewBuffer();
  alBufferData(buffer, AL_FORMAT_MONO_DOUBLE, samples.data(), 16000, 48000);
  ALuint id = NewSource();
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(id);
  testing::internal::CaptureStdout();
  Block(800);
  Block(800);
  EXPECT_EQ(
      "no mixing function for 1 source channels 8 source bytes\n"
      "no mixing function for 1 source channels 8 source bytes\n",
      testing::internal::GetCapturedStdout());
  // The position moves on by 800 per block even though nothing is mixed, so a sound in this format
  // still comes to its end.
  EXPECT_EQ(1600u, Source(id)->offset);
}

TEST_F(MixerTest, NoCurrentContextLeavesTheBlockAlone) {
  PlayConstant(0.5f, 1000);
  alcMakeContextCurrent(nullptr);
  // The fill value reveals any write: without a current context the block is neither mixed into
  // nor cleared to silence.
  std::vector<float> out(64, 3.0f);
  MixDeviceBuffer(&device_, out.data(), 32);
  AdvanceSources(&device_, 32);
  for (float v : out) ASSERT_EQ(3.0f, v);
  alcMakeContextCurrent(context_);
  // The only source in the context has not moved, so AdvanceSources did nothing either.
  EXPECT_EQ(0u, context_->sourceHead->offset);
}

struct MixCase {
  const char* name;
  float direction[3];
  float velocity[3];
  float inner, outer, outerGain;
  float gain;   // expected on each output, before the half-power pan
  float pitch;  // expected doppler factor
};

TEST_F(MixerTest, ConeAndDoppler) {
  // The source sits 10 units straight ahead; the listener looks at it.
  const MixCase cases[] = {
      {"no cone", {0, 0, 0}, {0, 0, 0}, 360, 360, 0, 1.0f, 1.0f},
      {"facing the listener", {0, 0, 1}, {0, 0, 0}, 90, 180, 0.2f, 1.0f, 1.0f},
      {"facing away", {0, 0, -1}, {0, 0, 0}, 90, 180, 0.2f, 0.2f, 1.0f},
      {"half way out", {1, 0, -1}, {0, 0, 0}, 90, 180, 0.2f, 0.6f, 1.0f},
      {"past the outer angle", {0, 0, -1}, {0, 0, 0}, 10, 20, 0.3f, 0.3f, 1.0f},
      {"approaching", {0, 0, 0}, {0, 0, 34.33f}, 360, 360, 0, 1.0f, 343.3f / (343.3f - 34.33f)},
      {"receding", {0, 0, 0}, {0, 0, -34.33f}, 360, 360, 0, 1.0f, 343.3f / (343.3f + 34.33f)},
      {"faster than sound", {0, 0, 0}, {0, 0, 1000}, 360, 360, 0, 1.0f, 343.3f},
  };
  ALuint id = NewSource();
  ALsource* source = Source(id);
  alSource3f(id, AL_POSITION, 0, 0, -10);
  alSourcei(id, ZQAL_SOURCE_DISTANCE_MODEL, 0);
  for (const MixCase& c : cases) {
    alSource3f(id, AL_DIRECTION, c.direction[0], c.direction[1], c.direction[2]);
    alSource3f(id, AL_VELOCITY, c.velocity[0], c.velocity[1], c.velocity[2]);
    alSourcef(id, AL_CONE_INNER_ANGLE, c.inner);
    alSourcef(id, AL_CONE_OUTER_ANGLE, c.outer);
    alSourcef(id, AL_CONE_OUTER_GAIN, c.outerGain);
    float gains[9];
    float pitch = 0;
    ComputeSourceMix(source, context_, &device_, 1.0f, gains, &pitch);
    EXPECT_NEAR(c.gain * kHalfPower, gains[0], 1e-5) << c.name;
    EXPECT_NEAR(c.gain * kHalfPower, gains[1], 1e-5) << c.name;
    EXPECT_EQ(0.0f, gains[2]) << c.name;
    // The tolerance grows with the factor, since the expected values run from about 0.9 to 343.
    EXPECT_NEAR(c.pitch, pitch, 1e-3 * c.pitch) << c.name;
  }
  // A direct source: the same gain everywhere, no doppler.
  alSourcei(id, ZQAL_SOURCE_DIRECT, 1);
  float gains[9];
  float pitch = 0;
  ComputeSourceMix(source, context_, &device_, 0.5f, gains, &pitch);
  EXPECT_EQ(0.5f, gains[0]);
  EXPECT_EQ(0.5f, gains[1]);
  EXPECT_EQ(1.0f, pitch);
}

TEST(PanningTable, StereoQuarterCircles) {
  ALCdevice_struct device;
  BuildPanningTable(&device);
  EXPECT_EQ(2, device.outputChannels);
  EXPECT_EQ(kFrontLeft, device.speakerMap[0]);
  EXPECT_EQ(kFrontRight, device.speakerMap[1]);
  const struct {
    int index;
    float left, right;
  } cases[] = {{0, kHalfPower, kHalfPower}, {128, 0, 1}, {256, kHalfPower, kHalfPower}, {384, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(c.left, device.panningTable[c.index][kFrontLeft], 1e-6) << c.index;
    EXPECT_NEAR(c.right, device.panningTable[c.index][kFrontRight], 1e-6) << c.index;
    EXPECT_EQ(0.0f, device.panningTable[c.index][kFrontCentre]);
  }
  for (int k = 0; k < 512; ++k) {
    float l = device.panningTable[k][kFrontLeft], r = device.panningTable[k][kFrontRight];
    ASSERT_NEAR(1.0f, l * l + r * r, 1e-5) << k;  // constant power all round
  }
}

}  // namespace
