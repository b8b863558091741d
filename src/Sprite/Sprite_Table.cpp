// The sprite table, the sprite chunk loader and the table operations of the
// sprite built-ins.
#include "Sprite/Sprite_Table.h"
#include "Sprite/Sprite_Vector.h"

#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/LoadSave.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Platform/RobinHoodMap.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Support/MemoryStream.h"

// Keeps sprites and their names in two parallel arrays under one count, with a map that leads from
// a name back to its slot. Map keys and the sprites' name fields point at strings owned by the
// name array, so ForgetName takes a string out of the map before freeing it, and Identify links a
// sprite to its slot again after a change. Bulk loads size the arrays once and fill the slots in
// order. Run-time adds append a slot, load into it and drop it again on failure; a finished load,
// copy or delete then marks the instances that use the slot.
bool Sprite_SkeletonFailed(const CSprite* sprite);
void Sprite_ReportSkeletonError(const char* spriteName);
void Sprite_RegisterCollisionServices(InstanceResourceHooks* resources);

namespace {

// A null entry is an empty slot. The table owns the sprites, and the strings in g_names as well;
// both arrays are indexed by the same sprite index.
CSprite** g_sprites = nullptr;
char** g_names = nullptr;
int32_t g_count = 0;
using NameMap = RobinHoodMap<const char*, int32_t>;
NameMap* g_nameMap = nullptr;

// Made on first use and then kept: clearing the table empties the map but leaves it allocated for
// the next load.
NameMap& Names() {
  if (g_nameMap == nullptr) g_nameMap = new NameMap(128, -1);
  return *g_nameMap;
}

char* CopyName(const char* text) {
  size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

void Resize(int32_t count) {
  // A count of 0 still asks for one element, so neither array is reallocated to zero bytes. Slots
  // from the old g_count upward are nulled, which is why g_count is updated last: growing from 3
  // to 5 clears slots 3 and 4.
  size_t n = size_t(count > 0 ? count : 1);
  g_sprites = static_cast<CSprite**>(MemRealloc(g_sprites, sizeof(CSprite*) * n));
  g_names = static_cast<char**>(MemRealloc(g_names, sizeof(char*) * n));
  for (int32_t i = g_count; i < count; ++i) {
    g_sprites[i] = nullptr;
    g_names[i] = nullptr;
  }
  g_count = count;
}

// The entry of a slot's name leaves the map when it is the slot's.
void ForgetName(int32_t index) {
  char* name = g_names[index];
  if (name == nullptr) return;
  // Two slots may carry the same text, and the map then leads to the one entered last. With slots
  // 2 and 7 both named "a", Find gives 7, so forgetting slot 2 leaves the entry alone. The entry
  // goes before MemFree because its key is this very string.
  if (Names().Find(name) == index) Names().Delete(name);
  MemFree(name);
  g_names[index] = nullptr;
}

void EnterName(int32_t index) {
  const char* name = g_names[index];
  if (name == nullptr) return;
  // An older slot's entry under the same text is removed first, so the key in the map is this
  // slot's string and not one that is freed with the older slot.
  Names().Delete(name);
  Names().Insert(name, index);
}

// Frees the old string before it copies the new one, so the text passed must not be the slot's own
// name. A sprite already in the slot needs Identify afterwards, and the map knows nothing of the
// name until EnterName runs.
void SetName(int32_t index, const char* text) {
  ForgetName(index);
  g_names[index] = CopyName(text);
}

// Appends a slot with a new sprite named "__newsprite<index>"; the name is
// entered in the map by the caller.
int32_t AppendSlot() {
  // The old count is the new index: with 12 slots present the sprite gets index 12 and the name
  // "__newsprite12". Its own index and name fields are left for Identify.
  int32_t index = g_count;
  Resize(g_count + 1);
  char name[256];
  snprintf(name, sizeof name, "__newsprite%d", index);
  g_names[index] = CopyName(name);
  g_sprites[index] = new CSprite();
  return index;
}

// Drops the last slot again after a failed load.
void DropLastSlot(int32_t index) {
  // Only the last slot can go, since taking out another would shift the indices behind it. The
  // sprite is deleted before the name it may point at. The arrays keep their size; the next append
  // nulls this slot again in Resize.
  if (index != g_count - 1) return;
  delete g_sprites[index];
  g_sprites[index] = nullptr;
  ForgetName(index);
  --g_count;
}

// The sprite borrows the table's string and gets no copy, so this must run again whenever the
// slot's name or sprite is replaced. The slot must hold a sprite.
void Identify(int32_t index) {
  g_sprites[index]->index = index;
  g_sprites[index]->name = g_names[index];
}

bool IsUrl(const char* text) { return strncmp(text, "http://", 7) == 0 || strncmp(text, "https://", 8) == 0; }

SpriteDownload Download(int32_t index, int32_t frames, bool precise, bool removeBack, bool smooth, bool preload,
                        int32_t xOrigin, int32_t yOrigin) {
  // The four switches become bits of one word: precise and smooth alone give kDownloadPrecise |
  // kDownloadSmooth.
  return SpriteDownload{index, frames, xOrigin, yOrigin,
                        (precise ? kDownloadPrecise : 0) | (removeBack ? kDownloadRemoveBack : 0) |
                            (smooth ? kDownloadSmooth : 0) | (preload ? kDownloadPreload : 0)};
}

// A file name found in the bundle or the save area.
bool FileFound(const char* name) { return File_ExistsBundle(name) || File_ExistsSave(name); }

bool LoadFileInto(CSprite* sprite, const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                  int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
  // The last dot decides and case does not matter, so "ship.v2.ZQS" is a vector file. That path
  // takes only the origin; frames, precise, removeBack, smooth and keepAlpha do not reach it.
  const char* dot = strrchr(name, '.');
  if (dot != nullptr && strcasecmp(dot, ".zqs") == 0) return Sprite_LoadVectorFile(sprite, name, xOrigin, yOrigin);
  return sprite->LoadFromFile(name, frames, precise, removeBack, smooth, 0, xOrigin, yOrigin, keepAlpha);
}

// Returns false and leaves *out untouched for a bad index or an empty slot, so the caller must
// test the result before reading the fields.
bool SpriteInfo(int32_t index, InstanceSpriteInfo* out) {
  CSprite* s = Sprite_Get(index);
  if (s == nullptr) return false;
  out->width = s->width;
  out->height = s->height;
  out->bboxLeft = s->bbox[0];
  out->bboxTop = s->bbox[1];
  out->bboxRight = s->bbox[2];
  out->bboxBottom = s->bbox[3];
  out->originX = s->xOrigin;
  out->originY = s->yOrigin;
  out->frameCount = s->frameCount;
  out->kind = s->spriteType;
  out->preciseMask = s->precise;
  out->rotatedBox = s->rotatedRectMask;
  return true;
}

// Instances showing the sprite (or using it as their mask), active or
// deactivated, recompute their boxes. Each successor is taken first.
void MarkInstancesUsing(int32_t index) {
  // A missing room hook gives a null list, which the loop passes over, so table changes also work
  // while there is no active list.
  InstanceList* lists[2] = {Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr,
                            Object_RoomDeactivatedList()};
  for (InstanceList* list : lists) {
    if (list == nullptr) continue;
    for (CInstance* i = list->head, *next = nullptr; i != nullptr; i = next) {
      next = i->nextInRoom;
      if (i->i_spriteindex == index || i->i_maskindex == index) i->MarkDirty();
    }
  }
}

const char* SpriteName(int32_t index) { return Sprite_Exists(index) ? g_names[index] : nullptr; }

}  // namespace

// ---- the table ------------------------------------------------------------------

void Sprite_Clear() {
  for (int32_t i = 0; i < g_count; ++i) {
    delete g_sprites[i];
    if (g_names[i] != nullptr) MemFree(g_names[i]);
  }
  MemFree(g_sprites);
  MemFree(g_names);
  g_sprites = nullptr;
  g_names = nullptr;
  g_count = 0;
  Names().Clear();
}

bool Sprite_Load(uint8_t* data, uint32_t length, uint8_t* image) {
  // The old table goes before the chunk is looked at, so a chunk whose list cannot be read leaves
  // the table empty.
  Sprite_Clear();
  uint32_t count = 0;
  if (!GameData_NamedListCount(data, length, "SPRT", "sprite", &count)) return false;
  Resize(int32_t(count));
  GameDataView view(image, GameData_LoadingImageSize());
  char error[256];
  return GameData_WalkNamedRecords(data, count, view, "SPRT", "sprite", [&](uint32_t i, uint32_t offset, const char* name) {
    auto* sprite = new CSprite();
    error[0] = '\0';
    // A sprite enters its slot only once its record has loaded. On failure it is deleted and the
    // slot stays null, while sprites from earlier records remain in the table.
    if (!sprite->LoadFromChunk(view, offset, g_Header.version2, error, sizeof error)) {
      ReleaseConsole.Output("Chunk SPRT: sprite %u (%s): %s\n", i, name, error);
      delete sprite;
      return false;
    }
    g_sprites[i] = sprite;
    // The order matters: SetName makes the string, EnterName uses it as the key and Identify
    // points the sprite at it. The skeleton report after them reads the finished name.
    SetName(int32_t(i), name);
    EnterName(int32_t(i));
    Identify(int32_t(i));
    if (Sprite_SkeletonFailed(sprite)) Sprite_ReportSkeletonError(g_names[i]);
    return true;
  });
}

bool Sprite_LoadFromStream(MemoryStream* stream) {
  const int32_t version = stream->ReadInt32();
  if (version != 800 && version != 400) return false;
  // Checked against the bytes left before the present table is cleared, so a refused header
  // changes nothing. The product is taken in 64 bits because a count like 0x40000000 times 4 would
  // overflow 32.
  const int32_t count = stream->ReadInt32();
  // Each slot takes at least one word.
  if (count < 0 || int64_t(count) * 4 > stream->Left()) return false;
  Sprite_Clear();
  Resize(count);
  for (int32_t i = 0; i < count; ++i) {
    // Version 800 keeps each slot in a compressed block of its own, deleted at the end of the
    // round. Version 400 reads its slots straight from the main stream, and block stays null.
    MemoryStream* block = version == 800 ? stream->ReadCompressedStream() : nullptr;
    if (version == 800 && block == nullptr) return false;
    MemoryStream* slot = version == 800 ? block : stream;
    bool ok = true;
    if (slot->ReadBool()) {
      char* name = slot->ReadString();
      g_sprites[i] = new CSprite();
      SetName(i, name != nullptr ? name : "");
      MemFree(name);
      EnterName(i);
      // Set before the load so the sprite has its index and name while it reads, and again after
      // it so the table's values stand whatever the load did to those fields.
      Identify(i);
      ok = g_sprites[i]->LoadFromStream(slot);
      Identify(i);
      if (ok) {
        g_sprites[i]->CreateTextures();
        g_sprites[i]->CreatePageEntries();
      }
    }
    delete block;
    // The slot that failed keeps its partly read sprite and earlier slots stay filled, so after
    // false the caller holds an incomplete table.
    if (!ok) return false;
  }
  return true;
}

void Sprite_InitTextures() {
  for (int32_t i = 0; i < g_count; ++i) {
    if (g_sprites[i] == nullptr) continue;
    g_sprites[i]->CreateTextures();
    g_sprites[i]->CreatePageEntries();
  }
}

void Sprite_FreeTextures() {
  for (int32_t i = 0; i < g_count; ++i)
    if (g_sprites[i] != nullptr) g_sprites[i]->FreeTextures();
}

void Sprite_FreeAll() {
  // The map's keys are the names freed here, so it is emptied with them.
  Names().Clear();
  for (int32_t i = 0; i < g_count; ++i) {
    if (g_names[i] != nullptr) MemFree(g_names[i]);
    if (g_sprites[i] != nullptr) g_sprites[i]->FreeTextures();
    delete g_sprites[i];
  }
  MemFree(g_names);
  MemFree(g_sprites);
  g_names = nullptr;
  g_sprites = nullptr;
  g_count = 0;
}

void Sprite_DeleteAll() {
  for (int32_t i = 0; i < g_count; ++i) delete g_sprites[i];
  MemFree(g_sprites);
  g_sprites = nullptr;
  // The names stay with the map; their array is kept for them.
  g_count = 0;
}

int32_t Sprite_GetCount() { return g_count; }

int32_t Sprite_CountLive() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_count; ++i) n += g_sprites[i] != nullptr;
  return n;
}

