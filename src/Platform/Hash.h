// Hash<V>: a chained hash table keyed by a signed 32-bit key that is its own
// hash. The bucket count is a power of two fixed at construction; a key lives in
// bucket (key & mask), in a doubly linked chain with head and tail.
//
// Invariants: a new node is appended at the tail of its bucket, so iteration
// (buckets 0..mask, each head to tail) shows keys of one bucket in insertion
// order; scripts see this order through data-structure maps. Keys are not kept
// unique: Insert never looks, and Find and Delete take the first node with the
// key. count is the number of nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "Platform/MemoryManager.h"

// What Delete and Clear do with the value of a node they remove.
enum HashDisposal : int32_t {
  HASH_DISPOSE_KEEP = 0,     // leave it to the owner
  HASH_DISPOSE_DELETE = 1,   // delete it as an object
  HASH_DISPOSE_FREE = 2,     // MemoryManager_Free
  HASH_DISPOSE_PAIR = 3,     // a record of two script values: release both, free it
};

// Releases the two script values of a key/value record (disposal 3) without
// freeing the record. The value subsystem installs it at start-up; until then
// the record is only freed.
using HashPairRelease = void (*)(void* record);
inline HashPairRelease g_hashPairRelease = nullptr;
inline void Hash_SetPairRelease(HashPairRelease release) { g_hashPairRelease = release; }

template <typename V>
struct HashNode {
  HashNode* prev;
  HashNode* next;
  int32_t key;
  V value;
};

template <typename V>
struct HashBucket {
  HashNode<V>* head;
  HashNode<V>* tail;
};

template <typename V>
class Hash {
  static_assert(std::is_trivially_copyable_v<V>, "Hash values are plain words");

 public:
  using Node = HashNode<V>;
  using Bucket = HashBucket<V>;

  // bucketCount is rounded up to a power of two (at least 1); disposal is what
  // the destructor does with the values still held.
  explicit Hash(int32_t bucketCount, int32_t ownerDisposal = HASH_DISPOSE_KEEP) : disposal(ownerDisposal) {
    int32_t n = 1;
    while (n < bucketCount && n < (1 << 30)) n <<= 1;
    buckets = static_cast<Bucket*>(MemAllocClear(sizeof(Bucket) * size_t(n)));
    mask = buckets != nullptr ? n - 1 : -1;
  }

  ~Hash() {
    Clear(disposal);
    MemFree(buckets);
  }

  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  int32_t BucketCount() const { return mask + 1; }

  // Appends a node at the tail of the key's bucket; null when memory ran out.
  Node* Insert(int32_t key, V value) {
    if (buckets == nullptr) return nullptr;
    Node* node = static_cast<Node*>(MemAllocClear(sizeof(Node)));
    if (node == nullptr) return nullptr;
    node->key = key;
    node->value = value;
    Bucket& b = buckets[key & mask];
    node->prev = b.tail;
    if (b.tail != nullptr)
      b.tail->next = node;
    else
      b.head = node;
    b.tail = node;
    ++count;
    return node;
  }

