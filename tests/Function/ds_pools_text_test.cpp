// Pools, value comparison, stacks, queues and the text form of data structures.
#include "DsTestSupport.h"

#include <cmath>

#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/RefArray.h"

using namespace dstest;

// Checks what the data structures share: the pools that hand out their slots, the comparison
// behind searches and sorts, the hex text they are written to and read from, and the marks that
// make one structure own another. Built-ins are called by name, and the pools are looked into
// where a result alone would not tell. DsPrecision is global state that some tests set before they
// compare. Objects made here by hand are freed by hand, after the structure holding them has been
// emptied where the collector's roots are counted.
TEST_F(DsTest, SlotsAreReusedLowestFirst) {
  EXPECT_EQ(0, Num("ds_list_create"));
  EXPECT_EQ(1, Num("ds_list_create"));
  EXPECT_EQ(2, Num("ds_list_create"));
  Call("ds_list_destroy", {1});
  // Slot 1 is free again and goes out before the pool grows, so the create after it gets 3.
  EXPECT_EQ(1, Num("ds_list_create"));
  EXPECT_EQ(3, Num("ds_list_create"));
  EXPECT_EQ(4, DSList_CountLive());
}

// The slots are emptied in the order 4, 1, 3 but must come back as 1, 3, 4, so the order of
// destroying plays no part. After those the pool grows again with 6 and 7.
TEST_F(DsTest, ManyEmptiedSlotsAreReusedLowestFirst) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(i, Num("ds_map_create"));
  for (int i : {4, 1, 3}) Call("ds_map_destroy", {i});
  DS_DestroyMapAt(3);  // already empty: not handed out twice
  for (int expected : {1, 3, 4, 6, 7}) EXPECT_EQ(expected, Num("ds_map_create"));
  DS_DestroyAll();  // every slot empty, the count kept
  for (int expected : {0, 1, 2}) EXPECT_EQ(expected, Num("ds_map_create"));
}