bool Sprite_Exists(int32_t index) { return index >= 0 && index < g_count && g_sprites[index] != nullptr; }

CSprite* Sprite_Get(int32_t index) { return index >= 0 && index < g_count ? g_sprites[index] : nullptr; }

const char* Sprite_GetName(int32_t index) {
  if (!Sprite_Exists(index) || g_names[index] == nullptr) return "<undefined>";
  return g_names[index];
}

int32_t Sprite_Find(const char* name) {
  // Looks at the map pointer itself instead of calling Names(), so a search made before any name
  // is entered answers -1 without creating the map.
  if (name == nullptr || g_nameMap == nullptr) return -1;
  return g_nameMap->Find(name);
}

// ---- run-time changes -------------------------------------------------------------

int32_t Sprite_AddEmpty() {
  int32_t index = AppendSlot();
  EnterName(index);
  Identify(index);
  return index;
}

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBack, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin) {
  if (name == nullptr) return -1;
  int32_t index = AppendSlot();
  if (IsUrl(name)) {
    // The slot is handed out at once with an empty sprite, and the request carries its index. It
    // is dropped only when the download cannot be started.
    if (!Sprite_StartDownload(name, Download(index, frames, precise, removeBack, smooth, preload, xOrigin, yOrigin))) {
      DropLastSlot(index);
      return -1;
    }
    EnterName(index);
    return index;
  }
  // The slot already exists here, so a missing file and a failed load both have to drop it. The
  // file's alpha is kept just when removeBack is off.
  if (!FileFound(name) ||
      !LoadFileInto(g_sprites[index], name, frames, precise, removeBack, smooth, xOrigin, yOrigin, !removeBack)) {
    DropLastSlot(index);
    return -1;
  }
  Identify(index);
  EnterName(index);
  MarkInstancesUsing(index);
  return index;
}

