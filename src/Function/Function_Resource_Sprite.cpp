// Handlers of the sprite built-ins: queries and properties, making and
// replacing sprites, copies, deletion, PNG saves, and texture prefetch and
// flush of sprites. Each reads only the arguments it was given.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Resource_Internal.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureGroups.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace resource {
namespace {

// Every handler reads and converts all its arguments before it looks a
// sprite up: an argument's valueOf or toString is game code that may delete
// the sprite or add others, and one that throws stops the handler first.
CSprite* SpriteAt(int32_t index) { return Sprite_Exists(index) ? Sprite_Get(index) : nullptr; }

// The sprite of argument n for a handler that reads no other argument.
CSprite* SpriteArg(Args args, int n) {
  const int32_t index = Int(args, n);
  return SpriteAt(index);
}

// ---- queries ------------------------------------------------------------------

void F_Exists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Sprite_Exists(Int(args, 0)) ? 1 : 0);
}
void F_GetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  // A null name from Sprite_GetName becomes an empty string inside SetString, so the script
  // receives a string either way.
  SetString(result, Sprite_GetName(Int(args, 0)));
}

// The member pointer is a template argument, so each property gets its own function with the plain
// handler signature the table needs. A missing sprite gives -1, which a script cannot tell from a
// real -1: after sprite_set_offset(s, -1, 0) the x offset also reads as -1.
template <int32_t CSprite::*Field>
void F_GetInt(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CSprite* s = SpriteArg(args, 0);
  SetReal(result, s != nullptr ? s->*Field : -1);
}
// Side indexes bbox in the order left 0, top 1, right 2, bottom 3, as the table at the end pairs
// them with the names. Changing the layout of bbox means changing those entries too.
template <int Side>
void F_GetBBox(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CSprite* s = SpriteArg(args, 0);
  SetReal(result, s != nullptr ? s->bbox[Side] : -1);
}
// Three results are possible: 1, 0, or -1 when there is no such sprite. A script that tests for
// "not 0" would therefore take a missing sprite for one with the flag set.
template <bool CSprite::*Field>
void F_GetFlag(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CSprite* s = SpriteArg(args, 0);
  SetReal(result, s != nullptr ? (s->*Field ? 1 : 0) : -1);
}

// Cache sizes and the page entry query have no meaning here: the result is 0.
void F_Zero(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, 0); }

// ---- properties ---------------------------------------------------------------

void F_SetOffset(RValue&, CInstance*, CInstance*, int, Args args) {
  // Declarators in one declaration are evaluated left to right, so the arguments are converted in
  // the order the script wrote them.
  const int32_t index = Int(args, 0), x = Int(args, 1), y = Int(args, 2);
  CSprite* s = SpriteAt(index);
  if (s == nullptr) return;
  s->xOrigin = x;
  s->yOrigin = y;
  // The cull circle is measured from the origin; a vector sprite's comes from
  // its shapes and stays.
  if (s->spriteType == SPRITE_BITMAP) s->ComputeBoundingRadius();
  // Comes after both the origin and the radius are updated, so whatever reacts to the mark finds
  // them in step with each other.
  Sprite_MarkInstancesChanged(index);
}

void F_SetBBoxMode(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // The unsigned cast lets the single test mode <= 2 reject negative values as well: -1 becomes
  // 4294967295.
  const uint32_t mode = static_cast<uint32_t>(Int(args, 1));
  CSprite* s = SpriteAt(index);
  if (s == nullptr) return;
  // An unknown mode, or the one already in force, leaves the sprite's box alone. The instances are
  // marked in either case.
  if (mode <= 2 && static_cast<int32_t>(mode) != s->bboxMode) s->SetBBoxMode(static_cast<int32_t>(mode));
  Sprite_MarkInstancesChanged(index);
}

void F_SetBBox(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), left = Int(args, 1), top = Int(args, 2), right = Int(args, 3),
                bottom = Int(args, 4);
  CSprite* s = SpriteAt(index);
  if (s == nullptr) return;
  // The four sides are taken only in mode 2, so a script has to select that mode with
  // sprite_set_bbox_mode first. In modes 0 and 1 the values are dropped without a message.
  if (s->bboxMode == 2) s->SetBBox(left, top, right, bottom);
  Sprite_MarkInstancesChanged(index);
}

