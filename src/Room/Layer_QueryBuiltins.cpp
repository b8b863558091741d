// Handlers of the layer queries and single tile elements: the layer target
// room, listing layers and elements, a layer's name and depth, an element's
// layer and kind, moving an element, the forced draw depth, the layer_tile
// members over tile elements and the instance of an instance element.
#include <cmath>
#include <vector>

#include "Javascript/Instance.h"
#include "Room/Layer_BuiltinArgs.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Main.h"

using namespace layer_builtins;

namespace {

// The room of the element members that say so when there is none.
CRoom* RoomOrReport(const char* name) {
  // The null is handed back after the message as well, so a caller must still test the result and
  // leave. F_LayerGetAll, F_LayerGetName and F_LayerDepth ask Layer_GetTargetRoom themselves and
  // leave without a message.
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) ReleaseConsole.Output("%s() - room is invalid\n", name);
  return room;
}

// A colour read as a real and truncated, its low 32 bits kept. Read in double
// precision: a single-precision read keeps 24 bits, and 0xFF0000FF came back
// as 0xFF000100.
uint32_t LowBits(double value) {
  // fmod of an infinity gives NaN, and converting NaN to an unsigned integer is undefined, so
  // infinities and NaN are turned into 0 before the arithmetic.
  if (!std::isfinite(value)) return 0;
  // Truncating first drops the fraction towards zero; fmod then keeps the sign of its input, so d
  // lies strictly between -4294967296 and 4294967296. For example, 4294967297.5 becomes 4294967297
  // and then 1.
  double d = std::fmod(std::trunc(value), 4294967296.0);
  // A negative remainder is moved up by 2^32, which gives the two's complement bits: -1 becomes
  // 4294967295, or 0xFFFFFFFF. The cast below needs this, because a negative double does not
  // convert to uint32_t in a defined way.
  if (d < 0) d += 4294967296.0;
  return uint32_t(d);
}

// The tile element of argument 0 after an exact count test, whose message
// puts the name in double quotes.
CLayerTileElement* TileArg(int argc, Args args, int count, const char* name) {
  // The count is tested before argument 0 is read, so a call with no arguments never reaches
  // ElementArg. Callers get null both for a wrong count and for a missing tile; only the first
  // shows this message.
  if (argc != count) {
    char message[128];
    snprintf(message, sizeof message, "\"%s\"() - wrong number of arguments", name);
    Error_Show(message, false);
    return nullptr;
  }
  // static_cast checks nothing itself, so the kind passed to ElementArg must match the type cast
  // to. A null passes through the cast as null.
  return static_cast<CLayerTileElement*>(ElementArg(args, 0, LAYER_ELEMENT_TILE));
}

// The region members name themselves without quotes, as the other layer
// built-ins do.
CLayerTileElement* RegionTileArg(int argc, Args args, int count, const char* name) {
  if (!CountIs(argc, count, name)) return nullptr;
  return static_cast<CLayerTileElement*>(ElementArg(args, 0, LAYER_ELEMENT_TILE));
}

// The getters' shape: -1 before the count test, `notFound` after it.
template <typename Read>
void TileGet(RValue& result, int argc, Args args, const char* name, double notFound, Read read) {
  // Three outcomes are possible: a wrong count leaves -1, a right count without a tile gives
  // `notFound`, and a found tile gives what `read` returns. For layer_tile_get_xscale these are
  // -1, 1 and the tile's own scale.
  SetReal(result, -1);
  if (argc != 1) {
    // Called only for its message: argc differs from 1 here, so TileArg reports and returns null
    // without looking for an element.
    TileArg(argc, args, 1, name);
    return;
  }
  SetReal(result, notFound);
  if (CLayerTileElement* t = TileArg(argc, args, 1, name)) SetReal(result, read(*t));
}

}  // namespace

// ---- The target room -----------------------------------------------------------------------

// There is no count test; called with nothing, the target stays as it was
// rather than being read from an argument that is not there.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The index is passed on without a range check here. The result is left unwritten.
  if (argc >= 1) Layer_SetTargetRoomIndex(Arg_GetInt32(args, 0));
}

