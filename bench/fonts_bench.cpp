// Fonts and text against plain references in the same run:
// - glyph quads written by CFontTS::Draw against a loop that writes the same
//   six vertices per glyph from a table (glyphs per ms);
// - glyph cache inserts (render into a cell and copy) against FreeType's own
//   load-and-render of the same glyphs, and an eviction storm (more distinct
//   glyphs per frame than cells, each eviction flushing) against drawing the
//   same text with every glyph resident;
// - text layout of 10 KB with wrapping against splitting the same text at its
//   line feeds with std::string.
// The font file is the system's DejaVu Sans (fonts-dejavu-core); the batch and
// textures are plain memory here, so nothing needs a display.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Font/Font_Class.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Runner/GameData_Graphics.h"

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Scratch space for 65536 vertices, shared by the font's drawing and the reference loop through
// Alloc.
std::vector<VertexTC> g_vertices(1 << 16);
size_t g_used = 0;
std::vector<uint32_t> g_image;
int g_side = 0;
int g_frame = 0;
int g_flushes = 0;

// Hands out consecutive runs and starts again at 0 when a request does not fit, overwriting old
// vertices that nothing reads back. With six per glyph, 10922 glyphs fill 65532 places and the
// next request wraps. A single count must not exceed the vector's size.
VertexTC* Alloc(int, int count) {
  if (g_used + static_cast<size_t>(count) > g_vertices.size()) g_used = 0;
  VertexTC* v = &g_vertices[g_used];
  g_used += static_cast<size_t>(count);
  return v;
}
// One texel is 1/256 of the page on both axes, which agrees with the 256 by 256 page entry used in
// the glyph quad benchmark.
bool Texel(int, float* w, float* h) {
  *w = *h = 1.0f / 256;
  return true;
}
// Gives all four corners one colour and forces the top byte to FF, so the 0xFFFFFF passed to Draw
// becomes 0xFFFFFFFF, the value the reference loop writes.
void Corners(uint32_t colour, float, uint32_t out[4]) { out[0] = out[1] = out[2] = out[3] = colour | 0xFF000000u; }
// There is one image for all textures, and its id is always 0. A new texture replaces the previous
// pixels and may move them, so pointers obtained earlier from Pixels must not be kept.
int Create(int w, int h) {
  g_side = w;
  g_image.assign(static_cast<size_t>(w) * h, 0);
  return 0;
}
uint8_t* Pixels(int) { return reinterpret_cast<uint8_t*>(g_image.data()); }

void InstallMemoryGraphics() {
  ResourceGraphics& g = GameData_Graphics();
  // Clears the whole table first, so no hook from elsewhere stays behind; fonts are made only
  // after this call.
  g = ResourceGraphics{};
  g.allocTriangles = Alloc;
  g.flush = [] { ++g_flushes; };
  // Frames advance only when a benchmark raises g_frame itself.
  g.frameCounter = [] { return g_frame; };
  g.drawDepth = [] { return 0.0f; };
  g.corners = Corners;
  g.pageTexel = Texel;
  g.textureCreate = Create;
  g.texturePixels = Pixels;
  // Uploads do nothing, so the cache figures cover rendering and copying but no transfer to a
  // display.
  g.textureUpdateRect = [](int, int, int, int, int) {};
  g.textureFree = [](int) {};
}

// The save area holds a copy of the face, as a game's font file would lie there.
bool PrepareFace() {
  // The lambda runs once and its result is kept, so a failed attempt is not repeated by later
  // benchmarks.
  static bool ready = [] {
    char pattern[] = "/tmp/fontbenchXXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr) return false;
    // HOME changes before the save area is named and its path asked for, so that the copy lands in
    // the temporary folder. setenv copies the string, so pattern may go out of scope.
    setenv("HOME", home, 1);
    SaveArea_SetGameName("fontbench");
    FILE* in = fopen(kFace, "rb");
    if (in == nullptr) return false;
    FILE* out = fopen((std::string(GetSavePrePend()) + "sans.ttf").c_str(), "wb");
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    fclose(out);
    return true;
  }();
  return ready;
}

