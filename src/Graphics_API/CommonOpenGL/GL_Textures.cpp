// CGLTexture records, the stage binding cache and the default texture (see
// GL_Textures.h). The render-target stack is in GL_RenderTargets.cpp.
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_TextureGroups.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Platform/MemoryManager.h"

namespace {
constexpr uint32_t kTagRaw = 0x20574152u;  // "RAW " as a little-endian word
constexpr uint32_t kTagPVR = 0x21525650u;  // "PVR!" at byte 44 of a PVR header
// Number of texture units tracked; the stage functions check their stage number against it before
// touching s_stage or s_stale.
constexpr int kStages = 8;

// Newest record of the doubly linked list that holds the registered textures; Register adds at
// this end.
CGLTexture* s_listHead = nullptr;
CGLTexture** s_idTable = nullptr;  // id -> record; freed ids are reused lowest first
int s_idCapacity = 0;
int s_idsGiven = 0;  // every id below this has been given out at least once
// The freed ids below s_idsGiven, a heap with the lowest on top: a record
// takes its id and leaves the list in a step whatever the number of records
// (a strip of thousands of frames makes and frees as many).
std::vector<int> s_freeIds;
int s_liveCount = 0;

// The record each unit is taken to hold, or null. Work binds in this code go round it and set
// s_stale for the unit instead, so the entry still names what the caller asked for.
CGLTexture* s_stage[kStages];
bool s_stale[kStages] = {true, true, true, true, true, true, true, true};
// The unit last passed to glActiveTexture. The GL calls here act on this unit, so it has to change
// together with GL's own selection.
int s_activeStage = 0;
// While set, Graphics_SetTexture skips its early return and sends the bind even when the cache
// already names the texture.
bool s_rebinding = false;
// Counts the binds made through Graphics_SetTexture; binds made only to create or fill a texture
// are not included.
int s_bindCount = 0;
CGLTexture* s_default = nullptr;
int s_maxTextureSize = 2048;

// Puts the word together byte by byte, so the result does not depend on the machine's byte order
// and p needs no alignment. Callers check first that four bytes are there.
uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// n & (n - 1) clears the lowest set bit, which leaves nothing only for a power of two: 64 & 63 is
// 0, while 48 & 47 is 32. The n > 0 test is needed because zero would pass the mask test too.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Links the record in at the list head and gives it the lowest free id, or a new one when none is
// free. With ids 0 to 4 given out and 1 and 3 freed, the next three records get 1, 3 and 5.
void Register(CGLTexture* t) {
  t->prev = nullptr;
  t->next = s_listHead;
  if (s_listHead != nullptr) s_listHead->prev = t;
  s_listHead = t;
  int id = s_idsGiven;
  if (!s_freeIds.empty()) {
    // pop_heap with greater moves the lowest id to the back of the vector, where it can be taken
    // off. Register and Unregister must use the same comparison, or the heap order is lost.
    std::pop_heap(s_freeIds.begin(), s_freeIds.end(), std::greater<int>());
    id = s_freeIds.back();
    s_freeIds.pop_back();
  } else {
    ++s_idsGiven;
  }
  // Only a new id can reach the capacity, since a reused one already has its slot. The table
  // starts at 64 entries and then doubles.
  if (id == s_idCapacity) {
    int capacity = s_idCapacity == 0 ? 64 : s_idCapacity * 2;
    s_idTable = static_cast<CGLTexture**>(MemRealloc(s_idTable, capacity * sizeof(CGLTexture*)));
    // MemRealloc leaves the added part unset, and GLTexture_FindById reads any slot below the
    // capacity, so the new slots must be null.
    for (int i = s_idCapacity; i < capacity; ++i) s_idTable[i] = nullptr;
    s_idCapacity = capacity;
  }
  s_idTable[id] = t;
  t->id = id;
  ++s_liveCount;
}

// Takes the record out of the list and gives its id back. It does not free the record;
// CGLTexture::Free does that afterwards.
void Unregister(CGLTexture* t) {
  if (t->prev != nullptr)
    t->prev->next = t->next;
  else if (s_listHead == t)
    s_listHead = t->next;
  if (t->next != nullptr) t->next->prev = t->prev;
  t->prev = t->next = nullptr;
  // The slot is cleared only if it still holds this very record, so an id is never put on the heap
  // on behalf of another texture.
  if (t->id >= 0 && t->id < s_idCapacity && s_idTable[t->id] == t) {
    s_idTable[t->id] = nullptr;
    s_freeIds.push_back(t->id);
    std::push_heap(s_freeIds.begin(), s_freeIds.end(), std::greater<int>());
  }
  --s_liveCount;
}

// Makes a GL texture name and leaves it bound on the active unit, because callers go straight on
// to glTexImage2D. The unit's cached record no longer matches GL, hence the stale mark.
GLuint NewGLTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  Graphics_MarkStageStale(s_activeStage);
  return name;
}

// Making or filling a texture binds the default texture on the active unit
// first, so that the work cannot touch a texture in use. The unit's record is
// kept, only marked stale: the next draw binds back what was set there, so a
// shader's sampler keeps its texture for the vertices queued before the work
// and after it.
void BindDefaultForWork() {
  // While the default texture itself is being created s_default is still null, so that first
  // Create passes through here without binding.
  if (!Graphics_Started() || s_default == nullptr) return;
  // The false keeps Upload from calling back into this function for the default texture. The -1
  // matches neither mip mode, so no mip chain is built.
  if (!s_default->IsResident()) s_default->Upload(false, -1);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s_default->glTexture));
  Graphics_MarkStageStale(s_activeStage);
}

// Looks at the cached records, not at GL, so a texture bound only for work does not count.
bool BoundOnAnyStage(const CGLTexture* t) {
  for (const CGLTexture* bound : s_stage)
    if (bound == t) return true;
  return false;
}

