// The byte permutation that hides stored script text. A seed chosen by the
// caller builds a permutation of the 256 byte values; scrambling maps every
// byte of a range through it and unscrambling through its inverse, so
// Unscramble(Scramble(x)) == x for the same seed. The text is only disguised,
// not protected.
#pragma once

#include <cstdint>

class MemoryStream;

// The permutation of a seed: table[b] is what byte b scrambles to.
void Scrambler_BuildTable(int32_t seed, uint8_t table[256]);
// Maps length bytes from start (length <= 0: to the end of the data); the range
// is cut to the stream's data.
void Scrambler_Scramble(MemoryStream* stream, int32_t seed, int64_t start, int64_t length);
void Scrambler_Unscramble(MemoryStream* stream, int32_t seed, int64_t start, int64_t length);
