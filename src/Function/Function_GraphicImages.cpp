// Handlers of the graphics family's texture, text, sprite, background and
// surface built-ins. Textures reach scripts only as numbers the back end can
// check: a texture page index or the id of a page entry (TexturePageEntry_Id);
// any other number names no texture.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>

#include "Background/Background_Class.h"
#include "Base/FrameIndex.h"
#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Font/Font_Class.h"
#include "Function/Function_Graphic.h"
#include "Code/Code_ArgNumbers.h"
#include "Function/Function_GraphicArgs.h"
#include "Function/Function_GraphicTables.h"
#include "Function/Function_Math.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Vector.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/Instance.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"

using namespace gfxargs;

namespace {

// Every handler has this one signature, which lets the tables below hold them all as plain
// function pointers. A handler that returns early leaves the result as its caller made it, so a
// path that must answer something has to set it first.
#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
// Casting a parameter to void only quiets the unused-parameter warning. The body may still read
// any of them, so a handler can open with this whatever it goes on to use.
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

// A handler that looks a sprite, background, font or surface up and reads
// only numbers: its arguments are settled before its body runs (ArgNumbers),
// so no argument's game code frees or moves what the body holds, and one
// that throws stops the handler before it draws or reports anything.
#define LOOKUP_HANDLER(name)                                                                \
  void name##Body(RValue& result, CInstance* self, CInstance* other, int argc, Args args); \
  HANDLER(name) {                                                                          \
    const ArgNumbers settled(argc, args);                                                  \
    name##Body(result, self, other, argc, args);                                           \
  }                                                                                        \
  void name##Body(RValue& result, CInstance* self, CInstance* other, int argc, Args args)

// Full red, green and blue with nothing in the top byte. The forms whose arguments carry no colour
// pass it, most of them with Draw_GetAlpha() for the alpha.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr float kDegToRad = 0.017453292f;

// ---- textures --------------------------------------------------------------------------------

// The script value of a page entry or of a whole texture (-1 for none). A
// texture is named by the id of an entry that dies with it, never by its
// index, which the texture table hands to the next texture made.
int64_t TextureValue(const TexturePageEntry* entry, int32_t texture) {
  // The entry wins when a caller has both, as the background and font handlers may. The texture
  // index counts only when the entry is null.
  if (entry != nullptr) return TexturePageEntry_Id(entry);
  return Texture_PageValue(texture);
}

// The way back from a script's number to a page index, taking both kinds of value that
// TextureValue gives out. F_TextureExists reads a negative answer as no texture; the other
// handlers pass the answer on as it is.
int32_t PageOf(int64_t value) { return Texture_PageOfValue(value); }

// [left, top, right, bottom, x offset, y offset, width ratio, height ratio] of an entry.
void SetUVs(RValue& result, const TexturePageEntry* e, bool full) {
  // The fractions need the size of the texture itself, so a null entry, an entry with no GL
  // texture and a texture with no size all take the fallback. That also keeps the divisions below
  // away from zero.
  CGLTexture* gl = e != nullptr ? Texture_GetGLTexture(e->texture) : nullptr;
  if (gl == nullptr || gl->width <= 0 || gl->height <= 0) {
    // The fallback has the same length as the normal answer, eight values or four, so a script
    // that indexes the array finds each element in either case.
    if (full) RValue_MakeRealArray(&result, {0, 0, 1, 1, 0, 0, 1, 1});
    else RValue_MakeRealArray(&result, {0, 0, 1, 1});
    return;
  }
  // Width and height are taken as doubles so the divisions keep their fractions. On a 1024 wide
  // texture an entry with srcX 256 and tgtW 128 gives left 0.25 and right (256 + 128) / 1024 =
  // 0.375.
  const double W = gl->width, H = gl->height;
  const double l = e->srcX / W, t = e->srcY / H, r = (e->srcX + e->tgtW) / W, b = (e->srcY + e->tgtH) / H;
  // The short form stops at the rectangle; fonts use it, while sprites and backgrounds ask for the
  // full one.
  if (!full) {
    RValue_MakeRealArray(&result, {l, t, r, b});
    return;
  }
  // The share of the whole frame that the entry covers: srcW 48 in a frame of 64 gives 0.75. A
  // frame size of 0 gives 1 instead of a division by zero.
  const double wr = e->frameW != 0 ? double(e->srcW) / e->frameW : 1.0;
  const double hr = e->frameH != 0 ? double(e->srcH) / e->frameH : 1.0;
  RValue_MakeRealArray(&result, {l, t, r, b, double(e->tgtX), double(e->tgtY), wr, hr});
}

// The subimage rule: argument 1 truncated; a negative one is the caller's
// floor(image_index), taken as the sprite's frame at once (an index past the
// 32-bit range keeps its place in the cycle).
int32_t Subimage(CInstance* caller, int argc, Args args) {
  // Here -1 from a caller whose image_index is 2.7 floors to 2, and the sprite turns that into one
  // of its frames. The sprite is looked up a second time in this function, quietly, so a missing
  // one is reported once, by SpriteArg.
  int32_t sub = I(argc, args, 1);
  CInstance* self = Instance_Checked(caller);
  // A subimage of 0 or more comes back unwrapped, even past the last frame. A negative one also
  // comes back unchanged when there is no usable caller to take image_index from, so code that
  // uses the answer can't assume it is in range.
  if (sub >= 0 || self == nullptr) return sub;
  const double index = std::floor(self->GetImageIndex());
  const CSprite* s = Sprite_Get(I(argc, args, 0));
  // With no sprite the index is wrapped in a cycle of one frame. The value hardly matters, because
  // the handlers that call this then get null from SpriteArg and stop.
  return s != nullptr ? s->FrameOfIndex(index) : Frame_Wrap(index, 1);
}

// The sprite of argument 0, or null after the report.
CSprite* SpriteArg(int argc, Args args, const char* missing) {
  // The report does not stop the handler, so each caller has to test for null before it uses the
  // sprite. The text comes from the caller because the texture and drawing handlers word it
  // differently.
  CSprite* s = Sprite_Get(I(argc, args, 0));
  if (s == nullptr) Error_Report(missing, false);
  return s;
}

// Both early returns, for a missing sprite and for one that is not a bitmap, leave the result
// untouched; only the last line writes the array.
LOOKUP_HANDLER(F_SpriteGetUVs) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  CSprite* s = SpriteArg(argc, args, "Trying to get texture from non-existing sprite.");
  if (s == nullptr) return;
  if (s->spriteType != SPRITE_BITMAP) {
    Error_Report("sprite_get_uvs: not supported for vector sprites", false);
    return;
  }
  // A sprite with frames of its own is passed on as a null entry, for which SetUVs answers the
  // whole texture: 0, 0, 1, 1, 0, 0, 1, 1.
  const TexturePageEntry* e = s->HasOwnFrames() ? nullptr : s->GetPageEntry(sub);
  SetUVs(result, e, true);
}

