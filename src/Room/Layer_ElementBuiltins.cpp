// Handlers of the background and sprite element built-ins. Each one sets -1
// (the exists members 0), tests its argument count exactly, finds its element
// by id in the target room and accepts it only when it is of its family's
// kind; a missing element is silent, a setter then does nothing and a getter
// answers its own default.
#include "Room/Layer_BuiltinArgs.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Main.h"

using namespace layer_builtins;

namespace {

// Script calls that create, destroy, query and change background and sprite elements pass through
// a few shared templates here. The templates set the starting result, test the argument count and
// look the element up from argument 0, so a plain setter or getter supplies just a lambda for one
// field and, for getters, the answer for a missing element. Background values live in a separate
// settings record reached through the element, while sprite values sit on the element itself. The
// create handlers find the layer and convert their arguments before they take an element from its
// pool, then pass it to AddMadeElement for the result.
CLayerBackgroundSettings* BackgroundArg(const RValue* args) {
  auto* e = static_cast<CLayerBackgroundElement*>(ElementArg(args, 0, LAYER_ELEMENT_BACKGROUND));
  return e != nullptr ? e->settings : nullptr;
}

// The downcast is unchecked at run time. It relies on the kind handed to ElementArg to keep
// elements of other types out, so the two must name the same type.
CLayerSpriteElement* SpriteArg(const RValue* args) {
  return static_cast<CLayerSpriteElement*>(ElementArg(args, 0, LAYER_ELEMENT_SPRITE));
}

// The lambda runs only after the count test and with a settings record in hand, so it may read
// argument 1 without checks of its own. It has no access to the result, which stays -1 whether or
// not anything was written; a script cannot tell a missing element from a successful set.
template <typename Write>
void SetBackground(RValue& result, int argc, Args args, const char* name, Write write) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, name)) return;
  if (CLayerBackgroundSettings* s = BackgroundArg(args)) write(*s, args);
}

// The result passes through three stages: -1 while the argument count is in doubt, notFound once
// the count is right, and the field's value when the element exists. For
// layer_background_get_xscale, two arguments give -1, an unknown id gives 1, and a background
// scaled by 2 gives 2.
template <typename Read>
void GetBackground(RValue& result, int argc, Args args, const char* name, double notFound, Read read) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, name)) return;
  SetReal(result, notFound);
  if (CLayerBackgroundSettings* s = BackgroundArg(args)) SetReal(result, read(*s));
}

// Works as SetBackground does, except that the lambda writes to the element directly, as a sprite
// has no settings record that could be absent.
template <typename Write>
void SetSprite(RValue& result, int argc, Args args, const char* name, Write write) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, name)) return;
  if (CLayerSpriteElement* e = SpriteArg(args)) write(*e, args);
}

// The lambda's return type decides how the bits become a number: a signed field and an unsigned
// one with the same bits reach the script as different values. Keep this in mind when changing
// what a getter lambda returns.
template <typename Read>
void GetSprite(RValue& result, int argc, Args args, const char* name, double notFound, Read read) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, name)) return;
  SetReal(result, notFound);
  if (CLayerSpriteElement* e = SpriteArg(args)) SetReal(result, read(*e));
}

// The id of the first element of the layer named `name` when it is of `kind`.
double NamedElementId(CLayer* layer, const char* name, int32_t kind) {
  if (name == nullptr) return -1;
  // The search stops at the first element with this name, whatever its kind. If a sprite comes
  // first and a background of the same name follows it, asking for the background still gives -1.
  CLayerElementBase* e = Layer_FindElementByNameInLayer(layer, name);
  return e != nullptr && e->kind == kind ? e->id : -1;
}

