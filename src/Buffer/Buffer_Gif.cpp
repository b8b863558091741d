// GIF capture: gif_open starts a GIF of a given size, gif_add_surface appends
// a frame read back from a surface (colours reduced with NeuQuant, or put on
// the fixed 8 x 8 x 4 palette with quality 0), gif_save and gif_save_buffer
// encode the whole GIF through giflib into a buffer, and from there into a
// file. Every frame loops for ever and carries its own delay.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/NeuQuant.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Graphics/Graphics_Surface.h"
#include "Platform/MemoryManager.h"
#include "Javascript/Value_NativeCall.h"

namespace {

std::vector<GifFileType*> g_gifs;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// The fixed palette: entry i x 32 + j x 4 + k is (red step i, green step j,
// blue step k) with eight red and green steps and four blue ones.
GifColorType PaletteColour(int entry) {
  const int i = entry >> 5, j = (entry >> 2) & 7, k = entry & 3;
  return GifColorType{GifByteType((i * 2 + 1) * 255 / 16), GifByteType((j * 2 + 1) * 255 / 16),
                      GifByteType(31 + 64 * k)};
}

int PaletteEntry(int red, int green, int blue) { return blue * 4 / 256 + (green * 8 / 256) * 4 + (red * 8 / 256) * 32; }

// The buffer a GIF is written into, named by id and generation: the script
// may delete the buffer while the GIF is open and the id may then name a new
// buffer, which the GIF must never write into, save or delete.
struct GifOutput {
  int32_t buffer;
  uint32_t generation;
};

GifOutput* Output(const GifFileType* gif) { return static_cast<GifOutput*>(gif->UserData); }

// True while the GIF's own buffer is still there.
bool OutputLive(const GifOutput* out) {
  return Buffer_Get(out->buffer) != nullptr && Buffer_Generation(out->buffer) == out->generation;
}

int WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
  const GifOutput* out = Output(gif);
  if (!OutputLive(out)) return 0;
  return Builtin_BufferWriteBytes(out->buffer, bytes, count) == 0 ? count : 0;
}

GifFileType* Gif(int32_t index) {
  return index >= 0 && size_t(index) < g_gifs.size() ? g_gifs[size_t(index)] : nullptr;
}

void F_GifOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 2) {
    Error_Report("gif_open: must specify dimensions for gif", false);
    return;
  }
  // Every argument is read before a slot is taken: a value's valueOf may open
  // a GIF of its own (into the same free slot), or throw.
  const int32_t width = Arg_GetInt32(args, 0), height = Arg_GetInt32(args, 1);
  const uint32_t colour = argc > 2 ? uint32_t(Arg_GetInt32(args, 2)) : 0;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    Error_Report("gif_open: a GIF is 1 to 65535 pixels wide and high", false);
    return;
  }
  size_t index = 0;
  while (index < g_gifs.size() && g_gifs[index] != nullptr) ++index;
  if (index == g_gifs.size()) g_gifs.resize(std::max<size_t>(1, g_gifs.size() * 2), nullptr);

  const int32_t buffer = Buffer_Create(16384, 1 /* grow */, 1);
  if (buffer < 0) return;
  auto* out = new GifOutput{buffer, Buffer_Generation(buffer)};
  int error = 0;
  GifFileType* gif = EGifOpen(out, WriteToBuffer, &error);
  if (gif == nullptr) {
    delete out;
    Buffer_Free(buffer);
    return;
  }
  GifColorType palette[256];
  for (int e = 0; e < 256; ++e) palette[e] = PaletteColour(e);
  gif->SWidth = width;
  gif->SHeight = height;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = 0;
  gif->SColorMap = GifMakeMapObject(256, palette);
  if (argc > 2) {
    gif->SBackGroundColor = PaletteEntry(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  }
  g_gifs[index] = gif;
  SetReal(result, double(index));
}

