// Drawing vector sprites: shapes transformed, coloured and textured by fill
// kind and appended to the 2D batch as triangles, with an optional
// anti-aliasing fringe; frames of a vector sprite with their clip layers done
// in the stencil buffer; draw_shape's single shapes with a clip stack kept
// across calls; and the point test of collision_shape.
#pragma once

#include <cstdint>

#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Vector.h"

class CGLTexture;
struct TexturePageEntry;

// draw_enable_swf_aa and draw_set_swf_aa_level (clamped to 0..1).
extern bool g_SwfAntiAlias;
extern float g_SwfAntiAliasLevel;

// What a vector sprite draws from: its items and timeline, and its page
// entries (data version 8 and on keep bitmaps and gradients on texture pages).
struct VectorDrawSource {
  const VectorSpriteData* data = nullptr;
  TexturePageEntry* const* pages = nullptr;
  int32_t pageCount = 0;
};

// Maps gradient space -16384..16384 onto 0..1.
VectorMatrix Vector_GradientNormaliser();

// Colour sets are red, green, blue, alpha. Returns the triangles appended
// (fringe quads count two).
int VectorShape_Draw(const VectorDrawSource& source, const VectorItem& item, bool fringe, bool textured,
                     const VectorMatrix& normaliser, const int32_t drawColour[4], float fringeScale, float solidU,
                     float solidV, const VectorMatrix& matrix, const int32_t fringeMultiply[4],
                     const int32_t colourMultiply[4], const int32_t colourAdd[4], const int32_t fringeAdd[4],
                     CGLTexture* solidTexture);
void VectorFrameItem_Draw(const VectorDrawSource& source, const VectorFrameItem& item, const VectorMatrix& matrix,
                          const VectorMatrix& normaliser, const int32_t drawColour[4], const int32_t fringeMultiply[4],
                          bool fringe);
// One frame of a vector sprite at (x, y); colour is 24-bit RGB (red low),
// angle in degrees.
void Vector_DrawFrame(const VectorDrawSource& source, int32_t frame, uint32_t colour, float xOrigin, float yOrigin,
                      float x, float y, float xscale, float yscale, float angle, float alpha);
bool VectorShape_HitTest(const VectorDrawSource& source, int32_t id, float x, float y, float angle, float xscale,
                         float yscale, float px, float py);
// draw_shape: id -1 begins a sequence, -2 ends it (drawing out pending clip
// shapes); any other id draws the shape with that id.
void VectorShape_DrawSingle(const VectorDrawSource& source, int32_t id, int32_t depth, int32_t clipDepth,
                            uint32_t colour, uint32_t addColour, float x, float y, float xscale, float yscale,
                            float angle, float alpha);
// The items, timeline and page entries of a vector sprite.
inline VectorDrawSource Vector_SourceOf(const CSprite* sprite) {
  VectorDrawSource source;
  if (sprite == nullptr || sprite->vector == nullptr) return source;
  source.data = sprite->vector;
  source.pages = sprite->pageEntries;
  source.pageCount = sprite->pageEntries != nullptr ? sprite->vector->pageEntryCount : 0;
  return source;
}

// Pending clip shapes of draw_shape (tests and diagnostics).
int VectorShape_ClipCount();
void VectorShape_ResetClips();
