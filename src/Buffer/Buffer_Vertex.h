// Vertex buffers: vertices laid out by a vertex format, filled one element at
// a time by the vertex builder, drawn with vertex_submit (copied into the draw
// batch, or drawn from a GL buffer object once frozen) and copied to and from
// binary buffers.
//
// The element writers come in two forms bound to the same names: checked
// handlers (argument counts, buffers, formats and element order verified and
// misuse reported) and fast handlers that trust the script and append.
// VertexBuilder_SetChecking switches between them.
#pragma once

#include <cstdint>

struct CVertexFormat;
struct GLVertexBuffer;

struct VertexBuffer {
  uint8_t* data = nullptr;       // kept when frozen, so a lost GL buffer can be made again
  uint32_t capacity = 0;         // bytes allocated
  uint32_t used = 0;             // the write position
  int32_t elementCounter = 0;    // elements of the current vertex written by the fast writers
  int32_t elementsPerVertex = 0;
  uint32_t writtenMask = 0;      // element bits of the current vertex written by the checked writers
  int32_t vertexCount = 0;
  bool frozen = false;
  bool full = false;             // a write would have passed the largest capacity (reported once)
  int32_t buildingFormat = -1;   // between vertex_begin and vertex_end
  int32_t finishedFormat = -1;
  CVertexFormat* building = nullptr;
  GLVertexBuffer* gpu = nullptr;
};

// The new buffer's id; -1 when the memory manager cannot give its block.
int VertexBuffer_Create(uint32_t capacity);
VertexBuffer* VertexBuffer_Get(int id);
bool VertexBuffer_Delete(int id);
int VertexBuffer_TableCapacity();
// Shutdown: the GL buffers of every frozen buffer (the buffers stay), then everything.
void VertexBuffer_FreeAllGL();
void VertexBuffer_FreeAll();

bool VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws a finished buffer as the primitive type with a texture value (a page
// index, an entry id, or -1 for none).
void VertexBuffer_Draw(VertexBuffer* buffer, int primitive, int64_t texture);
// Vertices per batch reservation when a large unfrozen buffer is cut into
// pieces (0 for the primitive types that are not cut).
int VertexBuffer_PieceSize(int primitive, int stride);

// The C-level forms: begin and end with the built-ins' checks and messages;
// the element writers as the fast handlers (nothing for an id outside the table).
void VertexBuffer_Begin(int id, int format);
void VertexBuffer_End(int id);
void Vertex_Position(int id, float x, float y);
void Vertex_Position3D(int id, float x, float y, float z);
void Vertex_Colour(int id, uint32_t colour, float alpha);
void Vertex_ARGB(int id, uint32_t argb);
void Vertex_TexCoord(int id, float u, float v);
void Vertex_Normal(int id, float x, float y, float z);
void Vertex_Float1(int id, float a);
void Vertex_Float2(int id, float a, float b);
void Vertex_Float3(int id, float a, float b, float c);
void Vertex_Float4(int id, float a, float b, float c, float d);
void Vertex_UByte4(int id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

void VertexBuilder_SetChecking(bool checked);
// The vertex built-ins (the buffer built-ins that copy vertex data are
// registered with the buffer family, through the handlers below).
void VertexBuffer_Register();

struct RValue;
class CInstance;
void F_BufferCreateFromVertexBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferCopyFromVertexBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
