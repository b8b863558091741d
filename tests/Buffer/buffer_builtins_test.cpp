// The buffer table and the buffer built-ins, called by name through the real
// function table; files go through a temporary save area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "IO/save_area_fixture.h"
#include "Javascript/Value_Convert.h"
#include "QuietErrors.h"

namespace {

// Owns one RValue for as long as the test needs it: copies go through RValue_Copy, the destructor
// frees, and assignment is deleted. The one-argument constructors are implicit on purpose, so a
// braced list such as {8, 0, "x"} turns straight into call arguments. A default Value carries a
// zero payload under the undefined kind. Text() gives "" for anything that is not a string, so a
// wrong result kind shows up as a failed comparison.
struct Value {
  RValue v;
  Value() { RValue_MakeReal(&v, 0); v.kind = VALUE_UNDEFINED; }
  Value(double d) { RValue_MakeReal(&v, d); }           // NOLINT
  Value(int d) { RValue_MakeReal(&v, d); }              // NOLINT
  Value(const char* s) { RValue_InitString(&v, s); v.flags = 0; }  // NOLINT
  Value(const Value& o) { RValue_Copy(&v, &o.v); }
  Value& operator=(const Value&) = delete;
  ~Value() { RValue_Free(&v); }
  std::string Text() const { return RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : ""; }
  double Real() const { return RValue_ToReal(&v); }
};

// Looks the built-in up by name and runs its handler directly, with null for both instances. The
// result starts out undefined, so a handler that sets nothing returns VALUE_UNDEFINED, which
// several tests check for. The Values in args outlive the handler call and do the freeing; nothing
// here frees raw. An unknown name fails the expectation, and a negative index skips the call
// instead of indexing the table with it.
Value Call(const char* name, std::vector<Value> args = {}) {
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  Value result;
  std::vector<RValue> raw;
  for (Value& a : args) raw.push_back(a.v);
  if (index >= 0) Function_Entry(index)->handler(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
  return result;
}

double Num(const char* name, std::vector<Value> args = {}) { return Call(name, std::move(args)).Real(); }

// Returns what the command printed to standard output. A failed popen gives an empty string and
// the exit status is not looked at, so a missing tool surfaces as a mismatch in the caller's
// comparison.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  return out;
}


class BufferTest : public SaveAreaTest {
 protected:
  // The table is emptied before Buffer_Register so that lookups find just what this fixture
  // registered. Freeing every buffer makes ids start from 0 again, which the tests that expect
  // exact ids depend on.
  void SetUp() override {
    SaveAreaTest::SetUp();
    Function_Clear();
    Buffer_Register();
    Buffer_FreeAll();
    QuietErrors_Begin();
  }
  void TearDown() override {
    Buffer_FreeAll();
    QuietErrors_End();
    SaveAreaTest::TearDown();
  }
  // Looks for the text in the last message and in the last recorded error, then clears the error
  // state, so one raised error can satisfy only one check. A negative check clears it too. The
  // suppressed flag is set after the reset, not before, so that the reset cannot undo it.
  bool Raised(const char* text) {
    bool seen = std::string(Error_LastMessage()).find(text) != std::string::npos ||
                (g_Error.last != nullptr && g_Error.last->text != nullptr && strstr(g_Error.last->text, text));
    Error_Reset();
    g_Error.suppressed = true;
    return seen;
  }
  // Gives direct access to fields the built-ins do not expose. The id must belong to a live buffer
  // wherever the result is dereferenced, since a freed id yields null.
  IBuffer* B(double id) { return Buffer_Get(static_cast<int32_t>(id)); }
};

TEST_F(BufferTest, CreateChecksAndIds) {
  EXPECT_EQ(-1, Num("buffer_create", {-1, 0, 1}));
  EXPECT_TRUE(Raised("buffer_create: Illegal size -1"));
  EXPECT_EQ(-1, Num("buffer_create", {8, 0, 0}));
  EXPECT_TRUE(Raised("buffer_create: Illegal alignment size 0"));
  EXPECT_EQ(-1, Num("buffer_create", {8, 0, 1025}));
  EXPECT_TRUE(Raised("Illegal alignment size 1025"));
  // Goes to the manager directly with kind 9; the arguments are size, kind and alignment, in the
  // same order as for the built-in.
  Buffer_Create(4, 9, 1);
  EXPECT_TRUE(Raised("Unknown buffer type"));
  EXPECT_EQ(0, Buffer_CountLive());  // the refused kind left no reserved slot behind
  double a = Num("buffer_create", {0, 1, 1});
  double b = Num("buffer_create", {4, 0, 1});
  EXPECT_EQ(0, a);
  EXPECT_EQ(1, b);
  // Freeing id 0 while 1 is still live makes 0 the next id handed out: the lowest free slot is
  // reused before a new one is taken.
  Call("buffer_delete", {a});
  EXPECT_EQ(0, Num("buffer_create", {4, 0, 1}));
  // Deleting an id that names no buffer raises no "Illegal" error, unlike buffer_tell on such an
  // id.
  Call("buffer_delete", {77});
  EXPECT_FALSE(Raised("Illegal"));
  // Ids 0 and 1 are live, so these thirty buffers fill the table to exactly 32. The next create
  // finds no free slot, gets id 32 and doubles the capacity to 64.
  for (int i = 2; i < 32; ++i) Num("buffer_create", {1, 0, 1});
  EXPECT_EQ(32, Buffer_Capacity());
  EXPECT_EQ(32, Num("buffer_create", {1, 0, 1}));
  EXPECT_EQ(64, Buffer_Capacity());
}

// Sizes past the int32 range are refused, not cut to their low 32 bits (3e12
// made a buffer of about 2 GB, 2^40 + 16 one of 16 bytes), and a position past
// it keeps the end it lies beyond (3e9 from the start went to the start, and
// 3e9 back from the end to the end).
TEST_F(BufferTest, NumbersPastTheInt32RangeAreNotCutToTheirLowBits) {
  struct Size {
    double asked;
    const char* refusal;
  } sizes[] = {{3e12, "buffer_create: Illegal size 3000000000000"},
               {1099511627792.0, "buffer_create: Illegal size 1099511627792"},
               {1e12, "buffer_create: Illegal size 1000000000000"},
               {-3e9, "buffer_create: Illegal size -3000000000"}};
  for (const Size& s : sizes) {
    EXPECT_EQ(-1, Num("buffer_create", {s.asked, 1, 1})) << s.asked;
    EXPECT_TRUE(Raised(s.refusal)) << s.asked;
  }
  EXPECT_EQ(0, Buffer_CountLive());
  double id = Num("buffer_create", {16, 0, 1});
  // The low 32 bits of 5e9 are 705032704, a size that could pass as valid. The refusal has to name
  // the number as asked and leave the buffer at its 16 bytes.
  Call("buffer_resize", {id, 5e9});
  EXPECT_TRUE(Raised("buffer_resize: Illegal size 5000000000"));
  EXPECT_EQ(16, Num("buffer_get_size", {id}));
  // Base 0 counts from the start and is not bounded by the 16 bytes, so 3e9 stops at 2147483647
  // while -3e9 stops at 0. Base 2 counts back from the end: 16 minus 2147483647 falls below the
  // start and gives 0. A fraction is dropped, so 4.5 becomes 4.
  EXPECT_EQ(2147483647, Num("buffer_seek", {id, 0, 3e9}));
  EXPECT_EQ(0, Num("buffer_seek", {id, 0, -3e9}));
  EXPECT_EQ(2147483647, Num("buffer_seek", {id, 0, 1e13}));
  EXPECT_EQ(0, Num("buffer_seek", {id, 2, 3e9}));
  EXPECT_EQ(4, Num("buffer_seek", {id, 0, 4.5}));
  EXPECT_FALSE(Raised("Illegal"));
}

// Holders keep a buffer from deletion; only one that reads its bytes in
// place (a buffer sound) also keeps it from being resized.
TEST_F(BufferTest, InUseBuffersAreKept) {
  double id = Num("buffer_create", {4, 1, 1});
  // Both counts are set by hand to stand in for holders. They are separate: inUse blocks deletion,
  // pinned blocks resizing.
  B(id)->inUse = 2;
  B(id)->pinned = 1;
  Call("buffer_delete", {id});
  EXPECT_TRUE(Raised("Cannot delete buffer, it's in use by 2 others"));
  // The refused resize reports on standard output. The text is captured only to keep it out of the
  // test log; the unchanged size is the evidence.
  testing::internal::CaptureStdout();
  Call("buffer_resize", {id, 64});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(4, Num("buffer_get_size", {id}));
  // inUse is still 2 here, so the resize that now succeeds shows that pinned alone was blocking
  // it, and the delete that follows is still refused.
  B(id)->pinned = 0;
  Call("buffer_resize", {id, 64});
  EXPECT_EQ(64, Num("buffer_get_size", {id}));
  Call("buffer_delete", {id});
  EXPECT_TRUE(Raised("Cannot delete buffer, it's in use by 2 others"));
  B(id)->inUse = 0;
  Call("buffer_resize", {id, -5});
  EXPECT_TRUE(Raised("buffer_resize: Illegal size -5"));
}

// An owner remembers the generation together with the id. After the delete the same id names a
// newer buffer, so freeing with the old generation must return false and leave that buffer alive;
// only the current generation frees it.
TEST_F(BufferTest, OwnedFreeIgnoresReusedIds) {
  int32_t id = Buffer_Create(4, 0, 1);
  uint32_t mine = Buffer_Generation(id);
  Call("buffer_delete", {id});
  int32_t reused = Buffer_Create(4, 0, 1);
  ASSERT_EQ(id, reused);
  EXPECT_FALSE(Buffer_FreeOwned(id, mine));
  EXPECT_NE(nullptr, Buffer_Get(reused));
  EXPECT_TRUE(Buffer_FreeOwned(reused, Buffer_Generation(reused)));
  EXPECT_EQ(nullptr, Buffer_Get(reused));
}

TEST_F(BufferTest, ReadPeekAndQueries) {
  double id = Num("buffer_create", {2, 0, 1});
  // Type 3 takes two bytes, so 513 fills this fixed buffer exactly and moves the cursor to 2. A
  // peek at offset 2 then lies past the end and gives undefined, whereas a read from there raises
  // and returns 0. Peeks leave the cursor where it is, which is why the read needs no seek before
  // it.
  EXPECT_EQ(0, Num("buffer_write", {id, 3, 513}));
  EXPECT_EQ(2, Num("buffer_tell", {id}));
  Value refused = Call("buffer_peek", {id, 2, 1});
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&refused.v));
  EXPECT_EQ(513, Num("buffer_peek", {id, 0, 3}));
  EXPECT_EQ(0, Num("buffer_read", {id, 1}));
  EXPECT_TRUE(Raised("Attempting to read from outside the buffer, returning 0"));
  EXPECT_EQ(0, Num("buffer_seek", {id, 0, 0}));
  EXPECT_EQ(513, Num("buffer_read", {id, 3}));
  EXPECT_EQ(0, Num("buffer_sizeof", {11}));
  EXPECT_EQ(8, Num("buffer_sizeof", {12}));
  EXPECT_EQ(0, Num("buffer_get_type", {id}));
  EXPECT_EQ(-1, Num("buffer_get_type", {id + 5}));
  EXPECT_EQ(1, Num("buffer_exists", {id}));
  EXPECT_EQ(0, Num("buffer_exists", {Value()}));
  EXPECT_FALSE(Raised("Illegal"));
  // They only ask: a text that is no number names no buffer, and raises nothing.
  for (const char* text : {"abc", "12abc", ""}) {
    EXPECT_EQ(0, Num("buffer_exists", {text})) << text;
    EXPECT_EQ(-1, Num("buffer_get_type", {text})) << text;
    EXPECT_EQ(-1, Num("buffer_get_alignment", {text})) << text;
    EXPECT_FALSE(Raised("argument")) << text;
  }
  // Text that does hold a number is accepted as an id, in contrast to "12abc" above, where digits
  // followed by letters name no buffer.
  EXPECT_EQ(1, Num("buffer_exists", {std::to_string(int(id)).c_str()}));
  Call("buffer_tell", {id + 5});
  EXPECT_TRUE(Raised("Illegal Buffer Index"));
}

