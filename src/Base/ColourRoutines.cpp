// Conversions between packed colours and HSV; see ColourRoutines.h.
#include "Base/ColourRoutines.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN counts as 0, as it does everywhere else a colour is read (std::clamp
// would keep it, and its conversion to a whole number has no defined value).
float Clamp255(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 255.0f); }

uint32_t ChannelByte(float channel) {
  // Truncated first, then held to a byte: comparing before truncating would
  // turn a channel of 254 (254.5) into 255, and no colour could have it.
  float scaled = channel * 255.0f + 0.5f;
  if (!(scaled >= 0.0f)) return 0;  // NaN too
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

uint32_t PackRGB(uint32_t r, uint32_t g, uint32_t b) { return b << 16 | g << 8 | r; }

}  // namespace

uint32_t Colour_Pack(uint32_t high, uint32_t middle, uint32_t low) {
  return high << 16 | ((middle << 8) & 0xFF00u) | (low & 0xFFu);
}

uint32_t Colour_PackBytes(const uint8_t bytes[3]) {
  return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]);
}

uint32_t Colour_SwapRB(uint32_t colour) {
  return (colour & 0xFF00FF00u) | (colour & 0xFFu) << 16 | (colour >> 16 & 0xFFu);
}

ColourHSV Colour_ClampHSV(float h, float s, float v) { return {Clamp255(h), Clamp255(s), Clamp255(v)}; }

ColourHSV Colour_ToHSV(uint32_t colour) {
  float r = float(colour & 0xFFu) / 255.0f;
  float g = float(colour >> 8 & 0xFFu) / 255.0f;
  float b = float(colour >> 16 & 0xFFu) / 255.0f;
  float max = std::max({r, g, b}), min = std::min({r, g, b});
  float d = max - min;
  float s = max == 0.0f ? 0.0f : d / max;
  float h = 0.0f;
  if (s != 0.0f) {
    if (r == max)
      h = 60.0f * (g - b) / d;
    else if (g == max)
      h = 60.0f * (b - r) / d + 120.0f;
    else
      h = 60.0f * (r - g) / d + 240.0f;
    if (h < 0.0f) h += 360.0f;
  }
  return Colour_ClampHSV(h * 255.0f / 360.0f, s * 255.0f, max * 255.0f);
}

uint32_t Colour_FromHSV(float h, float s, float v) {
  float hue = h * 360.0f / 255.0f;
  if (hue == 360.0f) hue = 0.0f;
  float sat = s / 255.0f, val = v / 255.0f;
  float r = val, g = val, b = val;
  if (sat != 0.0f) {
    float sector = hue / 60.0f;
    int i = static_cast<int>(std::floor(sector));
    float f = sector - float(i);
    float p = val * (1.0f - sat);
    float q = val * (1.0f - sat * f);
    float t = val * (1.0f - sat * (1.0f - f));
    switch (((i % 6) + 6) % 6) {
      case 0: r = val, g = t, b = p; break;
      case 1: r = q, g = val, b = p; break;
      case 2: r = p, g = val, b = t; break;
      case 3: r = p, g = q, b = val; break;
      case 4: r = t, g = p, b = val; break;
      default: r = val, g = p, b = q; break;
    }
  }
  return PackRGB(ChannelByte(r), ChannelByte(g), ChannelByte(b));
}

uint32_t Colour_Merge(uint32_t c1, uint32_t c2, double amount) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double a = double(c1 >> shift & 0xFFu), b = double(c2 >> shift & 0xFFu);
    // An amount outside 0..1 goes past a channel's ends: it stays at the end
    // (kept to its byte, 306 became 50, so going past white turned grey).
    const double mixed = std::clamp(b * amount + a * (1.0 - amount), 0.0, 255.0);
    out |= static_cast<uint32_t>(std::lrint(std::isnan(mixed) ? 0.0 : mixed)) << shift;
  }
  return out;
}