// Sends pixel data (RGBA bytes) as level 0 and, when the mip mode asks for it,
// the mip chain.
void SendPixels(CGLTexture* t, const uint8_t* pixels, int mipMode) {
  // RGBA rows are sent without padding, and the unpack alignment is context state that an earlier
  // upload may have left at another value.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // Records that the image came as RGBA bytes. NeedsUpload relies on this to know that sending it
  // again with mip mode 1 can produce a mip chain.
  t->flags |= kTexFromPixels;
  // Mode 1 always builds the chain, mode 2 only for a texture marked for it; 0 and -1 send level 0
  // alone.
  if (mipMode == 1 || (mipMode == 2 && (t->flags & kTexMarkedMip))) CGLTexture::GenerateMipmaps(pixels, t->width, t->height, t);
}

void CreateTexture(CGLTexture* t, int width, int height);
}  // namespace

CGLTexture* GLTexture_ListHead() { return s_listHead; }
int GLTexture_Count() { return s_liveCount; }

// Returns null for a free id as well as for one out of range, because unused slots are kept null.
// Ids are reused, so an old id may later find a different texture.
CGLTexture* GLTexture_FindById(int64_t id) {
  if (id < 0 || id >= s_idCapacity) return nullptr;
  return s_idTable[id];
}

// Drops the GL side of the textures but keeps the records, so the list can be walked while
// unloading. With all set, the kept textures, the render targets and the default texture go too.
void GLTexture_UnloadAll(bool all) {
  // A render target has no source to come back from: the selective flush
  // leaves it, or its pixels would be lost and a target in use deleted.
  for (CGLTexture* t = s_listHead; t != nullptr; t = t->next)
    if (all || !(t->flags & kTexKeep || t->renderTarget)) t->Unload();
}

// Frees from the head until the list is empty or only the default texture is left. The head is
// read again on each turn because Free deletes the record and changes the links.
void GLTexture_FreeAll() {
  while (s_listHead != nullptr) {
    CGLTexture* t = s_listHead;
    if (t == s_default) {
      // The default texture is freed by its own routine; free the rest first.
      CGLTexture* rest = t->next;
      if (rest == nullptr) break;
      rest->Free();
      continue;
    }
    t->Free();
  }
}

// --- creation --------------------------------------------------------------

CGLTexture* CGLTexture::Create(int width, int height, int createFlags, int format) {
  auto* t = new CGLTexture();
  t->format = format;
  Register(t);
  if (width <= 0 || height <= 0) return t;  // an empty record that never reaches GL
  if (width > kImageMaxSide || height > kImageMaxSide) {
    ReleaseConsole.Output("CGLTexture::Create: a texture of %dx%d is too large\n", width, height);
    return t;
  }
  t->width = width;
  t->height = height;
  BindDefaultForWork();
  if (!(createFlags & 2)) {
    // The cast comes first so that the product is worked out in size_t, not int.
    t->pixels = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(width) * height * 4 + 16));
    return t;
  }
  t->renderTarget = true;
  // The flags must be set before CreateTexture runs, since it reads kTexDepth to decide whether to
  // make renderbuffers.
  if (createFlags & 4) t->flags |= kTexDepth | kTexStencil;
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) t->flags |= kTexNPOT;
  if (!Graphics_Started()) return t;  // made in GL at the first upload
  t->glTexture = static_cast<int>(NewGLTexture());
  // The null pointer reserves storage without sending pixels; CreateTexture then clears it through
  // the framebuffer.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  CreateTexture(t, width, height);
  // This path does not go through Upload, so it has to set the resident flag and the sampler
  // fields itself.
  t->flags |= kTexResident;
  if (TextureGroup_LogEnabled) TextureGroup_Report(t, "unpacked");
  t->force = 1;
  t->samplerVersion = -1;
  return t;
}

// A size read from image data; one outside 1..kImageMaxSide leaves the record
// empty (its upload then reports the block).
static void SetHeaderSize(CGLTexture* t, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > static_cast<uint32_t>(kImageMaxSide) ||
      height > static_cast<uint32_t>(kImageMaxSide)) {
    ReleaseConsole.Output("Texture header gives a bad size %ux%u\n", width, height);
    return;
  }
  t->width = static_cast<int>(width);
  t->height = static_cast<int>(height);
}

// Makes a record for an image block and reads only its header; decoding waits for Upload. A block
// of no known kind keeps the size the record was constructed with and the format passed in.
CGLTexture* CGLTexture::CreateFromImage(const void* image, int size, TextureInfo* info, int format, bool allowReduce) {
  auto* t = new CGLTexture();
  t->format = format;
  Register(t);
  // The pointer is kept, not the data, and Upload and GetPixels read through it later. The block
  // must outlive the record, and Free does not release it.
  t->source = static_cast<const uint8_t*>(image);
  t->sourceSize = size;
  if (!allowReduce) t->flags |= kTexNoReduce;
  const uint8_t* p = t->source;
  if (PNG_IsPNG(image, size)) {
    PNG_ReadTextureInfo(t);
  } else if (size >= 16 && ReadWord(p) == kTagRaw) {
    // A RAW block holds the tag, width, height and format word, four bytes each, with the pixels
    // from byte 16 on. Format word 1 means RGBA4444; anything else is taken as RGBA8888.
    SetHeaderSize(t, ReadWord(p + 4), ReadWord(p + 8));
    t->format = ReadWord(p + 12) == 1 ? kTexFormatRGBA4444 : kTexFormatRGBA8888;
  } else if (size >= 48 && ReadWord(p + 44) == kTagPVR) {
    // Here the height word, at byte 4, comes before the width word at byte 8, the reverse of the
    // RAW order.
    SetHeaderSize(t, ReadWord(p + 8), ReadWord(p + 4));
    t->format = kTexFormatRGBA8888;
  }
  if (info != nullptr) {
    info->width = t->width;
    info->height = t->height;
    info->format = t->format;
    info->bitsPerPixel = t->format == kTexFormatRGBA8888 ? 32 : 16;
  }
  return t;
}

