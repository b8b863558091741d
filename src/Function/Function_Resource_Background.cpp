// Handlers of the background built-ins (queries, making, copying, deleting
// and saving backgrounds, their prefetch and flush) and of the texture
// built-ins that take a texture id.
#include <cstdio>

#include "Background/Background_Class.h"
#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Resource_Internal.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Bitmap32.h"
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

namespace resource {
namespace {

// Every handler reads and converts all its arguments before it looks a
// background up or adds one: an argument's valueOf or toString is game code
// that may delete the background or add others (the table then moves), and
// one that throws stops the handler before it makes anything.
CBackground* BackgroundAt(int32_t index) { return Background_Exists(index) ? Background_Get(index) : nullptr; }

// The background of argument n for a handler that reads no other argument.
CBackground* BackgroundArg(Args args, int n) {
  const int32_t index = Int(args, n);
  return BackgroundAt(index);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  SetReal(result, Background_Exists(index) ? 1 : 0);
}
void F_GetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetString(result, Background_GetName(Int(args, 0)));
}
// One body serves each plain integer field: the member pointer is a template argument, so the
// table below names the field. A missing background gives -1, which is how a script tells it from
// a real value.
template <int32_t CBackground::*Field>
void F_GetInt(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CBackground* b = BackgroundArg(args, 0);
  SetReal(result, b != nullptr ? b->*Field : -1);
}
// Three answers are possible: 1 or 0 for the flag itself, and -1 when no background has the index.
// Game code that tests the result as a plain truth value has to allow for the -1.
template <bool CBackground::*Field>
void F_GetFlag(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CBackground* b = BackgroundArg(args, 0);
  SetReal(result, b != nullptr ? (b->*Field ? 1 : 0) : -1);
}

void F_Add(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // The failure value goes in first, so a wrong argument count or a null or empty file name can
  // simply return.
  SetReal(result, -1);
  if (!FormCount(argc, 3, 4, "background_add")) return;
  const char* name = Arg_GetString(args, 0);
  const bool removeBack = Flag(args, 1), smooth = Flag(args, 2);
  // Preload is the optional last argument and counts as true when it is left out, so three
  // arguments act like four with a true at the end.
  const bool preload = argc == 4 ? Flag(args, 3) : true;
  // The name is tested only after the flags are converted, so their conversions run even when the
  // name turns out to be empty.
  if (name == nullptr || *name == 0) return;
  SetReal(result, Background_Add(name, removeBack, smooth, preload));
}

void F_Replace(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (!FormCount(argc, 4, 5, "background_replace")) return;
  const int32_t index = Int(args, 0);
  const char* name = Arg_GetString(args, 1);
  const bool removeBack = Flag(args, 2), smooth = Flag(args, 3);
  const bool preload = argc == 5 ? Flag(args, 4) : true;
  // The index is checked here, after the conversions above, because one of them may have deleted
  // the background. The result is still the 0 set at the top when this path returns.
  if (!Background_Exists(index)) {
    Error_Report("Trying to replace non-existing background.", false);
    return;
  }
  SetReal(result, Background_Replace(index, name, removeBack, smooth, preload) ? 1 : 0);
}

// The new slot's index, or -1 (the slot given up) when its image could not
// be made: no background that claims a size it has no image for.
void SetMade(RValue& result, int index, bool made) {
  if (!made) Background_Delete(index);
  SetReal(result, made ? index : -1);
}

// Registered under both spellings of the name; the count check is given the "color" spelling in
// either case.
void F_CreateColour(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (!FormCount(argc, 3, 4, "background_create_color")) return;
  const int32_t w = Int(args, 0), h = Int(args, 1), colour = Int(args, 2);
  const bool preload = argc == 4 ? Flag(args, 3) : true;
  // The slot is added only once every argument is converted, and the new index is used straight
  // away, so no game code from an argument can run between adding the slot and filling it.
  const int index = Background_AddEmpty();
  // The colour is read as a signed integer and then cast, which keeps its bits: -1 arrives as
  // 0xFFFFFFFF.
  const bool made = Background_Get(index)->CreateColour(w, h, static_cast<uint32_t>(colour), preload);
  SetMade(result, index, made);
}

// Follows the same steps as F_CreateColour, with two colours and a kind that is passed on
// unchecked. SetMade gives the slot up again if the image can't be made.
void F_CreateGradient(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (!FormCount(argc, 5, 6, "background_create_gradient")) return;
  const int32_t w = Int(args, 0), h = Int(args, 1), first = Int(args, 2), second = Int(args, 3), kind = Int(args, 4);
  const bool preload = argc == 6 ? Flag(args, 5) : true;
  const int index = Background_AddEmpty();
  const bool made = Background_Get(index)->CreateGradient(w, h, static_cast<uint32_t>(first),
                                                           static_cast<uint32_t>(second), kind, preload);
  SetMade(result, index, made);
}

// Gives the background an image made from RGBA pixels (then freed).
void MakeFromPixels(CBackground* b, uint8_t* pixels, int w, int h, bool transparent, bool smooth, bool preload,
                    bool keepAlpha) {
  // With no pixels the background is left as it was, so the screen and surface handlers then
  // return the index of an empty background.
  if (pixels == nullptr) return;
  BitmapLoader* loader = BitmapLoader_FromPixels(pixels, w, h);
  // This function owns the pixels from the call on: they are freed whether or not a loader was
  // made, and the caller must not touch them afterwards.
  MemFree(pixels);
  if (loader == nullptr) return;
  IBitmap* image = loader->CreateBitmap(0);
  delete loader;
  // The bitmap is only lent to the background for this call and is deleted right after it. The
  // loader is already gone by then, having been needed just to make the bitmap.
  b->CreateFromBitmap(image, transparent, smooth, preload, keepAlpha);
  delete image;
}

void F_CreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Any count other than 6 or 7 reads no argument at all: it adds an empty background and returns
  // its index, where the other creating handlers go through FormCount.
  if (argc != 6 && argc != 7) {
    SetReal(result, Background_AddEmpty());
    return;
  }
  const int32_t x = Int(args, 0), y = Int(args, 1);
  int32_t w = Int(args, 2), h = Int(args, 3);
  const bool removeBack = Flag(args, 4), smooth = Flag(args, 5);
  // Here a missing preload argument means false, unlike the other creating handlers, where it
  // means true.
  const bool preload = argc == 7 && Flag(args, 6);
  const int index = Background_AddEmpty();
  SetReal(result, index);
  // The width and height are passed by address, so the grab can change them. MakeFromPixels has to
  // be given the values as they stand after this call, not the ones the script asked for.
  uint8_t* pixels = GrabScreen(x, y, &w, &h);
  // Alpha is kept only in the six-argument form with removeBack off. With seven arguments
  // keepAlpha is false whatever the flags are.
  MakeFromPixels(Background_Get(index), pixels, w, h, removeBack, smooth, preload, argc == 6 && !removeBack);
}

