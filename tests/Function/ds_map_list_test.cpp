// Maps and lists through their built-ins.
#include "DsTestSupport.h"

#include "Base/Random.h"
#include "Function/Function_File.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <string>
#include <vector>

using namespace dstest;

// Drives maps and lists through their built-ins, reaching into the pooled object where a result
// alone would not show enough. A structure is created by name, and the number that comes back is
// its slot in g_DSMaps or g_DSLists, which later calls pass first. In a map the key's hash decides
// where to look and a comparison then tells keys of one hash apart; walks follow the buckets. List
// sorts follow the steps of an insertion sort. Several checks therefore build the expected order
// with plain loops and compare it entry by entry.
TEST_F(DsTest, MapKeysTable) {
  double m = Num("ds_map_create");
  // add goes in as the key and look is then asked for. Comparing equal is not enough to be found:
  // 0.3 and 0.1 + 0.2 differ in their last bits only, yet hash apart and count as two keys.
  struct Case {
    Value add;
    Value look;
    bool found;
  } cases[] = {
      {Value(5), Value(5), true},
      {Value(5), Value("5"), false},  // different hashes, though they compare equal
      {Value(0.0), Value(-0.0), false},
      {Value(0.3), Value(0.1 + 0.2), false},
      {Value::Int32(5), Value(5), true},  // int32 hashes as its number
      {Value("k"), Value("k"), true},
      {Value(), Value(), true},
      {Value(std::nan("")), Value(std::nan("")), true},
      {Value(std::nan("")), Value(-std::nan("1")), true},  // every NaN is the one NaN key
  };
  for (const Case& c : cases) {
    // Emptied for each case, since the first two both add the number 5 and the second add would
    // otherwise return 0.
    Call("ds_map_clear", {m});
    EXPECT_EQ(1, Num("ds_map_add", {m, c.add, 1}));
    EXPECT_EQ(c.found ? 1 : 0, Num("ds_map_exists", {m, c.look})) << c.add.Text() << c.add.Real();
  }
}

// A NaN is unequal to itself under ==, so a map that compared keys that way could add one but
// never find, replace or delete it. Both lookup paths are run: the NaN alone, and the NaN beside
// the 39 number keys 1 to 39.
TEST_F(DsTest, NanKeyIsOneKeyThatCanBeFoundAndDeleted) {
  const double nan = std::nan("");
  for (int keys : {1, 40}) {  // a small map, and one past the size that builds an index
    double m = Num("ds_map_create");
    for (int k = 1; k < keys; ++k) Call("ds_map_add", {m, k, k});
    EXPECT_EQ(1, Num("ds_map_add", {m, nan, "first"}));
    // The sign of a NaN does not make a new key. The add is refused with 0 and the value stays
    // "first", as the lookup two lines down shows.
    EXPECT_EQ(0, Num("ds_map_add", {m, -nan, "second"}));
    EXPECT_EQ(keys, Num("ds_map_size", {m}));
    EXPECT_EQ("first", Call("ds_map_find_value", {m, nan}).Text());
    Call("ds_map_replace", {m, nan, "third"});
    EXPECT_EQ("third", Call("ds_map_find_value", {m, nan}).Text());
    // A NaN that is the sole key has nothing before it, so a previous key is asked for in the
    // larger map alone.
    if (keys > 1) {
      EXPECT_FALSE(Call("ds_map_find_previous", {m, nan}).IsUndefined());
    }
    Call("ds_map_delete", {m, nan});
    EXPECT_EQ(keys - 1, Num("ds_map_size", {m}));
    EXPECT_EQ(0, Num("ds_map_exists", {m, nan}));
    Call("ds_map_destroy", {m});
  }
}