void F_SetPrecise(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool precise = Positive(args, 1);
  CSprite* s = SpriteAt(index);
  if (s == nullptr) return;
  // Only switching precise on is refused here: a sprite that is not a bitmap needs masks that
  // already exist. Switching it off passes for any kind. The refusal returns before anything is
  // changed or marked.
  if (precise && s->spriteType != SPRITE_BITMAP && s->maskCount == 0) {
    Error_Report("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
               false);
    return;
  }
  s->SetPrecise(precise);
  Sprite_MarkInstancesChanged(index);
}

void F_CollisionMask(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool separate = Positive(args, 1);
  const int32_t mode = Int(args, 2);
  const int32_t left = Int(args, 3), top = Int(args, 4), right = Int(args, 5), bottom = Int(args, 6);
  const int32_t kind = Int(args, 7);
  // Kept as given until it is clamped and moved to the top byte of a 32-bit value. For example 128
  // becomes 0x80000000, and 300 is first cut to 255 and becomes 0xFF000000. The value is made
  // unsigned before the shift because 255 << 24 does not fit a signed int.
  const int32_t alpha = Int(args, 8);
  CSprite* s = SpriteAt(index);
  // A sprite without frames has nothing to build a mask from and is skipped silently, just like an
  // unknown id.
  if (s == nullptr || s->frameCount <= 0) return;
  if (s->spriteType != SPRITE_BITMAP) {
    Error_Report("sprite_collision_mask: not supported for vector sprites", false);
    return;
  }
  // The tolerance compares with a pixel's alpha byte: past 255 no alpha
  // reaches it (as at 255), below 0 every alpha does (as at 0); its low byte
  // alone would turn 256 into 0.
  const uint32_t tolerance = static_cast<uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha) << 24;
  // Set whatever kind was asked for, and before the masks are built, so the flag is already true
  // while SetCollisionMask runs.
  s->precise = true;
  s->SetCollisionMask(separate, mode, left, top, right, bottom, kind, tolerance);
  Sprite_MarkInstancesChanged(index);
}

void F_SetSpeed(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float speed = Float(args, 1);
  const int32_t type = Int(args, 2);
  CSprite* s = SpriteAt(index);
  // An unknown id gets only a console line, not an error report, and the game carries on.
  if (s == nullptr) {
    ReleaseConsole.Output("Sprite id %d not found\n", index);
    return;
  }
  // The number means nothing without its type, so the two are stored together; sprite_get_speed
  // and sprite_get_speed_type read them back separately.
  s->playbackSpeed = speed;
  s->playbackSpeedType = type;
}
void F_GetSpeed(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const CSprite* s = SpriteAt(index);
  // There is no return after the message: the next line still has to store -1 as the result.
  if (s == nullptr) ReleaseConsole.Output("Sprite id %d not found\n", index);
  SetReal(result, s != nullptr ? s->playbackSpeed : -1);
}
void F_GetSpeedType(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const CSprite* s = SpriteAt(index);
  if (s == nullptr) ReleaseConsole.Output("Sprite id %d not found\n", index);
  SetReal(result, s != nullptr ? s->playbackSpeedType : -1);
}

// ---- making sprites -------------------------------------------------------------

void F_Add(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Stored first so that the early returns below, for a wrong argument count or an empty file
  // name, already carry the failure value.
  SetReal(result, -1);
  if (!FormCount(argc, 6, 8, "sprite_add")) return;
  const char* name = Arg_GetString(args, 0);
  const int32_t frames = Int(args, 1);
  bool flags[4] = {false, false, false, true};  // precise, transparent (removeback), smooth, preload
  int32_t origin[2];
  // The short form passes only removeback and smooth. Precise then stays false and preload stays
  // true, from the initialiser above.
  if (argc == 6) {
    flags[1] = Positive(args, 2);
    flags[2] = Positive(args, 3);
  } else {
    for (int k = 0; k < 4; ++k) flags[k] = Positive(args, 2 + k);
  }
  // The origin is always the last pair, so counting from the end serves both forms: arguments 4
  // and 5 of six, or 6 and 7 of eight.
  origin[0] = Int(args, argc - 2);
  origin[1] = Int(args, argc - 1);
  // Tested only after the numbers are read, so the conversions of the other arguments have run
  // even when the name is empty.
  if (name == nullptr || *name == 0) return;
  SetReal(result, Sprite_Add(name, frames, flags[0], flags[1], flags[2], flags[3], origin[0], origin[1]));
}

