// ds lists: a growable array of values with positions 0..count-1.
//
// Storage slots at or above count are not entries: they hold the number 0 when
// never filled or vacated by a delete, undefined after a clear. Growth is 16
// slots at a time up to 128 and an eighth of the capacity beyond. The sort is
// an insertion sort in effect: where the comparison is a strict order (plain
// numbers spaced wider than the precision, or plain strings) a merge sort gives
// the same order much faster. Numbers and bools that are not (closer than the
// precision, NaN, infinite) take the insertion sort's steps on a balanced tree:
// each entry goes after the last entry placed before it that it does not pass,
// and among numbers whether an entry passes another is monotone in the other's
// value (NaNs on one side of it), so the smallest and largest value below each
// tree node find that last entry in a logarithmic descent. Other mixtures run
// the insertion sort as it is.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Base/Random.h"
#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int32_t kListVersion = 302, kListOld = 301;

void FixOwner(RValue* v, const RValue* was) {
  if (RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr && v->pRefArray->owner == was) v->pRefArray->owner = v;
}

void SwapValues(RValue* a, RValue* b) {
  if (a == b) return;
  RValue t = *a;
  *a = *b;
  *b = t;
  FixOwner(a, b);
  FixOwner(b, a);
}

// True when comparing any two entries is the exact order of their payloads.
bool StrictOrder(const RValue* items, int32_t count, bool* strings) {
  if (count == 0) return false;
  uint32_t kind = items[0].kind;
  if (kind != VALUE_REAL && kind != VALUE_STRING) return false;
  *strings = kind == VALUE_STRING;
  std::vector<double> numbers;
  for (int32_t i = 0; i < count; ++i) {
    if (items[i].kind != kind) return false;
    if (kind == VALUE_STRING && (items[i].pRefString == nullptr || items[i].pRefString->text == nullptr)) return false;
    if (kind == VALUE_REAL) {
      if (std::isnan(items[i].val) || std::isinf(items[i].val)) return false;
      numbers.push_back(items[i].val);
    }
  }
  if (kind == VALUE_STRING) return true;
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 1; i < numbers.size(); ++i) {
    double gap = numbers[i] - numbers[i - 1];
    if (gap != 0 && !(gap > DsPrecision)) return false;
  }
  return true;
}

bool NumbersOnly(const RValue* items, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t kind = RValue_Kind(&items[i]);
    if (kind != VALUE_REAL && kind != VALUE_BOOL) return false;
  }
  return true;
}

// The insertion sort of numbers and bools, on an implicit treap (a node's
// place is the count of nodes before it). The insertion sort moves an entry x
// back past each entry e for which `Passes(e, x)`; x therefore lands right
// after the last entry placed so far that it does not pass, or at the front.
class NumberInsertion {
 public:
  NumberInsertion(const RValue* items, int32_t count, bool ascending) : items_(items), ascending_(ascending) {
    nodes_.reserve(size_t(count) + 1);
    nodes_.push_back(Node{});  // 0 is no node
  }

  void Insert(int32_t item) {
    const RValue& x = items_[item];
    const int32_t at = LastStop(x) + 1;
    nodes_.push_back(MakeNode(item));
    root_ = InsertAt(root_, at, int32_t(nodes_.size()) - 1);
  }

  void Order(std::vector<int32_t>* out) const { Walk(root_, out); }

 private:
  struct Node {
    int32_t left = 0, right = 0, size = 0;
    uint32_t priority = 0;
    int32_t item = -1;
    bool numbers = false, nans = false;  // below here, incl. this node
    double low = 0, high = 0;            // smallest and largest number below here (no NaN)
  };

  // Whether the entry x stops at e: the insertion sort's test.
  bool Stops(const RValue& e, const RValue& x) const {
    const int c = DS_Compare(&e, &x);
    return ascending_ ? c <= 0 : c > 0;
  }
  bool StopsAtValue(double value, const RValue& x) const {
    RValue e;
    RValue_MakeReal(&e, value);
    return Stops(e, x);
  }
  // Whether some entry below n stops x. Ascending, x stops at numbers up to a
  // bound and never at a NaN; descending, at numbers from a bound up and at
  // every NaN (a NaN compares as greater).
  bool AnyStop(int32_t n, const RValue& x) const {
    if (n == 0) return false;
    const Node& t = nodes_[size_t(n)];
    if (ascending_) return t.numbers && StopsAtValue(t.low, x);
    if (t.nans) {
      RValue e;
      RValue_MakeReal(&e, std::nan(""));
      if (Stops(e, x)) return true;
    }
    return t.numbers && StopsAtValue(t.high, x);
  }
  int32_t Size(int32_t n) const { return n != 0 ? nodes_[size_t(n)].size : 0; }

