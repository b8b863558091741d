// The layer family's registration table. Its order fixes the built-in ids,
// so names are only ever added at its end by a new family, never here.
#include <iterator>

#include "Background/Background_Class.h"
#include "Code/Code_Function.h"
#include "Room/Layer_BuiltinArgs.h"
#include "Room/Layer_Builtins.h"

using namespace layer_builtins;

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const char* name = argc >= 1 ? Background_GetName(Arg_GetInt32(args, 0)) : nullptr;
  RValue_SetString(&result, name != nullptr ? name : "<undefined>");
}

namespace {

// The tile-set texture and UV handlers belong to the resource family; until
// they register, both answer -1.
void F_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  if (Layer_ServiceHooks().tilesetTexture != nullptr)
    Layer_ServiceHooks().tilesetTexture(result, self, other, argc, args);
  else
    SetReal(result, -1);
}

void F_TilesetGetUvs(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  if (Layer_ServiceHooks().tilesetUvs != nullptr)
    Layer_ServiceHooks().tilesetUvs(result, self, other, argc, args);
  else
    SetReal(result, -1);
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kFamily[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_x", F_LayerX, 2},
    {"layer_y", F_LayerY, 2},
    {"layer_get_x", F_LayerGetX, 1},
    {"layer_get_y", F_LayerGetY, 1},
    {"layer_hspeed", F_LayerHSpeed, 2},
    {"layer_vspeed", F_LayerVSpeed, 2},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2},
    {"layer_script_end", F_LayerScriptEnd, 2},
    {"layer_shader", F_LayerShader, 2},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1},
    {"layer_get_shader", F_LayerGetShader, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_all_elements", F_LayerGetAllElements, 1},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1},
    {"layer_element_move", F_LayerElementMove, 2},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    {"layer_background_get_id", F_LayerBackgroundGetId, 1},
    {"layer_background_exists", F_LayerBackgroundExists, 2},
    {"layer_background_create", F_LayerBackgroundCreate, 2},
    {"layer_background_destroy", F_LayerBackgroundDestroy, 1},
    {"layer_background_visible", F_LayerBackgroundVisible, 2},
    {"layer_background_htiled", F_LayerBackgroundHTiled, 2},
    {"layer_background_vtiled", F_LayerBackgroundVTiled, 2},
    {"layer_background_xscale", F_LayerBackgroundXScale, 2},
    {"layer_background_yscale", F_LayerBackgroundYScale, 2},
    {"layer_background_stretch", F_LayerBackgroundStretch, 2},
    {"layer_background_blend", F_LayerBackgroundBlend, 2},
    {"layer_background_alpha", F_LayerBackgroundAlpha, 2},
    {"layer_background_index", F_LayerBackgroundIndex, 2},
    {"layer_background_speed", F_LayerBackgroundSpeed, 2},
    {"layer_background_sprite", F_LayerBackgroundSprite, 2},
    {"layer_background_change", F_LayerBackgroundSprite, 2},
    {"layer_background_get_visible", F_LayerBackgroundGetVisible, 1},
    {"layer_background_get_sprite", F_LayerBackgroundGetSprite, 1},
    {"layer_background_get_htiled", F_LayerBackgroundGetHTiled, 1},
    {"layer_background_get_vtiled", F_LayerBackgroundGetVTiled, 1},
    {"layer_background_get_xscale", F_LayerBackgroundGetXScale, 1},
    {"layer_background_get_yscale", F_LayerBackgroundGetYScale, 1},
    {"layer_background_get_stretch", F_LayerBackgroundGetStretch, 1},
    {"layer_background_get_blend", F_LayerBackgroundGetBlend, 1},
    {"layer_background_get_alpha", F_LayerBackgroundGetAlpha, 1},
    {"layer_background_get_index", F_LayerBackgroundGetIndex, 1},
    {"layer_background_get_speed", F_LayerBackgroundGetSpeed, 1},
    {"layer_sprite_get_id", F_LayerSpriteGetId, 2},
    {"layer_sprite_exists", F_LayerSpriteExists, 2},
    {"layer_sprite_create", F_LayerSpriteCreate, 4},
    {"layer_sprite_destroy", F_LayerSpriteDestroy, 1},
    {"layer_sprite_change", F_LayerSpriteChange, 2},
    {"layer_sprite_index", F_LayerSpriteIndex, 2},
    {"layer_sprite_speed", F_LayerSpriteSpeed, 2},
    {"layer_sprite_xscale", F_LayerSpriteXScale, 2},
    {"layer_sprite_yscale", F_LayerSpriteYScale, 2},
    {"layer_sprite_angle", F_LayerSpriteAngle, 2},
    {"layer_sprite_blend", F_LayerSpriteBlend, 2},
    {"layer_sprite_alpha", F_LayerSpriteAlpha, 2},
    {"layer_sprite_x", F_LayerSpriteX, 2},
    {"layer_sprite_y", F_LayerSpriteY, 2},
    {"layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1},
    {"layer_sprite_get_index", F_LayerSpriteGetIndex, 1},
    {"layer_sprite_get_speed", F_LayerSpriteGetSpeed, 1},
    {"layer_sprite_get_xscale", F_LayerSpriteGetXScale, 1},
    {"layer_sprite_get_yscale", F_LayerSpriteGetYScale, 1},
    {"layer_sprite_get_angle", F_LayerSpriteGetAngle, 1},
    {"layer_sprite_get_blend", F_LayerSpriteGetBlend, 1},
    {"layer_sprite_get_alpha", F_LayerSpriteGetAlpha, 1},
    {"layer_sprite_get_x", F_LayerSpriteGetX, 1},
    {"layer_sprite_get_y", F_LayerSpriteGetY, 1},
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
    {"tilemap_tileset", F_TilemapTileset, 2},
    {"tilemap_x", F_TilemapX, 2},
    {"tilemap_y", F_TilemapY, 2},
    {"tilemap_set", F_TilemapSet, 4},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUvs, 1},
    {"tileset_get_name", F_TilesetGetName, 1},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1},
    {"tilemap_get_width", F_TilemapGetWidth, 1},
    {"tilemap_get_height", F_TilemapGetHeight, 1},
    {"tilemap_set_width", F_TilemapSetWidth, 1},
    {"tilemap_set_height", F_TilemapSetHeight, 1},
    {"tilemap_get_x", F_TilemapGetX, 1},
    {"tilemap_get_y", F_TilemapGetY, 1},
    {"tilemap_get", F_TilemapGet, 3},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3},
    {"tilemap_clear", F_TilemapClear, 2},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_mask", F_TilemapGetMask, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_flip", F_TileSetFlip, 2},
    {"tile_set_mirror", F_TileSetMirror, 2},
    {"tile_set_rotate", F_TileSetRotate, 2},
    {"tile_get_empty", F_TileGetEmpty, 1},
    {"tile_get_index", F_TileGetIndex, 1},
    {"tile_get_flip", F_TileGetFlip, 1},
    {"tile_get_mirror", F_TileGetMirror, 1},
    {"tile_get_rotate", F_TileGetRotate, 1},
    {"layer_tile_exists", F_LayerTileExists, 2},
    {"layer_tile_create", F_LayerTileCreate, 8},
    {"layer_tile_destroy", F_LayerTileDestroy, 1},
    {"layer_tile_change", F_LayerTileChange, 2},
    {"layer_tile_xscale", F_LayerTileXScale, 2},
    {"layer_tile_yscale", F_LayerTileYScale, 2},
    {"layer_tile_blend", F_LayerTileBlend, 2},
    {"layer_tile_alpha", F_LayerTileAlpha, 2},
    {"layer_tile_x", F_LayerTileX, 2},
    {"layer_tile_y", F_LayerTileY, 2},
    {"layer_tile_region", F_LayerTileRegion, 5},
    {"layer_tile_visible", F_LayerTileVisible, 2},
    {"layer_tile_get_sprite", F_LayerTileGetSprite, 1},
    {"layer_tile_get_xscale", F_LayerTileGetXScale, 1},
    {"layer_tile_get_yscale", F_LayerTileGetYScale, 1},
    {"layer_tile_get_blend", F_LayerTileGetBlend, 1},
    {"layer_tile_get_alpha", F_LayerTileGetAlpha, 1},
    {"layer_tile_get_x", F_LayerTileGetX, 1},
    {"layer_tile_get_y", F_LayerTileGetY, 1},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1},
    {"layer_tile_get_visible", F_LayerTileGetVisible, 1},
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
};
static_assert(std::size(kFamily) == 156, "the layer family has 156 names");

}  // namespace

void Layer_Register() {
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
