// IBuffer's value operations, cursor, alignment and end-of-buffer rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>
#include <algorithm>

#include "Buffer/IBuffer.h"
#include "Javascript/RefArray.h"

namespace {

// The buffered file handles hold the same byte core the script buffers are built on.
static_assert(std::is_base_of_v<BufferCore, IBuffer>);

// A real owns no memory, so the tests never free these values.
RValue Num(double d) {
  RValue v;
  RValue_MakeReal(&v, d);
  return v;
}

// Holds the result of a read. It starts as a valid real, so there is never an uninitialised value
// to overwrite, and the destructor releases a string if one was read.
struct Read {
  RValue v;
  Read() { RValue_MakeReal(&v, 0); }
  ~Read() { RValue_Free(&v); }
};

TEST(IBuffer, GrowDoublesUntilTheValueFits) {
  // A 4-byte value is written at each cursor into 16 bytes. Ending at 18 needs one doubling to 32,
  // ending at 64 needs two, and ending at exactly 16 needs none.
  struct Case {
    int32_t cursor;
    int32_t size;
  } cases[] = {{14, 32}, {60, 64}, {0, 16}, {12, 16}};
  for (const Case& c : cases) {
    Buffer_Standard b(16, BUFFER_GROW, 1);
    // The first argument of Seek picks the base, 0 for the start and 1 for the cursor. A cursor of
    // 60 is past the end here, and the seek itself does not grow the buffer.
    b.Seek(0, c.cursor);
    RValue v = Num(7);
    EXPECT_EQ(BUFFER_OK, b.Write(BUFFER_U32, &v));
    EXPECT_EQ(c.size, b.size) << c.cursor;
    EXPECT_EQ(c.cursor + 4, b.cursor);
  }
}

TEST(IBuffer, FixedRefusesWhatDoesNotFit) {
  Buffer_Standard b(4, BUFFER_FIXED, 1);
  RValue v = Num(0x01020304);
  EXPECT_EQ(BUFFER_OK, b.Write(BUFFER_U32, &v));
  RValue w = Num(9);
  EXPECT_EQ(BUFFER_NO_SPACE, b.Write(BUFFER_U32, &w));
  // The refused write of 9 has changed nothing. The bytes are those of the first value, lowest
  // byte first.
  EXPECT_EQ(0x04, b.data[0]);
  EXPECT_EQ(0x01, b.data[3]);
  Buffer_Standard c(4, BUFFER_FIXED, 1);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(BUFFER_OK, c.WriteArray(BUFFER_U8, bytes, 4));
  EXPECT_EQ(BUFFER_NO_SPACE, c.WriteArray(BUFFER_U8, bytes, 1));
  // The buffer is full as well, so this also fixes the order of the checks: the type is refused
  // before the space is looked at.
  EXPECT_EQ(BUFFER_BYTES_ONLY, c.WriteArray(BUFFER_U16, bytes, 1));
}

TEST(IBuffer, AlignmentSkipsBytes) {
  Buffer_Standard b(16, BUFFER_FIXED, 4);
  // A pattern that shows whether the skipped bytes are left alone or cleared.
  memset(b.data, 0xAA, 16);
  RValue one = Num(1), two = Num(2);
  b.Write(BUFFER_U8, &one);
  b.Write(BUFFER_U32, &two);
  // The byte moves the cursor to 1, alignment rounds that up to 4, and the 4-byte value ends at 8.
  EXPECT_EQ(8, b.cursor);
  EXPECT_EQ(0xAA, b.data[1]);
  EXPECT_EQ(0xAA, b.data[3]);
  EXPECT_EQ(2, b.data[4]);
  // A requested alignment is rounded up to a power of two and kept between 1 and 512, so 5 becomes
  // 8, 0 becomes 1 and 1024 becomes 512.
  struct Case {
    int32_t asked, got;
  } rounding[] = {{0, 1}, {1, 1}, {3, 4}, {5, 8}, {17, 32}, {129, 256}, {257, 512}, {511, 512}, {1024, 512}};
  for (const Case& c : rounding) EXPECT_EQ(c.got, Buffer_Standard(1, BUFFER_FIXED, c.asked).alignment) << c.asked;
}

TEST(IBuffer, WrapStraddlesTheEnd) {
  Buffer_Standard b(6, BUFFER_WRAP, 1);
  b.Seek(0, 4);
  RValue v = Num(0x44332211);
  EXPECT_EQ(BUFFER_OK, b.Write(BUFFER_U32, &v));
  EXPECT_EQ(0x11, b.data[4]);
  EXPECT_EQ(0x22, b.data[5]);
  EXPECT_EQ(0x33, b.data[0]);
  EXPECT_EQ(0x44, b.data[1]);
  EXPECT_EQ(2, b.cursor);
  // The write passed the last byte, so the whole block counts as used although the cursor is back
  // at 2.
  EXPECT_EQ(6, b.used);

  Buffer_Standard a(6, BUFFER_WRAP, 4);
  a.Seek(0, 4);
  EXPECT_EQ(BUFFER_OK, a.Write(BUFFER_U32, &v));
  EXPECT_EQ(2, a.cursor);
  // Alignment follows the position as if the buffer never wrapped, and the phase carries what the
  // laps add to it. One lap of 6 bytes with alignment 4 leaves 6 % 4 = 2, so cursor 2 stands for
  // position 8.
  EXPECT_EQ(2, a.phase);
  RValue one = Num(1);
  a.Write(BUFFER_U8, &one);  // cursor 2 with phase 2 is aligned
  EXPECT_EQ(1, a.data[2]);

  Buffer_Standard s(6, BUFFER_WRAP, 4);
  EXPECT_EQ(5, s.Seek(1, -1));
  // Stepping back over the start takes a lap away: (4 - 6 % 4) % 4 = 2. Cursor 5 plus phase 2 is
  // 7, which is congruent to -1 modulo 4.
  EXPECT_EQ(2, s.phase);
}

TEST(IBuffer, ReadsStopAtTheEnd) {
  Buffer_Standard b(4, BUFFER_FIXED, 1);
  Read r;
  b.Seek(0, 2);
  // Two bytes are left for a 4-byte value. A failed read returns the status and also puts -3 into
  // the result.
  EXPECT_EQ(BUFFER_BAD_TYPE, b.Read(BUFFER_U32, &r.v));
  EXPECT_EQ(-3, r.v.val);
  b.Seek(0, 4);
  EXPECT_EQ(BUFFER_BAD_TYPE, b.Read(BUFFER_U8, &r.v));
  EXPECT_EQ(-3, r.v.val);
  memcpy(b.data, "abcd", 4);
  b.Seek(0, 1);
  EXPECT_EQ(BUFFER_OK, b.Read(BUFFER_STRING, &r.v));
  EXPECT_STREQ("bcd", RValue_StringText(&r.v));
  // The string has no terminator and ends with the block. The cursor still counts one, 1 + 3 + 1 =
  // 5, and so stands past the end.
  EXPECT_EQ(5, b.cursor);
  EXPECT_FALSE(b.Peek(1, BUFFER_U32, &r.v));
  EXPECT_FALSE(b.Peek(-1, BUFFER_U8, &r.v));
}

// A cursor sought to near INT32_MAX is rounded up by the alignment past it:
// the position must not come back negative (and so inside the block's front).
TEST(IBuffer, ACursorNearTheLargestPositionStaysPastTheEnd) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Each row seeks near the largest int32 and then reads or writes. The alignment rounds every one
  // of these positions up to 2^31, for example 2147483644 with alignment 8, and that no longer
  // fits in an int32.
  struct Case {
    uint32_t kind;
    int32_t alignment, seek;
    bool write;
    int type;
    int status;
  } cases[] = {
      {BUFFER_FIXED, 4, kMax, true, BUFFER_U32, BUFFER_NO_SPACE},
      {BUFFER_GROW, 4, kMax, true, BUFFER_U32, BUFFER_NO_SPACE},
      {BUFFER_VBUFFER, 8, kMax - 3, true, BUFFER_F64, BUFFER_NO_SPACE},
      {BUFFER_FIXED, 8, kMax - 3, false, BUFFER_F64, BUFFER_BAD_TYPE},
      {BUFFER_GROW, 512, kMax - 100, false, BUFFER_U8, BUFFER_BAD_TYPE},
  };
  for (const Case& c : cases) {
    Buffer_Standard b(16, c.kind, c.alignment);
    // A known pattern, so that a write landing at the front of the block would show in the check
    // at the end of the loop.
    memset(b.data, 0x5A, 16);
    b.Seek(0, c.seek);
    RValue v = Num(1);
    Read r;
    EXPECT_EQ(c.status, c.write ? b.Write(c.type, &v) : b.Read(c.type, &r.v)) << c.kind << " " << c.seek;
    EXPECT_GE(b.cursor, 16) << c.kind << " " << c.seek;
    EXPECT_EQ(16, b.size);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0x5A, b.data[i]);
  }
  // A wrap buffer takes the rounded position round its end: 2^31 is 2^27 laps of 16 bytes.
  Buffer_Standard w(16, BUFFER_WRAP, 8);
  RValue x = Num(1.5);
  // Poke stores the value at 0, where the read after the far seek has to find it.
  w.Poke(0, BUFFER_F64, &x);
  w.Seek(0, kMax - 3);
  Read r;
  EXPECT_EQ(BUFFER_OK, w.Read(BUFFER_F64, &r.v));
  EXPECT_EQ(1.5, r.v.val);
  EXPECT_EQ(8, w.cursor);
  // A lap of 16 bytes is a multiple of the alignment 8, so no number of laps changes the phase.
  EXPECT_EQ(0, w.phase);
  RValue y = Num(7);
  w.Seek(0, kMax);
  EXPECT_EQ(BUFFER_OK, w.Write(BUFFER_U32, &y));
  EXPECT_EQ(7, w.data[0]);
}

