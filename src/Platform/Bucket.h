// Fixed-size element pools. A pool hands out elements of one size from pages
// that it never gives back to the system, so taking an element is a pop from a
// free list and giving it back is a push.
//
// Page layout: one system allocation of 16 + page size + element size bytes. The
// 16-byte header holds the link to the next older page and, for pools that the
// memory manager enters in its page table, the owning pool. Elements start at
// (page + 16 + element size) rounded down to a multiple of the element size, so
// each element is aligned to its own size; a page holds page size / element
// size - 1 of them, back to back. Everything after the header starts as 0x78.
//
// Free elements keep the link to the next free element in their first word. In
// AddressSanitizer builds every byte of a page that is not a handed-out element
// is poisoned (the header stays readable), so touching a freed element, or the
// slack around the elements, is reported at once, and a second free of the same
// element is caught before it can put a cycle into the free list.
//
// A pool is a plain global (constant-initialised, never destroyed) or a member
// of its owner. Pools are not thread-safe: the memory manager's pools run under
// its mutex (threads take and give back elements in batches), the others
// belong to one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "Platform/MemoryManager.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_ASAN 1
#endif
#endif
#if ZQ_ASAN
#include <sanitizer/asan_interface.h>
#endif

inline void Bucket_Poison(const void* p, size_t n) {
#if ZQ_ASAN
  __asan_poison_memory_region(p, n);
#else
  (void)p, (void)n;
#endif
}

inline void Bucket_Unpoison(const void* p, size_t n) {
#if ZQ_ASAN
  __asan_unpoison_memory_region(p, n);
#else
  (void)p, (void)n;
#endif
}

// True when AddressSanitizer considers the byte unusable; always false without it.
inline bool Bucket_IsPoisoned(const void* p) {
#if ZQ_ASAN
  return __asan_address_is_poisoned(p) != 0;
#else
  (void)p;
  return false;
#endif
}

// Called before a pool outside the page table makes a page.
void Bucket_OnNewPage(uint32_t pageSize, uint32_t elementSize);
// Called when a free list is found corrupt; the process stops right after.
void Bucket_OnCorruptFreeList(uint32_t pageSize, uint32_t elementSize);
bool Bucket_CorruptFreeListSeen();
// Free elements counted by every CheckFreeList so far.
extern std::atomic<int64_t> Bucket_FreeElementsChecked;

// The memory manager's page table (caller holds "MemoryManagerMutex"): enters
// the page [start, end], end being its last byte, whose header already names
// its owning pool. False when the table cannot grow.
bool PageTable_Insert(char* start, char* end);

struct BucketPageHeader {
  char* next;
  class CBucketBase* owner;
};
static_assert(sizeof(BucketPageHeader) == 16);

class CBucketBase {
 public:
  // Forgets every page and the free list; the pages are not released.
  virtual void Clear() = 0;
  // Verifies that every free element lies in one of the pool's pages; stops the
  // process when one does not.
  virtual void CheckFreeList() = 0;
  virtual uint32_t GetElementSize() = 0;
  // Takes a block back; false when it is not an element of this pool.
  virtual bool Free(void* block) = 0;
  // Takes back a block already known to lie in `page`, one of this pool's pages;
  // false when it is not the start of an element there (or, with AddressSanitizer,
  // when the element is already free).
  virtual bool FreeInPage(char* page, void* block) = 0;
  // True when `block` is the start of a handed-out element of `page`, one of
  // this pool's pages (with AddressSanitizer, a free element is not handed out).
  virtual bool IsElement(char* page, const void* block) = 0;

 protected:
  constexpr CBucketBase() = default;
  ~CBucketBase() = default;
};

template <uint32_t ElementSize, uint32_t PageSize, bool InPageTable>
class CBucket final : public CBucketBase {
  static_assert(ElementSize >= 8 && (ElementSize & (ElementSize - 1)) == 0,
                "elements hold a link and are aligned to their own size");
  static_assert(PageSize / ElementSize >= 2, "a page holds at least one element");

 public:
  static constexpr uint32_t kElementsPerPage = PageSize / ElementSize - 1;
  static constexpr size_t kHeaderSize = sizeof(BucketPageHeader);
  static constexpr size_t kPageAllocation = kHeaderSize + PageSize + ElementSize;

  constexpr CBucket() = default;

  // Takes an element, zero-filled over its whole size when `clear` is set.
  // Null only when a new page cannot be had from the system.
  void* Alloc(bool clear) {
    if (free_ == nullptr && !MakePage()) return nullptr;
    char* element = free_;
    Bucket_Unpoison(element, ElementSize);
    memcpy(&free_, element, sizeof(char*));
    --freeCount_;
    ++used_;
    if (clear) memset(element, 0, ElementSize);
    return element;
  }

  // Moves up to n elements off the free list into out[], in the order Alloc
  // would hand them out, making a page first when the list is empty. The
  // elements stay poisoned and count as used. Returns how many were moved; 0
  // only when no page could be had.
  int32_t TakeBatch(char** out, int32_t n) {
    if (free_ == nullptr && !MakePage()) return 0;
    int32_t taken = 0;
    while (taken < n && free_ != nullptr) {
      char* element = free_;
      free_ = PeekLink(element);
      out[taken++] = element;
    }
    freeCount_ -= taken;
    used_ += taken;
    return taken;
  }

