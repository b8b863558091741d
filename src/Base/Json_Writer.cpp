/*
 * Appends names, strings and numbers to one growing text, while the header's inline methods add
 * brackets and the separators of array elements. String copies runs of plain bytes whole and
 * escapes the rest singly; Member uses it for names, so both follow the same rules. Fixed6 works
 * in exact 128-bit integers and leaves only very large values to snprintf. Member reads the
 * innermost entry of the container stack, so an object must be open before it is called.
 */
#include "Base/Json_Writer.h"

#include "Base/Console.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Bytes that leave a string as they are: everything but the quote, the
// backslash, the slash and control characters (a zero byte ends the text).
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    // Bytes from 0x80 up count as plain, so UTF-8 sequences pass through unchanged.
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != '"' && c != '\\' && c != '/';
  }
};
constexpr PlainBytes kPlain;

// Writes "." and six digits ending at end; the new start.
char* FractionDigits(char* end, uint32_t fraction) {
  // Filled from the right so that leading zeros are kept: 5 becomes ".000005".
  for (int i = 0; i < 6; ++i) {
    *--end = char('0' + fraction % 10);
    fraction /= 10;
  }
  *--end = '.';
  return end;
}

}  // namespace

void JsonWriter::ReportCut(const char* what) const {
  if (cut_) ReleaseConsole.Output("%s: values nested more than %zu deep were written as null\n", what, kMaxDepth);
}

void JsonWriter::Member(const char* name, size_t length) {
  text_ += first_.back() ? " " : ", ";
  first_.back() = false;
  String(name, length);
  text_ += ": ";
}

void JsonWriter::String(const char* text, size_t length) {
  text_ += '"';
  size_t i = 0;
  while (i < length) {
    size_t run = i;
    while (i < length && kPlain.plain[static_cast<unsigned char>(text[i])]) ++i;
    text_.append(text + run, i - run);
    if (i >= length) break;
    unsigned char c = static_cast<unsigned char>(text[i++]);
    // Stops at a zero byte even when length goes on; the closing quote is still written.
    if (c == 0) break;
    switch (c) {
      case '"': text_ += "\\\""; break;
      case '\\': text_ += "\\\\"; break;
      case '/': text_ += "\\/"; break;
      case '\b': text_ += "\\b"; break;
      case '\f': text_ += "\\f"; break;
      case '\n': text_ += "\\n"; break;
      case '\r': text_ += "\\r"; break;
      case '\t': text_ += "\\t"; break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        text_.append(e, 6);
        break;
      }
    }
  }
  text_ += '"';
}

void JsonWriter::Integer(int64_t n) {
  // The longest value, INT64_MIN, takes 20 characters.
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, n);
  text_.append(b, size_t(r.ptr - b));
}

void JsonWriter::Fixed6(double x) {
  if (std::isnan(x)) {
    text_ += "NaN";
    return;
  }
  if (std::isinf(x)) {
    text_ += x > 0 ? "Infinity" : "-Infinity";
    return;
  }
  // x = m * 2^e exactly; x * 10^6 = m * 5^6 * 2^(e + 6), rounded half to even
  // as printf rounds. Values too large for 128 bits go through printf.
  int e = 0;
  double f = std::frexp(std::fabs(x), &e);  // |x| = f * 2^e, f in [0.5, 1)
  // Scales the fraction to a whole number below 2^53, which loses no bits of a double.
  auto m = static_cast<uint64_t>(std::ldexp(f, 53));
  e -= 53;
  int shift = e + 6;
  // m * 15625 is below 2^67, so a shift of up to 60 stays within 128 bits.
  if (x != 0 && shift > 60) {
    char b[400];
    int n = snprintf(b, sizeof b, "%lf", x);
    text_.append(b, size_t(n));
    return;
  }
  unsigned __int128 q = static_cast<unsigned __int128>(m) * 15625u;
  if (x == 0) {
    q = 0;
  } else if (shift >= 0) {
    q <<= shift;
  } else if (shift <= -127) {
    q = 0;  // far below half a millionth
  } else {
    unsigned s = unsigned(-shift);
    unsigned __int128 whole = q >> s;
    unsigned __int128 rest = q - (whole << s);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    // For 0.0078125 the exact count is 7812.5 millionths: rest equals half and 7812 is even, so it
    // stays and prints 0.007812.
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    q = whole;
  }
  char b[64];
  char* end = b + sizeof b;
  char* p = end;
  uint32_t fraction;
  // Plain 64-bit division when the value fits; the other branch does the same in 128 bits.
  if (q <= UINT64_MAX) {
    auto small = static_cast<uint64_t>(q);
    fraction = static_cast<uint32_t>(small % 1000000u);
    uint64_t integer = small / 1000000u;
    p = FractionDigits(p, fraction);
    // Runs at least once, so values below one get their "0" before the point.
    do {
      *--p = char('0' + integer % 10);
      integer /= 10;
    } while (integer != 0);
  } else {
    fraction = static_cast<uint32_t>(q % 1000000u);
    unsigned __int128 integer = q / 1000000u;
    p = FractionDigits(p, fraction);
    do {
      *--p = char('0' + static_cast<unsigned>(integer % 10));
      integer /= 10;
    } while (integer != 0);
  }
  // Tests the sign bit, not x < 0, so negative zero prints as -0.000000.
  if (std::signbit(x)) *--p = '-';
  text_.append(p, size_t(end - p));
}
