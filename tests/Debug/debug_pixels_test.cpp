// The debugger's pixel reads over loopback on a real GL context: a surface
// drawn into and a texture page made from known pixels come back whole,
// top row first; what does not exist answers -1.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DebugLinkFixture.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Debug/Debug_LinkState.h"

namespace {

using namespace debugtest;

class DebugPixelsTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    ASSERT_TRUE(Start_Frame());
    testing::internal::CaptureStdout();
    Debug_CreateLink(true);
    port_ = Debug_StartServer(FreeLoopbackPorts(1));
    testing::internal::GetCapturedStdout();
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Debug_DestroyLink();
    Network_DestroyAll();
    End_Frame(false);
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    Surface_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
  }
  // One request answered while the main thread serves the link, until the
  // peer has the whole answer (or has given up) or 60 seconds have passed: a
  // large answer goes out over many ticks, more of them on a slow build.
  // The reply to one request; the debugger starts reading it after
  // `readAfterMs` (a debugger busy elsewhere, or a slow network), through a
  // small receive window.
  std::vector<uint8_t> Ask(uint32_t command, const std::vector<uint8_t>& body, int readAfterMs = 0) {
    std::vector<uint8_t> r;
    std::atomic<bool> done{false};
    std::thread t([&] {
      Peer p;
      if (p.Connect(port_, readAfterMs > 0 ? 65536 : 0) && p.Send(command, body)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(readAfterMs));
        p.Reply(&r);
      }
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      Debug_Tick();
      usleep(500);
    }
    t.join();
    TickUntilThePeerLeaves();
    return r;
  }
  int port_ = -1;
};

TEST_F(DebugPixelsTest, SurfacesAndTexturePagesComeBackAsDrawn) {
  const int32_t surface = Surface_Create(8, 4, -1);
  ASSERT_TRUE(Surface_SetTarget(0, surface));
  Draw_Clear(0xFF0000FFu);  // red
  Draw_SetColour(0xFF0000);  // blue
  Draw_Rectangle(false, 2, 1, 4, 2);
  ASSERT_TRUE(Surface_ResetTarget());

  // A 3 x 2 page of known pixels.
  std::vector<uint8_t> image(3 * 2 * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 9 + 1);
  const int page = Texture_Create(3, 2);
  ASSERT_GE(page, 0);
  Texture_UpdatePixels(page, image.data());

  std::vector<uint8_t> r = Ask(DEBUG_PIXELS, Body()
                                                 .U32(4)
                                                 .U32(static_cast<uint32_t>(surface))
                                                 .U32(0)
                                                 .U32(static_cast<uint32_t>(page))
                                                 .U32(1)
                                                 .U32(9999)
                                                 .U32(0)
                                                 .U32(9999)
                                                 .U32(1)
                                                 .b);
  ASSERT_GE(r.size(), 16u);
  EXPECT_EQ(r.size(), Word(r, 4));
  EXPECT_EQ(4u, Word(r, 12));
  size_t at = 16;
  // The surface: its texture, its id, 8 x 4, 128 bytes.
  EXPECT_EQ((Words{static_cast<uint32_t>(Surface_GetTexture(surface)), static_cast<uint32_t>(surface), 8, 4, 128}),
            (Words{Word(r, at), Word(r, at + 4), Word(r, at + 8), Word(r, at + 12), Word(r, at + 16)}));
  at += 20;
  ASSERT_GE(r.size(), at + 128);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = r.data() + at + (y * 8 + x) * 4;
      bool blue = x >= 2 && x <= 4 && y >= 1 && y <= 2;
      EXPECT_EQ((Words{blue ? 0u : 255u, 0, blue ? 255u : 0u}), (Words{p[0], p[1], p[2]})) << x << "," << y;
    }
  at += 128;
  // The page: its id, -1, 3 x 2, 24 bytes, the pixels it was made from.
  EXPECT_EQ((Words{static_cast<uint32_t>(page), 0xFFFFFFFFu, 3, 2, 24}),
            (Words{Word(r, at), Word(r, at + 4), Word(r, at + 8), Word(r, at + 12), Word(r, at + 16)}));
  at += 20;
  ASSERT_GE(r.size(), at + 24);
  EXPECT_EQ(image, std::vector<uint8_t>(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at) + 24));
  at += 24;
  // No surface 9999, no page 9999.
  EXPECT_EQ(0xFFFFFFFFu, Word(r, at));
  EXPECT_EQ(0xFFFFFFFFu, Word(r, at + 4));
  EXPECT_EQ(r.size(), at + 8);
}

