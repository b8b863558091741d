// The background table: backgrounds by index with a parallel array of names.
// Run-time adds grow both arrays by one slot; a deleted background leaves an
// empty slot that is never reused. Web addresses are fetched through the HTTP
// layer, which reports back through Background_OnImageLoaded; the reply's
// image is decoded on a worker while frames go on (as a downloaded sprite's),
// and the frame after it is done gives the slot the image and raises the
// event.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Background/Background_Class.h"
#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Sprite/Image_DecodeWork.h"
#include "Support/Clock.h"

struct BackgroundDecode {
  char* url = nullptr;
  int index = -1, flags = 0;
  uint8_t* body = nullptr;  // the worker frees it once decoded
  size_t size = 0;
  int limit = 0;              // the largest texture side, read on the main thread
  CBitmap32* image = nullptr;  // the decoded image, once done
  int texture = -1;            // the image's texture while its rows go in
  int rowsSent = 0;
  ImageDecodeWork work;
};

namespace {

CBackground** g_backgrounds = nullptr;
char** g_names = nullptr;
int g_count = 0;
int g_capacity = 0;  // slots the two arrays hold, g_count of them in use
BackgroundWebLink g_web;

char* CopyName(const char* text) {
  const size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

// Makes room for count slots. The arrays grow by half again at least, so that
// a game adding backgrounds one at a time (tens of thousands of colour
// backgrounds) copies the table a few dozen times, not once per background.
void Resize(int count) {
  if (g_backgrounds == nullptr || count > g_capacity) {
    const int slots = std::max({count, g_capacity + g_capacity / 2, 16});
    g_backgrounds = static_cast<CBackground**>(MemRealloc(g_backgrounds, sizeof(CBackground*) * size_t(slots)));
    g_names = static_cast<char**>(MemRealloc(g_names, sizeof(char*) * size_t(slots)));
    g_capacity = slots;
  }
  for (int i = g_count; i < count; ++i) {
    g_backgrounds[i] = nullptr;
    g_names[i] = nullptr;
  }
}

bool InTable(int index) { return index >= 0 && index < g_count; }

int Append(CBackground* background) {
  Resize(g_count + 1);
  const int index = g_count++;
  g_backgrounds[index] = background;
  char name[40];
  snprintf(name, sizeof name, "__newbackground%d", index);
  g_names[index] = CopyName(name);
  return index;
}

bool IsWebAddress(const char* name) { return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0; }

// The save area first, then the bundle; false when the file is in neither.
bool FileExists(const char* name) { return File_ExistsSave(name) || File_ExistsBundle(name); }

int Flags(bool removeBackground, bool smooth, bool preload) {
  return (removeBackground ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
}

bool StartRequest(const char* url, int index, int flags) {
  if (g_web.httpGet == nullptr) {
    ReleaseConsole.Output("Background: no HTTP layer in this build to fetch %s\n", url);
    return false;
  }
  if (!g_web.httpGet(url, index, flags)) return false;
  if (g_web.setProgressLogging != nullptr) g_web.setProgressLogging(true);
  return true;
}

// Builds a background from a file, or null (with the message) when it cannot.
CBackground* FromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
  auto* background = new CBackground();
  if (!background->LoadFromFile(name, transparent, smooth, preload, keepAlpha)) {
    delete background;
    return nullptr;
  }
  return background;
}

bool ReplaceSlot(int index, CBackground* fresh) {
  if (fresh == nullptr) return false;
  delete g_backgrounds[index];
  g_backgrounds[index] = fresh;
  return true;
}

int32_t FindBackground(const char* name) { return Background_Find(name); }

bool BackgroundSize(int32_t index, int32_t* width, int32_t* height) {
  CBackground* b = Background_Get(index);
  if (b == nullptr) return false;
  *width = b->GetWidth();
  *height = b->GetHeight();
  return true;
}

}  // namespace

BackgroundWebLink& Background_WebLink() { return g_web; }

void Background_Clear() {
  for (int i = 0; i < g_count; ++i) {
    delete g_backgrounds[i];
    if (g_names[i] != nullptr) MemFree(g_names[i]);
  }
  if (g_backgrounds != nullptr) MemFree(g_backgrounds);
  if (g_names != nullptr) MemFree(g_names);
  g_backgrounds = nullptr;
  g_names = nullptr;
  g_count = 0;
  g_capacity = 0;
}

bool Background_Load(uint8_t* data, uint32_t length, uint8_t* image) {
  Background_Clear();
  uint32_t count = 0;
  if (!GameData_NamedListCount(data, length, "BGND", "background", &count)) return false;
  Resize(static_cast<int>(count));
  g_count = static_cast<int>(count);
  const uint32_t imageSize = GameData_LoadingImageSize();
  GameDataView view(image, imageSize);
  return GameData_WalkNamedRecords(data, count, view, "BGND", "background", [&](uint32_t i, uint32_t offset, const char* name) {
    auto* background = new CBackground();
    char error[128] = "";
    if (!background->LoadFromChunk(image + offset, image, imageSize, g_Header.version2, error, sizeof error)) {
      ReleaseConsole.Output("Chunk BGND: background %u %s\n", i, error);
      delete background;
      return false;
    }
    g_backgrounds[i] = background;
    g_names[i] = CopyName(name);
    return true;
  });
}

void Background_InitTextures() {
  for (int i = 0; i < g_count; ++i)
    if (g_backgrounds[i] != nullptr) {
      g_backgrounds[i]->CreateTexture();
      g_backgrounds[i]->MakeTexturePageEntry();
    }
}

int Background_Count() { return g_count; }
bool Background_Exists(int index) { return InTable(index) && g_backgrounds[index] != nullptr; }
CBackground* Background_Get(int index) { return InTable(index) ? g_backgrounds[index] : nullptr; }

const char* Background_GetName(int index) {
  if (!Background_Exists(index) || g_names[index] == nullptr) return "<undefined>";
  return g_names[index];
}

int Background_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_count; ++i)
    if (g_backgrounds[i] != nullptr && g_names[i] != nullptr && strcmp(g_names[i], name) == 0) return i;
  return -1;
}

