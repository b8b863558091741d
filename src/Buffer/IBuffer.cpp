// IBuffer's construction and typed value encoding (the cursor, alignment and
// raw bytes are the byte core's).
#include "Buffer/IBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"

// The table is indexed by the BufferType value, so its order must follow the enum. No entry
// exceeds 8, which is why Encode, Read and Peek can work in 8-byte arrays; a wider type would need
// those enlarged too.
int Buffer_SizeOf(int type) {
  static const int kSizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
  return type >= 1 && type <= 13 ? kSizes[type] : 0;
}

// Moves the exponent from a bias of 127 to one of 15 (the 112 below) and keeps the top 10 of the
// 23 significand bits. For 1.0, e is 127 and m is 0, which gives 15 << 10 = 0x3c00.
uint16_t Buffer_FloatToHalf(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  uint32_t e = (bits >> 23) & 0xff;
  uint32_t m = bits & 0x7fffff;
  // A NaN is settled before the rounding, whose carry could clear its significand and turn it into
  // an infinity.
  if (e == 255 && m != 0) return sign | 0x7e00;
  if (m & 0x1000) m += 0x2000;  // round to nearest, ties away from zero
  if (m & 0x800000) {           // the rounding carried out of the significand
    m = 0;
    ++e;
  }
  // Tested after the rounding, so a value that rounds up to 2^16 becomes infinity: 65520 has e =
  // 142 and m = 0x7ff000, the carry makes e 143, and the result is 0x7c00. A float infinity (e =
  // 255, m = 0) ends here too.
  if (e >= 143) return sign | 0x7c00;
  if (e >= 113) return static_cast<uint16_t>(sign | ((e - 112) << 10) | (m >> 13));
  // Too small for a normal half: the implicit leading bit is made explicit and shifted down into
  // units of 2^-24. For 2^-15, e is 112, the shift is 14 and 0x800000 becomes 0x200. From a shift
  // of 24 no bit is left, so only the sign remains, and the return also keeps the shift below the
  // word's width.
  uint32_t shift = 126 - e;
  if (shift >= 24) return sign;
  return static_cast<uint16_t>(sign | ((m | 0x800000) >> shift));
}

float Buffer_HalfToFloat(uint16_t h) {
  uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  uint32_t e = (h >> 10) & 0x1f;
  uint32_t m = h & 0x3ff;
  uint32_t bits;
  if (e == 0) {
    if (m == 0) {
      bits = sign;
    } else {
      // A subnormal half is normal as a float, so its highest set bit becomes the implicit one and
      // the exponent follows from that bit's place. For m = 0x200, lz is 22, the exponent is 112
      // and the remaining bits are 0, which is 2^-15. Zero is handled apart because __builtin_clz
      // is undefined for it.
      int lz = __builtin_clz(m);  // of a 32-bit word
      bits = sign | static_cast<uint32_t>(134 - lz) << 23 | ((m << (lz - 8)) & 0x7fffff);
    }
  } else if (e == 31) {
    // Infinity (m = 0) stays infinity, and a NaN keeps its payload in the top significand bits.
    bits = sign | 0x7f800000 | m << 13;
  } else {
    bits = sign | (e + 112) << 23 | m << 13;
  }
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Every constructor gives scratch a valid value, because the destructor and the string helpers
// free it without checking whether it was set.
IBuffer::IBuffer() { RValue_MakeReal(&scratch, 0); }

IBuffer::IBuffer(int32_t n, uint32_t k, int32_t a) : BufferCore(n, k, a) { RValue_MakeReal(&scratch, 0); }

IBuffer::IBuffer(void* memory, int32_t n, uint32_t k, int32_t a, bool owns) : BufferCore(memory, n, k, a, owns) {
  RValue_MakeReal(&scratch, 0);
}

IBuffer::~IBuffer() { RValue_Free(&scratch); }

// A typed write stores the bit pattern of its width: the low bits of the
// value's whole integer however large it is (a buffer_s32 of 0xFFFFFFFF
// writes -1, a buffer_u8 of 2^32 + 5 writes 5), not the end of the int32
// range that an integer argument past it reads as.
static uint32_t LowBits(const RValue* v) { return static_cast<uint32_t>(static_cast<uint64_t>(Arg_GetInt64(v, 0))); }

// Turns a value into the bytes to store without touching the buffer. Numbers go into b; for
// strings and texts, text points at the characters and b is left unset, so callers pick their
// source by whether text is null. Both the length and the text are set before the type is looked
// at.
int IBuffer::Encode(int type, const RValue* v, uint8_t b[8], const char** text, int32_t* length, bool fill) const {
  *text = nullptr;
  *length = Buffer_SizeOf(type);
  switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL: {
      const uint32_t n = type == BUFFER_BOOL ? (Arg_GetBool(v, 0) ? 1u : 0u) : LowBits(v);
      b[0] = static_cast<uint8_t>(n);
      return BUFFER_OK;
    }
    case BUFFER_U16:
    case BUFFER_S16: {
      // Outside a fill, the unsigned 16-bit and 32-bit types convert through Arg_GetUInt32 instead
      // of taking the low bits as their signed partners do. A buffer_s16 of 70000 stores 70000 -
      // 65536 = 4464.
      uint32_t n = type == BUFFER_U16 && !fill ? Arg_GetUInt32(v, 0) : LowBits(v);
      b[0] = static_cast<uint8_t>(n);
      b[1] = static_cast<uint8_t>(n >> 8);
      return BUFFER_OK;
    }
    case BUFFER_U32:
    case BUFFER_S32: {
      uint32_t n = type == BUFFER_U32 && !fill ? Arg_GetUInt32(v, 0) : LowBits(v);
      memcpy(b, &n, 4);
      return BUFFER_OK;
    }
    case BUFFER_F16: {
      uint16_t h = Buffer_FloatToHalf(static_cast<float>(Arg_GetReal(v, 0)));
      memcpy(b, &h, 2);
      return BUFFER_OK;
    }
    case BUFFER_F32: {
      float f = Arg_GetFloat(v, 0);
      memcpy(b, &f, 4);
      return BUFFER_OK;
    }
    case BUFFER_F64: {
      double d = Arg_GetReal(v, 0);
      memcpy(b, &d, 8);
      return BUFFER_OK;
    }
    case BUFFER_U64: {
      int64_t n = Arg_GetInt64(v, 0);
      memcpy(b, &n, 8);
      return BUFFER_OK;
    }
    case BUFFER_STRING:
    case BUFFER_TEXT: {
      const char* t = Arg_GetString(v, 0);
      if (t == nullptr) return BUFFER_BAD_TYPE;
      *text = t;
      *length = static_cast<int32_t>(strlen(t)) + (type == BUFFER_STRING ? 1 : 0);
      return BUFFER_OK;
    }
    default:
      return BUFFER_BAD_TYPE;
  }
}

