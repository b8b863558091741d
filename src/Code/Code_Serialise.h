// Value serialisation: the typed-buffer form of one script value that saved
// games use for global and instance variables. One value is its kind word
// (s32), then by kind: a number or bool as f64, an int64 as u64, a string as
// a zero-terminated buffer string, an int32 as s32, an array as its row count
// R (s32) and R rows of {length L (s32), L values}. Every other kind is its
// kind word alone.
//
// Saved data is outside input. Loading therefore:
// - never restores a raw pointer (a pointer kind fails the load; the writer
//   writes pointers as undefined, an address being meaningless in another run);
// - restores kinds whose payload cannot travel (objects, vectors, accessors,
//   iterators) as undefined, and fails on any kind it does not know;
// - bounds every count by the bytes that remain and by the array limits, and
//   nesting by kSerialMaxDepth, so a crafted input fails with a console
//   message instead of allocating without bound or recursing off the stack.
// An array that holds itself is written once; the inner occurrence is
// written as undefined.
//
// SerialBuffer is the least of the runtime's binary buffer that this needs:
// typed writes and reads at the buffer's alignment and the bytes left. The
// buffer subsystem implements it over its own buffers; SerialMemoryBuffer is
// a growable one in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Javascript/RValue.h"

// Buffer data types used here (the buffer subsystem's numbering).
enum SerialType : int {
  SERIAL_S32 = 6,
  SERIAL_F64 = 9,
  SERIAL_STRING = 11,
  SERIAL_U64 = 12,
};

constexpr int kSerialMaxDepth = 256;

class SerialBuffer {
 public:
  virtual ~SerialBuffer() = default;
  // Aligns the cursor and writes one value converted to the type; 0 done,
  // -1 bad type or a string without text.
  virtual int Write(int type, const RValue* value) = 0;
  // Aligns the cursor and reads one value: s32 gives an int32 value, f64 a
  // number, u64 an int64, a string a string. result is released first. 0 done,
  // -1 when the data ends first (result then the number -3).
  virtual int Read(int type, RValue* result) = 0;
  // Bytes between the cursor and the end of the data.
  virtual int64_t Remaining() const = 0;
};

class SerialMemoryBuffer : public SerialBuffer {
 public:
  explicit SerialMemoryBuffer(int32_t alignment = 1);
  // A buffer holding a copy of bytes, cursor at 0.
  SerialMemoryBuffer(const void* bytes, size_t size, int32_t alignment = 1);
  ~SerialMemoryBuffer() override;
  SerialMemoryBuffer(const SerialMemoryBuffer&) = delete;
  SerialMemoryBuffer& operator=(const SerialMemoryBuffer&) = delete;

  int Write(int type, const RValue* value) override;
  int Read(int type, RValue* result) override;
  int64_t Remaining() const override;

  const uint8_t* Data() const { return data; }
  size_t Size() const { return size; }
  void Rewind() { cursor = 0; }

 private:
  void Align();
  void Put(const void* bytes, size_t n);

  uint8_t* data = nullptr;
  size_t size = 0;      // bytes of data (the used size)
  size_t capacity = 0;
  size_t cursor = 0;
  size_t alignment = 1;
};

void RValue_Serialise(const RValue* value, SerialBuffer* buffer);
// Releases what value holds, then reads one value into it. False (value
// undefined, a console message given) for data that is cut short or crafted.
bool RValue_Deserialise(RValue* value, SerialBuffer* buffer);