// While a modal dialog holds the main thread, the link's thread serves the
// debugger without the graphics context: a red surface and its texture page
// answer -1 then, and read red before and after the dialog.
TEST_F(DebugPixelsTest, PixelsAreRefusedWhileADialogHoldsTheGraphicsContext) {
  const int32_t surface = Surface_Create(16, 16, -1);
  ASSERT_TRUE(Surface_SetTarget(0, surface));
  Draw_Clear(0xFF0000FFu);
  ASSERT_TRUE(Surface_ResetTarget());
  const std::vector<uint8_t> body = Body()
                                        .U32(2)
                                        .U32(static_cast<uint32_t>(surface))
                                        .U32(0)
                                        .U32(static_cast<uint32_t>(Surface_GetTexture(surface)))
                                        .U32(1)
                                        .b;
  // The first pixel of each item of a served answer.
  auto firstPixels = [](const std::vector<uint8_t>& r) {
    Words pixels;
    for (size_t at = 16; at + 24 <= r.size(); at += 20 + 16 * 16 * 4) pixels.push_back(Word(r, at + 20));
    return pixels;
  };
  const Words red = {0xFF0000FFu, 0xFF0000FFu};  // R, G, B, A bytes in memory order
  EXPECT_EQ(red, firstPixels(Ask(DEBUG_PIXELS, body))) << "before the dialog";

  std::vector<uint8_t> during;
  std::atomic<bool> attached{false}, dialog{false}, done{false};
  std::thread peer([&] {
    Peer p;
    if (p.Connect(port_)) {
      attached = true;
      while (!dialog) usleep(1000);
      if (p.Send(DEBUG_PIXELS, body)) p.Reply(&during);
    }
    attached = true;
    done = true;
  });
  for (int i = 0; i < 20000 && !(attached && Debug_IsConnected()); ++i) {
    Debug_Tick();
    usleep(500);
  }
  Debug_StartThread();  // the dialog: the main thread does not tick meanwhile
  dialog = true;
  for (int i = 0; i < 60000 && !done; ++i) usleep(1000);
  Debug_StopThread();
  peer.join();
  TickUntilThePeerLeaves();
  ASSERT_EQ(24u, during.size());
  EXPECT_EQ(2u, Word(during, 12));
  EXPECT_EQ((Words{0xFFFFFFFFu, 0xFFFFFFFFu}), (Words{Word(during, 16), Word(during, 20)}));

  EXPECT_EQ(red, firstPixels(Ask(DEBUG_PIXELS, body))) << "after the dialog";
}

// One answer carries at most DEBUG_MAX_ANSWER bytes: a surface larger than
// what is left answers -1. The debugger reads the 12 MiB answer
// only after a pause: the link waits for it rather than cutting the answer
// short (which would leave the stream out of step for good).
TEST_F(DebugPixelsTest, PixelAnswersAreBounded) {
  const int32_t big = Surface_Create(2048, 1536, -1);  // 12 MiB
  ASSERT_GE(big, 0);
  std::vector<uint8_t> r = Ask(
      DEBUG_PIXELS, Body().U32(2).U32(static_cast<uint32_t>(big)).U32(0).U32(static_cast<uint32_t>(big)).U32(0).b, 500);
  ASSERT_GE(r.size(), 36u);
  EXPECT_EQ(2u, Word(r, 12));
  EXPECT_EQ(2048u * 1536u * 4u, Word(r, 32));
  size_t second = 36 + 2048u * 1536u * 4u;
  EXPECT_EQ(0xFFFFFFFFu, Word(r, second));
  EXPECT_EQ(r.size(), second + 4);
}

// The bound holds for the whole answer of a batch, not for each pixel
// command in it: sixteen reads of a 2 MiB surface (32 MiB) answer pixels
// while they fit and -1 after, and the reply buffer shrinks back once the
// answer went out.
TEST_F(DebugPixelsTest, ABatchOfPixelReadsIsBoundedAsAWhole) {
  const int32_t surface = Surface_Create(1024, 512, -1);  // 2 MiB
  ASSERT_GE(surface, 0);
  constexpr uint32_t kReads = 16, kBytes = 1024 * 512 * 4;
  Body batch;
  batch.U32(kReads);
  for (uint32_t i = 0; i < kReads; ++i) batch.U32(DEBUG_PIXELS).U32(1).U32(static_cast<uint32_t>(surface)).U32(0);
  std::vector<uint8_t> r = Ask(DEBUG_BATCH, batch.b, 200);
  ASSERT_GE(r.size(), 16u);
  EXPECT_EQ(kReads, Word(r, 12));
  EXPECT_LE(r.size(), DEBUG_MAX_ANSWER);
  size_t at = 16;
  uint32_t served = 0;
  for (uint32_t i = 0; i < kReads && at + 12 <= r.size(); ++i) {
    EXPECT_EQ((Words{DEBUG_PIXELS, 1}), (Words{Word(r, at), Word(r, at + 4)}));
    at += 8;
    if (Word(r, at) == 0xFFFFFFFFu) {
      at += 4;
      continue;
    }
    EXPECT_EQ(served, i) << "pixels served after a read was refused";
    EXPECT_EQ((Words{static_cast<uint32_t>(surface), 1024, 512, kBytes}),
              (Words{Word(r, at + 4), Word(r, at + 8), Word(r, at + 12), Word(r, at + 16)}));
    at += 20 + kBytes;
    ++served;
  }
  EXPECT_EQ(r.size(), at);
  // As many as the bound holds, and not one more.
  EXPECT_EQ(static_cast<uint32_t>(DEBUG_MAX_ANSWER / (kBytes + 28)), served);
  ASSERT_NE(nullptr, g_DebugLink.reply);
  EXPECT_LE(g_DebugLink.reply->allocated, DEBUG_REPLY_KEEP);
}

}  // namespace
