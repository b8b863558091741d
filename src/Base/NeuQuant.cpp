/*
 * Reduces an image's colours to a palette by training a line of neurons on sampled pixels. Learn
 * must come first, then BuildIndex, which rounds the trained network into colourMap_ and sorts it
 * by green; Map and Entry read only that table. Palette numbers are therefore positions in the
 * sorted table, not neuron numbers. The first kSpecials neurons are reserved colours that training
 * never moves.
 */
#include "Base/NeuQuant.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int kCycles = 100;
constexpr int kMaxNetPos = NeuQuant::kNetSize - 1;
// The radius carries six fractional bits, so that its small reductions are not lost to integer
// division.
constexpr int kRadiusBiasShift = 6;
constexpr int kInitBiasRadius = (NeuQuant::kNetSize / 8) << kRadiusBiasShift;  // 32 neurons
constexpr int kRadiusDecrement = 30;
constexpr double kInitAlpha = 1 << 10;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * 1024.0;
// Candidate strides through the pixels. A prime that does not divide the pixel count visits every
// pixel once before repeating any.
constexpr int kPrimes[] = {499, 491, 487, 503};

}  // namespace

// The pixels are read later, in Learn, so they must stay valid until it returns.
NeuQuant::NeuQuant(const uint32_t* pixels, int32_t count, int samplingFactor)
    : pixels_(pixels), count_(count), samplingFactor_(samplingFactor < 1 ? 1 : samplingFactor) {
  network_[0][0] = network_[0][1] = network_[0][2] = 0.0;
  network_[1][0] = network_[1][1] = network_[1][2] = 255.0;
  network_[2][0] = network_[2][1] = network_[2][2] = 0.0;  // set from the first sample
  constexpr int learning = kNetSize - kSpecials;
  for (int i = 0; i < learning; ++i) {
    // The trainable neurons start as an even ramp of greys from black to just below white.
    const double grey = i * 255.0 / learning;
    network_[kSpecials + i][0] = network_[kSpecials + i][1] = network_[kSpecials + i][2] = grey;
  }
  for (int i = 0; i < kNetSize; ++i) {
    freq_[i] = 1.0 / kNetSize;
    bias_[i] = 0.0;
  }
}

// Exact comparison works because the reserved colours and the sampled channels are whole numbers.
int NeuQuant::SpecialFind(double b, double g, double r) const {
  for (int i = 0; i < kSpecials; ++i)
    if (network_[i][0] == b && network_[i][1] == g && network_[i][2] == r) return i;
  return -1;
}

// The neuron with the smallest biased distance; frequencies and biases move
// towards the nearest one.
int NeuQuant::Contest(double b, double g, double r) {
  double bestDistance = DBL_MAX, bestBiasDistance = DBL_MAX;
  int best = -1, bestBias = -1;
  for (int i = kSpecials; i < kNetSize; ++i) {
    const double* n = network_[i];
    const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
    // A neuron that seldom wins gains bias, which shortens its biased distance until it is chosen;
    // this keeps neurons from lying idle. The nearest neuron pays for the win below, even when
    // another one is returned.
    const double biased = distance - bias_[i];
    if (biased < bestBiasDistance) {
      bestBiasDistance = biased;
      bestBias = i;
    }
    freq_[i] -= kBeta * freq_[i];
    bias_[i] += kBetaGamma * freq_[i];
  }
  freq_[best] += kBeta;
  bias_[best] -= kBetaGamma;
  return bestBias;
}

// alpha is the fraction of the gap to close: at 0.25 a channel of 100 moving towards 200 becomes
// 125.
void NeuQuant::AlterSingle(double alpha, int i, double b, double g, double r) {
  double* n = network_[i];
  n[0] -= alpha * (n[0] - b);
  n[1] -= alpha * (n[1] - g);
  n[2] -= alpha * (n[2] - r);
}

// Neurons closer than rad to neuron i (the reserved ones excepted) move
// towards the colour, the nearest two as far as i itself.
void NeuQuant::AlterNeighbours(double alpha, int rad, int i, double b, double g, double r) {
  // Both bounds are exclusive; lo stops short of the reserved neurons and hi short of the end of
  // the network.
  const int lo = std::max(i - rad, kSpecials - 1);
  const int hi = std::min(i + rad, kNetSize);
  int j = i + 1, k = i - 1, q = 0;
  const double rad2 = double(rad) * rad;
  while (j < hi || k > lo) {
    // The pull weakens with distance: for rad 4 the successive pairs get 1, 15/16 and 12/16 of
    // alpha. rad must not be 0, which Learn ensures.
    const double a = alpha * (rad2 - double(q) * q) / rad2;
    ++q;
    if (j < hi) AlterSingle(a, j++, b, g, r);
    if (k > lo) AlterSingle(a, k--, b, g, r);
  }
}