  Node* Find(int32_t key) const {
    if (buckets == nullptr) return nullptr;
    for (Node* n = buckets[key & mask].head; n != nullptr; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }

  bool Delete(int32_t key, int32_t how) {
    Node* node = Find(key);
    if (node == nullptr) return false;
    Unlink(node);
    Dispose(node->value, how);
    MemFree(node);
    --count;
    return true;
  }

  // Deletes the node that holds this key and this value (not just the first
  // node of the key), keeping the value; false when there is none.
  bool DeleteValue(int32_t key, V value) {
    if (buckets == nullptr) return false;
    for (Node* n = buckets[key & mask].head; n != nullptr; n = n->next) {
      if (n->key == key && n->value == value) {
        Unlink(n);
        MemFree(n);
        --count;
        return true;
      }
    }
    return false;
  }

  // Empties every bucket, last to first; the bucket array stays.
  void Clear(int32_t how) {
    if (buckets == nullptr) return;
    for (int32_t i = mask; i >= 0; --i) {
      Node* n = buckets[i].head;
      buckets[i].head = buckets[i].tail = nullptr;
      while (n != nullptr) {
        Node* next = n->next;
        Dispose(n->value, how);
        MemFree(n);
        --count;
        n = next;
      }
    }
    count = 0;
  }

  // Spreads the nodes over bucketCount buckets (rounded up to a power of two;
  // nothing when that is not more than now), for a table that holds far more
  // keys than it was made for. The keys of one new bucket all come from one
  // old bucket and keep their order there, so each bucket still lists its
  // keys in insertion order; the order across buckets changes.
  void Rehash(int32_t bucketCount) {
    int32_t n = 1;
    while (n < bucketCount && n < (1 << 30)) n <<= 1;
    if (buckets == nullptr || n <= mask + 1) return;
    auto* grown = static_cast<Bucket*>(MemAllocClear(sizeof(Bucket) * size_t(n)));
    if (grown == nullptr) return;  // the table keeps its buckets
    for (int32_t i = 0; i <= mask; ++i) {
      for (Node* node = buckets[i].head; node != nullptr;) {
        Node* next = node->next;
        Bucket& b = grown[node->key & (n - 1)];
        node->prev = b.tail;
        node->next = nullptr;
        if (b.tail != nullptr)
          b.tail->next = node;
        else
          b.head = node;
        b.tail = node;
        node = next;
      }
    }
    MemFree(buckets);
    buckets = grown;
    mask = n - 1;
  }

  // Iteration order: buckets 0..mask, each head to tail.
  Node* First() const { return FirstFrom(0); }
  Node* Next(const Node* node) const {
    if (node->next != nullptr) return node->next;
    return FirstFrom((node->key & mask) + 1);
  }

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = Node*;
    using reference = Node&;

    iterator(const Hash* hash, Node* node) : hash_(hash), node_(node) {}
    Node& operator*() const { return *node_; }
    Node* operator->() const { return node_; }
    iterator& operator++() {
      node_ = hash_->Next(node_);
      return *this;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }
    bool operator!=(const iterator& other) const { return node_ != other.node_; }

   private:
    const Hash* hash_;
    Node* node_;
  };
  iterator begin() const { return iterator(this, First()); }
  iterator end() const { return iterator(this, nullptr); }

  Bucket* buckets = nullptr;
  int32_t mask = -1;
  int32_t count = 0;
  int32_t disposal;

 private:
  Node* FirstFrom(int32_t bucket) const {
    for (int32_t i = bucket; i <= mask; ++i)
      if (buckets[i].head != nullptr) return buckets[i].head;
    return nullptr;
  }

  void Unlink(Node* node) {
    Bucket& b = buckets[node->key & mask];
    if (node->prev != nullptr)
      node->prev->next = node->next;
    else
      b.head = node->next;
    if (node->next != nullptr)
      node->next->prev = node->prev;
    else
      b.tail = node->prev;
  }

  static void Dispose(V value, int32_t how) {
    if constexpr (std::is_pointer_v<V>) {
      if (value == nullptr) return;
      using Pointee = std::remove_cv_t<std::remove_pointer_t<V>>;
      switch (how) {
        case HASH_DISPOSE_DELETE:
          if constexpr (std::is_class_v<Pointee>)
            delete value;
          else
            MemFree(const_cast<Pointee*>(value));
          break;
        case HASH_DISPOSE_FREE:
          MemFree(const_cast<Pointee*>(value));
          break;
        case HASH_DISPOSE_PAIR:
          if (g_hashPairRelease != nullptr) g_hashPairRelease(const_cast<Pointee*>(value));
          MemFree(const_cast<Pointee*>(value));
          break;
        default:
          break;
      }
    }
  }
};
