// ds priority queues: pairs of value and priority in two parallel arrays, in
// insertion order. Not a heap: the least or greatest pair is the one a scan
// from the first pair keeps (a later pair replaces it only when it compares
// below, or above, within the structures' precision), and a removal fills the
// hole with the last pair, which is why ties after a removal favour that pair.
//
// A long queue of finite numbers keeps its priorities in order of value as
// well. The scan's answer always lies within the precision of the extreme
// value, so when the next value in order is beyond it the extreme's own pair
// is the answer, found without a scan; otherwise the scan decides.
//
// Slots between count and the capacities always hold valid values (0 when new,
// or a stale copy), so adding into one releases it first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>

#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int32_t kPriorityVersion = 502, kPriorityOld = 501;

// Moves a value bitwise; the source slot is left the number 0.
void MoveValue(RValue* to, RValue* from) {
  if (to == from) return;
  *to = *from;
  if (RValue_Kind(to) == VALUE_ARRAY && to->pRefArray != nullptr && to->pRefArray->owner == from) {
    to->pRefArray->owner = to;
  }
  RValue_MakeReal(from, 0);
}

// Shorter queues are scanned: the order costs more than it saves there.
constexpr int32_t kOrderFrom = 64;

bool Plain(const RValue* v) { return RValue_Kind(v) == VALUE_REAL && std::isfinite(v->val); }

}  // namespace

struct CDS_Priority::PriorityOrder {
  std::set<std::pair<double, int32_t>> entries;  // (priority, slot)
};

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::DropIndex() const {
  delete order_;
  order_ = nullptr;
}

void CDS_Priority::FileInOrder(int32_t slot) {
  if (order_ == nullptr) return;
  if (Plain(&priorities[slot])) {
    order_->entries.emplace(priorities[slot].val, slot);
  } else {
    DropIndex();
    orderRefused_ = true;
  }
}

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (count >= valuesCapacity) {
    // By half again (at least 16), so that n additions copy O(n) pairs.
    const int32_t capacity = count + std::max<int32_t>(16, std::min<int32_t>(count / 2, INT32_MAX - count));
    values = DS_ResizeValues(values, valuesCapacity, capacity);
    priorities = DS_ResizeValues(priorities, prioritiesCapacity, capacity);
    valuesCapacity = prioritiesCapacity = capacity;
  }
  DS_Store(&values[count], value);
  DS_Store(&priorities[count], priority);
  FileInOrder(count);
  ++count;
}

int32_t CDS_Priority::ChooseByIndex(int sign) const {
  if (order_ == nullptr) {
    if (orderRefused_) return -1;
    auto* built = new PriorityOrder;
    for (int32_t i = 0; i < count; ++i) {
      if (!Plain(&priorities[i])) {
        delete built;
        orderRefused_ = true;
        return -1;
      }
      built->entries.emplace(priorities[i].val, i);
    }
    order_ = built;
  }
  const auto& entries = order_->entries;
  if (entries.size() < 2) return -1;
  if (sign < 0) {
    const auto least = entries.begin(), next = std::next(least);
    if (next->first > least->first && DS_Compare(&priorities[next->second], &priorities[least->second]) > 0)
      return least->second;
  } else {
    const auto greatest = std::prev(entries.end()), next = std::prev(greatest);
    if (next->first < greatest->first && DS_Compare(&priorities[next->second], &priorities[greatest->second]) < 0)
      return greatest->second;
  }
  return -1;
}

int32_t CDS_Priority::Choose(int sign) const {
  if (count == 0) return -1;
  if (count >= kOrderFrom) {
    const int32_t clear = ChooseByIndex(sign);
    if (clear >= 0) return clear;
  }
  int32_t best = 0;
  for (int32_t i = 1; i < count; ++i) {
    int c = DS_Compare(&priorities[i], &priorities[best]);
    if (sign < 0 ? c < 0 : c > 0) best = i;
  }
  return best;
}

int32_t CDS_Priority::FindMin() const { return Choose(-1); }
int32_t CDS_Priority::FindMax() const { return Choose(1); }

void CDS_Priority::RemoveAt(int32_t position) {
  int32_t last = count - 1;
  if (order_ != nullptr) {
    order_->entries.erase({priorities[position].val, position});
    if (position != last) {
      order_->entries.erase({priorities[last].val, last});
      order_->entries.emplace(priorities[last].val, position);
    }
  }
  DS_Release(&values[position]);
  DS_Release(&priorities[position]);
  if (position != last) {
    MoveValue(&values[position], &values[last]);
    MoveValue(&priorities[position], &priorities[last]);
  } else {
    RValue_MakeReal(&values[last], 0);
    RValue_MakeReal(&priorities[last], 0);
  }
  --count;
  if (count == 0) {
    DropIndex();
    orderRefused_ = false;
  }
}

