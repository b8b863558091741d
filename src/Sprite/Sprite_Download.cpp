// Sprites fetched over HTTP: sprite_add and sprite_replace of an "http://" or
// "https://" name start a GET through the HTTP layer (above the game data,
// reached through Sprite_WebLink) and return at once; the slot holds an empty
// sprite until the reply is handed to Sprite_OnDownload by the asynchronous
// phase of a later frame, which loads it and raises the Image Loaded event.
//
// The reply never changes a sprite unless it decodes: a failed status, an
// empty body or undecodable data leave the slot as it was, and a slot deleted
// meanwhile is not touched at all. The event's map is made in every case.
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

#include "Base/Console.h"

namespace {

SpriteWebLink g_web = {};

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
  *map = g_web.makeImageMap != nullptr ? g_web.makeImageMap(url, download.index, httpStatus, empty ? -1 : 0) : -1;
  CSprite* sprite = Sprite_Get(download.index);
  if (httpStatus != 200 || empty || sprite == nullptr) return kSpriteImageLoadedEvent;
  const bool precise = (download.flags & kDownloadPrecise) != 0;
  const bool removeBack = (download.flags & kDownloadRemoveBack) != 0;
  const bool smooth = (download.flags & kDownloadSmooth) != 0;
  if (!sprite->LoadFromData(body, size, download.frames, precise, removeBack, smooth, download.xOrigin,
                            download.yOrigin, !removeBack))
    ReleaseConsole.Output("Failed to decode data in Sprite_Add %s\n", url);
  sprite->index = download.index;
  sprite->name = Sprite_GetName(download.index);
  Sprite_MarkInstancesChanged(download.index);
  return kSpriteImageLoadedEvent;
}
