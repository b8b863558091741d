// MemoryStream: growth, typed values, sub-streams, zlib and hexadecimal text.
#include "Support/MemoryStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr int kChunk = 16384;  // zlib input chunk and output window

StreamBitmapLoader g_bitmapLoader = nullptr;

// zlib passes two 32-bit counts; widening the first to size_t makes the multiplication run in
// size_t instead of wrapping at 32 bits.
voidpf ZAlloc(voidpf, uInt items, uInt itemSize) {
  return MemAlloc(static_cast<size_t>(items) * itemSize);
}

void ZFree(voidpf, voidpf block) { MemFree(block); }

template <typename T>
void WriteValue(MemoryStream* s, T value) {
  s->WriteBytes(&value, sizeof value);  // little-endian machine: the stored layout
}

// The caller measures left before the length word is read, so the word's own 4 bytes come off it
// below. With 10 bytes left and a stored length of 20, take is 6, and the zeroed block of 7 bytes
// supplies the closing NUL.
char* ReadText(MemoryStream* s, int64_t left) {
  // At the end (or with only a cut length word left) the text is empty.
  if (left < 4) return static_cast<char*>(MemAllocClear(1));
  int32_t n = s->ReadInt32();
  if (n <= 0) return nullptr;
  int64_t take = std::min<int64_t>(n, left - 4);
  auto* text = static_cast<char*>(MemAllocClear(static_cast<size_t>(take) + 1));
  s->ReadBytes(text, take);
  return text;
}

// Offsets come from scripts: a sum past the 64-bit range stops at its end
// instead of wrapping round.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
  // which end was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

}  // namespace

MemoryStream::MemoryStream(int64_t initialSize) {
  if (initialSize > 0) {
    data = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(initialSize)));
    if (data != nullptr) size = initialSize;
  }
}

MemoryStream::~MemoryStream() { Free(); }

// The position is left as it was; FromHex and MemoryStream_Attach, which start afresh, reset it
// themselves.
void MemoryStream::Free() {
  if (!borrowed) MemFree(data);
  data = nullptr;
  size = 0;
  borrowed = false;
}

// A position past the size is allowed: nothing can be read there, and a later write grows the
// stream and leaves zeros in the gap. With size 4 and position 10, writing 2 bytes gives a 12-byte
// block whose bytes 4 to 9 are zero.
void MemoryStream::SetPosition(int64_t newPosition) { position = std::max<int64_t>(newPosition, 0); }

int64_t MemoryStream::Seek(int64_t offset, int origin) {
  switch (origin) {
    case 0: SetPosition(offset); break;
    case 1: SetPosition(SaturatingAdd(position, offset)); break;
    case 2: SetPosition(SaturatingAdd(size, offset)); break;
    default: break;
  }
  return position;
}

// Makes room without moving the position. With size 100, position 90 and n 20, end is 110 and the
// capacity becomes 200; doubling keeps a run of small writes from reallocating each time. Because
// size then counts spare bytes too, only position tells how much was written.
bool MemoryStream::Grow(int64_t n) {
  if (size - position >= n) return true;
  int64_t end;
  if (__builtin_add_overflow(position, n, &end)) return false;  // no block reaches that far
  int64_t capacity = std::max(2 * size, end);
  uint8_t* fresh;
  // A borrowed block belongs to someone else and must not reach MemRealloc, so its bytes are
  // copied to a new block, and clearing the flag at the end makes this stream the owner.
  if (borrowed || data == nullptr) {
    fresh = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(capacity)));
    if (fresh == nullptr) return false;
    if (data != nullptr) memcpy(fresh, data, static_cast<size_t>(size));
  } else {
    fresh = static_cast<uint8_t*>(MemRealloc(data, static_cast<size_t>(capacity)));
    if (fresh == nullptr) return false;
    memset(fresh + size, 0, static_cast<size_t>(capacity - size));  // the new part reads as zeros
  }
  data = fresh;
  size = capacity;
  borrowed = false;
  return true;
}

int64_t MemoryStream::Reserve(int64_t n) {
  if (n < 1 || !Grow(n)) return 0;
  return n;
}

// All or nothing: if the stream cannot grow, 0 comes back and the position stays, which is why
// callers compare the result with n. The source must not lie in this stream's own block, since
// growing may move it.
int64_t MemoryStream::WriteBytes(const void* source, int64_t n) {
  if (source == nullptr || n < 1 || !Grow(n)) return 0;
  memcpy(data + position, source, static_cast<size_t>(n));
  position += n;
  return n;
}