// Relative seeks in a wrap buffer count whole laps at once; the phase must be
// what lap-by-lap stepping gives.
TEST(IBuffer, WrapSeeksCountLapsAsSteppingWould) {
  struct Case {
    int32_t size, alignment, start, offset;
  } cases[] = {{6, 4, 0, 6001}, {6, 4, 0, -19}, {7, 8, 3, 1000003}, {7, 8, 3, -1000003}, {1, 2, 0, 12345},
               {10, 16, 9, -1}, {5, 512, 2, 20000003}};
  for (const Case& c : cases) {
    Buffer_Standard b(c.size, BUFFER_WRAP, c.alignment);
    // The stepping below starts from phase 0, so this first seek must leave the phase at 0.
    b.Seek(0, c.start);
    const int32_t cursor = b.Seek(1, c.offset);
    int64_t target = int64_t{c.start} + c.offset, phase = 0;
    const int64_t a = b.alignment;
    while (target < 0) {
      // Adding the alignment first keeps the left side of the remainder positive. For size 6,
      // alignment 4 and offset -19, four steps give phases 2, 0, 2, 0 and end at cursor 5.
      phase = (a + phase - c.size % a) % a;
      target += c.size;
    }
    while (target >= c.size) {
      phase = (phase + c.size) % a;
      target -= c.size;
    }
    EXPECT_EQ(target, cursor) << c.size << " " << c.offset;
    EXPECT_EQ(phase, b.phase) << c.size << " " << c.offset;
  }
}