// Each kind has its own pool, so all six structures here have index 0 and the kind alone tells
// them apart. Kinds 0 and 7 name no pool; -1, 99 and list + 1 are indices without a structure.
TEST_F(DsTest, ExistsTable) {
  double map = Num("ds_map_create"), list = Num("ds_list_create"), stack = Num("ds_stack_create");
  double queue = Num("ds_queue_create"), grid = Num("ds_grid_create", {2, 2}), pq = Num("ds_priority_create");
  struct Case {
    double index;
    int kind;
    double expected;
  } cases[] = {
      {map, 1, 1}, {list, 2, 1}, {stack, 3, 1}, {queue, 4, 1}, {grid, 5, 1}, {pq, 6, 1},
      {map, 7, 0}, {0, 0, 0},    {-1, 1, 0},    {99, 2, 0},    {list + 1, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Num("ds_exists", {c.index, c.kind})) << c.index << " " << c.kind;
  Call("ds_grid_destroy", {grid});
  EXPECT_EQ(0, Num("ds_exists", {grid, 5}));
}

// The result is not always a true order. Two different objects, a NaN, or a number against a text
// that is no number give 1 whichever side they stand on, so swapping the arguments does not always
// flip the sign.
TEST_F(DsTest, CompareTable) {
  Value obj, other;
  RValue_NewObject(&obj.v);
  RValue_NewObject(&other.v);
  struct Case {
    Value lhs, rhs;
    double precision;
    int expected;
  } cases[] = {
      {Value(0.1 + 0.2), Value(0.3), 1e-08, 0},
      {Value(1), Value(1.4), 0.5, 0},
      {Value(1), Value(1.6), 0.5, -1},
      {Value(5), Value("5"), 1e-08, 0},
      {Value("5"), Value(5), 1e-08, 0},
      {Value(5), Value("5 apples"), 1e-08, 0},
      {Value(5), Value("apples"), 1e-08, 1},
      {Value("apples"), Value(5), 1e-08, 1},
      {Value("a"), Value("b"), 1e-08, -1},
      {Value::Int32(3), Value::Int64(3), 1e-08, 0},
      {Value(), Value(), 1e-08, 0},
      {obj, other, 1e-08, 1},
      {other, obj, 1e-08, 1},
      {obj, obj, 1e-08, 0},  // an object equals itself
      {Value(2), obj, 1e-08, -1},
      // A text read as a number compares exactly, whatever the precision.
      {Value(0.3), Value("0.30000000000000004"), 1e-08, -1},
      {Value("0.30000000000000004"), Value(0.3), 1e-08, 1},
      {Value(0.3), Value("0.300001"), 0.5, -1},
      // A number against an int64 is cut toward zero, then compared exactly.
      {Value::Int64(7), Value(7.9), 1e-08, 0},
      {Value(7.9), Value::Int64(7), 1e-08, 0},
      {Value(-7.9), Value::Int64(-7), 1e-08, 0},
      {Value::Int64(7), Value(8 - 1e-12), 0.5, 0},
      {Value::Int64(7), Value(8), 1e-08, -1},
      {Value(6.99), Value::Int64(7), 0.5, -1},
      {Value::Bool(true), Value::Int64(1), 1e-08, 0},
      {Value(1e300), Value::Int64(INT64_MAX), 1e-08, 0},
      {Value(std::nan("")), Value::Int64(0), 1e-08, 1},
      // A difference that is not a number: equal only for two infinities.
      {Value(std::nan("")), Value(5), 1e-08, 1},
      {Value(5), Value(std::nan("")), 1e-08, 1},
      {Value(HUGE_VAL), Value(HUGE_VAL), 1e-08, 0},
      // Against an int32 the text's integer is cut to 32 bits; against a bool
      // the text reads as a bool.
      {Value::Int32(5), Value("4294967301"), 1e-08, 0},
      {Value::Bool(true), Value("TRUE"), 1e-08, 0},
      {Value("false"), Value::Bool(true), 1e-08, -1},
  };
  for (const Case& c : cases) {
    // DS_Compare reads the precision from this global, so it is set before each case: 1 and 1.4
    // are equal at 0.5, while 1 and 1.6 are not.
    DsPrecision = c.precision;
    EXPECT_EQ(c.expected, DS_Compare(&c.lhs.v, &c.rhs.v)) << c.lhs.Text() << " / " << c.rhs.Text();
  }
  ZQObjectBase::Free(obj.v.pObj, false);
  ZQObjectBase::Free(other.v.pObj, false);
  // Set to undefined so that the two values no longer point at the objects just freed.
  obj.v.kind = other.v.kind = VALUE_UNDEFINED;
}

// A negative precision would make no two numbers equal, so its sign is dropped. At 0.5 a search
// for 1 finds 1.4, since they differ by 0.4.
TEST_F(DsTest, SetPrecisionStoresTheMagnitude) {
  Call("ds_set_precision", {-0.5});
  EXPECT_EQ(0.5, DsPrecision);
  double list = Num("ds_list_create");
  Call("ds_list_add", {list, 1.4});
  EXPECT_EQ(0, Num("ds_list_find_index", {list, 1}));
}

// Several values in one push go in from left to right, so the last is on top. Popping an empty
// stack gives undefined without a report, while a push without a value and an unused index are
// reported.
TEST_F(DsTest, StackPushPopAndMissingValue) {
  double s = Num("ds_stack_create");
  Call("ds_stack_push", {s, 1, 2, 3});
  EXPECT_EQ(3, Num("ds_stack_size", {s}));
  EXPECT_EQ(3, Num("ds_stack_top", {s}));
  EXPECT_EQ(3, Num("ds_stack_pop", {s}));
  EXPECT_EQ(2, Num("ds_stack_pop", {s}));
  EXPECT_EQ(1, Num("ds_stack_pop", {s}));
  EXPECT_TRUE(Call("ds_stack_pop", {s}).IsUndefined());
  EXPECT_EQ(1, Num("ds_stack_empty", {s}));
  EXPECT_FALSE(Reported(kMissing));
  Call("ds_stack_push", {s});
  EXPECT_TRUE(Reported(kMissing));
  Call("ds_stack_size", {s + 1});
  EXPECT_TRUE(Reported(kMissing));
}

// A dequeue moves head forward and leaves a dead slot behind. The dequeue that starts with at
// least half of the used slots dead moves the rest to the front: the 21st takes entry 20, and the
// 19 entries from 21 to 39 then begin at 0.
TEST_F(DsTest, QueueMovesToTheFrontOnceHalfIsDead) {
  double q = Num("ds_queue_create");
  for (int i = 0; i < 40; ++i) Call("ds_queue_enqueue", {q, i});
  CDS_Queue* queue = g_DSQueues.Get(static_cast<int32_t>(q));
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(i, Num("ds_queue_head", {q}));
    EXPECT_EQ(39, Num("ds_queue_tail", {q}));
    EXPECT_EQ(i, Num("ds_queue_dequeue", {q}));
    EXPECT_EQ(39 - i, Num("ds_queue_size", {q}));
    // Head stands at 20 of 40 here and nothing has moved yet, because the position before the
    // dequeue is what counts.
    if (i == 19) {
      EXPECT_EQ(20, queue->head);
    }
    if (i == 20) {  // old head 20 = end 40 / 2
      EXPECT_EQ(0, queue->head);
      EXPECT_EQ(19, queue->end);
    }
  }
  EXPECT_TRUE(Call("ds_queue_dequeue", {q}).IsUndefined());
  // Values go in again after the queue has run empty, and once more after a clear, to show that
  // head and end still agree.
  Call("ds_queue_enqueue", {q, "a", "b"});
  EXPECT_EQ("a", Call("ds_queue_head", {q}).Text());
  EXPECT_EQ("b", Call("ds_queue_tail", {q}).Text());
  Call("ds_queue_clear", {q});
  EXPECT_EQ(0, Num("ds_queue_size", {q}));
  Call("ds_queue_enqueue", {q, 7});
  EXPECT_EQ(7, Num("ds_queue_head", {q}));
  Call("ds_queue_enqueue", {q});  // no value: nothing, no report
  EXPECT_FALSE(Reported(kMissing));
}

