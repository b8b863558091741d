// The d3d_model_ built-ins (see Function_D3DModel.h). Each reads its
// arguments and calls the model operation; indices that name no model are
// ignored by the operations.
#include "Function/Function_D3DModel.h"

#include <string>

#include "Base/Console.h"
#include "Function/Function_GraphicArgs.h"
#include "Graphics/Graphics_3D_Model.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveBuffer.h"

using namespace gfxargs;

// Turns the arguments of the model built-ins into calls on the 3D model operations, with the
// model's index as the first argument of every handler but create. Text reaches a model from a
// file or from a buffer, and goes back out the same two ways. The buffer route depends on one
// shared link, a function-local static whose two pointers start null. Until the buffer subsystem
// has filled them, a buffer load only clears the model and a buffer save writes nothing.
D3DModelBufferLink& D3DModel_BufferLink() {
  static D3DModelBufferLink link{};
  return link;
}

// The model is emptied before the buffer is looked up, so a call with a good model and a bad
// buffer still loses the old contents. Only the first `used` bytes are parsed, whatever the
// buffer's position is.
bool D3DModel_LoadBuffer(int32_t model, int32_t buffer) {
  if (!D3DModel_Exists(model)) return false;
  D3DModel_Clear(model);
  const D3DModelBufferLink& link = D3DModel_BufferLink();
  BufferCore* b = link.buffer != nullptr ? link.buffer(buffer) : nullptr;
  if (b == nullptr || b->data == nullptr || b->used <= 0) return false;
  return D3DModel_ReadText(model, reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->used),
                           "d3d_model_load_buffer");
}

// The whole text is built in memory first; if there is no buffer, no writer or no such model, the
// buffer is left untouched.
bool D3DModel_SaveBuffer(int32_t model, int32_t buffer) {
  const D3DModelBufferLink& link = D3DModel_BufferLink();
  BufferCore* b = link.buffer != nullptr ? link.buffer(buffer) : nullptr;
  std::string text;
  if (b == nullptr || link.writeString == nullptr || !D3DModel_WriteText(model, true, &text)) return false;
  // One string write per line: each ends with its own zero byte.
  for (size_t start = 0; start < text.size();) {
    // With the six bytes "ab", zero, "cd", zero, the first pass finds the zero at 2, writes "ab"
    // and moves to 3; the second finds 5, writes "cd" and moves to 6, which ends the loop.
    const size_t zero = text.find('\0', start);
    link.writeString(buffer, text.c_str() + start);
    // Text without a closing zero ends the loop here; npos + 1 would wrap to 0 and start over for
    // ever.
    start = zero == std::string::npos ? text.size() : zero + 1;
  }
  b->Seek(0, 0);
  return true;
}

#define HANDLER(name) \
  void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, RValue* args)

HANDLER(F_D3DModelCreate) { SetReal(result, D3DModel_Create()); }
HANDLER(F_D3DModelDestroy) { D3DModel_Destroy(I(argc, args, 0)); }
HANDLER(F_D3DModelClear) { D3DModel_Clear(I(argc, args, 0)); }

// The save area is searched before the bundle, so a file the game has saved takes the place of a
// bundled one with the same name.
HANDLER(F_D3DModelLoad) {
  const char* name = S(argc, args, 1);
  char path[FILE_PATH_MAX];
  if (File_ExistsSave(name)) {
    File_SavePath(path, name);
  } else if (File_ExistsBundle(name)) {
    File_BundlePath(path, name);
  } else {
    ReleaseConsole.Output("d3d_model_load - unable to find file %s\n", name);
    SetReal(result, 0);
    return;
  }
  // The 1 means that a file was found; it is set before the load and does not depend on how the
  // load ends.
  SetReal(result, 1);
  D3DModel_Load(I(argc, args, 0), path);
}

HANDLER(F_D3DModelSave) {
  char path[FILE_PATH_MAX];
  if (File_SavePath(path, S(argc, args, 1)) < 0) return;
  // The parent directories have to be there before the save creates its file in them.
  File_MakeParentDirs(path);
  D3DModel_Save(I(argc, args, 0), path);
}

HANDLER(F_D3DModelLoadBuffer) {
  ReleaseConsole.Output("Calling d3d_model_load_buffer");
  D3DModel_LoadBuffer(I(argc, args, 0), I(argc, args, 1));
}
HANDLER(F_D3DModelSaveBuffer) { D3DModel_SaveBuffer(I(argc, args, 0), I(argc, args, 1)); }

// Scripts pass the texture last, at index 4, while the operation wants it straight after the
// model.
HANDLER(F_D3DModelDraw) {
  D3DModel_Draw(I(argc, args, 0), T(argc, args, 4), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}

HANDLER(F_D3DModelPrimitiveBegin) { D3DModel_PrimitiveBegin(I(argc, args, 0), I(argc, args, 1)); }
HANDLER(F_D3DModelPrimitiveEnd) { D3DModel_PrimitiveEnd(I(argc, args, 0)); }

// The vertex recorders: the model, then the arguments of the matching d3d_vertex built-in.
#define A(n) F(argc, args, n)
HANDLER(F_D3DModelVertex) { D3DModel_Vertex(I(argc, args, 0), A(1), A(2), A(3)); }
HANDLER(F_D3DModelVertexColour) {
  D3DModel_VertexColour(I(argc, args, 0), A(1), A(2), A(3), I(argc, args, 4), A(5));
}
HANDLER(F_D3DModelVertexTexture) { D3DModel_VertexTexture(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5)); }
HANDLER(F_D3DModelVertexTextureColour) {
  D3DModel_VertexTextureColour(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), I(argc, args, 6), A(7));
}
HANDLER(F_D3DModelVertexNormal) {
  D3DModel_VertexNormal(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6));
}
// The colour at index 7 is read as an integer, so that its packed bits do not pass through a
// float; the alpha after it stays a float.
HANDLER(F_D3DModelVertexNormalColour) {
  D3DModel_VertexNormalColour(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), I(argc, args, 7), A(8));
}
HANDLER(F_D3DModelVertexNormalTexture) {
  D3DModel_VertexNormalTexture(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8));
}
HANDLER(F_D3DModelVertexNormalTextureColour) {
  D3DModel_VertexNormalTextureColour(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8),
                                     I(argc, args, 9), A(10));
}

// The shapes: the model, the two corners, hrepeat and vrepeat (then closed and
// steps, or steps), as the matching d3d_draw_ built-in without its texture.
HANDLER(F_D3DModelBlock) { D3DModel_Block(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8)); }
HANDLER(F_D3DModelCylinder) {
  D3DModel_Cylinder(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8), B(argc, args, 9),
                    I(argc, args, 10));
}
HANDLER(F_D3DModelCone) {
  D3DModel_Cone(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8), B(argc, args, 9),
                I(argc, args, 10));
}
HANDLER(F_D3DModelEllipsoid) {
  D3DModel_Ellipsoid(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8), I(argc, args, 9));
}
HANDLER(F_D3DModelWall) { D3DModel_Wall(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8)); }
HANDLER(F_D3DModelFloor) { D3DModel_Floor(I(argc, args, 0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8)); }
#undef A