TEST(IBuffer, TypesRoundTrip) {
  // The kind is the one a read returns, not the one written. An unsigned 32-bit value comes back
  // as a 64-bit integer because 4294967295 does not fit in an int32. Out-of-range input keeps its
  // low bits, so 300 as a byte is 300 - 256 = 44.
  struct Case {
    int type;
    double in;
    uint32_t kind;
    double out;
  } cases[] = {
      {BUFFER_U8, 300, VALUE_INT32, 44},         {BUFFER_S8, 255, VALUE_INT32, -1},
      {BUFFER_U16, 65535, VALUE_INT32, 65535},   {BUFFER_S16, 65535, VALUE_INT32, -1},
      {BUFFER_U32, 4294967295.0, VALUE_INT64, 4294967295.0},
      {BUFFER_S32, -5, VALUE_INT32, -5},         {BUFFER_F32, 0.5, VALUE_REAL, 0.5},
      {BUFFER_F64, 0.1, VALUE_REAL, 0.1},        {BUFFER_BOOL, 0.4, VALUE_INT32, 0},
      {BUFFER_BOOL, 0.6, VALUE_INT32, 1},        {BUFFER_U64, 1e15, VALUE_INT64, 1e15},
      {BUFFER_F16, 1.0, VALUE_REAL, 1.0},
  };
  for (const Case& c : cases) {
    Buffer_Standard b(16, BUFFER_FIXED, 1);
    RValue v = Num(c.in);
    ASSERT_EQ(BUFFER_OK, b.Write(c.type, &v)) << c.type;
    b.Seek(0, 0);
    Read r;
    ASSERT_EQ(BUFFER_OK, b.Read(c.type, &r.v));
    EXPECT_EQ(c.kind, RValue_Kind(&r.v)) << c.type;
    // The number has to be taken from the member that matches the kind, since the others do not
    // hold it.
    double got = c.kind == VALUE_INT32 ? r.v.v32 : c.kind == VALUE_INT64 ? static_cast<double>(r.v.v64) : r.v.val;
    EXPECT_EQ(c.out, got) << c.type;
    EXPECT_EQ(Buffer_SizeOf(c.type), b.cursor) << c.type;
  }
}

