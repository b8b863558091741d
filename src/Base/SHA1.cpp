// SHA-1 (FIPS 180-1). Input is copied into the 64-byte block a run at a time
// rather than byte by byte; the result is the same.
#include "Base/SHA1.h"

#include <cstring>

#include "Base/TextRoutines.h"

namespace {

// The count n must stay within 1 to 31, because a 32-bit shift by 32 is undefined; the rounds use
// 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The message schedule lives in a 16-word ring computed as the rounds need it;
// the roles of a..e rotate through the macro arguments, so no round moves a
// variable.
void ProcessBlock(uint32_t h[5], const uint8_t* block) {
  // Sixteen words suffice because each schedule word depends on none older than 16 rounds back, so
  // round t can overwrite the slot that held word t - 16.
  uint32_t w[16];
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
           uint32_t(block[4 * t + 2]) << 8 | uint32_t(block[4 * t + 3]);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

#define SHA1_W0(t) w[t]
// Modulo 16, the offsets 13, 8 and 2 mean t - 3, t - 8 and t - 14, and slot t still holds word t -
// 16. Round 16 thus mixes w[13], w[8], w[2] and w[0] and stores into w[0]. Since the macro writes
// the ring, it must be expanded exactly once a round, with t rising by one.
#define SHA1_W(t) (w[(t) & 15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// Only u and x change: u gathers the new leading value and x is rotated in place. The next round
// names the variables one place further on, so the u of this round is its v. The macro expands to
// two statements and cannot be the body of an unbraced if.
#define SHA1_ROUND(F, k, W, v, x, y, z, u, t) \
  u += Rotl(v, 5) + F(x, y, z) + (k) + W(t);   \
  x = Rotl(x, 30)
// Five rounds bring the names back to their starting roles, which is why every use can begin with
// a, b, c, d, e.
#define SHA1_FIVE(F, k, W, t)                        \
  SHA1_ROUND(F, k, W, a, b, c, d, e, t);             \
  SHA1_ROUND(F, k, W, e, a, b, c, d, (t) + 1);       \
  SHA1_ROUND(F, k, W, d, e, a, b, c, (t) + 2);       \
  SHA1_ROUND(F, k, W, c, d, e, a, b, (t) + 3);       \
  SHA1_ROUND(F, k, W, b, c, d, e, a, (t) + 4)

  SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_W0, 0);
  SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_W0, 5);
  SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_W0, 10);
  // This group is written out because the word source changes inside it: round 15 reads the last
  // word loaded from the block, and round 16 is the first to compute one. The arguments rotate
  // just as in SHA1_FIVE.
  SHA1_ROUND(SHA1_CH, 0x5A827999u, SHA1_W0, a, b, c, d, e, 15);
  SHA1_ROUND(SHA1_CH, 0x5A827999u, SHA1_W, e, a, b, c, d, 16);
  SHA1_ROUND(SHA1_CH, 0x5A827999u, SHA1_W, d, e, a, b, c, 17);
  SHA1_ROUND(SHA1_CH, 0x5A827999u, SHA1_W, c, d, e, a, b, 18);
  SHA1_ROUND(SHA1_CH, 0x5A827999u, SHA1_W, b, c, d, e, a, 19);
  SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_W, 20);
  SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_W, 25);
  SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_W, 30);
  SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_W, 35);
  SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_W, 40);
  SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_W, 45);
  SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_W, 50);
  SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_W, 55);
  SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_W, 60);
  SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_W, 65);
  SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_W, 70);
  SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_W, 75);

#undef SHA1_W0
#undef SHA1_W
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
#undef SHA1_ROUND
#undef SHA1_FIVE

  // Adding to the incoming hash, rather than replacing it, chains this block to those before it.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// Needs index in 0 to 63, which SHA1_Input ensures by emptying a full block at once. With 55 bytes