// Unlike the other helpers this one starts from 0, so a wrong count or an unknown layer reads as
// "does not exist". Argument 0 names the layer and argument 1 the element id.
void ElementExists(RValue& result, int argc, Args args, const char* name, int32_t kind) {
  SetReal(result, 0);
  if (!CountIs(argc, 2, name)) return;
  CLayer* layer = Layer_FindByArgument(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  // Walks the given layer's own list, not the room's id map, so an element that exists on another
  // layer of the room answers 0.
  CLayerElementBase* e = Layer_FindElementInLayer(layer, Arg_GetInt32(args, 1));
  if (e != nullptr && e->kind == kind) SetReal(result, 1);
}

void ElementDestroy(RValue& result, int argc, Args args, const char* name) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, name)) return;
  CRoom* room = Layer_GetTargetRoom();
  // The first flag lets a dynamic layer that this leaves empty be destroyed with its last element;
  // the second keeps an instance from being destroyed along with an element that holds it. An
  // unknown id or a null room changes nothing.
  Layer_DeleteElement(room, Arg_GetInt32(args, 0), true, false);
}

}  // namespace

// ---- Backgrounds -------------------------------------------------------------------------------

void F_LayerBackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_background_get_id")) return;
  // The layer's own name doubles as the element name, so a background is found only when it is
  // named like the layer it lies on.
  if (CLayer* layer = Layer_FindByArgument(Layer_GetTargetRoom(), args, 0))
    SetReal(result, NamedElementId(layer, layer->name, LAYER_ELEMENT_BACKGROUND));
}

void F_LayerBackgroundExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  ElementExists(result, argc, args, "layer_background_exists", LAYER_ELEMENT_BACKGROUND);
}

// The arguments are the layer and the sprite index. The result is -1 until AddMadeElement has
// answered, so a wrong count and an unknown layer both end in -1; only the latter prints the
// message below.
void F_LayerBackgroundCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "layer_background_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_background_create() - could not find specified layer in current room");
    return;
  }
  // Read before the element is taken from the free list (see layer_tile_create).
  const int32_t sprite = Arg_GetInt32(args, 1);
  CLayerBackgroundElement* e = Layer_NewBackgroundElement();
  // The element owns this record from the moment it is assigned. Layer_FreeElement releases it
  // with delete, so it has to come from new and must not be shared between two elements.
  auto* s = new CLayerBackgroundSettings();
  s->spriteIndex = sprite;
  // All 32 bits set. Read back through layer_background_get_blend, which treats the bits as
  // signed, this starting value is -1.
  s->blend = 0xFFFFFFFF;
  e->settings = s;
  SetReal(result, AddMadeElement(room, layer, e));
}

void F_LayerBackgroundDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  ElementDestroy(result, argc, args, "layer_background_destroy");
}

void F_LayerBackgroundVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_visible",
                [](CLayerBackgroundSettings& s, Args a) { s.visible = Arg_GetBool(a, 1); });
}

void F_LayerBackgroundHTiled(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_htiled",
                [](CLayerBackgroundSettings& s, Args a) { s.htiled = Arg_GetBool(a, 1); });
}

void F_LayerBackgroundVTiled(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_vtiled",
                [](CLayerBackgroundSettings& s, Args a) { s.vtiled = Arg_GetBool(a, 1); });
}

void F_LayerBackgroundXScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_xscale",
                [](CLayerBackgroundSettings& s, Args a) { s.xscale = Arg_GetFloat(a, 1); });
}

void F_LayerBackgroundYScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_yscale",
                [](CLayerBackgroundSettings& s, Args a) { s.yscale = Arg_GetFloat(a, 1); });
}

void F_LayerBackgroundStretch(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_stretch",
                [](CLayerBackgroundSettings& s, Args a) { s.stretch = Arg_GetBool(a, 1); });
}

// The number is converted as a signed 32-bit integer and its bits are then kept unchanged as
// unsigned, so a script passing -1 stores 0xFFFFFFFF.
void F_LayerBackgroundBlend(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_blend",
                [](CLayerBackgroundSettings& s, Args a) { s.blend = uint32_t(Arg_GetInt32(a, 1)); });
}

void F_LayerBackgroundAlpha(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_alpha",
                [](CLayerBackgroundSettings& s, Args a) { s.alpha = Arg_GetFloat(a, 1); });
}

// The image index goes through the float conversion, so a fractional position between two images
// can be set, whereas the sprite index is read as a whole number.
void F_LayerBackgroundIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_index",
                [](CLayerBackgroundSettings& s, Args a) { s.imageIndex = Arg_GetFloat(a, 1); });
}

