// The runner started on a tool-made game that adds a sprite strip and a
// background from a server of the test's own, and a sprite from data that is
// no image: each reply reaches the object's Image Loaded event with its map,
// the strip is cut into its frames, the background takes the image, and the
// junk leaves its slot empty with the decode message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics/ImageEncoders.h"
#include "IO/Linux/HttpTestServer.h"
#include "Linux/RunnerProcess.h"
#include "Sprite/Image_DecodeWork.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;


// A 6 x 2 PNG: red, green and blue columns of 2 x 2.
std::string ThreeFramePng() {
  image_encoders::Bytes rgb;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) {
      const int frame = x / 2;
      rgb.push_back(frame == 0 ? 255 : 0);
      rgb.push_back(frame == 1 ? 255 : 0);
      rgb.push_back(frame == 2 ? 255 : 0);
    }
  image_encoders::Bytes png = image_encoders::EncodePNG(6, 2, PNG_COLOR_TYPE_RGB, 8, rgb);
  return std::string(png.begin(), png.end());
}

// The lines printed after `title`, up to `count` of them.
std::vector<std::string> LinesAfter(const std::string& output, const std::string& title, size_t from, size_t count) {
  std::vector<std::string> lines;
  size_t at = output.find("\n" + title + "\n", from);
  if (at == std::string::npos) return lines;
  std::istringstream in(output.substr(at + title.size() + 2));
  std::string line;
  while (lines.size() < count && std::getline(in, line)) lines.push_back(line);
  return lines;
}

class ImageDownloadProcessTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs the fixture game, which fetches the address in ZQ_IMAGE_URL, with
  // the server giving `image` there.
  RunResult FetchOne(const char* fixture, const std::string& image) {
    httptest::Server server;
    server.Put("/image", image);
    setenv("ZQ_IMAGE_URL", server.Url("/image").c_str(), 1);
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + fixture).c_str());
    EXPECT_FALSE(game.empty()) << fixture;
    WriteGame("game.unx", game);
    RunResult r = Run({"-noerrors"}, true, 0);
    unsetenv("ZQ_IMAGE_URL");
    return r;
  }
  // The game's Image Loaded lines for `png` added as a sprite of `frames`
  // frames: id, status, frames, width, height, the frames-meanwhile label, the
  // frames counted since the request and the sprite's index.
  std::vector<std::string> LoadedLines(const std::string& png, const char* frames) {
    setenv("ZQ_IMAGE_FRAMES", frames, 1);
    RunResult r = FetchOne("large_image_download.unx", png);
    unsetenv("ZQ_IMAGE_FRAMES");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Failed to decode")) << r.output;
    std::vector<std::string> loaded = LinesAfter(r.output, "image loaded", 0, 8);
    EXPECT_EQ(8u, loaded.size()) << r.output;
    return loaded;
  }
};

TEST_F(ImageDownloadProcessTest, SpritesAndBackgroundsArriveThroughTheImageLoadedEvent) {
  httptest::Server server;
  server.Put("/strip.png", ThreeFramePng());
  server.Put("/junk.png", "this is not an image");
  setenv("ZQ_IMAGE_URL", server.Url("/strip.png").c_str(), 1);
  setenv("ZQ_JUNK_URL", server.Url("/junk.png").c_str(), 1);
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/image_download.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // Not headless: a headless run ends once the first room has started, and
  // this game runs over frames until it ends itself.
  RunResult r = Run({"-noerrors"}, true, 0);
  unsetenv("ZQ_IMAGE_URL");
  unsetenv("ZQ_JUNK_URL");
  ASSERT_EQ(0, r.status) << r.output;

  // The indices come back at once; the strip's slot is empty until its reply.
  const std::vector<std::string> added = LinesAfter(r.output, "added", 0, 4);
  ASSERT_EQ(4u, added.size()) << r.output;
  const std::string sprite = added[0], background = added[1], junk = added[2];
  EXPECT_NE(sprite, junk);
  EXPECT_EQ("0", added[3]) << "frames before the download";

  // Three events, one per request, in whatever order the replies came.
  std::map<std::string, int> events;
  size_t at = 0;
  for (int n = 0; n < 3; ++n) {
    std::vector<std::string> map = LinesAfter(r.output, "image loaded", at, 3);
    ASSERT_EQ(3u, map.size()) << r.output;
    EXPECT_EQ("200", map[1]);
    EXPECT_EQ("0", map[2]) << "every reply carried data";
    ++events[map[0]];
    at = r.output.find("\nimage loaded\n", at) + 1;
  }
  EXPECT_EQ(2, events[sprite]) << "the strip and the background share an index number: " << r.output;
  EXPECT_EQ(1, events[junk]);
  EXPECT_EQ(sprite, background) << "the first background and the first added sprite both take the next index";

  const std::vector<std::string> loaded = LinesAfter(r.output, "all loaded", 0, 6);
  ASSERT_EQ(6u, loaded.size()) << r.output;
  EXPECT_EQ("3", loaded[0]) << "frames";
  EXPECT_EQ("2", loaded[1]) << "width: a third of the strip";
  EXPECT_EQ("2", loaded[2]) << "height";
  EXPECT_EQ("6", loaded[3]) << "the background's width";
  EXPECT_EQ("0", loaded[4]) << "the junk sprite stays empty";
  EXPECT_EQ("65280", loaded[5]) << "frame 1 drawn is green";
  EXPECT_NE(std::string::npos, r.output.find("Failed to decode data in Sprite_Add " + server.Url("/junk.png")))
      << r.output;
  EXPECT_EQ(3u, server.Requests().size());
}