// Gives back what a frame owns once giflib has copied it.
void FreeFrame(SavedImage* frame, bool ownMap) {
  GifFreeExtensions(&frame->ExtensionBlockCount, &frame->ExtensionBlocks);
  if (ownMap && frame->ImageDesc.ColorMap != nullptr) GifFreeMapObject(frame->ImageDesc.ColorMap);
  free(frame->RasterBits);
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 3) return;
  // Every argument is read before the GIF is looked up: a value's valueOf
  // may save (and so close) the GIF, or throw.
  const int32_t index = Arg_GetInt32(args, 0);
  const int32_t surface = Arg_GetInt32(args, 1);
  const int32_t delay = Arg_GetInt32(args, 2);
  const int32_t dx = argc >= 5 ? Arg_GetInt32(args, 3) : 0, dy = argc >= 5 ? Arg_GetInt32(args, 4) : 0;
  const bool fixedPalette = argc >= 6 && Arg_GetInt32(args, 5) == 0;
  GifFileType* gif = Gif(index);
  if (gif == nullptr || !Surface_Exists(surface)) return;

  const int width = gif->SWidth, height = gif->SHeight;
  const size_t pixels = size_t(width) * size_t(height);
  if (!fixedPalette && pixels < size_t(NeuQuant::kMinimumPixels)) {
    // Too few pixels for the colour learner to sample.
    Error_Raise("Gif too small");
    return;
  }
  SavedImage frame{};
  frame.ImageDesc.Width = width;
  frame.ImageDesc.Height = height;
  frame.RasterBits = static_cast<GifByteType*>(malloc(pixels));
  if (frame.RasterBits == nullptr) return;
  memset(frame.RasterBits, gif->SBackGroundColor, pixels);
  if (fixedPalette) {
    frame.ImageDesc.ColorMap = gif->SColorMap;
  } else {
    frame.ImageDesc.ColorMap = GifMakeMapObject(256, nullptr);
    if (frame.ImageDesc.ColorMap == nullptr) {
      free(frame.RasterBits);
      return;
    }
  }
  static const GifByteType kLoop[] = {0x01, 0x00, 0x00};
  GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                       const_cast<GifByteType*>(reinterpret_cast<const GifByteType*>("NETSCAPE2.0")));
  GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3,
                       const_cast<GifByteType*>(kLoop));
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType controlBytes[4];
  const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
  GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                       unsigned(controlLength), controlBytes);

  const int32_t sw = Surface_GetWidth(surface), sh = Surface_GetHeight(surface);
  uint8_t* rgba = Surface_ReadPixels(surface, 0, 0, sw, sh);
  if (rgba == nullptr) {
    FreeFrame(&frame, !fixedPalette);
    SetReal(result, 0);  // nothing could be read: no frame
    return;
  }
  auto inside = [&](int c, int r) {
    const int64_t sx = int64_t(c) + dx, sy = int64_t(r) + dy;
    return sx >= 0 && sy >= 0 && sx < sw && sy < sh ? rgba + (size_t(sy) * size_t(sw) + size_t(sx)) * 4 : nullptr;
  };
  if (fixedPalette) {
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c)
        if (const uint8_t* p = inside(c, r)) frame.RasterBits[size_t(r) * width + c] = GifByteType(PaletteEntry(p[0], p[1], p[2]));
  } else {
    auto* copy = static_cast<uint32_t*>(calloc(pixels, sizeof(uint32_t)));
    if (copy != nullptr) {
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
          if (const uint8_t* p = inside(c, r)) memcpy(&copy[size_t(r) * width + c], p, 4);
      auto* quantiser = new NeuQuant(copy, int32_t(std::min<size_t>(pixels, INT32_MAX)));
      quantiser->Learn();
      quantiser->BuildIndex();
      for (int e = 0; e < 256; ++e) {
        GifColorType& out = frame.ImageDesc.ColorMap->Colors[e];
        quantiser->Entry(e, &out.Red, &out.Green, &out.Blue);
      }
      for (size_t i = 0; i < pixels; ++i) {
        const uint32_t v = copy[i];
        frame.RasterBits[i] = GifByteType(quantiser->Map((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
      }
      delete quantiser;
      free(copy);
    }
  }
  MemFree(rgba);
  // The extension blocks move into the GIF's copy of the frame: giflib's copy
  // does not keep their count, and copies only the block records, not bytes.
  ExtensionBlock* blocks = frame.ExtensionBlocks;
  int blockCount = frame.ExtensionBlockCount;
  frame.ExtensionBlocks = nullptr;
  frame.ExtensionBlockCount = 0;
  if (SavedImage* added = GifMakeSavedImage(gif, &frame)) {
    added->ExtensionBlocks = blocks;
    added->ExtensionBlockCount = blockCount;
  } else {
    GifFreeExtensions(&blockCount, &blocks);
  }
  FreeFrame(&frame, !fixedPalette);
  SetReal(result, 0);
}

// The frames of a GIF: closing an encoder frees the GIF's own record but not
// the frames it was given.
void FreeSavedImages(SavedImage* images, int count) {
  for (int i = 0; i < count; ++i) FreeFrame(&images[i], true);
  free(images);
}

// Encodes the GIF into its buffer and closes it; the buffer id, or -1 (also
// when the script deleted the GIF's buffer meanwhile: the GIF is dropped).
int32_t Finish(int32_t index, const char* name) {
  GifFileType* gif = Gif(index);
  if (gif == nullptr) return -1;
  GifOutput out = *Output(gif);
  delete Output(gif);
  gif->UserData = &out;
  g_gifs[size_t(index)] = nullptr;
  SavedImage* images = gif->SavedImages;
  const int count = gif->ImageCount;
  // Writing the screen takes a copy of the palette in place of ours.
  ColorMapObject* palette = gif->SColorMap;
  const bool live = OutputLive(&out);
  if (live) {
    // The encoder writes the frames from its record and closes it either way.
    if (EGifSpew(gif) != GIF_OK) Error_Report((std::string(name) + ": the GIF could not be encoded").c_str(), false);
  } else {
    int error = 0;
    EGifCloseFile(gif, &error);  // writes nothing (its buffer is gone) and frees the palette
    palette = nullptr;
    Error_Report((std::string(name) + ": the GIF's buffer was deleted, the GIF is lost").c_str(), false);
  }
  FreeSavedImages(images, count);
  GifFreeMapObject(palette);
  return live ? out.buffer : -1;
}

void CallHandler(const char* name, RValue* args, int argc) {
  int32_t index = -1;
  if (!Function_Find(name, &index)) return;
  RValue ignored{};
  NativeCall_Run(Function_Entry(index)->handler, ignored, nullptr, nullptr, argc, args);
  RValue_Free(&ignored);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 1) return;
  const int32_t index = Arg_GetInt32(args, 0);
  SetReal(result, Finish(index, "gif_save_buffer"));
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 2) return;
  // Both arguments are read before the GIF is closed: the file name's
  // toString may throw or save the GIF itself.
  const int32_t index = Arg_GetInt32(args, 0);
  const char* file = Arg_GetString(args, 1);
  const int32_t buffer = Finish(index, "gif_save");
  if (buffer < 0) return;
  RValue call[2]{};
  RValue_MakeReal(&call[0], buffer);
  RValue_SetString(&call[1], file != nullptr ? file : "");
  CallHandler("buffer_save", call, 2);
  CallHandler("buffer_delete", call, 1);
  RValue_Free(&call[1]);
  SetReal(result, 0);
}

}  // namespace

void Buffer_CloseGifs() {
  for (GifFileType*& gif : g_gifs) {
    if (gif == nullptr) continue;
    GifOutput* out = Output(gif);
    // Closing writes the GIF's trailer into the buffer, which goes next.
    SavedImage* images = gif->SavedImages;
    const int count = gif->ImageCount;
    int error = 0;
    EGifCloseFile(gif, &error);
    FreeSavedImages(images, count);
    Buffer_FreeOwned(out->buffer, out->generation);
    delete out;
    gif = nullptr;
  }
  g_gifs.clear();
}

void Buffer_RegisterGif() {
  Function_Replace("gif_open", F_GifOpen);
  Function_Replace("gif_add_surface", F_GifAddSurface);
  Function_Replace("gif_save_buffer", F_GifSaveBuffer);
  Function_Replace("gif_save", F_GifSave);
}