TEST_F(BufferTest, DigestsMatchTheSystemTools) {
  double id = Num("buffer_create", {3, 0, 1});
  for (const char* c : {"a", "b", "c"}) Call("buffer_write", {id, 1, static_cast<double>(c[0])});
  // The tools print the digest first and the input's name after it, so the first 32 or 40 hex
  // digits are kept. A size of -1 in the calls below covers everything written.
  std::string md5 = Shell("printf abc | md5sum").substr(0, 32);
  std::string sha1 = Shell("printf abc | sha1sum").substr(0, 40);
  EXPECT_EQ(md5, Call("buffer_md5", {id, 0, -1}).Text());
  EXPECT_EQ(sha1, Call("buffer_sha1", {id, 0, -1}).Text());
  // Kind 2 wraps. Asking for six bytes of a three-byte buffer goes round its end once, so the
  // digest is that of "abcabc" and not of "abc".
  double wrap = Num("buffer_create", {3, 2, 1});
  for (const char* c : {"a", "b", "c"}) Call("buffer_write", {wrap, 1, static_cast<double>(c[0])});
  EXPECT_EQ(Shell("printf abcabc | md5sum").substr(0, 32), Call("buffer_md5", {wrap, 0, 6}).Text());
}

TEST_F(BufferTest, CompressedOutputInflatesWithPython) {
  double id = Num("buffer_create", {0, 1, 1});
  Call("buffer_write", {id, 13, "hello hello hello hello"});
  double packed = Num("buffer_compress", {id, 0, -1});
  ASSERT_GE(packed, 0);
  // The block goes through a file so that an independent zlib reader can check the format; a round
  // trip through buffer_decompress alone would also pass if both sides shared the same mistake.
  Call("buffer_save", {packed, "packed.bin"});
  std::string inflated = Shell("python3 -c \"import zlib,sys; sys.stdout.write(zlib.decompress(open('" +
                               (SaveDir() / "packed.bin").string() + "','rb').read()).decode())\"");
  EXPECT_EQ("hello hello hello hello", inflated);
  double back = Num("buffer_decompress", {packed});
  ASSERT_GE(back, 0);
  EXPECT_EQ("hello hello hello hello", Call("buffer_read", {back, 13}).Text());
}