void F_Replace(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // The result tells the failures apart: -1 for a wrong argument count or an unknown sprite, 0
  // when the sprite exists but Sprite_Replace failed, 1 on success.
  SetReal(result, -1);
  if (argc != 7 && argc != 9) return;
  const int32_t index = Int(args, 0);
  const char* name = Arg_GetString(args, 1);
  const int32_t frames = Int(args, 2);
  // Precise defaults to true here, while sprite_add defaults it to false. The default matters only
  // in the seven-argument form, since the longer one overwrites all four flags.
  bool flags[4] = {true, false, false, true};  // precise, transparent (removeback), smooth, preload
  if (argc == 7) {
    flags[1] = Positive(args, 3);
    flags[2] = Positive(args, 4);
  } else {
    for (int k = 0; k < 4; ++k) flags[k] = Positive(args, 3 + k);
  }
  // With seven arguments these are 5 and 6, with nine they are 7 and 8.
  const int32_t xOrigin = Int(args, argc - 2), yOrigin = Int(args, argc - 1);
  // Checked after the last conversion, because a valueOf above could have deleted the sprite.
  if (!Sprite_Exists(index)) return;
  const bool ok = Sprite_Replace(index, name, frames, flags[0], flags[1], flags[2], flags[3], xOrigin, yOrigin);
  SetReal(result, ok ? 1 : 0);
}

}  // namespace

// Callers must return at once on false, before they read arguments the script may not have passed.
// A call with seven arguments to sprite_add reports "sprite_add: takes 6 or 8 arguments, 7 given".
bool FormCount(int argc, int current, int older, const char* name) {
  if (argc == current || argc == older) return true;
  char text[160];
  snprintf(text, sizeof text, "%s: takes %d or %d arguments, %d given", name, current, older, argc);
  Error_Report(text, false);
  return false;
}

// The returned row still belongs to the script's array. Use it only while that array is alive and
// unchanged, and do not free it.
const ArrayRow* SingleRow(const RValue& value, const char* name) {
  if (RValue_Kind(&value) != VALUE_ARRAY || value.pRefArray == nullptr) {
    ReleaseConsole.Output("%s: parameter should be array of sprite indices\n", name);
    return nullptr;
  }
  const RefArray* a = value.pRefArray;
  // Both an array with no rows and a two-dimensional one with several are refused. One row of
  // length 0 passes, and the loop over it then simply visits nothing.
  if (a->rowCount != 1 || a->rows == nullptr) {
    ReleaseConsole.Output("%s: array parameter invalid\n", name);
    return nullptr;
  }
  return &a->rows[0];
}

// The part of the rectangle of the back buffer that lies in the window, with
// w and h set to its size; null when none does.
uint8_t* GrabScreen(int32_t x, int32_t y, int32_t* w, int32_t* h) {
  // A corner left of or above the window moves to its edge and keeps the
  // size; only the window's far edges cut the rectangle.
  const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The sum is done in 64 bits, so a large x plus a large width cannot overflow. In a window 800
  // wide, x = 750 with width 100 ends at 800 and leaves 50 pixels, while x = -20 with width 100
  // starts at 0 and keeps all 100.
  const int64_t x1 = std::min<int64_t>(x0 + *w, g_WindowWidth);
  const int64_t y1 = std::min<int64_t>(y0 + *h, g_WindowHeight);
  // Also catches a width or height of zero or less. The caller's w and h are untouched on this
  // path.
  if (x1 <= x0 || y1 <= y0) return nullptr;
  *w = static_cast<int32_t>(x1 - x0);
  *h = static_cast<int32_t>(y1 - y0);
  // The buffer passes to the caller, who must release it with MemFree, as NewSpriteFrom and
  // AddFrame do.
  return Screen_ReadPixels(static_cast<int>(x0), static_cast<int>(y0), *w, *h);
}

namespace {

// A grab larger than a sprite frame can be is refused before its pixels
// (cleared past the surface's edges) are asked for.
uint8_t* GrabSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The surface is checked first, and an empty or negative size is turned away without a message;
  // only the oversized grab below prints one.
  if (!Surface_Exists(surface) || w <= 0 || h <= 0) return nullptr;
  if (w > kImageMaxSide || h > kImageMaxSide) {
    ReleaseConsole.Output("sprite from a surface: a grab of %dx%d is larger than %d pixels a side\n", w, h,
                          kImageMaxSide);
    return nullptr;
  }
  // The position is passed on unclipped and the size stays as requested, unlike GrabScreen, which
  // may shrink it.
  return Surface_ReadPixels(surface, x, y, w, h);
}

