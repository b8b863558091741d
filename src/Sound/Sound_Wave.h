// The RIFF WAVE loader shared by the audio engine and the legacy sound layer.
#pragma once

#include <cstdint>

// A mixer buffer over the PCM samples of RIFF WAVE data (8- or 16-bit, mono or
// stereo), or 0 when the data is not such a file or a chunk runs past its end.
// The buffer reads the samples in place: the data must outlive it.
uint32_t WAV_LoadBuffer(const uint8_t* data, uint32_t size);
