// The block pool that layers, elements and legacy tile blocks are taken
// from. (The layer system's id maps are the foundation's RobinHoodMap.)
//
// Invariants: free blocks sit on a doubly linked list through the same
// next/previous links that place a block in use on a layer or in a room; a
// block given back is reset by its giver and pushed at the head (last in,
// first out). An empty pool grows by its growth size, which then doubles;
// blocks are freed only by Release at process end.
#pragma once

#include <cstdint>
#include <new>

#include "Platform/MemoryManager.h"

// How a pool releases its free blocks at process end.
enum LayerPoolDeleteMode : int32_t {
  LAYER_POOL_FORGET = 0,
  LAYER_POOL_DELETE = 1,
  LAYER_POOL_FREE = 2,
  LAYER_POOL_CLEAN_UP = 3,
};

// T has `T* next` and `T* prev` (or base-class links that static_cast to T),
// a Reset() giving its kind's reset values and a CleanUp() run before it is
// freed in clean-up mode.
template <typename T, typename Link>
class LayerPool {
 public:
  explicit LayerPool(int32_t initialGrowth = 32) : growth(initialGrowth) {}
  LayerPool(const LayerPool&) = delete;
  LayerPool& operator=(const LayerPool&) = delete;

  // Allocates n new blocks onto the free list without touching the growth size.
  void Fill(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      void* memory = MemoryManager_Alloc(sizeof(T), "Files/Room/Room_Layers.h", __LINE__, false);
      T* block = new (memory) T();
      block->Reset();
      Push(block);
    }
  }

  T* Take() {
    if (freeCount == 0) {
      Fill(growth);
      growth *= 2;
    }
    T* block = head;
    head = static_cast<T*>(block->next);
    if (head != nullptr)
      head->prev = nullptr;
    else
      tail = nullptr;
    block->next = block->prev = nullptr;
    --freeCount;
    return block;
  }

  // Takes back a block its giver has reset.
  void Give(T* block) { Push(block); }

  // Process end: the free blocks go as the delete mode says.
  void Release() {
    while (T* block = head) {
      head = static_cast<T*>(block->next);
      if (deleteMode == LAYER_POOL_CLEAN_UP) {
        block->CleanUp();
        block->~T();
        MemFree(block);
      } else if (deleteMode == LAYER_POOL_FREE) {
        MemFree(block);
      } else if (deleteMode == LAYER_POOL_DELETE) {
        block->~T();
        MemFree(block);
      }
    }
    head = tail = nullptr;
    freeCount = 0;
  }

  T* head = nullptr;
  T* tail = nullptr;
  int32_t freeCount = 0;
  int32_t deleteMode = LAYER_POOL_FORGET;
  int32_t growth;

 private:
  void Push(T* block) {
    block->prev = nullptr;
    block->next = static_cast<Link*>(head);
    if (head != nullptr)
      head->prev = static_cast<Link*>(block);
    else
      tail = block;
    head = block;
    ++freeCount;
  }
};
