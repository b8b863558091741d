/*
 * Keeps script variables in entries that sit on two chains at once: one of four buckets, picked by
 * the low two bits of the entry's hash and used for lookups, and one list through the whole
 * container, used for emptying it. Entries come from a pool shared by all lists; Remove and the
 * plain Clear give them back to it, while the other Clear hands them to the caller's chain. Save
 * writes names instead of ids, and Load turns each name into an id again through the variable
 * tables, so those must be set up first. Value_Dump prints values for the entry dumps.
 */
#include "Code/Code_VariableList.h"

#include <cmath>
#include <cstring>

#include "Base/CRC32.h"
#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Serialise.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Compare.h"
#include "Platform/MemoryManager.h"

bool VariableList_MissingReadsAsError = false;

namespace {

constexpr int kDumpLimit = 30;

// Free entries, linked through listLink. Their keys and values are already undefined, so taking
// one out or freeing the pool has no string or array to release.
VariableEntry* g_pool = nullptr;
int32_t g_poolCount = 0;

void MakeUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNDEFINED;
}

// Empties an entry's key and value (strings and arrays released).
void Empty(VariableEntry* e) {
  RValue_Free(&e->key);
  RValue_Free(&e->value);
  MakeUndefined(&e->key);
  MakeUndefined(&e->value);
}

// Overwrites listLink with the pool's link, so the caller must have unlinked the entry, or read
// its successor, before calling this.
void Release(VariableEntry* e) {
  Empty(e);
  e->bucketLink = nullptr;
  e->listLink = g_pool;
  g_pool = e;
  ++g_poolCount;
}

bool KeyIsId(const VariableEntry* e, int32_t id) { return RValue_Kind(&e->key) == VALUE_INT32 && e->key.v32 == id; }

const char* IdName(int32_t id) { return Code_Variable_GetName(nullptr, VARIABLE_SELF, id); }

}  // namespace

// A reused entry needs just its links and hash reset, because Release left its key and value
// undefined; a newly allocated one gets them made undefined here.
VariableEntry* CVariableList::NewEntry() {
  VariableEntry* e = g_pool;
  if (e != nullptr) {
    g_pool = e->listLink;
    --g_poolCount;
  } else {
    e = static_cast<VariableEntry*>(MemAllocClear(sizeof(VariableEntry)));
    MakeUndefined(&e->key);
    MakeUndefined(&e->value);
  }
  e->bucketLink = e->listLink = nullptr;
  e->hash = 0;
  return e;
}

int32_t CVariableList::PoolCount() { return g_poolCount; }

// Frees the idle entries alone; those still held by a list or by a caller's chain are not reached.
void CVariableList::FreePool() {
  while (g_pool != nullptr) {
    VariableEntry* next = g_pool->listLink;
    MemFree(g_pool);
    g_pool = next;
  }
  g_poolCount = 0;
}

CVariableList::~CVariableList() { Clear(); }

// Visits bucket 0 to bucket 3, each from its newest entry to its oldest. The link is read after
// the visit, so the visitor must not release or relink the entry it is given.
template <typename Visit>
void CVariableList::ForEachInBucketOrder(Visit visit) const {
  for (VariableEntry* head : buckets_)
    for (VariableEntry* e = head; e != nullptr; e = e->bucketLink) visit(e);
}

// An id picks its bucket by its low two bits: 100005 & 3 is 1. The match is made on the key and
// not on the hash, so entries whose hash is the whole id and entries whose hash is just id & 3 are
// both found.
VariableEntry* CVariableList::Find(int32_t id) const {
  for (VariableEntry* e = buckets_[id & 3]; e != nullptr; e = e->bucketLink)
    if (KeyIsId(e, id)) return e;
  return nullptr;
}

// The key and hash must be set before this call, since the hash picks the bucket. Duplicates are
// not looked for: a second entry with the same key would hide the older one from lookups, being
// nearer the front.
void CVariableList::Insert(VariableEntry* entry) {
  VariableEntry*& bucket = buckets_[entry->hash & 3];
  entry->bucketLink = bucket;
  bucket = entry;
  entry->listLink = listHead_;
  listHead_ = entry;
  ++count_;
}

// A new variable starts as the real number 0, not as undefined.
VariableEntry* CVariableList::FindOrAdd(int32_t id) {
  if (VariableEntry* e = Find(id)) return e;
  VariableEntry* e = NewEntry();
  RValue_MakeInt32(&e->key, id);
  RValue_MakeReal(&e->value, 0);
  e->hash = id & 3;
  Insert(e);
  return e;
}