// A new sprite of one frame from the pixels (none: it stays empty).
int32_t NewSpriteFrom(uint8_t* pixels, int32_t w, int32_t h, bool precise, bool removeBack, bool smooth,
                      bool preload, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
  // The sprite is added before the pixels are looked at, so a failed grab still returns the index
  // of a new, empty sprite rather than -1.
  const int32_t index = Sprite_AddEmpty();
  if (pixels != nullptr) {
    CSprite* s = Sprite_Get(index);
    s->LoadFromPixels(pixels, w, h, 1, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    // LoadFromPixels takes no preload argument, so the flag is set on the sprite afterwards.
    s->preload = preload;
    // This function takes over the buffer: callers must not use or free the pixels after the call.
    MemFree(pixels);
  }
  Sprite_MarkInstancesChanged(index);
  return index;
}

// The flags and origin of the two make-from-pixels built-ins, read from
// `first` on in the current form (removeback, smooth) or the older one
// (precise, transparent, smooth, preload). keepAlpha is the older form's.
struct MakeFlags {
  // ReadMakeFlags fills this struct by position, so reordering or inserting fields means changing
  // its initialiser as well. The five bools sit side by side, and the compiler would not notice a
  // swap.
  bool precise, removeBack, smooth, preload, keepAlpha;
  int32_t xOrigin, yOrigin;
};
MakeFlags ReadMakeFlags(Args args, int first, bool current, bool preload, bool olderKeepsAlpha) {
  // These values stand wherever the chosen form has no argument for them: precise is true and
  // preload is the caller's choice in the current form, and keepAlpha is the caller's choice in
  // the older one.
  MakeFlags f{true, false, false, preload, olderKeepsAlpha, 0, 0};
  if (current) {
    f.removeBack = Positive(args, first);
    f.smooth = Positive(args, first + 1);
    // The current form has no argument for this: alpha is kept exactly when the background is not
    // being removed.
    f.keepAlpha = !f.removeBack;
    // Moves past the flags so that both forms share the origin reads below. For
    // sprite_create_from_screen, first goes from 4 to 6 in the current form and from 4 to 8 in the
    // older one.
    first += 2;
  } else {
    f.precise = Positive(args, first);
    f.removeBack = Positive(args, first + 1);
    f.smooth = Positive(args, first + 2);
    f.preload = Positive(args, first + 3);
    first += 4;
  }
  f.xOrigin = Int(args, first);
  f.yOrigin = Int(args, first + 1);
  return f;
}

// Unpacks the struct into the long overload; the order here has to follow that parameter list,
// where four bools stand in a row.
int32_t NewSpriteFrom(uint8_t* pixels, int32_t w, int32_t h, const MakeFlags& f) {
  return NewSpriteFrom(pixels, w, h, f.precise, f.removeBack, f.smooth, f.preload, f.xOrigin, f.yOrigin, f.keepAlpha);
}

void F_CreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A wrong count leaves the result as it came in, unlike sprite_add, which has already stored -1
  // by then.
  if (!FormCount(argc, 8, 10, "sprite_create_from_screen")) return;
  const int32_t x = Int(args, 0), y = Int(args, 1);
  // Not const, because GrabScreen cuts them down to the part inside the window, and the sprite
  // must be made with the reduced size that matches the buffer.
  int32_t w = Int(args, 2), h = Int(args, 3);
  // Read before the grab: if converting an argument throws, no pixel buffer has been allocated
  // that would be left behind.
  const MakeFlags f = ReadMakeFlags(args, 4, argc == 8, true, false);
  uint8_t* pixels = GrabScreen(x, y, &w, &h);
  SetReal(result, NewSpriteFrom(pixels, w, h, f));
}

void F_CreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (!FormCount(argc, 9, 11, "sprite_create_from_surface")) return;
  const int32_t surface = Int(args, 0), x = Int(args, 1), y = Int(args, 2), w = Int(args, 3), h = Int(args, 4);
  // After FormCount, "not 11" can only mean 9, the current form. The defaults are the reverse of
  // the screen version's: no preload in the current form, and alpha kept in the older one.
  const MakeFlags f = ReadMakeFlags(args, 5, argc != 11, false, true);
  uint8_t* pixels = GrabSurface(surface, x, y, w, h);
  SetReal(result, NewSpriteFrom(pixels, w, h, f));
}

