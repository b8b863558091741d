// Backgrounds: files from the save area, colours and gradients drawn and read
// back from the screen under Xvfb, duplicates of page images stored at
// reduced size, the table's slots, and images fetched from a loopback HTTP
// server (a delivered image and a 404).
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Background/Background_Class.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "IO/LoadSave.h"
#include "Linux/Startup_Services.h"
#include "Platform/MemoryManager.h"

namespace {

// A screen pixel as ScreenRGB reports it.
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return Colour(r, g, b, 0); }

std::vector<uint8_t> PngOf(int w, int h, uint32_t rgba) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, rgba);
  size_t size = 0;
  uint8_t* png = PNG_EncodeToMemory(reinterpret_cast<const uint8_t*>(pixels.data()), w, h, false, &size);
  std::vector<uint8_t> out(png, png + size);
  MemoryManager_Free(png);
  return out;
}

class BackgroundTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Startup_WireResourceGraphics();
    Texture_FreeAll();
    char pattern[] = "/tmp/bgtestXXXXXX";
    home_ = mkdtemp(pattern);
    saved_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    SaveArea_SetGameName("bgtest");
    Write("red.png", PngOf(3, 2, 0xFF0000FFu));
    Write("junk.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    Background_Clear();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Background_Shutdown();
    Texture_FreeAll();
    std::string command = "rm -rf '" + home_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << home_;
    setenv("HOME", saved_.c_str(), 1);
    SaveArea_SetGameName("");
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen((std::string(GetSavePrePend()) + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // Draws the background at the top-left, unscaled, over black.
  uint32_t DrawnPixel(CBackground* b, int x, int y) {
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    EXPECT_TRUE(b->DrawExt(0xFFFFFF, 0, 0, 1, 1, 0, 1));
    Graphics_Flush();
    return ScreenRGB(x, y);
  }
  std::string home_, saved_;
};

TEST_F(BackgroundTest, FilesAddAndReplaceOnlyWhenTheyDecode) {
  const int red = Background_Add("red.png", false, false, false);
  ASSERT_EQ(0, red);
  CBackground* b = Background_Get(red);
  EXPECT_EQ(3, b->GetWidth());
  EXPECT_EQ(2, b->GetHeight());
  EXPECT_STREQ("__newbackground0", Background_GetName(red));
  EXPECT_EQ(Rgb(255, 0, 0), DrawnPixel(b, 1, 1));
  EXPECT_EQ(-1, Background_Add("missing.png", false, false, false));
  EXPECT_EQ(-1, Background_Add("junk.png", false, false, false));
  EXPECT_EQ(-1, Background_Add(nullptr, false, false, false));
  EXPECT_EQ(1, Background_Count());
  EXPECT_FALSE(Background_Replace(red, "junk.png", false, false, false));
  EXPECT_EQ(3, Background_Get(red)->GetWidth());
  EXPECT_EQ(Rgb(255, 0, 0), DrawnPixel(Background_Get(red), 1, 1));
  EXPECT_FALSE(Background_Replace(5, "red.png", false, false, false));
  EXPECT_TRUE(Background_ReplaceAlpha(red, "red.png", false));
  EXPECT_TRUE(Background_Get(red)->GetTransparent());
  // Deleting leaves the slot empty; the next add appends.
  EXPECT_TRUE(Background_Delete(red));
  EXPECT_FALSE(Background_Delete(red));
  EXPECT_STREQ("<undefined>", Background_GetName(red));
  EXPECT_EQ(1, Background_Add("red.png", false, false, false));
}

TEST_F(BackgroundTest, ColoursAndGradientsDrawTheColoursAskedFor) {
  struct Case {
    int kind;  // -1: a plain colour
    int x;
    uint32_t screen;
  };
  const Case cases[] = {
      {-1, 0, Rgb(0, 0, 255)},     {-1, 3, Rgb(0, 0, 255)},     // 0xFF0000 is blue (0xBBGGRR)
      {0, 0, Rgb(255, 0, 0)},      {0, 3, Rgb(64, 0, 191)},     // left to right, red to blue
      {4, 0, Rgb(255, 0, 0)},      {4, 1, Rgb(128, 0, 128)},    // double horizontal
  };
  for (const Case& c : cases) {
    const int index = Background_AddEmpty();
    CBackground* b = Background_Get(index);
    if (c.kind < 0)
      b->CreateColour(4, 1, 0xFF0000, false);
    else
      b->CreateGradient(4, 1, 0x0000FF, 0xFF0000, c.kind, false);
    ASSERT_EQ(4, b->GetWidth());
    EXPECT_EQ(c.screen, DrawnPixel(b, c.x, 0)) << "kind " << c.kind << " x " << c.x;
  }
  // Stretched drawing of an empty background draws nothing.
  CBackground empty;
  EXPECT_FALSE(empty.DrawStretched(0xFFFFFF, 0, 0, 10, 10, 1));
}

TEST_F(BackgroundTest, DuplicatesOfPageImagesKeepTheirDrawnSize) {
  // An 8 x 8 page whose top-left 4 x 4 texels are green, the rest magenta.
  const int page = Texture_Create(8, 8);
  auto* pixels = reinterpret_cast<uint32_t*>(Texture_GetImage(page));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pixels[y * 8 + x] = x < 4 && y < 4 ? 0xFF00FF00u : 0xFFFF00FFu;
  Texture_UpdateRect(page, 0, 0, 8, 8);
  struct Case {
    int16_t tgtW;  // the page holds the 4 x 4 source at full size or at half size
    int bitmapSide, drawnSide;
  };
  const Case cases[] = {{4, 4, 4}, {8, 4, 8}};
  for (const Case& c : cases) {
    Background_Clear();
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, c.tgtW, c.tgtW, c.tgtW, c.tgtW, static_cast<int16_t>(page)};
    const int source = Background_AddEmpty();
    CBackground* s = Background_Get(source);
    s->texturePageEntry = &entry;  // as the BGND chunk leaves it: shared, not owned
    s->width = s->height = c.tgtW;
    const int copy = Background_Duplicate(source);
    ASSERT_GE(copy, 0);
    CBackground* d = Background_Get(copy);
    ASSERT_NE(nullptr, d->GetBitmap());
    EXPECT_EQ(c.bitmapSide, d->GetBitmap()->GetWidth());
    EXPECT_EQ(0xFF00FF00u, d->GetBitmap()->Pixel(1, 1));
    ASSERT_NE(nullptr, d->texturePageEntry);
    EXPECT_NE(&entry, d->texturePageEntry);
    EXPECT_EQ(c.drawnSide, d->texturePageEntry->tgtW);
    EXPECT_EQ(c.drawnSide, d->texturePageEntry->frameW);
    EXPECT_EQ(Rgb(0, 255, 0), DrawnPixel(d, c.drawnSide - 1, c.drawnSide - 1));
    EXPECT_EQ(Rgb(0, 0, 0), DrawnPixel(d, c.drawnSide, 0));
    s->texturePageEntry = nullptr;
  }
  EXPECT_EQ(-1, Background_Duplicate(99));
  // Assign copies the image into another slot.
  const int colour = Background_AddEmpty();
  Background_Get(colour)->CreateColour(2, 2, 0x00FF00, false);
  EXPECT_TRUE(Background_Assign(0, colour));
  EXPECT_EQ(2, Background_Get(0)->GetWidth());
  EXPECT_FALSE(Background_Assign(0, 99));
  EXPECT_FALSE(Background_Assign(99, colour));
}

// --- web addresses over loopback ---------------------------------------------------------

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<uint8_t> png) : png_(std::move(png)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char request[1024] = {};
      ssize_t got = recv(client, request, sizeof request - 1, 0);
      (void)got;
      std::string reply;
      if (strncmp(request, "GET /image.png ", 15) == 0) {
        reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(png_.size()) + "\r\n\r\n";
        reply.append(reinterpret_cast<const char*>(png_.data()), png_.size());
      } else {
        reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
      }
      send(client, reply.data(), reply.size(), 0);
      close(client);
    }
  }
  std::vector<uint8_t> png_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the HTTP layer will do: a GET whose reply reaches the background table.
