// Script values: layout, kind names, strings, copy and release.
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"
#include "ValueTestSupport.h"

using namespace valuetest;

namespace {

// Pins down the RValue cell: its memory layout, the name of each kind, and what copying, setting
// and releasing do to the payload and the flags word. Tests build a value, act on it, then read
// raw fields and refcounts directly, so a change to sharing or ownership shows as a wrong count.
// The last test runs releases on two threads to check that the counts stay exact there too.
class RValueTest : public ValueTest {};

TEST_F(RValueTest, LayoutIsPayloadFlagsKind) {
  static_assert(sizeof(RValue) == 16);
  EXPECT_EQ(offsetof(RValue, flags), 8u);
  EXPECT_EQ(offsetof(RValue, kind), 12u);
  RValue zero;
  // Memory cleared to zero must already be a valid number 0, with no initialising call.
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(RValue_Kind(&zero), VALUE_REAL);
  EXPECT_EQ(zero.val, 0.0);
}

TEST_F(RValueTest, KindNames) {
  struct Case {
    uint32_t kind;
    const char* name;
  } cases[] = {
      {VALUE_REAL, "number"},   {VALUE_STRING, "string"}, {VALUE_ARRAY, "array"},   {VALUE_PTR, "ptr"},
      {VALUE_VEC3, "vec3"},     {VALUE_UNDEFINED, "undefined"}, {VALUE_INT32, "int32"}, {VALUE_VEC4, "vec4"},
      {VALUE_VEC44, "vec44"},   {VALUE_INT64, "int64"},   {VALUE_ACCESSOR, "accessor"}, {VALUE_NULL, "null"},
      {VALUE_BOOL, "bool"},     {VALUE_ITERATOR, "iterator"}, {VALUE_UNSET, "unknown"}, {15, "unknown"},
      {0x01000007, "int32"},  // upper 8 bits carry nothing
  };
  for (const Case& c : cases) {
    // The payload stays zero, so these names must come from the kind alone. Objects are left out
    // because their name also depends on what they point at.
    RValue v = {};
    v.kind = c.kind;
    EXPECT_STREQ(RValue_KindName(&v), c.name) << c.kind;
  }
}

TEST_F(RValueTest, ObjectKindNameSaysMethodForFunctionObjects) {
  RValue plain, method;
  RValue_NewObject(&plain);
  RValue_NewScriptRef(&method);
  EXPECT_STREQ(RValue_KindName(&plain), "object");
  EXPECT_STREQ(RValue_KindName(&method), "method");
  ZQObjectBase::Free(plain.pObj, false);
  ZQObjectBase::Free(method.pObj, false);
}

TEST_F(RValueTest, CopyingAStringSharesTheRecordAndReleasingBothFreesOnce) {
  RValue a = Str("hello");
  RValue b;
  RValue_Copy(&b, &a);
  ASSERT_EQ(a.pRefString, b.pRefString);
  EXPECT_EQ(a.pRefString->refcount, 2);
  EXPECT_EQ(a.pRefString->length, 5);
  // Taken while one record is still live, so the check at the end is an upper bound: releasing
  // both values may not leave more memory in use than this.
  int64_t before = MemoryManager_TotalBytes();
  RValue_Free(&a);
  EXPECT_EQ(b.pRefString->refcount, 1);
  EXPECT_EQ(Text(b), "hello");
  RValue_Free(&b);
  EXPECT_EQ(b.pRefString, nullptr);
  EXPECT_LE(MemoryManager_TotalBytes(), before);
}

TEST_F(RValueTest, SettersAndFlags) {
  RValue v = Real(1);
  v.flags = 7;
  RValue_SetString(&v, "abc");
  EXPECT_EQ(v.kind, VALUE_STRING);
  EXPECT_EQ(v.flags, 0u);
  EXPECT_EQ(Text(v), "abc");

  // Replacing a string by its own text must not read freed memory.
  RValue_SetString(&v, RValue_StringText(&v));
  EXPECT_EQ(Text(v), "abc");

  // A null text still makes a string value with a record of its own, so a reader has to check the
  // text pointer, not just the kind.
  RValue_SetString(&v, nullptr);
  EXPECT_EQ(v.kind, VALUE_STRING);
  EXPECT_EQ(v.pRefString->text, nullptr);
  EXPECT_EQ(v.pRefString->length, 0);

  RefString* shared = RefString_New("shared");
  // The value takes its own reference: one from RefString_New plus one here makes 2. Dropping the
  // first leaves v as the only holder.
  RValue_SetStringRef(&v, shared);
  EXPECT_EQ(shared->refcount, 2);
  RefString_Release(shared);
  EXPECT_EQ(Text(v), "shared");

  RValue w = Real(0);
  w.flags = 5;
  RValue_InitString(&w, "x");
  EXPECT_EQ(w.flags, 5u);  // InitString leaves the flags word alone
  RValue_Free(&v);
  RValue_Free(&w);
}

// Reports its destruction through an outside counter, which stays readable once the object is gone
// and so must outlive it.
struct Owned : ValueOwnedObject {
  explicit Owned(int* counter) : counter(counter) {}
  ~Owned() override { ++*counter; }
  int* counter;
};

TEST_F(RValueTest, OwnedPointerIsDestroyedOnReleaseOnlyWhenFlagged) {
  int destroyed = 0;
  RValue owned;
  RValue_MakePtr(&owned, new Owned(&destroyed));
  owned.flags = VALUE_FLAG_OWNS_POINTER;
  RValue copy;
  RValue_Copy(&copy, &owned);
  EXPECT_EQ(copy.ptr, owned.ptr);
  // The copy must lose the owning bit, or both releases would delete the same object.
  EXPECT_EQ(copy.flags & VALUE_FLAG_OWNS_POINTER, 0u);
  RValue_Free(&owned);
  EXPECT_EQ(destroyed, 1);
  RValue_Free(&copy);  // the copy never owned it
  EXPECT_EQ(destroyed, 1);

  // Lives on the stack, so a release that deleted it would be an error. Its own destructor runs
  // after the last check.
  Owned keep(&destroyed);
  RValue borrowed;
  RValue_MakePtr(&borrowed, &keep);
  RValue_Free(&borrowed);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(RValueTest, CopyCopiesOnlyThePayloadTheKindHas) {
  RValue src = Int32(-5);
  // The low half, 0xFFFFFFFB, is -5 as an int32. A copy of all 64 bits would carry 0x12345678 into
  // the upper half of dst, which is zeroed first to expose that.
  src.v64 = static_cast<int64_t>(0x12345678FFFFFFFBull);  // high half is noise
  RValue dst;
  dst.v64 = 0;
  RValue_Copy(&dst, &src);
  EXPECT_EQ(dst.kind, VALUE_INT32);
  EXPECT_EQ(dst.v32, -5);
  EXPECT_EQ(static_cast<uint64_t>(dst.v64) >> 32, 0u);

  RValue undef = Undefined();
  // An undefined value has no payload, so the 99 must not travel: out changes kind but keeps the
  // bits of 3.0.
  undef.v64 = 99;
  RValue out = Real(3);
  RValue_Copy(&out, &undef);
  EXPECT_EQ(out.kind, VALUE_UNDEFINED);
  EXPECT_EQ(out.v64, Real(3).v64);  // nothing copied

  RValue clear = Str("gone");
  RValue_Clear(&clear);
  EXPECT_EQ(clear.kind, VALUE_UNDEFINED);
  EXPECT_EQ(clear.v64, 0);
  EXPECT_EQ(clear.flags, 0u);
}

TEST_F(RValueTest, StringHelpers) {
  char* d = String_Duplicate("abc");
  EXPECT_STREQ(d, "abc");
  Mem_FreeBlock(d);
  EXPECT_EQ(String_Duplicate(nullptr), nullptr);

  struct Case {
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {{"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}, {nullptr, nullptr, nullptr}};
  for (const Case& c : cases) {
    // A null operand counts as absent, and two nulls give null instead of an empty string.
    char* r = String_Concat(c.a, c.b);
    if (c.out == nullptr) {
      EXPECT_EQ(r, nullptr);
    } else {
      EXPECT_STREQ(r, c.out);
    }
    Mem_FreeBlock(r);
  }
  EXPECT_EQ(String_LengthBounded("hello", 10), 5);
  EXPECT_EQ(String_LengthBounded("hello", 3), 3);
}

TEST_F(RValueTest, ReleasesFromTwoThreadsKeepCountsRight) {
  // The collector's thread releases values while the main thread releases
  // its own copies of the same string and array.
  RValue s = Str("shared text");
  RValue a;
  RValue_MakeArray(&a);
  // The element holds a second reference to the string, so the count of s rests at 2 once the
  // copies are gone.
  RValue_Copy(Array_ElementForWrite(&a, 3), &s);
  constexpr int kCopies = 20000;
  std::vector<RValue> mine(kCopies), theirs(kCopies);
  // Odd slots share the string and even ones the array, so each thread gives up 10000 references
  // to each record. All copies exist before the thread starts, which leaves only the releases to
  // race.
  for (int i = 0; i < kCopies; ++i) {
    RValue_Copy(&mine[i], i % 2 ? &s : &a);
    RValue_Copy(&theirs[i], i % 2 ? &s : &a);
  }
  std::thread collector([&theirs] {
    for (RValue& v : theirs) RValue_Free(&v);
  });
  for (RValue& v : mine) RValue_Free(&v);
  collector.join();
  EXPECT_EQ(s.pRefString->refcount, 2);  // s and the element
  EXPECT_EQ(a.pRefArray->refcount, 1);
  // The last reference to the array goes here and takes its element along, bringing the string
  // from 2 to 1.
  RValue_Free(&a);
  EXPECT_EQ(s.pRefString->refcount, 1);
  RValue_Free(&s);
}

}  // namespace
