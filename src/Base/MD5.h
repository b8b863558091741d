// MD5 message digest (RFC 1321), with the reference interface: initialise a
// context, feed it any number of pieces, then finalise. The context keeps the
// bit count as two 32-bit words (low first) so inputs past 512 MiB count right.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5Context {
  uint32_t count[2];  // bits hashed so far, low word first
  uint32_t state[4];
  uint8_t buffer[64];  // bytes of the current, unfinished block
  uint8_t digest[16];  // written by MD5_Final
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* data, size_t length);
void MD5_Final(MD5Context* context);
void MD5_Transform(uint32_t state[4], const uint8_t block[64]);

// One-shot forms: 16 digest bytes, or 32 lower-case hexadecimal digits and a NUL.
void MD5_Digest(const void* data, size_t length, uint8_t digest[16]);
void MD5_Hex(const void* data, size_t length, char hex[33]);