// Fills an existing slot, including one emptied by Sprite_Delete. True comes back only for a file
// loaded at once; the address path returns false even when the download has started.
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin) {
  if (index < 0 || index >= g_count || name == nullptr) return false;
  if (IsUrl(name)) {
    if (g_sprites[index] == nullptr) g_sprites[index] = new CSprite();
    Sprite_StartDownload(name, Download(index, frames, precise, removeBack, smooth, preload, xOrigin, yOrigin));
    return false;
  }
  if (!FileFound(name)) return false;
  if (g_sprites[index] == nullptr) g_sprites[index] = new CSprite();
  bool ok = LoadFileInto(g_sprites[index], name, frames, precise, removeBack, smooth, xOrigin, yOrigin, !removeBack);
  // A deleted slot has lost its name, so it gets the default one for its index: slot 5 becomes
  // "__newsprite5".
  if (g_names[index] == nullptr) {
    char text[256];
    snprintf(text, sizeof text, "__newsprite%d", index);
    g_names[index] = CopyName(text);
  }
  Identify(index);
  EnterName(index);
  MarkInstancesUsing(index);
  return ok;
}

int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool /*preload*/, int32_t xOrigin,
                        int32_t yOrigin) {
  if (name == nullptr) return -1;
  int32_t index = AppendSlot();
  EnterName(index);
  // Unlike Sprite_Add, this turns on removeBack and keepAlpha together and leaves smooth off. The
  // name is already in the map at this point, and DropLastSlot takes it out again on failure.
  if (!FileFound(name) || !g_sprites[index]->LoadFromFile(name, frames, precise, true, false, 0, xOrigin, yOrigin,
                                                          true)) {
    DropLastSlot(index);
    return -1;
  }
  Identify(index);
  MarkInstancesUsing(index);
  return index;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool /*preload*/,
                         int32_t xOrigin, int32_t yOrigin) {
  if (index < 0 || index >= g_count || name == nullptr || !FileFound(name)) return false;
  if (g_sprites[index] == nullptr) g_sprites[index] = new CSprite();
  bool ok = g_sprites[index]->LoadFromFile(name, frames, precise, true, false, 0, xOrigin, yOrigin, true);
  Identify(index);
  MarkInstancesUsing(index);
  return ok;
}