// Widens each byte to one 32-bit code, which is right only for ASCII text. The closing 0 is what
// ends the loops that walk the line.
std::vector<uint32_t> Line(const std::string& text) {
  std::vector<uint32_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

const std::string kSentence = "The quick brown fox jumps over the lazy dog, 0123456789 times!";

void BM_GlyphQuadsDrawnByTheFont(benchmark::State& state) {
  InstallMemoryGraphics();
  std::vector<BuiltinGlyph> glyphs;
  // Places 95 glyphs on a grid of 16-pixel cells: 'A' (65) gets 65 % 16 * 16 = 16 across and 65 /
  // 16 * 16 = 64 down.
  for (uint16_t c = 32; c < 127; ++c)
    glyphs.push_back({FontGlyph{c, static_cast<int16_t>(c % 16 * 16), static_cast<int16_t>(c / 16 * 16), 10, 14, 11, 1, 0},
                      nullptr});
  // The description points into glyphs, which is declared before font and so outlives it.
  BuiltinFontDescription d{"b", "Bench", 12, 0, 0, 32, 126, 1, 1, static_cast<int32_t>(glyphs.size()), glyphs.data(), 0,
                           0, nullptr};
  CFontTS font;
  font.MakeFromDescription(d);
  static TexturePageEntry entry{0, 0, 256, 256, 0, 0, 256, 256, 256, 256, 0};
  // A described font is given its page by hand; the entry is static, so the pointer stays valid
  // for as long as the font.
  font.texturePageEntry = &entry;
  const auto line = Line(kSentence);
  for (auto _ : state) {
    font.Draw(line.data(), 0xFFFFFF, 10, 10, 1.0f);
    // Makes the compiler treat the vertices as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  // kIsRate divides by seconds, so dividing by 1000 beforehand turns the figure into glyphs per
  // millisecond.
  state.counters["glyphs/ms"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kSentence.size()) / 1000.0, benchmark::Counter::kIsRate);
}

// The reference: the same six vertices per glyph from a table of rectangles.
void BM_GlyphQuadsReference(benchmark::State& state) {
  struct Rect {
    float x0, x1, u0, v0, u1, v1;
  };
  std::vector<Rect> rects(128);
  // The division c / 16 is done in integers first and picks the row: 'A' gets u0 = 1/16 = 0.0625
  // and v0 = 4/16 = 0.25.
  for (int c = 0; c < 128; ++c) rects[c] = {1.0f, 13.0f, c % 16 / 16.0f, c / 16 / 16.0f, c % 16 / 16.0f + 0.05f, c / 16 / 16.0f + 0.06f};
  const auto line = Line(kSentence);
  for (auto _ : state) {
    float pen = 10;
    for (const uint32_t* p = line.data(); *p != 0; ++p) {
      // The mask keeps every code inside the 128 entries.
      const Rect& r = rects[*p & 127];
      // Two triangles: top left, top right, bottom right, then bottom right, bottom left, top
      // left. The shared corners are copied, as there is no index list.
      VertexTC* v = Alloc(0, 6);
      v[0] = {r.u0, r.v0, 0xFFFFFFFF, pen + r.x0, 9, 0};
      v[1] = {r.u1, r.v0, 0xFFFFFFFF, pen + r.x1, 9, 0};
      v[2] = {r.u1, r.v1, 0xFFFFFFFF, pen + r.x1, 25, 0};
      v[3] = v[2];
      v[4] = {r.u0, r.v1, 0xFFFFFFFF, pen + r.x0, 25, 0};
      v[5] = v[0];
      pen += 11;
    }
    benchmark::ClobberMemory();
  }
  state.counters["glyphs/ms"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kSentence.size()) / 1000.0, benchmark::Counter::kIsRate);
}

