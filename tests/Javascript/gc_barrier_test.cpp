// The write barrier, the owner stack and the remembered sets.
#include "Javascript/GC_Barrier.h"

#include <algorithm>

#include "ValueTestSupport.h"

using namespace valuetest;

namespace {

// Checks which remembered sets a store enters, by giving two objects chosen generations, storing
// one into the other and reading the sets back. Stores go through the barrier directly, through
// generic copies that take their owner from the owner stack, and through the AddProperty calls.
// Two further tests exercise the pointer set with made-up addresses, and the last checks what
// allocation notes in generation zero. The sets and the owner stack are global, so the fixture
// empties the sets before and after each test.
class GCBarrierTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    GC_SetScriptObjectMode(true);
    for (int g = 0; g < GC_GENERATIONS; ++g) GC_Generation(g)->Reset();
    owner_ = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
    stored_ = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  }
  void TearDown() override {
    while (GCOwner_Depth() > 0) GCOwner_Pop();
    // The sets hold plain pointers, so they are emptied before the two objects are freed.
    for (int g = 0; g < GC_GENERATIONS; ++g) GC_Generation(g)->Reset();
    ZQObjectBase::Free(owner_, false);
    ZQObjectBase::Free(stored_, false);
    GC_SetScriptObjectMode(false);
    ValueTest::TearDown();
  }
  // One answer per generation, youngest first, so a whole row can be compared at once.
  static std::vector<bool> Remembered(ZQObjectBase* o) {
    std::vector<bool> in;
    for (int g = 0; g < GC_GENERATIONS; ++g) in.push_back(GC_RememberedFind(GC_Generation(g), o));
    return in;
  }
  ZQObjectBase* owner_ = nullptr;
  ZQObjectBase* stored_ = nullptr;
};

// A younger stored object enters the set of its own generation, and the owner enters the sets of
// the generations strictly between the two. For owner 3 and stored 0 that is set 0 for the stored
// object and sets 1 and 2 for the owner; for owner 1 and stored 0 nothing lies between. Equal or
// older stored objects leave no entry.
TEST_F(GCBarrierTest, OldOwnerYoungStored) {
  struct Case {
    int ownerGen, storedGen;
    std::vector<bool> stored, owner;
  } cases[] = {
      {3, 0, {true, false, false, false}, {false, true, true, false}},
      {1, 0, {true, false, false, false}, {false, false, false, false}},
      {2, 1, {false, true, false, false}, {false, false, false, false}},
      {0, 0, {false, false, false, false}, {false, false, false, false}},
      {0, 3, {false, false, false, false}, {false, false, false, false}},  // older into younger
  };
  for (const Case& c : cases) {
    // Without this, entries of the previous row would show up in the next.
    for (int g = 0; g < GC_GENERATIONS; ++g) GC_Generation(g)->Reset();
    owner_->generation = c.ownerGen;
    stored_->generation = c.storedGen;
    GC_WriteBarrier(owner_, stored_);
    EXPECT_EQ(Remembered(stored_), c.stored) << c.ownerGen << "<-" << c.storedGen;
    EXPECT_EQ(Remembered(owner_), c.owner) << c.ownerGen << "<-" << c.storedGen;
  }
}

TEST_F(GCBarrierTest, NothingOutsideScriptObjectModeOrWithNull) {
  owner_->generation = 3;
  GC_WriteBarrier(nullptr, stored_);
  GC_WriteBarrier(owner_, nullptr);
  GC_SetScriptObjectMode(false);
  GC_WriteBarrier(owner_, stored_);
  // Pushed while the mode is off, so the top of the stack still reads null.
  GCOwner_Push(owner_);
  EXPECT_EQ(GCOwner_Top(), nullptr);
  GC_SetScriptObjectMode(true);
  EXPECT_EQ(Remembered(stored_), std::vector<bool>(4, false));
}

