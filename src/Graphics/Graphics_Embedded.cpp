// The program's embedded images and the EMBI chunk (see Graphics_Embedded.h).
// The particle shapes are drawn here from their geometry (white, with the
// shape in the alpha channel) rather than stored as bytes.
#include "Graphics/Graphics_Embedded.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr uint32_t kTagRaw = 0x20574152u;  // "RAW "
constexpr int kShape = 64;

std::vector<uint8_t> RawBlock(int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> out(16 + pixels.size() * 4);
  const uint32_t header[4] = {kTagRaw, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0};
  memcpy(out.data(), header, 16);
  memcpy(out.data() + 16, pixels.data(), pixels.size() * 4);
  return out;
}

uint32_t White(double alpha) {
  const double a = std::clamp(alpha, 0.0, 1.0);
  return 0x00FFFFFFu | static_cast<uint32_t>(std::lround(a * 255.0)) << 24;
}

// Alpha of shape `kind` (1-14) at (x, y) of a 64 x 64 image, in 0..1.
double ShapeAlpha(int kind, int x, int y) {
  const double dx = (x + 0.5 - kShape / 2.0) / (kShape / 2.0);
  const double dy = (y + 0.5 - kShape / 2.0) / (kShape / 2.0);
  const double r = std::sqrt(dx * dx + dy * dy);
  const double angle = std::atan2(dy, dx);
  const double noise = 0.5 + 0.5 * std::sin(x * 12.9898 + y * 78.233) * std::cos(x * 4.1 - y * 3.7);
  switch (kind) {
    case 1: return std::fabs(dx) < 0.07 && std::fabs(dy) < 0.07 ? 1.0 : 0.0;           // pixel
    case 2: return r <= 1.0 ? 1.0 : 0.0;                                                // disk
    case 3: return std::fabs(dx) < 0.95 && std::fabs(dy) < 0.95 ? 1.0 : 0.0;            // square
    case 4: return std::fabs(dy) < 0.06 && std::fabs(dx) < 1.0 ? 1.0 - std::fabs(dx) : 0.0;  // line
    case 5: {                                                                           // star
      const double edge = 0.45 + 0.55 * std::pow(std::fabs(std::cos(2.5 * angle)), 6.0);
      return r <= edge ? 1.0 : 0.0;
    }
    case 6: return r <= 1.0 && r >= 0.88 ? 1.0 : 0.0;                                   // circle
    case 7: return r <= 1.0 ? std::max(0.0, 1.0 - std::fabs(r - 0.7) / 0.3) : 0.0;     // ring
    case 8: return r <= 1.0 ? std::sqrt(1.0 - r * r) : 0.0;                             // sphere
    case 9: return std::max(0.0, 1.0 - r) * std::max(0.0, 1.0 - r);                   // flare
    case 10: {                                                                          // spark
      const double ray = std::pow(std::fabs(std::cos(2.0 * angle)), 20.0);
      return std::max(0.0, 1.0 - r) * (0.3 + 0.7 * ray);
    }
    case 11: return r <= 1.0 ? (1.0 - r) * (0.6 + 0.4 * noise) : 0.0;                  // explosion
    case 12: return r <= 1.0 ? (1.0 - r * r) * (0.5 + 0.5 * noise) : 0.0;              // cloud
    case 13: return r <= 1.0 ? 0.6 * (1.0 - r) * (0.4 + 0.6 * noise) : 0.0;            // smoke
    case 14: {                                                                          // snow
      const double arm = std::pow(std::fabs(std::cos(3.0 * angle)), 30.0);
      return r <= 1.0 && (arm > 0.5 || r < 0.15) ? 1.0 - 0.3 * r : 0.0;
    }
    default: return 1.0;
  }
}

std::vector<uint8_t> ShapeBlock(int kind) {
  std::vector<uint32_t> pixels(kShape * kShape);
  for (int y = 0; y < kShape; ++y)
    for (int x = 0; x < kShape; ++x) pixels[y * kShape + x] = kind == 0 ? 0xFFFFFFFFu : White(ShapeAlpha(kind, x, y));
  return RawBlock(kShape, kShape, pixels);
}

std::vector<uint8_t> PngBlock(const uint8_t* pixels, int width, int height, bool rgb) {
  size_t size = 0;
  uint8_t* png = PNG_EncodeToMemory(pixels, width, height, rgb, &size);
  std::vector<uint8_t> out(png, png + size);
  MemFree(png);
  return out;
}

