// SHA-1 message digest (FIPS 180-1) with the interface of the RFC 3174
// reference code, except that success is 1 and failure 0. A context hashes one
// message: after SHA1_Result further input marks it corrupted, and a message
// longer than 2^64 - 1 bits does too.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1Context {
  uint32_t digest[5];  // the intermediate hash, the digest once computed
  uint32_t lengthLow;  // message length in bits
  uint32_t lengthHigh;
  uint8_t block[64];
  int32_t index;  // bytes in block
  int32_t computed;
  int32_t corrupted;
};

int SHA1_Reset(SHA1Context* context);
int SHA1_Input(SHA1Context* context, const void* data, size_t length);
// Pads and finishes the message once; 1 on success, 0 when corrupted. When
// bytes is given it receives the 20 digest bytes (big-endian words).
int SHA1_Result(SHA1Context* context, uint8_t bytes[20] = nullptr);

// One-shot forms: 20 digest bytes, or 40 lower-case hexadecimal digits and a NUL.
void SHA1_Digest(const void* data, size_t length, uint8_t digest[20]);
void SHA1_Hex(const void* data, size_t length, char hex[41]);
