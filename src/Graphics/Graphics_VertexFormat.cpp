// The vertex format registry (see Graphics_VertexFormat.h).
#include "Graphics/Graphics_VertexFormat.h"

#include <utility>

#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Platform/MemoryManager.h"

namespace {

// Registers vertex formats in a hash table of doubly linked buckets keyed by id, and reverses the
// bytes of vertex data laid out by such a format. A format is built up by VertexFormat_AddElement;
// VertexFormat_Finish then gives it an id, files it and builds its GL attributes. From there the
// table's clean-up functions free it, so pointers from VertexFormat_Get die with
// VertexFormat_Delete or VertexFormat_FreeAll.
struct Node {
  Node* previous;
  Node* next;
  int id;
  CVertexFormat* format;
};

constexpr int kBuckets = 128;
Node* s_head[kBuckets] = {};
Node* s_tail[kBuckets] = {};
int s_entries = 0;
int s_counter = 0;
// Result of the last lookup, null after a miss; it must be cleared before its format is freed,
// since VertexFormat_Get reads its id.
CVertexFormat* s_cache = nullptr;

void FreeFormat(CVertexFormat* format) {
  VertexFormat_FreeGLAttribs(format);
  MemFree(format->elements);
  delete format;
}

}  // namespace

int VertexFormat_TypeSize(int type) {
  static const int kSizes[7] = {0, 4, 8, 12, 16, 4, 4};
  return type >= 1 && type <= 6 ? kSizes[type] : 0;
}

int VertexFormat_TypeWords(int type) { return VertexFormat_TypeSize(type) / 4; }

// Elements are packed without padding, each offset being the sum of the sizes before it: type 3
// then type 5 gives offsets 0 and 12 and a byteSize of 16.
void VertexFormat_AddElement(CVertexFormat* format, int type, int usage, int bit) {
  format->elements = static_cast<VertexFormatElement*>(
      MemoryManager_ReallocPtr(reinterpret_cast<void**>(&format->elements),
                               sizeof(VertexFormatElement) * (format->elementCount + 1), __FILE__, __LINE__));
  int offset = 0;
  for (int i = 0; i < format->elementCount; ++i) offset += VertexFormat_TypeSize(format->elements[i].type);
  format->elements[format->elementCount++] = VertexFormatElement{offset, type, usage, bit};
  format->elementMask |= bit;
  format->byteSize = offset + VertexFormat_TypeSize(type);
  // Shifting by a usage outside 0..31 would be undefined; the element still keeps such a usage.
  if (usage >= 0 && usage < 32) format->usageMask |= 1 << usage;
}

int VertexFormat_Finish(CVertexFormat* format) {
  const int id = s_counter++ | kVertexFormatBit;
  format->id = id;
  const int b = id & (kBuckets - 1);
  Node* node = new Node{s_tail[b], nullptr, id, format};
  if (s_tail[b] != nullptr) s_tail[b]->next = node;
  else s_head[b] = node;
  s_tail[b] = node;
  ++s_entries;
  VertexFormat_BuildGLAttribs(format);
  return id;
}

CVertexFormat* VertexFormat_Get(int id) {
  if (s_cache != nullptr && s_cache->id == id) return s_cache;
  Node* node = s_head[id & (kBuckets - 1)];
  while (node != nullptr && node->id != id) node = node->next;
  s_cache = node != nullptr ? node->format : nullptr;
  return s_cache;
}

void VertexFormat_Delete(CVertexFormat* format) {
  if (format == nullptr) return;
  if (s_cache == format) s_cache = nullptr;
  const int b = format->id & (kBuckets - 1);
  for (Node* node = s_head[b]; node != nullptr; node = node->next) {
    if (node->format != format) continue;
    if (node->previous != nullptr) node->previous->next = node->next;
    else s_head[b] = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    else s_tail[b] = node->previous;
    delete node;
    --s_entries;
    break;
  }
  // Reached even when no node matched, so a format not in the table is freed too.
  FreeFormat(format);
}

void VertexFormat_FreeAll() {
  // Pending drawing goes out while the formats still exist.
  if (Graphics_Started()) Graphics_Flush();
  for (int b = 0; b < kBuckets; ++b) {
    Node* node = s_head[b];
    while (node != nullptr) {
      Node* next = node->next;
      FreeFormat(node->format);
      delete node;
      node = next;
    }
    s_head[b] = s_tail[b] = nullptr;
  }
  // s_counter is left alone, so ids from before are not handed out again.
  s_entries = 0;
  s_cache = nullptr;
}

int VertexFormat_RegisteredCount() { return s_entries; }

namespace {

void SwapWord(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
// The same in a ring of `size` bytes: every position taken modulo the size.
void SwapWordRing(uint8_t* data, int64_t p, int size) {
  std::swap(data[p % size], data[(p + 3) % size]);
  std::swap(data[(p + 1) % size], data[(p + 2) % size]);
}

}  // namespace

// A negative size means no bound, leaving the caller to vouch for the range.
void VertexFormat_SwapEndian(const CVertexFormat* format, uint8_t* data, int count, int start, int size, bool wrap) {
  if (format == nullptr || data == nullptr || (size < 0 && wrap) || start < 0) return;
  const int stride = format->byteSize;
  if (stride <= 0) return;  // no elements: nothing to turn
  int64_t n = count;
  bool ring = false;
  if (size >= 0) {
    if (wrap) {
      // Whole vertices that fit the ring, so none is swapped twice and thereby restored: stride
      // 20, size 100 and count 6 give 5.
      if (int64_t{stride} * n > size) n = size / stride;
      ring = int64_t{start} + int64_t{stride} * n > size;
    } else if (int64_t{start} + int64_t{stride} * n > size) {
      // A start beyond size gives zero or less here and ends at the check below.
      n = (int64_t{size} - start) / stride;
    }
  }
  if (n < 1) return;
  for (int64_t v = 0; v < n; ++v) {
    for (int e = 0; e < format->elementCount; ++e) {
      const VertexFormatElement& el = format->elements[e];
      const int words = VertexFormat_TypeWords(el.type);
      for (int k = 0; k < words; ++k) {
        if (ring) {
          // With start 90, stride 20 and size 100, vertex 1 begins at 10; a word may still
          // straddle the end, hence the modulo per byte.
          const int64_t vertex = (int64_t{start} % size + v * stride) % size;
          SwapWordRing(data, vertex + el.offset + 4 * k, size);
        } else {
          SwapWord(data + start + v * stride + el.offset + 4 * k);
        }
      }
    }
  }
}