// Gives the stored index and not a room, so a script can see -1, the value targetRoom starts with.
void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, Layer_GetTargetRoomIndex());
}

// -1 is the starting value of targetRoom in LayerSystemState, so this goes back to the state
// before a target was chosen.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, Args) { Layer_SetTargetRoomIndex(-1); }

// ---- Lists, names and depths ---------------------------------------------------------------

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, Args) {
  SetReal(result, -1);
  if (!CountIs(argc, 0, "layer_get_all", "layer_get_all() - doesn't take any arguments")) return;
  // With no room the -1 set above stays. A room without listed layers goes on to SetRealArray with
  // a count of 0, so the two cases take different paths.
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  std::vector<double> ids;
  // The ids come out in the order of the room's linked list. Layers marked dynamic are passed
  // over, although they are linked in the same list.
  for (CLayer* l = room->layers.head; l != nullptr; l = l->next)
    if (!l->dynamic) ids.push_back(l->id);
  SetRealArray(result, ids.data(), int32_t(ids.size()));
}

void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_get_all_elements", "layer_get_all_elements() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_get_all_elements() - can't find specified layer\n");
    return;
  }
  std::vector<double> ids;
  // Unlike F_LayerGetAll this has no filter: elements of differing kinds are listed together, in
  // list order. A script can sort them out with layer_get_element_type.
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) ids.push_back(e->id);
  SetRealArray(result, ids.data(), int32_t(ids.size()));
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_get_name", "layer_get_name() - takes a layer name or ID")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_get_name() - can't find specified layer\n");
    return;
  }
  // A layer with no name yields an empty string, so -1 is left for a wrong count, a missing room
  // or a layer that was not found.
  RValue_SetString(&result, layer->name != nullptr ? layer->name : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "layer_depth", "layer_depth() - wrong number of parameters")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_depth() - can't find specified layer\n");
    return;
  }
  int32_t depth = Arg_GetInt32(args, 1);
  // An unchanged depth ends the call before the loop, so instances on the layer keep their own
  // i_depth even where it differs from the layer's.
  if (depth == layer->depth) return;
  // The layer pointer is used again in the loop below, so it and its element list must still be
  // valid after this call.
  Layer_SetDepth(room, layer, depth, false);
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) {
    // Only instance elements carry a depth of their own to bring into line; the other kinds are
    // skipped.
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    // An instance element can have a null instance pointer, and is then passed over.
    if (CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance) {
      // The new depth is written before the instance is queued on the pending list, so whatever
      // handles that list finds i_depth already updated. The result stays -1 even when the depth
      // was changed.
      i->i_depth = float(depth);
      InstancePendingList_AddOnce(&PendingDepthChangeList, i);
    }
  }
}

// ---- Elements ----------------------------------------------------------------------------------

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_get_element_layer", "layer_get_element_layer() - takes a single parameter")) return;
  if (RoomOrReport("layer_get_element_layer") == nullptr) return;
  // The kind passed is 0 and not one of the LAYER_ELEMENT constants, because the question applies
  // to elements of more than one kind.
  CLayerElementBase* e = ElementArg(args, 0, 0);
  // The null test has to come before e->layer is read. An element that exists but sits on no layer
  // gets its own message, and both failures leave -1.
  if (e == nullptr)
    Console("layer_get_element_layer() - can't find specified element\n");
  else if (e->layer == nullptr)
    Console("layer_get_element_layer() - element is not on a valid layer\n");
  else
    SetReal(result, e->layer->id);
}

