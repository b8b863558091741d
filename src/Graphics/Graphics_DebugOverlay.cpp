// The debug overlay (see Graphics_DebugOverlay.h).
#include "Graphics/Graphics_DebugOverlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Support/Clock.h"

namespace {

// Times the phases of a frame as nested bars, turns the whole frame's time into a rate and, when
// the flag word asks for it, draws the results and a tap-operated panel over the picture.
// StartFrame opens bar 0 for the whole frame, BarBegin and BarEnd nest further bars inside it, and
// EndFrame closes the frame, handles the pointer and then draws. That drawing has to sit between
// BeginDraw and EndDraw, which switch to pixel coordinates and restore the states they found. The
// formatted text functions all end in DebugOverlay_Print. Timing, tap progress and saved states
// share g_o, while g_links holds the hooks to other layers.
struct Bar {
  int64_t start, end;
  uint32_t colour;
  const char* label;
};

struct Overlay {
  Bar bars[kDebugOverlayMaxBars];
  // Stack of the bars begun and not yet ended, as pointers into bars; the innermost is open[depth
  // - 1].
  Bar* open[kDebugOverlayMaxBars];
  int depth = 0;
  int count = 0;
  bool started = false;
  int64_t frameStart = 0;
  float fpsReal = 0.0f;
  float shownFps = 0.0f;
  int32_t frameCounter = 0;
  int batchesAtStart = 0;
  int texturesAtStart = 0;
  // Index of the next expected tap, shared by the panel and menu sequences.
  int tapStep = 0;
  CGLTexture* font = nullptr;
  // Drawing state saved by BeginDraw.
  uint32_t saved[4] = {};
  RenderStateSnapshot keptStates{};  // all states, as the overlay found them
  float view[16] = {}, projection[16] = {};
};

Overlay g_o;
DebugOverlayLinks g_links = {};

constexpr int kFirst = 32, kLast = 136;
#include "DebugFontData.inc"

int64_t Now() { return g_links.now != nullptr ? g_links.now() : Timing_Now(); }
// With no flag word linked the flags read as 0 and SetFlags drops its value, so EndFrame draws
// nothing.
int Flags() { return g_links.flags != nullptr ? *g_links.flags : 0; }
void SetFlags(int value) {
  if (g_links.flags != nullptr) *g_links.flags = value;
}

// Entries: column in byte 0, row in byte 1, tolerance in byte 2. The panel
// opens with the four corners and the centre, the menu with a zig-zag down
// the left edge and back.
const uint32_t kPanelTaps[7] = {0x000000, 0x000009, 0x000909, 0x000900, 0x010404, 0x010000, 0x010909};
// As (column, row) the taps are (0,0), (0,2), (1,0), (3,2), (4,0), (5,2), (6,0), (0,0), each with
// tolerance 0, so the exact cell must be hit.
const uint32_t kMenuTaps[8] = {0x000000, 0x000200, 0x000001, 0x000203, 0x000004, 0x000205, 0x000006, 0x000000};

// Advances the shared step by one for a matching tap and returns true on the last one. A wrong tap
// goes back to step 0 and is not itself tried as a first tap; a tap outside the grid leaves the
// step alone. Entry 0x010404 accepts columns 3 to 5 and rows 3 to 5.
bool MatchTap(const uint32_t* sequence, int length, int column, int row) {
  if (column < 0 || column > 9 || row < 0 || row > 9) return false;
  // The step may have been left by the other sequence, which has a different length, so it is
  // checked before it indexes this one.
  uint32_t entry = sequence[g_o.tapStep < length ? g_o.tapStep : 0];
  int c = static_cast<int>(entry & 0xFF), r = static_cast<int>((entry >> 8) & 0xFF),
      tolerance = static_cast<int>((entry >> 16) & 0xFF);
  if (std::abs(column - c) <= tolerance && std::abs(row - r) <= tolerance) {
    if (++g_o.tapStep >= length) {
      g_o.tapStep = 0;
      return true;
    }
    return false;
  }
  g_o.tapStep = 0;
  return false;
}

void Quad(VertexPC* v, float x0, float y0, float x1, float y1, float z, uint32_t colour) {
  // Two triangles that share the diagonal from (x1, y0) to (x0, y1).
  const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
  for (int i = 0; i < 6; ++i) v[i] = VertexPC{xs[i], ys[i], z, colour};
}

void DrawBars() {
  if (g_links.debuggerPaused != nullptr && g_links.debuggerPaused()) return;
  float w = static_cast<float>(g_DeviceWidth);
  if (g_o.count > 0) {
    auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, g_o.count * 6));
    if (v != nullptr) {
      for (int i = 0; i < g_o.count; ++i) {
        const Bar& b = g_o.bars[i];
        // The full width stands for kDebugOverlayBarScale microseconds: on a device 800 wide, a
        // bar ending 16667 microseconds into the frame ends at about x = 200, the first tick right
        // of the edge.
        float x0 = static_cast<float>(b.start - g_o.frameStart) / kDebugOverlayBarScale * w;
        float x1 = static_cast<float>(b.end - g_o.frameStart) / kDebugOverlayBarScale * w;
        Quad(v + i * 6, x0, 10.0f, x1, 20.0f, 0.5f, b.colour);
      }
    }
  }
  auto* l = static_cast<VertexPC*>(Graphics_AllocVerts(kPrLineList, nullptr, kLayoutColour, 10));
  if (l == nullptr) return;
  // Five ticks at quarters of the width, so neighbours are about 16.7 ms apart. The division drops
  // the remainder: at width 1023 the last tick is at 1020.
  int q = g_DeviceWidth / 4;
  for (int i = 0; i < 5; ++i) {
    float x = static_cast<float>(q * i);
    l[i * 2] = VertexPC{x, 8.0f, 0.4f, 0xFFFFFFFFu};
    l[i * 2 + 1] = VertexPC{x, 20.0f, 0.4f, 0xFFFFFFFFu};
  }
}

