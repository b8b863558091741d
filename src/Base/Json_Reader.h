// A strict JSON reader that hands what it reads to a sink as it goes, so a
// caller builds its own values straight from the text (no tree in between).
//
// The grammar is the standard one: white space is blank, tab, line feed and
// carriage return; numbers are -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?;
// strings hold no raw control characters and only the escapes \" \\ \/ \b \f
// \n \r \t \uXXXX. Nesting deeper than the limit given is refused, so the
// recursion stays bounded whatever the text.
//
// Values reach the sink the way the json-c library reports them, so that a
// reader over this and one over json-c give equal results:
// - a number without fraction or exponent is an integer (Integer) within the
//   64-bit range; any other number is a double (Double), the nearest one to
//   the text (infinite when too large). Past the 64-bit range json-c holds an
//   integer at INT64_MAX or INT64_MIN, a different number: this reader does
//   not follow it there;
// - \u escapes become UTF-8; a surrogate pair is one code point; a surrogate
//   without its partner becomes U+FFFD (a high surrogate followed by the
//   escape of something else gives U+FFFD and then that something);
// - text and keys come with their length and a NUL after them; \u0000 stays
//   inside as a zero byte.
//
// The text must end with a NUL byte (it never belongs to the grammar, so the
// reader stops there). Sink: bool BeginObject(), Key(const char*, size_t),
// EndObject(), BeginArray(), EndArray(), String(const char*, size_t),
// Integer(int64_t), Double(double), Bool(bool), Null(); a false answer stops
// the reading.
#pragma once

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

enum class JsonReadStatus {
  kOk,        // one value read; end says where it and the blanks after it stop
  kSyntax,    // not JSON (or nested too deeply)
  kStopped,   // the sink said no
};

template <class Sink>
class JsonReader {
 public:
  JsonReader(const char* text, Sink& sink, int maxDepth) : p_(text), start_(text), sink_(sink), maxDepth_(maxDepth) {}

  // On a syntax error, end says where the reader stopped: the first byte that
  // cannot continue the text (the length of the text when it ended too soon).
  JsonReadStatus Read(size_t* end) {
    Space();
    if (!Value(0)) {
      *end = size_t(p_ - start_);
      return status_;
    }
    Space();
    *end = size_t(p_ - start_);
    return JsonReadStatus::kOk;
  }

 private:
  bool Fail() {
    status_ = JsonReadStatus::kSyntax;
    return false;
  }
  bool Stop() {
    status_ = JsonReadStatus::kStopped;
    return false;
  }

