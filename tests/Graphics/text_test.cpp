// Text layout: line splitting and wrapping, measured with a font of fixed
// advances (ten pixels a character, line height 12).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/Graphics_Text.h"

namespace {

// A font whose sizes can be worked out by hand and which records lines instead of drawing them.
// Text arrives as zero-terminated arrays of 32-bit characters.
class FixedFont : public TextFont {
 public:
  int TextWidth(const uint32_t* line) override {
    int n = 0;
    while (line[n] != 0) ++n;
    return 10 * n;
  }
  int LineHeight() override { return 12; }
  // This must agree with TextWidth, which counts ten pixels a character, so "abc" is 30 wide by
  // either measure.
  int GlyphAdvance(uint32_t) override { return 10; }
  float FontScaleX() const override { return 1; }
  float FontScaleY() const override { return 1; }
  void DrawLine(const uint32_t* line, uint32_t, float x, float y, float) override { Record(line, x, y); }
  void DrawLineTransformed(const uint32_t* line, uint32_t, float x, float y, float, float, float, float) override {
    Record(line, x, y);
  }
  void DrawLineColour(const uint32_t* line, uint32_t, uint32_t, uint32_t, uint32_t, float x, float y, float) override {
    Record(line, x, y);
  }
  void DrawLineTransformedColour(const uint32_t* line, uint32_t, uint32_t, uint32_t, uint32_t, float x, float y, float,
                                 float, float, float) override {
    Record(line, x, y);
  }
  struct Line {
    std::string text;
    float x, y;
  };
  // The lines in the order they were drawn. A test clears the list before it counts the lines of
  // another draw.
  std::vector<Line> drawn;

 private:
  // The four draw forms end here, which keeps the text and position and drops colour, scale, angle
  // and alpha. Narrowing to char is enough for the ASCII texts used in these tests.
  void Record(const uint32_t* line, float x, float y) {
    std::string s;
    for (; *line != 0; ++line) s += static_cast<char>(*line);
    drawn.push_back({s, x, y});
  }
};

// The lookup lambda in SetUp captures nothing, so it reaches the fixture's font through this
// pointer.
FixedFont* g_font = nullptr;

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Text_FontLink();
    g_font = &font_;
    // The link goes in before Text_SetFont(0) so that font 0 resolves to the fixed font; any other
    // index finds none.
    Text_FontLink() = TextFontLink{[](int index) -> TextFont* { return index == 0 ? g_font : nullptr; }, nullptr};
    Text_Reset();
    ASSERT_TRUE(Text_SetFont(0));
  }
  void TearDown() override {
    Text_Reset();
    Text_FontLink() = saved_;
  }
  std::vector<std::string> Lines(const char* text, int wrap) {
    TStringList list;
    Text_SplitLines(text, wrap, &list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
      std::string s;
      for (const uint32_t* p = list.Line(i); *p != 0; ++p) s += static_cast<char>(*p);
      out.push_back(s);
    }
    return out;
  }
  FixedFont font_;
  TextFontLink saved_{};
};

TEST_F(TextTest, LinesSplitAtBreaksAndWrapAtTheWidth) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    int wrap;
    V lines;
  };
  // A carriage return and a line feed make one break in either order, while two of the same kind
  // make two. A final break adds no empty line, # is a break and \# a plain #. A wrap of -1 splits
  // at breaks alone. At width 70, "hello world" needs 110 and wraps after the 50 of "hello".
  const Case cases[] = {
      {"A\r\nB", -1, V{"A", "B"}},
      {"A\n\rB", -1, V{"A", "B"}},
      {"A\n\nB", -1, V{"A", "", "B"}},
      {"A\r\rB", -1, V{"A", "", "B"}},
      {"AB\n", -1, V{"AB"}},
      {"A#B", -1, V{"A", "B"}},
      {"A\\#B", -1, V{"A#B"}},
      {"", -1, V{}},
      {"hello world", 70, V{"hello", "world"}},      // the first word, the space and one more letter fit
      {"abcdefgh ij", 30, V{"abcdefgh", "ij"}},       // a word wider than the width stands alone
      {"ab cd\nef", 1000, V{"ab cd", "ef"}},          // line feeds still break
      {"  ab", 100, V{"ab"}},                         // a line starts after its leading spaces
      {"ab", 5, V{}},                                 // the first character does not fit: nothing
      {"ab cd", 0, V{}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, Lines(c.text, c.wrap)) << c.text << " / " << c.wrap;
}

TEST_F(TextTest, AlignmentsAndMeasures) {
  // An alignment out of range reads back as 0.
  Text_SetHAlign(5);
  EXPECT_EQ(0, Text_GetHAlign());
  Text_SetHAlign(1);
  Text_Draw("abcde", 20, -1, 100, 50);  // width 50: centred at -25
  ASSERT_EQ(1u, font_.drawn.size());
  EXPECT_FLOAT_EQ(75.0f, font_.drawn[0].x);
  EXPECT_EQ(0, Text_GetHeight("", 20, -1));
  // A separation of -1 takes the font's line height, so two lines give 2 * 12 = 24.
  EXPECT_EQ(24, Text_GetHeight("a#b", -1, -1));
  // The width is that of the widest line: 30 for "abc" against 10 for "a".
  EXPECT_EQ(30, Text_GetWidth("abc#a", -1));
  // Transformed text at 90 degrees steps lines along x.
  font_.drawn.clear();
  Text_SetHAlign(0);
  // The separation is 10. Unturned, the second line would start at (0, 10); at 90 degrees it
  // starts at (10, 0), within rounding of the sine and cosine.
  Text_DrawTransformed("a#b", 10, -1, 0, 0, 1, 1, 90);
  ASSERT_EQ(2u, font_.drawn.size());
  EXPECT_NEAR(10.0f, font_.drawn[1].x, 1e-4);
  EXPECT_NEAR(0.0f, font_.drawn[1].y, 1e-4);
  EXPECT_EQ(0x000000u, Colour_Mix(0x000000, 0xFFFFFF, 0.0f));
  // Half of 255 is 127.5, which comes out as 128, or 0x80, in each channel.
  EXPECT_EQ(0x808080u, Colour_Mix(0x000000, 0xFFFFFF, 0.5f));
}

}  // namespace