TEST(IBuffer, HalfFloatTable) {
  // The edges of the half format: 65504 is its largest finite value, 65520 lies halfway to 65536
  // and rounds to infinity, 2^-24 is the smallest subnormal, and 2^-26 is too small and becomes 0.
  struct Case {
    float in;
    uint16_t half;
  } cases[] = {
      {1.0f, 0x3c00},   {65504.0f, 0x7bff}, {65520.0f, 0x7c00},        {70000.0f, 0x7c00},
      {std::ldexp(1.0f, -24), 0x0001},      {std::ldexp(1.0f, -26), 0}, {-2.0f, 0xc000},
      {std::numeric_limits<float>::quiet_NaN(), 0x7e00},
  };
  // Comparing the bit patterns lets the NaN row be checked too, as a NaN never equals itself.
  for (const Case& c : cases) EXPECT_EQ(c.half, Buffer_FloatToHalf(c.in)) << c.in;
  EXPECT_EQ(1.0f, Buffer_HalfToFloat(0x3c00));
  EXPECT_EQ(std::ldexp(1.0f, -24), Buffer_HalfToFloat(0x0001));
  EXPECT_TRUE(std::isinf(Buffer_HalfToFloat(0x7c00)));
  EXPECT_EQ(65504.0f, Buffer_HalfToFloat(0x7bff));
}

TEST(IBuffer, PeekPokeAndFast) {
  Buffer_Standard b(6, BUFFER_WRAP, 1);
  RValue v = Num(0x0201);
  // Position 5 is the last byte, so the low byte goes there and the high byte to 0.
  b.Poke(5, BUFFER_U16, &v);
  EXPECT_EQ(1, b.data[5]);
  EXPECT_EQ(2, b.data[0]);
  Read r;
  // Offsets wrap as well: 11 % 6 = 5, the place just poked.
  EXPECT_TRUE(b.Peek(11, BUFFER_U16, &r.v));
  EXPECT_EQ(0x0201, r.v.v32);

  Buffer_Fast f(4, BUFFER_FAST, 1);
  RValue x = Num(7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BUFFER_OK, f.Write(BUFFER_U8, &x));
  EXPECT_EQ(3, f.used);
  EXPECT_EQ(BUFFER_BYTES_ONLY, f.Write(BUFFER_U16, &x));
  f.Seek(0, 0);
  EXPECT_EQ(BUFFER_OK, f.Read(BUFFER_U8, &r.v));
  // A fast buffer returns a byte as a real, whereas the standard buffer returns an int32.
  EXPECT_EQ(VALUE_REAL, RValue_Kind(&r.v));
  EXPECT_EQ(7, r.v.val);
}

