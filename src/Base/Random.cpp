// WELL512a (Lomont's formulation) over 32-bit words. Seeding: each word is the
// next value of x = ((x * 214013 + 2531011) >> 16) & 0x7FFFFFFF in signed
// 32-bit arithmetic, so every word holds 31 bits.
#include "Base/Random.h"


namespace {

constexpr uint32_t kMask = 0xDA442D24u;
// The older runtime's tempering mask. It differs only in bit 2, which (a << 5)
// never sets, so both masks give the same draws; the flag is kept because
// scripts can set and read it.
constexpr uint32_t kOldMask = 0xDA442D20u;

struct SeedAtStart {
  SeedAtStart() { Random_SetSeed(0); }
};

}  // namespace

RandomState g_Random;
static SeedAtStart g_seedAtStart;

int32_t Random_SetSeed(int32_t seed) {
  g_Random.seed = seed;
  int32_t x = seed;
  for (uint32_t& word : g_Random.state) {
    int32_t stepped = static_cast<int32_t>(static_cast<uint32_t>(x) * 214013u + 2531011u);
    x = (stepped >> 16) & 0x7FFFFFFF;
    word = static_cast<uint32_t>(x);
  }
  g_Random.index = 0;
  return seed;
}

int32_t Random_GetSeed() { return g_Random.seed; }

uint32_t Random_Next() {
  uint32_t* s = g_Random.state;
  uint32_t i = g_Random.index;
  uint32_t a = s[i];
  uint32_t c = s[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = s[(i + 9) & 15];
  c ^= c >> 11;
  a = s[i] = b ^ c;
  uint32_t d = a ^ ((a << 5) & (g_Random.oldVersion ? kOldMask : kMask));
  i = (i + 15) & 15;
  g_Random.index = i;
  a = s[i];
  s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  return s[i];
}

uint32_t Random_Next31() { return Random_Next() & 0x7FFFFFFFu; }

double Random_Real(double x) {
  double r = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
  return x == 1.0 ? r : r * x;
}

uint32_t Random_Int(int32_t n) {
  if (n == 0) return 0;  // no range to draw from; callers should not ask
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  return Random_Next() % magnitude;
}

void Random_SetOldVersion(bool flag) { g_Random.oldVersion = flag; }

uint32_t Random_MWC(uint32_t* z, uint32_t* w) {
  *z = 36969u * (*z & 0xFFFF) + (*z >> 16);
  *w = 18000u * (*w & 0xFFFF) + (*w >> 16);
  return (*z << 16) | (*w & 0xFFFF);
}
