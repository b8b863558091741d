// Image encoders for tests: PNG, JPEG and GIF made in memory by the libraries' own
// encoders.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace image_encoders {

using Bytes = std::vector<uint8_t>;


inline void PNGAppend(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Encodes rows of `channels` bytes per pixel with the given colour type; a
// palette (RGB triples) and tRNS alphas are used for palette images. For grey
// and RGB images `trns` is the transparent key instead (grey, or red, green, blue).
inline Bytes EncodePNG(int w, int h, int colourType, int bitDepth, const Bytes& pixels, const Bytes& palette = {},
                const Bytes& trns = {}) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PNGAppend, nullptr);
  png_set_IHDR(png, info, w, h, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    std::vector<png_color> colours(palette.size() / 3);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  }
  if (!trns.empty() && colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  } else if (!trns.empty()) {
    png_color_16 key{};
    key.gray = trns[0];
    key.red = trns[0];
    if (trns.size() == 3) {
      key.green = trns[1];
      key.blue = trns[2];
    }
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const size_t rowBytes = pixels.size() / h;
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + y * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Baseline by default; progressive with the library's usual scans, or with the
// given scan script.
enum class JPEGScans { kBaseline, kProgressive, kScript };
// A compressor for w x h pixels of 1 (grey) or 3 (RGB) components at quality 100.
inline void StartJPEG(jpeg_compress_struct* cinfo, jpeg_error_mgr* err, int w, int h, int components) {
  cinfo->err = jpeg_std_error(err);
  jpeg_create_compress(cinfo);
  cinfo->image_width = w;
  cinfo->image_height = h;
  cinfo->input_components = components;
  cinfo->in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 100, TRUE);
}

// Writes every row of `pixels` and finishes the image.
inline void WriteJPEGRows(jpeg_compress_struct* cinfo, int w, int components, const Bytes& pixels) {
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo->next_scanline * w * components);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
}

inline Bytes EncodeJPEG(int w, int h, int components, const Bytes& pixels, JPEGScans scans = JPEGScans::kBaseline,
                        const std::vector<jpeg_scan_info>& script = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  StartJPEG(&cinfo, &err, w, h, components);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  if (scans == JPEGScans::kProgressive) jpeg_simple_progression(&cinfo);
  if (scans == JPEGScans::kScript) {
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  WriteJPEGRows(&cinfo, w, components, pixels);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

// The shared-tables form of a baseline JPEG: a stream holding only the tables
// (start, tables, end) and an image stream that leaves them out.
struct JPEGTablesApart {
  Bytes tables, image;
};
inline JPEGTablesApart EncodeJPEGTablesApart(int w, int h, int components, const Bytes& pixels) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  StartJPEG(&cinfo, &err, w, h, components);
  JPEGTablesApart out;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  jpeg_write_tables(&cinfo);
  out.tables.assign(buffer, buffer + size);
  free(buffer);
  buffer = nullptr;
  size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  jpeg_start_compress(&cinfo, FALSE);
  WriteJPEGRows(&cinfo, w, components, pixels);
  out.image.assign(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

inline int GIFAppend(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A w x h GIF with a 8-colour palette (colour i = (i*30, 255 - i*30, i)) and an
// optional transparent index.
// Entry i of the global colour table: (30i, 255 - 30i, i); of a local table
// given to the image: (10i, 20i, 200 - 10i).
inline GifColorType GlobalColour(int i) {
  return {static_cast<GifByteType>(i * 30), static_cast<GifByteType>(255 - i * 30), static_cast<GifByteType>(i)};
}
inline GifColorType LocalColour(int i) {
  return {static_cast<GifByteType>(i * 10), static_cast<GifByteType>(i * 20), static_cast<GifByteType>(200 - i * 10)};
}

inline Bytes EncodeGIF(int w, int h, const Bytes& raster, int transparent, bool interlace = false, bool globalMap = true,
                bool localMap = false) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GIFAppend, &error);
  GifColorType colours[8], localColours[8];
  for (int i = 0; i < 8; ++i) {
    colours[i] = GlobalColour(i);
    localColours[i] = LocalColour(i);
  }
  ColorMapObject* map = GifMakeMapObject(8, colours);
  ColorMapObject* local = GifMakeMapObject(8, localColours);
  EGifPutScreenDesc(gif, w, h, 8, 0, globalMap ? map : nullptr);
  if (transparent >= 0) {
    GraphicsControlBlock gcb{0, false, 0, transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, w, h, interlace, localMap ? local : nullptr);
  // Interlaced images are sent in pass order.
  std::vector<int> order;
  if (interlace) {
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < h; y += step[pass]) order.push_back(y);
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  for (int y : order) EGifPutLine(gif, const_cast<GifPixelType*>(raster.data() + y * w), w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  GifFreeMapObject(local);
  return out;
}

}  // namespace image_encoders
