// The five transform matrices (view, projection, world and the products
// world-view and world-view-projection), stored row by row with points as row
// vectors, and the clear of the current render target. Every change bumps the
// matrices version; each GL program uploads the array once per version.
#pragma once

#include <cstdint>

enum MatrixKind { kMatrixView = 0, kMatrixProjection, kMatrixWorld, kMatrixWorldView, kMatrixWorldViewProjection };

extern int g_MatricesVersion;
extern uint32_t g_LastClearColour;

// destination = left x right; 16 floats row by row (the foundation's Matrix
// product: destination may be either operand).
void Graphics_MatrixMultiply(float* destination, const float* left, const float* right);
void Graphics_MatrixIdentity(float* destination);

void Graphics_GetMatrix(int kind, float* out);
const float* Graphics_MatrixArray();  // all five, 80 floats
// The five as the GL programs get them. A plain 2D transform (orthographic,
// unturned, a few pixels a world unit) has its world-view-projection
// translation moved by under half a pixel, so that the world origin lands on
// a pixel corner of the viewport: shapes on whole world units at a scale that
// makes them whole pixels then have their edges on pixel corners, never
// through pixel centres, where a texture sample may fall past the edge of a
// page entry onto its neighbour (one-pixel seams between tiles while a view
// scrolls by fractions). The pixels covered stay the same; what
// Graphics_GetMatrix reports is the matrix as set.
const float* Graphics_ProgramMatrixArray();
// True when the current transform draws one world unit as exactly one pixel
// of the viewport along x and y (a plain 2D transform as above, at scale 1):
// a texture drawn at its own size on whole world units then lays each texel
// on one pixel, every pixel centre on a texel centre.
bool Graphics_DrawsUnitsAsPixels();
void Graphics_SetMatrix(int kind, const float* matrix);
void Graphics_SetMatrices(const float* world, const float* view, const float* projection);
void Graphics_Clear(uint32_t colour, int stencil, int flags, float depth);
