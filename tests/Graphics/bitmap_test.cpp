// 32-bit bitmaps, the header-plus-rows bitmaps and the embedded images: pixel
// tables for the constructors and operations, stream records checked against
// their data, and the program's table of 18 images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_PageEntry.h"
#include "Support/MemoryStream.h"

namespace {

uint32_t Red(uint32_t p) { return p >> 16 & 0xFF; }

TEST(Bitmap32, FilledBitmapsComposeTheColourAndAreAtLeastOnePixel) {
  CBitmap32 red(2, 3, 0x000000FF);
  ASSERT_TRUE(red.IsValid());
  EXPECT_EQ(2, red.GetWidth());
  EXPECT_EQ(24, red.GetByteLength());
  EXPECT_EQ(0xFFFF0000u, red.Pixel(1, 2));
  CBitmap32 tiny(0, -5, 0x00FF00);
  EXPECT_EQ(1, tiny.GetWidth());
  EXPECT_EQ(1, tiny.GetHeight());
  EXPECT_EQ(0xFF00FF00u, tiny.Pixel(0, 0));
}

TEST(Bitmap32, GradientsFollowTheirKinds) {
  struct Case {
    int kind, w, h;
    std::vector<uint32_t> redRow0;  // red level of each pixel of row `row`
    int row;
  };
  const Case cases[] = {
      {0, 4, 1, {0, 64, 128, 191}, 0},    // left to right, the last column short of colour 2
      {1, 1, 4, {191}, 3},                // top to bottom: row 3 has t = 0.75
      {2, 5, 5, {0, 102, 204, 102, 0}, 2},  // rectangle: c1 at the border, t = d / 2.5
      {4, 4, 1, {0, 128, 128, 0}, 0},     // double horizontal
      {5, 1, 4, {128}, 2},                // double vertical: row 2 is 1 from the bottom
  };
  for (const Case& c : cases) {
    CBitmap32 g(c.w, c.h, 0x000000, 0xFFFFFF, c.kind);
    ASSERT_TRUE(g.IsValid());
    for (size_t x = 0; x < c.redRow0.size(); ++x)
      EXPECT_EQ(c.redRow0[x], Red(g.Pixel(static_cast<int>(x), c.row))) << "kind " << c.kind << " x " << x;
    EXPECT_EQ(0xFFu, g.Pixel(0, 0) >> 24);
  }
  // Ellipse: the corners keep colour 1, the centre is the innermost ring.
  CBitmap32 e(8, 8, 0x000000, 0xFFFFFF, 3);
  EXPECT_EQ(0u, Red(e.Pixel(0, 0)));
  EXPECT_GT(Red(e.Pixel(4, 4)), Red(e.Pixel(4, 1)));
  // An unknown kind is opaque black.
  CBitmap32 none(2, 2, 0x0000FF, 0xFFFFFF, 9);
  EXPECT_EQ(0xFF000000u, none.Pixel(1, 1));
}

TEST(Bitmap32, RemoveBackgroundClearsTheKeyColourAndBleedsNeighbours) {
  auto* bmp = static_cast<TBitmap*>(Bitmap_Create());
  std::unique_ptr<TBitmap> owner(bmp);
  bmp->SetPixelFormat(kBitmap32);
  bmp->SetWidth(3);
  bmp->SetHeight(2);
  uint8_t* row = nullptr;
  bmp->GetScanLine(0, &row, nullptr);
  const uint32_t magenta = 0xFFFF00FF, green = 0xFF00FF00;
  const uint32_t pixels[6] = {magenta, green, magenta, magenta, green, green};  // bottom-left is magenta
  memcpy(row, pixels, sizeof pixels);
  CBitmap32 b(bmp, true, false, false);
  ASSERT_TRUE(b.IsValid());
  EXPECT_EQ(0x0000FF00u, b.Pixel(0, 0));  // transparent, coloured from its right neighbour
  EXPECT_EQ(0x0000FF00u, b.Pixel(2, 0));  // from the left
  EXPECT_EQ(green, b.Pixel(1, 0));
  // Smooth without remove background changes nothing.
  CBitmap32 plain(bmp, false, true, false);
  EXPECT_EQ(magenta, plain.Pixel(0, 0));
}

TEST(Bitmap32, StretchRepeatsPixelsAndBoundsCoverOpaquePixels) {
  CBitmap32 b(2, 2, 0);
  uint32_t* p = b.GetPixels();
  p[0] = 0xFF000001;
  p[1] = 0xFF000002;
  p[2] = 0x00000003;  // transparent
  p[3] = 0xFF000004;
  std::unique_ptr<BitmapBounds> bounds(b.GetOpaqueBounds());
  EXPECT_EQ(0, bounds->left);
  EXPECT_EQ(1, bounds->right);
  EXPECT_EQ(0, bounds->top);
  EXPECT_EQ(1, bounds->bottom);
  b.Stretch(4, 4);
  EXPECT_EQ(64, b.GetByteLength());
  const uint32_t expect[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(expect[y][x], b.Pixel(x, y) & 0xFF) << x << "," << y;
}

TEST(Bitmap32, StreamRecordsAreBoundedByTheirDataAndTheImageLimits) {
  {  // version 800, pixel stream shorter than the image: valid, tail transparent
    MemoryStream s;
    s.WriteInt32(800);
    s.WriteInt32(2);
    s.WriteInt32(1);
    s.WriteInt32(4);
    s.WriteInt32(static_cast<int32_t>(0xFF112233));
    s.SetPosition(0);
    CBitmap32 b(&s);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(0xFF112233u, b.Pixel(0, 0));
    EXPECT_EQ(0u, b.Pixel(1, 0));
  }
  {  // a size that no image may have, or a count past the data: invalid, nothing allocated
    const int32_t records[][4] = {{800, 100000, 100000, 0}, {800, -1, 4, 0}, {800, 4, 4, 1000}, {700, 1, 1, 0}};
    for (const auto& r : records) {
      MemoryStream s;
      for (int32_t v : r) s.WriteInt32(v);
      s.SetPosition(0);
      CBitmap32 b(&s);
      EXPECT_FALSE(b.IsValid()) << r[0] << " " << r[1] << "x" << r[2];
    }
  }
  {  // version 540 round trip through the compressed stream
    CBitmap32 source(3, 2, 0x00FF8040);
    MemoryStream s;
    source.WriteToStream(&s);
    s.SetPosition(0);
    CBitmap32 back(&s);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(3, back.GetWidth());
    EXPECT_EQ(0, memcmp(source.GetPixels(), back.GetPixels(), 24));
  }
}

TEST(Bitmap32, SubRectanglesAndAlphaFromAnotherBitmap) {
  CBitmap32 b(4, 4, 0xFFFFFF);
  b.GetPixels()[5] = 0xFF123456;
  CBitmap32 part;
  EXPECT_TRUE(part.InitFromSubRect(b, 1, 1, 3, 3));
  EXPECT_EQ(0xFF123456u, part.Pixel(0, 0));
  EXPECT_FALSE(part.InitFromSubRect(b, 2, 2, 3, 3));
  EXPECT_FALSE(part.IsValid());
  CBitmap32 grey(2, 2, 0x404040);
  b.SetAlphaFromBitmap(&grey);
  EXPECT_EQ(0x40u, b.Pixel(1, 1) >> 24);
  EXPECT_EQ(0xFFu, b.Pixel(2, 2) >> 24);  // outside the common area
}

std::vector<uint8_t> Bmp(int width, int height, int bits, const std::vector<uint8_t>& palette,
                         const std::vector<uint8_t>& rows) {
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  std::vector<uint8_t> f(offset + rows.size());
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  if (!palette.empty()) memcpy(&f[54], palette.data(), palette.size());
  memcpy(&f[offset], rows.data(), rows.size());
  return f;
}

TEST(TBitmap, LoadsFilesTopRowFirstAndExpandsPalettes) {
  {
    // 2 x 2, 32 bits: the file stores the bottom row first.
    auto file = Bmp(2, 2, 32, {}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
    MemoryStream s;
    MemoryStream_Attach(&s, file.data(), static_cast<int64_t>(file.size()));
    TBitmap b;
    ASSERT_TRUE(b.LoadFromStream(&s));
    uint8_t* row = nullptr;
    b.GetScanLine(0, &row, nullptr);
    EXPECT_EQ(3, row[0]);
    EXPECT_EQ(4, row[4]);
  }
  {
    std::vector<uint8_t> palette(256 * 4, 0);
    palette[200 * 4 + 0] = 0x11;  // blue
    palette[200 * 4 + 1] = 0x22;
    palette[200 * 4 + 2] = 0x33;  // red
    auto file = Bmp(4, 1, 8, palette, {200, 0, 0, 0});
    MemoryStream s;
    MemoryStream_Attach(&s, file.data(), static_cast<int64_t>(file.size()));
    TBitmap b;
    ASSERT_TRUE(b.LoadFromStream(&s));
    EXPECT_EQ(kBitmap32, b.GetPixelFormat());
    uint8_t* row = nullptr;
    b.GetScanLine(0, &row, nullptr);
    uint32_t p;
    memcpy(&p, row, 4);
    EXPECT_EQ(0xFF332211u, p);
  }
  {  // no "BM", or sizes that reach past the data: nothing loads
    std::vector<uint8_t> junk(64, 'x');
    MemoryStream s;
    MemoryStream_Attach(&s, junk.data(), 64);
    TBitmap b;
    EXPECT_FALSE(b.LoadFromStream(&s));
    auto file = Bmp(1000, 1000, 32, {}, {1, 2, 3, 4});
    MemoryStream t;
    MemoryStream_Attach(&t, file.data(), static_cast<int64_t>(file.size()));
    EXPECT_FALSE(b.LoadFromStream(&t));
    EXPECT_EQ(0, b.GetWidth());
  }
}

TEST(TBitmap, ScanLinesOfANewBitmapLieInAZeroedBlock) {
  std::unique_ptr<IBitmap> b(Bitmap_Create());
  b->SetWidth(10);
  b->SetHeight(5);
  b->SetPixelFormat(kBitmap24);
  uint8_t* row = nullptr;
  int size = 0;
  uint8_t* start = b->GetScanLine(4, &row, &size);
  EXPECT_EQ(30, size);
  EXPECT_EQ(start + 4 * 30, row);
  auto* t = static_cast<TBitmap*>(b.get());
  EXPECT_EQ(150 + 52, t->BlockSize());
  for (int i = 0; i < 150; ++i) ASSERT_EQ(0, start[i]);
}

TEST(BitmapLoader, HandsOutItsOneFrame) {
  const uint32_t pixels[2] = {0x80FF0000u, 0xFF00FF00u};
  std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromPixels(pixels, 2, 1));
  ASSERT_NE(nullptr, loader);
  EXPECT_EQ(1, loader->GetFrameCount());
  EXPECT_EQ(nullptr, loader->CreateBitmap(1));
  std::unique_ptr<IBitmap> frame(loader->CreateBitmap(0));
  ASSERT_NE(nullptr, frame);
  CBitmap32 kept(frame.get(), false, false, true);
  ASSERT_TRUE(kept.IsValid());
  EXPECT_EQ(0x80FF0000u, kept.Pixel(0, 0));  // the alpha-keeping path copies the alpha
  CBitmap32 opaque(frame.get(), false, false, false);
  EXPECT_EQ(0xFFFF0000u, opaque.Pixel(0, 0));
}

TEST(EmbeddedImages, TheProgramTableHoldsEighteenImagesOfTheirSizes) {
  size_t tableSize = 0;
  const uint8_t* table = EmbeddedImages_ProgramTable(&tableSize);
  EmbeddedImages_Init(nullptr);
  ASSERT_EQ(kEmbeddedImageCount, EmbeddedImage_Count());
  uint32_t end = 4 + 8 * kEmbeddedImageCount;
  for (int i = 0; i < kEmbeddedImageCount; ++i) {
    const uint8_t* data = EmbeddedImage_GetData(i);
    const int size = EmbeddedImage_GetSize(i);
    uint32_t offset;
    memcpy(&offset, table + 8 + 8 * i, 4);
    EXPECT_EQ(table + offset, data);
    EXPECT_EQ(end, offset) << "images follow each other, image " << i;
    end = offset + static_cast<uint32_t>(size);
    EXPECT_TRUE(EmbeddedImage_Contains(data));
    int w = 0, h = 0;
    if (i <= 15) {
      ASSERT_EQ(0, memcmp(data, "RAW ", 4));
      memcpy(&w, data + 4, 4);
      memcpy(&h, data + 8, 4);
      EXPECT_EQ(16 + w * h * 4, size);
    } else {
      ASSERT_TRUE(PNG_GetSize(data, size, &w, &h)) << i;
    }
    const int wantW = i == 15 ? 256 : i == 17 ? 1920 : 64;
    const int wantH = i == 15 ? 128 : i == 17 ? 1080 : 64;
    EXPECT_EQ(wantW, w) << i;
    EXPECT_EQ(wantH, h) << i;
  }
  EXPECT_EQ(tableSize, end);
  EXPECT_FALSE(EmbeddedImage_Contains(table + end));
  EXPECT_EQ(nullptr, EmbeddedImage_GetData(18));
  EXPECT_EQ(0, EmbeddedImage_GetSize(18));
  // Image 0 is white; the shapes are white with the shape in alpha.
  uint32_t px;
  memcpy(&px, EmbeddedImage_GetData(0) + 16, 4);
  EXPECT_EQ(0xFFFFFFFFu, px);
  memcpy(&px, EmbeddedImage_GetData(2) + 16 + (32 * 64 + 32) * 4, 4);  // the disk's centre
  EXPECT_EQ(0xFFFFFFFFu, px);
  memcpy(&px, EmbeddedImage_GetData(2) + 16, 4);  // its corner
  EXPECT_EQ(0x00FFFFFFu, px);
}

TEST(EmbeddedTextures, TheChunkNamesEntriesInTheGameData) {
  // image: [0..8) chunk words are built below; names and entries follow.
  std::vector<uint8_t> image(128, 0);
  const char* name = "my_pt_shape_disk";
  memcpy(&image[40], name, strlen(name) + 1);
  // The entry at 64: a source width of 16 and texture -2, as 16-bit fields.
  image[64 + 4] = 16;
  image[64 + 20] = 0xFE;
  image[64 + 21] = 0xFF;
  const uint32_t chunk[4] = {1, 1, 40, 64};
  std::vector<uint8_t> data(sizeof chunk);
  memcpy(data.data(), chunk, sizeof chunk);
  ASSERT_TRUE(EmbeddedTextures_Load(data.data(), 16, image.data(), 128));
  const EmbeddedTexture* found = EmbeddedTexture_Find("pt_shape_disk", true);
  ASSERT_NE(nullptr, found);
  // The record shared by everything that names that entry of the file.
  EXPECT_EQ(TexturePageEntry_InFile(&image[64]), found->entry);
  EXPECT_EQ(16, found->entry->srcW);
  EXPECT_EQ(-2, found->entry->texture);
  EXPECT_EQ(nullptr, EmbeddedTexture_Find("pt_shape_disk", false));
  EXPECT_EQ(nullptr, EmbeddedTexture_Find(nullptr, true));
  const uint32_t v2[2] = {2, 0};
  memcpy(data.data(), v2, 8);
  EXPECT_FALSE(EmbeddedTextures_Load(data.data(), 8, image.data(), 128));
  const uint32_t outside[4] = {1, 1, 40, 120};  // the entry would run past the image
  memcpy(data.data(), outside, sizeof outside);
  EXPECT_FALSE(EmbeddedTextures_Load(data.data(), 16, image.data(), 128));
  EmbeddedTextures_Free();
}

}  // namespace
