// The texture atlas text and the attachments that draw from it.
//
// Atlas text: pages separated by blank lines. A page starts with its image
// file name, followed by "key: value" lines (size, format, filter, repeat and
// pma; only size is used). Then come its regions: a line without a colon
// names a region, and the "key: value" lines after it describe it (xy, size,
// orig, offset, index, split, pad, rotate). Sizes are in texels, with the
// offset of a trimmed region counted from the bottom left of its original
// image. Rotated packing is not supported and is refused.
//
// Texture coordinates are computed after every page has been through the
// page-texture hook, because the hook may set the page's size.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Skeleton.h"

namespace {

// One set of hooks serves all atlases. Both pointers start null and are tested before each call,
// so an atlas can be read with no hooks set; its pages then keep the size from the text and a
// texture id of -1.
RigPageHooks g_pageHooks;

// A carriage return counts as blank, so text with CRLF line ends reads like text with LF. An
// all-blank string comes back empty, which Create takes as a page separator.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Up to four comma-separated integers; false when a field is not a number.
bool Ints(const std::string& value, int32_t* out, int want) {
  const char* p = value.c_str();
  for (int i = 0; i < want; ++i) {
    // strtol leaves end at p when it finds no digits, which is how the empty second field of
    // "4,,5" is caught.
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    // A number too big for a long comes back as LONG_MAX or LONG_MIN, so this range test refuses
    // it too. The limit also keeps sums such as x + width within 32 bits.
    if (end == p || v < -1000000 || v > 1000000) return false;
    out[i] = static_cast<int32_t>(v);
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (i + 1 < want) {
      if (*p != ',') return false;
      ++p;
    }
  }
  while (*p == ' ' || *p == '\t') ++p;
  // Left-over text fails the whole value: "2,4,6" read with want = 2 stores 2 and 4 and still
  // returns false, so out may be used only after a true result.
  return *p == '\0';
}

}  // namespace

void RigColour::Clamp() {
  // NaN fails both comparisons and passes through unchanged.
  auto c = [](float& v) { v = v < 0 ? 0 : v > 1 ? 1 : v; };
  c(r), c(g), c(b), c(a);
}

void Rig_SetPageHooks(const RigPageHooks& hooks) { g_pageHooks = hooks; }

