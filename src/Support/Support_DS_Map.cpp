// ds maps: elements chained in iteration order (buckets 0..mask of the
// nominal bucket count, each in insertion order), with on-demand helpers.
//
// A small map (at most kSmallMap elements) is only its chain: a lookup or an
// insertion walks it. A larger one keeps the tail of every non-empty bucket
// (so an insertion lands in place at once, after the nearest non-empty bucket
// at or below its own) and an index from each full 32-bit hash to the first
// node that carries it. Nodes with one hash always share a bucket, so the chain
// of same-hash nodes (sameHash links, appended at its end) lists them in
// iteration order; a lookup walks that short chain and finds exactly the
// element a walk of the bucket would find first.
//
// No two elements hold the same key: every insertion, the readings of both
// texts included, looks the key up first. A walk steps on from a key, so a
// key held twice would bring it back to the first copy for ever.
//
// ds_map_find_next / find_previous step on from the element holding the given
// key itself, found by its hash; for a key the map does not hold, from the
// first element, in iteration order, whose key compares equal to it. Keys of
// one kind with different hashes can compare equal only through numbers
// (precision, text read as a number), so those searches use the hash alone
// unless number-like keys are present; then a sorted index of the keys'
// numeric readings, rebuilt after each change of the keys, narrows the search
// to a window.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "Base/CRC32.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int32_t kMapVersion = 402, kMapOld = 401;

// Every NaN hashes alike, so that a NaN key, which its own bits need not
// repeat (a sign, a payload), is one key that can be found again.
uint32_t HashDouble(double d) {
  if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();
  return CRC32_Buffer(&d, sizeof d);
}

// Fibonacci spreading of an already well-mixed CRC keeps probe runs short.
inline uint32_t Spread(uint32_t hash, int32_t bits) { return (hash * 0x9E3779B1u) >> (32 - bits); }

int HexPair(const char* p) {
  if (!Hex_IsDigit(p[0]) || !Hex_IsDigit(p[1])) return -1;
  return Hex_DigitValue(p[0]) << 4 | Hex_DigitValue(p[1]);
}

// A field of the colon text: [begin, end).
void ColonField(const char* begin, const char* end, bool isString, RValue* out) {
  if (isString) {
    size_t n = static_cast<size_t>(end - begin) / 2;
    auto* text = static_cast<char*>(MemAlloc(n + 1));
    size_t k = 0;
    for (const char* p = begin; p + 1 < end; p += 2) {
      int b = HexPair(p);
      if (b < 0) break;
      text[k++] = static_cast<char>(b);
    }
    text[k] = 0;
    RValue_AdoptString(out, text, static_cast<int32_t>(strlen(text)));
    return;
  }
  // The double's bytes, most significant first; only the first 16 digits count.
  uint64_t bits = 0;
  int shift = 56;
  for (const char* p = begin; p + 1 < end && shift >= 0; p += 2, shift -= 8) {
    int b = HexPair(p);
    if (b < 0) break;
    bits |= static_cast<uint64_t>(b) << shift;
  }
  double d;
  memcpy(&d, &bits, sizeof d);
  RValue_MakeReal(out, d);
}

const char* FieldEnd(const char* p) {
  while (*p != 0 && *p != ':' && *p != ',') ++p;
  return p;
}

bool ReadColonText(CDS_Map* map, const char* text) {
  const char* p = text;
  while (true) {
    int flag = *p - '0';
    if (flag < 0 || flag > 3 || p[1] == 0) return false;
    p += 2;
    const char* keyEnd = FieldEnd(p);
    RValue key, value;
    ColonField(p, keyEnd, (flag & 1) != 0, &key);
    p = *keyEnd != 0 ? keyEnd + 1 : keyEnd;
    const char* valueEnd = FieldEnd(p);
    ColonField(p, valueEnd, (flag & 2) != 0, &value);
    // A key given twice keeps its first value, as the versioned text's
    // reading keeps it: a second element with the same key could never be
    // found, and a walk that steps on from that key would come back to it
    // for ever.
    map->Add(&key, &value);
    RValue_Free(&key);
    RValue_Free(&value);
    if (*valueEnd == 0 || valueEnd[1] == 0) return true;
    p = valueEnd + 1;
  }
}

}  // namespace

