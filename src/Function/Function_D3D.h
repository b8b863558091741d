// The 3D family's built-ins of the older data format (the d3d_ names) and the
// lighting built-ins that newer-format games know under draw_ names.
//
// The older-format names form one block whose order fixes their built-in ids
// (D3D_OlderBlock); it is registered only when every row has its handler, so
// a game never sees part of it.
#pragma once

#include <cstddef>
#include <span>

#include "Function/Function_GraphicTables.h"

class CInstance;

#define D3D_HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// 3D state and projections.
D3D_HANDLER(F_D3DStart);
D3D_HANDLER(F_D3DEnd);
D3D_HANDLER(F_D3DSetPerspective);
D3D_HANDLER(F_D3DSetHidden);
D3D_HANDLER(F_D3DSetDepth);
D3D_HANDLER(F_D3DSetShading);
D3D_HANDLER(F_D3DSetFog);
D3D_HANDLER(F_D3DSetCulling);
D3D_HANDLER(F_D3DSetZWriteEnable);
D3D_HANDLER(F_D3DSetProjection);
D3D_HANDLER(F_D3DSetProjectionExt);
D3D_HANDLER(F_D3DSetProjectionOrtho);
D3D_HANDLER(F_D3DSetProjectionPerspective);

// Primitives, vertices and shapes.
D3D_HANDLER(F_D3DPrimitiveBegin);
D3D_HANDLER(F_D3DPrimitiveBeginTexture);
D3D_HANDLER(F_D3DPrimitiveEnd);
D3D_HANDLER(F_D3DVertex);
D3D_HANDLER(F_D3DVertexColour);
D3D_HANDLER(F_D3DVertexTexture);
D3D_HANDLER(F_D3DVertexTextureColour);
D3D_HANDLER(F_D3DVertexNormal);
D3D_HANDLER(F_D3DVertexNormalColour);
D3D_HANDLER(F_D3DVertexNormalTexture);
D3D_HANDLER(F_D3DVertexNormalTextureColour);
D3D_HANDLER(F_D3DDrawBlock);
D3D_HANDLER(F_D3DDrawCylinder);
D3D_HANDLER(F_D3DDrawCone);
D3D_HANDLER(F_D3DDrawEllipsoid);
D3D_HANDLER(F_D3DDrawWall);
D3D_HANDLER(F_D3DDrawFloor);

// Lights (d3d_light_* in the older format, draw_light_* in the newer).
D3D_HANDLER(F_D3DLightDefineAmbient);
D3D_HANDLER(F_D3DLightDefineDirection);
D3D_HANDLER(F_D3DLightDefinePoint);
D3D_HANDLER(F_D3DLightEnable);
D3D_HANDLER(F_D3DSetLighting);
D3D_HANDLER(F_DrawLightGetAmbient);
D3D_HANDLER(F_DrawLightGet);
D3D_HANDLER(F_DrawGetLighting);

// draw_enable_alphablend and Zarq_EnableAlphaBlend (Function_GpuState.cpp).
D3D_HANDLER(F_GpuEnableAlphaBlend);

// The 89 names of the older-format block in their registration order.
std::span<const GraphicEntry> D3D_OlderBlock();
// Registers the older-format block when it is whole; false (nothing
// registered) while a row still lacks its handler.
bool D3D_RegisterOlderBlock();
// The eight lighting names of the newer format (after the gpu_ names).
void D3D_RegisterLighting();
// Back to the start state: lights cleared, ambient -1, lighting off.
void D3D_ResetLights();
