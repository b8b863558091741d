// The layer family's registration table. Its order fixes the built-in ids,
// so names are only ever added at its end by a new family, never here.
#include <iterator>

#include "Background/Background_Class.h"
#include "Code/Code_Function.h"
#include "Code/Code_ArgNumbers.h"
#include "Room/Layer_BuiltinArgs.h"
#include "Room/Layer_Builtins.h"

using namespace layer_builtins;

// The answer is a text in every case: the name when there is one, "<undefined>" when the argument
// is missing or Background_GetName gives null. Unlike the handlers that call CountIs, this one
// raises no complaint about a wrong argument count.
void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Argument 0 is read only when argc is at least 1, so a call without arguments never touches
  // args and takes the same null path as an index that has no name.
  const char* name = argc >= 1 ? Background_GetName(Arg_GetInt32(args, 0)) : nullptr;
  RValue_SetString(&result, name != nullptr ? name : "<undefined>");
}

namespace {

// The tile-set texture and UV handlers belong to the resource family; until
// they register, both answer -1.
void F_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  // The hook is looked up on every call, not once at registration. The family that owns the real
  // handler can therefore fill it in after Layer_Register has run, and the built-in starts
  // forwarding without being registered again. All five parameters go through unchanged, so the
  // hook sees the call exactly as this handler did, and it alone sets the result.
  if (Layer_ServiceHooks().tilesetTexture != nullptr)
    Layer_ServiceHooks().tilesetTexture(result, self, other, argc, args);
  else
    SetReal(result, -1);
}

// Works as F_TilesetGetTexture does, through its own hook. A script that calls it before that hook
// is set gets the number -1, not an error.
void F_TilesetGetUvs(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  // This hook is tested apart from the texture one, so either may be set while the other is still
  // null. Without the test a call made too early would jump through a null function pointer.
  if (Layer_ServiceHooks().tilesetUvs != nullptr)
    Layer_ServiceHooks().tilesetUvs(result, self, other, argc, args);
  else
    SetReal(result, -1);
}

// One row of the table: what Layer_Register hands to Function_Add for one built-in. The rows are
// filled by position, so changing the order of these members means changing every row of kFamily
// as well.
struct Entry {
  // Points at a string literal, which lives as long as the program, so nobody has to free it or
  // copy it for the table's sake.
  const char* name;
  // A plain function pointer, which is why both a bare handler and an instance of Settled fit
  // here: each Settled<F> is a separate function with the same signature as F.
  BuiltinHandler handler;
  // The count declared at registration. It does not replace the handler's own test:
  // layer_tilemap_create, for example, is declared with 6 here, and its handler still compares
  // argc with 6 through CountIs. Change both together when a built-in gains or loses an argument.
  int32_t argCount;
};

// Every handler of the family runs with its number arguments settled first
// (ArgNumbers): an argument's valueOf is game code that may destroy the room's
// layers and elements or add others, so none may run once a handler holds a
// layer or an element; and one that throws stops the handler before it acts.
// Layer and element names are texts; the three handlers that read an object
// as a text read it before they look anything up, and stop at its throw.
template <BuiltinHandler Handler>
void Settled(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  // This has to be a named local. An unnamed temporary would be destroyed at the end of its own
  // statement, before Handler starts, whereas this object lives until Handler has returned or
  // thrown. Handler then receives the same argc and args that were given to the settling object.
  // As Handler is a template parameter, the wrapper needs no stored state to know which function
  // to call.
  const ArgNumbers settled(argc, args);
  Handler(result, self, other, argc, args);
}

