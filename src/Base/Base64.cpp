// Base64 coding (see Base64.h for the decoding rules).
#include "Base/Base64.h"

#include <cstring>

namespace {

// Converts bytes to Base64 text and back in buffers the caller provides, sized beforehand with the
// two size functions. Encoding turns three bytes into four characters through this table; decoding
// reverses that through Sextet and ends at the first character outside the table, so the
// terminator also stops it.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a character of the alphabet, -1 for any other byte.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Rounds up to whole groups and adds the terminator: 4 bytes give 6 / 3 * 4 + 1 = 9.
size_t Base64_EncodedSize(size_t length) { return (length + 2) / 3 * 4 + 1; }

void Base64_Encode(const void* data, size_t length, char* out) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  size_t rest = length - i;
  if (rest > 0) {
    // Absent bytes count as zero bits, so the single byte 0x4D becomes "TQ==".
    uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
}

int Base64_Decode(const char* text, int size, void* out, bool textMode) {
  if (text == nullptr || out == nullptr || size <= 0) return 0;
  uint8_t* dst = static_cast<uint8_t*>(out);
  // Text mode keeps the last byte for the terminator.
  const int limit = textMode ? size - 1 : size;
  int written = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  bool stopped = false;
  while (!stopped) {
    int values[4];
    int k = 0;
    while (k < 4) {
      int v = Sextet(p[k]);
      if (v < 0) {  // '=', NUL or any other character ends the data
        stopped = true;
        break;
      }
      values[k++] = v;
    }
    if (k == 0) break;
    for (int j = k; j < 4; ++j) values[j] = 0;
    uint32_t group = uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 | values[3];
    const uint8_t bytes[3] = {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
    // k characters carry k - 1 whole bytes; a lone trailing character yields nothing.
    for (int j = 0; j < k - 1; ++j) {
      // Leaves only this loop: later groups are still read, but nothing more is stored.
      if (written >= limit) break;
      dst[written++] = bytes[j];
    }
    p += k;
  }
  if (textMode) dst[written] = '\0';
  return written;
}

int Base64_DecodedSize(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  const size_t length = strlen(text);
  // Start of the final group, even a full one: length 8 gives 4, so its padding is left uncounted
  // below.
  const size_t last = (length - 1) / 4 * 4;
  size_t size = last / 4 * 3;
  for (size_t i = last + 1; i < length && Sextet(static_cast<unsigned char>(text[i])) >= 0; ++i) ++size;
  return size > size_t(INT32_MAX) ? INT32_MAX : int(size);
}