// The return values differ by call. add gives 0 and keeps the old value when the key is there;
// replace gives 0 for a missing key but still adds it, hence size 2 after "n". set_post gives the
// value before the write, or the new one if the key was missing (7, then 7 again while 8 goes in),
// and set_pre gives the new value.
TEST_F(DsTest, MapAddReplaceSet) {
  double m = Num("ds_map_create");
  EXPECT_EQ(1, Num("ds_map_add", {m, "k", 1}));
  EXPECT_EQ(0, Num("ds_map_add", {m, "k", 2}));
  EXPECT_EQ(1, Num("ds_map_find_value", {m, "k"}));
  EXPECT_EQ(1, Num("ds_map_replace", {m, "k", 3}));
  EXPECT_EQ(3, Num("ds_map_find_value", {m, "k"}));
  EXPECT_EQ(0, Num("ds_map_replace", {m, "n", 4}));
  EXPECT_EQ(2, Num("ds_map_size", {m}));
  EXPECT_EQ(7, Num("ds_map_set_post", {m, "p", 7}));
  EXPECT_EQ(7, Num("ds_map_set_post", {m, "p", 8}));
  EXPECT_EQ(9, Num("ds_map_set_pre", {m, "p", 9}));
  // An int32 5 and a number 5 hash alike and compare equal, so they share one entry. The second
  // set must overwrite the key too, which the kind check below reads from the element itself.
  Call("ds_map_set", {m, Value::Int32(5), "int"});
  Call("ds_map_set", {m, 5, "number"});  // replaces the key as well
  DSMapElement* e = g_DSMaps.Get(static_cast<int32_t>(m))->Find(Value(5).P());
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(VALUE_REAL, e->key.kind);
  EXPECT_EQ("number", Call("ds_map_find_value", {m, 5}).Text());
  EXPECT_TRUE(Call("ds_map_find_value", {m, "absent"}).IsUndefined());
}

// With 4 buckets a key's bucket is hash & 3, and six keys in four buckets force at least one
// bucket to hold two or more, so both halves of the ordering rule come into play.
TEST_F(DsTest, MapIterationFollowsBucketsThenInsertion) {
  double m = Num("ds_map_create", {4});
  std::vector<std::string> keys = {"delta", "alpha", "charlie", "bravo", "echo", "foxtrot"};
  for (const std::string& k : keys) Call("ds_map_add", {m, k.c_str(), 1});
  // Expected order: bucket (hash & 3) ascending, insertion order inside.
  std::vector<std::string> expected;
  for (uint32_t b = 0; b < 4; ++b)
    for (const std::string& k : keys)
      if ((DSMap_KeyHash(Value(k.c_str()).P()) & 3) == b) expected.push_back(k);
  std::vector<std::string> forward;
  for (Value k = Call("ds_map_find_first", {m}); !k.IsUndefined(); k = Call("ds_map_find_next", {m, k}))
    forward.push_back(k.Text());
  EXPECT_EQ(expected, forward);
  std::vector<std::string> backward;
  // Walks from the last key back and puts each one in front, so the result can be compared with
  // the same expected list as the forward walk.
  for (Value k = Call("ds_map_find_last", {m}); !k.IsUndefined(); k = Call("ds_map_find_previous", {m, k}))
    backward.insert(backward.begin(), k.Text());
  EXPECT_EQ(expected, backward);
  EXPECT_TRUE(Call("ds_map_find_next", {m, "absent"}).IsUndefined());
  // Deleting keeps the others' order.
  Call("ds_map_delete", {m, expected[2].c_str()});
  expected.erase(expected.begin() + 2);
  forward.clear();
  for (Value k = Call("ds_map_find_first", {m}); !k.IsUndefined(); k = Call("ds_map_find_next", {m, k}))
    forward.push_back(k.Text());
  EXPECT_EQ(expected, forward);
  // The same order survives a write and a read.
  double copy = Num("ds_map_create", {4});
  // The copy has 4 buckets as well, because the walk order depends on the bucket count. Entries
  // arrive in walk order, so inside a bucket they are inserted in the order they had.
  Call("ds_map_read", {copy, Call("ds_map_write", {m}).Text().c_str()});
  EXPECT_EQ(Call("ds_map_write", {m}).Text(), Call("ds_map_write", {copy}).Text());
}