  // The place of the last entry x stops at; -1 for none.
  int32_t LastStop(const RValue& x) const {
    int32_t n = root_, base = 0;
    if (!AnyStop(n, x)) return -1;
    while (n != 0) {
      const Node& t = nodes_[size_t(n)];
      if (AnyStop(t.right, x)) {
        base += Size(t.left) + 1;
        n = t.right;
      } else if (Stops(items_[t.item], x)) {
        return base + Size(t.left);
      } else {
        n = t.left;
      }
    }
    return -1;
  }

  Node MakeNode(int32_t item) {
    Node t;
    t.item = item;
    t.size = 1;
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    t.priority = seed_;
    const double v = items_[item].val;
    t.nans = std::isnan(v);
    t.numbers = !t.nans;
    t.low = t.high = v;
    return t;
  }

  void Update(int32_t n) {
    Node& t = nodes_[size_t(n)];
    const double v = items_[t.item].val;
    t.size = 1;
    t.nans = std::isnan(v);
    t.numbers = !t.nans;
    t.low = t.high = v;
    for (int32_t c : {t.left, t.right}) {
      if (c == 0) continue;
      const Node& k = nodes_[size_t(c)];
      t.size += k.size;
      t.nans = t.nans || k.nans;
      if (!k.numbers) continue;
      if (!t.numbers) {
        t.low = k.low;
        t.high = k.high;
        t.numbers = true;
      } else {
        t.low = std::min(t.low, k.low);
        t.high = std::max(t.high, k.high);
      }
    }
  }

  // Splits n into the first `count` nodes and the rest.
  void Split(int32_t n, int32_t count, int32_t* a, int32_t* b) {
    if (n == 0) {
      *a = *b = 0;
      return;
    }
    Node& t = nodes_[size_t(n)];
    if (Size(t.left) < count) {
      int32_t rest = 0;
      Split(t.right, count - Size(t.left) - 1, &rest, b);
      nodes_[size_t(n)].right = rest;
      *a = n;
    } else {
      int32_t first = 0;
      Split(t.left, count, a, &first);
      nodes_[size_t(n)].left = first;
      *b = n;
    }
    Update(n);
  }

  int32_t Merge(int32_t a, int32_t b) {
    if (a == 0 || b == 0) return a != 0 ? a : b;
    if (nodes_[size_t(a)].priority > nodes_[size_t(b)].priority) {
      nodes_[size_t(a)].right = Merge(nodes_[size_t(a)].right, b);
      Update(a);
      return a;
    }
    nodes_[size_t(b)].left = Merge(a, nodes_[size_t(b)].left);
    Update(b);
    return b;
  }

  int32_t InsertAt(int32_t root, int32_t at, int32_t n) {
    int32_t a = 0, b = 0;
    Split(root, at, &a, &b);
    return Merge(Merge(a, n), b);
  }

  void Walk(int32_t n, std::vector<int32_t>* out) const {
    // Iterative: a degenerate tree is unlikely but must not overflow the stack.
    std::vector<int32_t> stack;
    while (n != 0 || !stack.empty()) {
      while (n != 0) {
        stack.push_back(n);
        n = nodes_[size_t(n)].left;
      }
      n = stack.back();
      stack.pop_back();
      out->push_back(nodes_[size_t(n)].item);
      n = nodes_[size_t(n)].right;
    }
  }

  const RValue* items_;
  bool ascending_;
  std::vector<Node> nodes_;
  int32_t root_ = 0;
  uint32_t seed_ = 2463534242u;
};

}  // namespace

