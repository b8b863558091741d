// MD5 (RFC 1321). Words are little-endian; the four rounds use the published
// shift amounts and sine-derived constants.
#include "Base/MD5.h"

#include <cstring>

#include "Base/TextRoutines.h"

namespace {

// n must stay between 1 and 31, because shifting a 32-bit value by 32 is undefined; the steps
// below use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Takes each bit from y where x has a 1 and from z where x has a 0; G chooses in the same way with
// z as the selector.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Expands to two statements, so it cannot stand as the body of an unbraced if or loop. Only a
// changes, and its additions rely on unsigned arithmetic wrapping at 32 bits.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
  a += f(b, c, d) + (x) + (ac);           \
  a = Rotl(a, s) + b

// Assembling single bytes makes the result independent of alignment and host byte order: 01 02 03
// 04 gives 0x04030201. The casts come before the shifts because a byte would otherwise be promoted
// to signed int, which a shift by 24 can overflow.
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// Mixes one 64-byte block into the running state. The values are not moved between variables after
// each step; the argument order rotates instead, so four consecutive steps update a, d, c and b
// once each.
void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  // The second round reads the words five apart, modulo 16: 1, 6, 11, 0 and so on.
  MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // The third round starts at word 5 and advances by three, modulo 16.
  MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  // The fourth round starts at word 0 and advances by seven, modulo 16.
  MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  // The state from before the block is added back, which chains the blocks together; this is why
  // the rounds work on copies.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP

// Must run before the first MD5_Update, and again before a context is used for another message,
// since MD5_Final leaves the padding counted and hashed.
void MD5_Init(MD5Context* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  memset(context->buffer, 0, sizeof context->buffer);
  memset(context->digest, 0, sizeof context->digest);
}

void MD5_Update(MD5Context* context, const void* data, size_t length) {
  // Returning here lets an empty piece come with a null pointer, which then never reaches memcpy.
  if (length == 0) return;
  const uint8_t* input = static_cast<const uint8_t*>(data);
  // Bytes waiting in the buffer, read before the count moves on. After 70 bytes the count is 560
  // bits, and 560 / 8 modulo 64 gives 6. The low word is enough because 2^32 bits is a whole
  // number of blocks.
  size_t used = (context->count[0] >> 3) & 0x3F;

  // The bit count is 64 bits wide: carry into the high word.
  uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(length) * 8;
  context->count[0] = uint32_t(bits);
  context->count[1] = uint32_t(bits >> 32);

  size_t room = 64 - used;
  size_t i = 0;
  // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, the next 64 are hashed
  // straight from the input, and 32 remain for the buffer.
  if (length >= room) {
    memcpy(context->buffer + used, input, room);
    MD5_Transform(context->state, context->buffer);
    for (i = room; i + 63 < length; i += 64) MD5_Transform(context->state, input + i);
    used = 0;
  }
  // Fewer than 64 bytes are ever left waiting, so the next call has room for at least one.
  memcpy(context->buffer + used, input + i, length - i);
}

void MD5_Final(MD5Context* context) {
  uint8_t bits[8];
  // The length is saved before padding, because MD5_Update counts the padding bytes too.
  StoreLE(bits, context->count[0]);
  StoreLE(bits + 4, context->count[1]);

  static const uint8_t kPadding[64] = {0x80};
  size_t used = (context->count[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, leaving 8 for the length. At least one byte is needed for the 0x80
  // marker: 55 waiting bytes take 1, while 56 take 64, the whole of kPadding.
  size_t pad = used < 56 ? 56 - used : 120 - used;
  MD5_Update(context, kPadding, pad);
  // These 8 bytes complete the last block, so this call also runs the final transform; the state
  // is not the digest until then.
  MD5_Update(context, bits, 8);

  for (int i = 0; i < 4; ++i) StoreLE(context->digest + 4 * i, context->state[i]);
}

void MD5_Digest(const void* data, size_t length, uint8_t digest[16]) {
  MD5Context context;
  MD5_Init(&context);
  MD5_Update(&context, data, length);
  MD5_Final(&context);
  // The result is copied out only after all input is read, so digest may overlap data.
  memcpy(digest, context.digest, 16);
}

void MD5_Hex(const void* data, size_t length, char hex[33]) {
  uint8_t digest[16];
  MD5_Digest(data, length, digest);
  Text_ToHex(digest, sizeof digest, hex);
}
