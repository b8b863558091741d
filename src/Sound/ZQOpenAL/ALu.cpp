// The software mixer (see ALu.h). The mix and resample buffers are planar (one
// run of frames per channel) so that every inner loop is a straight pass over
// float arrays; the output conversion interleaves. Per-sample decisions (end of
// buffer, loop, pitch 1) are taken outside the inner loops: a resampler finds
// how many frames it can produce before the next sample would leave the buffer,
// runs a tight loop over them, and handles the one frame at the edge on its own.
// No allocation happens once the scratch buffers have reached the block size.
#include "Sound/ZQOpenAL/ALu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Base/Console.h"
#include "Platform/MemoryManager.h"
#include "Support/Clock.h"

namespace {

std::atomic<int64_t> g_lastMixTime{0};

// Scratch buffers, touched only under the context lock; they only grow.
float* g_mixBuffer = nullptr;
size_t g_mixCapacity = 0;
float* g_resampleBuffer = nullptr;
size_t g_resampleCapacity = 0;

void Grow(float** buffer, size_t* capacity, size_t floats, const char* file, int line) {
  if (*capacity >= floats) return;
  *buffer = static_cast<float*>(MemoryManager_Realloc(*buffer, floats * sizeof(float), file, line));
  *capacity = floats;
}

constexpr float kPi = 3.14159265358979323846f;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalise(float* v) {
  float length = std::sqrt(Dot(v, v));
  if (length > 0.0f) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Components in the listener's basis (right, up, back).
void ToListener(const float* w, const float* right, const float* up, const float* at, float* out) {
  float x = Dot(w, right), y = Dot(w, up), z = -Dot(w, at);
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

float InverseAttenuation(float r, float ref, float rolloff) {
  if (ref <= 0.0f) return 1.0f;
  float f = ref + rolloff * (r - ref);
  return f > 0.0f ? ref / f : 1.0f;
}

float LinearAttenuation(float r, float ref, float max, float rolloff) {
  if (ref == max) return 1.0f;
  return 1.0f - rolloff * (std::min(r, max) - ref) / (max - ref);
}

float ExponentAttenuation(float r, float ref, float rolloff) {
  if (ref <= 0.0f || r <= 0.0f) return 1.0f;
  return static_cast<float>(std::pow(static_cast<double>(r) / ref, -static_cast<double>(rolloff)));
}

float Attenuation(int32_t model, float r, float ref, float max, float rolloff) {
  float clamped = std::min(std::max(r, ref), max);
  switch (model) {
    case AL_INVERSE_DISTANCE: return InverseAttenuation(r, ref, rolloff);
    case AL_INVERSE_DISTANCE_CLAMPED:
      return ref > 0.0f && ref <= max ? InverseAttenuation(clamped, ref, rolloff) : 1.0f;
    case AL_LINEAR_DISTANCE: return LinearAttenuation(r, ref, max, rolloff);
    case AL_LINEAR_DISTANCE_CLAMPED: return ref <= max ? LinearAttenuation(clamped, ref, max, rolloff) : 1.0f;
    case AL_EXPONENT_DISTANCE: return ExponentAttenuation(r, ref, rolloff);
    case AL_EXPONENT_DISTANCE_CLAMPED: return ref <= max ? ExponentAttenuation(clamped, ref, rolloff) : 1.0f;
    default: return 1.0f;
  }
}

// ---- Resamplers ------------------------------------------------------------------

inline float ToFloat(uint8_t u) { return (static_cast<float>(u) - 128.0f) * (1.0f / 128.0f); }
inline float ToFloat(int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }
inline float ToFloat(float f) { return f; }

// Moves pos onto the buffer that holds it: round a loop, or along the queue.
// False when the source has nothing more to play in this block (end of its
// last buffer, an empty loop, or a queued buffer that cannot follow).
bool Settle(const ALbuffer*& buffer, uint64_t& pos, bool looping, bool queued) {
  while (pos >= buffer->loopEnd) {
    if (looping) {
      if (buffer->loopEnd <= buffer->loopStart) return false;  // a loop with no frames ends the sound
      uint64_t length = buffer->loopEnd - buffer->loopStart;
      pos = buffer->loopStart + (pos - buffer->loopEnd) % length;
      continue;
    }
    const ALbuffer* next = queued ? buffer->queueNext : nullptr;
    if (next == nullptr || next->format != buffer->format || next->data == nullptr) return false;
    pos -= buffer->loopEnd;
    buffer = next;
  }
  return true;
}

// Source frames converted to float, one run per channel, for the resamplers'
// inner loop; grown like the other scratch buffers.
float* g_spanBuffer = nullptr;
size_t g_spanCapacity = 0;

// Interpolates run frames from pairs of float samples (pairs[2i] is frame i,
// pairs[2i + 1] the frame after it): output t reads the pair at
// (frac + t * step) / 16384. With the two samples side by side, one 8-byte
// load fetches both, and four outputs are interpolated at once.
#if defined(__SSE2__)
// The pair read at a position, as one 8-byte value.
inline double LoadPair(const float* pairs, uint32_t position) {
  double both;
  std::memcpy(&both, pairs + 2 * static_cast<size_t>(position >> kMixFractionBits), sizeof both);
  return both;
}
#endif

void LerpPairs(float* __restrict out, int32_t run, const float* __restrict pairs, uint32_t frac, uint32_t step) {
  int32_t t = 0;
  uint32_t position = frac;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(kMixFractionMask));
  const __m128 scale = _mm_set1_ps(1.0f / kMixFractionOne);
  const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(4 * step));
  __m128i positions = _mm_setr_epi32(static_cast<int32_t>(frac), static_cast<int32_t>(frac + step),
                                     static_cast<int32_t>(frac + 2 * step), static_cast<int32_t>(frac + 3 * step));
  for (; t + 4 <= run; t += 4) {
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(positions, mask)), scale);
    const __m128d low = _mm_set_pd(LoadPair(pairs, position + step), LoadPair(pairs, position));
    const __m128d high = _mm_set_pd(LoadPair(pairs, position + 3 * step), LoadPair(pairs, position + 2 * step));
    const __m128 a = _mm_castpd_ps(low), b = _mm_castpd_ps(high);
    const __m128 current = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 next = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out + t, _mm_add_ps(current, _mm_mul_ps(_mm_sub_ps(next, current), f)));
    positions = _mm_add_epi32(positions, advance);
    position += 4 * step;
  }