// Copies the part that the given image and the record have in common, row by row because their
// widths may differ. A larger image is cropped at the right and bottom; what a smaller one does
// not cover becomes zero.
static void CopyRows(CGLTexture* t, int width, int height, const uint8_t* pixels) {
  size_t capacity = static_cast<size_t>(t->width) * t->height * 4;
  // The byte count alone is not enough to decide on clearing. A 16x3 image for an 8x4 record has
  // 192 bytes against 128, yet leaves row 3 uncovered; the width test catches that.
  if (static_cast<size_t>(width) * height * 4 < capacity || width != t->width) memset(t->pixels, 0, capacity);
  int rows = height < t->height ? height : t->height;
  int cols = width < t->width ? width : t->width;
  for (int y = 0; y < rows; ++y)
    memcpy(t->pixels + static_cast<size_t>(y) * t->width * 4, pixels + static_cast<size_t>(y) * width * 4,
           static_cast<size_t>(cols) * 4);
}

// Copies the pixels, so the caller keeps its buffer. When Create refuses the size there is no
// pixel memory, and both the copy and the upload are skipped. Null pixels give a zeroed texture.
CGLTexture* CGLTexture::CreateFromRGBA(const uint8_t* pixels, int width, int height, TextureInfo* info) {
  CGLTexture* t = Create(width, height, 0, kTexFormatRGBA8888);
  if (t->pixels != nullptr && pixels != nullptr) CopyRows(t, width, height, pixels);
  // Sent without mipmaps; if "mipenable" asks for them, the first Graphics_SetTexture uploads the
  // texture again.
  if (Graphics_Started() && t->pixels != nullptr) t->Upload(true, -1);
  DebugConsole.Output("finished(2)!!\n");
  if (info != nullptr) *info = TextureInfo{width, height, kTexFormatRGBA8888, 32};
  return t;
}

// Replaces the memory copy at the record's own size, whatever size is passed. For a texture
// already resident GL is not touched here; UpdateRegion is what sends changed pixels.
void CGLTexture::SetPixels(CGLTexture* t, int width, int height, const uint8_t* pixels) {
  if (t == nullptr || t->width == 0 || t->height == 0 || width <= 0 || height <= 0 || pixels == nullptr) return;
  if (t->pixels == nullptr)
    t->pixels = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(t->width) * t->height * 4 + 16));
  CopyRows(t, width, height, pixels);
  if (!t->IsResident() && Graphics_Started()) t->Upload(true, -1);
}

// Sends a rectangle of the memory copy to the existing GL texture. False means there is no memory
// copy. A texture that is not resident gives true at once, since its next upload sends the whole
// image.
bool CGLTexture::UpdateRegion(CGLTexture* t, int x, int y, int w, int h) {
  if (t == nullptr || t->pixels == nullptr) return false;
  if (!t->IsResident()) return true;
  // Clips the rectangle to the texture: x = -4 with w = 10 becomes columns 0 to 5. A rectangle
  // wholly outside ends up empty and counts as success.
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > t->width ? t->width : x + w;
  int y1 = y + h > t->height ? t->height : y + h;
  if (x1 <= x0 || y1 <= y0) return true;
  BindDefaultForWork();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glTexture));
  Graphics_MarkStageStale(s_activeStage);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The rectangle is narrower than the rows it lies in, so GL must be told how far apart the rows
  // are in memory.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, t->width);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE,
                  t->pixels + (static_cast<size_t>(y0) * t->width + x0) * 4);
  // Row length is context state. Left set, it would make later uploads of other widths read their
  // rows from the wrong places.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

// --- upload and unload --------------------------------------------------------