std::vector<uint8_t> BuildProgramTable() {
  std::vector<std::vector<uint8_t>> images;
  for (int kind = 0; kind <= 14; ++kind) images.push_back(ShapeBlock(kind));
  // The debug font's page: transparent until the debug overlay supplies its glyphs.
  images.push_back(RawBlock(256, 128, std::vector<uint32_t>(256 * 128, 0x00FFFFFFu)));
  std::vector<uint32_t> soft(kShape * kShape);
  for (int y = 0; y < kShape; ++y)
    for (int x = 0; x < kShape; ++x) soft[y * kShape + x] = White(ShapeAlpha(9, x, y));
  images.push_back(PngBlock(reinterpret_cast<const uint8_t*>(soft.data()), kShape, kShape, false));
  std::vector<uint8_t> screen(1920 * 1080 * 3);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      uint8_t* p = &screen[(static_cast<size_t>(y) * 1920 + x) * 3];
      p[0] = static_cast<uint8_t>(16 + y * 32 / 1080);
      p[1] = static_cast<uint8_t>(16 + y * 48 / 1080);
      p[2] = static_cast<uint8_t>(32 + y * 64 / 1080);
    }
  images.push_back(PngBlock(screen.data(), 1920, 1080, true));

  const uint32_t count = static_cast<uint32_t>(images.size());
  std::vector<uint8_t> table(4 + 8 * count);
  memcpy(table.data(), &count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = static_cast<uint32_t>(images[i].size());
    const uint32_t offset = static_cast<uint32_t>(table.size());
    memcpy(&table[4 + 8 * i], &size, 4);
    memcpy(&table[8 + 8 * i], &offset, 4);
    table.insert(table.end(), images[i].begin(), images[i].end());
  }
  return table;
}

const uint8_t* g_table = nullptr;
uint64_t g_total = 0;

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

EmbeddedTexture* g_textures = nullptr;
int g_textureCount = 0;

}  // namespace

const uint8_t* EmbeddedImages_ProgramTable(size_t* size) {
  static const std::vector<uint8_t> table = BuildProgramTable();
  if (size != nullptr) *size = table.size();
  return table.data();
}

void EmbeddedImages_Init(const uint8_t* table) {
  g_table = table != nullptr ? table : EmbeddedImages_ProgramTable(nullptr);
  g_total = 0;
  for (int i = 0; i < EmbeddedImage_Count(); ++i) g_total += static_cast<uint32_t>(EmbeddedImage_GetSize(i));
}

void EmbeddedImages_Shutdown() {}

int EmbeddedImage_Count() { return g_table != nullptr ? static_cast<int>(Word(g_table)) : 0; }

const uint8_t* EmbeddedImage_GetData(int index) {
  if (index < 0 || index >= EmbeddedImage_Count()) return nullptr;
  return g_table + Word(g_table + 8 + 8 * index);
}

int EmbeddedImage_GetSize(int index) {
  if (index < 0 || index >= EmbeddedImage_Count()) return 0;
  return static_cast<int>(Word(g_table + 4 + 8 * index));
}

CGLTexture* EmbeddedImage_CreateTexture(int index) {
  TextureInfo info{};
  return CGLTexture::CreateFromImage(EmbeddedImage_GetData(index), EmbeddedImage_GetSize(index), &info, 0, true);
}

bool EmbeddedImage_Contains(const void* pointer) {
  if (g_table == nullptr || pointer == nullptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  return p >= g_table && p < g_table + g_total;
}

// --- EMBI ------------------------------------------------------------------------------

bool EmbeddedTextures_Load(uint8_t* data, uint32_t length, uint8_t* image, uint32_t imageSize) {
  EmbeddedTextures_Free();
  if (length < 8) {
    ReleaseConsole.Output("Chunk EMBI: too short for its version and count\n");
    return false;
  }
  const uint32_t version = Word(data), count = Word(data + 4);
  if (version != 1) {
    ReleaseConsole.Output("Chunk EMBI: version %u is not supported\n", version);
    return false;
  }
  if (static_cast<uint64_t>(count) * 8 > length - 8) {
    ReleaseConsole.Output("Chunk EMBI: its %u entries do not fit the chunk\n", count);
    return false;
  }
  auto* entries = static_cast<EmbeddedTexture*>(MemAllocClear(sizeof(EmbeddedTexture) * (count > 0 ? count : 1)));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = Word(data + 8 + 8 * i), entryOffset = Word(data + 12 + 8 * i);
    const bool nameOk = nameOffset == 0 ||
                        (nameOffset < imageSize && memchr(image + nameOffset, 0, imageSize - nameOffset) != nullptr);
    const bool entryOk =
        entryOffset == 0 || static_cast<uint64_t>(entryOffset) + 22 <= imageSize;
    if (!nameOk || !entryOk) {
      ReleaseConsole.Output("Chunk EMBI: entry %u points outside the file\n", i);
      MemFree(entries);
      return false;
    }
    entries[i].name = nameOffset != 0 ? reinterpret_cast<const char*>(image + nameOffset) : nullptr;
    entries[i].entry = entryOffset != 0 ? reinterpret_cast<TexturePageEntry*>(image + entryOffset) : nullptr;
  }
  g_textures = entries;
  g_textureCount = static_cast<int>(count);
  return true;
}

void EmbeddedTextures_Free() {
  if (g_textures != nullptr) MemFree(g_textures);
  g_textures = nullptr;
  g_textureCount = 0;
}

int EmbeddedTextures_Count() { return g_textureCount; }

const EmbeddedTexture* EmbeddedTexture_Find(const char* name, bool substring) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < g_textureCount; ++i) {
    const char* n = g_textures[i].name;
    if (n == nullptr) continue;
    if (substring ? strstr(n, name) != nullptr : strcmp(n, name) == 0) return &g_textures[i];
  }
  return nullptr;
}
