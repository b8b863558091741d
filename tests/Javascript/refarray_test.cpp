// Arrays: flat index split, element reads and stores, copy-on-write through
// the owner, release, and the runtime errors of indexing.
#include <pthread.h>

#include <iterator>
#include <thread>
#include <vector>

#include "Javascript/RefArray.h"
#include "ValueTestSupport.h"

using namespace valuetest;

namespace {

class RefArrayTest : public ValueTest {
 protected:
  // A fresh array value filled with the numbers given, at indices 0..n-1.
  static void Fill(RValue* v, std::vector<double> numbers) {
    RValue_MakeArray(v);
    for (size_t i = 0; i < numbers.size(); ++i) {
      RValue x = Real(numbers[i]);
      Array_SetElement(v, &x, static_cast<int32_t>(i));
    }
  }
  static double At(RValue* v, int32_t index) {
    RValue out = Real(-999);
    Array_GetElement(&out, v, index);
    return out.val;
  }
};

TEST_F(RefArrayTest, IndexSplit) {
  struct Case {
    int32_t index, row, column;
  } cases[] = {{0, 0, 0}, {64005, 2, 5}, {-1, 0, -1}, {31999, 0, 31999}, {32000, 1, 0}, {-32001, -1, -1}};
  for (const Case& c : cases) {
    int32_t row, column;
    Array_SplitIndex(c.index, &row, &column);
    EXPECT_EQ(row, c.row) << c.index;
    EXPECT_EQ(column, c.column) << c.index;
  }
}

TEST_F(RefArrayTest, ReadMissFillsIndexErrorAndGivesZero) {
  RValue a;
  Fill(&a, {1, 2});
  RValue out = Str("old");  // a miss overwrites without releasing
  RValue keep;
  RValue_Copy(&keep, &out);
  ArrayIndexError.pending = false;
  EXPECT_FALSE(Array_GetElement(&out, &a, 3));
  EXPECT_EQ(out.kind, VALUE_REAL);
  EXPECT_EQ(out.val, 0.0);
  EXPECT_TRUE(ArrayIndexError.pending);
  EXPECT_EQ(ArrayIndexError.row, 0);
  EXPECT_EQ(ArrayIndexError.column, 3);
  EXPECT_EQ(ArrayIndexError.rowCount, 1);
  EXPECT_EQ(ArrayIndexError.rowLength, 2);

  EXPECT_FALSE(Array_GetElement(&out, &a, -1));
  EXPECT_FALSE(Array_GetElement(&out, &a, 32000 * 4));
  EXPECT_EQ(ArrayIndexError.rowLength, -1);
  RefString* old = keep.pRefString;
  EXPECT_EQ(old->refcount, 2);
  RefString_Release(old);  // the reference the miss dropped without releasing
  RValue_Free(&keep);
  RValue_Free(&a);
}

TEST_F(RefArrayTest, StoresGrowRowsAndColumnsWithZeros) {
  RValue a;
  RValue_MakeArray(&a);
  RValue seven = Real(7);
  Array_SetElement(&a, &seven, 5);
  ASSERT_EQ(a.pRefArray->rowCount, 1);
  EXPECT_EQ(a.pRefArray->rows[0].length, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At(&a, i), 0.0);
  EXPECT_EQ(a.pRefArray->rows[0].items[0].kind, VALUE_REAL);
  EXPECT_EQ(At(&a, 5), 7.0);

  Array_SetElement(&a, &seven, 32000);
  EXPECT_EQ(a.pRefArray->rowCount, 2);
  EXPECT_EQ(a.pRefArray->rows[0].length, 6);
  EXPECT_EQ(At(&a, 5), 7.0);
  EXPECT_EQ(At(&a, 32000), 7.0);

  ArrayIndexError.pending = false;
  Array_SetElement(&a, &seven, -1);
  EXPECT_TRUE(ArrayIndexError.pending);
  EXPECT_EQ(ArrayIndexError.column, -1);
  EXPECT_EQ(a.pRefArray->rows[0].length, 6);
  RValue_Free(&a);
}

// Every int32 index names a row and a column: the rows between stay empty,
// and the largest index asks for a row table of ARRAY_MAX_ROWS rows.
TEST_F(RefArrayTest, EveryInt32IndexIsStored) {
  RValue a;
  Fill(&a, {1});
  RValue x = Real(2);
  Array_Assign(&a, &x, 2000000000);
  EXPECT_EQ(At(&a, 2000000000), 2.0);
  EXPECT_EQ(a.pRefArray->rowCount, 62501);
  EXPECT_EQ(a.pRefArray->rows[62500].length, 1);
  EXPECT_EQ(a.pRefArray->rows[1].length, 0);
  RValue* last = Array_ElementForWrite(&a, INT32_MAX);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(a.pRefArray->rowCount, ARRAY_MAX_ROWS);
  EXPECT_EQ(a.pRefArray->rows[ARRAY_MAX_ROWS - 1].length, INT32_MAX % ARRAY_ROW_LENGTH + 1);
  EXPECT_TRUE(Errors().empty());
  RValue_Free(&a);
}

TEST_F(RefArrayTest, CopyOnWriteThroughTheOwner) {
  RValue first;
  Fill(&first, {1, 2, 3});
  RValue second;
  Array_Assign(&second, &first, ARRAY_INDEX_NONE);
  ASSERT_EQ(first.pRefArray, second.pRefArray);
  EXPECT_EQ(first.pRefArray->owner, &first);
  EXPECT_EQ(first.pRefArray->refcount, 2);

  // A write through a non-owner takes a private copy.
  RValue ten = Real(10);
  Array_Assign(&second, &ten, 0);
  EXPECT_NE(first.pRefArray, second.pRefArray);
  EXPECT_EQ(At(&first, 0), 1.0);
  EXPECT_EQ(At(&second, 0), 10.0);
  EXPECT_EQ(first.pRefArray->refcount, 1);
  EXPECT_EQ(second.pRefArray->owner, &second);

  // The owner writes in place, and those who share see it.
  RValue third;
  Array_Assign(&third, &first, ARRAY_INDEX_NONE);
  RValue twenty = Real(20);
  Array_Assign(&first, &twenty, 1);
  EXPECT_EQ(first.pRefArray, third.pRefArray);
  EXPECT_EQ(At(&third, 1), 20.0);

  RValue_Free(&first);
  RValue_Free(&second);
  RValue_Free(&third);
}

TEST_F(RefArrayTest, ReleasedOwnerClearsAndTheNextReaderClaims) {
  RValue a;
  Fill(&a, {1});
  RValue b;
  RValue_Copy(&b, &a);
  RValue_Free(&a);
  EXPECT_EQ(b.pRefArray->owner, nullptr);
  EXPECT_EQ(b.pRefArray->refcount, 1);
  RValue out;
  RValue_InitUnset(&out);
  EXPECT_TRUE(Array_GetElement(&out, &b, 0));
  EXPECT_EQ(b.pRefArray->owner, &b);
  RValue_Free(&b);
}

TEST_F(RefArrayTest, AMovedOwnerKeepsCopyOnWrite) {
  // An element that owns a nested array moves when its row grows; the owner
  // pointer must follow it.
  RValue outer;
  RValue_MakeArray(&outer);
  RValue inner;
  Fill(&inner, {1, 2});
  Array_SetElement(&outer, &inner, 0);
  RValue_Free(&inner);  // the element now holds the only reference
  RValue* element = Array_ElementAt(&outer, 0);
  RValue dummy;
  RValue_InitUnset(&dummy);
  Array_GetElement(&dummy, element, 0);  // the element claims its array
  RefArray* nested = element->pRefArray;
  ASSERT_EQ(nested->owner, element);
  RValue_Free(&dummy);

  RValue zero = Real(0);
  RValue* before = element;
  for (int i = 1; i < 1000; ++i) Array_SetElement(&outer, &zero, i);  // item array moves
  element = Array_ElementAt(&outer, 0);
  ASSERT_NE(element, before);
  EXPECT_EQ(nested->owner, element);

  // Share the nested array, then write through the (moved) owner: in place.
  RValue sharer;
  RValue_Copy(&sharer, element);
  EXPECT_EQ(nested->refcount, 2);
  RValue nine = Real(9);
  Array_Assign(element, &nine, 0);
  EXPECT_EQ(element->pRefArray, nested);
  EXPECT_EQ(At(&sharer, 0), 9.0);
  RValue_Free(&sharer);
  RValue_Free(&outer);
}

TEST_F(RefArrayTest, ReleaseFreesNestedValuesAndLeavesElementsUndefined) {
  RValue a;
  RValue_MakeArray(&a);
  RValue s = Str("nested");
  RValue inner;
  Fill(&inner, {5});
  Array_SetElement(&a, &s, 0);
  Array_SetElement(&a, &inner, 1);
  RefString* text = s.pRefString;
  EXPECT_EQ(text->refcount, 2);
  RValue_Free(&inner);
  RValue_Free(&a);
  EXPECT_EQ(a.pRefArray, nullptr);
  EXPECT_EQ(text->refcount, 1);
  RValue_Free(&s);
}

// A game can nest arrays far deeper than a thread's stack has frames for
// (a JSON reader, a linked list made of arrays); letting the outermost go
// must not take a frame per level. The release runs on a small stack so that
// a frame per level shows at a depth the test can build quickly.
TEST_F(RefArrayTest, ReleasingADeepNestOfArraysTakesNoFramePerLevel) {
  constexpr int kDepth = 50000;
  RValue outer = NestedArrays(kDepth);
  outer.pRefArray->owner = &outer;  // the value moved here
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto release = [](void* v) -> void* {
    RValue_Free(static_cast<RValue*>(v));
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, release, &outer), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(outer.pRefArray, nullptr);
}

TEST_F(RefArrayTest, ReleasingAValueTwiceGivesUpOneReference) {
  RValue a;
  Fill(&a, {7});
  RValue b;
  RValue_Copy(&b, &a);
  RValue_Free(&b);
  EXPECT_EQ(b.pRefArray, nullptr);
  RValue_Free(&b);
  ASSERT_NE(a.pRefArray, nullptr);
  EXPECT_EQ(a.pRefArray->refcount, 1);
  EXPECT_EQ(At(&a, 0), 7.0);
  RValue_Free(&a);
}

// Work for a second thread on an array that the main thread's value owns.
constexpr int kRounds = 200000;
void CopyAndRelease(RValue* shared) {
  for (int n = 0; n < kRounds; ++n) {
    RValue copy;
    RValue_Copy(&copy, shared);
    RValue_Free(&copy);
  }
}
// A write through a copy must take a private copy of the record.
void CopyAndWrite(RValue* shared) {
  RValue nine = Real(9);
  for (int n = 0; n < kRounds / 8; ++n) {
    RValue copy;
    RValue_Copy(&copy, shared);
    Array_Assign(&copy, &nine, 0);
    RValue_Free(&copy);
  }
}

TEST_F(RefArrayTest, TwoThreadsCopyingAndReleasingKeepTheCountExact) {
  using Work = void (*)(RValue*);
  const struct {
    Work first, second;
  } cases[] = {{CopyAndRelease, CopyAndRelease}, {CopyAndRelease, CopyAndWrite}, {CopyAndWrite, CopyAndWrite}};
  RValue shared;
  Fill(&shared, {1, 2});
  RefArray* record = shared.pRefArray;
  for (size_t n = 0; n < std::size(cases); ++n) {
    std::thread one(cases[n].first, &shared);
    std::thread two(cases[n].second, &shared);
    one.join();
    two.join();
    ASSERT_EQ(shared.pRefArray, record) << n;
    EXPECT_EQ(record->refcount, 1) << n;
    EXPECT_EQ(record->owner, &shared) << n;
    EXPECT_EQ(At(&shared, 0), 1.0) << n;
    EXPECT_EQ(At(&shared, 1), 2.0) << n;
  }
  RValue_Free(&shared);
}

TEST_F(RefArrayTest, StoringAnElementOfTheSameArrayWhileItGrows) {
  RValue a;
  Fill(&a, {4});
  RValue* first = Array_ElementAt(&a, 0);
  Array_SetElement(&a, first, 5000);  // growth moves the source element
  EXPECT_EQ(At(&a, 5000), 4.0);
  RValue_Free(&a);
}

TEST_F(RefArrayTest, CloneCopiesRowsAndTakesReferences) {
  RValue a;
  RValue_MakeArray(&a);
  RValue s = Str("x");
  Array_SetElement(&a, &s, 32001);
  RValue b;
  RValue_Copy(&b, &a);
  RefArray* shared = a.pRefArray;
  RefArray* clone = Array_Clone(shared, &b);
  b.pRefArray = clone;
  EXPECT_EQ(shared->refcount, 1);
  EXPECT_EQ(clone->rowCount, 2);
  EXPECT_EQ(clone->rows[0].length, 0);
  EXPECT_EQ(clone->rows[0].items, nullptr);
  EXPECT_EQ(clone->rows[1].items[1].pRefString, s.pRefString);
  EXPECT_EQ(s.pRefString->refcount, 3);
  RValue_Free(&a);
  RValue_Free(&b);
  EXPECT_EQ(s.pRefString->refcount, 1);
  RValue_Free(&s);
}

TEST_F(RefArrayTest, ElementForWriteClonesSharedAndMakesArrays) {
  RValue n = Real(3);
  RValue* e = Array_ElementForWrite(&n, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(n.kind, VALUE_ARRAY);
  EXPECT_EQ(n.pRefArray->owner, &n);
  RValue_MakeReal(e, 8);

  RValue other;
  RValue_Copy(&other, &n);
  RValue* w = Array_ElementForWrite(&other, 2);
  RValue_MakeReal(w, 1);
  EXPECT_NE(other.pRefArray, n.pRefArray);
  EXPECT_EQ(At(&n, 2), 8.0);
  EXPECT_EQ(Array_ElementForWrite(&other, -5), nullptr);
  RValue_Free(&n);
  RValue_Free(&other);
}

TEST_F(RefArrayTest, IndexingErrors) {
  RValue a;
  Fill(&a, {1, 2, 3, 4, 5});
  EXPECT_EQ(RValue_ArrayElement(&a, 7), nullptr);
  EXPECT_EQ(LastError(), "second index out of bounds request 0,7 maximum size is 1");
  EXPECT_EQ(RValue_ArrayElement(&a, 32000 * 3), nullptr);
  EXPECT_EQ(LastError(), "first index out of bounds request 3 maximum size is 1");
  EXPECT_EQ(RValue_ArrayElement(&a, 4)->val, 5.0);

  RValue n = Real(1);
  EXPECT_EQ(RValue_ArrayElement(&n, 0), &n);
  EXPECT_EQ(LastError(), "trying to index variable that is not an array");

  RValue out;
  RValue_InitUnset(&out);
  EXPECT_TRUE(Array_GetElement(&out, &n, 0));
  EXPECT_EQ(LastError(), "trying to index a variable which is not an array");
  EXPECT_EQ(out.val, 1.0);

  RValue unset = Unset();
  EXPECT_EQ(Array_ElementAt(&unset, 0), nullptr);
  EXPECT_EQ(LastError(), "ARRAY argument is unset");
  EXPECT_EQ(Errors().size(), 5u);
  RValue_Free(&a);
}

TEST_F(RefArrayTest, AppendFillsRowsInTurn) {
  RValue a;
  RValue_MakeArray(&a);
  for (int i = 0; i < 32001; ++i) {
    RValue x = Real(i);
    Array_Append(&a, &x);
  }
  EXPECT_EQ(a.pRefArray->rowCount, 2);
  EXPECT_EQ(a.pRefArray->rows[0].length, 32000);
  EXPECT_EQ(At(&a, 32000), 32000.0);
  EXPECT_TRUE(Array_ResizeRow(a.pRefArray, 0, 3));
  EXPECT_EQ(Array_RowLength(a.pRefArray, 0), 3);
  EXPECT_FALSE(Array_ResizeRow(a.pRefArray, 9, 3));
  RValue_Free(&a);
}

}  // namespace