void F_LayerBackgroundSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetBackground(result, argc, args, "layer_background_speed",
                [](CLayerBackgroundSettings& s, Args a) { s.imageSpeed = Arg_GetFloat(a, 1); });
}

// Also serves layer_background_change, and names itself in its message.
void F_LayerBackgroundSprite(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Only the sprite index is replaced. The image index, speed, scale and blend set for the
  // previous sprite carry over to the new one.
  SetBackground(result, argc, args, "layer_background_sprite",
                [](CLayerBackgroundSettings& s, Args a) { s.spriteIndex = Arg_GetInt32(a, 1); });
}

// A missing background answers 1 here, although the tiling and stretch getters answer 0 for one.
void F_LayerBackgroundGetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_visible", 1,
                [](const CLayerBackgroundSettings& s) { return s.visible ? 1 : 0; });
}

// With -1 as the default, a wrong argument count and a missing background give the same answer.
void F_LayerBackgroundGetSprite(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_sprite", -1,
                [](const CLayerBackgroundSettings& s) { return s.spriteIndex; });
}

void F_LayerBackgroundGetHTiled(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_htiled", 0,
                [](const CLayerBackgroundSettings& s) { return s.htiled ? 1 : 0; });
}

void F_LayerBackgroundGetVTiled(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_vtiled", 0,
                [](const CLayerBackgroundSettings& s) { return s.vtiled ? 1 : 0; });
}

// The default 1 is the neutral scale, so a script that multiplies by the answer gets an unchanged
// size when the background is missing.
void F_LayerBackgroundGetXScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_xscale", 1,
                [](const CLayerBackgroundSettings& s) { return s.xscale; });
}

void F_LayerBackgroundGetYScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_yscale", 1,
                [](const CLayerBackgroundSettings& s) { return s.yscale; });
}

void F_LayerBackgroundGetStretch(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_stretch", 0,
                [](const CLayerBackgroundSettings& s) { return s.stretch ? 1 : 0; });
}

// The colour bits as a signed number.
void F_LayerBackgroundGetBlend(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // The signed cast matters once the top bit is set: 0xFFFFFFFF comes out as -1, while 0x00FFFFFF
  // comes out as 16777215. A missing background gives 0.
  GetBackground(result, argc, args, "layer_background_get_blend", 0,
                [](const CLayerBackgroundSettings& s) { return int32_t(s.blend); });
}

// A missing background answers 0, which as an alpha is fully transparent, and not 1 as for the
// scales.
void F_LayerBackgroundGetAlpha(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_alpha", 0,
                [](const CLayerBackgroundSettings& s) { return s.alpha; });
}

// 0 can be a real image index, so a missing background answers -1 instead.
void F_LayerBackgroundGetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_index", -1,
                [](const CLayerBackgroundSettings& s) { return s.imageIndex; });
}

void F_LayerBackgroundGetSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetBackground(result, argc, args, "layer_background_get_speed", 0,
                [](const CLayerBackgroundSettings& s) { return s.imageSpeed; });
}

// ---- Sprites -----------------------------------------------------------------------------------

void F_LayerSpriteGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "layer_sprite_get_id")) return;
  // The name first: its toString may destroy the layer.
  const int32_t id = RValue_Kind(&args[0]) == VALUE_STRING ? -1 : Arg_GetInt32(args, 0);
  const char* name = Arg_GetString(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  // A string layer argument is looked up only now, after the name conversion. A number was already
  // turned into id above, so it is not converted a second time, and this branch has to test for a
  // null room itself.
  CLayer* layer = RValue_Kind(&args[0]) == VALUE_STRING ? Layer_FindByArgument(room, args, 0)
                                                        : (room != nullptr ? Layer_FindById(room, id) : nullptr);
  // The layer is used straight away with no script conversion in between, so the pointer just
  // found still holds. An unknown layer leaves the -1 from the start.
  if (layer != nullptr) SetReal(result, NamedElementId(layer, name, LAYER_ELEMENT_SPRITE));
}

void F_LayerSpriteExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  ElementExists(result, argc, args, "layer_sprite_exists", LAYER_ELEMENT_SPRITE);
}

