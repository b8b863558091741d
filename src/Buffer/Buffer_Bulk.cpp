// IBuffer's bulk operations: copies between buffers and memory, fill, files,
// base64, digests and compression. None of them moves the cursor.
//
// Every range from a caller is cut to the bytes that exist before anything is
// copied: offsets and counts are taken in 64 bits, so offset + count cannot
// wrap round, and a wrap buffer goes round its own end instead of past it.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Base64.h"
#include "Base/Console.h"
#include "Base/MD5.h"
#include "Base/SHA1.h"
#include "Buffer/IBuffer.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

int64_t g_DecompressLimit = BUFFER_DECOMPRESS_LIMIT;

int64_t Modulo(int64_t a, int64_t n) {
  int64_t r = a % n;
  return r < 0 ? r + n : r;
}

// Copies c bytes in pieces that each end at a side's end or the count's end;
// onPiece(end) after each piece. The destination position after the last byte.
template <class OnPiece>
int64_t CopyPieces(uint8_t* dst, int64_t dstLen, int64_t d, bool dstWraps, const uint8_t* src, int64_t srcLen,
                   int64_t s, bool srcWraps, int64_t c, OnPiece onPiece) {
  while (c > 0) {
    int64_t piece = std::min({c, dstLen - d, srcLen - s});
    memmove(dst + d, src + s, static_cast<size_t>(piece));
    d += piece;
    s += piece;
    c -= piece;
    onPiece(d);
    if (d >= dstLen) {
      if (!dstWraps) break;
      d = 0;
    }
    if (s >= srcLen) {
      if (!srcWraps) break;
      s = 0;
    }
  }
  return d;
}

// The source start and count by the copy rule; false when nothing can be copied.
bool SourceRange(int64_t srcLen, int64_t srcOff, int64_t* count, bool srcWraps, int64_t* start) {
  if (*count < 0) *count = srcLen;
  if (srcWraps) {
    *start = Modulo(srcOff, srcLen);
  } else {
    *start = std::clamp<int64_t>(srcOff, 0, srcLen - 1);
    *count = std::min(*count, srcLen - *start);
  }
  return *count > 0;
}

}  // namespace

int32_t Buffer_CopyIn(IBuffer* dst, const uint8_t* src, int64_t srcLen, int64_t srcOff, int64_t count,
                      int64_t dstOff, bool mayGrow, bool dstWraps, bool srcWraps) {
  if (dst == nullptr || src == nullptr || srcLen < 1) return -1;
  int64_t s = 0;
  int64_t c = count;
  if (!SourceRange(srcLen, srcOff, &c, srcWraps, &s)) return -1;
  int64_t d = std::max<int64_t>(dstOff, 0);
  if (mayGrow && dst->kind == BUFFER_GROW && dst->size < d + c) {
    if (d + c > INT32_MAX) return -1;
    dst->Resize(static_cast<int32_t>(d + c));
  }
  int64_t size = dst->size;
  if (size < 1) return -1;
  if (dstWraps) {
    d = Modulo(dstOff, size);
  } else {
    if (d >= size) return -1;
    c = std::min(c, size - d);
  }
  int64_t end = CopyPieces(dst->data, size, d, dstWraps, src, srcLen, s, srcWraps, c, [&](int64_t e) {
    if (e > dst->used) dst->used = static_cast<int32_t>(std::min(e, size));
  });
  return static_cast<int32_t>(dstWraps ? Modulo(end, size) : end);
}

int32_t Buffer_CopyOut(uint8_t* dst, int64_t dstLen, const uint8_t* src, int64_t srcLen, int64_t srcOff,
                       int64_t count, int64_t dstOff, bool dstWraps, bool srcWraps) {
  if (dst == nullptr || src == nullptr || dstLen < 1 || srcLen < 1) return -1;
  int64_t s = 0;
  int64_t c = count;
  if (!SourceRange(srcLen, srcOff, &c, srcWraps, &s)) return -1;
  int64_t d = std::max<int64_t>(dstOff, 0);
  if (dstWraps) {
    d = Modulo(dstOff, dstLen);
  } else {
    if (d >= dstLen) return -1;
    c = std::min(c, dstLen - d);
  }
  int64_t end = CopyPieces(dst, dstLen, d, dstWraps, src, srcLen, s, srcWraps, c, [](int64_t) {});
  return static_cast<int32_t>(dstWraps ? Modulo(end, dstLen) : end);
}

