// The skeleton rig's shared, read-only data: bones, slots, skins with their
// attachments, event kinds and animations with their timelines, and the texture
// atlas the attachments draw from. One RigSkeletonData is read once per
// skeleton sprite and shared by every posed RigSkeleton built on it; nothing in
// it changes after reading, except bone setup values that scripts may set.
//
// Indices: a bone's parent always comes before it (the reader refuses anything
// else), so one pass in bone order computes world transforms. Slots and bones
// are addressed by index everywhere after reading; names are only looked up
// by the script-facing operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RigColour {
  float r = 1, g = 1, b = 1, a = 1;
  void Clamp();
};

// ---- atlas ---------------------------------------------------------------------------

struct RigAtlasPage {
  std::string name;
  int32_t width = 0, height = 0;
  int32_t textureId = -1;  // -1 until the page-texture hook gives it one
  // The serial of that texture page: the page is drawn only while the id
  // still names it (a sprite's page, freed with the sprite, may give its id
  // to the next sprite's page).
  uint32_t textureSerial = 0;
};

struct RigAtlasRegion {
  std::string name;
  RigAtlasPage* page = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;  // packed rectangle on the page, in texels
  float u = 0, v = 0, u2 = 0, v2 = 0;           // the same as texture coordinates
  int32_t offsetX = 0, offsetY = 0;             // where the packed part sits in the original (from the bottom left)
  int32_t originalWidth = 0, originalHeight = 0;
  int32_t index = -1;
};

// The page-texture hooks: `create` is called once per page, in page order,
// while an atlas is read; `dispose` once per page when it is destroyed.
struct RigPageHooks {
  void (*create)(RigAtlasPage* page, const char* path) = nullptr;
  void (*dispose)(RigAtlasPage* page) = nullptr;
};
void Rig_SetPageHooks(const RigPageHooks& hooks);

class RigAtlas {
 public:
  // Reads atlas text (length bytes, not NUL-terminated); null with *error set
  // when the text is damaged or uses something this runtime does not support.
  static RigAtlas* Create(const char* text, size_t length, const char* directory, std::string* error);
  // An atlas of one page and one region, built by hand (created attachments).
  static RigAtlas* CreateSingle(const std::string& pageName, int32_t textureId, uint32_t textureSerial,
                                int32_t pageWidth, int32_t pageHeight, const std::string& regionName, int32_t width,
                                int32_t height, float u, float v, float u2, float v2);
  ~RigAtlas();
  RigAtlas(const RigAtlas&) = delete;
  RigAtlas& operator=(const RigAtlas&) = delete;

  RigAtlasRegion* FindRegion(const std::string& name) const;

  std::vector<std::unique_ptr<RigAtlasPage>> pages;
  std::vector<std::unique_ptr<RigAtlasRegion>> regions;
  bool callsDisposeHook = true;  // false for hand-built atlases

 private:
  RigAtlas() = default;
};

// ---- attachments ---------------------------------------------------------------------

enum class RigAttachmentKind : int32_t { Region = 0, BoundingBox = 1, Mesh = 2, Clipping = 6 };

struct RigBone;
struct RigSlot;
struct RigSlotData;

struct RigAttachment {
  explicit RigAttachment(RigAttachmentKind k, std::string n) : kind(k), name(std::move(n)) {}
  virtual ~RigAttachment() = default;
  RigAttachmentKind kind;
  std::string name;
};

struct RigRegionAttachment : RigAttachment {
  explicit RigRegionAttachment(std::string n) : RigAttachment(RigAttachmentKind::Region, std::move(n)) {}
  // The four corners in bone space from position, size, scale, rotation and
  // the region's trim; and their texture coordinates.
  void UpdateOffset();
  void SetRegion(RigAtlasRegion* r);
  // Corners (x, y pairs) in world space: bottom left, top left, top right,
  // bottom right of the image.
  void ComputeWorldVertices(const RigBone& bone, float* out, int offset, int stride) const;

  std::string path;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  RigColour colour;
  RigAtlasRegion* region = nullptr;
  float offset[8] = {};
  float uvs[8] = {};
};

// Vertices relative to one bone (this runtime has no weighted vertices).
struct RigVertexAttachment : RigAttachment {
  using RigAttachment::RigAttachment;
  void ComputeWorldVertices(const RigSlot& slot, int start, int count, float* out, int offset, int stride) const;
  std::vector<float> vertices;
  int32_t worldVerticesLength = 0;  // floats
};