// Reads the text in one pass, in which `page` and `region` say what the next "key: value" line
// belongs to, then runs the page hooks, then completes the regions. The unique_ptr holds the
// half-built atlas, so an early return frees it; on success the caller owns the result.
RigAtlas* RigAtlas::Create(const char* text, size_t length, const char* directory, std::string* error) {
  std::unique_ptr<RigAtlas> atlas(new RigAtlas());
  RigAtlasPage* page = nullptr;
  RigAtlasRegion* region = nullptr;
  bool expectPage = true;
  int lineNumber = 0;
  size_t at = 0;
  auto fail = [&](const std::string& what) {
    *error = "atlas line " + std::to_string(lineNumber) + ": " + what;
    return nullptr;
  };
  // A last line without a newline is still read: end stops at length, and at then becomes length +
  // 1, which ends the loop.
  while (at <= length) {
    size_t end = at;
    while (end < length && text[end] != '\n') ++end;
    std::string raw(text + at, end - at);
    at = end + 1;
    ++lineNumber;
    std::string line = Trim(raw);
    if (line.empty()) {
      // A blank line only sets a flag, so several in a row, or some before the first page, create
      // no empty page.
      expectPage = true;
      region = nullptr;
      if (end >= length) break;
      continue;
    }
    size_t colon = line.find(':');
    // expectPage starts true, so the first line that is not blank either makes a page or fails.
    // Below this block `page` is therefore never null.
    if (expectPage) {
      if (colon != std::string::npos) return fail("a page must start with its image name, not \"" + line + "\"");
      atlas->pages.push_back(std::make_unique<RigAtlasPage>());
      page = atlas->pages.back().get();
      page->name = line;
      expectPage = false;
      region = nullptr;
      continue;
    }
    if (colon == std::string::npos) {
      atlas->regions.push_back(std::make_unique<RigAtlasRegion>());
      region = atlas->regions.back().get();
      region->name = line;
      // This pointer stays valid as pages are added, because the vector holds unique_ptrs and its
      // growth moves only those.
      region->page = page;
      continue;
    }
    std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    int32_t v[4] = {0, 0, 0, 0};
    // No region has been named since the page began, so the line describes the page.
    if (region == nullptr) {
      if (key == "size") {
        if (!Ints(value, v, 2) || v[0] < 0 || v[1] < 0) return fail("bad page size \"" + value + "\"");
        page->width = v[0];
        page->height = v[1];
      } else if (key != "format" && key != "filter" && key != "repeat" && key != "pma") {
        return fail("unknown page setting \"" + key + "\"");
      }
      continue;
    }
    if (key == "rotate") {
      // Only the exact word "false" passes; "true" and an angle such as "90" are both refused.
      if (value != "false") return fail("region \"" + region->name + "\" is rotated, which is not supported");
    } else if (key == "xy") {
      if (!Ints(value, v, 2)) return fail("bad xy \"" + value + "\"");
      region->x = v[0], region->y = v[1];
    } else if (key == "size") {
      if (!Ints(value, v, 2) || v[0] < 0 || v[1] < 0) return fail("bad size \"" + value + "\"");
      region->width = v[0], region->height = v[1];
    } else if (key == "orig") {
      if (!Ints(value, v, 2) || v[0] < 0 || v[1] < 0) return fail("bad orig \"" + value + "\"");
      region->originalWidth = v[0], region->originalHeight = v[1];
    } else if (key == "offset") {
      if (!Ints(value, v, 2)) return fail("bad offset \"" + value + "\"");
      region->offsetX = v[0], region->offsetY = v[1];
    } else if (key == "index") {
      if (!Ints(value, v, 1)) return fail("bad index \"" + value + "\"");
      region->index = v[0];
    } else if (key == "split" || key == "pad") {
      // Checked to be four integers and then dropped, as RigAtlasRegion has no field for them.
      if (!Ints(value, v, 4)) return fail("bad " + key + " \"" + value + "\"");
    } else {
      return fail("unknown region setting \"" + key + "\"");
    }
  }
  if (atlas->pages.empty()) {
    *error = "the atlas has no page";
    return nullptr;
  }
  std::string dir = directory != nullptr ? directory : "";
  for (auto& p : atlas->pages) {
    // The two parts are joined as they stand, so the directory must bring its own separator:
    // "rigs/" and "a.png" give "rigs/a.png".
    if (g_pageHooks.create != nullptr) g_pageHooks.create(p.get(), (dir + p->name).c_str());
  }
  for (auto& r : atlas->regions) {
    // Without an orig line the region counts as untrimmed, and its original size is the packed
    // size.
    if (r->originalWidth == 0 && r->originalHeight == 0) {
      r->originalWidth = r->width;
      r->originalHeight = r->height;
    }
    const RigAtlasPage* p = r->page;
    // A page that still has no size after the hook would mean dividing by zero, so its regions
    // keep coordinates of 0. Otherwise x 64 and width 32 on a page 256 wide give u = 0.25 and u2 =
    // 96 / 256 = 0.375.
    if (p->width > 0 && p->height > 0) {
      r->u = float(r->x) / float(p->width);
      r->v = float(r->y) / float(p->height);
      r->u2 = float(r->x + r->width) / float(p->width);
      r->v2 = float(r->y + r->height) / float(p->height);
    }
  }
  return atlas.release();
}

