// Drawing the layers of a room: every visible layer from the deepest to the
// front-most with its shader and begin and end scripts, and in it its
// elements from the head of the list (backgrounds tiled over the view,
// instances through their Draw event or the default sprite draw, sprites,
// tile maps, particle systems, single tiles and legacy tile batches). Sprite,
// tile and legacy tile elements are culled against the current view
// rectangle; tile maps visit only the cells inside it and write their quads
// straight into the batch.
#pragma once

#include <cstdint>

class CBackground;
class CGLTexture;
class CInstance;
struct CLayer;
struct CLayerBackgroundElement;
struct CLayerLegacyTilesElement;
struct CLayerTileElement;
struct CLayerTilemapElement;

// A view rectangle in room coordinates.
struct ViewRect {
  int32_t left, top, right, bottom;
};

void Room_DrawLayers(const ViewRect& view);
void Layer_DrawBackgroundElement(const ViewRect& view, CLayer* layer, CLayerBackgroundElement* element);
// An instance's own drawing: its Draw event, else its sprite.
void Layer_DrawInstance(CInstance* instance);
void Layer_DrawLegacyTiles(const ViewRect& view, CLayer* layer, CLayerLegacyTilesElement* element);
void Layer_DrawTileElement(const ViewRect& view, CLayer* layer, CLayerTileElement* element);

// The texture coordinates of a tile set's tiles. `direct` says the tiles can
// be written straight into the batch (a plain texture or an untrimmed page
// entry); the ratios are the entry's source size over its size in the frame.
struct TilesetUV {
  CGLTexture* texture = nullptr;
  float uOffset = 0, vOffset = 0, uSize = 0, vSize = 0, uStride = 0, vStride = 0;
  float xRatio = 1, yRatio = 1;
  bool direct = false;
};
// False when the tile set has no usable texture.
bool Tileset_GetUV(const CBackground* tileset, TilesetUV* out);

// Draws a tile map: with a layer, at the layer's offsets plus the tile map's
// position and at the current drawing depth; without, at (x, y) and `depth`.
void Tilemap_Draw(const ViewRect& view, const CLayer* layer, const CLayerTilemapElement* tilemap, float x, float y,
                  float depth);
// Draws one tile of a tile set with its top-left corner at (x, y).
void Tile_DrawSingle(const ViewRect* view, int32_t tileset, uint32_t tileData, float frame, float x, float y,
                     float depth);
