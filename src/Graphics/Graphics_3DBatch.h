// The 3D primitive batch and the solid shapes drawn through it.
//
// Scripts open a primitive of a kind (1 point list .. 6 triangle fan), add
// 36-byte vertices (position, normal, colour, texture coordinate) and end it.
// The batch holds at most its kind's limit of vertices (999 for triangle
// lists, so only whole triangles go out; 1000 for the other drawable kinds; 50
// for kind 7 and 0 for kind 0 and any unknown kind, which never draw). When a
// vertex would pass the limit the batch is drawn and refilled with what a
// strip, fan or line strip needs to go on seamlessly. Ending draws what is
// pending without clearing it.
//
// Bit 0 of a vertex colour tells where it came from: clear for the draw
// colour, set for a colour given with the vertex (a recorder recolours only
// the former when the draw colour changes).
//
// While a recorder is current every batch goes to it instead of the screen.
#pragma once

#include <cstdint>

#include "Graphics_API/CommonOpenGL/GL_Batch.h"

// Receives the batches while it is the current recorder (a 3D model being
// turned into geometry sets one).
class D3DBatchRecorder {
 public:
  virtual void Record(int kind, int count, const VertexNC* vertices) = 0;

 protected:
  ~D3DBatchRecorder() = default;
};

constexpr int kD3DBatchVertices = 1000;

// The vertex limit of a kind; 0 for kinds without an entry (below 0 or above 7).
int D3D_KindLimit(int kind);

// `texture`: -1 for none, a texture page index, or a page entry id
// (TexturePageEntry_Id); an id nobody handed out draws untextured. Returns the
// limit of the kind.
int D3D_PrimitiveBegin(int kind, int64_t texture);
void D3D_PrimitiveEnd();
void D3D_Vertex(float x, float y, float z);
void D3D_VertexColour(float x, float y, float z, int32_t colour, float alpha);
void D3D_VertexTexture(float x, float y, float z, float u, float v);
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, int32_t colour, float alpha);
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int32_t colour, float alpha);
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   int32_t colour, float alpha);

// The shapes: each flushes the draw batch, draws with texture repeat on and
// the draw colour, flushes again and puts the repeat setting back. Steps are
// clamped to 3..128.
void D3D_DrawBlock(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat);
void D3D_DrawCylinder(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
                      float z2, float hrepeat, float vrepeat);
void D3D_DrawCone(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2, float z2,
                  float hrepeat, float vrepeat);
void D3D_DrawEllipsoid(int64_t texture, int steps, float x1, float y1, float z1, float x2, float y2, float z2,
                       float hrepeat, float vrepeat);
void D3D_DrawWall(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                  float vrepeat);
void D3D_DrawFloor(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat);

// The recorder that receives batches (null: they are drawn).
void D3D_SetRecorder(D3DBatchRecorder* recorder);
D3DBatchRecorder* D3D_GetRecorder();

// Sets the batch aside, with the primitive the game may have open, its
// vertices and its recorder, and leaves an empty batch; D3D_TakeBatchBack
// gives the last one set aside back. A model recording its commands plays
// them in between, so the game's primitive goes on after the model as if the
// model had been replayed from its recording.
void D3D_SetBatchAside();
void D3D_TakeBatchBack();

// For tests: the open primitive's kind, pending count and texture index.
int D3D_BatchKind();
int D3D_BatchCount();
int D3D_BatchTexture();
const VertexNC* D3D_BatchVertices();
