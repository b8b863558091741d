// Seams of the built-in variable table.
//
// Families of built-in variables whose owners come later (game, room, view,
// input, physics, platform) stand in the table from the start, so that every
// id is the one the compiled game binds, with the read-only marks of the
// table. Until the owner binds its handlers (Variable_BuiltIn_Bind) such an
// entry reads as undefined with the result false and refuses every store
// (false, nothing stored): it never pretends to hold a value.
//
// Saved games: the value layer's instance record and the globals section
// serialise values through Code_Serialise; StreamSerialBuffer lets them do
// that on a MemoryStream (alignment 1, little-endian, strings NUL-terminated).
#pragma once

#include <cstdint>

#include "Code/Code_Serialise.h"

class CInstance;
class MemoryStream;
class ZQObjectBase;

bool Variable_UnboundGet(CInstance* self, int32_t index, RValue* out);
bool Variable_UnboundSet(CInstance* self, int32_t index, RValue* value);

class StreamSerialBuffer : public SerialBuffer {
 public:
  explicit StreamSerialBuffer(MemoryStream* stream) : stream_(stream) {}
  int Write(int type, const RValue* value) override;
  int Read(int type, RValue* result) override;
  int64_t Remaining() const override;

 private:
  MemoryStream* stream_;
};

// Accessor pairs held in global-scope slots are called through the script
// object runtime, which registers these; until it does, a getter yields
// nothing (out stays unset) and a setter stores nothing.
struct VariableAccessorHooks {
  void (*callGetter)(ZQObjectBase* accessor, ZQObjectBase* self, RValue* out);
  void (*callSetter)(ZQObjectBase* accessor, ZQObjectBase* self, RValue* value);
};
void Variable_SetAccessorHooks(const VariableAccessorHooks* hooks);
const VariableAccessorHooks& Variable_AccessorHooks();

// Registers the saved-game value codec and the variable names of the dump
// with the value layer's instance seams.
void Variable_InstallInstanceSeams();