// The fixed-size inverse of Encode; b must hold Buffer_SizeOf(type) bytes. The old content of the
// result is freed first, so it must already be a valid value.
void IBuffer::Decode(int type, const uint8_t* b, RValue* r) const {
  RValue_Free(r);
  switch (type) {
    case BUFFER_U8:
    case BUFFER_BOOL:
      RValue_MakeInt32(r, b[0]);
      return;
    case BUFFER_S8:
      RValue_MakeInt32(r, static_cast<int8_t>(b[0]));
      return;
    case BUFFER_U16:
      RValue_MakeInt32(r, b[0] | b[1] << 8);
      return;
    case BUFFER_S16:
      RValue_MakeInt32(r, static_cast<int16_t>(b[0] | b[1] << 8));
      return;
    case BUFFER_U32: {
      uint32_t n;
      memcpy(&n, b, 4);
      // Made a 64-bit integer because the upper half of the range does not fit an int32:
      // 0xFFFFFFFF reads as 4294967295, where buffer_s32 gives -1.
      RValue_MakeInt64(r, n);
      return;
    }
    case BUFFER_S32: {
      int32_t n;
      memcpy(&n, b, 4);
      RValue_MakeInt32(r, n);
      return;
    }
    case BUFFER_F16: {
      uint16_t h = static_cast<uint16_t>(b[0] | b[1] << 8);
      RValue_MakeReal(r, Buffer_HalfToFloat(h));
      return;
    }
    case BUFFER_F32: {
      float f;
      memcpy(&f, b, 4);
      RValue_MakeReal(r, f);
      return;
    }
    case BUFFER_F64: {
      double d;
      memcpy(&d, b, 8);
      RValue_MakeReal(r, d);
      return;
    }
    case BUFFER_U64: {
      int64_t n;
      memcpy(&n, b, 8);
      RValue_MakeInt64(r, n);
      return;
    }
    default:
      RValue_MakeReal(r, 0);
      return;
  }
}