// The background table in either data layout: with the newer one it holds
// the tile sets.
const TexturePageEntry* BackgroundEntry(int32_t index, bool* found) {
  // A null return has two meanings, and found tells them apart: no such background, which the
  // caller reports, or a background without a shared page entry, which counts as a whole texture
  // of its own.
  CBackground* b = Background_Get(index);
  *found = b != nullptr;
  return b != nullptr && !b->ownsTexturePageEntry ? b->texturePageEntry : nullptr;
}

// Registered with two arguments, but only the first is read. The layer family serves this same
// handler as tileset_get_uvs, so a change here changes that built-in too.
LOOKUP_HANDLER(F_BackgroundGetUVs) {
  UNUSED_ARGS;
  bool found = false;
  const TexturePageEntry* e = BackgroundEntry(I(argc, args, 0), &found);
  if (!found) {
    Error_Report("Trying to get texture from non-existing background.", false);
    return;
  }
  SetUVs(result, e, true);
}

// A font answers four values, the bare rectangle, where sprites and backgrounds answer eight.
LOOKUP_HANDLER(F_FontGetUVs) {
  UNUSED_ARGS;
  CFontTS* f = Font_Get(I(argc, args, 0));
  if (f == nullptr) {
    Error_Report("trying to get texture from non-existing font", false);
    return;
  }
  SetUVs(result, f->texturePageEntry, false);
}

// The frame's page entry is tried first, then the sprite's own texture for that frame. If neither
// is there, TextureValue gets a null entry and -1, and the script receives the value for no
// texture.
LOOKUP_HANDLER(F_SpriteGetTexture) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  CSprite* s = SpriteArg(argc, args, "Trying to get texture from non-existing sprite.");
  if (s == nullptr) return;
  // The -1 is stored before the report, so a script that carries on afterwards finds a number that
  // names no texture.
  if (s->spriteType == SPRITE_VECTOR || s->spriteType == SPRITE_SKELETON) {
    SetReal(result, -1);
    Error_Report(s->spriteType == SPRITE_VECTOR ? "sprite_get_texture: not supported for vector sprites"
                                                : "sprite_get_texture: not supported for skeleton based sprites",
                 false);
    return;
  }
  const TexturePageEntry* e = s->GetPageEntry(sub);
  int32_t texture = -1;
  // The frame count is tested before WrapFrame so that no index is wrapped in an empty cycle.
  if (e == nullptr && s->textures != nullptr && s->frameCount > 0) {
    int32_t f = s->WrapFrame(sub);
    // The wrapped frame is within the frame count, but the texture array has a length of its own,
    // so it is checked again before the read.
    if (f < s->textureCount) texture = s->textures[f];
  }
  SetPointer(result, TextureValue(e, texture));
}

// This looks the background up itself instead of going through BackgroundEntry, which hides an
// entry that the background owns; here such an entry is exactly what is wanted.
LOOKUP_HANDLER(F_BackgroundGetTexture) {
  UNUSED_ARGS;
  const CBackground* b = Background_Get(I(argc, args, 0));
  if (b == nullptr) {
    Error_Report("Trying to get texture from non-existing background.", false);
    return;
  }
  // A background made at run time is named by its own entry, whose id dies
  // with the background.
  SetPointer(result, TextureValue(b->texturePageEntry, b->texture));
}

// The font's page entry is preferred, and its own texture is named only when it has no entry.
LOOKUP_HANDLER(F_FontGetTexture) {
  UNUSED_ARGS;
  CFontTS* f = Font_Get(I(argc, args, 0));
  if (f == nullptr) {
    Error_Report("trying to get texture from non-existing font", false);
    return;
  }
  SetPointer(result, TextureValue(f->texturePageEntry, f->texture));
}

// A missing argument reads as -1 and so answers false, as does any number that PageOf can't match
// to a page.
HANDLER(F_TextureExists) { UNUSED_ARGS; SetBool(result, PageOf(T(argc, args, 0)) >= 0); }
HANDLER(F_TextureSetInterpolation) { UNUSED_ARGS; Graphics_SetTextureInterpolation(B(argc, args, 0)); }
// A stage outside 0 to kSamplerStages - 1 is ignored without a report, and the second argument is
// then not read.
HANDLER(F_TextureSetInterpolationExt) {
  UNUSED_ARGS;
  int32_t stage = I(argc, args, 0);
  if (stage >= 0 && stage < kSamplerStages) Graphics_SetTextureInterpolationStage(stage, B(argc, args, 1));
}
// Flushing is all this does: the argument is not read and no blend setting is changed here.
HANDLER(F_TextureSetBlending) { UNUSED_ARGS; Graphics_Flush(); }
HANDLER(F_TextureSetRepeat) { UNUSED_ARGS; Graphics_SetTextureRepeat(B(argc, args, 0)); }
// Stages are limited in the same way as for the interpolation built-in above.
HANDLER(F_TextureSetRepeatExt) {
  UNUSED_ARGS;
  int32_t stage = I(argc, args, 0);
  if (stage >= 0 && stage < kSamplerStages) Graphics_SetTextureRepeatStage(stage, B(argc, args, 1));
}
HANDLER(F_TextureGetWidth) { UNUSED_ARGS; SetReal(result, Texture_GetUVWidth(PageOf(T(argc, args, 0)))); }
HANDLER(F_TextureGetHeight) { UNUSED_ARGS; SetReal(result, Texture_GetUVHeight(PageOf(T(argc, args, 0)))); }
HANDLER(F_TexturePreload) { UNUSED_ARGS; Texture_Preload(PageOf(T(argc, args, 0))); }
// The priority is read as an integer and only then made a float, so any fraction the script gave
// is lost.
HANDLER(F_TextureSetPriority) {
  UNUSED_ARGS;
  Texture_SetPriority(PageOf(T(argc, args, 0)), static_cast<float>(I(argc, args, 1)));
}

// ---- text ------------------------------------------------------------------------------------

HANDLER(F_DrawGetFont) { UNUSED_ARGS; SetReal(result, Text_GetFont()); }
HANDLER(F_DrawSetFont) { UNUSED_ARGS; Text_SetFont(I(argc, args, 0)); }
HANDLER(F_DrawGetHAlign) { UNUSED_ARGS; SetReal(result, Text_GetHAlign()); }
HANDLER(F_DrawSetHAlign) { UNUSED_ARGS; Text_SetHAlign(I(argc, args, 0)); }
HANDLER(F_DrawGetVAlign) { UNUSED_ARGS; SetReal(result, Text_GetVAlign()); }
HANDLER(F_DrawSetVAlign) { UNUSED_ARGS; Text_SetVAlign(I(argc, args, 0)); }
// The text is copied first, so the measuring call works on a string of its own and not on memory
// that belongs to the argument. The -1 stands where string_width_ext passes its argument 2.
HANDLER(F_StringWidth) { UNUSED_ARGS; SetReal(result, Text_GetWidth(std::string(S(argc, args, 0)).c_str(), -1)); }
HANDLER(F_StringHeight) {
  UNUSED_ARGS;
  SetReal(result, Text_GetHeight(std::string(S(argc, args, 0)).c_str(), -1, -1));
}
// The copy is made before argument 2 is read, because reading a number may run game code that
// changes or frees the first argument. Argument 1 is accepted but not read, as it has no part in
// the width.
HANDLER(F_StringWidthExt) {
  UNUSED_ARGS;
  std::string text = S(argc, args, 0);
  SetReal(result, Text_GetWidth(text.c_str(), I(argc, args, 2)));
}
// Height depends on both numbers, so unlike the width form this one reads arguments 1 and 2. The
// text is again copied before either is read.
HANDLER(F_StringHeightExt) {
  UNUSED_ARGS;
  std::string text = S(argc, args, 0);
  SetReal(result, Text_GetHeight(text.c_str(), I(argc, args, 1), I(argc, args, 2)));
}

