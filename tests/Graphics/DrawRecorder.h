// Records every batch the real batcher draws (type, texture, layout and the
// vertices), so a test can check the exact vertex table a draw produced.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Graphics_API/CommonOpenGL/GL_Batch.h"

struct RecordedBatch {
  int type;
  const CGLTexture* texture;
  int layout;
  std::vector<VertexPC> pc;  // 16-byte layout
  std::vector<VertexTC> tc;  // 24-byte layout
  int count() const { return static_cast<int>(layout == kLayoutColour ? pc.size() : tc.size()); }
};

class DrawRecorder {
 public:
  DrawRecorder() {
    Graphics_Flush();
    Current() = this;
    Graphics_BatchRecorder = Record;
  }
  ~DrawRecorder() {
    Graphics_Flush();
    Graphics_BatchRecorder = nullptr;
    Current() = nullptr;
  }
  // Flushes what is queued and returns every batch drawn since the last call.
  std::vector<RecordedBatch> Take() {
    Graphics_Flush();
    std::vector<RecordedBatch> out;
    out.swap(batches_);
    return out;
  }

 private:
  static DrawRecorder*& Current() {
    static DrawRecorder* current = nullptr;
    return current;
  }
  static void Record(int type, const CGLTexture* texture, int layout, int count, const uint8_t* vertices) {
    RecordedBatch b{type, texture, layout, {}, {}};
    if (layout == kLayoutColour) {
      b.pc.resize(count);
      memcpy(b.pc.data(), vertices, sizeof(VertexPC) * count);
    } else if (layout == kLayoutTextured) {
      b.tc.resize(count);
      memcpy(b.tc.data(), vertices, sizeof(VertexTC) * count);
    }
    Current()->batches_.push_back(b);
  }
  std::vector<RecordedBatch> batches_;
};