uint32_t DSMap_KeyHash(const RValue* key) {
  switch (RValue_Kind(key)) {
    case VALUE_STRING: {
      const RefString* s = key->pRefString;
      if (s == nullptr || s->text == nullptr) return kCRC32Start;
      return CRC32_Buffer(s->text, s->length);
    }
    case VALUE_REAL:
      return HashDouble(key->val);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
      return CRC32_Buffer(&key->v64, sizeof key->v64);
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
      return 0;
    default:
      return HashDouble(RValue_ToReal(key));
  }
}

namespace {
std::atomic<uint64_t> g_mapSerials{0};

// Past this many elements a map builds its bucket tails and hash index.
constexpr int32_t kSmallMap = 8;

inline bool IsNumberKind(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64; }

double NumberOf(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return static_cast<double>(v->v64);
    default:
      return v->val;
  }
}
}  // namespace

// Each key's numeric readings (the number itself; for a string its reading
// as a number, as an int64 and that int64 cut to an int32), sorted.
struct CDS_Map::WalkIndex {
  uint64_t version = ~uint64_t{0};
  std::vector<std::pair<double, int32_t>> numbers;
  std::vector<DSMapElement*> order;
};

void* CDS_Map::operator new(size_t size) {
  void* block = MemAlloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CDS_Map::operator delete(void* block) { MemFree(block); }

CDS_Map::CDS_Map(int32_t bucketCount) : serial(++g_mapSerials) {
  // A count that is not a positive power of two would give a broken mask.
  if (bucketCount <= 0 || (bucketCount & (bucketCount - 1)) != 0 || bucketCount > (1 << 24)) bucketCount = 256;
  mask = bucketCount - 1;
}

CDS_Map::~CDS_Map() {
  Clear();
  DropLarge();
  delete walk;
}

void CDS_Map::CountKey(const RValue* key, int delta) {
  uint32_t kind = RValue_Kind(key);
  if (IsNumberKind(kind)) numericKeys += delta;
  if (kind == VALUE_BOOL) boolKeys += delta;
  if (kind == VALUE_INT64) int64Keys += delta;
  ++version;
}

void CDS_Map::DropLarge() {
  if (tails != nullptr) MemFree(tails);
  if (occupied != nullptr) MemFree(occupied);
  if (index != nullptr) MemFree(index);
  tails = nullptr;
  occupied = nullptr;
  index = nullptr;
  indexBits = indexUsed = 0;
}

void CDS_Map::BuildLarge() {
  size_t buckets = static_cast<size_t>(mask) + 1;
  tails = static_cast<DSMapElement**>(MemAllocClear(sizeof(DSMapElement*) * buckets));
  occupied = static_cast<uint64_t*>(MemAllocClear(sizeof(uint64_t) * ((buckets + 63) / 64)));
  for (DSMapElement* e = first; e != nullptr; e = e->next) {
    uint32_t b = e->hash & static_cast<uint32_t>(mask);
    tails[b] = e;
    occupied[b >> 6] |= uint64_t{1} << (b & 63);
    if (!IndexInsert(e)) {
      Unindexed();
      return;
    }
  }
}

void CDS_Map::Unindexed() {
  DropLarge();
  unindexed = true;
}

namespace {

// An index word: the element's address (16-byte aligned, below 2^48) shifted
// right by 4 in the low 44 bits, the top 20 bits of the spread hash above.
// Eight bytes a slot keep a 100,000-key index at 2 MiB; the stored bits give
// the home slot of every index up to 2^20 slots without touching the element.
constexpr int kTagBits = 20;
constexpr int kAddressBits = 44;
constexpr uint64_t kAddressMask = (uint64_t{1} << kAddressBits) - 1;

inline uint32_t Mixed(uint32_t hash) { return hash * 0x9E3779B1u; }
inline uint32_t TagOf(uint64_t word) { return static_cast<uint32_t>(word >> kAddressBits); }
inline DSMapElement* ElementOf(uint64_t word) {
  return reinterpret_cast<DSMapElement*>(static_cast<uintptr_t>((word & kAddressMask) << 4));
}
inline bool Encodable(const DSMapElement* e) {
  const uint64_t address = reinterpret_cast<uintptr_t>(e);
  return (address & 15) == 0 && (address >> (kAddressBits + 4)) == 0;
}
inline uint64_t Encode(const DSMapElement* e) {
  return static_cast<uint64_t>(Mixed(e->hash) >> (32 - kTagBits)) << kAddressBits |
         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e)) >> 4;
}
// The home slot of a word in an index of 2^bits slots.
inline uint32_t HomeOf(uint64_t word, int32_t bits) {
  if (bits <= kTagBits) return TagOf(word) >> (kTagBits - bits);
  return Spread(ElementOf(word)->hash, bits);
}

}  // namespace

