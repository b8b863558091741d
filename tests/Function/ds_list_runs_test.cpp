// Lists take plain numbers in runs: the find looks at four entries a step,
// destruction passes over runs of plain numbers, and moving storage looks for
// arrays four values at a time. These tests hold each run-wise path to the
// entry-by-entry rule: the first entry that compares equal, the owner of every
// array following its value, every marked entry's structure destroyed.
#include "DsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"

using namespace dstest;

namespace {

// The first position whose entry compares equal, one entry at a time.
int32_t FindOneByOne(const CDS_List& list, const RValue* v) {
  for (int32_t i = 0; i < list.count; ++i)
    if (DS_Compare(&list.items[i], v) == 0) return i;
  return -1;
}

// Positions of a list whose entries are arrays (owned by their slots after a read).
std::vector<int32_t> ArrayPositions(const CDS_List& list) {
  std::vector<int32_t> at;
  for (int32_t i = 0; i < list.count; ++i)
    if (RValue_Kind(&list.items[i]) == VALUE_ARRAY) at.push_back(i);
  return at;
}

void ExpectOwnedBySlots(const CDS_List& list, const std::vector<int32_t>& at, const char* when) {
  for (int32_t i : at) {
    ASSERT_EQ(VALUE_ARRAY, RValue_Kind(&list.items[i])) << when << " at " << i;
    EXPECT_EQ(&list.items[i], list.items[i].pRefArray->owner) << when << " at " << i;
  }
}

}  // namespace

// Lists of 0 to 13 entries drawn from numbers near the searched ones, NaN,
// infinities, marked numbers, int32s and texts, searched for numbers (finite,
// infinite, NaN, within and just past the precision) and texts.
TEST_F(DsTest, ListFindIndexAgreesWithTheComparisonAtEveryPlace) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Value> pool = {Value(1),    Value(2),  Value(2 + 5e-9), Value(2 + 2e-8), Value(-2), Value(nan),
                             Value(inf),  Value(-inf), Value("2"),    Value("x"),      Value::Int32(2),
                             Value::Int64(3), Value::Bool(true)};
  Value markedTwo(2);
  markedTwo.v.kind |= DS_MARK_LIST;  // names no list: its destruction is skipped
  pool.push_back(markedTwo);
  std::vector<Value> wanted = {Value(2), Value(1), Value(-2), Value(inf), Value(-inf), Value(nan),
                               Value(7), Value(2 + 1e-8), Value("2"), Value("x")};
  std::mt19937 rng(76);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    CDS_List list;
    const int n = static_cast<int>(rng() % 14);
    // Mostly plain numbers, so that whole steps of four are plain.
    for (int i = 0; i < n; ++i) {
      const Value& v = rng() % 3 != 0 ? pool[rng() % 5] : pool[rng() % pool.size()];
      list.Add(v.P());
    }
    for (const Value& w : wanted) {
      ASSERT_EQ(FindOneByOne(list, w.P()), list.FindIndex(w.P())) << "round " << round << " size " << n;
      ++checked;
    }
  }
  EXPECT_EQ(4000, checked);

  // With the precision at infinity every finite number matches the first plain entry.
  DsPrecision = inf;
  CDS_List list;
  for (Value v : {Value("a"), Value(nan), Value(-inf), Value(3), Value(4)}) list.Add(v.P());
  EXPECT_EQ(FindOneByOne(list, Value(100).P()), list.FindIndex(Value(100).P()));
  EXPECT_EQ(2, list.FindIndex(Value(100).P()));
}

// Arrays read into a list are owned by their slots; growing, inserting and
// deleting move the slots, and every owner must move with its value,
// whichever step of four (or none) the array sits in.
TEST_F(DsTest, ListArraysKeepTheirOwnersWhenTheStorageMoves) {
  for (std::vector<int32_t> places : {std::vector<int32_t>{0}, {5}, {3, 4}, {17, 23}, {38, 39}, {6, 21, 40}}) {
    CDS_List source;
    for (int32_t i = 0; i <= places.back(); ++i) {
      Value v(i);
      if (std::find(places.begin(), places.end(), i) != places.end()) {
        RValue_Free(&v.v);
        RValue_MakeArray(&v.v);
        Value element(i);
        Array_SetElement(&v.v, element.P(), 2);
      }
      source.Add(v.P());
    }
    char* text = source.Write();
    CDS_List list;
    ASSERT_TRUE(list.Read(text, false));
    MemFree(text);
    ASSERT_EQ(places, ArrayPositions(list));
    ExpectOwnedBySlots(list, places, "read");

    for (int i = 0; i < 3000; ++i) list.Add(Value(i).P());  // the storage moves several times
    ExpectOwnedBySlots(list, places, "grown");

    list.Insert(0, Value("first").P());
    std::vector<int32_t> shifted;
    for (int32_t i : places) shifted.push_back(i + 1);
    ExpectOwnedBySlots(list, shifted, "insert");

    list.Delete(0);
    ExpectOwnedBySlots(list, places, "delete");
  }
}

// Destroying a list passes over runs of plain numbers, but not over a marked
// entry or a text among them.
TEST_F(DsTest, ListDestroyReachesMarksAfterRunsOfNumbers) {
  double l = Num("ds_list_create");
  std::vector<double> maps;
  for (int i = 0; i < 24; ++i) {
    if (i == 0 || i == 9 || i == 22) {
      double m = Num("ds_map_create");
      maps.push_back(m);
      Call("ds_list_add", {l, m});
      Call("ds_list_mark_as_map", {l, i});
    } else if (i == 13) {
      Call("ds_list_add", {l, "a text among numbers"});
    } else {
      Call("ds_list_add", {l, i});
    }
  }
  Call("ds_list_destroy", {l});
  for (double m : maps) {
    Call("ds_map_size", {m});
    EXPECT_TRUE(Reported(kMissing)) << "map " << m;
  }
}

// Adding after a clear or a delete reuses slots past the entries as they are:
// what a later ds_list_set exposes is undefined after a clear, 0 after a delete.
TEST_F(DsTest, ListSlotsPastTheEntriesKeepWhatClearAndDeleteLeft) {
  double l = Num("ds_list_create");
  for (int i = 0; i < 10; ++i) Call("ds_list_add", {l, "text"});
  Call("ds_list_clear", {l});
  for (int i = 0; i < 3; ++i) Call("ds_list_add", {l, i});
  Call("ds_list_set", {l, 6, 9});
  EXPECT_EQ(2, Num("ds_list_find_value", {l, 2}));
  for (int i = 3; i < 6; ++i) EXPECT_TRUE(Call("ds_list_find_value", {l, i}).IsUndefined()) << i;
  EXPECT_EQ(9, Num("ds_list_find_value", {l, 6}));

  Call("ds_list_delete", {l, 6});
  Call("ds_list_delete", {l, 5});
  Call("ds_list_add", {l, 7});
  Call("ds_list_set", {l, 7, 1});
  EXPECT_EQ(7, Num("ds_list_find_value", {l, 5}));
  EXPECT_EQ(0, Num("ds_list_find_value", {l, 6}));
}