void CGLTexture::Upload(bool bindDefaultFirst, int mipMode) {
  if (!Graphics_Started()) return;
  if (bindDefaultFirst && this != s_default) BindDefaultForWork();
  if (source != nullptr) {
    const uint8_t* p = source;
    if (PNG_IsPNG(source, sourceSize)) {
      DebugConsole.Output("Texture #3 %d,%d\n", width, height);
      int w = 0, h = 0;
      uint8_t* decoded = PNG_DecodeToRGBA(source, sourceSize, &w, &h, !(flags & kTexNoReduce));
      if (decoded == nullptr) {
        ReleaseConsole.Output("LoadTextureFromPNG :: a PNG error occured");
        return;
      }
      if (this != s_default) BindDefaultForWork();
      // The decoder may return a smaller image unless kTexNoReduce is set, so the record takes the
      // decoded size, not the one in the header.
      width = w;
      height = h;
      glTexture = static_cast<int>(NewGLTexture());
      SendPixels(this, decoded, mipMode);
      // glTexImage2D has copied the pixels by the time it returns, so the decoder's buffer can go.
      PNG_FreeDecoded();
      format = kTexFormatRGBA8888;
    } else if (sourceSize >= 16 && ReadWord(p) == kTagRaw) {
      const uint32_t w = ReadWord(p + 4), h = ReadWord(p + 8);
      const bool is4444 = ReadWord(p + 12) == 1;
      // The size is checked in 64 bits against the block before GL reads from it. A 64x64 RGBA4444
      // block needs 64 * 64 * 2 + 16 = 8208 bytes.
      if (w == 0 || h == 0 || w > static_cast<uint32_t>(kImageMaxSide) || h > static_cast<uint32_t>(kImageMaxSide) ||
          static_cast<int64_t>(w) * h * (is4444 ? 2 : 4) + 16 > sourceSize) {
        ReleaseConsole.Output("FAILED: RAW texture block of %ux%u does not fit its data\n", w, h);
        return;
      }
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      glTexture = static_cast<int>(NewGLTexture());
      // With two bytes a pixel, a row of odd width is not a multiple of four: 3 pixels take 6
      // bytes, and an alignment of 4 would make GL step 8.
      glPixelStorei(GL_UNPACK_ALIGNMENT, is4444 ? 2 : 4);
      if (is4444) {
        format = kTexFormatRGBA4444;
        // Sent without SendPixels, so kTexFromPixels stays off and NeedsUpload does not ask for
        // this texture again just because mip mode 1 is on.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, p + 16);
      } else {
        format = kTexFormatRGBA8888;
        SendPixels(this, p + 16, mipMode);
      }
    } else if (sourceSize >= 48 && ReadWord(p + 44) == kTagPVR) {
      SetHeaderSize(this, ReadWord(p + 8), ReadWord(p + 4));
      format = kTexFormatRGBA8888;
      glTexture = static_cast<int>(NewGLTexture());
    } else {
      ReleaseConsole.Output("FAILED: Unknown texture format. %08x\n", sourceSize >= 4 ? ReadWord(p) : 0u);
      glTexture = static_cast<int>(NewGLTexture());
    }
  } else {
    DebugConsole.Output("Texture #1 %d,%d\n", width, height);
    if (width <= 0 || height <= 0) return;
    if (pixels != nullptr) {
      DebugConsole.Output("Texture #2 %d,%d\n", width, height);
      glTexture = static_cast<int>(NewGLTexture());
      SendPixels(this, pixels, mipMode);
    } else {
      glTexture = static_cast<int>(NewGLTexture());
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      // With neither an image nor pixel memory the record can only be drawn into. A target made
      // before graphics started, or one that was unloaded, gets its storage and framebuffer here.
      renderTarget = true;
      CreateTexture(this, width, height);
    }
  }
  if (!(flags & kTexResident)) {
    flags |= kTexResident;
    if (TextureGroup_LogEnabled) TextureGroup_Report(this, "unpacked");
  }
  if (width == 0 || height == 0 || !IsPowerOfTwo(width) || !IsPowerOfTwo(height)) flags |= kTexNPOT;
  force = 1;
  // Sampler parameters belong to the GL texture object and this one is new, so the version last
  // sent is forgotten and they are sent again.
  samplerVersion = -1;
}

// Deletes the GL objects but keeps the size, pixel memory and image block from which Upload can
// rebuild. The id and list position stay as well. Calling it twice does no harm, since the names
// are -1 after the first time.
void CGLTexture::Unload() {
  if (flags & kTexResident) {
    flags &= ~kTexResident;
    if (TextureGroup_LogEnabled) TextureGroup_Report(this, "flushed");
  }
  flags &= ~kTexHasMipmaps;
  if (glTexture >= 0) {
    GLuint name = static_cast<GLuint>(glTexture);
    // Without graphics running the names are only forgotten; no GL call is made.
    if (Graphics_Started()) glDeleteTextures(1, &name);
    glTexture = -1;
    for (int i = 0; i < kStages; ++i)
      if (s_stage[i] == this) {
        // GL may hand out a deleted name again, so no stage may go on claiming this texture. The
        // stale mark tells that the unit's real binding has changed.
        s_stage[i] = nullptr;
        s_stale[i] = true;
      }
  }
  if (Graphics_Started()) {
    if (framebuffer >= 0) {
      GLuint fb = static_cast<GLuint>(framebuffer);
      glDeleteFramebuffers(1, &fb);
    }
    if (depthRenderbuffer >= 0) {
      GLuint rb = static_cast<GLuint>(depthRenderbuffer);
      glDeleteRenderbuffers(1, &rb);
    }
    if (stencilRenderbuffer >= 0) {
      GLuint rb = static_cast<GLuint>(stencilRenderbuffer);
      glDeleteRenderbuffers(1, &rb);
    }
  }
  framebuffer = depthRenderbuffer = stencilRenderbuffer = -1;
  force = 1;
  samplerVersion = -1;
}

// Ends the record's life: it draws what still needs the texture, removes references to it,
// releases GL and pixel memory, and deletes itself. The pointer must not be used afterwards.
void CGLTexture::Free() {
  // Vertices queued with this texture, as the batch's or on a shader's stage,
  // are drawn while it is still there.
  if (g_Batch.count != 0 && Graphics_Started() && (g_Batch.texture == this || BoundOnAnyStage(this))) Graphics_Flush();
  // The batch would otherwise keep a pointer to a deleted record.
  if (g_Batch.texture == this) g_Batch.texture = nullptr;
  for (int i = 0; i < kStages; ++i)
    if (s_stage[i] == this) {
      s_stage[i] = nullptr;
      s_stale[i] = true;
    }
  Unload();
  MemFree(pixels);
  pixels = nullptr;
  // Has to come before the delete, as it reads the links and the id.
  Unregister(this);
  if (this == s_default) s_default = nullptr;
  delete this;
}

// Whether the applied "mipenable" of a stage asks for this texture to be
// uploaded again (or for the first time).
static bool NeedsUpload(const CGLTexture* t, int mipEnable) {
  if (!t->IsResident()) return true;
  // Loading a target again would replace what was drawn into it with an empty one.
  if (t->renderTarget) return false;
  // Mode 0 reloads a texture that has mipmaps, to be rid of them. Mode 1 reloads one without them,
  // if it was sent as RGBA bytes. Mode 2 reloads when the mark and the presence of mipmaps
  // disagree, in either direction.
  if (mipEnable == 0) return (t->flags & kTexHasMipmaps) != 0;
  if (mipEnable == 1) return (t->flags & (kTexHasMipmaps | kTexFromPixels)) == kTexFromPixels;
  if (mipEnable == 2) {
    int bits = t->flags & (kTexMarkedMip | kTexHasMipmaps);
    return bits == kTexMarkedMip || bits == kTexHasMipmaps;
  }
  return false;
}