// The texture coordinates are taken from the caller and not derived from x and y, which stay 0.
// The caller owns the returned atlas.
RigAtlas* RigAtlas::CreateSingle(const std::string& pageName, int32_t textureId, uint32_t textureSerial,
                                 int32_t pageWidth, int32_t pageHeight, const std::string& regionName, int32_t width,
                                 int32_t height, float u, float v, float u2, float v2) {
  auto* atlas = new RigAtlas();
  // The texture came from the caller and not through the create hook, so the destructor must not
  // pass the page to dispose.
  atlas->callsDisposeHook = false;
  atlas->pages.push_back(std::make_unique<RigAtlasPage>());
  RigAtlasPage* page = atlas->pages.back().get();
  page->name = pageName;
  page->textureId = textureId;
  page->textureSerial = textureSerial;
  page->width = pageWidth;
  page->height = pageHeight;
  atlas->regions.push_back(std::make_unique<RigAtlasRegion>());
  RigAtlasRegion* r = atlas->regions.back().get();
  r->name = regionName;
  r->page = page;
  r->width = r->originalWidth = width;
  r->height = r->originalHeight = height;
  r->u = u, r->v = v, r->u2 = u2, r->v2 = v2;
  r->index = 0;
  return atlas;
}

// The body runs before the members are destroyed, so the hook still sees whole pages.
RigAtlas::~RigAtlas() {
  if (!callsDisposeHook || g_pageHooks.dispose == nullptr) return;
  for (auto& p : pages) g_pageHooks.dispose(p.get());
}

// The first match in file order wins, and index is not looked at, so of several regions with one
// name only the first can be found.
RigAtlasRegion* RigAtlas::FindRegion(const std::string& name) const {
  for (const auto& r : regions)
    if (r->name == name) return r.get();
  return nullptr;
}

// ---- attachments ---------------------------------------------------------------------

RigRegionAttachment* Rig_NewRegionAttachment(const RigAtlas* atlas, const std::string& name,
                                             const std::string& path) {
  RigAtlasRegion* region = atlas != nullptr ? atlas->FindRegion(path) : nullptr;
  if (region == nullptr) return nullptr;
  auto* a = new RigRegionAttachment(name);
  a->path = path;
  // Sets only the region and the texture coordinates. The size and the corner offsets are still 0,
  // so the caller has to fill in the placement and then call UpdateOffset.
  a->SetRegion(region);
  return a;
}

// Copies the coordinates, so it must be called again if the region's values change. The bottom
// corners take v2 because v grows down the page. r must not be null.
void RigRegionAttachment::SetRegion(RigAtlasRegion* r) {
  region = r;
  // bottom left, top left, top right, bottom right
  uvs[0] = r->u, uvs[1] = r->v2;
  uvs[2] = r->u, uvs[3] = r->v;
  uvs[4] = r->u2, uvs[5] = r->v;
  uvs[6] = r->u2, uvs[7] = r->v2;
}

// Places the packed part inside the full image, which is centred on the attachment's origin. With
// width 200, an original 100 wide, 80 packed texels, offsetX 10 and scaleX 1: sx = 2, left = -100
// + 20 = -80 and right = -80 + 160 = 80. Call it again after any change to position, size, scale,
// rotation or region.
void RigRegionAttachment::UpdateOffset() {
  float packedW = width, packedH = height, origW = width, origH = height, offX = 0, offY = 0;
  if (region != nullptr && region->originalWidth > 0 && region->originalHeight > 0) {
    packedW = float(region->width), packedH = float(region->height);
    origW = float(region->originalWidth), origH = float(region->originalHeight);
    offX = float(region->offsetX), offY = float(region->offsetY);
  }
  const float sx = origW != 0 ? width / origW * scaleX : 0, sy = origH != 0 ? height / origH * scaleY : 0;
  const float left = -width / 2 * scaleX + offX * sx, bottom = -height / 2 * scaleY + offY * sy;
  const float right = left + packedW * sx, top = bottom + packedH * sy;
  const float radians = rotation * 3.14159265358979f / 180.0f;
  const float c = std::cos(radians), s = std::sin(radians);
  // The corner order must match the one SetRegion uses for uvs, or the image is drawn turned or
  // mirrored.
  const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
  for (int k = 0; k < 4; ++k) {
    const float px = corners[2 * k], py = corners[2 * k + 1];
    // x and y are added after the turn, so rotation spins the image about its own origin and does
    // not move that origin.
    offset[2 * k] = px * c - py * s + x;
    offset[2 * k + 1] = px * s + py * c + y;
  }
}

