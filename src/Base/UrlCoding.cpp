// URL percent-encoding (see UrlCoding.h).
#include "Base/UrlCoding.h"

#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

// Url_Encode asks this in both its passes, so the size counted in the first matches what the
// second writes.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

char* Url_Encode(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  // Starts at one for the NUL: "a b" needs 1 + 1 + 3 + 1 = 6 bytes, for "a%20b".
  size_t size = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) size += Unreserved(*p) ? 1 : 3;
  char* out = static_cast<char*>(MemAlloc(size));
  if (out == nullptr) return nullptr;
  char* w = out;
  // Unsigned bytes keep the kHex indexes in 0..15: 0xE9 gives 14 and 9, where a signed char would
  // shift to a negative index.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (Unreserved(*p)) {
      *w++ = char(*p);
    } else {
      *w++ = '%';
      *w++ = kHex[*p >> 4];
      *w++ = kHex[*p & 15];
    }
  }
  *w = '\0';
  return out;
}