// Unlike a write, a read may be partial: it takes what is left and returns that count.
int64_t MemoryStream::ReadBytes(void* destination, int64_t n) {
  if (destination == nullptr || n < 1) return 0;
  int64_t take = std::min(n, Left());
  if (take > 0) memcpy(destination, data + position, static_cast<size_t>(take));
  position += take;
  return take;
}

int64_t MemoryStream::CopyFrom(MemoryStream* source, int64_t n, bool borrow) {
  if (source == nullptr || n < 0) return 0;
  if (n == 0) {
    // This copies from the source's first byte whatever its position, and takes its full size,
    // spare capacity included.
    WriteBytes(source->data, source->size);
    source->position = source->size;
    return source->size;
  }
  int64_t take = std::min(n, source->Left());
  // The view holds a bare pointer into the source's block, so it is valid only until the source
  // frees or reallocates that block. Its position starts at its end; a reader must rewind it
  // first.
  if (borrow) {
    Free();
    data = take > 0 ? source->data + source->position : nullptr;
    size = position = take;
    borrowed = true;
  } else if (take > 0) {
    // Using the count actually written keeps the source in place when this stream could not grow.
    take = WriteBytes(source->data + source->position, take);
  }
  source->position += take;
  return take;
}

void MemoryStream::AlignWrite() {
  static const uint8_t zeros[64] = {};
  if (alignment <= 1 || position < 0) return;
  // The outer remainder turns a full step into none. With alignment 8, position 13 gives a gap of
  // 3 and position 16 gives 8 % 8 = 0. Gaps above 64 bytes go out in several writes.
  for (int64_t gap = (alignment - position % alignment) % alignment; gap > 0;) {
    const int64_t n = std::min<int64_t>(gap, sizeof zeros);
    if (WriteBytes(zeros, n) != n) return;
    gap -= n;
  }
}

void MemoryStream::AlignRead() {
  if (alignment <= 1 || position < 0 || position >= size) return;
  position = std::min<int64_t>(position + (alignment - position % alignment) % alignment, size);
}

void MemoryStream::WriteInt32(int32_t value) {
  AlignWrite();
  WriteValue(this, value);
}
void MemoryStream::WriteInt64(int64_t value) {
  AlignWrite();
  WriteValue(this, value);
}
void MemoryStream::WriteReal(double value) {
  AlignWrite();
  WriteValue(this, value);
}

void MemoryStream::WriteBool(bool value) {
  AlignWrite();
  uint8_t bytes[4] = {static_cast<uint8_t>(value ? 1 : 0), 0, 0, 0};
  WriteBytes(bytes, 4);
}

void MemoryStream::WriteString(const char* text) {
  int32_t n = text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
  WriteCounted(text, n);
}

// The length word, then the bytes, each growing the stream as a write of its
// own (so capacities, which compressed copies of a whole block reveal, come out
// as they always have); when the bytes do not fit, the length is taken back.
bool MemoryStream::WriteCounted(const void* bytes, int64_t n) {
  int64_t start = position;
  if (WriteBytes(&n, 4) != 4) return false;  // little-endian: the low 32 bits
  if (n > 0 && WriteBytes(bytes, n) != n) {
    // Only the position goes back; any growth stays, and the next write overwrites the abandoned
    // length word.
    position = start;
    return false;
  }
  return true;
}

int32_t MemoryStream::ReadInt32() {
  AlignRead();
  int32_t value = 0;
  // Checking first means a value cut short reads as 0 instead of being filled from its first few
  // bytes.
  if (CanRead(4)) ReadBytes(&value, 4);
  return value;
}

int64_t MemoryStream::ReadInt64() {
  AlignRead();
  int64_t value = 0;
  if (CanRead(8)) ReadBytes(&value, 8);
  return value;
}

double MemoryStream::ReadReal() {
  AlignRead();
  double value = 0;
  if (CanRead(8)) ReadBytes(&value, 8);
  return value;
}