// stride counts floats from one corner to the next, so positions can be written between other
// vertex data. out needs room up to index at + 3 * stride + 1.
void RigRegionAttachment::ComputeWorldVertices(const RigBone& bone, float* out, int at, int stride) const {
  for (int k = 0; k < 4; ++k, at += stride) {
    const float ox = offset[2 * k], oy = offset[2 * k + 1];
    out[at] = ox * bone.a + oy * bone.b + bone.worldX;
    out[at + 1] = ox * bone.c + oy * bone.d + bone.worldY;
  }
}

void RigVertexAttachment::ComputeWorldVertices(const RigSlot& slot, int start, int count, float* out, int at,
                                               int stride) const {
  const RigBone& bone = *slot.bone;
  // start and count are in floats, not vertices. A range past the end is cut short, and the loop
  // below skips a last x that has no y.
  const int end = start + count > int(vertices.size()) ? int(vertices.size()) : start + count;
  for (int i = start; i + 1 < end; i += 2, at += stride) {
    const float vx = vertices[size_t(i)], vy = vertices[size_t(i) + 1];
    out[at] = vx * bone.a + vy * bone.b + bone.worldX;
    out[at + 1] = vx * bone.c + vy * bone.d + bone.worldY;
  }
}

void RigMeshAttachment::UpdateUVs() {
  uvs.resize(regionUVs.size());
  float u = 0, v = 0, du = 1, dv = 1;
  if (region != nullptr) u = region->u, v = region->v, du = region->u2 - region->u, dv = region->v2 - region->v;
  for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
    uvs[i] = u + regionUVs[i] * du;
    uvs[i + 1] = v + regionUVs[i + 1] * dv;
  }
}

RigAttachment* RigSkin::GetAttachment(int32_t slotIndex, const std::string& n) const {
  for (const RigSkinEntry& e : entries)
    if (e.slotIndex == slotIndex && e.name == n) return e.attachment.get();
  return nullptr;
}

// Takes ownership of the attachment. An existing entry with the same slot and name is not
// replaced, and GetAttachment goes on returning that earlier one.
void RigSkin::Add(int32_t slotIndex, const std::string& n, RigAttachment* attachment) {
  entries.push_back(RigSkinEntry{slotIndex, n, std::unique_ptr<RigAttachment>(attachment)});
}

int RigTimeline::Stride() const {
  switch (kind) {
    case RigTimelineKind::Rotate:
      return 1;
    case RigTimelineKind::Translate:
    case RigTimelineKind::Scale:
      return 2;
    case RigTimelineKind::Colour:
      return 4;
    // Attachment and event keys keep their data in names and events, so they have no floats in
    // values.
    default:
      return 0;
  }
}

bool RigAnimation::Keys(RigTimelineKind kind, int32_t target) const {
  for (const RigTimeline& t : timelines)
    if (t.kind == kind && t.target == target) return true;
  return false;
}

// A linear search, like the other Find methods here, with null for an unknown name. The JSON
// reader relies on that null to detect duplicates and parents not yet defined.
RigBoneData* RigSkeletonData::FindBone(const std::string& name) const {
  for (const auto& b : bones)
    if (b->name == name) return b.get();
  return nullptr;
}
RigSlotData* RigSkeletonData::FindSlot(const std::string& name) const {
  for (const auto& s : slots)
    if (s->name == name) return s.get();
  return nullptr;
}
RigSkin* RigSkeletonData::FindSkin(const std::string& name) const {
  for (const auto& s : skins)
    if (s->name == name) return s.get();
  return nullptr;
}
RigAnimation* RigSkeletonData::FindAnimation(const std::string& name) const {
  for (const auto& a : animations)
    if (a->name == name) return a.get();
  return nullptr;
}
RigEventData* RigSkeletonData::FindEvent(const std::string& name) const {
  for (const auto& e : events)
    if (e->name == name) return e.get();
  return nullptr;
}
