// ds maps: a chained table whose bucket count is fixed at creation, plus an
// index from each full 32-bit hash to the first node that carries it.
//
// The chains fix the iteration order: buckets 0..mask, each head to tail in
// insertion order. Nodes with one hash always share a bucket, so the chain of
// same-hash nodes (sameHash links, appended at its end) lists them in the
// bucket's own order; a lookup walks that short chain instead of the bucket,
// and finds exactly the element a walk of the bucket would find first.
#include <atomic>
#include <cstring>
#include <utility>

#include "Base/CRC32.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int32_t kMapVersion = 402, kMapOld = 401;

uint32_t HashDouble(double d) { return CRC32_Buffer(&d, sizeof d); }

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
    map->Append(&key, &value);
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
}  // namespace

CDS_Map::CDS_Map(int32_t bucketCount) : serial(++g_mapSerials) {
  // A count that is not a positive power of two would give a broken mask.
  if (bucketCount <= 0 || (bucketCount & (bucketCount - 1)) != 0 || bucketCount > (1 << 24)) bucketCount = 256;
  mask = bucketCount - 1;
  buckets = static_cast<Bucket*>(MemAllocClear(sizeof(Bucket) * static_cast<size_t>(bucketCount)));
}

CDS_Map::~CDS_Map() {
  Clear();
  MemFree(buckets);
  if (index != nullptr) MemFree(index);
}

int64_t CDS_Map::IndexSlot(uint32_t hash) const {
  if (index == nullptr) return -1;
  uint32_t slotMask = (1u << indexBits) - 1;
  for (uint32_t i = Spread(hash, indexBits);; i = (i + 1) & slotMask) {
    const IndexEntry& e = index[i];
    if (e.first == nullptr) return -1;
    if (e.hash == hash) return i;
  }
}

void CDS_Map::IndexGrow() {
  int32_t oldBits = indexBits;
  IndexEntry* old = index;
  indexBits = oldBits == 0 ? 4 : oldBits + 1;
  index = static_cast<IndexEntry*>(MemAllocClear(sizeof(IndexEntry) << indexBits));
  uint32_t slotMask = (1u << indexBits) - 1;
  for (int64_t i = 0; old != nullptr && i < (int64_t{1} << oldBits); ++i) {
    if (old[i].first == nullptr) continue;
    uint32_t k = Spread(old[i].hash, indexBits);
    while (index[k].first != nullptr) k = (k + 1) & slotMask;
    index[k] = old[i];
  }
  if (old != nullptr) MemFree(old);
}

void CDS_Map::IndexInsert(DSMapElement* e) {
  e->sameHash = nullptr;
  if ((indexUsed + 1) * 2 > (1 << indexBits)) IndexGrow();
  uint32_t slotMask = (1u << indexBits) - 1;
  for (uint32_t i = Spread(e->hash, indexBits);; i = (i + 1) & slotMask) {
    IndexEntry& slot = index[i];
    if (slot.first == nullptr) {
      slot.first = e;
      slot.hash = e->hash;
      ++indexUsed;
      return;
    }
    if (slot.hash == e->hash) {
      DSMapElement* last = slot.first;
      while (last->sameHash != nullptr) last = last->sameHash;
      last->sameHash = e;
      return;
    }
  }
}

void CDS_Map::IndexRemove(DSMapElement* e) {
  int64_t slot = IndexSlot(e->hash);
  if (slot < 0) return;
  DSMapElement* first = index[slot].first;
  if (first != e) {
    while (first->sameHash != e) first = first->sameHash;
    first->sameHash = e->sameHash;
    return;
  }
  if (e->sameHash != nullptr) {
    index[slot].first = e->sameHash;
    return;
  }
  // Backward-shift deletion keeps every probe run unbroken without tombstones.
  uint32_t slotMask = (1u << indexBits) - 1;
  uint32_t hole = static_cast<uint32_t>(slot);
  for (uint32_t i = (hole + 1) & slotMask; index[i].first != nullptr; i = (i + 1) & slotMask) {
    uint32_t home = Spread(index[i].hash, indexBits);
    // Move the entry back when the hole lies cyclically between its home and it.
    if (((i - home) & slotMask) >= ((i - hole) & slotMask)) {
      index[hole] = index[i];
      hole = i;
    }
  }
  index[hole].first = nullptr;
  --indexUsed;
}

DSMapElement* CDS_Map::NewElement(uint32_t hash, const RValue* key, const RValue* value) {
  auto* e = new DSMapElement;
  e->hash = hash;
  RValue_MakeReal(&e->key, 0);
  RValue_MakeReal(&e->value, 0);
  DS_Store(&e->key, key);
  e->key.kind &= KIND_MASK;
  DS_Store(&e->value, value);
  Bucket& b = buckets[hash & static_cast<uint32_t>(mask)];
  e->prev = b.tail;
  e->next = nullptr;
  if (b.tail != nullptr) {
    b.tail->next = e;
  } else {
    b.head = e;
  }
  b.tail = e;
  IndexInsert(e);
  ++count;
  return e;
}

