// GL textures and render targets. A CGLTexture is the record of one texture:
// size, format, where its pixels come from (encoded image data, a pixel buffer
// or nothing for a render target), the GL objects that hold it now and the
// sampler parameters last sent for it. GL objects are made lazily at the first
// bind and can be dropped at any time: the source stays, so the texture comes
// back at its next bind. Every record is also listed in an id table, so values
// coming from scripts are looked up and checked, never used as pointers.
//
// Beside the records: the binding cache of the eight texture units (only
// changes reach GL; a unit whose GL binding changed behind the cache is marked
// stale), the 16x16 white default texture, and the stack of render-target
// levels through which drawing is redirected into framebuffers and back.
#pragma once

#include <cstdint>

enum TextureFlags : int {
  kTexDepth = 1 << 0,        // render target wants depth (and stencil)
  kTexNoReduce = 1 << 1,     // the PNG decoder may not halve the image
  kTexNPOT = 1 << 2,         // width or height is not a power of two
  kTexStencil = 1 << 3,
  kTexMarkedMip = 1 << 4,    // the image is marked for mipmaps
  kTexHasMipmaps = 1 << 5,   // the GL texture has a mip chain
  kTexFromPixels = 1 << 6,   // the GL texture was filled from pixel data
  kTexResident = 1 << 7,     // resident and reported to the texture-group log
  kTexKeep = 1 << 8,         // the selective flush skips it
};

enum TextureFormat : int { kTexFormatRGBA8888 = 6, kTexFormatRGBA4444 = 11 };

struct TextureInfo {
  int width, height, format, bitsPerPixel;
};

class CGLTexture {
 public:
  int format = kTexFormatRGBA8888;
  int width = 0, height = 0;
  int textureIndex = -1;
  int flags = 0;
  int glTexture = -1;
  int framebuffer = -1;
  int depthRenderbuffer = -1, stencilRenderbuffer = -1;
  bool renderTarget = false;
  // Sampler parameters as last sent (-1 = never).
  int sentMag = -1, sentMin = -1, sentMip = -1, sentWrapS = -1, sentWrapT = -1;
  float sentMinLod = -1.0f, sentMaxLod = -1.0f, sentLodBias = -1.0f;
  int sentAniso = -1;
  uint8_t force = 1;
  int samplerVersion = -1;
  uint8_t* pixels = nullptr;       // width x height x 4 + 16 bytes, owned
  const uint8_t* source = nullptr;  // encoded data, not owned
  int sourceSize = 0;
  CGLTexture* next = nullptr;  // the list of all records, newest first
  CGLTexture* prev = nullptr;
  int id = -1;  // index in the id table

  static CGLTexture* Create(int width, int height, int createFlags, int format);
  static CGLTexture* CreateFromImage(const void* image, int size, TextureInfo* info, int format, bool allowReduce);
  static CGLTexture* CreateFromRGBA(const uint8_t* pixels, int width, int height, TextureInfo* info);
  static void SetPixels(CGLTexture* texture, int width, int height, const uint8_t* pixels);
  static bool UpdateRegion(CGLTexture* texture, int x, int y, int w, int h);
  static uint8_t* ReadPixels(CGLTexture* texture, int x, int y, int width, int height);
  static uint8_t* ReadTargetPixels(CGLTexture* texture, int x, int y, int width, int height);
  static void WritePixels(const uint8_t* pixels, CGLTexture* texture, int x, int y, int width, int height);
  static void CopyRegionFrom(CGLTexture* destination, int x, int y, CGLTexture* source, int sx, int sy, int width,
                             int height);
  static void GenerateMipmaps(const uint8_t* pixels, int width, int height, CGLTexture* texture = nullptr);
  // A texture filled a band of rows at a time (SendRows), so a large image
  // costs no single frame its whole copy and upload. Its GL image is made
  // empty at once; the in-memory one starts all zero.
  static CGLTexture* CreateForBands(int width, int height);
  // Copies `count` whole rows (RGBA) into the image from row y and sends them
  // when the texture is on the GPU; rows outside the image are ignored.
  static void SendRows(CGLTexture* texture, const uint8_t* rows, int y, int count);

  void Upload(bool bindDefaultFirst, int mipMode);
  void Unload();
  void Prefetch();
  void Free();
  // Full-resolution RGBA pixels; `decoded` is set when they came from the PNG
  // decoder (release them with PNG_FreeDecoded). `width` and `height`, when
  // given, receive the size of the pixels returned.
  uint8_t* GetPixels(bool* decoded, int* width = nullptr, int* height = nullptr);
  bool IsResident() const { return glTexture >= 0; }
};

// The head of the list of all records (newest first) and the checked lookup.
CGLTexture* GLTexture_ListHead();
CGLTexture* GLTexture_FindById(int64_t id);
int GLTexture_Count();
// Drops the GL objects of every record; without `all`, kept records and
// render targets stay.
void GLTexture_UnloadAll(bool all);
// Calls CGLTexture::Free on every record except the default texture.
void GLTexture_FreeAll();

// Sends an RGBA image and the halved levels down to the first level with a
// side below 4 (PNG rows: colour type 2 is RGB, others RGBA).
void Texture_CreateFromPNGRows(CGLTexture* record, int colourType, int width, int height, int stride, int bitDepth,
                               uint8_t** rows);

// Stage binding cache.
void Graphics_SetTexture(int stage, CGLTexture* texture);
void Graphics_BindDefaultTexture();
void Graphics_SetActiveStage(int stage);
int Graphics_GetActiveStage();
CGLTexture* Graphics_GetStageTexture(int stage);
void Graphics_MarkStageStale(int stage);
bool Graphics_StageStale(int stage);
void Graphics_ClearStageStale(int stage);
void Graphics_SetRebinding(bool on);
int Graphics_TextureBindCount();

void Graphics_CreateDefaultTexture();
void Graphics_RecreateDefaultTexture();
void Graphics_FreeDefaultTexture();
CGLTexture* Graphics_GetDefaultTexture();

int Graphics_GetMaxTextureSize();
void Graphics_SetMaxTextureSize(int size);

// Render-target stack.
constexpr int kRenderTargetLevels = 100;
struct RenderTargetLevel {
  int framebuffer;
  int colourSlots[4];
  int width, height;
};
extern int g_RenderTargetSign;     // 1 drawing to the screen, -1 to a surface
extern int g_CurrentFramebuffer;
extern int g_TargetWidth, g_TargetHeight;

bool Graphics_PushRenderTarget();
bool Graphics_SetRenderTarget(int slot, CGLTexture* texture);
bool Graphics_PopRenderTarget();
void Graphics_BindRenderTarget(int framebuffer, int width, int height);
void Graphics_SetDrawBuffers();
int Graphics_RenderTargetDepth();
const RenderTargetLevel& Graphics_RenderTargetLevelAt(int index);
// Sets level 0's size (the screen size) and re-reads the GL limits.
void Graphics_ResetRenderTargets(int screenWidth, int screenHeight);
void Graphics_BindFramebufferAt(int id, const char* file, int line);
#define Graphics_BindFramebuffer(id) Graphics_BindFramebufferAt((id), __FILE__, __LINE__)
// Re-binds the current framebuffer of the stack.
void Graphics_BindCurrentFramebuffer();