// waiting, the marker makes 56 and one block is enough; with 56 it makes 57 and a second block is
// needed.
void PadMessage(SHA1Context* context) {
  // 0x80, zeros to 56 bytes modulo 64 (an extra block when fewer than 8 bytes
  // remain), then the 64-bit big-endian bit length.
  context->block[context->index++] = 0x80;
  if (context->index > 56) {
    memset(context->block + context->index, 0, 64 - context->index);
    ProcessBlock(context->digest, context->block);
    context->index = 0;
  }
  memset(context->block + context->index, 0, 56 - context->index);
  // The shifts run 24, 16, 8, 0, so the highest byte comes first. A 3-byte message has 24 bits,
  // which puts 24 in block[63] and zeros in the seven bytes before it.
  for (int i = 0; i < 4; ++i) {
    context->block[56 + i] = uint8_t(context->lengthHigh >> (24 - 8 * i));
    context->block[60 + i] = uint8_t(context->lengthLow >> (24 - 8 * i));
  }
  ProcessBlock(context->digest, context->block);
  context->index = 0;
}

}  // namespace

// Must run before the first input, as the context has no initial values of its own. It is also the
// only way to reuse a context that is finished or corrupted.
int SHA1_Reset(SHA1Context* context) {
  if (context == nullptr) return 0;
  context->lengthLow = context->lengthHigh = 0;
  context->index = 0;
  context->digest[0] = 0x67452301;
  context->digest[1] = 0xEFCDAB89;
  context->digest[2] = 0x98BADCFE;
  context->digest[3] = 0x10325476;
  context->digest[4] = 0xC3D2E1F0;
  context->computed = 0;
  context->corrupted = 0;
  memset(context->block, 0, sizeof context->block);
  return 1;
}

int SHA1_Input(SHA1Context* context, const void* data, size_t length) {
  // Tested before the pointers and the flags, so empty input succeeds even with a null pointer and
  // does not corrupt a finished context.
  if (length == 0) return 1;
  if (context == nullptr || data == nullptr) return 0;
  if (context->computed || context->corrupted) {
    context->corrupted = 1;
    return 0;
  }
  // 2^64 - 1 bits at most: a length that would wrap both words corrupts the
  // context, as adding 8 per byte would.
  uint64_t bits = uint64_t(context->lengthHigh) << 32 | context->lengthLow;
  // Dividing the remaining room by 8 avoids multiplying length first, which could itself wrap. The
  // check precedes any change to the counters or the block.
  if (length > (UINT64_MAX - bits) / 8) {
    context->corrupted = 1;
    return 0;
  }
  bits += uint64_t(length) * 8;
  context->lengthLow = uint32_t(bits);
  context->lengthHigh = uint32_t(bits >> 32);

  const uint8_t* input = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // Whole blocks are hashed straight from the caller's memory, but only while the block is
    // empty, or earlier bytes would be hashed out of order. With index 10 and 150 bytes given, 54
    // complete the block, 64 go directly and 32 are kept.
    if (context->index == 0 && length >= 64) {
      ProcessBlock(context->digest, input);
      input += 64;
      length -= 64;
      continue;
    }
    size_t run = 64 - size_t(context->index);
    if (run > length) run = length;
    memcpy(context->block + context->index, input, run);
    context->index += int32_t(run);
    input += run;
    length -= run;
    if (context->index == 64) {
      ProcessBlock(context->digest, context->block);
      context->index = 0;
    }
  }
  return 1;
}

int SHA1_Result(SHA1Context* context, uint8_t bytes[20]) {
  if (context == nullptr || context->corrupted) return 0;
  // Padding alters the digest, so the computed flag lets it happen once; later calls return the
  // same bytes.
  if (!context->computed) {
    PadMessage(context);
    memset(context->block, 0, sizeof context->block);
    context->lengthLow = context->lengthHigh = 0;
    context->computed = 1;
  }
  // Byte 5, for example, is digest[1] shifted right by 16, the second highest byte of the second
  // word.
  if (bytes != nullptr)
    for (int i = 0; i < 20; ++i) bytes[i] = uint8_t(context->digest[i >> 2] >> (8 * (3 - (i & 3))));
  return 1;
}

void SHA1_Digest(const void* data, size_t length, uint8_t digest[20]) {
  SHA1Context context;
  SHA1_Reset(&context);
  SHA1_Input(&context, data, length);
  SHA1_Result(&context, digest);
}

void SHA1_Hex(const void* data, size_t length, char hex[41]) {
  uint8_t digest[20];
  SHA1_Digest(data, length, digest);
  Text_ToHex(digest, sizeof digest, hex);
}