TEST_F(BufferTest, DecompressRefusesGarbageAndBombs) {
  double id = Num("buffer_create", {0, 1, 1});
  Call("buffer_write", {id, 13, "not zlib at all"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("buffer_decompress", {id}));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("inflate failed with error:"));
  // Four megabytes of zeros from a few kilobytes, past a limit lowered to one.
  Buffer_SetDecompressLimit(1 << 20);
  std::string bomb = Shell("python3 -c \"import zlib,sys; sys.stdout.buffer.write(zlib.compress(bytes(4*1024*1024), 9))\"");
  ASSERT_FALSE(bomb.empty());
  double b = Num("buffer_create", {0, 1, 1});
  // The compressed bytes are written as an array with an explicit length, because they may contain
  // zeros, at which a C string argument would end.
  ASSERT_EQ(BUFFER_OK, B(b)->WriteArray(BUFFER_U8, bomb.data(), static_cast<int32_t>(bomb.size())));
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("buffer_decompress", {b}));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("buffer_decompress: the output would pass"));
  // The limit is not per buffer, and this fixture's own SetUp and TearDown do not touch it, so it
  // is put back here for the tests that run afterwards.
  Buffer_SetDecompressLimit(BUFFER_DECOMPRESS_LIMIT);
  EXPECT_EQ(-1, Num("buffer_decompress", {99}));
  EXPECT_TRUE(Raised("Error in buffer_decompress(): Illegal Buffer Index"));
}