bool MemoryStream::ReadBool() {
  AlignRead();
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (CanRead(4)) ReadBytes(bytes, 4);
  // Any nonzero byte of the four counts as true, not just the low one that WriteBool sets.
  return (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}

char* MemoryStream::ReadString() { return ReadText(this, Left()); }
char* MemoryStream::ReadStringCopy() { return ReadText(this, Left()); }

int64_t MemoryStream::ReadSubLength(const char* what) {
  // Taken before the length word is read, hence the 4 subtracted below: with 10 bytes left, a
  // length of 6 passes and 7 is refused. With fewer than 4 left, ReadInt32 gives 0 but left - 4 is
  // negative, so a cut length word is refused as well.
  int64_t left = Left();
  int32_t n = ReadInt32();
  if (n < 0 || n > left - 4) {
    ReleaseConsole.Output("MemoryStream: %s of %d bytes runs past the data (%lld bytes left)\n", what, n,
                          static_cast<long long>(left > 4 ? left - 4 : 0));
    position = std::max(position, size);
    return -1;
  }
  return n;
}

MemoryStream* MemoryStream::ReadStream() {
  auto* result = new MemoryStream(0);
  if (!CanRead(1)) return result;
  int64_t n = ReadSubLength("sub-stream");
  if (n > 0) {
    // The copy gives the result its own block, so it can outlive this stream. Growing from size 0
    // allocates exactly n bytes, so its size has no spare part. The caller deletes the result.
    result->WriteBytes(data + position, n);
    result->position = 0;
    position += n;
  }
  return result;
}

void MemoryStream::SkipStream() {
  if (!CanRead(1)) return;
  int64_t n = ReadSubLength("skipped sub-stream");
  if (n > 0) position += n;
}

// The outer loop feeds input in chunks and the inner one empties the output window.
int MemoryStream::Deflate(MemoryStream* source, MemoryStream* destination, int level) {
  z_stream z;
  memset(&z, 0, sizeof z);
  z.zalloc = ZAlloc;
  z.zfree = ZFree;
  if (deflateInit(&z, level) != Z_OK) return -1;
  uint8_t window[kChunk];
  int result = 0;
  int flush;
  do {
    int64_t left = source->Left();
    int64_t take = std::min<int64_t>(left, kChunk);
    z.next_in = take > 0 ? source->data + source->position : nullptr;
    z.avail_in = static_cast<uInt>(take);
    source->position += take;
    // The chunk that holds everything left is the last: 40000 bytes go in as 16384, 16384 and
    // 7232, the third with Z_FINISH. An empty source still gets one such round, which produces a
    // valid zlib stream of no data.
    flush = take == left ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = window;
      z.avail_out = kChunk;
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        // The break leaves only the inner loop; the nonzero result then ends the outer one, so
        // deflateEnd still runs.
        result = -1;
        break;
      }
      int64_t produced = kChunk - z.avail_out;
      if (produced > 0 && destination->WriteBytes(window, produced) != produced) {
        result = -1;
        break;
      }
    } while (z.avail_out == 0);
  } while (result == 0 && flush != Z_FINISH);
  deflateEnd(&z);
  return result;
}

int ZDecompressStream(MemoryStream* source, MemoryStream* destination) {
  z_stream z;
  memset(&z, 0, sizeof z);
  z.zalloc = ZAlloc;
  z.zfree = ZFree;
  if (inflateInit(&z) != Z_OK) return Z_MEM_ERROR;
  uint8_t window[kChunk];
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    int64_t take = std::min<int64_t>(source->Left(), kChunk);
    if (take == 0) break;  // input ran out before the end of the zlib stream
    z.next_in = source->data + source->position;
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = window;
      z.avail_out = kChunk;
      code = inflate(&z, Z_NO_FLUSH);
      if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
      // Z_BUF_ERROR is deliberately absent from these tests: it only means that no progress was
      // possible, for example when the last output filled the window exactly, and the next chunk
      // of input resolves it.
      if (code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
        inflateEnd(&z);
        return code;
      }
      int64_t produced = kChunk - z.avail_out;
      if (produced > 0 && destination->WriteBytes(window, produced) != produced) {
        inflateEnd(&z);
        return -1;
      }
    } while (z.avail_out == 0 && code != Z_STREAM_END);
    // Input that zlib did not use is given back, so the source ends right behind the zlib stream.
    // With 100 bytes offered and 30 unused, it moves by 70.
    source->position += take - z.avail_in;
  }
  inflateEnd(&z);
  return code == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

bool MemoryStream::WriteCompressedStream(MemoryStream* source) {
  MemoryStream packed(0);
  int64_t kept = source->position;
  // Deflate starts at the source's position, so it is rewound here to cover the whole block and
  // put back afterwards.
  source->position = 0;
  int result = Deflate(source, &packed, Z_DEFAULT_COMPRESSION);
  source->position = kept;
  // The length is the compressed byte count (the temporary's written length).
  return result == 0 && WriteCounted(packed.data, packed.position);
}