void IBuffer::CopyTo(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset) const {
  if (destination == nullptr) return;
  Buffer_CopyIn(destination, data, size, sourceOffset, count, destinationOffset, true,
                destination->kind == BUFFER_WRAP, kind == BUFFER_WRAP);
}

int IBuffer::LoadMemory(const void* memory, int64_t length, int32_t sourceOffset, int32_t count,
                        int32_t destinationOffset) {
  if (memory == nullptr) return 0;
  Buffer_CopyIn(this, static_cast<const uint8_t*>(memory), length, sourceOffset, count, destinationOffset, true,
                kind == BUFFER_WRAP, false);
  return 1;
}

int IBuffer::Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset) {
  if (name == nullptr || strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0) return 0;
  size_t length = 0;
  char* bytes = nullptr;
  if (File_ExistsSave(name)) {
    bytes = File_ReadSave(name, &length);
  } else if (File_ExistsBundle(name)) {
    bytes = File_ReadBundle(name, &length);
  }
  if (bytes == nullptr) return 0;
  LoadMemory(bytes, static_cast<int64_t>(length), sourceOffset, count, destinationOffset);
  MemFree(bytes);
  return 1;
}

void IBuffer::Base64Encode(RValue* result, int32_t offset, int32_t n) const {
  int32_t start = 0, length = 0;
  if (!UsedRange(offset, n, &start, &length)) length = 0;
  auto* text = static_cast<char*>(MemAlloc(Base64_EncodedSize(static_cast<size_t>(length))));
  Base64_Encode(data + start, static_cast<size_t>(length), text);
  RValue_Free(result);
  RValue_AdoptString(result, text, static_cast<int32_t>(strlen(text)));
}

