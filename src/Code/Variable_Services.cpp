// The built-in variable table's unbound families, the saved-game value codec
// over a MemoryStream and its registration with the value layer.
#include "Code/Variable_Services.h"

#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/Value_Convert.h"
#include "Support/MemoryStream.h"

bool Variable_UnboundGet(CInstance*, int32_t, RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = VALUE_UNDEFINED;
  return false;
}

bool Variable_UnboundSet(CInstance*, int32_t, RValue*) { return false; }

int StreamSerialBuffer::Write(int type, const RValue* value) {
  stream_->AlignWrite();
  switch (type) {
    case SERIAL_S32:
      stream_->WriteInt32(RValue_Kind(value) == VALUE_INT32 ? value->v32 : RValue_ToInt32(value));
      return 0;
    case SERIAL_F64:
      stream_->WriteReal(RValue_Kind(value) == VALUE_REAL ? value->val : RValue_ToReal(value));
      return 0;
    case SERIAL_U64:
      stream_->WriteInt64(RValue_Kind(value) == VALUE_INT64 ? value->v64 : RValue_ToInt64(value));
      return 0;
    case SERIAL_STRING: {
      const char* text = RValue_StringText(value);
      if (text == nullptr) return -1;
      stream_->WriteBytes(text, static_cast<int64_t>(strlen(text)) + 1);
      return 0;
    }
    default:
      return -1;
  }
}

int StreamSerialBuffer::Read(int type, RValue* result) {
  RValue_Free(result);
  stream_->AlignRead();
  auto cutShort = [result]() {
    RValue_MakeReal(result, -3.0);
    return -1;
  };
  switch (type) {
    case SERIAL_S32:
      if (stream_->Left() < 4) return cutShort();
      RValue_MakeInt32(result, stream_->ReadInt32());
      return 0;
    case SERIAL_F64:
      if (stream_->Left() < 8) return cutShort();
      RValue_MakeReal(result, stream_->ReadReal());
      return 0;
    case SERIAL_U64:
      if (stream_->Left() < 8) return cutShort();
      RValue_MakeInt64(result, stream_->ReadInt64());
      return 0;
    case SERIAL_STRING: {
      int64_t left = stream_->Left();
      const char* at = reinterpret_cast<const char*>(stream_->GetData() + stream_->GetPosition());
      const void* end = left > 0 ? memchr(at, 0, static_cast<size_t>(left)) : nullptr;
      if (end == nullptr) return cutShort();
      RValue_InitString(result, at);
      result->flags = 0;
      stream_->Seek(static_cast<const char*>(end) - at + 1, 1);
      return 0;
    }
    default:
      RValue_MakeReal(result, -3.0);
      return -1;
  }
}

int64_t StreamSerialBuffer::Remaining() const { return stream_->Left(); }

namespace {

void SerialiseToStream(const RValue* value, MemoryStream* stream) {
  StreamSerialBuffer buffer(stream);
  RValue_Serialise(value, &buffer);
}

bool DeserialiseFromStream(RValue* value, MemoryStream* stream) {
  StreamSerialBuffer buffer(stream);
  return RValue_Deserialise(value, &buffer);
}

const char* InstanceVariableName(int32_t slot) {
  return Code_Variable_GetName(nullptr, VARIABLE_SELF, slot + VARIABLE_ID_BASE);
}

}  // namespace

void Variable_RegisterInstanceServices() {
  static const InstanceValueCodec codec = {SerialiseToStream, DeserialiseFromStream};
  Instance_SetValueCodec(&codec);
  InstanceScriptHooks hooks = Instance_Script();
  hooks.variableName = InstanceVariableName;
  Instance_SetScriptHooks(&hooks);
  InstancePhysicsHooks physics = Instance_Physics();
  physics.showError = [](const char* text) { Error_Show(text, false); };
  Instance_SetPhysicsHooks(&physics);
}
