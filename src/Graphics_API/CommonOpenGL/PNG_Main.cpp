// PNG decoding through libpng into RGBA pixels. One decode state exists at a
// time; its pixels belong to it until PNG_FreeDecoded. PNG_DecodeOwned keeps
// no state: it may run on any thread, beside the one state of the others. Every library error
// (corrupt or truncated data, a read past the end of the data, an image over
// the size limits) lands at the setjmp point of the decode, which destroys the
// library structures and fails the load with a message; nothing throws or
// ends the process.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

namespace {
// Turns PNG data in memory into tightly packed RGBA rows, or reads only its size. The public calls
// fill a PNGDecodeState and hand it to Decode, which checks the signature, reads the header, sets
// up the conversions to four bytes a pixel and reads the rows. DecodeToState may then halve the
// image and parks the state in s_state, which PNG_FreeDecoded must empty before another image can
// be decoded that way. ReadHeader and PNG_DecodeOwned keep their state on the stack and release it
// before returning.
struct PNGDecodeState {
  const uint8_t* data;
  size_t size;
  size_t position;
  int width, height;
  png_structp png;
  png_infop info;
  png_infop endInfo;
  uint8_t* pixels;
  // Decides ownership: when set, Release leaves the pixels alone, otherwise they came from malloc
  // and it frees them.
  bool callerBuffer;
  size_t bufferBytes;  // size of the caller's buffer
  int maxWidth;        // widest image accepted; 0 for kImageMaxSide
  png_bytep* rows;
};

// Set only after a decode has fully succeeded, so a non-null value means its pixels can be handed
// out.
PNGDecodeState* s_state = nullptr;

void ReadCallback(png_structp png, png_bytep out, png_size_t count) {
  auto* st = static_cast<PNGDecodeState*>(png_get_io_ptr(png));
  // The position never passes the size, so the subtraction cannot wrap, whereas adding count to
  // the position could.
  if (count > st->size - st->position) png_error(png, "read past the end of the PNG data");
  memcpy(out, st->data + st->position, count);
  st->position += count;
}

void ErrorCallback(png_structp png, png_const_charp message) {
  DebugConsole.Output("libpng: %s\n", message);
  // libpng requires an error handler not to return; this jumps to the setjmp in Decode.
  png_longjmp(png, 1);
}

void WarningCallback(png_structp, png_const_charp message) { DebugConsole.Output("libpng warning: %s\n", message); }

// Pointers are cleared as they are freed, so a second call, as after a failed Decode, does
// nothing. A zeroed state is accepted too.
void Release(PNGDecodeState* st) {
  if (st->png != nullptr) png_destroy_read_struct(&st->png, &st->info, &st->endInfo);
  st->png = nullptr;
  st->info = st->endInfo = nullptr;
  if (!st->callerBuffer) free(st->pixels);
  st->pixels = nullptr;
  free(st->rows);
  st->rows = nullptr;
}

// Reads the header, and the image unless headerOnly. The caller's buffer,
// when given, must hold width x height x 4 bytes.
bool Decode(PNGDecodeState* st, bool headerOnly, const char* failure) {
  if (st->size < 8 || png_sig_cmp(st->data, 0, 8) != 0) {
    ReleaseConsole.Output("Not a PNG");
    ReleaseConsole.Output("%s", failure);
    return false;
  }
  st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, ErrorCallback, WarningCallback);
  if (st->png == nullptr) {
    ReleaseConsole.Output("%s", failure);
    return false;
  }
  st->info = png_create_info_struct(st->png);
  st->endInfo = png_create_info_struct(st->png);
  if (st->info == nullptr || st->endInfo == nullptr) {
    Release(st);
    ReleaseConsole.Output("%s", failure);
    return false;
  }
  // Rows and pixels are kept in the state rather than in locals, so after a jump from any later
  // step Release still finds them.
  if (setjmp(png_jmpbuf(st->png))) {
    Release(st);
    ReleaseConsole.Output("%s", failure);
    return false;
  }
  png_set_read_fn(st->png, st, ReadCallback);
  // The signature was compared directly in the data, so reading starts behind it and libpng is
  // told those 8 bytes are done.
  st->position = 8;
  png_set_sig_bytes(st->png, 8);
  png_set_user_limits(st->png, st->maxWidth > 0 ? st->maxWidth : kImageMaxSide, kImageMaxSide);
  png_read_info(st->png, st->info);
  const int bitDepth = png_get_bit_depth(st->png, st->info);
  const int colourType = png_get_color_type(st->png, st->info);
  st->width = static_cast<int>(png_get_image_width(st->png, st->info));
  st->height = static_cast<int>(png_get_image_height(st->png, st->info));
  // The libpng structures stay alive on success; the caller has to call Release.
  if (headerOnly) return true;
  if (static_cast<int64_t>(st->width) * st->height > kImageMaxPixels) png_error(st->png, "image too large");
  // Only a palette's tRNS gives alpha (the palette expansion brings it along);
  // the transparent key of a grey or RGB image is ignored and they get the
  // opaque filler like any image without alpha.
  const bool paletteAlpha =
      colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(st->png, st->info, PNG_INFO_tRNS) != 0;
  // These conversions bring each colour type to four 8-bit channels. A 1-bit grey pixel, for
  // example, is widened to 8 bits, tripled to RGB and given a 255 filler.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st->png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(st->png);
  if (bitDepth == 16) png_set_strip_16(st->png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(st->png);
  if (!(colourType & PNG_COLOR_MASK_ALPHA) && !paletteAlpha) png_set_filler(st->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(st->png);
  // Applies the conversions to the info, so the row size read next is that of the output: 12 bytes
  // for a width of 3.
  png_read_update_info(st->png, st->info);
  const size_t rowBytes = png_get_rowbytes(st->png, st->info);
  if (rowBytes != static_cast<size_t>(st->width) * 4) png_error(st->png, "unexpected row layout");
  // Must come before any row is read, since libpng writes through the row pointers without knowing
  // the buffer's size.
  if (st->callerBuffer && rowBytes * st->height > st->bufferBytes) png_error(st->png, "image larger than the buffer");
  if (st->pixels == nullptr) {
    st->pixels = static_cast<uint8_t*>(malloc(rowBytes * st->height));
    if (st->pixels == nullptr) png_error(st->png, "out of memory");
  }
  st->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * st->height));
  if (st->rows == nullptr) png_error(st->png, "out of memory");
  for (int y = 0; y < st->height; ++y) st->rows[y] = st->pixels + rowBytes * y;
  png_read_image(st->png, st->rows);
  return true;
}