void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_get_element_type", "layer_get_element_type() - takes a single parameter")) return;
  // The room serves only as a condition here: it is not passed to ElementArg, but without one the
  // call ends at -1.
  if (RoomOrReport("layer_get_element_type") == nullptr) return;
  if (CLayerElementBase* e = ElementArg(args, 0, 0))
    SetReal(result, e->kind);
  else
    Console("layer_get_element_type() - can't find specified element\n");
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "layer_element_move", "layer_element_move() - takes two parameters")) return;
  CRoom* room = RoomOrReport("layer_element_move");
  if (room == nullptr) return;
  CLayerElementBase* e = ElementArg(args, 0, 0);
  if (e == nullptr) {
    Console("layer_element_move() - can't find specified element\n");
    return;
  }
  // The target is looked up by id alone, where F_LayerDepth uses Layer_FindByArgument, which also
  // serves layer names. It is sought in the same room that is passed to the move.
  CLayer* target = Layer_FindById(room, Arg_GetInt32(args, 1));
  if (target == nullptr) {
    Console("layer_element_move() - can't find target layer\n");
    return;
  }
  // Reached only with a room, an element and a target that are all non-null. The result remains -1
  // after a move too, so it does not tell a script whether one took place.
  Layer_MoveElement(room, e, target);
}

// ---- The forced draw depth ---------------------------------------------------------------------

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, Args args) {
  if (!CountIs(argc, 2, "layer_force_draw_depth", "layer_force_draw_depth() - takes two parameters")) return;
  // Both arguments are read and passed on even when the force is being switched off, so a depth
  // must be given in that case as well.
  bool force = Arg_GetBool(args, 0);
  float depth = float(Arg_GetInt32(args, 1));
  // The depth is held to the range -16000 to 16000: 20000 becomes 16000, -20000 becomes -16000,
  // and 250 stays as it is. It was read as an integer, so the stored value is whole.
  Layer_SetForcedDrawDepth(force, depth < -16000.0f ? -16000.0f : depth > 16000.0f ? 16000.0f : depth);
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, Layer_IsDrawDepthForced() ? 1 : 0);
}

// The depth is returned without asking whether the force is on; a script that needs to know must
// call the member above.
void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, Layer_ForcedDrawDepth());
}

// ---- Tile elements -----------------------------------------------------------------------------

void F_LayerTileExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (argc != 1 && argc != 2) {
    Error_Show("layer_tile_exists() - takes one or two parameters", false);
    return;
  }
  if (argc == 1) {
    if (ElementArg(args, 0, 0) != nullptr) SetReal(result, 1);
    return;
  }
  CLayer* layer = Layer_FindByArgument(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  // The two-argument form looks on the named layer only, so a tile that sits on another layer
  // gives 0, as does an element of another kind on this layer.
  CLayerElementBase* e = Layer_FindElementInLayer(layer, Arg_GetInt32(args, 1));
  if (e != nullptr && e->kind == LAYER_ELEMENT_TILE) SetReal(result, 1);
}

void F_LayerTileCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 8, "layer_tile_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_tile_create() - could not find specified layer in current room\n");
    return;
  }
  // Read before the record is taken from the free list, which nothing would
  // give back if a read left the built-in.
  const int32_t sprite = Arg_GetInt32(args, 3);
  const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
  const int32_t left = Arg_GetInt32(args, 4), top = Arg_GetInt32(args, 5);
  const int32_t width = Arg_GetInt32(args, 6), height = Arg_GetInt32(args, 7);
  // Scale, blend and alpha are not among the eight arguments and are not set below; they keep what
  // Layer_NewTileElement gives the record.
  CLayerTileElement* t = Layer_NewTileElement();
  t->spriteIndex = sprite;
  t->x = x;
  t->y = y;
  t->left = left;
  t->top = top;
  t->width = width;
  t->height = height;
  t->visible = true;
  SetReal(result, AddMadeElement(room, layer, t));
}

void F_LayerTileDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_tile_destroy")) return;
  CRoom* room = Layer_GetTargetRoom();
  // The id goes straight to the delete call with no lookup here, and the result is -1 whether or
  // not an element was removed.
  Layer_DeleteElement(room, Arg_GetInt32(args, 0), true, false);
}

void F_LayerTileChange(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  // Argument 1 is read only once the count is right and a tile was found. As in the setters that
  // follow, the result is -1 on success too.
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_change")) t->spriteIndex = Arg_GetInt32(args, 1);
}

void F_LayerTileXScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_xscale")) t->xscale = Arg_GetFloat(args, 1);
}

void F_LayerTileYScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_yscale")) t->yscale = Arg_GetFloat(args, 1);
}

