// Text layout and drawing (see Graphics_Text.h). Lines are split from a
// code-point copy of the text; the wrap measures glyph advances in unscaled
// font units, while widths used for alignment are the font's scaled widths.
#include "Graphics/Graphics_Text.h"

#include <cmath>
#include <cstring>

#include "Base/TextRoutines.h"
#include "Base/UTF8.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/MemoryManager.h"

namespace {

// Splits a string into code-point lines, then measures or draws them with the selected font. The
// measuring and drawing calls first pick the font with Text_SelectFont and then run
// Text_SplitLines, so both see the same line breaks. The draws also read the alignments kept in
// g_text, so font and alignment must be set beforehand. Lines are pointers into one buffer owned
// by a TStringList and last only as long as that list. The default font is made on first need and
// lives until Text_Shutdown.
struct TextState {
  int font = -1;
  int hAlign = 0, vAlign = 0;
  TextFont* defaultFont = nullptr;
  int debugFontPage = -1;  // the page wrapping the overlay's font texture
};
TextState g_text;
TextFontLink g_link;

// Used by the unwrapped split only; the wrapped split ends lines at 10 alone and measures a 13
// like a glyph.
bool IsBreak(uint32_t c) { return c == 10 || c == 13; }

// While makeDefault yields null the next call tries again. The font belongs to g_text, and
// Text_Shutdown deletes it.
TextFont* DefaultFont() {
  if (g_text.defaultFont == nullptr && g_link.makeDefault != nullptr) g_text.defaultFont = g_link.makeDefault();
  return g_text.defaultFont;
}

TextFont* FontAt(int index) { return g_link.get != nullptr ? g_link.get(index) : nullptr; }

// Cuts the buffer in place at each break. A break at the very end adds no empty last line, while
// two equal breaks in a row do give an empty line between them.
void SplitUnwrapped(uint32_t* buf, int n, TStringList* list) {
  int s = 0;
  uint32_t previous = 0;
  while (s < n) {
    // Swallows the second half of a CR LF or LF CR pair. Clearing previous limits this to one
    // partner: CR LF LF still counts as two breaks.
    if (IsBreak(buf[s]) && previous != 0 && buf[s] != previous) {
      ++s;
      previous = 0;
      continue;
    }
    int e = s;
    while (e < n && !IsBreak(buf[e])) ++e;
    // The list keeps only the pointer, so the zero written to buf[e] afterwards still ends this
    // line. The last line ends on the spare zero at buf[n].
    list->Append(buf + s);
    if (e >= n) break;
    previous = buf[e];
    buf[e] = 0;
    s = e + 1;
  }
}

// Greedy wrap with w in unscaled font units. With advances of 10 and w = 45, "ab cdef" overshoots
// at 50, steps back to 'd', retreats to the space and gives "ab", then "cdef". With no font each
// advance is 0, so only line breaks split.
void SplitWrapped(uint32_t* buf, int n, int w, TextFont* font, TStringList* list) {
  int s = 0;
  while (s < n) {
    // A line starts after its leading spaces: they are neither measured nor drawn.
    while (s < n && buf[s] == 32) ++s;
    if (s >= n) break;
    int p = s;
    if (w > 0) {
      int64_t sum = 0;
      while (p < n && buf[p] != 10 && sum < w) {
        sum += font != nullptr ? font->GlyphAdvance(buf[p]) : 0;
        ++p;
      }
      if (sum > w) --p;
    }
    if (p < n && buf[p] == 10) {
      buf[p] = 0;
      list->Append(buf + s);
      s = p + 1;
      continue;
    }
    if (p == s) return;  // nothing fits (or the width is 0): the rest is dropped
    // Stopping inside a word means going back to the last space. If there is none after s, p = s
    // marks a word wider than the line.
    if (p < n && buf[p] != 32) {
      int q = p - 1;
      while (q >= s && buf[q] != 32) --q;
      p = q >= s ? q : s;
    }
    int end;
    if (p > s) {
      end = p;
      while (end > s && buf[end - 1] == 32) --end;
    } else {
      // A word wider than the width stands alone on its line.
      end = s;
      while (end < n && buf[end] != 32 && buf[end] != 10) ++end;
      p = end;
    }
    if (end > s) {
      // end can equal n; the extra element from TakeBuffer makes this write fit.
      buf[end] = 0;
      list->Append(buf + s);
    }
    s = p + 1;
  }
}

}  // namespace

// Both callbacks start null because g_link has static storage, and they are set by writing through
// this reference.
TextFontLink& Text_FontLink() { return g_link; }

// --- the line list ----------------------------------------------------------------------

void TStringList::Clear() {
  // Lines are not freed one by one, since they point into buffer_.
  if (buffer_ != nullptr) MemFree(buffer_);
  if (lines_ != nullptr) MemFree(lines_);
  buffer_ = nullptr;
  lines_ = nullptr;
  count_ = capacity_ = 0;
}

// Drops the previous lines first. The extra zeroed element ends the last line.
uint32_t* TStringList::TakeBuffer(int codePoints) {
  Clear();
  buffer_ = static_cast<uint32_t*>(MemAllocClear(sizeof(uint32_t) * (static_cast<size_t>(codePoints) + 1)));
  return buffer_;
}