void* CDS_List::operator new(size_t size) {
  void* block = MemAlloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CDS_List::operator delete(void* block) { MemFree(block); }

CDS_List::~CDS_List() {
  {
    DsLockScope lock;
    clearing = true;
    ReleaseEntries(false);
    count = 0;
  }
  items = DS_ResizeValues(items, capacity, 0);
}

void CDS_List::AddSlow(const RValue* v) {
  if (count >= capacity) {
    int32_t step = capacity > 127 ? capacity / 8 : 16;
    items = DS_ResizeValues(items, capacity, count + step);
    capacity = count + step;
  }
  RValue* slot = &items[count];
  // A plain number into a slot that holds nothing to release is a copy.
  if (v->kind == VALUE_REAL && (slot->kind == VALUE_REAL || slot->kind == VALUE_UNDEFINED)) {
    slot->val = v->val;
    slot->flags = v->flags;
    slot->kind = VALUE_REAL;
  } else {
    DS_Store(slot, v);
  }
  ++count;
}

void CDS_List::Insert(int32_t position, const RValue* v) {
  if (position < 0 || position > count) return;
  if (count + 1 >= capacity) {
    items = DS_ResizeValues(items, capacity, count + 1 + 16);
    capacity = count + 1 + 16;
  }
  // The slot past the entries holds 0 or undefined: nothing to release.
  DS_MoveValues(&items[position + 1], &items[position], count - position);
  RValue_MakeReal(&items[position], 0);
  DS_Store(&items[position], v);
  ++count;
}

bool CDS_List::SetAt(int32_t position, const RValue* v, RValue* previous) {
  if (position < 0 || position > kMaxSetPosition) return false;
  if (position >= count) {
    if (position + 1 >= capacity) {
      if (!DS_TryResizeValues(&items, capacity, position + 1 + 16)) return false;
      capacity = position + 1 + 16;
    }
    count = position + 1;
  }
  if (previous != nullptr) DS_Fetch(previous, &items[position], true);
  DS_Store(&items[position], v);
  return true;
}

void CDS_List::Replace(int32_t position, const RValue* v) {
  if (position < 0 || position >= count) return;
  DS_Store(&items[position], v);
}

void CDS_List::Delete(int32_t position) {
  if (position < 0 || position >= count) return;
  DS_Release(&items[position]);
  DS_MoveValues(&items[position], &items[position + 1], count - position - 1);
  RValue_MakeReal(&items[count - 1], 0);
  --count;
}

RValue* CDS_List::GetEntry(int32_t position) const {
  return position >= 0 && position < count ? &items[position] : nullptr;
}

int32_t CDS_List::FindIndex(const RValue* v) const {
  const RValue* const entries = items;
  const int32_t n = count;
  if (v->kind == VALUE_REAL && std::isfinite(v->val)) {
    // A finite number against plain numbers: equal when the difference is
    // within the precision (a NaN entry's difference compares false, an
    // infinite one's is infinite). Four entries a step, the comparisons
    // without branches; a step that holds any other kind, or a match, is
    // looked at entry by entry.
    const double x = v->val, epsilon = DsPrecision;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const RValue* p = entries + i;
      if ((p[0].kind | p[1].kind | p[2].kind | p[3].kind) == VALUE_REAL) {
        const bool any = (std::fabs(p[0].val - x) <= epsilon) | (std::fabs(p[1].val - x) <= epsilon) |
                         (std::fabs(p[2].val - x) <= epsilon) | (std::fabs(p[3].val - x) <= epsilon);
        if (!any) continue;
      }
      for (int32_t k = i; k < i + 4; ++k) {
        const RValue& item = entries[k];
        if (item.kind == VALUE_REAL ? std::fabs(item.val - x) <= epsilon : DS_Compare(&item, v) == 0) return k;
      }
    }
    for (; i < n; ++i) {
      const RValue& item = entries[i];
      if (item.kind == VALUE_REAL ? std::fabs(item.val - x) <= epsilon : DS_Compare(&item, v) == 0) return i;
    }
    return -1;
  }
  if (v->kind == VALUE_REAL && !std::isnan(v->val)) {
    // Plain numbers against a plain number: the comparison's own rule, inline.
    const double x = v->val, epsilon = DsPrecision;
    for (int32_t i = 0; i < count; ++i) {
      const RValue& item = items[i];
      if (item.kind == VALUE_REAL) {
        double d = item.val - x;
        if (std::fabs(d) <= epsilon || (std::isnan(d) && std::isinf(item.val) && std::isinf(x))) return i;
      } else if (DS_Compare(&item, v) == 0) {
        return i;
      }
    }
    return -1;
  }
  for (int32_t i = 0; i < count; ++i)
    if (DS_Compare(&items[i], v) == 0) return i;
  return -1;
}