#endif
  for (; t < run; ++t, position += step) {
    const float* pair = pairs + 2 * static_cast<size_t>(position >> kMixFractionBits);
    const float f = static_cast<float>(position & kMixFractionMask) * (1.0f / kMixFractionOne);
    out[t] = pair[0] + (pair[1] - pair[0]) * f;
  }
}

// Converts frames [0, count) of one channel of interleaved samples into pairs:
// each frame beside the frame after it.
template <typename Sample, int Channels>
void MakePairs(float* __restrict pairs, const Sample* __restrict data, int channel, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    pairs[2 * i] = ToFloat(data[i * Channels + channel]);
    pairs[2 * i + 1] = ToFloat(data[(i + 1) * Channels + channel]);
  }
}

// Converts frames [0, count) of interleaved samples into one float run per channel.
template <typename Sample, int Channels>
void Deinterleave(float* const* planes, const Sample* __restrict data, size_t count) {
  if constexpr (Channels == 1) {
    float* __restrict out = planes[0];
    for (size_t i = 0; i < count; ++i) out[i] = ToFloat(data[i]);
  } else {
    float* __restrict left = planes[0];
    float* __restrict right = planes[1];
    for (size_t i = 0; i < count; ++i) {
      left[i] = ToFloat(data[i * 2]);
      right[i] = ToFloat(data[i * 2 + 1]);
    }
  }
}

