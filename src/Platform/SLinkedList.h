// SLinkedList<T>: a doubly linked list of items (pointers) that the list does
// not own. Add links a new node after the tail, so iteration from head to tail
// is insertion order; Remove unlinks the first node holding an item. Nodes come
// from the memory manager; count is the number of nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "Platform/MemoryManager.h"

template <typename T>
struct SLinkedListNode {
  SLinkedListNode* next;
  SLinkedListNode* prev;
  T item;
};

template <typename T>
class SLinkedList {
  static_assert(std::is_trivially_copyable_v<T>, "items are plain words");

 public:
  using Node = SLinkedListNode<T>;

  SLinkedList() = default;
  ~SLinkedList() { Clear(); }

  SLinkedList(const SLinkedList&) = delete;
  SLinkedList& operator=(const SLinkedList&) = delete;

  // The new node, or null when memory ran out (the list is unchanged).
  Node* Add(T item) {
    Node* node = static_cast<Node*>(MemAllocClear(sizeof(Node)));
    if (node == nullptr) return nullptr;
    ++count;
    node->item = item;
    node->prev = tail;
    if (tail != nullptr)
      tail->next = node;
    else
      head = node;
    tail = node;
    return node;
  }

  // Unlinks and frees the first node whose item is the given one; nothing
  // happens when the item is absent.
  void Remove(T item) {
    for (Node* n = head; n != nullptr; n = n->next) {
      if (n->item == item) {
        RemoveNode(n);
        return;
      }
    }
  }

  // Unlinks and frees a node of this list.
  void RemoveNode(Node* node) {
    if (node->prev != nullptr)
      node->prev->next = node->next;
    else
      head = node->next;
    if (node->next != nullptr)
      node->next->prev = node->prev;
    else
      tail = node->prev;
    MemFree(node);
    --count;
  }

  Node* Find(T item) const {
    for (Node* n = head; n != nullptr; n = n->next)
      if (n->item == item) return n;
    return nullptr;
  }

  // Frees every node; the items are the owner's.
  void Clear() {
    Node* n = head;
    while (n != nullptr) {
      Node* next = n->next;
      MemFree(n);
      n = next;
    }
    head = tail = nullptr;
    count = 0;
  }

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    explicit iterator(Node* node) : node_(node) {}
    T& operator*() const { return node_->item; }
    iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }
    bool operator!=(const iterator& other) const { return node_ != other.node_; }

   private:
    Node* node_;
  };
  iterator begin() const { return iterator(head); }
  iterator end() const { return iterator(nullptr); }

  Node* head = nullptr;
  Node* tail = nullptr;
  int32_t count = 0;
};
