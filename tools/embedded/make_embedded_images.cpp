// Builds the program's embedded image table at build time and writes it as a
// C++ include: the white block, the fourteen particle shapes drawn from their
// geometry (white, the shape in the alpha channel: dot, disk, square, line,
// star, circle, ring, sphere, flare, spark, explosion, cloud, smoke and snow,
// each within the extents and at the alpha values it is known by), the debug
// font's page, a 64 x 64 PNG and a 1920 x 1080 PNG. The runner then carries
// the table as data instead of drawing and encoding it at every start.
//
// usage: make_embedded_images OUTPUT.inc
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#include "DebugFontData.inc"

constexpr uint32_t kTagRaw = 0x20574152u;  // "RAW "
constexpr int kShape = 64;

std::vector<uint8_t> RawBlock(int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> out(16 + pixels.size() * 4);
  const uint32_t header[4] = {kTagRaw, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0};
  memcpy(out.data(), header, 16);
  memcpy(out.data() + 16, pixels.data(), pixels.size() * 4);
  return out;
}

// White with an alpha of 0..255.
uint32_t White(double alpha) {
  const double a = std::clamp(alpha, 0.0, 255.0);
  return 0x00FFFFFFu | static_cast<uint32_t>(std::lround(a)) << 24;
}

// The particle shapes, each a 64 x 64 picture centred on (31.5, 31.5). Alpha
// is given in 0..255; piecewise-linear profiles hold the values each shape is
// known by at its radii.
struct Knot {
  double r, a;
};

double Profile(const Knot* knots, int n, double r) {
  if (r <= knots[0].r) return knots[0].a;
  for (int i = 1; i < n; ++i)
    if (r <= knots[i].r) {
      const double t = (r - knots[i - 1].r) / (knots[i].r - knots[i - 1].r);
      return knots[i - 1].a + t * (knots[i].a - knots[i - 1].a);
    }
  return knots[n - 1].a;
}

// A smooth mottling in 0..1 that repeats nowhere inside the image.
double Mottle(int x, int y) {
  const double a = std::sin(x * 0.71 + y * 0.37) + std::sin(x * 0.23 - y * 0.91 + 1.3) +
                   std::sin((x + y) * 0.53 + 2.1) + std::sin(x * 1.37 + y * 1.11 + 0.4) * 0.5;
  return 0.5 + a / 7.0;
}

// Signed distance from (px, py) to a closed polygon: negative inside.
double PolygonDistance(const double (*v)[2], int n, double px, double py) {
  double best = 1e9;
  bool inside = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const double ax = v[j][0], ay = v[j][1], bx = v[i][0], by = v[i][1];
    const double ex = bx - ax, ey = by - ay;
    double t = ((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey);
    t = std::clamp(t, 0.0, 1.0);
    const double dx = px - (ax + t * ex), dy = py - (ay + t * ey);
    best = std::min(best, std::sqrt(dx * dx + dy * dy));
    if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax) inside = !inside;
  }
  return inside ? -best : best;
}

// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double ex = bx - ax, ey = by - ay;
  const double t = std::clamp(((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
  const double dx = px - (ax + t * ex), dy = py - (ay + t * ey);
  return std::sqrt(dx * dx + dy * dy);
}

double Edge(double distanceOutside, double softness) {
  return std::clamp(0.5 - distanceOutside / softness, 0.0, 1.0);
}

// Alpha (0..255) of particle shape `shape` (0-13) at pixel (x, y).
double ShapeAlpha(int shape, int x, int y) {
  const double dx = x - 31.5, dy = y - 31.5;
  const double r = std::sqrt(dx * dx + dy * dy);
  switch (shape) {
    case 0: {  // pixel: a 13-pixel dot around (32, 32)
      const int ax = std::abs(x - 32), ay = std::abs(y - 32);
      if (ax + ay == 0) return 255;
      if (ax + ay == 1) return 118;
      if (ax == 1 && ay == 1) return 45;
      if ((ax == 2 && ay == 0) || (ax == 0 && ay == 2)) return 26;
      return 0;
    }
    case 1: {  // disk with a two-pixel rim
      if (y > 59) return 0;
      const double e = std::sqrt((x - 31.5) * (x - 31.5) + (y - 31.0) * (y - 31.0));
      return e <= 26.6 ? 255 : e <= 27.6 ? 176 : e <= 28.6 ? 105 : 0;
    }
    case 2:  // square with a soft outer ring
      if (x < 3 || x > 60 || y < 3 || y > 60) return 0;
      return x == 3 || x == 60 || y == 3 || y == 60 ? 105 : 255;
    case 3: {  // line: a bar with soft ends and edges
      static const double kEnds[] = {0.25, 0.5, 0.75};
      static const double kTop[] = {0.33, 0.67}, kBottom[] = {0.75, 0.5, 0.25};
      double fx = 0, fy = 0;
      if (x >= 7 && x <= 56) fx = 1;
      else if (x >= 4 && x <= 6) fx = kEnds[x - 4];
      else if (x >= 57 && x <= 59) fx = kEnds[59 - x];
      if (y >= 29 && y <= 34) fy = 1;
      else if (y >= 27 && y <= 28) fy = kTop[y - 27];
      else if (y >= 35 && y <= 37) fy = kBottom[y - 35];
      return 255 * fx * fy;
    }
    case 4: {  // five-pointed star, one point up, shaded towards its tips
      double v[10][2];
      for (int k = 0; k < 10; ++k) {
        const double a = -M_PI / 2 + k * M_PI / 5, radius = k % 2 == 0 ? 28.2 : 10.8;
        v[k][0] = 33.0 + 0.93 * radius * std::cos(a);  // a little narrower than regular
        v[k][1] = 33.2 + radius * std::sin(a);
      }
      const double d = PolygonDistance(v, 10, x, y);
      const double shade = 1.0 - 0.25 * std::min(1.0, std::hypot(x - 33.0, y - 33.2) / 28.2);
      return 222 * shade * Edge(d, 1.5);
    }
    case 5:  // circle: a thin ring at radius 25 to 26
      return 206 * std::clamp(1.0 - std::fabs(r - 25.5) / 2.1, 0.0, 1.0);
    case 6: {  // ring: rising from radius 8 to a peak at 25, gone by 28
      static const Knot k[] = {{8, 0}, {25, 239}, {28, 0}};
      return r < 8 ? 0 : Profile(k, 3, r);
    }
    case 7: {  // sphere: a soft disc
      static const Knot k[] = {{0, 238}, {5, 202}, {11, 143}, {17, 91}, {23, 50}, {29, 15}, {30, 0}};
      return Profile(k, 7, r);
    }
    case 8: {  // flare: a bright core and a halo over the whole image
      static const Knot k[] = {{4, 255}, {5, 235}, {9, 129}, {13, 70}, {17, 38}, {21, 24}, {25, 18}, {31, 10}};
      return Profile(k, 8, r);
    }
    case 9: {  // spark: thin rays of varying length from a bright centre
      // Right, down, left and up are the longest: they set the extents.
      static const double kLength[8] = {24, 18, 26, 15, 28, 17, 29, 19};
      double best = r <= 2.5 ? 255 : 0;
      for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        const double ex = 31.5 + kLength[k] * std::cos(a), ey = 31.5 + kLength[k] * std::sin(a);
        const double d = SegmentDistance(x, y, 31.5, 31.5, ex, ey);
        const double along = std::min(1.0, r / kLength[k]);
        best = std::max(best, 255 * (1.0 - along) * Edge(d - 0.4, 1.2));
      }
      return best;
    }
    case 10: {  // explosion: a mottled cloudy blob
      const double fall = std::clamp((31.0 - r) / 16.0, 0.0, 1.0);
      return (150 + 60 * Mottle(x, y)) * fall;
    }
    case 11: {  // cloud: a faint mottled blob
      const double fall = std::clamp((32.5 - r) / 20.0, 0.0, 1.0);
      return 92 * (0.55 + 0.45 * Mottle(x + 7, y + 3)) * fall;
    }
    case 12: {  // smoke: a soft mottled blob
      const double e = std::hypot((x - 32.5) / 0.94, y - 31.5);  // a little narrower than tall
      return 205 * std::clamp(1.0 - e / 33.0, 0.0, 1.0) * (0.85 + 0.15 * Mottle(x + 11, y + 5));
    }
    case 13: {  // snow: a six-pointed flake, one point up
      double d = r - 5.0;  // the hub
      for (int k = 0; k < 6; ++k) {
        const double a = -M_PI / 2 + k * M_PI / 3, ca = std::cos(a), sa = std::sin(a);
        d = std::min(d, SegmentDistance(x, y, 31.5, 31.5, 31.5 + 26.5 * ca, 31.5 + 26.5 * sa) - 1.9);
        for (int side = -1; side <= 1; side += 2) {
          const double b = a + side * M_PI / 4, mx = 31.5 + 15 * ca, my = 31.5 + 15 * sa;
          d = std::min(d, SegmentDistance(x, y, mx, my, mx + 8 * std::cos(b), my + 8 * std::sin(b)) - 1.1);
        }
      }
      return 255 * Edge(d, 1.5);
    }
    default: return 255;
  }
}

std::vector<uint8_t> ShapeBlock(int kind) {
  std::vector<uint32_t> pixels(kShape * kShape);
  for (int y = 0; y < kShape; ++y)
    for (int x = 0; x < kShape; ++x) pixels[y * kShape + x] = kind == 0 ? 0xFFFFFFFFu : White(ShapeAlpha(kind - 1, x, y));
  return RawBlock(kShape, kShape, pixels);
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

std::vector<uint8_t> PngBlock(const uint8_t* pixels, int width, int height, bool rgb) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "make_embedded_images: could not encode a %d x %d PNG\n", width, height);
    exit(1);
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * (rgb ? 3 : 4);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + y * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> BuildProgramTable() {
  std::vector<std::vector<uint8_t>> images;
  for (int kind = 0; kind <= 14; ++kind) images.push_back(ShapeBlock(kind));
  // The debug font's page: white glyphs, their shape in the alpha channel.
  std::vector<uint32_t> font(256 * 128);
  const uint8_t* alpha = kDebugFontAlpha;
  for (size_t i = 0; i < font.size(); ++i) font[i] = 0x00FFFFFFu | static_cast<uint32_t>(alpha[i]) << 24;
  images.push_back(RawBlock(256, 128, font));
  std::vector<uint32_t> soft(kShape * kShape);
  for (int y = 0; y < kShape; ++y)
    for (int x = 0; x < kShape; ++x) soft[y * kShape + x] = White(ShapeAlpha(8, x, y));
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


}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_embedded_images OUTPUT.inc\n");
    return 2;
  }
  const std::vector<uint8_t> table = BuildProgramTable();
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr) {
    perror(argv[1]);
    return 1;
  }
  fprintf(out, "// Made by tools/embedded/make_embedded_images: do not edit.\n");
  fprintf(out, "alignas(16) static const uint8_t kProgramTable[%zu] = {\n", table.size());
  for (size_t i = 0; i < table.size(); ++i) fprintf(out, "%u,%s", table[i], i % 32 == 31 ? "\n" : "");
  fprintf(out, "};\n");
  return fclose(out) == 0 ? 0 : 1;
}
