/*
 * Tests the Hash table: which bucket a key lands in, the order of nodes inside a bucket, and who
 * destroys a value when its node goes. Integer keys are reduced with a power-of-two mask, so the
 * expected orders below follow from key & mask, then insertion order. The ownership tests count
 * destructor runs, manager blocks and release calls, and they close the table's scope before the
 * last check because the destructor disposes of the remaining values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

// Flattens the range-for walk into a list of keys, so one comparison checks both bucket order and
// chain order.
std::vector<int32_t> KeysInOrder(const Hash<intptr_t>& hash) {
  std::vector<int32_t> keys;
  for (auto& node : hash) keys.push_back(node.key);
  return keys;
}

// Reports its destruction through a counter it does not own; the counter must outlive every object
// pointing to it.
struct Counted {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() { ++*deaths; }
  int* deaths;
};

}  // namespace

TEST(Hash, KeysOfOneBucketKeepInsertionOrder) {
  Hash<intptr_t> hash(256);
  EXPECT_EQ(255, hash.mask);
  // With mask 255 all three keys fall into bucket 1, for example 513 & 255 = 1.
  for (int32_t key : {1, 257, 513}) hash.Insert(key, key * 10);
  EXPECT_EQ(3, hash.count);
  EXPECT_EQ(1, hash.buckets[1].head->key);
  EXPECT_EQ(513, hash.buckets[1].tail->key);
  EXPECT_EQ((std::vector<int32_t>{1, 257, 513}), KeysInOrder(hash));

  // Removing the middle node must join its neighbours in both directions, which the link checks
  // below confirm.
  EXPECT_TRUE(hash.Delete(257, HASH_DISPOSE_KEEP));
  EXPECT_EQ(2, hash.count);
  HashNode<intptr_t>* first = hash.buckets[1].head;
  HashNode<intptr_t>* last = hash.buckets[1].tail;
  EXPECT_EQ(1, first->key);
  EXPECT_EQ(513, last->key);
  EXPECT_EQ(last, first->next);
  EXPECT_EQ(first, last->prev);
  EXPECT_EQ(nullptr, first->prev);
  EXPECT_EQ(nullptr, last->next);
  EXPECT_FALSE(hash.Delete(257, HASH_DISPOSE_KEEP));
}

TEST(Hash, IteratesBucketsInOrderEachHeadToTail) {
  struct Case {
    int32_t buckets;
    std::vector<int32_t> inserted;
    std::vector<int32_t> iterated;
  };
  const Case cases[] = {
      {4, {5, 2, 9, 1, 6}, {5, 9, 1, 2, 6}},
      {4, {-1, 3, 0, -4}, {0, -4, -1, 3}},  // negative keys mask like any other
      {16, {31, 15, 16, 0}, {16, 0, 31, 15}},
      {5, {7, 3, 8}, {8, 3, 7}},  // 5 buckets round up to 8
  };
  // In the first case mask 3 sends 5, 9 and 1 to bucket 1, and 2 and 6 to bucket 2. In the second,
  // -1 & 3 = 3 and -4 & 3 = 0.
  for (const Case& c : cases) {
    Hash<intptr_t> hash(c.buckets);
    for (int32_t key : c.inserted) hash.Insert(key, 0);
    EXPECT_EQ(c.iterated, KeysInOrder(hash));
    std::vector<int32_t> walked;
    for (auto* n = hash.First(); n != nullptr; n = hash.Next(n)) walked.push_back(n->key);
    EXPECT_EQ(c.iterated, walked);
  }
}

TEST(Hash, DuplicateKeysFindAndDeleteTheFirst) {
  Hash<intptr_t> hash(16);
  hash.Insert(7, 100);
  hash.Insert(7, 200);
  EXPECT_EQ(2, hash.count);
  EXPECT_EQ(100, hash.Find(7)->value);
  EXPECT_TRUE(hash.Delete(7, HASH_DISPOSE_KEEP));
  EXPECT_EQ(200, hash.Find(7)->value);
  EXPECT_EQ(nullptr, hash.Find(8));
}

TEST(Hash, DisposalKinds) {
  int deaths = 0;
  {
    Hash<Counted*> objects(8, HASH_DISPOSE_DELETE);
    objects.Insert(1, new Counted(&deaths));
    objects.Insert(2, new Counted(&deaths));
    objects.Insert(3, new Counted(&deaths));
    // The value is fetched first because KEEP removes the node but leaves the object to the
    // caller, who then deletes it.
    Counted* kept = objects.Find(1)->value;
    EXPECT_TRUE(objects.Delete(1, HASH_DISPOSE_KEEP));
    EXPECT_EQ(0, deaths);
    delete kept;
    EXPECT_TRUE(objects.Delete(2, HASH_DISPOSE_DELETE));
    EXPECT_EQ(2, deaths);
  }  // the owner's kind applies to what is left
  EXPECT_EQ(3, deaths);

  // Freed blocks: big blocks show in the manager's block count.
  const int32_t blocks = MemoryManager_BlockCount();
  {
    Hash<void*> blocksHash(8);
    blocksHash.Insert(1, MemAlloc(4000));
    blocksHash.Insert(2, MemAlloc(4000));
    EXPECT_TRUE(blocksHash.Delete(1, HASH_DISPOSE_FREE));
    blocksHash.Clear(HASH_DISPOSE_FREE);
    EXPECT_EQ(0, blocksHash.count);
    EXPECT_EQ(nullptr, blocksHash.First());
  }
  EXPECT_EQ(blocks, MemoryManager_BlockCount());

  // Key/value records: the installed release sees each record before it is freed.
  static std::vector<void*> released;
  // Static, so the lambda can reach it without a capture; cleared because its contents would
  // survive a repeated run in the same process.
  released.clear();
  Hash_SetPairRelease([](void* record) { released.push_back(record); });
  {
    Hash<void*> pairs(8, HASH_DISPOSE_PAIR);
    void* a = MemAllocClear(32);
    void* b = MemAllocClear(32);
    // Keys 4 and 12 share bucket 4 (12 & 7 = 4). Deleting 12 releases b at once, while a is
    // released when the table is destroyed.
    pairs.Insert(4, a);
    pairs.Insert(12, b);
    EXPECT_TRUE(pairs.Delete(12, HASH_DISPOSE_PAIR));
    EXPECT_EQ(std::vector<void*>{b}, released);
  }
  EXPECT_EQ(2u, released.size());
  // The release is not tied to one table, so it is uninstalled only after the table is gone.
  Hash_SetPairRelease(nullptr);
}

TEST(Hash, ClearKeepsTheBucketsForReuse) {
  Hash<intptr_t> hash(32);
  for (int32_t i = 0; i < 100; ++i) hash.Insert(i, i);
  Hash<intptr_t>::Bucket* buckets = hash.buckets;
  hash.Clear(HASH_DISPOSE_KEEP);
  EXPECT_EQ(0, hash.count);
  EXPECT_EQ(buckets, hash.buckets);
  // The mask is the bucket count minus one, so the bound is inclusive.
  for (int32_t i = 0; i <= hash.mask; ++i) EXPECT_EQ(nullptr, hash.buckets[i].head);
  hash.Insert(40, 4);
  EXPECT_EQ(4, hash.Find(40)->value);
}

// Growing keeps every key findable with its value, each bucket in insertion
// order (duplicates too), and the chains' links whole for deletes.
TEST(Hash, RehashKeepsKeysValuesAndTheOrderWithinABucket) {
  Hash<intptr_t> hash(4);
  const std::vector<int32_t> keys = {5, 1, 9, 13, -3, 1, 21, 0, 4, 8, -7};
  // Each value is the insertion index, which tells the two nodes with key 1 apart: 1 and 5.
  for (size_t i = 0; i < keys.size(); ++i) hash.Insert(keys[i], intptr_t(i));
  hash.Rehash(3);  // not more buckets: nothing changes
  EXPECT_EQ(3, hash.mask);
  hash.Rehash(16);
  EXPECT_EQ(15, hash.mask);
  EXPECT_EQ(int32_t(keys.size()), hash.count);
  // Keys that shared bucket 1 under mask 3 now split: 5 and 21 go to bucket 5, 9 and -7 to 9, 13
  // and -3 to 13.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 1, 4, 5, 21, 8, 9, -7, 13, -3}), KeysInOrder(hash));
  EXPECT_EQ(1, hash.Find(1)->value) << "the first of the duplicates";
  EXPECT_EQ(6, hash.Find(21)->value);
  EXPECT_TRUE(hash.Delete(1, HASH_DISPOSE_KEEP));
  EXPECT_EQ(5, hash.Find(1)->value);
  EXPECT_TRUE(hash.Delete(21, HASH_DISPOSE_KEEP));
  // This empties bucket 5, so the next insert must start a new chain there.
  EXPECT_TRUE(hash.Delete(5, HASH_DISPOSE_KEEP));
  hash.Insert(37, 99);  // bucket 5 again, at its tail
  EXPECT_EQ((std::vector<int32_t>{0, 1, 4, 37, 8, 9, -7, 13, -3}), KeysInOrder(hash));
  hash.Clear(HASH_DISPOSE_KEEP);
  EXPECT_EQ(0, hash.count);
}