// Fixes the text form byte for byte, since texts saved earlier must stay readable. A tag and a
// count come first, eight hex digits each with the low byte in front; a number is its kind and its
// double, so 1 ends in F03F.
TEST_F(DsTest, GoldenTexts) {
  double stack = Num("ds_stack_create"), list = Num("ds_list_create"), map = Num("ds_map_create");
  EXPECT_EQ("6600000000000000", Call("ds_stack_write", {stack}).Text());
  EXPECT_EQ("2E01000000000000", Call("ds_list_write", {list}).Text());
  Call("ds_list_add", {list, 1});
  EXPECT_EQ("2E0100000100000000000000000000000000F03F", Call("ds_list_write", {list}).Text());
  Call("ds_map_add", {map, "a", 1});
  EXPECT_EQ("920100000100000001000000010000006100000000000000000000F03F", Call("ds_map_write", {map}).Text());
}

// The values cover an empty text, which must not turn into undefined, an int64 of 2^40, which a
// 32-bit field would lose, and an array holding both a number and a text.
TEST_F(DsTest, ValueKindsRoundTrip) {
  double list = Num("ds_list_create");
  Value array;
  RValue_MakeArray(&array.v);
  Value one(1), two("x");
  Array_Append(&array.v, &one.v);
  Array_Append(&array.v, &two.v);
  Call("ds_list_add", {list, 2.5, "text", "", Value::Int32(-7), Value::Int64(1LL << 40), Value::Bool(true), Value(),
                       array});
  std::string text = Call("ds_list_write", {list}).Text();
  double copy = Num("ds_list_create");
  Call("ds_list_read", {copy, text.c_str()});
  // Stops the test on a wrong size, as the checks below read positions 0 to 7.
  ASSERT_EQ(8, Num("ds_list_size", {copy}));
  EXPECT_EQ(2.5, Num("ds_list_find_value", {copy, 0}));
  EXPECT_EQ("text", Call("ds_list_find_value", {copy, 1}).Text());
  EXPECT_EQ(VALUE_STRING, Call("ds_list_find_value", {copy, 2}).Kind());
  Value i32 = Call("ds_list_find_value", {copy, 3});
  EXPECT_EQ(VALUE_INT32, i32.Kind());
  EXPECT_EQ(-7, i32.v.v32);
  EXPECT_EQ(1LL << 40, Call("ds_list_find_value", {copy, 4}).v.v64);
  EXPECT_EQ(VALUE_BOOL, Call("ds_list_find_value", {copy, 5}).Kind());
  EXPECT_TRUE(Call("ds_list_find_value", {copy, 6}).IsUndefined());
  Value back = Call("ds_list_find_value", {copy, 7});
  ASSERT_EQ(VALUE_ARRAY, back.Kind());
  ASSERT_EQ(2, Array_RowLength(back.v.pRefArray, 0));
  EXPECT_EQ(1, back.v.pRefArray->rows[0].items[0].val);
  // Writing the copy again must give the same text, which also covers what is not looked at
  // singly, such as the "x" inside the array.
  EXPECT_EQ(text, Call("ds_list_write", {copy}).Text());
}

