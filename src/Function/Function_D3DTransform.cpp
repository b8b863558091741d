// The d3d_transform_ built-ins: the world matrix set, multiplied onto and
// saved on a stack of 51 (the work is Graphics_3D's). Angles are degrees.
#include "Function/Function_D3DModel.h"
#include "Function/Function_GraphicArgs.h"
#include "Graphics/Graphics_3D.h"

using namespace gfxargs;

// Passes script arguments straight to the world-transform operations, converting each number to a
// float on the way. All handlers act on the one transform and the one stack kept by the 3D code,
// so the result of a call depends on the calls before it. The set and add forms and the stack's
// clear leave the result alone, while the other stack calls report a boolean. The macros keep the
// handlers to one line each.
#define HANDLER(name) \
  void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, RValue* args)
#define A(n) F(argc, args, n)

HANDLER(F_D3DTransformSetIdentity) { D3D_TransformSetIdentity(); }
HANDLER(F_D3DTransformSetTranslation) { D3D_TransformSetTranslation(A(0), A(1), A(2)); }
HANDLER(F_D3DTransformSetScaling) { D3D_TransformSetScaling(A(0), A(1), A(2)); }
HANDLER(F_D3DTransformSetRotationX) { D3D_TransformSetRotationX(A(0)); }
HANDLER(F_D3DTransformSetRotationY) { D3D_TransformSetRotationY(A(0)); }
HANDLER(F_D3DTransformSetRotationZ) { D3D_TransformSetRotationZ(A(0)); }
HANDLER(F_D3DTransformSetRotationAxis) { D3D_TransformSetRotationAxis(A(0), A(1), A(2), A(3)); }
HANDLER(F_D3DTransformAddTranslation) { D3D_TransformAddTranslation(A(0), A(1), A(2)); }
HANDLER(F_D3DTransformAddScaling) { D3D_TransformAddScaling(A(0), A(1), A(2)); }
HANDLER(F_D3DTransformAddRotationX) { D3D_TransformAddRotationX(A(0)); }
HANDLER(F_D3DTransformAddRotationY) { D3D_TransformAddRotationY(A(0)); }
HANDLER(F_D3DTransformAddRotationZ) { D3D_TransformAddRotationZ(A(0)); }
HANDLER(F_D3DTransformAddRotationAxis) { D3D_TransformAddRotationAxis(A(0), A(1), A(2), A(3)); }

HANDLER(F_D3DTransformStackClear) { D3D_TransformStackClear(); }
HANDLER(F_D3DTransformStackEmpty) { SetBool(result, D3D_TransformStackEmpty()); }
HANDLER(F_D3DTransformStackPush) { SetBool(result, D3D_TransformStackPush()); }
HANDLER(F_D3DTransformStackPop) { SetBool(result, D3D_TransformStackPop()); }
HANDLER(F_D3DTransformStackTop) { SetBool(result, D3D_TransformStackTop()); }
HANDLER(F_D3DTransformStackDiscard) { SetBool(result, D3D_TransformStackDiscard()); }

// The point is transformed in place through the three pointers, so the locals hold the outcome
// afterwards. It is returned as a new array of three reals, and the script's own arguments stay
// unchanged.
HANDLER(F_D3DTransformVertex) {
  float x = A(0), y = A(1), z = A(2);
  D3D_TransformVertex(&x, &y, &z);
  RValue_MakeRealArray(&result, {x, y, z});
}