MemoryStream* MemoryStream::ReadCompressedStream() {
  if (!CanRead(1)) return nullptr;
  int64_t n = ReadSubLength("compressed sub-stream");
  if (n <= 0) return nullptr;  // an empty block is no zlib stream
  MemoryStream view(0);
  // Borrowing avoids a copy and confines inflating to these n bytes. It also moves this stream
  // past the block at once, so the next read starts behind it even if the data proves corrupt. n
  // must not be 0 here, as CopyFrom would then append the whole stream.
  view.CopyFrom(this, n, true);
  view.position = 0;
  ReleaseConsole.Output("ZDecompressStream %d\n", static_cast<int>(n));
  auto* result = new MemoryStream(0);
  int code = ZDecompressStream(&view, result);
  ReleaseConsole.Output("Done ZDecompressStream\n");
  if (code != 0) {
    ReleaseConsole.Output("MemoryStream: compressed sub-stream is corrupt (zlib %d)\n", code);
    delete result;
    return nullptr;
  }
  // Readers of the result see exactly the inflated bytes, not the spare
  // capacity behind them.
  result->size = result->position;
  result->position = 0;
  return result;
}

TBitmap* MemoryStream::ReadBitmap() {
  if (!ReadBool()) return nullptr;
  // The block is consumed before the loader is looked up, so values after a skipped bitmap still
  // line up. The unpacked stream is deleted here and is only on loan to the loader.
  MemoryStream* packed = ReadCompressedStream();
  if (packed == nullptr) return nullptr;
  TBitmap* bitmap = nullptr;
  if (g_bitmapLoader != nullptr) {
    bitmap = g_bitmapLoader(packed);
  } else {
    ReleaseConsole.Output("MemoryStream: no bitmap loader, bitmap skipped\n");
  }
  delete packed;
  return bitmap;
}

bool MemoryStream::LoadFile(const char* name, int64_t skip) {
  Free();
  if (name == nullptr) return false;
  size_t fileSize = 0;
  auto* block = reinterpret_cast<uint8_t*>(File_ReadSave(name, &fileSize));
  if (block == nullptr) block = reinterpret_cast<uint8_t*>(File_ReadBundle(name, &fileSize));
  if (block == nullptr) return false;
  const int64_t length = static_cast<int64_t>(fileSize);
  // A skip beyond the file becomes its length, which leaves an empty stream but still returns
  // true.
  skip = std::clamp<int64_t>(skip, 0, length);
  if (skip == 0) {
    data = block;
  } else {
    // data must be the start of an allocated block, because it is later freed or reallocated; the
    // tail is therefore copied out instead of pointing into the file's block.
    data = length - skip > 0 ? static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(length - skip))) : nullptr;
    if (data != nullptr) memcpy(data, block + skip, static_cast<size_t>(length - skip));
    MemFree(block);
  }
  size = data != nullptr ? length - skip : 0;
  return true;
}

bool MemoryStream::SaveFile(const char* path) const {
  if (data == nullptr || path == nullptr) return false;
  FILE* file = File_OpenStream(path, "wb");
  if (file == nullptr) return false;
  size_t n = static_cast<size_t>(std::clamp<int64_t>(position, 0, size));
  bool ok = fwrite(data, 1, n, file) == n;
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return fclose(file) == 0 && ok;
}

char* MemoryStream::ToHex() const {
  int64_t n = std::min(position, size);
  if (data == nullptr || n <= 0) return nullptr;
  auto* text = static_cast<char*>(MemAlloc(static_cast<size_t>(2 * n + 1)));
  Text_ToHex(data, static_cast<size_t>(n), text, true);
  return text;
}

void MemoryStream::FromHex(const char* text) {
  // This leaves the old data in place, whereas nonempty text without a leading pair empties the
  // stream.
  if (text == nullptr || *text == 0) return;
  int64_t pairs = 0;
  while (Hex_IsDigit(text[2 * pairs]) && Hex_IsDigit(text[2 * pairs + 1])) ++pairs;
  Free();
  if (pairs > 0) data = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(pairs)));
  if (data == nullptr) pairs = 0;
  for (int64_t i = 0; i < pairs; ++i) {
    data[i] = static_cast<uint8_t>(Hex_DigitValue(text[2 * i]) << 4 | Hex_DigitValue(text[2 * i + 1]));
  }
  size = pairs;
  position = 0;
}

// The caller keeps ownership of the block and must keep it alive while the stream views it.
void MemoryStream_Attach(MemoryStream* stream, void* data, int64_t size) {
  stream->Free();
  stream->data = static_cast<uint8_t*>(data);
  stream->size = data != nullptr ? std::max<int64_t>(size, 0) : 0;
  stream->position = 0;
  stream->borrowed = true;
}

// Valid only for characters that Hex_IsDigit accepts. The low four bits of '7' are 7; those of 'B'
// and 'b' are 2, and adding 9 gives 11.
int Hex_DigitValue(char c) { return (c & 0x0F) + (c > '9' ? 9 : 0); }

bool Hex_IsDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void MemoryStream_SetBitmapLoader(StreamBitmapLoader loader) { g_bitmapLoader = loader; }
