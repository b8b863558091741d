// Skeleton sprites: loading from records and files, the page-texture hooks,
// atlas texture ids and the name lists. See Skeleton_Sprite.h.
//
// Page textures of a record come from the pending list, one entry per page in
// page order; pages past the last entry reuse it. Loading from files empties
// the list, and the pages then read their image files (save area first, then
// the bundle).
#include "Animation/Skeleton_Sprite.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Skeleton.h"
#include "Base/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/LoadSave.h"
#include "Javascript/RValue.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"

// Loads a skeleton sprite by reading the atlas text first and then the JSON against it, with both
// results owned by one shared holder that instances can keep alive. While the atlas is read, the
// page hook takes its textures from a file-wide pending list if that has entries, and otherwise
// from image files. The loaders must therefore fill or empty that list before they call Build. The
// pending list, its cursor, the release flag and the error text are globals shared by all sprites,
// so loads must not overlap.
CInstance* CurrentSkeletonInstance = nullptr;
bool g_SkeletonBlendModes = false;

namespace {

// Points at an encoded image inside the record without owning it, so the record's memory has to
// outlast its use.
struct PendingTexture {
  const uint8_t* data;
  uint32_t length;
  int32_t width, height;
};

std::vector<PendingTexture> g_pending;
size_t g_pendingCursor = 0;
// True only while SkeletonLoaded's destructor deletes its atlas. DisposePageTexture reads it to
// tell textures that belong to the atlas from borrowed ones.
bool g_releaseTextures = false;
std::string g_errorText;

// Reads a file from the save area, else from the bundle; null when neither has it.
char* ReadEither(const char* name, size_t* size) {
  if (File_ExistsSave(name)) return File_ReadSave(name, size);
  if (File_ExistsBundle(name)) return File_ReadBundle(name, size);
  return nullptr;
}

// Gives the page its size and texture. A page whose image cannot be read or made simply keeps the
// texture id it came with, and no error is reported from here.
void CreatePageTexture(RigAtlasPage* page, const char* path) {
  if (!g_pending.empty()) {
    const PendingTexture& e = g_pending[g_pendingCursor];
    page->width = e.width;
    page->height = e.height;
    // The texture call takes a signed length, so an empty image or one above 0x7fffffff bytes gets
    // no texture, though the page still has the size from the record.
    if (e.length > 0 && e.length <= 0x7fffffff) {
      // Encoded bytes go in with a width and height of 0, whereas the file path below passes
      // decoded pixels with their true size.
      const int id = Texture_CreateFromImage(0, 0, e.data, int(e.length));
      if (id >= 0 && Texture_GetGLTexture(id) != nullptr) {
        page->textureId = id;
        // The serial is stored beside the id, as an id alone could be given to another texture
        // after this one is freed.
        page->textureSerial = Texture_Serial(id);
      } else if (id >= 0) {
        Texture_Free(id);
      }
    }
    // The cursor stops on the last entry instead of running past it. With two entries and four
    // pages, the pages get entries 0, 1, 1 and 1.
    if (g_pendingCursor + 1 < g_pending.size()) ++g_pendingCursor;
    return;
  }
  size_t size = 0;
  char* file = ReadEither(path, &size);
  if (file == nullptr) return;
  int w = 0, h = 0;
  uint8_t* pixels = size <= 0x7fffffff ? PNG_DecodeToRGBA(file, int(size), &w, &h, false) : nullptr;
  if (pixels != nullptr) {
    page->width = w;
    page->height = h;
    const int id = Texture_CreateFromImage(w, h, pixels, w * h * 4);
    if (id >= 0) {
      page->textureId = id;
      page->textureSerial = Texture_Serial(id);
    }
    // The decoder's pixels have their own release call and are given up only after the texture has
    // been made; the file buffer is freed separately below.
    PNG_FreeDecoded();
  }
  MemFree(file);
}

void DisposePageTexture(RigAtlasPage* page) {
  if (page->textureId >= 0 && g_releaseTextures) Texture_Free(page->textureId);
}

void AddString(CDS_List* list, const std::string& text) {
  RValue v;
  RValue_InitString(&v, text.c_str());
  list->Add(&v);
  RValue_Free(&v);
}

void AddReal(CDS_List* list, double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  list->Add(&v);
}

}  // namespace

void Skeleton_RegisterPageHooks() {
  RigPageHooks hooks;
  hooks.create = CreatePageTexture;
  hooks.dispose = DisposePageTexture;
  Rig_SetPageHooks(hooks);
}

const char* Skeleton_ErrorText() { return g_errorText.c_str(); }
void Skeleton_SetErrorText(const char* text) { g_errorText = text != nullptr ? text : ""; }

// XORs each byte with a mask that depends only on its position: 0x5C for byte 0, 0x79 for byte 1,
// and 0x0A for byte 6, where 92 + 174 = 266 wraps to 10. The position starts from 0 for each text,
// so the JSON and the atlas must be passed separately, not as one block.
void Skeleton_Scramble(uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) text[i] ^= uint8_t(0x5C + 29 * i);
}