// The line must point into the current buffer, as only the pointer is kept. Capacity goes 8, 16,
// 32 and so on.
void TStringList::Append(uint32_t* line) {
  if (count_ == capacity_) {
    capacity_ = capacity_ == 0 ? 8 : capacity_ * 2;
    lines_ = static_cast<uint32_t**>(MemRealloc(lines_, sizeof(uint32_t*) * capacity_));
  }
  lines_[count_++] = line;
}

// --- state ------------------------------------------------------------------------------

bool Text_SetFont(int index) {
  // An index without a font selects -1, so later calls fall back to the default font, which is
  // made here already.
  if (FontAt(index) == nullptr) {
    DefaultFont();
    g_text.font = -1;
    return false;
  }
  g_text.font = index;
  return true;
}
int Text_GetFont() { return g_text.font; }
// Any value other than 1 (centred) and 2 (ending at the position) becomes 0, so the draws have
// just three cases to handle.
void Text_SetHAlign(int value) { g_text.hAlign = value == 1 || value == 2 ? value : 0; }
void Text_SetVAlign(int value) { g_text.vAlign = value == 1 || value == 2 ? value : 0; }
int Text_GetHAlign() { return g_text.hAlign; }
int Text_GetVAlign() { return g_text.vAlign; }

// The index is looked up on each call and no font pointer is kept, so an index that stops naming a
// font falls back to the default. Callers must still expect null.
TextFont* Text_SelectFont() {
  TextFont* font = FontAt(g_text.font);
  return font != nullptr ? font : DefaultFont();
}

// A null text leaves the list as it was, whereas an empty one clears it. A negative wrapWidth
// splits at line breaks only; 0 or more wraps.
void Text_SplitLines(const char* text, int wrapWidth, TStringList* list) {
  if (text == nullptr) return;
  list->Clear();
  const size_t bytes = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(bytes));
  memcpy(copy, text, bytes);
  const int n = Text_HashToNewline(copy);
  if (n < 1) {
    MemFree(copy);
    return;
  }
  uint32_t* buf = list->TakeBuffer(n);
  const char* cursor = copy;
  // Bounded both by the buffer size and by the terminator, so neither the buffer nor the copy is
  // overrun.
  for (int i = 0; i < n && *cursor != 0; ++i) buf[i] = UTF8_ReadChar(&cursor);
  MemFree(copy);
  if (wrapWidth < 0)
    SplitUnwrapped(buf, n, list);
  else
    SplitWrapped(buf, n, wrapWidth, Text_SelectFont(), list);
}

// wrapWidth is in unscaled units but the result is scaled: at an x scale of 2, a line filling a
// wrap of 100 measures about 200.
int Text_GetWidth(const char* text, int wrapWidth) {
  TextFont* font = Text_SelectFont();
  TStringList lines;
  Text_SplitLines(text, wrapWidth, &lines);
  int widest = 0;
  if (font == nullptr) return 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const int w = font->TextWidth(lines.Line(i));
    if (w > widest) widest = w;
  }
  return widest;
}

double Text_GetHeight(const char* text, int separation, int wrapWidth) {
  TextFont* font = Text_SelectFont();
  TStringList lines;
  Text_SplitLines(text, wrapWidth, &lines);
  if (lines.Count() == 0 || font == nullptr) return 0;
  // Only the gaps use the separation: 3 lines with separation 20 and line height 16 give 2 * 20 +
  // 16 = 56.
  const int lineHeight = font->LineHeight();
  if (separation < 0) separation = lineHeight;
  // A separation near the int range times several lines passes it.
  return static_cast<double>(separation) * (lines.Count() - 1) + lineHeight;
}

