// Graphics start-up and the frame (see Graphics_Main.h). Matrices are row by
// row with points as row vectors; the view looks down +z from the centre of
// the view area (down -z, mirrored, for a perspective view of negative width),
// so world y grows down the screen on the back buffer (the projection's height
// carries the render-target orientation sign).
#include "Graphics/Graphics_Main.h"

#include <cmath>
#include <cstring>

#include "Graphics/Graphics_DebugOverlay.h"
#include "Base/Console.h"
#include "Code/Code_Services.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"
#include "Support/Clock.h"

// Brings the drawing device up, derives the view and projection matrices and the visible rectangle
// from one view area, and brackets frames. The state sits in g_GraphicsView: Graphics_SetViewArea
// stores the area, calls Graphics_SetViewBounds for the integer rectangle, then sends both
// matrices. A new rectangle only marks the cull bounds stale, and Graphics_UpdateCullBounds works
// them out when asked. GR_D3D_Init has to run first, since many functions return early until
// Graphics_DeviceReady is true. Pixel read-back and clearing use the same state, so they follow
// the last view and viewport set.
GraphicsViewState g_GraphicsView;
void (*Graphics_ViewBoundsSet)(int left, int top, int right, int bottom) = nullptr;

namespace {

// Degrees to radians, pi / 180.
constexpr float kDegrees = 0.017453292f;
constexpr int kClearAll = 3;  // colour, depth and stencil

// Left-handed look-at from `eye` to (eye x, eye y, 0) with the up vector (ux, uy, 0).
// An eye in front of the plane (z above 0, a perspective view of negative
// width) looks down -z, and the x axis turns with it: the view comes out
// mirrored rather than facing away from everything drawn.
void LookAt(float* m, float ex, float ey, float ez, float ux, float uy) {
  // The elements not written below must be zero, because the caller passes an uninitialised array.
  memset(m, 0, 16 * sizeof(float));
  const float len = sqrtf(ux * ux + uy * uy);
  // A zero up vector skips the division and stays zero, which leaves both the x and y axes of the
  // matrix empty.
  if (len > 0) {
    ux /= len;
    uy /= len;
  }
  const float dz = ez > 0 ? -1.0f : 1.0f;
  // z axis (0, 0, dz); x axis = up x z = dz (uy, -ux, 0); y axis = z x x = (ux, uy, 0).
  m[0] = dz * uy;
  // The axes fill columns, not rows, because points are row vectors: x' = x * m[0] + y * m[4] +
  // m[12].
  m[4] = -dz * ux;
  m[1] = ux;
  m[5] = uy;
  m[10] = dz;
  // The translation is minus the eye projected on each axis, so the eye lands on the origin. With
  // up (0, 1), eye (320, 240, -16000) and dz 1 it is (-320, -240, 16000), and a point at z 0 gets
  // view depth 16000.
  m[12] = -dz * (uy * ex - ux * ey);
  m[13] = -(ux * ex + uy * ey);
  m[14] = -dz * ez;
  m[15] = 1.0f;
}

// Orthographic projection that maps depth n to 0 and f to 1. A negative h flips the picture
// vertically, which is how the caller passes the orientation.
void Ortho(float* m, float w, float h, float n, float f) {
  memset(m, 0, 16 * sizeof(float));
  // An empty area would divide by zero, so it gets the identity matrix.
  if (w == 0 || h == 0) {
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return;
  }
  m[0] = 2.0f / w;
  m[5] = 2.0f / h;
  m[10] = 1.0f / (f - n);
  m[14] = n / (n - f);
  m[15] = 1.0f;
}

// Perspective projection where w and h are the size of the view at the near distance n. Depth n
// maps to 0 and f to 1 after the divide.
void Perspective(float* m, float w, float h, float n, float f) {
  memset(m, 0, 16 * sizeof(float));
  if (w == 0 || h == 0) {
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return;
  }
  m[0] = 2.0f * n / w;
  m[5] = 2.0f * n / h;
  m[10] = f / (f - n);
  // Copies the view depth into the clip w, so the later divide by w shrinks distant points.
  // Orthographic matrices put 1 in m[15] instead.
  m[11] = 1.0f;
  m[14] = -n * f / (f - n);
}

}  // namespace

bool Graphics_DeviceReady() { return Graphics_Started(); }