int IBuffer::Write(int type, const RValue* value) {
  // The value is converted first: one whose script threw leaves the buffer,
  // its position included, as it was.
  uint8_t bytes[8];
  const char* text = nullptr;
  int32_t length = 0;
  const int status = type >= 1 && type <= 13 ? Encode(type, value, bytes, &text, &length, false) : BUFFER_BAD_TYPE;
  // The cursor is aligned even when the type or value is then refused, and a full buffer that
  // cannot grow reports no space ahead of a bad type.
  AlignCursor();
  if (cursor >= size && kind != BUFFER_GROW) return BUFFER_NO_SPACE;
  if (status != BUFFER_OK) return status;
  const uint8_t* source = text != nullptr ? reinterpret_cast<const uint8_t*>(text) : bytes;
  int64_t end = static_cast<int64_t>(cursor) + length;
  if (end > size && kind != BUFFER_WRAP) {
    if (kind != BUFFER_GROW) return BUFFER_NO_SPACE;
    // Doubling, at least once; a buffer of no size takes what it needs.
    int64_t grown = size > 0 ? static_cast<int64_t>(size) * 2 : end;
    while (grown < end) grown *= 2;
    if (grown > INT32_MAX || !Resize(static_cast<int32_t>(grown))) return BUFFER_NO_SPACE;
  }
  if (kind == BUFFER_WRAP) {
    if (size == 0) return BUFFER_NO_SPACE;
    // Stored byte by byte so a value can straddle the end; a text longer than the buffer
    // overwrites its own first bytes. Passing the end means every byte has been used, and phase
    // carries the lap's length modulo the alignment: size 10 with alignment 4 adds 2 per lap.
    for (int32_t i = 0; i < length; ++i) {
      data[cursor++] = source[i];
      if (cursor >= size) {
        used = size;
        phase = static_cast<int32_t>((static_cast<int64_t>(phase) + size) % alignment);
        cursor = 0;
      }
    }
    NoteUsed(cursor);
    return BUFFER_OK;
  }
  memcpy(data + cursor, source, static_cast<size_t>(length));
  cursor += length;
  NoteUsed(cursor);
  return BUFFER_OK;
}

// The result is a valid value on every path: 0 for an unknown type, -3 when the data runs out,
// otherwise what was read. The cursor may have been aligned even when the read fails.
int IBuffer::Read(int type, RValue* result) {
  RValue_Free(result);
  RValue_MakeReal(result, 0);
  AlignCursor();
  if (cursor >= size) {
    RValue_MakeReal(result, -3);
    return BUFFER_BAD_TYPE;
  }
  if (type == BUFFER_STRING || type == BUFFER_TEXT) {
    const uint8_t* start = data + cursor;
    // Strings and texts read alike, up to a zero byte or the end of the buffer, and do not go
    // round in a wrap buffer. With alignment 1, the texts "ab" and "cd" followed by a zero byte
    // come back as one "abcd".
    const void* zero = memchr(start, 0, static_cast<size_t>(size - cursor));
    int32_t n = zero != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - start) : size - cursor;
    auto* text = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
    memcpy(text, start, static_cast<size_t>(n));
    text[n] = 0;
    RValue_AdoptString(result, text, n);
    // Steps over the terminating zero. Without one the cursor lands at size + 1, which the check
    // at the top of the next read has to tolerate; the clamp keeps the sum within int32.
    cursor = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(cursor) + n + 1, INT32_MAX));
    return BUFFER_OK;
  }
  if (type < 1 || type > 12) return BUFFER_BAD_TYPE;
  int32_t n = Buffer_SizeOf(type);
  // A value that would straddle the end is not read in part: 8 bytes from 12 in a buffer of 16
  // would end at 20, so the cursor stays at 12.
  if (static_cast<int64_t>(cursor) + n > size && kind != BUFFER_WRAP) {
    RValue_MakeReal(result, -3);
    return BUFFER_BAD_TYPE;
  }
  uint8_t bytes[8];
  if (kind == BUFFER_WRAP) {
    for (int32_t i = 0; i < n; ++i) {
      bytes[i] = data[cursor++];
      if (cursor >= size) {
        phase = static_cast<int32_t>((static_cast<int64_t>(phase) + size) % alignment);
        cursor = 0;
      }
    }
  } else {
    memcpy(bytes, data + cursor, static_cast<size_t>(n));
    cursor += n;
  }
  Decode(type, bytes, result);
  return BUFFER_OK;
}

// Reads at an absolute offset, ignoring the cursor and the alignment.
bool IBuffer::Peek(int32_t offset, int type, RValue* result) {
  if (offset < 0 || size == 0) return false;
  int32_t n = Buffer_SizeOf(type);
  if (kind == BUFFER_WRAP) {
    offset %= size;
  } else if (static_cast<int64_t>(offset) > static_cast<int64_t>(size) - n) {
    return false;
  }
  if (n == 0) {  // strings, texts and unknown types
    RValue_Free(result);
    RValue_MakeReal(result, 0);
    return true;
  }
  uint8_t bytes[8];
  // Only a wrap buffer can go past the end here, the range check having stopped the others: 4
  // bytes from offset 15 of 16 come from 15, 0, 1 and 2.
  for (int32_t i = 0; i < n; ++i) bytes[i] = data[(static_cast<int64_t>(offset) + i) % size];
  Decode(type, bytes, result);
  return true;
}