// Only a holder that reads the bytes in place (pinned: a buffer sound) stops
// a resize and a write that grows; one that only holds the buffer (a pending
// load) does not.
TEST(IBuffer, ResizeNeverFreesForeignMemoryNorAPinnedBuffer) {
  uint8_t outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    Buffer_Standard b(outside, 8, BUFFER_FIXED, 1, false);
    EXPECT_TRUE(b.Resize(16));
    // The last constructor argument says the buffer does not own its memory. Resize therefore
    // moves to a block of its own, copying the 8 old bytes and clearing the rest, and the foreign
    // array stays as it was.
    EXPECT_NE(outside, b.data);
    EXPECT_EQ(8, b.data[7]);
    EXPECT_EQ(0, b.data[8]);
  }  // frees its own block only
  EXPECT_EQ(8, outside[7]);
  for (bool pinned : {true, false}) {
    Buffer_Standard g(4, BUFFER_GROW, 1);
    g.inUse = 1;
    g.pinned = pinned ? 1 : 0;
    // The refusal is reported on standard output, so the text is captured to tell the two cases
    // apart.
    testing::internal::CaptureStdout();
    EXPECT_EQ(!pinned, g.Resize(8));
    RValue v = Num(1);
    // In the pinned pass the size is still 4 and in the other it is 8, so in both the write at 8
    // would have to grow the buffer.
    g.Seek(0, 8);
    EXPECT_EQ(pinned ? BUFFER_NO_SPACE : 0, g.Write(BUFFER_U32, &v));
    EXPECT_EQ(pinned, testing::internal::GetCapturedStdout().find("in use by 1 others") != std::string::npos);
    EXPECT_EQ(pinned ? 4 : 16, g.size);  // 8, then doubled for the write
    // The counts were set by hand, so they are cleared before the destructor runs.
    g.inUse = g.pinned = 0;
  }
}

TEST(IBuffer, RawHelpers) {
  Buffer_Standard w(4, BUFFER_WRAP, 1);
  const char* text = "abcdef";
  EXPECT_EQ(6, w.WriteRaw(text, 1, 6));
  // Six bytes go into four places: abcd first, then ef over the front, which leaves the cursor at
  // 2.
  EXPECT_EQ(0, memcmp(w.data, "efcd", 4));
  EXPECT_EQ(2, w.cursor);
  Buffer_Standard f(4, BUFFER_FIXED, 1);
  // A fixed buffer takes what fits and returns that count, unlike Write, which refuses the whole
  // value.
  EXPECT_EQ(4, f.WriteRaw(text, 1, 6));
  EXPECT_EQ(0, f.WriteRaw(text, 1, 1));
  // Zeroed, so that the two bytes read below end up as a terminated string.
  char out[8] = {};
  f.Seek(0, 2);
  EXPECT_EQ(2, f.ReadRaw(out, 1, 8));
  EXPECT_STREQ("cd", out);
  Buffer_Standard g(0, BUFFER_GROW, 1);
  EXPECT_EQ(BUFFER_OK, g.WriteString("hi"));
  g.Seek(0, 0);
  char* back = g.ReadString();
  EXPECT_STREQ("hi", back);
  // ReadString hands over a block that the caller has to free.
  Mem_FreeBlock(back);
}

// Raw appends to a grow buffer keep its size exactly at what was written,
// while the block behind it grows geometrically: a few dozen moves for
// 300,000 bytes written three at a time, not one per append. A gap left by a
// write past the end reads as zero.
TEST(IBuffer, RawAppendsGrowTheBlockGeometrically) {
  Buffer_Standard g(0, BUFFER_GROW, 1);
  int moves = 0;
  const uint8_t* block = g.data;
  for (int i = 0; i < 100000; ++i) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7};
    ASSERT_EQ(3, g.WriteRaw(bytes, 1, 3));
    // The size grows by exactly the bytes appended, where Write in the first test doubles it.
    ASSERT_EQ(3 * (i + 1), g.size);
    if (g.data != block) ++moves;
    block = g.data;
  }
  // 300,000 is below 2^19, so plain doubling would need about 19 moves. The limit leaves room for
  // a smaller growth factor and still rules out a move on each append.
  EXPECT_LT(moves, 40);
  EXPECT_EQ(300000, g.used);
  // Gathered into one flag so that a fault gives a single failure instead of thousands.
  bool intact = true;
  for (int i = 0; i < 100000; ++i)
    intact = intact && g.data[3 * i] == static_cast<uint8_t>(i) && g.data[3 * i + 1] == static_cast<uint8_t>(i >> 8) &&
             g.data[3 * i + 2] == 7;
  EXPECT_TRUE(intact);
  // A write past the end over spare room leaves the gap reading as zero.
  g.Seek(0, 300050);
  ASSERT_EQ(1, g.WriteRaw("z", 1, 1));
  EXPECT_EQ(300051, g.size);
  bool gapZero = true;
  for (int i = 300000; i < 300050; ++i) gapZero = gapZero && g.data[i] == 0;
  EXPECT_TRUE(gapZero);
  EXPECT_EQ('z', g.data[300050]);
}

}  // namespace