// The inner loop: run frames from data (the frame at pos), where the frame
// after every read position is inside the buffer. Returns the frames moved;
// frac is updated. Pitch 1 on a whole frame is a plain conversion; steps up to
// four frames convert the span once into pairs and interpolate floats; larger steps (rare,
// extreme pitch) read the samples directly.
template <typename Sample, int Channels>
uint64_t Lerp(float* const* destination, int32_t at, int32_t run, const Sample* data, uint32_t& frac,
              uint32_t step) {
  if (step == kMixFractionOne && frac == 0) {
    float* planes[2] = {destination[0] + at, destination[Channels - 1] + at};
    Deinterleave<Sample, Channels>(planes, data, static_cast<size_t>(run));
    return static_cast<uint64_t>(run);
  }
  const uint64_t end = frac + static_cast<uint64_t>(run) * step;  // position after the run
  if (step <= 4 * kMixFractionOne && end <= UINT32_MAX) {  // positions fit the loop's 32 bits
    const uint64_t last = (frac + static_cast<uint64_t>(run - 1) * step) >> kMixFractionBits;
    const size_t span = static_cast<size_t>(last) + 1;  // frames read; each pair also holds the one after
    Grow(&g_spanBuffer, &g_spanCapacity, span * 2, __FILE__, __LINE__);
    for (int c = 0; c < Channels; ++c) {
      MakePairs<Sample, Channels>(g_spanBuffer, data, c, span);
      LerpPairs(destination[c] + at, run, g_spanBuffer, frac, step);
    }
    frac = static_cast<uint32_t>(end) & kMixFractionMask;
    return end >> kMixFractionBits;
  }
  float* out0 = destination[0] + at;
  float* out1 = destination[Channels - 1] + at;
  uint64_t position = frac;
  for (int32_t t = 0; t < run; ++t) {
    const Sample* p = data + (position >> kMixFractionBits) * Channels;
    const float f = static_cast<float>(static_cast<uint32_t>(position) & kMixFractionMask) * (1.0f / kMixFractionOne);
    const float c0 = ToFloat(p[0]);
    out0[t] = c0 + (ToFloat(p[Channels]) - c0) * f;
    if constexpr (Channels == 2) {
      const float c1 = ToFloat(p[1]);
      out1[t] = c1 + (ToFloat(p[3]) - c1) * f;
    }
    position += step;
  }
  frac = static_cast<uint32_t>(position) & kMixFractionMask;
  return position >> kMixFractionBits;
}

template <typename Sample, int Channels>
int32_t Resample(float* const* destination, int32_t frames, const ALbuffer* buffer, const ALsource* source,
                 const ALCdevice_struct* device) {
  const uint32_t step = SourceStep(buffer, source, device);
  const bool looping = source->looping;
  const bool queued = source->queueHead != nullptr;
  uint64_t pos = source->offset;
  uint32_t frac = source->fraction & kMixFractionMask;
  if (buffer->data == nullptr || !Settle(buffer, pos, looping, queued)) return 0;
  bool first = true;
  int32_t j = 0;
  while (j < frames) {
    const auto* data = static_cast<const Sample*>(buffer->data);
    const uint64_t end = buffer->loopEnd;
    if (pos + 1 < end) {
      // Output t reads frame pos + (frac + t * step) / 16384 and the one after;
      // both stay inside the buffer while t < ceil(room / step).
      const uint64_t room = ((end - 1 - pos) << kMixFractionBits) - frac;
      uint64_t fit = step != 0 ? (room + step - 1) / step : static_cast<uint64_t>(frames - j);
      int32_t run = static_cast<int32_t>(std::min<uint64_t>(fit, static_cast<uint64_t>(frames - j)));
      pos += Lerp<Sample, Channels>(destination, j, run, data + pos * Channels, frac, step);
      j += run;
      first = false;
      if (pos >= end && !Settle(buffer, pos, looping, queued)) return j;
      if (j == frames) break;
      if (pos + 1 < buffer->loopEnd) continue;
      data = static_cast<const Sample*>(buffer->data);
    }
    // The last frame of the buffer: its successor is the loop start for a
    // looping source (except on the first frame of a block), else itself.
    const uint64_t last = pos;
    const uint64_t nextFrame = looping && !first ? buffer->loopStart : last;
    const float f = static_cast<float>(frac) * (1.0f / kMixFractionOne);
    for (int c = 0; c < Channels; ++c) {
      const float current = ToFloat(data[last * Channels + c]);
      destination[c][j] = current + (ToFloat(data[nextFrame * Channels + c]) - current) * f;
    }
    ++j;
    first = false;
    frac += step;
    pos += frac >> kMixFractionBits;
    frac &= kMixFractionMask;
    if (pos >= buffer->loopEnd && !Settle(buffer, pos, looping, queued)) return j;
  }
  return frames;
}

