// A downloaded sprite's reply: the image is decoded on a worker thread, the
// reply's call returns at once without an event, and the slot changes only
// when the decode is finished on the calling thread, which raises Image
// Loaded with its map. A reply that does not decode, or whose slot was
// deleted meanwhile, leaves the slot alone and still raises the event.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/Graphics_Image.h"
#include "Graphics/ImageEncoders.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Image_DecodeWork.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frame k of a strip is filled with the red level 40 + 60 k.
Bytes StripPng(int frameWidth, int height, int frames) {
  Bytes rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < frameWidth * frames; ++x) rgb.insert(rgb.end(), {uint8_t(40 + 60 * (x / frameWidth)), 0, 9});
  return image_encoders::EncodePNG(frameWidth * frames, height, PNG_COLOR_TYPE_RGB, 8, rgb);
}

class SpriteDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Sprite_WebLink();
    savedGraphics_ = Sprite_Graphics();
    SpriteGraphicsHooks g = savedGraphics_;
    g.decodeImage = [](const void* data, int32_t size, int32_t* w, int32_t* h) {
      return Image_DecodeAny(data, size, w, h);
    };
    g.textureCreate = nullptr;
    Sprite_SetGraphicsHooks(&g);
    Sprite_WebLink().awaitDecode = [](SpriteDecode* decode) {
      s_waiting = decode;
      s_all.push_back(decode);
    };
    Sprite_WebLink().makeImageMap = [](const char*, int index, int httpStatus, int status) {
      return 1000 + index * 10 + (httpStatus == 200 ? 1 : 0) + (status == 0 ? 2 : 0);
    };
    s_waiting = nullptr;
    s_all.clear();
  }
  void TearDown() override {
    Sprite_FreeAll();
    Sprite_WebLink() = saved_;
    Sprite_SetGraphicsHooks(&savedGraphics_);
  }
  static bool WaitDone(SpriteDecode* decode) {
    // Each poll in a frame of its own, as the runner polls. The bound only
    // stops a decode that never ends (two minutes): a sanitizer build on a
    // busy machine decodes a large image many times slower.
    for (int i = 0; i < 12000; ++i) {
      MemoryManager_CountFrame();
      if (Sprite_PollDecode(decode)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Polls until the decode is done, each poll's texture bytes counted in
  // *bytesThisPoll by the hooks; the most of one poll and the polls that made any.
  static bool PollCounting(SpriteDecode* decode, int64_t* bytesThisPoll, int64_t* mostInOnePoll, int* pollsMaking) {
    bool done = false;
    for (int i = 0; i < 60000 && !done; ++i) {  // two minutes at most, as WaitDone
      *bytesThisPoll = 0;
      MemoryManager_CountFrame();  // each poll in a frame of its own
      done = Sprite_PollDecode(decode);
      *mostInOnePoll = std::max(*mostInOnePoll, *bytesThisPoll);
      if (*bytesThisPoll > 0) ++*pollsMaking;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done;
  }

  static SpriteDecode* s_waiting;
  static std::vector<SpriteDecode*> s_all;
  SpriteWebLink saved_{};
  SpriteGraphicsHooks savedGraphics_{};
};
SpriteDecode* SpriteDownloadTest::s_waiting = nullptr;
std::vector<SpriteDecode*> SpriteDownloadTest::s_all;

TEST_F(SpriteDownloadTest, TheImageDecodesOffTheCallAndLoadsWhenFinished) {
  const Bytes strip = StripPng(300, 200, 3);
  const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const struct {
    const char* name;
    const Bytes* body;
    bool deleteMeanwhile;
    int frames, width, height;  // of the slot after the finish; 0 frames: untouched
  } cases[] = {
      {"a strip of three frames", &strip, false, 3, 300, 200},
      {"data that is no image", &junk, false, 0, 1, 1},
      {"a slot deleted meanwhile", &strip, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = Sprite_AddEmpty();
    const SpriteDownload download{index, 3, 4, 5, 0};
    int32_t map = 77;
    s_waiting = nullptr;
    EXPECT_EQ(0, Sprite_OnDownload("http://127.0.0.1/s.png", 200, c.body->data(), c.body->size(), download, &map));
    EXPECT_EQ(-1, map) << "no event until the image is there";
    ASSERT_NE(nullptr, s_waiting);
    SpriteDecode* decode = s_waiting;
    ASSERT_TRUE(WaitDone(decode));
    // The worker never touches the slot.
    EXPECT_EQ(0, Sprite_Get(index)->frameCount);
    if (c.deleteMeanwhile) Sprite_Delete(index);
    testing::internal::CaptureStdout();
    const int32_t event = Sprite_FinishDecode(decode, &map);
    const std::string out = testing::internal::GetCapturedStdout();
    Sprite_DiscardDecode(decode);
    EXPECT_EQ(kSpriteImageLoadedEvent, event);
    EXPECT_EQ(1000 + index * 10 + 3, map) << "status 200 and data";
    EXPECT_EQ(c.body == &junk, out.find("Failed to decode data in Sprite_Add http://127.0.0.1/s.png") !=
                                   std::string::npos)
        << out;
    CSprite* sprite = Sprite_Get(index);
    if (c.deleteMeanwhile) {
      EXPECT_EQ(nullptr, sprite);
      continue;
    }
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(c.frames, sprite->frameCount);
    EXPECT_EQ(c.width, sprite->width);
    EXPECT_EQ(c.height, sprite->height);
    EXPECT_EQ(index, sprite->index);
    if (c.frames == 0) continue;
    EXPECT_EQ(4, sprite->xOrigin);
    EXPECT_EQ(5, sprite->yOrigin);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(0xFF090000u | uint32_t(40 + 60 * k), sprite->bitmaps[k]->Pixel(299, 199));
  }
}

// Replies that cannot load raise the event at once, with their map.
TEST_F(SpriteDownloadTest, FailedRepliesRaiseTheEventAtOnce) {
  const Bytes strip = StripPng(4, 4, 1);
  const int32_t index = Sprite_AddEmpty();
  const SpriteDownload download{index, 1, 0, 0, 0};
  const struct {
    const char* name;
    int32_t status;
    const uint8_t* body;
    size_t size;
    int32_t map;
  } cases[] = {
      {"status 404", 404, strip.data(), strip.size(), 1000 + index * 10 + 2},
      {"empty body", 200, nullptr, 0, 1000 + index * 10 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t map = 0;
    EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_OnDownload("http://127.0.0.1/s.png", c.status, c.body, c.size,
                                                         download, &map));
    EXPECT_EQ(c.map, map);
    EXPECT_EQ(nullptr, s_waiting);
    EXPECT_EQ(0, Sprite_Get(index)->frameCount);
  }
}

// Replies that arrive together decode two at a time (each may hold an image
// at the size limit): the others wait, body and all, for the poll of a later
// frame to start them, and every one loads in the end.
TEST_F(SpriteDownloadTest, AtMostTwoDecodesRunAtOnce) {
  const Bytes strip = StripPng(64, 32, 2);
  std::vector<int32_t> slots;
  for (int i = 0; i < 5; ++i) {
    slots.push_back(Sprite_AddEmpty());
    int32_t map = 0;
    EXPECT_EQ(0, Sprite_OnDownload("http://127.0.0.1/s.png", 200, strip.data(), strip.size(),
                                   SpriteDownload{slots.back(), 2, 0, 0, 0}, &map));
    EXPECT_LE(Sprite_DecodesRunning(), 2);
  }
  ASSERT_EQ(5u, s_all.size());
  std::vector<SpriteDecode*> waiting = s_all;
  for (int round = 0; !waiting.empty() && round < 3000; ++round) {
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (Sprite_PollDecode(*it)) {
        int32_t map = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_FinishDecode(*it, &map));
        testing::internal::GetCapturedStdout();
        Sprite_DiscardDecode(*it);
        it = waiting.erase(it);
      } else {
        ++it;
      }
      EXPECT_LE(Sprite_DecodesRunning(), 2);
    }
    if (!waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(0, Sprite_DecodesRunning());
  for (int32_t slot : slots) {
    ASSERT_NE(nullptr, Sprite_Get(slot));
    EXPECT_EQ(2, Sprite_Get(slot)->frameCount) << slot;
    EXPECT_EQ(64, Sprite_Get(slot)->width) << slot;
  }
}

}  // namespace

namespace {

// A PNG whose header announces width x height and whose data then ends: it
// is admitted by the size it announces and fails to decode at once.
Bytes HeaderOnlyPng(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(v >> shift));
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return png;
}

// Decodes are admitted by the memory their images need: two images at the
// size limit (each with its frames cut beside it) do not decode together,
// and a small image starts at once however many large ones run or wait.
TEST_F(SpriteDownloadTest, DecodesAreAdmittedByTheMemoryTheyNeed) {
  const Bytes limit = HeaderOnlyPng(16384, 4096), large = HeaderOnlyPng(3000, 3000);
  const Bytes small = StripPng(8, 8, 1);
  const struct {
    const char* name;
    std::vector<std::pair<const Bytes*, int>> bodies;
    std::vector<int> running;
  } cases[] = {
      {"two at the size limit, then a small one", {{&limit, 16}, {&limit, 16}, {&small, 1}}, {1, 1, 2}},
      {"three large ones, then a small one", {{&large, 2}, {&large, 2}, {&large, 2}, {&small, 1}}, {1, 2, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_all.clear();
    for (size_t i = 0; i < c.bodies.size(); ++i) {
      const int32_t slot = Sprite_AddEmpty();
      int32_t map = 0;
      EXPECT_EQ(0, Sprite_OnDownload("http://127.0.0.1/s.png", 200, c.bodies[i].first->data(),
                                     c.bodies[i].first->size(), SpriteDownload{slot, c.bodies[i].second, 0, 0, 0},
                                     &map));
      EXPECT_EQ(c.running[i], Sprite_DecodesRunning()) << "after reply " << i;
    }
    std::vector<SpriteDecode*> waiting = s_all;
    for (int round = 0; !waiting.empty() && round < 3000; ++round) {
      for (auto it = waiting.begin(); it != waiting.end();) {
        if (!Sprite_PollDecode(*it)) {
          ++it;
          continue;
        }
        int32_t map = 0;
        testing::internal::CaptureStdout();
        Sprite_FinishDecode(*it, &map);
        testing::internal::GetCapturedStdout();
        Sprite_DiscardDecode(*it);
        it = waiting.erase(it);
      }
      if (!waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(0, Sprite_DecodesRunning());
  }
}

// A strip of many frames makes its textures a bounded amount per poll, so
// its load is spread over frames; the sprite has every frame's texture, and
// bounds and precise masks worked out off the frame as a file's load gives.
TEST_F(SpriteDownloadTest, AStripMakesItsTexturesOverSeveralFrames) {
  static int64_t s_bytesThisPoll = 0;
  static int s_made = 0;
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.textureCreate = [](const uint8_t*, int32_t w, int32_t h, bool) {
    s_bytesThisPoll += int64_t(w) * h * 4;
    return int32_t(1000 + s_made++);
  };
  g.textureFree = [](int32_t) {};
  Sprite_SetGraphicsHooks(&g);
  // 8192 x 1280 cut into 256 frames: 40 MiB of texture pixels.
  const int frames = 256;
  Bytes rgba;
  for (int y = 0; y < 1280; ++y)
    for (int x = 0; x < 8192; ++x) {
      const bool solid = (x % 32) >= 4 && (x % 32) < 20 && y >= 100 && y < 900;
      // The background (the colour of the bottom-left pixel) is cleared.
      if (solid)
        rgba.insert(rgba.end(), {200, uint8_t(x | 1), 9, 255});
      else
        rgba.insert(rgba.end(), {0, 0, 0, 255});
    }
  const Bytes png = image_encoders::EncodePNG(8192, 1280, PNG_COLOR_TYPE_RGBA, 8, rgba);
  const int32_t index = Sprite_AddEmpty();
  const int flags = kDownloadPrecise | kDownloadRemoveBack;
  int32_t map = 0;
  ASSERT_EQ(0, Sprite_OnDownload("http://127.0.0.1/s.png", 200, png.data(), png.size(),
                                 SpriteDownload{index, frames, 0, 0, flags}, &map));
  ASSERT_NE(nullptr, s_waiting);
  int64_t mostInOnePoll = 0;
  int pollsMaking = 0;
  ASSERT_TRUE(PollCounting(s_waiting, &s_bytesThisPoll, &mostInOnePoll, &pollsMaking));
  s_bytesThisPoll = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_FinishDecode(s_waiting, &map));
  testing::internal::GetCapturedStdout();
  Sprite_DiscardDecode(s_waiting);
  mostInOnePoll = std::max(mostInOnePoll, s_bytesThisPoll);
  EXPECT_LE(mostInOnePoll, (32 << 20) + 32 * 1280 * 4) << "textures made in one frame";
  EXPECT_GE(pollsMaking, 2);
  EXPECT_EQ(frames, s_made);

  CSprite* sprite = Sprite_Get(index);
  ASSERT_NE(nullptr, sprite);
  ASSERT_EQ(frames, sprite->frameCount);
  ASSERT_EQ(frames, sprite->textureCount);
  for (int f = 0; f < frames; ++f) EXPECT_EQ(1000 + f, sprite->textures[f]);
  CSprite file;
  file.LoadFromData(png.data(), png.size(), frames, true, true, false, 0, 0, false);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(file.bbox[k], sprite->bbox[k]) << k;
  ASSERT_EQ(frames, sprite->maskCount);
  ASSERT_TRUE(sprite->masksReady);
  for (int f : {0, 100, 255})
    for (int y : {50, 500})
      for (int x : {2, 10})
        EXPECT_EQ(file.masks[f].data[y * 32 + x], sprite->masks[f].data[y * 32 + x]) << f << " " << x << "," << y;
  EXPECT_EQ(1, sprite->masks[7].data[500 * 32 + 10]);
  EXPECT_EQ(0, sprite->masks[7].data[500 * 32 + 2]);
}

// A strip of many small frames is bounded by the textures a frame makes as
// well as by their pixels: each texture costs the same to make whatever its
// size, so 2048 frames of 2 x 2 go over several frames, never all in one.
TEST_F(SpriteDownloadTest, AStripOfManySmallFramesMakesABoundedNumberOfTexturesAFrame) {
  static int64_t s_bytesThisPoll = 0;
  static int s_made = 0;
  s_made = 0;
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.textureCreate = [](const uint8_t*, int32_t, int32_t, bool) {
    ++s_bytesThisPoll;  // counts textures here, not bytes
    return int32_t(3000 + s_made++);
  };
  g.textureFree = [](int32_t) {};
  Sprite_SetGraphicsHooks(&g);
  const int frames = 2048;
  const Bytes png = StripPng(2, 2, frames);
  const int32_t index = Sprite_AddEmpty();
  int32_t map = 0;
  ASSERT_EQ(0, Sprite_OnDownload("http://127.0.0.1/many.png", 200, png.data(), png.size(),
                                 SpriteDownload{index, frames, 0, 0, 0}, &map));
  ASSERT_NE(nullptr, s_waiting);
  int64_t mostInOnePoll = 0;
  int pollsMaking = 0;
  ASSERT_TRUE(PollCounting(s_waiting, &s_bytesThisPoll, &mostInOnePoll, &pollsMaking));
  s_bytesThisPoll = 0;
  EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_FinishDecode(s_waiting, &map));
  Sprite_DiscardDecode(s_waiting);
  EXPECT_EQ(0, s_bytesThisPoll) << "textures made by the load itself";
  EXPECT_LE(mostInOnePoll, kImageTexturesPerFrame) << "textures made in one frame";
  EXPECT_GE(pollsMaking, frames / kImageTexturesPerFrame);
  EXPECT_EQ(frames, s_made);
  CSprite* sprite = Sprite_Get(index);
  ASSERT_NE(nullptr, sprite);
  ASSERT_EQ(frames, sprite->textureCount);
  for (int f : {0, 1000, frames - 1}) EXPECT_EQ(3000 + f, sprite->textures[f]);
}

// Large images decoded together finish one a frame: in no frame do two of
// them make textures or load (frames counted as the runner counts them), and
// each loads. The replies announce 4096 x 2048 (32 MiB of pixels, a large
// image) and decode to a small strip, so that the two decodes admitted
// together are both done before the first frame looks at them.
TEST_F(SpriteDownloadTest, LargeImagesDecodedTogetherFinishOneAFrame) {
  static int64_t s_bytes = 0;
  static std::atomic<int> s_decoded{0};
  static const Bytes s_small = StripPng(16, 8, 1);
  s_decoded = 0;
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.decodeImage = [](const void*, int32_t, int32_t* w, int32_t* h) {
    uint8_t* pixels = Image_DecodeAny(s_small.data(), int32_t(s_small.size()), w, h);
    ++s_decoded;
    return pixels;
  };
  g.textureCreate = [](const uint8_t*, int32_t w, int32_t h, bool) {
    s_bytes += int64_t(w) * h * 4;
    return int32_t(600);
  };
  g.textureFree = [](int32_t) {};
  Sprite_SetGraphicsHooks(&g);
  const Bytes large = HeaderOnlyPng(4096, 2048);
  const int kImages = 4;
  std::vector<int32_t> slots;
  for (int i = 0; i < kImages; ++i) {
    slots.push_back(Sprite_AddEmpty());
    int32_t map = 0;
    ASSERT_EQ(0, Sprite_OnDownload("http://127.0.0.1/l.png", 200, large.data(), large.size(),
                                   SpriteDownload{slots.back(), 1, 0, 0, 0}, &map));
  }
  ASSERT_EQ(size_t(kImages), s_all.size());
  ASSERT_EQ(2, Sprite_DecodesRunning());
  while (s_decoded < 2) std::this_thread::yield();
  std::vector<SpriteDecode*> waiting = s_all;
  int busiest = 0, frames = 0;
  for (; !waiting.empty() && frames < 20000; ++frames) {
    MemoryManager_CountFrame();
    int finishing = 0;  // images that made textures or loaded in this frame
    for (auto it = waiting.begin(); it != waiting.end();) {
      s_bytes = 0;
      const bool done = Sprite_PollDecode(*it);
      if (done) {
        int32_t map = 0;
        EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_FinishDecode(*it, &map));
        Sprite_DiscardDecode(*it);
      }
      if (done || s_bytes > 0) ++finishing;
      it = done ? waiting.erase(it) : it + 1;
    }
    busiest = std::max(busiest, finishing);
    if (!waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(1, busiest) << "large images finishing in one frame";
  for (int32_t slot : slots) {
    ASSERT_NE(nullptr, Sprite_Get(slot));
    EXPECT_EQ(1, Sprite_Get(slot)->frameCount);
    EXPECT_EQ(16, Sprite_Get(slot)->width);
  }
  EXPECT_EQ(0, Sprite_DecodesRunning());
}

// One frame larger than a frame's share (4096 x 2600, 41 MiB) is made in bands
// of rows over several polls, not whole on one; the sprite gets the texture
// once its last row is in, with every row of the image in it.
TEST_F(SpriteDownloadTest, ASingleLargeFrameMakesItsTextureInBandsOverSeveralFrames) {
  constexpr int kWidth = 4096, kHeight = 2600;
  static int64_t s_bytesThisPoll = 0;
  static int s_begun = 0, s_whole = 0, s_nextRow = 0;
  static std::vector<uint8_t> s_texture;
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.textureCreate = [](const uint8_t*, int32_t, int32_t, bool) { return int32_t(700 + s_whole++); };
  g.textureBegin = [](int32_t w, int32_t h) {
    ++s_begun;
    s_texture.assign(size_t(w) * size_t(h) * 4, 0);
    return int32_t(900);
  };
  g.textureRows = [](int32_t id, const uint8_t* rows, int32_t y, int32_t count) {
    EXPECT_EQ(900, id);
    EXPECT_EQ(s_nextRow, y) << "bands in order, none skipped";
    s_nextRow = y + count;
    std::copy_n(rows, size_t(count) * kWidth * 4, s_texture.begin() + ptrdiff_t(y) * kWidth * 4);
    s_bytesThisPoll += int64_t(count) * kWidth * 4;
  };
  g.textureFree = [](int32_t) {};
  Sprite_SetGraphicsHooks(&g);
  Bytes rgba;
  rgba.reserve(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) rgba.insert(rgba.end(), {uint8_t(y), uint8_t(y >> 8), uint8_t(x >> 4), 255});
  const Bytes png = image_encoders::EncodePNG(kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, rgba);
  const int32_t index = Sprite_AddEmpty();
  int32_t map = 0;
  ASSERT_EQ(0, Sprite_OnDownload("http://127.0.0.1/bomb.png", 200, png.data(), png.size(),
                                 SpriteDownload{index, 1, 0, 0, 0}, &map));
  ASSERT_NE(nullptr, s_waiting);
  int64_t mostInOnePoll = 0;
  int pollsMaking = 0;
  ASSERT_TRUE(PollCounting(s_waiting, &s_bytesThisPoll, &mostInOnePoll, &pollsMaking));
  EXPECT_EQ(0, Sprite_Get(index)->frameCount) << "nothing changes before the finish";
  testing::internal::CaptureStdout();
  EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_FinishDecode(s_waiting, &map));
  testing::internal::GetCapturedStdout();
  Sprite_DiscardDecode(s_waiting);
  EXPECT_EQ(0, s_whole) << "made whole on one frame";
  EXPECT_EQ(1, s_begun);
  EXPECT_GE(pollsMaking, 2);
  EXPECT_LE(mostInOnePoll, 32 << 20) << "texture rows sent in one frame";
  EXPECT_EQ(kHeight, s_nextRow);
  CSprite* sprite = Sprite_Get(index);
  ASSERT_NE(nullptr, sprite);
  ASSERT_EQ(1, sprite->textureCount);
  EXPECT_EQ(900, sprite->textures[0]);
  EXPECT_TRUE(s_texture == rgba) << "the texture holds the image's rows";
}

// A driver slow with each band of rows (a millisecond a MiB here) gets a large
// frame's rows in pieces, and a poll stops sending them once its time is up:
// no poll sends the whole of a frame's share at once.
TEST_F(SpriteDownloadTest, ASlowDriverGetsALargeFramesRowsInPiecesWithinAPollsTime) {
  constexpr int kWidth = 4096, kHeight = 4096;
  static int64_t s_bytesThisPoll = 0;
  static int s_nextRow = 0;
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.textureCreate = [](const uint8_t*, int32_t, int32_t, bool) { return int32_t(700); };
  g.textureBegin = [](int32_t, int32_t) { return int32_t(900); };
  g.textureRows = [](int32_t, const uint8_t*, int32_t y, int32_t count) {
    EXPECT_EQ(s_nextRow, y) << "bands in order, none skipped";
    s_nextRow = y + count;
    const int64_t bytes = int64_t(count) * kWidth * 4;
    s_bytesThisPoll += bytes;
    std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1000 / (1 << 20)));
  };
  g.textureFree = [](int32_t) {};
  Sprite_SetGraphicsHooks(&g);
  const Bytes grey(size_t(kWidth) * kHeight, 90);
  const Bytes png = image_encoders::EncodePNG(kWidth, kHeight, PNG_COLOR_TYPE_GRAY, 8, grey);
  const int32_t index = Sprite_AddEmpty();
  int32_t map = 0;
  ASSERT_EQ(0, Sprite_OnDownload("http://127.0.0.1/slow.png", 200, png.data(), png.size(),
                                 SpriteDownload{index, 1, 0, 0, 0}, &map));
  ASSERT_NE(nullptr, s_waiting);
  int64_t mostInOnePoll = 0;
  int pollsMaking = 0;
  ASSERT_TRUE(PollCounting(s_waiting, &s_bytesThisPoll, &mostInOnePoll, &pollsMaking));
  testing::internal::CaptureStdout();
  EXPECT_EQ(kSpriteImageLoadedEvent, Sprite_FinishDecode(s_waiting, &map));
  testing::internal::GetCapturedStdout();
  Sprite_DiscardDecode(s_waiting);
  EXPECT_EQ(kHeight, s_nextRow);
  // Sleeps last at least what they ask: the time is up once 8 MiB are sent.
  EXPECT_LE(mostInOnePoll, int64_t(kImageTextureMicrosPerFrame) * (1 << 20) / 1000 + kImageTextureBandBytes)
      << "texture rows sent in one poll";
  EXPECT_GE(pollsMaking, 4);
  ASSERT_NE(nullptr, Sprite_Get(index));
  EXPECT_EQ(1, Sprite_Get(index)->textureCount);
}

}  // namespace