void DrawPanel() {
  int w = g_DeviceWidth;
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutColour, 4));
  if (v != nullptr) {
    v[0] = VertexPC{0.0f, 100.0f, 0.0f, 0xC0000000u};
    v[1] = VertexPC{0.0f, 0.0f, 0.0f, 0xC0000000u};
    v[2] = VertexPC{static_cast<float>(w), 100.0f, 0.0f, 0xC0000000u};
    v[3] = VertexPC{static_cast<float>(w), 0.0f, 0.0f, 0xC0000000u};
  }
  bool marker = g_links.loaderMarker != nullptr && g_links.loaderMarker();
  DebugOverlay_PrintCentred(0xFFFFFFFFu, 40.0f, w, "Zarq Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                            marker ? '*' : ' ');
  int major = 0, minor = 0;
  const char* name = g_links.gameInfo != nullptr ? g_links.gameInfo(&major, &minor) : nullptr;
  if (name != nullptr) DebugOverlay_PrintCentred(0xFFFFFFFFu, 54.0f, w, "Game : %s v%d.%d", name, major, minor);
  // HandleMouse tests fixed rectangles for this label and for the two menu lines below, so a text
  // moved here needs its rectangle moved there.
  DebugOverlay_PrintAt(0xFFFFFFFFu, static_cast<float>(w - 80), 80.0f, "CLOSE");
  int flags = Flags();
  if (flags & kOverlayMenu) {
    DebugOverlay_PrintAt(0xFFFFFFFFu, 10.0f, 10.0f, (flags & kOverlayFps) ? "FPS : ON" : "FPS : OFF");
    DebugOverlay_PrintAt(0xFFFFFFFFu, 10.0f, 30.0f, (flags & kOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
  }
}

void StartFrame() {
  g_o.depth = 0;
  // Set before BarBegin is called below, because BarBegin starts a frame itself when this is false
  // and the two would call each other without end.
  g_o.started = true;
  g_o.frameStart = Now();
  g_o.count = 0;
  g_o.batchesAtStart = g_Batch.batchesDrawn;
  g_o.texturesAtStart = g_Batch.textureChanges;
  DebugOverlay_BarBegin(0xFF000080u, "Total");
}

}  // namespace

DebugOverlayLinks& DebugOverlay_Links() { return g_links; }

// The table starts at code 32, so 'A' (65) is entry 33.
const uint8_t* DebugOverlay_Glyph(int code) {
  if (code < kFirst || code > kLast) return nullptr;
  return kDebugFontGlyphs[code - kFirst];
}

const uint8_t* DebugOverlay_GlyphTable(int* first, int* last) {
  *first = kFirst;
  *last = kLast;
  return kDebugFontGlyphs[0];
}

CGLTexture* DebugOverlay_FontTexture() { return g_o.font; }

void DebugOverlay_BeginFrame() { StartFrame(); }

void DebugOverlay_BarBegin(uint32_t colour, const char* label) {
  if (!g_o.started) StartFrame();
  // Every push onto open follows an increment of count, and both start the frame at zero, so this
  // one check bounds the stack as well.
  if (g_o.count >= kDebugOverlayMaxBars) return;
  Bar& b = g_o.bars[g_o.count++];
  // A bar that is never ended keeps a length of zero.
  b.start = b.end = Now();
  b.colour = colour;
  b.label = label;
  g_o.open[g_o.depth++] = &b;
}

void DebugOverlay_BarEnd() {
  if (g_o.depth > 0) g_o.open[--g_o.depth]->end = Now();
}

void DebugOverlay_EndFrame() {
  if (!g_o.started) StartFrame();
  // Closes just the innermost open bar. Bars begun during the frame must be ended before this
  // point, so that the one left is the total; otherwise the total keeps a span of zero and the
  // rate below becomes 1000000.
  if (g_o.depth > 0) g_o.open[g_o.depth - 1]->end = Now();
  g_o.depth = 0;
  // Taken before the new rate is worked out, so the printed figure is that of the previous frame.
  g_o.shownFps = g_o.fpsReal;
  const Bar& total = g_o.bars[0];
  int64_t span = total.end - total.start;
  // The span is in microseconds: 16000 gives 62.5. A zero or negative span gives the largest value
  // instead of a division by zero.
  g_o.fpsReal = span > 0 ? 1000000.0f / static_cast<float>(span) : 1000000.0f;
  ++g_o.frameCounter;
  // Runs before the flags are read, so a tap that opens or closes something shows in this same
  // frame.
  DebugOverlay_HandleMouse();
  const int flags = Flags();
  // The menu bit is left out because the menu is drawn as part of the panel and shows nothing
  // alone.
  if (flags & (kOverlayPanel | kOverlayFps | kOverlayAudio | kOverlayStreamAudio)) {
    DebugOverlay_BeginDraw();
    if (flags & kOverlayFps) {
      DrawBars();
      DebugOverlay_PrintOutlined(0xFF000000u, 0xFFFFFFFFu, 0.0f, 0.0f, "%dfps\t\t(%d)(%d)",
                                 static_cast<int>(g_o.shownFps), DebugOverlay_TextureChanges(),
                                 DebugOverlay_Batches());
    }
    if (flags & kOverlayPanel) DrawPanel();
    if ((flags & kOverlayAudio) && g_links.audioDraw != nullptr) g_links.audioDraw();
    if ((flags & kOverlayStreamAudio) && g_links.streamAudioDraw != nullptr) g_links.streamAudioDraw();
    DebugOverlay_EndDraw();
  } else {
    // Of the overlay's drawing state only the world matrix outlives it, set
    // to identity: a game draws the same with and without the overlay.
    float identity[16];
    Graphics_MatrixIdentity(identity);
    Graphics_SetMatrix(kMatrixWorld, identity);
  }
  // Lets the next BarBegin start a frame even when BeginFrame is not called first.
  g_o.started = false;
}

void DebugOverlay_Init() {
  // The program's images are there from start-up; a caller that starts
  // graphics on its own gets them here.
  if (EmbeddedImage_GetData(kEmbeddedDebugFont) == nullptr) EmbeddedImages_Init(nullptr);
  if (g_o.font == nullptr) g_o.font = EmbeddedImage_CreateTexture(kEmbeddedDebugFont);
}

void DebugOverlay_Shutdown() {
  // The texture goes with the graphics device's texture list.
  g_o.font = nullptr;
}

float DebugOverlay_FpsReal() { return g_o.fpsReal; }
int32_t DebugOverlay_FrameCounter() { return g_o.frameCounter; }
int DebugOverlay_BarCount() { return g_o.count; }
// The batcher's counters run on across frames; the difference from the values StartFrame noted is
// this frame's share.
int DebugOverlay_TextureChanges() { return g_Batch.textureChanges - g_o.texturesAtStart; }
int DebugOverlay_Batches() { return g_Batch.batchesDrawn - g_o.batchesAtStart; }

void DebugOverlay_BeginDraw() {
  // The snapshot must come before the first state change below. There is one set of saved values,
  // so BeginDraw must not be called again before EndDraw.
  RenderStateManager::KeepStates(&g_o.keptStates);
  g_o.saved[0] = RenderStateManager::GetRenderState(RS_ZTestEnable);
  g_o.saved[1] = RenderStateManager::GetRenderState(RS_CullMode);
  g_o.saved[2] = RenderStateManager::GetRenderState(RS_FogEnable);
  g_o.saved[3] = RenderStateManager::GetRenderState(RS_Lighting);
  Graphics_GetMatrix(kMatrixProjection, g_o.projection);
  Graphics_GetMatrix(kMatrixView, g_o.view);
  // Pixel coordinates of the window: origin top-left, y down.
  int w = g_WindowWidth > 0 ? g_WindowWidth : 1, h = g_WindowHeight > 0 ? g_WindowHeight : 1;
  float identity[16];
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  D3D_SetProjectionOrtho(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
  RenderStateManager::SetRenderState(RS_ZTestEnable, 0);
  RenderStateManager::SetRenderState(RS_CullMode, 0);
  RenderStateManager::SetRenderState(RS_Lighting, 0);
  RenderStateManager::SetRenderState(RS_FogEnable, 0);
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  Graphics_SetTexture(0, g_o.font);
}

void DebugOverlay_EndDraw() {
  // Draws the queued vertices while the overlay's matrices and states are still in force;
  // everything after this line puts the caller's values back.
  Graphics_Flush();
  Graphics_SetTexture(0, nullptr);
  RenderStateManager::SetRenderState(RS_ZTestEnable, g_o.saved[0]);
  RenderStateManager::SetRenderState(RS_CullMode, g_o.saved[1]);
  RenderStateManager::SetRenderState(RS_FogEnable, g_o.saved[2]);
  RenderStateManager::SetRenderState(RS_Lighting, g_o.saved[3]);
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  Graphics_SetMatrix(kMatrixView, g_o.view);
  Graphics_SetMatrix(kMatrixProjection, g_o.projection);
  RenderStateManager::PutBackStates(g_o.keptStates);
}

int DebugOverlay_Print(uint32_t colour, const char* text, int maxCharacters, float x, float y, float scaleX,
                       float scaleY) {
  if (text == nullptr || maxCharacters < 1) return 0;
  int length = static_cast<int>(strlen(text));
  // Room is reserved for every character, since it is not yet known how many will need a quad.
  int n = length < maxCharacters ? length : maxCharacters;
  // Without the font texture the pen still moves; nothing is drawn.
  auto* v = g_o.font != nullptr
                ? static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, g_o.font, kLayoutTextured, n * 6))
                : nullptr;
  // Starting on whole pixels keeps the glyphs aligned with the pixel grid at scale 1.
  float penX = std::trunc(x);
  float top = std::trunc(y);
  int used = 0;
  for (int i = 0; i < n; ++i) {
    // Going through unsigned char keeps bytes from 128 up positive, so codes 128 to 136 find their
    // glyphs.
    int c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      // Tab stops are multiples of 64 from the window's left edge, not from x. A pen at 70 moves
      // to 128, and a second tab leaves it at 128.
      penX = std::ceil(penX / 64.0f) * 64.0f;
      continue;
    }
    const uint8_t* g = DebugOverlay_Glyph(c);
    if (g == nullptr) continue;
    float w = static_cast<float>(g[2]) * scaleX, h = static_cast<float>(g[3]) * scaleY;
    // A space moves the pen but takes no quad.
    if (c > 32 && v != nullptr) {
      float u0 = g[0] / 256.0f, v0 = g[1] / 128.0f, u1 = (g[0] + g[2]) / 256.0f, v1 = (g[1] + g[3]) / 128.0f;
      VertexTC* q = v + used * 6;
      q[0] = VertexTC{u0, v0, colour, penX, top, 0.7f};
      q[1] = VertexTC{u1, v0, colour, penX + w, top, 0.7f};
      q[2] = VertexTC{u0, v1, colour, penX, top + h, 0.7f};
      q[3] = VertexTC{u1, v0, colour, penX + w, top, 0.7f};
      q[4] = VertexTC{u1, v1, colour, penX + w, top + h, 0.7f};
      q[5] = VertexTC{u0, v1, colour, penX, top + h, 0.7f};
      ++used;
    }
    penX += w;
  }
  // Quads are packed at the front, so the unused room is at the end. "A B" reserves 18 vertices,
  // fills 12 and returns 6.
  if (v != nullptr && used < n) Graphics_ReturnVerts((n - used) * 6);
  return static_cast<int>(penX - std::trunc(x));
}