TEST_F(GCBarrierTest, OwnerStackFeedsGenericCopies) {
  EXPECT_EQ(GCOwner_Top(), nullptr);
  GCOwner_Pop();  // on an empty stack: stays empty
  EXPECT_EQ(GCOwner_Depth(), 0);

  owner_->generation = 2;
  RValue src;
  src.pObj = stored_;
  src.flags = 0;
  src.kind = VALUE_OBJECT;
  RValue dst;
  RValue_Copy(&dst, &src);  // no owner on the stack: nothing recorded
  EXPECT_EQ(Remembered(stored_), std::vector<bool>(4, false));
  {
    // Pops the owner when the block ends, which the check after it confirms.
    GCOwnerScope scope(owner_);
    EXPECT_EQ(GCOwner_Top(), owner_);
    RValue_Copy(&dst, &src);
  }
  EXPECT_EQ(GCOwner_Top(), nullptr);
  EXPECT_EQ(Remembered(stored_), (std::vector<bool>{true, false, false, false}));
  // Owner 2 and stored 0 leave generation 1 between them, hence the single entry.
  EXPECT_EQ(Remembered(owner_), (std::vector<bool>{false, true, false, false}));

  // The AddProperty family uses the object itself as owner.
  for (int g = 0; g < GC_GENERATIONS; ++g) GC_Generation(g)->Reset();
  ZQObjectBase::AddPropertyObject(owner_, "child", stored_, 7);
  EXPECT_TRUE(GC_RememberedFind(GC_Generation(0), stored_));
  // Takes the entry out so that the next store has to put it back.
  GC_RememberedRemove(GC_Generation(0), stored_);
  EXPECT_FALSE(GC_RememberedFind(GC_Generation(0), stored_));
  ZQObjectBase::AddPropertyValue(owner_, "again", &src, 7);
  EXPECT_TRUE(GC_RememberedFind(GC_Generation(0), stored_));
}

TEST_F(GCBarrierTest, PointerSetGrowsAndRemovesWithoutLosingKeys) {
  PointerSet* set = PointerSet_New(16);
  std::vector<ZQObjectBase*> keys;
  // The addresses serve as keys and are not dereferenced.
  for (int i = 0; i < 300; ++i) keys.push_back(reinterpret_cast<ZQObjectBase*>(static_cast<uintptr_t>(0x10000 + i * 64)));
  for (ZQObjectBase* k : keys) EXPECT_TRUE(PointerSet_Insert(set, k));
  EXPECT_FALSE(PointerSet_Insert(set, keys[7]));
  // 300 keys do not fit in 256 entries, so the next power of two is the least possible.
  EXPECT_GE(set->capacity, 512);
  for (size_t i = 0; i < keys.size(); i += 3) EXPECT_TRUE(PointerSet_Remove(set, keys[i]));
  // Indices 0, 3, ... 297 were removed, 100 in all. The other 200 must still be found, even where
  // a removed key lay on their search path.
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(PointerSet_Contains(set, keys[i]), i % 3 != 0) << i;
  EXPECT_EQ(set->count, 200);
  PointerSet_Delete(set);
}

// Objects side by side in memory, as a run of new structs lies, spread over
// the set: no key is found far from its home (the address over 256 put about
// two objects on each home and made one cluster of the whole run).
TEST_F(GCBarrierTest, NeighbouringObjectsDoNotClusterInAPointerSet) {
  PointerSet* set = PointerSet_New(16);
  const int kCount = 20000;
  for (int i = 0; i < kCount; ++i)
    PointerSet_Insert(set, reinterpret_cast<ZQObjectBase*>(static_cast<uintptr_t>(0x7f0000000000ull + i * 160ull)));
  int longest = 0;
  for (int32_t slot = 0; slot < set->capacity; ++slot) {
    const PointerSetEntry& e = set->entries[slot];
    // Steps from a key's home slot to where it lies, with the mask handling wrap-around: at
    // capacity 16, home 14 and slot 1 give -13 & 15 = 3. Entries with hash 0 are skipped as empty.
    if (e.hash != 0) longest = std::max(longest, (slot - (e.hash & set->mask)) & set->mask);
  }
  EXPECT_EQ(kCount, set->count);
  EXPECT_LT(longest, 64) << "the longest walk from a key's home";
  PointerSet_Delete(set);
}

TEST_F(GCBarrierTest, AllocNotesTheIndexRangeOfGenerationZero) {
  GCGeneration* g0 = GC_Generation(0);
  // Clears the noted range first, so that the bounds checked below come from this allocation.
  g0->Reset();
  ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  EXPECT_LE(g0->lowestIndex, o->liveIndex);
  EXPECT_GE(g0->highestIndex, o->liveIndex);
  EXPECT_EQ(o->creationStamp, g_GCPassCounter);
  ZQObjectBase::Free(o, false);
}

}  // namespace
