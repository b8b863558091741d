// The RIFF WAVE loader: walks the chunks, reads "fmt " and hands the "data"
// chunk's samples to a new mixer buffer in place.
#include "Sound/Sound_Wave.h"

#include <cstring>

#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

uint32_t U32(const uint8_t* at) {
  uint32_t v;
  memcpy(&v, at, 4);
  return v;
}
uint16_t U16(const uint8_t* at) {
  uint16_t v;
  memcpy(&v, at, 2);
  return v;
}

}  // namespace

uint32_t WAV_LoadBuffer(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return 0;
  bool haveFormat = false;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  uint32_t at = 12;
  while (size - at >= 8) {
    const uint8_t* chunk = data + at;
    const uint32_t length = U32(chunk + 4);
    const uint32_t left = size - at - 8;  // the bytes after this chunk's header
    if (length > left) return 0;
    const uint8_t* body = chunk + 8;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || U16(body) != 1) return 0;
      channels = U16(body + 2);
      rate = U32(body + 4);
      bits = U16(body + 14);
      haveFormat = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return 0;
      ALenum format = 0;
      if (bits == 8 && channels == 1) format = AL_FORMAT_MONO8;
      else if (bits == 16 && channels == 1) format = AL_FORMAT_MONO16;
      else if (bits == 8 && channels == 2) format = AL_FORMAT_STEREO8;
      else if (bits == 16 && channels == 2) format = AL_FORMAT_STEREO16;
      else return 0;
      ALuint buffer = 0;
      alGenBuffers(1, &buffer);
      if (alGetError() != AL_NO_ERROR) return 0;
      alBufferData(buffer, format, body, static_cast<ALsizei>(length), static_cast<ALsizei>(rate));
      if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return 0;
      }
      return buffer;
    }
    const uint32_t step = length + (length & 1u);
    if (step > left) break;  // a pad byte past the end: no more chunks
    at += 8 + step;
  }
  return 0;
}
