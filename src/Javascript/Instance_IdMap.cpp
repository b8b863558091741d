// The instance id map: instance id -> CInstance, holding every live instance
// of the current room.
//
// Two structures over the same nodes:
// - the walk order: 512 buckets chosen by (id & 511), each a doubly linked
//   chain with a new node appended at its tail. Walks go bucket 0..511, each
//   head to tail, so they show ids of one bucket in the order they were added;
//   room start places instances on layers in this order.
// - the index, which lookups and removals go through, so they cost the same
//   at 100,000 instances as at 10 instead of a chain walk: pages of 64
//   consecutive ids, each entry the first node of its id, found through a
//   directory keyed by (id >> 6). Ids are handed out one after another, so a
//   room's instances share a few pages and walking them in id order reads
//   memory in order. The directory is open-addressed (linear probing, at most
//   half full, no tombstones: an erase shifts the run after it back); it grows
//   by doubling and never shrinks, as the next room fills it again. A page is
//   freed when its last id goes.
// An id is not unique: two instances share one for a while when a room is
// copied from a room that holds live instances. The nodes of one id form a
// list (nextSame) in the order they were added, which is also their order
// within the bucket; a lookup answers the first of them.
#include <bit>
#include <cstdint>

#include "Javascript/Instance.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr int32_t kBuckets = 512;
constexpr int32_t kPageShift = 6;
constexpr int32_t kPageIds = 1 << kPageShift;
constexpr uint32_t kMinSlots = 16;

struct IdNode {
  IdNode* prev;
  IdNode* next;
  IdNode* nextSame;
  CInstance* instance;
  int32_t id;
};

struct IdBucket {
  IdNode* head;
  IdNode* tail;
};

// A directory slot: the page of ids (key << 6) .. (key << 6) + 63.
struct PageSlot {
  int32_t key;
  int32_t used;     // entries of the page that hold a node
  IdNode** entries;  // kPageIds of them; null: the slot is empty
};

struct IdMapState {
  IdBucket buckets[kBuckets] = {};
  PageSlot* slots = nullptr;
  uint32_t slotMask = 0;  // slot count - 1; 0 with no directory
  uint32_t slotShift = 64;
  uint32_t usedSlots = 0;
  int32_t count = 0;
};

IdMapState& Map() {
  static IdMapState* map = new IdMapState();
  return *map;
}

int32_t PageKey(int32_t id) { return id >> kPageShift; }
int32_t PageIndex(int32_t id) { return id & (kPageIds - 1); }

// The top bits of a multiplication by 2^64 over the golden ratio spread page
// keys evenly over the directory. shift is 64 - log2(slot count).
uint32_t Home(int32_t key, uint32_t shift) {
  return static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(key)} * 0x9E3779B97F4A7C15ull >> shift);
}

PageSlot* FindSlot(const IdMapState& m, int32_t key) {
  if (m.slots == nullptr) return nullptr;
  for (uint32_t at = Home(key, m.slotShift);; at = (at + 1) & m.slotMask) {
    PageSlot& slot = m.slots[at];
    if (slot.entries == nullptr) return nullptr;
    if (slot.key == key) return &slot;
  }
}

// Puts a page that is not in the directory into it; the directory has room.
PageSlot* Place(PageSlot* slots, uint32_t mask, uint32_t shift, const PageSlot& page) {
  uint32_t at = Home(page.key, shift);
  while (slots[at].entries != nullptr) at = (at + 1) & mask;
  slots[at] = page;
  return &slots[at];
}

// Rebuilds the directory with slotCount slots; false (the old one kept) when
// memory ran out.
bool Resize(IdMapState& m, uint32_t slotCount) {
  auto* slots = static_cast<PageSlot*>(MemAllocClear(sizeof(PageSlot) * slotCount));
  if (slots == nullptr) return false;
  const uint32_t shift = 64 - static_cast<uint32_t>(std::countr_zero(slotCount));
  for (uint32_t i = 0; m.slots != nullptr && i <= m.slotMask; ++i)
    if (m.slots[i].entries != nullptr) Place(slots, slotCount - 1, shift, m.slots[i]);
  MemFree(m.slots);
  m.slots = slots;
  m.slotMask = slotCount - 1;
  m.slotShift = shift;
  return true;
}

// Frees a slot's page, empties the slot and moves back the entries after it
// that the gap would hide from their home.
void ErasePage(IdMapState& m, PageSlot* slot) {
  MemFree(slot->entries);
  uint32_t gap = static_cast<uint32_t>(slot - m.slots);
  for (uint32_t at = (gap + 1) & m.slotMask;; at = (at + 1) & m.slotMask) {
    PageSlot& next = m.slots[at];
    if (next.entries == nullptr) break;
    // An entry may fill the gap unless its home lies cyclically in (gap, at].
    uint32_t home = Home(next.key, m.slotShift);
    if (((at - home) & m.slotMask) < ((at - gap) & m.slotMask)) continue;
    m.slots[gap] = next;
    gap = at;
  }
  m.slots[gap] = PageSlot{0, 0, nullptr};
  --m.usedSlots;
}

