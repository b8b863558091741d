#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/UTF8.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(UTF8, LengthCountsCodePointsOfEverySize) {
  EXPECT_EQ(4, UTF8_Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_EQ(0, UTF8_Length(""));
  EXPECT_EQ(0, UTF8_Length(nullptr));
}

TEST(UTF8, WriteThenReadRoundTripsAcrossSizeLimits) {
  const uint32_t cases[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (uint32_t cp : cases) {
    char buffer[8] = {};
    char* w = buffer;
    UTF8_WriteChar(&w, cp);
    EXPECT_EQ(UTF8_CharSize(cp), w - buffer) << cp;
    const char* r = buffer;
    EXPECT_EQ(cp, UTF8_ReadChar(&r)) << cp;
    EXPECT_EQ(w, r) << cp;
    EXPECT_EQ(cp, UTF8_PeekChar(buffer));
  }
  char euro[4] = {};
  char* w = euro;
  UTF8_WriteChar(&w, 0x20AC);
  EXPECT_STREQ("\xE2\x82\xAC", euro);
}

TEST(UTF8, LeadByteAloneDecidesTheSize) {
  // Continuation bits are taken without checks; 0xA0-0xBF lead three bytes.
  const char* p = "\xA1\x81\x82x";
  EXPECT_EQ((0x1u << 12) | (0x1u << 6) | 0x2u, UTF8_ReadChar(&p));
  EXPECT_EQ('x', UTF8_ReadChar(&p));
}

// A text cut inside a sequence must not be read past its terminator.
TEST(UTF8, TruncatedSequenceStopsAtTheTerminator) {
  struct Case {
    const char* bytes;  // the text; a second NUL and a guard byte follow it
    int length;
  } cases[] = {{"\xE2\x82", 1}, {"ab\xF0\x9F\x98", 3}, {"\xC3", 1}, {"a\xF0", 2}};
  for (const Case& c : cases) {
    // Place a non-NUL byte right after the terminator: a reader that runs past
    // the NUL would decode it.
    std::string buffer(c.bytes);
    buffer.push_back('\0');
    buffer.push_back('Z');
    buffer.push_back('\0');
    const char* text = buffer.data();
    EXPECT_EQ(c.length, UTF8_Length(text)) << c.bytes;
    const char* p = text;
    int n = 0;
    uint32_t last = 0;
    while (*p != 0) {
      last = UTF8_ReadChar(&p);
      ++n;
    }
    EXPECT_EQ(c.length, n);
    EXPECT_EQ(kUTF8_Truncated, last);
    EXPECT_EQ(text + strlen(text), p) << "cursor must rest on the NUL";
    EXPECT_EQ(0u, UTF8_ReadChar(&p));
    EXPECT_EQ(text + strlen(text), p);
  }
}

TEST(UTF8, TruncatedTextComparesAndSearchesSafely) {
  std::string a("ab\xE2");
  a.append("\0Q", 2);
  EXPECT_EQ(0, UTF8_Compare(a.c_str(), a.c_str()));
  EXPECT_GT(UTF8_Compare(a.c_str(), "ab"), 0);
  EXPECT_EQ(nullptr, UTF8_Find(a.c_str(), "Q"));
  EXPECT_EQ(a.c_str() + 1, UTF8_Find(a.c_str(), "b"));
}

TEST(UTF8, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "abd", -1},
      {"ab", "abc", -99},
      {"abc", "ab", 99},
      {"abc", "abc", 0},
      {"", "", 0},
      {"\xE2\x82\xAC", "\xC3\xA9", 0x20AC - 0xE9},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, UTF8_Compare(c.a, c.b)) << c.a << " " << c.b;
}