// The text form of argument 2, whatever its kind.
std::string DrawnText(int argc, Args args) { return argc > 2 ? Value_TextForm(&args[2]) : std::string(); }

// The temporary string lives until the whole call statement ends, so the pointer from c_str()
// holds while the text is drawn. The two -1 values fill the places that draw_text_ext takes from
// arguments 3 and 4.
HANDLER(F_DrawText) {
  UNUSED_ARGS;
  Text_Draw(DrawnText(argc, args).c_str(), -1, -1, F(argc, args, 0), F(argc, args, 1));
}
// Scripts give the position first, then the text and the two integers, while Text_Draw wants the
// text and integers ahead of the position. The indices therefore do not rise along the call.
HANDLER(F_DrawTextExt) {
  UNUSED_ARGS;
  Text_Draw(DrawnText(argc, args).c_str(), I(argc, args, 3), I(argc, args, 4), F(argc, args, 0), F(argc, args, 1));
}
// Without the two integers of the ext form, the scales and the angle follow the text directly, at
// 3, 4 and 5.
HANDLER(F_DrawTextTransformed) {
  UNUSED_ARGS;
  Text_DrawTransformed(DrawnText(argc, args).c_str(), -1, -1, F(argc, args, 0), F(argc, args, 1), F(argc, args, 3),
                       F(argc, args, 4), F(argc, args, 5));
}
// Arguments 3 and 4 are the two integers here, which moves the scales and the angle up to 5, 6 and
// 7.
HANDLER(F_DrawTextExtTransformed) {
  UNUSED_ARGS;
  Text_DrawTransformed(DrawnText(argc, args).c_str(), I(argc, args, 3), I(argc, args, 4), F(argc, args, 0),
                       F(argc, args, 1), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7));
}
// The four colours are at 3 to 6 and the alpha at 7, both given by the call and not taken from the
// draw state.
HANDLER(F_DrawTextColour) {
  UNUSED_ARGS;
  Text_DrawColour(DrawnText(argc, args).c_str(), -1, -1, U(argc, args, 3), U(argc, args, 4), U(argc, args, 5),
                  U(argc, args, 6), F(argc, args, 0), F(argc, args, 1), F(argc, args, 7));
}
// The scales and angle at 3 to 5 push the four colours to 6 to 9 and the alpha to 10.
HANDLER(F_DrawTextTransformedColour) {
  UNUSED_ARGS;
  Text_DrawTransformedColour(DrawnText(argc, args).c_str(), -1, -1, U(argc, args, 6), U(argc, args, 7),
                             U(argc, args, 8), U(argc, args, 9), F(argc, args, 0), F(argc, args, 1), F(argc, args, 3),
                             F(argc, args, 4), F(argc, args, 5), F(argc, args, 10));
}
// The two integers at 3 and 4 push the four colours to 5 to 8 and the alpha to 9.
HANDLER(F_DrawTextExtColour) {
  UNUSED_ARGS;
  Text_DrawColour(DrawnText(argc, args).c_str(), I(argc, args, 3), I(argc, args, 4), U(argc, args, 5),
                  U(argc, args, 6), U(argc, args, 7), U(argc, args, 8), F(argc, args, 0), F(argc, args, 1),
                  F(argc, args, 9));
}
// The longest layout: position at 0 and 1, text at 2, two integers at 3 and 4, scales and angle at
// 5 to 7, four colours at 8 to 11, alpha at 12. The shorter text forms leave out some of these
// groups and the later ones move down, which is the thing to check when an index is changed.
HANDLER(F_DrawTextExtTransformedColour) {
  UNUSED_ARGS;
  Text_DrawTransformedColour(DrawnText(argc, args).c_str(), I(argc, args, 3), I(argc, args, 4), U(argc, args, 8),
                             U(argc, args, 9), U(argc, args, 10), U(argc, args, 11), F(argc, args, 0),
                             F(argc, args, 1), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7),
                             F(argc, args, 12));
}

// ---- sprites -------------------------------------------------------------------------------

constexpr const char* kMissingSprite = "Trying to draw non-existing sprite.";

// The room rectangle the tiled forms cover.
void RoomExtent(float* w, float* h) {
  *w = g_RunRoom != nullptr ? static_cast<float>(g_RunRoom->width) : 0.0f;
  *h = g_RunRoom != nullptr ? static_cast<float>(g_RunRoom->height) : 0.0f;
}

// False, after the report, for a skeleton or vector sprite.
bool BitmapOnly(const CSprite* s, const char* name) {
  // The sprite must not be null, so callers test that first and rely on || to skip this call. The
  // name goes into the report, and any type that is neither bitmap nor skeleton gets the vector
  // wording.
  if (s->spriteType == SPRITE_BITMAP) return true;
  std::string text = std::string(name) + (s->spriteType == SPRITE_SKELETON ? ": not supported for skeleton based sprites"
                                                                             : ": not supported for vector sprites");
  Error_Report(text.c_str(), false);
  return false;
}