// The page slot of an id, made (with an empty page) when there is none; null
// when memory ran out.
PageSlot* MakeSlot(IdMapState& m, int32_t key) {
  if (PageSlot* slot = FindSlot(m, key)) return slot;
  if ((m.usedSlots + 1) * 2 > m.slotMask + 1 &&
      !Resize(m, m.slots == nullptr ? kMinSlots : (m.slotMask + 1) * 2) &&
      (m.slots == nullptr || m.usedSlots == m.slotMask))
    return nullptr;  // no memory for a bigger directory, and no free slot left
  auto* entries = static_cast<IdNode**>(MemAllocClear(sizeof(IdNode*) * kPageIds));
  if (entries == nullptr) return nullptr;
  ++m.usedSlots;
  return Place(m.slots, m.slotMask, m.slotShift, PageSlot{key, 0, entries});
}

void UnlinkFromBucket(IdMapState& m, IdNode* node) {
  IdBucket& b = m.buckets[node->id & (kBuckets - 1)];
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    b.head = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    b.tail = node->prev;
}

// Takes a node out of both structures and frees it; before is the node of the
// same id ahead of it (null for the first).
void RemoveNode(IdMapState& m, PageSlot* slot, IdNode* before, IdNode* node) {
  UnlinkFromBucket(m, node);
  if (before != nullptr) {
    before->nextSame = node->nextSame;
  } else {
    IdNode*& entry = slot->entries[PageIndex(node->id)];
    entry = node->nextSame;
    if (entry == nullptr && --slot->used == 0) ErasePage(m, slot);
  }
  MemFree(node);
  --m.count;
}

}  // namespace

CInstance* InstanceIdMap_Find(int32_t id) {
  const PageSlot* slot = FindSlot(Map(), PageKey(id));
  const IdNode* first = slot != nullptr ? slot->entries[PageIndex(id)] : nullptr;
  return first != nullptr ? first->instance : nullptr;
}

void InstanceIdMap_Add(CInstance* instance) {
  IdMapState& m = Map();
  const int32_t id = instance->i_id;
  PageSlot* slot = MakeSlot(m, PageKey(id));
  if (slot == nullptr) return;
  auto* node = static_cast<IdNode*>(MemAllocClear(sizeof(IdNode)));
  if (node == nullptr) {
    if (slot->used == 0) ErasePage(m, slot);
    return;
  }
  node->instance = instance;
  node->id = id;
  IdBucket& b = m.buckets[id & (kBuckets - 1)];
  node->prev = b.tail;
  if (b.tail != nullptr)
    b.tail->next = node;
  else
    b.head = node;
  b.tail = node;
  IdNode*& entry = slot->entries[PageIndex(id)];
  if (entry == nullptr) {
    entry = node;
    ++slot->used;
  } else {
    IdNode* last = entry;
    while (last->nextSame != nullptr) last = last->nextSame;
    last->nextSame = node;
  }
  ++m.count;
}

void InstanceIdMap_Remove(int32_t id, const CInstance* instance) {
  // Two instances can share an id for a while (a room copied from a room
  // that holds live instances): remove this instance's own entry.
  IdMapState& m = Map();
  PageSlot* slot = FindSlot(m, PageKey(id));
  if (slot == nullptr) return;
  IdNode* before = nullptr;
  for (IdNode* node = slot->entries[PageIndex(id)]; node != nullptr; before = node, node = node->nextSame) {
    if (node->instance == instance) {
      RemoveNode(m, slot, before, node);
      return;
    }
  }
}

void CInstance::ChangeId(int32_t id) {
  if (id == i_id) return;
  // Only the entry that lookups of the old id answer moves with it.
  IdMapState& m = Map();
  PageSlot* slot = FindSlot(m, PageKey(i_id));
  IdNode* first = slot != nullptr ? slot->entries[PageIndex(i_id)] : nullptr;
  const bool mapped = first != nullptr && first->instance == this;
  if (mapped) RemoveNode(m, slot, nullptr, first);
  i_id = id;
  if (mapped) InstanceIdMap_Add(this);
}

int32_t InstanceIdMap_Count() { return Map().count; }

void InstanceIdMap_ForEach(InstanceVisitor visit, void* context) {
  const IdMapState& m = Map();
  for (const IdBucket& b : m.buckets)
    for (const IdNode* node = b.head; node != nullptr; node = node->next)
      if (node->instance != nullptr && !visit(node->instance, context)) return;
}

void InstanceIdMap_DeleteAll() {
  IdMapState& m = Map();
  for (IdBucket& b : m.buckets) {
    while (IdNode* node = b.head) {
      CInstance* instance = node->instance;
      // The first node of its bucket is the first of its id.
      RemoveNode(m, FindSlot(m, PageKey(node->id)), nullptr, node);
      Instance_Release(instance);
    }
  }
}