// Does the upload ahead of the first draw, using stage 0's "mipenable". If the texture is later
// bound on a stage with a different setting, Graphics_SetTexture may load it again.
void CGLTexture::Prefetch() {
  if (!Graphics_Started()) return;
  int m = static_cast<int>(RenderStateManager::GetAppliedSamplerState(0, SS_MipEnable));
  if (NeedsUpload(this, m)) {
    Unload();
    Upload(true, m);
  }
}

// Returns the image as RGBA bytes from whichever place holds it. With decoded true they come from
// the PNG decoder; otherwise the pointer leads into the record's own pixel memory or image block,
// and the caller must not free it.
uint8_t* CGLTexture::GetPixels(bool* decoded, int* widthOut, int* heightOut) {
  *decoded = false;
  int w = width, h = height;
  // Reports the size only along with pixels; a null result gives 0 by 0. It captures w and h by
  // reference, so values changed further down are the ones reported.
  auto sized = [&](uint8_t* result) {
    if (widthOut != nullptr) *widthOut = result != nullptr ? w : 0;
    if (heightOut != nullptr) *heightOut = result != nullptr ? h : 0;
    return result;
  };
  if (source == nullptr) return sized(pixels);
  if (PNG_IsPNG(source, sourceSize)) {
    // The size is the decode's own: it is what the returned pixels hold.
    uint8_t* p = PNG_DecodeToRGBA(source, sourceSize, &w, &h, false);
    if (p != nullptr) *decoded = true;
    return sized(p);
  }
  if (sourceSize >= 16 && ReadWord(source) == kTagRaw) {
    // RGBA4444 has two bytes a pixel and cannot be handed out as RGBA bytes.
    if (ReadWord(source + 12) == 1) return sized(nullptr);
    const uint32_t rw = ReadWord(source + 4), rh = ReadWord(source + 8);
    if (rw > static_cast<uint32_t>(kImageMaxSide) || rh > static_cast<uint32_t>(kImageMaxSide)) return sized(nullptr);
    const int64_t need = static_cast<int64_t>(rw) * rh * 4 + 16;
    w = static_cast<int>(rw);
    h = static_cast<int>(rh);
    return sized(need <= sourceSize ? const_cast<uint8_t*>(source + 16) : nullptr);
  }
  if (sourceSize >= 48 && ReadWord(source + 44) == kTagPVR) return nullptr;
  ReleaseConsole.Output("FAILED\n");
  return nullptr;
}

// --- mipmaps -------------------------------------------------------------------

void CGLTexture::GenerateMipmaps(const uint8_t* pixels, int width, int height, CGLTexture* texture) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  // Room for level 1, the largest one made here; the + 1 keeps the size above zero for sides of
  // one pixel.
  size_t quarter = (static_cast<size_t>(width / 2 + 1) * (height / 2 + 1)) * 4;
  uint8_t* scratch[2] = {static_cast<uint8_t*>(MemAlloc(quarter)), static_cast<uint8_t*>(MemAlloc(quarter))};
  const uint8_t* src = pixels;
  int w = width, h = height, level = 0, which = 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  while (w > 1 || h > 1) {
    int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    uint8_t* dst = scratch[which];
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        // A side already down to 1 is not halved, so its coordinate is not doubled. With an odd
        // side the last column or row is left out: for a width of 5, columns 0 to 3 are read.
        int sx = w > 1 ? x * 2 : x, sy = h > 1 ? y * 2 : y;
        for (int c = 0; c < 4; ++c) {
          int sum, n;
          const uint8_t* a = src + (static_cast<size_t>(sy) * w + sx) * 4 + c;
          // Averages four neighbours, or just two along the side that still shrinks, since reading
          // across a side of one pixel would leave the image. The division rounds down.
          if (w > 1 && h > 1) {
            sum = a[0] + a[4] + a[static_cast<size_t>(w) * 4] + a[static_cast<size_t>(w) * 4 + 4];
            n = 4;
          } else if (w > 1) {
            sum = a[0] + a[4];
            n = 2;
          } else {
            sum = a[0] + a[static_cast<size_t>(w) * 4];
            n = 2;
          }
          dst[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>(sum / n);
        }
      }
    ++level;
    if (Graphics_Started())
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    src = dst;
    // The two buffers take turns, so the level being read is never the one being written.
    which ^= 1;
    w = nw;
    h = nh;
  }
  MemFree(scratch[0]);
  MemFree(scratch[1]);
  if (texture != nullptr) texture->flags |= kTexHasMipmaps;
}

void Texture_CreateFromPNGRows(CGLTexture* record, int colourType, int width, int height, int stride, int bitDepth,
                               uint8_t** rows) {
  DebugConsole.Output("width=%d, height=%d, stride=%d bit_depth=%d, color_type=%d", width, height, stride, bitDepth,
                      colourType);
  if (record == nullptr || rows == nullptr || width <= 0 || height <= 0) return;
  // Colour type 2 is PNG's RGB. All others are read as four bytes a pixel, so the rows must
  // already be in that form.
  const int bpp = colourType == 2 ? 3 : 4;
  const GLenum fmt = colourType == 2 ? GL_RGB : GL_RGBA;
  GLuint name = NewGLTexture();
  uint8_t* level = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(width) * height * bpp));
  for (int y = 0; y < height; ++y) memcpy(level + static_cast<size_t>(y) * width * bpp, rows[y], static_cast<size_t>(width) * bpp);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  int w = width, h = height, n = 0;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt), w, h, 0, fmt, GL_UNSIGNED_BYTE, level);
  // Each level is scaled in place over the one before. The loop ends once a side falls below 4:
  // 16x16 gives 8x8, 4x4 and 2x2, so n is 3.
  while (w >= 4 && h >= 4) {
    int nw = w / 2, nh = h / 2;
    if (bpp == 4) ScaleTexture(nw, nh, level, w, h, level);
    else HalfTextureRGB(nw, nh, level, w, h, level);
    w = nw;
    h = nh;
    glTexImage2D(GL_TEXTURE_2D, ++n, static_cast<GLint>(fmt), w, h, 0, fmt, GL_UNSIGNED_BYTE, level);
  }
  MemFree(level);
  record->glTexture = static_cast<int>(name);
  record->width = width;
  record->height = height;
  if (n > 0) record->flags |= kTexHasMipmaps;
}

