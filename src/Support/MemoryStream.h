// MemoryStream: the runner's growable byte stream with typed little-endian
// values, whole-file loading and saving, zlib sub-streams and hexadecimal text.
// What it writes is an external format (data-structure save strings, resource
// data), so the layout is fixed:
//   int32 4 bytes, int64 8, real 8 (IEEE double), bool 4 (low byte, 3 zeros),
//   string int32 n + n bytes (no NUL; n = 0 for null or empty),
//   sub-stream int32 n + n bytes, compressed sub-stream int32 n + one zlib stream.
//
// size is the bytes available; for a stream being written it is the capacity
// and position is the written length. A borrowed stream views data it does not
// own and never frees or reallocates it: writes inside the view go into the
// viewed bytes, and a write that must grow it first copies the data into a
// block of its own. Every read stays inside
// [0, size): a length taken from the data is checked against the bytes left,
// so corrupt or truncated input yields empty results and a console message,
// never a read past the data.
#pragma once

#include <cstdint>

class TBitmap;

class MemoryStream {
 public:
  explicit MemoryStream(int64_t size = 0);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // Frees the data unless borrowed; the stream is then empty.
  void Free();

  uint8_t* GetData() const { return data; }
  int64_t GetSize() const { return size; }
  int64_t GetPosition() const { return position; }
  // Bytes that can still be read at the position.
  int64_t Left() const { return position >= 0 && position < size ? size - position : 0; }
  // Negative positions are taken as 0.
  void SetPosition(int64_t newPosition);
  // origin 0 from the start, 1 from the position, 2 from the size; any other
  // origin changes nothing. Returns the new position (never below 0).
  int64_t Seek(int64_t offset, int origin);
  // Grows so that n more bytes fit at the position; returns n, 0 for n < 1 or
  // when the memory is not there.
  int64_t Reserve(int64_t n);

  int64_t WriteBytes(const void* source, int64_t n);
  int64_t ReadBytes(void* destination, int64_t n);
  // n != 0 with borrow: becomes a borrowed view of up to n bytes of the source
  // at its position (size = position = bytes taken). n != 0 without borrow:
  // appends up to n bytes from the source's position. n == 0: appends the whole
  // source. The source's position moves past what was taken; returns that count.
  int64_t CopyFrom(MemoryStream* source, int64_t n, bool borrow);

  // Typed values (int32, int64, real, bool) start at a multiple of the
  // alignment, counted from the start of the data: a write pads the gap with
  // zero bytes, a read steps over it (never past the size). 1, the default,
  // lays them back to back. The saved-game stream takes the alignment of the
  // buffer it goes into; every other layout keeps 1.
  void SetAlignment(int32_t bytes) { alignment = bytes > 1 ? bytes : 1; }
  int32_t GetAlignment() const { return alignment; }
  void AlignWrite();
  void AlignRead();

  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteReal(double value);
  void WriteBool(bool value);
  void WriteString(const char* text);
  // Reads past the data give 0 / false and leave the position alone.
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadReal();
  bool ReadBool();
  // A new memory-manager text; null for a zero length; an empty text at the end
  // of the stream. A length longer than the data gives what is there.
  char* ReadString();
  char* ReadStringCopy();

  // A new stream (position 0) holding the next sub-stream; empty for length 0,
  // and empty with a console message when the length runs past the data (the
  // position then moves to the end).
  MemoryStream* ReadStream();
  void SkipStream();
  // Deflates the source's first size bytes (its position is kept) and writes
  // them as a compressed sub-stream. False when memory ran out.
  bool WriteCompressedStream(MemoryStream* source);
  // The inflated sub-stream (position 0, size = the inflated bytes), or null for a corrupt, truncated or
  // empty block.
  MemoryStream* ReadCompressedStream();
  // A bool, then (when true) a compressed sub-stream that a new bitmap loads
  // itself from. Null when false or when no bitmap loader is registered.
  TBitmap* ReadBitmap();

  // Replaces the data with the file (save area first, then the bundle) without
  // its first skip bytes; the stream stays empty when the file is not found.
  bool LoadFile(const char* name, int64_t skip);
  // Writes the first position bytes to the path; no file for a stream without data.
  bool SaveFile(const char* path) const;

  // Upper-case hexadecimal text of the first position bytes; null when empty.
  char* ToHex() const;
  // Decodes the leading pairs of hexadecimal digits (either case) up to the
  // first pair that is not one; size = pairs, position 0. Empty text: no change.
  void FromHex(const char* text);

  // Deflates source from its position to its size into destination; 0 on success.
  static int Deflate(MemoryStream* source, MemoryStream* destination, int level);

  bool borrowed = false;
  int64_t size = 0;
  int64_t position = 0;
  uint8_t* data = nullptr;

 private:
  int32_t alignment = 1;
  bool Grow(int64_t n);
  bool WriteCounted(const void* bytes, int64_t n);
  // True when n bytes can be read at the position.
  bool CanRead(int64_t n) const { return position >= 0 && position < size && size - position >= n; }
  // Reads a sub-stream length; -1 (after a message, position at the end) when
  // it is negative or longer than what is left.
  int64_t ReadSubLength(const char* what);
};

// Points the stream at caller data (borrowed), position 0.
void MemoryStream_Attach(MemoryStream* stream, void* data, int64_t size);

// Inflates source from its position to its size, appending to destination:
// 0 at the end of the zlib stream; -3 when the input runs out first or a
// dictionary is asked for; zlib's code for data and memory errors; -1 when the
// destination cannot grow.
int ZDecompressStream(MemoryStream* source, MemoryStream* destination);

int Hex_DigitValue(char c);
bool Hex_IsDigit(char c);

// The graphics layer registers how a bitmap loads itself from a stream.
using StreamBitmapLoader = TBitmap* (*)(MemoryStream* stream);
void MemoryStream_SetBitmapLoader(StreamBitmapLoader loader);
