// buffer_get_surface and buffer_set_surface on a real GL context: a surface
// drawn in two colours read into a buffer row by row (with and without a row
// gap), bytes written into a buffer uploaded into a surface and read back as
// pixels, and the sizes and ids that copy nothing or raise.
#include "../Function/DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "QuietErrors.h"

using dstest::Call;
using dstest::Num;

namespace {


class BufferSurfaceTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    ASSERT_TRUE(Start_Frame());
    Function_Clear();
    Buffer_Register();
    Buffer_FreeAll();
    QuietErrors_Begin();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    End_Frame(false);
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    Surface_FreeAll();
    Texture_FreeAll();
    Buffer_FreeAll();
    QuietErrors_End();
  }
  // A w x h surface, red (ABGR 0xFF0000FF) with its right half blue.
  static int32_t RedAndBlue(int w, int h) {
    const int32_t s = Surface_Create(w, h, -1);
    EXPECT_TRUE(Surface_SetTarget(0, s));
    Draw_Clear(0xFF0000FFu);
    Draw_SetColour(0xFFFF0000u);
    Draw_Rectangle(false, float(w / 2), 0, float(w - 1), float(h - 1));
    Surface_ResetTarget();
    return s;
  }
  static int32_t FixedBuffer(int size, int fill) {
    const int32_t id = int32_t(Num("buffer_create", {size, 0 /* buffer_fixed */, 1}));
    IBuffer* b = Buffer_Get(id);
    memset(b->data, fill, size_t(size));
    return id;
  }
  static std::vector<uint8_t> Bytes(int32_t id) {
    IBuffer* b = Buffer_Get(id);
    return std::vector<uint8_t>(b->data, b->data + b->size);
  }
};

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kBlue[4] = {0, 0, 255, 255};

TEST_F(BufferSurfaceTest, GetCopiesRowsWithTheirGapAndLeavesTheRestAlone) {
  const int32_t s = RedAndBlue(4, 2);
  struct Case {
    int offset, gap, size;
  } cases[] = {{0, 0, 32}, {3, 0, 35}, {2, 5, 2 + 16 + 5 + 16}, {0, 7, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", gap " << c.gap);
    const int32_t b = FixedBuffer(c.size, 0xAA);
    Call("buffer_get_surface", {b, s, 0, c.offset, c.gap});
    const std::vector<uint8_t> bytes = Bytes(b);
    for (int row = 0; row < 2; ++row) {
      const int at = c.offset + row * (16 + c.gap);
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(0, memcmp(bytes.data() + at + 4 * x, x < 2 ? kRed : kBlue, 4)) << "row " << row << " x " << x;
      if (row == 0) {
        for (int g = 0; g < c.gap; ++g) EXPECT_EQ(0xAA, bytes[size_t(at + 16 + g)]) << "the gap is not written";
      }
    }
    for (int i = 0; i < c.offset; ++i) EXPECT_EQ(0xAA, bytes[size_t(i)]);
    EXPECT_EQ(0, Buffer_Get(b)->cursor);
  }
}

TEST_F(BufferSurfaceTest, TooSmallOrOutsideCopiesNothing) {
  // The upload reads packed rows (no gap): it is refused only when they do not fit.
  struct Case {
    int offset, gap, size;
    bool setRefused;
  } cases[] = {{0, 0, 31, true},   {1, 0, 32, true},   {0, 4, 35, false},
               {-4, 0, 64, true},  {0, -40, 64, false}, {0x7FFFFFF0, 0, 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", gap " << c.gap << ", size " << c.size);
    const int32_t s = RedAndBlue(4, 2);
    const int32_t b = FixedBuffer(c.size, 0xAA);
    Call("buffer_get_surface", {b, s, 0, c.offset, c.gap});
    for (uint8_t v : Bytes(b)) ASSERT_EQ(0xAA, v);
    Call("buffer_set_surface", {b, s, 0, c.offset, c.gap});
    EXPECT_EQ(c.setRefused ? 0xFF0000FFu : 0xAAAAAAAAu, Surface_GetPixel(s, 0, 0));
  }
}

TEST_F(BufferSurfaceTest, SetUploadsPackedRowsFromTheOffset) {
  const int32_t s = RedAndBlue(4, 2);
  const int32_t b = FixedBuffer(5 + 32, 0);
  IBuffer* buffer = Buffer_Get(b);
  // Pixel (x, y) gets R = 10 x + 1, G = 50 y + 7, B = 200, A = 255.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = buffer->data + 5 + (y * 4 + x) * 4;
      p[0] = uint8_t(10 * x + 1);
      p[1] = uint8_t(50 * y + 7);
      p[2] = 200;
      p[3] = 255;
    }
  // The row gap is not read by the upload.
  Call("buffer_set_surface", {b, s, 0, 5, 99});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(uint32_t(10 * x + 1) | uint32_t(50 * y + 7) << 8 | 200u << 16 | 0xFF000000u, Surface_GetPixel(s, x, y))
          << x << ", " << y;
  // What was uploaded reads back the same.
  const int32_t copy = FixedBuffer(32, 0);
  Call("buffer_get_surface", {copy, s, 0, 0, 0});
  EXPECT_EQ(0, memcmp(Buffer_Get(copy)->data, buffer->data + 5, 32));
}

TEST_F(BufferSurfaceTest, MissingSurfaceOrBufferRaises) {
  const int32_t b = FixedBuffer(64, 0xAA);
  Call("buffer_get_surface", {b, 1234, 0, 0, 0});
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("surface does not exist 1234")) << std::string(Error_LastMessage());
  Error_Reset();
  Call("buffer_set_surface", {b, 1234, 0, 0, 0});
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("surface does not exist 1234")) << std::string(Error_LastMessage());
  Error_Reset();
  const int32_t s = RedAndBlue(4, 2);
  Call("buffer_get_surface", {77, s, 0, 0, 0});
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("Illegal Buffer Index 77")) << std::string(Error_LastMessage());
  for (uint8_t v : Bytes(b)) ASSERT_EQ(0xAA, v);
}

}  // namespace
