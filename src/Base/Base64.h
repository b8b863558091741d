// Base64 with the RFC 4648 standard alphabet and '=' padding.
//
// Decoding is lenient in one fixed way: it stops at the first '=' or at the
// first character outside the alphabet (a line break included), and a group cut
// short there still yields its whole bytes (k characters give k - 1 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the encoder writes for length input bytes, the NUL included.
size_t Base64_EncodedSize(size_t length);
// Writes 4 characters per 3 bytes and a NUL; out holds Base64_EncodedSize bytes.
void Base64_Encode(const void* data, size_t length, char* out);

// Decodes text into at most size bytes of out and returns the data bytes
// written. In text mode the data never takes the last byte of out and a NUL
// always follows it (when size is above 0), so the result is a text.
int Base64_Decode(const char* text, int size, void* out, bool textMode);

// The data size of a text: 0 for the empty text, else 3 per 4-character group
// before the last group, plus the characters of the last group after its first,
// up to '=', a character outside the alphabet or the end. Never less than what
// Base64_Decode writes.
int Base64_DecodedSize(const char* text);