// Appends a frame from the back buffer or a surface. Both refuse a sprite
// that does not hold its own frames: they never touch page entries the
// sprite does not own.
void AddFrame(Args args, bool fromSurface) {
  // The surface version has the surface id as argument 1, which pushes everything after it along
  // by one: x is argument 1 for the screen and 2 for a surface.
  const int first = fromSurface ? 2 : 1;
  const int32_t index = Int(args, 0);
  const int32_t surface = fromSurface ? Int(args, 1) : -1;
  const int32_t x = Int(args, first), y = Int(args, first + 1);
  int32_t w = Int(args, first + 2), h = Int(args, first + 3);
  const bool removeBack = Positive(args, first + 4), smooth = Positive(args, first + 5);
  // No argument is converted after this point, so no script code can delete the sprite while the
  // pointer is in use.
  CSprite* s = SpriteAt(index);
  if (s == nullptr) return;
  const char* name = fromSurface ? "sprite_add_from_surface" : "sprite_add_from_screen";
  char text[160];
  if (s->spriteType != SPRITE_BITMAP) {
    snprintf(text, sizeof text, "%s: not supported with vector sprites", name);
    Error_Report(text, false);
    return;
  }
  // A sprite that has no frames yet may have a null bitmap list, since this call can give it its
  // first frame. With frames present, a missing list means there are no pixels to append to.
  if (!s->HasOwnFrames() || (s->frameCount > 0 && s->bitmaps == nullptr)) {
    snprintf(text, sizeof text, "%s() requires the destination sprite to have been duplicated", name);
    Error_Report(text, false);
    return;
  }
  uint8_t* pixels = fromSurface ? GrabSurface(surface, x, y, w, h) : GrabScreen(x, y, &w, &h);
  // Nothing was added, so the sprite stays as it was and its instances are not marked.
  if (pixels == nullptr) return;
  // The last argument is keepAlpha, the opposite of removeBack, the same rule the current form of
  // the create built-ins follows.
  s->AddFrameFromPixels(pixels, w, h, removeBack, smooth, !removeBack);
  MemFree(pixels);
  Sprite_MarkInstancesChanged(index);
}
void F_AddFromScreen(RValue&, CInstance*, CInstance*, int, Args args) { AddFrame(args, false); }
void F_AddFromSurface(RValue&, CInstance*, CInstance*, int, Args args) { AddFrame(args, true); }

// Keeps the names callable: a script gets -1 and a console line, and its arguments are not looked
// at.
void F_Unsupported(RValue& result, CInstance*, CInstance*, int, Args) {
  ReleaseConsole.Output("unsupported function\n");
  SetReal(result, -1);
}

void F_Delete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // Failure is -1, not 0, so a script that treats any nonzero result as success would misread it.
  SetReal(result, Sprite_Delete(index) ? 1 : -1);
}

void F_Duplicate(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const CSprite* s = SpriteAt(index);
  if (s == nullptr) {
    SetReal(result, -1);
    return;
  }
  // The two refusals by kind report an error and leave the result unset; only a missing sprite
  // stores -1.
  if (s->spriteType == SPRITE_SKELETON) {
    Error_Report("sprite_duplicate: not supported for skeleton based sprites", false);
    return;
  }
  if (s->spriteType == SPRITE_VECTOR) {
    Error_Report("sprite_duplicate: not supported for vector sprites", false);
    return;
  }
  SetReal(result, Sprite_Duplicate(index));
}

// The existence and kind checks of assign and merge; false after a report.
bool PairChecks(const CSprite* destination, const CSprite* source, const char* verb, const char* name) {
  char text[200];
  if (destination == nullptr || source == nullptr) {
    snprintf(text, sizeof text, "Cannot %s to or from non-existing sprite", verb);
    Error_Report(text, false);
    return false;
  }
  // The first match wins, and both vector tests come before the skeleton ones. A skeleton
  // destination with a vector source is therefore reported for its vector source.
  const char* problem = nullptr;
  if (destination->spriteType == SPRITE_VECTOR)
    problem = "not supported for vector sprites - destination sprite is a vector sprite";
  else if (source->spriteType == SPRITE_VECTOR)
    problem = "not supported for vector sprites - source sprite is a vector sprite";
  else if (destination->spriteType == SPRITE_SKELETON)
    problem = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
  else if (source->spriteType == SPRITE_SKELETON)
    problem = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
  if (problem == nullptr) return true;
  snprintf(text, sizeof text, "%s: %s", name, problem);
  Error_Report(text, false);
  return false;
}