// A grey PNG of 8192 x 2048 (16 megapixels) in vertical bands, about a
// hundred kilobytes: large enough that its decode spans frames, small enough
// that a busy machine runs the game well inside the runner's time limit (the
// largest image a sprite may be is measured by sprite_download_bench).
std::string LargePng() {
  const int w = 8192, h = 2048;
  image_encoders::Bytes grey(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = static_cast<uint8_t>((x / 64 + y / 512) * 7);
  image_encoders::Bytes png = image_encoders::EncodePNG(w, h, PNG_COLOR_TYPE_GRAY, 8, grey);
  return std::string(png.begin(), png.end());
}

TEST_F(ImageDownloadProcessTest, ALargeSpriteArrivesWhileFramesGoOn) {
  const std::vector<std::string> loaded = LoadedLines(LargePng(), "1");
  ASSERT_EQ(8u, loaded.size());
  EXPECT_EQ(loaded[7], loaded[0]) << "the event's id is the sprite's index";
  EXPECT_EQ("0", loaded[1]) << "status";
  EXPECT_EQ("1", loaded[2]) << "frames";
  EXPECT_EQ("8192", loaded[3]) << "width";
  EXPECT_EQ("2048", loaded[4]) << "height";
  EXPECT_EQ("frames meanwhile", loaded[5]);
  EXPECT_GT(std::stoi(loaded[6]), 0) << "no frame ran between the request and the event";
}

// A strip of 2048 frames of 2 x 2 makes its textures over several frames, a
// bounded number a frame, however small each is.
TEST_F(ImageDownloadProcessTest, AStripOfManySmallFramesArrivesOverSeveralFrames) {
  const int w = 4096, h = 2;
  image_encoders::Bytes grey(size_t(w) * h);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
  image_encoders::Bytes png = image_encoders::EncodePNG(w, h, PNG_COLOR_TYPE_GRAY, 8, grey);
  const std::vector<std::string> loaded = LoadedLines(std::string(png.begin(), png.end()), "2048");
  ASSERT_EQ(8u, loaded.size());
  EXPECT_EQ("2048", loaded[2]) << "frames";
  EXPECT_EQ("2", loaded[3]) << "width";
  EXPECT_GE(std::stoi(loaded[6]), 8) << "frames between the request and the event";
}

// A strip of 17000 x 4, wider than any one texture, asked for as 100 frames
// arrives as 100 frames of 170 x 4.
TEST_F(ImageDownloadProcessTest, AStripWiderThanATextureArrivesCutIntoFrames) {
  const int w = 17000, h = 4;
  const image_encoders::Bytes grey(size_t(w) * h, 60);
  const image_encoders::Bytes png = image_encoders::EncodePNG(w, h, PNG_COLOR_TYPE_GRAY, 8, grey);
  RunResult r = FetchOne("wide_image_download.unx", std::string(png.begin(), png.end()));
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<std::string> loaded = LinesAfter(r.output, "image loaded", 0, 8);
  ASSERT_EQ(8u, loaded.size()) << r.output;
  EXPECT_EQ("0", loaded[1]) << "status";
  EXPECT_EQ("100", loaded[2]) << "frames";
  EXPECT_EQ("170", loaded[3]) << "width";
  EXPECT_EQ("4", loaded[4]) << "height";
}

// A strip of 32768 x 128 cut into 32768 frames of 1 x 128 arrives whole (every
// frame, the size, a pixel of a late frame at a late row), the game steps
// while its textures are made, and deleting it frees them.
TEST_F(ImageDownloadProcessTest, AStripOfThousandsOfFramesArrivesAndGoesWhileStepsGoOn) {
  const int w = 32768, h = 128;
  image_encoders::Bytes grey(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = static_cast<uint8_t>((x + y / 64 * 50) & 255);
  const image_encoders::Bytes png = image_encoders::EncodePNG(w, h, PNG_COLOR_TYPE_GRAY, 8, grey);
  httptest::Server server;
  server.Put("/strip.png", std::string(png.begin(), png.end()));
  const std::map<std::string, std::string> env = {{"ZQ_IMAGE_URL", server.Url("/strip.png")},
                                                  {"ZQ_IMAGE_COUNT", "1"},
                                                  {"ZQ_IMAGE_FRAMES", "32768"},
                                                  {"ZQ_PIXEL_FRAME", "30000"},
                                                  {"ZQ_PIXEL_ROW", "100"}};
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/image_arrival_steps.unx").c_str()));
  RunResult r = Run({"-noerrors"}, true, 0);
  for (const auto& entry : env) unsetenv(entry.first.c_str());
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<std::string> arrived = LinesAfter(r.output, "arrived", 0, 4);
  ASSERT_EQ(4u, arrived.size()) << r.output;
  EXPECT_EQ("32768", arrived[0]) << "frames";
  EXPECT_EQ("1", arrived[1]) << "width";
  EXPECT_EQ("128", arrived[2]) << "height";
  const int shade = (30000 + 100 / 64 * 50) & 255;
  EXPECT_EQ(std::to_string(shade * 0x010101), arrived[3]) << "frame 30000 at row 100, grey " << shade;
  const std::vector<std::string> steps = LinesAfter(r.output, "steps meanwhile", 0, 1);
  ASSERT_EQ(1u, steps.size()) << r.output;
  EXPECT_GE(std::stoi(steps[0]), 32768 / kImageTexturesPerFrame) << "the textures are made over many steps";
  // The game prints its largest time between two steps; its bound is the
  // texture table benchmark's to keep (making and freeing N textures), not
  // this test's, which would depend on the machine's load.
  EXPECT_EQ(1u, LinesAfter(r.output, "largest gap", 0, 1).size()) << r.output;
}

// Four large sprites requested at once, then a small one: every Image Loaded
// event comes in the order of the requests, the small one's last, however
// soon its decode ends (a decode waiting for its turn never keeps an earlier
// one from a worker, so all five arrive).
TEST_F(ImageDownloadProcessTest, ASmallImageAskedForLastArrivesLast) {
  httptest::Server server;
  server.Put("/large.png", LargePng());
  server.Put("/small.png", ThreeFramePng());
  setenv("ZQ_IMAGE_URL", server.Url("/large.png").c_str(), 1);
  setenv("ZQ_SMALL_URL", server.Url("/small.png").c_str(), 1);
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/images_in_flight.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  unsetenv("ZQ_IMAGE_URL");
  unsetenv("ZQ_SMALL_URL");
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<std::string> small = LinesAfter(r.output, "small", 0, 1);
  ASSERT_EQ(1u, small.size()) << r.output;
  std::vector<std::string> order;
  for (size_t at = r.output.find("\nloaded\n"); at != std::string::npos; at = r.output.find("\nloaded\n", at + 1))
    order.push_back(LinesAfter(r.output, "loaded", at, 1).at(0));
  ASSERT_EQ(5u, order.size()) << r.output;
  const std::vector<std::string> expected = {"0", "1", "2", "3", small[0]};
  EXPECT_EQ(expected, order) << r.output;
}

// A large sprite, a sprite whose address answers 404, a small background and
// the large sprite's slot replaced by a small image, asked for in that order:
// the events come in that order (the failed reply and the small decodes wait
// for the large one), and the slot ends with the image asked for last.
TEST_F(ImageDownloadProcessTest, RepliesAndDecodesRaiseTheirEventsInRequestOrder) {
  httptest::Server server;
  server.Put("/large.png", LargePng());
  server.Put("/small.png", ThreeFramePng());
  server.Put("/small2.png", ThreeFramePng());
  const std::map<std::string, std::string> env = {{"ZQ_IMAGE_URL", server.Url("/large.png")},
                                                  {"ZQ_MISSING_URL", server.Url("/status/404")},
                                                  {"ZQ_SMALL_URL", server.Url("/small.png")},
                                                  {"ZQ_SMALL2_URL", server.Url("/small2.png")}};
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/images_in_request_order.unx").c_str()));
  RunResult r = Run({"-noerrors"}, true, 0);
  for (const auto& entry : env) unsetenv(entry.first.c_str());
  ASSERT_EQ(0, r.status) << r.output;
  std::vector<std::string> order;
  for (size_t at = r.output.find("\nloaded\n"); at != std::string::npos; at = r.output.find("\nloaded\n", at + 1))
    order.push_back(LinesAfter(r.output, "loaded", at, 1).at(0));
  const std::vector<std::string> expected = {env.at("ZQ_IMAGE_URL"), env.at("ZQ_MISSING_URL"), env.at("ZQ_SMALL_URL"),
                                             env.at("ZQ_SMALL2_URL")};
  EXPECT_EQ(expected, order) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nfinal width 6\n")) << r.output;
  // A reply that is not 200 is said as data that could not be decoded.
  EXPECT_NE(std::string::npos, r.output.find("Failed to decode data in Sprite_Add " + env.at("ZQ_MISSING_URL")))
      << r.output;
}

}  // namespace
