// Sprites fetched over HTTP: sprite_add and sprite_replace of an "http://" or
// "https://" name start a GET through the HTTP layer (above the game data,
// reached through Sprite_WebLink) and return at once; the slot holds an empty
// sprite until the reply is handed to Sprite_OnDownload by the asynchronous
// phase of a later frame. The image is decoded, cut into frames and given its
// bounds and masks on a worker thread while frames go on; the asynchronous
// phase of the frames after it is done makes the frames' textures, a bounded
// amount a frame, and the frame that makes the last one loads the slot and
// raises the Image Loaded event. The events of web images keep the order
// their requests were made in: the HTTP layer's wiring holds a finished reply
// or decode until the images asked for before it have had theirs.
//
// The reply never changes a sprite unless it decodes: a failed status, an
// empty body or undecodable data leave the slot as it was, and a slot deleted
// meanwhile is not touched at all. The event's map is made in every case.
//
// The worker owns the copy of the body and the decoded pixels until its work
// is done; after that only the main thread touches the decode. Workers are
// admitted by the memory their image needs (Image_DecodeWork.h); a reply
// beyond them waits, body and all, until the poll of a later frame admits it.
// Large images finish (textures and load) one at a time, never two in a frame.
#include <cstring>

#include "Sprite/Image_DecodeWork.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Platform/MemoryManager.h"

struct SpriteDecode {
  char* url = nullptr;
  SpriteDownload download{};
  uint8_t* body = nullptr;  // the worker frees it once decoded
  size_t size = 0;
  SpriteStrip strip;
  bool decoded = false;
  ImageDecodeWork work;
};

namespace {

SpriteWebLink g_web = {};

bool RemovesBack(const SpriteDownload& download) { return (download.flags & kDownloadRemoveBack) != 0; }

// The worker's part: decode, cut, bounds and masks.
void Decode(SpriteDecode* job) {
  int32_t w = 0, h = 0;
  uint8_t* pixels = Sprite_DecodeImage(job->body, job->size, &w, &h);
  // Only the decoded image is held from here on.
  MemFree(job->body);
  job->body = nullptr;
  if (pixels == nullptr) return;
  const SpriteDownload& d = job->download;
  const bool removeBack = RemovesBack(d);
  job->decoded = Sprite_CutStrip(pixels, w, h, d.frames, removeBack, (d.flags & kDownloadSmooth) != 0, !removeBack,
                                 &job->strip);
  if (job->decoded) Sprite_PrepareStrip(&job->strip, (d.flags & kDownloadPrecise) != 0, removeBack);
}

int32_t ImageMap(const char* url, const SpriteDownload& download, int32_t httpStatus, bool empty) {
  return g_web.makeImageMap != nullptr ? g_web.makeImageMap(url, download.index, httpStatus, empty ? -1 : 0) : -1;
}

// The end of every reply that reached a sprite: the slot's name and index and
// the instances drawing it.
void Settle(CSprite* sprite, int32_t index) {
  sprite->index = index;
  sprite->name = Sprite_GetName(index);
  Sprite_MarkInstancesChanged(index);
}

}  // namespace

SpriteWebLink& Sprite_WebLink() { return g_web; }

bool Sprite_StartDownload(const char* url, const SpriteDownload& download) {
  if (g_web.httpGet == nullptr) {
    ReleaseConsole.Output("Sprite: no HTTP layer in this build to fetch %s\n", url);
    return false;
  }
  if (g_web.setProgressLogging != nullptr) g_web.setProgressLogging(true);
  return g_web.httpGet(url, download);
}

int32_t Sprite_OnDownload(const char* url, int32_t httpStatus, const uint8_t* body, size_t size,
                          const SpriteDownload& download, int32_t* map) {
  const bool empty = body == nullptr || size == 0;
  CSprite* sprite = Sprite_Get(download.index);
  if (httpStatus == 200 && !empty && sprite != nullptr && g_web.awaitDecode != nullptr) {
    auto* job = new SpriteDecode;
    job->body = static_cast<uint8_t*>(MemAlloc(size));
    if (job->body != nullptr) {
      memcpy(job->body, body, size);
      job->url = Text_Duplicate(url);
      job->download = download;
      job->size = size;
      // The decoded image, and its frames cut from it beside it.
      job->work.Set(ImageDecode_Estimate(body, size, download.frames > 1 ? 2 : 1), [job] { Decode(job); });
      job->work.Poll();
      g_web.awaitDecode(job);
      *map = -1;
      return 0;  // the event comes with the decoded image
    }
    Sprite_DiscardDecode(job);
  }
  *map = ImageMap(url, download, httpStatus, empty);
  if (sprite == nullptr) return kSpriteImageLoadedEvent;
  // A reply that is not 200 with data is said as an image that could not be
  // decoded; the sprite stays empty and still gets its index and name.
  const bool removeBack = RemovesBack(download);
  if (httpStatus != 200 || empty ||
      !sprite->LoadFromData(body, size, download.frames, (download.flags & kDownloadPrecise) != 0, removeBack,
                            (download.flags & kDownloadSmooth) != 0, download.xOrigin, download.yOrigin,
                            !removeBack))
    ReleaseConsole.Output("Failed to decode data in Sprite_Add %s\n", url);
  Settle(sprite, download.index);
  return kSpriteImageLoadedEvent;
}

bool Sprite_PollDecode(SpriteDecode* job) {
  if (!job->work.Poll()) return false;
  if (!job->decoded || Sprite_Get(job->download.index) == nullptr) return true;
  return job->work.TakeFinishTurn() && Sprite_StripMakeTextures(&job->strip, kImageTextureBytesPerFrame,
                                                                   kImageTexturesPerFrame, kImageTextureMicrosPerFrame);
}

int Sprite_DecodesRunning() { return ImageDecode_Running(); }

int32_t Sprite_FinishDecode(SpriteDecode* job, int32_t* map) {
  job->work.End();
  if (!job->work.Messages().empty()) ReleaseConsole.Output("%s", job->work.Messages().c_str());
  const SpriteDownload& d = job->download;
  *map = ImageMap(job->url, d, 200, false);
  CSprite* sprite = Sprite_Get(d.index);
  if (sprite == nullptr) return kSpriteImageLoadedEvent;
  if (job->decoded)
    sprite->LoadFromStrip(&job->strip, (d.flags & kDownloadPrecise) != 0, RemovesBack(d),
                          (d.flags & kDownloadSmooth) != 0, d.xOrigin, d.yOrigin);
  else
    ReleaseConsole.Output("Failed to decode data in Sprite_Add %s\n", job->url);
  Settle(sprite, d.index);
  return kSpriteImageLoadedEvent;
}

void Sprite_DiscardDecode(SpriteDecode* job) {
  job->work.End();
  job->strip.Free();
  MemFree(job->body);
  MemFree(job->url);
  delete job;
}
