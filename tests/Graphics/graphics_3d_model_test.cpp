// 3D models: the command table, the text format written and read back byte
// for byte (files and the zero-terminated buffer form), text that is not a
// model, and drawing through a recorder per texture, read back under Xvfb.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "Graphics/Graphics_3D_Model.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/GraphicsRecorder.h"
#include "IO/LoadSave.h"

namespace {

class D3DModelTest : public ::testing::Test {
 protected:
  void TearDown() override { D3DModel_FreeAll(); }

  static std::string Text(int32_t model, bool bufferForm = false) {
    std::string text;
    EXPECT_TRUE(D3DModel_WriteText(model, bufferForm, &text));
    return text;
  }
  static bool Read(int32_t model, const std::string& text) {
    return D3DModel_ReadText(model, text.data(), text.size(), "test");
  }
  static std::vector<D3DCommand> Commands(int32_t model) {
    std::vector<D3DCommand> out;
    for (int32_t i = 0; i < D3DModel_CommandCount(model); ++i) out.push_back(*D3DModel_GetCommand(model, i));
    return out;
  }
  static void ExpectSame(const std::vector<D3DCommand>& a, const std::vector<D3DCommand>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].kind, b[i].kind) << what << " command " << i;
      for (int k = 0; k < 10; ++k) EXPECT_EQ(a[i].v[k].i, b[i].v[k].i) << what << " command " << i << " value " << k;
    }
  }
};

TEST_F(D3DModelTest, TheTableReusesFreedSlotsAndCommandsGrowByDoubling) {
  EXPECT_EQ(0, D3DModel_Create());
  EXPECT_EQ(1, D3DModel_Create());
  D3DModel_Destroy(0);
  EXPECT_FALSE(D3DModel_Exists(0));
  EXPECT_FALSE(D3DModel_Vertex(0, 1, 2, 3));
  EXPECT_FALSE(D3DModel_PrimitiveBegin(5, kPrTriangleList));
  EXPECT_EQ(0, D3DModel_Create());
  EXPECT_EQ(2, D3DModel_TableCount());
  for (int i = 0; i < 32; ++i) D3DModel_Vertex(0, float(i), 0, 0);
  EXPECT_EQ(32, D3DModel_CommandCapacity(0));
  D3DModel_Vertex(0, 32, 0, 0);
  EXPECT_EQ(64, D3DModel_CommandCapacity(0));
  EXPECT_EQ(33, D3DModel_CommandCount(0));
  D3DModel_Clear(0);
  EXPECT_EQ(0, D3DModel_CommandCapacity(0));
}

// One model of every command kind; its text, read back, gives the same
// commands, and written again the same bytes.
TEST_F(D3DModelTest, SaveThenLoadIsByteExact) {
  const int32_t m = D3DModel_Create();
  D3DModel_PrimitiveBegin(m, kPrTriangleStrip);
  D3DModel_Vertex(m, 1.5f, -2.25f, 3);
  D3DModel_VertexColour(m, 4, 5, 6, 255, 0.5f);
  D3DModel_VertexTexture(m, 7, 8, 9, 0.125f, 0.75f);
  D3DModel_VertexTextureColour(m, 10, 11, 12, 1, 0, 0x7FFFFFFF, 1);
  D3DModel_VertexNormal(m, 13, 14, 15, 0, 0, -1);
  D3DModel_VertexNormalColour(m, 16, 17, 18, 1, 0, 0, -1, 0.25f);
  D3DModel_VertexNormalTexture(m, 19, 20, 21, 0, 1, 0, 0.5f, 0.5f);
  D3DModel_VertexNormalTextureColour(m, 22, 23, 24, 0, 0, 1, 1, 1, 0xFFFFFF, 1);
  D3DModel_PrimitiveEnd(m);
  D3DModel_Block(m, 0, 0, 0, 10, 10, 10, 1, 1);
  D3DModel_Cylinder(m, -5, -5, 0, 5, 5, 20, 2, 1, true, 24);
  D3DModel_Cone(m, -5, -5, 0, 5, 5, 20, 1, 2, false, 3);
  D3DModel_Ellipsoid(m, 0, 0, 0, 8, 8, 8, 1, 1, 128);
  D3DModel_Wall(m, 0, 0, 0, 100, 0, 50, 4, 2);
  D3DModel_Floor(m, 0, 0, 0, 100, 100, 0, 3, 3);
  const std::vector<D3DCommand> original = Commands(m);
  ASSERT_EQ(16u, original.size());

  for (bool bufferForm : {false, true}) {
    const std::string text = Text(m, bufferForm);
    const int32_t copy = D3DModel_Create();
    ASSERT_TRUE(Read(copy, text));
    ExpectSame(original, Commands(copy), bufferForm ? "buffer form" : "file form");
    EXPECT_EQ(text, Text(copy, bufferForm));
    D3DModel_Destroy(copy);
  }
  // The file form's lines, exactly.
  const std::string text = Text(m);
  EXPECT_EQ(0u, text.find("100\n16\n0     5.0000     0.0000"));
  EXPECT_NE(std::string::npos,
            text.find("\n3     4.0000     5.0000     6.0000   255.0000     0.5000     0.0000     0.0000"
                      "     0.0000     0.0000     0.0000\n"));
  EXPECT_NE(std::string::npos, text.find("\n11    -5.0000    -5.0000     0.0000     5.0000     5.0000    20.0000"
                                         "     2.0000     1.0000     1.0000    24.0000\n"));
  EXPECT_NE(std::string::npos, text.find(" 2147483647.0000 "));  // a whole number, not a float's nearest
  // The buffer form ends every line with a zero byte and pads nothing.
  const std::string buffer = Text(m, true);
  EXPECT_EQ(0, buffer.compare(0, 9, std::string("100\n\0" "16\n\0", 9)));
  EXPECT_NE(std::string::npos, buffer.find(std::string("\n\0" "1 0.0000 0.0000", 17)));
  EXPECT_EQ('\0', buffer.back());
}

