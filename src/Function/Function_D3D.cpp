// Handlers of the d3d_ built-ins (3D state, projections, lights, primitives
// and shapes) and of the draw_light_ names, and the older-format block table.
//
// The light records kept here are what draw_light_get reports: the back end
// also changes its lights through other paths, so the two may disagree.
#include "Function/Function_D3D.h"

#include <cmath>
#include <iterator>

#include "Code/Code_Error.h"
#include "Function/Function_D3DModel.h"
#include "Function/Function_GraphicArgs.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_3DBatch.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Shader.h"
#include "Javascript/Value_Convert.h"

using namespace gfxargs;

// The handlers share one signature, and many of them ignore part of it. The casts silence the
// warnings for unused parameters and have no other effect, so the macro also suits handlers that
// use some of them. It has no closing semicolon; the caller adds it.
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

namespace {

// One light as the script last described it. The kind decides which of direction and position
// carries data; the define handlers fill the other with zeros.
struct LightRecord {
  // Points against the direction the script gave, with 1 as the fourth number for a defined
  // directional light.
  float direction[4];
  float position[4];  // x, y, z, range
  // Fractions from 0 to 1, lowest colour byte first. The fourth is 1 once the light has been
  // defined.
  float colour[4];
  // A float holding 1 or 0, since it goes straight into the array of numbers draw_light_get
  // answers. It survives a new definition of the light.
  float enabled;
  int32_t kind;  // 0 directional, 1 point
};

// Static storage starts these at zero: until a script defines it, a light reads as directional,
// disabled and with colour 0. The same state comes back from D3D_ResetLights.
LightRecord g_lights[8];
// With all bits set, the starting value is reported as 4294967295, because the getter reads it as
// unsigned.
int32_t g_ambient = -1;
// Kept so that draw_get_lighting can answer without asking the back end.
bool g_lighting = false;

// The light index argument; outside 0..7 it is reported and the call does nothing.
bool LightIndex(int argc, RValue* args, int* index) {
  *index = I(argc, args, 0);
  // The index has been written by this point even if it is out of range, so callers may use it
  // only after a true return. They return at once on false, before reading their other arguments.
  if (*index >= 0 && *index < 8) return true;
  Error_Report("Light index out of range - must be between 0 and 7 (inclusive)", false);
  return false;
}

// Splits a colour number from its lowest byte upward. 0x4080FF gives 255/255 = 1.0, 128/255 =
// about 0.502 and 64/255 = about 0.251. Bits 24 to 31 are ignored and the fourth component is set
// to 1, which matches the full top byte the define handlers send to the back end.
void SetRecordColour(LightRecord& r, int32_t colour) {
  r.colour[0] = static_cast<float>(colour & 0xFF) / 255.0f;
  r.colour[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  r.colour[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  r.colour[3] = 1.0f;
}

uint32_t ColourByte(float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.0f)) & 0xFFu; }

}  // namespace

// ---- 3D state and projections ----------------------------------------------------------------

D3D_HANDLER(F_D3DStart) {
  UNUSED_ARGS;
  D3D_SetMode(true);
  // The answer is 1 in each case; D3D_SetMode is not asked whether the switch worked.
  SetReal(result, 1);
}
D3D_HANDLER(F_D3DEnd) {
  UNUSED_ARGS;
  D3D_SetMode(false);
  SetReal(result, 1);
}
// These one-line setters hand their argument to the graphics layer and leave the result as it
// came. They keep no copy here, unlike the lighting handlers further down.
D3D_HANDLER(F_D3DSetPerspective) { UNUSED_ARGS; Graphics_SetPerspective(B(argc, args, 0)); }
D3D_HANDLER(F_D3DSetHidden) { UNUSED_ARGS; Graphics_SetHidden(B(argc, args, 0)); }
D3D_HANDLER(F_D3DSetDepth) { UNUSED_ARGS; D3D_SetDepth(F(argc, args, 0)); }
D3D_HANDLER(F_D3DSetShading) { UNUSED_ARGS; Graphics_SetShading(B(argc, args, 0)); }
D3D_HANDLER(F_D3DSetCulling) { UNUSED_ARGS; Graphics_SetCulling(B(argc, args, 0)); }
D3D_HANDLER(F_D3DSetZWriteEnable) { UNUSED_ARGS; Graphics_SetZWriteEnable(B(argc, args, 0)); }