namespace {

TEST(IBuffer, ValuesSerialiseIntoABuffer) {
  RValue array;
  RValue_MakeArray(&array);
  RValue one, text;
  RValue_MakeReal(&one, 1.5);
  RValue_InitString(&text, "text");
  text.flags = 0;
  Array_Append(&array, &one);
  Array_Append(&array, &text);
  Buffer_Standard b(0, BUFFER_GROW, 1);
  RValue_Serialise(&array, &b);
  EXPECT_GT(b.used, 0);
  // The cursor stands after the written data, so it has to go back before reading.
  b.Seek(0, 0);
  RValue back;
  RValue_MakeReal(&back, 0);
  ASSERT_TRUE(RValue_Deserialise(&back, &b));
  ASSERT_EQ(VALUE_ARRAY, RValue_Kind(&back));
  // Asserted before the elements are indexed below.
  ASSERT_EQ(2, Array_RowLength(back.pRefArray, 0));
  EXPECT_EQ(1.5, back.pRefArray->rows[0].items[0].val);
  EXPECT_STREQ("text", RValue_StringText(&back.pRefArray->rows[0].items[1]));
  // Data cut short reads back as a failure, not past the end.
  Buffer_Standard cut(b.data, b.used / 2, BUFFER_FIXED, 1, false);
  RValue partial;
  RValue_MakeReal(&partial, 0);
  EXPECT_FALSE(RValue_Deserialise(&partial, &cut));
  // Freed even though the read failed, to release whatever was read before the cut.
  RValue_Free(&partial);
  RValue_Free(&back);
  RValue_Free(&text);
  RValue_Free(&array);
}

}  // namespace

namespace {

// The fill walk of the buffer rules, one element and one gap byte at a time,
// round the end of a wrap buffer position by position: the oracle for Fill.
void ModelFill(std::vector<uint8_t>& data, int64_t& used, bool wraps, int64_t alignment, int64_t offset, int64_t n,
               const std::vector<uint8_t>& element, int64_t stride, bool zeroGaps) {
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t length = static_cast<int64_t>(element.size());
  // A stride shorter than the element cuts it off: an 8-byte value with stride 3 writes only its
  // first 3 bytes each time.
  const int64_t e = stride > 0 && stride < length ? stride : length;
  // A negative size means the whole buffer.
  int64_t total = n < 0 ? size : n;
  int64_t start;
  if (wraps) {
    // The second addition handles negative offsets: -13 in 10 bytes gives -3, then 7.
    start = ((offset % size) + size) % size;
  } else {
    // Without wrapping, an offset outside the block fills nothing, and a range running over the
    // end is clipped to it.
    if (offset < 0 || offset >= size) return;
    start = offset;
    total = std::min(total, size - start);
  }
  // The used size is only ever raised, and never beyond the size of the block.
  auto note = [&](int64_t end) { used = std::max(used, std::min(end, size)); };
  // The position is not wrapped, so alignment is judged across laps, and each access takes it
  // modulo the size.
  int64_t covered = 0, position = start;
  bool first = true;
  while (covered < total) {
    bool written = false;
    // An element is written only if all of it fits in what is left. Without a stride the first one
    // also needs an aligned position: from offset 3 with alignment 4, byte 3 is a gap and the
    // first element goes to 4.
    if (total - covered >= e && (!first || stride > 0 || position % alignment == 0)) {
      for (int64_t i = 0; i < e; ++i) {
        data[static_cast<size_t>((position + i) % size)] = element[static_cast<size_t>(i)];
        note((position + i) % size + 1);
      }
      written = true;
    }
    first = false;
    int64_t from = written ? position + e : position;
    int64_t next = stride > 0 && written ? position + stride : (from + alignment - 1) / alignment * alignment;
    // If no element fits at an aligned position, rounding up would stay there for ever, so the
    // tail is walked one byte at a time.
    if (next <= position) next = position + 1;
    next = std::min(next, start + total);
    for (int64_t q = from; q < next; ++q) {
      if (zeroGaps) {
        data[static_cast<size_t>(q % size)] = 0;
        note(q % size + 1);
      } else {
        // Gap bytes that are kept still count as used. A single byte written at 0 with alignment 4
        // raises the used size to 4, not 1, if the range reaches that far.
        note(wraps ? std::min(size, next) : next);
      }
    }
    covered = next - start;
    position = next;
  }
}

}  // namespace

