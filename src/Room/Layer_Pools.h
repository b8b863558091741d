// The process-wide state the layer manager and the element operations share:
// the nine pools and the id counters. Private to src/Room.
#pragma once

#include "Room/Room_Layers.h"

struct LayerSystemState {
  bool initialised = false;
  LayerPool<CLayer, CLayer> layers{32};
  LayerPool<CLayerBackgroundElement, CLayerElementBase> backgrounds{32};
  LayerPool<CLayerInstanceElement, CLayerElementBase> instances{256};
  LayerPool<CLayerLegacyTilesElement, CLayerElementBase> legacyTiles{32};
  LayerPool<CLayerSpriteElement, CLayerElementBase> sprites{64};
  LayerPool<CLayerTilemapElement, CLayerElementBase> tilemaps{32};
  LayerPool<CLayerParticleElement, CLayerElementBase> particles{32};
  LayerPool<CLayerTileElement, CLayerElementBase> tiles{1024};
  LayerPool<LegacyTileBlock, LegacyTileBlock> tileBlocks{32};
  int32_t highestStoredId = 0;
  int32_t lastRuntimeId = 0;
  int32_t elementIdCounter = 0;
  CInstance* scriptInstance = nullptr;
  int32_t targetRoom = -1;
  uint32_t tilemapGlobalMask = TILEMAP_MASK_DEFAULT;
  bool drawDepthForced = false;
  float forcedDrawDepth = 0;
};
extern LayerSystemState g_LayerSystem;

// Takes a layer from its pool (the system initialised first).
CLayer* Layer_TakeLayer();
// Releases a layer's name, resets it and gives it back to its pool.
void Layer_GiveLayer(CLayer* layer);
// Unlinks a layer from its room's list (the count lowered); the map is left alone.
void Layer_UnlinkLayer(CRoom* room, CLayer* layer);
// Names compare ignoring ASCII case.
bool Layer_SameName(const char* a, const char* b);