void F_Assign(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t destination = Int(args, 0), source = Int(args, 1);
  // The pointers serve only for the checks; the assignment itself works on the indices.
  if (!PairChecks(SpriteAt(destination), SpriteAt(source), "assign", "sprite_assign")) return;
  if (!Sprite_Assign(destination, source)) Error_Report("Error assigning a sprite.", false);
}

void F_Merge(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t to = Int(args, 0), from = Int(args, 1);
  CSprite* destination = SpriteAt(to);
  const CSprite* source = SpriteAt(from);
  if (!PairChecks(destination, source, "merge", "sprite_merge")) return;
  const char* error = nullptr;
  // A failed merge without a text is passed over silently, so Merge has to set the error for the
  // player to see anything.
  if (!destination->Merge(source, &error) && error != nullptr) Error_Report(error, false);
  // A merge refused for an empty destination has still given it the source's size.
  Sprite_MarkInstancesChanged(to);
}

void F_SetAlphaFromSprite(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t to = Int(args, 0), from = Int(args, 1);
  CSprite* s = SpriteAt(to);
  const CSprite* source = SpriteAt(from);
  if (s == nullptr || source == nullptr) return;
  if (s->spriteType != SPRITE_BITMAP) {
    Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite",
               false);
    return;
  }
  if (source->spriteType != SPRITE_BITMAP) {
    Error_Report(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
        "vector sprite",
        false);
    return;
  }
  const char* error = nullptr;
  // Follows the pattern of sprite_merge: a text is reported if there is one, and the instances are
  // marked whether or not the change succeeded.
  if (!s->SetAlphaFromSprite(source, &error) && error != nullptr) Error_Report(error, false);
  Sprite_MarkInstancesChanged(to);
}

// A frame's pixels as RGBA bytes (the frame bitmaps keep them in that order).
void F_Save(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), frame = Int(args, 1);
  const char* name = Arg_GetString(args, 2);
  const CSprite* s = SpriteAt(index);
  if (s == nullptr) return;
  if (s->spriteType != SPRITE_BITMAP) {
    Error_Report("sprite_save: not supported for vector sprites", false);
    return;
  }
  // The frame must lie inside both frameCount and bitmapCount, as the two are held separately. It
  // is not wrapped around: frame 4 of a four-frame sprite gives null and ends in the message
  // below.
  const SpriteBitmap32* b = frame >= 0 && frame < s->frameCount && s->bitmaps != nullptr && frame < s->bitmapCount
                                ? s->bitmaps[frame]
                                : nullptr;
  if (b == nullptr || !b->IsValid() || name == nullptr || *name == 0) {
    ReleaseConsole.Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  // Stretch works in place, so it is given a copy and the sprite's own frame keeps its size. The
  // file always has the sprite's width and height, even where the frame's bitmap differs.
  SpriteBitmap32 copy(*b);
  copy.Stretch(s->width, s->height);
  write_png_file(name, reinterpret_cast<const uint8_t*>(copy.GetData()), copy.GetWidth(), copy.GetHeight());
}

void F_SaveStrip(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const char* name = Arg_GetString(args, 1);
  const CSprite* s = SpriteAt(index);
  if (s == nullptr || name == nullptr || *name == 0) return;
  if (s->spriteType != SPRITE_BITMAP) {
    Error_Report("sprite_save_strip: not supported for vector sprites", false);
    return;
  }
  if (s->frameCount <= 0) return;
  // Worked out in 64 bits so the limit test sees the true size. Four frames of 32x16 give a strip
  // 128 wide, 2048 pixels or 8192 bytes in all.
  const int64_t w = s->width, h = s->height, stripWidth = w * s->frameCount;
  if (stripWidth * h > kImageMaxPixels) return;
  auto* strip = static_cast<uint32_t*>(MemAlloc(static_cast<size_t>(stripWidth * h) * 4));
  // Opaque black, which stays visible wherever a frame's bitmap is smaller than its cell.
  for (int64_t i = 0; i < stripWidth * h; ++i) strip[i] = 0xFF000000u;
  for (int32_t f = 0; f < s->frameCount; ++f) {
    const SpriteBitmap32* b = s->bitmaps != nullptr && f < s->bitmapCount ? s->bitmaps[f] : nullptr;
    // One missing frame gives up the whole strip, and no file is written. The buffer has to be
    // freed on this path as well.
    if (b == nullptr || !b->IsValid()) {
      ReleaseConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
      MemFree(strip);
      return;
    }
    // Each bitmap is clipped to its cell, not stretched as in sprite_save, so a larger one cannot
    // spill into the next frame or past the buffer. The copy steps by stripWidth in the strip but
    // by the bitmap's own width in the source: with 32-pixel cells and a strip of 128, row 1 of
    // frame 2 starts at 128 + 64 = 192.
    const int64_t cw = b->GetWidth() < w ? b->GetWidth() : w, ch = b->GetHeight() < h ? b->GetHeight() : h;
    for (int64_t y = 0; y < ch; ++y)
      memcpy(strip + y * stripWidth + f * w, b->GetData() + y * b->GetWidth(), static_cast<size_t>(cw) * 4);
  }
  write_png_file(name, reinterpret_cast<const uint8_t*>(strip), static_cast<int>(stripWidth), static_cast<int>(h));
  MemFree(strip);
}

