// The runner's random numbers: one global WELL512a generator (16 words of
// state) seeded through a linear congruential sequence, so that a game that
// sets a seed replays exactly. Main thread only; nothing guards it.
#pragma once

#include <cstdint>

struct RandomState {
  uint32_t state[16];
  uint32_t index;      // the word to update next, 0..15
  int32_t seed;        // the last seed given
  bool oldVersion;     // the tempering mask of the older runtime
};

extern RandomState g_Random;

// Stores the seed, refills the state from it, restarts at word 0; returns it.
int32_t Random_SetSeed(int32_t seed);
int32_t Random_GetSeed();
uint32_t Random_Next();
uint32_t Random_Next31();
// 0 <= r < 1 scaled by x (r itself when x is 1).
double Random_Real(double x);
// Random_Next() modulo |n| in unsigned arithmetic; n must not be 0.
uint32_t Random_Int(int32_t n);
void Random_SetOldVersion(bool flag);

// Marsaglia's multiply-with-carry pair; the caller holds both words.
uint32_t Random_MWC(uint32_t* z, uint32_t* w);