int32_t Sprite_AddFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t frames, bool precise,
                             bool smooth, int32_t xOrigin, int32_t yOrigin) {
  int32_t index = AppendSlot();
  if (!g_sprites[index]->LoadFromPixels(rgba, width, height, frames, precise, false, smooth, xOrigin, yOrigin,
                                        true)) {
    DropLastSlot(index);
    return -1;
  }
  Identify(index);
  EnterName(index);
  MarkInstancesUsing(index);
  return index;
}

bool Sprite_Delete(int32_t index) {
  if (!Sprite_Exists(index)) return false;
  // The sprite goes first because its name field points at the string that ForgetName frees.
  // Instances are marked last, when the slot already reads as empty.
  delete g_sprites[index];
  g_sprites[index] = nullptr;
  ForgetName(index);
  MarkInstancesUsing(index);
  return true;
}

int32_t Sprite_Duplicate(int32_t index) {
  if (!Sprite_Exists(index)) return -1;
  int32_t copy = AppendSlot();
  EnterName(copy);
  // Read after AppendSlot, which may move the arrays; the sprite objects themselves stay where
  // they are.
  CSprite* source = g_sprites[index];
  CSprite* sprite = g_sprites[copy];
  sprite->Assign(source);
  // A copy that still shares the source's page entries gets frames of its
  // own: the source's bitmaps when it already read them back from its pages
  // (for an automatic bounding box), else bitmaps read back now.
  if (!sprite->HasOwnFrames() && (sprite->bitmapCount >= sprite->frameCount || sprite->BuildBitmapsFromPages())) {
    // The copy owns its frames now: new textures and entries, scaled like the
    // shared ones so that the copy draws at the source's size.
    int32_t n = sprite->frameCount;
    // The entries are saved by value, since the copy's pointer array is freed and rebuilt below.
    // The memory starts zeroed, so a frame without an entry keeps srcW 0.
    auto* old = static_cast<TexturePageEntry*>(MemAllocClear(sizeof(TexturePageEntry) * size_t(n > 0 ? n : 1)));
    for (int32_t f = 0; f < n; ++f)
      if (sprite->pageEntries[f] != nullptr) old[f] = *sprite->pageEntries[f];
    MemFree(sprite->pageEntries);
    sprite->pageEntries = nullptr;
    sprite->CreateTextures();
    sprite->CreatePageEntries();
    for (int32_t f = 0; f < n && f < sprite->ownedEntryCount; ++f) {
      // Covers the zeroed frames and keeps the division below from having a zero divisor.
      if (old[f].srcW == 0) continue;
      int32_t ratio = int32_t(float(old[f].tgtW) / float(old[f].srcW));
      TexturePageEntry* e = sprite->pageEntries[f];
      e->tgtW = e->tgtW * ratio;
      e->tgtH = e->tgtH * ratio;
      e->frameW = e->tgtW;
      e->frameH = e->tgtH;
    }
    MemFree(old);
  }
  Identify(copy);
  MarkInstancesUsing(copy);
  return copy;
}

bool Sprite_Assign(int32_t destination, int32_t source) {
  if (destination < 0 || destination >= g_count || !Sprite_Exists(source)) return false;
  if (g_sprites[destination] == nullptr) g_sprites[destination] = new CSprite();
  g_sprites[destination]->Assign(g_sprites[source]);
  // Gives the destination its own index and name after taking over the source's content.
  Identify(destination);
  MarkInstancesUsing(destination);
  return true;
}

void Sprite_MarkInstancesChanged(int32_t index) { MarkInstancesUsing(index); }

// ---- services ----------------------------------------------------------------------

void Sprite_RegisterServices() {

  // Starts from the hooks already in place and changes only the sprite ones, so what others
  // registered survives the write back. The game links below are handled the same way.
  InstanceResourceHooks resources = Instance_Resources();
  resources.spriteGet = SpriteInfo;
  resources.spriteName = SpriteName;
  Sprite_RegisterCollisionServices(&resources);
  Instance_SetResourceHooks(&resources);

  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_SPRITE] = Sprite_Find;
  GameLinks_SetHooks(&game);
}
