// What the built-in variable table offers the layers around it.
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

// Registers, with the value layer's instance hooks (Instance_Services.h), the
// saved-game value codec, the variable names of the dump and the error shown
// for a physics body that cannot be made: the value layer sits below this one
// and reaches them only through those hooks. Called by Variable_BuiltIn_Init.
void Variable_RegisterInstanceServices();
