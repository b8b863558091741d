// The draw batcher (see GL_Batch.h) and the GL attribute descriptions of
// vertex formats.
#include "Graphics_API/CommonOpenGL/GL_Batch.h"

#include <cstring>

#include "Base/Console.h"
#include "Base/CsvLoader.h"  // NextPowerOfTwo
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Platform/MemoryManager.h"

DrawBatch g_Batch;
void (*Graphics_BatchRecorder)(int, const CGLTexture*, int, int, const uint8_t*) = nullptr;

unsigned Graphics_PrimitiveMode(int type) {
  switch (type) {
    case kPrPointList: return GL_POINTS;
    case kPrLineList: return GL_LINES;
    case kPrLineStrip: return GL_LINE_STRIP;
    case kPrTriangleStrip: return GL_TRIANGLE_STRIP;
    case kPrTriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Writes the filler vertices of the last strip join: a copy of the vertex
// before the join, then copies of the first vertex of the strip that followed.
static void WriteJoinFillers(DrawBatch& b) {
  const int j = b.joinIndex;
  const int s = b.stride;
  uint8_t* v = b.buffer;
  memcpy(v + j * s, v + (j - 1) * s, s);
  if ((j & 1) == 0) {
    memcpy(v + (j + 1) * s, v + (j + 2) * s, s);
  } else {
    memcpy(v + (j + 1) * s, v + (j + 3) * s, s);
    memcpy(v + (j + 2) * s, v + (j + 3) * s, s);
  }
}

// The stride of a layout: the layout itself, or a vertex format's byte size
// (1 for a format id that names no format).
static int StrideOf(int layout) {
  if (layout & kVertexFormatBit) {
    CVertexFormat* format = VertexFormat_Get(layout);
    return format == nullptr || format->byteSize <= 0 ? 1 : format->byteSize;
  }
  return layout > 0 ? layout : 1;
}

void* Graphics_AllocVerts(int type, CGLTexture* texture, int layout, int count) {
  DrawBatch& b = g_Batch;
  const int old = b.count;
  int reserve;
  // The buffer's size is an int and grows to a power of two: a request whose
  // bytes (with what the batch holds and the strip fillers) pass 1 GiB cannot
  // be held, and letting the size wrap would hand out room that is not there.
  // Refused before anything changes, so the open batch stays as it was.
  if (count < 0 || (static_cast<int64_t>(old) + 3 + count) * StrideOf(layout) > (int64_t{1} << 30)) {
    ReleaseConsole.Output("Vertex batch request of %d vertices is too large\n", count);
    return nullptr;
  }
  const bool flush = type != b.type || texture != b.texture || layout != b.layout || type == kPrLineStrip ||
                     type == kPrTriangleFan || static_cast<int64_t>(old) + count > b.capacity - 3 ||
                     RenderStateManager::AnyChange() || Shader_ChangePending();
  if (flush) {
    Graphics_Flush();
    if (texture != b.texture) ++b.textureChanges;
    b.type = type;
    b.texture = texture;
    b.layout = layout;
    if (layout & kVertexFormatBit) {
      CVertexFormat* format = VertexFormat_Get(layout);
      if (format == nullptr || format->byteSize <= 0) {
        ReleaseConsole.Output("Invalid vertex format: 0x%x\n", layout);
        b.stride = 1;
      } else {
        b.stride = format->byteSize;
      }
    } else {
      b.stride = layout > 0 ? layout : 1;
    }
    b.capacity = b.bufferSize / b.stride;
    const int64_t total = static_cast<int64_t>(old) + count;
    reserve = (total > b.capacity && total <= Graphics_GetMaxBatchVerts()) ? old : 0;
  } else {
    reserve = old;
  }
  const int keptCount = b.count, keptJoin = b.joinIndex;
  if (b.type == kPrTriangleStrip) {
    if (b.joinIndex > 0) WriteJoinFillers(b);
    if (b.count > 0) {
      const int c = b.count;
      const int fill = (c & 1) == 0 ? 2 : 3;
      b.joinIndex = c;
      b.count += fill;
      reserve += fill;
    }
  }
  const int64_t needed = (static_cast<int64_t>(reserve) + count) * b.stride;
  if (needed > b.bufferSize) {
    uint32_t size = NextPowerOfTwo(static_cast<uint32_t>(needed));
    auto* grown = static_cast<uint8_t*>(MemRealloc(b.buffer, size));
    if (grown == nullptr) {  // the old buffer and its vertices stay as they were
      b.count = keptCount;
      b.joinIndex = keptJoin;
      return nullptr;
    }
    b.buffer = grown;
    b.bufferSize = static_cast<int>(size);
    b.capacity = b.bufferSize / b.stride;
  }
  void* result = b.buffer + static_cast<size_t>(b.count) * b.stride;
  b.count += count;
  return result;
}

void Graphics_ReturnVerts(int count) { g_Batch.count -= count; }

void Graphics_Flush() {
  DrawBatch& b = g_Batch;
  if (b.type >= 0) {
    if (b.type == kPrTriangleStrip && b.joinIndex > 0) WriteJoinFillers(b);
    Graphics_SetTexture(b.textureStage, b.texture);
    if (b.count != 0 && Graphics_BatchRecorder != nullptr)
      Graphics_BatchRecorder(b.type, b.texture, b.layout, b.count, b.buffer);
    if (b.count != 0) Graphics_DrawArrays(b.type, b.count, b.buffer, b.layout);
    b.type = -1;
    b.count = 0;
    b.joinIndex = 0;
    ++b.batchesDrawn;
  }
  RenderStateManager::Flush();
  Shader_ApplyPending();
}

void Graphics_ResetBatch() {
  g_Batch.type = -1;
  g_Batch.count = 0;
  g_Batch.joinIndex = 0;
}

// ---- the stream buffer -------------------------------------------------------------
//
// Every flushed batch is copied into one buffer object at a rising offset
// (rounded up to a whole vertex, so the draw starts at `first` and the
// attribute pointers stay at offset 0 of the buffer). When a batch does not fit
// in what is left, the buffer is orphaned: glBufferData with no data gives it
// new storage of the same size, GL keeps the old storage until the draws that
// read it are done, and the offset starts again at 0. The attribute pointers
// are set again only when the program, the layout or the buffer they read
// from changes; attribute arrays stay enabled between draws that use them.

namespace {

constexpr int kStreamBytes = 4 << 20;

GLuint s_stream = 0;  // 0: not made yet on this context
int s_streamSize = 0;
int s_streamOffset = 0;
GLuint s_arrayBinding = 0;    // what GL_ARRAY_BUFFER holds
uint32_t s_enabledArrays = 0;  // attribute arrays enabled in GL, by location
// The attribute pointers as last set: for which GL program, layout and buffer.
bool s_pointersSet = false;
int s_pointerProgram = 0;
int s_pointerLayout = 0;
GLuint s_pointerBuffer = 0;

void BindArrayBuffer(GLuint buffer) {
  if (buffer == s_arrayBinding) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  s_arrayBinding = buffer;
}

// Copies `bytes` of vertices into the stream buffer and returns the index of
// the first of them (a multiple of `stride` bytes from the start).
int StreamVertices(const void* data, int bytes, int stride) {
  if (s_stream == 0) {
    glGenBuffers(1, &s_stream);
    s_streamSize = 0;
  }
  BindArrayBuffer(s_stream);
  int offset = (s_streamOffset + stride - 1) / stride * stride;
  const bool wrap = bytes > s_streamSize || offset > s_streamSize - bytes;
  if (wrap) {
    offset = 0;
    if (bytes > s_streamSize) {
      s_streamSize = bytes > kStreamBytes ? static_cast<int>(NextPowerOfTwo(bytes)) : kStreamBytes;
      glBufferData(GL_ARRAY_BUFFER, s_streamSize, nullptr, GL_STREAM_DRAW);
    } else if (!g_GLCaps.mapBufferRange) {
      glBufferData(GL_ARRAY_BUFFER, s_streamSize, nullptr, GL_STREAM_DRAW);
    }
  }
  void* to = nullptr;
  if (g_GLCaps.mapBufferRange) {
    // Nothing drawn so far reads past the offset, so the range needs no wait;
    // at a wrap the whole buffer's old contents are given up instead.
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                              (wrap ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT);
    to = glMapBufferRange(GL_ARRAY_BUFFER, offset, bytes, access);
  }
  if (to != nullptr) {
    memcpy(to, data, static_cast<size_t>(bytes));
    glUnmapBuffer(GL_ARRAY_BUFFER);
  } else {
    glBufferSubData(GL_ARRAY_BUFFER, offset, bytes, data);
  }
  s_streamOffset = offset + bytes;
  return offset / stride;
}

// Enables the arrays the program reads (g_Batch.enabledAttribs) and disables
// the others that were on.
void ApplyAttribArrays() {
  uint32_t wanted = 0;
  for (int i = 0; i < g_Batch.enabledCount; ++i) wanted |= 1u << g_Batch.enabledAttribs[i];
  for (uint32_t change = wanted ^ s_enabledArrays; change != 0; change &= change - 1) {
    const int location = __builtin_ctz(change);
    if (wanted & (1u << location)) glEnableVertexAttribArray(static_cast<GLuint>(location));
    else glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
  s_enabledArrays = wanted;
}

void Pointer(int location, int components, GLenum type, bool normalised, int stride, int offset) {
  if (location < 0) return;
  glVertexAttribPointer(static_cast<GLuint>(location), components, type, normalised ? GL_TRUE : GL_FALSE, stride,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
}

// Points the program's attributes at the bound array buffer, laid out as `layout`.
void SetPointers(const ShaderProgram* p, int layout, const CVertexFormat* format) {
  if (format == nullptr) {
    const int stride = layout == kLayoutColour || layout == kLayoutTextured ? layout : (layout > 0 ? layout : 36);
    if (layout == kLayoutColour) {
      Pointer(p->position, 3, GL_FLOAT, false, stride, 0);
      Pointer(p->colour, 4, GL_UNSIGNED_BYTE, true, stride, 12);
    } else if (layout == kLayoutTextured) {
      Pointer(p->position, 3, GL_FLOAT, false, stride, 12);
      Pointer(p->colour, 4, GL_UNSIGNED_BYTE, true, stride, 8);
      Pointer(p->texCoord, 2, GL_FLOAT, false, stride, 0);
    } else {
      Pointer(p->position, 3, GL_FLOAT, false, stride, 0);
      Pointer(p->normal, 3, GL_FLOAT, false, stride, 12);
      Pointer(p->colour, 4, GL_UNSIGNED_BYTE, true, stride, 24);
      Pointer(p->texCoord, 2, GL_FLOAT, false, stride, 28);
    }
    return;
  }
  const int stride = format->byteSize;
  const VertexFormatElement* e = format->elements;
  const GLAttribDesc* d = format->glAttribs;
  if (p->attribCount == 0) {
    for (int i = 0; i < format->elementCount; ++i) {
      int location = -1;
      switch (e[i].usage) {
        case 1: location = p->position; break;
        case 2: location = p->colour; break;
        case 3: location = p->normal; break;
        case 4: location = p->texCoord; break;
        default: continue;
      }
      Pointer(location, d[i].count, d[i].type, d[i].normalised != 0, stride, e[i].offset);
    }
  } else if (p->attribUsages != nullptr) {
    for (int a = 0; a < p->attribCount; ++a) {
      if (p->attribLocations[a] < 0) continue;
      for (int i = 0; i < format->elementCount; ++i) {
        if (e[i].usage == p->attribUsages[a] && d[i].usageIndex == p->attribUsageIndices[a]) {
          Pointer(p->attribLocations[a], d[i].count, d[i].type, d[i].normalised != 0, stride, e[i].offset);
          break;
        }
      }
    }
  } else {
    int n = p->attribCount < format->elementCount ? p->attribCount : format->elementCount;
    for (int i = 0; i < n; ++i)
      Pointer(p->attribLocations[i], d[i].count, d[i].type, d[i].normalised != 0, stride, e[i].offset);
  }
}

// Draws `count` vertices from `buffer` (the stream buffer or a frozen vertex
// buffer), starting at vertex `first`.
void DrawFrom(GLuint buffer, int type, int first, int count, int layout) {
  CVertexFormat* format = nullptr;
  if (layout & kVertexFormatBit) {
    format = VertexFormat_Get(layout);
    if (format == nullptr || format->glAttribs == nullptr) return;  // reported at allocation
  }
  ShaderProgram* p = Graphics_SelectProgram(layout);
  if (p == nullptr) return;
  ApplyAttribArrays();
  BindArrayBuffer(buffer);
  // Only the stream buffer's pointers are kept: a frozen buffer's name can be
  // deleted and made again behind the batcher's back.
  if (buffer != s_stream || !s_pointersSet || s_pointerProgram != p->program || s_pointerLayout != layout ||
      s_pointerBuffer != buffer) {
    SetPointers(p, layout, format);
    s_pointersSet = buffer == s_stream;
    s_pointerProgram = p->program;
    s_pointerLayout = layout;
    s_pointerBuffer = buffer;
  }
  for (int i = 0; i < p->samplerCount && i < 8; ++i) {
    if (!Graphics_StageStale(i)) continue;
    Graphics_SetRebinding(true);
    Graphics_SetTexture(i, Graphics_GetStageTexture(i));
    Graphics_SetRebinding(false);
    Graphics_ClearStageStale(i);
  }
  glDrawArrays(Graphics_PrimitiveMode(type), first, count);
  ++g_Batch.drawCalls;
}

}  // namespace

void Graphics_DisableAttribs() {
  if (Graphics_Started())
    for (uint32_t on = s_enabledArrays; on != 0; on &= on - 1) glDisableVertexAttribArray(static_cast<GLuint>(__builtin_ctz(on)));
  s_enabledArrays = 0;
  g_Batch.enabledCount = 0;
}

void Graphics_ForgetAttribPointers() { s_pointersSet = false; }

void Graphics_ReleaseStream() {
  Graphics_DisableAttribs();
  if (s_stream != 0 && Graphics_Started()) glDeleteBuffers(1, &s_stream);
  if (Graphics_Started()) glBindBuffer(GL_ARRAY_BUFFER, 0);
  s_stream = 0;
  s_streamSize = s_streamOffset = 0;
  s_arrayBinding = 0;
  s_pointersSet = false;
}

void Graphics_DrawArrays(int type, int count, const void* data, int layout) {
  if (!Graphics_Started() || count <= 0 || data == nullptr) return;
  const int stride = StrideOf(layout);
  if (layout & kVertexFormatBit) {
    CVertexFormat* format = VertexFormat_Get(layout);
    if (format == nullptr || format->glAttribs == nullptr) return;  // reported at allocation
  }
  const int first = StreamVertices(data, count * stride, stride);
  DrawFrom(s_stream, type, first, count, layout);
}

void Graphics_DrawVertexBuffer(int type, int count, int layout, CGLTexture* texture, const GLVertexBuffer* buffer) {
  if (count <= 0 || buffer == nullptr || buffer->glBuffer == nullptr) return;
  Graphics_Flush();
  Graphics_SetTexture(g_Batch.textureStage, texture);
  DrawFrom(*buffer->glBuffer, type, 0, count, layout);
  BindArrayBuffer(0);  // callers find no array buffer bound after a frozen buffer's draw
}

void VertexFormat_BuildGLAttribs(CVertexFormat* format) {
  if (format == nullptr || format->elementCount <= 0) return;
  auto* attribs = static_cast<GLAttribDesc*>(MemAllocClear(sizeof(GLAttribDesc) * format->elementCount));
  int perUsage[15] = {};
  for (int i = 0; i < format->elementCount; ++i) {
    const VertexFormatElement& e = format->elements[i];
    GLAttribDesc& d = attribs[i];
    switch (e.type) {
      case 1: case 2: case 3: case 4: d.type = GL_FLOAT; d.count = e.type; d.normalised = 0; break;
      case 5: d.type = GL_UNSIGNED_BYTE; d.count = 4; d.normalised = 1; break;
      case 6: d.type = GL_UNSIGNED_BYTE; d.count = 4; d.normalised = 0; break;
      default: d.type = GL_FLOAT; d.count = 4; d.normalised = 0; break;
    }
    if (e.usage >= 0 && e.usage < 15) d.usageIndex = perUsage[e.usage]++;
    else d.usageIndex = 0;
  }
  format->glAttribs = attribs;
}

void VertexFormat_FreeGLAttribs(CVertexFormat* format) {
  if (format == nullptr) return;
  MemFree(format->glAttribs);
  format->glAttribs = nullptr;
}

// ---- frozen vertex buffers ------------------------------------------------------

bool VertexBuffer_CreateGLBuffer(GLVertexBuffer* record, int layout, int vertexCount, int usageFlags) {
  if (record == nullptr) return false;
  record->layout = layout;
  if (layout & kVertexFormatBit) {
    CVertexFormat* format = VertexFormat_Get(layout);
    if (format == nullptr) {
      ReleaseConsole.Output("Invalid vertex format: 0x%x\n", layout);
      record->stride = 1;
    } else {
      record->stride = format->byteSize;
    }
  } else {
    record->stride = layout > 0 ? layout : 1;
  }
  record->vertexCount = vertexCount;
  record->usageFlags = usageFlags;
  if (!Graphics_SupportsVertexBuffers() || !Graphics_Started()) return false;
  VertexBuffer_FreeGLBuffer(record);
  record->glBuffer = static_cast<uint32_t*>(MemAllocClear(sizeof(uint32_t)));
  glGenBuffers(1, record->glBuffer);
  return true;
}

void VertexBuffer_UploadGLBuffer(GLVertexBuffer* record, const void* data, int bytes) {
  if (!VertexBuffer_HasGLBuffer(record) || bytes < 0) return;
  BindArrayBuffer(*record->glBuffer);
  glBufferData(GL_ARRAY_BUFFER, bytes, data, (record->usageFlags & 2) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  BindArrayBuffer(0);
}

bool VertexBuffer_HasGLBuffer(const GLVertexBuffer* record) {
  return Graphics_SupportsVertexBuffers() && record != nullptr && record->glBuffer != nullptr;
}

void VertexBuffer_FreeGLBuffer(GLVertexBuffer* record) {
  if (record == nullptr || record->glBuffer == nullptr) return;
  if (Graphics_Started()) {
    glDeleteBuffers(1, record->glBuffer);  // deleting a bound buffer unbinds it
    if (s_arrayBinding == *record->glBuffer) s_arrayBinding = 0;
  }
  MemFree(record->glBuffer);
  record->glBuffer = nullptr;
}
