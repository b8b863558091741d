// Vector sprites: an animation converted from a vector drawing. Its items are
// shapes already cut into triangles (with optional anti-aliasing fringes) and
// bitmaps; its timeline lists, per frame, which items are placed where, at
// which depth, with which colour transform and clip depth.
//
// Coordinates are in vector units, twentieths of a pixel; bounds are turned
// into pixels when they are read. Every count and index of the data is checked
// at load: a triangle or fringe edge that names a vertex the subshape does not
// have, a palette image shorter than its rows, and any array that runs past
// the data make the load fail with a message. Drawing can then trust them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSprite;

// A 4 x 4 row-vector matrix: (x, y) maps to (m[0] x + m[4] y + m[12],
// m[1] x + m[5] y + m[13]).
struct VectorMatrix {
  float m[16];
};

struct VectorPoint {
  float x, y;
};
struct VectorTriangle {
  uint16_t a, b, c;
};
struct VectorEdge {
  uint16_t a, b;
};

constexpr int32_t kVectorFillSolid = 1;
constexpr int32_t kVectorFillGradient = 2;
constexpr int32_t kVectorFillBitmap = 3;

struct VectorGradientStop {
  int32_t ratio;
  uint32_t colour;
};

// A fill of a style group. Only the fields of its kind mean anything.
struct VectorFill {
  int32_t kind = 0;
  uint32_t colour = 0;          // solid
  int32_t gradientKind = 0;     // gradient: 0 linear, 1 radial
  int32_t pageEntry = -1;       // gradient: page entry index (data version 8 or more)
  VectorMatrix matrix{};        // gradient and bitmap
  std::vector<VectorGradientStop> stops;
  int32_t textureId = -1;       // gradient: its own texture, -1 until made
  int32_t flags = 0;            // bitmap: 0 or 2 repeat, else clamp
  int32_t bitmapId = 0;         // bitmap
  int32_t bitmapItem = -1;      // bitmap: index of the item with that id loaded before the shape
};

struct VectorSubShape {
  int32_t spare = 0;
  int32_t fillIndex = -1;
  int32_t lineIndex = -1;
  std::vector<VectorPoint> fillVertices;
  std::vector<uint32_t> sparePairs;
  std::vector<VectorTriangle> fillTriangles;
  std::vector<VectorPoint> lineVertices;
  std::vector<VectorTriangle> lineTriangles;
  std::vector<VectorEdge> fillFringeEdges;
  std::vector<VectorPoint> fillFringeOffsets;
  std::vector<VectorEdge> lineFringeEdges;
  std::vector<VectorPoint> lineFringeOffsets;
};

struct VectorStyleGroup {
  std::vector<VectorSubShape> subShapes;
  std::vector<VectorFill*> fills;  // owned; null for a fill of an unknown kind
  std::vector<uint32_t> lineColours;
};

constexpr int32_t kVectorItemShape = 1;
constexpr int32_t kVectorItemBitmap = 2;

// One vector item: a shape (type 1), a bitmap (type 2) or empty (type 0).
struct VectorItem {
  int32_t type = 0;
  int32_t id = 0;
  // shape
  int32_t values[4] = {0, 0, 0, 0};
  std::vector<VectorStyleGroup> styleGroups;
  // bitmap
  int32_t textureId = -1;
  int32_t pageEntry = -1;
  int32_t width = 0, height = 0;
};

struct VectorBounds {
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // pixels
};

struct VectorFrameItem {
  int32_t shown = 0;
  int32_t itemIndex = 0;
  int32_t depth = 0;
  int32_t clipDepth = 0;
  int32_t colourMultiply[4] = {256, 256, 256, 256};  // red, green, blue, alpha; 256 is 1.0
  int32_t colourAdd[4] = {0, 0, 0, 0};
  int32_t fringeColourAdd[4] = {0, 0, 0, 0};
  VectorBounds bounds;
  VectorMatrix matrix{};
};

struct VectorFrame {
  std::vector<VectorFrameItem> items;
  VectorBounds bounds;
};

struct VectorTimeline {
  int32_t value = 0;
  VectorBounds bounds;
  std::vector<VectorFrame> frames;
};

// Everything a vector sprite owns.
struct VectorSpriteData {
  int32_t version = 4;
  int32_t pageEntryCount = 0;  // the sprite's page entries (data version 8 and on)
  std::vector<VectorItem> items;
  VectorTimeline timeline;
};

// The texture services the loader uses (the graphics layer registers them at
// start-up; without them no textures are made and shapes still load).
struct VectorTextureHooks {
  int32_t (*create)(const uint8_t* rgba, int32_t width, int32_t height);
  void (*free)(int32_t id);
  // JPEG, GIF or PNG by their first bytes -> memory-manager RGBA pixels or null.
  uint8_t* (*decode)(const void* data, int32_t size, int32_t* width, int32_t* height);
};
void Vector_SetTextureHooks(const VectorTextureHooks* hooks);
const VectorTextureHooks& Vector_TextureHooks();

// Reads vector data of `size` bytes. Null with the damage named in `error`
// when the data is short, malformed or names what it does not hold.
VectorSpriteData* VectorData_Parse(const uint8_t* data, size_t size, std::string* error, int32_t* widthOut,
                                   int32_t* heightOut, std::vector<std::vector<uint8_t>>* masksOut);
void VectorData_Free(VectorSpriteData* data);

// The colour of a gradient at ratio r (0..255).
uint32_t VectorGradient_Sample(const VectorFill& gradient, int32_t r);
// The pixels of a gradient's own texture: 256 x 1 (linear) or 64 x 64
// (radial); empty for another kind.
std::vector<uint32_t> VectorGradient_Pixels(const VectorFill& gradient, int32_t* width, int32_t* height);

// A bitmap item's image (kinds 0-9) as RGBA pixels; empty with a message when
// it cannot be decoded.
std::vector<uint8_t> VectorBitmap_Decode(int32_t kind, int32_t width, int32_t height, const uint8_t* image,
                                         size_t imageSize, const uint8_t* alpha, size_t alphaSize,
                                         const uint8_t* palette, size_t paletteSize, const uint8_t* tables,
                                         size_t tablesSize, int32_t* outWidth, int32_t* outHeight);

// Loads a vector sprite file (".zqs") from the bundle or the save area.
bool Sprite_LoadVectorFile(CSprite* sprite, const char* name, int32_t xOrigin, int32_t yOrigin);