// --- stage binding cache ----------------------------------------------------------

void Graphics_MarkStageStale(int stage) {
  if (stage >= 0 && stage < kStages) s_stale[stage] = true;
}
bool Graphics_StageStale(int stage) { return stage >= 0 && stage < kStages && s_stale[stage]; }
void Graphics_ClearStageStale(int stage) {
  if (stage >= 0 && stage < kStages) s_stale[stage] = false;
}
void Graphics_SetRebinding(bool on) { s_rebinding = on; }
int Graphics_TextureBindCount() { return s_bindCount; }
int Graphics_GetActiveStage() { return s_activeStage; }
CGLTexture* Graphics_GetStageTexture(int stage) { return stage >= 0 && stage < kStages ? s_stage[stage] : nullptr; }
CGLTexture* Graphics_GetDefaultTexture() { return s_default; }
int Graphics_GetMaxTextureSize() { return s_maxTextureSize; }
void Graphics_SetMaxTextureSize(int size) { s_maxTextureSize = size; }

void Graphics_SetActiveStage(int stage) {
  if (stage < 0 || stage >= kStages) return;
  if (stage != s_activeStage) {
    glActiveTexture(GL_TEXTURE0 + stage);
    s_activeStage = stage;
  }
  // Sampler parameters go to the texture bound on the active unit, so they are applied after the
  // switch, and only if the cache has a texture there.
  if (s_stage[stage] != nullptr) Graphics_ApplySamplerState();
}

// Binds the default texture on the active unit and records it there, unlike BindDefaultForWork,
// which leaves the record as it was.
void Graphics_BindDefaultTexture() {
  if (!Graphics_Started() || s_default == nullptr) return;
  if (!s_default->IsResident()) s_default->Upload(false, -1);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s_default->glTexture));
  s_stage[s_activeStage] = s_default;
  Graphics_ApplySamplerState();
}

static bool IsCurrentTarget(const CGLTexture* t);

// Binds a texture, or the default one for null, on a stage, uploading it first if needed. It
// returns early if the cache already has it there and no reload is due. The stage record changes
// only once the bind goes through.
void Graphics_SetTexture(int stage, CGLTexture* texture) {
  if (stage < 0 || stage >= kStages) return;
  if (!Graphics_Started()) return;
  CGLTexture* want = texture != nullptr ? texture : s_default;
  // A texture that stays bound must still follow a "mipenable" change made
  // since it was uploaded.
  const int m = static_cast<int>(RenderStateManager::GetAppliedSamplerState(stage, SS_MipEnable));
  if (!s_rebinding && want != nullptr && s_stage[stage] == want && want->IsResident() &&
      (texture == nullptr || !NeedsUpload(texture, m)))
    return;
  // The unit must be selected before any upload, as both the upload and the bind act on the active
  // unit.
  if (stage != s_activeStage) {
    glActiveTexture(GL_TEXTURE0 + stage);
    s_activeStage = stage;
  }
  if (texture == nullptr) {
    if (s_default == nullptr) return;
    if (!s_default->IsResident()) s_default->Upload(false, -1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s_default->glTexture));
    s_stage[stage] = s_default;
    ++s_bindCount;
    Graphics_ApplySamplerState();
    return;
  }
  // GL leaves sampling from a texture that is being drawn into undefined, so the request is
  // dropped and the stage keeps its previous texture.
  if (IsCurrentTarget(texture)) {
    ReleaseConsole.Output("Trying to set texture that is also bound as surface - bailing...\n");
    return;
  }
  if (NeedsUpload(texture, m)) {
    texture->Unload();
    texture->Upload(true, m);
    if (!texture->IsResident()) return;  // decoding failed; a later bind tries again
  }
  // Needed after an upload too: for a render target, making it bound other textures and
  // framebuffers along the way, and for a resident texture this is the actual bind.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->glTexture));
  s_stage[stage] = texture;
  ++s_bindCount;
  Graphics_ApplySamplerState();
}

// --- the default texture -------------------------------------------------------------

void Graphics_CreateDefaultTexture() {
  if (s_default != nullptr) return;
  s_default = CGLTexture::Create(16, 16, 0, kTexFormatRGBA8888);
  // Opaque white leaves a colour unchanged when multiplied by it, so drawing without a texture can
  // use the same path as drawing with one.
  memset(s_default->pixels, 0xFF, 16 * 16 * 4);
  if (Graphics_Started()) s_default->Upload(false, -1);
}

void Graphics_FreeDefaultTexture() {
  if (s_default == nullptr) return;
  s_default->Free();
  s_default = nullptr;
}

void Graphics_RecreateDefaultTexture() {
  Graphics_FreeDefaultTexture();
  Graphics_CreateDefaultTexture();
}

// --- render targets (framebuffer objects) ------------------------------------------------

int g_RenderTargetSign = 1;
int g_CurrentFramebuffer = 0;
int g_TargetWidth = 0, g_TargetHeight = 0;

