// The sprites behind sprite fonts: the font table reaches them through its
// sprite link, which this fills from the sprite table.
#include "Font/Font_Class.h"
#include "Graphics/Graphics_Texture.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"

namespace {

// A font can be cut from a sprite whose first page entry exists. Vector
// sprites hold page entries for their bitmap fills, not one per frame.
bool Usable(int sprite) {
  const CSprite* s = Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
  if (s == nullptr || s->frameCount <= 0) return false;
  if (s->spriteType == SPRITE_VECTOR) return s->pageEntries != nullptr && s->pageEntries[0] != nullptr;
  return s->GetPageEntry(0) != nullptr;
}

int FrameCount(int sprite) { return Sprite_Exists(sprite) ? Sprite_Get(sprite)->frameCount : 0; }
int Width(int sprite) { return Sprite_Exists(sprite) ? Sprite_Get(sprite)->width : 0; }
int Height(int sprite) { return Sprite_Exists(sprite) ? Sprite_Get(sprite)->height : 0; }

// The target rectangle of the frame's page entry: where its content sits in
// the untrimmed frame; for a vector sprite the frame's bounds.
bool FrameExtent(int sprite, int frame, int* left, int* right) {
  const CSprite* s = Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
  if (s == nullptr || frame < 0 || frame >= s->frameCount) return false;
  if (s->spriteType == SPRITE_VECTOR) {
    const SpriteRect r = s->GetFrameBounds(frame);
    *left = r.left;
    *right = r.right;
    return true;
  }
  const TexturePageEntry* e = s->GetPageEntry(frame);
  if (e == nullptr) return false;
  *left = e->tgtX;
  *right = e->tgtX + e->tgtW;
  return true;
}

void DrawFrame(int sprite, int frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
               float alpha) {
  CSprite* s = Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
  if (s != nullptr) SpriteDraw(s, colour, static_cast<float>(frame), x, y, xs, ys, angle, alpha);
}

void DrawPart(int sprite, int frame, float x, float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2,
              uint32_t c3, uint32_t c4, float alpha) {
  CSprite* s = Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
  if (s == nullptr) return;
  s->DrawGeneral(frame, c1, c2, c3, c4, 0.0f, 0.0f, static_cast<float>(s->width), static_cast<float>(s->height), x, y,
                 xs, ys, angle, alpha);
}

}  // namespace

void Sprite_RegisterFontLink() {
  Font_SpriteLink() = FontSpriteLink{Usable, FrameCount, Width, Height, FrameExtent, DrawFrame, DrawPart};
}
