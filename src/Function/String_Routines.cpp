// String built-in work on UTF-8 texts.
#include "Function/String_Routines.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kNotFound = std::string_view::npos;

// Bytes of the code point at p, cut at the end of the text.
inline size_t CharLen(const char* p, size_t left) {
  auto b = static_cast<uint8_t>(*p);
  size_t n = b < 0x80 ? 1 : (b >= 0xF0 && b <= 0xF7) ? 4 : (b & 0x20) != 0 ? 3 : 2;
  return n < left ? n : left;
}

uint32_t Decode(const char* p, size_t n) {
  auto b = [p](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i])); };
  uint32_t lead = b(0);
  if (lead < 0x80) return lead;
  size_t want = (lead >= 0xF0 && lead <= 0xF7) ? 4 : (lead & 0x20) != 0 ? 3 : 2;
  if (n < want) return 0xFFFD;  // cut short by the end of the text
  if (want == 2) return (lead & 0x1F) << 6 | (b(1) & 0x3F);
  if (want == 3) return (lead & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return (lead & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

void Encode(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | ((c >> 18) & 7)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Byte offset after skipping `count` code points from `from` (stops at the end).
size_t Skip(std::string_view text, size_t from, int64_t count) {
  size_t i = from;
  for (int64_t n = 0; n < count && i < text.size(); ++n) i += CharLen(text.data() + i, text.size() - i);
  return i;
}

// True when the `length` bytes at `at` (which starts a code point) end on a
// code point of the text, so that they hold whole characters only.
bool EndsOnCharacter(std::string_view text, size_t at, size_t length) {
  size_t end = at + length;
  size_t i = at;
  while (i < end) i += CharLen(text.data() + i, text.size() - i);
  return i == end;
}

// First occurrence of needle at a code point reached by stepping from `from`;
// *steps receives the code points stepped over. The byte search jumps ahead
// and the stepping then checks that the hit starts and ends on code points.
size_t Find(std::string_view text, std::string_view needle, size_t from, int64_t* steps) {
  size_t i = from;
  int64_t n = 0;
  while (i < text.size()) {
    size_t hit = text.find(needle, i);
    if (hit == kNotFound) break;
    while (i < hit) {
      // Eight ASCII bytes are eight code points.
      uint64_t word;
      if (hit - i >= 8 && (memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
        i += 8;
        n += 8;
        continue;
      }
      i += CharLen(text.data() + i, text.size() - i);
      ++n;
    }
    if (i == hit) {
      if (EndsOnCharacter(text, hit, needle.size())) {
        if (steps != nullptr) *steps = n;
        return hit;
      }
      // The needle ends part way through a character here: not a match.
      i += CharLen(text.data() + i, text.size() - i);
      ++n;
    }
  }
  return kNotFound;
}

}  // namespace

int64_t String_CodePointCount(std::string_view text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size(); i += CharLen(text.data() + i, text.size() - i)) ++n;
  return n;
}

int64_t String_Pos(std::string_view needle, std::string_view text) {
  if (needle.empty() || text.empty()) return 0;
  int64_t steps = 0;
  return Find(text, needle, 0, &steps) == kNotFound ? 0 : steps + 1;
}

std::string String_Copy(std::string_view text, int64_t position, int64_t count) {
  size_t start = Skip(text, 0, std::max<int64_t>(position, 1) - 1);
  size_t end = Skip(text, start, std::max<int64_t>(count, 0));
  return std::string(text.substr(start, end - start));
}

std::string String_CharAt(std::string_view text, int64_t position) {
  size_t at = Skip(text, 0, std::max<int64_t>(position - 1, 0));
  if (at >= text.size()) return "";
  return std::string(text.substr(at, CharLen(text.data() + at, text.size() - at)));
}

int64_t String_OrdAt(std::string_view text, int64_t position) {
  size_t at = Skip(text, 0, std::max<int64_t>(position - 1, 0));
  if (at >= text.size()) return -1;
  return Decode(text.data() + at, CharLen(text.data() + at, text.size() - at));
}

namespace {

// Skip(text, 0, count) from the cursor. A code point's length depends on its
// own bytes only, so walking on from any place Skip reached gives what
// walking from the start gives. The cursor counts only the code points
// actually passed, so one left at the end stays exact.
size_t SkipFrom(std::string_view text, StringCursor* cursor, int64_t count) {
  if (cursor->chars > count || cursor->offset > text.size()) *cursor = StringCursor{};
  size_t i = cursor->offset;
  int64_t n = cursor->chars;
  for (; n < count && i < text.size(); ++n) i += CharLen(text.data() + i, text.size() - i);
  *cursor = StringCursor{n, i};
  return i;
}

}  // namespace

std::string String_CharAt(std::string_view text, int64_t position, StringCursor* cursor) {
  size_t at = SkipFrom(text, cursor, std::max<int64_t>(position - 1, 0));
  if (at >= text.size()) return "";
  return std::string(text.substr(at, CharLen(text.data() + at, text.size() - at)));
}

int64_t String_OrdAt(std::string_view text, int64_t position, StringCursor* cursor) {
  size_t at = SkipFrom(text, cursor, std::max<int64_t>(position - 1, 0));
  if (at >= text.size()) return -1;
  return Decode(text.data() + at, CharLen(text.data() + at, text.size() - at));
}

int32_t String_ByteAt(std::string_view text, int64_t position) {
  if (text.empty()) return 0;
  int64_t index = std::min<int64_t>(std::max<int64_t>(position - 1, 0), static_cast<int64_t>(text.size()) - 1);
  return static_cast<uint8_t>(text[static_cast<size_t>(index)]);
}

bool String_SetByteAt(std::string_view text, int64_t position, int32_t byte, std::string* out) {
  out->assign(text);
  if (position < 1 || position > static_cast<int64_t>(text.size())) return false;
  (*out)[static_cast<size_t>(position - 1)] = static_cast<char>(byte & 0xFF);
  out->resize(strlen(out->c_str()));  // a 0 byte ends the text
  return true;
}

std::string String_Delete(std::string_view text, int64_t position, int64_t count) {
  int64_t length = String_CodePointCount(text);
  if (count < 1 || position < 1 || position > length) return std::string(text);
  size_t start = Skip(text, 0, position - 1);
  size_t end = Skip(text, start, std::min(count, length - position + 1));
  std::string out(text.substr(0, start));
  out.append(text.substr(end));
  return out;
}

std::string String_Insert(std::string_view insert, std::string_view text, int64_t position) {
  size_t at = position < 1 ? 0 : Skip(text, 0, position - 1);
  std::string out;
  out.reserve(text.size() + insert.size());
  out.append(text.substr(0, at));
  out.append(insert);
  out.append(text.substr(at));
  return out;
}

std::string String_ChangeCase(std::string_view text, bool upper) {
  // The user's locale as the environment names it now, made once per change
  // of those variables and used through the *_l functions only.
  static std::mutex lock;
  static locale_t locale = nullptr;
  static std::string names;
  locale_t use;
  {
    std::lock_guard<std::mutex> hold(lock);
    std::string now;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = getenv(variable);
      now += v != nullptr ? v : "";
      now += '\n';
    }
    if (locale == nullptr || now != names) {
      locale_t made = newlocale(LC_CTYPE_MASK, "", nullptr);
      if (made == nullptr) made = newlocale(LC_CTYPE_MASK, "C", nullptr);
      if (locale != nullptr) freelocale(locale);
      locale = made;
      names = now;
    }
    use = locale;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLen(text.data() + i, text.size() - i);
    auto c = static_cast<wint_t>(Decode(text.data() + i, n));
    if (upper ? iswlower_l(c, use) : iswupper_l(c, use)) {
      Encode(&out, static_cast<uint32_t>(upper ? towupper_l(c, use) : towlower_l(c, use)));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string String_Filter(std::string_view text, bool letters, bool digits) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLen(text.data() + i, text.size() - i);
    char c = text[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (n == 1 && ((letters && letter) || (digits && digit))) out.push_back(c);
    i += n;
  }
  return out;
}

std::string String_Replace(std::string_view text, std::string_view needle, std::string_view replacement, bool all) {
  if (text.empty() || needle.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (;;) {
    size_t hit = Find(text, needle, from, nullptr);
    if (hit == kNotFound) break;
    out.append(text.substr(from, hit - from));
    out.append(replacement);
    from = hit + needle.size();
    if (!all) break;
  }
  out.append(text.substr(from));
  return out;
}

int64_t String_Count(std::string_view needle, std::string_view text) {
  if (text.empty()) return 0;
  if (needle.empty()) return static_cast<int64_t>(text.size());
  int64_t count = 0;
  // Each search resumes at the character after the start of the last
  // occurrence, so overlapping occurrences count. One byte after it would be
  // inside a character of several bytes, and the search, stepping by
  // characters from there, would pass the next real start.
  for (size_t from = 0;;) {
    size_t hit = Find(text, needle, from, nullptr);
    if (hit == kNotFound) return count;
    ++count;
    from = hit + std::max<size_t>(1, CharLen(text.data() + hit, text.size() - hit));
  }
}

std::string String_HashToNewline(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLen(text.data() + i, text.size() - i);
    char c = text[i];
    if (n == 1 && c == '#' && !escaped) {
      out.append("\r\n");
    } else {
      out.append(text.substr(i, n));
    }
    escaped = n == 1 && c == '\\';
    i += n;
  }
  return out;
}

std::string String_Format(double x, int64_t total, int64_t decimals) {
  // Widths past any text a game could want are held at a million characters.
  constexpr int64_t kLimit = 1000000;
  int64_t t = std::clamp<int64_t>(total, 0, kLimit);
  int64_t d = std::clamp<int64_t>(decimals, 0, kLimit);
  int width = static_cast<int>(d > 0 ? t + d + 1 : t + d);
  int precision = static_cast<int>(d);
  int size = snprintf(nullptr, 0, "%*.*f", width, precision, x);
  if (size < 0) return "";
  std::vector<char> out(static_cast<size_t>(size) + 1);
  int written = snprintf(out.data(), out.size(), "%*.*f", width, precision, x);
  return std::string(out.data(), static_cast<size_t>(std::clamp(written, 0, size)));
}

std::string String_Chr(int64_t c) {
  std::string out;
  if (c <= 127) {
    if ((c & 0x7F) != 0) out.push_back(static_cast<char>(c & 0x7F));
  } else {
    Encode(&out, static_cast<uint32_t>(c));
  }
  return out;
}

std::string String_AnsiChar(int64_t c) {
  return (c & 0xFF) == 0 ? std::string() : std::string(1, static_cast<char>(c & 0xFF));
}

std::string String_AsciiOnly(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLen(text.data() + i, text.size() - i);
    if (n == 1) out.push_back(text[i]);
    i += n;
  }
  return out;
}

int64_t String_Ord(std::string_view text) {
  if (text.empty()) return 0;
  return Decode(text.data(), CharLen(text.data(), text.size()));
}
