// The audio debug views of the debug overlay: the mixer's sources, one line
// each with its queue drawn as boxes (overlay flag bit 0x10), and the
// streamed-audio view of one synchronised group (bit 0x20).
#include "Sound/Audio_Main.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Graphics/Graphics_DebugOverlay.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"

namespace {

// Draws the state of the mixer's sources and of one synchronised group on the debug overlay.
// Audio_DebugDraw prints straight from the current context's source list, while
// COggAudio::DebugView only gathers lines and boxes, which DrawDebug then paints. Both walk the
// sources and their queues under the context lock, so the lists cannot change midway. Colours are
// packed with alpha in the top byte, then blue, green and red.
constexpr uint32_t kOutline = 0x0FF00000u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr float kLine = 15.0f;

// Playing is white, paused is yellow, and any other state, such as stopped, is red.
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

const ALbuffer* Audio_DebugShownBuffer(const ALsource* source) {
  // Source ids count from 1 over the engine's pool: a source whose voice has
  // ended, or one the engine does not own (a sync group's), still holds its
  // last buffer, which no longer says what is playing.
  const int64_t index = static_cast<int64_t>(source->id) - 1;
  // Source id 1 belongs to voice 0. Id 0 gives -1 and is turned away here, as is an id beyond the
  // pool.
  if (index < 0 || index >= static_cast<int64_t>(g_Audio.voices.size())) return nullptr;
  const CAudioVoice* voice = g_Audio.voices[static_cast<size_t>(index)].get();
  return voice != nullptr && voice->active ? source->currentBuffer : nullptr;
}

void Audio_DebugDraw() {
  int w3 = DebugOverlay_TextWidth("MMM", 3), w5 = DebugOverlay_TextWidth("MMMMM", 5),
      w8 = DebugOverlay_TextWidth("MMMMMMMM", 8);
  ALCcontext_struct* context = ZQOpenAL_CurrentContext();
  if (context == nullptr) return;
  // Held until the function returns, since the loop reads buffers and queue links that belong to
  // the mixer.
  MutexLock hold(context->lock);
  DebugOverlay_PrintOutlined(kOutline, 0xFFFFFFFFu, 10.0f, 100.0f, "Audio Debug!");
  DebugOverlay_PrintOutlined(kOutline, 0xFFFFFFFFu, 10.0f, 100.0f + kLine, "Active Sources");
  float y = 100.0f + 2 * kLine;
  // Five narrow columns are followed by one two M-blocks of eight wide for the label. With w3 30,
  // w5 50 and w8 80 they start at 10, 40, 70, 100, 130, 180 and 340.
  const float columns[7] = {10.0f,
                            10.0f + w3,
                            10.0f + 2.0f * w3,
                            10.0f + 3.0f * w3,
                            10.0f + 4.0f * w3,
                            10.0f + 4.0f * w3 + w5,
                            10.0f + 4.0f * w3 + w5 + 2.0f * w8};
  for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
    // A source in its initial state takes no row, and y does not advance for it.
    if (s->state == AL_INITIAL) continue;
    uint32_t colour = StateColour(s->state);
    // The raw buffer is kept beside the shown one: it marks the play position in the queue even
    // where the text columns say "none".
    const ALbuffer* current = s->currentBuffer;
    const ALbuffer* shown = Audio_DebugShownBuffer(s);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[0], y, "%d", s->id);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[1], y, "%d", shown != nullptr ? shown->id : -1);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[2], y, "%d", s->processedCount);
    DebugOverlay_PrintOutlined(kOutline, colour, columns[3], y, "%d", s->queuedCount);
    // Printed as a whole number with 65536 for full gain, so a gain of 0.5 reads 32768.
    DebugOverlay_PrintOutlined(kOutline, colour, columns[4], y, "%d", static_cast<int>(s->lastMixedGain * 65536.0f));
    DebugOverlay_PrintOutlined(kOutline, colour, columns[5], y, "%-10s",
                               shown != nullptr ? shown->label.c_str() : "none");
    int end = DebugOverlay_PrintOutlined(kOutline, colour, columns[6], y, "%08x", s->offset);
    // The queue starts 10 pixels after the printed offset, whose width the print call returned.
    float x = columns[6] + static_cast<float>(end) + 10.0f;
    for (ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext, x += 105.0f) {
      DebugOverlay_FillRect(colour, x, y, 100.0f, kLine);
      DebugOverlay_PrintOutlined(0, kBlue, x + 40.0f, y, "%d", b->id);
      // Both size tests protect the divisions: a zero frame size, or a buffer shorter than one
      // frame, would lead to a division by zero.
      if (b == current && b->frameSize > 0 && b->size >= b->frameSize) {
        float frames = static_cast<float>(b->size / b->frameSize);
        // The box stands for the whole buffer. With 4000 bytes in 4-byte frames there are 1000
        // frames, so offset 250 puts the mark 25 pixels in.
        DebugOverlay_FillRect(kBlue, x + static_cast<float>(s->offset) * 100.0f / frames, y, 1.0f, kLine);
      }
    }
    y += kLine;
  }
}

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kYellow = 0xFF00FFFFu;
constexpr uint32_t kMagenta = 0xFFFF00FFu;