void F_LayerTileBlend(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  // The blend is read ahead of the tile lookup, so the count has to be tested here first: argument
  // 1 may not exist. The 0 used for a wrong count is never stored, because TileArg then returns
  // null.
  const uint32_t blend = argc == 2 ? LowBits(Arg_GetReal(args, 1)) : 0;
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_blend")) t->blend = blend;
}

void F_LayerTileAlpha(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_alpha")) t->alpha = Arg_GetFloat(args, 1);
}

void F_LayerTileX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_x")) t->x = Arg_GetFloat(args, 1);
}

void F_LayerTileY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_y")) t->y = Arg_GetFloat(args, 1);
}

void F_LayerTileRegion(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = RegionTileArg(argc, args, 5, "layer_tile_region")) {
    // The rectangle is taken as left, top, width and height, the order layer_tile_get_region
    // returns, and is stored without being compared with the sprite's size.
    t->left = Arg_GetInt32(args, 1);
    t->top = Arg_GetInt32(args, 2);
    t->width = Arg_GetInt32(args, 3);
    t->height = Arg_GetInt32(args, 4);
  }
}

void F_LayerTileVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  // A value that is not a number counts as other than 0.
  if (CLayerTileElement* t = TileArg(argc, args, 2, "layer_tile_visible")) t->visible = Arg_GetFloat(args, 1) != 0;
}

void F_LayerTileGetSprite(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Here the value for a missing tile equals the one for a wrong count, so -1 covers both.
  TileGet(result, argc, args, "layer_tile_get_sprite", -1, [](const CLayerTileElement& t) { return t.spriteIndex; });
}

void F_LayerTileGetXScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A missing tile reads as scale 1, which a script cannot tell from an unscaled tile.
  TileGet(result, argc, args, "layer_tile_get_xscale", 1, [](const CLayerTileElement& t) { return t.xscale; });
}

void F_LayerTileGetYScale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileGet(result, argc, args, "layer_tile_get_yscale", 1, [](const CLayerTileElement& t) { return t.yscale; });
}

void F_LayerTileGetBlend(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // The blend is unsigned, so a colour with its top bit set comes back positive: 0xFF0000FF reads
  // as 4278190335, not as a negative number.
  TileGet(result, argc, args, "layer_tile_get_blend", 0, [](const CLayerTileElement& t) { return t.blend; });
}

void F_LayerTileGetAlpha(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A missing tile gives 0, the same answer as a tile whose alpha is 0.
  TileGet(result, argc, args, "layer_tile_get_alpha", 0, [](const CLayerTileElement& t) { return t.alpha; });
}

void F_LayerTileGetX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileGet(result, argc, args, "layer_tile_get_x", 0, [](const CLayerTileElement& t) { return t.x; });
}

void F_LayerTileGetY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileGet(result, argc, args, "layer_tile_get_y", 0, [](const CLayerTileElement& t) { return t.y; });
}

void F_LayerTileGetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileGet(result, argc, args, "layer_tile_get_visible", 0,
          [](const CLayerTileElement& t) { return t.visible ? 1 : 0; });
}

void F_LayerTileGetRegion(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayerTileElement* t = RegionTileArg(argc, args, 1, "layer_tile_get_region")) {
    // The integers are widened to double for SetRealArray, which is exact for 32-bit values. A
    // failed call leaves the plain number -1 in place of an array.
    const double region[4] = {double(t->left), double(t->top), double(t->width), double(t->height)};
    SetRealArray(result, region, 4);
  }
}

void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Failure is -4 here and not the -1 of the other members, for a wrong count as well as for an
  // element that was not found.
  SetReal(result, -4);
  if (!CountIs(argc, 1, "layer_instance_get_instance")) return;
  // The answer is the id stored in the element. The instance pointer that F_LayerDepth follows is
  // not consulted, so an id is returned even while that pointer is null.
  if (auto* e = static_cast<CLayerInstanceElement*>(ElementArg(args, 0, LAYER_ELEMENT_INSTANCE)))
    SetReal(result, e->instanceId);
}