// An array that holds itself, or nests deeper than a text is read, writes
// down to the reader's depth and stops there with an undefined value.
TEST_F(DsTest, ArraysWithoutABottomWriteDownToTheReadersDepth) {
  double list = Num("ds_list_create");
  Value self;
  RValue_MakeArray(&self.v);
  Array_SetElement(&self.v, &self.v, 0);
  // Makes sure that the element is the array itself. Had storing it made a copy, there would be no
  // cycle to write.
  ASSERT_EQ(self.v.pRefArray, self.v.pRefArray->rows[0].items[0].pRefArray);
  Call("ds_list_add", {list, self});
  std::string text = Call("ds_list_write", {list}).Text();
  double copy = Num("ds_list_create");
  Call("ds_list_read", {copy, text.c_str()});
  ASSERT_EQ(1, Num("ds_list_size", {copy}));
  // Points into the list's own storage, so the list must not change while the levels are counted.
  const RValue* v = &g_DSLists.Get(static_cast<int32_t>(copy))->items[0];
  int levels = 0;
  // Goes down through element 0 of each array. The copy comes from a finite text, so it has a
  // bottom even though the source has none.
  while (RValue_Kind(v) == VALUE_ARRAY) {
    ASSERT_EQ(1, Array_RowLength(v->pRefArray, 0));
    v = &v->pRefArray->rows[0].items[0];
    ++levels;
  }
  EXPECT_EQ(64, levels);
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(v));
  Value zero(0);
  Array_SetElement(&self.v, &zero.v, 0);  // the cycle let go, the array frees
}

// Reading replaces what the list held: an empty list's text removes all five entries.
TEST_F(DsTest, ReadingTextForms) {
  double list = Num("ds_list_create");
  Call("ds_list_add", {list, 1, 2, 3, 4, 5});
  Call("ds_list_read", {list, "2e01000000000000"});  // lower case reads the same
  EXPECT_EQ(0, Num("ds_list_size", {list}));

  // An object writes its kind only and reads back as undefined.
  Value obj;
  RValue_NewObject(&obj.v);
  Call("ds_list_add", {list, obj});
  std::string text = Call("ds_list_write", {list}).Text();
  // The record is a kind with nothing after it, since an object's address would mean nothing when
  // read back.
  EXPECT_EQ("2E0100000100000006000000", text);
  Call("ds_list_read", {list, text.c_str()});
  EXPECT_TRUE(Call("ds_list_find_value", {list, 0}).IsUndefined());
  ZQObjectBase::Free(obj.v.pObj, false);
  obj.v.kind = VALUE_UNDEFINED;

  // A marked nested map writes a plain number and reads back unmarked.
  double inner = Num("ds_map_create");
  Call("ds_list_clear", {list});
  Call("ds_list_add", {list, inner});
  Call("ds_list_mark_as_map", {list, 0});
  // The text is complete before ds_list_read starts, so a list can be read from its own writing.
  Call("ds_list_read", {list, Call("ds_list_write", {list}).Text().c_str()});
  // Looks at the stored kind itself, where a mark bit left over would make the comparison fail.
  EXPECT_EQ(VALUE_REAL, g_DSLists.Get(static_cast<int32_t>(list))->items[0].kind);

  // Legacy records (kind, double, text) become strings whatever the kind said.
  const char* legacy = "2E010000010000000000000000000000000000000200000034320000";
  Call("ds_list_read", {list, legacy});  // without the flag: one number record
  ASSERT_EQ(1, Num("ds_list_size", {list}));
  EXPECT_EQ(VALUE_REAL, Call("ds_list_find_value", {list, 0}).Kind());
  // The same bytes read as an old record: the text 34 32, which is "42", becomes the value, and
  // the number is dropped.
  Call("ds_list_read", {list, legacy, 1});
  ASSERT_EQ(1, Num("ds_list_size", {list}));
  EXPECT_EQ("42", Call("ds_list_find_value", {list, 0}).Text());
}