int Background_AddEmpty() { return Append(new CBackground()); }

int Background_Add(const char* name, bool removeBackground, bool smooth, bool preload) {
  if (name == nullptr) return -1;
  if (IsWebAddress(name)) {
    const int index = Append(new CBackground());
    if (!StartRequest(name, index, Flags(removeBackground, smooth, preload))) {
      // Nothing will ever arrive: the slot goes again.
      delete g_backgrounds[index];
      MemFree(g_names[index]);
      --g_count;
      return -1;
    }
    return index;
  }
  if (!FileExists(name)) return -1;
  CBackground* fresh = FromFile(name, removeBackground, smooth, preload, !removeBackground);
  return fresh != nullptr ? Append(fresh) : -1;
}

int Background_AddAlpha(const char* name, bool preload) {
  if (name == nullptr || !FileExists(name)) return -1;
  CBackground* fresh = FromFile(name, true, false, preload, true);
  return fresh != nullptr ? Append(fresh) : -1;
}

bool Background_Replace(int index, const char* name, bool removeBackground, bool smooth, bool preload) {
  if (name == nullptr || !InTable(index)) return false;
  if (IsWebAddress(name)) {
    if (g_backgrounds[index] == nullptr) g_backgrounds[index] = new CBackground();
    StartRequest(name, index, Flags(removeBackground, smooth, preload));
    return false;
  }
  if (!FileExists(name)) return false;
  return ReplaceSlot(index, FromFile(name, removeBackground, smooth, preload, !removeBackground));
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload) {
  if (name == nullptr || !InTable(index) || !FileExists(name)) return false;
  return ReplaceSlot(index, FromFile(name, true, false, preload, true));
}

namespace {

bool RemovesBackground(int flags) { return (flags & 1) != 0; }

void DecodeOffFrame(BackgroundDecode* job) {
  const bool removeBackground = RemovesBackground(job->flags);
  job->image = CBackground::DecodeImage(job->body, job->size, removeBackground, (job->flags & 2) != 0,
                                        !removeBackground, job->limit);
  MemFree(job->body);
  job->body = nullptr;
}

// The end of a reply whose image is `image` (taken; null when it did not
// decode), with its texture when made already (taken).
void TakeImage(const char* url, int flags, CBackground* background, CBitmap32* image, int texture = -1) {
  if (image == nullptr) {
    ReleaseConsole.Output("Failed to decode data in Sprite_Add %s\n", url);
    return;
  }
  background->AdoptImage(image, RemovesBackground(flags), (flags & 2) != 0, (flags & 4) != 0, texture);
}

// Makes this frame's bands of the decoded image's texture (a frame's share of
// pixels, within its time); true once it is whole (or when the graphics make
// textures whole only, as the image is adopted).
bool SendTextureBand(BackgroundDecode* job) {
  const ResourceGraphics& gfx = GameData_Graphics();
  CBitmap32* image = job->image;
  if (image == nullptr || gfx.textureBegin == nullptr || gfx.textureRows == nullptr) return true;
  const int w = image->GetWidth(), h = image->GetHeight();
  if (job->rowsSent == 0) {
    if (job->texture < 0) job->texture = gfx.textureBegin(w, h);
    if (job->texture < 0) return true;
  }
  const int64_t rowBytes = int64_t(w) * 4;
  const auto band = int(std::clamp<int64_t>(kImageTextureBandBytes / rowBytes, 1, h));
  const int64_t deadline = Timing_Now() + kImageTextureMicrosPerFrame;
  for (int64_t sent = 0; job->rowsSent < h && sent < kImageTextureBytesPerFrame;) {
    if (sent > 0 && Timing_Now() >= deadline) break;
    const int rows = std::min(band, h - job->rowsSent);
    gfx.textureRows(job->texture, reinterpret_cast<const uint8_t*>(image->GetPixels()) + rowBytes * job->rowsSent,
                    job->rowsSent, rows);
    job->rowsSent += rows;
    sent += rowBytes * rows;
  }
  return job->rowsSent == h;
}

}  // namespace