  // Puts n elements of this pool (poisoned, not on the list) back on the free
  // list; the last one given is the next handed out.
  void GiveBatch(char* const* in, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      char* element = in[i];
      Bucket_Unpoison(element, sizeof free_);
      memcpy(element, &free_, sizeof free_);
      Bucket_Poison(element, sizeof free_);
      free_ = element;
    }
    freeCount_ += n;
    used_ -= n;
  }

  bool Free(void* block) override {
    char* b = static_cast<char*>(block);
    for (char* page = pages_; page != nullptr; page = Header(page)->next) {
      if (b >= page + kHeaderSize && b < page + kHeaderSize + PageSize) return FreeInPage(page, block);
    }
    return false;
  }

  bool FreeInPage(char* page, void* block) override {
    if (!IsElement(page, block)) return false;
    char* b = static_cast<char*>(block);
    memcpy(b, &free_, sizeof(char*));
    Bucket_Poison(b, ElementSize);
    free_ = b;
    ++freeCount_;
    --used_;
    return true;
  }

  bool IsElement(char* page, const void* block) override {
    const char* b = static_cast<const char*>(block);
    const char* first = FirstElement(page);
    if (b < first) return false;
    size_t offset = static_cast<size_t>(b - first);
    if (offset % ElementSize != 0 || offset / ElementSize >= kElementsPerPage) return false;
    return !Bucket_IsPoisoned(b);  // a poisoned element is on the free list
  }

  void Clear() override {
    pages_ = nullptr;
    free_ = nullptr;
    used_ = 0;
    freeCount_ = 0;  // the free list is empty, so is its count
  }

  void CheckFreeList() override {
    if (free_ != nullptr && pages_ == nullptr) Corrupt();
    int64_t walked = 0;
    for (char* element = free_; element != nullptr; element = PeekLink(element)) {
      // A list longer than its count has a cycle in it (a block freed twice).
      if (++walked > freeCount_ || !InSomePage(element)) Corrupt();
      Bucket_FreeElementsChecked.fetch_add(1, std::memory_order_relaxed);
    }
  }

  uint32_t GetElementSize() override { return ElementSize; }

  int32_t UsedCount() const { return used_; }
  int32_t FreeCount() const { return freeCount_; }
  char* NewestPage() const { return pages_; }

  // Gives every page back to the system. Only for a pool whose elements are all
  // dead; pools in the page table keep their pages for the life of the process.
  void ReleasePages()
    requires(!InPageTable)
  {
    while (pages_ != nullptr) {
      char* next = Header(pages_)->next;
      Bucket_Unpoison(pages_, kPageAllocation);
      ::operator delete(pages_);
      pages_ = next;
    }
    Clear();
  }

  static char* FirstElement(char* page) {
    auto at = reinterpret_cast<uintptr_t>(page) + kHeaderSize + ElementSize;
    return reinterpret_cast<char*>(at & ~static_cast<uintptr_t>(ElementSize - 1));
  }

 private:
  static BucketPageHeader* Header(char* page) { return reinterpret_cast<BucketPageHeader*>(page); }

  static char* PeekLink(char* element) {
    char* next;
    Bucket_Unpoison(element, sizeof next);
    memcpy(&next, element, sizeof next);
    Bucket_Poison(element, sizeof next);
    return next;
  }

  bool InSomePage(char* element) const {
    for (char* page = pages_; page != nullptr; page = Header(page)->next) {
      if (element >= page + kHeaderSize && element < page + kHeaderSize + PageSize) return true;
    }
    return false;
  }

  [[noreturn]] static void Corrupt() {
    Bucket_OnCorruptFreeList(PageSize, ElementSize);
    MemoryManager_Fatal("Corrupt free list in a pool\n");
  }

  bool MakePage() {
    if constexpr (!InPageTable) Bucket_OnNewPage(PageSize, ElementSize);
    char* page = static_cast<char*>(::operator new(kPageAllocation, std::nothrow));
    if (page == nullptr) return false;
    Header(page)->next = pages_;
    Header(page)->owner = InPageTable ? this : nullptr;
    if constexpr (InPageTable) {
      // The table reads the owner from the header.
      if (!PageTable_Insert(page, page + kPageAllocation - 1)) {
        ::operator delete(page);
        return false;
      }
    }
    pages_ = page;
    memset(page + kHeaderSize, 0x78, kPageAllocation - kHeaderSize);
    Bucket_Poison(page + kHeaderSize, kPageAllocation - kHeaderSize);

    // Cut the page: each element links to the one before it, so the list runs
    // from the page's last element down to its first, then on to the old list.
    char* first = FirstElement(page);
    char* head = free_;
    for (uint32_t i = 0; i < kElementsPerPage; ++i) {
      char* element = first + static_cast<size_t>(i) * ElementSize;
      Bucket_Unpoison(element, sizeof head);
      memcpy(element, &head, sizeof head);
      Bucket_Poison(element, sizeof head);
      head = element;
    }
    free_ = head;
    freeCount_ += static_cast<int32_t>(kElementsPerPage);
    return true;
  }

  char* pages_ = nullptr;
  char* free_ = nullptr;
  int32_t used_ = 0;
  int32_t freeCount_ = 0;
};
