// 3D mode, the drawing depth, the projections of the d3d projection built-ins
// and the world matrix with its set and add operations and a stack of 51
// saved world matrices. The matrices live in the back end; these read and
// write them through Graphics_GetMatrix and Graphics_SetMatrix.
#pragma once

// On: the batch is flushed, perspective and hidden-surface removal follow the
// flag (the z test is on only while both are). Nothing happens when the flag
// does not change. Always true.
bool D3D_SetMode(bool on);
// Depth clamped to -16000..16000 in 3D mode or in a newer-layout game, else 0:
// the 2D camera looks from z -16000 over 32000 units, so every depth a game
// gives stays in front of the far plane and behind the eye.
float D3D_DrawingDepthFor(float depth);
// Sets the drawing depth to D3D_DrawingDepthFor(depth).
void D3D_SetDepth(float depth);
// Set at game load from the header (layered rooms).
void D3D_SetNewerLayout(bool newer);
bool D3D_NewerLayout();

void D3D_SetProjection(float xf, float yf, float zf, float xt, float yt, float zt, float xu, float yu, float zu);
void D3D_SetProjectionExt(float xf, float yf, float zf, float xt, float yt, float zt, float xu, float yu, float zu,
                          float angle, float aspect, float znear, float zfar);
// Orthographic view of (x, y, w, h) turned by the angle (degrees), set as view
// and projection.
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

void D3D_TransformSetIdentity();
void D3D_TransformSetTranslation(float x, float y, float z);
void D3D_TransformSetScaling(float x, float y, float z);
void D3D_TransformSetRotationX(float angle);
void D3D_TransformSetRotationY(float angle);
void D3D_TransformSetRotationZ(float angle);
void D3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void D3D_TransformAddTranslation(float x, float y, float z);
void D3D_TransformAddScaling(float x, float y, float z);
void D3D_TransformAddRotationX(float angle);
void D3D_TransformAddRotationY(float angle);
void D3D_TransformAddRotationZ(float angle);
void D3D_TransformAddRotationAxis(float x, float y, float z, float angle);

void D3D_TransformStackClear();
bool D3D_TransformStackEmpty();
bool D3D_TransformStackPush();
bool D3D_TransformStackPop();
bool D3D_TransformStackTop();
bool D3D_TransformStackDiscard();
// (x, y, z, 1) x world.
void D3D_TransformVertex(float* x, float* y, float* z);
