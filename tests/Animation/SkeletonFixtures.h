// Hand-written skeletons and atlases for the skeleton tests, and the text
// areas of skeleton records built from them (both versions).
//
// The hero: a root bone at the origin; "body" on it; "arm" 10 to the right of
// the body, with slots "body" (region 32 x 32), "arm" (region 40 x 8 centred
// 20 along the arm, so it reaches from the bone 40 to the right) and "hitbox"
// (a bounding box of the body's square). Skins "default" and "alt" (a longer
// arm). Animations: "spin" (2 s: the arm turns 0, 90, 180 degrees at 0, 1, 2 s,
// an event "step" at 0.5 s), "idle" (1 s, the body moves up 10), "blink" (0.5 s,
// the arm hidden from 0.25 s).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Animation/Skeleton_Sprite.h"
#include "Graphics/ImageEncoders.h"

namespace skeleton_fixtures {

inline const char* kHeroJson = R"({
  "skeleton": {"width": 64, "height": 64},
  "bones": [
    {"name": "root"},
    {"name": "body", "parent": "root", "length": 20},
    {"name": "arm", "parent": "body", "x": 10, "length": 40}
  ],
  "slots": [
    {"name": "body", "bone": "body", "attachment": "body"},
    {"name": "arm", "bone": "arm", "attachment": "arm", "color": "ffffffff"},
    {"name": "hitbox", "bone": "body", "attachment": "hitbox"}
  ],
  "skins": [
    {"name": "default", "attachments": {
      "body": {"body": {"width": 32, "height": 32}},
      "arm": {"arm": {"x": 20, "width": 40, "height": 8}},
      "hitbox": {"hitbox": {"type": "boundingbox", "vertexCount": 4,
                             "vertices": [-16, -16, 16, -16, 16, 16, -16, 16]}}
    }},
    {"name": "alt", "attachments": {
      "arm": {"arm": {"x": 30, "width": 60, "height": 8}}
    }}
  ],
  "events": {"step": {"int": 3, "float": 1.5, "string": "thud"}, "quiet": {}},
  "animations": {
    "spin": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}, {"time": 2, "angle": 180}]}},
      "events": [{"time": 0.5, "name": "step", "int": 7}, {"time": 1.5, "name": "quiet"}]
    },
    "idle": {
      "bones": {"body": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 10}]}}
    },
    "blink": {
      "slots": {"arm": {"attachment": [{"time": 0, "name": "arm"}, {"time": 0.25, "name": null}],
                        "color": [{"time": 0, "color": "ffffffff"}, {"time": 0.5, "color": "ff000080"}]}}
    }
  }
})";

// One page "hero.png" of 32 x 32: body on the left half, arm on the right.
inline const char* kHeroAtlas =
    "\nhero.png\n"
    "size: 32, 32\n"
    "format: RGBA8888\n"
    "filter: Linear, Linear\n"
    "repeat: none\n"
    "body\n"
    "  rotate: false\n"
    "  xy: 0, 0\n"
    "  size: 16, 32\n"
    "  orig: 16, 32\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "arm\n"
    "  rotate: false\n"
    "  xy: 16, 0\n"
    "  size: 16, 32\n"
    "  index: -1\n";

// Three pages: regions "a", "b", "c" on pages one, two and three.
inline const char* kThreePageAtlas =
    "one.png\nsize: 8, 8\na\n  xy: 0, 0\n  size: 8, 8\n\n"
    "two.png\nsize: 8, 8\nb\n  xy: 0, 0\n  size: 8, 8\n\n"
    "three.png\nsize: 8, 8\nc\n  xy: 0, 0\n  size: 8, 8\n";

inline const char* kThreePageJson = R"({
  "bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "a"}],
  "skins": [{"name": "default", "attachments": {"s": {"a": {"width": 8, "height": 8}, "b": {}, "c": {}}}}]
})";

// An image of w x h whose left half is (r1, g1, b1) and right half (r2, g2, b2), as PNG.
inline std::vector<uint8_t> TwoColourPNG(int w, int h, uint32_t left, uint32_t right) {
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = x < w / 2 ? left : right;
      uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = 255;
    }
  return image_encoders::EncodePNG(w, h, 6 /* RGBA */, 8, pixels);
}

inline void AppendScrambled(std::vector<uint8_t>* out, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  Skeleton_Scramble(bytes.data(), bytes.size());
  out->insert(out->end(), bytes.begin(), bytes.end());
}

inline void AppendWord(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

// The text area of a version-1 record: JSON, atlas, one encoded texture.
inline std::vector<uint8_t> Record1(const std::string& json, const std::string& atlas,
                                    const std::vector<uint8_t>& texture) {
  std::vector<uint8_t> out;
  AppendScrambled(&out, json);
  AppendScrambled(&out, atlas);
  out.insert(out.end(), texture.begin(), texture.end());
  return out;
}

struct Texture {
  int32_t width, height;
  std::vector<uint8_t> data;
};

// The text area of a version-2 record: JSON, atlas, then the textures.
inline std::vector<uint8_t> Record2(const std::string& json, const std::string& atlas,
                                    const std::vector<Texture>& textures) {
  std::vector<uint8_t> out;
  AppendScrambled(&out, json);
  AppendScrambled(&out, atlas);
  for (const Texture& t : textures) {
    AppendWord(&out, uint32_t(t.width));
    AppendWord(&out, uint32_t(t.height));
    AppendWord(&out, uint32_t(t.data.size()));
    out.insert(out.end(), t.data.begin(), t.data.end());
  }
  return out;
}

// A skeleton sprite of the hero with no texture data (nothing is drawn, no GL needed).
inline bool LoadHero(CSkeletonSprite* s, const std::string& json = kHeroJson) {
  std::vector<uint8_t> area = Record1(json, kHeroAtlas, {});
  return s->LoadFromRecord1(area.data(), area.size(), uint32_t(json.size()), uint32_t(strlen(kHeroAtlas)), 0, 32, 32);
}

}  // namespace skeleton_fixtures
