// PNG writing for screenshots and saved surfaces, the 2x2 box filters used for
// reduced textures and mip levels, and the decoder choice by leading bytes.
// The writer catches every libpng error at its setjmp point and always closes
// the file; a failed write may leave a partial file behind.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveFOpen.h"
#include "Platform/MemoryManager.h"

namespace {
// Encodes RGB or RGBA rows as PNG through libpng, halves textures with a box filter, and picks an
// image decoder from leading bytes. One PNGWriter carries a whole write: the entry function opens
// a sink, Encode drives libpng, WriteCallback receives the bytes, and Finish releases what Encode
// allocated. The sink belongs to the entry function, which closes the file or hands over the
// memory block after Finish. When both file pointers are null, output goes to memory.
struct PNGWriter {
  BufferedFile* buffered;  // the save-area file, or
  FILE* file;              // a file at a plain path, or
  uint8_t* memory;         // a memory-manager block of `used` bytes (`capacity` allocated)
  size_t used, capacity;
  const char* stage;  // the message printed when libpng fails in this stage
  png_structp png;
  png_infop info;
  png_bytep* rows;
};

void WriteCallback(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<PNGWriter*>(png_get_io_ptr(png));
  if (writer->buffered == nullptr && writer->file == nullptr) {
    // Grows to twice the size needed, so many small chunks cause few reallocations: with 16 bytes
    // used and 16 allocated, a 4-byte chunk needs 20 and allocates 40.
    if (writer->used + length > writer->capacity) {
      const size_t grown = (writer->used + length) * 2;
      auto* block = static_cast<uint8_t*>(MemRealloc(writer->memory, grown));
      // png_error does not return: it reaches WriteError, which jumps back into Encode. The new
      // block is stored only after this check, so the writer never loses its pointer to a null
      // result.
      if (block == nullptr) png_error(png, "out of memory");
      writer->memory = block;
      writer->capacity = grown;
    }
    memcpy(writer->memory + writer->used, data, length);
    writer->used += length;
    return;
  }
  const size_t written = writer->buffered != nullptr ? BufferedFile_Write(data, 1, length, writer->buffered)
                                                     : fwrite(data, 1, length, writer->file);
  // A short write is treated as a failure, since libpng has no other way to learn that the sink
  // refused bytes.
  if (written != length) png_error(png, "write failed");
}

// Does nothing, but must be supplied: given a null flush function, libpng falls back to its stdio
// default, which would treat the PNGWriter pointer as a FILE.
void FlushCallback(png_structp) {}

// libpng requires its error handler not to return, so this one jumps to the setjmp in Encode. The
// stage message is printed there, after this one.
void WriteError(png_structp png, png_const_charp message) {
  DebugConsole.Output("libpng: %s\n", message);
  png_longjmp(png, 1);
}

void WriteWarning(png_structp, png_const_charp message) { DebugConsole.Output("libpng warning: %s\n", message); }

// Runs the libpng sequence and returns false at the first failure. It frees nothing itself:
// whatever exists by then is left in the writer for Finish, so each call must be followed by one.
bool Encode(PNGWriter* w, const uint8_t* pixels, int width, int height, bool rgb = false) {
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, WriteError, WriteWarning);
  if (w->png == nullptr) {
    ReleaseConsole.Output("[write_png_file] png_create_write_struct failed\n");
    return false;
  }
  w->info = png_create_info_struct(w->png);
  if (w->info == nullptr) {
    ReleaseConsole.Output("[write_png_file] png_create_info_struct failed\n");
    return false;
  }
  w->stage = "[write_png_file] Error during init_io\n";
  // Errors raised below resume here with a nonzero value. The state needed afterwards lives in the
  // caller's PNGWriter rather than in locals of this function, whose changed values could be
  // indeterminate after the jump.
  if (setjmp(png_jmpbuf(w->png))) {
    ReleaseConsole.Output("%s", w->stage);
    return false;
  }
  png_set_write_fn(w->png, w, WriteCallback, FlushCallback);
  w->stage = "[write_png_file] Error during writing header\n";
  png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w->png, w->info);
  w->stage = "[write_png_file] Error during writing bytes";
  // The row table is kept in the writer so that Finish can free it even when png_write_image jumps
  // out.
  w->rows = static_cast<png_bytep*>(MemAlloc(sizeof(png_bytep) * height));
  if (w->rows == nullptr) png_error(w->png, "out of memory");
  // Rows are tightly packed, top row first. At width 10, row 2 starts at byte 60 for RGB and at
  // byte 80 for RGBA.
  for (int i = 0; i < height; ++i)
    w->rows[i] = const_cast<png_bytep>(pixels + static_cast<size_t>(i) * width * (rgb ? 3 : 4));
  png_write_image(w->png, w->rows);
  w->stage = "[write_png_file] Error during end of write";
  png_write_end(w->png, nullptr);
  return true;
}
}  // namespace

// Handles success and failure alike and passes `ok` through, so callers can wrap the Encode call.
// The info pointer is passed only if it was created. The file or memory block is left to the
// caller.
static bool Finish(PNGWriter* w, bool ok) {
  if (w->png != nullptr) png_destroy_write_struct(&w->png, w->info != nullptr ? &w->info : nullptr);
  MemFree(w->rows);
  w->rows = nullptr;
  return ok;
}