void F_CreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (!FormCount(argc, 7, 8, "background_create_from_surface")) return;
  const int32_t surface = Int(args, 0), x = Int(args, 1), y = Int(args, 2), w = Int(args, 3), h = Int(args, 4);
  const bool removeBack = Flag(args, 5), smooth = Flag(args, 6);
  const bool preload = argc == 8 ? Flag(args, 7) : true;
  const int index = Background_AddEmpty();
  // The index is returned even if the read below yields nothing. The slot stays as an empty
  // background, where F_CreateColour would delete it and return -1.
  SetReal(result, index);
  // The whole chain of tests is the condition of the ?:, so a missing surface or a size such as 0
  // by 32 gives null pixels without calling the read.
  uint8_t* pixels = Surface_Exists(surface) && w > 0 && h > 0 ? Surface_ReadPixels(surface, x, y, w, h) : nullptr;
  MakeFromPixels(Background_Get(index), pixels, w, h, removeBack, smooth, preload, !removeBack);
}

// Both indexes are converted before either is looked up, so converting the second can't leave the
// first pointer stale. If either background is missing, nothing happens and nothing is reported.
void F_SetAlphaFromBackground(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t to = Int(args, 0), from = Int(args, 1);
  CBackground* b = BackgroundAt(to);
  const CBackground* source = BackgroundAt(from);
  if (b == nullptr || source == nullptr) return;
  b->SetAlphaFromBackground(source);  // prints why it refuses
}