struct Request {
  std::string url;
  int index, flags;
  bool deleteMeanwhile = false;
};
BackgroundDecode* g_decode = nullptr;
std::vector<Request> g_requests;

struct MapArgs {
  std::string url;
  int id, httpStatus, status;
};
std::vector<MapArgs> g_maps;

void Complete(const Request& r) {
  const std::string hostPort = r.url.substr(7, r.url.find('/', 7) - 7);
  const int port = std::stoi(hostPort.substr(hostPort.find(':') + 1));
  const std::string path = r.url.substr(r.url.find('/', 7));
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address));
  const std::string get = "GET " + path + " HTTP/1.0\r\n\r\n";
  send(s, get.data(), get.size(), 0);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
  close(s);
  const int status = std::stoi(reply.substr(9, 3));
  const size_t body = reply.find("\r\n\r\n") + 4;
  int32_t map = -1;
  g_decode = nullptr;
  const int event = Background_OnImageLoaded(r.url.c_str(), r.index, r.flags, status,
                                             reinterpret_cast<const uint8_t*>(reply.data() + body),
                                             reply.size() - body, &map);
  if (status == 200) {
    // An image to decode: no event until the decode, off the call, is done;
    // the background is untouched until then.
    EXPECT_EQ(0, event);
    EXPECT_EQ(-1, map);
    ASSERT_NE(nullptr, g_decode);
    const int width = Background_Get(r.index)->GetWidth();
    bool done = false;
    // The bound only stops a decode that never ends (two minutes at the least).
    for (int i = 0; i < 60000 && !done; ++i) {
      MemoryManager_CountFrame();  // each poll in a frame of its own
      done = Background_PollDecode(g_decode);
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(width, Background_Get(r.index)->GetWidth());
    if (r.deleteMeanwhile) Background_Delete(r.index);
    EXPECT_EQ(kEventImageLoaded, Background_FinishDecode(g_decode, &map));
    Background_DiscardDecode(g_decode);
  } else {
    EXPECT_EQ(kEventImageLoaded, event);
    EXPECT_EQ(nullptr, g_decode);
  }
  EXPECT_EQ(static_cast<int32_t>(g_maps.size()) - 1, map);
}