TEST_F(BufferTest, Base64RoundTrip) {
  double id = Num("buffer_base64_decode", {"YWJj"});
  ASSERT_GE(id, 0);
  EXPECT_EQ(3, Num("buffer_get_size", {id}));
  EXPECT_EQ("YWJj", Call("buffer_base64_encode", {id, 0, -1}).Text());
  // Nothing was written to this buffer, so a size of -1 covers no bytes and the text is empty,
  // although four bytes are allocated.
  double empty = Num("buffer_create", {4, 0, 1});
  EXPECT_EQ("", Call("buffer_base64_encode", {empty, 0, -1}).Text());
  EXPECT_EQ(-1, Num("buffer_base64_decode", {""}));
}

TEST_F(BufferTest, SaveAndLoadThroughTheSaveArea) {
  double id = Num("buffer_create", {8, 0, 1});
  Call("buffer_write", {id, 13, "abcde"});
  // Saving writes the five bytes in use, not the eight allocated, so the buffer loaded from the
  // file has size 5.
  Call("buffer_save", {id, "five.bin"});
  EXPECT_EQ("abcde", ReadBytes(SaveDir() / "five.bin"));
  double loaded = Num("buffer_load", {"five.bin"});
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(5, Num("buffer_get_size", {loaded}));
  double small = Num("buffer_create", {3, 0, 1});
  // The file is longer than this fixed buffer, so only "abc" fits. The partial load then takes two
  // bytes from file offset 3, "de", and puts them at buffer offset 1, which gives "ade".
  Call("buffer_load_ext", {small, "five.bin", 0});
  EXPECT_EQ(0, memcmp(B(small)->data, "abc", 3));
  Call("buffer_load_partial", {small, "five.bin", 3, 2, 1});
  EXPECT_EQ(0, memcmp(B(small)->data, "ade", 3));
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("buffer_load", {"missing.bin"}));
  EXPECT_EQ("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, B(small)->Load("https://example.invalid/x", 0, -1, 0));
  // Crafted offsets and sizes stay inside the data.
  Call("buffer_load_partial", {small, "five.bin", 2147483647, 2147483647, 2147483647});
  // Negative offsets count as 0 and a size of -1 means the rest of the file, so this brings "abc"
  // back over "ade". The save after it has its offset pulled back to the last byte and its size
  // cut to what remains, hence the single "c".
  Call("buffer_load_partial", {small, "five.bin", -9, -1, -9});
  Call("buffer_save_ext", {small, "part.bin", 2147483647, 2147483647});
  EXPECT_EQ("abc", std::string(reinterpret_cast<char*>(B(small)->data), 3));
  EXPECT_EQ("c", ReadBytes(SaveDir() / "part.bin"));
}