namespace {

enum class Style { kPlain, kColour };

// The plain style takes colour and alpha from the draw state and ignores c and alpha, so c may be
// null there.
void DrawLines(const char* text, int separation, int wrapWidth, float x, float y, Style style, const uint32_t* c,
               float alpha) {
  TextFont* font = Text_SelectFont();
  if (font == nullptr || text == nullptr) return;
  TStringList lines;
  Text_SplitLines(text, wrapWidth, &lines);
  if (separation < 0) separation = font->LineHeight();
  const int count = lines.Count();
  // Counts a full separation for the last line too, unlike Text_GetHeight. Three lines of 15 make
  // 45, and centring moves them up by 22, the half cut to whole pixels.
  const double block = static_cast<double>(separation) * count;
  if (g_text.vAlign == 2) y -= static_cast<float>(block);
  if (g_text.vAlign == 1) y -= static_cast<float>(std::trunc(block / 2));
  for (int i = 0; i < count; ++i) {
    const uint32_t* line = lines.Line(i);
    // An empty line draws nothing, but y still advances below.
    if (line[0] != 0) {
      int offset = 0;
      if (g_text.hAlign != 0) {
        const int width = font->TextWidth(line);
        offset = g_text.hAlign == 1 ? -(width / 2) : -width;
      }
      if (style == Style::kPlain)
        font->DrawLine(line, Draw_GetColour(), x + static_cast<float>(offset), y, Draw_GetAlpha());
      else
        font->DrawLineColour(line, c[0], c[1], c[2], c[3], x + static_cast<float>(offset), y, alpha);
    }
    y += static_cast<float>(separation);
  }
}

void DrawLinesTransformed(const char* text, int separation, int wrapWidth, float x, float y, float xs, float ys,
                          float angle, Style style, const uint32_t* c, float alpha) {
  TextFont* font = Text_SelectFont();
  if (font == nullptr || text == nullptr) return;
  TStringList lines;
  Text_SplitLines(text, wrapWidth, &lines);
  if (separation < 0) separation = font->LineHeight();
  const double radians = angle * M_PI / 180.0;
  const float s = static_cast<float>(std::sin(radians)), co = static_cast<float>(std::cos(radians));
  // The step from line to line, turned with the text: at 0 degrees it is straight down, at 90
  // degrees straight to the right.
  const float stepX = separation * s * ys, stepY = separation * co * ys;
  const int count = lines.Count();
  // Alignment moves back along the line step, so the block shifts at right angles to the text.
  // Halves are not truncated here.
  if (g_text.vAlign == 2) {
    x -= count * stepX;
    y -= count * stepY;
  } else if (g_text.vAlign == 1) {
    x -= count * stepX / 2.0f;
    y -= count * stepY / 2.0f;
  }
  // Only the glyph drawing needs the font's own scale. TextWidth and LineHeight include it
  // already, so using these factors for offsets would apply it twice.
  const float fontXs = xs * font->FontScaleX(), fontYs = ys * font->FontScaleY();
  for (int i = 0; i < count; ++i) {
    const uint32_t* line = lines.Line(i);
    if (line[0] != 0) {
      float offset = 0.0f;
      if (g_text.hAlign != 0) {
        const float width = static_cast<float>(font->TextWidth(line));
        offset = g_text.hAlign == 1 ? width * xs * -0.5f : -(width * xs);
      }
      // Moves along the turned baseline: at 90 degrees an offset of -50 puts the start 50 lower on
      // screen.
      const float px = x + co * offset, py = y - s * offset;
      if (style == Style::kPlain)
        font->DrawLineTransformed(line, Draw_GetColour(), px, py, fontXs, fontYs, angle, Draw_GetAlpha());
      else
        font->DrawLineTransformedColour(line, c[0], c[1], c[2], c[3], px, py, fontXs, fontYs, angle, alpha);
    }
    x += stepX;
    y += stepY;
  }
}

}  // namespace

void Text_Draw(const char* text, int separation, int wrapWidth, float x, float y) {
  DebugOverlay_BarBegin(0xFFFF00, "Text");
  DrawLines(text, separation, wrapWidth, x, y, Style::kPlain, nullptr, 1.0f);
  DebugOverlay_BarEnd();
}

void Text_DrawTransformed(const char* text, int separation, int wrapWidth, float x, float y, float xs, float ys,
                          float angle) {
  DebugOverlay_BarBegin(0xFFFF00, "Text");
  DrawLinesTransformed(text, separation, wrapWidth, x, y, xs, ys, angle, Style::kPlain, nullptr, 1.0f);
  DebugOverlay_BarEnd();
}

void Text_DrawColour(const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float x, float y, float alpha) {
  const uint32_t c[4] = {c1, c2, c3, c4};
  DrawLines(text, separation, wrapWidth, x, y, Style::kColour, c, alpha);
}

void Text_DrawTransformedColour(const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                                uint32_t c3, uint32_t c4, float x, float y, float xs, float ys, float angle,
                                float alpha) {
  const uint32_t c[4] = {c1, c2, c3, c4};
  DrawLinesTransformed(text, separation, wrapWidth, x, y, xs, ys, angle, Style::kColour, c, alpha);
}

// Also resets the draw colour and alpha, which the plain text draws read.
void Text_Reset() {
  g_text.font = -1;
  g_text.hAlign = g_text.vAlign = 0;
  Draw_SetColour(0xFF000000u);
  Draw_SetAlpha(1.0f);
}

// The stored index is trusted only while its page still holds the overlay's texture; otherwise a
// new page is made.
int Text_DebugFontPage() {
  CGLTexture* texture = DebugOverlay_FontTexture();
  if (texture == nullptr) return -1;
  // A device made again starts an empty texture table.
  if (g_text.debugFontPage < 0 || Texture_GetGLTexture(g_text.debugFontPage) != texture)
    g_text.debugFontPage = Texture_CreateFromGLTexture(texture, 256, 128);
  return g_text.debugFontPage;
}

void Text_Shutdown() {
  // The page goes with the texture table; the texture stays the overlay's.
  g_text.debugFontPage = -1;
  delete g_text.defaultFont;
  g_text.defaultFont = nullptr;
  Text_Reset();
}

uint32_t Colour_Mix(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const float v = static_cast<float>(a >> shift & 0xFF) * (1.0f - t) + static_cast<float>(b >> shift & 0xFF) * t;
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}