  void Space() {
    while (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t') ++p_;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool Word(const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p_[i] != word[i]) {
        p_ += i;
        return Fail();
      }
    }
    p_ += n;
    return true;
  }

  bool Number() {
    const char* begin = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (*p_ == '0') {
      ++p_;
    } else if (IsDigit(*p_)) {
      while (IsDigit(*p_)) ++p_;
    } else {
      return Fail();
    }
    const char* digitsEnd = p_;
    bool integral = true;
    if (*p_ == '.') {
      ++p_;
      if (!IsDigit(*p_)) return Fail();
      while (IsDigit(*p_)) ++p_;
      integral = false;
    }
    if (*p_ == 'e' || *p_ == 'E') {
      ++p_;
      if (*p_ == '+' || *p_ == '-') ++p_;
      if (!IsDigit(*p_)) return Fail();
      while (IsDigit(*p_)) ++p_;
      integral = false;
    }
    if (integral) {
      // Accumulated as a negative number, which reaches INT64_MIN.
      int64_t n = 0;
      bool over = false;
      for (const char* d = begin + (negative ? 1 : 0); d < digitsEnd; ++d) {
        int digit = *d - '0';
        if (n < (INT64_MIN + digit) / 10) {
          over = true;
          break;
        }
        n = n * 10 - digit;
      }
      // Past the 64-bit range the nearest double, as the same number written
      // with an exponent gives: a value held at the end of the range would
      // be another number.
      if (!over && (negative || n != INT64_MIN)) return sink_.Integer(negative ? n : -n) || Stop();
    }
    double x = 0;
    auto [ptr, ec] = std::from_chars(begin, p_, x);
    if (ec == std::errc::result_out_of_range || ptr != p_) x = strtod(begin, nullptr);
    return sink_.Double(x) || Stop();
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits after "\u" at p_ (p_ moves past them); -1 when bad.
  int32_t Escape4() {
    int32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      int h = Hex(p_[i]);
      if (h < 0) {
        p_ += i;
        return -1;
      }
      code = code * 16 + h;
    }
    p_ += 4;
    return code;
  }

  void Put(uint32_t code) {
    if (code < 0x80) {
      text_ += char(code);
    } else if (code < 0x800) {
      text_ += char(0xC0 | (code >> 6));
      text_ += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text_ += char(0xE0 | (code >> 12));
      text_ += char(0x80 | ((code >> 6) & 0x3F));
      text_ += char(0x80 | (code & 0x3F));
    } else {
      text_ += char(0xF0 | (code >> 18));
      text_ += char(0x80 | ((code >> 12) & 0x3F));
      text_ += char(0x80 | ((code >> 6) & 0x3F));
      text_ += char(0x80 | (code & 0x3F));
    }
  }

  // The string at p_ (its opening quote) into text_.
  bool String() {
    ++p_;
    text_.clear();
    for (;;) {
      const char* run = p_;
      while (static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\') ++p_;
      text_.append(run, size_t(p_ - run));
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return Fail();  // a control character, or the end of the text
      ++p_;
      switch (*p_++) {
        case '"': text_ += '"'; break;
        case '\\': text_ += '\\'; break;
        case '/': text_ += '/'; break;
        case 'b': text_ += '\b'; break;
        case 'f': text_ += '\f'; break;
        case 'n': text_ += '\n'; break;
        case 'r': text_ += '\r'; break;
        case 't': text_ += '\t'; break;
        case 'u': {
          int32_t code = Escape4();
          if (code < 0) return Fail();
          // High surrogates wait for their low half.
          while (code >= 0xD800 && code <= 0xDBFF) {
            if (p_[0] != '\\' || p_[1] != 'u') {
              Put(0xFFFD);
              code = -1;
              break;
            }
            p_ += 2;
            int32_t low = Escape4();
            if (low < 0) return Fail();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
              break;
            }
            Put(0xFFFD);
            code = low;
          }
          if (code >= 0xDC00 && code <= 0xDFFF) code = 0xFFFD;
          if (code >= 0) Put(uint32_t(code));
          break;
        }
        default:
          --p_;  // the byte that no escape begins with
          return Fail();
      }
    }
  }

  bool Value(int depth) {
    switch (*p_) {
      case '{': return Object(depth);
      case '[': return Array(depth);
      case '"': return String() && (sink_.String(text_.data(), text_.size()) || Stop());
      case 't': return Word("true", 4) && (sink_.Bool(true) || Stop());
      case 'f': return Word("false", 5) && (sink_.Bool(false) || Stop());
      case 'n': return Word("null", 4) && (sink_.Null() || Stop());
      default: return Number();
    }
  }

  bool Object(int depth) {
    if (depth >= maxDepth_) return Fail();
    ++p_;
    if (!sink_.BeginObject()) return Stop();
    Space();
    if (*p_ != '}') {
      for (;;) {
        if (*p_ != '"' || !String()) return Fail();
        if (!sink_.Key(text_.data(), text_.size())) return Stop();
        Space();
        if (*p_ != ':') return Fail();
        ++p_;
        Space();
        if (!Value(depth + 1)) return false;
        Space();
        if (*p_ == '}') break;
        if (*p_ != ',') return Fail();
        ++p_;
        Space();
      }
    }
    ++p_;
    return sink_.EndObject() || Stop();
  }

  bool Array(int depth) {
    if (depth >= maxDepth_) return Fail();
    ++p_;
    if (!sink_.BeginArray()) return Stop();
    Space();
    if (*p_ != ']') {
      for (;;) {
        if (!Value(depth + 1)) return false;
        Space();
        if (*p_ == ']') break;
        if (*p_ != ',') return Fail();
        ++p_;
        Space();
      }
    }
    ++p_;
    return sink_.EndArray() || Stop();
  }

  const char* p_;
  const char* start_;
  Sink& sink_;
  int maxDepth_;
  JsonReadStatus status_ = JsonReadStatus::kSyntax;
  std::string text_;  // the last string read, escapes resolved
};

// A sink that keeps nothing: reading into it checks the text alone.
struct JsonCheckSink {
  bool BeginObject() { return true; }
  bool Key(const char*, size_t) { return true; }
  bool EndObject() { return true; }
  bool BeginArray() { return true; }
  bool EndArray() { return true; }
  bool String(const char*, size_t) { return true; }
  bool Integer(int64_t) { return true; }
  bool Double(double) { return true; }
  bool Bool(bool) { return true; }
  bool Null() { return true; }
};
