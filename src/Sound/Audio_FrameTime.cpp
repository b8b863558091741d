// The audio engine's frame time (see the header).
#include "Sound/Audio_FrameTime.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_frameTime{0};
}

int64_t Audio_FrameTime() { return g_frameTime.load(std::memory_order_relaxed); }
void Audio_SetFrameTime(int64_t microseconds) { g_frameTime.store(microseconds, std::memory_order_relaxed); }