// One value in and one out leaves an empty queue whose two positions both stand at 1. The text
// keeps the positions and the slots instead of packing the queue.
TEST_F(DsTest, QueueTextCarriesTheWholeStorage) {
  double q = Num("ds_queue_create");
  Call("ds_queue_enqueue", {q, 9});
  Call("ds_queue_dequeue", {q});
  std::string text = Call("ds_queue_write", {q}).Text();
  EXPECT_EQ("CA000000" "01000000" "01000000" "10000000", text.substr(0, 32));
  // A header of 32 digits, then 16 slots of 24 digits each, eight for the kind and sixteen for the
  // value: 416 in all.
  EXPECT_EQ(32u + 16 * 24, text.size());
  double r = Num("ds_queue_create");
  Call("ds_queue_read", {r, text.c_str()});
  EXPECT_EQ(0, Num("ds_queue_size", {r}));
  // The capacity is restored along with the positions, which is why writing the second queue gives
  // the same text again.
  EXPECT_EQ(16, g_DSQueues.Get(static_cast<int32_t>(r))->capacity);
  EXPECT_EQ(text, Call("ds_queue_write", {r}).Text());
}

// Texts that are wrong or claim more than they hold leave the structure as it
// was; a map, emptied before its text is looked at, stays empty.
TEST_F(DsTest, BadTextsChangeNothingButEmptyAMap) {
  double stack = Num("ds_stack_create"), queue = Num("ds_queue_create"), list = Num("ds_list_create");
  double map = Num("ds_map_create"), grid = Num("ds_grid_create", {2, 1}), pq = Num("ds_priority_create");
  Call("ds_stack_push", {stack, 1});
  Call("ds_queue_enqueue", {queue, 1});
  Call("ds_list_add", {list, 1});
  Call("ds_map_add", {map, "k", 1});
  Call("ds_grid_set", {grid, 1, 0, 4});
  Call("ds_priority_add", {pq, "v", 1});
  // Each text goes to all six kinds, so one with a valid tag for one kind also serves as a wrong
  // tag for the other five.
  const char* texts[] = {
      "",
      "4",
      "ZZ",
      "C800000000000000",             // no kind's tag
      "660000007FFFFFFF",             // huge count, no data
      "2E010000FFFFFFFF",             // negative count
      "CA0000000500000000000000FFFFFF7F",  // queue: positions and a huge slot count
      "920100000000008000000000",     // map: negative count
      "5A02000000100000001000000000", // grid: huge size
      "5A020000FFFFFFFF01000000",     // grid: negative width
      "F6010000FFFFFF7F",             // priority: huge count
      "2E01000001000000020000000000F07F",  // list of one array claiming 2^31-ish rows
  };
  for (const char* text : texts) {
    // Added again for each text, because the map read before has emptied the map; without it the
    // size of 0 below would prove nothing.
    Call("ds_map_add", {map, "k", 1});
    Call("ds_stack_read", {stack, text});
    Call("ds_queue_read", {queue, text});
    Call("ds_list_read", {list, text});
    Call("ds_map_read", {map, text});
    Call("ds_grid_read", {grid, text});
    Call("ds_priority_read", {pq, text});
    EXPECT_EQ(1, Num("ds_stack_size", {stack})) << text;
    EXPECT_EQ(1, Num("ds_queue_size", {queue})) << text;
    EXPECT_EQ(1, Num("ds_list_size", {list})) << text;
    EXPECT_EQ(0, Num("ds_map_size", {map})) << text;
    EXPECT_EQ(2, Num("ds_grid_width", {grid})) << text;
    // The width alone would not show a grid rebuilt at the same size, so a cell's value is checked
    // as well.
    EXPECT_EQ(4, Num("ds_grid_get", {grid, 1, 0})) << text;
    EXPECT_EQ(1, Num("ds_priority_size", {pq})) << text;
  }
}