TEST(UTF8, CompareNoCaseLowersOnlyTheLowRange) {
  EXPECT_EQ(0, UTF8_CompareNoCase("ABC", "abc"));
  EXPECT_EQ('B' - 'c', UTF8_CompareNoCase("aB", "ac"));  // difference of the unlowered code points
  EXPECT_NE(0, UTF8_CompareNoCase("\xCE\x91", "\xCE\xB1"));  // Greek capital/small alpha: above 255
  EXPECT_EQ(-'c', UTF8_CompareNoCase("AB", "abc"));
}

TEST(UTF8, CompareNStopsAfterN) {
  EXPECT_EQ(0, UTF8_CompareN("abcx", "abcy", 3));
  EXPECT_EQ(Sign('x' - 'y'), Sign(UTF8_CompareN("abcx", "abcy", 4)));
  EXPECT_EQ(0, UTF8_CompareN("a", "b", 0));
  EXPECT_EQ(-'c', UTF8_CompareN("ab", "abc", 5));
}

TEST(UTF8, FindTable) {
  const char* hello = "hello";
  EXPECT_EQ(hello + 2, UTF8_Find(hello, "ll"));
  EXPECT_EQ(nullptr, UTF8_Find("", "a"));
  EXPECT_EQ(nullptr, UTF8_Find("", ""));
  EXPECT_EQ(hello, UTF8_Find(hello, ""));
  EXPECT_EQ(nullptr, UTF8_Find(hello, "hello!"));
  EXPECT_EQ(hello + 4, UTF8_Find(hello, "o"));
  const char* mixed = "x\xE2\x82\xAC" "y\xE2\x82\xAC" "z";
  EXPECT_EQ(mixed + 4, UTF8_Find(mixed, "y\xE2\x82\xAC"));
  EXPECT_EQ(mixed + 5, UTF8_Find(mixed, "\xE2\x82\xAC" "z"));
}

TEST(UTF8, EndedTextNeverMatchesADecodedZero) {
  // Overlong forms of U+0000 decode to 0 but are not the end of the text.
  struct Case {
    const char* haystack;
    const char* needle;
    int found;  // byte offset, -1 for none
  } cases[] = {
      {"x", "x\xC0\x80", -1},
      {"ab", "b\xE0\x80\x80", -1},
      {"abcdefghij", "j\xC0\x80", -1},
      {"abcdefghij", "abcdefghij\xC0\x80", -1},
      {"a\xC0\x80" "b", "\xC0\x80" "b", 1},
      {"a\xC0\x80" "b", "a\xC0\x80", 0},
  };
  for (const Case& c : cases) {
    const char* at = UTF8_Find(c.haystack, c.needle);
    EXPECT_EQ(c.found, at == nullptr ? -1 : static_cast<int>(at - c.haystack)) << c.haystack << " / " << c.needle;
  }
  EXPECT_LT(UTF8_CompareN("", "\xC0\x80", 1), 0);
  EXPECT_GT(UTF8_CompareN("\xC0\x80", "", 1), 0);
  EXPECT_EQ(0, UTF8_CompareN("\xC0\x80", "\xC0\x80", 2));
  EXPECT_EQ(0, UTF8_CompareN("ab", "ab", 5));
}

TEST(UTF8, FindLastOfWalksBackOverSequences) {
  const char* path = "dir\\sub/\xE2\x82\xAC.txt";
  EXPECT_EQ(path + 7, UTF8_FindLastOf(path, '/', '\\'));
  const char* win = "dir\\file";
  EXPECT_EQ(win + 3, UTF8_FindLastOf(win, '/', '\\'));
  EXPECT_EQ(nullptr, UTF8_FindLastOf("name.txt", '/', '\\'));
  const char* text = "abc";
  EXPECT_EQ(text + 3, UTF8_FindLastOf(text, 0, 'x'));  // the terminator is tested first
  const char* lead = "\x80\x80";  // continuation bytes only: must not step before the start
  EXPECT_EQ(nullptr, UTF8_FindLastOf(lead, '/', '\\'));
}

