// The d3d_model_ and d3d_transform_ built-ins of older-format games: thin
// handlers over the 3D models (Graphics_3D_Model.h) and the world transform
// (Graphics_3D.h), listed in the 3D family's registration table.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class BufferCore;
class CInstance;

// The buffers the model built-ins save into and load from, reached through
// the buffer subsystem, which registers these at start-up.
struct D3DModelBufferLink {
  // The buffer with that id, null when there is none.
  BufferCore* (*buffer)(int32_t id);
  // Writes the text and a zero byte at the buffer's position as a string
  // write does; false when the buffer refused it.
  bool (*writeString)(int32_t id, const char* text);
};
D3DModelBufferLink& D3DModel_BufferLink();

// Clears the model, then reads the buffer's used bytes; false for no model,
// no buffer, a buffer without data or text that is not a model.
bool D3DModel_LoadBuffer(int32_t model, int32_t buffer);
// Writes the buffer form at the buffer's position, line by line, and puts the
// position back at the start; false for no model or no buffer.
bool D3DModel_SaveBuffer(int32_t model, int32_t buffer);

#define D3D_HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

D3D_HANDLER(F_D3DModelCreate);
D3D_HANDLER(F_D3DModelDestroy);
D3D_HANDLER(F_D3DModelClear);
D3D_HANDLER(F_D3DModelLoad);
D3D_HANDLER(F_D3DModelSave);
D3D_HANDLER(F_D3DModelLoadBuffer);
D3D_HANDLER(F_D3DModelSaveBuffer);
D3D_HANDLER(F_D3DModelDraw);
D3D_HANDLER(F_D3DModelPrimitiveBegin);
D3D_HANDLER(F_D3DModelPrimitiveEnd);
D3D_HANDLER(F_D3DModelVertex);
D3D_HANDLER(F_D3DModelVertexColour);
D3D_HANDLER(F_D3DModelVertexTexture);
D3D_HANDLER(F_D3DModelVertexTextureColour);
D3D_HANDLER(F_D3DModelVertexNormal);
D3D_HANDLER(F_D3DModelVertexNormalColour);
D3D_HANDLER(F_D3DModelVertexNormalTexture);
D3D_HANDLER(F_D3DModelVertexNormalTextureColour);
D3D_HANDLER(F_D3DModelBlock);
D3D_HANDLER(F_D3DModelCylinder);
D3D_HANDLER(F_D3DModelCone);
D3D_HANDLER(F_D3DModelEllipsoid);
D3D_HANDLER(F_D3DModelWall);
D3D_HANDLER(F_D3DModelFloor);

D3D_HANDLER(F_D3DTransformSetIdentity);
D3D_HANDLER(F_D3DTransformSetTranslation);
D3D_HANDLER(F_D3DTransformSetScaling);
D3D_HANDLER(F_D3DTransformSetRotationX);
D3D_HANDLER(F_D3DTransformSetRotationY);
D3D_HANDLER(F_D3DTransformSetRotationZ);
D3D_HANDLER(F_D3DTransformSetRotationAxis);
D3D_HANDLER(F_D3DTransformAddTranslation);
D3D_HANDLER(F_D3DTransformAddScaling);
D3D_HANDLER(F_D3DTransformAddRotationX);
D3D_HANDLER(F_D3DTransformAddRotationY);
D3D_HANDLER(F_D3DTransformAddRotationZ);
D3D_HANDLER(F_D3DTransformAddRotationAxis);
D3D_HANDLER(F_D3DTransformStackClear);
D3D_HANDLER(F_D3DTransformStackEmpty);
D3D_HANDLER(F_D3DTransformStackPush);
D3D_HANDLER(F_D3DTransformStackPop);
D3D_HANDLER(F_D3DTransformStackTop);
D3D_HANDLER(F_D3DTransformStackDiscard);
D3D_HANDLER(F_D3DTransformVertex);