const ResampleFunction kResamplers[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, Resample<uint8_t, 1>, Resample<int16_t, 1>, nullptr, Resample<float, 1>},
    {nullptr, Resample<uint8_t, 2>, Resample<int16_t, 2>, nullptr, Resample<float, 2>},
};

// ---- Output conversion -------------------------------------------------------------

inline int16_t ToInt16(float v) {
  v *= 32768.0f;
  v = std::min(v, 32767.0f);
  v = std::max(v, -32768.0f);
  return static_cast<int16_t>(v);  // toward zero
}

void ConvertToInt16(const float* const* mix, int32_t channels, int32_t frames, int16_t* __restrict out) {
  if (channels == 2) {  // every device: one interleaving pass
    const float* __restrict left = mix[0];
    const float* __restrict right = mix[1];
    for (int32_t t = 0; t < frames; ++t) {
      out[t * 2] = ToInt16(left[t]);
      out[t * 2 + 1] = ToInt16(right[t]);
    }
    return;
  }
  for (int32_t c = 0; c < channels; ++c) {
    const float* in = mix[c];
    for (int32_t t = 0; t < frames; ++t) out[t * channels + c] = ToInt16(in[t]);
  }
}

void ConvertToFloat(const float* const* mix, int32_t channels, int32_t frames, float* out) {
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t t = 0; t < frames; ++t) out[t * channels + c] = mix[c][t];
}

bool Audible(const ALsource* source, const ALCdevice_struct* device) {
  return source->state == AL_PLAYING && source->currentBuffer != nullptr &&
         (source->playMask & device->deviceMask) != 0;
}

}  // namespace

int64_t ZQOpenAL_LastMixTime() { return g_lastMixTime.load(std::memory_order_relaxed); }
void ZQOpenAL_SetLastMixTime(int64_t microseconds) { g_lastMixTime.store(microseconds, std::memory_order_relaxed); }

int32_t FormatChannels(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE:
      return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE:
      return 2;
    case 0x10004: case 0x10005: case 0x1204: case 0x1205: case 0x1206: return 4;
    case 0x120A: case 0x120B: case 0x120C: return 6;
    case 0x120D: case 0x120E: case 0x120F: return 7;
    case 0x1210: case 0x1211: case 0x1212: return 8;
    default: return 0;
  }
}

int32_t FormatSampleBytes(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case 0x10004: case 0x1204: case 0x120A: case 0x120D: case 0x1210:
      return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case 0x10005: case 0x1205: case 0x120B: case 0x120E:
    case 0x1211:
      return 2;
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: case 0x1206: case 0x120C: case 0x120F:
    case 0x1212:
      return 4;
    case AL_FORMAT_MONO_DOUBLE: case AL_FORMAT_STEREO_DOUBLE: return 8;
    default: return 0;
  }
}

// Speakers are placed by angle (0 straight ahead, positive to the right); each
// direction pans between the two speakers around it by a quarter sine/cosine.
// Stereo is the layout every device uses; a mono output hears everything.
void BuildPanningTable(ALCdevice_struct* device) {
  int32_t speakers[9] = {};
  float angles[9] = {};
  int32_t count = 0;
  if (FormatChannels(device->format) == 1) {
    speakers[0] = kFrontCentre;
    count = 1;
  } else {
    speakers[0] = kFrontLeft;
    speakers[1] = kFrontRight;
    angles[0] = -kPi / 2;
    angles[1] = kPi / 2;
    count = 2;
  }
  device->outputChannels = count;
  for (int32_t i = 0; i < 9; ++i) device->speakerMap[i] = i < count ? speakers[i] : 0;
  for (int32_t k = 0; k < 512; ++k) {
    float* gains = device->panningTable[k];
    for (int32_t h = 0; h < 9; ++h) gains[h] = 0.0f;
    if (count == 1) {
      gains[speakers[0]] = 1.0f;
      continue;
    }
    float theta;
    float fk = static_cast<float>(k);
    if (k < 128) theta = std::atan(fk / (128 - fk));
    else if (k < 256) theta = kPi / 2 + std::atan((fk - 128) / (256 - fk));
    else if (k < 384) theta = std::atan((fk - 256) / (384 - fk)) - kPi;
    else theta = std::atan((fk - 384) / (512 - fk)) - kPi / 2;
    bool placed = false;
    for (int32_t i = 0; i + 1 < count; ++i) {
      if (angles[i] <= theta && theta < angles[i + 1]) {
        float alpha = (kPi / 2) * (theta - angles[i]) / (angles[i + 1] - angles[i]);
        gains[speakers[i]] = std::cos(alpha);
        gains[speakers[i + 1]] = std::sin(alpha);
        placed = true;
        break;
      }
    }
    if (!placed) {
      float wrapped = theta < angles[0] ? theta + 2 * kPi : theta;
      float alpha = (kPi / 2) * (wrapped - angles[count - 1]) / (2 * kPi + angles[0] - angles[count - 1]);
      gains[speakers[count - 1]] = std::cos(alpha);
      gains[speakers[0]] = std::sin(alpha);
    }
  }
}

