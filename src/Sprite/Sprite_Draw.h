// Sprite drawing: the general draw with origin, scale, rotation, colour and
// alpha, its instance form, the plain draws, and frame choice and culling.
// The single-frame forms (stretched, part, general, tiled, four corners) are
// CSprite methods.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;

// The instance being drawn, for skeleton sprites (null outside its draw).
extern CInstance* g_SpriteDrawInstance;

void SpriteDraw(CSprite* sprite, uint32_t colour, float subimage, float x, float y, float xscale, float yscale,
                float angle, float alpha);
void SpriteDrawInstance(CSprite* sprite, CInstance* instance);
void SpriteDrawSimple(CSprite* sprite, int32_t frame, float x, float y);
void SpriteDrawSimpleInstance(CSprite* sprite, CInstance* instance);

// The room-space columns that plain 2D drawing can still reach: false when the
// game's own projection, 3D mode or a camera that is not plain 2D leaves no
// such bound.
bool Sprite_VisibleColumns(float* left, float* right);

// (v / p - floor(v / p)) x p in single precision; v unchanged when p <= 0.
float WrapFloat(float v, float p);