namespace {
// The target stack. Level 0 starts out as the screen; a framebuffer of 0 means the screen, and 0
// in a colour slot means nothing is attached.
RenderTargetLevel s_levels[kRenderTargetLevels];
int s_level = 0;
int s_colourSlots = 1;
GLint s_screenDrawBuffer = GL_BACK;
bool s_stackReady = false;

// Sets the stack up on first use, with the device size as level 0. The functions that change the
// stack call it first.
void EnsureStack() {
  if (s_stackReady) return;
  s_stackReady = true;
  memset(s_levels, 0, sizeof(s_levels));
  s_levels[0].width = g_DeviceWidth;
  s_levels[0].height = g_DeviceHeight;
  s_level = 0;
  g_TargetWidth = g_DeviceWidth;
  g_TargetHeight = g_DeviceHeight;
  if (Graphics_Started()) {
    GLint n = 1;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &n);
    // At most four slots are used, because the loops over colourSlots stop at 3; slot 0 is the
    // framebuffer's own texture.
    s_colourSlots = n > 4 ? 4 : (n < 1 ? 1 : n);
    glGetIntegerv(GL_DRAW_BUFFER, &s_screenDrawBuffer);
  }
}

// Gives a texture its framebuffer, with depth and stencil storage if flagged, clears it, and then
// restores the viewport and the framebuffer in use. The texture must already have its GL name and
// storage.
void CreateTexture(CGLTexture* t, int width, int height) {
  if (t->glTexture < 0) return;
  EnsureStack();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glTexture));
  Graphics_MarkStageStale(s_activeStage);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // There is no mip chain, and GL's default minifying filter needs one; with it the texture would
  // count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  t->framebuffer = static_cast<int>(fb);
  Graphics_BindFramebuffer(t->framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(t->glTexture), 0);
  if (t->flags & kTexDepth) {
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    t->depthRenderbuffer = static_cast<int>(rb);
    // One packed buffer can serve both depth and stencil. Without that support depth gets its own
    // buffer, and stencil a second one if available.
    if (g_GLCaps.packedDepthStencil) {
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    } else {
      glRenderbufferStorage(GL_RENDERBUFFER, g_GLCaps.depth24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, width,
                            height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
      if (g_GLCaps.stencil8) {
        GLuint sb = 0;
        glGenRenderbuffers(1, &sb);
        glBindRenderbuffer(GL_RENDERBUFFER, sb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, sb);
        t->stencilRenderbuffer = static_cast<int>(sb);
        DebugConsole.Output("StencilID: %d\n", t->stencilRenderbuffer);
      }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  // A new target starts transparent black with depth 1.
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  // The scissor test also limits glClear, so it is switched off for the clear and on again after.
  glDisable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  int vx, vy, vw, vh;
  Graphics_GetViewportGL(&vx, &vy, &vw, &vh);
  // On the screen y is converted to count from the opposite edge: with a window height of 720, y =
  // 100 and height 200 become 720 - 100 - 200 = 420.
  if (g_RenderTargetSign == 1) vy = g_WindowHeight - vy - vh;
  glViewport(vx, vy, vw, vh);
  glScissor(vx, vy, vw, vh);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    ReleaseConsole.Output("CreateTexture(): Ooops frame buffer Kaput(1) 0x%04x (%d)\n", status, status);
  Graphics_BindCurrentFramebuffer();
}

// True if the texture is the current level's framebuffer texture or sits in one of its extra
// slots. Before the stack is set up nothing can be a target, so it answers without setting it up.
bool IsCurrentTargetImpl(const CGLTexture* t) {
  if (!s_stackReady) return false;
  const RenderTargetLevel& level = s_levels[s_level];
  if (level.framebuffer != 0 && t->framebuffer == level.framebuffer) return true;
  if (t->glTexture < 0) return false;
  for (int k = 1; k < 4; ++k)
    if (level.colourSlots[k] != 0 && level.colourSlots[k] == t->glTexture) return true;
  return false;
}
}  // namespace

static bool IsCurrentTarget(const CGLTexture* t) { return IsCurrentTargetImpl(t); }

void Graphics_BindFramebufferAt(int id, const char* file, int line) {
  if (id == -1) ReleaseConsole.Output("File: %s\n, Line: %d\n\n", file, line);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(id));
}

void Graphics_BindCurrentFramebuffer() { Graphics_BindFramebuffer(g_CurrentFramebuffer); }

// Drops all levels and starts again with the screen at the given size. Clearing the ready flag
// makes EnsureStack ask GL for its limits anew.
void Graphics_ResetRenderTargets(int screenWidth, int screenHeight) {
  s_stackReady = false;
  EnsureStack();
  s_levels[0].width = screenWidth;
  s_levels[0].height = screenHeight;
  g_TargetWidth = screenWidth;
  g_TargetHeight = screenHeight;
  g_CurrentFramebuffer = 0;
  g_RenderTargetSign = 1;
}

int Graphics_RenderTargetDepth() {
  EnsureStack();
  return s_level;
}

// An index outside the stack is clamped to the nearest level. The reference is to the live entry,
// so later target changes show through it.
const RenderTargetLevel& Graphics_RenderTargetLevelAt(int index) {
  EnsureStack();
  return s_levels[index < 0 ? 0 : index >= kRenderTargetLevels ? kRenderTargetLevels - 1 : index];
}

// Saves the current target by copying it to a new level. No GL call is made, so drawing goes on to
// the same target until one is set. When it returns false nothing was pushed, and there is nothing
// to pop.
bool Graphics_PushRenderTarget() {
  EnsureStack();
  if (s_level >= kRenderTargetLevels - 1) return false;
  s_levels[s_level + 1] = s_levels[s_level];
  ++s_level;
  return true;
}

