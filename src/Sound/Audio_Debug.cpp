// The audio debug view of the debug overlay: the mixer's sources, one line
// each with its queue drawn as boxes (overlay flag bit 0x10).
#include "Sound/Audio_Main.h"

#include "Graphics/Graphics_DebugOverlay.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"

namespace {

constexpr uint32_t kOutline = 0x0FF00000u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr float kLine = 15.0f;

uint32_t StateColour(int32_t state) {
  switch (state) {
    case AL_PLAYING:
      return 0xFFFFFFFFu;
    case AL_PAUSED:
      return 0xFF00FFFFu;
    default:
      return 0xFF0000FFu;
  }
}

}  // namespace

void Audio_DebugDraw() {
  int w3 = DebugOverlay_TextWidth("MMM", 3), w5 = DebugOverlay_TextWidth("MMMMM", 5),
      w8 = DebugOverlay_TextWidth("MMMMMMMM", 8);
  ALCcontext_struct* context = ZQOpenAL_CurrentContext();
  if (context == nullptr) return;
  MutexLock hold(context->lock);
  DebugOverlay_PrintOutlined(kOutline, 0xFFFFFFFFu, 10.0f, 100.0f, "Audio Debug!");
  DebugOverlay_PrintOutlined(kOutline, 0xFFFFFFFFu, 10.0f, 100.0f + kLine, "Active Sources");
  float y = 100.0f + 2 * kLine;
  const float columns[7] = {10.0f,
                            10.0f + w3,
                            10.0f + 2.0f * w3,
                            10.0f + 3.0f * w3,
                            10.0f + 4.0f * w3,
                            10.0f + 4.0f * w3 + w5,
                            10.0f + 4.0f * w3 + w5 + 2.0f * w8};
  for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
    if (s->state == AL_INITIAL) continue;
    uint32_t colour = StateColour(s->state);
    const ALbuffer* current = s->currentBuffer;
    DebugOverlay_PrintOutlined(kOutline, colour, columns[0], y, "%d", s->id);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[1], y, "%d", current != nullptr ? current->id : -1);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[2], y, "%d", s->processedCount);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[3], y, "%d", s->queuedCount);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[4], y, "%d", static_cast<int>(s->lastMixedGain * 65536.0f));
    DebugOverlay_PrintOutlined(kOutline, colour, columns[5], y, "%-10s",
                               current != nullptr && current->label != nullptr ? current->label : "none");
    int end = DebugOverlay_PrintOutlined(kOutline, colour, columns[6], y, "%08x", s->offset);
    float x = columns[6] + static_cast<float>(end) + 10.0f;
    for (ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext, x += 105.0f) {
      DebugOverlay_FillRect(colour, x, y, 100.0f, kLine);
      DebugOverlay_PrintOutlined(0, kBlue, x + 40.0f, y, "%d", b->id);
      if (b == current && b->frameSize > 0 && b->size >= b->frameSize) {
        float frames = static_cast<float>(b->size / b->frameSize);
        DebugOverlay_FillRect(kBlue, x + static_cast<float>(s->offset) * 100.0f / frames, y, 1.0f, kLine);
      }
    }
    y += kLine;
  }
}