// Renders glyph after glyph into the cache (every insert renders and copies).
void BM_GlyphCacheInserts(benchmark::State& state) {
  InstallMemoryGraphics();
  if (!PrepareFace()) {
    state.SkipWithError("no system face");
    return;
  }
  CFontTS font;
  if (!font.MakeFromFile("sans.ttf", false, false, 32, 127, 16)) {
    state.SkipWithError("face did not load");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    FontGlyph* g = font.glyphs[i++ % font.glyphCount];
    // On the second round a glyph may still hold its cell. Marking it absent makes Insert render
    // it again, so every iteration does the full work.
    if (g->x != kGlyphNotResident) g->x = g->y = kGlyphNotResident;
    // Each insert passes a new frame number, so no two inserts fall in the same frame.
    benchmark::DoNotOptimize(font.glyphCache.Insert(g, ++g_frame, true));
  }
  state.counters["inserts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FreeTypeRenderReference(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  // The face is opened only if the library started, as the second test is skipped when the first
  // fails.
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFace, 0, &face) != 0) {
    state.SkipWithError("no system face");
    return;
  }
  // FreeType takes sizes in 64ths of a point: 16 * 64 is 16 points, which at 96 dpi is 16 * 96 /
  // 72, about 21.3 pixels. A width of 0 means the same as the height.
  FT_Set_Char_Size(face, 0, 16 * 64, 96, 96);
  std::vector<FT_ULong> codes;
  FT_UInt index;
  // Collects every character code the face maps; an index of 0 marks the end of the walk.
  for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) codes.push_back(c);
  size_t i = 0;
  for (auto _ : state) {
    // Each load reuses the face's single glyph slot, so there is nothing to free per glyph.
    FT_Load_Glyph(face, FT_Get_Char_Index(face, codes[i++ % codes.size()]), FT_LOAD_DEFAULT);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  state.counters["inserts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The face goes before the library that owns it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// A frame draws 60 distinct glyphs through a cache of `cells` cells.
void EvictionFrames(benchmark::State& state, int textureSize, int first, int last) {
  InstallMemoryGraphics();
  if (!PrepareFace()) {
    state.SkipWithError("no system face");
    return;
  }
  // The global size is changed only while the font is made and is put back before ok is tested, so
  // the early return cannot leave it altered for later fonts.
  g_FontTextureSize = textureSize;
  CFontTS font;
  const bool ok = font.MakeFromFile("sans.ttf", false, false, first, last, 12);
  g_FontTextureSize = 1024;
  if (!ok) {
    state.SkipWithError("face did not load");
    return;
  }
  std::string text;
  // 26 capitals, 26 small letters and 8 digits make the 60 glyphs, none repeated, so a frame never
  // asks for the same one twice.
  for (char c = 'A'; c <= 'Z'; ++c) text += c;
  for (char c = 'a'; c <= 'z'; ++c) text += c;
  text += "01234567";
  const auto line = Line(text);
  // Cleared after loading, so flushes/frame counts only what the timed frames cause.
  g_flushes = 0;
  for (auto _ : state) {
    ++g_frame;
    font.Draw(line.data(), 0xFFFFFF, 0, 0, 1.0f);
  }
  state.counters["cells"] = font.glyphCache.slotCount;
  state.counters["flushes/frame"] = static_cast<double>(g_flushes) / static_cast<double>(state.iterations());
  state.counters["glyphs/ms"] =
      benchmark::Counter(static_cast<double>(state.iterations() * text.size()) / 1000.0, benchmark::Counter::kIsRate);
}

// The two runs draw the same text at the same size and differ only in texture side and character
// range; the cells counter shows how many cells each ended up with.
void BM_EvictionStorm(benchmark::State& state) { EvictionFrames(state, 64, 65, 70); }
void BM_EvictionStormReferenceAllResident(benchmark::State& state) { EvictionFrames(state, 1024, 32, 127); }

// Every character is 8 wide and drawing does nothing, so the layout benchmark measures line
// splitting rather than font work. Line strings must end in 0: a line of three characters measures
// 24.
class FixedFont : public TextFont {
 public:
  int TextWidth(const uint32_t* line) override {
    int n = 0;
    while (line[n] != 0) ++n;
    return 8 * n;
  }
  int LineHeight() override { return 12; }
  int GlyphAdvance(uint32_t) override { return 8; }
  float FontScaleX() const override { return 1; }
  float FontScaleY() const override { return 1; }
  void DrawLine(const uint32_t*, uint32_t, float, float, float) override {}
  void DrawLineTransformed(const uint32_t*, uint32_t, float, float, float, float, float, float) override {}
  void DrawLineColour(const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t, float, float, float) override {}
  void DrawLineTransformedColour(const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t, float, float, float, float,
                                 float, float) override {}
};
FixedFont g_fixed;

std::string TenKilobytes() {
  std::string text;
  const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit"};
  // Every 23rd word ends in a line feed. As 23 and 8 share no factor, the breaks fall on different
  // words: i = 22 ends "adipiscing", i = 45 ends "consectetur".
  for (int i = 0; text.size() < 10240; ++i) {
    text += words[i % 8];
    text += i % 23 == 22 ? "\n" : " ";
  }
  return text;
}

void BM_TextLayout10KB(benchmark::State& state) {
  // The link is set before the font is chosen, and it answers any font number with g_fixed.
  Text_FontLink() = TextFontLink{[](int) -> TextFont* { return &g_fixed; }, nullptr};
  Text_SetFont(0);
  const std::string text = TenKilobytes();
  for (auto _ : state) {
    TStringList lines;
    // At 8 per character, a width of 400 has room for 50 characters, so the longer stretches
    // between line feeds must wrap.
    Text_SplitLines(text.c_str(), 400, &lines);
    benchmark::DoNotOptimize(lines.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_TextSplitReference10KB(benchmark::State& state) {
  const std::string text = TenKilobytes();
  for (auto _ : state) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
      lines.push_back(text.substr(start, at - start));
    // The piece after the last line feed is added separately, even when it is empty.
    lines.push_back(text.substr(start));
    benchmark::DoNotOptimize(lines.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_GlyphQuadsDrawnByTheFont", "BM_GlyphQuadsReference");
ZQ_RATIO_PAIR("BM_GlyphCacheInserts", "BM_FreeTypeRenderReference");
ZQ_RATIO_PAIR("BM_EvictionStorm", "BM_EvictionStormReferenceAllResident");
ZQ_RATIO_PAIR("BM_TextLayout10KB", "BM_TextSplitReference10KB");

}  // namespace

// Registration works outside the unnamed namespace because its names remain visible in this file.
// Each benchmark is reported under its function name, which the ratio pairs repeat as text, so a
// rename must be made in both places.
BENCHMARK(BM_GlyphQuadsDrawnByTheFont);
BENCHMARK(BM_GlyphQuadsReference);
BENCHMARK(BM_GlyphCacheInserts);
BENCHMARK(BM_FreeTypeRenderReference);
BENCHMARK(BM_EvictionStorm);
BENCHMARK(BM_EvictionStormReferenceAllResident);
BENCHMARK(BM_TextLayout10KB);
BENCHMARK(BM_TextSplitReference10KB);
