// Text layout: the current font and alignments, splitting UTF-8 text into
// lines at line breaks and at a wrap width, measuring, and drawing the lines
// plain, transformed or with four corner colours. The glyphs are drawn by the
// font itself; fonts live with the game's resources above the graphics back
// end in the link order, so they reach this code as TextFont objects through a
// link the font table fills at start-up. Without it every font index names
// nothing and no default font exists: text measures 0 and draws nothing.
#pragma once

#include <cstdint>

// What the layout needs of a font (the game's fonts implement it).
class TextFont {
 public:
  virtual ~TextFont() = default;
  virtual int TextWidth(const uint32_t* line) = 0;       // scaled by the font's x scale
  virtual int LineHeight() = 0;                          // scaled by the font's y scale
  virtual int GlyphAdvance(uint32_t character) = 0;      // unscaled
  virtual float FontScaleX() const = 0;
  virtual float FontScaleY() const = 0;
  virtual void DrawLine(const uint32_t* line, uint32_t colour, float x, float y, float alpha) = 0;
  virtual void DrawLineTransformed(const uint32_t* line, uint32_t colour, float x, float y, float xs, float ys,
                                   float angle, float alpha) = 0;
  virtual void DrawLineColour(const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                              float y, float alpha) = 0;
  virtual void DrawLineTransformedColour(const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                         float x, float y, float xs, float ys, float angle, float alpha) = 0;
};

struct TextFontLink {
  TextFont* (*get)(int index);  // null when the index names no font
  TextFont* (*makeDefault)();   // the built-in default font (owned by the caller)
};
TextFontLink& Text_FontLink();

// A list of lines: each entry points at a zero-terminated line of code points
// inside one buffer that the list owns.
class TStringList {
 public:
  TStringList() = default;
  ~TStringList() { Clear(); }
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
  void Clear();
  int Count() const { return count_; }
  const uint32_t* Line(int i) const { return lines_[i]; }

  // Internal use by the splitter.
  uint32_t* TakeBuffer(int codePoints);
  void Append(uint32_t* line);

 private:
  uint32_t* buffer_ = nullptr;
  uint32_t** lines_ = nullptr;
  int count_ = 0, capacity_ = 0;
};

bool Text_SetFont(int index);
int Text_GetFont();
void Text_SetHAlign(int value);
void Text_SetVAlign(int value);
int Text_GetHAlign();
int Text_GetVAlign();
TextFont* Text_SelectFont();
void Text_SplitLines(const char* text, int wrapWidth, TStringList* list);
int Text_GetWidth(const char* text, int wrapWidth);
double Text_GetHeight(const char* text, int separation, int wrapWidth);
void Text_Draw(const char* text, int separation, int wrapWidth, float x, float y);
void Text_DrawTransformed(const char* text, int separation, int wrapWidth, float x, float y, float xs, float ys,
                          float angle);
void Text_DrawColour(const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float x, float y, float alpha);
void Text_DrawTransformedColour(const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                                uint32_t c3, uint32_t c4, float x, float y, float xs, float ys, float angle,
                                float alpha);
void Text_Reset();
// The debug overlay's font texture as a texture page, made on first use and
// kept until Text_Shutdown; -1 when the overlay has no texture.
int Text_DebugFontPage();
void Text_Shutdown();
// Each channel of a x (1 - t) + b x t rounded to nearest; alpha 0.
uint32_t Colour_Mix(uint32_t a, uint32_t b, float t);
