// The debug overlay drawn on top of each frame: timing bars of the frame's
// phases, a frames-per-second line with the frame's texture-change and batch
// counts, an information panel and a small menu, and the text primitives (a
// built-in bitmap font, filled rectangles) that the audio debug views use
// too. It also measures the frame time behind `fps_real` and counts frames.
//
// Coordinates are window pixels, origin top-left, y down. Colours are the
// batcher's vertex colours (0xAABBGGRR).
#pragma once

#include <cstdint>

class CGLTexture;

constexpr int kDebugOverlayMaxBars = 1024;
constexpr float kDebugOverlayBarScale = 66666.664f;  // microseconds across the width

// Overlay flag bits.
constexpr int kOverlayPanel = 1;
constexpr int kOverlayFps = 2;
constexpr int kOverlayMenu = 8;
constexpr int kOverlayAudio = 16;
constexpr int kOverlayStreamAudio = 32;

// What the overlay reads from layers above the graphics back end; each is
// registered at start-up and may stay null (that part is then skipped).
struct DebugOverlayLinks {
  int* flags;                                     // the overlay flag word
  int64_t (*now)();                               // microseconds (default: the runner's clock)
  bool (*pointer)(int* x, int* y);                // device 0's pointer in window pixels
  bool (*leftReleased)();                         // device 0's left button released this frame
  void (*shownSize)(int* width, int* height);     // the room (or view 0's port) size
  bool (*debuggerPaused)();
  void (*audioDraw)();
  void (*streamAudioDraw)();
  const char* (*gameInfo)(int* major, int* minor);  // the game's name, null without a record
  bool (*loaderMarker)();
};
DebugOverlayLinks& DebugOverlay_Links();

// Frame brackets (Start_Frame and End_Frame) and the timing bars.
void DebugOverlay_BeginFrame();
void DebugOverlay_EndFrame();
void DebugOverlay_BarBegin(uint32_t colour, const char* label);
void DebugOverlay_BarEnd();

// Made at graphics start: the font texture from embedded image 15.
void DebugOverlay_Init();
void DebugOverlay_Shutdown();

// Results of the last frame.
float DebugOverlay_FpsReal();
int32_t DebugOverlay_FrameCounter();
int DebugOverlay_BarCount();
// Texture changes and batches of the current frame.
int DebugOverlay_TextureChanges();
int DebugOverlay_Batches();

// Drawing (between BeginDraw and EndDraw).
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
int DebugOverlay_Print(uint32_t colour, const char* text, int maxCharacters, float x, float y, float scaleX,
                       float scaleY);
int DebugOverlay_PrintOutlined(uint32_t outline, uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_PrintCentred(uint32_t colour, float y, int width, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugOverlay_PrintAt(uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_TextWidth(const char* text, int n);
void DebugOverlay_FillRect(uint32_t colour, float x, float y, float w, float h);

// The glyph of a character code 32..136: u, v, width, height on the font
// page (null outside the font).
const uint8_t* DebugOverlay_Glyph(int code);
// The glyph table of every code from *first to *last, four bytes each.
const uint8_t* DebugOverlay_GlyphTable(int* first, int* last);
// The font page's texture; null before DebugOverlay_Init or without a device.
CGLTexture* DebugOverlay_FontTexture();
// Tap sequences and mouse handling (EndFrame runs it). A sequence entry is
// the cell's column in byte 0, its row in byte 1 and the tolerance in byte 2
// of a 10 x 10 grid over the device area.
void DebugOverlay_HandleMouse();
const uint32_t* DebugOverlay_TapSequence(bool menu, int* length);
// Puts every value back to its start (tests).
void DebugOverlay_Reset();