uint8_t* DecodeToState(const void* data, int size, int* width, int* height, uint8_t* buffer, size_t bufferBytes,
                       bool halve) {
  // While a state is held, its image is returned again and the new data and buffer are ignored.
  if (s_state != nullptr) {
    *width = s_state->width;
    *height = s_state->height;
    return s_state->pixels;
  }
  auto* st = static_cast<PNGDecodeState*>(calloc(1, sizeof(PNGDecodeState)));
  if (st == nullptr || data == nullptr || size <= 0) {
    free(st);
    *width = *height = -1;
    return nullptr;
  }
  st->data = static_cast<const uint8_t*>(data);
  st->size = static_cast<size_t>(size);
  st->pixels = buffer;
  st->callerBuffer = buffer != nullptr;
  st->bufferBytes = bufferBytes;
  // Decode has released its own allocations on failure, so only the struct is left to free.
  if (!Decode(st, false, "ReadPNG :: a PNG error occured")) {
    free(st);
    *width = *height = -1;
    return nullptr;
  }
  if (g_TextureGlobalScale > 1 && halve) {
    int scale = g_TextureGlobalScale;
    // Halves once for a scale of 2 or 3, twice for 4 to 7: at 4, 300x200 becomes 150x100, then
    // 75x50. Odd sides round down, and it stops early once a side is 1. Each result overwrites the
    // same buffer.
    while (st->width > 1 && st->height >= 2) {
      const int w = st->width / 2, h = st->height / 2;
      ScaleTexture(w, h, st->pixels, st->width, st->height, st->pixels);
      st->width = w;
      st->height = h;
      if (scale < 4) break;
      scale /= 2;
    }
  }
  s_state = st;
  *width = st->width;
  *height = st->height;
  return st->pixels;
}