void CDS_List::Sort(bool ascending) {
  bool strings = false;
  if (StrictOrder(items, count, &strings)) {
    // Ascending keeps equal entries in order; the insertion sort's descending
    // pass reverses them, which an ascending stable sort then reversed matches.
    std::vector<RValue> sorted(items, items + count);
    if (strings) {
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const RValue& a, const RValue& b) { return DS_Compare(&a, &b) < 0; });
    } else {
      std::stable_sort(sorted.begin(), sorted.end(), [](const RValue& a, const RValue& b) { return a.val < b.val; });
    }
    if (!ascending) std::reverse(sorted.begin(), sorted.end());
    memcpy(static_cast<void*>(items), sorted.data(), sizeof(RValue) * static_cast<size_t>(count));
    return;  // plain numbers and strings hold no arrays whose owners would move
  }
  if (NumbersOnly(items, count)) {
    NumberInsertion tree(items, count, ascending);
    for (int32_t i = 0; i < count; ++i) tree.Insert(i);
    std::vector<int32_t> order;
    order.reserve(size_t(count));
    tree.Order(&order);
    std::vector<RValue> sorted;
    sorted.reserve(size_t(count));
    for (int32_t i : order) sorted.push_back(items[i]);
    memcpy(static_cast<void*>(items), sorted.data(), sizeof(RValue) * static_cast<size_t>(count));
    return;  // numbers and bools hold no arrays whose owners would move
  }
  for (int32_t i = 1; i < count; ++i) {
    for (int32_t j = i; j >= 1; --j) {
      int c = DS_Compare(&items[j - 1], &items[j]);
      if (ascending ? c <= 0 : c > 0) break;
      SwapValues(&items[j - 1], &items[j]);
    }
  }
}

void CDS_List::Shuffle() {
  if (count < 1) return;
  for (int64_t n = int64_t{8} * count; n > 0; --n) {
    uint32_t a = Random_Int(count);
    uint32_t b = Random_Int(count);
    SwapValues(&items[a], &items[b]);
  }
}

void CDS_List::ReleaseEntries(bool reset) {
  // Nested destruction never reaches back into this list (it is marked as
  // clearing), so the entries stay where they are meanwhile.
  RValue* const entries = items;
  const int32_t n = count;
  for (int32_t i = 0; i < n;) {
    // Without the reset, four plain numbers (kind word 0: no mark, nothing to
    // release) are passed over at once.
    if (!reset && i + 4 <= n &&
        (entries[i].kind | entries[i + 1].kind | entries[i + 2].kind | entries[i + 3].kind) == VALUE_REAL) {
      i += 4;
      continue;
    }
    RValue* v = &entries[i++];
    if ((v->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) DS_DestroyMarked(v);
    if (reset) {
      RValue_Clear(v);
    } else {
      RValue_Free(v);
    }
  }
}

void CDS_List::Clear() {
  DsLockScope lock;
  bool was = clearing;
  clearing = true;
  ReleaseEntries(true);
  count = 0;
  clearing = was;
}

void CDS_List::Copy(const CDS_List* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  for (int32_t i = source->capacity; i < capacity; ++i) DS_Release(&items[i]);
  items = DS_ResizeValues(items, capacity, source->capacity);
  capacity = source->capacity;
  for (int32_t i = 0; i < capacity; ++i) DS_Store(&items[i], &source->items[i]);
  count = source->count;
}

char* CDS_List::Write() const {
  MemoryStream s;
  s.WriteInt32(kListVersion);
  s.WriteInt32(count);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &items[i]);
  return DS_StreamText(&s);
}

bool CDS_List::Read(const char* text, bool legacy) {
  MemoryStream s;
  DS_TextStream(text, &s);
  int32_t version = s.ReadInt32();
  if (version != kListVersion && version != kListOld) return false;
  int32_t n = s.ReadInt32();
  if (!DS_CountFits(&s, n, legacy ? 16 : 4)) return false;
  int mode = legacy ? DS_READ_LEGACY : (version == kListOld ? DS_READ_VERSION1 : DS_READ_CURRENT);
  CDS_List fresh;
  fresh.items = DS_ResizeValues(nullptr, 0, n);
  fresh.capacity = n;
  for (int32_t i = 0; i < n; ++i) {
    fresh.count = i + 1;
    if (!DS_ReadValue(&fresh.items[i], &s, mode)) return false;
  }
  Clear();
  items = DS_ResizeValues(items, capacity, 0);
  items = fresh.items;
  capacity = fresh.capacity;
  count = n;
  fresh.items = nullptr;
  fresh.capacity = fresh.count = 0;
  return true;
}