// ---- prefetch and flush -------------------------------------------------------------

// The texture record behind a frame, null when it has none.
CGLTexture* FrameTexture(const CSprite* s, int32_t frame) {
  // Goes from frame to page entry to texture record. Callers have to test for null.
  const TexturePageEntry* e = s->GetPageEntry(frame);
  return e != nullptr ? Texture_GetGLTexture(e->texture) : nullptr;
}

// -1 for kinds that cannot be handled (after the console line), else 0.
int HandleSprite(const CSprite* s, int32_t index, bool flush, const char* name) {
  if (s->spriteType == SPRITE_SKELETON) {
    // The atlas pages of the skeleton; none without skeleton data.
    int32_t pages[64];
    // The hook is a function pointer that may be null; that counts as no pages and ends in the
    // same message as a sprite without a skeleton.
    const int count = TextureGroup_SkeletonAtlasPages != nullptr ? TextureGroup_SkeletonAtlasPages(index, pages, 64) : 0;
    if (count <= 0) {
      ReleaseConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", name, index);
      return -1;
    }
    // Bounded by the array as well as by count, so a count above 64 cannot read past the end of
    // pages.
    for (int i = 0; i < count && i < 64; ++i) {
      CGLTexture* t = pages[i] != -1 ? Texture_GetGLTexture(pages[i]) : nullptr;
      if (t == nullptr) {
        ReleaseConsole.Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", name, index);
        continue;
      }
      if (flush)
        t->Unload();
      else
        t->Prefetch();
    }
    // A skeleton sprite returns -1 even after its pages were handled, so the single built-ins give
    // -1 for it and the multi ones end their list there.
    return -1;
  }
  if (s->spriteType == SPRITE_VECTOR) {
    ReleaseConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
    return -1;
  }
  for (int32_t f = 0; f < s->frameCount; ++f) {
    CGLTexture* t = FrameTexture(s, f);
    // A frame without a texture is skipped silently and does not change the result.
    if (t == nullptr) continue;
    if (flush)
      t->Unload();
    else
      t->Prefetch();
  }
  return 0;
}

template <bool Flush>
void F_Prefetch(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Flush ? "sprite_flush" : "sprite_prefetch";
  const int32_t index = Int(args, 0);
  const CSprite* s = SpriteAt(index);
  // An unknown id gives 0 here, the same as success; -1 is kept for the kinds HandleSprite turns
  // down. Only the console line shows the difference.
  if (s == nullptr) {
    ReleaseConsole.Output("%s: Sprite id %d not found\n", name, index);
    SetReal(result, 0);
    return;
  }
  // Drawing still waiting in the batch may use these textures, so it is sent out before they are
  // unloaded. Prefetching removes nothing and can skip this.
  if (Flush) Graphics_Flush();
  SetReal(result, HandleSprite(s, index, Flush, name));
}

template <bool Flush>
void F_PrefetchMulti(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Flush ? "sprite_flush_multi" : "sprite_prefetch_multi";
  // Holds for a bad argument or a list that is cut short; it is replaced by 0 only when the loop
  // reaches the end.
  SetReal(result, -1);
  const ArrayRow* valid = SingleRow(args[0], name);
  if (valid == nullptr) return;
  if (Flush) Graphics_Flush();
  // Returning true moves on to the next entry, false ends the loop. With the list 3, 999, 5 and no
  // sprite 999, sprites 3 and 5 are still handled and the result is 0. If 3 is a vector sprite,
  // the loop stops there and the result stays -1. Entries handled before a stop are not undone.
  const bool whole = ForEachRowIndex(*valid, name, [&](int32_t index) {
    const CSprite* s = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
    if (s == nullptr) {
      ReleaseConsole.Output("%s: Sprite id %d not found\n", name, index);
      return true;
    }
    return HandleSprite(s, index, Flush, name) >= 0;
  });
  if (whole) SetReal(result, 0);
}