int IBuffer::Base64Decode(const char* text, int32_t destinationOffset, int32_t count) {
  if (text == nullptr) return 0;
  int n = Base64_DecodedSize(text);
  if (n <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
  int decoded = Base64_Decode(text, n, bytes, false);
  if (decoded > 0) {
    Buffer_CopyIn(this, bytes, decoded, 0, count, destinationOffset, true, kind == BUFFER_WRAP, false);
  }
  MemFree(bytes);
  return 1;
}

namespace {

// Calls feed(bytes, length) over the sized range, round the end of a wrap buffer.
template <class Feed>
void SizedRange(const IBuffer* b, int32_t offset, int32_t n, Feed feed) {
  int64_t size = b->size;
  if (b->kind == BUFFER_WRAP) {
    int64_t start = Modulo(offset, size);
    int64_t left = n < 0 ? size : n;
    while (left > 0) {
      int64_t piece = std::min(left, size - start);
      feed(b->data + start, static_cast<size_t>(piece));
      left -= piece;
      start = 0;
    }
    return;
  }
  int64_t start = std::clamp<int64_t>(offset, 0, size - 1);
  int64_t length = n < 0 ? size - start : std::min<int64_t>(n, size - start);
  feed(b->data + start, static_cast<size_t>(std::max<int64_t>(length, 0)));
}

}  // namespace

void IBuffer::MD5(RValue* result, int32_t offset, int32_t n) const {
  if (size <= 0) return;
  MD5Context context;
  MD5_Init(&context);
  SizedRange(this, offset, n, [&](const uint8_t* p, size_t l) { MD5_Update(&context, p, l); });
  MD5_Final(&context);
  char hex[33];
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", context.digest[i]);
  RValue_SetString(result, hex);
}

void IBuffer::SHA1(RValue* result, int32_t offset, int32_t n) const {
  if (size <= 0) return;
  SHA1Context context;
  SHA1_Reset(&context);
  SizedRange(this, offset, n, [&](const uint8_t* p, size_t l) { SHA1_Input(&context, p, l); });
  uint8_t digest[20];
  SHA1_Result(&context, digest);
  char hex[41];
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  RValue_SetString(result, hex);
}

namespace {

// The bytes a fill with zeroed gaps leaves, by (unwrapped) position: zeros
// before the first element's position, then the element followed by zeros
// up to the period, repeated for every element that fits, then zeros.
struct FillPattern {
  const uint8_t* element;
  int64_t e;       // bytes of the element
  int64_t period;  // from one element to the next, at least e
  int64_t first;   // position of the first element
  int64_t last;    // end of the repeated part (the range end at most)

  // Writes the bytes of positions [a, b) to out.
  void Write(uint8_t* out, int64_t a, int64_t b) const {
    int64_t u = a;
    if (u < first) {
      int64_t n = std::min(b, first) - u;
      memset(out, 0, static_cast<size_t>(n));
      out += n;
      u += n;
    }
    if (u < b && u < last) {
      int64_t length = std::min(b, last) - u;
      int64_t phase = (u - first) % period;
      // One period from the phase, then doubling copies: a copy of the first
      // k bytes, k a multiple of the period, continues the pattern.
      int64_t head = std::min(period, length);
      for (int64_t i = 0; i < head;) {
        int64_t q = (phase + i) % period;
        int64_t n;
        if (q < e) {
          n = std::min(e - q, head - i);
          memcpy(out + i, element + q, static_cast<size_t>(n));
        } else {
          n = std::min(period - q, head - i);
          memset(out + i, 0, static_cast<size_t>(n));
        }
        i += n;
      }
      for (int64_t done = head; done < length;) {
        int64_t chunk = std::min(done, length - done);
        memcpy(out + done, out, static_cast<size_t>(chunk));
        done += chunk;
      }
      out += length;
      u += length;
    }
    if (u < b) memset(out, 0, static_cast<size_t>(b - u));
  }
};

}  // namespace

void IBuffer::Fill(int32_t offset, int32_t n, int type, const RValue* value, int32_t stride, bool zeroGaps) {
  if (size <= 0 || type < 1 || type > 13) return;
  uint8_t bytes[8];
  const char* text;
  int32_t length;
  if (Encode(type, value, bytes, &text, &length, true) != BUFFER_OK || length <= 0) return;
  const uint8_t* element = text != nullptr ? reinterpret_cast<const uint8_t*>(text) : bytes;
  int64_t e = stride > 0 && stride < length ? stride : length;
  bool wraps = kind == BUFFER_WRAP;
  int64_t total = n < 0 ? size : n;
  int64_t start;
  if (wraps) {
    start = Modulo(offset, size);
  } else {
    if (offset < 0 || offset >= size) return;
    start = offset;
    total = std::min<int64_t>(total, size - start);
  }
  auto put = [&](int64_t at, const uint8_t* src, int64_t count) {  // zeros for a null src
    int64_t p = at % size;
    if (p + count <= size) {  // the common case: one contiguous piece
      if (src != nullptr) {
        memcpy(data + p, src, static_cast<size_t>(count));
      } else {
        memset(data + p, 0, static_cast<size_t>(count));
      }
      NoteUsed(p + count);
      return;
    }
    for (int64_t i = 0; i < count; ++i) {  // round the end of a wrap buffer
      int64_t q = (at + i) % size;
      data[q] = src != nullptr ? src[i] : 0;
      NoteUsed(q + 1);
    }
  };
  if (total <= 0) return;
  // With the gaps zeroed, every byte of the range gets a value that depends
  // on its position alone, so the range is written in contiguous pieces
  // (FillPattern) instead of walked element by element.
  if (zeroGaps) {
    FillPattern pattern;
    pattern.element = element;
    pattern.e = e;
    pattern.period = stride > 0 ? stride : (e + alignment - 1) / alignment * alignment;
    pattern.first = stride > 0 ? start : (start + alignment - 1) / alignment * alignment;
    int64_t end = start + total;
    int64_t elements = end - pattern.first >= e ? (end - pattern.first - e) / pattern.period + 1 : 0;
    pattern.last = std::min(end, pattern.first + elements * pattern.period);
    // Round the end of a wrap buffer the later laps overwrite the earlier
    // ones: only the last lap's bytes stay.
    int64_t from = std::max<int64_t>(start, end - size);
    while (from < end) {
      int64_t at = from % size;
      int64_t piece = std::min(end - from, size - at);
      pattern.Write(data + at, from, from + piece);
      from += piece;
    }
    NoteUsed(std::min<int64_t>(end, size));
    return;
  }
  int64_t covered = 0;
  int64_t position = start;  // unwrapped
  bool first = true;
  while (covered < total) {
    bool aligned = stride > 0 || position % alignment == 0;
    bool written = false;
    if (total - covered >= e && (!first || aligned)) {
      put(position, element, e);
      written = true;
    }
    first = false;
    int64_t from = written ? position + e : position;
    int64_t next = stride > 0 && written ? position + stride : ((from + alignment - 1) / alignment) * alignment;
    if (next <= position) next = position + 1;  // always advance, so the walk ends
    next = std::min(next, start + total);
    int64_t gapFrom = written ? position + e : position;
    if (next > gapFrom) {
      if (zeroGaps) {
        put(gapFrom, nullptr, next - gapFrom);
      } else {
        NoteUsed(wraps ? std::min<int64_t>(size, next) : next);
      }
    }
    covered = next - start;
    position = next;
  }
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t n, int32_t* length) const {
  *length = 0;
  int32_t start = 0, count = 0;
  if (!UsedRange(offset, n, &start, &count)) return nullptr;
  uLongf capacity = std::max<uLongf>(compressBound(static_cast<uLong>(count)),
                                     static_cast<uLongf>(count) + count / 100 + 12);
  auto* block = static_cast<uint8_t*>(MemAlloc(capacity));
  if (compress(block, &capacity, data + start, static_cast<uLong>(count)) != Z_OK) {
    MemFree(block);
    return nullptr;
  }
  *length = static_cast<int32_t>(capacity);
  return block;
}

void Buffer_SetDecompressLimit(int64_t bytes) { g_DecompressLimit = bytes > 0 ? bytes : BUFFER_DECOMPRESS_LIMIT; }

uint8_t* IBuffer::Decompress(int32_t* length) const {
  *length = 0;
  if (data == nullptr || used <= 0) return nullptr;
  z_stream z{};
  int rc = inflateInit(&z);
  if (rc != Z_OK) {
    ReleaseConsole.Output("inflateInit failed with error:%d\n", rc);
    return nullptr;
  }
  int64_t capacity = static_cast<int64_t>(used) * 2 < 8191 ? 8192 : static_cast<int64_t>(used) * 2;
  auto* out = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(capacity)));
  z.next_in = data;
  z.avail_in = static_cast<uInt>(used);
  int64_t total = 0;
  while (true) {
    z.next_out = out + total;
    z.avail_out = static_cast<uInt>(capacity - total);
    rc = inflate(&z, Z_NO_FLUSH);
    total = static_cast<int64_t>(z.total_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      ReleaseConsole.Output("inflate failed with error:%d %s\n", rc, z.msg != nullptr ? z.msg : "");
      inflateEnd(&z);
      MemFree(out);
      return nullptr;
    }
    if (total == capacity) {
      // A small input must not be able to ask for gigabytes.
      if (capacity >= g_DecompressLimit || capacity >= INT32_MAX) {
        ReleaseConsole.Output("buffer_decompress: the output would pass %lld bytes, stopped\n",
                              static_cast<long long>(g_DecompressLimit));
        inflateEnd(&z);
        MemFree(out);
        return nullptr;
      }
      // Doubling keeps a long output linear; what is inflated does not depend on it.
      capacity = std::min<int64_t>({capacity * 2, g_DecompressLimit, INT32_MAX});
      out = static_cast<uint8_t*>(MemRealloc(out, static_cast<size_t>(capacity)));
    } else if (z.avail_in == 0) {  // the input ended before the stream did
      ReleaseConsole.Output("inflate failed with error:%d %s\n", Z_BUF_ERROR, "the data ended early");
      inflateEnd(&z);
      MemFree(out);
      return nullptr;
    }
  }
  inflateEnd(&z);
  *length = static_cast<int32_t>(total);
  return out;
}
