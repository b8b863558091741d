// Images fetched over HTTP (sprites and backgrounds) are decoded on worker
// threads while frames go on. A decode is admitted by the memory it may hold,
// reckoned from the image's header before anything is decoded:
//   - small images (at most kImageDecodeSmallBytes) have two workers of their
//     own, so a small image never waits behind large ones;
//   - larger ones run two at a time within kImageDecodeBudget bytes in all
//     (one always may run, whatever its size).
// An admitted decode counts until it ends (End), its finishing included, so
// the images decoded and not yet loaded stay within the budget too.
//
// Finishing a large image (its textures, a band a frame, and its load) takes
// a turn that one image holds at a time, and an image takes it over only in
// a later frame than the last step of the one before: however many large
// images are decoded together, at most one of them finishes in any frame.
// Frames are counted by MemoryManager_FrameCount.
//
// Admission, polling and turns happen on the main thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

constexpr int64_t kImageDecodeSmallBytes = 16ll << 20;
constexpr int64_t kImageDecodeBudget = 512ll << 20;
// The pixels of textures one frame makes of a decoded image: a larger image
// (or strip) is spread over frames, a band of rows at a time.
constexpr int64_t kImageTextureBytesPerFrame = 32ll << 20;
// The most textures one frame makes of a decoded image cut into frames: each
// costs a texture slot and a transfer to the GPU whatever its size, so a
// strip of many small frames is spread over frames by their number too.
constexpr int32_t kImageTexturesPerFrame = 256;
// The most time one frame spends making those textures (after the first): a
// texture's cost to the driver (storage it pads and clears, a copy of the
// pixels) varies by orders of magnitude with its shape and the machine, so
// its pixels and its number alone do not bound a frame.
constexpr int64_t kImageTextureMicrosPerFrame = 8000;
// The rows of a large image sent to its texture at a time, so that the time
// bound above is looked at between pieces of that size, not only between a
// frame's whole share.
constexpr int64_t kImageTextureBandBytes = 4ll << 20;

// The width and height a PNG, JPEG or GIF header announces; false when the
// data does not start like one of them or its header is cut short.
bool Image_ProbeSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// The most memory a decode of `data` holds: the decoded image `copies` times
// plus the data itself. Data whose size cannot be read counts as an image at
// the size limit.
int64_t ImageDecode_Estimate(const uint8_t* data, size_t size, int copies);

// One decode: `work` runs once on a worker when admitted (or at once on the
// calling thread when no thread can be had). What it prints is held and
// handed back by Messages().
class ImageDecodeWork {
 public:
  ImageDecodeWork() = default;
  ImageDecodeWork(const ImageDecodeWork&) = delete;
  ImageDecodeWork& operator=(const ImageDecodeWork&) = delete;
  ~ImageDecodeWork() { End(); }

  void Set(int64_t bytes, std::function<void()> work);
  // Main thread, once a frame: starts the work when admitted; true once it is
  // done (its worker joined).
  bool Poll();
  // Main thread, before each finishing step of a decode that is done: true
  // when the step may run in this frame (always for a small image).
  bool TakeFinishTurn();
  // Waits for the worker; the decode no longer counts and gives up its turn.
  void End();
  const std::string& Messages() const { return messages_; }

 private:
  void Run();
  bool Admit() const;

  std::function<void()> work_;
  int64_t bytes_ = 0;
  std::string messages_;
  std::atomic<bool> done_{false};
  std::thread worker_;
  bool counted_ = false;
};

// Decodes running now, and the memory they may hold.
int ImageDecode_Running();
// While on (main thread), a decode polled is admitted whatever else runs: the
// image whose event is next in line is never kept waiting by decodes that
// wait for it. One image at a time past the limits above.
void ImageDecode_SetAdmitAny(bool on);
int64_t ImageDecode_BytesRunning();