// The colour is a real rounded to the nearest integer (halves to even); start
// and end keep only their low 16 bits, as signed numbers.
D3D_HANDLER(F_D3DSetFog) {
  UNUSED_ARGS;
  // Rounding comes before the conversion, so 2.5 gives 2 and 3.5 gives 4 in the default rounding
  // mode. The cast to 32 bits then drops anything higher, and -1 becomes 0xFFFFFFFF.
  const auto colour = static_cast<uint32_t>(Real_ToInt64(std::nearbyint(D(argc, args, 1))));
  // Distances outside -32768..32767 wrap around: 40000 arrives as 40000 - 65536 = -25536.
  const auto start = static_cast<int16_t>(I(argc, args, 2)), end = static_cast<int16_t>(I(argc, args, 3));
  // The top byte of the script's colour is discarded and replaced by FF, so 0x123456 is sent as
  // 0xFF123456.
  Graphics_SetFog(B(argc, args, 0), 0xFF000000u | (colour & 0xFFFFFFu), start, end);
}

D3D_HANDLER(F_D3DSetProjection) {
  UNUSED_ARGS;
  // The loop reads the arguments strictly from first to last. Written directly into the call, the
  // reads could run in whatever order the compiler picks.
  float a[9];
  for (int i = 0; i < 9; ++i) a[i] = F(argc, args, i);
  D3D_SetProjection(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
}
D3D_HANDLER(F_D3DSetProjectionExt) {
  UNUSED_ARGS;
  // The array size, the loop bound and the count in the table row all have to stay at 13 together.
  float a[13];
  for (int i = 0; i < 13; ++i) a[i] = F(argc, args, i);
  D3D_SetProjectionExt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
}
D3D_HANDLER(F_D3DSetProjectionOrtho) {
  UNUSED_ARGS;
  D3D_SetProjectionOrtho(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
D3D_HANDLER(F_D3DSetProjectionPerspective) {
  UNUSED_ARGS;
  D3D_SetProjectionPerspective(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                               F(argc, args, 4));
}

// ---- lights ------------------------------------------------------------------------------------

D3D_HANDLER(F_D3DLightDefineAmbient) {
  UNUSED_ARGS;
  // The number is kept exactly as given, top byte included, and is sent on the same way. The other
  // lights and the fog force that byte to FF instead.
  g_ambient = I(argc, args, 0);
  Graphics_SetAmbientLight(static_cast<uint32_t>(g_ambient));
}

// A zero direction gives not-a-number components, kept and passed on as they are.
D3D_HANDLER(F_D3DLightDefineDirection) {
  UNUSED_ARGS;
  int i;
  if (!LightIndex(argc, args, &i)) return;
  const float dx = F(argc, args, 1), dy = F(argc, args, 2), dz = F(argc, args, 3);
  const int32_t colour = I(argc, args, 4);
  // Scales the direction to length 1. For (0, 3, 4) the length is 5, so the back end receives (0,
  // 0.6, 0.8) and the record keeps the opposite, (0, -0.6, -0.8).
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float nx = dx / length, ny = dy / length, nz = dz / length;
  LightRecord& r = g_lights[i];
  // The new record is built in full before it is assigned, so r.enabled still supplies the old
  // setting and redefining a light does not switch it on or off. The colour starts empty and is
  // filled by the next line.
  r = LightRecord{{-nx, -ny, -nz, 1.0f}, {0, 0, 0, 0}, {}, r.enabled, 0};
  SetRecordColour(r, colour);
  // The back end gets the direction as the script gave it, only normalised; the reversed one is
  // for the record alone.
  Graphics_DefineDirectionalLight(i, static_cast<uint32_t>(colour) | 0xFF000000u, nx, ny, nz);
}

D3D_HANDLER(F_D3DLightDefinePoint) {
  UNUSED_ARGS;
  int i;
  if (!LightIndex(argc, args, &i)) return;
  const float x = F(argc, args, 1), y = F(argc, args, 2), z = F(argc, args, 3), range = F(argc, args, 4);
  const int32_t colour = I(argc, args, 5);
  LightRecord& r = g_lights[i];
  // The range shares the position array as its fourth number, so draw_light_get can report four
  // numbers for either kind. The enabled setting is carried over here too, and kind 1 makes the
  // getter choose the position.
  r = LightRecord{{0, 0, 0, 0}, {x, y, z, range}, {}, r.enabled, 1};
  SetRecordColour(r, colour);
  Graphics_DefinePointLight(i, static_cast<uint32_t>(colour) | 0xFF000000u, x, y, z, range);
}

D3D_HANDLER(F_D3DLightEnable) {
  UNUSED_ARGS;
  int i;
  if (!LightIndex(argc, args, &i)) return;
  const bool on = B(argc, args, 1);
  // Only the switch changes. The light's definition stays, so it can be turned off and on again
  // without being defined anew, or enabled before it is defined.
  g_lights[i].enabled = on ? 1.0f : 0.0f;
  Graphics_EnableLight(i, on);
}

D3D_HANDLER(F_D3DSetLighting) {
  UNUSED_ARGS;
  // The setting is recorded and passed on together, which keeps the answer of draw_get_lighting in
  // step with this handler.
  g_lighting = B(argc, args, 0);
  Graphics_SetLighting(g_lighting);
}

D3D_HANDLER(F_DrawGetLighting) {
  UNUSED_ARGS;
  SetReal(result, g_lighting ? 1 : 0);
}

D3D_HANDLER(F_DrawLightGetAmbient) {
  UNUSED_ARGS;
  // The cast keeps colours with the top bit set from being reported as negative numbers: the
  // initial -1 reads as 4294967295.
  SetReal(result, static_cast<uint32_t>(g_ambient));
}

// [enabled, kind, the direction (directional) or position and range, colour].
D3D_HANDLER(F_DrawLightGet) {
  UNUSED_ARGS;
  // A wrong count or index is reported and leaves the result untouched. This handler does not use
  // LightIndex because its messages name the built-in.
  if (argc != 1) {
    Error_Report("draw_light_get() - wrong number of arguments - should take light index", false);
    return;
  }
  const int i = I(argc, args, 0);
  if (i < 0 || i > 7) {
    Error_Report("draw_light_get() - light index out of range", false);
    return;
  }
  const LightRecord& r = g_lights[i];
  // Picks the four numbers to report by the light's kind: the reversed direction and 1 for a
  // directional light, or the position and range for a point light.
  const float* v = r.kind == 0 ? r.direction : r.position;
  // Puts the colour together again, lowest byte first, with the fourth component on top. A light
  // defined with colour 255 comes back as 0xFF0000FF, which is 4278190335, and not as 255. The top
  // part is made unsigned before the shift so that 255 fits into the highest bits.
  const uint32_t colour = ColourByte(r.colour[0]) | ColourByte(r.colour[1]) << 8 | ColourByte(r.colour[2]) << 16 |
                          static_cast<uint32_t>(static_cast<int32_t>(r.colour[3] * 255.0f)) << 24;
  RValue_Free(&result);
  // The answer has seven numbers. A double holds the unsigned 32-bit colour exactly, so nothing is
  // lost there.
  RValue_MakeRealArray(&result, {r.enabled, static_cast<double>(r.kind), v[0], v[1], v[2], v[3],
                                 static_cast<double>(colour)});
}

// Puts the records, the ambient colour and the lighting flag back to their starting values. No
// call goes to the back end, so this alone changes what the getters report and not how anything is
// lit.
void D3D_ResetLights() {
  for (LightRecord& r : g_lights) r = LightRecord{};
  g_ambient = -1;
  g_lighting = false;
}

// ---- primitives, vertices and shapes -------------------------------------------------------------

D3D_HANDLER(F_D3DPrimitiveBegin) { UNUSED_ARGS; D3D_PrimitiveBegin(I(argc, args, 0), -1); }
D3D_HANDLER(F_D3DPrimitiveBeginTexture) { UNUSED_ARGS; D3D_PrimitiveBegin(I(argc, args, 0), T(argc, args, 1)); }
D3D_HANDLER(F_D3DPrimitiveEnd) { UNUSED_ARGS; D3D_PrimitiveEnd(); }

// The vertex handlers differ only in what follows x, y and z. A normal comes first, then the
// texture coordinates, then the colour with one more number after it. Each is a plain hand-over
// that leaves the result alone.
D3D_HANDLER(F_D3DVertex) {
  UNUSED_ARGS;
  D3D_Vertex(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2));
}
D3D_HANDLER(F_D3DVertexColour) {
  UNUSED_ARGS;
  // The colour is read as an integer, unlike the numbers around it. Its index depends on what
  // stands before it: 3 here, 5 after texture coordinates, 6 after a normal and 8 after both.
  D3D_VertexColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), I(argc, args, 3), F(argc, args, 4));
}
D3D_HANDLER(F_D3DVertexTexture) {
  UNUSED_ARGS;
  D3D_VertexTexture(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
D3D_HANDLER(F_D3DVertexTextureColour) {
  UNUSED_ARGS;
  D3D_VertexTextureColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                          I(argc, args, 5), F(argc, args, 6));
}
D3D_HANDLER(F_D3DVertexNormal) {
  UNUSED_ARGS;
  D3D_VertexNormal(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                   F(argc, args, 5));
}
D3D_HANDLER(F_D3DVertexNormalColour) {
  UNUSED_ARGS;
  D3D_VertexNormalColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                         F(argc, args, 5), I(argc, args, 6), F(argc, args, 7));
}
D3D_HANDLER(F_D3DVertexNormalTexture) {
  UNUSED_ARGS;
  D3D_VertexNormalTexture(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                          F(argc, args, 5), F(argc, args, 6), F(argc, args, 7));
}
D3D_HANDLER(F_D3DVertexNormalTextureColour) {
  UNUSED_ARGS;
  // The longest form uses all ten arguments: position 0 to 2, normal 3 to 5, texture coordinates 6
  // and 7, then the colour at 8 and its companion at 9.
  D3D_VertexNormalTextureColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                F(argc, args, 4), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7),
                                I(argc, args, 8), F(argc, args, 9));
}

