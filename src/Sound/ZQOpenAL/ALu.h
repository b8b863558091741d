// The software mixer: turns the playing sources of the current context into
// blocks of output samples for a device. A device thread renders a block with
// MixDeviceBuffer and then moves every playing source past it with
// AdvanceSources; positions change only there, so the resamplers read them
// without changing them.
//
// Positions are whole frames plus a 14-bit fraction (1/16384 frame); a source
// steps by buffer rate x doppler pitch x pitch / device rate in those units.
// Gains ramp linearly across a block from the last block's gains to the new
// ones, except on the first block after play, which starts at the new gains.
#pragma once

#include <cstdint>

#include "Sound/ZQOpenAL/ALCdevice.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"

constexpr int32_t kMixFractionBits = 14;
constexpr uint32_t kMixFractionOne = 1u << kMixFractionBits;
constexpr uint32_t kMixFractionMask = kMixFractionOne - 1;

// Channel identifiers: the columns of the panning table.
enum MixChannel : int32_t {
  kFrontLeft = 0,
  kFrontRight = 1,
  kFrontCentre = 2,
  kLowFrequency = 3,
  kBackLeft = 4,
  kBackRight = 5,
  kBackCentre = 6,
  kSideLeft = 7,
  kSideRight = 8,
};

int32_t FormatChannels(int32_t format);
int32_t FormatSampleBytes(int32_t format);

// Speaker layout and the 512-direction panning table of a device.
void BuildPanningTable(ALCdevice_struct* device);

// Gains of the 9 output positions and the doppler pitch factor of a source.
void ComputeSourceMix(const ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device,
                      float gain, float gains[9], float* pitchFactor);

// The resampling step of a source on its buffer (1/16384 frame per output frame).
uint32_t SourceStep(const ALbuffer* buffer, const ALsource* source, const ALCdevice_struct* device);

// Writes up to frames resampled frames of the source into the planar
// destination (one array per buffer channel); returns the frames produced.
using ResampleFunction = int32_t (*)(float* const* destination, int32_t frames, const ALbuffer* buffer,
                                     const ALsource* source, const ALCdevice_struct* device);
// Null when no resampler takes the channel count and sample size.
ResampleFunction Mixer_FindResampler(int32_t channels, int32_t sampleBytes);

// Adds frames resampled frames into the planar output from output frame
// position on, ramping from the stored gains to the new ones over rampLength
// frames (0: no ramp).
void AccumulateSource(int32_t sourceChannels, const float* const* resampled, int32_t outputChannels,
                      float* const* output, int32_t position, const float* storedGains, const float* newGains,
                      int32_t rampLength, int32_t frames);

void MixDeviceBuffer(ALCdevice_struct* device, void* out, int32_t frames);
void AdvanceSources(ALCdevice_struct* device, int32_t frames);

// The clock reading when the last block was finished; 0 before the first.
int64_t ZQOpenAL_LastMixTime();
void ZQOpenAL_SetLastMixTime(int64_t microseconds);
