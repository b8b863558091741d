// IBuffer: the runtime's binary buffer. The byte core (BufferCore: block,
// kind, alignment, cursor, used size, raw reads and writes, resize, save) with
// typed reads and writes of script values and the bulk operations on top; the
// core's invariants hold, and every peek, poke and bulk copy is bounded by the
// size as well (a wrap buffer goes round its end instead).
// An IBuffer is the value serialiser's SerialBuffer: RValue_Serialise and
// RValue_Deserialise write and read script values straight into it.
#pragma once

#include <cstdint>

#include "Code/Code_Serialise.h"
#include "IO/LoadSaveBuffer.h"
#include "Javascript/RValue.h"

enum BufferType : int32_t {
  BUFFER_U8 = 1,
  BUFFER_S8 = 2,
  BUFFER_U16 = 3,
  BUFFER_S16 = 4,
  BUFFER_U32 = 5,
  BUFFER_S32 = 6,
  BUFFER_F16 = 7,
  BUFFER_F32 = 8,
  BUFFER_F64 = 9,
  BUFFER_BOOL = 10,
  BUFFER_STRING = 11,
  BUFFER_U64 = 12,
  BUFFER_TEXT = 13,
};

// Status of the value operations.
constexpr int BUFFER_OK = 0;
constexpr int BUFFER_BAD_TYPE = -1;
constexpr int BUFFER_NO_SPACE = -2;
constexpr int BUFFER_BYTES_ONLY = -4;

// Bytes of a data type; 0 for strings, texts and unknown types.
int Buffer_SizeOf(int type);
uint16_t Buffer_FloatToHalf(float f);
float Buffer_HalfToFloat(uint16_t h);

class IBuffer : public SerialBuffer, public BufferCore {
 public:
  IBuffer();
  IBuffer(int32_t size, uint32_t kind, int32_t alignment);
  IBuffer(void* memory, int32_t size, uint32_t kind, int32_t alignment, bool owns);
  ~IBuffer() override;
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  int Write(int type, const RValue* value) override;
  int WriteArray(int type, const void* source, int32_t count);
  int Read(int type, RValue* result) override;
  // Bytes between the cursor and the end of the buffer.
  int64_t Remaining() const override { return cursor >= 0 && cursor < size ? size - cursor : 0; }
  // False when refused (result left as the caller set it).
  virtual bool Peek(int32_t offset, int type, RValue* result);
  virtual void Poke(int32_t offset, int type, const RValue* value);

  int WriteString(const char* text);
  char* ReadString();

  // ---- Bulk operations (none moves the cursor) ----
  int Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
  int LoadMemory(const void* memory, int64_t length, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
  void Base64Encode(RValue* result, int32_t offset, int32_t size) const;
  int Base64Decode(const char* text, int32_t destinationOffset, int32_t count);
  void MD5(RValue* result, int32_t offset, int32_t size) const;
  void SHA1(RValue* result, int32_t offset, int32_t size) const;
  void CopyTo(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset) const;
  void Fill(int32_t offset, int32_t size, int type, const RValue* value, int32_t stride, bool zeroGaps);
  // New memory-manager blocks (the caller owns them), null on failure.
  uint8_t* Compress(int32_t offset, int32_t size, int32_t* length) const;
  uint8_t* Decompress(int32_t* length) const;
  // The surface's pixels read into the buffer from offset, row r at
  // offset + r x (4 x width + row gap); nothing for a missing surface or a
  // buffer too small (or a range before its start).
  void GetSurface(int32_t surface, int32_t offset, int32_t rowGap);
  // Width x height RGBA pixels in packed rows from offset uploaded into the
  // surface at (0, 0); nothing for a missing surface or a buffer too small.
  void SetSurface(int32_t surface, int32_t offset);

  RValue scratch{};

 protected:
  // Encodes a value; the bytes (or the text) and their length. Status.
  int Encode(int type, const RValue* value, uint8_t bytes[8], const char** text, int32_t* length, bool fill) const;
  void Decode(int type, const uint8_t* bytes, RValue* result) const;
};

class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
};

// Bytes only: buffer_u8, no alignment, no wrapping, no growth.
class Buffer_Fast : public IBuffer {
 public:
  using IBuffer::IBuffer;
  int Write(int type, const RValue* value) override;
  int Read(int type, RValue* result) override;
  bool Peek(int32_t offset, int type, RValue* result) override;
  void Poke(int32_t offset, int type, const RValue* value) override;
};

// The copy rule of loads, decodes and buffer-to-buffer copies: count bytes
// (negative: all) from source[sourceOffset] into the buffer at
// destinationOffset. The end position in the destination, or -1.
int32_t Buffer_CopyIn(IBuffer* destination, const uint8_t* source, int64_t sourceLength, int64_t sourceOffset,
                      int64_t count, int64_t destinationOffset, bool mayGrow, bool destinationWraps,
                      bool sourceWraps);
int32_t Buffer_CopyOut(uint8_t* destination, int64_t destinationLength, const uint8_t* source,
                       int64_t sourceLength, int64_t sourceOffset, int64_t count, int64_t destinationOffset,
                       bool destinationWraps, bool sourceWraps);

// Largest output buffer_decompress makes before it stops (the default), and
// the setting that changes it.
constexpr int64_t BUFFER_DECOMPRESS_LIMIT = int64_t{256} << 20;
void Buffer_SetDecompressLimit(int64_t bytes);