// A text that ends inside a record is not refused. The bytes it lacks count as zeros, so the
// second record, which has a kind but no value, becomes the number 0.
TEST_F(DsTest, TruncatedRecordsReadAsZeros) {
  double list = Num("ds_list_create");
  // Two records announced; the second stops after its kind.
  Call("ds_list_read", {list, "2E01000002000000000000000000000000000840" "00000000"});
  ASSERT_EQ(2, Num("ds_list_size", {list}));
  EXPECT_EQ(3, Num("ds_list_find_value", {list, 0}));
  EXPECT_EQ(0, Num("ds_list_find_value", {list, 1}));
}

// Marking returns the index the entry holds, or -1 for a position outside the list. Clearing then
// destroys inner, whose entry is marked, and leaves plain, which is stored as a mere number.
TEST_F(DsTest, MarksOwnNestedStructures) {
  double outer = Num("ds_list_create"), inner = Num("ds_list_create"), plain = Num("ds_list_create");
  Call("ds_list_add", {outer, inner, plain});
  EXPECT_EQ(inner, Num("ds_list_mark_as_list", {outer, 0}));
  EXPECT_EQ(-1, Num("ds_list_mark_as_list", {outer, 5}));
  Call("ds_list_clear", {outer});
  EXPECT_EQ(0, Num("ds_exists", {inner, 2}));
  EXPECT_EQ(1, Num("ds_exists", {plain, 2}));
}

// A marked entry holding an int64 past the int32 range names no structure:
// clearing its list leaves alone the list its low 32 bits name.
TEST_F(DsTest, MarkedEntriesPastTheInt32RangeNameNothing) {
  // The stored value is 2^32 plus the victim's index. Cut to 32 bits it would be that index
  // exactly, and clearing outer would then destroy a list it does not own.
  double victim = Num("ds_list_create"), outer = Num("ds_list_create");
  Call("ds_list_add", {outer, Value::Int64((int64_t{1} << 32) + int64_t(victim))});
  Call("ds_list_mark_as_list", {outer, 0});
  Call("ds_list_clear", {outer});
  EXPECT_EQ(1, Num("ds_exists", {victim, 2}));
}

// Two kinds of cycle: a map and a list that own each other, and a map that owns itself. Following
// the marks without noticing a structure already being emptied would never end.
TEST_F(DsTest, CyclesOfMarksEnd) {
  double a = Num("ds_map_create"), b = Num("ds_list_create"), self = Num("ds_map_create");
  Call("ds_map_add_list", {a, "b", b});
  Call("ds_list_add", {b, a});
  Call("ds_list_mark_as_map", {b, 0});
  Call("ds_map_add", {self, "me", self});
  // The mark is set by hand on the stored value, since ds_map_replace_map refuses to put a map
  // into itself.
  g_DSMaps.Get(static_cast<int32_t>(self))->Find(Value("me").P())->value.kind |= DS_MARK_MAP;
  // A clear must empty the map yet leave it alive, although its own entry asks for it to be
  // destroyed.
  Call("ds_map_clear", {self});
  EXPECT_EQ(1, Num("ds_exists", {self, 1}));
  EXPECT_EQ(0, Num("ds_map_size", {self}));
  // Destroying a reaches b through its mark, and b leads back to a. Both must be gone afterwards,
  // each freed once.
  Call("ds_map_destroy", {a});
  EXPECT_EQ(0, Num("ds_exists", {a, 1}));
  EXPECT_EQ(0, Num("ds_exists", {b, 2}));
  // The clear removed the entry, so the cycle is built again, this time to be destroyed.
  Call("ds_map_add", {self, "me", self});
  g_DSMaps.Get(static_cast<int32_t>(self))->Find(Value("me").P())->value.kind |= DS_MARK_MAP;
  Call("ds_map_destroy", {self});
  EXPECT_EQ(0, Num("ds_exists", {self, 1}));
}