TEST_F(BufferTest, CopyRule) {
  double src = Num("buffer_create", {8, 0, 1});
  for (int i = 0; i < 8; ++i) Call("buffer_write", {src, 1, i + 1});
  double grow = Num("buffer_create", {4, 1, 1});
  // Ten bytes are asked for from offset 4, but only 5, 6, 7 and 8 are there. The grow buffer is
  // extended to 100 + 4 = 104 bytes, and the last one, at 103, holds 8.
  Call("buffer_copy", {src, 4, 10, grow, 100});
  EXPECT_EQ(104, Num("buffer_get_size", {grow}));
  EXPECT_EQ(8, B(grow)->data[103]);
  double wrap = Num("buffer_create", {4, 2, 1});
  std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
  // Six bytes go into four places starting at offset 2: 1 and 2 land at 2 and 3, 3 and 4 at 0 and
  // 1, then 5 and 6 overwrite the first two. The result is 3, 4, 5, 6, and used stops at the size
  // of 4.
  EXPECT_EQ(0, Buffer_CopyIn(B(wrap), six.data(), 6, 0, 6, 2, false, true, false));
  EXPECT_EQ(5, B(wrap)->data[2]);
  EXPECT_EQ(6, B(wrap)->data[3]);
  EXPECT_EQ(3, B(wrap)->data[0]);
  EXPECT_EQ(4, B(wrap)->used);
  Call("buffer_copy", {src, 0, 4, src, 0});
  EXPECT_TRUE(Raised("Source and Destination buffers can't be the same"));
  // The negative offsets become 0 and the size is cut to the eight source bytes, so the copy
  // starts with 1 at the very front.
  Call("buffer_copy", {src, -5, 2147483647, grow, -7});
  EXPECT_EQ(1, B(grow)->data[0]);
}

