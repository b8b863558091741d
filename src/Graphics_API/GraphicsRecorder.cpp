// The graphics recorder (see GraphicsRecorder.h).
#include "Graphics_API/GraphicsRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Base/Matrix.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

// Collects vertices into three growable lists and later draws them, moved by an offset, as often
// as wanted. Record turns strips and fans into separate lines and triangles, so drawing deals with
// plain lists only. Draw sets the moved world matrix, sends the triangles from GL buffers or
// client memory, copies lines and points into the draw batch, and then puts the matrix back. The
// GL buffers hold copies of the triangle list made at the first draw that needs them, so a change
// to the triangles shows only after FreeVBOs, which SetColour calls itself.
bool GraphicsRecorder::s_UseBufferObjects = true;

// ---- vertex lists ---------------------------------------------------------------------

bool RecorderVertexList::Reserve(int32_t n) {
  if (n <= 0) return true;
  // Written as a subtraction because count + n could overflow int32_t; n is above zero here, so
  // the right side cannot.
  if (count > INT32_MAX - n) return false;
  const int64_t need = static_cast<int64_t>(count) + n;
  if (capacity >= need) return true;
  // With capacity 4 and need 10 the loop goes 4, 8, 16. An empty list starts at exactly n.
  int64_t grown = capacity == 0 ? n : capacity;
  while (grown < need) grown *= 2;
  // Doubling 2^30 gives 2^31, one past INT32_MAX. The exact need is used instead, which the test
  // above has already kept within range.
  if (grown > INT32_MAX) grown = need;
  // The new block is obtained before the old one is freed, so a failed allocation leaves data,
  // count and capacity as they were.
  auto* bigger = static_cast<VertexNC*>(malloc(static_cast<size_t>(grown) * sizeof(VertexNC)));
  if (bigger == nullptr) return false;
  if (count > 0) memcpy(bigger, data, static_cast<size_t>(count) * sizeof(VertexNC));
  free(data);
  data = bigger;
  capacity = static_cast<int32_t>(grown);
  return true;
}

// Adds the whole run or, when Reserve fails, none of it. The source must not point into this list,
// since Reserve may free the block it lies in.
void RecorderVertexList::Append(const VertexNC* vertices, int32_t n) {
  if (n <= 0 || !Reserve(n)) return;
  memcpy(data + count, vertices, static_cast<size_t>(n) * sizeof(VertexNC));
  count += n;
}

void RecorderVertexList::Shrink() {
  if (capacity == count) return;
  // realloc to zero bytes may free the block and return null, which would look like the failure
  // case below, so an empty list is freed explicitly.
  if (count == 0) {
    Free();
    return;
  }
  auto* exact = static_cast<VertexNC*>(realloc(data, static_cast<size_t>(count) * sizeof(VertexNC)));
  if (exact == nullptr) return;  // the larger block stays
  data = exact;
  capacity = count;
}

void RecorderVertexList::Free() {
  free(data);
  data = nullptr;
  count = capacity = 0;
}

// ---- recording ------------------------------------------------------------------------

namespace {

// Takes the size in 64 bits and tests it before narrowing. A fan of 1,000,000,000 vertices needs
// 2,999,999,994 entries and is refused instead of wrapping.
bool ReserveFor(RecorderVertexList& list, int64_t n) { return n <= INT32_MAX && list.Reserve(static_cast<int32_t>(n)); }

}  // namespace

GraphicsRecorder::~GraphicsRecorder() {
  FreeVBOs();
  triangles.Free();
  lines.Free();
  points.Free();
}

void GraphicsRecorder::Record(int kind, int count, const VertexNC* v) {
  if (count <= 0 || v == nullptr) return;
  switch (kind) {
    case kPrPointList: points.Append(v, count); break;
    case kPrLineList: lines.Append(v, count); break;
    case kPrTriangleList: triangles.Append(v, count); break;
    case kPrLineStrip:
      // Space for the whole strip is reserved once, so the loop can write straight into data. Four
      // vertices make three segments, six entries; if the space cannot be had, the strip is left
      // out entirely.
      if (count < 2 || !ReserveFor(lines, 2LL * (count - 1))) break;
      for (int i = 0; i + 1 < count; ++i) {
        lines.data[lines.count++] = v[i];
        lines.data[lines.count++] = v[i + 1];
      }
      break;
    case kPrTriangleStrip:
      if (count < 3 || !ReserveFor(triangles, 3LL * (count - 2))) break;
      for (int i = 0; i + 2 < count; ++i) {
        VertexNC* out = triangles.data + triangles.count;
        // A strip 0 1 2 3 becomes 0 1 2 and then 3 2 1, so both triangles face the same way.
        if ((i & 1) == 0) {
          out[0] = v[i], out[1] = v[i + 1], out[2] = v[i + 2];
        } else {  // every other triangle turned back to the strip's winding
          out[0] = v[i + 2], out[1] = v[i + 1], out[2] = v[i];
        }
        triangles.count += 3;
      }
      break;
    case kPrTriangleFan:
      if (count < 3 || !ReserveFor(triangles, 3LL * (count - 2))) break;
      for (int i = 0; i + 2 < count; ++i) {
        VertexNC* out = triangles.data + triangles.count;
        // Each triangle shares the first vertex: a fan of 0 1 2 3 4 becomes 0 1 2, 0 2 3 and 0 3
        // 4.
        out[0] = v[0], out[1] = v[i + 1], out[2] = v[i + 2];
        triangles.count += 3;
      }
      break;
    default: break;
  }
}