int64_t CDS_Map::IndexSlot(uint32_t hash) const {
  if (index == nullptr) return -1;
  const uint32_t slotMask = (1u << indexBits) - 1;
  const uint32_t tag = Mixed(hash) >> (32 - kTagBits);
  for (uint32_t i = Spread(hash, indexBits);; i = (i + 1) & slotMask) {
    const uint64_t word = index[i];
    if (word == 0) return -1;
    if (TagOf(word) == tag && ElementOf(word)->hash == hash) return i;
  }
}

void CDS_Map::IndexGrow() {
  int32_t oldBits = indexBits;
  uint64_t* old = index;
  indexBits = oldBits == 0 ? 5 : oldBits + 1;
  index = static_cast<uint64_t*>(MemAllocClear(sizeof(uint64_t) << indexBits));
  uint32_t slotMask = (1u << indexBits) - 1;
  for (int64_t i = 0; old != nullptr && i < (int64_t{1} << oldBits); ++i) {
    if (old[i] == 0) continue;
    uint32_t k = HomeOf(old[i], indexBits);
    while (index[k] != 0) k = (k + 1) & slotMask;
    index[k] = old[i];
  }
  if (old != nullptr) MemFree(old);
}

bool CDS_Map::IndexInsert(DSMapElement* e) {
  e->sameHash = nullptr;
  if (!Encodable(e)) return false;
  if ((indexUsed + 1) * 2 > (1 << indexBits)) IndexGrow();
  const uint32_t slotMask = (1u << indexBits) - 1;
  const uint32_t tag = Mixed(e->hash) >> (32 - kTagBits);
  for (uint32_t i = Spread(e->hash, indexBits);; i = (i + 1) & slotMask) {
    uint64_t& slot = index[i];
    if (slot == 0) {
      slot = Encode(e);
      ++indexUsed;
      return true;
    }
    if (TagOf(slot) == tag && ElementOf(slot)->hash == e->hash) {
      DSMapElement* tail = ElementOf(slot);
      while (tail->sameHash != nullptr) tail = tail->sameHash;
      tail->sameHash = e;
      return true;
    }
  }
}

void CDS_Map::IndexRemove(DSMapElement* e) {
  int64_t slot = IndexSlot(e->hash);
  if (slot < 0) return;
  DSMapElement* head = ElementOf(index[slot]);
  if (head != e) {
    while (head->sameHash != e) head = head->sameHash;
    head->sameHash = e->sameHash;
    return;
  }
  if (e->sameHash != nullptr) {
    index[slot] = Encode(e->sameHash);
    return;
  }
  // Backward-shift deletion keeps every probe run unbroken without tombstones.
  uint32_t slotMask = (1u << indexBits) - 1;
  uint32_t hole = static_cast<uint32_t>(slot);
  for (uint32_t i = (hole + 1) & slotMask; index[i] != 0; i = (i + 1) & slotMask) {
    uint32_t home = HomeOf(index[i], indexBits);
    // Move the entry back when the hole lies cyclically between its home and it.
    if (((i - home) & slotMask) >= ((i - hole) & slotMask)) {
      index[hole] = index[i];
      hole = i;
    }
  }
  index[hole] = 0;
  --indexUsed;
}

