// The drawing and sprite utility scripts: draw_set_text, sprite_replace_color,
// extract_texture_font, and fill_list.
#include "Function/Function_Graphic.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::Argument;
using game::CallBuiltin;
using game::GlobalSlot;

namespace {
// The frames of the font sprite in order: space to ^, then ` and _, { to ~,
// a to z, and ï ° ©.
constexpr char kGlyphMap[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^`_{|}~abcdefghijklmnopqrstuvwxyz"
    "\xC3\xAF\xC2\xB0\xC2\xA9";
// 95 one-byte characters and 3 two-byte ones make 101 bytes; the 1 taken off is the closing zero.
// A character added or dropped would shift every later glyph to the wrong frame.
static_assert(sizeof kGlyphMap - 1 == 101, "98 glyphs in 101 bytes");

// The runner's blend factors count from 1, so kFactorZero is not the same as kZero, which selects
// the normal blend mode in restore below.
constexpr RValue kFactorZero = game::Number(1), kFactorOne = game::Number(2), kSrcAlpha = game::Number(5),
                 kInvSrcAlpha = game::Number(6);
}  // namespace

// draw_set_text(colour, font, halign, valign)
FENNET_SCRIPT(tsl_Script_draw_set_text) {
  Frame frame("tsl_Script_draw_set_text", 1);
  game::ScriptBegin(result);
  Temp r;
  // These four settings stay in force for all later drawing until something changes them, so
  // callers set them just before their text.
  CallBuiltin(self, other, &r, bf::draw_set_colour, Argument(argc, args, 0));
  frame.Line(2);
  Builtin_DrawSetFont(Int(Argument(argc, args, 1)));
  frame.Line(3);
  Builtin_DrawSetHalign(Int(Argument(argc, args, 2)));
  frame.Line(4);
  Builtin_DrawSetValign(Int(Argument(argc, args, 3)));
}

// sprite_replace_color(sprite, old colour, new colour, clear alpha): every
// frame of the sprite with the old colour replaced by the new one, keeping
// the frames' own transparency. -1 when a work sprite cannot be made; the
// drawing target, blend mode, work surface and work sprites are put back and
// freed on that path too.
FENNET_SCRIPT(tsl_Script_sprite_replace_color) {
  Frame frame("tsl_Script_sprite_replace_color", 1);
  game::ScriptBegin(result);
  Temp sprite, oldColour, newColour, clearAlpha;
  sprite.Assign(Argument(argc, args, 0));
  oldColour.Assign(Argument(argc, args, 1));
  newColour.Assign(Argument(argc, args, 2));
  clearAlpha.Assign(Argument(argc, args, 3));
  Temp w, h, n, ox, oy, hPlus;
  CallBuiltin(self, other, &w, bf::sprite_get_width, sprite);
  CallBuiltin(self, other, &h, bf::sprite_get_height, sprite);
  CallBuiltin(self, other, &n, bf::sprite_get_number, sprite);
  CallBuiltin(self, other, &ox, bf::sprite_get_xoffset, sprite);
  CallBuiltin(self, other, &oy, bf::sprite_get_yoffset, sprite);
  frame.Line(2);
  Temp surface, r;
  // One row more than the sprite. The background removal below takes its colour from the
  // bottom-left pixel, and this spare row, which no frame covers, keeps the old colour there. A
  // sprite 16 high fills rows 0 to 15 and leaves row 16 untouched.
  game::Add(&hPlus, *h, kOne);
  CallBuiltin(self, other, &surface, bf::surface_create, w, hPlus);
  // From here all drawing goes to the surface, so each way out has to pass through restore.
  Builtin_SurfaceSetTarget(Int(*surface));
  game::CheckRaised();
  const int32_t spriteIndex = Int(*sprite);
  // Drawing at the sprite's own origin puts the top-left corner of each frame at 0, 0 of the
  // surface.
  const float x = static_cast<float>(Real(*ox)), y = static_cast<float>(Real(*oy));

  // -1 marks a sprite that does not exist yet; fail deletes only ids of 0 and above.
  Temp colourSprite(-1.0), alphaSprite(-1.0), cutOut(-1.0);
  auto restore = [&]() {
    CallBuiltin(self, other, &r, bf::gpu_set_blendmode, kZero);
    CallBuiltin(self, other, &r, bf::surface_reset_target);
  };
  // The target is reset before the surface is freed, so drawing never points at a freed surface.
  auto fail = [&]() {
    restore();
    for (Temp* made : {&cutOut, &colourSprite, &alphaSprite})
      if (Real(**made) >= 0) CallBuiltin(self, other, &r, bf::sprite_delete, *made);
    CallBuiltin(self, other, &r, bf::surface_free, surface);
    game::Return(result, kMinusOne);
  };

  for (int32_t frameIndex = 0; game::Less(game::Number(frameIndex), *n); ++frameIndex) {
    frame.Line(4);
    CallBuiltin(self, other, &r, bf::draw_clear_alpha, oldColour, clearAlpha);
    // Source times one plus target times zero: the frame's pixels replace the cleared ones
    // unblended, so the old colour stays exact for the removal.
    CallBuiltin(self, other, &r, bf::gpu_set_blendmode_ext, kFactorOne, kFactorZero);
    Builtin_DrawSprite(self, spriteIndex, frameIndex, x, y);
    game::CheckRaised();
    frame.Line(5);
    // The first flag turns on background removal, so every pixel of the old colour becomes a hole
    // in cutOut.
    CallBuiltin(self, other, &cutOut, bf::sprite_create_from_surface, surface, kZero, kZero, w, hPlus, kTrue, kFalse,
                ox, oy);
    frame.Line(6);
    CallBuiltin(self, other, &r, bf::draw_clear_alpha, newColour, clearAlpha);
    // Ordinary alpha blending over a surface cleared to the new colour, which shows through the
    // holes.
    CallBuiltin(self, other, &r, bf::gpu_set_blendmode_ext, kSrcAlpha, kInvSrcAlpha);
    Builtin_DrawSprite(self, Int(*cutOut), 0, x, y);
    game::CheckRaised();
    frame.Line(7);
    // The first frame creates the sprite and later ones are appended, in the same order as the
    // source. Height h leaves the spare row out.
    if (frameIndex == 0) {
      CallBuiltin(self, other, &colourSprite, bf::sprite_create_from_surface, surface, kZero, kZero, w, h, kFalse,
                  kFalse, ox, oy);
      if (Real(*colourSprite) < 0) return fail();
    } else {
      CallBuiltin(self, other, &r, bf::sprite_add_from_surface, colourSprite, surface, kZero, kZero, w, h, kFalse,
                  kFalse);
    }
    frame.Line(8);
    CallBuiltin(self, other, &r, bf::draw_clear_alpha, kWhite, clearAlpha);
    // Source times zero plus target times source alpha: the white surface becomes a grey picture
    // of the frame's transparency. Alpha 0.5 gives mid grey, alpha 0 black.
    CallBuiltin(self, other, &r, bf::gpu_set_blendmode_ext, kFactorZero, kSrcAlpha);
    Builtin_DrawSprite(self, spriteIndex, frameIndex, x, y);
    game::CheckRaised();
    frame.Line(9);
    if (frameIndex == 0) {
      CallBuiltin(self, other, &alphaSprite, bf::sprite_create_from_surface, surface, kZero, kZero, w, h, kFalse,
                  kFalse, ox, oy);
      // By now both cutOut and colourSprite exist, and fail deletes them.
      if (Real(*alphaSprite) < 0) return fail();
    } else {
      CallBuiltin(self, other, &r, bf::sprite_add_from_surface, alphaSprite, surface, kZero, kZero, w, h, kFalse,
                  kFalse);
    }
    frame.Line(10);
    CallBuiltin(self, other, &r, bf::sprite_delete, cutOut);
    // The id is gone after the delete, so the marker goes back to meaning no sprite.
    cutOut.SetNumber(-1);
  }
  frame.Line(11);
  restore();
  frame.Line(12);
  // The sprite's index takes a copy of the new frames, so users of that index see the change and
  // the work sprites can be deleted afterwards. The transparency has to follow, since this call
  // replaces the frames it applies to.
  CallBuiltin(self, other, &r, bf::sprite_assign, sprite, colourSprite);
  frame.Line(13);
  CallBuiltin(self, other, &r, bf::sprite_set_alpha_from_sprite, sprite, alphaSprite);
  frame.Line(14);
  CallBuiltin(self, other, &r, bf::sprite_delete, colourSprite);
  CallBuiltin(self, other, &r, bf::sprite_delete, alphaSprite);
  CallBuiltin(self, other, &r, bf::surface_free, surface);
}

// The game's only font, from the font sprite with its green background made
// transparent.
FENNET_SCRIPT(tsl_Script_extract_texture_font) {
  Frame frame("tsl_Script_extract_texture_font", 1);
  game::ScriptBegin(result);
  Temp r, green(static_cast<double>(Builtin_MakeColourRGB(101, 255, 0)));
  // This changes the font sprite in place, so it must run before the font is built from it.
  game::CallScript<tsl_Script_sprite_replace_color>(self, other, &r, game::Number(kSprFont), green, kZero, kZero);
  frame.Line(2);
  game::SetBuiltin(self, bv::font_texture_page_size, game::Number(512));
  frame.Line(3);
  Temp map(kGlyphMap);
  // Frames pair with the map by character, not by byte: space is frame 0 and A is frame 33. The
  // two zeros ask for fixed-width glyphs with no extra spacing.
  CallBuiltin(self, other, &r, bf::font_add_sprite_ext, game::Number(kSprFont), map, kZero, kZero);
  // Text drawing passes this global as its font, so this script must run before any text is drawn.
  game::Store(GlobalSlot(kFMain), *r);
}

// fill_list(list, count, value): entries 0 up to below count take value.
FENNET_SCRIPT(tsl_Script_fill_list) {
  Frame frame("tsl_Script_fill_list", 1);
  game::ScriptBegin(result);
  Temp list, count, value, r;
  list.Assign(Argument(argc, args, 0));
  count.Assign(Argument(argc, args, 1));
  value.Assign(Argument(argc, args, 2));
  frame.Line(2);
  // A count of 30 sets entries 0 to 29; a count of 0 or less sets nothing.
  for (Temp i(0.0); game::Less(*i, *count); game::Increment(i.get())) {
    frame.Line(3);
    // Going upwards from 0 lets an empty list grow one entry at a time without gaps. Entries from
    // count onwards keep their values.
    CallBuiltin(self, other, &r, bf::ds_list_set, list, i, value);
  }
}

}  // namespace fennet