void F_Duplicate(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // A missing source is reported and gives -1; otherwise the value returned by
  // Background_Duplicate is passed on as it is.
  if (!Background_Exists(index)) {
    Error_Report("Trying to duplicate non-existing background.", false);
    SetReal(result, -1);
    return;
  }
  SetReal(result, Background_Duplicate(index));
}

void F_Assign(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t destination = Int(args, 0), source = Int(args, 1);
  // No index is checked here: Background_Assign judges both, and its false result is the one cause
  // of the error.
  if (!Background_Assign(destination, source)) Error_Report("Error assigning a background.", false);
}

void F_Delete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  if (!Background_Delete(index)) {
    Error_Report("Trying to delete non-existing background.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, 1);
}

// The image's 0xAARRGGBB words as RGBA bytes.
void F_Save(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const char* name = Arg_GetString(args, 1);
  const CBackground* b = BackgroundAt(index);
  // A missing background and a null or empty file name share one message, so that text alone does
  // not tell which of them it was.
  if (b == nullptr || name == nullptr || *name == 0) {
    Error_Report("Trying to save non-existing background bitmap.", false);
    return;
  }
  const CBitmap32* image = b->GetBitmap();
  // A background can exist without image data, for instance one just added as an empty slot. That
  // case goes to the console and is not raised as an error.
  if (image == nullptr || !image->IsValid()) {
    ReleaseConsole.Output("background_save() failed - no bitmap data available\n");
    return;
  }
  write_png_file(name, reinterpret_cast<const uint8_t*>(image->GetPixels()), image->GetWidth(), image->GetHeight());
}

// Stands in the table for background_add_background and background_replace_background, so those
// names still resolve; a call reads no argument and returns -1.
void F_Unsupported(RValue& result, CInstance*, CInstance*, int, Args) {
  ReleaseConsole.Output("unsupported function\n");
  SetReal(result, -1);
}

// ---- prefetch and flush -------------------------------------------------------------

CGLTexture* BackgroundTexture(const CBackground* b) {
  // The page entry wins when there is one; the background's own texture index is used only without
  // it, and a negative index means no texture.
  if (b->texturePageEntry != nullptr) return Texture_GetGLTexture(b->texturePageEntry->texture);
  return b->texture >= 0 ? Texture_GetGLTexture(b->texture) : nullptr;
}

// Acts on the whole texture, not just the background's part of it. When the background has a page
// entry, anything else on that page is loaded or unloaded along with it.
void Handle(const CBackground* b, bool flush) {
  CGLTexture* t = BackgroundTexture(b);
  if (t == nullptr) return;
  if (flush)
    t->Unload();
  else
    t->Prefetch();
}

template <bool Flush>
void F_Prefetch(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const CBackground* b = BackgroundAt(index);
  if (b == nullptr) {
    ReleaseConsole.Output("%s: Background id %d not found\n", Flush ? "background_flush" : "background_prefetch",
                          index);
  } else {
    // The graphics flush has to come before the unload. Prefetching takes nothing away, so it
    // skips this step.
    if (Flush) Graphics_Flush();
    Handle(b, Flush);
  }
  // The result is 0 whether or not the background was found; only the console line shows the
  // difference.
  SetReal(result, 0);
}

template <bool Flush>
void F_PrefetchMulti(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Flush ? "background_flush_multi" : "background_prefetch_multi";
  // The -1 remains if SingleRow does not accept the argument; once the row has been walked it
  // becomes 0, even if some ids were missing.
  SetReal(result, -1);
  const ArrayRow* valid = SingleRow(args[0], name);
  if (valid == nullptr) return;
  // One flush before the loop serves the whole row, so it is not repeated for each background.
  if (Flush) Graphics_Flush();
  ForEachRowIndex(*valid, name, [&](int32_t index) {
    // Each id is looked up when its turn comes, not ahead of the loop. A missing one is logged,
    // and the callback returns true just as it does for one that was found.
    const CBackground* b = Background_Exists(index) ? Background_Get(index) : nullptr;
    if (b == nullptr)
      ReleaseConsole.Output("%s: Background id %d not found\n", name, index);
    else
      Handle(b, Flush);
    return true;
  });
  SetReal(result, 0);
}

// ---- textures by id ---------------------------------------------------------------------

// A texture value: a page index or an entry id, as the texture getters hand
// them out (a pointer value too); anything else names no texture.
CGLTexture* TextureArg(Args args, int n) {
  // Both forms of texture value are reduced to a page index here; a negative page means the value
  // names no texture, and callers get null.
  const int page = Texture_PageOfValue(Arg_GetPtrOrInt(args, n));
  return page >= 0 ? Texture_GetGLTexture(page) : nullptr;
}

void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, 0);
  // A string is taken as the name of a texture group, and any other kind as a single texture
  // value.
  if (RValue_Kind(&args[0]) == VALUE_STRING) {
    const TextureGroup* group = TextureGroup_Find(Arg_GetString(args, 0));
    if (group == nullptr) {
      ReleaseConsole.Output("texture_is_ready(): Texture group %s not found\n", Arg_GetString(args, 0));
      return;
    }
    bool ready = true;
    // The loop ends at the first page that is missing or not resident. With three pages of which
    // the second is not loaded, the third is never looked at and the result is 0. A group with no
    // textures counts as ready and gives 1.
    for (int k = 0; k < group->textureCount && ready; ++k) {
      const CGLTexture* t = Texture_GetGLTexture(group->textures[k]);
      ready = t != nullptr && t->IsResident();
    }
    SetReal(result, ready ? 1 : 0);
    return;
  }
  const CGLTexture* t = TextureArg(args, 0);
  SetReal(result, t != nullptr && t->IsResident() ? 1 : 0);
}

