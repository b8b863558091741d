// Value serialisation: the bytes of the stream, round trips, and crafted input
// that must fail with a message instead of crashing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Code/Code_Serialise.h"
#include "CodeTestSupport.h"
#include "Javascript/RefArray.h"
#include "Javascript/RValue.h"

namespace {

using codetest::CodeTest;
using Bytes = std::vector<uint8_t>;

// Appends the four bytes in the host's memory order with no padding, so streams built this way
// match a serialiser run at alignment 1.
void PutI32(Bytes* b, int32_t x) {
  uint8_t raw[4];
  memcpy(raw, &x, 4);
  b->insert(b->end(), raw, raw + 4);
}
void PutF64(Bytes* b, double x) {
  uint8_t raw[8];
  memcpy(raw, &x, 8);
  b->insert(b->end(), raw, raw + 8);
}

// The default alignment of 1 packs values end to end, which lets tests build the expected stream
// by plain concatenation. The bytes are copied out because the buffer dies with this call.
Bytes Serialise(const RValue* v, int alignment = 1) {
  SerialMemoryBuffer buffer(alignment);
  RValue_Serialise(v, &buffer);
  return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

// Loads bytes; the console message of a failure is captured and returned.
bool Load(const Bytes& bytes, RValue* out, std::string* message = nullptr) {
  SerialMemoryBuffer buffer(bytes.data(), bytes.size());
  // Only the load itself runs under the capture. Googletest allows one stdout capture at a time,
  // so a caller must not have its own open around Load.
  testing::internal::CaptureStdout();
  bool ok = RValue_Deserialise(out, &buffer);
  std::string printed = testing::internal::GetCapturedStdout();
  if (message != nullptr) *message = printed;
  return ok;
}

// The caller owns the returned array and must release it with RValue_Free.
RValue MakeNested() {
  // [[1, 2, 3], []] as two rows, plus a nested array and a string in a third.
  RValue v;
  RValue_MakeArray(&v);
  for (int i = 0; i < 3; ++i) {
    RValue x;
    RValue_MakeReal(&x, i + 1.0);
    Array_SetElement(&v, &x, i);
  }
  Array_ResizeRow(v.pRefArray, 0, 3);
  RValue filler;
  RValue_MakeReal(&filler, 0.0);
  Array_SetElement(&v, &filler, ARRAY_ROW_LENGTH);  // makes row 1
  // Cutting the filler off again leaves a row that exists but has length 0, the edge case the byte
  // test needs.
  Array_ResizeRow(v.pRefArray, 1, 0);
  return v;
}

using SerialiseTest = CodeTest;

// An array is its kind, its row count, then for each row a length followed by that many elements,
// each with its own kind. Here that is 4 + 4 + 4 + 3 * 12 + 4 = 52 bytes.
TEST_F(SerialiseTest, TwoRowArrayBytes) {
  RValue v = MakeNested();
  Bytes expected;
  PutI32(&expected, VALUE_ARRAY);
  PutI32(&expected, 2);
  PutI32(&expected, 3);
  for (int i = 0; i < 3; ++i) {
    PutI32(&expected, VALUE_REAL);
    PutF64(&expected, i + 1.0);
  }
  // The empty row is written as its length alone.
  PutI32(&expected, 0);
  EXPECT_EQ(Serialise(&v), expected);
  RValue_Free(&v);
}

TEST_F(SerialiseTest, NestedArrayBytesAndRoundTrip) {
  RValue inner;
  RValue_MakeArray(&inner);
  RValue s;
  RValue_InitString(&s, "hi");
  s.flags = 0;
  Array_SetElement(&inner, &s, 0);
  RValue i32;
  RValue_MakeInt32(&i32, -5);
  Array_SetElement(&inner, &i32, 1);
  RValue outer;
  RValue_MakeArray(&outer);
  Array_SetElement(&outer, &inner, 0);
  RValue i64;
  RValue_MakeInt64(&i64, int64_t(1) << 40);
  Array_SetElement(&outer, &i64, 1);

  Bytes expected;
  PutI32(&expected, VALUE_ARRAY);
  PutI32(&expected, 1);
  PutI32(&expected, 2);
  PutI32(&expected, VALUE_ARRAY);
  PutI32(&expected, 1);
  PutI32(&expected, 2);
  PutI32(&expected, VALUE_STRING);
  // A string is its characters and the closing zero, with no length in front. Seven words precede
  // it, so the next kind starts at byte 28 + 3 = 31, which is not a multiple of four.
  expected.insert(expected.end(), {'h', 'i', 0});
  PutI32(&expected, VALUE_INT32);
  PutI32(&expected, -5);
  PutI32(&expected, VALUE_INT64);
  // This number has all of its low 32 bits clear, so a value cut to 32 bits would show up as 0.
  int64_t big = int64_t(1) << 40;
  uint8_t raw[8];
  memcpy(raw, &big, 8);
  expected.insert(expected.end(), raw, raw + 8);
  Bytes bytes = Serialise(&outer);
  EXPECT_EQ(bytes, expected);

  RValue back;
  RValue_MakeReal(&back, 0.0);
  ASSERT_TRUE(Load(bytes, &back));
  // Serialising the loaded value again compares the whole structure at once, including the two
  // integers that are not checked one by one below.
  EXPECT_EQ(Serialise(&back), bytes);
  RValue* e = Array_ElementAt(&back, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(RValue_Kind(e), VALUE_ARRAY);
  EXPECT_STREQ(RValue_StringText(Array_ElementAt(e, 0)), "hi");

  RValue_Free(&back);
  RValue_Free(&s);
  RValue_Free(&inner);
  RValue_Free(&outer);
}

TEST_F(SerialiseTest, AlignmentPlacesEachValue) {
  RValue x;
  RValue_MakeReal(&x, 1.5);
  Bytes bytes = Serialise(&x, 8);
  // Packed, the same value would take 4 + 8 = 12 bytes.
  ASSERT_EQ(bytes.size(), 16u);  // kind at 0, padding, double at 8
  double back;
  memcpy(&back, bytes.data() + 8, 8);
  EXPECT_EQ(back, 1.5);
}

TEST_F(SerialiseTest, KindAloneValues) {
  RValue undefined;
  undefined.v64 = 0;
  undefined.flags = 0;
  undefined.kind = VALUE_UNDEFINED;
  Bytes bytes = Serialise(&undefined);
  EXPECT_EQ(bytes, (Bytes{5, 0, 0, 0}));
  RValue back;
  RValue_MakeReal(&back, 9.0);
  ASSERT_TRUE(Load(bytes, &back));  // also how older saves kept a pointer
  EXPECT_EQ(RValue_Kind(&back), VALUE_UNDEFINED);
  // The slot held 9.0 before, so the load has to clear the old payload as well as change the kind.
  EXPECT_EQ(back.v64, 0);

  // An object cannot be restored from its kind alone: it loads as undefined.
  ASSERT_TRUE(Load(Bytes{6, 0, 0, 0}, &back));
  EXPECT_EQ(RValue_Kind(&back), VALUE_UNDEFINED);
}

// A pointer travels as its kind and its 8 bytes and reads back unchanged
// (pointer_null, pointer_invalid, an address); what it reads into never owns
// what the address names, whatever the slot's flags said before.
TEST_F(SerialiseTest, PointersTravelAsTheirEightBytes) {
  for (uint64_t bits : {uint64_t{0}, uint64_t{0x4d2}, ~uint64_t{0}}) {
    SCOPED_TRACE(bits);
    RValue p;
    RValue_MakePtr(&p, nullptr);
    // Writing through v64 sets all 64 bits directly, without turning an integer into a pointer.
    p.v64 = static_cast<int64_t>(bits);
    Bytes expected{3, 0, 0, 0};
    // Least significant byte first: 0x4d2 gives D2, 04 and then six zeros.
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    Bytes bytes = Serialise(&p);
    EXPECT_EQ(bytes, expected);
    RValue back;
    RValue_MakeReal(&back, 9.0);
    // Both flags start set, so one comparison shows that ownership is dropped while writability is
    // kept.
    back.flags = VALUE_FLAG_OWNS_POINTER | VALUE_FLAG_WRITABLE;
    ASSERT_TRUE(Load(bytes, &back));
    EXPECT_EQ(RValue_Kind(&back), VALUE_PTR);
    EXPECT_EQ(static_cast<uint64_t>(back.v64), bits);
    EXPECT_EQ(back.flags, VALUE_FLAG_WRITABLE);
  }
}

TEST_F(SerialiseTest, MarkerBitsAboveTheKindTravel) {
  RValue marked;
  RValue_MakeReal(&marked, 3.0);
  marked.kind |= 0x80000000u;
  Bytes bytes = Serialise(&marked);
  ASSERT_EQ(bytes.size(), 12u);
  RValue back;
  RValue_MakeReal(&back, 0.0);
  ASSERT_TRUE(Load(bytes, &back));
  // The raw field is compared because the marker is the point here. The kind of a real is 0, so
  // the marker bit is all that remains.
  EXPECT_EQ(back.kind, 0x80000000u);
  EXPECT_EQ(back.val, 3.0);
}

TEST_F(SerialiseTest, SelfHoldingArrayTerminates) {
  RValue a;
  RValue_MakeArray(&a);
  RValue copy;
  RValue_Copy(&copy, &a);
  Array_SetElement(&a, &copy, 0);  // the record now holds a reference to itself
  testing::internal::CaptureStdout();
  Bytes bytes = Serialise(&a);
  testing::internal::GetCapturedStdout();
  Bytes expected;
  PutI32(&expected, VALUE_ARRAY);
  PutI32(&expected, 1);
  PutI32(&expected, 1);
  // The inner reference is written as undefined, which stops the recursion at the first re-entry
  // and still gives the row the one element its length promises.
  PutI32(&expected, VALUE_UNDEFINED);
  EXPECT_EQ(bytes, expected);
  // Break the cycle so the record can go.
  RValue zero;
  RValue_MakeReal(&zero, 0.0);
  Array_SetElement(&a, &zero, 0);
  RValue_Free(&copy);
  RValue_Free(&a);
}

TEST_F(SerialiseTest, CraftedInputFailsWithAMessage) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  auto make = [](std::initializer_list<int32_t> words) {
    Bytes b;
    for (int32_t w : words) PutI32(&b, w);
    return b;
  };
  Bytes pointer = make({VALUE_PTR});
  // Four bytes follow the kind where a pointer needs eight.
  pointer.insert(pointer.end(), {0xEF, 0xBE, 0xAD, 0xDE});
  const Case cases[] = {
      {"truncated pointer", pointer, "data ends inside a pointer"},
      {"unknown kind", make({77}), "unknown kind 0x4d"},
      {"unknown kind under marker bits", make({0x0100004d}), "unknown kind 0x100004d"},
      {"row count beyond the data", make({VALUE_ARRAY, 1000000}), "row count 1000000 is out of range"},
      {"negative row count", make({VALUE_ARRAY, -1}), "row count -1 is out of range"},
      {"row length beyond the data", make({VALUE_ARRAY, 1, 0x7fffffff}), "row length 2147483647 is out of range"},
      {"truncated number", Bytes{0, 0, 0, 0, 1, 2}, "data ends inside a number"},
      {"empty input", Bytes{}, "data ends before a value"},
      {"pointer inside an array", [&] {
         // The first of the two elements is complete, so the failure comes after part of the array
         // has been read.
         Bytes b = make({VALUE_ARRAY, 1, 2, VALUE_REAL});
         PutF64(&b, 1.0);
         b.insert(b.end(), pointer.begin(), pointer.end());
         return b;
       }(),
       "data ends inside a pointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RValue v;
    RValue_MakeReal(&v, 0.0);
    std::string message;
    EXPECT_FALSE(Load(c.bytes, &v, &message));
    // A substring is enough, as the text around it may vary. Count errors quote the number, which
    // shows that the count itself was rejected and not followed until the data ran out.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // A failed load leaves undefined with a zero payload, so the caller never sees a half-read
    // array.
    EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED);
    EXPECT_EQ(v.v64, 0);
  }
}

TEST_F(SerialiseTest, DeeplyNestedInputIsRefused) {
  Bytes b;
  // Each level is one row holding one element. The stream is complete down to the undefined at its
  // centre, so depth is the only reason to refuse it.
  for (int i = 0; i < kSerialMaxDepth + 10; ++i) {
    PutI32(&b, VALUE_ARRAY);
    PutI32(&b, 1);
    PutI32(&b, 1);
  }
  PutI32(&b, VALUE_UNDEFINED);
  RValue v;
  RValue_MakeReal(&v, 0.0);
  std::string message;
  EXPECT_FALSE(Load(b, &v, &message));
  EXPECT_NE(message.find("nested too deeply"), std::string::npos);
}

TEST_F(SerialiseTest, MutatedStreamsNeverCrash) {
  RValue v = MakeNested();
  const Bytes base = Serialise(&v);
  RValue_Free(&v);
  // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
  std::mt19937 random(1234);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes b = base;
    int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) b[random() % b.size()] = static_cast<uint8_t>(random());
    // About one round in four is also cut to between 0 and 51 bytes, so empty input can occur.
    if (random() % 4 == 0) b.resize(random() % b.size());
    RValue out;
    RValue_MakeReal(&out, 0.0);
    if (Load(b, &out)) {
      ++loaded;
    } else {
      EXPECT_EQ(RValue_Kind(&out), VALUE_UNDEFINED);
    }
    // The result is released after success and failure alike.
    RValue_Free(&out);
  }
  // Guards against a run where everything is rejected. Changes confined to the 24 bytes of the
  // three doubles leave a valid stream, so some rounds should load.
  EXPECT_GT(loaded, 0);
}

}  // namespace
