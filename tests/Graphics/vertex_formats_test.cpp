// Vertex formats: the registry's lookups and byte-order turning of the
// vertices of a format, straight and in a ring buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "Graphics/Graphics_VertexFormat.h"

namespace {

// A format built from (type, usage) pairs, not registered.
CVertexFormat* Build(std::initializer_list<std::pair<int, int>> elements) {
  auto* f = new CVertexFormat();
  int bit = 1;
  for (auto [type, usage] : elements) {
    VertexFormat_AddElement(f, type, usage, bit);
    bit <<= 1;
  }
  return f;
}

// The bytes 0, 1, 2, ... with the 4-byte words at the given positions turned
// (each position taken modulo the size, as in a ring).
std::vector<uint8_t> Turned(int size, std::initializer_list<int> words) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  for (int p : words) {
    std::swap(bytes[p % size], bytes[(p + 3) % size]);
    std::swap(bytes[(p + 1) % size], bytes[(p + 2) % size]);
  }
  return bytes;
}

TEST(VertexFormats, TypeSizesAndWords) {
  const int sizes[] = {0, 4, 8, 12, 16, 4, 4, 0};
  for (int type = 0; type <= 7; ++type) {
    EXPECT_EQ(sizes[type], VertexFormat_TypeSize(type)) << type;
    EXPECT_EQ(sizes[type] / 4, VertexFormat_TypeWords(type)) << type;
  }
  EXPECT_EQ(0, VertexFormat_TypeSize(-1));
}

TEST(VertexFormats, ByteOrderTurnsEveryWordOfEveryElement) {
  // float2 then colour: 12 bytes, words at 0, 4 and 8 of each vertex.
  CVertexFormat* f = Build({{2, 1}, {5, 2}});
  ASSERT_EQ(12, f->byteSize);
  struct Case {
    const char* what;
    int count, start, size;
    bool wrap;
    std::initializer_list<int> words;  // turned, in a 24-byte buffer
  };
  const Case cases[] = {
      {"two vertices, no size", 2, 0, -1, false, {0, 4, 8, 12, 16, 20}},
      {"count cut to the size", 5, 0, 24, false, {0, 4, 8, 12, 16, 20}},
      {"count cut to what follows the start", 2, 4, 24, false, {4, 8, 12}},
      {"ring from the middle", 2, 12, 24, true, {12, 16, 20, 0, 4, 8}},
      {"ring through the end of a word", 1, 14, 24, true, {14, 18, 22}},
      {"ring start past the size", 1, 36, 24, true, {12, 16, 20}},
      {"wrap without a size does nothing", 2, 0, -1, true, {}},
      {"no vertices", 0, 0, 24, false, {}},
      {"too little room for one vertex", 1, 16, 24, false, {}},
      {"negative start does nothing", 1, -4, 24, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Turned(24, {});
    VertexFormat_SwapEndian(f, data.data(), c.count, c.start, c.size, c.wrap);
    EXPECT_EQ(Turned(24, c.words), data) << c.what;
  }
  VertexFormat_SwapEndian(f, nullptr, 2, 0, 24, false);  // no data: nothing happens
  VertexFormat_Delete(f);
  // A four-float element is four words; a format without elements turns nothing.
  CVertexFormat* wide = Build({{4, 4}, {6, 14}});
  std::vector<uint8_t> data = Turned(20, {});
  VertexFormat_SwapEndian(wide, data.data(), 1, 0, 20, false);
  EXPECT_EQ(Turned(20, {0, 4, 8, 12, 16}), data);
  VertexFormat_Delete(wide);
  CVertexFormat* empty = Build({});
  data = Turned(20, {});
  VertexFormat_SwapEndian(empty, data.data(), 3, 0, 20, true);
  EXPECT_EQ(Turned(20, {}), data);
  VertexFormat_Delete(empty);
}

TEST(VertexFormats, RegisteredIdsAreFoundThroughTheCacheAndTheTable) {
  CVertexFormat* a = Build({{3, 1}, {3, 3}, {5, 2}, {2, 4}});
  EXPECT_EQ((std::vector<int>{0, 12, 24, 28}),
            (std::vector<int>{a->elements[0].offset, a->elements[1].offset, a->elements[2].offset,
                              a->elements[3].offset}));
  EXPECT_EQ(36, a->byteSize);
  EXPECT_EQ(1 << 1 | 1 << 3 | 1 << 2 | 1 << 4, a->usageMask);
  const int id = VertexFormat_Finish(a);
  EXPECT_EQ(kVertexFormatBit, id & kVertexFormatBit);
  CVertexFormat* b = Build({{1, 1}});
  const int next = VertexFormat_Finish(b);
  EXPECT_EQ(id + 1, next);
  EXPECT_EQ(a, VertexFormat_Get(id));
  EXPECT_EQ(b, VertexFormat_Get(next));
  EXPECT_EQ(a, VertexFormat_Get(id));
  VertexFormat_Delete(a);
  EXPECT_EQ(nullptr, VertexFormat_Get(id));  // also when the cache held it
  EXPECT_EQ(nullptr, VertexFormat_Get(id & ~kVertexFormatBit));
  VertexFormat_Delete(b);
  EXPECT_EQ(nullptr, VertexFormat_Get(next));
}

}  // namespace
