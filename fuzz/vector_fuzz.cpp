// Fuzz target for the vector sprite loader: any bytes must either load, with
// every triangle and fringe edge inside its subshape's vertices, or fail with
// a message; nothing may crash, leak or read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sprite/Sprite_Vector.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  std::string error;
  int32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> masks;
  VectorSpriteData* v = VectorData_Parse(data, size, &error, &width, &height, &masks);
  if (v == nullptr) {
    if (error.empty()) abort();  // a refusal always says why
    return 0;
  }
  for (const VectorItem& item : v->items)
    for (const VectorStyleGroup& g : item.styleGroups)
      for (const VectorSubShape& s : g.subShapes) {
        auto check = [](const std::vector<VectorTriangle>& triangles, const std::vector<VectorEdge>& edges,
                        size_t vertices, size_t offsets) {
          for (const VectorTriangle& t : triangles)
            if (t.a >= vertices || t.b >= vertices || t.c >= vertices) abort();
          for (const VectorEdge& e : edges)
            if (e.a >= vertices || e.b >= vertices || e.a >= offsets || e.b >= offsets) abort();
        };
        check(s.fillTriangles, s.fillFringeEdges, s.fillVertices.size(), s.fillFringeOffsets.size());
        check(s.lineTriangles, s.lineFringeEdges, s.lineVertices.size(), s.lineFringeOffsets.size());
      }
  VectorData_Free(v);
  return 0;
}