// The order of a walk is the buckets' order whatever the map keeps beside its
// chain: small maps, maps past the point where they build their lookup
// helpers, deletions and re-insertions.
TEST_F(DsTest, MapIterationOrderHoldsAtEverySize) {
  for (int n : {3, 8, 9, 40, 3000}) {
    CDS_Map map;
    std::vector<Value> inserted;  // in insertion order
    // A fixed seed per size makes a failure repeat with the same keys.
    Random_SetSeed(n);
    for (int i = 0; i < n; ++i) {
      // Number keys are multiples of 1/8, which a double holds exactly, so two different draws are
      // at least 0.125 apart and cannot meet within the precision.
      Value key = i % 3 == 0 ? Value(("key" + std::to_string(Random_Int(100000))).c_str())
                             : Value(static_cast<double>(Random_Int(100000)) / 8);
      // Random draws can repeat. A refused key is not recorded, as its first insertion is what
      // fixes its place in the bucket.
      if (map.Add(key.P(), Value(i).P())) inserted.push_back(key);
    }
    // Positions 0, 3, 6 and so on leave the map, and the loop further down puts back 0, 6, 12 and
    // so on. With 8 distinct keys, 0, 3 and 6 go, five stay, and 0 and 6 return to make seven.
    for (size_t i = 0; i < inserted.size(); i += 3) map.Delete(inserted[i].P());
    std::vector<Value> kept;
    for (size_t i = 0; i < inserted.size(); ++i)
      if (i % 3 != 0) kept.push_back(inserted[i]);
    for (size_t i = 0; i < inserted.size(); i += 6) {  // back in, at their buckets' ends
      map.Add(inserted[i].P(), Value(0).P());
      kept.push_back(inserted[i]);
    }
    std::vector<std::string> expected, walked;
    // A map made without a bucket count has 256 buckets, so the low eight bits of the hash pick
    // one. Scanning kept inside each bucket gives the order of insertion, re-inserted keys last.
    for (uint32_t b = 0; b <= 255; ++b)
      for (const Value& k : kept)
        if ((DSMap_KeyHash(k.P()) & 255) == b) expected.push_back(k.Text() + std::to_string(k.Real()));
    for (DSMapElement* e = map.FindFirst(); e != nullptr; e = map.Next(e)) {
      // Builds the same text as the expected list does from a Value: a string's text with a zero
      // number after it, or no text and the number.
      walked.push_back((RValue_Kind(&e->key) == VALUE_STRING ? RValue_StringText(&e->key) : "") +
                       std::to_string(RValue_Kind(&e->key) == VALUE_STRING ? 0.0 : e->key.val));
    }
    EXPECT_EQ(expected, walked) << n;
    EXPECT_EQ(static_cast<int32_t>(kept.size()), map.Size());
    std::vector<std::string> backward;
    // FindPrevious takes a key, so each step back also looks up the current element, whereas Next
    // above moves from the element itself.
    for (DSMapElement* e = map.FindLast(); e != nullptr; e = map.FindPrevious(&e->key)) {
      backward.insert(backward.begin(), (RValue_Kind(&e->key) == VALUE_STRING ? RValue_StringText(&e->key) : "") +
                                            std::to_string(RValue_Kind(&e->key) == VALUE_STRING ? 0.0 : e->key.val));
    }
    EXPECT_EQ(expected, backward) << n;
  }
}

// find_next and find_previous name the neighbours of the element holding the
// given key itself (one kind, one value), so that a walk passes keys that
// compare equal; for a key the map does not hold, of the first key in walk
// order that compares equal to it: across kinds and within the precision too,
// as a walk comparing every key finds it.
TEST_F(DsTest, FindNextAgreesWithAWalkComparingEveryKey) {
  // The sets mix keys that compare equal without being one key: 1 beside 1 + 1e-9, the number 2
  // beside "2", 0.0 beside -0.0, and "4294967301", which compares equal to an int32 5.
  std::vector<std::vector<Value>> keySets = {
      {Value("a"), Value("b"), Value("c"), Value("d"), Value("e"), Value("f"), Value("g"), Value("h"), Value("i"),
       Value("j")},
      {Value(1), Value(1 + 1e-9), Value(2), Value("2"), Value::Int32(3), Value::Int64(4), Value("4.0"),
       Value("x"), Value(), Value(3.0000001), Value(1e15), Value(-7.5), Value("-7.5"), Value("4294967301")},
      {Value(5), Value::Bool(true), Value("true"), Value(1), Value("1"), Value(0.5), Value(HUGE_VAL), Value("inf")},
      {Value(0.0), Value(-0.0), Value(0.3), Value(0.1 + 0.2), Value("5"), Value(5)},
  };
  std::vector<Value> probes = {Value("a"),  Value("j"),     Value("zz"),        Value(1),   Value(1 + 5e-9),
                               Value(2),    Value("2"),     Value::Int32(3),    Value(3),   Value::Int64(4),
                               Value(4),    Value("4"),     Value::Int32(5),    Value(-7.5), Value("-7.50"),
                               Value(1e15), Value(),        Value::Bool(true),  Value("1"), Value(HUGE_VAL),
                               Value("x"),  Value(0.5),     Value::Int64(-7),   Value(std::nan("")), Value(4.5),
                               Value(-7.25), Value(-0.0),    Value(0.1 + 0.2),   Value(5)};
  for (size_t set = 0; set < keySets.size(); ++set) {
    // One copy leaves at most 14 keys in the map; three copies bring in up to 42.
    for (int copies : {1, 3}) {  // small, then large enough for the lookup helpers
      CDS_Map map;
      for (int c = 0; c < copies; ++c)
        for (const Value& k : keySets[set]) {
          // Later copies must be new keys, or Add would refuse them: "a" becomes "a#1" and 2
          // becomes 2001. The first copy stays as written so that the probes still meet their
          // keys.
          Value key = c == 0 ? k : (k.Kind() == VALUE_STRING ? Value((k.Text() + "#" + std::to_string(c)).c_str())
                                                             : Value(k.Real() * 1000 + c));
          map.Add(key.P(), Value(1).P());
        }
      for (const Value& probe : probes) {
        DSMapElement* match = nullptr;
        for (DSMapElement* e = map.FindFirst(); e != nullptr && match == nullptr; e = map.Next(e)) {
          const RValue* k = &e->key;
          // One kind and one value, stricter than DS_Compare: the sign bit keeps 0.0 and -0.0
          // apart, and two NaNs match although == says otherwise.
          const bool same =
              RValue_Kind(k) == probe.Kind() &&
              (probe.Kind() == VALUE_STRING ? RValue_StringText(k) == probe.Text()
               : probe.Kind() == VALUE_INT32 ? k->v32 == probe.v.v32
               : probe.Kind() == VALUE_INT64 ? k->v64 == probe.v.v64
               : probe.IsUndefined()         ? true
                                             : (k->val == probe.Real() && std::signbit(k->val) == std::signbit(probe.Real())) ||
                                                   (std::isnan(k->val) && std::isnan(probe.Real())));
          if (same) match = e;
        }
        // Runs when no key is the probe itself, and takes the first in walk order that compares
        // equal. In the small second set the probe int32 5 ends at "4294967301", because that
        // text's integer cut to 32 bits is 4294967301 - 4294967296 = 5.
        for (DSMapElement* e = map.FindFirst(); e != nullptr && match == nullptr; e = map.Next(e))
          if (DS_Compare(probe.P(), &e->key) == 0) match = e;
        // A null is expected both when nothing matches and when the match stands at the end of the
        // walk.
        EXPECT_EQ(match != nullptr ? match->next : nullptr, map.FindNext(probe.P())) << set << " " << probe.Text() << probe.Real();
        EXPECT_EQ(match != nullptr ? match->prev : nullptr, map.FindPrevious(probe.P())) << set << " " << probe.Text();
      }
    }
  }
}