SkeletonLoaded::~SkeletonLoaded() {
  // The data goes first because its attachments point into the atlas. The flag is raised only
  // around the atlas, so atlases deleted at other times leave their textures alone.
  delete data;
  g_releaseTextures = true;
  delete atlas;
  g_releaseTextures = false;
}

CSkeletonSprite::~CSkeletonSprite() { Clear(); }

// The raw pointers are mere aliases of what the holder owns, so they are nulled, not deleted.
// Dropping the holder frees the data only if no instance still shares it; the clipper belongs to
// this sprite alone.
void CSkeletonSprite::Clear() {
  data = nullptr;
  atlas = nullptr;
  loaded.reset();
  readerMade_ = false;
  delete clipper;
  clipper = nullptr;
  premultiplied = false;
}

bool CSkeletonSprite::Build(const char* json, size_t jsonLength, const char* atlasText, size_t atlasLength,
                            const char* directory, bool logFirst) {
  std::string error;
  auto holder = std::make_shared<SkeletonLoaded>();
  // The holder is attached before anything is read, so whatever a failed build leaves behind is
  // freed by the next Clear or by the destructor.
  loaded = holder;
  atlas = holder->atlas = RigAtlas::Create(atlasText, atlasLength, directory, &error);
  if (atlas == nullptr) {
    ReleaseConsole.Output("Error: %s\n", error.c_str());
    g_errorText = error;
    return false;
  }
  if (logFirst) {
    const RigAtlasRegion* r = atlas->regions.empty() ? nullptr : atlas->regions.front().get();
    ReleaseConsole.Output("First region name: %s, x: %d, y: %d\n", r != nullptr ? r->name.c_str() : "(none)",
                          r != nullptr ? r->x : 0, r != nullptr ? r->y : 0);
    const RigAtlasPage* p = atlas->pages.front().get();
    ReleaseConsole.Output("First page name: %s, size: %d, %d\n", p->name.c_str(), p->width, p->height);
  }
  // Set before the JSON is read, but IsValid also asks for data, so a sprite whose JSON fails
  // still counts as not valid.
  readerMade_ = true;
  data = holder->data = Rig_ReadSkeletonJson(json, jsonLength, atlas, &error);
  if (data == nullptr) {
    ReleaseConsole.Output("Error: %s\n", error.c_str());
    g_errorText = error;
    return false;
  }
  if (logFirst)
    ReleaseConsole.Output("Default skin name: %s\n",
                          data->defaultSkin != nullptr ? data->defaultSkin->name.c_str() : "(none)");
  return true;
}

bool CSkeletonSprite::LoadFromRecord1(const uint8_t* text, size_t available, uint32_t jsonLength,
                                      uint32_t atlasLength, uint32_t textureLength, int32_t width, int32_t height) {
  // The old skeleton is dropped before the lengths are checked, so a failed load leaves the sprite
  // empty, not with its former content.
  Clear();
  // The sum is made in 64 bits; in 32 bits, lengths such as 0xFFFFFFFF and 2 would wrap to 1 and
  // pass.
  if (uint64_t(jsonLength) + atlasLength + textureLength > available) {
    g_errorText = "the skeleton record's texts and texture run past the end of the data";
    return false;
  }
  if (g_pending.empty()) g_pending.resize(1);
  g_pending.resize(1);
  // The image follows the two texts directly. Since the cursor stays on the last entry, this
  // single one serves all pages of the atlas.
  g_pending[0] = PendingTexture{text + jsonLength + atlasLength, textureLength, width, height};
  g_pendingCursor = 0;
  // The texts are unscrambled in copies, which leaves the record unchanged and able to be loaded
  // again.
  std::string json(reinterpret_cast<const char*>(text), jsonLength);
  std::string atlasText(reinterpret_cast<const char*>(text) + jsonLength, atlasLength);
  Skeleton_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
  Skeleton_Scramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
  return Build(json.data(), json.size(), atlasText.data(), atlasText.size(), "", false);
}

bool CSkeletonSprite::LoadFromRecord2(const uint8_t* text, size_t available, uint32_t jsonLength,
                                      uint32_t atlasLength, uint32_t textureCount) {
  Clear();
  uint64_t at = uint64_t(jsonLength) + atlasLength;
  // Every entry needs at least its 12-byte header, which bounds the count before memory is
  // reserved. With 1000 bytes available and 400 of text, at most 600 / 12 = 50 entries can be
  // real.
  if (at > available || textureCount > (available - at) / 12) {
    g_errorText = "the skeleton record's texts or texture list run past the end of the data";
    return false;
  }
  // Entries are gathered locally and moved to the pending list only once all of them fit, so a
  // broken record does not leave half a list there.
  std::vector<PendingTexture> entries;
  entries.reserve(textureCount);
  for (uint32_t i = 0; i < textureCount; ++i) {
    int32_t w = 0, h = 0;
    uint32_t length = 0;
    if (at + 12 > available) {
      g_errorText = "texture " + std::to_string(i) + " of the skeleton record runs past the end of the data";
      return false;
    }
    // Entries follow one another without padding, so a header may start at any address and is
    // copied out bytewise.
    memcpy(&w, text + at, 4);
    memcpy(&h, text + at + 4, 4);
    memcpy(&length, text + at + 8, 4);
    at += 12;
    // Comparing with the space left avoids adding an unchecked length to the offset; the test
    // above has made sure the subtraction cannot go below zero.
    if (length > available - at) {
      g_errorText = "texture " + std::to_string(i) + " of the skeleton record runs past the end of the data";
      return false;
    }
    entries.push_back(PendingTexture{text + at, length, w, h});
    at += length;
  }
  g_pending = std::move(entries);
  g_pendingCursor = 0;
  std::string json(reinterpret_cast<const char*>(text), jsonLength);
  std::string atlasText(reinterpret_cast<const char*>(text) + jsonLength, atlasLength);
  Skeleton_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
  Skeleton_Scramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
  return Build(json.data(), json.size(), atlasText.data(), atlasText.size(), "", false);
}