// The shapes take the corners first, then texture, hrepeat, vrepeat (and the
// closed flag and steps where they have them).
D3D_HANDLER(F_D3DDrawBlock) {
  UNUSED_ARGS;
  // The drawing function wants the texture first, while the script gives it seventh, so index 6
  // leads the call and the corners 0 to 5 follow. The repeats at 7 and 8 close it. The wall and
  // the floor use the same layout.
  D3D_DrawBlock(T(argc, args, 6), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                F(argc, args, 4), F(argc, args, 5), F(argc, args, 7), F(argc, args, 8));
}
D3D_HANDLER(F_D3DDrawCylinder) {
  UNUSED_ARGS;
  // The closed flag at 9 and the steps at 10 come last in the script's order but move up behind
  // the texture here. The cone has the same arrangement.
  D3D_DrawCylinder(T(argc, args, 6), B(argc, args, 9), I(argc, args, 10), F(argc, args, 0), F(argc, args, 1),
                   F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5), F(argc, args, 7),
                   F(argc, args, 8));
}
D3D_HANDLER(F_D3DDrawCone) {
  UNUSED_ARGS;
  D3D_DrawCone(T(argc, args, 6), B(argc, args, 9), I(argc, args, 10), F(argc, args, 0), F(argc, args, 1),
               F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5), F(argc, args, 7),
               F(argc, args, 8));
}
D3D_HANDLER(F_D3DDrawEllipsoid) {
  UNUSED_ARGS;
  // An ellipsoid has no closed flag, so its steps are at index 9 and not at 10 as for the cylinder
  // and the cone.
  D3D_DrawEllipsoid(T(argc, args, 6), I(argc, args, 9), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2),
                    F(argc, args, 3), F(argc, args, 4), F(argc, args, 5), F(argc, args, 7), F(argc, args, 8));
}
D3D_HANDLER(F_D3DDrawWall) {
  UNUSED_ARGS;
  D3D_DrawWall(T(argc, args, 6), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
               F(argc, args, 4), F(argc, args, 5), F(argc, args, 7), F(argc, args, 8));
}
D3D_HANDLER(F_D3DDrawFloor) {
  UNUSED_ARGS;
  D3D_DrawFloor(T(argc, args, 6), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                F(argc, args, 4), F(argc, args, 5), F(argc, args, 7), F(argc, args, 8));
}