// Returns false at once for an unsupported colour depth, before the device is touched. When the
// device itself fails, the rest of the set-up still runs and the failure comes back only through
// the return value.
bool GR_D3D_Init(unsigned long window, int width, int height, uint32_t flags) {
  GraphicsViewState& g = g_GraphicsView;
  const int displayW = Display_GetWidth(), displayH = Display_GetHeight();
  // A display size of 0 counts as unknown and leaves the requested size uncut. With a 1920 wide
  // display, a request for 2500 becomes 1920.
  g.deviceWidth = displayW > 0 && width > displayW ? displayW : width;
  g.deviceHeight = displayH > 0 && height > displayH ? displayH : height;
  const int depth = Display_GetColourDepth();
  if (depth != 16 && depth != 32) {
    ReleaseConsole.Output(
        "ShowMessage: This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in "
        "your display properties and run again.\n");
    return false;
  }
  const bool ok = Graphics_InitDevice(window, g.deviceWidth, g.deviceHeight, static_cast<int>(flags));
  float identity[16];
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  // The tables are emptied before a page is made, and the white page's index is dropped with them.
  // A stale index would name a page that is no longer in the table.
  Texture_ClearTable();
  TexturePageEntry_ClearRegistry();
  g.whiteTexture = -1;
  RenderStateManager::Reset();
  // Bit 0x08 of the flags turns interpolation on. It is set before the default states, which read
  // the setting of each stage back and send it again.
  Graphics_SetTextureInterpolation((flags & 0x08) != 0);
  Graphics_SetDefaultStates();
  Graphics_Clear(0, 0, kClearAll, 1.0f);
  if (Graphics_DeviceReady()) {
    Graphics_Flush();
    // The first viewport and view area use the window's size, which can differ from the device
    // size stored above.
    Graphics_SetViewPort(0, 0, g_WindowWidth, g_WindowHeight);
  }
  Graphics_SetViewArea(0, 0, static_cast<float>(g_WindowWidth), static_cast<float>(g_WindowHeight), 0);
  Graphics_DebugOverlayInit();
  // Made only when no white page exists by now, so a second one cannot replace an index still in
  // use.
  if (g.whiteTexture < 0) Texture_CreateWhite();
  return ok;
}

// Fog, interpolation and repeat are re-sent from the settings the game made
// last, so a display reset does not quietly switch them back.
void Graphics_SetDefaultStates() {
  if (!Graphics_DeviceReady()) return;
  g_Batch.textureStage = 0;
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  // Depth testing needs both hidden-surface removal and 3D mode; with either one off it is sent as
  // 0.
  RenderStateManager::SetRenderState(RS_ZTestEnable, Graphics_GetHidden() && g_D3DMode ? 1 : 0);
  Graphics_ReapplyFog();
  Graphics_SetTexture(g_Batch.textureStage, nullptr);
  for (int stage = 0; stage < kSamplerStages; ++stage)
    Graphics_SetTextureInterpolationStage(stage, Graphics_GetTextureInterpolationStage(stage));
  // Queued work is sent before the repeat settings change.
  Graphics_Flush();
  for (int stage = 0; stage < kSamplerStages; ++stage)
    Graphics_SetTextureRepeatStage(stage, Graphics_GetTextureRepeatStage(stage));
  // Pushes the collected render states to the device, after the setters above have recorded their
  // values.
  RenderStateManager::ApplyAll();
}

void Graphics_SetViewPort(int x, int y, int width, int height) {
  if (!Graphics_DeviceReady()) return;
  // Vertices queued so far belong to the old viewport, so they are drawn before it changes.
  Graphics_Flush();
  GraphicsViewState& g = g_GraphicsView;
  g.viewportX = x;
  g.viewportY = y;
  g.viewportW = width;
  g.viewportH = height;
  Graphics_SetViewportGL(x, y, width, height);
}