// A copy that empties its target before reading the source would lose everything when the two are
// the same. Each kind holds a text, so a value released too early would show as well.
TEST_F(DsTest, CopyOntoItselfChangesNothing) {
  double s = Num("ds_stack_create"), q = Num("ds_queue_create"), l = Num("ds_list_create");
  double m = Num("ds_map_create"), g = Num("ds_grid_create", {1, 1}), p = Num("ds_priority_create");
  Call("ds_stack_push", {s, "a"});
  Call("ds_queue_enqueue", {q, "a"});
  Call("ds_list_add", {l, "a"});
  Call("ds_map_add", {m, "k", "a"});
  Call("ds_grid_set", {g, 0, 0, "a"});
  Call("ds_priority_add", {p, "a", 1});
  Call("ds_stack_copy", {s, s});
  Call("ds_queue_copy", {q, q});
  Call("ds_list_copy", {l, l});
  Call("ds_map_copy", {m, m});
  Call("ds_grid_copy", {g, g});
  Call("ds_priority_copy", {p, p});
  EXPECT_EQ("a", Call("ds_stack_top", {s}).Text());
  EXPECT_EQ("a", Call("ds_queue_head", {q}).Text());
  EXPECT_EQ("a", Call("ds_list_find_value", {l, 0}).Text());
  EXPECT_EQ("a", Call("ds_map_find_value", {m, "k"}).Text());
  EXPECT_EQ("a", Call("ds_grid_get", {g, 0, 0}).Text());
  EXPECT_EQ("a", Call("ds_priority_find_min", {p}).Text());
}

// Copying a stack shares the string and raises its count. Destroying one stack and clearing the
// other must each give back one reference, which leaves the test's own.
TEST_F(DsTest, CopiesShareStringsAndCount) {
  double s = Num("ds_stack_create"), t = Num("ds_stack_create");
  Value text("shared");
  Call("ds_stack_push", {s, text});
  Call("ds_stack_copy", {t, s});
  EXPECT_EQ(3, text.v.pRefString->refcount);  // ours, s, t
  Call("ds_stack_destroy", {s});
  Call("ds_stack_clear", {t});
  EXPECT_EQ(1, text.v.pRefString->refcount);
}

// The queue holds one value, but all 16 slots of its storage are visited. Unused slots must
// therefore hold valid values, as a visitor cannot tell them from used ones.
TEST_F(DsTest, CollectorSeesEveryStoredValue) {
  double m = Num("ds_map_create"), q = Num("ds_queue_create");
  Call("ds_map_add", {m, "k", "v"});
  Call("ds_queue_enqueue", {q, 1});
  int seen = 0;
  DS_VisitValues([](RValue*, void* c) { ++*static_cast<int*>(c); }, &seen);
  EXPECT_EQ(2 + 16, seen);  // key and value; every queue slot
}

// An object held by a list alone must be reported to the collector as a root, or it could be freed
// while the list still names it.
TEST_F(DsTest, CollectorRootsComeFromTheStructures) {
  const GCRootHooks& hooks = GC_RootHooks();
  ASSERT_NE(nullptr, hooks.pushDataStructures);
  ASSERT_NE(nullptr, hooks.markDataStructures);
  Value obj;
  RValue_NewObject(&obj.v);
  double l = Num("ds_list_create");
  Call("ds_list_add", {l, obj});
  GCGeneration* roots = GC_Generation(0);
  // Emptied before each push, so that the count shows what the data structures alone contribute.
  roots->ClearRoots();
  hooks.pushDataStructures(roots);
  ASSERT_EQ(1, roots->rootCount);
  EXPECT_EQ(obj.v.pObj, roots->roots[0]);
  roots->ClearRoots();
  // Once the list lets go of the object, the next push must find no root.
  Call("ds_list_clear", {l});
  hooks.pushDataStructures(roots);
  EXPECT_EQ(0, roots->rootCount);
  // Freed after the list has dropped it, so no structure is left holding a dead pointer.
  ZQObjectBase::Free(obj.v.pObj, false);
  obj.v.kind = VALUE_UNDEFINED;
}