void ComputeSourceMix(const ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device,
                      float gain, float gains[9], float* pitchFactor) {
  float p[3], velocity[3], direction[3], listenerVelocity[3] = {0, 0, 0};
  if (source->relative) {
    std::memcpy(p, source->position, sizeof p);
    std::memcpy(velocity, source->velocity, sizeof velocity);
    std::memcpy(direction, source->direction, sizeof direction);
  } else {
    float at[3], up[3], right[3], relative[3];
    std::memcpy(at, context->listenerAt, sizeof at);
    std::memcpy(up, context->listenerUp, sizeof up);
    Normalise(at);
    Normalise(up);
    Cross(at, up, right);
    Normalise(right);
    for (int i = 0; i < 3; ++i) relative[i] = source->position[i] - context->listenerPosition[i];
    ToListener(relative, right, up, at, p);
    ToListener(source->velocity, right, up, at, velocity);
    ToListener(source->direction, right, up, at, direction);
    ToListener(context->listenerVelocity, right, up, at, listenerVelocity);
  }

  const float r = std::sqrt(Dot(p, p));
  float s[3] = {0, 0, 0};
  if (r > 0.0f)
    for (int i = 0; i < 3; ++i) s[i] = -p[i] / r;
  Normalise(direction);

  const float ref = source->referenceDistance;
  const float attenuation =
      Attenuation(source->distanceModel, r, ref, source->maxDistance, source->rolloffFactor);

  // Cone: the angle between the source's direction and the way to the listener.
  double cosine = std::clamp(static_cast<double>(Dot(direction, s)), -1.0, 1.0);
  float theta = static_cast<float>(std::acos(cosine) * (180.0 / 3.1415927));
  const float inner = source->coneInnerAngle, outer = source->coneOuterAngle, outerGain = source->coneOuterGain;
  float cone = 1.0f;
  if (theta >= inner && theta <= outer) cone = outer > inner ? 1.0f + (outerGain - 1.0f) * (theta - inner) / (outer - inner) : 1.0f;
  else if (theta > outer) cone = outerGain;

  float g = attenuation * gain * cone;
  g = std::min(g, source->maxGain);
  g = std::max(g, source->minGain);
  const float c = context->listenerGain * g;

  const int32_t outputs = device->outputChannels;
  if (source->direct) {
    *pitchFactor = 1.0f;
    for (int32_t i = 0; i < 9; ++i) gains[i] = i < outputs ? c : 0.0f;
    return;
  }

  const float doppler = context->dopplerFactor * source->dopplerFactor;
  float pitch = 1.0f;
  if (doppler != 0.0f) {
    const float v = context->dopplerVelocity * context->speedOfSound;
    const float vmax = v / doppler;
    float vs = Dot(velocity, s), vl = Dot(listenerVelocity, s);
    if (vs >= vmax) vs = vmax - 1.0f;
    else if (vs <= -vmax) vs = 1.0f - vmax;
    if (vl >= vmax) vl = vmax - 1.0f;
    else if (vl <= -vmax) vl = 1.0f - vmax;
    pitch = (v - vl * doppler) / (v - vs * doppler);
    // A velocity or an orientation that is no finite number gives no shift:
    // a pitch of NaN would hold the source where it is, playing for ever.
    if (!std::isfinite(pitch)) pitch = 1.0f;
  }
  *pitchFactor = pitch;

  const float d = std::max(r, ref);
  float x = p[0], z = p[2];
  if (d > 0.0f) {
    x /= d;
    z /= d;
  }
  const float t = std::fabs(x) + std::fabs(z);
  int32_t q = t > 0.0f ? static_cast<int32_t>(std::fabs(x) * 128.0f / t + 0.5f) : 0;
  int32_t index = z <= 0.0f ? q : 256 - q;
  if (x < 0.0f) index = 512 - index;
  index = ((index % 512) + 512) % 512;

  const float directional = std::sqrt(x * x + z * z);
  const float ambient = (1.0f - directional) / std::sqrt(static_cast<float>(outputs > 0 ? outputs : 1));
  const float* pan = device->panningTable[index];
  for (int32_t i = 0; i < 9; ++i) {
    if (i >= outputs) {
      gains[i] = 0.0f;
      continue;
    }
    const int32_t h = device->speakerMap[i];
    gains[i] = h == kLowFrequency ? c : (pan[h] * directional + ambient) * c;
  }
}