int Background_OnImageLoaded(const char* url, int index, int flags, int httpStatus, const uint8_t* body, size_t size,
                             int32_t* map) {
  const int status = body != nullptr && size > 0 ? 0 : -1;
  CBackground* background = Background_Get(index);
  const bool loads = httpStatus == 200 && status == 0 && background != nullptr;
  if (loads && g_web.awaitDecode != nullptr) {
    auto* job = new BackgroundDecode;
    job->body = static_cast<uint8_t*>(MemAlloc(size));
    if (job->body != nullptr) {
      memcpy(job->body, body, size);
      job->url = CopyName(url);
      job->index = index;
      job->flags = flags;
      job->size = size;
      job->limit = CBackground::MaxTextureSize();
      // The decoded image and the background's copy of it.
      job->work.Set(ImageDecode_Estimate(body, size, 2), [job] { DecodeOffFrame(job); });
      job->work.Poll();
      g_web.awaitDecode(job);
      *map = -1;
      return 0;  // the event comes with the decoded image
    }
    Background_DiscardDecode(job);
  }
  *map = g_web.makeImageMap != nullptr ? g_web.makeImageMap(url, index, httpStatus, status) : -1;
  if (loads) {
    const bool removeBackground = RemovesBackground(flags);
    TakeImage(url, flags, background,
              CBackground::DecodeImage(body, size, removeBackground, (flags & 2) != 0, !removeBackground,
                                       CBackground::MaxTextureSize()));
  }
  return kEventImageLoaded;
}

bool Background_PollDecode(BackgroundDecode* job) {
  if (!job->work.Poll()) return false;
  // A slot deleted meanwhile needs no texture.
  if (Background_Get(job->index) == nullptr || job->image == nullptr) return true;
  // Large images finish one a frame (Image_DecodeWork.h).
  return job->work.TakeFinishTurn() && SendTextureBand(job);
}

int32_t Background_FinishDecode(BackgroundDecode* job, int32_t* map) {
  job->work.End();
  if (!job->work.Messages().empty()) ReleaseConsole.Output("%s", job->work.Messages().c_str());
  *map = g_web.makeImageMap != nullptr ? g_web.makeImageMap(job->url, job->index, 200, 0) : -1;
  CBackground* background = Background_Get(job->index);
  if (background != nullptr) {
    const bool whole = job->image != nullptr && job->texture >= 0 && job->rowsSent == job->image->GetHeight();
    TakeImage(job->url, job->flags, background, job->image, whole ? job->texture : -1);
    job->image = nullptr;
    if (whole) job->texture = -1;
  }
  return kEventImageLoaded;
}

void Background_DiscardDecode(BackgroundDecode* job) {
  job->work.End();
  if (job->texture >= 0 && GameData_Graphics().textureFree != nullptr) GameData_Graphics().textureFree(job->texture);
  delete job->image;
  MemFree(job->body);
  if (job->url != nullptr) MemFree(job->url);
  delete job;
}

bool Background_Delete(int index) {
  if (!Background_Exists(index)) return false;
  delete g_backgrounds[index];
  g_backgrounds[index] = nullptr;
  if (g_names[index] != nullptr) MemFree(g_names[index]);
  g_names[index] = nullptr;
  return true;
}

int Background_Duplicate(int index) {
  CBackground* source = Background_Get(index);
  if (source == nullptr) return -1;
  auto* copy = new CBackground();
  copy->Assign(source);
  copy->MakeBitmapFromTexture();
  return Append(copy);
}

bool Background_Assign(int destination, int source) {
  CBackground* from = Background_Get(source);
  if (from == nullptr || !InTable(destination)) return false;
  if (g_backgrounds[destination] == nullptr) g_backgrounds[destination] = new CBackground();
  g_backgrounds[destination]->Assign(from);
  return true;
}

void Background_Shutdown() {
  for (int i = 0; i < g_count; ++i)
    if (g_backgrounds[i] != nullptr) g_backgrounds[i]->FreeTexture();
  Background_Clear();
}

void Background_RegisterServices() {
  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_BACKGROUND] = FindBackground;
  game.backgroundSize = BackgroundSize;
  GameLinks_SetHooks(&game);
}