template <bool Flush>
void F_Texture(RValue& result, CInstance*, CInstance*, int, Args args) {
  // This stays the result on every path, so a script can't learn from it whether anything was
  // loaded or unloaded.
  SetReal(result, -1);
  if (RValue_Kind(&args[0]) == VALUE_STRING) {
    const TextureGroup* group = TextureGroup_Find(Arg_GetString(args, 0));
    if (group == nullptr) {
      ReleaseConsole.Output("%s(): Texture group %s not found\n", Flush ? "texture_flush" : "texture_prefetch",
                            Arg_GetString(args, 0));
      return;
    }
    for (int k = 0; k < group->textureCount; ++k) {
      CGLTexture* t = Texture_GetGLTexture(group->textures[k]);
      // A page without a texture is passed over so that the rest of the group is still handled,
      // whereas texture_is_ready takes such a page as not ready.
      if (t == nullptr) continue;
      if (Flush)
        t->Unload();
      else
        t->Prefetch();
    }
    return;
  }
  CGLTexture* t = TextureArg(args, 0);
  if (t == nullptr) return;
  if (Flush)
    t->Unload();
  else
    t->Prefetch();
}

// The texture-group lists: one of the named group's lists as an array of
// numbers; a name that no group has gives an empty array.
template <int32_t* TextureGroup::*List, int TextureGroup::*Count>
void GroupList(RValue& result, int argc, Args args, const char* name) {
  // Stays only for a wrong argument count; past that check the result is always an array.
  SetReal(result, -1);
  if (argc != 1) {
    char text[120];
    snprintf(text, sizeof text, "%s() - needs the name of the texture group", name);
    Error_Show(text, false);
    return;
  }
  // The old value is released before the result is turned into an array. The array is made before
  // the group is looked up, which is why an unknown name returns an empty array and not -1.
  RValue_Free(&result);
  RValue_MakeArray(&result);
  const TextureGroup* group = TextureGroup_Find(Arg_GetString(args, 0));
  if (group == nullptr) return;
  RValue element;
  for (int k = 0; k < group->*Count; ++k) {
    RValue_MakeReal(&element, (group->*List)[k]);
    Array_SetElement(&result, &element, k);
  }
}
// The four wrappers bind a list, its count and the script name to GroupList, giving each the
// handler signature that the table needs. List and count must belong together, as the count bounds
// the loop over the list.
void F_GroupTextures(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GroupList<&TextureGroup::textures, &TextureGroup::textureCount>(result, argc, args, "texturegroup_get_textures");
}
void F_GroupSprites(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GroupList<&TextureGroup::sprites, &TextureGroup::spriteCount>(result, argc, args, "texturegroup_get_sprites");
}
void F_GroupFonts(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GroupList<&TextureGroup::fonts, &TextureGroup::fontCount>(result, argc, args, "texturegroup_get_fonts");
}
void F_GroupTilesets(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GroupList<&TextureGroup::tilesets, &TextureGroup::tilesetCount>(result, argc, args, "texturegroup_get_tilesets");
}