void IBuffer::Poke(int32_t offset, int type, const RValue* value) {
  if (offset < 0 || type < 1 || type > 13 || size == 0) return;
  uint8_t bytes[8];
  const char* text;
  int32_t length;
  // Converted before the range check because the length of a string or text is known only
  // afterwards. Refusals are silent, and nothing is written in part.
  if (Encode(type, value, bytes, &text, &length, false) != BUFFER_OK) return;
  const uint8_t* source = text != nullptr ? reinterpret_cast<const uint8_t*>(text) : bytes;
  if (kind == BUFFER_WRAP) {
    offset %= size;
  } else if (static_cast<int64_t>(offset) + length > size) {
    return;
  }
  NoteUsed(static_cast<int64_t>(offset) + length);
  for (int32_t i = 0; i < length; ++i) data[(static_cast<int64_t>(offset) + i) % size] = source[i];
}

// Copies raw bytes at the cursor without aligning it. Only a growing buffer can take more than
// fits; a wrap buffer is refused here instead of going round.
int IBuffer::WriteArray(int type, const void* source, int32_t count) {
  if (type != BUFFER_U8) return BUFFER_BYTES_ONLY;
  if (count <= 0 || source == nullptr) return BUFFER_OK;
  int64_t end = static_cast<int64_t>(cursor) + count;
  if (end > size) {
    if (kind != BUFFER_GROW) return BUFFER_NO_SPACE;
    // Takes the larger of double the size and the exact need: from size 16, an end of 20 gives 32
    // and an end of 110 gives 110.
    int64_t grown = static_cast<int64_t>(size) * 2 > end ? static_cast<int64_t>(size) * 2 : end;
    if (grown > INT32_MAX || !Resize(static_cast<int32_t>(grown))) return BUFFER_NO_SPACE;
  }
  memcpy(data + cursor, source, static_cast<size_t>(count));
  cursor += count;
  NoteUsed(cursor);
  return BUFFER_OK;
}

// Goes through the virtual Write, so a Buffer_Fast refuses it with BUFFER_BYTES_ONLY. Scratch goes
// back to 0 afterwards, so the buffer does not hold on to the text.
int IBuffer::WriteString(const char* text) {
  RValue_SetString(&scratch, text);
  int status = Write(BUFFER_STRING, &scratch);
  RValue_Free(&scratch);
  RValue_MakeReal(&scratch, 0);
  return status;
}

// Returns a duplicate because scratch is freed before the return. Null means the read gave no
// string, as at the end of the buffer or on a Buffer_Fast.
char* IBuffer::ReadString() {
  Read(BUFFER_STRING, &scratch);
  char* copy = nullptr;
  if (RValue_Kind(&scratch) == VALUE_STRING) copy = String_Duplicate(RValue_StringText(&scratch));
  RValue_Free(&scratch);
  RValue_MakeReal(&scratch, 0);
  return copy;
}

// ---- Fast buffers --------------------------------------------------------------------------

int Buffer_Fast::Write(int type, const RValue* value) {
  if (type != BUFFER_U8) return BUFFER_BYTES_ONLY;
  if (cursor >= size) return BUFFER_NO_SPACE;
  data[cursor++] = static_cast<uint8_t>(LowBits(value));
  NoteUsed(cursor);
  return BUFFER_OK;
}

// Differs from the base read at the end of the buffer: the result stays 0 instead of -3, and the
// status is BUFFER_NO_SPACE.
int Buffer_Fast::Read(int type, RValue* result) {
  RValue_Free(result);
  RValue_MakeReal(result, 0);
  if (type != BUFFER_U8) return BUFFER_BYTES_ONLY;
  if (cursor >= size) return BUFFER_NO_SPACE;
  RValue_MakeReal(result, data[cursor++]);
  return BUFFER_OK;
}

// Never refuses, unlike the base: a bad offset or type gives 0 and true, so the result is always
// replaced.
bool Buffer_Fast::Peek(int32_t offset, int type, RValue* result) {
  RValue_Free(result);
  RValue_MakeReal(result, 0);
  if (offset < 0 || offset >= size || type != BUFFER_U8) return true;
  RValue_MakeReal(result, data[offset]);
  return true;
}

void Buffer_Fast::Poke(int32_t offset, int type, const RValue* value) {
  if (offset < 0 || offset >= size || type != BUFFER_U8) return;
  data[offset] = static_cast<uint8_t>(LowBits(value));
  // The used size is a count of bytes, hence one past the offset written.
  NoteUsed(static_cast<int64_t>(offset) + 1);
}