VariableEntry* CVariableList::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  const int32_t hash = static_cast<int32_t>(CRC32_StringChecked(name));
  for (VariableEntry* e = buckets_[hash & 3]; e != nullptr; e = e->bucketLink) {
    // The cheap hash test comes first; the kind test passes over entries keyed by id, and the text
    // comparison below settles two names that share a hash.
    if (e->hash != hash || RValue_Kind(&e->key) != VALUE_STRING) continue;
    const char* text = RValue_StringText(&e->key);
    if (text != nullptr && strcmp(text, name) == 0) return e;
  }
  return nullptr;
}

// The hashes must be equal before the values are compared, so the tolerance of the comparison
// matters just among keys with the same hash.
VariableEntry* CVariableList::FindByValue(const RValue* value) const {
  const int32_t hash = static_cast<int32_t>(RValue_Hash(value));
  for (VariableEntry* e = buckets_[hash & 3]; e != nullptr; e = e->bucketLink)
    if (e->hash == hash && RValue_Compare(&e->key, value, false, MathEpsilon) == 0) return e;
  return nullptr;
}

// The entry is created before the value is stored, so the variable exists from then on, with 0 as
// its starting value.
void CVariableList::SetVar(int32_t id, int32_t arrayIndex, const RValue* value) {
  ArrayIndexError.pending = false;
  VariableEntry* e = FindOrAdd(id);
  Array_Assign(&e->value, value, arrayIndex);
}

bool CVariableList::GetVar(int32_t id, int32_t arrayIndex, RValue* out) const {
  ArrayIndexError.pending = false;
  VariableAccessFailed = false;
  if (VariableEntry* e = Find(id)) return Array_GetElement(out, &e->value, arrayIndex);
  // The old content of out is released before a number is written over it.
  RValue_Free(out);
  if (VariableList_MissingReadsAsError) {
    RValue_MakeReal(out, 12345678.9);
    return false;
  }
  RValue_MakeReal(out, 0);
  return true;
}

bool CVariableList::Remove(int32_t id) {
  // Walks by the address of each link, so that unlinking the first entry of a bucket and a later
  // one are the same assignment.
  VariableEntry** link = &buckets_[id & 3];
  while (*link != nullptr && !KeyIsId(*link, id)) link = &(*link)->bucketLink;
  VariableEntry* e = *link;
  if (e == nullptr) return false;
  *link = e->bucketLink;
  // The list is linked one way, so it is walked from the head to find the link that leads to this
  // entry. This has to come before Release, which reuses listLink for the pool.
  for (VariableEntry** l = &listHead_; *l != nullptr; l = &(*l)->listLink) {
    if (*l == e) {
      *l = e->listLink;
      break;
    }
  }
  --count_;
  Release(e);
  return true;
}

void CVariableList::Clear() {
  for (VariableEntry* e = listHead_; e != nullptr;) {
    // Read before Release, which points listLink into the pool.
    VariableEntry* next = e->listLink;
    Release(e);
    e = next;
  }
  for (VariableEntry*& b : buckets_) b = nullptr;
  listHead_ = nullptr;
  count_ = 0;
}

// Appends the emptied entries, in list order, to the chain the caller passes; a null *tail means
// that chain is still empty. With X on the chain and a list of C, B, A, the result is X, C, B, A.
// The pool and its count are not touched.
void CVariableList::Clear(VariableEntry** head, VariableEntry** tail) {
  for (VariableEntry* e = listHead_; e != nullptr;) {
    VariableEntry* next = e->listLink;
    Empty(e);
    e->bucketLink = nullptr;
    e->listLink = nullptr;
    if (*tail != nullptr)
      (*tail)->listLink = e;
    else
      *head = e;
    *tail = e;
    e = next;
  }
  for (VariableEntry*& b : buckets_) b = nullptr;
  listHead_ = nullptr;
  count_ = 0;
}

void CVariableList::Assign(const CVariableList& other) {
  // Clearing first would destroy the source if a list were assigned to itself.
  if (&other == this) return;
  Clear();
  other.ForEachInBucketOrder([&](const VariableEntry* from) {
    VariableEntry* e = NewEntry();
    RValue_Copy(&e->key, &from->key);
    RValue_Copy(&e->value, &from->value);
    e->hash = from->hash;
    // Inserting at the front reverses the order within each bucket: entries visited as c, b, a end
    // up as a, b, c in the copy.
    Insert(e);
  });
}

// The form is the entry count, then a name and a value for each entry. A key that is not an
// integer id is written under whatever name id -1 gives.
void CVariableList::Save(SerialBuffer* buffer) const {
  RValue number;
  RValue_MakeInt32(&number, count_);
  buffer->Write(SERIAL_S32, &number);
  ForEachInBucketOrder([&](const VariableEntry* e) {
    RValue name;
    RValue_InitString(&name, IdName(RValue_Kind(&e->key) == VALUE_INT32 ? e->key.v32 : -1));
    buffer->Write(SERIAL_STRING, &name);
    RValue_Free(&name);
    RValue_Serialise(&e->value, buffer);
  });
}