// Decoding many small objects: each map holds its few elements, not a table
// of 256 buckets.
TEST_F(DsTest, SmallMapsCostBytesNotKilobytes) {
  File_Register();
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) text += i == 0 ? "{\"a\": 1}" : ",{\"a\": 1}";
  text += "]";
  // Taken after the text is built, so that the text's own bytes are not counted against the maps.
  int64_t before = MemoryManager_TotalBytes();
  double map = Num("json_decode", {Value(text.c_str())});
  ASSERT_GE(map, 0);
  // One map for each of the 20,000 objects, and the one json_decode returns to hold the outer
  // array.
  EXPECT_EQ(20001, DSMap_CountLive());
  // The limit is 512 bytes an object, 10,240,000 in all. A table of 256 eight-byte pointers would
  // take 2,048 bytes for a map before its first element.
  EXPECT_LT(MemoryManager_TotalBytes() - before, int64_t{20000} * 512);
}

// The two texts share the full hash, and so their bucket whatever the bucket count. A lookup or
// delete that trusted the hash alone would return or remove the wrong entry.
TEST_F(DsTest, KeysWithOneHashStayApart) {
  ASSERT_EQ(DSMap_KeyHash(Value("uejgtcuo").P()), DSMap_KeyHash(Value("iiwucoup").P()));
  double m = Num("ds_map_create");
  Call("ds_map_add", {m, "uejgtcuo", 1});
  Call("ds_map_add", {m, "iiwucoup", 2});
  EXPECT_EQ(1, Num("ds_map_find_value", {m, "uejgtcuo"}));
  EXPECT_EQ(2, Num("ds_map_find_value", {m, "iiwucoup"}));
  Call("ds_map_delete", {m, "iiwucoup"});  // compares keys: removes the later one
  EXPECT_EQ(1, Num("ds_map_exists", {m, "uejgtcuo"}));
  EXPECT_EQ(0, Num("ds_map_exists", {m, "iiwucoup"}));
  // Put back behind the other key, so that the next delete removes the earlier of the two; the
  // first delete took the later one.
  Call("ds_map_add", {m, "iiwucoup", 3});
  Call("ds_map_delete", {m, "uejgtcuo"});
  EXPECT_EQ(3, Num("ds_map_find_value", {m, "iiwucoup"}));
  EXPECT_EQ(1, Num("ds_map_size", {m}));
}

