// The NeuQuant neural-net colour quantiser (floating-point form) as the GIF
// frames use it: 256 neurons of (blue, green, red), the first three reserved
// for black, white and the background colour (the first sampled pixel), the
// other 253 learning from the image; then a colour map sorted by green with
// its green index, and a nearest-colour search over it.
#pragma once

#include <cstdint>

class NeuQuant {
 public:
  static constexpr int kNetSize = 256;
  static constexpr int kSpecials = 3;
  // Fewer pixels than this cannot be sampled with the prime steps.
  static constexpr int kMinimumPixels = 503;

  // pixels: one 32-bit value per pixel, red in bits 0-7, green 8-15, blue
  // 16-23; count at least kMinimumPixels. The array is only read.
  NeuQuant(const uint32_t* pixels, int32_t count, int samplingFactor = 30);

  void Learn();
  // Builds the colour map and its green index; call once after Learn.
  void BuildIndex();
  // The colour map entry nearest to the colour (an index into the sorted map).
  int Map(int blue, int green, int red) const;
  // Entry e of the sorted colour map.
  void Entry(int e, uint8_t* red, uint8_t* green, uint8_t* blue) const;

 private:
  int Contest(double b, double g, double r);
  int SpecialFind(double b, double g, double r) const;
  void AlterSingle(double alpha, int i, double b, double g, double r);
  void AlterNeighbours(double alpha, int rad, int i, double b, double g, double r);

  const uint32_t* pixels_;
  int32_t count_;
  int samplingFactor_;
  double network_[kNetSize][3];
  double bias_[kNetSize];
  double freq_[kNetSize];
  int32_t colourMap_[kNetSize][4];  // blue, green, red, index before sorting
  int32_t greenIndex_[256];
};