// This needs no settled arguments because it reads none: everything comes from the instance. A
// call without a usable instance draws nothing and reports nothing.
HANDLER(F_DrawSelf) {
  UNUSED_ARGS;
  self = Instance_Checked(self);
  if (self == nullptr) return;
  CSprite* s = Sprite_Get(self->i_spriteindex);
  if (s == nullptr) {
    Error_Report(kMissingSprite, false);
    return;
  }
  // The drawing runs with this instance in the global. The earlier value is put back afterwards,
  // not null, so that an outer draw which had set it goes on with its own instance.
  CInstance* saved = g_SpriteDrawInstance;
  g_SpriteDrawInstance = self;
  // The image index goes in with its fraction, where the draw_sprite handlers pass a whole
  // subimage.
  SpriteDraw(s, self->i_imageblend, self->GetImageIndex(), self->i_x, self->i_y, self->i_imagescalex,
             self->i_imagescaley, self->i_imageangle, self->i_imagealpha);
  g_SpriteDrawInstance = saved;
}
// The plain form: Subimage settles the frame, SpriteArg makes the single report for a missing
// sprite, and the remaining arguments are just the position.
LOOKUP_HANDLER(F_DrawSprite) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  if (CSprite* s = SpriteArg(argc, args, kMissingSprite)) SpriteDrawSimple(s, sub, F(argc, args, 2), F(argc, args, 3));
}
// The colour is argument 7 and the alpha argument 8, though SpriteDraw takes the colour first. The
// frame is passed as a float because that parameter also serves fractional image indices.
LOOKUP_HANDLER(F_DrawSpriteExt) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  if (CSprite* s = SpriteArg(argc, args, kMissingSprite))
    SpriteDraw(s, U(argc, args, 7), static_cast<float>(sub), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
               F(argc, args, 5), F(argc, args, 6), F(argc, args, 8));
}
// Arguments 4 and 5 are a target size and not scales. Colour and alpha are not in the call, so
// white and the current draw alpha are used.
LOOKUP_HANDLER(F_DrawSpriteStretched) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  if (CSprite* s = SpriteArg(argc, args, kMissingSprite))
    s->DrawStretched(sub, kWhite, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                     Draw_GetAlpha());
}
// As the form above, with the colour from argument 6 and the alpha from argument 7 in place of
// white and the draw alpha.
LOOKUP_HANDLER(F_DrawSpriteStretchedExt) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  if (CSprite* s = SpriteArg(argc, args, kMissingSprite))
    s->DrawStretched(sub, U(argc, args, 6), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                     F(argc, args, 7));
}
// The null test must stay ahead of BitmapOnly, which reads the sprite's type. Arguments 2 to 5 are
// the part's rectangle, 6 and 7 the position, and the scale is fixed at 1.
LOOKUP_HANDLER(F_DrawSpritePart) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  CSprite* s = SpriteArg(argc, args, kMissingSprite);
  if (s == nullptr || !BitmapOnly(s, "draw_sprite_part")) return;
  s->DrawPart(sub, kWhite, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5), F(argc, args, 6),
              F(argc, args, 7), 1, 1, Draw_GetAlpha());
}
// The rectangle and position stay at 2 to 7 as in the plain form; scales follow at 8 and 9, the
// colour at 10 and the alpha at 11.
LOOKUP_HANDLER(F_DrawSpritePartExt) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  CSprite* s = SpriteArg(argc, args, kMissingSprite);
  if (s == nullptr || !BitmapOnly(s, "draw_sprite_part_ext")) return;
  s->DrawPart(sub, U(argc, args, 10), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
              F(argc, args, 6), F(argc, args, 7), F(argc, args, 8), F(argc, args, 9), F(argc, args, 11));
}
// Script order is rectangle (2 to 5), position (6, 7), scales (8, 9), angle (10), four colours (11
// to 14) and alpha (15). DrawGeneral takes the colours first, so the indices start at 11 and then
// go back to 2.
LOOKUP_HANDLER(F_DrawSpriteGeneral) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  CSprite* s = SpriteArg(argc, args, kMissingSprite);
  if (s == nullptr || !BitmapOnly(s, "draw_sprite_general")) return;
  s->DrawGeneral(sub, U(argc, args, 11), U(argc, args, 12), U(argc, args, 13), U(argc, args, 14), F(argc, args, 2),
                 F(argc, args, 3), F(argc, args, 4), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7),
                 F(argc, args, 8), F(argc, args, 9), F(argc, args, 10), F(argc, args, 15));
}
// The last four numbers before the alpha are the area to cover, from 0, 0 to the room's size. With
// no room running RoomExtent gives 0 by 0.
LOOKUP_HANDLER(F_DrawSpriteTiled) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  if (CSprite* s = SpriteArg(argc, args, kMissingSprite)) {
    float w = 0, h = 0;
    RoomExtent(&w, &h);
    s->DrawTiled(sub, true, true, kWhite, F(argc, args, 2), F(argc, args, 3), 1, 1, 0, 0, w, h, Draw_GetAlpha());
  }
}
// The scales are arguments 4 and 5; the area covered is still the room and does not depend on
// them.
LOOKUP_HANDLER(F_DrawSpriteTiledExt) {
  UNUSED_ARGS;
  int32_t sub = Subimage(self, argc, args);
  if (CSprite* s = SpriteArg(argc, args, kMissingSprite)) {
    float w = 0, h = 0;
    RoomExtent(&w, &h);
    s->DrawTiled(sub, true, true, U(argc, args, 6), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                 F(argc, args, 5), 0, 0, w, h, F(argc, args, 7));
  }
}
// The subimage is read as it stands and not through Subimage, so a negative one is not replaced by
// the caller's image_index here. Arguments 2 to 9 are passed through in script order, followed by
// the alpha at 10.
LOOKUP_HANDLER(F_DrawSpritePos) {
  UNUSED_ARGS;
  const int32_t sub = I(argc, args, 1);
  CSprite* s = SpriteArg(argc, args, kMissingSprite);
  if (s == nullptr || !BitmapOnly(s, "draw_sprite_pos")) return;
  s->DrawPos(sub, kWhite, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5), F(argc, args, 6),
             F(argc, args, 7), F(argc, args, 8), F(argc, args, 9), F(argc, args, 10));
}
// Vector shapes: only vector sprites have them; another sprite has no shape.
LOOKUP_HANDLER(F_CollisionShape) {
  UNUSED_ARGS;
  // False is stored first so that both early returns, for a missing sprite and for one without
  // shapes, still answer the script.
  SetBool(result, false);
  CSprite* s = SpriteArg(argc, args, kMissingSprite);
  if (s == nullptr || s->spriteType != SPRITE_VECTOR) return;
  SetBool(result, VectorShape_HitTest(Vector_SourceOf(s), I(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                      F(argc, args, 4), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7),
                                      F(argc, args, 8)));
}
// (sprite, shape, depth, clip depth, x, y, x scale, y scale, angle, colour,
// add colour, alpha).
LOOKUP_HANDLER(F_DrawShape) {
  UNUSED_ARGS;
  CSprite* s = SpriteArg(argc, args, kMissingSprite);
  // A sprite that is not a vector one is passed over without a report, unlike the bitmap-only
  // drawing forms, which name the built-in in theirs.
  if (s == nullptr || s->spriteType != SPRITE_VECTOR) return;
  // The colours at 9 and 10 go ahead of the position at 4 and 5. The alpha tests the count itself
  // because the reader gives 0 for a missing argument, which would make a call with eleven
  // arguments invisible where it should be opaque.
  VectorShape_DrawSingle(Vector_SourceOf(s), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3), U(argc, args, 9),
                         U(argc, args, 10), F(argc, args, 4), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7),
                         F(argc, args, 8), argc > 11 ? F(argc, args, 11) : 1.0f);
}
// (sprite, shape, text, five reals, two integers, alpha). Nothing is drawn,
// but every argument is read, so one of the wrong kind is reported as it
// would be by a call that draws.
HANDLER(F_DrawShapeString) {
  UNUSED_ARGS;
  // Called for its report only; the sprite it returns is not used.
  SpriteArg(argc, args, kMissingSprite);
  (void)I(argc, args, 1);
  (void)S(argc, args, 2);
  // Covers the five reals, arguments 3 to 7. The reads after it take 8 to 10, which completes the
  // eleven arguments the table gives this built-in.
  for (int n = 3; n < 8; ++n) (void)F(argc, args, n);
  (void)I(argc, args, 8);
  (void)I(argc, args, 9);
  (void)F(argc, args, 10);
}

// ---- backgrounds ------------------------------------------------------------------------------

constexpr const char* kMissingBackground = "Trying to draw non-existing background.";