// Works on the map object directly. The keys and values passed in are temporaries that end with
// their statement, so what Find returns later has to be the map's own storage.
TEST_F(DsTest, ManyKeysAddFindDelete) {
  double m = Num("ds_map_create");
  CDS_Map* map = g_DSMaps.Get(static_cast<int32_t>(m));
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(map->Add(Value(i).P(), Value(i * 2).P()));
  for (int i = 0; i < 5000; i += 2) map->Delete(Value(i).P());
  EXPECT_EQ(2500, map->Size());
  for (int i = 0; i < 5000; ++i) {
    DSMapElement* e = map->Find(Value(i).P());
    if (i % 2 == 0) {
      EXPECT_EQ(nullptr, e) << i;
    } else {
      ASSERT_NE(nullptr, e) << i;
      EXPECT_EQ(i * 2, e->value.val);
    }
  }
  // Size() and the chain are checked apart: a delete that lowered the count but left its element
  // linked would show here.
  int walked = 0;
  for (DSMapElement* e = map->FindFirst(); e != nullptr; e = map->Next(e)) ++walked;
  EXPECT_EQ(2500, walked);
}

// An entry added as a nested map or list carries a mark that makes the outer map its owner. The
// checks go from refused indices, through reading an owned entry as a plain number, to which calls
// destroy what is owned.
TEST_F(DsTest, MapNestedStructures) {
  double m = Num("ds_map_create"), inner = Num("ds_map_create"), list = Num("ds_list_create");
  EXPECT_EQ(1, Num("ds_map_add_map", {m, "inner", inner}));
  EXPECT_EQ(1, Num("ds_map_add_list", {m, "list", list}));
  Call("ds_map_add_list", {m, "bad", Value::Int32(static_cast<int>(list))});
  EXPECT_TRUE(Reported("Invalid list index for value"));
  // The same int32 index that add_list reported above gives 0 here without a report. The check on
  // the next line relies on Reported not seeing the earlier message again.
  EXPECT_EQ(0, Num("ds_map_replace_list", {m, "i32", Value::Int32(static_cast<int>(list))}));
  EXPECT_FALSE(Reported("Invalid"));
  Call("ds_map_replace_map", {m, "me", m});
  EXPECT_TRUE(Reported("Unable to use same map for replace"));
  Call("ds_map_add_map", {m, "gone", 77});
  EXPECT_TRUE(Reported("Invalid map index for value"));
  EXPECT_EQ(inner, Num("ds_map_find_value", {m, "inner"}));
  EXPECT_EQ(VALUE_REAL, Call("ds_map_find_value", {m, "inner"}).v.kind);  // marks removed
  // Delete does not destroy; destroy does.
  double other = Num("ds_map_create");
  Call("ds_map_add_map", {m, "other", other});
  Call("ds_map_delete", {m, "other"});
  EXPECT_EQ(1, Num("ds_exists", {other, 1}));
  // Destroying the map takes inner and list with it. The map other is not affected, since its
  // entry had been deleted before.
  Call("ds_map_destroy", {m});
  EXPECT_EQ(0, Num("ds_exists", {inner, 1}));
  EXPECT_EQ(0, Num("ds_exists", {list, 2}));
  Call("ds_map_destroy", {m});  // an empty slot inside the pool: no report
  EXPECT_FALSE(Reported(kMissing));
  // Unlike destroy, a call that needs the map does report an emptied slot.
  Call("ds_map_size", {m});
  EXPECT_TRUE(Reported(kMissing));
}

// Zero, negative and non-power-of-two counts would break a bucket choice of the form hash & (count
// - 1). The map must work all the same, also with a single bucket that holds all 20 keys.
TEST_F(DsTest, MapCreateWithOddBucketCounts) {
  for (double n : {0.0, -3.0, 3.0, 1.0, 16.0}) {
    double m = Num("ds_map_create", {n});
    for (int i = 0; i < 20; ++i) Call("ds_map_add", {m, i, i});
    EXPECT_EQ(20, Num("ds_map_size", {m})) << n;
    EXPECT_EQ(7, Num("ds_map_find_value", {m, 7})) << n;
  }
}

// Entries are parted by commas, each a flag digit, a key and a value in hex. Flag 1 means a text
// key with a number value and flag 2 the reverse; 61 is "a", and 3FF0000000000000 is the double
// 1.0 written highest byte first.
TEST_F(DsTest, MapColonText) {
  double m = Num("ds_map_create");
  // key "a" (string), value 1.0 (number); then key 2.0 (number), value "b"; "a" again.
  Call("ds_map_read", {m, "1:61:3FF0000000000000,2:4000000000000000:62,1:61:4"});
  EXPECT_EQ(2, Num("ds_map_size", {m}));  // a key given twice keeps its first value
  EXPECT_EQ(1, Num("ds_map_find_value", {m, "a"}));
  EXPECT_EQ("b", Call("ds_map_find_value", {m, 2}).Text());
  Call("ds_map_read", {m, "9:61:62"});  // not a flag digit: refused, the map emptied before
  EXPECT_EQ(0, Num("ds_map_size", {m}));
}