// Fill against the walk over every buffer kind, alignment, data type, offset
// (before the start, inside, at and past the end), size (none, part, all,
// several laps of a wrap buffer), stride and both gap modes: the same bytes
// and the same used size.
TEST(IBuffer, FillMatchesTheElementWalk) {
  // One data type with the value to fill, which is the text if there is one and 7 otherwise, and
  // the bytes that a whole element must leave. The string carries a terminator and the text does
  // not.
  struct Type {
    int type;
    const char* text;
    std::vector<uint8_t> bytes;
  };
  const double seven = 7;
  std::vector<uint8_t> f64(8);
  memcpy(f64.data(), &seven, 8);
  const uint16_t half = Buffer_FloatToHalf(7.0f);
  const std::vector<Type> types = {
      {BUFFER_U8, nullptr, {7}},
      {BUFFER_S16, nullptr, {7, 0}},
      {BUFFER_U32, nullptr, {7, 0, 0, 0}},
      {BUFFER_F16, nullptr, {static_cast<uint8_t>(half & 0xFF), static_cast<uint8_t>(half >> 8)}},
      {BUFFER_F64, nullptr, f64},
      {BUFFER_STRING, "ab", {'a', 'b', 0}},
      {BUFFER_TEXT, "abcde", {'a', 'b', 'c', 'd', 'e'}},
  };
  int checked = 0;
  for (uint32_t kind : {uint32_t{BUFFER_FIXED}, uint32_t{BUFFER_GROW}, uint32_t{BUFFER_WRAP}}) {
    for (int32_t size : {1, 5, 10, 37}) {
      for (int32_t alignment : {1, 2, 4, 8}) {
        for (const Type& t : types) {
          for (int32_t offset : {-13, -1, 0, 1, 3, 7, size - 1, size, size + 3}) {
            for (int32_t n : {-1, 0, 1, 3, 9, size, 2 * size + 5}) {
              for (int32_t stride : {-1, 1, 3, 6}) {
                for (bool zeroGaps : {true, false}) {
                  Buffer_Standard b(size, kind, alignment);
                  // Every byte starts out different and nonzero, so one that was moved, cleared or
                  // wrongly kept shows up.
                  for (int32_t i = 0; i < size; ++i) b.data[i] = static_cast<uint8_t>(0xA0 + i);
                  // Starting with a third in use shows both that a fill raises the used size and
                  // that a short one does not lower it.
                  b.used = size / 3;
                  std::vector<uint8_t> expected(b.data, b.data + size);
                  int64_t expectedUsed = b.used;
                  // The model gets the alignment the buffer really uses and works on copies taken
                  // before the fill.
                  ModelFill(expected, expectedUsed, kind == BUFFER_WRAP, b.alignment, offset, n, t.bytes, stride,
                            zeroGaps);
                  RValue v;
                  if (t.text != nullptr) {
                    RValue_InitString(&v, t.text);
                  } else {
                    RValue_MakeReal(&v, 7);
                  }
                  b.Fill(offset, n, t.type, &v, stride, zeroGaps);
                  // Freed before the assertions, because a failing one returns from the test at
                  // once.
                  RValue_Free(&v);
                  ASSERT_EQ(expected, std::vector<uint8_t>(b.data, b.data + size))
                      << "kind " << kind << " size " << size << " alignment " << alignment << " type " << t.type
                      << " offset " << offset << " n " << n << " stride " << stride << " zero gaps " << zeroGaps;
                  ASSERT_EQ(expectedUsed, b.used) << "kind " << kind << " size " << size << " offset " << offset;
                  ++checked;
                }
              }
            }
          }
        }
      }
    }
  }
  // The loops make 169,344 combinations, so this guards against a list being emptied and the test
  // passing without checking much.
  EXPECT_GT(checked, 20000);
}
