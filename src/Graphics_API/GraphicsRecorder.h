// The graphics recorder: geometry captured from the 3D batch while a model is
// replayed, normalised into three lists of 36-byte vertices (triangles, lines,
// points) and then drawn any number of times at a position. The triangles are
// drawn from GL buffer objects made once (at most 999,999 vertices, a whole
// number of triangles, per buffer); the lines and points go through the draw
// batch.
//
// Colour word bit 0 marks an explicit vertex colour. Vertices without it carry
// the recorder's colour (the draw colour at replay, bit 0 clear) and follow
// later draw colours through SetColour; an odd recorder colour means nothing
// is recoloured.
#pragma once

#include <cstdint>

#include "Graphics_API/CommonOpenGL/GL_Batch.h"

class CGLTexture;

// A growable vertex array: capacity 0 becomes n, then doubles until it holds
// count + n.
struct RecorderVertexList {
  VertexNC* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  // False (nothing changes) when the list would pass INT32_MAX vertices or
  // memory ran out.
  bool Reserve(int32_t n);
  void Append(const VertexNC* vertices, int32_t n);
  // Capacity := count.
  void Shrink();
  void Free();
};

class GraphicsRecorder {
 public:
  // Vertices per GL buffer object of the triangles.
  static constexpr int kChunkVertices = 999999;
  // Triangles drawn from client memory per draw when buffer objects are off.
  static constexpr int kClientPieceVertices = 1000000;

  GraphicsRecorder() = default;
  ~GraphicsRecorder();
  GraphicsRecorder(const GraphicsRecorder&) = delete;
  GraphicsRecorder& operator=(const GraphicsRecorder&) = delete;

  // Appends a primitive of kind 1..6 (point list .. triangle fan); strips and
  // fans become lists. Other kinds and negative counts add nothing.
  void Record(int kind, int count, const VertexNC* vertices);
  // Recolours the draw-colour vertices (bit 0 of `colour` is cleared) and
  // drops the GL buffers, which the next draw makes again.
  void SetColour(uint32_t colour);
  // Draws everything moved by (x, y, z) before the world transform; the world
  // matrix and the texture-repeat setting are as before afterwards.
  void Draw(float x, float y, float z);
  void FreeVBOs();

  int ChunkCount() const { return chunkCount_; }
  int ChunkVertices(int i) const { return i >= 0 && i < chunkCount_ ? chunks_[i].vertexCount : 0; }

  // When false the triangles are drawn from client memory through the stream
  // buffer instead of buffer objects (a switch for comparing the two).
  static bool s_UseBufferObjects;

  GraphicsRecorder* next = nullptr;
  GraphicsRecorder* previous = nullptr;
  uint32_t colour = 0;
  int64_t texture = -1;
  CGLTexture* glTexture = nullptr;
  RecorderVertexList triangles;
  RecorderVertexList lines;
  RecorderVertexList points;

 private:
  bool MakeVBOs();
  void DrawTriangles();

  GLVertexBuffer* chunks_ = nullptr;
  int chunkCount_ = 0;
};