TEST_F(BackgroundTest, WebAddressesFillTheBackgroundWhenTheReplyArrives) {
  LoopbackServer server(PngOf(5, 4, 0xFF00FF00u));
  BackgroundWebLink saved = Background_WebLink();
  g_requests.clear();
  g_maps.clear();
  Background_WebLink().httpGet = [](const char* url, int index, int flags) {
    g_requests.push_back({url, index, flags});
    return true;
  };
  Background_WebLink().awaitDecode = [](BackgroundDecode* decode) { g_decode = decode; };
  Background_WebLink().makeImageMap = [](const char* url, int id, int httpStatus, int status) {
    g_maps.push_back({url, id, httpStatus, status});
    return static_cast<int32_t>(g_maps.size()) - 1;
  };
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const int good = Background_Add((base + "/image.png").c_str(), false, true, true);
  const int bad = Background_Add((base + "/nothing.png").c_str(), true, false, false);
  ASSERT_EQ(0, good);
  ASSERT_EQ(1, bad);
  EXPECT_EQ(0, Background_Get(good)->GetWidth());  // empty until the reply
  ASSERT_EQ(2u, g_requests.size());
  EXPECT_EQ(6, g_requests[0].flags);  // smooth << 1 | preload << 2
  EXPECT_EQ(1, g_requests[1].flags);
  for (const Request& r : g_requests) Complete(r);
  ASSERT_EQ(2u, g_maps.size());
  EXPECT_EQ(good, g_maps[0].id);
  EXPECT_EQ(200, g_maps[0].httpStatus);
  EXPECT_EQ(0, g_maps[0].status);
  EXPECT_EQ(bad, g_maps[1].id);
  EXPECT_EQ(404, g_maps[1].httpStatus);
  EXPECT_EQ(0, g_maps[1].status);  // the 404 had a body
  EXPECT_EQ(5, Background_Get(good)->GetWidth());
  EXPECT_EQ(Rgb(0, 255, 0), DrawnPixel(Background_Get(good), 2, 2));
  EXPECT_EQ(0, Background_Get(bad)->GetWidth());
  // Replacing from a web address returns false; the image still arrives.
  g_requests.clear();
  EXPECT_FALSE(Background_Replace(bad, (base + "/image.png").c_str(), false, false, false));
  ASSERT_EQ(1u, g_requests.size());
  Complete(g_requests[0]);
  EXPECT_EQ(5, Background_Get(bad)->GetWidth());
  // A slot deleted while its image decodes is left alone; the event still comes.
  g_requests.clear();
  const int gone = Background_Add((base + "/image.png").c_str(), false, false, false);
  ASSERT_EQ(1u, g_requests.size());
  g_requests[0].deleteMeanwhile = true;
  Complete(g_requests[0]);
  EXPECT_FALSE(Background_Exists(gone));
  EXPECT_EQ(gone, g_maps.back().id);
  // Without an HTTP layer nothing can arrive: no slot is taken.
  Background_WebLink().httpGet = nullptr;
  const int count = Background_Count();
  EXPECT_EQ(-1, Background_Add((base + "/image.png").c_str(), false, false, false));
  EXPECT_EQ(count, Background_Count());
  Background_WebLink() = saved;
}