// Storage grows by 16 entries until an eighth of it is more: 144 + 18 = 162, then 162 + 20 = 182,
// with the eighth rounded down. The capacity is noted each time it changes, and the 163rd add
// brings the last step.
TEST_F(DsTest, ListGrowth) {
  double l = Num("ds_list_create");
  CDS_List* list = g_DSLists.Get(static_cast<int32_t>(l));
  std::vector<int32_t> capacities;
  for (int i = 0; i < 182; ++i) {
    Call("ds_list_add", {l, i});
    if (capacities.empty() || capacities.back() != list->capacity) capacities.push_back(list->capacity);
  }
  EXPECT_EQ((std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182}), capacities);
  Call("ds_list_add", {l});
  EXPECT_TRUE(Reported(kMissing));
}

// Setting past the end grows the list and fills the gap with zeros, so position 5 in an empty list
// gives six entries.
TEST_F(DsTest, ListPositions) {
  double l = Num("ds_list_create");
  Call("ds_list_set", {l, 5, "x"});
  EXPECT_EQ(6, Num("ds_list_size", {l}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, Num("ds_list_find_value", {l, i}));
  // Position 6 equals the size, so the insert appends.
  Call("ds_list_insert", {l, 6, "end"});
  EXPECT_EQ("end", Call("ds_list_find_value", {l, 6}).Text());
  // Position 8 lies past the end of seven entries. An insert does not fill a gap the way set does,
  // and the list stays as it was.
  Call("ds_list_insert", {l, 8, "past"});
  EXPECT_EQ(7, Num("ds_list_size", {l}));
  Call("ds_list_insert", {l, 0, "first"});
  EXPECT_EQ("first", Call("ds_list_find_value", {l, 0}).Text());
  // The insert at the front moved "x" from position 5 to 6.
  EXPECT_EQ("x", Call("ds_list_find_value", {l, 6}).Text());
  Call("ds_list_replace", {l, 1, 9});
  EXPECT_EQ(9, Num("ds_list_find_value", {l, 1}));
  Call("ds_list_delete", {l, 0});
  EXPECT_EQ(9, Num("ds_list_find_value", {l, 0}));
  EXPECT_EQ(7, Num("ds_list_size", {l}));
  // After the delete the valid positions are 0 to 6, so 7 and -1 lie just outside on either side.
  EXPECT_TRUE(Call("ds_list_find_value", {l, 7}).IsUndefined());
  EXPECT_TRUE(Call("ds_list_find_value", {l, -1}).IsUndefined());

  double one = Num("ds_list_create");
  Call("ds_list_add", {one, 1});
  Call("ds_list_delete", {one, 0});
  EXPECT_EQ(1, Num("ds_list_empty", {one}));
  EXPECT_TRUE(Call("ds_list_find_value", {one, 0}).IsUndefined());

  double fresh = Num("ds_list_create");
  // set_post grows the list first and returns what the position held, the filler 0. This differs
  // from ds_map_set_post, which returns the new value for a missing key.
  EXPECT_EQ(0, Num("ds_list_set_post", {fresh, 3, "v"}));
  EXPECT_EQ("w", Call("ds_list_set_pre", {fresh, 3, "w"}).Text());
  EXPECT_EQ("w", Call("ds_list_set_post", {fresh, 3, "z"}).Text());
}

// The two calls refuse in different ways: ds_list_set prints a line naming the list, while
// ds_list_set_post leaves its message in Error_LastMessage. Neither may add an entry.
TEST_F(DsTest, ListNegativePositions) {
  double l = Num("ds_list_create");
  testing::internal::CaptureStdout();
  Call("ds_list_set", {l, -2, 1});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("LIST " + std::to_string(static_cast<int>(l)) + " index is negative (-2)"));
  EXPECT_EQ(0, Num("ds_list_size", {l}));
  Call("ds_list_set_post", {l, -1, 1});
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("DS_LIST index is negative (-1)"));
  EXPECT_EQ(0, Num("ds_list_size", {l}));
}