void CDS_Priority::DeleteMin(RValue* result) {
  DS_Release(result);
  RValue_MakeReal(result, 0);
  int32_t p = FindMin();
  if (p < 0) return;
  DS_Fetch(result, &values[p], false);
  RemoveAt(p);
}

void CDS_Priority::DeleteMax(RValue* result) {
  DS_Release(result);
  RValue_MakeReal(result, 0);
  int32_t p = FindMax();
  if (p < 0) return;
  DS_Fetch(result, &values[p], false);
  RemoveAt(p);
}

int32_t CDS_Priority::FindValue(const RValue* value) const {
  for (int32_t i = 0; i < count; ++i)
    if (DS_Compare(&values[i], value) == 0) return i;
  return -1;
}

void CDS_Priority::DeleteValue(const RValue* value) {
  int32_t p = FindValue(value);
  if (p >= 0) RemoveAt(p);
}

RValue* CDS_Priority::FindPriority(const RValue* value) const {
  int32_t p = FindValue(value);
  return p >= 0 ? &priorities[p] : nullptr;
}

bool CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  const int32_t p = FindValue(value);
  if (p < 0) return false;
  if (order_ != nullptr) order_->entries.erase({priorities[p].val, p});
  DS_Store(&priorities[p], priority);
  FileInOrder(p);
  return true;
}

void CDS_Priority::Clear() {
  DropIndex();
  orderRefused_ = false;
  for (int32_t i = 0; i < valuesCapacity; ++i) DS_Release(&values[i]);
  for (int32_t i = 0; i < prioritiesCapacity; ++i) DS_Release(&priorities[i]);
  values = DS_ResizeValues(values, valuesCapacity, 0);
  priorities = DS_ResizeValues(priorities, prioritiesCapacity, 0);
  count = valuesCapacity = prioritiesCapacity = 0;
}

void CDS_Priority::Assign(const CDS_Priority* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  DropIndex();
  orderRefused_ = false;
  for (int32_t i = source->valuesCapacity; i < valuesCapacity; ++i) DS_Release(&values[i]);
  for (int32_t i = source->prioritiesCapacity; i < prioritiesCapacity; ++i) DS_Release(&priorities[i]);
  values = DS_ResizeValues(values, valuesCapacity, source->valuesCapacity);
  priorities = DS_ResizeValues(priorities, prioritiesCapacity, source->prioritiesCapacity);
  valuesCapacity = source->valuesCapacity;
  prioritiesCapacity = source->prioritiesCapacity;
  for (int32_t i = 0; i < valuesCapacity; ++i) DS_Store(&values[i], &source->values[i]);
  for (int32_t i = 0; i < prioritiesCapacity; ++i) DS_Store(&priorities[i], &source->priorities[i]);
  count = source->count;
}

char* CDS_Priority::Write() const {
  MemoryStream s;
  s.WriteInt32(kPriorityVersion);
  s.WriteInt32(count);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &priorities[i]);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &values[i]);
  return DS_StreamText(&s);
}

bool CDS_Priority::Read(const char* text, bool legacy) {
  MemoryStream s;
  DS_TextStream(text, &s);
  int32_t version = s.ReadInt32();
  if (version != kPriorityVersion && version != kPriorityOld) return false;
  int32_t n = s.ReadInt32();
  if (!DS_CountFits(&s, n, legacy ? 32 : 8)) return false;
  int mode = legacy ? DS_READ_LEGACY : (version == kPriorityOld ? DS_READ_VERSION1 : DS_READ_CURRENT);
  CDS_Priority fresh;
  fresh.values = DS_ResizeValues(nullptr, 0, n);
  fresh.priorities = DS_ResizeValues(nullptr, 0, n);
  fresh.valuesCapacity = fresh.prioritiesCapacity = n;
  for (int32_t i = 0; i < n; ++i)
    if (!DS_ReadValue(&fresh.priorities[i], &s, mode)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!DS_ReadValue(&fresh.values[i], &s, mode)) return false;
  Clear();
  values = fresh.values;
  priorities = fresh.priorities;
  valuesCapacity = prioritiesCapacity = count = n;
  fresh.values = fresh.priorities = nullptr;
  fresh.valuesCapacity = fresh.prioritiesCapacity = 0;
  return true;
}