bool CVariableList::Load(SerialBuffer* buffer) {
  Clear();
  RValue number;
  RValue_MakeReal(&number, 0);
  if (buffer->Read(SERIAL_S32, &number) != 0) return false;
  const int32_t n = RValue_Kind(&number) == VALUE_INT32 ? number.v32 : static_cast<int32_t>(number.val);
  if (n < 0) return false;
  for (int32_t i = 0; i < n; ++i) {
    RValue name;
    RValue_MakeReal(&name, 0);
    if (buffer->Read(SERIAL_STRING, &name) != 0) {
      RValue_Free(&name);
      return false;
    }
    const char* text = RValue_StringText(&name);
    const int32_t id = Code_Variable_FindFlat(text);
    RValue value;
    RValue_MakeReal(&value, 0);
    // The value is read even when the name is unknown, to move the buffer on to the next pair.
    bool read = RValue_Deserialise(&value, buffer);
    if (read && id < 0) {
      ReleaseConsole.Output("WARNING: Load game failed to find variable \"%s\"\n", text != nullptr ? text : "");
    } else if (read) {
      VariableEntry* e = NewEntry();
      RValue_MakeInt32(&e->key, id);
      // The whole id serves as the hash here; its low two bits pick the same bucket as the id & 3
      // used by FindOrAdd.
      e->hash = id;
      e->value = value;  // the entry takes the value over
      // Without this, the RValue_Free below would release the string or array that the entry now
      // owns.
      MakeUndefined(&value);
      Insert(e);
    }
    RValue_Free(&value);
    RValue_Free(&name);
    if (!read) return false;
  }
  return true;
}

void CVariableList::DumpEntry(tagIConsole* console, const VariableEntry* e) {
  if (RValue_Kind(&e->key) == VALUE_STRING) {
    const char* text = RValue_StringText(&e->key);
    console->Output("%s = ", text != nullptr ? text : "NULL");
  } else {
    const int32_t id = RValue_Kind(&e->key) == VALUE_INT32 ? e->key.v32 : -1;
    console->Output("%s(%d) = ", IdName(id), id);
  }
  Value_Dump(console, &e->value);
  console->Output("\n");
}

void CVariableList::Dump(tagIConsole* console) const {
  ForEachInBucketOrder([&](const VariableEntry* e) { DumpEntry(console, e); });
}

void Value_Dump(tagIConsole* console, const RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL: {
      const double d = value->val;
      // Whole numbers print without decimals: 5.0 gives 5, while 2.5 gives 2.500000. The
      // finiteness and size tests keep the cast to int in range, so NaN, infinities and numbers
      // from 2147483648 up in size take the %f form.
      if (std::isfinite(d) && d == std::nearbyint(d) && std::fabs(d) < 2147483648.0)
        console->Output("%d", static_cast<int>(d));
      else
        console->Output("%f", d);
      break;
    }
    case VALUE_STRING: {
      const char* text = RValue_StringText(value);
      console->Output("\"%s\"", text != nullptr ? text : "");
      break;
    }
    case VALUE_ARRAY: {
      const RefArray* a = value->pRefArray;
      const int32_t rows = a != nullptr ? a->rowCount : 0;
      console->Output("{ ");
      for (int32_t r = 0; r < rows && r < kDumpLimit; ++r) {
        const ArrayRow& row = a->rows[r];
        console->Output("{ ");
        // Elements are dumped by recursion, so nested arrays print in braces of their own, with
        // the same limits applied at each level.
        for (int32_t i = 0; i < row.length && i < kDumpLimit; ++i) {
          if (i > 0) console->Output(" ,");
          Value_Dump(console, &row.items[i]);
        }
        if (row.length > kDumpLimit) console->Output(" ... ");
        console->Output("},  ");
      }
      if (rows > kDumpLimit) console->Output(" ... ");
      console->Output(" }");
      break;
    }
    case VALUE_PTR: console->Output("%p", value->ptr); break;
    case VALUE_UNDEFINED: console->Output("undefined"); break;
    case VALUE_OBJECT: console->Output("[[Object %p]]", static_cast<void*>(value->pObj)); break;
    case VALUE_INT32: console->Output("%d", value->v32); break;
    case VALUE_INT64: console->Output("%ld", static_cast<long>(value->v64)); break;
    case VALUE_BOOL: console->Output("%s", value->val != 0 ? "true" : "false"); break;
    case VALUE_ITERATOR: console->Output("iterator"); break;
    case VALUE_UNSET: console->Output("unset"); break;
    default: console->Output("UNKNOWN TYPE!!!"); break;
  }
}
