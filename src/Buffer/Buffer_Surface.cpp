// Copies between a buffer and a surface's pixels: GetSurface reads the
// surface back into the buffer, SetSurface uploads the buffer's bytes into
// the surface's texture at (0, 0). Rows are 4 x width bytes of RGBA, the top
// row first.
//
// Nothing is copied unless every byte the copy touches lies inside the
// buffer's block: the range is worked out in 64 bits from the first and the
// last row, so no offset, row gap or surface size can reach outside it. The
// used size is not changed, and the cursor never moves.
#include "Buffer/IBuffer.h"
#include "Graphics/Graphics_Surface.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

// True when rows of `rowBytes` starting at offset + r x stride, for r from 0
// to rows - 1, all lie inside [0, size).
bool RowsFit(int64_t offset, int64_t rows, int64_t rowBytes, int64_t stride, int64_t size) {
  if (offset < 0 || rows <= 0 || rowBytes <= 0) return false;
  const int64_t last = offset + (rows - 1) * stride;
  return last >= 0 && offset + rowBytes <= size && last + rowBytes <= size;
}

}  // namespace

void IBuffer::GetSurface(int32_t surface, int32_t offset, int32_t rowGap) {
  const SurfaceRecord* record = Surface_Get(surface);
  if (record == nullptr || data == nullptr) return;
  const int64_t rowBytes = int64_t(record->width) * 4, stride = rowBytes + rowGap;
  if (!RowsFit(offset, record->height, rowBytes, stride, size)) return;
  uint8_t* pixels = Surface_ReadPixels(surface, 0, 0, record->width, record->height);
  if (pixels == nullptr) return;
  for (int32_t r = 0; r < record->height; ++r)
    memcpy(data + offset + r * stride, pixels + r * rowBytes, size_t(rowBytes));
  MemFree(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
  const SurfaceRecord* record = Surface_Get(surface);
  if (record == nullptr || data == nullptr) return;
  const int64_t rowBytes = int64_t(record->width) * 4;
  if (!RowsFit(offset, record->height, rowBytes, rowBytes, size)) return;
  Surface_WritePixels(surface, data + offset, 0, 0, record->width, record->height);
}
