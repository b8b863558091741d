/*
 * Exercises a growable byte stream whose reads and writes share one position. Its size is the
 * capacity of the block, which can exceed the bytes written, so tests set size to position and
 * then position to 0 before they read data back. Returned texts are released with MemFree and
 * returned sub-streams with delete. The tests cover the byte layout, growth, borrowed data,
 * compression, hex and files, and check that damaged input gives neutral values instead of reads
 * past the end.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IO/save_area_fixture.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"

namespace {

// Copies from the start of the block whatever the position is, so n must not exceed the stream's
// size.
std::vector<uint8_t> Bytes(const MemoryStream& s, int64_t n) { return std::vector<uint8_t>(s.data, s.data + n); }

// Takes over the text and frees it. The placeholder keeps a null result apart from an empty text
// in a comparison.
std::string TakeText(char* text) {
  std::string s = text != nullptr ? text : "<null>";
  MemFree(text);
  return s;
}

// A stream reading the given bytes, as a loaded file would be.
std::unique_ptr<MemoryStream> Reading(const std::vector<uint8_t>& bytes) {
  auto s = std::make_unique<MemoryStream>(0);
  s->WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing may have grown the block beyond the data, so the size is cut to the exact length. The
  // tests of the end of the data depend on it.
  s->size = static_cast<int64_t>(bytes.size());
  s->position = 0;
  return s;
}

// Lowest byte first, as WriteInt32 stores it: 5 gives 5, 0, 0, 0 and -1 gives four bytes of 0xFF.
std::vector<uint8_t> LE32(int32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

}  // namespace

TEST(MemoryStream, TypedValuesHaveTheFixedLayout) {
  MemoryStream s(0);
  s.WriteInt32(1);
  s.WriteString("ab");
  s.WriteBool(true);
  // 4 bytes for the number, 4 + 2 for the text with its length, and 4 for the bool make 14. The
  // text has no terminator.
  EXPECT_EQ(14, s.position);
  std::vector<uint8_t> expected = {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0};
  EXPECT_EQ(expected, Bytes(s, 14));
  // Two digits for each of the 14 bytes up to the position; unused capacity behind it is left out.
  EXPECT_EQ("0100000002000000616201000000", TakeText(s.ToHex()));
}

TEST(MemoryStream, ValuesRoundTrip) {
  MemoryStream s(0);
  s.WriteInt32(-5);
  s.WriteInt64(INT64_MIN + 3);
  s.WriteReal(-2.75);
  s.WriteBool(false);
  s.WriteString("héllo");
  // Null and the empty text are both stored as a zero length, so both read back as null.
  s.WriteString(nullptr);
  s.WriteString("");
  s.SetPosition(0);
  EXPECT_EQ(-5, s.ReadInt32());
  EXPECT_EQ(INT64_MIN + 3, s.ReadInt64());
  EXPECT_EQ(-2.75, s.ReadReal());
  EXPECT_FALSE(s.ReadBool());
  EXPECT_EQ("héllo", TakeText(s.ReadString()));
  EXPECT_EQ(nullptr, s.ReadString());  // a zero length
  EXPECT_EQ(nullptr, s.ReadStringCopy());
}

TEST(MemoryStream, ReadsAtTheEndGiveNeutralValues) {
  auto s = Reading({0, 0, 0, 0, 2, 0, 0, 0, 'x'});
  // At position 4 the length says 2, but only the one byte 'x' follows.
  s->position = 4;
  EXPECT_EQ("x", TakeText(s->ReadString()));  // the length is longer than the data: what is there
  EXPECT_EQ(s->size, s->position);
  EXPECT_EQ(0, s->ReadInt32());
  EXPECT_EQ(0, s->ReadInt64());
  EXPECT_EQ(0.0, s->ReadReal());
  EXPECT_FALSE(s->ReadBool());
  // With no length word left the result is an empty text, whereas a stored length of zero gives
  // null.
  EXPECT_EQ("", TakeText(s->ReadString()));  // at the very end: the empty text
  EXPECT_EQ(s->size, s->position);
  // A value cut by the end reads like the end and reads nothing past it.
  s->position = 6;
  // Only 3 of the 4 bytes needed remain, so the value is 0 and the position stays where it was.
  EXPECT_EQ(0, s->ReadInt32());
  EXPECT_EQ(6, s->position);
}

TEST(MemoryStream, GrowthDoublesAndZeroFills) {
  MemoryStream s(20);
  s.SetPosition(18);
  s.WriteInt32(0x01020304);
  // The write ends at 18 + 4 = 22, past the 20 bytes, so the size becomes the larger of 2 x 20 and
  // 22.
  EXPECT_EQ(40, s.size);
  EXPECT_EQ(22, s.position);
  for (int i = 22; i < 40; ++i) ASSERT_EQ(0, s.data[i]);
  // The position may lie past the size; the block grows only when something is written there.
  s.SetPosition(100);
  s.WriteBool(true);
  EXPECT_EQ(104, s.size);  // max(2 x 40, 100 + 4)
  EXPECT_EQ(0, s.data[50]);
  EXPECT_EQ(0, s.Reserve(0));
  EXPECT_EQ(300, s.Reserve(300));
  EXPECT_GE(s.size - s.position, 300);
}

TEST(MemoryStream, SeekTable) {
  MemoryStream s(10);
  // Origin 2 counts from the end, 10 - 4 = 6; origin 1 from the current position, 6 + 2 = 8;
  // origin 0 from the start.
  EXPECT_EQ(6, s.Seek(-4, 2));
  EXPECT_EQ(8, s.Seek(2, 1));
  EXPECT_EQ(3, s.Seek(3, 0));
  EXPECT_EQ(3, s.Seek(7, 9));  // unknown origin
  EXPECT_EQ(0, s.Seek(-50, 1));  // never before the start
  // Offsets at the ends of the 64-bit range stop there instead of wrapping.
  EXPECT_EQ(INT64_MAX, s.Seek(INT64_MAX, 2));
  EXPECT_EQ(INT64_MAX, s.Seek(INT64_MAX, 1));
  // From INT64_MAX this lands at -1, which is raised to 0.
  EXPECT_EQ(0, s.Seek(INT64_MIN, 1));
}

// A write whose end lies past the 64-bit range is refused; nothing is written
// and the stream keeps its block.
TEST(MemoryStream, WriteEndingPastTheRangeIsRefused) {
  MemoryStream s(16);
  uint8_t* block = s.data;
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes from here would end 6 past INT64_MAX, so the sum of position and count cannot be
  // represented.
  s.SetPosition(INT64_MAX - 2);
  EXPECT_EQ(0, s.WriteBytes(bytes, 8));
  EXPECT_EQ(INT64_MAX - 2, s.position);
  EXPECT_EQ(16, s.size);
  EXPECT_EQ(block, s.data);
  s.SetPosition(0);
  EXPECT_EQ(8, s.WriteBytes(bytes, 8));
  EXPECT_EQ(0, memcmp(s.data, bytes, 8));
}

TEST(MemoryStream, BytesAndCopies) {
  auto src = Reading({1, 2, 3, 4, 5, 6});
  uint8_t out[8] = {};
  EXPECT_EQ(2, src->ReadBytes(out, 2));
  // A null target reads nothing and does not move the position: the copy below starts at the value
  // 3.
  EXPECT_EQ(0, src->ReadBytes(nullptr, 2));

  MemoryStream appended(0);
  EXPECT_EQ(3, appended.CopyFrom(src.get(), 3, false));
  EXPECT_EQ((std::vector<uint8_t>{3, 4, 5}), Bytes(appended, 3));
  EXPECT_EQ(5, src->position);
  EXPECT_EQ(1, appended.CopyFrom(src.get(), 50, false));  // only what is left
  EXPECT_EQ(6, src->position);

  src->position = 1;
  MemoryStream view(0);
  // Only 5 of the 6 bytes lie behind position 1, so the 100 asked for is cut to 5.
  EXPECT_EQ(5, view.CopyFrom(src.get(), 100, true));  // a view never reaches past the source
  EXPECT_TRUE(view.borrowed);
  EXPECT_EQ(src->data + 1, view.data);
  EXPECT_EQ(5, view.size);
  // A write inside the view goes into the viewed bytes; one that must grow the
  // view copies it first and leaves the source alone.
  view.position = 0;
  // The bool takes 4 bytes, so it overwrites bytes 1 to 4 of the source with 1, 0, 0, 0.
  view.WriteBool(true);
  EXPECT_TRUE(view.borrowed);
  EXPECT_EQ(1, src->data[1]);
  EXPECT_EQ(0, src->data[2]);
  // This write would end at 8 in a view of 5 bytes, so the view takes a block of its own first.
  // The source keeps its last byte, 6.
  view.WriteInt32(-1);
  EXPECT_FALSE(view.borrowed);
  EXPECT_EQ(6, src->data[5]);
  EXPECT_EQ(0xFF, view.data[7]);
  // Undoes the write made through the view, so that the copy of the whole source below can be
  // compared with the original bytes.
  const uint8_t original[] = {2, 3, 4, 5};
  memcpy(src->data + 1, original, 4);

  MemoryStream whole(0);
  // A count of 0 means the whole source from its start, although its position is 1 here, and
  // leaves that position at the end.
  EXPECT_EQ(6, whole.CopyFrom(src.get(), 0, false));
  EXPECT_EQ(6, src->position);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), Bytes(whole, 6));
}

TEST(MemoryStream, AttachBorrowsCallerData) {
  uint8_t bytes[8] = {7, 0, 0, 0, 9, 0, 0, 0};
  {
    MemoryStream s(16);
    // The stream already has a block of 16 bytes, so attaching has to replace it with the caller's
    // bytes.
    MemoryStream_Attach(&s, bytes, 8);
    EXPECT_EQ(7, s.ReadInt32());
    EXPECT_EQ(9, s.ReadInt32());
  }  // the destructor must not free the caller's bytes
  EXPECT_EQ(7, bytes[0]);
}

// Three sub-streams of lengths 3, 0 and 2 are followed by the number 77. It reads back correctly
// only if each call consumed exactly its length word and its bytes.
TEST(MemoryStream, SubStreams) {
  MemoryStream s(0);
  s.WriteInt32(3);
  s.WriteBytes("xyz", 3);
  s.WriteInt32(0);
  s.WriteInt32(2);
  s.WriteBytes("pq", 2);
  s.WriteInt32(77);
  s.size = s.position;
  s.position = 0;
  std::unique_ptr<MemoryStream> first(s.ReadStream());
  EXPECT_EQ(3, first->size);
  EXPECT_EQ(0, first->position);
  EXPECT_EQ(0, memcmp(first->data, "xyz", 3));
  // A length of 0 gives an empty stream object, not null.
  std::unique_ptr<MemoryStream> empty(s.ReadStream());
  EXPECT_EQ(0, empty->size);
  s.SkipStream();
  EXPECT_EQ(77, s.ReadInt32());
}

// A sub-stream's length comes from the data: a corrupt one must not make a
// view or a copy past the end.
TEST(MemoryStream, SubStreamLengthsPastTheDataFailCleanly) {
  struct Case {
    // With 4 bytes following, 5 is the smallest length that is too long. The others are a huge one
    // and two negative ones.
    int32_t length;
  } cases[] = {{5}, {1 << 30}, {-1}, {INT32_MIN}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = LE32(c.length);
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd'});  // 4 bytes follow

    auto s = Reading(bytes);
    std::unique_ptr<MemoryStream> sub(s->ReadStream());
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(0, sub->size) << c.length;
    // A bad length moves the position to the end, so that the reads that follow give neutral
    // values instead of taking payload for numbers.
    EXPECT_EQ(s->size, s->position);

    s = Reading(bytes);
    // The compressed reader reports the same bad length with null, where ReadStream returns an
    // empty stream.
    EXPECT_EQ(nullptr, s->ReadCompressedStream()) << c.length;
    EXPECT_EQ(s->size, s->position);

    s = Reading(bytes);
    s->SkipStream();
    EXPECT_EQ(s->size, s->position);
    EXPECT_EQ(0, s->ReadInt32());

    s = Reading(bytes);
    char* text = s->ReadString();
    if (c.length > 0) {
      EXPECT_EQ("abcd", TakeText(text));  // a string gives what is there
    } else {
      // A negative length counts as no text, like zero.
      EXPECT_EQ(nullptr, text);
    }
  }
  // A length word cut by the end.
  auto cut = Reading({9, 0});
  std::unique_ptr<MemoryStream> sub(cut->ReadStream());
  EXPECT_EQ(0, sub->size);
}

TEST(MemoryStream, CompressedSubStreamRoundTrip) {
  MemoryStream source(0);
  for (int i = 0; i < 5000; ++i) source.WriteInt32(i * 7);
  source.WriteString("tail");
  const int64_t written = source.position;
  // 5000 x 4 bytes and the text's 4 + 4 make 20008 bytes, and growth by doubling leaves room
  // behind them.
  ASSERT_GT(source.size, written);  // capacity beyond the written bytes

  MemoryStream packed(0);
  // The numbers 42 and 43 frame the block, so a wrong stored length would show in the second one.
  packed.WriteInt32(42);
  ASSERT_TRUE(packed.WriteCompressedStream(&source));
  EXPECT_EQ(written, source.position);  // kept
  packed.WriteInt32(43);
  packed.size = packed.position;
  packed.position = 0;

  EXPECT_EQ(42, packed.ReadInt32());
  std::unique_ptr<MemoryStream> back(packed.ReadCompressedStream());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0, back->position);
  ASSERT_EQ(source.size, back->size);  // the source's whole block, zero-filled tail included
  EXPECT_EQ(0, memcmp(source.data, back->data, static_cast<size_t>(source.size)));
  EXPECT_EQ(43, packed.ReadInt32());
}

TEST(MemoryStream, CorruptCompressedBlocksGiveNull) {
  // A good block with one byte flipped, and one cut short.
  std::string plain(20000, 'a');
  uLongf packedSize = compressBound(plain.size());
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(Z_OK, compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
  // compress has replaced the bound in packedSize with the real length, so the unused rest is cut
  // off.
  packed.resize(packedSize);

  std::vector<uint8_t> flipped = LE32(static_cast<int32_t>(packed.size()));
  flipped.insert(flipped.end(), packed.begin(), packed.end());
  // Bytes 0 to 3 are the length and 4 and 5 the zlib header, so byte 6 is the first one of the
  // deflate data.
  flipped[6] ^= 0x55;
  EXPECT_EQ(nullptr, Reading(flipped)->ReadCompressedStream());

  // The length word matches the shortened data, so the failure has to come from the decompression
  // and not from the length check.
  std::vector<uint8_t> cut = LE32(static_cast<int32_t>(packed.size() / 2));
  cut.insert(cut.end(), packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  EXPECT_EQ(nullptr, Reading(cut)->ReadCompressedStream());

  EXPECT_EQ(nullptr, Reading(LE32(0))->ReadCompressedStream());  // an empty block

  std::vector<uint8_t> good = LE32(static_cast<int32_t>(packed.size()));
  good.insert(good.end(), packed.begin(), packed.end());
  std::unique_ptr<MemoryStream> back(Reading(good)->ReadCompressedStream());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(static_cast<int64_t>(plain.size()), back->size);
}

TEST(MemoryStream, DeflateAndInflateDirectly) {
  auto source = Reading(std::vector<uint8_t>(100000, 0x5A));
  // 100000 - 1000 leaves 99000 bytes to pack, which is the length expected after inflating.
  source->position = 1000;  // deflate starts at the position
  MemoryStream packed(0);
  ASSERT_EQ(0, MemoryStream::Deflate(source.get(), &packed, 9));
  EXPECT_LT(packed.position, 1000);
  packed.size = packed.position;
  packed.position = 0;
  MemoryStream out(0);
  ASSERT_EQ(0, ZDecompressStream(&packed, &out));
  EXPECT_EQ(99000, out.position);
  EXPECT_EQ(0x5A, out.data[98999]);

  auto junk = Reading({1, 2, 3, 4, 5});
  MemoryStream none(0);
  // The bytes 1, 2 are no valid zlib header, and the zlib error code is passed through to the
  // caller.
  EXPECT_EQ(Z_DATA_ERROR, ZDecompressStream(junk.get(), &none));
}

TEST(MemoryStream, HexText) {
  MemoryStream s(0);
  // Conversion stops at the first pair that is not hex, so 0A and FF are kept.
  s.FromHex("0aFFzz");
  EXPECT_EQ(2, s.size);
  EXPECT_EQ(0, s.position);
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF}), Bytes(s, 2));
  s.FromHex("");  // no change
  EXPECT_EQ(2, s.size);
  s.FromHex("abc");  // the odd digit is not a pair
  EXPECT_EQ(1, s.size);
  EXPECT_EQ(0xAB, s.data[0]);
  // Text without a single valid pair empties the stream, unlike the empty text above, which leaves
  // it alone.
  s.FromHex("zz");
  EXPECT_EQ(0, s.size);

  MemoryStream empty(0);
  // A stream with nothing written gives null and not an empty text.
  EXPECT_EQ(nullptr, empty.ToHex());
  uint8_t bytes[3] = {0x00, 0x7F, 0xC3};
  MemoryStream written(0);
  written.WriteBytes(bytes, 3);
  char* hex = written.ToHex();
  EXPECT_STREQ("007FC3", hex);
  MemoryStream back(0);
  back.FromHex(hex);
  MemFree(hex);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x7F, 0xC3}), Bytes(back, 3));

  const char* digits = "0123456789abcdefABCDEF";
  // Both cases are accepted, so the values 10 to 15 appear twice, once for a to f and once for A
  // to F.
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (int i = 0; digits[i] != 0; ++i) {
    EXPECT_TRUE(Hex_IsDigit(digits[i]));
    EXPECT_EQ(values[i], Hex_DigitValue(digits[i]));
  }
  EXPECT_FALSE(Hex_IsDigit('g'));
  EXPECT_FALSE(Hex_IsDigit(0));
}

TEST(MemoryStream, BitmapWithoutALoaderIsSkipped) {
  MemoryStream s(0);
  // A false flag means that no bitmap follows, so the reader returns null.
  s.WriteBool(false);
  s.size = s.position;
  s.position = 0;
  EXPECT_EQ(nullptr, s.ReadBitmap());

  // Static, because a lambda passed as a plain function pointer cannot capture local variables.
  static int loads = 0;
  static int64_t loadedSize = 0;
  MemoryStream_SetBitmapLoader([](MemoryStream* stream) -> TBitmap* {
    ++loads;
    loadedSize = stream->size;
    return nullptr;
  });
  MemoryStream pixels(0);
  pixels.WriteInt32(16);
  MemoryStream withBitmap(0);
  // A true flag is followed by the bitmap as a compressed sub-stream. The loader receives it
  // already unpacked.
  withBitmap.WriteBool(true);
  withBitmap.WriteCompressedStream(&pixels);
  withBitmap.size = withBitmap.position;
  withBitmap.position = 0;
  withBitmap.ReadBitmap();
  EXPECT_EQ(1, loads);
  EXPECT_EQ(pixels.size, loadedSize);
  // The whole block is consumed even though the loader returned null.
  EXPECT_EQ(withBitmap.size, withBitmap.position);
  // The loader is shared by all streams, so it is removed before another test runs.
  MemoryStream_SetBitmapLoader(nullptr);
}

class MemoryStreamFiles : public SaveAreaTest {};

TEST_F(MemoryStreamFiles, LoadFileTriesTheSaveAreaFirst) {
  WriteBytes(BundleDir() / "level.bin", "BUNDLEDATA");
  MemoryStream s(0);
  // Skipping 6 bytes drops "BUNDLE" and leaves the 4 bytes of "DATA".
  ASSERT_TRUE(s.LoadFile("level.bin", 6));
  EXPECT_EQ(4, s.size);
  EXPECT_EQ(0, memcmp(s.data, "DATA", 4));

  WriteBytes(SaveDir() / "level.bin", "SAVED");
  ASSERT_TRUE(s.LoadFile("level.bin", 0));
  EXPECT_EQ(5, s.size);
  EXPECT_EQ(0, memcmp(s.data, "SAVED", 5));

  ASSERT_TRUE(s.LoadFile("level.bin", 99));  // skipping past the end leaves nothing
  EXPECT_EQ(0, s.size);

  // A failed load also drops what the stream held before, so old content cannot pass for the
  // missing file.
  EXPECT_FALSE(s.LoadFile("missing.bin", 0));
  EXPECT_EQ(0, s.size);
  EXPECT_EQ(nullptr, s.data);
}

TEST_F(MemoryStreamFiles, SaveFileWritesThePositionBytes) {
  MemoryStream s(0);
  // Nothing has been written yet, so saving fails and does not create a file.
  EXPECT_FALSE(s.SaveFile((root_ / "none.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(root_ / "none.bin"));
  s.WriteString("abc");
  ASSERT_GT(s.size, 0);
  ASSERT_TRUE(s.SaveFile((root_ / "out.bin").c_str()));
  // The length word and the text make 4 + 3 = 7 bytes. The count is given because the text
  // contains zero bytes, at which a plain literal would end.
  EXPECT_EQ(std::string("\x03\0\0\0abc", 7), ReadBytes(root_ / "out.bin"));
}

// Arbitrary bytes, read with every reader in a random order: the position
// never leaves the data and nothing is read past it (the data is an exact-size
// heap block, so a sanitizer build catches any overrun).
TEST(MemoryStream, ArbitraryBytesNeverReadPastTheData) {
  // A fixed seed makes each run produce the same data and the same order of reads, so a failure
  // can be repeated.
  uint32_t seed = 7;
  // Advances the seed and returns it without its low 8 bits, since the low bits of such a
  // generator repeat after a short cycle.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(next() % 64);
    // About three of four bytes are below 8, so length words are often small enough to be
    // believable and the readers get past their length checks.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next() % 4 == 0 ? next() : next() % 8);
    auto exact = std::make_unique<uint8_t[]>(bytes.size() + 1);
    if (!bytes.empty()) memcpy(exact.get(), bytes.data(), bytes.size());
    MemoryStream s(0);
    MemoryStream_Attach(&s, bytes.empty() ? nullptr : exact.get(), static_cast<int64_t>(bytes.size()));
    for (int step = 0; step < 12; ++step) {
      switch (next() % 8) {
        case 0: s.ReadInt32(); break;
        case 1: s.ReadInt64(); break;
        case 2: s.ReadReal(); break;
        case 3: s.ReadBool(); break;
        // Readers that return an object hand over ownership, so each result is released at once,
        // null or not.
        case 4: MemFree(s.ReadString()); break;
        case 5: delete s.ReadStream(); break;
        case 6: s.SkipStream(); break;
        default: delete s.ReadCompressedStream(); break;
      }
      ASSERT_GE(s.position, 0);
      ASSERT_LE(s.position, s.size);
    }
  }
}