// Width and height are written only on success.
bool ReadHeader(const void* data, int size, int* width, int* height, const char* failure,
                int maxWidth = kImageMaxSide) {
  PNGDecodeState st{};
  st.maxWidth = maxWidth;
  st.data = static_cast<const uint8_t*>(data);
  // Null data or a size of zero or less becomes size 0, which Decode rejects before touching the
  // data.
  st.size = data != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
  bool ok = Decode(&st, true, failure);
  if (ok) {
    *width = st.width;
    *height = st.height;
  }
  Release(&st);
  return ok;
}
}  // namespace

uint8_t* PNG_DecodeOwned(const void* data, int size, int* width, int* height, int maxWidth) {
  int w = 0, h = 0;
  // The header is read first to size the allocation; the second Decode starts again from the
  // beginning of the data.
  if (!ReadHeader(data, size, &w, &h, "ReadPNG :: a PNG error occured", maxWidth)) return nullptr;
  if (static_cast<int64_t>(w) * h > kImageMaxPixels) {
    ReleaseConsole.Output("ReadPNG :: image of %dx%d is too large\n", w, h);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  auto* pixels = static_cast<uint8_t*>(MemAlloc(bytes));
  if (pixels == nullptr) {
    ReleaseConsole.Output("ReadPNG :: out of memory for %dx%d pixels\n", w, h);
    return nullptr;
  }
  PNGDecodeState st{};
  st.data = static_cast<const uint8_t*>(data);
  st.size = static_cast<size_t>(size);
  st.pixels = pixels;
  // Keeps Release from passing memory of the memory manager to free; on failure MemFree returns it
  // below.
  st.callerBuffer = true;
  st.bufferBytes = bytes;
  st.maxWidth = maxWidth;
  const bool ok = Decode(&st, false, "ReadPNG :: a PNG error occured");
  Release(&st);
  if (!ok) {
    MemFree(pixels);
    return nullptr;
  }
  *width = st.width;
  *height = st.height;
  return pixels;
}

// Looks at the first four bytes only; Decode compares all eight.
bool PNG_IsPNG(const void* data, int size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return data != nullptr && size >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G';
}

uint8_t* PNG_DecodeToRGBA(const void* data, int size, int* width, int* height, bool halve) {
  return DecodeToState(data, size, width, height, nullptr, 0, halve);
}

// The buffer must hold the full-size image even when halving: 100x100 needs 40000 bytes although
// 50x50 may come out.
uint8_t* PNG_DecodeInto(const void* data, int size, int* width, int* height, uint8_t* buffer, size_t bufferBytes,
                        bool halve) {
  return DecodeToState(data, size, width, height, buffer, bufferBytes, halve);
}

// Pixels from PNG_DecodeToRGBA become invalid here, while a buffer given to PNG_DecodeInto stays
// with its caller.
void PNG_FreeDecoded() {
  if (s_state == nullptr) return;
  Release(s_state);
  free(s_state);
  s_state = nullptr;
}

void PNG_ReadTextureInfo(CGLTexture* texture) {
  if (texture == nullptr) return;
  int w = 0, h = 0;
  // On failure the record keeps its former size and format.
  if (!ReadHeader(texture->source, texture->sourceSize, &w, &h, "getTextureInfo :: a PNG error occured")) return;
  texture->width = w;
  texture->height = h;
  texture->format = kTexFormatRGBA8888;
}

bool PNG_GetSize(const void* data, int size, int* width, int* height) {
  *width = *height = -1;
  // The sizes stay at -1 when the header cannot be read.
  return ReadHeader(data, size, width, height, "ReadPNG :: a PNG error occured");
}

// This is the version of the libpng header compiled against; the next function asks the library
// actually linked, so the two can differ.
const char* PNG_BuiltVersion() { return PNG_LIBPNG_VER_STRING; }
const char* PNG_LibraryVersion() { return png_get_libpng_ver(nullptr); }
