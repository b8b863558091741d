// Number-to-text. The standard library's to_chars gives the digits (shortest
// round-trip, or correctly rounded to a precision); this file only lays them
// out. With the value written as 0.d1d2...dk x 10^n:
//   n < -5 or n > k + 20   d1[.d2...dk]e(+|-)exponent
//   -5 <= n <= 0           0. then -n zeros then the digits
//   0 < n < k              the digits with a point after the first n
//   k <= n <= k + 20       the digits then n - k zeros
#include "Base/FormatDouble.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

char* Put(char* p, const char* text) {
  size_t n = strlen(text);
  memcpy(p, text, n + 1);
  return p + n;
}

}  // namespace

char* FormatDouble(char* buffer, const double* valuePointer, int digits, int bufferSize) {
  // Widened: a digit count near INT_MAX must not wrap the check.
  if (static_cast<int64_t>(bufferSize) < static_cast<int64_t>(std::max(digits, 0)) + 10) return nullptr;
  const double value = *valuePointer;
  if (std::isnan(value)) return Put(buffer, "NaN");
  if (std::isinf(value)) return Put(buffer, value < 0 ? "-Infinity" : "Infinity");
  if (value == 0) return Put(buffer, std::signbit(value) ? "-0" : "0");

  // Scientific form from to_chars: [-]d[.ddd]e(+|-)xx. 17 digits plus sign,
  // point and exponent fit in 32 bytes; a precision up to the caller's buffer.
  char scratch[64];
  char* big = nullptr;
  char* sci = scratch;
  size_t sciSize = sizeof scratch;
  if (digits > 20) {
    sciSize = static_cast<size_t>(digits) + 32;
    big = static_cast<char*>(MemAlloc(sciSize));
    if (big == nullptr) return nullptr;
    sci = big;
  }
  std::to_chars_result r = digits > 0
                               ? std::to_chars(sci, sci + sciSize, std::fabs(value), std::chars_format::scientific,
                                               digits - 1)
                               : std::to_chars(sci, sci + sciSize, std::fabs(value), std::chars_format::scientific);

  // Split into the digit string (the point dropped, in place) and the exponent.
  char* d = sci;
  const char* s = sci + 1;
  int k = 1;
  if (*s == '.') {
    for (++s; *s != 'e'; ++s) d[k++] = *s;
  }
  ++s;  // past 'e'
  const bool negativeExponent = *s++ == '-';
  int exponent = 0;
  for (; s < r.ptr; ++s) exponent = exponent * 10 + (*s - '0');
  if (negativeExponent) exponent = -exponent;
  while (k > 1 && d[k - 1] == '0') --k;  // the layout takes no trailing zeros
  const int n = exponent + 1;

  const bool exponentForm = n < -5 || n > k + 20;
  long need = value < 0 ? 1 : 0;
  if (exponentForm) {
    int shown = n < 1 ? 1 - n : n - 1;
    need += 1 + (k > 1 ? k : 0) + 2 + (shown >= 100 ? 3 : shown >= 10 ? 2 : 1);
  } else if (n <= 0) {
    need += 2 - n + k;
  } else if (n < k) {
    need += k + 1;
  } else {
    need += n;
  }
  if (bufferSize < k + 6 || need + 1 > bufferSize) {
    MemFree(big);
    return nullptr;
  }

  char* out = buffer;
  if (value < 0) *out++ = '-';
  if (exponentForm) {
    *out++ = d[0];
    if (k > 1) {
      *out++ = '.';
      memcpy(out, d + 1, static_cast<size_t>(k - 1));
      out += k - 1;
    }
    *out++ = 'e';
    int shown = n - 1;
    if (n < 1) {
      *out++ = '-';
      shown = 1 - n;
    } else {
      *out++ = '+';
    }
    out = std::to_chars(out, out + 8, shown).ptr;
  } else if (n <= 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -n; ++i) *out++ = '0';
    memcpy(out, d, static_cast<size_t>(k));
    out += k;
  } else if (n < k) {
    memcpy(out, d, static_cast<size_t>(n));
    out += n;
    *out++ = '.';
    memcpy(out, d + n, static_cast<size_t>(k - n));
    out += k - n;
  } else {
    memcpy(out, d, static_cast<size_t>(k));
    out += k;
    for (int i = k; i < n; ++i) *out++ = '0';
  }
  *out = 0;
  MemFree(big);
  return out;
}