bool PNG_WriteFile(const char* path, const uint8_t* pixels, int width, int height) {
  if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  File_MakeParentDirs(path);
  PNGWriter w{};
  w.file = File_OpenStream(path, "wb");
  if (w.file == nullptr) return false;
  bool ok = Finish(&w, Encode(&w, pixels, width, height));
  // fclose writes out what stdio still buffers, so a full disk may show only here; the result must
  // include it.
  if (fclose(w.file) != 0) ok = false;
  return ok;
}

// Returns a block the caller must free with MemFree, or null on failure. `size` is zeroed first,
// so failed calls report 0; on success it holds the bytes used, which can be less than the block's
// allocation.
uint8_t* PNG_EncodeToMemory(const uint8_t* pixels, int width, int height, bool rgb, size_t* size) {
  if (size != nullptr) *size = 0;
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  PNGWriter w{};
  if (!Finish(&w, Encode(&w, pixels, width, height, rgb))) {
    MemFree(w.memory);
    return nullptr;
  }
  if (size != nullptr) *size = w.used;
  return w.memory;
}

// The file goes into the save area: the name is mapped, its folders are made,
// and the bytes are stored when the buffered file is closed.
bool write_png_file(const char* fileName, const uint8_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  char path[FILE_PATH_MAX];
  if (File_SavePath(path, fileName) < 0) return false;
  File_MakeParentDirs(path);
  PNGWriter w{};
  w.buffered = BufferedFile_Open(path, "wb");
  if (w.buffered == nullptr) return false;
  bool ok = Finish(&w, Encode(&w, pixels, width, height));
  // Closing is part of the write, so its failure turns an otherwise good encode into false.
  if (!BufferedFile_Close(w.buffered)) ok = false;
  return ok;
}

// 16.16 fixed-point stepping; the 2x2 neighbours are clamped to the source so
// odd sizes never read past it. Filled front to back, so it works in place.
template <int kBytes>
static void BoxHalve(int dw, int dh, uint8_t* dst, int sw, int sh, const uint8_t* src) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // Source pixels per output pixel in 16.16 form. For sw = 5 and dw = 2 the step is 163840, so
  // output columns 0 and 1 start at source columns 0 and 2. The 64-bit shift keeps large sizes
  // from overflowing.
  const uint32_t xStep = static_cast<uint32_t>((static_cast<uint64_t>(sw) << 16) / dw);
  const uint32_t yStep = static_cast<uint32_t>((static_cast<uint64_t>(sh) << 16) / dh);
  for (int r = 0; r < dh; ++r) {
    const int row = static_cast<int>((static_cast<uint64_t>(r) * yStep) >> 16);
    const int row2 = row + 1 < sh ? row + 1 : row;
    for (int c = 0; c < dw; ++c) {
      const int s = static_cast<int>((static_cast<uint64_t>(c) * xStep) >> 16);
      const int s2 = s + 1 < sw ? s + 1 : s;
      const uint8_t* a = src + (static_cast<size_t>(row) * sw + s) * kBytes;
      const uint8_t* b = src + (static_cast<size_t>(row) * sw + s2) * kBytes;
      const uint8_t* e = src + (static_cast<size_t>(row2) * sw + s) * kBytes;
      const uint8_t* f = src + (static_cast<size_t>(row2) * sw + s2) * kBytes;
      uint8_t* out = dst + (static_cast<size_t>(r) * dw + c) * kBytes;
      // Four bytes sum to at most 1020, so the result fits a byte. The division rounds down: 1, 1,
      // 1, 0 gives 0. Channels are averaged independently, alpha included.
      for (int k = 0; k < kBytes; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k] + e[k] + f[k]) >> 2);
    }
  }
}

void ScaleTexture(int dw, int dh, uint8_t* destination, int sw, int sh, const uint8_t* source) {
  BoxHalve<4>(dw, dh, destination, sw, sh, source);
}

void HalfTextureRGB(int dw, int dh, uint8_t* destination, int sw, int sh, const uint8_t* source) {
  DebugConsole.Output("HalfTextureRGB( %d, %d, 0x%X, %d,%d, 0x%X\n", dw, dh,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(destination)), sw, sh,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(source)));
  BoxHalve<3>(dw, dh, destination, sw, sh, source);
}

// Each signature test checks the size first, so short data is not read past its end. "GIF8" covers
// both GIF87a and GIF89a. Data matching neither signature goes to the PNG decoder, which has to
// reject what it cannot read.
static uint8_t* DecodeUpTo(const void* data, int size, int* width, int* height, int maxWidth) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (p == nullptr || size <= 0) return nullptr;
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
    return DecodeJPEG(data, size, width, height, 0, maxWidth);
  if (size >= 4 && memcmp(p, "GIF8", 4) == 0) return DecodeGIF(data, size, width, height, 0, maxWidth);
  return PNG_DecodeOwned(data, size, width, height, maxWidth);
}

uint8_t* Image_DecodeAny(const void* data, int size, int* width, int* height) {
  return DecodeUpTo(data, size, width, height, kImageMaxSide);
}

// Differs from Image_DecodeAny only in the width limit, for images that hold several frames side
// by side.
uint8_t* Image_DecodeStrip(const void* data, int size, int* width, int* height) {
  return DecodeUpTo(data, size, width, height, kImageMaxStripWidth);
}