// A positive power of two becomes the global texture scale; any other value
// is refused with the error and leaves the scale as it was (a scale of 0 or
// below would break the halving that reads it).
void F_GlobalScale(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t scale = Int(args, 0);
  // A power of two has a single bit set, so clearing its lowest bit leaves zero: 8 & 7 is 0 and
  // passes, 6 & 5 is 4 and is refused. The sign test must come first, since 0 & -1 is also 0 and
  // would pass.
  if (scale <= 0 || (scale & (scale - 1)) != 0) {
    Error_Raise("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    return;
  }
  g_TextureGlobalScale = scale;
}

// The UVs of a texture value: a page entry handed out by its id gives its
// rectangle on its page; a page index (or -1), or any other number, names
// the whole texture.
void F_GetUVs(RValue& result, CInstance*, CInstance*, int, Args args) {
  const TexturePageEntry* e = TexturePageEntry_FromId(Arg_GetPtrOrInt(args, 0));
  const CGLTexture* gl = e != nullptr ? Texture_GetGLTexture(e->texture) : nullptr;
  // These defaults describe a whole texture: corners 0,0 and 1,1, no offset, and ratios of 1. They
  // are returned as they are when the value is no page entry or its page has no usable size.
  double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  // gl can be set only when e is, so this test also covers the reads of e below. The size checks
  // keep the divisions from dividing by zero.
  if (gl != nullptr && gl->width > 0 && gl->height > 0) {
    const float iw = 1.0f / static_cast<float>(gl->width), ih = 1.0f / static_cast<float>(gl->height);
    // Pixel positions become fractions of the page. On a page 1024 wide, an entry with srcX 256
    // and tgtW 128 gives a left edge of 0.25 and a right edge of 384 / 1024 = 0.375.
    uvs[0] = static_cast<float>(e->srcX) * iw;
    uvs[1] = static_cast<float>(e->srcY) * ih;
    uvs[2] = static_cast<float>(e->srcX + e->tgtW) * iw;
    uvs[3] = static_cast<float>(e->srcY + e->tgtH) * ih;
    // The two offsets stay in pixels, unlike the four edges before them.
    uvs[4] = e->tgtX;
    uvs[5] = e->tgtY;
    // The share of the frame that the entry covers: srcW 48 in a frameW of 64 gives 0.75. A frame
    // size of 0 gives 1 instead of a division by zero.
    uvs[6] = e->frameW != 0 ? static_cast<double>(e->srcW) / e->frameW : 1.0;
    uvs[7] = e->frameH != 0 ? static_cast<double>(e->srcH) / e->frameH : 1.0;
  }
  RValue_Free(&result);
  RValue_MakeArray(&result);
  RValue element;
  // Scripts read the elements by position: left, top, right, bottom, x offset, y offset, width
  // ratio, height ratio. The order must not change.
  for (int k = 0; k < 8; ++k) {
    RValue_MakeReal(&element, uvs[k]);
    Array_SetElement(&result, &element, k);
  }
}

void F_DebugMessages(RValue& result, CInstance*, CInstance*, int, Args args) {
  TextureGroup_LogEnabled = Int(args, 0);
  SetReal(result, -1);
}

// The number in each row is the argument count; for a handler with an optional last argument it is
// that of the shorter form, so background_add has 3 though it also takes 4.
constexpr Entry kBackgrounds[] = {
    {"background_name", F_GetName, 1},
    {"background_exists", F_Exists, 1},
    {"background_get_name", F_GetName, 1},
    {"background_get_width", F_GetInt<&CBackground::width>, 1},
    {"background_get_height", F_GetInt<&CBackground::height>, 1},
    {"background_get_transparent", F_GetFlag<&CBackground::transparent>, 1},
    {"background_get_smooth", F_GetFlag<&CBackground::smooth>, 1},
    {"background_get_preload", F_GetFlag<&CBackground::preload>, 1},
    {"background_set_alpha_from_background", F_SetAlphaFromBackground, 2},
    {"background_create_color", F_CreateColour, 3},
    {"background_create_colour", F_CreateColour, 3},
    {"background_replace", F_Replace, 4},
    {"background_create_from_screen", F_CreateFromScreen, 6},
    {"background_create_from_surface", F_CreateFromSurface, 7},
    {"background_create_gradient", F_CreateGradient, 5},
    {"background_add", F_Add, 3},
    {"background_add_background", F_Unsupported, 1},
    {"background_replace_background", F_Unsupported, 2},
    {"background_delete", F_Delete, 1},
    {"background_duplicate", F_Duplicate, 1},
    {"background_assign", F_Assign, 2},
    {"background_save", F_Save, 2},
    {"background_prefetch", F_Prefetch<false>, 1},
    {"background_prefetch_multi", F_PrefetchMulti<false>, 1},
    {"background_flush", F_Prefetch<true>, 1},
    {"background_flush_multi", F_PrefetchMulti<true>, 1},
};
// Registered only for the newer data layouts, after the background names.
constexpr Entry kTextures[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_Texture<false>, 1},
    {"texture_flush", F_Texture<true>, 1},
    {"texturegroup_get_textures", F_GroupTextures, 1},
    {"texturegroup_get_sprites", F_GroupSprites, 1},
    {"texturegroup_get_fonts", F_GroupFonts, 1},
    {"texturegroup_get_tilesets", F_GroupTilesets, 1},
    {"texture_debug_messages", F_DebugMessages, 1},
};

// Kept apart from kTextures because these two are added by a separate call and do not depend on
// the data version.
constexpr Entry kTextureQueries[] = {
    {"texture_global_scale", F_GlobalScale, 1},
    {"texture_get_uvs", F_GetUVs, 1},
};

}  // namespace

void RegisterTextureQueries() {
  for (const Entry& e : kTextureQueries) Add(e);
}

// The order of the tables is the order of registration, so a new row in the middle shifts every
// name after it.
void RegisterBackgrounds(bool version2) {
  for (const Entry& e : kBackgrounds) Add(e);
  if (version2)
    for (const Entry& e : kTextures) Add(e);
}

}  // namespace resource
