// The drawing services handed to the game's resources (fonts, backgrounds):
// each entry forwards to the texture pages, the batch or the image code.
#include "Graphics/Graphics_ResourceServices.h"

#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"

namespace {

// Adapts page-numbered requests to the texture, batch and image functions, then stores these
// adapters in a ResourceGraphics table beside functions whose signatures already fit. Callers name
// a texture by its page number, and a helper turns that into a CGLTexture or TexturePage where the
// layer below wants one. The draw helpers also accept a TexturePageEntry, which takes precedence
// over the page number. Failure comes back as null, false or -1, so callers must test a result
// before using it. No state is kept here: the frame counter and draw depth are read from globals
// at each call.
VertexTC* AllocTriangles(int page, int count) {
  CGLTexture* texture = Texture_GetGLTexture(page);
  if (texture == nullptr) return nullptr;
  return static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, count));
}

int FrameCounter() { return g_GraphicsFrameCounter; }
float DrawDepth() { return g_DrawDepth; }

// On false both outputs are left unwritten, so a caller must check the result before reading them.
// A page that exists but has no texture object counts as a failure too.
bool PageTexel(int page, float* texelW, float* texelH) {
  TexturePage* p = Texture_Get(page);
  if (p == nullptr || p->texture == nullptr) return false;
  *texelW = p->texelW;
  *texelH = p->texelH;
  return true;
}

// Decodes into a temporary buffer, creates a page of the decoded size and copies the pixels into
// it. The result is -1 when there is no data or it cannot be decoded; the buffer is released here
// on every path that obtained one.
int TextureFromEncoded(const void* data, int size) {
  if (data == nullptr || size <= 0) return -1;
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeAny(data, size, &w, &h);
  if (pixels == nullptr) return -1;
  const int page = Texture_Create(w, h);
  // A negative page means creation failed: the upload is skipped, but the buffer must still be
  // freed below.
  if (page >= 0) Texture_UpdatePixels(page, pixels);
  MemFree(pixels);
  return page;
}

void Preload(int page) { Texture_Preload(page); }

uint8_t* ReadPixels(int page, int x, int y, int width, int height) {
  return CGLTexture::ReadPixels(Texture_GetGLTexture(page), x, y, width, height);
}

// A non-null entry decides the whole call and `page` is then ignored; the other draw helpers
// choose in the same way.
bool DrawSimple(TexturePageEntry* entry, int page, float x, float y) {
  return entry != nullptr ? TexturePageEntry_DrawSimple(entry, x, y) : Texture_DrawSimple(page, x, y);
}

bool DrawExt(TexturePageEntry* entry, int page, uint32_t colour, float x, float y, float xs, float ys, float radians,
             float alpha) {
  return entry != nullptr ? TexturePageEntry_DrawExt(entry, colour, 0, 0, x, y, xs, ys, radians, alpha)
                          : Texture_DrawExt(page, colour, 0, 0, x, y, xs, ys, radians, alpha);
}

bool DrawPart(TexturePageEntry* entry, int page, uint32_t colour, float left, float top, float width, float height,
              float x, float y, float xs, float ys, float alpha) {
  return entry != nullptr ? TexturePageEntry_DrawPart(entry, colour, left, top, width, height, x, y, xs, ys, 0, alpha)
                          : Texture_DrawPart(page, colour, left, top, width, height, x, y, xs, ys, 0, alpha);
}

bool DrawGeneral(TexturePageEntry* entry, int page, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left,
                 float top, float width, float height, float x, float y, float xs, float ys, float radians,
                 float alpha) {
  return entry != nullptr
             ? TexturePageEntry_DrawGeneral(entry, c1, c2, c3, c4, left, top, width, height, x, y, xs, ys, radians,
                                            alpha)
             : Texture_DrawGeneral(page, c1, c2, c3, c4, left, top, width, height, x, y, xs, ys, radians, alpha);
}

// The left, top, width and height region reaches only the whole-page version; with an entry those
// four values have no effect.
bool DrawTiled(TexturePageEntry* entry, int page, bool horizontal, bool vertical, uint32_t colour, float x, float y,
               float xs, float ys, float left, float top, float width, float height, float alpha) {
  return entry != nullptr
             ? TexturePageEntry_DrawTiled(entry, horizontal, vertical, colour, 0, 0, x, y, xs, ys, alpha)
             : Texture_DrawTiled(page, horizontal, vertical, colour, 0, 0, x, y, xs, ys, left, top, width, height,
                                 alpha);
}

// Writes all three glyph outputs before asking for the page, so they are set whatever page number
// is returned.
int DebugFontPage(const uint8_t** glyphs, int* first, int* last) {
  *glyphs = DebugOverlay_GlyphTable(first, last);
  return Text_DebugFontPage();
}

}  // namespace

// Only stores function addresses and calls none of them, so it can run before any texture exists.
// The table must be non-null.
void Graphics_FillResourceServices(ResourceGraphics* s) {
  s->allocTriangles = AllocTriangles;
  s->flush = Graphics_Flush;
  s->frameCounter = FrameCounter;
  s->drawDepth = DrawDepth;
  s->corners = Colour_MakeCorners;
  s->pageTexel = PageTexel;
  s->textureCreate = Texture_Create;
  s->texturePixels = Texture_GetImage;
  s->textureUpdateRect = Texture_UpdateRect;
  s->textureFree = Texture_Free;
  s->entryFreed = TexturePageEntry_Forget;
  s->textureBegin = Texture_CreateInBands;
  s->textureRows = Texture_SendRows;
  s->textureFromEncoded = TextureFromEncoded;
  s->textureFromBitmap = Texture_CreateFromBitmap;
  s->textureFromAlpha8 = Texture_CreateFromAlpha8;
  s->texturePreload = Preload;
  s->readPixels = ReadPixels;
  s->maxTextureSize = Graphics_GetMaxTextureSize;
  s->decodeImage = Image_DecodeAny;
  s->debugFontPage = DebugFontPage;
  s->drawSimple = DrawSimple;
  s->drawExt = DrawExt;
  s->drawPart = DrawPart;
  s->drawGeneral = DrawGeneral;
  s->drawTiled = DrawTiled;
}