// A position whose entry count or storage would pass the largest 32-bit count
// is refused and leaves the list as it was.
TEST_F(DsTest, ListPositionsPastTheLargestCountAreRefused) {
  double l = Num("ds_list_create");
  Call("ds_list_add", {l, 7});
  // The first position would need 2147483648 entries, one more than an int32 holds. The other two
  // counts still fit, the last being 2147483632, so there it is the storage with its room to grow
  // that passes the limit.
  for (double position : {2147483647.0, 2147483646.0, 2147483631.0}) {
    SCOPED_TRACE(position);
    testing::internal::CaptureStdout();
    Call("ds_list_set", {l, position, 1});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("index is too large")) << out;
    Call("ds_list_set_post", {l, position, 1});
    EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("DS_LIST index is too large"));
    EXPECT_EQ(1, Num("ds_list_size", {l}));
    EXPECT_EQ(7, Num("ds_list_find_value", {l, 0}));
  }
}

// Numbers within the precision count as equal: ascending keeps their order, descending turns it
// round. A text that is no number compares as 1 against a number from either side, so where it
// ends depends on where it starts; "x" placed first moves behind 2 and then 1.
TEST_F(DsTest, ListSortTable) {
  struct Case {
    std::vector<Value> in;
    bool ascending;
    std::vector<std::string> out;  // written back by kind: number or 's:'text
  } cases[] = {
      {{Value(3), Value("10"), Value(2)}, true, {"2", "3", "s:10"}},
      {{Value(1), Value(1.000000001)}, false, {"1.000000001", "1"}},
      {{Value(1), Value(1.000000001)}, true, {"1", "1.000000001"}},
      {{Value(5), Value(1), Value(4), Value(1), Value(3)}, true, {"1", "1", "3", "4", "5"}},
      {{Value(5), Value(1), Value(4), Value(3)}, false, {"5", "4", "3", "1"}},
      {{Value("b"), Value("a"), Value("c")}, true, {"s:a", "s:b", "s:c"}},
      {{Value("b"), Value("a"), Value("c")}, false, {"s:c", "s:b", "s:a"}},
      {{Value("x"), Value(2), Value(1)}, true, {"1", "2", "s:x"}},
  };
  for (const Case& c : cases) {
    double l = Num("ds_list_create");
    std::vector<Value> args = {l};
    args.insert(args.end(), c.in.begin(), c.in.end());
    Call("ds_list_add", args);
    Call("ds_list_sort", {l, c.ascending ? 1 : 0});
    std::vector<std::string> got;
    for (size_t i = 0; i < c.in.size(); ++i) {
      Value v = Call("ds_list_find_value", {l, static_cast<double>(i)});
      if (v.Kind() == VALUE_STRING) {
        got.push_back("s:" + v.Text());
      } else {
        char text[32];
        // Ten significant digits are just enough to tell 1.000000001 from 1.
        snprintf(text, sizeof text, "%.10g", v.Real());
        got.push_back(text);
      }
    }
    EXPECT_EQ(c.out, got);
    Call("ds_list_destroy", {l});
  }
}

// The fast sort and the insertion sort agree on plain numbers, equal ones included.
TEST_F(DsTest, ListSortKeepsEqualEntriesLikeInsertion) {
  double l = Num("ds_list_create");
  CDS_List* list = g_DSLists.Get(static_cast<int32_t>(l));
  // Gives 0, 2, 4, 1, 3 over and over, so each value occurs ten times.
  for (int i = 0; i < 50; ++i) Call("ds_list_add", {l, (i * 7) % 5});
  // Tag equal entries through their flags word, which sorting carries along.
  for (int i = 0; i < 50; ++i) list->items[i].flags = static_cast<uint32_t>(i);
  std::vector<std::pair<double, uint32_t>> reference;
  for (int i = 0; i < 50; ++i) reference.push_back({list->items[i].val, list->items[i].flags});
  // The test is <=, so an entry also passes its equals and later ones come first. The value 4
  // stands at 2, 7, up to 47, and ends up tagged 47, 42, down to 2.
  for (size_t i = 1; i < reference.size(); ++i)  // the insertion sort, descending
    for (size_t j = i; j >= 1 && reference[j - 1].first <= reference[j].first; --j)
      std::swap(reference[j - 1], reference[j]);
  list->Sort(false);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(reference[static_cast<size_t>(i)].first, list->items[i].val);
    EXPECT_EQ(reference[static_cast<size_t>(i)].second, list->items[i].flags);
  }
}

