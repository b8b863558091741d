// The collector against a reachability oracle: 10^5 objects allocated, linked
// and dropped over 1,000 collections with the thread on. After every
// collection no reachable object may be gone or changed; after every full
// collection no unreachable one may be left.
#include <array>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "GCTestSupport.h"
#include "Javascript/RefArray.h"

using namespace gctest;

namespace {

constexpr int kFields = 4;
constexpr int kGlobalFields = 16;
constexpr int kRounds = 1000;
constexpr int kNewPerRound = 100;

// The oracle: each object's fields as the test wrote them.
using Fields = std::array<ZQObjectBase*, kFields>;

class GCStressTest : public GCTest {
 protected:
  void SetUp() override {
    GCTest::SetUp();
    for (int f = 0; f < kFields; ++f) fieldIds_[f] = Id(("f" + std::to_string(f)).c_str());
    for (int f = 0; f < kGlobalFields; ++f) globalIds_[f] = Id(("g" + std::to_string(f)).c_str());
  }

  void Set(ZQObjectBase* owner, int field, ZQObjectBase* target) {
    Link(owner, fieldIds_[field], target);
    model_[owner][field] = target;
  }
  void SetGlobal(int field, ZQObjectBase* target) {
    Link(global_, globalIds_[field], target);
    globals_[field] = target;
  }

  std::vector<ZQObjectBase*> Reachable() const {
    std::vector<ZQObjectBase*> order;
    std::unordered_set<ZQObjectBase*> seen;
    for (ZQObjectBase* g : globals_) {
      if (g != nullptr && seen.insert(g).second) order.push_back(g);
    }
    for (size_t i = 0; i < order.size(); ++i) {
      for (ZQObjectBase* f : model_.at(order[i])) {
        if (f != nullptr && seen.insert(f).second) order.push_back(f);
      }
    }
    return order;
  }

  // Checks the reachable objects and forgets the rest; returns how many failed.
  int CheckAndPrune(std::vector<ZQObjectBase*>* reachable) {
    *reachable = Reachable();
    int failures = 0;
    std::unordered_map<ZQObjectBase*, Fields> kept;
    for (ZQObjectBase* o : *reachable) {
      if (!Alive(o)) {
        ++failures;
        continue;
      }
      const Fields& fields = model_.at(o);
      for (int f = 0; f < kFields; ++f) {
        if (Field(o, fieldIds_[f]) != fields[f]) ++failures;
      }
      kept.emplace(o, fields);
    }
    model_ = std::move(kept);
    return failures;
  }

  std::array<int32_t, kFields> fieldIds_{};
  std::array<int32_t, kGlobalFields> globalIds_{};
  std::array<ZQObjectBase*, kGlobalFields> globals_{};
  std::unordered_map<ZQObjectBase*, Fields> model_;
};

TEST_F(GCStressTest, ReachabilityOracleOverAThousandCollections) {
  ASSERT_TRUE(GC_StartThread());
  std::mt19937 random(12345);
  auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::vector<ZQObjectBase*> pool;  // alive at the start of the round, plus this round's new ones
  int allocated = 0;
  int fullCollections = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int n = 0; n < kNewPerRound; ++n) {
      ZQObjectBase* o = New();
      ++allocated;
      model_[o] = Fields{};
      // Some point at what already exists (cycles included), some hold
      // strings and arrays for the thread to release.
      if (!pool.empty() && pick(2) == 0) Set(o, static_cast<int>(pick(kFields)), pool[pick(pool.size())]);
      if (pick(4) == 0) ZQObjectBase::AddPropertyString(o, "text", "released on the collector's thread", 7);
      if (pick(8) == 0) {
        RValue array;
        RValue_MakeArray(&array);
        RValue text;
        RValue_InitString(&text, "element");
        text.flags = 0;
        Array_Append(&array, &text);
        RValue_Free(&text);
        ZQObjectBase::AddPropertyValue(o, "list", &array, 7);
        RValue_Free(&array);
      }
      // Most are attached somewhere reachable; the rest are garbage at once.
      size_t where = pick(10);
      if (where < 2) {
        SetGlobal(static_cast<int>(pick(kGlobalFields)), o);
      } else if (where < 8 && !pool.empty()) {
        Set(pool[pick(pool.size())], static_cast<int>(pick(kFields)), o);
      }
      pool.push_back(o);
    }
    // Drop some links.
    for (int n = 0; n < 40 && !pool.empty(); ++n) Set(pool[pick(pool.size())], static_cast<int>(pick(kFields)), nullptr);
    if (pick(3) == 0) SetGlobal(static_cast<int>(pick(kGlobalFields)), nullptr);

    bool full = round % 50 == 49;
    if (full) {
      ++fullCollections;
      if (fullCollections % 2 == 0) {
        GC_Collect(3, GC_StepCount(), true);
      } else {
        GC_CollectAll(nullptr);
      }
    } else {
      GC_Step();
    }
    ASSERT_EQ(CheckAndPrune(&pool), 0) << "round " << round;
    if (full) {
      // Only the reachable objects and the global object remain.
      ASSERT_EQ(LiveObjects()->count, static_cast<int32_t>(pool.size()) + 1) << "round " << round;
    }
  }
  EXPECT_EQ(allocated, kRounds * kNewPerRound);
  EXPECT_GT(GC_ThreadDone(), 0);
  // The generations were all visited along the way.
  for (int g = 0; g < GC_GENERATIONS; ++g) EXPECT_GE(GC_Generation(g)->lastStep, 0) << g;
}

}  // namespace