// Stores the smallest upright rectangle that covers the view, rotated about its centre, in whole
// world units. The angle is in degrees.
void Graphics_SetViewBounds(float x, float y, float w, float h, float angle) {
  GraphicsViewState& g = g_GraphicsView;
  float left, top, right, bottom;
  if (std::fabs(angle) < 0.001f) {
    // An unrotated view gets a margin of just under one unit before truncation. For x 10.5 and w
    // 100 the edges 9.501 and 111.499 become 9 and 111, while whole positive coordinates stay as
    // they are.
    left = x - 0.999f;
    top = y - 0.999f;
    right = x + w + 0.999f;
    bottom = y + h + 0.999f;
  } else {
    // Absolute sine and cosine give the extents of the turned box for a turn in either direction.
    // A 640 by 480 view at 90 degrees is about 480 wide and 640 high, so from x 0 it spans about
    // 80 to 560 across and from y 0 about -80 to 560 down.
    const float s = std::fabs(sinf(angle * kDegrees)), c = std::fabs(cosf(angle * kDegrees));
    const float W = s * h + c * w, H = c * h + s * w;
    left = x + (w - W) / 2;
    right = x + (w + W) / 2;
    top = y + (h - H) / 2;
    bottom = y + (h + H) / 2;
  }
  g.viewLeft = static_cast<int>(left);
  g.viewTop = static_cast<int>(top);
  g.viewRight = static_cast<int>(right);
  g.viewBottom = static_cast<int>(bottom);
  // The cull rectangle is derived from this one, so it must be worked out again before its next
  // use.
  g.cullStale = true;
  if (Graphics_ViewBoundsSet != nullptr) Graphics_ViewBoundsSet(g.viewLeft, g.viewTop, g.viewRight, g.viewBottom);
}

void Graphics_SetViewArea(float x, float y, float w, float h, float angle) {
  GraphicsViewState& g = g_GraphicsView;
  g.areaX = x;
  g.areaY = y;
  g.areaW = w;
  g.areaH = h;
  g.areaAngle = angle;
  Graphics_SetViewBounds(x, y, w, h, angle);
  const float cx = x + w / 2, cy = y + h / 2;
  // The up vector turns against the view angle, so angle 0 gives (0, 1) and 90 gives about (-1,
  // 0).
  const float ux = sinf(angle * -kDegrees), uy = cosf(angle * -kDegrees);
  const float sign = static_cast<float>(g_RenderTargetSign);
  float view[16], projection[16];
  g.nearZ = 1.0f;
  g.farZ = 32000.0f;
  if (g_D3DMode && Graphics_GetPerspective()) {
    // The eye stands one view width in front of the plane z 0, which makes that plane appear at
    // its 2D size. For a 640 by 480 view, x is scaled by 2 and divided by depth 640, so an offset
    // of 320 from the centre lands on the edge at 1.
    LookAt(view, cx, cy, -w, ux, uy);
    g.orthographic = false;
    // Sizes are given as a ratio to the width: 1 and, for 640 by 480, 0.75. A zero width passes
    // height 0, which makes Perspective return the identity.
    Perspective(projection, w != 0 ? w / w : 1.0f, w != 0 ? sign * h / w : 0.0f, g.nearZ, g.farZ);
  } else {
    // The eye sits halfway into the depth range, so z 0 lies about midway between near 1 and far
    // 32000 and depths on both sides of it can show.
    LookAt(view, cx, cy, -16000.0f, ux, uy);
    g.orthographic = true;
    // The vertical sign is opposite in 2D and 3D mode; g_RenderTargetSign then turns it for the
    // current target.
    Ortho(projection, w, g_D3DMode ? sign * h : -(sign * h), g.nearZ, g.farZ);
  }
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
}

// Needed after a change of the world matrix, since the cull bounds depend on it as well as on the
// visible rectangle.
void Graphics_InvalidateCullBounds() { g_GraphicsView.cullStale = true; }

