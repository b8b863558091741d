// The bounded reader of debugger requests, shared by the link's files (not
// for other subsystems).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Debug/Debug_Link.h"

// A bounded reader over the request bytes after the 16-byte header.
class DebugRequest {
 public:
  DebugRequest(const uint8_t* bytes, size_t count) : p_(bytes), n_(count) {}
  bool bad() const { return bad_; }
  const char* why() const { return why_; }
  size_t left() const { return n_ - at_; }

  uint32_t U32() {
    uint32_t v = 0;
    Take(&v, 4);
    return v;
  }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    uint64_t v = 0;
    Take(&v, 8);
    return v;
  }
  double F64() {
    double v = 0;
    Take(&v, 8);
    return v;
  }
  // A count of items that each take at least `itemBytes` bytes.
  uint32_t Count(size_t itemBytes) {
    uint32_t n = U32();
    if (bad_) return 0;
    if (n > DEBUG_MAX_ITEMS || static_cast<uint64_t>(n) * itemBytes > left()) {
      Fail("a count beyond the packet or the limit");
      return 0;
    }
    return n;
  }
  // uint32 byte count, then the bytes (a zero at the end is dropped).
  std::string Text() {
    uint32_t n = U32();
    if (bad_) return std::string();
    if (n > left()) {
      Fail("a text longer than the packet");
      return std::string();
    }
    std::string s(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  const uint8_t* Bytes(size_t n) {
    if (n > left()) {
      Fail("a block longer than the packet");
      return nullptr;
    }
    const uint8_t* b = p_ + at_;
    at_ += n;
    return b;
  }
  void Fail(const char* why) {
    if (!bad_) why_ = why;
    bad_ = true;
  }

 private:
  void Take(void* out, size_t n) {
    if (bad_ || left() < n) {
      Fail("a request shorter than its fields");
      return;
    }
    memcpy(out, p_ + at_, n);
    at_ += n;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool bad_ = false;
  const char* why_ = "";
};

