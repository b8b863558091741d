// Text routines: copies, trimming, radix conversion, message breaks, lines.
#include "Base/TextRoutines.h"

#include <cstring>

#include "Base/UTF8.h"
#include "Platform/MemoryManager.h"
#include "Support/FrameTimer.h"

// The destination needs room for the text and its NUL, and must not overlap the text, since memcpy
// does not allow that.
void String_Copy(char* destination, const char* text) { memcpy(destination, text, strlen(text) + 1); }

char* Text_Duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

void Text_Replace(char** slot, const char* text) {
  char* copy = Text_Duplicate(text);
  MemFree(*slot);
  *slot = copy;
}

// The old block is freed before text is read, so unlike in Text_Replace, text must not point into
// *target. Null or all-blank text stores an allocated empty string, not null.
void Text_TrimmedCopy(char** target, const char* text) {
  MemFree(*target);
  *target = nullptr;
  if (text == nullptr) text = "";
  const char* begin = text;
  const char* end = text + strlen(text);
  while (begin < end && static_cast<signed char>(*begin) < 33) ++begin;
  while (end > begin && static_cast<signed char>(end[-1]) < 33) --end;
  size_t n = static_cast<size_t>(end - begin);
  char* copy = static_cast<char*>(MemAlloc(n + 1));
  memcpy(copy, begin, n);
  copy[n] = 0;
  *target = copy;
}

// Digits come out lowest first and are reversed at the end. For -255 in radix 16 both remainders
// are -15, index 20, which is 'f'; "ff-" then becomes "-ff". The loop tests after the first digit,
// so 0 gives "0".
char* Text_FromIntRadix(int32_t value, char* buffer, int radix) {
  // Indexed by 35 + remainder: the remainder keeps the sign of the value, so the
  // most negative value converts without being negated.
  static const char kDigits[] = "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
  char* p = buffer;
  if (radix < 2 || radix > 36) {
    *p = 0;
    return buffer;
  }
  bool negative = value < 0;
  do {
    int32_t remainder = value % radix;
    value /= radix;
    *p++ = kDigits[35 + remainder];
  } while (value != 0);
  // Appended last so that the reversal brings it to the front.
  if (negative) *p++ = '-';
  *p = 0;
  for (char *a = buffer, *b = p - 1; a < b; ++a, --b) {
    char t = *a;
    *a = *b;
    *b = t;
  }
  return buffer;
}

void Text_ToHex(const uint8_t* bytes, size_t count, char* out, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * count] = '\0';
}

int Text_HashToNewline(char* text) {
  if (text == nullptr) return 0;
  if (FrameTimerGameFlag) return UTF8_Length(text);
  char* out = text;
  // Each byte read writes at most one, so out never passes in and the rewrite needs no second
  // buffer.
  for (const char* in = text; *in != 0; ++in) {
    if (*in == '#') {
      // The backslash has already been copied, so the '#' overwrites it: a\#b#c becomes a#b, a
      // line feed, then c.
      if (out > text && out[-1] == '\\') {
        out[-1] = '#';
      } else {
        *out++ = '\n';
      }
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
  return UTF8_Length(text);
}

namespace {

// The length of the line break at p: 2 for a CR LF pair, 1 for a lone CR or
// LF, 0 for anything else.
int BreakLength(const char* p) {
  // Reading p[1] stays inside the text, because *p is not the NUL and at worst p[1] is.
  if (*p == '\r') return p[1] == '\n' ? 2 : 1;
  return *p == '\n' ? 1 : 0;
}

}  // namespace

// Counts breaks, then adds the unfinished last line unless a CR or CR LF closed the text.
// "a\r\nb\r\n" gives 2, while "a\nb\n" gives 3.
int Text_CountLines(const char* text) {
  if (text == nullptr || *text == 0) return 0;
  int count = 0;
  bool endsInCarriageReturn = false;
  for (const char* p = text; *p != 0;) {
    const int n = BreakLength(p);
    if (n == 0) {
      endsInCarriageReturn = false;
      ++p;
      continue;
    }
    ++count;
    endsInCarriageReturn = *p == '\r';
    p += n;
  }
  return endsInCarriageReturn ? count : count + 1;
}

// The entries point into text itself, so text must outlive the array and the lines are not freed
// singly. When count exceeds the lines found, the remaining entries stay null; when it is smaller,
// the later lines are left out and uncut.
char** Text_SplitLines(char* text, int count) {
  if (text == nullptr || *text == 0 || count < 1) return nullptr;
  auto** lines = static_cast<char**>(MemAllocClear(sizeof(char*) * static_cast<size_t>(count)));
  int filled = 0;
  char* start = text;
  bool endsInCarriageReturn = false;
  for (char* p = text; *p != 0 && filled < count;) {
    const int n = BreakLength(p);
    if (n == 0) {
      endsInCarriageReturn = false;
      ++p;
      continue;
    }
    endsInCarriageReturn = *p == '\r';
    for (int i = 0; i < n; ++i) *p++ = 0;
    lines[filled++] = start;
    start = p;
  }
  // Runs only when the loop reached the end of the text with room left; the test mirrors the
  // return of Text_CountLines.
  if (filled < count && !endsInCarriageReturn) lines[filled++] = start;
  return lines;
}