// Numbers closer than the precision, NaNs, infinities and bools, either way:
// the order is the insertion sort's, entry for entry (equal entries tagged).
TEST_F(DsTest, ListSortOfCloseNumbersNaNsAndInfinitiesIsTheInsertionOrder) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  std::vector<std::vector<RValue>> inputs;
  uint32_t seed = 12345;
  // A small generator of its own, so the inputs do not depend on the runtime's random state. The
  // seed wraps at 32 bits and sixteen of its middle bits are handed out, 0 to 65535.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
  // In shape 0 the values lie 0.7 of the precision apart, so neighbours are equal while entries
  // two steps apart are not. Equality then does not carry over from pair to pair, and the result
  // depends on which pairs are compared.
  for (int shape = 0; shape < 4; ++shape) {
    std::vector<RValue> in;
    for (int i = 0; i < 600; ++i) {
      RValue v;
      const uint32_t r = next();
      // Clusters spaced about the precision, with NaNs, infinities and bools among them.
      double x = shape == 0 ? double(r % 50) * DsPrecision * 0.7
                 : shape == 1 ? double(r) / 65536.0
                 : shape == 2 ? double(r % 9) + double(next() % 3) * DsPrecision
                              : double(r % 20) * DsPrecision * 1.5 - 0.0001;
      if (shape >= 1 && r % 23 == 0) x = nan;
      if (shape >= 2 && r % 31 == 1) x = r % 2 ? inf : -inf;
      if (shape == 3 && r % 17 == 2) {
        RValue_MakeBool(&v, r % 4 == 2);
      } else {
        RValue_MakeReal(&v, x);
      }
      v.flags = static_cast<uint32_t>(i);
      in.push_back(v);
    }
    inputs.push_back(in);
  }
  for (const std::vector<RValue>& in : inputs)
    for (bool ascending : {true, false}) {
      std::vector<RValue> reference = in;
      // Written out by hand because std::sort needs a consistent order, and DS_Compare gives 1 for
      // a NaN on either side. Ascending stops at an equal entry; descending moves past it.
      for (size_t i = 1; i < reference.size(); ++i)
        for (size_t j = i; j >= 1; --j) {
          const int c = DS_Compare(&reference[j - 1], &reference[j]);
          if (ascending ? c <= 0 : c > 0) break;
          std::swap(reference[j - 1], reference[j]);
        }
      double l = Num("ds_list_create");
      CDS_List* list = g_DSLists.Get(static_cast<int32_t>(l));
      for (const RValue& v : in) list->Add(&v);
      // Tags the stored entries again, so the check does not depend on Add carrying the flags word
      // over.
      for (size_t i = 0; i < in.size(); ++i) list->items[i].flags = in[i].flags;
      Call("ds_list_sort", {l, ascending ? 1 : 0});
      ASSERT_EQ(static_cast<int32_t>(in.size()), list->count);
      for (size_t i = 0; i < in.size(); ++i) {
        // The tag is the entry's input position, so equal tags mean the very same permutation,
        // which comparing values could not show for equal entries or NaNs.
        ASSERT_EQ(reference[i].flags, list->items[i].flags) << i << (ascending ? " ascending" : " descending");
        ASSERT_EQ(RValue_Kind(&reference[i]), RValue_Kind(&list->items[i])) << i;
      }
      Call("ds_list_destroy", {l});
    }
}

// The search uses DS_Compare, so the text "2" finds the number 2 at position 1. The second half
// checks that a list owns a map once its entry is marked.
TEST_F(DsTest, ListFindAndMarks) {
  double l = Num("ds_list_create");
  Call("ds_list_add", {l, 1, 2});
  EXPECT_EQ(1, Num("ds_list_find_index", {l, "2"}));
  EXPECT_EQ(-1, Num("ds_list_find_index", {l, 3}));
  double map = Num("ds_map_create");
  Call("ds_list_set", {l, 0, map});
  Call("ds_list_mark_as_map", {l, 0});
  Call("ds_list_destroy", {l});
  Call("ds_map_exists", {map, "k"});
  EXPECT_TRUE(Reported(kMissing));
}

// One seed must give one order, so both lists are shuffled from seed 42 and compared as text.
TEST_F(DsTest, ListShuffleIsSeededAndKeepsValues) {
  double a = Num("ds_list_create"), b = Num("ds_list_create");
  for (int i = 0; i < 20; ++i) Call("ds_list_add", {a, i}), Call("ds_list_add", {b, i});
  Random_SetSeed(42);
  Call("ds_list_shuffle", {a});
  Random_SetSeed(42);
  Call("ds_list_shuffle", {b});
  EXPECT_EQ(Call("ds_list_write", {a}).Text(), Call("ds_list_write", {b}).Text());
  std::vector<double> values;
  for (int i = 0; i < 20; ++i) values.push_back(Num("ds_list_find_value", {a, i}));
  // Sorting has to give back 0 to 19, which shows that nothing was lost or doubled, and the last
  // check that the order did change.
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(i, sorted[static_cast<size_t>(i)]);
  EXPECT_NE(sorted, values);
}