// Where a built-in accepts two argument counts, the table gives the shorter one and the handler
// sorts out the form from argc. No entry sets anySelf, so they all go through Function_Add.
constexpr Entry kSprites[] = {
    {"sprite_name", F_GetName, 1},
    {"sprite_exists", F_Exists, 1},
    {"sprite_get_name", F_GetName, 1},
    {"sprite_get_number", F_GetInt<&CSprite::frameCount>, 1},
    {"sprite_get_width", F_GetInt<&CSprite::width>, 1},
    {"sprite_get_height", F_GetInt<&CSprite::height>, 1},
    {"sprite_get_transparent", F_GetFlag<&CSprite::transparent>, 1},
    {"sprite_get_smooth", F_GetFlag<&CSprite::smooth>, 1},
    {"sprite_get_preload", F_GetFlag<&CSprite::preload>, 1},
    {"sprite_get_xoffset", F_GetInt<&CSprite::xOrigin>, 1},
    {"sprite_get_yoffset", F_GetInt<&CSprite::yOrigin>, 1},
    {"sprite_get_bbox_mode", F_GetInt<&CSprite::bboxMode>, 1},
    {"sprite_get_bbox_left", F_GetBBox<0>, 1},
    {"sprite_get_bbox_right", F_GetBBox<2>, 1},
    {"sprite_get_bbox_top", F_GetBBox<1>, 1},
    {"sprite_get_bbox_bottom", F_GetBBox<3>, 1},
    {"sprite_get_precise", F_GetFlag<&CSprite::precise>, 1},
    {"sprite_collision_mask", F_CollisionMask, 9},
    {"sprite_set_cache_size", F_Zero, 2},
    {"sprite_set_cache_size_ext", F_Zero, 3},
    {"font_set_cache_size", F_Zero, 2},
    {"sprite_get_tpe", F_Zero, 2},
    {"sprite_set_offset", F_SetOffset, 3},
    {"sprite_set_bbox_mode", F_SetBBoxMode, 2},
    {"sprite_set_bbox", F_SetBBox, 5},
    {"sprite_set_precise", F_SetPrecise, 2},
    {"sprite_set_alpha_from_sprite", F_SetAlphaFromSprite, 2},
    {"sprite_add", F_Add, 6},
    {"sprite_create_from_screen", F_CreateFromScreen, 8},
    {"sprite_add_from_screen", F_AddFromScreen, 7},
    {"sprite_create_from_surface", F_CreateFromSurface, 9},
    {"sprite_add_from_surface", F_AddFromSurface, 8},
    {"sprite_replace", F_Replace, 7},
    {"sprite_add_sprite", F_Unsupported, 1},
    {"sprite_replace_sprite", F_Unsupported, 2},
    {"sprite_save_strip", F_SaveStrip, 2},
    {"sprite_delete", F_Delete, 1},
    {"sprite_duplicate", F_Duplicate, 1},
    {"sprite_assign", F_Assign, 2},
    {"sprite_merge", F_Merge, 2},
    {"sprite_save", F_Save, 3},
    {"sprite_prefetch", F_Prefetch<false>, 1},
    {"sprite_prefetch_multi", F_PrefetchMulti<false>, 1},
    {"sprite_flush", F_Prefetch<true>, 1},
    {"sprite_flush_multi", F_PrefetchMulti<true>, 1},
};
// Kept apart from the main table because these names are registered only when version2 is true.
constexpr Entry kSpriteSpeeds[] = {
    {"sprite_set_speed", F_SetSpeed, 3},
    {"sprite_get_speed_type", F_GetSpeedType, 1},
    {"sprite_get_speed", F_GetSpeed, 1},
};

}  // namespace

// The main table goes in first and in its written order, followed by the speed built-ins when
// version2 asks for them.
void RegisterSprites(bool version2) {
  for (const Entry& e : kSprites) Add(e);
  if (version2)
    for (const Entry& e : kSpriteSpeeds) Add(e);
}

}  // namespace resource
