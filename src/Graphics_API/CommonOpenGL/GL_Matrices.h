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
// True when the current transform draws one world unit as exactly one pixel
// of the viewport along x and y (orthographic, unturned, at scale 1):
// a texture drawn at its own size on whole world units then lays each texel
// on one pixel, every pixel centre on a texel centre.
bool Graphics_DrawsUnitsAsPixels();
void Graphics_SetMatrix(int kind, const float* matrix);
void Graphics_SetMatrices(const float* world, const float* view, const float* projection);
void Graphics_Clear(uint32_t colour, int stencil, int flags, float depth);
