// A current context on a device record without a thread, so tests drive the
// mixer block by block: MixDeviceBuffer renders into memory they read back,
// AdvanceSources moves the sources on.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Sound/Audio_FrameTime.h"
#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "Sound/ZQOpenAL/ALu.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

class ContextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.format = AL_FORMAT_STEREO_FLOAT32;  // read the mix back unconverted
    BuildPanningTable(&device_);
    context_ = alcCreateContext(&device_, nullptr);
    alcMakeContextCurrent(context_);
    ZQOpenAL_SetLastMixTime(0);
    Audio_SetFrameTime(0);
    alGetError();
  }
  void TearDown() override {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
  }

  ALuint NewSource() {
    ALuint id = 0;
    alGenSources(1, &id);
    return id;
  }
  ALuint NewBuffer() {
    ALuint id = 0;
    alGenBuffers(1, &id);
    return id;
  }
  ALsource* Source(ALuint id) {
    for (ALsource* s = context_->sourceHead; s != nullptr; s = s->next)
      if (static_cast<ALuint>(s->id) == id) return s;
    return nullptr;
  }

  // One block of interleaved stereo floats, then the advance past it.
  std::vector<float> Block(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
    MixDeviceBuffer(&device_, out.data(), frames);
    AdvanceSources(&device_, frames);
    return out;
  }

  ALCdevice_struct device_;
  ALCcontext* context_ = nullptr;
};