// Unscaled width in pixels. Tabs and codes outside the font add nothing, unlike the tab stops in
// DebugOverlay_Print.
int DebugOverlay_TextWidth(const char* text, int n) {
  if (text == nullptr || n < 1) return 0;
  int width = 0;
  for (int i = 0; i < n && text[i] != '\0'; ++i) {
    const uint8_t* g = DebugOverlay_Glyph(static_cast<unsigned char>(text[i]));
    if (g != nullptr) width += g[2];
  }
  return width;
}

int DebugOverlay_PrintOutlined(uint32_t outline, uint32_t colour, float x, float y, const char* format, ...) {
  if (format == nullptr) return 0;
  char text[2049];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 2048 characters plus the terminator, which matches the limit passed to
  // DebugOverlay_Print.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const float dx[4] = {-1, 1, -1, 1}, dy[4] = {-1, -1, 1, 1};
  // Four copies shifted diagonally by one pixel form the outline. The text itself goes last to lie
  // on top, and the 2 added to its width covers the outline's pixel on either side.
  for (int i = 0; i < 4; ++i) DebugOverlay_Print(outline, text, 2048, x + dx[i], y + dy[i], 1.0f, 1.0f);
  return DebugOverlay_Print(colour, text, 2048, x, y, 1.0f, 1.0f) + 2;
}