// Moves the visible rectangle into the space that vertices are given in before the world matrix,
// so objects can be compared with it untransformed. It does no work while the stored result is
// current.
void Graphics_UpdateCullBounds() {
  GraphicsViewState& g = g_GraphicsView;
  if (!g.cullStale) return;
  float world[16], inv[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  memcpy(inv, world, sizeof inv);
  // A world matrix with no inverse, such as a scale of 0, falls back to the plain visible
  // rectangle.
  if (!Matrix_Invert(inv)) Graphics_MatrixIdentity(inv);
  const float xs[4] = {static_cast<float>(g.viewLeft), static_cast<float>(g.viewRight),
                       static_cast<float>(g.viewRight), static_cast<float>(g.viewLeft)};
  const float ys[4] = {static_cast<float>(g.viewTop), static_cast<float>(g.viewTop),
                       static_cast<float>(g.viewBottom), static_cast<float>(g.viewBottom)};
  // A rotated world matrix turns the rectangle, so all four corners are needed for its bounding
  // box. With a world scale of 2, a visible right edge of 640 becomes 320.
  for (int i = 0; i < 4; ++i) {
    const int px = static_cast<int>(xs[i] * inv[0] + ys[i] * inv[4] + inv[12]);
    const int py = static_cast<int>(xs[i] * inv[1] + ys[i] * inv[5] + inv[13]);
    // The first corner replaces the old bounds; later ones can only widen them.
    if (i == 0 || px < g.cullLeft) g.cullLeft = px;
    if (i == 0 || px > g.cullRight) g.cullRight = px;
    if (i == 0 || py < g.cullTop) g.cullTop = py;
    if (i == 0 || py > g.cullBottom) g.cullBottom = py;
  }
  g.cullStale = false;
}

// Cuts the size to the display and, when it changed, resets the viewport and view area to the
// whole device. Before the device is ready only the size is stored.
void Graphics_SetDeviceSize(int width, int height) {
  GraphicsViewState& g = g_GraphicsView;
  if (Display_GetWidth() > 0 && width > Display_GetWidth()) width = Display_GetWidth();
  if (Display_GetHeight() > 0 && height > Display_GetHeight()) height = Display_GetHeight();
  if (width == g.deviceWidth && height == g.deviceHeight) return;
  g.deviceWidth = width;
  g.deviceHeight = height;
  if (!Graphics_DeviceReady()) return;
  Graphics_Flush();
  Graphics_SetViewPort(0, 0, width, height);
  Graphics_SetViewArea(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void Graphics_GetDeviceSize(int* width, int* height) {
  *width = g_GraphicsView.deviceWidth;
  *height = g_GraphicsView.deviceHeight;
}

// Surfaces are released before the device reset and are gone even when the reset fails. Contents
// are cleared and states sent again only after it succeeded.
bool Graphics_ResetDisplay() {
  Surface_FreeAll();
  if (!Graphics_ResetDevice()) return false;
  Graphics_Clear(0, 0, kClearAll, 1.0f);
  // A newer-layout game keeps the states it set (gpu_set_*) across the reset.
  if (D3D_NewerLayout())
    RenderStateManager::ApplyAll();
  else
    Graphics_SetDefaultStates();
  return true;
}

// Goes on to free the white page first, so its index is already -1 when the texture tables are
// torn down.
void Graphics_ShutdownDevice() {
  Texture_FreeWhite();
  // Every surface, then every page with its GL texture, while their context is
  // still there.
  Texture_Shutdown();
  if (Graphics_ReleaseVertexBuffers != nullptr) Graphics_ReleaseVertexBuffers();
}

bool Start_Frame() {
  if (!Graphics_DeviceReady()) return false;
  // The mark covers the rest of the function and ends with the scope.
  EngineStepScope mark(MARK_START_FRAME);
  Graphics_BeginScene();
  return true;
}

int g_GraphicsFrameCounter = 0;

// Closes the scene that Start_Frame opened. The flag only decides whether the present time is
// stamped.
bool End_Frame(bool present) {
  if (!Graphics_DeviceReady()) return false;
  EngineStepScope mark(MARK_END_FRAME);
  Graphics_EndScene();
  // The frames the debug overlay has seen end: the camera cache's use stamp.
  g_GraphicsFrameCounter = DebugOverlay_FrameCounter();
  if (present) g_GraphicsView.lastPresentMicros = Timing_Now();
  return true;
}

bool Graphics_RenderEmptyFrame() {
  Graphics_BeginScene();
  Graphics_EndScene();
  return true;
}

// Returns 0 when the read yields nothing, which a transparent black pixel also gives.
uint32_t Screen_GetPixel(int x, int y) {
  uint8_t* p = Screen_ReadPixels(x, y, 1, 1);
  if (p == nullptr) return 0;
  uint32_t value;
  memcpy(&value, p, 4);
  // The read-back buffer belongs to the caller, so it is freed here once the value is copied.
  MemFree(p);
  return value;
}

IBitmap* Screen_CreateBitmap(int x, int y, int width, int height) {
  const GraphicsViewState& g = g_GraphicsView;
  const int areaW = g.viewRight - g.viewLeft, areaH = g.viewBottom - g.viewTop;
  // Raising a negative origin does not shorten the size: x -10 with width 50 reads columns 0 to
  // 49.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width > areaW - x) width = areaW - x;
  if (height > areaH - y) height = areaH - y;
  // Checked before the bitmap is made, so an empty rectangle allocates nothing.
  if (width <= 0 || height <= 0) return nullptr;
  IBitmap* bitmap = Bitmap_Create();
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  bitmap->SetPixelFormat(kBitmap32);
  uint8_t* pixels = Screen_ReadPixels(x, y, width, height);
  if (pixels != nullptr) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    uint8_t* line = nullptr;
    int pitch = 0;
    bitmap->GetScanLine(0, &line, &pitch);
    // Rows are copied one at a time because the bitmap's pitch may differ from the tightly packed
    // width * 4 of the read-back.
    for (int row = 0; line != nullptr && row < height; ++row, line += pitch)
      memcpy(line, pixels + row * rowBytes, rowBytes);
    bitmap->ReleaseScanLine();
    MemFree(pixels);
  }
  return bitmap;
}

// Asks for the whole device area, which Screen_CreateBitmap then cuts to the size of the visible
// rectangle.
IBitmap* Screen_CreateBitmapAll() {
  return Screen_CreateBitmap(0, 0, g_GraphicsView.deviceWidth, g_GraphicsView.deviceHeight);
}

void Draw_Clear(uint32_t colour) {
  // Shapes queued before the clear must reach the target first, or they would be drawn over the
  // cleared picture.
  Graphics_Flush();
  // A surface on a larger (power-of-two) texture: the clear reaches one texel
  // past the surface, not over the whole texture.
  const GraphicsViewState& g = g_GraphicsView;
  const SurfaceRecord* surface = Surface_Get(Surface_GetTarget());
  const CGLTexture* texture = surface != nullptr ? Texture_GetGLTexture(surface->texture) : nullptr;
  // Applies only while the viewport covers exactly the surface; another viewport takes the plain
  // clear below.
  if (texture != nullptr && g.viewportX == 0 && g.viewportY == 0 && g.viewportW == surface->width &&
      g.viewportH == surface->height && (texture->width != surface->width || texture->height != surface->height)) {
    // Copies are needed because g refers to the live state, which the next viewport call
    // overwrites.
    const int vx = g.viewportX, vy = g.viewportY, vw = g.viewportW, vh = g.viewportH;
    // A 100 by 50 surface on a 128 by 64 texture is cleared over 101 by 51. The texture's own size
    // is the limit when there is no spare texel.
    const int cw = texture->width < surface->width + 1 ? texture->width : surface->width + 1;
    const int ch = texture->height < surface->height + 1 ? texture->height : surface->height + 1;
    Graphics_SetViewPort(0, 0, cw, ch);
    Graphics_Clear(colour, 0, kClearAll, 1.0f);
    Graphics_SetViewPort(vx, vy, vw, vh);
    return;
  }
  Graphics_Clear(colour, 0, kClearAll, 1.0f);
}

// Replaces the colour's top byte with the alpha and keeps the low 24 bits.
void Draw_ClearAlpha(uint32_t colour, float alpha) {
  Draw_Clear((colour & 0xFFFFFFu) | static_cast<uint32_t>(Colour_AlphaByte(alpha)) << 24);
}

int Texture_CreateWhite() {
  static const uint32_t kWhite = 0xFFFFFFFFu;
  const int index = Texture_CreateFromImage(1, 1, &kWhite, 4);
  // A failed creation is stored as -1, the value the other functions take as no white page.
  g_GraphicsView.whiteTexture = Texture_Exists(index) ? index : -1;
  return g_GraphicsView.whiteTexture;
}

void Texture_FreeWhite() {
  if (g_GraphicsView.whiteTexture >= 0) Texture_Free(g_GraphicsView.whiteTexture);
  g_GraphicsView.whiteTexture = -1;
}

CGLTexture* Graphics_WhiteTexture() { return Texture_GetGLTexture(g_GraphicsView.whiteTexture); }
