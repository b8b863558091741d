/*
 * Reckons a decode's memory from the image header and runs decodes on a few worker threads within
 * that reckoning. Set stores the work, Poll starts it once Admit agrees and joins the worker
 * later, TakeFinishTurn spaces out the finishing steps, and End gives back what Poll counted. The
 * counters and the turn are plain globals without a lock; a worker reports back through its
 * object's done_ flag.
 */
#include "Sprite/Image_DecodeWork.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "Base/ConsoleHold.h"
#include "Platform/MemoryManager.h"

namespace {

// The largest image a decoder accepts: 64 megapixels.
constexpr int64_t kLargestImageBytes = 64ll * 1024 * 1024 * 4;
constexpr int kSmallWorkers = 2, kLargeWorkers = 2;

// Main thread only.
int g_small = 0, g_large = 0;
bool g_admitAny = false;
int64_t g_largeBytes = 0, g_smallBytes = 0;
// The large image finishing now, and the frame of the last finishing step.
const ImageDecodeWork* g_finishing = nullptr;
int32_t g_finishFrame = 0;
bool g_finishedAny = false;

uint32_t BigEndian16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t BigEndian32(const uint8_t* p) { return BigEndian16(p) << 16 | BigEndian16(p + 2); }

bool IsFrameHeader(uint8_t marker) {
  // C4, C8 and CC lie in the range of the frame headers but mark other segments, so their bytes
  // must not be read as a size.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the JPEG's marker segments to its frame header.
bool ProbeJPEG(const uint8_t* p, size_t size, int32_t* width, int32_t* height) {
  size_t at = 2;
  while (at + 4 <= size) {
    if (p[at] != 0xFF) return false;
    const uint8_t marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      at += 2;
      continue;
    }
    const size_t length = BigEndian16(p + at + 2);
    if (length < 2) return false;
    if (IsFrameHeader(marker)) {
      // Marker (2), length (2) and sample precision (1) come before the height at +5 and the width
      // at +7, so nine bytes are needed.
      if (at + 9 > size) return false;
      *height = int32_t(BigEndian16(p + at + 5));
      *width = int32_t(BigEndian16(p + at + 7));
      return true;
    }
    // The length counts its own two bytes but not the marker's two.
    at += 2 + length;
  }
  return false;
}

}  // namespace

bool Image_ProbeSize(const uint8_t* p, size_t size, int32_t* width, int32_t* height) {
  if (p == nullptr) return false;
  // The signature takes 8 bytes and the chunk length 4, which puts IHDR at 12, the width at 16 and
  // the height at 20.
  if (size >= 24 && p[0] == 0x89 && memcmp(p + 1, "PNG", 3) == 0 && memcmp(p + 12, "IHDR", 4) == 0) {
    const uint32_t w = BigEndian32(p + 16), h = BigEndian32(p + 20);
    if (w > 0x7fffffffu || h > 0x7fffffffu) return false;
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
  }
  if (size >= 10 && memcmp(p, "GIF8", 4) == 0) {
    *width = int32_t(p[6] | p[7] << 8);
    *height = int32_t(p[8] | p[9] << 8);
    return true;
  }
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ProbeJPEG(p, size, width, height);
  return false;
}

int64_t ImageDecode_Estimate(const uint8_t* data, size_t size, int copies) {
  int32_t w = 0, h = 0;
  int64_t image = kLargestImageBytes;
  if (Image_ProbeSize(data, size, &w, &h)) image = std::min<int64_t>(int64_t(w) * h * 4, kLargestImageBytes);
  return image * (copies > 0 ? copies : 1) + int64_t(size);
}

void ImageDecodeWork::Set(int64_t bytes, std::function<void()> work) {
  // Ends the earlier decode while bytes_ still holds the amount it was counted with.
  End();
  bytes_ = bytes;
  work_ = std::move(work);
  done_.store(false, std::memory_order_relaxed);
}

bool ImageDecodeWork::Admit() const {
  if (g_admitAny) return true;
  if (bytes_ <= kImageDecodeSmallBytes) return g_small < kSmallWorkers;
  // With no large decode running, one is admitted even beyond the budget. Otherwise the sum
  // decides: beside 300 MiB, a decode of 200 MiB may start and one of 250 MiB must wait.
  if (g_large == 0) return true;
  return g_large < kLargeWorkers && g_largeBytes + bytes_ <= kImageDecodeBudget;
}

void ImageDecodeWork::Run() {
  Console_HoldThreadOutput(&messages_);
  work_();
  Console_HoldThreadOutput(nullptr);
  // The release pairs with the acquire loads in Poll, so whoever sees done_ set also sees what the
  // work and the messages wrote.
  done_.store(true, std::memory_order_release);
}

bool ImageDecodeWork::Poll() {
  bool started = false;
  if (!counted_ && !done_.load(std::memory_order_acquire) && work_ && Admit()) {
    try {
      worker_ = std::thread(&ImageDecodeWork::Run, this);
      counted_ = true;
      started = true;
      if (bytes_ <= kImageDecodeSmallBytes) {
        ++g_small;
        g_smallBytes += bytes_;
      } else {
        ++g_large;
        g_largeBytes += bytes_;
      }
    } catch (const std::system_error&) {
      // No thread could be had: the work runs here uncounted, and this same poll reports it done.
      Run();
    }
  }
  // A decode started by this poll is seen done at the next one at the
  // earliest: until then it counts as running, however fast it was.
  if (started || !done_.load(std::memory_order_acquire)) return false;
  if (worker_.joinable()) worker_.join();
  return true;
}

bool ImageDecodeWork::TakeFinishTurn() {
  if (bytes_ <= kImageDecodeSmallBytes) return true;
  const int32_t frame = MemoryManager_FrameCount();
  if (g_finishing != this) {
    // Refused while another image holds the turn, and also in the frame of the last finishing
    // step, even if that image has ended since.
    if (g_finishing != nullptr || (g_finishedAny && frame == g_finishFrame)) return false;
    g_finishing = this;
  }
  g_finishFrame = frame;
  g_finishedAny = true;
  return true;
}

void ImageDecodeWork::End() {
  // The join comes first because the worker still uses this object's members. A second End finds
  // counted_ false and leaves the totals alone.
  if (worker_.joinable()) worker_.join();
  if (g_finishing == this) g_finishing = nullptr;
  if (!counted_) return;
  counted_ = false;
  if (bytes_ <= kImageDecodeSmallBytes) {
    --g_small;
    g_smallBytes -= bytes_;
  } else {
    --g_large;
    g_largeBytes -= bytes_;
  }
}

int ImageDecode_Running() { return g_small + g_large; }
void ImageDecode_SetAdmitAny(bool on) { g_admitAny = on; }
int64_t ImageDecode_BytesRunning() { return g_largeBytes + g_smallBytes; }
