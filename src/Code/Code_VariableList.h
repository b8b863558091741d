// A small hash list of variables keyed by id, by name or by value, with a
// shared pool of entries and a save/load form; and the readable dump of a
// script value on a console.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class SerialBuffer;
struct tagIConsole;

struct VariableEntry {
  VariableEntry* bucketLink;
  VariableEntry* listLink;  // also the free pool's link
  RValue key;
  RValue value;
  int32_t hash;
};

// When set (a game option), reading a missing variable gives 12345678.9 and
// false instead of 0 and true.
extern bool VariableList_MissingReadsAsError;

class CVariableList {
 public:
  CVariableList() = default;
  virtual ~CVariableList();
  CVariableList(const CVariableList&) = delete;
  CVariableList& operator=(const CVariableList&) = delete;

  VariableEntry* Find(int32_t id) const;
  bool Contains(int32_t id) const { return Find(id) != nullptr; }
  VariableEntry* FindOrAdd(int32_t id);
  VariableEntry* FindByName(const char* name) const;
  VariableEntry* FindByValue(const RValue* value) const;
  // Front of its bucket and of the list.
  void Insert(VariableEntry* entry);
  void SetVar(int32_t id, int32_t arrayIndex, const RValue* value);
  bool GetVar(int32_t id, int32_t arrayIndex, RValue* out) const;
  // Unlinks one entry from its bucket and the list and returns it to the pool.
  bool Remove(int32_t id);
  // Releases every entry to the pool.
  void Clear();
  // Releases every entry onto the caller's chain (linked through listLink).
  void Clear(VariableEntry** head, VariableEntry** tail);
  void Assign(const CVariableList& other);
  void Save(SerialBuffer* buffer) const;
  // False when the data is cut short or damaged (what was read is kept).
  bool Load(SerialBuffer* buffer);
  void Dump(tagIConsole* console) const;
  static void DumpEntry(tagIConsole* console, const VariableEntry* entry);

  int32_t Count() const { return count_; }
  VariableEntry* ListHead() const { return listHead_; }

  // A new entry from the pool (or allocated): key and value undefined.
  static VariableEntry* NewEntry();
  // Entries waiting in the shared pool.
  static int32_t PoolCount();
  static void FreePool();

 private:
  template <typename Visit>
  void ForEachInBucketOrder(Visit visit) const;

  VariableEntry* buckets_[4] = {nullptr, nullptr, nullptr, nullptr};
  VariableEntry* listHead_ = nullptr;
  int32_t count_ = 0;
};

// Prints the value in readable form on the console (arrays up to 30 rows of
// 30 elements).
void Value_Dump(tagIConsole* console, const RValue* value);