// The background (older layout) or sprite (newer layout) of argument 0; one of
// the two is set, or the report is made and both are null.
struct BackgroundArg {
  // At most one of the two pointers is set, depending on the data layout, so the drawing handlers
  // test the sprite and then the background and do nothing if both are null.
  CBackground* background = nullptr;
  CSprite* sprite = nullptr;
  // Explicit, so that a BackgroundArg works in a condition but can't turn into a number by
  // accident.
  explicit operator bool() const { return background != nullptr || sprite != nullptr; }
};
BackgroundArg BackgroundOf(int argc, Args args) {
  BackgroundArg a;
  // The same script number is looked up in a different table depending on the data: background 3
  // in the older layout, sprite 3 in the newer one.
  if (g_Header.version2) a.sprite = Sprite_Get(I(argc, args, 0));
  else a.background = Background_Get(I(argc, args, 0));
  if (!a) Error_Report(kMissingBackground, false);
  return a;
}

// The call has no subimage, so the sprite branch draws frame 0 and the position starts at argument
// 1. The missing case has been reported already and falls through both branches.
LOOKUP_HANDLER(F_DrawBackground) {
  UNUSED_ARGS;
  BackgroundArg a = BackgroundOf(argc, args);
  if (a.sprite != nullptr) SpriteDrawSimple(a.sprite, 0, F(argc, args, 1), F(argc, args, 2));
  else if (a.background != nullptr) a.background->DrawSimple(F(argc, args, 1), F(argc, args, 2));
}
// The arguments follow draw_sprite_ext with the subimage taken out, so each sits one place lower:
// colour at 6 and alpha at 7.
LOOKUP_HANDLER(F_DrawBackgroundExt) {
  UNUSED_ARGS;
  BackgroundArg a = BackgroundOf(argc, args);
  const float x = F(argc, args, 1), y = F(argc, args, 2), xs = F(argc, args, 3), ys = F(argc, args, 4);
  const float angle = F(argc, args, 5), alpha = F(argc, args, 7);
  const uint32_t colour = U(argc, args, 6);
  if (a.sprite != nullptr) SpriteDraw(a.sprite, colour, 0, x, y, xs, ys, angle, alpha);
  else if (a.background != nullptr) a.background->DrawExt(colour, x, y, xs, ys, angle, alpha);
}
// Shared by the plain and ext forms, which differ only in where colour and alpha come from. The
// ext form reads its two before this looks the background up.
void BackgroundStretched(int argc, Args args, uint32_t colour, float alpha) {
  BackgroundArg a = BackgroundOf(argc, args);
  const float x = F(argc, args, 1), y = F(argc, args, 2), w = F(argc, args, 3), h = F(argc, args, 4);
  if (a.sprite != nullptr) a.sprite->DrawStretched(0, colour, x, y, w, h, alpha);
  else if (a.background != nullptr) a.background->DrawStretched(colour, x, y, w, h, alpha);
}
LOOKUP_HANDLER(F_DrawBackgroundStretched) { UNUSED_ARGS; BackgroundStretched(argc, args, kWhite, Draw_GetAlpha()); }
LOOKUP_HANDLER(F_DrawBackgroundStretchedExt) {
  UNUSED_ARGS;
  BackgroundStretched(argc, args, U(argc, args, 5), F(argc, args, 6));
}
// The two classes take the colour in different places, the sprite right after the frame and the
// background after the scales, so the two calls can't be written from one another by copying.
void BackgroundPart(int argc, Args args, float xs, float ys, uint32_t colour, float alpha) {
  BackgroundArg a = BackgroundOf(argc, args);
  const float l = F(argc, args, 1), t = F(argc, args, 2), w = F(argc, args, 3), h = F(argc, args, 4);
  const float x = F(argc, args, 5), y = F(argc, args, 6);
  if (a.sprite != nullptr) a.sprite->DrawPart(0, colour, l, t, w, h, x, y, xs, ys, alpha);
  else if (a.background != nullptr) a.background->DrawPart(l, t, w, h, x, y, xs, ys, colour, alpha);
}
LOOKUP_HANDLER(F_DrawBackgroundPart) { UNUSED_ARGS; BackgroundPart(argc, args, 1, 1, kWhite, Draw_GetAlpha()); }
LOOKUP_HANDLER(F_DrawBackgroundPartExt) {
  UNUSED_ARGS;
  BackgroundPart(argc, args, F(argc, args, 7), F(argc, args, 8), U(argc, args, 9), F(argc, args, 10));
}
// Reading everything into named values keeps the two calls straight: the sprite takes the four
// colours before the rectangle, the background takes them after the angle. The result is the same
// picture only while each value stays in its own slot.
LOOKUP_HANDLER(F_DrawBackgroundGeneral) {
  UNUSED_ARGS;
  BackgroundArg a = BackgroundOf(argc, args);
  const float l = F(argc, args, 1), t = F(argc, args, 2), w = F(argc, args, 3), h = F(argc, args, 4);
  const float x = F(argc, args, 5), y = F(argc, args, 6), xs = F(argc, args, 7), ys = F(argc, args, 8);
  const float angle = F(argc, args, 9), alpha = F(argc, args, 14);
  const uint32_t c1 = U(argc, args, 10), c2 = U(argc, args, 11), c3 = U(argc, args, 12), c4 = U(argc, args, 13);
  if (a.sprite != nullptr) a.sprite->DrawGeneral(0, c1, c2, c3, c4, l, t, w, h, x, y, xs, ys, angle, alpha);
  else if (a.background != nullptr) a.background->DrawGeneral(l, t, w, h, x, y, xs, ys, angle, c1, c2, c3, c4, alpha);
}
// Covers the current room for either kind, as the tiled sprite forms do, and takes scale, colour
// and alpha from the caller because the plain form has none of them in its arguments.
void BackgroundTiled(int argc, Args args, float xs, float ys, uint32_t colour, float alpha) {
  BackgroundArg a = BackgroundOf(argc, args);
  float w = 0, h = 0;
  RoomExtent(&w, &h);
  const float x = F(argc, args, 1), y = F(argc, args, 2);
  if (a.sprite != nullptr) a.sprite->DrawTiled(0, true, true, colour, x, y, xs, ys, 0, 0, w, h, alpha);
  else if (a.background != nullptr) a.background->DrawTiled(true, true, colour, x, y, xs, ys, 0, 0, w, h, alpha);
}
// Scale 1, white and the draw alpha fill in for the four values that the ext form reads from
// arguments 3 to 6.
LOOKUP_HANDLER(F_DrawBackgroundTiled) { UNUSED_ARGS; BackgroundTiled(argc, args, 1, 1, kWhite, Draw_GetAlpha()); }
LOOKUP_HANDLER(F_DrawBackgroundTiledExt) {
  UNUSED_ARGS;
  BackgroundTiled(argc, args, F(argc, args, 3), F(argc, args, 4), U(argc, args, 5), F(argc, args, 6));
}

HANDLER(F_ShaderEnableCornerId) { UNUSED_ARGS; Colour_SetCornerIdMode(B(argc, args, 0)); }

// ---- surfaces ----------------------------------------------------------------------------------

constexpr const char* kMissingSurface = "Trying to use non-existing surface.";