DSMapElement* CDS_Map::Find(const RValue* key) const {
  int64_t slot = IndexSlot(DSMap_KeyHash(key));
  if (slot < 0) return nullptr;
  for (DSMapElement* e = index[slot].first; e != nullptr; e = e->sameHash)
    if (DS_Compare(&e->key, key) == 0) return e;
  return nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  if (Find(key) != nullptr) return false;
  NewElement(DSMap_KeyHash(key), key, value);
  return true;
}

void CDS_Map::Append(const RValue* key, const RValue* value) { NewElement(DSMap_KeyHash(key), key, value); }

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous) {
  DSMapElement* e = Find(key);
  if (e == nullptr) {
    if (previous != nullptr) DS_Fetch(previous, value, true);
    NewElement(DSMap_KeyHash(key), key, value);
    return;
  }
  if (previous != nullptr) DS_Fetch(previous, &e->value, true);
  DS_Store(&e->key, key);
  e->key.kind &= KIND_MASK;
  DS_Store(&e->value, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  DSMapElement* e = Find(key);
  if (e == nullptr) {
    NewElement(DSMap_KeyHash(key), key, value);
    return false;
  }
  DS_Store(&e->value, value);
  return true;
}

void CDS_Map::Delete(const RValue* key) {
  DSMapElement* e = Find(key);
  if (e == nullptr) return;
  Bucket& b = buckets[e->hash & static_cast<uint32_t>(mask)];
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    b.head = e->next;
  }
  if (e->next != nullptr) {
    e->next->prev = e->prev;
  } else {
    b.tail = e->prev;
  }
  IndexRemove(e);
  DS_Release(&e->key);
  DS_Release(&e->value);
  delete e;
  --count;
}

void CDS_Map::FreeAll(bool nested) {
  for (int64_t i = 0; i <= mask; ++i) {
    DSMapElement* e = buckets[i].head;
    buckets[i].head = buckets[i].tail = nullptr;
    while (e != nullptr) {
      DSMapElement* next = e->next;
      if (nested) DS_DestroyMarked(&e->value);
      DS_Release(&e->key);
      DS_Release(&e->value);
      delete e;
      e = next;
    }
  }
  if (index != nullptr) memset(static_cast<void*>(index), 0, sizeof(IndexEntry) << indexBits);
  indexUsed = 0;
  count = 0;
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
  for (DSMapElement* e = source->FindFirst(); e != nullptr; e = source->Next(e))
    NewElement(e->hash, &e->key, &e->value);
}

DSMapElement* CDS_Map::Next(const DSMapElement* e) const {
  if (e->next != nullptr) return e->next;
  for (int64_t b = static_cast<int64_t>(e->hash & static_cast<uint32_t>(mask)) + 1; b <= mask; ++b)
    if (buckets[b].head != nullptr) return buckets[b].head;
  return nullptr;
}

DSMapElement* CDS_Map::FindFirst() const {
  if (count == 0) return nullptr;
  for (int64_t b = 0; b <= mask; ++b)
    if (buckets[b].head != nullptr) return buckets[b].head;
  return nullptr;
}

DSMapElement* CDS_Map::FindLast() const {
  if (count == 0) return nullptr;
  for (int64_t b = mask; b >= 0; --b)
    if (buckets[b].tail != nullptr) return buckets[b].tail;
  return nullptr;
}

DSMapElement* CDS_Map::FindNext(const RValue* key) const {
  for (DSMapElement* e = FindFirst(); e != nullptr; e = Next(e))
    if (DS_Compare(key, &e->key) == 0) return Next(e);
  return nullptr;
}

DSMapElement* CDS_Map::FindPrevious(const RValue* key) const {
  DSMapElement* before = nullptr;
  for (DSMapElement* e = FindFirst(); e != nullptr; before = e, e = Next(e))
    if (DS_Compare(key, &e->key) == 0) return before;
  return nullptr;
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
  for (DSMapElement* e = FindFirst(); e != nullptr; e = Next(e)) {
    DS_WriteValue(&s, &e->key);
    DS_WriteValue(&s, &e->value);
  }
  return DS_StreamText(&s);
}

bool CDS_Map::Read(const char* text) {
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
  std::swap(buckets, fresh.buckets);
  std::swap(mask, fresh.mask);
  std::swap(count, fresh.count);
  std::swap(index, fresh.index);
  std::swap(indexBits, fresh.indexBits);
  std::swap(indexUsed, fresh.indexUsed);
  clearing = true;
  fresh.Clear();
  clearing = false;
  return true;
}