void DebugOverlay_PrintCentred(uint32_t colour, float y, int width, const char* format, ...) {
  if (format == nullptr) return;
  char text[2049];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  int tw = DebugOverlay_TextWidth(text, 2048);
  // The added 1 rounds the half pixel up: width 100 with text 51 wide starts at 25. Text wider
  // than the area starts left of zero.
  DebugOverlay_Print(colour, text, 2048, static_cast<float>((width + 1 - tw) / 2), y, 1.0f, 1.0f);
}

void DebugOverlay_PrintAt(uint32_t colour, float x, float y, const char* format, ...) {
  if (format == nullptr) return;
  char text[2049];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DebugOverlay_Print(colour, text, 2048, x, y, 1.0f, 1.0f);
}

void DebugOverlay_FillRect(uint32_t colour, float x, float y, float w, float h) {
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutColour, 4));
  if (v == nullptr) return;
  v[0] = VertexPC{x, y + h, 0.0f, colour};
  v[1] = VertexPC{x, y, 0.0f, colour};
  v[2] = VertexPC{x + w, y + h, 0.0f, colour};
  v[3] = VertexPC{x + w, y, 0.0f, colour};
}

void DebugOverlay_HandleMouse() {
  // Acting on the release rather than the held button makes one click count as one tap.
  if (g_links.pointer == nullptr || g_links.leftReleased == nullptr || !g_links.leftReleased()) return;
  int px = 0, py = 0;
  if (!g_links.pointer(&px, &py)) return;
  int shownW = g_WindowWidth, shownH = g_WindowHeight;
  if (g_links.shownSize != nullptr) g_links.shownSize(&shownW, &shownH);
  int ww = g_WindowWidth > 0 ? g_WindowWidth : 1, wh = g_WindowHeight > 0 ? g_WindowHeight : 1;
  int mx = px * (shownW / ww), my = py * (shownH / wh);
  int W = g_DeviceWidth > 0 ? g_DeviceWidth : 1, H = g_DeviceHeight > 0 ? g_DeviceHeight : 1;
  int flags = Flags();
  int column = static_cast<int>(static_cast<float>(mx) / static_cast<float>(W) * 10.0f);
  int row = static_cast<int>(static_cast<float>(my) / static_cast<float>(H) * 10.0f);
  if (flags & kOverlayPanel) {
    // Closing also clears the menu bit, but the FPS and audio bits stay, so those displays go on
    // without the panel.
    if (W - 80 < mx && mx < W - 16 && 81 <= my && my <= 95) flags &= ~(kOverlayPanel | kOverlayMenu);
    // While the menu is open, taps go to its two lines and no sequence advances.
    if (flags & kOverlayMenu) {
      if (11 <= mx && mx <= 73) {
        if (11 <= my && my <= 25) flags ^= kOverlayFps;
        if (31 <= my && my <= 45) flags ^= kOverlayAudio;
      }
    } else if (MatchTap(kMenuTaps, 8, column, row)) {
      flags |= kOverlayMenu;
    }
  } else if (MatchTap(kPanelTaps, 7, column, row)) {
    flags |= kOverlayPanel;
  }
  SetFlags(flags);
}

const uint32_t* DebugOverlay_TapSequence(bool menu, int* length) {
  *length = menu ? 8 : 7;
  return menu ? kMenuTaps : kPanelTaps;
}

void DebugOverlay_Reset() {
  // The font survives the reset because it is made by DebugOverlay_Init, and text would draw
  // nothing without it. The links in g_links are not touched either.
  CGLTexture* font = g_o.font;
  g_o = Overlay{};
  g_o.font = font;
}