TEST_F(D3DModelTest, FilesAreWrittenAndReadInTheCForm) {
  char folder[] = "/tmp/d3dmodelXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string path = std::string(folder) + "/shape.d3d";
  const int32_t m = D3DModel_Create();
  D3DModel_Cylinder(m, 0.5f, 0, 0, 1, 1, 1, 1, 1, true, 24);
  D3DModel_VertexColour(m, 0.25f, 0, 0, 255, 1);
  // A comma decimal separator in the user's locale changes nothing.
  const char* locales = ZQ_TEST_LOCALES;
  setenv("LOCPATH", locales, 1);
  ASSERT_NE(nullptr, setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "compiled locale missing in " << locales;
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ("0,5", probe);
  const bool saved = D3DModel_Save(m, path.c_str());
  const int32_t copy = D3DModel_Create();
  const bool loaded = D3DModel_Load(copy, path.c_str());
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  ASSERT_TRUE(saved);
  ASSERT_TRUE(loaded);
  ExpectSame(Commands(m), Commands(copy), "file");
  size_t size = 0;
  char* bytes = File_ReadWhole(path.c_str(), &size);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(Text(m), std::string(bytes, size));
  MemoryManager_Free(bytes);
  EXPECT_EQ(1, D3DModel_GetCommand(copy, 0)->v[8].i);  // closed
  EXPECT_EQ(24, D3DModel_GetCommand(copy, 0)->v[9].i);  // steps
  EXPECT_EQ(255, D3DModel_GetCommand(copy, 1)->v[3].i);

  EXPECT_FALSE(D3DModel_Load(copy, (std::string(folder) + "/missing.d3d").c_str()));
  EXPECT_EQ(0, D3DModel_CommandCount(copy));
  EXPECT_FALSE(D3DModel_Save(m, (std::string(folder) + "/no/such/folder/x.d3d").c_str()));
  unlink(path.c_str());
  rmdir(folder);
}

struct TextCase {
  const char* name;
  std::string text;
  bool ok;
  int32_t commands;
};

// What the reader makes of text that is short, damaged or not a model: never
// more commands than lines, never a crash; a failure leaves the model empty.
TEST_F(D3DModelTest, ReadingTextThatIsNotAModel) {
  using namespace std::string_literals;
  const TextCase cases[] = {
      {"empty", "", false, 0},
      {"only separators", "\n\r\n\0"s, false, 0},
      {"wrong version", "99\n1\n2 1 2 3\n", false, 0},
      {"version with a blank", "100 \n0\n", false, 0},
      {"version only", "100", true, 0},
      {"count 0", "100\n0\n", true, 0},
      {"negative count", "100\n-3\n2 1 2 3\n", false, 0},
      {"short file", "100\n3\n2 1 2 3\n2 4 5 6\n", false, 0},
      {"count past the int range", "100\n99999999999999999999\n2 1 2 3\n", false, 0},
      {"count without digits reads as 0", "100\nmany\n2 1 2 3\n", true, 0},
      {"a line without a kind", "100\n2\n2 1 2 3\nvertex\n", false, 0},
      {"a kind past the int range", "100\n1\n4294967296 1\n", false, 0},
      {"fewer than ten values", "100\n1\n2 1\n", true, 1},
      {"values that are not numbers stop the line", "100\n1\n2 1 x 3\n", true, 1},
      {"CRLF and blank lines", "100\r\n\r\n2\r\n\r\n2 1 2 3\r\n\n\n1\r\n", true, 2},
      {"the buffer form", "100\n\0" "1\n\0" "1 0 0 0 0 0 0 0 0 0 0\n\0"s, true, 1},
      {"no newline at the end", "100\n1\n2 1 2 3", true, 1},
      {"an unknown kind is kept", "100\n1\n99 1 2 3\n", true, 1},
      {"extra lines after the count", "100\n1\n2 1 2 3\n2 4 5 6\n", true, 1},
  };
  const int32_t m = D3DModel_Create();
  for (const TextCase& c : cases) {
    D3DModel_Vertex(m, 9, 9, 9);  // cleared by every read
    EXPECT_EQ(c.ok, Read(m, c.text)) << c.name;
    EXPECT_EQ(c.commands, D3DModel_CommandCount(m)) << c.name;
  }
  ASSERT_TRUE(Read(m, "100\n1\n2 1\n"));
  const D3DCommand* short_line = D3DModel_GetCommand(m, 0);
  EXPECT_EQ(1.0f, short_line->v[0].f);
  EXPECT_EQ(0.0f, short_line->v[1].f);  // not the previous line's value
  ASSERT_TRUE(Read(m, "100\n1\n13 0 0 0 1 1 1 1 1 -7.9 0\n"));
  EXPECT_EQ(-7, D3DModel_GetCommand(m, 0)->v[8].i);  // whole numbers are cut toward zero
  EXPECT_FALSE(D3DModel_ReadText(7, "100\n0\n", 6, "no model"));
}

// ---- drawing ------------------------------------------------------------------------------

class D3DModelDrawTest : public GLTest {
 protected:
  void TearDown() override {
    D3DModel_FreeAll();
    Draw_ResetColour();
    ResetTo2D();
  }
  static uint32_t Pixel(int x, int y) { return ScreenRGB(x, y) & ~1u; }
};

// A quad as a triangle strip: draw-colour vertices, or explicit ones.
void Quad(int32_t m, float x0, float y0, float x1, float y1, int32_t colour = -1) {
  D3DModel_PrimitiveBegin(m, kPrTriangleStrip);
  const float xs[] = {x0, x1, x0, x1}, ys[] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    if (colour < 0) D3DModel_Vertex(m, xs[i], ys[i], 0);
    else D3DModel_VertexColour(m, xs[i], ys[i], 0, colour, 1);
  }
  D3DModel_PrimitiveEnd(m);
}

