// The graphics built-in family: display, window and screen read-back, colours
// and draw state, primitives, texture queries, text, sprite and background
// drawing and surfaces, registered in one fixed order (built-in ids follow
// it). Three runs of names in the middle belong to families built elsewhere
// (texture groups, legacy tiles, skeletons); the registrar calls their
// registration at their place through the links below, skipping a null one.
//
// The GPU-state built-ins are registered by the 3D family's registration in
// three pieces, by data format, through the Gpu_Register* calls.
#pragma once

#include <cstdint>

class CInstance;

#include "Code/Code_Function.h"

struct GraphicFamilyLinks {
  void (*textureGroups)() = nullptr;  // texture_global_scale, texture_get_uvs
  void (*tiles)() = nullptr;          // tile_get_x ... tile_layer_depth
  void (*skeletons)() = nullptr;      // skeleton_animation_set ... skeleton_find_slot
};

void Graphic_Register(const GraphicFamilyLinks& links);

// draw_enable_alphablend and Zarq_EnableAlphaBlend (older data format).
void Gpu_RegisterAlphaBlend();
// draw_texture_flush and draw_flush (every format).
void Gpu_RegisterFlush();
// The gpu_ names (newer data format).
void Gpu_RegisterState();

// Direct forms that compiled game code calls.
void Builtin_WindowSetCaption(const char* text);
int32_t Builtin_MakeColourRGB(int32_t red, int32_t green, int32_t blue);
void Builtin_DrawSetFont(int32_t font);
void Builtin_DrawSetHalign(int32_t alignment);
void Builtin_DrawSetValign(int32_t alignment);
bool Builtin_SurfaceSetTarget(int32_t id);
// draw_sprite and two siblings for compiled code: a negative subimage is
// trunc(image_index) of self; a missing sprite raises "Unable to render sprite %d".
void Builtin_DrawSprite(CInstance* self, int32_t sprite, int32_t subimage, float x, float y);
void Builtin_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subimage, uint32_t colour, float x, float y,
                           float xscale, float yscale, float angle, float alpha);
void Builtin_DrawSpritePart(CInstance* self, int32_t sprite, int32_t subimage, float left, float top, float width,
                            float height, float x, float y);

// The handlers of background_get_texture and background_get_uvs, which the
// layer family also serves as tileset_get_texture and tileset_get_uvs (tile
// sets are backgrounds).
void Graphic_TilesetHandlers(BuiltinHandler* texture, BuiltinHandler* uvs);

// The vector-sprite anti-aliasing level (0..1, 1 at start) the vector drawing reads.
float Graphic_GetSwfAALevel();