DSMapElement* CDS_Map::NewElement(uint32_t hash, const RValue* key, const RValue* value) {
  auto* e = static_cast<DSMapElement*>(MemAlloc(sizeof(DSMapElement)));
  e->hash = hash;
  e->position = 0;
  e->sameHash = nullptr;
  // Plain numbers (no reference to take) are copied whole; the rest by the
  // storing rule.
  if (RValue_Kind(key) == VALUE_REAL) {
    e->key = *key;
  } else {
    RValue_MakeReal(&e->key, 0);
    DS_Store(&e->key, key);
  }
  e->key.kind &= KIND_MASK;
  if (value->kind == VALUE_REAL) {
    e->value = *value;
  } else {
    RValue_MakeReal(&e->value, 0);
    DS_Store(&e->value, value);
  }
  CountKey(&e->key, 1);
  uint32_t b = hash & static_cast<uint32_t>(mask);
  // The element goes after the last one of the nearest bucket at or below b.
  DSMapElement* after = nullptr;
  if (tails != nullptr) {
    after = tails[b];
    if (after == nullptr) {
      int64_t word = b >> 6;
      uint64_t bits = occupied[word] & ((uint64_t{1} << (b & 63)) - 1);
      while (bits == 0 && word > 0) bits = occupied[--word];
      if (bits != 0) after = tails[word * 64 + 63 - __builtin_clzll(bits)];
    }
    tails[b] = e;
    occupied[b >> 6] |= uint64_t{1} << (b & 63);
  } else {
    after = last;
    while (after != nullptr && (after->hash & static_cast<uint32_t>(mask)) > b) after = after->prev;
  }
  e->prev = after;
  e->next = after != nullptr ? after->next : first;
  if (e->next != nullptr) {
    e->next->prev = e;
  } else {
    last = e;
  }
  if (after != nullptr) {
    after->next = e;
  } else {
    first = e;
  }
  ++count;
  if (tails != nullptr) {
    if (!IndexInsert(e)) Unindexed();
  } else if (count > kSmallMap && !unindexed) {
    BuildLarge();
  }
  return e;
}

void CDS_Map::Unlink(DSMapElement* e) {
  if (tails != nullptr) {
    uint32_t b = e->hash & static_cast<uint32_t>(mask);
    if (tails[b] == e) {
      DSMapElement* p = e->prev;
      if (p != nullptr && (p->hash & static_cast<uint32_t>(mask)) == b) {
        tails[b] = p;
      } else {
        tails[b] = nullptr;
        occupied[b >> 6] &= ~(uint64_t{1} << (b & 63));
      }
    }
    IndexRemove(e);
  }
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    first = e->next;
  }
  if (e->next != nullptr) {
    e->next->prev = e->prev;
  } else {
    last = e->prev;
  }
  CountKey(&e->key, -1);
  --count;
}

DSMapElement* CDS_Map::Find(const RValue* key) const { return FindHashed(key, DSMap_KeyHash(key)); }

namespace {

// DS_Compare(stored, key) == 0, with two plain numbers compared inline by the
// same rule: equal within the precision, and two infinities of one sign
// (whose difference is not a number) equal. Two NaNs are one key too: NaN
// equals nothing, and a NaN key could otherwise never be found or deleted.
inline bool KeysEqual(const RValue* stored, const RValue* key) {
  if (stored->kind == VALUE_REAL && key->kind == VALUE_REAL) {
    const double d = stored->val - key->val;
    if (std::isnan(d))
      return (std::isinf(stored->val) && std::isinf(key->val)) || (std::isnan(stored->val) && std::isnan(key->val));
    return std::fabs(d) <= DsPrecision;
  }
  return DS_Compare(stored, key) == 0;
}

}  // namespace