// Scans back from the end, so only the last dot of the final component counts: "a.b/hero.old.json"
// gives "hero.old" and "a.b/". A name that starts with its only dot, such as ".hero", is kept
// whole.
void CSkeletonSprite::SplitPath(const char* path, std::string* name, std::string* directory) {
  const size_t n = strlen(path);
  size_t dot = n, separator = std::string::npos;
  for (size_t i = n; i-- > 0;) {
    if (path[i] == '.' && dot == n) dot = i;
    if (path[i] == '/' || path[i] == '\\') {
      separator = i;
      break;
    }
  }
  const size_t start = separator == std::string::npos ? 0 : separator + 1;
  *directory = std::string(path, start);
  *name = std::string(path + start, (dot > start ? dot : n) - start);
}

void CSkeletonSprite::LoadFromPath(const char* path) {
  std::string name, directory;
  SplitPath(path, &name, &directory);
  g_pending.clear();
  LoadFiles(name.c_str(), directory.c_str());
}

bool CSkeletonSprite::LoadFiles(const char* name, const char* directory) {
  Clear();
  // Entries left by an earlier record would otherwise be used for these pages in place of their
  // image files.
  g_pending.clear();
  // The parts are joined without a separator, so a directory that is not empty must end in one, as
  // SplitPath leaves it.
  const std::string atlasPath = std::string(directory) + name + ".atlas";
  const std::string jsonPath = std::string(directory) + name + ".json";
  size_t atlasSize = 0, jsonSize = 0;
  char* atlasText = ReadEither(atlasPath.c_str(), &atlasSize);
  char* json = ReadEither(jsonPath.c_str(), &jsonSize);
  bool ok = false;
  // The JSON is checked first, so when both files are missing the error names that one.
  if (json == nullptr) {
    g_errorText = "\"" + jsonPath + "\" was not found";
  } else if (atlasText == nullptr) {
    g_errorText = "\"" + atlasPath + "\" was not found";
  } else {
    ok = Build(json, jsonSize, atlasText, atlasSize, directory, true);
  }
  MemFree(atlasText);
  MemFree(json);
  return ok;
}

int32_t CSkeletonSprite::GetNumAtlasTextures() const { return atlas != nullptr ? int32_t(atlas->pages.size()) : 0; }

// Any index outside the pages falls back to the first page's id; -1 comes back when there are no
// pages, or when the chosen page has no texture.
int32_t CSkeletonSprite::GetAtlasTextureID(int32_t index) const {
  if (atlas == nullptr || atlas->pages.empty()) return -1;
  if (index <= 0 || size_t(index) >= atlas->pages.size()) return atlas->pages.front()->textureId;
  return atlas->pages[size_t(index)]->textureId;
}

void CSkeletonSprite::ListAnimations(CDS_List* list) const {
  if (list == nullptr || data == nullptr) return;
  for (const auto& a : data->animations) AddString(list, a->name);
}

void CSkeletonSprite::ListSkins(CDS_List* list) const {
  if (list == nullptr || data == nullptr) return;
  for (const auto& s : data->skins) AddString(list, s->name);
}

void CSkeletonSprite::ListBones(CDS_List* list) const {
  if (list == nullptr || data == nullptr) return;
  for (const auto& b : data->bones) AddString(list, b->name);
}

void CSkeletonSprite::ListSlots(CDS_List* list) const {
  if (list == nullptr || data == nullptr) return;
  for (const auto& s : data->slots) AddString(list, s->name);
}

// Makes a new map for each slot and adds the map's id to the list as a real. The maps are not
// destroyed here, so they remain for whoever uses the list.
void CSkeletonSprite::ListSlotData(CDS_List* list) const {
  if (list == nullptr || data == nullptr) return;
  for (const auto& s : data->slots) {
    const char* attachment = s->attachmentName.empty() ? "(none)" : s->attachmentName.c_str();
    const int32_t map = DSMap_CreateFromArgs(3, "name", 0.0, s->name.c_str(), "bone", 0.0, s->bone->name.c_str(),
                                             "attachment", 0.0, attachment);
    AddReal(list, double(map));
  }
}
