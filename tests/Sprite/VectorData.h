// Writes vector sprite data word by word for the vector tests and the fuzz
// seeds: shapes of squares with fringes, bitmaps, gradient and bitmap fills, a
// timeline placing items.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class VectorWriter {
 public:
  void Word(uint32_t v) { words_.push_back(v); }
  void Int(int32_t v) { words_.push_back(static_cast<uint32_t>(v)); }
  void Float(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    words_.push_back(w);
  }
  // a, b, tx; c, d, ty as nine words.
  void Matrix(float a, float b, float tx, float c, float d, float ty) {
    for (float f : {a, b, tx, c, d, ty, 0.0f, 0.0f, 1.0f}) Float(f);
  }
  void Identity() { Matrix(1, 0, 0, 0, 1, 0); }
  void Bounds(float xMin, float xMax, float yMin, float yMax) {
    for (float f : {xMin, xMax, yMin, yMax}) Float(f);
  }
  // The header of a given data version (top bit set, no JPEG tables).
  void Header(int32_t version) {
    Word(0x80000000u);
    Int(version);
  }
  size_t Size() const { return words_.size(); }
  uint32_t& At(size_t i) { return words_[i]; }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(words_.size() * 4);
    if (!out.empty()) memcpy(out.data(), words_.data(), out.size());
    return out;
  }

 private:
  std::vector<uint32_t> words_;
};

// A subshape of a square of side `size` units: 4 fill vertices, 2 triangles,
// and (version 5 on) 4 fringe edges with an offset per vertex pointing out.
inline void WriteSquareSubShape(VectorWriter& w, int32_t version, float size, int32_t fillIndex, int32_t lineIndex,
                                bool withLine = false) {
  w.Int(0);
  w.Int(fillIndex);
  w.Int(lineIndex);
  w.Word(4);                  // fill vertices
  w.Word(0);                  // spare pairs
  w.Word(2);                  // fill triangles
  w.Word(withLine ? 4 : 0);   // line vertices
  w.Word(withLine ? 2 : 0);   // line triangles
  if (version >= 5) {
    w.Word(4);  // fill fringe edges
    w.Word(4);  // fill fringe offsets
  }
  if (version >= 6) {
    w.Word(0);
    w.Word(0);
  }
  const float corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
  for (auto& c : corners) w.Float(c[0]), w.Float(c[1]);
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) w.Word(i);
  if (withLine) {
    // An outline band along the top edge, 20 units high, above the fill.
    const float band[4][2] = {{0, -40}, {size, -40}, {size, -20}, {0, -20}};
    for (auto& c : band) w.Float(c[0]), w.Float(c[1]);
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) w.Word(i);
  }
  if (version >= 5) {
    for (uint32_t e : {0u, 1u, 1u, 2u, 2u, 3u, 3u, 0u}) w.Word(e);
    const float out[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (auto& o : out) w.Float(o[0]), w.Float(o[1]);
  }
}

// A shape item of one style group: one solid fill, one line colour, one
// square subshape.
inline void WriteSquareShape(VectorWriter& w, int32_t version, int32_t id, float size, uint32_t colour,
                             bool withLine = false) {
  w.Int(1);
  w.Int(id);
  for (int i = 0; i < 4; ++i) w.Int(0);
  w.Word(1);  // style groups
  w.Word(1);  // fills
  w.Word(1);  // line colours
  w.Word(1);  // subshapes
  w.Int(1);   // solid
  w.Word(colour);
  w.Word(0xFF00FF00u);  // the line colour: opaque green
  WriteSquareSubShape(w, version, size, 0, withLine ? 0 : -1, withLine);
}

// One frame item: shown, item index, depth, clip depth, an identity colour
// transform, bounds, a translation in units.
inline void WriteFrameItem(VectorWriter& w, int32_t item, int32_t depth, int32_t clipDepth, float tx = 0,
                           float ty = 0) {
  w.Int(1);
  w.Int(item);
  w.Int(depth);
  w.Int(clipDepth);
  for (int i = 0; i < 4; ++i) w.Int(256);
  for (int i = 0; i < 4; ++i) w.Int(0);
  w.Bounds(0, 0, 0, 0);
  w.Matrix(1, 0, tx, 0, 1, ty);
}

// A whole vector sprite: `items` square shapes of `size` units (ids 1, 2 ...,
// colours from the table), one frame placing each in order with the depths
// and clip depths given, no masks, bounds 0..size.
inline std::vector<uint8_t> SquaresSprite(int32_t version, float size, const std::vector<uint32_t>& colours,
                                          const std::vector<std::pair<int32_t, int32_t>>& depths) {
  VectorWriter w;
  w.Header(version);
  w.Word(static_cast<uint32_t>(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) WriteSquareShape(w, version, int32_t(i + 1), size, colours[i]);
  w.Int(0);   // timeline value
  w.Word(1);  // frames
  w.Bounds(0, size, 0, size);
  w.Word(0);  // masks
  w.Int(0);
  w.Int(0);
  w.Word(static_cast<uint32_t>(depths.size()));
  w.Bounds(0, size, 0, size);
  for (size_t i = 0; i < depths.size(); ++i) WriteFrameItem(w, int32_t(i), depths[i].first, depths[i].second);
  return w.Bytes();
}