// A handler belongs in Settled unless it reads an object argument as a text. The three bare rows
// are layer_get_id, layer_create and layer_sprite_get_id, and a handler listed bare must itself
// finish reading such arguments before it looks up a layer or element. Two names may share one
// handler: layer_background_sprite and layer_background_change both run F_LayerBackgroundSprite,
// yet each keeps its own row and so its own place in the order. Removing the seeming duplicate
// would move every later row up by one.
const Entry kFamily[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", Settled<F_LayerGetIdAtDepth>, 1},
    {"layer_get_depth", Settled<F_LayerGetDepth>, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", Settled<F_LayerDestroy>, 1},
    {"layer_destroy_instances", Settled<F_LayerDestroyInstances>, 1},
    {"layer_add_instance", Settled<F_LayerAddInstance>, 2},
    {"layer_has_instance", Settled<F_LayerHasInstance>, 2},
    {"layer_set_visible", Settled<F_LayerSetVisible>, 2},
    {"layer_get_visible", Settled<F_LayerGetVisible>, 1},
    {"layer_exists", Settled<F_LayerExists>, 1},
    {"layer_x", Settled<F_LayerX>, 2},
    {"layer_y", Settled<F_LayerY>, 2},
    {"layer_get_x", Settled<F_LayerGetX>, 1},
    {"layer_get_y", Settled<F_LayerGetY>, 1},
    {"layer_hspeed", Settled<F_LayerHSpeed>, 2},
    {"layer_vspeed", Settled<F_LayerVSpeed>, 2},
    {"layer_get_hspeed", Settled<F_LayerGetHSpeed>, 1},
    {"layer_get_vspeed", Settled<F_LayerGetVSpeed>, 1},
    {"layer_script_begin", Settled<F_LayerScriptBegin>, 2},
    {"layer_script_end", Settled<F_LayerScriptEnd>, 2},
    {"layer_shader", Settled<F_LayerShader>, 2},
    {"layer_get_script_begin", Settled<F_LayerGetScriptBegin>, 1},
    {"layer_get_script_end", Settled<F_LayerGetScriptEnd>, 1},
    {"layer_get_shader", Settled<F_LayerGetShader>, 1},
    {"layer_set_target_room", Settled<F_LayerSetTargetRoom>, 1},
    {"layer_get_target_room", Settled<F_LayerGetTargetRoom>, 0},
    {"layer_reset_target_room", Settled<F_LayerResetTargetRoom>, 0},
    {"layer_get_all", Settled<F_LayerGetAll>, 0},
    {"layer_get_all_elements", Settled<F_LayerGetAllElements>, 1},
    {"layer_get_name", Settled<F_LayerGetName>, 1},
    {"layer_depth", Settled<F_LayerDepth>, 2},
    {"layer_get_element_layer", Settled<F_LayerGetElementLayer>, 1},
    {"layer_get_element_type", Settled<F_LayerGetElementType>, 1},
    {"layer_element_move", Settled<F_LayerElementMove>, 2},
    {"layer_force_draw_depth", Settled<F_LayerForceDrawDepth>, 2},
    {"layer_is_draw_depth_forced", Settled<F_LayerIsDrawDepthForced>, 0},
    {"layer_get_forced_depth", Settled<F_LayerGetForcedDepth>, 0},
    {"layer_background_get_id", Settled<F_LayerBackgroundGetId>, 1},
    {"layer_background_exists", Settled<F_LayerBackgroundExists>, 2},
    {"layer_background_create", Settled<F_LayerBackgroundCreate>, 2},
    {"layer_background_destroy", Settled<F_LayerBackgroundDestroy>, 1},
    {"layer_background_visible", Settled<F_LayerBackgroundVisible>, 2},
    {"layer_background_htiled", Settled<F_LayerBackgroundHTiled>, 2},
    {"layer_background_vtiled", Settled<F_LayerBackgroundVTiled>, 2},
    {"layer_background_xscale", Settled<F_LayerBackgroundXScale>, 2},
    {"layer_background_yscale", Settled<F_LayerBackgroundYScale>, 2},
    {"layer_background_stretch", Settled<F_LayerBackgroundStretch>, 2},
    {"layer_background_blend", Settled<F_LayerBackgroundBlend>, 2},
    {"layer_background_alpha", Settled<F_LayerBackgroundAlpha>, 2},
    {"layer_background_index", Settled<F_LayerBackgroundIndex>, 2},
    {"layer_background_speed", Settled<F_LayerBackgroundSpeed>, 2},
    {"layer_background_sprite", Settled<F_LayerBackgroundSprite>, 2},
    {"layer_background_change", Settled<F_LayerBackgroundSprite>, 2},
    {"layer_background_get_visible", Settled<F_LayerBackgroundGetVisible>, 1},
    {"layer_background_get_sprite", Settled<F_LayerBackgroundGetSprite>, 1},
    {"layer_background_get_htiled", Settled<F_LayerBackgroundGetHTiled>, 1},
    {"layer_background_get_vtiled", Settled<F_LayerBackgroundGetVTiled>, 1},
    {"layer_background_get_xscale", Settled<F_LayerBackgroundGetXScale>, 1},
    {"layer_background_get_yscale", Settled<F_LayerBackgroundGetYScale>, 1},
    {"layer_background_get_stretch", Settled<F_LayerBackgroundGetStretch>, 1},
    {"layer_background_get_blend", Settled<F_LayerBackgroundGetBlend>, 1},
    {"layer_background_get_alpha", Settled<F_LayerBackgroundGetAlpha>, 1},
    {"layer_background_get_index", Settled<F_LayerBackgroundGetIndex>, 1},
    {"layer_background_get_speed", Settled<F_LayerBackgroundGetSpeed>, 1},
    {"layer_sprite_get_id", F_LayerSpriteGetId, 2},
    {"layer_sprite_exists", Settled<F_LayerSpriteExists>, 2},
    {"layer_sprite_create", Settled<F_LayerSpriteCreate>, 4},
    {"layer_sprite_destroy", Settled<F_LayerSpriteDestroy>, 1},
    {"layer_sprite_change", Settled<F_LayerSpriteChange>, 2},
    {"layer_sprite_index", Settled<F_LayerSpriteIndex>, 2},
    {"layer_sprite_speed", Settled<F_LayerSpriteSpeed>, 2},
    {"layer_sprite_xscale", Settled<F_LayerSpriteXScale>, 2},
    {"layer_sprite_yscale", Settled<F_LayerSpriteYScale>, 2},
    {"layer_sprite_angle", Settled<F_LayerSpriteAngle>, 2},
    {"layer_sprite_blend", Settled<F_LayerSpriteBlend>, 2},
    {"layer_sprite_alpha", Settled<F_LayerSpriteAlpha>, 2},
    {"layer_sprite_x", Settled<F_LayerSpriteX>, 2},
    {"layer_sprite_y", Settled<F_LayerSpriteY>, 2},
    {"layer_sprite_get_sprite", Settled<F_LayerSpriteGetSprite>, 1},
    {"layer_sprite_get_index", Settled<F_LayerSpriteGetIndex>, 1},
    {"layer_sprite_get_speed", Settled<F_LayerSpriteGetSpeed>, 1},
    {"layer_sprite_get_xscale", Settled<F_LayerSpriteGetXScale>, 1},
    {"layer_sprite_get_yscale", Settled<F_LayerSpriteGetYScale>, 1},
    {"layer_sprite_get_angle", Settled<F_LayerSpriteGetAngle>, 1},
    {"layer_sprite_get_blend", Settled<F_LayerSpriteGetBlend>, 1},
    {"layer_sprite_get_alpha", Settled<F_LayerSpriteGetAlpha>, 1},
    {"layer_sprite_get_x", Settled<F_LayerSpriteGetX>, 1},
    {"layer_sprite_get_y", Settled<F_LayerSpriteGetY>, 1},
    {"instance_activate_layer", Settled<F_InstanceActivateLayer>, 1},
    {"instance_deactivate_layer", Settled<F_InstanceDeactivateLayer>, 1},
    {"layer_tilemap_get_id", Settled<F_LayerTilemapGetId>, 1},
    {"layer_tilemap_exists", Settled<F_LayerTilemapExists>, 2},
    {"layer_tilemap_create", Settled<F_LayerTilemapCreate>, 6},
    {"layer_tilemap_destroy", Settled<F_LayerTilemapDestroy>, 1},
    {"tilemap_tileset", Settled<F_TilemapTileset>, 2},
    {"tilemap_x", Settled<F_TilemapX>, 2},
    {"tilemap_y", Settled<F_TilemapY>, 2},
    {"tilemap_set", Settled<F_TilemapSet>, 4},
    {"tilemap_set_at_pixel", Settled<F_TilemapSetAtPixel>, 4},
    {"tileset_get_texture", Settled<F_TilesetGetTexture>, 1},
    {"tileset_get_uvs", Settled<F_TilesetGetUvs>, 1},
    {"tileset_get_name", Settled<F_TilesetGetName>, 1},
    {"tilemap_get_tileset", Settled<F_TilemapGetTileset>, 1},
    {"tilemap_get_tile_width", Settled<F_TilemapGetTileWidth>, 1},
    {"tilemap_get_tile_height", Settled<F_TilemapGetTileHeight>, 1},
    {"tilemap_get_width", Settled<F_TilemapGetWidth>, 1},
    {"tilemap_get_height", Settled<F_TilemapGetHeight>, 1},
    {"tilemap_set_width", Settled<F_TilemapSetWidth>, 1},
    {"tilemap_set_height", Settled<F_TilemapSetHeight>, 1},
    {"tilemap_get_x", Settled<F_TilemapGetX>, 1},
    {"tilemap_get_y", Settled<F_TilemapGetY>, 1},
    {"tilemap_get", Settled<F_TilemapGet>, 3},
    {"tilemap_get_at_pixel", Settled<F_TilemapGetAtPixel>, 3},
    {"tilemap_get_cell_x_at_pixel", Settled<F_TilemapGetCellXAtPixel>, 3},
    {"tilemap_get_cell_y_at_pixel", Settled<F_TilemapGetCellYAtPixel>, 3},
    {"tilemap_clear", Settled<F_TilemapClear>, 2},
    {"draw_tilemap", Settled<F_DrawTilemap>, 3},
    {"draw_tile", Settled<F_DrawTile>, 5},
    {"tilemap_set_global_mask", Settled<F_TilemapSetGlobalMask>, 1},
    {"tilemap_get_global_mask", Settled<F_TilemapGetGlobalMask>, 0},
    {"tilemap_set_mask", Settled<F_TilemapSetMask>, 2},
    {"tilemap_get_mask", Settled<F_TilemapGetMask>, 1},
    {"tilemap_get_frame", Settled<F_TilemapGetFrame>, 1},
    {"tile_set_empty", Settled<F_TileSetEmpty>, 1},
    {"tile_set_index", Settled<F_TileSetIndex>, 2},
    {"tile_set_flip", Settled<F_TileSetFlip>, 2},
    {"tile_set_mirror", Settled<F_TileSetMirror>, 2},
    {"tile_set_rotate", Settled<F_TileSetRotate>, 2},
    {"tile_get_empty", Settled<F_TileGetEmpty>, 1},
    {"tile_get_index", Settled<F_TileGetIndex>, 1},
    {"tile_get_flip", Settled<F_TileGetFlip>, 1},
    {"tile_get_mirror", Settled<F_TileGetMirror>, 1},
    {"tile_get_rotate", Settled<F_TileGetRotate>, 1},
    {"layer_tile_exists", Settled<F_LayerTileExists>, 2},
    {"layer_tile_create", Settled<F_LayerTileCreate>, 8},
    {"layer_tile_destroy", Settled<F_LayerTileDestroy>, 1},
    {"layer_tile_change", Settled<F_LayerTileChange>, 2},
    {"layer_tile_xscale", Settled<F_LayerTileXScale>, 2},
    {"layer_tile_yscale", Settled<F_LayerTileYScale>, 2},
    {"layer_tile_blend", Settled<F_LayerTileBlend>, 2},
    {"layer_tile_alpha", Settled<F_LayerTileAlpha>, 2},
    {"layer_tile_x", Settled<F_LayerTileX>, 2},
    {"layer_tile_y", Settled<F_LayerTileY>, 2},
    {"layer_tile_region", Settled<F_LayerTileRegion>, 5},
    {"layer_tile_visible", Settled<F_LayerTileVisible>, 2},
    {"layer_tile_get_sprite", Settled<F_LayerTileGetSprite>, 1},
    {"layer_tile_get_xscale", Settled<F_LayerTileGetXScale>, 1},
    {"layer_tile_get_yscale", Settled<F_LayerTileGetYScale>, 1},
    {"layer_tile_get_blend", Settled<F_LayerTileGetBlend>, 1},
    {"layer_tile_get_alpha", Settled<F_LayerTileGetAlpha>, 1},
    {"layer_tile_get_x", Settled<F_LayerTileGetX>, 1},
    {"layer_tile_get_y", Settled<F_LayerTileGetY>, 1},
    {"layer_tile_get_region", Settled<F_LayerTileGetRegion>, 1},
    {"layer_tile_get_visible", Settled<F_LayerTileGetVisible>, 1},
    {"layer_instance_get_instance", Settled<F_LayerInstanceGetInstance>, 1},
};
// Stops the build when a row is lost or slips in by accident, since either would shift the ids of
// the rows after it. It only counts: two swapped rows, a misspelt name or a wrong argument count
// still compile, so compare those by eye when the table is edited.
static_assert(std::size(kFamily) == 156, "the layer family has 156 names");

}  // namespace

// Passes the whole family on in one go. Nothing here calls a handler or looks at the service
// hooks, so the tile-set texture and UV hooks may still be empty at this point. What does matter
// is when this runs relative to other families, because the ids follow from the order in which
// names are added.
void Layer_Register() {
  // The loop walks the array from first to last, so layer_get_id is added first and
  // layer_instance_get_instance last. Sorting the rows or adding them in another order would give
  // the names different ids. The last argument is the same for every row, which is why Entry has
  // no member for it.
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