uint32_t SourceStep(const ALbuffer* buffer, const ALsource* source, const ALCdevice_struct* device) {
  if (device->frequency <= 0) return 0;
  float step = static_cast<float>(buffer->frequency) * source->pitchFactor * source->pitch /
               static_cast<float>(device->frequency) * static_cast<float>(kMixFractionOne);
  // Past 2^30 a single frame skips 65536 frames; keeping it there keeps the
  // position sums inside 64 bits whatever pitch and doppler give.
  if (!(step > 0.0f)) return 0;
  if (step >= 1073741824.0f) return 1u << 30;
  return static_cast<uint32_t>(step);
}

ResampleFunction Mixer_FindResampler(int32_t channels, int32_t sampleBytes) {
  if (channels < 0 || channels > 2 || sampleBytes < 0 || sampleBytes > 4) return nullptr;
  return kResamplers[channels][sampleBytes];
}

void AccumulateSource(int32_t sourceChannels, const float* const* resampled, int32_t outputChannels,
                      float* const* output, int32_t position, const float* storedGains, const float* newGains,
                      int32_t rampLength, int32_t frames) {
  const float step = rampLength >= 1 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
  for (int32_t i = 0; i < sourceChannels; ++i) {
    const float* in = resampled[i];
    for (int32_t j = 0; j < outputChannels; ++j) {
      // A mono source feeds every output; a stereo one feeds its own side.
      if (sourceChannels != 1 && i != j) continue;
      const float g0 = storedGains[j];
      const float delta = (newGains[j] - g0) * step;
      float* out = output[j] + position;
      if (std::fabs(delta) > 1.1920929e-7f) {
        for (int32_t t = 0; t < frames; ++t) out[t] += in[t] * (g0 + static_cast<float>(t) * delta);
      } else if (std::fabs(g0) > 0.001f) {
        for (int32_t t = 0; t < frames; ++t) out[t] += in[t] * g0;
      }
    }
  }
}

