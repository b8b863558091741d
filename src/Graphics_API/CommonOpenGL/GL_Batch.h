// The draw batcher: one growable array of vertices of one primitive type, one
// texture and one vertex layout. Callers ask for room, write vertices in place
// and go on; the batch is copied into one stream buffer object and drawn with
// one glDrawArrays when anything it cannot mix changes, when it is full, when
// render state or a shader change is pending, or on Graphics_Flush. Triangle strips of equal texture and layout
// are joined with degenerate vertices so every joined strip starts at an even
// index and keeps its winding. Three vertices of room are always kept for that.
#pragma once

#include <cstdint>

class CGLTexture;

enum PrimitiveType { kPrPointList = 1, kPrLineList, kPrLineStrip, kPrTriangleList, kPrTriangleStrip, kPrTriangleFan };

// Fixed layouts (byte strides); a layout with this bit set is a vertex format id.
constexpr int kLayoutColour = 16;    // x y z colour
constexpr int kLayoutTextured = 24;  // u v colour x y z
constexpr int kLayoutNormal = 36;    // x y z nx ny nz colour u v
constexpr int kVertexFormatBit = 0x1000000;

struct VertexPC {
  float x, y, z;
  uint32_t colour;
};
struct VertexTC {
  float u, v;
  uint32_t colour;
  float x, y, z;
};
struct VertexNC {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(VertexPC) == 16 && sizeof(VertexTC) == 24 && sizeof(VertexNC) == 36);

// One GL attribute per vertex-format element.
struct GLAttribDesc {
  uint32_t type;
  int32_t count;
  uint8_t normalised;
  int32_t usageIndex;
};

// A vertex format (its registry is Graphics_VertexFormat.h, which fills it
// and calls VertexFormat_BuildGLAttribs when it is finished).
struct VertexFormatElement {
  int offset;
  int type;     // 1..4 floats, 5 colour, 6 four bytes
  int usage;    // 1 position, 2 colour, 3 normal, 4 texture coordinate, others
  int bit = 0;  // the element bit the vertex builder tracks it by
};
struct CVertexFormat {
  int elementCount = 0;
  VertexFormatElement* elements = nullptr;
  int byteSize = 0;  // the stride
  GLAttribDesc* glAttribs = nullptr;
  int id = 0;           // 0 until registered
  int elementMask = 0;  // OR of the element bits
  int usageMask = 0;    // bit `usage` for every usage present
};
void VertexFormat_BuildGLAttribs(CVertexFormat* format);
void VertexFormat_FreeGLAttribs(CVertexFormat* format);

// A frozen vertex buffer's GL side (filled by the vertex-buffer code).
struct GLVertexBuffer {
  int layout = 0;
  int stride = 0;
  int vertexCount = 0;
  int usageFlags = 0;            // bit 1: the data changes often
  uint32_t* glBuffer = nullptr;  // holds the GL buffer name; null when none
};
// Stores layout, stride (1, after "Invalid vertex format", for a format id
// that names no format), count and flags, and makes a new GL buffer object in
// place of any the record had. False without buffer-object support.
bool VertexBuffer_CreateGLBuffer(GLVertexBuffer* record, int layout, int vertexCount, int usageFlags);
void VertexBuffer_UploadGLBuffer(GLVertexBuffer* record, const void* data, int bytes);
bool VertexBuffer_HasGLBuffer(const GLVertexBuffer* record);
void VertexBuffer_FreeGLBuffer(GLVertexBuffer* record);

struct DrawBatch {
  int type = -1;
  CGLTexture* texture = nullptr;
  int layout = 0;
  int stride = 0;
  int count = 0;
  int joinIndex = 0;
  uint8_t* buffer = nullptr;
  int bufferSize = 0;
  int capacity = 0;
  int textureStage = 0;
  int batchesDrawn = 0;
  int drawCalls = 0;  // glDrawArrays calls made
  int textureChanges = 0;  // batches begun with another texture than the last
  int enabledAttribs[16];  // the attribute locations the next draw reads
  int enabledCount = 0;
};
extern DrawBatch g_Batch;

// Room for `count` vertices at the end of the batch; null (with a message)
// for a negative count or one whose bytes the buffer cannot hold.
void* Graphics_AllocVerts(int type, CGLTexture* texture, int layout, int count);
void Graphics_ReturnVerts(int count);
void Graphics_Flush();
// Called with every batch that is about to be drawn (null: none). Lets a
// caller see exactly the vertices that reach GL, in order.
extern void (*Graphics_BatchRecorder)(int type, const CGLTexture* texture, int layout, int count,
                                      const uint8_t* vertices);
void Graphics_ResetBatch();
constexpr int Graphics_GetMaxBatchVerts() { return 16384; }
constexpr int Graphics_GetMaxBatchBytes() { return 0x90000; }
constexpr bool Graphics_SupportsVertexBuffers() { return true; }
void Graphics_DrawArrays(int type, int count, const void* data, int layout);
void Graphics_DrawVertexBuffer(int type, int count, int layout, CGLTexture* texture, const GLVertexBuffer* buffer);
// Disables every attribute array the batcher left enabled.
void Graphics_DisableAttribs();
// The attribute pointers are set again at the next draw (after a program link).
void Graphics_ForgetAttribPointers();
// Deletes the stream buffer and forgets the batcher's GL state (before the
// context goes).
void Graphics_ReleaseStream();
// Maps a primitive type to its GL mode (any other value: triangles).
unsigned Graphics_PrimitiveMode(int type);