// A large image from a web address (2048 x 5120, 40 MiB of texture) makes its
// texture a band of rows a frame over several frames, not whole on one; the
// background gets it once every row is in, and draws every band right.
TEST_F(BackgroundTest, ALargeWebImageMakesItsTextureOverSeveralFrames) {
  constexpr int kWidth = 2048, kHeight = 5120;
  const uint8_t bands[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* c = bands[y * 4 / kHeight];
    const uint32_t rgba = Colour(c[0], c[1], c[2]);
    std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(y) * kWidth, kWidth, rgba);
  }
  size_t size = 0;
  uint8_t* png = PNG_EncodeToMemory(reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight, false, &size);
  ASSERT_NE(nullptr, png);
  BackgroundWebLink saved = Background_WebLink();
  static BackgroundDecode* s_decode = nullptr;
  Background_WebLink().httpGet = [](const char*, int, int) { return true; };
  Background_WebLink().awaitDecode = [](BackgroundDecode* decode) { s_decode = decode; };
  Background_WebLink().makeImageMap = [](const char*, int, int, int) { return 0; };
  const char* url = "http://127.0.0.1:1/large.png";
  const int index = Background_Add(url, false, false, false);
  ASSERT_GE(index, 0);
  int32_t map = -1;
  s_decode = nullptr;
  EXPECT_EQ(0, Background_OnImageLoaded(url, index, 0, 200, png, size, &map));
  MemoryManager_Free(png);
  ASSERT_NE(nullptr, s_decode);
  // Polls from the one that begins the texture to the one that finishes it.
  const int texturesBefore = GLTexture_Count();
  int pollsMaking = 0;
  bool done = false;
  for (int i = 0; i < 60000 && !done; ++i) {  // only stops a decode that never ends
    MemoryManager_CountFrame();  // each poll in a frame of its own
    done = Background_PollDecode(s_decode);
    if (GLTexture_Count() > texturesBefore) ++pollsMaking;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(done);
  EXPECT_GE(pollsMaking, 2) << "the texture was made whole on one frame";
  EXPECT_EQ(0, Background_Get(index)->GetWidth()) << "nothing changes before the finish";
  EXPECT_EQ(kEventImageLoaded, Background_FinishDecode(s_decode, &map));
  Background_DiscardDecode(s_decode);
  CBackground* b = Background_Get(index);
  ASSERT_EQ(kWidth, b->GetWidth());
  ASSERT_EQ(kHeight, b->GetHeight());
  // The first and last rows, the edges of the colours and of a frame's band.
  for (int row : {0, 1279, 1280, 2560, 4095, 4096, 5119}) {
    const uint8_t* c = bands[row * 4 / kHeight];
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    EXPECT_TRUE(b->DrawPart(kWidth - 8, static_cast<float>(row), 8, 1, 0, 0, 1, 1, 0xFFFFFF, 1));
    Graphics_Flush();
    EXPECT_EQ(Rgb(c[0], c[1], c[2]), ScreenRGB(3, 0)) << "row " << row;
  }
  Background_WebLink() = saved;
}

}  // namespace