struct RigMeshAttachment : RigVertexAttachment {
  explicit RigMeshAttachment(std::string n) : RigVertexAttachment(RigAttachmentKind::Mesh, std::move(n)) {}
  void UpdateUVs();
  std::string path;
  RigColour colour;
  RigAtlasRegion* region = nullptr;
  std::vector<float> regionUVs;  // 0..1 over the region
  std::vector<float> uvs;        // texture coordinates
  std::vector<uint16_t> triangles;
  int32_t hullLength = 0;
};

struct RigBoundingBoxAttachment : RigVertexAttachment {
  explicit RigBoundingBoxAttachment(std::string n)
      : RigVertexAttachment(RigAttachmentKind::BoundingBox, std::move(n)) {}
};

struct RigClippingAttachment : RigVertexAttachment {
  explicit RigClippingAttachment(std::string n) : RigVertexAttachment(RigAttachmentKind::Clipping, std::move(n)) {}
  const RigSlotData* endSlot = nullptr;
};

// A region attachment named `name` over the atlas region `path`; null when
// the atlas has no such region.
RigRegionAttachment* Rig_NewRegionAttachment(const RigAtlas* atlas, const std::string& name,
                                             const std::string& path);

// ---- setup data ----------------------------------------------------------------------

struct RigBoneData {
  int32_t index = 0;
  std::string name;
  RigBoneData* parent = nullptr;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

enum RigBlendMode : int32_t { kRigBlendNormal = 0, kRigBlendAdditive = 1, kRigBlendMultiply = 2, kRigBlendScreen = 3 };

struct RigSlotData {
  int32_t index = 0;
  std::string name;
  RigBoneData* bone = nullptr;
  RigColour colour;
  bool hasDark = false;
  RigColour dark{0, 0, 0, 1};
  std::string attachmentName;  // empty: none
  int32_t blendMode = kRigBlendNormal;
};

struct RigSkinEntry {
  int32_t slotIndex;
  std::string name;
  std::unique_ptr<RigAttachment> attachment;
};

struct RigSkin {
  std::string name;
  std::vector<RigSkinEntry> entries;
  RigAttachment* GetAttachment(int32_t slotIndex, const std::string& name) const;
  void Add(int32_t slotIndex, const std::string& name, RigAttachment* attachment);
};

struct RigEventData {
  std::string name;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct RigEvent {
  const RigEventData* data = nullptr;
  float time = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  bool hasString = false;
};

// ---- animations ----------------------------------------------------------------------

enum class RigTimelineKind { Rotate, Translate, Scale, Attachment, Colour, Event };

struct RigTimeline {
  RigTimelineKind kind;
  int32_t target = 0;            // bone or slot index
  std::vector<float> times;      // ascending
  std::vector<float> values;     // per key: 1 (rotate), 2 (translate, scale) or 4 (colour) floats
  std::vector<uint8_t> stepped;  // per key: hold this key's value until the next
  std::vector<std::string> names;  // attachment keys ("" empties the slot)
  std::vector<RigEvent> events;    // event keys
  int Stride() const;
};

struct RigAnimation {
  std::string name;
  float duration = 0;
  std::vector<RigTimeline> timelines;
  bool Keys(RigTimelineKind kind, int32_t target) const;
};

class RigSkeletonData {
 public:
  RigBoneData* FindBone(const std::string& name) const;
  RigSlotData* FindSlot(const std::string& name) const;
  RigSkin* FindSkin(const std::string& name) const;
  RigAnimation* FindAnimation(const std::string& name) const;
  RigEventData* FindEvent(const std::string& name) const;

  std::vector<std::unique_ptr<RigBoneData>> bones;
  std::vector<std::unique_ptr<RigSlotData>> slots;
  std::vector<std::unique_ptr<RigSkin>> skins;
  RigSkin* defaultSkin = nullptr;  // the skin named "default", when there is one
  std::vector<std::unique_ptr<RigEventData>> events;
  std::vector<std::unique_ptr<RigAnimation>> animations;
};

// Reads skeleton JSON (length bytes) against an atlas. Null, with *error set,
// for damaged text and for features this runtime does not support.
RigSkeletonData* Rig_ReadSkeletonJson(const char* text, size_t length, const RigAtlas* atlas, std::string* error);
