// UTF-8 code points: decoding by lead byte, bounded by the terminating NUL.
#include "Base/UTF8.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// Bytes that a lead byte announces: below 0x80 one; 0xF0-0xF7 four; other bytes
// with bit 5 set three; the rest two.
inline int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xF8) == 0xF0) return 4;
  if (c & 0x20) return 3;
  return 2;
}

inline uint32_t Decode(const unsigned char* p, int* used) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *used = c == 0 ? 0 : 1;
    return c;
  }
  int n = SequenceLength(c);
  for (int i = 1; i < n; ++i) {
    if (p[i] == 0) {
      *used = i;  // stop on the NUL inside the sequence
      return kUTF8_Truncated;
    }
  }
  *used = n;
  switch (n) {
    case 4:
      return (uint32_t(c & 7) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
             uint32_t(p[3] & 0x3F);
    case 3:
      return (uint32_t(c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | uint32_t(p[2] & 0x3F);
    default:
      return (uint32_t(c & 0x1F) << 6) | uint32_t(p[1] & 0x3F);
  }
}

// Word-at-a-time helpers for the fast paths. They only ever load bytes before
// the terminating NUL (the ends come from strlen), and they skip only code
// points whose bytes are identical in both texts or plain ASCII, which decode
// the same as the byte-by-byte walk would.
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

inline uint64_t Load8(const char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}

inline bool HasByte(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kLowBits * c);
  return ((x - kLowBits) & ~x & kHighBits) != 0;
}

// Skips the longest prefix of whole code points that is byte-identical in a
// and b, eight bytes at a time, counting the code points skipped (stops early
// at limit code points). Both must start on a code point.
inline void SkipEqual(const char*& a, const char*& b, const char* endA, const char* endB, int* count, int limit) {
  while (endA - a >= 8 && endB - b >= 8 && *count <= limit - 8) {
    uint64_t wa = Load8(a);
    if (wa != Load8(b)) return;
    if ((wa & kHighBits) == 0) {
      a += 8;
      b += 8;
      *count += 8;
      continue;
    }
    // Identical bytes: step over the code points that lie wholly in the word.
    int used = 0;
    while (used < 8) {
      int n = SequenceLength(static_cast<unsigned char>(a[used]));
      if (used + n > 8) break;
      used += n;
      ++*count;
    }
    if (used == 0) return;
    a += used;
    b += used;
  }
}

inline uint32_t Lower(uint32_t cp) { return cp <= 255 ? static_cast<uint32_t>(tolower(static_cast<int>(cp))) : cp; }

}  // namespace

uint32_t UTF8_ReadChar(const char** cursor) {
  int used;
  uint32_t cp = Decode(reinterpret_cast<const unsigned char*>(*cursor), &used);
  *cursor += used;
  return cp;
}

uint32_t UTF8_PeekChar(const char* text) {
  int used;
  return Decode(reinterpret_cast<const unsigned char*>(text), &used);
}

int UTF8_CharSize(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

void UTF8_WriteChar(char** writer, uint32_t cp) {
  auto* p = reinterpret_cast<unsigned char*>(*writer);
  if (cp < 0x80) {
    *p++ = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 7));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  *writer = reinterpret_cast<char*>(p);
}

int UTF8_Length(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  const char* end = text + strlen(text);  // no NUL before end: sequences cut by it stop there
  int count = 0;
  while (p < end) {
    if (end - p >= 8 && (Load8(p) & kHighBits) == 0) {
      p += 8;
      count += 8;
      continue;
    }
    int n = SequenceLength(static_cast<unsigned char>(*p));
    p += n < end - p ? n : end - p;
    ++count;
  }
  return count;
}

int UTF8_Compare(const char* a, const char* b) {
  int skipped = 0;
  SkipEqual(a, b, a + strlen(a), b + strlen(b), &skipped, INT_MAX);
  for (;;) {
    bool ended = *a == 0 || *b == 0;
    uint32_t ca = UTF8_ReadChar(&a);
    uint32_t cb = UTF8_ReadChar(&b);
    if (ca != cb || ended) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

int UTF8_CompareNoCase(const char* a, const char* b) {
  for (;;) {
    bool ended = *a == 0 || *b == 0;
    uint32_t ca = UTF8_ReadChar(&a);
    uint32_t cb = UTF8_ReadChar(&b);
    if (ended || Lower(ca) != Lower(cb)) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

int UTF8_CompareN(const char* a, const char* b, int n) {
  int i = 0;
  if (n > 8) {
    // n code points take at most 4n bytes: never measure further than that.
    size_t most = static_cast<size_t>(n) * 4;
    SkipEqual(a, b, a + strnlen(a, most), b + strnlen(b, most), &i, n);
  }
  for (; i < n; ++i) {
    bool aEnded = *a == 0;
    bool bEnded = *b == 0;
    uint32_t ca = UTF8_ReadChar(&a);
    uint32_t cb = UTF8_ReadChar(&b);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    // A malformed sequence can decode to 0; an ended text still differs from it.
    if (aEnded != bEnded) return aEnded ? -1 : 1;
    if (aEnded) return 0;
  }
  return 0;
}

const char* UTF8_Find(const char* haystack, const char* needle) {
  if (haystack == nullptr || needle == nullptr || *haystack == 0) return nullptr;
  int needleLength = UTF8_Length(needle);
  if (needleLength == 0) return haystack;
  const uint32_t first = UTF8_PeekChar(needle);
  const char* rest = needle;
  UTF8_ReadChar(&rest);
  const char* end = haystack + strlen(haystack);
  const char* at = haystack;
  while (at < end) {
    // Eight ASCII bytes are eight one-byte code points: skip them when none of
    // them is the needle's first code point.
    if (end - at >= 8) {
      uint64_t w = Load8(at);
      if ((w & kHighBits) == 0 && (first >= 0x80 || !HasByte(w, static_cast<unsigned char>(first)))) {
        at += 8;
        continue;
      }
    }
    const char* next = at;
    if (UTF8_ReadChar(&next) == first && UTF8_CompareN(next, rest, needleLength - 1) == 0) return at;
    at = next;
  }
  return nullptr;
}

const char* UTF8_FindLastOf(const char* text, int c1, int c2) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (*p != 0) ++p;
  const signed char s1 = static_cast<signed char>(c1);
  const signed char s2 = static_cast<signed char>(c2);
  for (;;) {
    signed char c = static_cast<signed char>(*p);
    if (c == s1 || c == s2) return p;
    if (p == text) return nullptr;
    --p;
    while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
  }
}
