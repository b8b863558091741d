// The hash index of a large map: eight-byte words of an element's address and
// the top bits of its spread hash. Keys whose words carry the same hash bits,
// keys of one full hash, and an index past 2^20 slots (where the home slot is
// read from the element) must find, keep and delete exactly their own entries.
#include "DsTestSupport.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace dstest;

namespace {

// The bits of a key's hash that its index word carries (the spread hash's top 20).
uint32_t WordBits(const RValue* key) { return (DSMap_KeyHash(key) * 0x9E3779B1u) >> 12; }

}  // namespace

TEST_F(DsTest, MapIndexTellsApartKeysThatShareTheirWordBits) {
  // Number keys until two pairs share their word bits but not their hash.
  std::map<uint32_t, double> seen;
  std::vector<std::pair<double, double>> pairs;
  for (double k = 0.5; pairs.size() < 2; k += 1) {
    Value key(k);
    auto [at, fresh] = seen.emplace(WordBits(key.P()), k);
    if (!fresh && DSMap_KeyHash(Value(at->second).P()) != DSMap_KeyHash(key.P())) pairs.push_back({at->second, k});
  }
  double m = Num("ds_map_create");
  CDS_Map* map = g_DSMaps.Get(static_cast<int32_t>(m));
  for (int i = 0; i < 40; ++i) Call("ds_map_add", {m, 1000000 + i, i});  // past the small form
  for (auto [a, b] : pairs) {
    Call("ds_map_add", {m, a, 1});
    Call("ds_map_add", {m, b, 2});
  }
  // Keys of one full hash beside them.
  ASSERT_EQ(DSMap_KeyHash(Value("uejgtcuo").P()), DSMap_KeyHash(Value("iiwucoup").P()));
  Call("ds_map_add", {m, "uejgtcuo", 3});
  Call("ds_map_add", {m, "iiwucoup", 4});
  for (auto [a, b] : pairs) {
    EXPECT_EQ(1, Num("ds_map_find_value", {m, a})) << a;
    EXPECT_EQ(2, Num("ds_map_find_value", {m, b})) << b;
  }
  EXPECT_EQ(3, Num("ds_map_find_value", {m, "uejgtcuo"}));
  EXPECT_EQ(4, Num("ds_map_find_value", {m, "iiwucoup"}));

  // Deleting the first of each pair, and the first of the one-hash keys,
  // leaves the others found.
  for (auto [a, b] : pairs) Call("ds_map_delete", {m, a});
  Call("ds_map_delete", {m, "uejgtcuo"});
  for (auto [a, b] : pairs) {
    EXPECT_EQ(0, Num("ds_map_exists", {m, a})) << a;
    EXPECT_EQ(2, Num("ds_map_find_value", {m, b})) << b;
  }
  EXPECT_EQ(0, Num("ds_map_exists", {m, "uejgtcuo"}));
  EXPECT_EQ(4, Num("ds_map_find_value", {m, "iiwucoup"}));
  EXPECT_EQ(41 + static_cast<int>(pairs.size()), map->Size());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(i, Num("ds_map_find_value", {m, 1000000 + i}));
}

// Past 524,288 keys the index has 2^21 slots: growth and deletion read the
// home slot of a word from its element.
TEST_F(DsTest, MapIndexPastTwoToTheTwentySlots) {
  constexpr int kKeys = 540000;
  CDS_Map map;
  for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(map.Add(Value(i * 0.5).P(), Value(i).P())) << i;
  for (int i = 0; i < kKeys; i += 3) map.Delete(Value(i * 0.5).P());
  EXPECT_EQ(kKeys - (kKeys + 2) / 3, map.Size());
  int found = 0;
  for (int i = 0; i < kKeys; ++i) {
    DSMapElement* e = map.Find(Value(i * 0.5).P());
    if (i % 3 == 0) {
      ASSERT_EQ(nullptr, e) << i;
    } else {
      ASSERT_NE(nullptr, e) << i;
      ASSERT_EQ(i, e->value.val);
      ++found;
    }
  }
  EXPECT_EQ(map.Size(), found);
  EXPECT_TRUE(map.Add(Value(1.5).P(), Value(-3).P()));
  EXPECT_EQ(-3, map.Find(Value(1.5).P())->value.val);
}

// Number keys compare within the precision, infinities of one sign equal and
// NaN equal to NaN alone, in a small map and in an indexed one alike.
TEST_F(DsTest, MapNumberKeysCompareTheSameSmallAndIndexed) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int filler : {0, 40}) {
    double m = Num("ds_map_create");
    for (int i = 0; i < filler; ++i) Call("ds_map_add", {m, 1000 + i, i});
    Call("ds_map_add", {m, inf, 1});
    Call("ds_map_add", {m, -inf, 2});
    Call("ds_map_add", {m, nan, 3});
    Call("ds_map_add", {m, 0.25, 4});
    EXPECT_EQ(1, Num("ds_map_find_value", {m, inf})) << filler;
    EXPECT_EQ(2, Num("ds_map_find_value", {m, -inf})) << filler;
    EXPECT_EQ(3, Num("ds_map_find_value", {m, nan})) << filler;
    EXPECT_EQ(4, Num("ds_map_find_value", {m, 0.25})) << filler;
    EXPECT_EQ(0, Num("ds_map_add", {m, nan, 5})) << filler;  // the NaN key finds itself
    EXPECT_EQ(0, Num("ds_map_add", {m, inf, 6})) << filler;
    EXPECT_EQ(filler + 4, Num("ds_map_size", {m}));
    Value marked(0.25);
    marked.v.kind |= DS_MARK_MAP;  // a key that carries a mark still compares as its number
    EXPECT_EQ(4, Num("ds_map_find_value", {m, marked})) << filler;
  }
}