// Surfaces made, resized and freed are told to the remote debugger (the link
// queues them only for game data that has its debugging aids on).
void SurfaceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The link is tested before any formatting, so without a debugger connection a call costs no more
// than that test.
void SurfaceMessage(const char* format, ...) {
  if (GameLinks().debuggerQueueMessage == nullptr) return;
  // Room for the longest message used here: "Resize surface to" with three integers of eleven
  // characters each takes 58 characters and the ending zero. vsnprintf cuts a longer text instead
  // of writing past the end.
  char text[96];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  GameLinks().debuggerQueueMessage(4, text);
}

// The surface of argument n, or null after the report.
SurfaceRecord* SurfaceArg(int argc, Args args, int n = 0) {
  // Looks the surface up by id and leaves the null test to the caller. The drawing handlers then
  // pass on the id from the record they found.
  SurfaceRecord* s = Surface_Get(I(argc, args, n));
  if (s == nullptr) Error_Report(kMissingSurface, false);
  return s;
}

// A width or height of 0 raises a fatal error, so creation is not reached; other sizes are left to
// Surface_Create. The id is stored in the result before the debugger is told.
HANDLER(F_SurfaceCreate) {
  UNUSED_ARGS;
  const int32_t w = I(argc, args, 0), h = I(argc, args, 1);
  if (w == 0 || h == 0) Error_Raise("Can't create a surface with either a width or height of 0");
  const int32_t id = Surface_Create(w, h, -1);
  SetReal(result, id);
  SurfaceMessage("Create %ix%i surface (id %i)", w, h, id);
}
// Answers -1 for any arguments, after the report, and reads none of them.
HANDLER(F_SurfaceCreateExt) {
  UNUSED_ARGS;
  Error_Report("surface_create_ext() not supported", false);
  SetReal(result, -1);
}
// The same zero-size rule and debugger message as surface_create; the only addition is argument 2,
// handed on to Surface_CreateSpecial.
HANDLER(F_SurfaceCreateSpecial) {
  UNUSED_ARGS;
  const int32_t w = I(argc, args, 0), h = I(argc, args, 1);
  if (w == 0 || h == 0) Error_Raise("Can't create a surface with either a width or height of 0");
  const int32_t id = Surface_CreateSpecial(w, h, -1, I(argc, args, 2));
  SetReal(result, id);
  SurfaceMessage("Create %ix%i surface (id %i)", w, h, id);
}
HANDLER(F_SurfaceResize) {
  UNUSED_ARGS;
  const int32_t id = I(argc, args, 0), w = I(argc, args, 1), h = I(argc, args, 2);
  // Both limits are allowed values: 1 and 8192 pass, 0 and 8193 are reported. The test comes first
  // so that the application surface is bound by it too.
  if (w < 1 || w > 8192 || h < 1 || h > 8192) {
    Error_Report("Invalid surface dimensions", false);
    return;
  }
  // The 1 answered here means the request was noted, as nothing has been resized at this point. A
  // second request before the back end acts overwrites the first, so only the later size is used.
  if (id == g_ApplicationSurface) {
    // The back end resizes the application surface at its next opportunity.
    g_ApplicationSurfaceResize.width = w;
    g_ApplicationSurfaceResize.height = h;
    g_ApplicationSurfaceResize.pending = true;
    SetReal(result, 1);
    return;
  }
  // Tested after the application surface, which is handled above without this check.
  if (!Surface_Exists(id)) {
    Error_Report("Surface does not exist", false);
    return;
  }
  // If the resize fails, the result stays as it was and no message is sent.
  if (Surface_Resize(id, w, h)) {
    SetReal(result, 1);
    SurfaceMessage("Resize surface to %ix%i (id %i)", w, h, id);
  }
}
HANDLER(F_SurfaceFree) {
  UNUSED_ARGS;
  const int32_t id = I(argc, args, 0);
  // A negative id, such as the -1 a script may keep for no surface, is ignored without a report.
  if (id < 0) return;
  // A surface on the target stack is still being drawn to, or will be returned to when a later
  // target is reset, so freeing it would leave the stack naming a surface that is gone.
  if (Surface_IsOnStack(id)) {
    Error_Show("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
               "surface stack.",
               false);
    return;
  }
  Surface_Free(id, false);
  SurfaceMessage("Free surface (id %i)", id);
}
HANDLER(F_SurfaceExists) { UNUSED_ARGS; SetBool(result, Surface_Exists(I(argc, args, 0))); }
HANDLER(F_SurfaceGetWidth) { UNUSED_ARGS; SetReal(result, Surface_GetWidth(I(argc, args, 0))); }
HANDLER(F_SurfaceGetHeight) { UNUSED_ARGS; SetReal(result, Surface_GetHeight(I(argc, args, 0))); }
// No texture is answered as the plain real -1 and not as a pointer value, so that a script can
// compare it as a number.
HANDLER(F_SurfaceGetTexture) {
  UNUSED_ARGS;
  const int64_t value = TextureValue(nullptr, Surface_GetTexture(I(argc, args, 0)));
  if (value < 0) SetReal(result, -1);
  else SetPointer(result, value);
}
HANDLER(F_SurfaceGetTarget) { UNUSED_ARGS; SetReal(result, Surface_GetTarget()); }
// The plain form works on slot 0; surface_set_target_ext is the one that takes a slot.
HANDLER(F_SurfaceSetTarget) { UNUSED_ARGS; SetBool(result, Surface_SetTarget(0, I(argc, args, 0))); }
// A slot outside 0 to kSurfaceSlots - 1 answers -1 without asking the surface code.
HANDLER(F_SurfaceGetTargetExt) {
  UNUSED_ARGS;
  const int32_t slot = I(argc, args, 0);
  SetReal(result, slot >= 0 && slot < kSurfaceSlots ? Surface_GetTargetExt(slot) : -1);
}
// The && chain stops at a bad slot, so the answer is then false, argument 1 is not read and no
// target is set.
HANDLER(F_SurfaceSetTargetExt) {
  UNUSED_ARGS;
  const int32_t slot = I(argc, args, 0);
  SetBool(result, slot >= 0 && slot < kSurfaceSlots && Surface_SetTarget(slot, I(argc, args, 1)));
}
HANDLER(F_SurfaceResetTarget) { UNUSED_ARGS; SetBool(result, Surface_ResetTarget()); }
// The flag is kept the other way round from the script's: surface_depth_disable(true) stores
// false. The getter below turns it back and so answers 1.
HANDLER(F_SurfaceDepthDisable) { UNUSED_ARGS; g_SurfaceDepthBuffers = !B(argc, args, 0); }
HANDLER(F_SurfaceGetDepthDisable) { UNUSED_ARGS; SetBool(result, !g_SurfaceDepthBuffers); }