// Each value starts at a multiple of the alignment and the padding before it is zeroed. With
// alignment 4 and a two-byte 7, values land at 0, 4 and 8. Starting from offset 1, bytes 1 to 3
// become zero padding, the first value lands at 4, and byte 0 is left alone.
TEST_F(BufferTest, FillTable) {
  struct Case {
    int size, alignment, offset, type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {10, 4, 0, 3, {7, 0, 0, 0, 7, 0, 0, 0, 7, 0}},
      {10, 4, 1, 3, {0xEE, 0, 0, 0, 7, 0, 0, 0, 7, 0}},
      {5, 2, 0, 1, {7, 0, 7, 0, 7}},
  };
  for (const Case& c : cases) {
    double id = Num("buffer_create", {c.size, 0, c.alignment});
    // 0xEE is neither the fill value nor the padding, so a byte the fill never reached can be told
    // from one it zeroed.
    memset(B(id)->data, 0xEE, static_cast<size_t>(c.size));
    Call("buffer_fill", {id, c.offset, c.type, 7, c.size});
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(B(id)->data, B(id)->data + c.size)) << c.size << " " << c.offset;
  }
}

// Offsets, sizes and counts past either end of the 32-bit range keep that
// end: each built-in then refuses the range or cuts it to the bytes there
// are, as it does for the end itself, and no other buffer changes. The four
// buffers are made anew for every call: fixed, grow and wrap "abcde", and the
// fixed source "XYZ" (also the file src.bin, and "WFla" in base64).
TEST_F(BufferTest, ExtentsPastTheInt32RangeKeepTheirEndAndStayInsideTheBuffer) {
  // These are both the ids of the four buffers and the indexes into kStart and kinds, so the
  // creation order in the loop must match them.
  constexpr int kF = 0, kG = 1, kW = 2, kS = 3;
  const char* const kStart[] = {"abcde", "abcde", "abcde", "XYZ"};
  // The call with argument `at` replaced, and what it gives past the low end
  // and past the high end: its result ("-" for none, "file:" the bytes it
  // saved, "z:" the bytes its block inflates to), then the target's bytes.
  struct Case {
    const char* name;
    std::vector<Value> args;
    // The entry of args at index `at` is only a placeholder, since the loop replaces it. Where
    // `at` names a size, low and high are equal: a negative size means the rest, and an oversized
    // one is cut to the rest.
    int at, target;
    const char *low, *high;
  } cases[] = {
      {"buffer_poke", {kF, 0, 1, 120}, 1, kF, "-|abcde", "-|abcde"},
      {"buffer_peek", {kF, 0, 1}, 1, kF, "-|abcde", "-|abcde"},
      {"buffer_seek", {kF, 0, 0}, 2, kF, "0|abcde", "2147483647|abcde"},
      {"buffer_seek", {kF, 1, 0}, 2, kF, "0|abcde", "2147483647|abcde"},
      {"buffer_seek", {kF, 2, 0}, 2, kF, "5|abcde", "0|abcde"},
      {"buffer_save_ext", {kF, "out.bin", 0, 2}, 2, kF, "file:ab|abcde", "file:e|abcde"},
      {"buffer_save_ext", {kF, "out.bin", 1, 0}, 3, kF, "file:bcde|abcde", "file:bcde|abcde"},
      {"buffer_load_ext", {kF, "src.bin", 0}, 2, kF, "-|XYZde", "-|abcde"},
      {"buffer_load_partial", {kF, "src.bin", 0, 2, 0}, 2, kF, "-|XYcde", "-|Zbcde"},
      {"buffer_load_partial", {kF, "src.bin", 0, 0, 1}, 3, kF, "-|aXYZe", "-|aXYZe"},
      {"buffer_load_partial", {kF, "src.bin", 0, 2, 0}, 4, kF, "-|XYcde", "-|abcde"},
      {"buffer_copy", {kS, 0, 2, kF, 0}, 1, kF, "0|XYcde", "0|Zbcde"},
      {"buffer_copy", {kS, 0, 0, kF, 1}, 2, kF, "0|aXYZe", "0|aXYZe"},
      {"buffer_copy", {kS, 0, 2, kF, 0}, 4, kF, "0|XYcde", "0|abcde"},
      {"buffer_fill", {kF, 0, 1, 120, 2}, 1, kF, "-|abcde", "-|abcde"},
      {"buffer_fill", {kF, 1, 1, 120, 0}, 4, kF, "-|axxxx", "-|axxxx"},
      {"buffer_md5", {kF, 0, 2}, 1, kF, "187ef4436122d1cc2f40dc2b92f0eba0|abcde", "e1671797c52e15f763380b45e841ec32|abcde"},
      {"buffer_md5", {kF, 1, 0}, 2, kF, "e02cfbe5502b64aa5ae9f2d0d69eaa8d|abcde", "e02cfbe5502b64aa5ae9f2d0d69eaa8d|abcde"},
      {"buffer_sha1", {kF, 0, 2}, 1, kF, "da23614e02469a0d7c7bd1bdab5c9c474b1904dc|abcde",
       "58e6b3a414a1e090dfc6029add0f3555ccba127f|abcde"},
      {"buffer_sha1", {kF, 1, 0}, 2, kF, "a302d65ae4d9e768a1538d53605f203fd8e2d6e2|abcde",
       "a302d65ae4d9e768a1538d53605f203fd8e2d6e2|abcde"},
      {"buffer_base64_encode", {kF, 0, 2}, 1, kF, "YWI=|abcde", "ZQ==|abcde"},
      {"buffer_base64_encode", {kF, 1, 0}, 2, kF, "YmNkZQ==|abcde", "YmNkZQ==|abcde"},
      {"buffer_base64_decode_ext", {kF, "WFla", 0}, 2, kF, "-|XYZde", "-|abcde"},
      {"buffer_compress", {kF, 0, 2}, 1, kF, "z:ab|abcde", "z:e|abcde"},
      {"buffer_compress", {kF, 1, 0}, 2, kF, "z:bcde|abcde", "z:bcde|abcde"},
      // A grow buffer grows only to an end inside the range.
      {"buffer_load_ext", {kG, "src.bin", 0}, 2, kG, "-|XYZde", "-|abcde"},
      {"buffer_copy", {kS, 0, 2, kG, 0}, 4, kG, "0|XYcde", "0|abcde"},
      {"buffer_copy", {kS, 0, 0, kG, 4}, 2, kG, "0|abcdXYZ", "0|abcdXYZ"},
      {"buffer_base64_decode_ext", {kG, "WFla", 0}, 2, kG, "-|XYZde", "-|abcde"},
      // A wrap buffer goes round its end: both ends of the range lie at 2.
      {"buffer_poke", {kW, 0, 1, 120}, 1, kW, "-|abcde", "-|abxde"},
      {"buffer_peek", {kW, 0, 1}, 1, kW, "-|abcde", "99|abcde"},
      {"buffer_seek", {kW, 1, 0}, 2, kW, "2|abcde", "2|abcde"},
      {"buffer_fill", {kW, 0, 1, 120, 1}, 1, kW, "-|abxde", "-|abxde"},
      {"buffer_md5", {kW, 0, 2}, 1, kW, "6865aeb3a9ed28f9a79ec454b259e5d0|abcde", "6865aeb3a9ed28f9a79ec454b259e5d0|abcde"},
      {"buffer_copy", {kS, 0, 2, kW, 0}, 4, kW, "0|abXYe", "0|abXYe"},
      {"buffer_load_ext", {kW, "src.bin", 0}, 2, kW, "-|abXYZ", "-|abXYZ"},
  };
  // Value has no constructor for a 64-bit integer, so this builds one by hand. The low 32 bits of
  // 2^40 are all zero, so cutting it would quietly turn it into 0.
  auto int64 = [](int64_t n) {
    Value v;
    RValue_MakeInt64(&v.v, n);
    return v;
  };
  // Each list contains the exact end of the range, and the other entries must act just like it. In
  // a five-byte wrap buffer both ends come to 2: 2147483647 leaves remainder 2, and -2147483648
  // leaves -3, which is 2 after adding 5.
  const std::vector<Value> lows = {-HUGE_VAL, -1e19, -2147483649.0, -2147483648.0, int64(-(int64_t{1} << 40))};
  const std::vector<Value> highs = {2147483647.0, 2147483648.0, 1e19, HUGE_VAL, int64(int64_t{1} << 40), "3e9"};
  WriteBytes(SaveDir() / "src.bin", "XYZ");
  auto bytes = [&](int id) {
    const IBuffer* b = B(id);
    return std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->size));
  };
  for (const Case& c : cases) {
    for (const std::vector<Value>* side : {&lows, &highs}) {
      for (const Value& x : *side) {
        SCOPED_TRACE(testing::Message() << c.name << " argument " << c.at << " = " << x.Real());
        // Buffers made by the previous call, such as a compressed block, must go too, or the ids
        // below would not come out as 0 to 3.
        Buffer_FreeAll();
        const int kinds[] = {0, 1, 2, 0};
        for (int id = kF; id <= kS; ++id) {
          ASSERT_EQ(id, Num("buffer_create", {static_cast<int>(strlen(kStart[id])), kinds[id], 1}));
          // The write leaves the cursor at 5, so a relative seek by 2147483647 has a sum beyond 32
          // bits and must still stop at the end of the range.
          Call("buffer_write", {id, 13, kStart[id]});
        }
        std::vector<Value> args;
        // The list is rebuilt for every value because Value cannot be assigned, so the placeholder
        // cannot be overwritten in place.
        for (size_t i = 0; i < c.args.size(); ++i) args.push_back(static_cast<int>(i) == c.at ? x : c.args[i]);
        const Value result = Call(c.name, args);
        std::string got;
        // The file is checked before the result's kind, because a save returns undefined and would
        // otherwise read as "-". It is removed at once so that the next call cannot be judged by a
        // stale file.
        if (std::filesystem::exists(SaveDir() / "out.bin")) {
          got = "file:" + ReadBytes(SaveDir() / "out.bin");
          std::filesystem::remove(SaveDir() / "out.bin");
        } else if (strcmp(c.name, "buffer_compress") == 0 && result.Real() >= 0) {
          // The result of a compress is only a buffer id, so the block is inflated and its
          // contents compared instead. A block that does not inflate gives "?", which matches no
          // expected entry.
          const double inflated = Num("buffer_decompress", {result.Real()});
          got = "z:" + (inflated >= 0 ? bytes(static_cast<int>(inflated)) : std::string("?"));
        } else if (RValue_Kind(&result.v) == VALUE_UNDEFINED) {
          got = "-";
        } else if (RValue_Kind(&result.v) == VALUE_STRING) {
          got = result.Text();
        } else {
          got = std::to_string(static_cast<long long>(result.Real()));
        }
        EXPECT_EQ(side == &lows ? c.low : c.high, got + "|" + bytes(c.target));
        // The buffers that were not the target must still hold their starting bytes, which catches
        // a write that strayed into another buffer as well as a copy that altered its source.
        for (int id = kF; id <= kS; ++id) {
          if (id == c.target) continue;
          EXPECT_EQ(kStart[id], bytes(id)) << "buffer " << id;
        }
      }
    }
  }
}

}  // namespace