// Declared apart from its body to carry the format attribute, which lets the compiler check the
// arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off, and the result is still terminated.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

void COggAudio::DebugView(std::vector<DebugLine>* lines, std::vector<DebugBox>* boxes) {
  // A debug group of -1 turns the view off. A number with no group behind it still shows the group
  // count.
  if (debugGroup_ == -1) return;
  OggSyncThread* group = SyncGroup(debugGroup_);
  if (group == nullptr) {
    lines->push_back({10.0f, 100.0f, kWhite, Format("Audio Sync Count %d", syncGroupCount())});
    return;
  }
  lines->push_back({10.0f, 100.0f, kWhite,
                    Format("Audio Sync Count %d Debug %d, %d channels, %d fails", syncGroupCount(), debugGroup_,
                           group->addedCount(), group->restarts())});
  float y = 100.0f + kLine;
  // These defaults stand when there is no context or the group's source is not in it: the view
  // then says 0 buffers and the rows are yellow.
  int32_t state = AL_INITIAL;
  int32_t queued = 0;
  if (ALCcontext_struct* context = ZQOpenAL_CurrentContext()) {
    MutexLock hold(context->lock);
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
      if (s->id != static_cast<int32_t>(group->source())) continue;
      state = s->state;
      // queued both places the boxes, 105 pixels apart, and remains afterwards as the count and
      // position for the text that follows them.
      for (ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext, ++queued) {
        float x = 10.0f + 105.0f * static_cast<float>(queued);
        boxes->push_back({x, y, 100.0f, kLine, kWhite});
        if (queued == 0) {
          // The play position in the first buffer (16-bit samples).
          float channels = static_cast<float>(b->frameSize / 2);
          // The scale makes 8192 samples fill the 100-pixel box. In stereo, offset 2048 is 4096
          // samples and lands 50 pixels in.
          boxes->push_back({x + channels * static_cast<float>(s->offset) * 200.0f / 16384.0f, y, 1.0f, kLine, kRed});
        }
      }
      break;
    }
  }
  lines->push_back({10.0f + 105.0f * static_cast<float>(queued), y, kWhite, Format("%d buffers queued", queued)});
  // The added count is capped at the capacity so that no slot past the group's end is asked for.
  int32_t members = std::min(group->addedCount(), group->capacity());
  for (int32_t slot = 0; slot < members; ++slot) {
    y += kLine;
    const SOggChannel* member = group->member(slot);
    CAudioSound* sound = group->memberSound(slot);
    // The group's own record of the sound comes first, and the channel's is the fallback.
    if (sound == nullptr && member != nullptr) sound = member->sound;
    int64_t pcm = 0;
    // The total is asked for only while the decoder is open, because the call reads the decoder's
    // state. The cast is needed as the library takes a non-const pointer, and -1 means the whole
    // stream.
    if (state != AL_INITIAL && member != nullptr && member->decoderOpen)
      pcm = ov_pcm_total(const_cast<OggVorbis_File*>(&member->decoder), -1);
    int32_t rate = 44100;
    if (sound != nullptr) {
      // A rate of 0 means the sound's header has not been read yet.
      if (sound->sampleRate == 0) ReadInfo(sound);
      rate = sound->sampleRate;
    }
    int64_t total = member != nullptr ? member->totalFrames : 0;
    // The mixing position is wrapped into the track: at 2500 with a total of 1000 it shows 500. A
    // total of 0 cannot be a divisor, so the plain position is shown.
    int64_t position = total > 0 && total != INT64_MAX ? group->mixingPosition() % total : group->mixingPosition();
    uint32_t colour = kYellow;
    // The state is the group's and is shared by all rows. Only while playing do rows differ: green
    // above a gain of 0.01, red at or below it or with no sound.
    if (state == AL_PLAYING) colour = sound != nullptr && sound->gain > 0.01f ? kGreen : kRed;
    else if (state == AL_PAUSED) colour = kBlue;
    else if (state == AL_STOPPED) colour = kMagenta;
    lines->push_back({10.0f, y, colour,
                      Format("Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", slot,
                             sound != nullptr && sound->fileName != nullptr ? sound->fileName : "NULL",
                             static_cast<long long>(pcm), sound != nullptr ? sound->channels : 0, rate,
                             static_cast<long long>(total), static_cast<long long>(position))});
  }
}

void COggAudio::DrawDebug() {
  std::vector<DebugLine> lines;
  std::vector<DebugBox> boxes;
  DebugView(&lines, &boxes);
  // Boxes are filled before the text is printed, so a line is not hidden beneath one.
  for (const DebugBox& b : boxes) DebugOverlay_FillRect(b.colour, b.x, b.y, b.w, b.h);
  for (const DebugLine& l : lines) DebugOverlay_PrintOutlined(kBlack, l.colour, l.x, l.y, "%s", l.text.c_str());
}

void Audio_DebugDrawOgg() { g_OggAudio.DrawDebug(); }