void Graphics_SetDrawBuffers() {
  if (!Graphics_Started()) return;
  const RenderTargetLevel& level = s_levels[s_level];
  // Level data holds 0 for the screen, which gets back the draw buffer remembered when the stack
  // was set up.
  if (level.framebuffer == 0) {
    glDrawBuffer(static_cast<GLenum>(s_screenDrawBuffer));
    return;
  }
  GLenum buffers[4];
  int n = 0;
  buffers[n++] = GL_COLOR_ATTACHMENT0;
  for (int k = 1; k < 4; ++k)
    if (level.colourSlots[k] != 0) buffers[n++] = GL_COLOR_ATTACHMENT0 + k;
  glDrawBuffers(n, buffers);
}

// Works on whichever framebuffer is bound, so it must run before another one is bound. With clear
// false the level's own list is left alone.
static void DetachSlots(RenderTargetLevel& level, bool clear) {
  for (int k = 1; k < 4; ++k) {
    if (level.colourSlots[k] == 0) continue;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, 0, 0);
    if (clear) level.colourSlots[k] = 0;
  }
}

void Graphics_BindRenderTarget(int framebuffer, int width, int height) {
  EnsureStack();
  RenderTargetLevel& level = s_levels[s_level];
  // The extra slots were attached for this level only; left on, they would still be there when
  // that framebuffer is next used.
  if (level.framebuffer != 0) DetachSlots(level, true);
  Graphics_BindFramebuffer(framebuffer);
  level.framebuffer = framebuffer;
  level.width = width;
  level.height = height;
  g_CurrentFramebuffer = framebuffer;
  g_TargetWidth = width;
  g_TargetHeight = height;
  Graphics_SetDrawBuffers();
}

bool Graphics_SetRenderTarget(int slot, CGLTexture* texture) {
  // Vertices already queued belong to the old target and must be drawn before it changes.
  Graphics_Flush();
  EnsureStack();
  if (slot < 0 || slot >= s_colourSlots || texture == nullptr) return false;
  if (!Graphics_Started()) return true;
  // For a target without GL objects this also creates the framebuffer that the next step needs.
  if (!texture->IsResident()) texture->Upload(true, -1);
  if (slot == 0) {
    if (texture->framebuffer >= 0) {
      Graphics_BindRenderTarget(texture->framebuffer, texture->width, texture->height);
      g_RenderTargetSign = -1;
    }
    return true;
  }
  RenderTargetLevel& level = s_levels[s_level];
  // Extra slots attach to the framebuffer now bound, so slot 0 has to be set first. Setting slot 0
  // later clears them again through Graphics_BindRenderTarget.
  if (level.framebuffer != 0 && texture->glTexture >= 0) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D,
                           static_cast<GLuint>(texture->glTexture), 0);
    level.colourSlots[slot] = texture->glTexture;
    Graphics_SetDrawBuffers();
  }
  return true;
}

// Goes back to the target saved by the matching push, and returns false at level 0. Queued
// vertices are flushed first, while the inner target is still bound.
bool Graphics_PopRenderTarget() {
  Graphics_Flush();
  EnsureStack();
  if (s_level == 0) return false;
  // The level is about to be dropped, so only GL's attachments are removed. This comes before the
  // bind below, while the inner framebuffer is still current.
  if (Graphics_Started()) DetachSlots(s_levels[s_level], false);
  const RenderTargetLevel& previous = s_levels[s_level - 1];
  if (Graphics_Started()) {
    Graphics_BindFramebuffer(previous.framebuffer);
    // A target set inside this level took the extra slots off the shared
    // framebuffer (the level began as a copy of this one): put them back.
    if (previous.framebuffer != 0)
      for (int k = 1; k < 4; ++k)
        if (previous.colourSlots[k] != 0)
          glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D,
                                 static_cast<GLuint>(previous.colourSlots[k]), 0);
  }
  g_CurrentFramebuffer = previous.framebuffer;
  g_TargetWidth = previous.width;
  g_TargetHeight = previous.height;
  --s_level;
  if (s_level == 0) g_RenderTargetSign = 1;
  // Has to follow the change of s_level, since the buffers are chosen from the current level.
  Graphics_SetDrawBuffers();
  return true;
}

// --- textures filled in bands ---------------------------------------------------

CGLTexture* CGLTexture::CreateForBands(int width, int height) {
  CGLTexture* t = Create(width, height, 0, kTexFormatRGBA8888);
  if (t->pixels == nullptr || !Graphics_Started()) return t;  // sent whole at its first bind
  // Storage only: sending the zeroed image would cost the very copy the bands
  // spread over frames.
  t->glTexture = static_cast<int>(NewGLTexture());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Marked as if SendPixels had sent it, so NeedsUpload treats it like other pixel textures and a
  // bind does not send the whole image again without cause.
  t->flags |= kTexFromPixels | kTexResident;
  if (TextureGroup_LogEnabled) TextureGroup_Report(t, "unpacked");
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) t->flags |= kTexNPOT;
  t->force = 1;
  t->samplerVersion = -1;
  return t;
}

// Copies a band of whole rows into memory and sends it on. For a 1024 wide texture, y = 256 and
// count = 64 write 262144 bytes from byte 1048576.
void CGLTexture::SendRows(CGLTexture* t, const uint8_t* rows, int y, int count) {
  // Written as height - y so that a large count cannot overflow a sum; a y past the end makes the
  // difference negative and is refused too.
  if (t == nullptr || t->pixels == nullptr || rows == nullptr || y < 0 || count <= 0 || count > t->height - y) return;
  const size_t rowBytes = static_cast<size_t>(t->width) * 4;
  // UpdateRegion sends from the memory copy, so the rows must be there first. Keeping them also
  // lets a later reload send the full image.
  memcpy(t->pixels + static_cast<size_t>(y) * rowBytes, rows, static_cast<size_t>(count) * rowBytes);
  UpdateRegion(t, 0, y, t->width, count);
}