TEST_F(D3DModelDrawTest, ReplaysOnceAndRecoloursWithTheDrawColour) {
  const int32_t m = D3DModel_Create();
  Quad(m, 0, 0, 20, 20);                    // takes the draw colour
  Quad(m, 30, 0, 50, 20, 0x0000FF);         // explicit red
  Draw_SetColour(0xFFFFFF);
  const int64_t replays = D3DModel_ReplayCount();
  D3DModel_Draw(m, -1, 100, 100, 0);
  EXPECT_EQ(Colour(254, 255, 255, 0), Pixel(110, 110));
  EXPECT_EQ(Colour(254, 0, 0, 0), Pixel(140, 110));
  EXPECT_EQ(Colour(0, 0, 0, 0), Pixel(125, 110));
  EXPECT_EQ(Colour(0, 0, 0, 0), Pixel(10, 10));

  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  Draw_SetColour(0x00FF00);
  D3DModel_Draw(m, -1, 0, 0, 0);
  EXPECT_EQ(replays + 1, D3DModel_ReplayCount());  // the recorder was reused
  EXPECT_EQ(1, D3DModel_RecorderCount(m));
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(10, 10));
  EXPECT_EQ(Colour(254, 0, 0, 0), Pixel(40, 10));

  // A command added after a draw changes the model: the next draw builds
  // its vertex buffers again and draws it.
  Quad(m, 60, 0, 80, 20);
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  D3DModel_Draw(m, -1, 0, 0, 0);
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(70, 10));
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(10, 10));
}

// Shapes are replayed through the 3D batch into the recorder: a block's 36
// vertices, a closed three-step cylinder's two caps and side, no wall where
// its ends meet.
TEST_F(D3DModelDrawTest, ShapesReplayThroughTheBatch) {
  const int32_t m = D3DModel_Create();
  D3DModel_Block(m, 0, 0, 0, 20, 20, 20, 1, 1);
  D3DModel_Wall(m, 5, 5, 0, 5, 5, 10, 1, 1);
  D3DModel_Cylinder(m, 40, 0, 0, 60, 20, 10, 1, 1, true, 3);
  Draw_SetColour(0x00FF00);
  D3DModel_Draw(m, -1, 0, 0, 0);
  ASSERT_EQ(1, D3DModel_RecorderCount(m));
  const GraphicsRecorder* r = D3DModel_GetRecorder(m, 0);
  EXPECT_EQ(36 + 9 + 18 + 9, r->triangles.count);
  EXPECT_EQ(0xFF00FF00u, r->colour);
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(10, 10));
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(50, 10));
  EXPECT_EQ(Colour(0, 0, 0, 0), Pixel(30, 10));
  EXPECT_FALSE(Graphics_GetTextureRepeat());
}