// ---- registration --------------------------------------------------------------------------------

namespace {

// The older-format block. Built-in ids follow this order. The block is
// registered only whole: a row without its handler keeps it out.
constexpr GraphicEntry kOlderBlock[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1},
    {"d3d_set_hidden", F_D3DSetHidden, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1},
    {"d3d_set_shading", F_D3DSetShading, 1},
    {"d3d_set_fog", F_D3DSetFog, 4},
    {"d3d_set_culling", F_D3DSetCulling, 1},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},
    {"d3d_primitive_begin", F_D3DPrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0},
    {"d3d_vertex", F_D3DVertex, 3},
    {"d3d_vertex_color", F_D3DVertexColour, 5},
    {"d3d_vertex_colour", F_D3DVertexColour, 5},
    {"d3d_vertex_texture", F_D3DVertexTexture, 5},
    {"d3d_vertex_texture_color", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_normal", F_D3DVertexNormal, 6},
    {"d3d_vertex_normal_color", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10},
    {"d3d_draw_block", F_D3DDrawBlock, 9},
    {"d3d_draw_cylinder", F_D3DDrawCylinder, 11},
    {"d3d_draw_cone", F_D3DDrawCone, 11},
    {"d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10},
    {"d3d_draw_wall", F_D3DDrawWall, 9},
    {"d3d_draw_floor", F_D3DDrawFloor, 9},
    {"d3d_set_projection", F_D3DSetProjection, 9},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5},
    {"d3d_transform_set_identity", F_D3DTransformSetIdentity, 0},
    {"d3d_transform_set_translation", F_D3DTransformSetTranslation, 3},
    {"d3d_transform_set_scaling", F_D3DTransformSetScaling, 3},
    {"d3d_transform_set_rotation_x", F_D3DTransformSetRotationX, 1},
    {"d3d_transform_set_rotation_y", F_D3DTransformSetRotationY, 1},
    {"d3d_transform_set_rotation_z", F_D3DTransformSetRotationZ, 1},
    {"d3d_transform_set_rotation_axis", F_D3DTransformSetRotationAxis, 4},
    {"d3d_transform_add_translation", F_D3DTransformAddTranslation, 3},
    {"d3d_transform_add_scaling", F_D3DTransformAddScaling, 3},
    {"d3d_transform_add_rotation_x", F_D3DTransformAddRotationX, 1},
    {"d3d_transform_add_rotation_y", F_D3DTransformAddRotationY, 1},
    {"d3d_transform_add_rotation_z", F_D3DTransformAddRotationZ, 1},
    {"d3d_transform_add_rotation_axis", F_D3DTransformAddRotationAxis, 4},
    {"d3d_transform_stack_clear", F_D3DTransformStackClear, 0},
    {"d3d_transform_stack_empty", F_D3DTransformStackEmpty, 0},
    {"d3d_transform_stack_push", F_D3DTransformStackPush, 0},
    {"d3d_transform_stack_pop", F_D3DTransformStackPop, 0},
    {"d3d_transform_stack_top", F_D3DTransformStackTop, 0},
    {"d3d_transform_stack_discard", F_D3DTransformStackDiscard, 0},
    {"d3d_transform_vertex", F_D3DTransformVertex, 3},
    {"d3d_model_create", F_D3DModelCreate, 0},
    {"d3d_model_destroy", F_D3DModelDestroy, 1},
    {"d3d_model_clear", F_D3DModelClear, 1},
    {"d3d_model_load", F_D3DModelLoad, 2},
    {"d3d_model_save", F_D3DModelSave, 2},
    {"d3d_model_load_buffer", F_D3DModelLoadBuffer, 2},
    {"d3d_model_save_buffer", F_D3DModelSaveBuffer, 2},
    {"d3d_model_draw", F_D3DModelDraw, 5},
    {"d3d_model_primitive_begin", F_D3DModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_D3DModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_D3DModelVertex, 4},
    {"d3d_model_vertex_color", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_D3DModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_D3DModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_colour", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_D3DModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_D3DModelBlock, 9},
    {"d3d_model_cylinder", F_D3DModelCylinder, 11},
    {"d3d_model_cone", F_D3DModelCone, 11},
    {"d3d_model_ellipsoid", F_D3DModelEllipsoid, 10},
    {"d3d_model_wall", F_D3DModelWall, 9},
    {"d3d_model_floor", F_D3DModelFloor, 9},
    {"d3d_light_define_ambient", F_D3DLightDefineAmbient, 1},
    {"d3d_light_define_direction", F_D3DLightDefineDirection, 5},
    {"d3d_light_define_point", F_D3DLightDefinePoint, 6},
    {"d3d_light_enable", F_D3DLightEnable, 2},
    {"d3d_set_lighting", F_D3DSetLighting, 1},
    {"Zarq_EnableAlphaBlend", F_GpuEnableAlphaBlend, 1},
    {"draw_enable_alphablend", F_GpuEnableAlphaBlend, 1},
};
// Guards the length of the block, since a lost or added row would move the ids after it. Both
// spellings of a colour name count as rows of their own, although they share a handler.
static_assert(std::size(kOlderBlock) == 89);

// Checked when the block registers, not at compile time: under
// -fsanitize=undefined GCC does not treat a comparison of a handler's address
// with null as a constant expression.
bool Whole(std::span<const GraphicEntry> block) {
  // One missing handler settles the answer, so the loop stops at the first it finds. An empty
  // block counts as whole.
  for (const GraphicEntry& e : block)
    if (e.handler == nullptr) return false;
  return true;
}

// After the gpu_ names of the newer format; the first five share their
// handlers with the d3d_ twins.
constexpr GraphicEntry kLighting[] = {
    {"draw_light_define_ambient", F_D3DLightDefineAmbient, 1},
    {"draw_light_define_direction", F_D3DLightDefineDirection, 5},
    {"draw_light_define_point", F_D3DLightDefinePoint, 6},
    {"draw_light_enable", F_D3DLightEnable, 2},
    {"draw_set_lighting", F_D3DSetLighting, 1},
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
    {"draw_light_get", F_DrawLightGet, 1},
    {"draw_get_lighting", F_DrawGetLighting, 0},
};

}  // namespace

// The span refers to the static table itself, so it stays valid for the whole run and nothing is
// copied. No check for missing handlers is made on this path.
std::span<const GraphicEntry> D3D_OlderBlock() { return kOlderBlock; }

// The check runs before anything is added, so a false return means that no row was registered and
// no id was used up by a partial block.
bool D3D_RegisterOlderBlock() {
  if (!Whole(kOlderBlock)) return false;
  GraphicTable_Add(kOlderBlock, std::size(kOlderBlock));
  return true;
}

// Adds its rows without the check the older block gets. As the define and enable handlers are
// shared, both sets of names work on the same records: a light defined through
// d3d_light_define_point can be read with draw_light_get.
void D3D_RegisterLighting() { GraphicTable_Add(kLighting, std::size(kLighting)); }