// The arguments are the layer, x, y and the sprite index, in that order. As with backgrounds, a
// layer that cannot be found ends the call with a message and -1, before an element is taken from
// the pool.
void F_LayerSpriteCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 4, "layer_sprite_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_sprite_create() - could not find specified layer in current room\n");
    return;
  }
  // Read before the element is taken from the free list (see layer_tile_create).
  const int32_t sprite = Arg_GetInt32(args, 3);
  // The position is held in single precision: a script's 0.1 is kept as the nearest float, about
  // 0.1000000015, so reading it back need not compare equal.
  const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
  CLayerSpriteElement* e = Layer_NewSpriteElement();
  // Only the sprite and the position are set. The other fields keep the values the pool block got
  // from its Reset, which is why a block must be reset before it is given back.
  e->spriteIndex = sprite;
  e->x = x;
  e->y = y;
  // Comes last, so the element already has its sprite and position when it joins the layer.
  SetReal(result, AddMadeElement(room, layer, e));
}

void F_LayerSpriteDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  ElementDestroy(result, argc, args, "layer_sprite_destroy");
}

// As with layer_background_sprite, the image index and speed of the old sprite are left as they
// were.
void F_LayerSpriteChange(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_change",
            [](CLayerSpriteElement& e, Args a) { e.spriteIndex = Arg_GetInt32(a, 1); });
}

void F_LayerSpriteIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_index",
            [](CLayerSpriteElement& e, Args a) { e.imageIndex = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_speed",
            [](CLayerSpriteElement& e, Args a) { e.imageSpeed = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteXScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_xscale",
            [](CLayerSpriteElement& e, Args a) { e.xscale = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteYScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_yscale",
            [](CLayerSpriteElement& e, Args a) { e.yscale = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteAngle(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_angle",
            [](CLayerSpriteElement& e, Args a) { e.angle = Arg_GetFloat(a, 1); });
}

// Keeps the bits of a signed 32-bit number as layer_background_blend does, so -1 and 0xFFFFFFFF
// name the same stored value.
void F_LayerSpriteBlend(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_blend",
            [](CLayerSpriteElement& e, Args a) { e.blend = uint32_t(Arg_GetInt32(a, 1)); });
}

void F_LayerSpriteAlpha(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_alpha",
            [](CLayerSpriteElement& e, Args a) { e.alpha = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_x", [](CLayerSpriteElement& e, Args a) { e.x = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetSprite(result, argc, args, "layer_sprite_y", [](CLayerSpriteElement& e, Args a) { e.y = Arg_GetFloat(a, 1); });
}

void F_LayerSpriteGetSprite(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_sprite", -1,
            [](const CLayerSpriteElement& e) { return e.spriteIndex; });
}

// Here too -1 marks a missing sprite, because 0 could be its current image index.
void F_LayerSpriteGetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_index", -1,
            [](const CLayerSpriteElement& e) { return e.imageIndex; });
}

void F_LayerSpriteGetSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_speed", 0,
            [](const CLayerSpriteElement& e) { return e.imageSpeed; });
}

void F_LayerSpriteGetXScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_xscale", 1, [](const CLayerSpriteElement& e) { return e.xscale; });
}

void F_LayerSpriteGetYScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_yscale", 1, [](const CLayerSpriteElement& e) { return e.yscale; });
}

void F_LayerSpriteGetAngle(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_angle", 0, [](const CLayerSpriteElement& e) { return e.angle; });
}

// The colour bits as an unsigned number.
void F_LayerSpriteGetBlend(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // With no signed cast, all bits set gives 4294967295 here, where the background getter gives -1.
  // Scripts that compare the two blends must allow for this.
  GetSprite(result, argc, args, "layer_sprite_get_blend", 0, [](const CLayerSpriteElement& e) { return e.blend; });
}

void F_LayerSpriteGetAlpha(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_alpha", 0, [](const CLayerSpriteElement& e) { return e.alpha; });
}

// 0 is also an ordinary coordinate, so this answer alone does not show whether the sprite exists;
// layer_sprite_exists does.
void F_LayerSpriteGetX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_x", 0, [](const CLayerSpriteElement& e) { return e.x; });
}

void F_LayerSpriteGetY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetSprite(result, argc, args, "layer_sprite_get_y", 0, [](const CLayerSpriteElement& e) { return e.y; });
}