TEST_F(D3DModelDrawTest, OneRecorderPerTextureAndExplicitColoursStay) {
  const int32_t m = D3DModel_Create();
  Quad(m, 0, 0, 20, 20, 0xFF0000);  // explicit blue only
  const int page = Texture_Create(4, 4);
  ASSERT_GE(page, 0);
  uint8_t* image = Texture_GetImage(page);
  memset(image, 0xFF, 4 * 4 * 4);
  Texture_UpdateRect(page, 0, 0, 4, 4);
  D3DModel_Draw(m, -1, 0, 0, 0);
  D3DModel_Draw(m, page, 0, 0, 0);
  ASSERT_EQ(2, D3DModel_RecorderCount(m));
  EXPECT_EQ(-1, D3DModel_GetRecorder(m, 0)->texture);
  EXPECT_EQ(page, D3DModel_GetRecorder(m, 1)->texture);
  EXPECT_EQ(Texture_GetGLTexture(page), D3DModel_GetRecorder(m, 1)->glTexture);
  EXPECT_EQ(1u, D3DModel_GetRecorder(m, 0)->colour);  // not recolourable
  Draw_SetColour(0x00FF00);
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  D3DModel_Draw(m, page, 0, 0, 0);
  EXPECT_EQ(Colour(0, 0, 255, 0), Pixel(10, 10));
  EXPECT_EQ(0xFF0000u | 1u, D3DModel_GetRecorder(m, 1)->triangles.data[0].colour & 0xFFFFFFu);

  // A page that has gone makes its recorder stale: it is built again (untextured).
  Texture_Free(page);
  const int64_t replays = D3DModel_ReplayCount();
  D3DModel_Draw(m, page, 0, 0, 0);
  EXPECT_EQ(replays + 1, D3DModel_ReplayCount());
  ASSERT_EQ(2, D3DModel_RecorderCount(m));
  EXPECT_EQ(nullptr, D3DModel_GetRecorder(m, 1)->glTexture);
  D3DModel_Draw(m, page, 0, 0, 0);
  EXPECT_EQ(replays + 1, D3DModel_ReplayCount());  // still none: nothing stale
}

// A sprite's entry id: once the sprite is deleted (the entry forgotten, its
// page freed) the recorder is built again, untextured, never drawn through
// the freed texture record; a page made afterwards is not taken for it.
TEST_F(D3DModelDrawTest, AnEntryWhoseSpriteWasDeletedDrawsUntextured) {
  const int32_t m = D3DModel_Create();
  Quad(m, 0, 0, 20, 20);
  const int page = Texture_Create(4, 4);
  ASSERT_GE(page, 0);
  memset(Texture_GetImage(page), 0xFF, 4 * 4 * 4);
  Texture_UpdateRect(page, 0, 0, 4, 4);
  auto* entry = new TexturePageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(page)};
  const int64_t id = TexturePageEntry_Id(entry);
  Draw_SetColour(0x00FF00);
  D3DModel_Draw(m, id, 0, 0, 0);
  ASSERT_EQ(1, D3DModel_RecorderCount(m));
  EXPECT_EQ(Texture_GetGLTexture(page), D3DModel_GetRecorder(m, 0)->glTexture);

  TexturePageEntry_Forget(entry);
  delete entry;
  Texture_Free(page);
  const int other = Texture_Create(4, 4);
  ASSERT_GE(other, 0);
  memset(Texture_GetImage(other), 0x40, 4 * 4 * 4);
  Texture_UpdateRect(other, 0, 0, 4, 4);
  const int64_t replays = D3DModel_ReplayCount();
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  D3DModel_Draw(m, id, 0, 0, 0);
  EXPECT_EQ(replays + 1, D3DModel_ReplayCount());
  ASSERT_EQ(1, D3DModel_RecorderCount(m));
  EXPECT_EQ(nullptr, D3DModel_GetRecorder(m, 0)->glTexture);
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(10, 10));
  D3DModel_Draw(m, id, 0, 0, 0);
  EXPECT_EQ(replays + 1, D3DModel_ReplayCount());  // the untextured recorder stays
  Texture_Free(other);
}

}  // namespace
