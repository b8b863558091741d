// PNG, JPEG and GIF decoding, PNG writing and the box filters. Images are made
// by the libraries' own encoders in memory; broken ones are cut or scribbled
// copies. Every broken image must fail its load with a message.
#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include "Graphics/Graphics_Image.h"
#include "Graphics/ImageEncoders.h"
#include "Graphics/Graphics_Links.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

using Bytes = std::vector<uint8_t>;

using image_encoders::EncodeGIF;
using image_encoders::EncodeJPEG;
using image_encoders::EncodeJPEGTablesApart;
using image_encoders::EncodePNG;
using image_encoders::GlobalColour;
using image_encoders::LocalColour;

// Runs f with standard output redirected and returns the text it printed, which is how the tests
// read the decoders' messages. Results of f itself have to leave through captured references.
// Calls must not be nested, since gtest allows one capture of stdout at a time.
std::string Capture(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  // Pushes text still in the stdio buffer into the redirected stream before the capture ends, so
  // that it is part of the returned string.
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The copy of a JPEG whose start-of-frame header (marker 0xC0 baseline, 0xC2
// progressive) declares another height and width (big-endian 16-bit).
Bytes WithJPEGSize(Bytes jpeg, uint8_t marker, uint16_t w, uint16_t h) {
  // The frame header is marker (2 bytes), length (2), precision (1), height (2), width (2), so the
  // sizes start 5 bytes after the 0xFF. The bound i + 8 keeps the last write inside the data. The
  // first match alone is patched, and without a match the copy comes back unchanged. A height of
  // 13336 = 0x3418 is stored as 0x34, 0x18.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(h);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  return jpeg;
}

// --- PNG ---------------------------------------------------------------------------------

TEST(PNG, GreyDecodesToOpaqueRGB) {
  Bytes png = EncodePNG(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x40, 0xC0});
  int w = 0, h = 0;
  uint8_t* p = PNG_DecodeToRGBA(png.data(), static_cast<int>(png.size()), &w, &h, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  const uint8_t expected[8] = {0x40, 0x40, 0x40, 255, 0xC0, 0xC0, 0xC0, 255};
  EXPECT_EQ(memcmp(p, expected, 8), 0);
  // The decoder keeps hold of the image it returned, so a PNG is released by this call, not
  // through MemoryManager_Free as the JPEG and GIF results are.
  PNG_FreeDecoded();
}

TEST(PNG, PaletteWithTRNSKeepsItsAlpha) {
  // The pixels are the palette indices 0 and 1. The tRNS data has one entry for two colours: index
  // 0 gets alpha 128, and index 1, which lies beyond the entries, is opaque.
  Bytes png = EncodePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {10, 20, 30, 40, 50, 60}, {128});
  int w = 0, h = 0;
  uint8_t* p = PNG_DecodeToRGBA(png.data(), static_cast<int>(png.size()), &w, &h, false);
  ASSERT_NE(p, nullptr);
  const uint8_t expected[8] = {10, 20, 30, 128, 40, 50, 60, 255};
  EXPECT_EQ(memcmp(p, expected, 8), 0);
  PNG_FreeDecoded();
}

// Only a palette's tRNS gives alpha: the transparent key of a grey or RGB
// image is ignored and every pixel gets the opaque filler.
TEST(PNG, GreyAndRGBIgnoreTheirTRNSKey) {
  struct Case {
    int colourType;
    Bytes pixels, key;
    uint8_t expected[8];
  };
  // In both images the key equals the first pixel, so a decoder that honoured it would give that
  // pixel alpha 0 and fail the comparison.
  const Case cases[] = {
      {PNG_COLOR_TYPE_RGB, {255, 0, 0, 0, 0, 255}, {255, 0, 0}, {255, 0, 0, 255, 0, 0, 255, 255}},
      {PNG_COLOR_TYPE_GRAY, {0x40, 0xC0}, {0x40}, {0x40, 0x40, 0x40, 255, 0xC0, 0xC0, 0xC0, 255}},
  };
  for (const Case& c : cases) {
    Bytes png = EncodePNG(2, 1, c.colourType, 8, c.pixels, {}, c.key);
    int w = 0, h = 0;
    uint8_t* p = PNG_DecodeToRGBA(png.data(), static_cast<int>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr) << c.colourType;
    EXPECT_EQ(memcmp(p, c.expected, 8), 0) << c.colourType;
    PNG_FreeDecoded();
  }
}

TEST(PNG, SixteenBitAndGreyAlphaCome_BackAsEightBitRGBA) {
  // The samples are big-endian: red 0x1234, green 0x5678, blue 0x9ABC. Each is reduced to 8 bits,
  // so red comes back as 0x12 and green as 0x56, which is the third byte of the input and not the
  // second.
  Bytes png16 = EncodePNG(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  int w = 0, h = 0;
  uint8_t* p = PNG_DecodeToRGBA(png16.data(), static_cast<int>(png16.size()), &w, &h, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x12);
  EXPECT_EQ(p[1], 0x56);
  EXPECT_EQ(p[3], 255);
  PNG_FreeDecoded();
  // Two bytes per pixel, grey then alpha: the grey 0x80 is spread over red, green and blue, and
  // the 0x20 is kept as the alpha.
  Bytes ga = EncodePNG(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x80, 0x20});
  p = PNG_DecodeToRGBA(ga.data(), static_cast<int>(ga.size()), &w, &h, false);
  ASSERT_NE(p, nullptr);
  const uint8_t expected[4] = {0x80, 0x80, 0x80, 0x20};
  EXPECT_EQ(memcmp(p, expected, 4), 0);
  PNG_FreeDecoded();
}

// The decoder holds one image at a time. While it is held, a further decode ignores its input and
// hands back the same buffer with the held image's size, here width 1 and not 3. Every decode
// therefore needs its PNG_FreeDecoded before the next one, or a later test would be checking an
// earlier image.
TEST(PNG, SecondDecodeWithoutFreeReturnsTheFirstImage) {
  Bytes a = EncodePNG(1, 1, PNG_COLOR_TYPE_GRAY, 8, {1});
  Bytes b = EncodePNG(3, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(6, 2));
  int w = 0, h = 0;
  uint8_t* first = PNG_DecodeToRGBA(a.data(), static_cast<int>(a.size()), &w, &h, false);
  uint8_t* second = PNG_DecodeToRGBA(b.data(), static_cast<int>(b.size()), &w, &h, false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(w, 1);
  PNG_FreeDecoded();
  PNG_FreeDecoded();  // nothing left: no effect
}

TEST(PNG, TextureScaleHalvesWhenAsked) {
  // A scale of 4 halves each side twice (256 x 128 to 64 x 32) and 8 halves three times (to 32 x
  // 16). The 1 x 1 image shows that a side does not shrink below one pixel.
  const struct {
    int scale, w, h, ew, eh;
  } cases[] = {{4, 256, 128, 64, 32}, {2, 256, 128, 128, 64}, {8, 256, 128, 32, 16}, {4, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    Bytes png = EncodePNG(c.w, c.h, PNG_COLOR_TYPE_GRAY, 8, Bytes(static_cast<size_t>(c.w) * c.h, 77));
    // The scale is a global that the decoder reads during the call, so it has to be set before the
    // decode. It goes back to 1 after the loop so that later decodes keep their size.
    g_TextureGlobalScale = c.scale;
    int w = 0, h = 0;
    uint8_t* p = PNG_DecodeToRGBA(png.data(), static_cast<int>(png.size()), &w, &h, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, c.ew) << c.scale;
    EXPECT_EQ(h, c.eh) << c.scale;
    // The source is one even grey, so averaging any block of it gives 77 again.
    EXPECT_EQ(p[0], 77);
    PNG_FreeDecoded();
    // This decode is valid only after the free above; with the halved image still held, it would
    // be returned again and the full width would not be seen.
    p = PNG_DecodeToRGBA(png.data(), static_cast<int>(png.size()), &w, &h, false);
    EXPECT_EQ(w, c.w);  // without halve the scale is ignored
    PNG_FreeDecoded();
  }
  g_TextureGlobalScale = 1;
}

TEST(PNG, DecodeIntoRefusesASmallBuffer) {
  Bytes png = EncodePNG(4, 4, PNG_COLOR_TYPE_GRAY, 8, Bytes(16, 9));
  // A 4 x 4 image needs 4 * 4 * 4 = 64 bytes as RGBA. The first call below declares 32 of them and
  // is refused with a null result; the second declares all 64.
  Bytes buffer(4 * 4 * 4, 0);
  int w = 0, h = 0;
  std::string out = Capture([&] {
    EXPECT_EQ(PNG_DecodeInto(png.data(), static_cast<int>(png.size()), &w, &h, buffer.data(), 32, false), nullptr);
  });
  EXPECT_NE(out.find("ReadPNG :: a PNG error occured"), std::string::npos);
  // On success the caller's own buffer is returned, so the pixels are in memory that the caller
  // owns.
  EXPECT_EQ(PNG_DecodeInto(png.data(), static_cast<int>(png.size()), &w, &h, buffer.data(), buffer.size(), false),
            buffer.data());
  EXPECT_EQ(buffer[0], 9);
  PNG_FreeDecoded();
}

TEST(PNG, HeaderOnlyReads) {
  Bytes png = EncodePNG(7, 5, PNG_COLOR_TYPE_GRAY, 8, Bytes(35, 0));
  int w = 0, h = 0;
  EXPECT_TRUE(PNG_GetSize(png.data(), static_cast<int>(png.size()), &w, &h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  // A failed read overwrites the width: the 7 left by the successful call becomes -1, so a caller
  // cannot mistake an old size for a new one.
  std::string out = Capture([&] { EXPECT_FALSE(PNG_GetSize("nope", 4, &w, &h)); });
  EXPECT_EQ(w, -1);
  EXPECT_NE(out.find("Not a PNG"), std::string::npos);
}

// Points HOME at a temporary directory for the length of a test, so that files written to the save
// area land there and not in the user's own. The game name is set again after each change of HOME.
class SaveArea : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("gfx_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // getenv returns null for an unset variable, and a std::string must not be built from null, so
    // that case is caught first.
    oldHome_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir_.c_str(), 1);
    SaveArea_SetGameName("gfxtest");
  }
  void TearDown() override {
    setenv("HOME", oldHome_.c_str(), 1);
    SaveArea_SetGameName("gfxtest");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string oldHome_;
};

TEST_F(SaveArea, PNGWriteThenReadRoundTrips) {
  const int w = 5, h = 3;
  Bytes pixels(w * h * 4);
  // Seven is odd, so i * 7 + 3 does not repeat within 256 bytes and the 60 bytes here all differ.
  // Swapped channels, shifted rows or a lost alpha would all show in the comparison.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_TRUE(write_png_file("Shots/New/Shot.png", pixels.data(), w, h));
  // The name is lower-cased into the save area, and its directories are made.
  std::filesystem::path file = dir_ / ".config" / "gfxtest" / "shots/new/shot.png";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  FILE* f = fopen(file.c_str(), "rb");
  // The file is read whole, because the decoder takes a complete PNG in memory and not a path.
  Bytes data(std::filesystem::file_size(file));
  ASSERT_EQ(fread(data.data(), 1, data.size(), f), data.size());
  fclose(f);
  int rw = 0, rh = 0;
  uint8_t* back = PNG_DecodeToRGBA(data.data(), static_cast<int>(data.size()), &rw, &rh, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  // PNG is lossless, so the bytes must match exactly, alpha included.
  EXPECT_EQ(memcmp(back, pixels.data(), pixels.size()), 0);
  PNG_FreeDecoded();
}

TEST_F(SaveArea, PNGWriteIntoAnUnwritablePlaceFails) {
  Bytes pixels(4, 0);
  // A plain file stands where the path needs a directory. "file/under/a" cannot be created below
  // it, so the write has to report failure. This holds even for a user whom permissions would not
  // stop.
  std::filesystem::path blocker = dir_ / "file";
  FILE* f = fopen(blocker.c_str(), "wb");
  fclose(f);
  EXPECT_FALSE(PNG_WriteFile((blocker / "under/a/file.png").c_str(), pixels.data(), 1, 1));
}

// --- JPEG ------------------------------------------------------------------------------------

TEST(JPEG, GreyPixelBecomesOpaqueGrey) {
  // JPEG is lossy, but this value survives exactly: samples are shifted by 128 before the
  // transform, so a block of 0x80 is all zeros and nothing is lost in quantising. That is why the
  // test can compare bytes without a tolerance.
  Bytes jpeg = EncodeJPEG(8, 8, 1, Bytes(64, 0x80));
  int w = 0, h = 0;
  uint8_t* p = DecodeJPEG(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  const uint8_t expected[4] = {0x80, 0x80, 0x80, 0xFF};
  EXPECT_EQ(memcmp(p, expected, 4), 0);
  // The pixels of a JPEG belong to the caller and go back to the memory manager.
  MemoryManager_Free(p);
}

TEST(JPEG, ColourDecodes) {
  Bytes rgb;
  for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {200, 40, 40});
  Bytes jpeg = EncodeJPEG(16, 16, 3, rgb);
  int w = 0, h = 0;
  // Image_DecodeAny is given no format, so it has to tell a JPEG from the bytes alone. The colours
  // are compared within 3 levels because of the conversion to luma and chroma and the quantising.
  uint8_t* p = Image_DecodeAny(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 40, 3);
  EXPECT_EQ(p[3], 255);
  MemoryManager_Free(p);
}

// Shared tables come as a stream of tables only in front of the image: the
// image decodes whether it leaves the tables out or repeats them, after one
// tables stream or two; tables with no image after them are refused with a
// message.
TEST(JPEG, TablesOnlyStreamsInFrontAreTakenIn) {
  Bytes rgb;
  for (int i = 0; i < 16 * 8; ++i) rgb.insert(rgb.end(), {30, 160, 220});
  // The same picture in two forms: a stream of tables with an image stream that relies on them,
  // and a whole file that carries its own.
  const auto apart = EncodeJPEGTablesApart(16, 8, 3, rgb);
  const Bytes whole = EncodeJPEG(16, 8, 3, rgb);
  // Lays streams end to end in one buffer. The parts are passed as pointers because an initializer
  // list of Bytes would copy each of them first.
  auto join = [](std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (const Bytes* part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
  };
  const struct {
    const char* name;
    Bytes data;
  } images[] = {
      {"tables, then the image without them", join({&apart.tables, &apart.image})},
      {"tables twice, then the image without them", join({&apart.tables, &apart.tables, &apart.image})},
      {"tables, then a whole image", join({&apart.tables, &whole})},
  };
  for (const auto& c : images) {
    int w = 0, h = 0;
    uint8_t* p = Image_DecodeAny(c.data.data(), static_cast<int>(c.data.size()), &w, &h);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(16, w) << c.name;
    EXPECT_EQ(8, h) << c.name;
    EXPECT_NEAR(p[0], 30, 3) << c.name;
    EXPECT_NEAR(p[1], 160, 3) << c.name;
    EXPECT_NEAR(p[2], 220, 3) << c.name;
    EXPECT_EQ(p[3], 255) << c.name;
    MemoryManager_Free(p);
  }
  int w = 0, h = 0;
  uint8_t* p = nullptr;
  // Two table streams and then the end of the data: the decoder must neither wait for an image nor
  // return one, and must say that there is none.
  const Bytes tablesTwice = join({&apart.tables, &apart.tables});
  const std::string out =
      Capture([&] { p = DecodeJPEG(tablesTwice.data(), static_cast<int>(tablesTwice.size()), &w, &h, 0); });
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(out.find("DecodeJPEG :: JPEG datastream contains no image"), std::string::npos) << out;
  MemoryManager_Free(p);
}

// A progressive file reads every scan over the whole image before its first
// row: a short file declaring a large image (its scans' data end early, or the
// data runs out), or one with very many scans of a large image, is refused
// once that is known, before the decode allocates its pixels. Ordinary
// progressive files, small or large, load.
TEST(JPEG, ProgressiveWorkIsBounded) {
  using image_encoders::JPEGScans;
  // 0xC2 is the frame marker of a progressive file; with the baseline marker 0xC0 nothing would be
  // found and the size would stay as it was.
  auto sized = [](const Bytes& jpeg, uint16_t w, uint16_t h) { return WithJPEGSize(jpeg, 0xC2, w, h); };
  Bytes colour;
  for (int i = 0; i < 24 * 16; ++i) colour.insert(colour.end(), {200, 40, 40});
  const Bytes small = EncodeJPEG(24, 16, 3, colour, JPEGScans::kProgressive);
  // 4097 x 13336 is 54,637,592 pixels, or about 218 MB as RGBA, while the scans still hold data
  // for 24 x 16.
  const Bytes declaredLarge = sized(small, 4097, 13336);
  // Grey, 4096 x 4096: the DC in two steps, then each AC coefficient in a scan
  // of its own: 65 scans of 16 megapixels.
  std::vector<jpeg_scan_info> many;
  // The fields are the component count, the component indices, the first and last coefficient, and
  // the high and low bit positions. This scan sends the DC value without its lowest bit, and the
  // next one refines it with that bit.
  many.push_back({1, {0}, 0, 0, 0, 1});
  many.push_back({1, {0}, 0, 0, 1, 0});
  // One scan for each of the 63 AC coefficients. With the two DC scans that makes 65, one more
  // than the 64 accepted for an image of this size.
  for (int k = 1; k < 64; ++k) many.push_back({1, {0}, k, k, 0, 0});
  const Bytes grey(4096 * 4096, 90);
  const struct {
    const char* name;
    Bytes data;
    int width;            // 0: refused
    const char* message;  // of a refusal
  } cases[] = {
      {"small progressive", small, 24, nullptr},
      {"large, the usual scans", EncodeJPEG(4096, 4096, 1, grey, JPEGScans::kProgressive), 4096, nullptr},
      {"a few hundred bytes declaring 4097 x 13336", declaredLarge, 0, "a scan of the progressive JPEG data ends early"},
      {"the same cut to 241 bytes", Bytes(declaredLarge.begin(), declaredLarge.begin() + 241), 0, "DecodeJPEG :: "},
      {"large with 65 scans", EncodeJPEG(4096, 4096, 1, grey, JPEGScans::kScript, many), 0,
       "a progressive JPEG of 4096x4096 with more than 64 scans is refused"},
  };
  for (const auto& c : cases) {
    // The largest block the memory manager handed out while decoding.
    static size_t largest;
    // The variable is static so that the recorder, a lambda without captures, can reach it. Its
    // value lasts from case to case and has to be cleared here, or a large image that loads would
    // spoil the check of the refused one after it.
    largest = 0;
    MemoryManager_SetRecorder([](const void*, size_t size) { largest = size > largest ? size : largest; });
    int w = 0, h = 0;
    uint8_t* p = nullptr;
    std::string out = Capture([&] { p = Image_DecodeAny(c.data.data(), static_cast<int>(c.data.size()), &w, &h); });
    // Taken out before the checks, since a failed ASSERT leaves the test at once and would
    // otherwise leave the recorder installed for later tests.
    MemoryManager_SetRecorder(nullptr);
    if (c.width > 0) {
      ASSERT_NE(p, nullptr) << c.name << ": " << out;
      EXPECT_EQ(w, c.width) << c.name;
      EXPECT_EQ(p[3], 255) << c.name;
    } else {
      EXPECT_EQ(p, nullptr) << c.name;
      EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
      // The limit is 1 MiB. The smallest declared size among the refused cases, 4096 x 4096, would
      // need 64 MiB of RGBA, so an allocation of the pixels cannot slip under it.
      EXPECT_LT(largest, size_t(1) << 20) << c.name << ": no pixels for the declared size";
    }
    MemoryManager_Free(p);
  }
}

// --- GIF ---------------------------------------------------------------------------------------

TEST(GIF, TransparentIndexGivesZeroAlphaExactlyThere) {
  // Index 5 is the transparent one, so pixels 1, 3 and 4 get alpha 0 and the others 255. The
  // colour of a transparent pixel is still written: its red is 5 * 30 = 150.
  Bytes raster = {0, 5, 2, 5, 5, 1};
  Bytes gif = EncodeGIF(3, 2, raster, 5);
  int w = 0, h = 0;
  uint8_t* p = DecodeGIF(gif.data(), static_cast<int>(gif.size()), &w, &h, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[i * 4 + 3], raster[i] == 5 ? 0 : 255) << i;
    EXPECT_EQ(p[i * 4], raster[i] * 30) << i;
  }
  MemoryManager_Free(p);
}

TEST(GIF, ImageUsesItsOwnColourTableBeforeTheGlobalOne) {
  struct Case {
    const char* name;
    bool globalMap;
    bool localMap;
    bool expectLocal;
  } cases[] = {
      {"global table only", true, false, false},
      {"local table only", false, true, true},
      {"both tables", true, true, true},
  };
  // Uses each of the eight indices once, so every table entry is compared, not just the first.
  const Bytes raster = {0, 1, 2, 3, 4, 5, 6, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The -1 means that no index is transparent, so alpha 255 is expected throughout; the false
    // asks for rows in plain order.
    Bytes gif = EncodeGIF(4, 2, raster, -1, false, c.globalMap, c.localMap);
    int w = 0, h = 0;
    uint8_t* p = DecodeGIF(gif.data(), static_cast<int>(gif.size()), &w, &h, 0);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; ++i) {
      GifColorType e = c.expectLocal ? LocalColour(raster[i]) : GlobalColour(raster[i]);
      const uint8_t expected[4] = {e.Red, e.Green, e.Blue, 255};
      EXPECT_EQ(0, memcmp(p + i * 4, expected, 4)) << i;
    }
    MemoryManager_Free(p);
  }
}

// An interlaced GIF stores its rows in four passes. For nine rows the order is 0, 8, then 4, then
// 2, 6, then 1, 3, 5, 7, so nine is enough to put two rows in the first pass.
TEST(GIF, InterlacedImageIsDeinterlaced) {
  Bytes raster(4 * 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 4; ++x) raster[y * 4 + x] = static_cast<uint8_t>(y % 8);
  Bytes gif = EncodeGIF(4, 9, raster, -1, true);
  int w = 0, h = 0;
  uint8_t* p = Image_DecodeAny(gif.data(), static_cast<int>(gif.size()), &w, &h);
  ASSERT_NE(p, nullptr);
  // The red value names the row: row 4 must give 120, and row 8 wraps to index 0. Rows left in
  // stored order would put row 8's 0 where row 1's 30 belongs.
  for (int y = 0; y < 9; ++y) EXPECT_EQ(p[(y * 4) * 4], (y % 8) * 30) << "row " << y;
  MemoryManager_Free(p);
}

// --- broken images ------------------------------------------------------------------------------

TEST(BrokenImages, EveryKindFailsWithAMessage) {
  Bytes png = EncodePNG(16, 16, PNG_COLOR_TYPE_RGB, 8, Bytes(16 * 16 * 3, 9));
  Bytes jpeg = EncodeJPEG(32, 32, 3, Bytes(32 * 32 * 3, 100));
  Bytes raster(64 * 64);
  for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>((i * 7) % 8);
  Bytes gif = EncodeGIF(64, 64, raster, -1);
  auto cut = [](const Bytes& b, size_t keep) { return Bytes(b.begin(), b.begin() + keep); };
  // Changes every third byte from the given position on; XOR with a non-zero value alters each
  // byte it touches. The signature and IHDR chunk of a PNG end at byte 33, so starting at 40
  // leaves the header readable and puts the damage behind it.
  auto scribble = [](Bytes b, size_t from) {
    for (size_t i = from; i < b.size(); i += 3) b[i] ^= 0x5A;
    return b;
  };
  const struct {
    const char* name;
    Bytes data;
    const char* message;
  } cases[] = {
      {"truncated PNG", cut(png, png.size() / 2), "ReadPNG :: a PNG error occured"},
      {"scribbled PNG", scribble(png, 40), "ReadPNG :: a PNG error occured"},
      {"not a PNG", Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g', '!', 0}, "Not a PNG"},
      {"truncated JPEG", cut(jpeg, jpeg.size() / 2), "DecodeJPEG :: "},
      {"scribbled JPEG", scribble(jpeg, 20), "DecodeJPEG :: "},
      {"JPEG header only", cut(jpeg, 4), "DecodeJPEG :: "},
      {"truncated GIF", cut(gif, gif.size() / 2), "DecodeGIF :: "},
      {"GIF header only", cut(gif, 8), "DecodeGIF :: "},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    uint8_t* p = nullptr;
    std::string out = Capture([&] { p = Image_DecodeAny(c.data.data(), static_cast<int>(c.data.size()), &w, &h); });
    EXPECT_EQ(p, nullptr) << c.name;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    MemoryManager_Free(p);
  }
}

// Headers that claim more pixels than a texture may have are refused before
// anything that size is allocated.
TEST(BrokenImages, OversizedHeadersAreRefused) {
  // Writes the high byte first, as PNG stores its numbers: 20000 = 0x00004E20 becomes 00 00 4E 20.
  auto put32be = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // PNG: IHDR width and height, then the chunk's CRC made good again so that
  // only the size can be what fails.
  auto pngSized = [&](uint32_t w, uint32_t h) {
    Bytes png = EncodePNG(1, 1, PNG_COLOR_TYPE_GRAY, 8, {7});
    put32be(png, 16, w);
    put32be(png, 20, h);
    // The chunk's type starts at byte 12, and the CRC covers its 4 bytes and the 13 of data, 17 in
    // all, but not the length in front. It must be computed after both sizes are in place. The
    // result goes right behind the data, at 12 + 17 = 29.
    put32be(png, 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
  };
  // JPEG: the frame header's height and width (big-endian 16-bit).
  auto jpegSized = [](uint16_t w, uint16_t h) { return WithJPEGSize(EncodeJPEG(8, 8, 1, Bytes(64, 1)), 0xC0, w, h); };
  // GIF: the logical screen's width and height (little-endian 16-bit).
  auto gifSized = [](uint16_t w, uint16_t h) {
    Bytes gif = EncodeGIF(2, 2, Bytes(4, 1), -1);
    // The screen size follows the six-byte signature, low byte first: 16000 = 0x3E80 is stored as
    // 80 3E.
    gif[6] = static_cast<uint8_t>(w);
    gif[7] = static_cast<uint8_t>(w >> 8);
    gif[8] = static_cast<uint8_t>(h);
    gif[9] = static_cast<uint8_t>(h >> 8);
    return gif;
  };
  // A strip of frames may be wider than a texture, but no taller and of no
  // more pixels.
  const struct {
    const char* name;
    Bytes data;
    const char* message;
    // Selects Image_DecodeStrip, which lets the width pass the texture limit. The 70000-wide PNG
    // therefore gets as far as the pixel count and fails with another message than the 20000-wide
    // one. JPEG and GIF sizes have 16 bits, so their strips stay below 65536 and reach too many
    // pixels through the height.
    bool strip;
  } cases[] = {
      {"PNG wider than a texture", pngSized(20000, 1), "ReadPNG :: a PNG error occured", false},
      {"PNG taller than a texture", pngSized(1, 20000), "ReadPNG :: a PNG error occured", false},
      {"JPEG wider than a texture", jpegSized(60000, 8), "is too large", false},
      {"JPEG of too many pixels", jpegSized(16000, 16000), "is too large", false},
      {"GIF screen wider than a texture", gifSized(65535, 2), "bad logical screen size", false},
      {"GIF screen of too many pixels", gifSized(16000, 16000), "bad logical screen size", false},
      {"PNG strip taller than a texture", pngSized(1, 20000), "ReadPNG :: a PNG error occured", true},
      {"PNG strip of too many pixels", pngSized(70000, 1000), "is too large", true},
      {"JPEG strip taller than a texture", jpegSized(8, 20000), "is too large", true},
      {"JPEG strip of too many pixels", jpegSized(60000, 2000), "is too large", true},
      {"GIF strip taller than a texture", gifSized(2, 20000), "bad logical screen size", true},
      {"GIF strip of too many pixels", gifSized(65535, 2000), "bad logical screen size", true},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    uint8_t* p = nullptr;
    const auto decode = c.strip ? Image_DecodeStrip : Image_DecodeAny;
    std::string out = Capture([&] { p = decode(c.data.data(), static_cast<int>(c.data.size()), &w, &h); });
    EXPECT_EQ(p, nullptr) << c.name;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    MemoryManager_Free(p);
  }
  // The untouched PNG header still reads (the CRC rewrite is sound).
  Bytes good = pngSized(1, 1);
  int w = 0, h = 0;
  EXPECT_TRUE(PNG_GetSize(good.data(), static_cast<int>(good.size()), &w, &h));
  EXPECT_EQ(w, 1);
}

// --- box filters -----------------------------------------------------------------------------------

TEST(BoxFilter, HalvesInPlace) {
  // 4x2 RGBA: averages of 2x2 blocks.
  uint8_t px[4 * 2 * 4];
  // Each byte holds four times its own index, so an expected average can be worked out from the
  // byte positions.
  for (int i = 0; i < 32; ++i) px[i] = static_cast<uint8_t>(i * 4);
  // Source and destination are the same array, which is how the in-place case is tested; the
  // output size comes first, then the source size.
  ScaleTexture(2, 1, px, 4, 2, px);
  // block 0: pixels 0, 1, 4, 5 -> bytes (0 + 16 + 64 + 80) / 4 = 40 for channel 0.
  EXPECT_EQ(px[0], 40);
  // Block 1 is pixels 2, 3, 6 and 7: (32 + 48 + 96 + 112) / 4 = 72.
  EXPECT_EQ(px[4], 72);
  uint8_t rgb[2 * 2 * 3] = {0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12};
  // The three-byte version, where pixels are 3 bytes apart: (0 + 4 + 8 + 12) / 4 = 6.
  HalfTextureRGB(1, 1, rgb, 2, 2, rgb);
  EXPECT_EQ(rgb[0], 6);
}

}  // namespace
