// Image decoding and encoding: PNG through libpng, JPEG through libjpeg and GIF
// through giflib, from data in memory into 32-bit RGBA pixels (rows top-down);
// PNG writing for screenshots and saved surfaces; 2x2 box halving of 32-bit and
// 24-bit pixel arrays.
//
// No input can end the process: every library error is caught (libpng and
// libjpeg through setjmp/longjmp, giflib by checking every return), the load
// fails with a message on the release console and the game goes on. Sizes are
// checked before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

class CGLTexture;

// Largest image side (a texture's) and pixel count decoded from outside data.
constexpr int kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = 64ll * 1024 * 1024;
// Widest strip of frames accepted: a strip is cut into frames before any
// texture is made, so only the pixel count bounds it (each frame is still held
// to kImageMaxSide by whoever cuts it).
constexpr int kImageMaxStripWidth = static_cast<int>(kImageMaxPixels);
// Pixels times scans read of a progressive JPEG: a full-size image may have
// 16 scans (ordinary progressions have about 10), a smaller one more.
constexpr int64_t kJPEGScanPixelLimit = 16 * kImageMaxPixels;

// PNG. One decode state exists at a time: the pixels stay owned by it until
// PNG_FreeDecoded; a second decode without a free returns the first image.
uint8_t* PNG_DecodeToRGBA(const void* data, int size, int* width, int* height, bool halve);
// Decodes into the caller's buffer of `bufferBytes` bytes; an image that does
// not fit fails the load.
uint8_t* PNG_DecodeInto(const void* data, int size, int* width, int* height, uint8_t* buffer, size_t bufferBytes,
                        bool halve);
void PNG_FreeDecoded();
// Decodes into memory-manager pixels the caller frees; null on failure; an
// image wider than maxWidth fails. Safe on any thread.
uint8_t* PNG_DecodeOwned(const void* data, int size, int* width, int* height, int maxWidth = kImageMaxSide);
void PNG_ReadTextureInfo(CGLTexture* texture);
bool PNG_GetSize(const void* data, int size, int* width, int* height);
bool PNG_IsPNG(const void* data, int size);
// The version of the libpng the runner was built against and of the one loaded.
const char* PNG_BuiltVersion();
const char* PNG_LibraryVersion();

// JPEG and GIF: pixels allocated through the memory manager (the caller frees
// them with MemFree), or null; an image wider than maxWidth fails. The flag
// is unused.
uint8_t* DecodeJPEG(const void* data, int size, int* width, int* height, int flag, int maxWidth = kImageMaxSide);
uint8_t* DecodeGIF(const void* data, int size, int* width, int* height, int flag, int maxWidth = kImageMaxSide);

// Picks the decoder by the first bytes (FF D8 FF JPEG, "GIF8" GIF, else PNG)
// and returns memory-manager pixels the caller frees; null on failure. Safe
// on any thread: no decoder keeps state between calls.
uint8_t* Image_DecodeAny(const void* data, int size, int* width, int* height);
// The same for a strip of frames, up to kImageMaxStripWidth wide.
uint8_t* Image_DecodeStrip(const void* data, int size, int* width, int* height);

// Writes RGBA pixels (stride width x 4) as a PNG file in the save area.
bool write_png_file(const char* fileName, const uint8_t* pixels, int width, int height);
// The same into an absolute path (screenshots outside the save area, tests).
bool PNG_WriteFile(const char* path, const uint8_t* pixels, int width, int height);

// The same as PNG bytes in a memory-manager block (RGB rows of width x 3 when
// rgb is set); null on failure.
uint8_t* PNG_EncodeToMemory(const uint8_t* pixels, int width, int height, bool rgb, size_t* size);

void ScaleTexture(int dw, int dh, uint8_t* destination, int sw, int sh, const uint8_t* source);
void HalfTextureRGB(int dw, int dh, uint8_t* destination, int sw, int sh, const uint8_t* source);