void NeuQuant::Learn() {
  if (count_ <= 0 || pixels_ == nullptr) return;
  // With fewer pixels than the sampling factor this is 0, and the network keeps its initial
  // values.
  const int32_t samples = count_ / samplingFactor_;
  // At least one sample per cycle step: with fewer than 100 samples the
  // published form divides by zero here.
  const int32_t delta = std::max(samples / kCycles, 1);
  double alpha = kInitAlpha;
  int radius = kInitBiasRadius;
  int rad = radius >> kRadiusBiasShift;
  // A radius of 1 reaches no neighbour, so it is treated as none.
  if (rad <= 1) rad = 0;
  const int alphaDecrement = 30 + (samplingFactor_ - 1) / 3;
  int step = kPrimes[3];
  for (int p = 0; p < 3; ++p)
    if (count_ % kPrimes[p] != 0) {
      step = kPrimes[p];
      break;
    }
  int64_t pos = 0;
  for (int32_t i = 0; i < samples;) {
    const uint32_t pixel = pixels_[pos];
    const double b = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, r = pixel & 0xFF;
    if (i == 0) {
      network_[2][0] = b;
      network_[2][1] = g;
      network_[2][2] = r;
    }
    int j = SpecialFind(b, g, r);
    if (j < 0) j = Contest(b, g, r);
    // A sample that equals a reserved colour trains nothing, but still counts towards the schedule
    // below.
    if (j >= kSpecials) {
      const double a = alpha / kInitAlpha;
      AlterSingle(a, j, b, g, r);
      if (rad > 0) AlterNeighbours(a, rad, j, b, g, r);
    }
    pos = (pos + step) % count_;
    ++i;
    if (i % delta == 0) {
      // Learning cools after every delta samples. The radius goes from 2048 to 1980 in the first
      // reduction, so rad drops from 32 to 30.
      alpha -= alpha / alphaDecrement;
      radius -= radius / kRadiusDecrement;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
    }
  }
}

void NeuQuant::BuildIndex() {
  for (int i = 0; i < kNetSize; ++i) {
    for (int k = 0; k < 3; ++k) colourMap_[i][k] = std::clamp(int(network_[i][k] + 0.5), 0, 255);
    colourMap_[i][3] = i;
  }
  // A selection sort by green that fills greenIndex_ as it goes, since row i is final once
  // swapped. previous is the green of the current run of equal rows and start is its first row.
  int previous = 0, start = 0;
  for (int i = 0; i < kNetSize; ++i) {
    int smallest = i, smallValue = colourMap_[i][1];
    for (int j = i + 1; j < kNetSize; ++j)
      if (colourMap_[j][1] < smallValue) {
        smallest = j;
        smallValue = colourMap_[j][1];
      }
    if (smallest != i)
      for (int k = 0; k < 4; ++k) std::swap(colourMap_[i][k], colourMap_[smallest][k]);
    if (smallValue != previous) {
      // A green that occurs points to the middle of its run, and the absent greens after it to the
      // next row. For greens 0, 0, 0, 7 entry 0 becomes 1 and entries 1 to 6 become 3.
      greenIndex_[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < smallValue; ++j) greenIndex_[j] = i;
      previous = smallValue;
      start = i;
    }
  }
  greenIndex_[previous] = (start + kMaxNetPos) >> 1;
  for (int j = previous + 1; j < 256; ++j) greenIndex_[j] = kMaxNetPos;
}

// Searches outwards from the row indexed by green, upwards with i and downwards with j. Channels
// between 0 and 255 differ by at most 765 in total, so the starting 1000 guarantees a match for
// them.
int NeuQuant::Map(int blue, int green, int red) const {
  int bestDistance = 1000, best = -1;
  int i = greenIndex_[std::clamp(green, 0, 255)], j = i - 1;
  while (i < kNetSize || j >= 0) {
    if (i < kNetSize) {
      const int32_t* p = colourMap_[i];
      int distance = p[1] - green;
      if (distance >= bestDistance) {
        // Rows are sorted by green, so once green alone is this far off, no later row in this
        // direction can be nearer.
        i = kNetSize;
      } else {
        // The index advances before the comparison, which is why the match is recorded as i - 1,
        // and as j + 1 in the other direction.
        ++i;
        distance = std::abs(distance) + std::abs(p[0] - blue);
        if (distance < bestDistance) {
          distance += std::abs(p[2] - red);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = i - 1;
          }
        }
      }
    }
    if (j >= 0) {
      const int32_t* p = colourMap_[j];
      int distance = green - p[1];
      if (distance >= bestDistance) {
        j = -1;
      } else {
        --j;
        distance = std::abs(distance) + std::abs(p[0] - blue);
        if (distance < bestDistance) {
          distance += std::abs(p[2] - red);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = j + 1;
          }
        }
      }
    }
  }
  // Channels far outside 0 to 255 may match nothing; entry 0 is then returned.
  return best < 0 ? 0 : best;
}

// e is a number from Map. BuildIndex has clamped the channels to 0 to 255, so the narrowing loses
// nothing.
void NeuQuant::Entry(int e, uint8_t* red, uint8_t* green, uint8_t* blue) const {
  *blue = uint8_t(colourMap_[e][0]);
  *green = uint8_t(colourMap_[e][1]);
  *red = uint8_t(colourMap_[e][2]);
}