// The surface forms have no subimage, so their arguments start with the position at 1, one place
// lower than in the matching sprite forms.
LOOKUP_HANDLER(F_DrawSurface) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args)) Surface_DrawSimple(s->id, F(argc, args, 1), F(argc, args, 2));
}
// Position, scales and angle are arguments 1 to 5; the colour at 6 goes ahead of them in the call,
// and the alpha at 7 comes last.
LOOKUP_HANDLER(F_DrawSurfaceExt) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args))
    Surface_DrawExt(s->id, U(argc, args, 6), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                    F(argc, args, 5), F(argc, args, 7));
}
LOOKUP_HANDLER(F_DrawSurfaceStretched) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args))
    Surface_DrawStretched(s->id, kWhite, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                          Draw_GetAlpha());
}
LOOKUP_HANDLER(F_DrawSurfaceStretchedExt) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args))
    Surface_DrawStretched(s->id, U(argc, args, 5), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                          F(argc, args, 4), F(argc, args, 6));
}
// The rectangle is at 1 to 4 and the position at 5 and 6. Scale 1, white and the draw alpha stand
// in for what the ext form reads.
LOOKUP_HANDLER(F_DrawSurfacePart) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args))
    Surface_DrawPart(s->id, kWhite, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                     F(argc, args, 5), F(argc, args, 6), 1, 1, Draw_GetAlpha());
}
// Scales at 7 and 8, colour at 9 and alpha at 10 come after the six numbers of the plain form.
LOOKUP_HANDLER(F_DrawSurfacePartExt) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args))
    Surface_DrawPart(s->id, U(argc, args, 9), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                     F(argc, args, 5), F(argc, args, 6), F(argc, args, 7), F(argc, args, 8), F(argc, args, 10));
}
// Rectangle at 1 to 4, position at 5 and 6, scales at 7 and 8, angle at 9, the four colours at 10
// to 13 and alpha at 14. The colours go first in the call.
LOOKUP_HANDLER(F_DrawSurfaceGeneral) {
  UNUSED_ARGS;
  if (SurfaceRecord* s = SurfaceArg(argc, args))
    Surface_DrawGeneral(s->id, U(argc, args, 10), U(argc, args, 11), U(argc, args, 12), U(argc, args, 13),
                        F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                        F(argc, args, 6), F(argc, args, 7), F(argc, args, 8), F(argc, args, 9), F(argc, args, 14));
}
// Returns before the room is measured when the surface is missing, since SurfaceArg has reported
// it. Otherwise it covers the room like the sprite and background forms.
void SurfaceTiled(int argc, Args args, float xs, float ys, uint32_t colour, float alpha) {
  SurfaceRecord* s = SurfaceArg(argc, args);
  if (s == nullptr) return;
  float w = 0, h = 0;
  RoomExtent(&w, &h);
  Surface_DrawTiled(s->id, true, true, colour, F(argc, args, 1), F(argc, args, 2), xs, ys, 0, 0, w, h, alpha);
}
LOOKUP_HANDLER(F_DrawSurfaceTiled) { UNUSED_ARGS; SurfaceTiled(argc, args, 1, 1, kWhite, Draw_GetAlpha()); }
LOOKUP_HANDLER(F_DrawSurfaceTiledExt) {
  UNUSED_ARGS;
  SurfaceTiled(argc, args, F(argc, args, 3), F(argc, args, 4), U(argc, args, 5), F(argc, args, 6));
}

// The pixel buffer belongs to this function once it is read, so it is freed with
// MemoryManager_Free after the file is written. If the read gives null, no file is written and
// nothing is freed.
void SaveSurfaceRect(const char* name, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
  uint8_t* pixels = Surface_ReadPixels(id, x, y, w, h);
  if (pixels == nullptr) return;
  write_png_file(name, pixels, w, h);
  MemoryManager_Free(pixels);
}
// The saves read their file name as a text: their arguments are read one by
// one, in order, before the surface is looked up.
HANDLER(F_SurfaceSave) {
  UNUSED_ARGS;
  const int32_t id = I(argc, args, 0);
  // Copied because the string belongs to the argument, while the name is needed after the surface
  // has been looked up.
  std::string name = S(argc, args, 1);
  if (SurfaceRecord* s = Surface_Get(id)) SaveSurfaceRect(name.c_str(), s->id, 0, 0, s->width, s->height);
  else Error_Report(kMissingSurface, false);
}
HANDLER(F_SurfaceSavePart) {
  UNUSED_ARGS;
  const int32_t id = I(argc, args, 0);
  std::string name = S(argc, args, 1);
  // Declared in one statement, the four are still read from left to right, which keeps the
  // script's argument order. The surface is looked up only after them, so no game code run by a
  // read can free the record in use.
  const int32_t x = I(argc, args, 2), y = I(argc, args, 3), w = I(argc, args, 4), h = I(argc, args, 5);
  if (SurfaceRecord* s = Surface_Get(id)) SaveSurfaceRect(name.c_str(), s->id, x, y, w, h);
  else Error_Report(kMissingSurface, false);
}
LOOKUP_HANDLER(F_SurfaceGetPixelExt) {
  UNUSED_ARGS;
  SurfaceRecord* s = SurfaceArg(argc, args);
  if (s == nullptr) return;
  // Stored before the read, so pixels that can't be read answer 0. A missing surface has returned
  // already and leaves the result untouched.
  SetReal(result, 0);
  uint8_t* p = Surface_ReadPixels(s->id, I(argc, args, 1), I(argc, args, 2), 1, 1);
  if (p == nullptr) return;
  // The first byte ends up lowest. Bytes 10, 20, 30, 255 give 10 + 20 * 256 + 30 * 65536 + 255 *
  // 16777216 = 4280161290. The unsigned type keeps a high fourth byte from making the number
  // negative, and a double holds it exactly.
  SetReal(result, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  MemoryManager_Free(p);
}
HANDLER(F_SurfaceGetPixel) {
  UNUSED_ARGS;
  // Runs the ext handler whole, with its argument settling and its report for a missing surface,
  // and then trims the answer.
  F_SurfaceGetPixelExt(result, self, other, argc, args);
  // The kind is tested because a missing surface leaves the result unset, and val can be read only
  // if a real was stored.
  const double whole = result.kind == VALUE_REAL ? result.val : 0.0;
  // Drops the fourth byte: 4280161290 becomes 1971210, which is the bytes 10, 20 and 30. The step
  // through int64_t is needed because the full value can be above the range of a signed 32-bit
  // integer.
  SetReal(result, static_cast<uint32_t>(static_cast<int64_t>(whole)) & 0xFFFFFFu);
}

// Copies a rectangle of one surface into another, one texel to one pixel,
// with blending and the depth test off.
void CopySurface(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t left, int32_t top, int32_t w,
                 int32_t h) {
  // Both surfaces are looked up before any state is touched, so a missing one is reported with the
  // target and render states as the game left them.
  SurfaceRecord* d = Surface_Get(destination);
  SurfaceRecord* s = Surface_Get(source);
  if (d == nullptr || s == nullptr) {
    Error_Report(kMissingSurface, false);
    return;
  }
  CGLTexture* from = Texture_GetGLTexture(s->texture);
  // A target that can't be set ends the copy here, before any state is saved or changed, so there
  // is nothing to put back.
  if (!Surface_SetTarget(0, destination)) return;
  CGLTexture* to = Texture_GetGLTexture(d->texture);
  // Target and states are nested: the states are kept after the target is set and put back before
  // it is reset. A new way out between these steps would have to undo both.
  RenderStateSnapshot kept;
  RenderStateManager::KeepStates(&kept);
  RenderStateManager::SetRenderState(RS_BlendEnable, 0);
  RenderStateManager::SetRenderState(RS_ZTestEnable, 0);
  // The copy's pixels stay as they are: no fog the game left on tints them.
  RenderStateManager::SetRenderState(RS_FogEnable, 0);
  // If either GL texture is missing only the copy is skipped; the states and the target are still
  // restored below.
  if (from != nullptr && to != nullptr) CGLTexture::CopyRegionFrom(to, x, y, from, left, top, w, h);
  RenderStateManager::PutBackStates(kept);
  Surface_ResetTarget();
}
LOOKUP_HANDLER(F_SurfaceCopy) {
  UNUSED_ARGS;
  const int32_t source = I(argc, args, 3);
  // Looked up just for its size. A missing source gives 0 by 0, and CopySurface looks it up again
  // and makes the report.
  const SurfaceRecord* s = Surface_Get(source);
  CopySurface(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), source, 0, 0, s != nullptr ? s->width : 0,
              s != nullptr ? s->height : 0);
}
// Script order is destination, x, y, source, left, top, width, height, which is the order
// CopySurface takes.
LOOKUP_HANDLER(F_SurfaceCopyPart) {
  UNUSED_ARGS;
  CopySurface(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3), I(argc, args, 4),
              I(argc, args, 5), I(argc, args, 6), I(argc, args, 7));
}