void GraphicsRecorder::SetColour(uint32_t c) {
  if (colour & 1u) return;
  // Keeps the recorder's colour even. An odd one would stop later calls at the test above and
  // could match explicitly coloured vertices.
  c &= ~1u;
  const uint32_t old = colour;
  for (RecorderVertexList* list : {&triangles, &lines, &points}) {
    VertexNC* v = list->data;
    for (int32_t i = 0, n = list->count; i < n; ++i)
      if (v[i].colour == old) v[i].colour = c;
  }
  // The buffers still hold the old colours, so they go even though the lists were changed in
  // place.
  FreeVBOs();
  colour = c;
}

// ---- GL buffers -----------------------------------------------------------------------

void GraphicsRecorder::FreeVBOs() {
  if (chunks_ == nullptr) return;
  for (int i = 0; i < chunkCount_; ++i) VertexBuffer_FreeGLBuffer(&chunks_[i]);
  delete[] chunks_;
  chunks_ = nullptr;
  chunkCount_ = 0;
}

bool GraphicsRecorder::MakeVBOs() {
  triangles.Shrink();
  const int32_t total = triangles.count;
  // Rounds up without adding to total, which could overflow. 2,500,000 vertices give three chunks
  // of 999,999, 999,999 and 500,002.
  const int n = total / kChunkVertices + (total % kChunkVertices != 0 ? 1 : 0);
  chunks_ = new GLVertexBuffer[static_cast<size_t>(n)];
  chunkCount_ = n;
  for (int i = 0; i < n; ++i) {
    const int32_t first = i * kChunkVertices;
    const int32_t count = std::min(total - first, kChunkVertices);
    // One failure gives up all chunks, so chunks_ is either complete or null. DrawTriangles then
    // uses client memory and tries again on the next draw.
    if (!VertexBuffer_CreateGLBuffer(&chunks_[i], kLayoutNormal, count, 0)) {
      FreeVBOs();
      return false;
    }
    VertexBuffer_UploadGLBuffer(&chunks_[i], triangles.data + first, count * static_cast<int>(sizeof(VertexNC)));
  }
  return true;
}

void GraphicsRecorder::DrawTriangles() {
  if (triangles.count <= 0) return;
  if (s_UseBufferObjects && Graphics_SupportsVertexBuffers() && (chunks_ != nullptr || MakeVBOs())) {
    for (int i = 0; i < chunkCount_; ++i)
      Graphics_DrawVertexBuffer(kPrTriangleList, chunks_[i].vertexCount, kLayoutNormal, glTexture, &chunks_[i]);
    return;
  }
  Graphics_SetTexture(g_Batch.textureStage, glTexture);
  for (int32_t first = 0; triangles.count - first >= 3;) {
    int32_t piece = std::min(triangles.count - first, static_cast<int32_t>(kClientPieceVertices));
    // The limit of 1,000,000 is not a multiple of 3, so a full piece is cut to 999,999 and the
    // next one starts on a new triangle. One or two vertices left at the end are not drawn.
    piece -= piece % 3;
    Graphics_DrawArrays(kPrTriangleList, piece, triangles.data + first, kLayoutNormal);
    first += piece;
  }
}

namespace {

// Lists of lines or points through the draw batch, in pieces it can hold
// (`unit` vertices make one primitive; a partial last one is not drawn).
void BatchList(int kind, int unit, CGLTexture* texture, const RecorderVertexList& list) {
  for (int32_t first = 0; list.count - first >= unit;) {
    int32_t piece = std::min(list.count - first, static_cast<int32_t>(Graphics_GetMaxBatchVerts()));
    // Keeps both ends of a line in the same piece: a batch limit of 1001 gives 1000 vertices for
    // lines.
    piece -= piece % unit;
    void* to = Graphics_AllocVerts(kind, texture, kLayoutNormal, piece);
    if (to == nullptr) return;
    memcpy(to, list.data + first, static_cast<size_t>(piece) * sizeof(VertexNC));
    first += piece;
  }
}

}  // namespace

void GraphicsRecorder::Draw(float x, float y, float z) {
  Matrix world, moved, translation;
  Graphics_GetMatrix(kMatrixWorld, world.m);
  Matrix_Identity(translation);
  translation.m[12] = x, translation.m[13] = y, translation.m[14] = z;
  // The offset is applied before the world matrix, so it is turned and scaled along with the
  // model.
  Matrix_Multiply(moved, translation, world);
  Graphics_SetMatrix(kMatrixWorld, moved.m);
  Graphics_InvalidateCullBounds();
  const TextureRepeatStages repeat;
  Graphics_SetTextureRepeat(true);
  Graphics_Flush();

  DrawTriangles();
  BatchList(kPrLineList, 2, glTexture, lines);
  BatchList(kPrPointList, 1, glTexture, points);

  // Lines and points wait in the batch, so they must be flushed while the moved matrix and texture
  // repeat are still in force.
  Graphics_Flush();
  repeat.Restore();
  Graphics_SetMatrix(kMatrixWorld, world.m);
  Graphics_InvalidateCullBounds();
}