DSMapElement* CDS_Map::FindHashed(const RValue* key, uint32_t hash) const {
  if (tails == nullptr) {
    for (DSMapElement* e = first; e != nullptr; e = e->next)
      if (e->hash == hash && KeysEqual(&e->key, key)) return e;
    return nullptr;
  }
  int64_t slot = IndexSlot(hash);
  if (slot < 0) return nullptr;
  for (DSMapElement* e = ElementOf(index[slot]); e != nullptr; e = e->sameHash)
    if (KeysEqual(&e->key, key)) return e;
  return nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  uint32_t hash = DSMap_KeyHash(key);
  if (FindHashed(key, hash) != nullptr) return false;
  NewElement(hash, key, value);
  return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous) {
  uint32_t hash = DSMap_KeyHash(key);
  DSMapElement* e = FindHashed(key, hash);
  if (e == nullptr) {
    if (previous != nullptr) DS_Fetch(previous, value, true);
    NewElement(hash, key, value);
    return;
  }
  if (previous != nullptr) DS_Fetch(previous, &e->value, true);
  CountKey(&e->key, -1);
  DS_Store(&e->key, key);
  e->key.kind &= KIND_MASK;
  CountKey(&e->key, 1);
  DS_Store(&e->value, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  uint32_t hash = DSMap_KeyHash(key);
  DSMapElement* e = FindHashed(key, hash);
  if (e == nullptr) {
    NewElement(hash, key, value);
    return false;
  }
  DS_Store(&e->value, value);
  return true;
}

void CDS_Map::Delete(const RValue* key) {
  DSMapElement* e = Find(key);
  if (e == nullptr) return;
  Unlink(e);
  DS_Release(&e->key);
  DS_Release(&e->value);
  MemFree(e);
}

void CDS_Map::FreeAll(bool nested) {
  // Detached first: a nested destruction that reaches this map again finds
  // it empty.
  DSMapElement* e = first;
  first = last = nullptr;
  count = 0;
  numericKeys = boolKeys = int64Keys = 0;
  ++version;
  DropLarge();
  unindexed = false;
  while (e != nullptr) {
    DSMapElement* next = e->next;
    if (nested) DS_DestroyMarked(&e->value);
    DS_Release(&e->key);
    DS_Release(&e->value);
    MemFree(e);
    e = next;
  }
}

void CDS_Map::Clear() {
  DsLockScope lock;
  bool was = clearing;
  clearing = true;
  FreeAll(true);
  clearing = was;
}

void CDS_Map::Copy(const CDS_Map* source) {
  if (source == this) return;
  FreeAll(false);
  if (source == nullptr) return;
  for (DSMapElement* e = source->first; e != nullptr; e = e->next) NewElement(e->hash, &e->key, &e->value);
}

const CDS_Map::WalkIndex& CDS_Map::Walk() const {
  if (walk == nullptr) walk = new WalkIndex();
  if (walk->version == version) return *walk;
  walk->version = version;
  walk->numbers.clear();
  walk->order.clear();
  int32_t position = 0;
  for (DSMapElement* e = first; e != nullptr; e = e->next, ++position) {
    e->position = position;
    walk->order.push_back(e);
    uint32_t kind = RValue_Kind(&e->key);
    if (IsNumberKind(kind)) {
      double x = NumberOf(&e->key);
      if (!std::isnan(x)) walk->numbers.emplace_back(x, position);
    } else if (kind == VALUE_STRING) {
      const char* text = RValue_StringText(&e->key);
      if (text == nullptr) text = "";
      bool failed = false;
      double x = String_ToReal(text, false, &failed);
      if (!failed && !std::isnan(x)) walk->numbers.emplace_back(x, position);
      failed = false;
      int64_t n = String_ToInt64(text, false, &failed);
      if (!failed) {
        walk->numbers.emplace_back(static_cast<double>(n), position);
        walk->numbers.emplace_back(static_cast<double>(static_cast<int32_t>(n)), position);
      }
    }
  }
  std::sort(walk->numbers.begin(), walk->numbers.end());
  return *walk;
}

DSMapElement* CDS_Map::FirstMatch(const RValue* key) const {
  uint32_t kind = RValue_Kind(key);
  // The hash finds every equal key unless number-like keys can compare equal
  // across kinds and hashes.
  bool byHash = kind == VALUE_STRING ? numericKeys == 0 : !IsNumberKind(kind);
  if (boolKeys > 0 || kind == VALUE_BOOL) byHash = false;
  // Find compares the element first; equality is symmetric for these kinds.
  if (byHash) return Find(key);
  // Only the NaN key equals a NaN (KeysEqual), and its hash finds it.
  if (key->kind == VALUE_REAL && std::isnan(key->val)) return Find(key);
  // Readings of the given key to look for, and how far an equal key's
  // reading can lie from them (the precision, single-precision rounding).
  double readings[3];
  int n = 0;
  double width = 0;
  if (kind == VALUE_STRING) {
    const char* text = RValue_StringText(key);
    if (text == nullptr) text = "";
    bool failed = false;
    double x = String_ToReal(text, false, &failed);
    if (!failed) readings[n++] = x;
    failed = false;
    int64_t i = String_ToInt64(text, false, &failed);
    if (!failed) {
      readings[n++] = static_cast<double>(i);
      readings[n++] = static_cast<double>(static_cast<int32_t>(i));
    }
  } else if (IsNumberKind(kind)) {
    readings[n++] = NumberOf(key);
    width = std::fabs(DsPrecision);
    // A number and an int64 are equal when the number cut to an integer is
    // the int64: up to one unit apart.
    if (kind == VALUE_INT64 || int64Keys > 0) width = std::max(width, 1.0);
  } else {
    n = -1;
  }
  bool finite = true;
  for (int k = 0; k < n; ++k) finite = finite && std::isfinite(readings[k]);
  if (n < 0 || !finite || boolKeys > 0 || kind == VALUE_BOOL) {
    for (DSMapElement* e = first; e != nullptr; e = e->next)
      if (DS_Compare(key, &e->key) == 0) return e;
    return nullptr;
  }
  const WalkIndex& w = Walk();
  int32_t best = INT32_MAX;
  if (kind == VALUE_STRING) {
    if (DSMapElement* e = Find(key)) best = e->position;
  }
  for (int k = 0; k < n; ++k) {
    double x = readings[k];
    double margin = width + std::fabs(x) * 0x1p-20 + 0x1p-1000;
    auto it = std::lower_bound(w.numbers.begin(), w.numbers.end(), std::make_pair(x - margin, INT32_MIN));
    for (; it != w.numbers.end() && it->first <= x + margin; ++it) {
      if (it->second >= best) continue;
      if (DS_Compare(key, &w.order[static_cast<size_t>(it->second)]->key) == 0) best = it->second;
    }
  }
  return best == INT32_MAX ? nullptr : w.order[static_cast<size_t>(best)];
}

namespace {

// The same key, not merely an equal one: one kind and one value (NaNs alike).
bool SameKey(const RValue* stored, const RValue* key) {
  const uint32_t kind = RValue_Kind(key);
  if (RValue_Kind(stored) != kind) return false;
  switch (kind) {
    case VALUE_STRING: {
      const RefString* a = stored->pRefString;
      const RefString* b = key->pRefString;
      const int32_t na = a != nullptr && a->text != nullptr ? a->length : 0;
      const int32_t nb = b != nullptr && b->text != nullptr ? b->length : 0;
      return na == nb && (na == 0 || memcmp(a->text, b->text, static_cast<size_t>(na)) == 0);
    }
    case VALUE_REAL:
    case VALUE_BOOL:
      return (std::isnan(stored->val) && std::isnan(key->val)) ||
             memcmp(&stored->val, &key->val, sizeof key->val) == 0;
    case VALUE_INT32:
      return stored->v32 == key->v32;
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
      return true;
    default:
      return stored->v64 == key->v64;
  }
}

}  // namespace

// A walk hands back the keys the map holds; two of them may compare equal (5
// and "5", 0 and -0), and stepping on from the first of those whenever the
// second is given would never leave them. The element holding the very key
// comes first; equal keys only when no element holds it.
DSMapElement* CDS_Map::WalkFrom(const RValue* key) const {
  const uint32_t hash = DSMap_KeyHash(key);
  if (tails == nullptr) {
    for (DSMapElement* e = first; e != nullptr; e = e->next)
      if (e->hash == hash && SameKey(&e->key, key)) return e;
  } else if (int64_t slot = IndexSlot(hash); slot >= 0) {
    for (DSMapElement* e = ElementOf(index[slot]); e != nullptr; e = e->sameHash)
      if (SameKey(&e->key, key)) return e;
  }
  return FirstMatch(key);
}

DSMapElement* CDS_Map::FindNext(const RValue* key) const {
  DSMapElement* e = WalkFrom(key);
  return e != nullptr ? e->next : nullptr;
}

DSMapElement* CDS_Map::FindPrevious(const RValue* key) const {
  DSMapElement* e = WalkFrom(key);
  return e != nullptr ? e->prev : nullptr;
}

bool CDS_Map::AddStringOrReal(const char* key, const char* text, double number) {
  RValue k, v;
  RValue_InitString(&k, key);
  k.flags = 0;
  if (text != nullptr) {
    RValue_InitString(&v, text);
    v.flags = 0;
  } else {
    RValue_MakeReal(&v, number);
  }
  bool added = Add(&k, &v);
  RValue_Free(&k);
  RValue_Free(&v);
  return added;
}

char* CDS_Map::Write() const {
  MemoryStream s;
  s.WriteInt32(kMapVersion);
  s.WriteInt32(count);
  for (DSMapElement* e = first; e != nullptr; e = e->next) {
    DS_WriteValue(&s, &e->key);
    DS_WriteValue(&s, &e->value);
  }
  return DS_StreamText(&s);
}

bool CDS_Map::Read(const char* text) {
  // Emptied first, whatever the text turns out to be.
  Clear();
  if (text == nullptr || text[0] == 0 || text[1] == 0) return false;
  CDS_Map fresh(mask + 1);
  if (text[1] == ':') {
    if (!ReadColonText(&fresh, text)) return false;
  } else {
    MemoryStream s;
    DS_TextStream(text, &s);
    int32_t version = s.ReadInt32();
    if (version != kMapVersion && version != kMapOld) return false;
    int32_t n = s.ReadInt32();
    if (!DS_CountFits(&s, n, 8)) return false;
    RValue key, value;
    RValue_MakeReal(&key, 0);
    RValue_MakeReal(&value, 0);
    bool ok = true;
    for (int32_t i = 0; i < n && ok; ++i) {
      ok = DS_ReadValue(&key, &s, DS_READ_CURRENT) && DS_ReadValue(&value, &s, DS_READ_CURRENT);
      if (ok) fresh.Add(&key, &value);
    }
    DS_Release(&key);
    DS_Release(&value);
    if (!ok) return false;
  }
  // The old contents leave with the fresh object; this map must not be
  // destroyed through a mark among them while that happens.
  DsLockScope lock;
  std::swap(first, fresh.first);
  std::swap(last, fresh.last);
  std::swap(mask, fresh.mask);
  std::swap(count, fresh.count);
  std::swap(tails, fresh.tails);
  std::swap(occupied, fresh.occupied);
  std::swap(index, fresh.index);
  std::swap(indexBits, fresh.indexBits);
  std::swap(indexUsed, fresh.indexUsed);
  std::swap(unindexed, fresh.unindexed);
  std::swap(numericKeys, fresh.numericKeys);
  std::swap(boolKeys, fresh.boolKeys);
  std::swap(int64Keys, fresh.int64Keys);
  ++version;
  ++fresh.version;
  clearing = true;
  fresh.Clear();
  clearing = false;
  return true;
}