namespace {

// The plain byte-by-byte walk that the word-at-a-time paths must agree with.
struct Reference {
  static uint32_t Read(const unsigned char*& p) {
    unsigned char c = *p;
    if (c == 0) return 0;
    if (c < 0x80) {
      ++p;
      return c;
    }
    int n = (c & 0xF8) == 0xF0 ? 4 : (c & 0x20) ? 3 : 2;
    for (int i = 1; i < n; ++i) {
      if (p[i] == 0) {
        p += i;
        return kUTF8_Truncated;
      }
    }
    uint32_t cp = n == 4   ? (uint32_t(c & 7) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
                               uint32_t(p[3] & 0x3F)
                  : n == 3 ? (uint32_t(c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | uint32_t(p[2] & 0x3F)
                           : (uint32_t(c & 0x1F) << 6) | uint32_t(p[1] & 0x3F);
    p += n;
    return cp;
  }
  static int Length(const char* s) {
    auto* p = reinterpret_cast<const unsigned char*>(s);
    int n = 0;
    for (; *p != 0; ++n) Read(p);  // the text ends at the NUL byte, not at a decoded 0
    return n;
  }
  // Compare: the difference where either text ends (an ended text reads as 0).
  static int Compare(const char* a, const char* b) {
    auto* pa = reinterpret_cast<const unsigned char*>(a);
    auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
      bool ended = *pa == 0 || *pb == 0;
      uint32_t ca = Read(pa), cb = Read(pb);
      if (ca != cb || ended) return int(ca) - int(cb);
    }
  }
  // CompareN: equal only where both texts end together; an ended text is
  // below a decoded 0 of the other.
  static int CompareN(const char* a, const char* b, int n) {
    auto* pa = reinterpret_cast<const unsigned char*>(a);
    auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (int i = 0; i < n; ++i) {
      bool aEnded = *pa == 0, bEnded = *pb == 0;
      uint32_t ca = Read(pa), cb = Read(pb);
      if (ca != cb) return int(ca) - int(cb);
      if (aEnded != bEnded) return aEnded ? -1 : 1;
      if (aEnded) return 0;
    }
    return 0;
  }
  static const char* Find(const char* h, const char* needle) {
    if (*h == 0) return nullptr;
    int m = Length(needle);
    auto* p = reinterpret_cast<const unsigned char*>(h);
    while (*p != 0) {
      if (CompareN(reinterpret_cast<const char*>(p), needle, m) == 0) return reinterpret_cast<const char*>(p);
      Read(p);
    }
    return m == 0 ? h : nullptr;
  }
};

}  // namespace

TEST(UTF8, FastPathsAgreeWithThePlainWalk) {
  // Long texts from a small alphabet of ASCII, lead and continuation bytes, so
  // that equal words, near misses and cut sequences all occur.
  const unsigned char alphabet[] = {'a', 'b', 'c', 0x80, 0xA9, 0xC3, 0xE2, 0x82, 0xF0, 0x9F};
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  auto make = [&](size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(alphabet[next() % 10]));
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string a = make(next() % 48);
    std::string b = a;
    if (!b.empty() && next() % 2) b[next() % b.size()] = static_cast<char>(alphabet[next() % 10]);
    if (next() % 3 == 0) b.resize(next() % (b.size() + 1));
    const int n = static_cast<int>(next() % 40);
    ASSERT_EQ(Reference::Length(a.c_str()), UTF8_Length(a.c_str())) << round;
    ASSERT_EQ(Reference::Compare(a.c_str(), b.c_str()), UTF8_Compare(a.c_str(), b.c_str())) << round;
    ASSERT_EQ(Reference::CompareN(a.c_str(), b.c_str(), n), UTF8_CompareN(a.c_str(), b.c_str(), n)) << round;
    std::string needle = a.substr(a.empty() ? 0 : next() % a.size(), next() % 6);
    std::string haystack = make(next() % 40) + a;
    ASSERT_EQ(Reference::Find(haystack.c_str(), needle.c_str()), UTF8_Find(haystack.c_str(), needle.c_str()))
        << round;
  }
}
