/*
 * Checks the checksums, digests, string hash, Base64 and URL coding of Base. Fixed vectors pin the
 * values, while the other tests compare two routes to one result: whole against piecewise input, a
 * fixed-width form against its bytes, encoding against decoding, or the CRC against zlib. The
 * piecewise tests follow the order the contexts need: initialise, feed any number of pieces, then
 * finish and read the digest. Random input comes from seeded generators, so a failure repeats on
 * the next run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Base64.h"
#include "Base/CRC32.h"
#include "Base/MD5.h"
#include "Base/MurmurHash3.h"
#include "Base/SHA1.h"
#include "Base/UrlCoding.h"
#include "Platform/MemoryManager.h"

namespace {

// The sequence of mt19937 for a given seed is fixed by the C++ standard, so the bytes do not
// change between platforms. Each byte is the low 8 bits of one 32-bit output.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

// Writes the high half of each byte first, so 0xA9 becomes "a9", the order in which the expected
// digests are written.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

}  // namespace

// ---- CRC-32: the complement of the standard CRC-32 ----

TEST(CRC32, PublishedVectorsComplemented) {
  struct Case {
    const char* text;
    uint32_t standard;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"abc", 0x352441C2},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  CRC32_InitTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The table keeps the standard values and the comparison inverts them: 0x352441C2 for "abc"
    // becomes 0xCADBBE3D.
    EXPECT_EQ(~c.standard, CRC32_String(c.text));
    EXPECT_EQ(~c.standard, CRC32_Buffer(c.text, int64_t(strlen(c.text))));
  }
  EXPECT_EQ(0xCADBBE3Du, CRC32_String("abc"));
  // With no bytes the result is the bare starting value, the complement of the standard 0.
  EXPECT_EQ(0xFFFFFFFFu, CRC32_String(""));
}

TEST(CRC32, AgreesWithZlibAtEveryLengthAndAlignment) {
  std::vector<uint8_t> data = RandomBytes(300, 7);
  for (size_t offset = 0; offset < 8; ++offset) {
    // Takes each length from 0 to 40, then steps of 37 (77, 114 and so on). The bound includes the
    // offset, so the read stays inside the 300 bytes.
    for (size_t n = 0; n + offset <= data.size(); n += (n < 40 ? 1 : 37)) {
      uint32_t standard = uint32_t(crc32(0, data.data() + offset, uInt(n)));
      ASSERT_EQ(~standard, CRC32_Buffer(data.data() + offset, int64_t(n))) << offset << " " << n;
    }
  }
}

TEST(CRC32, ContinuingAndFixedWidthForms) {
  const char* text = "hello, world";
  uint32_t whole = CRC32_String(text);
  // A result is itself the starting value for the next piece. No inversion has to be undone
  // between "hello" and ", world", and the text and buffer forms can be mixed.
  EXPECT_EQ(whole, CRC32_StringContinue(CRC32_Buffer(text, 5), text + 5));
  EXPECT_EQ(whole, CRC32_BufferContinue(CRC32_String("hello"), ", world", 7));

  // The bytes of 0x12345678 with the lowest first: the integer forms hash the little-endian
  // layout.
  const uint8_t le32[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(CRC32_Buffer(le32, 4), CRC32_Int32(0x12345678));
  const uint8_t le64[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(CRC32_Buffer(le64, 8), CRC32_Int64(0x0102030405060708ull));
  // The second argument carries on from an earlier CRC, as the continuing buffer form does.
  EXPECT_EQ(CRC32_BufferContinue(whole, le32, 4), CRC32_Int32(0x12345678, whole));
}

TEST(CRC32, DegenerateInputsAndSelfTest) {
  EXPECT_EQ(0xFFFFFFFFu, CRC32_Buffer("x", 0));
  // A negative length counts as empty; read as unsigned it would run far past the one character.
  EXPECT_EQ(0xFFFFFFFFu, CRC32_Buffer("x", -5));
  EXPECT_EQ(0xFFFFFFFFu, CRC32_StringChecked(nullptr));
  EXPECT_EQ(CRC32_String("abc"), CRC32_StringChecked("abc"));
  EXPECT_TRUE(CRC32_TableReady());
  EXPECT_TRUE(CRC32_SelfTest());
  EXPECT_EQ(0u, CRC32_Table()[0]);
  EXPECT_EQ(0x77073096u, CRC32_Table()[1]);
  EXPECT_EQ(0x2D02EF8Du, CRC32_Table()[255]);
}

// ---- MD5 (RFC 1321 test suite) ----

TEST(MD5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    // A 16-byte digest takes 32 hex digits and a NUL.
    char hex[33];
    MD5_Hex(c.text, strlen(c.text), hex);
    EXPECT_STREQ(c.digest, hex) << c.text;
  }
}

TEST(MD5, PiecewiseUpdatesMatchOneShot) {
  std::vector<uint8_t> data = RandomBytes(1000, 3);
  uint8_t expected[16];
  MD5_Digest(data.data(), data.size(), expected);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    MD5Context context;
    MD5_Init(&context);
    size_t at = 0;
    while (at < data.size()) {
      // Pieces are 0 to 149 bytes long, so some are empty and some span more than one 64-byte
      // block. An empty piece leaves the position alone and the loop draws again; std::min cuts
      // the last piece to what is left.
      size_t n = std::min(data.size() - at, size_t(rng() % 150));
      MD5_Update(&context, data.data() + at, n);
      at += n;
    }
    MD5_Final(&context);
    ASSERT_EQ(0, memcmp(expected, context.digest, 16));
  }
  // 56 to 64 bytes: the padding spills into a second block.
  for (size_t n = 55; n <= 65; ++n) {
    // At 55 bytes the padding byte and the 8-byte length still fill one block exactly: 55 + 1 + 8
    // = 64. The context gets one byte per call, so the block buffer fills through every position.
    std::string a(n, 'a');
    MD5Context context;
    MD5_Init(&context);
    for (char ch : a) MD5_Update(&context, &ch, 1);
    MD5_Final(&context);
    uint8_t oneShot[16];
    MD5_Digest(a.data(), n, oneShot);
    EXPECT_EQ(0, memcmp(oneShot, context.digest, 16)) << n;
  }
}

// ---- SHA-1 (FIPS 180-1 / RFC 3174 tests) ----

TEST(SHA1, Rfc3174Tests) {
  struct Case {
    std::string text;
    // How often the text is fed into the same context. The vector of a million letters is one byte
    // given 1000000 times, which also tests the running length.
    int repeat;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"0123456701234567012345670123456701234567012345670123456701234567", 10,
       "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    SHA1Context context;
    ASSERT_EQ(1, SHA1_Reset(&context));
    for (int i = 0; i < c.repeat; ++i) ASSERT_EQ(1, SHA1_Input(&context, c.text.data(), c.text.size()));
    uint8_t digest[20];
    ASSERT_EQ(1, SHA1_Result(&context, digest));
    EXPECT_EQ(c.digest, Hex(digest, 20)) << c.text;
  }
}

TEST(SHA1, ResultIsFinalAndLaterInputCorrupts) {
  SHA1Context context;
  SHA1_Reset(&context);
  SHA1_Input(&context, "abc", 3);
  uint8_t first[20], second[20];
  ASSERT_EQ(1, SHA1_Result(&context, first));
  ASSERT_EQ(1, SHA1_Result(&context, second));  // no second padding
  EXPECT_EQ(0, memcmp(first, second, 20));
  EXPECT_EQ(1, SHA1_Input(&context, "x", 0));  // nothing for length 0
  // Once a result was taken, input that is not empty returns 0 and marks the context corrupted.
  // The mark stays, so the next request for a result fails too.
  EXPECT_EQ(0, SHA1_Input(&context, "x", 1));
  EXPECT_EQ(1, context.corrupted);
  EXPECT_EQ(0, SHA1_Result(&context, first));
  EXPECT_EQ(0, SHA1_Reset(nullptr));
}

TEST(SHA1, PiecewiseInputMatchesOneShot) {
  std::vector<uint8_t> data = RandomBytes(777, 5);
  uint8_t expected[20];
  SHA1_Digest(data.data(), data.size(), expected);
  std::mt19937 rng(9);
  for (int trial = 0; trial < 20; ++trial) {
    SHA1Context context;
    SHA1_Reset(&context);
    size_t at = 0;
    while (at < data.size()) {
      // 0 to 129 bytes: block boundaries fall at changing places, and the longest piece covers two
      // 64-byte blocks and one byte more.
      size_t n = std::min(data.size() - at, size_t(rng() % 130));
      SHA1_Input(&context, data.data() + at, n);
      at += n;
    }
    uint8_t digest[20];
    SHA1_Result(&context, digest);
    ASSERT_EQ(0, memcmp(expected, digest, 20));
  }
}

// ---- MurmurHash3 x86 32-bit ----

TEST(MurmurHash3, PublishedVectors) {
  struct Case {
    const char* text;
    uint32_t seed;
    uint32_t hash;
  };
  // The hash takes 4 bytes at a time, so "a", "aa" and "aaa" are tails of 1, 2 and 3 bytes with no
  // whole block, and "aaaa" is a block with no tail. The empty texts show the seed alone being
  // mixed.
  const Case cases[] = {
      {"", 0, 0x00000000},
      {"", 1, 0x514E28B7},
      {"", 0xffffffff, 0x81F16F39},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
      {"Hello, world!", 1234, 0xFAF6CDB3},
      {"Hello, world!", 0x9747b28c, 0x24884CBA},
      {"a", 0x9747b28c, 0x7FA09EA6},
      {"aa", 0x9747b28c, 0x5D211726},
      {"aaa", 0x9747b28c, 0x283E0130},
      {"aaaa", 0x9747b28c, 0x5A97808A},
      {"abc", 0x9747b28c, 0xC84A62DD},
      {"abcd", 0x9747b28c, 0xF0478627},
      {"abc", 0, 0xB3DD93FA},
      {"test", 0, 0xBA6BD213},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.hash, Hash_Murmur3(c.text, strlen(c.text), c.seed)) << '"' << c.text << "\" seed " << c.seed;
}

TEST(MurmurHash3, StringFormsUseSeedZero) {
  EXPECT_EQ(0u, Hash_String(""));
  // Null hashes like the empty string, so a hash of 0 does not tell the two apart.
  EXPECT_EQ(0u, Hash_String(nullptr));
  EXPECT_EQ(0xBA6BD213u, Hash_String("test"));
  EXPECT_EQ(Hash_Murmur3("Hello, world!", 13, 0), Hash_String("Hello, world!"));

  // Two strings with separate storage: the comparison has to look at the characters, not the
  // pointers.
  std::string a = "speed", b = "speed";
  EXPECT_TRUE(Hash_StringEqual(a.c_str(), b.c_str()));
  EXPECT_FALSE(Hash_StringEqual("speed", "speeds"));
  EXPECT_TRUE(Hash_StringEqual(nullptr, nullptr));
  EXPECT_FALSE(Hash_StringEqual("a", nullptr));
}

// ---- Base64 (RFC 4648 section 10) ----

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* data;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const size_t n = strlen(c.data);
    // The size includes the NUL. Each started group of 3 bytes takes 4 characters, so the 4 bytes
    // of "foob" need 8 + 1 = 9.
    std::vector<char> text(Base64_EncodedSize(n));
    Base64_Encode(c.data, n, text.data());
    EXPECT_STREQ(c.text, text.data());

    EXPECT_EQ(int(n), Base64_DecodedSize(c.text));
    char out[16];
    // The filler makes a byte written past the data visible.
    memset(out, '#', sizeof out);
    EXPECT_EQ(int(n), Base64_Decode(c.text, sizeof out, out, false));
    EXPECT_EQ(std::string(c.data), std::string(out, n));
    EXPECT_EQ('#', out[n]);  // binary mode writes no terminator
  }
}

TEST(Base64, DecodingStopsAtTheFirstForeignCharacter) {
  struct Case {
    const char* text;
    const char* data;
  };
  // Each character carries 6 bits, so a cut group gives only the whole bytes it has: 12 bits give
  // one byte, 18 bits give two. Padding ends the data as well, which is why the group after "=="
  // is not read.
  const Case cases[] = {
      {"Y!Jj", ""},           // one character gives no byte
      {"YW!j", "a"},          // two characters give one
      {"YWJ", "ab"},          // a group cut short by the end
      {"YWJj\nZGVm", "abc"},  // a line break ends the data
      {"YWJjZA==ZGVm", "abcd"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[16];
    int n = Base64_Decode(c.text, sizeof out, out, true);
    EXPECT_EQ(int(strlen(c.data)), n);
    EXPECT_STREQ(c.data, out);
    // For text that breaks off early the size computed beforehand is an upper bound; for
    // well-formed text it is exact.
    EXPECT_GE(Base64_DecodedSize(c.text), n);
  }
  EXPECT_EQ(3, Base64_DecodedSize("YWJj"));
  EXPECT_EQ(4, Base64_DecodedSize("YWJjZA=="));
  EXPECT_EQ(0, Base64_DecodedSize(""));
}

TEST(Base64, OutputNeverPassesItsSize) {
  char out[8];
  memset(out, '#', sizeof out);
  // The text holds 6 bytes. The limit of 4 falls inside the second group, of which only the "b"
  // may be written.
  EXPECT_EQ(4, Base64_Decode("Zm9vYmFy", 4, out, false));
  EXPECT_EQ("foob", std::string(out, 4));
  EXPECT_EQ('#', out[4]);

  // Text mode keeps room for the terminator, even within a whole group.
  memset(out, '#', sizeof out);
  // The same size now yields 3 bytes, as the fourth goes to the NUL.
  EXPECT_EQ(3, Base64_Decode("Zm9vYmFy", 4, out, true));
  EXPECT_STREQ("foo", out);
  EXPECT_EQ('#', out[4]);
  // There is no room even for the NUL here, and the count is 0, not negative.
  EXPECT_EQ(0, Base64_Decode("Zm9v", 0, out, true));
}

TEST(Base64, RoundTripsRandomData) {
  for (size_t n = 0; n < 70; ++n) {
    std::vector<uint8_t> data = RandomBytes(n, uint32_t(n));
    std::vector<char> text(Base64_EncodedSize(n));
    Base64_Encode(data.data(), n, text.data());
    ASSERT_EQ(text.size() - 1, strlen(text.data()));
    ASSERT_EQ(int(n), Base64_DecodedSize(text.data()));
    // One spare byte keeps the vector from being empty when n is 0.
    std::vector<uint8_t> back(n + 1);
    ASSERT_EQ(int(n), Base64_Decode(text.data(), int(back.size()), back.data(), false));
    ASSERT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  }
}

// ---- URL coding ----

TEST(UrlCoding, EncodesAllButUnreservedBytes) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // Encoding works on bytes, not characters: the two UTF-8 bytes C3 A9 become "%C3%A9". Bytes from
  // 0x80 up are negative where char is signed and must still give two hex digits.
  const Case cases[] = {
      {"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"100%+!*'()", "100%25%2B%21%2A%27%28%29"},
      {"\x01\x7F\xFF", "%01%7F%FF"},
  };
  for (const Case& c : cases) {
    char* encoded = Url_Encode(c.text);
    ASSERT_NE(nullptr, encoded);
    EXPECT_STREQ(c.encoded, encoded);
    // The encoded text belongs to the caller, who releases it with MemFree.
    MemFree(encoded);
  }
  // Empty text gives null and not an empty string, so a caller must expect null from valid input.
  EXPECT_EQ(nullptr, Url_Encode(""));
  EXPECT_EQ(nullptr, Url_Encode(nullptr));
}