// Each row is a script name, its handler and its argument count. Built-in ids follow the order of
// registration, so moving, inserting or removing a row shifts the ids of those behind it.
const GraphicEntry kTextures[] = {
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"background_get_uvs", F_BackgroundGetUVs, 2},
    {"font_get_uvs", F_FontGetUVs, 2},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"background_get_texture", F_BackgroundGetTexture, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"texture_exists", F_TextureExists, 1},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
    {"texture_set_blending", F_TextureSetBlending, 1},
    {"texture_set_repeat", F_TextureSetRepeat, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
};
// Stops the build when a row is added or lost by accident. It checks the count and not the order,
// so two swapped rows still pass.
static_assert(std::size(kTextures) == 16, "texture names");

// The color and colour spellings are rows of their own with the same handler, so each takes an id
// and both must stay.
const GraphicEntry kText[] = {
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_halign", F_DrawGetHAlign, 0},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_get_valign", F_DrawGetVAlign, 0},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
};
static_assert(std::size(kText) == 22, "text names");

// Sprites, vector shapes and backgrounds share this table in a fixed mixed order, so the rows
// can't be regrouped by kind without changing ids.
const GraphicEntry kSprites[] = {
    {"collision_shape", F_CollisionShape, 9},
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_shape", F_DrawShape, 12},
    {"draw_shape_string", F_DrawShapeString, 11},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
};
static_assert(std::size(kSprites) == 23, "sprite and background names");

// A table of one name with its own registration call, so it can be placed apart from the sprites
// and the surfaces.
const GraphicEntry kCornerId[] = {
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
};

// The argument counts here match the highest index each handler reads; for draw_surface_general
// that is 14, so the count is 15. A handler that starts to read one more needs its row changed
// with it.
const GraphicEntry kSurfaces[] = {
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_create_special", F_SurfaceCreateSpecial, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};
static_assert(std::size(kSurfaces) == 31, "surface names");

}  // namespace

// The handlers are local to this source file, and this is how another family gets at them. Both
// pointers are written without a test, so neither may be null.
void Graphic_TilesetHandlers(BuiltinHandler* texture, BuiltinHandler* uvs) {
  *texture = F_BackgroundGetTexture;
  *uvs = F_BackgroundGetUVs;
}

// These five calls add one table each, and the order in which the registrar makes them decides the
// ids. The tables are constants that last as long as the program, so pointers into them stay
// valid.
void GraphicImages_RegisterTextures() { GraphicTable_Add(kTextures, std::size(kTextures)); }
void GraphicImages_RegisterText() { GraphicTable_Add(kText, std::size(kText)); }
void GraphicImages_RegisterSprites() { GraphicTable_Add(kSprites, std::size(kSprites)); }
void GraphicImages_RegisterCornerId() { GraphicTable_Add(kCornerId, std::size(kCornerId)); }
void GraphicImages_RegisterSurfaces() { GraphicTable_Add(kSurfaces, std::size(kSurfaces)); }

// The direct forms set the same text state as the script handlers, so compiled code and scripts
// see each other's font and alignment.
void Builtin_DrawSetFont(int32_t font) { Text_SetFont(font); }
void Builtin_DrawSetHalign(int32_t alignment) { Text_SetHAlign(alignment); }
void Builtin_DrawSetValign(int32_t alignment) { Text_SetVAlign(alignment); }
// Slot 0, as in surface_set_target, with the success flag returned directly instead of through a
// result value.
bool Builtin_SurfaceSetTarget(int32_t id) { return Surface_SetTarget(0, id); }

// Direct forms for compiled game code: a negative subimage is the caller's
// image_index truncated; a missing sprite is a fatal runtime error.
namespace {
// Looks the sprite up and settles the subimage in the caller's own variable, so the three forms
// below can draw with it at once.
CSprite* DirectSprite(CInstance* self, int32_t sprite, int32_t* subimage) {
  CSprite* s = Sprite_Get(sprite);
  if (s == nullptr) {
    Error_Raise("Unable to render sprite %d\n", sprite);
    // Gives the callers a null to test should the raise ever come back, so they draw nothing.
    return nullptr;
  }
  // A caller that has no instance gets frame 0. A subimage of 0 or more is left as it was given.
  if (*subimage < 0) *subimage = self != nullptr ? s->FrameOfIndex(self->GetImageIndex()) : 0;
  return s;
}
}  // namespace

// The subimage is this function's own copy, so settling it through the pointer does not reach the
// compiled caller.
void Builtin_DrawSprite(CInstance* self, int32_t sprite, int32_t subimage, float x, float y) {
  if (CSprite* s = DirectSprite(self, sprite, &subimage)) SpriteDrawSimple(s, subimage, x, y);
}

// The colour is cut to its lower three bytes, because the alpha has a parameter of its own:
// 0xFF0000FF is drawn as 0x0000FF.
void Builtin_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subimage, uint32_t colour, float x, float y,
                           float xscale, float yscale, float angle, float alpha) {
  if (CSprite* s = DirectSprite(self, sprite, &subimage))
    SpriteDraw(s, colour & 0xFFFFFFu, static_cast<float>(subimage), x, y, xscale, yscale, angle, alpha);
}

// Like draw_sprite_part it has no scale, colour or alpha to read, so it draws at scale 1 in white
// with the current draw alpha.
void Builtin_DrawSpritePart(CInstance* self, int32_t sprite, int32_t subimage, float left, float top, float width,
                            float height, float x, float y) {
  if (CSprite* s = DirectSprite(self, sprite, &subimage))
    s->DrawPart(subimage, kWhite, left, top, width, height, x, y, 1, 1, Draw_GetAlpha());
}