void MixDeviceBuffer(ALCdevice_struct* device, void* out, int32_t frames) {
  ALCcontext_struct* context = ZQOpenAL_CurrentContext();
  if (context == nullptr || frames <= 0) return;
  MutexLock lock(context->lock);

  int32_t widest = 1;
  for (const ALsource* s = context->sourceHead; s != nullptr; s = s->next)
    if (Audible(s, device)) widest = std::max(widest, FormatChannels(s->currentBuffer->format));

  const int32_t outputs = std::clamp(FormatChannels(device->format), 1, 9);
  Grow(&g_mixBuffer, &g_mixCapacity, static_cast<size_t>(outputs) * frames, __FILE__, __LINE__);
  Grow(&g_resampleBuffer, &g_resampleCapacity, static_cast<size_t>(widest) * frames, __FILE__, __LINE__);
  std::memset(g_mixBuffer, 0, sizeof(float) * outputs * frames);
  float* mix[9];
  for (int32_t c = 0; c < outputs; ++c) mix[c] = g_mixBuffer + static_cast<size_t>(c) * frames;
  float* resampled[8];
  for (int32_t c = 0; c < widest && c < 8; ++c) resampled[c] = g_resampleBuffer + static_cast<size_t>(c) * frames;

  const int64_t lastMix = ZQOpenAL_LastMixTime();
  const int32_t mixedOutputs = std::min(outputs, device->outputChannels);
  for (ALsource* source = context->sourceHead; source != nullptr; source = source->next) {
    if (!Audible(source, device)) continue;
    const ALbuffer* buffer = source->currentBuffer;

    // A source started during the last audio update begins at its own moment
    // inside this block, counted in output frames.
    int32_t start = 0, count = frames;
    source->framesThisPass = 0;
    if (source->offset == 0 && lastMix > 0) {
      int64_t d = static_cast<int64_t>(device->frequency) * (source->playTime - lastMix);
      if (d >= 1000000 && d / 1000000 < frames) {
        start = static_cast<int32_t>(d / 1000000);
        count = frames - start;
        source->framesThisPass = count;
      }
    }

    const bool started = source->justStarted;
    if (started) {
      source->lastMixedGain = source->gain;
      ComputeSourceMix(source, context, device, source->gain, source->channelGains, &source->pitchFactor);
      source->justStarted = false;
    }
    float gains[9];
    float pitchFactor = 1.0f;
    ComputeSourceMix(source, context, device, source->gain, gains, &pitchFactor);

    const int32_t channels = FormatChannels(buffer->format);
    const int32_t bytes = FormatSampleBytes(buffer->format);
    ResampleFunction resample = Mixer_FindResampler(channels, bytes);
    if (resample == nullptr) {
      ReleaseConsole.Output("no mixing function for %d source channels %d source bytes\n", channels, bytes);
      continue;
    }
    source->pitchFactor = pitchFactor;
    int32_t produced = resample(resampled, count, buffer, source, device);
    AccumulateSource(channels, resampled, mixedOutputs, mix, start, source->channelGains, gains, started ? 0 : count,
                     std::min(produced, count));
    std::memcpy(source->channelGains, gains, sizeof gains);
    source->lastMixedGain = source->gain;
  }

  const int32_t sampleBytes = FormatSampleBytes(device->format);
  if (sampleBytes == 2) ConvertToInt16(mix, outputs, frames, static_cast<int16_t*>(out));
  else if (sampleBytes == 4) ConvertToFloat(mix, outputs, frames, static_cast<float*>(out));
  ZQOpenAL_SetLastMixTime(Timing_Now());
}

void AdvanceSources(ALCdevice_struct* device, int32_t frames) {
  ALCcontext_struct* context = ZQOpenAL_CurrentContext();
  if (context == nullptr) return;
  MutexLock lock(context->lock);
  for (ALsource* source = context->sourceHead; source != nullptr; source = source->next) {
    if (source->state != AL_PLAYING || source->currentBuffer == nullptr) continue;
    ALbuffer* buffer = source->currentBuffer;
    const int32_t mixed = source->framesThisPass >= 1 ? source->framesThisPass : frames;
    const uint64_t acc =
        static_cast<uint64_t>(SourceStep(buffer, source, device)) * static_cast<uint64_t>(mixed) + source->fraction;
    uint64_t offset = source->offset + (acc >> kMixFractionBits);
    source->fraction = static_cast<uint32_t>(acc & kMixFractionMask);
    while (offset >= buffer->loopEnd) {
      if (source->looping) {
        // A loop with no frames would spin here for ever: the sound has ended.
        if (buffer->loopEnd <= buffer->loopStart) {
          source->state = AL_STOPPED;
          offset = 0;
          break;
        }
        offset = buffer->loopStart + (offset - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart);
      } else if (source->queueHead != nullptr) {
        offset -= buffer->loopEnd;
        ++source->processedCount;
        buffer = buffer->queueNext;
        source->currentBuffer = buffer;
        if (buffer == nullptr) {
          source->state = AL_STOPPED;
          offset = 0;
          break;
        }
      } else {
        source->state = AL_STOPPED;
        offset = 0;
        break;
      }
    }
    source->offset = static_cast<uint32_t>(offset);
  }
}
