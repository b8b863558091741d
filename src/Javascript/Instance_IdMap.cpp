// The instance id map: instance id -> CInstance, holding every live instance
// of the current room.
//
// Two structures over the same nodes:
// - the walk order: 512 buckets chosen by (id & 511), each a doubly linked
//   chain with a new node appended at its tail. Walks go bucket 0..511, each
//   head to tail, so they show ids of one bucket in the order they were added;
//   room start places instances on layers in this order.
// - the index: an open-addressed table (linear probing, at most half full, no
//   tombstones: an erase shifts the run after it back) from an id to the first
//   node of that id in walk order. Lookups and removals go through it, so they
//   cost the same at 100,000 instances as at 10 instead of a chain walk.
//   It grows by doubling and never shrinks: the next room fills it again, and
//   rebuilding it on every room end and start costs more than its slots.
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
constexpr uint32_t kMinSlots = 64;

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

struct IdSlot {
  int32_t id;
  IdNode* first;  // null: the slot is empty
};

struct IdMapState {
  IdBucket buckets[kBuckets] = {};
  IdSlot* slots = nullptr;
  uint32_t slotMask = 0;  // slot count - 1; 0 with no table
  uint32_t slotShift = 64;
  uint32_t usedSlots = 0;
  int32_t count = 0;
};

IdMapState& Map() {
  static IdMapState* map = new IdMapState();
  return *map;
}

// Ids are mostly consecutive: the top bits of a multiplication by 2^64 over
// the golden ratio spread them evenly over the table (and ids a fixed stride
// apart too), so that runs stay short. shift is 64 - log2(slot count).
uint32_t Home(int32_t id, uint32_t shift) {
  return static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(id)} * 0x9E3779B97F4A7C15ull >> shift);
}

IdSlot* FindSlot(const IdMapState& m, int32_t id) {
  if (m.slots == nullptr) return nullptr;
  for (uint32_t at = Home(id, m.slotShift);; at = (at + 1) & m.slotMask) {
    IdSlot& slot = m.slots[at];
    if (slot.first == nullptr) return nullptr;
    if (slot.id == id) return &slot;
  }
}

// Puts an id that is not in the table into it; the table has room.
IdSlot* Place(IdSlot* slots, uint32_t mask, uint32_t shift, int32_t id, IdNode* first) {
  uint32_t at = Home(id, shift);
  while (slots[at].first != nullptr) at = (at + 1) & mask;
  slots[at] = IdSlot{id, first};
  return &slots[at];
}

// Rebuilds the index with slotCount slots; false (the old table kept) when
// memory ran out.
bool Resize(IdMapState& m, uint32_t slotCount) {
  auto* slots = static_cast<IdSlot*>(MemAllocClear(sizeof(IdSlot) * slotCount));
  if (slots == nullptr) return false;
  const uint32_t shift = 64 - static_cast<uint32_t>(std::countr_zero(slotCount));
  for (uint32_t i = 0; m.slots != nullptr && i <= m.slotMask; ++i)
    if (m.slots[i].first != nullptr) Place(slots, slotCount - 1, shift, m.slots[i].id, m.slots[i].first);
  MemFree(m.slots);
  m.slots = slots;
  m.slotMask = slotCount - 1;
  m.slotShift = shift;
  return true;
}

// Empties a slot and moves back the entries after it that the gap would hide
// from their home.
void EraseSlot(IdMapState& m, IdSlot* slot) {
  uint32_t gap = static_cast<uint32_t>(slot - m.slots);
  for (uint32_t at = (gap + 1) & m.slotMask;; at = (at + 1) & m.slotMask) {
    IdSlot& next = m.slots[at];
    if (next.first == nullptr) break;
    // An entry may fill the gap unless its home lies cyclically in (gap, at].
    uint32_t home = Home(next.id, m.slotShift);
    if (((at - home) & m.slotMask) < ((at - gap) & m.slotMask)) continue;
    m.slots[gap] = next;
    gap = at;
  }
  m.slots[gap] = IdSlot{0, nullptr};
  --m.usedSlots;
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
void RemoveNode(IdMapState& m, IdSlot* slot, IdNode* before, IdNode* node) {
  UnlinkFromBucket(m, node);
  if (before != nullptr)
    before->nextSame = node->nextSame;
  else if (node->nextSame != nullptr)
    slot->first = node->nextSame;
  else
    EraseSlot(m, slot);
  MemFree(node);
  --m.count;
}

}  // namespace

CInstance* InstanceIdMap_Find(int32_t id) {
  const IdSlot* slot = FindSlot(Map(), id);
  return slot != nullptr ? slot->first->instance : nullptr;
}

void InstanceIdMap_Add(CInstance* instance) {
  IdMapState& m = Map();
  const int32_t id = instance->i_id;
  IdSlot* slot = FindSlot(m, id);
  if (slot == nullptr && (m.usedSlots + 1) * 2 > m.slotMask + 1 &&
      !Resize(m, m.slots == nullptr ? kMinSlots : (m.slotMask + 1) * 2) &&
      (m.slots == nullptr || m.usedSlots == m.slotMask))
    return;  // no memory for the index, and no free slot left
  auto* node = static_cast<IdNode*>(MemAllocClear(sizeof(IdNode)));
  if (node == nullptr) return;
  node->instance = instance;
  node->id = id;
  IdBucket& b = m.buckets[id & (kBuckets - 1)];
  node->prev = b.tail;
  if (b.tail != nullptr)
    b.tail->next = node;
  else
    b.head = node;
  b.tail = node;
  if (slot == nullptr) {
    Place(m.slots, m.slotMask, m.slotShift, id, node);
    ++m.usedSlots;
  } else {
    IdNode* last = slot->first;
    while (last->nextSame != nullptr) last = last->nextSame;
    last->nextSame = node;
  }
  ++m.count;
}

void InstanceIdMap_Remove(int32_t id, const CInstance* instance) {
  // Two instances can share an id for a while (a room copied from a room
  // that holds live instances): remove this instance's own entry.
  IdMapState& m = Map();
  IdSlot* slot = FindSlot(m, id);
  if (slot == nullptr) return;
  IdNode* before = nullptr;
  for (IdNode* node = slot->first; node != nullptr; before = node, node = node->nextSame) {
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
  IdSlot* slot = FindSlot(m, i_id);
  const bool mapped = slot != nullptr && slot->first->instance == this;
  if (mapped) RemoveNode(m, slot, nullptr, slot->first);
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
      RemoveNode(m, FindSlot(m, node->id), nullptr, node);
      Instance_Release(instance);
    }
  }
}
